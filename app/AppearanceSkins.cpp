/*
 * Builds the palettes, style sheets and icon sizes of the two skins and puts them on the main
 * window and its bars. ApplySkin switches at run time and ApplyStartSkin sets the first look; both
 * set DarkSkinOn, then run ApplyColorSet for the palettes and ApplyTheme for the style sheets and
 * icons. ApplySkin also writes the setting DarkSkin and hands the skin on to the viewer. Toolbars,
 * menus, settings and viewer may be absent, and the steps that need them are then mostly left out.
 */
#include "app/AppearanceSkins.h"

#include "app/MainMenus.h"
#include "app/MainToolbars.h"
#include "shell/UiHelpers.h"
#include "app/MainWindow.h"
#include "shell/TProgramSettings.h"
#include "viewer/ViewerFrame.h"
#include "viewer/info/ViewerInfoPanel.h"

#include <QAction>
#include <QFrame>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QTableWidget>
#include <QToolBar>

#include <algorithm>

TDpiClassSizes DpiClassSizes(int32_t dpiClass)
{
    static const TDpiClassSizes kSizes[] = {{20, 16}, {25, 20}, {30, 24}, {40, 32}, {50, 40}, {60, 48}};
    // A class outside the table falls back to its first row: class 5 gives 60 and 48, while -1 or
    // 6 gives 20 and 16.
    return kSizes[dpiClass >= 0 && dpiClass <= 5 ? dpiClass : 0];
}

QString SkinStyleSheet(bool dark)
{
    if (dark)
        return QStringLiteral(
            // Eos: grey bars, dark text, deep blue hover.
            "QMenuBar, QToolBar { background: rgb(160,160,160); border: none; color: rgb(20,20,20); }"
            "QMenuBar::item { background: transparent; padding: 3px 8px; }"
            "QMenuBar::item:selected, QToolButton:hover { background: rgb(112,124,146); color: white;"
            " border-radius: 3px; }"
            "QMenu { background: rgb(180,180,180); color: rgb(20,20,20); border: 1px solid rgb(96,96,96); }"
            "QMenu::item:selected { background: rgb(112,124,146); color: white; }"
            "QMenu::item:disabled { color: rgb(110,110,110); }"
            "QToolButton { border: 1px solid transparent; border-radius: 3px; }"
            "QToolButton:pressed { background: rgb(90,100,120); }");
    return QStringLiteral(
        // MonaiXP: the system face with pale blue, framed hover.
        "QMenuBar::item { background: transparent; padding: 3px 8px; }"
        "QMenuBar::item:selected { background: rgb(193,210,238); border: 1px solid rgb(49,106,197); }"
        "QMenu::item:selected { background: rgb(193,210,238); color: black; }"
        "QToolBar { border: none; }"
        "QToolButton { border: 1px solid transparent; border-radius: 2px; }"
        "QToolButton:hover { background: rgb(193,210,238); border: 1px solid rgb(49,106,197); }"
        "QToolButton:pressed { background: rgb(152,181,226); }");
}

// The palette is copied before a skin has coloured the form. The bright skin is restored from this
// copy, so the object must be created while the form still has its original colours.
TAppearanceSkins::TAppearanceSkins(TMForm& form) : QObject(&form), form_(form), brightPalette_(form.palette())
{
}

void TAppearanceSkins::LoadIconSets(int32_t dpiClass)
{
    // The class is stored already limited to 0..5, so a request for 6 is kept as 0 and the margins
    // below are scaled with the same class as the icons.
    LoadedClass = dpiClass >= 1 && dpiClass <= 5 ? dpiClass : 0;
    const TDpiClassSizes sizes = DpiClassSizes(LoadedClass);
    ToolbarIconSize = sizes.ToolbarIcon;
    SmallIconSize = sizes.SmallIcon;
    // The sizes are kept even when there are no toolbars yet; ApplyTheme reads them when it draws
    // the icons later.
    if (form_.Toolbars) {
        form_.Toolbars->ApplyIcons(ToolbarIconSize, SmallIconSize, DarkSkinOn);
        form_.Toolbars->ScaleItemMargins(LoadedClass);
    }
}

void TAppearanceSkins::ApplyColorSet(bool dark)
{
    const QColor face = dark ? QColor(160, 160, 160) : brightPalette_.color(QPalette::Button);
    // Each change starts from the saved bright palette and not from the form's present one, so no
    // dark colour is left over after switching back.
    QPalette pal = brightPalette_;
    if (dark) {
        for (QPalette::ColorRole role : {QPalette::Window, QPalette::Button})
            pal.setColor(role, face);
        pal.setColor(QPalette::WindowText, QColor(20, 20, 20));
        pal.setColor(QPalette::ButtonText, QColor(20, 20, 20));
    } else {
        // In the bright skin the window takes the button colour, the same face that the bars get
        // below.
        pal.setColor(QPalette::Window, face);
    }
    form_.setPalette(pal);
    QList<QWidget*> bars = {form_.TopMenuPanel, form_.ControlPanel, form_.MenuPanel};
    if (form_.Menus)
        bars.append(form_.Menus->TBToolbar1);
    if (TMainToolbars* t = form_.Toolbars)
        bars << t->Toolbar1 << t->Toolbar2 << t->Toolbar3 << t->Toolbar4 << t->Toolbar5;
    for (QWidget* w : bars) {
        if (!w)
            continue;
        // Each bar keeps the rest of its own palette and changes only the Window colour. Without
        // the automatic fill Qt would not paint that colour behind a plain child widget.
        QPalette p = w->palette();
        p.setColor(QPalette::Window, face);
        w->setPalette(p);
        w->setAutoFillBackground(true);
    }
    // The archive panel's parts, where they exist.
    const QColor panels = dark ? QColor(155, 155, 155) : face;
    // In the dark skin these parts are slightly darker than the bars, 155 against 160; in the
    // bright skin both share one colour.
    for (QWidget* w : {form_.ZipListPanel, form_.MSplit, form_.Splitter1}) {
        if (!w)
            continue;
        QPalette p = w->palette();
        p.setColor(QPalette::Window, panels);
        w->setPalette(p);
    }
}

void TAppearanceSkins::ApplyTheme(bool dark)
{
    ThemeName = dark ? QStringLiteral("Eos") : QStringLiteral("MonaiXP");
    const QString sheet = SkinStyleSheet(dark);
    if (form_.Menus)
        form_.Menus->TBToolbar1->setStyleSheet(sheet);
    if (TMainToolbars* t = form_.Toolbars)
        for (QToolBar* bar : {t->Toolbar1, t->Toolbar2, t->Toolbar3, t->Toolbar4, t->Toolbar5})
            bar->setStyleSheet(sheet);
    // The icons are drawn for the skin's background.
    if (form_.Toolbars)
        form_.Toolbars->ApplyIcons(ToolbarIconSize, SmallIconSize, dark);
}

void TAppearanceSkins::ApplySkin(bool dark)
{
    TProgramSettings* s = form_.Settings.get();
    // The comparison is with the setting, not with DarkSkinOn, so the setting may be changed only
    // after this test. Without settings nothing switches.
    if (!s || dark == s->DarkSkin)
        return;
    DarkSkinOn = dark;
    ApplyColorSet(dark);
    ApplyTheme(dark);
    // Written before the viewer is looked for, because the return for a missing viewer would
    // otherwise leave the setting on the old skin.
    s->DarkSkin = dark;
    TFImageViewer* v = form_.Viewer;
    if (!v)
        return;
    v->ApplyViewerTheme(dark);
    v->Info().FitHeightToTable();
}

void TAppearanceSkins::ApplyStartSkin(bool dark)
{
    // No comparison is made here: at the start the setting already holds this skin, and ApplySkin
    // would return without colouring anything.
    DarkSkinOn = dark;
    ApplyColorSet(dark);
    ApplyTheme(dark);
}

void TAppearanceSkins::MenuSkinPopup()
{
    // Without settings the bright skin counts as the one in use.
    const bool dark = form_.Settings && form_.Settings->DarkSkin;
    form_.Menus->Normal_Skin->setChecked(!dark);
    form_.Menus->Dark_Skin->setChecked(dark);
}

void TAppearanceSkins::Normal_SkinClick()
{
    if (form_.Settings && form_.Settings->DarkSkin)
        ApplySkin(false);
    // Runs even when no switch took place, so that the check marks follow the setting whatever the
    // click did to them.
    MenuSkinPopup();
}

void TAppearanceSkins::Dark_SkinClick()
{
    if (form_.Settings && !form_.Settings->DarkSkin)
        ApplySkin(true);
    MenuSkinPopup();
}

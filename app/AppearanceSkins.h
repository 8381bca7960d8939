// The main window's look: the icon sizes of its DPI class, and the two skins, dark ("Eos")
// and bright ("MonaiXP"), each a palette and a style sheet of our own for the window, its
// menu bar and toolbars. The process-wide DarkSkinOn tells every other window which skin is on.
#pragma once

#include <QObject>
#include <QPalette>
#include <QString>

#include <cstdint>

class TMForm;

// Icon sizes of a DPI class (classes outside 0..5 count as 0).
struct TDpiClassSizes {
    int32_t ToolbarIcon;
    int32_t SmallIcon;
};
TDpiClassSizes DpiClassSizes(int32_t dpiClass);

// The style sheet of a skin's menu bar and toolbars ("Eos" dark, "MonaiXP" bright).
QString SkinStyleSheet(bool dark);

class TAppearanceSkins : public QObject {
    Q_OBJECT
public:
    explicit TAppearanceSkins(TMForm& form);

    // The icon set of a DPI class: our drawn icons at the class's sizes.
    void LoadIconSets(int32_t dpiClass);
    int32_t ToolbarIconSize = 20;
    int32_t SmallIconSize = 16;
    int32_t LoadedClass = 0;

    // Colours of the main window and its bars for a skin.
    void ApplyColorSet(bool dark);
    // Switches the skin when it differs from the setting DarkSkin.
    void ApplySkin(bool dark);
    // The skin of the settings at creation, without touching the setting.
    void ApplyStartSkin(bool dark);
    // The name of the toolbar theme in use.
    QString ThemeName;

    // The "Skin" sub-menu: checks the item of the skin on; each item switches only to the
    // other skin.
    void MenuSkinPopup();
    void Normal_SkinClick();
    void Dark_SkinClick();

private:
    void ApplyTheme(bool dark);
    TMForm& form_;
    QPalette brightPalette_;
};

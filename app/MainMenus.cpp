/*
 * Builds the main window's menu bar and ties its items and the toolbar buttons to commands. Each
 * tied action goes into one list, bindings_, which serves both ways: a click or shortcut runs its
 * command through RunCommand, and UpdateStates walks the list to enable or disable the actions by
 * what Enabled says. Enabled is also asked again just before most commands run. The toolbars must
 * exist before the menus are built, or their buttons stay untied. Once the viewer is ready, its
 * own rules are laid over the plain ones here.
 */
#include "app/MainMenus.h"

#include "app/AppLog.h"
#include "app/AppearanceSkins.h"
#include "app/MainToolbars.h"
#include "app/MainWindow.h"
#include "shell/TProgramSettings.h"
#include "platform/qt/ErrorGuards.h"
#include "viewer/archive/ViewerArchive.h"
#include "viewer/commands/ViewerButtons.h"
#include "viewer/ViewerFrame.h"
#include "viewer/editing/ViewerEdits.h"
#include "viewer/commands/ViewerMenuStates.h"
#include "views/ImageView.h"

#include <QAction>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

namespace {

// Goes by the name alone, in any case of letters, without opening the file: "a.b.Jpeg" counts,
// while a JPEG named "a.dat" does not and gets no lossless commands.
bool IsJpegName(const QString& path)
{
    const QString ext = QFileInfo(path).suffix().toUpper();
    return ext == QLatin1String("JPG") || ext == QLatin1String("JPEG") || ext == QLatin1String("JPE");
}

}  // namespace

// The form is the parent and so owns this object. TopMenuPanel must be there already, as the menu
// bar is made inside it.
TMainMenus::TMainMenus(TMForm& form) : QObject(&form), form_(form)
{
    TBToolbar1 = new QMenuBar(form.TopMenuPanel);
    TBToolbar1->setObjectName(QStringLiteral("TBToolbar1"));
    // Keeps the bar inside the window; Qt could otherwise hand it to the desktop's global menu.
    TBToolbar1->setNativeMenuBar(false);
    using C = TMainCommand;
    const auto key = [](const char* k) { return QString::fromLatin1(k); };

    // The object names need not match the members' names. Find goes by object name and knows only
    // items made through AddItem or Bind, not the menus themselves.
    FileMenu = TBToolbar1->addMenu(QStringLiteral("File"));
    FileMenu->setObjectName(QStringLiteral("TBSubmenuItem1"));
    // Open, Enter, Alt+X and F12 belong to the window's own key table, which also knows where
    // the focus is; their items only show the key.
    AddItem(FileMenu, "Menu_Open", "Open", key("O"), C::Open, false);
    AddItem(FileMenu, "Menu_SaveAs", "Save As...", key("Ctrl+S"), C::SaveAs);
    AddItem(FileMenu, "Menu_Email", "Email", {}, C::Email);
    AddItem(FileMenu, "Menu_Print", "Print", key("Ctrl+P"), C::Print);
    FileMenu->addSeparator();
    AddItem(FileMenu, "Menu_OpenWinExplorer", "Open Containing Folder", key("W"), C::OpenContainingFolder);
    AddItem(FileMenu, "Menu_CopyTo", "Copy to Folder...", key("C"), C::CopyTo);
    AddItem(FileMenu, "Menu_MoveTo", "Move to Folder...", key("M"), C::MoveTo);
    AddItem(FileMenu, "Menu_Rename", "Rename", key("F2"), C::Rename);
    AddItem(FileMenu, "Menu_Delete", "Delete", key("Del"), C::Delete);
    FileMenu->addSeparator();
    AddItem(FileMenu, "Menu_Wallpaper", "Set as Wallpaper", key("Ctrl+W"), C::Wallpaper);
    AddItem(FileMenu, "Menu_Histogram", "Histogram", key("Ctrl+H"), C::Histogram);
    AddItem(FileMenu, "Menu_Image_Properties", "Image Properties", key("I"), C::ImageProperties);
    AddItem(FileMenu, "Menu_File_Properties", "File Properties", key("Alt+I"), C::FileProperties);
    FileMenu->addSeparator();
    AddItem(FileMenu, "Menu_Download", "Import Photos and Videos", {}, C::Download);
    AddItem(FileMenu, "Menu_Scan", "Acquire Images from Scanner", {}, C::Scan);
    FileMenu->addSeparator();
    AddItem(FileMenu, "Menu_Exit", "Exit", key("Alt+X"), C::Exit, false);

    EditMenu = TBToolbar1->addMenu(QStringLiteral("Edit"));
    EditMenu->setObjectName(QStringLiteral("EditMenu"));
    AddItem(EditMenu, "UndoMenu", "Undo", key("Ctrl+Z"), C::Undo);
    AddItem(EditMenu, "RedoMenu", "Redo", key("Ctrl+Y"), C::Redo);
    EditMenu->addSeparator();
    EditWith1 = EditMenu->addMenu(QStringLiteral("Edit With External Programs"));
    EditWith1->setObjectName(QStringLiteral("EditWith1"));
    AddItem(EditWith1, "AddRemovePrograms1", "Add/Remove Programs", {}, C::AddRemovePrograms);
    EditMenu->addSeparator();
    AddItem(EditMenu, "Menu_RotateLeft", "Rotate Left", key("L"), C::RotateLeft);
    AddItem(EditMenu, "Menu_RotateRight", "Rotate Right", key("R"), C::RotateRight);
    AddItem(EditMenu, "Menu_FlipHorizontal", "Flip Horizontally", key("H"), C::FlipHorizontal);
    AddItem(EditMenu, "Menu_FlipVertical", "Flip Vertically", key("V"), C::FlipVertical);
    Menu_JPEGLossless = EditMenu->addMenu(QStringLiteral("JPEG Lossless Rotate"));
    Menu_JPEGLossless->setObjectName(QStringLiteral("Menu_JPEGLossless"));
    // UpdateStates looks this item up by its name and uses the result unchecked, so the name must
    // stay the same in both places.
    AddItem(Menu_JPEGLossless, "JLosslessLeft", "Rotate Left", key("Shift+Ctrl+L"), C::LosslessLeft);
    AddItem(Menu_JPEGLossless, "JLosslessRight", "Rotate Right", key("Shift+Ctrl+R"), C::LosslessRight);
    AddItem(Menu_JPEGLossless, "JLosslessHorizontal", "Flip Horizontally", key("Shift+Ctrl+H"), C::LosslessHorizontal);
    AddItem(Menu_JPEGLossless, "JLosslessVertical", "Flip Vertically", key("Shift+Ctrl+V"), C::LosslessVertical);
    EditMenu->addSeparator();
    AddItem(EditMenu, "Menu_Resize", "Resize", key("Ctrl+R"), C::Resize);
    AddItem(EditMenu, "Menu_Crop", "Crop Board", key("X"), C::Crop);
    AddItem(EditMenu, "Menu_Draw", "Draw", key("D"), C::Draw);
    EditMenu->addSeparator();
    AddItem(EditMenu, "Menu_Lighting", "Adjust Lighting", key("Ctrl+T"), C::Lighting);
    AddItem(EditMenu, "Menu_Colors", "Adjust Colors", key("Ctrl+E"), C::Colors);
    AddItem(EditMenu, "Menu_SB", "Sharpen / Blur", key("Ctrl+U"), C::SharpenBlur);
    AddItem(EditMenu, "Menu_Oil", "Oil Painting", {}, C::OilPainting);
    AddItem(EditMenu, "Menu_Sketch", "Sketch", {}, C::Sketch);
    AddItem(EditMenu, "Menu_Gray", "Gray Scale", {}, C::GrayScale);
    AddItem(EditMenu, "Menu_Sepia", "Sepia", {}, C::Sepia);
    AddItem(EditMenu, "Menu_Negative", "Negative", key("N"), C::Negative);

    ViewMenu = TBToolbar1->addMenu(QStringLiteral("View"));
    ViewMenu->setObjectName(QStringLiteral("Menu_View"));
    // Kept in a member because SetFullScreenCaption changes its text later.
    MenuFullScreen = AddItem(ViewMenu, "MenuFullScreen", "Full Screen", key("Enter"), C::FullScreen, false);
    AddItem(ViewMenu, "MenuSlideShow", "Slide Show", key("S"), C::SlideShow);
    ViewMenu->addSeparator();
    AddItem(ViewMenu, "Menu_ActualSize", "Actual Size", key("A"), C::ActualSize);
    AddItem(ViewMenu, "Menu_Bestfit", "Best Fit", key("B"), C::BestFit);
    // The third round makes "Menu_300", captioned "300%", on key 3, with the command two after
    // Zoom100. The nine zoom commands must therefore follow each other without a gap in
    // TMainCommand.
    for (int n = 1; n <= 9; ++n) {
        const QByteArray name = "Menu_" + QByteArray::number(n * 100);
        const QByteArray caption = QByteArray::number(n * 100) + "%";
        AddItem(ViewMenu, name.constData(), caption.constData(), QString::number(n),
                TMainCommand(int32_t(C::Zoom100) + n - 1));
    }
    // The numeric keypad's keys; the window's key table takes the main keyboard's, so the items
    // name the key as its cap shows it rather than Qt's "Num++".
    QAction* in = AddItem(ViewMenu, "MenuZoomIn", "Zoom In\t+", {}, C::ZoomIn);
    // Set here and not through AddItem, which takes a shortcut as text. A menu shows what follows
    // the tab in a caption in place of the shortcut's own name.
    in->setShortcut(QKeySequence(Qt::KeypadModifier | Qt::Key_Plus));
    QAction* out = AddItem(ViewMenu, "MenuZoomOut", "Zoom Out\t-", {}, C::ZoomOut);
    out->setShortcut(QKeySequence(Qt::KeypadModifier | Qt::Key_Minus));
    ViewMenu->addSeparator();
    AddItem(ViewMenu, "MenuShowZipList", "Show Archive (zip, rar, 7z) File List", {}, C::ShowZipList);

    SettingsMenu = TBToolbar1->addMenu(QStringLiteral("Settings"));
    SettingsMenu->setObjectName(QStringLiteral("Menu_Settings"));
    MenuSkin = SettingsMenu->addMenu(QStringLiteral("Skin"));
    MenuSkin->setObjectName(QStringLiteral("MenuSkin"));
    // The skin items are made without AddItem and so are not in bindings_: UpdateStates leaves
    // them alone, Find does not see them, and their clicks go straight to Appearance.
    Normal_Skin = MenuSkin->addAction(QStringLiteral("Bright Skin"));
    Normal_Skin->setObjectName(QStringLiteral("Normal_Skin"));
    Normal_Skin->setCheckable(true);
    Dark_Skin = MenuSkin->addAction(QStringLiteral("Dark Skin"));
    Dark_Skin->setObjectName(QStringLiteral("Dark_Skin"));
    Dark_Skin->setCheckable(true);
    AddItem(SettingsMenu, "MenuSettings", "Settings", key("F12"), C::Settings, false);

    HelpMenu = TBToolbar1->addMenu(QStringLiteral("Help"));
    HelpMenu->setObjectName(QStringLiteral("Menu_HelpMenu"));
    AddItem(HelpMenu, "Menu_Help", "Help", key("F1"), C::Help);
    AddItem(HelpMenu, "Menu_About", "About", {}, C::About);

    // States are worked out afresh as a menu opens. A shortcut needs no open menu and a disabled
    // action ignores its shortcut, so UpdateStates must also be called when something changes
    // while the menus are closed.
    for (QMenu* m : {FileMenu, EditMenu, ViewMenu, SettingsMenu, HelpMenu, EditWith1, Menu_JPEGLossless})
        connect(m, &QMenu::aboutToShow, this, [this] { UpdateStates(); });
    // The skin menu has no bound commands; Appearance is asked to prepare it instead, if it exists
    // by then.
    connect(MenuSkin, &QMenu::aboutToShow, this, [this] {
        if (form_.Appearance)
            form_.Appearance->MenuSkinPopup();
    });
    connect(Normal_Skin, &QAction::triggered, this, [this] {
        if (form_.Appearance)
            form_.Appearance->Normal_SkinClick();
    });
    connect(Dark_Skin, &QAction::triggered, this, [this] {
        if (form_.Appearance)
            form_.Appearance->Dark_SkinClick();
    });

    // Several buttons share a command with a menu item, while the zoom and actual size buttons
    // have commands of their own. Each action listed must exist, since UpdateStates writes to it
    // without a check.
    if (TMainToolbars* t = form.Toolbars) {
        const std::pair<QAction*, C> buttons[] = {
            {t->BntOpen, C::Open},           {t->BntSave, C::SaveAs},          {t->BntPrevious, C::Previous},
            {t->BntNext, C::Next},           {t->BntZoomIn, C::ButtonZoomIn},  {t->BntZoomOut, C::ButtonZoomOut},
            {t->BntActualSize, C::ButtonActualSize}, {t->BntSlideShow, C::SlideShow}, {t->BntResize, C::Resize},
            {t->BntCrop, C::Crop},           {t->BntDraw, C::Draw},            {t->BntLighting, C::Lighting},
            {t->BntColors, C::Colors},       {t->BntSharpBlur, C::SharpenBlur}, {t->BntLeft, C::RotateLeft},
            {t->BntRight, C::RotateRight},   {t->BntEmail, C::Email},          {t->BntPrint, C::Print},
            {t->BntDownload, C::Download},   {t->BntScan, C::Scan},            {t->BntSettings, C::Settings},
            {t->BntExit, C::ExitFullScreen}, {t->BntFullScreen, C::FullScreen}, {t->BntMinimize, C::Minimize},
            {t->BntTerminate, C::Terminate},
        };
        for (const auto& [action, command] : buttons)
            Bind(action, command, true);
    }
    // Comes after the last Bind so that it reaches every item. As long as the viewer is not ready,
    // this leaves Exit as the only bound command enabled.
    UpdateStates();
}

// Makes one item and ties it to its command. With live set, the shortcut is a real one that Qt
// acts on. Without it the key is only text after a tab: "Open" with "O" becomes "Open\tO", and
// pressing O does nothing through this item. An item that is both live and in the window's key
// table would have two takers for one key.
QAction* TMainMenus::AddItem(QMenu* menu, const char* name, const char* caption, const QString& shortcut,
                             TMainCommand command, bool live)
{
    QAction* a = menu->addAction(QString::fromLatin1(caption));
    a->setObjectName(QString::fromLatin1(name));
    if (!shortcut.isEmpty()) {
        if (live)
            a->setShortcut(QKeySequence(shortcut));
        else
            a->setText(a->text() + QLatin1Char('\t') + shortcut);
    }
    Bind(a, command, false);
    return a;
}

// The list keeps the bare pointer, so an action must live as long as UpdateStates or Find can be
// called. Command and button are copied into the handler, which is cut off when this object goes.
void TMainMenus::Bind(QAction* item, TMainCommand command, bool button)
{
    bindings_.append({item, command, button});
    connect(item, &QAction::triggered, this, [this, command, button] { RunCommand(command, button); });
}

// Gives the caption without the key: "Full Screen\tEnter" gives "Full Screen". A null item gives
// an empty string.
QString TMainMenus::Caption(const QAction* item)
{
    return item ? item->text().section(QLatin1Char('\t'), 0, 0) : QString();
}

// The whole text is replaced, so the key after the tab must be added again; this item has no real
// shortcut that Qt could show by itself.
void TMainMenus::SetFullScreenCaption(bool inFullScreen)
{
    MenuFullScreen->setText((inFullScreen ? QStringLiteral("Windowed View") : QStringLiteral("Full Screen")) +
                            QStringLiteral("\tEnter"));
}

// Gives the first bound action with that name, or null. Toolbar buttons are searched too, after
// the menu items, as they are bound last.
QAction* TMainMenus::Find(const QString& objectName) const
{
    for (const TBinding& b : bindings_)
        if (b.Item->objectName() == objectName)
            return b.Item;
    return nullptr;
}

// Runs a command in a fixed order: Exit first, then the window switches, then whatever Enabled
// allows, given to the viewer. Only this last way reaches UpdateStates at the end; the others
// return early, as their work is still to come.
void TMainMenus::RunCommand(TMainCommand command, bool fromButton)
{
    (void)fromButton;
    using C = TMainCommand;
    try {
        // Stands before the check for a ready form, so that the program can be closed while it is
        // still starting or has no viewer.
        if (command == C::Exit) {
            form_.AskClose();
            return;
        }
        if (!form_.FormReady || !form_.Viewer)
            return;
        // A switch moves the controls whose handler asked for it: it runs once that handler
        // has returned.
        switch (command) {
        case C::FullScreen:
            form_.AskSwitch(TWindowSwitches::TSwitch::FullScreenButton);
            return;
        case C::ExitFullScreen:
            form_.AskSwitch(TWindowSwitches::TSwitch::Exit);
            return;
        case C::Minimize:
            // The form is given as the timer's context: if it is destroyed before the call comes,
            // the call is dropped and does not reach a dead form.
            QTimer::singleShot(0, &form_, [f = &form_] { f->BntMinimizeClick(); });
            return;
        case C::Terminate:
            QTimer::singleShot(0, &form_, [f = &form_] { f->BntTerminateClick(); });
            return;
        default:
            break;
        }
        // An item's state dates from the last UpdateStates and may be out of date when a shortcut
        // fires, so the rule is asked again at the moment of running.
        if (!Enabled(command))
            return;
        RunViewerCommand(*form_.Viewer, command);
    } catch (const std::exception& e) {
        // Qt's event loop is not made for exceptions to pass through it, so this one ends here.
        // The states are still renewed afterwards, since the command may have done part of its
        // work.
        LogCaughtError(lcApp(), "RunCommand", e);
    }
    UpdateStates();
}

// Tells whether a command makes sense now. The checks narrow step by step: Exit passes at once,
// then the viewer must exist and be ready and the command be available at all, and only then does
// the command's own rule count. The viewer must not be touched before the null check.
bool TMainMenus::Enabled(TMainCommand command) const
{
    using C = TMainCommand;
    TFImageViewer* v = form_.Viewer;
    if (command == C::Exit)
        return true;
    if (!v || !form_.FormReady || !MainCommandAvailable(command))
        return false;
    // A playing GIF counts as a picture even when VaruzIr holds none, but only while its view is
    // visible.
    const bool image = !v->VaruzIr->IsEmpty() || (v->GifPicture() && v->GifPicture()->isVisible());
    // In archive mode there may be a current file name, but it does not count as a file that can
    // be moved, renamed or deleted.
    const bool onDisk = !v->Shown().CurrentFile.isEmpty() && !v->ArchiveMode();
    switch (command) {
    case C::Undo:
        return v->Edits().UndoEnabled();
    case C::Redo:
        return v->Edits().RedoEnabled();
    case C::Previous:
        return v->Buttons().NavigationAllowed(false);
    case C::Next:
        return v->Buttons().NavigationAllowed(true);
    case C::CopyTo:
        // A shown archive member is copied from its bytes in memory.
        return (onDisk || (v->ArchiveMode() && v->Archives().ArchiveRawStream())) && !form_.LockedMode;
    case C::OpenContainingFolder:
    case C::MoveTo:
    case C::Rename:
    case C::Delete:
        // Locked mode shuts these commands and CopyTo, while FileProperties below stays open,
        // needing only the file on disk.
        return onDisk && !form_.LockedMode;
    case C::FileProperties:
        return onDisk;
    case C::LosslessLeft:
    case C::LosslessRight:
    case C::LosslessHorizontal:
    case C::LosslessVertical:
        return onDisk && IsJpegName(v->Shown().CurrentFile);
    case C::FullScreen:
        // Stays enabled in full screen even with nothing shown, so that the way back is not lost.
        // Outside it, a current file is enough, even if no picture came of it.
        return form_.InFullScreen || image || !v->Shown().CurrentFile.isEmpty();
    case C::ExitFullScreen:
    case C::Minimize:
    case C::Terminate:
        return form_.InFullScreen;
    case C::Open:
    case C::Download:
    case C::Scan:
    case C::AddRemovePrograms:
    case C::ShowZipList:
    case C::Settings:
    case C::Help:
    case C::About:
        return true;
    // A command added to TMainCommand without a case of its own falls under this rule and is
    // disabled while no picture is shown.
    default:
        // Everything else works on the shown picture.
        return image;
    }
}

// Works in layers, and the order matters: first the plain rule for each bound action, then the
// sub-menus, which read what the loop has just set, and last the viewer's own rules, which the
// loop would otherwise overwrite.
void TMainMenus::UpdateStates()
{
    using C = TMainCommand;
    for (const TBinding& b : bindings_) {
        // The frame keeps these buttons itself: each is written only when its state changes.
        if (form_.Viewer && form_.FormReady && b.Button &&
            (b.Command == C::Previous || b.Command == C::Next || b.Command == C::SaveAs ||
             b.Command == C::ButtonZoomIn || b.Command == C::ButtonZoomOut || b.Command == C::ButtonActualSize))
            continue;
        b.Item->setEnabled(Enabled(b.Command));
    }
    // A sub-menu of commands that are all unavailable is disabled as a whole.
    const bool editWith = MainCommandAvailable(TMainCommand::AddRemovePrograms);
    EditWith1->menuAction()->setEnabled(editWith && form_.Viewer);
    // One item speaks for the four, as they share a rule in Enabled. It must be read after the
    // loop above, or it would show the state from the time before.
    Menu_JPEGLossless->menuAction()->setEnabled(Find(QStringLiteral("JLosslessLeft"))->isEnabled());
    // The frame's rules for its menus and buttons, over the plain ones above. Until it exists
    // the zoom box and the position edit wait with the buttons that need a picture.
    if (form_.Viewer && form_.FormReady) {
        form_.Viewer->Menus().UpdateMainMenuStates();
    } else {
        // The casts give the two different control classes one type, which the list needs. Either
        // may not exist yet. They are only switched off here; switching them on is left to the
        // viewer's side.
        for (QWidget* w : {static_cast<QWidget*>(form_.ZoomCombobox1), static_cast<QWidget*>(form_.FileIDLabel)})
            if (w)
                w->setEnabled(false);
    }
}

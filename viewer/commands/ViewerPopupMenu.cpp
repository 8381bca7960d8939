/*
 * Builds the picture's right-click menu once, wires its items to commands, and sets what is
 * enabled and shown each time it opens. Every item and sub-menu entry is registered by name in
 * items_, which the wiring and the later updates use to find it. PopupAt runs the menu; its
 * aboutToShow signal leads to ImagePopUpMenuPopup, which takes the frame's conditions, passes each
 * name through Rule and then corrects undo, redo and the external programs. Most choices go to the
 * command runner through one table, while a few call the host, the button actions or the picture
 * directly.
 */
#include "viewer/commands/ViewerPopupMenu.h"
#include "viewer/commands/ButtonActions.h"
#include "viewer/commands/MainCommand.h"
#include "viewer/PictureCommands.h"
#include "viewer/PictureDocument.h"
#include "viewer/commands/MenuStateQueries.h"
#include "viewer/PictureShowing.h"
#include "viewer/ShownEntry.h"
#include "viewer/ViewerPeers.h"
#include "viewer/ViewerSurface.h"

#include "shell/MainWindowHost.h"
#include "shell/TProgramSettings.h"
#include "platform/qt/ErrorGuards.h"
#include "viewer/files/ExternalPrograms.h"
#include "viewer/editing/ViewerEdits.h"
#include "viewer/ViewerLog.h"
#include "views/ImageView.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>
#include <QTimer>

namespace {

using C = TMainCommand;

// Items that run a command of the main window's command layer.
struct TCommandItem {
    // Must equal a name given to Add in the constructor, since the wiring loop passes Item(Name)
    // to connect without a check.
    const char* Name;
    // Also decides whether the item can be enabled: MainCommandAvailable is asked for it at each
    // opening.
    TMainCommand Command;
};

// Read twice: once to connect the items and again at each opening to test availability. An item
// missing here, such as CopyImage1 or the percentages under Zoom1, needs its own connect and is
// not tested for availability.
const TCommandItem kCommandItems[] = {
    {"SlideShowMenu", C::SlideShow},     {"SaveAsPopupMenu", C::SaveAs},     {"EmailMenu", C::Email},
    {"PrintMenu", C::Print},             {"CopytoFolder1", C::CopyTo},       {"MovetoFolder1", C::MoveTo},
    {"Rename1", C::Rename},              {"Delete1", C::Delete},             {"Wallpaper1", C::Wallpaper},
    {"Histogram1", C::Histogram},        {"ImageProperties1", C::ImageProperties},
    {"FileProperties1", C::FileProperties}, {"Settings1", C::Settings},
    {"Undo1", C::Undo},                  {"Redo1", C::Redo},                 {"RotateLeft1", C::RotateLeft},
    {"RotateRight1", C::RotateRight},    {"FlipHorizontal1", C::FlipHorizontal}, {"FlipVertical1", C::FlipVertical},
    {"JLosslessLeft1", C::LosslessLeft}, {"JLosslessRight1", C::LosslessRight},
    {"JLosslessHorizontal1", C::LosslessHorizontal}, {"JLosslessVertical1", C::LosslessVertical},
    {"Resize1", C::Resize},              {"CropBoard1", C::Crop},            {"Draw1", C::Draw},
    {"Lighting1", C::Lighting},          {"Colors1", C::Colors},             {"SharpenBlur1", C::SharpenBlur},
    {"OilPainting1", C::OilPainting},    {"Sketch1", C::Sketch},             {"GrayScale1", C::GrayScale},
    {"Sepia1", C::Sepia},                {"Negative1", C::Negative},         {"AddRemovePrograms2", C::AddRemovePrograms},
    {"ActualSize1", C::ActualSize},      {"Bestfit1", C::BestFit},           {"ZoomIn1", C::ZoomIn},
    {"ZoomOut1", C::ZoomOut},
};

}  // namespace

// The items are all added before anything is connected, because the wiring looks them up by name.
TViewerPopupMenu::TViewerPopupMenu(TViewerSurface& surface, TShownEntry& shown, TPictureShowing& showing,
                                   TViewerPeers& peers, TCommandRunner& commands)
    : QObject(surface.FrameWidget()), surface_(surface), shown_(shown), showing_(showing), peers_(peers), commands_(commands)
{
    // A child of the frame widget, as this object is, so Qt deletes the menu with the frame and
    // the destructor has nothing to free.
    ImagePopUpMenu = new QMenu(surface.FrameWidget());
    ImagePopUpMenu->setObjectName(QStringLiteral("ImagePopUpMenu"));
    QMenu* m = ImagePopUpMenu;
    Add(m, "FullScreen1", "Full Screen", "Enter");
    Add(m, "SlideShowMenu", "Slide Show", "S");
    m->addSeparator();
    Add(m, "OpenPopupMenu", "Open", "O");
    Add(m, "SaveAsPopupMenu", "Save As ...", "Ctrl+S");
    Add(m, "EmailMenu", "Email", nullptr);
    Add(m, "PrintMenu", "Print", "Ctrl+P");
    Add(m, "OpenWindowsExplorer1", "Open Containing Folder", "W");
    m->addSeparator();

    Edit1 = AddSub(m, "Edit1", "Edit");
    Add(Edit1, "Undo1", "Undo", "Ctrl+Z");
    Add(Edit1, "Redo1", "Redo", "Ctrl+Y");
    Edit1->addSeparator();
    Add(Edit1, "RotateLeft1", "Rotate Left", "L");
    Add(Edit1, "RotateRight1", "Rotate Right", "R");
    Add(Edit1, "FlipHorizontal1", "Flip Horizontally", "H");
    Add(Edit1, "FlipVertical1", "Flip Vertically", "V");
    JpegLossless1 = AddSub(Edit1, "JpegLossless1", "JPEG Lossless Rotate");
    Add(JpegLossless1, "JLosslessLeft1", "Rotate Left", "Shift+Ctrl+L");
    Add(JpegLossless1, "JLosslessRight1", "Rotate Right", "Shift+Ctrl+R");
    Add(JpegLossless1, "JLosslessHorizontal1", "Flip Horizontally", "Shift+Ctrl+H");
    Add(JpegLossless1, "JLosslessVertical1", "Flip Vertically", "Shift+Ctrl+V");
    Edit1->addSeparator();
    Add(Edit1, "Resize1", "Resize", "Ctrl+R");
    Add(Edit1, "CropBoard1", "Crop Board", "X");
    Add(Edit1, "Draw1", "Draw", "D");
    Edit1->addSeparator();
    Add(Edit1, "Lighting1", "Adjust Lighting", "Ctrl+T");
    Add(Edit1, "Colors1", "Adjust Colors", "Ctrl+E");
    Add(Edit1, "SharpenBlur1", "Sharpen / Blur", "Ctrl+U");
    Edit1->addSeparator();
    Add(Edit1, "OilPainting1", "Oil Painting", nullptr);
    Add(Edit1, "Sketch1", "Sketch", nullptr);
    Edit1->addSeparator();
    Add(Edit1, "GrayScale1", "Gray Scale", nullptr);
    Add(Edit1, "Sepia1", "Sepia", nullptr);
    Add(Edit1, "Negative1", "Negative", "N");

    // The program items are put before the last two items when the menu opens.
    OpenWith1 = AddSub(m, "OpenWith1", "Edit with External Program");
    // This separator and the entry below it are the two items that stay last in the sub-menu.
    OpenWith1->addSeparator();
    Add(OpenWith1, "AddRemovePrograms2", "Add/Remove Programs", nullptr);
    m->addSeparator();

    Zoom1 = AddSub(m, "Zoom1", "Zoom");
    Add(Zoom1, "ActualSize1", "Actual Size", "A");
    Add(Zoom1, "Bestfit1", "Best Fit", "B");
    Zoom1->addSeparator();
    // For n = 3 this gives the name "N3001", the caption "300%" and the key "3".
    for (int n = 1; n <= 9; ++n) {
        const QByteArray name = "N" + QByteArray::number(n * 100) + "1";
        const QByteArray caption = QByteArray::number(n * 100) + "%";
        const QByteArray key = QByteArray::number(n);
        QAction* a = Add(Zoom1, name.constData(), caption.constData(), key.constData());
        // Counts on nine consecutive enumerators from Zoom100 up: n = 1 gives Zoom100 itself and n
        // = 3 the second one after it.
        connect(a, &QAction::triggered, this, [this, n] { commands_.RunCommand(TMainCommand(int32_t(C::Zoom100) + n - 1)); });
    }
    Zoom1->addSeparator();
    Add(Zoom1, "ZoomIn1", "Zoom In", nullptr);
    Add(Zoom1, "ZoomOut1", "Zoom Out", nullptr);
    m->addSeparator();

    Add(m, "CopyImage1", "Copy Image", "Ctrl+C");
    Add(m, "CopytoFolder1", "Copy to Folder...", "C");
    Add(m, "MovetoFolder1", "Move to Folder...", "M");
    Add(m, "Rename1", "Rename", "F2");
    Add(m, "Delete1", "Delete", "Del");
    m->addSeparator();
    Add(m, "Wallpaper1", "Set as Wallpaper", "Ctrl+W");
    m->addSeparator();
    Add(m, "Histogram1", "Histogram", "Ctrl+H");
    Add(m, "ImageProperties1", "Image Properties", "I");
    Add(m, "FileProperties1", "File Properties", "Alt+I");
    m->addSeparator();
    Add(m, "Settings1", "Settings", "F12");
    m->addSeparator();
    Add(m, "Exit1", "Terminate Application", "Alt+X");

    // Nothing can be undone before the first opening; from then on ImagePopUpMenuPopup sets both
    // items from the edits.
    Item(QStringLiteral("Undo1"))->setEnabled(false);
    Item(QStringLiteral("Redo1"))->setEnabled(false);

    for (const TCommandItem& ci : kCommandItems) {
        const TMainCommand command = ci.Command;
        // The states are refreshed after the command has run, so that they show what it changed,
        // and the host is looked up only then.
        connect(Item(QString::fromLatin1(ci.Name)), &QAction::triggered, this, [this, command] {
            GuardHandler(lcViewer(), "TViewerPopupMenu", [&] {
                commands_.RunCommand(command);
            });
            if (surface_.Host())
                surface_.Host()->UpdateCommandStates();
        });
    }
    // The switch moves the view that the menu was opened over: it runs after the menu is gone.
    connect(Item(QStringLiteral("FullScreen1")), &QAction::triggered, this, [this] {
        if (surface_.Host())
            QTimer::singleShot(0, this, [this] {
                // Fetched again because the timer fires on a later turn of the event loop, when
                // the host seen at the click may be gone.
                TMainWindowHost* host = surface_.Host();
                if (!host)
                    return;
                // One item serves both directions, so the mode is read when the switch is made and
                // not when the menu was built.
                if (host->InFullScreen())
                    host->BntExitClick();
                else
                    host->MenuFullScreenClick();
            });
    });
    connect(Item(QStringLiteral("OpenPopupMenu")), &QAction::triggered, this, [this] { peers_.ButtonActions().OpenFileDialog(); });
    connect(Item(QStringLiteral("OpenWindowsExplorer1")), &QAction::triggered, this, [this] { peers_.ButtonActions().OpenInExplorer(); });
    connect(Item(QStringLiteral("CopyImage1")), &QAction::triggered, this, [this] { showing_.CopyImage1Click(); });
    connect(Item(QStringLiteral("Exit1")), &QAction::triggered, this, [this] { peers_.ButtonActions().BntCloseClick(); });
    // Runs before each showing, so the states set here are never older than the opening itself.
    connect(ImagePopUpMenu, &QMenu::aboutToShow, this, [this] { ImagePopUpMenuPopup(); });
}

TViewerPopupMenu::~TViewerPopupMenu() = default;

// Adds an item and registers it under its name. Names must be unique across the whole menu,
// sub-menus included: a second insert under the same name would replace the first, whose state
// would then no longer be updated.
QAction* TViewerPopupMenu::Add(QMenu* menu, const char* name, const char* caption, const char* shortcut)
{
    // The keys are the frame's key table's; the menu only shows them.
    QString text = QString::fromLatin1(caption);
    // Qt draws the text after a tab in the menu's shortcut column without binding any key.
    if (shortcut)
        text += QLatin1Char('\t') + QString::fromLatin1(shortcut);
    QAction* a = menu->addAction(text);
    a->setObjectName(QString::fromLatin1(name));
    items_.insert(a->objectName(), a);
    return a;
}

// Registers the sub-menu's own action, so a rule for "Edit1" greys or hides the entry in the
// parent menu and leaves the items inside to their own rules.
QMenu* TViewerPopupMenu::AddSub(QMenu* menu, const char* name, const char* caption)
{
    QMenu* sub = menu->addMenu(QString::fromLatin1(caption));
    sub->setObjectName(QString::fromLatin1(name));
    sub->menuAction()->setObjectName(QString::fromLatin1(name));
    items_.insert(sub->objectName(), sub->menuAction());
    return sub;
}

// Returns null for an unknown name. The callers in this class use the result unchecked, so
// renaming an item means changing each place that asks for it.
QAction* TViewerPopupMenu::Item(const QString& name) const
{
    return items_.value(name, nullptr);
}

// Works only on its arguments, in two independent passes: the first chain sets Enabled, the second
// Visible. A name in neither chain, such as "RotateLeft1", keeps both true. For an archive member
// with a picture, unlocked, with Archive true and File false, "Edit1" is enabled while "OpenWith1"
// and "Rename1" are disabled, yet all three are visible.
TMenuItemRule TViewerPopupMenu::Rule(const QString& n, const TViewerMenuConditions& c)
{
    const auto is = [&n](std::initializer_list<const char*> names) {
        for (const char* x : names)
            if (n == QLatin1String(x))
                return true;
        return false;
    };
    TMenuItemRule r;
    const bool image = !c.Empty;
    // What needs a picture and may change or hand out a file goes in restricted mode.
    const bool fileCommandsShown = image && !c.Locked;
    // Stays usable in full screen even with no picture, since the same item is the way back out.
    if (is({"FullScreen1"}))
        r.Enabled = image || c.Full;
    else if (is({"SlideShowMenu", "CopyImage1", "SaveAsPopupMenu", "EmailMenu", "PrintMenu", "Wallpaper1", "Histogram1"}))
        r.Enabled = image;
    else if (is({"OpenWith1"}))
        r.Enabled = image && !c.Archive;
    else if (is({"Edit1"}))
        r.Enabled = c.File || c.Archive;
    else if (is({"Zoom1"}))
        r.Enabled = image && (c.File || c.Archive);
    else if (is({"CopytoFolder1", "OpenWindowsExplorer1"}))
        r.Enabled = c.File || c.Member;
    else if (is({"MovetoFolder1", "Rename1", "Delete1", "FileProperties1"}))
        r.Enabled = c.File;
    else if (is({"ImageProperties1"}))
        r.Enabled = c.File || (c.Archive && image);
    else if (is({"JpegLossless1"}))
        r.Enabled = c.Jpeg;
    // With a picture in restricted mode "SaveAsPopupMenu" is still Enabled but not Visible, while
    // "CopyImage1" stays visible because it depends on the picture alone.
    if (is({"CopyImage1"}))
        r.Visible = image;
    else if (is({"SaveAsPopupMenu", "OpenWith1", "OpenWindowsExplorer1", "Edit1", "CopytoFolder1", "MovetoFolder1",
                 "Rename1", "Delete1", "JpegLossless1", "EmailMenu", "PrintMenu"}))
        r.Visible = fileCommandsShown;
    return r;
}

void TViewerPopupMenu::ImagePopUpMenuPopup()
{
    // Taken once, so that all items are judged by the same state.
    const TViewerMenuConditions c = peers_.MenuStateQueries().MenuConditions();
    // The hash has no fixed order, which does no harm as each item is judged by itself. Sub-menu
    // items are in it too, so they are set here and not when their sub-menu opens.
    for (auto it = items_.cbegin(); it != items_.cend(); ++it) {
        QAction* a = it.value();
        const QString& name = it.key();
        const TMenuItemRule r = Rule(name, c);
        // An item whose command the frame cannot run yet is shown but never enabled.
        bool available = true;
        // A name that is not in the table matches nothing and stays available.
        for (const TCommandItem& ci : kCommandItems)
            if (name == QLatin1String(ci.Name))
                available = MainCommandAvailable(ci.Command);
        a->setEnabled(r.Enabled && available);
        a->setVisible(r.Visible);
    }
    // Must follow the loop: Rule has no entry for Undo1 and Redo1, so the loop enables them
    // whenever their commands are available. The lines below narrow that to what the edits can
    // really undo or redo.
    peers_.Edits().UpdateUndoRedoMenus();
    Item(QStringLiteral("Undo1"))->setEnabled(peers_.Edits().UndoEnabled() && MainCommandAvailable(C::Undo));
    Item(QStringLiteral("Redo1"))->setEnabled(peers_.Edits().RedoEnabled() && MainCommandAvailable(C::Redo));
    // Skipped when there are no external programs, which leaves the sub-menu with the items it
    // had.
    if (peers_.ExternalPrograms())
        peers_.ExternalPrograms()->RebuildMenu(OpenWith1, [this](int32_t index) {
            // The shown file to the program of the item's index: the one being read, once there.
            peers_.Document().Commands().Run([this, index] {
                // Read when the queued step runs, not at the click, so a picture that finished
                // loading in between is the one handed over. For the same reason the file's
                // existence and the program list are checked at this point.
                const QString file = shown_.Shown().CurrentFile;
                if (!file.isEmpty() && QFileInfo::exists(file) && index >= 0 && peers_.ExternalPrograms())
                    peers_.ExternalPrograms()->RunExternalEditor(index, file);
            });
        });
}

void TViewerPopupMenu::PopupAt(const QPoint& globalPos)
{
    // Set before exec, which blocks in its own event loop until the menu closes; code running
    // meanwhile can ask PopupShowing and learn that a menu is open.
    peers_.MenuStateQueries().SetPopupShowing(true);
    ImagePopUpMenu->exec(globalPos);
    peers_.MenuStateQueries().SetPopupShowing(false);
}

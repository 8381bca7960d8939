// The main window's command layer: building the menus, toolbars and their helpers, the
// window's own key table (it sees every key of the main and the full-screen window first),
// the keys of the animated-GIF picture, the position edit, and the wheel over the GIF.
#include "app/MainWindow.h"

#include "app/AppLog.h"
#include "app/AppearanceSkins.h"
#include "app/FullScreenWindow.h"
#include "app/HintWindow.h"
#include "app/MainMenus.h"
#include "app/MainToolbars.h"
#include "shell/InputHelpers.h"
#include "shell/TProgramSettings.h"
#include "app/MainWindowTouch.h"
#include "imaging/TIEBitmap.h"
#include "platform/qt/ErrorGuards.h"
#include "viewer/archive/ViewerArchive.h"
#include "viewer/ViewerFrame.h"
#include "viewer/display/ViewerStatus.h"
#include "viewer/editing/ViewerEdits.h"
#include "viewer/files/ViewerFolderWalk.h"
#include "viewer/display/TiffPages.h"
#include "viewer/info/ViewerInfoPanel.h"
#include "processing/ImageProcessor.h"
#include "views/ImageView.h"
#include "viewer/input/ViewerKeys.h"
#include "viewer/display/ViewerZoom.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QWheelEvent>

namespace {

// Drops the keypad and other bits so that exact comparisons work: Ctrl with the keypad's Insert
// carries Control and Keypad, and comes out as Control alone.
Qt::KeyboardModifiers KeyModifiers(Qt::KeyboardModifiers mods)
{
    return mods & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
}

// True for the control itself and for anything inside it, such as the line edit within a combo
// box. A null control or no focus at all gives false.
bool HasFocusIn(QWidget* control)
{
    QWidget* focus = QApplication::focusWidget();
    return control && focus && (focus == control || control->isAncestorOf(focus));
}

// Where typing is text, not a command.
bool TextEntryHasFocus()
{
    // The casts accept null, so with no focus widget the answer is false and letters count as
    // commands.
    QWidget* focus = QApplication::focusWidget();
    return qobject_cast<QLineEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus);
}

// Sees every key, wheel turn and double click of the main and the full-screen window before
// the control they are meant for.
class TMainKeyPreview : public QObject {
public:
    // Parented to the form, which deletes it. The filter works on the form's members directly, so
    // it must not be used with any other window's lifetime in mind.
    explicit TMainKeyPreview(TMForm& form) : QObject(&form), form_(form) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Being installed on the application, the filter is run for every event of the program, so
        // the cheap test of the type comes first.
        const QEvent::Type type = event->type();
        if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride && type != QEvent::Wheel &&
            type != QEvent::MouseButtonDblClick)
            return false;
        // Qt also sends input to the native window objects, which are not widgets; the cast lets
        // those through untouched.
        auto* w = qobject_cast<QWidget*>(watched);
        if (!w || !form_.FormReady)
            return false;
        // Dialogs and popups are windows of their own, so their keys and wheel turns pass by here
        // and stay with them.
        QWidget* top = w->window();
        if (top != &form_ && (!form_.FullScreenWin || top != form_.FullScreenWin))
            return false;
        if (type == QEvent::MouseButtonDblClick) {
            // Only the bare panel or its caption counts, not the menu bar or toolbar placed on it.
            // The event still goes on to the widget afterwards.
            if (w == form_.TopMenuPanel || w == form_.TopMenuPanelCaption)
                form_.TopMenuPanelDblClick();
            return false;
        }
        if (type == QEvent::Wheel) {
            TFImageViewer* v = form_.Viewer;
            if (!v || !form_.ClientPanel->isAncestorOf(w))
                return false;
            // Only the sign is used: 120 means up and -120 down, whatever the size of the turn. A
            // purely horizontal turn has 0 here and is left to the widget.
            const int dy = static_cast<QWheelEvent*>(event)->angleDelta().y();
            bool handled = false;
            if (dy != 0)
                form_.FormMouseWheel(dy > 0, static_cast<QWheelEvent*>(event)->modifiers(), handled);
            return handled;
        }
        // A key is delivered to the focus widget and then to its parents: it is looked at once.
        QWidget* focus = QApplication::focusWidget();
        // Without a focus widget the window itself stands in for it, so keys still work then.
        if (focus ? w != focus : w != top)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        // Qt sends this before it matches shortcuts. Accepting it makes the key arrive as an
        // ordinary KeyPress, which then reaches GifKeyDown through FormKeyDown instead of
        // triggering the menu item.
        if (type == QEvent::ShortcutOverride) {
            // The GIF picture's own keys come before the menu's.
            if (form_.GifKeyWanted(key->key(), key->modifiers())) {
                event->accept();
                return true;
            }
            return false;
        }
        // A copy, because FormKeyDown reports a key it has taken by setting it to 0; returning
        // true then keeps the key from the focus widget.
        int k = key->key();
        form_.FormKeyDown(k, key->modifiers());
        if (k == 0)
            return true;
        // The position edit has its turn only after FormKeyDown has let the key go, which is why
        // FormKeyDown must leave Enter alone while this edit has the focus.
        if (w == form_.FileIDLabel && form_.FileIDLabelKeyDown(key->key(), key->modifiers()))
            return true;
        return false;
    }

private:
    TMForm& form_;
};

}  // namespace

// Run once, after TopMenuPanel and FullScreenTimer exist, since both are used without a null
// check. A second run would connect the signals again and install another key preview.
void TMForm::BuildMainCommands()
{
    Toolbars = new TMainToolbars(*this);
    Menus = new TMainMenus(*this);
    Appearance = new TAppearanceSkins(*this);
    // The touch handler gets functions rather than values, so it sees a viewer, settings or
    // archive panel that is created or replaced later.
    Gestures = new TMainWindowTouch(this, {[this] { return FormReady; }, [this] { return Viewer; },
                                           [this] { return static_cast<const TProgramSettings*>(Settings.get()); },
                                           [this] { return ZipListPanel; }, [this] { return ZipTree; }});
    if (Gestures->TouchAvailable())
        TouchAvailable = true;
    // The menu bar goes first and the toolbar last, around whatever the panel already holds. With
    // another kind of layout neither is inserted.
    if (auto* top = qobject_cast<QBoxLayout*>(TopMenuPanel->layout())) {
        top->insertWidget(0, Menus->TBToolbar1);
        top->addWidget(Toolbars->Toolbar5);
    }
    TopMenuPanel->show();
    // The items' keys work also while the menu bar's panel is hidden.
    for (const TMainMenus::TBinding& b : Menus->Bindings())
        if (!b.Button)
            addAction(b.Item);
    // The clicked signal comes from the user's click, not from setChecked, so code that updates
    // the box to match the view does not start another zoom change.
    connect(Toolbars->chkSmooth, &QCheckBox::clicked, this, [this](bool checked) {
        if (FormReady && Viewer)
            Viewer->Zoom().chkSmoothClick(checked);
    });
    connect(FullScreenTimer, &QTimer::timeout, this, &TMForm::FullScreenTimerTimer);
    if (QCoreApplication::instance()) {
        keyPreview_ = new TMainKeyPreview(*this);
        // Qt runs the filter installed last first, so this one sees an event before the filter
        // that TMainWindowTouch installed in its constructor above.
        QCoreApplication::instance()->installEventFilter(keyPreview_);
    }
}

void TMForm::UpdateCommandStates()
{
    if (Menus)
        Menus->UpdateStates();
}

void TMForm::ControlPanelResize()
{
    if (Toolbars)
        Toolbars->ControlPanelResize();
}

// Reads the digits at the start and stops at the first other character: "12 / 340" gives 12. Text
// with no leading digit, "-5" included, gives 0, and so does a number above INT32_MAX.
int32_t TMForm::ParseLeadingNumber(const QString& text)
{
    const QString t = text.trimmed();
    int64_t n = 0;
    for (const QChar c : t) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            break;
        n = n * 10 + (c.unicode() - '0');
        // Tested after each digit, so the 64-bit value never grows past ten times INT32_MAX plus 9
        // and cannot overflow, however long the text is.
        if (n > INT32_MAX)
            return 0;
    }
    return int32_t(n);
}

// The order of the tests is the priority of the keys. Esc, Alt+X and F12 are taken even while text
// is being typed; the later ones give way to the edits that need them. A taken key is set to 0
// before its work starts, so it counts as handled even when the command cannot run.
void TMForm::FormKeyDown(int& key, Qt::KeyboardModifiers shift)
{
    const Qt::KeyboardModifiers set = KeyModifiers(shift);
    GuardHandler(lcApp(), "FormKeyDown", [&] {
        if (key == Qt::Key_Escape) {
            key = 0;
            // With the zoom list open, Esc is taken but no Escape switch is asked for, so the
            // window stays in its present mode.
            if (ZoomCombobox1 && ZoomCombobox1->view() && ZoomCombobox1->view()->isVisible())
                return;
            if (HasFocusIn(ZoomCombobox1) || HasFocusIn(ZipTree))
                FlushKeyMessages();
            // What Esc means is told when its turn comes: typed right after F, it leaves the
            // full screen that F entered.
            switches_->Ask(TWindowSwitches::TSwitch::Escape);
            return;
        }
        // The comparison is exact: Ctrl+Alt+X or Shift+Alt+X does not close the program.
        if (key == Qt::Key_X && set == Qt::AltModifier) {
            key = 0;
            FlushKeyMessages();
            AskClose();
            return;
        }
        if (key == Qt::Key_F12) {
            key = 0;
            if (Menus && Viewer)
                Menus->RunCommand(TMainCommand::Settings);
            return;
        }
        // From here on keys typed into the comment belong to it, so F, O and Enter are text there.
        if (Viewer && HasFocusIn(Viewer->Info().Comment()))
            return;
        // Qt has two codes: Return for the main key and Enter for the one on the keypad.
        const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
        // In the position edit Enter confirms the number, handled by FileIDLabelKeyDown, and the
        // zoom box needs its typed keys too, so neither may lose them to the full-screen switch.
        if ((enter || key == Qt::Key_F) && Viewer && !HasFocusIn(FileIDLabel) && !HasFocusIn(ZoomCombobox1)) {
            key = 0;
            switches_->Ask(TWindowSwitches::TSwitch::FullScreenKey);
            return;
        }
        // Typed into an edit box, O is a letter.
        if (key == Qt::Key_O && !TextEntryHasFocus()) {
            key = 0;
            if (Menus && Viewer)
                Menus->RunCommand(TMainCommand::Open);
            return;
        }
        // While the archive tree or list has the focus, arrows, Home and the like move within it
        // instead of stepping images.
        if (Viewer && Viewer->GifPicture()->isVisible() && !HasFocusIn(ZipTree) && !HasFocusIn(ZipListPanel)) {
            // Distinct presses are never dropped here: a quick second key steps again.
            if (GifKeyDown(key, shift))
                key = 0;
        }
    });
}

namespace {

// What a key means over the GIF picture, kept apart from doing it, so that GifKeyWanted can ask
// without side effects what GifKeyDown will act on.
enum class TGifRow {
    None, First, Last, Back, Forward, SlideShow, Explorer, Copy, FileProperties, ImageProperties, Help, Rename,
    CopyTo, MoveTo, ViewKey, ZoomIn, ZoomOut, OwnSize,
};

// Rows without a modifier test match under any modifier, which is how Alt+PageDown still reaches
// Forward. The others are exact: C is CopyTo, Ctrl+C is Copy, and Shift+C is None.
TGifRow GifRowOf(int key, Qt::KeyboardModifiers mods, int32_t arrowKeysFunc)
{
    const Qt::KeyboardModifiers set = KeyModifiers(mods);
    // The keypad bit is read from mods, because KeyModifiers has removed it from set.
    const bool none = set == Qt::NoModifier, keypad = mods & Qt::KeypadModifier;
    switch (key) {
    case Qt::Key_Home: return TGifRow::First;
    case Qt::Key_End: return TGifRow::Last;
    case Qt::Key_PageUp:
    case Qt::Key_Backspace: return TGifRow::Back;
    // With the setting at 2 the left and right arrows have no row, so GifKeyDown leaves them
    // untaken; PageUp and PageDown step regardless.
    case Qt::Key_Left: return arrowKeysFunc != 2 ? TGifRow::Back : TGifRow::None;
    case Qt::Key_PageDown:
    case Qt::Key_Space: return TGifRow::Forward;
    case Qt::Key_Right: return arrowKeysFunc != 2 ? TGifRow::Forward : TGifRow::None;
    case Qt::Key_S: return none ? TGifRow::SlideShow : TGifRow::None;
    case Qt::Key_W: return none ? TGifRow::Explorer : TGifRow::None;
    case Qt::Key_C:
        if (set == Qt::ControlModifier)
            return TGifRow::Copy;
        return none ? TGifRow::CopyTo : TGifRow::None;
    case Qt::Key_Insert: return set == Qt::ControlModifier ? TGifRow::Copy : TGifRow::None;
    case Qt::Key_I:
        if (set == Qt::AltModifier)
            return TGifRow::FileProperties;
        return none ? TGifRow::ImageProperties : TGifRow::None;
    case Qt::Key_F1: return TGifRow::Help;
    case Qt::Key_F2: return TGifRow::Rename;
    case Qt::Key_M: return none ? TGifRow::MoveTo : TGifRow::None;
    case Qt::Key_E: return none ? TGifRow::ViewKey : TGifRow::None;
    case Qt::Key_Delete: return TGifRow::ViewKey;
    case Qt::Key_Equal:
    // Key_Equal zooms in from anywhere, but Key_Plus only from the keypad: Shift with the = key of
    // a US keyboard arrives as a plain Plus and gives None.
    case Qt::Key_Plus: return key == Qt::Key_Equal || keypad ? TGifRow::ZoomIn : TGifRow::None;
    case Qt::Key_Minus: return TGifRow::ZoomOut;
    case Qt::Key_1:
    case Qt::Key_A:
    case Qt::Key_B: return none ? TGifRow::OwnSize : TGifRow::None;
    default: return TGifRow::None;
    }
}

}  // namespace

// Asked at the ShortcutOverride stage, before any key is acted on. True withholds the key from the
// menu shortcuts; for false the menu item gets it first.
bool TMForm::GifKeyWanted(int key, Qt::KeyboardModifiers shift) const
{
    if (!FormReady || !Viewer || !Viewer->GifPicture()->isVisible() || HasFocusIn(ZipTree) || HasFocusIn(ZipListPanel))
        return false;
    // The 0 used without settings affects only the arrow keys, and their rows never give true
    // below.
    const TGifRow row = GifRowOf(key, shift, Settings ? Settings->ArrowKeysFunc : 0);
    // Only the rows that differ from the menu item of the same key.
    return row == TGifRow::OwnSize || row == TGifRow::ZoomIn || row == TGifRow::ZoomOut || row == TGifRow::ViewKey;
}

// True for every key that has a row, even if locked mode suppresses its command, so the key does
// not travel on to another control. Only a missing viewer or settings, or a key without a row,
// gives false.
bool TMForm::GifKeyDown(int key, Qt::KeyboardModifiers shift)
{
    TFImageViewer* v = Viewer;
    if (!v || !Settings)
        return false;
    const Qt::KeyboardModifiers set = KeyModifiers(shift);
    const bool alt = set == Qt::AltModifier;
    const TGifRow row = GifRowOf(key, shift, Settings->ArrowKeysFunc);
    try {
        switch (row) {
        case TGifRow::None:
            return false;
        case TGifRow::First:
            // With the automatic jump on, Home and End in an archive move between its folders
            // rather than its images.
            if (v->ArchiveMode() && Settings->ZipAutoJump)
                v->Archives().GoFirstArchiveFolder();
            else
                v->Walk().GoFirstImage();
            return true;
        case TGifRow::Last:
            if (v->ArchiveMode() && Settings->ZipAutoJump)
                v->Archives().GoLastArchiveFolder();
            else
                v->Walk().GoLastImage();
            return true;
        case TGifRow::Back:
        case TGifRow::Forward: {
            const bool forward = row == TGifRow::Forward;
            // Set for the length of this one step and cleared right after it; the catch block
            // clears it too, since an exception would skip that line.
            v->Pages().SetKeepFirstPage(alt);
            // In a multi-page TIFF a plain step turns the page. With Alt the pages are passed over
            // and the step goes to the neighbouring image.
            if (v->Pages().IsMultiPageTiff() && !alt) {
                if (forward)
                    v->Pages().NextPage();
                else
                    v->Pages().PreviousPage();
            } else if (forward) {
                v->GoNextImage(Settings->RepeatMode);
            } else {
                v->GoPreviousImage(Settings->RepeatMode);
            }
            v->Pages().SetKeepFirstPage(false);
            return true;
        }
        case TGifRow::SlideShow:
            Menus->RunCommand(TMainCommand::SlideShow);
            return true;
        case TGifRow::Explorer:
            // In locked mode the key is still reported as taken; it just does nothing. Rename,
            // CopyTo and MoveTo follow the same rule.
            if (!LockedMode)
                Menus->RunCommand(TMainCommand::OpenContainingFolder);
            return true;
        case TGifRow::Copy:
            v->Keys().CopyPictureOrCell(key, shift);
            return true;
        case TGifRow::FileProperties:
            Menus->RunCommand(TMainCommand::FileProperties);
            return true;
        case TGifRow::ImageProperties:
            Menus->RunCommand(TMainCommand::ImageProperties);
            return true;
        case TGifRow::Help:
            Menus->RunCommand(TMainCommand::Help);
            return true;
        case TGifRow::Rename:
            if (!LockedMode)
                Menus->RunCommand(TMainCommand::Rename);
            return true;
        case TGifRow::CopyTo:
            if (!LockedMode)
                Menus->RunCommand(TMainCommand::CopyTo);
            return true;
        case TGifRow::MoveTo:
            if (!LockedMode)
                Menus->RunCommand(TMainCommand::MoveTo);
            return true;
        case TGifRow::ViewKey:
            // The view's table by its virtual-key code ("E" is 69, Delete 46).
            v->Keys().VaruzIrKeyDown(key == Qt::Key_Delete ? 46 : 'E', set);
            return true;
        case TGifRow::ZoomIn:
            v->Zoom().ZoomIn(true);
            return true;
        case TGifRow::ZoomOut:
        case TGifRow::OwnSize:
            v->Zoom().ZoomOut(true);
            return true;
        }
    } catch (const std::exception& e) {
        LogCaughtError(lcApp(), "GifKeyDown", e);
        // The failed step may have left the flag on, which would change how the next image opens
        // its pages.
        v->Pages().SetKeepFirstPage(false);
        return true;
    }
    // Each row returns inside the switch, so this is reached only by a value outside the enum.
    return false;
}

// The handled flag tells the event filter whether to swallow the turn. While the GIF picture is
// hidden it stays false, and the control under the pointer gets the wheel itself.
void TMForm::FormMouseWheel(bool up, Qt::KeyboardModifiers shift, bool& handled)
{
    handled = false;
    if (!FormReady || !Viewer)
        return;
    GuardHandler(lcApp(), "FormMouseWheel", [&] {
        if (!Viewer->GifPicture()->isVisible() || HasFocusIn(ZipTree) || HasFocusIn(ZipListPanel))
            return;
        // Set before the zoom call, so the turn is swallowed whatever that call reports in
        // frameHandled.
        handled = true;
        bool frameHandled = false;
        Viewer->Zoom().VaruzIrMouseWheel(nullptr, shift, up, frameHandled);
    });
}

bool TMForm::FileIDLabelKeyDown(int key, Qt::KeyboardModifiers)
{
    TFImageViewer* v = Viewer;
    if (!v || !Settings)
        return false;
    return GuardHandlerValue(lcApp(), "FileIDLabelKeyDown", true, [&] {
        switch (key) {
        case Qt::Key_Return:
        case Qt::Key_Enter: {
            const int32_t n = ParseLeadingNumber(FileIDLabel->text());
            // The edit counts from 1 and the index from 0. With CurrentIndex 4 the edit stands for
            // 5: typing 5 goes nowhere, and typing 8 calls GoToImage(7) if there are at least 8
            // files. Zero and unreadable text are ignored.
            if (n > 0 && n != v->Shown().CurrentIndex + 1 && n <= v->Files().size())
                v->Walk().GoToImage(n - 1);
            // The edit shows the real position again.
            v->Status().UpdateStatusLine();
            // Giving the focus back to the picture makes the next letters commands again instead
            // of text in the edit.
            if (v->ViewVisible())
                v->FocusView();
            return true;
        }
        case Qt::Key_PageUp:
            v->GoPreviousImage(Settings->RepeatMode);
            return true;
        case Qt::Key_PageDown:
            v->GoNextImage(Settings->RepeatMode);
            return true;
        default:
            return false;
        }
    });
}

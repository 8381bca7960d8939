// The viewer's keyboard table. Keys arrive as virtual-key codes with the set of Shift, Ctrl and
// Alt held; every set is compared whole, so Ctrl alone is not Ctrl with Shift. Scrolling moves
// the view's origin, which the view clamps to its scrollable range.
#include "viewer/input/ViewerKeys.h"
#include "viewer/archive/ArchiveBrowsing.h"
#include "viewer/commands/ButtonActions.h"
#include "viewer/input/CursorControl.h"
#include "viewer/files/FolderMoves.h"
#include "viewer/info/InfoDisplay.h"
#include "viewer/commands/MainCommand.h"
#include "viewer/PictureShowing.h"
#include "viewer/ShownEntry.h"
#include "viewer/ViewerModes.h"
#include "viewer/options/OptionsWindow.h"
#include "viewer/ViewerPeers.h"
#include "viewer/ViewerQuestions.h"
#include "viewer/ViewerSurface.h"
#include "viewer/display/ZoomControl.h"

#include "imaging/TIEBitmap.h"
#include "platform/qt/ErrorGuards.h"
#include "shell/InputHelpers.h"
#include "shell/MainWindowHost.h"
#include "shell/MessageBoxes.h"
#include "shell/TProgramSettings.h"
#include "shell/UiHelpers.h"
#include "viewer/files/ExternalPrograms.h"
#include "viewer/display/Magnifier.h"
#include "viewer/display/TiffPages.h"
#include "viewer/PictureCommands.h"
#include "viewer/PictureDocument.h"
#include "viewer/loading/ViewerPrefetch.h"
#include "viewer/ViewerFrameHelpers.h"
#include "viewer/ViewerLog.h"
#include "views/ImageView.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>

#include <algorithm>
#include <optional>
#include <cmath>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

using frameutil::PaintLockScope;

namespace {

enum : int32_t {
    vkBack = 8, vkShift = 16, vkControl = 17, vkMenu = 18, vkSpace = 32, vkPrior = 33, vkNext = 34, vkEnd = 35,
    vkHome = 36, vkLeft = 37, vkUp = 38, vkRight = 39, vkDown = 40, vkInsert = 45, vkDelete = 46,
    vkNumpad0 = 96, vkMultiply = 106, vkAdd = 107, vkSubtract = 109, vkDecimal = 110, vkDivide = 111, vkF1 = 112,
    vkF2 = 113, vkOemPlus = 187, vkOemComma = 188, vkOemMinus = 189, vkOemPeriod = 190, vkOemSlash = 191,
};

// "As far as possible" for the view's clamped origin.
constexpr int32_t kFarEdge = 100000;

// A picture shown within this many screen pixels of its fitted size counts as fitted: the
// screen-size copy of a large picture is shown at the full picture's fit, which misses the
// copy's own fit by the rounding of the copy's size. Without the slack a key meant to step
// would only refit or scroll by nothing.
constexpr double kFitSlackPixels = 2;

// Screen pixels by which the picture's longer side at zoom exceeds its length at fit.
double PixelsBeyond(TVaruzIrView* view, double zoom, double fit)
{
    TIEBitmap* bmp = view->GetIEBitmap();
    const int32_t side = bmp ? std::max(bmp->Width(), bmp->Height()) : 0;
    return (zoom - fit) * side / 100.0;
}

Qt::KeyboardModifiers ModifierSet(Qt::KeyboardModifiers mods)
{
    return mods & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
}

// Digit 0..9 of a digit key of the main block or the keypad, else -1.
int32_t DigitOf(int32_t vk)
{
    if (vk >= '0' && vk <= '9')
        return vk - '0';
    if (vk >= vkNumpad0 && vk <= vkNumpad0 + 9)
        return vk - vkNumpad0;
    return -1;
}

// X keyboard codes of the physical keys the table reads by their place (the US legends):
// the digit row 1..9, 0 and the letter rows.
constexpr uint32_t kScanDigit1 = 10, kScanDigit0 = 19;
struct LetterRow {
    uint32_t first;
    std::string_view letters;
};
constexpr LetterRow kLetterRows[] = {{24, "QWERTYUIOP"}, {38, "ASDFGHJKL"}, {52, "ZXCVBNM"}};

// The US letter at a physical key, or 0.
int32_t LetterAtScanCode(uint32_t scan)
{
    for (const LetterRow& row : kLetterRows)
        if (scan >= row.first && scan < row.first + row.letters.size())
            return row.letters[scan - row.first];
    return 0;
}

// The virtual-key code of a key event: the key's unshifted meaning, as the table lists it.
// The digit row is read by its place, so that layouts whose digits need Shift (AZERTY) or
// whose shifted digits give other symbols (German) still name the digit keys; letters keep
// their legend, and keys of a non-Latin script fall back to their place. Without a native
// code (synthesized input) the shifted digit symbols are mapped back as on a US layout.
int32_t VirtualKeyOf(int qtKey, Qt::KeyboardModifiers mods, uint32_t scan, const QString& text)
{
    const bool keypad = mods & Qt::KeypadModifier;
    const bool native = scan != 0;
    if (native && !keypad && scan >= kScanDigit1 && scan <= kScanDigit0)
        return scan == kScanDigit0 ? int32_t('0') : int32_t('1' + (scan - kScanDigit1));
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        return keypad ? vkNumpad0 + (qtKey - Qt::Key_0) : '0' + (qtKey - Qt::Key_0);
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        return 'A' + (qtKey - Qt::Key_A);
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
        return vkF1 + (qtKey - Qt::Key_F1);
    if (native && !text.isEmpty() && text.at(0).isLetter() && text.at(0).unicode() > 0x7F) {
        if (const int32_t letter = LetterAtScanCode(scan))
            return letter;
    }
    // Shifted symbols stand for the key under them only on the US key that carries them; the
    // digit row was read by its place above.
    auto usKey = [&](uint32_t usScan, int32_t vk) { return !native || scan == usScan ? vk : 0; };
    auto usDigit = [&](int32_t vk) { return native ? 0 : vk; };
    switch (qtKey) {
    case Qt::Key_Backspace: return vkBack;
    case Qt::Key_Shift: return vkShift;
    case Qt::Key_Control: return vkControl;
    case Qt::Key_Alt: return vkMenu;
    case Qt::Key_Space: return vkSpace;
    case Qt::Key_PageUp: return vkPrior;
    case Qt::Key_PageDown: return vkNext;
    case Qt::Key_End: return vkEnd;
    case Qt::Key_Home: return vkHome;
    case Qt::Key_Left: return vkLeft;
    case Qt::Key_Up: return vkUp;
    case Qt::Key_Right: return vkRight;
    case Qt::Key_Down: return vkDown;
    case Qt::Key_Insert: return vkInsert;
    case Qt::Key_Delete: return vkDelete;
    case Qt::Key_Asterisk: return keypad ? int32_t(vkMultiply) : usDigit('8');
    case Qt::Key_Plus: return keypad ? vkAdd : vkOemPlus;
    case Qt::Key_Equal: return vkOemPlus;
    case Qt::Key_Minus: return keypad ? vkSubtract : vkOemMinus;
    case Qt::Key_Underscore: return usKey(20, vkOemMinus);
    case Qt::Key_Slash: return keypad ? vkDivide : vkOemSlash;
    case Qt::Key_Question: return usKey(61, vkOemSlash);
    case Qt::Key_Comma: return vkOemComma;
    case Qt::Key_Less: return usKey(59, vkOemComma);
    case Qt::Key_Period: return keypad ? vkDecimal : vkOemPeriod;
    case Qt::Key_Greater: return usKey(60, vkOemPeriod);
    case Qt::Key_Exclam: return usDigit('1');
    case Qt::Key_At: return usDigit('2');
    case Qt::Key_NumberSign: return usDigit('3');
    case Qt::Key_Dollar: return usDigit('4');
    case Qt::Key_Percent: return usDigit('5');
    case Qt::Key_AsciiCircum: return usDigit('6');
    case Qt::Key_Ampersand: return usDigit('7');
    case Qt::Key_ParenLeft: return usDigit('9');
    case Qt::Key_ParenRight: return usDigit('0');
    default: return 0;
    }
}

// Clears the frame's keep-first-page flag on every way out of a step back.
class KeepFirstPageScope {
public:
    KeepFirstPageScope(TTiffPages& pages, bool value) : pages_(pages) { pages_.SetKeepFirstPage(value); }
    ~KeepFirstPageScope() { pages_.SetKeepFirstPage(false); }
    KeepFirstPageScope(const KeepFirstPageScope&) = delete;
    KeepFirstPageScope& operator=(const KeepFirstPageScope&) = delete;

private:
    TTiffPages& pages_;
};

}  // namespace

TVaruzIrView* TViewerKeys::View() const
{
    return surface_.View();
}

TProgramSettings& TViewerKeys::Settings() const
{
    return *surface_.ProgramSettings();
}

int32_t TViewerKeys::ScrollStepPixels() const
{
    static const int32_t kSteps[] = {4, 6, 8, 11, 16, 23};
    const TProgramSettings& s = Settings();
    const int32_t step = s.UseScrolllStep && s.ScrollStep >= 0 && s.ScrollStep <= 5 ? kSteps[s.ScrollStep] : 32;
    return ScaleByDpi(step);
}

double TViewerKeys::ComputeFitHeightZoom(TVaruzIrView* view) const
{
    TIEBitmap* bmp = view->GetIEBitmap();
    if (!bmp || bmp->Height() <= 0)
        return 0;
    return std::min(view->GetClientHeightExt() * 100.0 / bmp->Height(), 5000.0);
}

bool TViewerKeys::HandleViewKeyEvent(QKeyEvent* event)
{
    if (surface_.Host() && !surface_.Host()->FormReady())
        return false;
    const int32_t vk = VirtualKeyOf(event->key(), event->modifiers(), event->nativeScanCode(), event->text());
    if (vk == 0)
        return false;
    const Qt::KeyboardModifiers set = ModifierSet(event->modifiers());
    if (event->type() == QEvent::KeyRelease) {
        VaruzIrKeyUp(vk, set);
        return false;
    }
    const bool handled = VaruzIrKeyDown(vk, set);
    // The paging and arrow keys belong to the view: they never scroll it by themselves.
    return handled || (vk >= vkPrior && vk <= vkDown);
}

// Moves the origin by (dx, dy); a second arrow key held on the other axis adds its own step.
void TViewerKeys::KeyScroll(int32_t dx, int32_t dy, int32_t step)
{
    if (dx != 0) {
        if (IsKeyDown(vkUp))
            dy -= step;
        if (IsKeyDown(vkDown))
            dy += step;
    } else if (dy != 0) {
        if (IsKeyDown(vkRight))
            dx += step;
        if (IsKeyDown(vkLeft))
            dx -= step;
    }
    PaintLockScope lock(View());
    const int32_t x = View()->ScrollOriginX(), y = View()->ScrollOriginY();
    if (dy == 0)
        View()->SetViewX(x + dx);
    else if (dx == 0)
        View()->SetViewY(y + dy);
    else
        View()->SetViewXY(x + dx, y + dy);
}

bool TViewerKeys::KeyScrollWanted(Qt::KeyboardModifiers set)
{
    const int32_t arrows = Settings().ArrowKeysFunc;
    return View()->isVisible() && arrows != 1 &&
           (PixelsBeyond(View(), View()->ZoomPercent(), peers_.ZoomControl().ComputeFitZoomAlways(View())) >= kFitSlackPixels ||
            arrows == 2) && !View()->IsEmpty() &&
           set != Qt::AltModifier;
}

// Rows of Home, End, Page Up, Page Down and the four arrows; false for other keys.
bool TViewerKeys::MoveKeyDown(int32_t key, Qt::KeyboardModifiers set, int32_t step)
{
    const bool ctrl = set == Qt::ControlModifier, shift = set == Qt::ShiftModifier, alt = set == Qt::AltModifier;
    const bool visible = View()->isVisible();
    const int32_t page = View()->GetClientHeightExt() * 4 / 5;
    const int32_t x = View()->ScrollOriginX(), y = View()->ScrollOriginY();
    const int32_t arrows = Settings().ArrowKeysFunc;
    switch (key) {
    case vkHome:
    case vkEnd: {
        const bool end = key == vkEnd;
        if (ctrl || shift)
            View()->SetViewXY(x, end ? kFarEdge : 0);
        else if (Settings().PgupdnForScroll)
            View()->SetViewXY(end ? kFarEdge : 0, y);
        else
            GoToListEnd(end);
        return true;
    }
    case vkPrior:
        if (ctrl) {
            if (visible)
                View()->SetViewY(y - page);
        } else if (shift) {
            if (visible)
                View()->SetViewXY(x, 0);
        } else if (Settings().PgupdnForScroll) {
            View()->SetViewY(y - page);
        } else {
            StepBack(alt);
        }
        return true;
    case vkNext:
        if (ctrl) {
            if (visible)
                View()->SetViewY(y + page);
        } else if (shift) {
            if (visible)
                View()->SetViewXY(x, kFarEdge);
        } else {
            StepForward(alt);  // whatever the paging setting says
        }
        return true;
    case vkLeft:
    case vkRight: {
        const int32_t sign = key == vkLeft ? -1 : 1;
        if (ctrl) {
            if (visible)
                KeyScroll(sign * step, 0, 0);
        } else if (shift) {
            if (visible)
                View()->SetViewXY(sign < 0 ? 0 : kFarEdge, y);
        } else if (KeyScrollWanted(set)) {
            KeyScroll(sign * step, 0, step);
        } else if (sign < 0) {
            StepBack(alt);
        } else {
            StepForward(alt);
        }
        return true;
    }
    case vkUp:
        peers_.Document().Commands().Run([this, set, step] { UpKeyDown(set, step); }, true);
        return true;
    case vkDown:
        if (arrows == 1) {
            peers_.Document().Commands().Run([this, set, step] { DownZoomKeyDown(set, step); });
        } else {
            if (shift)
                View()->SetViewXY(x, kFarEdge);
            else
                KeyScroll(0, step, step);
            FlushKeyRepeats();
        }
        return true;
    default:
        return false;
    }
}

void TViewerKeys::UpKeyDown(Qt::KeyboardModifiers set, int32_t step)
{
    const int32_t arrows = Settings().ArrowKeysFunc;
    if (arrows == 1) {
        if (set == Qt::ControlModifier)
            KeyScroll(0, -step, 0);
        else
            peers_.ZoomControl().ZoomIn(true);
    } else if (ComputeFitHeightZoom(View()) + 0.00001 >= View()->ZoomPercent() && View()->ZoomPercent() < 100 &&
               arrows != 2) {
        peers_.ZoomControl().ResetViewToActualSize(true);  // actual size from the top
    } else {
        if (set == Qt::ShiftModifier)
            View()->SetViewXY(View()->ScrollOriginX(), 0);
        else
            KeyScroll(0, -step, step);
        FlushKeyRepeats();
    }
}

void TViewerKeys::DownZoomKeyDown(Qt::KeyboardModifiers set, int32_t step)
{
    if (set == Qt::ControlModifier)
        KeyScroll(0, step, 0);
    else
        peers_.ZoomControl().ZoomOut(true);
}

TKeyRow TViewerKeys::KeyRowOf(int32_t key, Qt::KeyboardModifiers shift)
{
    const Qt::KeyboardModifiers set = ModifierSet(shift);
    const bool none = set == Qt::NoModifier, ctrl = set == Qt::ControlModifier, alt = set == Qt::AltModifier;
    const bool shiftOnly = set == Qt::ShiftModifier, shiftCtrl = set == (Qt::ShiftModifier | Qt::ControlModifier);
    const int32_t digit = DigitOf(key);
    if (key == vkSpace)
        return TKeyRow::Space;
    if (digit >= 1 && none)
        return TKeyRow::ZoomDigit;
    if (digit == 0 && none)
        return TKeyRow::FitZero;
    if (digit >= 1 && alt)
        return TKeyRow::AltDigit;
    if (digit >= 1 && digit <= 7 && shiftOnly)
        return TKeyRow::ShiftDigit;
    // Shift+8 (also "*" of the main block) fits, as B does.
    if (key == '8' && shiftOnly)
        return TKeyRow::BestFit;
    switch (key) {
    case vkControl:
    case vkShift: return TKeyRow::ModeKey;
    case vkHome:
    case vkEnd:
    case vkPrior:
    case vkNext:
    case vkLeft:
    case vkRight:
    case vkUp:
    case vkDown: return TKeyRow::Move;
    case vkOemPlus:
    case vkAdd: return TKeyRow::ZoomIn;
    case vkOemMinus:
    case vkSubtract: return TKeyRow::ZoomOut;
    case vkBack: return TKeyRow::Back;
    case vkDelete: return shiftCtrl ? TKeyRow::Nothing : TKeyRow::Delete;
    case 'H': return ctrl ? TKeyRow::Histogram : none ? TKeyRow::RotateFlip : shiftCtrl ? TKeyRow::Lossless : TKeyRow::None;
    case 'I': return none ? TKeyRow::ImageProperties : alt ? TKeyRow::FileProperties : TKeyRow::None;
    case 'L':
    case 'V':
    case vkOemComma:
    case vkOemPeriod: return none ? TKeyRow::RotateFlip : shiftCtrl ? TKeyRow::Lossless : TKeyRow::None;
    case 'R': return ctrl ? TKeyRow::Resize : none ? TKeyRow::RotateFlip : shiftCtrl ? TKeyRow::Lossless : TKeyRow::None;
    case 'X': return none ? TKeyRow::Crop : TKeyRow::None;
    case 'E': return ctrl ? TKeyRow::Colors : none ? TKeyRow::ExternalProgram : TKeyRow::None;
    case 'T': return ctrl ? TKeyRow::Lighting : TKeyRow::None;
    case 'C': return ctrl ? TKeyRow::Copy : none ? TKeyRow::CopyTo : TKeyRow::None;
    case vkInsert: return ctrl ? TKeyRow::Copy : TKeyRow::None;
    case 'M': return none ? TKeyRow::MoveTo : TKeyRow::None;
    case 'N': return none ? TKeyRow::Negative : TKeyRow::None;
    case 'D': return none ? TKeyRow::Draw : TKeyRow::None;
    case 'A': return none ? TKeyRow::ActualSize : TKeyRow::None;
    case vkOemSlash:
    case vkDivide: return TKeyRow::ResetActualSize;
    case 'B': return none ? TKeyRow::BestFit : TKeyRow::None;
    case vkMultiply: return TKeyRow::BestFit;
    case 'S': return none ? TKeyRow::SlideShow : ctrl ? TKeyRow::SaveAs : TKeyRow::None;
    case 'U': return ctrl ? TKeyRow::SharpenBlur : TKeyRow::None;
    case 'P': return ctrl ? TKeyRow::Print : TKeyRow::None;
    case 'W': return none ? TKeyRow::Explorer : ctrl ? TKeyRow::Wallpaper : TKeyRow::None;
    case 'Z': return ctrl ? TKeyRow::Undo : TKeyRow::None;
    case 'Y': return ctrl ? TKeyRow::Redo : TKeyRow::None;
    case vkF2: return TKeyRow::Rename;
    default: return TKeyRow::None;
    }
}

bool TViewerKeys::ClaimsKey(QKeyEvent* event) const
{
    if (surface_.Host() && !surface_.Host()->FormReady())
        return false;
    const int32_t vk = VirtualKeyOf(event->key(), event->modifiers(), event->nativeScanCode(), event->text());
    return vk != 0 && KeyRowOf(vk, event->modifiers()) != TKeyRow::None;
}

namespace {

// The rows that may change or hand out a file, or start a program: they do nothing in the
// restricted mode.
bool RefusedWhenLocked(TKeyRow row)
{
    switch (row) {
    case TKeyRow::AltDigit:
    case TKeyRow::ShiftDigit:
    case TKeyRow::Delete:
    case TKeyRow::CopyTo:
    case TKeyRow::MoveTo:
    case TKeyRow::Negative:
    case TKeyRow::ExternalProgram:
    case TKeyRow::Draw:
    case TKeyRow::Explorer:
    case TKeyRow::Rename:
        return true;
    default:
        return false;
    }
}

// The rows of the table's own that work on the picture on screen or on its file: like the menus'
// commands, they wait for a picture the window is still reading and then act on that one.
bool RowActsOnShownPicture(TKeyRow row)
{
    switch (row) {
    case TKeyRow::ZoomDigit:
    case TKeyRow::FitZero:
    case TKeyRow::BestFit:
    case TKeyRow::AltDigit:
    case TKeyRow::ZoomIn:
    case TKeyRow::ZoomOut:
    case TKeyRow::Copy:
    case TKeyRow::ExternalProgram:
    case TKeyRow::ActualSize:
    case TKeyRow::ResetActualSize:
    case TKeyRow::Explorer:
        return true;
    default:
        return false;
    }
}

// The command of the menus a row runs, if it is one of theirs.
std::optional<TMainCommand> MenuCommandOfRow(TKeyRow row, int32_t key)
{
    switch (row) {
    case TKeyRow::Delete: return TMainCommand::Delete;
    case TKeyRow::Histogram: return TMainCommand::Histogram;
    case TKeyRow::ImageProperties: return TMainCommand::ImageProperties;
    case TKeyRow::FileProperties: return TMainCommand::FileProperties;
    case TKeyRow::RotateFlip:
    case TKeyRow::Lossless: {
        const bool lossless = row == TKeyRow::Lossless;
        switch (key == vkOemComma ? 'L' : key == vkOemPeriod ? 'R' : key) {
        case 'L': return lossless ? TMainCommand::LosslessLeft : TMainCommand::RotateLeft;
        case 'R': return lossless ? TMainCommand::LosslessRight : TMainCommand::RotateRight;
        case 'H': return lossless ? TMainCommand::LosslessHorizontal : TMainCommand::FlipHorizontal;
        default: return lossless ? TMainCommand::LosslessVertical : TMainCommand::FlipVertical;
        }
    }
    case TKeyRow::Resize: return TMainCommand::Resize;
    case TKeyRow::Crop: return TMainCommand::Crop;
    case TKeyRow::Colors: return TMainCommand::Colors;
    case TKeyRow::Lighting: return TMainCommand::Lighting;
    case TKeyRow::CopyTo: return TMainCommand::CopyTo;
    case TKeyRow::MoveTo: return TMainCommand::MoveTo;
    case TKeyRow::Negative: return TMainCommand::Negative;
    case TKeyRow::Draw: return TMainCommand::Draw;
    case TKeyRow::SlideShow: return TMainCommand::SlideShow;
    case TKeyRow::SaveAs: return TMainCommand::SaveAs;
    case TKeyRow::SharpenBlur: return TMainCommand::SharpenBlur;
    case TKeyRow::Print: return TMainCommand::Print;
    case TKeyRow::Wallpaper: return TMainCommand::Wallpaper;
    case TKeyRow::Undo: return TMainCommand::Undo;
    case TKeyRow::Redo: return TMainCommand::Redo;
    case TKeyRow::Rename: return TMainCommand::Rename;
    default: return std::nullopt;
    }
}

}  // namespace

bool TViewerKeys::VaruzIrKeyDown(int32_t key, Qt::KeyboardModifiers shift)
{
    if (surface_.Host() && !surface_.Host()->FormReady())
        return false;
    const Qt::KeyboardModifiers set = ModifierSet(shift);
    const TKeyRow row = KeyRowOf(key, set);
    if (row == TKeyRow::None)
        return false;
    if (peers_.Magnifier() && peers_.Magnifier()->MagnifierActive)
        return MagnifierKeyDown(key, set);
    if (modes_.LockedMode() && RefusedWhenLocked(row))
        return true;
    return GuardHandlerValue(lcViewer(), "VaruzIrKeyDown", true, [&] {
        if (const std::optional<TMainCommand> c = MenuCommandOfRow(row, key)) {
            // The same operation as the menu's, then the menus' states.
            commands_.RunCommand(*c);
            if (surface_.Host())
                surface_.Host()->UpdateCommandStates();
            return true;
        }
        return RunKeyRow(row, key, set);
    });
}

// The rows that are no command of the menus.
bool TViewerKeys::RunKeyRow(TKeyRow row, int32_t key, Qt::KeyboardModifiers set)
{
    if (!RowActsOnShownPicture(row))
        return RunKeyRowNow(row, key, set);
    peers_.Document().Commands().Run([this, row, key, set] { RunKeyRowNow(row, key, set); });
    return true;
}

bool TViewerKeys::RunKeyRowNow(TKeyRow row, int32_t key, Qt::KeyboardModifiers set)
{
    const bool alt = set == Qt::AltModifier;
    const int32_t digit = DigitOf(key);
    switch (row) {
    case TKeyRow::Space:
        SpaceKey(alt);
        return true;
    case TKeyRow::ZoomDigit:
        peers_.ZoomControl().SetZoomPercent(true, true, 100.0 * digit);
        return true;
    case TKeyRow::FitZero:
    case TKeyRow::BestFit:
        peers_.ZoomControl().ApplyBestFit();
        return true;
    case TKeyRow::AltDigit: {
        FlushKeyRepeats();
        const int programs = surface_.Host() ? int(surface_.Host()->ExProgramList().size()) : 0;
        if (programs >= 2) {
            if (peers_.ExternalPrograms())
                peers_.ExternalPrograms()->RunExternalEditor(digit - 1, shown_.Shown().CurrentFile);
        } else if (digit <= 7) {
            Settings().ZoomMultiplier = digit - 1;
            Settings().UseNewZoom = true;
        }
        return true;
    }
    case TKeyRow::ShiftDigit:
        Settings().ScrollStep = digit - 1;
        Settings().UseScrolllStep = true;
        return true;
    case TKeyRow::ModeKey:
        peers_.CursorControl().ModeKeyDown(key == vkControl);
        return true;
    case TKeyRow::Move:
        return MoveKeyDown(key, set, ScrollStepPixels());
    case TKeyRow::ZoomIn:
        peers_.ZoomControl().ZoomIn(true);
        return true;
    case TKeyRow::ZoomOut:
        peers_.ZoomControl().ZoomOut(true);
        return true;
    case TKeyRow::Back:
        StepBack(alt);
        return true;
    case TKeyRow::Nothing:
        return true;
    case TKeyRow::Copy:
        CopyPictureOrCell(key == vkInsert ? Qt::Key_Insert : Qt::Key_C, set);
        return true;
    case TKeyRow::ExternalProgram:
        RunFirstExternalProgram();
        return true;
    case TKeyRow::ActualSize:
        peers_.ZoomControl().ZoomActualSize(true, false);
        return true;
    case TKeyRow::ResetActualSize:
        peers_.ZoomControl().ResetViewToActualSize(false);
        return true;
    case TKeyRow::Explorer:
        peers_.ButtonActions().OpenInExplorer();
        return true;
    default:
        return false;
    }
}

// The first or last picture; in an archive that jumps between folders, its first or last folder.
void TViewerKeys::GoToListEnd(bool last)
{
    if (modes_.ArchiveMode() && Settings().ZipAutoJump)
        last ? peers_.ArchiveBrowsing().GoLastArchiveFolder() : peers_.ArchiveBrowsing().GoFirstArchiveFolder();
    else if (last)
        peers_.FolderMoves().GoLastImage();
    else
        peers_.FolderMoves().GoFirstImage();
}

// A zoomed picture is fitted first (with the fit on opening), otherwise the next one comes.
void TViewerKeys::SpaceKey(bool alt)
{
    FlushKeyRepeats();
    const int32_t best = Settings().BestFitWhenOpen;
    const double beyond = PixelsBeyond(View(), View()->ZoomPercent(), peers_.ZoomControl().ComputeFitZoom(View()));
    if (std::abs(beyond) >= kFitSlackPixels && (best == 1 || best == 2)) {
        peers_.ZoomControl().ApplyBestFit();
    } else {
        KeepFirstPageScope keep(peers_.Pages(), alt);
        StepForward(alt);
    }
}

bool TViewerKeys::MagnifierKeyDown(int32_t key, Qt::KeyboardModifiers set)
{
    TMagnifier& m = *peers_.Magnifier();
    const QString before = shown_.Shown().CurrentFile;
    const bool alt = set == Qt::AltModifier;
    // Only the keys that move through the list, with the lens held over the next picture.
    m.KeepAcrossShow = true;
    GuardHandler(lcViewer(), "MagnifierKeyDown", [&] {
        switch (key) {
        case vkSpace:
            SpaceKey(alt);
            break;
        case vkHome:
        case vkEnd:
            GoToListEnd(key == vkEnd);
            break;
        case vkPrior:
        case vkBack:
            if (peers_.Pages().IsMultiPageTiff())
                peers_.Pages().PreviousPage();
            else
                showing_.GoPreviousImage(Settings().RepeatMode);
            break;
        case vkNext:
            if (peers_.Pages().IsMultiPageTiff())
                peers_.Pages().NextPage();
            else
                showing_.GoNextImage(Settings().RepeatMode);
            break;
        case vkLeft:
            if (!KeyScrollWanted(set))
                StepBack(alt);
            break;
        case vkRight:
            if (!KeyScrollWanted(set))
                StepForward(alt);
            break;
        default:
            break;
        }
    });
    m.KeepAcrossShow = false;
    // A picture still loading brings its lens when it comes on screen.
    if (shown_.Shown().CurrentFile != before && !peers_.Document().Loading()) {
        // The copy is made from the picture at its full size, as when the lens starts.
        const QPointer<TMagnifier> lens(&m);
        const bool swapFollows = peers_.Prefetch().FullSizePending();
        peers_.Prefetch().FinishDeferredLoad(false, false, true, [lens, swapFollows] {
            if (lens && lens->MagnifierActive) {
                lens->PrepareMagnifierBitmap(swapFollows);
                lens->PaintPanel()->update();
            }
        });
    }
    return true;
}

void TViewerKeys::CopyPictureOrCell(int qtKey, Qt::KeyboardModifiers shift)
{
    // In full screen the info table under the mouse copies its cell instead.
    if (modes_.InFullScreen() && peers_.InfoDisplay().MouseOverGrid() && peers_.InfoDisplay().GridKeyDown(qtKey, shift))
        return;
    showing_.CopyImage1Click();
}

void TViewerKeys::RunFirstExternalProgram()
{
    const QString file = shown_.Shown().CurrentFile;
    TExternalPrograms* programs = peers_.ExternalPrograms();
    if (!programs || file.isEmpty() || !QFileInfo(file).isFile())
        return;
    if (programs->List().isEmpty()) {
        questions_.AskUser(QStringLiteral("No external program is defined, add one to the following external program list."),
                       mtInformation, mbOK);
        peers_.OptionsWindow().ShowOptions(8);
        if (programs->List().isEmpty())
            return;
    }
    programs->RunExternalEditor(0, file);
}

void TViewerKeys::VaruzIrKeyUp(int32_t key, Qt::KeyboardModifiers)
{
    if ((surface_.Host() && !surface_.Host()->FormReady()) || (key != vkShift && key != vkControl))
        return;
    peers_.CursorControl().ModeKeyUp();
}

void TViewerKeys::StepForward(bool alt)
{
    if (peers_.Pages().IsMultiPageTiff() && !alt)
        peers_.Pages().NextPage();
    else
        showing_.GoNextImage(Settings().RepeatMode);
}

void TViewerKeys::StepBack(bool alt)
{
    // With Alt the previous file opens at its first page, not its last.
    KeepFirstPageScope keep(peers_.Pages(), alt);
    if (peers_.Pages().IsMultiPageTiff() && !alt)
        peers_.Pages().PreviousPage();
    else
        showing_.GoPreviousImage(Settings().RepeatMode);
}

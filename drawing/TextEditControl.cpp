/*
 * Turns keys, mouse actions, input-method text and clipboard traffic into edits of Model, and
 * shows the result over the layer. Handlers that look up rows or hit positions lay the text out
 * first, because fLayout only describes the text as of its last layout. After an edit or caret
 * move they end in Changed(), which lays out again, lets the host enlarge the object, schedules a
 * repaint and reports the caret. Painting repeats the layout with the parameters of that moment,
 * so a resize or zoom needs no extra call.
 */
#include "drawing/TextEditControl.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <cmath>

#include "drawing/DrawingLog.h"
#include "drawing/MemoCharFormat.h"
#include "platform/qt/ErrorGuards.h"

const char* const kTextMemoMimeType = "application/x-plinder-textmemo2";

namespace {

// Keeps only Shift, Ctrl and Alt, so the keypad flag that Qt adds to some keys never reaches the
// host's comparisons.
TIEShiftState EditorShiftOf(Qt::KeyboardModifiers mods)
{
    TIEShiftState s;
    s.Keys = mods & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    return s;
}

}  // namespace

TIETextControl::TIETextControl(QWidget* parent) : QWidget(parent)
{
    // Qt no longer erases the widget before painting, so paintEvent has to cover the whole
    // rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_InputMethodEnabled);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::IBeamCursor);
    memofmt::SetFontName(ControlFormat, "Arial");
    memofmt::SetHeight(ControlFormat, -12);
    memofmt::SetBackStyle(ControlFormat, 1);
    // Without a screen, ScreenPpi keeps the value it already has.
    if (const QScreen* s = QGuiApplication::primaryScreen())
        Params.ScreenPpi = s->logicalDotsPerInch();
}

// The fallback is a copy of ControlFormat with the default alignment. The model uses it only when
// the text is empty or has no formats of its own; lent formats are kept.
void TIETextControl::ResetEditor()
{
    TIEMemoCharFormat f = ControlFormat;
    memofmt::SetAlignment(f, Params.DefaultAlignment);
    Model.Reset(f);
    update();
}

void TIETextControl::SetSingleFormat(bool value)
{
    Params.SingleFormat = value;
    update();
}

// Sizes for the layout are unzoomed: a client width of 300 at zoom 2 becomes 150. LayoutWidth and
// LayoutHeight count only as a pair, so if either is 0 both sizes come from the widget.
TIETextLayoutParams TIETextControl::CurrentParams() const
{
    TIETextLayoutParams p = Params;
    const double z = p.Zoom > 0 ? p.Zoom : 1.0;
    if (LayoutWidth > 0 && LayoutHeight > 0) {
        p.Width = LayoutWidth;
        p.Height = LayoutHeight;
    } else {
        p.Width = int32_t(std::lround(width() / z));
        p.Height = int32_t(std::lround(height() / z));
    }
    // The single-format record is built anew on each call, so a changed ControlFormat takes effect
    // at the next layout.
    if (p.SingleFormat) {
        p.SingleFormatRecord = ControlFormat;
        memofmt::SetAlignment(p.SingleFormatRecord, p.DefaultAlignment);
    }
    return p;
}

void TIETextControl::Relayout()
{
    fLayout.Layout(Model, CurrentParams());
}

void TIETextControl::RenderToBuffer()
{
    Relayout();
}

void TIETextControl::paintEvent(QPaintEvent*)
{
    GuardHandler(lcDrawing(), "text editor paint", [&] {
        QPainter p(this);
        // The source rectangle is the editor's own position and size, so the image must use the
        // parent's coordinates. A clear background without an image falls back to white.
        if (Params.BackgroundClear && !BackgroundImage.isNull())
            p.drawImage(QPoint(0, 0), BackgroundImage, QRect(pos(), size()));
        else
            p.fillRect(rect(), Params.BackgroundClear ? QColor(Qt::white) : Params.Background);
        // Layout and Paint get the same parameter set, so the rows are drawn at the scale they
        // were computed for.
        const TIETextLayoutParams params = CurrentParams();
        fLayout.Layout(Model, params);
        fLayout.Paint(p, Model, params, 0, 0);
        if (hasFocus()) {
            // The caret is a tenth taller than the layout reports and at least 5 pixels: 20 gives
            // 22, while 3 gives 5.
            const int32_t h = std::max(int32_t(std::lround(fLayout.CaretHeight() * 1.1)), 5);
            const QPoint c = fLayout.CaretPos();
            // A caret behind text that fills the full width is pulled back to the last pixel
            // column, otherwise it would be invisible.
            p.fillRect(QRect(std::min(c.x(), width() - 1), c.y(), 1, h), Qt::black);
        }
    });
}

// Needs a current layout. The caret's bottom counts as well as the text's. Without a host handler
// the editor keeps its size.
void TIETextControl::GrowToText()
{
    // The text outgrew the editor: the host may enlarge the object.
    const int32_t need = std::max(fLayout.TextBottom(), fLayout.CaretPos().y() + fLayout.CaretHeight());
    if (need <= height() || !OnHeightChange)
        return;
    int32_t layoutHeight = LayoutHeight;
    // Taken before resize, which changes height(): an editor of 40 pixels that needs 55 reports a
    // growth of 15.
    const int32_t growth = need - height();
    resize(width(), need);
    OnHeightChange(growth, layoutHeight);
    LayoutHeight = layoutHeight;
}

// The order matters: GrowToText reads the new layout, and the host is told last, when rows and
// size already fit the edit.
void TIETextControl::Changed()
{
    Relayout();
    GrowToText();
    update();
    if (OnCursorMoved)
        OnCursorMoved();
}

// MoveCaret does not set AtLineEnd, so the flag is stored after the move to describe the new
// index.
void TIETextControl::MoveBy(int32_t index, bool shift, bool atLineEnd)
{
    Model.MoveCaret(index, shift);
    Model.AtLineEnd = atLineEnd;
}

// Returns false for keys that are not the editor's, without calling Changed(); keyPressEvent then
// ignores the event so that Qt can offer it to the parent.
bool TIETextControl::HandleKey(int32_t key, Qt::KeyboardModifiers mods, const QString& text)
{
    const Qt::KeyboardModifiers keys = mods & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    // True for Ctrl alone. Ctrl+Shift+B is therefore no shortcut and is refused further down.
    const bool ctrl = keys == Qt::ControlModifier;
    const bool shift = keys.testFlag(Qt::ShiftModifier);
    TIETextModel& m = Model;
    const bool movement = key == Qt::Key_End || key == Qt::Key_Home || key == Qt::Key_Left || key == Qt::Key_Right ||
                          key == Qt::Key_Up || key == Qt::Key_Down;
    if (movement) {
        if (keys == Qt::NoModifier)
            m.ClearSelection();
        Relayout();
        bool atEnd = false;
        // Unlike ctrl, this also holds with Shift down, so Ctrl+Shift+Left extends the selection
        // by a word.
        const bool ctrlHeld = keys.testFlag(Qt::ControlModifier);
        int32_t to = m.Caret;
        switch (key) {
        case Qt::Key_End: to = ctrlHeld ? m.Length() : fLayout.LineEnd(m, m.Caret, atEnd); break;
        case Qt::Key_Home: to = ctrlHeld ? 0 : fLayout.LineStart(m.Caret); break;
        case Qt::Key_Left: to = ctrlHeld ? m.WordLeft(m.Caret) : m.CharLeft(m.Caret); break;
        case Qt::Key_Right: to = ctrlHeld ? m.WordRight(m.Caret) : m.CharRight(m.Caret); break;
        case Qt::Key_Up: to = fLayout.RowAbove(m.Caret, false, atEnd); break;
        case Qt::Key_Down: to = fLayout.RowAbove(m.Caret, true, atEnd); break;
        default: break;
        }
        MoveBy(to, shift, atEnd);
        Changed();
        return true;
    }
    switch (key) {
    case Qt::Key_Backspace: m.Backspace(); break;
    case Qt::Key_Return:
    case Qt::Key_Enter: m.InsertLineBreak(); break;
    case Qt::Key_Delete: m.DeleteForward(); break;
    case Qt::Key_Insert:
        if (ctrl)
            CopyToClipboard();
        else if (keys == Qt::ShiftModifier) {
            m.DeleteSelection();
            PasteFromClipboard();
        } else
            return false;
        break;
    default:
        if (ctrl) {
            switch (key) {
            case Qt::Key_A: m.SelectAll(); break;
            case Qt::Key_B: m.ToggleStyle(0); break;
            case Qt::Key_I: m.ToggleStyle(1); break;
            case Qt::Key_U: m.ToggleStyle(2); break;
            case Qt::Key_C: CopyToClipboard(); break;
            case Qt::Key_D: m.ClearSelection(); break;
            case Qt::Key_L: m.SetParagraphAlignment(0); break;
            case Qt::Key_R: m.SetParagraphAlignment(1); break;
            case Qt::Key_E: m.SetParagraphAlignment(2); break;
            case Qt::Key_J: m.SetParagraphAlignment(3); break;
            // Paste only inserts at the caret, so the selection has to be removed first.
            case Qt::Key_V:
                m.DeleteSelection();
                PasteFromClipboard();
                break;
            // Copying reads the selection, so it must come before the deletion.
            case Qt::Key_X:
                CopyToClipboard();
                m.DeleteSelection();
                break;
            case Qt::Key_Plus:
            case Qt::Key_Equal:
            case Qt::Key_F2: m.GrowFont(); break;
            case Qt::Key_Minus:
            case Qt::Key_F1: m.ShrinkFont(); break;
            default: return false;
            }
            break;
        }
        if (keys.testFlag(Qt::ControlModifier) || keys.testFlag(Qt::AltModifier) || text.isEmpty())
            return false;
        // One key event can carry several units, such as a surrogate pair. TypeChar stands left of
        // the "or" so that it runs for each unit even after one was accepted. Text made only of
        // control characters leaves the key unhandled.
        bool typed = false;
        for (QChar c : text)
            typed = m.TypeChar(c.unicode()) || typed;
        if (!typed)
            return false;
        break;
    }
    Changed();
    return true;
}

// The host sees the key first and gets it by reference. Setting it to 0 skips HandleKey but still
// accepts the event.
void TIETextControl::keyPressEvent(QKeyEvent* e)
{
    GuardHandler(lcDrawing(), "text editor key", [&] {
        int32_t key = e->key();
        if (OnKeyDown)
            OnKeyDown(key, EditorShiftOf(e->modifiers()));
        // A key the host took (Esc ends the edit) goes no further, so the window under the
        // editor never acts on it as well.
        if (key != 0 && !HandleKey(key, e->modifiers(), e->text()))
            e->ignore();
        else
            e->accept();
    });
}

// Only committed text enters the model, unit by unit through the same filter as typed keys; a
// composition in progress is not shown.
void TIETextControl::inputMethodEvent(QInputMethodEvent* e)
{
    GuardHandler(lcDrawing(), "text editor input", [&] {
        for (QChar c : e->commitString())
            Model.TypeChar(c.unicode());
        Changed();
    });
}

// The press point is remembered too, so a drag that follows selects from here. The selection is
// cleared even when the caret stays put.
void TIETextControl::PlaceCaretAt(QPoint point)
{
    fPress = point;
    Model.ClearSelection();
    Relayout();
    const int32_t n = Model.Length();
    // A point far below the last row leaves the caret where it is.
    int32_t tallest = 0, lastBottom = 0;
    for (const TIETextRow& r : fLayout.Rows()) {
        tallest = std::max(tallest, r.Height);
        // Rows are unzoomed while the point is in client pixels. A last row at 40 with height 20
        // at zoom 1.5 ends at 90; if 20 is also the tallest row, points below 120 leave the caret
        // alone.
        lastBottom = std::max(lastBottom, int32_t(std::lround((r.Top + r.Height) * Params.Zoom)));
    }
    if (n > 0 && point.y() > lastBottom + tallest * Params.Zoom) {
        Changed();
        return;
    }
    bool atEnd = false;
    const int32_t at = fLayout.CaretAtPoint(Model, point, atEnd);
    Model.MoveCaret(at, false);
    Model.AtLineEnd = atEnd;
    Changed();
}

// Skips leading spaces, breaks and other units below 33; text made only of these puts the caret at
// its end. An unmoved caret keeps its selection.
void TIETextControl::CaretToTextStart()
{
    int32_t i = 0;
    while (i < Model.Length() && Model.Text[size_t(i)] < 33)
        ++i;
    if (i != Model.Caret) {
        Model.Caret = Model.Anchor = i;
        Model.TakeFormatAtCaret();
        Model.ClearSelection();
    }
    Changed();
}

void TIETextControl::mousePressEvent(QMouseEvent* e)
{
    GuardHandler(lcDrawing(), "text editor press", [&] {
        if (!hasFocus())
            setFocus(Qt::MouseFocusReason);
        Relayout();
        bool atEnd = false;
        const QPoint p = e->position().toPoint();
        const int32_t at = fLayout.CaretAtPoint(Model, p, atEnd);
        // The anchor stays where it was, so repeated Shift+clicks pivot around it: with anchor 5,
        // a click at 2 selects 2 to 5 and a later one at 9 selects 5 to 9.
        if (e->modifiers().testFlag(Qt::ShiftModifier)) {
            const int32_t anchor = Model.Anchor;
            Model.Caret = at;
            Model.SelStart = std::min(anchor, at);
            Model.SelEnd = std::max(anchor, at);
            Model.TakeFormatAtCaret();
        } else {
            Model.MoveCaret(at, false);
            Model.AtLineEnd = atEnd;
        }
        fPress = p;
        Changed();
    });
}

void TIETextControl::mouseMoveEvent(QMouseEvent* e)
{
    // For 100 ms after a double click, small movements are ignored, as they would replace the
    // selected word with a drag selection.
    if (!(e->buttons() & Qt::LeftButton) || QDateTime::currentMSecsSinceEpoch() - fLastDoubleClick < 100)
        return;
    GuardHandler(lcDrawing(), "text editor drag", [&] {
        Relayout();
        bool atEnd = false;
        // The start is looked up again from the pressed pixel. The caret is assigned directly
        // below, so the surrogate correction MoveCaret would make is applied by hand.
        const int32_t from = fLayout.CaretAtPoint(Model, fPress, atEnd);
        const int32_t to = Model.OffTrailingSurrogate(fLayout.CaretAtPoint(Model, e->position().toPoint(), atEnd));
        Model.ClearSelection();
        Model.Caret = to;
        if (to != from) {
            Model.SelStart = std::min(from, to);
            Model.SelEnd = std::max(from, to);
        }
        Model.TakeFormatAtCaret();
        Changed();
    });
}

// Qt sends this event in place of the second press, so the caret still stands where the first
// press put it.
void TIETextControl::mouseDoubleClickEvent(QMouseEvent*)
{
    if (Model.Text.empty())
        return;
    GuardHandler(lcDrawing(), "text editor word", [&] {
        Model.ClearSelection();
        const int32_t start = Model.WordLeft(Model.Caret);
        int32_t end = Model.WordRight(start);
        while (end > start && IEIsWordDelimiter(Model.Text[size_t(end - 1)]) && end < Model.Length())
            --end;
        // WordRight returns Length() - 1 at most. In "one two" with the caret at 5, start is 4 and
        // end comes back as 6; this step makes it 7 so that the final letter is selected.
        if (end == Model.Length() - 1 && !IEIsWordDelimiter(Model.Text[size_t(end)]))
            ++end;
        Model.SelStart = start;
        Model.SelEnd = std::max(start, end);
        Model.Caret = Model.SelEnd;
        Model.TakeFormatAtCaret();
        fLastDoubleClick = QDateTime::currentMSecsSinceEpoch();
        Changed();
    });
}

// Without a selection the clipboard stays untouched. The clipboard takes ownership of the data
// object.
void TIETextControl::CopyToClipboard()
{
    if (!Model.HasSelection())
        return;
    auto* data = new QMimeData;
    // The desktop's text keeps LF line ends; CR is dropped on paste anyway.
    std::u16string text = Model.SelectedTextForClipboard();
    text.erase(std::remove(text.begin(), text.end(), u'\r'), text.end());
    data->setText(QString::fromStdU16String(text));
    const std::vector<uint8_t> block = Model.SelectedFormatBlock();
    data->setData(QString::fromLatin1(kTextMemoMimeType),
                  QByteArray(reinterpret_cast<const char*>(block.data()), int(block.size())));
    QGuiApplication::clipboard()->setMimeData(data);
}

// Text from other programs has no format block; the empty array then gives zero records and the
// text takes the current format.
void TIETextControl::PasteFromClipboard()
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data || !data->hasText())
        return;
    const QString text = data->text();
    if (text.isEmpty())
        return;
    const QByteArray block = data->data(QString::fromLatin1(kTextMemoMimeType));
    Model.Paste(text.toStdU16String(), reinterpret_cast<const uint8_t*>(block.constData()), size_t(block.size()));
}

// The host may consume the key by setting it to 0. Other keys reach QLineEdit through the original
// event, so changing the key to another code has no effect.
void TIEEdit::keyPressEvent(QKeyEvent* e)
{
    int32_t key = e->key();
    TIEShiftState s;
    s.Keys = e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    if (OnKeyDown)
        OnKeyDown(key, s);
    if (key == 0 || key == Qt::Key_Tab || key == Qt::Key_Backtab) {
        e->accept();
        return;
    }
    QLineEdit::keyPressEvent(e);
}

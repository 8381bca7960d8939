/*
 * Edits the text of a vector object in place, using two child widgets laid over the layer's
 * viewport: a line edit for vokText and a memo control for vokMemo. ActivateEditor places the
 * widget through UpdateEditor and loads it from the object, and DeactivateEditor writes the result
 * back. While a memo is open, its character attributes and formats live in the editor's model and
 * the object's own tables are empty, so each activation has to be paired with a deactivation. The
 * layer supplies the edited object, the zoom and the host's event handlers, and fTextOpen and
 * fMemoOpen tell which widget holds live text.
 */
#include "drawing/LayerTextEditing.h"

#include <QFontMetrics>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "drawing/DrawingLog.h"
#include "drawing/LogFontConversion.h"
#include "drawing/MemoCharFormat.h"
#include "drawing/ObjectGeometry.h"
#include "drawing/TextEditControl.h"
#include "platform/qt/ErrorGuards.h"

namespace {

// Red is in the lowest byte of a TColor and blue in the third, so 0x00FF0000 gives pure blue. The
// top byte is ignored.
QColor EditorColour(TColor c)
{
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

// The frame width of a memo: its pen when its border is drawn solid.
int32_t MemoFrameWidth(const TIEVObject& o)
{
    // A pen width below 1 counts as no frame, so the insets computed from this are not negative.
    return o.BorderStyle != 0 || o.PenWidth < 1 ? 0 : o.PenWidth;
}

TIEMemoCharFormat MemoFormatOfObject(const TIEVObject& o)
{
    TIEMemoCharFormat f{};
    if (o.FontRecord) {
        const TLogFontA& lf = *o.FontRecord;
        // The face name may fill its array without a terminating zero, hence the bounded length.
        memofmt::SetFontName(f, std::string(lf.lfFaceName, strnlen(lf.lfFaceName, sizeof lf.lfFaceName)));
        // Zero in a log font means a default size, but the memo format gets a definite height, the
        // same -12 as for an object without a font record.
        memofmt::SetHeight(f, lf.lfHeight == 0 ? -12 : lf.lfHeight);
        memofmt::SetStyle(f, uint8_t((lf.lfWeight >= 700 ? memofmt::kBold : 0) | (lf.lfItalic ? memofmt::kItalic : 0) |
                                     (lf.lfUnderline ? memofmt::kUnderline : 0) |
                                     (lf.lfStrikeOut ? memofmt::kStrikeOut : 0)));
    } else {
        memofmt::SetFontName(f, "Arial");
        memofmt::SetHeight(f, -12);
    }
    memofmt::SetColor(f, TColor(o.PenColor));
    memofmt::SetBackColor(f, TColor(o.BrushColor));
    memofmt::SetBackStyle(f, 1);
    memofmt::SetAlignment(f, o.TextAlign);
    return f;
}

}  // namespace

TIEVLayerTextEditing::TIEVLayerTextEditing(TVaruzIrVect& layer) : fLayer(layer)
{
    // Both widgets are children of the viewport, which deletes them under Qt's parent rule. It
    // also means that their geometry is in viewport coordinates.
    fMemo = new TIETextControl(layer.viewport());
    fMemo->hide();
    fMemo->OnKeyDown = [this](int32_t& key, TIEShiftState shift) {
        // The host sees the key first and by reference, so it can replace or clear Escape and keep
        // the editor open.
        if (fLayer.OnTextKeyDown)
            fLayer.OnTextKeyDown(fMemo, key, shift);
        if (key == Qt::Key_Escape) {
            key = 0;
            fLayer.EndTextEditing();
        }
    };
    fMemo->OnHeightChange = [this](int32_t growth, int32_t& layoutHeight) { GrowMemo(growth, layoutHeight); };
    fMemo->OnCursorMoved = [this] {
        if (fLayer.OnTextEditCursorMoved)
            fLayer.OnTextEditCursorMoved(fMemo);
    };
    fEdit = new TIEEdit(layer.viewport());
    fEdit->hide();
    fEdit->setFrame(false);
    fEdit->OnKeyDown = [this](int32_t& key, TIEShiftState shift) {
        if (fLayer.OnTextKeyDown)
            fLayer.OnTextKeyDown(fEdit, key, shift);
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            key = 0;
            fLayer.EndTextEditing();
        } else if (key == Qt::Key_Escape) {
            key = 0;
            // The undo has to come before the close, because DeactivateEditor stores whatever text
            // the widget holds at that moment.
            fEdit->undo();
            fLayer.EndTextEditing();
        }
    };
}

TIEVLayerTextEditing::~TIEVLayerTextEditing() = default;

TIEVObject* TIEVLayerTextEditing::Edited() const
{
    return fLayer.IsEditingText() ? fLayer.ObjectOf(fLayer.TextEditObject()) : nullptr;
}

// Gives the height left for text in bitmap pixels, by the same formulas UpdateEditor uses for
// LayoutHeight; the two must stay in step. A plain memo from Y1 = 10 to Y2 = 60 with a frame of 2
// leaves 50 - 4 - 10 = 36.
int32_t TIEVLayerTextEditing::InnerHeight(const TIEVObject& o) const
{
    const int32_t e = MemoFrameWidth(o);
    if (o.CurveMode) {
        TIEVPoint a, b;
        IEEllipseInscribedRect(IEOrderedRect(o), a, b);
        return std::max(2, b.Y - a.Y - 2 * e - 2);
    }
    return std::max(2, std::abs(o.Y2 - o.Y1) - 2 * e - 10);
}

// Works in two units: the widget's geometry is in zoomed client pixels, while LayoutWidth and
// LayoutHeight stay in bitmap pixels. A plain memo 100 wide with a frame of 1 gets a layout width
// of 100 - 2 - 10 = 88, and at zoom 2 its widget is 176 wide and starts 12 pixels inside the
// object's left edge.
void TIEVLayerTextEditing::UpdateEditor()
{
    TIEVObject* o = Edited();
    if (!o)
        return;
    const double z = fLayer.ZoomFactor();
    const int32_t l = fLayer.BitmapToClientX(o->X1), t = fLayer.BitmapToClientY(o->Y1);
    const int32_t r = fLayer.BitmapToClientX(o->X2), b = fLayer.BitmapToClientY(o->Y2);
    if (o->Kind == vokText) {
        fEdit->setGeometry(l, t, std::max(1, r - l), std::max(1, b - t));
        QFont font = o->FontRecord ? IEFontFromLogFont(*o->FontRecord, z) : fEdit->font();
        // With no height of its own the font takes the height of the box, which is already in
        // client pixels and needs no further zoom.
        if (o->FontRecord && o->FontRecord->lfHeight == 0)
            font.setPixelSize(std::max(1, b - t));
        fEdit->setFont(font);
        QPalette pal = fEdit->palette();
        pal.setColor(QPalette::Text, EditorColour(TColor(o->PenColor)));
        pal.setColor(QPalette::Base, o->BrushStyle != 0 ? QColor(Qt::white) : EditorColour(TColor(o->BrushColor)));
        fEdit->setPalette(pal);
        return;
    }
    if (o->Kind != vokMemo)
        return;
    const int32_t e = MemoFrameWidth(*o);
    int32_t left, top;
    if (o->CurveMode) {
        TIEVPoint a, bb;
        IEEllipseInscribedRect(TIEVRect{std::min(l, r), std::min(t, b), std::max(l, r), std::max(t, b)}, a, bb);
        left = a.X + int32_t(std::lround((e + 1) * z));
        top = a.Y + int32_t(std::lround((e + 1) * z));
        // The inscribed rectangle is computed again from the unzoomed object, since the one above
        // is in client pixels and serves only for the position.
        TIEVPoint ba, bb2;
        IEEllipseInscribedRect(IEOrderedRect(*o), ba, bb2);
        fMemo->LayoutWidth = std::max(3, bb2.X - ba.X - 2 * e - 2);
        fMemo->LayoutHeight = std::max(2, bb2.Y - ba.Y - 2 * e - 2);
    } else {
        left = l + int32_t(std::lround((e + 5) * z));
        top = t + int32_t(std::lround((e + 5) * z));
        fMemo->LayoutWidth = std::max(3, std::abs(o->X2 - o->X1) - 2 * e - 10);
        fMemo->LayoutHeight = std::max(2, std::abs(o->Y2 - o->Y1) - 2 * e - 10);
    }
    fMemo->setGeometry(left, top, std::max(1, int32_t(std::lround(fMemo->LayoutWidth * z))),
                       std::max(1, int32_t(std::lround(fMemo->LayoutHeight * z))));
    fMemo->ControlFormat = MemoFormatOfObject(*o);
    fMemo->Params.DefaultAlignment = o->TextAlign;
    fMemo->Params.Background = EditorColour(TColor(o->BrushColor));
    fMemo->Params.BackgroundClear = true;
    fMemo->Params.KeepCanvasColors = false;
    fMemo->Params.SingleFormat = o->MemoFlag != 0;
    fMemo->Params.LineSpacing = o->MemoValue1;
    fMemo->Params.FixedLineHeight = o->MemoValue2;
    fMemo->Params.Zoom = z > 0 ? z : 1.0;
    fMemo->update();
}

void TIEVLayerTextEditing::ActivateEditor()
{
    TIEVObject* o = Edited();
    if (!o)
        return;
    GuardHandler(lcDrawing(), "ActivateTextEditor", [&] {
        if (o->Kind == vokText) {
            UpdateEditor();
            fEdit->setText(o->Text ? QString::fromStdU16String(*o->Text) : QString());
            fEdit->show();
            fEdit->setFocus(Qt::OtherFocusReason);
            fTextOpen = true;
        } else if (o->Kind == vokMemo) {
            if (fLayer.OnBeforeActivateTextEdit)
                fLayer.OnBeforeActivateTextEdit(&fLayer);
            // The host's handler may have ended the editing or changed the edited object, so the
            // pointer from before the call is not reused.
            o = Edited();
            if (!o)
                return;
            // Placed after the handler so that its changes to the object are taken in. The
            // viewport is grabbed before show(), which keeps a hidden memo out of its own
            // background image.
            UpdateEditor();
            // The picture shows through the editor's clear background.
            fMemo->BackgroundImage = fLayer.viewport()->grab().toImage();
            fMemo->Params.CenterVertically = !o->TextEditable;
            fMemo->Model.Text = o->Text ? *o->Text : std::u16string();
            // The tables are moved while the text is copied, so the object keeps its old text but
            // has no attributes until DeactivateEditor returns them. Activating again before that
            // would load empty tables.
            fMemo->Model.Attr = std::move(o->MemoCharAttr);
            fMemo->Model.Formats = std::move(o->MemoFormats);
            // A moved-from container may be left in any valid state, so both are emptied
            // explicitly.
            o->MemoCharAttr.clear();
            o->MemoFormats.clear();
            fMemo->ResetEditor();
            fMemo->show();
            fMemo->setFocus(Qt::OtherFocusReason);
            // Set once the model is loaded but before OnActivateTextEdit, so that the handler can
            // already use the character info methods.
            fMemoOpen = true;
        } else {
            // Other kinds have no editor, and leaving here also skips OnActivateTextEdit.
            return;
        }
        if (fLayer.OnActivateTextEdit)
            fLayer.OnActivateTextEdit(&fLayer);
    });
}

void TIEVLayerTextEditing::PlaceCaretAtClient(QPoint point)
{
    if (!fMemoOpen || !fMemo->isVisible())
        return;
    // The point is in viewport coordinates: a click at (130, 80) on a memo at (100, 60) becomes
    // (30, 20).
    const QPoint local = point - fMemo->pos();
    if (!fMemo->rect().contains(local))
        return;
    // A memo that was just shown may not have been painted yet, so it is rendered before the caret
    // is placed.
    fMemo->RenderToBuffer();
    fMemo->PlaceCaretAt(local);
}

// Called by the memo when its text needs more height; growth is in zoomed pixels and is divided by
// the zoom before it moves the object's Y2. At zoom 2 a growth of 15 adds 8 bitmap pixels. Zero or
// negative growth is ignored, so the object does not shrink here.
void TIEVLayerTextEditing::GrowMemo(int32_t growth, int32_t& layoutHeight)
{
    TIEVObject* o = Edited();
    if (!o || growth <= 0)
        return;
    GuardHandler(lcDrawing(), "memo growth", [&] {
        const double z = fLayer.ZoomFactor() > 0 ? fLayer.ZoomFactor() : 1.0;
        const int32_t dy = int32_t(std::lround(growth / z));
        fLayer.SetObjectRect(fLayer.TextEditObject(), o->X1, o->Y1, o->X2, o->Y2 + dy);
        if (fLayer.OnTextHeightChange)
            fLayer.OnTextHeightChange(&fLayer, fLayer.TextEditObject(), dy);
        // Computed after the rectangle has changed and the host was told, so the memo gets the
        // height the object has now.
        layoutHeight = InnerHeight(*o);
        fLayer.InvalidateObjectMask(o->Identity);
    });
}

// Stores the editor's content in the object and hides the widget. With closing false the object is
// not fitted to its text and the focus is not handed to the layer. Once both open flags are clear,
// a further call returns at once.
void TIEVLayerTextEditing::DeactivateEditor(bool closing)
{
    TIEVObject* o = Edited();
    if (!o || (!fMemoOpen && !fTextOpen))
        return;
    GuardHandler(lcDrawing(), "DeactivateTextEditor", [&] {
        if (fTextOpen) {
            fTextOpen = false;
            o->Text = fEdit->text().toStdU16String();
            if (closing && o->TextLayout2) {
                const double z = fLayer.ZoomFactor() > 0 ? fLayer.ZoomFactor() : 1.0;
                // The widget's font is already zoomed, so the measured width is scaled back: 150
                // pixels at zoom 2 make the object 75 wide.
                o->X2 = o->X1 + int32_t(std::lround(QFontMetrics(fEdit->font()).horizontalAdvance(fEdit->text()) / z));
            }
            fEdit->hide();
        } else if (fMemoOpen) {
            // The editor counts as open until its text is back in the object: the caret's move
            // to the text start tells the host, which reads the format at the caret.
            if (fMemo->isVisible()) {
                fMemo->CaretToTextStart();
                if (o->FontRecord) {
                    // The object's own font becomes that of its first non-blank character.
                    const TIEMemoCharFormat& f = fMemo->Model.Current;
                    TLogFontA& lf = *o->FontRecord;
                    std::memset(lf.lfFaceName, 0, sizeof lf.lfFaceName);
                    // At most 31 bytes are copied, which leaves the last byte of the 32-byte field
                    // as the terminating zero set by the memset.
                    const std::string face = memofmt::FontName(f).substr(0, 31);
                    std::memcpy(lf.lfFaceName, face.data(), face.size());
                    const uint8_t s = memofmt::Style(f);
                    lf.lfWeight = (s & memofmt::kBold) ? 700 : 400;
                    lf.lfItalic = (s & memofmt::kItalic) ? 1 : 0;
                    lf.lfUnderline = (s & memofmt::kUnderline) ? 1 : 0;
                    lf.lfStrikeOut = (s & memofmt::kStrikeOut) ? 1 : 0;
                    lf.lfHeight = memofmt::Height(f);
                    o->PenColor = int32_t(memofmt::Color(f));
                    o->TextAlign = memofmt::Alignment(f);
                }
            }
            // Cleared before the model is emptied, so the character info methods stop reading it
            // from here on.
            fMemoOpen = false;
            fMemo->Model.PurgeFormats();
            if (closing && o->TextLayout2) {
                const double z = fLayer.ZoomFactor() > 0 ? fLayer.ZoomFactor() : 1.0;
                o->Y2 = o->Y1 + int32_t(std::lround(fMemo->height() / z));
            }
            o->Text = std::move(fMemo->Model.Text);
            o->MemoCharAttr = std::move(fMemo->Model.Attr);
            o->MemoFormats = std::move(fMemo->Model.Formats);
            fMemo->Model = TIETextModel();
            fMemo->hide();
        }
        if (fLayer.OnDeactivateTextEdit)
            fLayer.OnDeactivateTextEdit(&fLayer);
    });
    fLayer.InvalidateObjectMask(o->Identity);
    if (closing)
        fLayer.setFocus(Qt::OtherFocusReason);
    fLayer.DoVectorialChanged();
}

// Font and colour come from the selection's format, but the alignment comes from the current
// format. With no memo open the result is a default record.
TIEMemoEditCharInfo TIEVLayerTextEditing::GetMemoEditCharInfo() const
{
    TIEMemoEditCharInfo info;
    if (!fMemoOpen)
        return info;
    const TIEMemoCharFormat f = fMemo->Model.SelectionFormat();
    info.Font = TIETextLayout::FontOf(f);
    info.Color = memofmt::Color(f);
    info.Alignment = memofmt::Alignment(fMemo->Model.Current);
    return info;
}

// The value of what selects the change: 0 applies font and alignment, 6 the alignment alone, and
// other values go to ApplyFont as they are.
void TIEVLayerTextEditing::SetMemoEditCharInfo(const TIEMemoEditCharInfo& info, int32_t what)
{
    if (!fMemoOpen)
        return;
    // Starting from the current format keeps the fields that are not set below, such as the
    // background colour.
    TIEMemoCharFormat f = fMemo->Model.Current;
    memofmt::SetFontName(f, info.Font.family().toStdString());
    // Negative as in a log font, where a negative height means the character height rather than
    // the cell height.
    memofmt::SetHeight(f, -IEFontPixelHeight(info.Font));
    memofmt::SetStyle(f, uint8_t((info.Font.bold() ? memofmt::kBold : 0) | (info.Font.italic() ? memofmt::kItalic : 0) |
                                 (info.Font.underline() ? memofmt::kUnderline : 0) |
                                 (info.Font.strikeOut() ? memofmt::kStrikeOut : 0)));
    memofmt::SetColor(f, info.Color);
    if (what != 6)
        fMemo->Model.ApplyFont(f, what == 0 ? 0 : what);
    // The alignment is set only if it differs from the current one, so a pure font change with 0
    // leaves the paragraphs alone.
    if ((what == 0 || what == 6) && info.Alignment != memofmt::Alignment(fMemo->Model.Current))
        fMemo->Model.SetParagraphAlignment(info.Alignment);
    fMemo->update();
}

// Only an open memo counts; while the line edit is open the result is still the empty rectangle.
QRect TIEVLayerTextEditing::GetTextEditorRect() const
{
    return fMemoOpen ? fMemo->geometry() : QRect(0, 0, 0, 0);
}

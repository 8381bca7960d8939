/*
 * Routes text and memo objects to two drawing paths and reports the area covered through a bounds
 * rectangle that grows with the drawing. A text object is measured here with font metrics and
 * drawn either as one rotated run or character by character along a path of points. A memo goes
 * through a temporary model and layout that borrow the object's formats and hand them back at the
 * end. Both paths ask the layer which object is being edited, and pair save with restore so that
 * the caller's painter state survives.
 */
#include "drawing/TextObjectPainter.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "drawing/LogFontConversion.h"
#include "drawing/MemoCharFormat.h"
#include "drawing/ObjectGeometry.h"
#include "drawing/TextEditModel.h"
#include "drawing/TextLayout.h"

namespace {

// Red sits in the lowest byte, so 0x0000FF gives pure red; bits above the third byte are ignored.
QColor InkOf(int32_t c)
{
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

void GrowTextBounds(TIEVRect& b, int32_t l, int32_t t, int32_t r, int32_t bottom)
{
    // An inverted rectangle stands for empty: (0, 0, -1, -1) is replaced by the first area, since
    // a union with it would drag in the origin.
    if (b.Left > b.Right || b.Top > b.Bottom) {
        b = {l, t, r, bottom};
        return;
    }
    b.Left = std::min(b.Left, l);
    b.Top = std::min(b.Top, t);
    b.Right = std::max(b.Right, r);
    b.Bottom = std::max(b.Bottom, bottom);
}

int32_t TruncToward0(double v) { return int32_t(v); }

}  // namespace

bool TIEVTextObjectPainter::DrawTextObject(QPainter& canvas, TIEVObject& object, int32_t hobj, int32_t x1, int32_t y1,
                                           int32_t x2, int32_t y2, double s, bool maskPass, TIEVRect& bounds)
{
    if (object.Kind == vokText)
        return DrawText(canvas, object, hobj, x1, y1, x2, y2, s, maskPass, bounds);
    if (object.Kind == vokMemo)
        return DrawMemo(canvas, object, hobj, x1, y1, x2, y2, s, maskPass, bounds);
    return false;
}

bool TIEVTextObjectPainter::DrawText(QPainter& p, TIEVObject& o, int32_t hobj, int32_t x1, int32_t y1, int32_t x2,
                                     int32_t y2, double s, bool, TIEVRect& bounds)
{
    if (!o.Text)
        return false;
    p.save();
    // The mask pass has put the grey of the object's opacity into its colours, so the same
    // colours serve both passes.
    const QColor ink = InkOf(o.PenColor);
    // Qt draws a pen of width 0 as a one-pixel line, so hiding the frame takes NoPen.
    const QPen framePen = o.PenWidth > 0 ? QPen(ink, o.PenWidth) : QPen(Qt::NoPen);
    if (fLayer.IsEditingText() && fLayer.TextEditObject() == hobj) {
        p.setPen(framePen);
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRect(QPoint(x1 - 1, y1 - 1), QPoint(x2 + 1, y2 + 1)));
        p.restore();
        GrowTextBounds(bounds, x1 - 1, y1 - 1, x2 + 1, y2 + 1);
        return true;
    }
    QFont font = o.FontRecord ? IEFontFromLogFont(*o.FontRecord, s) : QFont(QStringLiteral("Arial"));
    // Without a height of its own the font takes the box's height, at least 1 because Qt rejects
    // smaller pixel sizes.
    if (!o.FontRecord || o.FontRecord->lfHeight == 0)
        font.setPixelSize(std::max(1, y2 - y1));
    const double escapement = o.FontRecord ? o.FontRecord->lfEscapement / 10.0 : 0;
    const QString text = QString::fromStdU16String(*o.Text);
    p.setFont(font);
    const QFontMetricsF fm(font);
    if (o.TextPath.empty()) {
        const double m = escapement * std::numbers::pi / 180;
        const double w = fm.horizontalAdvance(text), h = fm.height();
        const int32_t bw = x2 - x1, bh = y2 - y1;
        // Centres the rotated run vertically. Unrotated this is (bh - h) / 2; at 90 degrees, with
        // bh 100 and w 60, it is 80, so the run climbs from 80 to 20.
        const int32_t voff = TruncToward0(std::sin(m) * w + (bh - std::cos(m) * h)) / 2;
        int32_t hoff = 0;
        // Unrotated, a run 60 wide in a box 200 wide starts at 0 for case 0, at 140 for case 1 and
        // at 70 otherwise.
        switch (o.TextAlign) {
        case 0: hoff = std::abs(TruncToward0(std::sin(m) * h)); break;
        case 1: hoff = TruncToward0(bw - std::cos(m) * w); break;
        default: hoff = TruncToward0(bw - std::cos(m) * w - std::sin(m) * h) / 2; break;
        }
        p.setPen(framePen);
        p.setBrush(o.BrushStyle == 0 ? QBrush(InkOf(o.BrushColor)) : QBrush(Qt::NoBrush));
        p.drawRect(QRect(QPoint(x1, y1), QPoint(x2, y2)));
        // The clip is set after the box is drawn, so it cuts the text but not the frame.
        p.setClipRect(QRect(QPoint(x1, y1), QPoint(x2, y2)), Qt::IntersectClip);
        // Moving before turning makes the run rotate about its own start; the angle is negated
        // because Qt turns clockwise for positive values.
        p.translate(x1 + hoff, y1 + voff);
        p.rotate(-escapement);
        p.setPen(ink);
        p.drawText(QPointF(0, fm.ascent()), text);
        p.restore();
        GrowTextBounds(bounds, x1, y1, x2 + 1, y2 + 1);
        return true;
    }
    // Along the path: characters spaced evenly over its length, each turned along its step.
    std::vector<QPointF> pts;
    // Path points are fractions of the box: X 0.5 between x1 = 100 and x2 = 300 lands at 200.
    for (const TIEVPointF& q : o.TextPath)
        pts.emplace_back(x1 + q.X * (x2 - x1), y1 + q.Y * (y2 - y1));
    double length = 0;
    for (size_t i = 1; i < pts.size(); ++i)
        length += std::hypot(pts[i].x() - pts[i - 1].x(), pts[i].y() - pts[i - 1].y());
    if (text.isEmpty() || length <= 0) {
        p.restore();
        return !text.isEmpty();
    }
    // Whole pixels only: a path of 8 pixels with 10 characters gives 0, and nothing is drawn.
    const double spacing = TruncToward0(length / text.size());
    if (spacing <= 0) {
        p.restore();
        return true;
    }
    p.setPen(ink);
    int32_t next = 0;
    QPointF pos = pts[0];
    double available = 0;
    // Length left over from a segment carries into the next, and each step takes its share of the
    // remaining segment. With two segments of 25 and spacing 10, characters stand at 0, 10, the
    // corner at 25, then about 33.3 and 41.7.
    for (size_t i = 1; i < pts.size() && next < text.size(); ++i) {
        const QPointF target = pts[i];
        available += std::hypot(target.x() - pos.x(), target.y() - pos.y());
        while (available >= spacing && next < text.size()) {
            const double f = spacing / available;
            const QPointF moved = pos + (target - pos) * f;
            const double dx = moved.x() - pos.x(), dy = moved.y() - pos.y();
            double angle;
            // -10 means follow the path; another value is a fixed angle in tenths of a degree. The
            // arctangent covers only a half turn, so leftward steps add 180, and nearly vertical
            // steps skip the division by dx.
            if (o.TextPathParam != -10)
                angle = o.TextPathParam / 10.0;
            else if (std::abs(dx) >= 0.01)
                angle = std::atan(-dy / dx) * 180 / std::numbers::pi + (dx < 0 ? 180 : 0);
            else
                angle = dy > 0 ? 270 : 90;
            const QString ch(text[next++]);
            p.save();
            p.translate(TruncToward0(pos.x()), TruncToward0(pos.y()));
            p.rotate(-angle);
            const double cw = fm.horizontalAdvance(ch);
            p.drawText(QPointF(-cw / 2, 0), ch);
            p.restore();
            // A square of the larger character dimension each way, so the angle need not be
            // considered.
            const int32_t r = int32_t(std::ceil(std::max(cw, fm.height())));
            GrowTextBounds(bounds, TruncToward0(pos.x()) - r, TruncToward0(pos.y()) - r, TruncToward0(pos.x()) + r, TruncToward0(pos.y()) + r);
            pos = moved;
            available -= spacing;
        }
        pos = target;
    }
    p.restore();
    return true;
}

bool TIEVTextObjectPainter::DrawMemo(QPainter& p, TIEVObject& o, int32_t hobj, int32_t x1, int32_t y1, int32_t,
                                     int32_t, double s, bool maskPass, TIEVRect& bounds)
{
    if (fLayer.IsEditingText() && fLayer.TextEditObject() == hobj)
        return false;
    if (!o.Text || o.Text->empty())
        return false;
    // The pen takes up room only when BorderStyle is 0 and its width is at least 1.
    const int32_t e = o.BorderStyle != 0 || o.PenWidth < 1 ? 0 : o.PenWidth;
    int32_t left, top, w, h;
    if (o.CurveMode) {
        TIEVPoint a, b;
        IEEllipseInscribedRect(IEOrderedRect(o), a, b);
        left = x1 + IEVRound((a.X - std::min(o.X1, o.X2)) * s) + IEVRound(s * (e + 1));
        top = y1 + IEVRound((a.Y - std::min(o.Y1, o.Y2)) * s) + IEVRound(s * (e + 1));
        w = std::max(3, b.X - a.X - 2 * e - 2);
        h = std::max(2, b.Y - a.Y - 2 * e - 2);
    } else {
        // Width and height stay unscaled because the layout gets the zoom separately, while the
        // position is scaled here. An object 100 wide with e = 2 leaves 86 for text.
        left = x1 + IEVRound(s * (e + 5));
        top = y1 + IEVRound(s * (e + 5));
        w = std::max(3, std::abs(o.X2 - o.X1) - 2 * e - 10);
        h = std::max(2, std::abs(o.Y2 - o.Y1) - 2 * e - 10);
    }
    // The object's text and formats are lent to a model for the one paint.
    TIETextModel model;
    model.Text = *o.Text;
    // These are moved, not copied: a return added before they are moved back below would leave the
    // object without its formatting.
    model.Attr = std::move(o.MemoCharAttr);
    model.Formats = std::move(o.MemoFormats);
    TIEMemoCharFormat fallback{};
    if (o.FontRecord) {
        const QFont f = IEFontFromLogFont(*o.FontRecord);
        memofmt::SetFontName(fallback, f.family().toStdString());
        memofmt::SetHeight(fallback, o.FontRecord->lfHeight == 0 ? -12 : o.FontRecord->lfHeight);
        memofmt::SetStyle(fallback, uint8_t((f.bold() ? memofmt::kBold : 0) | (f.italic() ? memofmt::kItalic : 0) |
                                            (f.underline() ? memofmt::kUnderline : 0)));
    } else {
        memofmt::SetFontName(fallback, "Arial");
        memofmt::SetHeight(fallback, -12);
    }
    memofmt::SetColor(fallback, TColor(o.PenColor));
    memofmt::SetBackColor(fallback, TColor(o.BrushColor));
    memofmt::SetBackStyle(fallback, 1);
    memofmt::SetAlignment(fallback, o.TextAlign);
    model.Reset(fallback);
    TIETextLayoutParams params;
    params.Width = w;
    params.Height = h;
    params.Zoom = s;
    params.SingleFormat = o.MemoFlag != 0;
    params.SingleFormatRecord = fallback;
    params.DefaultAlignment = o.TextAlign;
    params.LineSpacing = o.MemoValue1;
    params.FixedLineHeight = o.MemoValue2;
    params.CenterVertically = !o.TextEditable;
    params.KeepCanvasColors = maskPass;
    params.BackgroundClear = true;
    TIETextLayout layout;
    layout.Layout(model, params);
    p.save();
    p.setClipRect(QRect(left, top, IEVRound(w * s) + 1, IEVRound(h * s) + 1), Qt::IntersectClip);
    // The mask pass keeps the canvas's colour for every character: the grey of the opacity.
    if (maskPass)
        p.setPen(InkOf(o.PenColor));
    layout.Paint(p, model, params, left, top);
    p.restore();
    // The layer's current object is -1 between drawings, so the test for a negative handle keeps
    // such a handle from matching it.
    if (hobj >= 0 && hobj == fLayer.CurrentObject())
        fLayer.SetMemoResultText(layout.LaidOutText(model));
    o.MemoCharAttr = std::move(model.Attr);
    o.MemoFormats = std::move(model.Formats);
    GrowTextBounds(bounds, left, top, left + IEVRound(w * s), top + IEVRound(h * s));
    return true;
}

/*
 * Draws vector objects into a work bitmap, for the screen at the current zoom or at bitmap scale,
 * optionally enlarged by a factor. IEDrawObject converts the record's rectangle to drawing pixels,
 * resets the drawn extent and hands over to the routine for the object's kind; that routine widens
 * the extent as it draws. Many kinds behave differently by pass: a mask pass paints the covered
 * shape, while a colour pass may skip hollow shapes without an outline or tint what is already
 * there. Pictures are the exception and write colour and alpha themselves in one go. Drawing also
 * changes the record, which keeps its extent, pen width and freehand points from the latest call.
 */
#include "drawing/ObjectPainter.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>

#include "drawing/LayerGeometry.h"
#include "drawing/LayerRenderer.h"
#include "drawing/LogFontConversion.h"
#include "drawing/ObjectBoxes.h"
#include "drawing/ObjectGeometry.h"
#include "drawing/ShapePrimitives.h"
#include "drawing/VectorLayer.h"
#include "imaging/IENumeric.h"
#include "imaging/IEResample.h"
#include "imaging/NumberHelpers.h"
#include "imaging/TIEBitmap.h"

namespace {

constexpr double kPi = std::numbers::pi;

// Cuts toward zero, so 2.7 gives 2 and -2.7 gives -2; IEVRound is used where rounding is wanted.
int32_t Trunc(double v) { return int32_t(v); }

QPointF Pt(TIEVPoint p) { return QPointF(p.X, p.Y); }

void Grow(TIEVRect& r, int32_t x, int32_t y)
{
    IEExtendRect(r, x, y);
}

// A plain pen in the object's colour for the aliased drawings (arcs, measures, dots).
QPen PlainPen(uint32_t colour, int32_t width)
{
    // The width is held at 1 or more because Qt treats width 0 as a cosmetic pen that ignores
    // scaling.
    QPen pen(IEQColor(colour), std::max(width, 1));
    pen.setCapStyle(width > 1 ? Qt::RoundCap : Qt::SquareCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

// Pixel-centred, aliased drawing scope.
class TPlainScope {
public:
    // The shift by half a pixel puts whole coordinates on pixel centres, so aliased lines land on
    // the intended pixels. The painter is held by reference and must outlive the scope.
    explicit TPlainScope(QPainter& p, bool antialias = false) : p_(p)
    {
        p_.save();
        p_.translate(0.5, 0.5);
        p_.setRenderHint(QPainter::Antialiasing, antialias);
    }
    // Takes back the shift along with the pen, brush and font set since the constructor, so
    // nothing set inside a scope reaches later drawing.
    ~TPlainScope() { p_.restore(); }

private:
    QPainter& p_;
};

// Takes dash and outline from the object and leaves the end caps at their defaults. Callers that
// draw tails clear the dash and the outline afterwards, and line drawing adds caps itself.
TIEVStroke StrokeOf(const TIEVPaintContext& ctx, const TIEVObject& o, uint32_t colour, int32_t width)
{
    TIEVStroke s;
    s.Colour = colour;
    s.Width = width;
    s.DashStyle = o.DashStyle;
    s.OutlineWidth = o.OutlineWidth;
    s.OutlineColour = uint32_t(o.OutlineColor);
    // The mask takes the outline's coverage in the mask's own grey.
    s.OutlineInPenColour = ctx.MaskPass;
    s.Zoom = ctx.Scale();
    s.Antialias = ctx.Antialias;
    return s;
}

// The area of the picture under the objects, enlarged into dest (drawing pixels).
void DrawMagnifiedArea(QPainter& p, TIEBitmap* target, const QRect& area, const QRectF& dest)
{
    if (!target || target->IsEmpty() || area.width() < 1 || area.height() < 1)
        return;
    QImage img(area.width(), area.height(), QImage::Format_RGB32);
    // Where the area reaches beyond the picture the lens shows black, because only the overlap is
    // copied below.
    img.fill(Qt::black);
    const QRect inside = area.intersected(QRect(0, 0, target->Width(), target->Height()));
    if (target->PixelFormat() == ie24BGR)
        for (int32_t y = inside.top(); y <= inside.bottom(); ++y) {
            const auto* row = static_cast<const uint8_t*>(target->Scanline(y));
            auto* dst = reinterpret_cast<uint32_t*>(img.scanLine(y - area.top()));
            for (int32_t x = inside.left(); x <= inside.right(); ++x) {
                const uint8_t* s = row + 3 * x;
                // Source bytes run blue, green, red, while the image wants 0xFFRRGGBB: bytes 0x10,
                // 0x20, 0x30 become 0xFF302010.
                dst[x - area.left()] = 0xFF000000u | uint32_t(s[2]) << 16 | uint32_t(s[1]) << 8 | s[0];
            }
        }
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.drawImage(dest, img);
    p.restore();
}

// The picture of rectangle dest (drawing pixels) into the work bitmap with its alpha scaled by
// opacity; filter rfNone samples the nearest pixel.
void DrawPictureInto(TIEVPaintContext& ctx, TIEBitmap& picture, const QRect& dest, TResampleFilter filter,
                     int32_t opacity)
{
    // The work bitmap covers only part of the drawing, starting at ctx.Origin. Everything below
    // walks drawing pixels and subtracts the origin when it touches a scan line.
    const QRect work(ctx.Origin, ctx.Colour->size());
    const QRect visible = dest.intersected(work);
    if (visible.isEmpty() || picture.IsEmpty())
        return;
    TIEBitmap* src = &picture;
    TIEBitmap converted;
    // Other pixel formats are converted in a local copy, so the layer's picture keeps its format.
    // src then points at that copy for both colour and alpha.
    if (picture.PixelFormat() != ie24BGR) {
        converted.Assign(&picture);
        converted.SetPixelFormat(ie24BGR);
        src = &converted;
    }
    const bool hasAlpha = src->HasAlphaChannel();
    // Resampled pictures are made whole at the drawing size when that stays reasonable.
    std::unique_ptr<TIEBitmap> scaled, scaledAlpha;
    // The limit is 16,777,216 pixels, for instance 4096 by 4096. Larger drawings, and those at the
    // picture's own size, sample the nearest pixel directly and need no full-size bitmap.
    const bool resample = filter != rfNone && (dest.width() != src->Width() || dest.height() != src->Height()) &&
                          int64_t(dest.width()) * dest.height() <= (int64_t(16) << 20);
    if (resample) {
        scaled = std::make_unique<TIEBitmap>(dest.width(), dest.height(), ie24BGR);
        ResampleTwoPass(src, scaled.get(), filter);
        if (hasAlpha) {
            scaledAlpha = std::make_unique<TIEBitmap>(dest.width(), dest.height(), ie8gray);
            // Alpha is resampled with the same filter and size as the colour, so both can be read
            // with the same coordinates below.
            IEResample8Bit(src->GetAlphaChannel(), scaledAlpha.get(), filter);
        }
    }
    for (int32_t y = visible.top(); y <= visible.bottom(); ++y) {
        const int32_t dy = y - dest.top();
        // Maps a drawn row to a source row: with 100 source rows over 250 drawn rows, row 249
        // reads row 99. The product is taken in 64 bits since large enlargements would overflow
        // 32.
        const int32_t sy = resample ? dy : std::clamp(int32_t(int64_t(dy) * src->Height() / dest.height()), 0, src->Height() - 1);
        const auto* row = static_cast<const uint8_t*>(resample ? scaled->Scanline(sy) : src->Scanline(sy));
        std::vector<uint8_t> rowCopy(row, row + (resample ? scaled->RowLen() : src->RowLen()));
        const uint8_t* arow = nullptr;
        std::vector<uint8_t> alphaCopy;
        if (hasAlpha) {
            TIEBitmap* a = resample ? scaledAlpha.get() : src->GetAlphaChannel();
            const auto* ar = static_cast<const uint8_t*>(a->Scanline(sy));
            alphaCopy.assign(ar, ar + a->RowLen());
            arow = alphaCopy.data();
        }
        auto* dc = reinterpret_cast<uint32_t*>(ctx.Colour->scanLine(y - ctx.Origin.y()));
        uint8_t* da = ctx.Alpha->scanLine(y - ctx.Origin.y());
        for (int32_t x = visible.left(); x <= visible.right(); ++x) {
            const int32_t dx = x - dest.left();
            const int32_t sx =
                resample ? dx : std::clamp(int32_t(int64_t(dx) * src->Width() / dest.width()), 0, src->Width() - 1);
            const uint8_t* s = rowCopy.data() + 3 * sx;
            // Colour is replaced and not blended, even where the picture is transparent; the alpha
            // written below decides how much of it shows.
            dc[x - ctx.Origin.x()] = 0xFF000000u | uint32_t(s[2]) << 16 | uint32_t(s[1]) << 8 | s[0];
            const int32_t a = arow ? arow[sx] : 255;
            // Adding 127 rounds to the nearest value: alpha 128 at opacity 128 gives 64, and 255
            // at 255 stays 255.
            da[x - ctx.Origin.x()] = uint8_t((a * opacity + 127) / 255);
        }
    }
}

// Concentric one-pixel frames from the rectangle's edge inwards, opaque.
void DrawPictureBorder(TIEVPaintContext& ctx, const QRect& r, int32_t count, uint32_t colour)
{
    const QRgb c = IEQColor(colour).rgb();
    const QRect work(ctx.Origin, ctx.Colour->size());
    // Each pixel is clipped on its own, so frames may hang over the edge of the work bitmap.
    // Corner pixels are set twice, which does no harm as the writes are opaque.
    auto plot = [&](int32_t x, int32_t y) {
        if (!work.contains(x, y))
            return;
        reinterpret_cast<uint32_t*>(ctx.Colour->scanLine(y - ctx.Origin.y()))[x - ctx.Origin.x()] = c;
        ctx.Alpha->scanLine(y - ctx.Origin.y())[x - ctx.Origin.x()] = 255;
    };
    for (int32_t i = 0; i < count; ++i) {
        const QRect f = r.adjusted(i, i, -i, -i);
        // Stops when the frames have met in the middle: a rectangle of 5 by 5 takes three frames,
        // of sizes 5, 3 and 1, whatever the pen width.
        if (f.width() < 1 || f.height() < 1)
            break;
        for (int32_t x = f.left(); x <= f.right(); ++x) {
            plot(x, f.top());
            plot(x, f.bottom());
        }
        for (int32_t y = f.top(); y <= f.bottom(); ++y) {
            plot(f.left(), y);
            plot(f.right(), y);
        }
    }
}

// x2p and y2p are the edges just past the last pixel, so both rectangles below subtract one.
void DrawPictureObject(TIEVPaintContext& ctx, TIEVObject& o, int32_t x1, int32_t y1, int32_t x2p, int32_t y2p,
                       int32_t pen)
{
    QPainter& p = *ctx.Painter;
    TIEBitmap* picture = ctx.Layer->PictureOfSlot(o.PictureSlot);
    if (o.PictureSlot < 0 || !picture) {
        // The missing picture: its rectangle crossed. Pictures have no mask pass, so the
        // placeholder marks its own coverage in the alpha layer too.
        const QRect r(QPoint(x1, y1), QPoint(x2p - 1, y2p - 1));
        // The same shape is drawn twice through this helper, once in colour and once in grey for
        // the alpha layer, so that both cover the same pixels.
        auto draw = [&](QPainter& q, const QColor& line, const QBrush& fill) {
            TPlainScope scope(q);
            QPen plain = PlainPen(uint32_t(o.PenColor), pen);
            plain.setColor(line);
            q.setPen(plain);
            q.setBrush(fill);
            q.drawRect(r);
            q.drawLine(r.topLeft(), r.bottomRight());
            q.drawLine(r.bottomLeft(), r.topRight());
        };
        const bool filled = o.BrushStyle == 0;
        draw(p, IEQColor(uint32_t(o.PenColor)), filled ? QBrush(IEQColor(uint32_t(o.BrushColor))) : QBrush());
        QPainter alpha(ctx.Alpha);
        // This painter is new and works on the alpha image itself, so it has to be shifted to the
        // work bitmap's origin.
        alpha.translate(-ctx.Origin);
        // Grey stands for coverage here: an object with Alpha 128 leaves 128 in the crossed lines
        // and, with a solid brush, in the fill.
        const QColor opaque(std::clamp(o.Alpha, 0, 255), std::clamp(o.Alpha, 0, 255), std::clamp(o.Alpha, 0, 255));
        draw(alpha, opaque, filled ? QBrush(opaque) : QBrush());
        return;
    }
    // Swapped corners are put in order, so a picture dragged out from right to left is placed but
    // not mirrored. QRect includes its last pixel: edges 10 and 30 give columns 10 to 29.
    const QRect dest = QRect(QPoint(std::min(x1, x2p), std::min(y1, y2p)), QPoint(std::max(x1, x2p) - 1, std::max(y1, y2p) - 1));
    TResampleFilter filter;
    const bool zoomedIn = ctx.OnScreen && ctx.Layer->ZoomFactor() > 1.0;
    // Dragging takes nearest sampling whatever the other settings, as does a zoomed-in view
    // without antialiasing. After that, AltMode or missing antialiasing selects the layer's own
    // filter, and only the remaining case uses rfLanczos2.
    if (ctx.Layer->Interaction().Dragging || (zoomedIn && !ctx.Antialias))
        filter = rfNone;
    else if (o.AltMode || !ctx.Antialias)
        filter = ctx.Layer->BitmapResampleFilter();
    else
        filter = rfLanczos2;
    DrawPictureInto(ctx, *picture, dest, filter, std::clamp(o.Alpha, 0, 255));
    // The frame comes last because it overwrites the picture's pixels and makes their alpha
    // opaque, regardless of the object's own Alpha.
    if (o.PictureFrame)
        DrawPictureBorder(ctx, dest, pen, uint32_t(o.PenColor));
}

// The tails of a memo's rectangular balloon, from its border to their tips.
void DrawBoxTails(TIEVPaintContext& ctx, TIEVObject& o, int32_t pen, uint32_t penColour)
{
    QPainter& p = *ctx.Painter;
    const double s = ctx.Scale();
    const int32_t factor = ctx.Factor;
    const TIEVRect box = IEOrderedRect(o);
    const int32_t left = ctx.ToDrawX(box.Left), top = ctx.ToDrawY(box.Top);
    const int32_t right = ctx.ToDrawX(box.Right), bottom = ctx.ToDrawY(box.Bottom);
    const int32_t nudge = IEZoomPixelNudge(o, IEVRound(s * 100));
    const int32_t H = !ctx.Antialias && s >= 2 ? Trunc(s) : 1;
    // d is the room kept free at the corners, so a tail leaves the straight part of the border. A
    // pen of 5 with H at 1 gives 3, a pen of 3 at H 2 gives 4, and a round box keeps clear of its
    // curved corners.
    int32_t d;
    if (o.IsRoundBox())
        d = IEVRound(11 * H * IEVectGripScale);
    else if (o.PenWidth <= 0)
        d = 0;
    else if (o.PenWidth == 1)
        d = 2;
    else if (o.PenWidth == 2)
        d = H < 2 ? 2 : 4;
    else if (o.PenWidth == 3)
        d = H < 2 ? 2 : 2 * H;
    else
        d = (o.PenWidth - 2) * H;
    for (int t = 0; t < 2; ++t) {
        const TIEVTail tail = t == 0 ? TIEVTail::First : TIEVTail::Second;
        if (t == 1 && !o.HasSecondTail)
            break;
        if (IETailTipInside(o, tail))
            continue;
        const int32_t side = t == 0 ? o.TailSide : o.Tail2Side;
        // Sides are 1 top, 2 bottom, 3 left and 4 right. A tail without a valid side has no base
        // to start from and is skipped.
        if (side < 1 || side > 4)
            continue;
        const TIEVPoint tip{ctx.ToDrawX(box.Left + (t == 0 ? o.TailX : o.Tail2X)),
                            ctx.ToDrawY(box.Top + (t == 0 ? o.TailY : o.Tail2Y))};
        TIEVPoint b1, b2;
        // The base points arrive in bitmap pixels and are converted before clamping, since the
        // corner room is measured in drawing pixels.
        IETailBasePoints(o, tail, b1, b2);
        b1 = {ctx.ToDrawX(b1.X), ctx.ToDrawY(b1.Y)};
        b2 = {ctx.ToDrawX(b2.X), ctx.ToDrawY(b2.Y)};
        const bool horizontal = side == 1 || side == 2;
        const int32_t lo = horizontal ? left : top, hi = horizontal ? right : bottom;
        const int32_t keep1 = (d >= 2 && !o.IsRoundBox() ? d - 1 : d) * factor, keep2 = d * factor;
        int32_t a1 = horizontal ? b1.X : b1.Y, a2 = horizontal ? b2.X : b2.Y;
        // std::clamp needs its limits in order, so the upper one is raised to the lower when the
        // side is too short. A side from 100 to 110 with 6 and 7 kept free puts both ends at 106.
        a1 = std::clamp(a1, lo + keep1, std::max(lo + keep1, hi - keep2));
        a2 = std::clamp(a2, lo + keep1, std::max(lo + keep1, hi - keep2));
        const int32_t line = side == 1 ? top : side == 2 ? bottom : side == 3 ? left : right;
        int32_t out = 0;
        // Moves the base one pixel outward from the border line. On the top and left sides any pen
        // does this; on the bottom and right only an odd pen or a round box.
        if (o.PenWidth > 0) {
            if (side == 1 || side == 3)
                out = -1;
            else if (o.PenWidth % 2 != 0 || o.IsRoundBox())
                out = 1;
        }
        // Lets the code below work in one direction for all four sides: along the side and across
        // it.
        auto at = [&](int32_t along, int32_t across) {
            return horizontal ? TIEVPoint{along, across} : TIEVPoint{across, along};
        };
        const TIEVPoint base1 = at(a1, line + out), base2 = at(a2, line + out);
        int32_t o1 = a1 - 2 * factor, o2 = a2 + 2 * factor;
        const int32_t inward = side == 1 || side == 3 ? 1 : -1;
        const int32_t half = horizontal ? (bottom - top) / 2 : (right - left) / 2;
        // The fill starts two pixels wider than the tail on both sides, so it covers the border
        // between the base points, but it never goes past the ends of the side.
        TIEVPoint outer1 = at(std::max(o1, lo), line), outer2 = at(std::min(o2, hi), line);
        // Without a pen no corner room is kept, so the outer points can pass the corner. They then
        // move along the neighbouring side to the middle of the box, which keeps the filled shape
        // closed within the balloon.
        if (d == 0) {
            if (o1 < lo)
                outer1 = at(lo, line + inward * half);
            if (o2 > hi)
                outer2 = at(hi, line + inward * half);
        }
        std::vector<QPointF> poly{Pt(outer1), Pt(base1), Pt(tip), Pt(base2), Pt(outer2)};
        for (QPointF& q : poly)
            q += QPointF(nudge, nudge);
        // The order matters: the fill wipes out the border under the tail, then the line runs
        // base, tip, base and leaves the root open, so tail and balloon look like one shape.
        GPFillPolygon(p, poly, QPointF(0, 0), uint32_t(o.BrushColor), ctx.Antialias);
        TIEVStroke st = StrokeOf(ctx, o, o.PenWidth > 0 ? penColour : uint32_t(o.BrushColor), pen);
        // A tail is always drawn with a solid line and no outline, whatever the object's dash and
        // outline settings.
        st.DashStyle = 0;
        st.OutlineWidth = 0;
        GPDrawPolyline(p, {poly[1], poly[2], poly[3]}, QPointF(0, 0), st);
        for (const QPointF& q : poly)
            Grow(o.DrawnExtent, int32_t(q.x()), int32_t(q.y()));
    }
}

// The tails of a memo's elliptic balloon: the triangle from the ellipse to each tip.
void DrawEllipseTails(TIEVPaintContext& ctx, TIEVObject& o, const QRectF& ellipse, int32_t pen, uint32_t penColour)
{
    QPainter& p = *ctx.Painter;
    const TIEVRect box = IEOrderedRect(o);
    // The ellipse is already in drawing pixels, while the tips in the record are bitmap offsets
    // and are converted in the loop.
    const TIEVRect e{int32_t(ellipse.left()), int32_t(ellipse.top()), int32_t(ellipse.right()), int32_t(ellipse.bottom())};
    for (int t = 0; t < 2; ++t) {
        const TIEVTail tail = t == 0 ? TIEVTail::First : TIEVTail::Second;
        if (t == 1 && !o.HasSecondTail)
            break;
        // This test works on the record in bitmap pixels, so whether a tail shows does not change
        // with the zoom.
        if (IETailTipInside(o, tail))
            continue;
        const TIEVPoint tip{ctx.ToDrawX(box.Left + (t == 0 ? o.TailX : o.Tail2X)),
                            ctx.ToDrawY(box.Top + (t == 0 ? o.TailY : o.Tail2Y))};
        TIEVPoint b1, b2;
        double a1, a2;
        IECalloutTail(e, tip, 0.35, b1, b2, a1, a2);
        GPFillPolygon(p, {Pt(b1), Pt(tip), Pt(b2)}, QPointF(0, 0), uint32_t(o.BrushColor), ctx.Antialias);
        TIEVStroke st = StrokeOf(ctx, o, o.PenWidth > 0 ? penColour : uint32_t(o.BrushColor), pen);
        st.DashStyle = 0;
        st.OutlineWidth = 0;
        // Left open at the root, so the filled triangle joins the balloon without a line between
        // them. Without a pen the sides take the fill colour.
        GPDrawPolyline(p, {Pt(b1), Pt(tip), Pt(b2)}, QPointF(0, 0), st);
        Grow(o.DrawnExtent, tip.X, tip.Y);
    }
}

// The lens picture, its rim and the tail are painted in that order, each over the one before. In a
// mask pass only the silhouette of lens and tail is drawn.
void DrawMagnifier(TIEVPaintContext& ctx, TIEVObject& o, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t nudge)
{
    QPainter& p = *ctx.Painter;
    const double s = ctx.Scale();
    const double gs = IEVectGripScale;
    const int32_t l = std::min(x1, x2), t = std::min(y1, y2);
    // The given right and bottom edges lie one past the last pixel, hence the minus one. Very
    // small objects give a size of 0 and not a negative one.
    const QRectF E(l + nudge, t + nudge, std::max(0, std::abs(x2 - x1) - 1), std::max(0, std::abs(y2 - y1) - 1));
    const TIEVRect er{int32_t(E.left()), int32_t(E.top()), int32_t(E.right()), int32_t(E.bottom())};
    const TIEVPoint centre{IEVRound(E.center().x()), IEVRound(E.center().y())};
    const TIEVPoint tip{ctx.ToDrawX(o.TailX), ctx.ToDrawY(o.TailY)};
    // The visible tail ends at TailGripPercent of the way from the centre to the tip. With the
    // centre at (100, 100), the tip at (200, 100) and 60 percent it ends at (160, 100). The area
    // shown is still the one around the tip.
    const TIEVPoint neck = IEPointAlong(centre, tip, o.TailGripPercent);
    // No tail is drawn when its end lies within the lens or the lens is under 3 pixels, where no
    // sensible base could be found.
    const bool tail = !IEPointInEllipse(neck, er) && E.width() >= 3 && E.height() >= 3;
    const uint32_t brush = uint32_t(o.BrushColor);
    const uint32_t shade = IEShadeColor(brush, 0.7);
    // The ring takes at most a fifth of the smaller side, so a thick pen cannot fill a small lens:
    // 40 pixels with a pen of 12 give a ring of 8.
    const double ring = std::min(0.2 * std::min(E.width(), E.height()), double(o.PenWidth));
    TIEVPoint b1, b2;
    double a1 = 0, a2 = 0;
    if (tail) {
        IECalloutTail(er, neck, 0.35, b1, b2, a1, a2);
        const double out = IEVRound(ring * s / 2);
        const QPointF c(centre.X, centre.Y);
        // The base points move outward from the centre by half the ring.
        const QPointF q1 = IEExtendPoint(c, Pt(b1), out), q2 = IEExtendPoint(c, Pt(b2), out);
        b1 = {IEVRound(q1.x()), IEVRound(q1.y())};
        b2 = {IEVRound(q2.x()), IEVRound(q2.y())};
    }
    p.save();
    p.translate(0.5, 0.5);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(IEQColor(brush));
    if (ctx.MaskPass) {
        p.drawEllipse(E);
        if (tail)
            p.drawPolygon(QPolygonF({Pt(b1), Pt(neck), Pt(b2)}));
        p.restore();
        return;
    }
    const double m = IEBalloonScale(o.ScaleMode);
    // The part of the picture to enlarge is the lens size divided by the scale and the
    // magnification. A lens 196 wide at scale 1 and magnification 2 shows 200 / 2 = 100 bitmap
    // pixels, centred on the tip and at least 1 by 1.
    const int32_t aw = IEVRound((E.width() + 4) / s / m), ah = IEVRound((E.height() + 4) / s / m);
    const QRect area(o.TailX - aw / 2, o.TailY - ah / 2, std::max(aw, 1), std::max(ah, 1));
    // The saved state is closed first because the lens picture is placed without the half pixel
    // shift; it is opened again for the rim.
    p.restore();
    // The picture is laid down as a full rectangle, 4 pixels larger than the lens. The round shape
    // comes from the ellipse drawn in the mask pass.
    DrawMagnifiedArea(p, ctx.Target, area, QRectF(E.left(), E.top(), E.width() + 4, E.height() + 4));
    p.save();
    p.translate(0.5, 0.5);
    p.setRenderHint(QPainter::Antialiasing, true);
    if (o.PenWidth > 0) {
        // The rim around the lens, a ring inside it and a thin shaded line within the ring.
        const double rim = GetDPIScaled(IEVRound(2 * s));
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(IEQColor(brush), rim));
        // Qt centres a pen on its path, so moving the path by half the pen width puts the rim
        // fully outside the lens; the ring below is moved inward in the same way.
        p.drawEllipse(E.adjusted(-rim / 2, -rim / 2, rim / 2, rim / 2));
        const double w = IEVRound(ring * s);
        if (w > 0) {
            p.setPen(QPen(IEQColor(brush), w));
            p.drawEllipse(E.adjusted(w / 2, w / 2, -w / 2, -w / 2));
        }
        // The shaded line is used only when the pen is wider than the line itself; otherwise it
        // takes the ring's colour.
        p.setPen(QPen(IEQColor(o.PenWidth > gs ? shade : brush), gs));
        p.drawEllipse(E.adjusted(w, w, -w, -w));
    }
    if (tail) {
        p.setPen(Qt::NoPen);
        p.setBrush(IEQColor(brush));
        p.drawPolygon(QPolygonF({Pt(b1), Pt(neck), Pt(b2)}));
        QPen edge(IEQColor(o.PenWidth < 1 ? brush : shade), gs);
        edge.setCapStyle(Qt::RoundCap);
        edge.setJoinStyle(Qt::RoundJoin);
        p.setPen(edge);
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF({Pt(b1), Pt(neck), Pt(b2)}));
        if (o.PenWidth >= 1) {
            // The outline of the lens, except where the tail leaves it.
            const double sweep = 360 - std::abs(a1 - a2);
            QPainterPath arc;
            // Qt counts angles counter-clockwise and IECalloutTail clockwise, hence the minus
            // signs. With tail angles -10 and 10 the arc starts at 10 and runs clockwise over 340
            // degrees, leaving just the tail's opening free.
            arc.arcMoveTo(E, -a2);
            arc.arcTo(E, -a2, -sweep);
            p.drawPath(arc);
        }
    } else if (o.PenWidth > 0) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(IEQColor(shade), gs));
        p.drawEllipse(E);
    }
    p.restore();
    // The extent takes in the tip itself and not only the end of the visible tail.
    Grow(o.DrawnExtent, tip.X, tip.Y);
}

// Thins points closer than minGap to the last kept one; the last point replaces the last kept
// one when it lies within endGap of it.
std::vector<QPointF> ThinPoints(const std::vector<QPointF>& pts, double minGap, double endGap, bool keepFarEnd)
{
    std::vector<QPointF> kept;
    if (pts.empty())
        return kept;
    kept.push_back(pts.front());
    // The last point is left out here and dealt with below, so that the end of the stroke is kept
    // whatever its distance. With a gap of 10, the points 0, 4, 12, 20 and 25 keep 0 and 12 in
    // this loop.
    for (size_t i = 1; i + 1 < pts.size(); ++i)
        if (std::hypot(pts[i].x() - kept.back().x(), pts[i].y() - kept.back().y()) > minGap)
            kept.push_back(pts[i]);
    if (pts.size() > 1) {
        const QPointF last = pts.back();
        const bool far = std::hypot(last.x() - kept.back().x(), last.y() - kept.back().y()) > endGap;
        // With keepFarEnd the last point is added in every case. Without it, a last point within
        // endGap takes the place of the last kept one: 0, 12 and a final 14 with endGap 4 become
        // 0, 14. The first point is never replaced, so two points remain.
        if ((keepFarEnd && far) || kept.size() < 2)
            kept.push_back(last);
        else if (!keepFarEnd && !far && kept.size() > 1)
            kept.back() = last;
        else
            kept.push_back(last);
    }
    return kept;
}

// Bezier points (start, then three per segment) through the midpoints of the kept points, each
// kept point a control point; closed curves run back through the first.
std::vector<QPointF> SmoothCurve(const std::vector<QPointF>& k, bool closed)
{
    std::vector<QPointF> out;
    const size_t n = k.size();
    // Too few points for a curve give an empty result; callers test the size and draw straight or
    // give up.
    if (n < 3)
        return out;
    auto mid = [](QPointF a, QPointF b) { return (a + b) / 2; };
    if (closed) {
        // Starts halfway between the last and first point and ends at the same place, so the join
        // is as smooth as the rest. Four kept points give 13 curve points.
        out.push_back(mid(k[n - 1], k[0]));
        for (size_t i = 0; i < n; ++i) {
            const QPointF c = k[i], e = mid(k[i], k[(i + 1) % n]);
            // Using the kept point for both controls pulls the curve toward it, while the
            // midpoints on either side fix the tangent. Neighbouring segments therefore meet
            // without a corner.
            out.insert(out.end(), {c, c, e});
        }
        return out;
    }
    out.push_back(k[0]);
    // The first and last segments have their controls on their own ends, which makes them
    // straight: an open curve really begins and ends at the outer points and not at midpoints.
    out.insert(out.end(), {k[0], mid(k[0], k[1]), mid(k[0], k[1])});
    for (size_t i = 1; i + 1 < n; ++i) {
        const QPointF c = k[i], e = mid(k[i], k[i + 1]);
        out.insert(out.end(), {c, c, e});
    }
    out.insert(out.end(), {mid(k[n - 2], k[n - 1]), k[n - 1], k[n - 1]});
    return out;
}

double ThinGap()
{
    // Stays between 10 and 15 pixels: a scaled 10 gives 8 and is raised to 10, a scaled 15 gives
    // 12, and a scaled 20 gives 16 and is cut to 15.
    return std::max(std::min(0.8 * GetDPIScaled(10), 15.0), 10.0);
}

// Draws one freehand or straight-sided stroke and reports whether there was anything to draw. The
// cases are tried in order: closed polygon, highlighter, dot, smoothed curve, plain segments; each
// of the first three returns by itself.
bool DrawPolyline(TIEVPaintContext& ctx, TIEVObject& o, int32_t pen, int32_t nudge)
{
    QPainter& p = *ctx.Painter;
    const double s = ctx.Scale();
    const std::vector<TIEVPoint> mapped = IEMapPolylinePoints(o);
    std::vector<QPointF> pts;
    // Rebuilt on every draw, so these points are in drawing pixels of the latest call and depend
    // on its zoom and factor.
    o.FreehandPoints.clear();
    for (const TIEVPoint& q : mapped) {
        const TIEVPoint d{ctx.ToDrawX(q.X) + nudge, ctx.ToDrawY(q.Y) + nudge};
        o.FreehandPoints.push_back(d);
        pts.push_back(Pt(d));
        Grow(o.DrawnExtent, d.X, d.Y);
    }
    if (pts.size() > 1)
        pts[0] = pts[1];
    if (pts.empty())
        return false;
    const bool drawingNow = ctx.Layer->Interaction().DrawingPolyline;
    const uint32_t colour = uint32_t(o.PenColor);
    if (o.CurvedPolyline && o.Closed && !o.CurveMode) {
        if (pts.size() < 3) {
            TPlainScope scope(p);
            p.setPen(PlainPen(colour, pen));
            p.setBrush(Qt::NoBrush);
            // While the mouse is still adding points the shape stays open; the closing side
            // appears once drawing ends.
            if (drawingNow)
                p.drawPolyline(pts.data(), int(pts.size()));
            else
                p.drawPolygon(pts.data(), int(pts.size()));
        } else if (ctx.MaskPass || o.OutlineWidth > 0) {
            const TIEVStroke st = StrokeOf(ctx, o, colour, pen);
            if (drawingNow)
                GPDrawPolyline(p, pts, QPointF(0, 0), st);
            else
                GPDrawPolygon(p, pts, QPointF(0, 0), st);
        }
        return true;
    }
    TIEVStroke st = StrokeOf(ctx, o, colour, pen);
    if (!o.AltMode)
        IELineEndCaps(o, st.StartCap, st.EndCap);
    // Only these two caps have a head whose length can exceed the stroke.
    const auto isArrow = [](TIEVLineCap c) { return c == lcNotchedArrow || c == lcSolidArrow; };
    if (isArrow(st.StartCap) || isArrow(st.EndCap)) {
        double reach = IEArrowHeadLength(o.PenWidth, s);
        if (isArrow(st.StartCap) && isArrow(st.EndCap))
            reach *= 2;
        // Arrow heads are dropped when no point lies farther from the start than the heads are
        // long. A pen of 2 at scale 1 needs more than 19 pixels for one head and more than 38 for
        // two.
        const bool far = std::any_of(pts.begin(), pts.end(), [&](QPointF q) {
            return std::hypot(q.x() - pts[0].x(), q.y() - pts[0].y()) > reach;
        });
        if (!far) {
            if (isArrow(st.StartCap))
                st.StartCap = lcNone;
            if (isArrow(st.EndCap))
                st.EndCap = lcNone;
        }
    }
    if (o.AltMode) {
        // A line highlighter: the stroke shapes the mask; its colour tints what lies under it.
        if (ctx.MaskPass) {
            TPlainScope scope(p);
            QPen plain = PlainPen(colour, pen);
            plain.setCapStyle(Qt::RoundCap);
            p.setPen(plain);
            if (pts.size() == 2 && pts[0] == pts[1])
                p.drawPoint(pts[0]);
            else
                p.drawPolyline(pts.data(), int(pts.size()));
        } else {
            // The whole work bitmap is tinted, since the mask pass alone limits the highlighter to
            // the stroke.
            IEFillRectMasked(*ctx.Colour, ctx.Colour->rect(), colour);
        }
        // The extent so far covers only the points; half the pen and one spare pixel are added
        // around it. A pen of 10 adds 6.
        const int32_t g = pen / 2 + 1;
        o.DrawnExtent = {o.DrawnExtent.Left - g, o.DrawnExtent.Top - g, o.DrawnExtent.Right + g, o.DrawnExtent.Bottom + g};
        return true;
    }
    // One or two points make no stroke, so a dot is drawn at the last one: two pixels side by side
    // for a thin pen, otherwise a disc.
    if (pts.size() < 3) {
        const QPointF c = pts.back();
        if (pen < 2) {
            TPlainScope scope(p);
            p.setPen(PlainPen(colour, 1));
            p.drawPoint(c);
            p.drawPoint(c + QPointF(1, 0));
        } else {
            // A disc over the pixels within the radius of the point.
            const double r = std::max(1, pen / 2 + 1);
            TIEVStroke none = st;
            // Width 0 leaves the disc without a border, so its size comes from the radius alone. A
            // pen of 6 gives a radius of 4.
            none.Width = 0;
            GPFillEllipse(p, QRectF(QPointF(c.x() - r - 0.5, c.y() - r - 0.5), QPointF(c.x() + r + 1.5, c.y() + r + 1.5)),
                          colour, none);
        }
        return true;
    }
    if (o.LineFlag2)
        st.DashStyle = 0;
    if (o.CurveMode) {
        // The gaps grow with the scale, so the same points are thinned at each zoom, and they
        // equal those of IEBuildCurveOutline at scale 1. This keeps the drawn curve close to the
        // one used for picking.
        const std::vector<QPointF> kept = ThinPoints(pts, ThinGap() * s, 4 * s, false);
        const std::vector<QPointF> curve = SmoothCurve(kept, o.Closed && !ctx.Layer->Interaction().DrawingPolyline);
        // With fewer than three kept points there is no curve, and the stroke goes straight
        // through what was kept.
        if (curve.size() > 3)
            GPDrawPolylineWithEnds(p, curve, QPointF(0, 0), true, st);
        else
            GPDrawPolylineWithEnds(p, kept, QPointF(0, 0), false, st);
    } else {
        // Closing is done by repeating the first point.
        std::vector<QPointF> line = pts;
        if (o.Closed)
            line.push_back(pts.front());
        GPDrawPolylineWithEnds(p, line, QPointF(0, 0), false, st);
    }
    return true;
}

QFont MeasureFont(const TLogFontA* record, double s)
{
    // Works on a copy, so the object's font record stays as it is; without a record Arial is used.
    TLogFontA r = record ? *record : IEMakeLogFont("Arial", -12);
    QFont f = IEFontFromLogFont(r);
    // A negative lfHeight means the character height, so its sign is dropped: -12 at scale 2 gives
    // 24 pixels. A height of 0 counts as 12, and text never gets smaller than 3 pixels.
    f.setPixelSize(std::max(3, Trunc(std::abs(r.lfHeight ? r.lfHeight : 12) * s)));
    return f;
}

}  // namespace

// Drawing pixels per bitmap pixel. Zoom 2 on the screen with factor 4 gives 8, while the same
// layer drawn off screen gives 4, as the zoom does not apply there.
double TIEVPaintContext::Scale() const
{
    return (OnScreen ? Layer->ZoomFactor() : 1.0) * Factor;
}

int32_t TIEVPaintContext::ToDrawX(int32_t x) const
{
    // The client position is found first and then multiplied, so with a factor above 1 positions
    // fall on multiples of it, in line with the picture shown at factor 1.
    return (OnScreen ? Layer->BitmapToClientX(x) : x) * Factor;
}

int32_t TIEVPaintContext::ToDrawY(int32_t y) const
{
    return (OnScreen ? Layer->BitmapToClientY(y) : y) * Factor;
}

void IEFillRectMasked(QImage& image, const QRect& rect, uint32_t colour)
{
    // Clipping comes first, because the loops and memset write straight into the scan lines
    // without further checks.
    const QRect r = rect.intersected(image.rect());
    if (r.isEmpty())
        return;
    TRGBTriple c;
    IEColorToRGB(colour, c);
    if (image.format() == QImage::Format_Grayscale8) {
        for (int32_t y = r.top(); y <= r.bottom(); ++y)
            std::memset(image.scanLine(y) + r.left(), int(colour >> 16 & 0xFF), size_t(r.width()));
        return;
    }
    // A bitwise AND per channel tints like a marker pen: white under yellow turns yellow, black
    // stays black. The top byte is all ones, so alpha is kept.
    const uint32_t mask = 0xFF000000u | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
    for (int32_t y = r.top(); y <= r.bottom(); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(image.scanLine(y));
        for (int32_t x = r.left(); x <= r.right(); ++x)
            row[x] &= mask;
    }
}

double IEAngleAt(TIEVPoint p1, TIEVPoint v, TIEVPoint p3)
{
    auto len = [](TIEVPoint a, TIEVPoint b) {
        const double d = std::hypot(double(b.X) - a.X, double(b.Y) - a.Y);
        // A zero length counts as 1 so that coinciding points do not lead to a division by zero.
        return d == 0 ? 1.0 : d;
    };
    const double a = len(p1, v), c = len(v, p3), b = len(p1, p3);
    // The law of cosines gives the angle without direction. The limits matter because rounding can
    // push the value just past 1, where acos fails.
    const double cosine = std::clamp((a * a + c * c - b * b) / (2 * a * c), -1.0, 1.0);
    const double angle = cosine == 1 ? 0 : cosine == -1 ? kPi : std::acos(cosine);
    // The angle runs from the first arm counter-clockwise on the screen. With v at (0, 0) and p1
    // at (1, 0), a p3 at (0, -1), which is above, gives 90 degrees and one at (0, 1) gives 270.
    return IETurnSide(p1, v, p3) == -1 ? 2 * kPi - angle : angle;
}

int32_t IETurnSide(TIEVPoint p1, TIEVPoint v, TIEVPoint p3)
{
    const double ux = double(v.X) - p1.X, uy = double(v.Y) - p1.Y;
    const double wx = double(p3.X) - p1.X, wy = double(p3.Y) - p1.Y;
    // The sign of the cross product tells on which side of the line from p1 to v the third point
    // lies; the rest of the function only settles points on that line.
    const double c = ux * wy - uy * wx;
    if (c > 0)
        return 1;
    if (c < 0)
        return -1;
    // On one line the order decides. With p1 at 0 and v at 5 on an axis, p3 at -2 gives -1, at 10
    // gives 1, and at 3 gives 0.
    if (ux * wx < 0 || uy * wy < 0)
        return -1;
    return std::hypot(ux, uy) < std::hypot(wx, wy) ? 1 : 0;
}

int32_t IEArrowHeadLength(int32_t penWidth, double s)
{
    // Thin pens have fixed head lengths, since a head in proportion would be too small to see;
    // from 4 on the length follows the pen. A pen of 4 gives 35, which at scale 1.5 becomes 52.
    const double base = penWidth <= 1 ? 18 : penWidth == 2 ? 19 : penWidth == 3 ? 26 : IEVRound(penWidth * 8.66666);
    return Trunc(base * s);
}

// Continues the line from p through q by d: from (0, 0) through (3, 4) by 5 gives (6, 8). When
// both points coincide there is no direction and q is returned unchanged.
QPointF IEExtendPoint(QPointF p, QPointF q, double d)
{
    const double l = std::hypot(q.x() - p.x(), q.y() - p.y());
    if (l == 0)
        return q;
    return q + (q - p) * (d / l);
}

std::vector<TIEVPoint> IEMapPolylinePoints(const TIEVObject& o)
{
    std::vector<TIEVPoint> out;
    out.reserve(o.Points.size());
    // The stored points keep their original coordinates and PointsBox, and only the rectangle
    // changes on resizing, so repeated resizing loses no precision. A box from 0 to 100 in a
    // rectangle from 200 to 250 moves x 40 to 220.
    const TIEVRect& b = o.PointsBox;
    const double bw = double(b.Right) - b.Left, bh = double(b.Bottom) - b.Top;
    const double sx = bw != 0 ? (double(o.X2) - o.X1) / bw : 1.0, sy = bh != 0 ? (double(o.Y2) - o.Y1) / bh : 1.0;
    for (const TIEVPoint& p : o.Points)
        out.push_back({o.X1 + IEVRound((double(p.X) - b.Left) * sx), o.Y1 + IEVRound((double(p.Y) - b.Top) * sy)});
    return out;
}

void IEFitPolylineRectangle(TIEVObject& o)
{
    // The mapped positions must be taken before either box is changed, because both feed the
    // mapping. Without points the record is left alone.
    const std::vector<TIEVPoint> mapped = IEMapPolylinePoints(o);
    if (mapped.empty())
        return;
    TIEVRect r{mapped[0].X, mapped[0].Y, mapped[0].X, mapped[0].Y};
    for (const TIEVPoint& p : mapped)
        IEExtendRect(r, p.X, p.Y);
    o.X1 = r.Left;
    o.Y1 = r.Top;
    o.X2 = r.Right;
    o.Y2 = r.Bottom;
    // PointsBox is renewed together with the rectangle; changing only one of them would shift or
    // stretch the stroke.
    TIEVRect box{o.Points[0].X, o.Points[0].Y, o.Points[0].X, o.Points[0].Y};
    for (const TIEVPoint& p : o.Points)
        IEExtendRect(box, p.X, p.Y);
    o.PointsBox = box;
}

// Fills a cache entry with the area in which a smoothed stroke is picked, and stores the curve's
// bounds in the record. Strokes that are not smoothed, or have at most two points, leave the entry
// untouched.
void IEBuildCurveOutline(TIEVObject& o, TCurvedLinePoints& entry, bool asked, bool drawingWithMouse)
{
    if (o.AltMode || !o.CurvedPolyline || !o.CurveMode || o.PointCount() <= 2)
        return;
    // Unsigned arithmetic is used so that large coordinates wrap around instead of overflowing.
    // The sum stands for the shape's box, point count and closing.
    const int32_t signature =
        int32_t(uint32_t(o.X1) * 7u + uint32_t(o.X2) * 11u + uint32_t(o.Y1) * 5u + uint32_t(o.Y2) * 17u +
                uint32_t(o.PointCount()) * 3u + (o.Closed ? 17321u : 0u));
    // Work is saved only when the signature matches and a path exists. Since the sum does not see
    // a point moved inside the box, callers pass asked to force a new outline.
    if (signature == o.PolyValue && !asked && entry.HasPath)
        return;
    o.PolyValue = signature;
    std::vector<QPointF> pts;
    for (const TIEVPoint& p : IEMapPolylinePoints(o))
        pts.push_back(Pt(p));
    const std::vector<QPointF> kept = ThinPoints(pts, ThinGap(), 4, true);
    const std::vector<QPointF> curve = SmoothCurve(kept, o.Closed && !drawingWithMouse);
    // The signature is already stored at this point, but an entry still without a path is tried
    // again on the next call.
    if (curve.size() < 4)
        return;
    QPainterPath path(curve[0]);
    for (size_t i = 1; i + 2 < curve.size(); i += 3)
        path.cubicTo(curve[i], curve[i + 1], curve[i + 2]);
    const QRect bounds = path.boundingRect().toAlignedRect().adjusted(-1, -1, 1, 1);
    o.PolyBox = {bounds.left(), bounds.top(), bounds.right(), bounds.bottom()};
    const TIEVRect r = IEOrderedRect(o);
    // A curve whose bounds differ from the rectangle by 2000 pixels or more gets no new path. When
    // the entry has none yet, picking uses the straight segments.
    if (bounds.width() < 1 || bounds.height() < 1 || std::abs(bounds.width() - (r.Right - r.Left)) > 1999 ||
        std::abs(bounds.height() - (r.Bottom - r.Top)) > 1999)
        return;
    QPainterPathStroker stroker;
    // The path becomes a band around the curve: a pen of 4 on an unscaled screen gives a band of
    // 10, so 5 pixels on each side count as a hit.
    stroker.setWidth(GetDPIScaled(6) + o.PenWidth);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    entry.Path = stroker.createStroke(path);
    // With the winding rule, places where the band crosses itself still count as inside; the
    // odd-even rule would leave holes there.
    entry.Path.setFillRule(Qt::WindingFill);
    entry.HasPath = true;
    entry.Bounds = o.PolyBox;
}

void IEDrawMeasureLine(QPainter& p, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const TLogFontA* font, double s,
                       int32_t labelMode, int32_t penWidth, uint32_t colour, int32_t unit, double unitX, double unitY,
                       const TVaruzIrVect& layer, TIEVRect& bounds)
{
    // A line without length has no direction, and dividing by its length below would fail.
    if (x1 == x2 && y1 == y2)
        return;
    TPlainScope scope(p);
    p.setPen(PlainPen(colour, penWidth));
    p.setBrush(Qt::NoBrush);
    const QFont f = MeasureFont(font, s);
    p.setFont(f);
    const QFontMetrics fm(f);
    p.drawLine(x1, y1, x2, y2);
    Grow(bounds, x1, y1);
    Grow(bounds, x2, y2);
    const double dx = double(x2) - x1, dy = double(y2) - y1;
    const double length = std::hypot(dx, dy);
    const QPointF dir(dx / length, dy / length);
    // Ticks run across the line; the same-sense rule of labels follows the line's slope.
    const QPointF tick(-dir.y(), dir.x());
    const double t = std::atan2(tick.y(), tick.x());
    const bool sameSense = (dx > 0 && dy > 0) || (dx < 0 && dy < 0);
    if (labelMode == 0) {
        // Size of a drawing pixel along the line in the unit.
        const double perPixel = std::hypot(dir.x() * unitX, dir.y() * unitY) / s;
        if (perPixel <= 0)
            return;
        // One step is a tenth of the unit: at 0.01 units per pixel the ticks stand 10 pixels apart
        // and a number appears every 100.
        const double step = 0.1 / perPixel;
        // Half a pixel is added around the box, since a horizontal or vertical line has no area
        // and rounding could put its ticks just outside.
        const QRectF box = QRectF(QPointF(x1, y1), QPointF(x2, y2)).normalized().adjusted(-0.5, -0.5, 0.5, 0.5);
        // The count is bounded so that a very small unit cannot keep the loop going for long.
        for (int32_t i = 0; i < 1000000; ++i) {
            const double walked = i * step;
            if (walked >= length)
                break;
            const QPointF base = QPointF(x1, y1) + dir * walked;
            if (!box.contains(base))
                break;
            // Whole units get the longest tick, halves a medium one and the other tenths the
            // shortest.
            const double L = i % 10 == 0 ? Trunc(12 * s) : i % 5 == 0 ? Trunc(8 * s) : Trunc(6 * s);
            const QPointF a = base + tick * L, b = base - tick * L;
            p.drawLine(a, b);
            Grow(bounds, int32_t(a.x()), int32_t(a.y()));
            Grow(bounds, int32_t(b.x()), int32_t(b.y()));
            if (i % 10 == 0) {
                const QString label = QString::number(i / 10);
                const int32_t H = fm.height(), W = fm.horizontalAdvance(label);
                const double ct = std::cos(t), st = std::sin(t);
                double lx, ly;
                if (sameSense) {
                    lx = Trunc(2 * H * ct + a.x() - 2 * (W / 2) * ct + (W / 2) * st);
                    ly = Trunc(2 * H * st + a.y() - (W / 2) * ct) + 20;
                } else {
                    lx = Trunc(2 * H * ct + a.x() + (W / 2) * st);
                    ly = Trunc(2 * H * st + a.y() + (W / 2) * ct) + 20;
                }
                p.drawText(QPointF(lx, ly + fm.ascent()), label);
                // Labels are not covered by the tick ends added above, so their text box with 15
                // spare pixels is joined to the extent.
                bounds = {std::min(bounds.Left, int32_t(lx) - 15), std::min(bounds.Top, int32_t(ly) - 15),
                          std::max(bounds.Right, int32_t(lx) + W + 15), std::max(bounds.Bottom, int32_t(ly) + H + 15)};
            }
        }
        return;
    }
    const double tl = Trunc(9 * s);
    for (const QPointF e : {QPointF(x1, y1), QPointF(x2, y2)})
        p.drawLine(e + tick * tl, e - tick * tl);
    const double value =
        std::sqrt(std::pow(std::abs(dx + 1) * unitX / s, 2) + std::pow(std::abs(dy + 1) * unitY / s, 2));
    QString text = layer.FormatMeasure(value) + QLatin1Char(' ') + QString::fromLatin1(IEUnitLabel(unit));
    if (labelMode == 1)
        text.prepend(QLatin1Char(' '));
    else if (labelMode == 3)
        text.append(QLatin1Char(' '));
    const double phi = IESegmentAngle({x1, y1}, {x2, y2});
    const double tw = fm.horizontalAdvance(text);
    // Mode 1 puts the text at the start, 2 in the middle and any other at the far end. On a line
    // of 200 with text 60 wide that is 0, 70 and 140 pixels along.
    const double along = labelMode == 1 ? 0 : labelMode == 2 ? (length - tw) / 2 : length - tw;
    const QPointF at(x1 + std::cos(phi) * along, y1 - std::sin(phi) * along);
    p.save();
    p.translate(at);
    // IESegmentAngle counts counter-clockwise and Qt rotates clockwise, so the sign is turned. The
    // text then runs along the line from its first point to its second.
    p.rotate(-phi * 180 / kPi);
    p.drawText(QPointF(0, fm.ascent()), text);
    p.restore();
    // The text may point in any direction, so its full width is added on all four sides; the
    // extent is generous but never cuts the text.
    bounds = {std::min(bounds.Left, int32_t(at.x()) - 15 - int32_t(tw)), std::min(bounds.Top, int32_t(at.y()) - 15 - int32_t(tw)),
              std::max(bounds.Right, int32_t(at.x()) + 15 + int32_t(tw)), std::max(bounds.Bottom, int32_t(at.y()) + 15 + int32_t(tw))};
}

void IEDrawAngle(QPainter& p, const std::array<TIEVPoint, 3>& pts, double s, TIEVRect& bounds, int32_t penWidth,
                 uint32_t colour, const TVaruzIrVect& layer)
{
    // A measure still being placed is drawn as far as it goes: one point only widens the extent,
    // two show an arm, three add the value and the arc.
    const int32_t n = IEDefinedPoints(pts);
    if (n < 1)
        return;
    TPlainScope scope(p);
    p.setPen(PlainPen(colour, penWidth));
    p.setBrush(Qt::NoBrush);
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(std::max(3, Trunc(10 * s)));
    p.setFont(f);
    std::vector<QPointF> line;
    for (int32_t i = 0; i < n; ++i) {
        line.push_back(Pt(pts[size_t(i)]));
        Grow(bounds, pts[size_t(i)].X, pts[size_t(i)].Y);
    }
    if (n > 1)
        p.drawPolyline(line.data(), int(line.size()));
    if (n < 3)
        return;
    const TIEVPoint v = pts[1];
    const QString text = layer.FormatMeasure(IEAngleAt(pts[0], v, pts[2]) * 180 / kPi) + QChar(0x00B0);
    const QFontMetrics fm(f);
    p.drawText(QPointF(v.X, v.Y + fm.ascent()), text);
    Grow(bounds, v.X + fm.horizontalAdvance(text), v.Y + fm.height());
    // The arc reaches a quarter of the shorter arm: arms of 80 and 40 give a radius of 10. Arms
    // under 4 pixels give 0 and no arc.
    const int32_t r = std::min(Trunc(std::hypot(pts[0].X - v.X, pts[0].Y - v.Y)) / 4,
                               Trunc(std::hypot(pts[2].X - v.X, pts[2].Y - v.Y)) / 4);
    if (r <= 0)
        return;
    // From the direction of the first arm, counter-clockwise on the screen, to the third.
    const double start = std::atan2(-(pts[0].Y - v.Y), pts[0].X - v.X) * 180 / kPi;
    const double end = std::atan2(-(pts[2].Y - v.Y), pts[2].X - v.X) * 180 / kPi;
    double span = end - start;
    // The sweep must be positive to run the same way as IEAngleAt. Arms at 0 and 90 degrees give
    // 90; the other way round -90 becomes 270, matching the printed value.
    while (span <= 0)
        span += 360;
    // Qt takes arc angles in sixteenths of a degree.
    p.drawArc(QRectF(v.X - r, v.Y - r, 2 * r, 2 * r), IEVRound(start * 16), IEVRound(span * 16));
}

bool IEDrawObject(TIEVPaintContext& ctx, int32_t hobj, TIEVObject& o)
{
    TVaruzIrVect& layer = *ctx.Layer;
    QPainter& p = *ctx.Painter;
    const double s = ctx.Scale();
    const int32_t x1 = ctx.ToDrawX(o.X1), y1 = ctx.ToDrawY(o.Y1);
    const int32_t x2 = ctx.ToDrawX(o.X2), y2 = ctx.ToDrawY(o.Y2);
    // The pixel after the last one is converted, so at zoom 4 the whole enlarged last pixel
    // belongs to the object. Filled kinds use these edges, lines use the pixel positions.
    const int32_t x2p = ctx.ToDrawX(o.X2 + 1), y2p = ctx.ToDrawY(o.Y2 + 1);
    // This changes the record itself and has to happen before the pen width is computed from it.
    if (o.Kind == vokBox && o.AltMode)
        o.PenWidth = 1;
    const int32_t pen = IEZoomedPenWidth(o, s, layer.ZoomObjectsWidth());
    // An inside-out rectangle, so the first point added sets all four sides. It stays like this
    // for an object that is not drawn.
    o.DrawnExtent = {2000000000, 2000000000, -2000000000, -2000000000};
    o.DrawnPenWidth = pen;
    if (!o.Visible())
        return false;
    if (ctx.CheckVisible && !layer.IsObjectVisible(o, true, ctx.Factor, ctx.OnScreen))
        return false;
    Grow(o.DrawnExtent, x1, y1);
    Grow(o.DrawnExtent, x2, y2);
    const int32_t nudge = IEZoomPixelNudge(o, IEVRound(s * 100));
    const uint32_t penColour = uint32_t(o.PenColor);
    switch (o.Kind) {
    case vokLine:
    case vokLabelLine: {
        // Only lines without a special shape are drawn here; for the others the result false tells
        // the caller that nothing was painted.
        if (o.LineShape != 0)
            return false;
        TIEVStroke st = StrokeOf(ctx, o, penColour, pen);
        IELineEndCaps(o, st.StartCap, st.EndCap);
        const QPointF a(x1 + nudge, y1 + nudge), b(x2 + nudge, y2 + nudge);
        if (o.Kind == vokLine && (o.HasCtrl1 || o.HasCtrl2)) {
            TIEVPoint c1, c2;
            IELineControlPoints(o, c1, c2);
            GPDrawBezierWithEnds(p, a, QPointF(ctx.ToDrawX(c1.X), ctx.ToDrawY(c1.Y)),
                                 QPointF(ctx.ToDrawX(c2.X), ctx.ToDrawY(c2.Y)), b, st);
        } else {
            GPDrawLineWithEnds(p, a, b, st);
        }
        return true;
    }
    case vokBox: {
        // A box without a pen takes its fill colour for the border, and the tails of a balloon
        // receive the same colour.
        const uint32_t boxPen = o.PenWidth == 0 ? uint32_t(o.BrushColor) : penColour;
        const QRectF corners(QPointF(x1 + nudge, y1 + nudge), QPointF(x2p + nudge, y2p + nudge));
        if (o.AltMode) {
            const QRect r = QRect(QPoint(std::min(x1, x2p), std::min(y1, y2p)), QPoint(std::max(x1, x2p) - 1, std::max(y1, y2p) - 1));
            // A highlighter needs both passes: the mask pass paints the shape, and the colour pass
            // tints the picture under the whole rectangle.
            if (ctx.MaskPass) {
                TIEVStroke none = StrokeOf(ctx, o, uint32_t(o.BrushColor), 0);
                none.Width = 0;
                const double corner = IEVRound(28 * s * IEVectGripScale);
                if (o.HighlightShape == 1)
                    GPFillRoundRect(p, corners, corner, corner, uint32_t(o.BrushColor), none);
                else if (o.HighlightShape == 2)
                    GPFillEllipse(p, corners, uint32_t(o.BrushColor), none);
                else
                    p.fillRect(r, IEQColor(uint32_t(o.BrushColor)));
            } else {
                // The colour image begins at ctx.Origin, so the rectangle is moved into its
                // coordinates; the fill clips what lies outside.
                IEFillRectMasked(*ctx.Colour, r.translated(-ctx.Origin), uint32_t(o.BrushColor));
            }
            return true;
        }
        const TIEVStroke st = StrokeOf(ctx, o, boxPen, pen);
        if (o.IsRoundBox()) {
            const double corner = IEVRound(22 * s * IEVectGripScale);
            // The same rule holds for all hollow shapes below: in the colour pass they are drawn
            // only when they have an outline, otherwise the mask pass alone carries the shape.
            if (o.BrushStyle == 0)
                GPFillRoundRect(p, corners, corner, corner, uint32_t(o.BrushColor), st);
            else if (ctx.MaskPass || o.OutlineWidth > 0)
                GPDrawRoundRect(p, corners, corner, corner, st);
        } else if (o.BrushStyle == 0) {
            GPFillRectangle(p, corners, uint32_t(o.BrushColor), st);
        } else if (ctx.MaskPass || o.OutlineWidth > 0) {
            GPDrawRectangle(p, corners, st);
        }
        // Tails come after the box, because their fill has to cover the border where they leave
        // it.
        if (o.UserTag == kMemoBalloonTag)
            DrawBoxTails(ctx, o, pen, boxPen);
        return true;
    }
    case vokEllipse: {
        uint32_t ellipsePen = penColour;
        int32_t width = pen;
        if (o.PenStyle == 5) {  // a clear pen draws the rim in the fill colour
            ellipsePen = uint32_t(o.BrushColor);
            width = std::max(1, Trunc(s));
        }
        if (o.PenWidth == 0 && o.BrushStyle == 0)
            ellipsePen = uint32_t(o.BrushColor);
        // An ellipse with a tail is a magnifier and takes over the whole drawing, including its
        // own tail.
        if (o.HasTail) {
            DrawMagnifier(ctx, o, x1, y1, x2p, y2p, nudge);
            return true;
        }
        const int32_t in = s == 4 ? 2 : 0;
        const QRectF corners(QPointF(x1 + nudge, y1 + nudge), QPointF(x2p + nudge - in, y2p + nudge - in));
        const TIEVStroke st = StrokeOf(ctx, o, ellipsePen, width);
        if (o.BrushStyle == 0)
            GPFillEllipse(p, corners, uint32_t(o.BrushColor), st);
        else if (ctx.MaskPass || o.OutlineWidth > 0)
            GPDrawEllipse(p, corners, st);
        // Tiny balloons are left without tails; corners are put in order first because the tail
        // code expects a proper rectangle.
        if (o.UserTag == kMemoBalloonTag && std::abs(x2p - x1) >= 3 && std::abs(y2p - y1) > 2)
            DrawEllipseTails(ctx, o, corners.normalized(), width, ellipsePen);
        return true;
    }
    case vokArc: {
        const double rx = (x2p - x1) / 2.0, ry = (y2p - y1) / 2.0;
        auto point = [&](double a) {
            // Angles in the record run clockwise on the screen, as y grows downward. The two ends
            // are computed as points first and then turned back into Qt's counter-clockwise
            // angles.
            return QPointF(x1 + Trunc(rx + rx * std::cos(a)), y1 + Trunc(ry + ry * std::sin(a)));
        };
        const QPointF c(x1 + rx, y1 + ry);
        const QPointF a = point(o.StartAngle), b = point(o.EndAngle);
        const double start = std::atan2(-(a.y() - c.y()), a.x() - c.x()) * 180 / kPi;
        const double end = std::atan2(-(b.y() - c.y()), b.x() - c.x()) * 180 / kPi;
        double span = end - start;
        // The arc runs counter-clockwise from start to end; when both ends fall on the same point
        // the sweep becomes a full 360 degrees.
        while (span <= 0)
            span += 360;
        TPlainScope scope(p, false);
        p.setPen(PlainPen(penColour, pen));
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(QPointF(x1, y1), QPointF(x2p - 1, y2p - 1)), IEVRound(start * 16), IEVRound(span * 16));
        return true;
    }
    case vokPicture: DrawPictureObject(ctx, o, x1, y1, x2p, y2p, pen); return true;
    case vokText:
    case vokMemo:
        // Texts and memos are left to the layer's text painter, which also receives the extent to
        // fill; without one nothing is drawn.
        if (TIEVTextPainter* tp = layer.TextPainter())
            return tp->DrawTextObject(p, o, hobj, x1, y1, x2, y2, s, ctx.MaskPass, o.DrawnExtent);
        return false;
    case vokMeasureLine: {
        // Each axis has its own resolution, so the unit per pixel is found separately for x and y
        // before the user's scale is applied.
        const double ux = IEUnitPerPixel(o.MeasureUnit, layer.DpiX()) * layer.UserScale();
        const double uy = IEUnitPerPixel(o.MeasureUnit, layer.DpiY()) * layer.UserScale();
        IEDrawMeasureLine(p, x1, y1, x2, y2, o.FontRecord ? &*o.FontRecord : nullptr, s, o.MeasureLabel, pen, penColour,
                          o.MeasureUnit, ux, uy, layer, o.DrawnExtent);
        return x1 != x2 || y1 != y2;
    }
    case vokPolyline: return DrawPolyline(ctx, o, pen, nudge);
    case vokAngleMeasure: {
        // The points are converted in a copy, so the record keeps its bitmap coordinates, and
        // points not yet placed are not converted.
        std::array<TIEVPoint, 3> d = o.AnglePoints;
        const int32_t n = IEDefinedPoints(d);
        for (int32_t i = 0; i < n; ++i)
            d[size_t(i)] = {ctx.ToDrawX(d[size_t(i)].X), ctx.ToDrawY(d[size_t(i)].Y)};
        IEDrawAngle(p, d, s, o.DrawnExtent, pen, penColour, layer);
        return n > 0;
    }
    default: return false;
    }
}

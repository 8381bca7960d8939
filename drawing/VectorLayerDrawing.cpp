// TVaruzIrVect: drawing on the layer's side of the renderer: the entry points that draw objects,
// their bounds, the grips of the selected objects, the point markers of the point editor and
// the built-in picture.
#include "drawing/VectorLayer.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

#include "drawing/LayerRenderer.h"
#include "drawing/ObjectBoxes.h"
#include "drawing/ObjectGeometry.h"
#include "drawing/ShapePrimitives.h"
#include "imaging/TIEBitmap.h"

namespace {

// The built-in stand-in for a missing picture: a red disc with a white cross on white.
void DrawErrorPicture(TIEBitmap& b, int32_t width, int32_t height)
{
    // At least one pixel each way, because a QImage with a zero side is null and cannot be painted
    // on. Format_RGB32 fixes the 32-bit pixel layout that the copy loop at the end relies on.
    QImage img(std::max(width, 1), std::max(height, 1), QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        // The inner block ends the painter before the pixels are read back below.
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        // All sizes follow the shorter side. For 100 x 50 the margin is 3, the disc 94 x 44, the
        // cross pen 6 wide and its arms reach about 9.7 from the centre.
        const double m = std::min(img.width(), img.height()) * 0.06;
        const QRectF disc(m, m, img.width() - 2 * m, img.height() - 2 * m);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(200, 30, 30));
        p.drawEllipse(disc);
        QPen cross(Qt::white, std::max(1.0, std::min(img.width(), img.height()) * 0.12), Qt::SolidLine, Qt::RoundCap);
        p.setPen(cross);
        const QPointF c = disc.center();
        const double r = std::min(disc.width(), disc.height()) * 0.22;
        p.drawLine(c + QPointF(-r, -r), c + QPointF(r, r));
        p.drawLine(c + QPointF(-r, r), c + QPointF(r, -r));
    }
    b.Allocate(img.width(), img.height(), ie24BGR);
    for (int32_t y = 0; y < img.height(); ++y) {
        auto* row = static_cast<uint8_t*>(b.Scanline(y));
        const auto* src = reinterpret_cast<const uint32_t*>(img.constScanLine(y));
        for (int32_t x = 0; x < img.width(); ++x) {
            // A source pixel is 0xffRRGGBB, so the low byte is blue and goes first in the 24-bit
            // row. The disc's red (200, 30, 30) is stored as 30, 30, 200.
            row[3 * x] = uint8_t(src[x]);
            row[3 * x + 1] = uint8_t(src[x] >> 8);
            row[3 * x + 2] = uint8_t(src[x] >> 16);
        }
    }
}

}  // namespace

void TVaruzIrVect::SetObjectPictureFromIcon(int32_t hobj, int32_t height, int32_t width)
{
    TIEBitmap picture;
    // Height comes before width in this method's parameters, but DrawErrorPicture takes width
    // first. The picture is attached before the repaint so that the redraw can find it.
    DrawErrorPicture(picture, width, height);
    AttachPicture(hobj, &picture);
    Repaint(hobj);
}

void TVaruzIrVect::DrawObjects(TIEBitmap* target, int32_t hobj, bool antialias, QImage& canvas, const QRect& clip)
{
    TIEVCanvas c = TIEVCanvas::FromImage(canvas, clip);
    fRenderer->DrawObjects(target, false, false, hobj, antialias, c);
}

int32_t TVaruzIrVect::DrawingsToMake()
{
    return int32_t(fRenderer->HandlesToMake().size());
}

// A handle that does not resolve gives a default rectangle, not an error.
TIEVRect TVaruzIrVect::ObjectDrawBounds(int32_t hobj)
{
    TIEVObject* o = fStore.Resolve(hobj);
    return o ? fRenderer->ObjectDrawBounds(*o) : TIEVRect{};
}

QRect TVaruzIrVect::ObjectClientReach(int32_t hobj)
{
    // Checked here as well, because the default rectangle for an unknown handle would be mapped
    // and padded into a real area. The empty QRect returned instead covers nothing.
    if (!fStore.Resolve(hobj))
        return {};
    const TIEVRect b = ObjectDrawBounds(hobj);
    // Pens, shadows and grips that do not follow the zoom get the grips' reach and some room.
    const int32_t grip =
        GripSize() + IEVRound(3 * std::max(ZoomFactor(), DpiFactor())) + PickTolerance + GripMargin + 16;
    // The rectangle is normalized before it is padded, so that the padding always moves the edges
    // outwards. The larger of zoom and DPI factor counts: at zoom 0.5 and DPI factor 1 that term
    // adds 3 pixels.
    return QRect(QPoint(BitmapToClientX(b.Left), BitmapToClientY(b.Top)),
                 QPoint(BitmapToClientX(b.Right), BitmapToClientY(b.Bottom)))
        .normalized()
        .adjusted(-grip, -grip, grip, grip);
}

bool TVaruzIrVect::IsObjectVisible(TIEVObject& object, bool checkArea, int32_t factor, bool onScreen)
{
    return fRenderer->IsObjectVisible(object, checkArea, factor, onScreen);
}

TIEVRect TVaruzIrVect::AllObjectsBounds()
{
    // Left and Top start at the largest int32 so that the first object replaces them, while Right
    // and Bottom start at 0 and never go below it. With no objects this start value is returned,
    // with Left greater than Right.
    TIEVRect r{2147483647, 2147483647, 0, 0};
    for (int32_t h : fStore.ZOrder()) {
        TIEVObject& o = *fStore.Resolve(h);
        const TIEVRect b = fRenderer->ObjectDrawBounds(o);
        r = {std::min(r.Left, b.Left), std::min(r.Top, b.Top), std::max(r.Right, b.Right), std::max(r.Bottom, b.Bottom)};
        // Room for a box of the ellipse's own size centred on the tail tip, with its edges held at
        // 0 or above. With X1 = 10, X2 = 50 and TailX = 5, hw is 20, so the tail asks for 0 to 25
        // across.
        if (o.Kind == vokEllipse && o.HasTail) {
            const int32_t hw = std::abs(o.X2 - o.X1) / 2, hh = std::abs(o.Y2 - o.Y1) / 2;
            r.Left = std::min(r.Left, std::max(0, o.TailX - hw));
            r.Top = std::min(r.Top, std::max(0, o.TailY - hh));
            r.Right = std::max(r.Right, std::max(0, o.TailX + hw));
            r.Bottom = std::max(r.Bottom, std::max(0, o.TailY + hh));
        }
    }
    return r;
}

int32_t TVaruzIrVect::ZoomedPenWidth(const TIEVObject& object, double scale) const
{
    return IEZoomedPenWidth(object, scale, fZoomObjectsWidth);
}

// Works in client pixels: each selected object is first tested against the visible area, then gets
// its line control grips, its end or box grips, and last its tail grips, so later grips land on
// top of earlier ones.
void TVaruzIrVect::DrawSelectionGrips(QPainter& p)
{
    const int32_t size = GripSize();
    const QRect area(0, 0, GetClientWidthExt(), GetClientHeightExt());
    auto client = [this](int32_t x, int32_t y) { return QPoint(BitmapToClientX(x), BitmapToClientY(y)); };
    for (int32_t h : fStore.Selection()) {
        TIEVObject* po = fStore.Resolve(h);
        if (!po)
            continue;
        TIEVObject& o = *po;
        const TIEVRect b = IEOrderedRect(o);
        // Boxes and ellipses have their grips pushed out by half the zoomed pen width, rounded
        // down: a width of 7 gives 3. Other kinds use the bare rectangle.
        const int32_t off = (o.Kind == vokBox || o.Kind == vokEllipse) ? ZoomedPenWidth(o, ZoomFactor()) / 2 : 0;
        // Built from two corner points, so right() and bottom() return exactly the mapped
        // coordinates used for the grips below.
        const QRect box(client(b.Left, b.Top) - QPoint(off, off), client(b.Right, b.Bottom) + QPoint(off, off));
        const bool lineLike = o.Kind == vokLine || o.Kind == vokMeasureLine || o.Kind == vokLabelLine;
        const bool solidMemo = o.Kind == vokMemo && o.BrushStyle == 0;
        // Grown by one grip size, since a grip on the edge of an object just outside the view can
        // still show.
        bool onScreen = box.normalized().adjusted(-size, -size, size, size).intersects(area);
        // Tails can reach far outside the memo's box, so the callout bounds get a second chance
        // before the object is skipped.
        if (!onScreen && solidMemo) {
            const TIEVRect cb = IECalloutBounds(o);
            onScreen = QRect(client(cb.Left, cb.Top), client(cb.Right, cb.Bottom)).normalized().intersects(area);
        }
        // Control points can likewise lie outside the box spanned by the line's two ends.
        if (!onScreen && o.Kind == vokLine && (o.HasCtrl1 || o.HasCtrl2)) {
            const TIEVRect lb = IELineBounds(o, nullptr, IEVectGripScale);
            onScreen = QRect(client(lb.Left, lb.Top), client(lb.Right, lb.Bottom)).normalized().intersects(area);
        }
        if (!onScreen)
            continue;
        const int32_t corner = o.Kind == vokMemo && o.AltMode && o.UserTag > 0 ? 2 : 0;
        // An angle measure gets grips only on the points already set, and none on its box.
        if (o.Kind == vokAngleMeasure) {
            for (const TIEVPoint& q : o.AnglePoints)
                if (q.X != kUnsetPoint) {
                    const QPoint c = client(q.X, q.Y);
                    IEDrawGrip(p, 0, c.x(), c.y(), size);
                }
            continue;
        }
        if (o.Kind == vokLine) {
            TIEVPoint c1, c2;
            IELineControlPoints(o, c1, c2);
            const QPoint s = client(o.X1, o.Y1), e = client(o.X2, o.Y2);
            const QPoint k1 = client(c1.X, c1.Y), k2 = client(c2.X, c2.Y);
            // Each of the three branches below must restore once, and does so before drawing
            // grips, so the dotted pen does not carry over to them.
            p.save();
            QPen dotted(QColor(128, 128, 128), 1, Qt::DotLine);
            p.setPen(dotted);
            // One set control point is enough to show both handles with style 6. A line of shape
            // 100 with neither set shows them with style 5, and other lines show none.
            if (o.HasCtrl1 || o.HasCtrl2) {
                p.drawLine(s, k1);
                p.drawLine(e, k2);
                if (o.LineShape == 100) {
                    QPainterPath curve(s);
                    curve.cubicTo(k1, k2, e);
                    p.drawPath(curve);
                }
                p.restore();
                IEDrawGrip(p, 6, k1.x(), k1.y(), size);
                IEDrawGrip(p, 6, k2.x(), k2.y(), size);
            } else if (o.LineShape == 100) {
                p.drawLine(s, e);
                p.restore();
                IEDrawGrip(p, 5, k1.x(), k1.y(), size);
                IEDrawGrip(p, 5, k2.x(), k2.y(), size);
            } else {
                p.restore();
            }
        }
        // Grips go on the real end points, because a rectangle cannot tell which of its diagonals
        // the line follows.
        if (lineLike) {
            const QPoint s = client(o.X1, o.Y1), e = client(o.X2, o.Y2);
            IEDrawGrip(p, corner, s.x(), s.y(), size);
            IEDrawGrip(p, corner, e.x(), e.y(), size);
        } else {
            int32_t right = box.right(), bottom = box.bottom();
            // The two edges are pulled in before the midpoints are worked out, so the middle grips
            // shift too: with l = 100, right going from 200 to 198 moves mx from 150 to 149.
            if (ZoomPercent() == 400 && o.Kind == vokEllipse && off > 0) {
                right -= 2;
                bottom -= 2;
            }
            const int32_t l = box.left(), t = box.top();
            const int32_t mx = (l + right) / 2, my = (t + bottom) / 2;
            for (const QPoint q : {QPoint(l, t), QPoint(right, bottom), QPoint(right, t), QPoint(l, bottom)})
                IEDrawGrip(p, corner, q.x(), q.y(), size);
            // PolyCornerGripsOnly counts for polylines alone; other kinds keep their four edge
            // grips whatever it says.
            if (!(o.Kind == vokPolyline && o.PolyCornerGripsOnly))
                for (const QPoint q : {QPoint(mx, t), QPoint(mx, bottom), QPoint(l, my), QPoint(right, my)})
                    IEDrawGrip(p, corner, q.x(), q.y(), size);
        }
        if (o.Kind == vokEllipse && o.HasTail) {
            const TIEVPoint tip{o.TailX, o.TailY};
            const QPoint c = client(tip.X, tip.Y);
            IEDrawGrip(p, 7, c.x(), c.y(), size);
            // A tip exactly on the edge counts as inside. The neck grip needs an outside tip and a
            // box more than 2 units wide and high; the percentage is clamped, so 130 acts as 100.
            const bool outside = !(tip.X >= b.Left && tip.X <= b.Right && tip.Y >= b.Top && tip.Y <= b.Bottom);
            if (outside && b.Right - b.Left > 2 && b.Bottom - b.Top > 2) {
                const TIEVPoint centre{(b.Left + b.Right) / 2, (b.Top + b.Bottom) / 2};
                const TIEVPoint neck = IEPointAlong(centre, tip, std::clamp(o.TailGripPercent, 0.0, 100.0));
                const QPoint n = client(neck.X, neck.Y);
                IEDrawGrip(p, 3, n.x(), n.y(), size);
            }
        }
        if (solidMemo) {
            // Memo tail tips are stored relative to the box's top left corner, unlike the
            // ellipse's absolute TailX and TailY: b.Left = 100 with TailX = -20 puts the tip at
            // 80. The first tip always gets its grip, the second only with HasSecondTail.
            for (int t = 0; t < 2; ++t) {
                if (t == 1 && !o.HasSecondTail)
                    break;
                const int32_t style = t == 0 ? 3 : 4;
                const QPoint tip =
                    client(b.Left + (t == 0 ? o.TailX : o.Tail2X), b.Top + (t == 0 ? o.TailY : o.Tail2Y));
                IEDrawGrip(p, style, tip.x(), tip.y(), size);
                // A tail whose tip is inside is not drawn: its base has no grips to take.
                if (!o.CurveMode && !IETailTipInside(o, t == 0 ? TIEVTail::First : TIEVTail::Second)) {
                    TIEVPoint s, e;
                    IETailBasePoints(o, t == 0 ? TIEVTail::First : TIEVTail::Second, s, e);
                    const QPoint cs = client(s.X, s.Y), ce = client(e.X, e.Y);
                    IEDrawGrip(p, style, cs.x(), cs.y(), size);
                    IEDrawGrip(p, style, ce.x(), ce.y(), size);
                }
            }
        }
    }
}

void TVaruzIrVect::DrawFreehandPoints(QPainter& p)
{
    // Markers appear only when a single polyline is selected; this test also makes reading the
    // first selection entry valid.
    if (fStore.SelectedCount() != 1)
        return;
    const TIEVObject* o = fStore.Resolve(fStore.Selection()[0]);
    if (!o || o->Kind != vokPolyline)
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(QColor(255, 0, 0));
    // Points go to the painter as stored, without the client mapping used for grips, so the
    // painter's own transform decides where they land. A point at 10 gives a rectangle starting at
    // 7 and 6 wide, centred on it.
    for (const TIEVPoint& q : o->FreehandPoints)
        p.drawEllipse(QRect(q.X - 3, q.Y - 3, 6, 6));
    p.restore();
}

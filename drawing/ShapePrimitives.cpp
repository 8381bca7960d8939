/*
 * Turns lines, curves, polylines, boxes and ellipses into QPainter calls with dashes, end caps and
 * an optional contrasting outline. Open shapes end in StrokeOpen, which places the caps, shortens
 * the line beneath them and strokes the rest; closed outlines go to StrokeClosedPath, and filled
 * boxes and ellipses to FillThenOutline. When stroking, an OutlineWidth of 1 or more switches to a
 * widened path that DrawOutlined strokes and then fills. TCentreScope brackets those routes with a
 * half-pixel shift and restores the painter, while plain rectangles, grips and dots paint
 * unsmoothed. IEVectGripScale sizes both grips and contrasting outlines, so changing it alters
 * both.
 */
#include "drawing/ShapePrimitives.h"

#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>

#include <algorithm>
#include <cmath>

#include "imaging/IENumeric.h"

double IEVectGripScale = 1.0;
uint32_t IEVectGripPenColor = 0x1E1E1E;

QColor IEQColor(uint32_t colour)
{
    TRGBTriple rgb;
    IEColorToRGB(colour, rgb);
    return QColor(rgb.r, rgb.g, rgb.b);
}

// The pair of modes decides, not each end by itself: start 1 with end 2 gives a dot at the end and
// nothing at the start, while 2 with 2 gives a dot and a notched arrow. A pair not listed, such as
// 0 and 0, leaves both ends bare. SolidArrows matters only for start 1 with end 0.
void IELineEndCaps(const TIEVObject& o, TIEVLineCap& s, TIEVLineCap& e)
{
    s = e = lcNone;
    const int32_t a = o.LineStartMode, b = o.LineEndMode;
    if (a == 0 && b == 2) { e = lcNotchedArrow; }
    else if (a == 2 && b == 2) { s = lcDot; e = lcNotchedArrow; }
    else if (a == 0 && b == 1) { e = lcSolidArrow; }
    else if (a == 2 && b == 1) { s = lcDot; e = lcSolidArrow; }
    else if (a == 1 && b == 2) { e = lcDot; }
    else if (a == 2 && b == 0) { s = lcDot; }
    else if (a == 1 && b == 1) { s = lcDot; e = lcDot; }
    else if (a == 1 && b == 0) { s = e = o.SolidArrows ? lcSolidArrow : lcNotchedArrow; }
}

// Dash and gap lengths alternate in units of the pen width, as QPen expects: style 3 with a pen of
// 2 draws 6, skips 2, draws 2, skips 2. An empty list means a solid line.
std::vector<double> IEStandardDashPattern(int32_t style)
{
    switch (style) {
    case 1: return {3, 1};
    case 2: return {1, 1};
    case 3: return {3, 1, 1, 1};
    case 4: return {3, 1, 1, 1, 1, 1};
    default: return {};
    }
}

// Thin pens get larger factors because the pattern is multiplied by the pen width. The dash of
// style 1 is 9 long at width 1, 10.6 at width 2 and 12 at width 3, so it grows slowly instead of
// tripling.
std::vector<double> IECustomDashPattern(int32_t style, double width)
{
    const double d = width <= 1 ? 9.0 : width <= 2 ? 5.3 : 4.0;
    const double g = width <= 1 ? 4.0 : width <= 2 ? 2.0 : 1.5;
    switch (style) {
    case 1: return {d, g};
    case 2: return {g, g};
    case 3: return {d, g, g, g};
    case 4: return {d, g, g, g, g, g};
    default: return {};
    }
}

// These are factors that AddCap and CapTrim multiply by the pen width, itself taken as at least 1.
// Both must use the same table, or the shortened line would no longer end under its head.
TIEVCapSize IECapSize(double w)
{
    if (w <= 1)
        return {8.0, 5.0, 2.0, 1.5};
    if (w <= 2)
        return {10.0, 6.0, 2.0, 1.68};
    return {9.1, 4.7, 1.8, 1.5};
}

namespace {

// Drawing with integer coordinates at pixel centres.
class TCentreScope {
public:
    TCentreScope(QPainter& p, bool antialias) : p_(p)
    {
        p_.save();
        // Integer coordinates are pixel corners to QPainter. After the shift a pen of width 1 at y
        // = 10 covers 10 to 11, one full row, instead of straddling two.
        p_.translate(0.5, 0.5);
        p_.setRenderHint(QPainter::Antialiasing, antialias);
    }
    ~TCentreScope() { p_.restore(); }

private:
    QPainter& p_;
};

enum class TShape { Line, Polygon, Ellipse, Rectangle, FilledOutline };

QPen MakePen(const TIEVStroke& s, TShape shape, bool customDashes)
{
    // A QPen of width 0 is cosmetic and ignores the painter's scale, hence the floor of 1.
    QPen pen(IEQColor(s.Colour), std::max(s.Width, 1.0));
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    switch (shape) {
    case TShape::Line:
        // A round cap adds half a pen at each end, also to every dash, so a line of width 1 keeps
        // the flat cap.
        if (s.Width > 1)
            pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        break;
    case TShape::Polygon:
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        break;
    case TShape::Ellipse:
    case TShape::FilledOutline: pen.setCapStyle(Qt::RoundCap); break;
    case TShape::Rectangle: break;
    }
    const std::vector<double> dashes =
        customDashes ? IECustomDashPattern(s.DashStyle, s.Width) : IEStandardDashPattern(s.DashStyle);
    if (!dashes.empty())
        pen.setDashPattern(QList<qreal>(dashes.begin(), dashes.end()));
    return pen;
}

double OutlinePenWidth(const TIEVStroke& s)
{
    const double gs = IEVectGripScale;
    // With OutlineWidth 1 and Zoom 1 this gives 3 at grip scale 1 and 4 at grip scale 2. The pen
    // is centred on the edge of the shape, so about half of that shows outside it.
    return (s.OutlineWidth + (gs <= 1.5 ? 2 : 1)) * gs * s.Zoom;
}

// The contrasting outline: the widened shape stroked in the outline colour, then filled in the
// stroke's own colour.
void DrawOutlined(QPainter& p, const QPainterPath& widened, const TIEVStroke& s, bool roundCaps)
{
    QPen outline(IEQColor(s.OutlineInPenColour ? s.Colour : s.OutlineColour), OutlinePenWidth(s));
    outline.setJoinStyle(Qt::RoundJoin);
    outline.setCapStyle(roundCaps ? Qt::RoundCap : Qt::FlatCap);
    p.setPen(outline);
    p.setBrush(Qt::NoBrush);
    p.drawPath(widened);
    // Filling comes second so that it covers the inner half of the outline pen and the edges where
    // line and caps overlap.
    p.setPen(Qt::NoPen);
    p.setBrush(IEQColor(s.Colour));
    p.drawPath(widened);
}

double Length(QPointF a, QPointF b) { return std::hypot(b.x() - a.x(), b.y() - a.y()); }

// Removes d from the end of the polyline (d from the start with atStart).
void Trim(std::vector<QPointF>& pts, double d, bool atStart)
{
    if (pts.size() < 2 || d <= 0)
        return;
    if (atStart)
        std::reverse(pts.begin(), pts.end());
    // Whole segments are dropped until the rest of d fits into one. For points at 0, 10 and 14
    // with d = 6, the last segment of 4 goes, and the end at 10 moves back to 8. If d exceeds the
    // total length one point remains, so the list never becomes empty.
    while (pts.size() >= 2) {
        const QPointF a = pts[pts.size() - 2], b = pts.back();
        const double l = Length(a, b);
        if (l > d) {
            pts.back() = b + (a - b) * (d / l);
            break;
        }
        d -= l;
        pts.pop_back();
    }
    if (atStart)
        std::reverse(pts.begin(), pts.end());
}

// Direction into the end point, from the point at distance reach before it.
QPointF EndDirection(const std::vector<QPointF>& pts, bool atStart, double reach)
{
    const QPointF end = atStart ? pts.front() : pts.back();
    QPointF from = end;
    double walked = 0;
    const int32_t n = int32_t(pts.size());
    // Looking back by the length of the head rather than to the nearest point keeps an arrow on a
    // curve from following a tiny last segment. The distance is measured straight to the end
    // point, and a line shorter than reach uses its far end.
    for (int32_t k = 1; k < n; ++k) {
        from = atStart ? pts[size_t(k)] : pts[size_t(n - 1 - k)];
        walked = Length(from, end);
        if (walked >= reach)
            break;
    }
    const double l = Length(from, end);
    // Coinciding points have no direction, so the cap then points right instead of dividing by
    // zero.
    return l > 0 ? (end - from) / l : QPointF(1, 0);
}

void AddCap(QPainterPath& caps, TIEVLineCap cap, QPointF tip, QPointF dir, double w)
{
    const TIEVCapSize size = IECapSize(w);
    const double pw = std::max(w, 1.0);
    if (cap == lcDot) {
        const double r = size.DotRadius * pw;
        caps.addEllipse(tip, r, r);
        return;
    }
    const double length = size.ArrowLength * pw, half = size.ArrowWidth * pw / 2;
    const double inset = cap == lcNotchedArrow ? size.NotchInset * pw : 0;
    // The normal spreads the two back corners. With the tip at (100, 50), direction (1, 0), length
    // 8, half 2.5 and inset 2, they lie at (92, 52.5) and (92, 47.5) with the notch at (94, 50).
    // An inset of 0 makes the back straight.
    const QPointF n(-dir.y(), dir.x());
    QPolygonF head;
    head << tip << tip - dir * length + n * half << tip - dir * (length - inset) << tip - dir * length - n * half
         << tip;
    caps.addPolygon(head);
    caps.closeSubpath();
}

// How far an arrow cap shortens the stroke so that its end hides under the head.
double CapTrim(TIEVLineCap cap, double w)
{
    if (cap != lcNotchedArrow && cap != lcSolidArrow)
        return 0;
    const TIEVCapSize size = IECapSize(w);
    const double pw = std::max(w, 1.0);
    // The half pixel lets the line reach slightly into the head so that no gap shows: a length of
    // 8 with an inset of 2 at width 1 trims 5.5. Dots need no trim because they are centred on the
    // end point.
    return std::max(0.0, (size.ArrowLength - (cap == lcNotchedArrow ? size.NotchInset : 0)) * pw - 0.5);
}

// An open stroke through the points with its caps.
void StrokeOpen(QPainter& p, std::vector<QPointF> pts, const TIEVStroke& s)
{
    if (pts.size() < 2)
        return;
    TCentreScope scope(p, s.Antialias);
    QPainterPath caps;
    // Winding fill keeps overlapping caps from cancelling each other into holes.
    caps.setFillRule(Qt::WindingFill);
    const double w = s.Width;
    // Both caps are built before any trimming, since their tips belong at the original end points
    // and their directions need the full line.
    if (s.StartCap != lcNone) {
        const double reach = IECapSize(w).ArrowLength * std::max(w, 1.0);
        AddCap(caps, s.StartCap, pts.front(), EndDirection(pts, true, reach), w);
    }
    if (s.EndCap != lcNone) {
        const double reach = IECapSize(w).ArrowLength * std::max(w, 1.0);
        AddCap(caps, s.EndCap, pts.back(), EndDirection(pts, false, reach), w);
    }
    // On a line shorter than its heads this can leave a single point; the path then has no segment
    // and just the caps appear.
    Trim(pts, CapTrim(s.StartCap, w), true);
    Trim(pts, CapTrim(s.EndCap, w), false);
    QPainterPath line;
    line.moveTo(pts.front());
    for (size_t i = 1; i < pts.size(); ++i)
        line.lineTo(pts[i]);
    if (s.OutlineWidth >= 1) {
        QPainterPathStroker stroker(MakePen(s, TShape::Line, true));
        QPainterPath widened = stroker.createStroke(line);
        widened.setFillRule(Qt::WindingFill);
        // Joining the caps to the widened line lets DrawOutlined outline everything first and fill
        // it afterwards, so no outline crosses the place where line and head meet.
        widened.addPath(caps);
        DrawOutlined(p, widened, s, true);
        return;
    }
    p.setPen(MakePen(s, TShape::Line, false));
    p.setBrush(Qt::NoBrush);
    p.drawPath(line);
    if (!caps.isEmpty()) {
        // Caps are filled without a pen, which would enlarge them by half its width.
        p.setPen(Qt::NoPen);
        p.setBrush(IEQColor(s.Colour));
        p.drawPath(caps);
    }
}

std::vector<QPointF> Offset(const std::vector<QPointF>& pts, QPointF offset)
{
    std::vector<QPointF> r(pts);
    IEOffsetPoints(r, offset.x(), offset.y());
    return r;
}

// The cubic from p0 through c1, c2 to p3 as a polyline dense enough to look smooth.
void AppendBezier(std::vector<QPointF>& out, QPointF p0, QPointF c1, QPointF c2, QPointF p3)
{
    const double length = Length(p0, c1) + Length(c1, c2) + Length(c2, p3);
    // The control polygon is never shorter than the curve, so steps come to about two units or
    // less until the upper limit applies: a polygon of 100 gives 50 steps. Short curves still get
    // 8.
    const int32_t steps = int32_t(std::clamp(length / 2, 8.0, 2000.0));
    // Starting at 1 leaves out p0, which the caller already has in the list, so chained curves do
    // not repeat their joints.
    for (int32_t i = 1; i <= steps; ++i) {
        const double t = double(i) / steps, u = 1 - t;
        out.push_back(p0 * (u * u * u) + c1 * (3 * u * u * t) + c2 * (3 * u * t * t) + p3 * (t * t * t));
    }
}

QRectF Normalised(QRectF c)
{
    // The corners may come in either order. A box from 10 to 21 ends up as 10 to 20, and a side
    // without extent is left alone.
    QRectF r = c.normalized();
    // The far edges are pulled in so that a box from X1 to X2 + 1 covers X1..X2.
    if (r.right() > r.left())
        r.setRight(r.right() - 1);
    if (r.bottom() > r.top())
        r.setBottom(r.bottom() - 1);
    return r;
}

void StrokeClosedPath(QPainter& p, const QPainterPath& path, const TIEVStroke& s, TShape shape, bool roundCaps)
{
    TCentreScope scope(p, s.Antialias);
    if (s.OutlineWidth >= 1) {
        QPainterPathStroker stroker(MakePen(s, shape, true));
        // The stroker returns the area the pen would cover, so the later fill colours the frame
        // and not the inside of the shape.
        QPainterPath widened = stroker.createStroke(path);
        widened.setFillRule(Qt::WindingFill);
        DrawOutlined(p, widened, s, roundCaps);
        return;
    }
    p.setPen(MakePen(s, shape, false));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

void FillThenOutline(QPainter& p, const QPainterPath& path, uint32_t brush, const TIEVStroke& s)
{
    TCentreScope scope(p, s.Antialias);
    p.setPen(Qt::NoPen);
    p.setBrush(IEQColor(brush));
    p.drawPath(path);
    // The outline goes on top of the fill. A width below 1 means no outline here and has to be
    // tested, because MakePen would raise it to 1.
    if (s.Width >= 1) {
        p.setPen(MakePen(s, TShape::FilledOutline, false));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
    }
}

}  // namespace

void GPDrawLineWithEnds(QPainter& p, QPointF from, QPointF to, const TIEVStroke& s)
{
    StrokeOpen(p, {from, to}, s);
}

void GPDrawBezierWithEnds(QPainter& p, QPointF start, QPointF c1, QPointF c2, QPointF end, const TIEVStroke& s)
{
    std::vector<QPointF> pts{start};
    // Flattening the curve first lets StrokeOpen trim it and aim its caps exactly as it does for a
    // polyline.
    AppendBezier(pts, start, c1, c2, end);
    StrokeOpen(p, std::move(pts), s);
}

void GPDrawPolyline(QPainter& p, const std::vector<QPointF>& points, QPointF offset, const TIEVStroke& s)
{
    TIEVStroke plain = s;
    plain.StartCap = plain.EndCap = lcNone;
    StrokeOpen(p, Offset(points, offset), plain);
}

void GPDrawPolylineWithEnds(QPainter& p, const std::vector<QPointF>& points, QPointF offset, bool curve,
                            const TIEVStroke& s)
{
    std::vector<QPointF> pts = Offset(points, offset);
    if (curve) {
        if (pts.size() <= 3)
            return;
        std::vector<QPointF> flat{pts.front()};
        // The first point is followed by groups of three, two controls and an end: 7 points make
        // two curves, and with 6 the last two are ignored. The previous end serves as the next
        // start, since the final step of AppendBezier lands exactly on it.
        for (size_t i = 1; i + 2 < pts.size(); i += 3)
            AppendBezier(flat, flat.back(), pts[i], pts[i + 1], pts[i + 2]);
        pts = std::move(flat);
    } else if (pts.size() <= 1) {
        return;
    }
    StrokeOpen(p, std::move(pts), s);
}

void GPDrawPolygon(QPainter& p, const std::vector<QPointF>& points, QPointF offset, const TIEVStroke& s)
{
    if (points.size() < 2)
        return;
    const std::vector<QPointF> pts = Offset(points, offset);
    QPainterPath path;
    path.addPolygon(QPolygonF(QList<QPointF>(pts.begin(), pts.end())));
    path.closeSubpath();
    StrokeClosedPath(p, path, s, TShape::Polygon, true);
}

void GPFillPolygon(QPainter& p, const std::vector<QPointF>& points, QPointF offset, uint32_t brushColour, bool antialias)
{
    if (points.size() < 3)
        return;
    const std::vector<QPointF> pts = Offset(points, offset);
    TCentreScope scope(p, antialias);
    p.setPen(Qt::NoPen);
    p.setBrush(IEQColor(brushColour));
    // Winding fill also fills the parts where the outline crosses itself.
    p.drawPolygon(pts.data(), int(pts.size()), Qt::WindingFill);
}

void GPDrawRectangle(QPainter& p, QRectF corners, const TIEVStroke& s)
{
    const QRectF r = Normalised(corners);
    if (s.OutlineWidth >= 1) {
        QPainterPath path;
        path.moveTo(r.topLeft());
        path.lineTo(r.topRight());
        path.lineTo(r.bottomRight());
        path.lineTo(r.bottomLeft());
        path.closeSubpath();
        StrokeClosedPath(p, path, s, TShape::Rectangle, false);
        return;
    }
    // Four separate sides without smoothing, each reaching half a pen further so that the
    // corners close: thin frames stay crisp.
    const int32_t w = std::max(1, int32_t(std::lround(s.Width)));
    // The part of the pen before the edge; an even width puts the extra pixel after it. With width
    // 3 and sides at 10 and 20, the bars run from 9 to 21, which is 20 - 10 + 3 = 13 pixels.
    const int32_t before = (w - 1) / 2;
    const int32_t l = int32_t(std::lround(r.left())), t = int32_t(std::lround(r.top()));
    const int32_t rr = int32_t(std::lround(r.right())), b = int32_t(std::lround(r.bottom()));
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    const std::vector<double> dashes = IEStandardDashPattern(s.DashStyle);
    if (dashes.empty()) {
        const QColor c = IEQColor(s.Colour);
        p.fillRect(QRect(l - before, t - before, rr - l + w, w), c);
        p.fillRect(QRect(l - before, b - before, rr - l + w, w), c);
        p.fillRect(QRect(l - before, t - before, w, b - t + w), c);
        p.fillRect(QRect(rr - before, t - before, w, b - t + w), c);
    } else {
        p.translate(0.5, 0.5);
        QPen pen = MakePen(s, TShape::Rectangle, false);
        p.setPen(pen);
        const double h = w / 2.0;
        // The sides run clockwise, each starting half a pen before its corner, so every corner is
        // closed by the side that begins there. The pattern restarts on each side.
        p.drawLine(QPointF(l - h, t), QPointF(rr, t));
        p.drawLine(QPointF(rr, t - h), QPointF(rr, b));
        p.drawLine(QPointF(rr + h, b), QPointF(l, b));
        p.drawLine(QPointF(l, b + h), QPointF(l, t));
    }
    p.restore();
}

void GPFillRectangle(QPainter& p, QRectF corners, uint32_t brushColour, const TIEVStroke& s)
{
    const QRectF r = Normalised(corners);
    QPainterPath path;
    path.addRect(r);
    TIEVStroke plain = s;
    plain.OutlineWidth = 0;
    FillThenOutline(p, path, brushColour, plain);
}

void GPDrawEllipse(QPainter& p, QRectF corners, const TIEVStroke& s)
{
    QPainterPath path;
    path.addEllipse(Normalised(corners));
    StrokeClosedPath(p, path, s, TShape::Ellipse, false);
}

void GPFillEllipse(QPainter& p, QRectF corners, uint32_t brushColour, const TIEVStroke& s)
{
    QPainterPath path;
    path.addEllipse(Normalised(corners));
    TIEVStroke plain = s;
    plain.OutlineWidth = 0;
    FillThenOutline(p, path, brushColour, plain);
}

QPainterPath IERoundRectPath(QRectF rect, double cw, double ch)
{
    // cw and ch are full corner diameters, limited to the sides and halved for Qt, which takes
    // radii. A cw of 30 on a box 20 wide becomes a radius of 10.
    cw = std::min(cw, rect.width());
    ch = std::min(ch, rect.height());
    QPainterPath path;
    path.addRoundedRect(rect, cw / 2, ch / 2);
    return path;
}

void GPDrawRoundRect(QPainter& p, QRectF corners, double cw, double ch, const TIEVStroke& s)
{
    StrokeClosedPath(p, IERoundRectPath(Normalised(corners), cw, ch), s, TShape::Polygon, true);
}

void GPFillRoundRect(QPainter& p, QRectF corners, double cw, double ch, uint32_t brushColour, const TIEVStroke& s)
{
    TIEVStroke plain = s;
    plain.OutlineWidth = 0;
    FillThenOutline(p, IERoundRectPath(Normalised(corners), cw, ch), brushColour, plain);
}

// The shift is subtracted, so dx and dy act as the new origin: (110, 60) with (100, 50) becomes
// (10, 10).
void IEOffsetPoints(std::vector<QPointF>& points, double dx, double dy)
{
    for (QPointF& q : points)
        q -= QPointF(dx, dy);
}

void IEDrawGrip(QPainter& p, int32_t style, int32_t x, int32_t y, int32_t size)
{
    const double S = IEVectGripScale;
    // The square is 2 * half + 1 wide, which keeps x, y at its middle pixel. Styles without a case
    // of their own use the caller's size, unscaled: size 4 gives 7 pixels. Style 2 at scale 1
    // gives 9.
    int32_t half = size - 1;
    QColor fill = Qt::white, line = IEQColor(IEVectGripPenColor);
    switch (style) {
    case 2: half = int32_t(std::lround(4 * S)); break;
    case 3:
    case 4:
    case 6:
        half = int32_t(std::lround(4 * S));
        fill = QColor(0, 255, 0);
        line = QColor(64, 128, 64);
        break;
    case 5:
        half = int32_t(std::lround(4 * S)) - 1;
        line = QColor(64, 64, 64);
        break;
    case 7:
        half = int32_t(std::lround(5 * S));
        fill = QColor(255, 0, 0);
        line = QColor(128, 128, 128);
        break;
    default: break;
    }
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(QRect(x - half, y - half, 2 * half + 1, 2 * half + 1), line);
    const int32_t pen = std::max(1, int32_t(std::lround(S)));
    // The border is what stays visible around this smaller square. When the border alone takes up
    // the whole grip, as with a single pixel, the fill is left out because its size would not be
    // positive.
    if (2 * half + 1 > 2 * pen)
        p.fillRect(QRect(x - half + pen, y - half + pen, 2 * half + 1 - 2 * pen, 2 * half + 1 - 2 * pen), fill);
    p.restore();
}

void DrawDot(QPainter& p, int32_t x, int32_t y, uint32_t colour)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    // Filling a rectangle makes the dot independent of the painter's current pen.
    p.fillRect(QRect(x, y, 1, 1), IEQColor(colour));
    p.restore();
}

/*
 * Answers the geometric questions of vector objects in bitmap pixels: bounds, distance from a
 * point, and where a callout tail meets its ellipse. IEObjectDistance is the centre: it picks a
 * rule by object kind, measures the body first and looks at tails only when the body is missed.
 * Curved lines and smoothed polylines go through a curve entry supplied by the caller, and fall
 * back to straight segments when that entry is absent or empty. The cache owns its entries and is
 * swept by mark and drop: clear the flags, look up what is still needed, then drop the rest. The
 * ellipse and tail helpers are shared with the painter, so a change here moves both the drawing
 * and the picking.
 */
#include "drawing/ObjectGeometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "drawing/LayerGeometry.h"
#include "drawing/ObjectBoxes.h"
#include "imaging/NumberHelpers.h"

namespace {

// The coordinates are cut to whole pixels before measuring, so a fraction would be lost; the
// callers here pass whole values.
double SegDist(double x, double y, TIEVPoint a, TIEVPoint b)
{
    return IEPointSegmentDistance(int32_t(x), int32_t(y), a.X, a.Y, b.X, b.Y);
}

}  // namespace

// ---- Curve cache ----

TCurvedLinePoints* TIEVCurveCache::Find(const std::string& key)
{
    // A lookup also marks the entry, which is what keeps it alive through the next DropUnused. The
    // returned pointer stays owned by the cache and ends with the entry.
    const auto it = fEntries.find(key);
    if (it == fEntries.end())
        return nullptr;
    it->second->Used = true;
    return it->second.get();
}

TCurvedLinePoints* TIEVCurveCache::Add(const std::string& key, std::unique_ptr<TCurvedLinePoints> entry)
{
    // The entry must not be null, since it is marked before it is stored. Storing under an
    // existing key destroys the earlier entry, so pointers obtained from Find for that key end
    // here.
    entry->Used = true;
    auto& slot = fEntries[key];
    slot = std::move(entry);
    return slot.get();
}

// First half of the sweep: after this, each entry still wanted must be touched by Find or Add
// before DropUnused runs, or it is lost.
void TIEVCurveCache::ClearUsedFlags()
{
    for (auto& [k, e] : fEntries)
        e->Used = false;
}

void TIEVCurveCache::DropUnused()
{
    std::erase_if(fEntries, [](const auto& e) { return !e.second->Used; });
}

bool IEIsCurvedLine(const TIEVObject& o)
{
    // LineShape 100 counts as curved even without control points. Label lines never do, so they
    // are measured as straight segments.
    return o.Kind == vokLine && (o.HasCtrl1 || o.HasCtrl2 || o.LineShape == 100);
}

// AltMode strokes are excluded even with both curve flags set, so they are measured along their
// straight segments.
bool IEIsSmoothedPolyline(const TIEVObject& o)
{
    return o.Kind == vokPolyline && o.CurvedPolyline && o.CurveMode && !o.AltMode;
}

std::string IECurveCacheKey(const TIEVObject& o)
{
    auto n = [](int64_t v) { return std::to_string(v); };
    // The key spells out the values the pixels depend on, with control points in absolute form, so
    // moving or bending the line leads to a new entry and the old one is swept as unused.
    if (IEIsCurvedLine(o)) {
        TIEVPoint p1, p2;
        IELineControlPoints(o, p1, p2);
        std::string k = n(o.X1) + "," + n(o.Y1) + "," + n(o.X2) + "," + n(o.Y2) + "," + n(p1.X) + "," + n(p1.Y) +
                        "," + n(p2.X) + "," + n(p2.Y) + ",";
        k += o.LineShape == 100 ? n(o.ShapeValue1) + "," + n(o.ShapeValue5) : std::string(o.LineEndMode ? "True" : "False");
        return k + "," + n(o.PenWidth);
    }
    // The polyline key holds the rectangle, the point count and whether it is closed, not the
    // points themselves. A point moved inside an unchanged rectangle therefore finds the same
    // entry, which has to be rebuilt by asking IEBuildCurveOutline for it.
    if (IEIsSmoothedPolyline(o))
        return "POLY" + n(o.X1) + "," + n(o.Y1) + "," + n(o.X2) + "," + n(o.Y2) + "," + n(o.PointCount()) +
               (o.Closed ? "C" : "O");
    return {};
}

void IELineControlPoints(const TIEVObject& o, TIEVPoint& p1, TIEVPoint& p2)
{
    p1 = p2 = {0, 0};
    if (o.Kind != vokLine)
        return;
    const double dx = double(o.X2) - o.X1, dy = double(o.Y2) - o.Y1;
    // Set control points are offsets from the line's first end. A missing one sits a third of the
    // way from its end, which leaves the Bezier straight when both are missing: from (0, 0) to
    // (30, 10) they are (10, 3) and (20, 7).
    p1 = o.HasCtrl1 ? TIEVPoint{o.X1 + o.Ctrl1X, o.Y1 + o.Ctrl1Y} : TIEVPoint{IEVRound(o.X1 + dx / 3), IEVRound(o.Y1 + dy / 3)};
    p2 = o.HasCtrl2 ? TIEVPoint{o.X1 + o.Ctrl2X, o.Y1 + o.Ctrl2Y}
                    : TIEVPoint{IEVRound(o.X1 + dx * 2 / 3), IEVRound(o.Y1 + dy * 2 / 3)};
}

std::vector<TIEVPoint> IERasterizeCurve(const TIEVObject& o)
{
    TIEVPoint c1, c2;
    IELineControlPoints(o, c1, c2);
    const TIEVPoint p0{o.X1, o.Y1}, p3{o.X2, o.Y2};
    const int32_t left = std::min({p0.X, c1.X, c2.X, p3.X}), right = std::max({p0.X, c1.X, c2.X, p3.X});
    const int32_t top = std::min({p0.Y, c1.Y, c2.Y, p3.Y}), bottom = std::max({p0.Y, c1.Y, c2.Y, p3.Y});
    // The sizes are taken in 64 bits so that far apart coordinates cannot overflow. A box one
    // pixel thin gives no points, and IEObjectDistance then measures the plain segment.
    const int64_t w = int64_t(right) - left + 1, h = int64_t(bottom) - top + 1;
    if (w < 2 || h < 2)
        return {};
    // The curve's pixels as a one-pixel pen sets them: samples closer than a pixel apart, each
    // pixel once, then ordered by rows as a scan of the box finds them.
    const double length = std::hypot(c1.X - p0.X, c1.Y - p0.Y) + std::hypot(c2.X - c1.X, c2.Y - c1.Y) +
                          std::hypot(p3.X - c2.X, p3.Y - c2.Y);
    // The path over the control points is at least as long as the curve, so two steps per pixel of
    // it sample finely: 150 pixels give 300 steps. The lower limit keeps the division by steps
    // valid, the upper one bounds the work.
    const int32_t steps = int32_t(std::clamp(length * 2, 2.0, 200000.0));
    std::vector<TIEVPoint> pts;
    pts.reserve(size_t(steps) + 1);
    pts.push_back(p0);
    for (int32_t i = 1; i <= steps; ++i) {
        const double t = double(i) / steps, u = 1 - t;
        const double x = u * u * u * p0.X + 3 * u * u * t * c1.X + 3 * u * t * t * c2.X + t * t * t * p3.X;
        const double y = u * u * u * p0.Y + 3 * u * u * t * c1.Y + 3 * u * t * t * c2.Y + t * t * t * p3.Y;
        const TIEVPoint p{int32_t(std::floor(x + 0.5)), int32_t(std::floor(y + 0.5))};
        // This drops only repeats in a row. A curve that crosses itself reaches a pixel again
        // later, which the sort and unique below remove.
        if (!(p == pts.back()))
            pts.push_back(p);
    }
    std::sort(pts.begin(), pts.end(), [](const TIEVPoint& a, const TIEVPoint& b) { return a.Y != b.Y ? a.Y < b.Y : a.X < b.X; });
    pts.erase(std::unique(pts.begin(), pts.end()), pts.end());
    // The points are already sorted by rows, so the cut takes away the lowest rows. A box of 100
    // by 50 allows 300 points.
    const size_t cap = size_t(std::min<int64_t>(2 * (w + h), 400000));
    if (pts.size() > cap)
        pts.resize(cap);
    return pts;
}

TIEVRect IEOrderedRect(const TIEVObject& o)
{
    return {std::min(o.X1, o.X2), std::min(o.Y1, o.Y2), std::max(o.X1, o.X2), std::max(o.Y1, o.Y2)};
}

// Touching edges count as meeting. Both rectangles must be ordered, otherwise the comparisons fail
// for overlapping ones.
bool IERectsMeet(const TIEVRect& a, const TIEVRect& b)
{
    return a.Left <= b.Right && b.Left <= a.Right && a.Top <= b.Bottom && b.Top <= a.Bottom;
}

TIEVRect IELineBounds(const TIEVObject& o, const TCurvedLinePoints* curve, double gripScale)
{
    TIEVRect r = IEOrderedRect(o);
    // A Bezier stays within the hull of its four points, so the ends and the set control points
    // are enough for ordinary curves. Only LineShape 100 needs the bounds of its cached path.
    if (o.Kind == vokLine) {
        if (o.HasCtrl1)
            IEExtendRect(r, o.X1 + o.Ctrl1X, o.Y1 + o.Ctrl1Y);
        if (o.HasCtrl2)
            IEExtendRect(r, o.X1 + o.Ctrl2X, o.Y1 + o.Ctrl2Y);
        if (o.LineShape == 100 && curve && curve->HasPath) {
            IEExtendRect(r, curve->Bounds.Left, curve->Bounds.Top);
            IEExtendRect(r, curve->Bounds.Right, curve->Bounds.Bottom);
        }
    }
    if (o.LineShape >= 1 && o.LineShape <= 10) {
        // Arrow room grows with the pen and the arrow size. Shape 3 with size 3, pen 4, outline 2
        // and grip scale 1 gives 1.25 x 4 + 2 = 7 pixels on each side; shape 8 with the same
        // values gives 12.
        const double k = o.LineShape >= 8 ? (o.ArrowSize - 1) * 0.2 + 2.2 : (o.ArrowSize - 1) * 0.25 + 0.75;
        const int32_t m = IEVRound(k * o.PenWidth + o.OutlineWidth * gripScale);
        r = {r.Left - m, r.Top - m, r.Right + m, r.Bottom + m};
    }
    return r;
}

TIEVRect IECalloutBounds(const TIEVObject& o)
{
    TIEVRect r = IEOrderedRect(o);
    if ((o.Kind == vokMemo && o.BrushStyle == 0) || o.UserTag == kMemoBalloonTag) {
        // The corner is saved before the rectangle grows, because the second tip is also an offset
        // from the memo's own corner and the first tip may have moved r.Left or r.Top.
        const int32_t left = r.Left, top = r.Top;
        IEExtendRect(r, left + o.TailX, top + o.TailY);
        if (o.HasSecondTail)
            IEExtendRect(r, left + o.Tail2X, top + o.Tail2Y);
    }
    return r;
}

double IEEllipseOutlineDistance(int32_t x, int32_t y, const TIEVRect& rect, bool filled)
{
    const int32_t a = (rect.Right - rect.Left) / 2, b = (rect.Bottom - rect.Top) / 2;
    const int32_t cx = rect.Left + a, cy = rect.Top + b;
    // About one step per pixel around the smaller half axis: half axes 50 and 30 give 188 spokes
    // for the filled shape, and 23 chords for the outline. A flat ellipse gets the minimum of 2.
    int32_t n = IEVRound(2 * std::numbers::pi * std::min(std::abs(a), std::abs(b)));
    if (!filled)
        n /= 8;
    n = std::clamp(n, 2, 100000);
    const TIEVPoint p{x - cx, y - cy};
    double best = 1e300;
    TIEVPoint prev{a, 0};
    for (int32_t i = 1; i <= n; ++i) {
        const double t = 2 * std::numbers::pi * i / n;
        const TIEVPoint s{IEVRound(a * std::cos(t)), IEVRound(b * std::sin(t))};
        // The filled ellipse is a fan of spokes from the centre, the outline a chain of chords
        // between neighbouring samples. Both work relative to the centre, hence the shifted p.
        const double d = filled ? SegDist(p.X, p.Y, {0, 0}, s) : SegDist(p.X, p.Y, prev, s);
        best = std::min(best, d);
        prev = s;
    }
    // Rounding turns the small gap between a point and the nearest spoke into 0, which callers
    // read as a hit.
    return filled ? std::nearbyint(best) : best;
}

double IECurveDistance(int32_t x, int32_t y, const TCurvedLinePoints* e, int32_t dpi2)
{
    if (!e)
        return 100000;
    // A path answers only hit or miss, since its stroke already has the pick width built in. Pixel
    // lists give a true distance, less 1 and dpi2: 5 pixels away with dpi2 of 2 leaves 2.
    if (e->HasPath)
        return e->Path.contains(QPointF(x, y)) ? 0 : 100000;
    if (e->Points.empty())
        return 100000;
    double best = 1e300;
    for (const TIEVPoint& p : e->Points)
        best = std::min(best, std::hypot(double(x) - p.X, double(y) - p.Y));
    return std::max(0.0, best - 1 - dpi2);
}

TIEVPoint IEEllipsePointToward(const TIEVRect& rect, double x, double y)
{
    const double a = (rect.Right - rect.Left) / 2.0, b = (rect.Bottom - rect.Top) / 2.0;
    const double cx = rect.Left + a, cy = rect.Top + b;
    const double dx = x - cx, dy = y - cy;
    if ((dx == 0 && dy == 0) || a == 0 || b == 0)
        return {IEVRound(cx), IEVRound(cy)};
    // k stretches or shrinks the vector until it satisfies the ellipse equation, so points inside
    // are pushed out as well. In a box from (0, 0) to (100, 60), toward (100, 60), k is 0.707 and
    // the result (85, 51).
    const double k = 1 / std::sqrt(dx * dx / (a * a) + dy * dy / (b * b));
    return {IEVRound(cx + dx * k), IEVRound(cy + dy * k)};
}

void IECalloutTail(const TIEVRect& e, TIEVPoint tip, double factor, TIEVPoint& base1, TIEVPoint& base2,
                   double& angle1, double& angle2)
{
    const double a = std::abs(e.Right - e.Left) / 2.0, b = std::abs(e.Bottom - e.Top) / 2.0;
    const double cx = std::min(e.Left, e.Right) + a, cy = std::min(e.Top, e.Bottom) + b;
    double dx = tip.X - cx, dy = tip.Y - cy;
    const double len = std::hypot(dx, dy);
    if (len == 0 || a == 0 || b == 0) {
        base1 = base2 = {IEVRound(cx), IEVRound(cy)};
        angle1 = angle2 = 0;
        return;
    }
    dx /= len;
    dy /= len;
    // Half the width of the tail at its base. Half axes 50 and 30 with factor 0.35 give min(18,
    // 8.4) = 8.4. The 0.6 limit keeps both starting points inside the ellipse, so each line below
    // surely crosses it.
    const double u = std::min(0.6 * std::min(a, b), 0.3 * factor * (a + b));
    TIEVPoint bases[2];
    double angles[2];
    for (int s = 0; s < 2; ++s) {
        const double sign = s == 0 ? 1 : -1;
        // Each base point comes from a line parallel to the tail's axis, shifted sideways by u,
        // and followed toward the tip until it leaves the ellipse.
        const double px = cx - dy * u * sign, py = cy + dx * u * sign;
        // p + t d on the ellipse: the larger root lies toward the tip.
        const double qa = dx * dx / (a * a) + dy * dy / (b * b);
        const double qb = 2 * ((px - cx) * dx / (a * a) + (py - cy) * dy / (b * b));
        const double qc = (px - cx) * (px - cx) / (a * a) + (py - cy) * (py - cy) / (b * b) - 1;
        // The value is positive for a start inside the ellipse; the limit only guards against
        // rounding before the square root.
        const double disc = std::max(0.0, qb * qb - 4 * qa * qc);
        const double t = (-qb + std::sqrt(disc)) / (2 * qa);
        const double ex = px + t * dx, ey = py + t * dy;
        bases[s] = {IEVRound(ex), IEVRound(ey)};
        angles[s] = std::atan2(ey - cy, ex - cx) * 180 / std::numbers::pi;
    }
    int first = angles[0] <= angles[1] ? 0 : 1;
    base1 = bases[first];
    base2 = bases[1 - first];
    angle1 = angles[first];
    angle2 = angles[1 - first];
    // Around the left side the angles jump from 180 to -180. Base angles of -170 and 170 become
    // -190 and -170, so the tail's opening is 20 degrees and not 340. The points swap along with
    // their angles.
    if (angle2 - angle1 > 180) {
        angle2 -= 360;
        std::swap(angle1, angle2);
        std::swap(base1, base2);
    }
}

TIEVPoint IEPointAlong(TIEVPoint from, TIEVPoint to, double percent)
{
    const double f = std::clamp(percent, 0.0, 100.0) / 100;
    return {IEVRound(from.X + (double(to.X) - from.X) * f), IEVRound(from.Y + (double(to.Y) - from.Y) * f)};
}

void IEEllipseInscribedRect(const TIEVRect& r, TIEVPoint& topLeft, TIEVPoint& bottomRight)
{
    // For a box from (0, 0) to (100, 60) this gives (15, 9) and (85, 51), a rectangle that fits
    // inside the ellipse up to rounding. Swapped corners are put in order first.
    topLeft = IEEllipsePointToward(r, std::min(r.Left, r.Right), std::min(r.Top, r.Bottom));
    bottomRight = IEEllipsePointToward(r, std::max(r.Left, r.Right), std::max(r.Top, r.Bottom));
}

double IESegmentAngle(TIEVPoint from, TIEVPoint to)
{
    const int64_t dx = int64_t(to.X) - from.X, dy = int64_t(to.Y) - from.Y;
    if (dy == 0)
        return dx >= 0 ? 0 : std::numbers::pi;
    if (dx == 0)
        return dy < 0 ? std::numbers::pi / 2 : 3 * std::numbers::pi / 2;
    // Screen y grows downward, so dy is negated to count counter-clockwise: from (0, 0) to (10,
    // 10) the angle is 7/4 pi. A segment without length has already returned 0.
    double a = std::atan2(-double(dy), double(dx));
    if (a < 0)
        a += 2 * std::numbers::pi;
    return a;
}

// ---- Distances ----

namespace {

// The tail of a magnifier or a memo reaches the point: in its triangle, near its edges or tip.
bool TailReaches(int32_t x, int32_t y, TIEVPoint tip, TIEVPoint b1, TIEVPoint b2, double tolerance)
{
    if (IEPointInTriangle(x, y, tip.X, tip.Y, b1.X, b1.Y, b2.X, b2.Y))
        return true;
    // The sides reach 3 pixels and the tip 5 beyond the tolerance, so that a thin tail can still
    // be picked. With a tolerance of 2 that is 5 and 7 pixels.
    if (SegDist(x, y, b1, tip) <= tolerance + 3 || SegDist(x, y, b2, tip) <= tolerance + 3)
        return true;
    return std::hypot(double(x) - tip.X, double(y) - tip.Y) <= tolerance + 5;
}

double EdgesDistance(int32_t x, int32_t y, const TIEVRect& r)
{
    // Measures the frame only: a point deep inside is as far away as its nearest edge, and the
    // caller must set filled shapes to 0 itself.
    const TIEVPoint a{r.Left, r.Top}, b{r.Right, r.Top}, c{r.Right, r.Bottom}, d{r.Left, r.Bottom};
    return std::min({SegDist(x, y, a, b), SegDist(x, y, b, c), SegDist(x, y, c, d), SegDist(x, y, d, a)});
}

}  // namespace

double IEObjectDistance(const TIEVObject& o, int32_t x, int32_t y, const TIEVHitParams& hp,
                        const std::function<TCurvedLinePoints*(const TIEVObject&)>& curveOf)
{
    const double T = hp.Tolerance;
    auto penAllowance = [&](double d) {
        // Near the pen the distance snaps to 0. With pen 4, tolerance 2 and an unscaled screen the
        // reach is 3 + 2 + 3 = 8: a distance of 7 gives 0, while 9 gives 7.
        if (o.PenWidth > 0 && GetDPIScaled(3) + o.PenWidth / 2.0 + 1.5 * T > d)
            return 0.0;
        return std::max(0.0, d - o.PenWidth / 2.0);
    };
    TIEVRect r = IEOrderedRect(o);
    const bool solidMemo = o.Kind == vokMemo && o.BrushStyle == 0;
    // A solid memo is picked slightly outside its border, less so when zoomed in. Tail offsets
    // count from the unwidened rectangle, which is why it is fetched again further down.
    if (solidMemo) {
        const int32_t g = GetDPIScaled(hp.ZoomFactor > 1.1 ? 1 : 2);
        r = {r.Left - g, r.Top - g, r.Right + g, r.Bottom + g};
    }
    double d = 0;
    switch (o.Kind) {
    case vokLine:
    case vokLabelLine: {
        TCurvedLinePoints* curve = IEIsCurvedLine(o) && curveOf ? curveOf(o) : nullptr;
        // An entry without pixels or path, as for a curve in a box one pixel thin, must not be
        // asked, as it would report a miss everywhere.
        if (curve && (curve->HasPath || !curve->Points.empty()))
            d = IECurveDistance(x, y, curve, GetDPIScaled(2));
        else
            d = penAllowance(SegDist(x, y, {o.X1, o.Y1}, {o.X2, o.Y2}));
        d -= IEVRound(2 * hp.DpiFactor);
        if (o.LineShape >= 8 && o.LineShape <= 10)
            d -= o.PenWidth / 2.0;
        if (d < 1.5 * T)
            d = 0;
        return std::max(d, 0.0);
    }
    case vokEllipse: {
        // Only an ellipse with a clear brush and no tail is hollow; a magnifier is picked over its
        // whole lens.
        d = IEEllipseOutlineDistance(x, y, r, !(o.BrushStyle == 1 && !o.HasTail));
        if (o.HasTail && d > 0) {
            // This tip is an absolute bitmap position, unlike a memo's tips, which are offsets
            // from its corner.
            const TIEVPoint tip{o.TailX, o.TailY};
            const bool outside = o.CurveMode ? !IEPointInEllipse(tip, r)
                                             : !(tip.X >= r.Left && tip.X <= r.Right && tip.Y >= r.Top && tip.Y <= r.Bottom);
            if (outside) {
                TIEVPoint b1, b2;
                double a1, a2;
                IECalloutTail(r, tip, 0.35, b1, b2, a1, a2);
                if (TailReaches(x, y, tip, b1, b2, T))
                    d = 0;
            }
        } else if (!o.HasTail && o.BrushStyle == 1) {
            d = penAllowance(d);
        }
        return d;
    }
    case vokArc: return IEEllipseOutlineDistance(x, y, r, false);
    case vokMeasureLine: return SegDist(x, y, {o.X1, o.Y1}, {o.X2, o.Y2});
    case vokPolyline: {
        TCurvedLinePoints* curve = IEIsSmoothedPolyline(o) && curveOf ? curveOf(o) : nullptr;
        if (curve && curve->HasPath) {
            d = IECurveDistance(x, y, curve, GetDPIScaled(2));
        } else {
            // The stored points are scaled from PointsBox to the current rectangle: a box 100 wide
            // in an object 50 wide gives 0.5. A flat box keeps scale 1, which avoids dividing by
            // zero.
            const TIEVRect& b = o.PointsBox;
            const double bw = double(b.Right) - b.Left, bh = double(b.Bottom) - b.Top;
            const double sx = bw != 0 ? (double(o.X2) - o.X1) / bw : 1.0, sy = bh != 0 ? (double(o.Y2) - o.Y1) / bh : 1.0;
            d = IEPointPolylineDistance(x, y, o.Points.data(), o.PointCount(), b.Left, b.Top, o.X1, o.Y1, sx, sy,
                                        o.Closed != 0);
        }
        return penAllowance(d);
    }
    case vokAngleMeasure: {
        const int32_t n = IEDefinedPoints(o.AnglePoints);
        return IEPointPolylineDistance(x, y, o.AnglePoints.data(), n, 0, 0, 0, 0, 1, 1, false);
    }
    case vokMemo:
        if (o.CurveMode) {
            d = IEEllipseOutlineDistance(x, y, r, true);
            const TIEVRect box = IEOrderedRect(o);
            for (int t = 0; t < 2 && d > 0; ++t) {
                if (t == 1 && !o.HasSecondTail)
                    break;
                const TIEVPoint tip{box.Left + (t == 0 ? o.TailX : o.Tail2X), box.Top + (t == 0 ? o.TailY : o.Tail2Y)};
                if (IEPointInEllipse(tip, box))
                    continue;
                TIEVPoint b1, b2;
                double a1, a2;
                // The factor 0.35 is also the one the painter passes, so the picked triangle
                // matches the drawn one.
                IECalloutTail(box, tip, 0.35, b1, b2, a1, a2);
                if (TailReaches(x, y, tip, b1, b2, T))
                    d = 0;
            }
            return d;
        }
        break;
    case vokBox:
        if (o.AltMode && o.HighlightShape == 2)
            return IEEllipseOutlineDistance(x, y, r, true);
        break;
    default: break;
    }
    // Boxes, pictures, texts and rectangular memos: the four edges.
    TIEVRect e = r;
    // Without a pen the last column and row are left out. The size test keeps the rectangle
    // ordered.
    if ((o.Kind == vokBox || o.Kind == vokMemo) && o.PenWidth == 0 && e.Right > e.Left && e.Bottom > e.Top) {
        --e.Right;
        --e.Bottom;
    }
    d = EdgesDistance(x, y, e);
    const bool countsInside = o.Kind == vokPicture || o.Kind == vokText || o.Kind == vokMemo ||
                              (o.Kind == vokBox && o.BrushStyle != 1);
    if (countsInside && x >= e.Left && x <= e.Right && y >= e.Top && y <= e.Bottom)
        d = 0;
    if (o.Kind == vokBox && o.BrushStyle == 1)
        d = penAllowance(d);
    if (solidMemo && d > 0) {
        const TIEVRect box = IEOrderedRect(o);
        for (int t = 0; t < 2 && d > 0; ++t) {
            const TIEVTail tail = t == 0 ? TIEVTail::First : TIEVTail::Second;
            if (t == 1 && !o.HasSecondTail)
                break;
            // A tail whose tip lies inside is not drawn, so it must not be picked either; the
            // second tail is still examined.
            if (IETailTipInside(o, tail))
                continue;
            const TIEVPoint tip{box.Left + (t == 0 ? o.TailX : o.Tail2X), box.Top + (t == 0 ? o.TailY : o.Tail2Y)};
            TIEVPoint b1, b2;
            IETailBasePoints(o, tail, b1, b2);
            if (TailReaches(x, y, tip, b1, b2, T))
                d = 0;
        }
    }
    return d;
}

/*
 * Keeps the geometry of vector objects consistent when their boxes change, above all the balloon
 * tails of memos. A tail tip is stored relative to the box's ordered left/top corner, and its base
 * as two percentages along one side. IESetObjectRect records where the tips lie, writes the new
 * box, then puts the tips back through the clamping, projecting and layout functions, which read
 * the box from the object and so must run after it is written. The remaining functions are
 * independent helpers for moving objects, straightening polylines, angle boxes and
 * point-to-segment distances.
 */
#include "drawing/ObjectBoxes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "drawing/ObjectGeometry.h"

namespace {

// References into the object's own fields, so one piece of code can edit either tail in place; it
// must not outlive the object.
struct TTailRef {
    int32_t& X;
    int32_t& Y;
    int32_t& Side;
    double& From;
    double& To;
    uint8_t& Flag;
};

TTailRef Tail(TIEVObject& o, TIEVTail t)
{
    if (t == TIEVTail::First)
        return {o.TailX, o.TailY, o.TailSide, o.TailBaseFrom, o.TailBaseTo, o.TailFlag};
    return {o.Tail2X, o.Tail2Y, o.Tail2Side, o.Tail2BaseFrom, o.Tail2BaseTo, o.Tail2Flag};
}

TIEVTail Other(TIEVTail t) { return t == TIEVTail::First ? TIEVTail::Second : TIEVTail::First; }

// The first tail always counts as present; only the second has a switch.
bool TailEnabled(const TIEVObject& o, TIEVTail t) { return t == TIEVTail::First || o.HasSecondTail != 0; }

int32_t Width(const TIEVObject& o) { return std::abs(o.X2 - o.X1); }
int32_t Height(const TIEVObject& o) { return std::abs(o.Y2 - o.Y1); }

// Which border line a tip sits on before the box changes, and where along it.
enum class TBorder { None, Top, Bottom, Left, Right };

// Allows one pixel of tolerance across the border but none along it. The order of the tests
// decides corners: (0, 0) is Top, not Left.
TBorder BorderOf(int32_t x, int32_t y, int32_t w, int32_t h)
{
    if (y >= -1 && y <= 1 && x >= 0 && x <= w)
        return TBorder::Top;
    if (std::abs(y - h) <= 1 && x >= 0 && x <= w)
        return TBorder::Bottom;
    if (x >= -1 && x <= 1 && y >= 0 && y <= h)
        return TBorder::Left;
    if (std::abs(x - w) <= 1 && y >= 0 && y <= h)
        return TBorder::Right;
    return TBorder::None;
}

// (a, b): how far a base reaches before and after its centre on a side of length l.
void BaseSpread(int32_t l, int32_t& a, int32_t& b)
{
    // Percentages of the side, shrinking as it grows: length 75 has index 2 and gives 8 and 8, and
    // from 120 on the last entries, 5 and 6, apply.
    static const int32_t as[] = {9, 8, 8, 7, 7, 6, 6, 5};
    static const int32_t bs[] = {9, 9, 8, 8, 7, 7, 6, 6};
    if (l < 50) {
        a = b = 10;
        return;
    }
    const int32_t i = std::min((l - 50) / 10, 7);
    a = as[i];
    b = bs[i];
}

}  // namespace

double IEBalloonScale(int32_t scaleMode)
{
    switch (scaleMode) {
    case 0: return 1.5;
    case 2: return 2.5;
    case 3: return 3.0;
    default: return 2.0;
    }
}

bool IEPointInEllipse(TIEVPoint point, const TIEVRect& box)
{
    const double a = (box.Right - box.Left) / 2.0, b = (box.Bottom - box.Top) / 2.0;
    // For half-axes above 8, the point's distance from the centre is compared with that of the
    // outline point in its direction, plus 5 pixels of tolerance. Smaller boxes are tested as a
    // rectangle widened by 4 instead.
    if (std::abs(a) > 8 && std::abs(b) > 8) {
        const double cx = box.Left + a, cy = box.Top + b;
        const TIEVPoint e = IEEllipsePointToward(box, point.X, point.Y);
        return std::hypot(point.X - cx, point.Y - cy) <= std::hypot(e.X - cx, e.Y - cy) + 5;
    }
    // The box's corners may come in either order, so they are sorted before the comparison.
    const int32_t l = std::min(box.Left, box.Right), r = std::max(box.Left, box.Right);
    const int32_t t = std::min(box.Top, box.Bottom), bt = std::max(box.Top, box.Bottom);
    return point.X >= l - 4 && point.X <= r + 4 && point.Y >= t - 4 && point.Y <= bt + 4;
}

bool IETailTipInside(const TIEVObject& memo, TIEVTail tail)
{
    const TIEVRect box = IEOrderedRect(memo);
    const int32_t x = tail == TIEVTail::First ? memo.TailX : memo.Tail2X;
    const int32_t y = tail == TIEVTail::First ? memo.TailY : memo.Tail2Y;
    if (memo.CurveMode)
        return IEPointInEllipse({box.Left + x, box.Top + y}, box);
    // One pixel beyond the border still counts as inside, so a tip lying on the border is an
    // inside tip, and IELayoutMemoTail leaves it alone.
    return x >= -1 && x <= Width(memo) + 1 && y >= -1 && y <= Height(memo) + 1;
}

void IETailBasePoints(const TIEVObject& memo, TIEVTail tail, TIEVPoint& start, TIEVPoint& end)
{
    const TIEVRect box = IEOrderedRect(memo);
    const int32_t w = box.Right - box.Left, h = box.Bottom - box.Top;
    const bool first = tail == TIEVTail::First;
    const int32_t side = first ? memo.TailSide : memo.Tail2Side;
    const double from = first ? memo.TailBaseFrom : memo.Tail2BaseFrom;
    const double to = first ? memo.TailBaseTo : memo.Tail2BaseTo;
    // Sides are 1 top, 2 bottom, 3 left, 4 right. On a top side 200 wide, a base from 20 to 31
    // starts 40 and ends 62 pixels right of the box's left edge. With any other side value both
    // points are (0, 0), not relative to the box.
    switch (side) {
    case 1:
    case 2: {
        const int32_t y = side == 1 ? box.Top : box.Bottom;
        start = {box.Left + IEVRound(w * from / 100), y};
        end = {box.Left + IEVRound(w * to / 100), y};
        break;
    }
    case 3:
    case 4: {
        const int32_t x = side == 3 ? box.Left : box.Right;
        start = {x, box.Top + IEVRound(h * from / 100)};
        end = {x, box.Top + IEVRound(h * to / 100)};
        break;
    }
    default: start = end = {0, 0};
    }
}

// The tip is turned into drawing coordinates for the projection and back into an offset from the
// box corner for storage.
void IEProjectTailTip(TIEVObject& memo, TIEVTail tail)
{
    TTailRef t = Tail(memo, tail);
    const TIEVRect box = IEOrderedRect(memo);
    const TIEVPoint p = IEEllipsePointToward(box, box.Left + t.X, box.Top + t.Y);
    t.X = p.X - box.Left;
    t.Y = p.Y - box.Top;
}

void IEClampMemoTailTip(TIEVObject& memo, TIEVTail tail)
{
    if (!IETailTipInside(memo, tail))
        return;
    if (memo.CurveMode) {
        IEProjectTailTip(memo, tail);
        return;
    }
    TTailRef t = Tail(memo, tail);
    const int32_t w = Width(memo), h = Height(memo);
    // Distances to the four borders; the tip moves to the nearest, ties going in the order top,
    // bottom, left, right. In a box of 100 by 60 the tip (90, 30) has distances 30, 30, 90 and 10,
    // so its X becomes 100.
    const int32_t top = t.Y, bottom = h - t.Y, left = t.X, right = w - t.X;
    const int32_t best = std::min({top, bottom, left, right});
    if (best == top)
        t.Y = 0;
    else if (best == bottom)
        t.Y = h;
    else if (best == left)
        t.X = 0;
    else
        t.X = w;
}

// Chooses the side a tail leaves from and places its base there. Only rectangular memos whose tip
// lies outside the box are handled. It may also move the other tail's tip when that lies on the
// border under the new base.
void IELayoutMemoTail(TIEVObject& memo, TIEVTail tail)
{
    if (memo.CurveMode || IETailTipInside(memo, tail))
        return;
    TTailRef t = Tail(memo, tail);
    const int32_t w = Width(memo), h = Height(memo);
    const int32_t x = t.X, y = t.Y;
    int32_t side = 0;
    // Above or below the box, a tip belongs to the left or right side only when it is more than
    // twice as far out sideways as vertically. At y = -10, x = -30 gives the left side, but x =
    // -15 the top.
    if (y <= 0)
        side = x < 2 * y ? 3 : (x - w > 2 * std::abs(y) ? 4 : 1);
    else if (y >= h)
        side = x < -2 * (y - h) ? 3 : (x - w > 2 * (y - h) ? 4 : 2);
    else
        side = x <= 0 ? 3 : (x >= w ? 4 : 0);
    if (side == 0)
        return;
    // A set flag keeps the base as it is for as long as the tip stays on the same side; a change
    // of side clears it.
    if (side == t.Side && t.Flag)
        return;
    const bool sameSide = side == t.Side;
    t.Side = side;
    t.Flag = 0;
    const bool horizontal = side == 1 || side == 2;
    const int32_t l = horizontal ? w : h;
    const int32_t s = horizontal ? x : y;
    // s is the tip's place along the side, o its distance out from it.
    const int32_t o = side == 1 ? std::abs(y) : side == 2 ? y - h : side == 3 ? std::abs(x) : x - w;
    int32_t position;
    // On an unchanged side the base changes halves only when the tip is clearly over the other
    // half, so that small movements do not make it jump. With l = 200 and the base in the first
    // half, a tip at s = 150 moves it when o is 30, but not when o is 60, since l / 4 is 50.
    if (sameSide) {
        if (t.To <= 60 && !(s < l && (s <= l / 2 || o >= l / 4)))
            position = 2;
        else if (t.From >= 40 && (s < 1 || (s < l / 2 && o < l / 4)))
            position = 1;
        else
            return;
    } else {
        position = s > l / 2 ? 2 : 1;
    }
    int32_t a = 10, b = 10;
    if (l < 30) {
        t.From = 40;
        t.To = 60;
    } else if (l < 50) {
        t.From = position == 1 ? 30 : 50;
        t.To = position == 1 ? 50 : 70;
        return;
    } else {
        // The base lies around the quarter point of its half: for l = 200 the spread is 5 and 6,
        // so position 1 gives 20 to 31 and position 2 gives 70 to 81.
        BaseSpread(l, a, b);
        const double centre = position == 1 ? 25 : 75;
        t.From = centre - a;
        t.To = centre + b;
    }
    const TIEVTail other = Other(tail);
    if (!TailEnabled(memo, other))
        return;
    TTailRef u = Tail(memo, other);
    const bool otherDrawn = !IETailTipInside(memo, other);
    if (otherDrawn && u.Side == side) {
        // Two bases at the same place would overlap, so this one shifts by its width plus 5
        // towards the middle. If both start at 20 with a spread of 5 and 6, this one becomes 36 to
        // 47.
        const bool coincide = tail == TIEVTail::First ? t.From == u.From : std::abs(t.From - u.From) < 5;
        if (coincide) {
            if (u.From > 50)
                t.From = std::max(0.0, t.From - (a + b + 5));
            else
                t.From = std::min(100.0, t.From + (a + b + 5));
            t.To = std::min(100.0, t.From + a + b);
        }
    } else if (!otherDrawn) {
        // The other tip lies on this side's border line under this base: move it along the border.
        bool onLine = false;
        int32_t along = 0;
        switch (side) {
        case 1: onLine = u.Y >= 0 && u.Y <= 2; along = u.X; break;
        case 2: onLine = std::abs(u.Y - h) <= 1; along = u.X; break;
        case 3: onLine = u.X >= 0 && u.X <= 2; along = u.Y; break;
        default: onLine = std::abs(u.X - w) <= 1; along = u.Y; break;
        }
        // Back to pixels, with 5 of margin at both ends. A base of 20 to 31 on a side of 200
        // covers 40 to 62, so a border tip between 35 and 67 moves to 150, in the other half.
        const double startPx = t.From * l / 100, endPx = t.To * l / 100;
        if (onLine && along >= startPx - 5 && along <= endPx + 5) {
            const int32_t target = std::clamp(IEVRound(l * (t.To >= 60 ? 0.25 : 0.75)), 0, l);
            if (horizontal)
                u.X = target;
            else
                u.Y = target;
        }
    }
}

void IESetObjectRect(TIEVObject& o, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    // Only memos have tails to carry along; other kinds just take the coordinates as given,
    // without ordering them.
    if (o.Kind != vokMemo) {
        o.X1 = left;
        o.Y1 = top;
        o.X2 = right;
        o.Y2 = bottom;
        return;
    }
    const TIEVTail tails[] = {TIEVTail::First, TIEVTail::Second};
    if (o.CurveMode) {
        // The lower bound keeps the scaling below from dividing by zero when the old box had no
        // width or height.
        const double oldW = std::max(double(Width(o)), 0.00001), oldH = std::max(double(Height(o)), 0.00001);
        bool wasInside[2];
        // Must be asked before the box is written, since the test reads the box from the object.
        for (int i = 0; i < 2; ++i)
            wasInside[i] = IETailTipInside(o, tails[i]);
        o.X1 = left;
        o.Y1 = top;
        o.X2 = right;
        o.Y2 = bottom;
        const int32_t w = Width(o), h = Height(o);
        for (int i = 0; i < 2; ++i) {
            // A tip outside both the old and the new box keeps its stored offset, and so moves
            // along with the box's corner.
            if (!TailEnabled(o, tails[i]) || !(wasInside[i] || IETailTipInside(o, tails[i])))
                continue;
            TTailRef t = Tail(o, tails[i]);
            // Scales the tip with the box: X 30 in a width of 100 becomes 60 in a width of 200. A
            // box of 20 pixels or less in either direction gets a fixed place at the bottom
            // instead, three quarters along for the first tail and one quarter for the second.
            if (w > 20 && h > 20) {
                t.X = IEVRound(t.X * w / oldW);
                t.Y = IEVRound(t.Y * h / oldH);
            } else {
                t.X = IEVRound((i == 0 ? 0.75 : 0.25) * w);
                t.Y = h;
            }
            IEProjectTailTip(o, tails[i]);
        }
        return;
    }
    const TIEVRect old = IEOrderedRect(o);
    const int32_t oldW = old.Right - old.Left, oldH = old.Bottom - old.Top;
    TBorder border[2];
    double ratio[2] = {0, 0};
    TIEVPoint absolute[2];
    // Taken from the old box: the share along the border for tips on it, and the drawing position
    // for the others.
    for (int i = 0; i < 2; ++i) {
        TTailRef t = Tail(o, tails[i]);
        border[i] = BorderOf(t.X, t.Y, oldW, oldH);
        if (border[i] == TBorder::Top || border[i] == TBorder::Bottom)
            ratio[i] = oldW > 0 ? double(t.X) / oldW : 0;
        else if (border[i] != TBorder::None)
            ratio[i] = oldH > 0 ? double(t.Y) / oldH : 0;
        absolute[i] = {old.Left + t.X, old.Top + t.Y};
    }
    o.X1 = left;
    o.Y1 = top;
    o.X2 = right;
    o.Y2 = bottom;
    const TIEVRect box = IEOrderedRect(o);
    const int32_t w = box.Right - box.Left, h = box.Bottom - box.Top;
    for (int i = 0; i < 2; ++i) {
        if (!TailEnabled(o, tails[i]))
            continue;
        TTailRef t = Tail(o, tails[i]);
        switch (border[i]) {
        // Border tips keep their share of the side: 25 on a top border 100 wide becomes 50 when
        // the width is 200.
        case TBorder::Top: t.X = std::clamp(IEVRound(ratio[i] * w), 0, w); t.Y = 0; break;
        case TBorder::Bottom: t.X = std::clamp(IEVRound(ratio[i] * w), 0, w); t.Y = h; break;
        case TBorder::Left: t.Y = std::clamp(IEVRound(ratio[i] * h), 0, h); t.X = 0; break;
        case TBorder::Right: t.Y = std::clamp(IEVRound(ratio[i] * h), 0, h); t.X = w; break;
        case TBorder::None:
            // A free tip stays where it is in the drawing, so its offset changes with the corner.
            // If the new box now covers it, the clamp brings it to the border.
            t.X = absolute[i].X - box.Left;
            t.Y = absolute[i].Y - box.Top;
            IEClampMemoTailTip(o, tails[i]);
            break;
        }
        IELayoutMemoTail(o, tails[i]);
    }
}

void IEMoveObjectBy(TIEVObject& o, int32_t dx, int32_t dy)
{
    // Tail tips are offsets from the box and follow by themselves; the angle points are drawing
    // coordinates and must be moved too.
    o.X1 += dx;
    o.X2 += dx;
    o.Y1 += dy;
    o.Y2 += dy;
    if (o.Kind == vokAngleMeasure)
        for (TIEVPoint& p : o.AnglePoints) {
            p.X += dx;
            p.Y += dy;
        }
}

// Works in place and keeps the number of points; a removed step leaves points with equal
// coordinates. Steps are taken to be horizontal or vertical: one that changes Y counts as vertical
// whatever its X does.
void IEStraightenPolyline(std::vector<TIEVPoint>& p, int32_t threshold)
{
    enum TDir { None, Right, Left, Down, Up };
    auto dirOf = [&](size_t i) {
        const TIEVPoint &a = p[i - 1], &b = p[i];
        if (a.Y == b.Y)
            return b.X > a.X ? Right : Left;
        return b.Y > a.Y ? Down : Up;
    };
    auto horizontal = [](TDir d) { return d == Right || d == Left; };
    const size_t n = p.size();
    TDir lastKept = None;
    bool pending = false, pendingOnX = false;
    int32_t oldValue = 0, newValue = 0;
    size_t start = 0;
    while (start + 1 < n) {
        // The run: the longest sequence of steps of one direction from start (equal points skipped).
        size_t end = start + 1;
        // Equal points have no direction, so they are skipped before dirOf is asked; if only equal
        // points remain, the loop ends.
        while (end < n && p[end] == p[end - 1])
            ++end;
        if (end >= n)
            break;
        const TDir dir = dirOf(end);
        while (end + 1 < n && (p[end + 1] == p[end] || dirOf(end + 1) == dir))
            ++end;
        // The run before was flattened, so points of this run that still carry its old coordinate
        // take the new one.
        if (pending)
            for (size_t i = start; i <= end; ++i) {
                int32_t& c = pendingOnX ? p[i].X : p[i].Y;
                if (c == oldValue)
                    c = newValue;
            }
        const int32_t length =
            horizontal(dir) ? std::abs(p[end].X - p[start].X) : std::abs(p[end].Y - p[start].Y);
        // A short run also stays when it goes the same way as the last one kept.
        if (length > threshold || dir == lastKept) {
            lastKept = dir;
            pending = false;
        } else {
            const bool finalRun = end + 1 >= n;
            const bool onX = horizontal(dir);
            // The run is flattened onto its end, or onto its start when it is the last, so the
            // final run does not move its start. A run from X 100 to 104 with threshold 10 becomes
            // 104 throughout, or 100 if last.
            const int32_t value = onX ? (finalRun ? p[start].X : p[end].X) : (finalRun ? p[start].Y : p[end].Y);
            const int32_t before = onX ? (finalRun ? p[end].X : p[start].X) : (finalRun ? p[end].Y : p[start].Y);
            for (size_t i = start; i <= end; ++i) {
                if (finalRun ? i == start : i == end)
                    continue;
                (onX ? p[i].X : p[i].Y) = value;
            }
            pending = before != value;
            pendingOnX = onX;
            oldValue = before;
            newValue = value;
            if (lastKept == None)
                lastKept = onX ? Down : Right;
        }
        if (start + 1 < n) {
            if (horizontal(dir) && p[start + 1].Y != p[start].Y)
                p[start + 1].X = p[start].X;
            else if (!horizontal(dir) && p[start + 1].X != p[start].X)
                p[start + 1].Y = p[start].Y;
        }
        // The next run starts at this one's end point, which both share; end is at least start +
        // 1, so the loop always advances.
        start = end;
    }
}

TIEVRect IEAngleObjectBox(const std::array<TIEVPoint, 3>& pts)
{
    const TIEVPoint v = pts[1];
    // The box is centred on the middle point, and the larger coordinate of the two outer points
    // gives each half-size. Centre (50, 50) with (80, 20) and (60, 90) gives 30 and 40, so the box
    // is 20, 10, 80, 90.
    const int32_t dx = std::abs(v.X - std::max(pts[0].X, pts[2].X));
    const int32_t dy = std::abs(v.Y - std::max(pts[0].Y, pts[2].Y));
    return {v.X - dx, v.Y - dy, v.X + dx, v.Y + dy};
}

int32_t IEDefinedPoints(const std::array<TIEVPoint, 3>& pts)
{
    int32_t n = 0;
    // Counts up to the first unset point, judged by X alone; set points after a gap are not
    // counted.
    while (n < 3 && pts[size_t(n)].X != kUnsetPoint)
        ++n;
    return n;
}

double IEPointSegmentDistanceEx(TIEVPoint p, TIEVPoint a, TIEVPoint b, int32_t& side)
{
    const double dx = double(b.X) - a.X, dy = double(b.Y) - a.Y;
    const double len2 = dx * dx + dy * dy;
    // A segment of no length has no direction, and the division by len2 below would fail; the
    // distance to its single point is used.
    if (len2 == 0) {
        side = 0;
        return std::hypot(double(p.X) - a.X, double(p.Y) - a.Y);
    }
    // t is the foot of the perpendicular as a share of the segment: 0 at a, 1 at b. For a (0, 0),
    // b (10, 0), the point (5, 3) has t 0.5 and distance 3, while (-3, 4) has t -0.3, side 1 and
    // distance 5.
    const double t = ((double(p.X) - a.X) * dx + (double(p.Y) - a.Y) * dy) / len2;
    if (t >= 0 && t <= 1) {
        side = 0;
        return std::abs((double(p.X) - a.X) * dy - (double(p.Y) - a.Y) * dx) / std::sqrt(len2);
    }
    const TIEVPoint e = t < 0 ? a : b;
    // Only points past an end come here; beyond 45000 on either axis, side -1 marks the returned
    // 1000000 as no measured distance.
    if (std::abs(p.X - e.X) > 45000 || std::abs(p.Y - e.Y) > 45000) {
        side = -1;
        return 1000000;
    }
    side = t < 0 ? 1 : 2;
    return std::hypot(double(p.X) - e.X, double(p.Y) - e.Y);
}

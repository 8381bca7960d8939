// Transition effects that reveal the end frame through a clip region: curved and circular
// wipes, bars, crisscross, shredded and speckled wipes, diagonal wipes and sweeps, the starburst,
// the shred grids, the sweeps, the rotating shapes, blinds and rectangles.
//
// Regions made only of rectangles are drawn as in-place copies of each rectangle (the union of
// copies is the copy of the union); curves and polygons become a painter clip path (winding
// fill); the one intersection goes through a coverage mask.
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "views/TransitionDrawing.h"
#include "imaging/IENumeric.h"
#include "views/TransitionEffectTable.h"

using transition::h;
using transition::TEdges;
using Rects = std::vector<TEdges>;

namespace {

// Derives the locals W, H, X, Y and S that an effect works with from Rect, Step and Percent. The
// void casts keep an effect that uses only some of them free of unused warnings. The last line has
// no semicolon, so the macro is written like a statement.
#define EXTENTS                                                                                            \
    (void)StartFrame;                                                                                      \
    const TTransitionExtents e = CalcTransitionExtents(Rect, Step, Percent);                               \
    const int32_t W = e.W, H = e.H, X = e.X, Y = e.Y, S = e.S;                                             \
    (void)W, (void)H, (void)X, (void)Y, (void)S;                                                           \
    (void)Random

// Raises zero and negative values to 1. The results serve as divisors and band periods, where 0
// would divide by zero or keep a loop such as the one in BlindRows from ending.
int32_t RegionDivisor(int32_t s)
{
    return std::max(s, 1);
}

// Empty and inverted rectangles are dropped here, so the builders can pass computed edges
// untested: an extent of 0, or a random end that falls behind its start, adds nothing. Right and
// bottom are exclusive. Nothing is clipped, so a stored rectangle may reach outside the frame.
void Add(Rects& out, int32_t l, int32_t t, int32_t r, int32_t b)
{
    if (r > l && b > t)
        out.push_back({l, t, r, b});
}

// The end frame is painted at 0,0, so each revealed pixel lands on its own position and the path
// alone decides what shows. An empty path returns before a painter is opened.
void DrawThrough(QImage& work, const QImage& end, const QPainterPath& clip)
{
    if (clip.isEmpty())
        return;
    QPainter p(&work);
    p.setClipPath(clip);
    p.drawImage(0, 0, end);
}

// The rounded rectangle of a region: corner ellipse cw x ch.
QPainterPath RoundRect(int32_t l, int32_t t, int32_t r, int32_t b, int32_t cw, int32_t ch)
{
    QPainterPath path;
    // Qt takes radii, while cw and ch are the full size of the corner ellipse, hence the halves.
    // Negative sizes give square corners, and an inverted rectangle leaves the path empty, which
    // DrawThrough skips.
    if (r > l && b > t)
        path.addRoundedRect(QRectF(l, t, r - l, b - t), std::max(cw, 0) / 2.0, std::max(ch, 0) / 2.0);
    return path;
}

QPainterPath Polygon(const QPolygon& points)
{
    QPainterPath path;
    // A path fills odd-even by default, which can leave holes where an outline overlaps itself.
    path.setFillRule(Qt::WindingFill);
    path.addPolygon(QPolygonF(points));
    path.closeSubpath();
    return path;
}

void AddTriangle(QPainterPath& path, QPoint a, QPoint b, QPoint c)
{
    // addPolygon leaves its subpath open; closing it finishes this triangle before the next one is
    // added to the same path.
    path.addPolygon(QPolygonF(QPolygon({a, b, c})));
    path.closeSubpath();
}

QPainterPath Triangles(std::initializer_list<std::array<QPoint, 3>> triangles)
{
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    for (const auto& t : triangles)
        AddTriangle(path, t[0], t[1], t[2]);
    return path;
}

// ---- Region builders ----

// Bands 5 pixels high (strips 5 wide) in two interleaved sets: A and V are the horizontal and
// vertical extents, twice the effect's extent when set one fills in the first half and set two
// in the second.
Rects BarsRegion(int32_t A, int32_t V, int32_t W, int32_t ColumnMode, int32_t RowMode, int32_t Snap, int32_t H)
{
    Rects out;
    if (RowMode != 0) {
        // W < A means the first set already spans the full width, and what A has beyond W is the
        // length of the second set. With W = 100 and A = 130 in mode 1, the first set covers 0 to
        // 100 and the second runs from 2 * 100 - 130 = 70 to 100.
        if (W < A) {
            // The limit of H + 5 covers a partial band at the bottom. With H = 12, i takes 5 and
            // 15, which gives bands from 0 to 20; stopping at H would leave out rows 10 and 11.
            for (int32_t i = 5; i < H + 5; i += 10) {
                Add(out, 0, i - 5, W, i);
                // Modes 1 and 2 bring both sets in from the same side, right and left. Modes 4 and
                // 5 change sides between the halves: 4 starts from the left and finishes from the
                // right, 5 the reverse. Mode 3 adds no second set here, so its callers pass an
                // extent that is not doubled.
                if (RowMode == 1 || RowMode == 4)
                    Add(out, 2 * W - A, i, W, i + 5);
                if (RowMode == 2 || RowMode == 5)
                    Add(out, 0, i, A - W, i + 5);
            }
        } else {
            // An extent within Snap of the far side counts as complete, so the first half does not
            // end with a narrow gap. With W = 100, A = 96 and Snap = 5, 100 < 101 holds and A
            // becomes 100.
            if (W < A + Snap)
                A = W;
            for (int32_t i = 0; i < H + 5; i += 10) {
                if (RowMode == 1 || RowMode == 5)
                    Add(out, W - A, i, W, i + 5);
                if (RowMode == 2 || RowMode == 4)
                    Add(out, 0, i, A, i + 5);
                // Both sets move at once, one from each side, so the frame is complete when A
                // equals W.
                if (RowMode == 3) {
                    Add(out, 0, i + 5, A, i + 10);
                    Add(out, W - A, i, W, i + 5);
                }
            }
        }
    }
    if (ColumnMode != 0) {
        // Columns follow the row logic with the axes exchanged: 1 is the bottom, 2 the top. With
        // both modes set, the result is the union of rows and columns.
        if (H < V) {
            for (int32_t j = 5; j < W + 5; j += 10) {
                Add(out, j - 5, 0, j, H);
                if (ColumnMode == 1 || ColumnMode == 4)
                    Add(out, j, 2 * H - V, j + 5, H);
                if (ColumnMode == 2 || ColumnMode == 5)
                    Add(out, j, 0, j + 5, V - H);
            }
        } else {
            if (H < V + Snap)
                V = H;
            for (int32_t j = 0; j < W + 5; j += 10) {
                if (ColumnMode == 1 || ColumnMode == 5)
                    Add(out, j, H - V, j + 5, H);
                if (ColumnMode == 2 || ColumnMode == 4)
                    Add(out, j, 0, j + 5, V);
                if (ColumnMode == 3) {
                    Add(out, j + 5, 0, j + 10, V);
                    Add(out, j, H - V, j + 5, H);
                }
            }
        }
    }
    return out;
}

// Bands 5 pixels high whose ends are ragged by random amounts until the extent reaches the far
// side; mode 1 and 2 come from one side, 3 goes out from the middle, 4 comes in from both sides.
Rects ShredRegion(int32_t X, int32_t Y, int32_t W, int32_t ColumnMode, int32_t RowMode, int32_t H,
                  TIETransitionRandom& random)
{
    Rects out;
    if (RowMode != 0) {
        const int32_t J = X < W ? W / 7 : 0;
        for (int32_t top = 0; top < H; top += 5) {
            // Each band is made taller by the remainder of H / 5 while the step stays 5. With H =
            // 102 a band is 7 high and overlaps the next by 2, and the last one starts at 100 and
            // passes the bottom edge. Where bands overlap, the longer one shows.
            const int32_t bottom = top + 5 + H % 5;
            // The difference of two draws can lengthen or shorten the band. Separate variables fix
            // the order in which numbers are taken from the generator; modes 3 and 4 take two more
            // per band for their second end.
            const int32_t r1 = random.Random(J), r2 = random.Random(J);
            switch (RowMode) {
            case 1: Add(out, W - X + r1 - r2, top, W, bottom); break;
            case 2: Add(out, 0, top, X + r1 - r2, bottom); break;
            case 3: {
                const int32_t r3 = random.Random(J), r4 = random.Random(J);
                // The two parts share the edge h(W) but use separate pairs of draws, so their
                // outer ends are ragged independently.
                Add(out, h(W - X + r1 - r2), top, h(W), bottom);
                Add(out, h(W), top, h(X + W + r3 - r4), bottom);
                break;
            }
            case 4: {
                const int32_t r3 = random.Random(J), r4 = random.Random(J);
                Add(out, W - h(X + r1 - r2), top, W, bottom);
                Add(out, 0, top, h(X + r3 - r4), bottom);
                break;
            }
            default: break;
            }
        }
    }
    if (ColumnMode != 0) {
        // The column pass draws after the row pass, so when both directions are used the column
        // shapes depend on how many numbers the rows took.
        const int32_t J = Y < H ? H / 7 : 0;
        for (int32_t left = 0; left < W; left += 5) {
            const int32_t right = left + 5 + W % 5;
            const int32_t r1 = random.Random(J), r2 = random.Random(J);
            switch (ColumnMode) {
            case 1: Add(out, left, H - Y + r1 - r2, right, H); break;
            case 2: Add(out, left, 0, right, Y + r1 - r2); break;
            case 3: {
                const int32_t r3 = random.Random(J), r4 = random.Random(J);
                Add(out, left, h(H - Y + r1 - r2), right, h(H));
                Add(out, left, h(H), right, h(Y + H + r3 - r4));
                break;
            }
            case 4: {
                const int32_t r3 = random.Random(J), r4 = random.Random(J);
                Add(out, left, H - h(Y + r1 - r2), right, H);
                Add(out, left, 0, right, h(Y + r3 - r4));
                break;
            }
            default: break;
            }
        }
    }
    return out;
}

// A solid band up to the edge plus random cells in a zone ahead of it, denser near the edge.
Rects SpeckleRegion(int32_t X, int32_t Y, int32_t W, int32_t ColumnMode, int32_t RowMode, int32_t H,
                    TIETransitionRandom& random)
{
    Rects out;
    if (RowMode != 0) {
        // Z is the depth of the speckled zone, C the cell size and n the number of cells across
        // the zone. W = 1000 gives Z = 100, C = 5, n = 20 and limit = 60 / 4 = 15. Once X reaches
        // W, Z and n are 0, the cell loop does not run and only the solid band is left.
        const int32_t Z = X < W ? W / 10 : 0;
        const int32_t C = std::max(Z / 20, 2), n = Z / C, limit = ((3 * Z) / C) / 4;
        for (int32_t top = 0; top < H; top += std::max(C / 2, 1)) {
            if (RowMode == 1)
                Add(out, W - X, top, W, top + C);
            else if (RowMode == 2)
                Add(out, 0, top, X, top + C);
            for (int32_t i = n; i >= 1; --i) {
                const int32_t flag = i <= limit ? 1 : 0;
                // A draw of 0 keeps the cell at any distance, a draw of 1 only up to limit. The
                // argument of Random grows with i, which thins the cells out away from the edge.
                if (random.Random(i) > flag)
                    continue;
                // Cell 1 touches the solid band and cell n lies farthest out. With X = 300 and C =
                // 5, mode 2 puts cell 1 at 300 to 305; with W = 1000, mode 1 puts it at 695 to
                // 700.
                if (RowMode == 1)
                    Add(out, W - X - i * C, top, W - X - i * C + C, top + C);
                else if (RowMode == 2)
                    Add(out, X + i * C - C, top, X + i * C, top + C);
            }
        }
    }
    if (ColumnMode != 0) {
        const int32_t Z = Y < H ? H / 10 : 0;
        const int32_t C = std::max(Z / 20, 2), n = Z / C, limit = ((3 * Z) / C) / 4;
        for (int32_t left = 0; left < W; left += std::max(C / 2, 1)) {
            if (ColumnMode == 1)
                Add(out, left, H - Y, left + C, H);
            else if (ColumnMode == 2)
                Add(out, left, 0, left + C, Y);
            for (int32_t i = n; i >= 1; --i) {
                const int32_t flag = i <= limit ? 1 : 0;
                if (random.Random(i) > flag)
                    continue;
                if (ColumnMode == 1)
                    Add(out, left, H - Y - i * C, left + C, H - Y - i * C + C);
                else if (ColumnMode == 2)
                    Add(out, left, Y + i * C - C, left + C, Y + i * C);
            }
        }
    }
    return out;
}

// Centre, then Count points on the arc from StartAngle, the last one step short of EndAngle.
QPainterPath SectorRegion(int32_t cx, int32_t cy, int32_t radius, double startAngle, double endAngle, int32_t count)
{
    QPolygon points;
    points << QPoint(cx, cy);
    for (int32_t k = 1; k <= count; ++k) {
        // k - 1 puts the first point exactly on startAngle. For the clockwise sweep at Percent =
        // 25, the 25 points lie 3.6 degrees apart, from 0 to 86.4 degrees past the start. Screen y
        // grows downwards, so a growing angle turns clockwise.
        const double a = startAngle + (k - 1) * (endAngle - startAngle) / count;
        points << QPoint(cx + IERoundEven(std::cos(a) * radius), cy + IERoundEven(std::sin(a) * radius));
    }
    return Polygon(points);
}

// Turns each point's offset from the pivot and rounds the result to whole pixels. Callers pass the
// unturned shape with the full angle of the moment, so rounding does not build up from step to
// step. A point 10 to the right of the pivot lands 10 below it after a quarter turn.
QPolygon RotatePoints(const QPolygon& points, int32_t cx, int32_t cy, double angle)
{
    const double c = std::cos(angle), s = std::sin(angle);
    QPolygon out;
    for (const QPoint& p : points) {
        const double x = p.x() - cx, y = p.y() - cy;
        out << QPoint(cx + IERoundEven(c * x - s * y), cy + IERoundEven(s * x + c * y));
    }
    return out;
}

// Column mode comes before row mode, and 0 leaves that direction out; the crisscross effects set
// both.
void Bars(QImage& work, const QImage& end, int32_t A, int32_t V, int32_t W, int32_t cm, int32_t rm, int32_t snap,
          int32_t H)
{
    transition::CopyEndRects(work, end, BarsRegion(A, V, W, cm, rm, snap, H));
}

// Blinds: bands of period P opening to Percent of it.
void BlindRows(Rects& out, int32_t W, int32_t H, int32_t P, int32_t Percent)
{
    // P must be at least 1, or k * P stays below H and the loop does not end. Multiplying before
    // dividing keeps precision: with P = 30 and Percent = 50 the band is 15 high. At Percent = 100
    // each band fills its period and the bands join up.
    for (int32_t k = 0; k * P < H; ++k)
        Add(out, 0, k * P, W, k * P + (Percent * P) / 100);
}

void BlindColumns(Rects& out, int32_t W, int32_t H, int32_t P, int32_t Percent)
{
    for (int32_t k = 0; k * P < W; ++k)
        Add(out, k * P, 0, k * P + (Percent * P) / 100, H);
}

void BlindColumnsFromRight(Rects& out, int32_t W, int32_t H, int32_t P, int32_t Percent)
{
    // Periods are counted from the right edge, so one that does not fit is cut at the left. With W
    // = 100, P = 30 and Percent = 50 the right edges are 100, 70, 40 and 10, and the last band
    // runs from -5 to 10.
    for (int32_t k = 0; W - k * P >= 0; ++k)
        Add(out, W - (Percent * P) / 100 - k * P, 0, W - k * P, H);
}

void BlindRowsFromBottom(Rects& out, int32_t W, int32_t H, int32_t P, int32_t Percent)
{
    for (int32_t k = 0; H - k * P >= 0; ++k)
        Add(out, 0, H - (Percent * P) / 100 - k * P, W, H - k * P);
}

// Bands centred in each period, growing both ways.
void CentredRows(Rects& out, int32_t W, int32_t H, int32_t P, int32_t Percent)
{
    // d is the reach of a band to each side of its centre line, hence 200: with P = 40 and Percent
    // = 50 it is 10, a band 20 high. The loop tests the upper edge, so a band centred below the
    // frame still counts once it grows into view.
    const int32_t d = (Percent * P) / 200;
    for (int32_t k = 0; h(P) + k * P - d < H; ++k)
        Add(out, 0, h(P) + k * P - d, W, h(P) + k * P + d);
}

void CentredColumns(Rects& out, int32_t W, int32_t H, int32_t P, int32_t Percent)
{
    const int32_t d = (Percent * P) / 200;
    for (int32_t k = 0; h(P) + k * P - d < W; ++k)
        Add(out, h(P) + k * P - d, 0, h(P) + k * P + d, H);
}

}  // namespace

// ---- Curved and circular wipes ----

void CurvedWipeFromLeftEffect(TTransitionEffectParams)
{
    EXTENTS;
    // Only the rounded right end of the shape enters the frame. The horizontal corner radius is W,
    // so with X = W the right edge is at 2 * W and the curve begins at W, leaving the frame fully
    // covered. The extra 5 pixels keep the top and bottom edges out of view.
    DrawThrough(Canvas, EndFrame, RoundRect(-2 * W, -5, 2 * X, H + 5, 2 * W, 2 * W));
}

void CurvedWipeFromRightEffect(TTransitionEffectParams)
{
    EXTENTS;
    DrawThrough(Canvas, EndFrame, RoundRect(W - 2 * X, -5, 3 * W, H + 5, 2 * W, 2 * W));
}

void CurvedWipeFromTopEffect(TTransitionEffectParams)
{
    EXTENTS;
    // The corner size follows H here, the direction of travel: with Y = H the bottom edge is at 2
    // * H and the curve begins at H.
    DrawThrough(Canvas, EndFrame, RoundRect(-5, -2 * H, W + 5, 2 * Y, 2 * H, 2 * H));
}

void CurvedWipeFromBottomEffect(TTransitionEffectParams)
{
    EXTENTS;
    DrawThrough(Canvas, EndFrame, RoundRect(-5, H - 2 * Y, W + 5, 3 * H, 2 * H, 2 * H));
}

void CurvedWipeFromTopLeftEffect(TTransitionEffectParams)
{
    EXTENTS;
    // Just one corner of the shape faces the frame, a quarter ellipse with radii W and H. With X =
    // W and Y = H its centre lies on the frame's far corner, so the whole frame is inside the
    // shape.
    DrawThrough(Canvas, EndFrame, RoundRect(-2 * W, -2 * H, 2 * X, 2 * Y, 2 * W, 2 * H));
}

void CurvedWipeFromTopRightEffect(TTransitionEffectParams)
{
    EXTENTS;
    DrawThrough(Canvas, EndFrame, RoundRect(W - 2 * X, -2 * H, 3 * W, 2 * Y, 2 * W, 2 * H));
}

void CurvedWipeFromBottomLeftEffect(TTransitionEffectParams)
{
    EXTENTS;
    DrawThrough(Canvas, EndFrame, RoundRect(-2 * W, H - 2 * Y, 2 * X, 3 * H, 2 * W, 2 * H));
}

void CurvedWipeFromBottomRightEffect(TTransitionEffectParams)
{
    EXTENTS;
    DrawThrough(Canvas, EndFrame, RoundRect(W - 2 * X, H - 2 * Y, 3 * W, 3 * H, 2 * H, 2 * H));
}

void CircularWipeFromCenterEffect(TTransitionEffectParams)
{
    EXTENTS;
    // The corners take nine tenths of the shape in each direction, which makes it almost an
    // ellipse. With X = 100 the shape is 200 wide, the corners take 90 at each side and 20 stays
    // straight.
    DrawThrough(Canvas, EndFrame, RoundRect(h(W) - X, h(H) - Y, h(W) + X, h(H) + Y, (9 * X) / 5, (9 * Y) / 5));
}

void CircularWipeToCenterEffect(TTransitionEffectParams)
{
    EXTENTS;
    // The frame exclusive-or the shrinking shape; the part of the shape outside the frame is
    // clipped anyway, so the frame minus the shape is drawn.
    QPainterPath frame;
    frame.addRect(0, 0, W, H);
    // The hole shrinks as X and Y grow. Once its edges meet or cross, RoundRect returns an empty
    // path and the whole frame is drawn.
    const QPainterPath hole =
        RoundRect(X - h(W), Y - h(H), (3 * W) / 2 - X, (3 * H) / 2 - Y, (9 * (W - X)) / 5, (9 * (H - Y)) / 5);
    DrawThrough(Canvas, EndFrame, hole.isEmpty() ? frame : frame.subtracted(hole));
}

// ---- Bars and crisscross ----

void BarsInFromLeftEffect(TTransitionEffectParams)
{
    EXTENTS;
    // The extent is doubled because the effect has two halves: X up to half of W fills the first
    // set, and the rest fills the second.
    Bars(Canvas, EndFrame, 2 * X, 0, W, 0, 2, S, H);
}

void BarsInFromRightEffect(TTransitionEffectParams)
{
    EXTENTS;
    Bars(Canvas, EndFrame, 2 * X, 0, W, 0, 1, S, H);
}

void BarsFromTopEffect(TTransitionEffectParams)
{
    EXTENTS;
    Bars(Canvas, EndFrame, 0, 2 * Y, W, 2, 0, S, H);
}

void BarsFromBottomEffect(TTransitionEffectParams)
{
    EXTENTS;
    Bars(Canvas, EndFrame, 0, 2 * Y, W, 1, 0, S, H);
}

void BarsLeftThenRightEffect(TTransitionEffectParams)
{
    EXTENTS;
    Bars(Canvas, EndFrame, 2 * X, 0, W, 0, 4, S, H);
}

void BarsRightThenLeftEffect(TTransitionEffectParams)
{
    EXTENTS;
    Bars(Canvas, EndFrame, 2 * X, 0, W, 0, 5, S, H);
}

void BarsTopThenBottomEffect(TTransitionEffectParams)
{
    EXTENTS;
    Bars(Canvas, EndFrame, 0, 2 * Y, W, 4, 0, S, H);
}

void BarsBottomThenTopEffect(TTransitionEffectParams)
{
    EXTENTS;
    Bars(Canvas, EndFrame, 0, 2 * Y, W, 5, 0, S, H);
}

void BarsFrombothSidesEffect(TTransitionEffectParams)
{
    EXTENTS;
    // Mode 3 moves both sets together, so X is passed undoubled, and a snap of 0 lets them run to
    // the far edge without a jump.
    Bars(Canvas, EndFrame, X, 0, W, 0, 3, 0, H);
}

void BarsFromTopAndBottomEffect(TTransitionEffectParams)
{
    EXTENTS;
    Bars(Canvas, EndFrame, 0, Y, W, 3, 0, 0, H);
}

void CrisscrossWipeFromTopLeftEffect(TTransitionEffectParams)
{
    EXTENTS;
    Bars(Canvas, EndFrame, 2 * X, 2 * Y, W, 2, 2, S, H);
}

void CrisscrossWipeFromTopRightEffect(TTransitionEffectParams)
{
    EXTENTS;
    Bars(Canvas, EndFrame, 2 * X, 2 * Y, W, 2, 1, S, H);
}

void CrisscrossWipeFromBottomLeftEffect(TTransitionEffectParams)
{
    EXTENTS;
    Bars(Canvas, EndFrame, 2 * X, 2 * Y, W, 1, 2, S, H);
}

void CrisscrossWipeFromBottomRightEffect(TTransitionEffectParams)
{
    EXTENTS;
    Bars(Canvas, EndFrame, 2 * X, 2 * Y, W, 1, 1, S, H);
}

void CrisscrossWipeBounceFromTopLeftEffect(TTransitionEffectParams)
{
    EXTENTS;
    Bars(Canvas, EndFrame, 2 * X, 2 * Y, W, 4, 4, S, H);
}

void CrisscrossWipeBounceFromTopRightEffect(TTransitionEffectParams)
{
    EXTENTS;
    Bars(Canvas, EndFrame, 2 * X, 2 * Y, W, 4, 5, S, H);
}

void CrisscrossWipeBounceFromBottomLeftEffect(TTransitionEffectParams)
{
    EXTENTS;
    Bars(Canvas, EndFrame, 2 * X, 2 * Y, W, 5, 4, S, H);
}

void CrisscrossWipeBounceFromBottomRightEffect(TTransitionEffectParams)
{
    EXTENTS;
    Bars(Canvas, EndFrame, 2 * X, 2 * Y, W, 5, 5, S, H);
}

void CrisscrossWipeFromLeftRightAndTopEffect(TTransitionEffectParams)
{
    EXTENTS;
    // The extents are not doubled, as mode 3 needs. The columns therefore stay in their first set
    // while Y is within H, and it is the rows from both sides that complete the frame.
    Bars(Canvas, EndFrame, X, Y, W, 2, 3, S, H);
}

void CrisscrossWipeFromLeftRightAndBottomEffect(TTransitionEffectParams)
{
    EXTENTS;
    Bars(Canvas, EndFrame, X, Y, W, 1, 3, S, H);
}

void CrisscrossWipeFromLeftTopAndBottomEffect(TTransitionEffectParams)
{
    EXTENTS;
    Bars(Canvas, EndFrame, X, Y, W, 3, 2, S, H);
}

void CrisscrossWipeFromTopLeftRightAndBottomEffect(TTransitionEffectParams)
{
    EXTENTS;
    Bars(Canvas, EndFrame, X, Y, W, 3, 3, 0, H);
}

void CrisscrossWipeFromRightTopAndBottomEffect(TTransitionEffectParams)
{
    EXTENTS;
    Bars(Canvas, EndFrame, X, Y, W, 3, 1, S, H);
}

void CrisscrossWipeFromBottomLeftTopRightEffect(TTransitionEffectParams)
{
    EXTENTS;
    // Both sets hold hundreds of thin bars whose crossings make tens of thousands of cells: a
    // coverage mask of the frame intersects them in time proportional to their area.
    std::vector<uint8_t>& mask = transition::ScratchMask(size_t(W) * size_t(std::max(H, 0)));
    auto mark = [&](const Rects& rects, uint8_t bit) {
        for (TEdges r : rects) {
            // Bars may run past the frame, where the mask has no room, so each rectangle is cut to
            // the frame before it is written. One that lies wholly outside comes out empty or
            // inverted, and the loop conditions skip it.
            r = {std::max(r.Left, 0), std::max(r.Top, 0), std::min(r.Right, W), std::min(r.Bottom, H)};
            for (int32_t y = r.Top; y < r.Bottom && r.Left < r.Right; ++y) {
                uint8_t* m = mask.data() + size_t(y) * size_t(W);
                for (int32_t x = r.Left; x < r.Right; ++x)
                    m[x] |= bit;
            }
        }
    };
    // Bit 1 marks what the bars from the right and bottom cover, bit 2 what those from the left
    // and top cover. A pixel is copied where both are set, which gives the value 3.
    mark(BarsRegion(2 * X, 2 * Y, W, 1, 1, S, H), 1);
    mark(BarsRegion(2 * X, 2 * Y, W, 2, 2, S, H), 2);
    for (int32_t y = 0; y < H; ++y) {
        const uint8_t* m = mask.data() + size_t(y) * size_t(W);
        // Pixels are copied as whole 32-bit words, so both images need a 32-bit format and at
        // least W by H pixels.
        auto* out = reinterpret_cast<uint32_t*>(Canvas.scanLine(y));
        const auto* in = reinterpret_cast<const uint32_t*>(EndFrame.constScanLine(y));
        for (int32_t x = 0; x < W; ++x)
            if (m[x] == 3)
                out[x] = in[x];
    }
}

// ---- Shredded ----

#define SHRED(name, x, y, cm, rm)                                                                          \
    void name(TTransitionEffectParams)                                                                     \
    {                                                                                                      \
        EXTENTS;                                                                                           \
        transition::CopyEndRects(Canvas, EndFrame, ShredRegion(x, y, W, cm, rm, H, Random));               \
    }

// The arguments are the two extents, then column mode and row mode. Mode 1 comes from the bottom
// or right, 2 from the top or left, 3 goes outwards and 4 inwards. Where a mode is 0 its extent is
// not read and is passed as 0 too.
SHRED(ShreddedFromLeftEffect, X, 0, 0, 2)
SHRED(ShreddedFromRightEffect, X, 0, 0, 1)
SHRED(ShreddedFromTopEffect, 0, Y, 2, 0)
SHRED(ShreddedFromBottomEffect, 0, Y, 1, 0)
SHRED(ShreddedFromTopAndLeftEffect, X, Y, 2, 2)
SHRED(ShreddedFromTopAndRightEffect, X, Y, 2, 1)
SHRED(ShreddedFromBottomAndLeftEffect, X, Y, 1, 2)
SHRED(ShreddedFromBottomAndRightEffect, X, Y, 1, 1)
SHRED(ShreddedFromHorizonAndLeftEffect, X, Y, 3, 2)
SHRED(ShreddedFromHorizonAndRightEffect, X, Y, 3, 1)
SHRED(ShreddedFromTopAndVerticalCenterEffect, X, Y, 2, 3)
SHRED(ShreddedFromBottomAndVerticalCenterEffect, X, Y, 1, 3)
SHRED(ShreddedToCenterEffect, X, Y, 4, 4)
SHRED(ShreddedFromCenterEffect, X, Y, 3, 3)
SHRED(ShreddedInToHorizonEffect, 0, Y, 4, 0)
SHRED(ShreddedInToVerticalCenterEffect, X, 0, 0, 4)
SHRED(ShreddedOutFromHorizonEffect, 0, Y, 3, 0)
SHRED(ShreddedOutFromVerticalCenterEffect, X, 0, 0, 3)

// ---- Speckled wipes ----

#define SPECKLE(name, cm, rm)                                                                              \
    void name(TTransitionEffectParams)                                                                     \
    {                                                                                                      \
        EXTENTS;                                                                                           \
        transition::CopyEndRects(Canvas, EndFrame, SpeckleRegion(X, Y, W, cm, rm, H, Random));             \
    }

SPECKLE(SpeckledWipeFromLeftEffect, 0, 2)
SPECKLE(SpeckledWipeFromRightEffect, 0, 1)
SPECKLE(SpeckledWipeFromTopEffect, 2, 0)
SPECKLE(SpeckledWipeFromBottomEffect, 1, 0)

// ---- Diagonal wipes, sweeps and the starburst ----

void WipeDiagonalFromTopLeftEffect(TTransitionEffectParams)
{
    EXTENTS;
    // The legs must be 2 * X and 2 * Y to reach the opposite corner: with X = W and Y = H the
    // slanted edge runs from (2 * W, 0) to (0, 2 * H) and passes through (W, H).
    DrawThrough(Canvas, EndFrame, Triangles({{QPoint(0, 0), QPoint(2 * X, 0), QPoint(0, 2 * Y)}}));
}

void WipeDiagonalFromTopRightEffect(TTransitionEffectParams)
{
    EXTENTS;
    DrawThrough(Canvas, EndFrame, Triangles({{QPoint(W, 0), QPoint(W - 2 * X, 0), QPoint(W, 2 * Y)}}));
}

void WipeDiagonalFromBottomLeftEffect(TTransitionEffectParams)
{
    EXTENTS;
    DrawThrough(Canvas, EndFrame, Triangles({{QPoint(0, H), QPoint(2 * X, H), QPoint(0, H - 2 * Y)}}));
}

void WipeDiagonalFromBottomRightEffect(TTransitionEffectParams)
{
    EXTENTS;
    DrawThrough(Canvas, EndFrame, Triangles({{QPoint(W, H), QPoint(W - 2 * X, H), QPoint(W, H - 2 * Y)}}));
}

void DiagonalSweepClockwiseEffect(TTransitionEffectParams)
{
    EXTENTS;
    // One triangle turns about the top left corner with its free corner moving down the right
    // side; the other turns about the bottom right corner, moving up the left side. With Y = H
    // they meet along the diagonal and cover the frame.
    DrawThrough(Canvas, EndFrame,
                Triangles({{QPoint(W, 0), QPoint(0, 0), QPoint(W, Y)}, {QPoint(W, H), QPoint(0, H), QPoint(0, H - Y)}}));
}

void DiagonalSweepCounterClockwiseEffect(TTransitionEffectParams)
{
    EXTENTS;
    DrawThrough(Canvas, EndFrame,
                Triangles({{QPoint(0, H), QPoint(0, 0), QPoint(X, H)}, {QPoint(W, H), QPoint(W, 0), QPoint(W - X, 0)}}));
}

void StarburstClockwiseFromCenterEffect(TTransitionEffectParams)
{
    EXTENTS;
    // The four triangles share C, and each grows along one side from a different corner: the left
    // side upwards, the top to the right, the right side downwards and the bottom to the left.
    // With X = W and Y = H each spans its whole side.
    const QPoint C(h(W), h(H));
    DrawThrough(Canvas, EndFrame,
                Triangles({{C, QPoint(0, H), QPoint(0, H - Y)},
                           {QPoint(0, 0), QPoint(X, 0), C},
                           {QPoint(W - X, H), C, QPoint(W, H)},
                           {C, QPoint(W, 0), QPoint(W, Y)}}));
}

void SweepClockwiseEffect(TTransitionEffectParams)
{
    EXTENTS;
    // Percent is also the number of arc points; without a positive count the sector would hold
    // only its centre.
    if (Percent <= 0)
        return;
    // The distance from (h(W), h(H)) to the corner (0, 0), rounded up so that the radius is not
    // shorter than the way to that corner.
    const int32_t radius = int32_t(std::ceil(std::sqrt(double(h(W)) * h(W) + double(h(H)) * h(H))));
    // Minus a quarter turn points straight up, since y grows downwards. The end angle adds Percent
    // * pi / 50, a full turn at 100.
    const double start = -std::numbers::pi / 2;
    DrawThrough(Canvas, EndFrame,
                SectorRegion(h(W), h(H), radius, start, Percent * std::numbers::pi / 50 + start, Percent));
}

void SweepCounterClockwiseEffect(TTransitionEffectParams)
{
    EXTENTS;
    if (Percent <= 0)
        return;
    const int32_t radius = int32_t(std::ceil(std::sqrt(double(h(W)) * h(W) + double(h(H)) * h(H))));
    const double start = -std::numbers::pi / 2;
    DrawThrough(Canvas, EndFrame,
                SectorRegion(h(W), h(H), radius, start, -Percent * std::numbers::pi / 50 + start, Percent));
}

// ---- Shred grids ----

void RectangularShredEffect(TTransitionEffectParams)
{
    EXTENTS;
    const int32_t s = RegionDivisor(S);
    const int32_t x = X / s, y = Y / s;
    // s2 divides W and H on the next line and must not be 0, so a value of 1 is kept as it is.
    const int32_t s2 = s > 1 ? h(s) : s;
    const int32_t w = W / s2, hh = H / s2;
    Rects rects;
    // Rectangles are centred on grid points and grow by x and y to each side. Counting from 0 to
    // s2 inclusive also puts points on the left and top edges of the frame, where just the inner
    // half shows; s2 = 5 gives 6 by 6 rectangles.
    for (int32_t r = s2; r >= 0; --r)
        for (int32_t c = s2; c >= 0; --c)
            Add(rects, c * w - x, r * hh - y, c * w + x, r * hh + y);
    transition::CopyEndRects(Canvas, EndFrame, rects);
}

// Right triangles with the right angle at the top left: each row of a triangle is one span,
// the pixels whose centres lie inside it, copied in place.
void TriangularShredToTopLeftEffect(TTransitionEffectParams)
{
    EXTENTS;
    const int32_t s = RegionDivisor(S);
    const int32_t s2 = s > 1 ? h(s) : s;
    // With X = W and Y = H, x equals w and y equals hh, so the legs are twice the grid step. The
    // point w right of and hh below the right angle then lies on the slanted edge, and each
    // triangle covers its grid cell completely.
    const int32_t x = X / s2, y = Y / s2, w = W / s2, hh = H / s2;
    if (x <= 0 || y <= 0)
        return;
    const int32_t legX = 2 * x, legY = 2 * y;
    for (int32_t r = s2; r >= 0; --r)
        for (int32_t c = s2; c >= 0; --c) {
            const int32_t left = c * w - x, top = r * hh - y;
            for (int32_t row = std::max(top, 0); row < std::min(top + legY, H); ++row) {
                // Inside where (px - left) / legX + (py - top) / legY < 1 at the pixel centre.
                const double reach = legX * (1.0 - (row + 0.5 - top) / legY);
                // Counts the pixels whose centre lies left of the slanted edge. With legX = 20 and
                // legY = 10 the first row has a reach of 19 and 19 pixels, the last row a reach of
                // 1 and one pixel.
                const int32_t right = left + int32_t(std::ceil(reach - 0.5));
                const int32_t from = std::max(left, 0), to = std::min(right, W);
                if (to > from)
                    transition::Blit(Canvas, from, row, EndFrame, from, row, to - from, 1);
            }
        }
}

// ---- Rotating shapes ----

void RotationalRectangleEffect(TTransitionEffectParams)
{
    EXTENTS;
    const int32_t c = h(W), f = h(H);
    // The shape grows while it turns by Percent * pi / 50: a quarter turn at 25 and a whole turn
    // at 100, so it ends upright.
    const QPolygon shape({QPoint(c - h(X), f - h(Y)), QPoint(c + h(X), f - h(Y)), QPoint(c + h(X), f + h(Y)),
                          QPoint(c - h(X), f + h(Y))});
    DrawThrough(Canvas, EndFrame, Polygon(RotatePoints(shape, c, f, Percent * std::numbers::pi / 50)));
}

void RotationalStarEffect(TTransitionEffectParams)
{
    EXTENTS;
    const int32_t c = h(W), f = h(H);
    // The tips lie on the axes at 2 * X and 2 * Y, with inner points at h(X) and h(Y) between
    // them. For the same X and Y those inner points are the corners of the shape in
    // RotationalRectangleEffect, so the star contains that rectangle.
    const QPolygon shape({QPoint(c - 2 * X, f), QPoint(c - h(X), f - h(Y)), QPoint(c, f - 2 * Y),
                          QPoint(c + h(X), f - h(Y)), QPoint(c + 2 * X, f), QPoint(c + h(X), f + h(Y)),
                          QPoint(c, f + 2 * Y), QPoint(c - h(X), f + h(Y))});
    DrawThrough(Canvas, EndFrame, Polygon(RotatePoints(shape, c, f, Percent * std::numbers::pi / 50)));
}

// ---- Blinds and rectangles ----

void HorizontalBlindsEffect(TTransitionEffectParams)
{
    EXTENTS;
    Rects rects;
    // The inner call keeps the division by S defined. The outer one holds the period at 1 when S
    // is greater than H, where H / S gives 0 and BlindRows would not end.
    BlindRows(rects, W, H, RegionDivisor(H / RegionDivisor(S)), Percent);
    transition::CopyEndRects(Canvas, EndFrame, rects);
}

void VerticalBlindsEffect(TTransitionEffectParams)
{
    EXTENTS;
    Rects rects;
    BlindColumns(rects, W, H, RegionDivisor(W / RegionDivisor(S)), Percent);
    transition::CopyEndRects(Canvas, EndFrame, rects);
}

void UnevenBlindsFromLeftEffect(TTransitionEffectParams)
{
    EXTENTS;
    Rects rects;
    // The period itself is X, so the bands get wider and fewer as X grows. With W = 100, X = 25 at
    // 25 percent gives four bands 6 wide, and X = 50 at 50 percent gives two bands 25 wide. The
    // floor of 1 is for an X of 0.
    BlindColumns(rects, W, H, std::max(X, 1), Percent);
    transition::CopyEndRects(Canvas, EndFrame, rects);
}

void UnevenBlindsFromRightEffect(TTransitionEffectParams)
{
    EXTENTS;
    Rects rects;
    BlindColumnsFromRight(rects, W, H, std::max(X, 1), Percent);
    transition::CopyEndRects(Canvas, EndFrame, rects);
}

void UnevenBlindsFromTopEffect(TTransitionEffectParams)
{
    EXTENTS;
    Rects rects;
    BlindRows(rects, W, H, std::max(Y, 1), Percent);
    transition::CopyEndRects(Canvas, EndFrame, rects);
}

void UnevenBlindsFromBottomEffect(TTransitionEffectParams)
{
    EXTENTS;
    Rects rects;
    BlindRowsFromBottom(rects, W, H, std::max(Y, 1), Percent);
    transition::CopyEndRects(Canvas, EndFrame, rects);
}

void RectanglesFromTheLeftEffect(TTransitionEffectParams)
{
    EXTENTS;
    Rects rects;
    // Two sets are joined: rows growing from the middle of fixed periods, and columns whose period
    // is X. What neither covers keeps the old picture as separate rectangles. At Percent = 100 the
    // columns alone fill the frame.
    CentredRows(rects, W, H, RegionDivisor(H / RegionDivisor(S)), Percent);
    BlindColumns(rects, W, H, std::max(X, 1), Percent);
    transition::CopyEndRects(Canvas, EndFrame, rects);
}

void RectanglesFromTheRightEffect(TTransitionEffectParams)
{
    EXTENTS;
    Rects rects;
    CentredRows(rects, W, H, RegionDivisor(H / RegionDivisor(S)), Percent);
    BlindColumnsFromRight(rects, W, H, std::max(X, 1), Percent);
    transition::CopyEndRects(Canvas, EndFrame, rects);
}

void RectanglesFromTheTopEffect(TTransitionEffectParams)
{
    EXTENTS;
    Rects rects;
    CentredColumns(rects, W, H, RegionDivisor(W / RegionDivisor(S)), Percent);
    BlindRows(rects, W, H, std::max(Y, 1), Percent);
    transition::CopyEndRects(Canvas, EndFrame, rects);
}

void RectanglesFromTheBottomEffect(TTransitionEffectParams)
{
    EXTENTS;
    Rects rects;
    CentredColumns(rects, W, H, RegionDivisor(W / RegionDivisor(S)), Percent);
    BlindRowsFromBottom(rects, W, H, std::max(Y, 1), Percent);
    transition::CopyEndRects(Canvas, EndFrame, rects);
}

#undef EXTENTS
#undef SHRED
#undef SPECKLE

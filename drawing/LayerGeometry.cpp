/*
 * Works out how points, boxes and lines lie relative to each other for hit tests and tracking. Box
 * tests reduce to comparing ranges with both ends included, and the triangle test to three signs
 * of a cross product. Differences are taken in 64 bits or in double, because two far-apart 32-bit
 * coordinates can differ by more than 32 bits hold. The segment distances build on the point and
 * line distances and answer with a huge number when the segment is out of reach, so a caller
 * looking for the smallest needs no special case.
 */
#include "drawing/LayerGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

bool IEPointInRect(int32_t x, int32_t y, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    return left <= x && x <= right && top <= y && y <= bottom;
}

bool IEPointInNormalizedRect(int32_t x, int32_t y, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    return IEPointInRect(x, y, std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2));
}

// Two ranges meet when the later start is not past the earlier end, so 0..10 and 10..20 meet at
// 10. The corners of the first box may come in either order; a second box with left greater than
// right overlaps nothing.
int32_t IERectsOverlap(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    const bool xs = std::max(std::min(x1, x2), left) <= std::min(std::max(x1, x2), right);
    const bool ys = std::max(std::min(y1, y2), top) <= std::min(std::max(y1, y2), bottom);
    return xs && ys ? 1 : 0;
}

int32_t IERectContainment(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t l2, int32_t t2, int32_t r2, int32_t b2)
{
    const bool ax1 = left <= l2 && l2 <= right;
    const bool ax2 = left <= r2 && r2 <= right;
    const bool ay1 = top <= t2 && t2 <= bottom;
    const bool ay2 = top <= b2 && b2 <= bottom;
    const bool xx = ax1 != ax2;
    const bool yx = ay1 != ay2;
    if ((xx && (ay1 || ay2)) || ((ax1 || ax2) && yx) || (xx && yx))
        return 1;
    if (ax1 && ax2 && ay1 && ay2)
        return 2;
    return 0;
}

void IESnapLineTo45(int32_t x0, int32_t y0, int32_t& x1, int32_t& y1)
{
    const int64_t dx = std::abs(static_cast<int64_t>(x0) - x1);
    const int64_t dy = std::abs(static_cast<int64_t>(y0) - y1);
    // More than twice as high as wide becomes vertical: from (0, 0), an end at (3, 10) moves to
    // (0, 10).
    if (2 * dx < dy) {
        x1 = x0;
        return;
    }
    if (2 * dy < dx) {
        y1 = y0;
        return;
    }
    // The end moves by the difference of the two lengths. Towards the upper left the longer side
    // shrinks, so (-10, -7) becomes (-7, -7); in the other directions the shorter side grows, so
    // (10, 7) becomes (10, 10).
    const auto e = static_cast<int32_t>(std::abs(dx - dy));
    const int64_t sx = static_cast<int64_t>(x0) - x1;
    const int64_t sy = static_cast<int64_t>(y0) - y1;
    if (sx < 0 && sy < 0) {
        if (dx >= dy) y1 += e; else x1 += e;
    } else if (sx >= 1 && sy >= 1) {
        if (dx >= dy) x1 += e; else y1 += e;
    } else if (sx >= 1) {
        if (dx >= dy) y1 += e; else x1 -= e;
    } else if (sy >= 1) {
        if (dx >= dy) y1 -= e; else x1 += e;
    }
}

int32_t IETriangleSide(int32_t ax, int32_t ay, int32_t bx, int32_t by, int32_t px, int32_t py)
{
    const int64_t cross = (static_cast<int64_t>(bx) - ax) * (static_cast<int64_t>(py) - ay)
        - (static_cast<int64_t>(by) - ay) * (static_cast<int64_t>(px) - ax);
    return cross > 0 ? 1 : cross < 0 ? -1 : 0;
}

bool IEPointInTriangle(int32_t x, int32_t y, int32_t ax, int32_t ay, int32_t bx, int32_t by, int32_t cx, int32_t cy)
{
    const int32_t s1 = IETriangleSide(ax, ay, bx, by, x, y);
    const int32_t s2 = IETriangleSide(bx, by, cx, cy, x, y);
    const int32_t s3 = IETriangleSide(cx, cy, ax, ay, x, y);
    // Equal signs mean the same side of all three edges, whichever way round the corners are
    // given. A corner lies on two edges and so gives two zeros.
    if (s1 == s2 && s2 == s3)
        return true;
    return (s1 == 0) + (s2 == 0) + (s3 == 0) >= 2;
}

double IEDistance(double x1, double y1, double x2, double y2)
{
    return std::hypot(x2 - x1, y2 - y1);
}

double IEPointLineDistance(int32_t x, int32_t y, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    if (x1 == x2 && y1 == y2)
        return IEDistance(x, y, x1, y1);
    const double a = static_cast<double>(y1) - y2;
    const double b = static_cast<double>(x2) - x1;
    const double c = static_cast<double>(x1) * y2 - static_cast<double>(x2) * y1;
    return std::fabs(a * x + b * y + c) / std::sqrt(a * a + b * b);
}

double IEPointSegmentBoxDistance(int32_t x, int32_t y, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    if (!IEPointInNormalizedRect(x, y, x1, y1, x2, y2))
        return 99999;
    return IEPointLineDistance(x, y, x1, y1, x2, y2);
}

double IEPointSegmentDistance(int32_t x, int32_t y, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    const double d0 = IEDistance(x, y, x1, y1);
    if (x1 == x2 && y1 == y2)
        return d0;
    const double bx = static_cast<double>(x2) - x1, by = static_cast<double>(y2) - y1;
    // Where the perpendicular from the point meets the line: 0 at the first end, 1 at the second.
    // Outside that range the nearer end decides the distance.
    const double t = ((static_cast<double>(x) - x1) * bx + (static_cast<double>(y) - y1) * by) / (bx * bx + by * by);
    auto near = [](int32_t px, int32_t py, int32_t qx, int32_t qy) {
        return std::abs(static_cast<int64_t>(px) - qx) < 45001 && std::abs(static_cast<int64_t>(py) - qy) < 45001;
    };
    if (t > 1)
        return near(x, y, x2, y2) ? IEDistance(x, y, x2, y2) : 1000000;
    if (t >= 0)
        return IEPointLineDistance(x, y, x1, y1, x2, y2);
    return near(x, y, x1, y1) ? d0 : 1000000;
}

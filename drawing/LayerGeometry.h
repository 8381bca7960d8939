// Geometry of the vector layer's hit tests and tracking, in integer coordinates with the borders
// inclusive: points in rectangles and triangles, overlaps, the 45-degree snap of a line, distances
// to lines, segments and polylines, and the points of a cubic Bezier curve.
#pragma once

#include <cmath>
#include <cstdint>

bool IEPointInRect(int32_t x, int32_t y, int32_t left, int32_t top, int32_t right, int32_t bottom);
bool IEPointInNormalizedRect(int32_t x, int32_t y, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// 1 when the x range of (x1, x2) meets [left, right] and the y range of (y1, y2) meets
// [top, bottom]; else 0.
int32_t IERectsOverlap(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t left, int32_t top, int32_t right, int32_t bottom);
// 1 when the second rectangle crosses the first's border, 2 when it lies inside, else 0.
int32_t IERectContainment(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t l2, int32_t t2, int32_t r2, int32_t b2);
// Grows a rectangle (any type with Left, Top, Right, Bottom) to include the point.
template <typename Rect>
void IEExtendRect(Rect& rect, int32_t x, int32_t y)
{
    if (x < rect.Left) rect.Left = x;
    if (x > rect.Right) rect.Right = x;
    if (y < rect.Top) rect.Top = y;
    if (y > rect.Bottom) rect.Bottom = y;
}
// Moves the end point so that the line from (x0, y0) is horizontal, vertical or diagonal.
void IESnapLineTo45(int32_t x0, int32_t y0, int32_t& x1, int32_t& y1);
// Sign (1, 0, -1) of the cross product of a->b and a->p.
int32_t IETriangleSide(int32_t ax, int32_t ay, int32_t bx, int32_t by, int32_t px, int32_t py);
// True inside and at the corners; a point on an edge but not at a corner counts as outside.
bool IEPointInTriangle(int32_t x, int32_t y, int32_t ax, int32_t ay, int32_t bx, int32_t by, int32_t cx, int32_t cy);
double IEDistance(double x1, double y1, double x2, double y2);
// Distance to the infinite line through the two points (to the point when they are equal).
double IEPointLineDistance(int32_t x, int32_t y, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// 99999 outside the segment's bounding box, else the line distance.
double IEPointSegmentBoxDistance(int32_t x, int32_t y, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// Distance to the segment; 1,000,000 when the nearest end is 45,001 or more away on an axis.
double IEPointSegmentDistance(int32_t x, int32_t y, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// Smallest distance from (x, y) to the polyline after mapping each point (any type with X and Y)
// to round((p - origin) * scale + offset); closed adds the segment from the last point to the
// first. 1,000,000 for fewer than one point or no segment.
template <typename Point>
double IEPointPolylineDistance(int32_t x, int32_t y, const Point* points, int32_t count, double originX,
    double originY, double offsetX, double offsetY, double scaleX, double scaleY, bool closed)
{
    if (!points || count < 1)
        return 1000000;
    auto mapX = [&](const Point& p) { return static_cast<int32_t>(std::lround((p.X - originX) * scaleX + offsetX)); };
    auto mapY = [&](const Point& p) { return static_cast<int32_t>(std::lround((p.Y - originY) * scaleY + offsetY)); };
    double best = 1000000;
    for (int32_t i = 1; i < count; ++i) {
        const double d = IEPointSegmentDistance(x, y, mapX(points[i - 1]), mapY(points[i - 1]), mapX(points[i]), mapY(points[i]));
        if (d < best)
            best = d;
    }
    if (closed && count > 1) {
        const double d = IEPointSegmentDistance(x, y, mapX(points[count - 1]), mapY(points[count - 1]), mapX(points[0]), mapY(points[0]));
        if (d < best)
            best = d;
    }
    return best;
}

// Writes count points of the cubic Bezier curve P0 P1 P2 P3 (any type with X and Y) at
// t = 1/count, 2/count, ..., 1, each coordinate rounded half to even; P0 itself is not written.
// Nothing for count < 1.
template <typename Point>
void IEBezierPoints(const Point& P0, const Point& P1, const Point& P2, const Point& P3, Point* Points, int32_t count)
{
    for (int32_t i = 1; i <= count; ++i) {
        const double t = double(i) / count;
        const double t2 = t * t, t3 = t2 * t;
        const double k0 = 1 - 3 * t + 3 * t2 - t3, k1 = 3 * t - 6 * t2 + 3 * t3, k2 = 3 * t2 - 3 * t3;
        Points[i - 1].X = static_cast<decltype(Points[i - 1].X)>(
            std::nearbyint(P0.X * k0 + P1.X * k1 + P2.X * k2 + P3.X * t3));
        Points[i - 1].Y = static_cast<decltype(Points[i - 1].Y)>(
            std::nearbyint(P0.Y * k0 + P1.Y * k1 + P2.Y * k2 + P3.Y * t3));
    }
}

// The vector layer's geometry: rectangles, the 45-degree snap, triangles, distances to lines,
// segments and polylines, and the points of a Bezier curve.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "drawing/LayerGeometry.h"

namespace layer_geometry_test {

namespace {

// Compared by value, so a failing EXPECT_EQ on a whole point checks X and Y at once. The Bezier
// tests use it both for the control points and for the output array.
struct TPointI {
    int32_t X = 0;
    int32_t Y = 0;
    bool operator==(const TPointI&) const = default;
};

}  // namespace

TEST(LayerGeometry, RectangleTests)
{
    // The right and bottom borders belong to the rectangle: 5 is still inside 0 to 5, and 6 is
    // not.
    EXPECT_TRUE(IEPointInRect(5, 5, 0, 0, 5, 5));
    EXPECT_FALSE(IEPointInRect(6, 5, 0, 0, 5, 5));
    // The corners come in reverse order here, so the test holds only if they are sorted first.
    EXPECT_TRUE(IEPointInNormalizedRect(3, 3, 5, 5, 0, 0));
    // The first rectangle is also given backwards and shares just the point (5, 5) with the
    // second; touching counts as overlap.
    EXPECT_EQ(IERectsOverlap(10, 10, 5, 5, 0, 0, 5, 5), 1);
    EXPECT_EQ(IERectsOverlap(6, 0, 9, 5, 0, 0, 5, 5), 0);
    struct Case {
        int32_t l2, t2, r2, b2, expected;
    };
    // The second rectangle is judged against the first, 0 to 10 both ways. A result of 0 does not
    // mean the two are apart, as the enclosing case shows.
    const Case cases[] = {
        {2, 2, 4, 4, 2},      // inside
        {-5, 2, 4, 4, 1},     // crosses the left border
        {2, -5, 4, 4, 1},     // crosses the top border
        {-5, -5, 20, 20, 0},  // encloses
        {20, 20, 30, 30, 0},  // outside
    };
    for (const Case& c : cases)
        EXPECT_EQ(IERectContainment(0, 0, 10, 10, c.l2, c.t2, c.r2, c.b2), c.expected) << c.l2 << "," << c.t2;
    struct R {
        int Left, Top, Right, Bottom;
    } r{0, 0, 1, 1};
    // The point (-3, 7) pushes out only the sides it lies beyond, so Right keeps its 1.
    IEExtendRect(r, -3, 7);
    EXPECT_EQ(r.Left, -3);
    EXPECT_EQ(r.Bottom, 7);
    EXPECT_EQ(r.Right, 1);
}

TEST(LayerGeometry, SnapLineTo45)
{
    struct Case {
        int32_t x1, y1, ex, ey;
    };
    // A nearly flat or steep line drops its smaller part. On a diagonal the larger signed value
    // sets the length, so (-10, -8) shrinks to -8 while (-8, 10) grows to 10.
    const Case cases[] = {
        {10, 3, 10, 0}, {10, 8, 10, 10}, {3, 10, 0, 10}, {-10, -8, -8, -8}, {10, -8, 10, -10}, {-8, 10, -10, 10},
    };
    for (const Case& c : cases) {
        int32_t x = c.x1, y = c.y1;
        IESnapLineTo45(0, 0, x, y);
        EXPECT_EQ(x, c.ex) << c.x1 << "," << c.y1;
        EXPECT_EQ(y, c.ey) << c.x1 << "," << c.y1;
    }
}

TEST(LayerGeometry, TrianglesAndDistances)
{
    EXPECT_TRUE(IEPointInTriangle(0, 0, 0, 0, 10, 0, 0, 10));   // a corner
    EXPECT_FALSE(IEPointInTriangle(5, 0, 0, 0, 10, 0, 0, 10));  // middle of an edge
    EXPECT_TRUE(IEPointInTriangle(2, 2, 0, 0, 10, 0, 0, 10));
    EXPECT_FALSE(IEPointInTriangle(20, 20, 0, 0, 10, 0, 0, 10));
    EXPECT_DOUBLE_EQ(IEDistance(0, 0, 3, 4), 5);
    EXPECT_DOUBLE_EQ(IEPointLineDistance(0, 5, -10, 0, 10, 0), 5);
    // Both ends coincide, so no line is defined and the distance to that point counts: 3 and 4
    // give 5.
    EXPECT_DOUBLE_EQ(IEPointLineDistance(3, 4, 0, 0, 0, 0), 5);
    // A point outside the segment's bounding box gets the fixed value 99999 instead of a distance.
    EXPECT_DOUBLE_EQ(IEPointSegmentBoxDistance(20, 5, 0, 0, 10, 0), 99999);
    EXPECT_DOUBLE_EQ(IEPointSegmentBoxDistance(5, 0, 0, 0, 10, 0), 0);
    // The true distance is 50000; a point this far off yields the marker 1000000.
    EXPECT_DOUBLE_EQ(IEPointSegmentDistance(0, 0, 50000, 0, 60000, 0), 1000000);
    // Past the end, the nearer end point counts: 3 across and 4 down from (10, 0) give 5.
    EXPECT_DOUBLE_EQ(IEPointSegmentDistance(13, 4, 0, 0, 10, 0), 5);
    EXPECT_DOUBLE_EQ(IEPointSegmentDistance(5, 7, 0, 0, 10, 0), 7);
    EXPECT_DOUBLE_EQ(IEPointSegmentDistance(-3, -4, 0, 0, 10, 0), 5);

    struct P {
        double X, Y;
    };
    const P square[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    // Left open, the square lacks its side at x = 0, so the nearest point is a corner, 2 across
    // and 5 along. Closing it brings the distance down to 2.
    EXPECT_DOUBLE_EQ(IEPointPolylineDistance(-2, 5, square, 4, 0, 0, 0, 0, 1, 1, false), std::sqrt(29.0));
    EXPECT_DOUBLE_EQ(IEPointPolylineDistance(-2, 5, square, 4, 0, 0, 0, 0, 1, 1, true), 2);
    // Mapped to the screen: origin 10, scale 2, offset 100.
    EXPECT_DOUBLE_EQ(IEPointPolylineDistance(100, 95, square, 2, 10, 0, 100, 100, 2, 2, false), 5);
    // With no points the result is the far marker, even when closing is asked for.
    EXPECT_DOUBLE_EQ(IEPointPolylineDistance(0, 0, square, 0, 0, 0, 0, 0, 1, 1, true), 1000000);
}

TEST(BezierPoints, WritesTheCurveAfterTheStartPoint)
{
    const TPointI p0{0, 0}, p1{0, 100}, p2{100, 100}, p3{100, 0};
    TPointI one[1];
    // The n points written lie at t = 1/n to 1, so a single one is the end point.
    IEBezierPoints(p0, p1, p2, p3, one, 1);
    EXPECT_EQ(one[0], p3);

    TPointI four[4];
    IEBezierPoints(p0, p1, p2, p3, four, 4);
    // t = 1/4: x = 100 * (9/64 + 1/64) = 15.625, y = 100 * (27/64 + 9/64) = 56.25.
    EXPECT_EQ(four[0], (TPointI{16, 56}));
    EXPECT_EQ(four[1], (TPointI{50, 75}));
    EXPECT_EQ(four[2], (TPointI{84, 56}));
    EXPECT_EQ(four[3], p3);

    // At t = 1/2 only p3 counts here, by 1/8: 0.5 and 1.5 round to the even 0 and 2.
    TPointI half[2];
    IEBezierPoints(TPointI{0, 0}, TPointI{0, 0}, TPointI{0, 0}, TPointI{4, 0}, half, 2);
    EXPECT_EQ(half[0].X, 0);
    IEBezierPoints(TPointI{0, 0}, TPointI{0, 0}, TPointI{0, 0}, TPointI{12, 0}, half, 2);
    EXPECT_EQ(half[0].X, 2);
}

}  // namespace layer_geometry_test

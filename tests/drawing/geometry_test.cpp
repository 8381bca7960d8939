// Geometry of the objects: hit tests and reach per kind, memo tails and their layout, boxes that
// keep tails attached, right-angle straightening and the small angle helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "drawing/ObjectBoxes.h"
#include "drawing/ObjectGeometry.h"
#include "drawing/ObjectPainter.h"
#include "drawing_support.h"

using namespace drawtest;

namespace {

TIEVObject Memo(int32_t w, int32_t h, int32_t tipX, int32_t tipY)
{
    TIEVObject m;
    m.Kind = vokMemo;
    m.BrushStyle = 0;
    m.X1 = 0;
    m.Y1 = 0;
    m.X2 = w;
    m.Y2 = h;
    m.TailX = tipX;
    m.TailY = tipY;
    m.HasSecondTail = 0;
    return m;
}

}  // namespace

TEST(ObjectGeometry, FindObjectAtPerKind)
{
    auto v = MakeLayer(300, 200);
    double d;
    // Of two filled boxes the upper one wins, both being at distance 0.
    const int32_t lower = Add(*v, vokBox, 10, 10, 60, 60);
    const int32_t upper = Add(*v, vokBox, 30, 30, 80, 80);
    v->ObjectOf(lower)->BrushStyle = 0;
    v->ObjectOf(upper)->BrushStyle = 0;
    EXPECT_EQ(v->FindObjectAt(40, 40, true, d), upper);
    EXPECT_EQ(d, 0);
    v->RemoveAllObjects();

    // A point on a thin line is on it at any zoom.
    const int32_t line = Add(*v, vokLine, 100, 20, 200, 120);
    for (double zoom : {100.0, 400.0}) {
        v->SetZoom(zoom);
        EXPECT_EQ(v->ObjectDistance(*v->ObjectOf(line), 150, 70), 0) << zoom;
    }
    v->SetZoom(100);

    // An outline-only ellipse is far at its centre; a filled one is not.
    TIEVObject& e = *v->ObjectOf(Add(*v, vokEllipse, 10, 10, 110, 110));
    EXPECT_GT(v->ObjectDistance(e, 60, 60), 10);
    e.BrushStyle = 0;
    EXPECT_EQ(v->ObjectDistance(e, 60, 60), 0);

    // A magnifier's tail reaches outside the lens.
    e.BrushStyle = 1;
    e.HasTail = 1;
    e.TailX = 60;
    e.TailY = 190;
    EXPECT_EQ(v->ObjectDistance(e, 60, 150), 0);
    EXPECT_GT(v->ObjectDistance(e, 20, 170), 0);
}

TEST(ObjectGeometry, PickDistanceLimit)
{
    auto v = MakeLayer(300, 200);
    const int32_t box = Add(*v, vokBox, 50, 50, 100, 100);
    double d;
    v->PickDistanceLimit = 10;
    // The outline's pen allowance takes half the pen width off the distance.
    EXPECT_EQ(v->FindObjectAt(111, 75, true, d), hobjAll);
    EXPECT_DOUBLE_EQ(d, 10.5);
    EXPECT_EQ(v->FindObjectAt(110, 75, true, d), box);
    v->PickDistanceLimit = -1;
    EXPECT_EQ(v->FindObjectAt(180, 75, true, d), box);
    EXPECT_EQ(v->ObjectAtClientPoint(75, 50, true), box);
}

TEST(ObjectGeometry, CurvedLines)
{
    auto v = MakeLayer(300, 200);
    TIEVObject& flat = *v->ObjectOf(Add(*v, vokLine, 50, 10, 50, 100));
    flat.HasCtrl1 = 1;  // a control point on the line itself: a box one pixel wide
    flat.Ctrl1X = 0;
    flat.Ctrl1Y = 30;
    EXPECT_EQ(v->GetCurvePoints(flat), nullptr);
    EXPECT_EQ(v->ObjectDistance(flat, 50, 60), 0);  // tested as the straight segment

    TIEVObject& arc = *v->ObjectOf(Add(*v, vokLine, 100, 100, 200, 100));
    arc.HasCtrl1 = arc.HasCtrl2 = 1;
    arc.Ctrl1X = 0;
    arc.Ctrl1Y = -80;
    arc.Ctrl2X = 100;
    arc.Ctrl2Y = -80;
    TCurvedLinePoints* c = v->GetCurvePoints(arc);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(v->GetCurvePoints(arc), c);  // cached under its geometry
    EXPECT_EQ(v->ObjectDistance(arc, 150, 40), 0);   // the curve's top: 100 - 0.75 x 80
    EXPECT_GT(v->ObjectDistance(arc, 150, 100), 20); // the chord is not the curve
    const TIEVRect bounds = IELineBounds(arc, nullptr, 1);
    EXPECT_EQ(bounds, (TIEVRect{100, 20, 200, 100}));
    v->RemoveAllObjects();
    v->PurgeCurveCache();
    EXPECT_EQ(v->CurveCache().Count(), 0);
}

TEST(ObjectGeometry, BoundsAndSmallHelpers)
{
    TIEVObject arrow;
    arrow.Kind = vokLine;
    arrow.X1 = 10;
    arrow.Y1 = 10;
    arrow.X2 = 50;
    arrow.Y2 = 20;
    arrow.LineShape = 3;
    arrow.PenWidth = 4;
    // k = (5 - 1) x 0.25 + 0.75 = 1.75: round(1.75 x 4 + 2 x 1.5) = 10 on every side.
    arrow.OutlineWidth = 2;
    EXPECT_EQ(IELineBounds(arrow, nullptr, 1.5), (TIEVRect{0, 0, 60, 30}));

    TIEVObject memo = Memo(100, 50, 120, 90);
    memo.HasSecondTail = 1;
    memo.Tail2X = -30;
    memo.Tail2Y = 10;
    EXPECT_EQ(IECalloutBounds(memo), (TIEVRect{-30, 0, 120, 90}));

    const double pi = std::numbers::pi;
    EXPECT_EQ(IESegmentAngle({0, 0}, {5, 0}), 0);
    EXPECT_EQ(IESegmentAngle({0, 0}, {0, -5}), pi / 2);
    EXPECT_EQ(IESegmentAngle({0, 0}, {-5, 0}), pi);
    EXPECT_EQ(IESegmentAngle({0, 0}, {0, 5}), 3 * pi / 2);
    EXPECT_NEAR(IESegmentAngle({0, 0}, {5, 5}), 7 * pi / 4, 1e-12);
    EXPECT_EQ(IEPointAlong({0, 0}, {10, 20}, 150), (TIEVPoint{10, 20}));
    EXPECT_EQ(IEPointAlong({0, 0}, {10, 20}, 25), (TIEVPoint{3, 5}));

    TIEVPoint tl, br;
    IEEllipseInscribedRect({0, 0, 200, 100}, tl, br);
    EXPECT_EQ(tl, (TIEVPoint{29, 15}));
    EXPECT_EQ(br, (TIEVPoint{171, 85}));

    // The tail of an ellipse toward a point straight below: base points mirror each other.
    TIEVPoint b1, b2;
    double a1, a2;
    IECalloutTail({0, 0, 100, 80}, {50, 200}, 0.35, b1, b2, a1, a2);
    EXPECT_EQ(b1.X + b2.X, 100);
    EXPECT_EQ(b1.Y, b2.Y);
    EXPECT_EQ(b1.Y, 79);
    EXPECT_LT(a1, 90);
    EXPECT_GT(a2, 90);

    int32_t side;
    EXPECT_DOUBLE_EQ(IEPointSegmentDistanceEx({5, 3}, {0, 0}, {10, 0}, side), 3);
    EXPECT_EQ(side, 0);
    EXPECT_DOUBLE_EQ(IEPointSegmentDistanceEx({-3, 4}, {0, 0}, {10, 0}, side), 5);
    EXPECT_EQ(side, 1);
    EXPECT_DOUBLE_EQ(IEPointSegmentDistanceEx({60000, 0}, {0, 0}, {10, 0}, side), 1000000);
    EXPECT_EQ(side, -1);
    EXPECT_EQ(IEAngleObjectBox({TIEVPoint{0, 0}, {50, 40}, {80, 10}}), (TIEVRect{20, 10, 80, 70}));
}

TEST(ObjectGeometry, AnglesAndArrowHeads)
{
    const double deg = 180 / std::numbers::pi;
    EXPECT_NEAR(IEAngleAt({0, 100}, {0, 0}, {100, 0}) * deg, 90, 1e-9);
    EXPECT_NEAR(IEAngleAt({100, 0}, {0, 0}, {0, 100}) * deg, 270, 1e-9);  // turning the other way
    EXPECT_NEAR(IEAngleAt({0, 0}, {50, 0}, {100, 0}) * deg, 180, 1e-9);
    EXPECT_EQ(IETurnSide({0, 0}, {10, 0}, {5, 0}), 0);
    EXPECT_EQ(IETurnSide({0, 0}, {-10, 0}, {5, 0}), -1);
    for (auto [width, length] : {std::pair{1, 18}, {2, 19}, {3, 26}, {4, 35}})
        EXPECT_EQ(IEArrowHeadLength(width, 1.0), length) << width;
    EXPECT_EQ(IEArrowHeadLength(2, 2.0), 38);
}

TEST(MemoTails, SideAndBaseLayout)
{
    struct TCase {
        int32_t w, h, tipX, tipY;
        int32_t side;
        double from, to;
    };
    const TCase cases[] = {
        {100, 60, 20, -40, 1, 19, 32},   // above, near the left end: position 1, spread (6, 7)
        {100, 60, 120, 80, 2, 69, 82},   // below and beyond the right: position 2
        {100, 60, -30, 30, 3, 17, 34},   // beside on the left; side 60 long: spread (8, 9)
        {100, 60, 130, 10, 4, 17, 34},   // beside on the right
        {100, 60, 250, -20, 4, 17, 34},  // far right above: the right side
        {40, 20, 10, -30, 1, 30, 50},    // a short side: 30 to 50
        {40, 20, 35, -30, 1, 50, 70},    // past the middle of a new side: position 2
        {20, 20, 10, -30, 1, 40, 60},    // a side under 30: 40 to 60
    };
    for (const TCase& c : cases) {
        TIEVObject m = Memo(c.w, c.h, c.tipX, c.tipY);
        IELayoutMemoTail(m, TIEVTail::First);
        EXPECT_EQ(m.TailSide, c.side) << c.tipX << "," << c.tipY;
        EXPECT_EQ(m.TailBaseFrom, c.from) << c.tipX << "," << c.tipY;
        EXPECT_EQ(m.TailBaseTo, c.to) << c.tipX << "," << c.tipY;
    }

    // A base placed by hand stays while the tip keeps its side; an inside tip is not laid out.
    TIEVObject m = Memo(100, 60, 20, -40);
    m.TailSide = 1;
    m.TailFlag = 1;
    m.TailBaseFrom = 3;
    IELayoutMemoTail(m, TIEVTail::First);
    EXPECT_EQ(m.TailBaseFrom, 3);
    m.TailX = 50;
    m.TailY = 30;
    m.TailSide = 0;
    IELayoutMemoTail(m, TIEVTail::First);
    EXPECT_EQ(m.TailSide, 0);

    // Two tails on one side are kept apart.
    TIEVObject two = Memo(100, 60, 20, -40);
    two.HasSecondTail = 1;
    two.Tail2X = 25;
    two.Tail2Y = -40;
    IELayoutMemoTail(two, TIEVTail::First);
    IELayoutMemoTail(two, TIEVTail::Second);
    EXPECT_EQ(two.Tail2Side, 1);
    EXPECT_EQ(two.Tail2BaseFrom, 19 + 6 + 7 + 5);
    EXPECT_EQ(two.Tail2BaseTo, 37 + 13);
}

TEST(MemoTails, BoxChangesKeepTailsAttached)
{
    // A tip on the bottom border stays on it at its ratio; one outside keeps its place.
    TIEVObject m = Memo(100, 60, 50, 60);
    m.HasSecondTail = 1;
    m.Tail2X = 150;
    m.Tail2Y = -20;
    IESetObjectRect(m, 0, 0, 200, 100);
    EXPECT_EQ((TIEVPoint{m.TailX, m.TailY}), (TIEVPoint{100, 100}));
    EXPECT_EQ((TIEVPoint{m.Tail2X, m.Tail2Y}), (TIEVPoint{150, -20}));
    IESetObjectRect(m, 50, 0, 200, 100);  // the outside tip stays where it was on the picture
    EXPECT_EQ((TIEVPoint{m.Tail2X, m.Tail2Y}), (TIEVPoint{100, -20}));

    // A tip that ends up inside moves to the nearest border.
    TIEVObject inside = Memo(100, 60, 30, 160);
    IESetObjectRect(inside, 0, 150, 100, 250);
    EXPECT_EQ((TIEVPoint{inside.TailX, inside.TailY}), (TIEVPoint{30, 0}));

    // An ellipse-shaped memo keeps an inside tip on the ellipse as it grows.
    TIEVObject e = Memo(100, 100, 50, 100);
    e.CurveMode = 1;
    IESetObjectRect(e, 0, 0, 200, 100);
    EXPECT_EQ((TIEVPoint{e.TailX, e.TailY}), (TIEVPoint{100, 100}));

    // Other kinds take the box as it is.
    TIEVObject box;
    box.Kind = vokBox;
    IESetObjectRect(box, 5, 6, 1, 2);
    EXPECT_EQ((TIEVRect{box.X1, box.Y1, box.X2, box.Y2}), (TIEVRect{5, 6, 1, 2}));
    EXPECT_EQ(IEBalloonScale(0), 1.5);
    EXPECT_EQ(IEBalloonScale(7), 2.0);
}

TEST(ObjectBoxes, StraighteningRightAngleStrokes)
{
    // A short hook at the end of a stroke is flattened onto its start.
    std::vector<TIEVPoint> hook{{0, 0}, {0, 50}, {3, 50}};
    IEStraightenPolyline(hook, 7);
    EXPECT_EQ(hook, (std::vector<TIEVPoint>{{0, 0}, {0, 50}, {0, 50}}));
    // Runs longer than the threshold stay.
    std::vector<TIEVPoint> corner{{0, 0}, {0, 50}, {40, 50}};
    IEStraightenPolyline(corner, 7);
    EXPECT_EQ(corner, (std::vector<TIEVPoint>{{0, 0}, {0, 50}, {40, 50}}));
    // A jog between two long runs moves the rest of the stroke onto the jog's end.
    std::vector<TIEVPoint> jog{{0, 0}, {0, 50}, {3, 50}, {3, 90}};
    IEStraightenPolyline(jog, 7);
    EXPECT_EQ(jog[2], (TIEVPoint{3, 50}));
    EXPECT_EQ(jog[1].X, 3);
}

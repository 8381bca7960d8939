// The mouse over the layer, driven by real mouse events on its viewport: objects created in each
// creation mode, grips and moves, rubber-band selection, polylines drawn and edited point by
// point, angle measures, and the change announcements a host relies on.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

#include <cmath>
#include <vector>

#include "drawing_support.h"
#include "platform/qt/IEHelpersQt.h"

using namespace drawtest;

namespace {

// Sends mouse events to the layer's viewport in client pixels (the tests run at a device ratio
// of 1), keeping the buttons held between press and release.
class MouseScript {
public:
    explicit MouseScript(TVaruzIrVect& v) : fView(v) {}

    void Press(QPoint p, Qt::KeyboardModifiers mods = {}, Qt::MouseButton b = Qt::LeftButton)
    {
        fHeld |= b;
        Send(QEvent::MouseButtonPress, p, b, mods);
    }
    void DoublePress(QPoint p, Qt::KeyboardModifiers mods = {})
    {
        fHeld |= Qt::LeftButton;
        Send(QEvent::MouseButtonDblClick, p, Qt::LeftButton, mods);
    }
    void Move(QPoint p, Qt::KeyboardModifiers mods = {}) { Send(QEvent::MouseMove, p, Qt::NoButton, mods); }
    void Release(QPoint p, Qt::KeyboardModifiers mods = {}, Qt::MouseButton b = Qt::LeftButton)
    {
        fHeld &= ~b;
        Send(QEvent::MouseButtonRelease, p, b, mods);
    }
    // Press at from, moves in steps to to, release there.
    void Drag(QPoint from, QPoint to, Qt::KeyboardModifiers mods = {}, int steps = 4)
    {
        Press(from, mods);
        for (int i = 1; i <= steps; ++i)
            Move(from + (to - from) * i / steps, mods);
        Release(to, mods);
    }
    void Click(QPoint p, Qt::KeyboardModifiers mods = {})
    {
        Press(p, mods);
        Release(p, mods);
    }

private:
    void Send(QEvent::Type type, QPoint p, Qt::MouseButton b, Qt::KeyboardModifiers mods)
    {
        QWidget* vp = fView.viewport();
        QMouseEvent e(type, QPointF(p), vp->mapToGlobal(QPointF(p)), b, fHeld, mods);
        QApplication::sendEvent(vp, &e);
    }

    TVaruzIrVect& fView;
    Qt::MouseButtons fHeld;
};

TIEVRect Box(TVaruzIrVect& v, int32_t h)
{
    const TIEVObject* o = v.ObjectOf(h);
    return o ? TIEVRect{o->X1, o->Y1, o->X2, o->Y2} : TIEVRect{};
}

// Counts the change announcements and new-object events of a layer.
struct EventLog {
    int before = 0, after = 0;
    std::vector<int32_t> created;
    explicit EventLog(TVaruzIrVect& v)
    {
        v.OnBeforeVectorialChanged = [this](TVaruzIrVect*) { ++before; };
        v.OnVectorialChanged = [this](TVaruzIrVect*) { ++after; };
        v.OnNewObject = [this](TVaruzIrVect*, int32_t h) { created.push_back(h); };
    }
};

}  // namespace

TEST(LayerMouse, CreationModesMakeTheDraggedGeometry)
{
    struct Case {
        const char* name;
        uint16_t mode;
        QPoint from, to;
        Qt::KeyboardModifiers mods;
        TIEVObjectKind kind;  // vokNone: nothing is created
        TIEVRect box;
    };
    const Case cases[] = {
        {"line", kModeLine, {20, 20}, {80, 50}, {}, vokLine, {20, 20, 80, 50}},
        {"line backwards keeps its ends", kModeLine, {80, 50}, {20, 20}, {}, vokLine, {80, 50, 20, 20}},
        {"short line", kModeLine, {20, 20}, {28, 26}, {}, vokNone, {}},
        {"labelled line", kModeLabelLine, {10, 100}, {90, 100}, {}, vokLabelLine, {10, 100, 90, 100}},
        {"measure line", kModeMeasureLine, {30, 30}, {30, 90}, {}, vokMeasureLine, {30, 30, 30, 90}},
        {"box", kModeBox, {10, 10}, {60, 40}, {}, vokBox, {10, 10, 60, 40}},
        {"box dragged up-left is ordered", kModeBox, {60, 40}, {10, 10}, {}, vokBox, {10, 10, 60, 40}},
        {"square with shift", kModeBox, {10, 10}, {60, 40}, Qt::ShiftModifier, vokBox, {10, 10, 60, 60}},
        {"box click", kModeBox, {10, 10}, {10, 10}, {}, vokNone, {}},
        {"ellipse", kModeEllipse, {100, 20}, {150, 90}, {}, vokEllipse, {100, 20, 150, 90}},
        {"circle with ctrl", kModeEllipse, {100, 20}, {150, 90}, Qt::ControlModifier, vokEllipse, {100, 20, 170, 90}},
        {"text", kModeText, {20, 60}, {120, 90}, {}, vokText, {20, 60, 120, 90}},
        {"memo too small", kModeMemo, {10, 10}, {15, 14}, {}, vokNone, {}},
        {"narrow memo widens", kModeMemo, {10, 10}, {16, 12}, {}, vokMemo, {10, 10, 190, 35}},
        {"memo", kModeMemo, {10, 10}, {110, 70}, {}, vokMemo, {10, 10, 110, 70}},
        // The template's picture is 64 x 64: a click places it at its natural size.
        {"picture click", kModePicture, {30, 30}, {30, 30}, {}, vokPicture, {30, 30, 93, 93}},
        {"picture keeps its aspect", kModePicture, {30, 30}, {90, 60}, {}, vokPicture, {30, 30, 60, 60}},
        {"no click", uint16_t(kModePicture | kModeNoClick), {30, 30}, {30, 30}, {}, vokNone, {}},
        {"drag length creates nothing", kModeDragLength, {10, 10}, {80, 80}, {}, vokNone, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto v = MakeLayer();
        v->ObjAutoEditText = false;
        v->SetCreationMode(c.mode);
        EventLog log(*v);
        MouseScript(*v).Drag(c.from, c.to, c.mods);
        if (c.kind == vokNone) {
            EXPECT_EQ(v->ObjectCount(), 0);
            EXPECT_TRUE(log.created.empty());
            EXPECT_EQ(log.after, 0);
            continue;
        }
        ASSERT_EQ(v->ObjectCount(), 1);
        const int32_t h = v->ObjectAtZ(0);
        EXPECT_EQ(v->GetObjectKind(h), c.kind);
        EXPECT_EQ(Box(*v, h), c.box);
        EXPECT_TRUE(v->IsObjectSelected(h));
        EXPECT_EQ(log.created, std::vector<int32_t>{h});
        EXPECT_EQ(log.before, 1);
        EXPECT_EQ(log.after, 1);
    }
}

TEST(LayerMouse, SpecialCreations)
{
    // A memo's tails start on its bottom border at 75 % and 25 % of its width.
    {
        auto v = MakeLayer();
        v->ObjAutoEditText = false;
        v->SetCreationMode(kModeMemo);
        MouseScript(*v).Drag({10, 10}, {110, 70});
        const TIEVObject* o = v->ObjectOf(hobjNewest);
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->TailX, 75);
        EXPECT_EQ(o->TailY, 60);
        EXPECT_EQ(o->Tail2X, 25);
        EXPECT_EQ(o->Tail2Y, 60);
    }
    // A click in curve mode makes a 200-pixel curve, but only with nothing selected.
    {
        auto v = MakeLayer(400, 150);
        v->Store().Template.LineShape = 100;
        v->SetCreationMode(kModeLine);
        MouseScript(*v).Click({20, 50});
        ASSERT_EQ(v->ObjectCount(), 1);
        const TIEVRect b = Box(*v, v->ObjectAtZ(0));
        EXPECT_EQ(b.Top, 50);
        EXPECT_EQ(b.Bottom, 50);
        EXPECT_EQ(b.Right - b.Left, IEVRound(IEScaleFloatToScreenDPI(200)));
    }
    // A drag-length line reports its length and makes nothing.
    {
        auto v = MakeLayer();
        v->SetCreationMode(kModeDragLength);
        double reported = -1;
        v->OnDragLenEnd = [&](TVaruzIrVect*, double value) { reported = value; };
        MouseScript(*v).Drag({10, 10}, {40, 50});
        EXPECT_NEAR(reported, std::hypot(31.0, 41.0), 0.01);
        EXPECT_EQ(v->ObjectCount(), 0);
    }
}

TEST(LayerMouse, PolylinesAndAngles)
{
    // Freehand: every move adds a point; the release finishes and selects it.
    {
        auto v = MakeLayer();
        v->SetCreationMode(kModePolyline);
        EventLog log(*v);
        MouseScript m(*v);
        m.Press({10, 10});
        m.Move({20, 15});
        m.Move({30, 40});
        m.Release({30, 40});
        ASSERT_EQ(v->ObjectCount(), 1);
        const TIEVObject* o = v->ObjectOf(v->ObjectAtZ(0));
        EXPECT_EQ(o->Kind, vokPolyline);
        EXPECT_EQ(o->Points, (std::vector<TIEVPoint>{{9, 10}, {10, 10}, {20, 15}, {30, 40}}));
        EXPECT_EQ(Box(*v, v->ObjectAtZ(0)), (TIEVRect{9, 10, 30, 40}));
        EXPECT_EQ(log.created.size(), 1u);
        EXPECT_EQ(log.after, 1);
    }
    // Click by click: each press adds a point, a double click ends it.
    {
        auto v = MakeLayer();
        v->Store().Template.CurvedPolyline = 1;
        v->SetCreationMode(kModePolyline);
        EventLog log(*v);
        MouseScript m(*v);
        m.Click({10, 10});
        EXPECT_TRUE(v->IsPolylinePending());
        m.Move({50, 12});
        m.Click({50, 10});
        m.DoublePress({50, 60});
        m.Release({50, 60});
        EXPECT_FALSE(v->IsPolylinePending());
        ASSERT_EQ(v->ObjectCount(), 1);
        EXPECT_EQ(v->ObjectOf(v->ObjectAtZ(0))->Points,
                  (std::vector<TIEVPoint>{{9, 10}, {10, 10}, {50, 10}, {50, 60}}));
        EXPECT_EQ(log.created.size(), 1u);
    }
    // A right-angle stroke too small to keep vanishes without announcing anything.
    {
        auto v = MakeLayer();
        v->Store().Template.PolyCornerGripsOnly = 1;
        v->SetCreationMode(kModePolyline);
        EventLog log(*v);
        MouseScript(*v).Drag({20, 20}, {22, 21}, {}, 1);
        EXPECT_EQ(v->ObjectCount(), 0);
        EXPECT_TRUE(log.created.empty());
        EXPECT_EQ(log.after, 0);
    }
    // Three clicks make an angle measure whose box is centred on the vertex, as far out as the
    // arm ends' larger x and larger y lie from it.
    {
        auto v = MakeLayer();
        v->SetCreationMode(kModeAngle);
        EventLog log(*v);
        MouseScript m(*v);
        m.Click({40, 130});
        m.Click({100, 100});
        EXPECT_TRUE(log.created.empty());
        m.Click({150, 40});
        ASSERT_EQ(v->ObjectCount(), 1);
        const TIEVObject* o = v->ObjectOf(v->ObjectAtZ(0));
        EXPECT_EQ(o->Kind, vokAngleMeasure);
        EXPECT_EQ(o->AnglePoints, (std::array<TIEVPoint, 3>{TIEVPoint{40, 130}, {100, 100}, {150, 40}}));
        // |100 - max(40, 150)| = 50 either side of x 100, |100 - max(130, 40)| = 30 of y 100.
        EXPECT_EQ(Box(*v, v->ObjectAtZ(0)), (TIEVRect{50, 70, 150, 130}));
        EXPECT_EQ(log.created.size(), 1u);
        EXPECT_EQ(log.before, 1);
        EXPECT_EQ(log.after, 1);
    }
}

TEST(LayerMouse, SelectMoveAndResize)
{
    auto v = MakeLayer(300, 200);
    v->PickDistanceLimit = 10;
    v->SetCreationMode(kModeSelect);
    const int32_t a = Add(*v, vokBox, 20, 20, 60, 60);
    const int32_t b = Add(*v, vokBox, 150, 100, 200, 150);
    v->ObjectOf(a)->BrushStyle = 0;
    v->ObjectOf(b)->BrushStyle = 0;
    EventLog log(*v);
    MouseScript m(*v);

    m.Click({40, 40});
    EXPECT_TRUE(v->IsObjectSelected(a));
    EXPECT_FALSE(v->IsObjectSelected(b));
    EXPECT_EQ(log.after, 0);  // a click changes nothing

    m.Drag({40, 40}, {50, 45});  // the body moves the object
    EXPECT_EQ(Box(*v, a), (TIEVRect{30, 25, 70, 65}));
    EXPECT_EQ(log.before, 1);
    EXPECT_EQ(log.after, 1);

    m.Drag({70, 65}, {90, 95});  // grip 2, the far corner
    EXPECT_EQ(Box(*v, a), (TIEVRect{30, 25, 90, 95}));
    m.Drag({30, 60}, {10, 60});  // grip 6, the left side
    EXPECT_EQ(Box(*v, a), (TIEVRect{10, 25, 90, 95}));
    m.Drag({10, 25}, {120, 140});  // grip 1 past the opposite corner: the box is ordered again
    EXPECT_EQ(Box(*v, a), (TIEVRect{90, 95, 120, 140}));

    // Rubber band over empty space selects what lies wholly inside; a click on nothing clears.
    m.Drag({80, 80}, {250, 190});
    EXPECT_TRUE(v->IsObjectSelected(a));
    EXPECT_TRUE(v->IsObjectSelected(b));
    m.Click({5, 190});
    EXPECT_EQ(v->SelectedCount(), 0);

    // Shift adds to the selection; both then move together.
    m.Click({105, 120});
    m.Click({175, 125}, Qt::ShiftModifier);
    EXPECT_EQ(v->SelectedCount(), 2);
    m.Drag({105, 120}, {95, 110});
    EXPECT_EQ(Box(*v, a), (TIEVRect{80, 85, 110, 130}));
    EXPECT_EQ(Box(*v, b), (TIEVRect{140, 90, 190, 140}));
}

TEST(LayerMouse, MoveLimitsAndHostOffsets)
{
    auto v = MakeLayer(300, 200);
    v->SetCreationMode(kModeSelect);
    const int32_t a = Add(*v, vokBox, 20, 20, 60, 60);
    v->ObjectOf(a)->BrushStyle = 0;
    v->SelectObject(a);
    MouseScript m(*v);
    // Kept inside the picture: a move that would leave it is refused as a whole.
    v->ObjAllowOutside = false;
    m.Drag({40, 40}, {10, 30}, {}, 1);
    EXPECT_EQ(Box(*v, a), (TIEVRect{20, 20, 60, 60}));
    v->ObjAllowOutside = true;
    m.Drag({40, 40}, {10, 30}, {}, 1);
    EXPECT_EQ(Box(*v, a), (TIEVRect{-10, 10, 30, 50}));
    // A host that zeroes the offsets stops the object.
    v->OnObjectMoveResize = [](TVaruzIrVect*, int32_t, int32_t, int32_t& dx, int32_t& dy) { dx = dy = 0; };
    m.Drag({10, 30}, {60, 80});
    EXPECT_EQ(Box(*v, a), (TIEVRect{-10, 10, 30, 50}));
}

TEST(LayerMouse, PolylinePointEditing)
{
    auto v = MakeLayer(300, 200);
    TIEVObject t = v->Store().Template;
    t.Kind = vokPolyline;
    const int32_t h = v->AddObjectFromRecord(t);
    v->SetObjectPolylinePoints(h, {{10, 10}, {100, 10}}, true);
    v->SelectObject(h);
    v->SetCreationMode(kModeEditPoints);
    Render(*v);  // the drawing records where the points are on screen
    MouseScript m(*v);
    // A polyline of two points keeps both.
    m.Click({100, 10}, Qt::ControlModifier);
    EXPECT_EQ(v->ObjectOf(h)->PointCount(), 2);
    // A click on a segment inserts a point there, which can then be dragged and deleted.
    m.Click({50, 10});
    ASSERT_EQ(v->ObjectOf(h)->PointCount(), 3);
    EXPECT_EQ(v->ObjectOf(h)->Points[1], (TIEVPoint{50, 10}));
    Render(*v);
    m.Drag({50, 10}, {50, 60});
    EXPECT_EQ(v->ObjectOf(h)->Points[1], (TIEVPoint{50, 60}));
    EXPECT_EQ(Box(*v, h), (TIEVRect{10, 10, 100, 60}));
    Render(*v);
    m.Click({50, 60}, Qt::ControlModifier);
    EXPECT_EQ(v->ObjectOf(h)->Points, (std::vector<TIEVPoint>{{10, 10}, {100, 10}}));

    // A polyline squeezed to no width still takes a point (one to one, no division by zero).
    v->SetObjectPolylinePoints(h, {{10, 10}, {100, 10}, {100, 100}}, true);
    TIEVObject* o = v->ObjectOf(h);
    o->X2 = o->X1;
    Render(*v);
    m.Click({10, 50});
    ASSERT_EQ(o->PointCount(), 4);
    EXPECT_GE(o->Points[2].X, o->PointsBox.Left);
    EXPECT_LE(o->Points[2].X, o->PointsBox.Right);
}

TEST(LayerMouse, DragStepsRepaintWhatAWholeFrameShows)
{
    auto v = MakeLayer(300, 200);
    TIEVObject& t = v->Store().Template;
    t.BrushStyle = 0;
    t.PenWidth = 3;
    t.SoftShadow.Enabled = 1;
    t.SoftShadow.OffsetX = t.SoftShadow.OffsetY = 4;
    t.SoftShadow.Radius = 3;
    for (int32_t i = 0; i < 8; ++i) {
        t.BrushColor = 0x102030 * (i + 1);
        Add(*v, i % 2 ? vokEllipse : vokBox, 20 + 30 * i, 30 + 10 * i, 70 + 30 * i, 80 + 10 * i);
    }
    t.BrushColor = 0x0000FF;
    const int32_t box = Add(*v, vokBox, 100, 80, 140, 110);
    v->SelectObject(box);
    QApplication::processEvents();
    MouseScript m(*v);
    m.Press({120, 95});
    // Each step is painted as the window asks for it; the screen then holds what a whole new
    // frame of the layer shows, the box's old place, its shadow and its grips included.
    for (QPoint p : {QPoint(150, 110), QPoint(180, 125), QPoint(90, 60), QPoint(60, 140)}) {
        m.Move(p);
        QApplication::processEvents();
        EXPECT_EQ(v->BackBuffer(), Render(*v)) << p.x() << "," << p.y();
    }
    m.Release({60, 140});
    EXPECT_EQ(Box(*v, box), (TIEVRect{40, 125, 80, 155}));
}

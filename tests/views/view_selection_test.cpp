// Selections of the image view made with real mouse events on an offscreen view: the shapes,
// their mask and outline pixels, moving, grips, zooming to a selection and the selection stream.
#include <gtest/gtest.h>

#include <QMouseEvent>

#include <cstring>
#include <vector>

#include "imaging/TIEMask.h"
#include "platform/core/Streams.h"
#include "view_support.h"
#include "views/ViewSelection.h"

namespace view_selection_test {

using namespace viewtest;

namespace {

// The event goes straight to the viewport and is handled before the call returns, so tests can
// check the state on the next line. button is the one that caused the event and buttons are those
// held afterwards: a move has no causing button, a left release has none held.
void SendMouse(TVaruzIrView& v, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, QPoint pos,
               Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QWidget* vp = v.viewport();
    QMouseEvent e(type, QPointF(pos), vp->mapToGlobal(QPointF(pos)), button, buttons, mods);
    QApplication::sendEvent(vp, &e);
}

// Press at from, moves in steps to to, release there.
void Drag(TVaruzIrView& v, QPoint from, QPoint to, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    // The modifiers accompany the press, the moves and the release alike, as with a key held down
    // during the whole drag.
    SendMouse(v, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, from, mods);
    for (int i = 1; i <= 4; ++i)
        SendMouse(v, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, from + (to - from) * i / 4, mods);
    // The fourth move has already reached the end point, since i / 4 is then 1, so the release
    // adds no further movement.
    SendMouse(v, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, to, mods);
}

void Click(TVaruzIrView& v, QPoint p)
{
    SendMouse(v, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, p);
    SendMouse(v, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, p);
}

// Sends the second half of a double click alone. A real one starts with an ordinary press and
// release, so a test that needs these calls Click at the same point first.
void DoubleClick(TVaruzIrView& v, QPoint p)
{
    SendMouse(v, QEvent::MouseButtonDblClick, Qt::LeftButton, Qt::LeftButton, p);
    SendMouse(v, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, p);
}

// A 100 x 100 picture at 100 % in a 200 x 200 client: bitmap (x, y) lies at client (x + 50, y + 50).
std::unique_ptr<TVaruzIrView> CentredView(int32_t imageW = 100, int32_t imageH = 100, int32_t client = 200)
{
    // The client is square, with one value for both sides. A test that needs room around a larger
    // picture passes a larger client, as with 400 x 400 in 500.
    auto v = MakeView(client, client, imageW, imageH);
    v->SetZoom(100);
    v->Update();
    return v;
}

// Uses the view's own mapping, so the tests name picture pixels and need not repeat the centring
// offset, the zoom or the scroll position.
QPoint C(const TVaruzIrView& v, int32_t bx, int32_t by)
{
    return QPoint(v.BitmapToClientX(bx), v.BitmapToClientY(by));
}

// Builds the expected outline. Its right and bottom coordinates are exclusive, one past the last
// selected pixel.
std::vector<TIESelPoint> Pts(std::initializer_list<std::pair<int, int>> l)
{
    std::vector<TIESelPoint> r;
    for (auto [x, y] : l)
        r.push_back({x, y});
    return r;
}

// Counts by asking the mask about each pixel, which gives the selected area and shows overlaps,
// cuts and stray pixels that a few probes would miss.
int32_t CountSet(const TIEMask& m)
{
    int32_t n = 0;
    for (int32_t y = 0; y < m.Height; ++y)
        for (int32_t x = 0; x < m.Width; ++x)
            n += m.IsPointInside(x, y) ? 1 : 0;
    return n;
}

// The format conversion makes the grabbed pixels comparable with Rgb(), whatever format the grab
// has.
QImage Screen(TVaruzIrView& v)
{
    return v.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

}  // namespace

TEST(ViewSelection, DraggedRectangleSelectsInclusivePixelsWhicheverWayItIsDrawn)
{
    auto v = CentredView();
    v->SetMouseInteract({miSelect});
    int changes = 0, changing = 0;
    v->Selection().OnSelectionChange = [&](TVaruzIrView*) { ++changes; };
    v->Selection().OnSelectionChanging = [&](TVaruzIrView*) { ++changing; };
    Drag(*v, C(*v, 10, 20), C(*v, 40, 50));
    // The pixel under the mouse at the end belongs to the selection, so dragging to 40 and 50 puts
    // the exclusive edges at 41 and 51. That gives 31 x 31 pixels, while GetSelX2 and GetSelY2
    // report the inclusive 40 and 50.
    EXPECT_EQ(v->Selection().Points(), Pts({{10, 20}, {41, 20}, {41, 51}, {10, 51}}));
    const TIEMask& m = *v->Mask();
    EXPECT_TRUE(m.IsPointInside(10, 20));
    EXPECT_TRUE(m.IsPointInside(40, 50));
    EXPECT_FALSE(m.IsPointInside(41, 50));
    EXPECT_FALSE(m.IsPointInside(9, 20));
    EXPECT_EQ(CountSet(m), 31 * 31);
    // A whole drag reports one finished change, while the changing event fires while the rectangle
    // is being drawn.
    EXPECT_EQ(changes, 1);
    EXPECT_GT(changing, 0);
    EXPECT_EQ((std::vector<int>{v->GetSelX1(), v->GetSelY1(), v->GetSelX2(), v->GetSelY2()}),
              (std::vector<int>{10, 20, 40, 50}));

    v->ClearSelection(false);
    v->SetMouseInteract({});
    v->SetMouseInteract({miSelect});
    Drag(*v, C(*v, 40, 50), C(*v, 10, 20));
    // Dragged from bottom right to top left, the corners come out in the same order and the start
    // pixel 40, 50 is still included.
    EXPECT_EQ(v->Selection().Points(), Pts({{10, 20}, {41, 20}, {41, 51}, {10, 51}}));

    // A click without a drag clears the selection.
    Click(*v, C(*v, 80, 80));
    EXPECT_FALSE(v->SelectionPresent());
    EXPECT_TRUE(v->Mask()->IsEmpty());
}

TEST(ViewSelection, SelectIgnoresEmptyRectanglesAndAddsWithOpOne)
{
    auto v = CentredView();
    // Makes Select take picture pixels. The rectangle would otherwise depend on where the picture
    // lies in the client.
    v->Selection().Base = iesbBitmap;
    // Both x values are 10, so the rectangle has no width and is dropped.
    v->Select(10, 10, 10, 50, 0);
    EXPECT_FALSE(v->SelectionPresent());
    v->Select(0, 0, 10, 10, 0);
    v->Select(20, 20, 30, 30, 1);
    // Select takes exclusive ends, unlike a mouse drag: 0 to 10 is 10 pixels, so the two squares
    // give 100 + 100.
    EXPECT_EQ(CountSet(*v->Mask()), 200);
    EXPECT_EQ(v->Selection().PointCount(), 9);  // two rectangles and a separator
    // Operation 0 replaces what was there, so the count falls back to 100.
    v->Select(50, 50, 60, 60, 0);
    EXPECT_EQ(CountSet(*v->Mask()), 100);
    EXPECT_TRUE(v->Mask()->IsPointInside(55, 55));
}

TEST(ViewSelection, AspectRatioAndFixedSize)
{
    auto v = CentredView(400, 400, 500);
    v->SetMouseInteract({miSelect});
    // The ratio is height divided by width: 200 * 0.75 = 150.
    v->SetSelectionAspectRatio(0.75);
    // 200 pixels wide after the exclusive adjustment, dragged upwards: 150 high, upwards.
    Drag(*v, C(*v, 100, 300), C(*v, 299, 250));
    // The drag's own height of 50 gives just the direction. The start row 300 stays selected, so
    // the bottom edge is 301 and the top 301 - 150 = 151.
    EXPECT_EQ(v->Selection().Points(), Pts({{100, 151}, {300, 151}, {300, 301}, {100, 301}}));

    v->ClearSelection(false);
    v->SetSelectionAspectRatio(0);
    // A ratio of 0 clears the sizeable option, and from then on the fixed width and height decide
    // the size.
    EXPECT_FALSE(v->Selection().Has(iesoSizeable));
    v->Selection().FixedSelectionWidth = 60;
    v->Selection().FixedSelectionHeight = 40;
    // Centred on the mouse, and kept inside the image near its edge.
    Drag(*v, C(*v, 200, 200), C(*v, 210, 220));
    // The mouse ends at (210, 220): 210 - 30 = 180 and 220 - 20 = 200 give the top left corner of
    // the 60 x 40 box.
    EXPECT_EQ(v->Selection().Points(), Pts({{180, 200}, {240, 200}, {240, 240}, {180, 240}}));
    v->ClearSelection(false);
    Drag(*v, C(*v, 390, 395), C(*v, 395, 398));
    // Centred on (395, 398) the box would reach to 425 and 418. It is shifted back to 400 and
    // keeps its full size, so it starts at 340 and 360.
    EXPECT_EQ(v->Selection().Points(), Pts({{340, 360}, {400, 360}, {400, 400}, {340, 400}}));
}

TEST(ViewSelection, CirclesHaveAtLeastFiftyPointsAndFillTheirMask)
{
    struct Case {
        int drag;
        int points;
    };
    // The expected counts agree with pi times the drag length, cut to a whole number: 62.8 gives
    // 62 and 628.3 gives 628. For 10 that would be 31, so the minimum of 50 applies.
    for (const Case c : {Case{10, 50}, Case{20, 62}, Case{200, 628}}) {
        auto v = CentredView(300, 300, 400);
        v->SetMouseInteract({miSelectCircle});
        Drag(*v, C(*v, 50, 50), C(*v, 50 + c.drag, 50 + c.drag));
        EXPECT_EQ(v->Selection().PointCount(), c.points) << c.drag;
        const int centre = 50 + c.drag / 2;
        EXPECT_TRUE(v->Mask()->IsPointInside(centre, centre));
        EXPECT_FALSE(v->Mask()->IsPointInside(51, 51)) << "corner of the box lies outside the circle";
    }
}

TEST(ViewSelection, PolygonClosedByDoubleClickAndLassoByRelease)
{
    auto v = CentredView();
    v->SetMouseInteract({miSelectPolygon});
    int changes = 0;
    v->Selection().OnSelectionChange = [&](TVaruzIrView*) { ++changes; };
    Click(*v, C(*v, 10, 10));
    Click(*v, C(*v, 90, 10));
    Click(*v, C(*v, 10, 90));
    EXPECT_TRUE(v->MouseState().DrawingPolygon);
    // The clicks so far collect corners. The mask stays empty until the polygon is closed.
    EXPECT_TRUE(v->Mask()->IsEmpty());
    // The double click falls on the last corner and must close the polygon without adding a fourth
    // point.
    DoubleClick(*v, C(*v, 10, 90));
    EXPECT_FALSE(v->MouseState().DrawingPolygon);
    EXPECT_EQ(v->Selection().Points(), Pts({{10, 10}, {90, 10}, {10, 90}}));
    EXPECT_TRUE(v->Mask()->IsPointInside(20, 20));
    // The slanted side runs along x + y = 100, so (20, 20) lies inside and (80, 80) beyond it.
    EXPECT_FALSE(v->Mask()->IsPointInside(80, 80));
    EXPECT_EQ(changes, 1);

    v->ClearSelection(false);
    v->SetMouseInteract({miSelectLasso});
    // Sent step by step because Drag moves in a straight line, which would enclose no area.
    SendMouse(*v, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, C(*v, 10, 10));
    for (QPoint p : {C(*v, 60, 10), C(*v, 60, 60), C(*v, 10, 60)})
        SendMouse(*v, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, p);
    SendMouse(*v, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, C(*v, 10, 60));
    // Unlike the polygon, the lasso needs no double click: the release joins the last point to the
    // first.
    EXPECT_FALSE(v->MouseState().DrawingPolygon);
    EXPECT_TRUE(v->Mask()->IsPointInside(30, 30));
    EXPECT_FALSE(v->Mask()->IsPointInside(70, 30));
}

TEST(ViewSelection, MovingStopsAtTheBorderUnlessCutBordersIsOn)
{
    auto v = CentredView();
    v->SetMouseInteract({miSelect});
    Drag(*v, C(*v, 20, 20), C(*v, 39, 39));  // 20 x 20 at (20, 20)
    // A press inside an existing selection moves it. The mouse travels (10, 5), so the corner goes
    // from (20, 20) to (30, 25).
    Drag(*v, C(*v, 30, 30), C(*v, 40, 35));
    EXPECT_EQ(v->Selection().Points(), Pts({{30, 25}, {50, 25}, {50, 45}, {30, 45}}));
    EXPECT_TRUE(v->Mask()->IsPointInside(30, 25));
    // Column 29 belonged to the old place, so the mask must have been moved along with the points.
    EXPECT_FALSE(v->Mask()->IsPointInside(29, 25));
    // Far to the right: it stops at the border, whole.
    Drag(*v, C(*v, 40, 35), C(*v, 99, 35));
    // The mouse travels 59, which would put the right edge at 109. The move is shortened so that
    // the edge stops at 100, and all 20 x 20 pixels remain.
    EXPECT_EQ(v->Selection().Points(), Pts({{80, 25}, {100, 25}, {100, 45}, {80, 45}}));
    EXPECT_EQ(CountSet(*v->Mask()), 400);

    v->Selection().SetOptions(v->Selection().Options() | iesoCutBorders);
    Drag(*v, C(*v, 90, 35), C(*v, 100, 35));
    // Moved by 10, the square would span 80 + 10 = 90 to 110. The part beyond 100 is cut off,
    // which leaves 10 x 20 = 200 pixels.
    EXPECT_EQ(v->Selection().Points(), Pts({{90, 25}, {100, 25}, {100, 45}, {90, 45}}));
    EXPECT_EQ(CountSet(*v->Mask()), 200);
}

TEST(ViewSelection, GripsResizeAndSwapWhenDraggedPastTheOppositeSide)
{
    auto v = CentredView();
    v->SetMouseInteract({miSelect});
    Drag(*v, C(*v, 20, 20), C(*v, 59, 59));  // (20, 20) - (60, 60)
    // The hit test takes client coordinates and returns the grip's number: 3 is the bottom right
    // corner, 5 the middle of the left side, and 0 means no grip. The corner grip sits on the
    // exclusive edge at 60, not on the last selected pixel 59.
    EXPECT_EQ(v->SelectionHitTest(C(*v, 60, 60).x(), C(*v, 60, 60).y()), 3);
    EXPECT_EQ(v->SelectionHitTest(C(*v, 20, 40).x(), C(*v, 20, 40).y()), 5);
    EXPECT_EQ(v->SelectionHitTest(C(*v, 40, 40).x(), C(*v, 40, 40).y()), 0);

    Drag(*v, C(*v, 60, 60), C(*v, 79, 69));  // bottom-right grip
    // As in a fresh drag, the pixel under the mouse is included: 79 and 69 become the edges 80 and
    // 70.
    EXPECT_EQ(v->Selection().Points(), Pts({{20, 20}, {80, 20}, {80, 70}, {20, 70}}));
    EXPECT_TRUE(v->Mask()->IsPointInside(79, 69));

    // The top-right grip dragged past the left side becomes the top-left grip.
    SendMouse(*v, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, C(*v, 80, 20));
    EXPECT_EQ(v->MouseState().Grip, 2);
    // x = 10 is left of the opposite side at 20, so the grip number has to change from 2 to 1
    // during the move, before the release.
    SendMouse(*v, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, C(*v, 10, 20));
    EXPECT_EQ(v->MouseState().Grip, 1);
    SendMouse(*v, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, C(*v, 10, 20));
    // Column 20, the side that stood still, is now the last selected column, which puts the right
    // edge at 21. The rows keep 20 to 70.
    EXPECT_EQ(v->Selection().Points(), Pts({{10, 20}, {21, 20}, {21, 70}, {10, 70}}));
}

TEST(ViewSelection, DashedOutlineMarchesAndGripsAreDrawn)
{
    auto v = CentredView(300, 100, 400);
    v->Selection().Base = iesbBitmap;
    v->Select(10, 20, 210, 80, 0);
    QImage s = Screen(*v);
    // The loops along the top edge start 16 pixels from this corner, clear of the corner grip that
    // would hide the dashes.
    const QPoint tl = C(*v, 10, 20);
    // Along the top edge: four pixels of the first colour, four of the second.
    for (int i = 16; i < 32; ++i)
        EXPECT_EQ(s.pixel(tl.x() + i, tl.y()) & 0xFFFFFF, (i % 8 < 4) ? 0x000000u : 0xFFFFFFu) << i;
    // A grip at the top-left corner: white square with a black border.
    EXPECT_EQ(s.pixel(tl.x() - 4, tl.y()) & 0xFFFFFF, 0x000000u);
    EXPECT_EQ(s.pixel(tl.x() - 2, tl.y() - 2) & 0xFFFFFF, 0xFFFFFFu);

    // One step shifts the dashes by one pixel. At i = 19 the colour was black, since 19 % 8 = 3,
    // and becomes white, since 20 % 8 = 4.
    ASSERT_TRUE(v->Selection().AnimationStep());
    s = Screen(*v);
    for (int i = 16; i < 32; ++i)
        EXPECT_EQ(s.pixel(tl.x() + i, tl.y()) & 0xFFFFFF, ((i + 1) % 8 < 4) ? 0x000000u : 0xFFFFFFu) << i;

    // Below the selection the picture shows unchanged.
    const QPoint below = C(*v, 100, 90);
    EXPECT_EQ(s.pixel(below), Rgb(PatternPixel(100, 90)));
    v->ClearSelection(false);
    // Clearing must also repaint: 16 pixels right of the corner is picture column 10 + 16 = 26,
    // where the outline was.
    EXPECT_EQ(Screen(*v).pixel(tl.x() + 16, tl.y()), Rgb(PatternPixel(26, 20)));
}

TEST(ViewSelection, FilledOptionInvertsTheSelectedPixels)
{
    auto v = CentredView();
    v->Selection().Base = iesbBitmap;
    v->Selection().SetOptions(v->Selection().Options() | iesoFilled);
    v->Select(10, 10, 20, 20, 0);
    const QImage img = Render(*v);
    // The exclusive or flips red, green and blue and leaves the alpha byte as it is.
    EXPECT_EQ(img.pixel(C(*v, 15, 15)), Rgb(PatternPixel(15, 15)) ^ 0xFFFFFFu);
    EXPECT_EQ(img.pixel(C(*v, 25, 15)), Rgb(PatternPixel(25, 15)));
}

TEST(ViewSelection, ZoomToSelectionAndSelectZoomRestoreThePreviousSelection)
{
    auto v = CentredView(400, 400, 200);
    // Keeps the whole 200 pixels of client width available, on which the expected zoom rests.
    v->SetScrollBars(ssNone);
    v->Selection().Base = iesbBitmap;
    v->Select(100, 100, 101, 150, 0);  // one pixel wide: nothing
    v->ZoomToSelection(true);
    EXPECT_EQ(v->ZoomPercent(), 100);
    v->Select(100, 100, 148, 148, 0);  // 48 x 48 pixels -> 50 with the border
    v->ZoomToSelection(false);
    // 200 client pixels for 50 picture pixels is a factor of 4. The scroll origin counts zoomed
    // pixels, so the left edge 100 becomes 400.
    EXPECT_DOUBLE_EQ(v->ZoomPercent(), 400);
    // Passing false drops the selection after zooming.
    EXPECT_FALSE(v->SelectionPresent());
    EXPECT_EQ(v->ScrollOriginX(), 400);
    v->RecalcCoordinates();
    EXPECT_EQ(v->ClientToBitmapX(0), 100);

    auto w = CentredView(100, 100, 200);
    w->Selection().Base = iesbBitmap;
    w->Select(5, 5, 15, 15, 0);
    w->SetMouseInteract({miSelectZoom});
    Drag(*w, C(*w, 20, 20), C(*w, 59, 59));
    // The drag covers columns 20 to 59, that is 40 pixels, or 42 with the border: 200 / 42 * 100,
    // about 476 percent.
    EXPECT_DOUBLE_EQ(w->ZoomPercent(), 20000.0 / 42);
    // The rectangle drawn for zooming is temporary. The earlier selection comes back with its
    // points and mask, and a depth of 0 shows that nothing stays behind on the stack.
    EXPECT_EQ(w->Selection().Points(), Pts({{5, 5}, {15, 5}, {15, 15}, {5, 15}}));
    EXPECT_EQ(CountSet(*w->Mask()), 100);
    EXPECT_EQ(w->Selection().StackDepth(), 0);
}

TEST(ViewSelection, StreamRoundTripRestoresTheSameSelection)
{
    auto v = CentredView();
    v->SetMouseInteract({miSelectCircle});
    Drag(*v, C(*v, 10, 10), C(*v, 60, 50));
    ASSERT_TRUE(v->SelectionPresent());
    TMemoryStream stream;
    v->SaveSelectionToStream(stream);
    const std::vector<TIESelPoint> points = v->Selection().Points();
    // Points and bits are copied here, since ClearSelection empties the originals before the
    // comparison.
    const std::vector<uint8_t> bits = v->Mask()->Bits();
    // Header, points, fixed middle, rows of a 100 x 100 1-bit mask.
    EXPECT_EQ(stream.Size(), 12 + 8 * int64_t(points.size()) + 38 + 16 * 100);

    v->ClearSelection(false);
    // Saving leaves the position at the end, so the stream is rewound before it is read.
    stream.SetPosition(0);
    ASSERT_TRUE(v->LoadSelectionFromStream(stream));
    EXPECT_TRUE(v->SelectionPresent());
    EXPECT_EQ(v->Selection().Points(), points);
    EXPECT_EQ(v->Mask()->Bits(), bits);
}

TEST(ViewSelection, StreamLoadedIntoASmallerImageIsMovedInsideAndCut)
{
    auto big = CentredView(100, 100, 200);
    big->Selection().Base = iesbBitmap;
    // Lies wholly outside a 50 x 50 picture, so loading it there cannot work without moving it.
    // Its area is 20 x 10 = 200 pixels.
    big->Select(60, 60, 80, 70, 0);
    TMemoryStream stream;
    big->SaveSelectionToStream(stream);

    auto small = CentredView(50, 50, 200);
    stream.SetPosition(0);
    ASSERT_TRUE(small->LoadSelectionFromStream(stream));
    // The mask takes the size of the picture it is loaded into, not the 100 x 100 of the stream.
    EXPECT_EQ(small->Mask()->Width, 50);
    EXPECT_EQ(small->Mask()->Height, 50);
    // The box fits into the smaller picture, so it loses nothing: its right and bottom edges move
    // to 50, and it spans x 30 to 49 and y 40 to 49.
    EXPECT_EQ(CountSet(*small->Mask()), 200);
    EXPECT_TRUE(small->Mask()->IsPointInside(49, 49));
    EXPECT_TRUE(small->Mask()->IsPointInside(30, 40));
    EXPECT_FALSE(small->Mask()->IsPointInside(29, 40));
}

TEST(ViewSelection, DamagedStreamsAreRefusedWithoutASelection)
{
    auto v = CentredView();
    v->Selection().Base = iesbBitmap;
    v->Select(10, 10, 20, 20, 0);
    TMemoryStream good;
    v->SaveSelectionToStream(good);
    // One good stream serves as the pattern. The cases work on copies of it, so the damage of one
    // does not carry over to the next.
    std::vector<uint8_t> bytes(size_t(good.Size()));
    std::memcpy(bytes.data(), good.Memory(), bytes.size());

    // Writes the value with the low byte first, as the numbers lie in the stream. It overwrites in
    // place and does not change the length.
    auto put32 = [](std::vector<uint8_t>& b, size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i)
            b[at + size_t(i)] = uint8_t(value >> (8 * i));
    };
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
    };
    // The 12 header bytes hold width, height and point count at 0, 4 and 8. Four points of 8 bytes
    // follow, so the fixed middle part starts at 44. The offsets below change if the rectangle
    // gets another number of points.
    const size_t afterPoints = 12 + 8 * 4;
    // The numbers aim at the limits of 32-bit arithmetic: 0x10000000 points of 8 bytes need
    // 0x80000000 bytes, 0xFFFFFFFF is -1 as a signed count, and 100000 x 100000 pixels exceed 32
    // bits.
    const Case cases[] = {
        {"empty", [](std::vector<uint8_t>& b) { b.clear(); }},
        {"cut in the rows", [](std::vector<uint8_t>& b) { b.resize(b.size() - 10); }},
        {"huge point count", [&](std::vector<uint8_t>& b) { put32(b, 8, 0x10000000); }},
        {"negative point count", [&](std::vector<uint8_t>& b) { put32(b, 8, 0xFFFFFFFF); }},
        {"huge mask", [&](std::vector<uint8_t>& b) { put32(b, 0, 100000); put32(b, 4, 100000); }},
        {"negative width", [&](std::vector<uint8_t>& b) { put32(b, 0, 0xFFFFFF00); }},
        {"point outside", [&](std::vector<uint8_t>& b) { put32(b, 12, 5000); }},
        {"bit depth 3", [&](std::vector<uint8_t>& b) { put32(b, afterPoints + 17, 3); }},
        {"mask box outside", [&](std::vector<uint8_t>& b) { put32(b, afterPoints + 21 + 8, 500); }},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> b = bytes;
        c.damage(b);
        // The stream works on the bytes of b, which is declared before it and so lives longer.
        TCustomMemoryStream s(b.data(), int64_t(b.size()));
        // Starts the round with a selection, so the checks show that a refused stream also clears
        // what was selected before.
        v->Select(10, 10, 20, 20, 0);
        EXPECT_FALSE(v->LoadSelectionFromStream(s)) << c.name;
        EXPECT_FALSE(v->SelectionPresent()) << c.name;
        EXPECT_EQ(v->Selection().PointCount(), 0) << c.name;
        EXPECT_TRUE(v->Mask()->IsEmpty()) << c.name;
        // The mask keeps the picture's width, even where the stream named another one.
        EXPECT_EQ(v->Mask()->Width, 100) << c.name;
    }
}

TEST(ViewSelection, CopySelectionToBitmapTakesTheBoxThroughTheMask)
{
    auto v = CentredView();
    v->SetMouseInteract({miSelectPolygon});
    Click(*v, C(*v, 10, 10));
    Click(*v, C(*v, 30, 10));
    Click(*v, C(*v, 10, 30));
    DoubleClick(*v, C(*v, 10, 30));
    TIEBitmap out;
    v->CopySelectionToBitmap(&out);
    // Both ends are inclusive, hence the + 1.
    ASSERT_EQ(out.Width(), v->GetSelX2() - v->GetSelX1() + 1);
    auto px = [&](int x, int y) { return static_cast<const TRGB*>(out.Scanline(y))[x]; };
    // The copy starts at the top left of the selection's box, (10, 10), so its pixel (1, 1) is
    // picture pixel (11, 11).
    EXPECT_EQ(Rgb(px(1, 1)), Rgb(PatternPixel(11, 11)));
    const TRGB bg = px(out.Width() - 1, out.Height() - 1);  // outside the triangle
    // Background holds red in the low byte, so the pixel is packed the same way before comparing.
    // Pixels of the box outside the mask get this colour.
    EXPECT_EQ(uint32_t(bg.r) | uint32_t(bg.g) << 8 | uint32_t(bg.b) << 16, v->Background());
}

TEST(ViewSelection, MagicWandTakesTheOutlineOfTheRegionRoutineItIsGiven)
{
    auto v = CentredView();
    v->SetMouseInteract({miSelectMagicWand});
    // Kept so that the built-in routine can be put back for the last part of the test.
    auto builtIn = v->Selection().MagicWandOutline;
    v->Selection().MagicWandOutline = nullptr;
    Click(*v, C(*v, 50, 50));
    EXPECT_FALSE(v->SelectionPresent()) << "without a region routine nothing is selected";

    std::vector<QPoint> asked;
    v->Selection().MagicWandOutline = [&](TIEBitmap* b, int32_t x, int32_t y, int32_t tolerance,
                                          std::vector<int32_t>& points) {
        EXPECT_EQ(b, v->GetIEBitmap());
        EXPECT_EQ(tolerance, 15);
        asked.push_back(QPoint(x, y));
        // The outline is a flat list of x, y pairs. Five pixels to each side with exclusive ends
        // make a 10 x 10 square, 45 to 54 around a click at 50, which explains the count of 100.
        points = {x - 5, y - 5, x + 5, y - 5, x + 5, y + 5, x - 5, y + 5};
        return true;
    };
    Click(*v, C(*v, 50, 50));
    // One call for one click, with the position in picture pixels and not client pixels.
    ASSERT_EQ(asked, std::vector<QPoint>{QPoint(50, 50)});
    EXPECT_EQ(CountSet(*v->Mask()), 100);
    EXPECT_TRUE(v->Mask()->IsPointInside(45, 45));
    // With Shift the next region is added.
    SendMouse(*v, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, C(*v, 20, 20), Qt::ShiftModifier);
    SendMouse(*v, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, C(*v, 20, 20), Qt::ShiftModifier);
    // The squares around 20 and 50 do not overlap, so adding gives exactly 100 + 100.
    EXPECT_EQ(CountSet(*v->Mask()), 200);

    // The built-in routine selects the similar region around the click: here a uniform block.
    auto block = std::make_unique<TIEBitmap>();
    block->Allocate(100, 100, ie24BGR);
    block->Fill(0xFFFFFF);
    // A red block on white, columns 20 to 69 and rows 30 to 59. Both areas are uniform, so the
    // result does not depend on the exact tolerance.
    for (int y = 30; y < 60; ++y)
        for (int x = 20; x < 70; ++x)
            static_cast<TRGB*>(block->Scanline(y))[x] = TRGB{0, 0, 255};
    v->GetIEBitmap()->Assign(block.get());
    v->Update();
    v->Selection().MagicWandOutline = builtIn;
    v->ClearSelection(false);
    Click(*v, C(*v, 40, 40));
    ASSERT_TRUE(v->SelectionPresent());
    // The probes keep several pixels away from the block's border, so the exact course of the
    // outline there is not tested.
    EXPECT_TRUE(v->Mask()->IsPointInside(25, 35));
    EXPECT_TRUE(v->Mask()->IsPointInside(65, 55));
    EXPECT_FALSE(v->Mask()->IsPointInside(10, 10));
    EXPECT_FALSE(v->Mask()->IsPointInside(80, 80));
}

TEST(ViewSelection, ANewImageSizeEndsTheSelectionTheSameSizeKeepsIt)
{
    auto v = CentredView();
    v->Selection().Base = iesbBitmap;
    v->Select(10, 10, 20, 20, 0);
    // New pixels in the old size: the mask still fits, so the selection survives Update.
    auto same = PatternBitmap(100, 100);
    v->GetIEBitmap()->Assign(same.get());
    v->Update();
    EXPECT_TRUE(v->SelectionPresent());
    auto other = PatternBitmap(80, 100);
    v->GetIEBitmap()->Assign(other.get());
    v->Update();
    EXPECT_FALSE(v->SelectionPresent());
    // The mask is rebuilt for the new width, since one for 100 columns would no longer match the
    // picture.
    EXPECT_EQ(v->Mask()->Width, 80);
}

TEST(ViewSelection, TracedOutlineOfAPolygonIsDrawnInBothColours)
{
    auto v = CentredView();
    v->Selection().Base = iesbBitmap;
    for (auto [x, y] : {std::pair{10, 10}, {60, 10}, {10, 60}})
        v->AddSelectionPoint(x, y);
    // The points were added one by one. This call turns them into the mask.
    v->SelectionToMask();
    const QImage s = Screen(*v);
    int black = 0, white = 0;
    for (int x = 10; x < 60; ++x) {
        const QRgb p = s.pixel(C(*v, x, 10));
        black += (p & 0xFFFFFF) == 0 ? 1 : 0;
        white += (p & 0xFFFFFF) == 0xFFFFFF ? 1 : 0;
    }
    // The 50 pixels of the top edge should split about evenly. Asking for more than 15 of each
    // colour leaves room for the phase of the dashes and for grips.
    EXPECT_GT(black, 15);
    EXPECT_GT(white, 15);
    EXPECT_EQ(s.pixel(C(*v, 20, 20)), Rgb(PatternPixel(20, 20))) << "inside stays the picture";
}

TEST(ViewSelection, FilledSelectionStaysInvertedOnceWhenTheViewScrolls)
{
    auto v = MakeView(100, 100, 300, 300);
    v->SetScrollBars(ssNone);
    v->SetZoom(100);
    v->Selection().Base = iesbBitmap;
    v->Selection().SetOptions(v->Selection().Options() | iesoFilled);
    // Larger than the client plus the furthest scroll, 100 + 30, so every probed pixel is selected
    // at each step.
    v->Select(0, 0, 200, 200, 0);
    // Paints the whole client once, so that the later scrolls have rendered pixels to reuse.
    Screen(*v);
    for (int step = 1; step <= 3; ++step) {
        v->SetViewXY(10 * step, step == 3 ? 7 : 0);  // one strip, then two
        const QImage s = Screen(*v);
        // The mapping has to match the new scroll position before the client points are turned
        // into picture pixels.
        v->RecalcCoordinates();
        // (95, 95) lies in the strip that has just come into view, the other two in the part
        // carried over from the previous frame.
        for (const QPoint p : {QPoint(5, 5), QPoint(95, 95), QPoint(50, 2)}) {
            const int bx = v->ClientToBitmapX(p.x()), by = v->ClientToBitmapY(p.y());
            // Inverting twice gives the plain picture again, so carried-over pixels that were
            // inverted a second time would fail here, and so would a new strip left uninverted.
            EXPECT_EQ(s.pixel(p), Rgb(PatternPixel(bx, by)) ^ 0xFFFFFFu) << step << " " << p.x() << "," << p.y();
        }
    }
}

}  // namespace view_selection_test

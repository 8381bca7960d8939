// Layers of the image view: the list operations, synchronised sizes and drawing a layer at its
// own place and opacity.
#include <gtest/gtest.h>

#include <QMouseEvent>

#include <cstdlib>

#include "view_support.h"
#include "views/ViewLayers.h"

namespace view_layers_test {

using namespace viewtest;

namespace {

// Packs a pixel as 0xBBGGRR, with red in the low byte, the same layout as the colours given to
// SetBackground and Fill. So 0x336699 stands for red 0x99, green 0x66, blue 0x33. The cast to TRGB
// needs a 24-bit bitmap, and x and y are not checked against its size.
uint32_t PixelOf(TIEBitmap* b, int x, int y)
{
    const TRGB p = static_cast<const TRGB*>(b->Scanline(y))[x];
    return uint32_t(p.r) | uint32_t(p.g) << 8 | uint32_t(p.b) << 16;
}

}  // namespace

TEST(ViewLayers, AddedLayerIsCurrentAndFilledWithTheBackground)
{
    auto v = MakeView(200, 200, 640, 480);
    v->SetBackground(0x336699);
    // GetIEBitmap follows the current layer, so layer 0's bitmap has to be fetched before AddLayer
    // makes the new layer current.
    TIEBitmap* image = v->GetIEBitmap();
    EXPECT_EQ(v->AddLayer(), 1);
    EXPECT_EQ(v->Layers().CurrentIndex(), 1);
    TIELayer* l = v->Layers().Layer(1);
    EXPECT_EQ(v->GetIEBitmap(), l->Bitmap);
    EXPECT_EQ(l->Bitmap->Width(), 640);
    EXPECT_EQ(l->Bitmap->Height(), 480);
    EXPECT_EQ(l->Transparency, 255);
    EXPECT_EQ(PixelOf(l->Bitmap, 320, 240), 0x336699u);
    v->SetCurrentLayer(0);
    EXPECT_EQ(v->GetIEBitmap(), image);
}

TEST(ViewLayers, RemovingKeepsACurrentLayerAndNeverEmptiesTheList)
{
    auto v = MakeView(100, 100, 20, 20);
    // -1 is no layer index, so a missing notification cannot pass for a reported layer.
    int notified = -1;
    v->Layers().OnLayerNotify = [&](TVaruzIrView*, int32_t layer, int32_t event) {
        if (event == 0)
            notified = layer;
    };
    // The last remaining layer cannot be removed: the call leaves the count at 1.
    v->RemoveLayer(0);
    EXPECT_EQ(v->GetLayersCount(), 1);

    v->AddLayer();
    v->AddLayer();
    TIELayer* middle = v->Layers().Layer(1);
    v->RemoveLayer(2);  // the current, last one
    EXPECT_EQ(v->GetLayersCount(), 2);
    EXPECT_EQ(v->Layers().CurrentIndex(), 1);
    EXPECT_EQ(v->Layers().Current(), middle);
    // The event carries the index that became current, 1, and not the index 2 that was removed.
    EXPECT_EQ(notified, 1);

    v->AddLayer();
    // The layer is remembered by pointer because its index is about to change: after the removal
    // below it, the layer at 2 is found at 1.
    TIELayer* top = v->Layers().Current();
    v->RemoveLayer(0);  // below the current one: the same layer stays current
    EXPECT_EQ(v->Layers().CurrentIndex(), 1);
    EXPECT_EQ(v->Layers().Current(), top);
    EXPECT_EQ(v->GetIEBitmap(), top->Bitmap);
}

TEST(ViewLayers, SynchronisedLayersGrowToTheLargestWithTransparentMargins)
{
    auto v = MakeView(200, 200, 640, 480);
    v->AddLayer();
    // Layer 1 is current here, so its bitmap is the one that grows. The Update that follows brings
    // layer 0 from 640 x 480 to the same 800 x 600.
    v->GetIEBitmap()->Allocate(800, 600, ie24BGR);
    v->Update();
    TIEBitmap* zero = v->Layers().Layer(0)->Bitmap;
    EXPECT_EQ(zero->Width(), 800);
    EXPECT_EQ(zero->Height(), 600);
    EXPECT_EQ(v->ImageExtentWidth(), 800);
    ASSERT_TRUE(zero->HasAlphaChannel());
    auto alpha = [](TIEBitmap* b, int x, int y) { return static_cast<const uint8_t*>(b->GetAlphaChannel()->Scanline(y))[x]; };
    // The old picture stays unscaled at the top left and opaque. x = 700 lies right of the old 640
    // columns and y = 550 below the old 480 rows, so both fall in the added, transparent margin.
    EXPECT_EQ(alpha(zero, 10, 10), 255);
    EXPECT_EQ(alpha(zero, 700, 10), 0);
    EXPECT_EQ(alpha(zero, 10, 550), 0);
    EXPECT_EQ(PixelOf(zero, 10, 10), uint32_t(PatternPixel(10, 10).r) | PatternPixel(10, 10).g << 8 |
                                         PatternPixel(10, 10).b << 16);

    // Off, a smaller layer keeps its size; on again, it is synchronised at once.
    v->Layers().SetLayersSync(false);
    v->GetIEBitmap()->Allocate(900, 100, ie24BGR);
    v->Update();
    EXPECT_EQ(zero->Width(), 800);
    // The current layer is now 900 wide, yet without synchronising the extent stays at layer 0's
    // 800.
    EXPECT_EQ(v->ImageExtentWidth(), 800);
    v->Layers().SetLayersSync(true);
    EXPECT_EQ(zero->Width(), 900);
    // Width and height are maximised separately: 900 comes from layer 1 and 600 from layer 0, a
    // size neither had before.
    EXPECT_EQ(v->GetIEBitmap()->Height(), 600);
}

TEST(ViewLayers, LayerAtAnOffsetIsBlendedByItsOpacity)
{
    auto v = MakeView(200, 200, 100, 100);  // 100 % and centred: bitmap (x, y) at client (x + 50, y + 50)
    // With synchronising on, the 20 x 10 layer would be enlarged to the 100 x 100 picture.
    v->Layers().SetLayersSync(false);
    v->AddLayer();
    TIEBitmap* b = v->GetIEBitmap();
    b->Allocate(20, 10, ie24BGR);
    b->Fill(double(0x0000FF));  // red
    TIELayer* l = v->Layers().Layer(1);
    l->PosX = 30;
    l->PosY = 40;
    l->Transparency = 128;
    v->SetCurrentLayer(0);
    const QImage img = Render(*v);
    // First corner, last corner and middle of the layer, which covers x 30 to 49 and y 40 to 49.
    // At 128 of 255 the red and the picture mix about half and half, and a difference of 1 is left
    // for rounding.
    for (const QPoint p : {QPoint(30, 40), QPoint(49, 49), QPoint(40, 45)}) {
        const TRGB d = PatternPixel(p.x(), p.y());
        const QRgb got = img.pixel(p.x() + 50, p.y() + 50);
        EXPECT_LE(std::abs(qRed(got) - (255 + d.r) / 2), 1) << p.x() << "," << p.y();
        EXPECT_LE(std::abs(qGreen(got) - d.g / 2), 1);
        EXPECT_LE(std::abs(qBlue(got) - d.b / 2), 1);
    }
    // One pixel to the left, to the right and below the layer: the picture must show there
    // exactly, with no tolerance.
    for (const QPoint p : {QPoint(29, 40), QPoint(50, 45), QPoint(40, 50)})
        EXPECT_EQ(img.pixel(p.x() + 50, p.y() + 50), Rgb(PatternPixel(p.x(), p.y()))) << p.x() << "," << p.y();
    // Rendering sets ClientRect: 30 + 50 = 80 and 40 + 50 = 90. LayerAt takes client coordinates
    // too, so (60, 60) hits layer 0 alone.
    EXPECT_EQ(l->ClientRect, QRect(80, 90, 20, 10));
    EXPECT_EQ(v->Layers().LayerAt(85, 95), 1);
    EXPECT_EQ(v->Layers().LayerAt(60, 60), 0);

    // Displayed at twice its size.
    l->DisplayWidth = 40;
    l->DisplayHeight = 20;
    const QImage big = Render(*v);
    // Enlarged, the layer spans picture x 30 to 69 and y 40 to 59. Pixel (65, 55) is covered now
    // but was not at the old size, while x = 71 is just past the new edge.
    EXPECT_NE(big.pixel(30 + 50 + 35, 40 + 50 + 15), Rgb(PatternPixel(65, 55)));
    EXPECT_EQ(big.pixel(30 + 50 + 41, 40 + 50 + 15), Rgb(PatternPixel(71, 55)));
}

TEST(ViewLayers, DraggingALayerMovesItAndReportsTheMove)
{
    auto v = MakeView(200, 200, 100, 100);
    v->Layers().SetLayersSync(false);
    v->AddLayer();
    v->GetIEBitmap()->Allocate(20, 20, ie24BGR);
    TIELayer* l = v->Layers().Current();
    l->PosX = 10;
    l->PosY = 10;
    // Makes the press below change the current layer, which is what brings event 0.
    v->SetCurrentLayer(0);
    Render(*v);  // places the layers
    std::vector<int> events;
    v->Layers().OnLayerNotify = [&](TVaruzIrView*, int32_t layer, int32_t event) {
        if (layer == 1)
            events.push_back(event);
    };
    v->SetMouseInteract({miMoveLayers});
    QWidget* vp = v->viewport();
    auto send = [&](QEvent::Type t, Qt::MouseButton b, Qt::MouseButtons held, QPoint p) {
        QMouseEvent e(t, QPointF(p), vp->mapToGlobal(QPointF(p)), b, held, Qt::NoModifier);
        QApplication::sendEvent(vp, &e);
    };
    // Client (65, 65) is picture (15, 15), inside the layer at 10 to 29.
    send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, QPoint(65, 65));
    EXPECT_EQ(v->Layers().CurrentIndex(), 1);
    send(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, QPoint(75, 70));
    send(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, QPoint(75, 70));
    EXPECT_EQ(l->PosX, 20);
    EXPECT_EQ(l->PosY, 15);
    // Event 0, the change of the current layer, has to come before 3 and 1, which the drag itself
    // brings.
    EXPECT_EQ(events, (std::vector<int>{0, 3, 1}));
    // Layer 0 is locked: pressing on it makes it current but it does not move.
    send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, QPoint(140, 140));
    EXPECT_EQ(v->Layers().CurrentIndex(), 0);
}

TEST(ViewLayers, AttachingToALayerLeavesTheImageAndTheCallersBitmapAlone)
{
    // Declared outside the inner block so that it outlives the view and can be examined after the
    // view is destroyed.
    auto external = PatternBitmap(30, 20);
    {
        auto v = MakeView(100, 100, 50, 40);
        v->Layers().SetLayersSync(false);  // a synchronised layer would be enlarged to the image
        v->AddLayer();
        v->AttachBitmap(external.get());
        EXPECT_EQ(v->Layers().Current()->Bitmap, external.get());
        v->SetCurrentLayer(0);
        EXPECT_EQ(v->GetIEBitmap()->Width(), 50) << "the image's own bitmap is still there";
        v->SetCurrentLayer(1);
        v->AttachBitmap(nullptr);  // the layer gets a fresh bitmap of its own
        EXPECT_NE(v->GetIEBitmap(), external.get());
        // Attached again on purpose: the view is then destroyed while it still holds the caller's
        // bitmap.
        v->AttachBitmap(external.get());
    }
    EXPECT_EQ(external->Width(), 30) << "the view never frees a bitmap it was given";
}

}  // namespace view_layers_test

// The view's picture with the system scaler's filter is the engine's resample of the visible
// source rectangle, pixel for pixel, whether the whole image fits or a zoomed part is scrolled in.
#include <gtest/gtest.h>

#include "imaging/IEResample.h"
#include "imaging/IESystemCodec.h"
#include "platform/qt/QtSystemCodec.h"
#include "view_support.h"

namespace view_system_scale_test {

using namespace viewtest;

namespace {

// The engine's rendering of what the view shows: the visible source part resampled to the
// visible destination size, placed at the image offset.
void ExpectEngineResample(TVaruzIrView& v, TIEBitmap& image, const QImage& shown)
{
    const int32_t sx = v.VisibleSourceX(), sy = v.VisibleSourceY();
    const int32_t sw = v.VisibleSourceWidth(), sh = v.VisibleSourceHeight();
    const int32_t dw = v.VisibleDestWidth(), dh = v.VisibleDestHeight();
    ASSERT_GT(dw, 1);
    ASSERT_GT(dh, 1);
    TIEBitmap part, scaled;
    ASSERT_TRUE(part.Allocate(sw, sh, ie24BGR));
    image.CopyRectTo(&part, sx, sy, 0, 0, sw, sh);
    ASSERT_TRUE(scaled.Allocate(dw, dh, ie24BGR));
    ResampleTwoPass(&part, &scaled, rfIEWic);
    int32_t mismatches = 0;
    for (int32_t y = 0; y < dh; ++y) {
        const auto* row = static_cast<const TRGB*>(scaled.Scanline(y));
        for (int32_t x = 0; x < dw; ++x) {
            const QPoint at(v.ImageOffsetX() + x, v.ImageOffsetY() + y);
            if (!shown.rect().contains(at))
                continue;
            if (shown.pixel(at) != Rgb(row[x]) && ++mismatches <= 3)
                ADD_FAILURE() << "pixel " << x << "," << y;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

}  // namespace

// Every case draws through the system scaler, switched on for the case alone.
class ViewSystemScale : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureApp();
        IERegisterQtSystemCodec();
        ASSERT_TRUE(IsWicAvailable());
        IEGlobalWICResample = true;
    }
    void TearDown() override { IEGlobalWICResample = saved_; }

private:
    bool saved_ = IEGlobalWICResample;
};

TEST_F(ViewSystemScale, MatchesTheEngineResample)
{
    // The scaler reduces below half and large sources by smooth scaling, other reductions by
    // painting: both kinds, with the whole picture and with a scrolled part.
    struct Case {
        const char* name;
        int32_t viewW, viewH, imageW, imageH;
        double zoom;  // 0: fit
        int32_t scrollX, scrollY;
    };
    const Case cases[] = {
        {"the whole picture fitted below half", 157, 111, 401, 287, 0, 0, 0},
        {"a small part at 61.7 %", 157, 111, 401, 287, 61.7, 40, 25},
        {"a part of over a megapixel at 70 %", 760, 730, 1203, 1101, 70, 33, 17},
        {"a part of 0.6 megapixels at 70 %", 600, 500, 1000, 800, 70, 21, 9},
        {"the whole picture fitted at 63 %", 760, 700, 1203, 1101, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto v = MakeView(c.viewW, c.viewH, c.imageW, c.imageH);
        v->SetScrollBars(ssNone);
        v->SetZoomFilter(rfIEWic);
        v->SetZoom(c.zoom > 0 ? c.zoom : std::min(double(c.viewW) / c.imageW, double(c.viewH) / c.imageH) * 100);
        v->SetViewXY(c.scrollX, c.scrollY);
        ASSERT_EQ(v->DisplayFilter(), rfIEWic);
        const QImage shown = Render(*v);
        auto image = PatternBitmap(c.imageW, c.imageH);
        ExpectEngineResample(*v, *image, shown);
        // Painted again from the kept buffers: the same picture.
        EXPECT_EQ(Render(*v), shown);
    }
}

// A picture far larger than the view is drawn with the system scaler without a copy of it:
// whatever the view keeps for the screen is the size of its client area.
TEST_F(ViewSystemScale, TheViewsBuffersAreBoundedByItsClientArea)
{
    auto v = MakeView(320, 240, 2400, 1800);
    v->SetScrollBars(ssNone);
    v->UseRenderCache = true;
    v->SetZoomFilter(rfIEWic);
    const QSize client(v->GetClientWidthExt(), v->GetClientHeightExt());
    for (double zoom : {v->GetFitZoom(), 61.7}) {
        SCOPED_TRACE(zoom);
        v->SetZoom(zoom);
        v->SetViewXY(v->GetScrollLimits().x() / 2, v->GetScrollLimits().y() / 2);
        ASSERT_EQ(v->DisplayFilter(), rfIEWic);
        QCoreApplication::processEvents();  // exposes the window, so repaint() paints
        v->BackBufferRendered = false;
        v->RedrawView();
        v->viewport()->repaint();
        ASSERT_TRUE(v->BackBufferRendered);
        EXPECT_EQ(v->BackBuffer().size(), client);
        const QRect part(v->ImageOffsetX(), v->ImageOffsetY(), v->VisibleDestWidth(), v->VisibleDestHeight());
        EXPECT_EQ(v->RenderCacheImage().size(), part.intersected(QRect(QPoint(), client)).size());
        EXPECT_TRUE(v->SystemScaleBufferSize().isEmpty()) << v->SystemScaleBufferSize().width() << "x"
                                                          << v->SystemScaleBufferSize().height();
    }
}

// A repaint of the same geometry is served by the render cache, pixel for pixel: it shows the
// filtered picture kept, even when the pixels changed unannounced, until the cache is dropped.
TEST_F(ViewSystemScale, TheRenderCacheGivesTheFilteredPictureBack)
{
    auto v = MakeView(157, 111, 401, 287);
    v->SetScrollBars(ssNone);
    v->UseRenderCache = true;
    v->SetZoomFilter(rfIEWic);
    v->SetZoom(std::min(157.0 / 401, 111.0 / 287) * 100);
    ASSERT_EQ(v->DisplayFilter(), rfIEWic);
    const QImage first = Render(*v);
    v->GetIEBitmap()->Fill(0);
    EXPECT_EQ(Render(*v), first);
    // The cache holds the picture's part alone: a new background shows around it on a hit.
    const QRect part(v->ImageOffsetX(), v->ImageOffsetY(), v->VisibleDestWidth(), v->VisibleDestHeight());
    ASSERT_GT(part.x(), 0);
    EXPECT_EQ(v->RenderCacheImage().size(), part.size());
    v->SetBackground(0x00FF00);  // blue, green, red
    const QImage second = Render(*v);
    EXPECT_EQ(second.copy(part), first.copy(part));
    EXPECT_EQ(second.pixel(0, part.center().y()), qRgb(0, 255, 0));
    v->InvalidateZoomCache();
    EXPECT_NE(Render(*v), first);
}

}  // namespace view_system_scale_test

// The frame's workers hand nothing to Qt's thread pool, on which the window's paints wait: with
// every thread of that pool held, as a worker's conversion of a large picture held it, the steps
// onto a 16-bit PNG read through the system codec and onto a large JPEG still bring their
// pictures, the JPEG's full size is swapped in for the zoom given before it came, and the next
// picture is prefetched and scaled to the view with the system scaler. The frame is kept lower
// than the rows at which Qt hands a fill to its pool and its pictures never need scroll bars:
// its own paints would wait for the pool too.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QImage>

#include "frame_support.h"
#include "imaging/IEResample.h"
#include "imaging/IESystemCodec.h"
#include "platform/qt/QtSystemCodec.h"
#include "support/qt_pool_hold.h"
#include "viewer/display/ViewerZoom.h"
#include "viewer/loading/ViewerPrefetch.h"

namespace frame_qt_pool_test {

using namespace frametest;

namespace {

// A 16-bit PNG, orange to purple from top to bottom.
bool SaveDeepGradient(const QString& path, int w, int h)
{
    QImage image(w, h, QImage::Format_RGBX64);
    for (int y = 0; y < h; ++y) {
        const double t = double(y) / (h - 1);
        const QColor c = QColor::fromRgbF(1.0 - 0.5 * t, 0.65 * (1 - t), 0.5 * t);
        auto* row = reinterpret_cast<QRgba64*>(image.scanLine(y));
        std::fill(row, row + w, c.rgba64());
    }
    return image.save(path, "PNG");
}

// The system codec and its scaler in use for the test's time, as the program has them.
struct TSystemCodecOn {
    bool decode = IEGlobalWICDecode, resample = IEGlobalWICResample;
    TSystemCodecOn()
    {
        IERegisterQtSystemCodec();
        IEGlobalWICDecode = IEGlobalWICResample = true;
    }
    ~TSystemCodecOn()
    {
        IEGlobalWICDecode = decode;
        IEGlobalWICResample = resample;
    }
};

}  // namespace

TEST(FrameQtPool, PicturesComeWhileQtsPoolIsHeld)
{
    EnsureApp();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString d = dir.path() + "/";
    ASSERT_TRUE(SaveSolid(d + "a.jpg", 800, 600, Qt::blue, "JPEG"));
    ASSERT_TRUE(SaveDeepGradient(d + "b.png", 1800, 1200));
    ASSERT_TRUE(SaveSolid(d + "c.jpg", 8000, 500, Qt::red, "JPEG"));
    ASSERT_TRUE(SaveSolid(d + "d.jpg", 3000, 2000, Qt::green, "JPEG"));
    const TSystemCodecOn codec;
    ScriptedFrame f;
    f.resize(800, 80);
    f.show();
    f.VaruzIr->SetZoomFilter(rfIEWic);
    ASSERT_TRUE(f.OpenFolder(dir.path()));
    ASSERT_TRUE(WaitShown(f));
    ASSERT_EQ(QFileInfo(f.Shown().CurrentFile).fileName(), "a.jpg");

    plindertest::TQtPoolHold hold;
    ASSERT_TRUE(hold.Held());
    f.GoNextImage(false);
    ASSERT_TRUE(WaitShown(f)) << "b.png never came";
    EXPECT_EQ(QFileInfo(f.Shown().CurrentFile).fileName(), "b.png");
    EXPECT_FALSE(f.Shown().LoadFailed);
    EXPECT_EQ(f.VaruzIr->GetIEBitmap()->Width(), 1800);
    EXPECT_GT(CentreColour(f).red(), 150);

    // A zoom in percent of the full size, given before the picture came: it waits for the
    // picture and then for its full size.
    f.GoNextImage(false);
    f.Zoom().SetZoomPercent(false, false, 8);
    ASSERT_TRUE(WaitCommandsDone(f)) << "c.jpg, its full size or the zoom given for it never came";
    EXPECT_EQ(QFileInfo(f.Shown().CurrentFile).fileName(), "c.jpg");
    EXPECT_EQ(Dominant(CentreColour(f)), 'r');
    EXPECT_NEAR(f.VaruzIr->ZoomPercent(), 8, 0.01);
    EXPECT_EQ(f.VaruzIr->GetIEBitmap()->Width(), 8000);
    ASSERT_TRUE(plindertest::WaitFor([&] {
        TViewerPrefetch& p = f.Prefetch();
        return p.CachedNextFile() == d + "d.jpg" && !p.PrefetchBusy() && !p.ResampleRequested() && !p.ResampleBusy() &&
               !p.CacheTimerActive();
    })) << "the neighbour's prefetch never settled";
    EXPECT_LT(f.Prefetch().PrefetchBitmap()->Width(), 3000);
}

}  // namespace frame_qt_pool_test

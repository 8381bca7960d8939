// The viewer frame's background loaders over folders of generated JPEG files: the prefetch of
// the next picture and its resample to the view, the ring of screen-size pictures, the deferred
// full-resolution reload that replaces a reduced picture, and stopping all of it at teardown and
// on a change of folder. Waits poll the event loop with a deadline; nothing sleeps. The reload's
// tick is held unless a test waits for it, so that a slow machine cannot run it early.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeySequence>
#include <QPointF>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "codecs/ColorManagement.h"
#include "frame_support.h"
#include "imaging/IEResample.h"
#include "imaging/TIOParamsVals.h"
#include "io/ImageIO.h"
#include "platform/qt/QtSystemCodec.h"
#include "viewer/display/ViewerZoom.h"
#include "viewer/files/FolderRefresh.h"
#include "viewer/loading/PrefetchResample.h"
#include "viewer/loading/ViewerPrefetch.h"
#include "views/ViewSelection.h"
#include "support/timer_hold.h"
#include "support/wait_limit.h"

namespace prefetch_test {

using namespace frametest;

namespace {

// A picture whose left and right halves differ, so a wrong centre or a mirror shows.
bool SaveHalves(const QString& path, int w, int h, const QColor& left, const QColor& right)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(left);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = w / 2; x < w; ++x)
            row[x] = right.rgb();
    }
    return img.save(path, "JPEG", 90);
}

// Larger than an 800 x 600 view, photo-like: smooth with some noise.
bool SavePhotoLike(const QString& path)
{
    QImage img(1200, 900, QImage::Format_RGB32);
    const int tint = QFileInfo(path).fileName().at(0).unicode();
    uint32_t seed = uint32_t(tint);
    for (int y = 0; y < img.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int n = int(seed >> 28);
            row[x] = qRgb((x / 5 + n) & 255, (y / 4 + n) & 255, ((x + y) / 9 + tint) & 255);
        }
    }
    return img.save(path, "JPEG", 92);
}

bool SamePixels(TIEBitmap& a, TIEBitmap& b)
{
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat())
        return false;
    for (int32_t y = 0; y < a.Height(); ++y)
        if (std::memcmp(a.Scanline(y), b.Scanline(y), size_t(a.Width()) * 3) != 0)
            return false;
    return true;
}

// The point at the view's centre as a fraction of the picture's width and height.
QPointF CentreFraction(TVaruzIrView* v)
{
    return QPointF((v->ScrollOriginX() + v->GetClientWidthExt() / 2.0 - v->ImageOffsetX()) / v->ZoomedWidth(),
                   (v->ScrollOriginY() + v->GetClientHeightExt() / 2.0 - v->ImageOffsetY()) / v->ZoomedHeight());
}

// Counts the decodes of the shown picture, on the document's worker or by the view's own I/O
// component: the prefetch and the ring spare them. The worker's count is read once its picture
// has been handed back.
struct DecodeCounter {
    explicit DecodeCounter(TFImageViewer& f) : frame(f)
    {
        f.VaruzIr->GetIO()->OnFinishWork = [this](void*) { ++count; };
        f.Document().SetWorkerGate([this](const TPictureLoadRequest&) { ++count; });
    }
    ~DecodeCounter()
    {
        frame.VaruzIr->GetIO()->OnFinishWork = nullptr;
        frame.Document().SetWorkerGate(nullptr);
    }
    TFImageViewer& frame;
    int count = 0;
};

// The prefetch of path has ended, including the resample it asked for.
bool PrefetchDone(TFImageViewer& f, const QString& path)
{
    TViewerPrefetch& p = f.Prefetch();
    return p.NeighbourInHand(path) && !p.ResampleRequested() && !p.ResampleBusy();
}

// Holds every resample thread of a frame as its resample begins, until opened. A gate never opened lets
// its thread go at the common limit and tells so; leaving scope opens it and waits until no
// thread is still inside.
class ResampleGate {
public:
    explicit ResampleGate(TViewerPrefetch& p) : p_(p)
    {
        p.SetResampleGate([this] {
            std::unique_lock lock(mutex_);
            ++arrived_;
            ++inside_;
            changed_.notify_all();
            if (!changed_.wait_for(lock, std::chrono::milliseconds(plindertest::kWaitLimitMs), [this] { return open_; }))
                timedOut_ = true;
            --inside_;
            changed_.notify_all();
        });
    }
    ~ResampleGate()
    {
        Open();
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return inside_ == 0; });
        p_.SetResampleGate(nullptr);
    }
    int Arrived()
    {
        std::lock_guard lock(mutex_);
        return arrived_;
    }
    // Threads held now.
    int Inside()
    {
        std::lock_guard lock(mutex_);
        return inside_;
    }
    bool TimedOut()
    {
        std::lock_guard lock(mutex_);
        return timedOut_;
    }
    void Open()
    {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    TViewerPrefetch& p_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int arrived_ = 0, inside_ = 0;
    bool open_ = false, timedOut_ = false;
};

char CentreOf(TIEBitmap* b)
{
    if (!b || b->Width() < 1 || b->PixelFormat() != ie24BGR)
        return '-';
    const TRGB* p = b->PixelRGBAddress(b->Width() / 2, b->Height() / 2);
    return Dominant(QColor(p->r, p->g, p->b));
}

class FramePrefetch : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        d_ = dir_.path() + "/";
        f_ = std::make_unique<ScriptedFrame>();
        reload_.emplace(*f_);
        f_->resize(800, 600);
        f_->show();
    }
    void TearDown() override { f_.reset(); }

    QString Shown() const { return QFileInfo(f_->Shown().CurrentFile).fileName(); }

    // A new 800 x 600 frame showing path; a large JPEG comes reduced, its full size to follow.
    ScriptedFrame& NewFrameShowing(const QString& path)
    {
        f_ = std::make_unique<ScriptedFrame>();
        reload_.emplace(*f_);
        f_->resize(800, 600);
        f_->show();
        EXPECT_TRUE(f_->OpenImageFile(path));
        EXPECT_TRUE(frametest::WaitShown(*f_));
        return *f_;
    }

    // A folder of two photo-like pictures, opened at the first.
    void OpenTwoPhotos()
    {
        for (const char* name : {"a.jpg", "b.jpg"})
            ASSERT_TRUE(SavePhotoLike(d_ + name));
        ASSERT_TRUE(f_->OpenFolder(dir_.path()));
        EXPECT_TRUE(frametest::WaitShown(*f_));
        ASSERT_EQ(Shown(), "a.jpg");
    }

    struct App {
        App() { EnsureApp(); }
    } app_;
    QTemporaryDir dir_;
    QString d_;
    std::unique_ptr<ScriptedFrame> f_;
    // Holds the reload of f_; a test that waits for the reload lets it go.
    std::optional<ReloadHold> reload_;
};

}  // namespace

TEST_F(FramePrefetch, TheNextPictureIsPrefetchedAndShownWithoutADecode)
{
    ASSERT_TRUE(SaveSolid(d_ + "p1.jpg", 640, 480, Qt::red, "JPEG"));
    ASSERT_TRUE(SaveSolid(d_ + "p2.jpg", 640, 480, Qt::green, "JPEG"));
    ASSERT_TRUE(SaveSolid(d_ + "p3.jpg", 640, 480, Qt::blue, "JPEG"));
    ScriptedFrame& f = *f_;
    ASSERT_TRUE(f.OpenFolder(dir_.path()));
    EXPECT_TRUE(frametest::WaitShown(f));
    ASSERT_EQ(Shown(), "p1.jpg");
    EXPECT_EQ(f.Prefetch().NextFileToCache(), d_ + "p2.jpg");
    ASSERT_TRUE(QTest::qWaitFor([&] { return PrefetchDone(f, d_ + "p2.jpg"); }, plindertest::kWaitLimitMs));
    EXPECT_EQ(f.Prefetch().PrefetchBitmap()->Width(), 640);
    const void* prefetched = f.Prefetch().PrefetchBitmap()->Scanline(0);

    DecodeCounter decodes(f);
    f.GoNextImage(false);
    EXPECT_TRUE(frametest::WaitShown(f));
    EXPECT_EQ(Shown(), "p2.jpg");
    EXPECT_EQ(Dominant(CentreColour(f)), 'g');
    EXPECT_EQ(decodes.count, 0);
    // The prefetched pixels changed hands without a copy.
    EXPECT_EQ(f.VaruzIr->GetIEBitmap()->Scanline(0), prefetched);
    EXPECT_TRUE(f.Prefetch().PrefetchBitmap()->IsEmpty());
    EXPECT_TRUE(f.Prefetch().CachedNextFile().isEmpty());
    EXPECT_EQ(f.Shown().FileTypeCode, 3);
    EXPECT_EQ(f.Shown().InfoWidth, 640);
    EXPECT_FALSE(f.Shown().LoadFailed);
    // A picture at full size needs no reload; the next neighbour is queued.
    EXPECT_FALSE(f.Prefetch().ReloadPending());
    EXPECT_EQ(f.Prefetch().NextFileToCache(), d_ + "p3.jpg");

    // Back to p1, shown a moment ago: the ring has it.
    f.GoPreviousImage(false);
    EXPECT_TRUE(frametest::WaitShown(f));
    EXPECT_EQ(Shown(), "p1.jpg");
    EXPECT_EQ(Dominant(CentreColour(f)), 'r');
    EXPECT_EQ(decodes.count, 0);
    EXPECT_EQ(f.VaruzIr->GetIO()->Params().JPEG_SCALE, 3);
    EXPECT_EQ(f.Prefetch().OriginalWidth(), 640);
    EXPECT_TRUE(f.Prefetch().ReloadPending());

    // A file changed on disk since it was cached is decoded again.
    ASSERT_TRUE(SaveSolid(d_ + "p2.jpg", 320, 240, Qt::blue, "JPEG"));
    f.Prefetch().ForgetNeighbourPrefetch(true);
    f.GoNextImage(false);
    EXPECT_TRUE(frametest::WaitShown(f));
    EXPECT_EQ(Shown(), "p2.jpg");
    EXPECT_EQ(decodes.count, 1);
    EXPECT_EQ(Dominant(CentreColour(f)), 'b');
    EXPECT_EQ(f.VaruzIr->GetIEBitmap()->Width(), 320);
}

// Which neighbours the prefetch step loads: camera RAW, PSD and missing files are left to the
// step that shows them; a prefetch made for a smaller view is not taken.
TEST_F(FramePrefetch, LoadsOnlyWhatTheStepCanTake)
{
    ASSERT_TRUE(SaveSolid(d_ + "a.jpg", 64, 48, Qt::red, "JPEG"));
    ASSERT_TRUE(SaveSolid(d_ + "b.jpg", 64, 48, Qt::green, "JPEG"));
    QFile::copy(d_ + "b.jpg", d_ + "c.CR2");
    QFile::copy(d_ + "b.jpg", d_ + "d.psd");
    ScriptedFrame& f = *f_;
    ASSERT_TRUE(f.OpenImageFile(d_ + "a.jpg"));
    EXPECT_TRUE(frametest::WaitShown(f));
    struct Case {
        const char* name;
        bool loads;
    };
    const Case cases[] = {{"c.CR2", false}, {"d.psd", false}, {"gone.jpg", false}, {"b.jpg", true}};
    for (const Case& c : cases) {
        f.Prefetch().ForgetNeighbourPrefetch(false);
        f.Prefetch().QueuePrefetch(d_ + c.name);
        f.Prefetch().CacheTimerTimer();
        EXPECT_EQ(f.Prefetch().CachedNextFile() == d_ + c.name, c.loads) << c.name;
        ASSERT_TRUE(QTest::qWaitFor([&] { return !f.Prefetch().PrefetchBusy(); }, plindertest::kWaitLimitMs));
    }
    // b.jpg is prefetched for an 800 x 600 view; a larger view decodes it again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return PrefetchDone(f, d_ + "b.jpg"); }, plindertest::kWaitLimitMs));
    f.Prefetch().SetPrefetchViewSize(f.Prefetch().PrefetchViewWidth() - 1, f.Prefetch().PrefetchViewHeight());
    DecodeCounter decodes(f);
    f.ShowImageFile(d_ + "b.jpg", 0, 0, QString());
    EXPECT_TRUE(frametest::WaitShown(f));
    EXPECT_EQ(decodes.count, 1);
    EXPECT_EQ(Dominant(CentreColour(f)), 'g');
}

// A file opened by itself is read before its neighbour: while its own read is held at the
// worker's gate, the prefetch step (the timer's, or one run by hand) starts nothing and stays
// queued; the neighbour's read comes once the picture is on screen.
TEST_F(FramePrefetch, TheOpenedPictureIsReadBeforeItsNeighbour)
{
    ASSERT_TRUE(SaveSolid(d_ + "a.jpg", 64, 48, Qt::red, "JPEG"));
    ASSERT_TRUE(SaveSolid(d_ + "b.jpg", 64, 48, Qt::green, "JPEG"));
    ScriptedFrame& f = *f_;
    LaneGate neighbour(f.Document().PrefetchLane());
    // The read-ahead's ticks wait until the own read's gate has gone: a neighbour's read held at
    // its gate would keep the workers the gate's end waits for.
    auto ticks = std::make_unique<plindertest::TimerHold>(std::initializer_list<QTimer*>{f.Prefetch().CacheTimer()});
    {
        LoadGate own(f, d_ + "a.jpg");
        ASSERT_TRUE(f.OpenImageFile(d_ + "a.jpg"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return own.Waiting(); }, plindertest::kWaitLimitMs));
        EXPECT_EQ(f.Prefetch().NextFileToCache(), d_ + "b.jpg");
        f.Prefetch().CacheTimerTimer();
        const bool neighbourFirst = neighbour.Arrived() > 0 || !f.Prefetch().CachedNextFile().isEmpty();
        EXPECT_FALSE(neighbourFirst);
        EXPECT_TRUE(f.Prefetch().CacheTimerActive());
        // A neighbour's read held at its gate would keep the workers the own read is waited on.
        if (neighbourFirst)
            neighbour.Open();
        own.Open();
        ASSERT_TRUE(frametest::WaitShown(f));
    }
    ticks.reset();
    EXPECT_EQ(Shown(), "a.jpg");
    EXPECT_EQ(Dominant(CentreColour(f)), 'r');
    ASSERT_TRUE(QTest::qWaitFor([&] { return neighbour.Arrived() == 1; }, plindertest::kWaitLimitMs));
    EXPECT_EQ(f.Prefetch().CachedNextFile(), d_ + "b.jpg");
    neighbour.Open();
    EXPECT_TRUE(QTest::qWaitFor([&] { return PrefetchDone(f, d_ + "b.jpg"); }, plindertest::kWaitLimitMs));
}

// A prefetch whose decode failed is not shown as a picture: the step decodes the file itself
// and reports it like any file that cannot be read.
TEST_F(FramePrefetch, AFailedPrefetchIsReportedLikeAnyUnreadableFile)
{
    ASSERT_TRUE(SaveSolid(d_ + "a.jpg", 64, 48, Qt::red, "JPEG"));
    WriteBytes(d_ + "b.jpg", QByteArray("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11) + QByteArray(300, '\x5A'));
    ScriptedFrame& f = *f_;
    ASSERT_TRUE(f.OpenFolder(dir_.path()));
    EXPECT_TRUE(frametest::WaitShown(f));
    ASSERT_TRUE(QTest::qWaitFor([&] { return PrefetchDone(f, d_ + "b.jpg"); }, plindertest::kWaitLimitMs));
    f.GoNextImage(false);
    EXPECT_TRUE(frametest::WaitShown(f));
    EXPECT_EQ(Shown(), "b.jpg");
    EXPECT_TRUE(f.Shown().LoadFailed);
    EXPECT_EQ(f.Message()->text(), "Failed to read the file.");
    EXPECT_EQ(f.Shown().FileTypeCode, 0);
}

// A large JPEG next in the folder is prefetched at a quarter of its size, resampled to the view
// on the resample thread, shown from there, and replaced by its full-resolution decode, which
// keeps the picture's size on screen and the point at the view centre.
TEST_F(FramePrefetch, AReducedPictureIsReplacedByItsFullResolutionKeepingZoomAndCentre)
{
    ASSERT_TRUE(SaveHalves(d_ + "b1.jpg", 4000, 3000, Qt::red, Qt::blue));
    ASSERT_TRUE(SaveHalves(d_ + "b2.jpg", 4000, 3000, Qt::green, Qt::blue));
    ScriptedFrame& f = *f_;
    ASSERT_TRUE(f.OpenFolder(dir_.path()));
    EXPECT_TRUE(frametest::WaitShown(f));
    ASSERT_TRUE(QTest::qWaitFor([&] { return PrefetchDone(f, d_ + "b2.jpg"); }, plindertest::kWaitLimitMs));
    const int vw = f.VaruzIr->GetClientWidthExt(), vh = f.VaruzIr->GetClientHeightExt();
    // The quarter (1000 x 750) is larger than the view: the thread brought it to the view's size.
    EXPECT_EQ(f.Prefetch().PrefetchBitmap()->Width(), std::min(vw, int(std::lround(vh * 4.0 / 3))));
    EXPECT_EQ(f.Prefetch().PrefetchParams().JPEG_SCALE, 3);

    DecodeCounter decodes(f);
    f.GoNextImage(false);
    EXPECT_TRUE(frametest::WaitShown(f));
    EXPECT_EQ(decodes.count, 0);
    TIEBitmap* b = f.VaruzIr->GetIEBitmap();
    const int sw = b->Width();
    EXPECT_LE(sw, vw);
    EXPECT_EQ(f.Prefetch().OriginalWidth(), 4000);
    EXPECT_EQ(f.Shown().InfoWidth, 4000);
    EXPECT_TRUE(f.Prefetch().ReloadPending());

    // Zoomed in to 200 % of the reduced picture with the left half (green) at the centre: the
    // swap comes soon after the decode, at 200 x sw / 4000 percent about the same point.
    f.VaruzIr->ZoomAt(vw / 2, vh / 2, 200, true);
    f.VaruzIr->SetViewXY(sw / 4, f.VaruzIr->ScrollOriginY());
    const QPointF centre = CentreFraction(f.VaruzIr);
    ASSERT_LT(centre.x(), 0.45);
    const int zoomedWidth = f.VaruzIr->ZoomedWidth();
    reload_.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return b->Width() == 4000; }, plindertest::kWaitLimitMs));
    EXPECT_EQ(b->Height(), 3000);
    EXPECT_EQ(decodes.count, 0);  // the reload runs on its own lane
    EXPECT_EQ(f.Prefetch().OriginalWidth(), 0);
    EXPECT_EQ(f.VaruzIr->GetIO()->Params().JPEG_SCALE, 1);
    EXPECT_NEAR(f.VaruzIr->ZoomPercent(), 200.0 * sw / 4000, 1e-9);
    EXPECT_NEAR(f.VaruzIr->ZoomedWidth(), zoomedWidth, 2);
    EXPECT_NEAR(CentreFraction(f.VaruzIr).x(), centre.x(), 0.005);
    EXPECT_NEAR(CentreFraction(f.VaruzIr).y(), centre.y(), 0.005);
    const TRGB* px = b->PixelRGBAddress(int32_t(centre.x() * 4000), int32_t(centre.y() * 3000));
    EXPECT_EQ(Dominant(QColor(px->r, px->g, px->b)), 'g');
    EXPECT_FALSE(f.Prefetch().SwapPending());

    // Back to b1 from the ring at the fit zoom; finishing the reload at once fits the full
    // picture, whose size on screen is the reduced one's.
    reload_.emplace(f);
    f.GoPreviousImage(false);
    EXPECT_TRUE(frametest::WaitShown(f));
    ASSERT_EQ(Shown(), "b1.jpg");
    ASSERT_TRUE(f.Prefetch().ReloadPending());
    const int fitWidth = f.VaruzIr->ZoomedWidth();
    ASSERT_TRUE(frametest::FinishFullSize(f));
    EXPECT_EQ(b->Width(), 4000);
    EXPECT_NEAR(f.VaruzIr->ZoomedWidth(), fitWidth, 2);
    EXPECT_NEAR(f.VaruzIr->ZoomPercent(), f.Zoom().ComputeFitZoom(f.VaruzIr), 1e-9);
    EXPECT_FALSE(f.Prefetch().ReloadPending());
    EXPECT_FALSE(f.Prefetch().SwapPending());
    // Nothing pending: the picture stays.
    ASSERT_TRUE(frametest::FinishFullSize(f));
    EXPECT_EQ(b->Width(), 4000);
}

// A zoom key given while a large JPEG is read acts on it once it comes (reduced), and the zoom it
// gave holds through the full-size swap: the picture's size on screen stays what the key made,
// also when the key's step (the finest of the doubling steps) ends within a percent of the fit.
TEST_F(FramePrefetch, AZoomGivenWhileALargeJpegIsReadHoldsThroughItsFullSize)
{
    ASSERT_TRUE(SaveSolid(d_ + "a.jpg", 64, 48, Qt::red, "JPEG"));
    // Four times wider than high: zoomed in by a fine step, the picture gains a scroll bar below
    // but keeps the fit of its width.
    ASSERT_TRUE(SaveHalves(d_ + "b.jpg", 4000, 1000, Qt::green, Qt::blue));
    struct Case {
        const char* name;
        bool doublingSteps;
        int32_t multiplier;
    } const cases[] = {{"the table's steps", false, 3}, {"fine doubling steps", true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        f_ = std::make_unique<ScriptedFrame>();
        reload_.emplace(*f_);
        ScriptedFrame& f = *f_;
        f.Settings->UseNewZoom = c.doublingSteps;
        f.Settings->ZoomMultiplier = c.multiplier;
        f.resize(800, 600);
        f.show();
        {
            LoadGate gate(f, d_ + "b.jpg");
            // The neighbour is not read ahead: the step reads it on the document's worker.
            LaneGate prefetch(f.Document().PrefetchLane());
            ASSERT_TRUE(f.OpenImageFile(d_ + "a.jpg"));
            ASSERT_TRUE(frametest::WaitShown(f));
            QTest::keyClick(f.VaruzIr, Qt::Key_Right);
            ASSERT_TRUE(plindertest::WaitFor([&] { return gate.Waiting(); }));
            QTest::keyClick(f.VaruzIr, Qt::Key_Plus, Qt::KeypadModifier);
            gate.Open();
            ASSERT_TRUE(WaitCommandsDone(f));
            f.Prefetch().ForgetNeighbourPrefetch(true);
        }
        ASSERT_EQ(Shown(), "b.jpg");
        TIEBitmap* b = f.VaruzIr->GetIEBitmap();
        ASSERT_LT(b->Width(), 4000);
        ASSERT_TRUE(f.Prefetch().ReloadPending());
        EXPECT_GT(f.VaruzIr->ZoomPercent(), f.Zoom().ComputeFitZoom(f.VaruzIr));
        const int zoomedWidth = f.VaruzIr->ZoomedWidth();
        reload_.reset();
        ASSERT_TRUE(plindertest::WaitFor([&] { return b->Width() == 4000 && !f.Prefetch().FullSizePending(); }));
        EXPECT_NEAR(f.VaruzIr->ZoomedWidth(), zoomedWidth, 1);
        EXPECT_GT(f.VaruzIr->ZoomPercent(), f.Zoom().ComputeFitZoom(f.VaruzIr) * 1.002);
    }
}

// The actual size of a picture shown reduced is that of its full picture: A and 1 ask for the full
// size at once and act once it has been swapped in. Its decode is held meanwhile; the window goes
// on answering (a timer fires, the view repaints) with the wait cursor over the view.
TEST_F(FramePrefetch, ActualSizeOfAReducedPictureComesWithItsFullSize)
{
    ASSERT_TRUE(SaveHalves(d_ + "big.jpg", 4000, 3000, Qt::red, Qt::blue));
    for (const Qt::Key key : {Qt::Key_A, Qt::Key_1}) {
        SCOPED_TRACE(QKeySequence(key).toString().toStdString());
        ScriptedFrame& f = NewFrameShowing(d_ + "big.jpg");
        TIEBitmap* b = f.VaruzIr->GetIEBitmap();
        const int sw = b->Width();
        ASSERT_LT(sw, 4000);
        ASSERT_TRUE(f.Prefetch().ReloadPending());
        const double fit = f.VaruzIr->ZoomPercent();
        {
            LaneGate decode(f.Document().ReloadLane());
            QTest::keyClick(f.VaruzIr, key);
            ASSERT_TRUE(plindertest::WaitFor([&] { return decode.Arrived() == 1; }));
            EXPECT_TRUE(f.Document().Commands().Waiting());
            EXPECT_TRUE(f.VaruzIr->WaitCursorHeld());
            bool fired = false;
            QTimer::singleShot(0, &f, [&] { fired = true; });
            EXPECT_TRUE(plindertest::WaitFor([&] { return fired; }));
            f.VaruzIr->viewport()->repaint();
            EXPECT_EQ(b->Width(), sw);
            EXPECT_DOUBLE_EQ(f.VaruzIr->ZoomPercent(), fit);
        }
        ASSERT_TRUE(WaitCommandsDone(f));
        EXPECT_EQ(b->Width(), 4000);
        EXPECT_EQ(f.Prefetch().OriginalWidth(), 0);
        EXPECT_DOUBLE_EQ(f.VaruzIr->ZoomPercent(), 100);
        EXPECT_FALSE(f.VaruzIr->WaitCursorHeld());
    }
}

// A full decode that fails (the file was replaced by one that cannot be read) leaves the
// reduced picture and its full size in place; so does an edit made meanwhile, which the swap
// would otherwise throw away.
TEST_F(FramePrefetch, TheReducedPictureStaysWhenTheSwapWouldLoseIt)
{
    for (const char* why : {"unreadable", "edited"}) {
        ASSERT_TRUE(SaveSolid(d_ + "big.jpg", 4000, 3000, Qt::red, "JPEG"));
        ScriptedFrame& f = NewFrameShowing(d_ + "big.jpg");
        const int sw = f.VaruzIr->GetIEBitmap()->Width();
        ASSERT_LT(sw, 4000);
        ASSERT_TRUE(f.Prefetch().ReloadPending());
        if (QString::fromLatin1(why) == "unreadable")
            WriteBytes(d_ + "big.jpg", QByteArray("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11) + QByteArray(300, '\x5A'));
        else
            ASSERT_TRUE(f.Undo().SaveUndoCaptioned("Negative", 1));
        ASSERT_TRUE(frametest::FinishFullSize(f));
        EXPECT_EQ(f.VaruzIr->GetIEBitmap()->Width(), sw) << why;
        EXPECT_EQ(f.Prefetch().OriginalWidth(), 4000) << why;
        EXPECT_EQ(Dominant(CentreColour(f)), 'r') << why;
        EXPECT_FALSE(f.Prefetch().SwapPending()) << why;
        EXPECT_EQ(f.Prefetch().FullResTag(), 0) << why;
        EXPECT_TRUE(f.Prefetch().FullResBitmap()->IsEmpty()) << why;
    }
}

// A selection made on the reduced picture covers the same part of the full picture after the
// swap; one that reaches the reduced picture's right and bottom edges reaches the full one's.
TEST_F(FramePrefetch, TheSwapScalesTheSelectionToTheFullPicture)
{
    ASSERT_TRUE(SaveHalves(d_ + "big.jpg", 4000, 3000, Qt::red, Qt::blue));
    // In the reduced picture's pixels; right and bottom -1: its right and bottom edges.
    struct Case {
        int left, top, right, bottom;
    };
    for (const Case& c : {Case{100, 50, 200, 150}, Case{10, 10, -1, -1}}) {
        const bool toEdges = c.right < 0;
        ScriptedFrame& f = NewFrameShowing(d_ + "big.jpg");
        TIEBitmap* b = f.VaruzIr->GetIEBitmap();
        const int sw = b->Width(), sh = b->Height();
        ASSERT_LT(sw, 4000);
        ASSERT_TRUE(f.Prefetch().ReloadPending());
        const int right = toEdges ? sw : c.right, bottom = toEdges ? sh : c.bottom;
        f.VaruzIr->Selection().Base = iesbBitmap;
        f.VaruzIr->Select(c.left, c.top, right, bottom, 0);
        f.VaruzIr->Selection().Base = iesbClientArea;
        ASSERT_TRUE(f.VaruzIr->SelectionPresent());
        const int x1 = f.VaruzIr->GetSelX1(), y1 = f.VaruzIr->GetSelY1();
        const int x2 = f.VaruzIr->GetSelX2(), y2 = f.VaruzIr->GetSelY2();
        const double g = 4000.0 / sw;
        reload_.reset();
        ASSERT_TRUE(QTest::qWaitFor([&] { return b->Width() == 4000; }, plindertest::kWaitLimitMs));
        ASSERT_TRUE(f.VaruzIr->SelectionPresent());
        EXPECT_EQ(f.VaruzIr->GetSelX1(), int(std::floor(x1 * g)));
        EXPECT_EQ(f.VaruzIr->GetSelY1(), int(std::floor(y1 * g)));
        // The view reports the last pixel inside, one before the edge the rectangle is given.
        if (toEdges) {
            EXPECT_EQ(f.VaruzIr->GetSelX2() + 1, 4000);
            EXPECT_EQ(f.VaruzIr->GetSelY2() + 1, 3000);
        } else {
            EXPECT_EQ(f.VaruzIr->GetSelX2() + 1, int(std::ceil(x2 * g)));
            EXPECT_EQ(f.VaruzIr->GetSelY2() + 1, int(std::ceil(y2 * g)));
        }
    }
}

// Teardown and a change of folder stop a running prefetch and the resample thread; no job
// outlives the bitmaps it writes (the sanitizer builds watch this).
TEST_F(FramePrefetch, TeardownAndAFolderChangeStopTheBackgroundWork)
{
    ASSERT_TRUE(SaveSolid(d_ + "a.jpg", 64, 48, Qt::red, "JPEG"));
    ASSERT_TRUE(SaveSolid(d_ + "b.jpg", 6000, 4000, Qt::green, "JPEG"));
    QTemporaryDir other;
    ASSERT_TRUE(SaveSolid(other.path() + "/c.jpg", 64, 48, Qt::blue, "JPEG"));
    for (const char* stop : {"teardown", "free", "folder", "resample"}) {
        const QString how = QString::fromLatin1(stop);
        f_ = std::make_unique<ScriptedFrame>();
        ScriptedFrame& f = *f_;
        // At full size the decode of 24 megapixels runs long enough to be caught running.
        f.Settings->BestFitWhenOpen = how == "resample" ? 1 : 0;
        f.resize(800, 600);
        f.show();
        ASSERT_TRUE(f.OpenFolder(dir_.path()));
        EXPECT_TRUE(frametest::WaitShown(f));
        f.Prefetch().CacheTimerTimer();
        ASSERT_EQ(f.Prefetch().CachedNextFile(), d_ + "b.jpg") << stop;
        if (how == "resample") {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !f.Prefetch().PrefetchBusy(); }, plindertest::kWaitLimitMs));
            f.Prefetch().CacheResampleTimerTimer();
            EXPECT_TRUE(f.Prefetch().ResampleStarted());
            f_.reset();
            continue;
        }
        ASSERT_TRUE(f.Prefetch().PrefetchBusy()) << stop;
        if (how == "teardown") {
            f_.reset();
            continue;
        }
        if (how == "free")
            f.FreeViewerResources();
        else
            ASSERT_TRUE(f.OpenFolder(other.path()));
        EXPECT_TRUE(frametest::WaitShown(f));
        EXPECT_FALSE(f.Prefetch().PrefetchBusy()) << stop;
        EXPECT_FALSE(f.Prefetch().CachedNextFile() == d_ + "b.jpg") << stop;
        if (how == "folder") {
            EXPECT_EQ(Dominant(CentreColour(f)), 'b');
            for (const ResampledCacheEntry& slot : f.Prefetch().Ring().Slots())
                EXPECT_FALSE(slot.Name.startsWith(d_)) << slot.Name.toStdString();
        }
        f_.reset();
    }
}

// A resample of the neighbour held on its thread: turning smoothing off or changing folder does
// not wait for it, the window goes on running its timers and the new folder's neighbour is read
// meanwhile; once the dropped resample ends, nothing it wrote is in the prefetch or on screen.
TEST_F(FramePrefetch, ADroppedResampleIsNotWaitedForAndLeavesNothingBehind)
{
    ASSERT_TRUE(SaveSolid(d_ + "a.jpg", 64, 48, Qt::blue, "JPEG"));
    ASSERT_TRUE(SaveSolid(d_ + "b.jpg", 4000, 3000, Qt::green, "JPEG"));
    QTemporaryDir other;
    const QString c = other.path() + "/c.jpg", d = other.path() + "/d.jpg";
    ASSERT_TRUE(SaveSolid(c, 64, 48, Qt::blue, "JPEG"));
    ASSERT_TRUE(SaveSolid(d, 64, 48, Qt::red, "JPEG"));
    for (const char* drop : {"smoothing off", "folder"}) {
        const QString how = QString::fromLatin1(drop);
        f_ = std::make_unique<ScriptedFrame>();
        reload_.emplace(*f_);
        ScriptedFrame& f = *f_;
        f.resize(800, 600);
        f.show();
        ResampleGate gate(f.Prefetch());
        ASSERT_TRUE(f.OpenFolder(dir_.path()));
        EXPECT_TRUE(frametest::WaitShown(f));
        // b's quarter is larger than the view: its resample starts and is held.
        ASSERT_TRUE(QTest::qWaitFor([&] { return gate.Arrived() == 1; }, plindertest::kWaitLimitMs)) << drop;
        if (how == "folder") {
            ASSERT_TRUE(f.OpenFolder(other.path()));
            EXPECT_TRUE(frametest::WaitShown(f));
        } else {
            f.Zoom().chkSmoothClick(false);
        }
        bool ticked = false;
        QTimer::singleShot(0, &f, [&] { ticked = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return ticked; }, plindertest::kWaitLimitMs)) << drop;
        EXPECT_EQ(gate.Inside(), 1) << drop;
        EXPECT_FALSE(gate.TimedOut()) << drop;
        EXPECT_TRUE(f.Prefetch().CachedNextFile() != d_ + "b.jpg") << drop;
        if (how == "folder") {
            ASSERT_TRUE(QTest::qWaitFor([&] { return f.Prefetch().CachedNextFile() == d && !f.Prefetch().PrefetchBusy(); },
                                        plindertest::kWaitLimitMs));
            EXPECT_EQ(gate.Inside(), 1);
        }
        gate.Open();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !f.Prefetch().ResampleBusy(); }, plindertest::kWaitLimitMs)) << drop;
        TIEBitmap* prefetched = f.Prefetch().PrefetchBitmap();
        if (how == "folder") {
            EXPECT_EQ(prefetched->Width(), 64);
            EXPECT_EQ(CentreOf(prefetched), 'r');
            DecodeCounter decodes(f);
            f.GoNextImage(false);
            EXPECT_TRUE(frametest::WaitShown(f));
            EXPECT_EQ(Shown(), "d.jpg");
            EXPECT_EQ(decodes.count, 0);
            EXPECT_EQ(Dominant(CentreColour(f)), 'r');
        } else {
            EXPECT_LE(prefetched->Width(), 1);
            EXPECT_EQ(Shown(), "a.jpg");
            EXPECT_EQ(Dominant(CentreColour(f)), 'b');
        }
    }
}

// The prefetch and the full-size reload share the document's workers: each held at its gate,
// with a newer request waiting in its lane, they leave the shown picture's load workers of its own.
TEST_F(FramePrefetch, AHeldPrefetchAndReloadDoNotDelayTheShownPicture)
{
    ASSERT_TRUE(SaveSolid(d_ + "a.jpg", 64, 48, Qt::red, "JPEG"));
    ASSERT_TRUE(SaveSolid(d_ + "b.jpg", 64, 48, Qt::green, "JPEG"));
    ScriptedFrame& f = *f_;
    ASSERT_TRUE(f.OpenImageFile(d_ + "a.jpg"));
    EXPECT_TRUE(frametest::WaitShown(f));
    TPictureDocument& doc = f.Document();
    LaneGate prefetch(doc.PrefetchLane()), reload(doc.ReloadLane());
    for (TWorkerLane* lane : {&doc.PrefetchLane(), &doc.ReloadLane()})
        for (int i = 0; i < 2; ++i)
            lane->Request([](const std::atomic<bool>&) {}, [] {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return prefetch.Arrived() == 1 && reload.Arrived() == 1; }, plindertest::kWaitLimitMs));
    f.ShowImageFile(d_ + "b.jpg", 0, 0, QString());
    EXPECT_TRUE(frametest::WaitShown(f));
    EXPECT_EQ(Shown(), "b.jpg");
    EXPECT_EQ(Dominant(CentreColour(f)), 'g');
}

// A neighbour's read that comes back after its name was dropped (a rescan of the folder) is not
// kept, and the step to that picture decodes it itself.
TEST_F(FramePrefetch, AReadForANameNoLongerAskedForIsDropped)
{
    ASSERT_TRUE(SaveSolid(d_ + "a.jpg", 64, 48, Qt::red, "JPEG"));
    ASSERT_TRUE(SaveSolid(d_ + "b.jpg", 64, 48, Qt::green, "JPEG"));
    ScriptedFrame& f = *f_;
    ASSERT_TRUE(f.OpenFolder(dir_.path()));
    EXPECT_TRUE(frametest::WaitShown(f));
    ASSERT_TRUE(QTest::qWaitFor([&] { return PrefetchDone(f, d_ + "b.jpg"); }, plindertest::kWaitLimitMs));
    {
        LaneGate gate(f.Document().PrefetchLane());
        f.Prefetch().ForgetNeighbourPrefetch(true);
        f.Prefetch().QueuePrefetch(d_ + "b.jpg");
        f.Prefetch().CacheTimerTimer();
        ASSERT_EQ(f.Prefetch().CachedNextFile(), d_ + "b.jpg");
        ASSERT_TRUE(QTest::qWaitFor([&] { return gate.Arrived() == 1; }, plindertest::kWaitLimitMs));
        f.Prefetch().ForgetNeighbourPrefetch(true);
        gate.Open();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !f.Prefetch().PrefetchBusy(); }, plindertest::kWaitLimitMs));
    }
    EXPECT_TRUE(f.Prefetch().PrefetchBitmap()->IsEmpty());
    DecodeCounter decodes(f);
    f.GoNextImage(false);
    EXPECT_TRUE(frametest::WaitShown(f));
    EXPECT_EQ(Shown(), "b.jpg");
    EXPECT_EQ(decodes.count, 1);
    EXPECT_EQ(Dominant(CentreColour(f)), 'g');
}

// After a step back the neighbour read is the one before. A rescan of the folder while that read
// runs (another program added a file) keeps it: the read is neither replaced by the entry after
// nor started again, and the next step back takes it.
TEST_F(FramePrefetch, ARescanKeepsTheNeighbourOfAStepBackAndItsRead)
{
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"})
        ASSERT_TRUE(SaveSolid(d_ + name, 64, 48, name[0] == 'a' ? Qt::red : Qt::green, "JPEG"));
    ScriptedFrame& f = *f_;
    f.Settings->RepeatMode = false;
    ASSERT_TRUE(f.OpenImageFile(d_ + "c.jpg"));
    EXPECT_TRUE(frametest::WaitShown(f));
    ASSERT_TRUE(QTest::qWaitFor([&] { return PrefetchDone(f, d_ + "d.jpg"); }, plindertest::kWaitLimitMs));
    {
        LaneGate gate(f.Document().PrefetchLane());
        f.GoPreviousImage(false);
        EXPECT_TRUE(frametest::WaitShown(f));
        ASSERT_EQ(Shown(), "b.jpg");
        ASSERT_TRUE(QTest::qWaitFor([&] { return gate.Arrived() == 1; }, plindertest::kWaitLimitMs));
        ASSERT_EQ(f.Prefetch().CachedNextFile(), d_ + "a.jpg");
        ASSERT_TRUE(SaveSolid(d_ + "e.jpg", 64, 48, Qt::blue, "JPEG"));
        f.FolderRefresh().RefreshFolder();
        f.Prefetch().CacheTimerTimer();
        EXPECT_EQ(f.Prefetch().CachedNextFile(), d_ + "a.jpg");
        gate.Open();
        ASSERT_TRUE(QTest::qWaitFor([&] { return PrefetchDone(f, d_ + "a.jpg"); }, plindertest::kWaitLimitMs));
        EXPECT_EQ(gate.Arrived(), 1);
    }
    DecodeCounter decodes(f);
    f.GoPreviousImage(false);
    EXPECT_TRUE(frametest::WaitShown(f));
    EXPECT_EQ(Shown(), "a.jpg");
    EXPECT_EQ(decodes.count, 0);
    EXPECT_EQ(Dominant(CentreColour(f)), 'r');
}

// The full size decoded on the reload lane: one that comes back after the user edited the reduced
// picture is not swapped in; a reload dropped while it runs (the next picture came) keeps the RAW
// preview's bytes it reads until it ends, and frees them then.
TEST_F(FramePrefetch, AFullSizeThatComesBackTooLateIsNotSwappedIn)
{
    ASSERT_TRUE(SaveSolid(d_ + "big.jpg", 4000, 3000, Qt::red, "JPEG"));
    for (const char* why : {"edited", "dropped"}) {
        const bool dropped = QString::fromLatin1(why) == "dropped";
        ScriptedFrame& f = NewFrameShowing(d_ + "big.jpg");
        const int sw = f.VaruzIr->GetIEBitmap()->Width();
        ASSERT_LT(sw, 4000);
        ASSERT_TRUE(f.Prefetch().ReloadPending());
        std::weak_ptr<TMemoryStream> bytes;
        if (dropped) {
            auto stream = std::make_shared<TMemoryStream>();
            stream->LoadFromFile(QFile::encodeName(d_ + "big.jpg").toStdString());
            bytes = stream;
            f.Prefetch().SetDeferredStream(std::move(stream));
        }
        {
            LaneGate gate(f.Document().ReloadLane());
            // The reload starts a second after the show.
            reload_.reset();
            ASSERT_TRUE(QTest::qWaitFor([&] { return gate.Arrived() == 1; }, plindertest::kWaitLimitMs)) << why;
            if (dropped) {
                f.Prefetch().DropDeferredLoad();
                EXPECT_FALSE(bytes.expired());
            } else {
                ASSERT_TRUE(f.Undo().SaveUndoCaptioned("Negative", 1));
            }
            gate.Open();
            ASSERT_TRUE(QTest::qWaitFor([&] { return !f.Prefetch().ReloadBusy() && !f.Prefetch().SwapPending(); },
                                        plindertest::kWaitLimitMs))
                << why;
        }
        EXPECT_TRUE(bytes.expired()) << why;
        EXPECT_EQ(f.VaruzIr->GetIEBitmap()->Width(), sw) << why;
        EXPECT_EQ(f.Prefetch().FullResTag(), 0) << why;
        EXPECT_TRUE(f.Prefetch().FullResBitmap()->IsEmpty()) << why;
    }
}

// The full size's read is paused by each change of a file on disk (a lossless turn that waits
// for its file, a rename, a delete's question), and such pauses overlap in any order: each keeps
// what it stopped, a picture shown since an earlier pause began included, and the read goes on
// once the last pause has ended, never before.
TEST_F(FramePrefetch, OverlappingPausesOfTheFullSizeEndWithTheLast)
{
    ASSERT_TRUE(SaveHalves(d_ + "p1.jpg", 4000, 3000, Qt::red, Qt::blue));
    ASSERT_TRUE(SaveHalves(d_ + "p2.jpg", 4000, 3000, Qt::green, Qt::blue));
    ScriptedFrame& f = *f_;
    ASSERT_TRUE(f.OpenFolder(dir_.path()));
    EXPECT_TRUE(frametest::WaitShown(f));
    TViewerPrefetch& p = f.Prefetch();
    ASSERT_TRUE(p.ReloadPending());
    // What a resume has put on the event loop has run.
    const auto settle = [] {
        bool ran = false;
        QTimer::singleShot(0, [&ran] { ran = true; });
        return QTest::qWaitFor([&ran] { return ran; }, plindertest::kWaitLimitMs);
    };

    // The turn of p1 waits for its file while the user steps on to p2 and renames it.
    p.SuspendDeferredLoad(true, 0);
    EXPECT_FALSE(p.ReloadPending());
    f.GoNextImage(false);
    EXPECT_TRUE(frametest::WaitShown(f));
    ASSERT_EQ(Shown(), "p2.jpg");
    ASSERT_TRUE(p.ReloadPending());
    p.SuspendDeferredLoad(true, 0);
    p.SuspendDeferredLoad(false, 0);
    ASSERT_TRUE(settle());
    EXPECT_FALSE(p.ReloadPending());
    EXPECT_TRUE(p.FullSizePending());
    EXPECT_FALSE(p.FullSizeMissing());
    // The turn ends: p2's read goes on.
    p.SuspendDeferredLoad(false, 0);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(p.ReloadPending());

    // A delete's question comes during a turn, which ends while it is asked: the read waits on
    // for the question's end, and what waits for the full size with it.
    p.SuspendDeferredLoad(true, 0);
    p.SuspendDeferredLoad(true, 0);
    p.SuspendDeferredLoad(false, 0);
    ASSERT_TRUE(settle());
    EXPECT_FALSE(p.ReloadPending());
    EXPECT_FALSE(p.ReloadBusy());
    bool done = false;
    p.FinishDeferredLoad(true, false, false, [&done] { done = true; });
    ASSERT_TRUE(settle());
    EXPECT_FALSE(done);
    EXPECT_FALSE(p.ReloadBusy());
    // The question ends: the full size comes at once.
    p.SuspendDeferredLoad(false, 0);
    ASSERT_TRUE(QTest::qWaitFor([&done] { return done; }, plindertest::kWaitLimitMs));
    EXPECT_EQ(f.VaruzIr->GetIEBitmap()->Width(), 4000);
    EXPECT_FALSE(p.FullSizePending());
}

// The ring keeps the newest pictures: a re-stored name becomes the newest and keeps the others'
// order, a new name overwrites the oldest.
// An outside program renames another picture over one the window keeps, of the same size and
// with the same time: the ring's copy and the neighbour read ahead are of the file that stood
// under the name before, and neither is shown for it: the file now there is read.
TEST_F(FramePrefetch, AFileRenamedOverAKeptPictureIsReadAgain)
{
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const QString e = elsewhere.path() + "/";
    const QDateTime time = QDateTime::currentDateTime().addSecs(-300);
    // Equal in size and time: shorter files are padded behind their end marker.
    const auto twins = [&](const QString& a, const QColor& ca, const QString& b, const QColor& cb) {
        ASSERT_TRUE(SaveSolid(a, 640, 480, ca, "JPEG"));
        ASSERT_TRUE(SaveSolid(b, 640, 480, cb, "JPEG"));
        const qint64 size = std::max(QFileInfo(a).size(), QFileInfo(b).size());
        for (const QString& path : {a, b}) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.resize(size));
            ASSERT_TRUE(file.setFileTime(time, QFileDevice::FileModificationTime));
        }
    };
    twins(d_ + "p1.jpg", Qt::red, e + "p1.jpg", Qt::yellow);
    twins(d_ + "p2.jpg", Qt::green, e + "p2.jpg", Qt::magenta);
    ASSERT_TRUE(SaveSolid(d_ + "p3.jpg", 640, 480, Qt::blue, "JPEG"));
    ScriptedFrame& f = *f_;
    ASSERT_TRUE(f.OpenFolder(dir_.path()));
    EXPECT_TRUE(frametest::WaitShown(f));
    ASSERT_EQ(Shown(), "p1.jpg");
    ASSERT_NE(f.Prefetch().Ring().Find(d_ + "p1.jpg"), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return PrefetchDone(f, d_ + "p2.jpg"); }, plindertest::kWaitLimitMs));

    const auto renameOver = [&](const char* name) {
        std::filesystem::rename(QFile::encodeName(e + name).toStdString(), QFile::encodeName(d_ + name).toStdString());
    };
    const auto near = [](const QColor& c, const QColor& want) {
        return std::abs(c.red() - want.red()) < 24 && std::abs(c.green() - want.green()) < 24 &&
               std::abs(c.blue() - want.blue()) < 24;
    };

    // The neighbour read ahead.
    renameOver("p2.jpg");
    f.GoNextImage(false);
    EXPECT_TRUE(frametest::WaitShown(f));
    ASSERT_EQ(Shown(), "p2.jpg");
    EXPECT_TRUE(near(CentreColour(f), Qt::magenta)) << CentreColour(f).name().toStdString();

    // The ring's copy.
    renameOver("p1.jpg");
    f.GoPreviousImage(false);
    EXPECT_TRUE(frametest::WaitShown(f));
    ASSERT_EQ(Shown(), "p1.jpg");
    EXPECT_TRUE(near(CentreColour(f), Qt::yellow)) << CentreColour(f).name().toStdString();
}

TEST_F(FramePrefetch, TheRingKeepsTheNewestPicturesOnce)
{
    ScriptedFrame& f = *f_;
    ASSERT_EQ(f.Prefetch().Ring().Size(), 9);
    TIEBitmap pic;
    pic.Allocate(8, 6, ie24BGR);
    TIOParamsVals params;
    struct Case {
        const char* sequence;  // one letter a picture
        const char* oldestFirst;  // the ring from its oldest entry to its newest
    };
    const Case cases[] = {
        {"ab", "ab"}, {"aba", "ba"}, {"abcb", "acb"}, {"abcdefghij", "bcdefghij"},
        {"abcdefghia", "bcdefghia"}, {"abcdefghijb", "cdefghijb"}, {"abcdefghijc", "bdefghijc"},
    };
    for (const Case& c : cases) {
        f.Prefetch().Ring().Resize(9);
        for (const char* n = c.sequence; *n; ++n)
            f.Prefetch().CacheResampledImage(QString(QLatin1Char(*n)), &pic, params);
        EXPECT_EQ(f.Prefetch().Ring().NamesOldestFirst(), QString::fromLatin1(c.oldestFirst)) << c.sequence;
    }
    // A copy, not the caller's bitmap.
    EXPECT_NE(f.Prefetch().Ring().Slots()[0].Bitmap.get(), &pic);
    EXPECT_EQ(f.Prefetch().Ring().Slots()[0].Bitmap->Width(), 8);
}

// The ring keeps the shown picture's entry as it is and packs the older ones in the background;
// a step back shows a packed entry exactly as it was stored, and the entry of the picture left
// is packed in its turn. A folder change drops the packed entries with the rest.
TEST_F(FramePrefetch, OlderRingEntriesArePackedAndShownAgainUnchanged)
{
    ASSERT_NO_FATAL_FAILURE(OpenTwoPhotos());
    ScriptedFrame& f = *f_;
    TResampledRing& ring = f.Prefetch().Ring();
    ASSERT_TRUE(QTest::qWaitFor([&] { return PrefetchDone(f, d_ + "b.jpg"); }, plindertest::kWaitLimitMs));
    ASSERT_NE(ring.Find(d_ + "a.jpg"), nullptr);
    TIEBitmap stored;
    stored.Assign(ring.Find(d_ + "a.jpg")->Bitmap.get());
    ASSERT_GE(int64_t(stored.Width()) * stored.Height(), 250000);

    f.GoNextImage(false);
    EXPECT_TRUE(frametest::WaitShown(f));
    ASSERT_EQ(Shown(), "b.jpg");
    const auto packed = [&](const char* name) {
        const ResampledCacheEntry* e = ring.Find(d_ + name);
        return e && e->Packed && !e->Bitmap;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return packed("a.jpg"); }, plindertest::kWaitLimitMs));
    const ResampledCacheEntry* b = ring.Find(d_ + "b.jpg");
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b->Bitmap && !b->Bitmap->IsEmpty() && !b->Packed);
    EXPECT_TRUE(f.Prefetch().IsResampledImageCached(d_ + "a.jpg"));

    DecodeCounter decodes(f);
    f.GoPreviousImage(false);
    EXPECT_TRUE(frametest::WaitShown(f));
    ASSERT_EQ(Shown(), "a.jpg");
    EXPECT_EQ(decodes.count, 0);
    EXPECT_TRUE(SamePixels(*f.VaruzIr->GetIEBitmap(), stored));
    EXPECT_TRUE(QTest::qWaitFor([&] { return packed("b.jpg"); }, plindertest::kWaitLimitMs));
    EXPECT_FALSE(packed("a.jpg"));

    f.Prefetch().ClearResampledCache(false);
    for (const ResampledCacheEntry& slot : ring.Slots())
        EXPECT_TRUE(slot.Name.isEmpty() && !slot.Packed);
}

// A while after the full-size picture has replaced the reduced one, the shown picture's own
// entry is packed too; the fit rendering drawn from it, and a step back to the picture, give
// its pixels unchanged.
TEST_F(FramePrefetch, TheShownEntryIsPackedOnceTheFullSizeIsOnScreen)
{
    ASSERT_NO_FATAL_FAILURE(OpenTwoPhotos());
    ScriptedFrame& f = *f_;
    TResampledRing& ring = f.Prefetch().Ring();
    const ResampledCacheEntry* a = ring.Find(d_ + "a.jpg");
    ASSERT_NE(a, nullptr);
    TIEBitmap stored;
    stored.Assign(a->Bitmap.get());
    ASSERT_TRUE(f.Prefetch().ReloadPending());
    // While the reduced picture is shown its entry stays as it is.
    ASSERT_TRUE(QTest::qWaitFor([&] { return PrefetchDone(f, d_ + "b.jpg"); }, plindertest::kWaitLimitMs));
    EXPECT_TRUE(a->Bitmap && !a->Packed);

    ASSERT_TRUE(frametest::FinishFullSize(f));
    ASSERT_EQ(f.VaruzIr->GetIEBitmap()->Width(), 1200);
    ASSERT_TRUE(QTest::qWaitFor([&] { return a->Packed && !a->Bitmap; }, plindertest::kWaitLimitMs));
    EXPECT_TRUE(f.Prefetch().IsResampledImageCached(d_ + "a.jpg"));

    // The view draws its quick fit rendering from the entry.
    TIEBitmap* fit = nullptr;
    f.VaruzIr->OnGetBestFitBmp(f.VaruzIr, fit);
    ASSERT_NE(fit, nullptr);
    EXPECT_TRUE(SamePixels(*fit, stored));

    f.GoNextImage(false);
    EXPECT_TRUE(frametest::WaitShown(f));
    ASSERT_EQ(Shown(), "b.jpg");
    ASSERT_TRUE(QTest::qWaitFor([&] { return a->Packed && !a->Bitmap; }, plindertest::kWaitLimitMs));
    DecodeCounter decodes(f);
    f.GoPreviousImage(false);
    EXPECT_TRUE(frametest::WaitShown(f));
    ASSERT_EQ(Shown(), "a.jpg");
    EXPECT_EQ(decodes.count, 0);
    EXPECT_TRUE(SamePixels(*f.VaruzIr->GetIEBitmap(), stored));
    EXPECT_TRUE(f.Prefetch().ReloadPending());
}

// A ring entry serves a view no larger than the one it was made for; with the bilinear filter
// only one less than 10 pixels larger than the view.
TEST_F(FramePrefetch, ARingEntryFitsTheViewItWasMadeFor)
{
    ASSERT_TRUE(SaveSolid(d_ + "a.jpg", 64, 48, Qt::red, "JPEG"));
    ScriptedFrame& f = *f_;
    ASSERT_TRUE(f.OpenImageFile(d_ + "a.jpg"));
    EXPECT_TRUE(frametest::WaitShown(f));
    ResampledCacheEntry* slot = f.Prefetch().Ring().Find(d_ + "a.jpg");
    ASSERT_NE(slot, nullptr);
    const int w = f.Zoom().ViewAreaWidth(), h = f.Zoom().ViewAreaHeight();
    struct Case {
        int dw, dh;  // slot's view size less the current one
        bool bilinear;
        bool taken;
    };
    const Case cases[] = {
        {0, 0, false, true}, {-1, 0, false, false}, {0, -1, false, false}, {40, 40, false, true},
        {9, 9, true, true},  {10, 0, true, false},  {0, 10, true, false},
    };
    for (const Case& c : cases) {
        f.Settings->Viewer2ZoomFilter = c.bilinear ? 3 : -1;
        slot->ViewWidth = w + c.dw;
        slot->ViewHeight = h + c.dh;
        EXPECT_EQ(f.Prefetch().TakeResampledImage(d_ + "a.jpg"), c.taken) << c.dw << " " << c.dh << " " << c.bilinear;
    }
    // Smoothing off turns the ring off.
    f.Settings->SmoothView2 = false;
    slot->ViewWidth = w;
    slot->ViewHeight = h;
    EXPECT_FALSE(f.Prefetch().TakeResampledImage(d_ + "a.jpg"));
    EXPECT_FALSE(f.Prefetch().IsResampledImageCached(d_ + "a.jpg"));
}

// The prefetch leaves the embedded colour profile to the step that shows the picture (or to the
// resample thread): the colours on screen are those of a direct decode, which converts at once.
TEST_F(FramePrefetch, AnEmbeddedProfileIsAppliedOnEveryRoad)
{
    const QString convert = "/usr/bin/convert", profile = "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc";
    if (!QFileInfo::exists(convert) || !QFileInfo::exists(profile))
        GTEST_SKIP() << "ImageMagick or the Adobe RGB profile is not installed";
    // Colour management as the program starts it, from beside the test; a test that moved the
    // plug-in folder may have left a failed load behind.
    struct ColourOn {
        bool saved = IEColorManagementOn;
        ColourOn()
        {
            if (!LoadColorPlugin("4"))
                UnloadColorPlugin();
            IEColorManagementOn = LoadColorPlugin("4");
        }
        ~ColourOn() { IEColorManagementOn = saved; }
    } colour;
    if (!IEColorManagementOn)
        GTEST_SKIP() << "the colour plug-in is not built beside the test";
    ASSERT_TRUE(SaveSolid(d_ + "a.jpg", 64, 48, Qt::red, "JPEG"));
    for (const char* name : {"b.jpg", "c.jpg"}) {
        // c is large enough for the resample thread; both carry the profile, not converted.
        const int w = QString::fromLatin1(name) == "b.jpg" ? 64 : 4000;
        ASSERT_TRUE(SaveSolid(d_ + "plain.jpg", w, w * 3 / 4, QColor(40, 160, 90), "JPEG"));
        ASSERT_EQ(QProcess::execute(convert, {d_ + "plain.jpg", "-profile", profile, d_ + name}), 0);
    }
    QFile::remove(d_ + "plain.jpg");
    ScriptedFrame& f = *f_;
    QColor direct[2];
    for (int i = 0; i < 2; ++i) {
        f.ShowImageFile(d_ + (i == 0 ? "b.jpg" : "c.jpg"), 0, 0, QString());
        EXPECT_TRUE(frametest::WaitShown(f));
        f.Prefetch().ClearResampledCache(false);
        direct[i] = CentreColour(f);
    }
    // The profile changes the colours, so a road that forgets it shows.
    ASSERT_GT(std::abs(direct[0].red() - 40) + std::abs(direct[0].blue() - 90), 10);
    ASSERT_TRUE(f.OpenImageFile(d_ + "a.jpg"));
    EXPECT_TRUE(frametest::WaitShown(f));
    for (int i = 0; i < 2; ++i) {
        const QString next = d_ + (i == 0 ? "b.jpg" : "c.jpg");
        ASSERT_TRUE(QTest::qWaitFor([&] { return PrefetchDone(f, next); }, plindertest::kWaitLimitMs)) << i;
        DecodeCounter decodes(f);
        f.GoNextImage(false);
        EXPECT_TRUE(frametest::WaitShown(f));
        ASSERT_EQ(f.Shown().CurrentFile, next);
        EXPECT_EQ(decodes.count, 0) << i;
        const QColor c = CentreColour(f);
        EXPECT_LE(std::abs(c.red() - direct[i].red()) + std::abs(c.green() - direct[i].green()) +
                      std::abs(c.blue() - direct[i].blue()),
                  6)
            << i << ": " << c.name().toStdString() << " against " << direct[i].name().toStdString();
    }
}

// The resample that makes the screen-size copies keeps the picture's orientation and colours on
// each road: nearest neighbour, the engine's kernels and the system scaler.
TEST(FrameResampleInPlace, ShrinksKeepingQuadrantsAndColours)
{
    EnsureApp();
    IERegisterQtSystemCodec();
    struct SwitchOn {
        bool saved = IEGlobalWICResample;
        SwitchOn() { IEGlobalWICResample = true; }
        ~SwitchOn() { IEGlobalWICResample = saved; }
    } systemScaler;
    const TRGB quadrants[4] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {200, 100, 50}};  // b, g, r
    for (TResampleFilter filter : {rfNone, rfLanczos3, rfIEWic}) {
        TIEBitmap b;
        ASSERT_TRUE(b.Allocate(400, 300, ie24BGR));
        for (int32_t y = 0; y < 300; ++y)
            for (int32_t x = 0; x < 400; ++x)
                *b.PixelRGBAddress(x, y) = quadrants[(y >= 150 ? 2 : 0) + (x >= 200 ? 1 : 0)];
        const QSize size = AspectFitSize(400, 300, 150, 150);
        ASSERT_EQ(size, QSize(150, 112));  // 112.5 rounds half to even
        ASSERT_TRUE(ResampleInPlace(b, size.width(), size.height(), filter)) << filter;
        ASSERT_EQ(b.Width(), 150);
        ASSERT_EQ(b.Height(), 112);
        for (int q = 0; q < 4; ++q) {
            const TRGB* p = b.PixelRGBAddress(q & 1 ? 120 : 30, q & 2 ? 90 : 20);
            EXPECT_NEAR(p->b, quadrants[q].b, 2) << filter << " quadrant " << q;
            EXPECT_NEAR(p->g, quadrants[q].g, 2) << filter << " quadrant " << q;
            EXPECT_NEAR(p->r, quadrants[q].r, 2) << filter << " quadrant " << q;
        }
    }
    // Other pixel formats are left alone.
    TIEBitmap gray;
    ASSERT_TRUE(gray.Allocate(40, 30, ie8gray));
    EXPECT_FALSE(ResampleInPlace(gray, 20, 15, rfLanczos3));
    EXPECT_EQ(gray.Width(), 40);
}

}  // namespace prefetch_test

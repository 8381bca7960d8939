// A slide show over a folder of five pictures through the viewer frame: the show copies what
// the frame loads at each tick of a timer the test fires by hand.
#include <gtest/gtest.h>

#include "viewer/slideshow/SlideShow.h"
#include "shell/TProgramSettings.h"
#include "frame_support.h"
#include "imaging/TIEBitmap.h"
#include "views/ImageView.h"

#include <QTest>

namespace slide_show_over_folder_test {

using namespace frametest;

namespace {

class HandTimer : public TSlideTimer {
public:
    void SetInterval(int32_t ms) override { interval = ms; }
    int32_t Interval() const override { return interval; }
    int32_t interval = 0;
};

// Dominant channel of the slide's centre pixel.
char SlideColour(TFSlideShow& show)
{
    TIEBitmap* b = show.View()->GetIEBitmap();
    const auto* px = static_cast<const uint8_t*>(b->Scanline(b->Height() / 2)) + (b->Width() / 2) * 3;
    return Dominant(QColor(px[2], px[1], px[0]));
}

TEST(SlideShowOverFolder, VisitsTheFivePicturesInOrderAndLoops)
{
    EnsureApp();
    QTemporaryDir dir;
    const QString d = dir.path() + "/";
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::red, Qt::green};
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(SaveSolid(d + QStringLiteral("p%1.png").arg(i), 120, 90, colours[i], "PNG"));
    ScriptedFrame frame;
    frame.resize(400, 300);
    frame.show();
    ASSERT_TRUE(frame.OpenFolder(dir.path()));
    EXPECT_TRUE(frametest::WaitShown(frame));
    TProgramSettings settings;
    settings.SS_UseText = false;
    TViewerSlideSource source(&frame);
    TSlideShowOptions options;
    options.Delay = 2000;
    options.Loop = true;
    auto timer = std::make_unique<HandTimer>();
    HandTimer* t = timer.get();
    TFSlideShow show(&source, &settings, options, std::move(timer));
    show.resize(320, 240);
    show.Start();
    EXPECT_EQ(t->interval, 2200);
    const char expected[] = {'r', 'g', 'b', 'r', 'g', 'r'};
    EXPECT_EQ(SlideColour(show), expected[0]);
    for (int i = 1; i < 6; ++i) {
        t->OnTimer();
        EXPECT_EQ(frame.Shown().CurrentIndex, i % 5);
        ASSERT_TRUE(WaitShown(frame));
        EXPECT_EQ(SlideColour(show), expected[i]) << i;
        EXPECT_EQ(show.SlideFile(), d + QStringLiteral("p%1.png").arg(i % 5));
    }
    show.RequestPrevious();
    t->OnTimer();
    EXPECT_EQ(frame.Shown().CurrentIndex, 4);
    EXPECT_TRUE(WaitShown(frame));
}

// The frame reads each step's picture on a worker; while one is held there the show answers:
// a further tick starts no second step, Space pauses and Esc closes. The held picture becomes
// the slide once it is read, the timer left resting while paused; a show that has closed or
// gone shows nothing more.
TEST(SlideShowOverFolder, AnswersWhileTheStepsPictureIsRead)
{
    EnsureApp();
    QTemporaryDir dir;
    const QString d = dir.path() + "/";
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::red};
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(SaveSolid(d + QStringLiteral("p%1.png").arg(i), 120, 90, colours[i], "PNG"));
    ScriptedFrame frame;
    frame.resize(400, 300);
    frame.show();
    ASSERT_TRUE(frame.OpenFolder(dir.path()));
    ASSERT_TRUE(WaitShown(frame));
    TProgramSettings settings;
    settings.SS_UseText = false;
    TViewerSlideSource source(&frame);
    TSlideShowOptions options;
    options.Delay = 2000;
    auto start = [&](std::unique_ptr<TFSlideShow>& show, HandTimer*& timer) {
        auto t = std::make_unique<HandTimer>();
        timer = t.get();
        show = std::make_unique<TFSlideShow>(&source, &settings, options, std::move(t));
        TScreenSaverInhibitor::TBackend quiet;
        show->SetScreenSaverBackend(quiet);
        show->resize(320, 240);
        show->Start();
    };
    std::unique_ptr<TFSlideShow> show;
    HandTimer* t = nullptr;
    start(show, t);
    {
        LoadGate gate(frame, d + "p1.png");
        t->OnTimer();
        ASSERT_TRUE(plindertest::WaitFor([&] { return gate.Waiting(); }));
        t->OnTimer();
        EXPECT_EQ(frame.Shown().CurrentIndex, 1);
        EXPECT_EQ(SlideColour(*show), 'r');
        QTest::keyClick(show.get(), Qt::Key_Space);
        EXPECT_TRUE(show->Paused());
        gate.Open();
        ASSERT_TRUE(WaitShown(frame));
        EXPECT_EQ(SlideColour(*show), 'g');
        EXPECT_EQ(show->SlideFile(), d + "p1.png");
        EXPECT_TRUE(show->Paused());
        EXPECT_EQ(t->interval, 0);
        QTest::keyClick(show.get(), Qt::Key_Space);
        EXPECT_FALSE(show->Paused());
        EXPECT_GT(t->interval, 0);
    }
    {
        LoadGate gate(frame, d + "p2.png");
        t->OnTimer();
        ASSERT_TRUE(plindertest::WaitFor([&] { return gate.Waiting(); }));
        QTest::keyClick(show.get(), Qt::Key_Escape);
        EXPECT_TRUE(show->Ended());
        gate.Open();
        ASSERT_TRUE(WaitShown(frame));
        EXPECT_EQ(SlideColour(*show), 'g');
        EXPECT_EQ(t->interval, 0);
    }
    // A show destroyed while its step waits is never called back.
    start(show, t);
    {
        LoadGate gate(frame, d + "p3.png");
        t->OnTimer();
        ASSERT_TRUE(plindertest::WaitFor([&] { return gate.Waiting(); }));
        show.reset();
        gate.Open();
        ASSERT_TRUE(WaitShown(frame));
    }
    EXPECT_EQ(Dominant(CentreColour(frame)), 'r');
}

}  // namespace

}  // namespace slide_show_over_folder_test

// The slide show over an archive, driven through the viewer frame itself: in random order
// without loop it continues in the archive's next folder with a fresh order, and ends after
// the last folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <set>

#include "viewer/slideshow/SlideShow.h"
#include "frame_support.h"
#include "viewer/archive/ViewerArchive.h"
#include "viewer/archive/ArchiveBrowser.h"
#include "support/wait_limit.h"

namespace slide_show_archive_test {

using namespace frametest;

namespace {

// Time stands still in this timer: the interval is only stored, and a tick comes when the test
// calls Fire().
class HandTimer : public TSlideTimer {
public:
    void SetInterval(int32_t ms) override { interval = ms; }
    int32_t Interval() const override { return interval; }
    // Returns false without calling back when the interval is zero or less or no handler is set,
    // so an asserted Fire() also proves that the show has left its timer armed.
    bool Fire()
    {
        if (interval <= 0 || !OnTimer)
            return false;
        OnTimer();
        return true;
    }
    int32_t interval = 0;
};

struct ArchiveFrame : ScriptedFrame {
    ArchiveFrame() {}
};

TEST(SlideShowArchive, RandomOrderJumpsIntoTheNextFolder)
{
    EnsureApp();
    if (QStandardPaths::findExecutable(QStringLiteral("zip")).isEmpty())
        GTEST_SKIP() << "zip is needed";
    QTemporaryDir dir;
    const QString src = dir.path() + QStringLiteral("/src");
    // Folder a holds two red pictures, folder b two blue ones.
    for (const auto& [rel, colour] : {std::pair{QStringLiteral("a/1.png"), QColor(Qt::red)},
                                      std::pair{QStringLiteral("a/2.png"), QColor(Qt::red)},
                                      std::pair{QStringLiteral("b/1.png"), QColor(Qt::blue)},
                                      std::pair{QStringLiteral("b/2.png"), QColor(Qt::blue)}}) {
        QDir().mkpath(QFileInfo(src + QLatin1Char('/') + rel).absolutePath());
        ASSERT_TRUE(SaveSolid(src + QLatin1Char('/') + rel, 64, 48, colour, "PNG"));
    }
    QProcess zip;
    // Run from src so that the relative arguments a and b become the archive's top folders.
    zip.setWorkingDirectory(src);
    zip.start(QStringLiteral("zip"), {QStringLiteral("-qr"), dir.path() + QStringLiteral("/show.zip"),
                                      QStringLiteral("a"), QStringLiteral("b")});
    ASSERT_TRUE(zip.waitForFinished(plindertest::kWaitLimitMs) && zip.exitCode() == 0);

    ArchiveFrame f;
    ASSERT_TRUE(frametest::OpenArchiveShown(f, dir.path() + QStringLiteral("/show.zip")));
    ASSERT_TRUE(f.ArchiveMode());
    // Two, not four: the frame lists just the pictures of folder a, so reaching the blue ones
    // takes a folder change.
    ASSERT_EQ(f.Files().count(), 2);
    f.Settings->ZipAutoJump = true;
    f.Settings->SS_UseText = false;
    f.Settings->SS_UseSN = false;
    f.Settings->SS_UseMP3 = false;

    TViewerSlideSource source(&f);
    EXPECT_TRUE(source.HasNextArchiveFolder(false));
    EXPECT_FALSE(source.HasPreviousArchiveFolder(false));
    TSlideShowOptions options;
    options.Delay = 1000;
    options.RandomOrder = true;
    auto timer = std::make_unique<HandTimer>();
    // The show takes ownership of the timer below; this plain pointer is valid only while the show
    // lives.
    HandTimer* t = timer.get();
    TFSlideShow show(&source, f.Settings, options, std::move(timer));
    TScreenSaverInhibitor::TBackend quiet;
    show.SetScreenSaverBackend(quiet);
    QStringList messages;
    show.ShowMessage = [&](const QString& text) { messages << text; };
    // Seeded before Start() so that the random order is the same on every run.
    show.SeedRandom(3);
    show.resize(200, 150);
    show.Start();

    // Which colour each slide showed, and the frame's member for it.
    QString colours;
    std::set<QString> members;
    // Reads the frame, not the show's own window, so it must run once the frame has finished
    // showing the picture.
    auto record = [&] {
        colours += QLatin1Char(Dominant(CentreColour(f)));
        members.insert(f.Shown().CurrentFile);
    };
    // Start() has already put up the first slide, so three ticks make four slides in all.
    record();
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(t->Fire());
        EXPECT_TRUE(frametest::WaitShown(f));
        record();
    }
    // Both pictures of a folder share a colour, so the string holds for any order within a folder,
    // yet a jump to b after one red slide would give "rbb" and fail. The set adds that no picture
    // came twice: a repeat would leave fewer than four members.
    EXPECT_EQ(colours, QStringLiteral("rrbb"));
    EXPECT_EQ(members.size(), 4u);
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(source.HasPreviousArchiveFolder(false));
    // The timer is still armed after the fourth slide; it is this fifth tick that finds nothing
    // left and ends the show with its single message.
    ASSERT_TRUE(t->Fire());  // no folder after b
    EXPECT_EQ(messages, QStringList{QStringLiteral("End of the slide show.")});
    EXPECT_TRUE(show.Ended());
}

}  // namespace

}  // namespace slide_show_archive_test

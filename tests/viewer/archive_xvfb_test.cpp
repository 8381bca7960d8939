// The program on a virtual X display opened on a comic-book archive: the first page and the
// archive panel show, and Right shows the next page.
#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>

#include "app/SettingsFile.h"
#include "app/TProgramSettings.h"
#include "frame_support.h"
#include "support/xvfb_session.h"

using namespace frametest;
using plindertest::TXvfbSession;

namespace {

const char* const kArchiveScript = R"(start "$BOOK"
win=$(window '^book\.cbz - Korvahlen') || exit 3
shoot_until_shows first.png 700 384 '#[EF]?[0-3]?[0-3]?' || exit 4
xdotool windowfocus --sync "$win"
xdotool key --clearmodifiers Right
shoot_until_shows second.png 700 384 '#[0-3]?[EF]?[0-3]?' || exit 5
exit 0
)";

QColor ScreenPixel(const QString& path, int x, int y)
{
    QImage img(path);
    return img.isNull() ? QColor() : img.pixelColor(x, y);
}

}  // namespace

TEST(ArchiveOnXDisplay, CbzShowsFirstPageWithPanelAndRightShowsNext)
{
    EnsureApp();
    TXvfbSession session("plinder");
    if (const std::string why = session.Missing({"convert", "bsdtar"}); !why.empty())
        GTEST_SKIP() << why;
    const QString pics = session.Pics, out = session.Out;
    // The panel is looked at in the main window: a start on a file opens there, not in full screen.
    TProgramSettings settings;
    settings.LaunchMode = 1;
    ASSERT_TRUE(WriteSettingsFile(session.SettingsFile(), settings));
    ASSERT_TRUE(SaveSolid(pics + "/p1.png", 1200, 1200, Qt::red, "PNG"));
    ASSERT_TRUE(SaveSolid(pics + "/p2.png", 1200, 1200, Qt::green, "PNG"));
    QProcess tar;
    tar.setWorkingDirectory(pics);
    tar.start("bsdtar", {"--format", "zip", "-cf", session.Dir() + "/book.cbz", "p2.png", "p1.png"});
    ASSERT_TRUE(tar.waitForFinished(30000) && tar.exitCode() == 0);

    ASSERT_NO_FATAL_FAILURE(session.Run(kArchiveScript, {{"BOOK", session.Dir() + "/book.cbz"}}));

    // The picture fills the view at the screen's right half; the panel in the window's left
    // part (the window is centred on the screen) is neither the picture nor the background.
    EXPECT_EQ(Dominant(ScreenPixel(out + "/first.png", 700, 384)), 'r');
    EXPECT_EQ(Dominant(ScreenPixel(out + "/second.png", 700, 384)), 'g');
    const QColor panel = ScreenPixel(out + "/first.png", 200, 250);
    EXPECT_NE(Dominant(panel), 'r');
    EXPECT_GT(panel.lightness(), 40) << "no archive panel at the left";
}

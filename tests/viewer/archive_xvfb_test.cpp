// The program on a virtual X display opened on archives: a comic book's first page and the
// archive panel show, and Right shows the next page; a member of a gigabyte of zeros is refused
// within bounded memory; Copy to Folder writes a member's own bytes, from its key and its menu.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>

#include "shell/SettingsFile.h"
#include "shell/TProgramSettings.h"
#include "frame_support.h"
#include "support/wait_limit.h"
#include "support/xvfb_session.h"

namespace archive_xvfb_test {

using namespace frametest;
using plindertest::ReadAll;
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
    ASSERT_TRUE(tar.waitForFinished(plindertest::kWaitLimitMs) && tar.exitCode() == 0);

    ASSERT_NO_FATAL_FAILURE(session.Run(kArchiveScript, {{"BOOK", session.Dir() + "/book.cbz"}}));

    // The picture fills the view at the screen's right half; the panel in the window's left
    // part (the window is centred on the screen) is neither the picture nor the background.
    EXPECT_EQ(Dominant(ScreenPixel(out + "/first.png", 700, 384)), 'r');
    EXPECT_EQ(Dominant(ScreenPixel(out + "/second.png", 700, 384)), 'g');
    const QColor panel = ScreenPixel(out + "/first.png", 200, 250);
    EXPECT_NE(Dominant(panel), 'r');
    EXPECT_GT(panel.lightness(), 40) << "no archive panel at the left";
}

namespace {

// Started on the archive, the program says in a box that the member cannot be shown; the
// program's peak memory is taken then.
const char* const kBombScript = R"(start "$BOMB"
window '^Korvahlen$' >/dev/null || exit 3
awk '/^VmHWM:/ {print $2}' /proc/$pid/status >"$OUT/peak-kb"
exit 0
)";

// C on the first member, Enter in the dialog, which offers the folder of its history; then the
// next member the same way through the picture's right-click menu, where Up goes up to Copy to
// Folder.
const char* const kCopyScript = R"(start "$BOOK"
win=$(window '^book\.zip - Korvahlen') || exit 3
shoot_until_shows red.png 700 384 '#[EF]?[0-3]?[0-3]?' || exit 3
xdotool windowfocus --sync "$win"
xdotool key --clearmodifiers c
dlg=$(window '^Copy "p1\.png" to Folder$') || exit 4
xdotool windowfocus --sync "$dlg"
xdotool key --clearmodifiers Return
gone '^Copy '
xdotool windowfocus --sync "$win"
xdotool key --clearmodifiers Right
shoot_until_shows green.png 700 384 '#[0-3]?[EF]?[0-3]?' || exit 6
xdotool mousemove --sync 700 384 click 3
until_holds menu_open || exit 7
choose_item 'Copy to Folder...' || exit 7
xdotool key --clearmodifiers Return
dlg=$(window '^Copy "p2\.png" to Folder$') || exit 8
xdotool windowfocus --sync "$dlg"
xdotool key --clearmodifiers Return
gone '^Copy '
xdotool windowfocus --sync "$win"
xdotool key --clearmodifiers alt+x
ends_cleanly || exit 9
)";

// Starts the program in its window, not full screen, on a file; copies go to copyFolder.
void WriteWindowSettings(const TXvfbSession& session, const QString& copyFolder = {})
{
    TProgramSettings settings;
    settings.LaunchMode = 1;
    settings.CopyMove2HistoryStringText = copyFolder;
    ASSERT_TRUE(WriteSettingsFile(session.SettingsFile(), settings));
}

}  // namespace

// 1.3 KB of ZIP that unpack to a gigabyte: the listing says so, and the member is refused before
// any of it is unpacked, so the program's memory stays far below the size of the member.
TEST(ArchiveOnXDisplay, AGigabyteMemberIsRefusedWithinBoundedMemory)
{
    EnsureApp();
    TXvfbSession session("plinder");
    if (const std::string why = session.Missing(); !why.empty())
        GTEST_SKIP() << why;
    ASSERT_NO_FATAL_FAILURE(WriteWindowSettings(session));
    const QString bomb = session.Dir() + "/zeros.zip";
    ASSERT_TRUE(QFile::copy(QStringLiteral(PLINDER_SOURCE_DIR "/tests/viewer/fixtures/gib-of-zeros.zip"), bomb));
    ASSERT_NO_FATAL_FAILURE(session.Run(kBombScript, {{"BOMB", bomb}}));
    const qint64 peakKb = ReadAll(session.Out + "/peak-kb").trimmed().toLongLong();
    EXPECT_GT(peakKb, 0);
    EXPECT_LT(peakKb, 700 * 1024) << "kB at the peak";
}

TEST(ArchiveOnXDisplay, CopyToFolderWritesTheMembersBytesFromTheKeyAndTheMenu)
{
    EnsureApp();
    TXvfbSession session("plinder");
    if (const std::string why = session.Missing({"convert", "zip"}); !why.empty())
        GTEST_SKIP() << why;
    const QString pics = session.Pics, dest = session.Dir() + "/copies";
    ASSERT_TRUE(QDir().mkpath(dest));
    ASSERT_NO_FATAL_FAILURE(WriteWindowSettings(session, dest));
    ASSERT_TRUE(SaveSolid(pics + "/p1.png", 1200, 1200, Qt::red, "PNG"));
    ASSERT_TRUE(SaveSolid(pics + "/p2.png", 1200, 1200, Qt::green, "PNG"));
    QProcess zip;
    zip.setWorkingDirectory(pics);
    zip.start("zip", {"-q", session.Dir() + "/book.zip", "p1.png", "p2.png"});
    ASSERT_TRUE(zip.waitForFinished(plindertest::kWaitLimitMs) && zip.exitCode() == 0);

    ASSERT_NO_FATAL_FAILURE(session.Run(kCopyScript, {{"BOOK", session.Dir() + "/book.zip"}}));
    EXPECT_EQ(ReadAll(dest + "/p1.png"), ReadAll(pics + "/p1.png"));
    EXPECT_EQ(ReadAll(dest + "/p2.png"), ReadAll(pics + "/p2.png"));
}

}  // namespace archive_xvfb_test

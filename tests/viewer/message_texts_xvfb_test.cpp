// The program's messages on a virtual X display, by the keys a user types: Alt+I tells the
// shown file's properties one to a line in a box narrower than the screen, and a lossless turn
// of a JPEG by a copy of the program that has no lossless plug-in beside it says that the
// plug-in is missing rather than that the picture may be read-only. What a box says is read
// back from the program's log of its message boxes.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "shell/SettingsFile.h"
#include "shell/TProgramSettings.h"
#include "frame_support.h"
#include "support/message_box_log.h"
#include "support/xvfb_session.h"

namespace message_texts_xvfb_test {

using namespace frametest;
using plindertest::TXvfbSession;

namespace {

const char* const kScript = R"sh(start "$PICS/p.jpg"
win=$(window '^p\.jpg - Korvahlen') || exit 3
# The box that comes up; its geometry is kept, Return answers it.
answer_box() {
  local box
  box=$(window '^Korvahlen$') || { echo "no message after $1" >&2; return 1; }
  xdotool getwindowgeometry --shell "$box" >"$OUT/$1.geom"
  xdotool windowfocus --sync "$box"
  xdotool key --clearmodifiers Return
  gone '^Korvahlen$'
}
xdotool windowfocus --sync "$win"
xdotool key --clearmodifiers alt+i
answer_box properties || exit 4
xdotool windowfocus --sync "$win"
xdotool key --clearmodifiers shift+ctrl+r
answer_box lossless || exit 5
xdotool windowfocus --sync "$win"
xdotool key --clearmodifiers alt+x
ends_cleanly || exit 6
exit 0
)sh";

int GeometryValue(const QString& file, const QString& name)
{
    for (const QString& line : QString::fromUtf8(plindertest::ReadAll(file)).split(QLatin1Char('\n')))
        if (line.startsWith(name + QLatin1Char('=')))
            return line.mid(name.size() + 1).toInt();
    return -1;
}

}  // namespace

TEST(MessageTextsOnXDisplay, PropertiesLineByLineAndTheMissingLosslessPlugInNamed)
{
    EnsureApp();
    TXvfbSession session("plinder");
    if (const std::string why = session.Missing(); !why.empty())
        GTEST_SKIP() << why;
    // A copy of the program in a folder of its own: no lossless plug-in beside it.
    const QString bin = session.Dir() + "/bin";
    ASSERT_TRUE(QDir().mkpath(bin));
    ASSERT_TRUE(QFile::copy(session.Program, bin + "/plinder"));
    // 64 x 48: whole blocks, so the turn asks nothing before it fails.
    ASSERT_TRUE(SaveSolid(session.Pics + "/p.jpg", 64, 48, Qt::red, "JPG"));
    TProgramSettings settings;
    settings.LaunchMode = 1;
    ASSERT_TRUE(WriteSettingsFile(session.SettingsFile(), settings));
    session.Run(kScript,
                {{"PROGRAM", bin + "/plinder"}, plindertest::kMessageBoxLog[0], plindertest::kMessageBoxLog[1]});

    const QStringList texts =
        plindertest::MessageBoxTexts(QString::fromUtf8(plindertest::ReadAll(session.Out + "/program.log")));
    ASSERT_EQ(texts.size(), 2) << texts.join("\n--\n").toStdString();
    const QStringList lines = texts[0].split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 6) << texts[0].toStdString();
    EXPECT_EQ(lines[0], "Name: p.jpg");
    EXPECT_EQ(lines[1], "Folder: " + session.Pics);
    EXPECT_EQ(lines[2], QStringLiteral("Size: %1 bytes").arg(QFileInfo(session.Pics + "/p.jpg").size()));
    EXPECT_TRUE(lines[3].startsWith("Modified: ")) << lines[3].toStdString();
    EXPECT_TRUE(lines[4].startsWith("Owner: ")) << lines[4].toStdString();
    EXPECT_EQ(lines[5], "Access: rw-");
    // Six lines high, and narrower than the 1024-pixel screen that one run-on line would pass.
    EXPECT_LT(GeometryValue(session.Out + "/properties.geom", "WIDTH"), 1024);
    EXPECT_GT(GeometryValue(session.Out + "/properties.geom", "HEIGHT"),
              GeometryValue(session.Out + "/lossless.geom", "HEIGHT"));

    EXPECT_EQ(texts[1], "Failed to update \"p.jpg.\"\n\nThe lossless JPEG plug-in is not installed: " + bin +
                            "/daruroru02.so was not found.");
}

}  // namespace message_texts_xvfb_test

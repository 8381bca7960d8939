// A storm of the README's keys from a fixed seed, each key that opens a window followed at once by
// Esc, typed into the real program on a virtual X display under openbox in the window and under
// matchbox from a full-screen start, the program on one core beside two busy loops: the
// program is started again whenever a key ends it, never ends by a signal or with a failure, and
// answers a key at every check. The driver (tests/support/key_storm.sh) judges from the window
// list and the titles, never from the program's own state.
#include "support/starved_core.h"
#include "support/xvfb_session.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <ostream>
#include <string>

namespace key_storm_xvfb_test {

using plindertest::TXvfbSession;

namespace {

struct TCase {
    const char* windowManager;
    const char* start;  // window or full
    int seed;
};

void PrintTo(const TCase& c, std::ostream* os)
{
    *os << c.start << " start under " << c.windowManager << ", seed " << c.seed;
}

const TCase kCases[] = {
    {"openbox", "window", 11},
    {"matchbox", "full", 14},
};

QString ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
}

}  // namespace

class KeyStorm : public ::testing::TestWithParam<TCase> {};

TEST_P(KeyStorm, TheProgramNeverDiesAndAlwaysAnswers)
{
    const TCase& c = GetParam();
    TXvfbSession session("plinder");
    const char* wm = std::string(c.windowManager) == "matchbox" ? "matchbox-window-manager" : c.windowManager;
    if (const std::string why = session.Missing({wm, "taskset", "convert"}); !why.empty())
        GTEST_SKIP() << why;
    const QString out = session.Out + "/storm";
    const plindertest::TStarvedCore core;
    QProcess storm;
    storm.setProcessChannelMode(QProcess::MergedChannels);
    storm.start("bash", {QStringLiteral(PLINDER_SOURCE_DIR "/tests/support/key_storm.sh"), "--program",
                         session.Program, "--seed", QString::number(c.seed), "--keys", "300", "--rate", "20",
                         "--wm", QString::fromLatin1(c.windowManager), "--start", QString::fromLatin1(c.start),
                         "--starve", core.Text(), "--check-every", "100", "--stop-on-wedge", out});
    ASSERT_TRUE(storm.waitForStarted());
    ASSERT_TRUE(storm.waitForFinished(TXvfbSession::kRunLimitMs)) << "the storm did not end";
    const QString said = QString::fromLocal8Bit(storm.readAll());
    EXPECT_EQ(storm.exitCode(), 0) << said.toStdString() << "\nsummary:\n"
                                   << ReadAll(out + "/summary.txt").toStdString() << "\nreports:\n"
                                   << ReadAll(out + "/reports.txt").toStdString() << "\nwedges:\n"
                                   << ReadAll(out + "/wedges.txt").toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, KeyStorm, ::testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<TCase>& p) {
                             return std::string(p.param.start) + "Start_" + p.param.windowManager;
                         });

}  // namespace key_storm_xvfb_test

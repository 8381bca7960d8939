// A run on a virtual X display for the tests that drive a program through XTEST, or that run
// their own test program there: a scratch folder with a private home, Xvfb on a 1024 x 768
// screen, and the shell functions that the driving scripts share.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "support/qt_app.h"
#include "support/wait_limit.h"

namespace plindertest {

// Starts Xvfb in the background on a display of its own; sets xvfb to its process and exports
// DISPLAY. Each number is reserved by a lock on a file in /tmp that the server inherits, so no
// other run of these tests takes it while the server lives, not even one whose shell was killed.
// Xvfb's own choice of a free number (-displayfd alone) is not used: where abstract sockets are
// missing it unlinks the socket file of a live server while it tries that server's number.
// XVFB_SCREEN overrides the screen's size. Auto-repeat is off: on a starved machine xdotool can
// be held between a key's press and its release for longer than the repeat delay, and the
// server would then type the key again.
inline constexpr const char* kStartXvfb = R"sh(start_xvfb() {
  local n got fifo
  for n in $(seq 200 799); do
    exec 9>>"/tmp/plinder-xvfb-$n.lock" || continue
    if flock -n 9; then
      fifo=$(mktemp -u) && mkfifo "$fifo" || return 1
      Xvfb ":$n" -displayfd 3 -screen 0 "${XVFB_SCREEN:-1024x768x24}" -nolisten tcp -noreset -r 3>"$fifo" 2>/dev/null &
      xvfb=$!
      got=; read -r got <"$fifo"; rm -f "$fifo"
      if [ "$got" = "$n" ]; then export DISPLAY=":$n"; return 0; fi
      wait "$xvfb"
    fi
    exec 9>&-
  done
  return 1
}
# Starts the window manager $1 (openbox or matchbox) on the display, with the settings its package
# gives, as a user has it; sets wm to its process. Returns once it manages the screen.
start_wm() {
  local end=$((SECONDS + 120))
  case "$1" in
    openbox) openbox --sm-disable >/dev/null 2>&1 & ;;
    matchbox) matchbox-window-manager >/dev/null 2>&1 & ;;
    *) echo "no window manager named $1" >&2; return 1 ;;
  esac
  wm=$!
  until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
    [ $SECONDS -lt $end ] && kill -0 $wm 2>/dev/null || return 1
    sleep 0.05
  done
}
)sh";

// Runs its arguments on a display of their own, under the window manager WINDOW_MANAGER names
// (openbox or matchbox) when it is set. A TERM (the run took too long) ends both the
// arguments and the server, so that no server outlives the run.
inline const std::string kOnVirtualDisplay = std::string(kStartXvfb) + R"sh(
start_xvfb || { echo "Xvfb did not start" >&2; exit 97; }
wm=
if [ -n "${WINDOW_MANAGER:-}" ]; then
  start_wm "$WINDOW_MANAGER" || { echo "$WINDOW_MANAGER did not start" >&2; kill "$xvfb"; wait "$xvfb"; exit 97; }
fi
# A script may hold the manager a moment (SIGSTOP), as a busy machine does.
export WINDOW_MANAGER_PID=$wm
"$@" &
child=$!
trap 'kill -CONT $wm 2>/dev/null; kill $child $wm "$xvfb" 2>/dev/null; wait "$xvfb"; exit 143' TERM
wait $child; rc=$?
[ -z "$wm" ] || { kill -CONT $wm; kill $wm; wait $wm 2>/dev/null; }
kill "$xvfb"; wait "$xvfb" 2>/dev/null
exit $rc
)sh";

// A display for a test's own lifetime: the script prints the display's number once the server
// listens and ends with the server when it gets a TERM.
inline const std::string kVirtualDisplayServer = std::string(kStartXvfb) + R"sh(
start_xvfb || exit 97
echo "${DISPLAY#:}"
trap 'kill "$xvfb"; wait "$xvfb"; exit 0' TERM
wait "$xvfb"
)sh";

// Put before every driving script. The program under test is $PROGRAM; screenshots and logs go
// to $OUT. Waits are polls of the display, never fixed sleeps.
inline constexpr const char* kXvfbShellPrelude = R"sh(set -u
last=
# Whether the program still runs (not ended, and not merely waiting to be reaped).
running() {
  local state
  state=$(sed 's/.*) //' "/proc/$pid/stat" 2>/dev/null | cut -d' ' -f1) && [ -n "$state" ] && [ "$state" != Z ]
}
# Asks the program to end and waits 10 s at the most; a program held by a question or a window
# is then killed.
stop_program() {
  kill $pid 2>/dev/null
  local end=$((SECONDS + 10))
  while running; do [ $SECONDS -lt $end ] || { kill -KILL $pid 2>/dev/null; break; }; sleep 0.05; done
  wait $pid 2>/dev/null
}
# The limit of one step, in seconds: a step that waits longer names itself and fails the run.
# Generous, as a starved machine may take long over a step that is not stuck.
STEP=${STEP:-120}
# Runs the command that follows until it holds, $STEP seconds at the most.
until_holds() {
  local end=$((SECONDS + STEP))
  until "$@"; do
    [ $SECONDS -lt $end ] || { echo "$* never held within $STEP s" >&2; return 1; }
    sleep 0.05
  done
}
# Waits until no visible window's name matches $1, $STEP seconds at the most.
gone() {
  local end=$((SECONDS + STEP))
  while xdotool search --onlyvisible --name "$1" >/dev/null; do
    [ $SECONDS -lt $end ] || { echo "a window named $1 stayed" >&2; return 1; }
    sleep 0.05
  done
}
# Starts the program with the given arguments in the background, its output added to
# $OUT/program.log; it is ended if the script ends first.
start() {
  "$PROGRAM" "$@" >>"$OUT/program.log" 2>&1 &
  pid=$!
  trap stop_program EXIT
}
# Waits for the program to end, $STEP seconds at the most; fails unless it ended with 0.
ends_cleanly() {
  local end=$((SECONDS + STEP))
  while running; do
    [ $SECONDS -lt $end ] || { echo "the program did not end" >&2; return 1; }
    sleep 0.05
  done
  wait $pid
  local status=$?
  trap - EXIT
  [ $status -eq 0 ] || { echo "the program ended with $status" >&2; return 1; }
}
# xdotool's search ends on an X error when a window closes while it walks the window tree; such
# a search tells nothing either way, so it is made again (100 times at the most). A --sync
# command waits for the server to show its effect, which never comes for a window that went or
# refuses the focus: it gets $STEP seconds.
xdotool() {
  local run=(command xdotool) out rc tries=100
  case " $* " in *" --sync "*) run=(timeout "$STEP" xdotool);; esac
  if [ "$1" != search ]; then
    "${run[@]}" "$@"; rc=$?
    [ $rc -ne 124 ] || echo "xdotool $* did not end within $STEP s" >&2
    [ $rc -ne 0 ] || [ "$1" != windowfocus ] || takes_keys "${!#}"
    return $rc
  fi
  while :; do
    out=$("${run[@]}" "$@" 2>"$OUT/xdotool.err"); rc=$?
    grep -q 'X Error' "$OUT/xdotool.err" && [ $((tries -= 1)) -gt 0 ] || break
  done
  [ -n "$out" ] && printf '%s\n' "$out"
  return $rc
}
# A question that comes in the way of what was typed takes no key typed before it was drawn; it
# says so on its window ("no", then "yes" once it takes keys). Waits for the window $1 to take
# keys, $STEP seconds at the most; a window that says nothing, or went, takes them.
takes_keys() {
  local end=$((SECONDS + STEP))
  while xprop -id "$1" _PLINDER_TAKES_KEYS 2>/dev/null | grep -q '"no"'; do
    [ $SECONDS -lt $end ] || { echo "the window $1 never took keys" >&2; return 1; }
    sleep 0.02
  done
}
# Searches with the arguments after $1 until a window is found, $1 seconds at the most. The
# pause between looks leaves the processor to the program that is being waited for.
await() {
  local end=$((SECONDS + $1))
  shift
  until xdotool search "$@"; do [ $SECONDS -lt $end ] || return 1; sleep 0.05; done
}
# The first visible window whose name matches $1, once there is one ($STEP s at the most).
window() {
  local w
  w=$(await "$STEP" --onlyvisible --name "$1" | head -1)
  [ -n "$w" ] && echo "$w"
}
# Tab to the button named $1, press it and wait for the program's folder picker ($pick) to take
# the keys in its tree.
open_picker() {
  focus_on "$1" || return 1
  xdotool key --clearmodifiers space
  pick=$(window '^Browse For Folder$') || { echo "$1 opened no folder picker: $(focus_report)" >&2; return 1; }
  xdotool windowfocus --sync "$pick"
  until_holds has_focus ShellTree || { echo "no folder tree has the focus: $(focus_report)" >&2; return 1; }
}
# The colour (#RRGGBB) at ($2, $3) of the screenshot $OUT/$1.
at() { convert "$OUT/$1" -crop 1x1+$2+$3 -depth 8 txt:- 2>/dev/null | grep -o '#[0-9A-F]\{6\}' | head -1; }
# Whether the screenshot $OUT/$1 shows at ($2, $3) a colour that the case pattern $4 matches.
shows() {
  last=$(at "$1" "$2" "$3")
  case "$last" in $4) return 0;; esac
  return 1
}
# Whether the colour $1 (#RRGGBB) is within 48 of r g b ($2 $3 $4) in each channel: JPEG's loss and
# a smoothed edge included.
near() {
  local c=$1 r g b
  [ ${#c} -eq 7 ] || return 1
  r=$((16#${c:1:2})) g=$((16#${c:3:2})) b=$((16#${c:5:2}))
  [ $((r - $2)) -le 48 ] && [ $(($2 - r)) -le 48 ] && [ $((g - $3)) -le 48 ] && [ $(($3 - g)) -le 48 ] &&
    [ $((b - $4)) -le 48 ] && [ $(($4 - b)) -le 48 ]
}
# Takes the screenshot $OUT/$1 of the whole screen again until the command that follows holds,
# $STEP seconds at the most (a count of shots would give a busy machine, where each shot is slow, more
# time than the run has). A slow machine may change the screen between a look and a shot: what
# is kept is what was judged.
shoot_until() {
  local shot=$1 end=$((SECONDS + STEP))
  shift
  while :; do
    import -window root "$OUT/$shot"
    "$@" && return 0
    [ $SECONDS -lt $end ] || break
    sleep 0.05
  done
  echo "$shot: $* never held${last:+; last colour $last}" >&2
  return 1
}
# Takes the screenshot $OUT/$1 until it shows at ($2, $3) a colour that the pattern $4 matches.
shoot_until_shows() { shoot_until "$1" shows "$@"; }
)sh"
    // Keys to a control or a menu item by its name, as the program's focus report tells.
    ". \"" PLINDER_SOURCE_DIR "/tests/support/focus_keys.sh\"\n";

// An X server for an object's lifetime, on a display reserved as the scripts reserve theirs.
// Name (":N") is empty when it could not start.
class TVirtualDisplay {
    QProcess server_;

public:
    explicit TVirtualDisplay(const QString& screen = QStringLiteral("1024x768x24"))
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XVFB_SCREEN", screen);
        server_.setProcessEnvironment(env);
        server_.start("bash", {"-c", QString::fromStdString(kVirtualDisplayServer)});
        QByteArray display;
        while (server_.waitForStarted(kWaitLimitMs) && !display.contains('\n') &&
               server_.waitForReadyRead(kWaitLimitMs))
            display += server_.readAllStandardOutput();
        if (!display.trimmed().isEmpty())
            Name = ":" + QString::fromLatin1(display.trimmed());
    }
    ~TVirtualDisplay()
    {
        server_.terminate();
        if (!server_.waitForFinished(kWaitLimitMs))
            server_.kill();
        server_.waitForFinished(kWaitLimitMs);
    }
    TVirtualDisplay(const TVirtualDisplay&) = delete;
    TVirtualDisplay& operator=(const TVirtualDisplay&) = delete;

    QString Name;
};

// One scratch folder holding home (its runtime folder private to the user, as sockets want),
// pics for the test's pictures and out for what the script leaves. KEEP_XVFB_OUT keeps it.
class TXvfbSession {
    QTemporaryDir dir_;

public:
    // The last guard of a whole run, far above what a starved machine takes.
    static constexpr int kRunLimitMs = 900000;
    using TVars = std::initializer_list<std::pair<const char*, QString>>;

    // program is a file of the build's program folder (or an absolute path), which the script
    // starts; without one the session runs the test program itself.
    explicit TXvfbSession(const QString& program = {})
        : Home(dir_.path() + "/home"),
          Pics(dir_.path() + "/pics"),
          Out(dir_.path() + "/out"),
          Program(program.isEmpty() || QFileInfo(program).isAbsolute() ? program
                                                                       : QStringLiteral(PLINDER_BIN_DIR) + "/" + program)
    {
        dir_.setAutoRemove(qEnvironmentVariableIsEmpty("KEEP_XVFB_OUT"));
        for (const QString& d : {Home + "/run", Pics, Out})
            EXPECT_TRUE(QDir().mkpath(d)) << d.toStdString();
        QFile::setPermissions(Home + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // Why no run can be made here: a tool that is not installed, beyond Xvfb, xdotool and
    // import those named, or the program not built. Empty when all is there.
    std::string Missing(std::initializer_list<const char*> tools = {}) const
    {
        std::vector<const char*> needed{"Xvfb"};
        if (!Program.isEmpty())
            needed.insert(needed.end(), {"xdotool", "import"});
        needed.insert(needed.end(), tools);
        for (const char* tool : needed)
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                return std::string(tool) + " is not installed";
        if (!Program.isEmpty() && !QFileInfo::exists(Program))
            return "the program is not built: " + Program.toStdString();
        return {};
    }

    QString Dir() const { return dir_.path(); }

    // The program's settings file in the private home; its folder is made.
    QString SettingsFile() const
    {
        const QString folder = Home + "/config/Korvahlen/KVPL";
        QDir().mkpath(folder);
        return folder + "/KVPLSettings.db";
    }

    // Runs the shared shell functions and then script under bash on the display, with PROGRAM,
    // PICS, OUT and vars set; it must end with 0 within timeoutMs. A var WINDOW_MANAGER (openbox or
    // matchbox) runs that window manager on the display. Its standard output is kept.
    // Each step of a script has a limit of its own ($STEP); the run's is only the last guard.
    void Run(const char* script, TVars vars = {}, int timeoutMs = kRunLimitMs)
    {
        QProcessEnvironment env = Environment();
        env.remove("QT_QPA_PLATFORM");
        env.insert("PROGRAM", Program);
        env.insert("PICS", Pics);
        env.insert("OUT", Out);
        // The program tells the script where its keys go (focus_report.h).
        env.insert("QT_PLUGIN_PATH", QStringLiteral(PLINDER_TEST_PLUGIN_DIR));
        env.insert("QT_QPA_GENERIC_PLUGINS", "plinderfocus:" + Out + "/active");
        for (const auto& [name, value] : vars)
            env.insert(QString::fromLatin1(name), value);
        QProcess p;
        p.setProcessEnvironment(env);
        // Each command the script runs is traced to a file of its own, so that a run that does
        // not end says where it stood.
        const QString trace = QStringLiteral("exec 9>\"$OUT/trace\"; BASH_XTRACEFD=9; set -x\n");
        p.start("bash", ScreenArguments() << "bash" << "-c"
                                              << trace + QString::fromLatin1(kXvfbShellPrelude) +
                                                     QString::fromLatin1(script));
        if (!Finished(p, timeoutMs)) {
            const QList<QByteArray> lines = ReadAll(Out + "/trace").split('\n');
            FAIL() << "the run did not end; its last commands:\n"
                   << lines.mid(std::max<qsizetype>(0, lines.size() - 12)).join('\n').toStdString() << "\n"
                   << QString::fromLocal8Bit(p.readAllStandardError()).toStdString();
        }
        output_ = QString::fromLocal8Bit(p.readAllStandardOutput());
        ASSERT_EQ(p.exitCode(), 0) << QString::fromLocal8Bit(p.readAllStandardError()).toStdString()
                                   << ReadAll(Out + "/program.log").toStdString();
    }

    // Runs the test program again on the display on the X platform, only the test that filter
    // names, with childVariable set so that the test knows it is the one to act; that run must pass
    // within timeoutMs.
    // windowManager (openbox or matchbox) runs on the display meanwhile.
    void RunSelf(const char* childVariable, const QString& filter, int timeoutMs = kRunLimitMs,
                 const QString& windowManager = {})
    {
        QProcessEnvironment env = Environment();
        env.insert("QT_QPA_PLATFORM", "xcb");
        if (!windowManager.isEmpty())
            env.insert("WINDOW_MANAGER", windowManager);
        env.insert(QString::fromLatin1(childVariable), "1");
        QProcess p;
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        const QString self = QString::fromStdString(std::filesystem::read_symlink("/proc/self/exe").string());
        p.start("bash", ScreenArguments() << self << "--gtest_filter=" + filter);
        ASSERT_TRUE(Finished(p, timeoutMs)) << "the run did not end:\n" << QString::fromLocal8Bit(p.readAll()).toStdString();
        const QString log = QString::fromLocal8Bit(p.readAll());
        EXPECT_EQ(p.exitCode(), 0) << log.toStdString();
        EXPECT_TRUE(log.contains("[  PASSED  ] 1 test")) << log.toStdString();
    }

    // What the last script wrote to its standard output.
    const QString& Output() const { return output_; }

    const QString Home, Pics, Out, Program;

private:
    // A private home: the program's settings and its single-instance socket stay in the test.
    QProcessEnvironment Environment() const { return PrivateUserEnvironment(Home, Home + "/run"); }
    // bash's arguments that run the rest on a display of its own.
    static QStringList ScreenArguments()
    {
        return {"-c", QString::fromStdString(kOnVirtualDisplay), "on-virtual-display"};
    }
    // Whether the run ended within timeoutMs; one that did not is ended with its server.
    static bool Finished(QProcess& p, int timeoutMs)
    {
        if (p.waitForFinished(timeoutMs))
            return true;
        p.terminate();
        if (!p.waitForFinished(kWaitLimitMs))
            p.kill();
        p.waitForFinished(kWaitLimitMs);
        return false;
    }

    QString output_;
};

// In a test program run on the display by RunSelf: the session's folder of that name beside
// the private home (pics, out).
inline QString ChildSessionFolder(const char* name)
{
    return QDir::cleanPath(qEnvironmentVariable("HOME") + "/../" + name);
}

// In a test program run on the display by RunSelf: starts a script that gives the window win
// the focus and types keys (xdotool's names, separated by blanks); script ends once the display
// has taken them.
inline void TypeKeysInto(QProcess& script, WId win, const QString& keys)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("OUT", ChildSessionFolder("out"));
    env.insert("WIN", QString::number(win));
    env.insert("KEYS", keys);
    script.setProcessEnvironment(env);
    script.setProcessChannelMode(QProcess::ForwardedChannels);
    script.start("bash", {"-c", QString::fromLatin1(kXvfbShellPrelude) +
                                    QStringLiteral("xdotool windowfocus --sync \"$WIN\" && xdotool key $KEYS")});
}

// In a test program run on the display: the windows that a property of the root window names
// (the window manager's _NET_CLIENT_LIST, _NET_ACTIVE_WINDOW), as xprop reads them.
inline QList<uint32_t> RootWindowIds(const char* property)
{
    QProcess xprop;
    xprop.start("xprop", {"-root", QString::fromLatin1(property)});
    xprop.waitForFinished(kWaitLimitMs);
    QList<uint32_t> ids;
    const QRegularExpression id(QStringLiteral("0x[0-9a-fA-F]+"));
    for (const QRegularExpressionMatch& m : id.globalMatch(QString::fromLatin1(xprop.readAllStandardOutput())))
        ids << m.captured().toUInt(nullptr, 16);
    return ids;
}

// The program of the build that shows windows of given sizes (tests/tools/window_stand_in.cpp).
inline const QString kWindowStandIn = QStringLiteral(PLINDER_BIN_DIR "/window_stand_in");

// In a test program run on the display: the colour that the screen shows at a global point,
// once the pending paints are done.
inline QRgb ScreenPixel(const QPoint& global)
{
    QCoreApplication::processEvents();
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0, global.x(), global.y(), 1, 1).toImage();
    return shot.isNull() ? 0 : shot.pixel(0, 0);
}

}  // namespace plindertest

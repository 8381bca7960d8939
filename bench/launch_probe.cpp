// Starts a picture viewer on an X display, waits until a picture shows in the middle of the
// screen, lets it settle, and prints the time from the start to the picture and the process's
// peak memory (VmHWM). Every viewer is measured the same way, from outside: no viewer is asked
// for anything. "A picture shows" means the 32 x 32 pixels at the screen's centre hold at least
// 16 different colours, which a photo does and a window's plain background or frame does not.
// --at X,Y moves the patch to X and Y hundredths of the screen (a first start's tip covers the
// centre); --colours N asks for N colours instead (a smooth gradient shows a few in 32 rows).
//
//   launch_probe [--settle MS] [--timeout MS] [--at X,Y] [--colours N] -- PROGRAM [ARGS...]
//
// Output, one line: launch_ms=N cpu_ms=N peak_kb=N rss_kb=N (launch_ms=-1 when no picture came;
// cpu_ms is the CPU time the viewer had used when the picture came, all its threads together).
#include "probe_process.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

long StatusValue(pid_t pid, const char* key)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    const size_t n = std::strlen(key);
    while (std::getline(in, line))
        if (line.compare(0, n, key) == 0 && line.size() > n && line[n] == ':')
            return std::strtol(line.c_str() + n + 1, nullptr, 10);
    return -1;
}

// CPU time (user and system, all threads) the process has used, in milliseconds.
long CpuMs(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return -1;
    // Fields after the command name: state is field 3; utime and stime are fields 14 and 15.
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            utime = std::stoull(field);
        else if (i == 15)
            stime = std::stoull(field);
    }
    return long((utime + stime) * 1000 / sysconf(_SC_CLK_TCK));
}

int gAtX = 50, gAtY = 50;
size_t gColours = 16;

bool PictureAtCentre(Display* d)
{
    const int screen = DefaultScreen(d);
    const int w = DisplayWidth(d, screen), h = DisplayHeight(d, screen);
    const int x = std::clamp(w * gAtX / 100 - 16, 0, w - 32), y = std::clamp(h * gAtY / 100 - 16, 0, h - 32);
    XImage* img = XGetImage(d, RootWindow(d, screen), x, y, 32, 32, AllPlanes, ZPixmap);
    if (!img)
        return false;
    std::unordered_set<unsigned long> colours;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            colours.insert(XGetPixel(img, x, y));
    XDestroyImage(img);
    return colours.size() >= gColours;
}

}  // namespace

int main(int argc, char** argv)
{
    int settleMs = 5000, timeoutMs = 30000, first = -1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--settle") == 0 && i + 1 < argc)
            settleMs = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--timeout") == 0 && i + 1 < argc)
            timeoutMs = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--at") == 0 && i + 1 < argc)
            std::sscanf(argv[++i], "%d,%d", &gAtX, &gAtY);
        else if (std::strcmp(argv[i], "--colours") == 0 && i + 1 < argc)
            gColours = size_t(std::max(1, std::atoi(argv[++i])));
        else if (std::strcmp(argv[i], "--") == 0) {
            first = i + 1;
            break;
        }
    }
    if (first < 0 || first >= argc) {
        std::fprintf(stderr, "usage: launch_probe [--settle MS] [--timeout MS] [--at X,Y] [--colours N] -- PROGRAM [ARGS...]\n");
        return 2;
    }
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "launch_probe: no X display\n");
        return 2;
    }
    if (PictureAtCentre(d)) {
        std::fprintf(stderr, "launch_probe: the screen shows a picture before the start\n");
        return 2;
    }
    const auto start = Clock::now();
    const pid_t pid = probe::Start(argv + first);
    if (pid < 0)
        return 2;
    long launchMs = -1, cpuMs = -1;
    while (Clock::now() - start < std::chrono::milliseconds(timeoutMs)) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            std::fprintf(stderr, "launch_probe: %s ended before showing a picture\n", argv[first]);
            return 1;
        }
        if (PictureAtCentre(d)) {
            launchMs = long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
            cpuMs = CpuMs(pid);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (launchMs >= 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(settleMs));
    const long peak = StatusValue(pid, "VmHWM"), rss = StatusValue(pid, "VmRSS");
    probe::Stop(pid);
    XCloseDisplay(d);
    std::printf("launch_ms=%ld cpu_ms=%ld peak_kb=%ld rss_kb=%ld\n", launchMs, cpuMs, peak, rss);
    return launchMs >= 0 ? 0 : 1;
}

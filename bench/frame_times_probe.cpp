// Starts a program on an X display, waits until the screen's centre shows one of the colours
// given, then watches that pixel for a while and prints how long each colour stood before the
// next one came: what a viewer playing an animation of solid frames shows, measured from
// outside. The first and last stretches are left out (cut by the watch's start and end).
//
//   frame_times_probe [--watch MS] [--timeout MS] --colours RRGGBB,RRGGBB,... -- PROGRAM [ARGS...]
//
// Output, one line: frames=N median_ms=N p95_ms=N max_ms=N min_ms=N (frames=0 when no colour
// came); with --list every stretch on a line of its own before it.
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
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

unsigned long CentreColour(Display* d)
{
    const int screen = DefaultScreen(d);
    XImage* img = XGetImage(d, RootWindow(d, screen), DisplayWidth(d, screen) / 2, DisplayHeight(d, screen) / 2, 1, 1,
                            AllPlanes, ZPixmap);
    if (!img)
        return ~0ul;
    const unsigned long pixel = XGetPixel(img, 0, 0) & 0xFFFFFF;
    XDestroyImage(img);
    return pixel;
}

}  // namespace

int main(int argc, char** argv)
{
    int watchMs = 10000, timeoutMs = 30000, first = -1;
    bool list = false;
    std::set<unsigned long> colours;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--watch") == 0 && i + 1 < argc) {
            watchMs = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--timeout") == 0 && i + 1 < argc) {
            timeoutMs = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--list") == 0) {
            list = true;
        } else if (std::strcmp(argv[i], "--colours") == 0 && i + 1 < argc) {
            std::stringstream in(argv[++i]);
            std::string item;
            while (std::getline(in, item, ','))
                colours.insert(std::stoul(item, nullptr, 16));
        } else if (std::strcmp(argv[i], "--") == 0) {
            first = i + 1;
            break;
        }
    }
    if (first < 0 || first >= argc || colours.empty()) {
        std::fprintf(stderr, "usage: frame_times_probe [--watch MS] [--timeout MS] [--list] --colours RRGGBB,... "
                             "-- PROGRAM [ARGS...]\n");
        return 2;
    }
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "frame_times_probe: no X display\n");
        return 2;
    }
    const pid_t pid = probe::Start(argv + first);
    if (pid < 0)
        return 2;
    const auto start = Clock::now();
    unsigned long shown = CentreColour(d);
    while (!colours.count(shown) && Clock::now() - start < std::chrono::milliseconds(timeoutMs)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        shown = CentreColour(d);
    }
    std::vector<double> stretches;
    if (colours.count(shown)) {
        const auto watchStart = Clock::now();
        auto since = watchStart;
        bool whole = false;  // the stretch began within the watch
        while (Clock::now() - watchStart < std::chrono::milliseconds(watchMs)) {
            const unsigned long now = CentreColour(d);
            if (now == shown || !colours.count(now))
                continue;
            const auto at = Clock::now();
            if (whole)
                stretches.push_back(std::chrono::duration<double, std::milli>(at - since).count());
            whole = true;
            since = at;
            shown = now;
        }
    }
    probe::Stop(pid);
    XCloseDisplay(d);
    if (list)
        for (double s : stretches)
            std::printf("%.1f\n", s);
    if (stretches.empty()) {
        std::printf("frames=0\n");
        return 0;
    }
    std::vector<double> sorted = stretches;
    std::sort(sorted.begin(), sorted.end());
    auto at = [&](double q) { return sorted[std::min(sorted.size() - 1, size_t(q * double(sorted.size())))]; };
    std::printf("frames=%zu median_ms=%.1f p95_ms=%.1f max_ms=%.1f min_ms=%.1f\n", sorted.size(), at(0.5), at(0.95),
                sorted.back(), sorted.front());
    return 0;
}

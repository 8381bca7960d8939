// Watches from outside how long a program keeps its window's events waiting: sends the window the
// window manager's ping again as soon as the one before is answered, for a while (or until a
// TERM), and prints the longest wait. A program answers the ping from the thread that runs its windows, so a wait is
// how long that thread was held (a round trip on an idle machine takes well under a millisecond).
//
//   window_hold_probe WINDOW SECONDS
//
// Output, one line: pings=N max_ms=N over100=N (the waits of more than 100 ms), or pings=0 when
// the window never answered.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

using TClock = std::chrono::steady_clock;

bool g_windowGone = false;
volatile sig_atomic_t g_stop = 0;

void OnTerm(int)
{
    g_stop = 1;
}

int OnXError(Display*, XErrorEvent*)
{
    g_windowGone = true;
    return 0;
}

double MsSince(TClock::time_point t)
{
    return std::chrono::duration<double, std::milli>(TClock::now() - t).count();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: window_hold_probe WINDOW SECONDS\n");
        return 2;
    }
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "no display\n");
        return 2;
    }
    XSetErrorHandler(OnXError);
    // Not restarted: a TERM ends the wait for an answer at once.
    struct sigaction term {};
    term.sa_handler = OnTerm;
    sigaction(SIGTERM, &term, nullptr);
    const Window window = std::strtoul(argv[1], nullptr, 0);
    const double seconds = std::atof(argv[2]);
    const Window root = DefaultRootWindow(dpy);
    // The answer goes to the root window, to those that watch its structure.
    XSelectInput(dpy, root, StructureNotifyMask);
    const Atom protocols = XInternAtom(dpy, "WM_PROTOCOLS", False);
    const Atom ping = XInternAtom(dpy, "_NET_WM_PING", False);

    const TClock::time_point start = TClock::now();
    long serial = 1;
    int pings = 0, over100 = 0;
    double longest = 0;
    while (!g_stop && !g_windowGone && MsSince(start) < seconds * 1000) {
        XEvent ask{};
        ask.xclient.type = ClientMessage;
        ask.xclient.window = window;
        ask.xclient.message_type = protocols;
        ask.xclient.format = 32;
        ask.xclient.data.l[0] = static_cast<long>(ping);
        ask.xclient.data.l[1] = ++serial;
        ask.xclient.data.l[2] = static_cast<long>(window);
        XSendEvent(dpy, window, False, NoEventMask, &ask);
        XFlush(dpy);
        const TClock::time_point sent = TClock::now();
        bool answered = false;
        while (!answered && !g_stop && !g_windowGone && MsSince(start) < seconds * 1000) {
            while (!answered && XPending(dpy)) {
                XEvent e;
                XNextEvent(dpy, &e);
                answered = e.type == ClientMessage && e.xclient.message_type == protocols &&
                           static_cast<Atom>(e.xclient.data.l[0]) == ping && e.xclient.data.l[1] == serial;
            }
            if (!answered) {
                pollfd fd{ConnectionNumber(dpy), POLLIN, 0};
                poll(&fd, 1, 5);
            }
        }
        if (!answered)
            break;
        const double waited = MsSince(sent);
        ++pings;
        longest = std::max(longest, waited);
        if (waited > 100)
            ++over100;
    }
    std::printf("pings=%d max_ms=%.0f over100=%d\n", pings, longest, over100);
    XCloseDisplay(dpy);
    return 0;
}

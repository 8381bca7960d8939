#include "shell/ProcessWindows.h"
#include "shell/FileHelpers.h"
#include "platform/qt/X11Connection.h"

#include <QGuiApplication>
#include <QSysInfo>
#include <QWindow>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

template <typename T>
using TReply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
TReply<T> Owned(T* reply)
{
    return TReply<T>(reply, &std::free);
}

xcb_window_t RootWindow(xcb_connection_t* conn)
{
    return xcb_setup_roots_iterator(xcb_get_setup(conn)).data->root;
}

// The atom of name; XCB_ATOM_NONE when no client has made it yet (then no window has it).
xcb_atom_t ExistingAtom(xcb_connection_t* conn, const char* name)
{
    const auto reply = Owned(xcb_intern_atom_reply(conn, xcb_intern_atom(conn, 1, uint16_t(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The 32-bit values of a property read; empty when the window has none of that type.
std::vector<uint32_t> Values32(const TReply<xcb_get_property_reply_t>& reply)
{
    if (!reply || reply->format != 32)
        return {};
    const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    return std::vector<uint32_t>(v, v + xcb_get_property_value_length(reply.get()) / 4);
}

std::vector<uint32_t> WindowValues32(xcb_connection_t* conn, xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
{
    if (property == XCB_ATOM_NONE)
        return {};
    // Lists of windows or atoms: a few thousand entries at the very most.
    return Values32(Owned(xcb_get_property_reply(conn, xcb_get_property(conn, 0, window, property, type, 0, 65536), nullptr)));
}

// The top-level windows in the window manager's order (none without a window manager).
std::vector<xcb_window_t> TopLevelWindows(xcb_connection_t* conn, xcb_window_t root)
{
    return WindowValues32(conn, root, ExistingAtom(conn, "_NET_CLIENT_LIST"), XCB_ATOM_WINDOW);
}

// Whether a window's WM_CLIENT_MACHINE names this machine: its process id means nothing elsewhere.
// A window that does not say is taken for one of this machine.
bool OnThisMachine(const TReply<xcb_get_property_reply_t>& machine)
{
    if (!machine || machine->format != 8 || xcb_get_property_value_length(machine.get()) == 0)
        return true;
    const QString name = QString::fromLatin1(static_cast<const char*>(xcb_get_property_value(machine.get())),
                                             xcb_get_property_value_length(machine.get()))
                             .section(QLatin1Char('\0'), 0, 0);
    const QString here = QSysInfo::machineHostName();
    const auto shortName = [](const QString& host) { return host.section(QLatin1Char('.'), 0, 0); };
    return name.compare(here, Qt::CaseInsensitive) == 0 || shortName(name).compare(shortName(here), Qt::CaseInsensitive) == 0;
}

}  // namespace

uint32_t FindLargestProcessWindow(const QString& exeName)
{
    xcb_connection_t* conn = X11Connection();
    const QString key = exeName.toUpper();
    if (!conn || key.isEmpty())
        return 0;
    const xcb_window_t root = RootWindow(conn);
    const xcb_atom_t pidAtom = ExistingAtom(conn, "_NET_WM_PID");
    // Every window the window manager has taken has a WM_STATE; the atom is there then.
    const xcb_atom_t stateAtom = ExistingAtom(conn, "WM_STATE");
    if (pidAtom == XCB_ATOM_NONE)
        return 0;
    const std::vector<xcb_window_t> windows = TopLevelWindows(conn, root);
    // All questions about all windows go out at once; the answers are read in the same order.
    struct TAsked {
        xcb_get_window_attributes_cookie_t attributes;
        xcb_get_property_cookie_t pid, state, machine;
        xcb_get_geometry_cookie_t geometry;
    };
    std::vector<TAsked> asked;
    asked.reserve(windows.size());
    for (const xcb_window_t w : windows)
        asked.push_back({xcb_get_window_attributes(conn, w), xcb_get_property(conn, 0, w, pidAtom, XCB_ATOM_CARDINAL, 0, 1),
                         stateAtom == XCB_ATOM_NONE ? xcb_get_property_cookie_t{0}
                                                    : xcb_get_property(conn, 0, w, stateAtom, stateAtom, 0, 1),
                         xcb_get_property(conn, 0, w, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, 0, 64),
                         xcb_get_geometry(conn, w)});
    uint32_t best = 0;
    int64_t bestArea = 0;
    for (size_t i = 0; i < windows.size(); ++i) {
        const TAsked& a = asked[i];
        const auto attributes = Owned(xcb_get_window_attributes_reply(conn, a.attributes, nullptr));
        const auto pid = Owned(xcb_get_property_reply(conn, a.pid, nullptr));
        const auto state = a.state.sequence == 0 ? TReply<xcb_get_property_reply_t>(nullptr, &std::free)
                                                 : Owned(xcb_get_property_reply(conn, a.state, nullptr));
        const auto machine = Owned(xcb_get_property_reply(conn, a.machine, nullptr));
        const auto geometry = Owned(xcb_get_geometry_reply(conn, a.geometry, nullptr));
        // A window gone meanwhile answers none of them.
        if (!attributes || !geometry)
            continue;
        // Shown, or minimized (the window manager unmaps it but keeps it in the iconic state).
        constexpr uint32_t kIconicState = 3;
        const std::vector<uint32_t> wmState = Values32(state);
        const bool visible =
            attributes->map_state == XCB_MAP_STATE_VIEWABLE || (!wmState.empty() && wmState[0] == kIconicState);
        const std::vector<uint32_t> process = Values32(pid);
        if (!visible || process.empty() || !OnThisMachine(machine))
            continue;
        if (!GetProcessModuleName(process[0]).toUpper().contains(key))
            continue;
        const int64_t area = int64_t(geometry->width) * geometry->height;
        if (area > bestArea) {
            best = windows[i];
            bestArea = area;
        }
    }
    return best;
}

void BringWindowToFront(uint32_t window)
{
    xcb_connection_t* conn = X11Connection();
    if (!conn || window == 0)
        return;
    const xcb_window_t root = RootWindow(conn);
    const xcb_atom_t active = ExistingAtom(conn, "_NET_ACTIVE_WINDOW");
    const std::vector<uint32_t> supported = WindowValues32(conn, root, ExistingAtom(conn, "_NET_SUPPORTED"), XCB_ATOM_ATOM);
    if (active == XCB_ATOM_NONE || std::find(supported.begin(), supported.end(), active) == supported.end())
        return;
    // As a program asks it; the window manager's rules against windows that steal the keyboard
    // decide.
    constexpr uint32_t kSourceApplication = 1;
    const QWindow* focus = QGuiApplication::focusWindow();
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = active;
    message.data.data32[0] = kSourceApplication;
    message.data.data32[1] = XCB_CURRENT_TIME;
    message.data.data32[2] = focus ? uint32_t(focus->winId()) : 0;
    xcb_send_event(conn, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(conn);
}

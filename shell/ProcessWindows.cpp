#include "shell/ProcessWindows.h"
#include "shell/FileHelpers.h"
#include "platform/qt/X11Connection.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QSet>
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

// The answer to a question about a window that may have gone meanwhile: then none, and the
// error is dropped here rather than reported as a fault of the program.
template <typename TAnswer, typename TCookie>
auto Answer(TAnswer answer, xcb_connection_t* conn, TCookie cookie)
{
    xcb_generic_error_t* error = nullptr;
    auto reply = Owned(answer(conn, cookie, &error));
    std::free(error);
    return reply;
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
    return Values32(Answer(xcb_get_property_reply, conn, xcb_get_property(conn, 0, window, property, type, 0, 65536)));
}

// Whether a window manager of the freedesktop rules runs: the window it names on the root names
// itself. A manager that has ended leaves its lists on the root, out of date.
bool WindowManagerRuns(xcb_connection_t* conn, xcb_window_t root)
{
    const xcb_atom_t check = ExistingAtom(conn, "_NET_SUPPORTING_WM_CHECK");
    const std::vector<uint32_t> named = WindowValues32(conn, root, check, XCB_ATOM_WINDOW);
    if (named.empty())
        return false;
    const std::vector<uint32_t> itself = WindowValues32(conn, named[0], check, XCB_ATOM_WINDOW);
    return !itself.empty() && itself[0] == named[0];
}

// The top-level windows, the top of the stacking order first. Both lists go from the bottom up.
std::vector<xcb_window_t> TopLevelWindows(xcb_connection_t* conn, xcb_window_t root)
{
    std::vector<xcb_window_t> windows;
    if (WindowManagerRuns(conn, root)) {
        windows = WindowValues32(conn, root, ExistingAtom(conn, "_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW);
        // A manager that keeps no stacking list: its own order, oldest first.
        if (windows.empty())
            return WindowValues32(conn, root, ExistingAtom(conn, "_NET_CLIENT_LIST"), XCB_ATOM_WINDOW);
    } else if (const auto tree = Answer(xcb_query_tree_reply, conn, xcb_query_tree(conn, root))) {
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        windows.assign(children, children + xcb_query_tree_children_length(tree.get()));
    }
    std::reverse(windows.begin(), windows.end());
    return windows;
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

// Whether a window's WM_CLASS ("instance\0class\0") has name as either part.
bool HasWindowClass(const TReply<xcb_get_property_reply_t>& wmClass, const QString& name)
{
    if (name.isEmpty() || !wmClass || wmClass->format != 8)
        return false;
    const QStringList parts = QString::fromLatin1(static_cast<const char*>(xcb_get_property_value(wmClass.get())),
                                                  xcb_get_property_value_length(wmClass.get()))
                                  .split(QLatin1Char('\0'));
    return parts.value(0) == name || parts.value(1) == name;
}

struct TProcessStat {
    qint64 Parent = 0;
    quint64 StartTime = 0;
    bool Valid = false;
};

TProcessStat ReadProcessStat(qint64 processId)
{
    if (processId <= 0)
        return {};
    QFile f(QStringLiteral("/proc/%1/stat").arg(processId));
    if (!f.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return {};
    const QByteArray line = f.read(4096);
    // The name between the brackets may hold blanks and brackets of its own.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return {};
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    // From the state on: the parent is the second field, the start time the twentieth.
    bool parentOk = false, startOk = false;
    TProcessStat stat;
    stat.Parent = fields.value(1).toLongLong(&parentOk);
    stat.StartTime = fields.value(19).toULongLong(&startOk);
    stat.Valid = parentOk && startOk;
    return stat;
}

// The processes of a program: those the keys name, and those they started, as far down as the
// processes go. The processes above this one (the session, its starter) are shared by every
// program of the desktop: a name they happen to hold makes no window theirs.
class TProgramProcesses {
public:
    explicit TProgramProcesses(const TProgramWindowKeys& keys) : key_(keys.ExeName.toUpper()), started_(keys.Processes)
    {
        qint64 p = QCoreApplication::applicationPid();
        for (int depth = 0; p > 0 && depth < kMaxDepth; ++depth, p = Stat(p).Parent)
            shared_.insert(p);
    }

    bool Holds(qint64 processId)
    {
        for (int depth = 0; processId > 0 && depth < kMaxDepth; ++depth) {
            if (depth > 0 && shared_.contains(processId))
                return false;
            const TProcessStat stat = Stat(processId);
            if (!stat.Valid)
                return false;
            if (started_.contains(TProcessStamp{processId, stat.StartTime}) || NameHoldsKey(processId))
                return true;
            processId = stat.Parent;
        }
        return false;
    }

private:
    static constexpr int kMaxDepth = 256;

    TProcessStat Stat(qint64 processId)
    {
        auto it = stats_.find(processId);
        if (it == stats_.end())
            it = stats_.insert(processId, ReadProcessStat(processId));
        return *it;
    }

    bool NameHoldsKey(qint64 processId)
    {
        if (key_.isEmpty())
            return false;
        auto it = named_.find(processId);
        if (it == named_.end())
            it = named_.insert(processId, GetProcessModuleName(processId).toUpper().contains(key_));
        return *it;
    }

    const QString key_;
    const QList<TProcessStamp> started_;
    QSet<qint64> shared_;
    QHash<qint64, TProcessStat> stats_;
    QHash<qint64, bool> named_;
};

}  // namespace

TProcessStamp StampOfProcess(qint64 processId)
{
    const TProcessStat stat = ReadProcessStat(processId);
    return stat.Valid ? TProcessStamp{processId, stat.StartTime} : TProcessStamp{};
}

uint32_t FindLargestProcessWindow(const QString& exeName)
{
    return exeName.isEmpty() ? 0 : FindLargestProcessWindow(TProgramWindowKeys{exeName, {}, {}});
}

uint32_t FindLargestProcessWindow(const TProgramWindowKeys& keys)
{
    xcb_connection_t* conn = X11Connection();
    if (!conn || (keys.ExeName.isEmpty() && keys.WindowClass.isEmpty() && keys.Processes.isEmpty()))
        return 0;
    const xcb_window_t root = RootWindow(conn);
    const xcb_atom_t pidAtom = ExistingAtom(conn, "_NET_WM_PID");
    // Every window the window manager has taken has a WM_STATE; the atom is there then.
    const xcb_atom_t stateAtom = ExistingAtom(conn, "WM_STATE");
    const bool byClass = !keys.WindowClass.isEmpty();
    if (pidAtom == XCB_ATOM_NONE && !byClass)
        return 0;
    const std::vector<xcb_window_t> windows = TopLevelWindows(conn, root);
    // All questions about all windows go out at once; the answers are read in the same order.
    struct TAsked {
        xcb_get_window_attributes_cookie_t attributes;
        xcb_get_property_cookie_t pid, state, machine, wmClass;
        xcb_get_geometry_cookie_t geometry;
    };
    const auto ask = [&](bool wanted, xcb_window_t w, xcb_atom_t property, xcb_atom_t type, uint32_t longs) {
        return wanted && property != XCB_ATOM_NONE ? xcb_get_property(conn, 0, w, property, type, 0, longs)
                                                   : xcb_get_property_cookie_t{0};
    };
    const auto answer = [&](xcb_get_property_cookie_t cookie) {
        return cookie.sequence == 0 ? TReply<xcb_get_property_reply_t>(nullptr, &std::free)
                                    : Answer(xcb_get_property_reply, conn, cookie);
    };
    std::vector<TAsked> asked;
    asked.reserve(windows.size());
    for (const xcb_window_t w : windows)
        asked.push_back({xcb_get_window_attributes(conn, w), ask(true, w, pidAtom, XCB_ATOM_CARDINAL, 1),
                         ask(true, w, stateAtom, stateAtom, 1),
                         ask(true, w, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, 64),
                         ask(byClass, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 256), xcb_get_geometry(conn, w)});
    TProgramProcesses processes(keys);
    uint32_t best = 0;
    int64_t bestArea = 0;
    for (size_t i = 0; i < windows.size(); ++i) {
        const TAsked& a = asked[i];
        const auto attributes = Answer(xcb_get_window_attributes_reply, conn, a.attributes);
        const auto pid = answer(a.pid);
        const auto state = answer(a.state);
        const auto machine = answer(a.machine);
        const auto wmClass = answer(a.wmClass);
        const auto geometry = Answer(xcb_get_geometry_reply, conn, a.geometry);
        // A window gone meanwhile answers none of them; menus and tips are no program's windows.
        if (!attributes || !geometry || attributes->override_redirect)
            continue;
        // Shown, or minimized (the window manager unmaps it but keeps it in the iconic state).
        constexpr uint32_t kIconicState = 3;
        const std::vector<uint32_t> wmState = Values32(state);
        const bool visible =
            attributes->map_state == XCB_MAP_STATE_VIEWABLE || (!wmState.empty() && wmState[0] == kIconicState);
        if (!visible || !OnThisMachine(machine))
            continue;
        const std::vector<uint32_t> process = Values32(pid);
        if (!HasWindowClass(wmClass, keys.WindowClass) && (process.empty() || !processes.Holds(process[0])))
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

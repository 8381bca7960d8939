/*
 * Questions to the X server over the XCB connection that Qt has open. The other functions depend
 * on X11Connection() and give a neutral answer when there is none. A reply is waited for and freed
 * here once its value is copied; a null reply means the request failed. X11FocusOnNoWindow() uses
 * X11Frames() to recognise the frames around the program's own windows.
 */
#include "platform/qt/X11Connection.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>
#include <qpa/qplatformnativeinterface.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

xcb_connection_t* X11Connection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

uint32_t X11ServerTime()
{
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!X11Connection() || !native || !screen)
        return 0;
    // The pointer that comes back is the timestamp itself, not an address, so it is cut to 32
    // bits.
    return uint32_t(reinterpret_cast<quintptr>(native->nativeResourceForScreen("gettimestamp", screen)));
}

uint32_t X11InputFocus()
{
    xcb_connection_t* connection = X11Connection();
    if (!connection)
        return XCB_NONE;
    xcb_get_input_focus_reply_t* reply =
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
    if (!reply)
        return XCB_NONE;
    const uint32_t focused = reply->focus;
    std::free(reply);
    return focused;
}

std::vector<uint32_t> X11Frames(uint32_t window)
{
    std::vector<uint32_t> frames;
    xcb_connection_t* connection = X11Connection();
    if (!connection)
        return frames;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    // For a window inside A inside B under the root this gives A, then B; the window itself and
    // the root are left out. A failed query, as for a window just closed, ends the walk with what
    // was found.
    for (xcb_window_t at = window; at != XCB_NONE && at != root;) {
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, at), nullptr);
        if (!tree)
            break;
        at = tree->parent;
        std::free(tree);
        if (at != root && at != XCB_NONE)
            frames.push_back(at);
    }
    return frames;
}

bool X11FocusOnNoWindow(uint32_t focused)
{
    xcb_connection_t* connection = X11Connection();
    if (!connection || focused == XCB_NONE || focused == XCB_INPUT_FOCUS_POINTER_ROOT)
        return true;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    if (focused == root)
        return true;
    // A frame holds the program's window, a few levels below the root.
    for (const QWindow* w : QGuiApplication::topLevelWindows())
        if (w->handle()) {
            // winId() would create a native window for a QWindow without one, hence the handle()
            // test before it.
            const std::vector<uint32_t> frames = X11Frames(static_cast<uint32_t>(w->winId()));
            if (std::find(frames.begin(), frames.end(), focused) != frames.end())
                return true;
        }
    static const char kCheck[] = "_NET_SUPPORTING_WM_CHECK";
    // The 1 asks for an existing atom only, so the lookup creates no name on the server.
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, sizeof kCheck - 1, kCheck), nullptr);
    if (!atom)
        return false;
    xcb_get_property_reply_t* property = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
    std::free(atom);
    if (!property)
        return false;
    // Four bytes are one window id; an unset property has length 0 and does not match.
    const bool manager = xcb_get_property_value_length(property) == 4 &&
                         *static_cast<const xcb_window_t*>(xcb_get_property_value(property)) == focused;
    std::free(property);
    return manager;
}

std::array<uint8_t, 32> X11KeysDown()
{
    std::array<uint8_t, 32> down{};
    xcb_connection_t* c = X11Connection();
    if (!c)
        return down;
    if (xcb_query_keymap_reply_t* reply = xcb_query_keymap_reply(c, xcb_query_keymap(c), nullptr)) {
        std::memcpy(down.data(), reply->keys, down.size());
        std::free(reply);
    }
    return down;
}

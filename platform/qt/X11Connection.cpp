#include "platform/qt/X11Connection.h"

#include <QGuiApplication>
#include <QScreen>
#include <QtGui/qguiapplication_platform.h>
#include <qpa/qplatformnativeinterface.h>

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
    return uint32_t(reinterpret_cast<quintptr>(native->nativeResourceForScreen("gettimestamp", screen)));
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

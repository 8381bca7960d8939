#include "app/KeysAfterCommands.h"

#include "platform/qt/X11Connection.h"

#include <QApplication>
#include <QGuiApplication>
#include <QWindow>

#include <cstdlib>

namespace {

// How often the held keys look whether their time has come; the commands' own ends come as
// events, so this only bounds how late the keys follow them.
constexpr int kLookEveryMs = 10;

// The program's window that takes the keys now: the toolkit's focus window, else a visible one.
QWindow* KeysWindow()
{
    if (QWindow* focus = QGuiApplication::focusWindow())
        return focus;
    for (QWindow* w : QGuiApplication::topLevelWindows())
        if (w->handle() && w->isVisible() && w->type() != Qt::Popup && w->type() != Qt::ToolTip)
            return w;
    return nullptr;
}

}  // namespace

TKeysAfterCommands::TKeysAfterCommands(std::function<bool()> commandsWait, QObject* parent)
    : QObject(parent), commandsWait_(std::move(commandsWait))
{
    look_.setInterval(kLookEveryMs);
    connect(&look_, &QTimer::timeout, this, [this] { Look(); });
    qApp->installNativeEventFilter(this);
}

TKeysAfterCommands::~TKeysAfterCommands()
{
    if (qApp)
        qApp->removeNativeEventFilter(this);
}

bool TKeysAfterCommands::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const uint8_t kind = event->response_type & 0x7f;
    if (kind != XCB_KEY_PRESS && kind != XCB_KEY_RELEASE)
        return false;
    // A key this filter sent back (the server marks what a client sends) goes its way, unless a
    // key sent back before it gave a command that waits again: then it waits in turn, and those
    // after it with it. A key typed meanwhile comes after all that were sent back.
    const bool free = QApplication::activeModalWidget() || !commandsWait_();
    // A key release has the same layout.
    const auto& key = *reinterpret_cast<const xcb_key_press_event_t*>(event);
    if ((event->response_type & 0x80) && underway_ > 0) {
        --underway_;
        if (heldAgain_ == 0 && free)
            return false;
        held_.insert(held_.begin() + heldAgain_++, key);
    } else {
        if (held_.empty() && underway_ == 0 && free)
            return false;
        held_.push_back(key);
    }
    if (!look_.isActive())
        look_.start();
    return true;
}

void TKeysAfterCommands::Look()
{
    if (held_.empty() && underway_ == 0) {
        look_.stop();
        return;
    }
    if (underway_ > 0)
        return;
    // A window that a command opened takes them once it has the keys.
    if (const QWidget* modal = QApplication::activeModalWidget()) {
        if (!modal->windowHandle() || modal->windowHandle() != QGuiApplication::focusWindow())
            return;
    } else if (commandsWait_()) {
        return;
    }
    SendBack();
}

void TKeysAfterCommands::SendBack()
{
    xcb_connection_t* connection = X11Connection();
    QWindow* window = KeysWindow();
    std::vector<xcb_key_press_event_t> keys;
    keys.swap(held_);
    heldAgain_ = 0;
    if (!connection || !window)
        return;
    const auto target = static_cast<xcb_window_t>(window->winId());
    std::vector<xcb_void_cookie_t> cookies;
    cookies.reserve(keys.size());
    for (xcb_key_press_event_t key : keys) {
        key.event = target;
        key.child = XCB_NONE;
        cookies.push_back(
            xcb_send_event_checked(connection, 0, target, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&key)));
    }
    // Checked, in one round trip for all: a key the server refuses (its window went meanwhile)
    // is not waited for.
    for (const xcb_void_cookie_t cookie : cookies) {
        if (xcb_generic_error_t* error = xcb_request_check(connection, cookie))
            std::free(error);
        else
            ++underway_;
    }
}

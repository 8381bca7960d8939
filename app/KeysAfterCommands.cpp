#include "app/KeysAfterCommands.h"

#include "platform/qt/X11Connection.h"

#include <QApplication>
#include <QGuiApplication>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

#include <cstdlib>

namespace {

// How often the held keys look whether their time has come; the commands' own ends come as
// events, so this only bounds how late the keys follow them.
constexpr int kLookEveryMs = 10;
// A modal window that a window manager never gives the keys gets them after this all the same.
constexpr int kModalKeysAfterMs = 1500;
// Keys sent back that the server never brings (their window went) are not waited for longer.
constexpr int kUnderwayAtMostMs = 3000;
// No desktop starts a held key's auto-repeat sooner.
constexpr xcb_timestamp_t kRepeatsAfterMs = 100;

bool IsPopup(const QWindow* w)
{
    return w && (w->type() == Qt::Popup || w->type() == Qt::ToolTip);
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

void TKeysAfterCommands::HandedOver()
{
    // Nothing the server sent waits in the toolkit any more: the key that went on has reached its
    // window (or, where that window was blocked, has been dropped there).
    if (goneOn_ && QWindowSystemInterface::windowSystemEventsQueued() == 0)
        goneOn_ = false;
}

bool TKeysAfterCommands::MayGoOn(xcb_window_t window)
{
    HandedOver();
    if (goneOn_)
        return false;
    if (QWidget* modal = QApplication::activeModalWidget()) {
        // A modal window on its way out takes no key: what comes after it waits until it has gone.
        if (!modal->isVisible())
            return false;
        // Keys for the modal window or a popup of it go on; those for a window it blocks wait
        // until it has the keys.
        const QWindow* modalWindow = modal->window()->windowHandle();
        for (const QWindow* w : QGuiApplication::topLevelWindows())
            if (w->handle() && static_cast<xcb_window_t>(w->winId()) == window)
                return w == modalWindow || IsPopup(w) || QApplication::activePopupWidget();
        return false;
    }
    return !commandsWait_();
}

bool TKeysAfterCommands::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const uint8_t kind = event->response_type & 0x7f;
    if (kind == XCB_FOCUS_IN) {
        // The keys come to another window now: a key let go while they went elsewhere (the
        // Return that left full screen, released as its window went) never tells its release
        // here, and its next press would pass for an auto-repeat.
        const auto* focus = reinterpret_cast<const xcb_focus_in_event_t*>(event);
        if (focus->mode == XCB_NOTIFY_MODE_NORMAL && focus->detail != XCB_NOTIFY_DETAIL_INFERIOR &&
            focus->detail != XCB_NOTIFY_DETAIL_POINTER)
            down_.clear();
        return false;
    }
    if (kind != XCB_KEY_PRESS && kind != XCB_KEY_RELEASE)
        return false;
    // A key release has the same layout.
    const auto& key = *reinterpret_cast<const xcb_key_press_event_t*>(event);
    // A key this filter sent back (the server marks what a client sends) goes its way, unless a
    // key before it is still to be handed over or a command it gave waits: then it waits in turn,
    // and those after it with it. A key typed meanwhile comes after all that were sent back.
    const bool sentBack = (event->response_type & 0x80) && underway_ > 0;
    THeld held{key, false};
    if (!sentBack) {
        if (kind == XCB_KEY_PRESS) {
            held.repeat = !down_.insert(key.detail).second;
            // A press at the very time of the key's release goes on with that hold.
            const auto released = releasedAt_.find(key.detail);
            if (!held.repeat && (released == releasedAt_.end() || released->second != key.time))
                downSince_[key.detail] = key.time;
        } else {
            down_.erase(key.detail);
            releasedAt_[key.detail] = key.time;
            const auto since = downSince_.find(key.detail);
            held.longDown = since != downSince_.end() && key.time - since->second >= kRepeatsAfterMs;
        }
    }
    const bool free = MayGoOn(key.event);
    if (sentBack) {
        --underway_;
        if (heldAgain_ == 0 && free) {
            goneOn_ = true;
            return false;
        }
        held_.insert(held_.begin() + heldAgain_++, held);
    } else {
        if (held_.empty() && underway_ == 0 && free) {
            goneOn_ = true;
            if (!look_.isActive())
                look_.start();
            return false;
        }
        held_.push_back(held);
    }
    if (!look_.isActive())
        look_.start();
    return true;
}

bool TKeysAfterCommands::ModalTakesKeys(QWidget* modal)
{
    if (modal != awaitedModal_) {
        awaitedModal_ = modal;
        modalSince_.start();
    }
    const QWindow* focus = QGuiApplication::focusWindow();
    if (focus && (focus == modal->window()->windowHandle() || IsPopup(focus)))
        return true;
    return modalSince_.hasExpired(kModalKeysAfterMs);
}

void TKeysAfterCommands::Look()
{
    HandedOver();
    if (held_.empty() && underway_ == 0) {
        if (!goneOn_)
            look_.stop();
        return;
    }
    if (underway_ > 0) {
        if (!underwaySince_.hasExpired(kUnderwayAtMostMs))
            return;
        underway_ = 0;
        heldAgain_ = 0;
    }
    if (goneOn_)
        return;
    // A window that a key or a command opened takes them once it has the keys.
    if (QWidget* modal = QApplication::activeModalWidget()) {
        if (!modal->isVisible() || !ModalTakesKeys(modal))
            return;
    } else if (commandsWait_()) {
        return;
    } else if (!QGuiApplication::focusWindow()) {
        // Between a modal window's close and the focus's return to the window beneath it: the
        // window takes no key until it is active again.
        if (!noFocusSince_.isValid())
            noFocusSince_.start();
        if (!noFocusSince_.hasExpired(kModalKeysAfterMs))
            return;
    }
    noFocusSince_.invalidate();
    SendBack();
}

QWindow* TKeysAfterCommands::KeysWindow() const
{
    if (QWidget* modal = QApplication::activeModalWidget())
        if (QWindow* w = modal->window()->windowHandle())
            return w;
    if (QWindow* focus = QGuiApplication::focusWindow())
        return focus;
    for (QWindow* w : QGuiApplication::topLevelWindows())
        if (w->handle() && w->isVisible() && !IsPopup(w))
            return w;
    return nullptr;
}

void TKeysAfterCommands::SendBack()
{
    xcb_connection_t* connection = X11Connection();
    QWindow* window = KeysWindow();
    std::vector<THeld> keys;
    keys.swap(held_);
    heldAgain_ = 0;
    if (!connection || !window)
        return;
    // Repeats of a key held down that piled up behind a slow command are one: the last, and none
    // once the key's release is among them. The server sends a repeat as a press of a key that
    // is down, or as a release and a press of it at the same time once it has been down a while
    // (a key typed twice at once by a program gives that pair too, after a short hold).
    const auto isPress = [](const THeld& h) { return (h.key.response_type & 0x7f) == XCB_KEY_PRESS; };
    const auto nextOf = [&keys](std::size_t i) {
        for (std::size_t j = i + 1; j < keys.size(); ++j)
            if (keys[j].key.detail == keys[i].key.detail)
                return j;
        return keys.size();
    };
    std::vector<bool> drop(keys.size(), false);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const std::size_t j = nextOf(i);
        if (isPress(keys[i])) {
            if (keys[i].repeat && j < keys.size())
                drop[i] = true;
        } else if (keys[i].longDown && j < keys.size() && isPress(keys[j]) &&
                   keys[j].key.time == keys[i].key.time && nextOf(j) < keys.size()) {
            drop[i] = drop[j] = true;
        }
    }
    const auto target = static_cast<xcb_window_t>(window->winId());
    std::vector<xcb_void_cookie_t> cookies;
    cookies.reserve(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (drop[i])
            continue;
        xcb_key_press_event_t key = keys[i].key;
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
    underwaySince_.start();
}

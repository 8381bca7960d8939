#include "app/KeysAfterCommands.h"

#include "platform/qt/X11Connection.h"

#include <QApplication>
#include <QGuiApplication>
#include <QWindow>
#include <QtGui/private/qguiapplication_p.h>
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
// After a key moved the looks come at once for this long: held keys follow as soon as the
// toolkit has handed on those before them, and a toolkit busy elsewhere is not spun on.
constexpr qint64 kQuickLooksMs = 5;

bool IsPopup(const QWindow* w)
{
    return w && (w->type() == Qt::Popup || w->type() == Qt::ToolTip);
}

bool IsPress(const xcb_key_press_event_t& key)
{
    return (key.response_type & 0x7f) == XCB_KEY_PRESS;
}

// While a modal window is up, the windows that take keys: the modal window, a popup, and a
// window of the modal one's own that it leaves open (a scan's progress window with its Cancel).
bool OpenBesideModal(const QWindow* w, const QWidget* modal)
{
    if (!w)
        return false;
    return w == modal->window()->windowHandle() || IsPopup(w) ||
           (w->isVisible() && !QGuiApplicationPrivate::instance()->isWindowBlocked(const_cast<QWindow*>(w)));
}

QWindow* WindowOf(xcb_window_t window)
{
    for (QWindow* w : QGuiApplication::topLevelWindows())
        if (w->handle() && static_cast<xcb_window_t>(w->winId()) == window)
            return w;
    return nullptr;
}

// The window with the focus, unless it has gone from the screen (a modal window just closed,
// before the focus came back to the one beneath it): keys handed there would be lost.
QWindow* ShownFocusWindow()
{
    QWindow* focus = QGuiApplication::focusWindow();
    return focus && focus->isVisible() ? focus : nullptr;
}

// The toolkit's key event made of the X server's key.
bool Same(const QWindowSystemInterfacePrivate::KeyEvent& e, const xcb_key_press_event_t& key)
{
    return e.timestamp == key.time && e.nativeScanCode == key.detail &&
           (e.keyType == QEvent::KeyPress) == IsPress(key);
}

}  // namespace

TKeysAfterCommands::TKeysAfterCommands(std::function<bool()> commandsWait, QObject* parent)
    : QObject(parent), commandsWait_(std::move(commandsWait))
{
    look_.setInterval(kLookEveryMs);
    connect(&look_, &QTimer::timeout, this, [this] { Look(); });
    qApp->installNativeEventFilter(this);
    QWindowSystemInterfacePrivate::installWindowSystemEventHandler(this);
}

TKeysAfterCommands::~TKeysAfterCommands()
{
    QWindowSystemInterfacePrivate::removeWindowSystemEventhandler(this);
    if (qApp)
        qApp->removeNativeEventFilter(this);
}

void TKeysAfterCommands::Moved()
{
    movedAt_.start();
    look_.setInterval(0);
    if (!look_.isActive())
        look_.start();
}

void TKeysAfterCommands::ForgetHandedOver()
{
    // Nothing the server sent waits in the toolkit any more: a key let go that never came to be
    // handed out (the toolkit dropped it, an input method took it) is not waited for.
    if (!letGo_.empty() && QWindowSystemInterface::windowSystemEventsQueued() == 0) {
        letGo_.clear();
        stopped_ = false;
        Moved();
    }
}

bool TKeysAfterCommands::MayGoOn(const QWindow* window, bool sentBack)
{
    // A window gone from the screen (a modal window the key before closed) would lose it.
    if (!window || !window->isVisible())
        return false;
    if (QWidget* modal = QApplication::activeModalWidget()) {
        // A modal window on its way out takes no key: what comes after it waits until it has gone.
        if (!modal->isVisible())
            return false;
        // Keys for the modal window or a window it leaves open go on; those for a window it
        // blocks wait until it has the keys.
        return OpenBesideModal(window, modal) || QApplication::activePopupWidget();
    }
    if (commandsWait_())
        return false;
    // A key typed for a window that no longer has the focus (a modal window that went with the
    // key before) waits for the window that has it now. With no window of the program shown with
    // the focus, only a key sent on after the wait for one goes.
    if (const QWindow* focus = ShownFocusWindow())
        return window == focus || IsPopup(window);
    return sentBack;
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
    // key before it was held again: then it waits in turn, and those after it with it. A key
    // typed meanwhile comes after all that were sent back.
    const bool sentBack = (event->response_type & 0x80) && !underway_.empty();
    THeld held{key};
    if (sentBack) {
        held = underway_.front();
        underway_.pop_front();
        held.key = key;
        held.sentBack = true;
    } else if (kind == XCB_KEY_PRESS) {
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
    const bool free = !stopped_ && MayGoOn(WindowOf(key.event), sentBack);
    if (sentBack) {
        if (stoppedAgain_ == 0 && heldAgain_ == 0 && free) {
            letGo_.push_back(held);
            Moved();
            return false;
        }
        held_.insert(held_.begin() + stoppedAgain_ + heldAgain_++, held);
    } else {
        if (held_.empty() && underway_.empty() && free) {
            letGo_.push_back(held);
            Moved();
            return false;
        }
        held_.push_back(held);
    }
    if (!look_.isActive())
        look_.start();
    return true;
}

bool TKeysAfterCommands::sendEvent(QWindowSystemInterfacePrivate::WindowSystemEvent* event)
{
    if (event->type != QWindowSystemInterfacePrivate::Key || letGo_.empty())
        return QWindowSystemEventHandler::sendEvent(event);
    const auto* e = static_cast<QWindowSystemInterfacePrivate::KeyEvent*>(event);
    // The key let go that this is; those before it never came to be handed out.
    auto it = letGo_.begin();
    while (it != letGo_.end() && !Same(*e, it->key))
        ++it;
    if (it == letGo_.end())
        return QWindowSystemEventHandler::sendEvent(event);
    const THeld held = *it;
    letGo_.erase(letGo_.begin(), it + 1);
    // What the keys before it did (a window opened, a command that waits, the focus moved) may
    // want it later or elsewhere: it is held again, and every key let go after it with it.
    if (stopped_ || !MayGoOn(e->window, held.sentBack)) {
        stopped_ = !letGo_.empty();
        held_.insert(held_.begin() + stoppedAgain_++, held);
        if (!look_.isActive())
            look_.start();
        return true;
    }
    if (letGo_.empty())
        Moved();
    return QWindowSystemEventHandler::sendEvent(event);
}

bool TKeysAfterCommands::ModalTakesKeys(QWidget* modal)
{
    if (modal != awaitedModal_) {
        awaitedModal_ = modal;
        modalSince_.start();
    }
    if (OpenBesideModal(ShownFocusWindow(), modal))
        return true;
    return modalSince_.hasExpired(kModalKeysAfterMs);
}

void TKeysAfterCommands::Look()
{
    if (movedAt_.isValid() && movedAt_.hasExpired(kQuickLooksMs)) {
        movedAt_.invalidate();
        look_.setInterval(kLookEveryMs);
    }
    ForgetHandedOver();
    if (held_.empty() && underway_.empty()) {
        if (letGo_.empty())
            look_.stop();
        return;
    }
    if (!underway_.empty()) {
        if (!underwaySince_.hasExpired(kUnderwayAtMostMs))
            return;
        underway_.clear();
        heldAgain_ = 0;
    }
    // The keys let go before them come first.
    if (!letGo_.empty())
        return;
    // A window that a key or a command opened takes them once it has the keys.
    if (QWidget* modal = QApplication::activeModalWidget()) {
        if (!modal->isVisible() || !ModalTakesKeys(modal))
            return;
    } else if (commandsWait_()) {
        return;
    } else if (!ShownFocusWindow()) {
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
    if (QWidget* modal = QApplication::activeModalWidget()) {
        if (QWindow* focus = ShownFocusWindow(); OpenBesideModal(focus, modal))
            return focus;
        if (QWindow* w = modal->window()->windowHandle())
            return w;
    }
    if (QWindow* focus = ShownFocusWindow())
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
    stoppedAgain_ = heldAgain_ = 0;
    if (!connection || !window)
        return;
    // Repeats of a key held down that piled up behind a slow command are one: the last, and none
    // once the key's release is among them. The server sends a repeat as a press of a key that
    // is down, or as a release and a press of it at the same time once it has been down a while
    // (a key typed twice at once by a program gives that pair too, after a short hold).
    std::vector<std::size_t> next(keys.size(), keys.size());
    std::map<uint8_t, std::size_t> after;
    for (std::size_t i = keys.size(); i-- > 0;) {
        const auto found = after.find(keys[i].key.detail);
        if (found != after.end())
            next[i] = found->second;
        after[keys[i].key.detail] = i;
    }
    std::vector<bool> drop(keys.size(), false);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const std::size_t j = next[i];
        if (IsPress(keys[i].key)) {
            if (keys[i].repeat && j < keys.size())
                drop[i] = true;
        } else if (keys[i].longDown && j < keys.size() && IsPress(keys[j].key) &&
                   keys[j].key.time == keys[i].key.time && next[j] < keys.size()) {
            drop[i] = drop[j] = true;
        }
    }
    const auto target = static_cast<xcb_window_t>(window->winId());
    std::vector<std::pair<xcb_void_cookie_t, std::size_t>> cookies;
    cookies.reserve(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (drop[i])
            continue;
        xcb_key_press_event_t key = keys[i].key;
        key.event = target;
        key.child = XCB_NONE;
        cookies.emplace_back(
            xcb_send_event_checked(connection, 0, target, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&key)),
            i);
    }
    // Checked, in one round trip for all: a key the server refuses (its window went meanwhile)
    // is not waited for.
    for (const auto& [cookie, i] : cookies) {
        if (xcb_generic_error_t* error = xcb_request_check(connection, cookie))
            std::free(error);
        else
            underway_.push_back(keys[i]);
    }
    underwaySince_.start();
    Moved();
}

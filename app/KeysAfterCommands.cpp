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
// After a key moved the looks come at once for this long: the next key follows as soon as the
// toolkit has handed the last to its window, and a toolkit busy elsewhere is not spun on.
constexpr qint64 kQuickLooksMs = 5;
// While a run of held keys goes to a window it shows what they did at least this often.
constexpr qint64 kPaintEveryMs = 100;

bool IsPopup(const QWindow* w)
{
    return w && (w->type() == Qt::Popup || w->type() == Qt::ToolTip);
}

bool IsPress(const xcb_key_press_event_t& key)
{
    return (key.response_type & 0x7f) == XCB_KEY_PRESS;
}

QWindow* WindowOf(xcb_window_t window)
{
    for (QWindow* w : QGuiApplication::topLevelWindows())
        if (w->handle() && static_cast<xcb_window_t>(w->winId()) == window)
            return w;
    return nullptr;
}

// The window with the focus, unless it has gone from the screen (a modal window just closed,
// before the focus came back to the one beneath it): keys sent there would be lost.
QWindow* ShownFocusWindow()
{
    QWindow* focus = QGuiApplication::focusWindow();
    return focus && focus->isVisible() ? focus : nullptr;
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
    LetPaint();
    if (qApp)
        qApp->removeNativeEventFilter(this);
}

bool TKeysAfterCommands::MoreToSend() const
{
    for (const THeld& held : held_)
        if (!held.dropped)
            return true;
    return false;
}

void TKeysAfterCommands::HoldPaints(QWindow* window)
{
    QWidget* widget = QWidget::find(window->winId());
    if (widget == unpainted_)
        return;
    LetPaint();
    // A window whose paints some other part holds is left as it is.
    if (!widget || !widget->updatesEnabled())
        return;
    unpainted_ = widget;
    unpaintedSince_.start();
    widget->setUpdatesEnabled(false);
}

void TKeysAfterCommands::LetPaint()
{
    if (QWidget* widget = unpainted_) {
        unpainted_ = nullptr;
        widget->setUpdatesEnabled(true);
    }
}

void TKeysAfterCommands::HandedOver()
{
    // Nothing the server sent waits in the toolkit any more: the key that went on has reached its
    // window (or, where that window was blocked, has been dropped there).
    if (goneOn_ && QWindowSystemInterface::windowSystemEventsQueued() == 0) {
        goneOn_ = false;
        Moved();
    }
}

void TKeysAfterCommands::Moved()
{
    movedAt_.start();
    look_.setInterval(0);
    if (!look_.isActive())
        look_.start();
}

bool TKeysAfterCommands::MayGoOn(xcb_window_t window, bool sentBack)
{
    HandedOver();
    if (goneOn_)
        return false;
    const QWindow* w = WindowOf(window);
    if (QWidget* modal = QApplication::activeModalWidget()) {
        // A modal window on its way out takes no key: what comes after it waits until it has gone.
        if (!modal->isVisible())
            return false;
        // Keys for the modal window or a popup of it go on; those for a window it blocks wait
        // until it has the keys.
        return w && (w == modal->window()->windowHandle() || IsPopup(w) || QApplication::activePopupWidget());
    }
    if (commandsWait_())
        return false;
    // A key typed for a window that no longer has the focus (a modal window that went with the
    // key before) waits for the window that has it now. With no window of the program shown with
    // the focus, only a key sent on after the wait for one goes.
    if (const QWindow* focus = ShownFocusWindow())
        return w == focus || IsPopup(w);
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
    // key before it is still to be handed over or a command it gave waits: then it waits in turn,
    // and those after it with it. A key typed meanwhile comes after all that were sent back.
    const bool sentBack = (event->response_type & 0x80) && underway_;
    THeld held{key};
    if (sentBack) {
        held = underwayKey_;
        held.before = -1;
        held.dropped = false;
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
    const bool free = MayGoOn(key.event, sentBack);
    if (sentBack) {
        underway_ = false;
        if (free) {
            goneOn_ = true;
            Moved();
            return false;
        }
        // It leads the held keys again, in its own place before those typed meanwhile.
        LetPaint();
        held.key = key;
        held_.push_front(held);
        --firstPlace_;
    } else {
        if (held_.empty() && !underway_ && free) {
            goneOn_ = true;
            Moved();
            return false;
        }
        Hold(held);
    }
    if (!look_.isActive())
        look_.start();
    return true;
}

void TKeysAfterCommands::Hold(THeld held)
{
    // Repeats of a key held down that piled up behind a slow command are one: the last, and none
    // once the key's release is among them. The server sends a repeat as a press of a key that is
    // down, or as a release and a press of it at the same time once it has been down a while (a
    // key typed twice at once by a program gives that pair too, after a short hold). Only a key
    // with another after it on the same button is merged, so each is judged when that one comes.
    const std::int64_t place = firstPlace_ + static_cast<std::int64_t>(held_.size());
    const auto last = lastPlace_.find(held.key.detail);
    if (last != lastPlace_.end() && Held(last->second)) {
        held.before = last->second;
        THeld& previous = At(last->second);
        if (IsPress(previous.key)) {
            if (previous.repeat)
                previous.dropped = true;
            if (Held(previous.before)) {
                THeld& release = At(previous.before);
                if (!IsPress(release.key) && release.longDown && release.key.time == previous.key.time)
                    release.dropped = previous.dropped = true;
            }
        }
    }
    lastPlace_[held.key.detail] = place;
    held_.push_back(held);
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
    if (movedAt_.isValid() && movedAt_.hasExpired(kQuickLooksMs)) {
        movedAt_.invalidate();
        look_.setInterval(kLookEveryMs);
    }
    HandedOver();
    if (held_.empty() && !underway_) {
        if (!goneOn_) {
            look_.stop();
            LetPaint();
        }
        return;
    }
    if (underway_) {
        if (!underwaySince_.hasExpired(kUnderwayAtMostMs))
            return;
        underway_ = false;
    }
    if (goneOn_)
        return;
    // A window that a key or a command opened takes them once it has the keys. Whatever the keys
    // wait for, the windows paint meanwhile.
    if (QWidget* modal = QApplication::activeModalWidget()) {
        if (!modal->isVisible() || !ModalTakesKeys(modal))
            return LetPaint();
    } else if (commandsWait_()) {
        return LetPaint();
    } else if (!ShownFocusWindow()) {
        // Between a modal window's close and the focus's return to the window beneath it: the
        // window takes no key until it is active again.
        if (!noFocusSince_.isValid())
            noFocusSince_.start();
        if (!noFocusSince_.hasExpired(kModalKeysAfterMs))
            return LetPaint();
    }
    noFocusSince_.invalidate();
    if (QWidget* widget = unpainted_; widget && unpaintedSince_.hasExpired(kPaintEveryMs)) {
        widget->setUpdatesEnabled(true);
        widget->repaint();
        widget->setUpdatesEnabled(false);
        unpaintedSince_.start();
    }
    SendBack();
}

QWindow* TKeysAfterCommands::KeysWindow() const
{
    if (QWidget* modal = QApplication::activeModalWidget())
        if (QWindow* w = modal->window()->windowHandle())
            return w;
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
    if (!connection || !window) {
        LetPaint();
        firstPlace_ += static_cast<std::int64_t>(held_.size());
        held_.clear();
        return;
    }
    const auto target = static_cast<xcb_window_t>(window->winId());
    while (!held_.empty()) {
        const THeld held = held_.front();
        held_.pop_front();
        ++firstPlace_;
        if (held.dropped)
            continue;
        xcb_key_press_event_t key = held.key;
        key.event = target;
        key.child = XCB_NONE;
        // Checked: a key the server refuses (its window went meanwhile) is not waited for.
        const xcb_void_cookie_t cookie =
            xcb_send_event_checked(connection, 0, target, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&key));
        if (xcb_generic_error_t* error = xcb_request_check(connection, cookie)) {
            std::free(error);
            continue;
        }
        underway_ = true;
        underwayKey_ = held;
        underwaySince_.start();
        // The paint after each key would cost more than the key: the window shows the run's work
        // once it has gone, and now and then on the way.
        if (MoreToSend())
            HoldPaints(window);
        else
            LetPaint();
        Moved();
        return;
    }
    LetPaint();
}

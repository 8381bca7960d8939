#include "app/KeysAfterCommands.h"

#include "platform/qt/X11Connection.h"

#include <QApplication>
#include <QEvent>
#include <QLoggingCategory>
#include <QGuiApplication>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

#include <algorithm>
#include <utility>


// Each key's way through the filter, at debug level and off unless asked for
// (QT_LOGGING_RULES="plinder.app.keys.debug=true").
Q_LOGGING_CATEGORY(lcKeys, "plinder.app.keys", QtInfoMsg)

namespace {

// How often the held keys look whether their time has come; the commands' own ends come as
// events, so this only bounds how late the keys follow them.
constexpr int kLookEveryMs = 10;
// A window that held keys wait for is asked to take the focus once the manager has had this long
// to give it.
constexpr qint64 kAskFocusAfterMs = 250;
// No desktop starts a held key's auto-repeat sooner.
constexpr xcb_timestamp_t kRepeatsAfterMs = 100;
// While a run of held keys goes to a window it shows what they did at least this often.
constexpr qint64 kPaintEveryMs = 100;
// The keyboard taken across a switch of windows is let go after this whatever has happened: a
// manager that gives the new window no focus must not leave the desktop without keys.
constexpr qint64 kKeyboardHeldAtMostMs = 3000;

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

// The window the toolkit hands keys to now. The toolkit takes the focus from the server's focus
// events first and tells its windows after: until it has told them all, that window is not known.
QWindow* ToolkitFocusWindow()
{
    return QWindowSystemInterface::windowSystemEventsQueued() == 0 ? ShownFocusWindow() : nullptr;
}

// Whether the modal window takes keys typed for w: its own, or a window it owns (the progress
// window of a scan), which it does not block.
bool TakesKeysUnder(const QWindow* w, const QWidget* modal)
{
    if (!w)
        return false;
    for (const QWidget* o = QWidget::find(w->winId()); o; o = o->parentWidget())
        if (o == modal)
            return true;
    return false;
}

}  // namespace

TKeysAfterCommands::TKeysAfterCommands(std::function<bool()> commandsWait, std::function<void(QWindow*)> wantKeys,
                                       QObject* parent)
    : QObject(parent), commandsWait_(std::move(commandsWait)), wantKeys_(std::move(wantKeys))
{
    look_.setInterval(kLookEveryMs);
    connect(&look_, &QTimer::timeout, this, [this] { Look(); });
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* focus) {
        if (focus)
            lastFocus_ = focus;
    });
    qApp->installNativeEventFilter(this);
    qApp->installEventFilter(this);
}

TKeysAfterCommands::~TKeysAfterCommands()
{
    LetPaint();
    LetKeyboardGo();
    if (qApp)
        qApp->removeNativeEventFilter(this);
    if (xcb_connection_t* connection = X11Connection(); connection && carrier_ != XCB_NONE) {
        xcb_destroy_window(connection, carrier_);
        xcb_flush(connection);
    }
}

void TKeysAfterCommands::HoldKeyboardAcrossSwitch(QWindow* leaving)
{
    xcb_connection_t* connection = X11Connection();
    if (!connection)
        return;
    // The root window is on screen whatever goes: the keys come to this program, the root's
    // children of it or not, and are held until a window has the focus again. Not waited for:
    // taken by someone else, the keyboard is simply not held.
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const xcb_grab_keyboard_cookie_t cookie =
        xcb_grab_keyboard(connection, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    xcb_discard_reply(connection, cookie.sequence);
    xcb_flush(connection);
    qCDebug(lcKeys) << "keyboard held";
    keyboardHeld_ = true;
    leaving_ = leaving;
    // Once the window is gone, the server hands the focus back to what held it: its frame, left
    // on the screen while the manager is slow, is still no window for the keys.
    leavingFrames_.clear();
    if (leaving && leaving->handle()) {
        leavingFrames_ = X11Frames(static_cast<uint32_t>(leaving->winId()));
        leavingFrames_.push_back(static_cast<uint32_t>(leaving->winId()));
    }
    keyboardHeldSince_.start();
    // A close that was refused leaves the window where it was, with the keys.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (leaving_ && leaving_->isVisible())
                LetKeyboardGo();
        },
        Qt::QueuedConnection);
    if (!look_.isActive())
        look_.start();
}

bool TKeysAfterCommands::eventFilter(QObject* watched, QEvent* event)
{
    // The paints of the window that held keys go to wait; its own state (what its parts enable
    // or disable meanwhile, the windows it opens) is left alone.
    if (event->type() == QEvent::UpdateRequest && watched == unpainted_) {
        paintOwed_ = true;
        return true;
    }
    // The close comes before the window leaves the screen.
    if (event->type() != QEvent::Close || !watched->isWidgetType())
        return false;
    const auto* widget = static_cast<QWidget*>(watched);
    QWindow* window = widget->isWindow() ? widget->windowHandle() : nullptr;
    if (!window || window != QGuiApplication::focusWindow() || IsPopup(window))
        return false;
    for (const QWindow* other : QGuiApplication::topLevelWindows())
        if (other != window && other->handle() && other->isVisible() && !IsPopup(other)) {
            HoldKeyboardAcrossSwitch(window);
            break;
        }
    return false;
}

void TKeysAfterCommands::LetKeyboardGo()
{
    if (!std::exchange(keyboardHeld_, false))
        return;
    qCDebug(lcKeys) << "keyboard let go";
    if (xcb_connection_t* connection = X11Connection()) {
        xcb_ungrab_keyboard(connection, XCB_CURRENT_TIME);
        xcb_flush(connection);
    }
}

xcb_window_t TKeysAfterCommands::Carrier()
{
    xcb_connection_t* connection = X11Connection();
    if (!connection || carrier_ != XCB_NONE)
        return carrier_;
    // Never shown: the server hands what is sent to it to this program, its maker, and nothing
    // closes it while the keys are held.
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    carrier_ = xcb_generate_id(connection);
    const uint32_t overrideRedirect = 1;
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, carrier_, root, -10, -10, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT, &overrideRedirect);
    return carrier_;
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
    unpainted_ = widget;
    unpaintedSince_.start();
}

void TKeysAfterCommands::LetPaint()
{
    QWidget* widget = unpainted_;
    unpainted_ = nullptr;
    // The paint the window asked for meanwhile comes now.
    if (widget && std::exchange(paintOwed_, false))
        QCoreApplication::postEvent(widget, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
    paintOwed_ = false;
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
    // Posted, the look comes once the toolkit has handed the key to its window (it hands on what
    // the server sent before it runs anything posted), or inside the loop of a window that key
    // opened: no timer sets the pace of a run of keys.
    if (!lookPosted_) {
        lookPosted_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                lookPosted_ = false;
                Look();
            },
            Qt::QueuedConnection);
    }
    if (!look_.isActive())
        look_.start();
}

bool TKeysAfterCommands::MayGoOn(xcb_window_t window)
{
    HandedOver();
    if (goneOn_ || keyboardHeld_)
        return false;
    const QWindow* w = WindowOf(window);
    if (QWidget* modal = QApplication::activeModalWidget()) {
        // A modal window on its way out takes no key: what comes after it waits until it has gone.
        if (!modal->isVisible())
            return false;
        // Keys for the modal window or a popup of it go on; those for a window it blocks wait
        // until it has the keys.
        return w && (TakesKeysUnder(w, modal->window()) || IsPopup(w) || QApplication::activePopupWidget());
    }
    if (commandsWait_())
        return false;
    // A key typed for a window that no longer has the focus (a modal window that went with the
    // key before) waits for the window that has it now.
    const QWindow* focus = ShownFocusWindow();
    return focus && (w == focus || IsPopup(w));
}

bool TKeysAfterCommands::HeldMayGo(QWindow* target)
{
    HandedOver();
    if (goneOn_ || !target || keyboardHeld_)
        return false;
    if (QWidget* modal = QApplication::activeModalWidget()) {
        if (!modal->isVisible())
            return false;
    } else if (commandsWait_()) {
        return false;
    }
    // A popup takes every key, whatever window has the focus.
    if (QApplication::activePopupWidget())
        return true;
    if (ToolkitFocusWindow() == target) {
        awaited_ = nullptr;
        return true;
    }
    // The keys wait for target to have the focus: a manager that does not give it soon (one that
    // left it on a window the modal one blocks, or on none) is asked again, and passed by.
    if (awaited_ != target) {
        awaited_ = target;
        awaitedSince_.start();
    } else if (awaitedSince_.hasExpired(kAskFocusAfterMs) && wantKeys_) {
        qCDebug(lcKeys) << "the keys wait for" << target << "to have the focus";
        wantKeys_(target);
    }
    return false;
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
    // A key release has the same layout; a key sent back is given its window here.
    auto& key = *reinterpret_cast<xcb_key_press_event_t*>(static_cast<xcb_generic_event_t*>(message));
    // A key this filter sent back comes through its own window. It goes on to the window that is
    // to have the keys now, unless a key before it is still to be handed over, a command it gave
    // waits or that window has not got the focus: then it waits in turn, and those after it with
    // it. A key typed meanwhile comes after all that were sent back.
    const bool sentBack = (event->response_type & 0x80) && carrier_ != XCB_NONE && key.event == carrier_;
    THeld held{key};
    if (sentBack) {
        held = underway_ ? underwayKey_ : held;
        held.before = -1;
        held.dropped = false;
        underway_ = false;
        QWindow* target = KeysWindow();
        const bool goes = HeldMayGo(target);
        qCDebug(lcKeys) << "back:" << key.detail << IsPress(key) << key.time << (goes ? "to" : "held again for") << target;
        if (goes) {
            key.event = static_cast<xcb_window_t>(target->winId());
            key.child = XCB_NONE;
            goneOn_ = true;
            Moved();
            return false;
        }
        // It leads the held keys again, in its own place before those typed meanwhile.
        LetPaint();
        held.key = key;
        held_.push_front(held);
        --firstPlace_;
        if (!look_.isActive())
            look_.start();
        return true;
    }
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
    const bool goes = held_.empty() && !underway_ && MayGoOn(key.event);
    qCDebug(lcKeys) << "typed:" << key.detail << IsPress(key) << key.time << (goes ? "to" : "held for") << WindowOf(key.event);
    if (goes) {
        goneOn_ = true;
        Moved();
        return false;
    }
    Hold(held);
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

void TKeysAfterCommands::Look()
{
    HandedOver();
    if (keyboardHeld_) {
        // Let go once the server has given the focus to a window of the program on the screen (the
        // keys go there now), or the manager has given it to another program. The toolkit may
        // hold a window for active before the server has given it the keys.
        if (!keyboardHeldSince_.hasExpired(kKeyboardHeldAtMostMs)) {
            const uint32_t focused = X11InputFocus();
            const QWindow* ours = WindowOf(focused);
            const bool leavingFrame =
                std::find(leavingFrames_.begin(), leavingFrames_.end(), focused) != leavingFrames_.end();
            if (ours ? ours == leaving_ || !ours->isVisible() : leavingFrame || X11FocusOnNoWindow(focused))
                return LetPaint();
        }
        LetKeyboardGo();
    }
    if (held_.empty() && !underway_) {
        if (!goneOn_) {
            look_.stop();
            LetPaint();
            awaited_ = nullptr;
        }
        return;
    }
    // A key sent back comes in its turn, however long the server or a starved program takes.
    if (underway_ || goneOn_)
        return;
    // Whatever the keys wait for (a command, a window that a key or a command opened, the focus),
    // the windows paint meanwhile.
    if (!HeldMayGo(KeysWindow()))
        return LetPaint();
    if (QWidget* widget = unpainted_; widget && unpaintedSince_.hasExpired(kPaintEveryMs)) {
        if (std::exchange(paintOwed_, false)) {
            unpainted_ = nullptr;
            QEvent paint(QEvent::UpdateRequest);
            QCoreApplication::sendEvent(widget, &paint);
            unpainted_ = widget;
        }
        unpaintedSince_.start();
    }
    SendBack();
}

QWindow* TKeysAfterCommands::KeysWindow() const
{
    // Never a popup: the toolkit hands a key for any window to the popup that is up, while a key
    // sent to a list of suggestions that has no focus of its own went nowhere, and those held
    // after it with it.
    QWindow* focus = ShownFocusWindow();
    while (focus && IsPopup(focus))
        focus = focus->transientParent();
    if (focus && !focus->isVisible())
        focus = nullptr;
    if (QWidget* modal = QApplication::activeModalWidget()) {
        if (focus && TakesKeysUnder(focus, modal->window()))
            return focus;
        if (QWindow* w = modal->window()->windowHandle())
            return w;
    }
    if (focus)
        return focus;
    if (QWindow* last = lastFocus_; last && last->isVisible() && !IsPopup(last))
        return last;
    for (QWindow* w : QGuiApplication::topLevelWindows())
        if (w->handle() && w->isVisible() && !IsPopup(w))
            return w;
    return nullptr;
}

void TKeysAfterCommands::SendBack()
{
    xcb_connection_t* connection = X11Connection();
    const xcb_window_t carrier = Carrier();
    if (!connection || carrier == XCB_NONE) {
        LetPaint();
        firstPlace_ += static_cast<std::int64_t>(held_.size());
        held_.clear();
        return;
    }
    while (!held_.empty()) {
        const THeld held = held_.front();
        held_.pop_front();
        ++firstPlace_;
        if (held.dropped)
            continue;
        xcb_key_press_event_t key = held.key;
        key.event = carrier;
        key.child = XCB_NONE;
        xcb_send_event(connection, 0, carrier, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&key));
        xcb_flush(connection);
        underway_ = true;
        underwayKey_ = held;
        // The paint after each key would cost more than the key: the window shows the run's work
        // once it has gone, and now and then on the way.
        if (QWindow* window = KeysWindow(); window && MoreToSend())
            HoldPaints(window);
        else
            LetPaint();
        return;
    }
    LetPaint();
}

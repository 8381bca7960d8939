#include "app/ModalWindowFocus.h"

#include "platform/qt/X11Connection.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>


namespace {

// The program's window with this X window id; null for another program's.
QWindow* WindowOfId(uint32_t id)
{
    for (QWindow* w : QGuiApplication::allWindows())
        if (w->handle() && w->winId() == id)
            return w;
    return nullptr;
}

// Whether w is ancestor or lies below it, by parent or by owner.
bool Within(const QWindow* w, const QWindow* ancestor)
{
    for (; w; w = w->parent() ? w->parent() : w->transientParent())
        if (w == ancestor)
            return true;
    return false;
}

// Whether the modal window shown last keeps the keys from w, as Qt judges it. Popups (a field's
// completion list) and tooltips are never blocked, whatever their owner.
bool Blocked(const QWindow* w)
{
    const QWindow* modal = QGuiApplication::modalWindow();
    if (!modal || !w)
        return false;
    const Qt::WindowType type = w->type();
    if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::Desktop || type == Qt::SplashScreen)
        return false;
    if (modal->modality() == Qt::WindowModal)
        return w != modal && Within(modal, w);
    return !Within(w, modal);
}

// The window that owns the top-level widget w: its parent's, or the one it is transient for.
QWidget* OwnerOf(const QWidget* w)
{
    if (QWidget* parent = w->parentWidget())
        return parent->window();
    const QWindow* handle = w->windowHandle();
    const QWindow* owner = handle ? handle->transientParent() : nullptr;
    if (owner)
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->windowHandle() == owner)
                return top;
    return nullptr;
}

bool IsOwnerOf(const QWidget* owner, const QWidget* w)
{
    for (; w; w = OwnerOf(w))
        if (w == owner)
            return true;
    return false;
}

}  // namespace

TModalWindowFocus::TModalWindowFocus(QObject* parent) : QObject(parent)
{
    bring_.setSingleShot(true);
    connect(&bring_, &QTimer::timeout, this, &TModalWindowFocus::Bring);
    qApp->installEventFilter(this);
    qApp->installNativeEventFilter(this);
}

TModalWindowFocus::~TModalWindowFocus()
{
    if (qApp)
        qApp->removeNativeEventFilter(this);
}

bool TModalWindowFocus::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const uint8_t kind = event->response_type & 0x7f;
    if (kind != XCB_FOCUS_IN && kind != XCB_FOCUS_OUT)
        return false;
    // A focus out has the same layout.
    const auto* focus = reinterpret_cast<const xcb_focus_in_event_t*>(event);
    // A grab's focus changes are a popup taking the keys for a while, not the manager's doing.
    if (focus->detail == XCB_NOTIFY_DETAIL_POINTER || focus->mode != XCB_NOTIFY_MODE_NORMAL ||
        !Blocked(WindowOfId(focus->event)))
        return false;
    if (kind == XCB_FOCUS_IN && !askPending_) {
        askPending_ = true;
        QTimer::singleShot(0, this, [this] { AskForModalWindow(); });
    }
    return true;
}

void TModalWindowFocus::AskForModalWindow()
{
    askPending_ = false;
    QWindow* modal = QGuiApplication::modalWindow();
    if (!modal || !modal->isExposed())
        return;
    // Where the keys are once the manager has done what it was doing; a round trip, but only
    // when a blocked window was given the focus. Keys that went to another program stay there.
    if (Blocked(WindowOfId(X11InputFocus())))
        BringKeysTo(modal);
}

void TModalWindowFocus::BringKeysTo(QWindow* window)
{
    // Asked again while it waits: looked at no more often than the tries are made.
    if (!window || (window == brought_ && (bring_.isActive() || !broughtAt_.hasExpired(kTryEveryMs))))
        return;
    broughtAt_.start();
    brought_ = window;
    bringTries_ = 0;
    Bring();
}

void TModalWindowFocus::Bring()
{
    QWindow* window = brought_;
    xcb_connection_t* connection = X11Connection();
    if (!window || !connection || !window->isVisible() || !window->isExposed() || !window->handle()) {
        brought_ = nullptr;
        return;
    }
    const uint32_t focused = X11InputFocus();
    if (focused == window->winId()) {
        // The server gave the window the keys while a modal window blocked it, and that focus
        // change was kept from the toolkit: nothing tells it again once the modal window has gone.
        if (QGuiApplication::focusWindow() != window)
            QWindowSystemInterface::handleWindowActivated(window, Qt::ActiveWindowFocusReason);
        brought_ = nullptr;
        return;
    }
    const QWindow* holder = WindowOfId(focused);
    // Done once another window of the program that nothing blocks has the keys (a popup of it,
    // the window shown in its place), or another program.
    const bool done = (holder && holder->isVisible() && !Blocked(holder)) || (!holder && !X11FocusOnNoWindow(focused));
    if (done || ++bringTries_ > kTries) {
        brought_ = nullptr;
        return;
    }
    // The manager is asked twice; then the keys are set on the window, at the server's time now:
    // a manager's own focus change since the program's last event would make an older time lose.
    if (bringTries_ <= 2) {
        window->requestActivate();
    } else {
        xcb_set_input_focus(connection, XCB_INPUT_FOCUS_PARENT, static_cast<xcb_window_t>(window->winId()),
                            XCB_CURRENT_TIME);
        xcb_flush(connection);
    }
    bring_.start(kTryEveryMs);
}

bool TModalWindowFocus::eventFilter(QObject* watched, QEvent* event)
{
    if (!watched->isWidgetType())
        return false;
    auto* w = static_cast<QWidget*>(watched);
    if (event->type() == QEvent::WindowActivate && w->isWindow())
        lastActive_ = w;
    if (event->type() != QEvent::Hide || !w->isWindow() || !w->isModal())
        return false;
    // Qt has let go of the active window by now: whether the keys were with this window, or with
    // one over it that closed just before, is told by the window activated last.
    if (!lastActive_ || !IsOwnerOf(w, lastActive_))
        return false;
    owner_ = OwnerOf(w);
    lastActive_ = owner_;
    tries_ = 0;
    if (owner_ && !givePending_) {
        givePending_ = true;
        QTimer::singleShot(0, this, [this] { GiveKeysBack(); });
    }
    return false;
}

void TModalWindowFocus::GiveKeysBack()
{
    givePending_ = false;
    QWidget* owner = owner_;
    while (owner && !owner->isVisible())
        owner = OwnerOf(owner);
    // Elsewhere than on X the compositor gives the keys back by itself.
    if (!owner || owner->isMinimized() || Blocked(owner->windowHandle()) || !X11Connection()) {
        owner_ = nullptr;
        return;
    }
    // Done once a window of the program has the keys, or another program has taken them.
    const uint32_t focused = X11InputFocus();
    if (WindowOfId(focused) || !X11FocusOnNoWindow(focused) || ++tries_ > kTries) {
        owner_ = nullptr;
        return;
    }
    owner->activateWindow();
    // A manager that is still busy with the windows that closed may let go of the keys once more.
    givePending_ = true;
    QTimer::singleShot(kTryEveryMs, this, [this] { GiveKeysBack(); });
}

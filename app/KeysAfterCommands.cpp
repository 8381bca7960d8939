#include "app/KeysAfterCommands.h"

#include <QApplication>
#include <QGuiApplication>
#include <QWindow>
#include <QtGui/private/qguiapplication_p.h>

namespace {

// How often the held keys look whether their time has come; the commands' own ends come as
// events, so this only bounds how late the keys follow them.
constexpr int kLookEveryMs = 10;
// A modal window that a window manager never gives the keys gets them after this all the same.
constexpr int kModalKeysAfterMs = 1500;
// A key handed on that the toolkit never brings back is not waited for longer.
constexpr int kUnderwayAtMostMs = 3000;
// No desktop starts a held key's auto-repeat sooner.
constexpr ulong kRepeatsAfterMs = 100;

bool IsPopup(const QWindow* w)
{
    return w && (w->type() == Qt::Popup || w->type() == Qt::ToolTip);
}

// While a modal window is up, the windows that take keys: the modal window, a popup, and a
// window of the modal one's own that it leaves open (a scan's progress window with its Cancel).
bool OpenBesideModal(QWindow* w, const QWidget* modal)
{
    if (!w)
        return false;
    return w == modal->window()->windowHandle() || IsPopup(w) ||
           (w->isVisible() && !QGuiApplicationPrivate::instance()->isWindowBlocked(w));
}

}  // namespace

TKeysAfterCommands::TKeysAfterCommands(std::function<bool()> commandsWait, QObject* parent)
    : QObject(parent), commandsWait_(std::move(commandsWait))
{
    look_.setInterval(kLookEveryMs);
    connect(&look_, &QTimer::timeout, this, [this] { Look(); });
    QWindowSystemInterfacePrivate::installWindowSystemEventHandler(this);
}

TKeysAfterCommands::~TKeysAfterCommands()
{
    QWindowSystemInterfacePrivate::removeWindowSystemEventhandler(this);
}

bool TKeysAfterCommands::MayGoOn(QWindow* window)
{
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
    // A key for a window that no longer has the focus (a modal window that went) waits for the
    // window that has it now.
    const QWindow* focus = QGuiApplication::focusWindow();
    return focus && (window == focus || IsPopup(window));
}

bool TKeysAfterCommands::sendEvent(QWindowSystemInterfacePrivate::WindowSystemEvent* event)
{
    if (event->type != QWindowSystemInterfacePrivate::Key)
        return QWindowSystemEventHandler::sendEvent(event);
    auto* e = static_cast<QWindowSystemInterfacePrivate::KeyEvent*>(event);
    if (e->keyType != QEvent::KeyPress && e->keyType != QEvent::KeyRelease)
        return QWindowSystemEventHandler::sendEvent(event);
    TKey key{e->timestamp, e->keyType,       e->key,     e->modifiers, e->nativeScanCode, e->nativeVirtualKey,
             e->nativeModifiers, e->unicode, e->repeat, e->repeatCount};
    // A key handed on comes back here: it goes its way, and the next held one after it.
    if (underway_ && *underway_ == key) {
        underway_.reset();
        // What came meanwhile (a switch begun, a window opened or gone) may want it later or
        // elsewhere: it leads the held keys again.
        if (!e->window || !HeldMayGoOn() || e->window != KeysWindow()) {
            held_.push_front(key);
            ++heldOfKey_[key.scanCode];
            if (!look_.isActive())
                look_.start();
            return true;
        }
        // The key may end the window that owns this.
        const QPointer<TKeysAfterCommands> alive(this);
        const bool done = QWindowSystemEventHandler::sendEvent(event);
        if (alive)
            HandHeld();
        return done;
    }
    // The toolkit tells a repeat by the release and press that follow at once; a key typed twice
    // at once by a program gives that pair too, before any desktop would repeat it.
    if (!key.repeat) {
        if (key.type == QEvent::KeyPress)
            pressedAt_[key.scanCode] = key.time;
    } else {
        const auto pressed = pressedAt_.find(key.scanCode);
        key.repeat = pressed != pressedAt_.end() && key.time - pressed->second >= kRepeatsAfterMs;
    }
    if (held_.empty() && !underway_ && MayGoOn(e->window))
        return QWindowSystemEventHandler::sendEvent(event);
    Hold(key);
    return true;
}

void TKeysAfterCommands::Hold(const TKey& key)
{
    held_.push_back(key);
    ++heldOfKey_[key.scanCode];
    if (!look_.isActive())
        look_.start();
}

bool TKeysAfterCommands::ModalTakesKeys(QWidget* modal)
{
    if (modal != awaitedModal_) {
        awaitedModal_ = modal;
        modalSince_.start();
    }
    if (OpenBesideModal(QGuiApplication::focusWindow(), modal))
        return true;
    return modalSince_.hasExpired(kModalKeysAfterMs);
}

bool TKeysAfterCommands::HeldMayGoOn()
{
    if (underway_) {
        if (!underwaySince_.hasExpired(kUnderwayAtMostMs))
            return false;
        underway_.reset();
    }
    // A window that a key or a command opened takes them once it has the keys.
    if (QWidget* modal = QApplication::activeModalWidget()) {
        if (!modal->isVisible() || !ModalTakesKeys(modal))
            return false;
    } else if (commandsWait_()) {
        return false;
    } else if (!QGuiApplication::focusWindow()) {
        // Between a modal window's close and the focus's return to the window beneath it: the
        // window takes no key until it is active again.
        if (!noFocusSince_.isValid())
            noFocusSince_.start();
        if (!noFocusSince_.hasExpired(kModalKeysAfterMs))
            return false;
    }
    noFocusSince_.invalidate();
    return true;
}

void TKeysAfterCommands::Look()
{
    if (held_.empty() && !underway_) {
        look_.stop();
        return;
    }
    HandHeld();
}

QWindow* TKeysAfterCommands::KeysWindow() const
{
    if (QWidget* modal = QApplication::activeModalWidget()) {
        if (QWindow* focus = QGuiApplication::focusWindow(); OpenBesideModal(focus, modal))
            return focus;
        if (QWindow* w = modal->window()->windowHandle())
            return w;
    }
    if (QWindow* focus = QGuiApplication::focusWindow())
        return focus;
    for (QWindow* w : QGuiApplication::topLevelWindows())
        if (w->handle() && w->isVisible() && !IsPopup(w))
            return w;
    return nullptr;
}

void TKeysAfterCommands::HandHeld()
{
    while (!held_.empty() && HeldMayGoOn()) {
        const TKey key = held_.front();
        held_.pop_front();
        // Repeats of a key held down that piled up behind a slow command are one: the last, and
        // none once the key's release is among them.
        if (--heldOfKey_[key.scanCode] > 0 && key.repeat)
            continue;
        QWindow* window = KeysWindow();
        if (!window)
            continue;
        // Through the toolkit's queue, as the window system's keys come: the key acts when it is
        // brought back, and the next one is handed on after it.
        underway_ = key;
        underwaySince_.start();
        QWindowSystemInterface::handleExtendedKeyEvent(window, key.time, key.type, key.key, key.modifiers, key.scanCode,
                                                       key.virtualKey, key.nativeModifiers, key.text, key.repeat,
                                                       key.count);
        return;
    }
    if (held_.empty())
        heldOfKey_.clear();
}

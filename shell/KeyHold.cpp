#include "shell/KeyHold.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include <algorithm>

namespace {

// The shortcut a press would have set off in window, as the shortcut map finds it: an enabled
// action of the window's own with that key.
QAction* ShortcutOf(QWidget* window, const QKeyEvent& key)
{
    if (!window)
        return nullptr;
    const QKeySequence pressed(key.keyCombination());
    QList<QAction*> actions = window->actions();
    actions += window->findChildren<QAction*>();
    for (QAction* a : std::as_const(actions))
        if (a->isEnabled() && a->shortcutContext() != Qt::WidgetShortcut && a->shortcuts().contains(pressed))
            return a;
    return nullptr;
}

}  // namespace

TKeyHold::TKeyHold(QObject* parent) : QObject(parent)
{
    // A window that takes the focus takes the keys kept for it.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::focusObjectChanged, this, [this] { ScheduleHandOn(); });
}

TKeyHold::~TKeyHold() = default;

void TKeyHold::SetHeld(const void* owner, bool on)
{
    if (on) {
        holders_.insert(owner);
        return;
    }
    if (holders_.remove(owner))
        ScheduleHandOn();
}

bool TKeyHold::Take(QObject* watched, QEvent* event)
{
    if (event == ownEvent_)
        return false;
    if (keys_.empty() && (holders_.isEmpty() || QApplication::activeModalWidget() || QApplication::activePopupWidget()))
        return false;  // a window that is up takes its keys as they come
    const QEvent::Type type = event->type();
    if (type == QEvent::ShortcutOverride) {
        event->accept();
        return true;
    }
    if (!watched->isWindowType() || (type != QEvent::KeyPress && type != QEvent::KeyRelease))
        return false;
    keys_.emplace_back(static_cast<QKeyEvent*>(event->clone()));
    return true;
}

void TKeyHold::DropBefore(uint32_t cutOff, bool repeatsOnly)
{
    std::erase_if(keys_, [&](const std::unique_ptr<QKeyEvent>& k) {
        return int32_t(uint32_t(k->timestamp()) - cutOff) < 0 && (!repeatsOnly || k->isAutoRepeat());
    });
}

void TKeyHold::ScheduleHandOn()
{
    if (posted_ || keys_.empty() || !holders_.isEmpty())
        return;
    posted_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            posted_ = false;
            HandOnNext();
        },
        Qt::QueuedConnection);
}

QObject* TKeyHold::Target() const
{
    if (QWidget* popup = QApplication::activePopupWidget())
        return popup->focusWidget() ? popup->focusWidget() : popup;
    QWidget* active = QApplication::activeWindow();
    QWidget* modal = QApplication::activeModalWidget();
    // A window that is coming up is waited for: its keys would reach the one below it.
    if (!active || (modal && active != modal))
        return nullptr;
    QWidget* focus = QApplication::focusWidget();
    return focus && focus->window() == active ? focus : active;
}

void TKeyHold::HandOnNext()
{
    if (keys_.empty() || !holders_.isEmpty())
        return;
    QObject* target = Target();
    if (!target)
        return;
    std::unique_ptr<QKeyEvent> key = std::move(keys_.front());
    keys_.pop_front();
    // The next key comes from the event loop, also from that of a window this one opens.
    ScheduleHandOn();
    const bool handing = handing_;
    const uint32_t stamp = handedStamp_;
    const int64_t at = handedAt_;
    handing_ = true;
    handedStamp_ = uint32_t(key->timestamp());
    handedAt_ = QDeadlineTimer::current().deadline();
    Deliver(target, *key);
    handing_ = handing;
    handedStamp_ = stamp;
    handedAt_ = at;
}

void TKeyHold::Deliver(QObject* target, QKeyEvent& key)
{
    QPointer<QObject> receiver(target);
    QEvent* const own = ownEvent_;
    if (key.type() == QEvent::KeyPress) {
        // Asked first whether the focus takes the key itself, as for a key from the window system.
        QKeyEvent question(QEvent::ShortcutOverride, key.key(), key.modifiers(), key.nativeScanCode(),
                           key.nativeVirtualKey(), key.nativeModifiers(), key.text(), key.isAutoRepeat(),
                           key.count(), key.device());
        question.setTimestamp(key.timestamp());
        question.setAccepted(false);
        ownEvent_ = &question;
        QCoreApplication::sendEvent(target, &question);
        ownEvent_ = own;
        if (!question.isAccepted() && receiver && receiver->isWidgetType()) {
            if (QAction* shortcut = ShortcutOf(static_cast<QWidget*>(target)->window(), key)) {
                shortcut->trigger();
                return;
            }
        }
        if (!receiver)
            return;
    }
    key.setAccepted(false);
    ownEvent_ = &key;
    QCoreApplication::sendEvent(target, &key);
    ownEvent_ = own;
}

#include "shell/InputDrop.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QKeyEvent>

#include <algorithm>

namespace {

int64_t NowMs()
{
    return QDeadlineTimer::current().deadline();
}

bool IsKeyInput(QEvent::Type t)
{
    return t == QEvent::KeyPress || t == QEvent::KeyRelease || t == QEvent::ShortcutOverride;
}

bool IsMouseInput(QEvent::Type t)
{
    return t == QEvent::MouseMove || t == QEvent::MouseButtonPress || t == QEvent::MouseButtonRelease
        || t == QEvent::MouseButtonDblClick || t == QEvent::Wheel;
}

}  // namespace

TInputDrop::TInputDrop(QObject* parent) : QObject(parent)
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);
}

void TInputDrop::Drop(TKind kind)
{
    if (!seen_)
        return;
    // The stamps count the window system's milliseconds and the work since the last input took
    // this long by ours: what was made meanwhile is stamped up to the last stamp plus that time.
    const int k = int(kind);
    const uint32_t cutOff = lastStamp_ + uint32_t(std::max<int64_t>(0, NowMs() - lastArrival_));
    // A drop still under way goes on to its own end: the input in hand may itself have waited
    // in the queue, behind input that drop was made for.
    if (!on_[k] || int32_t(cutOff - cutOff_[k]) > 0)
        cutOff_[k] = cutOff;
    on_[k] = true;
}

bool TInputDrop::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    const bool key = IsKeyInput(type);
    if (!key && !IsMouseInput(type))
        return false;
    // The window system hands input to the window; the widgets get it from there. A shortcut is
    // tried on the focus object before the window sees the press.
    if (!watched->isWindowType() && type != QEvent::ShortcutOverride)
        return false;
    const auto stamp = uint32_t(static_cast<const QInputEvent*>(event)->timestamp());
    if (stamp == 0)
        return false;  // made by the program itself, never queued
    const bool repeat = key && static_cast<const QKeyEvent*>(event)->isAutoRepeat();
    bool drop = false;
    const auto consider = [&](TKind kind, bool applies, bool droppable) {
        const int k = int(kind);
        if (!applies || !on_[k])
            return;
        if (int32_t(stamp - cutOff_[k]) < 0)
            drop = drop || droppable;
        else
            on_[k] = false;  // made after the work: so is all that follows
    };
    consider(TKind::KeyRepeats, key, repeat);
    consider(TKind::Keys, key, true);
    consider(TKind::Mouse, !key, true);
    if (drop) {
        // Taken as overridden, so that no shortcut acts on it either; the press itself comes to
        // the window and goes there.
        if (type == QEvent::ShortcutOverride)
            event->accept();
        return true;
    }
    if (watched->isWindowType()) {
        lastStamp_ = stamp;
        lastArrival_ = NowMs();
        seen_ = true;
    }
    return false;
}

#include "viewer/input/KeyRepeatDrop.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QKeyEvent>

#include <algorithm>

namespace {

int64_t NowMs()
{
    return QDeadlineTimer::current().deadline();
}

}  // namespace

TKeyRepeatDrop::TKeyRepeatDrop()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);
}

TKeyRepeatDrop::~TKeyRepeatDrop()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

void TKeyRepeatDrop::DropQueuedRepeats()
{
    if (!pressSeen_)
        return;
    // The stamps count the window system's milliseconds and the work took this long by ours: the
    // repeats made meanwhile are stamped up to the press's stamp plus that time. Stamps wrap.
    cutOff_ = pressStamp_ + uint32_t(std::max<int64_t>(0, NowMs() - pressArrival_));
    dropping_ = true;
}

bool TKeyRepeatDrop::eventFilter(QObject*, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
        return false;
    const auto* key = static_cast<const QKeyEvent*>(event);
    const auto stamp = uint32_t(key->timestamp());
    if (dropping_) {
        const bool before = int32_t(stamp - cutOff_) <= 0;
        if (before && key->isAutoRepeat())
            return true;  // a shortcut does not take it either
        // Made after the work: so is all that follows. A distinct key made before it comes.
        if (!before)
            dropping_ = false;
    }
    if (type == QEvent::KeyPress) {
        pressStamp_ = stamp;
        pressArrival_ = NowMs();
        pressSeen_ = true;
    }
    return false;
}

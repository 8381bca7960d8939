#include "app/ModalHandOff.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>

namespace {

// How often a path kept behind a closing window's loop looks whether that loop has returned.
constexpr int kHandOffLookAgainMs = 20;

}  // namespace

TModalHandOffKeeper::TModalHandOffKeeper(TDeliver deliver, TBusy busy, std::function<bool()> atWindowLevel,
                                         QObject* parent)
    : QObject(parent), deliver_(std::move(deliver)), busy_(std::move(busy)), atWindowLevel_(std::move(atWindowLevel))
{
}

bool TModalHandOffKeeper::KeepWhileModal(const QString& path)
{
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal)
        return false;
    kept_ = path;
    Watch(modal);
    return true;
}

void TModalHandOffKeeper::Resume()
{
    if (kept_)
        Schedule();
}

void TModalHandOffKeeper::Watch(QWidget* modal)
{
    if (watched_ == modal)
        return;
    if (watched_)
        watched_->removeEventFilter(this);
    watched_ = modal;
    modal->installEventFilter(this);
    connect(modal, &QObject::destroyed, this, &TModalHandOffKeeper::WatchedClosed, Qt::UniqueConnection);
}

bool TModalHandOffKeeper::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == watched_ && event->type() == QEvent::Hide) {
        watched_->removeEventFilter(this);
        WatchedClosed();
    }
    return QObject::eventFilter(watched, event);
}

void TModalHandOffKeeper::WatchedClosed()
{
    watched_ = nullptr;
    Schedule();
}

void TModalHandOffKeeper::Schedule()
{
    QTimer::singleShot(0, this, &TModalHandOffKeeper::TryDeliver);
}

void TModalHandOffKeeper::TryDeliver()
{
    if (!kept_)
        return;
    if (QWidget* modal = QApplication::activeModalWidget()) {
        Watch(modal);  // another modal window followed: wait for that one
        return;
    }
    // A window run with its own loop has closed, but that loop has not returned to its caller
    // yet: wait until it has, so nothing runs beneath the caller's stack.
    if (atWindowLevel_ && !atWindowLevel_()) {
        QTimer::singleShot(kHandOffLookAgainMs, this, &TModalHandOffKeeper::TryDeliver);
        return;
    }
    if (busy_ && busy_())
        return;  // the owner calls Resume when it is free
    const QString path = *std::exchange(kept_, std::nullopt);
    deliver_(path);
}

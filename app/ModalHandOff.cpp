#include "app/ModalHandOff.h"

#include <QApplication>
#include <QEvent>
#include <QThread>
#include <QTimer>

TModalHandOffKeeper::TModalHandOffKeeper(TDeliver deliver, TBusy busy, QObject* parent)
    : QObject(parent), deliver_(std::move(deliver)), busy_(std::move(busy))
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
    closedAtLevel_ = QThread::currentThread()->loopLevel();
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
    const int level = QThread::currentThread()->loopLevel();
    if (level > 1 && level >= closedAtLevel_) {
        Schedule();
        return;
    }
    if (busy_ && busy_())
        return;  // the owner calls Resume when it is free
    const QString path = *std::exchange(kept_, std::nullopt);
    closedAtLevel_ = 0;
    deliver_(path);
}

// The commands that wait for the picture the window is going to show, and their run once it has
// come.
#include "viewer/PictureCommands.h"

#include "platform/qt/ErrorGuards.h"
#include "viewer/PictureDocument.h"
#include "viewer/ShownPictureReads.h"
#include "viewer/ViewerLog.h"

#include <QApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace {

// How often commands held by a modal window look whether it has gone.
constexpr int kModalLookMs = 20;

int CommandsLoopLevel()
{
    return QThread::currentThread()->loopLevel();
}

}  // namespace

TPictureCommands::TPictureCommands(TPictureDocument& document) : document_(document)
{
    modalWait_ = new QTimer(this);
    modalWait_->setSingleShot(true);
    connect(modalWait_, &QTimer::timeout, this, [this] {
        if (!items_.empty() && !leaving_ && !document_.Loading())
            Pump();
    });
}

TPictureCommands::~TPictureCommands() = default;

void TPictureCommands::SetHooks(TPictureCommandsHooks hooks)
{
    hooks_ = std::move(hooks);
}

void TPictureCommands::Run(std::function<void()> command, bool fullSize, bool edit)
{
    if (!command)
        return;
    const bool loading = document_.Loading();
    const bool mustWait = loading || leaving_ || awaitingFullSize_ || document_.Reads().Busy() ||
                          (fullSize && hooks_.fullSizePending && hooks_.fullSizePending());
    // A command given while others wait comes after them; one that a running command gives is
    // part of that command's work.
    const bool byRunning = RunningHere();
    if (!mustWait && (byRunning || (items_.empty() && !pumping_))) {
        command();
        return;
    }
    if (items_.empty() && !pumping_)
        path_ = loading ? document_.LoadingPath() : document_.Record().CurrentFile;
    Enqueue({std::move(command), fullSize, edit}, byRunning);
    // Only its full size is awaited: it is asked for now.
    if (!pumping_ && !loading && !leaving_)
        Pump();
}

bool TPictureCommands::EditAhead() const
{
    return !RunningHere() && std::any_of(items_.begin(), items_.end(), [](const TItem& i) { return i.edit; });
}

bool TPictureCommands::RunningHere() const
{
    return runningLevel_ >= 0 && CommandsLoopLevel() == runningLevel_;
}

bool TPictureCommands::HeldByModalWindow()
{
    if (!QApplication::activeModalWidget())
        return false;
    modalWait_->start(kModalLookMs);
    return true;
}

void TPictureCommands::Enqueue(TItem item, bool byRunning)
{
    if (byRunning) {
        insertAt_ = std::min(insertAt_, items_.size());
        items_.insert(items_.begin() + std::ptrdiff_t(insertAt_), std::move(item));
        ++insertAt_;
    } else {
        items_.push_back(std::move(item));
    }
    SetWaitShown(true);
}

void TPictureCommands::Pump()
{
    if (pumping_ || awaitingFullSize_)
        return;
    pumping_ = true;
    while (!items_.empty() && !leaving_) {
        // A command that handed the picture to a worker: the rest wait for its end.
        if (document_.Reads().Busy())
            break;
        if (document_.Loading()) {
            // The same file read again (a reload) is waited for; another picture drops them.
            if (document_.LoadingPath() != path_)
                Drop();
            break;
        }
        if (items_.front().fullSize && hooks_.fullSizePending && hooks_.fullSizePending()) {
            awaitingFullSize_ = true;
            const QPointer<TPictureCommands> self(this);
            const uint64_t generation = generation_;
            hooks_.whenFullSize([self, generation] {
                if (!self || self->generation_ != generation || !self->awaitingFullSize_)
                    return;
                self->awaitingFullSize_ = false;
                self->Pump();
            });
            // A decode that had ended already is swapped in at once.
            if (awaitingFullSize_)
                break;
            continue;
        }
        if (HeldByModalWindow())
            break;
        TItem item = std::move(items_.front());
        items_.pop_front();
        insertAt_ = 0;
        runningLevel_ = CommandsLoopLevel();
        GuardHandler(lcViewer(), "queued command", item.command);
        runningLevel_ = -1;
    }
    pumping_ = false;
    insertAt_ = 0;
    if (items_.empty())
        SetWaitShown(false);
}

void TPictureCommands::Drop()
{
    items_.clear();
    leaving_ = false;
    awaitingFullSize_ = false;
    ++generation_;
    if (!pumping_)
        SetWaitShown(false);
}

void TPictureCommands::Requested(const QString& path)
{
    if (items_.empty())
        return;
    if (path != path_) {
        Drop();
        return;
    }
    // Read again: its new picture is waited for, a full size asked for before has gone with it.
    leaving_ = false;
    awaitingFullSize_ = false;
    ++generation_;
}

void TPictureCommands::Leaving()
{
    if (items_.empty())
        return;
    leaving_ = true;
    if (leaveCheckPosted_)
        return;
    leaveCheckPosted_ = true;
    // A show asks for its picture right after leaving the last one: the check waits for that.
    QMetaObject::invokeMethod(
        this,
        [this] {
            leaveCheckPosted_ = false;
            if (leaving_)
                Drop();
        },
        Qt::QueuedConnection);
}

void TPictureCommands::Arrived(const QString& path)
{
    if (items_.empty() || leaving_ || path != path_)
        return;
    Pump();
}

void TPictureCommands::ReadsEnded()
{
    // Later, from the event loop: a page change that took the pixels away reads its page first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (items_.empty() || leaving_ || document_.Loading())
                return;
            Pump();
        },
        Qt::QueuedConnection);
}

void TPictureCommands::SetWaitShown(bool on)
{
    if (on == waitShown_)
        return;
    waitShown_ = on;
    if (hooks_.showWait)
        hooks_.showWait(on);
}

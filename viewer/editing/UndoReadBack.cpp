#include "viewer/editing/UndoReadBack.h"

#include "platform/qt/ThreadHandOff.h"
#include "processing/ImageProcessor.h"
#include "viewer/ShownPictureReads.h"
#include "views/ImageView.h"

#include <atomic>

struct TUndoReadBack::TJob {
    std::function<void()> take;
    std::atomic<bool> stop{false};
    int32_t read = 0;
};

TUndoReadBack::TUndoReadBack(TVaruzIrView* view, TVaruzIrProc& undo, TShownPictureReads& reads)
    : view_(view), undo_(undo), reads_(reads)
{
}

TUndoReadBack::~TUndoReadBack()
{
    Stop();
}

void TUndoReadBack::Stop()
{
    if (!job_)
        return;
    job_->stop = true;
    job_.reset();
    // The store runs no ready after this: none reaches a frame that is going.
    undo_.CancelBring();
    view_->HoldWaitCursor(false);
}

bool TUndoReadBack::Start(bool undo, std::function<void()> take)
{
    if (job_)
        return true;  // the commands wait behind the step under way; nothing else starts one
    auto job = std::make_shared<TJob>();
    job->take = std::move(take);
    const bool waiting = undo_.BringNextBack(undo, [this, job] {
        // On the store's worker, under its lock: only the news goes over.
        PostHandedOff(this, [this, job] { End(job); });
    });
    if (!waiting)
        return false;
    // The picture itself is not read, but it is about to change: the commands, the magnifier
    // and the full size's swap wait as they do for a worker's read, and a step away stops it.
    job->read = reads_.Begin([job] { job->stop = true; });
    job_ = job;
    view_->HoldWaitCursor(true);
    return true;
}

void TUndoReadBack::End(const std::shared_ptr<TJob>& job)
{
    const bool current = job == job_;
    if (current) {
        job_.reset();
        view_->HoldWaitCursor(false);
    }
    // Left meanwhile (another picture, another page): the step stays on its list.
    if (current && !job->stop.load())
        job->take();
    else if (current)
        undo_.CancelBring();
    reads_.End(job->read);
}

/*
 * Runs one picture edit at a time away from the interface thread. Run packs the edit into a shared
 * job and opens a read of the picture, MakeEdit fills the job's copy and result on the pool's
 * thread, and End takes them up back on the interface thread. The job held in job_ is the current
 * one; a job that is no longer there, or whose stop flag is up, changes nothing when it ends.
 */
#include "viewer/editing/WorkerEdits.h"

#include "imaging/TIEBitmap.h"
#include "imaging/TIEMask.h"
#include "platform/qt/ErrorGuards.h"
#include "platform/qt/ThreadHandOff.h"
#include "processing/ImageProcessor.h"
#include "viewer/ShownPictureReads.h"
#include "viewer/ViewerLog.h"
#include "views/ImageView.h"

#include <atomic>
#include <limits>

using TResult = TImageEditOperation::TResult;
using TChangeResult = TImageEditOperation::TChange;

// Shared by job_, the read's stop callback and the two handed-off calls, so it outlives a reset of
// job_.
struct TWorkerEdits::TJob {
    QString caption;
    TChange change;
    TEnded ended;
    TIEBitmap* source = nullptr;  // the shown picture, read only
    std::unique_ptr<TIEBitmap> copy;
    // Stays Failed when the worker ends without setting it.
    TResult result = TResult::Failed;
    std::atomic<bool> stop{false};
    int32_t read = 0;
};

namespace {

// On the worker: the copy, changed. The picture itself is only read.
void MakeEdit(TIEBitmap& source, TWorkerEdits::TChange& change, std::unique_ptr<TIEBitmap>& out, TResult& result,
              const std::atomic<bool>& stop)
{
    if (stop.load())
        return;
    auto copy = std::make_unique<TIEBitmap>();
    copy->SetSizeThreshold(std::numeric_limits<int64_t>::max());
    copy->SetLocation(ieHeap);
    try {
        copy->Assign(&source);
    } catch (const std::bad_alloc&) {
        copy->FreeImage(true);
    }
    // Also catches the bad_alloc above, which leaves no other trace.
    if (copy->Width() != source.Width() || copy->Height() != source.Height() ||
        copy->HasAlphaChannel() != source.HasAlphaChannel()) {
        result = TResult::UndoRefused;  // no room for the copy: the picture stays as it is
        return;
    }
    if (stop.load())
        return;
    TVaruzIrProc proc;
    proc.AttachIEBitmap(copy.get());
    TChangeResult outcome = TChangeResult::Failed;
    try {
        outcome = change(proc);
    } catch (const std::exception& e) {
        LogCaughtError(lcViewer(), "edit", e);
    }
    // Reached after a throwing change too, since the catch lets the code run on with Failed.
    proc.AttachIEBitmap(nullptr);
    result = outcome == TChangeResult::Done ? TResult::Done
             : outcome == TChangeResult::Unchanged ? TResult::Unchanged
                                                    : TResult::Failed;
    // Only Done hands the copy out, so End may dereference it for that result alone.
    if (result == TResult::Done)
        out = std::move(copy);
}

}  // namespace

TWorkerEdits::TWorkerEdits(TVaruzIrView* view, TVaruzIrProc& undo, TShownPictureReads& reads)
    : view_(view), undo_(undo), reads_(reads)
{
    pool_.setMaxThreadCount(1);
}

TWorkerEdits::~TWorkerEdits()
{
    Stop();
}

void TWorkerEdits::Stop()
{
    // With job_ cleared, an End that still arrives skips the ending and the cursor but closes its
    // read.
    if (job_) {
        job_->stop = true;
        job_.reset();
        view_->HoldWaitCursor(false);
    }
    WaitHandedOff(pool_);
}

// Run doesn't check this itself, and would replace a job still in job_.
bool TWorkerEdits::Applies() const
{
    TIEBitmap* b = view_->GetIEBitmap();
    const TIEMask* selection = view_->Mask();
    return !job_ && b && b->Location() == ieHeap && b->Width() >= 2 && b->Height() >= 2 &&
           !(selection && !selection->IsEmpty());
}

void TWorkerEdits::Run(const QString& caption, TChange change, TEnded ended)
{
    auto job = std::make_shared<TJob>();
    job->caption = caption;
    job->change = std::move(change);
    job->ended = std::move(ended);
    job->source = view_->GetIEBitmap();
    job->read = reads_.Begin([job] { job->stop = true; });
    job_ = job;
    view_->HoldWaitCursor(true);
    StartHandedOff(pool_, [this, job] {
        GuardThread(lcViewer(), "edit", [&] { MakeEdit(*job->source, job->change, job->copy, job->result, job->stop); });
        PostHandedOff(this, [this, job] { End(job); });
    });
}

void TWorkerEdits::End(const std::shared_ptr<TJob>& job)
{
    const bool current = job == job_;
    // Left meanwhile (another picture, another page): the edit goes with the picture it was for.
    const bool left = !current || job->stop.load();
    // A stop raised after the worker finished counts too: a Done becomes Unchanged and its copy is
    // dropped.
    TResult result = left ? TResult::Unchanged : job->result;
    if (current) {
        // Cleared before the ending is called, so that the ending finds Running false and may
        // start another edit.
        job_.reset();
        view_->HoldWaitCursor(false);
    }
    if (result == TResult::Done)
        result = TImageEditOperation(undo_, job->caption).Adopt(*job->copy);
    job->copy.reset();
    // The edit is the picture, its menus and status line included, before the commands that
    // waited for it run.
    if (current && job->ended)
        job->ended(result);
    reads_.End(job->read);
}

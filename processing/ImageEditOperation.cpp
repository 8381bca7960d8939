/*
 * Makes an edit of the working picture take effect whole or not at all, with the component's undo
 * list as the safety copy. RunChange pushes a copy, runs the change and keeps, drops or restores
 * the copy by its outcome; Adopt puts a picture finished elsewhere in place of the old one.
 * Standard exceptions from the push or the change are logged and become results.
 */
#include "processing/ImageEditOperation.h"

#include "imaging/TIEBitmap.h"
#include "platform/qt/ErrorGuards.h"
#include "processing/ImageProcessor.h"
#include "processing/ProcessingLog.h"

namespace {

// Sets a switch of the component for a scope and puts the old value back on every way out.
class TSwitchScope {
public:
    TSwitchScope(bool& flag, bool value) : flag_(flag), saved_(flag) { flag_ = value; }
    ~TSwitchScope() { flag_ = saved_; }
    TSwitchScope(const TSwitchScope&) = delete;
    TSwitchScope& operator=(const TSwitchScope&) = delete;

private:
    bool& flag_;
    bool saved_;
};

}  // namespace

TImageEditOperation::TResult TImageEditOperation::RunChange(const std::function<TChange()>& change)
{
    bool pushed = false;
    try {
        // The redo list goes only with a finished edit: a failed one leaves it as it was.
        TSwitchScope keepRedo(proc_.AutoClearRedo, false);
        pushed = proc_.SaveUndoCaptioned(caption_, 1);
    } catch (const std::exception& e) {
        LogCaughtError(lcProcessing(), "edit: undo step", e);
    }
    if (!pushed)
        return TResult::UndoRefused;

    TChange outcome = TChange::Failed;
    try {
        TSwitchScope oneStep(proc_.AutoUndo, false);
        outcome = change();
    } catch (const std::exception& e) {
        LogCaughtError(lcProcessing(), "edit", e);
        outcome = TChange::Failed;
    }
    switch (outcome) {
    case TChange::Done:
        // The push held the redo list back, so it is emptied here, once success is certain.
        if (redo_ == TRedoList::Clear && proc_.AutoClearRedo)
            proc_.ClearAllRedo();
        return TResult::Done;
    case TChange::Unchanged:
        proc_.ClearUndo();
        return TResult::Unchanged;
    case TChange::Failed:
        break;
    }
    // Index 0 is the newest step, the one pushed above; it must be read back before it is dropped.
    proc_.RestoreUndo(0);
    proc_.ClearUndo();
    return TResult::Failed;
}

TImageEditOperation::TResult TImageEditOperation::Adopt(TIEBitmap& changed)
{
    bool pushed = false;
    try {
        pushed = proc_.SaveUndoTaking(caption_);
    } catch (const std::exception& e) {
        LogCaughtError(lcProcessing(), "edit: undo step", e);
    }
    if (!pushed)
        return TResult::UndoRefused;
    // The push may have taken the working bitmap's pixels, so new content has to follow at once.
    changed.MoveContentTo(proc_.WorkingBitmap());
    if (redo_ == TRedoList::Clear && proc_.AutoClearRedo)
        proc_.ClearAllRedo();
    proc_.UpdateAttached();
    return TResult::Done;
}

QString ImageEditNoRoomText()
{
    return QStringLiteral("Failed to apply the changes: there is not enough memory.");
}

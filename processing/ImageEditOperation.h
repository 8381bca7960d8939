// One change to the picture of a processing component as one undo step: how an edit of a shown
// picture is made.
//
// Run pushes the undo step first (a copy of the whole picture with the caption given), then
// runs the change with the component's AutoUndo held off, so that an operation of the
// component called by the change pushes nothing more. A change that went well keeps the step
// (and empties the redo list while the component's AutoClearRedo is on); one that changed
// nothing drops it; one that failed or threw gets the picture back from the step and drops the
// step, so that the picture and both lists are as they were (save an oldest step that the undo
// limit pushed out). When the step cannot be pushed (no room for the copy, a picture smaller
// than 2 x 2) the change does not run and nothing changes: the caller tells the user.
#pragma once

#include <QString>

#include <functional>
#include <type_traits>
#include <utility>

class TIEBitmap;

class TVaruzIrProc;

class TImageEditOperation {
public:
    // What a change reports: Done, it changed the picture as asked; Unchanged, it left the
    // picture untouched (nothing to do); Failed, it could not be done and may have changed the
    // picture partly. A change that answers void counts as Done, one that answers bool as Done
    // (true) or Failed (false).
    enum class TChange { Done, Unchanged, Failed };
    // What became of the edit: the change's report (Failed also for a change that threw), or
    // UndoRefused when the step could not be pushed and the change did not run.
    enum class TResult { Done, Unchanged, Failed, UndoRefused };
    // Clear: a finished edit drops what could be redone (while AutoClearRedo is on). Keep: the
    // redo list stays, for a redo that takes its picture from it.
    enum class TRedoList { Clear, Keep };

    TImageEditOperation(TVaruzIrProc& proc, QString caption, TRedoList redo = TRedoList::Clear)
        : proc_(proc), caption_(std::move(caption)), redo_(redo)
    {
    }

    template <typename Change>
    TResult Run(Change&& change)
    {
        using R = std::invoke_result_t<Change&>;
        if constexpr (std::is_void_v<R>)
            return RunChange([&] {
                change();
                return TChange::Done;
            });
        else if constexpr (std::is_same_v<R, bool>)
            return RunChange([&] { return change() ? TChange::Done : TChange::Failed; });
        else
            return RunChange([&]() -> TChange { return change(); });
    }

    // The change made elsewhere, on a copy of the picture: the picture becomes the undo step
    // (its pixels handed over where they lie in one block of memory, else copied) and changed's
    // content takes its place. Done, or UndoRefused with the picture as it was when the step
    // cannot be pushed.
    TResult Adopt(TIEBitmap& changed);

private:
    TResult RunChange(const std::function<TChange()>& change);

    TVaruzIrProc& proc_;
    QString caption_;
    TRedoList redo_;
};

// What the user is told when an edit found no room for its undo step or its copies.
QString ImageEditNoRoomText();

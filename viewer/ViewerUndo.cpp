/*
 * Keeps two bounded lists of full picture copies with captions, one for undo and one for redo,
 * newest at the front. Saving copies the source in and drops the oldest entries beyond the limit.
 * Restoring only copies the front entry out, so the caller removes it afterwards with ClearUndo or
 * ClearNewestRedo.
 */
#include "viewer/ViewerUndo.h"

#include "imaging/TIEBitmap.h"

TViewerUndo::TViewerUndo() = default;
TViewerUndo::~TViewerUndo() = default;

void TViewerUndo::SetUndoLimit(int32_t limit)
{
    // A limit below 1 counts as 1. Lowering it from 5 to 3 on a full list drops the two oldest
    // entries.
    limit_ = limit < 1 ? 1 : limit;
    while (static_cast<int32_t>(undo_.size()) > limit_)
        undo_.pop_back();
    while (static_cast<int32_t>(redo_.size()) > limit_)
        redo_.pop_back();
}

QString TViewerUndo::GetUndoCaption(int32_t index) const
{
    // Index 0 is the newest entry; an index out of range gives an empty caption.
    return index >= 0 && index < UndoCount() ? undo_[static_cast<size_t>(index)].Caption : QString();
}

QString TViewerUndo::GetRedoCaption(int32_t index) const
{
    return index >= 0 && index < RedoCount() ? redo_[static_cast<size_t>(index)].Caption : QString();
}

bool TViewerUndo::Push(std::deque<Entry>& list, TIEBitmap* source, const QString& caption, int32_t limit)
{
    if (source == nullptr || source->Width() < 2 || source->Height() < 2)
        return false;
    auto copy = std::make_unique<TIEBitmap>();
    copy->Assign(source);
    if (copy->Width() != source->Width() || copy->Height() != source->Height())
        return false;  // the copy did not fit in memory
    // Added only once the copy is complete, so a failed save costs no older entry.
    list.push_front(Entry{std::move(copy), caption});
    while (static_cast<int32_t>(list.size()) > limit)
        list.pop_back();
    return true;
}

bool TViewerUndo::SaveUndoCaptioned(TIEBitmap* source, const QString& caption)
{
    // A failed save returns here and leaves the redo list intact.
    if (!Push(undo_, source, caption, limit_))
        return false;
    if (AutoClearRedo)
        redo_.clear();
    return true;
}

bool TViewerUndo::SaveRedoCaptioned(TIEBitmap* source, const QString& caption)
{
    return Push(redo_, source, caption, limit_);
}

bool TViewerUndo::Restore(const std::deque<Entry>& list, TIEBitmap* target)
{
    if (list.empty() || target == nullptr)
        return false;
    target->Assign(list.front().Image.get());
    // Differing sizes mean the copy into target failed; the entry stays in the list.
    return target->Width() == list.front().Image->Width() && target->Height() == list.front().Image->Height();
}

bool TViewerUndo::RestoreNewestUndo(TIEBitmap* target) const
{
    return Restore(undo_, target);
}

bool TViewerUndo::RestoreNewestRedo(TIEBitmap* target) const
{
    return Restore(redo_, target);
}

void TViewerUndo::ClearUndo()
{
    // Removes the newest entry only, not the whole list.
    if (!undo_.empty())
        undo_.pop_front();
}

void TViewerUndo::ClearNewestRedo()
{
    if (!redo_.empty())
        redo_.pop_front();
}

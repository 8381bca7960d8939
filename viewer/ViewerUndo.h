// The undo and redo lists of the shown image: each entry is a whole copy of the picture with a
// caption, index 0 being the newest. The frame treats a non-empty undo list as unsaved edits.
// Saving a new undo entry empties the redo list while AutoClearRedo is on, so a new edit drops
// what could be redone. The lists hold at most UndoLimit entries each; the oldest go first.
#pragma once

#include <QString>

#include <cstdint>
#include <deque>
#include <memory>

class TIEBitmap;

class TViewerUndo {
public:
    TViewerUndo();
    ~TViewerUndo();

    bool AutoClearRedo = true;
    void SetUndoLimit(int32_t limit);
    int32_t UndoLimit() const { return limit_; }

    int32_t UndoCount() const { return static_cast<int32_t>(undo_.size()); }
    int32_t RedoCount() const { return static_cast<int32_t>(redo_.size()); }
    // Empty when index is out of range.
    QString GetUndoCaption(int32_t index) const;
    QString GetRedoCaption(int32_t index) const;
    // Copy source as the newest entry; nothing for images below 2 x 2 pixels. False when the
    // copy could not be made (the lists are then unchanged).
    bool SaveUndoCaptioned(TIEBitmap* source, const QString& caption);
    bool SaveRedoCaptioned(TIEBitmap* source, const QString& caption);
    // Copies the newest entry's picture into target; the entry stays.
    bool RestoreNewestUndo(TIEBitmap* target) const;
    bool RestoreNewestRedo(TIEBitmap* target) const;
    void ClearUndo();        // drops the newest undo entry
    void ClearNewestRedo();  // drops the newest redo entry
    void ClearAllUndo() { undo_.clear(); }
    void ClearAllRedo() { redo_.clear(); }

private:
    struct Entry {
        std::unique_ptr<TIEBitmap> Image;
        QString Caption;
    };
    static bool Push(std::deque<Entry>& list, TIEBitmap* source, const QString& caption, int32_t limit);
    static bool Restore(const std::deque<Entry>& list, TIEBitmap* target);

    std::deque<Entry> undo_;
    std::deque<Entry> redo_;
    int32_t limit_ = 10;
};

// Undo and redo of edits of the shown picture, the states the Edit menu reads, and the question
// asked before unsaved edits would be dropped. Owned by the frame, whose processing component
// holds the undo and redo lists.
#pragma once

class TFImageViewer;

class TViewerEdits {
public:
    explicit TViewerEdits(TFImageViewer& frame) : frame_(frame) {}

    bool HasUnsavedEdits() const;
    // True: the caller may replace the shown picture.
    bool QuerySaveChanges();
    void UndoEdit();
    void RedoEdit();
    // Refreshes the two states below, which the Edit menu and the picture's menu read, and tells
    // the main window; RefreshUndoStates only refreshes them.
    void UpdateUndoRedoMenus();
    void RefreshUndoStates();
    bool UndoEnabled() const { return undoEnabled_; }
    bool RedoEnabled() const { return redoEnabled_; }

private:
    TFImageViewer& frame_;
    bool undoEnabled_ = false;
    bool redoEnabled_ = false;
};

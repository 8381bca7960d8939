// Undo and redo of edits of the shown picture, the states the Edit menu reads, and the question
// asked before unsaved edits would be dropped. Owned by the frame, whose processing component
// holds the undo and redo lists.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>

class QWidget;
class TProgramSettings;
class TVaruzIrProc;
class TVaruzIrView;

// What the edits ask of the frame that owns them.
struct TViewerEditsHooks {
    std::function<bool()> lockedMode;  // nothing counts as unsaved in the locked mode
    std::function<int32_t(const QString& text, int32_t dlgType, uint16_t buttons)> askUser;
    // Save As of the shown picture; then gets, once the file has been written or at once when
    // it is not, whether the caller may go on: written, and the picture saved still on screen.
    std::function<void(std::function<void(bool goOn)> then)> save;
    std::function<bool()> writingShownPicture;  // its edits are being saved
    // Runs step once the write has ended; dropHeldSteps forgets the steps still held.
    std::function<void(std::function<void()> step)> holdStep;
    std::function<void()> dropHeldSteps;
    std::function<void()> fitView;  // the picture changed size
    // The magnifier's copy of the picture is made again from the picture taken back.
    std::function<void()> rebuildMagnifier;
    std::function<void()> buildExifTable;  // the info table of the picture taken back
    std::function<void()> updateStatusLine;
    std::function<void()> updateCommandStates;  // the main window's, when there is one
    // The step back (undo) or forward must first read its picture back from its file: that
    // starts, away from the interface thread, and take runs once the step can be taken at once.
    // False when nothing is to wait for.
    std::function<bool(bool undo, std::function<void()> take)> readBack;
    // An edit or a command given before now is still to be made (on a worker, or waiting for
    // the picture), and runs step after it.
    std::function<bool()> editsAhead;
    std::function<void(std::function<void()> step)> after;
};

class TViewerEdits {
public:
    // panel: the widget that holds the view, frozen while a step is taken back.
    TViewerEdits(TVaruzIrProc& undo, TVaruzIrView* view, QWidget* panel, const TProgramSettings& settings,
                 TViewerEditsHooks hooks)
        : undo_(undo), view_(view), panel_(panel), settings_(settings), hooks_(std::move(hooks))
    {
    }

    bool HasUnsavedEdits() const;
    // An edit given is still to be made: it will be unsaved once made.
    bool EditsAhead() const { return hooks_.editsAhead && hooks_.editsAhead(); }
    // True: the caller may replace the shown picture now. While an edit or a command given
    // before is still to be made, the answer is false and goOn waits for it: the question comes
    // when goOn runs, about the edit made by then. When the user chooses to save, the
    // file is written on a worker and the answer is false; goOn, when given, runs once the file
    // has been written with the same picture still on screen (the caller's work then goes on
    // with no edits left to ask about). While the edits are being written the answer is false
    // too, and goOn waits for the write's end: it then runs at once when they were written, and
    // after the question when they were not. Cancel forgets the other steps waiting so. Asked
    // while its question is up, the answer is false: that question decides.
    bool QuerySaveChanges(std::function<void()> goOn = {});
    void UndoEdit();
    void RedoEdit();
    // Refreshes the two states below, which the Edit menu and the picture's menu read, and tells
    // the main window; RefreshUndoStates only refreshes them.
    void UpdateUndoRedoMenus();
    void RefreshUndoStates();
    bool UndoEnabled() const { return undoEnabled_; }
    bool RedoEnabled() const { return redoEnabled_; }
    // The question of QuerySaveChanges is up, waiting for the user.
    bool Asking() const { return asking_; }

private:
    // readDone: the picture of the step lies in memory, or could not be read back.
    void TakeBack(bool undo, bool readDone);
    void PictureTakenBack();
    // A step held behind the write of the edits, once it has ended.
    void StepAfterWrite(const std::function<void()>& goOn);

    TVaruzIrProc& undo_;
    TVaruzIrView* view_;
    QWidget* panel_;
    const TProgramSettings& settings_;
    TViewerEditsHooks hooks_;
    bool undoEnabled_ = false;
    bool redoEnabled_ = false;
    bool asking_ = false;
    // The question has been answered for the step that runs now: its own call goes on.
    bool answered_ = false;
};

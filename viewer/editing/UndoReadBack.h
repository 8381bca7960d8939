// An undo or redo step whose picture lies in its temporary file only: the undo store's worker
// reads it back while the window goes on painting and answering, with the wait cursor over the
// view, and the step is taken once it lies in memory. The commands given meanwhile wait behind
// it (the step holds the shown picture's reads as an edit made on a worker does), and a step to
// another picture drops it. Owned by the frame.
#pragma once

#include <QObject>

#include <functional>
#include <memory>

class TShownPictureReads;
class TVaruzIrProc;
class TVaruzIrView;

class TUndoReadBack : public QObject {
public:
    TUndoReadBack(TVaruzIrView* view, TVaruzIrProc& undo, TShownPictureReads& reads);
    ~TUndoReadBack() override;
    // Forgets the step being read back (teardown).
    void Stop();

    // When the next step back (undo) or forward must first read its picture back: starts that
    // and runs take on the interface thread once the step can be taken at once. False when
    // nothing is to wait for (take is not kept).
    bool Start(bool undo, std::function<void()> take);
    bool Running() const { return job_ != nullptr; }

private:
    struct TJob;
    void End(const std::shared_ptr<TJob>& job);

    TVaruzIrView* view_;
    TVaruzIrProc& undo_;
    TShownPictureReads& reads_;
    std::shared_ptr<TJob> job_;
};

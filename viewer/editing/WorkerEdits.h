// Edits of the shown picture made on a worker: the worker copies the picture and changes its
// copy while the window goes on showing and answering; back on the interface thread the picture
// becomes the undo step (its pixels handed over, not copied) and the changed copy takes its
// place. While the worker reads the picture the commands given meanwhile wait (the shown
// picture's reads hold them) and the view shows the wait cursor; a step to another picture drops
// the edit. A picture with a selection, or one whose rows live in a temporary file, is edited on
// the interface thread as before (Applies).
#pragma once

#include "processing/ImageEditOperation.h"

#include <QObject>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <memory>

class TShownPictureReads;
class TVaruzIrProc;
class TVaruzIrView;

class TWorkerEdits : public QObject {
public:
    // change runs on the worker with a processing component of its own over the copy (undo off,
    // no selection); the ending runs on the interface thread.
    using TChange = std::function<TImageEditOperation::TChange(TVaruzIrProc& copy)>;
    using TEnded = std::function<void(TImageEditOperation::TResult)>;

    TWorkerEdits(TVaruzIrView* view, TVaruzIrProc& undo, TShownPictureReads& reads);
    // Stops the edit and waits for its worker.
    ~TWorkerEdits() override;
    void Stop();

    // The shown picture can be edited on the worker.
    bool Applies() const;
    // Starts the edit; ended gets its result once it is the picture (UndoRefused: no room for
    // the copy, the picture as it was). An edit the window left (another picture, another page)
    // ends Unchanged.
    void Run(const QString& caption, TChange change, TEnded ended);
    bool Running() const { return job_ != nullptr; }

private:
    struct TJob;
    void End(const std::shared_ptr<TJob>& job);

    TVaruzIrView* view_;
    TVaruzIrProc& undo_;
    TShownPictureReads& reads_;
    std::shared_ptr<TJob> job_;
    QThreadPool pool_;
};

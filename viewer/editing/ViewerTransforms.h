// Turning and mirroring the shown picture: in memory as one undoable edit, or losslessly on disk
// for JPEG files through the lossless plug-in; and the lossless crop of a JPEG file. Owned by
// the frame.
#pragma once

#include "processing/ImageEditOperation.h"

#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

class QObject;
class QRect;
class QThreadPool;
class TMainWindowHost;
class TProgramSettings;
class TFullSizePause;
class TVaruzIrProc;
class TVaruzIrView;
class TViewerEdits;
class TViewerPrefetch;
class TWorkerEdits;
struct TShownFileRecord;

// What the transforms ask of the frame that owns them.
struct TViewerTransformsHooks {
    std::function<TMainWindowHost*()> host;  // null without a main window
    std::function<int32_t(const QString& text, int32_t dlgType, uint16_t buttons)> askUser;
    std::function<void(bool shown)> showProcessingPanel;
    // After an edit: the view, the magnifier, the status line and the menus.
    std::function<void()> refreshAfterEdit;
    std::function<void()> resetViewToActualSize;
    std::function<void()> applyBestFit;
    std::function<void(const QString& path)> showImageFile;  // the file read again and shown
};

// What became of a turn or mirror the user asked for. Skipped: nothing to turn (no picture, no
// such file, not a JPEG file); Declined: the user said no, or chose to save the edits first (the
// turn is asked for again once they are written); Failed: it could not be done, Message
// says why and the user has been shown it; Started: a lossless turn runs in the background and
// its outcome comes later. Only Done changed anything.
struct TTransformResult {
    enum class TKind { Done, Skipped, Declined, Failed, Started };
    TKind Kind = TKind::Done;
    QString Message;
    bool Done() const { return Kind == TKind::Done; }
};

class TViewerTransforms {
public:
    // The frame's view, record of the shown file, undo lists (which take a turn in memory), its
    // loaders and its edits.
    TViewerTransforms(TVaruzIrView* view, const TShownFileRecord& shown, TVaruzIrProc& undo, TWorkerEdits& worker,
                      TViewerPrefetch& prefetch, TViewerEdits& edits, const TProgramSettings& settings,
                      TViewerTransformsHooks hooks);
    // Waits for a lossless turn that is writing its file; those waiting for it are dropped.
    ~TViewerTransforms();
    TViewerTransforms(const TViewerTransforms&) = delete;
    TViewerTransforms& operator=(const TViewerTransforms&) = delete;

    // code "L", "R", "H" or "V": a quarter turn left or right, a mirror left to right or top to
    // bottom of the shown picture, as one undoable edit. A failure leaves the picture and the
    // undo list as they were. Its commands come with the picture's full size. Where the worker
    // edits apply, the turn is made there (Started) and the commands given meanwhile wait for it.
    TTransformResult RotateFlipImage(const QString& code);
    // The same on the JPEG file on disk without re-encoding. The checks and questions come
    // first; the file is then read, turned and written on a worker while the window goes on,
    // and shown again when it is still the shown file. A turn asked for while another runs
    // waits for it. done, when given, gets the outcome on the interface thread: Done when the
    // file was rewritten, else why not (the user has been told of a failure).
    TTransformResult ApplyLosslessJpegTransform(const QString& fileName, const QString& code,
                                                std::function<void(const TTransformResult&)> done = {});
    // A lossless turn runs or waits for one that runs; one of them is of file.
    bool LosslessBusy() const { return running_ != nullptr; }
    bool LosslessPendingFor(const QString& file) const;
    // Runs then once no lossless turn runs or waits any more: at once when none does.
    void WhenLosslessDone(std::function<void()> then);
    // Waits for the running lossless turn and for those asked for after it, each outcome taken
    // as it comes.
    void FinishLosslessTransforms();
    // Lossless crop of a JPEG file; cropRect is in shown pixels of a shown size of imageWidth x
    // imageHeight. True when target was written; the caller tells the user otherwise.
    bool SaveImageWithParams(const QString& source, const QString& target, const QRect& cropRect,
                             int32_t imageWidth, int32_t imageHeight, int32_t orientation, double printWidth,
                             double printHeight, bool keepDate, bool showWait, int32_t turns);

private:
    struct TLosslessCommand {
        QString file;
        QString code;
        std::function<void(const TTransformResult&)> done;
    };
    struct TLosslessJob;
    // After an in-memory turn: the view fitted again, the panel off, a failure told.
    TTransformResult EndTurn(TImageEditOperation::TResult result);
    TTransformResult StartLossless(TLosslessCommand command);
    void FinishLossless(const std::shared_ptr<TLosslessJob>& job);

    TVaruzIrView* view_;
    const TShownFileRecord& shown_;
    TVaruzIrProc& undo_;
    TWorkerEdits& worker_;
    TViewerPrefetch& prefetch_;
    TViewerEdits& edits_;
    const TProgramSettings& settings_;
    TViewerTransformsHooks hooks_;
    std::unique_ptr<QObject> context_;  // hands the workers' outcomes to the interface thread
    QThreadPool* pool_;                 // one lossless turn at a time; a child of context_
    std::shared_ptr<TLosslessJob> running_;
    // The full-size read of the shown picture waits while turns run.
    std::unique_ptr<TFullSizePause> turnPause_;
    std::deque<TLosslessCommand> waiting_;
    std::deque<std::function<void()>> afterLossless_;
};

// The shown picture's load: a request names the file and what the decode needs of the window
// (the view's size for the scale of a large JPEG, the parameters the shown picture had); a worker
// reads the header once, decodes into a picture of its own and hands back a plain result, which
// the interface thread applies. A newer request makes the older one stale: it is asked to stop
// and its result is dropped, never shown. The rows the start read ahead for the picture named on
// the command line are taken on the same road. Owned by the viewer frame.
#pragma once

#include "io/PlatformServices.h"
#include "viewer/ShownFileRecord.h"
#include "viewer/loading/StartPictureDecode.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class QThreadPool;
struct TGifAnimation;
class TIEBitmap;
class TMemoryStream;
class TPictureCommands;
class TShownPictureReads;
class TWorkerLane;
class TIOParamsVals;
class TVaruzIrIO;
class TVaruzIrProc;
struct TRawDecodeOutcome;
struct TRawLoadRequest;

// What the frame wants done with the picture once it has it: handed back untouched.
struct TShowContext {
    int64_t size = 0;
    double fileTime = 0;  // TDateTime
    QString nextName;
    bool swipe = false;
    bool backSwipe = false;
    int32_t areaWidth = 0;
    // Where the focus was when the picture was asked for (compared only, on the interface thread).
    QPointer<QObject> focus;
};

struct TPictureLoadRequest {
    QString path;
    // The window's platform services: every reader the load makes is made with them.
    TIEPlatformServicesPtr services;
    // The parameters to load with: the shown picture's, with the frame's options set.
    std::shared_ptr<TIOParamsVals> params;
    // Read through the PSD decoder rather than by content.
    bool psd = false;
    // A multi-page TIFF is read at its last page.
    bool lastTiffPage = false;
    // The rule's input for a JPEG's scale; the stored size is filled from the header.
    TJpegOpenScaleInput scale;
    // The rows read ahead at the start, when this may be that picture.
    std::shared_ptr<TStartPictureDecode> start;
    TShowContext show;
    // A camera RAW file, decoded by its own loaders rather than by content.
    std::shared_ptr<TRawLoadRequest> raw;
    // An archive member's bytes, decoded in place of the file. Shared, never written while a
    // request holds them; the worker reads through a position of its own.
    std::shared_ptr<TMemoryStream> member;
};

struct TPictureLoadResult {
    QString path;
    std::unique_ptr<TIEBitmap> picture;
    std::shared_ptr<TIOParamsVals> params;
    // Empty when the picture was read; else what the window says of the failure.
    QString error;
    // The format the file's content declares, also when its read failed (0: none recognised).
    int32_t declaredType = 0;
    // The stored size of a JPEG decoded reduced (the full-size reload follows), else 0.
    int32_t originalWidth = 0, originalHeight = 0;
    bool startRowsTaken = false;
    TShowContext show;
    // What a RAW decode leaves for the interface thread; null for any other file.
    std::shared_ptr<TRawDecodeOutcome> raw;
    // An animated GIF's first picture, composed here, and the source the GIF picture reads the
    // rest from as it plays; null for any other picture.
    std::shared_ptr<TGifAnimation> animation;
    // The file as it was read, once its writer had let go or the wait for it had ended; invalid
    // for an archive member.
    TFileStamp stamp;

    bool Failed() const { return !error.isEmpty(); }
};

class TPictureDocument : public QObject {
    Q_OBJECT
public:
    using TApply = std::function<void(TPictureLoadResult&)>;
    // apply runs on the interface thread with the result of the newest request.
    explicit TPictureDocument(TApply apply, QObject* parent = nullptr);
    // The shown picture's I/O component is made with the window's platform services.
    TPictureDocument(TApply apply, TIEPlatformServicesPtr services, QObject* parent = nullptr);
    // Stops the workers and waits for them.
    ~TPictureDocument() override;
    // No request runs any more and none is handed back, no command waits; the record stays.
    void Stop();

    // Where the frame stands in its list and what it knows of the file it shows; the frame and
    // the loaders it owns write it.
    TShownFileRecord& Record() { return record_; }
    const TShownFileRecord& Record() const { return record_; }

    // The shown picture's I/O component (its parameters) and processing component (its undo and
    // redo lists). The frame's view works with both; the frame detaches them from it before
    // they go.
    TVaruzIrIO& IO() { return *io_; }
    TVaruzIrProc& Processing() { return *proc_; }

    // Starts the load; an older request still running is stopped and its result dropped.
    void Request(TPictureLoadRequest request);
    // The window leaves the picture it shows or reads: no load pending any more (the file is
    // gone, the list is left, another picture is shown). Unless a newer request follows before
    // control is back with the event loop, the waits on the dropped load end.
    void Cancel();
    bool Loading() const { return pending_ != nullptr; }
    QString LoadingPath() const;
    // The commands given for the picture the window is going to show: a command that works on
    // the picture or its file runs through them, so that it acts on the picture being read
    // once that has come, never on the one being left, and never by waiting for the worker.
    TPictureCommands& Commands() { return *commands_; }
    // The workers that read the pixels on screen. A request and a cancel (the window leaves the
    // picture) take those pixels from the view first while any still reads them.
    TShownPictureReads& Reads() { return *reads_; }

    // Runs then once on the interface thread when the picture asked for last has been applied,
    // with its path and whether the read failed; at once, with the shown file, when no load is
    // pending. A result gone stale never runs it: the wait goes on to the newer request. A load
    // dropped with none after it ends the wait too, with the file then shown (empty in the
    // empty state) and failed set. Never runs once owner has gone.
    void WhenApplied(QObject* owner, std::function<void(const QString& path, bool failed)> then);

    // The decode itself, as the worker runs it; abort stops it early. fileInUse is told when the
    // read begins and ends to wait for a file that another program is still writing.
    static TPictureLoadResult Decode(TPictureLoadRequest& request, const std::atomic<bool>& abort,
                                     const std::function<void(bool waiting)>& fileInUse = {});

    // Runs on the worker before each decode, with its request: lets a test hold a load.
    void SetWorkerGate(std::function<void(const TPictureLoadRequest&)> gate);
    // Waits until no worker runs, a stale one included; its result is handed back (and
    // dropped) when the event loop next runs.
    void WaitForWorkers();

    // The neighbour's prefetch and the full-size reload share the workers; the pool keeps
    // threads for the shown picture's load whatever they run.
    TWorkerLane& PrefetchLane() { return *prefetchLane_; }
    TWorkerLane& ReloadLane() { return *reloadLane_; }

signals:
    // A result has been handed to the frame: the newest request's picture, or its failure.
    void Applied(const QString& path, bool failed);
    // The load asked for last has ended: applied (Applied's arguments), or dropped with no newer
    // request (the file the window then shows, failed set).
    void Settled(const QString& path, bool failed);
    // The load asked for last waits to read path, which another program is still writing;
    // empty: it waits no more.
    void FileInUseChanged(const QString& path);

private:
    struct TJob;
    void Deliver(const std::shared_ptr<TJob>& job);
    // Stops the pending job; its result is never applied.
    void DropPending();
    // The waits end unless a request has come meanwhile.
    void SettleDropped();
    // The worker of job waits for its file (waiting), or has stopped waiting.
    void NoteFileInUse(const std::shared_ptr<TJob>& job, bool waiting);
    void SetFileInUse(const QString& path);

    TApply apply_;
    TShownFileRecord record_;
    std::shared_ptr<TJob> pending_;
    // The file pending_'s worker waits for.
    QString fileInUse_;
    bool droppedCheckPosted_ = false;
    std::shared_ptr<std::function<void(const TPictureLoadRequest&)>> gate_;
    QThreadPool* pool_ = nullptr;
    std::unique_ptr<TWorkerLane> prefetchLane_, reloadLane_;
    std::unique_ptr<TVaruzIrIO> io_;
    std::unique_ptr<TVaruzIrProc> proc_;
    std::unique_ptr<TShownPictureReads> reads_;
    std::unique_ptr<TPictureCommands> commands_;
};

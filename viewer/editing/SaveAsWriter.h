// The write of Save As, on a worker of its own: a copy of the shown picture with the save
// parameters chosen in the dialog is written while the window goes on, so that the picture on
// screen may change or be left meanwhile. Every write goes to a temporary file beside the target
// that replaces it only when complete. Owned by the frame's Save As.
#pragma once

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class QObject;
class QThreadPool;
class TIEBitmap;
class TStream;
class TVaruzIrIO;

using TDateTime = double;

// What one Save As writes, taken from the window before the write starts; only the worker
// touches it afterwards.
struct TSaveAsJob {
    std::unique_ptr<TIEBitmap> Picture;
    // The shown picture, read only: the worker copies it into Picture before the write, and the
    // window leaves it unchanged until Copied has run on the interface thread. Null when Picture
    // is filled already.
    TIEBitmap* Shown = nullptr;
    std::function<void()> Copied;
    // Works on Picture, with the shown picture's parameters as the dialog left them.
    std::unique_ptr<TVaruzIrIO> IO;
    QString Target;
    // The shown file when it exists on disk (its pages and metadata are read from it), else empty.
    QString Source;
    int32_t ChosenType = 0;
    // One page of a multi-page TIFF, written back into the whole file.
    bool MultiPage = false;
    // The picture was turned upright when read: the EXIF orientation written is 1.
    bool Upright = false;
    // The target gets KeptTime as its last-write time.
    bool KeepDate = false;
    TDateTime KeptTime = 0;
};

struct TSaveAsResult {
    bool Written = false;
    // For the user when not written: the Part's sentence with the system's reason where it gave
    // one.
    QString Failure;
};

class TSaveAsWriter {
public:
    TSaveAsWriter();
    // A write under way is let finish: the target is replaced whole or not at all.
    ~TSaveAsWriter();
    TSaveAsWriter(const TSaveAsWriter&) = delete;
    TSaveAsWriter& operator=(const TSaveAsWriter&) = delete;

    // Starts writing job; finished gets the result on the interface thread. One write at a time:
    // the caller waits for Busy() to end.
    void Start(std::unique_ptr<TSaveAsJob> job, std::function<void(const TSaveAsResult&)> finished);
    bool Busy() const { return running_ != nullptr; }
    // Waits for the write under way to end, its result left to come through the event queue.
    void Wait();
    // The running write's target and how far it got, 0 to 100.
    QString Target() const;
    int32_t Percent() const;
    // Runs on the worker before each write, with its target: lets a test hold a write.
    void SetWorkerGate(std::function<void(const QString& target)> gate);

    // The write itself, as the worker runs it; percent follows it.
    static TSaveAsResult Write(TSaveAsJob& job, std::atomic<int32_t>& percent);
    // io's picture as JPEG without EXIF into stream, or into fileName without one; a file that
    // cannot be written leaves the system's errno in systemError.
    static bool EncodeJpegCopy(TVaruzIrIO& io, const QString& fileName, TStream* stream, int* systemError = nullptr);
    // io's picture as JPEG into target, with sourceFile's metadata (empty: none) patched to the
    // picture's size and resolution, and its orientation to 1 when upright. Empty when written,
    // else the failure for the user.
    static QString WriteJpegKeepingExif(TVaruzIrIO& io, const QString& sourceFile, const QString& target, bool upright);
    // "Failed to save the file. " and the system's reason, or the usual guess without one, then
    // the target (when there is one) on a line of its own.
    static QString SaveFailedText(const QString& target, int systemError);
    // io's EXIF version made four digits when it has EXIF.
    static void RepairExifVersion(TVaruzIrIO& io);

private:
    struct TRun;
    void Finish(const std::shared_ptr<TRun>& run);
    // On the worker: the shown picture copied into the job's own; Copied is posted to context
    // either way. False when there was no room for the copy.
    static bool CopyShown(TSaveAsJob& job, QObject* context);

    std::unique_ptr<QObject> context_;  // hands the worker's result to the interface thread
    QThreadPool* pool_;                 // one write at a time; a child of context_
    std::shared_ptr<TRun> running_;
    std::shared_ptr<std::function<void(const QString&)>> gate_;
};

// The write of Save As on its worker: the JPEG writer that keeps the source's metadata, the
// rewrite of one page of a multi-page TIFF, the writers chosen by the target's extension, and
// keeping the file date.
#include "viewer/editing/SaveAsWriter.h"
#include "platform/qt/FileNameBytes.h"
#include "platform/qt/FileSystemCalls.h"

#include "codecs/ImageInfo.h"
#include "codecs/JpegMetadata.h"
#include "imaging/AlphaChecks.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "io/IEFormats.h"
#include "io/ImageIO.h"
#include "platform/core/Streams.h"
#include "platform/core/TSafeFileStream.h"
#include "platform/qt/ErrorGuards.h"
#include "platform/qt/ThreadHandOff.h"
#include "shell/FileHelpers.h"
#include "viewer/ViewerFrameHelpers.h"
#include "viewer/ViewerLog.h"

#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QThreadPool>

#include <algorithm>
#include <cerrno>

namespace {

const char* const kMayBeReadOnly = "It may be read-only or used by other program.";

// Why a save failed: the system's own reason when it gave one, else the usual guess.
QString SaveFailureCause(int systemError)
{
    const QString cause = SystemErrorSentence(systemError);
    return cause.isEmpty() ? QString::fromLatin1(kMayBeReadOnly) : cause;
}

// The writers report 0 to 100 for their part; spread over [from, from + span).
TIEProgressEvent PartOfProgress(std::atomic<int32_t>& percent, int32_t from, int32_t span)
{
    // The callback holds a reference to percent, so OnProgress must be cleared before percent goes
    // away.
    return [&percent, from, span](void*, int32_t p) {
        // With from 50 and span 25, a reported 40 gives 50 + 40 * 25 / 100 = 60, and a reported
        // 130 is clamped to 100 and gives 75. Relaxed order is enough, as no other data is
        // published through this number.
        percent.store(from + std::clamp(p, 0, 100) * span / 100, std::memory_order_relaxed);
    };
}

// Every page of the source into target, the shown page from io, the others read again from the
// source. The pages are built in one temporary file beside the target that replaces it when
// complete, so the source (which may be the target) is read whole until then. A failed write
// leaves the system's errno in systemError.
bool WriteMultiPageTiff(TVaruzIrIO& shownIO, const QString& source, const QString& target, std::atomic<int32_t>& percent,
                        int& systemError)
{
    // Read only for the page count. An unreadable source, or one without pages, ends here before
    // the target's stream is opened.
    TVaruzIrIO probe;
    probe.ParamsFromFile(FileSystemPath(source));
    if (probe.Aborting)
        return false;
    const int32_t count = probe.Params().TIFF_IMAGECOUNT;
    if (count < 1)
        return false;
    TSafeFileStream out(FileSystemPath(target));
    const int32_t shown = shownIO.Params().TIFF_IMAGEINDEX;
    for (int32_t i = 0; i < count; ++i) {
        std::unique_ptr<TVaruzIrIO> scratch;
        TVaruzIrIO* io = &shownIO;
        // The shown page is taken as it is in memory. Each other page gets its own reader, freed
        // at the end of its round, so at most one extra page is held.
        if (i != shown) {
            scratch = std::make_unique<TVaruzIrIO>();
            scratch->Params().TIFF_IMAGEINDEX = i;
            scratch->LoadFromFileTIFF(FileSystemPath(source));
            if (scratch->Aborting)
                return false;
            io = scratch.get();
        }
        // With 3 pages the ranges start at 0, 33 and 66 with a span of 33, so the last page ends
        // at 99 and Write stores the 100. Beyond 100 pages the span is 0 and the number moves only
        // from page to page.
        io->OnProgress = PartOfProgress(percent, i * 100 / count, 100 / count);
        io->Params().TIFF_JPEGQUALITY = 90;
        const int32_t savedIndex = io->Params().TIFF_IMAGEINDEX;
        io->Params().TIFF_IMAGEINDEX = i;
        // Page 0 starts the file and later pages are added to the same stream, so the loop must
        // run upwards from 0.
        if (i == 0) {
            // As a file save: with its EXIF defaults and no stream header.
            IEApplyExifSaveDefaults(io->Params(), io->IEBitmap(), false);
            const bool headers = io->StreamHeaders;
            io->StreamHeaders = false;
            io->SaveToStreamTIFF(out);
            io->StreamHeaders = headers;
        } else {
            io->InsertToStreamTIFF(out);
        }
        io->Params().TIFF_IMAGEINDEX = savedIndex;
        // An exception skips this line; Write then clears the shown reader's callback itself.
        io->OnProgress = nullptr;
        // One failed page gives up the whole file: without Commit the pages written so far do not
        // replace the target.
        if (io->Aborting) {
            systemError = out.SystemError();
            return false;
        }
    }
    if (out.Commit())
        return true;
    systemError = out.SystemError();
    return false;
}

}  // namespace

// Shared by the interface thread and the worker, so it lives until the last of them lets go. The
// target is kept apart from the job, which the worker frees before the result arrives.
struct TSaveAsWriter::TRun {
    std::unique_ptr<TSaveAsJob> job;
    std::function<void(const TSaveAsResult&)> finished;
    QString target;
    std::atomic<int32_t> percent{0};
    // Written by the worker before the result is handed over.
    TSaveAsResult result;
};

TSaveAsWriter::TSaveAsWriter()
    : context_(std::make_unique<QObject>()), pool_(new QThreadPool(context_.get())),
      gate_(std::make_shared<std::function<void(const QString&)>>())
{
    // With one thread, a second Start queues behind the first instead of writing beside it.
    pool_->setMaxThreadCount(1);
}

// The worker holds raw pointers to this object and to context_, so it must have ended before the
// members are destroyed.
TSaveAsWriter::~TSaveAsWriter()
{
    // The file is replaced whole or not at all: a write under way is let finish.
    WaitHandedOff(*pool_);
}

void TSaveAsWriter::SetWorkerGate(std::function<void(const QString&)> gate)
{
    // A new function object instead of a change to the old one: a write already started holds the
    // old pointer and keeps its gate.
    gate_ = std::make_shared<std::function<void(const QString&)>>(std::move(gate));
}

QString TSaveAsWriter::Target() const
{
    return running_ ? running_->target : QString();
}

int32_t TSaveAsWriter::Percent() const
{
    return running_ ? running_->percent.load(std::memory_order_relaxed) : 0;
}

void TSaveAsWriter::Start(std::unique_ptr<TSaveAsJob> job, std::function<void(const TSaveAsResult&)> finished)
{
    auto run = std::make_shared<TRun>();
    run->target = job->Target;
    run->job = std::move(job);
    run->finished = std::move(finished);
    running_ = run;
    StartHandedOff(*pool_, [run, gate = gate_, context = context_.get(), this] {
        GuardThread(lcViewer(), "save as", [&] {
            // Comes before the gate and the encoding, so the window gets its picture back early.
            // Without a full copy nothing is written.
            if (!CopyShown(*run->job, context)) {
                run->result.Failure = SaveFailedText(run->target, ENOMEM);
                return;
            }
            if (*gate)
                (*gate)(run->target);
            run->result = Write(*run->job, run->percent);
        });
        // The copy of the picture goes here, not on the interface thread.
        run->job.reset();
        // Outside the guarded part, so that running_ is cleared and Busy() ends even when that
        // part threw.
        PostHandedOff(context, [this, run] { Finish(run); });
    });
}

void TSaveAsWriter::Wait()
{
    WaitHandedOff(*pool_);
}

bool TSaveAsWriter::CopyShown(TSaveAsJob& job, QObject* context)
{
    if (job.Shown == nullptr)
        return true;
    TIEBitmap& shown = *job.Shown;
    try {
        job.Picture->Assign(job.Shown);
    } catch (const std::bad_alloc&) {
        job.Picture->FreeImage(true);
    }
    // Success is judged by the outcome: a copy that ran out of memory was freed above, and one
    // that differs in size or alpha counts as failed too.
    const bool copied = job.Picture->Width() == shown.Width() && job.Picture->Height() == shown.Height() &&
                        job.Picture->HasAlphaChannel() == shown.HasAlphaChannel();
    // Once Copied has run the window may change the shown picture, so the worker must not touch it
    // again.
    job.Shown = nullptr;
    if (job.Copied)
        PostHandedOff(context, std::move(job.Copied));
    return copied;
}

void TSaveAsWriter::Finish(const std::shared_ptr<TRun>& run)
{
    // A result whose run was replaced by a later Start is dropped.
    if (run != running_)
        return;
    // Cleared before the callback, so that finished sees Busy() false and may start the next
    // write.
    running_.reset();
    GuardHandler(lcViewer(), "save as: finished", [&] {
        if (run->finished)
            run->finished(run->result);
    });
}

TSaveAsResult TSaveAsWriter::Write(TSaveAsJob& job, std::atomic<int32_t>& percent)
{
    TVaruzIrIO& io = *job.IO;
    TSaveAsResult result;
    int systemError = 0;
    bool written = false;
    // A message of its own, or the usual one.
    QString failure;
    try {
        if (job.MultiPage) {
            try {
                written = WriteMultiPageTiff(io, job.Source, job.Target, percent, systemError);
            } catch (const EStreamError& e) {
                LogCaughtError(lcViewer(), "save as: TIFF pages", e);
                systemError = e.SystemError;
            }
        } else if (job.ChosenType == ioJPEG && !job.Source.isEmpty() &&
                   IEFindFileFormat(FileSystemPath(job.Source), false) == ioJPEG) {
            // Taken only when source and target are both JPEG; with a PNG source, for example, the
            // save goes by extension below.
            io.OnProgress = PartOfProgress(percent, 0, 100);
            failure = WriteJpegKeepingExif(io, job.Source, job.Target, job.Upright);
            written = failure.isEmpty();
        } else {
            TIEBitmap* bmp = io.IEBitmap();
            // For TIFF the alpha is blended onto white first. This changes the job's own picture,
            // not the one on screen.
            if (job.ChosenType == ioTIFF && bmp->HasAlphaChannel())
                IEFlattenAlphaOnColor(bmp, 0xFFFFFF, bmp->Height());
            io.OnProgress = PartOfProgress(percent, 0, 100);
            io.SaveToFileByExtension(FileSystemPath(job.Target));
            written = !io.Aborting;
            systemError = io.SaveSystemError;
        }
    } catch (const EStreamError& e) {
        LogCaughtError(lcViewer(), "save as", e);
        written = false;
        systemError = e.SystemError;
    } catch (const std::exception& e) {
        // Such an exception carries no system error, so systemError stays 0.
        LogCaughtError(lcViewer(), "save as", e);
        written = false;
    }
    io.OnProgress = nullptr;
    if (!written) {
        result.Failure = failure.isEmpty() ? SaveFailedText(job.Target, systemError) : failure;
        return result;
    }
    // Comes after the write, which would itself give the file a new time.
    if (job.KeepDate && LookAtPath(job.Target).Exists)
        SetFileDateLocal(job.Target, job.KeptTime);
    percent.store(100, std::memory_order_relaxed);
    result.Written = true;
    return result;
}

QString TSaveAsWriter::SaveFailedText(const QString& target, int systemError)
{
    const QString text = QStringLiteral("Failed to save the file. ") + SaveFailureCause(systemError);
    return target.isEmpty() ? text : text + QStringLiteral("\n\n") + ShownFileName(target);
}

void TSaveAsWriter::RepairExifVersion(TVaruzIrIO& io)
{
    TIOParamsVals& p = io.Params();
    if (!p.EXIF_HASEXIF)
        return;
    const std::string& v = p.EXIF_EXIFVERSION;
    // Exactly four digits pass: "0230" stays, while "2.3", "02.3" or an empty text becomes "0210".
    bool digits = v.size() == 4;
    for (char c : v)
        digits = digits && c >= '0' && c <= '9';
    if (!digits)
        p.EXIF_EXIFVERSION = "0210";
}

bool TSaveAsWriter::EncodeJpegCopy(TVaruzIrIO& src, const QString& fileName, TStream* stream, int* systemError)
{
    try {
        // A second writer over the same bitmap leaves src's parameters unchanged. Only the fields
        // copied below are carried over, so a new JPEG setting must be added here to take effect.
        TVaruzIrIO io(src.IEBitmap());
        io.OnProgress = src.OnProgress;
        const TIOParamsVals& s = src.Params();
        TIOParamsVals& d = io.Params();
        d.BITSPERSAMPLE = s.BITSPERSAMPLE;
        d.FILENAME = s.FILENAME;
        d.FILETYPE = s.FILETYPE;
        d.SAMPLESPERPIXEL = s.SAMPLESPERPIXEL;
        d.WIDTH = s.WIDTH;
        d.HEIGHT = s.HEIGHT;
        d.SetDpiX(s.DPIX);
        d.SetDpiY(s.DPIY);
        d.JPEG_COLORSPACE = s.JPEG_COLORSPACE;
        d.JPEG_QUALITY = s.JPEG_QUALITY;
        d.JPEG_DCTMETHOD = s.JPEG_DCTMETHOD;
        d.JPEG_CROMASUBSAMPLING = s.JPEG_CROMASUBSAMPLING;
        d.JPEG_SamplingH = s.JPEG_SamplingH;
        d.JPEG_SamplingV = s.JPEG_SamplingV;
        d.JPEG_OPTIMALHUFFMAN = s.JPEG_OPTIMALHUFFMAN;
        d.JPEG_SMOOTH = s.JPEG_SMOOTH;
        d.JPEG_PROGRESSIVE = s.JPEG_PROGRESSIVE;
        d.JPEG_SCALE = s.JPEG_SCALE;
        d.JPEG_ENABLEADJUSTORIENTATION = s.JPEG_ENABLEADJUSTORIENTATION;
        // Off, so that WriteJpegKeepingExif can put in the source's own EXIF block without a
        // second one beside it.
        d.EXIF_HASEXIF = false;
        if (stream)
            io.SaveToStreamJpeg(*stream);
        else
            io.SaveToFileJpeg(FileSystemPath(fileName));
        if (io.Aborting && systemError)
            *systemError = io.SaveSystemError;
        return !io.Aborting;
    } catch (const EStreamError& e) {
        if (systemError)
            *systemError = e.SystemError;
        LogCaughtError(lcViewer(), "save as: JPEG copy", e);
        return false;
    } catch (const std::exception& e) {
        LogCaughtError(lcViewer(), "save as: JPEG copy", e);
        return false;
    }
}

QString TSaveAsWriter::WriteJpegKeepingExif(TVaruzIrIO& io, const QString& sourceFile, const QString& target,
                                            bool upright)
{
    int systemError = 0;
    RepairExifVersion(io);
    // Without EXIF one direct write is enough, and the source file is not opened.
    if (!io.Params().EXIF_HASEXIF) {
        try {
            io.SaveToFileJpeg(FileSystemPath(target));
            if (!io.Aborting)
                return QString();
            systemError = io.SaveSystemError;
        } catch (const EStreamError& e) {
            systemError = e.SystemError;
            LogCaughtError(lcViewer(), "save as: JPEG", e);
        } catch (const std::exception& e) {
            LogCaughtError(lcViewer(), "save as: JPEG", e);
        }
        return SaveFailedText(target, systemError);
    }
    bool ok = false;
    try {
        // The pixels are encoded into memory first, then joined with the metadata read from the
        // source. That read comes before the write, since source and target may be the same file.
        TMemoryStream encoded;
        if (EncodeJpegCopy(io, QString(), &encoded)) {
            TimgData data(255);
            if (!sourceFile.isEmpty())
                data.ReadFileMetadata(FileSystemPath(sourceFile));
            if (data.HasExifBlock() && data.Info) {
                const TIOParamsVals& p = io.Params();
                TIEBitmap* bmp = io.IEBitmap();
                // After a resize from 4000x3000 to 800x600 the source's block still names the old
                // size; these calls put in the values of the picture being written.
                data.Info->PatchResolutionInPlace(p.DPIX, p.DPIY);
                data.Info->PatchExifImageSize(bmp->Width(), bmp->Height());
                // The pixels were turned upright when the file was read.
                if (upright)
                    data.Info->PatchTagValueByName("Orientation", 1);
            }
            // Encoding leaves the position at the end, and the next step has to read from the
            // start.
            encoded.SetPosition(0);
            ok = data.WriteJpegFileWithMetadata(encoded, FileSystemPath(target));
            systemError = data.WriteSystemError;
        }
    } catch (const std::exception& e) {
        LogCaughtError(lcViewer(), "save as: JPEG with metadata", e);
        ok = false;
    }
    if (ok)
        return QString();
    // The two-argument arg() fills both places in one pass, so a "%2" inside the file name is not
    // taken for a placeholder.
    return QStringLiteral("Failed to save the file: %1\n%2").arg(ShownFileName(target), SaveFailureCause(systemError));
}

// The shown picture's load on a worker, and the hand-back of its result to the interface thread.
#include "viewer/PictureDocument.h"
#include "platform/qt/FileNameBytes.h"

#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "io/IEDetect.h"
#include "io/IEFormats.h"
#include "io/ImageIO.h"
#include "platform/core/Streams.h"
#include "platform/qt/ErrorGuards.h"
#include "platform/qt/ThreadHandOff.h"
#include "processing/ImageProcessor.h"
#include "shell/FileHelpers.h"
#include "viewer/PictureCommands.h"
#include "viewer/ShownPictureReads.h"
#include "viewer/ViewerLog.h"
#include "viewer/loading/AnimatedGifDecode.h"
#include "viewer/loading/CameraRawDecode.h"
#include "viewer/loading/FallbackDecoders.h"
#include "viewer/loading/WorkerLane.h"

#include <QFile>
#include <QMetaObject>
#include <QThreadPool>

#include <limits>

struct TPictureDocument::TJob {
    TPictureLoadRequest request;
    TPictureLoadResult result;
    std::atomic<bool> abort{false};
};

namespace {

const QString kReadFailure = QStringLiteral("Failed to read the file.");
const QString kDamagedFile = QStringLiteral("The file is damaged.");

// A JPEG at the scale its view needs; the full size follows by the full-size reload. The decode
// picks the scale from the stored size it has just read, so the header is read once. member:
// the bytes to read in place of the file.
bool LoadJpegScaled(TVaruzIrIO& io, TPictureLoadRequest& request, const std::filesystem::path& file,
                    TPictureLoadResult& r, TStream* member = nullptr)
{
    TIOParamsVals& p = io.Params();
    TJpegOpenScaleInput in = request.scale;
    int32_t scale = 1;
    p.TiffAutoUpright = p.JPEG_ENABLEADJUSTORIENTATION;
    p.JpegScaleChooser = [&](int32_t storedW, int32_t storedH) {
        in.ow = storedW;
        in.oh = storedH;
        scale = JpegOpenScale(in);
        return uint8_t(scale);
    };
    if (member)
        io.LoadFromStreamJpeg(*member);
    else if (request.start)
        r.startRowsTaken = request.start->Load(io, file, ioJPEG);
    else
        io.LoadFromFileFormat(file, ioJPEG);
    p.JpegScaleChooser = nullptr;
    if (scale != 1) {
        r.originalWidth = p.JpegStoredWidth;
        r.originalHeight = p.JpegStoredHeight;
    }
    return !io.Aborting;
}

// A GIF in which the built-in reader found no frame, as far as the system codec read it (its
// frame count, 0 when it read nothing either): its first picture is shown as any GIF's.
bool TakeGifThroughSystemCodec(int32_t frames, TIEBitmap* picture, TIOParamsVals& p)
{
    if (frames <= 0 || picture->Width() <= 1)
        return false;
    p.SetImageCount(frames);
    p.FILETYPE = ioGIF;
    return true;
}

// The file read by its content (a kind without a signature by its name); false when nothing
// could be read.
bool LoadByContent(TVaruzIrIO& io, TPictureLoadRequest& request, const std::filesystem::path& file,
                   TPictureLoadResult& r, const std::atomic<bool>& abort)
{
    TIOParamsVals& p = io.Params();
    // The start's worker has read the header of the picture named on the command line already.
    int32_t storedW = 0, storedH = 0;
    const bool headerKnown = request.start && request.start->StoredSizeOf(file, storedW, storedH);
    const int32_t type = headerKnown ? int32_t(ioJPEG) : IEFindFileFormatOrName(file);
    r.declaredType = type;
    if (type == 0)
        return false;
    p.JPEG_SCALE = 1;
    p.SetGetThumbnail(false);
    bool loaded = false;
    if (type == ioJPEG) {
        loaded = LoadJpegScaled(io, request, file, r);
    } else {
        io.LoadFromFileFormat(file, type);
        loaded = !io.Aborting;
    }
    // A GIF in which the built-in reader found no frame: the system codec may still read one.
    if (type == ioGIF && p.GIF_IMAGECOUNT == 0 && !abort.load() &&
        TakeGifThroughSystemCodec(LoadGifFrameWic(request.path, r.picture.get(), 0, p, &abort), r.picture.get(), p))
        loaded = true;
    // Stepping back into a multi-page TIFF continues from its last page.
    if (loaded && request.lastTiffPage && p.FILETYPE == ioTIFF && p.TIFF_IMAGECOUNT > 1) {
        p.SetImageIndex(p.TIFF_IMAGECOUNT - 1);
        io.LoadFromFileTIFF(file);
    }
    // An animation's first picture is composed here too: the interface thread only shows it.
    if (loaded && IsAnimatedGif(p))
        r.animation = DecodeAnimatedGif(file, abort);
    return loaded;
}

// An archive member from its bytes; false when nothing could be read.
bool LoadMember(TVaruzIrIO& io, TPictureLoadRequest& request, TPictureLoadResult& r, const std::atomic<bool>& abort)
{
    TIOParamsVals& p = io.Params();
    TCustomMemoryStream stream(request.member->Memory(), request.member->Size());
    int32_t type = DetectStreamFileType(stream);
    stream.SetPosition(0);
    // As for a file: a kind without a signature goes by the member's name.
    const bool byName = type == 0;
    if (byName)
        type = IEUnsignedFormatOfName(FileSystemPath(request.path));
    r.declaredType = type;
    if (type == 0)
        return false;
    p.JPEG_SCALE = 1;
    p.SetGetThumbnail(false);
    bool loaded = false;
    if (type == ioJPEG) {
        loaded = LoadJpegScaled(io, request, {}, r, &stream);
    } else {
        if (byName)
            io.LoadFromStreamFormat(stream, type);
        else
            io.LoadFromStream(stream);
        loaded = !io.Aborting && p.FILETYPE != 0;
    }
    // As for a file: a GIF member in which the built-in reader found no frame.
    if (type == ioGIF && p.GIF_IMAGECOUNT == 0 && !abort.load()) {
        stream.SetPosition(0);
        if (TakeGifThroughSystemCodec(LoadGifFrameWic(stream, r.picture.get(), 0, p, &abort), r.picture.get(), p))
            loaded = true;
    }
    if (loaded && request.lastTiffPage && p.FILETYPE == ioTIFF && p.TIFF_IMAGECOUNT > 1) {
        p.SetImageIndex(p.TIFF_IMAGECOUNT - 1);
        stream.SetPosition(0);
        io.LoadFromStream(stream);
    }
    if (loaded && IsAnimatedGif(p))
        r.animation = DecodeAnimatedGifFromStream(request.member, request.path.toStdString(), abort);
    return loaded;
}

// A camera RAW file through the loader its request names; false when nothing could be read.
bool LoadRaw(TVaruzIrIO& io, TPictureLoadRequest& request, const std::atomic<bool>& abort, TPictureLoadResult& r)
{
    TRawDecodeTarget target;
    target.bitmap = r.picture.get();
    target.io = &io;
    target.member = request.raw->member.get();
    target.abort = &abort;
    r.raw = std::make_shared<TRawDecodeOutcome>(rawdecode::DecodeRawFile(target, *request.raw));
    return rawdecode::HasPicture(r.picture.get());
}

}  // namespace

TPictureLoadResult TPictureDocument::Decode(TPictureLoadRequest& request, const std::atomic<bool>& abort,
                                           const std::function<void(bool waiting)>& fileInUse)
{
    TPictureLoadResult r;
    r.path = request.path;
    r.show = request.show;
    r.picture = std::make_unique<TIEBitmap>();
    r.picture->SetSizeThreshold(std::numeric_limits<int64_t>::max());
    r.picture->SetLocation(ieHeap);
    r.params = std::make_shared<TIOParamsVals>();
    TVaruzIrIO io(r.picture.get(), request.services);
    if (request.params)
        io.AssignParams(*request.params);
    // A newer request stops this one at the codec's next report.
    io.OnProgress = [&](void*, int32_t) {
        if (abort.load())
            io.Aborting = true;
    };
    const std::filesystem::path file = FileSystemPath(request.path);
    // A file that another program is still writing is waited for (some seconds at most, ended
    // by a newer request), then read as it is; the record of the shown file takes the state read.
    if (!request.member) {
        WaitWhileFileInUse(request.path, false, &abort, fileInUse);
        r.stamp = TFileStamp::Of(request.path);
    }
    const bool loaded = !abort.load() && (request.raw      ? LoadRaw(io, request, abort, r)
                                          : request.member ? LoadMember(io, request, r, abort)
                                          : request.psd    ? LoadPsdThroughPicture(io, request.path)
                                                           : LoadByContent(io, request, file, r, abort));
    io.OnProgress = nullptr;
    r.params->Assign(io.Params());
    if (!loaded || abort.load()) {
        r.error = io.Params().DataDamaged && !abort.load() ? kReadFailure + QStringLiteral("\n\n") + kDamagedFile
                                                           : kReadFailure;
        r.picture.reset();
        r.animation.reset();
    }
    return r;
}

TPictureDocument::TPictureDocument(TApply apply, QObject* parent) : TPictureDocument(std::move(apply), nullptr, parent)
{
}

TPictureDocument::TPictureDocument(TApply apply, TIEPlatformServicesPtr services, QObject* parent)
    : QObject(parent), apply_(std::move(apply)),
      gate_(std::make_shared<std::function<void(const TPictureLoadRequest&)>>()), pool_(new QThreadPool(this)),
      io_(std::make_unique<TVaruzIrIO>(nullptr, std::move(services))), proc_(std::make_unique<TVaruzIrProc>()),
      reads_(std::make_unique<TShownPictureReads>()), commands_(std::make_unique<TPictureCommands>(*this))
{
    reads_->SetOnFree([this] { commands_->ReadsEnded(); });
    // One load runs while a stale one winds down; the prefetch and the reload run one job each
    // beside them.
    pool_->setMaxThreadCount(4);
    prefetchLane_ = std::make_unique<TWorkerLane>(pool_, "prefetch");
    reloadLane_ = std::make_unique<TWorkerLane>(pool_, "full-size reload");
}

TPictureDocument::~TPictureDocument()
{
    Stop();
}

void TPictureDocument::Stop()
{
    commands_->Drop();
    reads_->StopAll();
    DropPending();
    prefetchLane_->Stop();
    reloadLane_->Stop();
    WaitHandedOff(*pool_);
}

void TPictureDocument::SetWorkerGate(std::function<void(const TPictureLoadRequest&)> gate)
{
    *gate_ = std::move(gate);
}

void TPictureDocument::WaitForWorkers()
{
    WaitHandedOff(*pool_);
}

void TPictureDocument::Request(TPictureLoadRequest request)
{
    SetFileInUse({});
    DropPending();
    auto job = std::make_shared<TJob>();
    job->request = std::move(request);
    pending_ = job;
    reads_->Release();
    const auto gate = gate_;
    StartHandedOff(*pool_, [this, job, gate] {
        if (!GuardThread(lcViewer(), "picture load", [&] {
                if (*gate)
                    (*gate)(job->request);
                // A request overtaken before its turn came is not read at all: on a busy machine
                // the stale reads would hold the workers the newest one waits for.
                if (job->abort.load()) {
                    job->result.path = job->request.path;
                    job->result.error = kReadFailure;
                    return;
                }
                job->result = Decode(job->request, job->abort, [this, job](bool waiting) {
                    PostHandedOff(this, [this, job, waiting] { NoteFileInUse(job, waiting); });
                });
            })) {
            job->result = TPictureLoadResult{};
            job->result.path = job->request.path;
            job->result.show = job->request.show;
            job->result.error = kReadFailure;
        }
        // The start's rows are freed here, off the interface thread.
        job->request.start.reset();
        PostHandedOff(this, [this, job] { Deliver(job); });
    });
    commands_->Requested(pending_->request.path);
}

void TPictureDocument::DropPending()
{
    if (pending_)
        pending_->abort.store(true);
    pending_.reset();
    fileInUse_.clear();
}

void TPictureDocument::NoteFileInUse(const std::shared_ptr<TJob>& job, bool waiting)
{
    // A stale read's wait is no wait of the window's.
    if (job == pending_)
        SetFileInUse(waiting ? job->request.path : QString());
}

void TPictureDocument::SetFileInUse(const QString& path)
{
    if (path == fileInUse_)
        return;
    fileInUse_ = path;
    emit FileInUseChanged(path);
}

void TPictureDocument::Cancel()
{
    commands_->Leaving();
    reads_->Release();
    if (!pending_)
        return;
    SetFileInUse({});
    DropPending();
    // A show drops the old load and asks for the new one in one go: the waits go on to that.
    if (droppedCheckPosted_)
        return;
    droppedCheckPosted_ = true;
    QMetaObject::invokeMethod(this, [this] { SettleDropped(); }, Qt::QueuedConnection);
}

void TPictureDocument::SettleDropped()
{
    droppedCheckPosted_ = false;
    if (!pending_)
        emit Settled(record_.CurrentFile, true);
}

QString TPictureDocument::LoadingPath() const
{
    return pending_ ? pending_->request.path : QString();
}

void TPictureDocument::Deliver(const std::shared_ptr<TJob>& job)
{
    // A result that a newer request has overtaken is never shown.
    if (job != pending_)
        return;
    SetFileInUse({});
    pending_.reset();
    // An apply that fails leaves the frame to its check of the shown record; the waits end.
    GuardHandler(lcViewer(), "picture apply", [&] { apply_(job->result); });
    emit Applied(job->result.path, job->result.Failed());
    emit Settled(job->result.path, job->result.Failed());
    commands_->Arrived(job->result.path);
}

void TPictureDocument::WhenApplied(QObject* owner, std::function<void(const QString& path, bool failed)> then)
{
    if (!pending_) {
        then(record_.CurrentFile, record_.LoadFailed);
        return;
    }
    auto link = std::make_shared<QMetaObject::Connection>();
    *link = connect(this, &TPictureDocument::Settled, owner,
                    [link, then = std::move(then)](const QString& path, bool failed) {
                        const auto run = then;  // the connection and its copy go with the disconnect
                        disconnect(*link);
                        run(path, failed);
                    });
}

/*
 * Implements the common part of TVaruzIrIO: which bitmap a job works on, how a load or save is
 * run, and how its outcome reaches the view, the file and the caller. The bitmap is owned,
 * borrowed from a caller, or tied to an attached view or image, and the attach methods switch
 * between these while keeping the registered callbacks in step. File loads go through
 * LoadFromFileWith to a format body and RunLoadBody; file saves go through SaveToFileWith,
 * RunSaveBody and CommitSave. The Aborting flag carries failure along both paths, and DoFinishWork
 * ends them.
 */
#include "io/ImageIO.h"

#include "codecs/BMPCodec.h"
#include "imaging/CoreServices.h"
#include "imaging/IEMessages.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEMask.h"
#include "imaging/TIOParamsVals.h"
#include "imaging/TImage.h"
#include "io/IEFormats.h"
#include "io/PlatformServices.h"
#include "platform/core/Errors.h"
#include "platform/core/Streams.h"
#include "platform/core/TSafeFileStream.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

constexpr int32_t kFileTypeBMP = 5;

// Sharing violations were the reason for retrying on the original platform; here only
// errors that can clear up by themselves are worth a second try.
bool IsTransient(int error)
{
    return error == EBUSY || error == ETXTBSY || error == EAGAIN || error == EINTR;
}

// Makes guardedTries attempts with a one-second pause after each transient error, then a last one
// whose exception goes to the caller. An argument of 4 means up to five attempts and four seconds
// of blocking. Errors that are not transient are passed on at once.
template <typename Open>
auto OpenWithRetry(int guardedTries, Open open)
{
    for (int i = 0; i < guardedTries; ++i) {
        try {
            return open();
        } catch (const EStreamError& e) {
            if (!IsTransient(e.SystemError))
                throw;
            std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        }
    }
    return open();
}

}  // namespace

std::unique_ptr<TSafeFileStream> IECreateFileRetry(const std::filesystem::path& fileName)
{
    return OpenWithRetry(4, [&] { return std::make_unique<TSafeFileStream>(fileName); });
}

std::unique_ptr<THandleStream> IEOpenFileStream(const std::filesystem::path& fileName, uint32_t mode)
{
    // The return type is spelled out because the lambda creates a TFileStream but has to yield a
    // pointer to its base class.
    return OpenWithRetry(3, [&]() -> std::unique_ptr<THandleStream> {
        return std::make_unique<TFileStream>(fileName, mode);
    });
}

// ---------------------------------------------------------------------------------------------

TVaruzIrIO::TVaruzIrIO()
{
    // New parameter records copy the LZW coders that the I/O unit's start-up installs.
    IEInitializeIOUnit();
    InitJobState();
    NewOwnedBitmap();
    fParams = std::make_unique<TIOParamsVals>(this);
}

// A null bitmap leaves the component with none, since SetIEBitmap drops the owned one; loads and
// saves then abort until something is attached. The constructor with services skips null and so
// keeps its owned bitmap.
TVaruzIrIO::TVaruzIrIO(TIEBitmap* bitmap) : TVaruzIrIO()
{
    SetAttachedIEBitmap(bitmap);
}

TVaruzIrIO::TVaruzIrIO(TIEBitmap* bitmap, TIEPlatformServicesPtr services) : TVaruzIrIO()
{
    fServices = std::move(services);
    if (bitmap)
        SetAttachedIEBitmap(bitmap);
}

const TIEPlatformServices& TVaruzIrIO::Services() const
{
    return IEServicesOrNone(fServices);
}

std::unique_ptr<TVaruzIrIO> TVaruzIrIO::CreateFromBitmap(TIEBitmap* bitmap)
{
    return std::make_unique<TVaruzIrIO>(bitmap);
}

TVaruzIrIO::~TVaruzIrIO()
{
    // Threads are waited for first, while the members they may use still exist. The callbacks go
    // last, so that a view or image that lives longer does not call into a destroyed object.
    WaitThreads(false);
    ClosePDFFile();
    ClosePSFile();
    RemoveViewCallback();
    RemoveImageNotification();
}

// Falls back to an empty bitmap of the component's own. The previous owned bitmap is destroyed
// here, so fIEBitmap is pointed at the new one in the same step.
void TVaruzIrIO::NewOwnedBitmap()
{
    fVclBitmap = nullptr;
    fOwnedBitmap = std::make_unique<TIEBitmap>();
    fOwnedBitmap->BWConversionMode = fBitmapOption ? 1 : 0;
    fIEBitmap = fOwnedBitmap.get();
}

// Has to run while fAttachedVaruzIr still names the view that issued the registration, which is
// why the attach methods call it before changing that pointer.
void TVaruzIrIO::RemoveViewCallback()
{
    if (fAttachedVaruzIr != nullptr && fViewRegistration != nullptr)
        fAttachedVaruzIr->RemoveBitmapChangeEvent(fViewRegistration);
    fViewRegistration = nullptr;
}

void TVaruzIrIO::RemoveImageNotification()
{
    if (fAttachedTImage != nullptr && fImageNotification != nullptr)
        fAttachedTImage->RemoveFreeNotification(fImageNotification);
    fImageNotification = nullptr;
}

void TVaruzIrIO::SetAttachedVaruzIr(TIEView* view)
{
    RemoveViewCallback();
    fAttachedVaruzIr = view;
    if (view == nullptr) {
        NewOwnedBitmap();
        return;
    }
    RemoveImageNotification();
    fAttachedTImage = nullptr;
    fOwnedBitmap.reset();
    fVclBitmap = view->GetBitmap();
    // A view with a TIEBitmap lends it directly. Otherwise the view's TBitmap is wrapped in an
    // owned TIEBitmap, and fVclBitmap stays set to mark that case.
    if (TIEBitmap* b = view->GetIEBitmap()) {
        fVclBitmap = nullptr;
        fIEBitmap = b;
    } else {
        fOwnedBitmap = std::make_unique<TIEBitmap>();
        if (fVclBitmap != nullptr)
            fOwnedBitmap->EncapsulateTBitmap(fVclBitmap, true);
        fIEBitmap = fOwnedBitmap.get();
    }
    fViewRegistration =
        view->RegisterBitmapChangeEvent([this](TIEView* sender, bool destroying) { ViewBitmapChanged(sender, destroying); });
}

void TVaruzIrIO::SetAttachedTImage(TImage* image)
{
    RemoveViewCallback();
    RemoveImageNotification();
    // Without its callback the view could go away unnoticed: it is forgotten too.
    fAttachedVaruzIr = nullptr;
    fAttachedTImage = image;
    if (image == nullptr) {
        NewOwnedBitmap();
        return;
    }
    if (!fOwnedBitmap) {
        fOwnedBitmap = std::make_unique<TIEBitmap>();
        fOwnedBitmap->BWConversionMode = fBitmapOption ? 1 : 0;
    }
    fVclBitmap = image->Bitmap();
    fOwnedBitmap->EncapsulateTBitmap(fVclBitmap, true);
    fIEBitmap = fOwnedBitmap.get();
    fImageNotification = image->FreeNotification([this](TImage* sender) {
        // The image is told while it still holds its picture; the registration dies with it.
        fImageNotification = nullptr;
        // The registration was cleared just above, so the detaching call does not try to remove it
        // from inside the image's own notification.
        if (sender == fAttachedTImage)
            SetAttachedTImage(nullptr);
    });
}

void TVaruzIrIO::ViewBitmapChanged(TIEView* sender, bool destroying)
{
    CoreGuardEntry("image io", [&] {
        if (destroying) {
            // The view frees its registrations and its bitmap: keep nothing of it.
            fViewRegistration = nullptr;
            if (sender == fAttachedVaruzIr) {
                fAttachedVaruzIr = nullptr;
                NewOwnedBitmap();
            }
            return;
        }
        if (fAttachedVaruzIr == nullptr)
            return;
        fVclBitmap = fAttachedVaruzIr->GetBitmap();
        // An owned bitmap here means the view's TBitmap is being wrapped, and the wrapper is
        // renewed around the new one. Without it the view's TIEBitmap is borrowed, and just the
        // pointer has to follow.
        if (fOwnedBitmap) {
            if (fVclBitmap != nullptr)
                fOwnedBitmap->EncapsulateTBitmap(fVclBitmap, true);
        } else if (TIEBitmap* b = fAttachedVaruzIr->GetIEBitmap()) {
            fIEBitmap = b;
            fVclBitmap = nullptr;
        }
        fParams->SetDpiX(fAttachedVaruzIr->DpiX());
        fParams->SetDpiY(fAttachedVaruzIr->DpiY());
    });
}

// The bitmap is borrowed and must outlive its use here. It must not be the component's own, which
// is destroyed before the pointer is stored. Callbacks are left alone; SetAttachedIEBitmap removes
// them first.
void TVaruzIrIO::SetIEBitmap(TIEBitmap* bitmap)
{
    fVclBitmap = nullptr;
    fOwnedBitmap.reset();
    fIEBitmap = bitmap;
}

void TVaruzIrIO::SetAttachedIEBitmap(TIEBitmap* bitmap)
{
    // Keeps the attachment's callbacks when nothing changes, so a view or image that goes
    // away later is still noticed.
    if (bitmap == nullptr && (fAttachedVaruzIr != nullptr || fAttachedTImage != nullptr))
        return;
    RemoveViewCallback();
    RemoveImageNotification();
    SetIEBitmap(bitmap);
    if (bitmap != nullptr) {
        fAttachedVaruzIr = nullptr;
        fAttachedTImage = nullptr;
    }
}

uint32_t TVaruzIrIO::Background() const
{
    return fAttachedVaruzIr != nullptr ? fAttachedVaruzIr->Background() : fBackground;
}

// Ignored while a view is attached, because Background() then answers with the view's colour.
void TVaruzIrIO::SetBackground(uint32_t colour)
{
    if (fAttachedVaruzIr == nullptr)
        fBackground = colour;
}

bool TVaruzIrIO::NativePixelFormat() const
{
    return fParams && fParams->NativePixelFormat;
}

void TVaruzIrIO::SetNativePixelFormat(bool value)
{
    if (fParams)
        fParams->NativePixelFormat = value;
}

// Applies to the current bitmap at once, borrowed or not, and is remembered for owned bitmaps
// created later by NewOwnedBitmap.
void TVaruzIrIO::SetBitmapOption(bool value)
{
    fBitmapOption = value;
    if (fIEBitmap != nullptr)
        fIEBitmap->BWConversionMode = value ? 1 : 0;
}

TBitmap* TVaruzIrIO::GetTBitmap()
{
    if (fIEBitmap != nullptr && fIEBitmap->Location() == ieTBitmap)
        return fIEBitmap->GetVclBitmap();
    return fVclBitmap;
}

// Returns false once Aborting is set, which a handler can do during the call; the caller is
// expected to stop then.
bool TVaruzIrIO::DoProgress(int32_t percent)
{
    if (OnProgress)
        OnProgress(this, percent);
    return !Aborting;
}

// Runs after failed jobs as well as good ones, so a handler has to look at Aborting to learn the
// outcome.
void TVaruzIrIO::DoFinishWork()
{
    ++fFinishCount;
    if (OnProgress)
        OnProgress(this, 100);
    if (OnFinishWork)
        OnFinishWork(this);
}

void TVaruzIrIO::Update()
{
    if (fVclBitmap != nullptr && fIEBitmap != nullptr)
        fIEBitmap->RemoveAlphaChannel();
    if (fAttachedVaruzIr != nullptr) {
        // A job hands the refresh to the view's own thread when the user interface has
        // installed the message hook; without one the view is refreshed here.
        if (!InJobThread() || !IEPostViewMessage(fAttachedVaruzIr, IEM_UPDATE))
            fAttachedVaruzIr->Update();
        fAttachedVaruzIr->ImageChange();
    } else if (fAttachedTImage != nullptr && fVclBitmap == fAttachedTImage->Bitmap()) {
        fAttachedTImage->Modified();
    }
}

bool TVaruzIrIO::MakeConsistentBitmap(TIEPixelFormatSet allowed)
{
    if (fIEBitmap == nullptr)
        return false;
    // The TBitmap may have changed since it was wrapped, so the wrapper is renewed before each
    // job.
    if (fVclBitmap != nullptr && fOwnedBitmap)
        fOwnedBitmap->EncapsulateTBitmap(fVclBitmap, true);
    if (allowed == 0)
        return true;
    // Bit n of the set stands for the pixel format with value n: a bitmap of format 5 passes if 1
    // << 5 = 32 is in the set. A format outside it gives false; nothing is converted here.
    return (allowed & (1u << fIEBitmap->PixelFormat())) != 0;
}

void TVaruzIrIO::CheckDPI()
{
    // A resolution of 0 or 1 counts as not given and is replaced by the default, separately for
    // each axis.
    if (fParams->DPIX < 2)
        fParams->SetDpiX(IEDefaultDpiX);
    if (fParams->DPIY < 2)
        fParams->SetDpiY(IEDefaultDpiY);
}

void TVaruzIrIO::AssignParams(const TVaruzIrIO& source)
{
    if (&source != this)
        fParams->Assign(*source.fParams);
}

void TVaruzIrIO::AssignParams(const TIOParamsVals& source)
{
    if (&source != fParams.get())
        fParams->Assign(source);
}

// True means an event handler dealt with the request or the user accepted the dialog. The PDF
// branch returns false even after its dialog was shown.
bool TVaruzIrIO::DoPreviews(uint16_t pages, void* parentWindow)
{
    bool handled = false;
    if (OnDoPreviews)
        OnDoPreviews(this, handled);
    if (handled)
        return true;
    if (fParams->FILETYPE == ioPDF) {
        if (fParams->PDF_TOBREL_ADVANCEDOPTIONS && Services().PdfOptionsDialog)
            Services().PdfOptionsDialog(*this, *fParams, parentWindow);
        return false;
    }
    // Without a dialog there is nothing to prepare the image for: it stays as it is.
    if (!Services().SaveOptionsDialog || !MakeConsistentBitmap(0))
        return false;
    ConvertTo24UnlessBilevel();
    const bool accepted = Services().SaveOptionsDialog(*this, pages, parentWindow);
    Update();
    return accepted;
}

TIEIOProgress TVaruzIrIO::MakeProgress()
{
    TIEIOProgress p;
    p.fOnProgress = OnProgress;
    p.Sender = this;
    // Points into this object, so codecs and handlers share one flag with the component; the
    // progress must not outlive it.
    p.Aborting = &Aborting;
    return p;
}

void TVaruzIrIO::ApplyAlphaMask(TIEMask* mask)
{
    if (mask == nullptr || fIEBitmap == nullptr)
        return;
    fIEBitmap->GetAlphaChannel()->AssignFromMask(mask);
}

// ---------------------------------------------------------------------------------------------
// BMP

void TVaruzIrIO::RunLoadBody(int32_t fileType, const TLoadStep& read, bool adjustDpi, bool dpiToView)
{
    Aborting = false;
    // An exception from the codec or the steps after it ends up as Aborting instead of reaching
    // the caller, and DoFinishWork still runs.
    if (!CoreGuard("image io", [&] {
        if (!MakeConsistentBitmap(0)) {
            Aborting = true;
        } else {
            fParams->ResetInfo();
            fIEBitmap->RemoveAlphaChannel();
            TIEIOProgress progress = MakeProgress();
            std::unique_ptr<TIEMask> mask;
            const bool finished = read(progress, mask);
            // Whatever the codec said, a load that leaves no picture has failed.
            if (!Aborting && fIEBitmap->IsEmpty())
                Aborting = true;
            // This is the body's own answer, separate from Aborting: an aborted load whose body
            // returned true still gets its resolution, mask and refresh. False skips all of that,
            // including the file type.
            if (finished) {
                CheckDPI();
                ApplyAlphaMask(mask.get());
                if (AutoAdjustDPI && adjustDpi)
                    AdjustDPI();
                if (fAttachedVaruzIr != nullptr && dpiToView)
                    fAttachedVaruzIr->SetDpi(fParams->DPIX, fParams->DPIY);
                // A stream has no name, so the previous one is dropped; LoadFromFileWith sets the
                // name after the body has returned.
                fParams->FILENAME.clear();
                fParams->FILETYPE = fileType;
                Update();
            }
        }
    })) {
        Aborting = true;
    }
    DoFinishWork();
}

void TVaruzIrIO::RunSaveBody(const std::function<void(TIEIOProgress&)>& write, TSafeFileStream* commit)
{
    Aborting = false;
    if (!CoreGuard("image io", [&] {
        if (MakeConsistentBitmap(0)) {
            TIEIOProgress progress = MakeProgress();
            write(progress);
        } else {
            Aborting = true;
        }
    })) {
        Aborting = true;
    }
    // Committing comes before the finish event, so a handler already sees a failed commit in
    // Aborting and SaveSystemError.
    CommitSave(commit);
    DoFinishWork();
}

void TVaruzIrIO::LoadFromFileWith(const std::filesystem::path& fileName, const std::function<void(TStream&)>& body)
{
    // Set before opening: if the file cannot be opened the exception leaves the flag raised.
    // RunLoadBody clears it once the job really starts.
    Aborting = true;
    TFileStream stream(fileName, fmOpenRead);
    body(stream);
    fParams->FILENAME = fileName.string();
}

void TVaruzIrIO::SaveToFileWith(const std::filesystem::path& fileName,
                                const std::function<void(TStream&, TSafeFileStream*)>& body)
{
    Aborting = true;
    auto stream = IECreateFileRetry(fileName);
    // The same stream is passed twice, as the target of the writes and as the file to commit or
    // discard at the end.
    body(*stream, stream.get());
}

int32_t TVaruzIrIO::LoadBodyBMP(TStream& stream, bool)
{
    RunLoadBody(kFileTypeBMP, [&](TIEIOProgress& progress, std::unique_ptr<TIEMask>& mask) {
        ReadBmpStream(stream, fIEBitmap, 0, *fParams, progress, false, false, mask, false);
        return true;
    });
    return 0;
}

void TVaruzIrIO::CommitSave(TSafeFileStream* commit)
{
    // Null means the caller saved to a stream of its own: there is nothing to commit, and
    // SaveSystemError keeps its earlier value.
    if (commit == nullptr)
        return;
    SaveSystemError = 0;
    if (Aborting) {
        // The error is fetched before Discard so that discarding cannot affect what is reported.
        SaveSystemError = commit->SystemError();
        commit->Discard();
    } else if (!commit->Commit()) {
        Aborting = true;
        SaveSystemError = commit->SystemError();
    }
}

void TVaruzIrIO::SaveBodyBMP(TStream& stream, TSafeFileStream* commit)
{
    RunSaveBody([&](TIEIOProgress& progress) { WriteBmpStream(stream, fIEBitmap, *fParams, progress); }, commit);
}

// ---------------------------------------------------------------------------------------------
// Stream header

int64_t TVaruzIrIO::BeginStreamHeader(TStream& stream, bool& failed)
{
    // Reserves 12 zero bytes, as the length is unknown until the data is written. The returned
    // position has to be handed to EndStreamHeader, so the stream must allow seeking back.
    const int64_t start = stream.Position();
    const uint8_t zero[12] = {};
    IEStreamWrite(stream, failed, zero, 12);
    return start;
}

void TVaruzIrIO::EndStreamHeader(TStream& stream, int64_t start, const char magic[4], bool& failed)
{
    const int64_t end = stream.Position();
    // The length leaves out the header itself: a start of 100 and an end of 1112 give 1000. It is
    // stored low byte first at offsets 8 to 11, here E8 03 00 00; the magic fills offsets 0 to 3
    // and offsets 4 to 7 stay zero.
    const auto length = static_cast<uint32_t>(std::max<int64_t>(0, end - start - 12));
    uint8_t h[12] = {};
    std::memcpy(h, magic, 4);
    for (int i = 0; i < 4; ++i)
        h[8 + i] = static_cast<uint8_t>(length >> (8 * i));
    stream.SetPosition(start);
    IEStreamWrite(stream, failed, h, 12);
    // Back to the end of the data, so that whatever is written next follows it instead of
    // overwriting it.
    stream.SetPosition(end);
}

bool TVaruzIrIO::ReadStreamHeader(TStream& stream, const char magic[4], uint32_t& length)
{
    const int64_t start = stream.Position();
    uint8_t h[12] = {};
    // A full 12 bytes, the magic and a zero byte right after it are required. On success the
    // stream stands at the data; otherwise it returns to where it was and length is left unset, so
    // the caller can try the bytes as something else.
    if (stream.Read(h, 12) == 12 && std::memcmp(h, magic, 4) == 0 && h[4] == 0) {
        length = static_cast<uint32_t>(h[8]) | (static_cast<uint32_t>(h[9]) << 8) |
            (static_cast<uint32_t>(h[10]) << 16) | (static_cast<uint32_t>(h[11]) << 24);
        return true;
    }
    stream.SetPosition(start);
    return false;
}

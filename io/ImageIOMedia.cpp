// The image I/O component's other sources: frames of video files, metafiles rendered at a
// chosen size and web addresses, through the platform services handed to the component (the
// metafiles through the metafile hook); and the acquisition objects it owns.
#include "imaging/IEMessages.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "io/IEFormats.h"
#include "io/ImageIO.h"
#include "io/PlatformServices.h"
#include "io/TIETWainParams.h"
#include "platform/core/Errors.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <vector>

// Brings pictures in from sources other than ordinary image files: video frames, metafiles drawn
// at a requested size and downloaded addresses; it also hands out the acquisition objects. Open
// video files and acquisition objects live in one state object made on first need, so a video file
// must be opened before its frames can be loaded, and opening another replaces it. Platform work
// goes through the hooks in Services(), which are tested before use, and guarded calls turn a
// failure into Aborting. Queued loads call themselves again from the job.
struct TIEMediaState {
    std::unique_ptr<TIEAviFile> Avi;
    std::unique_ptr<TIEDirectShow> MediaFile;
    int64_t FrameUnit = 1;   // position units per frame of the media file
    double FrameDelay = 0;   // hundredths of a second per frame of the media file
    std::unique_ptr<TIEWia> Wia;
    std::unique_ptr<TIEDirectShow> DShow;
    std::unique_ptr<TIETWainParams> TWain;

    // A destructor body runs before the members are destroyed, so both drivers are still alive
    // here and get disconnected before their pointers release them.
    ~TIEMediaState()
    {
        if (MediaFile)
            MediaFile->Disconnect();
        if (DShow)
            DShow->Disconnect();
    }
};

// The delete must stand where TIEMediaState is a complete type, otherwise its destructor, and with
// it the disconnecting, would not run.
void TIEMediaStateDeleter::operator()(TIEMediaState* state) const
{
    delete state;
}

// Creates the state on first use. Code that only asks whether something is open tests fMedia
// instead, so that asking creates nothing.
TIEMediaState& TVaruzIrIO::Media()
{
    if (!fMedia)
        fMedia.reset(new TIEMediaState);
    return *fMedia;
}

// ---------------------------------------------------------------------------------------------
// Acquisition objects

TIEWia* TVaruzIrIO::GetWIAParams()
{
    TIEMediaState& m = Media();
    // Made once and then kept. Without a hook, or when the hook yields nothing, the result is null
    // and the next call tries again.
    if (!m.Wia && Services().CreateWia) {
        m.Wia = Services().CreateWia(this);
        if (m.Wia)
            m.Wia->OnProgress = [this](int32_t percent) { return DoProgress(percent); };
    }
    return m.Wia.get();
}

TIEDirectShow* TVaruzIrIO::GetDShowParams()
{
    TIEMediaState& m = Media();
    if (!m.DShow && Services().CreateDirectShow) {
        m.DShow = Services().CreateDirectShow();
        // The window is handed over only at creation, and only if a view is attached by then.
        if (m.DShow && fAttachedVaruzIr != nullptr)
            m.DShow->SetNotifyWindow(fAttachedVaruzIr, IEM_DSHOWNEWFRAME, IEM_DSHOWEVENT);
    }
    return m.DShow.get();
}

TIETWainParams& TVaruzIrIO::TWainParams()
{
    TIEMediaState& m = Media();
    // Needs no platform hook to be created, which is why this accessor can return a reference
    // where the two above return a pointer that may be null.
    if (!m.TWain)
        m.TWain = std::make_unique<TIETWainParams>(this, false, fServices);
    return *m.TWain;
}

// ---------------------------------------------------------------------------------------------
// AVI files

int32_t TVaruzIrIO::OpenAVIFile(const std::filesystem::path& fileName)
{
    Aborting = false;
    // The previous file goes first, so a failed open leaves no file open and a frame total of 0.
    CloseAVIFile();
    fParams->AviFrameTotal = 0;
    fParams->FILENAME = fileName.string();
    fParams->FILETYPE = 0;
    std::unique_ptr<TIEAviFile> avi;
    if (!CoreGuardEntry("media", [&] {
        if (Services().OpenAviFile)
            avi = Services().OpenAviFile(fileName);
    })) {
        avi.reset();
    }
    // A negative length counts as a failed open. A length of 0 is accepted and also returns 0, so
    // only Aborting tells the two apart.
    if (!avi || avi->Length < 0) {
        Aborting = true;
        return 0;
    }
    Media().Avi = std::move(avi);
    fParams->AviFrameTotal = Media().Avi->Length;
    fParams->AviFramePeriod = 0;
    return Media().Avi->Length;
}

void TVaruzIrIO::LoadFromAVI(int32_t frameIndex)
{
    // The queued job runs this method again with the same index; the open file is looked up only
    // then, not when the job is queued.
    if (ShouldQueue())
        return StartAsyncJob(8, [this, frameIndex] { LoadFromAVI(frameIndex); });
    Aborting = false;
    TIEAviFile* avi = fMedia ? fMedia->Avi.get() : nullptr;
    // Valid indexes run from 0 to Length - 1: with 10 frames, 9 loads and 10 is refused.
    if (!MakeConsistentBitmap(0) || avi == nullptr || frameIndex < 0 || frameIndex >= avi->Length) {
        Aborting = true;
        DoFinishWork();
        return;
    }
    // The period is 1000 * Scale / Rate with the fraction cut off: Scale 1001 and Rate 30000 give
    // 33.37, stored as 33.
    fParams->AviFrameTotal = avi->Length;
    // A stream without a rate has no delay of its own rather than a division by zero.
    fParams->AviFramePeriod =
        avi->Rate > 0 ? static_cast<int32_t>(std::trunc(1000.0 * avi->Scale / avi->Rate)) : 0;
    TIEBitmap frame;
    // Stands as the depth if GetFrame does not set one.
    int32_t bitCount = 24;
    bool decoded = false;
    if (!CoreGuardEntry("media", [&] { decoded = avi->GetFrame(frameIndex, frame, bitCount); })) {
        decoded = false;
    }
    if (!decoded || frame.IsEmpty()) {
        Aborting = true;  // the bitmap stays as it was
        DoFinishWork();
        return;
    }
    fIEBitmap->Assign(&frame);
    // Records the depth of the source frame, split per channel: 15 bits become 3 samples of 5.
    // Depths not listed, such as 16 or 32, are recorded as 3 samples of 8.
    switch (bitCount) {
    case 1: fParams->BITSPERSAMPLE = 1; fParams->SAMPLESPERPIXEL = 1; break;
    case 4: fParams->BITSPERSAMPLE = 4; fParams->SAMPLESPERPIXEL = 1; break;
    case 8: fParams->BITSPERSAMPLE = 8; fParams->SAMPLESPERPIXEL = 1; break;
    case 15: fParams->BITSPERSAMPLE = 5; fParams->SAMPLESPERPIXEL = 3; break;
    default: fParams->BITSPERSAMPLE = 8; fParams->SAMPLESPERPIXEL = 3; break;
    }
    fParams->SetDpiX(IEDefaultDpiX);
    fParams->SetDpiY(IEDefaultDpiY);
    fParams->WIDTH = fIEBitmap->Width();
    fParams->HEIGHT = fIEBitmap->Height();
    // A palette kept from an earlier image would not belong to this frame.
    fParams->StoredPalette.clear();
    fParams->COLORMAPCOUNT = 0;
    Update();
    DoFinishWork();
}

void TVaruzIrIO::CloseAVIFile()
{
    if (fMedia)
        fMedia->Avi.reset();
}

// ---------------------------------------------------------------------------------------------
// Media files

int32_t TVaruzIrIO::OpenMediaFile(const std::filesystem::path& fileName)
{
    CloseMediaFile();
    // Failure is assumed until a frame count is known, so each early return below reports it
    // without further code.
    Aborting = true;
    if (!Services().CreateDirectShow)
        return 0;
    TIEMediaState& m = Media();
    int32_t count = 0;
    // A return inside the lambda leaves only the guarded part; count is then still 0 and Aborting
    // still true.
    const bool opened = CoreGuardEntry("media", [&] {
        m.MediaFile = Services().CreateDirectShow();
        if (!m.MediaFile)
            return;
        m.MediaFile->FileInput = fileName.string();
        m.MediaFile->EnableSampleGrabber = true;
        if (!m.MediaFile->Connect()) {
            CloseMediaFile();
            return;
        }
        m.MediaFile->Pause();
        m.MediaFile->SetTimeFormat(5);
        const int64_t duration = m.MediaFile->GetDuration();
        if (duration <= 0)
            return;  // the driver stays open until CloseMediaFile
        // The length is asked for again in a second time format that should count frames. The same
        // answer as before is taken to mean that the file cannot count them.
        m.MediaFile->SetTimeFormat(1);
        int64_t frames = m.MediaFile->GetDuration();
        m.FrameUnit = 1;
        bool delayKnown = true;
        if (frames == duration) {
            // Not seekable by frames: positions are media times, one average frame apart.
            const int64_t average = m.MediaFile->GetAvgTimePerFrame();
            // With a duration of 100000000 and an average of 400000 this gives 250 frames and a
            // FrameUnit of 400000.
            if (average > 0) {
                frames = duration / average;
                m.FrameUnit = average;
            } else {
                frames = 1;
                delayKnown = false;
            }
        }
        // A zero frame duration or count means "unknown": one frame without a delay.
        if (frames <= 0) {
            frames = 1;
            delayKnown = false;
        }
        // The duration counts ten-millionths of a second: 100000000 is 10 seconds, which over 250
        // frames makes 4 hundredths each.
        m.FrameDelay = delayKnown ? static_cast<double>(duration) / 10000000.0 / static_cast<double>(frames) * 100.0
                                  : 0.0;
        // Only the returned count is capped to 32 bits; the delay above was worked out from the
        // full number.
        count = static_cast<int32_t>(std::min<int64_t>(frames, INT32_MAX));
        Aborting = false;
        fParams->MEDIAFILE_FRAMECOUNT = count;
        fParams->FILETYPE = 0;
        fParams->FILENAME = fileName.string();
        int32_t width = 0, height = 0;
        std::string subtype;
        m.MediaFile->GetVideoFormat(width, height, subtype);
        fParams->WIDTH = width;
        fParams->HEIGHT = height;
    });
    // A failure after the count was found, for instance while reading the video format, still
    // returns 0 and sets Aborting again.
    if (!opened) {
        Aborting = true;
        return 0;
    }
    return count;
}

void TVaruzIrIO::LoadFromMediaFile(int32_t frameIndex)
{
    if (!IsMediaFileOpen())
        return;
    TIEMediaState& m = Media();
    fParams->SetImageIndex(frameIndex);
    if (!CoreGuardEntry("media", [&] {
        m.MediaFile->SetPosition(0);
        // The index becomes a position in the file's own units: frame 10 is position 4000000 with
        // a FrameUnit of 400000, and simply 10 when the file seeks by frames.
        m.MediaFile->SetPosition(static_cast<int64_t>(frameIndex) * m.FrameUnit);
        Aborting = !MakeConsistentBitmap(0) || !m.MediaFile->GetSample(fIEBitmap);
    })) {
        Aborting = true;
    }
    // Rounded to whole hundredths, so a delay of 4.17 is stored as 4.
    fParams->MEDIAFILE_FRAMEDELAYTIME = static_cast<int32_t>(std::lround(m.FrameDelay));
    Update();
}

void TVaruzIrIO::CloseMediaFile()
{
    // Does nothing when no file is open, so OpenMediaFile can call it both before opening and
    // after a failed Connect.
    if (fMedia && fMedia->MediaFile) {
        fMedia->MediaFile->Disconnect();
        fMedia->MediaFile.reset();
    }
}

bool TVaruzIrIO::IsMediaFileOpen() const
{
    return fMedia && fMedia->MediaFile;
}

// ---------------------------------------------------------------------------------------------
// Metafiles

void IEMetafileImportSize(int32_t mw, int32_t mh, int32_t width, int32_t height, int32_t& outWidth,
                          int32_t& outHeight)
{
    // A negative side is to be worked out: two negatives take the metafile's own size, one follows
    // the other by proportion. A 1000 x 500 metafile asked for at width 300 and height -1 becomes
    // 300 x 150. The products are 64-bit because two 32-bit sides can overflow.
    int64_t w = width, h = height;
    if (width < 0 && height < 0) {
        w = mw;
        h = mh;
    } else if (width < 0) {
        w = mh > 0 ? static_cast<int64_t>(height) * mw / mh : 0;
    } else if (height < 0) {
        h = mw > 0 ? static_cast<int64_t>(mh) * width / mw : 0;
    }
    constexpr int64_t limit = 16000;
    // The longer side is cut to the limit and the shorter scaled first, while the old length is
    // still there to divide by: 32000 x 8000 becomes 16000 x 4000. A very thin picture can reach 0
    // here, which ImportMetafile treats as a failure.
    if (w > limit || h > limit) {
        if (w >= h) {
            h = h * limit / w;
            w = limit;
        } else {
            w = w * limit / h;
            h = limit;
        }
    }
    outWidth = static_cast<int32_t>(std::max<int64_t>(w, 0));
    outHeight = static_cast<int32_t>(std::max<int64_t>(h, 0));
}

void TVaruzIrIO::ImportMetafile(const std::filesystem::path& fileName, int32_t width, int32_t height,
                                bool transparent)
{
    if (ShouldQueue())
        return StartAsyncJob(9, [this, fileName, width, height, transparent] {
            // The import throws when the metafile cannot be opened, so the job runs it inside
            // RunLoadGuarded.
            RunLoadGuarded([&] { ImportMetafile(fileName, width, height, transparent); });
        });
    Aborting = false;
    // A side of 0 ends the call with nothing drawn; only negative sides ask for a computed size.
    if (width == 0 || height == 0 || !MakeConsistentBitmap(0)) {
        DoFinishWork();
        return;
    }
    fParams->ResetInfo();
    std::unique_ptr<TIEMetafile> metafile;
    if (Services().OpenMetafile)
        metafile = Services().OpenMetafile(fileName);
    if (!metafile) {
        Aborting = true;
        throw EIEMetafileError("Not a readable metafile: " + fileName.string());
    }
    int32_t w = 0, h = 0;
    IEMetafileImportSize(metafile->Width, metafile->Height, width, height, w, h);
    TIEBitmap render;
    if (w == 0 || h == 0 || !render.Allocate(w, h, ie24BGR)) {
        Aborting = true;
        DoFinishWork();
        return;
    }
    // A metafile paints only what its records cover, so the rest of the picture shows this colour.
    render.Fill(static_cast<double>(Background()));
    // Drawing goes to a separate bitmap, so a failure leaves the component's pixels alone,
    // although fParams has already been reset.
    if (!metafile->Draw(render)) {
        Aborting = true;
        DoFinishWork();
        return;
    }
    fParams->FILENAME = fileName.string();
    fParams->FILETYPE = metafile->Enhanced ? ioEMF : ioWMF;
    fParams->BITSPERSAMPLE = 8;
    fParams->SAMPLESPERPIXEL = 3;
    fParams->WIDTH = w;
    fParams->HEIGHT = h;
    fParams->SetDpiX(IEDefaultDpiX);
    fParams->SetDpiY(IEDefaultDpiY);
    fParams->StoredPalette.clear();
    fParams->COLORMAPCOUNT = 0;
    if (fAttachedVaruzIr != nullptr)
        fAttachedVaruzIr->SetDpi(fParams->DPIX, fParams->DPIY);
    fIEBitmap->AssignTaking(&render);
    fIEBitmap->RemoveAlphaChannel();
    if (transparent) {
        // Drawn a second time over a colour no drawing is likely to use: what still has that
        // colour was not drawn and becomes transparent.
        constexpr uint8_t keyR = 3, keyG = 2, keyB = 1;
        TIEBitmap keyed;
        bool keyDrawn = keyed.Allocate(w, h, ie24BGR);
        if (keyDrawn) {
            // The packed colour holds red in its lowest byte, here 0x010203, while the pixels lie
            // in blue, green, red order; hence the reversed comparison below.
            keyed.Fill(static_cast<double>(keyR | (keyG << 8) | (keyB << 16)));
            keyDrawn = metafile->Draw(keyed);
        }
        // If the second drawing fails, the import still succeeds, just without transparency.
        if (keyDrawn) {
            TIEBitmap* alpha = fIEBitmap->GetAlphaChannel();
            bool full = true;
            std::vector<uint8_t> row(static_cast<size_t>(w) * 3);
            for (int32_t y = 0; y < h; ++y) {
                std::memcpy(row.data(), keyed.Scanline(y), row.size());
                auto* a = static_cast<uint8_t*>(alpha->Scanline(y));
                for (int32_t x = 0; x < w; ++x) {
                    const uint8_t* p = row.data() + static_cast<size_t>(x) * 3;
                    const bool key = p[0] == keyB && p[1] == keyG && p[2] == keyR;
                    a[x] = key ? 0 : 255;
                    full = full && !key;
                }
            }
            // True only if no pixel kept the key colour, that is, if the whole picture is opaque.
            alpha->Full = full;
        }
    }
    Update();
    DoFinishWork();
}

// ---------------------------------------------------------------------------------------------
// Web addresses

std::string TIEHttpAddress::Url() const
{
    return Scheme + "://" + Host + ":" + std::to_string(Port) + Path;
}

// Splits an http or https address into its parts. It returns false for another scheme, for an
// empty host or when no slash follows the host; parts may be partly filled by then.
bool IEParseHttpAddress(const std::string& address, TIEHttpAddress& parts)
{
    // Eight characters cover the longer prefix. Only this copy is lowered, so the scheme matches
    // in any case and the path keeps its own.
    std::string lower = address.substr(0, 8);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    size_t start = 0;
    if (lower.rfind("http://", 0) == 0) {
        parts.Scheme = "http";
        parts.Port = 80;
        start = 7;
    } else if (lower.rfind("https://", 0) == 0) {
        parts.Scheme = "https";
        parts.Port = 443;
        start = 8;
    } else {
        return false;
    }
    const size_t slash = address.find('/', start);
    if (slash == std::string::npos)
        return false;
    std::string host = address.substr(start, slash - start);
    parts.Path = address.substr(slash);
    // A bracketed numeric address keeps its own colons.
    const size_t bracket = host.rfind(']');
    // For "[a:b]:8080" the search starts at the bracket and finds the colon before 8080, not the
    // one inside.
    const size_t colon = host.find(':', bracket == std::string::npos ? 0 : bracket);
    if (colon != std::string::npos) {
        const std::string port = host.substr(colon + 1);
        host.erase(colon);
        // At most five digits keep stoi within range. An unusable port such as 70000 is not an
        // error: it is dropped and the scheme's default stays.
        if (!port.empty() && port.size() <= 5 &&
            std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); })) {
            const int32_t number = std::stoi(port);
            if (number > 0 && number <= 65535)
                parts.Port = number;
        }
    }
    parts.Host = host;
    return !host.empty();
}

void TVaruzIrIO::LoadFromURL(const std::string& address)
{
    if (!Services().HttpGet) {
        Aborting = true;
        return;
    }
    if (ShouldQueue())
        return StartAsyncJob(10, [this, address] { LoadFromURL(address); });
    Aborting = false;
    TIEHttpAddress parts;
    if (!IEParseHttpAddress(address, parts))
        return FailLoad();
    TIEHttpResult result;
    if (!CoreGuardEntry("media", [&] {
        // The hook also asks while nothing arrives: only new data is reported.
        int64_t reported = 0;
        result = Services().HttpGet(parts.Url(), [this, &reported](int64_t received, int64_t total) {
            // An unknown total is reported as no progress at all, which also avoids dividing by
            // zero; 50 of 200 bytes gives 25.
            if (total > 0 && received != reported && OnProgress)
                DoProgress(static_cast<int32_t>(received * 100 / total));
            reported = received;
            // Once Aborting is set, by the progress handler for example, the hook is told not to
            // go on.
            return !Aborting;
        });
    })) {
        result.Ok = false;
    }
    // An interrupted or failed download is discarded without loading what arrived.
    if (!result.Ok || Aborting)
        return FailLoad();
    // The stream reads the bytes held by result, which is declared earlier and so outlives it.
    TCustomMemoryStream stream(result.Body.data(), static_cast<int64_t>(result.Body.size()));
    LoadFromStream(stream);
}

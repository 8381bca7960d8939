// TVaruzIrIO: choosing the format of a load or save (by content, by extension, by file type
// id), the parameter-only reads, the codec path of built-in formats without operations of
// their own, DPI adjustment and the acquisition hook.
//
// Every load that loads nothing (unknown extension, undetected content, a missing file, a
// format whose codec is not part of the build) ends with Aborting set and one OnFinishWork,
// so that no caller takes it for a success or waits for an end that never comes.
#include "imaging/IEResample.h"
#include "imaging/IEResampleNearest.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEFileBuffer.h"
#include "imaging/TIEMask.h"
#include "imaging/TIOParamsVals.h"
#include "io/IEDetect.h"
#include "io/IEFormats.h"
#include "io/ImageIO.h"
#include "platform/core/Errors.h"
#include "platform/core/Streams.h"
#include "platform/core/TSafeFileStream.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

namespace {

// Turns a file name, stream or buffer into a format id and hands the work to that format. The id
// comes from the content, from the extension or from the caller; the format's record then leads
// either to the built-in dispatch or to the ReadFunction and WriteFunction of a plug-in. Loads run
// inside RunLoadGuarded, which compares the finish and job counters before and after to see
// whether an end was announced. Aborting, fParams and fIEBitmap are shared by these paths, so the
// order in which a path resets, fills and tests them matters. After a successful load AdjustDPI
// may resample the picture.
std::string LowerExtension(const std::filesystem::path& fileName)
{
    std::string e = fileName.extension().string();
    // The parameter is unsigned char because std::tolower is undefined for negative values, which
    // a plain char above 127 can be. The dot stays in the result: "Photo.JPG" gives ".jpg", and a
    // name without an extension gives an empty string.
    std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return e;
}

// The stream header magic of a format, or nullptr.
const char* StreamHeaderMagic(int32_t fileType)
{
    // The formats named here can be wrapped in a stream header; for the others nullptr switches
    // header handling off in both the codec load and the codec save.
    switch (fileType) {
    case ioJPEG: return "JFIF";
    case ioTIFF: return "TIFF";
    case ioPCX: return "PCX2";
    default: return nullptr;
    }
}

// Built-in ids that SaveToFileByExtension reaches by these extensions, in this order.
struct TSaveExtension {
    const char* ext;
    int32_t id;
};
// SaveToFileByExtension searches this table before the registry, so an extension listed here goes
// to the built-in writer even if a plug-in claims it too. Entries must be lower case with the dot,
// because they are compared with the result of LowerExtension.
const TSaveExtension kSaveExtensions[] = {
    {".jpg", ioJPEG}, {".jpeg", ioJPEG}, {".jpe", ioJPEG}, {".jp2", ioJP2}, {".j2k", ioJ2K}, {".jpc", ioJ2K},
    {".j2c", ioJ2K},  {".pcx", ioPCX},   {".dcx", ioDCX},  {".gif", ioGIF}, {".tif", ioTIFF}, {".tiff", ioTIFF},
    {".fax", ioTIFF}, {".g3f", ioTIFF},  {".g3n", ioTIFF}, {".png", ioPNG}, {".bmp", ioBMP}, {".dib", ioBMP},
    {".rle", ioBMP},  {".tga", ioTGA},   {".targa", ioTGA}, {".vda", ioTGA}, {".icb", ioTGA}, {".vst", ioTGA},
    {".win", ioTGA},  {".pxm", ioPXM},   {".pbm", ioPXM},  {".pgm", ioPXM}, {".ppm", ioPXM}, {".ico", ioICO},
    {".wbmp", ioWBMP}, {".ps", ioPS},    {".eps", ioPS},   {".pdf", ioPDF},
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Failure paths

void TVaruzIrIO::FailLoad()
{
    // The flag is set before the end is announced, so that code reacting to the end already sees a
    // failure.
    Aborting = true;
    DoFinishWork();
}

// Wraps a load so that it ends exactly once in the cases where op itself stays silent. Guards may
// nest, as when LoadFromFile calls LoadFromFileByName: once the inner one has announced the end,
// the outer one finds the counter changed and adds nothing.
void TVaruzIrIO::RunLoadGuarded(const std::function<void()>& op)
{
    const int32_t finished = fFinishCount;
    const int32_t started = fJobsStarted;
    if (!CoreGuard("image io", [&] { op(); })) {
        Aborting = true;
    }
    // Both counters unchanged means that op neither finished nor passed the work to a job, for
    // example because opening the file threw. A started job announces its own end later, so
    // FailLoad must not run then.
    if (fFinishCount == finished && fJobsStarted == started)
        FailLoad();
}

// ---------------------------------------------------------------------------------------------
// Finding the format

int32_t IEFindFileFormat(const std::filesystem::path& fileName, bool verifyExtension)
{
    // Without a name there is nothing to open, and callers get the same answer as for undetected
    // content.
    if (fileName.empty())
        return ioUnknown;
    int32_t result = ioUnknown;
    // A file that is missing or cannot be read makes the guard return false; the caller sees
    // ioUnknown and no exception.
    const bool read = CoreGuard("image io", [&] {
        TFileStream stream(fileName, fmOpenRead);
        result = DetectStreamFileType(stream);
    });
    if (!read)
        return ioUnknown;
    // Camera files can be built on the TIFF structure, so content alone reports them as TIFF. The
    // extension settles it, but only in this direction: a RAW extension on PNG content still gives
    // ioPNG.
    const TIEFileFormatInfo* byExt = IEFindFormatByExtension(LowerExtension(fileName));
    if (byExt != nullptr && byExt->FileType == ioRAW && result == ioTIFF)
        result = ioRAW;
    // With verification the extension must be registered and agree with the content. PNG content
    // named "x.jpg" gives ioUnknown here, but ioPNG when verifyExtension is false.
    if (verifyExtension && result != ioUnknown) {
        if (byExt == nullptr)
            return ioUnknown;
        if (result == ioICO || result == ioCUR)
            return byExt->FileType;
        if (result != byExt->FileType)
            return ioUnknown;
    }
    return result;
}

// Answers ioWBMP or ioUnknown, nothing else. The WBMP record must also have a read function, so a
// name is not reported as loadable when nothing can read it.
int32_t IEUnsignedFormatOfName(const std::filesystem::path& fileName)
{
    const TIEFileFormatInfo* r = IEFindFormatByExtension(LowerExtension(fileName));
    return r != nullptr && r->FileType == ioWBMP && r->ReadFunction != nullptr ? r->FileType : ioUnknown;
}

// Content wins; the name is asked only when content gives nothing. Since an unreadable file also
// counts as undetected, a missing "a.wbmp" can still come back as ioWBMP, so the answer does not
// prove that the file exists.
int32_t IEFindFileFormatOrName(const std::filesystem::path& fileName)
{
    const int32_t byContent = IEFindFileFormat(fileName, false);
    return byContent != ioUnknown || fileName.empty() ? byContent : IEUnsignedFormatOfName(fileName);
}

// ---------------------------------------------------------------------------------------------
// Loads

void TVaruzIrIO::LoadFromFile(const std::filesystem::path& fileName)
{
    RunLoadGuarded([&] {
        // The extension is not verified here, so a PNG file renamed to "x.jpg" loads as PNG. The
        // name decides only when the content is not recognised.
        const int32_t id = IEFindFileFormat(fileName, false);
        if (id != ioUnknown)
            LoadFromFileFormat(fileName, id);
        else
            LoadFromFileByName(fileName);
    });
}

void TVaruzIrIO::LoadFromFileByName(const std::filesystem::path& fileName)
{
    RunLoadGuarded([&] {
        // Tested before the extension is looked at, so that the AVI branch below also has a bitmap
        // to load into.
        if (fIEBitmap == nullptr || fileName.empty())
            return FailLoad();
        // A name is always a file, also one that starts with "http://" (a valid relative
        // folder here): addresses load only through an explicit call.
        const std::string ext = LowerExtension(fileName);
        if (ext == ".avi") {
            // The job calls this method again from its start. The name is captured by value
            // because the caller's path object may be gone when the job runs.
            if (ShouldQueue())
                return StartAsyncJob(0, [this, fileName] { LoadFromFileByName(fileName); });
            OpenAVIFile(fileName);
            LoadFromAVI(0);
            CloseAVIFile();
            // Name and type are recorded only after frame 0 has loaded, so a failed AVI load does
            // not claim the file as its source.
            if (!Aborting) {
                fParams->FILENAME = fileName.string();
                fParams->FILETYPE = ioAVI;
            }
            return;
        }
        const TIEFileFormatInfo* r = IEFindFormatByExtension(ext);
        if (r == nullptr)
            return FailLoad();
        // The built-in route does its own queue test and reports its own failures, so nothing is
        // reset or queued before it.
        if (r->InternalFormat)
            return DispatchFileLoad(fileName, r->FileType);
        const int32_t id = r->FileType;
        // The old name, type and info go before the read function is tested. A plug-in without a
        // reader therefore fails without leaving the previous picture's data in fParams.
        fParams->FILENAME.clear();
        fParams->FILETYPE = 0;
        fParams->ResetInfo();
        if (r->ReadFunction == nullptr)
            return FailLoad();
        if (ShouldQueue())
            return StartAsyncJob(0, [this, fileName] { LoadFromFileByName(fileName); });
        LoadFromFileRegistry(fileName, id);
    });
}

// Takes the caller's id as given: neither the content nor the extension is checked against it. An
// id without a record ends in FailLoad.
void TVaruzIrIO::LoadFromFileFormat(const std::filesystem::path& fileName, int32_t fileType)
{
    RunLoadGuarded([&] {
        const TIEFileFormatInfo* r = IEFindFormatById(fileType);
        if (r == nullptr)
            return FailLoad();
        if (r->InternalFormat)
            return DispatchFileLoad(fileName, fileType);
        fParams->ResetInfo();
        fParams->FILENAME.clear();
        fParams->FILETYPE = 0;
        if (r->ReadFunction == nullptr)
            return FailLoad();
        if (ShouldQueue())
            return StartAsyncJob(5, [this, fileName, fileType] { LoadFromFileFormat(fileName, fileType); });
        LoadFromFileRegistry(fileName, fileType);
    });
}

// The registry read path of plug-in formats, after the reset and the queue test.
void TVaruzIrIO::LoadFromFileRegistry(const std::filesystem::path& fileName, int32_t fileType)
{
    // Looked up again because the callers pass only the id; this also covers a record that is gone
    // by the time a queued job runs.
    const TIEFileFormatInfo* r = IEFindFormatById(fileType);
    if (r == nullptr || r->ReadFunction == nullptr)
        return FailLoad();
    // Aborting stays true until the file is open. If the stream constructor throws, the exception
    // goes up to RunLoadGuarded with the failure already marked.
    Aborting = true;
    if (!MakeConsistentBitmap(0))
        return FailLoad();
    TFileStream stream(fileName, fmOpenRead);
    Aborting = false;
    TIEIOProgress progress = MakeProgress();
    fParams->FILENAME = fileName.string();
    fParams->FILETYPE = fileType;
    // The inner guard keeps a throwing plug-in from skipping Update and DoFinishWork below. The
    // argument false asks for the whole picture; the parameter-only reads pass true.
    if (!CoreGuardEntry("plug-in", [&] { r->ReadFunction(stream, fIEBitmap, *fParams, false, progress); })) {
        Aborting = true;
    }
    if (!Aborting && fIEBitmap->IsEmpty())
        Aborting = true;  // a plug-in that leaves no picture has failed, whatever it said
    // AdjustDPI comes first because it may change DPIX or DPIY, and the attached view must get the
    // values that fit the resampled picture.
    if (!Aborting) {
        if (AutoAdjustDPI)
            AdjustDPI();
        if (fAttachedVaruzIr != nullptr)
            fAttachedVaruzIr->SetDpi(fParams->DPIX, fParams->DPIY);
    }
    Update();
    DoFinishWork();
}

void TVaruzIrIO::LoadFromStream(TStream& stream)
{
    RunLoadGuarded([&] {
        // Detection reads from the stream, so the starting position is kept and restored before a
        // reader gets the stream. A picture that starts at byte 100 is thus read from byte 100,
        // also when a queued job detects it a second time.
        const int64_t position = stream.Position();
        const int32_t id = DetectStreamFileType(stream);
        const TIEFileFormatInfo* r = IEFindFormatById(id);
        if (r == nullptr)
            return FailLoad();
        stream.SetPosition(position);
        // A WBMP guess from stream content is refused; such a stream loads through
        // LoadFromStreamFormat or LoadFromStreamWBMP, where the caller names the format.
        if (r->InternalFormat)
            return id == ioWBMP ? FailLoad() : DispatchStreamLoad(stream, id);
        // The job holds a reference to the stream, so the caller must keep the stream alive and
        // untouched until the job ends.
        if (ShouldQueue())
            return StartAsyncJob(1, [this, &stream] { LoadFromStream(stream); });
        LoadFromStreamRegistry(stream, id);
    });
}

// Reads from the current position as the given format, without detection or rewinding. A queued
// call refers to the caller's stream, which must outlive the job.
void TVaruzIrIO::LoadFromStreamFormat(TStream& stream, int32_t fileType)
{
    RunLoadGuarded([&] {
        const TIEFileFormatInfo* r = IEFindFormatById(fileType);
        if (r == nullptr)
            return FailLoad();
        if (r->InternalFormat)
            return DispatchStreamLoad(stream, fileType);
        if (ShouldQueue())
            return StartAsyncJob(6, [this, &stream, fileType] { LoadFromStreamFormat(stream, fileType); });
        LoadFromStreamRegistry(stream, fileType);
    });
}

// The stream counterpart of LoadFromFileRegistry. FILENAME stays empty because the picture has no
// file, and since there is nothing to open, Aborting can be cleared before the bitmap is checked.
void TVaruzIrIO::LoadFromStreamRegistry(TStream& stream, int32_t fileType)
{
    fParams->ResetInfo();
    fParams->FILENAME.clear();
    fParams->FILETYPE = 0;
    const TIEFileFormatInfo* r = IEFindFormatById(fileType);
    if (r == nullptr || r->ReadFunction == nullptr)
        return FailLoad();
    Aborting = false;
    if (!MakeConsistentBitmap(0))
        return FailLoad();
    TIEIOProgress progress = MakeProgress();
    fParams->FILETYPE = fileType;
    if (!CoreGuardEntry("plug-in", [&] { r->ReadFunction(stream, fIEBitmap, *fParams, false, progress); })) {
        Aborting = true;
    }
    if (!Aborting && fIEBitmap->IsEmpty())
        Aborting = true;  // a plug-in that leaves no picture has failed, whatever it said
    if (AutoAdjustDPI && !Aborting)
        AdjustDPI();
    if (fAttachedVaruzIr != nullptr)
        fAttachedVaruzIr->SetDpi(fParams->DPIX, fParams->DPIY);
    Update();
    DoFinishWork();
}

void TVaruzIrIO::LoadFromBuffer(const void* buffer, int64_t size, int32_t fileType)
{
    // A job must not read through a wrapper that ends with this call: queue the buffer load
    // itself (the caller keeps the buffer alive until the job ends).
    if (ShouldQueue())
        return StartAsyncJob(1, [this, buffer, size, fileType] { LoadFromBuffer(buffer, size, fileType); });
    // A negative size becomes an empty stream. The wrapper lives on this call's stack, which is
    // why the queue test has to come before it.
    TIEMemStream stream(buffer, std::max<int64_t>(0, size));
    // ioUnknown asks for detection by content; another id is used without a check.
    if (fileType == ioUnknown)
        LoadFromStream(stream);
    else
        LoadFromStreamFormat(stream, fileType);
}

// ---------------------------------------------------------------------------------------------
// Saves

void TVaruzIrIO::SaveToFileByExtension(const std::filesystem::path& fileName)
{
    // A save that cannot start sets Aborting and returns without calling DoFinishWork, so the
    // caller has to look at the flag.
    if (fileName.empty()) {
        Aborting = true;
        return;
    }
    const std::string ext = LowerExtension(fileName);
    for (const auto& e : kSaveExtensions) {
        if (ext == e.ext)
            return SaveToFileBuiltin(fileName, e.id);
    }
    const TIEFileFormatInfo* r = IEFindFormatByExtension(ext);
    if (r == nullptr || r->WriteFunction == nullptr) {
        Aborting = true;
        return;
    }
    if (r->InternalFormat) {
        // A built-in format reached by one of its other extensions: its record's function is
        // only a capability mark, the save itself is the format's own.
        if (IsWritableBuiltin(r->FileType))
            SaveToFileBuiltin(fileName, r->FileType);
        else
            Aborting = true;
        return;
    }
    if (ShouldQueue())
        return StartAsyncJob(0, [this, fileName] { SaveToFileByExtension(fileName); });
    // Aborting stays true until the target has been created, so a failure in IECreateFileRetry
    // cannot look like a finished save.
    Aborting = true;
    if (!MakeConsistentBitmap(0))
        return DoFinishWork();
    // Plug-in writers get either 1-bit or 24-bit pixels. The conversion happens before the file is
    // created and changes the current bitmap itself, not a copy.
    ConvertTo24UnlessBilevel();
    auto stream = IECreateFileRetry(fileName);
    Aborting = false;
    TIEIOProgress progress = MakeProgress();
    fParams->FILENAME = fileName.string();
    fParams->FILETYPE = r->FileType;
    if (!CoreGuardEntry("plug-in", [&] { r->WriteFunction(*stream, fIEBitmap, *fParams, progress); })) {
        Aborting = true;
    }
    // Comes after the guard, so that the outcome of the write is already in Aborting when the save
    // is committed.
    CommitSave(stream.get());
    DoFinishWork();
}

void TVaruzIrIO::SaveToStreamFormat(TStream& stream, int32_t fileType)
{
    if (IsWritableBuiltin(fileType))
        return SaveToStreamBuiltin(stream, fileType);
    const TIEFileFormatInfo* r = IEFindFormatById(fileType);
    // Built-in formats that got past the first test have no writer, for example ioRAW and ioCUR.
    // They are refused here so that a function in their record is not called as if it were a
    // plug-in.
    if (r == nullptr || r->WriteFunction == nullptr || r->InternalFormat) {
        Aborting = true;
        return;
    }
    if (ShouldQueue())
        return StartAsyncJob(6, [this, &stream, fileType] { SaveToStreamFormat(stream, fileType); });
    RunSaveBody(
        [&](TIEIOProgress& progress) {
            ConvertTo24UnlessBilevel();
            fParams->FILETYPE = fileType;
            if (!CoreGuardEntry("plug-in", [&] { r->WriteFunction(stream, fIEBitmap, *fParams, progress); }))
                Aborting = true;
        },
        nullptr);
}

// Works in place: an 8-bit picture becomes 24-bit and stays so after the save. 1-bit pictures keep
// their format, and ieNone has no pixels to convert.
void TVaruzIrIO::ConvertTo24UnlessBilevel()
{
    const TIEPixelFormat f = fIEBitmap->PixelFormat();
    if (f != ie1bit && f != ie24BGR && f != ieNone)
        fIEBitmap->SetPixelFormat(ie24BGR);
}

// ---------------------------------------------------------------------------------------------
// Built-in formats through their codec line

void TVaruzIrIO::SyncLoadFromStreamCodec(TStream& stream, int32_t fileType)
{
    const TIEBuiltinCodec codec = IEBuiltinCodec(fileType);
    if (codec.Read == nullptr) {
        Aborting = true;  // the format's codec is not part of this build
        DoFinishWork();
        return;
    }
    // WBMP takes no part in DPI adjustment. GIF and PXM do, but like WBMP they do not pass a
    // resolution on to the view.
    const bool adjustDpi = fileType != ioWBMP;
    const bool dpiToView = fileType != ioGIF && fileType != ioPXM && fileType != ioWBMP;
    RunLoadBody(fileType, [&](TIEIOProgress& progress, std::unique_ptr<TIEMask>& mask) {
        // Stream header: JPEG looks for one always, TIFF and PCX when StreamHeaders is on.
        const char* magic = StreamHeaderMagic(fileType);
        const int64_t headerStart = stream.Position();
        uint32_t length = 0;
        bool headed = false;
        if (magic != nullptr && (fileType == ioJPEG || StreamHeaders)) {
            headed = ReadStreamHeader(stream, magic, length);
            // With StreamHeaders on, a TIFF stream without its header is an error. A JPEG without
            // one is normal and is read as a bare image.
            if (!headed && fileType == ioTIFF) {
                Aborting = true;
                return false;
            }
            if (!headed && fileType == ioPCX) {
                // The older PCX header: "PCX" without a usable length; the data follow it.
                char old[4] = {};
                // The four bytes are read where the failed ReadStreamHeader left the stream, so
                // this relies on it going back to headerStart. With "PCX" and a zero byte at 100
                // the data start at 104; otherwise reading starts again at 100.
                if (stream.Read(old, 4) == 4 && std::memcmp(old, "PCX", 3) == 0 && old[3] == 0)
                    stream.SetPosition(headerStart + 4);
                else
                    stream.SetPosition(headerStart);
            }
        }
        codec.Read(stream, fIEBitmap, *fParams, false, progress, mask);
        // Skips to the end of the wrapped image however much the codec consumed, so that the next
        // item in the stream can be read. A header at 100 with length 5000 leaves the stream at
        // 100 + 12 + 5000 = 5112.
        if (headed)
            stream.SetPosition(headerStart + 12 + static_cast<int64_t>(length));
        return true;
    }, adjustDpi, dpiToView);
}

void TVaruzIrIO::SyncSaveToStreamCodec(TStream& stream, int32_t fileType, TSafeFileStream* commit)
{
    RunSaveBody(
        [&](TIEIOProgress& progress) {
            // Looked up inside the body, so that a format without a writer still ends through
            // RunSaveBody like other failed saves.
            const TIEBuiltinCodec codec = IEBuiltinCodec(fileType);
            if (codec.Write == nullptr) {
                Aborting = true;
                return;
            }
            if (codec.ConvertTo24)
                ConvertTo24UnlessBilevel();
            const char* magic = StreamHeaderMagic(fileType);
            // A non-null commit marks a file save, and files get no stream header. For JPEG,
            // writing one depends on StreamHeaders although the load looks for it regardless.
            const bool headed = magic != nullptr && StreamHeaders && commit == nullptr;
            bool failed = false;
            const int64_t start = headed ? BeginStreamHeader(stream, failed) : 0;
            codec.Write(stream, fIEBitmap, *fParams, progress);
            // A PCX header is written only over a complete image.
            if (headed && (fileType != ioPCX || !Aborting))
                EndStreamHeader(stream, start, magic, failed);
            // Header errors are collected in failed and turned into Aborting at the end, so a good
            // image behind a broken header still counts as a failed save.
            if (failed)
                Aborting = true;
        },
        commit);
}

// ---------------------------------------------------------------------------------------------
// Parameter-only reads

void TVaruzIrIO::ParamsFromStreamCodec(TStream& stream, int32_t fileType)
{
    // Reads only the parameters, passing true to the reader. The progress object carries just the
    // address of Aborting, through which a reader can report failure. Nothing is guarded here;
    // both callers wrap the call and announce the end.
    TIEIOProgress progress;
    progress.Aborting = &Aborting;
    const TIEFileFormatInfo* r = IEFindFormatById(fileType);
    if (r != nullptr && !r->InternalFormat) {
        if (r->ReadFunction == nullptr)
            Aborting = true;
        else
            r->ReadFunction(stream, fIEBitmap, *fParams, true, progress);
    } else {
        // Reached for built-in formats and for ids without a record. The mask exists because the
        // codec signature needs one and is dropped afterwards.
        const TIEBuiltinCodec codec = IEBuiltinCodec(fileType);
        if (codec.Read == nullptr || fileType == ioUnknown) {
            Aborting = true;
        } else {
            std::unique_ptr<TIEMask> mask;
            codec.Read(stream, fIEBitmap, *fParams, true, progress, mask);
        }
    }
    // A failed read must not leave the requested type standing as if it had been confirmed.
    if (Aborting)
        fParams->FILETYPE = ioUnknown;
}

void TVaruzIrIO::ParamsFromFileFormat(const std::filesystem::path& fileName, int32_t fileType)
{
    fParams->FILETYPE = fileType;
    fParams->ResetInfo();
    // True until the file is open, so that a missing file counts as failed; the codec then starts
    // with a cleared flag.
    Aborting = true;
    if (!CoreGuardEntry("image io", [&] {
        TFileStream stream(fileName, fmOpenRead);
        Aborting = false;
        ParamsFromStreamCodec(stream, fileType);
    })) {
        fParams->FILETYPE = ioUnknown;
        Aborting = true;
    }
    // The name is recorded even after a failure, while FILETYPE is ioUnknown then.
    fParams->FILENAME = fileName.string();
    DoFinishWork();
}

void TVaruzIrIO::ParamsFromStreamFormat(TStream& stream, int32_t fileType)
{
    fParams->FILETYPE = fileType;
    fParams->ResetInfo();
    // A stale flag from an earlier operation must not make this read look failed.
    Aborting = false;
    if (!CoreGuardEntry("image io", [&] { ParamsFromStreamCodec(stream, fileType); })) {
        fParams->FILETYPE = ioUnknown;
        Aborting = true;
    }
    DoFinishWork();
}

void TVaruzIrIO::ParamsFromFile(const std::filesystem::path& fileName)
{
    // Parameter reads have no queue test and are complete on return. Undetected content is passed
    // on as ioUnknown, which ends with Aborting set and one DoFinishWork.
    ParamsFromFileFormat(fileName, IEFindFileFormat(fileName, false));
}

void TVaruzIrIO::ParamsFromStream(TStream& stream)
{
    int32_t id = ioUnknown;
    // If detection throws, id keeps ioUnknown and the next call reports the failure in the usual
    // way.
    CoreGuard("image io", [&] { id = DetectStreamFileType(stream); });
    ParamsFromStreamFormat(stream, id);
}

// ---------------------------------------------------------------------------------------------
// Resolution

namespace {

// The size that makes both resolutions equal, or false when nothing changes.
bool AdjustedSize(const TIOParamsVals& p, int32_t& newWidth, int32_t& newHeight, bool& heightChanges)
{
    const int32_t dx = p.DPIX, dy = p.DPIY;
    // A resolution below 1 is treated as not known; equal ones need no work.
    if (dx < 1 || dy < 1 || dx == dy)
        return false;
    const int32_t w = p.WIDTH, h = p.HEIGHT;
    newWidth = w;
    newHeight = h;
    // The shorter side is rescaled and the longer kept; a square changes its width. 1000 x 500 at
    // 200 x 100 dpi gives 500 / 100 * 200 = 1000, so 1000 x 1000 at 200 dpi, still 5 by 5 inches.
    // 500 x 1000 at the same dpi gives a width of 500 / 200 * 100 = 250.
    heightChanges = h < w;
    const double v = heightChanges ? std::trunc(static_cast<double>(h) / dy * dx)
                                   : std::trunc(static_cast<double>(w) / dx * dy);
    // Checked while still a double, because converting a value outside the int32_t range is
    // undefined. A result that truncates to 0, such as height 1 going from 300 to 100 dpi, also
    // means no change.
    if (!(v >= 1 && v <= 2147483647.0))
        return false;
    (heightChanges ? newHeight : newWidth) = static_cast<int32_t>(v);
    return newWidth >= 1 && newHeight >= 1;
}

// Gives the changed side the other side's resolution together with its new size. Must run only
// once the resampled pixels exist, or the parameters would describe a picture that is not there.
void CommitAdjustedSize(TIOParamsVals& p, int32_t newWidth, int32_t newHeight, bool heightChanges)
{
    if (heightChanges) {
        p.SetDpiY(p.DPIX);
        p.HEIGHT = newHeight;
    } else {
        p.SetDpiX(p.DPIY);
        p.WIDTH = newWidth;
    }
}

// source resampled to newWidth x newHeight (24-bit linear when filtered, else nearest in its own
// format), or nullptr when the target cannot be allocated.
std::unique_ptr<TIEBitmap> ResampledCopy(TIEBitmap* source, int32_t newWidth, int32_t newHeight, bool filtered)
{
    auto dest = std::make_unique<TIEBitmap>();
    if (filtered) {
        // The linear filter works on 24-bit pixels. The conversion is made on the source itself,
        // so the caller's bitmap changes format too.
        source->SetPixelFormat(ie24BGR);
        if (!dest->Allocate(newWidth, newHeight, ie24BGR))
            return nullptr;
        IEResampleFastLinear(source, dest.get(), nullptr, {});
    } else {
        if (!dest->Allocate(newWidth, newHeight, source->PixelFormat()))
            return nullptr;
        // Without the palette the copied indices of a palette picture would have no colours.
        source->CopyPaletteTo(dest.get());
        IEResampleNearest(source, dest.get());
    }
    return dest;
}

}  // namespace

void TVaruzIrIO::AdjustDPI()
{
    if (!MakeConsistentBitmap(0) || fIEBitmap->Width() < 1 || fIEBitmap->Height() < 1)
        return;
    int32_t newWidth = 0, newHeight = 0;
    bool heightChanges = false;
    if (!AdjustedSize(*fParams, newWidth, newHeight, heightChanges))
        return;
    auto dest = ResampledCopy(fIEBitmap, newWidth, newHeight, FilteredAdjustDPI);
    if (!dest)
        return;  // too large for the pixel limit: the image stays as loaded
    // Alpha is a bitmap of its own and is scaled separately, by nearest neighbour even when the
    // colours were filtered.
    if (fIEBitmap->HasAlphaChannel()) {
        TIEBitmap* alpha = dest->GetAlphaChannel();
        if (alpha != nullptr)
            IEResampleNearest(fIEBitmap->GetAlphaChannel(), alpha);
    }
    // The result is assigned into the existing bitmap, so pointers to fIEBitmap stay valid. The
    // parameters follow after the pixels.
    fIEBitmap->Assign(dest.get());
    CommitAdjustedSize(*fParams, newWidth, newHeight, heightChanges);
}

// Returns either the bitmap passed in, when nothing changes or memory is short, or a new one that
// the caller owns. The original is not freed, so callers must compare the two pointers before
// deleting anything.
TIEBitmap* IEAdjustDPIBitmap(TIEBitmap* bitmap, TIOParamsVals& params, bool filtered)
{
    if (bitmap == nullptr || bitmap->Width() < 1 || bitmap->Height() < 1)
        return bitmap;
    int32_t newWidth = 0, newHeight = 0;
    bool heightChanges = false;
    if (!AdjustedSize(params, newWidth, newHeight, heightChanges))
        return bitmap;
    auto dest = ResampledCopy(bitmap, newWidth, newHeight, filtered);
    if (!dest)
        return bitmap;
    CommitAdjustedSize(params, newWidth, newHeight, heightChanges);
    return dest.release();
}

// ---------------------------------------------------------------------------------------------
// Acquisition

void TVaruzIrIO::DoAcquireBitmap(TIEBitmap* ABitmap, bool& Handled)
{
    // Without a handler Handled keeps the value the caller gave it, which is false in
    // AcquireBitmapHook.
    if (OnAcquireBitmap)
        OnAcquireBitmap(this, ABitmap, Handled);
}

void TVaruzIrIO::AcquireBitmapHook(TIEBitmap* ABitmap, TIOParamsVals*& Params)
{
    // Counts every call, including those that a handler takes over or that find no usable bitmap.
    ++fAcquireCount;
    if (!MakeConsistentBitmap(0))
        return;
    bool handled = false;
    DoAcquireBitmap(ABitmap, handled);
    if (handled)
        return;
    // Params is redirected only when this object takes the picture. It then points at the object's
    // own parameters, which the caller must not delete.
    Params = fParams.get();
    fIEBitmap->Assign(ABitmap);
    if (AutoAdjustDPI)
        AdjustDPI();
    Update();
}

void TVaruzIrIO::ClearAcquireState()
{
    // Resets just the counter; the last acquired picture and its parameters stay.
    fAcquireCount = 0;
}

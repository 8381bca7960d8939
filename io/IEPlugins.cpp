/*
 * Loads shared libraries that export the IEX_ entry points, registers the formats they declare,
 * and runs their reads, writes and tests for the host. IELoadPlugin builds one record per format;
 * the try, read and write functions look that record up by file type id and open a TPluginSession
 * on it. The session takes the format's lock if it has one, obtains a handle and installs the
 * callbacks, whose context is a TPluginJob pointing at the stream, parameters and progress of the
 * call. Results are fetched with IEX_GetInfo while the session is alive, then copied as pixel rows
 * or decoded as an embedded JPEG.
 */
#include "io/IEPlugins.h"

#include "io/RawPreview.h"
#include "platform/core/Errors.h"

#include "codecs/ExifBlock.h"
#include "imaging/CoreServices.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "io/IEFormats.h"
#include "io/ImageIO.h"
#include "platform/core/Streams.h"

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <cfenv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

namespace {

extern "C" {
using TInitialize = TIEXHandle (*)(int32_t formatIndex);
using TFinalize = void (*)(TIEXHandle handle);
using TGetInfo = void* (*)(TIEXHandle handle, int32_t code);
using TSetInfo = void (*)(TIEXHandle handle, int32_t code, void* value);
using TSetCallBacks = void (*)(TIEXHandle handle, TIEPluginProgressCallback, TIEPluginStreamReadCallback,
                               TIEPluginStreamWriteCallback, TIEPluginStreamSeekCallback,
                               TIEPluginStreamGetPosCallback, TIEPluginStreamGetSizeCallback,
                               TIEPluginGetParamCallback, TIEPluginSetParamCallback, void* context);
using TExecuteRead = void (*)(TIEXHandle handle, int32_t preview);
using TExecuteWrite = void (*)(TIEXHandle handle);
using TExecuteTry = int32_t (*)(TIEXHandle handle);
}

// Index of each entry point in TIEPluginRecord::EntryPoints.
enum TEntry { eRead, eWrite, eTry, eAddParameter, eSetCallBacks, eInitialize, eFinalize, eGetInfo, eSetInfo };
// The order must match TEntry: the loader stores the address of name e in slot e, and Entry later
// picks the slot by the enum value. Swapping two names would call one function through the other's
// signature.
const char* const kEntryNames[9] = {"IEX_ExecuteRead",  "IEX_ExecuteWrite", "IEX_ExecuteTry",
                                    "IEX_AddParameter", "IEX_SetCallBacks", "IEX_Initialize",
                                    "IEX_Finalize",     "IEX_GetInfo",      "IEX_SetInfo"};

// The caller must name the function type that belongs to e, since the cast checks nothing. The
// slot needs no null test, because IELoadPlugin keeps a record only when all nine addresses were
// found.
template <typename F>
F Entry(const TIEPluginRecord& r, TEntry e)
{
    return reinterpret_cast<F>(r.EntryPoints[e]);
}

// What the callbacks reach of the job: each part may be absent.
struct TPluginJob {
    // These pointers are borrowed. The library holds the job's address as its callback context, so
    // the job has to outlive the session; the functions below declare it first for that reason.
    TIEIOProgress* progress = nullptr;
    TStream* stream = nullptr;
    TIOParamsVals* params = nullptr;
};

// The callbacks run inside the library's frames: nothing may be thrown through them.
extern "C" void PluginProgress(int32_t percent, void* context)
{
    CoreGuard("plug-in", [&] {
        auto* job = static_cast<TPluginJob*>(context);
        if (job->progress != nullptr && job->progress->HasHandler())
            job->progress->Report(percent);
    });
}

// Gives the library the number of bytes read. Bad arguments, a missing stream and an exception in
// the host all come back as 0, so the library sees a failure as the end of the data.
extern "C" int32_t PluginStreamRead(void* buffer, int32_t count, void* context)
{
    return CoreGuarded<int32_t>("plug-in", 0, [&]() -> int32_t {
        auto* job = static_cast<TPluginJob*>(context);
        if (job->stream == nullptr || buffer == nullptr || count <= 0)
            return 0;
        return static_cast<int32_t>(job->stream->Read(buffer, count));
    });
}

// The counterpart of PluginStreamRead for saving: 0 stands for nothing written, whether the
// arguments were unusable or the stream threw.
extern "C" int32_t PluginStreamWrite(const void* buffer, int32_t count, void* context)
{
    return CoreGuarded<int32_t>("plug-in", 0, [&]() -> int32_t {
        auto* job = static_cast<TPluginJob*>(context);
        if (job->stream == nullptr || buffer == nullptr || count <= 0)
            return 0;
        return static_cast<int32_t>(job->stream->Write(buffer, count));
    });
}

extern "C" void PluginStreamSeek(int32_t position, void* context)
{
    CoreGuard("plug-in", [&] {
        auto* job = static_cast<TPluginJob*>(context);
        // A negative position is taken as the start of the stream.
        if (job->stream != nullptr)
            job->stream->SetPosition(std::max<int32_t>(0, position));
    });
}

extern "C" int64_t PluginStreamGetPos(void* context)
{
    return CoreGuarded<int64_t>("plug-in", 0, [&]() -> int64_t {
        auto* job = static_cast<TPluginJob*>(context);
        return job->stream != nullptr ? job->stream->Position() : 0;
    });
}

extern "C" int64_t PluginStreamGetSize(void* context)
{
    return CoreGuarded<int64_t>("plug-in", 0, [&]() -> int64_t {
        auto* job = static_cast<TPluginJob*>(context);
        return job->stream != nullptr ? job->stream->Size() : 0;
    });
}

// The library's buffer is IEX_PARAM_BUFFER_SIZE bytes: a longer text (a long file name, a
// metadata field) is cut so it cannot write past it.
extern "C" void PluginGetParam(const char* name, char* value, void* context)
{
    CoreGuard("plug-in", [&] {
        auto* job = static_cast<TPluginJob*>(context);
        if (job->params == nullptr || name == nullptr || value == nullptr)
            return;
        const std::string text = job->params->GetParamByKeyword(name);
        // One byte is kept for the terminator. A text of 5000 characters is cut to 4095 bytes and
        // the zero goes to value[4095], the last byte of the buffer; a text of 10 puts it at
        // value[10].
        const size_t n = std::min(text.size(), static_cast<size_t>(IEX_PARAM_BUFFER_SIZE - 1));
        std::memcpy(value, text.data(), n);
        value[n] = 0;
    });
}

extern "C" void PluginSetParam(const char* name, const char* value, void* context)
{
    CoreGuard("plug-in", [&] {
        auto* job = static_cast<TPluginJob*>(context);
        if (job->params != nullptr && name != nullptr && value != nullptr)
            job->params->SetParamByKeyword(name, value);
    });
}


// Reads an integer item through the pointer the library returns. A null pointer counts as 0, so an
// item the library does not offer looks like a zero size, no flags or no formats.
int32_t InfoInt(const TIEPluginRecord& r, TIEXHandle handle, int32_t code)
{
    const auto* p = static_cast<const int32_t*>(Entry<TGetInfo>(r, eGetInfo)(handle, code));
    return p != nullptr ? *p : 0;
}

// Copies the text out of the library's memory, so the result stays usable after the handle is
// finalized. A null pointer gives an empty string.
std::string InfoText(const TIEPluginRecord& r, TIEXHandle handle, int32_t code)
{
    const auto* p = static_cast<const char*>(Entry<TGetInfo>(r, eGetInfo)(handle, code));
    return p != nullptr ? std::string(p) : std::string();
}

// One working context of a format, from IEX_Initialize to IEX_Finalize, under the format's lock
// when it has one.
class TPluginSession {
public:
    // The lock comes first, so that for a format with a lock even IEX_Initialize never overlaps
    // another session. The callbacks are installed before the constructor ends, which means any
    // later execute call can already reach the job.
    TPluginSession(const TIEPluginRecord& record, TPluginJob& job) : r_(record)
    {
        if (r_.Lock)
            lock_ = std::unique_lock(*r_.Lock);
        handle_ = Entry<TInitialize>(r_, eInitialize)(r_.FormatIndex);
        Entry<TSetCallBacks>(r_, eSetCallBacks)(handle_, PluginProgress, PluginStreamRead, PluginStreamWrite,
                                                 PluginStreamSeek, PluginStreamGetPos, PluginStreamGetSize,
                                                 PluginGetParam, PluginSetParam, &job);
    }
    // The destructor's body runs before the members are destroyed, so the context is finalized
    // while lock_ is still held.
    ~TPluginSession() { Entry<TFinalize>(r_, eFinalize)(handle_); }
    TPluginSession(const TPluginSession&) = delete;
    TPluginSession& operator=(const TPluginSession&) = delete;

    TIEXHandle Handle() const { return handle_; }
    int32_t Int(int32_t code) const { return InfoInt(r_, handle_, code); }
    void* Pointer(int32_t code) const { return Entry<TGetInfo>(r_, eGetInfo)(handle_, code); }
    // The library gets the address of this function's own parameter, which is gone after the call:
    // it has to copy the integer at once. SetPointer differs in passing the value itself as the
    // data.
    void SetInt(int32_t code, int32_t value) const { Entry<TSetInfo>(r_, eSetInfo)(handle_, code, &value); }
    void SetPointer(int32_t code, void* value) const { Entry<TSetInfo>(r_, eSetInfo)(handle_, code, value); }

private:
    // A reference to the registered record, which must stay registered for as long as the session
    // exists.
    const TIEPluginRecord& r_;
    // Owns no mutex when the record has no Lock; sessions of such a format may run side by side.
    std::unique_lock<std::mutex> lock_;
    TIEXHandle handle_ = nullptr;
};

// Drops an abort left over from an earlier job, so that the flag afterwards speaks of this one.
// The progress may carry no flag at all.
void ClearAbort(TIEIOProgress& progress)
{
    if (progress.Aborting != nullptr)
        *progress.Aborting = false;
}

// Bytes of one row in the exchange layout.
int64_t ExchangeRowBytes(int32_t width, int32_t bitCount)
{
    // Rounds up to whole bytes, without padding to a larger unit: 10 pixels of 1 bit give (10 + 7)
    // / 8 = 2 bytes, 5 pixels of 24 bits give (120 + 7) / 8 = 15. The widening comes before the
    // multiplication so that wide rows do not overflow 32 bits.
    return (static_cast<int64_t>(width) * bitCount + 7) / 8;
}

// Swapping is its own inverse, so the same routine serves rows coming from a library and rows
// going to one. The row must hold three bytes per pixel.
void SwapRedBlue(uint8_t* row, int32_t width)
{
    for (int32_t x = 0; x < width; ++x, row += 3)
        std::swap(row[0], row[2]);
}

// Copies the library's rows into bitmap (already allocated w x h in its format).
void CopyRowsIn(const uint8_t* data, TIEBitmap* bitmap, bool swap24)
{
    const int32_t w = bitmap->Width(), h = bitmap->Height();
    const int64_t rowBytes = ExchangeRowBytes(w, bitmap->BitCount());
    const bool is24 = bitmap->PixelFormat() == ie24BGR;
    for (int32_t y = 0; y < h; ++y) {
        auto* row = static_cast<uint8_t*>(bitmap->Scanline(y));
        // The source rows lie rowBytes apart, while the destination is asked for row by row, so
        // whatever padding the bitmap uses does not matter here.
        std::memcpy(row, data + rowBytes * y, static_cast<size_t>(rowBytes));
        if (is24 && swap24)
            SwapRedBlue(row, w);
    }
}

void SetSampleLayout(TIOParamsVals& params, int32_t format)
{
    // Indexed by the pixel format code: bits per sample, then samples per pixel. Code 5, for
    // example, gives 8 bits and 3 samples. The range test below keeps row 0 unused and leaves the
    // parameters untouched for codes outside 1 to 8.
    static const int32_t kLayout[9][2] = {{0, 0}, {1, 1}, {8, 1}, {8, 1}, {16, 1}, {8, 3}, {32, 1}, {8, 4}, {16, 3}};
    if (format < 1 || format > 8)
        return;
    params.BITSPERSAMPLE = kLayout[format][0];
    params.SAMPLESPERPIXEL = kLayout[format][1];
}

// The pixels a library handed back, into bitmap.
void TakePixels(TIEBitmap* bitmap, TIOParamsVals& params, int32_t w, int32_t h, int32_t format, const uint8_t* data)
{
    // Anything unusable leaves the bitmap as it was and reports nothing; IEPluginRead makes the
    // same tests on size, format and data to raise the abort.
    if (bitmap == nullptr || data == nullptr || w <= 0 || h <= 0 || format < 1 || format > 8)
        return;
    const auto f = static_cast<TIEPixelFormat>(format);
    // These formats go straight into the target. Any other format is kept as it is when the caller
    // asked for native pixels, and otherwise takes the detour through a temporary bitmap below.
    if (params.NativePixelFormat || f == ie1bit || f == ie24BGR) {
        if (bitmap->Allocate(w, h, f))
            CopyRowsIn(data, bitmap, true);
        return;
    }
    // The rows are first stored in their own format, converted there to 24 bits, and then moved to
    // the caller's bitmap. The target is not touched until the conversion is done, and not at all
    // if the allocation fails.
    TIEBitmap temp;
    if (!temp.Allocate(w, h, f))
        return;
    CopyRowsIn(data, &temp, false);
    temp.SetPixelFormat(ie24BGR);
    temp.MoveContentTo(bitmap);
}

std::string Trim(const std::string& s)
{
    // A text of nothing but blanks has no first character to keep and returns empty, which the
    // callers use as their test for a missing field.
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return {};
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// The characters go through unsigned char because std::toupper is undefined for negative values,
// which plain char can hold for non-ASCII bytes.
std::string Upper(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

// The JPEG reader's scale for the embedded JPEG (1 full, 2 half, 3 quarter) and the
// denominator it stands for.
void ChooseJpegScale(const TIOParamsVals& params, int32_t entryWidth, int32_t entryHeight, int32_t ow, int32_t oh,
                     int32_t& scale, int32_t& used)
{
    scale = 1;
    used = 1;
    if (params.JPEG_SCALE != 0)
        return;
    const int32_t rw = params.JpegStoredWidth, rh = params.JpegStoredHeight;
    // The requested size may be given for the turned picture: when one is wide and the other tall,
    // the JPEG's sides are exchanged so that like is compared with like.
    if ((ow > oh && entryWidth < entryHeight) || (ow < oh && entryWidth > entryHeight))
        std::swap(ow, oh);
    if (ow / 2 <= rw && oh / 2 <= rh)
        return;
    // A preview under four pixels has no quarter: it stays at full size.
    if (ow / 4 <= 0 || oh / 4 <= 0)
        return;
    // Compares the requested size with a quarter of the JPEG. For a 4000 x 3000 JPEG the quarter
    // is 1000 x 750: a request of 800 x 600 gives r = 0.8 and takes the quarter, while 1600 x 1200
    // gives 1.6 and takes the half. The smaller ratio decides, so one side alone exceeding the
    // quarter is not enough for the half.
    const double r = std::min(static_cast<double>(entryWidth) / (ow / 4), static_cast<double>(entryHeight) / (oh / 4));
    if (r > 1.0) {
        scale = 2;
        used = 2;
    } else {
        scale = 3;
        used = 4;
    }
}

void MergeJpegExif(TIOParamsVals& params, const TIOParamsVals& jpeg)
{
    // With EXIF on both sides the JPEG's value wins field by field, but only where it holds
    // something: zero counts as not recorded. The exposure bias is compared with != 0 instead,
    // because negative values are valid there.
    if (params.EXIF_HASEXIF && jpeg.EXIF_HASEXIF) {
        if (jpeg.EXIF_FNUMBER > 0)
            params.EXIF_FNUMBER = jpeg.EXIF_FNUMBER;
        if (jpeg.EXIF_EXPOSURETIME > 0)
            params.EXIF_EXPOSURETIME = jpeg.EXIF_EXPOSURETIME;
        if (jpeg.EXIF_MAXAPERTUREVALUE > 0)
            params.EXIF_MAXAPERTUREVALUE = jpeg.EXIF_MAXAPERTUREVALUE;
        if (jpeg.EXIF_EXPOSUREBIASVALUE != 0)
            params.EXIF_EXPOSUREBIASVALUE = jpeg.EXIF_EXPOSUREBIASVALUE;
        const std::string original = Trim(jpeg.EXIF_DATETIMEORIGINAL);
        const auto colon = original.find(':');
        // A date counts when something stands before its first colon. "2020:01:02" has it at
        // position 4 and is taken; a blank date such as "    :  :  " starts with a colon once
        // trimmed, giving position 0, and is passed over.
        if (colon != std::string::npos && colon >= 1) {
            params.EXIF_DATETIMEORIGINAL = jpeg.EXIF_DATETIMEORIGINAL;
            params.EXIF_DATETIMEDIGITIZED = jpeg.EXIF_DATETIMEDIGITIZED;
        }
        if (jpeg.EXIF_EXPOSUREPROGRAM > 0)
            params.EXIF_EXPOSUREPROGRAM = jpeg.EXIF_EXPOSUREPROGRAM;
        if (jpeg.EXIF_ISOSpeedRatings[0] > 0)
            params.EXIF_ISOSpeedRatings[0] = jpeg.EXIF_ISOSpeedRatings[0];
        if (jpeg.EXIF_FLASH > 0)
            params.EXIF_FLASH = jpeg.EXIF_FLASH;
        if (jpeg.EXIF_FOCALLENGTH > 0)
            params.EXIF_FOCALLENGTH = jpeg.EXIF_FOCALLENGTH;
        if (jpeg.EXIF_METERINGMODE > 0)
            params.EXIF_METERINGMODE = jpeg.EXIF_METERINGMODE;
    } else if (jpeg.EXIF_HASEXIF) {
        params.Assign(jpeg);
    }
}

// The library handed back an embedded JPEG (length bytes at data) instead of pixels: decode it
// into bitmap at the scale the caller's display size needs and merge its parameters.
void TakeEmbeddedJpeg(TIEBitmap* bitmap, TIOParamsVals& params, const uint8_t* data, int32_t length, int32_t fullWidth,
                      int32_t fullHeight, int32_t entryWidth, int32_t entryHeight)
{
    if (data == nullptr || length < 2 || bitmap == nullptr)
        return;
    // When the caller supplied an output stream it is overwritten and keeps the complete JPEG
    // after the call. Otherwise a local stream serves, released when this function returns.
    std::unique_ptr<TMemoryStream> own;
    TStream* jpegStream = params.PluginOutputStream;
    if (jpegStream == nullptr) {
        own = std::make_unique<TMemoryStream>();
        jpegStream = own.get();
    }
    jpegStream->SetSize(0);
    jpegStream->SetPosition(0);
    // The first two bytes are written as the JPEG start marker whatever the library delivered
    // there, and the rest follows from data + 2. A length of 1000 gives 2 + 998 bytes.
    const uint8_t soi[2] = {0xFF, 0xD8};
    jpegStream->WriteBuffer(soi, 2);
    jpegStream->WriteBuffer(data + 2, length - 2);
    jpegStream->SetPosition(0);

    bitmap->Allocate(1, 1, ie24BGR);
    // The nested component borrows the caller's bitmap, so the JPEG is decoded directly into it.
    // Its parameters are a separate record, and what is wanted from them has to be carried over to
    // params by hand.
    TVaruzIrIO io(bitmap);
    TIOParamsVals& jp = io.Params();
    // The parameter pass has its own guard, so an exception here does not keep the picture from
    // being decoded below. It must run first, because the scale choice needs the stored size it
    // fills in.
    CoreGuard("plug-in", [&] {
        io.ParamsFromStreamFormat(*jpegStream, ioJPEG);
        std::string ext = std::filesystem::path(params.FILENAME).extension().string();
        // For a .NEF name the orientation already in params stands; for other names the JPEG's own
        // replaces it. Make and model are merely filled in where params has none.
        if (Upper(ext) != ".NEF")
            params.SetEXIF_Orientation(jp.EXIF_ORIENTATION);
        if (Trim(params.EXIF_MAKE).empty() && !Trim(jp.EXIF_MAKE).empty())
            params.EXIF_MAKE = jp.EXIF_MAKE;
        if (Trim(params.EXIF_MODEL).empty() && !Trim(jp.EXIF_MODEL).empty())
            params.EXIF_MODEL = jp.EXIF_MODEL;
    });
    CoreGuard("plug-in", [&] {
        int32_t scale = 1, used = 1;
        // Uses the stored size in params as it was before this decode, so the call has to come
        // before the assignments that overwrite it further down.
        ChooseJpegScale(params, entryWidth, entryHeight, jp.JpegStoredWidth, jp.JpegStoredHeight, scale, used);
        jp.JPEG_SCALE = static_cast<uint8_t>(scale);
        params.JpegAppliedScale = used;
        const bool upright = params.EXIF_ORIENTATION > 1;
        jp.JPEG_ENABLEADJUSTORIENTATION = upright;
        jp.TiffAutoUpright = upright;
        // The parameter pass has moved the stream, and the decoder needs it back at the start
        // marker.
        jpegStream->SetPosition(0);
        io.LoadFromStreamJpeg(*jpegStream);
        const int32_t bw = bitmap->Width(), bh = bitmap->Height();
        // Keeps the stored size in the same orientation as the decoded picture. With a stored size
        // of 3000 x 2000 and a bitmap of 500 x 750, it becomes 2000 x 3000.
        if ((bw > bh && jp.JpegStoredWidth < jp.JpegStoredHeight) || (bw < bh && jp.JpegStoredWidth > jp.JpegStoredHeight))
            std::swap(jp.JpegStoredWidth, jp.JpegStoredHeight);
        params.JpegStoredWidth = jp.JpegStoredWidth;
        params.JpegStoredHeight = jp.JpegStoredHeight;
        if (fullWidth > 0 && fullHeight > 0) {
            params.WIDTH = fullWidth;
            params.HEIGHT = fullHeight;
        }
        MergeJpegExif(params, jp);
        // The merge may have brought in or kept this text, so the test comes after it. Upper makes
        // the search independent of case.
        if (params.EXIF_HASEXIF && Upper(params.EXIF_SOFTWARE).find("DCRAW") != std::string::npos)
            params.EXIF_SOFTWARE.clear();
        params.JPEG_SamplingH = 0;
        params.JPEG_SamplingV = 0;
    });
}

// EXIF data of a camera file, read by the host before the library's read: from the TIFF
// structure the file holds, with the resolution as the record's DPI, or from the heaps of a
// CIFF file when there is no TIFF structure. The stream is rewound.
void ReadHostExif(TStream& stream, TIOParamsVals& params)
{
    stream.SetPosition(0);
    const int64_t offset = IEFindTIFFHeader(stream);
    if (offset < 0) {
        stream.SetPosition(0);
        ExtractRawPreview(stream, params);
    } else {
        stream.SetPosition(offset);
        if (IELoadEXIFFromTIFFStream(stream, params)) {
            // Unit 3 means dots per centimetre, so the value is multiplied by 2.54 and the
            // fraction dropped: 118 becomes 299.72 and is stored as 299.
            const double f = params.EXIF_RESOLUTIONUNIT == 3 ? 2.54 : 1.0;
            const double x = std::trunc(params.EXIF_XRESOLUTION * f), y = std::trunc(params.EXIF_YRESOLUTION * f);
            // Negative, not-a-number and very large resolutions become 0, which also keeps the
            // conversion to int32_t within range.
            auto clamp = [](double v) { return v >= 0 && v <= 1.0e6 ? static_cast<int32_t>(v) : 0; };
            params.SetDpiX(clamp(x));
            params.SetDpiY(clamp(y));
        }
    }
    stream.SetPosition(0);
}

}  // namespace

int32_t IELoadPlugin(const std::string& LibraryName)
{
    // The list is emptied by the I/O unit's start-up: it must have run before records are added.
    IEInitializeIOUnit();
    int32_t result = 0;
    for (int32_t i = 0;;) {
        // Some libraries change the floating-point environment when they load.
        std::fenv_t env;
        std::fegetenv(&env);
        // The library is opened anew for every format index, so each record carries a handle of
        // its own.
        void* library = IEOpenPluginLibrary(LibraryName);
        std::fesetenv(&env);
        if (library == nullptr)
            break;
        auto record = std::make_unique<TIEPluginRecord>();
        record->LibraryHandle = library;
        bool complete = true;
        for (int e = 0; e < 9; ++e) {
            record->EntryPoints[e] = dlsym(library, kEntryNames[e]);
            complete = complete && record->EntryPoints[e] != nullptr;
        }
        // A missing entry point gives back this round's handle and ends the loop. Formats
        // registered in earlier rounds stay, and result still names the last of them.
        if (!complete) {
            dlclose(library);
            break;
        }
        record->FormatIndex = i;
        // Ids follow the number of records: with two already present the new format gets
        // ioPluginFirst + 2. No other record may be added between this line and IEAddPluginRecord,
        // or two formats would share an id.
        record->FileType = ioPluginFirst + IEPluginRecordCount();
        // Called directly rather than through a session, since the items asked for below need no
        // job and the record's lock is not decided yet.
        const TIEXHandle handle = Entry<TInitialize>(*record, eInitialize)(i);
        const int32_t count = InfoInt(*record, handle, IEX_INFO_FORMATCOUNT);
        TIEFileFormatInfo info;
        info.FileType = record->FileType;
        info.FormatDescription = InfoText(*record, handle, IEX_INFO_DESCRIPTION).substr(0, 80);
        info.Extensions = InfoText(*record, handle, IEX_INFO_EXTENSIONS).substr(0, 80);
        info.InternalFormat = false;
        info.DialogPage = 0;
        record->Flags = static_cast<uint32_t>(InfoInt(*record, handle, IEX_INFO_FLAGS));
        if (record->Flags & IEX_FLAG_READ) {
            info.ReadFunction = IEPluginRead;
            info.TestFunction = IEPluginTry;
        }
        if (record->Flags & IEX_FLAG_WRITE)
            info.WriteFunction = IEPluginWrite;
        // One mutex per format, not per library: two formats of the same library may still run at
        // the same time.
        if (!(record->Flags & IEX_FLAG_THREADSAFE))
            record->Lock = std::make_unique<std::mutex>();
        // Ownership moves on the next line but the record object does not, so this reference still
        // serves the final IEX_Finalize. Adding the record before registering the format means a
        // registered id already has its record.
        const TIEPluginRecord& added = *record;
        IEAddPluginRecord(std::move(record));
        IERegisterFileFormat(info);
        result = info.FileType;
        ++i;
        Entry<TFinalize>(added, eFinalize)(handle);
        // A library that declares no formats (or a negative count) stops after the first.
        if (i >= count)
            break;
    }
    return result;
}

bool IEPluginTry(TStream& Stream, int32_t FileType)
{
    const TIEPluginRecord* r = IEFindPlugin(FileType);
    if (r == nullptr)
        return false;
    // The library can reach nothing but the stream while testing: progress and parameters stay
    // null, and their callbacks then do nothing.
    TPluginJob job;
    job.stream = &Stream;
    TPluginSession session(*r, job);
    return Entry<TExecuteTry>(*r, eTry)(session.Handle()) != 0;
}

void IEPluginWrite(TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEIOProgress& Progress)
{
    const TIEPluginRecord* r = IEFindPlugin(Params.FILETYPE);
    if (r == nullptr || Bitmap == nullptr)
        return;
    TPluginJob job{&Progress, &Stream, &Params};
    ClearAbort(Progress);
    TPluginSession session(*r, job);
    const int32_t w = Bitmap->Width(), h = Bitmap->Height();
    session.SetInt(IEX_INFO_WIDTH, w);
    session.SetInt(IEX_INFO_HEIGHT, h);
    session.SetInt(IEX_INFO_PIXELFORMAT, static_cast<int32_t>(Bitmap->PixelFormat()) & 0x7F);
    const int64_t rowBytes = ExchangeRowBytes(w, Bitmap->BitCount());
    std::vector<uint8_t> buffer;
    if (w > 0 && h > 0) {
        try {
            buffer.resize(static_cast<size_t>(rowBytes * h));
        } catch (const std::bad_alloc&) {
            // The return still closes the session, so the context is finalized and the lock
            // released although nothing was written.
            Progress.Abort();
            return;
        }
        const bool is24 = Bitmap->PixelFormat() == ie24BGR;
        for (int32_t y = 0; y < h; ++y) {
            uint8_t* row = buffer.data() + rowBytes * y;
            std::memcpy(row, Bitmap->Scanline(y), static_cast<size_t>(rowBytes));
            if (is24)
                SwapRedBlue(row, w);
        }
    }
    // The library gets the buffer's own address, so the buffer must stay unchanged until
    // IEX_ExecuteWrite has returned. An image without pixels is passed as null.
    session.SetPointer(IEX_INFO_DATA, buffer.empty() ? nullptr : buffer.data());
    Entry<TExecuteWrite>(*r, eWrite)(session.Handle());
}

void IEPluginRead(TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, bool Preview, TIEIOProgress& Progress)
{
    const TIEPluginRecord* r = IEFindPlugin(Params.FILETYPE);
    if (r == nullptr)
        return;
    // Taken before anything runs, because these fields hold the caller's requested size now and
    // the image's size after a read. The inner thumbnail read changes them too, and a full read
    // that follows still needs the original request.
    const int32_t entryWidth = Params.WIDTH, entryHeight = Params.HEIGHT;
    if (Params.GETTHUMBNAIL) {
        if (Params.ExifThumbnailImage)
            Params.ExifThumbnailImage->FreeImage(true);
        Params.SetGetThumbnail(false);
        // Runs a preview read with the thumbnail request switched off, or it would recurse without
        // end. It happens before this call opens a session, because the format's mutex cannot be
        // locked twice by one thread.
        IEPluginRead(Stream, Bitmap, Params, true, Progress);
        Params.SetGetThumbnail(true);
        TIEBitmap* thumb = Params.ExifThumbnailImage.get();
        if (thumb != nullptr && !thumb->IsEmpty() && thumb->Width() > 0 && Bitmap != nullptr) {
            Bitmap->Assign(thumb);
            return;
        }
        // No thumbnail came out of the preview: the stream goes back to its start and the whole
        // image is read instead, with the thumbnail request left off.
        Stream.SetPosition(0);
        Params.SetGetThumbnail(false);
    }

    TIEBufferedReadStream buffered(Stream, 8192);
    TPluginJob job{&Progress, &buffered, &Params};
    ClearAbort(Progress);
    TPluginSession session(*r, job);
    // The host's EXIF pass and the library use the same buffered stream, so the rewind at the end
    // of ReadHostExif is also where the library starts.
    if (session.Int(IEX_INFO_NEEDSEXIF) != 0)
        ReadHostExif(buffered, Params);
    Entry<TExecuteRead>(*r, eRead)(session.Handle(), Preview ? -1 : 0);
    const int32_t w = session.Int(IEX_INFO_WIDTH);
    const int32_t h = session.Int(IEX_INFO_HEIGHT);
    const int32_t format = session.Int(IEX_INFO_PIXELFORMAT);
    const auto* data = static_cast<const uint8_t*>(session.Pointer(IEX_INFO_DATA));
    if (h != IEX_JPEG_STREAM) {
        Params.WIDTH = w;
        Params.HEIGHT = h;
        SetSampleLayout(Params, format);
        Params.FreeStoredPalette();
        // A preview delivers the size and sample layout but no pixels, and an empty result is then
        // no failure.
        if (!Preview) {
            // A library that gave neither pixels nor a JPEG has failed: say so.
            if (data == nullptr || w <= 0 || h <= 0 || format < 1 || format > 8)
                Progress.Abort();
            TakePixels(Bitmap, Params, w, h, format, data);
        }
    } else {
        TakeEmbeddedJpeg(Bitmap, Params, data, w, session.Int(IEX_INFO_FULLWIDTH), session.Int(IEX_INFO_FULLHEIGHT),
                         entryWidth, entryHeight);
    }
}

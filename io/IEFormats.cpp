/*
 * Keeps the process-wide list of image formats and the adapters that give the built-in codecs one
 * common call shape. Start-up turns the constant lines of kBuiltins into registry records, which
 * only announce what a format can do, while IEBuiltinCodec hands out the adapters that do the
 * work. Format lookups, registration and removal first call IEInitializeIOUnit, so their first use
 * starts the unit; the plug-in calls do not. Callers use the records they are given after the
 * registry's lock is released, which works because replaced or removed records are parked until
 * IEFinalizeIOUnit frees them.
 */
#include "io/IEFormats.h"
#include "platform/core/AsciiText.h"

#include "codecs/BMPCodec.h"
#include "codecs/DcxCodec.h"
#include "codecs/GifCodec.h"
#include "codecs/GifLzw.h"
#include "codecs/IcoCodec.h"
#include "codecs/Jpeg2000Codec.h"
#include "codecs/JpegCodec.h"
#include "codecs/PcxCodec.h"
#include "codecs/PdfWriter.h"
#include "codecs/PngCodec.h"
#include "codecs/PnmCodec.h"
#include "codecs/PostScriptWriter.h"
#include "codecs/TgaCodec.h"
#include "codecs/TiffLzw.h"
#include "codecs/TiffReader.h"
#include "codecs/WbmpCodec.h"
#include "imaging/CoreServices.h"
#include "imaging/ImagingGlobals.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEMask.h"
#include "imaging/TIOParamsVals.h"
#include "io/IEAcquireHooks.h"
#include "io/RawPreview.h"

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <mutex>
#include <shared_mutex>
#include <utility>
#include <vector>

// Both switches are set back to false by IEInitializeIOUnit, which the first registry lookup may
// trigger. A value set before the unit has started is therefore lost, as is one set before a
// restart.
bool IEGlobalColorManagement = false;
bool IEGlobalJpegColor = false;

namespace {

// ---------------------------------------------------------------------------------------------
// The codecs of the built-in formats. A codec joins the build by naming its functions on its
// format's line in kBuiltins below (and its LZW coders in InstallLzwHooks).

void BmpRead(TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params, bool paramsOnly, TIEIOProgress& progress,
             std::unique_ptr<TIEMask>& alphaMask)
{
    ReadBmpStream(stream, bitmap, 0, params, progress, paramsOnly, false, alphaMask, paramsOnly);
}

void BmpWrite(TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params, TIEIOProgress& progress)
{
    WriteBmpStream(stream, bitmap, params, progress);
}

// Parameter-only reads composite (so PNG_BACKGROUND takes the file's bKGD) and keep no alpha.
void JpegRead(TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params, bool paramsOnly, TIEIOProgress& progress,
              std::unique_ptr<TIEMask>&)
{
    DecodeJpegFromStream(&stream, nullptr, bitmap, params, progress, paramsOnly, false, true, false, true, false);
}

void JpegWrite(TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params, TIEIOProgress& progress)
{
    EncodeJpegToStream(stream, bitmap, params, progress);
}

void PngRead(TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params, bool paramsOnly, TIEIOProgress& progress,
             std::unique_ptr<TIEMask>& alphaMask)
{
    ReadPngStream(stream, bitmap, params, paramsOnly, alphaMask, paramsOnly, progress);
}

void PngWrite(TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params, TIEIOProgress& progress)
{
    std::unique_ptr<TIEMask> mask;
    // Without an alpha channel the mask stays empty and the encoder receives nullptr. Otherwise
    // the mask is a temporary owned here, which has to live until WritePngStream returns.
    if (bitmap->HasAlphaChannel()) {
        mask = std::make_unique<TIEMask>();
        bitmap->GetAlphaChannel()->AssignToMask(mask.get());
    }
    WritePngStream(stream, bitmap, params, mask.get(), progress);
}

void GifRead(TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params, bool paramsOnly, TIEIOProgress& progress,
             std::unique_ptr<TIEMask>& alphaMask)
{
    int32_t count = 0;
    ReadGifStream(stream, bitmap, count, paramsOnly, paramsOnly, alphaMask, progress, params);
}

void GifWrite(TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params, TIEIOProgress& progress)
{
    WriteGifStream(stream, bitmap, params, progress);
}

// Parameter-only reads keep no alpha.
void IcoRead(TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params, bool paramsOnly, TIEIOProgress& progress,
             std::unique_ptr<TIEMask>& alphaMask)
{
    ReadIcoStream(stream, bitmap, params, paramsOnly, progress, alphaMask, paramsOnly);
}

void CurRead(TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params, bool paramsOnly, TIEIOProgress& progress,
             std::unique_ptr<TIEMask>& alphaMask)
{
    ReadCurStream(stream, bitmap, params, paramsOnly, progress, alphaMask, paramsOnly);
}

void IcoWrite(TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params, TIEIOProgress& progress)
{
    // One count bounds both spans, so entry i of the sizes pairs with entry i of the depths. The
    // spans view the arrays inside params and copy nothing, so params must stay unchanged during
    // the write.
    const auto count = static_cast<size_t>(IcoWriteCount(params));
    WriteIcoStream(stream, bitmap, params, progress, std::span<const TIEIcoSize>(params.IcoWriteSizes, count),
                   std::span<const int32_t>(params.IcoWriteDepths, count));
}

// The parameter-only read of TIFF (the loads have operations of their own): offsets from the
// stream's position, no alpha.
void TiffRead(TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params, bool paramsOnly, TIEIOProgress& progress,
              std::unique_ptr<TIEMask>& alphaMask)
{
    int32_t pages = 0;
    DecodeTiffFromStream(bitmap, stream, pages, &params, progress, paramsOnly, alphaMask, true, paramsOnly, false,
                         true);
}

void TgaRead(TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params, bool paramsOnly, TIEIOProgress& progress,
             std::unique_ptr<TIEMask>& alphaMask)
{
    ReadTgaStream(stream, bitmap, params, false, alphaMask, paramsOnly, progress);
}

void TgaWrite(TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params, TIEIOProgress& progress)
{
    WriteTgaStream(stream, bitmap, params, nullptr, progress);
}

void Jpeg2000Read(TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params, bool paramsOnly,
                  TIEIOProgress& progress, std::unique_ptr<TIEMask>&)
{
    ReadJpeg2000Stream(stream, bitmap, params, paramsOnly, progress);
}

void Jp2Write(TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params, TIEIOProgress& progress)
{
    WriteJpeg2000Stream(stream, bitmap, params, ieJ2000FormatJP2, progress);
}

void J2kWrite(TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params, TIEIOProgress& progress)
{
    WriteJpeg2000Stream(stream, bitmap, params, ieJ2000FormatJ2K, progress);
}

// The parameter-only read of camera RAW: the built-in record decodes nothing.
void RawRead(TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params, bool paramsOnly, TIEIOProgress& progress,
             std::unique_ptr<TIEMask>&)
{
    ReadRawStream(stream, bitmap, params, paramsOnly, progress);
}

void PcxRead(TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params, bool paramsOnly, TIEIOProgress& progress,
             std::unique_ptr<TIEMask>&)
{
    // The decoder gets the number of bytes left from the current position, not the stream's size,
    // so an image embedded in a larger stream works: size 1000 at position 128 gives 872.
    DecodePcxFromStream(stream, bitmap, params, stream.Size() - stream.Position(), progress, paramsOnly);
}

void PcxWrite(TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params, TIEIOProgress& progress)
{
    EncodePcxToStream(stream, bitmap, params, progress);
}

void DcxRead(TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params, bool paramsOnly, TIEIOProgress& progress,
             std::unique_ptr<TIEMask>&)
{
    ReadDcxStream(stream, bitmap, params, progress, paramsOnly);
}

// A save makes a new one-page file: the image is its first page whatever page was loaded.
void DcxWrite(TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params, TIEIOProgress& progress)
{
    // The index belongs to the caller's parameter record, so it is only borrowed: with page 3
    // loaded, the image is inserted at index 0 and the record reads 3 again afterwards.
    const int32_t page = params.DCX_IMAGEINDEX;
    params.DCX_IMAGEINDEX = 0;
    // Empties the whole stream, including anything before the current position. Without this the
    // insert would work on a stream that still holds the old file's pages.
    stream.SetSize(0);
    InsertDcxPage(stream, bitmap, params, progress);
    params.DCX_IMAGEINDEX = page;
}

void PnmRead(TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params, bool paramsOnly, TIEIOProgress& progress,
             std::unique_ptr<TIEMask>&)
{
    ReadPnmStream(stream, bitmap, params, paramsOnly, progress);
}

void PnmWrite(TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params, TIEIOProgress& progress)
{
    WritePnmStream(stream, bitmap, params, progress);
}

void WbmpRead(TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params, bool paramsOnly, TIEIOProgress& progress,
              std::unique_ptr<TIEMask>&)
{
    ReadWbmpStream(stream, bitmap, params, paramsOnly, progress);
}

void WbmpWrite(TStream& stream, TIEBitmap* bitmap, TIOParamsVals&, TIEIOProgress& progress)
{
    WriteWbmpStream(stream, bitmap, progress);
}

void InstallLzwHooks()
{
    // The GIF and TIFF codecs install their coders here when they are part of the build.
    IEInstallGifLzwHooks();
    IETiffLzwDecompressHook = TiffLzwDecompress;
    IETiffLzwCompressHook = TiffLzwCompress;
}

// The record functions of built-in formats only say whether a format can be read or written:
// the I/O component dispatches built-in ids itself and never calls them.
void PlaceholderRead(TStream&, TIEBitmap*, TIOParamsVals&, bool, TIEIOProgress&) {}
void PlaceholderWrite(TStream&, TIEBitmap*, TIOParamsVals&, TIEIOProgress&) {}
bool PlaceholderTest(TStream&, int32_t) { return false; }

// Bits of canReadWrite, tested with & during registration: R | W is 3, and a write-only format
// such as PDF has just bit 2 set.
constexpr uint8_t R = 1, W = 2;

// One constant row per built-in format. The abilities in canReadWrite and the pointers in codec
// are independent: TIFF is marked R | W although its codec has no Write, and WMF is marked R
// although its codec has no Read. Ask the registry record what a format can do, and the codec only
// for the function to call.
struct TBuiltinLine {
    int32_t id;
    const char* description;
    const char* extensions;
    uint16_t pages;
    uint8_t canReadWrite;
    TIEBuiltinCodec codec;
};

// Registration order matters: lookups by extension and the content-test step follow it.
const TBuiltinLine kBuiltins[] = {
    {ioTIFF, "TIFF Bitmap", "TIF;TIFF;FAX;G3N;G3F", ppTIFF, R | W, {TiffRead, nullptr, false}},
    {ioGIF, "CompuServe Bitmap", "GIF", ppGIF, R | W, {GifRead, GifWrite, false}},
    {ioJPEG, "JPEG Bitmap", "JPG;JPEG;JPE", ppJPEG, R | W, {JpegRead, JpegWrite, true}},
    {ioPCX, "PaintBrush", "PCX", ppPCX, R | W, {PcxRead, PcxWrite, true}},
    {ioBMP, "Windows Bitmap", "BMP;DIB;RLE", ppBMP, R | W, {BmpRead, BmpWrite, false}},
    {ioICO, "Windows Icon", "ICO", 0, R | W, {IcoRead, IcoWrite, true}},
    {ioCUR, "Windows Cursor", "CUR", 0, R, {CurRead, nullptr, false}},
    {ioPNG, "Portable Network Graphics", "PNG", ppPNG, R | W, {PngRead, PngWrite, false}},
    {ioWMF, "Windows Metafile", "WMF", 0, R, {nullptr, nullptr, false}},
    {ioEMF, "Enhanced Windows Metafile", "EMF", 0, R, {nullptr, nullptr, false}},
    {ioTGA, "Targa Bitmap", "TGA;TARGA;VDA;ICB;VST;PIX", ppTGA, R | W, {TgaRead, TgaWrite, true}},
    {ioPXM, "Portable Pixmap, GrayMap, BitMap", "PXM;PPM;PGM;PBM", 0, R | W, {PnmRead, PnmWrite, true}},
    {ioWBMP, "Wireless Bitmap", "WBMP", 0, R | W, {WbmpRead, WbmpWrite, true}},
    {ioJP2, "JPEG2000", "JP2", ppJ2000, R | W, {Jpeg2000Read, Jp2Write, true}},
    {ioJ2K, "JPEG2000 Code Stream", "J2K;JPC;J2C", ppJ2000, R | W, {Jpeg2000Read, J2kWrite, true}},
    {ioPS, "PostScript Level 2", "PS;EPS", 0, W, {nullptr, WritePostScriptStream, true}},
    {ioPDF, "Adobe PDF", "PDF", 0, W, {nullptr, WritePdfStream, true}},
    {ioDCX, "Multipage PCX", "DCX", 0, R | W, {DcxRead, DcxWrite, false}},
    {ioRAW, "Camera RAW", "CRW;CR2;DNG;NEF;RAW;PEF;RAF;X3F;BAY;ORF;SRF;ARW;RW2;SR2;MRW;DCR;SRW;NRW;RWL", 0, R,
     {RawRead, nullptr, false}},
};

// Lookups run on any thread (the read-ahead's workers among them) while the interface thread
// changes the lists: a lookup holds the lock shared, a change holds it alone. A reader keeps the
// record it found for the whole of its read without the lock, so a record is never changed in
// place and never freed while the I/O unit runs: a change puts a new record in its place, and
// one that leaves the list is kept aside until the unit ends.
struct TRegistry {
    std::shared_mutex lock;
    // The vector owns records through pointers so that growing or erasing moves only the pointers.
    // The address a lookup returned stays the same whatever happens to the list around it.
    std::vector<std::unique_ptr<TIEFileFormatInfo>> formats;
    // Records that left formats but may still be in use by a reader. It grows with each
    // replacement or removal and is emptied only by IEFreeFileFormats.
    std::vector<std::unique_ptr<TIEFileFormatInfo>> retired;
    std::vector<std::unique_ptr<TIEPluginRecord>> plugins;
};

TRegistry& Registry()
{
    // Built on the first call, so code that runs during static initialisation can reach the
    // registry whatever the order of the source files.
    static TRegistry registry;
    return registry;
}

// Guards gStarted and is held for the whole of start-up and shutdown. It is taken before the
// registry's lock, never while that lock is held; keep this order or two threads can block each
// other. It is not recursive, so nothing called from start-up or shutdown may call
// IEInitializeIOUnit.
std::mutex gStartupLock;
bool gStarted = false;

// Cuts the list at each ";" and drops empty pieces, so "TIF;;FAX;" gives "TIF" and "FAX" and an
// empty list gives no entries. Case is kept as stored.
std::vector<std::string> SplitExtensions(const std::string& list)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= list.size()) {
        const size_t semi = list.find(';', start);
        const size_t end = semi == std::string::npos ? list.size() : semi;
        if (end > start)
            out.push_back(list.substr(start, end - start));
        // The last piece has no ";" after it. A trailing ";" sets start to the list's size, which
        // the loop condition still admits; the next pass then finds an empty piece and ends here.
        if (semi == std::string::npos)
            break;
        start = semi + 1;
    }
    return out;
}

// Under the registry's lock.
std::vector<std::unique_ptr<TIEFileFormatInfo>>::iterator FindFormat(TRegistry& registry, int32_t fileType)
{
    // Ids are not checked for uniqueness on registration. With duplicates the earliest record
    // wins, and a later one becomes visible only once the earlier is removed.
    return std::find_if(registry.formats.begin(), registry.formats.end(),
                        [&](const auto& r) { return r->FileType == fileType; });
}

// Under the registry's lock held alone.
void RemoveFormat(TRegistry& registry, int32_t fileType)
{
    auto it = FindFormat(registry, fileType);
    if (it != registry.formats.end()) {
        // The record is moved to retired before the slot is erased, because erasing an owning slot
        // would destroy a record that a reader may be using. Records behind it move down one
        // index.
        registry.retired.push_back(std::move(*it));
        registry.formats.erase(it);
    }
}

std::filesystem::path ProgramFolder()
{
    // The error code form reports a failed link read without throwing. The result is then an empty
    // path, which leaves a bare library name relative, and IEOpenPluginLibrary refuses it.
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : exe.parent_path();
}

}  // namespace

// Reads only the constant table, so it needs neither the lock nor a started unit. Removing a
// format from the registry does not change the answer; ids outside the table, such as ioAVI or
// plug-in ids, give an empty codec.
TIEBuiltinCodec IEBuiltinCodec(int32_t fileType)
{
    for (const auto& line : kBuiltins)
        if (line.id == fileType)
            return line.codec;
    return {};
}

int32_t IERegisterFileFormat(const TIEFileFormatInfo& record)
{
    // Starting first puts the built-ins at the front of the list, so a record added here loses to
    // a built-in that claims the same extension.
    IEInitializeIOUnit();
    auto copy = std::make_unique<TIEFileFormatInfo>(record);
    if (copy->FormatDescription.size() > 80)
        copy->FormatDescription.resize(80);
    // A cut at 80 can split the last extension and leave a shortened one that lookups would match.
    // The longest built-in list, camera RAW, has 19 three-letter entries and 18 separators, 75
    // characters.
    if (copy->Extensions.size() > 80)
        copy->Extensions.resize(80);
    TRegistry& registry = Registry();
    std::unique_lock lock(registry.lock);
    registry.formats.push_back(std::move(copy));
    // The size is read under the same lock as the append, so the index belongs to this record even
    // when two threads register at once. With the 19 built-ins in place the first added record
    // gets 19. The index is a position, not a lasting handle: removing an earlier record lowers
    // it.
    return static_cast<int32_t>(registry.formats.size()) - 1;
}

void IEUnregisterFileFormat(int32_t fileType)
{
    IEInitializeIOUnit();
    TRegistry& registry = Registry();
    std::unique_lock lock(registry.lock);
    RemoveFormat(registry, fileType);
}

const TIEFileFormatInfo* IEFindFormatById(int32_t fileType)
{
    IEInitializeIOUnit();
    TRegistry& registry = Registry();
    std::shared_lock lock(registry.lock);
    auto it = FindFormat(registry, fileType);
    return it != registry.formats.end() ? it->get() : nullptr;
}

// Both sides are lower-cased, so ".TIF" and "tif" find the same record. Only one leading dot is
// dropped: "..tif" becomes ".tif" and matches nothing. An empty extension or a lone dot gives
// nullptr.
const TIEFileFormatInfo* IEFindFormatByExtension(const std::string& ext)
{
    IEInitializeIOUnit();
    std::string e = AsciiLower(ext);
    if (!e.empty() && e[0] == '.')
        e.erase(0, 1);
    if (e.empty())
        return nullptr;
    TRegistry& registry = Registry();
    std::shared_lock lock(registry.lock);
    for (const auto& r : registry.formats)
        for (const auto& x : SplitExtensions(r->Extensions))
            if (AsciiLower(x) == e)
                return r.get();
    return nullptr;
}

int32_t IEFormatExtensionCount(int32_t fileType)
{
    const TIEFileFormatInfo* r = IEFindFormatById(fileType);
    return r ? static_cast<int32_t>(SplitExtensions(r->Extensions).size()) : 0;
}

std::string IEFormatExtension(int32_t fileType, int32_t index)
{
    const TIEFileFormatInfo* r = IEFindFormatById(fileType);
    if (r == nullptr || index < 0)
        return {};
    // The record is read here without the lock, which is allowed because a record never changes
    // once it is in the list. For ioJPEG index 2 gives "JPE" and index 3 an empty string.
    const auto list = SplitExtensions(r->Extensions);
    return index < static_cast<int32_t>(list.size()) ? list[static_cast<size_t>(index)] : std::string();
}

int32_t IEFileFormatsCount()
{
    IEInitializeIOUnit();
    TRegistry& registry = Registry();
    std::shared_lock lock(registry.lock);
    return static_cast<int32_t>(registry.formats.size());
}

// The list may shrink between IEFileFormatsCount and this call, so a loop over the formats must be
// ready for nullptr even at an index below the count it read.
const TIEFileFormatInfo* IEFileFormatAt(int32_t index)
{
    IEInitializeIOUnit();
    TRegistry& registry = Registry();
    std::shared_lock lock(registry.lock);
    if (index < 0 || index >= static_cast<int32_t>(registry.formats.size()))
        return nullptr;
    return registry.formats[static_cast<size_t>(index)].get();
}

std::string IEFormatDescriptionText(int32_t fileType)
{
    const TIEFileFormatInfo* r = IEFindFormatById(fileType);
    if (r == nullptr)
        return {};
    std::string ext = IEFormatExtension(fileType, 0);
    // The extension passes through unsigned char because toupper is undefined for negative values
    // other than EOF, which plain char can produce for bytes above 127. For ioTGA the result is
    // "Targa Bitmap (TGA)".
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return r->FormatDescription.substr(0, 80) + " (" + ext + ")";
}

namespace {
// Parameter records name their format through the registry; set before main, so that no record
// ever asks before the registry can answer.
[[maybe_unused]] const bool formatNameHookSet = (IEFormatNameHook = IEFormatDescriptionText, true);
}  // namespace

void IEUpdateGIFLZWHooks()
{
    IEInitializeIOUnit();
    const TIEReadImageStream read = IEGifLzwDecompressHook ? PlaceholderRead : nullptr;
    const TIEWriteImageStream write = IEGifLzwCompressHook ? PlaceholderWrite : nullptr;
    TRegistry& registry = Registry();
    std::unique_lock lock(registry.lock);
    auto it = FindFormat(registry, ioGIF);
    // Leaves early when the abilities already match, so repeated calls do not pile up retired
    // copies. A GIF format that was unregistered stays unregistered.
    if (it == registry.formats.end() || ((*it)->ReadFunction == read && (*it)->WriteFunction == write))
        return;
    // Readers may hold the current record without the lock, so the change goes into a copy. The
    // copy takes over the same slot, which keeps the list order and with it the extension lookups;
    // the old record is retired.
    auto changed = std::make_unique<TIEFileFormatInfo>(**it);
    changed->ReadFunction = read;
    changed->WriteFunction = write;
    registry.retired.push_back(std::exchange(*it, std::move(changed)));
}

// Builds the new list without the lock and holds it only for the swap. Formats added by
// IERegisterFileFormat leave the list as well. It runs inside start-up with gStartupLock held, so
// it must not call IEInitializeIOUnit.
void RegisterBuiltinFileFormats()
{
    std::vector<std::unique_ptr<TIEFileFormatInfo>> list;
    for (const auto& line : kBuiltins) {
        auto r = std::make_unique<TIEFileFormatInfo>();
        r->FileType = line.id;
        r->FormatDescription = line.description;
        r->Extensions = line.extensions;
        r->InternalFormat = true;
        r->DialogPage = line.pages;
        r->ReadFunction = (line.canReadWrite & R) ? PlaceholderRead : nullptr;
        r->WriteFunction = (line.canReadWrite & W) ? PlaceholderWrite : nullptr;
        r->TestFunction = PlaceholderTest;
        // The table's R | W for GIF is overridden by the LZW hooks: without a decompress hook the
        // format counts as unreadable, without a compress hook as unwritable. The hooks must
        // therefore be installed before this runs.
        if (line.id == ioGIF) {
            r->ReadFunction = IEGifLzwDecompressHook ? PlaceholderRead : nullptr;
            r->WriteFunction = IEGifLzwCompressHook ? PlaceholderWrite : nullptr;
        }
        list.push_back(std::move(r));
    }
    TRegistry& registry = Registry();
    std::unique_lock lock(registry.lock);
    std::swap(list, registry.formats);
    for (auto& r : list)
        registry.retired.push_back(std::move(r));
}

// Ends the life of current and retired records alike, so every pointer a lookup has returned
// becomes invalid. No read may be running and no caller may keep a record past this point.
void IEFreeFileFormats()
{
    TRegistry& registry = Registry();
    std::unique_lock lock(registry.lock);
    registry.formats.clear();
    registry.retired.clear();
}

// Takes ownership; the record must not be null, since IEFindPlugin and IEUnloadPlugins dereference
// each entry. Start the I/O unit before adding: this call does not do so, and a later first start
// would clear the list.
void IEAddPluginRecord(std::unique_ptr<TIEPluginRecord> record)
{
    TRegistry& registry = Registry();
    std::unique_lock lock(registry.lock);
    registry.plugins.push_back(std::move(record));
}

int32_t IEPluginRecordCount()
{
    TRegistry& registry = Registry();
    std::shared_lock lock(registry.lock);
    return static_cast<int32_t>(registry.plugins.size());
}

const TIEPluginRecord* IEFindPlugin(int32_t fileType)
{
    TRegistry& registry = Registry();
    std::shared_lock lock(registry.lock);
    for (const auto& r : registry.plugins)
        if (r->FileType == fileType)
            return r.get();
    return nullptr;
}

void* IEOpenPluginLibrary(const std::string& libraryName)
{
    if (libraryName.empty())
        return nullptr;
    std::filesystem::path path(libraryName);
    // A bare name would let the loader search the system's folders: only the program folder counts.
    if (!path.is_absolute())
        path = ProgramFolder() / path;
    std::error_code ec;
    if (!path.is_absolute() || !std::filesystem::is_regular_file(path, ec))
        return nullptr;
    // RTLD_NOW resolves the library's symbols at once, so one with unresolved symbols gives
    // nullptr here instead of failing at its first call. RTLD_LOCAL keeps its symbols from
    // satisfying those of libraries loaded later. Each successful open adds a reference that needs
    // its own dlclose, even for the same file.
    return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void IEUnloadPlugins()
{
    std::vector<std::unique_ptr<TIEPluginRecord>> list;
    {
        TRegistry& registry = Registry();
        std::unique_lock lock(registry.lock);
        // The records are taken out and their formats unregistered in one locked step, so no new
        // lookup finds a plug-in whose library is about to go. The libraries are closed after the
        // lock is released, because dlclose can run a library's own termination code.
        std::swap(list, registry.plugins);
        for (const auto& r : list)
            RemoveFormat(registry, r->FileType);
    }
    for (auto& r : list)
        if (r->LibraryHandle != nullptr)
            dlclose(r->LibraryHandle);
}

void IEInitializeIOUnit()
{
    // Held until start-up is complete, so a second thread arriving meanwhile waits and then sees a
    // full registry, never a partly built one.
    std::lock_guard lock(gStartupLock);
    if (gStarted)
        return;
    gStarted = true;
    {
        // Must come before RegisterBuiltinFileFormats, which reads the LZW hooks to decide whether
        // GIF can be read and written.
        InstallLzwHooks();
        IETempFolder.clear();
        RegisterBuiltinFileFormats();
        IEAcquireLogFileName().clear();
        IEConvertRow = IEConvertRowCallback;
        IEGlobalColorManagement = false;
        IEGlobalJpegColor = false;
        TRegistry& registry = Registry();
        // Locked only now because RegisterBuiltinFileFormats takes this same lock itself, and a
        // shared_mutex must not be locked twice by one thread.
        std::unique_lock registryLock(registry.lock);
        registry.plugins.clear();
    }
}

void IEFinalizeIOUnit()
{
    std::lock_guard lock(gStartupLock);
    // Lets the next format lookup or registration start the unit afresh, with only the built-in
    // formats. A thread that tries this during shutdown waits on gStartupLock until everything
    // below is done.
    gStarted = false;
    IEFreeFileFormats();
    IECloseAcquireLog();
    IEUnloadPlugins();
    IETempFolder.clear();
}

/*
 * Tests the registry of file formats and the loading and saving built on it: records are looked up
 * by id or extension, and the dispatch picks the codec by content, extension or id. The registry
 * is shared by the whole process, so tests that change it undo this through the destructor of a
 * temporary format, by restoring saved hooks, or by shutting the I/O unit down and starting it
 * again. The dispatch tests paint one small picture, store it as BMP or in a tiny format of their
 * own, and compare the pixels after loading, while a counter watches the finish events. The
 * remaining tests cover row conversion, resolution adjustment, acquiring and the command-line
 * tool.
 */
#include "imaging/ImagingGlobals.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "io/IEFormats.h"
#include "io/ImageIO.h"
#include "platform/core/Streams.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace registry_test {

namespace {

namespace fs = std::filesystem;

using TempDir = plindertest::TTempDir;

// A 3 x 2 24-bit image with distinct pixels.
void Paint(TIEBitmap& b)
{
    b.Allocate(3, 2, ie24BGR);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            // The values depend on the position, so a swapped row or column shows: pixel (2, 1)
            // becomes red 80, green 100, blue 7.
            TRGB* p = b.PixelRGBAddress(x, y);
            p->r = static_cast<uint8_t>(40 * x);
            p->g = static_cast<uint8_t>(100 * y);
            p->b = 7;
        }
}

// Encodes the painted picture with the BMP writer under test and copies the bytes out, since the
// stream's memory goes away with the stream. The tests use them as file content under various
// names.
std::vector<uint8_t> BmpBytes()
{
    TVaruzIrIO io;
    Paint(*io.IEBitmap());
    TMemoryStream s;
    io.SaveToStreamBMP(s);
    std::vector<uint8_t> v(static_cast<size_t>(s.Size()));
    std::memcpy(v.data(), s.Memory(), v.size());
    return v;
}

std::string Lower(std::string s)
{
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char may hold.
    for (char& ch : s)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
}

// Returns the path it was given, so a table of cases can create its file in the same expression
// that names it. The temporary stream closes at the end of the statement, so the bytes are in the
// file on return.
fs::path WriteFile(const fs::path& p, const std::vector<uint8_t>& bytes)
{
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                             static_cast<std::streamsize>(bytes.size()));
    return p;
}

// Counts finish events. The handler holds a pointer to the counter, which must therefore stay in
// place while the io object can still fire the event.
struct Counter {
    int finished = 0;
    void Hook(TVaruzIrIO& io) { io.OnFinishWork = [this](void*) { ++finished; }; }
};

// A plug-in format: "TFX" + width + height bytes + 24-bit rows, test by its magic.
constexpr int32_t kTfx = 4321;
// Fills in the size before it looks at the preview flag, so a parameter read needs the five header
// bytes alone. A wrong magic or a short row aborts, but a width of 0 passes without complaint; the
// dispatch has to notice the missing picture itself.
void TfxRead(TStream& s, TIEBitmap* b, TIOParamsVals& p, bool preview, TIEIOProgress& progress)
{
    uint8_t h[5];
    if (s.Read(h, 5) != 5 || std::memcmp(h, "TFX", 3) != 0)
        return progress.Abort();
    p.WIDTH = h[3];
    p.HEIGHT = h[4];
    if (preview)
        return;
    b->Allocate(h[3], h[4], ie24BGR);
    // Rows are stored as they lie in the bitmap's memory, without padding: 3 x 2 pixels take 5 + 2
    // * 9 = 23 bytes.
    for (int y = 0; y < h[4]; ++y)
        if (s.Read(b->Scanline(y), h[3] * 3) != h[3] * 3)
            return progress.Abort();
}
// The counterpart of TfxRead with the same row layout. Width and height are stored in one byte
// each, so the picture may be at most 255 pixels either way.
void TfxWrite(TStream& s, TIEBitmap* b, TIOParamsVals&, TIEIOProgress&)
{
    const uint8_t h[5] = {'T', 'F', 'X', static_cast<uint8_t>(b->Width()), static_cast<uint8_t>(b->Height())};
    s.Write(h, 5);
    for (int y = 0; y < b->Height(); ++y)
        s.Write(b->Scanline(y), b->Width() * 3);
}
// Leaves the position behind the magic, and the reader expects the magic at its own starting
// position, so detection has to rewind the stream before the read.
bool TfxTest(TStream& s, int32_t)
{
    char m[3] = {};
    return s.Read(m, 3) == 3 && std::memcmp(m, "TFX", 3) == 0;
}

// Registers the format for the lifetime of the object, so a test that ends early on a failed
// assertion still leaves the registry without it.
struct TfxFormat {
    TfxFormat()
    {
        TIEFileFormatInfo r;
        r.FileType = kTfx;
        r.FormatDescription = "Test Format";
        // Two extensions in upper case, while the tests look them up in lower case.
        r.Extensions = "TFX;TFY";
        r.ReadFunction = TfxRead;
        r.WriteFunction = TfxWrite;
        r.TestFunction = TfxTest;
        IERegisterFileFormat(r);
    }
    ~TfxFormat() { IEUnregisterFileFormat(kTfx); }
};

// A built-in format whose codec is not part of this build (codecs join one by one), or 0.
int32_t UnbuiltFormat()
{
    // The first id with neither a reader nor a writer is taken. Callers treat the 0 as none, since
    // no format has that id.
    for (int32_t id : {ioTIFF, ioPCX, ioICO, ioTGA, ioPXM, ioJP2, ioJ2K, ioDCX})
        if (IEBuiltinCodec(id).Read == nullptr && IEBuiltinCodec(id).Write == nullptr)
            return id;
    return 0;
}

// Meant for 24-bit pictures: it compares width * 3 bytes a row, 9 for three pixels, and leaves out
// whatever padding follows. The size and format check comes first so that the rows match in
// length.
bool SamePixels(TIEBitmap& a, TIEBitmap& b)
{
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat())
        return false;
    for (int y = 0; y < a.Height(); ++y)
        if (std::memcmp(a.Scanline(y), b.Scanline(y), static_cast<size_t>(a.Width()) * 3) != 0)
            return false;
    return true;
}

}  // namespace

// Compares the records with a table by id and then checks the order of registration separately,
// because a lookup by id would not reveal a changed order.
TEST(Registry, BuiltinRecordsInOrder)
{
    struct Row {
        int32_t id;
        const char* description;
        const char* extensions;
        uint16_t pages;
        bool read, write;
    };
    // GIF, id 2, is not in this table: its functions depend on hooks and are tested below. Its
    // place in the order is still checked.
    const Row rows[] = {
        {1, "TIFF Bitmap", "TIF;TIFF;FAX;G3N;G3F", 8, true, true},
        {3, "JPEG Bitmap", "JPG;JPEG;JPE", 4, true, true},
        {4, "PaintBrush", "PCX", 64, true, true},
        {5, "Windows Bitmap", "BMP;DIB;RLE", 32, true, true},
        {6, "Windows Icon", "ICO", 0, true, true},
        {7, "Windows Cursor", "CUR", 0, true, false},
        {8, "Portable Network Graphics", "PNG", 128, true, true},
        {9, "Windows Metafile", "WMF", 0, true, false},
        {10, "Enhanced Windows Metafile", "EMF", 0, true, false},
        {11, "Targa Bitmap", "TGA;TARGA;VDA;ICB;VST;PIX", 256, true, true},
        {12, "Portable Pixmap, GrayMap, BitMap", "PXM;PPM;PGM;PBM", 0, true, true},
        {16, "Wireless Bitmap", "WBMP", 0, true, true},
        {13, "JPEG2000", "JP2", 512, true, true},
        {14, "JPEG2000 Code Stream", "J2K;JPC;J2C", 512, true, true},
        {17, "PostScript Level 2", "PS;EPS", 0, false, true},
        {18, "Adobe PDF", "PDF", 0, false, true},
        {19, "Multipage PCX", "DCX", 0, true, true},
        {20, "Camera RAW", "CRW;CR2;DNG;NEF;RAW;PEF;RAF;X3F;BAY;ORF;SRF;ARW;RW2;SR2;MRW;DCR;SRW;NRW;RWL", 0, true,
         false},
    };
    for (const Row& row : rows) {
        const TIEFileFormatInfo* r = IEFindFormatById(row.id);
        ASSERT_NE(r, nullptr) << row.id;
        EXPECT_EQ(r->FormatDescription, row.description);
        EXPECT_EQ(r->Extensions, row.extensions);
        EXPECT_EQ(r->DialogPage, row.pages) << row.id;
        EXPECT_TRUE(r->InternalFormat);
        EXPECT_EQ(r->ReadFunction != nullptr, row.read) << row.id;
        EXPECT_EQ(r->WriteFunction != nullptr, row.write) << row.id;
    }
    // Registration order: the list, not the ids, puts WBMP before the JPEG 2000 records.
    std::vector<int32_t> order;
    for (int32_t i = 0; i < IEFileFormatsCount(); ++i)
        order.push_back(IEFileFormatAt(i)->FileType);
    const std::vector<int32_t> expected = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 16, 13, 14, 17, 18, 19, 20};
    // Only the first 19 entries are compared, so formats registered after the built-in ones do not
    // matter.
    EXPECT_EQ(std::vector<int32_t>(order.begin(), order.begin() + 19), expected);
    EXPECT_EQ(IEFindFormatById(15), nullptr);  // AVI: detection only
}

TEST(Registry, LookupByExtension)
{
    // One leading dot is dropped, case is ignored and the whole extension must match: "..jpg"
    // becomes ".jpg" and finds nothing, and "jp" does not pass as the start of "jpg".
    const struct {
        const char* ext;
        int32_t id;
    } cases[] = {
        {"jpg", 3}, {".JPG", 3}, {".JpEg", 3}, {"jpe", 3}, {".tif", 1}, {"G3F", 1}, {"dib", 5}, {".pix", 11},
        {"nef", 20}, {"wbmp", 16}, {"j2c", 14}, {"", 0}, {".", 0}, {"..jpg", 0}, {"xyz", 0}, {"jp", 0},
    };
    for (const auto& c : cases) {
        const TIEFileFormatInfo* r = IEFindFormatByExtension(c.ext);
        EXPECT_EQ(r ? r->FileType : 0, c.id) << c.ext;
    }
    // TIFF has five extensions at indexes 0 to 4. An index outside them gives an empty string, and
    // so does an id without a record.
    EXPECT_EQ(IEFormatExtensionCount(1), 5);
    EXPECT_EQ(IEFormatExtension(1, 4), "G3F");
    EXPECT_EQ(IEFormatExtension(1, 5), "");
    EXPECT_EQ(IEFormatExtension(1, -1), "");
    EXPECT_EQ(IEFormatExtensionCount(15), 0);
    EXPECT_EQ(IEFormatExtension(15, 0), "");
}

// Removing a format takes its extensions with it, and removing it twice does no harm. A shutdown
// and start-up bring the built-in record back, which later tests rely on.
TEST(Registry, UnregisterAndRestart)
{
    IEUnregisterFileFormat(20);
    EXPECT_EQ(IEFindFormatByExtension(".nef"), nullptr);
    IEUnregisterFileFormat(20);  // nothing left to remove
    IEFinalizeIOUnit();
    IEInitializeIOUnit();
    ASSERT_NE(IEFindFormatByExtension(".nef"), nullptr);
    EXPECT_EQ(IEFindFormatByExtension(".nef")->FileType, 20);
}

// The GIF record offers a reader or a writer only when the matching LZW hook is set, and it picks
// up a changed hook when IEUpdateGIFLZWHooks is called.
TEST(Registry, GifFunctionsFollowTheLzwHooks)
{
    IEInitializeIOUnit();  // start-up installs the coders; the hooks are changed after it
    const auto savedDecompress = IEGifLzwDecompressHook;
    const auto savedCompress = IEGifLzwCompressHook;
    IEGifLzwCompressHook = nullptr;
    IEGifLzwDecompressHook = [](TStream*, int32_t, int32_t, uint8_t*, bool) {};
    IEUpdateGIFLZWHooks();
    EXPECT_NE(IEFindFormatById(2)->ReadFunction, nullptr);
    // The record is looked up again after each update, since a pointer found earlier keeps the
    // functions it had then.
    EXPECT_EQ(IEFindFormatById(2)->WriteFunction, nullptr);
    IEGifLzwCompressHook = [](TStream*, int32_t, int32_t, int32_t, uint8_t*, bool) {};
    IEUpdateGIFLZWHooks();
    EXPECT_NE(IEFindFormatById(2)->WriteFunction, nullptr);
    // The hooks are global, so they are put back and the record updated once more; otherwise later
    // GIF reads would run the empty coder.
    IEGifLzwDecompressHook = savedDecompress;
    IEGifLzwCompressHook = savedCompress;
    IEUpdateGIFLZWHooks();
}

// Readers on other threads keep the records they found for the whole of a read: what they hold
// stays as it was while the registry changes, and lookups meanwhile find whole records.
TEST(Registry, RecordsHeldByReadersOutliveChanges)
{
    IEInitializeIOUnit();
    const auto savedCompress = IEGifLzwCompressHook;
    // These pointers are held across the removal and the hook change below and read again
    // afterwards, as a reader in the middle of a load would do.
    const TIEFileFormatInfo* raw = IEFindFormatById(ioRAW);
    const TIEFileFormatInfo* gif = IEFindFormatById(ioGIF);
    ASSERT_NE(raw, nullptr);
    ASSERT_NE(gif, nullptr);
    // Copies of the values, needed because comparing a record with itself would prove nothing.
    const std::string rawExtensions = raw->Extensions;
    const auto gifWrite = gif->WriteFunction;
    ASSERT_NE(gifWrite, nullptr);

    IEUnregisterFileFormat(ioRAW);
    IEGifLzwCompressHook = nullptr;
    IEUpdateGIFLZWHooks();
    EXPECT_EQ(IEFindFormatById(ioRAW), nullptr);
    EXPECT_EQ(IEFindFormatById(ioGIF)->WriteFunction, nullptr);
    // The registry no longer knows RAW and has a GIF record without a writer, yet both old
    // pointers must still show the former content.
    EXPECT_EQ(raw->FileType, ioRAW);
    EXPECT_EQ(raw->Extensions, rawExtensions);
    EXPECT_EQ(gif->WriteFunction, gifWrite);
    IEGifLzwCompressHook = savedCompress;

    // Lookups on workers while the interface thread adds, removes and changes records.
    std::atomic<bool> stop{false};
    // Counts lookups that returned a record with mixed or empty content. It is atomic because
    // three threads add to it.
    std::atomic<int> torn{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t)
        readers.emplace_back([&] {
            while (!stop.load()) {
                // The test format comes and goes while the readers run, so finding nothing is
                // fine; finding it with other content is not.
                if (const TIEFileFormatInfo* r = IEFindFormatById(kTfx); r && r->Extensions != "TFX;TFY")
                    ++torn;
                if (const TIEFileFormatInfo* r = IEFindFormatByExtension("tfy"); r && r->FileType != kTfx)
                    ++torn;
                // The list may shrink between the count and the access, so a null result is
                // accepted here.
                for (int32_t i = 0; i < IEFileFormatsCount(); ++i)
                    if (const TIEFileFormatInfo* r = IEFileFormatAt(i); r && r->FileType == 0)
                        ++torn;
                // GIF is replaced but not removed, and its decompress hook stays set, so here a
                // missing record or reader does count as an error.
                if (const TIEFileFormatInfo* r = IEFindFormatById(ioGIF); !r || r->ReadFunction == nullptr)
                    ++torn;
            }
        });
    for (int round = 0; round < 300; ++round) {
        // With std::in_place the optional builds its TfxFormat at once, which registers it; the
        // end of the round destroys it and unregisters the format.
        std::optional<TfxFormat> tfx(std::in_place);
        // Even rounds take the writer away and odd ones restore it, so the last round, 299, leaves
        // the saved hook in force.
        IEGifLzwCompressHook = round % 2 ? savedCompress : nullptr;
        IEUpdateGIFLZWHooks();
    }
    // The readers are stopped and joined before the result is read, and before the shutdown below
    // takes the registry away.
    stop = true;
    for (std::thread& t : readers)
        t.join();
    EXPECT_EQ(torn.load(), 0);

    IEGifLzwCompressHook = savedCompress;
    // RAW was unregistered above; the restart registers the built-in formats afresh.
    IEFinalizeIOUnit();
    IEInitializeIOUnit();
    EXPECT_NE(IEFindFormatById(ioRAW), nullptr);
}

TEST(Registry, ParamsTextNamesTheFormat)
{
    TIOParamsVals p;
    p.FILETYPE = 1;
    // The compression is named for TIFF alone: it stays set for the PNG check below and must not
    // show there. An id without a record gives an empty text.
    p.TIFF_COMPRESSION = 7;
    EXPECT_EQ(p.GetParamsText(), "TIFF Bitmap (TIF) Jpeg");
    p.FILETYPE = 8;
    EXPECT_EQ(p.GetParamsText(), "Portable Network Graphics (PNG)");
    p.FILETYPE = 15;
    EXPECT_EQ(p.GetParamsText(), "");
}

// Converts one pixel between pairs of row formats and compares it byte for byte. The gray weights
// are global and set here, so the expected value does not depend on other tests; they add up to
// 100.
TEST(Registry, RowConversions)
{
    IEGrayWeights[0] = 30;
    IEGrayWeights[1] = 59;
    IEGrayWeights[2] = 11;
    const uint8_t rgb[3] = {200, 100, 50};
    const uint8_t bgr[3] = {50, 100, 200};
    struct Case {
        const char* what;
        std::vector<uint8_t> source;
        int32_t from, to;
        std::vector<uint8_t> expected;
    };
    // Divisions truncate: 100 * 255 / 200 = 127.5 becomes 127 and 50 * 255 / 200 = 63.75 becomes
    // 63. Going back, 63 * 200 / 255 gives 49 and 127 * 200 / 255 gives 99, so a round trip can
    // lose 1. Gray is 12450 / 100, cut to 124. The 16-bit rows keep the high byte of each sample.
    const Case cases[] = {
        {"RGB to BGR", {rgb, rgb + 3}, 0, 1, {50, 100, 200}},
        {"RGB to BGR, format taken modulo 128", {rgb, rgb + 3}, 128, 1, {50, 100, 200}},
        {"BGR copy", {bgr, bgr + 3}, 1, 1, {50, 100, 200}},
        // K = 200; R, G, B scaled by 255 / K.
        {"BGR to CMYK", {bgr, bgr + 3}, 1, 2, {255, 127, 63, 200}},
        {"BGR to gray", {bgr, bgr + 3}, 1, 5, {(200 * 30 + 100 * 59 + 50 * 11) / 100}},
        {"CMYK to BGR", {255, 127, 63, 200}, 2, 1, {49, 99, 200}},
        {"16-bit little-endian", {0x11, 200, 0x22, 100, 0x33, 50}, 6, 1, {50, 100, 200}},
        {"16-bit big-endian", {200, 0x11, 100, 0x22, 50, 0x33}, 7, 1, {50, 100, 200}},
    };
    for (const Case& c : cases) {
        // Filled with 0xEE, a value no case expects, so a byte the conversion leaves out is
        // noticed.
        std::vector<uint8_t> out(c.expected.size(), 0xEE);
        IEConvertRow(c.source.data(), c.from, out.data(), c.to, 1, nullptr);
        EXPECT_EQ(out, c.expected) << c.what;
    }
    std::vector<uint8_t> untouched(3, 0xEE);
    IEConvertRow(rgb, 5, untouched.data(), 0, 1, nullptr);  // a pair without conversion
    EXPECT_EQ(untouched, std::vector<uint8_t>(3, 0xEE));
    EXPECT_EQ(IERGBToPremultiplied(0), 0x01000000u);  // black: m taken as 1
}

// Loads reach the codec chosen by content, by extension or by id, and every path that loads
// nothing says so: Aborting set and one finish event.
TEST(Dispatch, LoadsReachTheRightCodecOrFailCleanly)
{
    TempDir dir;
    TfxFormat tfx;
    const auto bmp = BmpBytes();
    TIEBitmap painted;
    Paint(painted);
    // The file is put together by hand rather than with TfxWrite, so the load does not depend on
    // the writer.
    std::vector<uint8_t> tfxBytes = {'T', 'F', 'X', 3, 2};
    for (int y = 0; y < 2; ++y) {
        const auto* row = static_cast<const uint8_t*>(painted.Scanline(y));
        tfxBytes.insert(tfxBytes.end(), row, row + 9);
    }
    // A valid signature and the start of the first chunk: enough to be detected as PNG, too little
    // to be read.
    const std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    const std::vector<uint8_t> junk(64, 0x55);
    std::vector<uint8_t> zeroWide = bmp;
    // Bytes 18 to 21 of a BMP file hold the width, so the file is still recognised but describes
    // no picture.
    std::fill(zeroWide.begin() + 18, zeroWide.begin() + 22, 0);  // the header's width
    const std::vector<uint8_t> tfxZeroWide = {'T', 'F', 'X', 0, 2};
    enum Op { File, ByName, Format, Stream };
    struct Case {
        const char* what;
        Op op;
        fs::path file;
        int32_t fileType;  // for Format
        bool fails;
        int32_t expectedType;  // FILETYPE after a load that works
    };
    // The rows are evaluated from top to bottom, so later ones can reuse files that earlier ones
    // wrote, such as a.bmp, d.dat and g.xyz. When every codec is built in, the row for a missing
    // one falls back to PDF, which has no reader.
    const Case cases[] = {
        {"BMP by content", File, WriteFile(dir.path / "a.bmp", bmp), 0, false, 5},
        {"BMP content under .jpg: content wins", File, WriteFile(dir.path / "b.jpg", bmp), 0, false, 5},
        {"BMP content without extension", File, WriteFile(dir.path / "c", bmp), 0, false, 5},
        {"BMP by extension", ByName, dir.path / "a.bmp", 0, false, 5},
        {"BMP by id", Format, dir.path / "c", 5, false, 5},
        {"plug-in format by content", File, WriteFile(dir.path / "d.dat", tfxBytes), 0, false, kTfx},
        {"plug-in format by extension", ByName, WriteFile(dir.path / "e.tfy", tfxBytes), 0, false, kTfx},
        {"plug-in format by id", Format, dir.path / "d.dat", kTfx, false, kTfx},
        {"unknown content, .bmp extension: the BMP reader fails", File, WriteFile(dir.path / "f.bmp", junk), 0,
         true, 0},
        {"unknown content and extension", File, WriteFile(dir.path / "g.xyz", junk), 0, true, 0},
        {"unknown extension", ByName, dir.path / "g.xyz", 0, true, 0},
        {"missing file", File, dir.path / "missing.bmp", 0, true, 0},
        {"missing file by name", ByName, dir.path / "missing.bmp", 0, true, 0},
        {"empty name", ByName, fs::path(), 0, true, 0},
        {"a name that starts like an address is a file", ByName, "http://example.invalid/x.bmp", 0, true, 0},
        {"video file", ByName, WriteFile(dir.path / "h.avi", junk), 0, true, 0},
        {"PNG content its reader rejects", File, WriteFile(dir.path / "i.png", png), 0, true, 0},
        {"codec not in this build", Format, dir.path / "a.bmp", UnbuiltFormat() ? UnbuiltFormat() : ioPDF, true, 0},
        {"write-only format", Format, dir.path / "a.bmp", 18, true, 0},
        {"unknown id", Format, dir.path / "a.bmp", 777, true, 0},
        {"undetected stream", Stream, dir.path / "g.xyz", 0, true, 0},
        {"BMP stream", Stream, dir.path / "a.bmp", 0, false, 5},
        // A reader that leaves no picture has failed, whether or not it says so.
        {"BMP of width 0", File, WriteFile(dir.path / "z.bmp", zeroWide), 0, true, 0},
        {"plug-in file of width 0", File, WriteFile(dir.path / "z.tfx", tfxZeroWide), 0, true, 0},
        {"plug-in stream of width 0", Stream, dir.path / "z.tfx", 0, true, 0},
    };
    for (const Case& c : cases) {
        TVaruzIrIO io;
        Counter counter;
        counter.Hook(io);
        // The flag starts out opposite to the expected result, so a load that leaves it alone
        // fails the check.
        io.Aborting = !c.fails;  // a stale flag must not decide the outcome
        switch (c.op) {
        case File: io.LoadFromFile(c.file); break;
        case ByName: io.LoadFromFileByName(c.file); break;
        case Format: io.LoadFromFileFormat(c.file, c.fileType); break;
        case Stream: {
            TMemoryStream s;
            s.LoadFromFile(c.file);
            io.LoadFromStream(s);
            break;
        }
        }
        EXPECT_EQ(io.Aborting, c.fails) << c.what;
        // Exactly one event is expected on failure as well, because a caller waiting for the end
        // of a load must hear of it once.
        EXPECT_EQ(counter.finished, 1) << c.what;
        if (!c.fails) {
            EXPECT_EQ(io.Params().FILETYPE, c.expectedType) << c.what;
            EXPECT_TRUE(SamePixels(*io.IEBitmap(), painted)) << c.what;
        }
    }
}

TEST(Dispatch, BufferLoadsDetectOrTakeTheGivenId)
{
    const auto bmp = BmpBytes();
    TIEBitmap painted;
    Paint(painted);
    // The id 0 asks for detection by content, while 5 names BMP directly; both must give the same
    // picture.
    for (int32_t id : {0, 5}) {
        TVaruzIrIO io;
        io.LoadFromBuffer(bmp.data(), static_cast<int64_t>(bmp.size()), id);
        EXPECT_FALSE(io.Aborting) << id;
        EXPECT_TRUE(SamePixels(*io.IEBitmap(), painted)) << id;
    }
    TVaruzIrIO io;
    Counter counter;
    counter.Hook(io);
    // Ten bytes are less than a BMP file header, so detection finds no format and nothing is
    // loaded.
    io.LoadFromBuffer(bmp.data(), 10, 0);  // too short to recognise
    EXPECT_TRUE(io.Aborting);
    EXPECT_EQ(counter.finished, 1);
}

TEST(Dispatch, SavesByExtensionAndId)
{
    TempDir dir;
    TfxFormat tfx;
    TIEBitmap painted;
    Paint(painted);
    struct Case {
        std::string name;
        bool fails;
        // Failures differ here: with no writable format for the extension the save gives up
        // without a finish event, while a known format whose codec is missing still fires one.
        int finishes;
        int32_t loadsAs;
    };
    std::vector<Case> cases = {
        {"out.bmp", false, 1, 5},
        {"out.DIB", false, 1, 5},
        {"out.tfx", false, 1, kTfx},
        {"out.tfy", false, 1, kTfx},
        {"out.xyz", true, 0, 0},  // no format claims it: no finish event, no file
        {"out.cur", true, 0, 0},  // read-only format
    };
    // A built-in format by its record's other extension saves as that format.
    cases.push_back({"out.pix", IEBuiltinCodec(ioTGA).Write == nullptr, 1, ioTGA});
    // A codec not in this build: the target is not created.
    if (const int32_t unbuilt = UnbuiltFormat())
        cases.push_back({"out." + Lower(IEFormatExtension(unbuilt, 0)), true, 1, 0});
    size_t written = 0;
    for (const Case& c : cases) {
        TVaruzIrIO io;
        Paint(*io.IEBitmap());
        Counter counter;
        counter.Hook(io);
        io.Aborting = !c.fails;
        io.SaveToFileByExtension(dir.path / c.name);
        EXPECT_EQ(io.Aborting, c.fails) << c.name;
        EXPECT_EQ(counter.finished, c.finishes) << c.name;
        // A failed save must not leave an empty or partial target behind.
        EXPECT_EQ(fs::exists(dir.path / c.name), !c.fails) << c.name;
        if (!c.fails) {
            ++written;
            TVaruzIrIO back;
            // Loaded by content, so the type found shows what was really written and not what the
            // name promises.
            back.LoadFromFile(dir.path / c.name);
            EXPECT_FALSE(back.Aborting) << c.name;
            EXPECT_EQ(back.Params().FILETYPE, c.loadsAs) << c.name;
            EXPECT_TRUE(SamePixels(*back.IEBitmap(), painted)) << c.name;
        }
    }
    // Each successful save adds one file and a failed one none, so a larger count would mean
    // leftovers.
    EXPECT_EQ(dir.Count(), written);  // no temporary files left beside the targets

    for (int32_t id : {5, kTfx}) {
        TVaruzIrIO io;
        Paint(*io.IEBitmap());
        TMemoryStream s;
        io.SaveToStreamFormat(s, id);
        EXPECT_FALSE(io.Aborting) << id;
        s.SetPosition(0);
        TVaruzIrIO back;
        back.LoadFromStream(s);
        EXPECT_EQ(back.Params().FILETYPE, id);
        EXPECT_TRUE(SamePixels(*back.IEBitmap(), painted)) << id;
    }
    // Cursor, metafile and camera RAW can only be read, 15 has no record and 999 is unknown; in
    // each case the stream must stay empty.
    for (int32_t id : {7, 9, 15, 20, 999}) {
        TVaruzIrIO io;
        Paint(*io.IEBitmap());
        TMemoryStream s;
        io.SaveToStreamFormat(s, id);
        EXPECT_TRUE(io.Aborting) << id;
        EXPECT_EQ(s.Size(), 0) << id;
    }
}

// Reads the size and type without decoding. The BMP carries a .jpg name to show that content
// decides, and the test format's file consists of its header alone.
TEST(Dispatch, ParameterOnlyReads)
{
    TempDir dir;
    TfxFormat tfx;
    const fs::path bmp = WriteFile(dir.path / "p.jpg", BmpBytes());
    const fs::path tfxFile = WriteFile(dir.path / "q", {'T', 'F', 'X', 9, 4});
    const fs::path junk = WriteFile(dir.path / "r.bmp", std::vector<uint8_t>(40, 1));
    struct Case {
        fs::path file;
        // A size of -1 marks the cases that fail, for which no size is checked.
        int32_t type, width, height;
    } cases[] = {
        {bmp, 5, 3, 2},
        {tfxFile, kTfx, 9, 4},  // the header alone: parameters need no pixels
        {junk, 0, -1, -1},
        {dir.path / "missing", 0, -1, -1},
    };
    for (const Case& c : cases) {
        TVaruzIrIO io;
        Counter counter;
        counter.Hook(io);
        io.ParamsFromFile(c.file);
        EXPECT_EQ(io.Params().FILETYPE, c.type) << c.file;
        EXPECT_EQ(io.Aborting, c.type == 0) << c.file;
        // The name is recorded even when nothing could be read from the file.
        EXPECT_EQ(io.Params().FILENAME, c.file.string());
        EXPECT_EQ(counter.finished, 1);
        if (c.width >= 0) {
            EXPECT_EQ(io.Params().WIDTH, c.width);
            EXPECT_EQ(io.Params().HEIGHT, c.height);
            EXPECT_EQ(io.IEBitmap()->Width(), 0) << "no pixels are read";
        }
    }
    TVaruzIrIO io;
    TMemoryStream s;
    const auto bytes = BmpBytes();
    s.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
    s.SetPosition(0);
    // Set beforehand to show that a successful parameter read clears an old failure.
    io.Aborting = true;
    io.ParamsFromStream(s);
    EXPECT_FALSE(io.Aborting);
    EXPECT_EQ(io.Params().FILETYPE, 5);
    EXPECT_EQ(io.Params().WIDTH, 3);
}

// The axis with the lower resolution is enlarged until both match the higher one, so the printed
// size stays the same: 500 rows at 100 dpi become 500 * 200 / 100 = 1000 rows at 200 dpi.
TEST(AdjustDPI, MakesBothResolutionsEqual)
{
    struct Case {
        int32_t w, h, dpiX, dpiY;
        bool filtered;
        int32_t newW, newH, newDpiX, newDpiY;
    };
    const Case cases[] = {
        {1000, 500, 200, 100, false, 1000, 1000, 200, 200},
        {500, 1000, 100, 200, false, 1000, 1000, 200, 200},
        {1000, 500, 200, 100, true, 1000, 1000, 200, 200},
        {40, 30, 72, 72, false, 40, 30, 72, 72},  // equal: nothing changes
        {40, 30, 0, 72, false, 40, 30, 0, 72},    // not positive: nothing changes
    };
    for (const Case& c : cases) {
        TVaruzIrIO io;
        TIEBitmap* b = io.IEBitmap();
        b->Allocate(c.w, c.h, ie8gray);
        b->Fill(90);
        // Asking for the alpha channel creates it, and the uniform 200 survives resampling
        // whichever method is used.
        b->GetAlphaChannel()->Fill(200);
        io.Params().WIDTH = c.w;
        io.Params().HEIGHT = c.h;
        io.Params().DPIX = c.dpiX;
        io.Params().DPIY = c.dpiY;
        io.FilteredAdjustDPI = c.filtered;
        io.AdjustDPI();
        EXPECT_EQ(b->Width(), c.newW);
        EXPECT_EQ(b->Height(), c.newH);
        EXPECT_EQ(io.Params().WIDTH, c.newW);
        EXPECT_EQ(io.Params().HEIGHT, c.newH);
        EXPECT_EQ(io.Params().DPIX, c.newDpiX);
        EXPECT_EQ(io.Params().DPIY, c.newDpiY);
        // Filtered resampling turns gray into 24-bit, but only if something was resampled; the
        // plain method keeps the format.
        EXPECT_EQ(b->PixelFormat(), c.filtered && c.newDpiY != c.dpiY ? ie24BGR : ie8gray);
        ASSERT_TRUE(b->HasAlphaChannel());
        EXPECT_EQ(b->GetAlphaChannel()->Width(), c.newW);
        // The last corner lies in the enlarged part, so this shows that the alpha was stretched
        // along with the picture.
        EXPECT_EQ(b->GetAlpha(c.newW - 1, c.newH - 1), 200);
    }
}

// The handler sees the acquired bitmap first. If it leaves the event unhandled, the io object
// takes over the pixels and hands out its own parameters; if it handles it, both stay untouched.
TEST(Acquire, HookTakesTheImageUnlessHandled)
{
    TIEBitmap acquired;
    Paint(acquired);
    for (bool handle : {false, true}) {
        TVaruzIrIO io;
        int events = 0;
        io.OnAcquireBitmap = [&](void*, TIEBitmap* b, bool& handled) {
            ++events;
            // The handler must get the acquired bitmap itself, not a copy.
            EXPECT_EQ(b, &acquired);
            handled = handle;
        };
        TIOParamsVals* params = nullptr;
        io.AcquireBitmapHook(&acquired, params);
        EXPECT_EQ(events, 1);
        EXPECT_EQ(params, handle ? nullptr : &io.Params());
        // When handled, the io bitmap is still empty, so the comparison already fails on the size.
        EXPECT_EQ(SamePixels(*io.IEBitmap(), acquired), !handle);
    }
}

// Runs the real program and compares its standard output and exit code. A file it cannot identify
// must print nothing and end with 1.
TEST(Tools, IeconvertInfoPrintsTheTextDump)
{
    const fs::path tool = fs::path(PLINDER_BIN_DIR) / "ieconvert";
    if (!fs::exists(tool))
        GTEST_SKIP() << "ieconvert is not built";
    TempDir dir;
    const fs::path file = WriteFile(dir.path / "picture.dat", BmpBytes());
    const struct {
        fs::path input;
        std::string output;
        int status;
    } cases[] = {
        {file, "Windows Bitmap (BMP) ver.3\n", 0},
        {WriteFile(dir.path / "junk.bmp", std::vector<uint8_t>(50, 1)), "", 1},
        // No signature: known by its name, as the conversion knows it; a type other than 0 is refused.
        {WriteFile(dir.path / "mark.wbmp", {0, 0, 8, 2, 0xF0, 0x0F}), "Wireless Bitmap (WBMP)\n", 0},
        {WriteFile(dir.path / "other.wbmp", {1, 0, 8, 2, 0xF0, 0x0F}), "", 1},
    };
    for (const auto& c : cases) {
        // Error messages are discarded so that they do not clutter the test log; standard output
        // is what the pipe delivers.
        const std::string command = tool.string() + " --info '" + c.input.string() + "' 2>/dev/null";
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string out;
        char buf[256];
        while (fgets(buf, sizeof buf, pipe) != nullptr)
            out += buf;
        // pclose returns a wait status, not the exit code itself, so WEXITSTATUS has to take the
        // code out of it.
        const int status = pclose(pipe);
        EXPECT_EQ(out, c.output) << c.input;
        EXPECT_EQ(WEXITSTATUS(status), c.status) << c.input;
    }
}

// Real files reach the codec their content names, whatever their extension says.
TEST(Dispatch, CorpusFilesLoadByContent)
{
    const fs::path corpus = PLINDER_CORPUS_DIR;
    const struct {
        const char* file;
        int32_t type;
    } cases[] = {
        {"jpeg-decoder/reftest/images/mozilla/jpg-size-6x6.jpg", ioPNG},  // PNG content, JPEG name
        {"libjpeg-turbo-testimages/testorig.jpg", ioJPEG},
        {"pngsuite/basn2c08.png", ioPNG},
        {"gif-peterdn-suite/gifs/animated_loop.gif", ioGIF},
        {"bmpsuite/g/rgb24.bmp", ioBMP},
    };
    for (const auto& c : cases) {
        // A missing sample ends the whole test as skipped, while a codec absent from the build
        // leaves out just its own file.
        if (!fs::exists(corpus / c.file))
            GTEST_SKIP() << "needs " << corpus / c.file;
        if (IEBuiltinCodec(c.type).Read == nullptr)
            continue;
        TVaruzIrIO io;
        Counter counter;
        counter.Hook(io);
        io.LoadFromFile(corpus / c.file);
        EXPECT_FALSE(io.Aborting) << c.file;
        EXPECT_EQ(counter.finished, 1) << c.file;
        EXPECT_EQ(io.Params().FILETYPE, c.type) << c.file;
        EXPECT_GT(io.IEBitmap()->Width(), 0) << c.file;
    }
}

}  // namespace registry_test

// Formats added by a plug-in library (tests/imaging/plugin): registration and release, loading
// by extension, by id and by content, writing in the exchange layout, the parameter callbacks
// and the embedded JPEG path with its scale choice.
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "io/IEFormats.h"
#include "io/IEPlugins.h"
#include "io/ImageIO.h"
#include "platform/core/Streams.h"
#include "support/files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace plugin_format_test {

using plindertest::ReadFile;
using plindertest::TTempDir;

namespace {

// The load and the RTLD_NOLOAD probes below name the library by this one path, so they speak of
// the same loaded object.
const std::filesystem::path kPlugin = std::filesystem::path(PLINDER_BIN_DIR) / "iextestplugin.so";

// Loads the test library for one test and unloads every plug-in afterwards.
class PluginFormats : public ::testing::Test {
protected:
    // A skip or a failed assertion here keeps the test body from running, but TearDown still runs,
    // so nothing loaded half-way stays behind for the next test.
    void SetUp() override
    {
        if (!std::filesystem::exists(kPlugin))
            GTEST_SKIP() << "the test plug-in is not built: " << kPlugin;
        // Ids are handed out after those already present, so a library left over from another test
        // would shift the ids expected below.
        IEUnloadPlugins();
        last_ = IELoadPlugin(kPlugin.string());
        // IELoadPlugin returns the id of the last format it registered; three formats from
        // ioPluginFirst on end at + 2.
        ASSERT_EQ(last_, ioPluginFirst + 2);
    }
    void TearDown() override { IEUnloadPlugins(); }

    // Asks the loaded library itself for its counter of open contexts. The result is -1 when the
    // library is not resident or lacks the function, so a comparison with 0 also proves that it is
    // still loaded.
    int32_t LiveContexts()
    {
        // RTLD_NOLOAD finds the library without loading it but still adds a reference, which the
        // dlclose below has to give back. The counter is called before that, while the code is
        // certain to be mapped.
        void* h = dlopen(kPlugin.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (h == nullptr)
            return -1;
        auto f = reinterpret_cast<int32_t (*)()>(dlsym(h, "iextest_live_contexts"));
        const int32_t n = f ? f() : -1;
        dlclose(h);
        return n;
    }

    int32_t last_ = 0;
    TTempDir dir_{"plugin"};
};

// Builds a file of the raster formats in memory: 4 bytes of magic, 12 of header, then the rows as
// given. The rows must already be packed to (w * bits + 7) / 8 bytes, since nothing is padded or
// checked here: 9 x 2 at 1 bit needs 2 bytes a row, 4 in all, and gives a 20-byte file.
std::string Raster(const char* magic, int32_t w, int32_t h, int32_t format, const std::vector<uint8_t>& rows)
{
    std::string s(magic, 4);
    const int32_t header[3] = {w, h, format};
    s.append(reinterpret_cast<const char*>(header), 12);
    s.append(rows.begin(), rows.end());
    return s;
}

// A file of the preview format: the full image's size, then the JPEG stream.
void WritePreviewFile(TMemoryStream& file, const void* jpeg, size_t size, int32_t fullWidth, int32_t fullHeight)
{
    std::string content("PTJ1", 4);
    const int32_t full[2] = {fullWidth, fullHeight};
    // The JPEG starts at offset 12, after 4 bytes of magic and two 4-byte sizes; the library takes
    // the rest of the file as its stream.
    content.append(reinterpret_cast<const char*>(full), 8);
    content.append(static_cast<const char*>(jpeg), size);
    file.WriteBuffer(content.data(), int64_t(content.size()));
    file.SetPosition(0);
}

// Tells whether the library is resident without bringing it in. A successful probe holds a
// reference of its own, so it is closed at once; otherwise asking would keep the library loaded
// and spoil the check after an unload.
bool Loaded(const std::filesystem::path& p)
{
    void* h = dlopen(p.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h != nullptr)
        dlclose(h);
    return h != nullptr;
}

}  // namespace

// Follows one library from load to unload: each of its formats must have a format record and a
// plug-in record, and after the unload both the records and the library must be gone while the
// built-in formats stay.
TEST_F(PluginFormats, EveryFormatIsRegisteredInLoadOrderAndUnloadReleasesThemAll)
{
    struct Expect {
        int32_t id;
        const char* description;
        const char* firstExtension;
        bool read, write, locked;
    };
    // Functions follow the flags the library reports: only the first format offers a writer. The
    // preview format declares itself thread-safe and so has no lock; the other two get one.
    const Expect cases[] = {
        {ioPluginFirst, "Plinder test raster", "ptr", true, true, true},
        {ioPluginFirst + 1, "Plinder test preview", "ptj", true, false, false},
        {ioPluginFirst + 2, "Plinder test read-only", "ptq", true, false, true},
    };
    for (const Expect& e : cases) {
        const TIEFileFormatInfo* r = IEFindFormatById(e.id);
        ASSERT_NE(r, nullptr) << e.id;
        EXPECT_EQ(r->FormatDescription, e.description);
        // The library lists its extensions in lower case and separated by semicolons; index 0 is
        // the first, as in "ptr" from "ptr;ptr2".
        EXPECT_EQ(IEFormatExtension(e.id, 0), e.firstExtension);
        EXPECT_FALSE(r->InternalFormat);
        EXPECT_EQ(r->ReadFunction != nullptr, e.read) << e.id;
        EXPECT_EQ(r->TestFunction != nullptr, e.read) << e.id;
        EXPECT_EQ(r->WriteFunction != nullptr, e.write) << e.id;
        const TIEPluginRecord* p = IEFindPlugin(e.id);
        ASSERT_NE(p, nullptr);
        // The index is the format's number inside its library. It equals the distance from
        // ioPluginFirst here because no other library was loaded before this one.
        EXPECT_EQ(p->FormatIndex, e.id - ioPluginFirst);
        EXPECT_EQ(p->Lock != nullptr, e.locked) << e.id;
    }
    // One lookup covers three rules: a leading dot is dropped, case is ignored, and an extension
    // after the first one counts too.
    EXPECT_EQ(IEFindFormatByExtension(".PTR2")->FileType, ioPluginFirst);
    EXPECT_EQ(LiveContexts(), 0);  // every context the load opened was finalised

    // Three records, three references: the library stays until the last one goes.
    IEUnloadPlugins();
    EXPECT_FALSE(Loaded(kPlugin));
    EXPECT_EQ(IEFindFormatById(ioPluginFirst), nullptr);
    EXPECT_EQ(IEFindFormatByExtension("ptq"), nullptr);
    EXPECT_NE(IEFindFormatById(ioJPEG), nullptr);

    // A second library loaded later numbers on from the records before it.
    EXPECT_EQ(IELoadPlugin(kPlugin.string()), ioPluginFirst + 2);
    // The load just before took + 0 to + 2 again, so loading the same file once more registers + 3
    // to + 5 and returns the last of them.
    EXPECT_EQ(IELoadPlugin(kPlugin.string()), ioPluginFirst + 5);
}

// A failed load returns 0 and must leave both lists as they were, whether the file is missing, is
// not found by its bare name, or opens but has no IEX_ functions.
TEST(PluginLoadFailures, LibrariesThatCannotServeAddNothing)
{
    Dl_info info{};
    std::string zlib;
    // Finds the real zlib file through the address of one of its functions. The name stays empty
    // when the address cannot be resolved, and the loop then passes over it.
    if (dladdr(reinterpret_cast<void*>(&zlibVersion), &info) != 0 && info.dli_fname != nullptr)
        zlib = std::filesystem::canonical(info.dli_fname).string();
    IEUnloadPlugins();
    // The number of formats is taken after the unload, so that it counts no plug-in format and can
    // serve as the baseline for each failed load.
    const int32_t formats = IEFileFormatsCount();
    // Missing, searched for by bare name, or loaded but without the entry points.
    for (const std::string& name : {std::string("/nonexistent/iextestplugin.so"), std::string("no-such-plugin.so"),
                                    std::string("libz.so.1"), zlib}) {
        if (name.empty())
            continue;
        EXPECT_EQ(IELoadPlugin(name), 0) << name;
        EXPECT_EQ(IEPluginRecordCount(), 0) << name;
        EXPECT_EQ(IEFileFormatsCount(), formats) << name;
    }
}

// Saves one picture through the library, checks the bytes on disk, then loads the file back by
// extension, by id and by content. Checking the bytes as well matters because a reader and a
// writer that both swapped the colours would still agree with each other.
TEST_F(PluginFormats, RasterRoundTripsThroughExtensionIdAndContent)
{
    // 5 x 3, 24-bit, every pixel different.
    TIEBitmap source(5, 3, ie24BGR);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 5; ++x)
            *source.PixelRGBAddress(x, y) = TRGB{uint8_t(10 * x), uint8_t(50 * y), uint8_t(200 + x + y)};
    TVaruzIrIO writer(&source);
    const auto file = dir_ / "pic.ptr";
    writer.SaveToFileByExtension(file);
    ASSERT_FALSE(writer.Aborting);

    // The library receives rows from the top, red first, with no padding.
    const auto bytes = ReadFile(file);
    // 16 bytes of magic and header plus 5 * 3 pixels of 3 bytes make 61; rows padded to a multiple
    // of 4 bytes would give 64.
    ASSERT_EQ(bytes.size(), 16u + 5 * 3 * 3);
    EXPECT_EQ(std::memcmp(bytes.data(), "PTR1", 4), 0);
    const TRGB first = *source.PixelRGBAddress(0, 0), last = *source.PixelRGBAddress(4, 2);
    EXPECT_EQ(bytes[16], first.r);
    EXPECT_EQ(bytes[18], first.b);
    // Pixel (4, 2) is number 2 * 5 + 4 = 14 in row order, so its red byte lies at 16 + 42 = 58.
    EXPECT_EQ(bytes[16 + 14 * 3], last.r);

    // Size and format are compared first, so the pixel loop never reads outside a smaller picture
    // or one of another format.
    auto sameAsSource = [&](TIEBitmap& b) {
        if (b.Width() != 5 || b.Height() != 3 || b.PixelFormat() != ie24BGR)
            return false;
        for (int32_t y = 0; y < 3; ++y)
            for (int32_t x = 0; x < 5; ++x)
                if (!(*b.PixelRGBAddress(x, y) == *source.PixelRGBAddress(x, y)))
                    return false;
        return true;
    };
    {
        TIEBitmap b;
        TVaruzIrIO io(&b);
        io.LoadFromFileByName(file);
        EXPECT_FALSE(io.Aborting);
        EXPECT_TRUE(sameAsSource(b));
        EXPECT_EQ(io.Params().FILETYPE, ioPluginFirst);
        EXPECT_EQ(io.Params().WIDTH, 5);
        // The parameters count bits for one channel: 24-bit pixels are 3 samples of 8.
        EXPECT_EQ(io.Params().BITSPERSAMPLE, 8);
        EXPECT_EQ(io.Params().SAMPLESPERPIXEL, 3);
    }
    {
        TIEBitmap b;
        TVaruzIrIO io(&b);
        io.LoadFromFileFormat(file, ioPluginFirst);
        EXPECT_TRUE(sameAsSource(b));
    }
    {
        // Content detection reaches the library's test; the name says nothing.
        TMemoryStream stream;
        stream.LoadFromFile(file);
        EXPECT_EQ(IEFindFileFormat(file, false), ioPluginFirst);
        TIEBitmap b;
        TVaruzIrIO io(&b);
        // A stream has no file name, so the content alone can lead to the library.
        io.LoadFromStream(stream);
        EXPECT_FALSE(io.Aborting);
        EXPECT_TRUE(sameAsSource(b));
    }
    // The save, the detection and the three loads have all closed the contexts they opened.
    EXPECT_EQ(LiveContexts(), 0);
}

// The pixel format of the bitmap and the description of the file are separate: gray widened to
// 24-bit still reports one 8-bit sample, because BITSPERSAMPLE and SAMPLESPERPIXEL tell what the
// file holds.
TEST_F(PluginFormats, PixelFormatsOfTheLibraryAreKeptOrWidenedTo24Bit)
{
    // 1-bit rows of an odd width take two bytes; gray is widened unless the native format is asked.
    const std::vector<uint8_t> bilevel = {0xA0, 0x80, 0x00, 0x00};
    const std::vector<uint8_t> gray = {0, 128, 255};
    struct Case {
        std::string name;
        std::string content;
        bool native;
        TIEPixelFormat expected;
        int32_t bits, samples;
    };
    const Case cases[] = {
        {"one.ptr", Raster("PTR1", 9, 2, ie1bit, bilevel), false, ie1bit, 1, 1},
        {"gray.ptr", Raster("PTR1", 3, 1, ie8gray, gray), false, ie24BGR, 8, 1},
        {"native.ptr", Raster("PTR1", 3, 1, ie8gray, gray), true, ie8gray, 8, 1},
    };
    for (const Case& c : cases) {
        TIEBitmap b;
        TVaruzIrIO io(&b);
        io.Params().NativePixelFormat = c.native;
        io.LoadFromFileByName(dir_.Write(c.name, c.content));
        // This must stop the test on a mismatch, since the branches below read the pixels in the
        // way the expected format stores them.
        ASSERT_EQ(b.PixelFormat(), c.expected) << c.name;
        EXPECT_EQ(io.Params().BITSPERSAMPLE, c.bits) << c.name;
        EXPECT_EQ(io.Params().SAMPLESPERPIXEL, c.samples) << c.name;
        if (c.expected == ie1bit) {
            EXPECT_EQ(b.Width(), 9);
            // Nine pixels need 9 bits: the ninth sits in the top bit of the second byte, and 0x80
            // has it set.
            EXPECT_EQ(static_cast<uint8_t*>(b.Scanline(0))[1], 0x80) << "second byte of the first row";
            EXPECT_EQ(static_cast<uint8_t*>(b.Scanline(1))[0], 0x00);
        } else if (c.expected == ie24BGR) {
            // Widening repeats the gray value in the channels, so the 128 of pixel 1 shows in
            // green and the 255 of pixel 2 in red.
            EXPECT_EQ(b.PixelRGBAddress(1, 0)->g, 128);
            EXPECT_EQ(b.PixelRGBAddress(2, 0)->r, 255);
        } else {
            EXPECT_EQ(b.GetPixel8(1, 0), 128);
        }
    }
}

// The read-only format is recognised by extension and by id, but its record has no write function,
// so both ways of saving must end with Aborting set.
TEST_F(PluginFormats, AFormatWithoutWriterFailsTheSave)
{
    TIEBitmap b(4, 4, ie24BGR);
    TVaruzIrIO io(&b);
    const auto file = dir_ / "x.ptq";
    io.SaveToFileByExtension(file);
    EXPECT_TRUE(io.Aborting);
    TMemoryStream stream;
    // Cleared so that the flag checked next comes from the second save and not from the first.
    io.Aborting = false;
    io.SaveToStreamFormat(stream, ioPluginFirst + 2);
    EXPECT_TRUE(io.Aborting);
    EXPECT_EQ(stream.Size(), 0);
}

// The library asks for FILENAME, then reports through EXIF_SOFTWARE the length it received and
// whether the guard bytes behind its buffer survived. That report is how the test sees into the
// library.
TEST_F(PluginFormats, ParameterCallbacksReadAndWriteByKeywordWithinTheAgreedBuffer)
{
    // A file name longer than the library's buffer is cut, never written past it.
    const std::string longName(IEX_PARAM_BUFFER_SIZE + 500, 'n');
    const auto file = dir_.Write("p.ptr", Raster("PTR1", 1, 1, ie24BGR, {1, 2, 3}));
    TIEBitmap b;
    TVaruzIrIO io(&b);
    TMemoryStream stream;
    stream.LoadFromFile(file);
    // IEPluginRead is called directly, without the loading methods that fill in the parameters, so
    // the name and the id that selects the plug-in record are set by hand.
    io.Params().FILENAME = longName;
    io.Params().FILETYPE = ioPluginFirst;
    TIEIOProgress progress;
    int32_t lastPercent = -1;
    progress.fOnProgress = [&](void*, int32_t percent) { lastPercent = percent; };
    IEPluginRead(stream, &b, io.Params(), false, progress);
    // The terminating zero takes one byte of the buffer: the library's 4096 bytes hold 4095
    // characters of the longer name.
    EXPECT_EQ(io.Params().EXIF_SOFTWARE, std::to_string(IEX_PARAM_BUFFER_SIZE - 1) + " intact");
    EXPECT_EQ(io.Params().EXIF_MAKE, "Plinder Cam");
    // The library reports 100 once it has read the rows, so this shows that the progress callback
    // reached the host's handler.
    EXPECT_EQ(lastPercent, 100);

    // A short one arrives whole.
    io.Params().FILENAME = "short.ptr";
    stream.SetPosition(0);
    // A preview read will do, because the library exchanges the parameters before it returns
    // without pixels. The name "short.ptr" has 9 characters.
    IEPluginRead(stream, &b, io.Params(), true, progress);
    EXPECT_EQ(io.Params().EXIF_SOFTWARE, "9 intact");
}

// The host picks the strongest reduction that still fills the display, decodes the JPEG with it
// and reports the divisor in JpegAppliedScale. The display size goes in through the same fields
// that afterwards hold the sizes of the image.
TEST_F(PluginFormats, EmbeddedJpegIsDecodedAtTheScaleTheDisplayNeeds)
{
    // The caller shows 192 x 108 and puts the same size into the JPEG full-size fields.
    struct Case {
        int32_t w, h;
        int32_t scaleUsed;
        int32_t shownW, shownH;
        uint8_t jpegScale = 0;
    };
    // The ratios compare the display with the reduced picture; above 1 the picture would have to
    // be enlarged, so that reduction is refused. For 600 x 400 a quarter gives 1.08 and the half
    // is used; for 800 x 600 a quarter gives 0.72 and is accepted, while an eighth, 100 x 75,
    // would give 1.44.
    const Case cases[] = {
        {300, 200, 1, 300, 200},  // half would be 150 x 100: inside the display, full size
        {600, 400, 2, 300, 200},  // min(192 / 150, 108 / 100) = 1.08
        {800, 600, 4, 200, 150},  // min(192 / 200, 108 / 150) = 0.72
        {400, 600, 2, 200, 300},  // portrait, measured as 600 x 400
        {800, 600, 1, 800, 600, 2},  // a fixed scale asked by the caller: full size
    };
    for (const Case& c : cases) {
        TIEBitmap picture(c.w, c.h, ie24BGR);
        TVaruzIrIO encoder(&picture);
        TMemoryStream jpeg;
        encoder.SaveToStreamJpeg(jpeg);
        ASSERT_FALSE(encoder.Aborting);
        TMemoryStream file;
        // The full size is set to four times that of the JPEG, so the checks below can tell which
        // of the two sizes landed in which field.
        WritePreviewFile(file, jpeg.Memory(), size_t(jpeg.Size()), c.w * 4, c.h * 4);

        TIEBitmap b;
        TVaruzIrIO io(&b);
        TIOParamsVals& p = io.Params();
        p.FILETYPE = ioPluginFirst + 1;
        p.FILENAME = "photo.cr2";
        p.JPEG_SCALE = c.jpegScale;
        // These four values are the display size on entry and are overwritten by the read, so they
        // are set anew for each case.
        p.WIDTH = 192;
        p.HEIGHT = 108;
        p.JpegStoredWidth = 192;
        p.JpegStoredHeight = 108;
        TMemoryStream capture;
        p.PluginOutputStream = &capture;
        TIEIOProgress progress;
        IEPluginRead(file, &b, p, false, progress);
        EXPECT_EQ(p.JpegAppliedScale, c.scaleUsed) << c.w << "x" << c.h;
        EXPECT_EQ(b.Width(), c.shownW) << c.w << "x" << c.h;
        EXPECT_EQ(b.Height(), c.shownH) << c.w << "x" << c.h;
        // The JPEG's own size before reduction, in place of the 192 x 108 passed in.
        EXPECT_EQ(p.JpegStoredWidth, c.w);
        EXPECT_EQ(p.JpegStoredHeight, c.h);
        EXPECT_EQ(p.WIDTH, c.w * 4);  // the full image, from the library
        EXPECT_EQ(p.HEIGHT, c.h * 4);
        // The caller's stream holds the JPEG, its start-of-image marker restored.
        ASSERT_EQ(capture.Size(), jpeg.Size());
        const auto* held = static_cast<const uint8_t*>(capture.Memory());
        EXPECT_EQ(held[0], 0xFF);
        EXPECT_EQ(held[1], 0xD8);
        // The comparison starts at the third byte because the library blanks the first two, which
        // are checked by value above.
        EXPECT_EQ(std::memcmp(held + 2, static_cast<const uint8_t*>(jpeg.Memory()) + 2, size_t(jpeg.Size() - 2)), 0);
    }
    EXPECT_EQ(LiveContexts(), 0);
}

// The embedded JPEG's orientation is not taken for a NEF file (its camera EXIF holds the true
// one), and a software field naming the converter dcraw, in any letter case, is emptied. The
// JPEG carries its EXIF as exiftool writes it.
TEST_F(PluginFormats, EmbeddedJpegOrientationAndConverterName)
{
    if (!std::filesystem::exists("/usr/bin/exiftool"))
        GTEST_SKIP() << "exiftool is not installed";
    struct Case {
        const char* file;
        bool hostExif;           // the camera file's own EXIF was read first, orientation 1
        const char* software;    // the host's when it read EXIF, else the JPEG's
        int32_t orientation;     // expected
        int32_t shownW, shownH;  // the picture, turned upright by the orientation taken
        const char* softwareAfter;
    };
    // The same JPEG orientation 6 gives different results by file name: the NEF rows keep the
    // host's 1 and the picture stays 60 x 40, while the CR2 rows take the 6 and turn it to 40 x
    // 60. The name is matched in either letter case.
    const Case cases[] = {
        {"DSC_0001.NEF", true, "Ver.1.00", 1, 60, 40, "Ver.1.00"},
        {"dsc_0001.nef", true, "Ver.1.00", 1, 60, 40, "Ver.1.00"},
        {"IMG_0001.CR2", true, "Ver.1.00", 6, 40, 60, "Ver.1.00"},
        {"x.nef", true, "Made with DCRaw", 1, 60, 40, ""},
        {"IMG_0002.cr2", false, "dcraw v9.28", 6, 40, 60, ""},
        {"IMG_0003.cr2", false, "Camera 1.0", 6, 40, 60, "Camera 1.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TIEBitmap picture(60, 40, ie24BGR);
        TVaruzIrIO encoder(&picture);
        const auto jpegFile = dir_ / "preview.jpg";
        encoder.SaveToFileJpeg(jpegFile);
        ASSERT_FALSE(encoder.Aborting);
        // When the host has its own EXIF, the JPEG gets a different software text, so the result
        // shows that the host's field was kept and not replaced.
        const std::string jpegSoftware = c.hostExif ? "Camera 1.0" : c.software;
        int status = 0;
        // The # makes exiftool take 6 as the raw tag value instead of a description to look up.
        plindertest::Run("exiftool -q -overwrite_original -Orientation#=6 -Software=" +
                             plindertest::Quote(jpegSoftware) + " " + plindertest::Quote(jpegFile),
                         &status);
        ASSERT_EQ(status, 0);
        const auto jpeg = ReadFile(jpegFile);
        TMemoryStream file;
        WritePreviewFile(file, jpeg.data(), jpeg.size(), 240, 160);

        TIEBitmap b;
        TVaruzIrIO io(&b);
        TIOParamsVals& p = io.Params();
        p.FILETYPE = ioPluginFirst + 1;
        p.FILENAME = c.file;
        p.JPEG_SCALE = 1;
        // Stands in for the host having read the camera file's EXIF before it calls the library.
        if (c.hostExif) {
            p.EXIF_HASEXIF = true;
            p.SetEXIF_Orientation(1);
            p.EXIF_SOFTWARE = c.software;
        }
        TIEIOProgress progress;
        IEPluginRead(file, &b, p, false, progress);
        EXPECT_EQ(p.EXIF_ORIENTATION, c.orientation);
        EXPECT_EQ(b.Width(), c.shownW);
        EXPECT_EQ(b.Height(), c.shownH);
        EXPECT_EQ(p.EXIF_SOFTWARE, c.softwareAfter);
    }
    EXPECT_EQ(LiveContexts(), 0);
}

// The library asks for this through its EXIF flag; the host then has to find the TIFF structure
// inside the file and take the resolution from it.
TEST_F(PluginFormats, HostReadsTheExifOfACameraFileBeforeTheLibrary)
{
    if (!plindertest::HaveConvert())
        GTEST_SKIP() << "ImageMagick is not installed";
    struct Case {
        const char* units;
        const char* density;
        // 40 dots per centimetre are 101.6 per inch, kept as 101.
        int32_t dpi;
    };
    // Centimetres count as 2.54 inches, truncated.
    for (const Case c : {Case{"PixelsPerCentimeter", "40", 101}, Case{"PixelsPerInch", "300", 300}}) {
        const auto tiff = dir_ / "exif.tif";
        const std::string command = plindertest::kConvert.string() + " -size 4x4 xc:white -units " + c.units +
                                    " -density " + c.density + " " + tiff.string();
        ASSERT_EQ(std::system(command.c_str()), 0);
        const auto block = ReadFile(tiff);
        // The 2 x 1 raster ends at byte 16 + 6 = 22 and the TIFF follows it. The library accepts
        // the longer file, as it checks only that the rows fit.
        std::string content = Raster("PTQ1", 2, 1, ie24BGR, std::vector<uint8_t>(6, 0));
        content.append(block.begin(), block.end());
        TIEBitmap b;
        TVaruzIrIO io(&b);
        io.LoadFromFileByName(dir_.Write("cam.ptq", content));
        EXPECT_FALSE(io.Aborting);
        EXPECT_EQ(b.Width(), 2);
        EXPECT_TRUE(io.Params().EXIF_HASEXIF) << c.units;
        EXPECT_EQ(io.Params().DPIX, c.dpi) << c.units;
        EXPECT_EQ(io.Params().DPIY, c.dpi) << c.units;
    }
}

// The file has no EXIF thumbnail to hand out, so the request must still yield the whole picture
// and be cleared in the parameters.
TEST_F(PluginFormats, ThumbnailRequestWithoutExifThumbnailFallsBackToTheFullRead)
{
    TIEBitmap b;
    TVaruzIrIO io(&b);
    TMemoryStream stream;
    const std::string content = Raster("PTR1", 2, 2, ie24BGR, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    stream.WriteBuffer(content.data(), int64_t(content.size()));
    stream.SetPosition(0);
    TIOParamsVals& p = io.Params();
    p.FILETYPE = ioPluginFirst;
    p.SetGetThumbnail(true);
    TIEIOProgress progress;
    IEPluginRead(stream, &b, p, false, progress);
    ASSERT_EQ(b.Width(), 2);
    ASSERT_EQ(b.Height(), 2);
    // Pixel (1, 1) is the fourth of the file, bytes 10, 11 and 12 with red first.
    EXPECT_EQ(b.PixelRGBAddress(1, 1)->r, 10);
    EXPECT_EQ(b.PixelRGBAddress(1, 1)->b, 12);
    EXPECT_FALSE(p.GETTHUMBNAIL);
    EXPECT_EQ(LiveContexts(), 0);
}

}  // namespace plugin_format_test

// JPEG through the image I/O component and the reader's options: scale choice, resolution,
// native pixel formats, stream headers, the thumbnail request, metadata kept across a save,
// and the plug-in library's life cycle.
#include "jpeg_support.h"

#include "codecs/JpegPlugin.h"
#include "imaging/CoreServices.h"
#include "imaging/IELists.h"
#include "io/ImageIO.h"

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace jpeg_io_test {

using namespace jpegtest;

namespace {

// Runs the decoder with the flags the header-only cases rely on, so the caller gets parameters and
// an empty bitmap. Width, height and scale are requests on the way in; the decoder overwrites the
// first two with the size it settles on.
std::unique_ptr<TDecoded> DecodeParamsOnly(const Bytes& data, int32_t width, int32_t height, uint8_t scale)
{
    // The progress record below points at the aborted flag inside this object. Because the object
    // lives on the heap, its address stays the same when the pointer is returned.
    auto d = std::make_unique<TDecoded>();
    d->params.WIDTH = width;
    d->params.HEIGHT = height;
    d->params.JPEG_SCALE = scale;
    TCustomMemoryStream s(data.data(), static_cast<int64_t>(data.size()));
    TIEIOProgress progress;
    progress.Aborting = &d->aborted;
    DecodeJpegFromStream(&s, nullptr, &d->bitmap, d->params, progress, true, false, true, false, true, false);
    return d;
}

}  // namespace

// Checks how the reduction is picked from a wanted size or from an explicit scale code, first by
// header-only reads of one large file and then by one real decode.
TEST(JpegRead, ScaleFollowsTheTargetSize)
{
    // Both sides divide evenly by 8, so the expected sizes need no rounding rule: 4000/8 = 500 and
    // 3000/8 = 375. The pixels are never looked at, so the bitmap is left unfilled.
    TIEBitmap gray(4000, 3000, ie8gray);
    const Bytes big = Encode(gray, [](TIOParamsVals& p) { p.JPEG_COLORSPACE = 1; });
    struct TCase {
        int32_t w, h;
        uint8_t scale;
        int32_t applied, outW, outH;
    };
    // Scale code 0 takes the strongest reduction that still covers the target. 500x375 is met
    // exactly at 1/8, while a width of 501 is one pixel too many for it and falls back to 1/4,
    // giving 1000x750. A target wider than the image, or none at all, gives full size. Codes 2 and
    // 4 ask for 1/2 and 1/8 directly, and the out-of-range code 5 gives full size.
    const TCase cases[] = {
        {500, 375, 0, 8, 500, 375}, {501, 375, 0, 4, 1000, 750}, {0, 0, 0, 1, 4000, 3000},
        {4001, 10, 0, 1, 4000, 3000}, {0, 0, 2, 2, 2000, 1500}, {0, 0, 4, 8, 500, 375},
        {0, 0, 5, 1, 4000, 3000},
    };
    for (const auto& c : cases) {
        auto d = DecodeParamsOnly(big, c.w, c.h, c.scale);
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " scale " + std::to_string(c.scale));
        EXPECT_FALSE(d->aborted);
        EXPECT_EQ(d->params.JpegAppliedScale, c.applied);
        // WIDTH and HEIGHT held the target before the call and now hold the reduced size. The size
        // written in the file stays available in the two JpegStored fields, whatever the scale.
        EXPECT_EQ(d->params.WIDTH, c.outW);
        EXPECT_EQ(d->params.HEIGHT, c.outH);
        EXPECT_EQ(d->params.JpegStoredWidth, 4000);
        EXPECT_EQ(d->params.JpegStoredHeight, 3000);
        EXPECT_TRUE(d->bitmap.IsEmpty()) << "a header-only read makes no pixels";
    }
    // The decode itself at the chosen scale.
    auto d = Decode(big, [](TIOParamsVals& p) {
        // The same request as the second table row, so the pixels must agree with what the
        // header-only read announced.
        p.WIDTH = 501;
        p.HEIGHT = 375;
        p.JPEG_SCALE = 0;
    });
    EXPECT_EQ(d->bitmap.Width(), 1000);
    EXPECT_EQ(d->bitmap.Height(), 750);
}

// Patches the density bytes of one encoded file in place and checks the DPI the reader derives
// from each unit.
TEST(JpegRead, JfifDensityBecomesDpi)
{
    auto pic = TestPicture(8, 8);
    const Bytes jpeg = Encode(*pic);
    // The fixed offsets below hold only when the JFIF APP0 follows the start marker directly. Its
    // payload then begins at byte 6: five bytes of identifier and two of version put the unit at
    // 13, X at 14 and Y at 16, high byte first.
    ASSERT_EQ(jpeg[3], 0xE0);
    struct TCase {
        uint8_t unit;
        uint16_t x, y;
        int32_t dpiX, dpiY;
    };
    // Dots per centimetre are converted and truncated; unknown units leave the values alone.
    for (const auto& c : {TCase{2, 118, 40, 299, 101}, TCase{1, 72, 96, 72, 96}, TCase{0, 1, 1, 1, 1},
                          TCase{3, 500, 500, 0, 0}}) {
        Bytes j = jpeg;
        j[13] = c.unit;
        j[14] = c.x >> 8, j[15] = c.x & 0xFF, j[16] = c.y >> 8, j[17] = c.y & 0xFF;
        // Zeros are set beforehand so that the unit 3 case can show that nothing was written. For
        // unit 2, 118 * 2.54 = 299.72 becomes 299 and 40 * 2.54 = 101.6 becomes 101.
        auto d = Decode(j, [](TIOParamsVals& p) {
            p.DPIX = 0;
            p.DPIY = 0;
        });
        EXPECT_EQ(d->params.DPIX, c.dpiX) << int(c.unit);
        EXPECT_EQ(d->params.DPIY, c.dpiY) << int(c.unit);
    }
}

// Decodes the same gray and CMYK files with and without the native format switch, and ties the two
// results together by value.
TEST(JpegRead, NativePixelFormatsKeepGrayAndCmyk)
{
    auto pic = TestPicture(21, 7);
    const Bytes gray = Encode(*pic, [](TIOParamsVals& p) { p.JPEG_COLORSPACE = 1; });
    auto native = Decode(gray, [](TIOParamsVals& p) { p.NativePixelFormat = true; });
    auto wide = Decode(gray);
    ASSERT_EQ(native->bitmap.PixelFormat(), ie8gray);
    ASSERT_EQ(wide->bitmap.PixelFormat(), ie24BGR);
    EXPECT_EQ(native->params.SAMPLESPERPIXEL, 1);
    // The 8-bit and the 24-bit bitmap are brought to a common form first, so a difference of 0
    // means the widening to BGR changed no gray value.
    EXPECT_EQ(MaxDiff(FromBitmap(native->bitmap), FromBitmap(wide->bitmap)), 0);

    const Bytes cmyk = Encode(*pic, [](TIOParamsVals& p) { p.JPEG_COLORSPACE = 3; });
    auto raw = Decode(cmyk, [](TIOParamsVals& p) { p.NativePixelFormat = true; });
    auto rgb = Decode(cmyk);
    ASSERT_EQ(raw->bitmap.PixelFormat(), ieCMYK);
    ASSERT_EQ(rgb->bitmap.PixelFormat(), ie24BGR);
    // The 24-bit image is the stored bytes by the 255-means-no-ink rule.
    for (int y = 0; y < 7; ++y) {
        // The native row holds four bytes per pixel with black last, 84 bytes for the 21 pixels.
        const auto* c = static_cast<const uint8_t*>(raw->bitmap.Scanline(y));
        std::vector<uint8_t> cmykRow(c, c + 21 * 4);
        const auto* b = static_cast<const uint8_t*>(rgb->bitmap.Scanline(y));
        for (int x = 0; x < 21; ++x) {
            const uint8_t* p = &cmykRow[4 * x];
            // Each colour is scaled by the black byte with truncating division, for example 128 *
            // 200 / 255 = 100. The target row is in BGR order, so the first stored channel lands
            // at offset 2 as red. The comparison is exact, so a rounding division in the converter
            // would fail here.
            EXPECT_EQ(b[3 * x + 2], p[0] * p[3] / 255);
            EXPECT_EQ(b[3 * x + 1], p[1] * p[3] / 255);
            EXPECT_EQ(b[3 * x + 0], p[2] * p[3] / 255);
        }
    }
}

// Writes two images with headers back to back, reads them in turn, then reads a stream that has no
// header.
TEST(JpegRead, ComponentLoadsStreamsWithAndWithoutHeaders)
{
    auto a = TestPicture(12, 8);
    auto b = TestPicture(30, 5);
    TMemoryStream stream;
    TVaruzIrIO writer(a.get());
    writer.StreamHeaders = true;
    writer.SaveToStreamJpeg(stream);
    ASSERT_FALSE(writer.Aborting);
    // Where the first image ends and the second header begins; the reader must stop at exactly
    // this position.
    const int64_t second = stream.Position();
    TVaruzIrIO writer2(b.get());
    writer2.StreamHeaders = true;
    writer2.SaveToStreamJpeg(stream);
    ASSERT_FALSE(writer2.Aborting);

    TVaruzIrIO io;
    stream.SetPosition(0);
    io.LoadFromStreamJpeg(stream);
    EXPECT_FALSE(io.Aborting);
    EXPECT_EQ(io.IEBitmap()->Width(), 12);
    EXPECT_EQ(io.Params().FILETYPE, 3);
    EXPECT_EQ(stream.Position(), second);
    // No seek comes before this call. It finds the second image only because the first load
    // consumed its own header and data and nothing more.
    io.LoadFromStreamJpeg(stream);
    EXPECT_EQ(io.IEBitmap()->Width(), 30);

    // A stream without header loads from its start.
    const Bytes plain = Encode(*b);
    TCustomMemoryStream s(plain.data(), static_cast<int64_t>(plain.size()));
    // Even with the header option switched on, the reader must accept data that begins directly
    // with the JPEG.
    io.StreamHeaders = true;
    io.LoadFromStreamJpeg(s);
    EXPECT_FALSE(io.Aborting);
    EXPECT_EQ(io.IEBitmap()->Height(), 5);
}

// Asks for an EXIF thumbnail from a picture that has none, which makes the reader fall back to a
// full decode.
TEST(JpegRead, ThumbnailRequestRestartsAtTheEntryPosition)
{
    // Two images in one stream; the reader is asked for the second one.
    auto a = TestPicture(12, 8);
    auto b = TestPicture(30, 5);
    const Bytes first = Encode(*a);
    const Bytes second = Encode(*b);
    Bytes both(first.size() + second.size());
    std::copy(first.begin(), first.end(), both.begin());
    std::copy(second.begin(), second.end(), both.begin() + static_cast<std::ptrdiff_t>(first.size()));
    // The decode starts at the offset of the second image. If the fallback went back to position 0
    // instead, the width would be 12 and not 30.
    auto d = Decode(both, [](TIOParamsVals& p) { p.JPEG_GETEXIFTHUMBNAIL = true; },
                    static_cast<int64_t>(first.size()));
    EXPECT_FALSE(d->aborted);
    EXPECT_EQ(d->bitmap.Width(), 30);
    // The fallback must leave the caller's request as it was set.
    EXPECT_TRUE(d->params.JPEG_GETEXIFTHUMBNAIL);
}

// Sends one IPTC dataset through a save and a load in memory.
TEST(JpegRead, IptcIsReadAndWrittenBack)
{
    TVaruzIrIO io;
    auto pic = TestPicture(10, 10);
    io.IEBitmap()->Assign(pic.get());
    TIOParamsVals& p = io.Params();
    // The list may be absent from the record, so it is created before an item is added.
    if (!p.IptcDatasets)
        p.IptcDatasets = std::make_unique<TIEIPTCInfoList>();
    p.IptcDatasets->AddItem(2, 120, "caption", 7);
    TMemoryStream stream;
    io.SaveToStreamJpeg(stream);
    ASSERT_FALSE(io.Aborting);
    stream.SetPosition(0);
    TVaruzIrIO back;
    back.LoadFromStreamJpeg(stream);
    ASSERT_FALSE(back.Aborting);
    ASSERT_TRUE(back.Params().IptcDatasets);
    const TIEIPTCInfoList& l = *back.Params().IptcDatasets;
    bool found = false;
    // The item is compared by its stored length, not as a zero-terminated string, and together
    // with its record and dataset numbers. Other datasets in the list do not matter.
    for (int i = 0; i < l.Count(); ++i)
        found = found || (l.RecordNumber(i) == 2 && l.DataSet(i) == 120 &&
                          std::string(reinterpret_cast<const char*>(l.ItemData(i)), l.ItemLength(i)) == "caption");
    EXPECT_TRUE(found);
    // 0xED is APP13, the segment that carries IPTC in a JPEG. The raw marker must be kept in the
    // list besides the parsed datasets.
    EXPECT_GE(back.Params().JpegMarkers->IndexOf(0xED), 0);
}

// Compares the complete EXIF and IPTC listing of camera files before and after an unedited load
// and save.
TEST(JpegRead, ExifTagsSurviveALoadAndSave)
{
    if (!HaveTools({kExiftool}))
        GTEST_SKIP() << "exiftool missing";
    const fs::path dir = Corpus() / "exif-samples" / "jpg";
    TTempDir tmp;
    // Counts the files really checked, since missing samples are skipped one by one. With none
    // present the test fails at the end instead of passing without a comparison.
    int compared = 0;
    for (const char* name : {"Canon_40D.jpg", "Nikon_D70.jpg", "Fujifilm_FinePix_E500.jpg", "Pentax_K10D.jpg"}) {
        const fs::path f = dir / name;
        if (!fs::exists(f))
            continue;
        SCOPED_TRACE(name);
        TVaruzIrIO io;
        io.LoadFromFileJpeg(f);
        ASSERT_FALSE(io.Aborting);
        EXPECT_EQ(io.Params().FILENAME, f.string());
        const fs::path out = tmp / "out.jpg";
        io.SaveToFileJpeg(out);
        ASSERT_FALSE(io.Aborting);
        const std::string cmd = kExiftool.string() + " -a -G1 -s -EXIF:all -IPTC:all ";
        const std::string before = jpegtest::Run(cmd + Quote(f));
        // Without this check, a tool run that printed nothing for both files would count as a
        // match.
        ASSERT_FALSE(before.empty());
        EXPECT_EQ(jpegtest::Run(cmd + Quote(out)), before);
        ++compared;
    }
    EXPECT_GT(compared, 0);
}

// The quality given to the encoder must be recovered exactly from the written file.
TEST(JpegRead, QualityOfFile)
{
    TTempDir tmp;
    auto pic = TestPicture(16, 16);
    WriteFile(tmp / "q.jpg", Encode(*pic, [](TIOParamsVals& p) { p.JPEG_QUALITY = 90; }));
    EXPECT_EQ(IEJpegQualityOfFile(tmp / "q.jpg"), 90);
}

// The child reports through its exit code alone, so every check is gathered in ok. Two loads
// followed by one unload must leave the plug-in in use, and the second unload must release it. The
// progress count tells the decoders apart: 0 calls from the plug-in, 32 from the linked library
// for the 32 rows.
TEST(JpegPlugin, LoadingIsCountedAndOnlyFromThePluginFolder)
{
    const fs::path plugin = fs::path(PLINDER_BIN_DIR) / "kvplugin05.so";
    if (!fs::exists(plugin))
        GTEST_SKIP() << "kvplugin05.so not built";
    // In a child process, so that the process-wide library state of the other tests stays.
    EXPECT_EXIT(
        {
            for (int i = 0; i < 8; ++i)
                UnloadJpegTurboLibrary();
            IEJpegPluginFolder = "/nonexistent";
            JpegTurboInitialize("");
            bool ok = !IEJpegTurboAvailable;
            IEJpegPluginFolder = "relative/folder";
            ok = ok && !LoadJpegTurboLibrary("");
            IEJpegPluginFolder = PLINDER_BIN_DIR;
            // Only the name's last component is used: a path elsewhere still means this folder.
            ok = ok && LoadJpegTurboLibrary("/elsewhere/kvplugin05.so") && LoadJpegTurboLibrary("");
            UnloadJpegTurboLibrary();
            IEJpegTurboAvailable = true;
            auto pic = TestPicture(32, 32);
            auto d = Decode(Encode(*pic));
            ok = ok && !d->aborted && d->progressCalls == 0;  // still loaded: decoded by the plug-in
            UnloadJpegTurboLibrary();
            auto d2 = Decode(Encode(*pic));
            ok = ok && !d2->aborted && d2->progressCalls == 32;  // unloaded: the linked library
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

namespace {

// Decodes on four threads while this thread loads the plug-in and frees it again and again;
// true when every decode gave the picture's rows.
bool DecodesSurviveUnloads()
{
    for (int i = 0; i < 8; ++i)  // whatever this process loaded before
        UnloadJpegTurboLibrary();
    IEJpegPluginFolder = PLINDER_BIN_DIR;
    IEJpegTurboAvailable = true;
    auto pic = TestPicture(64, 48);
    const Bytes jpeg = Encode(*pic);
    // Nothing is loaded at this point, so the reference comes from the linked library. The plug-in
    // must later produce identical pixels, as the threads accept no difference.
    const TImage want = FromBitmap(Decode(jpeg)->bitmap);
    std::atomic<bool> done{false};
    std::atomic<bool> wrong{false};
    std::vector<std::thread> decoders;
    for (int t = 0; t < 4; ++t)
        decoders.emplace_back([&] {
            // The threads share only the encoded bytes and the reference, which they read, and the
            // two atomic flags. Each decode has its own result object.
            while (!done) {
                auto d = Decode(jpeg);
                if (d->aborted || MaxDiff(FromBitmap(d->bitmap), want) != 0)
                    wrong = true;
            }
        });
    // Each load is paired with an unload, so the count drops back to zero every round and the
    // decodes keep meeting a library that comes and goes.
    for (int i = 0; i < 300; ++i) {
        if (!LoadJpegTurboLibrary(""))
            wrong = true;
        UnloadJpegTurboLibrary();
    }
    // The threads must see this and be joined before the function returns, because they hold
    // references to its local variables.
    done = true;
    for (auto& d : decoders)
        d.join();
    return !wrong;
}

}  // namespace

// As when a window closes while its thumbnails are made: each decode ends with the right rows,
// through the plug-in or the linked library, and none runs into a freed library.
TEST(JpegPlugin, AnUnloadWaitsForTheDecodesUnderWay)
{
    const fs::path plugin = fs::path(PLINDER_BIN_DIR) / "kvplugin05.so";
    if (!fs::exists(plugin))
        GTEST_SKIP() << "kvplugin05.so not built";
    // In a child process, so that the process-wide library state of the other tests stays.
    EXPECT_EXIT(std::exit(DecodesSurviveUnloads() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

// Covers the reader's TIFF mode: tables supplied in a separate stream, and samples handed over
// without colour conversion.
TEST(JpegRead, TablesStreamAndRawSamplesForTiff)
{
    auto pic = TestPicture(24, 16);
    const Bytes full = Encode(*pic);
    // Split into an abbreviated tables-only datastream and an image without tables, as a TIFF
    // file with JPEGTables stores them.
    Bytes tables = {0xFF, 0xD8}, image = {0xFF, 0xD8};
    const auto segs = Segments(full);
    for (size_t i = 0; i < segs.size(); ++i) {
        const auto [m, off] = segs[i];
        // The length field counts its own two bytes but not the marker, hence the extra 2: a
        // segment at 20 with length 67 ends at 89. The scan segment is followed by compressed data
        // that its length does not cover, so it runs to the end of the file.
        const size_t end = (m == 0xDA) ? full.size() : off + 2 + ((full[off + 2] << 8) | full[off + 3]);
        // 0xDB holds quantization tables and 0xC4 Huffman tables; all other segments stay with the
        // image.
        Bytes& to = (m == 0xDB || m == 0xC4) ? tables : image;
        to.insert(to.end(), full.begin() + static_cast<std::ptrdiff_t>(off), full.begin() + static_cast<std::ptrdiff_t>(end));
    }
    // The tables stream needs its own end marker. The image part already received one with the
    // scan data copied to the end of the file.
    tables.push_back(0xFF);
    tables.push_back(0xD9);

    // Decodes with the TIFF flags set. A null tab passes no tables stream, and raw asks for the
    // stored samples.
    auto decodeTiff = [&](const Bytes& data, const Bytes* tab, bool raw) {
        auto d = std::make_unique<TDecoded>();
        TCustomMemoryStream s(data.data(), static_cast<int64_t>(data.size()));
        std::unique_ptr<TCustomMemoryStream> t;
        if (tab != nullptr)
            t = std::make_unique<TCustomMemoryStream>(tab->data(), static_cast<int64_t>(tab->size()));
        TIEIOProgress progress;
        progress.Aborting = &d->aborted;
        DecodeJpegFromStream(&s, t.get(), &d->bitmap, d->params, progress, false, raw, false, true, false, true);
        return d;
    };
    auto whole = Decode(full);
    auto split = decodeTiff(image, &tables, false);
    ASSERT_FALSE(split->aborted);
    EXPECT_EQ(MaxDiff(FromBitmap(split->bitmap), FromBitmap(whole->bitmap)), 0);
    EXPECT_EQ(split->params.JPEG_SamplingH, 2);  // reported for TIFF data too
    EXPECT_TRUE(decodeTiff(image, nullptr, false)->aborted) << "no tables, no image";

    // Raw samples pass YCbCr through: equal channels in the source give Cb = Cr = 128.
    TIEBitmap gray(16, 16, ie24BGR);
    // Quality 100 keeps the loss small enough for the tolerance of 1 below. A raw pixel is laid
    // out as Y, Cb, Cr, so the gray value 0x50 is expected first.
    gray.Fill(0x505050);
    auto raw = decodeTiff(Encode(gray, [](TIOParamsVals& p) { p.JPEG_QUALITY = 100; }), nullptr, true);
    ASSERT_FALSE(raw->aborted);
    const auto* px = static_cast<const uint8_t*>(raw->bitmap.Scanline(3));
    EXPECT_NEAR(px[0], 0x50, 1);
    EXPECT_NEAR(px[1], 128, 1);
    EXPECT_NEAR(px[2], 128, 1);
    // RGB-stored data comes raw too, in its stored order: red first where blue would stand.
    TIEBitmap orange(16, 16, ie24BGR);
    orange.Fill(0x2080E0);  // red E0, green 80, blue 20
    // Colour space 0 stores RGB without conversion to YCbCr. Three different channel values are
    // used so that a swap of red and blue would show.
    auto rgb = decodeTiff(Encode(orange, [](TIOParamsVals& p) {
                              p.JPEG_COLORSPACE = 0;
                              p.JPEG_QUALITY = 100;
                          }),
                          nullptr, true);
    ASSERT_FALSE(rgb->aborted);
    px = static_cast<const uint8_t*>(rgb->bitmap.Scanline(3));
    EXPECT_NEAR(px[0], 0xE0, 1);
    EXPECT_NEAR(px[1], 0x80, 1);
    EXPECT_NEAR(px[2], 0x20, 1);
}

}  // namespace jpeg_io_test

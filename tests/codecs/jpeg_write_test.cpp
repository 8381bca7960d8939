// The JPEG writer: files read by djpeg and ImageMagick, options visible to independent tools,
// markers written back, alpha and failure handling.
#include "jpeg_support.h"

#include "imaging/IELists.h"

#include <cstring>

namespace jpeg_write_test {

using namespace jpegtest;

namespace {

// One save to try: the values for the JPEG_* parameters, the picture size, and the sampling string
// an outside tool should report.
struct TWriteCase {
    const char* name;
    uint8_t colorspace;
    // 0 keeps chroma at full size, 1 halves its width, 2 halves width and height; the sampling
    // strings in the table show the mapping.
    uint8_t subsampling;
    bool progressive;
    bool optimal;
    int w;
    int h;
    const char* samplingFactor;  // ImageMagick's jpeg:sampling-factor, "" to skip
};

// Most sizes are not multiples of the coding block, so edge padding is exercised: 33 x 17 with 2x2
// sampling needs three 16-pixel blocks across and two down, coding 48 x 32. Each colour space from
// 0 to 4 appears at least once.
const TWriteCase kWriteCases[] = {
    {"ycbcr 2x2", 2, 2, false, true, 33, 17, "2x2,1x1,1x1"},
    {"ycbcr 2x1", 2, 1, false, false, 16, 16, "2x1,1x1,1x1"},
    {"ycbcr 1x1 progressive", 2, 0, true, true, 7, 5, "1x1,1x1,1x1"},
    {"one pixel", 2, 2, false, true, 1, 1, ""},
    {"gray", 1, 2, false, true, 31, 9, ""},
    {"rgb", 0, 2, false, true, 20, 13, ""},
    {"cmyk", 3, 2, false, true, 19, 11, ""},
    {"ycck", 4, 2, true, true, 23, 8, ""},
};

}  // namespace

TEST(JpegWrite, FilesAreReadByDjpegAndImageMagick)
{
    if (!HaveTools({kDjpeg, kConvert}))
        GTEST_SKIP() << "djpeg or ImageMagick missing";
    TTempDir tmp;
    for (const auto& c : kWriteCases) {
        SCOPED_TRACE(c.name);
        auto pic = TestPicture(c.w, c.h);
        const Bytes jpeg = Encode(*pic, [&](TIOParamsVals& p) {
            p.JPEG_COLORSPACE = c.colorspace;
            p.JPEG_CROMASUBSAMPLING = c.subsampling;
            p.JPEG_PROGRESSIVE = c.progressive;
            p.JPEG_OPTIMALHUFFMAN = c.optimal;
            p.JPEG_QUALITY = 90;
        });
        ASSERT_FALSE(jpeg.empty());
        const fs::path file = tmp / "out.jpg";
        WriteFile(file, jpeg);

        // djpeg and our reader give the same pixels, close to the source.
        auto d = Decode(jpeg);
        ASSERT_FALSE(d->aborted);
        EXPECT_EQ(d->params.JPEG_COLORSPACE, c.colorspace);
        EXPECT_EQ(d->params.JPEG_PROGRESSIVE, c.progressive);
        const TImage ours = FromBitmap(d->bitmap);
        // Colour spaces 3 and 4 hold four components that each decoder must reduce to RGB by
        // itself, so a rounding difference of 1 is tolerated there; the others must match djpeg
        // exactly.
        const bool cmyk = c.colorspace >= 3;
        EXPECT_LE(MaxDiff(ours, Djpeg(file, "-dct int")), cmyk ? 1 : 0);
        // The bound is loose because quality 90 and reduced chroma shift values. Gray files are
        // left out, as they lose their colours by design, and so is the single pixel.
        if (c.colorspace != 1 && c.w > 1) {
            EXPECT_LE(MaxDiff(ours, FromBitmap(*pic)), 80) << "colours swapped or lost";
        }

        // The output begins with width and height, for example "33 17 2x2,1x1,1x1", so the size is
        // compared as a prefix and the sampling factor searched for anywhere.
        const std::string identify = jpegtest::Run(kConvert.string() + " " + Quote(file) +
                                                   " -format '%w %h %[jpeg:sampling-factor]' info:");
        const std::string size = std::to_string(c.w) + " " + std::to_string(c.h);
        EXPECT_EQ(identify.substr(0, size.size()), size);
        if (*c.samplingFactor) {
            EXPECT_NE(identify.find(c.samplingFactor), std::string::npos) << identify;
        }
    }
}

TEST(JpegWrite, RgbColourSpaceStoresRedGreenBlueWithoutJfif)
{
    if (!HaveTools({kDjpeg}))
        GTEST_SKIP() << "djpeg missing";
    TIEBitmap red(16, 16, ie24BGR);
    red.Fill(0x0000FF);  // red in the low byte
    const Bytes jpeg = Encode(red, [](TIOParamsVals& p) {
        p.JPEG_COLORSPACE = 0;
        p.JPEG_QUALITY = 100;
    });
    // Each entry pairs a marker code with the offset of its segment, in file order.
    const auto segs = Segments(jpeg);
    ASSERT_FALSE(segs.empty());
    EXPECT_NE(segs[0].first, 0xE0) << "an RGB file carries no JFIF header";
    bool adobe = false;
    // Four bytes of marker and length precede the payload. In it "Adobe" takes 5 bytes, the
    // version 2 and two flag words 4, which puts the transform byte at 11.
    for (auto [m, off] : segs)
        if (m == 0xEE)
            adobe = jpeg[off + 4 + 11] == 0;  // Adobe transform 0: stored without transform
    EXPECT_TRUE(adobe);
    TTempDir tmp;
    WriteFile(tmp / "red.jpg", jpeg);
    const TImage ref = Djpeg(tmp / "red.jpg", "");
    ASSERT_FALSE(ref.Empty());
    // Red must be high and blue low: swapped channels would still decode, but would fail here.
    EXPECT_GT(ref.rgb[0], 250);
    EXPECT_LT(ref.rgb[2], 5);
    auto d = Decode(jpeg);
    EXPECT_EQ(MaxDiff(FromBitmap(d->bitmap), ref), 0);
}

TEST(JpegWrite, SameTablesAndPixelsAsCjpeg)
{
    if (!HaveTools({kDjpeg, kCjpeg}))
        GTEST_SKIP() << "djpeg or cjpeg missing";
    TTempDir tmp;
    auto pic = TestPicture(45, 30);
    const TImage src = FromBitmap(*pic);
    // The size in this header must equal that of the test picture, because cjpeg takes the raw
    // samples from right after the newline that follows 255.
    std::string ppm = "P6\n45 30\n255\n";
    ppm.append(src.rgb.begin(), src.rgb.end());
    WriteFile(tmp / "in.ppm", Bytes(ppm.begin(), ppm.end()));
    for (int q : {10, 50, 75, 90, 100}) {
        SCOPED_TRACE(q);
        // With -baseline, quantiser entries are capped at 255. This matters at quality 10, where
        // the standard tables are scaled by 5 and an entry of 99 would become 495. Our side sets
        // the quality alone, so the comparison also ties our defaults to the sampling given here.
        jpegtest::Run(kCjpeg.string() + " -quality " + std::to_string(q) + " -baseline -optimize -sample 2x2 -outfile " +
                      Quote(tmp / "cjpeg.jpg") + " " + Quote(tmp / "in.ppm"));
        WriteFile(tmp / "ours.jpg", Encode(*pic, [&](TIOParamsVals& p) { p.JPEG_QUALITY = q; }));
        const TImage a = Djpeg(tmp / "cjpeg.jpg", "");
        ASSERT_FALSE(a.Empty());
        EXPECT_EQ(MaxDiff(a, Djpeg(tmp / "ours.jpg", "")), 0);
    }
}

TEST(JpegWrite, DensityAndJfifHeader)
{
    auto pic = TestPicture(8, 8);
    const Bytes jpeg = Encode(*pic, [](TIOParamsVals& p) {
        p.DPIX = 150;
        p.DPIY = 0;  // the process-wide default, 300
    });
    // The start marker (2 bytes), the APP0 marker (2) and its 16-byte segment make 20, so the
    // fixed offsets below stay inside the file.
    ASSERT_GE(jpeg.size(), 20u);
    ASSERT_EQ(jpeg[3], 0xE0);
    EXPECT_EQ(std::memcmp(&jpeg[6], "JFIF", 5), 0);
    EXPECT_EQ(jpeg[13], 1);  // dots per inch
    // Densities are stored high byte first: 150 is 0x00 0x96, and 300 is 0x01 0x2C.
    EXPECT_EQ((jpeg[14] << 8) | jpeg[15], 150);
    EXPECT_EQ((jpeg[16] << 8) | jpeg[17], 300);
    auto d = Decode(jpeg);
    EXPECT_EQ(d->params.DPIX, 150);
    EXPECT_EQ(d->params.DPIY, 300);
}

TEST(JpegWrite, MarkersComeBackInOrderAndAdobeOnlyOnce)
{
    auto pic = TestPicture(9, 9);
    const std::vector<std::pair<uint8_t, std::string>> markers = {
        {0xFE, "a comment"}, {0xE1, "Exif\0\0not really"}, {0xE2, "ICC_PROFILE"}, {0xED, "Photoshop 3.0"},
        {0xE0, "second APP0"}, {0xEE, "Adobe kept from the source"}};
    const Bytes jpeg = Encode(*pic, [&](TIOParamsVals& p) {
        // A CMYK file starts with an Adobe header instead of a JFIF one, which would clash with
        // the APP14 marker in the list.
        p.JPEG_COLORSPACE = 3;
        p.JpegMarkers = std::make_unique<TIEMarkerList>();
        for (const auto& [type, text] : markers)
            p.JpegMarkers->AddMarker(type, text.data(), static_cast<int32_t>(text.size()));
    });
    // Only codes from 0xE0 up are collected, which leaves out tables, frame and scan headers,
    // since their codes are lower.
    std::vector<uint8_t> order;
    for (auto [m, off] : Segments(jpeg))
        if (m >= 0xE0)
            order.push_back(m);
    // The library's Adobe header first, then the kept markers without their own APP14.
    EXPECT_EQ(order, (std::vector<uint8_t>{0xEE, 0xFE, 0xE1, 0xE2, 0xED, 0xE0}));

    // On reading, the first APP0 (the JFIF header) is dropped and later ones are kept.
    auto d = Decode(Encode(*pic, [&](TIOParamsVals& p) {
        p.JpegMarkers = std::make_unique<TIEMarkerList>();
        p.JpegMarkers->AddMarker(0xE0, "second APP0", 11);
        p.JpegMarkers->AddMarker(0xFE, "note", 4);
    }));
    ASSERT_EQ(d->params.JpegMarkers->Count(), 2);
    EXPECT_EQ(d->params.JpegMarkers->MarkerType(0), 0xE0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d->params.JpegMarkers->MarkerData(1)), 4), "note");
}

namespace {

// An APP1 EXIF payload: IFD0 with one tag (Make "Plinder"), then IFD1 with a thumbnail of
// thumbBytes bytes placed after everything else.
Bytes ExifBlock(uint32_t thumbBytes)
{
    // Little-endian TIFF header whose last four bytes place IFD0 at 8. Offsets in the block count
    // from here, not from the "Exif" prefix added at the end.
    Bytes t = {'I', 'I', 42, 0, 8, 0, 0, 0};
    auto u16 = [&](uint32_t v) { t.push_back(v & 0xFF); t.push_back((v >> 8) & 0xFF); };
    auto u32 = [&](uint32_t v) { u16(v & 0xFFFF); u16(v >> 16); };
    // IFD0 at 8: 1 entry, Make (ASCII, 8 bytes) at 26; next IFD at 34.
    u16(1);
    // The text is longer than the 4 bytes an entry can hold, so the entry stores an offset: 8 + 2
    // (count) + 12 (entry) + 4 (link) = 26.
    u16(0x010F), u16(2), u32(8), u32(26);
    u32(34);
    const char make[8] = "Plinder";
    t.insert(t.end(), make, make + 8);
    // IFD1 at 34: JPEGInterchangeFormat and its length; the thumbnail at 64.
    u16(2);
    // Two entries put the end of IFD1 at 34 + 2 + 24 + 4 = 64, where the thumbnail starts.
    u16(0x0201), u16(4), u32(1), u32(64);
    u16(0x0202), u16(4), u32(1), u32(thumbBytes);
    u32(0);
    t.resize(64 + thumbBytes, 0xAB);
    Bytes out(6 + t.size());
    // The literal's own terminator supplies the second zero, making six bytes.
    std::memcpy(out.data(), "Exif\0", 6);
    std::copy(t.begin(), t.end(), out.begin() + 6);
    return out;
}

}  // namespace

TEST(JpegWrite, OversizedMarkersAreLeftOutNotCut)
{
    auto pic = TestPicture(9, 9);
    // A segment's 16-bit length counts itself, so a payload can have at most 65533 bytes; both
    // this comment and the EXIF block exceed that.
    const Bytes big(70000, 'x');
    const Bytes exif = ExifBlock(70000);
    TIOParamsVals params;
    params.JpegMarkers = std::make_unique<TIEMarkerList>();
    params.JpegMarkers->AddMarker(0xFE, big.data(), static_cast<int32_t>(big.size()));
    params.JpegMarkers->AddMarker(0xE1, exif.data(), static_cast<int32_t>(exif.size()));
    params.JpegMarkers->AddMarker(0xE2, "small", 5);
    TMemoryStream out;
    std::atomic<bool> aborted{false};
    TIEIOProgress progress;
    progress.Aborting = &aborted;
    TIEBitmap& bmp = *pic;
    // The encoder is called directly so that the warning counters in params can be read
    // afterwards.
    EncodeJpegToStream(out, &bmp, params, progress);
    EXPECT_FALSE(aborted);
    EXPECT_EQ(params.JpegWarningCount, 1);  // the comment; the EXIF block lost its thumbnail
    EXPECT_EQ(params.JpegLastWarning, 11);

    const auto* p = static_cast<const uint8_t*>(out.Memory());
    auto d = Decode(Bytes(p, p + out.Size()));
    ASSERT_FALSE(d->aborted);
    const TIEMarkerList& kept = *d->params.JpegMarkers;
    ASSERT_EQ(kept.Count(), 2);
    EXPECT_EQ(kept.MarkerType(0), 0xE1);
    EXPECT_EQ(kept.MarkerLength(0), 6 + 34);  // IFD0 and its value, nothing of the thumbnail
    EXPECT_EQ(std::memcmp(kept.MarkerData(0) + 6 + 26, "Plinder", 8), 0);
    const uint8_t zero[4] = {};
    // The link to the next IFD follows the single entry, at 8 + 2 + 12 = 22; zero ends the chain.
    EXPECT_EQ(std::memcmp(kept.MarkerData(0) + 6 + 22, zero, 4), 0) << "IFD0 still links to the thumbnail";
    EXPECT_EQ(kept.MarkerType(1), 0xE2);
}

TEST(JpegWrite, TransparencyIsBlendedOverWhiteInTheFileOnly)
{
    TIEBitmap bmp(8, 8, ie24BGR);
    bmp.Fill(0x000000);
    // Encoded before the alpha channel is requested, as the reference for the all-opaque case.
    const Bytes opaque = Encode(bmp);
    bmp.GetAlphaChannel()->Fill(255);
    EXPECT_EQ(Encode(bmp), opaque) << "an all-opaque alpha changes nothing";

    bmp.GetAlphaChannel()->Fill(0);
    const Bytes clear = Encode(bmp);
    auto d = Decode(clear);
    EXPECT_GT(FromBitmap(d->bitmap).rgb[0], 250) << "transparent black is written as white";
    EXPECT_EQ(static_cast<uint8_t*>(bmp.Scanline(0))[0], 0) << "the bitmap itself is unchanged";
    EXPECT_TRUE(bmp.HasAlphaChannel());
}

TEST(JpegWrite, OtherPixelFormatsAndFailures)
{
    // A 1-bit image is written through a 24-bit copy; a gray one too, instead of reading past
    // its rows.
    for (TIEPixelFormat f : {ie1bit, ie8gray}) {
        // At 1 bit, a row of 13 pixels ends in the middle of its second byte.
        TIEBitmap bmp(13, 5, f);
        bmp.Fill(f == ie1bit ? 1 : 255);
        auto d = Decode(Encode(bmp));
        ASSERT_FALSE(d->aborted);
        EXPECT_EQ(d->bitmap.Width(), 13);
        EXPECT_GT(FromBitmap(d->bitmap).rgb[0], 250);
        EXPECT_EQ(bmp.PixelFormat(), f);
    }
    TIEBitmap empty;
    EXPECT_TRUE(Encode(empty).empty());

    // A stream that takes only 100 bytes: a short write fails the save.
    auto pic = TestPicture(64, 64);
    uint8_t small[100];
    TCustomMemoryStream s(small, sizeof small);
    TIOParamsVals params;
    std::atomic<bool> aborted{false};
    TIEIOProgress progress;
    progress.Aborting = &aborted;
    // The short write is reported through the abort flag, with no exception expected, unlike the
    // library error in the next test.
    EncodeJpegToStream(s, pic.get(), params, progress);
    EXPECT_TRUE(aborted);
}

TEST(JpegWrite, LibraryErrorsReachTheCaller)
{
    TIEBitmap wide(65501, 1, ie24BGR);  // beyond the library's largest dimension
    TIOParamsVals params;
    TMemoryStream out;
    std::atomic<bool> aborted{false};
    TIEIOProgress progress;
    progress.Aborting = &aborted;
    try {
        EncodeJpegToStream(out, &wide, params, progress);
        ADD_FAILURE() << "no exception";
    } catch (const EIEJpegException& e) {
        // The text is compared literally, including the question mark where a number would stand.
        EXPECT_STREQ(e.what(), "Maximum supported image dimension is ? pixels");
    }
    // Checked after the try block: the flag must be set in addition to the exception, so callers
    // watching only the flag notice too.
    EXPECT_TRUE(aborted);
}

}  // namespace jpeg_write_test

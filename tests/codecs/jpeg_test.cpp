// The JPEG reader against djpeg (same DCT method, every scale, with and without the plug-in
// decoder) and ImageMagick (CMYK and YCCK) over the public suites, and malformed input.
#include "jpeg_support.h"

#include "codecs/JpegPlugin.h"
#include "codecs/JpegStream.h"
#include "codecs/PnmCodec.h"
#include "imaging/CoreServices.h"

#include <algorithm>
#include <cstring>

namespace jpeg_test {

using namespace jpegtest;

namespace {

// Collects the JPEG files of the suites that are present; an absent suite is left out, so callers
// must check for an empty or short list.
std::vector<fs::path> CorpusJpegs()
{
    std::vector<fs::path> out;
    for (const char* suite : {"jpeg-decoder/reftest", "libjpeg-turbo-testimages", "exif-samples"}) {
        const fs::path dir = Corpus() / suite;
        if (!fs::exists(dir))
            continue;
        for (const auto& e : fs::recursive_directory_iterator(dir)) {
            std::string ext = e.path().extension().string();
            // Lower-casing the extension lets names such as .JPG through the comparison below.
            std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
            if (e.is_regular_file() && (ext == ".jpg" || ext == ".jpeg"))
                out.push_back(e.path());
        }
    }
    // Directory iteration has no defined order; sorting keeps the sequence of files the same from
    // run to run.
    std::sort(out.begin(), out.end());
    return out;
}

// Loads the plug-in from the build's program folder for the tests that want it.
bool PluginLoaded()
{
    // The static runs the load once, on the first call, and later calls return the remembered
    // result, failure included. The folder has to be set before the load that uses it.
    static const bool loaded = [] {
        IEJpegPluginFolder = PLINDER_BIN_DIR;
        return LoadJpegTurboLibrary("");
    }();
    return loaded;
}

// Switches the plug-in decoder on or off for one scope.
class TPluginSwitch {
public:
    // The member initialiser reads the global flag before the body overwrites it. The destructor
    // puts the old value back on any exit from the scope, including the early return of a failed
    // ASSERT, so one test cannot change the decoder of the next.
    explicit TPluginSwitch(bool on) : saved_(IEJpegTurboAvailable) { IEJpegTurboAvailable = on; }
    ~TPluginSwitch() { IEJpegTurboAvailable = saved_; }

private:
    bool saved_;
};

struct TDecodeCase {
    uint8_t scale;      // JPEG_SCALE
    uint8_t dct;        // JPEG_DCTMETHOD
    const char* djpeg;  // the same request to djpeg
};
// Scale code n asks for a reduction by 1 << (n - 1): code 3 is 1/4, code 4 is 1/8. Both columns of
// a row must describe the same request, or the exact pixel comparison in CheckCorpus fails.
const TDecodeCase kDecodeCases[] = {
    {1, 0, "-dct int"},
    {2, 0, "-dct int -scale 1/2"},
    {3, 0, "-dct int -scale 1/4"},
    {4, 0, "-dct int -scale 1/8"},
    {1, 1, "-dct fast"},
    {1, 2, "-dct float"},
    {3, 1, "-dct fast -scale 1/4"},
};

// Decodes each sampled file with each case on the chosen path and holds the pixels against
// djpeg's. It returns void because the ASSERT macros need that, so a failed ASSERT ends the sweep
// at that file.
void CheckCorpus(bool plugin)
{
    const auto files = CorpusJpegs();
    // A lower limit on the corpus size makes a missing or partial corpus a failure instead of a
    // short successful sweep.
    ASSERT_GT(files.size(), 90u) << "corpus not found";
    size_t compared = 0;
    for (const auto& file : plindertest::SweepSample(files)) {
        const Bytes bytes = ReadFile(file);
        for (const auto& c : kDecodeCases) {
            int status = 0;
            const TImage ref = Djpeg(file, c.djpeg, &status);
            TPluginSwitch sw(plugin);
            auto d = Decode(bytes, [&](TIOParamsVals& p) {
                p.JPEG_SCALE = c.scale;
                p.JPEG_DCTMETHOD = c.dct;
            });
            SCOPED_TRACE(file.string() + " " + c.djpeg);
            // Refusals must agree as well: where djpeg produces no image, our reader has to abort,
            // and the pair does not count as compared.
            if (ref.Empty()) {
                EXPECT_TRUE(d->aborted) << "djpeg refuses the file";
                continue;
            }
            ASSERT_FALSE(d->aborted);
            // The CMYK to RGB step rounds in djpeg and truncates here.
            const bool cmyk = d->params.JPEG_COLORSPACE == 3 || d->params.JPEG_COLORSPACE == 4;
            const int diff = MaxDiff(FromBitmap(d->bitmap), ref);
            // MaxDiff returns -1 for different sizes, which would satisfy the upper limit below,
            // so this check is needed beside it.
            EXPECT_GE(diff, 0) << "size differs";
            EXPECT_LE(diff, cmyk ? 1 : 0);
            ++compared;
        }
    }
    // Files that djpeg refuses add nothing to the count, so this makes sure that enough real pixel
    // comparisons took place.
    EXPECT_GT(compared, plindertest::SweepCount(500));
}

}  // namespace

TEST(JpegCorpus, MatchesDjpegOnThePlainPath)
{
    if (!HaveTools({kDjpeg}))
        GTEST_SKIP() << "djpeg missing";
    CheckCorpus(false);
}

TEST(JpegCorpus, MatchesDjpegOnThePluginPath)
{
    if (!HaveTools({kDjpeg}))
        GTEST_SKIP() << "djpeg missing";
    if (!PluginLoaded())
        GTEST_SKIP() << "kvplugin05.so not built in " << PLINDER_BIN_DIR;
    CheckCorpus(true);
}

// The number of progress calls tells which decoder ran, since the pixels of the two are identical.
TEST(JpegCorpus, PluginPathIsTakenOnlyForLargeFilesAtPositionZero)
{
    if (!PluginLoaded())
        GTEST_SKIP() << "kvplugin05.so not built";
    TPluginSwitch sw(true);
    // The plug-in decoder reports no progress; the linked one reports every row.
    auto big = TestPicture(64, 48);
    const Bytes jpeg = Encode(*big);
    auto viaPlugin = Decode(jpeg);
    EXPECT_FALSE(viaPlugin->aborted);
    // The data starts at position 0 and the picture is large enough, so the plug-in takes it and
    // no call arrives.
    EXPECT_EQ(viaPlugin->progressCalls, 0);

    // The same JPEG behind 12 filler bytes, decoded from offset 12: the non-zero start position
    // alone sends it to the linked decoder, which makes 48 calls for 48 rows.
    Bytes shifted(12 + jpeg.size(), 0x55);
    std::copy(jpeg.begin(), jpeg.end(), shifted.begin() + 12);
    auto linked = Decode(shifted, [](TIOParamsVals&) {}, 12);
    EXPECT_FALSE(linked->aborted);
    EXPECT_EQ(linked->progressCalls, 48);
    EXPECT_EQ(MaxDiff(FromBitmap(viaPlugin->bitmap), FromBitmap(linked->bitmap)), 0);

    // Here the stream does start at 0, but a 10 x 40 picture is too small for the plug-in; 40
    // calls for 40 rows show the linked decoder.
    auto small = TestPicture(10, 40);
    auto smallDecoded = Decode(Encode(*small));
    EXPECT_EQ(smallDecoded->progressCalls, 40);
}

TEST(JpegCorpus, CmykAndYcckMatchImageMagick)
{
    if (!HaveTools({kConvert}))
        GTEST_SKIP() << "ImageMagick missing";
    const auto files = CorpusJpegs();
    if (files.empty())
        GTEST_SKIP() << "no JPEG files in the corpus " << Corpus();
    int compared = 0;
    for (const auto& file : files) {
        const Bytes bytes = ReadFile(file);
        auto d = Decode(bytes);
        // Colour space codes 3 and 4 are the four-channel ones, and they are known only after a
        // decode, so the whole corpus is decoded to find them.
        if (d->aborted || (d->params.JPEG_COLORSPACE != 3 && d->params.JPEG_COLORSPACE != 4))
            continue;
        SCOPED_TRACE(file.string());
        const TImage ref = ParsePnm(jpegtest::Run(kConvert.string() + " " + Quote(file) + " -colorspace sRGB -depth 8 ppm:-"));
        ASSERT_FALSE(ref.Empty());
        // ImageMagick rounds (1 - C)(1 - K); we truncate C x K / 255: at most one step apart.
        EXPECT_LE(MaxDiff(FromBitmap(d->bitmap), ref), 1);
        // The params describe the file's four channels, although the bitmap compared above is
        // already RGB.
        EXPECT_EQ(d->params.SAMPLESPERPIXEL, 4);
        ++compared;
    }
    EXPECT_GE(compared, 3);
}

TEST(JpegCorpus, MalformedFilesFailCleanly)
{
    // Files that broke decoders elsewhere: each must end with a result, on both paths.
    std::vector<fs::path> files;
    for (const char* dir : {"jpeg-decoder/crashtest", "exif-samples/jpg/invalid"}) {
        const fs::path d = Corpus() / dir;
        if (!fs::exists(d))
            continue;
        for (const auto& e : fs::recursive_directory_iterator(d)) {
            // The folders also hold notes about the files; those are kept out of the list.
            if (e.is_regular_file() && e.path().extension() != ".md" && e.path().filename() != "README")
                files.push_back(e.path());
        }
    }
    if (files.empty())
        GTEST_SKIP() << "no malformed JPEG files in the corpus " << Corpus();
    // PluginLoaded is asked only in the second pass. If the plug-in cannot be loaded, that pass
    // runs the linked decoder again.
    for (bool plugin : {false, true}) {
        TPluginSwitch sw(plugin && PluginLoaded());
        for (const auto& f : files) {
            SCOPED_TRACE(f.string());
            auto d = Decode(ReadFile(f));
            // Either outcome is accepted, a refusal or a picture, but a decode that does not abort
            // must leave a bitmap with content.
            if (!d->aborted) {
                EXPECT_FALSE(d->bitmap.IsEmpty());
            }
        }
    }
}

TEST(JpegCorpus, TruncationAndBitFlipSweep)
{
    auto pic = TestPicture(40, 24);
    for (bool progressive : {false, true}) {
        const Bytes good = Encode(*pic, [&](TIOParamsVals& p) { p.JPEG_PROGRESSIVE = progressive; });
        ASSERT_FALSE(good.empty());
        // The first cut is 0, an empty stream. The step is a 64th of the file, at least 1 so that
        // the loop advances with files under 64 bytes: 1900 bytes give cuts 29 apart.
        for (size_t cut = 0; cut < good.size(); cut += std::max<size_t>(1, good.size() / 64)) {
            const Bytes part(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
            auto d = Decode(part);
            // A cut file may still decode when its header survived; the width then has to be the
            // full 40.
            if (!d->aborted) {
                EXPECT_EQ(d->bitmap.Width(), 40);
            }
        }
        // Starting at 2 leaves SOI intact, so the damage lands behind the start marker. As the
        // step 7 and the 8 bits share no factor, the flipped bit runs through all positions:
        // offsets 2, 9, 16, 23 flip bits 2, 1, 0, 7.
        for (size_t i = 2; i < good.size(); i += 7) {
            Bytes bad = good;
            bad[i] ^= static_cast<uint8_t>(1u << (i % 8));
            // The result is dropped on purpose: a flipped bit may give any picture or a refusal,
            // and the decode just has to return.
            Decode(bad);
        }
    }
}

TEST(JpegCorpus, TruncatedFileShowsItsRowsWithAWarning)
{
    if (!HaveTools({kDjpeg}))
        GTEST_SKIP() << "djpeg missing";
    auto pic = TestPicture(64, 64);
    const Bytes good = Encode(*pic);
    // Two thirds of the file keeps the headers and part of the scan, so both decoders run out of
    // data within the rows.
    const Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() * 2 / 3));
    TTempDir tmp;
    WriteFile(tmp / "cut.jpg", cut);
    int status = 0;
    const TImage ref = Djpeg(tmp / "cut.jpg", "-dct int", &status);
    EXPECT_EQ(status, 2);  // djpeg: warnings
    auto d = Decode(cut);
    EXPECT_FALSE(d->aborted);
    // Missing data is a warning, recorded as a count and a last code, and not an abort.
    EXPECT_GT(d->params.JpegWarningCount, 0);
    EXPECT_NE(d->params.JpegLastWarning, 0);
    // The comparison covers the whole picture, so the part without data must be filled exactly as
    // djpeg fills it.
    EXPECT_EQ(MaxDiff(FromBitmap(d->bitmap), ref), 0);
}

TEST(JpegCorpus, MessageTexts)
{
    EXPECT_STREQ(IEJpegMessageText(0), "Bogus message code ?");
    EXPECT_STREQ(IEJpegMessageText(27), "Unsupported color conversion request");
    EXPECT_STREQ(IEJpegMessageText(53), "Not a JPEG file: starts with ?");
    // An empty text inside the table is returned as it is and not replaced by the fallback.
    EXPECT_STREQ(IEJpegMessageText(73), "");
    // The last code with a text of its own; 124 already gets the fallback.
    EXPECT_STREQ(IEJpegMessageText(123), "Application transferred too many scanlines");
    // The library has codes past the table; they read as a corrupt file.
    for (int code : {124, 128, 1000, -1})
        EXPECT_STREQ(IEJpegMessageText(code), "Corrupted");
}

TEST(JpegCorpus, IeconvertScalesAndWritesJpeg)
{
    const fs::path tool = fs::path(PLINDER_BIN_DIR) / "ieconvert";
    const fs::path input = Corpus() / "jpeg-decoder/reftest/images/rgb.jpg";
    if (!fs::exists(tool) || !HaveTools({kDjpeg}) || !fs::exists(input))
        GTEST_SKIP() << "ieconvert, djpeg or the corpus file missing";
    TTempDir tmp;
    for (const char* scale : {"1/2", "1/4", "1/8"}) {
        SCOPED_TRACE(scale);
        const fs::path out = tmp / "out.jpg";
        int status = 0;
        jpegtest::Run(Quote(tool) + " --scale " + scale + " " + Quote(input) + " " + Quote(out), &status);
        ASSERT_EQ(status, 0);
        // djpeg's scaled size serves as reference, so the rounding of odd sizes need not be
        // repeated here.
        const TImage ref = Djpeg(input, std::string("-dct int -scale ") + scale);
        const TImage written = Djpeg(out, "-dct int");
        // Sizes are compared and not pixels, because the written file has been through a second
        // lossy compression.
        EXPECT_EQ(written.w, ref.w);
        EXPECT_EQ(written.h, ref.h);
        TFileStream f(out, fmOpenRead);
        std::vector<int32_t> q;
        // One result is expected because the writer puts each table in its own segment and the
        // estimator reads the first. The ASSERT also protects q[0] below.
        ASSERT_EQ(EstimateJpegQualities(f, q), 1);
        EXPECT_EQ(q[0], 80) << "the parameter record's default quality";
    }
}

TEST(JpegCorpus, SmallFileClaimingAHugeFrameIsRefused)
{
    // Valid files whose frame header is patched to claim far more blocks than their bytes could
    // code: a 16 x 16 progressive one claiming 30000 x 30000, and a 128 x 128 baseline one of some kilobytes
    // claiming 64535 x 2559 (a fuzzer's find: 165 megapixels decoded from a few kilobytes).
    struct Case {
        const char* name;
        int size;
        bool progressive;
        int claimW, claimH;
    };
    for (const Case& c : {Case{"progressive", 16, true, 30000, 30000}, Case{"baseline", 128, false, 64535, 2559}}) {
        SCOPED_TRACE(c.name);
        auto pic = TestPicture(c.size, c.size);
        Bytes j = Encode(*pic, [&c](TIOParamsVals& p) {
            p.JPEG_PROGRESSIVE = c.progressive;
            p.JPEG_QUALITY = 100;
        });
        // The claim makes 8067 x 320 = 2581440 blocks, and a 512th of that is 5041 bytes. The
        // baseline file must be larger, so that a limit of that kind alone would not refuse it;
        // quality 100 helps it to that size.
        if (!c.progressive) {
            // More bytes than the old bound of one byte per 512 blocks asked for.
            ASSERT_GT(int64_t(j.size()), (int64_t(c.claimW + 7) / 8) * ((c.claimH + 7) / 8) / 512);
        }
        // Segments returns its own list of offsets, so the bytes can be patched during the loop.
        // C0 is the baseline frame header and C2 the progressive one.
        for (auto [m, off] : Segments(j)) {
            if (m == 0xC0 || m == 0xC2) {
                // Counted from the FF, the marker and length take four bytes and the sample
                // precision one, so height starts at 5 and width at 7, high byte first. 2559 is
                // written as 09 FF and 64535 as FC 17.
                j[off + 5] = uint8_t(c.claimH >> 8), j[off + 6] = uint8_t(c.claimH);
                j[off + 7] = uint8_t(c.claimW >> 8), j[off + 8] = uint8_t(c.claimW);
            }
        }
        auto d = Decode(j);
        EXPECT_TRUE(d->aborted);
        // The claimed width shows that the frame header was read and the refusal came after it,
        // before any bitmap was set up.
        EXPECT_EQ(d->params.JpegStoredWidth, c.claimW);
        EXPECT_TRUE(d->bitmap.IsEmpty());
    }
}

// Straight to a PPM: the bytes of a load followed by a PPM save, at every scale and for damaged
// data too; files the load treats apart are left to it with nothing written.
TEST(JpegToPpm, SameBytesAsALoadAndASaveOrLeftToTheLoad)
{
    // 203 is 25 blocks and 3 pixels, 97 is 12 blocks and 1 pixel.
    auto colour = TestPicture(203, 97);  // partial blocks at both edges
    const Bytes baseline = Encode(*colour, [](TIOParamsVals& p) { p.JPEG_QUALITY = 85; });
    const Bytes progressive = Encode(*colour, [](TIOParamsVals& p) { p.JPEG_PROGRESSIVE = true; });
    const Bytes truncated(baseline.begin(), baseline.begin() + static_cast<std::ptrdiff_t>(baseline.size() * 3 / 5));
    struct Case {
        const char* name;
        const Bytes* data;
        uint8_t scaleCode;  // the parameter record's JPEG_SCALE
        int32_t denominator;
    };
    // The two paths take the scale in different forms, so code and denominator must match: code 3
    // goes with 4, code 2 with 2.
    for (const Case& c : {Case{"baseline", &baseline, 1, 1}, Case{"baseline 1/4", &baseline, 3, 4},
                          Case{"progressive 1/2", &progressive, 2, 2}, Case{"truncated", &truncated, 1, 1}}) {
        SCOPED_TRACE(c.name);
        auto loaded = Decode(*c.data, [&c](TIOParamsVals& p) { p.JPEG_SCALE = c.scaleCode; });
        // The truncated file must load too, with its missing part filled; the direct path has to
        // produce the same filling.
        ASSERT_FALSE(loaded->aborted);
        TMemoryStream saved;
        TIEIOProgress saveProgress;
        WritePnmStream(saved, &loaded->bitmap, loaded->params, saveProgress);

        TCustomMemoryStream in(c.data->data(), static_cast<int64_t>(c.data->size()));
        TMemoryStream streamed;
        TIEIOProgress progress;
        ASSERT_EQ(StreamJpegToPpm(in, streamed, c.denominator, progress), TJpegToPpm::Written);
        // Sizes are asserted first because memcmp reads saved.Size() bytes from both buffers.
        ASSERT_EQ(streamed.Size(), saved.Size());
        EXPECT_EQ(std::memcmp(streamed.Memory(), saved.Memory(), static_cast<size_t>(saved.Size())), 0);
    }

    const Bytes gray = Encode(*colour, [](TIOParamsVals& p) { p.JPEG_COLORSPACE = 1; });
    // An embedded profile, valid or not, is the load's to apply.
    Bytes withProfile(baseline.begin(), baseline.begin() + 2);
    // The length 00 12 is 18: two for itself, 12 for the identifier, sequence 1 of 1, and two
    // profile bytes. With the marker that makes the 20 bytes copied below; the literal's own
    // closing zero is left behind.
    const char kApp2[] = "\xFF\xE2\x00\x12ICC_PROFILE\x00\x01\x01\x00\x00";
    withProfile.insert(withProfile.end(), kApp2, kApp2 + 20);
    withProfile.insert(withProfile.end(), baseline.begin() + 2, baseline.end());
    // 300 bytes without an FF, longer than the stretch searched for a start marker, so the refusal
    // is not due to a short stream.
    const Bytes notJpeg(300, 0x41);
    // The cast gives the three pointers one type: withProfile is not const, and the list could not
    // be deduced from mixed pointers.
    for (const Bytes* data : {&gray, static_cast<const Bytes*>(&withProfile), &notJpeg}) {
        SCOPED_TRACE(data == &gray ? "gray" : data == &notJpeg ? "not a JPEG" : "profile");
        TCustomMemoryStream in(data->data(), static_cast<int64_t>(data->size()));
        TMemoryStream out;
        TIEIOProgress progress;
        EXPECT_EQ(StreamJpegToPpm(in, out, 1, progress), TJpegToPpm::NotSuited);
        // The output must still be empty, so that a caller can turn to the ordinary load and save
        // with the same stream.
        EXPECT_EQ(out.Size(), 0);
    }
}

}  // namespace jpeg_test

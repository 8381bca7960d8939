// The imaging-annotation block: marks read into their objects, written back byte for byte, text
// heights across screens, and blocks whose lengths lie.
#include "imaging/TIEImagingAnnot.h"

#include "imaging/TIEBitmap.h"
#include "imaging/TIEView.h"
#include "support/annotation_block.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace annotations_test {

using namespace annottest;

namespace {

// Sets the screen's vertical resolution for the scope.
struct TScreenDpi {
    explicit TScreenDpi(int32_t y) { IEScreenLogPixelsY = y; }
    ~TScreenDpi() { IEScreenLogPixelsY = saved; }
    int32_t saved = IEScreenLogPixelsY;
};

TRGB Pixel(TIEBitmap& b, int x, int y) { return static_cast<TRGB*>(b.Scanline(y))[x]; }

std::vector<std::string> KeptNames(const TIEImagingObject& o)
{
    std::vector<std::string> names;
    for (const auto& b : o.KeptBlocks)
        names.push_back(b.Name);
    return names;
}

}  // namespace

// One object per mark after the two default blocks, each with what its kind holds.
TEST(ImagingAnnot, BlockReadsIntoMarks)
{
    const std::vector<uint8_t> block = SampleBlock();
    TIEImagingAnnot annot;
    IEAnnotLoadFromBuffer(&annot, block.data(), static_cast<int64_t>(block.size()));
    ASSERT_EQ(annot.Count(), 4);

    const TIEImagingObject& line = *annot.Objects(0);
    EXPECT_EQ(line.MarkType(), 4);
    EXPECT_EQ(line.Points, (std::vector<TIEAnnotPoint>{{10, 20}, {30, 40}, {-5, 60}}));
    EXPECT_FALSE(line.Text);
    EXPECT_EQ(line.Attributes[100], 0xAB);

    const TIEImagingObject& text = *annot.Objects(1);
    EXPECT_EQ(text.MarkType(), 7);
    EXPECT_EQ(text.Text, "Hello");
    EXPECT_EQ(text.FontHeight(), 24);  // created on the same 96-pixels-per-inch screen
    EXPECT_TRUE(text.Points.empty());

    TIEImagingObject& picture = *annot.Objects(2);
    ASSERT_TRUE(picture.Image);
    ASSERT_EQ(picture.Image->PixelFormat(), ie24BGR);
    ASSERT_EQ(picture.Image->Width(), 3);
    ASSERT_EQ(picture.Image->Height(), 2);
    EXPECT_EQ(Pixel(*picture.Image, 0, 0), (TRGB{255, 255, 255}));
    EXPECT_EQ(Pixel(*picture.Image, 2, 0), (TRGB{128, 128, 128}));
    EXPECT_EQ(Pixel(*picture.Image, 0, 1), (TRGB{255, 0, 0}));  // blue, stored b, g, r
    EXPECT_EQ(Pixel(*picture.Image, 2, 1), (TRGB{0, 0, 255}));
    EXPECT_EQ(KeptNames(picture), std::vector<std::string>{"OiAnoDat"});

    const TIEImagingObject& reference = *annot.Objects(3);
    EXPECT_EQ(reference.MarkType(), 2);
    EXPECT_EQ(KeptNames(reference), (std::vector<std::string>{"OiAnoDat", "OiFilNam"}));
    EXPECT_EQ(reference.KeptBlocks[1].Data, TBlockBuilder::Text("scan.tif"));

    // Loading appends; a buffer of length 0 leaves the list as it was.
    IEAnnotLoadFromBuffer(&annot, block.data(), 0);
    EXPECT_EQ(annot.Count(), 4);
}

// A block in the writer's own layout comes back out unchanged, also from a deep copy; a header
// flag of 0 (4 more bytes after each data size) reads the same marks.
TEST(ImagingAnnot, BlockWrittenBackUnchanged)
{
    const std::vector<uint8_t> block = SampleBlock();
    TIEImagingAnnot annot;
    IEAnnotLoadFromBuffer(&annot, block.data(), static_cast<int64_t>(block.size()));
    EXPECT_EQ(IEAnnotSaveToBuffer(&annot), block);

    TIEImagingAnnot copy;
    copy.Assign(&annot);
    annot.Clear();
    EXPECT_EQ(IEAnnotSaveToBuffer(&copy), block);
    EXPECT_TRUE(IEAnnotSaveToBuffer(&annot).empty());

    const std::vector<uint8_t> old = SampleBlock(true);
    TIEImagingAnnot fromOld;
    IEAnnotLoadFromBuffer(&fromOld, old.data(), static_cast<int64_t>(old.size()));
    EXPECT_EQ(IEAnnotSaveToBuffer(&fromOld), block);
}

// Marks made in code: a freehand line of 3 points gives an "OiAnoDat" of 8 + 24 bytes holding
// 3, 3 and the points; a text mark keeps its height on the screen it was written on and is
// scaled to another screen.
TEST(ImagingAnnot, MadeMarksAndTextHeights)
{
    TIEImagingAnnot annot;
    TIEImagingObject* line = annot.Add();
    line->SetMarkType(3);
    line->Points = {{1, 2}, {3, 4}, {5, 6}};
    TIEImagingObject* text = annot.Add();
    text->SetMarkType(8);
    text->Text = "note";
    text->SetFontHeight(-40);

    std::vector<uint8_t> block;
    {
        TScreenDpi screen(120);
        block = IEAnnotSaveToBuffer(&annot);
        const size_t at = FindName(block, "OiAnoDat");
        ASSERT_NE(at, std::string::npos);
        const std::vector<uint8_t> expected = TBlockBuilder::Words({32, 3, 3, 1, 2, 3, 4, 5, 6});
        EXPECT_EQ(std::vector<uint8_t>(block.begin() + long(at) + 8, block.begin() + long(at) + 8 + 36), expected);

        TIEImagingAnnot same;
        IEAnnotLoadFromBuffer(&same, block.data(), static_cast<int64_t>(block.size()));
        ASSERT_EQ(same.Count(), 2);
        EXPECT_EQ(same.Objects(1)->FontHeight(), -40);
        EXPECT_EQ(same.Objects(1)->Text, "note");
    }
    TScreenDpi screen(96);
    TIEImagingAnnot other;
    IEAnnotLoadFromBuffer(&other, block.data(), static_cast<int64_t>(block.size()));
    EXPECT_EQ(other.Objects(1)->FontHeight(), -50);  // 72000 / 600 x -40 / 96
}

// Lengths that claim more than the block holds are refused: reading stops, or the one field that
// lied stays empty, and everything before it is kept.
TEST(ImagingAnnot, LyingLengthsAreRefused)
{
    const std::vector<uint8_t> sample = SampleBlock();
    const size_t text = FindName(sample, "OiAnText");
    const size_t points = FindName(sample, "OiAnoDat");
    const size_t dib = FindName(sample, "OiDIB");
    const size_t secondMark = FindName(sample, "OiIndex", points) + 14;  // past "OiIndex", its size and "0"

    struct TCase {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> change;
        int objects;
        std::function<void(TIEImagingAnnot&)> check;
    };
    const TCase cases[] = {
        {"named block longer than the block", [&](auto& b) { Put32(b, text + 8, 0x7FFFFFF0); }, 2,
         [](TIEImagingAnnot& a) {
             EXPECT_EQ(a.Objects(0)->PointCount(), 3);
             EXPECT_FALSE(a.Objects(1)->Text);
         }},
        {"point count past its block", [&](auto& b) { Put32(b, points + 16, 0x20000000); }, 4,
         [](TIEImagingAnnot& a) {
             EXPECT_EQ(a.Objects(0)->PointCount(), 0);
             EXPECT_EQ(a.Objects(1)->Text, "Hello");
         }},
        {"negative point count", [&](auto& b) { Put32(b, points + 16, 0xFFFFFFFF); }, 4,
         [](TIEImagingAnnot& a) { EXPECT_EQ(a.Objects(0)->PointCount(), 0); }},
        {"text length past its block", [&](auto& b) { Put32(b, text + 24, 1000); }, 4,
         [](TIEImagingAnnot& a) {
             EXPECT_FALSE(a.Objects(1)->Text);
             EXPECT_TRUE(a.Objects(2)->Image);
         }},
        {"picture larger than its data", [&](auto& b) {
             Put32(b, dib + 16, 60000);
             Put32(b, dib + 20, 60000);
         },
         4,
         [](TIEImagingAnnot& a) {
             EXPECT_FALSE(a.Objects(2)->Image);
             EXPECT_EQ(a.Objects(3)->KeptBlocks.size(), 2u);
         }},
        {"picture header size past its data", [&](auto& b) { Put32(b, dib + 12, 0x10000); }, 4,
         [](TIEImagingAnnot& a) { EXPECT_FALSE(a.Objects(2)->Image); }},
        {"record cut short", [&](auto& b) { b.resize(secondMark + 8 + 100); }, 1,
         [](TIEImagingAnnot& a) { EXPECT_EQ(a.Objects(0)->PointCount(), 3); }},
        {"unknown entry reaching past the end", [&](auto& b) {
             const std::vector<uint8_t> e = TBlockBuilder::Words({9, 0xFFFFFF00});
             b.insert(b.begin() + 8, e.begin(), e.end());
         },
         0, [](TIEImagingAnnot&) {}},
        {"unknown entry skipped by its size", [&](auto& b) {
             const std::vector<uint8_t> e = TBlockBuilder::Words({9, 4, 0xDEADBEEF});
             b.insert(b.begin() + 8, e.begin(), e.end());
         },
         4, [](TIEImagingAnnot& a) { EXPECT_EQ(a.Objects(3)->KeptBlocks.size(), 2u); }},
        {"header only", [&](auto& b) { b.resize(8); }, 0, [](TIEImagingAnnot&) {}},
        {"shorter than the header", [&](auto& b) { b.resize(5); }, 0, [](TIEImagingAnnot&) {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> block = sample;
        c.change(block);
        TIEImagingAnnot annot;
        IEAnnotLoadFromBuffer(&annot, block.data(), static_cast<int64_t>(block.size()));
        ASSERT_EQ(annot.Count(), c.objects);
        c.check(annot);
    }
}

// Every cut and single-bit change of the block reads without fault (the sanitizer build watches
// the reads) and gives no more marks than the block has records.
TEST(ImagingAnnot, TruncationAndBitFlipSweep)
{
    const std::vector<uint8_t> sample = SampleBlock();
    for (size_t n = 0; n <= sample.size(); ++n) {
        std::vector<uint8_t> cut(sample.begin(), sample.begin() + long(n));
        TIEImagingAnnot annot;
        IEAnnotLoadFromBuffer(&annot, cut.data(), static_cast<int64_t>(cut.size()));
        ASSERT_LE(annot.Count(), 4);
    }
    std::mt19937 random(32932);
    for (int i = 0; i < 3000; ++i) {
        std::vector<uint8_t> flipped = sample;
        const size_t at = random() % flipped.size();
        flipped[at] ^= static_cast<uint8_t>(1u << (random() % 8));
        TIEImagingAnnot annot;
        IEAnnotLoadFromBuffer(&annot, flipped.data(), static_cast<int64_t>(flipped.size()));
        ASSERT_LE(annot.Count(), 4);
        // What was read can always be written again.
        (void)IEAnnotSaveToBuffer(&annot);
    }
}

}  // namespace annotations_test

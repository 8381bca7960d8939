// Imaging annotations travel with a TIFF page: a block put on a page by our writer is what
// libtiff's tiffdump finds in tag 32932, is read back into its marks by every load path, and is
// written again unchanged when the page is saved anew.
#include "imaging/TIEBitmap.h"
#include "imaging/TIEImagingAnnot.h"
#include "imaging/TIOParamsVals.h"
#include "io/ImageIO.h"
#include "platform/core/Streams.h"
#include "support/annotation_block.h"
#include "support/files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace tiff_annotations_test {

namespace {

using plindertest::Quote;
using plindertest::ReadFile;
using plindertest::Run;

// The values of tag 32932 of the first directory as tiffdump lists them; empty when absent.
std::vector<uint8_t> DumpedAnnotation(const std::filesystem::path& file)
{
    std::istringstream in(Run("/usr/bin/tiffdump -m 1000000 " + Quote(file) + " 2>&1"));
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("32932 (", 0) != 0)
            continue;
        const size_t lt = line.find('<'), gt = line.rfind('>');
        if (lt == std::string::npos || gt == std::string::npos || gt < lt)
            return {};
        std::vector<uint8_t> bytes;
        std::istringstream vs(line.substr(lt + 1, gt - lt - 1));
        for (std::string v; vs >> v;)
            bytes.push_back(static_cast<uint8_t>(std::strtol(v.c_str(), nullptr, 0)));
        return bytes;
    }
    return {};
}

void FillImage(TIEBitmap& b)
{
    b.Allocate(6, 4, ie24BGR);
    for (int32_t y = 0; y < 4; ++y) {
        auto* px = static_cast<TRGB*>(b.Scanline(y));
        for (int32_t x = 0; x < 6; ++x)
            px[x] = TRGB{uint8_t(x * 40), uint8_t(y * 60), 90};
    }
}

}  // namespace

TEST(TiffAnnotations, BlockKeepsItsBytesThroughLoadAndSave)
{
    if (!std::filesystem::exists("/usr/bin/tiffdump"))
        GTEST_SKIP() << "needs tiffdump";
    plindertest::TTempDir dir("tiffannot");
    const std::vector<uint8_t> block = annottest::SampleBlock();

    TVaruzIrIO writer;
    FillImage(*writer.IEBitmap());
    IEAnnotLoadFromBuffer(writer.Params().GetImagingAnnot(), block.data(), static_cast<int64_t>(block.size()));
    writer.Params().TIFF_COMPRESSION = 1;
    writer.SaveToFileTIFF(dir / "first.tif");
    ASSERT_FALSE(writer.Aborting);
    ASSERT_EQ(DumpedAnnotation(dir / "first.tif"), block);

    // File, stream and buffer loads, and the parameter-only read, all hand over the marks.
    const std::vector<uint8_t> bytes = ReadFile(dir / "first.tif");
    TVaruzIrIO reader;
    reader.LoadFromFileTIFF(dir / "first.tif");
    ASSERT_FALSE(reader.Aborting);
    ASSERT_TRUE(reader.Params().TiffAnnotations);
    EXPECT_EQ(reader.Params().TiffAnnotations->Count(), 4);
    EXPECT_EQ(reader.Params().TiffAnnotations->Objects(1)->Text, "Hello");
    {
        TVaruzIrIO other;
        TCustomMemoryStream s(bytes.data(), static_cast<int64_t>(bytes.size()));
        EXPECT_EQ(other.LoadFromStreamTIFF(s), 1);
        ASSERT_TRUE(other.Params().TiffAnnotations);
        EXPECT_EQ(IEAnnotSaveToBuffer(other.Params().TiffAnnotations.get()), block);
        other.LoadFromBuffer(bytes.data(), static_cast<int64_t>(bytes.size()), 0);
        ASSERT_TRUE(other.Params().TiffAnnotations);
        EXPECT_EQ(other.Params().TiffAnnotations->Count(), 4);
        TVaruzIrIO info;
        info.ParamsFromFile(dir / "first.tif");
        ASSERT_TRUE(info.Params().TiffAnnotations);
        EXPECT_EQ(info.Params().TiffAnnotations->Count(), 4);
    }

    reader.SaveToFileTIFF(dir / "second.tif");
    ASSERT_FALSE(reader.Aborting);
    EXPECT_EQ(DumpedAnnotation(dir / "second.tif"), block);

    // A load of a page without marks leaves none from the page before.
    TVaruzIrIO plain;
    FillImage(*plain.IEBitmap());
    plain.SaveToFileTIFF(dir / "plain.tif");
    EXPECT_TRUE(DumpedAnnotation(dir / "plain.tif").empty());
    reader.LoadFromFileTIFF(dir / "plain.tif");
    EXPECT_TRUE(!reader.Params().TiffAnnotations || reader.Params().TiffAnnotations->Count() == 0);
}

// A tag whose block lies about its lengths loads the page and the marks before the lie.
TEST(TiffAnnotations, LyingBlockStillLoadsThePage)
{
    plindertest::TTempDir dir("tiffannot");
    std::vector<uint8_t> block = annottest::SampleBlock();
    annottest::Put32(block, annottest::FindName(block, "OiAnText") + 8, 0x7FFFFFF0);

    TVaruzIrIO writer;
    FillImage(*writer.IEBitmap());
    TIEImagingAnnot* annot = writer.Params().GetImagingAnnot();
    IEAnnotLoadFromBuffer(annot, block.data(), static_cast<int64_t>(block.size()));
    ASSERT_EQ(annot->Count(), 2);
    writer.SaveToFileTIFF(dir / "lying.tif");
    ASSERT_FALSE(writer.Aborting);

    // The stored block is our writer's, whole; the lie is put back into the file by hand.
    std::vector<uint8_t> file = ReadFile(dir / "lying.tif");
    const std::vector<uint8_t> stored = IEAnnotSaveToBuffer(annot);
    const auto at = std::search(file.begin(), file.end(), stored.begin(), stored.end());
    ASSERT_NE(at, file.end());
    const size_t text = annottest::FindName(file, "OiAnText", size_t(at - file.begin()));
    ASSERT_NE(text, std::string::npos);
    annottest::Put32(file, text + 8, 0x7FFFFFF0);
    plindertest::WriteFile(dir / "lying.tif", file);

    TVaruzIrIO reader;
    EXPECT_EQ(reader.LoadFromFileTIFF(dir / "lying.tif"), 1);
    EXPECT_FALSE(reader.Aborting);
    EXPECT_EQ(reader.IEBitmap()->Width(), 6);
    ASSERT_TRUE(reader.Params().TiffAnnotations);
    EXPECT_EQ(reader.Params().TiffAnnotations->Count(), 2);
    EXPECT_EQ(reader.Params().TiffAnnotations->Objects(0)->PointCount(), 3);
}

}  // namespace tiff_annotations_test

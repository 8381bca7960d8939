// The per-format operations of the image I/O component, format by format through one table: the
// file, stream and format-id saves write the same bytes, which ImageMagick reads back to our
// pixels; the file, stream and buffer loads give those pixels back with the format's parameter
// fields, each with one finish event.
#include "io/ImageIO.h"

#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "io/IEFormats.h"
#include "platform/core/Streams.h"
#include "support/files.h"
#include "support/pixels.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

namespace format_operations_test {

namespace {

namespace fs = std::filesystem;

// 7 x 5, 35 colours: few enough for a GIF palette.
void Picture(TIEBitmap& b)
{
    b.Allocate(7, 5, ie24BGR);
    for (int32_t y = 0; y < 5; ++y) {
        auto* px = static_cast<TRGB*>(b.Scanline(y));
        for (int32_t x = 0; x < 7; ++x)
            px[x] = TRGB{uint8_t((x + y) * 20), uint8_t(y * 50), uint8_t(x * 36)};
    }
}

// The largest channel difference between a 24-bit bitmap and the picture; 256 on a size mismatch.
int MaxDifference(TIEBitmap& b)
{
    TIEBitmap expected;
    Picture(expected);
    if (b.Width() != 7 || b.Height() != 5)
        return 256;
    b.SetPixelFormat(ie24BGR);
    int worst = 0;
    for (int32_t y = 0; y < 5; ++y) {
        const auto* got = static_cast<TRGB*>(b.Scanline(y));
        const auto* want = static_cast<TRGB*>(expected.Scanline(y));
        for (int32_t x = 0; x < 7; ++x)
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(int((&got[x].b)[c]) - int((&want[x].b)[c])));
    }
    return worst;
}

int MaxDifference(const plindertest::TRGBAImage& im)
{
    TIEBitmap expected;
    Picture(expected);
    if (im.w != 7 || im.h != 5)
        return 256;
    int worst = 0;
    for (int32_t y = 0; y < 5; ++y) {
        const auto* want = static_cast<TRGB*>(expected.Scanline(y));
        for (int32_t x = 0; x < 7; ++x) {
            const uint8_t* p = im.At(x, y);
            worst = std::max({worst, std::abs(p[0] - want[x].r), std::abs(p[1] - want[x].g), std::abs(p[2] - want[x].b)});
        }
    }
    return worst;
}

struct TFormatOps {
    const char* name;
    int32_t id;
    const char* ext;
    int tolerance;      // largest channel difference allowed after a round trip
    bool keepsDpi;      // the format stores the resolution
    std::function<void(TVaruzIrIO&, const fs::path&)> loadFile;
    std::function<void(TVaruzIrIO&, TStream&)> loadStream;
    std::function<void(TVaruzIrIO&, const fs::path&)> saveFile;
    std::function<void(TVaruzIrIO&, TStream&)> saveStream;
};

// The page and frame loads return their counts: one page or frame here.
auto Counted(int32_t (TVaruzIrIO::*op)(const fs::path&))
{
    return [op](TVaruzIrIO& io, const fs::path& f) { EXPECT_EQ((io.*op)(f), 1); };
}
auto CountedStream(int32_t (TVaruzIrIO::*op)(TStream&))
{
    return [op](TVaruzIrIO& io, TStream& s) { EXPECT_EQ((io.*op)(s), 1); };
}

const TFormatOps kFormats[] = {
    {"BMP", ioBMP, ".bmp", 0, true, &TVaruzIrIO::LoadFromFileBMP, &TVaruzIrIO::LoadFromStreamBMP,
     &TVaruzIrIO::SaveToFileBMP, &TVaruzIrIO::SaveToStreamBMP},
    {"PNG", ioPNG, ".png", 0, true, &TVaruzIrIO::LoadFromFilePNG, &TVaruzIrIO::LoadFromStreamPNG,
     &TVaruzIrIO::SaveToFilePNG, &TVaruzIrIO::SaveToStreamPNG},
    {"JPEG", ioJPEG, ".jpg", 40, true, &TVaruzIrIO::LoadFromFileJpeg, &TVaruzIrIO::LoadFromStreamJpeg,
     &TVaruzIrIO::SaveToFileJpeg, &TVaruzIrIO::SaveToStreamJpeg},
    {"GIF", ioGIF, ".gif", 0, false, Counted(&TVaruzIrIO::LoadFromFileGIF), CountedStream(&TVaruzIrIO::LoadFromStreamGIF),
     &TVaruzIrIO::SaveToFileGIF, &TVaruzIrIO::SaveToStreamGIF},
    {"TIFF", ioTIFF, ".tif", 0, true, Counted(&TVaruzIrIO::LoadFromFileTIFF),
     CountedStream(&TVaruzIrIO::LoadFromStreamTIFF), &TVaruzIrIO::SaveToFileTIFF, &TVaruzIrIO::SaveToStreamTIFF},
};

void PrintTo(const TFormatOps& f, std::ostream* os) { *os << f.name; }

class FormatOperations : public ::testing::TestWithParam<TFormatOps> {};

std::string CaseName(const ::testing::TestParamInfo<TFormatOps>& info) { return info.param.name; }

}  // namespace

TEST_P(FormatOperations, SavesByFileStreamAndId)
{
    const TFormatOps& f = GetParam();
    plindertest::TTempDir dir("formatops");
    const fs::path file = dir / (std::string("saved") + f.ext);
    TVaruzIrIO io;
    int finished = 0;
    io.OnFinishWork = [&](void*) { ++finished; };
    Picture(*io.IEBitmap());
    io.Params().SetDpiX(150);
    io.Params().SetDpiY(150);

    f.saveFile(io, file);
    ASSERT_FALSE(io.Aborting);
    EXPECT_EQ(finished, 1);
    const std::vector<uint8_t> bytes = plindertest::ReadFile(file);
    ASSERT_FALSE(bytes.empty());

    // After the file save: its defaults are then in the record for the stream forms too.
    TMemoryStream byStream, byId;
    f.saveStream(io, byStream);
    ASSERT_FALSE(io.Aborting);
    io.SaveToStreamFormat(byId, f.id);
    ASSERT_FALSE(io.Aborting);
    EXPECT_EQ(finished, 3);
    const auto* s = static_cast<const uint8_t*>(byStream.Memory());
    EXPECT_EQ(std::vector<uint8_t>(s, s + byStream.Size()), bytes);
    const auto* i = static_cast<const uint8_t*>(byId.Memory());
    EXPECT_EQ(std::vector<uint8_t>(i, i + byId.Size()), bytes);

    if (plindertest::HaveConvert()) {
        EXPECT_LE(MaxDifference(plindertest::ImDecode(file)), f.tolerance) << "as ImageMagick reads it";
    }
}

TEST_P(FormatOperations, LoadsByFileStreamAndBuffer)
{
    const TFormatOps& f = GetParam();
    plindertest::TTempDir dir("formatops");
    const fs::path file = dir / (std::string("source") + f.ext);
    {
        TVaruzIrIO io;
        Picture(*io.IEBitmap());
        io.Params().SetDpiX(150);
        io.Params().SetDpiY(150);
        f.saveFile(io, file);
        ASSERT_FALSE(io.Aborting);
    }
    // The stream load starts at the stream's position, past bytes of something else.
    std::vector<uint8_t> bytes = plindertest::ReadFile(file);
    std::vector<uint8_t> shifted(3 + bytes.size(), 'x');
    std::copy(bytes.begin(), bytes.end(), shifted.begin() + 3);

    struct TPath {
        const char* how;
        std::function<void(TVaruzIrIO&)> load;
        bool named;
    };
    const TPath paths[] = {
        {"file", [&](TVaruzIrIO& io) { f.loadFile(io, file); }, true},
        {"stream",
         [&](TVaruzIrIO& io) {
             TCustomMemoryStream s(shifted.data(), static_cast<int64_t>(shifted.size()));
             s.SetPosition(3);
             f.loadStream(io, s);
         },
         false},
        {"buffer by id",
         [&](TVaruzIrIO& io) { io.LoadFromBuffer(bytes.data(), static_cast<int64_t>(bytes.size()), f.id); }, false},
        {"buffer by content",
         [&](TVaruzIrIO& io) { io.LoadFromBuffer(bytes.data(), static_cast<int64_t>(bytes.size()), ioUnknown); },
         false},
    };
    for (const TPath& p : paths) {
        SCOPED_TRACE(p.how);
        TVaruzIrIO io;
        int finished = 0;
        io.OnFinishWork = [&](void*) { ++finished; };
        io.Params().FILENAME = "stale";
        p.load(io);
        ASSERT_FALSE(io.Aborting);
        EXPECT_EQ(finished, 1);
        EXPECT_EQ(io.Params().FILETYPE, f.id);
        EXPECT_EQ(io.Params().FILENAME, p.named ? file.string() : std::string());
        EXPECT_EQ(io.Params().DPIX, f.keepsDpi ? 150 : 300);
        EXPECT_EQ(io.Params().WIDTH, 7);
        EXPECT_LE(MaxDifference(*io.IEBitmap()), f.tolerance);
    }
}

INSTANTIATE_TEST_SUITE_P(Builtin, FormatOperations, ::testing::ValuesIn(kFormats), CaseName);

// A missing file raises from the file forms and never reads as a success.
TEST(FormatOperationsErrors, MissingFileRaisesAndLeavesAborting)
{
    for (const TFormatOps& f : kFormats) {
        SCOPED_TRACE(f.name);
        TVaruzIrIO io;
        io.Aborting = false;
        EXPECT_THROW(f.loadFile(io, "/nonexistent/missing" + std::string(f.ext)), EStreamError);
        EXPECT_TRUE(io.Aborting);
    }
}

// The page index chooses the page of a TIFF that InsertToFileTIFF made two pages long; the loads
// count the pages.
TEST(FormatOperationFields, TiffPageIndex)
{
    plindertest::TTempDir dir("formatops");
    TVaruzIrIO io;
    Picture(*io.IEBitmap());
    io.SaveToFileTIFF(dir / "pages.tif");
    io.IEBitmap()->Allocate(3, 2, ie24BGR);
    io.IEBitmap()->Fill(0);
    io.Params().TIFF_IMAGEINDEX = 1;
    EXPECT_EQ(io.InsertToFileTIFF(dir / "pages.tif"), 2);
    ASSERT_FALSE(io.Aborting);

    TVaruzIrIO reader;
    reader.Params().TIFF_IMAGEINDEX = 1;
    EXPECT_EQ(reader.LoadFromFileTIFF(dir / "pages.tif"), 2);
    EXPECT_EQ(reader.IEBitmap()->Width(), 3);
    reader.Params().TIFF_IMAGEINDEX = 0;
    EXPECT_EQ(reader.LoadFromFileTIFF(dir / "pages.tif"), 2);
    EXPECT_EQ(MaxDifference(*reader.IEBitmap()), 0);
}

// File saves fill the EXIF resolution a record leaves at 0: a JPEG file with the image's DPI,
// a TIFF file with 72; stream saves leave it alone.
TEST(FormatOperationFields, ExifDefaultsOfFileSaves)
{
    plindertest::TTempDir dir("formatops");
    struct TCase {
        std::function<void(TVaruzIrIO&)> save;
        double resolution;
    };
    const TCase cases[] = {
        {[&](TVaruzIrIO& io) { io.SaveToFileJpeg(dir / "a.jpg"); }, 300},
        {[&](TVaruzIrIO& io) { io.SaveToFileTIFF(dir / "a.tif"); }, 72},
        {[&](TVaruzIrIO& io) {
             TMemoryStream s;
             io.SaveToStreamJpeg(s);
         },
         0},
    };
    for (const TCase& c : cases) {
        TVaruzIrIO io;
        Picture(*io.IEBitmap());
        io.Params().DPIX = 300;
        io.Params().EXIF_XRESOLUTION = 0;
        io.Params().EXIF_HASEXIF = true;
        io.Params().EXIF_EXIFVERSION = "02200";
        c.save(io);
        EXPECT_EQ(io.Params().EXIF_XRESOLUTION, c.resolution);
        EXPECT_EQ(io.Params().EXIF_EXIFVERSION, c.resolution > 0 ? "0210" : "02200");
        EXPECT_EQ(io.Params().EXIF_ORIENTATION, c.resolution > 0 ? 1 : 0);
    }
}

}  // namespace format_operations_test

// The camera RAW plug-in library: registration, decoding a DNG made here (sizes against dcraw),
// the RAW keywords, the thumbnail request, the embedded preview with the capture stream, damaged
// input, and the stripped camera headers of the public suite against exiftool.
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "io/IEFormats.h"
#include "io/IEPlugins.h"
#include "io/ImageIO.h"
#include "platform/core/Streams.h"
#include "support/dng_writer.h"
#include "support/files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace raw_plugin_test {

using plindertest::CorpusDir;
using plindertest::MakeDng;
using plindertest::Quote;
using plindertest::Run;
using plindertest::TTempDir;
using plindertest::WriteFile;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

const fs::path kPlugin = fs::path(PLINDER_BIN_DIR) / "kvplugin01.so";

Bytes JpegOf(int32_t w, int32_t h)
{
    TIEBitmap bmp(w, h, ie24BGR);
    for (int32_t y = 0; y < h; ++y)
        std::memset(bmp.Scanline(y), 90, static_cast<size_t>(w) * 3);
    TVaruzIrIO io(&bmp);
    TMemoryStream ms;
    io.SaveToStreamJpeg(ms);
    const auto* p = static_cast<const uint8_t*>(ms.Memory());
    return Bytes(p, p + ms.Size());
}

// "W x H" of dcraw's "Output size" line, empty when dcraw is missing or cannot read the file.
std::string DcrawOutputSize(const fs::path& file)
{
    if (!fs::exists("/usr/bin/dcraw"))
        return {};
    std::istringstream out(Run("/usr/bin/dcraw -i -v " + Quote(file) + " 2>/dev/null"));
    for (std::string line; std::getline(out, line);)
        if (line.rfind("Output size:", 0) == 0) {
            const auto b = line.find_first_not_of(' ', 12);
            return line.substr(b);
        }
    return {};
}

std::string SizeText(TIEBitmap* b) { return std::to_string(b->Width()) + " x " + std::to_string(b->Height()); }

// Mean of one byte of the pixels (0 blue, 2 red) over the columns [x0, x1).
double Mean(TIEBitmap* b, int channel, int32_t x0, int32_t x1)
{
    double sum = 0;
    for (int32_t y = 0; y < b->Height(); ++y) {
        const auto* row = static_cast<const uint8_t*>(b->Scanline(y));
        for (int32_t x = x0; x < x1; ++x)
            sum += row[x * 3 + channel];
    }
    return sum / (static_cast<double>(x1 - x0) * b->Height());
}

class RawPlugin : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!fs::exists(kPlugin))
            GTEST_SKIP() << "the RAW plug-in is not built: " << kPlugin;
        IEUnloadPlugins();
        id_ = IELoadPlugin(kPlugin.string());
        ASSERT_EQ(id_, ioPluginFirst);
    }
    void TearDown() override { IEUnloadPlugins(); }

    fs::path Write(const std::string& name, const Bytes& bytes)
    {
        const fs::path p = dir_.path / name;
        WriteFile(p, bytes);
        return p;
    }

    int32_t id_ = 0;
    TTempDir dir_{"rawplugin"};
};

TEST_F(RawPlugin, RegistersOneReadOnlyFormat)
{
    const TIEFileFormatInfo* r = IEFindFormatById(id_);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->FormatDescription, "Camera RAW");
    for (const char* ext : {"CR2", "CR3", "CRW", "DNG", "NEF", "RW2", "RAF", "ORF", "ARW"})
        EXPECT_NE((";" + r->Extensions + ";").find(std::string(";") + ext + ";"), std::string::npos) << ext;
    EXPECT_NE(r->ReadFunction, nullptr);
    EXPECT_NE(r->TestFunction, nullptr);
    EXPECT_EQ(r->WriteFunction, nullptr);
}

TEST_F(RawPlugin, DecodesDngLikeDcraw)
{
    const struct {
        const char* name;
        int orientation;
        bool half;
    } cases[] = {{"upright", 1, false}, {"turned", 6, false}, {"half size", 1, true}};
    for (const auto& c : cases) {
        const fs::path file = Write(std::string("s") + std::to_string(c.orientation) + ".dng",
                                    MakeDng(64, 48, c.orientation));
        TVaruzIrIO io;
        io.Params().RAW_HALFSIZE = c.half;
        io.LoadFromFileFormat(file, id_);
        EXPECT_FALSE(io.Aborting) << c.name;
        EXPECT_EQ(io.Params().FILETYPE, id_) << c.name;
        EXPECT_EQ(io.Params().RAW_CAMERA, "Plinder Synthetic") << c.name;
        TIEBitmap* b = io.IEBitmap();
        ASSERT_EQ(b->PixelFormat(), ie24BGR) << c.name;
        const std::string dcraw = DcrawOutputSize(file);
        if (c.half) {
            EXPECT_EQ(SizeText(b), "32 x 24");
        } else {
            EXPECT_EQ(SizeText(b), c.orientation == 6 ? "48 x 64" : "64 x 48") << c.name;
            if (!dcraw.empty()) {
                EXPECT_EQ(SizeText(b), dcraw) << c.name;
            }
        }
        if (c.orientation == 1) {
            // Red on the left, blue on the right, in blue-green-red pixel order.
            const int32_t w = b->Width();
            EXPECT_GT(Mean(b, 2, 0, w / 2 - 2), Mean(b, 0, 0, w / 2 - 2) + 40) << c.name;
            EXPECT_GT(Mean(b, 0, w / 2 + 2, w), Mean(b, 2, w / 2 + 2, w) + 40) << c.name;
        }
    }
}

TEST_F(RawPlugin, ByContentAndKeywords)
{
    const fs::path file = Write("k.dng", MakeDng(64, 48, 1));
    TVaruzIrIO plain;
    {
        TFileStream s(file, fmOpenRead);
        plain.LoadFromStream(s);  // found by the library's content test
    }
    ASSERT_FALSE(plain.Aborting);
    EXPECT_EQ(plain.Params().FILETYPE, id_);
    const double red = Mean(plain.IEBitmap(), 2, 0, 64), blue = Mean(plain.IEBitmap(), 0, 0, 64);

    TVaruzIrIO scaled;
    scaled.Params().SetParamByKeyword("RAW_REDSCALE", "2");
    scaled.Params().SetParamByKeyword("RAW_BLUESCALE", "0.5");
    scaled.LoadFromFileFormat(file, id_);
    ASSERT_FALSE(scaled.Aborting);
    EXPECT_GT(Mean(scaled.IEBitmap(), 2, 0, 64), red + 10);
    EXPECT_LT(Mean(scaled.IEBitmap(), 0, 0, 64), blue - 10);

    TVaruzIrIO darker;
    darker.Params().SetParamByKeyword("RAW_BRIGHT", "0.25");
    darker.LoadFromFileFormat(file, id_);
    ASSERT_FALSE(darker.Aborting);
    EXPECT_LT(Mean(darker.IEBitmap(), 2, 0, 64), red - 10);

    // A parameters-only read gives the size without pixels.
    TVaruzIrIO info;
    info.ParamsFromFileFormat(file, id_);
    EXPECT_EQ(info.Params().WIDTH, 64);
    EXPECT_EQ(info.Params().HEIGHT, 48);
}

TEST_F(RawPlugin, ThumbnailRequestAndEmbeddedPreview)
{
    const fs::path file = Write("t.dng", MakeDng(64, 48, 1, JpegOf(16, 12)));
    // The thumbnail request answers with the EXIF thumbnail, not a decode.
    TVaruzIrIO thumb;
    thumb.Params().SetGetThumbnail(true);
    thumb.LoadFromFileFormat(file, id_);
    EXPECT_EQ(SizeText(thumb.IEBitmap()), "16 x 12");

    // Half size with four colours asks for the embedded preview; its bytes go to the capture
    // stream, the full size to WIDTH and HEIGHT.
    TVaruzIrIO preview;
    TMemoryStream capture;
    preview.Params().PluginOutputStream = &capture;
    preview.Params().RAW_HALFSIZE = true;
    preview.Params().RAW_FOURCOLORRGB = true;
    preview.LoadFromFileFormat(file, id_);
    EXPECT_FALSE(preview.Aborting);
    EXPECT_EQ(SizeText(preview.IEBitmap()), "16 x 12");
    EXPECT_EQ(preview.Params().WIDTH, 64);
    EXPECT_EQ(preview.Params().HEIGHT, 48);
    ASSERT_GT(capture.Size(), 2);
    EXPECT_EQ(static_cast<const uint8_t*>(capture.Memory())[0], 0xFF);
    EXPECT_EQ(static_cast<const uint8_t*>(capture.Memory())[1], 0xD8);

    // Without a preview in the file the same request decodes at half size.
    const fs::path bare = Write("b.dng", MakeDng(64, 48, 1));
    TVaruzIrIO half;
    half.Params().RAW_HALFSIZE = true;
    half.Params().RAW_FOURCOLORRGB = true;
    half.LoadFromFileFormat(bare, id_);
    EXPECT_EQ(SizeText(half.IEBitmap()), "32 x 24");
}

// Damaged and foreign input fails with the failure flag and never crashes; a truncation sweep
// over the DNG ends every time.
TEST_F(RawPlugin, DamagedInputFailsCleanly)
{
    const Bytes dng = MakeDng(64, 48, 1);
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"text", Bytes{'n', 'o', 't', ' ', 'r', 'a', 'w'}},
        {"empty", Bytes{}},
        {"header only", Bytes(dng.begin(), dng.begin() + 8)},
        {"PNG", plindertest::ReadFile(CorpusDir() / "pngsuite/basn2c08.png")},
    };
    for (const auto& c : cases) {
        const fs::path file = Write("bad.dng", c.bytes);
        TVaruzIrIO io;
        io.LoadFromFileFormat(file, id_);
        EXPECT_TRUE(io.Aborting) << c.name;
        TFileStream s(file, fmOpenRead);
        EXPECT_FALSE(IEPluginTry(s, id_)) << c.name;
    }
    for (size_t n = 0; n < dng.size(); n += n < 64 ? 1 : 97) {
        const fs::path file = Write("cut.dng", Bytes(dng.begin(), dng.begin() + static_cast<std::ptrdiff_t>(n)));
        TVaruzIrIO io;
        io.LoadFromFileFormat(file, id_);
        if (!io.Aborting) {
            EXPECT_LE(io.IEBitmap()->Width(), 64) << n;
        }
    }
}

std::string TrimRight(std::string s)
{
    while (!s.empty() && (s.back() == ' ' || s.back() == 0))
        s.pop_back();
    return s;
}

std::string ToolOutput(const std::string& cmd)
{
    std::string out = Run(cmd);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

// The stripped camera headers of the public suite: the embedded preview, where one is left,
// has the size of the JPEG exiftool extracts; make and model match exiftool's wherever the
// host's EXIF pre-read finds them; every file ends cleanly.
TEST_F(RawPlugin, CorpusHeadersAgainstExiftool)
{
    const fs::path folder = CorpusDir() / "exiftool-t-images";
    if (!fs::exists(folder) || !fs::exists("/usr/bin/exiftool") || !fs::exists("/usr/bin/identify"))
        GTEST_SKIP() << "needs the exiftool images, exiftool and ImageMagick";
    const struct {
        const char* file;
        const char* previewTag;  // nullptr: no usable preview left in the file
        bool makeModel;          // the host's EXIF pre-read finds make and model
    } cases[] = {
        // The RAF's 8 x 8 preview JPEG carries a larger EXIF thumbnail, which the decoder prefers;
        // the decoder reaches no preview in the stripped X3F.
        {"FujiFilm.raf", "ThumbnailImage", true}, {"Panasonic.rw2", "JpgFromRaw", true},
        {"SigmaDP2.x3f", nullptr, false},         {"CanonRaw.cr2", nullptr, true},
        {"Nikon.nef", nullptr, true},             {"DNG.dng", nullptr, true},
        {"CanonRaw.cr3", nullptr, false},         {"CanonRaw.crw", nullptr, true},
        {"Minolta.mrw", nullptr, false},
    };
    for (const auto& c : cases) {
        const fs::path file = folder / c.file;
        TVaruzIrIO io;
        io.Params().RAW_HALFSIZE = true;
        io.Params().RAW_FOURCOLORRGB = true;
        io.LoadFromFileFormat(file, id_);
        if (c.previewTag != nullptr) {
            const std::string expected = ToolOutput("exiftool -b -" + std::string(c.previewTag) + " " + Quote(file) +
                                                    " | /usr/bin/identify -format '%w x %h' - 2>/dev/null");
            EXPECT_FALSE(io.Aborting) << c.file;
            EXPECT_EQ(SizeText(io.IEBitmap()), expected) << c.file;
        }
        if (c.makeModel) {
            const std::string names = ToolOutput("exiftool -s3 -Make -Model " + Quote(file));
            EXPECT_EQ(TrimRight(io.Params().EXIF_MAKE) + "\n" + TrimRight(io.Params().EXIF_MODEL), names) << c.file;
        }
    }
}

}  // namespace

}  // namespace raw_plugin_test

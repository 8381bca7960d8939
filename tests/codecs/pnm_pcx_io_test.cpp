// The PCX, DCX, PNM and WBMP operations of the image I/O component: stream headers, what the
// file and stream saves keep, one-page DCX saves, loads by content and extension, and the
// conversion tool by extension.
#include "codecs/DcxCodec.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "io/IEFormats.h"
#include "io/ImageIO.h"
#include "netpbm_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace pnm_pcx_io_test {

using namespace netpbmtest;

namespace {

Bytes StreamBytes(TMemoryStream& s)
{
    const auto* p = static_cast<const uint8_t*>(s.Memory());
    return Bytes(p, p + s.Size());
}

// A component holding the 37 x 23 test picture (24-bit).
void LoadPicture(TVaruzIrIO& io)
{
    const Bytes ppm = TestPpm(37, 23);
    io.LoadFromBuffer(ppm.data(), int64_t(ppm.size()), ioPXM);
    ASSERT_FALSE(io.Aborting);
}

}  // namespace

TEST(PcxStreams, HeadersAreWrittenAndExpectedWhenAsked)
{
    TVaruzIrIO io;
    LoadPicture(io);
    const TRGB8 picture = ToRGB8(*io.IEBitmap());
    io.StreamHeaders = true;
    TMemoryStream s;
    io.SaveToStreamPCX(s);
    io.SaveToStreamPCX(s);  // two headed images in a row
    ASSERT_FALSE(io.Aborting);
    const Bytes bytes = StreamBytes(s);
    ASSERT_EQ(std::string(bytes.begin(), bytes.begin() + 5), std::string("PCX2\0", 5));
    const uint32_t length = bytes[8] | bytes[9] << 8 | bytes[10] << 16 | uint32_t(bytes[11]) << 24;
    ASSERT_EQ(bytes.size(), 2 * (12 + size_t(length)));

    TVaruzIrIO back;
    back.StreamHeaders = true;
    s.SetPosition(0);
    back.LoadFromStreamPCX(s);
    ASSERT_FALSE(back.Aborting);
    EXPECT_EQ(s.Position(), 12 + int64_t(length));
    EXPECT_EQ(back.Params().FILETYPE, ioPCX);
    EXPECT_EQ(FirstDifference(ToRGB8(*back.IEBitmap()), picture), "");
    back.LoadFromStreamPCX(s);
    ASSERT_FALSE(back.Aborting);
    EXPECT_EQ(s.Position(), s.Size());

    // Without a header the headed load loads nothing; the older "PCX" header without a length works.
    TMemoryStream bare;
    io.StreamHeaders = false;
    io.SaveToStreamPCX(bare);
    TVaruzIrIO strict;
    strict.StreamHeaders = true;
    bare.SetPosition(0);
    strict.LoadFromStreamPCX(bare);
    EXPECT_TRUE(strict.Aborting);
    EXPECT_TRUE(strict.IEBitmap()->IsEmpty());
    Bytes old{'P', 'C', 'X', 0};
    const Bytes image = StreamBytes(bare);
    old.insert(old.end(), image.begin(), image.end());
    TCustomMemoryStream headed(old.data(), int64_t(old.size()));
    strict.LoadFromStreamPCX(headed);
    ASSERT_FALSE(strict.Aborting);
    EXPECT_EQ(FirstDifference(ToRGB8(*strict.IEBitmap()), picture), "");
}

TEST(PnmSaves, FileSavesKeepSixteenBitsStreamSavesWriteEight)
{
    plindertest::TTempDir dir("pnmio");
    TVaruzIrIO io;
    TIEBitmap* b = io.IEBitmap();
    b->Allocate(2, 1, ieRGB48);
    b->SetPixelRGB48(0, 0, TRGB48{0x1234, 0xABCD, 0x0102});
    b->SetPixelRGB48(1, 0, TRGB48{0xFFFF, 0, 0x8080});
    io.SaveToFilePXM(dir / "deep.ppm");
    ASSERT_FALSE(io.Aborting);
    const Bytes file = ReadFile(dir / "deep.ppm");
    EXPECT_EQ(std::string(file.begin(), file.begin() + 13), "P6 2 1 65535\n");
    EXPECT_EQ(Bytes(file.begin() + 13, file.end()),
              (Bytes{0x12, 0x34, 0xAB, 0xCD, 0x01, 0x02, 0xFF, 0xFF, 0, 0, 0x80, 0x80}));
    TMemoryStream s;
    io.SaveToStreamPXM(s);
    ASSERT_FALSE(io.Aborting);
    const Bytes shallow = StreamBytes(s);
    EXPECT_EQ(std::string(shallow.begin(), shallow.begin() + 10), "P6 2 1 255");
    EXPECT_EQ(shallow.size(), 11u + 6);
}

// A colour-mapped picture is stored as 8 bits of 1 sample like a gray one: as PPM it keeps its
// colours, and only a gray map gives a gray file.
TEST(PnmSaves, ColourMappedPicturesKeepTheirColours)
{
    for (const char* tool : {"ppmtogif", "pamtotga", "giftopnm", "tgatoppm"})
        if (!HaveTool(tool))
            GTEST_SKIP() << tool << " missing";
    plindertest::TTempDir dir("pnmcmap");
    // 200 colours: an 8-bit colour map.
    WriteFile(dir / "src.ppm", FewColourPpm(37, 23, 200));
    struct Case {
        const char* name;
        const char* make;
        const char* decode;
        const char* magic;
    };
    const Case cases[] = {
        {"a.gif", "ppmtogif src.ppm", "giftopnm", "P6"},
        {"a.tga", "pamtotga -cmap src.ppm", "tgatoppm", "P6"},
        {"g.gif", "pgmramp -lr 256 4 | ppmtogif", "giftopnm", "P5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string at = "cd " + Quote(dir.Path()) + " && ";
        Sh(at + c.make + " > " + c.name);
        TVaruzIrIO io;
        io.LoadFromFile(dir / c.name);
        ASSERT_FALSE(io.Aborting);
        ASSERT_EQ(io.Params().BITSPERSAMPLE, 8);
        ASSERT_EQ(io.Params().SAMPLESPERPIXEL, 1);
        io.SaveToFileByExtension(dir / "out.ppm");
        ASSERT_FALSE(io.Aborting);
        const Bytes out = ReadFile(dir / "out.ppm");
        ASSERT_GT(out.size(), 2u);
        EXPECT_EQ(std::string(out.begin(), out.begin() + 2), c.magic);
        auto same = [](uint32_t v, uint32_t) { return uint8_t(v); };
        const TRGB8 want = ToRGB8(NetpbmDecode(at + c.decode + " " + c.name), same);
        EXPECT_EQ(FirstDifference(ToRGB8(NetpbmDecode("cat " + Quote(dir / "out.ppm")), same), want), "");
    }
}

TEST(DcxSaves, MakeOnePageFilesWhateverPageWasLoaded)
{
    plindertest::TTempDir dir("dcxio");
    TVaruzIrIO io;
    LoadPicture(io);
    const TRGB8 picture = ToRGB8(*io.IEBitmap());
    TMemoryStream s;
    io.SaveToStreamDCX(s);
    TIEBitmap other(5, 5, ie24BGR);
    TIOParamsVals params;
    params.DCX_IMAGEINDEX = 1;
    std::atomic<bool> aborted{false};
    TIEIOProgress progress;
    progress.Aborting = &aborted;
    InsertDcxPage(s, &other, params, progress);
    s.SetPosition(0);
    ASSERT_EQ(GetDcxPageCount(s), 2);

    // A record that says page 1, as after loading page 1 of a file, still saves the picture as
    // the only page: over a stream that held two pages, and into a file.
    io.Params().DCX_IMAGEINDEX = 1;
    io.SaveToStreamDCX(s);
    ASSERT_FALSE(io.Aborting);
    s.SetPosition(0);
    EXPECT_EQ(GetDcxPageCount(s), 1);
    EXPECT_EQ(io.Params().DCX_IMAGEINDEX, 1);
    io.SaveToFileDCX(dir / "one.dcx");
    ASSERT_FALSE(io.Aborting);
    EXPECT_EQ(IEDCXImageCount(dir / "one.dcx"), 1);
    TVaruzIrIO back;
    back.LoadFromFile(dir / "one.dcx");
    ASSERT_FALSE(back.Aborting);
    EXPECT_EQ(back.Params().FILETYPE, ioDCX);
    EXPECT_EQ(FirstDifference(ToRGB8(*back.IEBitmap()), picture), "");
}

// Loads by content (PNM, PCX, DCX) and by extension (WBMP has no content test), and the
// conversion tool writing each format by its extension.
TEST(PnmPcxFiles, LoadByContentOrExtensionAndConvertByExtension)
{
    plindertest::TTempDir dir("pnmpcxfiles");
    TVaruzIrIO io;
    LoadPicture(io);
    const TRGB8 picture = ToRGB8(*io.IEBitmap());
    struct Case {
        const char* name;
        int32_t type;
        bool bilevel;
    };
    for (const Case& c : {Case{"a.ppm", ioPXM, false}, Case{"a.pcx", ioPCX, false}, Case{"a.dcx", ioDCX, false},
                          Case{"a.wbmp", ioWBMP, true}, Case{"a.pbm", ioPXM, false}}) {
        SCOPED_TRACE(c.name);
        TVaruzIrIO saver;
        LoadPicture(saver);
        saver.SaveToFileByExtension(dir / c.name);
        ASSERT_FALSE(saver.Aborting);
        TVaruzIrIO back;
        back.LoadFromFile(dir / c.name);
        ASSERT_FALSE(back.Aborting);
        EXPECT_EQ(back.Params().FILETYPE, c.type);
        if (!c.bilevel)
            EXPECT_EQ(FirstDifference(ToRGB8(*back.IEBitmap()), picture), "");
        else
            EXPECT_EQ(back.IEBitmap()->PixelFormat(), ie1bit);
    }
    const std::filesystem::path tool = std::filesystem::path(PLINDER_BIN_DIR) / "ieconvert";
    if (!std::filesystem::exists(tool))
        GTEST_SKIP() << "ieconvert missing";
    WriteFile(dir / "src.ppm", TestPpm(37, 23));
    std::string previous = "src.ppm";
    // Each file from the one before; the colour ones keep the picture.
    for (auto [next, colour] : {std::pair{"b.pcx", true}, std::pair{"b.dcx", true}, std::pair{"b.ppm", true},
                                std::pair{"b.wbmp", false}, std::pair{"c.pbm", false}}) {
        SCOPED_TRACE(next);
        int status = 0;
        plindertest::Run(Quote(tool) + " " + Quote(dir / previous) + " " + Quote(dir / next), &status);
        ASSERT_EQ(status, 0);
        TVaruzIrIO back;
        back.LoadFromFile(dir / next);
        ASSERT_FALSE(back.Aborting);
        if (colour)
            EXPECT_EQ(FirstDifference(ToRGB8(*back.IEBitmap()), picture), "");
        else
            EXPECT_EQ(back.IEBitmap()->PixelFormat(), ie1bit);
        previous = next;
    }
}

}  // namespace pnm_pcx_io_test

#include "imaging/IEExif.h"

#include "imaging/TIEBitmap.h"
#include "imaging/TIEFileBuffer.h"
#include "imaging/TIOParamsVals.h"
#include "platform/core/Classes.h"
#include "processing/core/IEGeometry.h"
#include "support/files.h"
#include "support/pixels.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace plindertest;

namespace {

bool HaveExiftool() { return std::filesystem::exists("/usr/bin/exiftool"); }

std::unique_ptr<TIEBitmap> FromRGBA(const TRGBAImage& img)
{
    auto b = TIEBitmap::CreateSized(img.w, img.h, ie24BGR);
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x) {
            const uint8_t* p = img.At(x, y);
            *b->PixelRGBAddress(x, y) = TRGB{p[2], p[1], p[0]};
        }
    return b;
}

// First differing pixel as text; empty when the bitmap equals the picture.
std::string Difference(TIEBitmap& b, const TRGBAImage& img)
{
    if (b.Width() != img.w || b.Height() != img.h)
        return "size " + std::to_string(b.Width()) + "x" + std::to_string(b.Height()) + " against " +
               std::to_string(img.w) + "x" + std::to_string(img.h);
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x) {
            const uint8_t* p = img.At(x, y);
            if (!(*b.PixelRGBAddress(x, y) == TRGB{p[2], p[1], p[0]}))
                return "pixel " + std::to_string(x) + "," + std::to_string(y);
        }
    return {};
}

// A TIFF header of 8 bytes: byte order, magic and first-directory offset in that order.
std::vector<uint8_t> TiffHeader(bool motorola, uint16_t magic, uint32_t first)
{
    if (motorola)
        return {'M', 'M', uint8_t(magic >> 8), uint8_t(magic), uint8_t(first >> 24), uint8_t(first >> 16),
                uint8_t(first >> 8), uint8_t(first)};
    return {'I', 'I', uint8_t(magic), uint8_t(magic >> 8), uint8_t(first), uint8_t(first >> 8),
            uint8_t(first >> 16), uint8_t(first >> 24)};
}

void Put(TMemoryStream& s, int64_t at, const std::vector<uint8_t>& bytes)
{
    s.SetPosition(at);
    s.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
}

}  // namespace

// Every orientation turns a picture upright the way ImageMagick's -auto-orient does for a file
// that exiftool tagged with it.
TEST(Exif, OrientationMatchesAutoOrient)
{
    if (!HaveConvert() || !HaveExiftool())
        GTEST_SKIP() << "needs /usr/bin/convert and exiftool";
    TTempDir dir("exif-orient");
    // 7 x 5 so that a transposition shows; every pixel distinct.
    std::string ppm = "P6\n7 5\n255\n";
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) {
            ppm += static_cast<char>(x * 36);
            ppm += static_cast<char>(y * 60);
            ppm += static_cast<char>((x * 5 + y * 11) * 3);
        }
    WriteFile(dir / "base.ppm", std::vector<uint8_t>(ppm.begin(), ppm.end()));
    plindertest::Run(kConvert.string() + " " + Quote(dir / "base.ppm") + " -quality 95 " + Quote(dir / "base.jpg"));
    const TRGBAImage base = ImDecode(dir / "base.jpg");
    ASSERT_EQ(base.w, 7);
    for (int n = 1; n <= 8; ++n) {
        const auto file = dir / ("o" + std::to_string(n) + ".jpg");
        std::filesystem::copy_file(dir / "base.jpg", file);
        int status = 0;
        plindertest::Run("exiftool -q -overwrite_original -n -Orientation=" + std::to_string(n) + " " + Quote(file), &status);
        ASSERT_EQ(status, 0);
        const TRGBAImage want =
            ParsePam(plindertest::Run(kConvert.string() + " " + Quote(file) + " -auto-orient -depth 8 pam:- 2>/dev/null"));
        auto ours = FromRGBA(base);
        IEApplyEXIFOrientation(ours.get(), n);
        EXPECT_EQ(Difference(*ours, want), "") << "orientation " << n;
    }
}

TEST(Exif, OrientationEdgeCases)
{
    auto make = [] {
        auto b = TIEBitmap::CreateSized(5, 3, ie24BGR);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                *b->PixelRGBAddress(x, y) = TRGB{uint8_t(x), uint8_t(y), 9};
        return b;
    };
    auto same = [](TIEBitmap& a, TIEBitmap& b) {
        if (a.Width() != b.Width() || a.Height() != b.Height())
            return false;
        for (int y = 0; y < a.Height(); ++y)
            if (std::memcmp(a.Scanline(y), b.Scanline(y), static_cast<size_t>(a.Width()) * 3) != 0)
                return false;
        return true;
    };
    struct Case {
        int32_t orientation;
        double angle;  // the rotation it must equal; 0 = unchanged
    };
    for (const Case c : {Case{3, 180}, Case{6, -90}, Case{8, 90}, Case{1, 0}, Case{0, 0}, Case{9, 0}}) {
        auto a = make();
        auto b = make();
        IEApplyEXIFOrientation(a.get(), c.orientation);
        IERotateBitmap(b.get(), false, TRGB{}, c.angle);
        EXPECT_TRUE(same(*a, *b)) << "orientation " << c.orientation;
    }
}

TEST(Exif, FindTiffHeader)
{
    struct Case {
        const char* what;
        int64_t start;                // stream position at the call
        int64_t at;                   // where the header is written
        std::vector<uint8_t> header;
        int64_t size;                 // stream size
        int64_t want;
    };
    const Case cases[] = {
        {"Intel at the position", 0, 0, TiffHeader(false, 42, 8), 64, 0},
        {"Motorola after the position", 16, 116, TiffHeader(true, 42, 8), 4096, 100},
        {"Olympus magic", 0, 30, TiffHeader(false, 0x4F52, 8), 4096, 30},
        {"Panasonic magic", 0, 30, TiffHeader(false, 0x5352, 8), 4096, 30},
        {"other magic", 0, 30, TiffHeader(false, 43, 8), 4096, -1},
        {"at 100,000 bytes", 0, 100000, TiffHeader(true, 42, 8), 300000, 100000},
        {"at 200 KB", 0, 200000, TiffHeader(true, 42, 8), 300000, -1},
        {"first directory beyond the end", 0, 0, TiffHeader(true, 42, 5000), 4096, -1},
        {"first directory negative", 0, 0, TiffHeader(false, 42, 0x80000000u), 4096, -1},
        {"header cut by the end", 0, 60, TiffHeader(false, 42, 8), 66, -1},
    };
    for (const Case& c : cases) {
        TMemoryStream s;
        s.SetSize(c.size);
        std::vector<uint8_t> zeros(static_cast<size_t>(c.size), 0);
        Put(s, 0, zeros);
        std::vector<uint8_t> header = c.header;
        if (c.at + static_cast<int64_t>(header.size()) > c.size)
            header.resize(static_cast<size_t>(c.size - c.at));
        Put(s, c.at, header);
        s.SetPosition(c.start);
        EXPECT_EQ(IEFindTIFFHeader(s), c.want) << c.what;
        EXPECT_EQ(s.Position(), c.start) << c.what;
    }
    // A skipped candidate does not hide a valid header after it.
    TMemoryStream s;
    Put(s, 0, TiffHeader(true, 42, 0xFFFF));
    Put(s, 8, TiffHeader(false, 42, 8));
    Put(s, 16, std::vector<uint8_t>(48, 0));
    s.SetPosition(0);
    EXPECT_EQ(IEFindTIFFHeader(s), 8);
}

TEST(Exif, CopyParams)
{
    TIOParamsVals s;
    TIOParamsVals d;
    s.TIFF_IMAGEDESCRIPTION = "tag 270";
    s.EXIF_IMAGEDESCRIPTION = "not this";
    s.EXIF_MAKE = "Maker";
    s.EXIF_GPSLatitudeRef = "N";
    s.EXIF_GPSLatitudeSeconds = 18.5;
    s.EXIF_ORIENTATION = 6;
    s.EXIF_XRESOLUTION = 180;
    s.EXIF_YRESOLUTION = 90;
    s.EXIF_ISOSpeedRatings[1] = 400;
    s.EXIF_ReferenceBlackWhite[5] = 255;
    s.EXIF_FocalLengthIn35mmFilm = 28;
    s.EXIF_XPAuthor = u"Auteur";
    const uint8_t note[] = {1, 0, 0x10, 0, 3, 0, 1, 0, 0, 0, 7, 0, 0, 0};  // one entry
    s.ExifMakerNoteTags->Data().Write(note, sizeof note);
    s.ExifMakerNoteTags->ReadTags();
    d.DPIX = 1;
    IECopyEXIFParams(s, d);
    EXPECT_EQ(d.EXIF_IMAGEDESCRIPTION, "tag 270");
    EXPECT_EQ(d.EXIF_MAKE, "Maker");
    EXPECT_EQ(d.EXIF_GPSLatitudeRef, "N");
    EXPECT_EQ(d.EXIF_GPSLatitudeSeconds, 18.5);
    EXPECT_EQ(d.EXIF_ISOSpeedRatings[1], 400);
    EXPECT_EQ(d.EXIF_ReferenceBlackWhite[5], 255);
    EXPECT_EQ(d.EXIF_FocalLengthIn35mmFilm, 28);
    EXPECT_EQ(d.EXIF_XPAuthor, u"Auteur");
    // Orientation and resolution go through their setters, which keep the coupled fields.
    EXPECT_EQ(d.EXIF_ORIENTATION, 6);
    EXPECT_EQ(d.TiffOrientationCode, 6);
    EXPECT_EQ(d.EXIF_XRESOLUTION, 180);
    EXPECT_EQ(d.DPIX, 180);
    EXPECT_EQ(d.DPIY, 90);
    EXPECT_EQ(d.ExifMakerNoteTags->Data().Size(), static_cast<int64_t>(sizeof note));
    EXPECT_EQ(d.ExifMakerNoteTags->EntryCount(), 1);
    EXPECT_EQ(d.ExifMakerNoteTags->GetTagArrayValue(0x10, 0), 7);
}

TEST(Exif, LoadFromBufferRefusals)
{
    struct Case {
        const char* what;
        std::string payload;
    };
    const std::string tiff("II*\0\x08\0\0\0\0\0\0\0\0\0", 14);
    const Case cases[] = {
        {"header and nothing else", std::string("Exif\0\0", 6)},
        {"no zero after Exif", "ExifX\0" + tiff},
        {"an XMP packet", std::string("http://ns.adobe.com/xap/1.0/\0<x/>", 33)},
        {"not TIFF-structured", std::string("Exif\0\0", 6) + "garbage bytes here"},
        {"empty", ""},
    };
    for (const Case& c : cases) {
        TIOParamsVals p;
        p.EXIF_MAKE = "kept";
        EXPECT_FALSE(IELoadEXIFFromBuffer(reinterpret_cast<const uint8_t*>(c.payload.data()),
                                          static_cast<int64_t>(c.payload.size()), p))
            << c.what;
        EXPECT_FALSE(p.EXIF_HASEXIF) << c.what;
        EXPECT_EQ(p.EXIF_MAKE, "kept") << c.what;
        EXPECT_EQ(p.ExifThumbnailImage, nullptr) << c.what;
    }
    TIOParamsVals p;
    EXPECT_FALSE(IELoadEXIFFromBuffer(nullptr, 100, p));
}

// What the record says survives a trip through an APP1 payload.
TEST(Exif, SaveAndLoadBuffer)
{
    TIOParamsVals s;
    s.EXIF_HASEXIF = true;
    s.EXIF_MAKE = "Maker";
    s.EXIF_MODEL = "Model 1";
    s.EXIF_Artist = "Somebody";
    s.EXIF_DATETIME = "2024:02:29 12:34:56";
    s.SetEXIF_Orientation(8);
    s.SetEXIF_XResolution(300);
    s.SetEXIF_YResolution(150);
    s.EXIF_EXPOSURETIME = 0.004;
    s.EXIF_FNUMBER = 2.8;
    s.EXIF_ISOSpeedRatings[0] = 400;
    s.EXIF_EXIFVERSION = "0221";
    const std::vector<uint8_t> block = IESaveEXIFToBuffer(s);
    ASSERT_GT(block.size(), 14u);
    EXPECT_EQ(std::memcmp(block.data(), "Exif\0\0", 6), 0);

    TIOParamsVals d;
    ASSERT_TRUE(IELoadEXIFFromBuffer(block.data(), static_cast<int64_t>(block.size()), d));
    EXPECT_TRUE(d.EXIF_HASEXIF);
    EXPECT_EQ(d.EXIF_MAKE, "Maker");
    EXPECT_EQ(d.EXIF_MODEL, "Model 1");
    EXPECT_EQ(d.EXIF_Artist, "Somebody");
    EXPECT_EQ(d.EXIF_DATETIME, "2024:02:29 12:34:56");
    EXPECT_EQ(d.EXIF_ORIENTATION, 8);
    EXPECT_EQ(d.TiffOrientationCode, 8);
    EXPECT_EQ(d.EXIF_XRESOLUTION, 300);
    EXPECT_EQ(d.EXIF_YRESOLUTION, 150);
    EXPECT_NEAR(d.EXIF_EXPOSURETIME, 0.004, 1e-9);
    EXPECT_NEAR(d.EXIF_FNUMBER, 2.8, 1e-9);
    EXPECT_EQ(d.EXIF_ISOSpeedRatings[0], 400);
    EXPECT_EQ(d.EXIF_EXIFVERSION, "0221");
    ASSERT_NE(d.ExifThumbnailImage, nullptr);  // created and empty: the block holds no thumbnail
    EXPECT_TRUE(d.ExifThumbnailImage->IsEmpty());
}

// A TIFF block behind other bytes, as in a camera RAW file: found, its tags read, its first
// image taken as the thumbnail unless that image is all zero.
TEST(Exif, LoadFromTiffStream)
{
    if (!HaveConvert() || !HaveExiftool())
        GTEST_SKIP() << "needs /usr/bin/convert and exiftool";
    TTempDir dir("exif-tiff");
    struct Case {
        const char* picture;
        bool thumbnail;
    };
    for (const Case& c : {Case{"gradient:red-blue", true}, Case{"xc:black", false}}) {
        const auto file = dir / "raw.tif";
        std::filesystem::remove(file);
        plindertest::Run(kConvert.string() + " -size 40x30 " + c.picture + " -type TrueColor -compress none " +
                         Quote(file));
        int status = 0;
        plindertest::Run("exiftool -q -overwrite_original -Make=Cam -Model=M1 -ExposureTime=0.01 " + Quote(file),
                         &status);
        ASSERT_EQ(status, 0);
        std::vector<uint8_t> bytes(1000, 0x4D);  // "MMMM..." that is no header
        const std::vector<uint8_t> tiff = ReadFile(file);
        ASSERT_FALSE(tiff.empty());
        bytes.insert(bytes.end(), tiff.begin(), tiff.end());

        TMemoryStream s;
        s.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
        s.SetPosition(0);
        const int64_t at = IEFindTIFFHeader(s);
        ASSERT_EQ(at, 1000) << c.picture;
        s.SetPosition(at);
        TIOParamsVals p;
        EXPECT_TRUE(IELoadEXIFFromTIFFStream(s, p));
        EXPECT_EQ(s.Position(), at);
        EXPECT_TRUE(p.EXIF_HASEXIF);
        EXPECT_EQ(p.EXIF_MAKE, "Cam");
        EXPECT_EQ(p.EXIF_MODEL, "M1");
        EXPECT_NEAR(p.EXIF_EXPOSURETIME, 0.01, 1e-9);
        ASSERT_NE(p.ExifThumbnailImage, nullptr);
        if (c.thumbnail) {
            EXPECT_EQ(p.ExifThumbnailImage->Width(), 40);
            EXPECT_EQ(p.ExifThumbnailImage->Height(), 30);
        } else {
            EXPECT_TRUE(p.ExifThumbnailImage->IsEmpty()) << "an all-black first image is no thumbnail";
        }
    }
}

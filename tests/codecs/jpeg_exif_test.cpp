// The EXIF steps of the JPEG codec: reading the first APP1 into the parameter record, the
// resolution rule, turning the image upright, the EXIF thumbnail request, and the rebuilt APP1
// of JPEG saves. Checked against exiftool and ImageMagick.
#include "jpeg_support.h"

#include "codecs/ExifBlock.h"
#include "imaging/IELists.h"
#include "io/ImageIO.h"

#include <cmath>
#include <map>
#include <set>
#include <tuple>
#include <cstring>
#include <sstream>

namespace jpeg_exif_test {

using namespace jpegtest;

namespace {

// Tab-separated values of the tags, "-" for a missing one.
std::vector<std::string> ExifTool(const fs::path& file, const std::string& tags)
{
    std::vector<std::string> out;
    std::stringstream ss(jpegtest::Run(kExiftool.string() + " -T -n -f " + tags + " " + Quote(file) + " 2>/dev/null"));
    std::string item;
    while (std::getline(ss, item, '\t'))
        out.push_back(item.substr(0, item.find_last_not_of("\r\n") + 1));
    return out;
}

// The text up to its first zero byte (one sample pads Model with "\0F"), without outer blanks.
std::string Trim(const std::string& text)
{
    const std::string s = text.substr(0, text.find('\0'));
    const size_t a = s.find_first_not_of(' ');
    return a == std::string::npos ? "" : s.substr(a, s.find_last_not_of(' ') - a + 1);
}

double Number(const std::string& s) { return s == "-" ? 0 : std::stod(s); }

// True when the first APP1 segment of the file holds EXIF.
bool FirstApp1IsExif(const Bytes& j)
{
    for (auto [marker, at] : Segments(j))
        if (marker == 0xE1)
            return at + 10 <= j.size() && std::memcmp(&j[at + 4], "Exif\0", 5) == 0;
    return false;
}

// A JPEG segment: marker, 16-bit length, payload.
Bytes Segment(uint8_t marker, const Bytes& payload)
{
    const size_t n = payload.size() + 2;
    Bytes s{0xFF, marker, uint8_t(n >> 8), uint8_t(n)};
    s.insert(s.end(), payload.begin(), payload.end());
    return s;
}

// jpeg with its own headers (JFIF APP0 when present) replaced by the segments given.
Bytes WithSegments(const Bytes& jpeg, const std::vector<Bytes>& segments)
{
    size_t body = 2;
    if (jpeg[2] == 0xFF && jpeg[3] == 0xE0)
        body = 4 + ((jpeg[4] << 8) | jpeg[5]);
    Bytes out{0xFF, 0xD8};
    for (const Bytes& s : segments)
        out.insert(out.end(), s.begin(), s.end());
    out.insert(out.end(), jpeg.begin() + static_cast<long>(body), jpeg.end());
    return out;
}

// A JFIF APP0 payload with the density unit and densities given.
Bytes Jfif(uint8_t unit, uint16_t x, uint16_t y)
{
    return {'J', 'F', 'I', 'F', 0, 1, 1, unit, uint8_t(x >> 8), uint8_t(x), uint8_t(y >> 8), uint8_t(y), 0, 0};
}

// A little-endian EXIF APP1 payload: IFD0 with X/Y resolution (one rational each) and unit.
Bytes ExifResolution(uint32_t num, uint16_t unit)
{
    Bytes b{'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0};
    auto u16 = [&](uint32_t v) { b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8)); };
    auto u32 = [&](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
    u16(3);
    u16(282), u16(5), u32(1), u32(50);
    u16(283), u16(5), u32(1), u32(58);
    u16(296), u16(3), u32(1), u32(unit);
    u32(0);
    u32(num), u32(1);  // offset 50
    u32(num), u32(1);  // offset 58
    return b;
}

std::vector<fs::path> ExifSamples()
{
    std::vector<fs::path> files;
    const fs::path root = Corpus() / "exif-samples" / "jpg";
    if (!fs::exists(root))
        return files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.path().extension() == ".jpg" && e.path().parent_path().filename() != "invalid")
            files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

// Our EXIF fields of every camera sample equal what exiftool reads, and the size of the EXIF
// thumbnail equals that of exiftool's thumbnail (IFD1's image size for an uncompressed one).
TEST(JpegExif, CorpusFieldsMatchExiftool)
{
    const auto files = ExifSamples();
    if (files.empty() || !HaveTools({kExiftool, kConvert}))
        GTEST_SKIP() << "needs the exif-samples corpus, exiftool and ImageMagick";
    TTempDir dir("exif-corpus");
    std::string names;
    for (size_t i = 0; i < files.size(); ++i) {
        fs::create_symlink(files[i], dir / (std::to_string(i) + ".jpg"));
        names += " " + Quote(dir / (std::to_string(i) + ".jpg"));
    }
    // One run of each tool for the whole set: a line per file, in order.
    const std::string tags = "-IFD0:Make -IFD0:Model -IFD0:ModifyDate -ExifIFD:ExposureTime -ExifIFD:FNumber "
                             "-ExifIFD:ISO -IFD0:Orientation -IFD0:XResolution -IFD0:YResolution "
                             "-GPS:GPSLatitude -GPS:GPSLongitude -GPS:GPSLatitudeRef -IFD1:ImageWidth "
                             "-IFD1:ImageHeight";
    std::stringstream lines(jpegtest::Run(kExiftool.string() + " -q -q -T -n -f " + tags + names + " 2>/dev/null"));
    fs::create_directory(dir / "thumbs");
    jpegtest::Run(kExiftool.string() + " -q -q -b -ThumbnailImage -W " + Quote(dir / "thumbs" / "%f.jpg") + names +
                  " 2>/dev/null");
    std::map<std::string, std::pair<int, int>> thumbs;
    std::stringstream sizes(jpegtest::Run("/usr/bin/identify -format '%t %w %h\\n' " + Quote(dir / "thumbs") +
                                          "/*.jpg 2>/dev/null"));
    for (std::string name; sizes >> name;)
        sizes >> thumbs[name].first >> thumbs[name].second;

    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].string());
        std::string line;
        ASSERT_TRUE(std::getline(lines, line));
        std::vector<std::string> t;
        std::stringstream cells(line);
        for (std::string cell; std::getline(cells, cell, '\t');)
            t.push_back(cell);
        ASSERT_EQ(t.size(), 14u);

        const Bytes data = ReadFile(files[i]);
        TIOParamsVals p;
        std::atomic<bool> aborted{false};
        TIEIOProgress progress;
        progress.Aborting = &aborted;
        TIEBitmap bitmap;
        TCustomMemoryStream s(data.data(), static_cast<int64_t>(data.size()));
        DecodeJpegFromStream(&s, nullptr, &bitmap, p, progress, true, false, true, false, true, false);
        if (!FirstApp1IsExif(data)) {
            EXPECT_FALSE(p.EXIF_HASEXIF);
            continue;
        }
        ASSERT_TRUE(p.EXIF_HASEXIF);
        auto text = [](const std::string& v) { return v == "-" ? std::string() : v; };
        EXPECT_EQ(Trim(p.EXIF_MAKE), Trim(text(t[0])));
        EXPECT_EQ(Trim(p.EXIF_MODEL), Trim(text(t[1])));
        EXPECT_EQ(p.EXIF_DATETIME, text(t[2]));
        EXPECT_NEAR(p.EXIF_EXPOSURETIME, Number(t[3]), 1e-6 + Number(t[3]) * 1e-4);
        EXPECT_NEAR(p.EXIF_FNUMBER, Number(t[4]), 1e-3);
        EXPECT_EQ(p.EXIF_ISOSpeedRatings[0], static_cast<int>(Number(t[5])));
        EXPECT_EQ(p.EXIF_ORIENTATION, t[6] == "-" ? 1 : std::stoi(t[6]));
        EXPECT_EQ(p.EXIF_XRESOLUTION, std::trunc(Number(t[7])));
        EXPECT_EQ(p.EXIF_YRESOLUTION, std::trunc(Number(t[8])));
        const double lat = p.EXIF_GPSLatitudeDegrees + p.EXIF_GPSLatitudeMinutes / 60 +
                           p.EXIF_GPSLatitudeSeconds / 3600;
        const double lon = p.EXIF_GPSLongitudeDegrees + p.EXIF_GPSLongitudeMinutes / 60 +
                           p.EXIF_GPSLongitudeSeconds / 3600;
        EXPECT_NEAR(lat, Number(t[9]), 1e-6);
        EXPECT_NEAR(lon, Number(t[10]), 1e-6);
        EXPECT_EQ(Trim(p.EXIF_GPSLatitudeRef), Trim(text(t[11])));

        int tw = static_cast<int>(Number(t[12])), th = static_cast<int>(Number(t[13]));
        if (auto found = thumbs.find(std::to_string(i)); found != thumbs.end())
            std::tie(tw, th) = found->second;
        if (p.EXIF_ORIENTATION >= 5 && p.EXIF_ORIENTATION <= 8)
            std::swap(tw, th);  // our thumbnail is turned upright
        ASSERT_NE(p.ExifThumbnailImage, nullptr);
        EXPECT_EQ(p.ExifThumbnailImage->Width(), tw);
        EXPECT_EQ(p.ExifThumbnailImage->Height(), th);
    }
}

// Damaged EXIF blocks never crash a load and never stop the image from decoding.
TEST(JpegExif, InvalidSamplesStillDecode)
{
    const fs::path dir = Corpus() / "exif-samples" / "jpg" / "invalid";
    if (!fs::exists(dir))
        GTEST_SKIP() << "needs the exif-samples corpus";
    for (const auto& e : fs::directory_iterator(dir)) {
        if (e.path().extension() != ".jpg")
            continue;
        SCOPED_TRACE(e.path().string());
        auto d = Decode(ReadFile(e.path()));
        EXPECT_GT(d->bitmap.Width(), 1);
    }
}

// The JFIF density wins over EXIF unless it is a bare 1:1 aspect ratio.
TEST(JpegExif, ResolutionFromJfifAndExif)
{
    auto picture = TestPicture(16, 8);
    const Bytes plain = Encode(*picture);
    ASSERT_FALSE(plain.empty());
    struct Case {
        const char* what;
        Bytes jfif;
        uint32_t exifResolution;
        uint16_t exifUnit;
        int32_t dpi;
    };
    const Case cases[] = {
        {"aspect only, EXIF inches", Jfif(0, 1, 1), 72, 2, 72},
        {"aspect only, EXIF centimetres", Jfif(0, 1, 1), 28, 3, 71},
        {"JFIF 300 dpi", Jfif(1, 300, 300), 72, 2, 300},
        {"JFIF 300 dpi, EXIF centimetres", Jfif(1, 300, 300), 28, 3, 300},
        {"JFIF dots per centimetre", Jfif(2, 118, 118), 72, 2, 299},
        {"no JFIF header", {}, 180, 2, 180},
    };
    for (const Case& c : cases) {
        std::vector<Bytes> segments;
        if (!c.jfif.empty())
            segments.push_back(Segment(0xE0, c.jfif));
        segments.push_back(Segment(0xE1, ExifResolution(c.exifResolution, c.exifUnit)));
        auto d = Decode(WithSegments(plain, segments));
        EXPECT_FALSE(d->aborted) << c.what;
        EXPECT_TRUE(d->params.EXIF_HASEXIF) << c.what;
        EXPECT_EQ(d->params.DPIX, c.dpi) << c.what;
        EXPECT_EQ(d->params.DPIY, c.dpi) << c.what;
    }
}

// Only the first APP1 is read: an XMP packet there hides the EXIF block behind it.
TEST(JpegExif, XmpFirstHidesExif)
{
    auto picture = TestPicture(8, 8);
    const std::string xmp = std::string("http://ns.adobe.com/xap/1.0/") + '\0' + "<x:xmpmeta/>";
    const Bytes data = WithSegments(Encode(*picture), {Segment(0xE1, Bytes(xmp.begin(), xmp.end())),
                                                      Segment(0xE1, ExifResolution(72, 2))});
    auto d = Decode(data);
    EXPECT_FALSE(d->aborted);
    EXPECT_FALSE(d->params.EXIF_HASEXIF);
}

// The orientation samples come out upright exactly as ImageMagick's -auto-orient gives them;
// without the switch they stay as stored.
TEST(JpegExif, AdjustOrientationMatchesAutoOrient)
{
    const fs::path dir = Corpus() / "exif-samples" / "jpg" / "orientation";
    if (!fs::exists(dir) || !HaveTools({kConvert}))
        GTEST_SKIP() << "needs the exif-samples corpus and ImageMagick";
    for (int n = 1; n <= 8; ++n) {
        const fs::path file = dir / ("landscape_" + std::to_string(n) + ".jpg");
        SCOPED_TRACE(file.string());
        const TImage want = ParsePnm(
            jpegtest::Run(kConvert.string() + " " + Quote(file) + " -auto-orient -depth 8 ppm:- 2>/dev/null"));
        const TImage stored = ParsePnm(jpegtest::Run(kConvert.string() + " " + Quote(file) + " -depth 8 ppm:- 2>/dev/null"));
        auto upright = Decode(ReadFile(file), [](TIOParamsVals& p) { p.JPEG_ENABLEADJUSTORIENTATION = true; });
        EXPECT_EQ(upright->params.EXIF_ORIENTATION, n);
        EXPECT_LE(MaxDiff(FromBitmap(upright->bitmap), want), 2);
        auto asStored = Decode(ReadFile(file));
        EXPECT_LE(MaxDiff(FromBitmap(asStored->bitmap), stored), 2);
    }
}

// The thumbnail request returns the EXIF thumbnail, and a file without one decodes in full.
TEST(JpegExif, ThumbnailRequest)
{
    const fs::path file = Corpus() / "exif-samples" / "jpg" / "Canon_40D.jpg";
    if (!fs::exists(file) || !HaveTools({kExiftool, kConvert}))
        GTEST_SKIP() << "needs the exif-samples corpus, exiftool and ImageMagick";
    TTempDir dir("jpeg-thumb");
    const fs::path thumbFile = dir / "thumb.jpg";
    jpegtest::Run(kExiftool.string() + " -b -ThumbnailImage " + Quote(file) + " > " + Quote(thumbFile));
    const TImage want = ParsePnm(jpegtest::Run(kConvert.string() + " " + Quote(thumbFile) + " -depth 8 ppm:- 2>/dev/null"));
    ASSERT_FALSE(want.Empty());
    auto d = Decode(ReadFile(file), [](TIOParamsVals& p) { p.SetGetThumbnail(true); });
    EXPECT_FALSE(d->aborted);
    EXPECT_LE(MaxDiff(FromBitmap(d->bitmap), want), 2);

    auto picture = TestPicture(24, 16);
    auto plain = Decode(Encode(*picture), [](TIOParamsVals& p) { p.SetGetThumbnail(true); });
    EXPECT_EQ(plain->bitmap.Width(), 24);
    EXPECT_EQ(plain->bitmap.Height(), 16);
}

// A JPEG loaded and saved through the image I/O component keeps the EXIF tags exiftool
// reports, and an edited field reaches the file through the rebuilt APP1.
TEST(JpegExif, SaveKeepsAndRewritesExif)
{
    const fs::path file = Corpus() / "exif-samples" / "jpg" / "Canon_40D.jpg";
    if (!fs::exists(file) || !HaveTools({kExiftool}))
        GTEST_SKIP() << "needs the exif-samples corpus and exiftool";
    TTempDir dir("jpeg-exif-save");
    const fs::path out = dir / "out.jpg";
    TVaruzIrIO io;
    io.LoadFromFile(file);
    ASSERT_FALSE(io.Aborting);
    ASSERT_TRUE(io.Params().EXIF_HASEXIF);
    io.Params().EXIF_Artist = "Somebody";
    io.Params().SetEXIF_Orientation(6);
    io.SaveToFileJpeg(out);
    ASSERT_FALSE(io.Aborting);

    // ISO is left out: our block stores both ISO values the record holds (the second 0).
    const std::string kept = "-IFD0:Make -IFD0:Model -IFD0:ModifyDate -ExifIFD:ExposureTime -ExifIFD:FNumber "
                             "-ExifIFD:DateTimeOriginal -ExifIFD:Flash -ExifIFD:FocalLength -ExifIFD:ExposureProgram "
                             "-ExifIFD:MeteringMode -IFD0:XResolution";
    EXPECT_EQ(ExifTool(out, kept), ExifTool(file, kept));
    const auto edited = ExifTool(out, "-IFD0:Artist -IFD0:Orientation");
    ASSERT_EQ(edited.size(), 2u);
    EXPECT_EQ(edited[0], "Somebody");
    EXPECT_EQ(edited[1], "6");
    EXPECT_EQ(ExifTool(out, "-ExifIFD:ISO")[0].substr(0, 3), "100");

    // Our own reader reads the rebuilt block back.
    TVaruzIrIO again;
    again.LoadFromFile(out);
    EXPECT_EQ(again.Params().EXIF_Artist, "Somebody");
    EXPECT_EQ(again.Params().EXIF_ORIENTATION, 6);
}

// An XMP packet in the first APP1 survives an EXIF save, and the new EXIF block comes first.
TEST(JpegExif, SaveKeepsXmpBesideNewExif)
{
    if (!HaveTools({kExiftool}))
        GTEST_SKIP() << "needs exiftool";
    TTempDir dir("jpeg-exif-xmp");
    auto picture = TestPicture(8, 8);
    const std::string xmp = std::string("http://ns.adobe.com/xap/1.0/") + '\0' +
                            "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
                            "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description "
                            "xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:format>image/jpeg</dc:format>"
                            "</rdf:Description></rdf:RDF></x:xmpmeta>";
    WriteFile(dir / "in.jpg", WithSegments(Encode(*picture), {Segment(0xE1, Bytes(xmp.begin(), xmp.end()))}));
    TVaruzIrIO io;
    io.LoadFromFile(dir / "in.jpg");
    ASSERT_FALSE(io.Aborting);
    io.Params().EXIF_HASEXIF = true;
    io.Params().EXIF_MAKE = "Maker";
    io.SaveToFileJpeg(dir / "out.jpg");
    ASSERT_FALSE(io.Aborting);
    EXPECT_EQ(ExifTool(dir / "out.jpg", "-IFD0:Make -XMP:Format"), (std::vector<std::string>{"Maker", "image/jpeg"}));
    TVaruzIrIO again;
    again.LoadFromFile(dir / "out.jpg");
    EXPECT_EQ(again.Params().EXIF_MAKE, "Maker");
}

// A camera file with GPS data, edited and saved as JPEG and as TIFF: exiftool reads the same GPS
// tags back (a version added where the file had none), the user comment with its character code,
// and its validation finds nothing the original did not have already.
TEST(JpegExif, SavesKeepGpsAndAddNoWarnings)
{
    if (!HaveTools({kExiftool}))
        GTEST_SKIP() << "needs exiftool";
    const fs::path files[] = {Corpus() / "exif-samples" / "jpg" / "gps" / "DSCN0010.jpg",
                              Corpus() / "oiio-images" / "tahoe-gps.jpg"};
    // The lines of exiftool's output for the tags given, without the version of the GPS tags; a
    // tag that a JPEG or a TIFF requires and that is missing is missing in either.
    const auto lines = [](const fs::path& f, const std::string& tags) {
        std::set<std::string> out;
        std::stringstream ss(jpegtest::Run(kExiftool.string() + " -a -s -n " + tags + " " + Quote(f) + " 2>/dev/null"));
        for (std::string line; std::getline(ss, line);) {
            if (const size_t at = line.find("required TIFF "); at != std::string::npos)
                line.replace(at + 9, 4, "JPEG");
            if (line.rfind("GPSVersionID", 0) != 0 && line.rfind("Validate ", 0) != 0)
                out.insert(line);
        }
        return out;
    };
    TTempDir dir("jpeg-exif-gps");
    for (const fs::path& file : files) {
        if (!fs::exists(file))
            continue;
        SCOPED_TRACE(file.filename().string());
        const std::set<std::string> gps = lines(file, "-gps:all");
        ASSERT_GT(gps.size(), 4u);
        const std::set<std::string> known = lines(file, "-validate -warning");
        for (const char* ext : {".jpg", ".tif"}) {
            SCOPED_TRACE(ext);
            TVaruzIrIO io;
            io.LoadFromFile(file);
            ASSERT_FALSE(io.Aborting);
            io.Params().EXIF_Artist = "Somebody";
            io.Params().EXIF_USERCOMMENT = "Lake view";
            const fs::path out = dir / (file.stem().string() + ext);
            io.SaveToFileByExtension(out);
            ASSERT_FALSE(io.Aborting);
            EXPECT_EQ(lines(out, "-gps:all"), gps);
            EXPECT_EQ(lines(out, "-UserComment"), std::set<std::string>{"UserComment                     : Lake view"});
            for (const std::string& warning : lines(out, "-validate -warning"))
                // exiftool asks a TIFF's GPS directory for a processing method that the camera
                // never stored; none is made up.
                if (warning.find("Missing required JPEG GPS tag 0x001b") == std::string::npos) {
                    EXPECT_TRUE(known.count(warning)) << warning;
                }
        }
    }
}

}  // namespace jpeg_exif_test

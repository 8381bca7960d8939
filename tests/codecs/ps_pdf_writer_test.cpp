// The PostScript and PDF writers: their encoders and object text, and whole documents checked by
// independent tools (Ghostscript renders PostScript pages; qpdf checks PDF structure, pdfimages
// lists image encodings, pdftoppm renders pages, pdfinfo reads page size and information).
#include "codecs/PdfObjects.h"
#include "codecs/PdfWriter.h"
#include "codecs/PostScriptWriter.h"
#include "codecs/TiffLzw.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "io/IEFormats.h"
#include "io/ImageIO.h"
#include "platform/core/Streams.h"
#include "support/files.h"
#include "support/pixels.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace ps_pdf_writer_test {

namespace {

namespace fs = std::filesystem;
using plindertest::ParsePnm;
using plindertest::Quote;
using plindertest::ReadFile;
using plindertest::TRGBImage;
using plindertest::TTempDir;
using Bytes = std::vector<uint8_t>;

// Asks the shell through "command -v", whose exit status is 0 when the name resolves; its output
// is discarded. Tests that need an outside program call this first and skip themselves when it is
// absent.
bool HaveTool(const char* name)
{
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Copies the whole buffer from its start, whatever the stream's position, so a test can call it
// straight after writing without seeking back. The length is passed explicitly because PDF output
// may hold zero bytes.
std::string Text(TMemoryStream& s)
{
    return std::string(static_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
}

std::string TextOf(const fs::path& p)
{
    const Bytes b = ReadFile(p);
    return std::string(b.begin(), b.end());
}

// Smooth gradients, flat runs and a noisy band, so that runs and literals are both exercised.
std::unique_ptr<TIEBitmap> Colour(int w, int h, int seed, bool noisy = true)
{
    auto b = std::make_unique<TIEBitmap>(w, h, ie24BGR);
    // The seed changes the blue of the left third (90 for seed 1, 140 for seed 2) and the noise,
    // so pages of one document differ and a swapped page shows up in the comparison.
    uint32_t r = 12345u + seed;
    for (int y = 0; y < h; ++y) {
        auto* row = static_cast<uint8_t*>(b->Scanline(y));
        for (int x = 0; x < w; ++x) {
            // The generator steps for each pixel, not just the noisy ones, so the noise at a
            // position depends on the seed and the width alone. Unsigned overflow wraps, which
            // keeps the picture the same on each run.
            r = r * 1103515245u + 12345u;
            uint8_t* p = row + 3 * x;
            if (x < w / 3) {
                p[0] = uint8_t(40 + seed * 50), p[1] = 200, p[2] = uint8_t(y * 4);  // blue, green, red
            } else if (x < 2 * w / 3) {
                p[0] = uint8_t(x * 3), p[1] = uint8_t(y * 5), p[2] = uint8_t(255 - x * 2);
            } else if (noisy) {
                // Takes the upper three bytes, since the low bits of such a generator repeat with
                // a short period and would give the encoders patterns to find.
                p[0] = uint8_t(r >> 24), p[1] = uint8_t(r >> 16), p[2] = uint8_t(r >> 8);
            } else {
                p[0] = 90, p[1] = uint8_t(x + y), p[2] = 30;
            }
        }
    }
    return b;
}

// A checkerboard of cells 5 wide and 3 high, with white stripes added right of column 40. A set
// bit is white and the leftmost pixel is the top bit of its byte: x = 10 is bit 0x20 of byte 1.
// Pictures 32 wide never reach the stripes.
std::unique_ptr<TIEBitmap> Bilevel(int w, int h)
{
    auto b = std::make_unique<TIEBitmap>(w, h, ie1bit);
    for (int y = 0; y < h; ++y) {
        auto* row = static_cast<uint8_t*>(b->Scanline(y));
        for (int x = 0; x < w; ++x) {
            const bool white = ((x / 5 + y / 3) % 2 == 0) || (x > 40 && y % 7 < 2);
            if (white)
                row[x >> 3] |= uint8_t(0x80 >> (x & 7));
            else
                row[x >> 3] &= uint8_t(~(0x80 >> (x & 7)));
        }
    }
    return b;
}

// The largest channel difference and the mean difference between a render and the bitmap.
struct TDiff {
    int max = 0;
    double mean = 0;
};

// Walks the bitmap's size, not the render's, and indexes the render without a bounds check, so
// callers assert the page count and width first. The bitmap's rows are blue, green, red and the
// render's red, green, blue, hence the reversed indices; a bilevel pixel counts as 0 or 255 in all
// three channels.
TDiff Compare(const TRGBImage& img, TIEBitmap& b)
{
    TDiff d;
    double sum = 0;
    for (int y = 0; y < b.Height(); ++y) {
        const auto* row = static_cast<const uint8_t*>(b.Scanline(y));
        for (int x = 0; x < b.Width(); ++x) {
            uint8_t want[3];
            if (b.PixelFormat() == ie1bit) {
                want[0] = want[1] = want[2] = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
            } else {
                want[0] = row[3 * x + 2], want[1] = row[3 * x + 1], want[2] = row[3 * x];
            }
            for (int c = 0; c < 3; ++c) {
                const int diff = std::abs(int(img.rgb[(size_t(y) * img.w + x) * 3 + c]) - want[c]);
                d.max = std::max(d.max, diff);
                sum += diff;
            }
        }
    }
    d.mean = sum / (3.0 * b.Width() * b.Height());
    return d;
}

// Renders every page at one device pixel per point: pages as large as the image show it 1:1.
std::vector<TRGBImage> RenderPs(const fs::path& ps, const TTempDir& dir, int w, int h)
{
    // At 72 dots per inch one point is one pixel, and -g sets the page raster to w x h whatever
    // the document says. The bitmap therefore maps 1:1 only if the paper size in the record equals
    // its pixel size.
    plindertest::Run("gs -q -dSAFER -dBATCH -dNOPAUSE -r72 -g" + std::to_string(w) + "x" + std::to_string(h) +
        " -sDEVICE=ppmraw -sOutputFile=" + Quote(dir / "gs-%d.ppm") + " " + Quote(ps) + " 2>&1");
    std::vector<TRGBImage> pages;
    // Ghostscript numbers its output pages from 1, so the loop ends at the first missing number. A
    // failed run gives an empty list, which the callers' page count assertions catch. Each test
    // needs a fresh folder, or pages of an earlier run would be counted too.
    for (int i = 1; fs::exists(dir / ("gs-" + std::to_string(i) + ".ppm")); ++i)
        pages.push_back(ParsePnm(TextOf(dir / ("gs-" + std::to_string(i) + ".ppm"))));
    return pages;
}

// The renderer's image scaling is not exact at one pixel per point: pages are drawn ten times
// larger and each image pixel read at the centre of its block.
std::vector<TRGBImage> RenderPdf(const fs::path& pdf, const TTempDir& dir)
{
    // 720 dots per inch is ten pixels a point: a 64 x 48 point page comes out as 640 x 480.
    plindertest::Run("pdftoppm -r 720 " + Quote(pdf) + " " + Quote(dir / "pp") + " 2>&1");
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(dir.Path())) {
        if (e.path().filename().string().rfind("pp-", 0) == 0)
            files.push_back(e.path());
    }
    // Directory iteration has no defined order. pdftoppm pads its page numbers to equal width, so
    // sorting by name gives page order.
    std::sort(files.begin(), files.end());
    std::vector<TRGBImage> pages;
    for (const fs::path& f : files) {
        const TRGBImage big = ParsePnm(TextOf(f));
        TRGBImage img;
        img.w = big.w / 10;
        img.h = big.h / 10;
        img.rgb.resize(size_t(img.w) * img.h * 3);
        for (int y = 0; y < img.h; ++y)
            for (int x = 0; x < img.w; ++x)
                for (int c = 0; c < 3; ++c)
                    img.rgb[(size_t(y) * img.w + x) * 3 + c] = big.rgb[(size_t(10 * y + 5) * big.w + 10 * x + 5) * 3 + c];
        // For the pixel at column 1, row 0 the sample is taken from column 15, row 5 of the large
        // render, well away from the block's blended edges.
        pages.push_back(img);
    }
    return pages;
}

// Bundles the abort flag with the progress record that points at it. The pointer refers to this
// very object, and the atomic member rules out copying, so it can't end up pointing into another
// instance. The object must outlive the writer calls that use it.
struct TProgress {
    std::atomic<bool> aborted{false};
    TIEIOProgress p;
    TProgress() { p.Aborting = &aborted; }
};

// ---------------------------------------------------------------------------------------------
// Shared encoders

TEST(PostScriptEncoders, RunLengthAndAscii85)
{
    struct Case {
        Bytes in;
        Bytes out;
    };
    Bytes same200(200, 7);
    Bytes distinct130;
    for (int i = 0; i < 130; ++i)
        distinct130.push_back(uint8_t(i));
    Bytes lit128 = {127};
    lit128.insert(lit128.end(), distinct130.begin(), distinct130.begin() + 128);
    lit128.insert(lit128.end(), {1, 128, 129, 128});
    // A length byte n up to 127 means n + 1 literal bytes follow, one above 128 means 257 - n
    // copies of the next byte, and 128 ends the data. 200 sevens become 129 (128 copies) and 185
    // (72 copies). The encoder leaves a run's first byte in the literal before it, so A B C C C
    // gives three literals and then two copies, and runs of two are never written as copies after
    // a literal.
    const Case cases[] = {
        {{'A', 'B', 'C', 'C', 'C'}, {2, 'A', 'B', 'C', 255, 'C', 128}},
        {{'A', 'B', 'B', 'C', 'C', 'D', 'D'}, {1, 'A', 'B', 1, 'B', 'C', 1, 'C', 'D', 0, 'D', 128}},
        {same200, {129, 7, 185, 7, 128}},
        {distinct130, lit128},
        {{9}, {0, 9, 128}},
        {{}, {128}},
    };
    for (const Case& c : cases) {
        // The room a caller must provide: half as much again plus 2. The bound is reached, not
        // just approached: the seven bytes A B B C C D D take 7 + 3 + 2 = 12, and a single byte
        // takes 3.
        Bytes out(c.in.size() + c.in.size() / 2 + 2);
        const int32_t n = IERunLengthEncode(c.in.data(), int32_t(c.in.size()), out.data());
        out.resize(n);
        EXPECT_EQ(out, c.out) << "input of " << c.in.size() << " bytes";
        EXPECT_LE(size_t(n), c.in.size() + c.in.size() / 2 + 2);
    }

    struct A85 {
        Bytes in;
        std::string text;
        int32_t groupChars;
    };
    Bytes long100(100, 0xAB);
    // Four zero bytes shorten to "z", but a lone zero byte is a partial group and gives two
    // characters, one more than its byte count. Empty input still writes the end marker.
    const A85 a85[] = {
        {{0, 0, 0, 0}, "z~>\r\n", 1},
        {{0}, "!!~>\r\n", 2},
        {{0, 0, 0, 1}, "!!!!\"~>\r\n", 5},
        {{'M', 'a', 'n', ' '}, "9jqo^~>\r\n", 5},
        {{}, "~>\r\n", 0},
    };
    for (const A85& c : a85) {
        TMemoryStream s;
        // Starting at 3 shows that the encoder adds to the caller's counter instead of overwriting
        // it. The counter takes data characters only, while the return value also includes the end
        // marker and line ends: for "z" they are 1 and 5.
        int32_t total = 3;
        const int32_t n = IEASCII85Encode(c.in.data(), int32_t(c.in.size()), s, &total);
        EXPECT_EQ(Text(s), c.text);
        EXPECT_EQ(n, int32_t(c.text.size()));
        EXPECT_EQ(total, 3 + c.groupChars);
    }
    // Lines break once they pass 74 characters: 25 groups make 125 characters on two lines.
    TMemoryStream s;
    int32_t total = 0;
    // Each group adds 5 characters, so the line first passes 74 at 75, after 15 groups, and the
    // break sits there. The remaining 50 characters and the four of the end marker make 131 bytes
    // in all.
    IEASCII85Encode(long100.data(), 100, s, &total);
    EXPECT_EQ(total, 125);
    EXPECT_EQ(Text(s).substr(75, 2), "\r\n");
    EXPECT_EQ(Text(s).size(), 125u + 2 + 4);
}

// ---------------------------------------------------------------------------------------------
// PostScript documents

TEST(PostScriptWriter, HeaderAndPageLines)
{
    TIOParamsVals p;
    // The line break and the control character must be dropped from the title, or its second half
    // would start a line and read as an end-of-file comment in the middle of the header.
    p.PS_TITLE = "Holiday\r\n%%EOF\x01";
    p.BITSPERSAMPLE = 8;
    auto big = Colour(800, 600, 0);
    TMemoryStream s;
    TProgress pr;
    WritePostScriptStream(s, big.get(), p, pr.p);
    const std::string t = Text(s);
    const std::string head = "%!PS-Adobe-3.0\r\n%%Creator: VaruzIr by Vellastrom\r\n%%Title: Holiday%%EOF\r\n";
    // On the default 595 x 842 point page the 800 x 600 picture fills the width, and its height is
    // 595 * 600 / 800 = 446.25, cut to 446. The negative height after moving the origin to the top
    // makes rows run downwards.
    EXPECT_EQ(t.substr(0, head.size()), head);
    for (const char* line :
         {"\r\n%%DocumentData: Clean7Bit\r\n%%LanguageLevel: 2\r\n%%Pages: 1     \r\n%%BoundingBox: 0 0 594 841\r\n"
          "%%EndComments\r\n%%BeginProlog\r\n10 dict begin\r\n%%EndProlog\r\n%%Page: 1 1\r\n0 842 translate\r\n"
          "595 -446 scale\r\n800 600 8\r\n[ 800 0 0 600 0 0 ]\r\n/rstr 800 string def\r\n",
          "true 3\r\n%%BeginData:      ", "\r\n%%EndData\r\nshowpage\r\n%%Trailer\r\nend\r\n%%EOF\r\n"})
        EXPECT_NE(t.find(line), std::string::npos) << line;
    // The last line is a line feed, five characters and a two-byte line end, so its match lies 8
    // bytes before the end. An earlier match would mean the title had broken out of its line.
    EXPECT_EQ(t.find("\n%%EOF"), t.size() - 8);  // the title's text starts no line of its own
    EXPECT_EQ(p.SAMPLESPERPIXEL, 3);
    // Three planes a row, each its own ASCII85 stream.
    size_t markers = 0;
    // "~" is outside the ASCII85 alphabet, so the marker can't occur within encoded data and
    // counting it counts the streams: 1800 for 600 rows.
    for (size_t at = t.find("~>"); at != std::string::npos; at = t.find("~>", at + 2))
        ++markers;
    EXPECT_EQ(markers, 3u * 600);
    // The header declares Clean7Bit data, so a single byte of 128 or more would make that
    // declaration false.
    for (const char c : t)
        ASSERT_LT(static_cast<unsigned char>(c), 128u);

    // A 1-bit page reports the normalised bit depth whatever the record said.
    auto bw = Bilevel(64, 48);
    TMemoryStream s2;
    // The same record is passed on purpose. It still says 8 bits from the colour page, and the
    // writer must store 1 in it, so callers should expect their record to be changed.
    WritePostScriptStream(s2, bw.get(), p, pr.p);
    EXPECT_NE(Text(s2).find("\r\n64 48 1\r\n"), std::string::npos);
    EXPECT_EQ(p.BITSPERSAMPLE, 1);
}

TEST(PostScriptWriter, GhostscriptRendersEveryForm)
{
    if (!HaveTool("gs"))
        GTEST_SKIP() << "gs is not installed";
    struct Case {
        bool bilevel;
        int compression;
        const char* filterLine;  // a line the page must hold
        int maxDiff;             // lossless forms match exactly; DCT within JPEG tolerance
    };
    // A maxDiff of -1 marks the lossy form: it selects both the picture without noise and the
    // check on the mean instead of the maximum. For the fax forms a /K below zero is Group 4 and
    // one above zero is mixed Group 3 coding.
    const Case cases[] = {
        {false, 0, "{currentfile /ASCII85Decode filter /RunLengthDecode filter rstr readstring pop}", 0},
        {false, 1, "true 3", 0},
        {false, 3, "currentfile /ASCII85Decode filter << >> /DCTDecode filter\r\nfalse 3", -1},
        {true, 0, "currentfile /ASCII85Decode filter /RunLengthDecode filter\r\n%%BeginData:", 0},
        {true, 1, "<< /K -1 /BlackIs1 true /Columns 64 /Rows 48 /EndOfLine false", 0},
        {true, 2, "<< /K 1 /BlackIs1 true /Columns 64 /Rows 48 /EndOfLine false", 0},
        // No DCT form for bilevel pages: they fall back to run-length rather than lose their data.
        {true, 3, "currentfile /ASCII85Decode filter /RunLengthDecode filter\r\n%%BeginData:", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.bilevel ? "1-bit" : "24-bit") + " compression " + std::to_string(c.compression));
        TTempDir dir("ps");
        TIOParamsVals p;
        // Paper as many points as the bitmap has pixels, so nothing is scaled and lossless forms
        // can be compared for equality.
        p.PS_PAPERWIDTH = 64;
        p.PS_PAPERHEIGHT = 48;
        p.PS_COMPRESSION = uint8_t(c.compression);
        // Noise compresses badly as JPEG and would swamp the tolerance, so the lossy case gets
        // smooth gradients there.
        auto b = c.bilevel ? Bilevel(64, 48) : Colour(64, 48, 0, c.maxDiff >= 0);
        TMemoryStream f;
        TProgress pr;
        WritePostScriptStream(f, b.get(), p, pr.p);
        f.SaveToFile(dir / "a.ps");
        EXPECT_FALSE(pr.aborted);
        const std::string t = TextOf(dir / "a.ps");
        EXPECT_NE(t.find(c.filterLine), std::string::npos);
        const auto pages = RenderPs(dir / "a.ps", dir, 64, 48);
        // These stop the case before Compare, which would otherwise index a missing or narrower
        // page.
        ASSERT_EQ(pages.size(), 1u);
        ASSERT_EQ(pages[0].w, 64);
        const TDiff d = Compare(pages[0], *b);
        if (c.maxDiff >= 0)
            EXPECT_LE(d.max, c.maxDiff);
        else
            EXPECT_LT(d.mean, 6.0);
    }
}

TEST(PostScriptWriter, MultiPageDocument)
{
    if (!HaveTool("gs"))
        GTEST_SKIP() << "gs is not installed";
    TTempDir dir("psm");
    TIOParamsVals p;
    p.PS_PAPERWIDTH = 64;
    p.PS_PAPERHEIGHT = 48;
    std::vector<std::unique_ptr<TIEBitmap>> images;
    images.push_back(Colour(64, 48, 1));
    images.push_back(Bilevel(64, 48));
    images.push_back(Colour(64, 48, 2));
    TMemoryStream s;
    TProgress pr;
    // The calls must run in this order on one stream: begin, one add for each page, end. Colour
    // and bilevel pages alternate, so state left over from one kind of page would spoil the next.
    PostScriptContext* c = PostScriptBeginDocument(s, p);
    for (auto& b : images)
        PostScriptAddPage(c, s, b.get(), pr.p, p);
    PostScriptEndDocument(c, s);
    // Ending a null context must be harmless. It runs before the file is saved, so anything it
    // wrote to the stream would be covered by the checks below.
    PostScriptEndDocument(nullptr, s);
    s.SaveToFile(dir / "m.ps");
    const std::string t = TextOf(dir / "m.ps");
    // Begin isn't told how many pages will follow, so the count in the header can be settled only
    // after they are added. The padding after the digit is the same as in a one-page file.
    EXPECT_NE(t.find("\r\n%%Pages: 3     \r\n"), std::string::npos);
    EXPECT_NE(t.find("%%Page: 3 3\r\n"), std::string::npos);
    const auto pages = RenderPs(dir / "m.ps", dir, 64, 48);
    ASSERT_EQ(pages.size(), images.size());
    // With the compression left at the record's default the pages are expected to be lossless, so
    // one differing channel value is a failure.
    for (size_t i = 0; i < images.size(); ++i)
        EXPECT_EQ(Compare(pages[i], *images[i]).max, 0) << "page " << i + 1;
}

// ---------------------------------------------------------------------------------------------
// PDF objects

std::string Written(TIEPDFObject& o)
{
    TMemoryStream s;
    o.Write(s);
    return Text(s);
}

TEST(PdfObjects, TextOfEveryKind)
{
    TIEPDFStringObject str("a(b)c\\\n");
    EXPECT_EQ(Written(str), "(a\\(b\\)c\\\\\\n)");
    // A space would end a PDF name, so it is written as # and its hex code, 20.
    TIEPDFNameObject spaced("Image B"), plain("ImageB");
    EXPECT_EQ(Written(spaced), "/Image#20B");
    EXPECT_EQ(Written(plain), "/ImageB");
    TIEPDFArrayObject arr;
    // The test never deletes items it adds: a container frees them unless they are marked
    // NotOwned. Each item is followed by a space, which is why one stands before the closing
    // bracket.
    arr.Add(new TIEPDFNameObject("PDF"));
    arr.Add(new TIEPDFNameObject("ImageB"));
    EXPECT_EQ(Written(arr), "[/PDF /ImageB ]");
    TIEPDFDictionaryObject dict;
    dict.Set("Type", new TIEPDFNameObject("Catalog"));
    EXPECT_EQ(Written(dict), "<< /Type /Catalog\n>>");
    TIEPDFNumericObject n(-42), f(0.5);
    EXPECT_EQ(Written(n), "-42");
    EXPECT_EQ(Written(f), "0.5");
    TIEPDFRefObject ref(7, 0);
    TIEPDFBooleanObject yes(true);
    EXPECT_EQ(Written(ref) + Written(yes), "7 0 Rtrue");
    TIEPDFStreamObject st("hello", 5);
    // The wrong length is set on purpose. Writing replaces it with the real size of the data, 5,
    // since a reader relies on it to find the end of the stream.
    st.Dictionary->Set("Length", new TIEPDFNumericObject(99));
    EXPECT_EQ(Written(st), "<< /Length 5\n>>\nstream\nhello\nendstream");

    // A shared item outlives the container that lists it.
    auto* shared = new TIEPDFDictionaryObject;
    shared->NotOwned = true;
    {
        TIEPDFArrayObject holder;
        holder.Add(shared);
    }
    // The holder is gone by now; had it freed the item, this would read released memory. The test
    // owns the dictionary and deletes it itself.
    EXPECT_EQ(Written(*shared), "<< >>");
    delete shared;

    // Three indirect objects: a subsection 0 4, entries of 20 bytes at their "obj" lines.
    TIEPDFObjectList objects;
    std::vector<TIEPDFDictionaryObject*> pages;
    // An object's number is its place in the list plus one, so the call order fixes the numbers:
    // catalog 1, page 2, page tree 3. The tree comes last because it lists the finished pages; the
    // checks below expect it to have filled in their /Parent and the catalog's /Pages.
    TIEPDFDictionaryObject* catalog = IEPDFCreateCatalog(objects);
    auto* media = new TIEPDFArrayObject;
    // Object 9 doesn't exist in this list. The number only has to appear as the /Contents
    // reference, since no reader opens this document.
    IEPDFCreatePage(objects, pages, nullptr, 9, media);
    IEPDFCreatePages(objects, pages);
    TMemoryStream file;
    IEPDFWriteHeader(file);
    IEPDFWriteObjects(file, objects);
    IEPDFWriteXRef(file, objects, catalog);
    const std::string t = Text(file);
    EXPECT_EQ(t.substr(0, 15), "%PDF-1.4\n%\xC8\xD2\xF0\xFE\n");
    // The header is 9 bytes of version line plus 6 of the comment line, whose four high bytes mark
    // the file as binary. The first object therefore starts at 15, the offset its table entry must
    // repeat.
    EXPECT_EQ(objects[0]->Offset, 15);
    EXPECT_NE(t.find("xref\n0 4\n0000000000 65535 f \n0000000015 00000 n \n"), std::string::npos);
    // The number after startxref must be the byte position of the table. The first "xref" in the
    // text is the table itself, because "startxref" comes after it. /Size is 4, as it counts the
    // free entry 0 as well.
    EXPECT_NE(t.find("trailer\n<< /Size 4\n/Root 1 0 R\n/Info 1 0 R\n>>\nstartxref\n" +
                     std::to_string(t.find("xref\n")) + "\n%%EOF"),
              std::string::npos);
    EXPECT_NE(t.find("3 0 obj\n<< /Type /Pages\n/Kids [2 0 R ]\n/Count 1\n>>\nendobj\n"), std::string::npos);
    EXPECT_NE(t.find("/Contents 9 0 R\n/Parent 3 0 R\n"), std::string::npos);
    EXPECT_NE(t.find("/Pages 3 0 R"), std::string::npos);
    // Indirect objects name each other by number, not by pointer, so each is freed once, through
    // the list.
    for (TIEPDFObject* o : objects)
        delete o;
}

// ---------------------------------------------------------------------------------------------
// PDF documents

TEST(PdfWriter, EveryEncodingRendersThePicture)
{
    if (!HaveTool("qpdf") || !HaveTool("pdftoppm"))
        GTEST_SKIP() << "qpdf or poppler-utils are not installed";
    struct Case {
        bool bilevel;
        int compression;
        bool lzwHook;
        const char* filter;  // as it appears in the image dictionary
        const char* listed;  // pdfimages' encoding column
        int storedCompression;
    };
    // storedCompression is what the record holds afterwards: 4 on a bilevel page is stored as 3,
    // while a page that falls back for lack of an LZW coder keeps the value asked for. pdfimages
    // lists run-length, Flate and LZW all as "image", so only the filter text tells these apart.
    const Case cases[] = {
        {true, 1, true, "/Filter [/RunLengthDecode ]", "image", 1},
        {true, 2, true, "/Filter /CCITTFaxDecode\n/DecodeParms << /K -1\n/BlackIs1 true\n/Columns 64\n/Rows 48\n",
         "ccitt", 2},
        {true, 3, true, "/DecodeParms << /K 1\n", "ccitt", 3},
        {true, 4, true, "/DecodeParms << /K 1\n", "ccitt", 3},
        {true, 0, true, "/Filter /LZWDecode", "image", 0},
        // Without an LZW coder in the record the page falls back to a lossless form.
        {true, 0, false, "/Filter [/RunLengthDecode ]", "image", 0},
        {false, 2, true, "/Filter /FlateDecode", "image", 2},
        {false, 1, true, "/Filter /FlateDecode", "image", 1},
        {false, 4, true, "/Filter /DCTDecode", "jpeg", 4},
        {false, 5, true, "/Filter /LZWDecode", "image", 5},
        {false, 5, false, "/Filter /FlateDecode", "image", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.bilevel ? "1-bit" : "24-bit") + " compression " + std::to_string(c.compression) +
                     (c.lzwHook ? "" : " without LZW"));
        TTempDir dir("pdf");
        TIOParamsVals p;
        p.PDF_PAPERWIDTH = 64;
        p.PDF_PAPERHEIGHT = 48;
        p.PDF_COMPRESSION = uint8_t(c.compression);
        p.TiffLzwEncodeHook = c.lzwHook ? TiffLzwCompress : nullptr;
        auto b = c.bilevel ? Bilevel(64, 48) : Colour(64, 48, 0, c.compression != 4);
        TMemoryStream s;
        s.WriteBuffer("junk", 4);  // the document's offsets count from where it starts
        TProgress pr;
        WritePdfStream(s, b.get(), p, pr.p);
        EXPECT_FALSE(pr.aborted);
        EXPECT_EQ(p.PDF_COMPRESSION, c.storedCompression);
        EXPECT_EQ(p.BITSPERSAMPLE, c.bilevel ? 1 : 8);
        const std::string all = Text(s);
        // Cuts off the four leading bytes. Offsets counted from the stream's start instead of the
        // document's would now be 4 too large, and qpdf would report a damaged table.
        const std::string doc = all.substr(4);
        {
            std::FILE* out = std::fopen((dir / "a.pdf").c_str(), "wb");
            std::fwrite(doc.data(), 1, doc.size(), out);
            std::fclose(out);
        }
        EXPECT_NE(doc.find(c.filter), std::string::npos);
        EXPECT_NE(doc.find("<< /Type /XObject\n/Subtype /Image\n/Length "), std::string::npos);
        int status = 0;
        const std::string check = plindertest::Run("qpdf --check " + Quote(dir / "a.pdf") + " 2>&1", &status);
        EXPECT_EQ(status, 0) << check;
        EXPECT_NE(check.find("No syntax or stream encoding errors found"), std::string::npos) << check;
        // page num type width height color comp bpc enc ...
        const std::string list = plindertest::Run("pdfimages -list " + Quote(dir / "a.pdf"));
        // The listing ends in a line feed, so the search starts one character before it and finds
        // the break ahead of the last row. An empty listing gives an empty row, and the field
        // count below fails with a message.
        const std::string row = list.substr(list.rfind("\n", list.size() - 2) + 1);
        char type[16], color[16], enc[16];
        int page = 0, num = 0, w = 0, h = 0, comp = 0, bpc = 0;
        ASSERT_EQ(std::sscanf(row.c_str(), "%d %d %15s %d %d %15s %d %d %15s", &page, &num, type, &w, &h, color, &comp,
                              &bpc, enc),
                  9)
            << list;
        EXPECT_EQ(std::string(enc), c.listed);
        EXPECT_EQ(bpc, c.bilevel ? 1 : 8);
        EXPECT_EQ(comp, c.bilevel ? 1 : 3);
        EXPECT_EQ(w, 64);
        const auto pages = RenderPdf(dir / "a.pdf", dir);
        ASSERT_EQ(pages.size(), 1u);
        ASSERT_EQ(pages[0].w, 64);
        const TDiff d = Compare(pages[0], *b);
        // Value 4 is JPEG only for colour pages; on a bilevel page it is fax coding, which must
        // match exactly.
        if (c.compression == 4 && !c.bilevel)
            EXPECT_LT(d.mean, 6.0);
        else
            EXPECT_EQ(d.max, 0);
    }
}

TEST(PdfWriter, PagesPlacementAndInformation)
{
    TIOParamsVals p;
    auto wide = Colour(600, 400, 0);
    TProgress pr;
    TMemoryStream one;
    WritePdfStream(one, wide.get(), p, pr.p);
    const std::string t = Text(one);
    // The picture fills the 595 point width, its height is 595 * 400 / 600 = 396.67, cut to 396,
    // and 842 - 396 = 446 is its lower edge. PDF measures from the bottom of the page, so this
    // puts it at the top.
    EXPECT_NE(t.find("stream\nq\n595 0 0 396 0 446 cm\n/lm1 Do\nQ\nendstream"), std::string::npos);
    EXPECT_NE(t.find("/Info 7 0 R"), std::string::npos);
    // Empty information strings leave only the creation date.
    EXPECT_NE(t.find("7 0 obj\n<< /CreationDate (D:"), std::string::npos);
    EXPECT_EQ(t.find("/Title"), std::string::npos);

    if (!HaveTool("pdfinfo") || !HaveTool("pdftoppm"))
        GTEST_SKIP() << "poppler-utils are not installed";
    TTempDir dir("pdfm");
    p.PDF_PAPERWIDTH = 64;
    p.PDF_PAPERHEIGHT = 48;
    // Holds each character that needs escaping within a string; pdfinfo must print it back
    // unescaped.
    p.PDF_TITLE = "A (holiday) \\ album";
    p.PDF_AUTHOR = "Someone";
    p.PDF_PRODUCER = "Tests";
    std::vector<std::unique_ptr<TIEBitmap>> images;
    images.push_back(Colour(64, 48, 1));
    images.push_back(Bilevel(64, 48));
    images.push_back(Colour(64, 48, 2));
    // Unlike the PostScript calls, begin and add take no stream: the document is written when it
    // ends, and the record passed then supplies the information strings.
    PdfContext* c = PdfBeginDocument();
    for (auto& b : images)
        PdfAddImagePage(c, b.get(), p, pr.p);
    TMemoryStream s;
    PdfEndDocument(c, s, p);
    PdfEndDocument(nullptr, s, p);
    s.SaveToFile(dir / "m.pdf");
    const std::string m = Text(s);
    // All pages share one resource dictionary, object 2. The images are objects 3, 6 and 9, so
    // each page takes three numbers.
    EXPECT_NE(m.find("2 0 obj\n<< /ProcSet [/PDF /ImageB ]\n/XObject << /lm1 3 0 R\n/lm2 6 0 R\n/lm3 9 0 R\n>>"),
              std::string::npos);
    int status = 0;
    const std::string info = plindertest::Run("pdfinfo " + Quote(dir / "m.pdf") + " 2>&1", &status);
    EXPECT_EQ(status, 0) << info;
    for (const char* line : {"Title:           A (holiday) \\ album", "Author:          Someone",
                             "Producer:        Tests", "Pages:           3", "Page size:       64 x 48 pts"})
        EXPECT_NE(info.find(line), std::string::npos) << line << "\n" << info;
    const auto pages = RenderPdf(dir / "m.pdf", dir);
    ASSERT_EQ(pages.size(), images.size());
    for (size_t i = 0; i < images.size(); ++i)
        EXPECT_EQ(Compare(pages[i], *images[i]).max, 0) << "page " << i + 1;
}

// Saving through the I/O component: by extension, and a multi-page PDF from the pages of a
// multi-page TIFF.
TEST(PdfWriter, ThroughTheIOComponent)
{
    if (!HaveTool("qpdf") || !HaveTool("pdftoppm") || !HaveTool("pdfinfo"))
        GTEST_SKIP() << "qpdf or poppler-utils are not installed";
    TTempDir dir("pdfio");
    std::vector<std::unique_ptr<TIEBitmap>> images;
    images.push_back(Colour(32, 16, 3));
    images.push_back(Bilevel(32, 16));
    TVaruzIrIO io;
    for (size_t i = 0; i < images.size(); ++i) {
        TIEBitmap& b = *images[i];
        io.IEBitmap()->Allocate(32, 16, b.PixelFormat());
        // Copies just the bytes that hold pixels: 32 / 8 = 4 for a bilevel row and 32 * 3 = 96 for
        // a colour one.
        for (int y = 0; y < 16; ++y)
            std::memcpy(io.IEBitmap()->Scanline(y), b.Scanline(y), b.PixelFormat() == ie1bit ? 4 : 32 * 3);
        if (i == 0) {
            for (const char* name : {"a.pdf", "a.ps", "a.eps"}) {
                io.SaveToFileByExtension(dir / name);
                ASSERT_FALSE(io.Aborting) << name;
            }
            io.SaveToFileTIFF(dir / "src.tif");
        } else {
            // The index counts from 0 and the result is the number of pages, so inserting at index
            // 1 returns 2. The file must already exist with its first page, which the first round
            // saved.
            io.Params().TIFF_IMAGEINDEX = int32_t(i);
            EXPECT_EQ(io.InsertToFileTIFF(dir / "src.tif"), int32_t(i + 1));
        }
        ASSERT_FALSE(io.Aborting);
    }
    int status = 0;
    plindertest::Run("qpdf --check " + Quote(dir / "a.pdf") + " >/dev/null 2>&1", &status);
    EXPECT_EQ(status, 0);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(TextOf(dir / "a.ps").rfind("%!PS-Adobe-3.0\r\n", 0), 0u);

    TVaruzIrIO reader;
    // Set once, before the loads: the later comparison needs the paper size to survive each TIFF
    // load, since the pages must come out as 32 x 16 points.
    reader.Params().PDF_PAPERWIDTH = 32;
    reader.Params().PDF_PAPERHEIGHT = 16;
    reader.SaveToPDF();  // no document open
    EXPECT_TRUE(reader.Aborting);
    // The failed save just before left Aborting set; creating the file must clear it again.
    reader.CreatePDFFile(dir / "pages.pdf");
    ASSERT_FALSE(reader.Aborting);
    for (size_t i = 0; i < images.size(); ++i) {
        reader.Params().TIFF_IMAGEINDEX = int32_t(i);
        // The return value is the number of pages in the file, 2 on both rounds, not the index of
        // the page loaded.
        EXPECT_EQ(reader.LoadFromFileTIFF(dir / "src.tif"), int32_t(images.size()));
        reader.SaveToPDF();
        ASSERT_FALSE(reader.Aborting);
    }
    // The document must be closed before the tools below open the file.
    reader.ClosePDFFile();
    ASSERT_FALSE(reader.Aborting);
    const std::string info = plindertest::Run("pdfinfo " + Quote(dir / "pages.pdf") + " 2>&1");
    EXPECT_NE(info.find("Pages:           2"), std::string::npos) << info;
    const auto pages = RenderPdf(dir / "pages.pdf", dir);
    ASSERT_EQ(pages.size(), images.size());
    for (size_t i = 0; i < images.size(); ++i)
        EXPECT_EQ(Compare(pages[i], *images[i]).max, 0) << "page " << i + 1;
}

}  // namespace

}  // namespace ps_pdf_writer_test

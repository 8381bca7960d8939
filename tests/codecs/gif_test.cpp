// GIF still frames and GIF LZW: the public suites' expected first frames, our files read back by
// ImageMagick, the record's fields, the LZW coder on its own, and damaged input.
#include "bmp_support.h"

#include "codecs/GifCodec.h"
#include "codecs/GifLzw.h"
#include "imaging/CoreServices.h"
#include "imaging/IEBitRoutines.h"
#include "imaging/TIEView.h"
#include "io/ImageIO.h"

#include <unistd.h>

#include <array>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

namespace gif_test {

using bmptest::ImDecode;
using bmptest::ReadFile;
using bmptest::Run;
using bmptest::TImage;
using bmptest::WriteFile;

namespace {

// The suites live in subdirectories of this corpus. Tests that need one skip themselves when it is
// absent, so a run without the corpus passes by way of skips.
std::filesystem::path Corpus() { return plindertest::CorpusDir(); }

// What one read yields, kept together so a test can look at any of it afterwards. The atomic
// member makes the struct neither copyable nor movable, hence the unique_ptr that ReadGif returns.
// The count starts at -1 so that a read which leaves it untouched is not taken for a file of zero
// frames.
struct TGifRead {
    TIEBitmap bitmap;
    TIOParamsVals params;
    std::unique_ptr<TIEMask> mask;
    int32_t count = -1;
    std::atomic<bool> aborted{false};
    std::vector<int32_t> percents;
};

// Reads from memory with our own LZW decoder as the hook. The parameters must be filled in before
// ReadGifStream runs, since the same record carries the request in (frame index, pixel format) and
// the file's fields out. A failed read is not reported here: callers look at aborted.
std::unique_ptr<TGifRead> ReadGif(const std::vector<uint8_t>& bytes, int32_t index = 0, bool native = false,
                                  bool paramsOnly = false)
{
    auto r = std::make_unique<TGifRead>();
    r->params.GIF_IMAGEINDEX = index;
    r->params.NativePixelFormat = native;
    r->params.GifLzwDecodeHook = GifLzwDecompress;
    TCustomMemoryStream s(bytes.data(), static_cast<int64_t>(bytes.size()));
    TIEIOProgress progress;
    progress.Aborting = &r->aborted;
    // The callback refers to the local r, which is sound because progress ends with this function.
    // The order of the percentages is kept, and one test compares the whole sequence.
    progress.fOnProgress = [&r](void*, int32_t p) { r->percents.push_back(p); };
    ReadGifStream(s, &r->bitmap, r->count, paramsOnly, false, r->mask, progress, r->params);
    return r;
}

// Writes a bitmap to memory with our encoder and returns a copy of the bytes, as the stream dies
// here. The abort flag reaches the caller only through the optional pointer; without it a failed
// write shows merely as bytes that do not read back.
std::vector<uint8_t> WriteGif(TIEBitmap& bmp, TIOParamsVals& params, bool* aborted = nullptr)
{
    TMemoryStream s;
    std::atomic<bool> abort{false};
    TIEIOProgress progress;
    progress.Aborting = &abort;
    params.GifLzwEncodeHook = GifLzwCompress;
    WriteGifStream(s, &bmp, params, progress);
    if (aborted)
        *aborted = abort;
    const auto* p = static_cast<const uint8_t*>(s.Memory());
    return std::vector<uint8_t>(p, p + s.Size());
}

// The frame placed on a transparent canvas of the logical screen, as RGBA.
TImage OnCanvas(TGifRead& r, int w, int h)
{
    TImage img;
    img.w = w;
    img.h = h;
    // Zero bytes give alpha 0, so whatever the frame does not cover compares equal to any other
    // fully transparent pixel in CountDiff.
    img.rgba.assign(static_cast<size_t>(w) * h * 4, 0);
    const TImage frame = bmptest::ToImage(r.bitmap, r.mask.get());
    for (int y = 0; y < frame.h; ++y)
        for (int x = 0; x < frame.w; ++x) {
            // The frame's own pixels start at (0, 0), while the expected pictures have the size of
            // the logical screen, so the frame's offset is added. Pixels past the right or bottom
            // edge are dropped, which keeps the copy inside the buffer. On a canvas 4 wide, pixel
            // (1, 2) lands at byte (2 * 4 + 1) * 4 = 36.
            const int cx = x + r.params.GIF_XPOS, cy = y + r.params.GIF_YPOS;
            if (cx < w && cy < h)
                std::memcpy(img.rgba.data() + (static_cast<size_t>(cy) * w + cx) * 4, frame.At(x, y), 4);
        }
    return img;
}

// Pixels that differ; two fully transparent pixels are equal whatever their colour.
long CountDiff(const TImage& a, const TImage& b)
{
    // A mismatch in size gives -1, not a count. Tests that expect 0 therefore fail on it, and the
    // loop below can index both buffers with the same i.
    if (a.w != b.w || a.h != b.h || a.rgba.size() != b.rgba.size())
        return -1;
    long n = 0;
    for (size_t i = 0; i < a.rgba.size(); i += 4) {
        // An encoder may leave any colour under a transparent pixel. If just one of the two is
        // transparent, the comparison of four bytes below still counts it, since the alpha bytes
        // differ.
        if (a.rgba[i + 3] == 0 && b.rgba[i + 3] == 0)
            continue;
        if (std::memcmp(&a.rgba[i], &b.rgba[i], 4) != 0)
            ++n;
    }
    return n;
}

// Parses the suite's key = value files into a flat map whose keys are "section.key", such as
// "config.width". A repeated key keeps its last value, and lines without an equals sign are
// ignored.
std::map<std::string, std::string> ReadConf(const std::filesystem::path& p)
{
    std::map<std::string, std::string> conf;
    std::ifstream f(p);
    std::string line, section;
    while (std::getline(f, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        if (line[0] == '[') {
            // For "[config]" the bracket is found at 7, so six characters from position 1 are
            // taken: "config".
            section = line.substr(1, line.find(']') - 1);
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        // A string of blanks works too: the first erase gets npos and empties it, and then npos +
        // 1 wraps to 0, so the second erase has nothing left to remove.
        auto trim = [](std::string s) {
            s.erase(0, s.find_first_not_of(' '));
            s.erase(s.find_last_not_of(' ') + 1);
            return s;
        };
        // The split is at the first equals sign, so a value may contain more of them.
        conf[section + "." + trim(line.substr(0, eq))] = trim(line.substr(eq + 1));
    }
    return conf;
}

// Raw pixels carry no size of their own, so the file must hold exactly w * h * 4 bytes. Otherwise
// the pixels are cleared, and the caller's check for an empty picture reports it.
TImage ReadRgba(const std::filesystem::path& p, int w, int h)
{
    TImage img;
    img.w = w;
    img.h = h;
    img.rgba = ReadFile(p);
    if (img.rgba.size() != static_cast<size_t>(w) * h * 4)
        img.rgba.clear();
    return img;
}

// The process id keeps test programs running side by side from overwriting each other's files.
// Within one process the same name gives the same path, so a test removes its file before the name
// is used again.
std::string Temp(const std::string& name)
{
    return (std::filesystem::temp_directory_path() / ("plinder-gif-" + std::to_string(getpid()) + "-" + name)).string();
}

// A GIF built block by block, for the cases the suites do not cover.
struct TGifBuilder {
    // Public on purpose: tests append hand-made blocks and patch single bytes by offset. The
    // header takes 13 bytes, a colour table 3 * (2 << sizeCode), a control 8 and an image
    // descriptor 10, followed by the code size byte.
    std::vector<uint8_t> bytes;
    explicit TGifBuilder(int w, int h, const std::vector<TRGB>& globalRgb, int sizeCode)
    {
        Add("GIF89a");
        Word(w);
        Word(h);
        // The high bit announces a global table and the low three bits give its size. A sizeCode
        // of 1 gives 0x91 and 2 << 1 = 4 entries; 0 gives 0x80 and two entries. With no colours
        // the byte is 0 and sizeCode is ignored.
        bytes.push_back(globalRgb.empty() ? 0 : static_cast<uint8_t>(0x80 | sizeCode << 4 | sizeCode));
        bytes.push_back(0);
        bytes.push_back(0);
        // The table is padded to the length the flags promise, because a reader finds the first
        // block by that length and not by the number of colours passed in.
        for (int i = 0; i < (globalRgb.empty() ? 0 : 2 << sizeCode); ++i) {
            const TRGB c = i < static_cast<int>(globalRgb.size()) ? globalRgb[i] : TRGB{};
            // The file stores red first, while a TRGB initializer lists blue first: TRGB{0, 0,
            // 255} is red.
            bytes.insert(bytes.end(), {c.r, c.g, c.b});
        }
    }
    void Add(const std::string& s) { bytes.insert(bytes.end(), s.begin(), s.end()); }
    // GIF numbers are little-endian: 258 is written as 2, 1. Higher bits are cut off, so values
    // must fit in 16 bits.
    void Word(int v) { bytes.insert(bytes.end(), {uint8_t(v), uint8_t(v >> 8)}); }
    // Bit 0 of the flags turns the transparent index on, and the bits from 2 up hold the disposal:
    // 1 | 8 means transparent with disposal 2. The control applies to the image that follows, so
    // it must be added before Image.
    void Control(uint8_t flags, int delay, uint8_t transparent)
    {
        bytes.insert(bytes.end(), {0x21, 0xF9, 0x04, flags});
        Word(delay);
        bytes.insert(bytes.end(), {transparent, 0});
    }
    // Each string becomes one sub-block behind a length byte, so it may hold at most 255 bytes. An
    // empty string would write a zero length, which ends the extension early and leaves the
    // remaining strings to be read as blocks.
    void Comment(const std::vector<std::string>& blocks)
    {
        bytes.insert(bytes.end(), {0x21, 0xFE});
        for (const auto& b : blocks) {
            bytes.push_back(static_cast<uint8_t>(b.size()));
            Add(b);
        }
        bytes.push_back(0);
    }
    // An image of the given indices, coded by our encoder.
    void Image(int w, int h, std::vector<uint8_t> indices, int bits, bool interlaced = false, int left = 0,
               int top = 0)
    {
        // The descriptor has no local table, so the image uses the global one. The encoder writes
        // the code size, the sub-blocks and the terminator itself, which is why nothing is added
        // after its output. Note that it takes the height before the width.
        bytes.push_back(0x2C);
        Word(left);
        Word(top);
        Word(w);
        Word(h);
        bytes.push_back(interlaced ? 0x40 : 0);
        TMemoryStream s;
        GifLzwCompress(&s, h, w, bits, indices.data(), interlaced);
        const auto* p = static_cast<const uint8_t*>(s.Memory());
        bytes.insert(bytes.end(), p, p + s.Size());
    }
    // Adds the trailer and returns a copy, leaving the builder as it is otherwise. Some tests call
    // it twice on one builder; the second trailer then stands after the first, where reading has
    // already ended.
    std::vector<uint8_t> Done()
    {
        bytes.push_back(0x3B);
        return bytes;
    }
};

}  // namespace

// Where this reader and the suite part ways, and why.
enum class Deviation {
    // No exception: the first frame must match the suite's picture pixel for pixel.
    None,
    FirstImageOnly,     // the suite's frame combines several images; a still read gives the first
    ShowsRejected,      // indices past the colour table read black instead of failing the file;
                        // an image after a plain-text extension is shown
    FailsOnFullTable,   // a full code table must be followed by a clear code
    FailsOnCodeSize,    // initial code sizes outside 2..9 are refused
};

// Looks a case up by its name in the suite. Names that are not listed get None, so a case new to
// the suite is held to the full comparison until someone decides otherwise.
Deviation DeviationOf(const std::string& name)
{
    static const std::map<std::string, Deviation> known = {
        {"images-combine", Deviation::FirstImageOnly}, {"images-overlap", Deviation::FirstImageOnly},
        {"high-color", Deviation::FirstImageOnly},     {"dispose-restore-previous", Deviation::FirstImageOnly},
        {"invalid-colors", Deviation::ShowsRejected},  {"plain-text", Deviation::ShowsRejected},
        {"4095-codes", Deviation::FailsOnFullTable},   {"max-codes", Deviation::FailsOnCodeSize},
    };
    const auto it = known.find(name);
    return it == known.end() ? Deviation::None : it->second;
}

// Walks the suite's list of names. Files this reader refuses, and files it shows although the
// suite rejects them, are settled first by their deviation; the rest are read, placed on the
// logical screen and compared with the suite's first frame.
TEST(GifRead, PygifSuiteFirstFrames)
{
    const auto dir = Corpus() / "gif-pygif-suite";
    if (!std::filesystem::exists(dir) || !bmptest::HaveConvert())
        GTEST_SKIP() << "needs the gif-pygif-suite corpus and /usr/bin/convert";
    std::ifstream tests(dir / "TESTS");
    std::string name;
    int compared = 0;
    while (std::getline(tests, name)) {
        if (name.empty())
            continue;
        SCOPED_TRACE(name);
        auto conf = ReadConf(dir / (name + ".conf"));
        const auto bytes = ReadFile(dir / conf["config.input"]);
        auto r = ReadGif(bytes);
        const Deviation deviation = DeviationOf(name);
        if (deviation == Deviation::FailsOnFullTable || deviation == Deviation::FailsOnCodeSize) {
            EXPECT_TRUE(r->aborted);
            EXPECT_TRUE(r->params.DataDamaged);  // codes this reader cannot take: broken data
            continue;
        }
        const std::string frames = conf["config.frames"];
        // This has to come before the test for an empty frame list below. The suite lists no
        // frames for these files, and that branch would demand a failed read where this reader
        // gives a picture.
        if (deviation == Deviation::ShowsRejected) {
            EXPECT_TRUE(frames.empty());
            EXPECT_FALSE(r->aborted);
            continue;
        }
        if (frames.empty()) {
            EXPECT_TRUE(r->aborted);  // the suite expects no frame at all
            continue;
        }
        // The frames are a comma-separated list of section names. Without a comma find gives npos,
        // and substr then takes the whole string.
        const std::string first = frames.substr(0, frames.find(','));
        const int w = std::stoi(conf["config.width"]), h = std::stoi(conf["config.height"]);
        // The suite gives a frame either as raw RGBA, which needs the screen's size from the
        // configuration, or as an image file that ImageMagick decodes.
        TImage expected = conf.count(first + ".pixels") ? ReadRgba(dir / conf[first + ".pixels"], w, h)
                                                          : ImDecode(dir / conf[first + ".image"]);
        bool visible = false;
        for (size_t i = 3; i < expected.rgba.size(); i += 4)
            visible = visible || expected.rgba[i] != 0;
        if (!visible && r->aborted)
            continue;  // nothing to show: a clean failure does as well as an empty frame
        ASSERT_FALSE(expected.rgba.empty());
        ASSERT_FALSE(r->aborted);
        EXPECT_EQ(r->params.GIF_VERSION, conf["config.version"]);
        // Files that combine several images still have to load and report the right version. Their
        // pixels are not compared, as the expected picture contains later images as well.
        if (deviation != Deviation::FirstImageOnly) {
            EXPECT_EQ(CountDiff(OnCanvas(*r, w, h), expected), 0);
        }
        ++compared;
    }
    // A floor on the number of files compared, so that an empty or unreadable list does not pass
    // as a success.
    EXPECT_GT(compared, 60);
}

TEST(GifRead, PeterdnSuiteFirstFrames)
{
    const auto dir = Corpus() / "gif-peterdn-suite" / "gifs";
    if (!std::filesystem::exists(dir) || !bmptest::HaveConvert())
        GTEST_SKIP() << "needs the gif-peterdn-suite corpus and /usr/bin/convert";
    int compared = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        if (e.path().extension() != ".gif")
            continue;
        const std::string stem = e.path().stem().string();
        SCOPED_TRACE(stem);
        // Animated files have numbered frames, of which "-0" is the first; a still file has one
        // picture under the bare stem.
        auto expectedPath = dir / "frames" / (stem + "-0.png");
        if (!std::filesystem::exists(expectedPath))
            expectedPath = dir / "frames" / (stem + ".png");
        const TImage expected = ImDecode(expectedPath);
        auto r = ReadGif(ReadFile(e.path()));
        ASSERT_FALSE(r->aborted);
        // The screen size comes from the record the read has just filled in, so this checks those
        // fields too: a wrong size makes CountDiff return -1.
        EXPECT_EQ(CountDiff(OnCanvas(*r, r->params.GIF_WINWIDTH, r->params.GIF_WINHEIGHT), expected), 0);
        ++compared;
    }
    // An exact count, so a file that is missing, or one more than the test knows of, is noticed.
    EXPECT_EQ(compared, 13);
}

TEST(GifRead, FramesTablesTransparencyAndComments)
{
    const std::vector<TRGB> bw = {{0, 0, 0}, {255, 255, 255}};
    const std::vector<TRGB> wb = {{255, 255, 255}, {0, 0, 0}};
    // Seen as 3 x 2 pixels, the rows are 0 1 1 and 0 1 0. Pixel 0 has index 0 and pixel 1 has
    // index 1, which the checks on single pixels below rely on.
    const std::vector<uint8_t> checker = {0, 1, 1, 0, 1, 0};

    // Five frames, the third asked for.
    TGifBuilder five(3, 2, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 9, 9}}, 1);
    // The frames are filled with indices 0, 1, 2, 3 and 0. Frame 2 is the one filled with index 2,
    // so a read that stops at the wrong frame shows another colour.
    for (uint8_t f = 0; f < 5; ++f)
        five.Image(3, 2, std::vector<uint8_t>(6, f % 4), 2);
    auto third = ReadGif(five.Done(), 2);
    ASSERT_FALSE(third->aborted);
    EXPECT_EQ(third->count, 5);
    EXPECT_EQ(third->params.IMAGECOUNT, 5);
    EXPECT_EQ(*third->bitmap.PixelRGBAddress(0, 0), (TRGB{0, 0, 255}));  // index 2
    EXPECT_EQ(third->percents, (std::vector<int32_t>{0, 30, 70, 100}));

    // A black-then-white table gives 1 bit; white-then-black does not.
    TGifBuilder a(3, 2, bw, 0), b(3, 2, wb, 0);
    // Two colours would fit in one bit, but the images are coded with 2, the smallest code size
    // the decoder accepts.
    a.Image(3, 2, checker, 2);
    b.Image(3, 2, checker, 2);
    auto oneBit = ReadGif(a.Done());
    EXPECT_EQ(oneBit->bitmap.PixelFormat(), ie1bit);
    EXPECT_EQ(oneBit->params.BITSPERSAMPLE, 1);
    auto colour = ReadGif(b.Done());
    EXPECT_EQ(colour->bitmap.PixelFormat(), ie24BGR);
    // With the native format asked for, the same file comes back as palette indices and is not
    // expanded to 24 bits.
    EXPECT_EQ(ReadGif(b.Done(), 0, true)->bitmap.PixelFormat(), ie8pal);
    // Byte 4 is the red of the second pixel, which has index 1: white in the first table, black in
    // the second. The order of the table is thus kept even when its two colours are black and
    // white.
    EXPECT_EQ(bmptest::ToImage(oneBit->bitmap, nullptr).rgba[4], 255);
    EXPECT_EQ(bmptest::ToImage(colour->bitmap, nullptr).rgba[4], 0);

    // Transparency: a used index gives a mask, an unused one none; the flag is reset either way.
    TGifBuilder t(3, 2, bw, 0), u(3, 2, bw, 0);
    // Index 1 is transparent, so in the first row the mask is 255 at pixel 0 and 0 at pixel 1. The
    // second file names index 3, which no pixel uses, and with flags 1 | 8 has disposal 2.
    t.Control(1, 7, 1);
    t.Image(3, 2, checker, 2);
    u.Control(1 | 8, 7, 3);
    u.Image(3, 2, checker, 2);
    auto masked = ReadGif(t.Done());
    ASSERT_NE(masked->mask, nullptr);
    EXPECT_EQ(masked->mask->ScanLine(0)[0], 255);
    EXPECT_EQ(masked->mask->ScanLine(0)[1], 0);
    EXPECT_FALSE(masked->params.GIF_TRANSPARENT);
    EXPECT_EQ(masked->params.GIF_DELAYTIME, 7);
    auto unused = ReadGif(u.Done());
    EXPECT_EQ(unused->mask, nullptr);
    EXPECT_EQ(unused->params.GifDisposal, 2);

    // Comments: one line per non-empty sub-block, text up to its first zero.
    TGifBuilder c(1, 1, bw, 0);
    // The second block is a lone zero byte, so its text is empty and it gives no line. The length
    // of 4 is needed for the third: without it the string would already stop at its zero and the
    // cut would not be tested.
    c.Comment({"abc", std::string(1, '\0'), std::string("de\0f", 4)});
    c.Image(1, 1, {1}, 2);
    EXPECT_EQ(ReadGif(c.Done())->params.GifCommentList, (std::vector<std::string>{"abc", "de"}));

    // Indices past a short table read black; no table at all reads gray.
    TGifBuilder past(2, 1, bw, 0), none(2, 1, {}, 0);
    // Two-bit codes can carry index 3 although the table has just two entries, which is how the
    // pixels get past its end.
    past.Image(2, 1, {3, 1}, 2);
    none.Image(2, 1, {3, 1}, 2);
    auto p = ReadGif(past.Done());
    EXPECT_EQ(p->bitmap.PixelFormat(), ie1bit);
    EXPECT_EQ(bmptest::ToImage(p->bitmap, nullptr).rgba[0], 0);
    EXPECT_EQ(*ReadGif(none.Done())->bitmap.PixelRGBAddress(0, 0), (TRGB{3, 3, 3}));

    // An empty frame's data are passed over undecoded, however damaged: the frames after it
    // still count, and the empty frame fails the read.
    TGifBuilder empty(3, 2, bw, 0);
    // Byte by byte: separator, left 0, top 0, width 0, height 2, no flags, code size 2, then one
    // sub-block of two 0xFF bytes and the terminator. The block structure is intact, so the data
    // can be stepped over by lengths alone.
    empty.bytes.insert(empty.bytes.end(), {0x2C, 0, 0, 0, 0, 0, 0, 2, 0, 0, 2, 2, 0xFF, 0xFF, 0});
    empty.Image(3, 2, checker, 2);
    empty.Image(3, 2, checker, 2);
    auto e = ReadGif(empty.Done());
    EXPECT_TRUE(e->aborted);
    EXPECT_EQ(e->count, 3);

    // Parameter-only reads count frames and allocate nothing.
    auto params = ReadGif(five.Done(), 4, false, true);
    EXPECT_FALSE(params->aborted);
    EXPECT_EQ(params->count, 5);
    EXPECT_TRUE(params->bitmap.Width() <= 1);
}

// Here returning at all is the result for the cut and flipped files, so what ReadGif gives is
// ignored. The fixed seed repeats the same damage in each run.
TEST(GifRead, DamagedInputNeverCrashes)
{
    const auto dir = Corpus() / "gif-pygif-suite";
    if (!std::filesystem::exists(dir))
        GTEST_SKIP() << "needs the gif-pygif-suite corpus";
    std::mt19937 rng(11);
    for (const char* name : {"interlace.gif", "4095-codes-clear.gif", "animation.gif", "large-comment.gif"}) {
        SCOPED_TRACE(name);
        const auto bytes = ReadFile(dir / name);
        // The step grows with the file, so there are never more than 97 or so cuts: 1000 bytes
        // give a step of 11 and 91 cuts, while a file under 97 bytes is cut at each byte.
        for (size_t cut = 0; cut < bytes.size(); cut += 1 + bytes.size() / 97)
            ReadGif(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(cut)));
        for (int i = 0; i < 300; ++i) {
            auto flipped = bytes;
            flipped[rng() % flipped.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
            ReadGif(flipped);
        }
    }
    // A frame that claims far more pixels than the rest of the file could hold.
    TGifBuilder big(65535, 65535, {{0, 0, 0}, {255, 255, 255}}, 0);
    big.Image(1, 1, {1}, 2);
    auto bytes = big.Done();
    // Behind the 13 header bytes and 6 table bytes, the descriptor has its separator and four
    // bytes of position. Offsets 5 to 8 are the width and height, which become 65535 each over the
    // data of a single pixel.
    bytes[13 + 6 + 5] = bytes[13 + 6 + 6] = bytes[13 + 6 + 7] = bytes[13 + 6 + 8] = 0xFF;
    auto r = ReadGif(bytes);
    EXPECT_TRUE(r->aborted);
    EXPECT_LE(r->bitmap.Width(), 1);
    EXPECT_FALSE(r->params.DataDamaged);  // refused for its size, not for broken data

    // A first frame whose initial code size is no LZW code size, and a file that ends inside its
    // colour table: broken data.
    TGifBuilder small(2, 2, {{0, 0, 0}, {255, 255, 255}}, 0);
    small.Image(2, 2, {1, 0, 0, 1}, 2);
    const std::vector<uint8_t> whole = small.Done();
    // The untouched file is read first, so the failures that follow can be put down to the one
    // byte changed or to the cut.
    r = ReadGif(whole);
    EXPECT_FALSE(r->aborted);
    EXPECT_FALSE(r->params.DataDamaged);
    bytes = whole;
    const size_t codeSize = 13 + 6 + 10;
    ASSERT_EQ(bytes[codeSize], 2);
    bytes[codeSize] = 12;
    r = ReadGif(bytes);
    EXPECT_TRUE(r->aborted);
    EXPECT_TRUE(r->params.DataDamaged);
    // Sixteen bytes are the whole header and the first three of the six table bytes.
    r = ReadGif(std::vector<uint8_t>(whole.begin(), whole.begin() + 16));
    EXPECT_TRUE(r->aborted);
    EXPECT_TRUE(r->params.DataDamaged);
}

// ---------------------------------------------------------------------------------------------

// The frames of a file are counted by walking all of it. A read that nobody waits for any more
// stops on that walk, not at its end: its caller (the viewer) stops it when it is next told of
// progress, and a long walk tells as it goes.
TEST(GifRead, AReadNoLongerWaitedForStopsWhileCountingTheFrames)
{
    std::mt19937 random(7);
    // Noise hardly compresses. At 9 bits or more for a code, the 120 frames of 65536 pixels come
    // out larger than their pixels, which gives the counting walk its more than 8 MiB to pass
    // over.
    std::vector<uint8_t> noise(256 * 256);
    for (uint8_t& v : noise)
        v = static_cast<uint8_t>(random());
    std::vector<TRGB> grays(256);
    for (int i = 0; i < 256; ++i)
        grays[i] = TRGB{uint8_t(i), uint8_t(i), uint8_t(i)};
    TGifBuilder gif(256, 256, grays, 7);
    const int32_t frames = 120;
    for (int i = 0; i < frames; ++i)
        gif.Image(256, 256, noise, 8);
    const std::vector<uint8_t> bytes = gif.Done();
    ASSERT_GT(bytes.size(), size_t(8) << 20);

    TGifRead r;
    r.params.GifLzwDecodeHook = GifLzwDecompress;
    bool stale = false;
    TIEIOProgress progress;
    progress.Aborting = &r.aborted;
    progress.fOnProgress = [&](void*, int32_t percent) {
        r.percents.push_back(percent);
        // The flag is tested before it is set, so the report of 70 percent itself does not abort.
        // The abort comes with the next report, which has to be made during the walk over the
        // remaining frames.
        if (stale)
            r.aborted = true;
        // The user steps on once the first frame is in.
        if (percent == 70)
            stale = true;
    };
    TCustomMemoryStream s(bytes.data(), static_cast<int64_t>(bytes.size()));
    ReadGifStream(s, &r.bitmap, r.count, false, false, r.mask, progress, r.params);
    EXPECT_TRUE(r.aborted);
    // More than one frame shows that the walk had begun; fewer than half shows that it ended long
    // before the trailer.
    EXPECT_GT(r.count, 1);
    EXPECT_LT(r.count, frames / 2);
}

// What a decoder of whole files is handed for one frame: the header, the frames up to that one
// with their graphic controls (other extensions left out), a trailer; the rest only counted.
TEST(GifCopy, FramesUpToTheOneAskedForAreCopiedAndTheRestCounted)
{
    const std::vector<TRGB> table = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    TGifBuilder gif(4, 2, table, 1);
    // The length of header and table, 13 + 12 = 25 bytes. It is both where the first control
    // starts and the part that each expected copy begins with.
    const size_t head = gif.bytes.size();
    std::vector<size_t> ends;  // where each frame's data end
    for (uint8_t i = 1; i <= 3; ++i) {
        gif.Control(0, 10, 0);
        gif.Image(4, 2, std::vector<uint8_t>(8, i), 2);
        // Taken before the comment is added, so the comment lies between this end and the start of
        // the next frame's control.
        ends.push_back(gif.bytes.size());
        gif.Comment({"between"});
    }
    const auto bytes = gif.Done();
    // The bytes of frames from..to with their controls, without the comments between them.
    const auto frames = [&](size_t from, size_t to) {
        // Builds the expected copy from the same bytes. The first frame starts straight after the
        // table. A later one starts 11 bytes past the end of the one before: two bytes of
        // introducer, a length, the seven letters of "between" and the terminator.
        std::vector<uint8_t> out(bytes.begin(), bytes.begin() + static_cast<long>(head));
        for (size_t f = from; f <= to; ++f) {
            const size_t start = f == 0 ? head : ends[f - 1] + 11;  // a comment "between" is 11 bytes
            out.insert(out.end(), bytes.begin() + static_cast<long>(start), bytes.begin() + static_cast<long>(ends[f]));
        }
        out.push_back(0x3B);
        return out;
    };
    struct Case {
        int32_t index;
        size_t last;  // the last frame copied
    };
    // An index below zero is taken as the first frame, and one past the end as the last: -4 copies
    // frame 0, and 7 copies all three. The count is 3 in each case, however short the copy.
    for (const Case c : {Case{0, 0}, Case{1, 1}, Case{-4, 0}, Case{7, 2}}) {
        SCOPED_TRACE(c.index);
        TCustomMemoryStream s(bytes.data(), static_cast<int64_t>(bytes.size()));
        std::vector<uint8_t> copy;
        int32_t count = 0;
        ASSERT_TRUE(CopyGifFramesUpTo(s, c.index, nullptr, copy, count));
        EXPECT_EQ(count, 3);
        EXPECT_EQ(copy, frames(0, c.last));
    }

    // Refused: a read nobody waits for, a code size that is no LZW, data no picture of the
    // frame's size needs, no GIF.
    std::vector<uint8_t> copy;
    int32_t count = 0;
    // Set from the start, so the copy has to look at the flag on its own; no progress callback is
    // there to raise it.
    const std::atomic<bool> stop{true};
    TCustomMemoryStream whole(bytes.data(), static_cast<int64_t>(bytes.size()));
    EXPECT_FALSE(CopyGifFramesUpTo(whole, 0, &stop, copy, count));
    auto noLzw = bytes;
    noLzw[head + 8 + 10] = 12;  // after the first control (8 bytes) and descriptor (10)
    TCustomMemoryStream s1(noLzw.data(), static_cast<int64_t>(noLzw.size()));
    EXPECT_FALSE(CopyGifFramesUpTo(s1, 0, nullptr, copy, count));
    TGifBuilder padded(1, 1, table, 1);
    // A 1 x 1 frame with code size 2. The loop below gives it 40 full sub-blocks, 10200 bytes of
    // data for a single pixel.
    padded.bytes.insert(padded.bytes.end(), {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2});
    for (int i = 0; i < 40; ++i)
        padded.bytes.insert(padded.bytes.end(), 256, 0xFF);  // sub-blocks of 255 bytes each
    padded.bytes.push_back(0);
    const auto paddedBytes = padded.Done();
    TCustomMemoryStream s2(paddedBytes.data(), static_cast<int64_t>(paddedBytes.size()));
    EXPECT_FALSE(CopyGifFramesUpTo(s2, 0, nullptr, copy, count));
    // As long as a GIF header, so it is the signature that refuses it and not a lack of bytes.
    const std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 0, 0};
    TCustomMemoryStream s3(png.data(), static_cast<int64_t>(png.size()));
    EXPECT_FALSE(CopyGifFramesUpTo(s3, 0, nullptr, copy, count));

    // Cut anywhere or with a bit changed: no crash, never more than the stream's bytes and a trailer.
    std::mt19937 rng(5);
    // The bound runs to the full size, so the whole file is among the cuts. A copy can exceed its
    // source by one byte, the trailer, which a cut file no longer has itself.
    for (size_t cut = 0; cut <= bytes.size(); ++cut) {
        TCustomMemoryStream s(bytes.data(), static_cast<int64_t>(cut));
        if (CopyGifFramesUpTo(s, 2, nullptr, copy, count))
            EXPECT_LE(copy.size(), cut + 1);
    }
    for (int i = 0; i < 300; ++i) {
        auto flipped = bytes;
        flipped[rng() % flipped.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
        TCustomMemoryStream s(flipped.data(), static_cast<int64_t>(flipped.size()));
        if (CopyGifFramesUpTo(s, 2, nullptr, copy, count))
            EXPECT_LE(copy.size(), flipped.size() + 1);
    }
}

TEST(GifLzw, RoundTripsAndTableFull)
{
    std::mt19937 rng(3);
    struct Case {
        int w, h, bits;
        bool interlaced;
        int distinct;  // values used (<= 2^bits)
    };
    // The first case has one bit per pixel. The decoder refuses code sizes under 2, so the encoder
    // must raise the size it writes for this case to come back.
    const Case cases[] = {{1, 1, 1, false, 2},  {7, 3, 2, true, 4},    {13, 11, 4, false, 16},
                          {97, 89, 8, true, 256}, {400, 300, 8, false, 256}, {257, 5, 3, false, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " bits " << c.bits);
        std::vector<uint8_t> in(static_cast<size_t>(c.w) * c.h);
        for (auto& v : in)
            v = static_cast<uint8_t>(rng() % c.distinct);
        TMemoryStream s;
        GifLzwCompress(&s, c.h, c.w, c.bits, in.data(), c.interlaced);
        const int64_t written = s.Size();
        s.SetPosition(0);
        // The filler makes pixels the decoder leaves out stand out, where zeros could pass for
        // decoded ones.
        std::vector<uint8_t> out(in.size(), 0xEE);
        GifLzwDecompress(&s, c.h, c.w, out.data(), c.interlaced);
        // The decoder must stop exactly behind the block terminator, because the next GIF block is
        // read from there.
        EXPECT_EQ(s.Position(), written);
        EXPECT_EQ(out, in);
    }

    // Fill the table (codes up to 4095) and go on without a clear code: a failure that puts the
    // stream back. Codes: clear, then 0 repeated; each adds one entry.
    std::vector<uint8_t> codes;
    // With code size 2, the clear code is 4, the end code 5 and the first free entry 6. Codes
    // start at size 3, one bit more than the code size.
    uint32_t acc = 0;
    int count = 0, size = 3, next = 6;
    // Packs codes from the lowest bit up. Bits that do not fill a byte wait in acc, so the last
    // partial byte has to be written after the final code.
    auto put = [&](int code) {
        acc |= static_cast<uint32_t>(code) << count;
        count += size;
        while (count >= 8) {
            codes.push_back(static_cast<uint8_t>(acc));
            acc >>= 8;
            count -= 8;
        }
    };
    put(4);
    put(0);
    while (next < 4096) {
        put(0);
        // Widths follow the decoder's table. When next reaches 8, the following code takes 4 bits,
        // and so on up to 12, where the width stays while entries are added up to 4096.
        if (++next == (1 << size) && size < 12)
            ++size;
    }
    put(1);  // then a code that is not a clear code
    put(5);
    if (count > 0)
        codes.push_back(static_cast<uint8_t>(acc));
    std::vector<uint8_t> stream = {2};
    for (size_t at = 0; at < codes.size(); at += 255) {
        const size_t n = std::min<size_t>(255, codes.size() - at);
        stream.push_back(static_cast<uint8_t>(n));
        stream.insert(stream.end(), codes.begin() + static_cast<long>(at), codes.begin() + static_cast<long>(at + n));
    }
    stream.push_back(0);
    TCustomMemoryStream s(stream.data(), static_cast<int64_t>(stream.size()));
    // The codes up to the full table stand for about 4100 pixels, far fewer than the 262144 here.
    // The image is therefore not yet filled when the offending code arrives, and the decoder has
    // to meet it.
    std::vector<uint8_t> pixels(4096 * 64);
    GifLzwDecompress(&s, 64, 4096, pixels.data(), false);
    // Position 0 is the sign of failure: the decoder has no return value, and gives up by putting
    // the stream back where it stood.
    EXPECT_EQ(s.Position(), 0);
    // A code size outside 2..9 decodes nothing.
    const uint8_t bad[] = {12, 1, 0, 0};
    TCustomMemoryStream b(bad, 4);
    GifLzwDecompress(&b, 1, 1, pixels.data(), false);
    EXPECT_EQ(b.Position(), 0);
}

namespace {

// The decoder as first written, one code and one byte at a time: the fast paths must give the
// same pixels and leave the stream at the same position.
void PlainLzwDecompress(TStream& stream, int32_t height, int32_t width, uint8_t* pixels, bool interlaced)
{
    // The rule shared by both decoders: success leaves the stream behind the sub-blocks, failure
    // returns it to this position. The comparison test depends on the two agreeing in this.
    const int64_t start = stream.Position();
    uint8_t minSize = 0;
    if (stream.Read(&minSize, 1) != 1 || minSize < 2 || minSize > 9) {
        stream.SetPosition(start);
        return;
    }
    std::vector<uint8_t> data;
    // Joins the sub-blocks into one run of bytes, so that codes may cross block borders. A block
    // cut short by the end of the stream keeps what it has, and is not a failure in itself.
    for (;;) {
        uint8_t length = 0;
        if (stream.Read(&length, 1) != 1 || length == 0)
            break;
        uint8_t block[255];
        const int64_t got = std::max<int64_t>(stream.Read(block, length), 0);
        data.insert(data.end(), block, block + got);
        if (got < length)
            break;
    }
    if (data.empty())
        return;
    // Row order.
    std::vector<int32_t> rows;
    // Lists the rows in the order they are stored. Interlaced, a height of 10 gives 0, 8, 4, 2, 6,
    // 1, 3, 5, 7, 9. Without interlacing just pass 3 runs, from row 0 in steps of 1.
    for (int pass = interlaced ? 0 : 3; pass < 4; ++pass)
        for (int32_t y = interlaced ? std::array{0, 4, 2, 1}[pass] : 0; y < height; y += interlaced ? std::array{8, 8, 4, 2}[pass] : 1)
            rows.push_back(y);
    size_t stored = 0;
    auto put = [&](uint8_t v) {
        // Pixels beyond the image are dropped without a failure, and the width test guards the
        // division. Pixels the data do not reach keep whatever the caller had there.
        if (width > 0 && stored < rows.size() * size_t(width)) {
            pixels[size_t(rows[stored / width]) * width + stored % width] = v;
            ++stored;
        }
    };
    size_t pos = 0;
    uint32_t acc = 0;
    int count = 0;
    // Takes codes from the lowest bits first. Running out of data returns false, which ends the
    // main loop as an ordinary end: a missing end code is accepted.
    auto read = [&](int bits, int& code) {
        while (count < bits) {
            if (pos >= data.size())
                return false;
            acc |= uint32_t(data[pos++]) << count;
            count += 8;
        }
        code = int(acc & ((1u << bits) - 1));
        acc >>= bits;
        count -= bits;
        return true;
    };
    const int clear = 1 << minSize, end = clear + 1, firstFree = clear + 2;
    std::vector<std::vector<uint8_t>> table(4096);
    for (int i = 0; i < clear; ++i)
        table[i] = {uint8_t(i)};
    int size = minSize + 1, next = firstFree, previous = -1, code = 0;
    auto fail = [&] { stream.SetPosition(start); };
    while (read(size, code)) {
        if (code == clear) {
            // Codes after a clear have the initial width again, so they are read at minSize + 1
            // before size itself is reset. Several clears in a row count as one.
            int following = 0;
            bool more = read(minSize + 1, following);
            while (more && following == clear)
                more = read(minSize + 1, following);
            size = minSize + 1;
            next = firstFree;
            previous = -1;
            if (!more)
                return;
            // An end code directly after a clear is accepted if the data are used up; bytes left
            // over make it a failure.
            if (following == end)
                return pos == data.size() ? void() : fail();
            code = following;
        } else if (previous >= 0 && next >= 4096) {
            // This branch stands before the one for the end code, so with a full table even an end
            // code fails. Just a clear code, handled above, can follow.
            return fail();
        } else if (code == end) {
            return;
        }
        if (previous < 0) {
            // The first code after a clear has no earlier string to build on, so no entry is
            // added. A table code here has no meaning yet and is read as index 0.
            if (code >= firstFree)
                code = 0;
            for (uint8_t v : table[code])
                put(v);
            previous = code;
            continue;
        }
        if (code > next)
            return fail();
        std::vector<uint8_t> entry = table[previous];
        // The new entry is the previous string and the first byte of the current one. When the
        // code is the entry being defined, that byte is the previous string's own first: after
        // "7", code == next gives "77". The entry is stored before the output below, which may
        // already need it.
        entry.push_back(code < next ? table[code][0] : table[previous][0]);
        table[next] = entry;
        for (uint8_t v : table[code])
            put(v);
        // The width grows once the next free code no longer fits: with 3-bit codes, when next
        // becomes 8. At 12 bits it stays.
        if (++next == (1 << size) && size < 12)
            ++size;
        previous = code;
    }
}

// Codes packed as the decoder reads them, its code size followed as the table grows.
struct TCodeStream {
    // size and next mirror the decoder's state. If they drift from it, codes are written at a
    // width the decoder does not expect, and the rest of the stream turns into something else.
    int minSize, clear, end, firstFree;
    int size, next;
    // True from the start, as a stream may begin without a clear code and the decoder treats its
    // first code the same way.
    bool afterClear = true;
    std::vector<uint16_t> lengths;  // string length per code, for counting pixels
    int previous = -1;
    int64_t pixels = 0;
    std::vector<uint8_t> bytes;
    uint32_t acc = 0;
    int count = 0;

    explicit TCodeStream(int s)
        : minSize(s), clear(1 << s), end(clear + 1), firstFree(clear + 2), size(s + 1), next(clear + 2), lengths(4096, 1)
    {
    }
    // Writes a code at the current width and changes nothing else. Used on its own it plants codes
    // that the bookkeeping does not know of, which is how the tests make faults.
    void Put(int code)
    {
        acc |= uint32_t(code) << count;
        count += size;
        while (count >= 8) {
            bytes.push_back(uint8_t(acc));
            acc >>= 8;
            count -= 8;
        }
    }
    void Clear()
    {
        // The clear code goes out at the old width; the decoder returns to the initial one after
        // reading it. Resetting size first would write it too narrow.
        Put(clear);
        size = minSize + 1;
        next = firstFree;
        afterClear = true;
    }
    // A code the decoder takes as data (a literal, a table code, or the next free code).
    void Code(int code)
    {
        Put(code);
        if (afterClear) {
            afterClear = false;
            // Follows the decoder, which reads a table code straight after a clear as index 0, so
            // that pixels stays right.
            previous = code >= firstFree ? 0 : code;
            pixels += lengths[previous];
            return;
        }
        if (next < 4096) {
            // The length of the new entry is set before the code's own length is read, because the
            // code may be that very entry.
            lengths[next] = uint16_t(lengths[previous] + 1);
            pixels += lengths[code];
            if (++next == (1 << size) && size < 12)
                ++size;
        }
        previous = code;
    }
    // The caller must send a clear when this is true; Code would add no entry and count no pixels.
    bool Full() const { return !afterClear && next >= 4096; }
    // A random data code: mostly recent table codes, some literals, some next-free codes.
    int Random(std::mt19937& rng) const
    {
        // Straight after a clear no table entry exists, so a literal is the one meaningful choice.
        // Otherwise about a quarter are literals, an eighth of the rest is the code just being
        // defined, and the others come from the last 64 entries, which have long strings.
        if (afterClear || rng() % 4 == 0)
            return int(rng() % unsigned(clear));
        if (rng() % 8 == 0)
            return next;
        const int low = std::max(firstFree, next - 64);
        return next > low ? low + int(rng() % unsigned(next - low)) : int(rng() % unsigned(clear));
    }
    // The data in sub-blocks of random sizes, with the terminator.
    std::vector<uint8_t> Blocks(std::mt19937& rng, bool terminate = true) const
    {
        // Works on a copy with the unfinished byte appended, so the stream itself can go on being
        // written. Random block sizes put codes across block borders at many different bits.
        std::vector<uint8_t> all = bytes, out = {uint8_t(minSize)};
        if (count > 0)
            all.push_back(uint8_t(acc));
        for (size_t at = 0; at < all.size();) {
            const size_t n = std::min<size_t>(1 + rng() % 255, all.size() - at);
            out.push_back(uint8_t(n));
            out.insert(out.end(), all.begin() + long(at), all.begin() + long(at + n));
            at += n;
        }
        if (terminate)
            out.push_back(0);
        return out;
    }
};

}  // namespace

TEST(GifLzw, FastPathsDecodeAsThePlainDecoder)
{
    std::mt19937 rng(17);
    enum Fault { None, PastNext, EarlyEnd, ClearThenEndWithDataLeft, NoClearWhenFull, Truncated, NoTerminator, kFaults };
    int failures = 0, fills = 0;
    for (int round = 0; round < 1500; ++round) {
        // The faults take turns, so 1500 rounds give each of the seven kinds more than 200
        // streams.
        const auto fault = Fault(round % kFaults);
        TCodeStream codes(2 + int(rng() % 8));
        if (rng() % 2)
            codes.Clear();
        // Every fifth round may be long. Filling the table takes up to about 4090 codes without a
        // clear, which the short rounds cannot reach.
        const int n = 1 + int(rng() % (round % 5 == 0 ? 12000 : 600));
        const int faultAt = int(rng() % unsigned(n));
        for (int i = 0; i < n; ++i) {
            // Codes one to three past the next free one have no meaning. Straight after a clear
            // such a code would be read as index 0, so the fault is not planted there.
            if (i == faultAt && fault == PastNext && !codes.afterClear) {
                codes.Put(codes.next + 1 + int(rng() % 3));
            } else if (i == faultAt && fault == EarlyEnd) {
                codes.Put(codes.end);
            } else if (i == faultAt && fault == ClearThenEndWithDataLeft) {
                codes.Clear();
                codes.Put(codes.end);
            }
            if (codes.Full()) {
                ++fills;
                if (fault == NoClearWhenFull) {
                    codes.Put(int(rng() % 4096));
                    break;
                }
                codes.Clear();
                if (rng() % 3 == 0)
                    codes.Clear();  // consecutive clears are one
            } else if (rng() % (n > 5000 ? 9000u : 150u) == 0) {
                codes.Clear();
            }
            codes.Code(codes.Random(rng));
        }
        if (rng() % 3 == 0)
            codes.Clear();  // then the end code with nothing after it: not a failure
        if (rng() % 3 != 0)
            codes.Put(codes.end);
        // Starting at 2 tells a decoder that returns to its own start from one that rewinds to the
        // beginning of the stream.
        std::vector<uint8_t> bytes = {0x21, 0x3B};  // whatever stood before the data
        const auto blocks = codes.Blocks(rng, fault != NoTerminator);
        bytes.insert(bytes.end(), blocks.begin(), blocks.end());
        // Keeps the two leading bytes and anything from none of the data to all but its last byte.
        if (fault == Truncated)
            bytes.resize(2 + rng() % blocks.size());
        else if (fault != NoTerminator)
            bytes.insert(bytes.end(), {0x3B, 0x00, 0x21});
        // An image smaller or larger than the data, by rows or by pass.
        const bool interlaced = rng() % 2;
        // A width of 0 can come up and must store nothing. The height is chosen so that the image
        // wants about as many pixels as the codes give, some 20 more or fewer, as the end of the
        // image is where a fast path can overrun.
        const int32_t width = int32_t(rng() % 3 == 0 ? rng() % 5 : 1 + rng() % 70);
        const int64_t want = std::max<int64_t>(codes.pixels + int64_t(rng() % 41) - 20, 0);
        const int32_t height = width > 0 ? int32_t(std::min<int64_t>(want / width + rng() % 2, 4000)) : int32_t(rng() % 9);
        SCOPED_TRACE(testing::Message() << "round " << round << " fault " << fault << " " << width << "x" << height
                                        << (interlaced ? " interlaced" : ""));
        const size_t area = size_t(std::max(width, 0)) * size_t(std::max(height, 0));
        // Eight spare bytes follow the image. Both buffers are compared whole, so a write past the
        // last pixel shows up there, as does a pixel that just one decoder stored.
        std::vector<uint8_t> expected(area + 8, 0xEE), got(area + 8, 0xEE);
        TCustomMemoryStream plain(bytes.data(), int64_t(bytes.size())), fast(bytes.data(), int64_t(bytes.size()));
        plain.SetPosition(2);
        fast.SetPosition(2);
        PlainLzwDecompress(plain, height, width, expected.data(), interlaced);
        GifLzwDecompress(&fast, height, width, got.data(), interlaced);
        EXPECT_EQ(fast.Position(), plain.Position());
        failures += plain.Position() == 2;
        ASSERT_EQ(got, expected);
    }
    // Every kind of stream came up, failing ones included.
    EXPECT_GT(failures, 200);
    EXPECT_GT(fills, 20);
}

TEST(GifLzw, DecodesAsGiftopnm)
{
    if (access("/usr/bin/giftopnm", X_OK) != 0 || access("/usr/bin/pamtogif", X_OK) != 0)
        GTEST_SKIP() << "needs netpbm's giftopnm and pamtogif";
    std::mt19937 rng(23);
    // Gives one file to netpbm and to our reader and compares the colours. The ASSERT lines leave
    // just this lambda, so later files are still tried after a size mismatch.
    auto decodeBoth = [](const std::vector<uint8_t>& gif) {
        const std::string f = Temp("n.gif");
        WriteFile(f, gif);
        const auto theirs = plindertest::ParsePnm(plindertest::Run("/usr/bin/giftopnm " + plindertest::Quote(f) + " 2>/dev/null"));
        std::filesystem::remove(f);
        auto ours = ReadGif(gif);
        EXPECT_FALSE(ours->aborted);
        const TImage mine = bmptest::ToImage(ours->bitmap, nullptr);
        ASSERT_EQ(mine.w, theirs.w);
        ASSERT_EQ(mine.h, theirs.h);
        long differ = 0;
        for (size_t i = 0; i < size_t(theirs.w) * theirs.h; ++i)
            differ += std::memcmp(&mine.rgba[i * 4], &theirs.rgb[i * 3], 3) != 0;
        EXPECT_EQ(differ, 0);
    };

    // Their encoder: noise that fills the table again and again, and smooth rows with long strings,
    // each plain and interlaced.
    for (const bool noise : {true, false})
        for (const bool interlaced : {false, true}) {
            SCOPED_TRACE(testing::Message() << (noise ? "noise" : "smooth") << (interlaced ? " interlaced" : ""));
            const int w = noise ? 301 : 517, h = noise ? 203 : 97;
            std::string ppm = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    // The colour depends on v alone, which takes at most 251 or 200 values. The
                    // picture therefore fits a GIF table of 256 without losing colours.
                    const int v = noise ? int(rng() % 251) : (x / 9 + y / 5) % 200;
                    ppm += {char(v), char(255 - v), char(v * 7 % 256)};
                }
            const std::string in = Temp("n.ppm");
            WriteFile(in, std::vector<uint8_t>(ppm.begin(), ppm.end()));
            const std::string gif = plindertest::Run("/usr/bin/pamtogif " + std::string(interlaced ? "-interlace " : "") +
                                        plindertest::Quote(in) + " 2>/dev/null");
            std::filesystem::remove(in);
            decodeBoth(std::vector<uint8_t>(gif.begin(), gif.end()));
        }

    // Code streams of our own: every code size, the table filled to 12 bits and cleared at once,
    // doubled clear codes, strings made of the code being defined.
    for (int minSize = 2; minSize <= 8; ++minSize) {
        SCOPED_TRACE(testing::Message() << "code size " << minSize);
        const int w = 97, h = 61 + 7 * minSize;
        TCodeStream codes(minSize);
        codes.Clear();
        while (codes.pixels < int64_t(w) * h) {
            if (codes.Full()) {
                codes.Clear();
                if (minSize % 2)
                    codes.Clear();
            }
            int code = codes.Random(rng);
            // Keeps the stream at exactly w * h pixels. A code not yet defined has no length of
            // its own, so that of the previous string is used, and the + 1 covers the byte it
            // adds. If the string might not fit, a literal adds one pixel.
            if (codes.pixels + codes.lengths[code < codes.next ? code : codes.previous] + 1 > int64_t(w) * h)
                code = int(rng() % unsigned(codes.clear));  // finish with literals
            codes.Code(code);
        }
        codes.Put(codes.end);
        TGifBuilder b(w, h, {}, 7);
        // The builder was given no colours and wrote 0 here. The byte is replaced to announce 256
        // entries, which follow directly behind the 13 header bytes.
        b.bytes[10] = 0x80 | 0x70 | 7;  // a 256-entry gray table
        for (int i = 0; i < 256; ++i)
            b.bytes.insert(b.bytes.end(), {uint8_t(i), uint8_t(i), uint8_t(i)});
        b.bytes.push_back(0x2C);
        b.Word(0);
        b.Word(0);
        b.Word(w);
        b.Word(h);
        b.bytes.push_back(minSize % 2 ? 0x40 : 0);
        const auto blocks = codes.Blocks(rng);
        b.bytes.insert(b.bytes.end(), blocks.begin(), blocks.end());
        decodeBoth(b.Done());
    }
}

// ---------------------------------------------------------------------------------------------

TEST(GifWrite, ImageMagickReadsOurPalette)
{
    if (!bmptest::HaveConvert())
        GTEST_SKIP() << "needs /usr/bin/convert";
    struct Case {
        const char* name;
        int w, h, bits, colours;
        bool interlaced, alpha;
    };
    // Zero colours means a gradient, where the palette may be an approximation. The other cases
    // have few enough colours for their bit depth to be checked for an exact return.
    const Case cases[] = {
        {"8 bits smooth", 61, 37, 8, 0, false, false}, {"8 bits interlaced", 23, 29, 8, 0, true, false},
        {"4 bits, 9 colours", 17, 5, 4, 9, false, false}, {"alpha", 19, 13, 8, 0, false, true},
        {"1x1", 1, 1, 8, 1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto src = TIEBitmap::CreateSized(c.w, c.h, ie24BGR);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                const int k = c.colours ? (x + 2 * y) % c.colours : x * 4 + y * 3;
                *src->PixelRGBAddress(x, y) = TRGB{uint8_t(k * 7), uint8_t(200 - k), uint8_t(k * 3)};
                if (c.alpha)
                    src->SetAlpha(x, y, x < c.w / 2 ? 0 : 255);
            }
        TIOParamsVals params;
        params.BITSPERSAMPLE = c.bits;
        params.GIF_INTERLACED = c.interlaced;
        // The empty comment leaves no trace, and the one of 300 characters has to be split, as a
        // sub-block holds at most 255: it reads back as 255 and 45.
        params.GifCommentList = {"made by", "", std::string(300, 'x')};
        // Starts as true so that the check proves WriteGif has stored the flag.
        bool aborted = true;
        const auto bytes = WriteGif(*src, params, &aborted);
        ASSERT_FALSE(aborted);
        // Our own reader gives the palette pixels; ImageMagick must see the same.
        auto ours = ReadGif(bytes);
        ASSERT_FALSE(ours->aborted);
        EXPECT_EQ(ours->params.GIF_INTERLACED, c.interlaced);
        EXPECT_EQ(ours->params.GifCommentList, (std::vector<std::string>{"made by", std::string(255, 'x'), std::string(45, 'x')}));
        const std::string f = Temp("w.gif");
        WriteFile(f, bytes);
        const TImage im = ImDecode(f);
        std::filesystem::remove(f);
        EXPECT_EQ(CountDiff(bmptest::ToImage(ours->bitmap, ours->mask.get()), im), 0);
        if (c.colours > 0 && c.colours <= (1 << c.bits)) {
            // Few colours come back exactly.
            auto back = ReadGif(bytes);
            for (int y = 0; y < c.h; ++y)
                for (int x = 0; x < c.w; ++x)
                    EXPECT_EQ(*back->bitmap.PixelRGBAddress(x, y), *src->PixelRGBAddress(x, y));
        }
        if (c.alpha) {
            ASSERT_NE(ours->mask, nullptr);
            EXPECT_EQ(ours->mask->ScanLine(0)[0], 0);
            EXPECT_EQ(ours->mask->ScanLine(0)[c.w - 1], 255);
            // The header's table has 256 entries, the control block flags 9 and index 255.
            const uint8_t control[] = {0x21, 0xF9, 0x04};
            // Counted from the introducer, byte 3 holds the flags, 4 and 5 the delay and 6 the
            // transparent index. Flags of 9 are the transparent bit and disposal 2.
            const auto gce = std::search(bytes.begin(), bytes.end(), std::begin(control), std::end(control));
            ASSERT_NE(gce, bytes.end());
            EXPECT_EQ(gce[3], 9);
            EXPECT_EQ(gce[6], 255);
        }
    }
}

TEST(GifWrite, TwoColoursAtOneBitAndFailures)
{
    auto src = TIEBitmap::CreateSized(4, 2, ie24BGR);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            *src->PixelRGBAddress(x, y) = x % 2 ? TRGB{0, 255, 255} : TRGB{0, 0, 255};  // yellow, red
    TIOParamsVals params;
    params.BITSPERSAMPLE = 1;
    const auto bytes = WriteGif(*src, params);
    ASSERT_GT(bytes.size(), 13u + 6);
    EXPECT_EQ(bytes[10], 0x80);  // global table of two entries
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 13, bytes.begin() + 19), (std::vector<uint8_t>{0, 0, 0, 255, 255, 255}));
    auto r = ReadGif(bytes);
    ASSERT_EQ(r->bitmap.PixelFormat(), ie1bit);
    // The leftmost pixel is the highest bit, so red, yellow, red, yellow gives 0101, or 0x50. The
    // row has four pixels, and the mask leaves out the unused low bits.
    EXPECT_EQ(static_cast<uint8_t*>(r->bitmap.Scanline(0))[0] & 0xF0, 0x50);  // red 0, yellow 1

    // No coder, or a stream that takes too little: the abort flag.
    TIOParamsVals none;
    TMemoryStream s;
    std::atomic<bool> aborted{false};
    TIEIOProgress progress;
    progress.Aborting = &aborted;
    // The coder can come from the parameters or from this global hook, so both are cleared. The
    // global one is put back at once, as other tests in the process use it.
    auto saved = IEGifLzwCompressHook;
    IEGifLzwCompressHook = nullptr;
    none.GifLzwEncodeHook = nullptr;
    WriteGifStream(s, src.get(), none, progress);
    IEGifLzwCompressHook = saved;
    EXPECT_TRUE(aborted);
    // Header and two-entry table take 19 bytes, so they fit and the write runs out of room at the
    // image.
    std::vector<uint8_t> room(20);
    TCustomMemoryStream small(room.data(), 20);
    aborted = false;
    params.GifLzwEncodeHook = GifLzwCompress;
    WriteGifStream(small, src.get(), params, progress);
    EXPECT_TRUE(aborted);
}

// ---------------------------------------------------------------------------------------------

TEST(GifComponent, AnimationFramesAreComposed)
{
    const auto dir = Corpus() / "gif-peterdn-suite" / "gifs";
    if (!std::filesystem::exists(dir) || !bmptest::HaveConvert())
        GTEST_SKIP() << "needs the gif-peterdn-suite corpus and /usr/bin/convert";
    // Unlike ReadGif, the component tests put no coder into the parameters and rely on the global
    // hooks.
    IEInstallGifLzwHooks();
    // Restore-to-previous disposal is not part of this composition, so those files are left out.
    for (const char* stem : {"animated_loop", "animated_loop_interlaced", "animated_transparent_frame_norestore_loop",
                             "animated_transparent_frame_restorebackground_loop",
                             "animated_transparent_loop_frames_out_of_bounds"}) {
        for (int frame = 0; frame < 4; ++frame) {
            SCOPED_TRACE(testing::Message() << stem << " frame " << frame);
            TVaruzIrIO io;
            io.Params().GIF_IMAGEINDEX = frame;
            EXPECT_EQ(io.LoadFromFileGIF(dir / (std::string(stem) + ".gif")), 4);
            ASSERT_FALSE(io.Aborting);
            EXPECT_EQ(io.Params().GIF_IMAGEINDEX, frame);
            EXPECT_EQ(io.Params().FILETYPE, 2);
            TIEBitmap& b = *io.IEBitmap();
            // A picture without an alpha channel is compared as opaque; the mask stays null in
            // that case.
            std::unique_ptr<TIEMask> alpha;
            if (b.HasAlphaChannel()) {
                alpha = std::make_unique<TIEMask>();
                b.GetAlphaChannel()->AssignToMask(alpha.get());
            }
            const TImage expected = ImDecode(dir / "frames" / (std::string(stem) + "-" + std::to_string(frame) + ".png"));
            EXPECT_EQ(CountDiff(bmptest::ToImage(b, alpha.get()), expected), 0);
        }
    }
}

TEST(GifComponent, CanvasIsBoundedByWhatTheFramesCanPaint)
{
    IEInstallGifLzwHooks();
    // Puts the global limit back when the test is left, including through a failed ASSERT, which
    // returns early. Otherwise later tests would run with the limit of the last case.
    struct TLimit {
        int64_t saved = IEMaxPixelBytes;
        ~TLimit() { IEMaxPixelBytes = saved; }
    } restore;
    const std::vector<TRGB> table = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    struct Case {
        const char* name;
        int screenW, screenH;
        int left, top;       // of the second 2 x 2 frame; the first is at 0, 0
        int64_t limit;       // bytes a picture may take
        bool fails;
        int32_t w, h;        // of the picture loaded
    };
    // In the second case the frames reach to 3 + 2 = 5 and 1 + 2 = 3, so a canvas of 5 x 3
    // replaces the huge screen. In the third they reach 60002 both ways, beyond 64 MiB even at a
    // byte a pixel. In the last, 640 * 480 = 307200 pixels exceed the limit of 100000 bytes.
    const Case cases[] = {
        {"small frames on a sane screen", 640, 480, 3, 1, 64 << 20, false, 640, 480},
        {"huge screen: the canvas covers the frames", 65535, 65535, 3, 1, 64 << 20, false, 5, 3},
        {"frames scattered over a huge screen", 65535, 65535, 60000, 60000, 64 << 20, true, 0, 0},
        {"a canvas that cannot be had", 640, 480, 3, 1, 100000, true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TGifBuilder gif(c.screenW, c.screenH, table, 1);
        gif.Image(2, 2, {1, 2, 2, 1}, 2);
        gif.Image(2, 2, {3, 3, 3, 3}, 2, false, c.left, c.top);
        const auto bytes = gif.Done();
        IEMaxPixelBytes = c.limit;
        TVaruzIrIO io;
        io.Params().GIF_IMAGEINDEX = 1;
        TCustomMemoryStream s(bytes.data(), static_cast<int64_t>(bytes.size()));
        // The frames are counted even when no canvas can be made for them, so 2 is expected in the
        // failing cases too.
        EXPECT_EQ(io.LoadFromStreamGIF(s), 2);
        EXPECT_EQ(io.Aborting, c.fails);
        if (io.Aborting || c.fails)
            continue;
        TIEBitmap& b = *io.IEBitmap();
        ASSERT_EQ(b.Width(), c.w);
        ASSERT_EQ(b.Height(), c.h);
        EXPECT_EQ(*b.PixelRGBAddress(0, 0), table[1]);
        EXPECT_EQ(*b.PixelRGBAddress(c.left + 1, c.top + 1), table[3]);
        ASSERT_TRUE(b.HasAlphaChannel());
        // The top right corner is free of both frames: the second one starts at row 1, even on the
        // 5 x 3 canvas.
        EXPECT_EQ(b.GetAlpha(c.w - 1, 0), 0);  // the screen's empty background
        EXPECT_EQ(b.GetAlpha(c.left, c.top), 255);
    }

    // A wide frame, then a tall one, on a smaller screen: the canvas grows to hold both.
    TGifBuilder grow(2, 2, table, 1);
    // Neither frame alone is 4 x 4: one gives the width, the other the height. The two pixels
    // checked below lie outside the 2 x 2 screen, at the far end of each frame.
    grow.Image(4, 1, {1, 1, 1, 2}, 2);
    grow.Image(1, 4, {3, 3, 3, 3}, 2);
    const auto bytes = grow.Done();
    TVaruzIrIO io;
    io.Params().GIF_IMAGEINDEX = 1;
    TCustomMemoryStream s(bytes.data(), static_cast<int64_t>(bytes.size()));
    io.LoadFromStreamGIF(s);
    ASSERT_FALSE(io.Aborting);
    ASSERT_EQ(io.IEBitmap()->Width(), 4);
    ASSERT_EQ(io.IEBitmap()->Height(), 4);
    EXPECT_EQ(*io.IEBitmap()->PixelRGBAddress(3, 0), table[2]);
    EXPECT_EQ(*io.IEBitmap()->PixelRGBAddress(0, 3), table[3]);
}

TEST(GifComponent, SavesAndLoadsThroughTheDispatch)
{
    IEInstallGifLzwHooks();
    const std::filesystem::path file = Temp("component.gif");
    TVaruzIrIO io;
    TIEBitmap& b = *io.IEBitmap();
    b.Allocate(9, 4, ie24BGR);
    // The 36 pixels have 36 different colours, well within a table of 256, so the picture must
    // come back exactly.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 9; ++x)
            *b.PixelRGBAddress(x, y) = TRGB{uint8_t(x * 20), uint8_t(y * 50), 7};
    io.Params().GifCommentList = {"saved"};
    io.SaveToFileGIF(file);
    ASSERT_FALSE(io.Aborting);
    TVaruzIrIO back;
    // Loads by the general entry point and not the GIF one, so the format has to be found out; the
    // file type is checked below.
    back.LoadFromFile(file);
    std::filesystem::remove(file);
    ASSERT_FALSE(back.Aborting);
    EXPECT_EQ(back.Params().FILETYPE, 2);
    EXPECT_EQ(back.Params().GifCommentList, (std::vector<std::string>{"saved"}));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 9; ++x)
            EXPECT_EQ(*back.IEBitmap()->PixelRGBAddress(x, y), *b.PixelRGBAddress(x, y));
}

// A two-colour picture with an alpha channel, from rows of 'B' black, 'W' white, and clear
// pixels: '.' over white, ',' over black.
std::unique_ptr<TIEBitmap> Bilevel(const std::vector<std::string>& rows)
{
    // The rows must be of equal length and at least one must be given, as the first sets the
    // width.
    const int w = static_cast<int>(rows[0].size()), h = static_cast<int>(rows.size());
    auto b = TIEBitmap::CreateSized(w, h, ie1bit);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const char c = rows[y][x];
            // Clear pixels get a colour bit too. It must not influence the result, and having both
            // kinds lets a writer that looks at the bit under a clear pixel be caught.
            IESetBit(b->Scanline(y), x, c == 'W' || c == '.');
            b->SetAlpha(x, y, c == 'B' || c == 'W' ? 255 : 0);
        }
    return b;
}

// Requires a bitmap that has an alpha channel: the pointer is used without a check. Bilevel sets
// alpha for each pixel, and the other callers load a GIF with transparent pixels.
TImage WithAlpha(TIEBitmap& b)
{
    TIEMask alpha;
    b.GetAlphaChannel()->AssignToMask(&alpha);
    return bmptest::ToImage(b, &alpha);
}

TEST(GifWrite, TwoColourPicturesKeepTheirTransparency)
{
    struct Case {
        const char* name;
        std::vector<std::string> rows;
        bool oneBitBack;  // black and white with clear fit a two-entry table
    };
    const Case cases[] = {
        {"white on clear", {"W.W,", ",W.W"}, true},
        {"black on clear", {"B.B,", ",B.B"}, true},
        {"black, white and clear", {"BW.,", ",.WB"}, false},
        {"all clear", {".,", ",."}, true},
        {"opaque alpha channel", {"BW", "WB"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto src = Bilevel(c.rows);
        TIOParamsVals params;
        // One bit is asked for in all the cases. Black, white and clear together need three table
        // entries, so that picture cannot come back as 1 bit, yet it must keep its pixels.
        params.BITSPERSAMPLE = 1;
        bool aborted = true;
        const auto bytes = WriteGif(*src, params, &aborted);
        ASSERT_FALSE(aborted);
        auto back = ReadGif(bytes);
        ASSERT_FALSE(back->aborted);
        EXPECT_EQ(back->bitmap.PixelFormat() == ie1bit, c.oneBitBack);
        const TImage expected = WithAlpha(*src);
        EXPECT_EQ(CountDiff(bmptest::ToImage(back->bitmap, back->mask.get()), expected), 0);
        if (bmptest::HaveConvert()) {
            const std::string f = Temp("bilevel.gif");
            WriteFile(f, bytes);
            EXPECT_EQ(CountDiff(ImDecode(f), expected), 0);
            std::filesystem::remove(f);
        }
    }

    // A black-and-white GIF whose black is its transparent colour, opened and saved again.
    TGifBuilder text(4, 2, {{0, 0, 0}, {255, 255, 255}}, 0);
    // Index 0, which is black, is the transparent one. Saving must not turn the clear pixels into
    // visible black, nor the white ones into clear.
    text.Control(1, 0, 0);
    text.Image(4, 2, {0, 1, 1, 0, 1, 0, 0, 1}, 2);
    IEInstallGifLzwHooks();
    const auto original = text.Done();
    TCustomMemoryStream in(original.data(), static_cast<int64_t>(original.size()));
    TVaruzIrIO io;
    io.LoadFromStreamGIF(in);
    ASSERT_FALSE(io.Aborting);
    ASSERT_EQ(io.IEBitmap()->PixelFormat(), ie1bit);
    const TImage opened = WithAlpha(*io.IEBitmap());
    TMemoryStream saved;
    io.SaveToStreamGIF(saved);
    ASSERT_FALSE(io.Aborting);
    // Writing leaves the position behind the data, so the stream is rewound before it is read.
    saved.SetPosition(0);
    TVaruzIrIO again;
    again.LoadFromStreamGIF(saved);
    ASSERT_FALSE(again.Aborting);
    ASSERT_TRUE(again.IEBitmap()->HasAlphaChannel());
    EXPECT_EQ(CountDiff(WithAlpha(*again.IEBitmap()), opened), 0);
}

}  // namespace gif_test

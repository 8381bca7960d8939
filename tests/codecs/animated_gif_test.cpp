// The animated GIF object model on its own: reader decisions, deep copies, the writer and its
// colour tables, the painter's timing, loops and disposal, colour reduction, and damaged files.
#include "animated_gif_support.h"

#include "codecs/GifColorReduction.h"
#include "support/temp_dir.h"
#include "imaging/TIEBitmap.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace animated_gif_test {

using namespace gifanim;

namespace {

std::vector<uint8_t> Bytes(const char* s, size_t n) { return std::vector<uint8_t>(s, s + n); }
void Append(std::vector<uint8_t>& to, const std::vector<uint8_t>& more) { to.insert(to.end(), more.begin(), more.end()); }

// A 2 x 2 screen with a global table of red, green, blue, white.
std::vector<uint8_t> Head()
{
    return Bytes("GIF89a\x02\x00\x02\x00\x81\x00\x00"
                 "\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF\xFF\xFF\xFF",
                 25);
}
std::vector<uint8_t> Control(uint8_t packed, uint16_t delay, uint8_t transparent = 0)
{
    return {0x21, 0xF9, 4, packed, uint8_t(delay), uint8_t(delay >> 8), transparent, 0};
}
// One 2 x 2 frame of a single index (code size 2: clear, index, index, index, index, end).
std::vector<uint8_t> Frame(uint8_t index)
{
    TGIFImage image;
    auto frame = std::make_unique<TGIFSubImage>(&image);
    frame->SetFrameBounds(0, 0, 2, 2);
    std::fill(frame->Data.begin(), frame->Data.end(), index);
    image.Header.ColorMap.AppendColor(0);
    image.Header.ColorMap.AppendColor(0);
    image.Header.ColorMap.AppendColor(0);
    image.Header.ColorMap.AppendColor(0);
    image.AddFrame(std::move(frame));
    TMemoryStream s;
    image.Frame(0)->SaveToStream(s);
    const uint8_t* p = static_cast<const uint8_t*>(s.Memory());
    return std::vector<uint8_t>(p, p + s.Size());
}
std::vector<uint8_t> Loop(uint16_t count, const std::string& id = "NETSCAPE2.0")
{
    std::string b = std::string("\x21\xFF\x0B", 3) + id;
    b += std::string{'\x03', '\x01', char(count & 0xFF), char(count >> 8), '\0'};
    return std::vector<uint8_t>(b.begin(), b.end());
}

// Head, frames of the given indices and delays, trailer.
std::vector<uint8_t> Animation(const std::vector<std::pair<uint8_t, uint16_t>>& frames, int loop = -1, uint8_t disposal = 1)
{
    std::vector<uint8_t> b = Head();
    if (loop >= 0)
        Append(b, Loop(uint16_t(loop)));
    for (const auto& [index, delay] : frames) {
        Append(b, Control(uint8_t(disposal << 2), delay));
        Append(b, Frame(index));
    }
    b.push_back(0x3B);
    return b;
}

// A screen of w x h with a table of red and green and 1 x 1 frames (left, top, colour index),
// each after a graphic control of the disposal method when one is given: a few dozen bytes.
std::vector<uint8_t> SparseScreen(uint16_t w, uint16_t h, const std::vector<std::array<uint16_t, 3>>& frames,
                                  int disposal = -1)
{
    std::vector<uint8_t> b = Bytes("GIF89a", 6);
    Append(b, {uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8), 0x80, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0});
    for (const auto& [left, top, index] : frames) {
        if (disposal >= 0)
            Append(b, Control(uint8_t(disposal << 2), 5));
        Append(b, {0x2C, uint8_t(left), uint8_t(left >> 8), uint8_t(top), uint8_t(top >> 8), 1, 0, 1, 0, 0});
        // Code size 2: clear, the index, end, in 3-bit codes.
        Append(b, {2, 2, uint8_t(0x44 | index << 3), 1, 0});
    }
    b.push_back(0x3B);
    return b;
}

}  // namespace

TEST(AnimatedGifReader, FileLayoutsThatStillLoad)
{
    const std::vector<uint8_t> plain = Animation({{0, 10}, {1, 10}});
    std::vector<uint8_t> prefixed = Bytes("junk", 4);
    Append(prefixed, plain);
    std::vector<uint8_t> lower = plain;
    std::memcpy(lower.data(), "gif", 3);
    std::vector<uint8_t> noTrailer(plain.begin(), plain.end() - 1);
    for (const auto& bytes : {plain, prefixed, lower, noTrailer}) {
        auto image = Load(bytes);
        ASSERT_EQ(image->Count(), 2);
        EXPECT_EQ(image->Frame(1)->Data, std::vector<uint8_t>(4, 1));
    }
    // A graphic control extension followed by the trailer is an empty frame holding it.
    std::vector<uint8_t> dangling = Head();
    Append(dangling, Frame(2));
    Append(dangling, Control(0, 7));
    dangling.push_back(0x3B);
    auto image = Load(dangling);
    ASSERT_EQ(image->Count(), 2);
    EXPECT_TRUE(image->Frame(1)->Empty());
    EXPECT_EQ(image->Frame(1)->Delay(), 7);
}

TEST(AnimatedGifReader, ExtensionsAndTheirClasses)
{
    std::vector<uint8_t> b = Head();
    Append(b, Loop(3, "ANIMEXTS1.0"));
    Append(b, Bytes("\x21\xFF\x0A" "ABCDEFGHIJ" "\x02xy\x00", 17));  // block size 10
    Append(b, Bytes("\x21\xFE\x03one\x00", 7));
    Append(b, Frame(0));
    b.push_back(0x3B);
    auto image = Load(b);
    ASSERT_EQ(image->Count(), 1);
    const auto& ext = image->Frame(0)->Extensions;
    ASSERT_EQ(ext.size(), 3u);
    auto* loop = dynamic_cast<TGIFAppExtNSLoop*>(ext[0].get());
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(loop->LoopCount, 3);
    auto* unknown = dynamic_cast<TGIFUnknownAppExtension*>(ext[1].get());
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(unknown->Identifier[10], 0);
    ASSERT_EQ(unknown->Blocks.size(), 1u);
    EXPECT_EQ(dynamic_cast<TGIFCommentExtension*>(ext[2].get())->Text, std::vector<std::string>{"one"});

    // A label the format does not define ends the load, and the stream is back where it was.
    std::vector<uint8_t> bad = Bytes("xyz", 3);
    Append(bad, Head());
    Append(bad, Bytes("\x21\x02\x01z\x00", 5));
    Append(bad, Frame(0));
    TCustomMemoryStream s(bad.data(), int64_t(bad.size()));
    s.SetPosition(3);
    TGIFImage failed;
    EXPECT_THROW(failed.LoadFromStream(s), GIFException);
    EXPECT_EQ(s.Position(), 3);
}

TEST(AnimatedGifReader, DescriptorsAndImageData)
{
    // Width 0: the frame takes the logical screen's size, with a warning.
    std::vector<uint8_t> zero = Head();
    Append(zero, Bytes("\x2C\x00\x00\x00\x00\x00\x00\x02\x00\x00\x02\x02\x84\x51\x00", 15));
    zero.push_back(0x3B);
    int warnings = 0;
    auto image = Load(zero, &warnings);
    ASSERT_EQ(image->Count(), 1);
    EXPECT_EQ(image->Frame(0)->Width, 2);
    EXPECT_EQ(image->Frame(0)->Height, 2);
    EXPECT_GE(warnings, 1);

    // Cut inside the image data: the frame keeps its fill (the transparent index) and warns.
    std::vector<uint8_t> cut = Head();
    Append(cut, Control(1, 0, 3));
    const std::vector<uint8_t> frame = Frame(1);
    cut.insert(cut.end(), frame.begin(), frame.begin() + 12);  // descriptor, code size, part of a block
    warnings = 0;
    image = Load(cut, &warnings);
    ASSERT_EQ(image->Count(), 1);
    EXPECT_EQ(image->Frame(0)->Data.size(), 4u);
    EXPECT_EQ(image->Frame(0)->Data.back(), 3);
    EXPECT_GE(warnings, 1);

    // Cut inside a descriptor or a colour table fails.
    for (size_t keep : {size_t(15), size_t(36), size_t(40)}) {
        std::vector<uint8_t> shorter = Animation({{0, 0}});
        shorter.resize(keep);
        EXPECT_THROW(Load(shorter), GIFException) << keep;
    }

    // Code size 12 and above: the clear code would not fit the table.
    std::vector<uint8_t> large = Head();
    Append(large, Bytes("\x2C\x00\x00\x00\x00\x02\x00\x02\x00\x00\x0C\x01\x00\x00", 14));
    large.push_back(0x3B);
    try {
        Load(large);
        ADD_FAILURE() << "a code size of 12 loaded";
    } catch (const GIFException& e) {
        EXPECT_STREQ(e.what(), "ClearCode too large");
    }

    // Without any clear code the first one is implied: codes 1, 1, 2 (index 2), end.
    std::vector<uint8_t> noClear = Head();
    Append(noClear, Bytes("\x2C\x00\x00\x00\x00\x02\x00\x02\x00\x00\x02\x02\x49\x0A\x00", 15));
    noClear.push_back(0x3B);
    image = Load(noClear);
    ASSERT_EQ(image->Count(), 1);
    EXPECT_EQ(image->Frame(0)->Data, (std::vector<uint8_t>{1, 1, 1, 0}));
}

TEST(AnimatedGifModel, CopiesOwnTheirExtensions)
{
    std::vector<uint8_t> b = Head();
    Append(b, Loop(5));
    std::vector<uint8_t> comment = {0x21, 0xFE, 255};  // one line of 300 characters, in two pieces
    comment.insert(comment.end(), 255, 'a');
    comment.push_back(45);
    comment.insert(comment.end(), 45, 'b');
    comment.push_back(0);
    Append(b, comment);
    Append(b, Control(1, 20, 2));
    Append(b, Frame(2));
    b.push_back(0x3B);
    auto source = Load(b);
    ASSERT_EQ(source->Count(), 1);
    // Read as two lines (255 and 45); written and read back they stay two lines.
    source->AnimationOptions = 223;
    TGIFImage copy;
    copy.Assign(source.get());
    EXPECT_FALSE(copy.Equals(source.get()));
    EXPECT_EQ(copy.AnimationOptions, 223);
    ASSERT_EQ(copy.Count(), 1);
    TGIFSubImage& frame = *copy.Frame(0);
    for (const auto& extension : frame.Extensions)
        EXPECT_EQ(extension->Frame(), &frame);
    EXPECT_EQ(frame.GraphicControlExtension->Delay, 20);
    EXPECT_TRUE(frame.Transparent);
    auto* loop = dynamic_cast<TGIFAppExtNSLoop*>(frame.Extensions[0].get());
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(loop->LoopCount, 5);
    EXPECT_EQ(loop->BufferSize, 0u);

    // A comment line of 300 characters is written in two pieces and read back as two lines;
    // an empty line is not written at all.
    TGIFCommentExtension made(&frame);
    made.Text = {std::string(300, 'c'), std::string()};
    TMemoryStream s;
    made.SaveToStream(s);
    s.SetPosition(0);
    TGIFCommentExtension read(&frame);
    read.LoadFromStream(s);
    ASSERT_EQ(read.Text.size(), 2u);
    EXPECT_EQ(read.Text[0].size(), 255u);
    EXPECT_EQ(read.Text[1].size(), 45u);
}

TEST(AnimatedGifWriter, TablesAndRefusals)
{
    TGIFImage empty;
    TMemoryStream s;
    EXPECT_THROW(empty.SaveToStream(s), GIFException);

    TGIFImage image;
    for (int i = 0; i < 256; ++i)
        image.Header.ColorMap.AppendColor(GIFColor(uint8_t(i), 0, 0));
    EXPECT_THROW(image.Header.ColorMap.AppendColor(1), GIFException);
    EXPECT_THROW(image.Header.ColorMap.RemoveColor(256), GIFException);
    EXPECT_EQ(image.Header.ColorMap.FindColor(GIFColor(7, 0, 0)), 7);

    // A small global table beside a larger local one: the header describes the global table as
    // written, so the file reads back whole.
    TGIFImage mixed;
    mixed.Header.ColorMap.AppendColor(GIFColor(255, 0, 0));
    mixed.Header.ColorMap.AppendColor(GIFColor(0, 0, 255));
    auto frame = std::make_unique<TGIFSubImage>(&mixed);
    frame->SetFrameBounds(0, 0, 4, 1);
    for (int i = 0; i < 200; ++i)
        frame->ColorMap.AppendColor(GIFColor(0, uint8_t(i), 0));
    frame->Data = {0, 50, 100, 199};
    mixed.AddFrame(std::move(frame));
    auto second = std::make_unique<TGIFSubImage>(&mixed);
    second->SetFrameBounds(0, 0, 4, 1);
    second->Data = {1, 0, 1, 0};
    mixed.AddFrame(std::move(second));
    TMemoryStream out;
    mixed.SaveToStream(out);
    const std::vector<uint8_t> bytes(static_cast<uint8_t*>(out.Memory()), static_cast<uint8_t*>(out.Memory()) + out.Size());
    auto back = Load(bytes);
    ASSERT_EQ(back->Count(), 2);
    EXPECT_EQ(back->Header.ColorMap.Count(), 2);
    EXPECT_EQ(back->Frame(0)->Data, (std::vector<uint8_t>{0, 50, 100, 199}));
    EXPECT_EQ(back->Frame(1)->Data, (std::vector<uint8_t>{1, 0, 1, 0}));
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), "GIF87a");

    // Sorting by use puts the most used entry first, remaps the pixels and cuts unused entries.
    TGIFLocalColorMap& table = back->Frame(0)->ColorMap;
    back->Frame(0)->Data = {3, 3, 3, 1};
    EXPECT_TRUE(table.SortByUsage());
    EXPECT_EQ(table.Count(), 2);
    EXPECT_EQ(back->Frame(0)->Data, (std::vector<uint8_t>{0, 0, 0, 1}));
    EXPECT_EQ(table.Entry(0)[1], 3);
    // Already in order: nothing changes, unused entries stay.
    back->Frame(1)->ColorMap.AppendColor(1);
    back->Frame(1)->ColorMap.AppendColor(2);
    back->Frame(1)->ColorMap.AppendColor(3);
    back->Frame(1)->Data = {0, 0, 1, 0};
    EXPECT_TRUE(back->Frame(1)->ColorMap.SortByUsage());
    EXPECT_EQ(back->Frame(1)->ColorMap.Count(), 3);
}

// Pictures of 1 bit, of 4 and 8 bits with a palette, and of 8-bit gray become frames with their
// own indices and colours, not reduced to another palette.
TEST(AnimatedGifFrameImport, PalettedAndGrayPicturesKeepTheirColours)
{
    struct TCase {
        const char* what;
        TIEPixelFormat format;
        int32_t colours;
    };
    const TCase cases[] = {
        {"1-bit", ie1bit, 2},
        {"4-bit paletted", ie8pal, 16},
        {"8-bit paletted", ie8pal, 256},
        {"8-bit gray", ie8gray, 256},
    };
    const int32_t w = 32, h = 8;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        TIEBitmap picture(w, h, c.format);
        std::vector<uint32_t> expected;  // 0xAARRGGBB of each pixel
        for (int32_t y = 0; y < h; ++y) {
            auto* row = static_cast<uint8_t*>(picture.Scanline(y));
            for (int32_t x = 0; x < w; ++x) {
                const uint8_t v = uint8_t((x * 5 + y * 37) % c.colours);
                TRGB colour{v, v, v};
                if (c.format == ie1bit) {
                    row[x / 8] = uint8_t(v ? row[x / 8] | 0x80 >> (x % 8) : row[x / 8] & ~(0x80 >> (x % 8)));
                    colour = v ? TRGB{255, 255, 255} : TRGB{0, 0, 0};
                } else {
                    row[x] = v;
                }
                if (c.format == ie8pal)
                    colour = TRGB{uint8_t(v * 3), uint8_t(255 - v), uint8_t(v * 7)};
                expected.push_back(0xFF000000u | uint32_t(colour.r) << 16 | uint32_t(colour.g) << 8 | colour.b);
            }
        }
        if (c.format == ie8pal)
            for (int32_t i = 0; i < c.colours; ++i)
                picture.SetPalette(i, TRGB{uint8_t(i * 3), uint8_t(255 - i), uint8_t(i * 7)});
        TGIFImage image;
        ASSERT_EQ(image.AddFrame(picture), 0);
        const TGIFSubImage& frame = *image.Frame(0);
        for (int32_t i = 0; i < w * h; ++i) {
            const uint8_t v = uint8_t((i % w * 5 + i / w * 37) % c.colours);
            ASSERT_EQ(frame.Data[size_t(i)], v) << "pixel " << i;
        }
        const TComposed composed = Compose(image, aoMaskTransparent);
        ASSERT_EQ(composed.frames.size(), 1u);
        EXPECT_EQ(composed.frames[0], expected);
    }
}

TEST(AnimatedGifPainter, DelaysInTwelveMillisecondUnits)
{
    struct TCase {
        uint16_t delay;
        uint16_t options;
        int32_t speed;
        int32_t wait;
    } cases[] = {
        {0, aoThreaded | aoPlayFrames, 100, 120},       // no delay: 10 units
        {1, aoThreaded | aoPlayFrames, 100, 36},        // at least 3 units
        {2, aoThreaded | aoPlayFrames, 100, 36},
        {5000, aoThreaded | aoPlayFrames, 100, 60000},  // as is on a painter of its own
        {5000, aoPlayFrames, 100, 12000},               // cut to 1000 units otherwise
        {10, aoThreaded | aoPlayFrames, 200, 60},
        {10, aoThreaded | aoPlayFrames, 0, TGIFPainter::kPaused},
    };
    for (const TCase& c : cases) {
        auto image = Load(Animation({{0, c.delay}, {1, c.delay}}));
        image->PlaybackSpeedPercent = c.speed;
        TGIFPainter painter(image.get(), 2, 2, c.options);
        int32_t wait = painter.Step(1000);
        // Without a painter thread of its own the first frame also waits one unit.
        if (!(c.options & aoThreaded)) {
            EXPECT_EQ(wait, 12);
            wait = painter.Step(1012);
        }
        EXPECT_EQ(wait, c.wait) << c.delay << " at " << c.speed;
    }
    // Time spent beyond the last wait is half taken off the next one.
    auto image = Load(Animation({{0, 10}, {1, 10}, {2, 10}}));
    TGIFPainter painter(image.get(), 2, 2, aoThreaded | aoPlayFrames);
    EXPECT_EQ(painter.Step(0), 120);
    EXPECT_EQ(painter.Step(140), 110);
}

TEST(AnimatedGifPainter, LoopCounts)
{
    auto passes = [](const std::vector<uint8_t>& bytes, uint16_t options, int32_t maxSteps = 100) {
        auto image = Load(bytes);
        int32_t painted = 0;
        image->OnFramePainted = [&painted](TGIFPainter*) { ++painted; };
        TGIFPainter painter(image.get(), 2, 2, options);
        int64_t now = 0;
        for (int32_t i = 0; i < maxSteps; ++i) {
            const int32_t wait = painter.Step(now);
            if (wait < 0)
                break;
            now += wait;
        }
        return painted;
    };
    const uint16_t repeat = aoThreaded | aoPlayFrames | aoRepeat;
    EXPECT_EQ(passes(Animation({{0, 5}, {1, 5}}), repeat), 2);              // no loop extension: once
    EXPECT_EQ(passes(Animation({{0, 5}, {1, 5}}, 3), repeat), 6);           // three times in all
    EXPECT_EQ(passes(Animation({{0, 5}, {1, 5}}, 0), repeat), 100);         // endless
    EXPECT_EQ(passes(Animation({{0, 5}, {1, 5}}, 0), aoPlayFrames | aoRepeat), 2);  // unthreaded: once
    EXPECT_EQ(passes(Animation({{0, 5}, {1, 5}}, 1), 223), 100);            // the viewer's options
    EXPECT_EQ(passes(Animation({{0, 5}}), 223), 1);                         // one frame never plays
    EXPECT_EQ(passes(Animation({{0, 5}, {1, 5}}, 0), repeat | aoRepeatForever, 7), 7);

    // Stopping, or freeing the image, ends the painter.
    auto image = Load(Animation({{0, 5}, {1, 5}}, 0));
    auto painter = std::make_unique<TGIFPainter>(image.get(), 2, 2, 223);
    EXPECT_GE(painter->Step(0), 0);
    image.reset();
    EXPECT_EQ(painter->Owner(), nullptr);
    EXPECT_EQ(painter->Step(100), TGIFPainter::kEnded);
}

TEST(AnimatedGifPainter, DisposalMethods)
{
    // Frame 0 fills the screen red; frame 1 paints a blue left column with the given disposal;
    // frame 2 paints nothing visible (transparent everywhere).
    auto play = [](uint8_t disposal) {
        std::vector<uint8_t> b = Head();
        Append(b, Control(1 << 2, 5));
        Append(b, Frame(0));
        Append(b, Control(uint8_t(disposal << 2), 5));
        Append(b, Bytes("\x2C\x00\x00\x00\x00\x01\x00\x02\x00\x00\x02\x02\x94\x0A\x00", 15));  // 1 x 2 of index 2
        Append(b, Control(1 | 1 << 2, 5, 3));
        Append(b, Frame(3));
        b.push_back(0x3B);
        auto image = Load(b);
        return Compose(*image, aoMaskTransparent | aoPlayFrames | aoThreaded);
    };
    const uint32_t red = 0xFFFF0000u, blue = 0xFF0000FFu;
    const TComposed keep = play(1), background = play(2), previous = play(3);
    ASSERT_EQ(keep.frames.size(), 3u);
    EXPECT_EQ(keep.frames[1], (std::vector<uint32_t>{blue, red, blue, red}));
    EXPECT_EQ(keep.frames[2], keep.frames[1]);
    // Restored to what was under the picture (transparent).
    EXPECT_EQ(background.frames[2], (std::vector<uint32_t>{0, red, 0, red}));
    EXPECT_EQ(previous.frames[1], keep.frames[1]);
    EXPECT_EQ(previous.frames[2], (std::vector<uint32_t>{red, red, red, red}));
}

// The methods 4 to 7, which the format leaves undefined, and method 3 after one of them: every
// frame is drawn, each picture as ImageMagick's coalesce and gifsicle's unoptimize compose it.
TEST(AnimatedGifPainter, UndefinedDisposalMethodsPlayAsOtherReadersPlayThem)
{
    if (!plindertest::HaveConvert() || !std::filesystem::exists("/usr/bin/gifsicle"))
        GTEST_SKIP() << "needs /usr/bin/convert and /usr/bin/gifsicle";
    // A column of one index, 1 x 2 at column left (code size 2: clear, index, index, end).
    const auto column = [](uint8_t left, uint8_t index) {
        const uint16_t codes = uint16_t(4 | index << 3 | index << 6 | 5 << 9);
        return std::vector<uint8_t>{0x2C, left, 0, 0, 0, 1, 0, 2, 0, 0, 2, 2, uint8_t(codes), uint8_t(codes >> 8), 0};
    };
    plindertest::TTempDir dir("gifdisposal");
    for (const uint8_t undefined : {4, 5, 6, 7}) {
        SCOPED_TRACE("method " + std::to_string(undefined));
        // Red; a blue left column kept by the undefined method; a green right column put back by
        // method 3; a transparent frame that shows what method 3 left.
        std::vector<uint8_t> b = Head();
        Append(b, Control(1 << 2, 5));
        Append(b, Frame(0));
        Append(b, Control(uint8_t(undefined << 2), 5));
        Append(b, column(0, 2));
        Append(b, Control(3 << 2, 5));
        Append(b, column(1, 1));
        Append(b, Control(1 | 1 << 2, 5, 3));
        Append(b, Frame(3));
        b.push_back(0x3B);
        const std::filesystem::path file = dir.Write("undefined.gif", std::string(b.begin(), b.end()));
        const std::vector<uint8_t> coalesced = ImRgba(plindertest::Quote(file) + " -coalesce");
        const std::filesystem::path whole = dir / "unoptimized.gif";
        plindertest::Run("/usr/bin/gifsicle --unoptimize " + plindertest::Quote(file) + " -o " + plindertest::Quote(whole));
        const std::vector<uint8_t> unoptimized = ImRgba(plindertest::Quote(whole) + " -coalesce");
        auto image = Load(b);
        for (const uint16_t options : {uint16_t(aoMaskTransparent | aoPlayFrames | aoThreaded), uint16_t(223)}) {
            // The viewer's options repeat for ever: one pass is compared.
            const TComposed ours = Compose(*image, options, 4);
            ASSERT_EQ(ours.frames.size(), 4u);
            ASSERT_EQ(coalesced.size(), 4u * 4 * 4);
            ASSERT_EQ(unoptimized, coalesced);
            for (size_t i = 0; i < ours.frames.size(); ++i)
                EXPECT_EQ(Differences(ours.frames[i], coalesced.data() + i * 16, 4), 0) << "frame " << i;
        }
    }
}

// Fifty bytes may claim a screen of 20000 x 20000: the painter keeps pixels only as far as the
// frames reach on it, and none when even that is beyond what the frames could paint.
TEST(AnimatedGifPainter, AHugeScreenCostsNoMoreThanItsFrames)
{
    const uint32_t red = 0xFFFF0000u, green = 0xFF00FF00u;
    const std::vector<uint8_t> corner = SparseScreen(20000, 20000, {{0, 0, 0}, {0, 0, 1}});
    ASSERT_EQ(corner.size(), 50u);
    auto image = Load(corner);
    ASSERT_EQ(image->Count(), 2);
    EXPECT_EQ(GifCanvasArea(*image, 20000, 20000, 223), (TGIFRect{0, 0, 1, 1}));
    const TComposed played = Compose(*image, 223, 3);
    ASSERT_GE(played.frames.size(), 2u);
    EXPECT_EQ(played.frames[0], std::vector<uint32_t>{red});
    EXPECT_EQ(played.frames[1], std::vector<uint32_t>{green});

    // Restored to the background between frames, on the part that is kept.
    image = Load(SparseScreen(20000, 20000, {{0, 0, 0}, {1, 0, 1}}, 2));
    EXPECT_EQ(GifCanvasArea(*image, 20000, 20000, 223), (TGIFRect{0, 0, 2, 1}));
    const TComposed restored = Compose(*image, aoMaskTransparent | aoPlayFrames | aoThreaded);
    ASSERT_EQ(restored.frames.size(), 2u);
    EXPECT_EQ(restored.frames[0], (std::vector<uint32_t>{red, 0}));
    EXPECT_EQ(restored.frames[1], (std::vector<uint32_t>{0, green}));

    // Frames at opposite corners span the whole screen: nothing is composed, the painter ends.
    image = Load(SparseScreen(20000, 20000, {{0, 0, 0}, {19999, 19999, 1}}));
    EXPECT_EQ(GifCanvasArea(*image, 20000, 20000, 223), TGIFRect{});
    TGIFPainter refused(image.get(), 20000, 20000, 223);
    EXPECT_EQ(refused.Step(0), TGIFPainter::kEnded);
    EXPECT_TRUE(refused.Target().Pixels.empty());

    // A screen of ordinary size is composed whole, however little its frames cover.
    image = Load(SparseScreen(3000, 2000, {{0, 0, 0}, {0, 0, 1}}));
    EXPECT_EQ(GifCanvasArea(*image, 3000, 2000, 223), (TGIFRect{0, 0, 3000, 2000}));
}

TEST(GifColorReduction, LookupsAndMethods)
{
    TNetscapeColorLookup web;
    uint8_t r = 255, g = 255, b = 255;
    EXPECT_EQ(web.Lookup(r, g, b), 215);
    r = g = b = 128;
    EXPECT_EQ(web.Lookup(r, g, b), 86);
    EXPECT_EQ(r, 102);
    TGrayScaleLookup gray;
    r = 255, g = b = 0;
    EXPECT_EQ(gray.Lookup(r, g, b), 76);
    r = 0, g = 255, b = 0;
    EXPECT_EQ(gray.Lookup(r, g, b), 149);

    TIEBitmap source(3, 1, ie24BGR);
    auto* px = static_cast<TRGB*>(source.Scanline(0));
    px[0] = {0, 0, 100};
    px[1] = {0, 0, 100};
    px[2] = {0, 0, 100};
    // Floyd-Steinberg walks a single row left to right: 100 -> 102, the error -2 carries right.
    TFloydSteinbergDitherer fs(&web, 3);
    std::vector<int32_t> columns;
    for (int i = 0; i < 3; ++i) {
        columns.push_back(fs.Column());
        fs.MapDithered(100, 0, 0);
    }
    EXPECT_EQ(columns, (std::vector<int32_t>{0, 1, 2}));
    fs.NextRow();
    EXPECT_EQ(fs.Column(), 2);
    EXPECT_EQ(fs.Direction(), -1);

    TGIFReduction kept = ReduceToPalette(source, 0, 0, 8, nullptr);
    EXPECT_EQ(kept.bitmap->PixelFormat(), ie24BGR);
    TGIFReduction none = ReduceToPalette(source, 10, 0, 8, nullptr);
    EXPECT_TRUE(none.bitmap->IsEmpty());
    TGIFReduction webbed = ReduceToPalette(source, 6, 1, 8, nullptr);
    ASSERT_EQ(webbed.bitmap->PixelFormat(), ie8pal);
    EXPECT_EQ(webbed.palette.size(), 216u * 3);
    EXPECT_EQ(static_cast<uint8_t*>(webbed.bitmap->Scanline(0))[0], 2 * 36);
    EXPECT_THROW(BuildQuantizedPalette(source, 16, 9, false), GIFException);
}

TEST(GifColorReduction, PictureWithAlphaBecomesATransparentFrame)
{
    TIEBitmap picture(4, 1, ie24BGR);
    auto* px = static_cast<TRGB*>(picture.Scanline(0));
    for (int x = 0; x < 4; ++x)
        px[x] = {uint8_t(x * 60), 0, 0};
    picture.SetAlpha(0, 0, 0);
    picture.SetAlpha(1, 0, 255);
    picture.SetAlpha(2, 0, 255);
    picture.SetAlpha(3, 0, 255);
    TGIFImage image;
    image.ReductionMethod = 0;  // keep the colours: a table of the colours met
    ASSERT_EQ(image.AddFrame(picture), 0);
    TGIFSubImage& frame = *image.Frame(0);
    EXPECT_EQ(image.Width(), 4);
    ASSERT_TRUE(frame.Transparent);
    ASSERT_NE(frame.GraphicControlExtension, nullptr);
    const uint8_t t = frame.GraphicControlExtension->TransparentColorIndex;
    EXPECT_EQ(frame.Data[0], t);
    EXPECT_NE(frame.Data[1], t);
    const TComposed composed = Compose(image, aoMaskTransparent);
    ASSERT_EQ(composed.frames.size(), 1u);
    EXPECT_EQ(composed.frames[0][0] >> 24, 0u);
    EXPECT_EQ(composed.frames[0][3], 0xFF0000B4u);
}

// Damaged files end cleanly: every cut of an animation, frames outside the screen, bad codes,
// and ten thousand empty frames.
TEST(AnimatedGifDamage, EndsCleanlyAndBounded)
{
    const std::vector<uint8_t> whole = Animation({{0, 5}, {1, 5}, {2, 5}}, 0, 2);
    for (size_t keep = 0; keep < whole.size(); ++keep) {
        std::vector<uint8_t> cut(whole.begin(), whole.begin() + keep);
        try {
            auto image = Load(cut);
            Compose(*image, 223, 10);
        } catch (const GIFException&) {
        }
    }
    // A frame far outside the screen is clipped away; one across the edge is clipped.
    std::vector<uint8_t> outside = Head();
    Append(outside, Bytes("\x2C\xF0\xFF\xF0\xFF\x02\x00\x02\x00\x00\x02\x02\x84\x51\x00", 15));
    Append(outside, Bytes("\x2C\x01\x00\x01\x00\x02\x00\x02\x00\x00\x02\x02\x84\x51\x00", 15));
    outside.push_back(0x3B);
    auto image = Load(outside);
    ASSERT_EQ(image->Count(), 2);
    const TComposed composed = Compose(*image);
    ASSERT_EQ(composed.frames.size(), 2u);
    EXPECT_EQ(composed.frames[1], (std::vector<uint32_t>{0, 0, 0, 0xFFFF0000u}));
    // Codes past the table and a code size of 0.
    for (const char* data : {"\x02\x03\xFF\xFF\xFF\x00", "\x00\x03\xAA\x55\x0F\x00", "\x0B\x03\xFF\xFF\xFF\x00"}) {
        std::vector<uint8_t> bad = Head();
        Append(bad, Bytes("\x2C\x00\x00\x00\x00\x02\x00\x02\x00\x00", 10));
        Append(bad, Bytes(data, 6));
        bad.push_back(0x3B);
        image = Load(bad);
        ASSERT_EQ(image->Count(), 1);
        Compose(*image);
    }
    // Ten thousand empty frames (extensions before the trailer, zero-sized frames of a 0 x 0
    // screen) load with work in proportion to the file and play nothing. A byte looked at and
    // stepped back over is read again, but no frame reads far ahead of its own data.
    std::vector<uint8_t> many = Bytes("GIF89a\x00\x00\x00\x00\x00\x00\x00", 13);
    for (int i = 0; i < 10000; ++i)
        Append(many, Bytes("\x21\xF9\x04\x00\x00\x00\x00\x00\x2C\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00", 20));
    many.push_back(0x3B);
    struct TCountingStream : TCustomMemoryStream {
        using TCustomMemoryStream::TCustomMemoryStream;
        int64_t Read(void* buffer, int64_t count) override
        {
            const int64_t got = TCustomMemoryStream::Read(buffer, count);
            bytesRead += got;
            return got;
        }
        int64_t bytesRead = 0;
    };
    TCountingStream counted(many.data(), int64_t(many.size()));
    image = std::make_unique<TGIFImage>();
    image->LoadFromStream(counted);
    EXPECT_EQ(image->Count(), 10000);
    EXPECT_LE(counted.bytesRead, 3 * int64_t(many.size()));
    EXPECT_EQ(image->PixelsHeld(), 0);
    EXPECT_EQ(Compose(*image, 223).frames.size(), 0u);
    // A frame that claims far more pixels than its bytes can hold is refused before allocating.
    std::vector<uint8_t> huge = Bytes("GIF89a\xFF\xFF\xFF\xFF\x00\x00\x00", 13);
    Append(huge, Bytes("\x2C\x00\x00\x00\x00\xFF\xFF\xFF\xFF\x00\x02\x02\x84\x51\x00", 15));
    huge.push_back(0x3B);
    EXPECT_THROW(Load(huge), GIFException);
}

}  // namespace animated_gif_test

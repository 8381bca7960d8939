// An animation played from its bytes: the first picture comes before the later frames are read,
// the pictures are those ImageMagick's coalesce makes, also when the frames' pixels are let go
// and decoded again, the pixels held stay within the budget whatever the number of frames, and a
// damaged file plays the frames before the damage.
#include "animated_gif_support.h"

#include "codecs/AnimatedGifSource.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace animated_gif_source_test {

using namespace gifanim;
using plindertest::Quote;
using plindertest::ReadFile;

namespace {

constexpr uint16_t kViewerOptions = 223;

std::vector<uint8_t> Bytes(const char* s, size_t n) { return std::vector<uint8_t>(s, s + n); }

std::unique_ptr<TGIFFrameSource> Source(const std::vector<uint8_t>& bytes, int64_t budget)
{
    auto copy = std::make_shared<std::vector<uint8_t>>(bytes);
    struct TOwnedBytes : TCustomMemoryStream {
        explicit TOwnedBytes(std::shared_ptr<std::vector<uint8_t>> b)
            : TCustomMemoryStream(b->data(), int64_t(b->size())), bytes(std::move(b))
        {
        }
        std::shared_ptr<std::vector<uint8_t>> bytes;
    };
    return std::make_unique<TGIFFrameSource>(std::make_unique<TOwnedBytes>(copy), kViewerOptions, budget);
}

// Pictures of the source until count of them were taken or playing ended.
std::vector<TGIFComposedFrame> Take(TGIFFrameSource& source, size_t count)
{
    std::vector<TGIFComposedFrame> out;
    TGIFComposedFrame frame;
    while (out.size() < count && source.Next(frame))
        out.push_back(frame);
    return out;
}

// The same pictures from the whole image read at once, as the viewer played it before.
TComposed Whole(const std::vector<uint8_t>& bytes, int32_t steps)
{
    auto image = Load(bytes);
    return Compose(*image, kViewerOptions, steps);
}

}  // namespace

// Frames with transparency, offsets and every disposal method, one round against ImageMagick's
// coalesce and two rounds against the whole image played as before: the same pictures, the
// frames in order, each due after the delays before it, with a budget that holds only one
// frame's pixels, so every frame is decoded again from the bytes on the second round.
TEST(AnimatedGifSource, ComposesAsCoalesceAndAsTheWholeImage)
{
    if (!plindertest::HaveConvert())
        GTEST_SKIP() << "needs /usr/bin/convert";
    plindertest::TTempDir dir("gifsource");
    const std::filesystem::path gif = dir / "disposals.gif";
    auto part = [](int delay, const char* dispose, const char* page, const char* size, const char* fill,
                   const char* draw) {
        char b[512];
        std::snprintf(b, sizeof b, " \\( -delay %d -dispose %s -size %s xc:%s %s -repage %s \\)", delay, dispose, size,
                      fill, draw, page);
        return std::string(b);
    };
    const std::string make = plindertest::kConvert.string() + " -loop 0" +
                             part(5, "none", "48x32+0+0", "48x32", "navy", "") +
                             part(5, "previous", "48x32+4+4", "16x12", "none", "-fill red -draw 'rectangle 0,0 7,11'") +
                             part(5, "background", "48x32+20+8", "20x10", "none",
                                  "-fill lime -draw 'circle 10,5 10,1'") +
                             part(5, "none", "48x32+10+10", "20x16", "yellow", "") +
                             part(5, "previous", "48x32+0+16", "48x16", "none",
                                  "-fill white -draw 'rectangle 0,0 47,3'") +
                             part(7, "none", "48x32+30+2", "8x8", "magenta", "") + " " + Quote(gif) + " 2>&1";
    int status = 0;
    ASSERT_EQ((plindertest::Run(make, &status), status), 0) << make;
    const std::vector<uint8_t> bytes = ReadFile(gif);
    const std::vector<uint8_t> coalesced = ImRgba(Quote(gif) + " -coalesce");
    const size_t pixels = 48 * 32;
    ASSERT_EQ(coalesced.size() % (pixels * 4), 0u);
    const size_t frames = coalesced.size() / (pixels * 4);
    ASSERT_EQ(frames, 6u);

    auto source = Source(bytes, 1);
    EXPECT_EQ(source->Width(), 48);
    EXPECT_EQ(source->Height(), 32);
    const std::vector<TGIFComposedFrame> played = Take(*source, 2 * frames);
    ASSERT_EQ(played.size(), 2 * frames);
    const TComposed whole = Whole(bytes, int32_t(4 * frames));
    ASSERT_GE(whole.frames.size(), 2 * frames);
    int64_t due = 0;
    for (size_t i = 0; i < played.size(); ++i) {
        SCOPED_TRACE("picture " + std::to_string(i));
        EXPECT_EQ(played[i].index, int32_t(i % frames));
        EXPECT_EQ(played[i].timeMs, due);
        // Delays of 5 (the last 7) hundredths play as 5 units of the painter's 12 ms.
        due += (i % frames == frames - 1 ? 7 : 5) * TGIFPainter::FrameDelayUnitMs;
        EXPECT_EQ(played[i].canvas.Pixels, whole.frames[i]);
        if (i < frames) {
            EXPECT_EQ(Differences(played[i].canvas.Pixels, coalesced.data() + i * pixels * 4, pixels), 0);
        }
    }
    // Only the pixels of the frame drawn last are held.
    EXPECT_LE(source->Image().PixelBytesHeld(), 48 * 32);

    // Again from the start: the same round.
    source->Restart();
    const std::vector<TGIFComposedFrame> again = Take(*source, frames);
    ASSERT_EQ(again.size(), frames);
    for (size_t i = 0; i < frames; ++i) {
        EXPECT_EQ(again[i].timeMs, played[i].timeMs);
        EXPECT_EQ(again[i].canvas.Pixels, played[i].canvas.Pixels);
    }
}

// Many frames made with ImageMagick: the first picture comes when two frames have been read, and
// however many frames are played the pixels held stay within the budget (and one frame), while
// the frames come in order, round after round.
TEST(AnimatedGifSource, FirstPictureAtOnceAndPixelsWithinTheBudget)
{
    if (!plindertest::HaveConvert())
        GTEST_SKIP() << "needs /usr/bin/convert";
    plindertest::TTempDir dir("gifsource");
    const std::filesystem::path gif = dir / "many.gif";
    const int frames = 300, side = 64;
    const std::string make = plindertest::kConvert.string() + " -size 64x64 xc: +noise Random -colors 64 -delay 2" +
                             " -duplicate " + std::to_string(frames - 1) + " " + Quote(gif) + " 2>&1";
    int status = 0;
    ASSERT_EQ((plindertest::Run(make, &status), status), 0) << make;
    const std::vector<uint8_t> bytes = ReadFile(gif);

    const int64_t budget = 20 * side * side;
    auto source = Source(bytes, budget);
    TGIFComposedFrame first;
    ASSERT_TRUE(source->Next(first));
    EXPECT_EQ(first.index, 0);
    EXPECT_LE(source->Image().Count(), 2);
    int64_t mostHeld = 0;
    TGIFComposedFrame next;
    for (int i = 1; i < 2 * frames + 5; ++i) {
        ASSERT_TRUE(source->Next(next));
        ASSERT_EQ(next.index, i % frames);
        EXPECT_EQ(next.canvas.Pixels, first.canvas.Pixels);  // ImageMagick duplicated the frame
        mostHeld = std::max(mostHeld, source->Image().PixelBytesHeld());
    }
    EXPECT_EQ(source->Image().Count(), frames);
    EXPECT_TRUE(source->Image().AllFramesRead());
    EXPECT_EQ(source->Error(), "");
    EXPECT_GT(mostHeld, 0);
    EXPECT_LE(mostHeld, budget + side * side);
}

// Every cut of an animation either refuses to open (nothing could be shown) or plays the frames
// before the cut, round after round, with the cause of the cut told.
TEST(AnimatedGifSource, ACutFilePlaysTheFramesBeforeTheCut)
{
    std::vector<uint8_t> bytes = Bytes("GIF89a\x02\x00\x01\x00\x80\x00\x00\xFF\x00\x00\x00\xFF\x00", 19);
    for (int i = 0; i < 4; ++i) {
        const std::vector<uint8_t> frame = Bytes("\x21\xF9\x04\x04\x05\x00\x00\x00"
                                                 "\x2C\x00\x00\x00\x00\x02\x00\x01\x00\x00\x02\x02\x44\x01\x00",
                                                 23);
        bytes.insert(bytes.end(), frame.begin(), frame.end());
    }
    bytes.push_back(0x3B);
    const size_t header = 19, each = 23, descriptorEnd = 18;
    for (size_t keep = 0; keep <= bytes.size(); ++keep) {
        SCOPED_TRACE("cut at " + std::to_string(keep));
        const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + keep);
        // The frames whose descriptor is whole are played (their pixels as far as the data go).
        const size_t into = keep < header ? 0 : keep - header, whole = into / each, at = into % each;
        const size_t played = std::min<size_t>(4, whole + (at >= descriptorEnd ? 1 : 0));
        std::unique_ptr<TGIFFrameSource> source;
        std::vector<TGIFComposedFrame> pictures;
        try {
            source = Source(cut, 1);
            pictures = Take(*source, 3 * played + 2);
        } catch (const GIFException& e) {
            EXPECT_EQ(played, 0u);
            EXPECT_STRNE(e.what(), "");
            continue;
        }
        // Several frames play round after round; one alone is drawn once, or over again when an
        // empty frame after it makes the file an animation.
        if (played >= 2)
            ASSERT_EQ(pictures.size(), 3 * played + 2);
        else
            ASSERT_GE(pictures.size(), played);
        for (size_t i = 0; i < pictures.size(); ++i)
            EXPECT_EQ(pictures[i].index, int32_t(i % played));
        if (whole < 4 && at > 8 && at < descriptorEnd) {
            EXPECT_NE(source->Error().find("the file ends inside an image descriptor"), std::string::npos)
                << source->Error();
        }
    }
}

// A file of more frames than one image reads plays the frames up to the limit and tells why the
// rest are not read.
TEST(AnimatedGifSource, FramesBeyondTheLimitAreNotRead)
{
    std::vector<uint8_t> bytes = Bytes("GIF89a\x01\x00\x01\x00\x80\x00\x00\xFF\x00\x00\x00\x00\x00", 19);
    const std::vector<uint8_t> frame = Bytes("\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00", 15);
    bytes.reserve(bytes.size() + size_t(kGifMaxFrames + 3) * frame.size() + 1);
    for (int i = 0; i < kGifMaxFrames + 3; ++i)
        bytes.insert(bytes.end(), frame.begin(), frame.end());
    bytes.push_back(0x3B);
    TCustomMemoryStream stream(bytes.data(), int64_t(bytes.size()));
    TGIFImage image;
    image.LoadFromStream(stream);
    EXPECT_EQ(image.Count(), kGifMaxFrames);

    auto source = Source(bytes, 1 << 20);
    EXPECT_FALSE(const_cast<TGIFImage&>(source->Image()).HasFrame(kGifMaxFrames));
    EXPECT_EQ(source->Image().Count(), kGifMaxFrames);
    EXPECT_NE(source->Error().find("frames"), std::string::npos) << source->Error();
}

}  // namespace animated_gif_source_test

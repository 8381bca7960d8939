/*
 * Checks the decoding of YUV video frames, both as bare samples and behind a bitmap header, and
 * the export of a masked selection as a device independent bitmap. The colour formula is pinned
 * first with computed values; the layout tests then use that same conversion for their expected
 * pixels, so they test sample placement rather than arithmetic. The last test makes a round trip,
 * exporting a selection and decoding it again.
 */
#include "imaging/IEPackedDIB.h"
#include "imaging/IEYUV.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEMask.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace packed_dib_yuv_test {

namespace {

// A 40-byte header naming a video layout, followed by the frame.
std::vector<uint8_t> VideoDib(uint32_t code, int32_t w, int32_t h, int bits, const std::vector<uint8_t>& frame)
{
    // Zero filling leaves the header fields not written below at 0. The size goes at offset 0,
    // width at 4, height at 8, planes at 12, bit count at 14 and the layout code at 16. memcpy
    // stores them in host byte order, which matches the format on little-endian machines.
    std::vector<uint8_t> d(40 + frame.size(), 0);
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&d[at], &v, 4); };
    put32(0, 40);
    put32(4, uint32_t(w));
    put32(8, uint32_t(h));
    d[12] = 1;
    d[14] = uint8_t(bits);
    put32(16, code);
    if (!frame.empty())
        std::memcpy(&d[40], frame.data(), frame.size());
    return d;
}

TRGB Px(TIEBitmap* b, int x, int y) { return static_cast<TRGB*>(b->Scanline(y))[x]; }

TRGB Yuv(int y, int u, int v)
{
    TRGB c;
    IEYUVToRGB(y, u, v, c);
    return c;
}

}  // namespace

// TRGB lists blue, green, red. In the last case blue reaches 275.664 and clamps to 255, while red
// is 21.84 and rounds to 22.
TEST(PackedDibYuv, VideoRangeEnds)
{
    EXPECT_EQ(Yuv(16, 128, 128), (TRGB{0, 0, 0}));
    EXPECT_EQ(Yuv(235, 128, 128), (TRGB{255, 255, 255}));
    // y' = 1.164 * 112 = 130.368; blue + 2.018 * 72, red + 1.596 * (-68)
    EXPECT_EQ(Yuv(128, 200, 60), (TRGB{255, uint8_t(std::nearbyint(130.368 + 0.813 * 68 - 0.391 * 72)), 22}));
}

TEST(PackedDibYuv, PackedLayoutsPlaceTheirSamples)
{
    // Two pixels, Y 100 and 180, sharing U 200 and V 60, in each layout's byte order.
    const TRGB a = Yuv(100, 200, 60), b = Yuv(180, 200, 60);
    struct {
        uint32_t code;
        std::vector<uint8_t> bytes;
    } const cases[] = {
        {IEFourCC('U', 'Y', 'V', 'Y'), {200, 100, 60, 180}},
        {IEFourCC('U', 'Y', 'N', 'V'), {200, 100, 60, 180}},
        {IEFourCC('Y', 'U', 'Y', '2'), {100, 200, 180, 60}},
        {IEFourCC('Y', 'U', 'N', 'V'), {100, 200, 180, 60}},
        {IEFourCC('Y', 'V', 'Y', 'U'), {100, 60, 180, 200}},
        {IEFourCC('I', 'Y', 'U', '2'), {200, 100, 60, 200, 180, 60}},
    };
    for (const auto& c : cases) {
        TIEBitmap out;
        ASSERT_TRUE(IEDecodeYUV(c.code, c.bytes.data(), c.bytes.size(), 2, 1, true, &out)) << c.code;
        EXPECT_EQ(Px(&out, 0, 0), a) << c.code;
        EXPECT_EQ(Px(&out, 1, 0), b) << c.code;
    }
    // Four-pixel groups: IYU1 U Y0 Y1 V Y2 Y3; Y211 Y0 U Y2 V gives Y0 twice and Y2 twice.
    TIEBitmap out;
    const uint8_t iyu1[6] = {200, 100, 180, 60, 16, 235};
    ASSERT_TRUE(IEDecodeYUV(IEFourCC('I', 'Y', 'U', '1'), iyu1, 6, 4, 1, true, &out));
    // The last byte is Y3 = 235, and it shares the group's single U and V.
    EXPECT_EQ(Px(&out, 3, 0), Yuv(235, 200, 60));
    const uint8_t y211[4] = {100, 200, 180, 60};
    ASSERT_TRUE(IEDecodeYUV(IEFourCC('Y', '2', '1', '1'), y211, 4, 4, 1, true, &out));
    EXPECT_EQ(Px(&out, 1, 0), a);
    EXPECT_EQ(Px(&out, 2, 0), b);
}

TEST(PackedDibYuv, PlanarLayoutsAndRowOrder)
{
    // 2 x 2: Y plane, then one chroma sample each; YV12 stores V first, I420 U first.
    const std::vector<uint8_t> i420 = {100, 180, 16, 235, 200, 60};
    const std::vector<uint8_t> yv12 = {100, 180, 16, 235, 60, 200};
    for (const auto& [code, frame] : {std::pair{IEFourCC('I', '4', '2', '0'), i420},
                                      std::pair{IEFourCC('I', 'Y', 'U', 'V'), i420},
                                      std::pair{IEFourCC('Y', 'V', '1', '2'), yv12}}) {
        TIEBitmap out;
        const auto dib = VideoDib(code, 2, 2, 12, frame);
        // The result is the header's bit count on success: four Y bytes and two chroma bytes are
        // 48 bits for 4 pixels, hence 12.
        EXPECT_EQ(IEDIBToIEBitmap(dib.data(), dib.size(), &out), 12);
        EXPECT_EQ(Px(&out, 0, 0), Yuv(100, 200, 60));
        EXPECT_EQ(Px(&out, 1, 1), Yuv(235, 200, 60));
    }
    // A YUY2 frame with a positive height is top-down; a Y41P frame bottom-up.
    TIEBitmap out;
    const auto yuy2 = VideoDib(IEFourCC('Y', 'U', 'Y', '2'), 2, 2, 16, {235, 128, 235, 128, 16, 128, 16, 128});
    EXPECT_EQ(IEDIBToIEBitmap(yuy2.data(), yuy2.size(), &out), 16);
    EXPECT_EQ(Px(&out, 0, 0), (TRGB{255, 255, 255}));
    EXPECT_EQ(Px(&out, 1, 1), (TRGB{0, 0, 0}));
    std::vector<uint8_t> y41p(24, 128);
    // These are the Y positions in a 12-byte group of eight pixels; bytes 0, 2, 4 and 6 are chroma
    // and stay at the neutral 128. The first stored row is white and the second black, so white
    // must come out at y = 1.
    for (int i : {1, 3, 5, 7, 8, 9, 10, 11})
        y41p[size_t(i)] = 235, y41p[size_t(12 + i)] = 16;
    const auto d41 = VideoDib(IEFourCC('Y', '4', '1', 'P'), 8, 2, 12, y41p);
    EXPECT_EQ(IEDIBToIEBitmap(d41.data(), d41.size(), &out), 12);
    EXPECT_EQ(Px(&out, 7, 1), (TRGB{255, 255, 255}));
    EXPECT_EQ(Px(&out, 0, 0), (TRGB{0, 0, 0}));
    // A frame shorter than its size says is refused.
    const auto shortDib = VideoDib(IEFourCC('U', 'Y', 'V', 'Y'), 4, 4, 16, std::vector<uint8_t>(20, 0));
    // Sixteen pixels at 16 bits need 32 bytes, but only 20 follow the header.
    EXPECT_EQ(IEDIBToIEBitmap(shortDib.data(), shortDib.size(), &out), 0);
}

TEST(PackedDibYuv, SelectionToDibKeepsOnlyTheMask)
{
    TIEBitmap b(6, 4, ie24BGR);
    b.Fill(0xFFFFFF);  // white
    TIEMask m;
    m.AllocateBits(6, 4, 1);
    m.SetPixel(2, 1, 1);
    m.SetPixel(4, 2, 1);
    const auto dib = IESelectionToDIB(&b, &m, 0x0000FF);  // red background
    ASSERT_GE(dib.size(), 40u);
    int32_t w, h;
    std::memcpy(&w, &dib[4], 4);
    std::memcpy(&h, &dib[8], 4);
    // The set pixels (2, 1) and (4, 2) span columns 2 to 4 and rows 1 to 2, so the result is
    // cropped to 3 x 2.
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    TIEBitmap back;
    ASSERT_EQ(IEDIBToIEBitmap(dib.data(), dib.size(), &back), 24);
    EXPECT_EQ(Px(&back, 0, 0), (TRGB{255, 255, 255}));
    EXPECT_EQ(Px(&back, 2, 1), (TRGB{255, 255, 255}));
    // This is (3, 1) in the source: inside the box but not in the mask, so the red background
    // replaces the white.
    EXPECT_EQ(Px(&back, 1, 0), (TRGB{0, 0, 255}));
    TIEMask empty;
    empty.AllocateBits(6, 4, 1);
    EXPECT_TRUE(IESelectionToDIB(&b, &empty, 0).empty());
}

}  // namespace packed_dib_yuv_test

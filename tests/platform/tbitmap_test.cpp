// The platform bitmap: bottom-up aligned rows, size changes that keep pixels, colour tables.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/core/TBitmap.h"

namespace tbitmap_test {

TEST(TBitmap, RowsAreBottomUpAlignedAndBounded)
{
    struct Case {
        TPixelFormat format;
        int32_t width, rowLen;
    };
    // Each row is rounded up to a whole number of 32-bit words: 33 pixels of 1 bit take 33 bits,
    // so 64 bits or 8 bytes, and 5 pixels of 24 bits take 120 bits, so 16 bytes. pfDevice is laid
    // out like pf32bit.
    const Case cases[] = {{pf1bit, 33, 8}, {pf8bit, 5, 8}, {pf24bit, 5, 16}, {pf32bit, 3, 12}, {pfDevice, 3, 12}};
    for (const Case& c : cases) {
        TBitmap bmp;
        bmp.SetPixelFormat(c.format);
        bmp.SetSize(c.width, 4);
        EXPECT_EQ(bmp.RowLen(), c.rowLen) << int(c.format);
        EXPECT_EQ(static_cast<uint8_t*>(bmp.ScanLine(3)), bmp.Bits()) << "row 0 is the last in memory";
        EXPECT_EQ(static_cast<uint8_t*>(bmp.ScanLine(0)), bmp.Bits() + 3 * c.rowLen);
        // Only the start of the block is held to 64 bytes; a later row begins at a multiple of its
        // row length, which may be just 8.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(bmp.Bits()) % 64, 0u);
        EXPECT_THROW(bmp.ScanLine(4), EInvalidGraphicOperation);
        EXPECT_THROW(bmp.ScanLine(-1), EInvalidGraphicOperation);
    }
}

TEST(TBitmap, SizeChangesKeepPixelsAtTheOrigin)
{
    TBitmap bmp;
    bmp.SetPixelFormat(pf1bit);
    bmp.SetSize(12, 3);
    for (int32_t r = 0; r < 3; ++r) {
        auto* p = static_cast<uint8_t*>(bmp.ScanLine(r));
        p[0] = 0xFF;
        p[1] = 0xFF;
    }
    // Width 3 keeps the three highest bits of the first byte, 0xFF becoming 0xE0, because the
    // leftmost pixel is the top bit. The bits cut off must be cleared, or widening to 12 again
    // would bring them back.
    bmp.SetWidth(3);
    bmp.SetHeight(5);
    bmp.SetWidth(12);
    for (int32_t r = 0; r < 3; ++r) {
        const auto* p = static_cast<const uint8_t*>(bmp.ScanLine(r));
        EXPECT_EQ(p[0], 0xE0) << "the three kept pixels, then zeros, row " << r;
        EXPECT_EQ(p[1], 0x00) << "pixels cut away do not come back, row " << r;
    }
    EXPECT_EQ(static_cast<const uint8_t*>(bmp.ScanLine(4))[0], 0);
    EXPECT_THROW(bmp.SetWidth(-1), EInvalidGraphicOperation);
    // A refused size leaves the bitmap as it was.
    EXPECT_EQ(bmp.Width(), 12);
    EXPECT_THROW(bmp.SetSize(INT32_MAX, INT32_MAX), EInvalidGraphicOperation);
}

TEST(TBitmap, ColourTablesAndCopies)
{
    TBitmap bmp;
    bmp.SetPixelFormat(pf1bit);
    EXPECT_EQ(bmp.PaletteCount(), 2);
    EXPECT_EQ(bmp.Palette()[1], (TPaletteEntry{255, 255, 255, 0}));
    bmp.SetPixelFormat(pf8bit);
    EXPECT_EQ(bmp.PaletteCount(), 256);
    EXPECT_EQ(bmp.Palette()[77], (TPaletteEntry{77, 77, 77, 0}));
    const TPaletteEntry red{255, 0, 0, 0};
    // The table is replaced as a whole, so its count falls from 256 to 1.
    bmp.SetPaletteEntries(&red, 1);
    EXPECT_EQ(bmp.PaletteCount(), 1);
    bmp.SetSize(3, 2);
    // Index 9 lies beyond the one-entry table; pixels are stored and copied as raw indices,
    // whatever the table holds.
    static_cast<uint8_t*>(bmp.ScanLine(1))[2] = 9;
    bmp.SetHandleType(bmDDB);

    TBitmap copy;
    copy.Assign(bmp);
    EXPECT_EQ(copy.Width(), 3);
    EXPECT_EQ(copy.PixelFormat(), pf8bit);
    EXPECT_EQ(copy.HandleType(), bmDDB);
    EXPECT_EQ(copy.PaletteCount(), 1);
    EXPECT_EQ(copy.Palette()[0], red);
    EXPECT_EQ(static_cast<uint8_t*>(copy.ScanLine(1))[2], 9);
    EXPECT_NE(copy.Bits(), bmp.Bits());
}

}  // namespace tbitmap_test

/*
 * Converts between bitmaps and packed DIB blocks in memory. Writing lays the header, colour table
 * and bottom-up rows into one zero-filled vector, first turning formats without a direct form here
 * into a 24-bit copy. Writing a selection composes a box image of the mask's size and passes it
 * through the same writer. Reading checks the header, colour count and pixel extent before it
 * allocates pixels, then decodes row by row to 1-bit or 24-bit. YUV blocks leave that path early
 * and go to IEDecodeYUV.
 */
#include "imaging/IEPackedDIB.h"

#include "imaging/BitsAndRows.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEMask.h"
#include "imaging/TIEView.h"
#include "imaging/IEYUV.h"
#include "platform/core/ByteOrder.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

using byteorder::Le16;
using byteorder::Le32;
using byteorder::PutLe16;
using byteorder::PutLe32;

// Written as the header's size, and the least the reader accepts; longer headers are skipped by
// their own size field.
constexpr size_t kHeaderSize = 40;

// Bit x of a 1-bit row, most significant bit first.
bool Bit(const uint8_t* row, int64_t x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }

// (value and mask) moved so that the mask's top bit lands on bit 7.
uint8_t Channel(uint32_t value, uint32_t mask, int32_t shiftRight)
{
    // With 5-6-5 masks red has shift 5 + 6 + 5 - 8 = 8, so 0xF800 becomes 0xF8; blue has shift -3,
    // so 0x1F becomes 0xF8. The low bits stay zero, so full intensity gives 248, not 255.
    const uint32_t v = value & mask;
    if (shiftRight >= 32 || shiftRight <= -32)
        return 0;  // masks of foreign data can be any bits
    return static_cast<uint8_t>(shiftRight >= 0 ? v >> shiftRight : v << -shiftRight);
}

}  // namespace

std::vector<uint8_t> IEBitmapToDIB(TIEBitmap* bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    if (bitmap == nullptr || bitmap->IsEmpty())
        return {};
    std::unique_ptr<TIEBitmap> converted;
    TIEBitmap* source = bitmap;
    const TIEPixelFormat f = bitmap->PixelFormat();
    // The conversion works on a copy, so the caller's bitmap keeps its format. The copy must live
    // until the rows are read, because source only points to it.
    if (f != ie1bit && f != ie8gray && f != ie8pal && f != ie24BGR) {
        converted = std::make_unique<TIEBitmap>();
        converted->Assign(bitmap);
        converted->SetPixelFormat(ie24BGR);
        if (converted->IsEmpty() || converted->PixelFormat() != ie24BGR)
            return {};
        source = converted.get();
    }
    if (x2 == 0)
        x2 = source->Width();
    if (y2 == 0)
        y2 = source->Height();
    // x2 and y2 are exclusive, so they may equal the width and height.
    if (x1 < 0 || y1 < 0 || x2 > source->Width() || y2 > source->Height() || x2 <= x1 || y2 <= y1)
        return {};
    const int32_t width = x2 - x1, height = y2 - y1;
    const TIEPixelFormat format = source->PixelFormat();
    const int32_t bits = format == ie1bit ? 1 : format == ie24BGR ? 24 : 8;
    const int64_t rowLen = IEBitmapRowLen(width, bits, 32);
    // Two entries of four bytes for 1-bit, 256 for 8-bit, none for 24-bit.
    const size_t tableSize = bits == 1 ? 8 : bits == 8 ? 1024 : 0;
    // The zero fill matters: header fields not set below, reserved table bytes, row padding and
    // the bits OR-ed in later all rely on it. Four spare bytes follow the last row, so the vector
    // is longer than the DIB's own extent.
    std::vector<uint8_t> dib(kHeaderSize + tableSize + static_cast<size_t>(rowLen * height) + 4, 0);

    uint8_t* h = dib.data();
    PutLe32(h, kHeaderSize);
    PutLe32(h + 4, static_cast<uint32_t>(width));
    PutLe32(h + 8, static_cast<uint32_t>(height));
    PutLe16(h + 12, 1);
    PutLe16(h + 14, static_cast<uint16_t>(bits));
    if (bits == 24)
        PutLe32(h + 20, static_cast<uint32_t>(rowLen * height));
    const int32_t ppi = IEScreenLogPixelsX;
    if (ppi > 0 && ppi < 1000) {
        // Inches to metres: 96 pixels per inch give 3779.52, stored as 3780.
        const auto perMetre = static_cast<uint32_t>(std::lround(ppi * 39.37));
        PutLe32(h + 24, perMetre);
        PutLe32(h + 28, perMetre);
    }

    uint8_t* table = h + kHeaderSize;
    if (bits == 1) {
        // Entry 0 stays black and entry 1 becomes white.
        std::memset(table + 4, 255, 4);
    } else if (bits == 8) {
        for (int i = 0; i < 256; ++i) {
            uint8_t* e = table + 4 * i;
            if (format == ie8gray) {
                e[0] = e[1] = e[2] = static_cast<uint8_t>(i);
            } else {
                TRGB c;
                source->GetPalette(i, c);
                e[0] = c.b;
                e[1] = c.g;
                e[2] = c.r;
            }
        }
    }

    uint8_t* out = table + tableSize;
    // The last row of the rectangle goes first, as a positive height means bottom-up rows.
    for (int32_t y = y2 - 1; y >= y1; --y, out += rowLen) {
        const auto* row = static_cast<const uint8_t*>(source->Scanline(y));
        if (bits == 1) {
            if ((x1 & 7) == 0) {
                std::memcpy(out, row + x1 / 8, static_cast<size_t>((width + 7) / 8));
            } else {
                // A start inside a byte needs each bit moved: with x1 = 3, source bit 3 becomes
                // bit 0 of the output row.
                for (int32_t x = 0; x < width; ++x)
                    if (Bit(row, int64_t(x1) + x))
                        out[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
            }
            // Bits past the width stay zero, whatever the source row holds there.
            if (width & 7)
                out[width / 8] &= static_cast<uint8_t>(0xFF00 >> (width & 7));
        } else {
            const int32_t bytesPerPixel = bits / 8;
            std::memcpy(out, row + int64_t(x1) * bytesPerPixel, static_cast<size_t>(width) * bytesPerPixel);
        }
    }
    return dib;
}

std::vector<uint8_t> IESelectionToDIB(TIEBitmap* bitmap, TIEMask* mask, uint32_t background)
{
    if (bitmap == nullptr || mask == nullptr || mask->IsEmpty() || bitmap->IsEmpty())
        return {};
    // The mask's corners are inclusive: X1 = 10 and X2 = 19 make a width of 10.
    const int32_t w = mask->X2 - mask->X1 + 1, h = mask->Y2 - mask->Y1 + 1;
    TIEBitmap box(w, h, bitmap->PixelFormat());
    if (box.IsEmpty())
        return {};
    if (bitmap->PixelFormat() == ie8pal)
        bitmap->CopyPaletteTo(&box);
    // The background must be laid down before the masked copy, which then replaces the selected
    // pixels.
    box.Fill(double(background));
    mask->CopyBitmapThroughMask(&box, bitmap, true, false, false);
    return IEBitmapToDIB(&box);
}

int32_t IEDIBToIEBitmap(const void* dib, size_t size, TIEBitmap* dest)
{
    if (dib == nullptr || dest == nullptr || size < kHeaderSize)
        return 0;
    const auto* h = static_cast<const uint8_t*>(dib);
    const uint32_t headerSize = Le32(h);
    const auto width = static_cast<int32_t>(Le32(h + 4));
    const auto height = static_cast<int32_t>(Le32(h + 8));
    const int32_t bits = Le16(h + 14);
    const uint32_t compression = Le32(h + 16);
    const uint32_t clrUsed = Le32(h + 32);
    if (headerSize < kHeaderSize || headerSize > size)
        return 0;
    if (IEIsYUVFourCC(compression)) {
        // Video layouts: the frame follows the header. Most are top-down for a positive height;
        // Y41P and cyuv the other way round.
        const bool flipped = compression == IEFourCC('Y', '4', '1', 'P') || compression == IEFourCC('c', 'y', 'u', 'v');
        const bool topDown = flipped ? height < 0 : height > 0;
        // INT32_MIN has no positive counterpart, so it becomes 0 rows instead of overflowing on
        // negation.
        const int32_t rows = height == INT32_MIN ? 0 : (height < 0 ? -height : height);
        const uint32_t code = compression == IEFourCC('c', 'y', 'u', 'v') ? IEFourCC('U', 'Y', 'V', 'Y') : compression;
        if (!IEDecodeYUV(code, h + headerSize, size - headerSize, width, rows, topDown, dest))
            return 0;
        return bits;
    }
    if (width < 1 || height < 1)
        return 0;
    const bool bitFields = compression == 3 && (bits == 16 || bits == 32);
    if (compression != 0 && !bitFields)
        return 0;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return 0;

    uint64_t offset = headerSize;
    uint64_t colours = 0;
    // A count of 0 means the full table: 16 entries at 4 bits, 256 at 8.
    if (bits <= 8)
        colours = clrUsed != 0 ? clrUsed : (uint64_t(1) << bits);
    const uint8_t* table = h + headerSize;
    // In 64 bits even the largest colour count cannot wrap; the extent check below then rejects
    // it.
    offset += colours * 4;
    // 5-5-5 masks, used for 16-bit pixels when the block brings none of its own.
    uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};
    if (bitFields) {
        if (offset + 12 > size)
            return 0;
        for (int i = 0; i < 3; ++i)
            masks[i] = Le32(h + offset + 4 * i);
        offset += 12;
    }
    // In the check below, size - offset is computed only once offset is known not to exceed size;
    // otherwise the unsigned difference would wrap to a huge value.
    const int64_t rowLen = IEBitmapRowLen(width, bits, 32);
    // The pixels must be there before anything is allocated for them.
    if (offset > size || uint64_t(rowLen) * uint64_t(height) > size - offset)
        return 0;
    const uint8_t* pixels = h + offset;

    // All 256 entries exist, so an index beyond a short table reads black. Entries past 256 are
    // not loaded, though the offset above has counted them.
    TRGB palette[256] = {};
    for (uint64_t i = 0; i < colours && i < 256; ++i) {
        const uint8_t* e = table + 4 * i;
        palette[i] = TRGB{e[0], e[1], e[2]};
    }

    dest->FreeImage(true);
    if (!dest->Allocate(width, height, bits == 1 ? ie1bit : ie24BGR))
        return 0;
    const int32_t bR = IEMaskBitCount(masks[0]), bG = IEMaskBitCount(masks[1]), bB = IEMaskBitCount(masks[2]);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* in = pixels + (int64_t(height) - 1 - y) * rowLen;
        auto* out = static_cast<uint8_t*>(dest->Scanline(y));
        if (bits == 1 || bits == 24) {
            std::memcpy(out, in, static_cast<size_t>(bits == 1 ? (width + 7) / 8 : width * 3));
            continue;
        }
        auto* px = reinterpret_cast<TRGB*>(out);
        for (int32_t x = 0; x < width; ++x) {
            switch (bits) {
            // The high nibble is the left pixel of each pair.
            case 4: px[x] = palette[(in[x / 2] >> ((x & 1) ? 0 : 4)) & 15]; break;
            case 8: px[x] = palette[in[x]]; break;
            case 16: {
                const uint32_t v = Le16(in + 2 * x);
                // The shifts assume red above green above blue without gaps. For 5-5-5 they are 7,
                // 2 and -3, and each full channel comes out as 0xF8.
                px[x].r = Channel(v, masks[0], bR + bG + bB - 8);
                px[x].g = Channel(v, masks[1], bG + bB - 8);
                px[x].b = Channel(v & 0xFF, masks[2] & 0xFF, -(8 - bB));
                break;
            }
            case 32: px[x] = TRGB{in[4 * x], in[4 * x + 1], in[4 * x + 2]}; break;
            }
        }
    }
    return bits;
}

/*
 * Expands 1-bit images to 24-bit, copies and compares whole bitmaps, and applies a 3 x 3 kernel to
 * part of a gray image. Both expansions look up each source byte in one shared table, built on
 * first use, and so write eight pixels at a time. The functions working on platform bitmaps catch
 * standard exceptions and trace them, so a caller gets no sign of failure, while the others simply
 * return on unsuitable input.
 */
#include "processing/core/PixelFormatConversions.h"

#include "imaging/IENumeric.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEIOProgress.h"
#include "platform/core/Errors.h"
#include "platform/core/TBitmap.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Entry v: eight 3-byte pixels, white for each set bit of v from the most significant.
using TExpansion = std::array<std::array<uint8_t, 24>, 256>;

const TExpansion& ExpansionTable()
{
    static const TExpansion table = [] {
        TExpansion t{};
        for (int v = 0; v < 256; ++v)
            for (int j = 0; j < 8; ++j)
                std::memset(t[size_t(v)].data() + j * 3, (v & (0x80 >> j)) ? 255 : 0, 3);
        return t;
    }();
    return table;
}

}  // namespace

void IEConvert1bitTo24bit(TIEBitmap* source, TIEBitmap* dest, TIEIOProgress* progress)
{
    // Source and dest must differ, because dest is reallocated before the first source row is
    // read.
    if (!source || !dest || source == dest || source->PixelFormat() != ie1bit)
        return;
    const int32_t w = source->Width(), h = source->Height();
    if (!dest->Allocate(w, h, ie24BGR))
        return;
    const TExpansion& t = ExpansionTable();
    std::vector<uint8_t> row(size_t(source->RowLen()));
    for (int32_t y = 0; y < h; ++y) {
        // A file-held source maps one row at a time.
        std::memcpy(row.data(), source->Scanline(y), row.size());
        auto* d = static_cast<uint8_t*>(dest->Scanline(y));
        const int32_t whole = w / 8;
        for (int32_t i = 0; i < whole; ++i, d += 24)
            std::memcpy(d, t[row[size_t(i)]].data(), 24);
        // The remaining pixels take only part of an entry, so nothing is written past the last
        // pixel. At width 20, two whole entries give 48 bytes and the last 4 pixels take 12 bytes
        // from the third.
        if (w % 8)
            std::memcpy(d, t[row[size_t(whole)]].data(), size_t(w % 8) * 3);
        // The added 0.5 keeps the last report below 100: a height of 2 reports 40 and then 80.
        if (progress)
            progress->Report(int32_t((y + 1) * 100 / (h + 0.5)));
    }
}

void IEConvert1bitTo24bitTBitmap(TBitmap* source, TBitmap* dest, TIEIOProgress* progress)
{
    if (!source || !dest || source == dest || source->PixelFormat() != pf1bit)
        return;
    try {
        // 1 x 1 first, so that no old content is converted to the new format.
        dest->SetSize(1, 1);
        dest->SetPixelFormat(pf24bit);
        dest->SetSize(source->Width(), source->Height());
        const TExpansion& t = ExpansionTable();
        const int32_t w = source->Width(), h = source->Height();
        for (int32_t y = 0; y < h; ++y) {
            const auto* s = static_cast<const uint8_t*>(source->ScanLine(y));
            auto* d = static_cast<uint8_t*>(dest->ScanLine(y));
            for (int32_t i = 0; i < w / 8; ++i, d += 24)
                std::memcpy(d, t[s[i]].data(), 24);
            if (w % 8)
                std::memcpy(d, t[s[w / 8]].data(), size_t(w % 8) * 3);
            if (progress)
                progress->Report(int32_t((y + 1) * 100 / (h + 0.5)));
        }
    } catch (const std::exception& e) {
        // The exception ends here, and dest may be left resized with only some rows converted.
        CoreTrace("pixel format", e.what());
    }
}

void IECopyTBitmap(TBitmap* source, TBitmap* dest)
{
    if (!source || !dest || source == dest)
        return;
    try {
        if (source->Empty()) {
            dest->SetSize(1, 1);
            dest->SetPixelFormat(source->PixelFormat());
            return;
        }
        // Storage is rebuilt only when size or format differs; a matching dest keeps its own and
        // is just overwritten.
        if (dest->Width() != source->Width() || dest->Height() != source->Height() ||
            dest->PixelFormat() != source->PixelFormat()) {
            dest->SetSize(1, 1);
            dest->SetPixelFormat(source->PixelFormat());
            dest->SetSize(source->Width(), source->Height());
        }
        dest->SetPaletteEntries(source->Palette(), source->PaletteCount());
        // One block copy is enough because both bitmaps now have the same width, height and
        // format, hence equal row lengths.
        std::memcpy(dest->Bits(), source->Bits(), size_t(dest->RowLen()) * size_t(dest->Height()));
    } catch (const std::exception& e) {
        CoreTrace("pixel format", e.what());
    }
}

std::unique_ptr<TBitmap> IECloneTBitmap(TBitmap* source)
{
    // The result is never null: with a null source, or after a failed copy, the caller gets the
    // bitmap in whatever state the copy left it.
    auto b = std::make_unique<TBitmap>();
    IECopyTBitmap(source, b.get());
    return b;
}

bool IEBitmapsEqual(TIEBitmap* a, TIEBitmap* b)
{
    // Two null pointers count as equal, a null and a bitmap do not.
    if (!a || !b)
        return a == b;
    // Different formats never compare equal: their rows need not even be as long.
    if (a->Width() != b->Width() || a->Height() != b->Height() || a->PixelFormat() != b->PixelFormat() ||
        a->HasAlphaChannel() != b->HasAlphaChannel())
        return false;
    auto rowsEqual = [](TIEBitmap* p, TIEBitmap* q) {
        std::vector<uint8_t> row(size_t(p->RowLen()));
        for (int32_t y = 0; y < p->Height(); ++y) {
            // The first row is copied before the second bitmap's row is requested, so the
            // comparison does not need both row pointers to be valid at once.
            std::memcpy(row.data(), p->Scanline(y), row.size());
            if (std::memcmp(row.data(), q->Scanline(y), row.size()) != 0)
                return false;
        }
        return true;
    };
    // All 256 colours are compared, so images with equal pixels still differ if an entry that no
    // pixel uses differs.
    if (a->PixelFormat() == ie8pal)
        for (int32_t i = 0; i < 256; ++i) {
            TRGB ca, cb;
            a->GetPalette(i, ca);
            b->GetPalette(i, cb);
            if (!(ca == cb))
                return false;
        }
    if (!rowsEqual(a, b))
        return false;
    // Both have an alpha channel or neither has, as tested above, so asking one of them is enough.
    return !a->HasAlphaChannel() || rowsEqual(a->GetAlphaChannel(), b->GetAlphaChannel());
}

void IEConvolve3x3Rect8(TIEBitmap* bitmap, const TIEKernel3x3& kernel, int32_t x1, int32_t y1, int32_t x2,
                        int32_t y2)
{
    if (!bitmap || bitmap->PixelFormat() != ie8gray)
        return;
    const int32_t w = bitmap->Width(), h = bitmap->Height();
    // x2 and y2 are exclusive, so they are capped at the size itself, not at size - 1. A rectangle
    // wholly outside the image becomes empty and returns below.
    x1 = std::max(0, x1), y1 = std::max(0, y1), x2 = std::min(w, x2), y2 = std::min(h, y2);
    if (x1 >= x2 || y1 >= y2)
        return;
    // A divisor of 0 counts as 1, which avoids a division by zero.
    const int32_t divisor = kernel.Divisor == 0 ? 1 : kernel.Divisor;
    // Every product of a kernel value and a gray level is worked out once, so the pixel loop only
    // adds nine looked-up numbers.
    std::array<std::array<int32_t, 256>, 9> products;
    for (int k = 0; k < 9; ++k)
        for (int v = 0; v < 256; ++v)
            products[size_t(k)][size_t(v)] = kernel.Values[k] * v;
    // Three source rows kept as copies: the result is written only after all rows are read.
    std::vector<uint8_t> out(size_t(x2 - x1) * size_t(y2 - y1));
    std::vector<uint8_t> rows[3];
    auto fetch = [&](int32_t y, std::vector<uint8_t>& r) {
        // Clamping repeats the first or last row outside the image: for y = 0, the row above is
        // row 0 again.
        const auto* p = static_cast<const uint8_t*>(bitmap->Scanline(std::clamp(y, 0, h - 1)));
        r.assign(p, p + w);
    };
    for (int32_t y = y1; y < y2; ++y) {
        for (int i = 0; i < 3; ++i)
            fetch(y - 1 + i, rows[i]);
        for (int32_t x = x1; x < x2; ++x) {
            const int32_t xl = std::max(0, x - 1), xr = std::min(w - 1, x + 1);
            int32_t sum = 0;
            for (int i = 0; i < 3; ++i) {
                const uint8_t* r = rows[i].data();
                // Kernel values run left to right and top to bottom over the neighbourhood,
                // without mirroring.
                sum += products[size_t(i * 3)][r[xl]] + products[size_t(i * 3 + 1)][r[x]] +
                       products[size_t(i * 3 + 2)][r[xr]];
            }
            // The sign is dropped before the division, so edges of either direction come out
            // bright: a sum of -90 with divisor 9 gives 10, and -300 with divisor 1 is clamped to
            // 255.
            out[size_t(y - y1) * size_t(x2 - x1) + size_t(x - x1)] = uint8_t(IEClampByte(std::abs(sum) / divisor));
        }
    }
    for (int32_t y = y1; y < y2; ++y)
        std::memcpy(static_cast<uint8_t*>(bitmap->Scanline(y)) + x1, &out[size_t(y - y1) * size_t(x2 - x1)],
                    size_t(x2 - x1));
}

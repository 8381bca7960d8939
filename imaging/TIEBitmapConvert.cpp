// Format conversion of TIEBitmap: SetPixelFormat and ConvertFrom for every pair of formats.
#include "imaging/TIEThreadPool.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/IEConvert1bit.h"
#include "imaging/IENumeric.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEBitmapPixels.h"
#include "imaging/TIEQuantizer.h"
#include "platform/core/TBitmap.h"

namespace {

// Weighted sum of 8-bit channels with the weights in hundredths; the division truncates. RowFrom24
// reaches the same value through the TGrayProducts tables, so a change to the formula has to be
// made in both places.
inline int32_t Gray8(int32_t r, int32_t g, int32_t b)
{
    return (r * IEGrayWeights[0] + g * IEGrayWeights[1] + b * IEGrayWeights[2]) / 100;
}
// Takes 8-bit channels and widens them while weighting: the three weights add up to 257000, so
// after the division an equal triple v gives v * 257. White is 255 * 257000 / 1000 = 65535, and
// the sum before dividing stays within 32 bits.
inline uint16_t Gray16(int32_t r, int32_t g, int32_t b) { return uint16_t((r * 54484 + g * 183241 + b * 19275) / 1000); }
// Channels are on the 0..255 scale but may carry fractions. The weights add up to 1, so 255, 255,
// 255 gives 1.0.
inline float GrayFloat(double r, double g, double b) { return float((0.2126 * r + 0.7152 * g + 0.0722 * b) / 255.0); }

// Float samples outside 0..1 clamp to the destination's range instead of wrapping.
inline int32_t FloatTo(float v, int32_t maxValue)
{
    // Both limits are tested before the cast, because converting an out-of-range double to an
    // integer is undefined. A NaN fails both comparisons and gives 0. The cast truncates: 0.5 with
    // a maximum of 255 is 127.5 and becomes 127.
    const double s = double(v) * maxValue;
    return s >= maxValue ? maxValue : (s > 0 ? int32_t(s) : 0);
}

// Built from single bytes, so the sample is read as little-endian on any host and the pointer
// needs no alignment.
inline uint16_t Word(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline void PutWord(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline float Float(const uint8_t* p)
{
    float v;
    // Copied rather than read through a float pointer, which would break the aliasing and
    // alignment rules on a byte row.
    std::memcpy(&v, p, 4);
    return v;
}
inline void PutFloat(uint8_t* p, float v) { std::memcpy(p, &v, 4); }

// Gray bytes to blue-green-red triples, four pixels (twelve bytes) per step.
void ExpandGrayRow(const uint8_t* s, uint8_t* d, int32_t w)
{
    int32_t x = 0;
    // The packed words below put their lowest byte first in memory, which holds only on a
    // little-endian host; elsewhere the plain loop does the whole row.
    if constexpr (std::endian::native == std::endian::little) {
        for (; x + 4 <= w; x += 4) {
            const uint64_t v0 = s[x], v1 = s[x + 1], v2 = s[x + 2], v3 = s[x + 3];
            // The third pixel straddles the two words: two of its bytes end lo and the last one
            // starts hi. Grays 1, 2, 3, 4 are stored as 1 1 1 2 2 2 3 3 from lo and 3 4 4 4 from
            // hi.
            const uint64_t lo = v0 * 0x010101u | (v1 * 0x010101u) << 24 | v2 << 48 | v2 << 56;
            const uint32_t hi = uint32_t(v2) | uint32_t(v3) * 0x01010100u;
            std::memcpy(d + size_t(x) * 3, &lo, 8);
            std::memcpy(d + size_t(x) * 3 + 8, &hi, 4);
        }
    }
    // Finishes the last zero to three pixels; with a width of 10, two steps cover eight and this
    // loop does two.
    for (; x < w; ++x)
        d[x * 3] = d[x * 3 + 1] = d[x * 3 + 2] = s[x];
}

// Tells which pairs have no direct row conversion. It is false whenever the source is already
// 24-bit, and that is what ends the recursion in ConvertFrom. A 48-bit source is dithered directly
// but goes through 24-bit for a palette or a threshold.
bool Through24(TIEPixelFormat sf, TIEPixelFormat df, uint8_t bwMode)
{
    if (sf == ieCMYK)
        return df != ie24BGR;
    if (df == ieCMYK)
        return sf != ie24BGR;
    if (sf == ieRGB48)
        return df == ie8pal || (df == ie1bit && bwMode != 0);
    return false;
}

// Ordered dither of one row: the level of each pixel on 0..63 against the matrix.
void DitherRow(const uint8_t* s, uint8_t* d, int32_t w, int32_t y, int32_t rowLen, TIEPixelFormat sf,
               const TRGB* entries)
{
    // Bits are only ever set below, so the row, padding included, must start out as zeros.
    std::memset(d, 0, size_t(rowLen));
    for (int32_t x = 0; x < w; ++x) {
        int32_t level = 0;
        switch (sf) {
        case ie8pal: {
            const TRGB& c = entries[s[x]];
            level = Gray8(c.r, c.g, c.b) / 4;
            break;
        }
        case ie8gray: level = s[x] / 4; break;
        // Dividing by 1024 brings a word to the same 0..63 scale that the 8-bit cases get by
        // dividing by 4: 65535 becomes 63.
        case ie16gray: level = Word(s + x * 2) / 1024; break;
        case ie24BGR: level = Gray8(s[x * 3 + 2], s[x * 3 + 1], s[x * 3]) / 4; break;
        case ie32f: level = FloatTo(Float(s + x * 4), 255) / 4; break;
        case ieRGB48: {
            const uint8_t* q = s + x * 6;
            level = Gray8(Word(q) / 256, Word(q + 2) / 256, Word(q + 4) / 256) / 4;
            break;
        }
        default: break;
        }
        // The matrix repeats every eight pixels both ways. y must be the row number in the image,
        // not in a band, or the pattern would jump where bands meet. Pixel 10 is bit 0x20 of byte
        // 1, as the leftmost pixel is the highest bit.
        if (IEBayer8[x & 7][y & 7] < level)
            d[x >> 3] |= uint8_t(0x80 >> (x & 7));
    }
}

// Gray products of each channel value, in hundredths: the hot path of 24-bit to gray.
struct TGrayProducts {
    // Filled by the constructor and only read afterwards, so one instance can serve all bands at
    // once.
    int32_t r[256], g[256], b[256];
    TGrayProducts()
    {
        for (int32_t i = 0; i < 256; ++i) {
            r[i] = i * IEGrayWeights[0];
            g[i] = i * IEGrayWeights[1];
            b[i] = i * IEGrayWeights[2];
        }
    }
};

// One row of each source format into any destination but 1-bit (which DitherRow makes).

void RowFrom1bit(const uint8_t* s, uint8_t* d, int32_t w, TIEPixelFormat df)
{
    for (int32_t x = 0; x < w; ++x) {
        const bool on = s[x >> 3] & (0x80 >> (x & 7));
        switch (df) {
        // Indexes 0 and 1 match the black and white entries that SetDestinationPalette writes for
        // a bilevel source.
        case ie8pal: d[x] = on ? 1 : 0; break;
        case ie8gray: d[x] = on ? 255 : 0; break;
        case ie16gray: PutWord(d + x * 2, on ? 65535 : 0); break;
        case ie24BGR: std::memset(d + x * 3, on ? 255 : 0, 3); break;
        case ie32f: PutFloat(d + x * 4, on ? 1.0f : 0.0f); break;
        case ieRGB48: std::memset(d + x * 6, on ? 255 : 0, 6); break;
        default: break;
        }
    }
}

void RowFromPalette(const uint8_t* s, uint8_t* d, int32_t w, TIEPixelFormat df, const TRGB* entries)
{
    for (int32_t x = 0; x < w; ++x) {
        const TRGB& c = entries[s[x]];
        switch (df) {
        case ie8gray: d[x] = uint8_t(Gray8(c.r, c.g, c.b)); break;
        case ie16gray: PutWord(d + x * 2, Gray16(c.r, c.g, c.b)); break;
        // Relies on TRGB being three packed bytes in blue, green, red order, the same layout as a
        // 24-bit pixel.
        case ie24BGR: std::memcpy(d + x * 3, &c, 3); break;
        case ie32f: PutFloat(d + x * 4, GrayFloat(c.r, c.g, c.b)); break;
        case ieRGB48:
            // Multiplying by 257 repeats the byte in both halves of the word, so 255 becomes
            // exactly 65535 and 0 stays 0.
            PutWord(d + x * 6, c.r * 257u);
            PutWord(d + x * 6 + 2, c.g * 257u);
            PutWord(d + x * 6 + 4, c.b * 257u);
            break;
        default: break;
        }
    }
}

void RowFromGray8(const uint8_t* s, uint8_t* d, int32_t w, TIEPixelFormat df)
{
    // The gray values serve unchanged as indexes, because SetDestinationPalette gives this pair a
    // ramp in which entry i is gray i.
    if (df == ie8pal) {
        std::memcpy(d, s, size_t(w));
        return;
    }
    if (df == ie24BGR) {
        ExpandGrayRow(s, d, w);
        return;
    }
    for (int32_t x = 0; x < w; ++x) {
        const uint8_t v = s[x];
        switch (df) {
        case ie16gray: PutWord(d + x * 2, v * 257u); break;
        case ie24BGR: std::memset(d + x * 3, v, 3); break;
        case ie32f: PutFloat(d + x * 4, float(v / 255.0)); break;
        case ieRGB48:
            for (int c = 0; c < 3; ++c)
                PutWord(d + x * 6 + c * 2, v * 257u);
            break;
        default: break;
        }
    }
}

void RowFromGray16(const uint8_t* s, uint8_t* d, int32_t w, TIEPixelFormat df)
{
    for (int32_t x = 0; x < w; ++x) {
        const uint16_t v = Word(s + x * 2);
        switch (df) {
        // Paletted and gray destinations share the high byte: the ramp palette makes index and
        // gray level the same number.
        case ie8pal:
        case ie8gray: d[x] = uint8_t(v / 256); break;
        case ie24BGR: std::memset(d + x * 3, v / 256, 3); break;
        case ie32f: PutFloat(d + x * 4, float(v / 65535.0)); break;
        case ieRGB48:
            for (int c = 0; c < 3; ++c)
                PutWord(d + x * 6 + c * 2, v);
            break;
        default: break;
        }
    }
}

// quantizer maps to a paletted destination.
void RowFrom24(const uint8_t* s, uint8_t* d, int32_t w, TIEPixelFormat df, TIEQuantizer* quantizer,
               const TGrayProducts& gray)
{
    switch (df) {
    case ie8pal:
        // The quantizer exists only when ConvertRows built it for 24-bit to paletted; no other
        // pair may reach this case.
        quantizer->MapRow(reinterpret_cast<const TRGB*>(s), d, w);
        break;
    case ie8gray: {
        const uint8_t* q = s;
        // Pixels lie as blue, green, red, so red is q[2] and blue is q[0].
        for (int32_t x = 0; x < w; ++x, q += 3)
            d[x] = uint8_t(uint32_t(gray.r[q[2]] + gray.g[q[1]] + gray.b[q[0]]) / 100u);
        break;
    }
    case ie16gray:
        for (int32_t x = 0; x < w; ++x)
            PutWord(d + x * 2, Gray16(s[x * 3 + 2], s[x * 3 + 1], s[x * 3]));
        break;
    case ie32f:
        for (int32_t x = 0; x < w; ++x)
            PutFloat(d + x * 4, GrayFloat(s[x * 3 + 2], s[x * 3 + 1], s[x * 3]));
        break;
    case ieCMYK:
        for (int32_t x = 0; x < w; ++x) {
            // The braces follow the field order of TRGB, blue first, so the three bytes are passed
            // in the order they lie in the row.
            const TCMYK c = IERGBToCMYKPixel(TRGB{s[x * 3], s[x * 3 + 1], s[x * 3 + 2]});
            std::memcpy(d + x * 4, &c, 4);
        }
        break;
    case ieRGB48:
        for (int32_t x = 0; x < w; ++x) {
            PutWord(d + x * 6, s[x * 3 + 2] * 257u);
            PutWord(d + x * 6 + 2, s[x * 3 + 1] * 257u);
            PutWord(d + x * 6 + 4, s[x * 3] * 257u);
        }
        break;
    default: break;
    }
}

void RowFromFloat(const uint8_t* s, uint8_t* d, int32_t w, TIEPixelFormat df)
{
    for (int32_t x = 0; x < w; ++x) {
        const float v = Float(s + x * 4);
        switch (df) {
        // The paletted destination has the gray ramp here too, so the clamped level doubles as the
        // index.
        case ie8pal:
        case ie8gray: d[x] = uint8_t(FloatTo(v, 255)); break;
        case ie16gray: PutWord(d + x * 2, uint32_t(FloatTo(v, 65535))); break;
        case ie24BGR: std::memset(d + x * 3, FloatTo(v, 255), 3); break;
        case ieRGB48:
            for (int c = 0; c < 3; ++c)
                PutWord(d + x * 6 + c * 2, uint32_t(FloatTo(v, 65535)));
            break;
        default: break;
        }
    }
}

// Only to 24-bit: every other destination goes through it.
void RowFromCmyk(const uint8_t* s, uint8_t* d, int32_t w)
{
    for (int32_t x = 0; x < w; ++x) {
        TCMYK c;
        std::memcpy(&c, s + x * 4, 4);
        const TRGB rgb = IECMYKPixelToRGB(c);
        std::memcpy(d + x * 3, &rgb, 3);
    }
}

void RowFromRgb48(const uint8_t* s, uint8_t* d, int32_t w, TIEPixelFormat df)
{
    for (int32_t x = 0; x < w; ++x) {
        const uint8_t* q = s + x * 6;
        // Held as 32-bit integers so that the weighted sum below fits: at most 65535 * 1000.
        const int32_t r = Word(q), g = Word(q + 2), b = Word(q + 4);
        switch (df) {
        case ie8gray: d[x] = uint8_t(Gray8(r / 256, g / 256, b / 256)); break;
        // Works on the full words instead of calling Gray16, which expects 8-bit channels. The
        // weights add up to 1000, so white stays 65535.
        case ie16gray: PutWord(d + x * 2, uint32_t((r * 212 + g * 713 + b * 75) / 1000)); break;
        case ie24BGR:
            d[x * 3] = uint8_t(b / 256);
            d[x * 3 + 1] = uint8_t(g / 256);
            d[x * 3 + 2] = uint8_t(r / 256);
            break;
        case ie32f: PutFloat(d + x * 4, GrayFloat(r / 256.0, g / 256.0, b / 256.0)); break;
        default: break;
        }
    }
}

// A paletted destination made from a bilevel or gray source gets the matching palette.
void SetDestinationPalette(TRGB* dpal, TIEPixelFormat sf)
{
    // Only two entries are written for a bilevel source; the rest of the block is left as it was.
    // A 24-bit source matches neither branch, since its quantizer is handed the palette block in
    // ConvertRows.
    if (sf == ie1bit) {
        dpal[0] = TRGB{0, 0, 0};
        dpal[1] = TRGB{255, 255, 255};
    } else if (sf == ie8gray || sf == ie16gray || sf == ie32f) {
        for (int32_t i = 0; i < 256; ++i)
            dpal[i] = TRGB{uint8_t(i), uint8_t(i), uint8_t(i)};
    }
}

// One pass over the rows for the pairs converted directly (not through 24-bit, not threshold).
void ConvertRows(TIEBitmap* dst, TIEBitmap* src, TIEPixelFormat sf, TIEPixelFormat df)
{
    const int32_t w = dst->Width(), h = dst->Height();
    TRGB* dpal = dst->Palette();
    const TRGB* spal = src->Palette();
    // Always 256 entries, zeroed first, so any byte in a row is a valid index; one beyond the
    // source's palette length reads as black.
    TRGB entries[256] = {};
    if (sf == ie8pal && spal)
        std::copy(spal, spal + std::min(src->PaletteLength(), 256), entries);
    if (df == ie8pal && dpal)
        SetDestinationPalette(dpal, sf);
    const TGrayProducts gray;
    std::unique_ptr<TIEQuantizer> quantizer;
    if (sf == ie24BGR && df == ie8pal) {
        if (!dpal)
            return;
        // The capacity is a public setting, so it is clamped to the 256 entries that the palette
        // block holds.
        quantizer = std::make_unique<TIEQuantizer>(src, 0, -1, std::clamp(dst->PaletteCapacity, 1, 256), 255, dpal);
    }

    // The second argument is a number of rows, not an end row.
    auto band = [&](int32_t first, int32_t count) {
        for (int32_t y = first; y < first + count; ++y) {
            const auto* s = static_cast<const uint8_t*>(src->Scanline(y));
            auto* d = static_cast<uint8_t*>(dst->Scanline(y));
            // A row that cannot be reached ends this band only; rows already converted stay, and
            // other bands carry on.
            if (!s || !d)
                return;
            // Tested before the switch because the row functions have no 1-bit case; a threshold
            // conversion does not come here at all.
            if (df == ie1bit) {
                DitherRow(s, d, w, y, dst->RowLen(), sf, entries);
                continue;
            }
            switch (sf) {
            case ie1bit: RowFrom1bit(s, d, w, df); break;
            case ie8pal: RowFromPalette(s, d, w, df, entries); break;
            case ie8gray: RowFromGray8(s, d, w, df); break;
            case ie16gray: RowFromGray16(s, d, w, df); break;
            case ie24BGR: RowFrom24(s, d, w, df, quantizer.get(), gray); break;
            case ie32f: RowFromFloat(s, d, w, df); break;
            case ieCMYK: RowFromCmyk(s, d, w); break;
            case ieRGB48: RowFromRgb48(s, d, w, df); break;
            default: break;
            }
        }
    };
    // Rows are independent, so memory images split into bands; a temporary-file image maps one
    // row at a time and the quantizer keeps a cache, so those stay on this thread.
    if (src->Location() == ieHeap && dst->Location() == ieHeap && !quantizer)
        IERunBands(h, band);
    else
        band(0, h);
}

}  // namespace

void TIEBitmap::SetPixelFormat(TIEPixelFormat format)
{
    // Codes above the last format are refused, since IEPixelFormatBits has nine entries and is
    // indexed by the format.
    if (format == PixelFormat() || format > ieRGB48)
        return;
    // A platform bitmap is converted in place, and only between 1-bit and 24-bit; any other
    // request leaves image and bitmap as they are.
    if (location_ == ieTBitmap) {
        if (!vclBitmap_)
            return;
        if (vclBitmap_->Empty()) {
            if (format != ie1bit && format != ie24BGR)
                return;
            vclBitmap_->SetPixelFormat(format == ie1bit ? pf1bit : pf24bit);
        } else if (format_ == ie1bit && format == ie24BGR) {
            const int32_t w = width_, h = height_;
            // The bits are read from a copy, because changing the format replaces the rows that
            // the loop then writes.
            TBitmap copy;
            copy.Assign(*vclBitmap_);
            vclBitmap_->SetPixelFormat(pf24bit);
            for (int32_t y = 0; y < h; ++y) {
                const auto* s = static_cast<const uint8_t*>(copy.ScanLine(y));
                auto* d = static_cast<uint8_t*>(vclBitmap_->ScanLine(y));
                for (int32_t x = 0; x < w; ++x)
                    std::memset(d + size_t(x) * 3, (s[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0, 3);
            }
        } else if (format_ == ie24BGR && format == ie1bit) {
            // Reduced on an in-memory copy, then the bits go back into the platform bitmap.
            TIEBitmap work;
            work.SetLocation(ieHeap);
            if (!work.Allocate(width_, height_, ie24BGR))
                return;
            for (int32_t y = 0; y < height_; ++y)
                std::memcpy(work.Scanline(y), rowTable_[size_t(y)], size_t(width_) * 3);
            if (BWConversionMode == 0)
                IEConvertTo1bitDither(&work, nullptr);
            else
                IEConvertTo1bitThreshold(&work, -1, nullptr);
            // Checked before the platform bitmap is touched, so a failed reduction leaves both the
            // bitmap and this image's fields unchanged.
            if (work.PixelFormat() != ie1bit)
                return;
            vclBitmap_->SetPixelFormat(pf1bit);
            // The two bitmaps may pad their rows differently; the shorter length keeps the copy
            // inside both.
            const size_t n = size_t(std::min(work.RowLen(), vclBitmap_->RowLen()));
            for (int32_t y = 0; y < height_; ++y)
                std::memcpy(vclBitmap_->ScanLine(y), work.Scanline(y), n);
        } else {
            return;  // the bitmap keeps its own format
        }
        // Reached only after the bitmap itself has changed. Rows are padded to four bytes: 10
        // pixels take 32 bytes at 24-bit and 4 bytes at 1-bit. The row table must be rebuilt
        // because the old addresses no longer fit.
        format_ = format;
        bitCount_ = IEPixelFormatBits[format_];
        rowLen_ = int32_t((int64_t(width_) * bitCount_ + 31) / 32 * 4);
        RebuildRowTable();
        return;
    }

    // The pixels move into a local image so that this one can be allocated anew in the other
    // format; whatever ConvertFrom does not take back is released with holder.
    TIEBitmap holder;
    MoveContentTo(&holder);
    const int32_t w = holder.Width(), h = holder.Height();
    // Without pixels there is nothing to convert, so only the format is recorded.
    if (holder.PixelFormat() == ieNone || w <= 0 || h <= 0) {
        format_ = format;
        return;
    }
    if (!Allocate(w, h, format)) {
        // The old content comes back rather than leaving rows that do not exist.
        holder.MoveContentTo(this);
        return;
    }
    ConvertFrom(&holder);
}

void TIEBitmap::ConvertFrom(TIEBitmap* source)
{
    if (!source || source == this || location_ == ieTBitmap)
        return;
    const int32_t w = Width(), h = Height();
    // No scaling is done: the caller must have allocated this image at the source's size.
    if (w != source->Width() || h != source->Height())
        return;
    const TIEPixelFormat sf = source->PixelFormat(), df = PixelFormat();

    if (sf != df && sf != ieNone && df != ieNone) {
        // The source is itself turned into 24-bit and stays so for the caller. CMYK to gray, for
        // example, becomes CMYK to 24-bit in the source, then 24-bit to gray in the nested call,
        // which also hands over the alpha channel. The format is checked again in between because
        // a failed first step would otherwise recurse without end.
        if (Through24(sf, df, BWConversionMode)) {
            source->SetPixelFormat(ie24BGR);
            if (source->PixelFormat() == ie24BGR)
                ConvertFrom(source);
            return;
        }
        if (df == ie1bit && BWConversionMode != 0)
            IEThresholdTo1bit(source, this, -1, nullptr);
        else
            ConvertRows(this, source, sf, df);
        // A temporary-file image still has its last row mapped here, and a changed row is written
        // back when it is unmapped.
        UnmapCurrentRow();
        source->UnmapCurrentRow();
    }

    // The alpha channel changes owner instead of being copied, so the source's pointer must be
    // cleared or two images would hold the same one. A source without alpha leaves this image's
    // own channel in place, and an image that is itself an alpha channel never receives one.
    if (source->alpha_ && !isAlpha_) {
        RemoveAlphaChannel();
        alpha_ = source->alpha_;
        source->alpha_ = nullptr;
    }
}

// Pixel access, fills, rectangle operations and mask transfers of TIEBitmap.
#include "imaging/TIEBitmapPixels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/IEBitRoutines.h"
#include "imaging/IENumeric.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEMask.h"
#include "platform/core/TBitmap.h"

namespace {

// Pointer to the first byte of row y. Callers must pass a y inside the image, since nothing is
// checked here. For an image kept in a temporary file the pointer holds only until the next
// Scanline on that image, so no caller may keep two rows of one image at once.
inline uint8_t* Row(TIEBitmap* b, int32_t y) { return static_cast<uint8_t*>(b->Scanline(y)); }

// The pixel of type T at (x, y); rows hold pixels without alignment, hence the copies.
template <class T>
T LoadPixel(TIEBitmap* b, int32_t x, int32_t y)
{
    T v;
    std::memcpy(&v, Row(b, y) + size_t(x) * sizeof(T), sizeof(T));
    return v;
}

template <class T>
void StorePixel(TIEBitmap* b, int32_t x, int32_t y, const T& v)
{
    std::memcpy(Row(b, y) + size_t(x) * sizeof(T), &v, sizeof(T));
}

// The value is cut to an integer before it becomes a TColor, so a fraction is lost. TRGB takes its
// members blue first, the byte order of an ie24BGR pixel, which lets the result be copied straight
// into such a row.
TRGB ColourOf(double value)
{
    TRGBTriple t;
    IEColorToRGB(TColor(int64_t(value)), t);
    return TRGB{t.b, t.g, t.r};
}

// Float to a byte of 0..255 by truncation, clamped so that values outside 0..1 do not wrap.
inline uint8_t FloatToByte(float v)
{
    // Worked values: 0.5 gives 127.5 and so 127, 1.0 and above give 255, and 0 or a negative gives
    // 0. NaN fails both comparisons and also ends as 0, so the cast to uint8_t sees only values it
    // can hold.
    const float s = v * 255.0f;
    return s >= 255.0f ? 255 : (s > 0.0f ? uint8_t(s) : 0);
}

// The bytes of one pixel of a fill value in format f (formats 2 to 8).
std::vector<uint8_t> FillPixel(TIEPixelFormat f, double value, bool exactFloat)
{
    // Every case but ie32f with exactFloat works from an integer: v here, or the same truncation
    // inside ColourOf. The size of px is the pixel size of the format, and FillPixels later takes
    // it as its step from pixel to pixel.
    const int64_t v = int64_t(value);
    std::vector<uint8_t> px(size_t(IEBytesPerPixel(f)));
    switch (f) {
    case ie8pal:
    case ie8gray: px[0] = uint8_t(v); break;
    case ie16gray: {
        const auto w = uint16_t(v);
        std::memcpy(px.data(), &w, 2);
        break;
    }
    case ie24BGR: {
        const TRGB c = ColourOf(value);
        std::memcpy(px.data(), &c, 3);
        break;
    }
    case ie32f: {
        // Fill passes exactFloat and stores the value as given. FillRect does not, so there the
        // float comes from the truncated integer and 0.5 is stored as 0.0.
        const float fv = exactFloat ? float(value) : float(v);
        std::memcpy(px.data(), &fv, 4);
        break;
    }
    case ieCMYK: {
        const TCMYK c = IERGBToCMYKPixel(ColourOf(value));
        std::memcpy(px.data(), &c, 4);
        break;
    }
    case ieRGB48: {
        const TRGB c = ColourOf(value);
        // Multiplying by 257 repeats the byte in both halves of the word, so 255 becomes 65535 and
        // 128 (0x80) becomes 0x8080. Full white therefore stays full white, and taking the high
        // byte later gives back the original value. Channels are stored red first here, unlike
        // TRGB.
        const TRGB48 w{uint16_t(c.r * 257), uint16_t(c.g * 257), uint16_t(c.b * 257)};
        std::memcpy(px.data(), &w, 6);
        break;
    }
    default: break;
    }
    return px;
}

// Writes px into pixels from..to, both ends included, so a single pixel has from equal to to. The
// caller must have clipped the range to the row. One-byte formats take the memset path, where
// pixel index and byte offset are the same.
void FillPixels(uint8_t* row, int32_t from, int32_t to, const std::vector<uint8_t>& px)
{
    const size_t n = px.size();
    if (n == 1) {
        std::memset(row + from, px[0], size_t(to - from + 1));
        return;
    }
    for (int32_t x = from; x <= to; ++x)
        std::memcpy(row + size_t(x) * n, px.data(), n);
}

}  // namespace

// Zero means the format has no whole-byte pixel, as with ie1bit and ieNone. CopyRectTo relies on
// that zero to turn away format pairs it cannot copy byte by byte.
int32_t IEBytesPerPixel(TIEPixelFormat f)
{
    switch (f) {
    case ie8pal:
    case ie8gray: return 1;
    case ie16gray: return 2;
    case ie24BGR: return 3;
    case ie32f:
    case ieCMYK: return 4;
    case ieRGB48: return 6;
    default: return 0;
    }
}

// ---- Single pixels ----

uint8_t TIEBitmap::GetPixel8(int32_t x, int32_t y) { return Row(this, y)[x]; }

// Full states that every pixel is at its maximum. A setter can only disprove that, so it clears
// the flag on a lower value and never sets it: one pixel at 255 says nothing about the others.
// Fill and IESyncAlphaFull are able to set it again.
void TIEBitmap::SetPixel8(int32_t x, int32_t y, uint8_t value)
{
    Row(this, y)[x] = value;
    if (value != 255)
        Full = false;
}

uint16_t TIEBitmap::GetPixel16(int32_t x, int32_t y) { return LoadPixel<uint16_t>(this, x, y); }

void TIEBitmap::SetPixel16(int32_t x, int32_t y, uint16_t value)
{
    StorePixel(this, x, y, value);
    if (value != 65535)
        Full = false;
}

float TIEBitmap::GetPixelFloat(int32_t x, int32_t y) { return LoadPixel<float>(this, x, y); }

void TIEBitmap::SetPixelFloat(int32_t x, int32_t y, float value)
{
    StorePixel(this, x, y, value);
    // Written as a negated comparison so that NaN, for which every comparison is false, clears
    // Full as well. A plain value < 1.0f would let NaN through.
    if (!(value >= 1.0f))
        Full = false;
}

TCMYK TIEBitmap::GetPixelCMYK(int32_t x, int32_t y) { return LoadPixel<TCMYK>(this, x, y); }

void TIEBitmap::SetPixelCMYK(int32_t x, int32_t y, const TCMYK& value) { StorePixel(this, x, y, value); }

// Gives direct access to the stored three bytes, blue first, so it suits ie24BGR rows only. Writes
// through the pointer bypass the Full flag, and the pointer is bound to the lifetime of the row
// that Scanline returned.
TRGB* TIEBitmap::PixelRGBAddress(int32_t x, int32_t y) { return reinterpret_cast<TRGB*>(Row(this, y) + size_t(x) * 3); }

void TIEBitmap::GetPixelRGB48(int32_t x, int32_t y, TRGB48& colour) { colour = LoadPixel<TRGB48>(this, x, y); }

void TIEBitmap::SetPixelRGB48(int32_t x, int32_t y, const TRGB48& colour)
{
    StorePixel(this, x, y, colour);
    if (!(colour.r == 65535 && colour.g == 65535 && colour.b == 65535))
        Full = false;
}

uint8_t TIEBitmap::GetAlpha(int32_t x, int32_t y)
{
    // An image that is itself an alpha channel answers from its own pixels; otherwise the attached
    // channel is asked. Without a channel the result is 255, fully opaque.
    TIEBitmap* a = isAlpha_ ? this : GetAlphaChannel();
    return a ? Row(a, y)[x] : 255;
}

void TIEBitmap::SetAlpha(int32_t x, int32_t y, uint8_t value)
{
    TIEBitmap* a = isAlpha_ ? this : GetAlphaChannel();
    if (!a)
        return;
    Row(a, y)[x] = value;
    // Both flags go down together: the channel is no longer all 255, and the image that carries it
    // is no longer full either. When the image is its own alpha, a and this are the same object.
    if (value != 255) {
        a->Full = false;
        Full = false;
    }
}

// Converts a whole row to blue-first triples. The caller provides room for Width() entries in out,
// and all of them are written for each format handled below. An image without a format yields
// black.
void IEGetRowAsRGB(TIEBitmap* bitmap, int32_t y, TRGB* out)
{
    const int32_t w = bitmap->Width();
    const TIEPixelFormat f = bitmap->PixelFormat();
    if (f == ieNone || w <= 0) {
        std::fill(out, out + std::max(w, 0), TRGB{});
        return;
    }
    const uint8_t* p = Row(bitmap, y);
    switch (f) {
    case ie1bit:
        for (int32_t x = 0; x < w; ++x) {
            // The leftmost pixel sits in the highest bit. For x = 10, x >> 3 selects byte 1 and
            // 0x80 >> 2 tests its bit 0x20.
            const uint8_t v = (p[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
            out[x] = TRGB{v, v, v};
        }
        break;
    case ie8pal: {
        // Indices beyond the palette read as black rather than past the block.
        const TRGB* pal = bitmap->Palette();
        const int32_t n = pal ? bitmap->PaletteLength() : 0;
        for (int32_t x = 0; x < w; ++x)
            out[x] = p[x] < n ? pal[p[x]] : TRGB{};
        break;
    }
    case ie8gray:
        for (int32_t x = 0; x < w; ++x)
            out[x] = TRGB{p[x], p[x], p[x]};
        break;
    case ie16gray:
        for (int32_t x = 0; x < w; ++x) {
            // Only the high byte of the sample is kept; it is the second of the two, as samples
            // are stored low byte first. 0x1234 becomes 0x12.
            const uint8_t v = p[size_t(x) * 2 + 1];
            out[x] = TRGB{v, v, v};
        }
        break;
    case ie24BGR: std::memcpy(out, p, size_t(w) * 3); break;
    case ie32f:
        for (int32_t x = 0; x < w; ++x) {
            float v;
            std::memcpy(&v, p + size_t(x) * 4, 4);
            const uint8_t b = FloatToByte(v);
            out[x] = TRGB{b, b, b};
        }
        break;
    case ieCMYK:
        for (int32_t x = 0; x < w; ++x) {
            TCMYK c;
            std::memcpy(&c, p + size_t(x) * 4, 4);
            out[x] = IECMYKPixelToRGB(c);
        }
        break;
    case ieRGB48:
        for (int32_t x = 0; x < w; ++x) {
            const uint8_t* q = p + size_t(x) * 6;
            // Takes the high byte of each 16-bit channel. The pixel is stored red, green, blue, so
            // reading offsets 5, 3, 1 delivers the blue-first order of TRGB.
            out[x] = TRGB{q[5], q[3], q[1]};
        }
        break;
    default: break;
    }
}

// Single-pixel counterpart of IEGetRowAsRGB with the same conversions, except that a palette
// lookup goes through GetPalette. It fetches the row on each call, so for whole rows the row
// version does less work. x and y must lie inside the image.
void IEGetPixelAsRGB(TIEBitmap* bitmap, int32_t x, int32_t y, TRGB& colour)
{
    const TIEPixelFormat f = bitmap->PixelFormat();
    if (f == ieNone) {
        colour = TRGB{};
        return;
    }
    const uint8_t* p = Row(bitmap, y);
    switch (f) {
    case ie1bit: {
        const uint8_t v = (p[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
        colour = TRGB{v, v, v};
        break;
    }
    case ie8pal: bitmap->GetPalette(p[x], colour); break;
    case ie8gray: colour = TRGB{p[x], p[x], p[x]}; break;
    case ie16gray: colour = TRGB{p[x * 2 + 1], p[x * 2 + 1], p[x * 2 + 1]}; break;
    case ie24BGR: std::memcpy(&colour, p + size_t(x) * 3, 3); break;
    case ie32f: {
        float v;
        std::memcpy(&v, p + size_t(x) * 4, 4);
        const uint8_t b = FloatToByte(v);
        colour = TRGB{b, b, b};
        break;
    }
    case ieCMYK: {
        TCMYK c;
        std::memcpy(&c, p + size_t(x) * 4, 4);
        colour = IECMYKPixelToRGB(c);
        break;
    }
    case ieRGB48: {
        const uint8_t* q = p + size_t(x) * 6;
        colour = TRGB{q[5], q[3], q[1]};
        break;
    }
    default: break;
    }
}

// ---- Fills ----

void TIEBitmap::Fill(double value)
{
    const TIEPixelFormat f = PixelFormat();
    const int32_t w = Width(), h = Height(), rl = RowLen();
    if (f == ieNone || w <= 0 || h <= 0)
        return;
    const int64_t v = int64_t(value);
    if (f == ie1bit || f == ie8pal || f == ie8gray) {
        // On a 1-bit image any nonzero value sets all the bits. The memset covers the whole row
        // length including padding, which matters because IESyncAlphaFull and IEIsAllZero also
        // read the padding bytes.
        const uint8_t b = f == ie1bit ? (v != 0 ? 255 : 0) : uint8_t(v);
        for (int32_t y = 0; y < h; ++y)
            std::memset(Row(this, y), b, size_t(rl));
        Full = f == ie1bit ? v != 0 : v == 255;
    } else {
        const auto px = FillPixel(f, value, true);
        for (int32_t y = 0; y < h; ++y)
            FillPixels(Row(this, y), 0, w - 1, px);
        // Full is derived from the fill value, with no scan of the pixels. What counts as maximum
        // depends on the format: 65535 for 16-bit gray, exactly 1.0 for float, and white for the
        // colour formats.
        switch (f) {
        case ie16gray: Full = v == 65535; break;
        case ie32f: Full = value == 1.0; break;
        default: {
            const TRGB c = ColourOf(value);
            Full = c.r == 255 && c.g == 255 && c.b == 255;
        }
        }
    }
    UnmapCurrentRow();
}

void TIEBitmap::FillRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, double value)
{
    const TIEPixelFormat f = PixelFormat();
    // The corners are inclusive and may lie outside the image. On a 100 pixel wide image, x1 = -5
    // and x2 = 200 become 0 and 99. A rectangle wholly outside ends with x2 < x1 or y2 < y1 and is
    // dropped.
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, Width() - 1);
    y2 = std::min(y2, Height() - 1);
    if (f == ieNone || x2 < x1 || y2 < y1)
        return;
    if (f == ie1bit) {
        const bool on = int64_t(value) != 0;
        for (int32_t y = y1; y <= y2; ++y) {
            uint8_t* r = Row(this, y);
            for (int32_t x = x1; x <= x2; ++x)
                IESetBit(r, x, on);
        }
    } else {
        const auto px = FillPixel(f, value, false);
        for (int32_t y = y1; y <= y2; ++y)
            FillPixels(Row(this, y), x1, x2, px);
    }
    UnmapCurrentRow();
}

// ---- Rectangles ----

namespace {
// Clips a rectangle copy between two images; false when nothing is left.
bool ClipCopy(int32_t sw, int32_t sh, int32_t dw, int32_t dh, int32_t& srcX, int32_t& srcY, int32_t& dstX,
              int32_t& dstY, int32_t& width, int32_t& height)
{
    // A target left of the image skips the same number of source columns: dstX = -3 with srcX = 0
    // and width 10 becomes dstX = 0, srcX = 3, width 7. The vertical case below works alike.
    if (dstX < 0) {
        srcX -= dstX;
        width += dstX;
        dstX = 0;
    }
    if (dstY < 0) {
        srcY -= dstY;
        height += dstY;
        dstY = 0;
    }
    dstX = std::min(dstX, dw - 1);
    dstY = std::min(dstY, dh - 1);
    srcX = std::min(std::max(srcX, 0), sw - 1);
    srcY = std::min(std::max(srcY, 0), sh - 1);
    width = std::min({width, dw - dstX, sw - srcX});
    height = std::min({height, dh - dstY, sh - srcY});
    // An image with zero width or height turns its clamped position into -1 above, so the tests
    // for nonnegative positions also reject empty images.
    return width > 0 && height > 0 && dstX >= 0 && dstY >= 0 && srcX >= 0 && srcY >= 0;
}
}  // namespace

void TIEBitmap::CopyRectTo(TIEBitmap* dest, int32_t srcX, int32_t srcY, int32_t dstX, int32_t dstY, int32_t width,
                           int32_t height)
{
    if (!dest)
        return;
    const TIEPixelFormat sf = PixelFormat(), df = dest->PixelFormat();
    if (!ClipCopy(Width(), Height(), dest->Width(), dest->Height(), srcX, srcY, dstX, dstY, width, height))
        return;
    // Three kinds of copy exist: bits to bits, 1-bit expanded to 24-bit black and white, and raw
    // bytes between equal formats. Any other pair leaves dest untouched. Paletted pixels travel as
    // indices; the palette itself is not copied.
    const bool bits = sf == ie1bit && df == ie1bit;
    const bool expand = sf == ie1bit && df == ie24BGR;
    const int32_t bpp = sf == df ? IEBytesPerPixel(sf) : 0;
    if (!bits && !expand && bpp == 0)
        return;
    // The source row is copied first: with a temporary-file image (or dest == this) a second
    // Scanline would unmap it.
    std::vector<uint8_t> src(static_cast<size_t>(RowLen()));
    for (int32_t i = 0; i < height; ++i) {
        std::memcpy(src.data(), Row(this, srcY + i), src.size());
        uint8_t* d = Row(dest, dstY + i);
        if (bits) {
            IECopyBits(d, src.data(), dstX, srcX, width, int32_t(src.size()));
        } else if (expand) {
            for (int32_t x = 0; x < width; ++x) {
                const uint8_t v = IEGetBit(src.data(), srcX + x) ? 255 : 0;
                std::memset(d + size_t(dstX + x) * 3, v, 3);
            }
        } else {
            std::memcpy(d + size_t(dstX) * bpp, src.data() + size_t(srcX) * bpp, size_t(width) * bpp);
        }
    }
    dest->UnmapCurrentRow();
    UnmapCurrentRow();
}

void TIEBitmap::CopyAlphaRectMax(TIEBitmap* dest, int32_t srcX, int32_t srcY, int32_t dstX, int32_t dstY,
                                 int32_t width, int32_t height)
{
    if (!dest)
        return;
    TIEBitmap* sa = isAlpha_ ? this : GetAlphaChannel();
    TIEBitmap* da = dest->isAlpha_ ? dest : dest->GetAlphaChannel();
    if (!sa || !da || sa->PixelFormat() != ie8gray || da->PixelFormat() != ie8gray)
        return;
    if (!ClipCopy(sa->Width(), sa->Height(), da->Width(), da->Height(), srcX, srcY, dstX, dstY, width, height))
        return;
    std::vector<uint8_t> src(size_t(sa->RowLen()));
    for (int32_t i = 0; i < height; ++i) {
        std::memcpy(src.data(), Row(sa, srcY + i), src.size());
        uint8_t* d = Row(da, dstY + i) + dstX;
        // Keeps the larger alpha of the two, so the target can only become more opaque: 200 over
        // 90 leaves 200, and 0 changes nothing. Either image may be an alpha channel itself or
        // carry one.
        for (int32_t x = 0; x < width; ++x)
            d[x] = std::max(d[x], src[size_t(srcX + x)]);
    }
    da->UnmapCurrentRow();
    sa->UnmapCurrentRow();
}

void TIEBitmap::MoveRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t dstX, int32_t dstY,
                         double fillValue)
{
    const int32_t w = x2 - x1 + 1, h = y2 - y1 + 1;
    if (w <= 0 || h <= 0 || PixelFormat() == ieNone)
        return;
    // The rectangle goes through a separate heap image because source and target may overlap, and
    // CopyRectTo buffers only one row at a time. If the allocation fails, the image has not been
    // touched yet.
    TIEBitmap temp;
    temp.SetLocation(ieHeap);
    if (!temp.Allocate(w, h, PixelFormat()))
        return;
    CopyRectTo(&temp, x1, y1, 0, 0, w, h);
    // The old place must be filled after it was saved and before the saved pixels are put back.
    // Filling last would erase the part of the target that overlaps the source.
    FillRect(x1, y1, x2, y2, fillValue);
    temp.CopyRectTo(this, 0, 0, dstX, dstY, w, h);
}

namespace {
// The part of a canvas resize done before the size changes: keep what the alignment keeps.
void KeepAligned(TIEBitmap* b, int32_t w, int32_t h, int32_t nw, int32_t nh, int32_t ha, int32_t va, double fill)
{
    if (nw < w && (ha == 1 || ha == 2)) {
        // Alignment 1 keeps the middle and 2 the far end; any other value needs no move, as the
        // near end is already in place. Shrinking 10 columns to 4 moves columns 3..6 to the left
        // edge for 1, and columns 6..9 for 2.
        const int32_t from = ha == 1 ? (w - nw) / 2 : w - nw;
        b->MoveRect(from, 0, from + nw - 1, h - 1, 0, 0, fill);
    }
    if (nh < h && (va == 1 || va == 2)) {
        const int32_t from = va == 1 ? (h - nh) / 2 : h - nh;
        b->MoveRect(0, from, w - 1, from + nh - 1, 0, 0, fill);
    }
}

// The part done after: fill the new area and move the old content into place.
void PlaceAligned(TIEBitmap* b, int32_t w, int32_t h, int32_t nw, int32_t nh, int32_t ha, int32_t va, double fill)
{
    if (nw > w) {
        b->FillRect(w, 0, nw - 1, nh - 1, fill);
        // Growing 4 columns to 10 shifts the old content by 3 when centred and by 6 when aligned
        // to the far side. MoveRect fills the columns left behind, so both margins end up with the
        // fill value.
        const int32_t shift = ha == 1 ? (nw - w) / 2 : ha == 2 ? nw - w : 0;
        if (shift > 0)
            b->MoveRect(0, 0, w - 1, std::min(h, nh) - 1, shift, 0, fill);
    }
    if (nh > h) {
        // Rows are placed after columns and over the full new width, so the side margins made
        // above move along with the content.
        b->FillRect(0, h, nw - 1, nh - 1, fill);
        const int32_t shift = va == 1 ? (nh - h) / 2 : va == 2 ? nh - h : 0;
        if (shift > 0)
            b->MoveRect(0, 0, nw - 1, h - 1, 0, shift, fill);
    }
}
}  // namespace

void TIEBitmap::ResizeCanvas(int32_t newWidth, int32_t newHeight, double fillColour, double alphaFill,
                             int32_t horizontalAlign, int32_t verticalAlign)
{
    const int32_t w = Width(), h = Height();
    if (newWidth <= 0 || newHeight <= 0 || (newWidth == w && newHeight == h))
        return;
    TIEBitmap* alpha = HasAlphaChannel() ? GetAlphaChannel() : nullptr;
    // Shrinking needs the old pixels and so must come before the size change, while growing needs
    // the new room and comes after it. The alpha channel takes the same steps with its own fill
    // value to stay aligned with the image.
    KeepAligned(this, w, h, newWidth, newHeight, horizontalAlign, verticalAlign, fillColour);
    if (alpha)
        KeepAligned(alpha, w, h, newWidth, newHeight, horizontalAlign, verticalAlign, alphaFill);
    // The passes below expect the old content still at the top left at its old scale. The alpha
    // gets no size call of its own, so its pass depends on these two calls having resized it too.
    SetWidth(newWidth);
    SetHeight(newHeight);
    PlaceAligned(this, w, h, newWidth, newHeight, horizontalAlign, verticalAlign, fillColour);
    if (alpha)
        PlaceAligned(alpha, w, h, newWidth, newHeight, horizontalAlign, verticalAlign, alphaFill);
}

// ---- Transfers ----

void TIEBitmap::CopyFromTBitmap(TBitmap* bitmap)
{
    if (!bitmap)
        return;
    const int32_t w = bitmap->Width(), h = bitmap->Height();
    const TPixelFormat pf = bitmap->PixelFormat();
    if (location_ == ieTBitmap) {
        if (!vclBitmap_) {
            vclBitmap_ = new TBitmap;
            bitmapNotOwned_ = false;
        }
        // With this storage the pixels live in vclBitmap_, so the cached size, format and row
        // length are read back from it, and the row table is rebuilt last because it depends on
        // them.
        vclBitmap_->Assign(*bitmap);
        width_ = vclBitmap_->Width();
        height_ = vclBitmap_->Height();
        if (pf == pf1bit)
            format_ = ie1bit;
        else if (pf == pf24bit)
            format_ = ie24BGR;
        bitCount_ = IEPixelFormatBits[format_];
        // Rows are rounded up to whole 32-bit units. Ten 24-bit pixels are 240 bits, and (240 +
        // 31) / 32 * 4 gives 32 bytes. The 64-bit product keeps a large width from overflowing.
        rowLen_ = int32_t((int64_t(width_) * bitCount_ + 31) / 32 * 4);
        RebuildRowTable();
        return;
    }
    if (w <= 0 || h <= 0)
        return;
    const TPaletteEntry* pal = bitmap->Palette();
    const int32_t palCount = bitmap->PaletteCount();
    auto takePalette = [&](int32_t entries) {
        // Stops at the shorter of the wanted count and what the source has, so a short source
        // palette is not read past its end.
        for (int32_t i = 0; i < std::min(entries, palCount); ++i)
            SetPalette(i, TRGB{pal[i].peBlue, pal[i].peGreen, pal[i].peRed});
    };
    auto rowsAs = [&](TIEPixelFormat format, auto perRow) {
        if (!Allocate(w, h, format))
            return;
        for (int32_t y = 0; y < h; ++y)
            perRow(static_cast<const uint8_t*>(bitmap->ScanLine(y)), Row(this, y));
        UnmapCurrentRow();
    };
    const int32_t srcLen = bitmap->RowLen();
    switch (pf) {
    case pf1bit: {
        // Each peFlags is compared with itself, so only the colours count. A black and white
        // palette, or one with fewer than two entries, stays 1-bit; other pairs become 8-bit
        // indices 0 and 1 so that their colours survive.
        const bool mono = palCount < 2 || (pal[0] == TPaletteEntry{0, 0, 0, pal[0].peFlags} &&
                                           pal[1] == TPaletteEntry{255, 255, 255, pal[1].peFlags});
        if (mono) {
            rowsAs(ie1bit, [&](const uint8_t* s, uint8_t* d) { std::memcpy(d, s, size_t(std::min(srcLen, RowLen()))); });
        } else {
            rowsAs(ie8pal, [&](const uint8_t* s, uint8_t* d) {
                for (int32_t x = 0; x < w; ++x)
                    d[x] = IEGetBit(s, x) ? 1 : 0;
            });
            takePalette(2);
        }
        break;
    }
    case pf4bit:
        rowsAs(ie8pal, [&](const uint8_t* s, uint8_t* d) {
            for (int32_t x = 0; x < w; ++x)
                d[x] = (x & 1) ? (s[x >> 1] & 0x0F) : (s[x >> 1] >> 4);
        });
        takePalette(16);
        break;
    case pf8bit:
        rowsAs(ie8pal, [&](const uint8_t* s, uint8_t* d) { std::memcpy(d, s, size_t(std::min(srcLen, RowLen()))); });
        takePalette(256);
        break;
    case pf15bit:
    case pf16bit: {
        const bool five = pf == pf15bit;
        rowsAs(ie24BGR, [&](const uint8_t* s, uint8_t* d) {
            for (int32_t x = 0; x < w; ++x) {
                const uint16_t p = uint16_t(s[x * 2] | (s[x * 2 + 1] << 8));
                uint8_t* q = d + size_t(x) * 3;
                // Blue is in the lowest bits. The 16-bit layout has six bits of green and the
                // 15-bit one five. Shifting left leaves the low bits zero, so the brightest
                // five-bit value 31 becomes 248 and the six-bit 63 becomes 252.
                q[0] = uint8_t((p & 31) << 3);
                q[1] = five ? uint8_t(((p >> 5) & 31) << 3) : uint8_t(((p >> 5) & 63) << 2);
                q[2] = five ? uint8_t(((p >> 10) & 31) << 3) : uint8_t((p >> 11) << 3);
            }
        });
        break;
    }
    case pf24bit:
        rowsAs(ie24BGR, [&](const uint8_t* s, uint8_t* d) { std::memcpy(d, s, size_t(std::min(srcLen, RowLen()))); });
        break;
    case pf32bit:
        rowsAs(ie24BGR, [&](const uint8_t* s, uint8_t* d) {
            // Keeps the first three bytes of each source pixel and drops the fourth; it is not
            // carried into the alpha channel.
            for (int32_t x = 0; x < w; ++x)
                std::memcpy(d + size_t(x) * 3, s + size_t(x) * 4, 3);
        });
        break;
    default: return;
    }
    // The copied rows were not examined, so the image cannot claim to be full.
    Full = false;
}

void TIEBitmap::AssignFromMask(TIEMask* mask)
{
    // No mask means everything is selected, so the image keeps its size and format and is filled
    // with 255, which sets all the bits on a 1-bit image.
    if (!mask) {
        Fill(255);
        return;
    }
    if (mask->BitsPerPixel != 1 && mask->BitsPerPixel != 8)
        return;
    if (!Allocate(mask->Width, mask->Height, mask->BitsPerPixel == 1 ? ie1bit : ie8gray))
        return;
    // The two row lengths may differ, so only the bytes both rows have are copied.
    const size_t n = size_t(std::min(RowLen(), mask->RowLen));
    for (int32_t y = 0; y < mask->Height; ++y)
        std::memcpy(Row(this, y), mask->ScanLine(y), n);
    UnmapCurrentRow();
    Full = mask->Full;
}

void TIEBitmap::AssignToMask(TIEMask* mask)
{
    // Only the two formats a mask can hold are accepted; for others the mask keeps its content.
    // Paletted pixels are refused although they are also 8-bit, since their bytes are indices and
    // not levels.
    const TIEPixelFormat f = PixelFormat();
    if (!mask || (f != ie1bit && f != ie8gray))
        return;
    mask->AllocateBits(Width(), Height(), f == ie1bit ? 1 : 8);
    const size_t n = size_t(std::min(RowLen(), mask->RowLen));
    for (int32_t y = 0; y < mask->Height; ++y)
        std::memcpy(mask->ScanLine(y), Row(this, y), n);
    mask->Full = Full;
}

// ---- Whole-image tests ----

void IESyncAlphaFull(TIEBitmap* alpha)
{
    // Recomputes Full from the bytes, for use after writes that did not maintain it. It scans the
    // whole row length, so padding must be 255 too, as Fill leaves it on an 8-bit image. The first
    // lower byte ends the scan.
    const int32_t h = alpha->Height(), rl = alpha->RowLen();
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* r = Row(alpha, y);
        for (int32_t i = 0; i < rl; ++i)
            if (r[i] != 255) {
                alpha->Full = false;
                return;
            }
    }
    alpha->Full = true;
}

bool IEIsAllZero(TIEBitmap* bitmap)
{
    // Works on raw bytes in any format and includes row padding. An image without rows counts as
    // all zero.
    const int32_t h = bitmap->Height(), rl = bitmap->RowLen();
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* r = Row(bitmap, y);
        for (int32_t i = 0; i < rl; ++i)
            if (r[i] != 0)
                return false;
    }
    return true;
}

bool IEIsGrayScale(TIEBitmap* bitmap)
{
    switch (bitmap->PixelFormat()) {
    case ie8pal: {
        // The palette decides, not the pixels: one coloured entry makes the result false even if
        // no pixel uses it, and an empty palette gives true.
        const int32_t n = bitmap->PaletteLength();
        for (int32_t i = 0; i < n; ++i) {
            TRGB c;
            bitmap->GetPalette(i, c);
            if (c.r != c.g || c.g != c.b)
                return false;
        }
        return true;
    }
    case ie24BGR: {
        const int32_t w = bitmap->Width(), h = bitmap->Height();
        for (int32_t y = 0; y < h; ++y) {
            const auto* p = static_cast<const uint8_t*>(bitmap->Scanline(y));
            for (int32_t x = 0; x < w; ++x, p += 3)
                if (p[0] != p[1] || p[1] != p[2])
                    return false;
        }
        return true;
    }
    default: return true;
    }
}

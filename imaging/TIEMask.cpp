/*
 * Keeps a selection as a raster of 1 or 8 bits per pixel, together with a bounding box and a flag
 * for a completely selected raster, and applies it to copying, moving and display. AllocateBits
 * has to come before pixel work, since a depth of 0 marks a mask without storage. SetPixel and the
 * polygon fill grow the box, while moving, copying and drawing the outline look no further than
 * the box, so a box that is too small loses selected pixels. SyncBoundingBox and CheckFull rebuild
 * box and flag from the bits. For display, ScaleToCache samples the visible part into a cache of
 * one byte per display pixel, which DrawOutline and DrawScaled then read.
 */
#include "imaging/TIEMask.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "imaging/IEBitRoutines.h"
#include "imaging/IENumeric.h"
#include "imaging/TIEBitmap.h"

namespace {

// Rows are padded to whole 32-bit words: 33 pixels of 1 bit give (33 + 31) / 32 * 4 = 8 bytes. The
// result is 64-bit so that AllocateBits can check it before narrowing it to RowLen.
int64_t MaskRowLen(int64_t width, int64_t bits) { return (width * bits + 31) / 32 * 4; }

// Floor division for the polygon edges (x may step left).
int64_t FloorDiv(int64_t a, int64_t b)
{
    // C++ division truncates towards zero, so -7 / 2 gives -3 with a remainder; the signs differ,
    // and the next line lowers it to -4.
    int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

}  // namespace

// GrowBox takes minimums against X1 and Y1 and maximums against X2 and Y2, so these start values
// must not win over a real coordinate.
void TIEMask::MakeBoxEmpty()
{
    X1 = Y1 = EmptyBox;
    X2 = Y2 = 0;
}

void TIEMask::ClampBox()
{
    // Clamping an empty box would turn its marker values into a real pixel position and make it
    // look used.
    if (IsEmpty())
        return;
    // The inner max keeps the upper limit from dropping below 0 when Width is 0, because
    // std::clamp is undefined for a reversed range.
    X1 = std::clamp(X1, 0, std::max(Width - 1, 0));
    X2 = std::clamp(X2, 0, std::max(Width - 1, 0));
    Y1 = std::clamp(Y1, 0, std::max(Height - 1, 0));
    Y2 = std::clamp(Y2, 0, std::max(Height - 1, 0));
}

// Extends the box to take in one pixel, after moving that pixel to the nearest position inside the
// mask.
void TIEMask::GrowBox(int32_t x, int32_t y)
{
    x = std::clamp(x, 0, std::max(Width - 1, 0));
    y = std::clamp(y, 0, std::max(Height - 1, 0));
    X1 = std::min(X1, x);
    Y1 = std::min(Y1, y);
    X2 = std::max(X2, x);
    Y2 = std::max(Y2, y);
}

// Can only drop the flag. Selecting the last missing pixel does not raise it again; that takes the
// scan in CheckFull or a Fill with 255.
void TIEMask::UpdateFull(bool stillFull)
{
    if (Full && !stillFull)
        Full = false;
}

// The old bits are gone even when the new size or depth is rejected; the mask then stays at
// BitsPerPixel 0, which the other methods test for.
void TIEMask::AllocateBits(int32_t width, int32_t height, int32_t bitsPerPixel)
{
    FreeBits();
    MakeBoxEmpty();
    Full = false;
    if (width <= 0 || height <= 0 || (bitsPerPixel != 1 && bitsPerPixel != 8))
        return;
    int64_t rowLen = MaskRowLen(width, bitsPerPixel);
    // The row length is tested first: it must fit the 32-bit RowLen, and once it does, its product
    // with height cannot overflow 64 bits. The second limit caps the raster at 2^40 bytes.
    if (rowLen > std::numeric_limits<int32_t>::max() || rowLen * height > int64_t(1) << 40)
        throw std::bad_alloc();
    // The size fields are set only after this succeeds, so a failed allocation leaves a consistent
    // mask without storage.
    bits_.resize(size_t(rowLen * height));
    Width = width;
    Height = height;
    BitsPerPixel = bitsPerPixel;
    RowLen = int32_t(rowLen);
}

void TIEMask::FreeBits()
{
    // Swapping with a temporary gives the memory back; clear() would keep it as capacity.
    std::vector<uint8_t>().swap(cache_);
    cacheWidth_ = cacheHeight_ = 0;
    decltype(bits_)().swap(bits_);
    Width = Height = BitsPerPixel = RowLen = 0;
}

// Changes the size while keeping the pixels at the top left. The old bits and state are set aside
// first because AllocateBits resets all of them; an invalid new size therefore leaves the mask
// without storage.
void TIEMask::Resize(int32_t newWidth, int32_t newHeight)
{
    if (BitsPerPixel == 0) {
        return;
    }
    decltype(bits_) old;
    old.swap(bits_);
    const int32_t oldHeight = Height, oldRowLen = RowLen;
    const int32_t bpp = BitsPerPixel;
    const int32_t bx1 = X1, by1 = Y1, bx2 = X2, by2 = Y2;
    const bool full = Full;
    AllocateBits(newWidth, newHeight, bpp);
    if (BitsPerPixel == 0)
        return;
    X1 = bx1;
    Y1 = by1;
    X2 = bx2;
    Y2 = by2;
    Full = full;
    const int32_t rows = std::min(oldHeight, Height);
    const int32_t bytes = std::min(oldRowLen, RowLen);
    // Rows are stored bottom up, so each one has to be moved by itself: when the height grows from
    // 4 to 6, row 0 goes from stored row 3 to stored row 5.
    for (int32_t y = 0; y < rows; ++y)
        std::memcpy(ScanLine(y), old.data() + size_t(oldHeight - 1 - y) * size_t(oldRowLen), size_t(bytes));
    if (X1 < X2) {
        X1 = std::min(X1, Width - 1);
        X2 = std::min(X2, Width - 1);
        Y1 = std::min(Y1, Height - 1);
        Y2 = std::min(Y2, Height - 1);
    }
}

// Row 0 is the top row but lies last in memory: with a Height of 4 it starts at 3 * RowLen. The
// row is not checked, so callers must keep it within 0 to Height - 1.
uint8_t* TIEMask::ScanLine(int32_t row) { return bits_.data() + size_t(Height - 1 - row) * size_t(RowLen); }

const uint8_t* TIEMask::ScanLine(int32_t row) const
{
    return bits_.data() + size_t(Height - 1 - row) * size_t(RowLen);
}

// Positions outside the mask read as unselected. In a 1-bit mask the result is the isolated bit,
// not 1: x = 3 gives 16 when selected, so compare it with 0 only.
int32_t TIEMask::GetPixel(int32_t x, int32_t y) const
{
    if (x < 0 || y < 0 || x >= Width || y >= Height)
        return 0;
    const uint8_t* row = ScanLine(y);
    if (BitsPerPixel == 8)
        return row[x];
    return row[x >> 3] & (0x80 >> (x & 7));
}

// The leftmost pixel is the highest bit of its byte: x = 10 is bit 0x20 of byte 1. Nothing is
// range-checked here; SetPixel does that before calling.
void TIEMask::SetBit(int32_t x, int32_t y, bool on)
{
    uint8_t* p = ScanLine(y) + (x >> 3);
    const uint8_t bit = uint8_t(0x80 >> (x & 7));
    *p = on ? uint8_t(*p | bit) : uint8_t(*p & ~bit);
}

void TIEMask::SetPixel(int32_t x, int32_t y, int32_t value)
{
    if (x < 0 || y < 0 || x >= Width || y >= Height)
        return;
    // Clearing a pixel never shrinks the box, which may then be larger than the selection until
    // SyncBoundingBox runs.
    if (value != 0)
        GrowBox(x, y);
    if (BitsPerPixel == 1) {
        SetBit(x, y, value != 0);
        UpdateFull(value != 0);
    } else {
        ScanLine(y)[x] = uint8_t(value);
        UpdateFull(value == 255);
    }
}

// Writes whole bytes, padding included. For a 1-bit mask the value is thus a pattern of eight
// pixels: 255 selects all of them, 1 only every eighth. The box is not changed.
void TIEMask::Fill(int32_t value)
{
    std::fill(bits_.begin(), bits_.end(), uint8_t(value));
    Full = value == 255;
}

void TIEMask::Clear()
{
    Fill(0);
    MakeBoxEmpty();
}

// Rebuilds the box from the bits by visiting every pixel, so the cost grows with the area. A mask
// with nothing selected ends with an empty box.
void TIEMask::SyncBoundingBox()
{
    MakeBoxEmpty();
    for (int32_t y = 0; y < Height; ++y) {
        const uint8_t* row = ScanLine(y);
        for (int32_t x = 0; x < Width; ++x) {
            bool on = BitsPerPixel == 8 ? row[x] != 0 : (row[x >> 3] & (0x80 >> (x & 7))) != 0;
            if (on)
                GrowBox(x, y);
        }
    }
}

// Recomputes the flag from the bits, stopping at the first pixel that is not fully selected. A
// mask without storage is never full.
void TIEMask::CheckFull()
{
    Full = BitsPerPixel != 0;
    for (int32_t y = 0; y < Height && Full; ++y) {
        const uint8_t* row = ScanLine(y);
        if (BitsPerPixel == 8) {
            for (int32_t x = 0; x < Width; ++x)
                if (row[x] != 255) {
                    Full = false;
                    break;
                }
        } else {
            // The last partial byte is tested bit by bit, because its padding bits say nothing
            // about the selection: with a Width of 20, two bytes are compared whole and pixels 16
            // to 19 singly.
            const int32_t whole = Width / 8;
            for (int32_t i = 0; i < whole; ++i)
                if (row[i] != 255) {
                    Full = false;
                    break;
                }
            for (int32_t x = whole * 8; x < Width && Full; ++x)
                if (!(row[x >> 3] & (0x80 >> (x & 7))))
                    Full = false;
        }
    }
}

// Both ends are inclusive and are cut to the mask; a span wholly to one side vanishes. The box is
// not grown here, so the caller has to do it.
void TIEMask::FillSpan(int32_t value, int32_t x1, int32_t y, int32_t x2)
{
    if (BitsPerPixel == 0)
        return;
    x1 = std::max(x1, 0);
    x2 = std::min(x2, Width - 1);
    // A row outside the mask is moved to the nearest edge row, not dropped, so callers must leave
    // out such rows themselves, as FillPolygon does.
    y = std::clamp(y, 0, Height - 1);
    if (x2 < x1)
        return;
    uint8_t* row = ScanLine(y);
    if (BitsPerPixel == 8) {
        std::memset(row + x1, uint8_t(value), size_t(x2 - x1 + 1));
        UpdateFull(value == 255);
        return;
    }
    // Whole bytes in the middle, single bits at the ends.
    int32_t x = x1;
    // For x1 = 5 and x2 = 18 this loop sets pixels 5 to 7, the next one sets byte 1 (pixels 8 to
    // 15), and the last one sets 16 to 18.
    for (; x <= x2 && (x & 7); ++x)
        row[x >> 3] |= uint8_t(0x80 >> (x & 7));
    for (; x + 7 <= x2; x += 8)
        row[x >> 3] = 0xFF;
    for (; x <= x2; ++x)
        row[x >> 3] |= uint8_t(0x80 >> (x & 7));
}

// Points are x, y pairs, and a pair whose x is PolygonSeparator ends a polygon. The count includes
// separators: 7 pairs with a separator at index 3 give pairs 0 to 2 and 4 to 6.
void TIEMask::FillPolygons(int32_t value, const int32_t* points, int32_t count)
{
    int32_t start = 0;
    for (int32_t i = 0; i <= count; ++i) {
        // The end test must come first, since at i == count there is no pair left to read.
        // Neighbouring separators give an empty run, which is skipped.
        if (i == count || points[2 * i] == PolygonSeparator) {
            if (i > start)
                FillPolygon(value, points + 2 * start, i - start);
            start = i + 1;
        }
    }
    // The spans can at best lower the flag, so a fill that completes the selection is noticed only
    // by this scan.
    CheckFull();
}

// Fills one polygon line by line: it collects the edges, finds where each scan line crosses them,
// sorts the crossings and fills between pairs of them. The last point is joined to the first, so
// the outline need not be closed by the caller.
void TIEMask::FillPolygon(int32_t value, const int32_t* points, int32_t count)
{
    if (count < 1 || BitsPerPixel == 0)
        return;
    if (value != 0) {
        // The box comes from the corners, not from the spans, and is cut to the mask afterwards. A
        // square from 2 to 6 gives X1 = 2 and X2 = 5, matching the columns that are filled.
        for (int32_t i = 0; i < count; ++i) {
            const int32_t x = points[2 * i], y = points[2 * i + 1];
            X1 = std::min(X1, x);
            Y1 = std::min(Y1, y);
            // Right and bottom edges of a polygon are exclusive.
            if (x > X2)
                X2 = x - 1;
            if (y > Y2)
                Y2 = y - 1;
        }
        ClampBox();
    }

    struct Edge {
        int32_t yTop, yBottom;  // scan lines yTop .. yBottom - 1
        int64_t x0, dx, dy;     // x at scan line y is x0 + floor((y - yTop) * dx / dy)
        int64_t X(int32_t y) const { return x0 + FloorDiv(int64_t(y - yTop) * dx, dy); }
    };
    std::vector<Edge> edges;
    int32_t yMin = std::numeric_limits<int32_t>::max(), yMax = std::numeric_limits<int32_t>::min();
    for (int32_t k = 0; k < count; ++k) {
        int32_t xa = points[2 * k], ya = points[2 * k + 1];
        int32_t xb = points[2 * ((k + 1) % count)], yb = points[2 * ((k + 1) % count) + 1];
        yMin = std::min(yMin, ya);
        yMax = std::max(yMax, ya);
        // A horizontal edge would divide by zero in X, and the edges that join it already bound
        // the span.
        if (ya == yb)
            continue;
        // Turning the edge to run downwards makes dy positive. As yBottom is excluded, a corner
        // where the outline continues downwards counts once, which keeps the number of crossings
        // on a line even.
        if (ya > yb) {
            std::swap(xa, xb);
            std::swap(ya, yb);
        }
        edges.push_back({ya, yb, xa, int64_t(xb) - xa, int64_t(yb) - ya});
    }
    // Lines outside the mask fill nothing; skipping them bounds the work.
    const int32_t from = std::max(yMin, 0), to = std::min(yMax, Height);
    bool filled = false;
    // Holds the crossing x and the slope; the slope only decides the order of edges that cross the
    // line at the same x.
    std::vector<std::pair<int64_t, double>> active;
    for (int32_t y = from; y < to; ++y) {
        active.clear();
        for (const Edge& e : edges)
            if (y >= e.yTop && y < e.yBottom)
                active.push_back({e.X(y), double(e.dx) / double(e.dy)});
        std::sort(active.begin(), active.end());
        // Filling between the first and second crossing, the third and fourth, and so on is the
        // even-odd rule, so areas the outline covers twice stay unfilled. The right crossing is
        // excluded: 2 and 6 fill columns 2 to 5.
        for (size_t i = 0; i + 1 < active.size(); i += 2) {
            int64_t xl = std::max<int64_t>(active[i].first, 0);
            int64_t xr = std::min<int64_t>(active[i + 1].first - 1, Width - 1);
            if (xr >= xl) {
                FillSpan(value, int32_t(xl), y, int32_t(xr));
                filled = true;
            }
        }
    }
    if (!filled && value != 0)
        MakeBoxEmpty();
}

// Moves the selected pixels inside the box. With cutBorders, whatever would leave the mask is
// lost; without it the shift is shortened instead, and dx and dy return the shift really used.
void TIEMask::Translate(int32_t& dx, int32_t& dy, bool cutBorders)
{
    if (BitsPerPixel == 0 || IsEmpty())
        return;
    const int32_t oldY1 = Y1, oldY2 = Y2;
    if (cutBorders) {
        // With X1 = 3 and dx = -5, X1 becomes 5, so that the first column kept lands on column 0.
        if (X1 + dx < 0)
            X1 = -dx;
        if (X2 + dx >= Width)
            X2 = Width - dx - 1;
        if (Y1 + dy < 0)
            Y1 = -dy;
        if (Y2 + dy >= Height)
            Y2 = Height - dy - 1;
    } else {
        // In the same case the shift becomes -3 and the whole box is kept.
        if (X1 + dx < 0)
            dx = -X1;
        if (X2 + dx >= Width)
            dx = Width - X2 - 1;
        if (Y1 + dy < 0)
            dy = -Y1;
        if (Y2 + dy >= Height)
            dy = Height - Y2 - 1;
    }
    if (dx == 0 && dy == 0)
        return;

    if (BitsPerPixel == 1) {
        // Rows of the box that the cut drops are cleared too, so nothing stays selected outside it.
        for (int32_t y = oldY1; y <= oldY2; ++y)
            if (y < Y1 || y > Y2)
                std::memset(ScanLine(y), 0, size_t(RowLen));
        // When the shift pushes the whole box out, the cut leaves the corners reversed and there
        // is nothing to copy.
        if (X1 <= X2 && Y1 <= Y2) {
            const int32_t rows = Y2 - Y1 + 1, bitsWide = X2 - X1 + 1;
            const int32_t bufLen = (bitsWide + 7) / 8;
            // Source and target rows overlap for small shifts, so the box is lifted out completely
            // before anything is written back. Buffer rows start at bit 0, which takes X1 out on
            // the way in and adds X1 + dx on the way back.
            std::vector<uint8_t> buffer(size_t(rows) * size_t(bufLen), 0);
            for (int32_t y = Y1; y <= Y2; ++y) {
                IECopyBits(buffer.data() + size_t(y - Y1) * bufLen, ScanLine(y), 0, X1, bitsWide, RowLen);
                // All clearing happens in this first loop; done during the write-back, it would
                // wipe rows that had already been moved.
                std::memset(ScanLine(y), 0, size_t(RowLen));
            }
            for (int32_t y = Y1; y <= Y2; ++y)
                IECopyBits(ScanLine(y + dy), buffer.data() + size_t(y - Y1) * bufLen, X1 + dx, 0, bitsWide, bufLen);
        }
    } else {
        // The move reads from a full copy, because the raster is zeroed before the box is written
        // at its new place.
        std::vector<uint8_t> copy(bits_.begin(), bits_.end());
        std::fill(bits_.begin(), bits_.end(), 0);
        for (int32_t y = Y1; y <= Y2; ++y) {
            const uint8_t* src = copy.data() + size_t(Height - 1 - y) * size_t(RowLen);
            const int32_t ny = y + dy;
            if (ny < 0 || ny >= Height)
                continue;
            uint8_t* dst = ScanLine(ny);
            for (int32_t x = X1; x <= X2; ++x) {
                const int32_t nx = x + dx;
                if (nx >= 0 && nx < Width)
                    dst[nx] = src[x];
            }
        }
    }
    // A box that was cut away entirely becomes properly empty instead of keeping reversed corners.
    if (X1 > X2 || Y1 > Y2) {
        MakeBoxEmpty();
        return;
    }
    X1 += dx;
    X2 += dx;
    Y1 += dy;
    Y2 += dy;
    ClampBox();
}

// Copies the pixels of source that the mask selects into dest. An image flagged as being at the
// box origin has its pixel (0, 0) at (X1, Y1) of the mask: with X1 = 10, mask column 12 uses its
// column 2. Colour is copied only between equal formats; images of different formats get no more
// than the alpha step.
void TIEMask::CopyBitmapThroughMask(TIEBitmap* dest, TIEBitmap* source, bool destAtBoxOrigin, bool sourceAtBoxOrigin,
                                    bool copyAlpha)
{
    if (!dest || !source || BitsPerPixel == 0 || X2 < X1 || Y2 < Y1)
        return;
    const int32_t sx = sourceAtBoxOrigin ? X1 : 0, sy = sourceAtBoxOrigin ? Y1 : 0;
    const int32_t dx = destAtBoxOrigin ? X1 : 0, dy = destAtBoxOrigin ? Y1 : 0;
    const TIEPixelFormat sf = source->PixelFormat(), df = dest->PixelFormat();
    const int32_t sw = source->Width(), sh = source->Height(), dw = dest->Width(), dh = dest->Height();
    const bool gray8 = (sf == ie8gray && df == ie8gray) || (sf == ie8pal && df == ie8pal);
    int32_t bytes = 0;  // per-pixel copy of equal formats
    if (sf == df) {
        switch (sf) {
        case ie16gray: bytes = 2; break;
        case ie24BGR: bytes = 3; break;
        case ie32f:
        case ieCMYK: bytes = 4; break;
        case ieRGB48: bytes = 6; break;
        case ie8gray:
        case ie8pal: bytes = 1; break;
        default: break;
        }
    }
    // Pixels falling outside either image are skipped: the box and the origins are the
    // caller's and need not fit both images.
    const int32_t xFrom = std::max({X1, sx, dx}), xTo = std::min({X2, Width - 1, sw - 1 + sx, dw - 1 + dx});
    // The limits are in mask coordinates: a source of 5 rows placed at sy = 10 ends at mask row 5
    // - 1 + 10 = 14.
    const int32_t yFrom = std::max({Y1, sy, dy}), yTo = std::min({Y2, Height - 1, sh - 1 + sy, dh - 1 + dy});
    if (xFrom <= xTo && (sf == df) && (bytes > 0 || sf == ie1bit)) {
        std::vector<uint8_t> srcRow;
        for (int32_t y = yFrom; y <= yTo; ++y) {
            const uint8_t* m = ScanLine(y);
            // A temporary-file image maps one row at a time: keep a copy of the source row.
            const uint8_t* s0 = static_cast<const uint8_t*>(source->Scanline(y - sy));
            srcRow.assign(s0, s0 + source->RowLen());
            uint8_t* d = static_cast<uint8_t*>(dest->Scanline(y - dy));
            const uint8_t* s = srcRow.data();
            for (int32_t x = xFrom; x <= xTo; ++x) {
                const int32_t xs = x - sx, xd = x - dx;
                if (BitsPerPixel == 1) {
                    if (!(m[x >> 3] & (0x80 >> (x & 7))))
                        continue;
                    if (sf == ie1bit) {
                        const bool on = s[xs >> 3] & (0x80 >> (xs & 7));
                        d[xd >> 3] = on ? uint8_t(d[xd >> 3] | (0x80 >> (xd & 7)))
                                        : uint8_t(d[xd >> 3] & ~(0x80 >> (xd & 7)));
                    } else {
                        std::memcpy(d + size_t(xd) * bytes, s + size_t(xs) * bytes, size_t(bytes));
                    }
                } else {
                    const int32_t mv = m[x];
                    if (sf == ie1bit) {
                        // A 1-bit image cannot hold a blend, so any nonzero mask value copies the
                        // pixel whole.
                        if (mv != 0) {
                            const bool on = s[xs >> 3] & (0x80 >> (xs & 7));
                            d[xd >> 3] = on ? uint8_t(d[xd >> 3] | (0x80 >> (xd & 7)))
                                            : uint8_t(d[xd >> 3] & ~(0x80 >> (xd & 7)));
                        }
                    } else if (sf == ie24BGR || gray8) {
                        for (int32_t c = 0; c < bytes; ++c) {
                            uint8_t& dv = d[size_t(xd) * bytes + c];
                            // Moves the target towards the source by mask / 256 of the difference:
                            // from 0 to 200 at mask value 128 gives 200 * 128 * 1024 >> 18 = 100.
                            // The largest product, 255 * 255 * 1024, still fits 32 bits.
                            const int32_t diff = int32_t(s[size_t(xs) * bytes + c]) - dv;
                            dv = uint8_t(dv + ((diff * mv * 1024) >> 18));
                        }
                    }
                }
            }
        }
    }
    // The two origin flags are passed in the opposite order to this method's own parameters.
    if (copyAlpha)
        CopyAlphaThroughMask(dest, source, sourceAtBoxOrigin, destAtBoxOrigin);
}

// Writes the alpha of dest over the part of the box that both images cover. Unselected pixels
// there are set to 0 and not left as they were.
void TIEMask::CopyAlphaThroughMask(TIEBitmap* dest, TIEBitmap* source, bool sourceAtBoxOrigin, bool destAtBoxOrigin)
{
    if (!dest || !source || BitsPerPixel == 0 || X2 < X1 || Y2 < Y1)
        return;
    const int32_t sx = sourceAtBoxOrigin ? X1 : 0, sy = sourceAtBoxOrigin ? Y1 : 0;
    const int32_t dx = destAtBoxOrigin ? X1 : 0, dy = destAtBoxOrigin ? Y1 : 0;
    TIEBitmap* sa = source->HasAlphaChannel() ? source->GetAlphaChannel() : nullptr;
    TIEBitmap* da = dest->GetAlphaChannel();
    if (!da)
        return;
    const int32_t dw = da->Width(), dh = da->Height();
    // A source without alpha counts as opaque (255), and its own size then limits the area.
    const int32_t sw = sa ? sa->Width() : source->Width(), sh = sa ? sa->Height() : source->Height();
    const int32_t xFrom = std::max({X1, sx, dx}), xTo = std::min({X2, Width - 1, sw - 1 + sx, dw - 1 + dx});
    const int32_t yFrom = std::max({Y1, sy, dy}), yTo = std::min({Y2, Height - 1, sh - 1 + sy, dh - 1 + dy});
    std::vector<uint8_t> srcRow;
    for (int32_t y = yFrom; y <= yTo; ++y) {
        const uint8_t* m = ScanLine(y);
        if (sa) {
            const uint8_t* s0 = static_cast<const uint8_t*>(sa->Scanline(y - sy));
            srcRow.assign(s0, s0 + sa->RowLen());
        }
        uint8_t* d = static_cast<uint8_t*>(da->Scanline(y - dy));
        for (int32_t x = xFrom; x <= xTo; ++x) {
            const int32_t a = sa ? srcRow[size_t(x - sx)] : 255;
            int32_t v;
            if (BitsPerPixel == 1)
                v = (m[x >> 3] & (0x80 >> (x & 7))) ? a : 0;
            else
                v = m[x] != 0 ? std::min(a, int32_t(m[x])) : 0;
            d[x - dx] = uint8_t(v);
        }
    }
    // Values below 255 may have been written, so the alpha channel can no longer claim to be
    // completely selected.
    da->Full = false;
}

void TIEMask::DrawToCanvas(TIEMaskCanvas& canvas, int32_t dstX, int32_t dstY, int32_t dstWidth, int32_t dstHeight,
                           int32_t srcX, int32_t srcY, int32_t srcWidth, int32_t srcHeight) const
{
    // The canvas gets 1-bit masks only; an 8-bit mask draws nothing here.
    if (BitsPerPixel != 1 || IsEmpty())
        return;
    canvas.InvertStretch(*this, dstX, dstY, dstWidth, dstHeight, srcX, srcY, srcWidth, srcHeight);
}

// Samples the visible part of the mask at display size, taking one mask pixel per display pixel,
// and returns the steps used. On false the steps may be 0 and the cache is stale, so callers must
// stop before dividing by them.
bool TIEMask::ScaleToCache(int32_t left, int32_t top, int32_t visibleWidth, int32_t visibleHeight,
                           int32_t displayWidth, int32_t displayHeight, int32_t& hstep, int32_t& vstep)
{
    if (displayWidth <= 0 || displayHeight <= 0 || IsEmpty() || BitsPerPixel == 0)
        return false;
    // Steps are in 1/16384 of a mask pixel: 100 visible pixels on 200 display pixels give 8192, so
    // display column 5 reads mask column left + 2.
    hstep = int32_t(double(visibleWidth) / displayWidth * 16384);
    vstep = int32_t(double(visibleHeight) / displayHeight * 16384);
    if (hstep <= 0 || vstep <= 0)
        return false;
    if (displayWidth != cacheWidth_ || displayHeight != cacheHeight_) {
        cache_.assign(size_t(displayWidth) * size_t(displayHeight), 0);
        cacheWidth_ = displayWidth;
        cacheHeight_ = displayHeight;
    } else {
        // The sampling loop skips everything outside the box, so remains of the previous call
        // would otherwise show up as selected.
        std::fill(cache_.begin(), cache_.end(), 0);
    }
    for (int32_t y = 0; y < displayHeight; ++y) {
        const int32_t sy = top + int32_t(int64_t(y) * vstep / 16384);
        if (sy < Y1 || sy > Y2 || sy < 0 || sy >= Height)
            continue;
        uint8_t* c = cache_.data() + size_t(y) * size_t(displayWidth);
        for (int32_t x = 0; x < displayWidth; ++x) {
            const int32_t sx = left + int32_t(int64_t(x) * hstep / 16384);
            if (sx < X1 || sx > X2)
                continue;
            c[x] = GetPixel(sx, sy) != 0;
        }
    }
    return true;
}

// Draws the border of the selection in dashes of two colours; calling it again with another phase
// shifts the dashes along.
void TIEMask::DrawOutline(TIEMaskCanvas& canvas, int32_t xOffset, int32_t yOffset, uint32_t colorA, uint32_t colorB,
                          int32_t phase, int32_t left, int32_t top, int32_t visibleWidth, int32_t visibleHeight,
                          int32_t displayWidth, int32_t displayHeight)
{
    int32_t hstep = 0, vstep = 0;
    if (!ScaleToCache(left, top, visibleWidth, visibleHeight, displayWidth, displayHeight, hstep, vstep))
        return;
    // System colours are resolved once, before the walk.
    TRGBTriple a, b;
    IEColorToRGB(colorA, a);
    IEColorToRGB(colorB, b);
    // The colours are packed again with red in the lowest byte.
    colorA = uint32_t(a.r) | uint32_t(a.g) << 8 | uint32_t(a.b) << 16;
    colorB = uint32_t(b.r) | uint32_t(b.g) << 8 | uint32_t(b.b) << 16;
    // Reverses the sampling to find the display range of the box: with vstep 8192 and Y1 - top =
    // 10 the first row is 20. The far limits add one more pixel to allow for rounding.
    const int32_t yFirst = std::max(int32_t(int64_t(Y1 - top) * 16384 / vstep), 0);
    const int32_t yLast = std::min(int32_t(int64_t(Y2 - top + 1) * 16384 / vstep + 1), displayHeight - 1);
    const int32_t xFirst = std::max(int32_t(int64_t(X1 - left) * 16384 / hstep), 0);
    const int32_t xLast = std::min(int32_t(int64_t(X2 - left + 1) * 16384 / hstep + 1), displayWidth - 1);
    for (int32_t y = yFirst; y <= yLast; ++y) {
        for (int32_t x = xFirst; x <= xLast; ++x) {
            if (!CacheAt(x, y))
                continue;
            bool outline;
            // Pixels at the rim of the range lack a neighbour to compare with. Here a selection
            // that starts inside the view gets its line, while one that continues to the left of
            // the view does not.
            if (x == 0)
                outline = left <= X1;
            else if (x == xLast)
                outline = left + int32_t(int64_t(x) * hstep / 16384) >= X2 || visibleWidth == Width;
            else if (y == 0)
                outline = top <= Y1;
            else if (y == yLast)
                outline = top + int32_t(int64_t(y) * vstep / 16384) >= Y2 || visibleHeight == Height;
            else {
                outline = false;
                // Elsewhere one unselected pixel among the eight neighbours is enough. The columns
                // need no limits, because x == 0 and x == xLast were handled above.
                for (int32_t ny = std::max(y - 1, 0); ny <= std::min(y + 1, cacheHeight_ - 1) && !outline; ++ny)
                    for (int32_t nx = x - 1; nx <= x + 1; ++nx)
                        if (!CacheAt(nx, ny)) {
                            outline = true;
                            break;
                        }
            }
            if (!outline)
                continue;
            const int32_t px = x + xOffset, py = y + yOffset;
            // Along a row, four pixels of colorB alternate with four of colorA; raising phase by 1
            // moves the pattern one pixel to the left.
            canvas.PixelLine(px, py, ((px + py + phase) % 8 < 4) ? colorB : colorA);
        }
    }
}

// Marks the unselected area in a 24-bit image, either by darkening it or with a grey checkerboard.
// Other depths are refused because three bytes are written per pixel.
void TIEMask::DrawScaled(TIEBaseBitmap* bitmap, int32_t xOffset, int32_t left, int32_t top, int32_t visibleWidth,
                         int32_t visibleHeight, int32_t displayWidth, int32_t displayHeight, int32_t yOffset)
{
    if (!bitmap || bitmap->BitCount() != 24)
        return;
    int32_t hstep = 0, vstep = 0;
    if (!ScaleToCache(left, top, visibleWidth, visibleHeight, displayWidth, displayHeight, hstep, vstep))
        return;
    const int32_t bw = bitmap->Width(), bh = bitmap->Height();
    // The range covers the whole mask and not just the box, since the pixels to be marked are the
    // unselected ones.
    const int32_t yFirst = std::max(int32_t(int64_t(-top) * 16384 / vstep), 0);
    const int32_t yLast = std::min({int32_t(int64_t(Height - top) * 16384 / vstep + 1), displayHeight - 1, bh - 1});
    const int32_t xFirst = std::max(int32_t(int64_t(-left) * 16384 / hstep), 0);
    const int32_t xLast = std::min({int32_t(int64_t(Width - left) * 16384 / hstep + 1), displayWidth - 1, bw - 1});
    const bool shade = ShadePercent != -1 && BitsPerPixel == 1;
    for (int32_t y = yFirst; y <= yLast; ++y) {
        const int32_t by = y + yOffset;
        if (by < 0 || by >= bh)
            continue;
        auto* row = static_cast<uint8_t*>(bitmap->Scanline(by));
        for (int32_t x = xFirst; x <= xLast; ++x) {
            const int32_t bx = x + xOffset;
            if (bx < 0 || bx >= bw)
                continue;
            uint8_t* p = row + size_t(bx) * 3;
            if (shade) {
                // A selected pixel is darkened too when its right or lower neighbour is
                // unselected, so the shading reaches one pixel into the selection on those sides.
                const bool darken = !CacheAt(x, y) || (x + 1 <= xLast && !CacheAt(x + 1, y)) ||
                                    (y + 1 <= yLast && !CacheAt(x, y + 1));
                // ShadePercent is the brightness that remains: 200 at 40 percent becomes 80. The
                // clamp keeps percentages above 100 within a byte.
                if (darken)
                    for (int c = 0; c < 3; ++c)
                        p[c] = uint8_t(std::clamp<long>(std::lrint(p[c] * ShadePercent / 100.0), 0, 255));
            } else if (!CacheAt(x, y) && ((x + y) & 1) == 0) {
                // Only pixels with an even x + y are painted, so half of the image stays visible.
                // The sum leaves out the offsets, so the pattern moves along with the drawn area.
                p[0] = p[1] = p[2] = 97;
            }
        }
    }
}

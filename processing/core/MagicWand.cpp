/*
 * Finds the pixels whose colour is close to a clicked one and returns them as an outline or writes
 * them into a mask. The outline and flood-fill entry points share one fill, which flags the
 * connected region in a bit map and keeps its bounding box, so later steps visit that box alone.
 * The outline then draws the box on a grid of four cells per pixel side, marks the cells just
 * outside the region, walks them as chain codes and turns each change of direction into a vertex.
 * The global variant skips the fill and tests the whole image.
 */
#include "processing/core/MagicWand.h"

#include "imaging/TIEBitmap.h"
#include "imaging/TIEBitmapPixels.h"
#include "imaging/TIEMask.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

// The tracing grid may take at most this many bytes.
constexpr int64_t kMaxGridBytes = int64_t(512) << 20;

// Holds a single cached row, so the bitmap must not change while one of these is in use. rowY
// starts at -1, which matches no row, and so forces the first read.
struct TSimilar {
    TIEBitmap* bitmap;
    TRGB seed;
    int32_t tolerance;
    std::vector<TRGB> row;
    int32_t rowY = -1;

    bool operator()(int32_t x, int32_t y)
    {
        // Rows are read whole and kept: the fill walks a row left and right many times.
        if (y != rowY) {
            row.resize(size_t(bitmap->Width()));
            IEGetRowAsRGB(bitmap, y, row.data());
            rowY = y;
        }
        const TRGB c = row[size_t(x)];
        return std::abs(c.r - seed.r) <= tolerance && std::abs(c.g - seed.g) <= tolerance &&
               std::abs(c.b - seed.b) <= tolerance;
    }
};

// One bit per image pixel, and the box of what was filled.
struct TVisited {
    int32_t w = 0, h = 0;
    std::vector<uint64_t> bits;
    int32_t x1 = INT32_MAX, y1 = INT32_MAX, x2 = -1, y2 = -1;

    TVisited(int32_t width, int32_t height) : w(width), h(height), bits((size_t(width) * size_t(height) + 63) / 64)
    {
    }
    bool Get(int32_t x, int32_t y) const
    {
        // Pixels are numbered row by row without padding between rows: in an image 100 wide, (30,
        // 1) is number 130, bit 2 of word 2. The range is not checked here, so callers test the
        // coordinates first.
        const size_t i = size_t(y) * size_t(w) + size_t(x);
        return (bits[i >> 6] >> (i & 63)) & 1;
    }
    void Set(int32_t x, int32_t y)
    {
        const size_t i = size_t(y) * size_t(w) + size_t(x);
        bits[i >> 6] |= uint64_t(1) << (i & 63);
        x1 = std::min(x1, x), y1 = std::min(y1, y), x2 = std::max(x2, x), y2 = std::max(y2, y);
    }
};

// A run left..right of row y whose neighbour row y + dy is still to be searched; dy is 1 or -1.
struct TWandSegment {
    int32_t y, left, right, dy;
};

// The scan-line seed fill: every 4-connected similar pixel around (sx, sy) is flagged once.
void RegionFill(TIEBitmap* bitmap, int32_t sx, int32_t sy, int32_t tolerance, TVisited& visited)
{
    const int32_t w = bitmap->Width(), h = bitmap->Height();
    TSimilar similar{bitmap, {}, tolerance, {}, -1};
    IEGetPixelAsRGB(bitmap, sx, sy, similar.seed);
    // The visited test stops the fill from entering a pixel twice, which is what makes it end, and
    // it spares a row read for pixels already done.
    auto fillable = [&](int32_t x, int32_t y) { return !visited.Get(x, y) && similar(x, y); };
    std::vector<TWandSegment> stack;
    stack.reserve(size_t(w) * 2);
    // The second entry is popped first and searches row sy itself, since sy + 1 - 1 = sy; the
    // first then covers the row below. An entry leading outside the image is dropped when popped.
    stack.push_back({sy, sx, sx, 1});
    stack.push_back({sy + 1, sx, sx, -1});
    while (!stack.empty()) {
        const TWandSegment s = stack.back();
        stack.pop_back();
        const int32_t y = s.y + s.dy;
        if (y < 0 || y >= h)
            continue;
        int32_t x = s.left;
        while (x >= 0 && fillable(x, y))
            visited.Set(x--, y);
        int32_t start = s.left;
        bool skip = x >= s.left;
        if (!skip) {
            // Where the new run reaches past the parent run, the overhang may touch pixels back on
            // the parent's side, so it is pushed with dy reversed. With a parent of 5..8 in row
            // 10, dy 1, and row 11 fillable over 3..10, the pushes are 3..4 back up, 3..10 onward
            // down and 9..10 back up.
            start = x + 1;
            if (start < s.left)
                stack.push_back({y, start, s.left - 1, -s.dy});
            x = s.left + 1;
        }
        do {
            if (!skip) {
                while (x < w && fillable(x, y))
                    visited.Set(x++, y);
                stack.push_back({y, start, x - 1, s.dy});
                if (x > s.right + 1)
                    stack.push_back({y, s.right + 1, x - 1, -s.dy});
            }
            skip = false;
            // Steps over pixels that cannot be filled to the next run still under the parent. One
            // parent run can thus start several runs in this row, and the outer loop ends once x
            // passes s.right.
            for (++x; x <= s.right && !(x < w && fillable(x, y)); ++x) {
            }
            start = x;
        } while (x <= s.right);
    }
}

bool Inside(TIEBitmap* bitmap, int32_t x, int32_t y)
{
    return bitmap && x >= 0 && y >= 0 && x < bitmap->Width() && y < bitmap->Height();
}

}  // namespace

void IEMagicWandFloodFill(TIEBitmap* bitmap, int32_t x, int32_t y, bool maxFilter, int32_t tolerance, TIEMask* mask,
                          int32_t value)
{
    if (!mask || !Inside(bitmap, x, y))
        return;
    const int32_t w = bitmap->Width(), h = bitmap->Height();
    TVisited visited(w, h);
    RegionFill(bitmap, x, y, tolerance, visited);
    for (int32_t yy = visited.y1; yy <= visited.y2; ++yy)
        for (int32_t xx = visited.x1; xx <= visited.x2; ++xx) {
            if (!visited.Get(xx, yy))
                continue;
            if (!maxFilter) {
                mask->SetPixel(xx, yy, value);
                continue;
            }
            // Growth is cut at the image edges, not at the filled box, so the mask may gain pixels
            // one beyond that box. The flags are only read here, so grown pixels do not grow
            // again.
            for (int32_t ny = std::max(0, yy - 1); ny <= std::min(h - 1, yy + 1); ++ny)
                for (int32_t nx = std::max(0, xx - 1); nx <= std::min(w - 1, xx + 1); ++nx)
                    mask->SetPixel(nx, ny, value);
        }
}

void IEMagicWandGlobal(TIEBitmap* bitmap, int32_t x, int32_t y, int32_t tolerance, TIEMask* mask, int32_t value)
{
    if (!mask || !Inside(bitmap, x, y))
        return;
    TSimilar similar{bitmap, {}, tolerance, {}, -1};
    IEGetPixelAsRGB(bitmap, x, y, similar.seed);
    for (int32_t yy = 0; yy < bitmap->Height(); ++yy)
        for (int32_t xx = 0; xx < bitmap->Width(); ++xx)
            if (similar(xx, yy))
                mask->SetPixel(xx, yy, value);
}

std::vector<TIEWandPoint> IEMagicWandOutline(TIEBitmap* bitmap, int32_t x, int32_t y, bool maxFilter,
                                             int32_t tolerance)
{
    if (!Inside(bitmap, x, y))
        return {};
    TVisited visited(bitmap->Width(), bitmap->Height());
    RegionFill(bitmap, x, y, tolerance, visited);
    const int32_t x1 = visited.x1, y1 = visited.y1;
    const int32_t bw = visited.x2 - x1 + 1, bh = visited.y2 - y1 + 1;
    // Four cells per pixel plus two margin cells on either side: a single pixel gives an 8 x 8
    // grid with its block in cells 2..5. The product is 64-bit and is tested before anything is
    // allocated; a square box of 5791 pixels a side still fits, 5792 does not.
    const int64_t gw = int64_t(bw) * 4 + 4, gh = int64_t(bh) * 4 + 4;
    if (gw * gh > kMaxGridBytes)
        return {};
    // Box pixels, grown within the box with maxFilter.
    std::vector<uint8_t> box(size_t(bw) * size_t(bh), 0);
    for (int32_t by = 0; by < bh; ++by)
        for (int32_t bx = 0; bx < bw; ++bx) {
            if (!visited.Get(bx + x1, by + y1))
                continue;
            if (!maxFilter) {
                box[size_t(by) * size_t(bw) + size_t(bx)] = 1;
                continue;
            }
            for (int32_t ny = std::max(0, by - 1); ny <= std::min(bh - 1, by + 1); ++ny)
                for (int32_t nx = std::max(0, bx - 1); nx <= std::min(bw - 1, bx + 1); ++nx)
                    box[size_t(ny) * size_t(bw) + size_t(nx)] = 1;
        }
    // The region at four times the scale with a margin of two cells.
    std::vector<uint8_t> grid(size_t(gw * gh), 0);
    auto at = [&](int64_t cx, int64_t cy) -> uint8_t& { return grid[size_t(cy * gw + cx)]; };
    for (int32_t by = 0; by < bh; ++by)
        for (int32_t bx = 0; bx < bw; ++bx)
            if (box[size_t(by) * size_t(bw) + size_t(bx)])
                for (int64_t cy = by * 4 + 2; cy <= by * 4 + 5; ++cy)
                    for (int64_t cx = bx * 4 + 2; cx <= bx * 4 + 5; ++cx)
                        at(cx, cy) = 1;
    // Boundary cells: the cell just outside each run, seen from the four sides.
    for (int64_t cy = 0; cy < gh; ++cy)
        for (int64_t cx = 1; cx < gw - 1; ++cx) {
            // Grid cells hold 0 for empty, 1 for region, 3 for boundary and, later, 2 for traced.
            // Only cells of value 1 cause marking, so boundary cells never spread. Outer corners
            // stay unmarked, and the trace passes them with a diagonal step.
            if (at(cx, cy) == 1 && at(cx - 1, cy) != 1)
                at(cx - 1, cy) = 3;
            if (at(cx, cy) == 1 && at(cx + 1, cy) != 1)
                at(cx + 1, cy) = 3;
        }
    for (int64_t cx = 0; cx < gw; ++cx)
        for (int64_t cy = 1; cy < gh - 1; ++cy) {
            if (at(cx, cy) == 1 && at(cx, cy - 1) != 1)
                at(cx, cy - 1) = 3;
            if (at(cx, cy) == 1 && at(cx, cy + 1) != 1)
                at(cx, cy + 1) = 3;
        }
    // Start: the boundary cell nearest the top-left corner of all boundary cells.
    int64_t minX = gw, minY = gh;
    for (int64_t cy = 0; cy < gh; ++cy)
        for (int64_t cx = 0; cx < gw; ++cx)
            if (at(cx, cy) == 3)
                minX = std::min(minX, cx), minY = std::min(minY, cy);
    if (minX == gw)
        return {};
    int64_t sx = -1, sy = -1, best = INT64_MAX;
    for (int64_t cy = 0; cy < gh; ++cy)
        for (int64_t cx = 1; cx < gw; ++cx)
            if (at(cx, cy) == 3) {
                const int64_t d = (cx - minX) * (cx - minX) + (cy - minY) * (cy - minY);
                // The strict comparison keeps the first of equally near cells in row order. For a
                // single pixel, (2, 1) and (1, 2) are equally near (1, 1), and (2, 1) wins.
                if (d < best)
                    best = d, sx = cx, sy = cy;
            }
    // Trace with chain codes; the table order is the order neighbours are tried in.
    static const int32_t kDx[8] = {1, 0, -1, 0, 1, -1, -1, 1};
    static const int32_t kDy[8] = {0, -1, 0, 1, -1, -1, 1, 1};
    // kCode turns a table index into a chain code counted anticlockwise from east, and kMoveX and
    // kMoveY are indexed by that code, not by the table index. Changing one table means changing
    // the others.
    static const uint8_t kCode[8] = {0, 2, 4, 6, 1, 3, 5, 7};
    static const int32_t kMoveX[8] = {1, 1, 0, -1, -1, -1, 0, 1};
    static const int32_t kMoveY[8] = {0, -1, -1, -1, 0, 1, 1, 1};
    auto boundary = [&](int64_t cx, int64_t cy) {
        return cx >= 0 && cy >= 0 && cx < gw && cy < gh && at(cx, cy) == 3;
    };
    std::vector<uint8_t> codes;
    int64_t cx = sx, cy = sy;
    at(cx, cy) = 2;
    int32_t last = 4;  // north-east
    for (;;) {
        // Going straight on is tried before turning, which keeps runs long and vertices few. Each
        // step marks its cell 2, so no cell is entered twice and the loop must end.
        if (boundary(cx + kDx[last], cy + kDy[last])) {
            cx += kDx[last], cy += kDy[last];
            at(cx, cy) = 2;
            codes.push_back(kCode[last]);
            continue;
        }
        bool moved = false;
        for (int32_t i = 0; i < 8; ++i)
            if (boundary(cx + kDx[i], cy + kDy[i])) {
                cx += kDx[i], cy += kDy[i];
                at(cx, cy) = 2;
                codes.push_back(kCode[i]);
                last = i;
                moved = true;
                break;
            }
        if (!moved)
            break;
    }
    // Adds the step back to the start when the last cell touches it. Without it the corner where
    // that last step begins would get no vertex.
    for (int32_t i = 0; i < 8; ++i)
        if (cx + kDx[i] == sx && cy + kDy[i] == sy && !(cx == sx && cy == sy)) {
            codes.push_back(kCode[i]);
            break;
        }
    // Vertices where the direction changes, in quarter pixels, then in pixels.
    std::vector<TIEWandPoint> points;
    // Subtracting 1 puts left and top boundary cells exactly on the pixel edge, while right and
    // bottom ones land one quarter past it, which the division by 4 drops. Pixel (10, 20) alone
    // starts at cell (2, 1), hence (41, 80), and its vertices come down to the corners 10..11 by
    // 20..21. Neighbouring vertices may become equal, and the first point is not repeated at the
    // end.
    int64_t px = sx + int64_t(4) * x1 - 1, py = sy + int64_t(4) * y1 - 1;
    points.push_back({int32_t(px), int32_t(py)});
    int32_t prev = codes.empty() ? -1 : codes[0];
    for (uint8_t c : codes) {
        if (c != prev)
            points.push_back({int32_t(px), int32_t(py)});
        prev = c;
        px += kMoveX[c], py += kMoveY[c];
    }
    for (auto& p : points)
        p.X /= 4, p.Y /= 4;
    return points;
}

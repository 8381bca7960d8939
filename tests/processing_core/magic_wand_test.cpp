#include "processing/core/MagicWand.h"

#include "imaging/TIEBitmap.h"
#include "imaging/TIEMask.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace magic_wand_test {

namespace {

// A picture drawn in characters: '#' dark, '.' light, 'o' a nearly light gray.
std::unique_ptr<TIEBitmap> Draw(const std::vector<std::string>& rows)
{
    auto b = TIEBitmap::CreateSized(int(rows[0].size()), int(rows.size()), ie24BGR);
    for (size_t y = 0; y < rows.size(); ++y)
        for (size_t x = 0; x < rows[y].size(); ++x) {
            const uint8_t v = rows[y][x] == '#' ? 20 : rows[y][x] == 'o' ? 235 : 240;
            static_cast<TRGB*>(b->Scanline(int(y)))[x] = TRGB{v, v, v};
        }
    return b;
}

std::vector<std::string> Selected(TIEMask& m)
{
    std::vector<std::string> out(size_t(m.Height), std::string(size_t(m.Width), '.'));
    for (int y = 0; y < m.Height; ++y)
        for (int x = 0; x < m.Width; ++x)
            if (m.IsPointInside(x, y))
                out[size_t(y)][size_t(x)] = '#';
    return out;
}

}  // namespace

TEST(MagicWand, FloodFillIsFourConnectedWithinTolerance)
{
    auto b = Draw({
        "##....",
        "##...#",
        "..#..#",
        "......",
    });
    TIEMask m;
    m.AllocateBits(6, 4, 1);
    IEMagicWandFloodFill(b.get(), 0, 0, false, 0, &m, 1);
    // The diagonal neighbour at (2, 2) does not join.
    EXPECT_EQ(Selected(m), (std::vector<std::string>{"##....", "##....", "......", "......"}));

    // Tolerance per channel: 'o' (235) joins light (240) from 5 on.
    auto c = Draw({"..o#o", "....."});
    TIEMask t;
    t.AllocateBits(5, 2, 1);
    IEMagicWandFloodFill(c.get(), 0, 0, false, 4, &t, 1);
    EXPECT_EQ(Selected(t)[0], "##...");
    IEMagicWandFloodFill(c.get(), 0, 0, false, 5, &t, 1);
    EXPECT_EQ(Selected(t)[0], "###.#");

    // A click outside changes nothing.
    TIEMask n;
    n.AllocateBits(5, 2, 1);
    IEMagicWandFloodFill(c.get(), 5, 0, false, 5, &n, 1);
    IEMagicWandFloodFill(c.get(), -1, 1, false, 5, &n, 1);
    EXPECT_TRUE(n.IsEmpty());
    EXPECT_TRUE(IEMagicWandOutline(c.get(), 0, 2, false, 5).empty());
}

TEST(MagicWand, FillReachesAroundObstacles)
{
    // A spiral corridor: the scan-line fill has to turn back up and down several times.
    auto b = Draw({
        "..........",
        ".########.",
        ".#......#.",
        ".#.####.#.",
        ".#.#..#.#.",
        ".#.#.##.#.",
        ".#.#....#.",
        ".#.######.",
        ".#........",
        ".#########",
    });
    TIEMask m;
    m.AllocateBits(10, 10, 1);
    IEMagicWandFloodFill(b.get(), 4, 4, false, 10, &m, 1);
    int count = 0, light = 0;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            count += m.IsPointInside(x, y);
            light += static_cast<TRGB*>(b->Scanline(y))[x].r == 240;
        }
    EXPECT_EQ(count, light);  // the light area is one connected piece
    EXPECT_FALSE(m.IsPointInside(1, 1));
}

TEST(MagicWand, MaxFilterAndGlobal)
{
    auto b = Draw({".....", ".....", "..#..", ".....", "....#"});
    TIEMask m;
    m.AllocateBits(5, 5, 1);
    IEMagicWandFloodFill(b.get(), 2, 2, true, 0, &m, 1);
    EXPECT_EQ(Selected(m), (std::vector<std::string>{".....", ".###.", ".###.", ".###.", "....."}));
    // Global takes both dark pixels, the flood fill only the clicked one.
    TIEMask g;
    g.AllocateBits(5, 5, 1);
    IEMagicWandGlobal(b.get(), 2, 2, 0, &g, 1);
    EXPECT_TRUE(g.IsPointInside(2, 2));
    EXPECT_TRUE(g.IsPointInside(4, 4));
    TIEMask f;
    f.AllocateBits(5, 5, 1);
    IEMagicWandFloodFill(b.get(), 2, 2, false, 0, &f, 1);
    EXPECT_TRUE(f.IsPointInside(2, 2));
    EXPECT_FALSE(f.IsPointInside(4, 4));
}

TEST(MagicWand, OutlineClosesAroundTheRegion)
{
    // One pixel: a small closed polygon whose vertices lie within a pixel of it.
    auto b = Draw({".....", ".....", "..#..", ".....", "....."});
    const auto one = IEMagicWandOutline(b.get(), 2, 2, false, 0);
    ASSERT_GE(one.size(), 3u);
    for (const auto& p : one) {
        EXPECT_LE(std::abs(p.X - 2), 1);
        EXPECT_LE(std::abs(p.Y - 2), 1);
    }

    // A block with a hole: the outline follows the outer border and starts at its top-left.
    auto r = Draw({
        "........",
        ".#####..",
        ".#...#..",
        ".#####..",
        "........",
    });
    const auto ring = IEMagicWandOutline(r.get(), 1, 1, false, 0);
    ASSERT_GE(ring.size(), 4u);
    EXPECT_LE(std::abs(ring[0].X - 1) + std::abs(ring[0].Y - 1), 1);
    int minX = 99, maxX = -1, minY = 99, maxY = -1;
    for (const auto& p : ring)
        minX = std::min(minX, p.X), maxX = std::max(maxX, p.X), minY = std::min(minY, p.Y), maxY = std::max(maxY, p.Y);
    EXPECT_EQ(minX, 1);
    EXPECT_GE(maxX, 5);
    EXPECT_LE(maxX, 6);
    EXPECT_EQ(minY, 1);
    EXPECT_GE(maxY, 3);
    EXPECT_LE(maxY, 4);
}

}  // namespace magic_wand_test

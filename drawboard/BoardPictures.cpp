/*
 * Prepares the pictures that the draw board puts into picture objects. A callout picture is
 * recoloured in place: its pixels are sorted by alpha and darkness into outside, outline and fill,
 * and a heavier outline is grown first, while it is still dark. The percentages at the end of a
 * callout's file name become a text rectangle. A watermark is decoded into a local bitmap and
 * reaches the layer only after the file and the decoded result pass their checks.
 */
#include "drawboard/BoardPictures.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <vector>

#include "drawboard/DrawBoardLog.h"
#include "drawing/VectorLayer.h"
#include "imaging/TIEBitmap.h"
#include "io/ImageIO.h"
#include "platform/qt/ErrorGuards.h"
#include "shell/ImageHelpers.h"

// With a code of "10209080" and a picture of 200 by 100 at (0, 0) the four values are 10, 20, 90
// and 80, which gives x 20, y 20, width 160 and height 60.
bool CalloutTextRect(int32_t& x, int32_t& y, int32_t& w, int32_t& h, const QString& nameBody)
{
    if (nameBody.size() <= 10)
        return false;
    const QString code = nameBody.right(8);
    int32_t v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = code.mid(i * 2, 2).toInt(&ok);
        if (!ok || v[i] < 0)
            return false;
    }
    // Left and top round up, right and bottom round down, so the result stays inside the coded
    // area: a width of 55 with 10 and 90 percent runs from 6 to 49, which is 43 wide.
    const int32_t nx = x + int32_t(std::ceil(w * v[0] / 100.0));
    const int32_t ny = y + int32_t(std::ceil(h * v[1] / 100.0));
    const int32_t nw = x + int32_t(std::floor(w * v[2] / 100.0)) - nx;
    const int32_t nh = y + int32_t(std::floor(h * v[3] / 100.0)) - ny;
    x = nx;
    y = ny;
    w = nw;
    h = nh;
    return true;
}

namespace {

bool DarkOpaque(TIEBitmap& b, TIEBitmap& a, int32_t x, int32_t y)
{
    const TRGB p = *b.PixelRGBAddress(x, y);
    return static_cast<const uint8_t*>(a.Scanline(y))[x] > 100 && p.r <= 100 && p.g <= 100 && p.b <= 100;
}

}  // namespace

// Works on a grid with n extra cells on each side. Dark opaque pixels are marked 1, then passes 2
// to n + 1 spread the marks to the eight neighbours: n = 2 takes two passes and turns 10 by 10
// into 14 by 14.
void ThickenOutline(TIEBitmap& b, int32_t n)
{
    if (n <= 0 || b.PixelFormat() != ie24BGR || !b.HasAlphaChannel())
        return;
    const int32_t w = b.Width(), h = b.Height(), gw = w + 2 * n, gh = h + 2 * n;
    TIEBitmap& a = *b.GetAlphaChannel();
    std::vector<int32_t> mark(size_t(gw) * size_t(gh), 0);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            if (DarkOpaque(b, a, x, y))
                mark[size_t(y + n) * size_t(gw) + size_t(x + n)] = 1;
    for (int32_t r = 2; r <= n + 1; ++r)
        for (int32_t y = 0; y < gh; ++y)
            for (int32_t x = 0; x < gw; ++x) {
                const int32_t m = mark[size_t(y) * size_t(gw) + size_t(x)];
                // Cells marked in this pass wait for the next one; otherwise the mark would run on
                // across the grid in a single scan.
                if (m == 0 || m >= r)
                    continue;
                for (int32_t dy = -1; dy <= 1; ++dy)
                    for (int32_t dx = -1; dx <= 1; ++dx) {
                        const int32_t nx = x + dx, ny = y + dy;
                        if (nx >= 0 && ny >= 0 && nx < gw && ny < gh && mark[size_t(ny) * size_t(gw) + size_t(nx)] == 0)
                            mark[size_t(ny) * size_t(gw) + size_t(nx)] = r;
                    }
            }
    TIEBitmap grown;
    grown.Allocate(gw, gh, ie24BGR);
    TIEBitmap& ga = *grown.GetAlphaChannel();
    for (int32_t y = 0; y < gh; ++y) {
        auto* row = static_cast<TRGB*>(grown.Scanline(y));
        auto* arow = static_cast<uint8_t*>(ga.Scanline(y));
        for (int32_t x = 0; x < gw; ++x) {
            const int32_t sx = x - n, sy = y - n;
            const bool inside = sx >= 0 && sy >= 0 && sx < w && sy < h;
            row[x] = inside ? *b.PixelRGBAddress(sx, sy) : TRGB{0, 0, 0};
            arow[x] = inside ? static_cast<const uint8_t*>(a.Scanline(sy))[sx] : 0;
            // Black with full alpha lets ColorizeCallout recognise the grown pixels as outline.
            if (mark[size_t(y) * size_t(gw) + size_t(x)] != 0) {
                row[x] = TRGB{0, 0, 0};
                arow[x] = 255;
            }
        }
    }
    b.Assign(&grown);
}

void ColorizeCallout(TIEBitmap& b, TColor border, int32_t weight, TColor back)
{
    if (b.PixelFormat() != ie24BGR || !b.HasAlphaChannel())
        return;
    // Must come before the recolouring, which overwrites the dark pixels this step looks for.
    // Weight 4 adds 3 pixels; from 11 on it stays at 10.
    if (weight > 1)
        ThickenOutline(b, std::min(10, weight - 1));
    const TRGB line{uint8_t((border >> 16) & 0xFF), uint8_t((border >> 8) & 0xFF), uint8_t(border & 0xFF)};
    const TRGB fill{uint8_t((back >> 16) & 0xFF), uint8_t((back >> 8) & 0xFF), uint8_t(back & 0xFF)};
    TIEBitmap& a = *b.GetAlphaChannel();
    for (int32_t y = 0; y < b.Height(); ++y) {
        auto* row = static_cast<TRGB*>(b.Scanline(y));
        const auto* arow = static_cast<const uint8_t*>(a.Scanline(y));
        for (int32_t x = 0; x < b.Width(); ++x) {
            TRGB& p = row[x];
            // Pixels with alpha up to 100 count as outside. They take the border colour from
            // weight 1 on, and their alpha is left alone.
            if (arow[x] <= 100)
                p = weight < 1 ? fill : line;
            else if (p.r <= 100 && p.g <= 100 && p.b <= 100)
                p = weight == 0 ? fill : line;
            else
                p = fill;
        }
    }
}

bool LoadWatermarkPicture(TVaruzIrVect& layer, int32_t hobj, const QString& path, bool keepBackground)
{
    // A path from an object may come from pasted data: never a device, a pipe or a huge file.
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile() || info.size() > kMaxWatermarkFileSize)
        return false;
    // Set only after the layer has the picture, so an aborted, empty or throwing load answers
    // false.
    bool loaded = false;
    GuardHandler(lcDrawBoard(), "watermark picture", [&] {
        TIEBitmap picture;
        TVaruzIrIO io(&picture, layer.IOServices);
        io.LoadFromFile(std::filesystem::path(path.toStdU16String()));
        if (io.Aborting || picture.IsEmpty())
            return;
        if (!keepBackground)
            MakeCornerColorTransparent(picture);
        layer.SetObjectPicture(hobj, &picture);
        loaded = true;
    });
    return loaded;
}

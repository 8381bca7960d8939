// makesamples FOLDER: writes a handful of small sample pictures (BMP, through the program's own
// writer) into FOLDER, which is created when missing. The viewer's start command opens them
// when it is given no path. Exit 0 on success, else one line on stderr and exit 1.
#include "imaging/TIEBitmap.h"
#include "io/ImageIO.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>

namespace {

using TPainter = std::function<TRGB(int32_t x, int32_t y, int32_t w, int32_t h)>;

// Each channel keeps just the low 8 bits of its argument, so a painter has to stay within 0..255:
// 256 would come out as 0.
TRGB Rgb(int r, int g, int b)
{
    TRGB c;
    c.r = uint8_t(r);
    c.g = uint8_t(g);
    c.b = uint8_t(b);
    return c;
}

// The bitmap belongs to io, so the pixels painted here are the ones SaveToFileBMP writes.
// Allocation fails by return value and saving through Aborting; both become exceptions, which end
// the run in main's catch.
void WriteSample(const std::filesystem::path& file, int32_t w, int32_t h, const TPainter& paint)
{
    TVaruzIrIO io;
    TIEBitmap* bmp = io.IEBitmap();
    if (!bmp->Allocate(w, h, ie24BGR))
        throw std::runtime_error("cannot allocate " + file.string());
    for (int32_t y = 0; y < h; ++y) {
        auto* row = static_cast<TRGB*>(bmp->Scanline(y));
        for (int32_t x = 0; x < w; ++x)
            row[x] = paint(x, y, w, h);
    }
    io.SaveToFileBMP(file);
    if (io.Aborting)
        throw std::runtime_error("cannot write " + file.string());
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: makesamples FOLDER\n", stderr);
        return 1;
    }
    try {
        const std::filesystem::path folder = argv[1];
        std::filesystem::create_directories(folder);
        // Dividing by w - 1 lets the last column reach full red: 640 * 255 / 640 is 255, where
        // dividing by 641 would stop at 254.
        WriteSample(folder / "01-gradient.bmp", 641, 401, [](int32_t x, int32_t y, int32_t w, int32_t h) {
            return Rgb(x * 255 / (w - 1), y * 255 / (h - 1), 128);
        });
        WriteSample(folder / "02-checkerboard.bmp", 480, 480, [](int32_t x, int32_t y, int32_t, int32_t) {
            return ((x / 40) + (y / 40)) % 2 ? Rgb(240, 240, 240) : Rgb(30, 30, 30);
        });
        WriteSample(folder / "03-colour-bars.bmp", 700, 350, [](int32_t x, int32_t, int32_t w, int32_t) {
            static const int kBars[7][3] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                            {255, 0, 255},   {255, 0, 0},   {0, 0, 255}};
            // Each bar is 100 pixels wide here: x = 99 gives 0, x = 100 gives 1 and x = 699 gives
            // 6. The min keeps the index inside the table.
            const int* c = kBars[std::min(6, x * 7 / w)];
            return Rgb(c[0], c[1], c[2]);
        });
        WriteSample(folder / "04-rings.bmp", 503, 503, [](int32_t x, int32_t y, int32_t w, int32_t h) {
            const double d = std::hypot(x - w / 2.0, y - h / 2.0);
            // The cosine lies in -1..1, so v stays in 0..255 and 255 - v does too.
            const int v = int(127.5 + 127.5 * std::cos(d / 6.0));
            return Rgb(v, 255 - v, 160);
        });
        WriteSample(folder / "05-tall.bmp", 201, 799, [](int32_t x, int32_t y, int32_t, int32_t h) {
            // Green is a sawtooth from 90 to 139 that restarts every 50 columns.
            return Rgb(255 - y * 255 / (h - 1), 90 + x % 50, y * 255 / (h - 1));
        });
    } catch (const std::exception& e) {
        std::fprintf(stderr, "makesamples: %s\n", e.what());
        return 1;
    }
    return 0;
}

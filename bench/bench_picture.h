// The benchmark corpus' 24-megapixel picture, read once from its PPM into a 24-bit bitmap.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "imaging/TIEBitmap.h"

namespace benchpicture {

inline std::filesystem::path PictureFile()
{
    const char* dir = std::getenv("PLINDER_BENCH_DIR");
    return std::filesystem::path(dir ? dir : "/tmp/plinder-bench") / "src" / "24mp.ppm";
}

// The picture in memory, or an empty bitmap when the corpus is missing.
inline TIEBitmap& Picture()
{
    static std::unique_ptr<TIEBitmap> picture = [] {
        auto b = std::make_unique<TIEBitmap>();
        b->SetSizeThreshold(int64_t(1) << 40);
        std::ifstream f(PictureFile(), std::ios::binary);
        std::string magic;
        int w = 0, h = 0, max = 0;
        f >> magic >> w >> h >> max;
        f.get();
        if (!f || magic != "P6" || max != 255 || !b->Allocate(w, h, ie24BGR))
            return b;
        std::vector<char> rgb(static_cast<size_t>(w) * 3);
        for (int y = 0; y < h; ++y) {
            f.read(rgb.data(), static_cast<std::streamsize>(rgb.size()));
            auto* row = static_cast<uint8_t*>(b->Scanline(y));
            for (int x = 0; x < w; ++x) {
                row[3 * x] = static_cast<uint8_t>(rgb[3 * x + 2]);
                row[3 * x + 1] = static_cast<uint8_t>(rgb[3 * x + 1]);
                row[3 * x + 2] = static_cast<uint8_t>(rgb[3 * x]);
            }
        }
        return b;
    }();
    return *picture;
}

}  // namespace benchpicture

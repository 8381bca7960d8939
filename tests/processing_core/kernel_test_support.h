// Small images, byte comparisons and ImageMagick round trips shared by the pixel kernel tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "imaging/TIEBitmap.h"
#include "imaging/TIEThreadPool.h"
#include "support/files.h"
#include "support/pixels.h"

namespace kerneltest {

// A w x h image whose bytes vary in every direction without being noise.
inline std::unique_ptr<TIEBitmap> Pattern(int w, int h, TIEPixelFormat f = ie24BGR, unsigned seed = 1)
{
    auto b = std::make_unique<TIEBitmap>();
    b->Allocate(w, h, f);
    // Any format but ie24BGR is filled as one byte per pixel, which suits 8-bit formats.
    const int ch = f == ie24BGR ? 3 : 1;
    // The generator depends on the seed alone and wraps in unsigned arithmetic, so the same
    // arguments give the same image on each run.
    uint32_t s = seed * 2654435761u;
    for (int y = 0; y < h; ++y) {
        auto* row = static_cast<uint8_t*>(b->Scanline(y));
        for (int x = 0; x < w * ch; ++x) {
            s = s * 1103515245u + 12345u;
            // The generator adds just 0 to 63 on top of the slopes; the sum wraps at 256. Pixel
            // (3, 1) has a blue between 18 and 81.
            row[x] = static_cast<uint8_t>(((x / ch) * 5 + y * 3 + (x % ch) * 70 + ((s >> 16) & 63)) & 255);
        }
    }
    return b;
}

// A smooth picture: gradients and a soft disc, so that interpolations agree closely.
inline std::unique_ptr<TIEBitmap> Smooth(int w, int h)
{
    auto b = std::make_unique<TIEBitmap>();
    b->Allocate(w, h, ie24BGR);
    for (int y = 0; y < h; ++y) {
        auto* row = static_cast<uint8_t*>(b->Scanline(y));
        for (int x = 0; x < w; ++x) {
            // The disc's squared radius is w * h / 16: in a 64 x 64 image that is 256, a radius of
            // 16 pixels. Blue rises with x and green with y, both from 20 to below 220.
            const double dx = x - w / 2.0, dy = y - h / 2.0;
            row[x * 3] = static_cast<uint8_t>(x * 200 / w + 20);
            row[x * 3 + 1] = static_cast<uint8_t>(y * 200 / h + 20);
            row[x * 3 + 2] = static_cast<uint8_t>(dx * dx + dy * dy < (w * h) / 16.0 ? 220 : 40);
        }
    }
    return b;
}

inline std::vector<uint8_t> Bytes(TIEBitmap& b)
{
    // Rows are packed without their padding, so comparing two results never depends on bytes
    // outside the picture.
    const int ch = b.PixelFormat() == ie24BGR ? 3 : 1;
    std::vector<uint8_t> out;
    for (int y = 0; y < b.Height(); ++y) {
        const auto* row = static_cast<const uint8_t*>(b.Scanline(y));
        out.insert(out.end(), row, row + static_cast<size_t>(b.Width()) * ch);
    }
    return out;
}

inline std::unique_ptr<TIEBitmap> Copy(TIEBitmap& b)
{
    auto c = std::make_unique<TIEBitmap>();
    c->Assign(&b);
    return c;
}

// Sets IEGlobalCPUCount for the scope.
struct TCPUCount {
    // The initializer runs before the constructor's body, so it still sees the old count. The
    // destructor restores it even when a failed assertion leaves the test early.
    int32_t saved = IEGlobalCPUCount;
    explicit TCPUCount(int32_t n) { IEGlobalCPUCount = n; }
    ~TCPUCount() { IEGlobalCPUCount = saved; }
};

// The image through ImageMagick: written as PPM, "convert in.ppm <ops> ppm:-", read back as
// 24-bit (blue-green-red). Empty when the tool is missing.
inline std::unique_ptr<TIEBitmap> ThroughMagick(TIEBitmap& b, const std::string& ops)
{
    if (!plindertest::HaveConvert())
        return nullptr;
    const auto dir = std::filesystem::temp_directory_path();
    // The process id keeps test programs running side by side from overwriting each other's input.
    const auto in = dir / ("plinder-kernel-" + std::to_string(::getpid()) + ".ppm");
    std::string data = "P6\n" + std::to_string(b.Width()) + " " + std::to_string(b.Height()) + "\n255\n";
    for (int y = 0; y < b.Height(); ++y) {
        const auto* row = static_cast<const uint8_t*>(b.Scanline(y));
        for (int x = 0; x < b.Width(); ++x) {
            // PPM wants red first while the rows hold blue first, so b has to be ie24BGR.
            data += static_cast<char>(row[x * 3 + 2]);
            data += static_cast<char>(row[x * 3 + 1]);
            data += static_cast<char>(row[x * 3]);
        }
    }
    plindertest::WriteFile(in, std::vector<uint8_t>(data.begin(), data.end()));
    // ops goes in unquoted so that it splits into separate options; only the path is quoted.
    // "-depth 8" keeps the reply at one byte per sample.
    const auto img = plindertest::ParsePnm(
        plindertest::Run(plindertest::kConvert.string() + " " + plindertest::Quote(in) + " " + ops + " -depth 8 ppm:- 2>/dev/null"));
    // Removed before the result is looked at, so that a failed conversion leaves no file behind
    // either.
    std::filesystem::remove(in);
    if (img.Empty())
        return nullptr;
    auto out = std::make_unique<TIEBitmap>();
    // The size comes from the reply, as ops may have changed it.
    out->Allocate(img.w, img.h, ie24BGR);
    for (int y = 0; y < img.h; ++y) {
        auto* row = static_cast<uint8_t*>(out->Scanline(y));
        for (int x = 0; x < img.w; ++x)
            for (int c = 0; c < 3; ++c)
                row[x * 3 + c] = img.rgb[(static_cast<size_t>(y) * img.w + x) * 3 + 2 - c];
    }
    return out;
}

}  // namespace kerneltest

/*
 * Keeps an 8-bit gray or 24-bit BGR picture in memory as DEFLATE-compressed bands of rows and
 * restores it on demand. Pack replaces each byte by its difference from the same channel of the
 * pixel to the left, then compresses band by band; Unpack reverses both steps. Bands are stored
 * top to bottom and hold no row number, so a band's index alone tells where its rows go.
 */
#include "viewer/PackedPicture.h"

#include "imaging/TIEThreadPool.h"

#include <libdeflate.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

// Each band is compressed on its own, which lets Unpack work on several at once. A picture of 150
// rows gives bands of 64, 64 and 22.
constexpr int32_t kRowsPerBand = 64;

// 0 marks a format that is not packed; Pack and Unpack both refuse it.
int32_t BytesPerPixel(TIEPixelFormat format)
{
    return format == ie24BGR ? 3 : format == ie8gray ? 1 : 0;
}

}  // namespace

// Returns null when the picture cannot be packed or packing saves too little, so callers must be
// ready to go without a packed copy.
std::shared_ptr<const TPackedPicture> TPackedPicture::Pack(TIEBitmap& picture)
{
    const int32_t bpp = BytesPerPixel(picture.PixelFormat());
    const int32_t w = picture.Width(), h = picture.Height();
    if (bpp == 0 || w < 1 || h < 1 || picture.HasAlphaChannel() || picture.Location() != ieHeap)
        return nullptr;
    // Level 1 favours speed over size. The unique_ptr frees the compressor on every return below.
    std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> deflater(libdeflate_alloc_compressor(1),
                                                                                      libdeflate_free_compressor);
    if (!deflater)
        return nullptr;
    auto packed = std::make_shared<TPackedPicture>();
    packed->width_ = w;
    packed->height_ = h;
    packed->format_ = picture.PixelFormat();
    packed->rowsPerBand_ = kRowsPerBand;
    const size_t rowBytes = size_t(w) * size_t(bpp);
    std::vector<uint8_t> band(rowBytes * kRowsPerBand);
    int64_t total = 0;
    for (int32_t first = 0; first < h; first += kRowsPerBand) {
        const int32_t rows = std::min(kRowsPerBand, h - first);
        for (int32_t r = 0; r < rows; ++r) {
            const auto* in = static_cast<const uint8_t*>(picture.Scanline(first + r));
            uint8_t* out = band.data() + size_t(r) * rowBytes;
            std::memcpy(out, in, size_t(bpp));
            // Differences wrap modulo 256: 250 followed by 4 is stored as 10, and Unpack gets 250
            // + 10 = 260, which is 4 again.
            for (size_t i = size_t(bpp); i < rowBytes; ++i)
                out[i] = uint8_t(in[i] - in[i - size_t(bpp)]);
        }
        const size_t inBytes = rowBytes * size_t(rows);
        std::vector<uint8_t> out(libdeflate_deflate_compress_bound(deflater.get(), inBytes));
        const size_t n = libdeflate_deflate_compress(deflater.get(), band.data(), inBytes, out.data(), out.size());
        if (n == 0)
            return nullptr;
        out.resize(n);
        // The buffer was sized for the worst case; the spare room is given back because the band
        // is kept.
        out.shrink_to_fit();
        total += int64_t(n);
        packed->bands_.push_back(std::move(out));
    }
    // Less than a tenth saved is not worth the time to unpack it.
    if (total * 10 > int64_t(rowBytes) * h * 9)
        return nullptr;
    // For 1,000,000 raw bytes, a packed total of 900,000 is still accepted and 900,001 is not.
    return packed;
}

// On false, dest may already be allocated and partly filled, so its pixels must not be used.
bool TPackedPicture::Unpack(TIEBitmap& dest) const
{
    const int32_t bpp = BytesPerPixel(format_);
    if (bpp == 0 || !dest.Allocate(width_, height_, format_))
        return false;
    const size_t rowBytes = size_t(width_) * size_t(bpp);
    // Shared by the workers: any of them may clear it, and nothing sets it back to true.
    std::atomic<bool> ok{true};
    const auto unpackBands = [&](int32_t firstBand, int32_t count) {
        // A decompressor holds working state and cannot be shared between threads, so each run of
        // bands makes its own.
        std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> inflater(
            libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
        if (!inflater) {
            ok = false;
            return;
        }
        std::vector<uint8_t> band(rowBytes * size_t(rowsPerBand_));
        for (int32_t b = firstBand; b < firstBand + count; ++b) {
            const int32_t first = b * rowsPerBand_, rows = std::min(rowsPerBand_, height_ - first);
            const size_t want = rowBytes * size_t(rows);
            size_t got = 0;
            // The output room is exactly the band's size: longer data fails in the call, shorter
            // data fails the test of got.
            if (libdeflate_deflate_decompress(inflater.get(), bands_[size_t(b)].data(), bands_[size_t(b)].size(),
                                              band.data(), want, &got) != LIBDEFLATE_SUCCESS ||
                got != want) {
                ok = false;
                return;
            }
            for (int32_t r = 0; r < rows; ++r) {
                const uint8_t* in = band.data() + size_t(r) * rowBytes;
                auto* out = static_cast<uint8_t*>(dest.Scanline(first + r));
                std::memcpy(out, in, size_t(bpp));
                // Must run left to right, as each byte adds to the already restored one before it
                // in out.
                for (size_t i = size_t(bpp); i < rowBytes; ++i)
                    out[i] = uint8_t(in[i] + out[i - size_t(bpp)]);
            }
        }
    };
    // Rows of a picture in memory are independent; a file-backed one maps one row at a time.
    if (dest.Location() == ieHeap)
        IERunBands(int32_t(bands_.size()), unpackBands);
    else
        unpackBands(0, int32_t(bands_.size()));
    return ok.load();
}

// Counts the compressed data only, not the vectors or the object around it.
int64_t TPackedPicture::PackedBytes() const
{
    int64_t n = 0;
    for (const auto& b : bands_)
        n += int64_t(b.size());
    return n;
}

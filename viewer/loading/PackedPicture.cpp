#include "viewer/loading/PackedPicture.h"

#include "imaging/TIEThreadPool.h"

#include <libdeflate.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr int32_t kRowsPerBand = 64;
// Rows sampled to choose a band's colour transform.
constexpr int32_t kSampleRowStep = 4;

int32_t BytesPerPixel(TIEPixelFormat format)
{
    return format == ie24BGR ? 3 : format == ie8gray ? 1 : 0;
}

// A band's first row is predicted from the left only and its first column from above, so that
// bands unpack independently of each other.
inline uint8_t Predict(uint8_t left, uint8_t up)
{
    return uint8_t((unsigned(left) + unsigned(up)) >> 1);
}

// The residuals of rows [first, first + rows) of picture, channel by channel: plane c holds
// channel c of every pixel of the band, row after row.
template <int Bpp>
void Residuals(TIEBitmap& picture, int32_t first, int32_t rows, uint8_t* planes)
{
    const int32_t w = picture.Width();
    const size_t planeBytes = size_t(w) * size_t(rows);
    for (int32_t r = 0; r < rows; ++r) {
        const auto* in = static_cast<const uint8_t*>(picture.Scanline(first + r));
        const auto* up = r > 0 ? static_cast<const uint8_t*>(picture.Scanline(first + r - 1)) : nullptr;
        uint8_t* out[Bpp];
        for (int c = 0; c < Bpp; ++c)
            out[c] = planes + size_t(c) * planeBytes + size_t(r) * size_t(w);
        for (int c = 0; c < Bpp; ++c)
            out[c][0] = uint8_t(in[c] - (up ? up[c] : 0));
        if (!up) {
            for (int32_t x = 1; x < w; ++x)
                for (int c = 0; c < Bpp; ++c)
                    out[c][x] = uint8_t(in[x * Bpp + c] - in[(x - 1) * Bpp + c]);
        } else {
            for (int32_t x = 1; x < w; ++x)
                for (int c = 0; c < Bpp; ++c)
                    out[c][x] = uint8_t(in[x * Bpp + c] - Predict(in[(x - 1) * Bpp + c], up[x * Bpp + c]));
        }
    }
}

// The pixels of a band back from its residual planes; prev holds the row above while it goes.
template <int Bpp>
void Reconstruct(TIEBitmap& dest, int32_t first, int32_t rows, const uint8_t* planes, uint8_t* prev)
{
    const int32_t w = dest.Width();
    const size_t planeBytes = size_t(w) * size_t(rows), rowBytes = size_t(w) * Bpp;
    for (int32_t r = 0; r < rows; ++r) {
        auto* out = static_cast<uint8_t*>(dest.Scanline(first + r));
        const uint8_t* in[Bpp];
        for (int c = 0; c < Bpp; ++c)
            in[c] = planes + size_t(c) * planeBytes + size_t(r) * size_t(w);
        if (r == 0) {
            for (int c = 0; c < Bpp; ++c)
                out[c] = in[c][0];
            for (int32_t x = 1; x < w; ++x)
                for (int c = 0; c < Bpp; ++c)
                    out[x * Bpp + c] = uint8_t(in[c][x] + out[(x - 1) * Bpp + c]);
        } else {
            for (int c = 0; c < Bpp; ++c)
                out[c] = uint8_t(in[c][0] + prev[c]);
            for (int32_t x = 1; x < w; ++x)
                for (int c = 0; c < Bpp; ++c)
                    out[x * Bpp + c] = uint8_t(in[c][x] + Predict(out[(x - 1) * Bpp + c], prev[x * Bpp + c]));
        }
        // A file-backed destination maps one row at a time: the row above is kept aside.
        std::memcpy(prev, out, rowBytes);
    }
}

// Whether taking the green residual from the blue and red ones makes a band smaller: true for
// most photos, whose channels change together, false for colour noise. Judged on the order-0
// entropy of sampled rows.
bool ColourTransformPays(const uint8_t* planes, int32_t w, int32_t rows)
{
    const size_t planeBytes = size_t(w) * size_t(rows);
    const uint8_t *b = planes, *g = planes + planeBytes, *r = planes + 2 * planeBytes;
    uint32_t plain[2][256] = {}, moved[2][256] = {};
    for (int32_t y = 0; y < rows; y += kSampleRowStep) {
        const size_t o = size_t(y) * size_t(w);
        for (int32_t x = 0; x < w; ++x) {
            ++plain[0][b[o + x]];
            ++plain[1][r[o + x]];
            ++moved[0][uint8_t(b[o + x] - g[o + x])];
            ++moved[1][uint8_t(r[o + x] - g[o + x])];
        }
    }
    // Coded size falls as the sum of n log n over the symbols' counts rises.
    double plainSum = 0, movedSum = 0;
    for (int c = 0; c < 2; ++c)
        for (int v = 0; v < 256; ++v) {
            if (plain[c][v] > 1)
                plainSum += plain[c][v] * std::log2(double(plain[c][v]));
            if (moved[c][v] > 1)
                movedSum += moved[c][v] * std::log2(double(moved[c][v]));
        }
    return movedSum > plainSum;
}

}  // namespace

std::shared_ptr<const TPackedPicture> TPackedPicture::Pack(TIEBitmap& picture)
{
    const int32_t bpp = BytesPerPixel(picture.PixelFormat());
    const int32_t w = picture.Width(), h = picture.Height();
    if (bpp == 0 || w < 1 || h < 1 || picture.HasAlphaChannel() || picture.Location() != ieHeap)
        return nullptr;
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
    const int32_t bandCount = (h + kRowsPerBand - 1) / kRowsPerBand;
    size_t bound = 0;
    for (int32_t b = 0; b < bandCount; ++b)
        bound += libdeflate_deflate_compress_bound(
            deflater.get(), rowBytes * size_t(std::min(kRowsPerBand, h - b * kRowsPerBand)));
    // One block for every band's output and, behind it, the residuals; shrunk to the output at the
    // end, it becomes the result in place: nothing is copied, no second block lives beside it, and
    // the heaps keep no holes. Left uninitialised: pages the output never reaches are never touched.
    std::unique_ptr<uint8_t[], FreeBytes> block(static_cast<uint8_t*>(std::malloc(bound + rowBytes * kRowsPerBand)));
    if (!block)
        return nullptr;
    uint8_t* const deflated = block.get();
    uint8_t* const planes = deflated + bound;
    size_t used = 0;
    packed->bands_.reserve(size_t(bandCount));
    for (int32_t first = 0; first < h; first += kRowsPerBand) {
        const int32_t rows = std::min(kRowsPerBand, h - first);
        const size_t inBytes = rowBytes * size_t(rows), planeBytes = size_t(w) * size_t(rows);
        Band band;
        if (bpp == 3) {
            Residuals<3>(picture, first, rows, planes);
            band.ColourTransform = ColourTransformPays(planes, w, rows);
            if (band.ColourTransform) {
                const uint8_t* g = planes + planeBytes;
                for (uint8_t* c : {planes, planes + 2 * planeBytes})
                    for (size_t i = 0; i < planeBytes; ++i)
                        c[i] = uint8_t(c[i] - g[i]);
            }
        } else {
            Residuals<1>(picture, first, rows, planes);
        }
        const size_t n = libdeflate_deflate_compress(deflater.get(), planes, inBytes, deflated + used, bound - used);
        if (n == 0)
            return nullptr;
        band.Offset = used;
        band.Size = n;
        used += n;
        packed->bands_.push_back(band);
    }
    // Less than a tenth saved is not worth the time to unpack it.
    if (int64_t(used) * 10 > int64_t(rowBytes) * h * 9)
        return nullptr;
    if (void* shrunk = std::realloc(block.get(), std::max<size_t>(used, 1))) {
        (void)block.release();
        block.reset(static_cast<uint8_t*>(shrunk));
    }
    packed->bytes_ = std::move(block);
    packed->byteCount_ = used;
    return packed;
}

void TPackedPicture::FreeBytes::operator()(uint8_t* bytes) const
{
    std::free(bytes);
}

bool TPackedPicture::Unpack(TIEBitmap& dest) const
{
    const int32_t bpp = BytesPerPixel(format_);
    if (bpp == 0 || !dest.Allocate(width_, height_, format_))
        return false;
    const size_t rowBytes = size_t(width_) * size_t(bpp);
    std::atomic<bool> ok{true};
    const auto unpackBands = [&](int32_t firstBand, int32_t count) {
        std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> inflater(
            libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
        if (!inflater) {
            ok = false;
            return;
        }
        std::vector<uint8_t> planes(rowBytes * size_t(rowsPerBand_)), prev(rowBytes);
        for (int32_t b = firstBand; b < firstBand + count; ++b) {
            const Band& band = bands_[size_t(b)];
            const int32_t first = b * rowsPerBand_, rows = std::min(rowsPerBand_, height_ - first);
            const size_t want = rowBytes * size_t(rows), planeBytes = size_t(width_) * size_t(rows);
            size_t got = 0;
            if (libdeflate_deflate_decompress(inflater.get(), bytes_.get() + band.Offset, band.Size, planes.data(),
                                              want, &got) != LIBDEFLATE_SUCCESS ||
                got != want) {
                ok = false;
                return;
            }
            if (bpp == 3) {
                if (band.ColourTransform) {
                    const uint8_t* g = planes.data() + planeBytes;
                    for (uint8_t* c : {planes.data(), planes.data() + 2 * planeBytes})
                        for (size_t i = 0; i < planeBytes; ++i)
                            c[i] = uint8_t(c[i] + g[i]);
                }
                Reconstruct<3>(dest, first, rows, planes.data(), prev.data());
            } else {
                Reconstruct<1>(dest, first, rows, planes.data(), prev.data());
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

int64_t TPackedPicture::PackedBytes() const
{
    return int64_t(byteCount_);
}

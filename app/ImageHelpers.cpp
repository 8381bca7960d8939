/*
 * Works on bitmaps in place, one scanline at a time, and answers two questions about an image
 * file. Both alpha operations end quietly on a standard exception, leaving the rows already
 * written as they are, while the copy lets it through to the caller. Row buffers keep the code
 * from needing two bitmaps' scanlines at once.
 */
#include "app/ImageHelpers.h"

#include "app/SlideCaption.h"
#include "imaging/IEFormats.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>
#include <vector>

void FlattenAlphaOnColor(TIEBitmap& bitmap, uint32_t background)
{
    try {
        if (!bitmap.HasAlphaChannel())
            return;
        if (bitmap.PixelFormat() == ie24BGR) {
            TIEBitmap* alpha = bitmap.GetAlphaChannel();
            // Taken in the order blue, green, red to match the pixel bytes: background 0x0000FF,
            // pure red, gives 0, 0, 255.
            const int bg[3] = {int((background >> 16) & 0xFF), int((background >> 8) & 0xFF), int(background & 0xFF)};
            for (int y = 0; y < bitmap.Height(); ++y) {
                const auto* a = static_cast<const uint8_t*>(alpha->Scanline(y));
                // The alpha row first: a temporary-file image keeps one mapped row at a time.
                std::vector<uint8_t> arow(a, a + bitmap.Width());
                auto* px = static_cast<uint8_t*>(bitmap.Scanline(y));
                for (int x = 0; x < bitmap.Width(); ++x)
                    for (int c = 0; c < 3; ++c) {
                        const int v = px[x * 3 + c];
                        // floor, also for negative differences
                        const int d = (v - bg[c]) * arow[x];
                        // Plain division rounds toward zero, so negative differences are rounded
                        // up in size first: v 254 on 255 with alpha 128 gives d = -128, hence -1
                        // and 254, not 255. The result stays between bg and v, so it fits a byte.
                        px[x * 3 + c] = uint8_t(bg[c] + (d >= 0 ? d / 256 : -((-d + 255) / 256)));
                    }
            }
        }
        // Outside the 24-bit branch: other formats lose their alpha channel with their colours
        // unblended.
        bitmap.RemoveAlphaChannel();
    } catch (const std::exception&) {
    }
}

void MakeCornerColorTransparent(TIEBitmap& bitmap)
{
    try {
        // The format check protects the three-byte steps and comparisons below.
        if (bitmap.Width() < 1 || bitmap.Height() < 1 || bitmap.HasAlphaChannel() || bitmap.PixelFormat() != ie24BGR)
            return;
        const int w = bitmap.Width(), h = bitmap.Height();
        uint8_t key[3];
        // The key is copied out because reading other rows may replace the mapped one.
        std::memcpy(key, static_cast<const uint8_t*>(bitmap.Scanline(h - 1)) + (w - 1) * 3, 3);
        TIEBitmap* alpha = bitmap.GetAlphaChannel();
        std::vector<uint8_t> row(w);
        for (int y = 0; y < h; ++y) {
            const auto* px = static_cast<const uint8_t*>(bitmap.Scanline(y));
            // The match is exact: with a key of 255, 255, 255, a pixel of 255, 255, 254 stays
            // opaque.
            for (int x = 0; x < w; ++x)
                row[x] = std::memcmp(px + x * 3, key, 3) == 0 ? 0 : 255;
            std::memcpy(alpha->Scanline(y), row.data(), w);
        }
    } catch (const std::exception&) {
    }
}

void CopyIEBitmap24(TIEBitmap& source, TIEBitmap& dest)
{
    if (source.PixelFormat() == ie24BGR && dest.PixelFormat() == ie24BGR && source.Width() == dest.Width() &&
        source.Height() == dest.Height()) {
        std::vector<uint8_t> row(size_t(source.Width()) * 3);
        for (int y = 0; y < source.Height(); ++y) {
            std::memcpy(row.data(), source.Scanline(y), row.size());
            std::memcpy(dest.Scanline(y), row.data(), row.size());
        }
        return;
    }
    dest.Assign(&source);
}

int32_t GetImagePageCount(const TIOParamsVals& params)
{
    if (params.FILETYPE == ioTIFF && params.TIFF_IMAGECOUNT > 1)
        return params.TIFF_IMAGECOUNT;
    if (params.FILETYPE == ioGIF && params.GIF_IMAGECOUNT >= 2)
        return params.GIF_IMAGECOUNT;
    // Counts of 0 or 1 end here too, so the result is never below 1.
    return 1;
}

TDateTime ReadExifDateTime(const QString& path)
{
    // The same reader as the slide caption's; it answers 0 without an EXIF block.
    return ReadJpegExifDate(path);
}

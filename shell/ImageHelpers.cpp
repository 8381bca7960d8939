/*
 * Works in place on bitmaps the caller owns, counts pages, and turns EXIF text or files into a day
 * number. The pixel functions go row by row over blue, green, red bytes, and where two images or
 * rows are involved they copy one row out before asking for the next. The date readers that take a
 * path string end in ReadExifDateTimeOfFile, while ParseExifDateTime works on text alone.
 * Flattening, corner transparency and the file date log a std::exception and return normally;
 * CopyIEBitmap24 lets it through to the caller.
 */
#include "shell/ImageHelpers.h"
#include "platform/qt/FileNameBytes.h"

#include "codecs/ImageInfo.h"
#include "codecs/JpegMetadata.h"
#include "io/IEFormats.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "shell/ShellLog.h"
#include "imaging/IEColorTypes.h"
#include "imaging/IENumeric.h"
#include "imaging/ImagingGlobals.h"
#include "platform/qt/ErrorGuards.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "io/IEFormats.h"
#include "processing/core/ColorOperations.h"

#include <QDate>
#include <QFile>

#include <algorithm>
#include <cstring>
#include <exception>
#include <filesystem>
#include <new>
#include <vector>

void FlattenAlphaOnColor(TIEBitmap& bitmap, uint32_t background)
{
    try {
        if (!bitmap.HasAlphaChannel())
            return;
        if (bitmap.PixelFormat() == ie24BGR) {
            TIEBitmap* alpha = bitmap.GetAlphaChannel();
            // The background has red in its lowest byte, but a pixel is stored blue first. Filling
            // bg from the high byte down lets index c serve both.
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
                        // With v 10, bg 13 and alpha 100, d is -300 and (300 + 255) / 256 is 2, so
                        // the result is 11. Plain integer division would round towards zero and
                        // give 12.
                        px[x * 3 + c] = uint8_t(bg[c] + (d >= 0 ? d / 256 : -((-d + 255) / 256)));
                    }
            }
        }
        // Runs for every pixel format that has an alpha channel; outside 24-bit the channel goes
        // without any blending.
        bitmap.RemoveAlphaChannel();
    } catch (const std::exception& e) {
        LogCaughtError(lcShell(), "FlattenAlphaOnColor", e);
    }
}

// Reads the key colour first, then builds each alpha row in a buffer and copies it over in one go.
void MakeCornerColorTransparent(TIEBitmap& bitmap)
{
    try {
        // Must come before GetAlphaChannel below: an existing channel would be overwritten, and
        // the 3-byte steps hold for ie24BGR only.
        if (bitmap.Width() < 1 || bitmap.Height() < 1 || bitmap.HasAlphaChannel() || bitmap.PixelFormat() != ie24BGR)
            return;
        const int w = bitmap.Width(), h = bitmap.Height();
        uint8_t key[3];
        // Copied by value, as the pointer to the bottom row need not outlast the Scanline calls in
        // the loop.
        std::memcpy(key, static_cast<const uint8_t*>(bitmap.Scanline(h - 1)) + (w - 1) * 3, 3);
        TIEBitmap* alpha = bitmap.GetAlphaChannel();
        std::vector<uint8_t> row(w);
        for (int y = 0; y < h; ++y) {
            const auto* px = static_cast<const uint8_t*>(bitmap.Scanline(y));
            for (int x = 0; x < w; ++x)
                row[x] = std::memcmp(px + x * 3, key, 3) == 0 ? 0 : 255;
            std::memcpy(alpha->Scanline(y), row.data(), w);
        }
    } catch (const std::exception& e) {
        LogCaughtError(lcShell(), "MakeCornerColorTransparent", e);
    }
}

void CopyIEBitmap24(TIEBitmap& source, TIEBitmap& dest)
{
    // Only when format and size both match can rows be written straight into the existing rows of
    // dest.
    if (source.PixelFormat() == ie24BGR && dest.PixelFormat() == ie24BGR && source.Width() == dest.Width() &&
        source.Height() == dest.Height()) {
        // Going through a buffer means the source and dest rows are never needed at the same
        // moment. It holds width * 3 bytes, so any row padding is left alone.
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
    // The count is believed only for its own file type; a count of 0 or 1 falls through to the
    // final 1.
    if (params.FILETYPE == ioTIFF && params.TIFF_IMAGECOUNT > 1)
        return params.TIFF_IMAGECOUNT;
    if (params.FILETYPE == ioGIF && params.GIF_IMAGECOUNT >= 2)
        return params.GIF_IMAGECOUNT;
    return 1;
}

TDateTime ParseExifDateTime(const QString& s)
{
    // The fields are cut at fixed positions, so 19 characters are the minimum. Longer text is
    // accepted and its tail ignored, and the separators are not checked.
    if (s.size() < 19)
        return 0;
    bool ok[6];
    const int year = s.mid(0, 4).toInt(&ok[0]);
    const int month = s.mid(5, 2).toInt(&ok[1]);
    const int day = s.mid(8, 2).toInt(&ok[2]);
    const int hour = s.mid(11, 2).toInt(&ok[3]);
    const int minute = s.mid(14, 2).toInt(&ok[4]);
    const int second = s.mid(17, 2).toInt(&ok[5]);
    if (!std::all_of(std::begin(ok), std::end(ok), [](bool b) { return b; }))
        return 0;
    const QDate date(year, month, day);
    // The lower bounds matter because a two-character field such as "-5" converts to a number
    // without error.
    if (!date.isValid() || hour > 23 || minute > 59 || second > 59 || hour < 0 || minute < 0 || second < 0)
        return 0;
    // Whole days plus the time as a fraction of 86400 seconds: "1900:01:01 12:00:00" gives 2 + 0.5
    // = 2.5.
    return QDate(1899, 12, 30).daysTo(date) + (hour * 3600 + minute * 60 + second) / 86400.0;
}

TDateTime ReadJpegExifDate(const QString& path)
{
    return ReadExifDateTimeOfFile(FileSystemPath(path));
}

TDateTime ReadExifDateTime(const QString& path)
{
    return ReadJpegExifDate(path);
}

TDateTime ReadExifDateTimeOfFile(const std::filesystem::path& file)
{
    try {
        TimgData data(255);
        data.ReadFileMetadata(file);
        // It answers 0 without an EXIF block.
        if (data.HasExifBlock() && data.Info) {
            // Only a positive date counts, so one at or before the 1899-12-30 base also reads as
            // none.
            const double d = data.Info->GetExifDateTime();
            if (d > 0)
                return d;
        }
    } catch (const std::exception& e) {
        LogCaughtError(lcShell(), "ReadExifDateTime", e);
    }
    return 0;
}

// Clips the rectangle first, then recolours each pixel from its own gray level alone, so the order
// of pixels does not affect the result.
void SepiaToneRect(TIEBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t hue,
                   int32_t saturation, int32_t brightness,
                   const std::function<void(void* sender, int32_t percent)>& onProgress)
{
    GuardHandler(lcShell(), "SepiaToneRect", [&] {
        if (bitmap.PixelFormat() != ie24BGR)
            return;
        // A corner left of or above the bitmap would address memory outside it.
        x1 = std::max(x1, 0);
        // The corners are by-value parameters captured by reference, so clipping them here leaves
        // the caller's values alone.
        y1 = std::max(y1, 0);
        x2 = std::min(x2, bitmap.Width());
        y2 = std::min(y2, bitmap.Height());
        // Tested after clipping, so a rectangle wholly outside the bitmap ends here too, without a
        // call to onProgress.
        if (y2 - 1 < y1 || x2 <= x1)
            return;
        for (int32_t y = y1; y < y2; ++y) {
            auto* px = static_cast<uint8_t*>(bitmap.Scanline(y)) + size_t(x1) * 3;
            for (int32_t x = x1; x < x2; ++x, px += 3) {
                // px[2] is red and px[0] blue, so the weights are applied in red, green, blue
                // order.
                const int32_t v = (px[2] * IEGrayWeights[0] + px[1] * IEGrayWeights[1] + px[0] * IEGrayWeights[2]) >> 8;
                TRGB t{};
                IEHSV2RGB(t, hue, saturation, v);
                // Brightness is added after the colour conversion and may push a channel out of
                // byte range either way, hence the clamp before the cast.
                px[0] = uint8_t(IEClampByte(t.b + brightness));
                px[1] = uint8_t(IEClampByte(t.g + brightness));
                px[2] = uint8_t(IEClampByte(t.r + brightness));
            }
            if (onProgress)
                onProgress(nullptr, int32_t((y - y1 + 1) * (100.0 / (y2 - y1 - 0.5))));
        }
    });
}

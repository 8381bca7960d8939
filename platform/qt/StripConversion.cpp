#include "platform/qt/StripConversion.h"

#include <algorithm>

namespace {

// Qt converts a picture of fewer than 2^16 pixels whole on the calling thread; half of that
// leaves room.
constexpr int64_t kStripPixels = int64_t(1) << 15;

}  // namespace

bool ConvertInStrips(const QImage& image, QImage::Format format,
                     const std::function<bool(int32_t y, const uchar* row)>& take)
{
    if (image.isNull())
        return false;
    const int32_t w = image.width(), h = image.height();
    const int32_t rows = int32_t(std::max<int64_t>(1, kStripPixels / w));
    for (int32_t y0 = 0; y0 < h; y0 += rows) {
        const int32_t n = std::min(rows, h - y0);
        // A view of the strip's rows: nothing is copied until the conversion.
        QImage strip(image.constScanLine(y0), w, n, image.bytesPerLine(), image.format());
        if (strip.isNull())
            return false;
        if (!image.colorTable().isEmpty())
            strip.setColorTable(image.colorTable());
        const QImage converted = strip.convertToFormat(format);
        if (converted.isNull())
            return false;
        for (int32_t y = 0; y < n; ++y)
            if (!take(y0 + y, converted.constScanLine(y)))
                return false;
    }
    return true;
}

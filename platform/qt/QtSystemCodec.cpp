#include "platform/qt/QtSystemCodec.h"

#include "imaging/CoreServices.h"
#include "platform/qt/SystemSmoothReduce.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// Qt's own allocation limit (in MiB) follows the core's pixel limit.
int AllocationLimitMiB()
{
    return static_cast<int>(std::clamp<int64_t>(IEMaxPixelBytes >> 20, 1, std::numeric_limits<int>::max()));
}

bool ImageToFrame(const QImage& image, TIESystemFrame& frame)
{
    if (image.isNull())
        return false;
    const int w = image.width(), h = image.height();
    frame.width = w;
    frame.height = h;
    frame.dpiX = image.dotsPerMeterX() * 0.0254;
    frame.dpiY = image.dotsPerMeterY() * 0.0254;
    if (image.depth() == 1) {
        // Two-colour images become black and white by the brightness of their colours.
        const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
        frame.kind = TIESystemFrame::skBlackWhite;
        frame.pixels.resize(static_cast<size_t>(w) * h);
        for (int y = 0; y < h; ++y) {
            const uchar* in = gray.constScanLine(y);
            uint8_t* out = frame.pixels.data() + static_cast<size_t>(y) * w;
            for (int x = 0; x < w; ++x)
                out[x] = in[x] >= 128 ? 1 : 0;
        }
        return true;
    }
    const bool alpha = image.hasAlphaChannel();
    // ARGB32 lies in memory as blue, green, red, alpha on this (little-endian) platform.
    const QImage converted = image.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_BGR888);
    if (converted.isNull())
        return false;
    frame.kind = alpha ? TIESystemFrame::skColorAlpha : TIESystemFrame::skColor;
    const size_t stride = static_cast<size_t>(w) * (alpha ? 4 : 3);
    frame.pixels.resize(stride * h);
    for (int y = 0; y < h; ++y)
        std::memcpy(frame.pixels.data() + stride * y, converted.constScanLine(y), stride);
    return true;
}

class TQtDecoder : public TIESystemDecoder {
public:
    TQtDecoder(QByteArray data, QByteArray format) : data_(std::move(data)), format_(std::move(format)) {}

    int32_t FrameCount() override
    {
        QBuffer buffer(&data_);
        QImageReader reader(&buffer, format_);
        const int n = reader.imageCount();
        // Some plug-ins do not count: a readable image is one frame then.
        return n > 0 ? n : (reader.canRead() ? 1 : 0);
    }

    bool ReadFrame(int32_t index, TIESystemFrame& frame) override
    {
        if (index < 0)
            return false;
        QBuffer buffer(&data_);
        QImageReader reader(&buffer, format_);
        reader.setAllocationLimit(AllocationLimitMiB());
        if (index > 0 && !reader.jumpToImage(index)) {
            for (int32_t i = 0; i < index; ++i)
                if (reader.read().isNull())
                    return false;
        }
        return ImageToFrame(reader.read(), frame);
    }

private:
    QByteArray data_;
    QByteArray format_;
};

TQtSystemCodec gCodec;

}  // namespace

// Qt reads some formats itself, BMP among them: the codec is there when that reader works. The
// list of every format would open each image plug-in of the system, at the program's start.
bool TQtSystemCodec::Available()
{
    // One pixel, 24 bits.
    static const char kBmp[] = "BM\x3a\0\0\0\0\0\0\0\x36\0\0\0"
                               "\x28\0\0\0\x01\0\0\0\x01\0\0\0\x01\0\x18\0\0\0\0\0\x04\0\0\0"
                               "\x13\x0b\0\0\x13\x0b\0\0\0\0\0\0\0\0\0\0"
                               "\x10\x20\x30\0";
    QByteArray bytes = QByteArray::fromRawData(kBmp, sizeof kBmp - 1);
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer, "bmp");
    reader.setAutoDetectImageFormat(false);
    const QImage pixel = reader.read();
    return pixel.width() == 1 && pixel.height() == 1 && pixel.pixel(0, 0) == qRgb(0x30, 0x20, 0x10);
}

std::unique_ptr<TIESystemDecoder> TQtSystemCodec::Open(std::vector<uint8_t> data, const char* formatHint)
{
    if (data.empty() || data.size() > static_cast<size_t>(std::numeric_limits<int>::max()))
        return nullptr;
    QByteArray bytes(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()));
    QByteArray format(formatHint != nullptr ? formatHint : "");
    {
        QBuffer buffer(&bytes);
        QImageReader reader(&buffer, format);
        if (!reader.canRead())
            return nullptr;
    }
    return std::make_unique<TQtDecoder>(std::move(bytes), std::move(format));
}

bool TQtSystemCodec::Scale(const TIESystemFrame& source, int32_t width, int32_t height, TIESystemFrame& dest)
{
    if (width < 1 || height < 1 || source.width < 1 || source.height < 1)
        return false;
    const bool alpha = source.kind == TIESystemFrame::skColorAlpha;
    const int bpp = alpha ? 4 : source.kind == TIESystemFrame::skColor ? 3 : 1;
    if (source.pixels.size() < static_cast<size_t>(source.width) * source.height * bpp)
        return false;
    QImage in;
    if (source.kind == TIESystemFrame::skBlackWhite) {
        in = QImage(source.width, source.height, QImage::Format_Grayscale8);
        for (int y = 0; y < source.height; ++y) {
            const uint8_t* s = source.pixels.data() + static_cast<size_t>(y) * source.width;
            uchar* d = in.scanLine(y);
            for (int x = 0; x < source.width; ++x)
                d[x] = s[x] ? 255 : 0;
        }
    } else {
        // A view of the caller's pixels; scaled() makes its own image.
        in = QImage(source.pixels.data(), source.width, source.height, source.width * bpp,
                    alpha ? QImage::Format_ARGB32 : QImage::Format_BGR888);
    }
    TIESystemFrame out;
    // A reduction of a colour picture that QImage would smooth-scale (rather than paint: a
    // reduction to more than half of a picture under a megapixel) is computed from the
    // picture's own rows; QImage would first copy it whole to 32 bits.
    const bool smoothScaled = width * 2 < source.width || height * 2 < source.height ||
                              int64_t(source.width) * source.height >= (int64_t(1) << 20);
    if (source.kind == TIESystemFrame::skColor && smoothScaled &&
        TSystemSmoothReduce::Applies(source.width, source.height, width, height)) {
        out.kind = TIESystemFrame::skColor;
        out.width = width;
        out.height = height;
        out.dpiX = in.dotsPerMeterX() * 0.0254;
        out.dpiY = in.dotsPerMeterY() * 0.0254;
        out.pixels.resize(static_cast<size_t>(width) * height * 3);
        const size_t inStride = static_cast<size_t>(source.width) * 3, outStride = static_cast<size_t>(width) * 3;
        TSystemSmoothReduce(source.width, source.height, width, height)
            .Run([&](int32_t y) { return source.pixels.data() + inStride * y; },
                 [&](int32_t y, const uint32_t* row) {
                     uint8_t* d = out.pixels.data() + outStride * y;
                     for (int32_t x = 0; x < width; ++x, d += 3) {
                         d[0] = uint8_t(row[x]);
                         d[1] = uint8_t(row[x] >> 8);
                         d[2] = uint8_t(row[x] >> 16);
                     }
                 },
                 true);
        dest = std::move(out);
        return true;
    }
    // Qt scales 24-bit pictures with weights of its own that are off the area average (a halving
    // leans to the first pixel of each pair): colour goes through 32 bits.
    if (source.kind == TIESystemFrame::skColor)
        in = in.convertToFormat(QImage::Format_RGB32);
    const QImage scaled = in.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (scaled.isNull() || scaled.width() != width || scaled.height() != height)
        return false;
    if (source.kind == TIESystemFrame::skBlackWhite) {
        const QImage gray = scaled.convertToFormat(QImage::Format_BGR888);
        if (!ImageToFrame(gray, out))
            return false;
    } else if (!ImageToFrame(scaled, out)) {
        return false;
    }
    dest = std::move(out);
    return true;
}

void IERegisterQtSystemCodec() { IESetSystemCodec(&gCodec); }

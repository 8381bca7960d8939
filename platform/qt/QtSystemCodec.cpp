#include "platform/qt/QtSystemCodec.h"

#include "imaging/CoreServices.h"
#include "platform/qt/StripConversion.h"
#include "platform/qt/SystemPngDecode.h"
#include "platform/qt/SystemSmoothScale.h"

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

// The encoded bytes as the image reader sees them: a read fails once goOn says stop, so that a
// decode nobody waits for any more ends at its next read.
class TStoppableBuffer : public QBuffer {
public:
    TStoppableBuffer(QByteArray* data, const TIESystemGoOn& goOn) : QBuffer(data), goOn_(goOn) {}

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        if (goOn_ && size() > 0 && !goOn_(int32_t(pos() * 100 / size())))
            return -1;
        return QBuffer::readData(data, maxSize);
    }

private:
    const TIESystemGoOn& goOn_;
};

// A decoded image's rows into the sink. The conversion runs here, a strip at a time, and asks
// goOn between the rows it hands over.
bool ImageToSink(const QImage& image, TIESystemFrameSink& sink, const TIESystemGoOn& goOn)
{
    if (image.isNull())
        return false;
    const int w = image.width(), h = image.height();
    TIESystemFrame shape;
    shape.width = w;
    shape.height = h;
    shape.dpiX = image.dotsPerMeterX() * 0.0254;
    shape.dpiY = image.dotsPerMeterY() * 0.0254;
    int32_t lastPercent = -1;
    auto goesOn = [&](int32_t y) {
        const int32_t percent = int32_t(int64_t(y) * 100 / h);
        if (!goOn || percent == lastPercent)
            return true;
        lastPercent = percent;
        return goOn(percent);
    };
    if (image.depth() == 1) {
        // Two-colour images become black and white by the brightness of their colours.
        shape.kind = TIESystemFrame::skBlackWhite;
        if (!sink.Begin(shape))
            return false;
        return ConvertInStrips(image, QImage::Format_Grayscale8, [&](int32_t y, const uchar* in) {
            uint8_t* out = sink.Row(y);
            for (int x = 0; x < w; ++x)
                out[x] = in[x] >= 128 ? 1 : 0;
            sink.RowDone(y);
            return goesOn(y);
        });
    }
    const bool alpha = image.hasAlphaChannel();
    shape.kind = alpha ? TIESystemFrame::skColorAlpha : TIESystemFrame::skColor;
    if (!sink.Begin(shape))
        return false;
    const size_t stride = static_cast<size_t>(w) * (alpha ? 4 : 3);
    // ARGB32 lies in memory as blue, green, red, alpha on this (little-endian) platform.
    return ConvertInStrips(image, alpha ? QImage::Format_ARGB32 : QImage::Format_BGR888,
                           [&](int32_t y, const uchar* row) {
                               std::memcpy(sink.Row(y), row, stride);
                               sink.RowDone(y);
                               return goesOn(y);
                           });
}

class TQtDecoder : public TIESystemDecoder {
public:
    // The reader reads the encoded bytes where they lie: data is kept, not copied.
    TQtDecoder(std::vector<uint8_t> data, QByteArray format)
        : encoded_(std::move(data)),
          data_(QByteArray::fromRawData(reinterpret_cast<const char*>(encoded_.data()), qsizetype(encoded_.size()))),
          format_(std::move(format))
    {
    }

    int32_t FrameCount() override
    {
        QBuffer buffer(&data_);
        QImageReader reader(&buffer, format_);
        const int n = reader.imageCount();
        // Some plug-ins do not count: a readable image is one frame then.
        return n > 0 ? n : (reader.canRead() ? 1 : 0);
    }

    bool ReadFrame(int32_t index, TIESystemFrameSink& sink, const TIESystemGoOn& goOn) override
    {
        if (index < 0)
            return false;
        TStoppableBuffer buffer(&data_, goOn);
        QImageReader reader(&buffer, format_);
        reader.setAllocationLimit(AllocationLimitMiB());
        if (index > 0 && !reader.jumpToImage(index)) {
            for (int32_t i = 0; i < index; ++i)
                if (reader.read().isNull())
                    return false;
        }
        return ImageToSink(reader.read(), sink, goOn);
    }

private:
    std::vector<uint8_t> encoded_;
    QByteArray data_;
    QByteArray format_;
};

// True-colour PNG files are decoded a row at a time straight into the sink: the reader above
// would first make a whole image of 4 (or, at 16 bits, 8) bytes a pixel.
class TPngRowDecoder : public TIESystemDecoder {
public:
    explicit TPngRowDecoder(std::vector<uint8_t> data) : data_(std::move(data)) {}

    int32_t FrameCount() override { return 1; }

    bool ReadFrame(int32_t index, TIESystemFrameSink& sink, const TIESystemGoOn& goOn) override
    {
        if (index != 0)
            return false;
        // What a fresh image states, which the reader above leaves on a file without resolution.
        static const double kDefaultDpi = QImage(1, 1, QImage::Format_RGB32).dotsPerMeterX() * 0.0254;
        return DecodeSystemPng(data_, kDefaultDpi, sink, goOn);
    }

private:
    std::vector<uint8_t> data_;
};

// Scales rows of 3 bytes a pixel (blue, green, red) into a colour frame.
bool ScaleColour(const uint8_t* pixels, int32_t sw, int32_t sh, int32_t width, int32_t height, TIESystemFrame& out)
{
    out.kind = TIESystemFrame::skColor;
    out.width = width;
    out.height = height;
    out.pixels.resize(static_cast<size_t>(width) * height * 3);
    const size_t inStride = static_cast<size_t>(sw) * 3, outStride = static_cast<size_t>(width) * 3;
    TSystemSmoothScale(sw, sh, width, height)
        .Run([&](int32_t y) { return pixels + inStride * y; },
             [&](int32_t y, const uint32_t* row) {
                 uint8_t* d = out.pixels.data() + outStride * y;
                 for (int32_t x = 0; x < width; ++x, d += 3) {
                     d[0] = uint8_t(row[x]);
                     d[1] = uint8_t(row[x] >> 8);
                     d[2] = uint8_t(row[x] >> 16);
                 }
             },
             true);
    return true;
}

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
    if (SystemPngTakes(data))
        return std::make_unique<TPngRowDecoder>(std::move(data));
    QByteArray format(formatHint != nullptr ? formatHint : "");
    {
        QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data.data()), qsizetype(data.size()));
        QBuffer buffer(&bytes);
        QImageReader reader(&buffer, format);
        if (!reader.canRead())
            return nullptr;
    }
    return std::make_unique<TQtDecoder>(std::move(data), std::move(format));
}

// The scaling runs on the calling thread and the imaging core's workers, with the pixels Qt's
// smooth scaling gives for the same picture in 32 bits. Black and white scale as gray; a picture
// with alpha scales its colour weighted by the alpha, and the alpha on its own.
bool TQtSystemCodec::Scale(const TIESystemFrame& source, int32_t width, int32_t height, TIESystemFrame& dest)
{
    if (width < 1 || height < 1 || source.width < 1 || source.height < 1)
        return false;
    const bool alpha = source.kind == TIESystemFrame::skColorAlpha;
    const int bpp = alpha ? 4 : source.kind == TIESystemFrame::skColor ? 3 : 1;
    const size_t count = static_cast<size_t>(source.width) * source.height;
    if (source.pixels.size() < count * bpp)
        return false;
    TIESystemFrame out;
    if (source.kind == TIESystemFrame::skColor) {
        ScaleColour(source.pixels.data(), source.width, source.height, width, height, out);
    } else if (source.kind == TIESystemFrame::skBlackWhite) {
        std::vector<uint8_t> gray(count * 3);
        for (size_t i = 0; i < count; ++i)
            std::memset(gray.data() + 3 * i, source.pixels[i] ? 255 : 0, 3);
        ScaleColour(gray.data(), source.width, source.height, width, height, out);
    } else {
        std::vector<uint8_t> colour(count * 3), opacity(count * 3);
        for (size_t i = 0; i < count; ++i) {
            const uint8_t* p = source.pixels.data() + 4 * i;
            for (int c = 0; c < 3; ++c)
                colour[3 * i + c] = uint8_t((p[c] * p[3] + 127) / 255);
            std::memset(opacity.data() + 3 * i, p[3], 3);
        }
        TIESystemFrame scaledColour, scaledOpacity;
        ScaleColour(colour.data(), source.width, source.height, width, height, scaledColour);
        ScaleColour(opacity.data(), source.width, source.height, width, height, scaledOpacity);
        out.kind = TIESystemFrame::skColorAlpha;
        out.width = width;
        out.height = height;
        const size_t n = static_cast<size_t>(width) * height;
        out.pixels.resize(n * 4);
        for (size_t i = 0; i < n; ++i) {
            const int a = scaledOpacity.pixels[3 * i];
            uint8_t* d = out.pixels.data() + 4 * i;
            for (int c = 0; c < 3; ++c)
                d[c] = a == 0 ? 0 : uint8_t(std::min(255, (scaledColour.pixels[3 * i + c] * 255 + a / 2) / a));
            d[3] = uint8_t(a);
        }
    }
    out.dpiX = source.dpiX;
    out.dpiY = source.dpiY;
    dest = std::move(out);
    return true;
}

void IERegisterQtSystemCodec() { IESetSystemCodec(&gCodec); }

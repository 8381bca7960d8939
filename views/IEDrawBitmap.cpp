/*
 * Draws in-memory bitmaps, packed DIBs and small framed text boxes through a QPainter. Bitmap and
 * DIB pixels pass through one pair of steps: the rows are presented as a QImage in storage order,
 * wrapped in place where possible, and then painted with a vertical flip if they lie bottom-up. A
 * stretch without filter or gamma takes that path directly and lets the painter scale; other
 * stretches build a resampled copy first and draw it in bands. Wrapped images do not own their
 * pixels, so the source memory must outlive the drawing call.
 */
#include "views/IEDrawBitmap.h"

#include <QBrush>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/IEResampleNearest.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEBitmapPixels.h"
#include "imaging/TIEDibbitmap.h"
#include "platform/qt/IEHelpersQt.h"

namespace {

// Rows of a bitmap as a QImage, in storage order: bottomUp means the image's first row is the
// picture's last.
struct ShownRows {
    // May point into the bitmap's or DIB's own memory, so it must not be kept beyond the call that
    // made it.
    QImage image;
    bool bottomUp = false;
};

// Formats without an entry of their own map to BGR888, which matches the 24-bit rows that ShowRows
// writes for them.
QImage::Format QtFormatOf(TIEPixelFormat format)
{
    switch (format) {
    case ie1bit: return QImage::Format_Mono;
    case ie8pal: return QImage::Format_Indexed8;
    case ie8gray: return QImage::Format_Grayscale8;
    default: return QImage::Format_BGR888;
    }
}

void SetColourTable(QImage& image, TIEBitmap& bitmap)
{
    if (image.format() == QImage::Format_Mono) {
        image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});  // a set bit is white
    } else if (image.format() == QImage::Format_Indexed8) {
        // Prefilled to 256 entries so that each 8-bit index has a colour, black when the bitmap
        // gives no palette.
        QList<QRgb> table(256, qRgb(0, 0, 0));
        if (const TRGB* palette = bitmap.Palette())
            for (int i = 0; i < 256; ++i)
                table[i] = qRgb(palette[i].r, palette[i].g, palette[i].b);
        image.setColorTable(table);
    }
}

// Rows y .. y + h - 1. Formats 1, 2, 3 and 5 held in memory are wrapped where they lie; other
// formats become 24-bit copies, file-backed rows are copied one by one.
ShownRows ShowRows(TIEBitmap& bitmap, int32_t y, int32_t h)
{
    ShownRows shown;
    const TIEPixelFormat format = bitmap.PixelFormat();
    const int32_t w = bitmap.Width();
    const int64_t rowLen = bitmap.RowLen();
    const bool native = format == ie1bit || format == ie8pal || format == ie8gray || format == ie24BGR;
    const QImage::Format qf = QtFormatOf(format);
    if (native && bitmap.Location() != ieTempFile) {
        // A null first row rules out both directions and leads to the copy below.
        auto* first = static_cast<uint8_t*>(bitmap.Scanline(y));
        bool down = first != nullptr, up = first != nullptr;
        // Chunked storage is contiguous only within a chunk: every row is checked.
        for (int32_t i = 1; i < h && (down || up); ++i) {
            auto* p = static_cast<uint8_t*>(bitmap.Scanline(y + i));
            down = down && p == first - i * rowLen;
            up = up && p == first + i * rowLen;
        }
        // A single row satisfies both directions and is taken as top-down, which spares DrawShown
        // the flip.
        if (up) {
            shown.image = QImage(first, w, h, rowLen, qf);
        } else if (down) {
            // With rows at falling addresses the lowest one is the last picture row, and QImage
            // needs the lowest address: for h = 10 the image starts 9 row lengths before first.
            shown.image = QImage(first - (h - 1) * rowLen, w, h, rowLen, qf);
            shown.bottomUp = true;
        }
    }
    if (shown.image.isNull()) {
        shown.image = QImage(w, h, qf);
        if (shown.image.isNull())
            return shown;
        for (int32_t i = 0; i < h; ++i) {
            uchar* to = shown.image.scanLine(i);
            if (native) {
                // The storage row and QImage's own row may differ in length, so the shorter of the
                // two limits the copy.
                if (const void* from = bitmap.Scanline(y + i))
                    std::memcpy(to, from, size_t(std::min<int64_t>(rowLen, shown.image.bytesPerLine())));
            } else {
                IEGetRowAsRGB(&bitmap, y + i, reinterpret_cast<TRGB*>(to));
            }
        }
    }
    SetColourTable(shown.image, bitmap);
    return shown;
}

// Draws rectangle source (picture coordinates within the shown rows) into target.
void DrawShown(QPainter& canvas, const QRect& target, const ShownRows& shown, const QRect& source)
{
    canvas.save();
    canvas.setRenderHint(QPainter::SmoothPixmapTransform, false);
    if (!shown.bottomUp) {
        canvas.drawImage(target, shown.image, source);
    } else {
        // Turns picture rows into storage rows, counted from the other end: with 10 rows shown,
        // source y = 2 and height 3 give 10 - 2 - 3 = 5, so storage rows 5 to 7 hold picture rows
        // 4 to 2.
        const QRect stored(source.x(), shown.image.height() - source.y() - source.height(), source.width(),
                           source.height());
        // The origin moves to the target's bottom edge before the y axis is flipped, so that
        // drawing from 0 to height runs upwards and fills exactly the target.
        canvas.translate(target.x(), target.y() + target.height());
        canvas.scale(1, -1);
        canvas.drawImage(QRect(0, 0, target.width(), target.height()), shown.image, stored);
    }
    canvas.restore();
}

// A horizontal or vertical line from (x0, y0) towards (x1, y1), the end point left unpainted.
void LineWithoutEnd(QPainter& canvas, int32_t x0, int32_t y0, int32_t x1, int32_t y1, const QColor& colour)
{
    if (x0 == x1 && y0 != y1) {
        // The rectangle needs its lower coordinate first whichever way the line runs: from 10 to 4
        // it covers 5 to 10, leaving out the end point 4. Equal end points, like slanted lines,
        // paint nothing.
        const int32_t a = y0 < y1 ? y0 : y1 + 1;
        const int32_t b = y0 < y1 ? y1 - 1 : y0;
        canvas.fillRect(QRect(x0, a, 1, b - a + 1), colour);
    } else if (y0 == y1 && x0 != x1) {
        const int32_t a = x0 < x1 ? x0 : x1 + 1;
        const int32_t b = x0 < x1 ? x1 - 1 : x0;
        canvas.fillRect(QRect(a, y0, b - a + 1, 1), colour);
    }
}

// Expects 24-bit rows and a gamma above zero, both checked by StretchDrawToCanvas. One table
// serves the three channels, so their order does not matter.
void ApplyGamma(TIEBitmap& bitmap, double gamma)
{
    // The ends 0 and 255 stay fixed; with gamma 2 the value 64 becomes 128, so a gamma above 1
    // brightens.
    uint8_t table[256];
    for (int i = 0; i < 256; ++i)
        table[i] = static_cast<uint8_t>(std::clamp(std::lround(std::pow(i / 255.0, 1 / gamma) * 255), 0L, 255L));
    const size_t bytes = size_t(bitmap.Width()) * 3;
    for (int32_t y = 0; y < bitmap.Height(); ++y) {
        if (auto* row = static_cast<uint8_t*>(bitmap.GetRow(y)))
            for (size_t i = 0; i < bytes; ++i)
                row[i] = table[row[i]];
        // Pairs with GetRow on each pass, after the row has been changed.
        bitmap.FreeRow(y);
    }
}

}  // namespace

int32_t IEStretchDrawBandHeight(int64_t threshold, int32_t width, int32_t height)
{
    // Bytes of a 24-bit row padded to four: width 100 gives 300, so a threshold of 1000 allows
    // bands of 3 rows. The 64-bit product keeps large widths from overflowing.
    const int64_t rowLen = ((int64_t(width) * 24 + 31) / 32) * 4;
    if (rowLen <= 0 || height <= 0)
        return 1;
    // A single row above the threshold would give bands of no rows, and the drawing would
    // never advance.
    return int32_t(std::clamp<int64_t>(threshold / rowLen, 1, height));
}

void StretchDrawToCanvas(TIEBitmap& Bitmap, QPainter& Canvas, int32_t X, int32_t Y, int32_t Width, int32_t Height,
                         TResampleFilter Filter, double Gamma)
{
    if (Bitmap.IsEmpty() || Width <= 0 || Height <= 0)
        return;
    // Gamma 0 counts as no correction, just like 1.
    if (Filter == rfNone && (Gamma == 1 || Gamma == 0)) {
        const ShownRows shown = ShowRows(Bitmap, 0, Bitmap.Height());
        if (!shown.image.isNull())
            DrawShown(Canvas, QRect(X, Y, Width, Height), shown, QRect(0, 0, Bitmap.Width(), Bitmap.Height()));
        return;
    }
    const TIEPixelFormat format = Bitmap.PixelFormat();
    TIEBitmap copy;
    // Formats other than 1-bit and 24-bit are resampled by nearest pixel whatever the filter, and
    // the copy keeps the source's format. This branch also serves a plain stretch that came here
    // only because of its gamma.
    if (Filter == rfNone || (format != ie1bit && format != ie24BGR)) {
        if (!copy.Allocate(Width, Height, format))
            return;
        IEResampleNearest(&Bitmap, &copy);
    } else if (format == ie1bit) {
        // The two projecting filters keep the result 1-bit; the others get a 24-bit copy to write
        // into.
        if (!copy.Allocate(Width, Height, Filter == rfProjectBW || Filter == rfProjectWB ? ie1bit : ie24BGR))
            return;
        IEResample1Bit(&Bitmap, &copy, Filter);
    } else {
        if (!copy.Allocate(Width, Height, ie24BGR))
            return;
        ResampleTwoPass(&Bitmap, &copy, Filter);
    }
    // Only 24-bit copies are corrected, since the table works on colour bytes and not on palette
    // indices or packed bits.
    if (copy.PixelFormat() == ie24BGR && Gamma != 1 && Gamma > 0)
        ApplyGamma(copy, Gamma);
    // Drawing in bands limits how many rows ShowRows has to copy at once when it can't wrap them.
    // The last band is cut to what remains: height 10 in bands of 4 gives 4, 4 and 2.
    const int32_t band = IEStretchDrawBandHeight(Bitmap.SizeThreshold(), Width, Height);
    for (int32_t done = 0; done < Height; done += band)
        IEDrawBitmapRect(Canvas, X, Y + done, copy, 0, done, Width, std::min(band, Height - done));
}

// Accepts uncompressed DIBs of 1, 8, 24 or 32 bits and returns false for data it can't read. A
// source rectangle outside the picture or an empty target still returns true, with nothing drawn.
bool IEDrawDIBToCanvas(QPainter& Canvas, const void* Dib, int64_t DibSize, int32_t SrcX, int32_t SrcY,
                       int32_t SrcWidth, int32_t SrcHeight, int32_t DstX, int32_t DstY, int32_t DstWidth,
                       int32_t DstHeight)
{
    TIEBitmapInfoHeader header;
    if (!Dib || DibSize < int64_t(sizeof header))
        return false;
    // Copied out because Dib may not be aligned for the header type.
    std::memcpy(&header, Dib, sizeof header);
    const int32_t bits = header.biBitCount;
    if (header.biCompression != 0 || header.biWidth <= 0 || header.biHeight == 0 || header.biHeight == INT32_MIN ||
        (bits != 1 && bits != 8 && bits != 24 && bits != 32))
        return false;
    const int64_t w = header.biWidth;
    const int64_t h = std::abs(int64_t(header.biHeight));
    const int64_t entries = bits <= 8 ? int64_t(1) << bits : 0;
    // The pixels are expected right after a full colour table: at 1 bit they start at 48, at 8
    // bits at 1064, and at 24 or 32 bits at 40.
    const int64_t offset = 40 + entries * 4;
    const int64_t rowLen = (w * bits + 31) / 32 * 4;
    // The width limit keeps the bits of a row within 32 bits and so the size product within 64. A
    // buffer too short for the colour table makes the right side negative and fails here too,
    // before the table is read.
    if (w > INT32_MAX / 32 || h > INT32_MAX || rowLen * h > DibSize - offset)
        return false;
    const auto* bytes = static_cast<const uint8_t*>(Dib);
    const QImage::Format qf = bits == 1 ? QImage::Format_Mono
                              : bits == 8 ? QImage::Format_Indexed8
                              : bits == 24 ? QImage::Format_BGR888
                                           : QImage::Format_RGB32;
    ShownRows shown;
    shown.image = QImage(bytes + offset, int(w), int(h), rowLen, qf);
    // A positive height means the last picture row is stored first, a negative one that the rows
    // run from the top.
    shown.bottomUp = header.biHeight > 0;
    if (entries) {
        QList<QRgb> table(entries);
        for (int64_t i = 0; i < entries; ++i) {
            const uint8_t* q = bytes + 40 + i * 4;  // blue, green, red, unused
            table[i] = qRgb(q[2], q[1], q[0]);
        }
        shown.image.setColorTable(table);
    }
    const QRect source = QRect(SrcX, SrcY, SrcWidth, SrcHeight).intersected(QRect(0, 0, int(w), int(h)));
    if (source.isEmpty() || DstWidth <= 0 || DstHeight <= 0)
        return true;
    DrawShown(Canvas, QRect(DstX, DstY, DstWidth, DstHeight), shown, source);
    return true;
}

void IEDrawBitmapRect(QPainter& Canvas, int32_t X, int32_t Y, TIEBitmap& Bitmap, int32_t SrcX, int32_t SrcY,
                      int32_t Width, int32_t Height)
{
    const QRect source = QRect(SrcX, SrcY, Width, Height).intersected(QRect(0, 0, Bitmap.Width(), Bitmap.Height()));
    if (source.isEmpty())
        return;
    const ShownRows shown = ShowRows(Bitmap, source.y(), source.height());
    if (shown.image.isNull())
        return;
    // Clipping on the left or top shifts the target by the same amount, keeping pixels in place: X
    // = 20, SrcX = -5 and Width = 30 draw 25 columns starting at 25.
    const QRect target(X + (source.x() - SrcX), Y + (source.y() - SrcY), source.width(), source.height());
    // The source starts at row 0 here because ShowRows was given only the clipped rows.
    DrawShown(Canvas, target, shown, QRect(source.x(), 0, source.width(), source.height()));
}

void IEDraw3DFrame(QPainter& Canvas, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom, uint32_t Colour1,
                   uint32_t Colour2)
{
    const QColor c1 = IEQColorOf(Colour1), c2 = IEQColorOf(Colour2);
    LineWithoutEnd(Canvas, Left, Bottom, Left, Top, c1);
    LineWithoutEnd(Canvas, Left, Top, Right, Top, c1);
    // Drawn after the left side, so the bottom left corner ends up in Colour2.
    LineWithoutEnd(Canvas, Left, Bottom, Right, Bottom, c2);
    LineWithoutEnd(Canvas, Right, Bottom, Right, Top, c2);
}

// X and Y return the position actually used, and Background the pixels that were under the box, so
// that the caller can put them back. The font and brush stay set on the canvas.
void IEDrawTextHint(QPainter& Canvas, int32_t& X, int32_t& Y, const QString& Text, const QFont& Font,
                    const QBrush& Brush, QImage& Background, int32_t AreaWidth, int32_t AreaHeight, uint32_t Colour1,
                    uint32_t Colour2)
{
    Canvas.setFont(Font);
    Canvas.setBrush(Brush);
    const QFontMetrics metrics(Font);
    const int32_t boxWidth = metrics.horizontalAdvance(Text) + 12;
    const int32_t boxHeight = metrics.height() + 12;
    X = std::max(X, 0);
    Y = std::max(Y, 0);
    // The far edge is applied last and wins: a box wider than the area gets a negative X.
    X = std::min(X, AreaWidth - boxWidth - 1);
    Y = std::min(Y, AreaHeight - boxHeight - 1);

    const QRect area(X, Y, boxWidth, boxHeight);
    QPaintDevice* device = Canvas.device();
    // Taken before anything is painted. It stays null when the canvas draws on neither an image
    // nor a pixmap.
    Background = QImage();
    if (device && device->devType() == QInternal::Image)
        Background = static_cast<QImage*>(device)->copy(area).convertToFormat(QImage::Format_RGB888);
    else if (device && device->devType() == QInternal::Pixmap)
        Background = static_cast<QPixmap*>(device)->copy(area).toImage().convertToFormat(QImage::Format_RGB888);

    // The visible box starts 6 pixels inside the saved area, and the text 3 pixels further: a text
    // 50 wide gives an area of 62, filled from X + 6 to X + 61, with the text from X + 9.
    Canvas.fillRect(QRect(X + 6, Y + 6, boxWidth - 6, boxHeight - 6), Brush);
    IEDraw3DFrame(Canvas, X + 6, Y + 6, X + boxWidth - 1, Y + boxHeight - 1, Colour1, Colour2);
    Canvas.drawText(QRect(X + 9, Y + 9, boxWidth, boxHeight), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, Text);
}

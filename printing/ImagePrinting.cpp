/*
 * Places a picture given in inches on a page of device pixels and draws it there. PrintImage and
 * PreviewPrintImage each find a resolution and a page size; PrintLayout turns size mode, margins
 * and positions into a rectangle in inches, and PrintImagePos scales that to pixels, chooses the
 * filter and draws. Print and preview share the layout code, so a change in it moves both alike. A
 * step that finds nothing to draw with or on returns silently, so callers get no sign that the
 * page stayed blank.
 */
#include "printing/ImagePrinting.h"

#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "imaging/TImage.h"
#include "io/ImageIO.h"
#include "platform/core/Errors.h"
#include "platform/core/TBitmap.h"
#include "views/IEDrawBitmap.h"

#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPen>
#include <QPrinter>

#include <algorithm>
#include <cmath>

namespace {

// Truncation toward zero, kept inside the 32-bit range for absurd sizes.
int32_t TruncClamped(double v)
{
    // Only NaN is unequal to itself. It is caught here because clamp would pass it on, and
    // converting it to an integer is undefined.
    if (!(v == v))
        return 0;
    return static_cast<int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
}

// Above this many pixels the high-quality reduction takes too long for a print job.
constexpr int64_t kLanczosPixelLimit = 30000000;

}  // namespace

QPrinter& IEPrinter()
{
    // Built on the first call, which must come after the Qt application object exists. Later calls
    // return the same object, so settings made through one reference hold for all callers.
    static QPrinter printer(QPrinter::HighResolution);
    return printer;
}

void PrintImage(TVaruzIrIO& IO, QPainter* Canvas, double LeftMargin, double TopMargin, double RightMargin,
                double BottomMargin, int32_t VerticalPosition, int32_t HorizontalPosition, int32_t SizeMode,
                double Width, double Height, double Gamma)
{
    if (Canvas == nullptr) {
        QPrinter& printer = IEPrinter();
        // The caller's painter is reached through the paint engine, which is asked for only while
        // a print job is open.
        QPaintEngine* engine = printer.paintingActive() ? printer.paintEngine() : nullptr;
        Canvas = engine ? engine->painter() : nullptr;
        if (Canvas == nullptr)
            return;
    }
    const QPaintDevice* device = Canvas->device();
    if (device == nullptr)
        return;
    const int32_t dpiX = device->logicalDpiX();
    const int32_t dpiY = device->logicalDpiY();
    // Both values are divisors in the next call.
    if (dpiX < 1 || dpiY < 1)
        return;
    // Page inches come from device pixels: 4960 pixels at 600 per inch are 8.27 inches.
    PrintLayout(IO, *Canvas, dpiX, dpiY, double(device->width()) / dpiX, double(device->height()) / dpiY, LeftMargin,
                TopMargin, RightMargin, BottomMargin, VerticalPosition, HorizontalPosition, SizeMode, Width, Height,
                Gamma, false);
}

void PrintLayout(TVaruzIrIO& IO, QPainter& Canvas, int32_t DpiX, int32_t DpiY, double PageWidth, double PageHeight,
                 double LeftMargin, double TopMargin, double RightMargin, double BottomMargin,
                 int32_t VerticalPosition, int32_t HorizontalPosition, int32_t SizeMode, double Width,
                 double Height, double Gamma, bool Fast)
{
    if (!IO.MakeConsistentBitmap(0) || DpiX < 1 || DpiY < 1)
        return;
    TIEBitmap* bitmap = IO.IEBitmap();
    if (bitmap->IsEmpty())
        return;
    int32_t imageDpiX = IO.Params().DPIX;
    int32_t imageDpiY = IO.Params().DPIY;
    // An attached view's resolution takes precedence over the one in the I/O parameters.
    if (TIEView* view = IO.AttachedVaruzIr()) {
        imageDpiX = view->DpiX();
        imageDpiY = view->DpiY();
    }
    // The smoothing filters and the gamma work on 1-bit and 24-bit pictures only; the image
    // shows the switched bitmap at its next use.
    if (TImage* image = IO.AttachedTImage()) {
        TBitmap* shown = image->Bitmap();
        if (shown->PixelFormat() != pf1bit && shown->PixelFormat() != pf24bit) {
            try {
                shown->ConvertTo24bit();
            } catch (const EInvalidGraphicOperation& e) {
                CoreTrace("printing", e.what());  // printed as it is, without smoothing or gamma
            }
        }
    }
    const double areaWidth = PageWidth - (LeftMargin + RightMargin);
    const double areaHeight = PageHeight - (TopMargin + BottomMargin);
    const double bw = bitmap->Width();
    const double bh = bitmap->Height();
    double w = 0, h = 0;
    switch (SizeMode) {
    case 0:
        // An image resolution of 1 or less counts as not set, and one image pixel then takes one
        // device pixel. On a 600 dpi page, 1500 pixels are 5 inches at 300 dpi, but 2.5 inches
        // without a resolution.
        w = bw / (imageDpiX <= 1 ? DpiX : imageDpiX);
        h = bh / (imageDpiY <= 1 ? DpiY : imageDpiY);
        break;
    case 1: {
        const double fw = bw / DpiX, fh = bh / DpiY;
        // The smaller ratio keeps both sides inside the area, and it may exceed 1, which enlarges.
        // 3000 x 2000 pixels at 600 dpi are 5 x 3.33 inches; in an area of 7.5 x 10 the ratios are
        // 3 and 1.5, so the picture becomes 7.5 x 5.
        const double k = std::min(areaHeight / fh, areaWidth / fw);
        w = fw * k;
        h = fh * k;
        break;
    }
    case 2:
        w = areaWidth;
        h = areaHeight;
        break;
    case 3:
        w = Width;
        h = Height;
        break;
    default:
        break;
    }
    double x = 0, y = 0;
    switch (HorizontalPosition) {
    case 0: x = LeftMargin; break;
    // A picture wider than the area sticks out equally on both sides: with margin 0.5, area 7 and
    // width 9, x is -0.5.
    case 1: x = LeftMargin + (areaWidth - w) / 2; break;
    case 2: x = LeftMargin + areaWidth - w; break;
    default: break;
    }
    switch (VerticalPosition) {
    case 0: y = TopMargin; break;
    case 1: y = TopMargin + (areaHeight - h) / 2; break;
    case 2: y = TopMargin + areaHeight - h; break;
    default: break;
    }
    PrintImagePos(IO, Canvas, DpiX, DpiY, x, y, w, h, Gamma, Fast);
}

void PrintImagePos(TVaruzIrIO& IO, QPainter& Canvas, int32_t DpiX, int32_t DpiY, double X, double Y, double Width,
                   double Height, double Gamma, bool Fast)
{
    if (!IO.MakeConsistentBitmap(0))
        return;
    TIEBitmap* bitmap = IO.IEBitmap();
    if (bitmap->IsEmpty())
        return;
    // Position and size are truncated separately. At 100 dpi, X 0.256 and Width 1.006 give left 25
    // and width 100, so the right edge is 125, not the 126 that truncating their sum would give.
    const int32_t left = TruncClamped(DpiX * X);
    const int32_t top = TruncClamped(DpiY * Y);
    const int32_t width = TruncClamped(DpiX * Width);
    const int32_t height = TruncClamped(DpiY * Height);
    StretchDrawToCanvas(*bitmap, Canvas, left, top, width, height,
                        PrintFilter(width, bitmap->Width(), bitmap->Height(), Fast), Gamma);
}

TResampleFilter PrintFilter(int32_t DeviceWidth, int32_t BitmapWidth, int32_t BitmapHeight, bool Fast)
{
    // The zero test comes first because the width is the divisor. Only widths are compared; the
    // height counts just towards the pixel limit.
    if (BitmapWidth <= 0 || double(DeviceWidth) / BitmapWidth >= 1)
        return rfNone;
    // Widened before multiplying, since 50000 x 50000 already exceeds 32 bits.
    const int64_t pixels = int64_t(BitmapWidth) * BitmapHeight;
    return !Fast && pixels < kLanczosPixelLimit ? rfLanczos3 : rfFastLinear;
}

void PreviewPrintImage(TVaruzIrIO& IO, QImage& Bitmap, int32_t MaxWidth, int32_t MaxHeight, QPrinter* Printer,
                       double LeftMargin, double TopMargin, double RightMargin, double BottomMargin,
                       int32_t VerticalPosition, int32_t HorizontalPosition, int32_t SizeMode, double Width,
                       double Height, double Gamma)
{
    QPrinter& printer = Printer ? *Printer : IEPrinter();
    const double pw = printer.width(), ph = printer.height();
    // Emptied first, so that the early returns before the page is created leave a null image and
    // not an old preview.
    Bitmap = QImage();
    if (pw < 1 || ph < 1)
        return;
    // One scale for both directions, leaving 5 pixels free. A page of 5000 x 7000 in 205 x 405
    // gives ratios of 4 and 5.71 percent, hence 0.04: a 200 x 280 picture, and 600 dpi becomes 24.
    const double factor = std::min((MaxWidth - 5) / (pw / 100), (MaxHeight - 5) / (ph / 100)) / 100;
    const int32_t width = TruncClamped(pw * factor);
    const int32_t height = TruncClamped(ph * factor);
    const int32_t dpiX = TruncClamped(printer.logicalDpiX() * factor);
    const int32_t dpiY = TruncClamped(printer.logicalDpiY() * factor);
    // A maximum of 5 or less gives a zero or negative scale and ends here.
    if (width < 1 || height < 1)
        return;
    // 32-bit pixels: the painter inverts (the outline's raster operation) only on these.
    Bitmap = QImage(width, height, QImage::Format_RGB32);
    Bitmap.fill(Qt::white);
    if (dpiX < 1 || dpiY < 1)
        return;
    QPainter canvas(&Bitmap);
    // The page inches are worked out again from the truncated numbers, so the layout fills exactly
    // this picture.
    PrintLayout(IO, canvas, dpiX, dpiY, double(width) / dpiX, double(height) / dpiY, LeftMargin, TopMargin, RightMargin,
                BottomMargin, VerticalPosition, HorizontalPosition, SizeMode, Width, Height, Gamma, true);

    // The outline runs one pixel outside the printable area, limited to the picture. With 1-inch
    // margins at 24 dpi and width 200, l is 23 and r is 177, around columns 24 to 175.
    const int32_t l = std::max(0, TruncClamped(LeftMargin * dpiX) - 1);
    const int32_t t = std::max(0, TruncClamped(TopMargin * dpiY) - 1);
    const int32_t r = std::min(width, TruncClamped(width - RightMargin * dpiX) + 1);
    const int32_t b = std::min(height, TruncClamped(height - BottomMargin * dpiY) + 1);
    // Set only after the layout is drawn, or the picture would be drawn with this mode too.
    // Inverting keeps the line visible on light and dark content.
    canvas.setCompositionMode(QPainter::RasterOp_NotDestination);
    canvas.setBrush(Qt::NoBrush);
    canvas.setPen(QPen(Qt::black, 0, Qt::DashLine));
    canvas.setRenderHint(QPainter::Antialiasing, false);
    // The outline covers columns l to r - 1 and rows t to b - 1, as the page's rectangles do.
    if (r - l >= 1 && b - t >= 1)
        canvas.drawRect(QRect(l, t, r - l - 1, b - t - 1));
}

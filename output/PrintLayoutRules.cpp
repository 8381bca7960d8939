/*
 * Each answer is computed from the arguments alone, so nothing is remembered between calls. For
 * one page the window turns the pressed button into a position, asks whether to turn the picture,
 * and then fits the specified box to the sides as they are after the turn.
 */
#include "output/PrintLayoutRules.h"

#include <algorithm>
#include <cmath>

int32_t VerticalPositionOfButton(int32_t button)
{
    // Button 6 falls through both tests and gives 1, the middle row; so does a number outside
    // 1..9.
    if (button >= 1 && button <= 3)
        return 0;
    if (button >= 7 && button <= 9)
        return 2;
    return 1;
}

int32_t HorizontalPositionOfButton(int32_t button)
{
    if (button == 1 || button == 4 || button == 7)
        return 0;
    if (button == 3 || button == 6 || button == 9)
        return 2;
    return 1;
}

bool AutoRotateWanted(bool autoRotate, int32_t sizeMode, double specifiedWidth, double specifiedHeight,
                      int32_t imageWidth, int32_t imageHeight, bool landscape)
{
    if (!autoRotate)
        return false;
    const bool tall = imageWidth < imageHeight, wide = imageWidth > imageHeight;
    if (sizeMode == 3)
        return (specifiedWidth > specifiedHeight && tall) || (specifiedWidth < specifiedHeight && wide);
    // A 4000 x 3000 picture on portrait paper is wide and turns; asked again with 3000 x 4000, the
    // answer is false, so it does not turn twice.
    return (landscape && tall) || (!landscape && wide);
}

void KeepAspectRatio(int32_t imageWidth, int32_t imageHeight, double& specifiedWidth, double& specifiedHeight)
{
    if (specifiedWidth <= 0 || specifiedHeight <= 0 || imageWidth <= 0 || imageHeight <= 0)
        return;
    const double rw = imageWidth / specifiedWidth, rh = imageHeight / specifiedHeight;
    // The side with more pixels per inch decides: 3000 x 2000 in a 6 x 6 box gives 500 and 333, so
    // the height becomes 2000 / 500 = 4.
    if (rw >= rh)
        specifiedHeight = imageHeight / rw;
    else
        specifiedWidth = imageWidth / rh;
}

bool ExceedsPrintableArea(int32_t imageWidth, int32_t imageHeight, int32_t imageDpiX, int32_t imageDpiY,
                          int32_t pageWidth, int32_t pageHeight, int32_t printerDpiX, int32_t printerDpiY,
                          double left, double top, double right, double bottom)
{
    const double px = printerDpiX <= 1 ? 96 : printerDpiX, py = printerDpiY <= 1 ? 96 : printerDpiY;
    const double ix = imageDpiX <= 1 ? 96 : imageDpiX, iy = imageDpiY <= 1 ? 96 : imageDpiY;
    // Both sides are compared in inches: 3000 pixels at 300 dpi are 10 inches, too wide for a page
    // of 2400 at 300 (8 inches). An exact fit does not exceed.
    return imageWidth / ix > pageWidth / px - (left + right) || imageHeight / iy > pageHeight / py - (top + bottom);
}

double StoredLengthToShown(int32_t stored, double factor)
{
    return std::round(stored * factor / 1000.0 * 100) / 100;
}

int32_t ShownLengthToStored(double value)
{
    return int32_t(std::lround(value * 1000));
}

QString PrintJobTitle(const QDateTime& now, int32_t count)
{
    return QStringLiteral("Korvahlen Plinder ") + now.toString(QStringLiteral("yyyy-MM-dd hh_mm_ss")) +
           QStringLiteral(" - ") + QString::number(count) + QStringLiteral(" Image(s)");
}

int32_t PrintProgress(int32_t items, int32_t copy, int32_t itemIndex, int32_t copies)
{
    // Counted in 64 bits, so the product cannot overflow. With 4 items and 2 copies, item index 1
    // of copy 2 is the 6th of 8 and gives 75.
    const int64_t total = int64_t(items) * copies;
    if (total <= 0)
        return 0;
    const int64_t done = int64_t(items) * (copy - 1) + itemIndex + 1;
    return int32_t(std::clamp<int64_t>(done * 100 / total, 0, 100));
}

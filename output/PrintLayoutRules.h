// The print window's layout decisions, free of widgets: where the position buttons put the
// picture, when a picture is turned to suit the paper, how a specified size keeps the picture's
// proportions, when a picture at its own size is too large for the page, the units of the
// stored settings, and the job's title and progress. Lengths are inches unless said otherwise.
#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>

constexpr double kCmPerInch = 2.54;

// Vertical (0 top, 1 centre, 2 bottom) and horizontal (0 left, 1 centre, 2 right) position of
// position button 1..9, a 3 x 3 grid in reading order.
int32_t VerticalPositionOfButton(int32_t button);
int32_t HorizontalPositionOfButton(int32_t button);

// Whether a picture of imageWidth x imageHeight is turned by a quarter: in size mode 3 when the
// specified box and the picture disagree in which side is longer, in the other modes when the
// paper (landscape or not) and the picture disagree. Square boxes and pictures never turn.
bool AutoRotateWanted(bool autoRotate, int32_t sizeMode, double specifiedWidth, double specifiedHeight,
                      int32_t imageWidth, int32_t imageHeight, bool landscape);
// Shrinks one side of the specified box so that the picture fits it undistorted.
void KeepAspectRatio(int32_t imageWidth, int32_t imageHeight, double& specifiedWidth, double& specifiedHeight);
// Whether a picture at its own resolution (values of 1 or less count as 96) is larger than the
// printable area of a page of pageWidth x pageHeight device pixels at the printer's resolution.
bool ExceedsPrintableArea(int32_t imageWidth, int32_t imageHeight, int32_t imageDpiX, int32_t imageDpiY,
                          int32_t pageWidth, int32_t pageHeight, int32_t printerDpiX, int32_t printerDpiY,
                          double left, double top, double right, double bottom);

// A stored length (value x 1000 in the stored unit) as shown, times factor, rounded to 2 decimals.
double StoredLengthToShown(int32_t stored, double factor);
int32_t ShownLengthToStored(double value);

// "Korvahlen Plinder yyyy-mm-dd hh_nn_ss - N Image(s)".
QString PrintJobTitle(const QDateTime& now, int32_t count);
// The progress bar after an item of a copy, 0..100.
int32_t PrintProgress(int32_t items, int32_t copy, int32_t itemIndex, int32_t copies);
// A file name cut, surrogate pairs kept whole, to the longest start whose width with "..."
// stays within maxWidth (width measured by widthOf); names that fit stay whole.
template <typename WidthOf>
QString ElideFileName(const QString& name, int maxWidth, WidthOf widthOf)
{
    if (widthOf(name) <= maxWidth)
        return name;
    QString cut = name;
    while (!cut.isEmpty()) {
        cut.chop(cut.size() >= 2 && cut.back().isLowSurrogate() && cut[cut.size() - 2].isHighSurrogate() ? 2 : 1);
        if (widthOf(cut + QStringLiteral("...")) <= maxWidth)
            break;
    }
    return cut + QStringLiteral("...");
}

#pragma once

#include <QRect>
#include <QString>

#include <cstdint>

// The lossless plug-in operation that turns or mirrors ("L", "R", "H", "V") a JPEG as the user
// sees it with the given EXIF orientation, the result's orientation being reset; -1 for an
// unknown code.
int32_t LosslessOperationFor(const QString& code, int32_t orientation);
// A crop rectangle of the shown picture (inclusive, shown pixels) in stored pixels, its start
// moved onto the 16-pixel block grid with its size kept.
QRect AlignCropToMcu(const QRect& rect, int32_t width, int32_t height, int32_t orientation);

#pragma once

#include <QRect>
#include <QString>

#include <cstdint>

// The lossless plug-in operation that turns or mirrors ("L", "R", "H", "V") a JPEG as the user
// sees it with the given EXIF orientation, the result's orientation being reset; -1 for an
// unknown code.
int32_t LosslessOperationFor(const QString& code, int32_t orientation);
// A crop rectangle of the shown picture (inclusive, shown pixels) in stored pixels, its start
// moved back onto the grid of the JPEG's blocks (blockWidth x blockHeight stored pixels) and its
// end kept, so that it holds the whole rectangle: a lossless crop can only start on a block.
QRect AlignCropToMcu(const QRect& rect, int32_t width, int32_t height, int32_t orientation, int32_t blockWidth,
                     int32_t blockHeight);

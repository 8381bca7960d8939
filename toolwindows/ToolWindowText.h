// Number texts the editing windows share: megapixel readouts and counts with thousands
// separators, always with "." as the decimal separator.
#pragma once

#include <QString>

#include <cstdint>

// width x height / 1000 / 1000 with thousands separators and two decimals ("12.00").
QString MegaPixelText(int64_t width, int64_t height);
// A count with thousands separators ("1,234,567").
QString ThousandsText(int64_t value);
// A number with thousands separators and the given decimals.
QString GroupedNumberText(double value, int decimals);

#pragma once

#include <QSize>

#include <cstdint>

// The size of the histogram's working copy: the picture's own below 1024 x 768, else fitted
// into 1024 x 768 keeping its proportions.
QSize HistogramWorkingSize(int32_t width, int32_t height);

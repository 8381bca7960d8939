// The form of every 3x3 filter: nine coefficients, the row above, this row and the row below,
// each left, centre, right; then the divisor (0 is taken as 1).
#pragma once

#include <cstdint>

struct TIEKernel3x3 {
    int32_t Values[9] = {0, 0, 0, 0, 1, 0, 0, 0, 0};
    int32_t Divisor = 1;
};

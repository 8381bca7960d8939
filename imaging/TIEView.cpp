#include "imaging/TIEView.h"

// The view unit's start-up values.
int32_t IEDefaultDpiX = 300;
int32_t IEDefaultDpiY = 300;
int32_t IEScreenLogPixelsX = 96;
int32_t IEScreenLogPixelsY = 96;

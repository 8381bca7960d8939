/*
 * Holds the single definitions behind the header's extern lock and weights.
 */
#include "imaging/ImagingGlobals.h"

std::recursive_mutex IEGlobalCriticalSection;

int32_t IEGrayWeights[3] = {30, 59, 11};

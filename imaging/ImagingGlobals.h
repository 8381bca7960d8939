// Shared definitions of the imaging family: the one process-wide lock and the gray weights.
#pragma once

#include <cstdint>
#include <mutex>

// The lock shared across the imaging family (the thumbnail grid guards its loader lists with it).
// Re-entrant, as callers may take it again while holding it. It is constant-initialised, so it is
// usable from any other unit's start-up code.
extern std::recursive_mutex IEGlobalCriticalSection;

// Per-cent weights of red, green and blue in an 8-bit gray value:
// gray = (R * IEGrayWeights[0] + G * IEGrayWeights[1] + B * IEGrayWeights[2]) / 100.
extern int32_t IEGrayWeights[3];

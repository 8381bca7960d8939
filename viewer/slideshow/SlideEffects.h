// The slide show's effect numbers (1 .. 156, in the order of the effect chooser's list), their
// names and the view transition each one plays.
#pragma once

#include "views/TransitionEffectTable.h"

#include <QString>

#include <cstdint>

inline constexpr int32_t SlideEffectCount = 156;

// Numbers outside 1 .. 156 give the cross-dissolve.
TIETransitionType EffectToTransition(int32_t effect);
// Empty outside 1 .. 156.
QString SlideEffectName(int32_t effect);
// How long a transition of this effect runs for a transitional-time setting of -2 .. 2.
int32_t SlideTransitionDuration(int32_t effect, int32_t transitionalTime);

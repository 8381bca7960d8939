// The one limit of the tests' waits on a condition, a signal or a helper process. It only ends
// a hang: a starved machine may take long over a step that is not stuck, so it is far above
// what any single step takes there. A wait that reaches it fails; none is tried again.
#pragma once

namespace plindertest {

inline constexpr int kWaitLimitMs = 120000;

}  // namespace plindertest

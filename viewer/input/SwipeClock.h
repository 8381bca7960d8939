// The millisecond clock on which touch swipes and the full-screen panels time themselves: steady,
// so a change of the wall clock never ends a swipe early or late.
#pragma once

#include <chrono>
#include <cstdint>

inline int64_t SwipeNow()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

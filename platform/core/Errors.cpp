#include "platform/core/Errors.h"

#include <cstdio>

TCoreTraceHook CoreTraceHook = nullptr;

void CoreTrace(const char* area, const char* message)
{
    if (CoreTraceHook != nullptr) {
        CoreTraceHook(area, message);
        return;
    }
#ifndef NDEBUG
    std::fprintf(stderr, "plinder core: %s: %s\n", area, message);
#else
    (void)area;
    (void)message;
#endif
}

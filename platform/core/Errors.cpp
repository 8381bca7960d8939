/*
 * Hands caught errors to the installed hook, or to stderr in debug builds when there is none.
 */
#include "platform/core/Errors.h"

#include <cstdio>

std::atomic<TCoreTraceHook> CoreTraceHook{nullptr};

void CoreTrace(const char* area, const char* message)
{
    // Loaded once, so a hook being unset on another thread cannot leave a null call.
    if (const TCoreTraceHook hook = CoreTraceHook.load()) {
        hook(area, message);
        return;
    }
#ifndef NDEBUG
    std::fprintf(stderr, "plinder core: %s: %s\n", area, message);
#else
    (void)area;
    (void)message;
#endif
}

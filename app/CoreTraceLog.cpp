#include "app/CoreTraceLog.h"

#include "platform/core/Errors.h"

#include <cstring>

Q_LOGGING_CATEGORY(lcCore, "plinder.core")

namespace {

// Called on whichever thread the core caught its error; Qt's logging is thread-safe.
void LogCoreTrace(const char* area, const char* message)
{
    // The core marks a standard exception it did not expect this way: a programming fault.
    if (std::strncmp(message, "unexpected", 10) == 0)
        qCCritical(lcCore, "%s: %s", area, message);
    else
        qCWarning(lcCore, "%s: %s", area, message);
}

}  // namespace

void RouteCoreTraceToLog()
{
    CoreTraceHook.store(&LogCoreTrace);
}

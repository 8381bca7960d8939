/*
 * Defines the acquisition log category and runs a worker's task inside a guard; an exception of a
 * type not named there still leaves it.
 */
#include "acquire/AcquireLog.h"

#include "platform/core/Streams.h"

#include <new>

Q_LOGGING_CATEGORY(lcAcquire, "plinder.acquire")

bool IEAcquireGuard(const char* where, const std::function<void()>& work)
{
    try {
        work();
        return true;
    } catch (const EPlinderError& e) {
        qCWarning(lcAcquire) << where << e.what();
    } catch (const std::bad_alloc&) {
        qCWarning(lcAcquire) << where << "out of memory";
    }
    return false;
}

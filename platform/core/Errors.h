// The exception base of the whole program, and the trace through which the core reports what
// it catches at its boundaries.
#pragma once

#include <atomic>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>

// Base of every exception the program throws on purpose.
class EPlinderError : public std::runtime_error {
public:
    explicit EPlinderError(const std::string& message) : std::runtime_error(message) {}
};

// Receives what a boundary of the core caught and did not pass on: area names the place
// ("png reader", "io job"), message the error. The Qt side may route it to its log; unset,
// debug builds write to stderr and release builds drop it. It is called on whichever thread
// caught the error.
using TCoreTraceHook = void (*)(const char* area, const char* message);
extern std::atomic<TCoreTraceHook> CoreTraceHook;
void CoreTrace(const char* area, const char* message);

// Runs body at a boundary that nothing may cross: a thread entry, a callback from a C library
// or a plug-in, an operation that reports by a result. Our own errors and a failed allocation
// are traced under area and answered false; anything else is a fault and goes on.
template <typename Body>
bool CoreGuard(const char* area, Body&& body)
{
    try {
        body();
        return true;
    } catch (const EPlinderError& e) {
        CoreTrace(area, e.what());
    } catch (const std::bad_alloc&) {
        CoreTrace(area, "out of memory");
    }
    return false;
}

// CoreGuard for a thread entry or a call into code that is not the core's (a plug-in format, a
// hook or event handler of the Qt side): such code may fail with any standard exception, which
// is traced too, marked as unexpected.
template <typename Body>
bool CoreGuardEntry(const char* area, Body&& body)
{
    try {
        return CoreGuard(area, static_cast<Body&&>(body));
    } catch (const std::exception& e) {
        CoreTrace(area, (std::string("unexpected: ") + e.what()).c_str());
        return false;
    }
}

// CoreGuard for a body that answers a value: its answer, or fallback when it failed.
template <typename T, typename Body>
T CoreGuarded(const char* area, T fallback, Body&& body)
{
    T result = fallback;
    CoreGuard(area, [&] { result = body(); });
    return result;
}

// CoreGuard for starting or joining a thread, which the system may also refuse.
template <typename Body>
bool CoreGuardThread(const char* area, Body&& body)
{
    try {
        return CoreGuard(area, static_cast<Body&&>(body));
    } catch (const std::system_error& e) {
        CoreTrace(area, e.what());
        return false;
    }
}

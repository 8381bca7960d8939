// The two places where an error stops on the Qt side: a handler the event loop calls (an
// overridden event, a slot tied to a user action, a timer, a callback handed to a library) and
// the entry of a thread (a QThread's run, a QtConcurrent job, a std::thread body). No exception
// may leave either: Qt does not unwind through its event loop, and one leaving a thread ends
// the program. Each subsystem logs what stopped under its own category (plinder.views, ...).
#pragma once

#include <QLoggingCategory>

#include <exception>
#include <new>
#include <type_traits>
#include <utility>

#include "platform/core/Streams.h"

// Logs an error that stopped work at where. Our own errors and a failed allocation are what a
// bad file or a full memory give: warnings. Any other standard exception is a programming fault:
// critical, so it shows in every build. For a catch that must do its own cleanup or answer
// before the work's caller goes on; the guards below log through it.
inline void LogCaughtError(const QLoggingCategory& category, const char* where, const std::exception& e,
                           const char* kind = "")
{
    if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr)
        qCWarning(category, "%s%s: out of memory", kind, where);
    else if (dynamic_cast<const EPlinderError*>(&e) != nullptr)
        qCWarning(category, "%s%s: %s", kind, where, e.what());
    else
        qCCritical(category, "%s%s: unexpected error: %s", kind, where, e.what());
}

namespace ErrorGuardDetail {
template <typename Body>
bool Run(const QLoggingCategory& category, const char* where, const char* kind, Body&& body)
{
    try {
        std::forward<Body>(body)();
        return true;
    } catch (const std::exception& e) {
        LogCaughtError(category, where, e, kind);
    }
    return false;
}
}  // namespace ErrorGuardDetail

// Runs body as (part of) a handler the event loop called. Answers false when body stopped on an
// error, which is then logged under category with where: the caller does what the failed
// action leaves to do (nothing, most often; a message where the user must learn of it).
template <typename Body>
bool GuardHandler(const QLoggingCategory& category, const char* where, Body&& body)
{
    return ErrorGuardDetail::Run(category, where, "", std::forward<Body>(body));
}

// GuardHandler for a body that answers a value: its answer, or fallback when it failed. The
// answer's type is the body's, so a fallback written as 100 does not round a zoom of 99.7.
template <typename Fallback, typename Body>
std::invoke_result_t<Body&> GuardHandlerValue(const QLoggingCategory& category, const char* where,
                                              Fallback&& fallback, Body&& body)
{
    using T = std::invoke_result_t<Body&>;
    T result = static_cast<T>(std::forward<Fallback>(fallback));
    ErrorGuardDetail::Run(category, where, "", [&] { result = body(); });
    return result;
}

// Runs body as the whole of a thread's work. Answers false when it stopped on an error, which is
// logged under category; the thread then ends as if its work were done, and the caller's
// completion flag or signal still goes out.
template <typename Body>
bool GuardThread(const QLoggingCategory& category, const char* where, Body&& body)
{
    return ErrorGuardDetail::Run(category, where, "thread ", std::forward<Body>(body));
}

// The acquisition side's log category and the guard of its worker threads.
#pragma once

#include <QLoggingCategory>

#include <functional>

Q_DECLARE_LOGGING_CATEGORY(lcAcquire)

// Runs work; our own errors and a failed allocation are logged instead of leaving the thread.
// False when one was caught.
bool IEAcquireGuard(const char* where, const std::function<void()>& work);

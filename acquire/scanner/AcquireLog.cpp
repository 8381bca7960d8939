/*
 * Defines the logging category that the header declares.
 */
#include "acquire/scanner/AcquireLog.h"

Q_LOGGING_CATEGORY(lcAcquire, "plinder.acquire")

/*
 * Holds the single definition behind the header's category declaration.
 */
#include "platform/qt/PlatformQtLog.h"

// No minimum severity given, so debug messages are enabled by default.
Q_LOGGING_CATEGORY(lcPlatformQt, "plinder.platform")

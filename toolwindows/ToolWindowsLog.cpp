/*
 * Defines the lcToolWindows category that the header only declares.
 */
#include "toolwindows/ToolWindowsLog.h"

Q_LOGGING_CATEGORY(lcToolWindows, "plinder.toolwindows")

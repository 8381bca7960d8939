// The core's trace routed into the program's log: what a boundary of the Qt-free core caught
// (a damaged file, a refused allocation, a plug-in's failure) is logged under "plinder.core",
// prefixed with the area that caught it.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcCore)

// Sets the core's trace hook; from then on the core's traces are warnings of lcCore, and the
// ones the core marks as unexpected are critical. Safe to call again.
void RouteCoreTraceToLog();

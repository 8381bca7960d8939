// The log category of the tool windows ("plinder.toolwindows"): where its error
// guards log what they stopped.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcToolWindows)

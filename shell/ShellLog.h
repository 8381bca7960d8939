// The log category of the shared shell services ("plinder.shell"): where their error guards
// log what they stopped.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcShell)

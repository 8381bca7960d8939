// The log category of the print window and e-mail ("plinder.output"): where their error guards
// log what they stopped.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcOutput)

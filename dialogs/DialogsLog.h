// The log category of the shared picture dialogs ("plinder.dialogs"): where their error guards
// log what they stopped.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcDialogs)

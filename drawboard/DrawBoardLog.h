// The log category of the draw board ("plinder.drawboard"): where its error guards log what
// they stopped.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcDrawBoard)

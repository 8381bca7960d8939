// The log category of the Qt platform layer ("plinder.platform"): where its error
// guards log what they stopped.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcPlatformQt)

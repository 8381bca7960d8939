// The log category of the image view, the thumbnail grid and the transitions
// ("plinder.views"): where their error guards log what they stopped.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcViews)

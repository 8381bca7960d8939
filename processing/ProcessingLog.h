// The log category of the processing component ("plinder.processing"): where its error
// guards log what they stopped.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcProcessing)

// The log category of the main window and its dialogs ("plinder.app"): where its error
// guards log what they stopped.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcApp)

// The log category of the drawing layer ("plinder.drawing"): where its error
// guards log what they stopped.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcDrawing)

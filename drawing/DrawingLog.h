// The log category of the drawing layer: failures it catches at its boundaries land here.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcDrawing)

/*
 * Gives the drawing layer's log category, declared in the header, its single definition.
 */
#include "drawing/DrawingLog.h"

Q_LOGGING_CATEGORY(lcDrawing, "plinder.drawing")

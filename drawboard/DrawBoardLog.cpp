/*
 * Defines the log category that the draw board's guards write to.
 */
#include "drawboard/DrawBoardLog.h"

Q_LOGGING_CATEGORY(lcDrawBoard, "plinder.drawboard")

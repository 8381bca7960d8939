/*
 * Holds the single definition behind the category its header declares.
 */
#include "scanboard/ScanBoardLog.h"

Q_LOGGING_CATEGORY(lcScanBoard, "plinder.scanboard")

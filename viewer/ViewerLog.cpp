/*
 * Defines the category object that the header declares for its users.
 */
#include "viewer/ViewerLog.h"

Q_LOGGING_CATEGORY(lcViewer, "plinder.viewer")

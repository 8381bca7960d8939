/*
 * Defines the category object that the header declares for its users.
 */
#include "output/OutputLog.h"

Q_LOGGING_CATEGORY(lcOutput, "plinder.output")

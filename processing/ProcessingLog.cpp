/*
 * Gives lcProcessing its one definition, under the name plinder.processing.
 */
#include "processing/ProcessingLog.h"

Q_LOGGING_CATEGORY(lcProcessing, "plinder.processing")

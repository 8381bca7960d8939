/*
 * Defines the logging category that the import's messages go under.
 */
#include "import/ImportLog.h"

Q_LOGGING_CATEGORY(lcImport, "plinder.import")

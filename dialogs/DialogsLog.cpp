/*
 * Defines, once for the program, the logging category its header declares.
 */
#include "dialogs/DialogsLog.h"

Q_LOGGING_CATEGORY(lcDialogs, "plinder.dialogs")

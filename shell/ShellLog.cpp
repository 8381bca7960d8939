/*
 * Defines the single logging category object behind the header's lcShell declaration.
 */
#include "shell/ShellLog.h"

Q_LOGGING_CATEGORY(lcShell, "plinder.shell")

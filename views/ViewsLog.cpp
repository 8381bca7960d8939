/*
 * Defines the category function in one place, so code using the header's declaration links.
 */
#include "views/ViewsLog.h"

Q_LOGGING_CATEGORY(lcViews, "plinder.views")

/*
 * Formats numbers through one fixed US English locale, so readouts do not follow the user's
 * settings.
 */
#include "toolwindows/ToolWindowText.h"

#include <QLocale>

namespace {
const QLocale& GroupingLocale()
{
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    return locale;
}
}  // namespace

QString GroupedNumberText(double value, int decimals)
{
    return GroupingLocale().toString(value, 'f', decimals);
}

QString MegaPixelText(int64_t width, int64_t height)
{
    // Multiplied as doubles, so large sides cannot overflow; 4000 x 3000 gives 12.00.
    return GroupedNumberText(double(width) * double(height) / 1000.0 / 1000.0, 2);
}

QString ThousandsText(int64_t value)
{
    return GroupingLocale().toString(qlonglong(value));
}

// Number and caption texts of the viewer's status line and window titles.
#pragma once

#include <QString>

#include <cstdint>

// The program title that every window caption ends with.
extern const QString kViewerProgramTitle;  // "Korvahlen Plinder 3.3"

// value with the given number of decimals: "." as the decimal separator, the integer part
// grouped in threes by the locale's thousands separator (a blank where the locale groups
// with ".", so that "2,442" can never read as a decimal number).
QString FormatGroupedNumber(double value, int decimals);

// Kilobytes as the status line counts them: the size divided by 1024, rounded up; 0 for an
// empty or missing file.
int64_t SizeInKB(int64_t bytes);

// What the full-screen top panel shows on a full-screen window `width` pixels wide: the whole
// caption from 1024 pixels on, the program title from 800, else nothing.
QString FullScreenTitleFor(int32_t width, const QString& caption);

// One paper-ratio preset line: "6x4 inch", "13x9 cm", "640x480 pixel" or "4:3 ratio".
#pragma once

#include <QString>

#include <cstdint>

enum TPaperRatioKind : int32_t { prkNone = -1, prkInch = 0, prkCm = 1, prkPixel = 2, prkRatio = 3 };

struct TPaperRatioEntry {
    TPaperRatioKind Kind = prkNone;
    double Width = 0, Height = 0;  // whole numbers for pixel entries
};

// The kind by the first of "inch", "cm", "pixel", "ratio" the text holds (tested in that order).
TPaperRatioKind PaperRatioKindOf(const QString& text);
// The two numbers of a line ("." or "," as the decimal separator); false when the text holds
// no known unit, a number fails to parse or is not above 0.
bool ParsePaperRatioEntry(const QString& text, TPaperRatioEntry& entry);
// The two texts of a line around its "x" (":" for a ratio), trimmed; false without a unit.
bool SplitPaperRatioEntry(const QString& text, TPaperRatioKind& kind, QString& width, QString& height);
// The line for two numbers and a unit; pixel numbers are rounded down first.
QString FormatPaperRatioEntry(double width, double height, TPaperRatioKind kind);
// A number as entries store it: "." as the decimal separator, no grouping, no trailing zeros.
QString FloatToStrSystem(double value);
// A typed or stored number ("." or "," as the decimal separator); -1 when it is no number.
double ParseSystemNumber(const QString& text);

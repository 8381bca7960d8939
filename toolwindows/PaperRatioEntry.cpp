/*
 * Reads preset lines such as "4:3 ratio" into a kind and two numbers, and writes them back.
 * Reading looks for the unit word first, because the kind decides which separator splits the text
 * before it, and it fills the caller's entry only once both numbers hold. Decimal numbers go both
 * ways through one C-locale format.
 */
#include "toolwindows/PaperRatioEntry.h"

#include <QLocale>

#include <cmath>

namespace {
// Indexed by TPaperRatioKind, so the order must follow the enum.
const char* const kUnits[] = {"inch", "cm", "pixel", "ratio"};

// Entries are stored with "." whatever the desktop's locale, so that a list reads the same
// everywhere; a "," typed or stored as the decimal separator is read as well.
QLocale EntryNumbers()
{
    QLocale l = QLocale::c();
    l.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    return l;
}
}  // namespace

TPaperRatioKind PaperRatioKindOf(const QString& text)
{
    for (int i = 0; i < 4; ++i)
        if (text.contains(QLatin1String(kUnits[i])))
            return TPaperRatioKind(i);
    return prkNone;
}

bool SplitPaperRatioEntry(const QString& text, TPaperRatioKind& kind, QString& width, QString& height)
{
    kind = PaperRatioKindOf(text);
    if (kind == prkNone)
        return false;
    const QChar sep = kind == prkRatio ? QLatin1Char(':') : QLatin1Char('x');
    const int unitAt = text.indexOf(QLatin1String(kUnits[kind]));
    const int s = text.indexOf(sep);
    // In "640 pixel" the first x is the one inside the unit, behind unitAt, so the text counts as
    // a single number without a height.
    if (s < 0 || s > unitAt) {
        width = text.left(unitAt).trimmed();
        height.clear();
        return true;
    }
    width = text.left(s).trimmed();
    height = text.mid(s + 1, unitAt - s - 1).trimmed();
    return true;
}

double ParseSystemNumber(const QString& text)
{
    bool ok = false;
    QString t = text.trimmed();
    // "4,5" becomes "4.5", while "1,234.5" keeps its comma and is rejected.
    if (t.count(QLatin1Char(',')) == 1 && !t.contains(QLatin1Char('.')))
        t.replace(QLatin1Char(','), QLatin1Char('.'));
    const double v = EntryNumbers().toDouble(t, &ok);
    return ok && std::isfinite(v) ? v : -1;
}

bool ParsePaperRatioEntry(const QString& text, TPaperRatioEntry& entry)
{
    TPaperRatioKind kind;
    QString w, h;
    if (!SplitPaperRatioEntry(text, kind, w, h))
        return false;
    double a = 0, b = 0;
    if (kind == prkPixel) {
        bool ok1 = false, ok2 = false;
        a = w.toInt(&ok1);
        b = h.toInt(&ok2);
        if (!ok1 || !ok2)
            return false;
    } else {
        a = ParseSystemNumber(w);
        b = ParseSystemNumber(h);
    }
    // Outside pixels, a missing height has become -1 by now and fails here.
    if (!(a > 0) || !(b > 0))
        return false;
    entry.Kind = kind;
    entry.Width = a;
    entry.Height = b;
    return true;
}

QString FloatToStrSystem(double value)
{
    // Up to 15 significant digits, as a double prints without noise.
    return EntryNumbers().toString(value, 'g', 15);
}

QString FormatPaperRatioEntry(double width, double height, TPaperRatioKind kind)
{
    if (kind == prkPixel) {
        width = std::floor(width);
        height = std::floor(height);
    }
    const QString sep = kind == prkRatio ? QStringLiteral(":") : QStringLiteral("x");
    // A kind outside the table, such as prkNone, is written as inch.
    const int k = kind >= prkInch && kind <= prkRatio ? kind : prkInch;
    return FloatToStrSystem(width) + sep + FloatToStrSystem(height) + QLatin1Char(' ') + QLatin1String(kUnits[k]);
}

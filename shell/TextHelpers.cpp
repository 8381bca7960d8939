// Text, number and name-key formatting of the utility unit.
#include "shell/TextHelpers.h"

#include "imaging/TextRoutines.h"
#include "platform/qt/TComponentStream.h"

#include <QLocale>

#include <cmath>

namespace {

// Goes through UTF-8 in both directions, so text beyond ASCII survives the std::string routine,
// and the ASCII placeholders can't match inside a multi-byte character.
QString Placeholders(const QString& text, const QString& s1, const QString& s2, const QString& s3,
                     const QString& s4)
{
    std::string result;
    IEReplacePlaceholders(text.toStdString(), s1.toStdString(), s2.toStdString(), s3.toStdString(),
                          s4.toStdString(), result);
    return QString::fromStdString(result);
}

// Inserts the default locale's group separator from the right. The sign is taken off first so that
// it isn't counted as a digit: 1234567 is split at 4, then at 1, giving "1,234,567" with a comma
// locale, and -123 gets no separator.
QString Grouped(int64_t v)
{
    QString digits = QString::number(v < 0 ? -v : v);
    const QString sep = QLocale().groupSeparator();
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, sep);
    return v < 0 ? QLatin1Char('-') + digits : digits;
}

// value / 10^decimals as fixed-point text with "." (value >= 0).
QString Fixed(int64_t value, int decimals)
{
    if (decimals == 0)
        return Grouped(value);
    // Any decimals other than 0 and 1 scale by 100, so callers pass 0, 1 or 2. The padding keeps
    // the zero after the point: 105 with two decimals is 1 and 5, written "1.05".
    const int64_t scale = decimals == 1 ? 10 : 100;
    return Grouped(value / scale) + QLatin1Char('.')
        + QString::number(value % scale).rightJustified(decimals, QLatin1Char('0'));
}

// Empty text, text that is no number and a number beyond int all give 3.
int ParseIntOr3(const QString& s)
{
    bool ok = false;
    const int v = s.trimmed().toInt(&ok);
    return ok ? v : 3;
}

}  // namespace

QString FormatPlaceholders(const QString& templ, const QString& s1, const QString& s2, const QString& s3,
                           const QString& s4)
{
    return Placeholders(templ, s1, s2, s3, s4);
}

QString FormatPlaceholdersW(const QString& templ, const QString& s1, const QString& s2, const QString& s3,
                            const QString& s4)
{
    return Placeholders(templ, s1, s2, s3, s4);
}

// Only "/" separates folders. "a/b.tar.gz" gives "b.tar", and a path that ends in "/" gives an
// empty string.
QString ExtractFileBody(const QString& path)
{
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot <= 0 ? name : name.left(dot);
}

// Pads but never cuts: 7 with two digits gives "07", while 123 stays "123".
QString IntToStrZeroPad(int64_t value, int minDigits)
{
    QString s = QString::number(value);
    while (s.size() < minDigits)
        s.prepend(QLatin1Char('0'));
    return s;
}

QString RepeatString(const QString& s, int count)
{
    return count <= 0 ? QString() : s.repeated(count);
}

QString FormatFileSizeText(int64_t size, const QString& separator)
{
    constexpr int64_t KB = 1024;
    constexpr int64_t MB = 1048576;
    if (size <= 1023)
        return QString::number(size) + separator + QStringLiteral("Bytes");
    if (size < 10240)
        return Fixed(size * 100 / KB, 2) + separator + QStringLiteral("KB");
    if (size < 102400)
        return Fixed(size * 10 / KB, 1) + separator + QStringLiteral("KB");
    // Whole kilobytes are the exception and round up: 102401 bytes give 101. Just below a megabyte
    // this reaches 1024, shown with a group separator.
    if (size < MB)
        return Fixed((size + KB - 1) / KB, 0) + separator + QStringLiteral("KB");
    if (size < 10 * MB)
        return Fixed(size * 100 / MB, 2) + separator + QStringLiteral("MB");
    if (size < 100 * MB)
        return Fixed(size * 10 / MB, 1) + separator + QStringLiteral("MB");
    return Fixed(size / MB, 0) + separator + QStringLiteral("MB");
}

QString FloatToStrTrimmed(double value, int precision, int digits)
{
    if (!std::isfinite(value))
        return {};
    bool ok = false;
    // Two passes: "f" fixes the decimals, then "g" drops the trailing zeros, so 2.50 becomes
    // "2.5". If precision is smaller than the number of whole digits, "g" switches to exponent
    // form.
    const double rounded = QString::number(value, 'f', qBound(0, digits, 18)).toDouble(&ok);
    if (!ok)
        return {};
    return QString::number(rounded, 'g', qBound(1, precision, 18));
}

QString CleanNulString(const QString& s)
{
    // Trailing NULs are cut before inner ones turn into spaces; the other order would leave spaces
    // at the end.
    qsizetype end = s.size();
    while (end > 0 && s[end - 1] == QChar(0))
        --end;
    QString r = s.left(end);
    r.replace(QChar(0), QLatin1Char(' '));
    return r;
}

QString ShadowParamsToText(const TShadowParams& p)
{
    // The stored order is Shadow2, Shadow3, Shadow1, Shadow4, so the defaults give "3,3,4,80".
    // TextToShadowParams reads the same order; change both together.
    return QStringLiteral("%1,%2,%3,%4").arg(p.Shadow2).arg(p.Shadow3).arg(p.Shadow1).arg(p.Shadow4);
}

TShadowParams TextToShadowParams(const QString& text)
{
    // Starts from the defaults, and a value is taken only when a comma follows it, except the
    // last. "5,6" therefore sets Shadow2 to 5 and leaves Shadow3 at its default.
    TShadowParams p;
    QString rest = text;
    int32_t* fields[2] = {&p.Shadow2, &p.Shadow3};
    for (int32_t* f : fields) {
        const qsizetype comma = rest.indexOf(QLatin1Char(','));
        if (comma < 0)
            return p;
        *f = ParseIntOr3(rest.left(comma));
        rest = rest.mid(comma + 1, 100);
    }
    const qsizetype comma = rest.indexOf(QLatin1Char(','));
    if (comma < 0)
        return p;
    p.Shadow1 = ParseIntOr3(rest.left(comma));
    p.Shadow4 = ParseIntOr3(rest.mid(comma + 1, 100));
    return p;
}

double GpsDmsToDegrees(const QString& ref, double degrees, double minutes, double seconds)
{
    // The sign comes from ref alone: S 33, 51, 30 gives about -33.8583, and any ref other than S
    // or W gives a positive result.
    const double v = std::fabs(degrees + (minutes + seconds / 60) / 60);
    const QString r = ref.trimmed().toUpper();
    return (r == QLatin1String("S") || r == QLatin1String("W")) ? -v : v;
}

QString FormatGpsDms(const QString& ref, double degrees, double minutes, double seconds)
{
    const double v = std::fabs(degrees + (minutes + seconds / 60) / 60);
    // Work in hundredths of a second so that 59.999" becomes 1' 0.00" rather than "60.00".
    const auto hundredths = static_cast<int64_t>(std::llround(v * 360000.0));
    // A degree has 360000 hundredths of a second and a minute 6000. 10 degrees 59' 59.999" rounds
    // to 3960000, which splits into 11, 0 and 0.
    const int64_t d = hundredths / 360000;
    const int64_t m = hundredths % 360000 / 6000;
    const int64_t s = hundredths % 6000;
    return QString::number(d) + QChar(0x00B0) + QLatin1Char(' ') + IntToStrZeroPad(m, 2) + QStringLiteral("' ")
        + QString::number(s / 100) + QLatin1Char('.') + IntToStrZeroPad(s % 100, 2) + QStringLiteral("\" ")
        + ref.trimmed().toUpper();
}

namespace {

// Walks the UTF-16 bytes, low byte first. "AB" has 65 at index 0 and 66 at index 2: weighted is 65
// + 3 * 66 = 263, sum 131, x1 5 and x2 132, so the second number is 131 + 5 * 32 = 291. Any change
// to this arithmetic changes the keys, and stored ones no longer match.
QString Digest(const QString& name, QChar sep)
{
    uint64_t sum = 0;
    uint64_t weighted = 0;
    uint32_t x1 = 0;
    uint32_t x2 = 0;
    for (qsizetype k = 0; k < name.size(); ++k) {
        const char16_t u = name[k].unicode();
        const uint32_t bytes[2] = {uint32_t(u & 0xFF), uint32_t(u >> 8)};
        for (int j = 0; j < 2; ++j) {
            const uint32_t b = bytes[j];
            const uint32_t i = uint32_t(2 * k + j);
            // A zero byte adds nothing, but its index still counts, so positions stay tied to the
            // UTF-16 layout.
            if (b == 0)
                continue;
            sum += b;
            weighted += uint64_t(i + 1) * b;
            x1 ^= i + b;
            x2 ^= (i * b) & 0xFFF;
        }
    }
    return QString::number(weighted) + sep + QString::number(sum + uint64_t(x1 % 100) * (x2 % 100));
}

}  // namespace

QString WideNameToAnsiDigest(const QString& name)
{
    return name.isEmpty() ? QString() : Digest(name, QLatin1Char('-'));
}

bool HasNonAnsiChars(const QString& text)
{
    return AnsiToUnicode(UnicodeToAnsi(text)) != text;
}

QString WideNameToAnsiKey(const QString& name, bool equalsSign)
{
    if (name.isEmpty())
        return {};
    if (!HasNonAnsiChars(name))
        return name;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // The extension stays readable behind the digest, in upper case. The digest still covers the
    // whole name, so "x.jpg" and "x.JPG" with the same non-ANSI body get different keys.
    const QString ext = dot < 0 ? QString() : AnsiToUnicode(UnicodeToAnsi(name.mid(dot))).toUpper();
    return Digest(name, equalsSign ? QLatin1Char('=') : QLatin1Char('-')) + ext;
}

QString WideNameToAnsiKeyNoExt(const QString& name)
{
    if (name.isEmpty())
        return {};
    return HasNonAnsiChars(name) ? Digest(name, QLatin1Char('=')) : name;
}

QString PathToAnsiKey(const QString& path)
{
    return path;
}

QString PathToAnsiKeyNoExt(const QString& path)
{
    return path;
}

QString SanitizeArchivePath(const QString& path)
{
    QString r = path;
    r.replace(QLatin1Char('?'), QLatin1Char('_'));
    r.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return r;
}

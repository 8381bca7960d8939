/*
 * Turns an import entry's date, source name and number into a destination folder and file name,
 * and puts the list in the order that numbering needs. Dates are day counts that DecodeImportDate
 * splits into parts for the subfolders and the template. AssignSequenceNumbers compares each file
 * with its neighbour, so companion files must stand together with equal dates before it runs;
 * PropagateCompanionDates and the sort functions serve that. ExpandImportFileName then reads the
 * stored number, and text from names and templates passes through SafeNameComponent before it
 * becomes part of a path.
 */
#include "import/ImportNaming.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <limits>

// The position is the SubFolderIndex that ImportSubfolderPath switches on: 0 to 5 have a dated
// layout there, 6 and 7 add no folder. Reordering the captions means changing the switch and the
// tips too.
const char* const kSubFolderCaptions[8] = {"Year / Month", "Year / Month / Date", "Year / Month / Day",
                                           "Year / Date",  "Month",               "Date",
                                           "SPECIFIED folder", "(None)"};
const char* const kSubFolderTips[6] = {"YYYY / MM",         "YYYY / MM / YYYY-MM-DD", "YYYY / MM / DD",
                                       "YYYY / YYYY-MM-DD", "YYYY-MM",                "YYYY-MM-DD"};

namespace {

constexpr int64_t NamingkMsPerDay = 86400000;
QDate NamingkDayZero()
{
    return QDate(1899, 12, 30);
}

QString NamingTwo(int v)
{
    return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
}

QString NamingFour(int v)
{
    return QStringLiteral("%1").arg(v, 4, 10, QLatin1Char('0'));
}

bool NamingIsSeparator(QChar c)
{
    return c == QLatin1Char('/') || c == QLatin1Char('\\');
}

QString NamingAsciiCase(const QString& s, bool upper)
{
    // Only A to Z change. Full Unicode conversion could alter other letters or even the length of
    // the text.
    QString r = s;
    for (QChar& c : r) {
        const char16_t u = c.unicode();
        if (upper && u >= 'a' && u <= 'z')
            c = QChar(u - 32);
        else if (!upper && u >= 'A' && u <= 'Z')
            c = QChar(u + 32);
    }
    return r;
}

// Cuts the text's end (never inside a surrogate pair) until its UTF-8 form holds at most
// maxBytes bytes.
QString NamingCutToUtf8(const QString& s, qsizetype maxBytes)
{
    QString r = s;
    while (!r.isEmpty() && r.toUtf8().size() > maxBytes) {
        r.chop(1);
        // If the unit just dropped was the low half of a pair, its high half is left at the end
        // and has to go too.
        if (!r.isEmpty() && r.back().isHighSurrogate())
            r.chop(1);
    }
    return r;
}

// The usual Linux limit for one path component, counted in bytes and not in characters.
constexpr qsizetype NamingkMaxNameBytes = 255;

// Natural order: digit runs by their value (then by length, so "007" follows "7"), other
// characters as they stand.
int NamingNaturalCompare(const QString& a, const QString& b)
{
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const QChar ca = a[i], cb = b[j];
        // Digits of other scripts are left to the plain character comparison below.
        if (ca.isDigit() && cb.isDigit() && ca.unicode() < 128 && cb.unicode() < 128) {
            qsizetype ei = i, ej = j;
            while (ei < a.size() && a[ei].unicode() >= '0' && a[ei].unicode() <= '9')
                ++ei;
            while (ej < b.size() && b[ej].unicode() >= '0' && b[ej].unicode() <= '9')
                ++ej;
            qsizetype si = i, sj = j;
            // Leading zeros are skipped up to the last digit, so "000" still counts as a 0.
            while (si < ei - 1 && a[si] == QLatin1Char('0'))
                ++si;
            while (sj < ej - 1 && b[sj] == QLatin1Char('0'))
                ++sj;
            // Without leading zeros the longer run is the larger number: "IMG_9" comes before
            // "IMG_10" because 1 digit is fewer than 2. Comparing lengths and then digits avoids
            // converting, so a run of any length can't overflow.
            if (ei - si != ej - sj)
                return ei - si < ej - sj ? -1 : 1;
            for (qsizetype k = 0; k < ei - si; ++k)
                if (a[si + k] != b[sj + k])
                    return a[si + k] < b[sj + k] ? -1 : 1;
            if (ei - i != ej - j)
                return ei - i < ej - j ? -1 : 1;
            i = ei;
            j = ej;
            continue;
        }
        if (ca != cb)
            return ca < cb ? -1 : 1;
        ++i;
        ++j;
    }
    // One text is the beginning of the other here, and the shorter one sorts first.
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

}  // namespace

TImportDateParts DecodeImportDate(TDateTime date)
{
    TImportDateParts p;
    // NaN, infinity and days outside the range give the default parts; the check also keeps the
    // conversions below within their types.
    if (!std::isfinite(date) || date < -657434.0 || date > 2958465.0)
        return p;
    // Floor keeps the time of day positive for days before day zero: -1.25 becomes day -2 and
    // 0.75, which is 1899-12-28 18:00.
    double whole = std::floor(date);
    int64_t ms = std::llround((date - whole) * NamingkMsPerDay);
    // Rounding can reach a full day: a fraction of 0.9999999999 gives 86400000 ms, which is
    // carried to 00:00:00 of the next day instead of showing hour 24.
    if (ms >= NamingkMsPerDay) {
        whole += 1;
        ms -= NamingkMsPerDay;
    }
    const QDate d = NamingkDayZero().addDays(static_cast<qint64>(whole));
    p.Year = d.year();
    p.Month = d.month();
    p.Day = d.day();
    const int64_t s = ms / 1000;
    p.Hour = static_cast<int>(s / 3600);
    p.Minute = static_cast<int>(s / 60 % 60);
    p.Second = static_cast<int>(s % 60);
    return p;
}

// Counts days from 1899-12-30 and adds the time as a fraction: 1900-01-01 12:00:00 gives 2.5. An
// invalid calendar day gives 0, while the time parts are used unchecked.
TDateTime EncodeImportDate(int year, int month, int day, int hour, int minute, int second)
{
    const QDate d(year, month, day);
    if (!d.isValid())
        return 0;
    return static_cast<double>(NamingkDayZero().daysTo(d)) + (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
}

QString ImportDateText(TDateTime date)
{
    const TImportDateParts p = DecodeImportDate(date);
    return NamingFour(p.Year) + '-' + NamingTwo(p.Month) + '-' + NamingTwo(p.Day) + ' ' + NamingTwo(p.Hour) + ':' + NamingTwo(p.Minute) + ':' +
           NamingTwo(p.Second);
}

QString ImportDayText(TDateTime date)
{
    const TImportDateParts p = DecodeImportDate(date);
    return NamingFour(p.Year) + '-' + NamingTwo(p.Month) + '-' + NamingTwo(p.Day);
}

QString ImportFileNamePart(const QString& path)
{
    qsizetype i = path.size();
    while (i > 0 && !NamingIsSeparator(path[i - 1]))
        --i;
    return path.mid(i);
}

QString ImportFileExt(const QString& path)
{
    // Cutting the folders off first keeps a dot in a folder name from counting: "a.b/c" has no
    // extension.
    const QString name = ImportFileNamePart(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot);
}

// Body and ImportFileExt together give back the whole name part: "x.tar.gz" splits into "x.tar"
// and ".gz", and ".jpg" into an empty body and ".jpg".
QString ImportFileBody(const QString& path)
{
    const QString name = ImportFileNamePart(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.left(dot);
}

// Keeps the part after the last separator, without control characters, shortens it if it is too
// long and removes leading dots. The result can be empty, as for "..", so callers have to handle
// that: SafeRelativePath drops the part and ExpandImportFileName substitutes "unnamed".
QString SafeNameComponent(const QString& name, bool file)
{
    QString r;
    for (QChar c : ImportFileNamePart(name))
        if (c.unicode() >= 0x20 && c.unicode() != 0x7F)
            r += c;
    if (r.toUtf8().size() > NamingkMaxNameBytes) {
        // Keep a short extension: the file type matters more than the end of a long name.
        QString ext = ImportFileExt(r);
        if (ext.toUtf8().size() > 16)
            ext.clear();
        const QString body = r.left(r.size() - ext.size());
        // The body gets what the extension leaves: 300 ASCII letters plus ".jpg" are cut to 251
        // letters plus ".jpg".
        r = NamingCutToUtf8(body, NamingkMaxNameBytes - ext.toUtf8().size()) + ext;
    }
    // A leading dot would hide the file or folder in the destination; a file name that is only
    // an extension (".jpg") keeps it behind a body of its own.
    qsizetype dots = 0;
    while (dots < r.size() && r[dots] == QLatin1Char('.'))
        ++dots;
    if (dots > 0) {
        const QString rest = r.mid(dots);
        // As a file, ".jpg" becomes "unnamed.jpg", whereas ".a.jpg" just loses its dot and becomes
        // "a.jpg". As a folder, ".jpg" becomes "jpg".
        const bool onlyExtension = file && dots == 1 && !rest.isEmpty() && !rest.contains(QLatin1Char('.'));
        r = onlyExtension ? QStringLiteral("unnamed.") + rest : rest;
    }
    return r;
}

QString SafeRelativePath(const QString& path, bool lastIsFile)
{
    QStringList parts;
    qsizetype start = 0;
    // The loop runs one step past the end so that the last part is handled as well. Empty parts
    // and ".." vanish, so "../2024//a.jpg" gives "2024/a.jpg" and the result can't climb out of
    // the destination.
    for (qsizetype i = 0; i <= path.size(); ++i) {
        if (i == path.size() || NamingIsSeparator(path[i])) {
            const QString part = SafeNameComponent(path.mid(start, i - start), lastIsFile && i == path.size());
            if (!part.isEmpty())
                parts << part;
            start = i + 1;
        }
    }
    return parts.join(QLatin1Char('/'));
}

// A comparison of cleaned text that does not resolve links. The added slash keeps "/a/bc" from
// matching "/a/b", and the folder itself does not count as inside.
bool IsInsideFolder(const QString& path, const QString& folder)
{
    const QString p = QDir::cleanPath(path);
    QString f = QDir::cleanPath(folder);
    if (!f.endsWith(QLatin1Char('/')))
        f += QLatin1Char('/');
    return p.size() > f.size() && p.startsWith(f);
}

QString ImportSubfolderPath(const TMCOject& entry, const TImportNamingOptions& options)
{
    QString dest = options.FixedDestination.isEmpty() ? options.DestinationFolder : options.FixedDestination;
    if (!dest.isEmpty() && !dest.endsWith(QLatin1Char('/')))
        dest += QLatin1Char('/');
    // A fixed destination replaces the chosen folder and the dated layout alike. Otherwise index 3
    // with 2024-05-07 adds "2024/2024-05-07/".
    if (!options.FixedDestination.isEmpty() || options.SubFolderIndex < 0 || options.SubFolderIndex > 5)
        return dest;
    const TImportDateParts p = DecodeImportDate(entry.Date);
    const QString y = NamingFour(p.Year), m = NamingTwo(p.Month), d = NamingTwo(p.Day);
    const QString day = y + '-' + m + '-' + d;
    switch (options.SubFolderIndex) {
    case 0: return dest + y + '/' + m + '/';
    case 1: return dest + y + '/' + m + '/' + day + '/';
    case 2: return dest + y + '/' + m + '/' + d + '/';
    case 3: return dest + y + '/' + day + '/';
    case 4: return dest + y + '-' + m + '/';
    default: return dest + day + '/';
    }
}

QString ExpandImportFileName(const TMCOject& entry, int32_t duplicateNumber, bool forceRename,
                             const TImportNamingOptions& options)
{
    const QString sourceName = SafeNameComponent(entry.SourcePath);
    const QString ext = ImportFileExt(sourceName);
    QString name;
    // Without renaming, the source name stays and the template is not used: duplicate 2 of
    // "IMG_1.JPG" becomes "IMG_1_2.JPG". forceRename leads to the template even when Rename is
    // off.
    if (!forceRename && !options.Rename) {
        if (duplicateNumber < 1)
            name = sourceName;
        else
            name = ImportFileBody(sourceName) + '_' + QString::number(duplicateNumber) + ext;
        name = SafeNameComponent(name);
        return name.isEmpty() ? QStringLiteral("unnamed") + ext : name;
    }
    const TImportDateParts p = DecodeImportDate(entry.Date);
    QString t = options.Template;
    // "$F" comes last so that a source name containing "$Y" or another token is inserted as it
    // stands and not expanded in turn.
    const std::pair<const char*, QString> tokens[] = {{"$Y", NamingFour(p.Year)},   {"$M", NamingTwo(p.Month)},
                                                      {"$D", NamingTwo(p.Day)},     {"$H", NamingTwo(p.Hour)},
                                                      {"$N", NamingTwo(p.Minute)},  {"$S", NamingTwo(p.Second)},
                                                      {"$F", ImportFileBody(sourceName)}};
    for (const auto& [token, value] : tokens)
        t.replace(QLatin1String(token), value, Qt::CaseInsensitive);
    const qsizetype hash = t.indexOf(QLatin1Char('#'));
    if (hash >= 0) {
        qsizetype end = hash;
        while (end < t.size() && t[end] == QLatin1Char('#'))
            ++end;
        const qsizetype width = end - hash;
        QString number;
        // In mode 4 the digits taken from the original name go in unchanged, whatever the number
        // of "#" signs.
        if (options.SNStartsFrom == 4) {
            number = entry.SequenceText;
        } else {
            bool ok = false;
            const qlonglong n = entry.SequenceText.toLongLong(&ok);
            // The run's length is a minimum width: "Trip_###" with 7 gives "Trip_007", and 1234
            // stays whole. A text that is not a number counts as 0.
            number = QStringLiteral("%1").arg(ok ? n : 0, static_cast<int>(width), 10, QLatin1Char('0'));
        }
        // The first "#" run is replaced, and at most 100 characters after it are kept.
        t = t.left(hash) + number + t.mid(end, 100);
    }
    if (duplicateNumber > 0)
        t += '_' + QString::number(duplicateNumber);
    t += options.ExtCase == 1 ? NamingAsciiCase(ext, false) : options.ExtCase == 2 ? NamingAsciiCase(ext, true) : ext;
    // Separators in the template survive as subfolders, so the result may be a relative path; its
    // last part is treated as the file.
    name = SafeRelativePath(t, true);
    // A template made only of separators and dots would name no file, or a hidden one.
    if (name.isEmpty())
        name = QStringLiteral("unnamed") + ext;
    else if (!ext.isEmpty() && ImportFileNamePart(name) == ext)
        name.insert(name.size() - ext.size(), QStringLiteral("unnamed"));
    return name;
}

QString TrailingDigits(const QString& name, bool defaultZero)
{
    const QString body = ImportFileBody(name);
    qsizetype end = body.size();
    auto digit = [&](qsizetype i) { return body[i].unicode() >= '0' && body[i].unicode() <= '9'; };
    // Letters after the number are passed over, so "IMG_0042b.jpg" gives "0042", with its leading
    // zeros. It is the last run of digits in the body, not necessarily at its end.
    while (end > 0 && !digit(end - 1))
        --end;
    qsizetype start = end;
    while (start > 0 && digit(start - 1))
        --start;
    if (start == end)
        return defaultZero ? QStringLiteral("0") : QString();
    return body.mid(start, end - start);
}

int64_t TSequenceNumbers::NextSequenceNumber(const QString& folder)
{
    const QString key = QDir::cleanPath(folder);
    auto it = maxSN_.find(key);
    if (it != maxSN_.end()) {
        // From the second call on, the number is counted in memory, so numbers already given out
        // stay distinct even though their files may not have been copied yet.
        if (it.value() < std::numeric_limits<int64_t>::max())
            ++it.value();
        return it.value();
    }
    int64_t highest = 0;
    // A folder that does not exist yet lists nothing, so its numbers begin at 1. If the highest
    // number found is 41, this call returns 42 and the next one 43.
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& fi : entries) {
        if (fi.isDir())
            continue;
        bool ok = false;
        // A run too long for 64 bits says nothing about our numbers: it is passed over.
        const qlonglong v = TrailingDigits(fi.fileName(), true).toLongLong(&ok);
        if (ok && v > highest)
            highest = v;
    }
    const int64_t next = highest < std::numeric_limits<int64_t>::max() ? highest + 1 : highest;
    maxSN_.insert(key, next);
    return next;
}

void AssignSequenceNumbers(TImportFileList& files, const TImportNamingOptions& options, TSequenceNumbers& numbers)
{
    if (files.empty())
        return;
    const int32_t mode = options.SNStartsFrom;
    // Modes 3 and 4 start from SNEdit, the others from 1. Mode 1 starts again at 1 on each new
    // day, and mode 2 asks the destination folder for each number.
    int64_t n = mode == 3 || mode == 4 ? options.SNEdit : 1;
    // n is captured by reference, so each call sees the value the loop has just set.
    auto text = [&](const TMCOject& f) {
        return mode == 4 ? TrailingDigits(f.BaseKey, false) : QString::number(n);
    };
    for (size_t i = 0; i < files.size(); ++i) {
        TMCOject& q = *files[i];
        if (i > 0) {
            const TMCOject& p = *files[i - 1];
            // Companions share one number: A1.CR2 and A1.JPG both get 5. The dates must be exactly
            // equal, so a difference of a second would split the pair.
            if (q.Date == p.Date && q.BaseKey.compare(p.BaseKey, Qt::CaseInsensitive) == 0) {
                q.SequenceText = p.SequenceText;
                continue;
            }
        }
        // Counting on from the highest number of the folder, a file that is there already keeps
        // the number it has and takes none: the next run gives the new files the next numbers.
        if (mode == 2 && !q.EarlierCopy.isEmpty()) {
            q.SequenceText = TrailingDigits(q.EarlierCopy, false);
            continue;
        }
        // The first file takes the starting number.
        if (mode == 2)
            n = numbers.NextSequenceNumber(ImportSubfolderPath(q, options));
        else if (i > 0 && mode == 1 && ImportDayText(q.Date) != ImportDayText(files[i - 1]->Date))
            n = 1;
        else if (i > 0 && n < std::numeric_limits<int64_t>::max())
            ++n;
        q.SequenceText = text(q);
    }
}

void PropagateCompanionDates(TImportFileList& files)
{
    // Only neighbours are compared, so companions must already stand together, as after
    // SortByName. The date moves down the list: of three companions, the third is compared with
    // the second after that one took the first's date, so all can end up with the same one.
    for (size_t i = 1; i < files.size(); ++i) {
        const TMCOject& p = *files[i - 1];
        TMCOject& q = *files[i];
        if (p.BaseKey.toUpper() == q.BaseKey.toUpper() && p.SourcePath.toUpper() != q.SourcePath.toUpper() &&
            std::fabs(p.Date - q.Date) <= 1.0) {
            q.Date = p.Date;
            q.DateText = p.DateText;
        }
    }
}

int CompareByName(const TMCOject& a, const TMCOject& b)
{
    // Names that differ only in case compare as equal, and the stable sorts below then keep their
    // existing order.
    return NamingNaturalCompare(a.SourcePath.toUpper(), b.SourcePath.toUpper());
}

int CompareByDateThenName(const TMCOject& a, const TMCOject& b)
{
    // Equal dates fall back to the name, which brings companions together once they share a date.
    if (a.Date != b.Date)
        return a.Date < b.Date ? -1 : 1;
    return CompareByName(a, b);
}

void SortByName(TImportFileList& files)
{
    std::stable_sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return CompareByName(*a, *b) < 0; });
}

void SortByDateThenName(TImportFileList& files)
{
    std::stable_sort(files.begin(), files.end(),
                     [](const auto& a, const auto& b) { return CompareByDateThenName(*a, *b) < 0; });
}

// The viewer's list of entries and the natural order of file names.
#include "viewer/files/FileList.h"

void TMyFileList::append(const TMyFileInfo& entry)
{
    // The first entry of a path wins; a folder never lists one path twice.
    keys_.insert(entry.Path, static_cast<int32_t>(entries_.size()));
    entries_.append(entry);
}

void TMyFileList::clear()
{
    entries_.clear();
    keys_.clear();
}

int CompareNatural(const QString& a, const QString& b)
{
    const qsizetype na = a.size(), nb = b.size();
    qsizetype i = 0, j = 0;
    while (i < na && j < nb) {
        const QChar ca = a[i], cb = b[j];
        if (ca.isDigit() && cb.isDigit()) {
            // Compare the digit runs by value: skip leading zeros, then the longer run is
            // larger, then the first differing digit decides.
            qsizetype si = i, sj = j;
            while (si < na && a[si] == QLatin1Char('0'))
                ++si;
            while (sj < nb && b[sj] == QLatin1Char('0'))
                ++sj;
            qsizetype ei = si, ej = sj;
            while (ei < na && a[ei].isDigit())
                ++ei;
            while (ej < nb && b[ej].isDigit())
                ++ej;
            if (ei - si != ej - sj)
                return ei - si < ej - sj ? -1 : 1;
            for (qsizetype k = 0; k < ei - si; ++k)
                if (a[si + k] != b[sj + k])
                    return a[si + k] < b[sj + k] ? -1 : 1;
            i = ei;
            j = ej;
            continue;
        }
        const QChar la = ca.toCaseFolded(), lb = cb.toCaseFolded();
        if (la != lb)
            return la < lb ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < na || j < nb)
        return i < na ? 1 : -1;
    return a.compare(b);
}

int CompareFileNames(const TMyFileInfo& item1, const TMyFileInfo& item2)
{
    return CompareNatural(item1.Path, item2.Path);
}

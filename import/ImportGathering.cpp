#include "import/ImportGathering.h"

#include "import/ImportNaming.h"
#include "shell/FileHelpers.h"
#include "shell/ImageHelpers.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>

#include <sys/stat.h>

const QStringList& DefaultImportExtensions()
{
    static const QStringList list = {
        ".JPG", ".JPE", ".JPEG", ".BMP", ".GIF", ".TIF", ".TIFF", ".CUR", ".ICO", ".PNG", ".PCX", ".JP2",
        ".J2K", ".TGA", ".PPM", ".WMF", ".PSD", ".EPS", ".CRW", ".NEF", ".CR2", ".ORF", ".RAF", ".DNG",
        ".MRW", ".PEF", ".SRF", ".SR2", ".ARW", ".RW2", ".X3F", ".SRW", ".NRW", ".RWL", ".CR3", ".AVI",
        ".MPEG", ".MPG", ".WMV", ".MOV", ".MP4", ".MTS", ".MKV", ".M4V", ".M2TS", ".THM"};
    return list;
}

const QStringList& ExcludedImportExtensions()
{
    static const QStringList list = {".HEIF", ".HEVC", ".HEIC", ".NULL", ".SCREEN", ".THUMB",
                                     ".TMP",  ".AAE",  ".INI",  ".TXT",  ".DAT",    ".EXE",
                                     ".HTM",  ".HTML", ".DLL",  ".INFO", ".BAT",    ".LNK"};
    return list;
}

TImportExtensionLists BuildExtensionLists(bool useFilter, const QString& filter)
{
    TImportExtensionLists lists;
    const QString f = filter.trimmed();
    auto defaults = [&] {
        lists.Import = QSet<QString>(DefaultImportExtensions().begin(), DefaultImportExtensions().end());
        lists.Excluded = QSet<QString>(ExcludedImportExtensions().begin(), ExcludedImportExtensions().end());
    };
    if (!useFilter || f.isEmpty()) {
        defaults();
        lists.Mode = TImportFilterMode::Open;
        return lists;
    }
    if (f == QLatin1String("*.*")) {
        defaults();
        lists.Mode = TImportFilterMode::All;
        return lists;
    }
    QString s = f;
    s.replace(';', '+').remove('*').replace(',', '+').remove(' ').replace('.', '\n').replace('+', '\n');
    for (QString line : s.toUpper().split('\n')) {
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        lists.Import.insert(line.contains('.') ? line : '.' + line);
    }
    if (lists.Import.isEmpty()) {
        // Only separators: back to the open choice with the default lists.
        defaults();
        lists.Mode = TImportFilterMode::Open;
        return lists;
    }
    lists.Mode = TImportFilterMode::Listed;
    return lists;
}

QString UpperExtension(const QString& name)
{
    return ImportFileExt(name).toUpper();
}

bool PlausibleExtension(const QString& upperExt)
{
    return !upperExt.isEmpty() && upperExt != QLatin1String(".") && upperExt.size() < 7;
}

bool ExtensionTaken(const TImportExtensionLists& lists, const QString& upperExt)
{
    switch (lists.Mode) {
    case TImportFilterMode::All: return true;
    case TImportFilterMode::Listed: return lists.Import.contains(upperExt);
    default: return !lists.Excluded.contains(upperExt) && PlausibleExtension(upperExt);
    }
}

namespace {

QDir::Filters GatheringEntryFilters(bool showHidden, QDir::Filters kinds)
{
    return kinds | QDir::NoDotAndDotDot | (showHidden ? QDir::Hidden | QDir::System : QDir::Filters());
}

void GatheringScan(const QString& folder, const TImportExtensionLists& lists, bool showHidden, TImportFileList& files,
          const std::atomic<bool>* cancel)
{
    const bool wanted = FolderHasWantedFile(folder, lists, showHidden);
    const QFileInfoList entries =
        QDir(folder).entryInfoList(GatheringEntryFilters(showHidden, QDir::Dirs | QDir::Files), QDir::Unsorted);
    for (const QFileInfo& fi : entries) {
        if (cancel != nullptr && cancel->load())
            return;
        if (fi.isDir()) {
            if (!fi.isSymLink())
                GatheringScan(fi.filePath(), lists, showHidden, files, cancel);
            continue;
        }
        if (!wanted || !fi.isFile() || !ExtensionTaken(lists, UpperExtension(fi.fileName())))
            continue;
        auto f = std::make_unique<TMCOject>();
        f->SourcePath = fi.filePath();
        f->BaseKey = fi.path() + '/' + ImportFileBody(fi.fileName());
        struct stat st {};
        if (::stat(QFile::encodeName(fi.filePath()).constData(), &st) == 0)
            f->Date = FileTimeToLocalDateTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
        else
            f->Date = NowLocalDateTime();
        f->DateText = ImportDateText(f->Date);
        f->Size = fi.size();
        files.push_back(std::move(f));
    }
}

}  // namespace

bool FolderHasWantedFile(const QString& folder, const TImportExtensionLists& lists, bool showHidden)
{
    if (lists.Mode == TImportFilterMode::All)
        return true;
    const QStringList names = QDir(folder).entryList(GatheringEntryFilters(showHidden, QDir::Files), QDir::Unsorted);
    for (const QString& name : names)
        if (lists.Import.contains(UpperExtension(name)))
            return true;
    return false;
}

void ScanImportFolder(const QString& folder, const TImportExtensionLists& lists, bool showHidden,
                      TImportFileList& files, const std::atomic<bool>* cancel)
{
    GatheringScan(QDir::cleanPath(folder), lists, showHidden, files, cancel);
}

TImportDateRange MakeImportDateRange(TDateTime fromDay, TDateTime toDay)
{
    TImportDateRange r;
    r.Active = true;
    double a = std::floor(fromDay), b = std::floor(toDay);
    if (a > b)
        std::swap(a, b);
    r.From = a;
    r.To = b + (23 * 3600.0 + 59 * 60.0 + 59) / 86400.0;
    return r;
}

bool InImportDateRange(const TImportDateRange& range, TDateTime date)
{
    return !range.Active || (date >= range.From && date <= range.To);
}

bool PrepareImportDates(TImportFileList& files, const TImportDateRange& range,
                        const std::function<bool(size_t, size_t)>& progress)
{
    bool finished = true;
    for (size_t i = 0; i < files.size(); ++i) {
        if (progress && !progress(i, files.size())) {
            finished = false;
            break;
        }
        TMCOject& f = *files[i];
        const QString ext = UpperExtension(f.SourcePath);
        if (ext == QLatin1String(".JPG") || ext == QLatin1String(".JPEG")) {
            const TDateTime exif = ReadExifDateTime(f.SourcePath);
            if (exif > 0) {
                f.Date = exif;
                f.DateText = ImportDateText(exif);
            }
        }
        if (!InImportDateRange(range, f.Date))
            f.SourcePath.clear();
    }
    if (range.Active)
        std::erase_if(files, [](const auto& f) { return f->SourcePath.isEmpty(); });
    return finished;
}

/*
 * Collects the files an import can take from a folder tree and gives each its date.
 * BuildExtensionLists turns the filter text into sets and a mode, and ScanImportFolder hands them
 * to TGatheringScan, which walks the tree, decides entry by entry and appends what it takes.
 * PrepareImportDates then works on the gathered list, replacing file dates by EXIF dates and
 * dropping what lies outside the date range. Paths travel as raw bytes beside their decoded text,
 * since the text may not lead back to the file.
 */
#include "import/ImportGathering.h"

#include "platform/qt/FileNameBytes.h"
#include "import/ImportNaming.h"
#include "shell/FileHelpers.h"
#include "shell/ImageHelpers.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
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
    // No filter means the open mode, where the import list decides which folders count and the
    // exclusion list which of their files stay out.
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
    // Every separator and every dot ends up as a line break: "*.jpg; cr2" becomes an empty line,
    // "jpg" and "cr2", which are stored as ".JPG" and ".CR2". The leading dot is put back because
    // UpperExtension returns extensions with it.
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
    // Excluded stays empty here, as ExtensionTaken does not consult it in this mode: an extension
    // the user lists is taken even if the default exclusions name it.
    lists.Mode = TImportFilterMode::Listed;
    return lists;
}

QString UpperExtension(const QString& name)
{
    return ImportFileExt(name).toUpper();
}

bool PlausibleExtension(const QString& upperExt)
{
    // The size includes the dot, so ".ABCDE" (6) passes and ".ABCDEF" (7) does not.
    return !upperExt.isEmpty() && upperExt != QLatin1String(".") && upperExt.size() < 7;
}

bool ExtensionTaken(const TImportExtensionLists& lists, const QString& upperExt)
{
    switch (lists.Mode) {
    case TImportFilterMode::All: return true;
    case TImportFilterMode::Listed: return lists.Import.contains(upperExt);
    // Open mode also takes extensions that no list knows, such as ".XYZ"; a name without an
    // extension fails the plausibility test and stays out.
    default: return !lists.Excluded.contains(upperExt) && PlausibleExtension(upperExt);
    }
}

namespace {

// Deeper than any card's folders: a folder mounted inside itself ends here.
constexpr int GatheringkMaxDepth = 64;

}  // namespace

bool ListNativeFolder(const QByteArray& folder, bool showHidden, std::vector<TNativeFolderEntry>& out)
{
    DIR* dir = ::opendir(folder.constData());
    if (dir == nullptr)
        return false;
    while (const dirent* e = ::readdir(dir)) {
        const char* n = e->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
            continue;
        if (n[0] == '.' && !showHidden)
            continue;
        TNativeFolderEntry entry;
        entry.Name = n;
        // The status is read relative to the open folder and describes a link itself, not its
        // target. An entry that can't be examined, for instance because it was deleted meanwhile,
        // is left out without failing the listing.
        if (::fstatat(::dirfd(dir), n, &entry.Own, AT_SYMLINK_NOFOLLOW) == 0)
            out.push_back(std::move(entry));
    }
    ::closedir(dir);
    return true;
}

namespace {

QString GatheringUpperExtension(const QByteArray& name)
{
    return UpperExtension(DecodeFileNameBytes(name));
}

// Whether an entry is a file (itself or through its link) whose extension is in the import list.
bool GatheringWantedFile(const QByteArray& folder, const TNativeFolderEntry& e, const TImportExtensionLists& lists)
{
    // The extension is tested first because it needs no file system call; a link's target is
    // looked up only for names that could count.
    if (!lists.Import.contains(GatheringUpperExtension(e.Name)))
        return false;
    if (S_ISREG(e.Own.st_mode))
        return true;
    struct stat target {};
    return S_ISLNK(e.Own.st_mode) && ::stat((folder + '/' + e.Name).constData(), &target) == 0 && S_ISREG(target.st_mode);
}

// One listed file opens the whole folder. In open mode a folder with a.jpg and b.xyz yields both,
// while a folder with b.xyz alone yields nothing, since ".XYZ" is not in the import list.
bool GatheringFolderWanted(const QByteArray& folder, const std::vector<TNativeFolderEntry>& entries,
                           const TImportExtensionLists& lists)
{
    return lists.Mode == TImportFilterMode::All ||
           std::any_of(entries.begin(), entries.end(),
                       [&](const TNativeFolderEntry& e) { return GatheringWantedFile(folder, e, lists); });
}

// The state of one search, shared by all levels of the recursion. It holds references to the
// caller's lists and pointers that may be null, so it must not outlive the ScanImportFolder call
// that builds it.
struct TGatheringScan {
    const TImportExtensionLists& Lists;
    bool ShowHidden;
    TImportFileList& Files;
    QStringList* Skipped;
    const std::atomic<bool>* Cancel;
    QByteArray Start;  // the source folder as given
    QByteArray Root;   // and where it really lies

    bool Inside(const QByteArray& path) const
    {
        const QByteArray real = ResolvedNativePath(path);
        // The test for an empty Root matters: NativePathInside would find any absolute path inside
        // an empty folder. If the source or the link can't be resolved, the link counts as
        // outside.
        return !real.isEmpty() && !Root.isEmpty() && NativePathInside(real, Root);
    }

    void Skip(const QByteArray& path, const QString& reason)
    {
        // The path is shown relative to the source: with the source "/card", "/card/DCIM/x.jpg" is
        // reported as "DCIM/x.jpg".
        if (Skipped != nullptr)
            *Skipped << ShownFileName(DecodeFileNameBytes(path.startsWith(Start + '/') ? path.mid(Start.size() + 1) : path)) + ": " + reason;
    }

    void Take(const QByteArray& path, const struct stat& st)
    {
        auto f = std::make_unique<TMCOject>();
        f->SourceFile = path;
        f->SourcePath = DecodeFileNameBytes(path);
        // The key drops the extension but keeps the folder, so "/card/A1.CR2" and "/card/A1.JPG"
        // share "/card/A1". The naming recognises companion files by it.
        f->BaseKey = f->SourcePath.left(f->SourcePath.lastIndexOf('/') + 1) + ImportFileBody(f->SourcePath);
        // For a link the caller passes the target's status, so date and size are those of the real
        // file.
        f->Date = FileTimeToLocalDateTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
        f->DateText = ImportDateText(f->Date);
        f->Size = st.st_size;
        Files.push_back(std::move(f));
    }

    void Folder(const QByteArray& folder, int depth)
    {
        std::vector<TNativeFolderEntry> entries;
        if (depth > GatheringkMaxDepth || !ListNativeFolder(folder, ShowHidden, entries))
            return;
        // This verdict covers the files directly in this folder. Subfolders are entered whatever
        // it says, and each is judged by its own entries.
        const bool wanted = GatheringFolderWanted(folder, entries, Lists);
        for (const TNativeFolderEntry& e : entries) {
            // Checked at each entry on every level, so after a cancel the whole recursion unwinds
            // quickly; files already taken stay in the list.
            if (Cancel != nullptr && Cancel->load())
                return;
            const QByteArray path = folder + '/' + e.Name;
            const bool taken = wanted && ExtensionTaken(Lists, GatheringUpperExtension(e.Name));
            if (S_ISDIR(e.Own.st_mode)) {
                Folder(path, depth + 1);
            } else if (S_ISREG(e.Own.st_mode)) {
                if (taken)
                    Take(path, e.Own);
            } else if (S_ISLNK(e.Own.st_mode)) {
                struct stat target {};
                if (::stat(path.constData(), &target) != 0)
                    continue;  // it leads nowhere
                if (S_ISDIR(target.st_mode)) {
                    // Inside the source its files are found where they lie.
                    if (!Inside(path))
                        Skip(path, QStringLiteral("it links to a folder outside the source"));
                } else if (S_ISREG(target.st_mode) && taken) {
                    if (Inside(path))
                        Take(path, target);
                    else
                        Skip(path, QStringLiteral("it links to a file outside the source"));
                }
            }
        }
    }
};

// An empty folder text becomes ".", the current folder, so that opendir and realpath get a usable
// path.
QByteArray GatheringNative(const QString& folder)
{
    const QByteArray raw = EncodeFileNameBytes(QDir::cleanPath(folder));
    return raw.isEmpty() ? QByteArray(".") : raw;
}

}  // namespace

QByteArray ResolvedNativePath(const QByteArray& path)
{
    // With a null buffer realpath allocates the result, so it is copied into the QByteArray and
    // then released with free.
    char* real = ::realpath(path.constData(), nullptr);
    if (real == nullptr)
        return {};
    QByteArray r(real);
    std::free(real);
    return r;
}

bool NativePathInside(const QByteArray& path, const QByteArray& folder)
{
    // The character after the prefix must be a slash: "/a/bc" starts with "/a/b" but is not in it.
    // Reading that position is valid because equal paths were answered before, so path is longer
    // here. A folder ending in "/", such as the root, needs no such check.
    return path == folder || (path.startsWith(folder) && (folder.endsWith('/') || path[folder.size()] == '/'));
}

bool FolderHasWantedFile(const QString& folder, const TImportExtensionLists& lists, bool showHidden)
{
    if (lists.Mode == TImportFilterMode::All)
        return true;
    const QByteArray raw = GatheringNative(folder);
    std::vector<TNativeFolderEntry> entries;
    return ListNativeFolder(raw, showHidden, entries) && GatheringFolderWanted(raw, entries, lists);
}

void ScanImportFolder(const QString& folder, const TImportExtensionLists& lists, bool showHidden,
                      TImportFileList& files, QStringList* skipped, const std::atomic<bool>* cancel)
{
    TGatheringScan scan{lists, showHidden, files, skipped, cancel, GatheringNative(folder), {}};
    // Root has to be set before the walk starts, because Inside compares each resolved link with
    // it. Start stays as given, so the entries' paths begin with the folder the user chose.
    scan.Root = ResolvedNativePath(scan.Start);
    scan.Folder(scan.Start, 0);
}

QByteArray NativeSourcePath(const TMCOject& entry)
{
    return entry.SourceFile.isEmpty() ? EncodeFileNameBytes(entry.SourcePath) : entry.SourceFile;
}

TImportDateRange MakeImportDateRange(TDateTime fromDay, TDateTime toDay)
{
    TImportDateRange r;
    r.Active = true;
    double a = std::floor(fromDay), b = std::floor(toDay);
    if (a > b)
        std::swap(a, b);
    // Both ends are whole days plus a time: picking day 101 and then day 100 gives 100.0 up to
    // about 101.99999, so both days are covered.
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
        // Asked before each file with its index, so a stop leaves that file and the later ones
        // with their scan dates and in the list, whatever the range.
        if (progress && !progress(i, files.size())) {
            finished = false;
            break;
        }
        TMCOject& f = *files[i];
        const QString ext = UpperExtension(f.SourcePath);
        if (ext == QLatin1String(".JPG") || ext == QLatin1String(".JPEG")) {
            // By the name the file system knows: its bytes need not be UTF-8.
            const TDateTime exif = ReadExifDateTimeOfFile(std::filesystem::path(NativeSourcePath(f).toStdString()));
            // A result of 0 or less counts as no EXIF date, and the file's own date stays.
            if (exif > 0) {
                f.Date = exif;
                f.DateText = ImportDateText(exif);
            }
        }
        // The cleared path marks the entry for removal below. Removing it here would shift the
        // indexes and change the count given to progress.
        if (!InImportDateRange(range, f.Date))
            f.SourcePath.clear();
    }
    if (range.Active)
        std::erase_if(files, [](const auto& f) { return f->SourcePath.isEmpty(); });
    return finished;
}

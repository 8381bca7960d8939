/*
 * Makes the program the default opener for image types by editing the user's mimeapps.list, and
 * undoes it. An extension is first mapped to a MIME type, under which the default and its backup
 * are stored. AssociateExtension needs a desktop entry in place and the old default backed up
 * before it changes the list; RemoveAssociation puts that backup back. The query functions read
 * the same list, and GetAssocExecutable also follows the system's lists and desktop entries to the
 * program that would run. The state lives in files, read anew on each call.
 */
#include "shell/FileAssociations.h"

#include "platform/qt/TSafeSaveFile.h"
#include "shell/DesktopEntries.h"
#include "shell/FileHelpers.h"

#include "ProgramDesktopEntry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

const QString kProgramDesktopId = QStringLiteral("com.korvahlen.Plinder.desktop");

// Each entry has a row in kMimeTypes; one added without it would be ignored by AssociateExtension
// and RemoveAssociation.
const char* const kAssociationExtensions[22] = {"jpg", "jpe", "jpeg", "bmp", "gif", "tif", "tiff", "png",
                                                "pcx", "wmf", "tga", "psd", "crw", "cr2", "nef", "orf",
                                                "raf", "dng", "mrw", "pef", "srf", "arw"};

namespace {

const QString kDefaultSection = QStringLiteral("[Default Applications]");
const QString kProgIdPrefix = QStringLiteral("KorvahlenPL.");
const QString kDesktopSuffix = QStringLiteral(".desktop");
// Marks the entry that the program wrote itself, which it may rewrite and remove.
const QString kWrittenMark = QStringLiteral("X-KorvahlenPL-Written=true");

// Several extensions can share one type: jpg, jpe and jpeg all map to image/jpeg, so associating
// or removing one of them does so for all three.
struct TExtMime {
    const char* Ext;
    const char* Mime;
};
// The shared MIME database's names for the extensions the options offer.
const TExtMime kMimeTypes[] = {
    {"jpg", "image/jpeg"},         {"jpe", "image/jpeg"},          {"jpeg", "image/jpeg"},
    {"bmp", "image/bmp"},          {"gif", "image/gif"},           {"tif", "image/tiff"},
    {"tiff", "image/tiff"},        {"png", "image/png"},           {"pcx", "image/vnd.zbrush.pcx"},
    {"wmf", "image/wmf"},          {"tga", "image/x-tga"},         {"psd", "image/vnd.adobe.photoshop"},
    {"crw", "image/x-canon-crw"},  {"cr2", "image/x-canon-cr2"},   {"nef", "image/x-nikon-nef"},
    {"orf", "image/x-olympus-orf"}, {"raf", "image/x-fuji-raf"},   {"dng", "image/x-adobe-dng"},
    {"mrw", "image/x-minolta-mrw"}, {"pef", "image/x-pentax-pef"}, {"srf", "image/x-sony-srf"},
    {"arw", "image/x-sony-arw"},
};

QString ReadText(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // mimeapps.list and desktop entries are small; anything huge is not one.
    if (f.size() > 4 * 1024 * 1024)
        return {};
    return QString::fromUtf8(f.readAll());
}

bool WriteText(const QString& path, const QString& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    TSafeSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    const QByteArray data = text.toUtf8();
    if (f.write(data) != data.size()) {
        f.cancelWriting();
        return false;
    }
    return f.commit();
}

bool IsSectionHeader(const QString& line)
{
    const QString t = line.trimmed();
    return t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']'));
}

// The whole value of mimeType in the default section, or a null string when absent.
QString DefaultValueIn(const QString& text, const QString& mimeType)
{
    // Entries of other sections can carry the same type as their key, so only lines after the
    // default header count. The first match wins.
    bool inSection = false;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (IsSectionHeader(line)) {
            inSection = line.trimmed() == kDefaultSection;
            continue;
        }
        if (!inSection)
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq > 0 && line.left(eq).trimmed() == mimeType)
            return line.mid(eq + 1).trimmed();
    }
    return QString();
}

// Only the first id decides, since it is the preferred one: a list with another program first and
// this one second is not its own. The prefixed form covers the ids of the entries that older
// versions wrote, one for each extension.
bool IsOwnDesktopId(const QString& value)
{
    const QString first = value.section(QLatin1Char(';'), 0, 0).trimmed();
    return first == kProgramDesktopId ||
           (first.startsWith(kProgIdPrefix, Qt::CaseInsensitive) && first.endsWith(kDesktopSuffix, Qt::CaseInsensitive));
}

// Backup file: one "mime-type=previous value" line per type.
QString BackupValue(const QString& mimeType, bool* found = nullptr)
{
    if (found)
        *found = false;
    for (const QString& line : ReadText(AssociationBackupPath()).split(QLatin1Char('\n'))) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // An empty value is a valid record: "image/png=" means that no default was set when the
        // backup was taken.
        if (eq > 0 && line.left(eq) == mimeType) {
            if (found)
                *found = true;
            return line.mid(eq + 1);
        }
    }
    return {};
}

// Keeps one line for each type: an existing line is replaced in place, otherwise a new one goes at
// the end, and the other types' lines are copied over as they are.
bool WriteBackupValue(const QString& mimeType, const QString& value)
{
    QStringList lines;
    bool replaced = false;
    for (const QString& line : ReadText(AssociationBackupPath()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.section(QLatin1Char('='), 0, 0) == mimeType) {
            lines.append(mimeType + QLatin1Char('=') + value);
            replaced = true;
        } else {
            lines.append(line);
        }
    }
    if (!replaced)
        lines.append(mimeType + QLatin1Char('=') + value);
    return WriteText(AssociationBackupPath(), lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
}

QStringList SystemDataFolders()
{
    QString sys = qEnvironmentVariable("XDG_DATA_DIRS");
    if (sys.isEmpty())
        sys = QStringLiteral("/usr/local/share:/usr/share");
    return sys.split(QLatin1Char(':'), Qt::SkipEmptyParts);
}

// The user's folder comes first, so an entry there hides the system's entry of the same id.
QStringList DataFolders()
{
    return QStringList{GetLocalAppDataPath()} + SystemDataFolders();
}

QStringList MimeAppsFiles()
{
    QStringList files{UserMimeAppsPath()};
    QString sys = qEnvironmentVariable("XDG_CONFIG_DIRS");
    if (sys.isEmpty())
        sys = QStringLiteral("/etc/xdg");
    for (const QString& d : sys.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        files.append(d + QStringLiteral("/mimeapps.list"));
    for (const QString& d : DataFolders())
        files.append(d + QStringLiteral("/applications/mimeapps.list"));
    return files;
}

QString FindDesktopFile(const QString& id, const QStringList& folders = DataFolders())
{
    // A slash would let an id from a list lead out of the applications folders.
    if (id.isEmpty() || id.contains(QLatin1Char('/')))
        return {};
    for (const QString& d : folders) {
        const QString path = d + QStringLiteral("/applications/") + id;
        if (QFileInfo(path).isFile())
            return path;
    }
    return {};
}

QString WrittenEntryPath()
{
    return UserApplicationsFolder() + kProgramDesktopId;
}

bool IsWrittenEntry(const QString& path)
{
    return ReadText(path).split(QLatin1Char('\n')).contains(kWrittenMark);
}

// The installed entry, with the running program in its Exec line, marked as ours.
QString WrittenEntryText(const QString& exePath)
{
    QStringList lines = QString::fromUtf8(PLINDER_DESKTOP_ENTRY).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (QString& line : lines)
        if (line.startsWith(QLatin1String("Exec=")))
            line = QStringLiteral("Exec=") + DesktopExecLine(exePath);
    lines.append(kWrittenMark);
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// Makes sure the desktop finds the program's entry: the installed one when there is one (an entry
// the program wrote earlier would hide it and goes), else the user's own copy, else one written
// for the running program. False when none can be had.
bool EnsureProgramDesktopEntry(const QString& exePath)
{
    const QString written = WrittenEntryPath();
    // Looks in the system folders only; the default folders include the user's, where the
    // program's own copy would pass for an installed one.
    if (!FindDesktopFile(kProgramDesktopId, SystemDataFolders()).isEmpty()) {
        if (IsWrittenEntry(written))
            QFile::remove(written);
        return true;
    }
    if (QFileInfo(written).isFile() && !IsWrittenEntry(written))
        return true;
    // Reached with a marked file too, so its Exec line follows the program when it has moved.
    return WriteText(written, WrittenEntryText(exePath));
}

// Older versions wrote one hidden entry per extension; the entry goes with its association.
void RemoveEntryOfOlderVersions(const QString& ext)
{
    QFile::remove(UserApplicationsFolder() + ProgIdOf(ext) + kDesktopSuffix);
}

}  // namespace

QString ProgIdOf(const QString& ext)
{
    return kProgIdPrefix + ext;
}

// Takes the extension without its dot, in any letter case. An empty result means an unknown
// extension, and the callers then give up.
QString AssociationMimeType(const QString& ext)
{
    for (const TExtMime& m : kMimeTypes)
        if (ext.compare(QLatin1String(m.Ext), Qt::CaseInsensitive) == 0)
            return QLatin1String(m.Mime);
    return {};
}

QString UserMimeAppsPath()
{
    return IncludeTrailingBackslashW(GetAppDataPath()) + QStringLiteral("mimeapps.list");
}

QString UserApplicationsFolder()
{
    return IncludeTrailingBackslashW(GetLocalAppDataPath()) + QStringLiteral("applications/");
}

QString AssociationBackupPath()
{
    return IncludeTrailingBackslashW(GetAppDataPath()) + QStringLiteral("Korvahlen/KVPL/KorvahlenPL.bak");
}

QString DefaultDesktopIdIn(const QString& mimeAppsText, const QString& mimeType)
{
    return DefaultValueIn(mimeAppsText, mimeType).section(QLatin1Char(';'), 0, 0).trimmed();
}

// Returns the text with this type's default set to value, or its line removed when value is empty;
// the other lines keep their order and content. Text that has nothing to remove comes back
// unchanged.
QString WithDefaultDesktopId(const QString& text, const QString& mimeType, const QString& value)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    // The split leaves an empty last element after a final newline; it is dropped because the
    // newline is added again when the lines are joined.
    const bool endsWithNewline = text.endsWith(QLatin1Char('\n'));
    if (endsWithNewline)
        lines.removeLast();
    const QString newLine = mimeType + QLatin1Char('=') + value;
    qsizetype sectionStart = -1, sectionEnd = lines.size();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!IsSectionHeader(lines[i]))
            continue;
        if (sectionStart >= 0) {
            sectionEnd = i;
            break;
        }
        if (lines[i].trimmed() == kDefaultSection)
            sectionStart = i;
    }
    if (sectionStart < 0) {
        if (value.isEmpty())
            return text;
        if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
            lines.append(QString());
        lines.append(kDefaultSection);
        lines.append(newLine);
        return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
    }
    // Tracks the last non-blank line, so a new entry goes above the blank lines that precede the
    // next section. With the header at 0, one entry at 1, a blank at 2 and the next header at 3,
    // the entry is inserted at 2.
    qsizetype lastEntry = sectionStart;
    for (qsizetype i = sectionStart + 1; i < sectionEnd; ++i) {
        const qsizetype eq = lines[i].indexOf(QLatin1Char('='));
        if (eq > 0 && lines[i].left(eq).trimmed() == mimeType) {
            if (value.isEmpty())
                lines.removeAt(i);
            else
                lines[i] = newLine;
            return lines.join(QLatin1Char('\n')) + (endsWithNewline || value.isEmpty() ? QStringLiteral("\n") : QString());
        }
        if (!lines[i].trimmed().isEmpty())
            lastEntry = i;
    }
    if (value.isEmpty())
        return text;
    lines.insert(lastEntry + 1, newLine);
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QString DesktopExecLine(const QString& exePath)
{
    // Inside a quoted argument ", `, $ and \ take a backslash; the entry's own string rules
    // then double every backslash.
    QString quoted;
    for (const QChar c : exePath) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    // Done after the loop, so the backslashes added there are doubled too: a$b becomes a\$b and
    // then a\\$b, and a backslash in the path ends up as four.
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return QLatin1Char('"') + quoted + QStringLiteral("\" %F");
}

void AssociateExtension(const QString& ext, const QString& exePath, int iconIndex)
{
    Q_UNUSED(iconIndex)  // a desktop entry names its icon, it has no index into an icon file
    const QString mime = AssociationMimeType(ext);
    if (mime.isEmpty())
        return;
    RemoveEntryOfOlderVersions(ext);
    if (!EnsureProgramDesktopEntry(exePath))
        return;
    const QString list = ReadText(UserMimeAppsPath());
    const QString previous = DefaultValueIn(list, mime);
    // When the default is already this program, the earlier backup must stay. Associating jpg over
    // a.desktop saves image/jpeg=a.desktop; jpeg then finds the program's own id and does not
    // overwrite that.
    if (!IsOwnDesktopId(previous) && !WriteBackupValue(mime, previous))
        return;  // without a backup the user's default must not be replaced
    WriteText(UserMimeAppsPath(), WithDefaultDesktopId(list, mime, kProgramDesktopId));
}

void RemoveAssociation(const QString& ext)
{
    const QString mime = AssociationMimeType(ext);
    if (mime.isEmpty())
        return;
    RemoveEntryOfOlderVersions(ext);
    const QString list = ReadText(UserMimeAppsPath());
    // The user may have chosen another program since; that choice is left alone.
    if (!IsOwnDesktopId(DefaultValueIn(list, mime)))
        return;
    // An empty backup, or one that names this program, gives nothing to go back to, so the line is
    // deleted instead.
    const QString backup = BackupValue(mime);
    // The backup stays: a later association saves the default of that time again.
    if (!backup.isEmpty() && !IsOwnDesktopId(backup))
        WriteText(UserMimeAppsPath(), WithDefaultDesktopId(list, mime, backup));
    else
        WriteText(UserMimeAppsPath(), WithDefaultDesktopId(list, mime, QString()));
}

void RemoveWrittenDesktopEntry()
{
    if (IsWrittenEntry(WrittenEntryPath()))
        QFile::remove(WrittenEntryPath());
}

bool IsExtensionAssociated(const QString& ext)
{
    const QString mime = AssociationMimeType(ext);
    if (mime.isEmpty())
        return false;
    // The user's own list settles it when it names the program; otherwise the program that the
    // lists and entries lead to is compared.
    if (IsOwnDesktopId(DefaultValueIn(ReadText(UserMimeAppsPath()), mime)))
        return true;
    return IsAssocExecutableOwn(QLatin1Char('.') + ext);
}

void NotifyAssocChanged()
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("update-desktop-database"));
    // The tool rebuilds the cache of types that the entries in this folder handle; where it is not
    // installed, nothing is done.
    if (!tool.isEmpty() && WideDirExistsQuiet(UserApplicationsFolder()))
        RunProcessAndWait(tool, {UserApplicationsFolder()}, 10000);
}

QString GetAssocExecutable(const QString& dotExt)
{
    const QString mime = AssociationMimeType(dotExt.startsWith(QLatin1Char('.')) ? dotExt.mid(1) : dotExt);
    if (mime.isEmpty())
        return {};
    for (const QString& file : MimeAppsFiles()) {
        const QString value = DefaultValueIn(ReadText(file), mime);
        // An id whose entry is not installed is skipped for the next one. The first entry found
        // decides, even when it has no Exec line: then the result is empty.
        for (const QString& id : value.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QString desktop = FindDesktopFile(id.trimmed());
            if (desktop.isEmpty())
                continue;
            for (const QString& line : ReadText(desktop).split(QLatin1Char('\n')))
                if (line.startsWith(QStringLiteral("Exec=")))
                    return ExpandDesktopExec(line.mid(5), {}).value(0);
            return {};
        }
    }
    return {};
}

bool IsAssocExecutableOwn(const QString& dotExt)
{
    const QString program = GetAssocExecutable(dotExt);
    const QString own = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).fileName();
    // Compares by file name in any letter case, so a copy of the program in another folder counts
    // too. The empty check on own is needed because every string contains the empty one.
    return !program.isEmpty() && !own.isEmpty() && program.toUpper().contains(own.toUpper());
}

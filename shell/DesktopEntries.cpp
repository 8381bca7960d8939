/*
 * Finds which installed program is registered for a file's MIME type and starts programs from
 * desktop entries. One line reader feeds both the association lists and the entries. A search
 * turns the file's type into "type|id" candidates, maps each id to an entry file and takes the
 * first whose program resolves; starting an entry expands its Exec value into arguments and
 * launches them detached. Nothing is cached, so each call reads the files again. Values stay
 * escaped as they are read: Exec is unescaped inside the expansion, other fields by whoever uses
 * them, and each just once.
 */
#include "shell/DesktopEntries.h"

#include "shell/FileHelpers.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMimeDatabase>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QUrl>

namespace {

// Association lists and desktop entries are small; a huge file is not one of them.
constexpr qint64 kMaxEntryFileBytes = 16 * 1024 * 1024;

// Groups of a desktop-entry style file: group -> key -> the ";"-separated values.
using TIniGroups = QHash<QString, QHash<QString, QStringList>>;

// Calls line(group, key, value) for every "key=value" line of the file below a group heading.
template <typename TLine>
void ForEachEntryLine(const QString& path, TLine line)
{
    QFile f(path);
    // A missing, unreadable or oversized file gives no calls at all, so callers can try every
    // possible folder without checking first.
    if (f.size() > kMaxEntryFileBytes || !f.open(QIODevice::ReadOnly))
        return;
    QString group;
    while (!f.atEnd()) {
        const QString text = QString::fromUtf8(f.readLine(64 * 1024)).trimmed();
        if (text.isEmpty() || text.startsWith(QLatin1Char('#')))
            continue;
        if (text.startsWith(QLatin1Char('[')) && text.endsWith(QLatin1Char(']'))) {
            group = text.mid(1, text.size() - 2);
            continue;
        }
        const qsizetype eq = text.indexOf(QLatin1Char('='));
        // The split is at the first "=", so "Exec=env A=1 prog" gives the value "env A=1 prog".
        // Lines with an empty key or before any heading are skipped.
        if (eq > 0 && !group.isEmpty())
            line(group, text.left(eq).trimmed(), text.mid(eq + 1).trimmed());
    }
}

TIniGroups ReadIniGroups(const QString& path)
{
    TIniGroups groups;
    ForEachEntryLine(path, [&](const QString& group, const QString& key, const QString& value) {
        QStringList values = value.split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString& v : values)
            v = v.trimmed();
        // Appending merges a key that occurs twice, in file order. "a.desktop;b.desktop;" gives
        // two values, as the empty part after the last ";" is skipped.
        groups[group][key] += values;
    });
    return groups;
}

// The file of a desktop entry id in the applications folders, '' when none is there.
QString DesktopEntryPath(const QString& id, const QStringList& applicationDirs)
{
    // The id is joined to a folder name below, so one that could lead out of the applications
    // folders is refused.
    if (id.isEmpty() || id.contains(QLatin1String("..")) || id.startsWith(QLatin1Char('/')))
        return {};
    // An id "vendor-app.desktop" may also name the file vendor/app.desktop.
    QStringList names{id};
    if (const qsizetype dash = id.indexOf(QLatin1Char('-')); dash > 0) {
        // For "a-b-c.desktop" this adds "a/b-c.desktop" and the next line "a/b/c.desktop"; with a
        // single dash both are the same name.
        names << id.left(dash) + QLatin1Char('/') + id.mid(dash + 1);
        names << QString(id).replace(QLatin1Char('-'), QLatin1Char('/'));
    }
    // The folders form the outer loop, so any form of the name in an earlier folder wins over the
    // exact id in a later one.
    for (const QString& dir : applicationDirs)
        for (const QString& name : names)
            if (WideFileExistsNoDir(dir + QLatin1Char('/') + name))
                return dir + QLatin1Char('/') + name;
    return {};
}

// A value of the string type with its escapes (\s \n \t \r \\) undone; other backslashes stay
// for the quoting of the command line.
QString UnescapeString(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            out += c;
            continue;
        }
        switch (value[i + 1].unicode()) {
        case 's': out += QLatin1Char(' '); break;
        case 'n': out += QLatin1Char('\n'); break;
        case 't': out += QLatin1Char('\t'); break;
        case 'r': out += QLatin1Char('\r'); break;
        case '\\': out += QLatin1Char('\\'); break;
        // Only the backslash is put out; continue skips the extra step below, so the next
        // character is handled in its own right.
        default: out += c; continue;
        }
        // Steps over the second character of the pair. Without it the two backslashes of "\\n"
        // would give a backslash and then a line break, instead of a backslash and an "n".
        ++i;
    }
    return out;
}

// The command line's words with their quoting undone; false for an open quote.
bool SplitCommandLine(const QString& line, QStringList& words)
{
    QString word;
    // Tells an empty quoted word from no word: "" must become an empty argument, while a run of
    // blanks must add nothing.
    bool have = false;
    QChar quote;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quote == QLatin1Char('"')) {
            // Within double quotes a backslash escapes only these four characters and is kept
            // before others: "a\$b\c" gives a$b\c.
            static const QString escaped = QStringLiteral("\"`$\\");
            if (c == QLatin1Char('\\') && i + 1 < line.size() && escaped.contains(line[i + 1]))
                word += line[++i];
            else if (c == QLatin1Char('"'))
                quote = QChar();
            else
                word += c;
        } else if (quote == QLatin1Char('\'')) {
            // Single quotes keep everything up to the closing quote as it is, backslashes too.
            // Closing a quote does not end the word, so a'b c'd is the one word "ab cd".
            if (c == QLatin1Char('\''))
                quote = QChar();
            else
                word += c;
        } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n')) {
            if (have)
                words << word;
            word.clear();
            have = false;
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
            have = true;
        } else if (c == QLatin1Char('\\') && i + 1 < line.size()) {
            word += line[++i];
            have = true;
        } else {
            word += c;
            have = true;
        }
    }
    if (!quote.isNull())
        return false;
    if (have)
        words << word;
    return true;
}

// The executable a command's first word names, '' when there is none.
QString ResolveProgram(const QString& program)
{
    if (program.isEmpty())
        return {};
    if (program.contains(QLatin1Char('/'))) {
        const QFileInfo fi(program);
        // A relative path with a "/" is refused, as its meaning would depend on the current
        // folder; bare names are looked up in PATH below.
        return fi.isAbsolute() && fi.isFile() && fi.isExecutable() ? program : QString();
    }
    return QStandardPaths::findExecutable(program);
}

struct TDesktopEntry {
    QString Exec, TryExec, Name, Icon, Path, Type;
    bool Hidden = false;
};

TDesktopEntry ReadDesktopEntry(const QString& entryFile)
{
    TDesktopEntry e;
    bool seen = false;  // only the first group's keys count
    ForEachEntryLine(entryFile, [&](const QString& group, const QString& key, const QString& value) {
        if (group != QLatin1String("Desktop Entry"))
            return;
        seen = true;
        QString* field = key == QLatin1String("Exec")      ? &e.Exec
                         : key == QLatin1String("TryExec") ? &e.TryExec
                         : key == QLatin1String("Name")    ? &e.Name
                         : key == QLatin1String("Icon")    ? &e.Icon
                         : key == QLatin1String("Path")    ? &e.Path
                         : key == QLatin1String("Type")    ? &e.Type
                                                           : nullptr;
        // The first non-empty value wins, so a later repeat of a key cannot replace it.
        if (field != nullptr && field->isEmpty())
            *field = value;
        if (key == QLatin1String("Hidden"))
            e.Hidden = value == QLatin1String("true");
    });
    // A file that could not be read, or has no keys in the group, counts as hidden, so callers
    // need to test only that one flag.
    if (!seen)
        e.Hidden = true;
    return e;
}

// Whether the entry describes a program that can be started here.
bool UsableEntry(const QString& entryFile)
{
    const TDesktopEntry e = ReadDesktopEntry(entryFile);
    if (e.Hidden || (!e.Type.isEmpty() && e.Type != QLatin1String("Application")))
        return false;
    if (!e.TryExec.isEmpty() && ResolveProgram(UnescapeString(e.TryExec)).isEmpty())
        return false;
    // Expanded without files, since only the first word matters here. A malformed Exec gives an
    // empty list, value(0) an empty string, and that resolves to no program.
    return !ResolveProgram(ExpandDesktopExec(e.Exec, {}).value(0)).isEmpty();
}

}  // namespace

QString DesktopEntryValue(const QString& entryFile, const QString& key)
{
    QString result;
    // A flag rather than a test for an empty result, so that a first occurrence with an empty
    // value still counts.
    bool found = false;
    ForEachEntryLine(entryFile, [&](const QString& group, const QString& k, const QString& value) {
        if (!found && group == QLatin1String("Desktop Entry") && k == key) {
            result = value;
            found = true;
        }
    });
    return result;
}

QString FindAssociatedProgram(const QString& path)
{
    if (!WideFileExistsNoDir(path))
        return {};
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(path);
    // The default type only means that nothing more specific was recognised, so no program is
    // sought for it.
    if (!mime.isValid() || mime.isDefault())
        return {};
    // The type itself and its other names only: a program for a parent type opens the file as
    // that type (an XML type as plain text), not as what it is.
    QStringList types{mime.name()};
    for (const QString& alias : mime.aliases())
        if (!types.contains(alias))
            types << alias;

    const QStringList appDirs = QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
    QStringList lists;
    for (const QString& dir : QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation))
        lists << dir + QStringLiteral("/mimeapps.list");
    for (const QString& dir : appDirs)
        lists << dir + QStringLiteral("/mimeapps.list");

    // Removals are keyed by type and id together, so removing a program from one type name leaves
    // it registered under an alias. They are gathered from all lists before a candidate is judged.
    QSet<QString> removed;
    QStringList candidates;
    for (const QString& list : lists) {
        const TIniGroups g = ReadIniGroups(list);
        for (const QString& type : types) {
            for (const QString& id : g.value(QStringLiteral("Removed Associations")).value(type))
                removed.insert(type + QLatin1Char('|') + id);
            // The order of appending is the order of preference: by list, then type name, then
            // defaults before added associations.
            for (const char* group : {"Default Applications", "Added Associations"})
                for (const QString& id : g.value(QLatin1String(group)).value(type))
                    candidates << type + QLatin1Char('|') + id;
        }
    }
    // The caches are read after all the lists, so their claims rank below every explicit choice.
    for (const QString& dir : appDirs) {
        const TIniGroups g = ReadIniGroups(dir + QStringLiteral("/mimeinfo.cache"));
        for (const QString& type : types)
            for (const QString& id : g.value(QStringLiteral("MIME Cache")).value(type))
                candidates << type + QLatin1Char('|') + id;
    }
    for (const QString& c : candidates) {
        if (removed.contains(c))
            continue;
        // Everything after the first "|" is the id: "text/x-a|b.desktop" gives "b.desktop".
        const QString entry = DesktopEntryPath(c.section(QLatin1Char('|'), 1), appDirs);
        if (!entry.isEmpty() && UsableEntry(entry))
            return entry;
    }
    return {};
}

QStringList ExpandDesktopExec(const QString& exec, const QStringList& files, const QString& name, const QString& icon,
                              const QString& entryFile)
{
    QStringList words;
    // Words are split before field codes are expanded, so blanks or quotes in a file name cannot
    // break an argument: "--open=%f" with "/tmp/a b" stays the single argument "--open=/tmp/a b".
    if (!SplitCommandLine(UnescapeString(exec), words))
        return {};
    auto url = [](const QString& file) { return QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded); };
    QStringList args;
    for (const QString& word : words) {
        // These codes give one argument per file, and none for an empty list, so they are expanded
        // only as whole words.
        if (word == QLatin1String("%F") || word == QLatin1String("%U")) {
            for (const QString& file : files)
                args << (word == QLatin1String("%F") ? file : url(file));
            continue;
        }
        if (word == QLatin1String("%i")) {
            if (!icon.isEmpty())
                args << QStringLiteral("--icon") << icon;
            continue;
        }
        QString out;
        // Records that the word held a field code. A word whose codes expand to nothing is then
        // dropped, such as "%f" without files, while a quoted empty word of the Exec value is
        // kept.
        bool code = false;
        for (qsizetype i = 0; i < word.size(); ++i) {
            // A "%" at the very end of a word has no code letter after it and is kept as text.
            if (word[i] != QLatin1Char('%') || i + 1 == word.size()) {
                out += word[i];
                continue;
            }
            code = true;
            switch (word[++i].unicode()) {
            case 'f': out += files.value(0); break;
            case 'u': out += files.isEmpty() ? QString() : url(files.first()); break;
            case 'c': out += name; break;
            case 'k': out += entryFile; break;
            case '%': out += QLatin1Char('%'); break;
            default: break;  // %F %U %i within a word, the retired codes, unknown ones
            }
        }
        if (!out.isEmpty() || !code)
            args << out;
    }
    if (args.isEmpty() || args.first().isEmpty())
        return {};
    return args;
}

QString DesktopEntryProgram(const QString& entryFile)
{
    const TDesktopEntry e = ReadDesktopEntry(entryFile);
    const QString program = e.Hidden ? QString() : ResolveProgram(ExpandDesktopExec(e.Exec, {}).value(0));
    // Following links gives entries that reach one executable by different links the same path.
    return program.isEmpty() ? QString() : QFileInfo(program).canonicalFilePath();
}

QString DesktopEntryWindowClass(const QString& entryFile)
{
    return UnescapeString(DesktopEntryValue(entryFile, QStringLiteral("StartupWMClass")));
}

bool StartDesktopEntry(const QString& entryFile, const QStringList& files, qint64* processId)
{
    const TDesktopEntry e = ReadDesktopEntry(entryFile);
    if (e.Hidden || e.Exec.isEmpty())
        return false;
    // Exec is passed still escaped because the expansion undoes its escapes; the name and icon are
    // inserted as given, so theirs are undone here.
    QStringList args = ExpandDesktopExec(e.Exec, files, UnescapeString(e.Name), UnescapeString(e.Icon), entryFile);
    const QString program = ResolveProgram(args.value(0));
    // An empty argument list also ends here, so removeFirst below always has an element to remove.
    if (program.isEmpty())
        return false;
    args.removeFirst();
    QProcess process;
    process.setProgram(program);
    process.setArguments(args);
    const QString folder = UnescapeString(e.Path);
    // A folder that does not exist is ignored, and the program then starts in the caller's current
    // folder.
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        process.setWorkingDirectory(folder);
    // The started program gets an empty input instead of sharing the caller's.
    process.setStandardInputFile(QProcess::nullDevice());
    // A detached process outlives the local QProcess object, and a null processId is accepted.
    return process.startDetached(processId);
}

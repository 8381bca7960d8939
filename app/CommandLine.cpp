/*
 * Turns the arguments into one action with its files, supplies the texts to print, and finds the
 * extra files that the window's list leaves out. ParseCommandLine reads from left to right and
 * returns at the first option that settles the action; files pass through PathOf on the way.
 * FilesNotShown works on paths as Target and Others hold them and compares canonical folders.
 */
#include "app/CommandLine.h"

#include "platform/qt/FileNameBytes.h"
#include "platform/qt/FileSystemCalls.h"
#include "viewer/files/ViewerExtensions.h"

#include "ProgramVersion.h"

#include <QFileInfo>
#include <QUrl>

namespace {

// A file manager hands over addresses as well as paths; a local address opens like its path.
QString PathOf(const QString& argument)
{
    if (!argument.startsWith(QLatin1String("file://"), Qt::CaseInsensitive))
        return argument;
    QUrl url(argument);
    // "localhost" names this machine, as an empty host does.
    if (url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        url.setHost(QString());
    return url.isValid() && url.isLocalFile() ? LocalPathOfUrl(url) : argument;
}

// The folder whose pictures the window lists for target; empty when it lists none (an archive
// lists its members, a path that names nothing lists nothing).
QString ListedFolder(const QString& target)
{
    const TPathFacts facts = LookAtPath(target);
    if (facts.IsFolder)
        return CanonicalPathOf(target);
    // The suffix is put in capitals before the lookup, so a.jpg is searched as ".JPG". The name as
    // given decides whether it is a picture, but the canonical path decides the folder.
    if (facts.IsFile && ViewerExtensionList().contains(QLatin1Char('.') + QFileInfo(target).suffix().toUpper()))
        return QFileInfo(CanonicalPathOf(target)).path();
    return {};
}

}  // namespace

TCommandLine ParseCommandLine(const QStringList& arguments)
{
    TCommandLine line;
    // Looked for in first place only, and later arguments are then ignored. In "a.png -Unstall"
    // the switch reaches the loop below and ends as a wrong option.
    if (!arguments.isEmpty() && arguments.first() == QLatin1String("-Unstall")) {
        line.Action = TCommandLine::Uninstall;
        return line;
    }
    if (!arguments.isEmpty() && arguments.first() == QLatin1String("-RemoveSettings")) {
        line.Action = TCommandLine::RemoveSettings;
        return line;
    }
    QStringList files;
    bool optionsEnded = false;
    for (const QString& a : arguments) {
        // A lone "-" counts as a file, and so does everything after "--": "-- -a.png" gives the
        // target "-a.png".
        if (optionsEnded || !a.startsWith(QLatin1Char('-')) || a == QLatin1String("-")) {
            files.append(PathOf(a));
        } else if (a == QLatin1String("--")) {
            optionsEnded = true;
        } else if (a == QLatin1String("-h") || a == QLatin1String("--help")) {
            line.Action = TCommandLine::Help;
            // The files gathered so far are dropped, so "a.png --help" returns Help with an empty
            // Target.
            return line;
        } else if (a == QLatin1String("--version")) {
            line.Action = TCommandLine::Version;
            return line;
        } else {
            // The first unknown option ends the parsing, so "-x --help" reports "-x" and prints no
            // help.
            line.Action = TCommandLine::WrongOption;
            line.Option = a;
            return line;
        }
    }
    if (!files.isEmpty()) {
        // The first file is taken out of the list, so a, b, c become the target a and the others
        // b, c.
        line.Target = files.takeFirst();
        line.Others = files;
    }
    return line;
}

QString CommandLineUsage()
{
    return QStringLiteral(
        "Usage: plinder [FILE | FOLDER | ARCHIVE]...\n"
        "Shows pictures, folders of pictures and archives of them (ZIP, RAR, 7z, CBZ, CBR, CB7).\n"
        "A target is a path or a file:// address. Of several files the first one opens, with its\n"
        "folder as the list; files from other folders are not opened.\n"
        "\n"
        "Options:\n"
        "  -h, --help        print this help and end\n"
        "      --version     print the version and end\n"
        "      --            take every argument after it as a file\n"
        "  -Unstall          as the first argument only: remove the file associations and the\n"
        "                    program's own files from the user's settings folders\n"
        "  -RemoveSettings   as the first argument only: wait until a running -Unstall ends\n"
        "\n"
        "Exit status: 0 on success, 1 when the target cannot be shown or there is no display,\n"
        "2 on a wrong option.\n");
}

QString ProgramVersionText()
{
    return QStringLiteral("Korvahlen Plinder " PLINDER_VERSION "\n");
}

QString WrongOptionText(const QString& option)
{
    return QStringLiteral("plinder: unknown option '%1'\nTry 'plinder --help' for more information.\n").arg(option);
}

QStringList FilesNotShown(const QString& target, const QStringList& others)
{
    const QString folder = ListedFolder(target);
    QStringList out;
    for (const QString& f : others) {
        // An empty folder makes every other file count as not shown, without a look at the disk.
        // The folders must be equal: for /p the file /p/sub/b.png is not listed.
        const bool listed = !folder.isEmpty() && LookAtPath(f).IsFile && QFileInfo(CanonicalPathOf(f)).path() == folder &&
                            ViewerExtensionList().contains(QLatin1Char('.') + QFileInfo(f).suffix().toUpper());
        if (!listed)
            out.append(f);
    }
    return out;
}

// The command line as a user in a terminal and a file manager give it: the options, the files
// (paths or file:// addresses) and the two switches of the uninstall run, which count only as
// the first argument and exactly as written.
#pragma once

#include <QString>
#include <QStringList>

struct TCommandLine {
    enum TAction { Run, Help, Version, WrongOption, Uninstall, RemoveSettings };
    TAction Action = Run;
    // The file, folder or archive to show, as a path; empty when none was given.
    QString Target;
    // The files given after the first one, as paths.
    QStringList Others;
    // The option that was not understood (WrongOption).
    QString Option;
};

// arguments: the command line without the program's name.
TCommandLine ParseCommandLine(const QStringList& arguments);

// What --help prints, what --version prints, and what a wrong option prints on standard error.
QString CommandLineUsage();
QString ProgramVersionText();
QString WrongOptionText(const QString& option);

// The files of others that the window does not reach: it shows one list, the target folder or
// the folder of the target file, so only the pictures of that folder are a step away.
QStringList FilesNotShown(const QString& target, const QStringList& others);

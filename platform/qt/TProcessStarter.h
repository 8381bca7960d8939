// Starting external programs: always a program path and an argument list, never a command
// string through a shell, so file names with blanks or quotes stay one argument each.
#pragma once

#include <QString>
#include <QStringList>

// Starts program detached from this process. False when it could not be started.
bool StartDetachedProcess(const QString& program, const QStringList& arguments,
                          const QString& workingFolder = {}, qint64* pid = nullptr);

// Splits a parameter template of the settings ("-q -h (filename)") into arguments by blanks,
// honouring double quotes, then replaces each placeholder inside its own argument. The
// replacement never splits an argument, whatever the file name holds.
QStringList ExpandArgumentTemplate(const QString& parameters, const QList<QPair<QString, QString>>& placeholders);

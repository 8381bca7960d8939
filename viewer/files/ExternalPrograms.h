// The user's external editors: the shown file is handed to one of them with an argument list
// built from the entry's parameter template. The template is split into arguments first and the
// placeholders are replaced inside each argument, so a file name holding blanks, quotes or shell
// characters always arrives as exactly one argument; nothing goes through a shell.
#pragma once

#include "shell/SettingsFile.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QMenu;

// The arguments for file under template: the file alone for an empty template or exactly
// "(filename)"; the file followed by the template's own arguments when it lacks "(filename)";
// else the template's arguments with "(filename)", "(filepath)" (folder with a trailing "/"),
// "(filebodyWithExt)" and "(filebodyWithoutExt)" replaced, in any letter case.
QStringList ExternalProgramArguments(const QString& parameterTemplate, const QString& file);

class TExternalPrograms : public QObject {
    Q_OBJECT
public:
    explicit TExternalPrograms(QObject* parent);

    // The list in force: Programs (the main window's, handed over by the frame), else none.
    QList<TExProgram>* Programs = nullptr;
    QList<TExProgram>& List();

    // Starts program index for fileName; false when nothing was started. Missing files and bad
    // indexes do nothing.
    bool RunExternalEditor(int32_t index, const QString& fileName);
    // Starts a program detached; replaced by tests to wait for the program.
    std::function<bool(const QString& program, const QStringList& args)> Launch;

    // Fills menu with one item per entry whose program exists, before its last two fixed items,
    // unless the items already match the list. clicked gets the entry's index.
    void RebuildMenu(QMenu* menu, const std::function<void(int32_t)>& clicked);
};

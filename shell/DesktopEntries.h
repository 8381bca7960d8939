// Programs the desktop has registered for file types, by the freedesktop rules: the MIME
// associations of mimeapps.list and mimeinfo.cache in the XDG folders, and the desktop entries
// that describe each program and the command line that starts it.
#pragma once

#include <QString>
#include <QStringList>

// The desktop entry file of the program registered for the file's own type or an alias of it,
// never for a broader type it derives from (a text editor registered for text/plain opens an
// XML file, but is no program for that XML type). The user's defaults and added associations
// come first, then the installed programs' own claims; removed associations and entries that are
// hidden or whose program is missing are passed over. '' when no program is registered.
QString FindAssociatedProgram(const QString& path);

// The arguments (the program first) that a desktop entry's Exec value gives for files: the
// value's escapes and quoting undone, then its field codes expanded: %f one file's path, %u one
// file's URL, %F and %U (standing alone) every file, %i "--icon" and the icon, %c the name, %k the
// entry file, %% a "%"; codes no longer in use and unknown ones are dropped. Empty when the value
// is malformed (an open quote) or names no program.
QStringList ExpandDesktopExec(const QString& exec, const QStringList& files, const QString& name = {},
                              const QString& icon = {}, const QString& entryFile = {});

// Starts the program of a desktop entry on files, as a process of its own (no shell between),
// and gives its process id to processId when one is passed. False when the entry or its program
// cannot be found or the program does not start.
bool StartDesktopEntry(const QString& entryFile, const QStringList& files, qint64* processId = nullptr);

// The executable file that a desktop entry starts, its links followed ('' when there is none).
QString DesktopEntryProgram(const QString& entryFile);

// The window class that a desktop entry says its program's windows carry (StartupWMClass), its
// escapes undone; '' when the entry does not say.
QString DesktopEntryWindowClass(const QString& entryFile);

// The value of a key of a desktop entry's [Desktop Entry] group ('' when missing), its escapes
// kept.
QString DesktopEntryValue(const QString& entryFile, const QString& key);

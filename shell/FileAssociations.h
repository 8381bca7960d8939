// File associations on the freedesktop model: the user's default program for each extension's
// MIME type in mimeapps.list names the program's desktop entry (kProgramDesktopId), which the
// package installs; run without being installed, the program writes that entry into the user's
// applications folder itself. The default that was there before is kept in our own backup file
// and written back on removal. Every step is guarded: a step that fails is skipped silently and
// the next one runs.
//
// Several extensions share one MIME type (jpg, jpe and jpeg; tif and tiff), so a default that
// names the program counts as ours: associating a second extension of the same type never saves
// our own entry as the "previous" default. Defaults that older versions set, one hidden entry per
// extension ("KorvahlenPL.jpg.desktop"), count as ours too, and those entries are removed when
// their extension's association is changed.
#pragma once

#include <QString>
#include <QStringList>

// The 22 extensions whose associations the uninstall run removes, in its order.
extern const char* const kAssociationExtensions[22];

// The program's desktop entry, by the name under which the desktop finds it.
extern const QString kProgramDesktopId;               // "com.korvahlen.Plinder.desktop"

QString ProgIdOf(const QString& ext);                 // "KorvahlenPL." + ext
QString AssociationMimeType(const QString& ext);      // empty when unknown
QString UserMimeAppsPath();                           // $XDG_CONFIG_HOME/mimeapps.list
QString UserApplicationsFolder();                     // $XDG_DATA_HOME/applications/
QString AssociationBackupPath();                      // our backup of previous defaults

void AssociateExtension(const QString& ext, const QString& exePath, int iconIndex);
void RemoveAssociation(const QString& ext);
bool IsExtensionAssociated(const QString& ext);
// Removes the entry that the program wrote into the user's applications folder, if it did.
void RemoveWrittenDesktopEntry();
// Tells the desktop that associations changed (refreshes the desktop-entry cache when the
// desktop's tool for it is installed). Errors are ignored.
void NotifyAssocChanged();
// The program that opens files of ".ext" by the desktop's defaults; empty when none.
QString GetAssocExecutable(const QString& dotExt);
bool IsAssocExecutableOwn(const QString& dotExt);

// The default desktop entry of a MIME type in one mimeapps.list text (first of its list).
QString DefaultDesktopIdIn(const QString& mimeAppsText, const QString& mimeType);
// The mimeapps.list text with the default of mimeType set (value non-empty) or removed (empty),
// everything else left as it was.
QString WithDefaultDesktopId(const QString& mimeAppsText, const QString& mimeType, const QString& value);
// The Exec value of a desktop entry for the program, quoted as the desktop-entry rules ask,
// taking the files a file manager hands over.
QString DesktopExecLine(const QString& exePath);

// File associations on the freedesktop model: for each extension a desktop entry of our own
// named after its ProgID ("KorvahlenPL.jpg.desktop", in the user's applications folder) and
// the user's default for the extension's MIME type in mimeapps.list. The default that was
// there before is kept in our own backup file and written back on removal. Every step is
// guarded: a step that fails is skipped silently and the next one runs.
//
// Several extensions share one MIME type (jpg, jpe and jpeg; tif and tiff), so a default that
// names any desktop entry of ours counts as ours: associating a second extension of the same
// type never saves our own entry as the "previous" default.
#pragma once

#include <QString>
#include <QStringList>

// The 22 extensions whose associations the uninstall run removes, in its order.
extern const char* const kAssociationExtensions[22];

QString ProgIdOf(const QString& ext);                 // "KorvahlenPL." + ext
QString AssociationMimeType(const QString& ext);      // empty when unknown
QString UserMimeAppsPath();                           // $XDG_CONFIG_HOME/mimeapps.list
QString UserApplicationsFolder();                     // $XDG_DATA_HOME/applications/
QString AssociationBackupPath();                      // our backup of previous defaults

void AssociateExtension(const QString& ext, const QString& exePath, int iconIndex);
void RemoveAssociation(const QString& ext);
bool IsExtensionAssociated(const QString& ext);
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
// The Exec line of a desktop entry for the program, quoted as the desktop-entry rules ask.
QString DesktopExecLine(const QString& exePath);

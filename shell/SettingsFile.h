// The settings file "KVPLSettings.db": the settings object written whole as a component
// stream ("TPF0"), where it lives (portable program folder or the per-user folders), the
// repairs applied at load, and the save under the cross-process lock.
//
// Reading is forgiving where the stream allows it: a record of an unknown property or of a
// value that does not fit is skipped, and a damaged tail leaves the records before it in
// force. A file that was not read cleanly is copied aside (".bad-<time>") before anything
// can overwrite it. Writing goes to a temporary file in the same folder that is renamed over
// the old one, so an interrupted save leaves the previous file whole.
#pragma once

#include "imaging/IEResample.h"
#include "shell/TProgramSettings.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

extern const QString kSettingsFileName;     // "KVPLSettings.db"
extern const QString kPortableMarkerName;   // "Portable.db"
// The program's own folder is written only in portable mode: when the per-user folders cannot be
// had, the settings are read from there but not saved there.
void KeepProgramFolderOnlyWhenPortable(const QString& programFolder, QString& userFolder, QString& localFolder);
extern const QString kSettingsLockName;     // "KVPlinder_Lock1Viewer"
extern const QString kSettingsSubfolder;    // "Korvahlen/KVPL/"

// The colour identifier of a TColor (such as "clBlack"), or empty when it has none.
QByteArray ColorToIdent(TColor color);
// The TColor of an identifier (case-insensitive); false when the name is unknown.
bool IdentToColor(const QByteArray& ident, TColor& color);

QByteArray WriteSettingsStream(const TProgramSettings& settings);

struct TSettingsReadResult {
    std::unique_ptr<TProgramSettings> Settings;  // null when nothing could be read
    bool Clean = false;                          // every record understood, stream whole
    QStringList Problems;                        // what was skipped or damaged
};
TSettingsReadResult ReadSettingsStream(const QByteArray& stream,
                                       const TSettingsEnvironment& env = TSettingsEnvironment::Current());

// Reads a settings file; null when it cannot be opened or holds nothing readable. A file not
// read cleanly is first copied beside itself under a ".bad-" name.
std::unique_ptr<TProgramSettings> ReadSettingsFile(const QString& path);
// Writes the settings atomically; false on failure (the old file then stays as it was).
bool WriteSettingsFile(const QString& path, const TProgramSettings& settings);
// Called after the new content is complete and before it replaces the old file (tests only).
extern std::function<void()> SettingsBeforeCommitHook;

// The three settings folders, each ending with "/" when set.
struct TSettingsFolders {
    QString ProgramFolder;
    QString UserFolder;
    QString LocalFolder;
};
TSettingsFolders ResolveSettingsFoldersFor(const QString& programFolder, int winVersionClass,
                                           const QString& appDataPath, const QString& localAppDataPath);

// The settings as the program loads them at start: from the local folder, else the user's,
// else the program's; defaults when none holds a readable file. Not yet repaired.
std::unique_ptr<TProgramSettings> ReadProgramSettings(const QString& localFolder, const QString& userFolder,
                                                     const QString& programFolder);

// The load's repairs, in their order.
void RepairProgramSettings(TProgramSettings& s);
// An external editor of the settings' program list.
struct TExProgram {
    QString DisplayName;
    QString ProgramPath;
    int32_t IconIndex = -1;
    QString Parameters;
};

// A song of the slide show's music list.
struct TSlideShowMP3 {
    QString DisplayName;
    QString FilePath;
    int32_t Index = -1;
};

// Builds the lists of external editors and songs from their settings texts (widening the
// 8-bit forms first). Lines without a name or whose file is missing are left out.
QList<TExProgram> ParseExProgramList(TProgramSettings& s);
QList<TSlideShowMP3> ParseSongList(TProgramSettings& s);

// The paper sizes the crop board offers at first, one a line ("1:1 ratio", "6x4 inch", ...).
QString DefaultPaperSizes();

TResampleFilter GetZoomFilterFor(const TProgramSettings& s, bool wicResampleUsable);

// Which files of a source an import takes: the extension lists from the window's filter, the
// three ways of choosing (open, all, listed), the search of a folder and its subfolders, and the
// dates (the file's, or a JPEG's EXIF date) with the date range.
#pragma once

#include "import/ImportFile.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <vector>

#include <sys/stat.h>

enum class TImportFilterMode { Open, All, Listed };

struct TImportExtensionLists {
    QSet<QString> Import;    // upper case, with the dot
    QSet<QString> Excluded;
    TImportFilterMode Mode = TImportFilterMode::Open;
};

// The default list (46 photo, RAW and video types) and the exclusion list (18).
const QStringList& DefaultImportExtensions();
const QStringList& ExcludedImportExtensions();

// From "Use file filter" and its text ("*.jpg+*.cr2", "jpg;cr2", "*.*").
TImportExtensionLists BuildExtensionLists(bool useFilter, const QString& filter);
// The upper-cased extension from the last "." of the name; "" without one.
QString UpperExtension(const QString& name);
// Whether the choice takes a file of this (upper-cased) extension.
bool ExtensionTaken(const TImportExtensionLists& lists, const QString& upperExt);
// Whether a short extension is an open-mode candidate at all: not empty, not ".", under 7 characters.
bool PlausibleExtension(const QString& upperExt);

// A path as the system resolves it (every link followed), "" when it cannot; and whether a
// resolved path is a resolved folder or lies in it.
QByteArray ResolvedNativePath(const QByteArray& path);
bool NativePathInside(const QByteArray& path, const QByteArray& folder);

// Whether the files of folder count: in the all mode always, else when a file directly in it
// has an extension of the import list.
bool FolderHasWantedFile(const QString& folder, const TImportExtensionLists& lists, bool showHidden);

// Adds the files of folder and its subfolders that the choice takes, depth first in the file
// system's order, by the names the file system keeps (a name that is not valid UTF-8 is found
// too: its entry's SourceFile holds it). Names beginning with "." are hidden. A link is taken
// only to a file inside folder; links that lead outside it are left out and, when skipped is
// given, each is named there with the reason. Links to folders are not followed (a loop would
// never end). Stops early when cancel becomes true.
void ScanImportFolder(const QString& folder, const TImportExtensionLists& lists, bool showHidden,
                      TImportFileList& files, QStringList* skipped = nullptr,
                      const std::atomic<bool>* cancel = nullptr);

// One entry of a folder as the file system lists it, with what it is itself (a link not followed).
struct TNativeFolderEntry {
    QByteArray Name;
    struct stat Own {};
};
// The entries of folder but "." and ".." (hidden ones only with showHidden), in the file
// system's order; false when it cannot be read.
bool ListNativeFolder(const QByteArray& folder, bool showHidden, std::vector<TNativeFolderEntry>& out);

// The path of a disk entry's original as the file system names it.
QByteArray NativeSourcePath(const TMCOject& entry);

struct TImportDateRange {
    bool Active = false;
    TDateTime From = 0;  // the first day at 00:00:00
    TDateTime To = 0;    // the last day at 23:59:59
};
// The range of two picked days (swapped when From is after To).
TImportDateRange MakeImportDateRange(TDateTime fromDay, TDateTime toDay);
bool InImportDateRange(const TImportDateRange& range, TDateTime date);

// JPEG files take their EXIF date when they have one; with an active range, files outside it
// leave the list. progress(index, count) answering false stops the pass (the range is still
// applied to what was looked at). Answers false when stopped.
bool PrepareImportDates(TImportFileList& files, const TImportDateRange& range,
                        const std::function<bool(size_t, size_t)>& progress = {});

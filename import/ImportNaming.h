// The destination of each imported file: the subfolder scheme, the renaming template with its
// date tokens and its run of "#" for a number, the five ways of numbering, the per-folder scan
// for the highest number already used, the duplicate suffix, the case of the extension, and the
// files of one shot (a RAW file and its JPEG) that share a date and a number.
//
// Names that come from a device or a template never leave the destination: every path
// component is cut at "/" and "\", loses NUL and control characters, is never "", "." or
// "..", never begins with a dot, and is at most 255 bytes long.
#pragma once

#include "import/ImportFile.h"

#include <QHash>
#include <QString>

#include <cstdint>

struct TImportNamingOptions {
    bool Rename = false;         // "Rename files"
    QString Template;            // trimmed
    int32_t SNStartsFrom = 0;    // 0 from 1, 1 reset each day, 2 highest in the folder, 3 specified, 4 original's
    int64_t SNEdit = 1;          // the specified number
    int32_t ExtCase = 0;         // 0 unchanged, 1 lower, 2 upper
    int32_t SubFolderIndex = 7;  // 0..5 date schemes, 6 specified folder (already in DestinationFolder), 7 none
    QString DestinationFolder;   // ends in "/"
    QString FixedDestination;    // a folder the opener fixed; empty here
};

// The subfolder schemes' captions and tips, by index.
extern const char* const kSubFolderCaptions[8];
extern const char* const kSubFolderTips[6];

// Year, month, day, hours, minutes, seconds of a date (rounded to the second).
struct TImportDateParts {
    int Year = 1899, Month = 12, Day = 30, Hour = 0, Minute = 0, Second = 0;
};
TImportDateParts DecodeImportDate(TDateTime date);
TDateTime EncodeImportDate(int year, int month, int day, int hour, int minute, int second);
// "yyyy-mm-dd hh:nn:ss".
QString ImportDateText(TDateTime date);
// "yyyy-mm-dd".
QString ImportDayText(TDateTime date);

// The part after the last "/" or "\".
QString ImportFileNamePart(const QString& path);
// The extension of the file name part, with its dot; empty without one.
QString ImportFileExt(const QString& path);
// The file name part without its extension.
QString ImportFileBody(const QString& path);

// One path component made safe: cut to the part after the last "/" or "\", NUL and control
// characters dropped, at most 255 bytes of UTF-8 (the extension kept), no leading dot (that
// would hide it; a file named ".jpg" becomes "unnamed.jpg"); "" when nothing usable remains
// ("", "." or "..").
QString SafeNameComponent(const QString& name, bool file = true);
// A relative path of folders made of safe components (either separator), the last one a file
// when lastIsFile; components that are empty, "." or ".." are dropped. "" when none remains.
QString SafeRelativePath(const QString& path, bool lastIsFile = false);
// True when path lies inside folder (both cleaned lexically, folder itself excluded).
bool IsInsideFolder(const QString& path, const QString& folder);

// The destination folder of the entry, ending in "/".
QString ImportSubfolderPath(const TMCOject& entry, const TImportNamingOptions& options);
// The new name relative to ImportSubfolderPath: a file name, or, when the template names
// folders with "/" or "\", a path of safe components below it.
QString ExpandImportFileName(const TMCOject& entry, int32_t duplicateNumber, bool forceRename,
                             const TImportNamingOptions& options);

// The last run of ASCII digits in the name without folder and extension; "" (or "0" with
// defaultZero) without one.
QString TrailingDigits(const QString& name, bool defaultZero);

// The next number of each destination folder of one import: the highest number found in the
// folder's file names plus 1 at its first use, then counting on.
class TSequenceNumbers {
public:
    int64_t NextSequenceNumber(const QString& folder);

private:
    QHash<QString, int64_t> maxSN_;
};

// Fills SequenceText of every entry, in the list's order (by date, then name). Counting on
// from the highest number of each folder, a file with an earlier copy keeps that copy's number
// and takes none.
void AssignSequenceNumbers(TImportFileList& files, const TImportNamingOptions& options, TSequenceNumbers& numbers);
// On the list sorted by name: neighbours of one shot (same BaseKey, other path, dates at most a
// day apart) take the first one's date.
void PropagateCompanionDates(TImportFileList& files);

// Upper-cased paths, digit runs compared by value. Negative, 0 or positive.
int CompareByName(const TMCOject& a, const TMCOject& b);
int CompareByDateThenName(const TMCOject& a, const TMCOject& b);
void SortByName(TImportFileList& files);
void SortByDateThenName(TImportFileList& files);

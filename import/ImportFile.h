// One file of an import, from the moment it is found on a card, a camera or in a folder until it
// is copied (or left out). The gathering fills where it comes from and its date, the naming its
// number and new name, the copy engine its status.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

// Days since 1899-12-30 with the time of day as the fraction, in local time.
using TDateTime = double;

// The state of one file, as the import dialog's "Status" column shows it.
enum TImportStatus : int32_t {
    isNew = 0,            // no file of the new name at the destination
    isImportedBefore = 1, // the destination holds a file of the new name and the same size
    isDiffSize = 2,       // the destination holds a file of the new name with another size
    isImported = 10,      // copied and verified
    isReplaced = 11,      // copied and verified over an existing file
    isSkipped = 12,       // skipped as a duplicate
    isFailed = 13,        // copy failed or not verified
};

struct TMCOject {
    QString SourcePath;      // disk: the full path; device: the file's name on the device
    // Disk: the path as the file system names it, whose bytes need not be valid UTF-8 (the
    // SourcePath text of such a name cannot reach the file). Empty: SourcePath encoded.
    QByteArray SourceFile;
    QString BaseKey;         // disk: folder plus name without extension; device: name without extension
    int64_t Size = 0;        // bytes
    QString DateText;        // "yyyy-mm-dd hh:nn:ss"
    QString DestinationPath; // the full destination path
    int32_t Status = isNew;
    // The copy an earlier import made of this file in its destination folder, whatever the
    // template named it; empty when there is none.
    QString EarlierCopy;
    TDateTime Date = 0;      // used for naming, subfolders, order and the date range
    QString SequenceText;    // the number the template's "#" run shows
    bool Copied = false;
    // Set only when this run wrote the destination and found it byte for byte (or, from a
    // device, byte count for byte count) equal to what was read: deleting the original needs it.
    bool Verified = false;
    QString ObjectID;        // the device's object (its folder and name on the camera)
    QByteArray ThumbnailData;  // a device's preview for the file picker, as the device sent it
    bool Selected = true;
    QString FailReason;      // why a copy failed, for the list and the log
};

using TImportFileList = std::vector<std::unique_ptr<TMCOject>>;

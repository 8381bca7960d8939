// Where the user was in each archive browsed: the folder of the archive tree and the picture of
// that folder. Positions of this run are kept newest first in memory and merged at shutdown
// into "KVPLSettings2.db" (newest first, at most 300 lines of key*node#file).
#pragma once

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

struct TZipHistObject {
    int32_t Node = 0;  // absolute index of the archive tree folder
    int32_t File = 0;  // index in that folder's sorted list
};

class TArchivePositionHistory {
public:
    static constexpr int kMaxLines = 300;
    static QString FileName() { return QStringLiteral("KVPLSettings2.db"); }

    // The key of an archive: its file name (without folder), size on disk and image count.
    static QString HistoryKey(const QString& fileName, int64_t size, int32_t imageCount);

    // Settings the history follows; folders end with a separator (or are empty).
    bool Enabled = true;  // ZipLastFile
    QString UserFolder;
    QString LocalFolder;
    bool MultiInstances = false;  // re-read the file before merging

    // The key of the open archive; empty: nothing is remembered for it.
    QString Key;
    bool Loaded = false;

    void Store(int32_t node, int32_t file);
    std::optional<TZipHistObject> Find() const;
    void Load();
    void Save();

    // Parses one line of the file; nullopt for a malformed line.
    static std::optional<std::pair<QString, TZipHistObject>> ParseLine(const QString& line);

    QList<std::pair<QString, TZipHistObject>> Recent;  // this run, newest first
    QList<std::pair<QString, TZipHistObject>> Disk;    // as read, then merged

private:
    bool LocalDiffers() const;
};

// The viewer's list of entries: a folder's pictures or an archive folder's members, in display
// order.
#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <cstdint>

using TDateTime = double;

// One entry of the frame's list.
struct TMyFileInfo {
    int32_t Index = 0;     // archive item index; 0 in folder mode
    QString Path;          // full path
    int64_t Size = 0;      // bytes
    TDateTime FileTime = 0;  // last-write time, local
};

// The list of entries in display order with a lookup by exact path. Paths are compared
// exactly (case-sensitive), as the file system does: two names differing only in letter case
// are two files.
class TMyFileList {
public:
    int32_t size() const { return static_cast<int32_t>(entries_.size()); }
    int32_t count() const { return size(); }
    bool isEmpty() const { return entries_.isEmpty(); }
    // -1 when path is not listed.
    int32_t indexOf(const QString& path) const { return keys_.value(path, -1); }
    const TMyFileInfo& at(int32_t index) const { return entries_.at(index); }
    void append(const TMyFileInfo& entry);
    void clear();

private:
    QList<TMyFileInfo> entries_;
    QHash<QString, int32_t> keys_;
};


// Natural order of two paths: digit runs compare by value, letters without regard to case;
// paths equal that way fall back to the exact comparison, so the order is total.
int CompareFileNames(const TMyFileInfo& item1, const TMyFileInfo& item2);
int CompareNatural(const QString& a, const QString& b);

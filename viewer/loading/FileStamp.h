// What tells one state of a file on disk from another: which file it is (its device and inode),
// its size and its last-write time to the nanosecond. A picture kept from a file is shown again
// for that name only while the name still leads to the same state: a file renamed over it, or
// written anew, is another state even with the same size in the same second.
#pragma once

#include <QString>

#include <cstdint>

struct TFileStamp {
    uint64_t Device = 0, Inode = 0;
    int64_t Size = -1;
    int64_t ModifiedNs = 0;
    // False for a name that leads to no regular file (an archive member, a file gone).
    bool Valid = false;

    bool operator==(const TFileStamp&) const = default;

    // The state path leads to now.
    static TFileStamp Of(const QString& path);
};

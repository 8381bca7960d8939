// The ring of screen-size pictures the viewer keeps of the pictures shown lately, so that a step
// back shows one at once. The newest entry overwrites the oldest; a name is kept once.
#pragma once

#include "viewer/loading/FileStamp.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class TIEBitmap;
class TIOParamsVals;
class TPackedPicture;

// One slot of the ring. The bitmap and the record are created on the slot's first use and kept
// for reuse until the ring goes.
struct ResampledCacheEntry {
    QString Name;                 // path of the picture; empty = free slot
    // The file's state when stored; none for an archive member and after a refit.
    TFileStamp FileStamp;
    int32_t ViewWidth = 0, ViewHeight = 0;  // the view's size when stored
    std::shared_ptr<TIEBitmap> Bitmap;
    // An older entry's picture, compressed; Bitmap is then empty.
    std::shared_ptr<const TPackedPicture> Packed;
    std::shared_ptr<TIOParamsVals> Params;
    // A picture to show: the bitmap or the packed copy.
    bool HasPicture() const;
};

class TResampledRing {
public:
    // size empty slots (0: no ring).
    void Resize(int32_t size);
    int32_t Size() const { return int32_t(slots_.size()); }
    // The slot holding name; nullptr when none.
    ResampledCacheEntry* Find(const QString& name);
    // The slot that takes name, now the newest: its own slot when name is kept (the others keep
    // their order), else the oldest. The caller fills it.
    ResampledCacheEntry& Store(const QString& name);
    // Every slot freed; freeObjects drops the bitmaps too, else they shrink to one pixel (a
    // bitmap being packed elsewhere is let go instead). Packed copies go in both cases.
    void Clear(bool freeObjects);
    // The names from the oldest entry to the newest.
    QString NamesOldestFirst(const QString& separator = QString()) const;
    const std::vector<ResampledCacheEntry>& Slots() const { return slots_; }
    std::vector<ResampledCacheEntry>& Slots() { return slots_; }

private:
    std::vector<ResampledCacheEntry> slots_;
    int32_t next_ = 0;  // the oldest slot, taken by the next new name
};

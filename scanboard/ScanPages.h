// The scanned pages of the scan board. A page's id is its slot here and never moves: deleting a
// page empties its slot. A page keeps its picture as acquired from its first change on, so that
// undoing every change can bring it back; pages live in temporary-file storage so that a long
// feeder batch does not fill the memory.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class TIEBitmap;

class TScanObject {
public:
    TScanObject();
    ~TScanObject();
    std::unique_ptr<TIEBitmap> Bitmap;     // the page as it is now
    std::unique_ptr<TIEBitmap> AsScanned;  // the page as acquired; none while unchanged
    bool Saved = false;                    // went into a file since its last change
};

// A bitmap in the pages' storage: temporary file above 5,120,000 bytes.
std::unique_ptr<TIEBitmap> NewPageBitmap();

class TScanPageStore {
public:
    // A copy of page as a new page; its id.
    int32_t Add(TIEBitmap* page);
    // nullptr for an empty slot or an id out of range.
    TScanObject* Page(int32_t id) const;
    void Remove(int32_t id);
    void Clear();
    int32_t SlotCount() const { return static_cast<int32_t>(pages_.size()); }
    int32_t PageCount() const;

    // Keeps a copy of the page as acquired, unless one is kept already.
    void KeepAsScanned(int32_t id);
    // picture becomes the page's state (a copy); the first change keeps the acquired page.
    void StoreBitmap(int32_t id, TIEBitmap* picture);
    // The page changed in place (rotation, deskew): it has to be saved again.
    void MarkChanged(int32_t id);
    // The acquired picture becomes the page again and nothing is kept besides it.
    void BackToScanned(int32_t id);
    void MarkSaved(int32_t id);
    // Some page has not gone into a file since its last change.
    bool AnyUnsaved() const;

private:
    std::vector<std::unique_ptr<TScanObject>> pages_;
};

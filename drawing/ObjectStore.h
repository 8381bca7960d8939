// The object store of the vector layer: the object array (a handle is an index into it and stays
// valid while other objects come and go), the z-order list (drawing order, bottom first), the
// selection list (in selection order), the template record for new objects and the picture
// table whose entries objects share by reference count. Plain C++ with TIEBitmap pictures: the
// layer owns one, and the stream reader fills a scratch one that the layer takes over only once
// a whole stream has been read.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "drawing/VectorObject.h"

class TIEBitmap;

struct TIEVPictureEntry {
    std::unique_ptr<TIEBitmap> Picture;  // nullptr: a free entry
    int32_t RefCount = 0;
};

class TIEVObjectStore {
public:
    TIEVObjectStore();
    ~TIEVObjectStore();
    TIEVObjectStore(const TIEVObjectStore&) = delete;
    TIEVObjectStore& operator=(const TIEVObjectStore&) = delete;

    // The settings of the next new object (handle -1); never drawn, never streamed.
    TIEVObject Template;
    // Pictures equal to one already in the table share its entry.
    bool ShareBitmaps = true;
    // Source of object identities for the renderer's work bitmaps.
    int32_t IdentityCounter = 1;

    // ---- Handles ----
    // -1 the template, -2 the newest record, 0 and up the record at that index; nullptr for -3,
    // -4 and any index outside the array (a handle the host should not have had is not followed).
    TIEVObject* Resolve(int32_t hobj);
    const TIEVObject* Resolve(int32_t hobj) const;
    // The index -2 stands for, or the handle itself; -4 when the array is empty.
    int32_t Normalize(int32_t hobj) const;
    int32_t ArrayCount() const { return int32_t(fObjects.size()); }

    // ---- Z-order ----
    const std::vector<int32_t>& ZOrder() const { return fZOrder; }
    int32_t ObjectCount() const { return int32_t(fZOrder.size()); }
    // The handle at that position, -1 outside 0..count-1.
    int32_t ObjectAtZ(int32_t index) const;
    int32_t ZIndexOf(int32_t hobj) const;
    bool IsLive(int32_t hobj) const { return ZIndexOf(hobj) >= 0; }
    // hobj right above other (on top for a negative other); false when hobj is not live.
    bool BringAbove(int32_t hobj, int32_t other);
    // hobj right below other, at other's position (at the bottom for a negative other).
    bool SendBelow(int32_t hobj, int32_t other);

    // ---- Selection ----
    const std::vector<int32_t>& Selection() const { return fSelection; }
    int32_t SelectedCount() const { return int32_t(fSelection.size()); }
    bool IsSelected(int32_t hobj) const;
    // Appends a live, selectable object not yet selected; true when it was appended.
    bool AddToSelection(int32_t hobj);
    // The same for an object just added, which is live and not selected yet: without the
    // searches, so that selecting many new objects stays linear.
    bool AddNewToSelection(int32_t hobj);
    // Appends every selectable object of the z-order not yet selected, bottom first.
    void SelectAll();
    // True when it was selected.
    bool Deselect(int32_t hobj);
    void ClearSelection() { fSelection.clear(); }

    // ---- Objects ----
    // Copies the record into a new object on top of the z-order, with owned parts as a new
    // object gets them (IECopyObjectForAdd) and the picture of the source's slot in this table
    // attached (shared or copied by the ShareBitmaps rule). Returns the new handle.
    int32_t AddObjectFromRecord(const TIEVObject& source);
    // Drops the object from the selection and the z-order and frees its owned data; the
    // newest record is given back to the array. True when it was selected.
    bool RemoveObject(int32_t hobj);
    // The same for many objects at once, in one pass over the lists; as removing them one by
    // one from the newest handle down. The number that were selected.
    int32_t RemoveObjects(const std::vector<int32_t>& handles);
    // Every object goes; the template's picture stays as the table's only entry.
    void RemoveAllObjects();
    // Frees the record's owned data and releases its picture.
    void FreeOwnedData(TIEVObject& record);

    // ---- Pictures ----
    const std::vector<TIEVPictureEntry>& Pictures() const { return fPictures; }
    std::vector<TIEVPictureEntry>& MutablePictures() { return fPictures; }
    // nullptr for a negative slot or one outside the table.
    TIEBitmap* PictureOfSlot(int32_t slot) const;
    // The highest slot whose picture equals this one, -1 when none.
    int32_t FindEqualPicture(TIEBitmap* picture) const;
    // Releases the record's slot and attaches a copy of picture (or shares an equal entry);
    // nullptr leaves the slot at -1. The picture may belong to this table.
    void AttachPicture(TIEVObject& record, TIEBitmap* picture);
    // One reference less; the entry is freed when it held the last. Out-of-range slots are ignored.
    void ReleaseSlot(int32_t slot);
    // Drops free entries and renumbers the template's and every live object's slot.
    void CompactPictureTable();

    // Takes over another store's objects, lists and pictures (the other is left empty); the
    // template, ShareBitmaps and the identity counter stay this store's.
    void TakeContentFrom(TIEVObjectStore& other);

private:
    // The released picture when the slot's last reference went, so that a caller that still
    // reads it (a picture attached from its own slot) keeps it alive.
    std::unique_ptr<TIEBitmap> Release(int32_t slot);

    std::deque<TIEVObject> fObjects;
    std::vector<int32_t> fZOrder;
    std::vector<int32_t> fSelection;
    std::vector<TIEVPictureEntry> fPictures;
};

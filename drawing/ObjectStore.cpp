/*
 * Handles are indices into a deque, and the z-order and selection lists refer to objects by those
 * indices. Removing an object empties its record but leaves it in place unless it is the last one,
 * so a record that exists is not necessarily live; its presence in the z-order decides that.
 * Picture references are counted through AttachPicture and Release, which keep each entry's count
 * in step with the slots the records hold. Removal therefore has to touch the selection, the
 * z-order, the record and its picture together.
 */
#include "drawing/ObjectStore.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "imaging/TIEBitmap.h"
#include "processing/core/PixelFormatConversions.h"  // IEBitmapsEqual

TIEVObjectStore::TIEVObjectStore() = default;
TIEVObjectStore::~TIEVObjectStore() = default;

TIEVObject* TIEVObjectStore::Resolve(int32_t hobj)
{
    return const_cast<TIEVObject*>(std::as_const(*this).Resolve(hobj));
}

// A removed record that still sits inside the array also resolves to a non-null pointer, so use
// IsLive when it matters whether the object exists.
const TIEVObject* TIEVObjectStore::Resolve(int32_t hobj) const
{
    // The template has to be caught here, because Normalize passes -1 through and the range check
    // below would reject it.
    if (hobj == hobjTemplate)
        return &Template;
    const int32_t i = Normalize(hobj);
    if (i < 0 || i >= ArrayCount())
        return nullptr;
    return &fObjects[size_t(i)];
}

// The newest record is the last one in the array, not the last live one. With records 0, 1 and 2,
// removing 1 and then 2 leaves -2 standing for the emptied record 1.
int32_t TIEVObjectStore::Normalize(int32_t hobj) const
{
    if (hobj == hobjNewest)
        return fObjects.empty() ? hobjNone : ArrayCount() - 1;
    return hobj;
}

int32_t TIEVObjectStore::ObjectAtZ(int32_t index) const
{
    return index >= 0 && index < ObjectCount() ? fZOrder[size_t(index)] : -1;
}

int32_t TIEVObjectStore::ZIndexOf(int32_t hobj) const
{
    hobj = Normalize(hobj);
    if (hobj < 0)
        return -1;
    const auto it = std::find(fZOrder.begin(), fZOrder.end(), hobj);
    return it == fZOrder.end() ? -1 : int32_t(it - fZOrder.begin());
}

bool TIEVObjectStore::BringAbove(int32_t hobj, int32_t other)
{
    hobj = Normalize(hobj);
    const int32_t at = ZIndexOf(hobj);
    if (at < 0)
        return false;
    // The object leaves the list before other is looked up, so the position found already fits the
    // shortened list. With order 0, 1, 2, bringing 0 above 1 gives 1, 2 and then 1, 0, 2. An other
    // that is not live, or is the object itself, is no longer found and puts the object on top.
    fZOrder.erase(fZOrder.begin() + at);
    const int32_t o = other < 0 ? -1 : ZIndexOf(other);
    if (o < 0)
        fZOrder.push_back(hobj);
    else
        fZOrder.insert(fZOrder.begin() + o + 1, hobj);
    return true;
}

bool TIEVObjectStore::SendBelow(int32_t hobj, int32_t other)
{
    hobj = Normalize(hobj);
    const int32_t at = ZIndexOf(hobj);
    if (at < 0)
        return false;
    fZOrder.erase(fZOrder.begin() + at);
    const int32_t o = other < 0 ? -1 : ZIndexOf(other);
    // The same order of steps as in BringAbove: with 0, 1, 2, sending 2 below 1 inserts it at
    // position 1 and gives 0, 2, 1. A missing other yields -1, which max turns into the bottom.
    fZOrder.insert(fZOrder.begin() + std::max(o, 0), hobj);
    return true;
}

bool TIEVObjectStore::IsSelected(int32_t hobj) const
{
    hobj = Normalize(hobj);
    return hobj >= 0 && std::find(fSelection.begin(), fSelection.end(), hobj) != fSelection.end();
}

bool TIEVObjectStore::AddToSelection(int32_t hobj)
{
    hobj = Normalize(hobj);
    const TIEVObject* o = hobj >= 0 ? Resolve(hobj) : nullptr;
    // IsLive is needed besides Resolve because emptied records still resolve.
    if (!o || !o->Selectable() || !IsLive(hobj) || IsSelected(hobj))
        return false;
    fSelection.push_back(hobj);
    return true;
}

bool TIEVObjectStore::AddNewToSelection(int32_t hobj)
{
    const TIEVObject* o = Resolve(hobj);
    if (!o || !o->Selectable())
        return false;
    // The handle is stored as passed, without Normalize, so it has to be a real index such as
    // AddObjectFromRecord returns.
    fSelection.push_back(hobj);
    return true;
}

void TIEVObjectStore::SelectAll()
{
    // Flags indexed by handle replace a search of the selection per object; what was already
    // selected keeps its place in the order.
    std::vector<bool> selected(fObjects.size(), false);
    for (int32_t h : fSelection)
        selected[size_t(h)] = true;
    for (int32_t h : fZOrder)
        if (!selected[size_t(h)] && fObjects[size_t(h)].Selectable())
            fSelection.push_back(h);
}

bool TIEVObjectStore::Deselect(int32_t hobj)
{
    hobj = Normalize(hobj);
    const auto it = std::find(fSelection.begin(), fSelection.end(), hobj);
    if (hobj < 0 || it == fSelection.end())
        return false;
    fSelection.erase(it);
    return true;
}

int32_t TIEVObjectStore::AddObjectFromRecord(const TIEVObject& source)
{
    TIEVObject record = IECopyObjectForAdd(source);
    // AttachPicture first releases the slot the record carries, so this relies on the copy not
    // arriving with a slot it holds no reference for.
    if (source.Kind == vokPicture)
        AttachPicture(record, PictureOfSlot(source.PictureSlot));
    fObjects.push_back(std::move(record));
    const int32_t handle = ArrayCount() - 1;
    fZOrder.push_back(handle);
    return handle;
}

bool TIEVObjectStore::RemoveObject(int32_t hobj)
{
    hobj = Normalize(hobj);
    const int32_t at = ZIndexOf(hobj);
    if (at < 0)
        return false;
    const bool wasSelected = Deselect(hobj);
    FreeOwnedData(fObjects[size_t(hobj)]);
    fZOrder.erase(fZOrder.begin() + at);
    // Only the last record can be dropped, since erasing one in the middle would shift the index,
    // and so the handle, of those after it.
    if (hobj == ArrayCount() - 1)
        fObjects.pop_back();
    return wasSelected;
}

int32_t TIEVObjectStore::RemoveObjects(const std::vector<int32_t>& handles)
{
    // The flags make duplicate handles count once and drop those outside the array.
    std::vector<char> going(fObjects.size(), 0);
    for (int32_t h : handles)
        if (const int32_t i = Normalize(h); i >= 0 && i < ArrayCount())
            going[size_t(i)] = 1;
    // Only live objects go.
    std::vector<int32_t> live;
    std::erase_if(fZOrder, [&](int32_t h) {
        if (!going[size_t(h)])
            return false;
        live.push_back(h);
        return true;
    });
    const size_t selected = fSelection.size();
    std::erase_if(fSelection, [&](int32_t h) { return going[size_t(h)] != 0; });
    // Going down from the highest handle lets a run at the end of the array shrink away
    // completely: for 2 and 3 out of four records, 3 is popped and then 2 is the last. In rising
    // order 2 would stay behind as an emptied record.
    std::sort(live.begin(), live.end(), std::greater<>());
    for (int32_t h : live) {
        FreeOwnedData(fObjects[size_t(h)]);
        if (h == ArrayCount() - 1)
            fObjects.pop_back();
    }
    return int32_t(selected - fSelection.size());
}

void TIEVObjectStore::RemoveAllObjects()
{
    for (int32_t h : fZOrder)
        FreeOwnedData(fObjects[size_t(h)]);
    fZOrder.clear();
    fSelection.clear();
    fObjects.clear();
    // The template keeps its picture through the reset: detach it, drop the table, attach again.
    std::unique_ptr<TIEBitmap> templatePicture;
    if (TIEBitmap* p = PictureOfSlot(Template.PictureSlot)) {
        templatePicture = std::make_unique<TIEBitmap>();
        templatePicture->Assign(p);
    }
    Template.PictureSlot = -1;
    fPictures.clear();
    if (templatePicture)
        AttachPicture(Template, templatePicture.get());
}

void TIEVObjectStore::FreeOwnedData(TIEVObject& r)
{
    ReleaseSlot(r.PictureSlot);
    // Resetting the slot keeps a second call on the same record from releasing the reference
    // twice.
    r.PictureSlot = -1;
    r.StyleName.clear();
    r.WideName.clear();
    r.WideTag.clear();
    r.AnsiTag.clear();
    r.WideTag2.clear();
    r.FontRecord.reset();
    r.Text.reset();
    r.MemoCharAttr.clear();
    r.MemoFormats.clear();
    r.TextPath.clear();
    r.Points.clear();
    r.PointsBox = {};
    r.FreehandPoints.clear();
    r.SoftShadow = {};
}

TIEBitmap* TIEVObjectStore::PictureOfSlot(int32_t slot) const
{
    if (slot < 0 || slot >= int32_t(fPictures.size()))
        return nullptr;
    return fPictures[size_t(slot)].Picture.get();
}

int32_t TIEVObjectStore::FindEqualPicture(TIEBitmap* picture) const
{
    if (!picture)
        return -1;
    for (int32_t i = int32_t(fPictures.size()) - 1; i >= 0; --i) {
        TIEBitmap* p = fPictures[size_t(i)].Picture.get();
        // The pointer test comes first, so a picture already in the table matches itself without a
        // comparison of contents.
        if (p && (p == picture || IEBitmapsEqual(p, picture)))
            return i;
    }
    return -1;
}

std::unique_ptr<TIEBitmap> TIEVObjectStore::Release(int32_t slot)
{
    if (slot < 0 || slot >= int32_t(fPictures.size()))
        return nullptr;
    TIEVPictureEntry& e = fPictures[size_t(slot)];
    // Moving the picture out leaves a null entry that counts as free. The table is not shortened,
    // so other slots keep their numbers.
    if (e.RefCount <= 1) {
        e.RefCount = 0;
        return std::move(e.Picture);
    }
    --e.RefCount;
    return nullptr;
}

void TIEVObjectStore::ReleaseSlot(int32_t slot)
{
    Release(slot);
}

void TIEVObjectStore::AttachPicture(TIEVObject& record, TIEBitmap* picture)
{
    // This has to live until the function returns, because picture may be the very bitmap just
    // released and is still compared and copied below.
    const std::unique_ptr<TIEBitmap> released = Release(record.PictureSlot);
    record.PictureSlot = -1;
    if (!picture)
        return;
    if (ShareBitmaps) {
        const int32_t slot = FindEqualPicture(picture);
        if (slot >= 0) {
            ++fPictures[size_t(slot)].RefCount;
            record.PictureSlot = slot;
            return;
        }
    }
    auto copy = std::make_unique<TIEBitmap>();
    copy->Assign(picture);
    auto freeEntry = std::find_if(fPictures.begin(), fPictures.end(), [](const TIEVPictureEntry& e) { return !e.Picture; });
    if (freeEntry == fPictures.end()) {
        fPictures.emplace_back();
        freeEntry = fPictures.end() - 1;
    }
    freeEntry->Picture = std::move(copy);
    freeEntry->RefCount = 1;
    record.PictureSlot = int32_t(freeEntry - fPictures.begin());
}

void TIEVObjectStore::CompactPictureTable()
{
    // Maps old slots to new ones: used, free, used becomes 0, -1, 1, so an object at slot 2 moves
    // to slot 1.
    std::vector<int32_t> newSlot(fPictures.size(), -1);
    std::vector<TIEVPictureEntry> kept;
    for (size_t i = 0; i < fPictures.size(); ++i)
        if (fPictures[i].Picture) {
            newSlot[i] = int32_t(kept.size());
            kept.push_back(std::move(fPictures[i]));
        }
    fPictures = std::move(kept);
    auto renumber = [&](TIEVObject& o) {
        o.PictureSlot = o.PictureSlot >= 0 && o.PictureSlot < int32_t(newSlot.size()) ? newSlot[size_t(o.PictureSlot)] : -1;
    };
    renumber(Template);
    for (int32_t h : fZOrder)
        renumber(fObjects[size_t(h)]);
}

void TIEVObjectStore::TakeContentFrom(TIEVObjectStore& other)
{
    fObjects = std::move(other.fObjects);
    fZOrder = std::move(other.fZOrder);
    fSelection = std::move(other.fSelection);
    fPictures = std::move(other.fPictures);
    // Moved-from containers are left in an unspecified state, so they are emptied explicitly.
    // Indices move over unchanged, so the handles stay the same in this store.
    other.fObjects.clear();
    other.fZOrder.clear();
    other.fSelection.clear();
    other.fPictures.clear();
}

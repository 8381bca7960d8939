/*
 * Keeps the slots in a fixed vector used as a circle, with next_ marking the oldest one. Store
 * picks the slot, moves next_ past it and leaves the filling to the caller; NamesOldestFirst walks
 * round from next_.
 */
#include "viewer/loading/ResampledRing.h"

#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "viewer/loading/PackedPicture.h"

#include <QStringList>

#include <algorithm>

bool ResampledCacheEntry::HasPicture() const
{
    return (Bitmap && !Bitmap->IsEmpty()) || Packed;
}

void TResampledRing::Resize(int32_t size)
{
    slots_.assign(size_t(std::max(0, size)), ResampledCacheEntry{});
    next_ = 0;
}

ResampledCacheEntry* TResampledRing::Find(const QString& name)
{
    for (ResampledCacheEntry& slot : slots_)
        if (slot.Name == name)
            return &slot;
    return nullptr;
}

ResampledCacheEntry& TResampledRing::Store(const QString& name)
{
    // The ring needs at least one slot here, since n is a divisor and slots_ is indexed.
    const int32_t n = Size();
    int32_t i = -1;
    for (int32_t k = 0; k < n && i < 0; ++k)
        if (slots_[size_t(k)].Name == name)
            i = k;
    if (i >= 0) {
        // Steps back to the newest slot, then closes the gap up to it. With n = 4, next_ = 1 and
        // the name in slot 2, slot 3 moves to 2, slot 0 to 3, the kept entry to 0, and next_ ends
        // at 1 again.
        next_ = (next_ + n - 1) % n;
        if (i != next_) {
            ResampledCacheEntry kept = std::move(slots_[size_t(i)]);
            int32_t j = i;
            while (j != next_) {
                const int32_t k = (j + 1) % n;
                slots_[size_t(j)] = std::move(slots_[size_t(k)]);
                j = k;
            }
            slots_[size_t(next_)] = std::move(kept);
        }
    }
    ResampledCacheEntry& slot = slots_[size_t(next_)];
    next_ = (next_ + 1) % n;
    slot.Name = name;
    return slot;
}

void TResampledRing::Clear(bool freeObjects)
{
    for (ResampledCacheEntry& slot : slots_) {
        slot.Name.clear();
        slot.Packed.reset();
        if (freeObjects) {
            slot.Bitmap.reset();
            slot.Params.reset();
        } else if (slot.Bitmap.use_count() > 1) {
            // Another holder still uses these pixels, so only this reference goes and the bitmap
            // is not reallocated under it.
            slot.Bitmap.reset();
        } else if (slot.Bitmap && slot.Bitmap->Width() != 1) {
            slot.Bitmap->Allocate(1, 1, ie24BGR);
        }
    }
}

QString TResampledRing::NamesOldestFirst(const QString& separator) const
{
    QStringList names;
    for (int32_t i = 0; i < Size(); ++i)
        names.append(slots_[size_t((next_ + i) % Size())].Name);
    return names.join(separator);
}

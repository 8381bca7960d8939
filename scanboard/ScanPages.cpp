/*
 * Keeps the scanned pages and, for edited ones, the picture as first scanned. A page's id is its
 * slot index, and Remove empties the slot without closing the gap, so other ids stay valid until
 * Clear. Lookups go through Page, which gives null for an unknown or emptied id, and the changing
 * methods then do nothing. New and edited pages count as unsaved until MarkSaved.
 */
#include "scanboard/ScanPages.h"

#include "imaging/TIEBitmap.h"

TScanObject::TScanObject() = default;
TScanObject::~TScanObject() = default;

std::unique_ptr<TIEBitmap> NewPageBitmap()
{
    auto b = std::make_unique<TIEBitmap>();
    b->SetSizeThreshold(5120000);
    b->SetLocation(ieTempFile);
    return b;
}

int32_t TScanPageStore::Add(TIEBitmap* page)
{
    auto object = std::make_unique<TScanObject>();
    object->Bitmap = NewPageBitmap();
    if (page != nullptr)
        object->Bitmap->Assign(page);
    pages_.push_back(std::move(object));
    return SlotCount() - 1;
}

TScanObject* TScanPageStore::Page(int32_t id) const
{
    if (id < 0 || id >= SlotCount())
        return nullptr;
    return pages_[static_cast<size_t>(id)].get();
}

void TScanPageStore::Remove(int32_t id)
{
    if (Page(id) != nullptr)
        pages_[static_cast<size_t>(id)].reset();
}

void TScanPageStore::Clear()
{
    pages_.clear();
}

// Counts filled slots, so it can be lower than SlotCount after a removal.
int32_t TScanPageStore::PageCount() const
{
    int32_t n = 0;
    for (const auto& p : pages_)
        n += p != nullptr;
    return n;
}

void TScanPageStore::KeepAsScanned(int32_t id)
{
    TScanObject* p = Page(id);
    if (p == nullptr || p->AsScanned)
        return;
    p->AsScanned = NewPageBitmap();
    p->AsScanned->Assign(p->Bitmap.get());
}

void TScanPageStore::StoreBitmap(int32_t id, TIEBitmap* picture)
{
    TScanObject* p = Page(id);
    if (p == nullptr || picture == nullptr)
        return;
    // Only the first edit moves the old bitmap aside; later edits must not overwrite the scan.
    if (!p->AsScanned) {
        p->AsScanned = std::move(p->Bitmap);
        p->Bitmap = NewPageBitmap();
    }
    p->Bitmap->Assign(picture);
    p->Saved = false;
}

void TScanPageStore::MarkChanged(int32_t id)
{
    if (TScanObject* p = Page(id))
        p->Saved = false;
}

void TScanPageStore::BackToScanned(int32_t id)
{
    TScanObject* p = Page(id);
    if (p == nullptr || !p->AsScanned)
        return;
    // Moving leaves AsScanned empty, so the next edit keeps the scan afresh.
    p->Bitmap = std::move(p->AsScanned);
    p->Saved = false;
}

void TScanPageStore::MarkSaved(int32_t id)
{
    if (TScanObject* p = Page(id))
        p->Saved = true;
}

bool TScanPageStore::AnyUnsaved() const
{
    for (const auto& p : pages_)
        if (p && !p->Saved)
            return true;
    return false;
}

/*
 * Holds finished drawings under a byte budget and lends out reusable scratch bitmaps. An entry
 * sits in a hash map and, by an iterator, in one of two age lists; its UnderBase flag says which,
 * so flag and list must change together. Paths that free a drawing for room go through Drop and
 * leave versions alone, while Remove and Clear also take a new version number from the shared
 * counter.
 */
#include "drawing/MaskCache.h"

#include <algorithm>
#include <vector>

namespace {

int64_t DrawingBytes(const TIEVWorkBitmap& w)
{
    return int64_t(sizeof(w)) + w.Colour.sizeInBytes() + w.Alpha.sizeInBytes() + w.Blit.sizeInBytes() +
           int64_t(w.Spans.capacity() * sizeof(w.Spans[0]));
}

}  // namespace

void TIEVMaskCache::Touch(int32_t identity)
{
    TEntry& e = fEntries.at(identity);
    if (e.UnderBase) {
        // splice moves the node without invalidating iterators, so the stored Age stays good in
        // its new list.
        fAge.splice(fAge.begin(), fUnderAge, e.Age);
        e.UnderBase = false;
    } else {
        fAge.splice(fAge.begin(), fAge, e.Age);
    }
    e.Frame = fFrame;
}

TIEVWorkBitmap* TIEVMaskCache::Use(int32_t identity)
{
    const auto it = fEntries.find(identity);
    if (it == fEntries.end() || !it->second.Drawing.Valid())
        return nullptr;
    Touch(identity);
    return &it->second.Drawing;
}

TIEVWorkBitmap* TIEVMaskCache::Find(int32_t identity)
{
    const auto it = fEntries.find(identity);
    return it == fEntries.end() ? nullptr : &it->second.Drawing;
}

void TIEVMaskCache::Keep(int32_t identity, TIEVWorkBitmap&& drawing)
{
    // The old drawing goes first, so its bytes are not counted against the new one; being drawn
    // again is no change, so the version stays.
    Drop(identity);
    const int64_t bytes = DrawingBytes(drawing);
    if (bytes > fBudget)
        return;
    // Room is made before the entry is added, so the new drawing cannot be chosen for removal
    // itself.
    Trim(fBudget - bytes);
    fAge.push_front(identity);
    fEntries.emplace(identity, TEntry{std::move(drawing), bytes, fAge.begin(), fFrame, false});
    fBytes += bytes;
}

void TIEVMaskCache::Remove(int32_t identity)
{
    Drop(identity);
    fVersions[identity] = {fNextVersion++, fFrame};
}

void TIEVMaskCache::Drop(int32_t identity)
{
    const auto it = fEntries.find(identity);
    if (it == fEntries.end())
        return;
    // The age node is erased through the entry's iterator, so this must happen before the entry
    // itself goes.
    fBytes -= it->second.Bytes;
    (it->second.UnderBase ? fUnderAge : fAge).erase(it->second.Age);
    fEntries.erase(it);
}

void TIEVMaskCache::Clear()
{
    fEntries.clear();
    fAge.clear();
    fUnderAge.clear();
    fBytes = 0;
    // Every version changes at once; the per-identity ones are of no use any more.
    fVersions.clear();
    fEpoch = {fNextVersion++, fFrame};
}

void TIEVMaskCache::Purge(const std::function<bool(int32_t identity)>& live)
{
    std::vector<int32_t> gone;
    // Identities are collected first because Remove erases from the map being walked.
    for (const auto& [identity, entry] : fEntries)
        if (!live(identity))
            gone.push_back(identity);
    for (int32_t identity : gone)
        Remove(identity);
}

uint64_t TIEVMaskCache::Version(int32_t identity) const
{
    // Both kinds of change draw from one rising counter: the larger is the newer.
    const auto it = fVersions.find(identity);
    return std::max(fEpoch.Value, it == fVersions.end() ? 0 : it->second.Value);
}

bool TIEVMaskCache::ChangedLately(int32_t identity) const
{
    const auto it = fVersions.find(identity);
    // The default -2 lies before frame -1, so in frame 0 an identity that never changed does not
    // count as changed.
    const int64_t changed = std::max(fEpoch.Frame, it == fVersions.end() ? int64_t(-2) : it->second.Frame);
    return changed >= fFrame - 1;
}

void TIEVMaskCache::MarkUnderBase(int32_t identity)
{
    const auto it = fEntries.find(identity);
    if (it == fEntries.end() || it->second.UnderBase)
        return;
    fUnderAge.splice(fUnderAge.begin(), fAge, it->second.Age);
    it->second.UnderBase = true;
}

void TIEVMaskCache::SetBudget(int64_t bytes)
{
    fBudget = std::max<int64_t>(bytes, 0);
    Trim(fBudget);
}

void TIEVMaskCache::Trim(int64_t budget)
{
    while (fBytes > budget && !fUnderAge.empty())
        Drop(fUnderAge.back());
    while (fBytes > budget && !fAge.empty()) {
        // If the front entry is not of this frame, none is, and the oldest goes. With a budget of
        // 100 and drawings of 40 kept in one frame, the third pushes out the second and the first
        // stays.
        const int32_t latest = fAge.front();
        Drop(fEntries.at(latest).Frame == fFrame ? latest : fAge.back());
    }
}

void TIEVScratchBitmap::Release()
{
    // The images are views of the two buffers, so they are let go before the memory.
    fWork = TIEVWorkBitmap();
    fColour.reset();
    fAlpha.reset();
    fColourSize = fAlphaSize = 0;
}

TIEVWorkBitmap& TIEVScratchBitmap::Prepare(QSize size)
{
    const int32_t w = std::max(size.width(), 1), h = std::max(size.height(), 1);
    const size_t pixels = size_t(w) * size_t(h);
    if (fColourSize < pixels) {
        fColour = std::make_unique_for_overwrite<uint32_t[]>(pixels);
        fColourSize = pixels;
    }
    // Alpha rows padded to four bytes, as the toolkit's 8-bit images keep them.
    const size_t alphaStride = (size_t(w) + 3) & ~size_t(3);
    // A row 5 pixels wide takes 8 bytes, so the buffer is measured by stride, not by width.
    if (fAlphaSize < alphaStride * size_t(h)) {
        fAlpha = std::make_unique_for_overwrite<uint8_t[]>(alphaStride * size_t(h));
        fAlphaSize = alphaStride * size_t(h);
    }
    fWork.Colour = QImage(reinterpret_cast<uchar*>(fColour.get()), w, h, qsizetype(w) * 4, QImage::Format_RGB32);
    fWork.Alpha = QImage(fAlpha.get(), w, h, qsizetype(alphaStride), QImage::Format_Grayscale8);
    fWork.Tag = 0;
    return fWork;
}

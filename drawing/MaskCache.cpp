#include "drawing/MaskCache.h"

#include <algorithm>

namespace {

int64_t DrawingBytes(const TIEVWorkBitmap& w)
{
    return int64_t(sizeof(w)) + w.Colour.sizeInBytes() + w.Alpha.sizeInBytes() + w.Blit.sizeInBytes() +
           int64_t(w.Spans.capacity() * sizeof(w.Spans[0]));
}

}  // namespace

TIEVWorkBitmap* TIEVMaskCache::Use(int32_t identity)
{
    const auto it = fEntries.find(identity);
    if (it == fEntries.end() || !it->second.Drawing.Valid())
        return nullptr;
    fAge.splice(fAge.begin(), fAge, it->second.Age);
    it->second.Frame = fFrame;
    return &it->second.Drawing;
}

TIEVWorkBitmap* TIEVMaskCache::Find(int32_t identity)
{
    const auto it = fEntries.find(identity);
    return it == fEntries.end() ? nullptr : &it->second.Drawing;
}

void TIEVMaskCache::Keep(int32_t identity, TIEVWorkBitmap&& drawing)
{
    Remove(identity);
    const int64_t bytes = DrawingBytes(drawing);
    if (bytes > fBudget)
        return;
    Trim(fBudget - bytes);
    fAge.push_front(identity);
    fEntries.emplace(identity, TEntry{std::move(drawing), bytes, fAge.begin(), fFrame});
    fBytes += bytes;
}

void TIEVMaskCache::Remove(int32_t identity)
{
    const auto it = fEntries.find(identity);
    if (it == fEntries.end())
        return;
    fBytes -= it->second.Bytes;
    fAge.erase(it->second.Age);
    fEntries.erase(it);
}

void TIEVMaskCache::Clear()
{
    fEntries.clear();
    fAge.clear();
    fBytes = 0;
}

void TIEVMaskCache::SetBudget(int64_t bytes)
{
    fBudget = std::max<int64_t>(bytes, 0);
    Trim(fBudget);
}

void TIEVMaskCache::Trim(int64_t budget)
{
    while (fBytes > budget && !fAge.empty()) {
        const int32_t latest = fAge.front();
        Remove(fEntries.at(latest).Frame == fFrame ? latest : fAge.back());
    }
}

void TIEVScratchBitmap::Release()
{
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
    if (fAlphaSize < alphaStride * size_t(h)) {
        fAlpha = std::make_unique_for_overwrite<uint8_t[]>(alphaStride * size_t(h));
        fAlphaSize = alphaStride * size_t(h);
    }
    fWork.Colour = QImage(reinterpret_cast<uchar*>(fColour.get()), w, h, qsizetype(w) * 4, QImage::Format_RGB32);
    fWork.Alpha = QImage(fAlpha.get(), w, h, qsizetype(alphaStride), QImage::Format_Grayscale8);
    fWork.Tag = 0;
    return fWork;
}

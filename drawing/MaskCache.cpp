#include "drawing/MaskCache.h"

#include <algorithm>
#include <unordered_set>

TIEVWorkBitmap& TIEVMaskCache::Get(int32_t identity, int32_t width, int32_t height)
{
    auto& slot = fBitmaps[identity];
    if (!slot)
        slot = std::make_unique<TIEVWorkBitmap>();
    width = std::max(width, 1);
    height = std::max(height, 1);
    if (slot->Colour.width() != width || slot->Colour.height() != height) {
        slot->Colour = QImage(width, height, QImage::Format_RGB32);
        slot->Alpha = QImage(width, height, QImage::Format_Grayscale8);
        slot->Tag = 0;
    }
    return *slot;
}

TIEVWorkBitmap* TIEVMaskCache::Find(int32_t identity)
{
    const auto it = fBitmaps.find(identity);
    return it == fBitmaps.end() ? nullptr : it->second.get();
}

void TIEVMaskCache::Invalidate(int32_t identity)
{
    if (TIEVWorkBitmap* w = Find(identity))
        w->Tag = 0;
}

void TIEVMaskCache::InvalidateAll()
{
    for (auto& [id, w] : fBitmaps)
        w->Tag = 0;
}

void TIEVMaskCache::Purge(const std::vector<int32_t>& liveIdentities)
{
    const std::unordered_set<int32_t> live(liveIdentities.begin(), liveIdentities.end());
    std::erase_if(fBitmaps, [&](const auto& e) { return !live.contains(e.first); });
    InvalidateAll();
}

TIEVWorkBitmap& TIEVScratchBitmap::Prepare(QSize size)
{
    const int32_t w = std::max(size.width(), 1), h = std::max(size.height(), 1);
    const size_t pixels = size_t(w) * size_t(h);
    if (fColour.size() < pixels)
        fColour.resize(pixels);
    // Alpha rows padded to four bytes, as the toolkit's 8-bit images keep them.
    const size_t alphaStride = (size_t(w) + 3) & ~size_t(3);
    if (fAlpha.size() < alphaStride * size_t(h))
        fAlpha.resize(alphaStride * size_t(h));
    fWork.Colour = QImage(reinterpret_cast<uchar*>(fColour.data()), w, h, qsizetype(w) * 4, QImage::Format_RGB32);
    fWork.Alpha = QImage(fAlpha.data(), w, h, qsizetype(alphaStride), QImage::Format_Grayscale8);
    fWork.Tag = 0;
    return fWork;
}

// The work bitmaps of the renderer, kept per object between renderings: the object drawn in its
// colours (a 32-bit colour layer) and its coverage (an 8-bit alpha layer), in drawing pixels,
// with where it was blended last. A repaint that changes nothing blends them again without
// drawing the objects.
#pragma once

#include <QImage>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

// Tag of a work bitmap whose drawing may be reused.
constexpr int32_t kMaskValidTag = 76938;

struct TIEVWorkBitmap {
    QImage Colour;  // Format_RGB32
    QImage Alpha;   // Format_Grayscale8, same size
    int32_t Tag = 0;
    // Offset of the blend from the object's zoomed left/top and the view's origin, the blended
    // size, and where the blended part lies inside the bitmap.
    int32_t StoredX = 0;
    int32_t StoredY = 0;
    int32_t StoredWidth = 0;
    int32_t StoredHeight = 0;
    int32_t SourceX = 0;
    int32_t SourceY = 0;
    // What a reuse blends: the stored part premultiplied by its alpha, and per row the first and
    // one past the last column whose alpha is not 0.
    QImage Blit;  // Format_ARGB32_Premultiplied
    std::vector<std::pair<int32_t, int32_t>> Spans;
    bool Valid() const { return Tag == kMaskValidTag; }
};

// A work bitmap whose memory only grows: the images of each use are views of it.
class TIEVScratchBitmap {
public:
    TIEVWorkBitmap& Prepare(QSize size);

private:
    std::vector<uint32_t> fColour;
    std::vector<uint8_t> fAlpha;
    TIEVWorkBitmap fWork;
};

class TIEVMaskCache {
public:
    // The work bitmap of an object identity at this size: made on first request, resized (its
    // pixels then undefined) when the size changed.
    TIEVWorkBitmap& Get(int32_t identity, int32_t width, int32_t height);
    TIEVWorkBitmap* Find(int32_t identity);
    void Invalidate(int32_t identity);
    // Frees the bitmap of an identity (an object that goes).
    void Remove(int32_t identity) { fBitmaps.erase(identity); }
    void InvalidateAll();
    // Frees the bitmaps of identities not listed; every bitmap left is stale afterwards.
    void Purge(const std::vector<int32_t>& liveIdentities);
    void Clear() { fBitmaps.clear(); }
    int32_t Count() const { return int32_t(fBitmaps.size()); }

private:
    std::unordered_map<int32_t, std::unique_ptr<TIEVWorkBitmap>> fBitmaps;
};

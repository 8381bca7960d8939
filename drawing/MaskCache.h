// The work bitmaps of the renderer: the object drawn in its colours (a 32-bit colour layer) and
// its coverage (an 8-bit alpha layer), in drawing pixels. What was blended is kept per object
// between renderings, with where it was blended: a repaint that changes nothing blends it again
// without drawing the objects.
#pragma once

#include <QImage>
#include <QList>
#include <QRect>

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <unordered_map>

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
    QList<std::pair<int32_t, int32_t>> Spans;  // shared when copied
    // The zoom it was drawn at, and where it is complete: everywhere when Whole, else within
    // CompleteArea (drawing pixels relative to the object's zoomed top-left corner).
    double Zoom = 1;
    QRect CompleteArea;
    bool Whole = true;
    bool Valid() const { return Tag == kMaskValidTag; }
};

// A work bitmap whose memory only grows: the images of each use are views of it.
class TIEVScratchBitmap {
public:
    TIEVWorkBitmap& Prepare(QSize size);
    TIEVWorkBitmap& Work() { return fWork; }
    // The pixels its memory holds, and giving that memory back.
    size_t Capacity() const { return fColourSize; }
    void Release();

private:
    // Not cleared when they grow: every use fills what it draws on.
    std::unique_ptr<uint32_t[]> fColour;
    std::unique_ptr<uint8_t[]> fAlpha;
    size_t fColourSize = 0, fAlphaSize = 0;
    TIEVWorkBitmap fWork;
};

// The kept drawings, by object identity, bounded by their total bytes: beyond the budget the
// drawings of objects under the renderer's base frame go first (while the base holds, no paint
// blends them), then the drawings already shown in the current frame, the latest first, then
// the least recently drawn; they are drawn again when they are next shown. A frame of more
// drawings than the budget holds so keeps the drawings it shows later instead of making each
// drawing push out the next one it needs. A drawing that goes stale is freed at once: only its
// pixels could serve again, and they are out of date.
//
// Every identity has a version that changes whenever its object's drawing goes stale, also when
// no drawing was kept; a drawing let go for room changes nothing. What was drawn from an object
// is current while its version is the one it was drawn at.
class TIEVMaskCache {
public:
    static constexpr int64_t kDefaultBudget = int64_t(256) << 20;

    // A pass over the objects begins.
    void BeginFrame() { ++fFrame; }
    int64_t Frame() const { return fFrame; }
    // The valid drawing of an identity, now the most recently drawn; nullptr when there is none.
    TIEVWorkBitmap* Use(int32_t identity);
    // The same without touching its age.
    TIEVWorkBitmap* Find(int32_t identity);
    // Keeps a finished drawing (its premultiplied copy, spans and offsets; no work layers) as the
    // most recently drawn. A drawing larger than the whole budget is not kept.
    void Keep(int32_t identity, TIEVWorkBitmap&& drawing);
    void Invalidate(int32_t identity) { Remove(identity); }
    // Frees the drawing of an identity (an object that changed or goes).
    void Remove(int32_t identity);
    // Frees the drawing of an identity whose object has not changed (it is being drawn again).
    void Release(int32_t identity) { Drop(identity); }
    void InvalidateAll() { Clear(); }
    void Clear();
    // Frees the drawings of the identities for which live answers false (objects that went).
    void Purge(const std::function<bool(int32_t identity)>& live);
    // The version of an identity's drawing, and whether it changed since the frame before the
    // current one began.
    uint64_t Version(int32_t identity) const;
    bool ChangedLately(int32_t identity) const;
    // The drawing of an identity serves no paint while the base frame holds: it goes first.
    void MarkUnderBase(int32_t identity);
    int32_t Count() const { return int32_t(fEntries.size()); }
    // The bytes the kept drawings hold.
    int64_t Bytes() const { return fBytes; }
    int64_t Budget() const { return fBudget; }
    // A smaller budget drops the least recently drawn at once.
    void SetBudget(int64_t bytes);

private:
    struct TEntry {
        TIEVWorkBitmap Drawing;
        int64_t Bytes = 0;
        std::list<int32_t>::iterator Age;
        int64_t Frame = 0;  // the last frame that kept or showed it
        bool UnderBase = false;  // Age is in fUnderAge
    };
    struct TVersion {
        uint64_t Value = 0;
        int64_t Frame = -2;  // the frame current when it changed
    };
    void Trim(int64_t budget);
    // Frees a drawing without changing its identity's version.
    void Drop(int32_t identity);
    void Touch(int32_t identity);

    std::unordered_map<int32_t, TEntry> fEntries;
    std::list<int32_t> fAge;       // the most recently drawn first
    std::list<int32_t> fUnderAge;  // the drawings under the base frame, the most recently marked first
    std::unordered_map<int32_t, TVersion> fVersions;
    TVersion fEpoch;  // changes with every drawing at once
    uint64_t fNextVersion = 1;
    int64_t fBytes = 0;
    int64_t fBudget = kDefaultBudget;
    int64_t fFrame = 0;
};

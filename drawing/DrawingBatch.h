// Where the renderer blends, how a work bitmap is blended there, and the batch of object
// drawings that are finished together: drawings that read nothing of the canvas wait in z-order
// until the batch is full, then their soft shadows and kept copies are made on the workers, one
// drawing per worker, and they are blended in z-order on the calling thread.
#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "drawing/MaskCache.h"

class TIEBitmap;

// Where the renderer blends: rows of blue, green, red pixels of 3 bytes (a picture) or 4 bytes
// (the back buffer).
struct TIEVCanvas {
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t BytesPerPixel = 4;
    QRect Clip;  // nothing outside is written
    uint8_t* Bits = nullptr;
    ptrdiff_t Stride = 0;
    TIEBitmap* Bitmap = nullptr;
    uint8_t* Row(int32_t y) const;
    // A 32-bit image (converted when it is not one).
    static TIEVCanvas FromImage(QImage& image, const QRect& clip);
    // A 24-bit picture in memory.
    static TIEVCanvas FromBitmap(TIEBitmap& bitmap);
};

// Rectangle source of the work bitmap onto the canvas at drawing pixel at, halved with the
// Lanczos-2 kernel for factor 2.
void IEVBlendWork(TIEVCanvas& canvas, const TIEVWorkBitmap& work, const QRect& source, QPoint at, int32_t factor);
// A kept drawing at canvas pixel at.
void IEVBlendKept(TIEVCanvas& canvas, const TIEVWorkBitmap& kept, QPoint at);

// The soft shadow of one drawing, in drawing pixels.
struct TIEVShadowJob {
    enum TKind { Paint, Gray, Shade };
    bool Enabled = false;
    TKind Kind = Gray;
    int32_t Radius = 0, OffsetX = 0, OffsetY = 0;
    uint8_t Strength = 0;
    bool PaintOver = false;  // a clear memo drawn in two passes
};
// Adds the shadow to the work bitmap from its alpha channel; the drawing pixels to blend, draw
// grown by the shadow's margin and cut to the work bitmap (at workOrigin).
QRect IEVAddShadow(TIEVWorkBitmap& work, QPoint workOrigin, const QRect& draw, const TIEVShadowJob& shadow);

// What a later repaint blends without drawing: the part draw (drawing pixels) of the work bitmap
// at workArea, premultiplied, placed relative to objectOrigin (the drawing pixel of the object's
// zoomed top-left corner).
struct TIEVKeepPlace {
    QPoint ObjectOrigin;
    double Zoom = 1;
    // The drawing pixels, relative to ObjectOrigin, where the drawing is complete; Whole when
    // nothing of the object was cut away.
    QRect CompleteArea;
    bool Whole = true;
};
TIEVWorkBitmap IEVKeptDrawing(const TIEVWorkBitmap& work, const QRect& draw, const QRect& workArea,
                              const TIEVKeepPlace& place);

// The shadow and the kept copy of a drawing made in work at workArea, of which draw is the part
// to blend; the drawing pixels it covers with its shadow in draw.
TIEVWorkBitmap IEVFinishDrawing(TIEVWorkBitmap& work, const QRect& workArea, QRect& draw, const TIEVShadowJob& shadow,
                                bool keep, const TIEVKeepPlace& place);

// A drawing whose shadow and kept copy are made elsewhere than where it was drawn: it holds its
// work bitmap.
struct TIEVDrawingJob {
    std::unique_ptr<TIEVScratchBitmap> Work;
    QRect WorkArea;
    QRect Draw;
    TIEVShadowJob Shadow;
    int32_t Key = 0;
    uint64_t Version = 0;  // of the key's drawing when it was made
    TIEVKeepPlace Place;
};

// Drawings waiting to be blended in z-order: the new drawings' shadows and kept copies are made
// on the workers, one drawing per worker at a time, so that a drawing's own blur runs on its
// worker; then everything is blended in order and the new drawings are kept.
class TIEVDrawingBatch {
public:
    // At most this many drawings, or this many work pixels, wait in one batch.
    static constexpr int32_t kMaxDrawings = 256;
    static constexpr int64_t kMaxPixels = int64_t(4) << 20;

    explicit TIEVDrawingBatch(TIEVMaskCache& cache) : fCache(cache) {}

    // A kept drawing to blend again at canvas pixel at (its pixels are shared: the cache may let
    // it go before the batch is finished).
    void AddKept(const TIEVWorkBitmap& kept, QPoint at);
    // The work bitmap in which the next drawing is made: its memory serves batch after batch of
    // one pass, so that a pass over many objects does not allocate for each.
    TIEVWorkBitmap& NextWork(QSize size);
    // The drawing just made in NextWork's bitmap at workArea: the part draw is blended with factor
    // after its shadow is added, and kept under key when keep is set.
    void AddDrawing(const QRect& workArea, const QRect& draw, int32_t factor, const TIEVShadowJob& shadow, bool keep,
                    int32_t key, const TIEVKeepPlace& place);
    bool Empty() const { return fItems.empty(); }
    int64_t Pixels() const { return fPixels; }
    // The new drawings to keep, taken out to be finished elsewhere with their work bitmaps; the
    // batch is then empty. For a pass that blends nothing.
    std::vector<TIEVDrawingJob> TakeNew();
    bool Full() const { return int32_t(fItems.size()) >= kMaxDrawings || fPixels >= kMaxPixels; }
    // Makes the shadows and kept copies, blends every waiting drawing onto canvas in the order
    // added (nothing without a canvas) and keeps the new drawings; the batch is then empty. A
    // drawing whose shadow or copy fails is left out. Returns the new drawings finished.
    int32_t Finish(TIEVCanvas* canvas);

private:
    struct TItem {
        TIEVWorkBitmap Kept;  // an earlier drawing (its Blit set), or
        QPoint At;
        TIEVWorkBitmap* Work = nullptr;  // a new one
        QRect WorkArea;
        QRect Draw;
        int32_t Factor = 1;
        TIEVShadowJob Shadow;
        bool Keep = false;
        int32_t Key = 0;
        TIEVKeepPlace Place;
        TIEVWorkBitmap Copy;
        bool Failed = false;
    };
    // The part of a new drawing that may run on a worker.
    static void Complete(TItem& item);

    TIEVMaskCache& fCache;
    std::vector<TItem> fItems;
    int64_t fPixels = 0;
    std::vector<std::unique_ptr<TIEVScratchBitmap>> fWorks;  // one a new drawing of the batch
    int32_t fDrawings = 0;
};

// The rendering pipeline of the vector layer. Objects are visited in z-order; each is drawn into
// a work bitmap (a mask pass whose grey level becomes the alpha channel, then a colour pass over
// a layer filled with its main colour), gets its soft shadow or, for a blur highlighter, the
// blurred picture under it, and is blended onto the canvas. Drawings that read nothing of the
// canvas are finished in batches, their shadows made in parallel (DrawingBatch.h). What was
// blended is kept per object, within the mask cache's budget of bytes, and blended again while
// nothing changed and the zoom is the same. The same routine draws on the screen (at the view's
// zoom, into the back buffer) and into a picture when the objects are merged (at 100 %).
#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>

#include <cstdint>
#include <functional>

#include "drawing/DrawingBatch.h"
#include "drawing/MaskCache.h"
#include "drawing/VectorLayer.h"
#include "drawing/VectorObject.h"

class QPainter;
class TIEBitmap;
struct TIEVPaintContext;

class TIEVRenderer {
public:
    explicit TIEVRenderer(TVaruzIrVect& layer) : fLayer(layer) {}

    // One object (hobj >= 0) or all (hobj -1) onto the canvas. Target is the picture under the
    // objects (the blur highlighter and magnifiers read it).
    void DrawObjects(TIEBitmap* target, bool merging, bool useCacheWhileMerging, int32_t hobj, bool antialias,
                     TIEVCanvas& canvas);
    // Every object into the picture at 100 %, whatever its pixel format.
    void DrawOnBitmap(TIEBitmap& bitmap, bool antialias);
    // The number of objects shown in the view whose drawing is not kept and could be.
    int32_t DrawingsToMake();
    // Makes and keeps the drawings of the objects shown in the view, without showing them, so that
    // the next paint only blends; progress(done, total) follows each batch and stops the work
    // when it answers false. False when stopped.
    bool MakeDrawings(const std::function<bool(int32_t done, int32_t total)>& progress);
    // The rectangle, bitmap pixels, that the drawing of one object may touch.
    TIEVRect ObjectDrawBounds(TIEVObject& object);
    bool IsObjectVisible(TIEVObject& object, bool checkArea, int32_t factor, bool onScreen);
    // The measure or angle being created, over the view.
    void DrawPreview(QPainter& p, TIEVRubberKind kind, QPoint from, QPoint to);

    // Drawing pixels of a bitmap coordinate.
    int32_t ObjToDrawX(int32_t x, bool onScreen, int32_t factor) const;
    int32_t ObjToDrawY(int32_t y, bool onScreen, int32_t factor) const;

private:
    struct TPass;
    void RunPass(TPass& pass, int32_t hobj);
    // A pass over the view that only makes drawings.
    TPass ViewPass(TIEVCanvas& canvas);
    TIEVPaintContext PaintContext(TIEVWorkBitmap& work, const QRect& area, int32_t factor, const TPass& pass);
    // What a memo was before it was turned into its balloon for drawing.
    struct TMemoBalloon {
        TIEVObjectKind Kind;
        int32_t UserTag;
        int32_t PenColor;
    };
    void DrawOne(TIEVObject& object, int32_t hobj, int32_t factor, TPass& pass);
    // The kept drawing of the object when it serves this pass, else nullptr.
    TIEVWorkBitmap* KeptFor(const TIEVObject& object, int32_t hobj, int32_t key, const TPass& pass);
    void RenderWork(TIEVObject& object, int32_t hobj, int32_t factor, TPass& pass, const TMemoBalloon* memo,
                    int32_t cacheKey);
    // An object that reads the canvas under it (a highlighter, a clear memo), drawn and blended
    // at once after the waiting drawings.
    void RenderOverCanvas(TIEVObject& object, int32_t hobj, int32_t factor, TPass& pass, const QRect& work);
    // Any other object: drawn into a bitmap of its own, finished with its batch.
    void RenderIntoBatch(TIEVObject& object, int32_t hobj, int32_t factor, TPass& pass, const TMemoBalloon* memo,
                         int32_t cacheKey, const QRect& work, bool clipped);
    // Finishes and blends what waits in the batch.
    void FlushBatch(TPass& pass);
    // The parts of RenderWork, in the order it runs them.
    QRect FullArea(const TIEVRect& bounds, int32_t factor, const TPass& pass) const;
    // The part of the object's reach that is drawn; factor drops to 1 when a supersampled work
    // bitmap would be too large.
    QRect WorkArea(const TIEVRect& bounds, const TIEVSoftShadow& shadow, int32_t& factor, const TPass& pass,
                   const QRect& clip) const;
    // The coverage in the object's opacity; true when something was drawn.
    bool DrawMask(TIEVObject& object, int32_t hobj, TIEVWorkBitmap& work, TIEVPaintContext& ctx, const QRect& area);
    void DrawHighlighterBackground(const TIEVObject& object, TIEVWorkBitmap& work, const QRect& area, const TPass& pass);
    // The real colours, and a memo's text over its balloon; true when that text was drawn.
    bool DrawColours(TIEVObject& object, int32_t hobj, TIEVWorkBitmap& work, TIEVPaintContext& ctx, const QRect& area,
                     bool backgroundCopy, const TMemoBalloon* memo, double scale);
    // The drawing pixels to blend.
    QRect DrawnRect(const TIEVObject& object, int32_t factor, double scale, const QRect& area, const TPass& pass) const;
    // The soft shadow of the object as this pass draws it.
    TIEVShadowJob ShadowOf(const TIEVObject& object, int32_t factor, bool clearMemo, int32_t passes,
                           const TPass& pass) const;
    // The drawing pixel of the object's zoomed top-left corner.
    QPoint ObjectOrigin(const TIEVObject& object, const TPass& pass) const;

    TVaruzIrVect& fLayer;
    TIEVScratchBitmap fScratch;
};

// Free parts of the pipeline.
// Every alpha byte becomes the red byte of its pixel.
void IECopyRedToAlpha(const QImage& colour, QImage& alpha);
// The colour with its lightness multiplied by factor.
uint32_t IEShadeColor(uint32_t colour, double factor);
// The colour is a darker shade of base (0x555555 always, white never).
bool IEIsShadeOf(uint32_t base, uint32_t colour);
// Sub-pixel correction of outlines at 200 % and 400 %.
int32_t IEZoomPixelNudge(const TIEVObject& object, int32_t scalePercent);
// Radius of the blur highlighter for the screen's pixels per inch.
double IEHighlighterBlurRadius(int32_t ppi);
// Pen width at a drawing scale: the stored width, or with zoomed widths Ceil(max(width x scale, 1)).
int32_t IEZoomedPenWidth(const TIEVObject& object, double scale, bool zoomWidths);

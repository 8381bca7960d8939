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
#include <vector>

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
    // The rectangle, bitmap pixels, that the drawing of one object may touch.
    TIEVRect ObjectDrawBounds(TIEVObject& object);
    bool IsObjectVisible(TIEVObject& object, bool checkArea, int32_t factor, bool onScreen);
    // The measure or angle being created, over the view.
    void DrawPreview(QPainter& p, TIEVRubberKind kind, QPoint from, QPoint to);

    // Drawing pixels of a bitmap coordinate.
    int32_t ObjToDrawX(int32_t x, bool onScreen, int32_t factor) const;
    int32_t ObjToDrawY(int32_t y, bool onScreen, int32_t factor) const;

    // The drawings of the objects shown in the view, made ahead of the next paint a part at a
    // time (DrawingMaker.h), so that the paint only blends them.
    // The objects the next paint draws and whose drawing is not kept and could be, in z-order:
    // those above the base frame while it holds, else every one shown.
    std::vector<int32_t> HandlesToMake();
    // Draws those of the handles from next on into work bitmaps of their own, as the next paint
    // would: the first always, the others until the budget of work pixels is spent or keepGoing
    // answers false; next moves past the handles done. Returns the drawings made, each to be
    // finished (IEVFinishDrawing) and kept under its key.
    std::vector<TIEVDrawingJob> MakeDrawingJobs(const std::vector<int32_t>& handles, size_t& next,
                                                int64_t pixelBudget, const std::function<bool()>& keepGoing);

private:
    struct TPass;
    void RunPass(TPass& pass, int32_t hobj);
    // One object of the z-order in its place in the pass (hobj: the pass draws only it).
    void DrawInPass(int32_t h, int32_t hobj, TPass& pass);

    // The base frame: the canvas of a paint after the lowest objects of the z-order, with what
    // drew it. A paint whose view, picture and lowest objects are those of the base starts from
    // it and draws only the objects above, so a paste on top of many objects costs only its
    // own. It grows to the first object that changed since the frame before (or that reads
    // the canvas under it, or is being edited), so that an object that keeps changing is drawn
    // over it rather than making it anew each time.
    struct TBaseObject {
        int32_t Handle = -1;
        int32_t Identity = 0;
        uint64_t Version = 0;
        int32_t X1 = 0, Y1 = 0, X2 = 0, Y2 = 0, TailX = 0, TailY = 0;
        uint8_t Style = 0;
        bool operator==(const TBaseObject&) const = default;
    };
    struct TBase {
        QImage Under;   // the canvas as the view drew it, before any object
        QImage Pixels;  // the canvas after Objects
        std::vector<TBaseObject> Objects;
        double Zoom = 0;
        int32_t OriginX = 0, OriginY = 0;
    };
    // A pass whose canvas a base may serve: every object of a paint of the whole view.
    bool BaseServes(const TPass& pass, int32_t hobj) const;
    // What the base would hold of the object now.
    TBaseObject BaseObjectOf(int32_t h, TIEVObject& object);
    // The objects the base holds while none of them changed and the view is the same (the
    // picture is not compared), else 0.
    size_t BaseHeldFor(const TPass& pass);
    // Whether the object may go into the base (it has not changed lately and draws the same over
    // any canvas).
    bool Settled(int32_t h, TIEVObject& object, bool spot);
    // Starts the canvas from the base when it holds and the view drew the same picture under it;
    // the objects it holds, 0 when it does not serve (or holds more than the shown ones).
    size_t StartFromBase(TPass& pass, size_t shown);
    // The canvas as it is now, after the first count objects, becomes the base.
    void TakeBase(TPass& pass, size_t count, QImage&& under);

    TBase fBase;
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

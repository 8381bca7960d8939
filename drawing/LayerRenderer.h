// The rendering pipeline of the vector layer. Objects are visited in z-order; each is drawn into
// a work bitmap (a mask pass whose grey level becomes the alpha channel, then a colour pass over
// a layer filled with its main colour), gets its soft shadow or, for a blur highlighter, the
// blurred picture under it, and is blended onto the canvas. What was blended is kept per object,
// within the mask cache's budget of bytes, and blended again when nothing changed. The same routine draws on the screen
// (at the view's zoom, into the back buffer) and into a picture when the objects are merged
// (at 100 %).
#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>

#include <cstddef>
#include <cstdint>

#include "drawing/MaskCache.h"
#include "drawing/VectorLayer.h"
#include "drawing/VectorObject.h"

class QPainter;
class TIEBitmap;
struct TIEVPaintContext;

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

private:
    struct TPass;
    // What a memo was before it was turned into its balloon for drawing.
    struct TMemoBalloon {
        TIEVObjectKind Kind;
        int32_t UserTag;
        int32_t PenColor;
    };
    void DrawOne(TIEVObject& object, int32_t hobj, int32_t factor, TPass& pass);
    void RenderWork(TIEVObject& object, int32_t hobj, int32_t factor, TPass& pass, const TMemoBalloon* memo,
                    int32_t cacheKey);
    // The parts of RenderWork, in the order it runs them.
    QRect FullArea(const TIEVRect& bounds, int32_t factor, const TPass& pass) const;
    // The part of the object's reach that is drawn; factor drops to 1 when a supersampled work
    // bitmap would be too large.
    QRect WorkArea(const TIEVRect& bounds, const TIEVSoftShadow& shadow, int32_t& factor, const TPass& pass) const;
    // The coverage in the object's opacity; true when something was drawn.
    bool DrawMask(TIEVObject& object, int32_t hobj, TIEVWorkBitmap& work, TIEVPaintContext& ctx, const QRect& area);
    void DrawHighlighterBackground(const TIEVObject& object, TIEVWorkBitmap& work, const QRect& area, const TPass& pass);
    // The real colours, and a memo's text over its balloon; true when that text was drawn.
    bool DrawColours(TIEVObject& object, int32_t hobj, TIEVWorkBitmap& work, TIEVPaintContext& ctx, const QRect& area,
                     bool backgroundCopy, const TMemoBalloon* memo, double scale);
    // The drawing pixels to blend.
    QRect DrawnRect(const TIEVObject& object, int32_t factor, double scale, const QRect& area, const TPass& pass) const;
    // The soft shadow added to the work bitmap; the drawing pixels to blend with it.
    QRect AddShadow(const TIEVObject& object, TIEVWorkBitmap& work, const QRect& draw, const QRect& area,
                    int32_t factor, bool clearMemo, int32_t passes, const TPass& pass);
    // What a later repaint blends without drawing: the blended part of the work bitmap,
    // premultiplied, and where it goes.
    TIEVWorkBitmap StoreDrawing(const TIEVWorkBitmap& work, const QRect& draw, const QRect& area,
                                const TIEVObject& object, const TPass& pass);
    void BlendCached(TIEVWorkBitmap& work, TIEVObject& object, TPass& pass);
    // Rectangle source of the work bitmap onto the canvas at drawing pixel at (halved for factor 2).
    void Blend(const TIEVWorkBitmap& work, const QRect& source, QPoint at, int32_t factor, TPass& pass);
    // The kept drawing of an earlier pass at canvas pixel at.
    void BlendStored(const TIEVWorkBitmap& work, QPoint at, TPass& pass);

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

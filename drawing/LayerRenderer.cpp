/*
 * Draws the layer's objects in z-order, either on the screen at the view's zoom or merged into a
 * picture at full size, and can make their drawings ahead of a paint. A pass takes each object
 * from the mask cache or draws it into a work bitmap, first in grey for its alpha (not for
 * pictures) and then in colour; the batch adds the shadow, blends and keeps a copy. Objects that
 * read the canvas first force out the waiting drawings. In large drawings the lowest settled
 * objects are also held as a base frame. Drawing changes object fields for a while, so passes must
 * not overlap.
 */
#include "drawing/LayerRenderer.h"

#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "drawing/DrawingLog.h"
#include "drawing/MaskCache.h"
#include "drawing/ObjectBoxes.h"
#include "drawing/ObjectGeometry.h"
#include "drawing/ObjectPainter.h"
#include "drawing/ShapePrimitives.h"
#include "imaging/CoreServices.h"
#include "imaging/HslColor.h"
#include "imaging/IENumeric.h"
#include "imaging/TIEBitmap.h"
#include "platform/qt/ErrorGuards.h"
#include "processing/core/IEGaussianBlur.h"
#include "drawing/LayerGeometry.h"

namespace {

// Work bitmaps larger than this are drawn without supersampling: a big object merged into a big
// picture would otherwise need four times its pixels.
constexpr int64_t kMaxSupersampledPixels = int64_t(32) << 20;

bool IsBoxOrPolyline(const TIEVObject& o) { return o.Kind == vokBox || o.Kind == vokPolyline; }

QRgb Rgb32(uint32_t colour)
{
    TRGBTriple c;
    IEColorToRGB(colour, c);
    return qRgb(c.r, c.g, c.b);
}

}  // namespace

// ---- Free parts ----

void IECopyRedToAlpha(const QImage& colour, QImage& alpha)
{
    // The mask was drawn in grey, so red stands for every channel: 0xFF808080 gives alpha 0x80.
    // Just the area common to both images is copied, and each image steps by its own row length
    // because rows may be padded.
    const int32_t w = std::min(colour.width(), alpha.width()), h = std::min(colour.height(), alpha.height());
    const uchar* cb = colour.constBits();
    uchar* ab = alpha.bits();
    const qsizetype cs = colour.bytesPerLine(), as = alpha.bytesPerLine();
    for (int32_t y = 0; y < h; ++y) {
        const auto* c = reinterpret_cast<const uint32_t*>(cb + y * cs);
        uint8_t* a = ab + y * as;
        for (int32_t x = 0; x < w; ++x)
            a[x] = uint8_t(c[x] >> 16);
    }
}

// Scales the lightness alone, so a factor below 1 darkens while hue and saturation stay. The two
// byte orders differ: the HSL conversion takes red in the high byte, while the colour returned has
// red in the low byte.
uint32_t IEShadeColor(uint32_t colour, double factor)
{
    TRGBTriple c;
    IEColorToRGB(colour, c);
    double h, s, l;
    IERGB2HSL(h, s, l, int32_t(c.r) << 16 | int32_t(c.g) << 8 | c.b);
    TRGB out;
    IEHSL2RGB(out, h, s, l * factor);
    return uint32_t(out.r) | uint32_t(out.g) << 8 | uint32_t(out.b) << 16;
}

bool IEIsShadeOf(uint32_t base, uint32_t colour)
{
    if ((colour & 0xFFFFFF) == 0x555555)
        return true;
    if ((colour & 0xFFFFFF) == 0xFFFFFF)
        return false;
    // Tries nine shades from 0.8 down to 0.4 and allows each channel to be off by up to 4, which
    // absorbs rounding in the HSL conversion. If a shade has a channel of 100, a colour with 96 to
    // 104 there still matches.
    for (double f : {0.8, 0.75, 0.7, 0.65, 0.6, 0.55, 0.5, 0.45, 0.4}) {
        const uint32_t s = IEShadeColor(base, f);
        bool close = true;
        for (int shift : {0, 8, 16})
            close = close && std::abs(int32_t(s >> shift & 0xFF) - int32_t(colour >> shift & 0xFF)) < 5;
        if (close)
            return true;
    }
    return false;
}

// Percentages other than 200 and 400 give 0. At 400 the pen width decides for most kinds: an
// ellipse with pen 3 gets 1 and with pen 4 gets 3, while pen 0, though even, gets 1 through the
// test for widths below 2.
int32_t IEZoomPixelNudge(const TIEVObject& o, int32_t percent)
{
    const bool box = o.Kind == vokBox && !o.AltMode;
    if (percent != 400) {
        const bool kinds = box || o.Kind == vokEllipse || o.Kind == vokLine || o.Kind == vokText ||
                           o.Kind == vokPolyline || o.Kind == vokMemo;
        return kinds && percent == 200 ? 1 : 0;
    }
    if (o.Kind == vokLine || box || o.Kind == vokPolyline || o.Kind == vokMemo)
        return o.PenWidth % 2 != 0 ? 2 : 0;
    if (o.Kind == vokEllipse)
        return o.PenWidth % 2 != 0 || o.PenWidth < 2 ? 1 : 3;
    if (o.Kind == vokText)
        return 2;
    return 0;
}

// A table of steps without interpolation: 143 ppi still gives 4.25 and 144 gives 4.75.
double IEHighlighterBlurRadius(int32_t ppi)
{
    if (ppi >= 240)
        return 7.0;
    if (ppi >= 216)
        return 6.5;
    if (ppi >= 192)
        return 6.0;
    if (ppi >= 168)
        return 5.25;
    if (ppi >= 144)
        return 4.75;
    if (ppi >= 120)
        return 4.25;
    return 3.75;
}

// Rounding up with a minimum of 1 keeps a thin pen from vanishing when zoomed out: width 3 at
// scale 0.25 is 0.75 and becomes 1, at 1.5 it is 4.5 and becomes 5. Without zoomed widths even a
// width of 0 is returned as it is.
int32_t IEZoomedPenWidth(const TIEVObject& o, double scale, bool zoomWidths)
{
    if (!zoomWidths)
        return o.PenWidth;
    return int32_t(std::ceil(std::max(o.PenWidth * scale, 1.0)));
}

// ---- Renderer ----

struct TIEVRenderer::TPass {
    // The picture that painters may consult. It need not be the memory drawn on: with magnifiers
    // present, Canvas is a copy and this is the original.
    TIEBitmap* Target = nullptr;
    bool Merging = false;
    bool UseCacheWhileMerging = false;
    bool Antialias = false;
    bool OnScreen = true;
    double Zoom = 1;
    // Canvas position of the picture's pixel (0, 0), negative once the view is scrolled past it; 0
    // when merging.
    int32_t ClientOriginX = 0;
    int32_t ClientOriginY = 0;
    TIEVCanvas* Canvas = nullptr;
    // Where drawings are made: the whole canvas, also when only a part of it is painted, so that
    // what is made can be kept.
    QRect Area;
    std::unique_ptr<TIEVDrawingBatch> Batch;
    // Drawings are only made, not blended (the canvas has no pixels), and handed off here.
    bool MakeOnly = false;
    std::vector<TIEVDrawingJob>* HandedOff = nullptr;
    // An antialiased pass neither reads nor fills the cache, and a merge does so only when asked.
    bool Cacheable() const { return !Antialias && (!Merging || UseCacheWhileMerging); }
};

namespace {

// Objects that read the canvas under them: a highlighter tints what lies there, a clear memo
// shows it through its text. They are drawn in their place in z-order and never kept.
bool ReadsCanvas(const TIEVObject& o)
{
    return (o.Kind == vokMemo && o.BrushStyle == 1) || (IsBoxOrPolyline(o) && o.AltMode);
}

// A picture drawn over a highlighter spot of its own.
bool HasHighlightSpot(const TIEVObject& o)
{
    return o.Kind == vokPicture && o.PictureFrac1 && o.PictureFrac2 && o.PictureFlag5;
}

// The base frame serves only drawings of this many objects: below, blending their kept
// drawings costs less than keeping two copies of the canvas.
constexpr size_t kBaseMinObjects = 256;

}  // namespace

// Maps a picture coordinate to a drawing pixel. The factor is applied after the view's mapping, so
// client position 15 is drawing pixel 30 in a work bitmap of double size.
int32_t TIEVRenderer::ObjToDrawX(int32_t x, bool onScreen, int32_t factor) const
{
    return (onScreen ? fLayer.BitmapToClientX(x) : x) * factor;
}

int32_t TIEVRenderer::ObjToDrawY(int32_t y, bool onScreen, int32_t factor) const
{
    return (onScreen ? fLayer.BitmapToClientY(y) : y) * factor;
}

// The widest reach of an object in picture pixels, from which its work bitmap is sized: whatever
// is drawn beyond it is lost. The margin is added last, so each kind first chooses its box and may
// then raise the margin for what sticks out of it.
TIEVRect TIEVRenderer::ObjectDrawBounds(TIEVObject& o)
{
    int32_t margin = std::max(6, 2 * o.PenWidth + 6);
    const bool ends = o.LineStartMode != 0 || o.LineEndMode != 0;
    // Line ends reach further than the stroke itself. For pen 10 this gives 10 + 20 = 30 against
    // the ordinary 26; for pen 3 both are 12.
    const int32_t endMargin = std::max(6, std::max(o.PenWidth, 6) + 2 * o.PenWidth);
    TIEVRect r;
    if (o.Kind == vokLine) {
        r = IELineBounds(o, o.LineShape == 100 ? fLayer.GetCurvePoints(o) : nullptr, IEVectGripScale);
        if (ends)
            margin = endMargin;
    } else if (o.Kind == vokMemo || o.UserTag == kMemoBalloonTag) {
        r = IECalloutBounds(o);
    } else {
        r = IEOrderedRect(o);
        if (o.Kind == vokPolyline && !o.AltMode && ends)
            margin = endMargin;
        if (o.Kind == vokEllipse && o.HasTail)
            IEExtendRect(r, o.TailX, o.TailY);
        // Measures draw beyond their line: ruler ticks and labels, the angle's arms and value.
        if (o.Kind == vokAngleMeasure) {
            for (int32_t i = 0; i < IEDefinedPoints(o.AnglePoints); ++i)
                IEExtendRect(r, o.AnglePoints[size_t(i)].X, o.AnglePoints[size_t(i)].Y);
            margin = std::max(margin, 80);
        }
        if (o.Kind == vokMeasureLine) {
            const int32_t font = o.FontRecord ? std::abs(o.FontRecord->lfHeight) : 12;
            margin = std::max(margin, 3 * font + 60);
        }
    }
    // The larger offset is added on all four sides. Offsets of 3 and 5 with radius 4 add 5 + 10 =
    // 15.
    if (o.SoftShadow.Enabled)
        margin += std::max(std::abs(o.SoftShadow.OffsetX), std::abs(o.SoftShadow.OffsetY)) +
                  IEVRound(o.SoftShadow.Radius * 2.5);
    if (o.Kind == vokPicture && o.PictureFrac1 && o.PictureFrac2 && o.PictureFlag5)
        margin = std::max(margin, 60);
    // The extra 1 turns the inclusive right and bottom into exclusive ones, as FullArea takes the
    // size from a plain difference.
    return {r.Left - margin, r.Top - margin, r.Right + margin + 1, r.Bottom + margin + 1};
}

// Tests the object's flag and, with checkArea, whether it reaches the client area. The cheap test
// of its two corners comes first; the wider boxes are worked out when that one misses.
bool TIEVRenderer::IsObjectVisible(TIEVObject& o, bool checkArea, int32_t factor, bool onScreen)
{
    if (!o.Visible())
        return false;
    if (!checkArea)
        return true;
    auto toDraw = [&](const TIEVRect& r) {
        return QRect(QPoint(ObjToDrawX(r.Left, onScreen, factor), ObjToDrawY(r.Top, onScreen, factor)),
                     QPoint(ObjToDrawX(r.Right, onScreen, factor), ObjToDrawY(r.Bottom, onScreen, factor)))
            .normalized();
    };
    const QRect area(0, 0, fLayer.GetClientWidthExt() * factor, fLayer.GetClientHeightExt() * factor);
    QRect r = toDraw({o.X1, o.Y1, o.X2, o.Y2});
    const double scale = (onScreen ? fLayer.ZoomFactor() : 1.0) * factor;
    // Each pixel of a scaled picture covers several drawing pixels, so the far edge is the start
    // of the next pixel less one. At zoom 4 with the view at its origin, a picture from 0 to 9
    // reaches 39, not 36.
    if (o.Kind == vokPicture && scale != 1) {
        const TIEVRect b = IEOrderedRect(o);
        r = QRect(QPoint(ObjToDrawX(b.Left, onScreen, factor), ObjToDrawY(b.Top, onScreen, factor)),
                  QPoint(ObjToDrawX(b.Right + 1, onScreen, factor) - 1, ObjToDrawY(b.Bottom + 1, onScreen, factor) - 1));
    }
    // A box at most one pixel thick, such as that of a horizontal line, is tested again one pixel
    // larger.
    if (r.intersects(area) || (r.width() <= 1 || r.height() <= 1 ? area.intersects(r.adjusted(0, 0, 1, 1)) : false))
        return true;
    // The corners miss the area, but a balloon's tail, a line's control points or a curved path
    // can still reach into it.
    if (o.Kind == vokMemo && (o.BrushStyle == 1 || o.UserTag == kMemoBalloonTag))
        return toDraw(IECalloutBounds(o)).adjusted(0, 0, 1, 1).intersects(area);
    if (o.UserTag == kMemoBalloonTag)
        return toDraw(IECalloutBounds(o)).adjusted(0, 0, 1, 1).intersects(area);
    if (o.Kind == vokLine && (o.HasCtrl1 || o.HasCtrl2))
        return toDraw(IELineBounds(o, nullptr, IEVectGripScale)).adjusted(0, 0, 1, 1).intersects(area);
    if (o.Kind == vokLine && o.LineShape == 100)
        if (TCurvedLinePoints* c = fLayer.GetCurvePoints(o); c && c->HasPath)
            return toDraw(c->Bounds).adjusted(0, 0, 1, 1).intersects(area);
    return false;
}

void TIEVRenderer::DrawObjects(TIEBitmap* target, bool merging, bool useCacheWhileMerging, int32_t hobj,
                               bool antialias, TIEVCanvas& canvas)
{
    TIEVObjectStore& store = fLayer.Store();
    if (antialias)
        fLayer.Interaction().Dragging = false;
    if (store.ObjectCount() == 0)
        return;
    TPass pass;
    pass.Target = target;
    pass.Merging = merging;
    pass.UseCacheWhileMerging = useCacheWhileMerging;
    pass.Antialias = antialias;
    // Merging works in the picture's own pixels, hence no view mapping, zoom 1 and origin 0.
    pass.OnScreen = !merging;
    pass.Zoom = merging ? 1.0 : fLayer.ZoomFactor();
    pass.ClientOriginX = merging ? 0 : fLayer.BitmapToClientX(0);
    pass.ClientOriginY = merging ? 0 : fLayer.BitmapToClientY(0);
    pass.Canvas = &canvas;
    RunPass(pass, hobj);
}

// Runs one pass over a single object or, for a negative hobj, over the whole z-order. The lowest
// objects may come from the base frame; the rest are drawn one by one while the loop watches how
// far a new base could reach. The pass must end with a flush, or the drawings still waiting in the
// batch would not appear.
void TIEVRenderer::RunPass(TPass& pass, int32_t hobj)
{
    TIEVObjectStore& store = fLayer.Store();
    pass.Area = QRect(0, 0, pass.Canvas->Width, pass.Canvas->Height);
    pass.Batch = std::make_unique<TIEVDrawingBatch>(fLayer.MaskCache());
    fLayer.MaskCache().BeginFrame();
    std::vector<int32_t> handles = hobj >= 0 ? std::vector<int32_t>{hobj} : store.ZOrder();
    if (hobj >= 0 && !store.IsLive(hobj))
        return;
    // The view can show just the lowest part of the z-order; a negative count means no limit.
    if (hobj < 0 && !pass.Merging && fLayer.ShownObjectCount() >= 0 &&
        size_t(fLayer.ShownObjectCount()) < handles.size())
        handles.resize(size_t(fLayer.ShownObjectCount()));
    const bool based = BaseServes(pass, hobj);
    const size_t held = based ? StartFromBase(pass, handles.size()) : 0;
    // A new base starts from the canvas as the view drew it, before any object.
    bool taking = based && held < handles.size() && handles.size() >= kBaseMinObjects &&
                  pass.Canvas->Clip == pass.Area;
    QImage under;
    // The canvas already carries the old base's objects here, so the bare picture has to come from
    // that base instead of the canvas.
    if (taking && held > 0) {
        under = fBase.Under;
    } else if (taking) {
        under = QImage(pass.Canvas->Width, pass.Canvas->Height, QImage::Format_RGB32);
        taking = !under.isNull();
        for (int32_t y = 0; taking && y < pass.Canvas->Height; ++y)
            std::memcpy(under.scanLine(y), pass.Canvas->Row(y), size_t(pass.Canvas->Width) * 4);
    }
    for (size_t i = held; i < handles.size(); ++i) {
        TIEVObject* o = store.Resolve(handles[i]);
        // Cache keys come from the identity, and the highlight spot uses its negative, so it must
        // be at least 1 before the object is looked up or drawn.
        if (o && o->Identity < 1)
            o->Identity = store.IdentityCounter++;
        // The first object that is gone or not settled ends the new base, which then holds those
        // below it: if index 300 is the first, it holds 0 to 299. This has to happen before that
        // object is drawn. Nothing is taken when the old base already reached this far.
        if (taking && (!o || !Settled(handles[i], *o, hobj < 0))) {
            taking = false;
            try {
                if (i > held)
                    TakeBase(pass, i, std::move(under));
            } catch (const std::exception& e) {
                LogCaughtError(lcDrawing(), "drawing objects", e);
            }
        }
        DrawInPass(handles[i], hobj, pass);
    }
    // Still taking means that every object was settled, so the new base covers them all. The flush
    // serves the passes that take no base here.
    try {
        if (taking)
            TakeBase(pass, handles.size(), std::move(under));
        FlushBatch(pass);
    } catch (const std::exception& e) {
        LogCaughtError(lcDrawing(), "drawing objects", e);
    }
}

void TIEVRenderer::DrawInPass(int32_t h, int32_t hobj, TPass& pass)
{
    TIEVObjectStore& store = fLayer.Store();
    const bool antialias = pass.Antialias;
    TIEVObject* o = store.Resolve(h);
    if (!o)
        return;
    if (o->Identity < 1)
        o->Identity = store.IdentityCounter++;
    if (o->Kind == vokMemo)
        o->PenStyle = 0;
    // Factor 2 draws at double size and is halved when blended. Pictures, memos, highlighters and
    // plain boxes stay at 1; a round box goes to 2 unless its pen is 1 wide.
    int32_t factor = antialias ? 2 : 1;
    if (antialias) {
        if (o->Kind == vokPicture || (IsBoxOrPolyline(*o) && (o->LineFlag2 || o->AltMode)))
            factor = 1;
        if (o->Kind == vokMemo || o->AltMode || (o->Kind == vokBox && (!o->IsRoundBox() || o->PenWidth == 1)))
            factor = 1;
    }
    try {
        if (hobj < 0 && HasHighlightSpot(*o)) {
            // The highlight spot: a thick yellow highlighter dot, then the picture over it.
            const double s = o->PictureSlot >= 0 && store.PictureOfSlot(o->PictureSlot) &&
                                     store.PictureOfSlot(o->PictureSlot)->Height() > 0 && o->Y2 - o->Y1 + 1 > 0
                                 ? double(o->Y2 - o->Y1 + 1) / store.PictureOfSlot(o->PictureSlot)->Height()
                                 : 1.0;
            double fx, fy;
            // The spot's centre as fractions of the picture's box. In the first two groups it
            // moves up as the picture is drawn larger than its own height: at s = 1.5 the first
            // gives 0.28 - 0.04 = 0.24, and from s = 2 on it stays at 0.2.
            switch (o->PictureValue4) {
            case 0:
            case 1:
                fx = o->PictureFlag4 ? 0.3 : 0.32;
                fy = s <= 1 ? 0.28 : std::max(0.28 - (s - 1) * 0.08, 0.2);
                break;
            case 2:
                fx = o->PictureFlag4 ? 0.33 : 0.355;
                fy = s <= 1 ? 0.27 : std::max(0.27 - (s - 1) * 0.115, 0.155);
                break;
            case 4: fx = 0.45; fy = 0.475; break;
            default: fx = 0.425; fy = 0.45; break;
            }
            // A copy, so turning it into a highlighter leaves the picture object as it is.
            TIEVObject spot = *o;
            const TIEVPoint c{IEVRound(o->X1 + (o->X2 - o->X1) * fx), IEVRound(o->Y1 + (o->Y2 - o->Y1) * fy)};
            spot.Kind = vokPolyline;
            spot.AltMode = 1;
            // Two neighbouring points make the shortest possible stroke, which the wide pen turns
            // into a dot.
            spot.Points = {c, {c.X + 1, c.Y}};
            spot.PointsBox = {c.X, c.Y, c.X + 1, c.Y};
            spot.X1 = c.X;
            spot.Y1 = c.Y;
            spot.X2 = c.X + 1;
            spot.Y2 = c.Y;
            spot.PenWidth = 60;
            spot.PenColor = 0x00FFFF;
            spot.SoftShadow.Enabled = 0;
            spot.LineStartMode = spot.LineEndMode = 0;
            // Handle -1 marks the spot as no object of the store. As a highlighter it is blended
            // at once, so the picture drawn next lies over it.
            DrawOne(spot, -1, 1, pass);
            o->PenWidth = 3;
            o->PenColor = 255;
        }
        fLayer.fCurrentObject = h;
        DrawOne(*o, h, factor, pass);
    } catch (const std::exception& e) {
        // One object that cannot be drawn leaves the others drawn.
        LogCaughtError(lcDrawing(), QByteArray("drawing object " + QByteArray::number(h)).constData(), e);
    }
    // Reached after a caught exception too, so no object stays marked as being drawn.
    fLayer.fCurrentObject = -1;
}

// ---- Base frame ----

bool TIEVRenderer::BaseServes(const TPass& pass, int32_t hobj) const
{
    // The base is copied and compared in rows of 4 bytes a pixel, so the canvas must have memory
    // of that format. A pass over a single object would not match a base made of the lowest ones.
    return hobj < 0 && !pass.MakeOnly && pass.OnScreen && pass.Cacheable() && pass.Canvas->Bits &&
           pass.Canvas->BytesPerPixel == 4;
}

// A fingerprint of the object as the base shows it: a difference in any of these values makes the
// base stale.
TIEVRenderer::TBaseObject TIEVRenderer::BaseObjectOf(int32_t h, TIEVObject& o)
{
    return {h,       o.Identity, fLayer.MaskCache().Version(o.Identity), o.X1, o.Y1, o.X2, o.Y2, o.TailX, o.TailY,
            o.Style};
}

// All or nothing: the number of objects in the base, or 0. They must still be the bottom of the
// z-order, in the same order and unchanged, while objects added on top do no harm: with a base of
// 300 and 310 objects now, 300 are held and 10 remain to draw.
size_t TIEVRenderer::BaseHeldFor(const TPass& pass)
{
    if (fBase.Objects.empty() || fBase.Zoom != pass.Zoom || fBase.OriginX != pass.ClientOriginX ||
        fBase.OriginY != pass.ClientOriginY || fBase.Pixels.width() != pass.Canvas->Width ||
        fBase.Pixels.height() != pass.Canvas->Height)
        return 0;
    TIEVObjectStore& store = fLayer.Store();
    const std::vector<int32_t>& z = store.ZOrder();
    if (z.size() < fBase.Objects.size())
        return 0;
    for (size_t i = 0; i < fBase.Objects.size(); ++i) {
        TIEVObject* o = store.Resolve(z[i]);
        if (!o || !(BaseObjectOf(z[i], *o) == fBase.Objects[i]))
            return 0;
    }
    return fBase.Objects.size();
}

// Whether an object may go into the base. Those that depend on the canvas, are being edited or
// changed a short while ago would make it stale again soon.
bool TIEVRenderer::Settled(int32_t h, TIEVObject& o, bool spot)
{
    return !ReadsCanvas(o) && !(o.Kind == vokMemo && h == fLayer.TextEditObject()) && !(spot && HasHighlightSpot(o)) &&
           !fLayer.MaskCache().ChangedLately(o.Identity);
}

// Puts the base's pixels on the canvas and returns how many objects that covers, or 0 with the
// canvas untouched.
size_t TIEVRenderer::StartFromBase(TPass& pass, size_t shown)
{
    size_t held = BaseHeldFor(pass);
    // The base cannot be taken apart, so it is of no use when fewer objects are to be shown than
    // it holds.
    if (held > shown)
        held = 0;
    TIEVCanvas& c = *pass.Canvas;
    const QRect clip = c.Clip.intersected(QRect(0, 0, c.Width, c.Height));
    bool same = held > 0;
    // The picture under the objects must be the one the base was drawn over.
    for (int32_t y = clip.top(); same && y <= clip.bottom(); ++y)
        same = std::memcmp(fBase.Under.constScanLine(y) + size_t(clip.left()) * 4, c.Row(y) + size_t(clip.left()) * 4,
                           size_t(clip.width()) * 4) == 0;
    // Dropping a base that does not fit also gives back the memory of its two images.
    if (!same) {
        fBase = TBase();
        return 0;
    }
    for (int32_t y = clip.top(); y <= clip.bottom(); ++y)
        std::memcpy(c.Row(y) + size_t(clip.left()) * 4, fBase.Pixels.constScanLine(y) + size_t(clip.left()) * 4,
                    size_t(clip.width()) * 4);
    return held;
}

void TIEVRenderer::TakeBase(TPass& pass, size_t count, QImage&& under)
{
    // The drawings that wait are blended first: the canvas then holds exactly the lowest count.
    FlushBatch(pass);
    const TIEVCanvas& c = *pass.Canvas;
    TBase base;
    base.Under = std::move(under);
    base.Pixels = QImage(c.Width, c.Height, QImage::Format_RGB32);
    // Without the memory for it the paint goes on without a base.
    if (base.Pixels.isNull() || base.Under.isNull())
        return;
    for (int32_t y = 0; y < c.Height; ++y)
        std::memcpy(base.Pixels.scanLine(y), c.Row(y), size_t(c.Width) * 4);
    base.Zoom = pass.Zoom;
    base.OriginX = pass.ClientOriginX;
    base.OriginY = pass.ClientOriginY;
    TIEVObjectStore& store = fLayer.Store();
    TIEVMaskCache& cache = fLayer.MaskCache();
    const std::vector<int32_t>& z = store.ZOrder();
    base.Objects.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        // Resolves without a check: the objects below count were found live by BaseHeldFor or by
        // the pass's loop.
        TIEVObject& o = *store.Resolve(z[i]);
        base.Objects.push_back(BaseObjectOf(z[i], o));
        cache.MarkUnderBase(o.Identity);
    }
    // Replaced as the last step, so that an earlier return or an exception leaves the old base
    // whole.
    fBase = std::move(base);
}

// Describes the view's next paint without memory to paint on. The pass points to the caller's
// canvas, which must outlive it.
TIEVRenderer::TPass TIEVRenderer::ViewPass(TIEVCanvas& canvas)
{
    TPass pass;
    pass.Target = fLayer.GetIEBitmap();
    pass.Antialias = fLayer.ObjAntialias();
    pass.Zoom = fLayer.ZoomFactor();
    pass.ClientOriginX = fLayer.BitmapToClientX(0);
    pass.ClientOriginY = fLayer.BitmapToClientY(0);
    canvas.Width = fLayer.GetClientWidthExt();
    canvas.Height = fLayer.GetClientHeightExt();
    canvas.Clip = QRect(0, 0, canvas.Width, canvas.Height);
    pass.Canvas = &canvas;
    pass.Area = canvas.Clip;
    pass.MakeOnly = true;
    return pass;
}

std::vector<int32_t> TIEVRenderer::HandlesToMake()
{
    TIEVCanvas canvas;
    const TPass pass = ViewPass(canvas);
    if (!pass.Cacheable())
        return {};
    TIEVObjectStore& store = fLayer.Store();
    const std::vector<int32_t>& z = store.ZOrder();
    std::vector<int32_t> handles;
    // The paint that follows starts from the base when it still holds.
    for (size_t i = BaseHeldFor(pass); i < z.size(); ++i) {
        const int32_t h = z[i];
        TIEVObject* o = store.Resolve(h);
        // Left out are the objects that the paint must draw itself, those out of view and those
        // whose kept drawing still serves.
        if (o && !ReadsCanvas(*o) && !(o->Kind == vokMemo && h == fLayer.TextEditObject()) &&
            IsObjectVisible(*o, true, 1, true) && !KeptFor(*o, h, o->Identity, pass))
            handles.push_back(h);
    }
    return handles;
}

// Draws objects from next on until the pixel budget is used up or keepGoing says no, and leaves
// next at the first one not tried. Shadows and kept copies are still to be made from the jobs
// returned.
std::vector<TIEVDrawingJob> TIEVRenderer::MakeDrawingJobs(const std::vector<int32_t>& handles, size_t& next,
                                                          int64_t pixelBudget, const std::function<bool()>& keepGoing)
{
    TIEVCanvas canvas;
    TPass pass = ViewPass(canvas);
    std::vector<TIEVDrawingJob> jobs;
    if (!pass.Cacheable()) {
        // Nothing drawn now could be kept, so all handles count as done and the caller does not
        // ask again.
        next = handles.size();
        return jobs;
    }
    pass.Batch = std::make_unique<TIEVDrawingBatch>(fLayer.MaskCache());
    pass.HandedOff = &jobs;
    // The work pixels of the drawings handed off and of those still in the batch.
    int64_t handed = 0;
    size_t counted = 0;
    // The first handle is drawn whatever the clock says: a slice that began late on a busy
    // machine still moves on, and never passes an object over undrawn.
    const size_t first = next;
    while (next < handles.size() &&
           (next == first || (handed + pass.Batch->Pixels() < pixelBudget && keepGoing()))) {
        DrawInPass(handles[next++], -1, pass);
        // A full batch hands over its drawings in the middle of the loop. Counting from where the
        // last round stopped adds each job once, and its pixels have left the batch's own sum by
        // then.
        for (; counted < jobs.size(); ++counted)
            handed += int64_t(jobs[counted].WorkArea.width()) * jobs[counted].WorkArea.height();
    }
    FlushBatch(pass);
    TIEVMaskCache& cache = fLayer.MaskCache();
    // Whoever finishes the job compares this with the cache's version then, and drops the drawing
    // if the object has changed meanwhile.
    for (TIEVDrawingJob& job : jobs)
        job.Version = cache.Version(job.Key);
    return jobs;
}

// Finds a kept drawing that can be blended as it is, or returns null when the object must be
// drawn. Zoom and visible part must fit; the position need not, since kept drawings are placed
// relative to the object.
TIEVWorkBitmap* TIEVRenderer::KeptFor(const TIEVObject& o, int32_t hobj, int32_t key, const TPass& pass)
{
    if (!pass.Cacheable() || ReadsCanvas(o) || (o.Kind == vokMemo && hobj == fLayer.TextEditObject()))
        return nullptr;
    TIEVMaskCache& cache = fLayer.MaskCache();
    const TIEVWorkBitmap* w = cache.Find(key);
    // A drawing made at another zoom has another size.
    if (!w || !w->Valid() || w->Zoom != pass.Zoom)
        return nullptr;
    if (!w->Whole) {
        // Made while the object was partly out of the view: it serves while the view shows no
        // more of the object than then.
        const QRect shown = pass.Area.translated(-ObjectOrigin(o, pass));
        // In a view 800 wide, an object whose origin is at -100 was complete for 100 to 899.
        // Scrolled so that the origin is at -50, the view shows 50 to 849, and the part from 50 to
        // 99 is missing, so it is drawn again.
        if (!w->CompleteArea.contains(shown))
            return nullptr;
    }
    return cache.Use(key);
}

// Chooses the way of one object: blend its kept drawing, draw a filled memo as balloon and text,
// or draw it directly.
void TIEVRenderer::DrawOne(TIEVObject& o, int32_t hobj, int32_t factor, TPass& pass)
{
    // The highlight spot has no handle: its drawing lives apart from its picture's.
    const int32_t key = hobj >= 0 ? o.Identity : -o.Identity;
    if (const TIEVWorkBitmap* w = KeptFor(o, hobj, key, pass)) {
        if (!pass.MakeOnly && IsObjectVisible(o, true, factor, pass.OnScreen))
            pass.Batch->AddKept(*w, ObjectOrigin(o, pass) + QPoint(w->StoredX, w->StoredY));
        return;
    }
    if (pass.MakeOnly && ReadsCanvas(o))
        return;
    if (o.Kind == vokMemo && o.BrushStyle == 0) {
        // The balloon first, as a box or ellipse framed in the border colour; the text then goes
        // into the same work bitmap.
        struct TRestore {
            // Puts the memo back however this block is left, also by an exception, so that no
            // object stays a box or ellipse in the store. After a normal drawing the values are
            // back already and are just set again.
            TIEVObject& o;
            TIEVObjectKind kind;
            int32_t tag, pen;
            ~TRestore()
            {
                o.Kind = kind;
                o.UserTag = tag;
                o.PenColor = pen;
            }
        } restore{o, o.Kind, o.UserTag, o.PenColor};
        o.Kind = o.CurveMode ? vokEllipse : vokBox;
        // With the kind changed, this tag is what still makes the bounds and the visibility test
        // include the balloon's tail.
        o.UserTag = kMemoBalloonTag;
        o.PenColor = o.BorderColor;
        const int32_t f = pass.Antialias && o.IsRoundBox() ? 2 : 1;
        const TMemoBalloon memo{restore.kind, restore.tag, restore.pen};
        RenderWork(o, hobj, f, pass, &memo, key);
        return;
    }
    RenderWork(o, hobj, factor, pass, nullptr, key);
}

namespace {

// The colour the colour layer starts from: objects of one colour are then complete through
// their mask.
uint32_t MainColour(const TIEVObject& o)
{
    // The first case that fits wins: an ellipse with a tail but without pen and with a plain fill
    // starts from its brush colour, not from the darker shade further down.
    const bool boxOrEllipse = o.Kind == vokBox || o.Kind == vokEllipse;
    if (boxOrEllipse && o.PenWidth == 0 && o.BrushStyle == 0)
        return uint32_t(o.BrushColor);
    if (boxOrEllipse && o.OutlineWidth > 0 && o.BrushStyle != 0)
        return uint32_t(o.OutlineColor);
    if (o.Kind == vokEllipse && o.HasTail)
        return IEShadeColor(uint32_t(o.BrushColor), 0.7);
    if (o.Kind == vokPolyline && o.OutlineWidth > 0 && !o.AltMode && !o.LineFlag2)
        return uint32_t(o.OutlineColor);
    if (o.Kind == vokLine && o.LineShape >= 0 && o.LineShape <= 10 && o.OutlineWidth > 0)
        return uint32_t(o.OutlineColor);
    if (o.Kind == vokLine && o.LineShape == 100)
        return uint32_t(o.OutlineWidth > 0 ? o.OutlineColor : o.ShapeValue4);
    return uint32_t(o.PenColor);
}

// Tells the painter that the outline is a darker shade of the pen colour. Highlighters, curves and
// shapes with a tail are excluded.
bool HasShadedOutline(const TIEVObject& o)
{
    return o.OutlineWidth > 0 &&
           (o.Kind == vokLine || o.Kind == vokEllipse || o.Kind == vokPolyline || o.Kind == vokBox) && !o.LineFlag2 &&
           !o.HasTail && !o.AltMode && o.LineShape != 100 && IEIsShadeOf(uint32_t(o.PenColor), uint32_t(o.OutlineColor));
}

// What lies on the canvas under the work bitmap, so that a clear memo's text shows with the
// memo's opacity.
void CopyCanvasUnder(const TIEVCanvas& canvas, const QRect& work, QImage& colour)
{
    // Covers just the part of the work bitmap that lies on the canvas; the rest keeps what the
    // caller filled it with. Bytes 10, 20, 30 (hex) become the opaque pixel 0xFF302010.
    const QRect under = work.intersected(QRect(0, 0, canvas.Width, canvas.Height));
    for (int32_t y = under.top(); y <= under.bottom(); ++y) {
        const uint8_t* row = canvas.Row(y);
        auto* dst = reinterpret_cast<uint32_t*>(colour.scanLine(y - work.top()));
        for (int32_t x = under.left(); x <= under.right(); ++x) {
            const uint8_t* s = row + size_t(x) * size_t(canvas.BytesPerPixel);
            dst[x - work.left()] = 0xFF000000u | uint32_t(s[2]) << 16 | uint32_t(s[1]) << 8 | s[0];
        }
    }
}

}  // namespace

// The object's whole reach in drawing pixels. The size comes from the zoomed extent rather than
// from two mapped corners, so it does not depend on where the object lies, and it is at least one
// pixel each way.
QRect TIEVRenderer::FullArea(const TIEVRect& b, int32_t factor, const TPass& pass) const
{
    const double scale = pass.Zoom * factor;
    return QRect(ObjToDrawX(b.Left, pass.OnScreen, factor), ObjToDrawY(b.Top, pass.OnScreen, factor),
                 std::max(1, IEVRound((double(b.Right) - b.Left) * scale)),
                 std::max(1, IEVRound((double(b.Bottom) - b.Top) * scale)));
}

// Changes factor for the caller: when the double-sized bitmap would be too large it becomes 1, and
// everything done with the area afterwards must use the new value.
QRect TIEVRenderer::WorkArea(const TIEVRect& b, const TIEVSoftShadow& sh, int32_t& factor, const TPass& pass,
                             const QRect& clip) const
{
    // The object's reach cut to the canvas (with room for a shadow), so that an object zoomed far
    // beyond the window costs no more than the window.
    QRect work;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const double scale = pass.Zoom * factor;
        // Parts just outside the canvas still cast a shadow into it, and a blur cut off there
        // would show at the border. With offset 3, radius 4 and scale 1 the strip is 6 + 20 + 4 =
        // 30 pixels wide.
        const int32_t reach =
            sh.Enabled ? IEVRound((2 * std::max(std::abs(sh.OffsetX), std::abs(sh.OffsetY)) + 5 * std::max(sh.Radius, 2.0)) *
                               scale) + 4
                       : 4;
        const QRect area(clip.left() * factor - reach, clip.top() * factor - reach, clip.width() * factor + 2 * reach,
                         clip.height() * factor + 2 * reach);
        work = FullArea(b, factor, pass).intersected(area);
        // The limit is 33,554,432 pixels: 6000 by 6000 is over it, so the second round works out
        // the area again at single size.
        if (factor == 2 && int64_t(work.width()) * work.height() > kMaxSupersampledPixels) {
            factor = 1;
            continue;
        }
        break;
    }
    return work;
}

// Makes the alpha layer by drawing the object over black in one grey equal to its opacity. At
// opacity 128 a covered pixel gets 128 and a half-covered edge about 64. The colour layer is left
// holding this grey picture and must be filled anew before the colours are drawn.
bool TIEVRenderer::DrawMask(TIEVObject& o, int32_t hobj, TIEVWorkBitmap& wb, TIEVPaintContext& ctx, const QRect& work)
{
    const int32_t pen = o.PenColor, brush = o.BrushColor, border = o.BorderColor;
    const int32_t grey = std::clamp(o.Alpha, 0, 255) * 0x010101;
    o.PenColor = o.BrushColor = o.BorderColor = grey;
    wb.Colour.fill(Qt::black);
    bool drawn;
    {
        // The painter lives in a block of its own, so that it has finished with the image before
        // the pixels are read.
        QPainter p(&wb.Colour);
        p.translate(-work.topLeft());
        ctx.Painter = &p;
        ctx.MaskPass = true;
        drawn = IEDrawObject(ctx, hobj, o);
    }
    o.PenColor = pen;
    o.BrushColor = brush;
    o.BorderColor = border;
    IECopyRedToAlpha(wb.Colour, wb.Alpha);
    return drawn;
}

void TIEVRenderer::DrawHighlighterBackground(const TIEVObject& o, TIEVWorkBitmap& wb, const QRect& work,
                                             const TPass& pass)
{
    // A highlighter tints (or blurs and tints) what lies under it.
    const TIEVCanvas& canvas = *pass.Canvas;
    const bool onScreen = pass.OnScreen;
    TIEVRect r = IEOrderedRect(o);
    if (o.Kind == vokPolyline) {
        // Half the pen sticks out on each side of the points: pen 60 grows the box by 31, and the
        // growth stops at 50.
        const int32_t g = std::min(50, o.PenWidth / 2 + 1);
        r = {r.Left - g, r.Top - g, r.Right + g, r.Bottom + g};
    }
    if (pass.Target) {
        r.Left = std::max(r.Left, 0);
        r.Top = std::max(r.Top, 0);
        r.Right = std::min(r.Right, pass.Target->Width() - 1);
        r.Bottom = std::min(r.Bottom, pass.Target->Height() - 1);
    }
    const QRect region =
        QRect(QPoint(ObjToDrawX(r.Left, onScreen, 1), ObjToDrawY(r.Top, onScreen, 1)),
              QPoint(ObjToDrawX(r.Right + 1, onScreen, 1) - 1, ObjToDrawY(r.Bottom + 1, onScreen, 1) - 1))
            .intersected(work)
            .intersected(QRect(0, 0, canvas.Width, canvas.Height));
    if (region.isEmpty())
        return;
    // A copy, because the blur must not alter the canvas. Highlighters are drawn at factor 1, so
    // canvas pixels and work pixels match one to one.
    TIEBitmap under(region.width(), region.height(), ie24BGR);
    for (int32_t y = region.top(); y <= region.bottom(); ++y) {
        const uint8_t* row = canvas.Row(y);
        auto* dst = static_cast<uint8_t*>(under.Scanline(y - region.top()));
        for (int32_t x = region.left(); x <= region.right(); ++x)
            std::memcpy(dst + 3 * (x - region.left()), row + size_t(x) * size_t(canvas.BytesPerPixel), 3);
    }
    if (o.LineEndMode == 2)
        IEGaussianBlur(&under, IEHighlighterBlurRadius(IEScreenPPI));
    // Written as opaque pixels into the colour layer, over which the highlighter's own drawing
    // follows; the alpha layer still decides how much of it shows.
    for (int32_t y = region.top(); y <= region.bottom(); ++y) {
        const auto* s = static_cast<const uint8_t*>(under.Scanline(y - region.top()));
        auto* dst = reinterpret_cast<uint32_t*>(wb.Colour.scanLine(y - work.top()));
        for (int32_t x = region.left(); x <= region.right(); ++x) {
            const uint8_t* q = s + 3 * (x - region.left());
            dst[x - work.left()] = 0xFF000000u | uint32_t(q[2]) << 16 | uint32_t(q[1]) << 8 | q[0];
        }
    }
}

// Draws the colour layer and, for a balloon, the memo's text over it. The alpha layer was made
// from the balloon alone, so the text shows with the balloon's opacity and within its shape.
// Returns whether text was drawn, which decides if the balloon may be kept.
bool TIEVRenderer::DrawColours(TIEVObject& o, int32_t hobj, TIEVWorkBitmap& wb, TIEVPaintContext& ctx,
                               const QRect& work, bool backgroundCopy, const TMemoBalloon* memo, double scale)
{
    QPainter p(&wb.Colour);
    p.translate(-work.topLeft());
    ctx.Painter = &p;
    ctx.MaskPass = false;
    if (IEDrawObject(ctx, hobj, o) || backgroundCopy)
    {
        fLayer.fDrawnObjects++;
        fLayer.fDrawingsMade++;
    }
    if (!memo)
        return false;
    // Back to the memo for its text, over the balloon just drawn.
    const TIEVRect extent = o.DrawnExtent;
    o.Kind = memo->Kind;
    o.UserTag = memo->UserTag;
    o.PenColor = memo->PenColor;
    bool textDrawn = false;
    if (TIEVTextPainter* tp = fLayer.TextPainter()) {
        const bool onScreen = ctx.OnScreen;
        const int32_t factor = ctx.Factor;
        const int32_t x1 = ObjToDrawX(o.X1, onScreen, factor), y1 = ObjToDrawY(o.Y1, onScreen, factor);
        const int32_t x2 = ObjToDrawX(o.X2, onScreen, factor), y2 = ObjToDrawY(o.Y2, onScreen, factor);
        TIEVRect bounds = extent;
        textDrawn = tp->DrawTextObject(p, o, hobj, x1, y1, x2, y2, scale, false, bounds);
    }
    // What is blended follows the balloon's extent, whatever the text drawing recorded on the
    // object.
    o.DrawnExtent = extent;
    return textDrawn;
}

// The part of the work bitmap worth blending, in drawing pixels; empty when the drawing recorded
// no extent. It relies on the extent and pen width the last drawing left on the object, so it must
// be called right after it.
QRect TIEVRenderer::DrawnRect(const TIEVObject& o, int32_t factor, double scale, const QRect& work,
                              const TPass& pass) const
{
    // What the drawing recorded, with room for pens, ends and curves.
    const TIEVRect& e = o.DrawnExtent;
    if (e.Left > e.Right || e.Top > e.Bottom)
        return {};
    const bool onScreen = pass.OnScreen;
    const int32_t pw = o.DrawnPenWidth;
    const QRect canvasArea(0, 0, pass.Canvas->Width * factor, pass.Canvas->Height * factor);
    QRect draw = QRect(QPoint(e.Left - pw, e.Top - pw), QPoint(e.Right + pw, e.Bottom + pw)).intersected(canvasArea);
    auto take = [&](int32_t x, int32_t y) { draw = draw.united(QRect(x, y, 1, 1)); };
    if (o.Kind == vokLine && o.HasCtrl1)
        take(ObjToDrawX(o.X1 + o.Ctrl1X, onScreen, factor), ObjToDrawY(o.Y1 + o.Ctrl1Y, onScreen, factor));
    if (o.Kind == vokLine && o.HasCtrl2)
        take(ObjToDrawX(o.X1 + o.Ctrl2X, onScreen, factor), ObjToDrawY(o.Y1 + o.Ctrl2Y, onScreen, factor));
    if ((o.Kind == vokLine || (o.Kind == vokPolyline && !o.AltMode)) && (o.LineStartMode || o.LineEndMode)) {
        // Room for line ends: pen 3 at scale 1 gives 6 + 3 = 9 pixels on each side.
        const int32_t g = int32_t(std::ceil((std::max(6, o.PenWidth) + o.PenWidth) * scale));
        draw.adjust(-g, -g, g, g);
    }
    // Control points and the room for ends may have pushed the rectangle out again, and blending
    // must not read beyond the work bitmap.
    return draw.intersected(canvasArea).intersected(work);
}

void TIEVRenderer::RenderWork(TIEVObject& o, int32_t hobj, int32_t factor, TPass& pass, const TMemoBalloon* memo,
                              int32_t key)
{
    const TIEVRect b = ObjectDrawBounds(o);
    // Reached when no kept drawing serves, so an older one under this key is let go before a new
    // one is made.
    fLayer.MaskCache().Release(key);
    const QRect& clip = pass.Canvas->Clip;
    if (ReadsCanvas(o)) {
        // Such a drawing is not kept, so the part being painted is enough.
        const QRect work = WorkArea(b, o.SoftShadow, factor, pass, clip);
        if (!work.isEmpty())
            RenderOverCanvas(o, hobj, factor, pass, work);
        return;
    }
    // Sized by the whole canvas even when a small part is painted, since the kept drawing has to
    // serve later paints elsewhere.
    const QRect work = WorkArea(b, o.SoftShadow, factor, pass, pass.Area);
    // Nothing of it where this pass paints.
    if (work.isEmpty() || !work.intersects(QRect(clip.topLeft() * factor, clip.size() * factor)))
        return;
    // WorkArea may have lowered factor, so the comparison uses the new value. A difference means
    // that part of the object was cut away.
    RenderIntoBatch(o, hobj, factor, pass, memo, key, work, work != FullArea(b, factor, pass));
}

// Points into the work bitmap and so must not outlive it. Painter, mask flag and outline shading
// are set later by the steps that need them.
TIEVPaintContext TIEVRenderer::PaintContext(TIEVWorkBitmap& wb, const QRect& work, int32_t factor,
                                            const TPass& pass)
{
    TIEVPaintContext ctx;
    ctx.Layer = &fLayer;
    ctx.Colour = &wb.Colour;
    ctx.Alpha = &wb.Alpha;
    ctx.Origin = work.topLeft();
    ctx.Target = pass.Target;
    ctx.OnScreen = pass.OnScreen;
    ctx.Factor = factor;
    ctx.Antialias = pass.Antialias;
    ctx.CheckVisible = pass.OnScreen;
    return ctx;
}

void TIEVRenderer::RenderOverCanvas(TIEVObject& o, int32_t hobj, int32_t factor, TPass& pass, const QRect& work)
{
    // What lies under it must be on the canvas first.
    FlushBatch(pass);
    const bool onScreen = pass.OnScreen;
    const TIEVSoftShadow& sh = o.SoftShadow;
    const bool clearMemo = o.Kind == vokMemo && o.BrushStyle == 1;
    const double scale = pass.Zoom * factor;
    // One scratch bitmap is enough here, as each drawing is blended before the next begins.
    TIEVWorkBitmap& wb = fScratch.Prepare(work.size());
    TIEVPaintContext ctx = PaintContext(wb, work, factor, pass);
    // A clear memo with a shadow takes two rounds: the first blends the memo with its shadow, the
    // second copies the canvas, now with the shadow on it, and draws the memo over that copy.
    const int32_t passes = clearMemo && sh.Enabled ? 2 : 1;
    for (int32_t i = 0; i < passes; ++i) {
        bool drawnInMask = false;
        const bool maskRan = i == 0 && o.Kind != vokPicture && !(clearMemo && !sh.Enabled);
        if (maskRan)
            drawnInMask = DrawMask(o, hobj, wb, ctx, work);
        if (!IsObjectVisible(o, onScreen, factor, onScreen) && !drawnInMask)
            return;
        const bool backgroundCopy = (clearMemo && !sh.Enabled) || i == 1;
        if (backgroundCopy) {
            // The whole bitmap gets the memo's opacity. Where nothing is drawn, the canvas is then
            // blended with its own colours and looks the same.
            wb.Alpha.fill(uint8_t(std::clamp(o.Alpha, 0, 255)));
            wb.Colour.fill(Qt::black);
            CopyCanvasUnder(*pass.Canvas, work, wb.Colour);
        } else {
            ctx.ShadedOutline = HasShadedOutline(o);
            wb.Colour.fill(Rgb32(MainColour(o)));
            if (!maskRan)
                wb.Alpha.fill(0);
            if (IsBoxOrPolyline(o) && o.AltMode)
                DrawHighlighterBackground(o, wb, work, pass);
        }
        DrawColours(o, hobj, wb, ctx, work, backgroundCopy, nullptr, scale);
        QRect draw = DrawnRect(o, factor, scale, work, pass);
        // The shadow is made from the mask, so it belongs to the first round; it also widens the
        // part to blend.
        if (i == 0 && sh.Enabled && !backgroundCopy && !draw.isEmpty())
            draw = IEVAddShadow(wb, work.topLeft(), draw, ShadowOf(o, factor, clearMemo, passes, pass));
        if (!draw.isEmpty())
            IEVBlendWork(*pass.Canvas, wb, draw.translated(-work.topLeft()), draw.topLeft(), factor);
    }
}

// Draws an object that does not depend on the canvas into a bitmap of the batch. Blending waits
// until the batch is flushed, so shadow, place and key are worked out now and handed over with it.
void TIEVRenderer::RenderIntoBatch(TIEVObject& o, int32_t hobj, int32_t factor, TPass& pass,
                                   const TMemoBalloon* memo, int32_t key, const QRect& work, bool clipped)
{
    const double scale = pass.Zoom * factor;
    TIEVWorkBitmap& wb = pass.Batch->NextWork(work.size());
    TIEVPaintContext ctx = PaintContext(wb, work, factor, pass);
    const bool maskRan = o.Kind != vokPicture;
    const bool drawnInMask = maskRan && DrawMask(o, hobj, wb, ctx, work);
    if (!IsObjectVisible(o, pass.OnScreen, factor, pass.OnScreen) && !drawnInMask)
        return;
    ctx.ShadedOutline = HasShadedOutline(o);
    wb.Colour.fill(Rgb32(MainColour(o)));
    // A picture has no mask round, so its alpha starts clear and is left to the painter, which
    // reaches it through the context.
    if (!maskRan)
        wb.Alpha.fill(0);
    const bool textDrawn = DrawColours(o, hobj, wb, ctx, work, false, memo, scale);
    const QRect draw = DrawnRect(o, factor, scale, work, pass);
    if (draw.isEmpty())
        return;
    const TIEVShadowJob shadow = o.SoftShadow.Enabled ? ShadowOf(o, factor, false, 1, pass) : TIEVShadowJob{};
    // A balloon is kept with its text only.
    const bool keep = pass.Cacheable() && factor == 1 && (!memo || textDrawn);
    TIEVKeepPlace place;
    // Storing the complete area relative to the object lets the drawing be used again after the
    // object moves or the view scrolls.
    place.ObjectOrigin = ObjectOrigin(o, pass);
    place.Zoom = pass.Zoom;
    place.CompleteArea = pass.Area.translated(-place.ObjectOrigin);
    place.Whole = !clipped;
    pass.Batch->AddDrawing(work, draw, factor, shadow, keep, key, place);
    if (pass.Batch->Full())
        FlushBatch(pass);
}

// Empties the batch in one of two ways: a pass that hands off takes the new drawings out
// unfinished, any other has them finished and blended in z-order. Whoever reads or copies the
// canvas must call this first.
void TIEVRenderer::FlushBatch(TPass& pass)
{
    if (pass.Batch->Empty())
        return;
    if (pass.HandedOff) {
        for (TIEVDrawingJob& job : pass.Batch->TakeNew())
            pass.HandedOff->push_back(std::move(job));
        return;
    }
    pass.Batch->Finish(pass.MakeOnly ? nullptr : pass.Canvas);
}

// Turns the object's shadow from picture pixels into drawing pixels: radius 4 at factor 2 and zoom
// 1.5 becomes 12.
TIEVShadowJob TIEVRenderer::ShadowOf(const TIEVObject& o, int32_t factor, bool clearMemo, int32_t passes,
                                     const TPass& pass) const
{
    const TIEVSoftShadow& sh = o.SoftShadow;
    const double zoom = pass.OnScreen ? pass.Zoom : 1;
    TIEVShadowJob job;
    job.Enabled = sh.Enabled != 0;
    job.Radius = IEVRound(sh.Radius * factor * zoom);
    job.OffsetX = IEVRound(sh.OffsetX * factor * zoom);
    job.OffsetY = IEVRound(sh.OffsetY * factor * zoom);
    // The intensity counts backwards: 0 gives the full 255, 60 gives 0.4 * 255 = 102 and 100 gives
    // none.
    job.Strength = uint8_t(std::clamp(IEVRound((100 - sh.Intensity) / 100.0 * 255), 0, 255));
    if (clearMemo) {
        job.Kind = TIEVShadowJob::Paint;
        job.PaintOver = passes == 2;
    } else if (o.Kind == vokLine && o.OutlineFlag && o.LineShape >= 1 && o.LineShape <= 10) {
        job.Kind = TIEVShadowJob::Shade;
    }
    return job;
}

// Uses the smaller corner, so an object drawn from right to left has the same origin. The zoomed
// position is rounded before the view's origin is added, so scrolling does not change the
// rounding: origin -100, corners 30 and 10 and zoom 1.5 give -100 + 15 = -85.
QPoint TIEVRenderer::ObjectOrigin(const TIEVObject& o, const TPass& pass) const
{
    return QPoint(pass.ClientOriginX + IEVRound(std::min(o.X1, o.X2) * pass.Zoom),
                  pass.ClientOriginY + IEVRound(std::min(o.Y1, o.Y2) * pass.Zoom));
}

void TIEVRenderer::DrawOnBitmap(TIEBitmap& bitmap, bool antialias)
{
    if (bitmap.PixelFormat() == ie24BGR && bitmap.Location() == ieHeap) {
        if (fLayer.HasMagnifier()) {
            // Magnifiers read the picture while the objects are drawn: draw into a copy.
            TIEBitmap copy;
            copy.CopyWithoutAlpha(&bitmap);
            copy.SetLocation(ieHeap);
            TIEVCanvas canvas = TIEVCanvas::FromBitmap(copy);
            // The painters get the original as their picture while the canvas is the copy, so what
            // magnifiers read does not change during the pass.
            DrawObjects(&bitmap, true, false, -1, antialias, canvas);
            for (int32_t y = 0; y < bitmap.Height(); ++y)
                std::memcpy(bitmap.Scanline(y), copy.Scanline(y), size_t(bitmap.RowLen()));
            return;
        }
        TIEVCanvas canvas = TIEVCanvas::FromBitmap(bitmap);
        DrawObjects(&bitmap, true, false, -1, antialias, canvas);
        return;
    }
    // Any other picture is drawn on as a 24-bit copy and converted back; its alpha stays.
    TIEBitmap work;
    work.CopyWithoutAlpha(&bitmap);
    work.SetPixelFormat(ie24BGR);
    work.SetLocation(ieHeap);
    TIEVCanvas canvas = TIEVCanvas::FromBitmap(work);
    DrawObjects(&work, true, false, -1, antialias, canvas);
    work.SetPixelFormat(bitmap.PixelFormat());
    // The rows are copied by length, so a conversion that gave another layout must not be copied
    // back; the picture then stays as it was.
    if (work.Width() != bitmap.Width() || work.Height() != bitmap.Height() || work.RowLen() != bitmap.RowLen())
        return;
    std::vector<uint8_t> row(size_t(work.RowLen()));
    for (int32_t y = 0; y < bitmap.Height(); ++y) {
        std::memcpy(row.data(), work.Scanline(y), row.size());
        std::memcpy(bitmap.Scanline(y), row.data(), row.size());
    }
}

// Draws the measure or angle being dragged out, with the settings of the template object, straight
// to the painter in client coordinates. The bounds it collects are thrown away, as no object
// exists yet.
void TIEVRenderer::DrawPreview(QPainter& p, TIEVRubberKind kind, QPoint from, QPoint to)
{
    const TIEVObject& t = fLayer.Store().Template;
    const double s = fLayer.ZoomFactor();
    const int32_t pen = IEZoomedPenWidth(t, s, fLayer.ZoomObjectsWidth());
    TIEVRect bounds{0, 0, 0, 0};
    if (kind == TIEVRubberKind::Measure) {
        // Each axis has its own factor because the horizontal and vertical resolution may differ.
        const double ux = IEUnitPerPixel(t.MeasureUnit, fLayer.DpiX()) * fLayer.UserScale();
        const double uy = IEUnitPerPixel(t.MeasureUnit, fLayer.DpiY()) * fLayer.UserScale();
        IEDrawMeasureLine(p, from.x(), from.y(), to.x(), to.y(), t.FontRecord ? &*t.FontRecord : nullptr, s,
                          t.MeasureLabel, pen, uint32_t(t.PenColor), t.MeasureUnit, ux, uy, fLayer, bounds);
        return;
    }
    std::array<TIEVPoint, 3> pts = t.AnglePoints;
    // Points already set are mapped to the view, and the first unset one follows the pointer; the
    // loop stops there, so later ones stay unset. With two points set, the third is the one that
    // moves.
    for (TIEVPoint& q : pts)
        if (q.X == kUnsetPoint) {
            q = {to.x(), to.y()};
            break;
        } else {
            q = {fLayer.BitmapToClientX(q.X), fLayer.BitmapToClientY(q.Y)};
        }
    IEDrawAngle(p, pts, s, bounds, pen, uint32_t(t.PenColor), fLayer);
}

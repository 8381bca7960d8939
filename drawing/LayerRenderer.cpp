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
#include "processing/core/IESoftShadow.h"
#include "drawing/LayerGeometry.h"

namespace {

// Work bitmaps larger than this are drawn without supersampling: a big object merged into a big
// picture would otherwise need four times its pixels.
constexpr int64_t kMaxSupersampledPixels = int64_t(32) << 20;

bool IsBoxOrPolyline(const TIEVObject& o) { return o.Kind == vokBox || o.Kind == vokPolyline; }

// Copies a work bitmap into a 24-bit picture with alpha for the soft-shadow kernels, and back.
void WorkToBitmap(const QImage& colour, const QImage& alpha, TIEBitmap& b)
{
    const int32_t w = colour.width(), h = colour.height();
    b.Allocate(w, h, ie24BGR);
    TIEBitmap* a = b.GetAlphaChannel();
    for (int32_t y = 0; y < h; ++y) {
        const auto* src = reinterpret_cast<const uint32_t*>(colour.constScanLine(y));
        auto* row = static_cast<uint8_t*>(b.Scanline(y));
        for (int32_t x = 0; x < w; ++x) {
            row[3 * x] = uint8_t(src[x]);
            row[3 * x + 1] = uint8_t(src[x] >> 8);
            row[3 * x + 2] = uint8_t(src[x] >> 16);
        }
        std::memcpy(a->Scanline(y), alpha.constScanLine(y), size_t(alpha.width()));
    }
}

void BitmapToWork(TIEBitmap& b, QImage& colour, QImage& alpha)
{
    TIEBitmap* a = b.GetAlphaChannel();
    const int32_t w = colour.width(), h = colour.height();
    for (int32_t y = 0; y < h; ++y) {
        const auto* row = static_cast<const uint8_t*>(b.Scanline(y));
        auto* dst = reinterpret_cast<uint32_t*>(colour.scanLine(y));
        for (int32_t x = 0; x < w; ++x)
            dst[x] = 0xFF000000u | uint32_t(row[3 * x + 2]) << 16 | uint32_t(row[3 * x + 1]) << 8 | row[3 * x];
        std::memcpy(alpha.scanLine(y), a->Scanline(y), size_t(alpha.width()));
    }
}

QRgb Rgb32(uint32_t colour)
{
    TRGBTriple c;
    IEColorToRGB(colour, c);
    return qRgb(c.r, c.g, c.b);
}

// The weights of a 2:1 reduction with the Lanczos-2 kernel: eight taps around each output pixel.
const std::array<double, 8>& HalvingWeights()
{
    static const std::array<double, 8> w = [] {
        std::array<double, 8> r{};
        auto sinc = [](double x) { return x == 0 ? 1.0 : std::sin(M_PI * x) / (M_PI * x); };
        double sum = 0;
        for (int k = 0; k < 8; ++k) {
            const double x = (k - 3 - 0.5) / 2;  // source pixel 2i + k - 3, in output units
            r[size_t(k)] = std::abs(x) < 2 ? sinc(x) * sinc(x / 2) : 0;
            sum += r[size_t(k)];
        }
        for (double& v : r)
            v /= sum;
        return r;
    }();
    return w;
}

// Halves rectangle src of a work bitmap with the Lanczos-2 kernel (colour and alpha apart).
// Where the eight alpha taps are all 0 the colour is not computed: it is never seen.
void Halve(const QImage& colour, const QImage& alpha, const QRect& src, QImage& outColour, QImage& outAlpha)
{
    const int32_t ow = src.width() / 2, oh = src.height() / 2;
    outColour = QImage(ow, oh, QImage::Format_RGB32);
    outAlpha = QImage(ow, oh, QImage::Format_Grayscale8);
    const auto& wd = HalvingWeights();
    float w[8];
    for (int k = 0; k < 8; ++k)
        w[k] = float(wd[size_t(k)]);
    // Horizontal pass into four float planes of src.height() rows.
    std::vector<float> tmp(size_t(ow) * size_t(src.height()) * 4);
    for (int32_t y = 0; y < src.height(); ++y) {
        const auto* c = reinterpret_cast<const uint32_t*>(colour.constScanLine(src.top() + y));
        const uint8_t* a = alpha.constScanLine(src.top() + y);
        float* t = &tmp[size_t(y) * size_t(ow) * 4];
        for (int32_t x = 0; x < ow; ++x, t += 4) {
            int32_t sx[8];
            uint32_t anyAlpha = 0;
            for (int k = 0; k < 8; ++k) {
                sx[k] = std::clamp(src.left() + 2 * x + k - 3, src.left(), src.right());
                anyAlpha |= a[sx[k]];
            }
            if (anyAlpha == 0) {
                t[0] = t[1] = t[2] = t[3] = 0;
                continue;
            }
            float b = 0, g = 0, r = 0, al = 0;
            for (int k = 0; k < 8; ++k) {
                const uint32_t p = c[sx[k]];
                b += w[k] * float(p & 0xFF);
                g += w[k] * float(p >> 8 & 0xFF);
                r += w[k] * float(p >> 16 & 0xFF);
                al += w[k] * float(a[sx[k]]);
            }
            t[0] = b;
            t[1] = g;
            t[2] = r;
            t[3] = al;
        }
    }
    auto clampByte = [](float v) { return v <= 0 ? 0u : v >= 255 ? 255u : uint32_t(v + 0.5f); };
    for (int32_t y = 0; y < oh; ++y) {
        auto* oc = reinterpret_cast<uint32_t*>(outColour.scanLine(y));
        uint8_t* oa = outAlpha.scanLine(y);
        const float* rows[8];
        for (int k = 0; k < 8; ++k)
            rows[k] = &tmp[size_t(std::clamp(2 * y + k - 3, 0, src.height() - 1)) * size_t(ow) * 4];
        for (int32_t x = 0; x < ow; ++x) {
            float al = 0;
            for (int k = 0; k < 8; ++k)
                al += w[k] * rows[k][4 * x + 3];
            const uint32_t alpha8 = clampByte(al);
            oa[x] = uint8_t(alpha8);
            if (alpha8 == 0) {
                oc[x] = 0xFF000000u;
                continue;
            }
            float v0 = 0, v1 = 0, v2 = 0;
            for (int k = 0; k < 8; ++k) {
                const float* q = rows[k] + 4 * x;
                v0 += w[k] * q[0];
                v1 += w[k] * q[1];
                v2 += w[k] * q[2];
            }
            oc[x] = 0xFF000000u | clampByte(v2) << 16 | clampByte(v1) << 8 | clampByte(v0);
        }
    }
}

}  // namespace

// ---- Canvas ----

uint8_t* TIEVCanvas::Row(int32_t y) const
{
    return Bits ? Bits + Stride * y : static_cast<uint8_t*>(Bitmap->Scanline(y));
}

TIEVCanvas TIEVCanvas::FromImage(QImage& image, const QRect& clip)
{
    if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32)
        image = image.convertToFormat(QImage::Format_RGB32);
    TIEVCanvas c;
    c.Width = image.width();
    c.Height = image.height();
    c.BytesPerPixel = 4;
    c.Bits = image.bits();
    c.Stride = image.bytesPerLine();
    c.Clip = clip.intersected(image.rect());
    return c;
}

TIEVCanvas TIEVCanvas::FromBitmap(TIEBitmap& bitmap)
{
    TIEVCanvas c;
    c.Width = bitmap.Width();
    c.Height = bitmap.Height();
    c.BytesPerPixel = 3;
    c.Bitmap = &bitmap;
    c.Clip = QRect(0, 0, c.Width, c.Height);
    return c;
}

// ---- Free parts ----

void IECopyRedToAlpha(const QImage& colour, QImage& alpha)
{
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

int32_t IEZoomedPenWidth(const TIEVObject& o, double scale, bool zoomWidths)
{
    if (!zoomWidths)
        return o.PenWidth;
    return int32_t(std::ceil(std::max(o.PenWidth * scale, 1.0)));
}

// ---- Renderer ----

struct TIEVRenderer::TPass {
    TIEBitmap* Target = nullptr;
    bool Merging = false;
    bool UseCacheWhileMerging = false;
    bool Antialias = false;
    bool OnScreen = true;
    double Zoom = 1;
    int32_t ClientOriginX = 0;
    int32_t ClientOriginY = 0;
    TIEVCanvas* Canvas = nullptr;
};

int32_t TIEVRenderer::ObjToDrawX(int32_t x, bool onScreen, int32_t factor) const
{
    return (onScreen ? fLayer.BitmapToClientX(x) : x) * factor;
}

int32_t TIEVRenderer::ObjToDrawY(int32_t y, bool onScreen, int32_t factor) const
{
    return (onScreen ? fLayer.BitmapToClientY(y) : y) * factor;
}

TIEVRect TIEVRenderer::ObjectDrawBounds(TIEVObject& o)
{
    int32_t margin = std::max(6, 2 * o.PenWidth + 6);
    const bool ends = o.LineStartMode != 0 || o.LineEndMode != 0;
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
    if (o.SoftShadow.Enabled)
        margin += std::max(std::abs(o.SoftShadow.OffsetX), std::abs(o.SoftShadow.OffsetY)) +
                  IEVRound(o.SoftShadow.Radius * 2.5);
    if (o.Kind == vokPicture && o.PictureFrac1 && o.PictureFrac2 && o.PictureFlag5)
        margin = std::max(margin, 60);
    return {r.Left - margin, r.Top - margin, r.Right + margin + 1, r.Bottom + margin + 1};
}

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
    if (o.Kind == vokPicture && scale != 1) {
        const TIEVRect b = IEOrderedRect(o);
        r = QRect(QPoint(ObjToDrawX(b.Left, onScreen, factor), ObjToDrawY(b.Top, onScreen, factor)),
                  QPoint(ObjToDrawX(b.Right + 1, onScreen, factor) - 1, ObjToDrawY(b.Bottom + 1, onScreen, factor) - 1));
    }
    if (r.intersects(area) || (r.width() <= 1 || r.height() <= 1 ? area.intersects(r.adjusted(0, 0, 1, 1)) : false))
        return true;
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
    pass.OnScreen = !merging;
    pass.Zoom = merging ? 1.0 : fLayer.ZoomFactor();
    pass.ClientOriginX = merging ? 0 : fLayer.BitmapToClientX(0);
    pass.ClientOriginY = merging ? 0 : fLayer.BitmapToClientY(0);
    pass.Canvas = &canvas;
    const std::vector<int32_t> handles = hobj >= 0 ? std::vector<int32_t>{hobj} : store.ZOrder();
    if (hobj >= 0 && !store.IsLive(hobj))
        return;
    for (int32_t h : handles) {
        TIEVObject* o = store.Resolve(h);
        if (!o)
            continue;
        if (o->Identity < 1)
            o->Identity = store.IdentityCounter++;
        if (o->Kind == vokMemo)
            o->PenStyle = 0;
        int32_t factor = antialias ? 2 : 1;
        if (antialias) {
            if (o->Kind == vokPicture || (IsBoxOrPolyline(*o) && (o->LineFlag2 || o->AltMode)))
                factor = 1;
            if (o->Kind == vokMemo || o->AltMode || (o->Kind == vokBox && (!o->IsRoundBox() || o->PenWidth == 1)))
                factor = 1;
        }
        try {
            if (hobj < 0 && o->Kind == vokPicture && o->PictureFrac1 && o->PictureFrac2 && o->PictureFlag5) {
                // The highlight spot: a thick yellow highlighter dot, then the picture over it.
                const double s = o->PictureSlot >= 0 && store.PictureOfSlot(o->PictureSlot) &&
                                         store.PictureOfSlot(o->PictureSlot)->Height() > 0 && o->Y2 - o->Y1 + 1 > 0
                                     ? double(o->Y2 - o->Y1 + 1) / store.PictureOfSlot(o->PictureSlot)->Height()
                                     : 1.0;
                double fx, fy;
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
                TIEVObject spot = *o;
                const TIEVPoint c{IEVRound(o->X1 + (o->X2 - o->X1) * fx), IEVRound(o->Y1 + (o->Y2 - o->Y1) * fy)};
                spot.Kind = vokPolyline;
                spot.AltMode = 1;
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
                DrawOne(spot, -1, 1, pass);
                o->PenWidth = 3;
                o->PenColor = 255;
            }
            DrawOne(*o, h, factor, pass);
        } catch (const std::exception& e) {
            // One object that cannot be drawn leaves the others drawn.
            LogCaughtError(lcDrawing(), QByteArray("drawing object " + QByteArray::number(h)).constData(), e);
        }
    }
}

void TIEVRenderer::DrawOne(TIEVObject& o, int32_t hobj, int32_t factor, TPass& pass)
{
    const bool noCache = (o.Kind == vokMemo && o.BrushStyle == 1) || (IsBoxOrPolyline(o) && o.AltMode);
    const bool cacheable = !pass.Antialias && (!pass.Merging || pass.UseCacheWhileMerging);
    // The highlight spot has no handle: its drawing lives apart from its picture's.
    const int32_t key = hobj >= 0 ? o.Identity : -o.Identity;
    if (cacheable && !noCache && !(o.Kind == vokMemo && hobj == fLayer.TextEditObject())) {
        if (TIEVWorkBitmap* w = fLayer.MaskCache().Use(key)) {
            if (IsObjectVisible(o, true, factor, pass.OnScreen))
                BlendCached(*w, o, pass);
            return;
        }
    }
    if (o.Kind == vokMemo && o.BrushStyle == 0) {
        // The balloon first, as a box or ellipse framed in the border colour; the text then goes
        // into the same work bitmap.
        struct TRestore {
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
        o.UserTag = kMemoBalloonTag;
        o.PenColor = o.BorderColor;
        const int32_t f = pass.Antialias && o.IsRoundBox() ? 2 : 1;
        const TMemoBalloon memo{restore.kind, restore.tag, restore.pen};
        RenderWork(o, hobj, f, pass, &memo, key);
        return;
    }
    RenderWork(o, hobj, factor, pass, nullptr, key);
}

void TIEVRenderer::BlendCached(TIEVWorkBitmap& w, TIEVObject& o, TPass& pass)
{
    const int32_t x = pass.ClientOriginX + IEVRound(std::min(o.X1, o.X2) * pass.Zoom) + w.StoredX;
    const int32_t y = pass.ClientOriginY + IEVRound(std::min(o.Y1, o.Y2) * pass.Zoom) + w.StoredY;
    BlendStored(w, QPoint(x, y), pass);
}

void TIEVRenderer::Blend(const TIEVWorkBitmap& w, const QRect& sourceIn, QPoint at, int32_t factor, TPass& pass)
{
    QRect source = sourceIn.intersected(w.Colour.rect());
    at += source.topLeft() - sourceIn.topLeft();
    if (source.isEmpty())
        return;
    const QImage* colour = &w.Colour;
    const QImage* alpha = &w.Alpha;
    QImage halfColour, halfAlpha;
    if (factor == 2) {
        // Corners out to even drawing pixels, then a Lanczos-2 halving.
        const int32_t l = at.x() & ~1, t = at.y() & ~1;
        const int32_t r = (at.x() + source.width() + 1) & ~1, b = (at.y() + source.height() + 1) & ~1;
        QRect grown(source.left() - (at.x() - l), source.top() - (at.y() - t), r - l, b - t);
        grown = grown.intersected(w.Colour.rect());
        const QPoint abs = grown.topLeft() - source.topLeft() + at;
        const QRect even(grown.left() + (abs.x() & 1), grown.top() + (abs.y() & 1),
                         (grown.width() - (abs.x() & 1)) & ~1, (grown.height() - (abs.y() & 1)) & ~1);
        if (even.width() < 2 || even.height() < 2)
            return;
        const QPoint evenAbs = even.topLeft() - source.topLeft() + at;
        Halve(w.Colour, w.Alpha, even, halfColour, halfAlpha);
        colour = &halfColour;
        alpha = &halfAlpha;
        source = halfColour.rect();
        at = QPoint(evenAbs.x() / 2, evenAbs.y() / 2);
    }
    const TIEVCanvas& c = *pass.Canvas;
    const QRect dst = QRect(at, source.size()).intersected(c.Clip);
    if (dst.isEmpty())
        return;
    const int32_t bpp = c.BytesPerPixel;
    const uchar* colourBits = colour->constBits();
    const uchar* alphaBits = alpha->constBits();
    const qsizetype colourStride = colour->bytesPerLine(), alphaStride = alpha->bytesPerLine();
    for (int32_t y = dst.top(); y <= dst.bottom(); ++y) {
        const int32_t sy = source.top() + (y - at.y());
        const int32_t from = dst.left(), to = dst.right() + 1;
        const int32_t width = to - from;
        const int32_t sx0 = source.left() + (from - at.x());
        const auto* sc = reinterpret_cast<const uint32_t*>(colourBits + sy * colourStride) + sx0;
        const uint8_t* sa = alphaBits + sy * alphaStride + sx0;
        uint8_t* row = c.Row(y) + size_t(from) * size_t(bpp);
        for (int32_t i = 0; i < width;) {
            // Eight pixels at a time: skipped when all uncovered, copied when all opaque.
            const int32_t n = std::min(8, width - i);
            uint64_t eight = 0;
            std::memcpy(&eight, sa + i, size_t(n));
            const uint64_t full = n == 8 ? ~uint64_t(0) : (uint64_t(1) << (8 * n)) - 1;
            if (eight != 0) {
                if (eight == full && bpp == 4) {
                    std::memcpy(row + size_t(i) * 4, sc + i, size_t(n) * 4);
                } else {
                    for (int32_t k = i; k < i + n; ++k) {
                        const uint32_t a = sa[k];
                        if (a == 0)
                            continue;
                        const uint32_t p = sc[k];
                        uint8_t* d = row + size_t(k) * size_t(bpp);
                        if (a == 255) {
                            d[0] = uint8_t(p);
                            d[1] = uint8_t(p >> 8);
                            d[2] = uint8_t(p >> 16);
                            continue;
                        }
                        const uint32_t na = 255 - a;
                        d[0] = uint8_t(((p & 0xFF) * a + 127) / 255 + (d[0] * na + 127) / 255);
                        d[1] = uint8_t(((p >> 8 & 0xFF) * a + 127) / 255 + (d[1] * na + 127) / 255);
                        d[2] = uint8_t(((p >> 16 & 0xFF) * a + 127) / 255 + (d[2] * na + 127) / 255);
                    }
                }
            }
            i += n;
        }
    }
}

void TIEVRenderer::BlendStored(const TIEVWorkBitmap& w, QPoint at, TPass& pass)
{
    // The same arithmetic as Blend, from the premultiplied copy made when the drawing was kept.
    const TIEVCanvas& c = *pass.Canvas;
    const QRect dst = QRect(at, w.Blit.size()).intersected(c.Clip);
    if (dst.isEmpty() || int32_t(w.Spans.size()) != w.Blit.height())
        return;
    const int32_t bpp = c.BytesPerPixel;
    const uchar* bits = w.Blit.constBits();
    const qsizetype stride = w.Blit.bytesPerLine();
    for (int32_t y = dst.top(); y <= dst.bottom(); ++y) {
        const int32_t sy = y - at.y();
        const auto& span = w.Spans[size_t(sy)];
        const int32_t from = std::max(dst.left(), at.x() + span.first);
        const int32_t to = std::min(dst.right() + 1, at.x() + span.second);
        if (from >= to)
            continue;
        const auto* src = reinterpret_cast<const uint32_t*>(bits + sy * stride) + (from - at.x());
        uint8_t* row = c.Row(y) + size_t(from) * size_t(bpp);
        const int32_t width = to - from;
        for (int32_t i = 0; i < width;) {
            // Eight pixels at a time: skipped when all uncovered, copied when all opaque.
            const int32_t n = std::min(8, width - i);
            uint32_t any = 0, all = 0xFFFFFFFFu;
            for (int32_t k = 0; k < n; ++k) {
                any |= src[i + k];
                all &= src[i + k];
            }
            if (any != 0) {
                if ((all >> 24) == 0xFF && bpp == 4) {
                    std::memcpy(row + size_t(i) * 4, src + i, size_t(n) * 4);
                } else {
                    for (int32_t k = i; k < i + n; ++k) {
                        const uint32_t p = src[k];
                        const uint32_t a = p >> 24;
                        if (a == 0)
                            continue;
                        uint8_t* d = row + size_t(k) * size_t(bpp);
                        const uint32_t na = 255 - a;
                        d[0] = uint8_t((p & 0xFF) + (d[0] * na + 127) / 255);
                        d[1] = uint8_t((p >> 8 & 0xFF) + (d[1] * na + 127) / 255);
                        d[2] = uint8_t((p >> 16 & 0xFF) + (d[2] * na + 127) / 255);
                    }
                }
            }
            i += n;
        }
    }
}

namespace {

// The colour the colour layer starts from: objects of one colour are then complete through
// their mask.
uint32_t MainColour(const TIEVObject& o)
{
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

QRect TIEVRenderer::FullArea(const TIEVRect& b, int32_t factor, const TPass& pass) const
{
    const double scale = pass.Zoom * factor;
    return QRect(ObjToDrawX(b.Left, pass.OnScreen, factor), ObjToDrawY(b.Top, pass.OnScreen, factor),
                 std::max(1, IEVRound((double(b.Right) - b.Left) * scale)),
                 std::max(1, IEVRound((double(b.Bottom) - b.Top) * scale)));
}

QRect TIEVRenderer::WorkArea(const TIEVRect& b, const TIEVSoftShadow& sh, int32_t& factor, const TPass& pass) const
{
    // The object's reach cut to the canvas (with room for a shadow), so that an object zoomed far
    // beyond the window costs no more than the window.
    const QRect& clip = pass.Canvas->Clip;
    QRect work;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const double scale = pass.Zoom * factor;
        const int32_t reach =
            sh.Enabled ? IEVRound((2 * std::max(std::abs(sh.OffsetX), std::abs(sh.OffsetY)) + 5 * std::max(sh.Radius, 2.0)) *
                               scale) + 4
                       : 4;
        const QRect area(clip.left() * factor - reach, clip.top() * factor - reach, clip.width() * factor + 2 * reach,
                         clip.height() * factor + 2 * reach);
        work = FullArea(b, factor, pass).intersected(area);
        if (factor == 2 && int64_t(work.width()) * work.height() > kMaxSupersampledPixels) {
            factor = 1;
            continue;
        }
        break;
    }
    return work;
}

bool TIEVRenderer::DrawMask(TIEVObject& o, int32_t hobj, TIEVWorkBitmap& wb, TIEVPaintContext& ctx, const QRect& work)
{
    const int32_t pen = o.PenColor, brush = o.BrushColor, border = o.BorderColor;
    const int32_t grey = std::clamp(o.Alpha, 0, 255) * 0x010101;
    o.PenColor = o.BrushColor = o.BorderColor = grey;
    wb.Colour.fill(Qt::black);
    bool drawn;
    {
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
    TIEBitmap under(region.width(), region.height(), ie24BGR);
    for (int32_t y = region.top(); y <= region.bottom(); ++y) {
        const uint8_t* row = canvas.Row(y);
        auto* dst = static_cast<uint8_t*>(under.Scanline(y - region.top()));
        for (int32_t x = region.left(); x <= region.right(); ++x)
            std::memcpy(dst + 3 * (x - region.left()), row + size_t(x) * size_t(canvas.BytesPerPixel), 3);
    }
    if (o.LineEndMode == 2)
        IEGaussianBlur(&under, IEHighlighterBlurRadius(IEScreenPPI));
    for (int32_t y = region.top(); y <= region.bottom(); ++y) {
        const auto* s = static_cast<const uint8_t*>(under.Scanline(y - region.top()));
        auto* dst = reinterpret_cast<uint32_t*>(wb.Colour.scanLine(y - work.top()));
        for (int32_t x = region.left(); x <= region.right(); ++x) {
            const uint8_t* q = s + 3 * (x - region.left());
            dst[x - work.left()] = 0xFF000000u | uint32_t(q[2]) << 16 | uint32_t(q[1]) << 8 | q[0];
        }
    }
}

bool TIEVRenderer::DrawColours(TIEVObject& o, int32_t hobj, TIEVWorkBitmap& wb, TIEVPaintContext& ctx,
                               const QRect& work, bool backgroundCopy, const TMemoBalloon* memo, double scale)
{
    QPainter p(&wb.Colour);
    p.translate(-work.topLeft());
    ctx.Painter = &p;
    ctx.MaskPass = false;
    if (IEDrawObject(ctx, hobj, o) || backgroundCopy)
        fLayer.fDrawnObjects++;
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
    o.DrawnExtent = extent;
    return textDrawn;
}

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
        const int32_t g = int32_t(std::ceil((std::max(6, o.PenWidth) + o.PenWidth) * scale));
        draw.adjust(-g, -g, g, g);
    }
    return draw.intersected(canvasArea).intersected(work);
}

QRect TIEVRenderer::AddShadow(const TIEVObject& o, TIEVWorkBitmap& wb, const QRect& draw, const QRect& work,
                              int32_t factor, bool clearMemo, int32_t passes, const TPass& pass)
{
    const TIEVSoftShadow& sh = o.SoftShadow;
    const double zoom = pass.OnScreen ? pass.Zoom : 1;
    const int32_t radius = IEVRound(sh.Radius * factor * zoom);
    const int32_t ox = IEVRound(sh.OffsetX * factor * zoom);
    const int32_t oy = IEVRound(sh.OffsetY * factor * zoom);
    const uint8_t strength = uint8_t(std::clamp(IEVRound((100 - sh.Intensity) / 100.0 * 255), 0, 255));
    TIEBitmap bitmap;
    WorkToBitmap(wb.Colour, wb.Alpha, bitmap);
    const int32_t w1 = wb.Colour.width() - 1, h1 = wb.Colour.height() - 1;
    int32_t margin;
    if (clearMemo)
        margin = IEAddSoftShadowInRect(&bitmap, ox, oy, radius, 0, 0, w1, h1, strength, passes == 2);
    else if (o.Kind == vokLine && o.OutlineFlag && o.LineShape >= 1 && o.LineShape <= 10)
        margin = IEAddSoftShadowInRectShade(&bitmap, ox, oy, radius, 0, 0, w1, h1, strength, 255);
    else
        margin = IEAddSoftShadowInRectGray(&bitmap, ox, oy, radius, 0, 0, w1, h1, strength, 255);
    BitmapToWork(bitmap, wb.Colour, wb.Alpha);
    return draw.adjusted(-margin, -margin, margin, margin).intersected(work);
}

TIEVWorkBitmap TIEVRenderer::StoreDrawing(const TIEVWorkBitmap& work, const QRect& draw, const QRect& area,
                                          const TIEVObject& o, const TPass& pass)
{
    TIEVWorkBitmap wb;
    wb.StoredX = draw.left() - IEVRound(std::min(o.X1, o.X2) * pass.Zoom) - pass.ClientOriginX;
    wb.StoredY = draw.top() - IEVRound(std::min(o.Y1, o.Y2) * pass.Zoom) - pass.ClientOriginY;
    wb.StoredWidth = draw.width();
    wb.StoredHeight = draw.height();
    wb.SourceX = draw.left() - area.left();
    wb.SourceY = draw.top() - area.top();
    // A premultiplied copy of what was blended, and the covered part of each row.
    wb.Blit = QImage(draw.size(), QImage::Format_ARGB32_Premultiplied);
    wb.Spans.resize(size_t(draw.height()));
    for (int32_t r = 0; r < draw.height(); ++r) {
        const uint8_t* a = work.Alpha.constScanLine(wb.SourceY + r) + wb.SourceX;
        const auto* c = reinterpret_cast<const uint32_t*>(work.Colour.constScanLine(wb.SourceY + r)) + wb.SourceX;
        auto* out = reinterpret_cast<uint32_t*>(wb.Blit.scanLine(r));
        int32_t first = draw.width(), last = 0;
        for (int32_t x = 0; x < draw.width(); ++x) {
            const uint32_t al = a[x], p = c[x];
            out[x] = al << 24 | ((p >> 16 & 0xFF) * al + 127) / 255 << 16 | ((p >> 8 & 0xFF) * al + 127) / 255 << 8 |
                     ((p & 0xFF) * al + 127) / 255;
            if (al != 0) {
                first = std::min(first, x);
                last = x + 1;
            }
        }
        wb.Spans[size_t(r)] = first < last ? std::pair{first, last} : std::pair{0, 0};
    }
    wb.Tag = kMaskValidTag;
    return wb;
}

void TIEVRenderer::RenderWork(TIEVObject& o, int32_t hobj, int32_t factor, TPass& pass, const TMemoBalloon* memo,
                              int32_t key)
{
    const bool onScreen = pass.OnScreen;
    const TIEVRect b = ObjectDrawBounds(o);
    const TIEVSoftShadow& sh = o.SoftShadow;
    const bool clearMemo = o.Kind == vokMemo && o.BrushStyle == 1;
    const bool noCache = clearMemo || (IsBoxOrPolyline(o) && o.AltMode);
    const bool cacheable = !pass.Antialias && (!pass.Merging || pass.UseCacheWhileMerging);

    const QRect work = WorkArea(b, sh, factor, pass);
    TIEVMaskCache& cache = fLayer.MaskCache();
    if (work.isEmpty()) {
        cache.Invalidate(key);
        return;
    }
    const double scale = pass.Zoom * factor;
    const bool clipped = work != FullArea(b, factor, pass);
    const bool keep = !noCache && cacheable && factor == 1 && !clipped;
    cache.Invalidate(key);
    // Every object is drawn in one scratch bitmap, so that drawing allocates nothing after the
    // first object; only what was blended is kept.
    TIEVWorkBitmap& wb = fScratch.Prepare(work.size());

    TIEVPaintContext ctx;
    ctx.Layer = &fLayer;
    ctx.Colour = &wb.Colour;
    ctx.Alpha = &wb.Alpha;
    ctx.Origin = work.topLeft();
    ctx.Target = pass.Target;
    ctx.OnScreen = onScreen;
    ctx.Factor = factor;
    ctx.Antialias = pass.Antialias;
    ctx.CheckVisible = onScreen;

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
        const bool textDrawn = DrawColours(o, hobj, wb, ctx, work, backgroundCopy, memo, scale);
        QRect draw = DrawnRect(o, factor, scale, work, pass);
        if (i == 0 && sh.Enabled && !backgroundCopy && !draw.isEmpty())
            draw = AddShadow(o, wb, draw, work, factor, clearMemo, passes, pass);
        if (draw.isEmpty())
            continue;
        Blend(wb, draw.translated(-work.topLeft()), draw.topLeft(), factor, pass);
        if (keep && (!memo || textDrawn))
            cache.Keep(key, StoreDrawing(wb, draw, work, o, pass));
    }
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
    if (work.Width() != bitmap.Width() || work.Height() != bitmap.Height() || work.RowLen() != bitmap.RowLen())
        return;
    std::vector<uint8_t> row(size_t(work.RowLen()));
    for (int32_t y = 0; y < bitmap.Height(); ++y) {
        std::memcpy(row.data(), work.Scanline(y), row.size());
        std::memcpy(bitmap.Scanline(y), row.data(), row.size());
    }
}

void TIEVRenderer::DrawPreview(QPainter& p, TIEVRubberKind kind, QPoint from, QPoint to)
{
    const TIEVObject& t = fLayer.Store().Template;
    const double s = fLayer.ZoomFactor();
    const int32_t pen = IEZoomedPenWidth(t, s, fLayer.ZoomObjectsWidth());
    TIEVRect bounds{0, 0, 0, 0};
    if (kind == TIEVRubberKind::Measure) {
        const double ux = IEUnitPerPixel(t.MeasureUnit, fLayer.DpiX()) * fLayer.UserScale();
        const double uy = IEUnitPerPixel(t.MeasureUnit, fLayer.DpiY()) * fLayer.UserScale();
        IEDrawMeasureLine(p, from.x(), from.y(), to.x(), to.y(), t.FontRecord ? &*t.FontRecord : nullptr, s,
                          t.MeasureLabel, pen, uint32_t(t.PenColor), t.MeasureUnit, ux, uy, fLayer, bounds);
        return;
    }
    std::array<TIEVPoint, 3> pts = t.AnglePoints;
    for (TIEVPoint& q : pts)
        if (q.X == kUnsetPoint) {
            q = {to.x(), to.y()};
            break;
        } else {
            q = {fLayer.BitmapToClientX(q.X), fLayer.BitmapToClientY(q.Y)};
        }
    IEDrawAngle(p, pts, s, bounds, pen, uint32_t(t.PenColor), fLayer);
}

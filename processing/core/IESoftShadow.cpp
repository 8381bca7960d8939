/*
 * Adds soft shadows by blurring and shifting a bitmap's alpha channel, and also makes colour
 * ranges transparent and rounds corners through that channel. Each shadow first saves the original
 * alpha, because the blur overwrites it in place; the pixel step then compares the saved value
 * with the shadow value now in the channel. Whole-image shadows start in BeginWholeShadow,
 * rectangle shadows in PrepareRectShadow. 24-bit pixels are painted or composited with the shadow
 * colour, while 1-bit images go through OneBitStep, which can only turn pixels black.
 */
#include "processing/core/IESoftShadow.h"

#include "platform/core/Errors.h"
#include "processing/core/PixelFormatConversions.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/TIEBitmap.h"
#include "imaging/TIEBitmapPixels.h"
#include "processing/core/IEBuiltinFilters.h"
#include "processing/core/IEGaussianBlur.h"

namespace {

// Clamping comes before the cast, since converting an out-of-range double to a byte is undefined.
// With the default rounding mode halves go to the even number, so 2.5 gives 2.
inline uint8_t ClampRound(double v) { return static_cast<uint8_t>(std::clamp(std::nearbyint(v), 0.0, 255.0)); }

// The leftmost pixel is the highest bit: x = 10 is mask 0x20 in byte 1.
inline bool GetBit(const uint8_t* row, int32_t x) { return (row[x >> 3] & (0x80 >> (x & 7))) != 0; }
inline void ClearBit(uint8_t* row, int32_t x) { row[x >> 3] &= static_cast<uint8_t>(~(0x80 >> (x & 7))); }

// The copy is packed without row padding, so its users index it as y * w + x whatever the row
// length of the bitmap.
std::vector<uint8_t> AlphaCopy(TIEBitmap* alpha)
{
    const int32_t w = alpha->Width(), h = alpha->Height();
    std::vector<uint8_t> a(static_cast<size_t>(w) * h);
    for (int32_t y = 0; y < h; ++y)
        std::memcpy(a.data() + static_cast<size_t>(y) * w, alpha->Scanline(y), static_cast<size_t>(w));
    return a;
}

// The built-in "Blur" kernel over columns bx1..bx2-1 and rows by1..by2-1 of an 8-bit channel;
// neighbours beyond the image repeat its edge.
void Blur3x3Rect8(TIEBitmap* alpha, int32_t bx1, int32_t by1, int32_t bx2, int32_t by2)
{
    // Nine equal weights step in when the filter table has fewer than two entries.
    const TIEKernel3x3 k = IEBuiltinFilters.size() > 1 ? IEBuiltinFilters[1] : TIEKernel3x3{{1, 1, 1, 1, 1, 1, 1, 1, 1}, 9};
    IEConvolve3x3Rect8(alpha, k, bx1, by1, bx2, by2);
}

// The shared first steps of the whole-image shadows: optional growth, saved alpha, blur, move.
// Returns the saved alpha; the channel then holds the shadow alpha.
std::vector<uint8_t> PrepareShadow(TIEBitmap* bitmap, int32_t dx, int32_t dy, double radius, bool enlarge,
                                   const TIEProgressEvent& onProgress, void* sender)
{
    if (enlarge) {
        // Offsets 5 and -3 with radius 3 give 2 * 5 + 15 = 25 more columns and rows. Offsets and
        // radius of 0 still grow the canvas by 1.
        const int32_t grow = std::max(2 * std::max(std::abs(dx), std::abs(dy)) + static_cast<int32_t>(radius * 5), 1);
        bitmap->GetAlphaChannel();
        bitmap->ResizeCanvas(bitmap->Width() + grow, bitmap->Height() + grow, 0, 0, 1, 1);
    }
    TIEBitmap* alpha = bitmap->GetAlphaChannel();
    alpha->Full = false;
    // This must come before the blur, which replaces the only other record of the image's own
    // transparency.
    auto saved = AlphaCopy(alpha);
    IEGaussianBlur(alpha, radius, onProgress, sender);
    if (dx != 0 || dy != 0)
        alpha->MoveRect(0, 0, alpha->Width() - 1, alpha->Height() - 1, dx, dy, 0);
    return saved;
}

// 1-bit images: where neither the image nor its own edge is, the bit is cleared (black) under
// the shadow alpha.
void OneBitStep(TIEBitmap* bitmap, const std::vector<uint8_t>& a0, int32_t xa, int32_t ya, int32_t xb, int32_t yb)
{
    TIEBitmap* alpha = bitmap->GetAlphaChannel();
    const int32_t w = bitmap->Width();
    for (int32_t y = ya; y <= yb; ++y) {
        auto* as = static_cast<uint8_t*>(alpha->Scanline(y));
        std::vector<uint8_t> shadow(as, as + w);
        auto* row = static_cast<uint8_t*>(bitmap->Scanline(y));
        for (int32_t x = xa; x <= xb; ++x) {
            const uint8_t s = a0[static_cast<size_t>(y) * w + x];
            // Only a pixel whose saved alpha is 0 under a non-zero shadow turns black and keeps
            // the shadow alpha. Everywhere else the saved alpha is put back.
            if (s != 0 || s == shadow[static_cast<size_t>(x)])
                shadow[static_cast<size_t>(x)] = s;
            else
                ClearBit(row, x);
        }
        std::memcpy(alpha->Scanline(y), shadow.data(), static_cast<size_t>(w));
    }
}

// Shifts all three channels by the same level and stops at the ends of the byte range: level 40
// turns 10 into 50 and 230 into 255.
TRGB ShadowColour(TRGB c, int32_t level)
{
    return TRGB{static_cast<uint8_t>(std::clamp(level + c.b, 0, 255)), static_cast<uint8_t>(std::clamp(level + c.g, 0, 255)),
                static_cast<uint8_t>(std::clamp(level + c.r, 0, 255))};
}

// Composites an image pixel (alpha a) over the shadow (alpha s), both as fractions; scale is the
// alpha value of full opacity.
void Composite(uint8_t* p, uint8_t& alphaOut, double a, double s, const TRGB& colour, double scale)
{
    // The usual "over" rule: the shadow shows only through the share that the image leaves open.
    // With a = 0.5, s = 0.6 and scale 255 the result is r = 0.8 and alpha 204.
    const double r = a + (1 - a) * s;
    // Both a and s arrive by value, so alphaOut may be the very byte that s was computed from.
    alphaOut = ClampRound(scale * r);
    // Image and shadow are both fully transparent here; leaving now also avoids the division by r
    // below.
    if (r == 0) {
        p[0] = p[1] = p[2] = 0;
        return;
    }
    const uint8_t sc[3] = {colour.b, colour.g, colour.r};
    // Dividing by r turns the weighted sum back into a plain colour. A channel of 200 with a = 0.5
    // over a black shadow of s = 0.6 becomes 100 / 0.8 = 125.
    for (int32_t k = 0; k < 3; ++k)
        p[k] = ClampRound((p[k] * a + sc[k] * s * (1 - a)) / r);
}

// What a rectangle shadow answers when it fails: the margin it would have grown the picture by.
int32_t ShadowMargin(int32_t offsetX, int32_t offsetY, double radius)
{
    // Radius 0 counts as 2, so offsets 4 and -6 give 12 + 10 = 22. PrepareRectShadow computes its
    // Margin by the same formula, and the two must be changed together.
    return std::max(2 * std::max(std::abs(offsetX), std::abs(offsetY)) +
                        static_cast<int32_t>((radius == 0 ? 2 : radius) * 5),
                    1);
}

using TRectKind = TIERectShadowKind;

// What the rectangle shadows share before they colour pixels: the saved alpha, and the pixels
// that the per-pixel step visits.
struct TRectShadow {
    // The bounds are inclusive, and their defaults describe an empty area. A0 is indexed over the
    // full width of the alpha channel, not relative to Xa and Ya.
    int32_t Margin = 1;
    std::vector<uint8_t> A0;
    int32_t Xa = 0, Ya = 0, Xb = -1, Yb = -1;
};

// Saves the alpha (an 8-bit gray bitmap of w x h), blurs it around the rectangle and moves it
// by the offsets.
TRectShadow PrepareRectShadow(TIEBitmap* alpha, int32_t w, int32_t h, int32_t dx, int32_t dy, double radius,
                              int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    TRectShadow r;
    const bool box = radius == 0;
    const double reach = box ? 2 : radius;
    r.Margin = std::max(2 * std::max(std::abs(dx), std::abs(dy)) + static_cast<int32_t>(reach * 5), 1);
    // The blur reaches half the margin beyond the rectangle, while the pixel step below visits the
    // full margin, because the move carries the blurred area further out. Offset 4 and radius 2
    // give margin 18 and half 9; after the move the area ends at most 13 pixels out.
    const int32_t half = r.Margin / 2;
    alpha->Full = false;
    r.A0 = AlphaCopy(alpha);
    const int32_t bx1 = std::clamp(x1 - half, 0, w - 1), by1 = std::clamp(y1 - half, 0, h - 1);
    const int32_t bx2 = std::clamp(x2 + half, 0, w - 1), by2 = std::clamp(y2 + half, 0, h - 1);
    if (box)
        Blur3x3Rect8(alpha, bx1, by1, bx2, by2);
    else
        IEGaussianBlurRect8(alpha, bx1, by1, bx2, by2, radius);
    // The moved area keeps its size and lands with its top left corner at the shifted position, so
    // the offsets are added to bx1 and by1.
    if (dx != 0 || dy != 0)
        alpha->MoveRect(bx1, by1, bx2, by2, bx1 + dx, by1 + dy, 0);
    // For a rectangle far enough outside the image the lower bound passes the upper one, and the
    // pixel loops then do nothing.
    r.Xa = std::max(0, x1 - r.Margin);
    r.Ya = std::max(0, y1 - r.Margin);
    r.Xb = std::min(w - 1, x2 + r.Margin);
    r.Yb = std::min(h - 1, y2 + r.Margin);
    return r;
}

// The per-pixel step over colour rows colourRow(y) of pixelBytes bytes a pixel, blue, green and
// red first.
template <typename TColourRow>
void ColourRectShadow(const TRectShadow& r, TColourRow colourRow, int32_t pixelBytes, TIEBitmap* alpha,
                      uint8_t shade, bool paintOver, int32_t opacity, TRectKind kind)
{
    const int32_t w = alpha->Width();
    const TRGB gray{shade, shade, shade};
    for (int32_t y = r.Ya; y <= r.Yb; ++y) {
        // Each pixel reads and writes only its own alpha: the row is changed in place.
        auto* shadow = static_cast<uint8_t*>(alpha->Scanline(y));
        uint8_t* row = colourRow(y);
        for (int32_t x = r.Xa; x <= r.Xb; ++x) {
            const uint8_t s0 = r.A0[static_cast<size_t>(y) * w + x];
            uint8_t& s = shadow[static_cast<size_t>(x)];
            uint8_t* p = row + static_cast<size_t>(x) * pixelBytes;
            // Paint does not mix: a pixel either takes the shade and keeps the shadow alpha, or
            // keeps its colour and gets its saved alpha back. paintOver selects the first for
            // every visited pixel.
            if (kind == TRectKind::Paint) {
                if ((s0 == 0 && s != 0) || paintOver)
                    std::memset(p, shade, 3);
                else
                    s = s0;
                continue;
            }
            // An opaque pixel hides its shadow completely. Testing the opacity here also keeps
            // zero out of the divisions below.
            if (s0 == 255 || opacity <= 0) {
                s = s0;
                continue;
            }
            if (s0 == 0 && kind == TRectKind::Gray) {
                // Only the shadow: the composite is its gray at its own alpha (none: black).
                std::memset(p, s == 0 ? 0 : shade, 3);
                continue;
            }
            // Opacity is the alpha value that counts as full, so with opacity 128 a shadow alpha
            // of 64 is 0.5. Composite scales its result back by the same number.
            double sv = double(s) / opacity;
            if (kind == TRectKind::Shade) {
                // The shadow is weakened more the higher the two alphas are. With s0 = 100 and s =
                // 155, k is 0.5 and a quarter of the shadow remains, 38.75 before the division by
                // opacity; near zero it stays almost unchanged.
                const double k = 1 - (s0 + s) / 510.0;
                sv = s * k * k / opacity;
            }
            Composite(p, s, double(s0) / opacity, sv, gray, opacity);
        }
    }
}

int32_t ShadowInRect(TIEBitmap* bitmap, int32_t dx, int32_t dy, double radius, int32_t x1, int32_t y1, int32_t x2,
                     int32_t y2, uint8_t shade, bool paintOver, int32_t opacity, TRectKind kind)
{
    if (bitmap == nullptr || bitmap->IsEmpty())
        return ShadowMargin(dx, dy, radius);
    const int32_t w = bitmap->Width(), h = bitmap->Height();
    TIEBitmap* alpha = bitmap->GetAlphaChannel();
    const TRectShadow r = PrepareRectShadow(alpha, w, h, dx, dy, radius, x1, y1, x2, y2);
    if (r.Xa > r.Xb || r.Ya > r.Yb)
        return r.Margin;
    if (bitmap->PixelFormat() == ie1bit)
        OneBitStep(bitmap, r.A0, r.Xa, r.Ya, r.Xb, r.Yb);
    else if (bitmap->PixelFormat() == ie24BGR)
        ColourRectShadow(
            r, [&](int32_t y) { return static_cast<uint8_t*>(bitmap->Scanline(y)); }, 3, alpha, shade, paintOver,
            opacity, kind);
    return r.Margin;
}

// The shared start of the whole-image shadows: the blurred, moved shadow alpha, with the image's
// own alpha saved in a0; a 1-bit image is finished here. True when a 24-bit image remains to colour.
bool BeginWholeShadow(TIEBitmap* bitmap, int32_t dx, int32_t dy, double radius, bool enlarge,
                      const TIEProgressEvent& onProgress, void* sender, std::vector<uint8_t>& a0)
{
    if (bitmap == nullptr || bitmap->IsEmpty())
        return false;
    // The size must be read from the bitmap after this call, since enlarging changes it and a0 is
    // laid out for the new width.
    a0 = PrepareShadow(bitmap, dx, dy, radius, enlarge, onProgress, sender);
    if (bitmap->PixelFormat() == ie1bit) {
        OneBitStep(bitmap, a0, 0, 0, bitmap->Width() - 1, bitmap->Height() - 1);
        return false;
    }
    return bitmap->PixelFormat() == ie24BGR;
}

}  // namespace

void IEAddSoftShadowAlpha(TIEBitmap* Bitmap, int32_t OffsetX, int32_t OffsetY, double Radius, bool Enlarge,
                          TRGB ShadowColor, const TIEProgressEvent& OnProgress, void* Sender, int32_t Level,
                          bool ShadowOnly)
{
    std::vector<uint8_t> a0;
    if (!BeginWholeShadow(Bitmap, OffsetX, OffsetY, Radius, Enlarge, OnProgress, Sender, a0))
        return;
    const int32_t w = Bitmap->Width(), h = Bitmap->Height();
    const TRGB c = ShadowColour(ShadowColor, Level);
    TIEBitmap* alpha = Bitmap->GetAlphaChannel();
    for (int32_t y = 0; y < h; ++y) {
        auto* as = static_cast<uint8_t*>(alpha->Scanline(y));
        std::vector<uint8_t> shadow(as, as + w);
        auto* row = static_cast<uint8_t*>(Bitmap->Scanline(y));
        for (int32_t x = 0; x < w; ++x) {
            const uint8_t s0 = a0[static_cast<size_t>(y) * w + x];
            // The shadow colour goes where the image was fully transparent and the shadow is not.
            // ShadowOnly extends this to all pixels, so the image itself is replaced and just the
            // shadow alpha shapes the result.
            if ((s0 == 0 && shadow[static_cast<size_t>(x)] != 0) || ShadowOnly) {
                uint8_t* p = row + static_cast<size_t>(x) * 3;
                p[0] = c.b;
                p[1] = c.g;
                p[2] = c.r;
            } else {
                shadow[static_cast<size_t>(x)] = s0;
            }
        }
        std::memcpy(alpha->Scanline(y), shadow.data(), static_cast<size_t>(w));
    }
}

void IEAddSoftShadowComposite(TIEBitmap* Bitmap, int32_t OffsetX, int32_t OffsetY, double Radius, bool Enlarge,
                              TRGB ShadowColor, const TIEProgressEvent& OnProgress, void* Sender, int32_t Level,
                              bool ShadowOnly)
{
    (void)ShadowOnly;  // the composite always keeps the image over its shadow
    std::vector<uint8_t> a0;
    if (!BeginWholeShadow(Bitmap, OffsetX, OffsetY, Radius, Enlarge, OnProgress, Sender, a0))
        return;
    const int32_t w = Bitmap->Width(), h = Bitmap->Height();
    const TRGB c = ShadowColour(ShadowColor, Level);
    TIEBitmap* alpha = Bitmap->GetAlphaChannel();
    for (int32_t y = 0; y < h; ++y) {
        auto* as = static_cast<uint8_t*>(alpha->Scanline(y));
        std::vector<uint8_t> shadow(as, as + w);
        auto* row = static_cast<uint8_t*>(Bitmap->Scanline(y));
        for (int32_t x = 0; x < w; ++x) {
            const uint8_t s0 = a0[static_cast<size_t>(y) * w + x];
            uint8_t& s = shadow[static_cast<size_t>(x)];
            // Nothing of the shadow shows through an opaque pixel, so its colour stays and only
            // the blurred alpha is undone. At a saved alpha of 0 Composite yields the shadow
            // colour at the shadow's own alpha.
            if (s0 == 255)
                s = 255;
            else
                Composite(row + static_cast<size_t>(x) * 3, s, s0 / 255.0, s / 255.0, c, 255);
        }
        std::memcpy(alpha->Scanline(y), shadow.data(), static_cast<size_t>(w));
    }
}

int32_t IEAddSoftShadowInRect(TIEBitmap* Bitmap, int32_t OffsetX, int32_t OffsetY, double Radius, int32_t x1,
                              int32_t y1, int32_t x2, int32_t y2, uint8_t Shade, bool PaintOver)
{
    // The Paint branch leaves before opacity is used, so the 255 has no effect on the result.
    return ShadowInRect(Bitmap, OffsetX, OffsetY, Radius, x1, y1, x2, y2, Shade, PaintOver, 255, TRectKind::Paint);
}

int32_t IEAddSoftShadowInRectGray(TIEBitmap* Bitmap, int32_t OffsetX, int32_t OffsetY, double Radius, int32_t x1,
                                  int32_t y1, int32_t x2, int32_t y2, uint8_t Shade, int32_t Opacity)
{
    return CoreGuarded("soft shadow", ShadowMargin(OffsetX, OffsetY, Radius), [&] {
        // Gray writes the shade directly where only the shadow is present and composites the
        // partly transparent pixels with the shadow at full strength.
        return ShadowInRect(Bitmap, OffsetX, OffsetY, Radius, x1, y1, x2, y2, Shade, false, Opacity, TRectKind::Gray);
    });
}

int32_t IEAddSoftShadowInRectShade(TIEBitmap* Bitmap, int32_t OffsetX, int32_t OffsetY, double Radius, int32_t x1,
                                   int32_t y1, int32_t x2, int32_t y2, uint8_t Shade, int32_t Opacity)
{
    return CoreGuarded("soft shadow", ShadowMargin(OffsetX, OffsetY, Radius), [&] {
        // Shade differs from Gray in weakening the shadow alpha before compositing, also where the
        // image is fully transparent.
        return ShadowInRect(Bitmap, OffsetX, OffsetY, Radius, x1, y1, x2, y2, Shade, false, Opacity, TRectKind::Shade);
    });
}

int32_t IEAddSoftShadowInRectRows(const TIEColourRows& Colour, TIEBitmap* Alpha, TIERectShadowKind Kind,
                                  int32_t OffsetX, int32_t OffsetY, double Radius, int32_t x1, int32_t y1, int32_t x2,
                                  int32_t y2, uint8_t Shade, bool PaintOver, int32_t Opacity)
{
    return CoreGuarded("soft shadow", ShadowMargin(OffsetX, OffsetY, Radius), [&] {
        // Three colour bytes are written at each pixel, hence the minimum of PixelBytes. The size
        // is taken from Alpha alone, so Colour must provide rows for its full width and height.
        if (Colour.Bits == nullptr || Colour.PixelBytes < 3 || Alpha == nullptr || Alpha->IsEmpty() ||
            Alpha->PixelFormat() != ie8gray)
            return ShadowMargin(OffsetX, OffsetY, Radius);
        const TRectShadow r =
            PrepareRectShadow(Alpha, Alpha->Width(), Alpha->Height(), OffsetX, OffsetY, Radius, x1, y1, x2, y2);
        ColourRectShadow(
            r, [&](int32_t y) { return Colour.Bits + Colour.Stride * y; }, Colour.PixelBytes, Alpha, Shade, PaintOver,
            Opacity, Kind);
        return r.Margin;
    });
}

void IESetTransparentColors(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TRGB MinColor,
                            TRGB MaxColor, uint8_t Alpha, const TIEProgressEvent& OnProgress, void* Sender)
{
    if (Bitmap == nullptr || Bitmap->IsEmpty())
        return;
    const TIEPixelFormat f = Bitmap->PixelFormat();
    if (f != ie24BGR && f != ie1bit)
        return;
    // x2 and y2 are exclusive here, unlike the inclusive bounds of the shadow loops. An empty or
    // inverted rectangle changes no alpha.
    const int32_t xe = std::min(x2, Bitmap->Width()), ye = std::min(y2, Bitmap->Height());
    x1 = std::max(0, x1);
    y1 = std::max(0, y1);
    TIEBitmap* alpha = Bitmap->GetAlphaChannel();
    std::vector<uint8_t> row;
    for (int32_t y = y1; y < ye; ++y) {
        const auto* p = static_cast<const uint8_t*>(Bitmap->Scanline(y));
        row.assign(p, p + Bitmap->RowLen());
        auto* a = static_cast<uint8_t*>(alpha->Scanline(y));
        for (int32_t x = x1; x < xe; ++x) {
            bool hit;
            if (f == ie1bit) {
                // In a 1-bit image MinColor.r alone decides: above 0 it selects the set bits,
                // otherwise the clear ones. MaxColor is not consulted.
                hit = GetBit(row.data(), x) == (MinColor.r > 0);
            } else {
                const uint8_t* c = row.data() + static_cast<size_t>(x) * 3;
                // Both limits are inclusive and all three channels must lie within them, so equal
                // limits select a single colour.
                hit = c[0] >= MinColor.b && c[0] <= MaxColor.b && c[1] >= MinColor.g && c[1] <= MaxColor.g &&
                      c[2] >= MinColor.r && c[2] <= MaxColor.r;
            }
            if (hit)
                a[x] = Alpha;
        }
        if (OnProgress)
            OnProgress(Sender, static_cast<int32_t>((y - y1 + 1) * 100 / std::max(ye - 1 - y1 + 0.5, 0.5)));
    }
    IESyncAlphaFull(alpha);
}

void IERoundCorners(TIEBitmap* Bitmap, int32_t RadiusX, int32_t RadiusY)
{
    if (Bitmap == nullptr || Bitmap->IsEmpty() || RadiusX <= 0 || RadiusY <= 0)
        return;
    const int32_t w = Bitmap->Width(), h = Bitmap->Height();
    TIEBitmap* alpha = Bitmap->GetAlphaChannel();
    // The number of curve points grows with both radii, so larger corners are sampled more finely.
    const int32_t n = RadiusX + RadiusY;
    // Points at t = 1/n .. 1 of the cubic curve p0, c1, c2, p3.
    auto bezier = [n](double p0x, double p0y, double c1x, double c1y, double c2x, double c2y, double p3x, double p3y,
                      auto visit) {
        for (int32_t i = 1; i <= n; ++i) {
            const double t = double(i) / n, u = 1 - t;
            const double x = u * u * u * p0x + 3 * u * u * t * c1x + 3 * u * t * t * c2x + t * t * t * p3x;
            const double y = u * u * u * p0y + 3 * u * u * t * c1y + 3 * u * t * t * c2y + t * t * t * p3y;
            visit(static_cast<int32_t>(std::nearbyint(x)), static_cast<int32_t>(std::nearbyint(y)));
        }
    };
    // Each call also clears the mirrored column, so the two curves below are enough for all four
    // corners.
    auto clear = [&](int32_t c, int32_t r) {
        auto* row = static_cast<uint8_t*>(alpha->Scanline(r));
        row[c] = 0;
        row[w - 1 - c] = 0;
    };
    // Every curve point clears the whole rectangle between itself and the corner, and together
    // these cover the area outside the curve. With both radii 8, the point at t = 0.5 is (4, 1)
    // and clears columns 0 to 4 of rows 0 and 1. The upper limits keep radii larger than the image
    // inside it.
    bezier(0, RadiusY, 0, 0, RadiusX, 0, RadiusX, 0, [&](int32_t px, int32_t py) {
        for (int32_t r = 0; r <= std::min(py, h - 1); ++r)
            for (int32_t c = 0; c <= std::min(px, w - 1); ++c)
                clear(c, r);
    });
    // The same for the bottom right corner, with rectangles running to the last column and row.
    // Points that round to x = w or y = h lie just outside the image and clear nothing, as their
    // loops are empty.
    bezier(w, h - RadiusY, w, h, w - RadiusX, h, w - RadiusX, h, [&](int32_t px, int32_t py) {
        for (int32_t r = std::max(py, 0); r <= h - 1; ++r)
            for (int32_t c = std::max(px, 0); c <= w - 1; ++c)
                clear(c, r);
    });
    IESyncAlphaFull(alpha);
}

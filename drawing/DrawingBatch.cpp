/*
 * Collects drawings for a canvas and puts them on it in the order they were added. A fresh drawing
 * is made in a scratch bitmap from NextWork and then registered by AddDrawing; a drawing kept from
 * earlier comes in through AddKept as a premultiplied copy. Finish adds shadows and makes copies
 * of the fresh ones, in parallel when there are several, then blends everything on the calling
 * thread and passes the copies to the cache. TakeNew instead empties the batch without blending
 * and gives the scratch bitmaps away as jobs. Work bitmaps hold colour and alpha as separate
 * images, and both blending routines must round alike so that a drawing looks the same fresh and
 * kept.
 */
#include "drawing/DrawingBatch.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>

#include "drawing/DrawingLog.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEThreadPool.h"
#include "platform/qt/ErrorGuards.h"
#include "processing/core/IESoftShadow.h"

namespace {

// The weights of a 2:1 reduction with the Lanczos-2 kernel: eight taps around each output pixel.
const std::array<double, 8>& HalvingWeights()
{
    // Computed once, on the first call; C++ makes the initialisation of a local static safe
    // between threads.
    static const std::array<double, 8> w = [] {
        std::array<double, 8> r{};
        auto sinc = [](double x) { return x == 0 ? 1.0 : std::sin(M_PI * x) / (M_PI * x); };
        double sum = 0;
        for (int k = 0; k < 8; ++k) {
            // The output pixel's centre lies between taps 3 and 4, which get x = -0.25 and 0.25;
            // the outermost taps get -1.75 and 1.75. The weights are therefore symmetric.
            const double x = (k - 3 - 0.5) / 2;  // source pixel 2i + k - 3, in output units
            r[size_t(k)] = std::abs(x) < 2 ? sinc(x) * sinc(x / 2) : 0;
            sum += r[size_t(k)];
        }
        // Scaled to a sum of 1, so that an area of one value keeps that value.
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
    // The sides of src are expected to be even, as an odd last row or column gets no output pixel
    // of its own. IEVBlendWork cuts its rectangle to suit.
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
                // Taps beyond the rectangle repeat its edge pixel: for x = 0, taps 0 to 3 all read
                // src.left(). Nothing outside src is read.
                sx[k] = std::clamp(src.left() + 2 * x + k - 3, src.left(), src.right());
                anyAlpha |= a[sx[k]];
            }
            if (anyAlpha == 0) {
                t[0] = t[1] = t[2] = t[3] = 0;
                continue;
            }
            // Sums stay unclamped floats between the passes. The kernel has negative weights, so a
            // sum may fall below 0 or exceed 255 here and still come back into range in the
            // vertical pass.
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
    // Negative values are caught before the conversion, since casting a negative float to an
    // unsigned integer is undefined.
    auto clampByte = [](float v) { return v <= 0 ? 0u : v >= 255 ? 255u : uint32_t(v + 0.5f); };
    for (int32_t y = 0; y < oh; ++y) {
        auto* oc = reinterpret_cast<uint32_t*>(outColour.scanLine(y));
        uint8_t* oa = outAlpha.scanLine(y);
        const float* rows[8];
        // The same edge rule for rows: for y = 0 the taps read rows 0, 0, 0, 0, 1, 2, 3, 4 when
        // src has that many.
        for (int k = 0; k < 8; ++k)
            rows[k] = &tmp[size_t(std::clamp(2 * y + k - 3, 0, src.height() - 1)) * size_t(ow) * 4];
        for (int32_t x = 0; x < ow; ++x) {
            float al = 0;
            for (int k = 0; k < 8; ++k)
                al += w[k] * rows[k][4 * x + 3];
            // Alpha is settled first because a result of 0 makes the colour irrelevant; the pixel
            // then gets plain black as a filler.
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
    // Does not check y. The blending routines stay inside Clip, which both factories keep within
    // the picture.
    return Bits ? Bits + Stride * y : static_cast<uint8_t*>(Bitmap->Scanline(y));
}

// An image of another format is converted in place, so the caller's own image changes. The canvas
// keeps a raw pointer to the pixels: the image must outlive it and must not be reassigned or
// detached meanwhile.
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

// Three bytes per pixel are assumed, in the order blue, green, red that the blending writes. The
// canvas stores the bitmap's address, so the bitmap must outlive it.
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

// ---- Blending ----

void IEVBlendWork(TIEVCanvas& c, const TIEVWorkBitmap& w, const QRect& sourceIn, QPoint at, int32_t factor)
{
    QRect source = sourceIn.intersected(w.Colour.rect());
    // What was cut off at the left or top moves the target along: a source starting at -3 is cut
    // to 0, and at goes 3 to the right.
    at += source.topLeft() - sourceIn.topLeft();
    if (source.isEmpty())
        return;
    const QImage* colour = &w.Colour;
    const QImage* alpha = &w.Alpha;
    QImage halfColour, halfAlpha;
    if (factor == 2) {
        // Corners out to even drawing pixels, then a Lanczos-2 halving.
        const int32_t l = at.x() & ~1, t = at.y() & ~1;
        // With factor 2, at counts pixels of twice the canvas's resolution. For at.x() = 5 and a
        // width of 4, the columns 5 to 8 grow to 4 to 9, so l = 4 and r = 10. Clearing the lowest
        // bit rounds negative positions down as well.
        const int32_t r = (at.x() + source.width() + 1) & ~1, b = (at.y() + source.height() + 1) & ~1;
        QRect grown(source.left() - (at.x() - l), source.top() - (at.y() - t), r - l, b - t);
        // The growth may reach past the work bitmap. Cropping it can leave an odd start again,
        // which the next step corrects.
        grown = grown.intersected(w.Colour.rect());
        const QPoint abs = grown.topLeft() - source.topLeft() + at;
        // An odd first column or row is dropped and the size cut to even: a start at 5 with width
        // 6 becomes a start at 6 with width 4. Output pixels thus always cover the same pairs of
        // drawing pixels, wherever the drawing begins.
        const QRect even(grown.left() + (abs.x() & 1), grown.top() + (abs.y() & 1),
                         (grown.width() - (abs.x() & 1)) & ~1, (grown.height() - (abs.y() & 1)) & ~1);
        if (even.width() < 2 || even.height() < 2)
            return;
        const QPoint evenAbs = even.topLeft() - source.topLeft() + at;
        Halve(w.Colour, w.Alpha, even, halfColour, halfAlpha);
        colour = &halfColour;
        alpha = &halfAlpha;
        // From here on source and at describe the halved images in canvas pixels, so the code
        // below serves both factors.
        source = halfColour.rect();
        at = QPoint(evenAbs.x() / 2, evenAbs.y() / 2);
    }
    const QRect dst = QRect(at, source.size()).intersected(c.Clip);
    if (dst.isEmpty())
        return;
    const int32_t bpp = c.BytesPerPixel;
    // constBits does not detach, so no copy of a shared image is made.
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
            // The bits expected when all n alphas are 255; n = 3 gives 0xFFFFFF. A full group is
            // handled apart because shifting a 64-bit value by 64 is undefined.
            const uint64_t full = n == 8 ? ~uint64_t(0) : (uint64_t(1) << (8 * n)) - 1;
            if (eight != 0) {
                // Copying whole pixels needs a canvas of the same four-byte layout; a three-byte
                // canvas takes the loop below.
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
                        // The two products are rounded separately, since IEVKeptDrawing stores the
                        // first one already rounded. With a = 128, a source value of 200 over 100
                        // gives 100 + 50 = 150. The terms cannot exceed a and 255 - a, so their
                        // sum fits a byte.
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

void IEVBlendKept(TIEVCanvas& c, const TIEVWorkBitmap& w, QPoint at)
{
    // The same arithmetic as IEVBlendWork, from the premultiplied copy made when the drawing was kept.
    const QRect dst = QRect(at, w.Blit.size()).intersected(c.Clip);
    // An empty kept drawing has a Blit of one pixel but no spans, so it ends here too.
    if (dst.isEmpty() || int32_t(w.Spans.size()) != w.Blit.height())
        return;
    const int32_t bpp = c.BytesPerPixel;
    const uchar* bits = w.Blit.constBits();
    const qsizetype stride = w.Blit.bytesPerLine();
    for (int32_t y = dst.top(); y <= dst.bottom(); ++y) {
        const int32_t sy = y - at.y();
        const auto& span = w.Spans[sy];
        // Spans count columns of Blit and exclude their end. Pixels outside them were not written
        // by IEVKeptDrawing and must not be read.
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
            // In premultiplied form an uncovered pixel is 0 as a whole, so any tells whether there
            // is something to draw. The top byte of all is 0xFF exactly when all the alphas are
            // 255.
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
                        // Opaque pixels need no case of their own: na is 0, and (0 + 127) / 255
                        // adds nothing.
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

// ---- Shadows and kept drawings ----

QRect IEVAddShadow(TIEVWorkBitmap& work, QPoint workOrigin, const QRect& draw, const TIEVShadowJob& sh)
{
    // The shadow works on the colour layer where it lies and on a copy of the alpha layer.
    const int32_t w = work.Colour.width(), h = work.Colour.height();
    TIEBitmap alpha;
    alpha.SetLocation(ieHeap);
    // The exception is derived from std::exception, so within a batch Complete catches it and
    // leaves out just this drawing.
    if (!alpha.Allocate(w, h, ie8gray))
        throw std::bad_alloc();
    // Copied row by row, as the two bitmaps may pad their rows differently.
    for (int32_t y = 0; y < h; ++y)
        std::memcpy(alpha.Scanline(y), work.Alpha.constScanLine(y), size_t(w));
    const TIEColourRows colour{work.Colour.bits(), work.Colour.bytesPerLine(), 4};
    const TIERectShadowKind kind = sh.Kind == TIEVShadowJob::Paint   ? TIERectShadowKind::Paint
                                   : sh.Kind == TIEVShadowJob::Shade ? TIERectShadowKind::Shade
                                                                     : TIERectShadowKind::Gray;
    const int32_t margin = IEAddSoftShadowInRectRows(colour, &alpha, kind, sh.OffsetX, sh.OffsetY, sh.Radius, 0, 0,
                                                     w - 1, h - 1, sh.Strength, sh.PaintOver, 255);
    for (int32_t y = 0; y < h; ++y)
        std::memcpy(work.Alpha.scanLine(y), alpha.Scanline(y), size_t(w));
    // The covered rectangle grows by the shadow's reach but stays inside the work bitmap: with
    // room around it, a draw of 50 x 40 at (100, 100) and a margin of 6 gives 62 x 52 at (94, 94).
    return draw.adjusted(-margin, -margin, margin, margin).intersected(QRect(workOrigin, work.Colour.size()));
}

// draw and area are in the same coordinates, and the work bitmap's first pixel lies at the top
// left of area. draw must lie inside area, because rows and columns are addressed from their
// difference without a check.
TIEVWorkBitmap IEVKeptDrawing(const TIEVWorkBitmap& work, const QRect& draw, const QRect& area,
                              const TIEVKeepPlace& place)
{
    // Only the covered part of what was blended is kept: the box around the pixels whose alpha
    // is not 0, and of each of its rows the part from the first to the last such pixel.
    std::vector<std::pair<int32_t, int32_t>> spans(size_t(draw.height()), {0, 0});
    // The box starts inside out, so the first covered row sets all four sides. If left is still
    // not below right after the loop, nothing was covered.
    int32_t left = draw.width(), right = 0, top = draw.height(), bottom = 0;
    for (int32_t r = 0; r < draw.height(); ++r) {
        const uint8_t* a = work.Alpha.constScanLine(draw.top() - area.top() + r) + (draw.left() - area.left());
        int32_t first = 0, last = draw.width();
        // For the alphas 0, 0, 9, 0, 7, 0 the span is {2, 5}: the hole at 3 stays inside and is
        // written as an empty pixel.
        while (first < last && a[first] == 0)
            ++first;
        while (last > first && a[last - 1] == 0)
            --last;
        if (first == last)
            continue;
        spans[size_t(r)] = {first, last};
        left = std::min(left, first);
        right = std::max(right, last);
        top = std::min(top, r);
        bottom = r + 1;
    }
    TIEVWorkBitmap wb;
    wb.Zoom = place.Zoom;
    wb.CompleteArea = place.CompleteArea;
    wb.Whole = place.Whole;
    if (left >= right) {
        // Nothing covered: an empty drawing, kept as such.
        left = right = top = bottom = 0;
    }
    const QRect kept(draw.left() + left, draw.top() + top, right - left, bottom - top);
    // The stored position is relative to the object's origin, the source position to the work
    // bitmap.
    wb.StoredX = kept.left() - place.ObjectOrigin.x();
    wb.StoredY = kept.top() - place.ObjectOrigin.y();
    wb.StoredWidth = kept.width();
    wb.StoredHeight = kept.height();
    wb.SourceX = kept.left() - area.left();
    wb.SourceY = kept.top() - area.top();
    // A QImage without width or height is null, hence at least one pixel; StoredWidth and
    // StoredHeight still say 0.
    wb.Blit = QImage(std::max(kept.width(), 1), std::max(kept.height(), 1), QImage::Format_ARGB32_Premultiplied);
    wb.Spans.resize(kept.height());
    // A premultiplied copy of the covered pixels; nothing outside a row's span is read again.
    for (int32_t r = 0; r < kept.height(); ++r) {
        const auto [first, last] = spans[size_t(top + r)];
        // From columns of draw to columns of the kept box: with left = 10, {12, 20} becomes {2,
        // 10}.
        wb.Spans[r] = first < last ? std::pair{first - left, last - left} : std::pair{0, 0};
        const uint8_t* a = work.Alpha.constScanLine(wb.SourceY + r) + wb.SourceX;
        const auto* c = reinterpret_cast<const uint32_t*>(work.Colour.constScanLine(wb.SourceY + r)) + wb.SourceX;
        auto* out = reinterpret_cast<uint32_t*>(wb.Blit.scanLine(r));
        // A row without covered pixels has first and last both 0, so the loop does not run.
        for (int32_t x = first - left; x < last - left; ++x) {
            const uint32_t al = a[x], p = c[x];
            if (al == 0)
                out[x] = 0;
            else if (al == 255)
                out[x] = p | 0xFF000000u;
            else
                out[x] = al << 24 | ((p >> 16 & 0xFF) * al + 127) / 255 << 16 |
                         ((p >> 8 & 0xFF) * al + 127) / 255 << 8 | ((p & 0xFF) * al + 127) / 255;
        }
    }
    wb.Tag = kMaskValidTag;
    return wb;
}

// ---- The batch ----

void TIEVDrawingBatch::AddKept(const TIEVWorkBitmap& kept, QPoint at)
{
    // Blit and Spans are all that IEVBlendKept reads. Work is not set, which is how the rest of
    // the batch tells a kept drawing from a fresh one. QImage shares its pixels, so holding Blit
    // does not copy them.
    TItem item;
    item.Kept.Blit = kept.Blit;
    item.Kept.Spans = kept.Spans;
    item.At = at;
    fItems.push_back(std::move(item));
}

// Does not count the drawing: until AddDrawing is called, another call prepares the same bitmap
// again. Bitmaps of earlier batches are reused before new ones are made. They are held by pointer,
// so those that items already refer to stay in place when the vector grows.
TIEVWorkBitmap& TIEVDrawingBatch::NextWork(QSize size)
{
    if (size_t(fDrawings) == fWorks.size())
        fWorks.push_back(std::make_unique<TIEVScratchBitmap>());
    return fWorks[size_t(fDrawings)]->Prepare(size);
}

void TIEVDrawingBatch::AddDrawing(const QRect& workArea, const QRect& draw, int32_t factor,
                                  const TIEVShadowJob& shadow, bool keep, int32_t key, const TIEVKeepPlace& place)
{
    // Widened before multiplying, as the area could overflow 32 bits.
    fPixels += int64_t(workArea.width()) * workArea.height();
    TItem item;
    // Takes the bitmap last returned by NextWork, which must therefore have been called for this
    // drawing, and moves the count on to the next.
    item.Work = &fWorks[size_t(fDrawings++)]->Work();
    item.WorkArea = workArea;
    item.Draw = draw;
    item.Factor = factor;
    item.Shadow = shadow;
    item.Keep = keep;
    item.Key = key;
    item.Place = place;
    fItems.push_back(std::move(item));
}

TIEVWorkBitmap IEVFinishDrawing(TIEVWorkBitmap& work, const QRect& workArea, QRect& draw, const TIEVShadowJob& shadow,
                                bool keep, const TIEVKeepPlace& place)
{
    // The shadow comes first because it enlarges draw, which the caller gets back and blends by;
    // the kept copy then includes the shadow.
    if (shadow.Enabled)
        draw = IEVAddShadow(work, workArea.topLeft(), draw, shadow);
    if (keep && !draw.isEmpty())
        return IEVKeptDrawing(work, draw, workArea, place);
    return {};
}

std::vector<TIEVDrawingJob> TIEVDrawingBatch::TakeNew()
{
    std::vector<TIEVDrawingJob> jobs;
    size_t made = 0;
    for (TItem& item : fItems) {
        if (!item.Work)
            continue;
        // Fresh items and scratch bitmaps were added in step, so made pairs them. The bitmap of a
        // drawing that is not to be kept, or is empty, is freed at the end of this round.
        std::unique_ptr<TIEVScratchBitmap> work = std::move(fWorks[made++]);
        if (item.Keep && !item.Draw.isEmpty())
            jobs.push_back({std::move(work), item.WorkArea, item.Draw, item.Shadow, item.Key, 0, item.Place});
    }
    // The slots moved from hold null pointers and must go, or NextWork would use one.
    fWorks.erase(fWorks.begin(), fWorks.begin() + ptrdiff_t(made));
    fItems.clear();
    fPixels = 0;
    fDrawings = 0;
    return jobs;
}

// May run on several threads at once without a lock because it changes just its own item and that
// item's work bitmap.
void TIEVDrawingBatch::Complete(TItem& item)
{
    try {
        item.Copy = IEVFinishDrawing(*item.Work, item.WorkArea, item.Draw, item.Shadow, item.Keep, item.Place);
    } catch (const std::exception& e) {
        // The drawing is left out; the others of the batch are blended.
        item.Failed = true;
        LogCaughtError(lcDrawing(), "finishing a drawing", e);
    }
}

// A null canvas is allowed: the fresh drawings are still finished and kept, just not blended.
// Returns the number of fresh drawings, failed ones included.
int32_t TIEVDrawingBatch::Finish(TIEVCanvas* canvas)
{
    std::vector<TItem*> fresh;
    for (TItem& item : fItems)
        if (item.Work)
            fresh.push_back(&item);
    if (fresh.size() > 1) {
        // Threads draw the next index from a shared counter instead of fixed shares, so one slow
        // drawing does not hold up those behind it. The counter and fresh are locals, so the run
        // has to be over before this block ends.
        std::atomic<size_t> next{0};
        IERunBands(int32_t(fresh.size()), [&](int32_t, int32_t) {
            for (size_t i = next++; i < fresh.size(); i = next++)
                Complete(*fresh[i]);
        });
    } else if (fresh.size() == 1) {
        Complete(*fresh[0]);
    }
    // Done by one thread in the order of adding, because a later drawing must cover an earlier one
    // where they overlap.
    if (canvas)
        for (const TItem& item : fItems) {
            if (!item.Work)
                IEVBlendKept(*canvas, item.Kept, item.At);
            else if (!item.Failed && !item.Draw.isEmpty())
                IEVBlendWork(*canvas, *item.Work, item.Draw.translated(-item.WorkArea.topLeft()), item.Draw.topLeft(),
                             item.Factor);
        }
    // The cache is filled after the parallel part, so the worker code does not touch it.
    for (TItem* item : fresh)
        if (item->Keep && !item->Failed && item->Copy.Valid())
            fCache.Keep(item->Key, std::move(item->Copy));
    const int32_t finished = int32_t(fresh.size());
    fItems.clear();
    fPixels = 0;
    fDrawings = 0;
    // The memory serves the next batch; what large drawings grew beyond twice a batch's pixels is
    // given back, the largest first.
    int64_t held = 0;
    for (const auto& work : fWorks)
        held += int64_t(work->Capacity());
    // Trimming starts above twice kMaxPixels but goes down to kMaxPixels, so it does not recur
    // after each batch. Holding 1.5, 0.6 and 0.3 times that limit, 2.4 in all, releases the first
    // and stops at 0.9.
    if (held > 2 * kMaxPixels) {
        std::vector<TIEVScratchBitmap*> bySize;
        for (auto& work : fWorks)
            bySize.push_back(work.get());
        // Sorts a list of pointers, leaving the order of fWorks alone. A released bitmap keeps its
        // place there, and NextWork prepares it again when its turn comes.
        std::sort(bySize.begin(), bySize.end(),
                  [](const TIEVScratchBitmap* a, const TIEVScratchBitmap* b) { return a->Capacity() > b->Capacity(); });
        for (TIEVScratchBitmap* work : bySize) {
            if (held <= kMaxPixels)
                break;
            held -= int64_t(work->Capacity());
            work->Release();
        }
    }
    return finished;
}

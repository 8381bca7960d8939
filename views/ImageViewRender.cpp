// Painting of the image view: the back buffer, the display filter, the render cache, the
// background styles and the render kernel that draws a TIEBitmap rectangle into the buffer.
#include "views/ImageView.h"

#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "imaging/IESystemCodec.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEBitmapPixels.h"
#include "imaging/TIEThreadPool.h"
#include "platform/qt/ErrorGuards.h"
#include "platform/qt/IEHelpersQt.h"
#include "platform/qt/QtSystemCodec.h"
#include "platform/qt/SystemSmoothScale.h"
#include "views/DisplayColorProfiles.h"
#include "views/ViewLayers.h"
#include "views/ViewSelection.h"
#include "views/ViewsLog.h"

namespace {

// Any contrasting colour serves where a colour value is complemented.
QColor Complement(uint32_t c)
{
    // Inverts each of the three 8-bit channels and drops the top byte: 0x102030 becomes 0xEFDFCF.
    return IEQColorOf(~c & 0xFFFFFF);
}

// Tells whether drawing has to blend through the alpha channel. A channel marked Full counts as
// opaque, which keeps such bitmaps on the faster copying paths. HasAlphaChannel is tested before
// GetAlphaChannel, so the channel is not asked for where there is none. source must not be null.
bool AlphaUsed(TIEBitmap* source, bool enableAlpha)
{
    return enableAlpha && source->HasAlphaChannel() && !source->GetAlphaChannel()->Full;
}

// Draws rectangle src of source into rectangle dst of a 32-bit RGB target, limited to clip, by
// nearest neighbour. xTable/yTable give the source column/row of each destination column/row
// counted from dst's left/top; without them they are built from the ratio of the two sizes.
// Blends by opacity and, when alpha is used, through the source's alpha channel:
// d + floor((s - d) * a / 256), a source of alpha 255 written as it is.
void RenderNearest(TIEBitmap* source, QImage& target, const QRect& clip, const QRect& dst, const QRect& src,
                   bool enableAlpha, int32_t opacity, const int32_t* xTable, const int32_t* yTable)
{
    // An empty dst would otherwise be a divisor of zero in the ratios below.
    if (dst.isEmpty() || src.isEmpty())
        return;
    // Only these pixels are written. Cutting to the target's own rectangle keeps the row pointers
    // below inside the image whatever clip or dst the caller passes.
    const QRect span = dst.intersected(clip).intersected(target.rect());
    if (span.isEmpty())
        return;
    const int32_t sw = source->Width(), sh = source->Height();
    // The source column and row of each visible pixel are worked out once, so the pixel loops only
    // look them up.
    std::vector<int32_t> xs(size_t(span.width())), ys(size_t(span.height()));
    const double rx = double(src.width()) / dst.width(), ry = double(src.height()) / dst.height();
    for (int32_t c = span.left(); c <= span.right(); ++c) {
        // Counted from dst's edge and not from the clipped span, so a partial repaint picks the
        // same source pixels as a full one. Without a table, src 100 wide at left 10 drawn 50 wide
        // gives rx = 2, and column 7 reads source column int(7 * 2 + 10) = 24.
        const int32_t i = c - dst.left();
        xs[size_t(c - span.left())] = xTable ? xTable[i] : int32_t(i * rx + src.left());
    }
    for (int32_t r = span.top(); r <= span.bottom(); ++r) {
        const int32_t i = r - dst.top();
        ys[size_t(r - span.top())] = yTable ? yTable[i] : int32_t(i * ry + src.top());
    }
    // Table entries and src are not checked against the bitmap by the callers' contract, so the
    // indices are forced into it here; the loops below read without further tests.
    for (int32_t& v : xs)
        v = std::clamp(v, 0, sw - 1);
    for (int32_t& v : ys)
        v = std::clamp(v, 0, sh - 1);

    const bool alpha = AlphaUsed(source, enableAlpha);
    // Blending reads the target, so what lies below (the background) must already be drawn when
    // this is true.
    const bool blend = alpha || opacity < 255;
    TIEBitmap* alphaChannel = alpha ? source->GetAlphaChannel() : nullptr;
    // A 24-bit row is read in place. Other formats are converted one whole source row at a time
    // into rowRGB, which is why it holds sw pixels and is indexed by source column too.
    const bool direct = source->PixelFormat() == ie24BGR;
    std::vector<TRGB> rowRGB(direct ? 0 : size_t(sw));
    std::vector<uint8_t> rowAlpha(alpha ? size_t(sw) : 0);
    const int32_t x0 = span.left(), n = span.width();
    int32_t previous = -1;
    for (int32_t r = span.top(); r <= span.bottom(); ++r) {
        auto* out = reinterpret_cast<uint32_t*>(target.scanLine(r)) + x0;
        const int32_t sy = ys[size_t(r - span.top())];
        // At 300 % three target rows in turn share one source row, so two of them are plain
        // copies. Rows are clamped to 0 and above, so the initial -1 never matches and the first
        // row never reads the row over the span. With blending the copy is not allowed, because
        // each target row has its own background.
        if (sy == previous && !blend) {
            // The same source row again: copy the row just drawn.
            std::memcpy(out, reinterpret_cast<const uint32_t*>(target.constScanLine(r - 1)) + x0, size_t(n) * 4);
            continue;
        }
        previous = sy;
        const TRGB* in = nullptr;
        if (direct) {
            in = static_cast<const TRGB*>(source->Scanline(sy));
        } else {
            IEGetRowAsRGB(source, sy, rowRGB.data());
            in = rowRGB.data();
        }
        if (alpha) {
            const auto* a = static_cast<const uint8_t*>(alphaChannel->Scanline(sy));
            std::copy(a, a + sw, rowAlpha.begin());
        }
        if (!blend) {
            for (int32_t i = 0; i < n; ++i) {
                const TRGB& p = in[xs[size_t(i)]];
                out[i] = 0xFF000000u | uint32_t(p.r) << 16 | uint32_t(p.g) << 8 | p.b;
            }
            continue;
        }
        for (int32_t i = 0; i < n; ++i) {
            const int32_t sx = xs[size_t(i)];
            const TRGB& p = in[sx];
            // The smaller of the two values counts, not their product: opacity 200 with alpha 128
            // blends at 128, and with alpha 255 at 200.
            const int32_t a = alpha ? std::min<int32_t>(opacity, rowAlpha[size_t(sx)]) : opacity;
            // Full strength needs its own branch, since the division by 256 never quite reaches
            // the source: 255 over 0 at a = 255 would give 255 * 255 >> 8 = 254.
            if (a >= 255) {
                out[i] = 0xFF000000u | uint32_t(p.r) << 16 | uint32_t(p.g) << 8 | p.b;
                continue;
            }
            const uint32_t d = out[i];
            // The shift rounds down for negative differences as well. At a = 128, 255 over 0 gives
            // 0 + (32640 >> 8) = 127, and 0 over 255 gives 255 + (-32640 >> 8) = 255 - 128 = 127.
            auto mix = [a](int32_t s, int32_t dv) { return uint32_t(dv + (((s - dv) * a) >> 8)); };
            out[i] = 0xFF000000u | mix(p.r, int32_t(d >> 16 & 0xFF)) << 16 | mix(p.g, int32_t(d >> 8 & 0xFF)) << 8 |
                     mix(p.b, int32_t(d & 0xFF));
        }
    }
}

// The system scaler's filter drawn straight into the back buffer, for an opaque 24-bit source:
// the same smooth scaling of the same 32-bit pixels that the engine's scaler reaches through
// QImage, without its copies through the engine's pixel layouts and a fresh image per step.
// A reduction in both directions is computed from the source's own rows, only for the rows
// that the clip shows; the rest (a bounded part near 100 %) goes through a 32-bit copy of the
// source part that sourceBuffer keeps between paints. False where the engine would not use this
// scaler, and where QImage scales a 24-bit image by painting instead (a reduction to more than
// half of a source under a megapixel): the engine's path draws those.
bool RenderSystemScaled(TIEBitmap* source, QImage& target, const QRect& clip, const QRect& dst, const QRect& src,
                        QImage& sourceBuffer)
{
    // src must lie wholly inside the bitmap because the rows below are addressed without the
    // clamping that RenderNearest does. Returning false leaves the target untouched, and
    // RenderFiltered goes on with the engine's resampler.
    if (!IEGlobalWICResample || src.width() < 2 || src.height() < 2 || dst.width() < 2 || dst.height() < 2 ||
        !QRect(0, 0, source->Width(), source->Height()).contains(src) ||
        dynamic_cast<TQtSystemCodec*>(IEGetSystemCodec()) == nullptr || !IsWicAvailable())
        return false;
    // Example: 1000 x 800 drawn at 600 x 480 is neither under half in a direction nor at least
    // 1048576 source pixels (it has 800000), so it is refused; at 499 wide, 998 < 1000 accepts it.
    // The product is taken in 64 bits so that large sources cannot overflow it.
    const bool smoothScaled = dst.width() * 2 < src.width() || dst.height() * 2 < src.height() ||
                              int64_t(src.width()) * src.height() >= (int64_t(1) << 20);
    if (!smoothScaled)
        return false;
    // A temporary-file image has one mapped row at a time: it is read on this thread only.
    const bool threads = source->Location() != ieTempFile;
    if (TSystemSmoothScale::Reduces(src.width(), src.height(), dst.width(), dst.height())) {
        // A reduction reads the bitmap's own rows, so the 32-bit copy kept from an earlier paint
        // is given up here to free its memory.
        sourceBuffer = QImage();
        const QRect span = dst.intersected(clip).intersected(target.rect());
        // Nothing visible counts as done. False would make the caller resample the whole picture
        // for no pixel.
        if (span.isEmpty())
            return true;
        const TSystemSmoothScale reduce(src.width(), src.height(), dst.width(), dst.height());
        const int32_t x0 = src.x(), y0 = src.y();
        // Row numbers are relative to src, and a pixel takes 3 bytes, hence the offset of 3 * x0
        // to src's left edge.
        auto row = [&](int32_t y) { return static_cast<const uint8_t*>(source->Scanline(y0 + y)) + 3 * x0; };
        const size_t from = size_t(span.left() - dst.left()), bytes = size_t(span.width()) * 4;
        // Receives a finished destination row, counted from dst's top, and keeps only the visible
        // columns. With dst starting at -40 and the span at 0, from is 40 pixels into r. Note the
        // units: from counts pixels, while bytes and the offset into the target count bytes.
        auto sink = [&](int32_t y, const uint32_t* r) {
            std::memcpy(target.scanLine(dst.top() + y) + 4 * span.left(), r + from, bytes);
        };
        const int32_t first = span.top() - dst.top();
        // Each band gets its own range of rows, shifted by first to start at the visible part. row
        // and sink then run on several threads at once, and the bands write different target rows,
        // so they need no lock.
        if (threads)
            IERunBands(span.height(), [&](int32_t f, int32_t n) { reduce.Rows(first + f, n, row, sink); });
        else
            reduce.Rows(first, span.height(), row, sink);
        return true;
    }
    // Only the allocation is reused between paints. The pixels are converted again on every call,
    // so a changed bitmap needs no invalidation here.
    if (sourceBuffer.size() != src.size() || sourceBuffer.format() != QImage::Format_RGB32)
        sourceBuffer = QImage(src.size(), QImage::Format_RGB32);
    if (sourceBuffer.isNull())
        return false;
    const int32_t x0 = src.x(), y0 = src.y(), w = src.width();
    auto convert = [&](int32_t first, int32_t count) {
        for (int32_t y = first; y < first + count; ++y) {
            const auto* in = static_cast<const uint8_t*>(source->Scanline(y0 + y)) + 3 * x0;
            auto* out = reinterpret_cast<uint32_t*>(sourceBuffer.scanLine(y));
            for (int32_t x = 0; x < w; ++x, in += 3)
                out[x] = 0xFF000000u | uint32_t(in[2]) << 16 | uint32_t(in[1]) << 8 | in[0];
        }
    };
    if (!threads)
        convert(0, src.height());
    else
        IERunBands(src.height(), convert);
    // The whole of dst is scaled, even for a small clip; only the copy below is limited to the
    // visible span.
    const QImage scaled =
        sourceBuffer.scaled(dst.width(), dst.height(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // A failed scaling yields a null image of size 0, which ends here and leaves the drawing to
    // the engine's path.
    if (scaled.width() != dst.width() || scaled.height() != dst.height())
        return false;
    const QRect span = dst.intersected(clip).intersected(target.rect());
    for (int32_t r = span.top(); r <= span.bottom(); ++r) {
        const auto* in =
            reinterpret_cast<const uint32_t*>(scaled.constScanLine(r - dst.top())) + (span.left() - dst.left());
        auto* out = reinterpret_cast<uint32_t*>(target.scanLine(r)) + span.left();
        for (int32_t i = 0; i < span.width(); ++i)
            out[i] = 0xFF000000u | in[i];
    }
    return true;
}

// Draws rectangle src of source scaled into dst with a resampling filter: through a resampled
// temporary for 24-bit and 1-bit sources whose sizes differ, else by nearest neighbour.
void RenderFiltered(TIEBitmap* source, QImage& target, const QRect& clip, const QRect& dst, const QRect& src,
                    bool enableAlpha, int32_t opacity, TResampleFilter filter, QImage& systemScaleBuffer)
{
    const TIEPixelFormat f = source->PixelFormat();
    // Other pixel formats have no resampling path here, and equal sizes need none; RenderNearest
    // then does the job in one pass.
    if (filter == rfNone || dst.size() == src.size() || (f != ie24BGR && f != ie1bit)) {
        RenderNearest(source, target, clip, dst, src, enableAlpha, opacity, nullptr, nullptr);
        return;
    }
    const bool alpha = AlphaUsed(source, enableAlpha);
    // The system scaler overwrites the target and cannot blend, so it is tried only for a source
    // that is opaque in both alpha and opacity.
    if (filter == rfIEWic && f == ie24BGR && !alpha && opacity >= 255 &&
        RenderSystemScaled(source, target, clip, dst, src, systemScaleBuffer))
        return;
    TIEBitmap* from = source;
    std::unique_ptr<TIEBitmap> part;
    // The resamplers take a whole bitmap, so a visible part is first cut out into a bitmap of its
    // own, together with its alpha. part owns that copy and has to live until the last use of
    // from.
    if (src != QRect(0, 0, source->Width(), source->Height())) {
        part = std::make_unique<TIEBitmap>();
        if (!part->Allocate(src.width(), src.height(), f))
            return;
        source->CopyRectTo(part.get(), src.x(), src.y(), 0, 0, src.width(), src.height());
        if (alpha)
            source->GetAlphaChannel()->CopyRectTo(part->GetAlphaChannel(), src.x(), src.y(), 0, 0, src.width(),
                                                  src.height());
        from = part.get();
    }
    TIEBitmap scaled;
    // The result is 24-bit for a 1-bit source too, so filtering can produce intermediate shades.
    // If the allocation fails, the target keeps the background already drawn.
    if (!scaled.Allocate(dst.width(), dst.height(), ie24BGR))
        return;
    if (f == ie24BGR)
        ResampleTwoPass(from, &scaled, filter);
    else
        IEResample1Bit(from, &scaled, filter);
    // Alpha is resampled with the same filter to stay aligned with the colours. Full has to be
    // false afterwards, or AlphaUsed would treat the scaled bitmap as opaque in the final draw.
    if (alpha) {
        TIEBitmap* sa = scaled.GetAlphaChannel();
        IEResample8Bit(from->GetAlphaChannel(), sa, filter);
        sa->Full = false;
    }
    // scaled already has dst's size, so this step maps pixels one to one and only applies clip,
    // alpha and opacity. Opacity is used here and nowhere earlier, so it takes effect once.
    RenderNearest(&scaled, target, clip, dst, QRect(0, 0, dst.width(), dst.height()), alpha, opacity, nullptr,
                  nullptr);
}

// The render cache (blue, green, red) back into a 32-bit picture at the part it was taken from.
void CopyFromRenderCache(const QImage& from, QImage& to, const QRect& part)
{
    // The smaller size limits both loops, so neither the cache nor the part is overrun if they
    // differ. part itself must lie inside the target, as RenderCachePart ensures.
    const int32_t w = std::min(from.width(), part.width());
    for (int32_t y = 0; y < std::min(from.height(), part.height()); ++y) {
        const uchar* in = from.constScanLine(y);
        auto* out = reinterpret_cast<QRgb*>(to.scanLine(part.y() + y)) + part.x();
        for (int32_t x = 0; x < w; ++x, in += 3)
            out[x] = 0xFF000000u | uint32_t(in[2]) << 16 | uint32_t(in[1]) << 8 | in[0];
    }
}

// The soft drop shadow of the cropped-shadow background: line k of n (k = 0 next to the image)
// in the colour times e^(-0.1 - (3 (n - k) / n)^2 / 6).
QColor ShadowShade(const QColor& c, int32_t k, int32_t n)
{
    // For n = 6, k = 0 gives t = 3 and a factor of e^-1.6, about 0.20; k = 5 gives t = 0.5 and
    // about 0.87. On white that is 51 beside the image and 221 at the outer line, so the shadow
    // fades towards the background. n must not be 0.
    const double t = 3.0 * (n - k) / n;
    const double m = std::exp(-0.1 - t * t / 6.0);
    return QColor(int(c.red() * m), int(c.green() * m), int(c.blue() * m));
}

// Draws one vertical line per column from x1 to x2. The lines start w below y1, so the shadow sets
// in under the image's top edge, and each ends one pixel lower than the last to form a slanted
// corner. For an image of 100 x 80 at 0,0 the columns 100 to 105 start at y = 6 and end at 79 to
// 84.
void DrawRightShadow(QPainter& p, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const QColor& colour)
{
    const int32_t w = x2 - x1 + 1;
    for (int32_t k = 0; k < w; ++k) {
        p.setPen(ShadowShade(colour, k, w));
        p.drawLine(x1 + k, y1 + w, x1 + k, y2 + k - w + 3 - 1);
    }
}

// The counterpart of DrawRightShadow with rows for columns. For the same 100 x 80 image the rows
// 80 to 85 start at x = 6 and end at 100 to 105. Row 80 + k thus ends just below the foot of
// column 100 + k, and the two shadows meet along the diagonal without gap or overlap; a change to
// one end formula needs the matching change in the other.
void DrawBottomShadow(QPainter& p, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const QColor& colour)
{
    const int32_t h = y2 - y1 + 1;
    for (int32_t k = 0; k < h; ++k) {
        p.setPen(ShadowShade(colour, k, h));
        p.drawLine(x1 + h, y1 + k, x2 + k - h + 3 - 1, y1 + k);
    }
}

}  // namespace

// ---- Paint requests and paint events ----

void TVaruzIrView::Paint()
{
    // Drawing happens only in paint events; a request schedules one.
    if (HasParentWindow())
        viewport()->update();
}

// Asks for a new rendering at the next paint and rules out serving it by a scroll shift. A shift
// moves the old pixels, which must not happen once they may be out of date. Nothing is scheduled
// here; the caller has to request the paint.
void TVaruzIrView::MarkBackBufferDirty()
{
    fBackBufferDirty = true;
    fScrollShiftValid = false;
}

// Use this when the content has changed. Paint alone only shows the existing back buffer again,
// unless something else has marked it dirty.
void TVaruzIrView::RedrawView()
{
    MarkBackBufferDirty();
    Paint();
}

// Takes device pixels, while the widget's update wants logical ones, so the result is rounded
// outwards: at ratio 1.5, x = 10 and width 10 become 6.67 to 13.33 and then 6 to 14. The next
// paint renders just the invalidated part and then clears the dirty flag, so rect has to cover
// everything that changed.
void TVaruzIrView::InvalidateRectangle(const QRect& rect)
{
    MarkBackBufferDirty();
    const double r = DeviceRatio();
    viewport()->update(QRectF(rect.x() / r, rect.y() / r, rect.width() / r, rect.height() / r).toAlignedRect());
}

void TVaruzIrView::InvalidateZoomCache()
{
    // The cached pixels stay allocated but RenderCacheHit refuses them. Setting Abort also makes
    // DrawMainImage refuse a zoom result that is already finished, since it was computed from the
    // earlier state.
    fRenderCacheValid = false;
    if (AllowZoomDelayJob)
        fZoomDelayJob.Abort.store(true);
    StopTransition();
}

void TVaruzIrView::paintEvent(QPaintEvent* e)
{
    // An empty or parentless view ends its paint without a timer step.
    const bool step = GuardHandlerValue(lcViews(), "paintEvent", true, [&] {
        const int32_t cw = GetClientWidthExt(), ch = GetClientHeightExt();
        if (!HasParentWindow() || cw == 0 || ch == 0)
            return false;
        QPainter p(viewport());
        const double ratio = DeviceRatio();
        p.scale(1.0 / ratio, 1.0 / ratio);  // device pixels from here on
        const QRect client(0, 0, cw, ch);
        if (PaintTransitionFrame(p)) {
            // The transition owns the window until it ends.
        } else if (fPaintLockCount == 0) {
            // The event's rectangle is in logical pixels. It is scaled to device pixels, rounded
            // outwards so that no edge pixel is missed, and cut to the client.
            QRect r = client;
            if (!fFullRepaint) {
                const QRect logical = e->rect();
                r = QRectF(logical.x() * ratio, logical.y() * ratio, logical.width() * ratio,
                           logical.height() * ratio)
                        .toAlignedRect()
                        .intersected(client);
            }
            // The selection overlay, PaintOverlay and OnDrawCanvas draw on the window after the
            // buffer has been copied. They leave no trace in the buffer, so they can change from
            // paint to paint without the image being rendered again.
            BringBackBufferToScreen(p, r);
            DrawSelectionOverlay(p);
            PaintOverlay(p);
            if (OnDrawCanvas)
                OnDrawCanvas(this, p, client);
        }
        fFullRepaint = false;
        // Called in a transition frame and during a paint lock as well, not only after a normal
        // paint.
        if (OnPaint)
            OnPaint(this);
        if (fDrawVersion)
            DrawVersionText(p);
        return true;
    });
    // Runs after the lambda has returned, when the painter on the viewport is already closed.
    if (step)
        ViewTimerStep();
}

void TVaruzIrView::DrawVersionText(QPainter& p)
{
    const QString text = QStringLiteral("VaruzIr Version %1 - %2/%3/%4").arg(VaruzIrVersion).arg(4).arg(9).arg(2005);
    QFont font(QStringLiteral("Arial"));
    // The painter is scaled to device pixels, so the 13 and the measured box are device pixels too
    // and do not grow with the display's ratio.
    font.setPixelSize(13);
    p.setFont(font);
    const QFontMetrics m(font);
    const QSize size(m.horizontalAdvance(text), m.height());
    const QRect box(GetClientWidthExt() - size.width(), GetClientHeightExt() - size.height(), size.width(),
                    size.height());
    p.fillRect(box, Qt::white);
    p.setPen(Qt::black);
    p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, text);
}

// Brings the back buffer up to date if it is dirty and copies rect, given in device pixels, to the
// window. A clean buffer is only copied, so uncovering the window costs no rendering.
void TVaruzIrView::BringBackBufferToScreen(QPainter& painter, const QRect& rect)
{
    const int32_t cw = GetClientWidthExt(), ch = GetClientHeightExt();
    // What a new buffer holds outside the asked part is shown by later partial paints too.
    QRect render = rect;
    if (fBackBuffer.width() != cw || fBackBuffer.height() != ch) {
        fBackBuffer = fBackBufferMemory.Make(fBackBuffer, cw, ch, QImage::Format_RGB32);
        // RenderToBackBuffer can return without drawing, for instance when there is no bitmap. The
        // fill gives the buffer defined contents in that case.
        fBackBuffer.fill(Qt::black);
        MarkBackBufferDirty();
        render = QRect(0, 0, cw, ch);
    }
    if (fBackBufferDirty) {
        // A converted buffer is rendered whole: moving converted pixels would convert them twice.
        const bool convert = ColorManageDisplay && MonitorProfilesEnabled;
        // ScrollBackBuffer makes all its tests before it moves a pixel, so after a false the
        // buffer is intact and is rendered in the ordinary way.
        const bool shifted = fScrollShiftValid && !convert && ScrollBackBuffer(fBackBuffer);
        if (!shifted)
            RenderToBackBuffer(fBackBuffer, &render);
        if (convert)
            ApplyMonitorProfile(this, fBackBuffer, render);
        // Both ways of updating have now taken the scroll into account; left standing, it would be
        // applied again at the next shift.
        fPendingScrollX = fPendingScrollY = 0;
        BackBufferDrawnOver = OnDrawBackBuffer != nullptr;
        if (OnDrawBackBuffer)
            OnDrawBackBuffer(this);
        // A later shift moves the whole buffer, so it is allowed only if all of it was brought up
        // to date here and no handler has drawn on it, as such drawing would travel with the
        // picture.
        fScrollShiftValid = render == QRect(0, 0, cw, ch) && !BackBufferDrawnOver;
        // Cleared after the handler, so an OnDrawBackBuffer that asks for a redraw causes one more
        // copy to the window and not an endless chain of renderings.
        fBackBufferDirty = false;
    }
    painter.drawImage(rect.topLeft(), fBackBuffer, rect);
    // Each paint restarts the single-shot countdown, so the buffer is released only after a full
    // interval without painting.
    if (fBackBufferIdleTimer != nullptr)
        fBackBufferIdleTimer->start();
}

void TVaruzIrView::SetBackBufferIdleRelease(int32_t ms)
{
    // Zero or less turns the idle release off, and the buffer is then kept.
    if (ms <= 0) {
        delete fBackBufferIdleTimer;
        fBackBufferIdleTimer = nullptr;
        return;
    }
    if (fBackBufferIdleTimer == nullptr) {
        fBackBufferIdleTimer = new QTimer(this);
        fBackBufferIdleTimer->setSingleShot(true);
        connect(fBackBufferIdleTimer, &QTimer::timeout, this, &TVaruzIrView::ReleaseIdleBackBuffer);
    }
    // On a new timer this sets only the length; the countdown starts with the next paint. A timer
    // that is already running starts over with the new interval.
    fBackBufferIdleTimer->setInterval(ms);
}

void TVaruzIrView::ReleaseIdleBackBuffer()
{
    if (fBackBuffer.isNull())
        return;
    // The buffer is kept during a paint lock or a transition, and the countdown begins again to
    // try later.
    if (fPaintLockCount > 0 || IsTransitionRunning()) {
        if (fBackBufferIdleTimer != nullptr)
            fBackBufferIdleTimer->start();
        return;
    }
    // The image is dropped before the memory that Make supplied for it. The window keeps its
    // picture; the next paint finds a size mismatch, makes a new buffer and renders it whole.
    fBackBuffer = QImage();
    fBackBufferMemory.Release();
    MarkBackBufferDirty();
}

// Serves a pure scroll at 100 % by moving the back buffer and rendering only the strips that
// came into view. Only where the image covers the whole client and nothing is drawn over it
// that stays in place.
bool TVaruzIrView::ScrollBackBuffer(QImage& buffer)
{
    const int32_t dx = fPendingScrollX, dy = fPendingScrollY;
    const int32_t w = buffer.width(), h = buffer.height();
    if (dx == 0 && dy == 0)
        return false;
    // The tests below read the offsets and visible sizes, which must first be brought to the new
    // scroll position.
    UpdateViewRectangles();
    BuildCoordinateTables();
    // Zero offsets and a visible size of at least w x h mean that every buffer pixel belongs to
    // the image. A scroll of a full width or height leaves nothing to reuse. With alpha in use the
    // fixed background shows through and must not move along.
    if (fZoomPercent != 100 || BackBufferDrawnOver || !BackBufferShiftable() || std::abs(dx) >= w || std::abs(dy) >= h ||
        fImageOffsetX != 0 || fImageOffsetY != 0 || fVisibleDestWidth < w || fVisibleDestHeight < h ||
        AlphaUsed(fCurrentBitmap, fEnableAlphaChannel))
        return false;
    // For w = 800 and dx = 30 each row moves 770 pixels from column 30 to column 0; for dx = -30
    // from column 0 to column 30. In a purely horizontal scroll both ranges lie in the same row
    // and overlap, hence memmove.
    const size_t bytes = size_t(w - std::abs(dx)) * 4;
    const int32_t from = std::max(dx, 0), to = std::max(-dx, 0);
    auto moveRow = [&](int32_t y) {
        std::memmove(buffer.scanLine(y) + to * 4, buffer.constScanLine(y + dy) + from * 4, bytes);
    };
    // Each row is read before it is overwritten. With dy > 0 the source lies below, so the rows go
    // from the top down; with dy < 0 it lies above, so they go from the bottom up. The other order
    // would repeat rows already moved.
    if (dy >= 0)
        for (int32_t y = 0; y < h - dy; ++y)
            moveRow(y);
    else
        for (int32_t y = h - 1; y >= -dy; --y)
            moveRow(y);
    // The exposed columns are on the right for dx > 0: 770 to 799 in the example of 800 and 30.
    // This strip has full height and the next one full width, so a diagonal scroll renders their
    // shared corner twice, with the same result.
    if (dx != 0) {
        const QRect strip = dx > 0 ? QRect(w - dx, 0, dx, h) : QRect(0, 0, -dx, h);
        RenderToBackBuffer(buffer, &strip);
    }
    if (dy != 0) {
        const QRect strip = dy > 0 ? QRect(0, h - dy, w, dy) : QRect(0, 0, w, -dy);
        RenderToBackBuffer(buffer, &strip);
    }
    return true;
}

// ---- Rendering ----

TIEViewGeometry TVaruzIrView::CurrentGeometry() const
{
    // Serves as the key of the render cache and of the delayed zoom result: if any of the eight
    // values differs, the stored picture is not used.
    return {fImageOffsetX,   fImageOffsetY,   fVisibleDestWidth,   fVisibleDestHeight,
            fVisibleSourceX, fVisibleSourceY, fVisibleSourceWidth, fVisibleSourceHeight};
}

TResampleFilter TVaruzIrView::DisplayFilter() const
{
    // While the delay counts down, a reduced picture is drawn unfiltered to stay quick. Above 100
    // % the delay has no effect, and at exactly 100 % there is nothing to filter.
    if ((fDelayCountdown > 0 && fZoomPercent <= 100) || fZoomPercent == 100)
        return rfNone;
    TResampleFilter f = fZoomFilter;
    // Enlargements replace the costlier filters by rfFastLinear: rfLanczos3 is used as such at 40
    // % but becomes rfFastLinear at 250 %. Filters not listed stay as they are, and
    // NoZoomFileterWhenZoomIn overrides them all.
    if (fZoomPercent > 100) {
        switch (f) {
        case rfIEWic:
        case rfLanczos1:
        case rfLanczos2:
        case rfLanczos3:
        case rfLanczos4:
        case rfLanczos5:
        case rfBilinear: f = rfFastLinear; break;
        default: break;
        }
        if (NoZoomFileterWhenZoomIn)
            f = rfNone;
    }
    return f;
}

void TVaruzIrView::RenderToBackBuffer(QImage& target, const QRect* updateRect)
{
    if (target.format() != QImage::Format_RGB32)
        target = target.convertToFormat(QImage::Format_RGB32);
    // The order matters: layers, rectangles and tables are brought up to date before layer 0 and
    // the geometry are read below. A null updateRect stands for the whole target.
    fLayers->Sync();
    UpdateViewRectangles();
    BuildCoordinateTables();
    TIEBitmap* bitmap = fLayers->Layer(0)->Bitmap;
    if (bitmap == nullptr || bitmap->Width() == 0 || bitmap->Height() == 0)
        return;
    if (bitmap->HasAlphaChannel()) {
        TIEBitmap* a = bitmap->GetAlphaChannel();
        // RenderNearest reads alpha with the row and column numbers of the bitmap, so a channel of
        // another size cannot be used, and nothing is drawn.
        if (a->Width() != bitmap->Width() || a->Height() != bitmap->Height())
            return;
    }
    fBackgroundPending = true;
    if (UseRenderCache) {
        // A cheap sign that the view was resized: 800 x 600 gives 5600 + 10200 = 15800. Different
        // sizes can share a key (817 x 593 does), so it must not serve as proof of equal size. In
        // DrawMainImage it only chooses the filter for a best-fit bitmap.
        const int64_t key = int64_t(target.width()) * 7 + int64_t(target.height()) * 17;
        fBackBufferSizeKeyChanged = key != fBackBufferSizeKey;
        fBackBufferSizeKey = key;
    }
    bool drawn = false;
    if (fVisibleDestWidth != 0 && fVisibleDestHeight != 0 && (bitmap->Width() >= 2 || bitmap->Height() >= 2)) {
        // The background comes first because an image with alpha is blended over it.
        BackgroundStep(target, updateRect, true);
        DrawMainImage(target, updateRect, DisplayFilter());
        fBackgroundPending = false;
        drawn = true;
    }
    // Layer 0 is the main image drawn above, so a count of 1 leaves nothing to add.
    if (fLayers->Count() > 1)
        fLayers->Render(target, updateRect != nullptr ? *updateRect : target.rect());
    BackBufferRendered = true;
    if (!drawn)
        BackgroundStep(target, nullptr, false);
    // The selection goes last, on top of the image and the layers.
    fSelection->FillOrMark(target, updateRect != nullptr ? *updateRect : target.rect());
}

QRect TVaruzIrView::RenderCachePart(const QImage& target) const
{
    // Storing and restoring the cache both use this rectangle, which keeps their rows aligned.
    // Cutting it to the target keeps both inside the buffer.
    return QRect(fImageOffsetX, fImageOffsetY, fVisibleDestWidth, fVisibleDestHeight).intersected(target.rect());
}

bool TVaruzIrView::RenderCacheHit(const QImage& target, TResampleFilter filter) const
{
    // Compares geometry, filter and size but not the bitmap's contents. Code that changes pixels
    // has to clear fRenderCacheValid, as InvalidateZoomCache does, or the old picture is shown
    // again.
    return UseRenderCache && fRenderCacheValid && fRenderCacheGeometry == CurrentGeometry() &&
           fRenderCacheFilter == filter && !fRenderCache.isNull() && fRenderCache.size() == RenderCachePart(target).size();
}

void TVaruzIrView::StoreRenderCache(const QImage& target, TResampleFilter filter)
{
    // Three bytes a pixel of the picture's part alone: the cache lives as long as the view and
    // holds no alpha; the background around is painted anew each time.
    const QRect part = RenderCachePart(target);
    if (part.isEmpty()) {
        fRenderCacheValid = false;
        return;
    }
    if (fRenderCache.size() != part.size() || fRenderCache.format() != QImage::Format_BGR888)
        fRenderCache = QImage(part.size(), QImage::Format_BGR888);
    if (fRenderCache.isNull()) {
        fRenderCacheValid = false;
        return;
    }
    for (int32_t y = 0; y < part.height(); ++y) {
        // A Format_RGB32 pixel lies in memory as blue, green, red and a filler byte on a
        // little-endian machine. The first three are kept, and CopyFromRenderCache sets the fourth
        // to 0xFF again.
        const uchar* in = target.constScanLine(part.y() + y) + size_t(part.x()) * 4;
        uchar* out = fRenderCache.scanLine(y);
        for (int32_t x = 0; x < part.width(); ++x, in += 4, out += 3) {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
        }
    }
    // The key is recorded together with the pixels it describes, after every exit that could leave
    // the cache unfilled.
    fRenderCacheGeometry = CurrentGeometry();
    fRenderCacheFilter = filter;
    fRenderCacheValid = true;
}

void TVaruzIrView::DrawMainImage(QImage& target, const QRect* updateRect, TResampleFilter filter)
{
    DropSpentZoomDelayResult();
    TIEBitmap* bitmap = fLayers->Layer(0)->Bitmap;
    const QRect dst(fImageOffsetX, fImageOffsetY, fVisibleDestWidth, fVisibleDestHeight);
    const QRect src(fVisibleSourceX, fVisibleSourceY, fVisibleSourceWidth, fVisibleSourceHeight);
    const QRect clip = updateRect != nullptr ? *updateRect : target.rect();
    if (filter != rfNone) {
        // A hit saves the resampling altogether and restores the whole visible part, not just the
        // clip.
        if (RenderCacheHit(target, filter)) {
            CopyFromRenderCache(fRenderCache, target, RenderCachePart(target));
            return;
        }
        const TIEZoomDelayJob& job = fZoomDelayJob;
        // The acquire load of Done comes before any use of the result, so that pixels written by
        // another thread before it set Done can be seen here. A result for another geometry or
        // filter, or one aborted in the meantime, is passed over and the picture is computed on
        // this thread.
        if (DelayZoomFilter && AllowZoomDelayJob && fZoomDelayResult && job.Done.load(std::memory_order_acquire) &&
            !job.Abort.load() && job.Geometry == CurrentGeometry() && job.Filter == filter) {
            fZoomDelayJob.Abort.store(true);  // a result is drawn once
            // The result already has dst's size, so it is copied one to one, opaque and without
            // alpha.
            RenderNearest(fZoomDelayResult.get(), target, clip, dst, QRect(0, 0, dst.width(), dst.height()), false,
                          255, nullptr, nullptr);
            DropSpentZoomDelayResult();
        } else {
            RenderFiltered(bitmap, target, clip, dst, src, fEnableAlphaChannel, 255, filter, fSystemScaleSource);
        }
        // Taken before RenderToBackBuffer draws the further layers and the selection of this pass;
        // on a hit those are drawn anew over the copied picture.
        if (UseRenderCache)
            StoreRenderCache(target, filter);
        return;
    }
    // Asked with fZoomFilter and not with filter, because the cache is stored only under a real
    // filter and would never match rfNone.
    if (fZoomFilter != rfNone && RenderCacheHit(target, fZoomFilter)) {
        CopyFromRenderCache(fRenderCache, target, RenderCachePart(target));  // the filtered picture while the delay runs
        return;
    }
    if (UseRenderCache && fZoomFilter != rfNone && fZoomPercent < 100 && OnGetBestFitBmp) {
        TIEBitmap* best = nullptr;
        OnGetBestFitBmp(this, best);
        // The handler's bitmap may fall short of the visible size by one pixel at most: for 400 x
        // 300, 399 x 299 is accepted. Within one pixel it is drawn by nearest neighbour, while 800
        // x 600 goes through a quick filter. The pointer is not freed here.
        if (best != nullptr && best->Width() + 1 >= fVisibleDestWidth && best->Height() + 1 >= fVisibleDestHeight) {
            const QRect whole(0, 0, best->Width(), best->Height());
            if (std::abs(best->Width() - fVisibleDestWidth) > 1 || std::abs(best->Height() - fVisibleDestHeight) > 1)
                RenderFiltered(best, target, clip, dst, whole, fEnableAlphaChannel, 255,
                               fBackBufferSizeKeyChanged ? rfNone : rfFastestLinear, fSystemScaleSource);
            else
                RenderNearest(best, target, clip, dst, whole, fEnableAlphaChannel, 255, nullptr, nullptr);
            return;
        }
    }
    // The tables are used only if both exist and reach across dst, since RenderNearest indexes
    // them without a length check. Adding ClientWindowStart makes entry 0 belong to dst's left or
    // top edge. Otherwise the positions come from the ratio of the sizes.
    const bool tables = !fTablesX.ZoomedToBitmap.empty() && !fTablesY.ZoomedToBitmap.empty() &&
                        fTablesX.ClientWindowLength >= dst.width() && fTablesY.ClientWindowLength >= dst.height();
    RenderNearest(bitmap, target, clip, dst, src, fEnableAlphaChannel, 255,
                  tables ? fTablesX.ZoomedToBitmap.data() + fTablesX.ClientWindowStart : nullptr,
                  tables ? fTablesY.ZoomedToBitmap.data() + fTablesY.ClientWindowStart : nullptr);
}

// ---- Background ----

void TVaruzIrView::BackgroundStep(QImage& target, const QRect* updateRect, bool skipTest)
{
    if (skipTest) {
        // With a target of 800 x 600, offsets of 0 and a visible size of 800 x 600 cover
        // everything and the background is skipped; an offset of 10 leaves a margin to paint. An
        // image with alpha needs the background even when it covers the target.
        const bool covers = fImageOffsetX <= 0 && fImageOffsetY <= 0 &&
                            fImageOffsetX + fVisibleDestWidth >= target.width() &&
                            fImageOffsetY + fVisibleDestHeight >= target.height();
        if (covers && !AlphaUsed(fCurrentBitmap, fEnableAlphaChannel))
            return;
    }
    QPainter p(&target);
    if (updateRect != nullptr)
        p.setClipRect(*updateRect);
    // A handler that sets this to true replaces the built-in background, including the wallpaper.
    bool handled = false;
    if (OnDrawBackground)
        OnDrawBackground(this, p, target.rect(), handled);
    if (!handled)
        PaintBackground(p, target.rect(),
                        QRect(fImageOffsetX, fImageOffsetY, fVisibleDestWidth, fVisibleDestHeight));
}

void TVaruzIrView::PaintBackground(QPainter& p, const QRect& area, const QRect& imageRect)
{
    const QColor colour = IEQColorOf(fBackground);
    p.setPen(Qt::NoPen);
    switch (fBackgroundStyle) {
    case iebsSolid: p.fillRect(area, colour); break;
    case iebsHorizontal:
    case iebsVertical:
    case iebsFDiagonal:
    case iebsBDiagonal:
    case iebsCross:
    case iebsDiagCross: {
        static constexpr Qt::BrushStyle kHatch[] = {Qt::HorPattern,   Qt::VerPattern, Qt::FDiagPattern,
                                                    Qt::BDiagPattern, Qt::CrossPattern, Qt::DiagCrossPattern};
        p.fillRect(area, Qt::white);  // hatch lines over an opaque white ground
        // Indexing by the distance from iebsHorizontal relies on the six hatch styles being
        // consecutive and in the order of kHatch.
        p.fillRect(area, QBrush(colour, kHatch[fBackgroundStyle - iebsHorizontal]));
        break;
    }
    // The cast requires a painter that was opened on a QImage, as in BackgroundStep; a painter on
    // a widget must not reach this case.
    case iebsChessboard: PaintChessboard(*static_cast<QImage*>(p.device()), p, area); break;
    case iebsDiagonals:
        p.fillRect(area, colour);
        p.setPen(Complement(fBackground));
        p.drawLine(area.topLeft(), area.bottomRight());
        p.drawLine(area.bottomLeft(), area.topRight());
        p.setPen(Qt::NoPen);
        break;
    case iebsCropped: {
        p.fillRect(area, palette().color(QPalette::Button));
        if (imageRect.width() >= 2 && imageRect.height() >= 2) {
            // A sunken edge of two lines around the image, outset by the edge width.
            const QRect e = imageRect.adjusted(-2, -2, 1, 1);
            const QColor dark = palette().color(QPalette::Dark), shadow = palette().color(QPalette::Shadow);
            const QColor light = palette().color(QPalette::Light), mid = palette().color(QPalette::Midlight);
            auto frame = [&](const QRect& r, const QColor& topLeft, const QColor& bottomRight) {
                p.setPen(topLeft);
                p.drawLine(r.topLeft(), r.topRight());
                p.drawLine(r.topLeft(), r.bottomLeft());
                p.setPen(bottomRight);
                p.drawLine(r.bottomLeft(), r.bottomRight());
                p.drawLine(r.topRight(), r.bottomRight());
            };
            frame(e, dark, light);
            frame(e.adjusted(1, 1, -1, -1), shadow, mid);
            p.setPen(Qt::NoPen);
        }
        break;
    }
    case iebsCropShadow:
        p.fillRect(area, colour);
        if (imageRect.width() > 1 && imageRect.height() > 1) {
            // These are the first column and row past the image, one more than QRect's right() and
            // bottom(). With the +5 below, both shadows are 6 lines deep.
            const int32_t right = imageRect.x() + imageRect.width(), bottom = imageRect.y() + imageRect.height();
            DrawRightShadow(p, right, imageRect.y(), right + 5, bottom + 3, colour);
            DrawBottomShadow(p, imageRect.x(), bottom, right + 4, bottom + 5, colour);
            p.setPen(Qt::NoPen);
        }
        break;
    case iebsGradient: {
        QLinearGradient g(0, area.top(), 0, area.bottom());
        g.setColorAt(0, colour);
        g.setColorAt(1, IEQColorOf(GradientEndColor));
        p.fillRect(area, g);
        break;
    }
    }
    if (fWallPaper.isNull())
        return;
    // The wallpaper goes over whatever style was painted. iewoNormal draws it once, unscaled, at
    // the top left, so the style stays visible around a smaller picture. Tiles start at the same
    // corner, and a non-null image has a size of at least 1, so the loops advance.
    switch (fWallPaperStyle) {
    case iewoNormal: p.drawImage(area.topLeft(), fWallPaper); break;
    case iewoStretch: p.drawImage(area, fWallPaper); break;
    case iewoTile:
        for (int32_t y = area.top(); y < area.bottom() + 1; y += fWallPaper.height())
            for (int32_t x = area.left(); x < area.right() + 1; x += fWallPaper.width())
                p.drawImage(QPoint(x, y), fWallPaper);
        break;
    }
}

void TVaruzIrView::PaintChessboard(QImage& target, QPainter& p, const QRect& area)
{
    // At least 1, since the size is a divisor in the direct path and the loop step in the other.
    const int32_t size = std::max(fChessboardSize, 1);
    const QColor colour = IEQColorOf(fBackground);
    if (fChessboardBrushStyle == Qt::SolidPattern && target.format() == QImage::Format_RGB32) {
        // Direct pixels, the top-left square in the colour, alternating with white; the painter's
        // clip still applies through its clip rectangle.
        const QRect clip = p.hasClipping() ? p.clipBoundingRect().toAlignedRect().intersected(area) : area;
        const uint32_t c = colour.rgb() | 0xFF000000u, white = 0xFFFFFFFFu;
        for (int32_t y = clip.top(); y <= clip.bottom(); ++y) {
            auto* row = reinterpret_cast<uint32_t*>(target.scanLine(y));
            // Squares are counted from area's corner and not from the clip's, so partial repaints
            // fit together. With size 8, row 0 has parity 0: columns 0 to 7 take the colour and 8
            // to 15 white; from row 8 on they swap.
            const int32_t rowParity = (y - area.top()) / size % 2;
            for (int32_t x = clip.left(); x <= clip.right(); ++x)
                row[x] = ((x - area.left()) / size % 2) == rowParity ? c : white;
        }
        return;
    }
    // With a patterned brush, or a target of another format, the second colour is the complement
    // and not white, and the painter does the clipping.
    const QColor other = Complement(fBackground);
    for (int32_t y = area.top(), j = 0; y <= area.bottom(); y += size, ++j)
        for (int32_t x = area.left(), i = 0; x <= area.right(); x += size, ++i)
            p.fillRect(QRect(x, y, size, size), QBrush((i + j) % 2 == 0 ? colour : other, fChessboardBrushStyle));
}

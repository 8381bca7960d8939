// The transition engine: its life cycle, its steps, its own painters and the pan-zoom.
#include "views/TransitionEngine.h"

#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "imaging/IEColorTypes.h"
#include "imaging/IENumeric.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEBitmapPixels.h"
#include "views/TransitionDrawing.h"
#include "platform/qt/ErrorGuards.h"
#include "views/ViewsLog.h"

using transition::Blit;

namespace {

// 0xFFRRGGBB of a colour value with red in the low byte.
uint32_t Rgb32Of(uint32_t colour)
{
    return 0xFF000000u | (colour & 0xFF) << 16 | (colour & 0xFF00) | (colour >> 16 & 0xFF);
}

// Every byte of a row, the fourth (always 255) included, which the weights summing to 1024 keep
// at 255: out = (a x wa + b x (1024 - wa)) div 1024.
void BlendRow(uint8_t* __restrict out, const uint8_t* __restrict a, const uint8_t* __restrict b, int32_t n,
              uint32_t wa)
{
    const uint32_t wb = 1024 - wa;
    int32_t i = 0;
#ifdef __SSE2__
    // Bytes of a and b interleaved as 16-bit pairs: one multiply-add per pair gives the exact
    // 32-bit sum a x wa + b x wb.
    const __m128i weights = _mm_set1_epi32(int32_t(wa | wb << 16));
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        const __m128i lo = _mm_unpacklo_epi8(va, vb), hi = _mm_unpackhi_epi8(va, vb);
        const __m128i p0 = _mm_unpacklo_epi8(lo, zero), p1 = _mm_unpackhi_epi8(lo, zero);
        const __m128i p2 = _mm_unpacklo_epi8(hi, zero), p3 = _mm_unpackhi_epi8(hi, zero);
        const __m128i s0 = _mm_srli_epi32(_mm_madd_epi16(p0, weights), 10);
        const __m128i s1 = _mm_srli_epi32(_mm_madd_epi16(p1, weights), 10);
        const __m128i s2 = _mm_srli_epi32(_mm_madd_epi16(p2, weights), 10);
        const __m128i s3 = _mm_srli_epi32(_mm_madd_epi16(p3, weights), 10);
        const __m128i r = _mm_packus_epi16(_mm_packs_epi32(s0, s1), _mm_packs_epi32(s2, s3));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), r);
    }
#endif
    for (; i < n; ++i)
        out[i] = uint8_t((a[i] * wa + b[i] * wb) >> 10);
}

// Each colour byte = (a x wa + b x (1024 - wa)) div 1024.
void BlendFrames(QImage& work, const QImage& a, const QImage& b, int32_t wa)
{
    const int32_t n = work.width() * 4;
    for (int32_t y = 0; y < work.height(); ++y)
        BlendRow(work.scanLine(y), a.constScanLine(y), b.constScanLine(y), n, uint32_t(wa));
}

// Each colour byte = (colour x wc + frame x (1024 - wc)) div 1024; colour is 0xFFRRGGBB.
void BlendWithColour(QImage& work, uint32_t colour, const QImage& frame, int32_t wc)
{
    uint8_t colour4[4];
    std::memcpy(colour4, &colour, 4);  // the pixel's own byte order
    const int32_t n = work.width() * 4;
    // A row of the colour, so that both blends share one row kernel.
    std::vector<uint8_t> colourRow(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; i += 4)
        std::memcpy(colourRow.data() + i, colour4, 4);
    for (int32_t y = 0; y < work.height(); ++y)
        BlendRow(work.scanLine(y), colourRow.data(), frame.constScanLine(y), n, uint32_t(wc));
}

void CopyFrame(QImage& work, const QImage& frame)
{
    Blit(work, 0, 0, frame, 0, 0, frame.width(), frame.height());
}

// A red vertical or horizontal line one pixel wide, without its end point.
void RedLine(QImage& work, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    QPainter p(&work);
    p.setPen(QColor(255, 0, 0));
    if (x0 == x1) {
        if (y1 > y0)
            p.drawLine(x0, y0, x1, y1 - 1);
    } else if (x1 > x0) {
        p.drawLine(x0, y0, x1 - 1, y1);
    }
}

void StretchFrame(QImage& work, const QImage& frame, int32_t x, int32_t y, int32_t w, int32_t h)
{
    if (w <= 0 || h <= 0)
        return;
    QPainter p(&work);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(QRect(x, y, w, h), frame);
}

// Rows of a transition: row y of the work frame from row sy of a frame, whole.
void CopyRow(QImage& work, int32_t y, const QImage& frame, int32_t sy)
{
    std::memcpy(work.scanLine(y), frame.constScanLine(sy), size_t(work.width()) * 4);
}

// Part of a row: n pixels from column sx of frame's row y to column dx of the work row.
void CopyRowPart(uint32_t* out, int32_t dx, const QImage& frame, int32_t y, int32_t sx, int32_t n)
{
    if (n > 0)
        std::memcpy(out + dx, reinterpret_cast<const uint32_t*>(frame.constScanLine(y)) + sx, size_t(n) * 4);
}

}  // namespace

void PaintTransitionStep(TIETransitionType type, int32_t p, QImage& work, const QImage& start, const QImage& end,
                         uint32_t background, int32_t& previousCount, TIETransitionRandom& random)
{
    const int32_t q = 1024 - p;
    const int32_t W = work.width(), H = work.height();
    const uint32_t bg = Rgb32Of(background);
    // Types that draw over the previous step begin from the start frame.
    const bool fromStart = p == 0 && ((type >= iettLeftRight1 && type <= iettFromBottomRight) ||
                                      type == iettCenter1 || type == iettCenterZoom1);
    if (fromStart)
        CopyFrame(work, start);
    switch (type) {
    case iettCrossDissolve: BlendFrames(work, start, end, q); break;
    case iettFadeOut: BlendWithColour(work, bg, start, p); break;
    case iettFadeIn: BlendWithColour(work, bg, end, q); break;
    case iettFadeOutIn:
        if (p <= 511)
            BlendWithColour(work, bg, start, 2 * p);
        else
            BlendWithColour(work, bg, end, 1024 - (2 * p - 1024));
        break;
    case iettLeftRight1:
    case iettLeftRight2: {
        const int32_t x = (p * W) / 1024;
        Blit(work, 0, 0, end, 0, 0, x, H);
        if (type == iettLeftRight2)
            RedLine(work, x, 0, x, H);
        break;
    }
    case iettRightLeft1:
    case iettRightLeft2: {
        const int32_t x = IERoundEven(W * q / 1024.0);
        Blit(work, x, 0, end, x, 0, IERoundEven(p * W / 1024.0), H);
        if (type == iettRightLeft2)
            RedLine(work, x, 0, x, H);
        break;
    }
    case iettUpDown1:
    case iettUpDown2: {
        const int32_t y = IERoundEven(p * H / 1024.0);
        Blit(work, 0, 0, end, 0, 0, W, y);
        if (type == iettUpDown2)
            RedLine(work, 0, y, W, y);
        break;
    }
    case iettDownUp1:
    case iettDownUp2: {
        const int32_t y = IERoundEven(H * q / 1024.0);
        Blit(work, 0, y, end, 0, y, W, IERoundEven(p * H / 1024.0));
        if (type == iettDownUp2)
            RedLine(work, 0, y, W, y);
        break;
    }
    case iettFromUpLeft: Blit(work, -((q * W) / 1024), -((q * H) / 1024), end, 0, 0, W, H); break;
    case iettFromUpRight: Blit(work, (q * W) / 1024, -((q * H) / 1024), end, 0, 0, W, H); break;
    case iettFromBottomLeft: Blit(work, -((q * W) / 1024), (q * H) / 1024, end, 0, 0, W, H); break;
    case iettFromBottomRight: Blit(work, (q * W) / 1024, (q * H) / 1024, end, 0, 0, W, H); break;
    case iettMoveLeftRight1:
    case iettMoveLeftRight2:
    case iettMoveRightLeft1:
    case iettMoveRightLeft2: {
        const bool right = type == iettMoveLeftRight1 || type == iettMoveLeftRight2;
        const int32_t m = ((right ? p : q) * W) / 1024;
        const QImage& first = right ? end : start;
        const QImage& second = right ? start : end;
        // Types 17 and 19 take the first picture's last m pixels (both pictures move).
        const bool both = type == iettMoveLeftRight1 || type == iettMoveRightLeft1;
        for (int32_t y = 0; y < H; ++y) {
            auto* out = reinterpret_cast<uint32_t*>(work.scanLine(y));
            CopyRowPart(out, 0, first, y, both ? W - m : 0, m);
            CopyRowPart(out, m, second, y, 0, W - m);
        }
        break;
    }
    case iettMoveUpDown1:
    case iettMoveUpDown2: {
        const int32_t n = (p * H) / 1024;
        for (int32_t y = 0; y < n; ++y)
            CopyRow(work, y, end, type == iettMoveUpDown1 ? H - n + y : y);
        for (int32_t y = n; y < H; ++y)
            CopyRow(work, y, start, y - n);
        break;
    }
    case iettMoveDownUp1:
    case iettMoveDownUp2: {
        const int32_t n = (q * H) / 1024;
        for (int32_t y = 0; y < n; ++y)
            CopyRow(work, y, start, H - n + y);
        for (int32_t y = n; y < H; ++y)
            CopyRow(work, y, end, type == iettMoveDownUp1 ? y - n : y);
        break;
    }
    case iettRandomPoints: {
        if (p == 0) {
            CopyFrame(work, start);
            break;
        }
        const int32_t total = IERoundEven(W * double(p) * (p / 180.0) / 1024.0);
        const int32_t k = total - previousCount;
        previousCount = total;
        for (int32_t y = 0; y < H && k > 0; ++y) {
            auto* out = reinterpret_cast<uint32_t*>(work.scanLine(y));
            const auto* in = reinterpret_cast<const uint32_t*>(end.constScanLine(y));
            for (int32_t i = 0; i < k; ++i) {
                const int32_t x = random.Random(W);
                out[x] = in[x];
            }
        }
        break;
    }
    case iettRandomBoxes: {
        if (p == 0) {
            CopyFrame(work, start);
            break;
        }
        const int32_t total = IERoundEven(double((int64_t(W) * H) / 64) * p * (p / 180.0) / 1024.0);
        const int32_t k = total - previousCount;
        previousCount = total;
        for (int32_t i = 0; i < k; ++i) {
            const int32_t x = random.Random(W) & ~7, y = random.Random(H) & ~7;
            Blit(work, x, y, end, x, y, 8, 8);
        }
        break;
    }
    case iettCenter1: {
        const int32_t x = W / 2 - (p * (W / 2)) / 1024, y = H / 2 - (p * (H / 2)) / 1024;
        Blit(work, x, y, end, x, y, (p * W) / 1024, (p * H) / 1024);
        break;
    }
    case iettCenter2: {
        CopyFrame(work, end);
        const int32_t x = W / 2 - (q * (W / 2)) / 1024, y = H / 2 - (q * (H / 2)) / 1024;
        Blit(work, x, y, start, x, y, (q * W) / 1024, (q * H) / 1024);
        break;
    }
    case iettCenterZoom1: {
        const int32_t x = W / 2 - (p * (W / 2)) / 1024, y = H / 2 - (p * (H / 2)) / 1024;
        StretchFrame(work, end, x, y, (p * W) / 1024, (p * H) / 1024);
        break;
    }
    case iettCenterZoom2: {
        CopyFrame(work, end);
        const int32_t x = W / 2 - (q * (W / 2)) / 1024, y = H / 2 - (q * (H / 2)) / 1024;
        StretchFrame(work, start, x, y, (q * W) / 1024, (q * H) / 1024);
        break;
    }
    default: break;
    }
}

// ---- Engine ----

TIETransitionEffects::TIETransitionEffects(QWidget* timerParent)
{
    StartFrame = QImage(1, 1, QImage::Format_RGB32);
    EndFrame = QImage(1, 1, QImage::Format_RGB32);
    WorkFrame = QImage(1, 1, QImage::Format_RGB32);
    fTimer = new QTimer(timerParent);
    fTimer->setTimerType(Qt::PreciseTimer);
    fTimer->setInterval(kStepInterval);
    QObject::connect(fTimer, &QTimer::timeout, [this] { TimerStep(); });
}

TIETransitionEffects::~TIETransitionEffects()
{
    fTimer->stop();
    delete fTimer;
}

int64_t TIETransitionEffects::Now() const
{
    if (Clock)
        return Clock();
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void TIETransitionEffects::SetFrameSize(int32_t Width, int32_t Height)
{
    Stop();
    fFrameWidth = std::max(Width, 1);
    fFrameHeight = std::max(Height, 1);
    WorkFrame = QImage(fFrameWidth, fFrameHeight, QImage::Format_RGB32);
    StartFrame = QImage(fFrameWidth, fFrameHeight, QImage::Format_RGB32);
    EndFrame = QImage(fFrameWidth, fFrameHeight, QImage::Format_RGB32);
}

void TIETransitionEffects::Start(bool UpdateAtEnd)
{
    if (DisplayBitsPerPixel == 0) {
        DisplayBitsPerPixel = 32;
        try {
            if (DisplayDepth) {
                const int32_t depth = DisplayDepth();
                if (depth > 0)
                    DisplayBitsPerPixel = depth;
            }
        } catch (const std::exception& e) {
            LogCaughtError(lcViews(), "display depth", e);
        }
    }
    if (EffectType == iettNone || EffectType >= kTransitionTypeCount)
        return;
    if (fRunning && DecPaintLock)
        DecPaintLock();  // balances the lock of the previous start
    fUpdateAtEnd = UpdateAtEnd;
    fRunning = true;
    fFirstStepDone = false;
    fProgress = 0;
    fPreviousCount = 0;
    fRemainingFraction = 1.0;
    fShown = nullptr;
    const QSize size(fFrameWidth, fFrameHeight);
    // Every painter reads all three frames at the frame size: a frame of another size or format
    // would be read past its end.
    auto fits = [&](const QImage& f) { return f.size() == size && f.format() == QImage::Format_RGB32; };
    if ((fFrameWidth <= 1 && fFrameHeight <= 1) || !fits(StartFrame) || !fits(EndFrame) || !fits(WorkFrame)) {
        fRunning = false;
        fTimer->stop();
        return;
    }
    if (LockPaint)
        LockPaint();
    // The work frame's memory is fresh: touching it now keeps the page faults of its first use
    // out of the first step.
    CopyFrame(WorkFrame, StartFrame);
    // So is the scratch memory of the effects that need one.
    if ((EffectType >= iettPushAndSqueezeLeft && EffectType <= iettPushAndSqueezeDown) ||
        EffectType == iettCrisscrossWipeFromBottomLeftTopRight)
        transition::ReserveScratch(fFrameWidth, fFrameHeight);
    fStartTick = Now();
    fTimer->start();
}

void TIETransitionEffects::Stop()
{
    if (!fRunning)
        return;
    fTimer->stop();
    fRunning = false;
    fShown = nullptr;
    // The frames shrink now; their memory is given back on the next pass of the event loop, so
    // that the step that ends the transition does not also wait for the memory to be returned.
    struct TReleased {
        QImage Work, Start, End;
        transition::TScratch Scratch;
    };
    auto released = std::make_shared<TReleased>(TReleased{std::move(WorkFrame), std::move(StartFrame),
                                                          std::move(EndFrame), transition::TakeScratch()});
    QTimer::singleShot(0, fTimer, [released]() mutable { released.reset(); });
    WorkFrame = QImage(1, 1, QImage::Format_RGB32);
    StartFrame = QImage(1, 1, QImage::Format_RGB32);
    EndFrame = QImage(1, 1, QImage::Format_RGB32);
    if (DecPaintLock)
        DecPaintLock();
    if (fUpdateAtEnd && UpdateView)
        UpdateView();
    if (OnFinished)
        OnFinished();
}

void TIETransitionEffects::TimerStep()
{
    if (!fRunning)
        return;
    // A type changed to none (or out of range) while running has nothing to draw: end it rather
    // than look up an entry before the table.
    if (EffectType == iettNone || EffectType >= kTransitionTypeCount) {
        Stop();
        return;
    }
    try {
        RunStep();
    } catch (const std::exception& e) {
        LogCaughtError(lcViews(), "transition step", e);
        Stop();
    }
}

void TIETransitionEffects::RunStep()
{
    const int32_t p = fProgress;
    if (EffectType == iettCrossDissolve && DisplayBitsPerPixel >= 24) {
        BlendedCrossFade(p);
    } else {
        if (EffectType <= iettCenterZoom2)
            PaintTransitionStep(EffectType, p, WorkFrame, StartFrame, EndFrame, Background, fPreviousCount,
                                RandomSource);
        else if (EffectType == iettPanZoom)
            PaintPanZoom(p);
        else
            RunTableEffect(p);
        ShowFrame(WorkFrame);
    }
    const int64_t elapsed = Now() - fStartTick;
    if (elapsed >= Duration) {
        if (fUpdateAtEnd)
            ShowFrame(EndFrame);
        Stop();
        return;
    }
    fProgress = std::min<int32_t>(1024, int32_t(double(elapsed) / std::max(Duration, 1) * 1024));
}

void TIETransitionEffects::ShowFrame(QImage& frame)
{
    if (FireDrawBackBuffer && DrawOverlay)
        DrawOverlay(frame);
    fShown = &frame;
    if (Present)
        Present(frame);
}

// The start picture's share on screen follows the ease-out curve (1 - t)^2. The frames are
// blended into the work frame by that share at every step, so no step depends on what the
// screen held before.
void TIETransitionEffects::BlendedCrossFade(int32_t p)
{
    if (p == 0) {
        fRemainingFraction = 1.0;
        if (Duration > 300) {
            ShowFrame(StartFrame);
        } else if (FireDrawBackBuffer && DrawOverlay) {
            DrawOverlay(EndFrame);
        }
        if (!fFirstStepDone) {
            fFirstStepDone = true;
            fStartTick = Now();  // the time spent preparing does not count
        }
        return;
    }
    if (p >= 1024) {
        ShowFrame(EndFrame);
        return;
    }
    const double t = p / 1024.0;
    const double target = 1.0 - (2.0 * t - t * t);
    fRemainingFraction = std::clamp(target, 0.0, 1.0);
    BlendFrames(WorkFrame, StartFrame, EndFrame, IERoundEven(fRemainingFraction * 1024));
    fShown = &WorkFrame;
    if (Present)
        Present(WorkFrame);
}

void TIETransitionEffects::RunTableEffect(int32_t p)
{
    if (p == 0) {
        CopyFrame(WorkFrame, StartFrame);
        return;
    }
    const int32_t index = int32_t(EffectType) - 1;
    if (index < 0 || index >= 163)
        return;
    const TTransitionEffectProc proc = TransitionEffectTable[index].Effect;
    if (proc == nullptr)
        return;
    proc(WorkFrame, StartFrame, EndFrame, QRect(0, 0, fFrameWidth, fFrameHeight), 1, IERoundEven(p / 1024.0 * 100),
         RandomSource);
}

void TIETransitionEffects::PaintPanZoom(int32_t p)
{
    TIEBitmap* source = SourceImage;
    if (source == nullptr || source->Width() <= 0 || source->Height() <= 0)
        return;
    const TPanZoomRect& s = PanZoomStart;
    const TPanZoomRect& e = PanZoomEnd;
    const int32_t left = std::max(0, int32_t(std::trunc(s.Left - p * ((s.Left - e.Left) / 1024.0))));
    const int32_t top = std::max(0, int32_t(std::trunc(s.Top - p * ((s.Top - e.Top) / 1024.0))));
    int32_t width = std::min(source->Width() - 1, int32_t(std::trunc(s.Right - p * ((s.Right - e.Right) / 1024.0))) - left);
    int32_t height =
        std::min(source->Height() - 1, int32_t(std::trunc(s.Bottom - p * ((s.Bottom - e.Bottom) / 1024.0))) - top);
    // Rectangles reaching past the picture are cut to it.
    width = std::min(width, source->Width() - left);
    height = std::min(height, source->Height() - top);
    if (width <= 0 || height <= 0)
        return;
    const int32_t W = fFrameWidth, H = fFrameHeight;
    std::vector<int32_t> columns(static_cast<size_t>(W));
    for (int32_t x = 0; x < W; ++x)
        columns[size_t(x)] = left + int32_t(int64_t(x) * width / W);
    std::vector<TRGB> row(size_t(source->Width()));
    for (int32_t y = 0; y < H; ++y) {
        IEGetRowAsRGB(source, top + int32_t(int64_t(y) * height / H), row.data());
        auto* out = reinterpret_cast<uint32_t*>(WorkFrame.scanLine(y));
        for (int32_t x = 0; x < W; ++x) {
            const TRGB& c = row[size_t(columns[size_t(x)])];
            out[x] = 0xFF000000u | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
        }
    }
}

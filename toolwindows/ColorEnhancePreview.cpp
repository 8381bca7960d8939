/*
 * Computes what the colour and lighting sliders do to a picture, first for the visible part of a
 * preview, then for the whole preview, and finally for the picture itself. The caller supplies the
 * clock: SliderChanged sets a deadline, NextDeadline reports it, and Poll does the due work. Poll
 * draws the visible area on the calling thread, later starts a worker on a private copy of the
 * target, and moves the finished copy into the target. The worker reads the preview source, the
 * maps and the stored parameters, so code that changes these calls StopWorker first. Lighting mode
 * also uses two blurred gray maps, built on first need and kept for each preview kind.
 */
#include "toolwindows/ColorEnhancePreview.h"

#include "shell/ViewGeometryHelpers.h"
#include "imaging/IENumeric.h"
#include "imaging/IEResample.h"
#include "imaging/TIEBitmap.h"
#include "platform/qt/ErrorGuards.h"
#include "processing/ImageProcessor.h"
#include "processing/core/IEGaussianBlur.h"
#include "toolwindows/ToolWindowsLog.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <new>
#include <thread>
#include <vector>

namespace {

// The worker looks at abort_ once per band, so this height bounds how much work StopWorker may
// have to wait for.
constexpr int32_t kWorkerBandRows = 48;

// Runs fn over rows y1..y2 split into bands on a few threads when both images keep their rows
// in memory (rows of a file-held image are mapped one at a time); the bands write disjoint rows.
template <typename F>
void RunInBands(TIEBitmap* a, TIEBitmap* b, int32_t y1, int32_t y2, F&& fn)
{
    const int32_t rows = y2 - y1 + 1;
    // hardware_concurrency may return 0 when the count is unknown; the clamp turns that into 1,
    // which takes the single-threaded path below.
    const int32_t n = std::clamp(int32_t(std::thread::hardware_concurrency()), 1, 4);
    if (n < 2 || rows < 64 || a->Location() == ieTempFile || b->Location() == ieTempFile) {
        fn(y1, y2);
        return;
    }
    std::vector<std::thread> threads;
    const int32_t step = rows / n;
    try {
        for (int32_t i = 1; i < n; ++i) {
            // The last band takes the rows left over by the division: 103 rows from 0 on 4 threads
            // give a step of 25 and bands 0..24, 25..49, 50..74 and 75..102.
            const int32_t from = y1 + i * step, to = i == n - 1 ? y2 : from + step - 1;
            threads.emplace_back([&fn, from, to] { GuardThread(lcToolWindows(), "preview band", [&] { fn(from, to); }); });
        }
    } catch (const std::exception& e) {
        LogCaughtError(lcToolWindows(), "preview bands", e);
        // Without more threads the bands not started run here.
        for (int32_t i = int32_t(threads.size()) + 1; i < n; ++i) {
            const int32_t from = y1 + i * step, to = i == n - 1 ? y2 : from + step - 1;
            fn(from, to);
        }
    }
    // The calling thread does the first band itself, which is why the loop above starts at 1. The
    // joins must follow before returning, because the threads hold fn by reference.
    fn(y1, y1 + step - 1);
    for (std::thread& t : threads)
        t.join();
}

}  // namespace

double GammaFromPosition(int32_t position)
{
    if (position <= 900)
        return position / 900.0;
    return (position - 900) / 100.0 + 1;
}

// Inverse of GammaFromPosition, rounded to a whole position: 0.5 gives 450 and 2.0 gives 1000.
// Both branches give 900 at gamma 1.
int32_t PositionFromGamma(double gamma)
{
    if (gamma > 1)
        return IERoundEven((gamma - 1) * 100 + 900);
    return IERoundEven(gamma * 900);
}

// Finds the level just above the one where the brightest pixels, counted down from 255, first
// outnumber the given fraction. With 100 pixels and 0.05 the limit is 5; if six pixels average 200
// and the rest are darker, the result is 201. A null or non-24-bit bitmap gives 255, and a bitmap
// without pixels gives 0.
int32_t HighlightLevel(TIEBitmap* bitmap, double fraction)
{
    if (bitmap == nullptr || bitmap->PixelFormat() != ie24BGR)
        return 255;
    int64_t hist[256] = {};
    const int32_t w = bitmap->Width(), h = bitmap->Height();
    for (int32_t y = 0; y < h; ++y) {
        const auto* p = static_cast<const uint8_t*>(bitmap->Scanline(y));
        for (int32_t x = 0; x < w; ++x, p += 3)
            ++hist[IERoundEven((p[0] + p[1] + p[2]) / 3.0)];
    }
    const int64_t limit = int64_t(std::nearbyint(double(int64_t(w) * h) * fraction));
    int64_t sum = 0;
    for (int32_t k = 255; k >= 0; --k) {
        sum += hist[k];
        if (sum > limit)
            return std::min(255, k + 1);
    }
    return 0;
}

// Evaluates a natural cubic spline through three points and stores it inverted. Only the middle
// height depends on highlightLevel: level 255 puts it at 171, so table[153] is 84, while level 155
// puts it at 154, so table[153] is 101. A darker picture thus gets a higher middle tone.
void BuildToneTable(int32_t highlightLevel, uint8_t (&table)[256])
{
    // The spline's points and values are kept in single precision, as the curve was tuned so.
    const float xs[3] = {0, 153, 256};
    const float y1 = float(255 - IERoundEven(((255 - highlightLevel) * 1.7 / 255 + 3.3) / 10 * 255));
    const float ys[3] = {255, y1, -1};
    const float h0 = xs[1] - xs[0], h1 = xs[2] - xs[1];
    float m[3] = {0, 0, 0};
    // The second derivative is zero at both ends, so the spline's equations shrink to this single
    // one for the middle point.
    m[1] = float(6.0L * ((double(ys[2]) - ys[1]) / h1 - (double(ys[1]) - ys[0]) / h0) / (2.0L * (h0 + h1)));
    // One entry more than the table needs, because the second segment runs up to and including x =
    // 256.
    uint8_t t[257] = {};
    for (int32_t seg = 0; seg < 2; ++seg) {
        const float hi = xs[seg + 1] - xs[seg];
        // Both segments write x = 153 and get the same value there, since the cubic terms vanish
        // at the ends of a segment.
        for (int32_t x = int32_t(xs[seg]); x <= int32_t(xs[seg + 1]); ++x) {
            const float tt = float((long double)(x - xs[seg]) / hi);
            const float u = 1 - tt;
            const float a = float((long double)tt * tt * tt - tt);
            const float b = float((long double)u * u * u - u);
            const float v = float(((long double)a * m[seg + 1] + (long double)b * m[seg]) * hi * hi / 6 +
                                  (long double)tt * ys[seg + 1] + (long double)u * ys[seg]);
            // The curve ends at -1, so it must be clamped before the conversion to a byte.
            t[x] = uint8_t(std::clamp(v, 0.0f, 255.0f));
        }
    }
    for (int32_t x = 0; x < 256; ++x)
        table[x] = uint8_t(255 - t[x]);
}

namespace {

// One map: reduced to at most limit pixels, gray, negated, toned, blurred by w / blurDivisor,
// brought back to the source's size and made 8-bit gray.
void BuildOneMap(TIEBitmap* source, TIEBitmap* map, int32_t limit, double blurDivisor, const uint8_t (&tone)[256],
                 int32_t* highlight, const std::function<void(int32_t)>& progress, int32_t progressBase)
{
    auto report = [&](int32_t n) {
        if (progress)
            progress(n);
    };
    const int32_t W = source->Width(), H = source->Height();
    map->Allocate(1, 1, ie24BGR);
    TVaruzIrProc proc(TProcUndo::None);
    int32_t w = W, h = H;
    if (W > limit || H > limit) {
        const QPoint s = ShellGeometry::AspectFitSize(W, H, limit, limit);
        w = s.x();
        h = s.y();
        proc.AttachIEBitmap(source);
        proc.ResampleToBitmap(map, w, h, rfFastLinear);
    } else {
        map->Assign(source);
    }
    map->RemoveAlphaChannel();
    report(progressBase);
    uint8_t localTone[256];
    const uint8_t* t = tone;
    // With a highlight pointer the map measures its own level and uses a table built from it
    // instead of the one passed in. This has to happen here, while the copy still has its colours
    // and has not been negated.
    if (highlight != nullptr) {
        *highlight = HighlightLevel(map, 0.05);
        BuildToneTable(*highlight, localTone);
        t = localTone;
    }
    IEConvertToGrayRect(map, 0, 0, map->Width(), map->Height());
    IENegativeRect(map, 0, 0, map->Width(), map->Height());
    // After the gray conversion the three channels are equal, so one of them is enough to index
    // the table.
    for (int32_t y = 0; y < map->Height(); ++y) {
        auto* p = static_cast<uint8_t*>(map->Scanline(y));
        for (int32_t x = 0; x < map->Width(); ++x, p += 3)
            p[0] = p[1] = p[2] = t[p[2]];
    }
    // The blur grows with the reduced width: a map 1000 wide with divisor 200 gets 5, one 500 wide
    // with divisor 50 gets 10. The lower bound keeps the value from getting close to zero on very
    // narrow maps.
    IEGaussianBlur(map, std::max(0.01, map->Width() / blurDivisor));
    report(progressBase + 4);
    if (map->Width() != W || map->Height() != H) {
        proc.AttachIEBitmap(map);
        proc.Resample(W, H, rfFastLinear);
    }
    report(progressBase + 8);
    map->SetPixelFormat(ie8gray);
}

}  // namespace

// Either both maps exist at the source's size when this returns true, or both pointers are empty
// when it returns false after trying. Callers rely on this when they test only the small map. A
// null or empty source returns false before the pointers are touched.
bool BuildLightingMaps(TIEBitmap* source, std::unique_ptr<TIEBitmap>& smallMap, std::unique_ptr<TIEBitmap>& largeMap,
                       const std::function<void(int32_t)>& progress)
{
    if (source == nullptr || source->Width() < 1 || source->Height() < 1)
        return false;
    try {
        if (!largeMap)
            largeMap = std::make_unique<TIEBitmap>();
        if (!smallMap)
            smallMap = std::make_unique<TIEBitmap>();
        // The tone table comes from the large colour copy and serves both maps.
        int32_t highlight = 255;
        uint8_t tone[256];
        BuildToneTable(255, tone);
        // The large map goes first because it yields the highlight level for the small one.
        // Progress runs 4, 8, 12 here and 16, 20, 24 for the small map.
        BuildOneMap(source, largeMap.get(), 1000, 200, tone, &highlight, progress, 4);
        BuildToneTable(highlight, tone);
        BuildOneMap(source, smallMap.get(), 500, 50, tone, nullptr, progress, 16);
        // A step that found no room leaves a map short of the picture's size.
        auto whole = [&](TIEBitmap& m) {
            return m.Width() == source->Width() && m.Height() == source->Height() && m.PixelFormat() == ie8gray;
        };
        if (whole(*largeMap) && whole(*smallMap))
            return true;
        qCWarning(lcToolWindows, "lighting maps: no room for the maps of a %dx%d picture", source->Width(),
                  source->Height());
    } catch (const std::exception& e) {
        LogCaughtError(lcToolWindows(), "lighting maps", e);
    }
    smallMap.reset();
    largeMap.reset();
    return false;
}

// The exact comparison of Gamma works for slider values, since position 900 converts to exactly
// 1.0.
bool TEnhanceSliders::IsNeutral() const
{
    return Brightness == 0 && Contrast == 0 && Hue == 0 && Saturation == 0 && Gamma == 1.0 && Red == 0 &&
           Green == 0 && Blue == 0;
}

TColorEnhancePreview::TColorEnhancePreview(TEnhanceColorsMode mode) : mode_(mode) {}

// The worker uses this object's members, and destroying a std::thread that is still joinable would
// end the program.
TColorEnhancePreview::~TColorEnhancePreview()
{
    StopWorker();
}

// Each change restarts this wait, so a steady drag computes nothing until it pauses. A lighting
// change at time 1000 is computed by the first Poll at 1250 or later.
int64_t TColorEnhancePreview::DebounceMs() const
{
    return mode_ == ecmLighting ? 250 : 10;
}

// The averages are measured only while AverageRed is still -1; once set, they stay the same for
// later sources.
void TColorEnhancePreview::SetSource(TIEBitmap* source)
{
    source_ = source;
    if (source_ != nullptr && AverageRed == -1 && source_->PixelFormat() == ie24BGR)
        IEGetAverageRGB(source_, AverageRed, AverageGreen, AverageBlue);
}

// The worker reads the old bitmaps and the maps chosen by kind_, so it has to be gone before these
// are replaced.
void TColorEnhancePreview::SetPreview(TIEBitmap* previewSource, TIEBitmap* target, TEnhancePreviewKind kind)
{
    StopWorker();
    previewSource_ = previewSource;
    target_ = target;
    kind_ = kind;
}

TIEColorAdjustParams TColorEnhancePreview::ColorParamsFor(const TEnhanceSliders& s, bool preview) const
{
    TIEColorAdjustParams p;
    p.RedOffset = s.Red;
    p.GreenOffset = s.Green;
    p.BlueOffset = s.Blue;
    p.Brightness = s.Brightness;
    p.Contrast = s.Contrast;
    p.Hue = s.Hue;
    p.Saturation = s.Saturation;
    // The slider's lowest position converts to gamma 0, which is raised here to a small positive
    // value.
    p.Gamma = std::max(s.Gamma, 0.01);
    // The preview takes its centre from the averages of source_, as previewSource_ may be another
    // bitmap. For the picture itself the centre fields keep their defaults.
    if (preview) {
        p.CentreRed = AverageRed;
        p.CentreGreen = AverageGreen;
        p.CentreBlue = AverageBlue;
    }
    return p;
}

// The values are passed by position, and Hue comes before Contrast; the order has to match the
// members of TIELightingParams.
TIELightingParams TColorEnhancePreview::LightParamsFor(const TEnhanceSliders& s)
{
    return TIELightingParams{s.Brightness, s.Hue, s.Contrast, s.Saturation};
}

// Only signals the worker and does not join it, so a slider move never waits for a band to finish.
void TColorEnhancePreview::SliderChanged(const TEnhanceSliders& sliders, int64_t now)
{
    // The running worker stops at its next band; it is joined before anything else computes.
    abort_.store(true, std::memory_order_release);
    resultReady_.store(false, std::memory_order_release);
    sliders_ = sliders;
    wholeDeadline_ = -1;
    sliderDeadline_ = now + DebounceMs();
}

// A pending slider change hides the whole-preview deadline, as Poll does not start the worker
// before that change is computed. A negative result means nothing is scheduled.
int64_t TColorEnhancePreview::NextDeadline() const
{
    if (sliderDeadline_ >= 0)
        return sliderDeadline_;
    return wholeDeadline_;
}

// Call it when NextDeadline is due and after OnResultReady. True means the target may have changed
// and should be repainted.
bool TColorEnhancePreview::Poll(int64_t now)
{
    bool changed = false;
    if (sliderDeadline_ >= 0 && now >= sliderDeadline_) {
        sliderDeadline_ = -1;
        ComputePreview(sliders_, false, now);
        changed = true;
    }
    if (sliderDeadline_ < 0 && wholeDeadline_ >= 0 && now >= wholeDeadline_) {
        wholeDeadline_ = -1;
        StopWorker();
        StartWorker();
    }
    if (resultReady_.load(std::memory_order_acquire)) {
        // The flag is set shortly before the thread ends, so the join is brief. It also leaves
        // worker_ free for the next start.
        JoinWorker();
        if (resultReady_.exchange(false) && workerResult_ && target_ != nullptr) {
            target_->AssignTaking(workerResult_.get());
            ++ResultsTaken;
            changed = true;
        }
        workerResult_.reset();
    }
    return changed;
}

// Also drops a finished result that Poll has not taken yet; the target keeps what it shows.
void TColorEnhancePreview::Cancel()
{
    sliderDeadline_ = -1;
    wholeDeadline_ = -1;
    StopWorker();
}

// Draws from previewSource_ into target_, so successive slider moves do not build on each other.
// It may also be called directly, without waiting for a deadline; pending ones are dropped.
void TColorEnhancePreview::ComputePreview(const TEnhanceSliders& sliders, bool wholeImage, int64_t now)
{
    StopWorker();
    sliderDeadline_ = -1;
    wholeDeadline_ = -1;
    sliders_ = sliders;
    if (source_ == nullptr || source_->PixelFormat() != ie24BGR || previewSource_ == nullptr || target_ == nullptr)
        return;
    try {
        const int32_t W = target_->Width(), H = target_->Height();
        // A file-held image gets its whole area computed here, because StartWorker refuses such
        // images.
        const bool inFile = target_->Location() == ieTempFile || previewSource_->Location() == ieTempFile;
        TEnhanceArea a{0, 0, W - 1, H - 1};
        const bool whole = wholeImage || inFile || !VisibleArea;
        if (!whole) {
            const TEnhanceArea v = VisibleArea();
            // Ten extra pixels on each side, cut at the image's edges: columns 100..299 of a
            // 1000-wide target become 90..309.
            a.x1 = std::max(0, v.x1 - 10);
            a.y1 = std::max(0, v.y1 - 10);
            a.x2 = std::min(W - 1, v.x2 + 10);
            a.y2 = std::min(H - 1, v.y2 + 10);
        }
        LastArea = a;
        ++VisibleComputations;
        uint8_t viewAbort = 0;
        if (mode_ == ecmLighting) {
            const TIELightingParams lp = LightParamsFor(sliders);
            TMapPair& pair = maps_[kind_];
            // Maps are built only once shadows or highlights are in use, and then stay for later
            // moves of the sliders. This must come before the bands, which read them from several
            // threads.
            if (!pair.Small && (lp.Shadows != 0 || lp.Highlights != 0))
                BuildLightingMaps(previewSource_, pair.Small, pair.Large);
            RunInBands(previewSource_, target_, a.y1, a.y2, [&](int32_t from, int32_t to) {
                // IEApplyLighting takes this flag by reference, so each band gets its own.
                uint8_t bandAbort = viewAbort;
                IEApplyLighting(previewSource_, target_, pair.Small.get(), pair.Large.get(), lp, a.x1, from, a.x2, to,
                                {}, nullptr, bandAbort);
            });
            workerLight_ = lp;
        } else {
            const TIEColorAdjustParams cp = ColorParamsFor(sliders, true);
            RunInBands(previewSource_, target_, a.y1, a.y2, [&](int32_t from, int32_t to) {
                IEApplyColorAdjust(previewSource_, target_, cp, a.x1, from, a.x2, to, &viewAbort);
            });
            workerColor_ = cp;
            // The worker starts from a copy of target_, which already holds the pixels of this
            // rectangle.
            workerColor_.ExcludedX1 = a.x1;
            workerColor_.ExcludedY1 = a.y1;
            workerColor_.ExcludedX2 = a.x2;
            workerColor_.ExcludedY2 = a.y2;
        }
        // When the area already covers the whole target there is nothing left for a worker to do.
        if (!(a.x1 == 0 && a.y1 == 0 && a.x2 == W - 1 && a.y2 == H - 1))
            wholeDeadline_ = now + kWholeDelayMs;
    } catch (const std::exception& e) {
        // The preview stays as it was until the next change.
        LogCaughtError(lcToolWindows(), "colour preview", e);
    }
}

// Requires that no earlier thread is still joinable, as assigning over one would end the program;
// Poll calls StopWorker just before.
void TColorEnhancePreview::StartWorker()
{
    if (previewSource_ == nullptr || target_ == nullptr || target_->Location() == ieTempFile ||
        previewSource_->Location() == ieTempFile)
        return;
    try {
        // The worker writes a private copy: the shown image is never written by two threads.
        workerResult_ = std::make_unique<TIEBitmap>();
        workerResult_->SetSizeThreshold(INT64_MAX);
        workerResult_->SetLocation(ieHeap);
        workerResult_->Assign(target_);
        // StopWorker leaves abort_ set, so it must be cleared before the thread starts, or the
        // worker would quit at its first band.
        abort_.store(false, std::memory_order_release);
        resultReady_.store(false, std::memory_order_release);
        worker_ = std::thread([this] { WorkerRun(); });
        ++WorkersStarted;
    } catch (const std::exception& e) {
        LogCaughtError(lcToolWindows(), "preview worker start", e);
        // Without a worker the rest of the preview stays as it is until the next change.
        workerResult_.reset();
    }
}

// Runs on the worker thread and writes only to the private result. A 100-row image is done as rows
// 0..47, 48..95 and 96..99.
void TColorEnhancePreview::WorkerRun()
{
    GuardThread(lcToolWindows(), "preview worker", [&] {
        TIEBitmap* dest = workerResult_.get();
        const int32_t W = dest->Width(), H = dest->Height();
        const TMapPair& pair = maps_[kind_];
        uint8_t bandAbort = 0;
        for (int32_t y = 0; y < H; y += kWorkerBandRows) {
            if (OnWorkerBand)
                OnWorkerBand();
            if (abort_.load(std::memory_order_acquire))
                break;
            const int32_t y2 = std::min(H - 1, y + kWorkerBandRows - 1);
            if (mode_ == ecmLighting)
                IEApplyLighting(previewSource_, dest, pair.Small.get(), pair.Large.get(), workerLight_, 0, y, W - 1,
                                y2, {}, nullptr, bandAbort);
            else
                IEApplyColorAdjust(previewSource_, dest, workerColor_, 0, y, W - 1, y2, &bandAbort);
        }
    });
    // An abort that arrives during the last band still discards the result here.
    if (abort_.load(std::memory_order_acquire)) {
        ++WorkersAborted;
        return;
    }
    // The release store pairs with the acquire load in Poll, so the thread that sees the flag also
    // sees the finished pixels.
    resultReady_.store(true, std::memory_order_release);
    // Called on the worker thread: the handler must pass the news to the owner's thread, since
    // calling Poll from here would make the thread join itself.
    if (OnResultReady)
        OnResultReady();
}

void TColorEnhancePreview::JoinWorker()
{
    if (worker_.joinable())
        worker_.join();
}

// The join has to come before the reset, because the worker writes into workerResult_ until it
// ends. Without a worker this just clears the leftovers.
void TColorEnhancePreview::StopWorker()
{
    abort_.store(true, std::memory_order_release);
    JoinWorker();
    resultReady_.store(false, std::memory_order_release);
    workerResult_.reset();
}

// Waits without aborting, so a finished result stays available for the next Poll.
void TColorEnhancePreview::WaitWorker()
{
    JoinWorker();
}

// Changes the image in place, reading and writing the same bitmap. It returns false for a null or
// non-24-bit image, when needed maps cannot be built, or after an exception. Progress is reported
// in lighting mode only.
bool TColorEnhancePreview::ApplyToImage(TIEBitmap* image, const TEnhanceSliders& sliders,
                                        const std::function<void(int32_t)>& progress)
{
    StopWorker();
    if (image == nullptr || image->PixelFormat() != ie24BGR)
        return false;
    try {
        uint8_t viewAbort = 0;
        const int32_t W = image->Width(), H = image->Height();
        if (mode_ == ecmLighting) {
            const TIELightingParams lp = LightParamsFor(sliders);
            TMapPair* pair = nullptr;
            int32_t base = 0;
            TMapPair own;
            // Maps kept for the full preview are reused for source_. Maps for another image live
            // in own and are freed on return. With shadows and highlights both at zero and no kept
            // maps, the adjustment runs without any.
            if (image == source_ && maps_[epkFull].Small) {
                pair = &maps_[epkFull];
            } else if (lp.Shadows != 0 || lp.Highlights != 0) {
                base = 24;
                pair = image == source_ ? &maps_[epkFull] : &own;
                // Lit without its maps, the picture would come out wrong: nothing is changed.
                if (!BuildLightingMaps(image, pair->Small, pair->Large, progress))
                    return false;
            }
            TIEProgressEvent onProgress;
            if (progress)
                onProgress = [progress, base](void*, int32_t per) {
                    // If maps were built they used progress up to 24, so the rest is squeezed into
                    // 24..100: 50 percent becomes 62. Otherwise base is 0 and the value passes
                    // unchanged.
                    progress(int32_t(std::nearbyint(base + per * (100 - base) / 100.0)));
                };
            IEApplyLighting(image, image, pair ? pair->Small.get() : nullptr, pair ? pair->Large.get() : nullptr, lp,
                            0, 0, W - 1, H - 1, onProgress, nullptr, viewAbort);
        } else {
            IEApplyColorAdjust(image, image, ColorParamsFor(sliders, false), 0, 0, W - 1, H - 1, &viewAbort);
        }
        return true;
    } catch (const std::exception& e) {
        LogCaughtError(lcToolWindows(), "colour adjustment", e);
        return false;
    }
}

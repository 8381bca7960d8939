/*
 * Maps slider values to effect strengths and runs the chosen effect either on an area of a
 * full-size preview or on the viewer's picture. Sharpen, unsharp and blur work at full size. Oil
 * painting and sketch start from WorkCopy, a possibly reduced copy made by PrepareWorkCopy, and
 * are scaled back up. A whole preview can be kept with StoreWholeResult, and ApplyFinal reuses it
 * when key and size match. Mode, Function and SourceBitmap must be set before these methods run,
 * and WorkCopy must be prepared again when the source or the mode changes.
 */
#include "toolwindows/EffectsPipeline.h"

#include "shell/ViewGeometryHelpers.h"
#include "imaging/IENumeric.h"
#include "imaging/IEResample.h"
#include "imaging/ImagingGlobals.h"
#include "imaging/TIEBitmap.h"
#include "processing/ImageProcessor.h"
#include "processing/core/ColorOperations.h"
#include "processing/core/IEGammaEdges.h"
#include "processing/core/IEGaussianBlur.h"
#include "platform/qt/ErrorGuards.h"
#include "toolwindows/ToolWindowsLog.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Indexed by amount - 1. A smaller gamma leaves fewer and thinner lines, so the values fall as the
// amount rises.
constexpr double kSketchGamma[10] = {0.50, 0.40, 0.30, 0.22, 0.19, 0.16, 0.13, 0.10, 0.07, 0.05};
constexpr int32_t kWorkLimit = 1200;

// An empty progress function gives an empty event, because calling an empty std::function through
// the wrapper would throw. The lambda holds its own copy, so it does not depend on the caller's
// reference.
TIEProgressEvent Forward(const TEffectProgress& progress)
{
    if (!progress)
        return {};
    return [progress](void*, int32_t per) { progress(per); };
}

}  // namespace

// Two straight pieces that meet at position 100, fine steps of 0.01 below it and 0.1 above: 50
// gives 0.5, 100 gives 1.0, 120 gives 3.0 and 590 gives 50.0.
double RadiusFromPosition(int32_t position)
{
    if (position <= 100)
        return position / 100.0;
    return (position - 100) / 10.0 + 1;
}

// Inverse of RadiusFromPosition; 3.0 gives (3 - 1) * 10 + 100 = 120. Rounding rather than
// truncating keeps a floating-point remainder from landing one position too low.
int32_t PositionFromRadius(double radius)
{
    if (radius > 1)
        return IERoundEven((radius - 1) * 10 + 100);
    return IERoundEven(radius * 100);
}

double EffectSettingsKey(int32_t amount, double radius, TSharpFunction function)
{
    const double base = function == sfSharpen ? 10000 : function == sfUnsharp ? 20000 : 30000;
    return amount * 1000.0 + radius + base;
}

// Amounts outside 1..10 take the nearest end of the table: 0 gives 0.50 and 12 gives 0.05.
double SketchGamma(int32_t amount)
{
    return kSketchGamma[std::clamp(amount - 1, 0, 9)];
}

// Equals (amount + 3) * (1 + amount / 100) / 10, so the radius grows faster towards the top:
// amount 50 gives 53 * 1.5 / 10 = 7.95, while 100 gives 20.6.
double BlurRadiusForAmount(int32_t amount)
{
    return (amount + 3) / (10 / (amount / 100.0 + 1));
}

double UnsharpAmountFor(int32_t amount)
{
    return amount * 5 / 100.0;
}

// The order of the tests matters: the full-screen window overrides mode and function. Position 120
// is radius 3.0, and only an unsharp mask above it waits 250 ms among the sharpen and blur
// functions.
int32_t EffectDebounceMs(TSharpBlurMode mode, TSharpFunction function, int32_t radiusPosition, bool fullScreenShown)
{
    if (fullScreenShown)
        return 1000;
    if (mode != sbmSharpenBlur)
        return 500;
    return function == sfUnsharp && radiusPosition > 120 ? 250 : 10;
}

// For each pixel, builds a histogram of quantised gray levels over its window, with colour sums
// per level, and writes the mean colour of the fullest level. The cost grows with the square of
// size. A rectangle that is empty after clipping counts as success.
bool OilPaint(TIEBitmap* bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t size, int32_t levels,
              const TEffectProgress& progress)
{
    if (bitmap == nullptr || bitmap->PixelFormat() != ie24BGR || levels < 1)
        return false;
    try {
        x1 = std::max(0, x1);
        y1 = std::max(0, y1);
        x2 = std::min(x2, bitmap->Width() - 1);
        y2 = std::min(y2, bitmap->Height() - 1);
        if (x1 > x2 || y1 > y2)
            return true;
        // Gray 255 maps to levels itself, so there are levels + 1 buckets. With 50 levels, gray
        // 128 gives 25.1 and lands in bucket 25.
        const double scale = levels / 255.0;
        // The window reaches half pixels back and rest pixels forward, both ends included: size 5
        // gives 2 back and 3 forward.
        const int32_t half = size / 2;
        const int32_t rest = std::max(0, size - half);
        const int32_t w = x2 - x1 + 1, h = y2 - y1 + 1;
        // Output goes into the same bitmap, so the windows read these copies. Otherwise rows
        // already painted would feed into the ones below.
        std::vector<uint8_t> gray(size_t(w) * h), colour(size_t(w) * h * 3);
        for (int32_t y = 0; y < h; ++y) {
            const auto* p = static_cast<const uint8_t*>(bitmap->Scanline(y1 + y)) + x1 * 3;
            std::memcpy(&colour[size_t(y) * w * 3], p, size_t(w) * 3);
            for (int32_t x = 0; x < w; ++x, p += 3)
                gray[size_t(y) * w + x] =
                    uint8_t((p[2] * IEGrayWeights[0] + p[1] * IEGrayWeights[1] + p[0] * IEGrayWeights[2]) / 100);
        }
        std::vector<int32_t> count(levels + 1), sumR(levels + 1), sumG(levels + 1), sumB(levels + 1);
        std::vector<uint8_t> levelOf(256);
        for (int32_t g = 0; g < 256; ++g)
            levelOf[g] = uint8_t(IERoundEven(g * scale));
        for (int32_t y = 0; y < h; ++y) {
            auto* out = static_cast<uint8_t*>(bitmap->Scanline(y1 + y)) + x1 * 3;
            // The window is cut at the rectangle, not at the bitmap, so pixels outside the
            // rectangle have no influence.
            const int32_t ia = std::max(0, y - half), ib = std::min(h - 1, y + rest);
            for (int32_t x = 0; x < w; ++x) {
                std::fill(count.begin(), count.end(), 0);
                const int32_t ja = std::max(0, x - half), jb = std::min(w - 1, x + rest);
                for (int32_t i = ia; i <= ib; ++i)
                    for (int32_t j = ja; j <= jb; ++j) {
                        const size_t k = size_t(i) * w + j;
                        const int32_t level = levelOf[gray[k]];
                        const uint8_t* c = &colour[k * 3];
                        // Only the counts are cleared per pixel. The first hit of a level
                        // overwrites its old sums, which saves clearing three more arrays.
                        if (count[level]++ == 0) {
                            sumB[level] = c[0];
                            sumG[level] = c[1];
                            sumR[level] = c[2];
                        } else {
                            sumB[level] += c[0];
                            sumG[level] += c[1];
                            sumR[level] += c[2];
                        }
                    }
                // The strict comparison lets the darkest level win a tie. For a size of zero or
                // more the window contains the pixel itself, so the winning count is at least 1
                // and the division is defined.
                int32_t best = 0;
                for (int32_t l = 1; l <= levels; ++l)
                    if (count[l] > count[best])
                        best = l;
                const double n = count[best];
                out[x * 3 + 0] = uint8_t(IERoundEven(sumB[best] / n));
                out[x * 3 + 1] = uint8_t(IERoundEven(sumG[best] / n));
                out[x * 3 + 2] = uint8_t(IERoundEven(sumR[best] / n));
            }
            if (progress)
                progress(int32_t((y + 1) * 100 / (y2 - y1 + 0.5)));
        }
        return true;
    } catch (const std::exception& e) {
        // Only the working copies allocate, before the first pixel is written.
        LogCaughtError(lcToolWindows(), "effect: oil painting", e);
        return false;
    }
}

// Works through gray, edge detection and inversion. Bitmaps that are not 24-bit are left
// unchanged, so callers convert first.
void BuildSketchBase(TIEBitmap* bitmap)
{
    if (bitmap == nullptr || bitmap->PixelFormat() != ie24BGR)
        return;
    const int32_t W = bitmap->Width(), H = bitmap->Height();
    // A border copied from the inner pixels keeps the edge filter from drawing a frame.
    const bool border = W >= 2 && H >= 2;
    if (border) {
        bitmap->ResizeCanvas(W + 2, H + 2, 0xFFFFFF, 255, 1, 1);
        auto px = [&](int32_t x, int32_t y) { return bitmap->PixelRGBAddress(x, y); };
        // Columns come first, then rows, then the corners, which are taken from border pixels
        // already filled in by the row loop.
        for (int32_t y = 1; y <= H; ++y) {
            *px(0, y) = *px(1, y);
            *px(W + 1, y) = *px(W, y);
        }
        for (int32_t x = 1; x <= W; ++x) {
            *px(x, 0) = *px(x, 1);
            *px(x, H + 1) = *px(x, H);
        }
        *px(0, 0) = *px(1, 0);
        *px(W + 1, 0) = *px(W, 0);
        *px(0, H + 1) = *px(1, H + 1);
        *px(W + 1, H + 1) = *px(W + 1, H);
    }
    IEConvertToGrayRect(bitmap, 0, 0, bitmap->Width(), bitmap->Height());
    IEEdgeDetect(bitmap, nullptr, {});
    bitmap->SetPixelFormat(ie24BGR);
    // Edge detection gives bright edges on black; the inversion turns them into dark lines on
    // white, which the gamma step then thins.
    IENegativeRect(bitmap, 0, 0, bitmap->Width(), bitmap->Height());
    if (border)
        bitmap->ResizeCanvas(W, H, 0xFFFFFF, 255, 1, 1);
}

// Records both sizes too, since ComputePreview and ApplyFinal derive their scaling from them.
void TEffectsPipeline::PrepareWorkCopy()
{
    if (SourceBitmap == nullptr)
        return;
    SourceWidth = SourceBitmap->Width();
    SourceHeight = SourceBitmap->Height();
    WorkCopy = std::make_unique<TIEBitmap>();
    WorkCopy->SetSizeThreshold(INT64_MAX);
    WorkCopy->SetLocation(ieHeap);
    // One side over the limit is enough: 3600x1800 is worked on at 1200x600. Smaller pictures are
    // copied unscaled.
    if (SourceWidth > kWorkLimit || SourceHeight > kWorkLimit) {
        const QPoint s = ShellGeometry::AspectFitSize(SourceWidth, SourceHeight, kWorkLimit, kWorkLimit);
        WorkWidth = s.x();
        WorkHeight = s.y();
        TVaruzIrProc proc;
        proc.AttachIEBitmap(SourceBitmap);
        proc.ResampleToBitmap(WorkCopy.get(), WorkWidth, WorkHeight, rfLanczos2);
    } else {
        WorkWidth = SourceWidth;
        WorkHeight = SourceHeight;
        WorkCopy->Assign(SourceBitmap);
    }
    // Must come before BuildSketchBase, which does nothing on other formats.
    WorkCopy->RemoveAlphaChannel();
    if (WorkCopy->PixelFormat() != ie24BGR)
        WorkCopy->SetPixelFormat(ie24BGR);
    if (Mode == sbmSketch)
        BuildSketchBase(WorkCopy.get());
}

// The same coordinates serve both bitmaps, so preview must have the source's size.
void TEffectsPipeline::RestoreArea(TIEBitmap* preview, const TEnhanceArea& a)
{
    if (preview == nullptr || SourceBitmap == nullptr || a.x2 < a.x1 || a.y2 < a.y1)
        return;
    SourceBitmap->CopyRectTo(preview, a.x1, a.y1, a.x1, a.y1, a.x2 - a.x1 + 1, a.y2 - a.y1 + 1);
}

// WorkCopy is only read here and the effect runs on a temporary cut-out, so repeated calls with
// new amounts start from the same base. Exceptions are logged and not passed on.
void TEffectsPipeline::ComputePreview(TIEBitmap* preview, const TEnhanceArea& a, int32_t amount, double radius,
                                      const TEffectProgress& progress)
{
    if (preview == nullptr || SourceBitmap == nullptr || SourceBitmap->PixelFormat() != ie24BGR ||
        preview->PixelFormat() != ie24BGR || a.x2 < a.x1 || a.y2 < a.y1)
        return;
    try {
        const TIEProgressEvent onProgress = Forward(progress);
        if (Mode == sbmSharpenBlur) {
            switch (Function) {
            case sfSharpen:
                IESharpen(SourceBitmap, preview, a.x1, a.y1, a.x2, a.y2, amount, 4, onProgress);
                break;
            case sfUnsharp:
                RestoreArea(preview, a);
                IEUnsharpMask(SourceBitmap, preview, a.x1, a.y1, a.x2, a.y2, UnsharpAmountFor(amount), radius, 0,
                              onProgress);
                break;
            case sfBlur:
                // The blur works in place; without restoring the source pixels, each new slider
                // value would blur the previous result again.
                RestoreArea(preview, a);
                IEBlurFast(preview, a.x1, a.y1, a.x2, a.y2, BlurRadiusForAmount(amount), onProgress);
                break;
            }
            return;
        }
        // Amount 0 or a missing working copy shows the plain source.
        if (amount <= 0 || !WorkCopy || SourceWidth <= 0) {
            RestoreArea(preview, a);
            return;
        }
        // Maps the area into the working copy. With a 2400-pixel source and a 1200-pixel copy, f
        // is 0.5 and x 100..299 becomes 50..150. The right edge 2399 gives 1200 after rounding,
        // hence the limit to 1199.
        const double f = double(WorkWidth) / SourceWidth;
        const int32_t wx1 = IERoundEven(a.x1 * f), wy1 = IERoundEven(a.y1 * f);
        const int32_t wx2 = std::min(WorkWidth - 1, IERoundEven(a.x2 * f));
        const int32_t wy2 = std::min(WorkHeight - 1, IERoundEven(a.y2 * f));
        TIEBitmap temp(std::max(1, wx2 - wx1 + 1), std::max(1, wy2 - wy1 + 1), ie24BGR);
        WorkCopy->CopyRectTo(&temp, wx1, wy1, 0, 0, temp.Width(), temp.Height());
        // Amount serves as the brush size. If OilPaint fails, temp is untouched and the unpainted
        // pixels are shown.
        if (Mode == sbmOilPainting)
            OilPaint(&temp, 0, 0, temp.Width() - 1, temp.Height() - 1, amount, 50, progress);
        else
            IEGammaCorrect(&temp, 7, nullptr, onProgress, SketchGamma(amount));
        temp.RenderToTIEBitmap(preview, a.x1, a.y1, a.x2 - a.x1 + 1, a.y2 - a.y1 + 1, 0, 0, temp.Width(),
                               temp.Height(), 255, rfFastLinear, 0);
    } catch (const std::exception& e) {
        LogCaughtError(lcToolWindows(), "effect: ComputePreview", e);
    }
}

void TEffectsPipeline::StoreWholeResult(TIEBitmap* preview, int32_t amount, double radius, int32_t fitWidth,
                                        int32_t fitHeight)
{
    if (preview == nullptr || SourceBitmap == nullptr)
        return;
    try {
        const int32_t W = preview->Width(), H = preview->Height();
        int32_t fw = W, fh = H;
        // Only reduces; a preview that already fits keeps its size.
        if (fitWidth < W || fitHeight < H) {
            const QPoint s = ShellGeometry::AspectFitSize(W, H, std::max(1, fitWidth), std::max(1, fitHeight));
            fw = s.x();
            fh = s.y();
        }
        if (!LastResult)
            LastResult = std::make_unique<TIEBitmap>();
        LastResult->Assign(preview);
        LastKey = EffectSettingsKey(amount, radius, Function);
        // Made once and then kept, as the original does not depend on the settings. Whoever
        // changes the source or the fit size has to reset it.
        if (!ReducedOriginal) {
            ReducedOriginal = std::make_unique<TIEBitmap>();
            TVaruzIrProc proc;
            proc.AttachIEBitmap(SourceBitmap);
            proc.ResampleToBitmap(ReducedOriginal.get(), fw, fh, rfLanczos1);
        }
        if (!ReducedResult)
            ReducedResult = std::make_unique<TIEBitmap>();
        TVaruzIrProc proc;
        proc.AttachIEBitmap(preview);
        proc.ResampleToBitmap(ReducedResult.get(), fw, fh, rfLanczos1);
    } catch (const std::exception& e) {
        LogCaughtError(lcToolWindows(), "effect: StoreWholeResult", e);
    }
}

TEffectApplyResult TEffectsPipeline::ApplyFinal(TVaruzIrProc& viewerProc, int32_t amount, double radius,
                                                const TEffectProgress& progress)
{
    using R = TEffectApplyResult;
    TIEBitmap* image = viewerProc.WorkingBitmap();
    if (image == nullptr || image->PixelFormat() != ie24BGR)
        return R::Skipped;
    // A copy with no room for its pixels comes out empty, not short of the size asked.
    auto sized = [](TIEBitmap* b, int32_t w, int32_t h) {
        return b != nullptr && w > 0 && h > 0 && b->Width() == w && b->Height() == h;
    };
    // The result goes into the picture's own pixels where it fits them: a copy of it that found
    // no room would leave the picture empty.
    auto put = [&](TIEBitmap* result) {
        const int32_t w = result->Width(), h = result->Height();
        if (image->Width() == w && image->Height() == h && image->PixelFormat() == result->PixelFormat() &&
            !result->HasAlphaChannel()) {
            result->CopyRectTo(image, 0, 0, 0, 0, w, h);
            image->RemoveAlphaChannel();
        } else {
            image->Assign(result);
        }
        viewerProc.UpdateAttached();
        return sized(image, w, h);
    };
    try {
        const double key = EffectSettingsKey(amount, radius, Function);
        // In selection mode the kept result covers just a copy of the selection, so it cannot
        // stand for the whole picture.
        if (!SelectionMode && key == LastKey && LastResult && LastResult->Width() == image->Width() &&
            LastResult->Height() == image->Height())
            return put(LastResult.get()) ? R::Done : R::Failed;
        const TIEProgressEvent onProgress = Forward(progress);
        if (Mode == sbmSharpenBlur) {
            int32_t x1, y1, x2, y2;
            TIEBitmap* b = nullptr;
            TIEMask* mask = nullptr;
            if (!viewerProc.BeginImageProcessing(ieGray8or24bit, x1, y1, x2, y2, QStringLiteral("SB"), b, mask))
                return R::Declined;
            // The kernels read an unprocessed copy of what they write.
            TIEBitmap original;
            original.SetLocation(ieHeap);
            // Comparing b with its own size tests only that it is not empty.
            if (sized(b, b->Width(), b->Height()))
                original.Assign(b);
            if (!sized(&original, b->Width(), b->Height())) {
                viewerProc.EndImageAnalysis(b);  // drops a selection's box unwritten
                qCWarning(lcToolWindows, "effect: no room for a %dx%d copy of the picture", b->Width(),
                          b->Height());
                return R::Failed;
            }
            const int32_t bx2 = b->Width() - 1, by2 = b->Height() - 1;
            switch (Function) {
            case sfSharpen:
                IESharpen(&original, b, 0, 0, bx2, by2, amount, 4, onProgress);
                break;
            case sfUnsharp:
                IEUnsharpMask(&original, b, 0, 0, bx2, by2, UnsharpAmountFor(amount), radius, 0, onProgress);
                break;
            case sfBlur:
                IEBlurFast(b, 0, 0, bx2, by2, BlurRadiusForAmount(amount), onProgress);
                break;
            }
            viewerProc.EndImageProcessing(b, mask);
            return R::Done;
        }
        // Reuses the preview's working copy if its size is right. The second test catches a copy
        // that could not be made.
        if (!sized(WorkCopy.get(), WorkWidth, WorkHeight))
            PrepareWorkCopy();
        if (!sized(WorkCopy.get(), WorkWidth, WorkHeight)) {
            WorkCopy.reset();
            qCWarning(lcToolWindows, "effect: no room for the working copy of the picture");
            return R::Failed;
        }
        if (Mode == sbmOilPainting) {
            // Unlike the preview, this changes WorkCopy itself, so it has to be prepared anew
            // before another run.
            if (!OilPaint(WorkCopy.get(), 0, 0, WorkWidth - 1, WorkHeight - 1, amount, 50, progress))
                return R::Failed;
        } else {
            // No progress is passed for the gamma step; a sketch reports through the enlargement
            // below, while oil painting has already reported while painting.
            IEGammaCorrect(WorkCopy.get(), 7, nullptr, {}, SketchGamma(amount));
        }
        TIEBitmap* result = WorkCopy.get();
        TIEBitmap full;
        // If the enlargement fails, result remains the small copy, and the size test below turns
        // that into Failed before the picture is touched.
        if (WorkWidth < SourceWidth || WorkHeight < SourceHeight) {
            TVaruzIrProc proc;
            if (Mode == sbmSketch && progress)
                proc.OnProgress = onProgress;
            proc.AttachIEBitmap(WorkCopy.get());
            if (proc.ResampleToBitmap(&full, SourceWidth, SourceHeight, rfLanczos2))
                result = &full;
        }
        if (!sized(result, SourceWidth, SourceHeight) || !put(result)) {
            qCWarning(lcToolWindows, "effect: no room for the %dx%d result", SourceWidth, SourceHeight);
            return R::Failed;
        }
        if (progress)
            progress(100);
        return R::Done;
    } catch (const std::exception& e) {
        LogCaughtError(lcToolWindows(), "effect: final pass", e);
        return R::Failed;
    }
}

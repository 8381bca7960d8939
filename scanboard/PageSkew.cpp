/*
 * Measures how far a scanned page is turned, finds the colour of its paper and rotates it.
 * DetectPageSkew works on a private bitmap that it crops, shrinks and turns repeatedly, summing
 * the angles it finds. RotateOnPaper takes a caller's angle and turns the real page, filling with
 * the colour DetectPaperColor reads from the border. Doubtful input gives neutral answers: an
 * angle of 0 or white paper.
 */
#include "scanboard/PageSkew.h"

#include "imaging/IEColorTypes.h"
#include "imaging/IEResample.h"
#include "imaging/TIEBitmap.h"
#include "platform/qt/ErrorGuards.h"
#include "processing/ImageProcessor.h"
#include "scanboard/ScanBoardLog.h"
#include "shell/ViewGeometryHelpers.h"

#include <QRect>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace {

constexpr uint32_t kWhite = 0xFFFFFF;

}  // namespace

double DetectPageSkew(TIEBitmap* page)
{
    // Declared outside the guarded block so that the final check can discard a partial sum when a
    // step fails.
    double total = 0;
    if (page == nullptr || page->Width() < 2 || page->Height() < 2)
        return 0;
    const bool ok = GuardHandler(lcScanBoard(), "DetectPageSkew", [&] {
        TIEBitmap work;
        work.Assign(page);
        // The kernels measure 1-bit and 24-bit pictures only.
        if (work.PixelFormat() != ie1bit && work.PixelFormat() != ie24BGR)
            work.SetPixelFormat(ie24BGR);
        TVaruzIrProc proc(TProcUndo::None);
        proc.AttachIEBitmap(&work);
        QRect kept;
        if (work.PixelFormat() == ie1bit) {
            proc.AutoCropBW(1, 50, kept);
        } else {
            TIEBitmap source;
            // This copy must be taken before Contrast alters work; the kept rectangle is later cut
            // from it.
            source.Assign(&work);
            proc.Contrast(100);
            proc.AutoCrop(100, 50, TRGB{255, 255, 255}, kept);
            // The stronger contrast only finds the content; the measure reads the page's own pixels.
            if (kept.width() > 0 && kept.height() > 0) {
                work.Allocate(kept.width(), kept.height(), ie24BGR);
                source.CopyRectTo(&work, kept.left(), kept.top(), 0, 0, kept.width(), kept.height());
            }
        }
        const int32_t w = work.Width(), h = work.Height();
        const QPoint fit = ShellGeometry::AspectFitSize(w, h, 500, 500);
        // e is the shorter side of the fitted size but at least 100, and l bounds the working size
        // at 2 * e without exceeding either side. If a page of 2000 x 1000 fits as 500 x 250, e is
        // 250 and l is 500.
        const int32_t e = std::max(100, std::min(fit.x(), fit.y()));
        const int32_t l = std::min(h, std::min(w, 2 * e));
        const QPoint reduced = ShellGeometry::AspectFitSize(w, h, l, l);
        if (w > reduced.x() && reduced.x() > 0 && reduced.y() > 0)
            proc.Resample(reduced.x(), reduced.y(), rfFastLinear);
        // The first angle always counts; a later one within 1 degree ends the loop and is not
        // added. Readings of 7, 2 and 0.4 give 9.
        for (int32_t round = 1; round <= 5; ++round) {
            const double a = proc.DetectSkewAngle(e, 90, 0.1, true);
            if (round == 1)
                total = a;
            else if (std::abs(a) <= 1.0)
                break;
            else
                total += a;
            // The last round skips the rotation because nothing measures the picture after it.
            if (round < 5)
                proc.Rotate(a, false, 0, kWhite);
        }
    });
    return ok && std::isfinite(total) ? total : 0;
}

uint32_t DetectPaperColor(TIEBitmap* page)
{
    if (page == nullptr || page->PixelFormat() != ie24BGR || int64_t(page->Width()) * page->Height() < 100)
        return kWhite;
    std::array<std::array<int64_t, 256>, 3> hist{};
    int64_t n = 0;
    auto sample = [&](const uint8_t* px) {
        // One dark channel rejects the whole pixel, which keeps print and scan shadows at the
        // border out of all three histograms.
        if (px[0] < 230 || px[1] < 230 || px[2] < 230)
            return;
        // Pixels are stored blue first, so histogram 0 is red, matching the low byte of the
        // result.
        ++hist[0][px[2]];
        ++hist[1][px[1]];
        ++hist[2][px[0]];
        ++n;
    };
    const int32_t w = page->Width(), h = page->Height();
    for (const int32_t y : {0, h - 1}) {
        const auto* row = static_cast<const uint8_t*>(page->Scanline(y));
        for (int32_t x = 0; x < w; ++x)
            sample(row + x * 3);
    }
    for (int32_t y = 0; y < h; ++y) {
        const auto* row = static_cast<const uint8_t*>(page->Scanline(y));
        sample(row);
        sample(row + (w - 1) * 3);
    }
    if (n < 40)
        return kWhite;
    uint32_t means[3] = {0, 0, 0};
    // Sweeping continues while taken <= t, so t + 1 counts go: with 100 samples t is 40, 41 are
    // removed and 59 remain for the mean.
    const int64_t t = std::llround(0.4 * double(n));
    for (int c = 0; c < 3; ++c) {
        auto& bins = hist[c];
        // Rare values go first: each sweep takes one count from every value still present.
        int64_t taken = 0;
        while (taken <= t) {
            bool any = false;
            for (int v = 0; v < 256 && taken <= t; ++v) {
                if (bins[v] > 0) {
                    --bins[v];
                    ++taken;
                    any = true;
                }
            }
            if (!any)
                break;
        }
        int64_t sum = 0, count = 0;
        for (int v = 0; v < 256; ++v) {
            sum += int64_t(v) * bins[v];
            count += bins[v];
        }
        if (count < 40)
            return kWhite;
        means[c] = static_cast<uint32_t>(sum / count);
        if (means[c] < 240 || means[c] > 255)
            return kWhite;
    }
    // Means of 250, 245 and 240 for red, green and blue pack to 0xF0F5FA.
    return means[0] | (means[1] << 8) | (means[2] << 16);
}

void RotateOnPaper(TIEBitmap* page, double angle, const TIEProgressEvent& progress)
{
    if (page == nullptr)
        return;
    // The colour is read before the rotation, which changes the border it is sampled from.
    const uint32_t paper = DetectPaperColor(page);
    TVaruzIrProc proc(TProcUndo::None);
    proc.OnProgress = progress;
    proc.AttachIEBitmap(page);
    proc.Rotate(angle, true, 2, paper);
}

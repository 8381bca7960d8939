// The component's geometry, filter, effect and crop operations: each wraps one kernel of
// processing/core or of the resample engine in the operation frame.
#include "processing/ImageProcessor.h"

#include "imaging/IEColorTypes.h"
#include "imaging/IEGeometry.h"
#include "imaging/IENumeric.h"
#include "imaging/IEResample.h"
#include "imaging/IEResampleNearest.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEBitmapPixels.h"
#include "platform/qt/ErrorGuards.h"
#include "processing/ProcessingLog.h"
#include "processing/core/IEGaussianBlur.h"
#include "processing/core/IEQualityRotate.h"
#include "processing/core/IESkewDetect.h"
#include "processing/core/IESoftShadow.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// A number as the captions show it: up to 15 significant digits, the user's decimal separator.
QString CaptionNumber(double value)
{
    // QString::number writes a point whatever the locale, so swapping that one character is
    // enough: 2.5 reads "2,5" where the decimal separator is a comma. Stopping at 15 digits hides
    // binary rounding noise, so 0.1 + 0.2 shows as 0.3.
    QString text = QString::number(value, 'g', 15);
    return text.replace(QLatin1Char('.'), QLocale().decimalPoint());
}

// A clear bit is black, and the highest bit of a byte is its leftmost pixel. For x = 10 the byte
// is row[1] and the mask 0x80 >> 2 = 0x20.
bool IsBlack1(const uint8_t* row, int32_t x)
{
    return (row[x >> 3] & (0x80 >> (x & 7))) == 0;
}

}  // namespace

// Turns the picture and its alpha channel separately with matching kernels, then joins them again.
// An angle of exactly 0 counts as success and pushes no undo entry.
bool TVaruzIrProc::Rotate(double angle, bool antiAlias, uint8_t quality, uint32_t backColor)
{
    if (!PrepareBitmap(ieAnyFormat))
        return false;
    if (angle == 0)
        return true;
    // Remembers whether an entry was really pushed, not just whether AutoUndo is on: the failure
    // path below may drop only its own entry, never an older one.
    const bool undone = AutoUndo && SaveUndoCaptioned(QStringLiteral("Rotate ") + CaptionNumber(angle), 1);
    if (backColor == 0xFFFFFFFFu)
        backColor = GetBackground();
    TIEBitmap* bmp = bitmap_;
    // The alpha is turned as a copy with fill 0, which makes the new corners transparent. The
    // bitmap's own channel stays untouched until the turn has succeeded.
    std::unique_ptr<TIEBitmap> alpha;
    if (bmp->HasAlphaChannel()) {
        alpha = std::make_unique<TIEBitmap>();
        alpha->Assign(bmp->GetAlphaChannel());
    }
    bool turned = true;
    // The quality kernels take only 24-bit pictures at angles that are not multiples of 90;
    // everything else, including quality 0, goes to the general kernel, the only one here that
    // reports failure.
    if (antiAlias && quality != 0 && !IEIsMultipleOf90(angle) && bmp->PixelFormat() == ie24BGR) {
        if (alpha)
            IERotateQuality8(alpha.get(), 0, quality, angle);
        IERotateQuality24(bmp, backColor, quality, angle, OnProgress, this);
    } else {
        if (alpha) {
            // Nearest-pixel turning keeps the alpha of a 1-bit picture free of blended edge
            // values; other formats follow antiAlias.
            if (bmp->PixelFormat() == ie1bit)
                IERotate8bitNearest(alpha.get(), 0, angle);
            else
                IERotateBitmap8(alpha.get(), antiAlias, 0, {}, nullptr, angle);
        }
        TRGBTriple rgb;
        IEColorToRGB(backColor, rgb);
        // The general kernel takes its fill colour as 0xRRGGBB: r = 255, g = 128, b = 0 gives
        // 0xFF8000.
        const int32_t packed = (int32_t(rgb.r) << 16) | (int32_t(rgb.g) << 8) | rgb.b;
        turned = IERotateBitmap(bmp, antiAlias, OnProgress, this, packed, angle);
    }
    if (!turned) {
        // Nothing changed: the entry saved for it would undo nothing.
        if (undone)
            ClearUndo();
        return false;
    }
    if (alpha) {
        TIEBitmap* target = bmp->GetAlphaChannel();
        target->Assign(alpha.get());
        // The channel's content was replaced as a whole, so its all-opaque state has to be worked
        // out again.
        IESyncAlphaFull(target);
    }
    UpdateAttached();
    return true;
}

bool TVaruzIrProc::Flip(int32_t direction)
{
    if (!PrepareBitmap(ieAnyFormat))
        return false;
    // The flip overwrites the pixels in place, so the entry must be taken before it.
    if (AutoUndo)
        SaveUndoCaptioned(QStringLiteral("Flip"), 1);
    IEFlipBitmap(bitmap_, direction);
    UpdateAttached();
    return true;
}

// Writes the resized picture into dest, which takes the working bitmap's format. Resample is built
// on this method and relies on the undo entry pushed here, having no push of its own.
bool TVaruzIrProc::ResampleToBitmap(TIEBitmap* dest, int32_t newWidth, int32_t newHeight, TResampleFilter filter)
{
    if (!dest || !PrepareBitmap(ieAnyFormat) || bitmap_->Width() == 0 || bitmap_->Height() == 0)
        return false;
    if (AutoUndo)
        SaveUndoCaptioned(QStringLiteral("Resample %1,%2").arg(newWidth).arg(newHeight), 1);
    if (newWidth < 0 && newHeight < 0)
        return false;
    const int32_t w = bitmap_->Width(), h = bitmap_->Height();
    // 64-bit products: a large height times a large width must not wrap.
    int64_t nw = newWidth == -1 ? int64_t(newHeight) * w / h : newWidth == 0 ? w : std::llabs(newWidth);
    // Keeps a very narrow result at least one pixel wide. It must come before the height is worked
    // out, which uses this width: 1000 x 500 with newWidth 200 and newHeight -1 gives 200 * 500 /
    // 1000 = 100.
    nw = std::clamp<int64_t>(nw, 1, INT32_MAX);
    int64_t nh = newHeight == -1 ? nw * h / w : newHeight == 0 ? h : std::llabs(newHeight);
    nh = std::clamp<int64_t>(nh, 1, INT32_MAX);
    if (!dest->Allocate(int32_t(nw), int32_t(nh), bitmap_->PixelFormat()))
        return false;
    // The resampler greys fully transparent source pixels: work on a copy so that the
    // working image stays as it was.
    std::unique_ptr<TIEBitmap> copy;
    TIEBitmap* source = bitmap_;
    if (bitmap_->HasAlphaChannel()) {
        copy = std::make_unique<TIEBitmap>();
        copy->Assign(bitmap_);
        source = copy.get();
    }
    IEResampleWithAlpha(source, dest, filter, OnProgress, this);
    return true;
}

void TVaruzIrProc::Resample(int32_t newWidth, int32_t newHeight, TResampleFilter filter)
{
    if (!PrepareBitmap(ieAnyFormat) || bitmap_->Width() == 0 || bitmap_->Height() == 0)
        return;
    // The result is built apart from the working bitmap, which is replaced only once the
    // resampling has succeeded.
    TIEBitmap result;
    // Assigning an unwritten result would empty the image.
    if (!ResampleToBitmap(&result, newWidth, newHeight, filter))
        return;
    bitmap_->Assign(&result);
    UpdateAttached();
}

void TVaruzIrProc::Blur(double radius)
{
    int32_t x1, y1, x2, y2;
    TIEBitmap* bmp;
    TIEMask* mask;
    if (!BeginImageProcessing(ieGray8or24bit, x1, y1, x2, y2, QStringLiteral("Blur ") + CaptionNumber(radius), bmp,
                              mask))
        return;
    // The kernel needs no rectangle: bmp is either the whole image or just the selection's box.
    // Pixels outside the box therefore don't bleed into the blur, and the mask is applied when the
    // box is copied back.
    IEGaussianBlur(bmp, radius, OnProgress, this);
    EndImageProcessing(bmp, mask);
}

void TVaruzIrProc::AddSoftShadow(double radius, int32_t offsetX, int32_t offsetY, bool enlarge, int32_t intensity,
                                 uint32_t shadowColor, bool /*unused*/)
{
    if (!PrepareBitmap(ieAnyFormat))
        return;
    if (AutoUndo)
        SaveUndoCaptioned(QStringLiteral("AddSoftShadow"), 1);
    // The level runs opposite to the intensity: 100 gives 0, 60 gives 102 and 0 gives 255.
    // Dividing by 100.0 keeps the fraction for the rounding.
    const int32_t level = int32_t(std::nearbyint((100 - intensity) * 255 / 100.0));
    TRGBTriple colour;
    IEColorToRGB(shadowColor, colour);
    IEAddSoftShadowComposite(bitmap_, offsetX, offsetY, radius, enlarge, colour, OnProgress, this, level, false);
    UpdateAttached();
}

void TVaruzIrProc::SetTransparentColors(const TRGB& minColor, const TRGB& maxColor, int32_t alpha)
{
    int32_t x1, y1, x2, y2;
    TIEBitmap* bmp;
    TIEMask* mask;
    if (!BeginImageProcessing(ieAnyFormat, x1, y1, x2, y2, QStringLiteral("SetTransparentColors"), bmp, mask))
        return;
    // Clamping before the narrowing cast makes an alpha of 300 count as 255; the cast alone would
    // wrap it to 44.
    IESetTransparentColors(bmp, x1, y1, x2, y2, minColor, maxColor, uint8_t(std::clamp(alpha, 0, 255)), OnProgress,
                           this);
    EndImageProcessing(bmp, mask);
}

double TVaruzIrProc::DetectSkewAngle(int32_t resampleWidth, int32_t angleRange, double precision, bool edgeDetect)
{
    int32_t x1, y1, x2, y2;
    TIEBitmap* bmp;
    TIEMask* mask;
    if (!BeginImageAnalysis(ie1or24bit, x1, y1, x2, y2, bmp, mask))
        return 0;
    double angle = 0;
    // bmp may be a temporary copy of the selection's box, so the analysis has to be ended on the
    // failure path too before the exception goes on to the caller.
    try {
        angle = IEDetectSkewAngle(bmp, resampleWidth, angleRange, this, OnProgress, edgeDetect, precision);
    } catch (const std::exception&) {
        EndImageAnalysis(bmp);
        throw;
    }
    EndImageAnalysis(bmp);
    return angle;
}

void TVaruzIrProc::Crop(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    if (!PrepareBitmap(ieAnyFormat))
        return;
    // The corners are clamped before the undo entry is pushed, so a rectangle wholly outside the
    // image is found inverted and leaves no entry. An image without pixels ends the same way, its
    // x2 becoming -1.
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, bitmap_->Width() - 1);
    y2 = std::min(y2, bitmap_->Height() - 1);
    // An empty or inverted rectangle would leave an image with no pixels.
    if (x2 < x1 || y2 < y1)
        return;
    if (AutoUndo)
        SaveUndoCaptioned(QStringLiteral("Crop"), 1);
    // Both corners belong to the kept area, hence the + 1: columns 10 to 19 are 10 wide.
    const int32_t w = x2 - x1 + 1, h = y2 - y1 + 1;
    auto crop = std::make_unique<TIEBitmap>(w, h, bitmap_->PixelFormat());
    // The pixels of this format are palette indices and mean nothing without the palette they
    // refer to.
    if (bitmap_->PixelFormat() == ie8pal)
        bitmap_->CopyPaletteTo(crop.get());
    bitmap_->CopyRectTo(crop.get(), x1, y1, 0, 0, w, h);
    if (bitmap_->HasAlphaChannel()) {
        TIEBitmap* alpha = crop->GetAlphaChannel();
        bitmap_->GetAlphaChannel()->CopyRectTo(alpha, x1, y1, 0, 0, w, h);
        // The cut may have removed the transparent parts, so the all-opaque state is worked out
        // for the kept area alone.
        IESyncAlphaFull(alpha);
    }
    // The working bitmap is replaced last, so an exception while the cut copy is being built
    // leaves the image whole.
    bitmap_->AssignTaking(crop.get());
    UpdateAttached();
}

// Scans for the bounding box of the content and leaves the cutting, with its undo entry, to Crop.
// rect is empty when there is no working bitmap.
void TVaruzIrProc::AutoCrop(int32_t tolerance, int32_t margin, const TRGB& backColor, QRect& rect)
{
    rect = QRect();
    if (!PrepareBitmap(ieAnyFormat))
        return;
    const int32_t w = bitmap_->Width(), h = bitmap_->Height();
    rect = QRect(0, 0, w, h);
    if (w == 0 || h == 0)
        return;
    std::vector<TRGB> row(static_cast<size_t>(w));
    // One channel is enough to make a pixel content, and the limit itself is still background:
    // with a background of 255 and tolerance 10, 245 is background and 244 content.
    auto content = [&](const TRGB& c) {
        return std::abs(c.r - backColor.r) > tolerance || std::abs(c.g - backColor.g) > tolerance ||
               std::abs(c.b - backColor.b) > tolerance;
    };
    // Starting values that any content pixel replaces; top staying at -1 also marks a page without
    // content.
    int32_t top = -1, bottom = -1, left = w, right = -1;
    for (int32_t y = 0; y < h; ++y) {
        IEGetRowAsRGB(bitmap_, y, row.data());
        int32_t first = -1, last = -1;
        for (int32_t x = 0; x < w; ++x)
            if (content(row[size_t(x)])) {
                first = x;
                break;
            }
        if (first < 0)
            continue;
        // The walk back from the right stops at first at the latest, which is known to be content,
        // so last is set for every row that gets here.
        for (int32_t x = w - 1; x >= first; --x)
            if (content(row[size_t(x)])) {
                last = x;
                break;
            }
        if (top < 0)
            top = y;
        bottom = y;
        left = std::min(left, first);
        right = std::max(right, last);
    }
    // A page without content keeps all of itself rather than being cut down to its margin.
    if (top < 0)
        return;
    const int32_t cx1 = std::max(0, left - margin), cy1 = std::max(0, top - margin);
    const int32_t cx2 = std::min(w - 1, right + margin), cy2 = std::min(h - 1, bottom + margin);
    // Returning here when nothing would be cut avoids an undo entry for an unchanged picture.
    if (cx1 == 0 && cy1 == 0 && cx2 == w - 1 && cy2 == h - 1)
        return;
    rect = QRect(QPoint(cx1, cy1), QPoint(cx2, cy2));
    Crop(cx1, cy1, cx2, cy2);
}

void TVaruzIrProc::AutoCropBW(int32_t percent, int32_t margin, QRect& rect)
{
    rect = QRect();
    if (!PrepareBitmap(ieAnyFormat))
        return;
    const int32_t w = bitmap_->Width(), h = bitmap_->Height();
    rect = QRect(0, 0, w, h);
    if (bitmap_->PixelFormat() != ie1bit || w < 100 || h < 100)
        return;
    try {
        // Black pixels are counted per row and per column in one pass, so each of the four sides
        // can then be found from the counts without reading the image again.
        std::vector<int64_t> rows(size_t(h), 0), cols(size_t(w), 0);
        int64_t total = 0;
        for (int32_t y = 0; y < h; ++y) {
            const auto* line = static_cast<const uint8_t*>(bitmap_->Scanline(y));
            for (int32_t x = 0; x < w; ++x)
                if (IsBlack1(line, x)) {
                    ++rows[size_t(y)];
                    ++cols[size_t(x)];
                }
            total += rows[size_t(y)];
        }
        if (total < 100)
            return;
        // With 5000 black pixels and percent 2 the limit is 100. Percent 0 gives a limit of 0,
        // which the outermost line already meets, so no side moves in.
        const int64_t limit = int64_t(percent) * total / 100;
        // The first index, walking in from one side, at which the running count reaches limit.
        auto side = [limit](const std::vector<int64_t>& counts, bool fromEnd, int32_t none) {
            int64_t sum = 0;
            const int32_t n = int32_t(counts.size());
            for (int32_t i = 0; i < n; ++i) {
                const int32_t k = fromEnd ? n - 1 - i : i;
                sum += counts[size_t(k)];
                if (sum >= limit)
                    return k;
            }
            return none;
        };
        const int32_t top = side(rows, false, 0), bottom = side(rows, true, h - 1);
        const int32_t left = side(cols, false, 0), right = side(cols, true, w - 1);
        // The margin moves the sides back out, but never past the image. The crossing test comes
        // after it, because a wide enough margin can uncross them.
        const int32_t x1 = std::max(0, left - margin), y1 = std::max(0, top - margin);
        const int32_t x2 = std::min(w - 1, right + margin), y2 = std::min(h - 1, bottom + margin);
        // Above 50 percent the sides can cross: no area is left to keep.
        if (x2 < x1 || y2 < y1)
            return;
        rect = QRect(QPoint(x1, y1), QPoint(x2, y2));
        Crop(x1, y1, x2, y2);
    } catch (const std::exception& e) {
        // The exception ends here, so a caller learns of it only through the log.
        LogCaughtError(lcProcessing(), "AutoCropBW", e);
        // A failed crop leaves the page as it was.
    }
}

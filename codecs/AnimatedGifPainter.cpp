/*
 * Composes the frames of a GIF onto ARGB canvases, one at a time, with no timer of its own. Step
 * runs a state machine that starts a pass, waits out a delay, paints the frame and moves on; the
 * time comes in as an argument and the wait goes out as the result. Painting ends in DrawFrame,
 * which copies, stretches or tiles one frame. Where pixels may have to be put back, the painter
 * keeps two canvases: target_ is what is shown, backup_ is what the next frame builds on, and
 * backupChanged_ bounds where they differ.
 */
#include "codecs/AnimatedGifPainter.h"

#include "codecs/GifCodec.h"
#include "imaging/CoreServices.h"

#include <algorithm>
#include <cstring>

namespace {

// a * b / c rounded to the nearest, halves away from zero; c must not be 0.
int64_t MulDiv(int64_t a, int64_t b, int64_t c)
{
    // The product must fit in 64 bits. Dividing magnitudes makes 7 / 2 come out as (7 + 1) / 2 = 4
    // and -7 / 2 as -4.
    const int64_t p = a * b;
    const bool negative = (p < 0) != (c < 0);
    const int64_t q = (std::abs(p) + std::abs(c) / 2) / std::abs(c);
    return negative ? -q : q;
}

// The input holds red in its low byte, so 0x0000FF becomes 0xFFFF0000; its top byte is ignored.
uint32_t ArgbFromColor(uint32_t colour)
{
    return 0xFF000000u | (colour & 0xFF) << 16 | (colour & 0xFF00) | (colour >> 16 & 0xFF);
}

// The system's window colour, for images without a global table.
constexpr uint32_t kWindowColour = 0xFFFFFF;

// Canvases a painter may keep: its target and the backup of the disposal methods.
constexpr int64_t kPainterCanvases = 2;

TGIFRect Union(const TGIFRect& a, const TGIFRect& b)
{
    // An empty rectangle adds nothing, which lets a default backupChanged_ mean that both canvases
    // agree. Taken into the minimum below, its zero corner would stretch the result to the origin.
    if (a.Width() <= 0 || a.Height() <= 0)
        return b;
    if (b.Width() <= 0 || b.Height() <= 0)
        return a;
    return {std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right), std::max(a.Bottom, b.Bottom)};
}

void CopyRect(TGIFCanvas& to, const TGIFCanvas& from, const TGIFRect& area)
{
    const int32_t l = std::max(area.Left, 0), t = std::max(area.Top, 0);
    const int32_t r = std::min({area.Right, to.Width, from.Width}), b = std::min({area.Bottom, to.Height, from.Height});
    if (l >= r)
        return;
    for (int32_t y = t; y < b; ++y)
        std::memcpy(to.Pixels.data() + size_t(y) * to.Width + l, from.Pixels.data() + size_t(y) * from.Width + l,
                    size_t(r - l) * 4);
}

void FillRect(TGIFCanvas& canvas, const TGIFRect& area, uint32_t colour)
{
    const int32_t l = std::max(area.Left, 0), t = std::max(area.Top, 0);
    const int32_t r = std::min(area.Right, canvas.Width), b = std::min(area.Bottom, canvas.Height);
    for (int32_t y = t; y < b && l < r; ++y)
        std::fill(canvas.Row(y) + l, canvas.Row(y) + r, colour);
}

// Draws the frame's pixels unscaled with their top-left at (x0, y0), clipped to the canvas.
void BlitFrame(TGIFSubImage& frame, const TGIFFrameColors& colours, TGIFCanvas& canvas, int32_t x0, int32_t y0,
               bool masked)
{
    const uint8_t* pixels = frame.Pixels().data();
    // Clipping is done in frame coordinates: with x0 = -3 the first three columns are skipped. The
    // row pointer is shifted by x0, so out[fx] is canvas column x0 + fx.
    const int32_t fx0 = std::max(0, -x0), fy0 = std::max(0, -y0);
    const int32_t fx1 = std::min<int32_t>(frame.Width, canvas.Width - x0);
    const int32_t fy1 = std::min<int32_t>(frame.Height, canvas.Height - y0);
    if (fx0 >= fx1 || fy0 >= fy1)
        return;
    const uint32_t* lut = colours.argb.data();
    for (int32_t fy = fy0; fy < fy1; ++fy) {
        uint32_t* out = canvas.Row(y0 + fy) + x0;
        const size_t rowStart = size_t(fy) * frame.Width;
        // Dithered colours are stored per pixel and replace the palette lookup. In both forms
        // alpha 0 marks a transparent pixel, and an unmasked draw forces it opaque.
        if (!colours.dithered.empty()) {
            const uint32_t* in = colours.dithered.data() + rowStart;
            for (int32_t fx = fx0; fx < fx1; ++fx)
                if (!masked || in[fx] >> 24)
                    out[fx] = in[fx] | 0xFF000000u;
            continue;
        }
        const uint8_t* in = pixels + rowStart;
        if (masked) {
            for (int32_t fx = fx0; fx < fx1; ++fx) {
                const uint32_t c = lut[in[fx]];
                if (c >> 24)
                    out[fx] = c;
            }
        } else {
            for (int32_t fx = fx0; fx < fx1; ++fx)
                out[fx] = lut[in[fx]] | 0xFF000000u;
        }
    }
}

// Nearest-neighbour stretch of the frame onto target (a rectangle of the canvas).
void StretchFrame(TGIFSubImage& frame, const TGIFFrameColors& colours, TGIFCanvas& canvas, const TGIFRect& target,
                  bool masked)
{
    const int32_t tw = target.Width(), th = target.Height();
    if (tw <= 0 || th <= 0)
        return;
    const int32_t l = std::max(target.Left, 0), t = std::max(target.Top, 0);
    const int32_t r = std::min(target.Right, canvas.Width), b = std::min(target.Bottom, canvas.Height);
    const uint8_t* pixels = frame.Pixels().data();
    // The source columns are the same for each row, so they are worked out once: two pixels
    // stretched onto four columns give 0, 0, 1, 1. Counting from target.Left keeps the mapping
    // when the left side is clipped.
    std::vector<int32_t> columns;
    for (int32_t x = l; x < r; ++x)
        columns.push_back(int32_t(int64_t(x - target.Left) * frame.Width / tw));
    for (int32_t y = t; y < b; ++y) {
        const int32_t fy = int32_t(int64_t(y - target.Top) * frame.Height / th);
        uint32_t* out = canvas.Row(y);
        const size_t rowStart = size_t(fy) * frame.Width;
        for (int32_t x = l; x < r; ++x) {
            const size_t at = rowStart + size_t(columns[size_t(x - l)]);
            const uint32_t c = colours.dithered.empty() ? colours.argb[pixels[at]] : colours.dithered[at];
            if (!masked || c >> 24)
                out[x] = c | 0xFF000000u;
        }
    }
}

}  // namespace

void TGIFCanvas::Resize(int32_t width, int32_t height, uint32_t fill)
{
    Width = std::max(width, 0);
    Height = std::max(height, 0);
    Pixels.assign(size_t(Width) * size_t(Height), fill);
}

TGIFRect ScaleFrameRect(const TGIFSubImage& frame, const TGIFRect& rect)
{
    const TGIFImage& image = *frame.Image();
    const int64_t sw = std::max(image.Width(), 1), sh = std::max(image.Height(), 1);
    TGIFRect r;
    // Both edges are scaled rather than the size, so that neighbouring frames still meet after
    // rounding. With a screen 3 wide shown on 10, column 0 covers 0 to 3 and column 1 covers 3 to
    // 7.
    r.Left = rect.Left + int32_t(MulDiv(frame.Left, rect.Width(), sw));
    r.Top = rect.Top + int32_t(MulDiv(frame.Top, rect.Height(), sh));
    r.Right = rect.Left + int32_t(MulDiv(frame.Left + frame.Width, rect.Width(), sw));
    r.Bottom = rect.Top + int32_t(MulDiv(frame.Top + frame.Height, rect.Height(), sh));
    return r;
}

void DrawFrame(TGIFSubImage& frame, TGIFCanvas& canvas, const TGIFRect& rect, bool transparent, bool tile)
{
    if (frame.Empty())
        return;
    const TGIFFrameColors& colours = frame.FrameColors();
    const bool masked = transparent && frame.Transparent && colours.hasMask;
    if (tile) {
        // Tiles repeat at the size of the logical screen, so the frame keeps its offset within
        // each tile. The minimum of 1 keeps the loops moving.
        const int32_t sw = std::max(frame.Image()->Width(), 1), sh = std::max(frame.Image()->Height(), 1);
        for (int32_t y = rect.Top + frame.Top; y < rect.Bottom && y < canvas.Height; y += sh)
            for (int32_t x = rect.Left + frame.Left; x < rect.Right && x < canvas.Width; x += sw)
                BlitFrame(frame, colours, canvas, x, y, masked);
        return;
    }
    const TGIFRect target = ScaleFrameRect(frame, rect);
    if (target.Width() == frame.Width && target.Height() == frame.Height)
        BlitFrame(frame, colours, canvas, target.Left, target.Top, masked);
    else
        StretchFrame(frame, colours, canvas, target, masked);
}

TGIFRect GifCanvasArea(const TGIFImage& image, int32_t width, int32_t height, uint16_t options)
{
    const TGIFRect whole{0, 0, std::max(width, 0), std::max(height, 0)};
    const int64_t budget = std::max(kGifScreenPixelsAlways, image.PixelsHeld());
    // Each pixel costs 4 bytes on each of 2 canvases, so the byte limit is divided by 8.
    const int64_t limit = std::min(budget, IEMaxPixelBytes / int64_t(sizeof(uint32_t) * kPainterCanvases));
    auto fits = [limit](const TGIFRect& r) { return int64_t(r.Width()) * r.Height() <= limit; };
    if (fits(whole))
        return whole;
    if (options & aoTileImage)
        return {};  // the tiles cover the whole target
    // Left and Top stay 0, so frame coordinates need no shift on the smaller canvas: a 100 x 50
    // frame at (20, 10) on an unscaled screen gives 120 x 60. Only frames already in Images count,
    // so a caller that needs the full reach has to read them first.
    TGIFRect reach;
    for (const auto& frame : image.Images) {
        if (frame->Empty())
            continue;
        const TGIFRect r = ScaleFrameRect(*frame, whole);
        reach.Right = std::max(reach.Right, std::min(r.Right, whole.Right));
        reach.Bottom = std::max(reach.Bottom, std::min(r.Bottom, whole.Bottom));
    }
    if (reach.Width() <= 0 || reach.Height() <= 0 || !fits(reach))
        return {};
    return reach;
}

void DrawStillFrame(TGIFImage& image, TGIFCanvas& canvas, const TGIFRect& rect)
{
    if (image.Empty())
        return;
    const int32_t index = image.StillFrameIndex >= 0 && image.StillFrameIndex < image.Count() ? image.StillFrameIndex : 0;
    DrawFrame(*image.Frame(index), canvas, rect, (image.AnimationOptions & aoMaskTransparent) != 0,
              (image.AnimationOptions & aoTileImage) != 0);
}

// --- Painter -------------------------------------------------------------------------------

TGIFPainter::TGIFPainter(TGIFImage* image, int32_t width, int32_t height, uint16_t options)
    : owner_(image), options_(options)
{
    // rect_ keeps the full requested size even when target_ is smaller: frames are scaled against
    // rect_ and the drawing functions clip to the canvas.
    rect_ = {0, 0, std::max(width, 0), std::max(height, 0)};
    // Whether there is more than one frame decides how the image plays.
    const bool several = owner_ && owner_->HasFrame(1);
    const TGIFRect canvas = owner_ ? GifCanvasArea(*owner_, rect_.Right, rect_.Bottom, options_) : TGIFRect{};
    // Nothing to play, or no canvas within bounds: the painter ends at once.
    if (!owner_ || owner_->Empty() || canvas.Width() <= 0 || canvas.Height() <= 0) {
        owner_ = nullptr;
        rect_ = {};
        terminated_ = true;
        return;
    }
    target_.Resize(canvas.Right, canvas.Bottom, 0);
    if (!several)
        options_ &= uint16_t(~(aoThreaded | aoPlayFrames));
    Speed = owner_->PlaybackSpeedPercent;
    owner_->AttachPainter(this);
    onPlayStart_ = owner_->OnPlayStart;
    onFramePaint_ = owner_->OnFramePaint;
    onFramePainted_ = owner_->OnFramePainted;
    onLoopStart_ = owner_->OnLoopStart;
    onPlayEnd_ = owner_->OnPlayEnd;
    if (owner_->BackgroundOverride != clNone)
        backgroundColour_ = ArgbFromColor(owner_->BackgroundOverride);
    else if (owner_->Header.ColorMap.Count() == 0)
        backgroundColour_ = ArgbFromColor(kWindowColour);
    else
        backgroundColour_ = ArgbFromColor(owner_->BackgroundColor());
    // The frames a progressive image has still to read may use any method: it plays as if they
    // did, which draws what the methods the frames use draw.
    bool restoreBackground = (options_ & aoResetOnRepeat) != 0 || !owner_->AllFramesRead();
    bool restorePrevious = !owner_->AllFramesRead();
    for (const auto& frame : owner_->Images)
        for (const auto& extension : frame->Extensions)
            if (auto* control = dynamic_cast<TGIFGraphicControlExtension*>(extension.get())) {
                restoreBackground = restoreBackground || control->Disposal() == 2;
                restorePrevious = restorePrevious || control->Disposal() == 3;
            }
    hasBackground_ = restoreBackground && (options_ & aoMaskTransparent);
    // Without either need, frames pile up on target_ alone. Both canvases start out transparent
    // and equal, which fits the empty backupChanged_.
    if (restoreBackground || restorePrevious) {
        backup_.Resize(target_.Width, target_.Height, 0);
        hasBackup_ = true;
    }
}

TGIFPainter::~TGIFPainter()
{
    if (owner_)
        owner_->DetachPainter(this);
}

void TGIFPainter::Fire(const TGIFImage::TPainterEvent& event)
{
    if (event && !terminated_)
        event(this);
}

void TGIFPainter::EndPlayback()
{
    ActiveFrame = -1;
    phase_ = TPhase::Ended;
    Fire(onPlayEnd_);
}

// After the frames of one pass; true when playback goes on with another pass.
bool TGIFPainter::EndOfPass()
{
    // Only a positive count runs down; -1 stands for endless, and 0 is left for PassStart to
    // judge. A count of 3 goes to 2, 1 and 0, and PassStart then ends playback after three passes.
    if (loopCount_ > 0)
        --loopCount_;
    // A pass that drew nothing would repeat without ever waiting.
    if (!((options_ & aoPlayFrames) && (options_ & aoRepeat)) || !paintedThisPass_)
        return false;
    phase_ = TPhase::PassStart;
    return true;
}

int32_t TGIFPainter::Step(int64_t nowMs)
{
    if (terminated_ || !owner_ || phase_ == TPhase::Ended) {
        phase_ = TPhase::Ended;
        return kEnded;
    }
    paintedThisStep_ = false;
    const bool threaded = (options_ & aoThreaded) != 0;
    for (;;) {
        // A handler fired below may have called Stop, so this is asked again on each turn.
        if (terminated_ || !owner_) {
            phase_ = TPhase::Ended;
            return kEnded;
        }
        switch (phase_) {
        case TPhase::Begin:
            ActiveFrame = 0;
            Fire(onPlayStart_);
            started_ = false;
            loopCount_ = 1;
            loopPoint_ = 0;
            loopSeen_ = false;
            // With aoThreaded the first frame is painted in the first Step; otherwise that Step
            // answers one unit, 12 ms at speed 100, and the next one paints.
            delay_ = threaded ? 0 : 1;
            previousDisposal_ = 1;
            timerStart_ = nowMs;
            cumulativeDelay_ = 0;
            phase_ = TPhase::PassStart;
            break;
        case TPhase::PassStart:
            if (loopCount_ == 0 && !(options_ & aoRepeatForever)) {
                EndPlayback();
                return kEnded;
            }
            ActiveFrame = loopPoint_;
            paintedThisPass_ = false;
            if (started_)
                Fire(onLoopStart_);
            phase_ = TPhase::FrameCheck;
            break;
        case TPhase::FrameCheck: {
            // A missing frame and an empty one both end the pass. delay_ is kept, so the last
            // frame gets its own delay before the next pass draws.
            if (!owner_->HasFrame(ActiveFrame) || owner_->Frame(ActiveFrame)->Empty()) {
                if (!EndOfPass()) {
                    EndPlayback();
                    return kEnded;
                }
                break;
            }
            phase_ = TPhase::Paint;
            if (delay_ < 1) {
                if (paintedThisStep_)
                    return 0;
                break;
            }
            owner_->Frame(ActiveFrame)->FrameColors();  // built ahead of the wait
            int64_t wait = 0;
            if (Speed > 0) {
                // timerStart_ and cumulativeDelay_ hold the time and wait of the previous frame,
                // so overrun is how late this call came. Half of it is made up: with a delay of 10
                // units (120 ms) and a call 20 ms late, the wait is 110 ms at speed 100 and 55 ms
                // at speed 200. It is stored unclamped, so a negative wait carries its lateness to
                // the next frame.
                const int64_t overrun = nowMs - timerStart_ - cumulativeDelay_;
                wait = MulDiv(int64_t(delay_) * FrameDelayUnitMs - overrun / 2, 100, Speed);
                cumulativeDelay_ = wait;
            } else if (Speed == 0 && threaded) {
                timerStart_ = nowMs;
                return kPaused;
            } else if (!threaded) {
                wait = int64_t(MaximumFrameDelay) * FrameDelayUnitMs;
            }
            timerStart_ = nowMs;
            if (!threaded)
                wait = std::max<int64_t>(wait, 1);
            // A Step that has painted returns even for a wait of 0, so the caller can show each
            // frame before the next is drawn.
            if (paintedThisStep_ || wait > 0)
                return int32_t(std::clamp<int64_t>(wait, 0, INT32_MAX));
            break;
        }
        case TPhase::Paint: {
            Fire(onFramePaint_);
            if (terminated_)
                break;
            TGIFSubImage& frame = *owner_->Frame(ActiveFrame);
            int32_t disposal = 1;
            for (const auto& extension : frame.Extensions) {
                if (auto* loop = dynamic_cast<TGIFAppExtNSLoop*>(extension.get())) {
                    // Only the first loop extension counts: reading it again on later passes would
                    // refill a count above 1 and playback would not end. Later passes start at the
                    // frame that carries it.
                    if (!loopSeen_) {
                        loopSeen_ = true;
                        loopCount_ = loop->LoopCount;
                        // With aoThreaded a count of 0 becomes -1, which never runs down. Without
                        // it the 0 stays, and PassStart ends playback unless aoRepeatForever is
                        // set.
                        if ((loop->LoopCount == 0 || (options_ & aoRepeatForever)) && threaded)
                            loopCount_ = -1;
                        loopPoint_ = ActiveFrame;
                    }
                } else if (auto* control = dynamic_cast<TGIFGraphicControlExtension*>(extension.get())) {
                    // Methods 4 to 7 are undefined. Such a frame is drawn and kept like method
                    // 1, as the other readers play it: leaving it out would drop decoded
                    // pictures, and with them the frames that put back what it drew.
                    disposal = control->Disposal() <= 3 ? control->Disposal() : 1;
                }
            }
            if (hasBackup_)
                PaintWithDisposal(frame, disposal);
            else
                PaintPlain(frame);
            previousDisposal_ = disposal;
            paintedThisStep_ = paintedThisPass_ = true;
            // In units of 12 ms: a missing or zero delay plays as 10 (120 ms), and a delay of 1 is
            // raised to 3 (36 ms).
            delay_ = DefaultFrameDelay;
            if (frame.GraphicControlExtension && frame.GraphicControlExtension->Delay != 0) {
                delay_ = std::max<int32_t>(frame.GraphicControlExtension->Delay, MinimumFrameDelay);
                if (!threaded)
                    delay_ = std::min(delay_, MaximumFrameDelay);
            }
            const int32_t before = ActiveFrame;
            Fire(onFramePainted_);
            // A handler may set ActiveFrame to pick the next frame; otherwise playback moves on by
            // one.
            if (ActiveFrame == before)
                ++ActiveFrame;
            if (!(options_ & aoPlayFrames)) {
                // Without playing, one frame is drawn and the pass ends.
                if (!EndOfPass()) {
                    EndPlayback();
                    return kEnded;
                }
                break;
            }
            phase_ = TPhase::FrameCheck;
            break;
        }
        case TPhase::Ended:
            return kEnded;
        }
    }
}

void TGIFPainter::PaintPlain(TGIFSubImage& frame)
{
    DrawFrame(frame, target_, rect_, (options_ & aoMaskTransparent) != 0, (options_ & aoTileImage) != 0);
    started_ = true;
}

TGIFRect TGIFPainter::FrameArea(TGIFSubImage& frame) const
{
    return (options_ & aoTileImage) ? rect_ : ScaleFrameRect(frame, rect_);
}

void TGIFPainter::RestoreBackground(TGIFSubImage& frame)
{
    // Only backup_ is filled, so the target goes on showing the frame until a later paint copies
    // the changed part over.
    const TGIFRect area = ScaleFrameRect(frame, rect_);
    FillRect(backup_, area, (options_ & aoMaskTransparent) && hasBackground_ ? backgroundFill_ : backgroundColour_);
    backupChanged_ = Union(backupChanged_, area);
}

void TGIFPainter::PaintWithDisposal(TGIFSubImage& frame, int32_t disposal)
{
    const bool reset = (options_ & aoResetOnRepeat) && ActiveFrame == 0;
    if (reset && hasBackground_ && owner_->BackgroundOverride != clNone && int64_t(target_.Width) * target_.Height > 1)
        backgroundFill_ = backgroundColour_;
    // Where the frame is drawn (disposal is 0 to 3): on the backup, which then goes to the
    // target; on the target alone, so that the backup keeps the picture from before (method 3
    // after 0 or 1); or on the target made equal to the backup first (method 3 after 2 or 3).
    enum class TSurface { Backup, Target, TargetFromBackup } surface = TSurface::Backup;
    // After method 2 or 3 the target still shows a frame that has to go, so it is refreshed from
    // the backup before this one is drawn.
    if (disposal == 3)
        surface = previousDisposal_ <= 1 ? TSurface::Target : TSurface::TargetFromBackup;
    if (reset)
        RestoreBackground(frame);
    const bool transparent = (options_ & aoMaskTransparent) != 0, tile = (options_ & aoTileImage) != 0;
    const TGIFRect area = FrameArea(frame);
    switch (surface) {
    case TSurface::Backup:
        DrawFrame(frame, backup_, rect_, transparent, tile);
        // The union may cover more than its two parts, which does no harm because the canvases
        // agree outside them. After the copy they agree everywhere.
        CopyRect(target_, backup_, Union(backupChanged_, area));
        backupChanged_ = {};
        break;
    case TSurface::Target:
        DrawFrame(frame, target_, rect_, transparent, tile);
        // The backup does not get this frame. If a method 1 frame follows, it is drawn on the
        // backup and the union is copied, which wipes this one from the target.
        backupChanged_ = Union(backupChanged_, area);
        break;
    case TSurface::TargetFromBackup:
        CopyRect(target_, backup_, backupChanged_);
        DrawFrame(frame, target_, rect_, transparent, tile);
        backupChanged_ = area;
        break;
    }
    // This has to follow the copy to the target: filling the backup earlier would erase the frame
    // before it was shown.
    if (disposal == 2)
        RestoreBackground(frame);
    started_ = true;
}

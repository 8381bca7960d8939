// Draws the frames of an animated GIF image and plays them: frame timing, disposal methods,
// transparency and the loop count. The painter is a state machine that the caller steps on its
// own timer (the viewer on its user-interface thread), so every drawing step happens on the
// caller's thread and no lock is held while drawing.
#pragma once

#include "codecs/AnimatedGifImage.h"

#include <cstdint>
#include <vector>

// 0xAARRGGBB pixels, rows top to bottom, no padding (the layout of a 32-bit ARGB picture).
struct TGIFCanvas {
    int32_t Width = 0;
    int32_t Height = 0;
    std::vector<uint32_t> Pixels;
    void Resize(int32_t width, int32_t height, uint32_t fill);
    void Fill(uint32_t colour) { std::fill(Pixels.begin(), Pixels.end(), colour); }
    uint32_t* Row(int32_t y) { return Pixels.data() + size_t(y) * size_t(Width); }
};

struct TGIFRect {
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
    int32_t Width() const { return Right - Left; }
    int32_t Height() const { return Bottom - Top; }
    bool operator==(const TGIFRect&) const = default;
};

// The frame's part of rect when rect shows the whole logical screen.
TGIFRect ScaleFrameRect(const TGIFSubImage& frame, const TGIFRect& rect);

// Draws a frame into rect of canvas (stretched with the logical screen onto rect, or tiled at
// its own size). With transparent, pixels of the frame's transparent index are left alone.
void DrawFrame(TGIFSubImage& frame, TGIFCanvas& canvas, const TGIFRect& rect, bool transparent, bool tile);

// Draws the still frame of an image (StillFrameIndex when valid, else the first) onto canvas.
void DrawStillFrame(TGIFImage& image, TGIFCanvas& canvas, const TGIFRect& rect);

// The size of the canvas that image needs when its logical screen is drawn onto width x height:
// the canvas covers the target from its top-left corner. The whole target while it is no larger
// than an ordinary screen or than the frames' own pixels; beyond that only as far as the frames
// reach on it, so that a few bytes claiming a huge screen cost no more than their frames. 0 x 0
// when even that is beyond those bounds or, for canvases of the painter's count, beyond the
// process-wide allocation limit.
TGIFRect GifCanvasArea(const TGIFImage& image, int32_t width, int32_t height, uint16_t options);

class TGIFPainter {
public:
    static constexpr int32_t FrameDelayUnitMs = 12;
    static constexpr int32_t DefaultFrameDelay = 10;
    static constexpr int32_t MinimumFrameDelay = 3;
    static constexpr int32_t MaximumFrameDelay = 1000;
    // Answers of Step besides a wait in milliseconds.
    static constexpr int32_t kEnded = -1;   // playback is over; the last frame stays shown
    static constexpr int32_t kPaused = -2;  // speed 0: wait until stopped

    // Plays image onto a target of width x height pixels that starts transparent (what lies
    // under a transparent picture). The options are a copy of the image's AnimationOptions.
    // Only the target's GifCanvasArea is kept (Target()); when that is empty the painter has
    // ended before it began.
    TGIFPainter(TGIFImage* image, int32_t width, int32_t height, uint16_t options);
    ~TGIFPainter();
    TGIFPainter(const TGIFPainter&) = delete;
    TGIFPainter& operator=(const TGIFPainter&) = delete;

    // Paints the frame that is due and answers how long to wait, in milliseconds of nowMs's
    // clock, before the next call; kEnded or kPaused otherwise.
    int32_t Step(int64_t nowMs);
    void Stop() { terminated_ = true; }
    bool Terminated() const { return terminated_; }

    TGIFCanvas& Target() { return target_; }
    TGIFImage* Owner() const { return owner_; }
    int32_t ActiveFrame = -1;
    bool Started() const { return started_; }
    uint16_t Options() const { return options_; }
    int32_t Speed = 100;

private:
    friend class TGIFImage;
    enum class TPhase { Begin, PassStart, FrameCheck, Paint, Ended };
    void Fire(const TGIFImage::TPainterEvent& event);
    void PaintPlain(TGIFSubImage& frame);
    void PaintWithDisposal(TGIFSubImage& frame, int32_t disposal);
    void RestoreBackground(TGIFSubImage& frame);
    TGIFRect FrameArea(TGIFSubImage& frame) const;
    void EndPlayback();
    bool EndOfPass();

    TGIFImage* owner_;
    uint16_t options_;
    TGIFRect rect_;
    TGIFCanvas target_;
    // The picture as it stands before the next frame, for the disposal methods. It differs from
    // the target only within backupChanged_, so only that part is ever copied across.
    TGIFCanvas backup_;
    TGIFRect backupChanged_;
    // What was under the picture, for method 2 with transparency: transparent, or after a reset
    // with BackgroundOverride that colour.
    bool hasBackground_ = false;
    uint32_t backgroundFill_ = 0;
    bool hasBackup_ = false;
    uint32_t backgroundColour_ = 0;
    TGIFImage::TPainterEvent onPlayStart_, onFramePaint_, onFramePainted_, onLoopStart_, onPlayEnd_;

    TPhase phase_ = TPhase::Begin;
    bool terminated_ = false;
    bool started_ = false;
    bool paintedThisStep_ = false;
    bool paintedThisPass_ = false;
    int32_t loopCount_ = 1;
    int32_t loopPoint_ = 0;
    bool loopSeen_ = false;
    int32_t delay_ = 0;
    int32_t previousDisposal_ = 1;
    int64_t timerStart_ = 0;
    int64_t cumulativeDelay_ = 0;
};

// The transition engine: animates the change from one picture to the next. It holds a start
// frame and an end frame of one size; on its timer it draws the step that belongs to the elapsed
// time into a work frame and hands it to its owner to show, until the duration has passed; then it
// shows the end frame and gives the window back to the owner's own painting.
//
// The owner (an image view, or a slide show through the view) fills the frames, sets the effect
// and the duration and calls Start. Everything runs in the user-interface thread. The clock is
// injectable, and TimerStep can be called directly, so that tests step through a transition
// without waiting.
#pragma once

#include <QImage>

#include <cstdint>
#include <functional>

#include "views/TransitionEffectTable.h"

class QTimer;
class QWidget;
class TIEBitmap;

class TIETransitionEffects {
public:
    // The timer is parented to timerParent (the owning view) when one is given.
    explicit TIETransitionEffects(QWidget* timerParent = nullptr);
    ~TIETransitionEffects();
    TIETransitionEffects(const TIETransitionEffects&) = delete;
    TIETransitionEffects& operator=(const TIETransitionEffects&) = delete;

    // Stops a running transition and sizes the three frames (at least 1 x 1).
    void SetFrameSize(int32_t Width, int32_t Height);
    // Starts the transition the fields describe; refused (Running stays off) for the type none,
    // for frames of at most 1 x 1 and for frames that do not match the frame size.
    void Start(bool UpdateAtEnd);
    // Ends a running transition: frames back to 1 x 1, the owner's paint lock released, and with
    // UpdateAtEnd the owner's view updated. Fires OnFinished.
    void Stop();
    // One step: draws the progress reached at the end of the previous step, shows it, and ends
    // the transition once the duration has passed.
    void TimerStep();

    bool Running() const { return fRunning; }
    int32_t Progress() const { return fProgress; }
    int32_t FrameWidth() const { return fFrameWidth; }
    int32_t FrameHeight() const { return fFrameHeight; }
    // The frame the owner should show now; nullptr when none (not running, or nothing drawn yet).
    const QImage* ShownFrame() const { return fRunning ? fShown : nullptr; }

    // 32-bit RGB frames; the owner draws the pictures into StartFrame and EndFrame.
    QImage StartFrame;
    QImage EndFrame;
    QImage WorkFrame;

    TIETransitionType EffectType = iettNone;
    int32_t Duration = 1000;  // milliseconds
    TIEBitmap* SourceImage = nullptr;  // not owned; read only by the pan-zoom painter
    bool FireDrawBackBuffer = false;
    // The pan-zoom effect's first and last visible rectangles in SourceImage pixels.
    struct TPanZoomRect {
        int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
    };
    TPanZoomRect PanZoomStart, PanZoomEnd;
    uint32_t Background = 0;  // colour of the fades, red in the low byte
    // Colour depth of the display; read through DisplayDepth on the first Start when 0.
    int32_t DisplayBitsPerPixel = 0;
    TIETransitionRandom RandomSource;

    // Milliseconds from any fixed origin; a steady clock unless a test replaces it.
    std::function<int64_t()> Clock;
    // Owner hooks, all optional.
    std::function<void()> LockPaint;
    std::function<void()> DecPaintLock;
    std::function<void()> UpdateView;         // repaint the new picture by the owner's rendering
    std::function<void(const QImage&)> Present;  // a frame to put on screen now
    std::function<void(QImage&)> DrawOverlay;    // draw over a frame before it is shown
    std::function<int32_t()> DisplayDepth;
    std::function<void()> OnFinished;

    // Interval of the step timer. Progress comes from the clock, so the interval only sets how
    // often a step is drawn.
    static constexpr int32_t kStepInterval = 10;

private:
    void RunStep();
    void ShowFrame(QImage& frame);
    void BlendedCrossFade(int32_t p);
    void RunTableEffect(int32_t p);
    void PaintPanZoom(int32_t p);
    int64_t Now() const;

    QTimer* fTimer = nullptr;
    bool fRunning = false;
    bool fUpdateAtEnd = false;
    bool fFirstStepDone = false;
    int32_t fProgress = 0;
    int32_t fPreviousCount = 0;
    double fRemainingFraction = 1.0;
    int64_t fStartTick = 0;
    int32_t fFrameWidth = 1, fFrameHeight = 1;
    const QImage* fShown = nullptr;
};

// The engine's own painters (types 1 to 30): one step at progress p (0 .. 1024) into work.
// previousCount carries the random painters' cumulative count between steps.
void PaintTransitionStep(TIETransitionType type, int32_t p, QImage& work, const QImage& start, const QImage& end,
                         uint32_t background, int32_t& previousCount, TIETransitionRandom& random);

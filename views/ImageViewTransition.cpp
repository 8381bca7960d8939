// The image view's transition operations: the engine's frames are filled from the view's own
// rendering, and while a transition runs the view shows the engine's frames instead.
#include <QPainter>
#include <QScreen>

#include <exception>

#include "views/DisplayColorProfiles.h"
#include "views/TransitionEngine.h"
#include "views/ImageView.h"
#include "platform/qt/ErrorGuards.h"
#include "views/ViewsLog.h"

void TVaruzIrView::InitTransition()
{
    fTransition = std::make_unique<TIETransitionEffects>(this);
    TIETransitionEffects& t = *fTransition;
    t.LockPaint = [this] { LockPaint(); };
    t.DecPaintLock = [this] { DecPaintLock(); };
    t.UpdateView = [this] { Update(); };
    t.Present = [this](const QImage&) {
        if (HasParentWindow())
            viewport()->update();
    };
    t.DrawOverlay = [this](QImage& frame) {
        if (!OnDrawBackBuffer)
            return;
        // The overlay handlers draw on the back buffer: lend them the frame in its place.
        std::swap(fBackBuffer, frame);
        // The owner's drawing may fail; the frame must get its own buffer back regardless.
        try {
            OnDrawBackBuffer(this);
        } catch (const std::exception& e) {
            LogCaughtError(lcViews(), "transition overlay", e);
        }
        std::swap(fBackBuffer, frame);
    };
    t.DisplayDepth = [this] {
        const QScreen* s = screen();
        return s != nullptr ? int32_t(s->depth()) : 32;
    };
}

void TVaruzIrView::PrepareTransition()
{
    const int32_t cw = GetClientWidthExt(), ch = GetClientHeightExt();
    if (cw <= 0 || ch <= 0)
        return;
    fTransition->SetFrameSize(cw, ch);
    RenderToBackBuffer(fTransition->StartFrame, nullptr);
}

void TVaruzIrView::PrepareTransitionFromBackBuffer()
{
    try {
        const int32_t cw = GetClientWidthExt(), ch = GetClientHeightExt();
        if (cw <= 0 || ch <= 0)
            return;
        fTransition->SetFrameSize(cw, ch);
        if (fBackBuffer.size() == QSize(cw, ch) && fBackBuffer.format() == QImage::Format_RGB32) {
            fTransition->StartFrame = fBackBuffer.copy();
        } else {
            // Nothing painted at this size yet, or the buffer was given back while idle: render
            // what it would hold, the overlay included.
            RenderToBackBuffer(fTransition->StartFrame, nullptr);
            if (ColorManageDisplay && MonitorProfilesEnabled)
                ApplyMonitorProfile(this, fTransition->StartFrame, fTransition->StartFrame.rect());
            if (fTransition->DrawOverlay)
                fTransition->DrawOverlay(fTransition->StartFrame);
        }
    } catch (const std::exception& e) {
        LogCaughtError(lcViews(), "transition start", e);
    }
}

void TVaruzIrView::RunTransition(TIETransitionType effect, int32_t duration)
{
    const int32_t cw = GetClientWidthExt(), ch = GetClientHeightExt();
    if (cw <= 0 || ch <= 0)
        return;
    TIETransitionEffects& t = *fTransition;
    t.EffectType = effect;
    t.Duration = std::max(duration, 1);
    t.Background = fBackground;
    RenderToBackBuffer(t.EndFrame, nullptr);
    t.SourceImage = fCurrentBitmap;
    t.FireDrawBackBuffer = DrawOverlayOnTransition;
    t.Start(true);
}

void TVaruzIrView::StopTransition()
{
    if (!fTransition)
        return;
    fTransition->Stop();
}

bool TVaruzIrView::IsTransitionRunning() const
{
    return fTransition && fTransition->Running();
}

bool TVaruzIrView::PaintTransitionFrame(QPainter& painter)
{
    const QImage* frame = fTransition ? fTransition->ShownFrame() : nullptr;
    if (frame == nullptr)
        return false;
    painter.drawImage(0, 0, *frame);
    return true;
}

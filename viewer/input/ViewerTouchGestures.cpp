/*
 * Turns touches on the view and on the GIF picture into panning, swipes to a neighbour, pinch zoom
 * and taps. The event filter passes each touch through begin, update and end. Panning moves the
 * view at once, while the rest mostly waits for two single-shot timers whose Tag property says
 * what the timeout does. TouchPanTimer springs the over-scroll back at tag 0 and swipes at 111 or
 * 222; TouchZoom_ClickTimer zooms at tag 0 and handles a tap at 1. Both widgets share the pan and
 * tap state, so each touch has to reset it first.
 */
#include "viewer/input/ViewerTouchGestures.h"
#include "viewer/display/EdgePanelControl.h"
#include "viewer/files/FolderMoves.h"
#include "viewer/PictureShowing.h"
#include "viewer/ShownEntry.h"
#include "viewer/ViewerPeers.h"
#include "viewer/ViewerSurface.h"
#include "viewer/display/ZoomControl.h"

#include "shell/MainWindowHost.h"
#include "shell/TProgramSettings.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "io/ImageIO.h"
#include "platform/qt/ErrorGuards.h"
#include "viewer/display/GifPicture.h"
#include "viewer/ViewerLog.h"
#include "viewer/display/TiffPages.h"
#include "views/ImageView.h"

#include <QDateTime>
#include <QLineF>
#include <QTimer>
#include <QTouchEvent>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

bool Ready(const TViewerSurface& surface)
{
    // Without a host there is nothing to wait for, and the frame counts as ready.
    return !surface.Host() || surface.Host()->FormReady();
}

void Restart(QTimer* t, int ms, int tag)
{
    // Starting a running timer begins its wait anew and the tag is overwritten, so the last
    // request replaces one still pending.
    t->setProperty("Tag", tag);
    t->start(ms);
}

int Tag(QTimer* t)
{
    // A timer that never got a tag reads as 0, the same as an explicit 0.
    return t->property("Tag").toInt();
}

// A finger that moves less than this is a tap.
constexpr int kTapSlop = 10;

}  // namespace

// The view and the GIF picture must both exist already. The timers are children of this object,
// which itself belongs to the frame widget, so Qt deletes them together.
TViewerTouchGestures::TViewerTouchGestures(TViewerSurface& surface, TShownEntry& shown, TPictureShowing& showing,
                                           TViewerPeers& peers)
    : QObject(surface.FrameWidget()), surface_(surface), shown_(shown), showing_(showing), peers_(peers)
{
    TouchPanTimer = new QTimer(this);
    TouchPanTimer->setSingleShot(true);
    TouchZoom_ClickTimer = new QTimer(this);
    TouchZoom_ClickTimer->setSingleShot(true);
    connect(TouchPanTimer, &QTimer::timeout, this, &TViewerTouchGestures::TouchPanTimerTimer);
    connect(TouchZoom_ClickTimer, &QTimer::timeout, this, &TViewerTouchGestures::TouchZoom_ClickTimerTimer);
    // Qt hands touch events to a widget only when it has this attribute. The filter alone would
    // not see them.
    surface_.View()->viewport()->setAttribute(Qt::WA_AcceptTouchEvents);
    surface_.View()->viewport()->installEventFilter(this);
    surface_.GifPicture()->setAttribute(Qt::WA_AcceptTouchEvents);
    surface_.GifPicture()->installEventFilter(this);
}

bool TViewerTouchGestures::ImageFits() const
{
    TVaruzIrView* v = surface_.View();
    TIEBitmap* b = v->GetIEBitmap();
    double fit = 100;
    // The tighter side decides. A 2000 by 1000 bitmap in a 1000 by 800 viewport gives the smaller
    // of 0.5 and 0.8, so it fits up to 50 percent. Without a usable bitmap the limit stays at 100.
    if (b && b->Width() > 0 && b->Height() > 0)
        fit = std::min(5000.0, std::min(double(v->viewport()->width()) / b->Width(),
                                        double(v->viewport()->height()) / b->Height()) * 100.0);
    return fit >= v->ZoomPercent();
}

int32_t TViewerTouchGestures::PanLimit() const
{
    // An eighth of the width caps the limit on narrow views. At 1000 pixels that is 125, so
    // effects 2 and 3 get 125 instead of 150, and the others get 50 for a fitting picture and 100
    // for a larger one.
    const int32_t w8 = surface_.View()->viewport()->width() / 8;
    const int32_t effect = surface_.ProgramSettings()->TouchEffect;
    if (effect == 2 || effect == 3)
        return std::min(150, w8);
    return std::min(ImageFits() ? 50 : 100, w8);
}

void TViewerTouchGestures::GestureBegin()
{
    // The marker values make the first Pan and the first Zoom of a touch record their start
    // instead of moving anything.
    PanLastPoint = QPoint(kNoPoint, kNoPoint);
    ZoomStartDistance = ZoomLastDistance = -1;
    ZoomStartZoom = surface_.View()->ZoomPercent();
    PanDone = PanAtLimit = false;
    PanLimitX = PanLatestX = 0;
}

// The first call of a touch only notes where it started and which ways a swipe may go. Later calls
// scroll by the difference to the last point and gather what goes past the picture's edge as
// over-scroll.
void TViewerTouchGestures::Pan(const QPoint& point)
{
    TVaruzIrView* v = surface_.View();
    if (PanLastPoint.x() == kNoPoint) {
        PanLastPoint = point;
        SwipeOffsetX = SwipeOffsetY = 0;
        PanDone = PanAtLimit = false;
        PanLimitX = PanLatestX = 0;
        const TIOParamsVals& p = v->GetIO()->Params();
        const bool pages = peers_.Pages().IsMultiPageTiff();
        const bool pageBack = pages && p.TIFF_IMAGEINDEX > 0;
        const bool pageForward = pages && p.TIFF_IMAGEINDEX < p.TIFF_IMAGECOUNT - 1;
        // With no position in the list there is no previous or next to ask about, so one neighbour
        // allows both directions.
        if (shown_.Shown().CurrentIndex == -1) {
            CanSwipeBack = CanSwipeForward = peers_.FolderMoves().HasNeighbourImage();
        } else if (surface_.ProgramSettings()->RepeatMode) {
            CanSwipeBack = peers_.FolderMoves().HasNeighbourImage() || pageBack;
            CanSwipeForward = peers_.FolderMoves().HasNeighbourImage() || pageForward;
        } else {
            CanSwipeBack = peers_.FolderMoves().HasPreviousImage() || pageBack;
            CanSwipeForward = peers_.FolderMoves().HasNextImage() || pageForward;
        }
        // A pan from a full-screen edge opens that edge's panel instead of scrolling.
        const QPoint start = v->viewport()->mapTo(surface_.Panel(), touchStart_);
        if (peers_.EdgePanelControl() && peers_.EdgePanelControl()->AtTouchEdge(start)) {
            // The pan counts as done, so the finger no longer scrolls. The tap timer then asks for
            // the panel at the starting point.
            PanDone = true;
            TapPoint = touchStart_;
            Restart(TouchZoom_ClickTimer, 250, 1);
        }
        return;
    }
    if (PanDone) {
        // The tag is kept, so a swipe already queued is put off while the finger moves but not
        // lost.
        Restart(TouchPanTimer, 100, Tag(TouchPanTimer));
        return;
    }
    const int32_t L = PanLimit(), LY = std::min(100, L);
    const bool fits = ImageFits();
    // A pull back towards the picture first eats the over-scroll, then scrolls.
    auto step = [](int32_t& offset, int32_t d, int32_t origin) {
        // Over-scroll is negative when the picture is pulled right. From -30 a move of -10 leaves
        // -20 with the origin unchanged; a move of -40 would cross zero, so the offset stops at 0
        // and the rest of the move is dropped.
        if ((offset < 0 && d < 0) || (offset > 0 && d > 0)) {
            const int32_t o = offset - d;
            offset = (offset < 0) == (o < 0) ? o : 0;
            return origin;
        }
        return origin - d;
    };
    int32_t x = step(SwipeOffsetX, point.x() - PanLastPoint.x(), v->ScrollOriginX());
    int32_t y = fits ? v->ScrollOriginY() : step(SwipeOffsetY, point.y() - PanLastPoint.y(), v->ScrollOriginY());
    const QPoint limits = v->GetScrollLimits();
    auto excess = [](int32_t& origin, int32_t limit, int32_t& offset) {
        // With a limit of 500, an origin of -20 becomes 0 and adds -20 to the offset, and 530
        // becomes 500 and adds 30. Strictly between the ends the offset is cleared; exactly at an
        // end it is kept.
        if (origin < 0) {
            offset += origin;
            origin = 0;
        } else if (origin > limit) {
            offset += origin - limit;
            origin = limit;
        } else if (origin > 0 && origin < limit) {
            offset = 0;
        }
    };
    excess(x, std::max(0, limits.x()), SwipeOffsetX);
    if (!fits)
        excess(y, std::max(0, limits.y()), SwipeOffsetY);
    // The clamp gives exactly L at the limit, which the equality test below depends on.
    SwipeOffsetX = std::clamp(SwipeOffsetX, -L, L);
    SwipeOffsetY = std::clamp(SwipeOffsetY, -LY, LY);
    v->SetViewXY(x, y);
    const bool atLimit = std::abs(SwipeOffsetX) == L;
    // The finger's place is noted only on reaching the limit, because GestureEnd measures the
    // further pull from there.
    if (atLimit && !PanAtLimit)
        PanLimitX = point.x();
    PanAtLimit = atLimit;
    PanLatestX = point.x();
    // A finger that rests for 100 ms lets the over-scroll spring back. PanAtLimit is not changed
    // by that, so lifting the finger can still swipe.
    Restart(TouchPanTimer, 100, 0);
    PanLastPoint = point;
}

void TViewerTouchGestures::Zoom(const QPoint& centre, int32_t d)
{
    const double zoom = surface_.View()->ZoomPercent();
    // The first distance sets the base. A jump from 200 to 300 is a factor of 1.5 and is taken as
    // a new grip: it sets a new base and cancels the pending zoom, while 200 to 280 zooms. The
    // centre also changes only here and stays fixed between bases.
    if (ZoomStartDistance == -1 ||
        (ZoomLastDistance > 0 && (double(d) / ZoomLastDistance >= 1.5 || double(d) / ZoomLastDistance <= 0.75))) {
        ZoomStartDistance = d;
        ZoomStartZoom = zoom;
        ZoomLastDistance = -1;
        ZoomCentre = centre;
        TouchTargetZoom = -1;
        TouchZoom_ClickTimer->stop();
        TouchZoom_ClickTimer->setProperty("Tag", 0);
        return;
    }
    if (ZoomStartDistance > 0 && d != ZoomLastDistance) {
        ZoomLastDistance = d;
        const double ratio = double(d) / ZoomStartDistance * ZoomStartZoom;
        // The target runs a tenth ahead of the fingers. From a base of 200 at 100 percent, a
        // distance of 240 gives 120 and then 132, and 160 gives 80 and then about 72.7.
        TouchTargetZoom = d > ZoomStartDistance ? ratio * 1.1 : d < ZoomStartDistance ? ratio / 1.1 : ZoomStartZoom;
        TouchTargetZoom = std::clamp(TouchTargetZoom, 2.0, 5000.0);
        // Each new distance restarts the wait, so the picture is zoomed after a 50 ms pause and
        // not for every touch event.
        Restart(TouchZoom_ClickTimer, 50, 0);
    }
}

void TViewerTouchGestures::GestureEnd()
{
    PanLastPoint = QPoint(kNoPoint, kNoPoint);
    // With the distance gone, a zoom still pending is applied but sets no new base for a pinch
    // that is over.
    ZoomStartDistance = ZoomLastDistance = -1;
    ZoomStartZoom = surface_.View()->ZoomPercent();
    const int32_t w = surface_.View()->viewport()->width();
    // Reaching the limit is not enough, the finger must also travel past it. In a 480-pixel view
    // that takes more than 60 pixels for a fitting picture and more than 80 for a larger one.
    const int32_t travel = std::min(100, ImageFits() ? w / 8 : w / 6);
    if (!PanDone && PanAtLimit && std::abs(PanLatestX - PanLimitX) > travel) {
        PanDone = true;
        // Pulled to the right: the previous picture.
        Restart(TouchPanTimer, 100, PanLimitX < PanLatestX ? 111 : 222);
    }
}

void TViewerTouchGestures::Tap(const QPoint& point)
{
    TapPoint = point;
    // The wait gives a double click time to show itself: the timeout does not zoom when
    // LastDblClickTick is less than 500 ms old.
    Restart(TouchZoom_ClickTimer, 250, 1);
}

// A multi-page TIFF goes by its pages first, whatever the swipe flags say. GifPan passes false for
// checked because it never works those flags out.
void TViewerTouchGestures::SwipeStep(bool back, bool checked)
{
    SwipeRunning = true;
    PanAtLimit = false;
    GuardHandler(lcViewer(), "SwipeStep", [&] {
        peers_.FolderMoves().NoteSwipe(back);
        const bool wrap = surface_.ProgramSettings()->RepeatMode;
        if (back) {
            if (peers_.Pages().IsMultiPageTiff())
                peers_.Pages().PreviousPage();
            else if (CanSwipeBack || !checked)
                showing_.GoPreviousImage(wrap);
        } else {
            if (peers_.Pages().IsMultiPageTiff())
                peers_.Pages().NextPage();
            else if (CanSwipeForward || !checked)
                showing_.GoNextImage(wrap);
        }
    });
    SwipeRunning = false;
}

void TViewerTouchGestures::TouchPanTimerTimer()
{
    if (!Ready(surface_))
        return;
    GuardHandler(lcViewer(), "TouchPanTimerTimer", [&] {
        TouchPanTimer->stop();
        const int tag = Tag(TouchPanTimer);
        if (tag == 111 || tag == 222) {
            // The tag is cleared before the step, so a later timeout cannot repeat the swipe.
            TouchPanTimer->setProperty("Tag", 0);
            SwipeStep(tag == 111);
            // The over-scroll belonged to the picture just left, so it is dropped at once instead
            // of springing back on the new one.
            if (SwipeOffsetX != 0 || SwipeOffsetY != 0) {
                SwipeOffsetX = SwipeOffsetY = 0;
                surface_.View()->RedrawView();
            }
            return;
        }
        // The over-scroll springs back in 10-pixel steps.
        if (SwipeOffsetX != 0 || SwipeOffsetY != 0) {
            // An offset of 25 goes to 15, 5 and 0, one step every 10 ms. The last step lands on 0
            // and cannot overshoot.
            auto towards0 = [](int32_t& o) { o = std::abs(o) <= 10 ? 0 : o - (o > 0 ? 10 : -10); };
            towards0(SwipeOffsetX);
            towards0(SwipeOffsetY);
            surface_.View()->RedrawView();
            if (SwipeOffsetX != 0 || SwipeOffsetY != 0)
                TouchPanTimer->start(10);
        }
    });
}

void TViewerTouchGestures::TouchZoom_ClickTimerTimer()
{
    if (!Ready(surface_))
        return;
    GuardHandler(lcViewer(), "TouchZoom_ClickTimerTimer", [&] {
        TouchZoom_ClickTimer->stop();
        TVaruzIrView* v = surface_.View();
        if (Tag(TouchZoom_ClickTimer) == 0) {
            if (TouchTargetZoom > 0 && v->isVisible()) {
                TouchTargetZoom = std::clamp(TouchTargetZoom, 2.0, 5000.0);
                // Differences of up to one percentage point are not worth a redraw and are
                // skipped.
                if (std::abs(TouchTargetZoom - v->ZoomPercent()) > 1)
                    v->ZoomAt(ZoomCentre.x(), ZoomCentre.y(), TouchTargetZoom, false);
                // While the fingers are still down, the zoom just set becomes the base for the
                // next distance. Otherwise the same spread would be counted again.
                if (ZoomStartDistance > 0) {
                    ZoomStartDistance = ZoomLastDistance;
                    ZoomStartZoom = TouchTargetZoom;
                }
            }
        } else if (peers_.EdgePanelControl() &&
                   peers_.EdgePanelControl()->TapOpensPanel(v->viewport()->mapTo(surface_.Panel(), TapPoint))) {
            // In full screen a tap at an edge opens its panel; elsewhere it zooms below.
        } else if (QDateTime::currentMSecsSinceEpoch() - LastDblClickTick > 500 && !surface_.GifPicture()->isVisible()) {
            // A tap switches between two states: a fitting picture is zoomed at the tapped point
            // and a larger one is fitted again.
            if (peers_.ZoomControl().ComputeFitZoomAlways(v) >= v->ZoomPercent())
                peers_.ZoomControl().ZoomAtPoint(true, TapPoint.x(), TapPoint.y());
            else
                peers_.ZoomControl().ApplyBestFit();
        }
    });
    TouchZoom_ClickTimer->setProperty("Tag", 0);
}

// A GIF does not scroll, so the first point is kept and dx is the whole travel of the finger.
void TViewerTouchGestures::GifPan(const QPoint& point)
{
    if (PanLastPoint.x() == kNoPoint) {
        PanLastPoint = point;
        PanDone = false;
        const QPoint start = surface_.GifPicture()->mapTo(surface_.Panel(), gifTouchStart_);
        if (peers_.EdgePanelControl() && peers_.EdgePanelControl()->AtTouchEdge(start)) {
            PanDone = true;
            // TapPoint is held in the viewport's coordinates, because the timeout maps it from
            // there to the panel.
            TapPoint = surface_.View()->viewport()->mapFrom(surface_.Panel(), start);
            Restart(TouchZoom_ClickTimer, 250, 1);
        }
        return;
    }
    if (PanDone)
        return;
    const int32_t dx = point.x() - PanLastPoint.x();
    // At a width of 320 the threshold is 40, so 41 pixels swipe. The step comes while the finger
    // is still down, and PanDone limits it to one for each touch.
    if (std::abs(dx) > std::min(50, surface_.GifPicture()->width() / 8)) {
        PanDone = true;
        // The finger moved right: the previous picture.
        SwipeStep(dx > 0, false);
    }
}

void TViewerTouchGestures::GifGestureMessage(QTouchEvent* e)
{
    const QEvent::Type t = e->type();
    const auto& pts = e->points();
    GuardHandler(lcViewer(), "GifGestureMessage", [&] {
        if (t == QEvent::TouchBegin) {
            if (peers_.EdgePanelControl())
                peers_.EdgePanelControl()->HideFullScreenPanels(true);
            PanLastPoint = QPoint(kNoPoint, kNoPoint);
            PanDone = false;
            gifTouchStart_ = pts.isEmpty() ? QPoint() : pts.first().position().toPoint();
            moved_ = false;
            // The highest number of fingers is remembered, so the one left over after a pinch
            // neither pans nor taps.
            maxPoints_ = int(pts.size());
            if (pts.size() == 1)
                GifPan(gifTouchStart_);
        } else if (t == QEvent::TouchUpdate) {
            maxPoints_ = std::max(maxPoints_, int(pts.size()));
            if (pts.size() == 1 && maxPoints_ == 1) {
                const QPoint p = pts.first().position().toPoint();
                // The distance is the sum of both axes: 5 by 5 gives 10 and is still a tap, 6 by 5
                // gives 11 and is a move. Once set, the flag stays, even if the finger returns.
                if ((p - gifTouchStart_).manhattanLength() > kTapSlop)
                    moved_ = true;
                if (moved_)
                    GifPan(p);
            }
        } else {
            // A tap opens a full-screen edge panel; the GIF picture itself is not zoomed.
            if (t == QEvent::TouchEnd && !moved_ && maxPoints_ == 1)
                Tap(surface_.View()->viewport()->mapFrom(surface_.Panel(),
                                                         surface_.GifPicture()->mapTo(surface_.Panel(), gifTouchStart_)));
            PanLastPoint = QPoint(kNoPoint, kNoPoint);
        }
    });
}

bool TViewerTouchGestures::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type t = event->type();
    if (t != QEvent::TouchBegin && t != QEvent::TouchUpdate && t != QEvent::TouchEnd && t != QEvent::TouchCancel)
        return false;
    // Touches that arrive before the form is ready are swallowed.
    if (!Ready(surface_))
        return true;
    auto* e = static_cast<QTouchEvent*>(event);
    if (watched == surface_.GifPicture()) {
        GifGestureMessage(e);
        return true;
    }
    const auto& pts = e->points();
    // With panning off a single finger is left to the view. Qt sends no further touch events for a
    // begin that nobody accepts and offers it as mouse input instead.
    if (t == QEvent::TouchBegin && !PanAllowed && pts.size() == 1) {
        e->ignore();
        return false;
    }
    GuardHandler(lcViewer(), "eventFilter", [&] {
        if (t == QEvent::TouchBegin) {
            if (peers_.EdgePanelControl())
                peers_.EdgePanelControl()->HideFullScreenPanels(true);
            GestureBegin();
            touchStart_ = pts.isEmpty() ? QPoint() : pts.first().position().toPoint();
            moved_ = false;
            maxPoints_ = int(pts.size());
            if (pts.size() == 1)
                Pan(touchStart_);
        } else if (t == QEvent::TouchUpdate) {
            maxPoints_ = std::max(maxPoints_, int(pts.size()));
            if (pts.size() >= 2) {
                const QPointF a = pts[0].position(), b = pts[1].position();
                Zoom(((a + b) / 2).toPoint(), int32_t(std::lround(QLineF(a, b).length())));
                // A pinch counts as movement even when the fingers hold still, so lifting them is
                // not a tap.
                moved_ = true;
            } else if (pts.size() == 1 && maxPoints_ == 1) {
                const QPoint p = pts.first().position().toPoint();
                if ((p - touchStart_).manhattanLength() > kTapSlop)
                    moved_ = true;
                if (moved_)
                    Pan(p);
            }
        } else {
            if (t == QEvent::TouchEnd && !moved_ && maxPoints_ == 1)
                Tap(touchStart_);
            // A cancelled touch ends here as well, but it gives no tap.
            GestureEnd();
        }
    });
    (void)watched;
    return true;
}

/*
 * Runs a magnifying lens over an image view. An event filter on the viewport turns a left press,
 * the moves after it and the release into Start, Move and Release, while LensPanel, a child widget
 * on top of the viewport, paints what RenderLens composes. RenderLens reads a magnified copy once
 * MagnifierValid says there is one, and until then the shown bitmap itself. The copy is made on a
 * worker where possible, and a generation number decides on its return whether it is still wanted.
 * One single-shot timer, told apart by state_, separates a click from a held press and delays the
 * work that follows a click.
 */
#include "viewer/display/Magnifier.h"

#include "shell/UiHelpers.h"
#include "shell/TProgramSettings.h"
#include "codecs/ColorManagement.h"
#include "imaging/AlphaChecks.h"
#include "imaging/IEResample.h"
#include "platform/qt/ErrorGuards.h"
#include "platform/qt/IEHelpersQt.h"
#include "imaging/IEResampleNearest.h"
#include "platform/qt/ThreadHandOff.h"
#include "viewer/ShownPictureReads.h"
#include "viewer/ViewerLog.h"
#include "views/DisplayColorProfiles.h"
#include "views/ImageView.h"

#include <QCursor>
#include <QThread>
#include <QApplication>

#include <QDateTime>
#include <QMouseEvent>
#include <QTimer>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

// Pictures with alpha up to this size get a flattened copy even at factor 1.
constexpr int64_t kAlphaCopyLimit = 16000000;

// With the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
// MakeMagnifierCopy and RenderLens both size the magnified picture with it, so the copy's width
// and RenderLens's MW agree; rounding differently in one place would put them a pixel apart.
int32_t RoundHalfEven(double v)
{
    return int32_t(std::nearbyint(v));
}

// The lens on screen. It holds no picture of its own: each paint asks the magnifier for a fresh
// image of the panel's size.
class LensPanel : public QWidget {
public:
    LensPanel(TMagnifier* m, QWidget* parent) : QWidget(parent), m_(m)
    {
        // The panel lies under the pointer, so it has to let mouse events through to the viewport,
        // where the event filter waits for them.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.drawImage(0, 0, m_->RenderLens());
    }

private:
    TMagnifier* m_;
};

// The magnified copy of shown at factor f (a plain copy at 1), its alpha blended onto background
// where it shows through. Reads shown only, so that it can run on a worker.
void MakeMagnifierCopy(TIEBitmap& shown, double f, bool smooth, uint32_t background, TIEBitmap& out)
{
    if (f > 1) {
        // The product is rounded once for the whole side: 333 pixels at 1.5 are 499.5 and become
        // 500.
        const int32_t w = RoundHalfEven(shown.Width() * f), h = RoundHalfEven(shown.Height() * f);
        out.Allocate(w, h, ie24BGR);
        if (shown.PixelFormat() == ie24BGR) {
            if (smooth)
                IEResampleFastLinear(&shown, &out, nullptr, {});
            else
                IEResampleNearest(&shown, &out);
            // Alpha is scaled apart from the colours, with the triangle filter even when the
            // colours take the nearest pixel.
            if (shown.HasAlphaChannel()) {
                TIEBitmap* a = out.GetAlphaChannel();
                if (a && a->Width() == w && a->Height() == h)
                    IEResample8Bit(shown.GetAlphaChannel(), a, rfTriangle);
            }
        }
    } else {
        out.Assign(&shown);
    }
    // RenderLens copies only red, green and blue, so transparency has to be blended in here. An
    // alpha channel that is opaque throughout is dropped without the cost of blending.
    if (out.HasAlphaChannel()) {
        if (IEAlphaHasTransparency(&out))
            IEFlattenAlphaOnColor(&out, background, 0);
        else
            out.RemoveAlphaChannel();
    }
}

}  // namespace

// One copy being made. The interface thread fills in the inputs before the worker starts, so the
// worker needs no member of TMagnifier; copy is the worker's until CopyMade runs. Only stop may be
// set while the worker runs, which is why it is atomic. generation and read are used again in
// CopyMade.
struct TMagnifier::TCopyJob {
    TIEBitmap* shown = nullptr;  // read only
    double factor = 1;
    bool smooth = true;
    uint32_t background = 0;
    TIEBitmap copy;
    std::atomic<bool> stop{false};
    uint64_t generation = 0;
    int32_t read = 0;
};

TMagnifier::TMagnifier(TVaruzIrView* view, QObject* parent) : QObject(parent), view_(view)
{
    // A dropped copy may still be winding down while the next one is made.
    pool_.setMaxThreadCount(2);
    // The viewport is the panel's parent and deletes it; the panel's coordinates are therefore
    // viewport coordinates throughout.
    panel_ = new LensPanel(this, view_->viewport());
    panel_->resize(100, 100);
    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, &TMagnifier::MagnifierTimerTimer);
    viewport_ = view_->viewport();
    viewport_->installEventFilter(this);
}

// Copies under way hold this object and a plain pointer to the shown bitmap, so they are stopped
// before the members go.
TMagnifier::~TMagnifier()
{
    StopBuild();
}

// Takes over the settings, replacing values outside the known sets: a zoom of 15 gives factor 1.5,
// while 17 falls back to 20 and gives 2.0. A size not in the list becomes 500; size 0 is valid and
// means a magnifier over the full view.
void TMagnifier::ApplySettings(const TProgramSettings& s)
{
    const int32_t z = s.MagnifierZoom;
    MagnifierFactor = (z == 10 || z == 15 || z == 20 || z == 25 || z == 30 ? z : 20) / 10.0;
    static const int32_t kSizes[] = {0, 100, 150, 200, 300, 400, 500, 550, 600, 650};
    MagnifierSize = 500;
    for (int32_t size : kSizes)
        if (s.MagnifierSize == size)
            MagnifierSize = size;
    MagnifierShape = s.MagnifierShape;
    MagnifierBKColor = s.MagnifierBKColor;
    MagnifierSmooth = s.MagnifierSmooth;
    MouseClick2Function = s.MouseClick2Function;
    BestFitWhenOpen = s.BestFitWhenOpen;
    // Only functions 0 and 1 use the lens; with a higher value the event filter starts nothing on
    // a press.
    Enabled = s.MouseClick2Function <= 1;
    MagnifierValid = false;
}

// Limits the factor by the number of pixels, which bounds the size of the copy: below 3,000,000
// the setting holds, below 6,000,000 it is 1.5, from there on 1. A factor of 1.5 also drops to 1
// when it would still show the picture at no more than its own size. For 2000 x 2000 pixels, a
// view at 80% keeps 1.5 (0.8 x 1.5 = 1.2), and one at 50% gets 1 (0.75).
double TMagnifier::ComputeMagnifierFactor(double factor, int64_t width, int64_t height, double viewZoom)
{
    const int64_t p = width * height;
    double f = p < 3000000 ? factor : p < 6000000 ? 1.5 : 1.0;
    if (f == 1.5 && viewZoom / 100.0 * 1.5 <= 1.0)
        f = 1.0;
    return f;
}

TIEBitmap* TMagnifier::ShownBitmap() const
{
    return view_->GetIEBitmap();
}

double TMagnifier::ComputeMagnifierFactor() const
{
    TIEBitmap* b = ShownBitmap();
    if (!b)
        return MagnifierFactor;
    return ComputeMagnifierFactor(MagnifierFactor, b->Width(), b->Height(), view_->ZoomPercent());
}

// At factor 1 only a picture with alpha (within the limit) gets a copy of its own.
bool TMagnifier::CopyHeld(double f) const
{
    TIEBitmap* b = ShownBitmap();
    if (f != 1.0)
        return true;
    // The product is taken in 64 bits so that large sides cannot overflow. 4000 x 4000 is exactly
    // the limit and still gets a copy; a larger picture is read directly, without blending.
    return b && b->HasAlphaChannel() && int64_t(b->Width()) * b->Height() <= kAlphaCopyLimit;
}

// Makes sure a copy for the current picture exists or is on its way. It returns at once when one
// is valid or being made, so Move can call it for each pointer event. With force, what is held or
// under way is dropped first.
void TMagnifier::PrepareMagnifierBitmap(bool force)
{
    if (force)
        Invalidate();
    if (!MagnifierActive || MagnifierValid || job_)
        return;
    try {
        const double f = ComputeMagnifierFactor();
        TIEBitmap* b = ShownBitmap();
        if (f < 1 || !b || b->Width() < 1)
            return;
        // Without a copy of its own the picture counts as ready: RenderLens asks CopyHeld as well
        // and reads the shown bitmap.
        if (!CopyHeld(f)) {
            MagnifierValid = true;
            return;
        }
        // While an edit is made on a worker the picture is about to change: the lens magnifies
        // the shown pixels until a later move asks again.
        if (Reads && Reads->Busy())
            return;
        // Rows kept in a temporary file are read one at a time, on this thread only.
        if (!Reads || b->Location() != ieHeap) {
            MakeMagnifierCopy(*b, f, MagnifierSmooth, view_->Background(), MagnifierBitmap);
            ApplyDisplayProfileToMagnifier();
            MagnifierValid = true;
            return;
        }
        // Everything the worker needs is copied into the job, so a setting changed meanwhile
        // cannot reach a copy half made.
        auto job = std::make_shared<TCopyJob>();
        job->shown = b;
        job->factor = f;
        job->smooth = MagnifierSmooth;
        job->background = view_->Background();
        job->generation = generation_;
        // The read is registered before the worker touches the bitmap, with a callback that asks
        // the job to stop. CopyMade hands the number back to End, whatever became of the copy.
        job->read = Reads->Begin([job] { job->stop = true; });
        job_ = job;
        // The lambda shares ownership of the job, so it outlives an Invalidate that resets job_.
        // stop is looked at only before the copy starts; a copy already begun runs to its end and
        // is then dropped.
        StartHandedOff(pool_, [this, job] {
            GuardThread(lcViewer(), "magnifier copy", [&] {
                if (!job->stop.load())
                    MakeMagnifierCopy(*job->shown, job->factor, job->smooth, job->background, job->copy);
            });
            // Posted also when stop made the worker skip the copy, since CopyMade has to end the
            // read in that case too.
            PostHandedOff(this, [this, job] { CopyMade(job); });
        });
    } catch (const std::exception& e) {
        LogCaughtError(lcViewer(), "PrepareMagnifierBitmap", e);
    }
}

// Takes a finished job back from the worker and uses its copy only if nothing was invalidated
// since it was asked for.
void TMagnifier::CopyMade(const std::shared_ptr<TCopyJob>& job)
{
    // A dropped job can arrive after its successor has started. Clearing job_ then would let
    // PrepareMagnifierBitmap start another copy beside the one under way.
    if (job == job_)
        job_.reset();
    if (job->generation == generation_ && !job->stop.load()) {
        job->copy.MoveContentTo(&MagnifierBitmap);
        ApplyDisplayProfileToMagnifier();
        MagnifierValid = true;
        panel_->update();
    }
    // Ended for dropped jobs as well, and only after the copy has been dealt with.
    if (Reads)
        Reads->End(job->read);
}

// Drops the held copy and the one under way without waiting for the worker. A job stamped with
// generation 4 finds 5 when it returns, and CopyMade discards it. Resetting job_ lets the next
// request start at once.
void TMagnifier::Invalidate()
{
    ++generation_;
    MagnifierValid = false;
    if (job_) {
        job_->stop = true;
        job_.reset();
    }
}

void TMagnifier::StopBuild()
{
    Invalidate();
    WaitHandedOff(pool_);
}

// Called before the picture goes. With KeepAcrossShow the lens stays up for TakeNewPicture to fill
// again, but the copy is invalidated either way, because it belongs to the old pixels.
void TMagnifier::LeavePicture()
{
    if (!KeepAcrossShow) {
        HideMagnifier();
        MagnifierBitmap.FreeImage(true);
    }
    MagnifierSnapshot = QImage();
    Invalidate();
}

// Counterpart of LeavePicture for a lens that stayed up: asks for a copy of the new picture and
// repaints. While a worker makes that copy MagnifierValid is still false, so the old one is freed
// here and the lens reads the shown bitmap.
void TMagnifier::TakeNewPicture()
{
    if (!MagnifierActive)
        return;
    // The copy is made from the picture at its full size, as when the lens starts.
    if (FinishDeferredLoad)
        FinishDeferredLoad();
    PrepareMagnifierBitmap(false);
    // Nothing to magnify (a picture that could not be read): none of the old picture either.
    if (!MagnifierValid)
        MagnifierBitmap.FreeImage(true);
    panel_->update();
}

// Converts the copy for the monitor. It has to run once for each copy made, as a second pass would
// convert converted colours again. It does nothing off the interface thread, so a worker's copy is
// converted in CopyMade rather than in the job.
void TMagnifier::ApplyDisplayProfileToMagnifier()
{
    GuardHandler(lcViewer(), "ApplyDisplayProfileToMagnifier", [&] {
        if (!IEColorManagementOn || !MonitorProfilesEnabled || !view_->ColorManageDisplay)
            return;
        if (QThread::currentThread() != qApp->thread() || MagnifierBitmap.Width() < 2 || MagnifierBitmap.Height() < 2)
            return;
        if (const TcmsHandle t = GetMonitorColorProfile(view_))
            ApplyColorTransformToIEBitmap(MagnifierBitmap, t, false);
    });
}

// Works out where the pointer may go, in global coordinates: the part of the picture that lies
// inside the viewport. Nothing is enforced here; Move puts the pointer back. Switched off, or with
// no part of the picture visible, it leaves the pointer free.
void TMagnifier::ClipCursorToImage(bool on)
{
    CursorConfined = false;
    CursorClip = QRect();
    TIEBitmap* b = ShownBitmap();
    if (!on || !b || view_->IsEmpty() || b->Width() < 1 || b->Height() < 1)
        return;
    QWidget* vp = view_->viewport();
    const QRect picture(QPoint(view_->BitmapToClientX(0), view_->BitmapToClientY(0)),
                        QPoint(view_->BitmapToClientX(b->Width() - 1), view_->BitmapToClientY(b->Height() - 1)));
    const QRect visible = picture.intersected(vp->rect());
    if (visible.isEmpty())
        return;
    CursorClip = QRect(vp->mapToGlobal(visible.topLeft()), visible.size());
    CursorConfined = true;
}

bool TMagnifier::CanStart(const QPoint& pos) const
{
    TIEBitmap* b = ShownBitmap();
    if (!b || view_->IsEmpty() || b->Width() < 2 || b->Height() < 2)
        return false;
    if (PressAllowed && !PressAllowed(pos))
        return false;
    // Only a picture that fits the view, and only when the lens enlarges at least as much as the view.
    const double zoom = view_->ZoomPercent();
    // The zoom at which the whole picture just fits: 1600 x 1000 pixels in an 800 x 600 viewport
    // give min(0.5, 0.6), so 50%.
    const double fit = std::min(double(view_->viewport()->width()) / b->Width(),
                                double(view_->viewport()->height()) / b->Height()) * 100.0;
    // The small margin absorbs rounding when the view stands exactly at the fitting zoom. For a
    // small picture the first test decides: with factor 2, a view at 300% refuses the lens even if
    // 400% would still fit.
    return MagnifierFactor * 100 >= zoom && fit + 0.00001 >= zoom;
}

// Gives the panel its place and outline. A full-view magnifier covers the viewport without a mask;
// a lens is a square centred on the pointer, cut to rounded corners for shape 1, left square for 0
// and made an ellipse for other values.
void TMagnifier::PlacePanel()
{
    if (MagnifierSize == 0) {
        panel_->setGeometry(view_->viewport()->rect());
        panel_->clearMask();
        return;
    }
    const int32_t s = LensSize();
    panel_->resize(s, s);
    panel_->move(MagnifierCentre.x() - RoundHalfEven(s / 2.0), MagnifierCentre.y() - RoundHalfEven(s / 2.0));
    if (MagnifierShape == 1) {
        QPainterPath path;
        const double r = ScaleByDpi(18) / 2.0;
        path.addRoundedRect(QRectF(0, 0, s, s), r, r);
        panel_->setMask(QRegion(path.toFillPolygon().toPolygon()));
    } else if (MagnifierShape != 0) {
        panel_->setMask(QRegion(0, 0, s, s, QRegion::Ellipse));
    } else {
        panel_->clearMask();
    }
}

// The lens side in screen pixels. 0 stands for the full view, which takes its size from the
// viewport instead.
int32_t TMagnifier::LensSize() const
{
    return MagnifierSize == 0 ? 0 : ScaleByDpi(MagnifierSize);
}

// Puts the lens up at a press. The order matters: the snapshot is grabbed before the view is
// locked and the panel shown, and the deferred load is finished before the factor is worked out
// from the bitmap's size.
void TMagnifier::Start(const QPoint& pos)
{
    GuardHandler(lcViewer(), "Start", [&] {
        const bool full = MagnifierSize == 0;
        MagnifierSnapshot = QImage();
        // The plain view's look, put back at once when a full-view magnifier ends.
        if (full && view_->isVisible() && !view_->IsEmpty())
            MagnifierSnapshot = view_->viewport()->grab().toImage();
        view_->UseRenderCache = false;
        view_->viewport()->setCursor(Qt::BlankCursor);
        LockViewForMagnifier(true);
        if (FinishDeferredLoad)
            FinishDeferredLoad();
        // Has to be set before the copy is asked for, as PrepareMagnifierBitmap does nothing while
        // the magnifier is inactive.
        MagnifierActive = true;
        MagnifierCentre = lastPainted_ = pressPoint_ = pos;
        MagnifierMoveCount = 0;
        // Negative until RenderLens has drawn once; Release then zooms at the press point instead.
        MagnifierSourceOrigin = QPoint(-1, -1);
        TIEBitmap* b = ShownBitmap();
        const double f = ComputeMagnifierFactor();
        // Function 0 has no click zoom, so the lens may show at once. Otherwise it does so only at
        // factor 1 with a picture at least as large as the viewport in both directions; other
        // presses wait to see whether they are clicks.
        if (MouseClick2Function == 0)
            MagnifierImmediate = true;
        else
            MagnifierImmediate = f == 1.0 && b && b->Width() >= view_->viewport()->width() &&
                                 b->Height() >= view_->viewport()->height();
        // A press that may still be a click zoom asks for the copy once the lens shows.
        if (MagnifierImmediate)
            PrepareMagnifierBitmap(false);
        PlacePanel();
        panel_->show();
        panel_->raise();
        panel_->update();
        // Comes after the panel is shown, because it hides a waiting lens only if it finds the
        // panel visible.
        MagnifierMouseDown();
        ClipCursorToImage(true);
    });
}

// Follows the pointer while the button is down: keeps it on the picture, moves the lens and
// repaints it. A move without the button means that the release went elsewhere, so the lens is
// taken down.
void TMagnifier::Move(const QPoint& pos, bool buttonHeld)
{
    if (!MagnifierActive)
        return;
    if (!buttonHeld) {
        HideMagnifier();
        return;
    }
    QPoint at = pos;
    if (CursorConfined) {
        // The pointer may not leave the picture while the lens is up: put it back at the edge.
        QWidget* vp = view_->viewport();
        const QPoint global = vp->mapToGlobal(pos);
        const QPoint kept(std::clamp(global.x(), CursorClip.left(), CursorClip.right()),
                          std::clamp(global.y(), CursorClip.top(), CursorClip.bottom()));
        if (kept != global) {
            QCursor::setPos(kept);
            at = vp->mapFromGlobal(kept);
        }
    }
    MagnifierCentre = at;
    // A copy that could not start (an edit was being made) is asked for again.
    PrepareMagnifierBitmap(false);
    if (MagnifierSize != 0)
        PlacePanel();
    TIEBitmap* b = ShownBitmap();
    const int32_t bx = view_->ClientToBitmapX(at.x()), by = view_->ClientToBitmapY(at.y());
    const bool over = b && bx >= 0 && by >= 0 && bx <= b->Width() && by <= b->Height();
    // While the press may still be a click the lens stays hidden, even if the pointer moves over
    // the picture.
    panel_->setVisible(over && !LensRedrawLocked);
    view_->viewport()->setCursor(over ? Qt::BlankCursor : Qt::ArrowCursor);
    // Worked out afresh at each move, since the view may have changed; off the picture the pointer
    // is let go.
    ClipCursorToImage(over);
    panel_->update();
}

// Takes the lens down and gives the view back its cursor, painting and render cache. With
// repaintSaved, a full-view magnifier first shows the look grabbed in Start, provided the viewport
// still has that size.
void TMagnifier::HideMagnifier(bool repaintSaved)
{
    MagnifierActive = false;
    ClipCursorToImage(false);
    if (panel_->isVisible() || LensRedrawLocked) {
        const bool full = MagnifierSize == 0;
        if (repaintSaved && !LensRedrawLocked && full && MagnifierSnapshot.size() == view_->viewport()->size()) {
            // repaint() paints before it returns, so the flag that makes RenderLens hand out the
            // snapshot can be cleared right after it.
            showSnapshot_ = true;
            panel_->repaint();
            showSnapshot_ = false;
        }
        MagnifierSnapshot = QImage();
        LensRedrawLocked = false;
        panel_->hide();
        view_->viewport()->unsetCursor();
        if (MagnifierViewLocked) {
            LockViewForMagnifier(false);
        } else if (view_->PaintLockCount() > 0) {
            view_->ResetPaintLock();
            view_->update();
        }
        view_->UseRenderCache = true;
    }
    panel_->clearMask();
    panel_->resize(100, 100);
}

// Stops or resumes the view's painting behind a full-view magnifier. MagnifierViewLocked records
// that the lock was taken, so that a second call does not take it again.
void TMagnifier::LockViewForMagnifier(bool lock)
{
    if (lock) {
        // Only the full view hides the picture behind the magnifier; a lens leaves it painting.
        if (MagnifierViewLocked || MagnifierSize != 0)
            return;
        MagnifierViewLocked = true;
        view_->LockPaint();
        return;
    }
    view_->ResetPaintLock();
    if (MagnifierViewLocked) {
        MagnifierViewLocked = false;
        view_->DecPaintLock();
        view_->update();
    }
}

// Holds the lens back while it is not yet known whether a press is a click. The magnifier stays
// active meanwhile, so moves are still followed.
void TMagnifier::SetLensLocked(bool locked)
{
    LensRedrawLocked = locked;
    if (MagnifierActive)
        panel_->setVisible(!locked);
}

// The wait last armed, or 0 once it was carried out. A timer that was merely stopped leaves the
// value standing, so TimerRunning has to be asked as well.
int32_t TMagnifier::TimerState() const
{
    return state_;
}

bool TMagnifier::TimerRunning() const
{
    return timer_->isActive();
}

// There is one timer, so arming a wait replaces the one before it. A pending kUnlockView must
// therefore be carried out first, or the view would keep its paint lock.
void TMagnifier::Arm(int32_t state, int32_t ms)
{
    state_ = state;
    timer_->start(ms);
}

void TMagnifier::MagnifierMouseDown()
{
    if (state_ == kUnlockView)
        MagnifierTimerTimer();
    timer_->stop();
    if (MagnifierImmediate) {
        if (LensRedrawLocked)
            SetLensLocked(false);
        // With the lens already showing, the timer only measures the click: Release zooms if it
        // comes within these 150 ms.
        if (MouseClick2Function != 0)
            Arm(kClickWindow, 150);
        return;
    }
    // The lens shows only once the button was held past a click.
    if (panel_->isVisible())
        SetLensLocked(true);
    Arm(kWaitLens, 150);
}

// Leaves 100 ms before the zoom is set, after first carrying out an unlock that is still pending.
void TMagnifier::MagnifierMouseUp()
{
    if (state_ == kUnlockView)
        MagnifierTimerTimer();
    Arm(kFitAfterClick, 100);
}

// Carries out the wait that has ended. It is also called directly to do pending work early, hence
// the stop at the start. kClickWindow has no case of its own, as its end only closes the time for
// a click.
void TMagnifier::MagnifierTimerTimer()
{
    timer_->stop();
    const int32_t state = state_;
    // Cleared before the work is done, so that a new wait armed by a callback is not wiped out
    // afterwards.
    state_ = 0;
    try {
        switch (state) {
        case kWaitLens:
            if (LensRedrawLocked)
                SetLensLocked(false);
            PrepareMagnifierBitmap(false);
            break;
        case kUnlockView:
            view_->UnlockPaint();
            break;
        case kFitAfterClick: {
            const double fit = ComputeFitZoom ? ComputeFitZoom() : 100;
            const double zoom = view_->ZoomPercent();
            // Switches between the fitting zoom and 100%. With a fit of 180, BestFitWhenOpen 2 and
            // function 1, a view at 250 goes to the fit and one already at 180 goes to 100. If the
            // fit is 100 or less, the best fit is applied instead.
            if (fit > 100 && zoom > 100 && (BestFitWhenOpen != 2 || MouseClick2Function != 0)) {
                if (BestFitWhenOpen == 2 && std::abs(zoom - fit) > 1) {
                    if (ApplyBestFit)
                        ApplyBestFit();
                } else {
                    view_->SetZoom(100);
                }
            } else if (ApplyBestFit) {
                ApplyBestFit();
            }
            break;
        }
        default:
            break;
        }
    } catch (const std::exception& e) {
        LogCaughtError(lcViewer(), "MagnifierTimerTimer", e);
    }
}

// Ends the lens and, for function 1, decides whether the press was a click that zooms. The timer
// is the judge: its wait must still be running.
void TMagnifier::Release(const QPoint& pressPoint)
{
    // Read first, because HideMagnifier clears it.
    const bool wasActive = MagnifierActive;
    HideMagnifier(true);
    if (!wasActive || MouseClick2Function != 1 || !ZoomAtPoint)
        return;
    if (QDateTime::currentMSecsSinceEpoch() - lastDblClick_ <= 250)
        return;
    GuardHandler(lcViewer(), "Release", [&] {
        if (!MagnifierImmediate) {
            if (state_ == kWaitLens && timer_->isActive()) {
                // Painting is held while the zoom changes and resumes 150 ms later through
                // kUnlockView.
                view_->LockPaint();
                ZoomAtPoint(true, pressPoint);
                Arm(kUnlockView, 150);
            }
        } else if (state_ == kClickWindow && timer_->isActive() && MagnifierMoveCount <= 3) {
            view_->LockPaint();
            // The recorded origin is used only for a full-view magnifier that has drawn and whose
            // picture began at the panel's corner. This branch needs factor 1, so that origin is
            // in the picture's own pixels.
            const bool atPress = MagnifierSize != 0 || MagnifierSourceOrigin.x() < 0 || MagnifierSourceOrigin.y() < 0 ||
                                 MagnifierDestOffset != QPoint(0, 0);
            // A full-view magnifier at factor 1 leaves the view on the region it showed.
            ZoomAtPoint(atPress, atPress ? pressPoint : MagnifierSourceOrigin);
            // Runs the unlock at once instead of after a wait, so the paint lock taken above is
            // released here.
            timer_->stop();
            state_ = kUnlockView;
            MagnifierTimerTimer();
        }
    });
}

// Composes the lens image: background first, then the magnified part around the pointer. With a
// 300 x 300 lens, factor 2 and the pointer at picture pixel (100, 50), the source starts at l =
// 50, t = 0 and is drawn at dx = 0, dy = 50. The height is cut to 250, and the top 50 rows keep
// the background.
QImage TMagnifier::RenderLens()
{
    const int32_t W = panel_->width(), H = panel_->height();
    if (showSnapshot_)
        return MagnifierSnapshot;
    QImage out(W, H, QImage::Format_RGB32);
    try {
        const bool full = MagnifierSize == 0;
        out.fill(IEQColorOf(full ? view_->Background() : MagnifierBKColor));
        TIEBitmap* shown = ShownBitmap();
        if (!shown || shown->Width() < 1)
            return out;
        const double f = ComputeMagnifierFactor();
        const int32_t mx = MagnifierCentre.x(), my = MagnifierCentre.y();
        // The share of the panel that lies left of the magnified point. A lens has it in the
        // middle; in full view it follows the pointer, so moving across the viewport sweeps over
        // the whole picture.
        const double ax = full ? double(mx) / std::max(1, view_->viewport()->width()) : 0.5;
        const double ay = full ? double(my) / std::max(1, view_->viewport()->height()) : 0.5;
        // Counts pointer positions, not paints: a repaint at the same place leaves the count
        // alone. Release takes more than three for a drag.
        if (MagnifierCentre != lastPainted_) {
            ++MagnifierMoveCount;
            lastPainted_ = MagnifierCentre;
        }
        const int32_t bx = view_->ClientToBitmapX(mx), by = view_->ClientToBitmapY(my);
        const int32_t sw = int32_t(std::ceil(W / f)), sh = int32_t(std::ceil(H / f));
        const int32_t sx = int32_t(std::ceil(bx - sw * ax)), sy = int32_t(std::ceil(by - sh * ay));
        int32_t dx = sx < 0 ? int32_t(std::ceil(-sx * f)) : 0;
        int32_t dy = sy < 0 ? int32_t(std::ceil(-sy * f)) : 0;
        int32_t l = std::max(RoundHalfEven(f * bx) - RoundHalfEven(W * ax), 0);
        int32_t t = std::max(RoundHalfEven(f * by) - RoundHalfEven(H * ay), 0);
        const int32_t MW = RoundHalfEven(shown->Width() * f), MH = RoundHalfEven(shown->Height() * f);
        int32_t cw = std::min(W, MW - l), ch = std::min(H, MH - t);
        if (full) {
            // The full-view picture fills the view where it can and is never pushed off it.
            auto axis = [](int32_t size, int32_t msize, int32_t& pos, int32_t& d, int32_t& c) {
                // Magnified picture larger than the view: no gap may stay at either edge. With
                // size 800, msize 1000 and pos 500 only 500 pixels are left, so pos moves back by
                // 300 to 200 and c becomes 800.
                if (msize > size) {
                    if (d > 0 && msize - pos - c > 0) {
                        d = 0;
                    } else if (c < size && pos > 0) {
                        const int32_t u = std::min(size - c, pos);
                        c += u;
                        pos -= u;
                    }
                } else if (pos > 0) {
                    // A picture smaller than the view is shown whole. If the pointer would cut its
                    // start off, it is set against the near edge.
                    d = 0;
                    pos = 0;
                    c = std::min(size, msize);
                } else if (size - msize < d) {
                    // Or against the far edge: with size 800 and msize 600 an offset of 300 is
                    // brought back to 200.
                    d = size - msize;
                    pos = 0;
                    c = std::min(size, msize);
                }
            };
            axis(W, MW, l, dx, cw);
            axis(H, MH, t, dy, ch);
        }
        // Kept for Release, which can leave the view on the region the magnifier showed.
        MagnifierSourceOrigin = QPoint(l, t);
        MagnifierDestOffset = QPoint(dx, dy);
        // Until the magnified copy has come, the lens magnifies the shown pixels themselves.
        TIEBitmap* src = CopyHeld(f) && MagnifierValid ? &MagnifierBitmap : shown;
        if (cw <= 0 || ch <= 0 || src->PixelFormat() != ie24BGR)
            return out;
        const bool magnify = src == shown && f != 1.0;
        // The last limits before pixels are touched: the source's real size, or the magnified size
        // when pixels are repeated, and the room left after the offset. Without them the loops
        // would run past a row.
        cw = std::min({cw, (magnify ? MW : src->Width()) - l, W - dx});
        ch = std::min({ch, (magnify ? MH : src->Height()) - t, H - dy});
        for (int32_t y = 0; y < ch; ++y) {
            QRgb* o = reinterpret_cast<QRgb*>(out.scanLine(dy + y)) + dx;
            if (!magnify) {
                const TRGB* row = src->PixelRGBAddress(l, t + y);
                for (int32_t x = 0; x < cw; ++x)
                    o[x] = qRgb(row[x].r, row[x].g, row[x].b);
                continue;
            }
            // Dividing by the factor finds the shown pixel: at factor 2, positions 50 and 51 both
            // read 25. The minimum keeps a rounded-up size from reading past the last row or
            // column.
            const TRGB* row = shown->PixelRGBAddress(0, std::min(int32_t((t + y) / f), shown->Height() - 1));
            for (int32_t x = 0; x < cw; ++x) {
                const TRGB& p = row[std::min(int32_t((l + x) / f), shown->Width() - 1)];
                o[x] = qRgb(p.r, p.g, p.b);
            }
        }
        // The held copy went through the monitor profile when it was made; the shown bitmap's
        // pixels are converted as they are copied.
        if (src == shown && IEColorManagementOn && view_->ColorManageDisplay)
            ApplyMonitorProfile(view_, out, QRect(dx, dy, cw, ch));
    } catch (const std::exception& e) {
        LogCaughtError(lcViewer(), "RenderLens", e);
    }
    return out;
}

// Starts, moves and ends the lens from the viewport's mouse events. It returns false throughout,
// so the view still receives them itself.
bool TMagnifier::eventFilter(QObject* watched, QEvent* event)
{
    // The viewport's own pointer: it still sends events while it is deleted, after the view
    // around it is gone.
    if (watched != viewport_)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (Enabled && e->button() == Qt::LeftButton && CanStart(e->position().toPoint()))
            Start(e->position().toPoint());
        break;
    }
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (MagnifierActive)
            Move(e->position().toPoint(), e->buttons() & Qt::LeftButton);
        break;
    }
    case QEvent::MouseButtonRelease:
        if (MagnifierActive && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            Release(pressPoint_);
        break;
    case QEvent::MouseButtonDblClick:
        lastDblClick_ = QDateTime::currentMSecsSinceEpoch();
        break;
    default:
        break;
    }
    return false;
}

// Zoom, scrolling, scroll bars and the mapping between client and bitmap coordinates of the
// image view. Conversion and nearest-neighbour rendering share the same lookup tables, so a
// client pixel and the bitmap pixel drawn there always agree.
#include "views/ImageView.h"

#include <QScrollBar>

#include <algorithm>
#include <cmath>

#include "imaging/IENumeric.h"
#include "imaging/TIEBitmap.h"
#include "platform/qt/ErrorGuards.h"
#include "views/ViewsLog.h"

namespace {

// Longest coordinate table built; beyond it the conversions use their formulas and the
// renderer maps the visible span only.
constexpr int64_t kMaxTableLength = int64_t(1) << 24;

constexpr int32_t kEdgeMetric = 2;        // width of a sunken edge
constexpr int32_t kCropShadowMargin = 5;  // not scaled for DPI
// Fixed length of a scroll bar in its own units, whatever the size of the image. fHorzScrollScale
// and fVertScrollScale hold how many zoomed pixels one unit stands for.
constexpr int32_t kScrollUnits = 65536;
constexpr double kMaxSelectionZoom = 5000;

}  // namespace

// ---- Sizes ----

double TVaruzIrView::DeviceRatio() const
{
    // Qt reports widget sizes in logical pixels. The size methods below multiply by this ratio, so
    // the geometry in this unit works in device pixels.
    return devicePixelRatioF();
}

// Width of the viewport, which excludes the frame and shown scroll bars. Without a parent window a
// fixed 50 stands in, so later divisions and layouts get a positive size.
int32_t TVaruzIrView::GetClientWidthExt() const
{
    if (!HasParentWindow())
        return 50;
    return IERoundClamped(viewport()->width() * DeviceRatio());
}

int32_t TVaruzIrView::GetClientHeightExt() const
{
    if (!HasParentWindow())
        return 50;
    return IERoundClamped(viewport()->height() * DeviceRatio());
}

// Width of the whole widget, including frame and scroll bars, unlike GetClientWidthExt. The fit
// zooms use it so that their result doesn't change when a bar appears or disappears.
int32_t TVaruzIrView::ControlWidth() const
{
    return IERoundClamped(width() * DeviceRatio());
}

int32_t TVaruzIrView::ControlHeight() const
{
    return IERoundClamped(height() * DeviceRatio());
}

// Margin on each side, in device pixels. The two cropped styles use fixed values; otherwise
// forFitInUpdate chooses between half the space that frame and bars take from the control and the
// plain frame width.
void TVaruzIrView::BackgroundMargins(bool forFitInUpdate, int32_t& mx, int32_t& my) const
{
    if (fBackgroundStyle == iebsCropped) {
        mx = my = kEdgeMetric;
    } else if (fBackgroundStyle == iebsCropShadow) {
        mx = my = kCropShadowMargin;
    } else if (forFitInUpdate) {
        mx = (ControlWidth() - GetClientWidthExt()) / 2;
        my = (ControlHeight() - GetClientHeightExt()) / 2;
    } else {
        mx = my = IERoundClamped(frameWidth() * DeviceRatio());
    }
}

// ---- Fit zooms ----

double TVaruzIrView::GetFitZoom() const
{
    // An empty image has no ratio to compute, so 100 % is returned instead of dividing by zero.
    if (fImageExtentWidth <= 0 || fImageExtentHeight <= 0)
        return 100;
    // The tighter axis wins. A 1600 x 900 image in an 800 x 600 control allows 50 % by width and
    // 66.7 % by height, so the result is 50.
    return std::min(ControlHeight() / (fImageExtentHeight / 100.0), ControlWidth() / (fImageExtentWidth / 100.0));
}

// Like GetFitZoom, but leaves room for the margins on both sides. In a control smaller than its
// margins the result is zero or negative; SetZoom ignores such a value.
double TVaruzIrView::GetFitZoomWithMargins() const
{
    if (fImageExtentWidth <= 0 || fImageExtentHeight <= 0)
        return 100;
    int32_t mx = 0, my = 0;
    BackgroundMargins(false, mx, my);
    return std::min((ControlHeight() - 2 * my) / (fImageExtentHeight / 100.0),
                    (ControlWidth() - 2 * mx) / (fImageExtentWidth / 100.0));
}

// Picks the zoom for automatic fitting: the fit zoom when the flags permit the needed direction,
// otherwise 100. Nothing is changed here.
double TVaruzIrView::ComputeUpdateFitZoom() const
{
    int32_t mx = 0, my = 0;
    BackgroundMargins(true, mx, my);
    const int32_t aw = GetClientWidthExt() - 2 * mx, ah = GetClientHeightExt() - 2 * my;
    const int32_t ew = fImageExtentWidth, eh = fImageExtentHeight;
    if (ew <= 0 || eh <= 0 || aw <= 0 || ah <= 0)
        return 100;
    // The axis with the larger image-to-area ratio decides whether the image must shrink. For 1000
    // x 200 in 500 x 400 the ratios are 2.0 and 0.5, so the width decides and 1000 > 500 means
    // shrink. An image that fits exactly counts as a stretch.
    const bool shrink = double(ew) / aw > double(eh) / ah ? ew > aw : eh > ah;
    const bool allowed = shrink ? (fAutoShrink || fAutoFit) : (fAutoStretch || fAutoFit);
    return allowed ? GetFitZoomWithMargins() : 100;
}

void TVaruzIrView::Fit()
{
    if (fImageExtentWidth == 0 || fImageExtentHeight == 0)
        return;
    // The bars go first, so that the client size read during SetZoom no longer has them taken out.
    // The shown flags must change together with the policies, because LayoutScrollBar relies on
    // them to know whether a bar needs hiding.
    if (fHorzBarShown) {
        fHorzBarShown = false;
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    if (fVertBarShown) {
        fVertBarShown = false;
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    SetZoom(GetFitZoomWithMargins());
}

// ---- Placement ----

void TVaruzIrView::UpdateImageExtent()
{
    const int32_t cw = GetClientWidthExt(), ch = GetClientHeightExt();
    // The rounded zoomed size is the basis for the rectangles and the coordinate tables, so this
    // has to run after a change of zoom or extent and before those are rebuilt.
    fZoomedWidth = IERoundClamped(fImageExtentWidth * fZoomFactor);
    fZoomedHeight = IERoundClamped(fImageExtentHeight * fZoomFactor);
    fImageOffsetX = fImageOffsetY = 0;
    fVisibleWidth = std::min(fZoomedWidth, cw);
    fVisibleHeight = std::min(fZoomedHeight, ch);
    // An axis gets an offset only while the image is smaller than the client area. A zoomed width
    // of 500 in a client of 800 starts at (800 - 500) / 2 = 150; otherwise the offset is 0.
    if (fCenter) {
        if (fVisibleWidth < cw)
            fImageOffsetX = (cw - fVisibleWidth) / 2;
        if (fVisibleHeight < ch)
            fImageOffsetY = (ch - fVisibleHeight) / 2;
    }
}

// Largest scroll origin per axis in zoomed pixels, never negative. It reads the zoom fields and,
// through ClientToBitmapX and ClientToBitmapY, the coordinate tables, so its answer belongs to the
// zoom and tables in force at the call.
QPoint TVaruzIrView::GetScrollLimits()
{
    const int32_t cw = GetClientWidthExt(), ch = GetClientHeightExt();
    int32_t w = IESaturateToInt(fImageExtentWidth * fZoomFactor), h = IESaturateToInt(fImageExtentHeight * fZoomFactor);
    // Both axes grow as soon as either one overflows by more than 10 pixels. With a 100 pixel wide
    // image at 400 % and a client of 300, w goes from 400 to 404 and the limit from 100 to 104.
    if (fZoomPercent > 100 && (cw + 10 < w || ch + 10 < h)) {
        // One more bitmap pixel of travel, so that the last column and row come fully into view.
        w = IESaturateToInt((fImageExtentWidth + 1) * fZoomFactor);
        h = IESaturateToInt((fImageExtentHeight + 1) * fZoomFactor);
    }
    if (w < 1 || h < 1 || (cw >= w && ch >= h))
        return {0, 0};
    int32_t lx = w - cw, ly = h - ch;
    // An overhang so short that it still maps to bitmap column 0 counts as nothing to scroll.
    if (lx < 0 || ClientToBitmapX(lx) == 0)
        lx = 0;
    if (ly < 0 || ClientToBitmapY(ly) == 0)
        ly = 0;
    return {lx, ly};
}

bool TVaruzIrView::CanScroll()
{
    const QPoint l = GetScrollLimits();
    return l.x() > 0 || l.y() > 0;
}

// ---- Zoom ----

void TVaruzIrView::SetZoom(double zoom)
{
    // An unchanged or non-positive zoom leaves before any event or repaint, which also keeps 100.0
    // / newZoom finite in AdjustViewForZoom.
    if (zoom <= 0 || zoom == fZoomPercent)
        return;
    if (DelayZoomFilter && fZoomFilter != rfNone && zoom < 100)
        RestartDelay();
    fSettleCountdown = 2;
    SetViewTimerEnabled(true);
    // Nothing may be painted while zoom, origin, rectangles and tables disagree. Paint is called
    // only after the lock is given back, when they have been recomputed for the new zoom.
    LockPaint();
    AdjustViewForZoom(zoom);
    Update();
    Update();
    // The rectangles come before the tables, since the tables are sized by the visible destination
    // lengths and placed by the source starts computed here.
    UpdateViewRectangles();
    BuildCoordinateTables();
    DecPaintLock();
    Paint();
    ViewChange(1);
}

// Moves the origin so that the bitmap point at the client centre stays there, then stores the new
// zoom. With a client width of 800, origin 400 and no offset, going from 100 to 200 % gives bx =
// 800 and x = 800 * 2 - 400 = 1200, before clamping.
void TVaruzIrView::AdjustViewForZoom(double newZoom)
{
    const double f = newZoom / 100.0;
    const int32_t cx = GetClientWidthExt() / 2, cy = GetClientHeightExt() / 2;
    const int32_t bx = IERoundClamped((cx + fScrollOriginX - fImageOffsetX) * fZoomInverse);
    const int32_t by = IERoundClamped((cy + fScrollOriginY - fImageOffsetY) * fZoomInverse);
    const int32_t x = IESaturateToInt(bx * f - cx), y = IESaturateToInt(by * f - cy);
    const QPoint limits = GetScrollLimits();  // still the old zoom's
    fScrollOriginX = x > limits.x() ? limits.x() : std::max(x, 0);
    fScrollOriginY = y > limits.y() ? limits.y() : std::max(y, 0);
    // These three fields describe one zoom and must change together. They are set last because the
    // lines above still need the old inverse and the old limits.
    fZoomPercent = newZoom;
    fZoomFactor = f;
    fZoomInverse = 100.0 / newZoom;
}

// Zooms around a point. With center false the bitmap pixel under client point (x, y) stays under
// it; with center true the view is centred afterwards.
void TVaruzIrView::ZoomAt(int32_t x, int32_t y, double zoom, bool center)
{
    const int32_t hw = GetClientWidthExt() / 2, hh = GetClientHeightExt() / 2;
    // This outer lock spans SetZoom and SetViewXY, which both call Paint, so the intermediate
    // position between them isn't meant to reach the screen.
    LockPaint();
    int32_t nx = 0, ny = 0;
    // For images of more than 9 pixels each way the point (x, y) is not used: the view centre
    // keeps its relative place in the image. Origin 600 with hw 400 in a zoomed width of 2000
    // gives u = 0.5; at a width of 4000 the new origin is 2000 - 400 = 1600.
    if (center && fZoomedWidth > 9 && fZoomedHeight > 9 && fImageExtentWidth > 9 && fImageExtentHeight > 9) {
        const double u = (fScrollOriginX + hw) / double(fZoomedWidth);
        const double t = (fScrollOriginY + hh) / double(fZoomedHeight);
        // Read before SetZoom, which recomputes the offsets. An axis that had a centring offset
        // shows no meaningful scroll position, so it goes to the middle of the image instead.
        const bool narrower = fImageOffsetX >= 1, lower = fImageOffsetY >= 1;
        SetZoom(zoom);
        nx = narrower ? fZoomedWidth / 2 - hw : IERoundClamped(fZoomedWidth * u) - hw;
        ny = lower ? fZoomedHeight / 2 - hh : IERoundClamped(fZoomedHeight * t) - hh;
    } else {
        // The pixel under the point has to be looked up before SetZoom replaces the tables.
        const int32_t bx = ClientToBitmapX(x), by = ClientToBitmapY(y);
        SetZoom(zoom);
        const double f = fZoomFactor;
        if (center) {
            // Puts bitmap pixel bx at the client centre; half a zoom factor is added to aim at the
            // middle of the enlarged pixel rather than its left edge.
            nx = int32_t(std::ceil(bx * f - hw)) + IERoundClamped(f / 2);
            ny = int32_t(std::ceil(by * f - hh)) + IERoundClamped(f / 2);
        } else {
            nx = KeepColumnUnder(fTablesX, IESaturateToInt(bx * f - x + f), x - fImageOffsetX, bx);
            ny = KeepColumnUnder(fTablesY, IESaturateToInt(by * f - y + f), y - fImageOffsetY, by);
        }
    }
    // SetViewXY clamps to the new limits, so near the borders of the image the wanted pixel may
    // not end up exactly at the point.
    SetViewXY(nx, ny);
    UnlockPaint();
    UpdateViewRectangles();
    BuildCoordinateTables();
    ViewChange(1);
}

// Above 100 % the view starts at the first zoomed pixel of the column under the origin, so the
// plain origin (bx * f - d + f) can leave column bx + 1 under the mouse when d is a multiple of
// the zoom factor. Moves the origin until column bx lies under client offset d.
int32_t TVaruzIrView::KeepColumnUnder(const TAxisTables& t, int32_t origin, int32_t d, int32_t column) const
{
    // Without tables built for the current zoom, or without an entry for the following column,
    // there is nothing to check against and the origin is returned as given.
    if (fZoomPercent <= 100 || fTablesZoom != fZoomPercent || column < 0 ||
        size_t(column) + 1 >= t.BitmapToZoomed.size())
        return origin;
    // Column bx covers the zoomed pixels from first up to but not including next.
    const int32_t first = t.BitmapToZoomed[size_t(column)], next = t.BitmapToZoomed[size_t(column) + 1];
    // The view snaps to the start of a column, so one correction can jump by a whole column and
    // must be checked again; four rounds bound the loop. At 400 %, column 10 covers 40 to 43. With
    // d = 8 the origin 36 snaps to 36 and gives 44, one too far; origin 35 snaps to 32 and gives
    // 40, which fits.
    for (int32_t i = 0; i < 4 && origin >= 0 && size_t(origin) < t.ZoomedToBitmap.size(); ++i) {
        const int32_t b = t.ZoomedToBitmap[size_t(origin)];
        if (size_t(b) >= t.BitmapToZoomed.size())
            break;
        const int32_t z = t.BitmapToZoomed[size_t(b)] + d;
        if (z >= next)
            origin -= z - next + 1;
        else if (z < first)
            origin += first - z;
        else
            break;
    }
    return origin;
}

// ---- Scrolling ----

void TVaruzIrView::SetViewXY(int32_t x, int32_t y)
{
    // GetScrollLimits converts through the tables, so they are brought up to date first. This
    // happens even when the position turns out to be unchanged.
    RecalcCoordinates();
    if (x == fScrollOriginX && y == fScrollOriginY)
        return;
    const QPoint limits = GetScrollLimits();
    // The limits are never negative, so the clamped origin lies between 0 and the limit.
    const int32_t nx = x > limits.x() ? limits.x() : std::max(x, 0);
    const int32_t ny = y > limits.y() ? limits.y() : std::max(y, 0);
    if (nx == fScrollOriginX && ny == fScrollOriginY)
        return;
    const int32_t ox = fScrollOriginX, oy = fScrollOriginY;
    fScrollOriginX = nx;
    fScrollOriginY = ny;
    AfterScroll(fZoomPercent < 100, ox, oy);
    if (fScrollBars == ssHorizontal || fScrollBars == ssBoth)
        SyncScrollBarPosition(false);
    if (fScrollBars == ssVertical || fScrollBars == ssBoth)
        SyncScrollBarPosition(true);
}

// Scrolls one axis only, with the same clamping as SetViewXY. The unchanged other origin is passed
// on as its old value, so AfterScroll sees no movement there.
void TVaruzIrView::SetViewX(int32_t x)
{
    if (x == fScrollOriginX)
        return;
    const int32_t limit = GetScrollLimits().x();
    const int32_t nx = x > limit ? limit : std::max(x, 0);
    if (nx == fScrollOriginX)
        return;
    const int32_t ox = fScrollOriginX;
    fScrollOriginX = nx;
    AfterScroll(fZoomPercent != 100, ox, fScrollOriginY);
    if (fScrollBars == ssHorizontal || fScrollBars == ssBoth)
        SyncScrollBarPosition(false);
}

void TVaruzIrView::SetViewY(int32_t y)
{
    if (y == fScrollOriginY)
        return;
    const int32_t limit = GetScrollLimits().y();
    const int32_t ny = y > limit ? limit : std::max(y, 0);
    if (ny == fScrollOriginY)
        return;
    const int32_t oy = fScrollOriginY;
    fScrollOriginY = ny;
    AfterScroll(fZoomPercent != 100, fScrollOriginX, oy);
    if (fScrollBars == ssVertical || fScrollBars == ssBoth)
        SyncScrollBarPosition(true);
}

// The common tail of a scroll: countdowns, the back buffer and the view-change event.
void TVaruzIrView::AfterScroll(bool restartDelay, int32_t oldX, int32_t oldY)
{
    if (DelayZoomFilter && fZoomFilter != rfNone && restartDelay) {
        InvalidateZoomCache();
        RestartDelay();
    }
    fSettleCountdown = 2;
    SetViewTimerEnabled(true);
    // The first scroll after a complete back buffer sets the pending shift; later ones before the
    // next repaint add to it. Scrolling by 10 and then by 5 leaves 15, the full distance between
    // the buffer and the current origin.
    if (fScrollShiftValid && !fBackBufferDirty) {
        // The back buffer still shows the old position in full: a repaint may move it and
        // render only what scrolled in.
        fPendingScrollX = fScrollOriginX - oldX;
        fPendingScrollY = fScrollOriginY - oldY;
    } else if (fScrollShiftValid) {
        fPendingScrollX += fScrollOriginX - oldX;
        fPendingScrollY += fScrollOriginY - oldY;
    }
    // Set only after the test above, which needs the state from before this scroll.
    fBackBufferDirty = true;
    fFullRepaint = true;
    Paint();
    ViewChange(0);
}

void TVaruzIrView::CenterImage()
{
    SetViewXY((fCurrentBitmap->Width() - ControlWidth()) / 2, (fCurrentBitmap->Height() - ControlHeight()) / 2);
}

// Only takes away the bars the style excludes. A bar the style permits is turned on by
// LayoutScrollBar, once there is something to scroll or bars are always visible.
void TVaruzIrView::SetScrollBars(TScrollStyle style)
{
    fScrollBars = style;
    if (style != ssVertical && style != ssBoth) {
        fVertBarShown = false;
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    if (style != ssHorizontal && style != ssBoth) {
        fHorzBarShown = false;
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    Update();
}

void TVaruzIrView::SetScrollBarsAlwaysVisible(bool value)
{
    fScrollBarsAlwaysVisible = value;
    Update();
}

void TVaruzIrView::LayoutScrollBars()
{
    if (!HasParentWindow())
        return;
    const QPoint limits = GetScrollLimits();
    if (fScrollBars == ssHorizontal || fScrollBars == ssBoth)
        LayoutScrollBar(false, limits.x());
    if (fScrollBars == ssVertical || fScrollBars == ssBoth)
        LayoutScrollBar(true, limits.y());
}

// Shows, hides or sizes one bar for a scroll limit in zoomed pixels, and stores the scale that
// ScrollAction and SyncScrollBarPosition need to convert positions.
void TVaruzIrView::LayoutScrollBar(bool vertical, int32_t limit)
{
    QScrollBar* bar = vertical ? verticalScrollBar() : horizontalScrollBar();
    bool& shown = vertical ? fVertBarShown : fHorzBarShown;
    auto setPolicy = [&](Qt::ScrollBarPolicy p) {
        if (vertical)
            setVerticalScrollBarPolicy(p);
        else
            setHorizontalScrollBarPolicy(p);
    };
    if (limit < 1) {
        if (fScrollBarsAlwaysVisible) {
            shown = true;
            // Nothing to scroll: an empty bar, not the thumb of the last zoom's range.
            bar->setRange(0, 0);
            bar->setEnabled(false);
            setPolicy(Qt::ScrollBarAlwaysOn);
        } else if (shown) {
            shown = false;
            setPolicy(Qt::ScrollBarAlwaysOff);
        }
        return;
    }
    shown = true;
    const int32_t client = vertical ? GetClientHeightExt() : GetClientWidthExt();
    double& scale = vertical ? fVertScrollScale : fHorzScrollScale;
    // Client size plus limit is the whole scrollable length, spread over the fixed units. A client
    // of 800 with limit 1200 gives 2000 / 65536, about 0.0305 pixels per unit, a page of 26214 and
    // a last position of 39322, which converts back to 1200.
    scale = (client + limit) / double(kScrollUnits);
    const int32_t page = std::clamp(IESaturateToInt(client / scale), 1, kScrollUnits);
    // A range of 65536 units of which one page is visible: the thumb stops at 65536 - page.
    bar->setRange(0, kScrollUnits - page);
    bar->setPageStep(page);
    bar->setEnabled(true);
    setPolicy(Qt::ScrollBarAlwaysOn);
    // Must follow setRange, because Qt bounds a value to the range in force when it is set.
    SyncScrollBarPosition(vertical);
}

void TVaruzIrView::SyncScrollBarPosition(bool vertical)
{
    QScrollBar* bar = vertical ? verticalScrollBar() : horizontalScrollBar();
    const double scale = vertical ? fVertScrollScale : fHorzScrollScale;
    const int32_t origin = vertical ? fScrollOriginY : fScrollOriginX;
    // The scale is positive once LayoutScrollBar has had something to scroll; the test avoids a
    // division by zero before that.
    if (scale > 0)
        bar->setValue(IESaturateToInt(origin / scale));
}

// Turns a scroll command into a new origin. Codes 0 and 1 step by a line, 2 and 3 by a page, 4 and
// 5 go to a thumb position given in bar units, 6 and 7 to the start and the end. The result may be
// out of range, since SetViewX and SetViewY clamp it.
void TVaruzIrView::ScrollAction(bool vertical, int32_t code, int32_t position)
{
    const TIEScrollBarParams& params = vertical ? fVScrollParams : fHScrollParams;
    const int32_t origin = vertical ? fScrollOriginY : fScrollOriginX;
    const int32_t client = vertical ? GetClientHeightExt() : GetClientWidthExt();
    const double scale = vertical ? fVertScrollScale : fHorzScrollScale;
    // One line is one bitmap pixel at the current zoom, but at least one zoomed pixel, so that
    // scrolling still moves below 100 %.
    int32_t step = std::max(IESaturateToInt(fZoomFactor), 1);
    const int32_t pageStep = params.PageIncrement == -1 ? client : step * params.PageIncrement;
    if (params.LineIncrement != -1)
        step *= params.LineIncrement;
    int32_t next = origin;
    switch (code) {
    case 0: next = origin - step; break;
    case 1: next = origin + step; break;
    case 2: next = origin - pageStep; break;
    case 3: next = origin + pageStep; break;
    case 5:
        // Without thumb tracking the origin stays as it is and the setter returns at once; the
        // view then moves only with code 4.
        if (!params.TrackThumb)
            break;
        [[fallthrough]];
    case 4: next = IESaturateToInt(position * scale); break;
    case 6: next = 0; break;
    case 7: {
        const QPoint limits = GetScrollLimits();
        next = vertical ? limits.y() : limits.x();
        break;
    }
    default: break;
    }
    if (vertical)
        SetViewY(next);
    else
        SetViewX(next);
}

void TVaruzIrView::OnScrollBarAction(bool vertical, int action)
{
    QScrollBar* bar = vertical ? verticalScrollBar() : horizontalScrollBar();
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub: ScrollAction(vertical, 0, 0); break;
    case QAbstractSlider::SliderSingleStepAdd: ScrollAction(vertical, 1, 0); break;
    case QAbstractSlider::SliderPageStepSub: ScrollAction(vertical, 2, 0); break;
    case QAbstractSlider::SliderPageStepAdd: ScrollAction(vertical, 3, 0); break;
    case QAbstractSlider::SliderToMinimum: ScrollAction(vertical, 6, 0); break;
    case QAbstractSlider::SliderToMaximum: ScrollAction(vertical, 7, 0); break;
    case QAbstractSlider::SliderMove:
        // A thumb held down is reported as tracking, any other move as final. Inside a Qt slider
        // action sliderPosition already holds the new place, while value still has the old one.
        ScrollAction(vertical, bar->isSliderDown() ? 5 : 4, bar->sliderPosition());
        break;
    default: break;
    }
}

// ---- Visible rectangles and coordinate tables ----

int32_t TVaruzIrView::FirstZoomedOfColumn(const TAxisTables& t, int32_t origin, int32_t) const
{
    // Snaps a scroll origin to the first zoomed pixel of the bitmap column it falls in: at 400 %
    // origin 38 lies in column 9 and becomes 36. Tables of another zoom, or an origin outside
    // them, leave it unchanged.
    if (fTablesZoom != fZoomPercent || origin < 0 || size_t(origin) >= t.ZoomedToBitmap.size())
        return origin;
    const int32_t b = t.ZoomedToBitmap[size_t(origin)];
    if (b < 0 || size_t(b) >= t.BitmapToZoomed.size())
        return origin;
    return t.BitmapToZoomed[size_t(b)];
}

// Computes per axis which bitmap span is visible and how long it is drawn. It uses the existing
// tables only for snapping the origin, so it can run before they are rebuilt for a new zoom.
void TVaruzIrView::UpdateViewRectangles()
{
    auto axis = [&](const TAxisTables& t, int32_t origin, int32_t extent, int32_t zoomed, int32_t visible,
                    int32_t& srcStart, int32_t& srcLength, int32_t& destLength) {
        const int32_t c = FirstZoomedOfColumn(t, origin, zoomed);
        if (zoomed != 0) {
            const double r = double(extent) / zoomed;
            srcStart = IERoundClamped(c * r);
            srcLength = IERoundClamped(r * visible);
            // Start and length are rounded separately and can together pass the end of the bitmap
            // by one pixel.
            if (srcStart + srcLength > extent)
                --srcLength;
        } else {
            srcStart = srcLength = 0;
        }
        if (fZoomPercent <= 100) {
            destLength = visible;
        } else {
            // Above 100 % whole bitmap pixels are drawn, so the length may exceed the visible one.
            // At 300 % with 802 pixels visible, 267 source pixels cover just 801; one more is
            // taken and the length becomes 804.
            destLength = IESaturateToInt(srcLength * fZoomFactor);
            if (destLength < visible && srcStart + srcLength < extent) {
                ++srcLength;
                destLength = IESaturateToInt(srcLength * fZoomFactor);
            }
        }
    };
    axis(fTablesX, fScrollOriginX, fImageExtentWidth, fZoomedWidth, fVisibleWidth, fVisibleSourceX,
         fVisibleSourceWidth, fVisibleDestWidth);
    axis(fTablesY, fScrollOriginY, fImageExtentHeight, fZoomedHeight, fVisibleHeight, fVisibleSourceY,
         fVisibleSourceHeight, fVisibleDestHeight);
}

// Fills both lookup directions for one axis. The tables reach a window length beyond the zoomed
// image, so that a window near its end still finds entries. The caller has checked the lengths,
// which keeps jMax from overflowing.
void TVaruzIrView::BuildAxis(TAxisTables& t, int32_t zoomed, int32_t dest, int32_t extent) const
{
    t.ClientWindowLength = dest;
    t.BitmapWindowLength = IESaturateToInt(dest * fZoomInverse);
    const int32_t jMax = zoomed + dest;
    const int32_t kMax = IESaturateToInt((jMax + 1) * fZoomInverse);
    t.ZoomedToBitmap.assign(size_t(jMax) + 2, 0);
    t.BitmapToZoomed.assign(size_t(kMax) + 2, 0);
    const int32_t last = std::max(extent - 1, 0);
    // The loop runs over the finer of the two grids, so that each cell of the coarser one is met:
    // zoomed pixels above 100 %, bitmap pixels otherwise.
    if (fZoomPercent > 100) {
        for (int32_t j = jMax; j >= 0; --j) {
            const int32_t b = IESaturateToInt(j * fZoomInverse);
            if (size_t(b) < t.BitmapToZoomed.size())
                t.BitmapToZoomed[size_t(b)] = j;  // descending: the first zoomed pixel of a column stays
            // Zoomed pixels past the image map to its last column, so a lookup never yields an
            // index outside the bitmap.
            t.ZoomedToBitmap[size_t(j)] = std::min(b, last);
        }
    } else {
        // Descending again: at 25 % columns 3, 2, 1 and 0 fall on zoomed pixel 0, and the last
        // write leaves column 0 there.
        for (int32_t k = kMax; k >= 0; --k) {
            const int32_t z = IESaturateToInt(k * fZoomFactor);
            t.BitmapToZoomed[size_t(k)] = z;
            if (size_t(z) < t.ZoomedToBitmap.size())
                t.ZoomedToBitmap[size_t(z)] = std::min(k, last);  // the first column on a pixel stays
        }
    }
}

// Points the lookup windows at the current scroll position without refilling the tables. Start
// plus length is kept within each table, which is why the conversions can index after checking
// only the window length.
void TVaruzIrView::PlaceAxisWindows(TAxisTables& t, int32_t origin, int32_t sourceStart) const
{
    if (t.ZoomedToBitmap.empty())
        return;
    const int32_t a = std::clamp(FirstZoomedOfColumn(t, origin, 0), 0, int32_t(t.ZoomedToBitmap.size()) - 1);
    t.ClientWindowStart = a;
    t.ClientWindowLength = std::min(t.ClientWindowLength, int32_t(t.ZoomedToBitmap.size()) - a);
    // The window starts at the distance between the snapped column and the visible source start.
    // When both are column 10 it starts at 0, and BitmapToClient finds column 12 at entry 2, which
    // is 8 pixels at 400 %.
    const int32_t b = std::clamp(t.ZoomedToBitmap[size_t(a)] - sourceStart, 0, int32_t(t.BitmapToZoomed.size()));
    t.BitmapWindowStart = b;
    t.BitmapWindowLength = std::min(t.BitmapWindowLength, int32_t(t.BitmapToZoomed.size()) - b);
}

void TVaruzIrView::BuildCoordinateTables()
{
    // The contents depend on zoom, visible lengths and extent but not on the scroll origin, so
    // plain scrolling only moves the windows.
    const bool same = fTablesZoom == fZoomPercent && fTablesDestWidth == fVisibleDestWidth &&
                      fTablesDestHeight == fVisibleDestHeight && fTablesExtentWidth == fImageExtentWidth &&
                      fTablesExtentHeight == fImageExtentHeight;
    if (!same) {
        // The key is stored before anything is built. If the tables stay empty, because there is
        // nothing to show, they would be too long or the build fails, the attempt isn't repeated
        // until one of these values changes.
        fTablesZoom = fZoomPercent;
        fTablesDestWidth = fVisibleDestWidth;
        fTablesDestHeight = fVisibleDestHeight;
        fTablesExtentWidth = fImageExtentWidth;
        fTablesExtentHeight = fImageExtentHeight;
        fTablesX = TAxisTables();
        fTablesY = TAxisTables();
        if (fVisibleDestWidth <= 0 || fVisibleDestHeight <= 0 || fImageExtentWidth <= 0 || fImageExtentHeight <= 0)
            return;
        auto tooLong = [&](int32_t zoomed, int32_t dest) {
            // Summed in 64 bits so that two large lengths can't overflow. The second test covers
            // the bitmap direction, which is the longer one below 100 %: at 25 % it has four
            // entries per zoomed pixel.
            const int64_t j = int64_t(zoomed) + dest + 2;
            return j > kMaxTableLength || (j + 1) * fZoomInverse > double(kMaxTableLength);
        };
        if (tooLong(fZoomedWidth, fVisibleDestWidth) || tooLong(fZoomedHeight, fVisibleDestHeight))
            return;
        if (!GuardHandler(lcViews(), "BuildCoordinateTables", [&] {
            BuildAxis(fTablesX, fZoomedWidth, fVisibleDestWidth, fImageExtentWidth);
            BuildAxis(fTablesY, fZoomedHeight, fVisibleDestHeight, fImageExtentHeight);
        })) {
            // Both axes are dropped together, so that a failure in the second build doesn't leave
            // one axis on tables and the other on formulas.
            fTablesX = TAxisTables();
            fTablesY = TAxisTables();
            return;
        }
    }
    PlaceAxisWindows(fTablesX, fScrollOriginX, fVisibleSourceX);
    PlaceAxisWindows(fTablesY, fScrollOriginY, fVisibleSourceY);
}

// Brings rectangles and tables in line with the current origin, in the order they depend on each
// other.
void TVaruzIrView::RecalcCoordinates()
{
    UpdateViewRectangles();
    BuildCoordinateTables();
}

// ---- Conversions ----

int32_t TVaruzIrView::ClientToBitmap(const TAxisTables& t, int32_t d, int32_t source) const
{
    // d counts from the left or top edge of the drawn image. Inside the window the table answers;
    // outside it the formula continues the grid and may return a negative index or one past the
    // bitmap, so callers that access pixels need the clamped variant.
    if (d >= 0 && d < t.ClientWindowLength)
        return t.ZoomedToBitmap[size_t(t.ClientWindowStart + d)];
    return IESaturateToInt(d * fZoomInverse + source);
}

int32_t TVaruzIrView::ClientToBitmapClamped(const TAxisTables& t, int32_t d, int32_t extent) const
{
    // Points before the image give the first column or row, points past the window the last one.
    // For an empty extent the result is 0, not -1.
    if (d < 0)
        return 0;
    if (d < t.ClientWindowLength)
        return t.ZoomedToBitmap[size_t(t.ClientWindowStart + d)];
    return std::max(extent - 1, 0);
}

// Returns the client position of the first zoomed pixel of a bitmap column or row, the reverse of
// ClientToBitmap.
int32_t TVaruzIrView::BitmapToClient(const TAxisTables& t, int32_t x, int32_t source, int32_t offset,
                                     int32_t origin, int32_t) const
{
    const int32_t d = x - source;
    if (d >= 0 && d < t.BitmapWindowLength)
        return t.BitmapToZoomed[size_t(t.BitmapWindowStart + d)] + offset;
    const int32_t a = FirstZoomedOfColumn(t, origin, 0);
    // Outside the window the position is counted from the column at the snapped origin. At 400 %
    // with a = 40 and no offset, column 5 gives (5 - 10) * 4 = -20, left of the client area.
    return IERoundClamped((x + IERoundClamped(-a * fZoomInverse)) * fZoomFactor + offset);
}

// The centring offset is removed here, so the shared axis code works relative to the drawn image.
// The tables must match the current zoom and origin; RecalcCoordinates sees to that.
int32_t TVaruzIrView::ClientToBitmapX(int32_t x) const
{
    return ClientToBitmap(fTablesX, x - fImageOffsetX, fVisibleSourceX);
}

int32_t TVaruzIrView::ClientToBitmapY(int32_t y) const
{
    return ClientToBitmap(fTablesY, y - fImageOffsetY, fVisibleSourceY);
}

int32_t TVaruzIrView::ClientToBitmapClampedX(int32_t x) const
{
    return ClientToBitmapClamped(fTablesX, x - fImageOffsetX, fImageExtentWidth);
}

int32_t TVaruzIrView::ClientToBitmapClampedY(int32_t y) const
{
    return ClientToBitmapClamped(fTablesY, y - fImageOffsetY, fImageExtentHeight);
}

int32_t TVaruzIrView::BitmapToClientX(int32_t x) const
{
    return BitmapToClient(fTablesX, x, fVisibleSourceX, fImageOffsetX, fScrollOriginX, fZoomedWidth);
}

int32_t TVaruzIrView::BitmapToClientY(int32_t y) const
{
    return BitmapToClient(fTablesY, y, fVisibleSourceY, fImageOffsetY, fScrollOriginY, fZoomedHeight);
}

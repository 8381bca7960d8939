/*
 * Fits sizes into boxes, judges drag distances, steps the zoom and reads keys out of undo
 * captions, keeping no state between calls. For zooming, the view form of GetFitZoomPercent
 * gathers sizes for the integer form, and the resulting percentage serves as fitZoom for
 * NextZoomStepUp and NextZoomStepDown. Both of these ask ReplacedStep which table entry gives way
 * to it. Apart from the two swapping functions, nothing passed in is changed.
 */
#include "shell/ViewGeometryHelpers.h"

#include "imaging/TIEBitmap.h"
#include "processing/ImageProcessor.h"
#include "views/ImageView.h"

#include <QTreeWidget>

#include <algorithm>
#include <cmath>

namespace {

// In the default rounding mode ties go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4.
int32_t R(double v) { return int32_t(std::nearbyint(v)); }

// The step index that the fit zoom replaces; -1 when it lies outside the table.
int ReplacedStep(double fitZoom)
{
    // The end steps themselves count as outside, so they are never replaced.
    if (fitZoom <= ZoomSteps.front() || fitZoom >= ZoomSteps.back())
        return -1;
    for (int i = 0; i + 1 < int(ZoomSteps.size()); ++i) {
        if (ZoomSteps[i] <= fitZoom && fitZoom <= ZoomSteps[i + 1])
            return (ZoomSteps[i + 1] - fitZoom <= fitZoom - ZoomSteps[i]) ? i + 1 : i;
    }
    return -1;
}

}  // namespace

QPoint ShellGeometry::AspectFitSize(int32_t width, int32_t height, int32_t boxWidth, int32_t boxHeight)
{
    if (width == 0 || height == 0 || boxWidth == 0 || boxHeight == 0)
        return QPoint(boxWidth, boxHeight);
    // The side that needs the stronger reduction fills the box. 4000 x 3000 in 800 x 800 compares
    // 3.75 with 5, so the width fills it and the result is 800 x 600. Smaller pictures are
    // enlarged.
    if (double(height) / boxHeight >= double(width) / boxWidth)
        return QPoint(std::max(1, R(double(width) * boxHeight / height)), std::max(1, boxHeight));
    return QPoint(std::max(1, boxWidth), std::max(1, R(double(height) * boxWidth / width)));
}

QPoint FitRatioInSize(int32_t width, int32_t height, double ratio)
{
    if (width == 0 || height == 0 || ratio == 0)
        return QPoint(width, height);
    // 1000 x 500 with ratio 1.5 keeps the height and gives 750 x 500; ratio 4 keeps the width and
    // gives 1000 x 250.
    if (ratio < double(width) / height)
        return QPoint(std::max(1, R(ratio * height)), std::max(1, height));
    return QPoint(std::max(1, width), std::max(1, R(width / ratio)));
}

bool PointInRectIncl(const QPoint& p, const QRect& r)
{
    return r.left() <= p.x() && p.x() <= r.right() && r.top() <= p.y() && p.y() <= r.bottom();
}

bool IsWithinRadius(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t radius)
{
    const int64_t dx = x1 - x2, dy = y1 - y2;
    // A point exactly on the circle is not within, whereas IsMovedBeyond counts it as moved:
    // offsets 3 and 4 with radius 5.
    return dx * dx + dy * dy < int64_t(radius) * radius;
}

bool IsMovedBeyond(const QPoint& start, const QPoint& current, int32_t radius)
{
    if (start == QPoint(-1, -1) && current == QPoint(-1, -1))
        return true;
    const int64_t dx = start.x() - current.x(), dy = start.y() - current.y();
    return dx * dx + dy * dy >= int64_t(radius) * radius;
}

void SwapInts(int32_t& a, int32_t& b) { std::swap(a, b); }

void SwapListViewItems(QTreeWidget* listView, int32_t index1, int32_t index2)
{
    if (!listView || index1 == index2)
        return;
    const int n = listView->topLevelItemCount();
    if (index1 < 0 || index2 < 0 || index1 >= n || index2 >= n)
        return;
    // The former state is restored at the end, so a caller that has already switched updates off
    // keeps them off.
    const bool updates = listView->updatesEnabled();
    listView->setUpdatesEnabled(false);
    QTreeWidgetItem* a = listView->topLevelItem(index1);
    QTreeWidgetItem* b = listView->topLevelItem(index2);
    // Through a copy, as the list's own items keep their place and selection.
    QTreeWidgetItem temp(*a);
    *a = *b;
    *b = temp;
    listView->setUpdatesEnabled(updates);
}

double GetFitZoomPercent(int32_t imageWidth, int32_t imageHeight, int32_t clientWidth, int32_t clientHeight)
{
    const int32_t cw = clientWidth - 4, ch = clientHeight - 4;
    if (imageWidth <= 0 || imageHeight <= 0 || (imageWidth <= cw && imageHeight <= ch))
        return 100.0;
    // A picture of 1000 x 500 in a client area of 804 x 604 gives the smaller of 0.8 and 1.2, thus
    // 80.
    return std::min(double(cw) / imageWidth, double(ch) / imageHeight) * 100.0;
}

double GetFitZoomPercent(TVaruzIrView* view)
{
    if (!view || !view->GetIEBitmap())
        return 100.0;
    TIEBitmap* b = view->GetIEBitmap();
    return GetFitZoomPercent(b->Width(), b->Height(), view->GetClientWidthExt(), view->GetClientHeightExt());
}

double NextZoomStepUp(double currentZoom, double fitZoom)
{
    const int k = ReplacedStep(fitZoom);
    // The fit zoom stays between its neighbours, so the steps remain ascending and the first
    // larger one is the nearest. With fit 90, going up from 80 gives 90, then 200.
    for (int i = 0; i < int(ZoomSteps.size()); ++i) {
        const double step = i == k ? fitZoom : ZoomSteps[i];
        if (step > currentZoom)
            return step;
    }
    return currentZoom;
}

double NextZoomStepDown(double currentZoom, double fitZoom)
{
    const int k = ReplacedStep(fitZoom);
    for (int i = int(ZoomSteps.size()) - 1; i >= 0; --i) {
        const double step = i == k ? fitZoom : ZoomSteps[i];
        if (step < currentZoom)
            return step;
    }
    return currentZoom;
}

QByteArray ExtractUndoKey(const QByteArray& prefix, const QByteArray& caption)
{
    if (prefix.isEmpty() || !caption.startsWith(prefix))
        return QByteArray();
    // The prefix only selects the caption; the key returned still contains it.
    const int star = caption.indexOf('*');
    return star < 0 ? caption : caption.left(star);
}

int32_t FindUndoStepByKey(const TVaruzIrProc& proc, const QByteArray& key)
{
    const QByteArray needle = '*' + key;
    // A match at entry 3 returns 2. Captions are compared as Latin-1, so the key must be in
    // Latin-1 bytes too.
    for (int32_t i = 1; i < proc.UndoCount(); ++i)
        if (proc.GetUndoCaption(i).toLatin1().contains(needle))
            return i - 1;
    return -1;
}

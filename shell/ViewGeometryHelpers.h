// Small geometry rules (fitting a picture into a box, drag thresholds), the zoom steps that
// zoom stepping walks through the fit-to-window zoom and the undo-caption keys of the draw
// board.
#pragma once

#include <QByteArray>
#include <QPoint>
#include <QRect>

#include <array>
#include <cstdint>

class QTreeWidget;
class TVaruzIrProc;
class TVaruzIrView;

inline constexpr std::array<double, 23> ZoomSteps{2,   5,   10,  15,  20,  30,   40,   50,   60,   80,   100, 200,
                                                  300, 400, 500, 600, 700, 800, 900, 1000, 2000, 3000, 5000};

// The viewer's own screen-fit rule has another edge behaviour; these follow the shell's.
namespace ShellGeometry {
// Picture size scaled into the box keeping its aspect, never below 1; a zero side anywhere
// gives the box.
QPoint AspectFitSize(int32_t width, int32_t height, int32_t boxWidth, int32_t boxHeight);
}  // namespace ShellGeometry

// Largest size of width/height ratio inside width x height, never below 1.
QPoint FitRatioInSize(int32_t width, int32_t height, double ratio);
// All four edges included.
bool PointInRectIncl(const QPoint& p, const QRect& r);
bool IsWithinRadius(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t radius);
// True when both points are (-1, -1) or the squared distance reaches radius squared.
bool IsMovedBeyond(const QPoint& start, const QPoint& current, int32_t radius);
void SwapInts(int32_t& a, int32_t& b);
// Exchanges two top-level rows of a list view, texts, icons, check states and data included;
// nothing for an index outside the list.
void SwapListViewItems(QTreeWidget* listView, int32_t index1, int32_t index2);

// 100 when the picture fits into the view's client area less 4 pixels each way (or is empty),
// else the fitting percentage, not rounded.
double GetFitZoomPercent(TVaruzIrView* view);
double GetFitZoomPercent(int32_t imageWidth, int32_t imageHeight, int32_t clientWidth, int32_t clientHeight);
// The next zoom step above (below) the current zoom; the step nearest the fit zoom is replaced
// by the fit zoom itself. The current zoom when there is none.
double NextZoomStepUp(double currentZoom, double fitZoom);
double NextZoomStepDown(double currentZoom, double fitZoom);

// The caption's start up to its first "*" when it begins with prefix (never for an empty one).
QByteArray ExtractUndoKey(const QByteArray& prefix, const QByteArray& caption);
// Position minus 1 of the first undo entry (1 .. count - 1, 0 being the newest) whose caption
// holds "*" followed by key; -1 when none does or fewer than two entries exist.
int32_t FindUndoStepByKey(const TVaruzIrProc& proc, const QByteArray& key);

// Zoom stepping of the crop board and the before-and-after preview: a fixed table of
// percentages in which the fit zoom takes the place of its nearest step.
#pragma once

#include <array>

class TVaruzIrView;

inline constexpr std::array<double, 22> CropZoomSteps = {2,   5,   10,  15,  20,  30,  40,   50,   60,   80,   100,
                                                         125, 150, 175, 200, 300, 500, 700, 1000, 2000, 3000, 5000};

// 100 when the picture is empty or fits the view's client area, else the fit percentage
// (at most 5000).
double FitZoom(TVaruzIrView* view);
// The next step above (below) current, fit replacing its nearest step; current when none.
double NextZoomUp(double current, double fit);
double NextZoomDown(double current, double fit);
// One step in or out about the view's centre.
void ZoomIn(TVaruzIrView* view);
void ZoomOut(TVaruzIrView* view);

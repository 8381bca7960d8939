#pragma once

#include <QString>

#include <cstdint>

// Levels per doubling of the zoom for the zoom-step setting (clamped to 0..6): 128 down to 2.
int32_t ZoomStepsPerDoubling(int32_t zoomMultiplier);
// The number typed into the zoom box: its digits and decimal point ("1,000%" 1000, "12.5%"
// 12.5); 0 when there is none.
double ParseZoomBoxText(const QString& text);

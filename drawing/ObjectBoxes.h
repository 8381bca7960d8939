// Boxes and memo tails: setting an object's box while a memo's tails stay attached, moving,
// laying out where a rectangular memo's tail leaves its border, and the small point helpers of
// the mouse handling (angle boxes, straightening right-angle strokes, segment distances).
// Bitmap pixels; a tail's tip is an offset from the memo's top-left corner.
#pragma once

#include <cstdint>
#include <vector>

#include "drawing/VectorObject.h"

// Tail 1 or 2 of a memo.
enum class TIEVTail : uint8_t { First = 1, Second = 2 };

// Magnification of a magnifier ellipse: 0 gives 1.5, 2 gives 2.5, 3 gives 3.0, else 2.0.
double IEBalloonScale(int32_t scaleMode);
// Inside an ellipse in box, with 5 pixels to spare (within the box grown by 4 when small).
bool IEPointInEllipse(TIEVPoint point, const TIEVRect& box);
// The tip lies inside the memo (an inside tail is not drawn).
bool IETailTipInside(const TIEVObject& memo, TIEVTail tail);
// The base points where the tail leaves its side of a rectangular memo, absolute.
void IETailBasePoints(const TIEVObject& memo, TIEVTail tail, TIEVPoint& start, TIEVPoint& end);
// Chooses the side a rectangular memo's tail leaves and places its base there.
void IELayoutMemoTail(TIEVObject& memo, TIEVTail tail);
// Moves a tip that lies inside the memo onto its border (ellipses: onto the ellipse).
void IEClampMemoTailTip(TIEVObject& memo, TIEVTail tail);
// Puts the tip where the ray from the ellipse's centre toward it meets the ellipse.
void IEProjectTailTip(TIEVObject& memo, TIEVTail tail);
// Stores the box; a memo's tails follow as the box changes.
void IESetObjectRect(TIEVObject& object, int32_t left, int32_t top, int32_t right, int32_t bottom);
// Moves the box (and an angle's points).
void IEMoveObjectBy(TIEVObject& object, int32_t dx, int32_t dy);
// Straightens the short jogs of a right-angle stroke in place (runs of at most threshold).
void IEStraightenPolyline(std::vector<TIEVPoint>& points, int32_t threshold);
// The box around an angle's vertex that reaches its arms.
TIEVRect IEAngleObjectBox(const std::array<TIEVPoint, 3>& points);
// Number of leading placed points of an angle measure (0..3).
int32_t IEDefinedPoints(const std::array<TIEVPoint, 3>& points);
// Distance from p to the segment a-b with the side of the nearest part: 0 inside (distance to
// the line), 1 before a, 2 after b; -1 and 1,000,000 when the end offsets exceed 45,000 pixels.
double IEPointSegmentDistanceEx(TIEVPoint p, TIEVPoint a, TIEVPoint b, int32_t& side);

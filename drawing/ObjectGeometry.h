// Geometry of the vector objects: how far each kind reaches beyond its rectangle, the distance
// from a point to an object (0 on or inside it), the curve cache that approximates curved lines
// and smoothed polylines for those distances, and the callout-tail construction that drawing and
// hit testing share. Bitmap pixels throughout unless said otherwise.
#pragma once

#include <QPainterPath>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "drawing/VectorObject.h"

// One curve-cache entry: the pixels of a curved line, or the outline path of a smoothed polyline.
struct TCurvedLinePoints {
    std::vector<TIEVPoint> Points;
    QPainterPath Path;
    bool HasPath = false;
    TIEVRect Bounds;
    bool Used = false;
    int32_t Count() const { return int32_t(Points.size()); }
};

class TIEVCurveCache {
public:
    // The entry under key, flagged used; nullptr when absent.
    TCurvedLinePoints* Find(const std::string& key);
    TCurvedLinePoints* Add(const std::string& key, std::unique_ptr<TCurvedLinePoints> entry);
    void ClearUsedFlags();
    void DropUnused();
    void Clear() { fEntries.clear(); }
    int32_t Count() const { return int32_t(fEntries.size()); }

private:
    std::unordered_map<std::string, std::unique_ptr<TCurvedLinePoints>> fEntries;
};

// The key of an object's curve, empty when it has none: curved lines (control points or
// LineShape 100) and smoothed polylines.
std::string IECurveCacheKey(const TIEVObject& object);
bool IEIsCurvedLine(const TIEVObject& object);
bool IEIsSmoothedPolyline(const TIEVObject& object);

// The two points of the Bezier through a line (its set control points, else one and two thirds
// of the way); other kinds give (0, 0) twice.
void IELineControlPoints(const TIEVObject& object, TIEVPoint& p1, TIEVPoint& p2);

// The pixels of a curved line (other than LineShape 100), row by row from the top, at most
// 2 x (width + height) of the box of its four Bezier points; empty when that box is thinner than
// 2 pixels either way.
std::vector<TIEVPoint> IERasterizeCurve(const TIEVObject& object);

// Ordered rectangle of the record.
TIEVRect IEOrderedRect(const TIEVObject& object);
bool IERectsMeet(const TIEVRect& a, const TIEVRect& b);

// The line's rectangle with its set control points, its curve's bounds and arrow-head room.
TIEVRect IELineBounds(const TIEVObject& object, const TCurvedLinePoints* curve, double gripScale);
// A memo's rectangle with the tips of its tails (memos with a solid background or a balloon).
TIEVRect IECalloutBounds(const TIEVObject& object);

// Distance to the outline of the ellipse in the rectangle, or to the filled ellipse.
double IEEllipseOutlineDistance(int32_t x, int32_t y, const TIEVRect& rect, bool filled);
// Distance to a cached curve; 100000 without an entry or points. dpi2 is 2 pixels at the
// screen's resolution.
double IECurveDistance(int32_t x, int32_t y, const TCurvedLinePoints* entry, int32_t dpi2);

// The base points of a tail from the ellipse toward tip and the balloon's arc angles (degrees,
// clockwise on the screen from the right, first the smaller).
void IECalloutTail(const TIEVRect& ellipse, TIEVPoint tip, double factor, TIEVPoint& base1, TIEVPoint& base2,
                   double& angle1, double& angle2);
// The point at percent (clamped to 0..100) of the way, rounded.
TIEVPoint IEPointAlong(TIEVPoint from, TIEVPoint to, double percent);
// Where the rays from the ellipse's centre toward the rectangle's top-left and bottom-right
// corners meet the ellipse.
void IEEllipseInscribedRect(const TIEVRect& rect, TIEVPoint& topLeft, TIEVPoint& bottomRight);
// Where the ray from the ellipse's centre toward the point meets the ellipse (the centre itself
// for a point at the centre or a flat ellipse).
TIEVPoint IEEllipsePointToward(const TIEVRect& rect, double x, double y);
// Direction in radians, 0..2 pi, counter-clockwise on the screen with 0 to the right; exact for
// horizontal and vertical segments.
double IESegmentAngle(TIEVPoint from, TIEVPoint to);

// What the distance rules read of the view.
struct TIEVHitParams {
    double Tolerance = 0;   // pick tolerance, client pixels
    double DpiFactor = 1;   // screen scale of the view
    double ZoomFactor = 1;  // zoom / 100
    double GripScale = 1;
};

// Distance from a bitmap point to the object, 0 on or inside it. curveOf gives an object's
// curve-cache entry (nullptr when it has none).
double IEObjectDistance(const TIEVObject& object, int32_t x, int32_t y, const TIEVHitParams& params,
                        const std::function<TCurvedLinePoints*(const TIEVObject&)>& curveOf);

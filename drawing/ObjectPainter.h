// Drawing one object into the work bitmap the renderer prepared, once in the mask pass (every
// colour the grey level of its opacity) and once in the colour pass (real colours over a layer
// already filled with the object's main colour). Per kind: lines and curves, boxes and memo
// balloons with tails, ellipses and magnifiers, arcs, polylines, pictures, measure lines and
// rulers, angle measures; texts and memos go to the layer's text painter. Also the measure
// drawings the rubber bands share, and the hit-test outline of smoothed polylines.
#pragma once

#include <QImage>
#include <QPoint>
#include <QPointF>

#include <array>
#include <cstdint>
#include <vector>

#include "drawing/VectorObject.h"

class QPainter;
class TIEBitmap;
class TVaruzIrVect;
struct TCurvedLinePoints;

// One drawing of an object: where and how.
struct TIEVPaintContext {
    TVaruzIrVect* Layer = nullptr;
    QPainter* Painter = nullptr;  // on Colour, translated so that drawing pixels can be used as they are
    QImage* Colour = nullptr;     // the work bitmap's colour layer (32-bit)
    QImage* Alpha = nullptr;      // its alpha layer (8-bit)
    QPoint Origin;                // drawing pixel of the work bitmap's top-left corner
    TIEBitmap* Target = nullptr;  // the picture under the objects (read by magnifiers)
    bool OnScreen = true;         // at the view's zoom and scroll; false: at 100 % into a picture
    int32_t Factor = 1;           // supersampling of an anti-aliased pass
    bool MaskPass = false;
    bool Antialias = false;
    bool CheckVisible = false;
    bool ShadedOutline = false;
    // Drawing pixels per bitmap pixel (the zoom when on screen, times the factor).
    double Scale() const;
    int32_t ToDrawX(int32_t x) const;
    int32_t ToDrawY(int32_t y) const;
};

// Draws the object; true when something of it was drawn.
bool IEDrawObject(TIEVPaintContext& ctx, int32_t hobj, TIEVObject& object);

// Measure line from (x1, y1) to (x2, y2) in drawing pixels: the line, then a ruler (label mode 0)
// or its length at the start, middle or end (1..3). unitX and unitY are the size of a bitmap
// pixel in the unit. Bounds grows by what was drawn.
void IEDrawMeasureLine(QPainter& p, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const TLogFontA* font,
                       double s, int32_t labelMode, int32_t penWidth, uint32_t colour, int32_t unit, double unitX,
                       double unitY, const TVaruzIrVect& layer, TIEVRect& bounds);
// The angle measure over its placed points (drawing pixels).
void IEDrawAngle(QPainter& p, const std::array<TIEVPoint, 3>& points, double s, TIEVRect& bounds, int32_t penWidth,
                 uint32_t colour, const TVaruzIrVect& layer);

// The angle at the vertex, radians; 2 pi minus it when the turn is clockwise on the screen.
double IEAngleAt(TIEVPoint p1, TIEVPoint vertex, TIEVPoint p3);
// -1, 0 or 1: the side the path p1 -> vertex -> p3 turns to.
int32_t IETurnSide(TIEVPoint p1, TIEVPoint vertex, TIEVPoint p3);
// Length of an arrow head drawn on a polyline at scale s.
int32_t IEArrowHeadLength(int32_t penWidth, double s);
// The point d beyond q on the ray from p through q.
QPointF IEExtendPoint(QPointF p, QPointF q, double d);
// The polyline's points mapped into its rectangle (bitmap pixels).
std::vector<TIEVPoint> IEMapPolylinePoints(const TIEVObject& object);
// The rectangle becomes the bounds of the mapped points; PointsBox the bounds of the points.
void IEFitPolylineRectangle(TIEVObject& object);
// The hit-test outline of a smoothed polyline into entry (path and bounds). A new one is built
// when the geometry changed or asked for.
void IEBuildCurveOutline(TIEVObject& object, TCurvedLinePoints& entry, bool asked, bool drawingWithMouse);
// Each channel of the rectangle ANDed with the colour (32-bit), or set to the colour's blue
// byte (8-bit).
void IEFillRectMasked(QImage& image, const QRect& rect, uint32_t colour);

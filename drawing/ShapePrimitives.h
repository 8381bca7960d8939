// The shape primitives every object is drawn with: lines and Bezier curves with arrow or dot
// ends, polylines, polygons, rectangles, ellipses and rounded rectangles, outlined or filled,
// dashed, optionally surrounded by a contrasting outline; the mapping from an object's line-end
// fields to its ends; and the grip styles that mark selected objects.
//
// Points are in the painter's pixels with integer coordinates at pixel centres; a point list
// comes with an offset that is subtracted from each point. A primitive leaves the painter's
// state as it found it. Drawing goes through QPainter, anti-aliased when asked.
#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>

#include <cstdint>
#include <vector>

#include "drawing/VectorObject.h"

class QPainter;
class QPainterPath;

// Grip and outline scale of the layer, and the grip outline colour (TColor): 1.0 and
// RGB(30, 30, 30) at start; the main window sets 2.0 and RGB(48, 48, 48) from DPI class 3 up.
extern double IEVectGripScale;
extern uint32_t IEVectGripPenColor;

// End decorations of lines and polylines.
enum TIEVLineCap : uint8_t { lcNone = 0, lcNotchedArrow = 1, lcSolidArrow = 2, lcDot = 3 };

// The start and end caps of an object from LineStartMode, LineEndMode and SolidArrows.
void IELineEndCaps(const TIEVObject& object, TIEVLineCap& startCap, TIEVLineCap& endCap);

// Everything a stroke takes.
struct TIEVStroke {
    uint32_t Colour = 0;  // TColor
    double Width = 1;
    int32_t DashStyle = 0;  // 1 dash, 2 dot, 3 dash-dot, 4 dash-dot-dot, else solid
    TIEVLineCap StartCap = lcNone;
    TIEVLineCap EndCap = lcNone;
    int32_t OutlineWidth = 0;  // 1 and up: a contrasting outline of this width around the stroke
    uint32_t OutlineColour = 0xFFFFFF;
    bool OutlineInPenColour = false;
    double Zoom = 1;  // scales the outline
    bool Antialias = false;
};

// Custom dash pattern (in pen widths) used under a contrasting outline.
std::vector<double> IECustomDashPattern(int32_t dashStyle, double penWidth);
// Standard dash pattern of a style; empty for solid.
std::vector<double> IEStandardDashPattern(int32_t dashStyle);
// Arrow length and width, notch inset and dot radius, in pen widths.
struct TIEVCapSize {
    double ArrowLength;
    double ArrowWidth;
    double NotchInset;
    double DotRadius;
};
TIEVCapSize IECapSize(double penWidth);

void GPDrawLineWithEnds(QPainter& p, QPointF from, QPointF to, const TIEVStroke& s);
void GPDrawBezierWithEnds(QPainter& p, QPointF start, QPointF c1, QPointF c2, QPointF end, const TIEVStroke& s);
void GPDrawPolyline(QPainter& p, const std::vector<QPointF>& points, QPointF offset, const TIEVStroke& s);
// An open polyline (more than 1 point), or with curve a chain of Bezier segments (more than 3
// points: start, then three points per segment), with its caps.
void GPDrawPolylineWithEnds(QPainter& p, const std::vector<QPointF>& points, QPointF offset, bool curve,
                            const TIEVStroke& s);
void GPDrawPolygon(QPainter& p, const std::vector<QPointF>& points, QPointF offset, const TIEVStroke& s);
void GPFillPolygon(QPainter& p, const std::vector<QPointF>& points, QPointF offset, uint32_t brushColour,
                   bool antialias);
// Rectangles take two corners (any order); the right and bottom edges are pulled in by a pixel.
void GPDrawRectangle(QPainter& p, QRectF corners, const TIEVStroke& s);
void GPFillRectangle(QPainter& p, QRectF corners, uint32_t brushColour, const TIEVStroke& s);
void GPDrawEllipse(QPainter& p, QRectF corners, const TIEVStroke& s);
void GPFillEllipse(QPainter& p, QRectF corners, uint32_t brushColour, const TIEVStroke& s);
void GPDrawRoundRect(QPainter& p, QRectF corners, double cornerWidth, double cornerHeight, const TIEVStroke& s);
void GPFillRoundRect(QPainter& p, QRectF corners, double cornerWidth, double cornerHeight, uint32_t brushColour,
                     const TIEVStroke& s);
// The rounded rectangle's outline: four quarter arcs joined into one figure.
QPainterPath IERoundRectPath(QRectF rect, double cornerWidth, double cornerHeight);

// Subtracts (dx, dy) from every point in place.
void IEOffsetPoints(std::vector<QPointF>& points, double dx, double dy);
// One grip of the style table at client point (x, y); size is the view's grip size.
void IEDrawGrip(QPainter& p, int32_t style, int32_t x, int32_t y, int32_t size);
// A single dot at a point.
void DrawDot(QPainter& p, int32_t x, int32_t y, uint32_t colour);
// A QColor of a TColor (system colours resolved).
QColor IEQColor(uint32_t colour);

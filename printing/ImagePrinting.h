// Placing the image I/O component's working bitmap on a printed page, or on a small picture of
// the page for the print window's preview. Margins, picture size and page size are in inches.
//
// Layout codes: vertical position 0 top, 1 centre, 2 bottom; horizontal position 0 left,
// 1 centre, 2 right; any other position puts the picture at the page's top or left edge.
// Size mode 0 the image's own size from its resolution, 1 fit into the printable area keeping
// the aspect ratio, 2 stretch to the printable area, 3 the given width and height; any other
// mode prints nothing.
#pragma once

#include <cstdint>

#include "imaging/IEResample.h"

class QImage;
class QPainter;
class QPrinter;
class TVaruzIrIO;

// The process-wide current printer, made at first use.
QPrinter& IEPrinter();

// Prints on the canvas, or, for nullptr, on the current printer's canvas, on which the caller
// has begun painting (the print job); nothing when it has not. The page is the canvas device's
// area in its pixels per inch.
void PrintImage(TVaruzIrIO& IO, QPainter* Canvas, double LeftMargin, double TopMargin, double RightMargin,
                double BottomMargin, int32_t VerticalPosition, int32_t HorizontalPosition, int32_t SizeMode,
                double Width, double Height, double Gamma);

// Makes Bitmap a white picture of the printer's page (the current printer for nullptr), as large
// as fits MaxWidth x MaxHeight, with the image placed as PrintImage places it and the printable
// area outlined by an inverting dashed line.
void PreviewPrintImage(TVaruzIrIO& IO, QImage& Bitmap, int32_t MaxWidth, int32_t MaxHeight, QPrinter* Printer,
                       double LeftMargin, double TopMargin, double RightMargin, double BottomMargin,
                       int32_t VerticalPosition, int32_t HorizontalPosition, int32_t SizeMode, double Width,
                       double Height, double Gamma);

// Places the picture on a page of PageWidth x PageHeight inches drawn at DpiX x DpiY and draws it.
// Fast never uses the slow high-quality reduction.
void PrintLayout(TVaruzIrIO& IO, QPainter& Canvas, int32_t DpiX, int32_t DpiY, double PageWidth, double PageHeight,
                 double LeftMargin, double TopMargin, double RightMargin, double BottomMargin,
                 int32_t VerticalPosition, int32_t HorizontalPosition, int32_t SizeMode, double Width,
                 double Height, double Gamma, bool Fast);

// Draws the bitmap into the rectangle (X, Y, Width, Height) given in inches.
void PrintImagePos(TVaruzIrIO& IO, QPainter& Canvas, int32_t DpiX, int32_t DpiY, double X, double Y, double Width,
                   double Height, double Gamma, bool Fast);

// The filter of a picture BitmapWidth x BitmapHeight drawn DeviceWidth pixels wide: none when it
// is not reduced; when it is, Lanczos 3 unless Fast or the picture has 30,000,000 pixels or more,
// then the fast linear reduction.
TResampleFilter PrintFilter(int32_t DeviceWidth, int32_t BitmapWidth, int32_t BitmapHeight, bool Fast);

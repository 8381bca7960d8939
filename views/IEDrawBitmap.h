// Drawing a TIEBitmap, a packed DIB or a small decoration straight onto a QPainter: stretched
// draws with an optional resampling filter and gamma (printing and previews), 1:1 draws of a
// rectangle, and the framed text box of on-image hints. Rendering into another TIEBitmap is
// TIEBitmap::RenderToTIEBitmapEx.
//
// Rows of bitmaps held in memory are shown through a QImage over the bitmap's own rows, without
// copying; heap rows are stored bottom-up, so such images are drawn through a vertical flip.
#pragma once

#include <cstdint>

#include "imaging/IEResample.h"

class QBrush;
class QFont;
class QImage;
class QPainter;
class QString;
class TIEBitmap;

// Height of the bands a filtered stretched draw hands to the painter: threshold div the length
// of a 24-bit row of width pixels, at most height and never below one row.
int32_t IEStretchDrawBandHeight(int64_t threshold, int32_t width, int32_t height);

// Draws the whole bitmap into (X, Y, Width, Height). Without filter and with Gamma 1 or 0 the
// painter stretches it (nearest neighbour); otherwise a resampled copy is made at the target
// size, gamma-corrected when 24-bit and Gamma > 0, and drawn 1:1 in bands.
void StretchDrawToCanvas(TIEBitmap& Bitmap, QPainter& Canvas, int32_t X, int32_t Y, int32_t Width, int32_t Height,
                         TResampleFilter Filter, double Gamma);

// Draws source rectangle (SrcX, SrcY, SrcWidth, SrcHeight) of a packed DIB (40-byte header, a
// colour table of 2^bits entries for 1 and 8 bits, rows padded to 32 bits) stretched into the
// destination rectangle, nearest neighbour. Source rows count from the top of the picture. False
// for a header it does not take (bit counts other than 1, 8, 24, 32, compression) or pixels that
// DibSize bytes do not hold.
bool IEDrawDIBToCanvas(QPainter& Canvas, const void* Dib, int64_t DibSize, int32_t SrcX, int32_t SrcY,
                       int32_t SrcWidth, int32_t SrcHeight, int32_t DstX, int32_t DstY, int32_t DstWidth,
                       int32_t DstHeight);

// Draws rectangle (SrcX, SrcY, Width, Height) of the bitmap 1:1 at (X, Y), clipped to the bitmap.
void IEDrawBitmapRect(QPainter& Canvas, int32_t X, int32_t Y, TIEBitmap& Bitmap, int32_t SrcX, int32_t SrcY,
                      int32_t Width, int32_t Height);

// A one-pixel frame: left and top edges in Colour1, bottom and right edges in Colour2, each
// edge drawn as a line whose end point is not painted (the top-right corner stays untouched).
// Colours are colour values, red in the low byte.
void IEDraw3DFrame(QPainter& Canvas, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom, uint32_t Colour1,
                   uint32_t Colour2);

// Draws a hint box with Text in Font (in the painter's pen colour) on Brush, framed by
// IEDraw3DFrame, kept inside an area of AreaWidth x AreaHeight; X and Y come back as used.
// Background receives what the box covers, so the caller can restore it; it stays empty when
// the painter's device cannot be read (neither a QImage nor a QPixmap).
void IEDrawTextHint(QPainter& Canvas, int32_t& X, int32_t& Y, const QString& Text, const QFont& Font,
                    const QBrush& Brush, QImage& Background, int32_t AreaWidth, int32_t AreaHeight, uint32_t Colour1,
                    uint32_t Colour2);

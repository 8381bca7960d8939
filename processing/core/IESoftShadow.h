// Soft drop shadows cast from the opaque part of an image through its alpha channel, colour
// ranges made transparent, and rounded corners. The alpha channel is an 8-bit gray bitmap of
// the image's size, 0 transparent, 255 opaque.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imaging/IEColorTypes.h"
#include "imaging/TIEIOProgress.h"

class TIEBitmap;

// Blurs the alpha by Radius, moves it by the offsets and paints the shadow pixels (where only
// the shadow is, or everywhere with ShadowOnly) in ShadowColor lightened by Level, keeping the
// image's own alpha elsewhere. Enlarge first grows the canvas by
// max(2 * max(|dx|, |dy|) + trunc(5 * Radius), 1) each way, the image centred.
void IEAddSoftShadowAlpha(TIEBitmap* Bitmap, int32_t OffsetX, int32_t OffsetY, double Radius, bool Enlarge,
                          TRGB ShadowColor, const TIEProgressEvent& OnProgress, void* Sender, int32_t Level,
                          bool ShadowOnly);
// The same shadow laid under the image: partly transparent pixels are composited over it.
void IEAddSoftShadowComposite(TIEBitmap* Bitmap, int32_t OffsetX, int32_t OffsetY, double Radius, bool Enlarge,
                              TRGB ShadowColor, const TIEProgressEvent& OnProgress, void* Sender, int32_t Level,
                              bool ShadowOnly);
// Shadows of an object in the inclusive rectangle; the canvas never grows. Radius 0 uses the
// built-in "Blur" kernel. Each returns the margin by which the caller widens the object's area.
int32_t IEAddSoftShadowInRect(TIEBitmap* Bitmap, int32_t OffsetX, int32_t OffsetY, double Radius, int32_t x1,
                              int32_t y1, int32_t x2, int32_t y2, uint8_t Shade, bool PaintOver);
int32_t IEAddSoftShadowInRectGray(TIEBitmap* Bitmap, int32_t OffsetX, int32_t OffsetY, double Radius, int32_t x1,
                                  int32_t y1, int32_t x2, int32_t y2, uint8_t Shade, int32_t Opacity);
// As the gray variant, with the shadow weakened where image and shadow are both dense.
int32_t IEAddSoftShadowInRectShade(TIEBitmap* Bitmap, int32_t OffsetX, int32_t OffsetY, double Radius, int32_t x1,
                                   int32_t y1, int32_t x2, int32_t y2, uint8_t Shade, int32_t Opacity);
// The rectangle shadows over colour rows that are not a TIEBitmap's: Bits is the top row, Stride
// the bytes from one row to the next, PixelBytes (3 or more) the bytes of a pixel, blue, green and
// red first; Alpha is an 8-bit gray bitmap of the colour's size. The same bytes as the variants
// above give on a 24-bit bitmap.
struct TIEColourRows {
    uint8_t* Bits = nullptr;
    ptrdiff_t Stride = 0;
    int32_t PixelBytes = 3;
};
enum class TIERectShadowKind { Paint, Gray, Shade };
int32_t IEAddSoftShadowInRectRows(const TIEColourRows& Colour, TIEBitmap* Alpha, TIERectShadowKind Kind,
                                  int32_t OffsetX, int32_t OffsetY, double Radius, int32_t x1, int32_t y1, int32_t x2,
                                  int32_t y2, uint8_t Shade, bool PaintOver, int32_t Opacity);
// Pixels of columns x1..x2-1 and rows y1..y2-1 (right and bottom capped at the size) whose red,
// green and blue each lie within MinColor..MaxColor get the alpha Alpha. 1-bit images: the white
// pixels when MinColor's red is above 0, else the black ones.
void IESetTransparentColors(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TRGB MinColor,
                            TRGB MaxColor, uint8_t Alpha, const TIEProgressEvent& OnProgress = {},
                            void* Sender = nullptr);
// Makes the area between each image corner and a cubic curve of the radii transparent.
void IERoundCorners(TIEBitmap* Bitmap, int32_t RadiusX, int32_t RadiusY);

// Image operations that the viewer, the editors and the import windows share: flattening an
// alpha channel onto a colour, making the corner colour transparent, copying 24-bit bitmaps,
// the page count of the shown file and its EXIF date.
#pragma once

#include <QString>

#include <cstdint>

class TIEBitmap;
class TIOParamsVals;

using TDateTime = double;

// Only for a bitmap with an alpha channel: a 24-bit bitmap is blended onto background
// (TColor), every channel bg + floor((v - bg) * alpha / 256); the alpha channel is removed.
void FlattenAlphaOnColor(TIEBitmap& bitmap, uint32_t background);
// Pixels of exactly the bottom-right pixel's colour get alpha 0; others stay opaque. Nothing
// for an empty bitmap or one that already has an alpha channel.
void MakeCornerColorTransparent(TIEBitmap& bitmap);
// Row by row between two 24-bit bitmaps of one size, else a plain assignment.
void CopyIEBitmap24(TIEBitmap& source, TIEBitmap& dest);
// The TIFF page count or the GIF frame count of a multi-page file, else 1.
int32_t GetImagePageCount(const TIOParamsVals& params);
// The file's EXIF photo date; 0 without one or on any error.
TDateTime ReadExifDateTime(const QString& path);

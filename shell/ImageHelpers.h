// Image operations that the viewer, the editors and the import windows share: flattening an
// alpha channel onto a colour, making the corner colour transparent, copying 24-bit bitmaps,
// the page count of the shown file and its EXIF date.
#pragma once

#include <QString>

#include <cstdint>
#include <filesystem>
#include <functional>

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
// Days since 1899-12-30; 0 for any conversion or range error of "YYYY:MM:DD HH:MM:SS".
TDateTime ParseExifDateTime(const QString& text);
// The EXIF photo date of a JPEG file; 0 when none.
TDateTime ReadJpegExifDate(const QString& path);
// The file's EXIF photo date; 0 without one or on any error.
TDateTime ReadExifDateTime(const QString& path);
// The same for a file named as the file system names it (any bytes, not only UTF-8).
TDateTime ReadExifDateTimeOfFile(const std::filesystem::path& file);
// 24-bit only: the rectangle (x2, y2 exclusive, cut to the bitmap) is turned to one hue: each
// pixel's gray level (weighted, shr 8: 0..99) becomes the value of hue and saturation, then
// brightness is added to every channel. onProgress gets the percentage after each row.
void SepiaToneRect(TIEBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t hue,
                   int32_t saturation, int32_t brightness,
                   const std::function<void(void* sender, int32_t percent)>& onProgress = {});

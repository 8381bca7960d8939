// 1-bit conversions of the pixel container, nearest palette colour and row depth changes.
// 1-bit rows hold the leftmost pixel in the most significant bit; a set bit is white.
#pragma once

#include <cstdint>

class TIEBitmap;
class TIEQuantizer;
struct TRGB;
struct TIEIOProgress;

// Makes dest (already allocated 1-bit at source's size) a 1-bit image of source: a pixel is
// white when its luminance (21 R + 71 G + 8 B) div 100 is at least threshold. Threshold -1 is
// the luminance of the average colour capped at 175; -2 the maximum-entropy threshold of the
// gray histogram. A 1-bit source is copied.
void IEThresholdTo1bit(TIEBitmap* source, TIEBitmap* dest, int32_t threshold, TIEIOProgress* progress);
// In place, 24-bit to 1-bit by an 8 x 8 ordered dither of the gray value.
void IEConvertTo1bitDither(TIEBitmap* bitmap, TIEIOProgress* progress);
// In place, 24-bit to 1-bit through IEThresholdTo1bit.
void IEConvertTo1bitThreshold(TIEBitmap* bitmap, int32_t threshold, TIEIOProgress* progress);

// Index of the palette entry with the smallest sum of channel differences; the first wins a tie.
int32_t IEFindNearestColor(const TRGB* palette, int32_t unused, int32_t count, const TRGB& colour);

// Converts one row of pixelCount pixels: 24 to 8 or 4-bit indices through the quantizer (two per
// byte, first pixel in the high nibble); 1, 4 or 8-bit indices to 8-bit indices or to 24-bit
// through the palette; 8-bit values 0/1 to 1-bit; 1 to 4-bit (OR-ed, the caller zeroes dest);
// 32 to 24-bit by dropping the fourth byte; equal depths are copied. Returns the dest row's bytes,
// 0 for other pairs.
int32_t IEConvertRowBitDepth(const uint8_t* source, uint8_t* dest, int32_t sourceBits, TIEQuantizer* quantizer,
                             const TRGB* palette, int32_t pixelCount, int32_t destBits);

// The 8 x 8 ordered-dither matrix of the values 0 to 63, row by row.
extern const uint8_t IEBayer8[8][8];

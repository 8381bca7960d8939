// Colour kernels of the processing component and the read-only colour analyses.
// Packed colour triples hold blue in bits 0-7, green in 8-15 and red in 16-23 (the byte order of
// a 24-bit pixel read as an integer). Rectangles are x1..x2-1, y1..y2-1 (clamped to the bitmap)
// unless a function says otherwise. Progress, when an event is given, is reported after each row
// r of rows first..last as Trunc((r - first + 1) * (100 / (last - first + 0.5))).
#pragma once

#include "imaging/IEColorTypes.h"
#include "imaging/TIEIOProgress.h"

#include <array>
#include <cstdint>

class TIEBitmap;
class TIEMask;

// Parameters of IEApplyColorAdjust. Neutral: every integer 0, gamma 1.0, centre -1, excluded -1.
struct TIEColorAdjustParams {
    int32_t RedOffset = 0;
    int32_t GreenOffset = 0;
    int32_t BlueOffset = 0;
    int32_t Brightness = 0;
    int32_t Contrast = 0;
    int32_t Hue = 0;         // degrees
    int32_t Saturation = 0;  // percent change
    double Gamma = 1.0;
    // The colour contrast pivots around; -1 in all three: the image's average colour.
    int32_t CentreRed = -1;
    int32_t CentreGreen = -1;
    int32_t CentreBlue = -1;
    // Inclusive rectangle never written; all -1 excludes nothing.
    int32_t ExcludedX1 = -1;
    int32_t ExcludedY1 = -1;
    int32_t ExcludedX2 = -1;
    int32_t ExcludedY2 = -1;
};

// One level of IECalcHistogram.
struct TIEHistogramEntry {
    int32_t Red = 0;
    int32_t Green = 0;
    int32_t Blue = 0;
    int32_t Gray = 0;
    int32_t Sum = 0;  // Red + Green + Blue
};
using TIEHistogram = std::array<TIEHistogramEntry, 256>;

// 16.16 fixed-point contrast factor: (1 - sqrt(-amount) / 30) below 0, amount / 60 + 1 otherwise.
int32_t IEContrastFactor(int32_t amount);

// Brightness, channel offsets, contrast, saturation, hue and gamma in one pass from source to
// dest (both 24-bit, may be the same bitmap). The rectangle is inclusive here (x2, y2 clamped to
// dest's last column and row). abortFlag, when given, is read after each row; non-zero stops.
void IEApplyColorAdjust(TIEBitmap* source, TIEBitmap* dest, TIEColorAdjustParams params, int32_t x1, int32_t y1,
                        int32_t x2, int32_t y2, const volatile uint8_t* abortFlag = nullptr);

// 24-bit only: each channel v := clamp(centre + (v - centre) * factor div 65536).
void IEContrastRect(TIEBitmap* bitmap, int32_t amount, int32_t centreR, int32_t centreG, int32_t centreB, int32_t x1,
                    int32_t y1, int32_t x2, int32_t y2, const TIEProgressEvent& onProgress = {},
                    void* sender = nullptr);
// 24-bit only: gray = (R wR + G wG + B wB) div 100 with IEGrayWeights, into all three channels.
void IEConvertToGrayRect(TIEBitmap* bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                         const TIEProgressEvent& onProgress = {}, void* sender = nullptr);
// Every pixel format; a paletted image has its whole palette inverted whatever the rectangle.
void IENegativeRect(TIEBitmap* bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                    const TIEProgressEvent& onProgress = {}, void* sender = nullptr);

// Hue in degrees (below 0: +360, above 359: -360, once); sat and val 0..99.
void IEHSV2RGB(TRGB& triple, int32_t hue, int32_t sat, int32_t val);
// table[i] = clamp(Round(255 * (i / 255) ^ (1 / gamma))).
void IEBuildGammaTable(double gamma, uint8_t table[256]);

// Mean of the row means, truncated at both stages; 0, 0, 0 for an empty image.
void IEGetAverageRGB(TIEBitmap* bitmap, int32_t& r, int32_t& g, int32_t& b);
// The same over about a hundred evenly spaced rows; 128, 128, 128 when reading fails.
void IEGetAverageRGBFast(TIEBitmap* bitmap, int32_t& r, int32_t& g, int32_t& b);

// 24-bit only (otherwise hist is untouched): counts of each level per channel and of the gray
// level (77 R + 150 G + 29 B) shr 8 over rows sampled every max(1, (y2 - y1) div N) rows,
// N = 1000 when fine, else 500; only pixels inside a non-empty mask count.
void IECalcHistogram(TIEBitmap* bitmap, TIEHistogram& hist, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                     TIEMask* mask, bool fine);
// Distinct colours in the rectangle of a 24-bit image; 0 for any other format.
int32_t IECountColorsRect(TIEBitmap* bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2);

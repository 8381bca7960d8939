// Small stateless helpers of the imaging core: row lengths, bit and byte arithmetic, folders,
// the physical-memory query behind the pixel container's storage threshold, alpha checks,
// powers and angles, the geometry tests of the vector layer and the view's scroll-bar and
// mouse-wheel settings. Nothing here draws: painting helpers live on the Qt side.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

#include "platform/core/TBitmap.h"

class TIEBitmap;
class TStream;

// Scroll settings of one scroll bar of a view.
struct TIEScrollBarParams {
    int32_t LineIncrement = -1;  // multiplier of the view's line step; -1 = the line step itself
    int32_t PageIncrement = -1;  // page step in line steps; -1 = one client height or width
    bool TrackThumb = true;      // false: scroll only when the thumb is released
};

// Mouse-wheel settings of a view.
struct TIEMouseWheelParams {
    bool ReverseWheel = false;
    uint8_t WheelAction = 2;   // 0 nothing, 1 scroll, 2 zoom
    uint8_t StepMode = 1;      // 0 absolute amount, 1 percentage
    int32_t StepAmount = 8;
    int32_t ZoomAtCursor = 0;  // 0 zoom about the view's centre, else about the mouse position
};

// ---- Bits, bytes and pixel rows ----

// Row length in bytes of width pixels of bitsPerPixel bits, rows padded to alignment bits:
// ((width * bpp + alignment - 1) / alignment) * (alignment / 8). Computed in 64 bits, so it
// cannot overflow for any 32-bit width and bit count; 0 for a negative width or bit count or an
// alignment below 8.
int64_t IEBitmapRowLen(int64_t width, int32_t bitsPerPixel, int32_t alignment = 32);

// Bits per pixel of a platform bitmap format: 1, 4, 8, 15, 16, 24, 32; 0 for device and custom.
int32_t IETPixelFormatBitCount(TPixelFormat format);
int64_t IETPixelFormatRowLen(int64_t width, TPixelFormat format);
// Length of the run of set bits that starts at the lowest set bit (the width of a colour
// bit-field mask); 0 for 0.
int32_t IEMaskBitCount(uint32_t mask);
// -1 for 0; the bit's index when exactly one bit is set; else one more than the index of the
// highest set bit (16 gives 4, 17 gives 5, 255 gives 8).
int32_t IEMaskBitShift(uint32_t mask);
void IEReverseByteBits(uint8_t& value);
void IEReverseDWordBits(uint32_t& value);
uint16_t IESwapWord(uint16_t value);
uint32_t IESwapDWord(uint32_t value);
// The value with its bytes reversed when swap is true (a big-endian file on this machine), else
// unchanged.
uint16_t IESwapWordIf(uint16_t value, bool swap);
uint32_t IESwapDWordIf(uint32_t value, bool swap);
// Gives the bitmap the 256-entry gray ramp as its colour table.
void IESetGrayPalette(TBitmap* bitmap);

// ---- Files, windows and the system ----

// Total physical memory (available = false) or the memory now available (true), in bytes.
// The total is capped at 4,000,000,000 bytes and cached once the same value came back four times
// in a row; the available size is neither cached nor capped. 0 when the system does not say.
int64_t IEGetMemorySize(bool available);
// Forgets the cached total, so that the next queries ask the system again.
void IEResetMemorySizeCache();
bool IEDirectoryExists(const std::string& path);
// Creates the folder and its missing parents. Throws EPlinderError "Cannot Create Directory" for
// an empty path; one trailing '/' is ignored; a path of two characters or fewer and an existing
// folder are left alone; a folder that cannot be created is not reported.
void IEForceDirectories(const std::string& path);
bool IEIsMMXSupported();
// The system questions the imaging dialogs ask: this system always counts as a current one, and a
// session is never treated as remote (drawing is never cut down for a slow display link).
bool IEIsWindows2000OrLater();
bool IEIsRemoteSession();
bool IEFileExists(const std::string& name);

struct TGUID {
    uint32_t D1 = 0;
    uint16_t D2 = 0;
    uint16_t D3 = 0;
    uint8_t D4[8] = {};
};
// "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" in lower case.
std::string IEGUIDToString(const TGUID& guid);

// ---- Alpha ----

// True when a 24-bit bitmap's alpha channel holds a value other than 255 in one of the rows
// 0, 3, 6, ...; false for nullptr, no alpha channel or another format.
bool IEAlphaHasTransparency(TIEBitmap* bitmap);
// Blends the first rows rows (all when rows < 1) of a 24-bit bitmap with alpha onto the colour
// (a platform colour, red in the low byte): channel c with alpha a and colour channel k becomes
// k + floor((c - k) * a / 256) where a is not 255. Then removes the alpha channel.
void IEFlattenAlphaOnColor(TIEBitmap* bitmap, uint32_t colour, int32_t rows);

// ---- Screen resolution ----

// pixels * IEScreenPPI / 96 rounded half to even when IEScreenPPI is above 96, else pixels.
int32_t GetDPIScaled(int32_t pixels);

// ---- Numbers and angles ----

double IEIntPower(double base, int32_t n);
double IEPower(double base, double exponent);
double IEFastPower(double base, double exponent);
double IEArcTan2(double y, double x);
// Arc sine; 0 for 1 and -1.
double IEArcSin(double x);
// Angle between (x2 - x1, y2 - y1) and (x3 - x2, y3 - y2) as the arc sine of their normalised dot
// product; 0 when a vector has length 0 or the quotient's magnitude exceeds 1.
double IEAngleBetween(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3);
double IEAngleBetweenF(float x1, float y1, float x2, float y2, float x3, float y3);
// Scales (width, height) to fit the box keeping the aspect; each side at least 1. Leaves the
// outputs untouched when width or height is 0.
void IEFitSize(int32_t width, int32_t height, int32_t boxWidth, int32_t boxHeight, int32_t& newWidth, int32_t& newHeight);

// ---- Geometry (integer coordinates, borders inclusive) ----

bool IEPointInRect(int32_t x, int32_t y, int32_t left, int32_t top, int32_t right, int32_t bottom);
bool IEPointInNormalizedRect(int32_t x, int32_t y, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// 1 when the x range of (x1, x2) meets [left, right] and the y range of (y1, y2) meets
// [top, bottom]; else 0.
int32_t IERectsOverlap(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t left, int32_t top, int32_t right, int32_t bottom);
// 1 when the second rectangle crosses the first's border, 2 when it lies inside, else 0.
int32_t IERectContainment(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t l2, int32_t t2, int32_t r2, int32_t b2);
// Grows a rectangle (any type with Left, Top, Right, Bottom) to include the point.
template <typename Rect>
void IEExtendRect(Rect& rect, int32_t x, int32_t y)
{
    if (x < rect.Left) rect.Left = x;
    if (x > rect.Right) rect.Right = x;
    if (y < rect.Top) rect.Top = y;
    if (y > rect.Bottom) rect.Bottom = y;
}
// Moves the end point so that the line from (x0, y0) is horizontal, vertical or diagonal.
void IESnapLineTo45(int32_t x0, int32_t y0, int32_t& x1, int32_t& y1);
// Sign (1, 0, -1) of the cross product of a->b and a->p.
int32_t IETriangleSide(int32_t ax, int32_t ay, int32_t bx, int32_t by, int32_t px, int32_t py);
// True inside and at the corners; a point on an edge but not at a corner counts as outside.
bool IEPointInTriangle(int32_t x, int32_t y, int32_t ax, int32_t ay, int32_t bx, int32_t by, int32_t cx, int32_t cy);
double IEDistance(double x1, double y1, double x2, double y2);
// Distance to the infinite line through the two points (to the point when they are equal).
double IEPointLineDistance(int32_t x, int32_t y, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// 99999 outside the segment's bounding box, else the line distance.
double IEPointSegmentBoxDistance(int32_t x, int32_t y, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// Distance to the segment; 1,000,000 when the nearest end is 45,001 or more away on an axis.
double IEPointSegmentDistance(int32_t x, int32_t y, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// Smallest distance from (x, y) to the polyline after mapping each point (any type with X and Y)
// to round((p - origin) * scale + offset); closed adds the segment from the last point to the
// first. 1,000,000 for fewer than one point or no segment.
template <typename Point>
double IEPointPolylineDistance(int32_t x, int32_t y, const Point* points, int32_t count, double originX,
    double originY, double offsetX, double offsetY, double scaleX, double scaleY, bool closed)
{
    if (!points || count < 1)
        return 1000000;
    auto mapX = [&](const Point& p) { return static_cast<int32_t>(std::lround((p.X - originX) * scaleX + offsetX)); };
    auto mapY = [&](const Point& p) { return static_cast<int32_t>(std::lround((p.Y - originY) * scaleY + offsetY)); };
    double best = 1000000;
    for (int32_t i = 1; i < count; ++i) {
        const double d = IEPointSegmentDistance(x, y, mapX(points[i - 1]), mapY(points[i - 1]), mapX(points[i]), mapY(points[i]));
        if (d < best)
            best = d;
    }
    if (closed && count > 1) {
        const double d = IEPointSegmentDistance(x, y, mapX(points[count - 1]), mapY(points[count - 1]), mapX(points[0]), mapY(points[0]));
        if (d < best)
            best = d;
    }
    return best;
}

// Writes count points of the cubic Bezier curve P0 P1 P2 P3 (any type with X and Y) at
// t = 1/count, 2/count, ..., 1, each coordinate rounded half to even; P0 itself is not written.
// Nothing for count < 1.
template <typename Point>
void IEBezierPoints(const Point& P0, const Point& P1, const Point& P2, const Point& P3, Point* Points, int32_t count)
{
    for (int32_t i = 1; i <= count; ++i) {
        const double t = double(i) / count;
        const double t2 = t * t, t3 = t2 * t;
        const double k0 = 1 - 3 * t + 3 * t2 - t3, k1 = 3 * t - 6 * t2 + 3 * t3, k2 = 3 * t2 - 3 * t3;
        Points[i - 1].X = static_cast<decltype(Points[i - 1].X)>(
            std::nearbyint(P0.X * k0 + P1.X * k1 + P2.X * k2 + P3.X * t3));
        Points[i - 1].Y = static_cast<decltype(Points[i - 1].Y)>(
            std::nearbyint(P0.Y * k0 + P1.Y * k1 + P2.Y * k2 + P3.Y * t3));
    }
}

// ---- Text ----

// The number in the text, with "." or "," as its decimal separator (numbers are read in the C
// locale, so the other separator is tried when the first reading fails); def when neither reads.
double IEStrToFloatDef(const std::string& text, double def);
// General format with 15 significant digits, "." as separator, no trailing zeros; an exponent is
// written as "E" with its sign only when negative and no leading zeros (1E-5, 1E20).
void IEFloatToStrDot(std::string& text, double value);
std::string IEFloatToStrDot(double value);
// Every "%1%" of the template replaced by first (also when empty); then every "%2%", "%3%" and
// "%4%" by second, third and fourth, each only when that value is not empty.
void IEReplacePlaceholders(const std::string& templ, const std::string& first, const std::string& second,
                           const std::string& third, const std::string& fourth, std::string& result);
void IEIntToStr(int32_t value, std::string& text);
// count bytes from the 1-based start; a start below 1 counts as 1, a count past the end is cut,
// a start past the end or a count below 1 gives "".
void IECopyString(const std::string& text, int32_t start, int32_t count, std::string& result);

// Appends the bytes from the stream's position to its end to text in Base64 (standard alphabet,
// "=" fill), lineLength / 4 groups of four characters to a line, each line ended by "\n" (the
// last one too). An empty stream appends nothing.
void IEWriteBase64Lines(TStream& stream, std::string& text, int32_t lineLength);

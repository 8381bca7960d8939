/*
 * Supplies small helpers for the imaging code: row sizes, memory figures, bit and byte order, file
 * checks, alpha flattening, powers and angles, hit tests, base64 and number text. Larger helpers
 * build on smaller ones, so a change to IEBitmapRowLen, IEIntPower, IETriangleSide or ReadFloat
 * reaches their callers too. The total-memory cache is the state that calls share and change, and
 * one mutex guards it. Unusable input is generally answered with a plain value such as 0, false or
 * a caller's default, while IEForceDirectories throws on an empty path.
 */
#include "imaging/IEHelpers.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <string_view>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sys/stat.h>
#include <sys/sysinfo.h>

#include "imaging/CoreServices.h"
#include "imaging/TIEBitmap.h"
#include "platform/core/Streams.h"

// Bytes in one row, padded up to a whole number of alignment units, with alignment given in bits.
// Ten 24-bit pixels are 240 bits: alignment 32 gives (271 / 32) * 4 = 32 bytes, alignment 8 gives
// 30.
int64_t IEBitmapRowLen(int64_t width, int32_t bitsPerPixel, int32_t alignment)
{
    // An alignment below 8 would make alignment / 8 zero, and zero itself would divide by zero.
    if (width < 0 || bitsPerPixel < 0 || alignment < 8)
        return 0;
    const int64_t bits = width * bitsPerPixel;  // < 2^63 for a 32-bit width
    if (alignment == 32)
        return ((bits + 31) / 32) * 4;
    return ((bits + alignment - 1) / alignment) * (alignment / 8);
}

// ---- Memory size ----

namespace {
std::mutex gMemoryCacheLock;
// -1 stands for no reading yet; it can't equal a real total, so the first reading starts a new
// count.
int64_t gMemoryCacheValue = -1;
// How many readings in a row gave gMemoryCacheValue.
int32_t gMemoryCacheCount = 0;

int64_t AskTotalMemory()
{
    struct sysinfo info {};
    if (sysinfo(&info) != 0)
        return 0;
    // The kernel counts RAM in blocks of mem_unit bytes, so both factors are widened before
    // multiplying.
    return static_cast<int64_t>(info.totalram) * static_cast<int64_t>(info.mem_unit);
}

int64_t AskAvailableMemory()
{
    // MemAvailable counts reclaimable caches; free RAM alone understates what can be had.
    if (FILE* f = std::fopen("/proc/meminfo", "r")) {
        char line[256];
        // Stays -1 unless the wanted line is found, which sends the function on to the sysinfo
        // fallback.
        long long kib = -1;
        while (std::fgets(line, sizeof line, f)) {
            if (std::sscanf(line, "MemAvailable: %lld kB", &kib) == 1)
                break;
        }
        std::fclose(f);
        if (kib >= 0)
            return static_cast<int64_t>(kib) * 1024;
    }
    struct sysinfo info {};
    if (sysinfo(&info) != 0)
        return 0;
    return static_cast<int64_t>(info.freeram) * static_cast<int64_t>(info.mem_unit);
}
}  // namespace

// The available figure is read afresh on each call, without lock or cap. The total is capped at
// 4000000000 and trusted only after four equal readings in a row, so from the fifth call on the
// system is no longer asked.
int64_t IEGetMemorySize(bool available)
{
    if (available)
        return AskAvailableMemory();
    std::lock_guard lock(gMemoryCacheLock);
    // The test for > 0 keeps a failed reading, which comes back as 0, from ever being served from
    // the cache.
    if (gMemoryCacheValue > 0 && gMemoryCacheCount >= 4)
        return gMemoryCacheValue;
    int64_t total = AskTotalMemory();
    if (total > 4000000000LL)
        total = 4000000000LL;
    if (total == gMemoryCacheValue) {
        ++gMemoryCacheCount;
    } else {
        // A different total restarts the count, this reading being the first of the new run.
        gMemoryCacheValue = total;
        gMemoryCacheCount = 1;
    }
    return total;
}

// Makes the next total-memory query ask the system again, with four equal readings needed before
// caching resumes.
void IEResetMemorySizeCache()
{
    std::lock_guard lock(gMemoryCacheLock);
    gMemoryCacheValue = -1;
    gMemoryCacheCount = 0;
}

// ---- Bits and bytes ----

int32_t IETPixelFormatBitCount(TPixelFormat format)
{
    switch (format) {
    case pf1bit: return 1;
    case pf4bit: return 4;
    case pf8bit: return 8;
    case pf15bit: return 15;
    case pf16bit: return 16;
    case pf24bit: return 24;
    case pf32bit: return 32;
    default: return 0;
    }
}

// Rows are padded to 32 bits. A format outside the table above has a bit count of 0 and so a row
// length of 0.
int64_t IETPixelFormatRowLen(int64_t width, TPixelFormat format)
{
    return IEBitmapRowLen(width, IETPixelFormatBitCount(format), 32);
}

// Length of the lowest unbroken run of ones. 0x07E0 is shifted down to 0x3F and gives 6; ones
// above a gap are not counted, so binary 1011 gives 2.
int32_t IEMaskBitCount(uint32_t mask)
{
    // A zero mask has no bit to stop the first loop, which would then run forever.
    if (mask == 0)
        return 0;
    while (!(mask & 1))
        mask >>= 1;
    int32_t n = 0;
    while (mask & 1) {
        ++n;
        mask >>= 1;
    }
    return n;
}

int32_t IEMaskBitShift(uint32_t mask)
{
    // With no bit set, the search below would pass bit 0 and shift by a negative count.
    if (mask == 0)
        return -1;
    int32_t highest = 31;
    while (!(mask & (1u << highest)))
        --highest;
    return (mask & (mask - 1)) == 0 ? highest : highest + 1;
}

void IEReverseByteBits(uint8_t& value)
{
    // Built once, on the first call; the language makes the initialisation of a local static
    // thread-safe. Entry 0x13 (00010011) holds 0xC8 (11001000).
    static const auto table = [] {
        std::array<uint8_t, 256> t{};
        for (int i = 0; i < 256; ++i) {
            uint8_t r = 0;
            for (int b = 0; b < 8; ++b)
                if (i & (1 << b))
                    r = static_cast<uint8_t>(r | (0x80 >> b));
            t[static_cast<size_t>(i)] = r;
        }
        return t;
    }();
    value = table[value];
}

void IEReverseDWordBits(uint32_t& value)
{
    uint32_t r = 0;
    for (int b = 0; b < 32; ++b)
        if (value & (1u << b))
            r |= 0x80000000u >> b;
    value = r;
}

uint16_t IESwapWord(uint16_t value)
{
    // The operands are promoted to int, so the left shift leaves bits above 15 that the cast
    // drops: 0x1234 becomes 0x123412, then 0x3412.
    return static_cast<uint16_t>((value >> 8) | (value << 8));
}

uint32_t IESwapDWord(uint32_t value)
{
    // The outer bytes need no mask because the unsigned shifts push everything else out; the two
    // middle ones do. 0x11223344 becomes 0x44332211.
    return (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
}

uint16_t IESwapWordIf(uint16_t value, bool swap)
{
    return swap ? IESwapWord(value) : value;
}

uint32_t IESwapDWordIf(uint32_t value, bool swap)
{
    return swap ? IESwapDWord(value) : value;
}

// Entry i gets i in all three colour channels, so an 8-bit pixel value is shown as its own gray
// level.
void IESetGrayPalette(TBitmap* bitmap)
{
    if (!bitmap)
        return;
    TPaletteEntry gray[256];
    for (int i = 0; i < 256; ++i)
        gray[i] = {uint8_t(i), uint8_t(i), uint8_t(i), 0};
    bitmap->SetPaletteEntries(gray, 256);
}

// ---- Files and the system ----

bool IEDirectoryExists(const std::string& path)
{
    // stat follows symbolic links, so a link to a directory counts as one.
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Works from the leaf up to the first parent that exists, then creates directories on the way back
// down. For /tmp/a/b with only /tmp present, the nested call makes /tmp/a before this one makes b.
// The result of mkdir is not reported, so a caller that must know has to test the directory
// afterwards.
void IEForceDirectories(const std::string& path)
{
    if (path.empty())
        throw EPlinderError("Cannot Create Directory");
    std::string dir = path;
    // Without this, the last slash would be the trailing one and the parent would be the same
    // directory again.
    if (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    if (dir.size() <= 2 || IEDirectoryExists(dir))
        return;
    const auto slash = dir.find_last_of('/');
    // A slash at position 0 belongs to the root, which needs no creating and ends the recursion.
    if (slash != std::string::npos && slash > 0)
        IEForceDirectories(dir.substr(0, slash));
    ::mkdir(dir.c_str(), 0777);
}

int32_t GetDPIScaled(int32_t pixels)
{
    if (IEScreenPPI <= 96)
        return pixels;
    // Ties go to the even number in the default rounding mode: 10 pixels at 120 PPI are 12.5 and
    // give 12.
    return static_cast<int32_t>(std::nearbyint(double(pixels) * IEScreenPPI / 96));
}

bool IEIsWindows2000OrLater()
{
    return true;
}

bool IEIsRemoteSession()
{
    return false;
}

bool IEFileExists(const std::string& name)
{
    // Anything that exists and is not a directory passes, devices and pipes included.
    struct stat st {};
    return !name.empty() && ::stat(name.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool IEIsMMXSupported()
{
#if defined(__x86_64__) || defined(__i386__)
    return __builtin_cpu_supports("mmx");
#else
    return false;
#endif
}

std::string IEGUIDToString(const TGUID& g)
{
    // The text takes 38 characters plus the terminator.
    char text[40];
    std::snprintf(text, sizeof text, "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", g.D1, g.D2, g.D3, g.D4[0],
        g.D4[1], g.D4[2], g.D4[3], g.D4[4], g.D4[5], g.D4[6], g.D4[7]);
    return text;
}

// ---- Alpha ----

bool IEAlphaHasTransparency(TIEBitmap* bitmap)
{
    if (!bitmap || !bitmap->HasAlphaChannel() || bitmap->PixelFormat() != ie24BGR)
        return false;
    TIEBitmap* alpha = bitmap->GetAlphaChannel();
    const int32_t width = alpha->Width();
    // Looks at rows 0, 3, 6 and so on, which keeps the scan cheap. True is therefore certain,
    // while false speaks for the sampled rows alone.
    for (int32_t r = 0; r < alpha->Height(); r += 3) {
        const auto* row = static_cast<const uint8_t*>(alpha->Scanline(r));
        if (!row)
            return false;
        for (int32_t x = 0; x < width; ++x)
            if (row[x] != 255)
                return true;
    }
    return false;
}

namespace {
// Floor of a / 256 for negative numerators too.
int32_t FloorDiv256(int32_t a)
{
    // Plain division rounds towards zero; adding 255 first makes negatives round down. -1 gives
    // -1, -256 gives -1 and -257 gives -2.
    return a >= 0 ? a / 256 : -((-a + 255) / 256);
}
}  // namespace

// Blends the pixels over a solid colour and then drops the alpha channel. Fewer than 1 in rows
// means all of them; a smaller count limits the blending, but the channel is removed all the same.
void IEFlattenAlphaOnColor(TIEBitmap* bitmap, uint32_t colour, int32_t rows)
{
    if (!bitmap || !bitmap->HasAlphaChannel() || bitmap->PixelFormat() != ie24BGR)
        return;
    TIEBitmap* alpha = bitmap->GetAlphaChannel();
    // The colour carries red in its low byte, while the pixels are stored blue, green, red.
    const int32_t kr = colour & 0xFF, kg = (colour >> 8) & 0xFF, kb = (colour >> 16) & 0xFF;
    // The two images may differ in size, so the loops stay within the part they share.
    const int32_t height = std::min(bitmap->Height(), alpha->Height());
    const int32_t width = std::min(bitmap->Width(), alpha->Width());
    const int32_t count = rows < 1 ? height : std::min(rows, height);
    for (int32_t r = 0; r < count; ++r) {
        // Two images, one row each: a temporary-file image keeps its current row per image.
        const auto* a = static_cast<const uint8_t*>(alpha->Scanline(r));
        auto* p = static_cast<uint8_t*>(bitmap->Scanline(r));
        if (!a || !p)
            break;
        for (int32_t x = 0; x < width; ++x, p += 3) {
            const int32_t v = a[x];
            // Opaque pixels must be skipped, since the division is by 256: 255 over black would
            // come out as 254.
            if (v == 255)
                continue;
            // Moves from the background towards the pixel by v / 256. With background 100, pixel
            // 200 and v 128 the step is 50, giving 150. As v is below 256 the result stays between
            // the two values and fits a byte.
            p[0] = static_cast<uint8_t>(kb + FloorDiv256((p[0] - kb) * v));
            p[1] = static_cast<uint8_t>(kg + FloorDiv256((p[1] - kg) * v));
            p[2] = static_cast<uint8_t>(kr + FloorDiv256((p[2] - kr) * v));
        }
    }
    bitmap->RemoveAlphaChannel();
}

// ---- Numbers and angles ----

double IEIntPower(double base, int32_t n)
{
    // Widened before negating, because the lowest int32_t has no positive counterpart.
    int64_t e = n;
    const bool negative = e < 0;
    if (negative)
        e = -e;
    double result = 1;
    double square = base;
    while (e > 0) {
        if (e & 1)
            result *= square;
        square *= square;
        e >>= 1;
    }
    return negative ? 1 / result : result;
}

double IEPower(double base, double exponent)
{
    if (exponent == 0)
        return 1;
    if (base == 0 && exponent > 0)
        return 0;
    // Whole exponents go through multiplication, which also handles negative bases; the logarithm
    // below yields NaN for those. The limit keeps the cast to int32_t in range.
    if (std::trunc(exponent) == exponent && std::fabs(exponent) <= 2147483647.0)
        return IEIntPower(base, static_cast<int32_t>(exponent));
    return std::exp2(exponent * std::log2(base));
}

double IEFastPower(double base, double exponent)
{
    if (std::trunc(exponent) == exponent && std::fabs(exponent) < 2147483647.0) {
        const auto n = static_cast<int32_t>(exponent);
        // Differs from IEPower here: a zero base gives 0 for negative whole exponents too, where
        // IEPower ends up dividing by zero.
        if (base == 0)
            return n == 0 ? 1 : 0;
        switch (n) {
        case 0: return 1;
        case 1: return base;
        case 2: return base * base;
        case -1: return 1 / base;
        case -2: return 1 / (base * base);
        default: return IEIntPower(base, n);
        }
    }
    return std::exp2(exponent * std::log2(base));
}

double IEArcTan2(double y, double x)
{
    return std::atan2(y, x);
}

double IEArcSin(double x)
{
    if (x == 1 || x == -1)
        return 0;
    return std::asin(x);
}

namespace {
double AngleBetween(double x1, double y1, double x2, double y2, double x3, double y3)
{
    const double ux = x2 - x1, uy = y2 - y1, vx = x3 - x2, vy = y3 - y2;
    const double lengths = std::hypot(ux, uy) * std::hypot(vx, vy);
    // Two equal neighbouring points make a side of length zero, and the division below would give
    // NaN.
    if (lengths == 0)
        return 0;
    const double q = (ux * vx + uy * vy) / lengths;
    if (std::fabs(q) > 1)
        return 0;
    return IEArcSin(q);
}
}  // namespace

double IEAngleBetween(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3)
{
    return AngleBetween(x1, y1, x2, y2, x3, y3);
}

double IEAngleBetweenF(float x1, float y1, float x2, float y2, float x3, float y3)
{
    return AngleBetween(x1, y1, x2, y2, x3, y3);
}

void IEFitSize(int32_t width, int32_t height, int32_t boxWidth, int32_t boxHeight, int32_t& newWidth, int32_t& newHeight)
{
    // The outputs are left untouched here, so callers should set them beforehand.
    if (width == 0 || height == 0)
        return;
    // The smaller ratio makes both sides fit, and it may exceed 1 and enlarge. 4000 x 3000 in an
    // 800 x 800 box takes 0.2 and gives 800 x 600.
    const double factor = std::min(static_cast<double>(boxHeight) / height, static_cast<double>(boxWidth) / width);
    // Truncation could bring the short side of a very thin image to 0, hence the floor of 1.
    newWidth = std::max<int32_t>(1, static_cast<int32_t>(width * factor));
    newHeight = std::max<int32_t>(1, static_cast<int32_t>(height * factor));
}

// ---- Geometry ----

bool IEPointInRect(int32_t x, int32_t y, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    // All four edges belong to the rectangle, right and bottom included.
    return left <= x && x <= right && top <= y && y <= bottom;
}

bool IEPointInNormalizedRect(int32_t x, int32_t y, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    return IEPointInRect(x, y, std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2));
}

// Two ranges meet when the larger start is not past the smaller end, so rectangles that merely
// touch overlap. The first may have its corners in any order; the second must have left <= right
// and top <= bottom.
int32_t IERectsOverlap(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    const bool xs = std::max(std::min(x1, x2), left) <= std::min(std::max(x1, x2), right);
    const bool ys = std::max(std::min(y1, y2), top) <= std::min(std::max(y1, y2), bottom);
    return xs && ys ? 1 : 0;
}

// Tests which edges of the second rectangle fall within the first one's ranges: 2 when all four
// do, 1 when one edge of a pair is in and the other out with the other axis meeting, 0 otherwise.
// Against 0..10 on both axes, x 5..15 with y 2..4 gives 1. A second rectangle that surrounds the
// first gives 0.
int32_t IERectContainment(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t l2, int32_t t2, int32_t r2, int32_t b2)
{
    const bool ax1 = left <= l2 && l2 <= right;
    const bool ax2 = left <= r2 && r2 <= right;
    const bool ay1 = top <= t2 && t2 <= bottom;
    const bool ay2 = top <= b2 && b2 <= bottom;
    const bool xx = ax1 != ax2;
    const bool yx = ay1 != ay2;
    if ((xx && (ay1 || ay2)) || ((ax1 || ax2) && yx) || (xx && yx))
        return 1;
    if (ax1 && ax2 && ay1 && ay2)
        return 2;
    return 0;
}

// Moves the end point so that the line from (x0, y0) is vertical, horizontal or exactly diagonal.
// An axis wins when its extent is more than twice the other; in between, the two extents are made
// equal.
void IESnapLineTo45(int32_t x0, int32_t y0, int32_t& x1, int32_t& y1)
{
    const int64_t dx = std::abs(static_cast<int64_t>(x0) - x1);
    const int64_t dy = std::abs(static_cast<int64_t>(y0) - y1);
    if (2 * dx < dy) {
        x1 = x0;
        return;
    }
    if (2 * dy < dx) {
        y1 = y0;
        return;
    }
    // From here on, changing one coordinate by the difference makes both extents equal:
    // (0,0)-(10,8) has e = 2 and ends at (10,10).
    const auto e = static_cast<int32_t>(std::abs(dx - dy));
    const int64_t sx = static_cast<int64_t>(x0) - x1;
    const int64_t sy = static_cast<int64_t>(y0) - y1;
    if (sx < 0 && sy < 0) {
        if (dx >= dy) y1 += e; else x1 += e;
    } else if (sx >= 1 && sy >= 1) {
        // With both coordinates below the start, adding e shortens the longer extent, so
        // (0,0)-(-10,-8) ends at (-8,-8). The other three directions lengthen the shorter one.
        if (dx >= dy) x1 += e; else y1 += e;
    } else if (sx >= 1) {
        if (dx >= dy) y1 += e; else x1 -= e;
    } else if (sy >= 1) {
        if (dx >= dy) y1 -= e; else x1 += e;
    }
}

// Sign of the cross product of AB and AP. For A (0,0) and B (10,0), the point (0,5) gives 50 and
// so 1; points on the line through A and B give 0. Coordinates are widened before subtracting, so
// the differences can't wrap.
int32_t IETriangleSide(int32_t ax, int32_t ay, int32_t bx, int32_t by, int32_t px, int32_t py)
{
    const int64_t cross = (static_cast<int64_t>(bx) - ax) * (static_cast<int64_t>(py) - ay)
        - (static_cast<int64_t>(by) - ay) * (static_cast<int64_t>(px) - ax);
    return cross > 0 ? 1 : cross < 0 ? -1 : 0;
}

bool IEPointInTriangle(int32_t x, int32_t y, int32_t ax, int32_t ay, int32_t bx, int32_t by, int32_t cx, int32_t cy)
{
    const int32_t s1 = IETriangleSide(ax, ay, bx, by, x, y);
    const int32_t s2 = IETriangleSide(bx, by, cx, cy, x, y);
    const int32_t s3 = IETriangleSide(cx, cy, ax, ay, x, y);
    // Equal signs mean the point is on the same side of all three edges, whichever way the corners
    // run.
    if (s1 == s2 && s2 == s3)
        return true;
    // Two zeros mean the point is on two edge lines at once, which is a corner. A point elsewhere
    // on an edge has a single zero and counts as outside.
    return (s1 == 0) + (s2 == 0) + (s3 == 0) >= 2;
}

double IEDistance(double x1, double y1, double x2, double y2)
{
    return std::hypot(x2 - x1, y2 - y1);
}

double IEPointLineDistance(int32_t x, int32_t y, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    // Equal end points define no line, and the formula below would divide 0 by 0.
    if (x1 == x2 && y1 == y2)
        return IEDistance(x, y, x1, y1);
    const double a = static_cast<double>(y1) - y2;
    const double b = static_cast<double>(x2) - x1;
    const double c = static_cast<double>(x1) * y2 - static_cast<double>(x2) * y1;
    // Distance to the endless line a*x + b*y + c = 0, not to the segment. For (0,0)-(10,0) and the
    // point (5,3) this is 30 / 10 = 3.
    return std::fabs(a * x + b * y + c) / std::sqrt(a * a + b * b);
}

double IEPointSegmentBoxDistance(int32_t x, int32_t y, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    // 99999 serves as "too far". The box of a horizontal or vertical segment has no thickness, so
    // only points on the segment itself get past this test.
    if (!IEPointInNormalizedRect(x, y, x1, y1, x2, y2))
        return 99999;
    return IEPointLineDistance(x, y, x1, y1, x2, y2);
}

double IEPointSegmentDistance(int32_t x, int32_t y, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    const double d0 = IEDistance(x, y, x1, y1);
    if (x1 == x2 && y1 == y2)
        return d0;
    const double bx = static_cast<double>(x2) - x1, by = static_cast<double>(y2) - y1;
    // Position of the point's projection along the segment: 0 at the first end, 1 at the second.
    // For (0,0)-(10,0) the point (13,4) has t = 1.3, so its distance is taken to the end (10,0),
    // which is 5.
    const double t = ((static_cast<double>(x) - x1) * bx + (static_cast<double>(y) - y1) * by) / (bx * bx + by * by);
    // Past an end, an offset of 45001 or more on either axis is reported as 1000000 instead of
    // being measured.
    auto near = [](int32_t px, int32_t py, int32_t qx, int32_t qy) {
        return std::abs(static_cast<int64_t>(px) - qx) < 45001 && std::abs(static_cast<int64_t>(py) - qy) < 45001;
    };
    if (t > 1)
        return near(x, y, x2, y2) ? IEDistance(x, y, x2, y2) : 1000000;
    if (t >= 0)
        return IEPointLineDistance(x, y, x1, y1, x2, y2);
    return near(x, y, x1, y1) ? d0 : 1000000;
}

// Appends to text without clearing it, and reads from the stream's current position to its end. A
// read that returns 0 or less counts as the end.
void IEWriteBase64Lines(TStream& stream, std::string& text, int32_t lineLength)
{
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Lines are whole groups of four characters, so 76 and 78 both give 19 groups; lengths below 4
    // still give one.
    const int32_t groupsPerLine = std::max(1, lineLength / 4);
    // The size must stay a multiple of 3, or a full buffer would end in a short group and put
    // padding in the middle of the output.
    uint8_t buffer[3 * 4096];
    int32_t groups = 0;
    for (;;) {
        // The buffer is filled whole before it is encoded, so only the stream's end can leave a
        // short group.
        int64_t n = 0;
        for (int64_t got = 1; n < int64_t(sizeof buffer) && got > 0; n += got)
            got = std::max<int64_t>(0, stream.Read(buffer + n, int64_t(sizeof buffer) - n));
        if (n <= 0)
            break;
        for (int64_t i = 0; i < n; i += 3) {
            const int64_t left = std::min<int64_t>(3, n - i);
            // Bytes past the end count as zero bits and '=' takes the place of their characters: a
            // lone 0x4D gives TQ==.
            const uint32_t v = uint32_t(buffer[i]) << 16 | (left > 1 ? uint32_t(buffer[i + 1]) << 8 : 0) |
                (left > 2 ? uint32_t(buffer[i + 2]) : 0);
            text += kAlphabet[(v >> 18) & 63];
            text += kAlphabet[(v >> 12) & 63];
            text += left > 1 ? kAlphabet[(v >> 6) & 63] : '=';
            text += left > 2 ? kAlphabet[v & 63] : '=';
            if (++groups == groupsPerLine) {
                text += '\n';
                groups = 0;
            }
        }
    }
    // Ends a partly filled last line. A full one already has its break, and an empty stream adds
    // nothing.
    if (groups > 0)
        text += '\n';
}

// ---- Numbers as text ----

namespace {

// Reads a number with a dot as decimal sign, whatever the locale. Blanks and a leading plus are
// removed first because from_chars accepts neither.
std::optional<double> ReadFloat(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be used up, so "12px" fails. from_chars also reads "inf" and "nan",
    // which the last test rejects.
    if (ec != std::errc{} || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

}  // namespace

double IEStrToFloatDef(const std::string& text, double def)
{
    if (auto v = ReadFloat(text))
        return *v;
    std::string swapped = text;
    // Only the first comma is changed: "1,5" reads as 1.5, while "1,234.5" becomes "1.234.5" and
    // falls back to def.
    if (auto comma = swapped.find(','); comma != std::string::npos)
        swapped[comma] = '.';
    else if (auto dot = swapped.find('.'); dot != std::string::npos)
        swapped[dot] = ',';
    if (auto v = ReadFloat(swapped))
        return *v;
    return def;
}

std::string IEFloatToStrDot(double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.15G", value);
    std::string text = buffer;
    // snprintf follows the C locale settings, which may use a comma as the decimal sign.
    std::replace(text.begin(), text.end(), ',', '.');
    // Shortens the exponent by dropping its plus sign and leading zeros: 1E+20 becomes 1E20 and
    // 1E-07 becomes 1E-7.
    if (auto e = text.find('E'); e != std::string::npos) {
        const std::string mantissa = text.substr(0, e);
        std::string exponent = text.substr(e + 1);
        std::string sign;
        if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) {
            if (exponent[0] == '-')
                sign = "-";
            exponent.erase(0, 1);
        }
        // The limit of size - 1 keeps one digit if the exponent is all zeros.
        exponent.erase(0, std::min(exponent.find_first_not_of('0'), exponent.size() - 1));
        text = mantissa + "E" + sign + exponent;
    }
    return text;
}

void IEFloatToStrDot(std::string& text, double value)
{
    text = IEFloatToStrDot(value);
}

namespace {

void ReplaceAll(std::string& text, std::string_view what, const std::string& with)
{
    // The search resumes after the inserted text, so a replacement that contains the placeholder
    // can't loop forever.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

}  // namespace

// %1% is replaced even by an empty string, whereas the other placeholders stay in the text when
// their value is empty. Replacement runs in order, so a %2% brought in by first is itself replaced
// by second.
void IEReplacePlaceholders(const std::string& templ, const std::string& first, const std::string& second,
                           const std::string& third, const std::string& fourth, std::string& result)
{
    std::string text = templ;
    ReplaceAll(text, "%1%", first);
    if (!second.empty())
        ReplaceAll(text, "%2%", second);
    if (!third.empty())
        ReplaceAll(text, "%3%", third);
    if (!fourth.empty())
        ReplaceAll(text, "%4%", fourth);
    // Assigned last, so result may be the same string as the template or a value.
    result = std::move(text);
}

void IEIntToStr(int32_t value, std::string& text)
{
    text = std::to_string(value);
}

// Positions count from 1, and a start below 1 is taken as 1. From "abcdef", start 3 and count 2
// give "cd"; a count reaching past the end stops at the end.
void IECopyString(const std::string& text, int32_t start, int32_t count, std::string& result)
{
    const int64_t from = std::max<int64_t>(start, 1) - 1;
    if (count < 1 || from >= int64_t(text.size())) {
        result.clear();
        return;
    }
    result = text.substr(size_t(from), size_t(count));
}

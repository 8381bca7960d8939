// Resampling engine: kernels against ImageMagick, exact edge cases of the two-pass algorithm,
// the fast and special paths, threaded against single-threaded results, and the work bitmaps.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "imaging/CoreServices.h"
#include "imaging/IEResample.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEDibbitmap.h"
#include "imaging/TIEThreadPool.h"
#include "support/pixels.h"
#include "support/temp_dir.h"

namespace resample_test {

namespace fs = std::filesystem;

namespace {

using Bitmap = std::unique_ptr<TIEBitmap>;

int32_t BytesPerRow(TIEBitmap& b)
{
    return (b.Width() * b.BitCount() + 7) / 8;
}

// A bitmap filled by fn(x, y, channel) -> byte; 1-bit images take fn(x, y, 0) != 0 as white.
template <typename Fn>
Bitmap Make(int32_t w, int32_t h, TIEPixelFormat format, Fn fn, bool inTempFile = false)
{
    auto b = std::make_unique<TIEBitmap>();
    if (inTempFile)
        b->SetSizeThreshold(1);
    EXPECT_TRUE(b->Allocate(w, h, format));
    const int32_t ch = format == ie24BGR ? 3 : 1;
    for (int32_t y = 0; y < h; ++y) {
        auto* row = static_cast<uint8_t*>(b->Scanline(y));
        if (format == ie1bit) {
            std::fill(row, row + b->RowLen(), 0);
            for (int32_t x = 0; x < w; ++x)
                if (fn(x, y, 0))
                    row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
        } else {
            for (int32_t x = 0; x < w; ++x)
                for (int32_t c = 0; c < ch; ++c)
                    row[x * ch + c] = static_cast<uint8_t>(fn(x, y, c));
        }
    }
    return b;
}

uint8_t Noise(int32_t x, int32_t y, int32_t c)
{
    uint32_t v = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u ^
                 static_cast<uint32_t>(c + 1) * 83492791u;
    v ^= v >> 13;
    v *= 0x5bd1e995u;
    return static_cast<uint8_t>(v >> 24);
}

// Noise in 64..191: no kernel overshoots it past 0 or 255, so where each program clamps between
// its passes does not matter.
uint8_t MidNoise(int32_t x, int32_t y, int32_t c)
{
    return static_cast<uint8_t>(64 + (Noise(x, y, c) >> 1));
}

Bitmap MakeNoise(int32_t w, int32_t h, TIEPixelFormat format = ie24BGR, bool inTempFile = false)
{
    return Make(w, h, format, Noise, inTempFile);
}

Bitmap Blank(int32_t w, int32_t h, TIEPixelFormat format = ie24BGR, uint8_t fill = 77)
{
    return Make(w, h, format, [fill](int32_t, int32_t, int32_t) { return fill; });
}

// Every pixel byte, rows top to bottom, row padding left out.
std::vector<uint8_t> Pixels(TIEBitmap& b)
{
    std::vector<uint8_t> out;
    const int32_t n = BytesPerRow(b);
    for (int32_t y = 0; y < b.Height(); ++y) {
        const auto* row = static_cast<const uint8_t*>(b.Scanline(y));
        out.insert(out.end(), row, row + n);
    }
    return out;
}

uint8_t At(TIEBitmap& b, int32_t x, int32_t y, int32_t c = 0)
{
    const int32_t ch = b.BitCount() / 8;
    return static_cast<const uint8_t*>(b.Scanline(y))[x * ch + c];
}

// ---- ImageMagick comparison ----

// How ImageMagick is made to sample exactly where we do along one axis. Our scale maps the
// first and last pixel centres onto each other ((d - 1) / (s - 1)); ImageMagick maps pixel
// areas. With a ratio of two odd numbers, padding the source by `pad` mirrored pixels on the
// left (and enough on the right) and resizing it to `size` makes ImageMagick's pixel q + i land
// on our pixel i; the padding also keeps its kernel away from its own edges.
struct TAxisPlan {
    int32_t pad = 0, padRight = 0, offset = 0, size = 0;
};

TAxisPlan PlanAxis(int32_t s, int32_t d, double support)
{
    TAxisPlan plan;
    if (s == 1) {
        plan.size = d;
        return plan;
    }
    const int32_t g = std::gcd(s - 1, d - 1);
    const int32_t p = (s - 1) / g, q = (d - 1) / g;
    EXPECT_TRUE(p % 2 == 1 && q % 2 == 1) << "sizes " << s << " -> " << d << " need an odd/odd ratio";
    const double r = double(p) / q;
    const int32_t margin = static_cast<int32_t>(std::ceil(support * std::max(r, 1.0))) + 2;
    for (int32_t m = 0;; ++m) {
        plan.offset = (q * (2 * m + 1) - 1) / 2;
        plan.pad = (p * (2 * m + 1) - 1) / 2;
        if (plan.pad >= margin)
            break;
    }
    for (int32_t size = plan.offset + d;; ++size) {
        if ((int64_t(size) * p) % q != 0)
            continue;
        const int32_t right = static_cast<int32_t>(int64_t(size) * p / q) - plan.pad - s;
        if (right >= margin) {
            plan.size = size;
            plan.padRight = right;
            return plan;
        }
    }
}

// Our edge rule: index -k reads pixel k, index n + k reads pixel n - 1 - k, then clamped.
int32_t Mirror(int32_t j, int32_t n)
{
    if (j < 0)
        j = -j;
    else if (j >= n)
        j = 2 * n - 1 - j;
    return std::clamp(j, 0, n - 1);
}

bool RunTool(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

using TPpm = plindertest::TRGBImage;

bool ReadPpm(const fs::path& path, TPpm& img)
{
    img = plindertest::ParsePnm(plindertest::ReadText(path));
    return !img.Empty();
}

using TempDir = plindertest::TTempDir;

struct TKernelCase {
    TResampleFilter filter;
    double support;
    std::vector<std::string> imOptions;  // what makes ImageMagick's filter ours
};

std::vector<std::string> StretchedSinc(double k, double support)
{
    // sinc(k a) windowed by sinc(a / 3), cut at support: ImageMagick's blur divides the
    // argument of both, so the window's support and the cut are scaled back by k.
    auto num = [](double v) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.10g", v);
        return std::string(buf);
    };
    return {"-define", "filter:filter=Sinc", "-define", "filter:window=Sinc",
            "-define", "filter:blur=" + num(1 / k), "-define", "filter:support=" + num(support * k),
            "-define", "filter:win-support=" + num(3 * k)};
}

// Each of our kernels against ImageMagick's implementation of the same kernel and support,
// on downscales by 3 and 5, upscales by 3 and 5/3, odd sizes and 1-pixel-wide images. The
// tolerance covers our 8-bit weights and the truncation of both passes; a wrong kernel, support
// or edge rule is off by tens of levels on this noise.
TEST(ResampleKernels, MatchImageMagickWithinTwoLevels)
{
    const std::string convert = plindertest::kConvert.string();
    if (!fs::exists(convert))
        GTEST_SKIP() << "ImageMagick (/usr/bin/convert) is not installed";
    const std::vector<TKernelCase> kernels = {
        {rfTriangle, 1, {"-filter", "Triangle"}},
        {rfHermite, 1, {"-filter", "Hermite"}},
        {rfBell, 1.5, {"-filter", "Quadratic"}},
        {rfBSpline, 2, {"-filter", "Spline"}},
        {rfLanczos3, 3, {"-filter", "Lanczos"}},
        {rfMitchell, 2, {"-filter", "Mitchell"}},
        {rfNearest, 1, {"-filter", "Box"}},
        {rfLinear, 1, {"-filter", "Triangle"}},
        {rfLanczos1, 1.5, StretchedSinc(1.04, 1.5)},
        {rfLanczos2, 2, StretchedSinc(1.0, 2)},
        {rfLanczos4, 1.5, StretchedSinc(1.125, 1.5)},
        {rfLanczos5, 1.5, StretchedSinc(0.99, 1.5)},
    };
    struct TSize {
        int32_t sw, sh, dw, dh;
    };
    const std::vector<TSize> sizes = {
        {31, 19, 11, 7},  // reduce by 3
        {21, 11, 5, 3},   // reduce by 5
        {4, 6, 10, 16},   // enlarge by 3
        {4, 7, 6, 11},    // enlarge by 5/3
        {1, 13, 3, 5},    // 1 pixel wide
        {7, 1, 3, 1},     // 1 pixel high
    };
    TempDir dir;
    for (const auto& k : kernels) {
        for (const auto& sz : sizes) {
            SCOPED_TRACE(IEResampleFilterName(k.filter) + " " + std::to_string(sz.sw) + "x" + std::to_string(sz.sh) +
                         " -> " + std::to_string(sz.dw) + "x" + std::to_string(sz.dh));
            Bitmap src = Make(sz.sw, sz.sh, ie24BGR, MidNoise);
            Bitmap ours = Blank(sz.dw, sz.dh);
            ResampleTwoPass(src.get(), ours.get(), k.filter);

            const TAxisPlan px = PlanAxis(sz.sw, sz.dw, k.support);
            const TAxisPlan py = PlanAxis(sz.sh, sz.dh, k.support);
            const int32_t pw = px.pad + sz.sw + px.padRight, ph = py.pad + sz.sh + py.padRight;
            const fs::path in = dir.Path() / "in.ppm", out = dir.Path() / "out.ppm";
            {
                std::ofstream f(in, std::ios::binary);
                f << "P6\n" << pw << " " << ph << "\n255\n";
                for (int32_t y = 0; y < ph; ++y)
                    for (int32_t x = 0; x < pw; ++x) {
                        const int32_t sx = Mirror(x - px.pad, sz.sw), sy = Mirror(y - py.pad, sz.sh);
                        const char rgb[3] = {static_cast<char>(MidNoise(sx, sy, 2)),
                                             static_cast<char>(MidNoise(sx, sy, 1)),
                                             static_cast<char>(MidNoise(sx, sy, 0))};
                        f.write(rgb, 3);
                    }
            }
            std::vector<std::string> args = {convert, in.string()};
            args.insert(args.end(), k.imOptions.begin(), k.imOptions.end());
            args.insert(args.end(), {"-resize", std::to_string(px.size) + "x" + std::to_string(py.size) + "!",
                                     "-depth", "8", out.string()});
            ASSERT_TRUE(RunTool(args));
            TPpm im;
            ASSERT_TRUE(ReadPpm(out, im));
            ASSERT_EQ(im.w, px.size);
            ASSERT_EQ(im.h, py.size);
            int32_t worst = 0;
            for (int32_t y = 0; y < sz.dh; ++y)
                for (int32_t x = 0; x < sz.dw; ++x)
                    for (int32_t c = 0; c < 3; ++c) {
                        const size_t at = (static_cast<size_t>(y + py.offset) * im.w + x + px.offset) * 3 + (2 - c);
                        worst = std::max(worst, std::abs(int32_t(At(*ours, x, y, c)) - int32_t(im.rgb[at])));
                    }
            EXPECT_LE(worst, 2);
        }
    }
}

// ---- Two-pass edge cases, exact ----

TEST(ResampleTwoPass, EdgeCasesOfTheTwoPassAlgorithm)
{
    {  // a 1 x 1 source leaves Dest unchanged; 1 x N is resampled
        Bitmap src = MakeNoise(1, 1);
        Bitmap dst = Blank(4, 4);
        ResampleTwoPass(src.get(), dst.get(), rfLanczos3);
        EXPECT_EQ(Pixels(*dst), Pixels(*Blank(4, 4)));
        Bitmap column = MakeNoise(1, 5);
        ResampleTwoPass(column.get(), dst.get(), rfTriangle);
        EXPECT_NE(Pixels(*dst), Pixels(*Blank(4, 4)));
        for (int32_t y = 0; y < 4; ++y)
            for (int32_t x = 1; x < 4; ++x)
                EXPECT_EQ(At(*dst, x, y), At(*dst, 0, y));
    }
    for (TResampleFilter f : {rfTriangle, rfLanczos3}) {  // equal sizes reproduce the source
        Bitmap src = MakeNoise(9, 6);
        Bitmap dst = Blank(9, 6);
        ResampleTwoPass(src.get(), dst.get(), f);
        EXPECT_EQ(Pixels(*dst), Pixels(*src)) << IEResampleFilterName(f);
    }
    {  // B-spline at equal size: weights 43, 171, 43 over 257, mirrored at both edges
        const uint8_t v[5] = {10, 200, 30, 250, 90};
        Bitmap src = Make(5, 2, ie24BGR, [&](int32_t x, int32_t, int32_t) { return v[x]; });
        Bitmap dst = Blank(5, 2);
        ResampleTwoPass(src.get(), dst.get(), rfBSpline);
        auto blur = [&](int32_t l, int32_t c, int32_t r) { return (43 * v[l] + 171 * v[c] + 43 * v[r]) / 257; };
        EXPECT_EQ(At(*dst, 0, 0), blur(1, 0, 1));  // tap -1 reads pixel 1
        EXPECT_EQ(At(*dst, 2, 1), blur(1, 2, 3));
        EXPECT_EQ(At(*dst, 4, 0), blur(3, 4, 4));  // tap n reads pixel n - 1
    }
    {  // a 2-pixel row to 3 with the triangle: ends kept, the middle their truncated average
        Bitmap src = Make(2, 2, ie24BGR, [](int32_t x, int32_t, int32_t c) { return x == 0 ? 10 + c : 101; });
        Bitmap dst = Blank(3, 2);
        ResampleTwoPass(src.get(), dst.get(), rfTriangle);
        for (int32_t c = 0; c < 3; ++c) {
            EXPECT_EQ(At(*dst, 0, 1, c), 10 + c);
            EXPECT_EQ(At(*dst, 1, 1, c), (10 + c + 101) / 2);
            EXPECT_EQ(At(*dst, 2, 1, c), 101);
        }
    }
    {  // negative lobes over a sharp edge clamp to 0 and 255
        Bitmap src = Make(8, 2, ie24BGR, [](int32_t x, int32_t, int32_t) { return x < 4 ? 255 : 0; });
        Bitmap dst = Blank(29, 2);
        ResampleTwoPass(src.get(), dst.get(), rfLanczos3);
        const auto px = Pixels(*dst);
        EXPECT_EQ(std::count(px.begin(), px.end(), 255) > 6, true);
        EXPECT_EQ(std::count(px.begin(), px.end(), 0) > 6, true);
    }
    {  // rfIEWic is exactly rfLanczos1 (no system scaler), also 1 pixel wide
        for (int32_t dw : {1, 13}) {
            Bitmap src = MakeNoise(20, 17);
            Bitmap a = Blank(dw, 9), b = Blank(dw, 9);
            ResampleTwoPass(src.get(), a.get(), rfIEWic);
            ResampleTwoPass(src.get(), b.get(), rfLanczos1);
            EXPECT_EQ(Pixels(*a), Pixels(*b));
        }
    }
    {  // the wrong formats leave Dest alone instead of writing past its rows
        Bitmap gray = MakeNoise(10, 10, ie8gray);
        Bitmap dst = Blank(20, 20);
        ResampleTwoPass(gray.get(), dst.get(), rfTriangle);
        EXPECT_EQ(Pixels(*dst), Pixels(*Blank(20, 20)));
        Bitmap src = MakeNoise(10, 10);
        Bitmap small = Blank(20, 20, ie8gray);
        ResampleTwoPass(src.get(), small.get(), rfTriangle);
        EXPECT_EQ(Pixels(*small), Pixels(*Blank(20, 20, ie8gray)));
    }
}

TEST(ResampleTwoPass, ProgressAndAbort)
{
    {  // the last report for a 1-row source and destination is 80; 100 is never reported
        Bitmap src = MakeNoise(5, 1), dst = Blank(3, 1);
        std::vector<int32_t> seen;
        ResampleTwoPass(src.get(), dst.get(), rfTriangle, [&](void*, int32_t p) { seen.push_back(p); });
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen.back(), 80);
        Bitmap big = MakeNoise(60, 70), out = Blank(30, 40);
        seen.clear();
        ResampleTwoPass(big.get(), out.get(), rfMitchell, [&](void*, int32_t p) { seen.push_back(p); });
        EXPECT_EQ(seen.size(), 110u);
        EXPECT_EQ(seen.back(), 99);
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    }
    {  // the flag set before the call: only the first destination row is written
        Bitmap src = MakeNoise(40, 30), dst = Blank(20, 15);
        bool abort = true;
        IEResampleAbortable(src.get(), dst.get(), rfTriangle, {}, nullptr, &abort);
        const auto px = Pixels(*dst);
        const auto untouched = Pixels(*Blank(20, 15));
        EXPECT_NE(std::vector<uint8_t>(px.begin(), px.begin() + 60), std::vector<uint8_t>(untouched.begin(), untouched.begin() + 60));
        EXPECT_EQ(std::vector<uint8_t>(px.begin() + 60, px.end()), std::vector<uint8_t>(untouched.begin() + 60, untouched.end()));
        // unset, it is ResampleTwoPass
        abort = false;
        Bitmap a = Blank(20, 15), b = Blank(20, 15);
        IEResampleAbortable(src.get(), a.get(), rfHermite, {}, nullptr, &abort);
        ResampleTwoPass(src.get(), b.get(), rfHermite);
        EXPECT_EQ(Pixels(*a), Pixels(*b));
    }
    {  // the fast linear reduction stops too: the flag set by its fifth report ends the first pass
        Bitmap src = MakeNoise(400, 300), dst = Blank(100, 75);
        bool abort = false;
        int32_t reports = 0;
        IEResampleAbortable(src.get(), dst.get(), rfFastLinear, [&](void*, int32_t) { abort = ++reports == 5; },
                            nullptr, &abort);
        EXPECT_EQ(reports, 5);
        EXPECT_EQ(Pixels(*dst), Pixels(*Blank(100, 75)));
        abort = false;
        reports = 0;
        Bitmap a = Blank(100, 75), b = Blank(100, 75);
        IEResampleAbortable(src.get(), a.get(), rfFastLinear, [&](void*, int32_t) { ++reports; }, nullptr, &abort);
        ResampleTwoPass(src.get(), b.get(), rfFastLinear);
        EXPECT_EQ(reports, 300 + 75);
        EXPECT_EQ(Pixels(*a), Pixels(*b));
    }
}

// Gray and 1-bit entry points run the same kernels as the colour one.
TEST(ResampleTwoPass, GrayAndBitEntryPointsMatchTheColourPath)
{
    Bitmap gray = MakeNoise(23, 17, ie8gray);
    Bitmap colour = Make(23, 17, ie24BGR, [](int32_t x, int32_t y, int32_t) { return Noise(x, y, 0); });
    Bitmap g = Blank(31, 9, ie8gray), c = Blank(31, 9);
    IEResample8Bit(gray.get(), g.get(), rfMitchell);
    ResampleTwoPass(colour.get(), c.get(), rfMitchell);
    for (int32_t y = 0; y < 9; ++y)
        for (int32_t x = 0; x < 31; ++x)
            ASSERT_EQ(At(*g, x, y), At(*c, x, y, 1)) << x << "," << y;

    auto bit = [](int32_t x, int32_t y, int32_t) { return (Noise(x, y, 0) & 1) ? 255 : 0; };
    Bitmap bits = Make(23, 17, ie1bit, bit);
    Bitmap bytes = Make(23, 17, ie24BGR, bit);
    Bitmap b = Blank(11, 29), ref = Blank(11, 29);
    IEResample1Bit(bits.get(), b.get(), rfLanczos3);
    ResampleTwoPass(bytes.get(), ref.get(), rfLanczos3);
    EXPECT_EQ(Pixels(*b), Pixels(*ref));
}

// ---- Threads ----

// Every threaded path gives the single-threaded bytes; also for images kept in a temporary
// file, which never go to workers and are read one row at a time.
TEST(ResampleThreads, ThreadedResultsEqualSingleThreaded)
{
    struct TCase {
        TResampleFilter filter;
        int32_t sw, sh, dw, dh;
    };
    const std::vector<TCase> cases = {
        {rfLanczos3, 701, 457, 333, 301}, {rfTriangle, 320, 310, 641, 619}, {rfFastLinear, 331, 307, 997, 613},
        {rfFastestLinear, 907, 811, 313, 307}, {rfBilinear, 613, 419, 307, 311}, {rfBicubic, 613, 419, 307, 311},
        {rfBilinear, 301, 300, 611, 733},
    };
    const int32_t saved = IEGlobalCPUCount;
    for (const auto& t : cases) {
        SCOPED_TRACE(IEResampleFilterName(t.filter));
        Bitmap src = MakeNoise(t.sw, t.sh);
        IEGlobalCPUCount = 1;
        Bitmap single = Blank(t.dw, t.dh);
        ResampleTwoPass(src.get(), single.get(), t.filter);
        IEGlobalCPUCount = 4;
        Bitmap threaded = Blank(t.dw, t.dh);
        ResampleTwoPass(src.get(), threaded.get(), t.filter);
        EXPECT_EQ(Pixels(*threaded), Pixels(*single));
        Bitmap fileSrc = MakeNoise(t.sw, t.sh, ie24BGR, true);
        ASSERT_EQ(fileSrc->Location(), ieTempFile);
        Bitmap fromFile = Blank(t.dw, t.dh);
        ResampleTwoPass(fileSrc.get(), fromFile.get(), t.filter);
        EXPECT_EQ(Pixels(*fromFile), Pixels(*single));
    }
    IEGlobalCPUCount = saved;
}

// ---- Fast and special paths ----

TEST(ResampleFast, LinearPathsFollowTheirIndexTables)
{
    // One row: at an unchanged height the vertical box average would mix rows k and k + 1.
    const int32_t sw = 7, sh = 1;
    Bitmap src = MakeNoise(sw, sh);
    for (auto fn : {IEResampleFastLinear, IEResampleFastestLinear}) {  // equal sizes copy
        Bitmap dst = Blank(sw, sh);
        fn(src.get(), dst.get(), nullptr, {});
        EXPECT_EQ(Pixels(*dst), Pixels(*src));
    }
    {  // doubling the width: 2k is pixel k, 2k + 1 the floor midpoint, the last repeats
        Bitmap dst = Blank(2 * sw, sh);
        IEResampleFastLinear(src.get(), dst.get(), nullptr, {});
        for (int32_t y = 0; y < sh; ++y)
            for (int32_t k = 0; k < sw; ++k)
                for (int32_t c = 0; c < 3; ++c) {
                    const int32_t a = At(*src, k, y, c), b = At(*src, std::min(k + 1, sw - 1), y, c);
                    ASSERT_EQ(At(*dst, 2 * k, y, c), a);
                    ASSERT_EQ(At(*dst, 2 * k + 1, y, c), a + ((b - a) * 65536 >> 17));
                }
    }
    {  // halving the width: three pixels 2i .. 2i + 2 averaged, the last pixel alone
        Bitmap wide = MakeNoise(10, 1);
        Bitmap dst = Blank(5, 1);
        IEResampleFastLinear(wide.get(), dst.get(), nullptr, {});
        for (int32_t i = 0; i < 4; ++i)
            EXPECT_EQ(At(*dst, i, 0, 2), (At(*wide, 2 * i, 0, 2) + At(*wide, 2 * i + 1, 0, 2) + At(*wide, 2 * i + 2, 0, 2)) / 3);
        EXPECT_EQ(At(*dst, 4, 0, 2), At(*wide, 8, 0, 2));
        // at an unchanged height rows k and k + 1 are averaged (the last row alone)
        Bitmap two = MakeNoise(4, 2), out = Blank(2, 2);
        IEResampleFastLinear(two.get(), out.get(), nullptr, {});
        const int32_t top = (At(*two, 0, 0) + At(*two, 1, 0) + At(*two, 2, 0)) / 3;
        const int32_t bottom = (At(*two, 0, 1) + At(*two, 1, 1) + At(*two, 2, 1)) / 3;
        EXPECT_EQ(At(*out, 0, 0), (top + bottom) / 2);
        EXPECT_EQ(At(*out, 0, 1), bottom);
    }
    {  // four samples, same width, half height: pixel i once and i + 1 three times
        Bitmap tall = MakeNoise(6, 8);
        Bitmap dst = Blank(6, 4);
        IEResampleFastestLinear(tall.get(), dst.get(), nullptr, {});
        // vertically, destination row 0 spans rows 0 to 2: samples 0, 1, 2, 2
        auto h = [&](int32_t x, int32_t y) {
            const int32_t n = std::min(x + 1, 5);
            return (At(*tall, x, y) + 3 * At(*tall, n, y)) >> 2;
        };
        for (int32_t x = 0; x < 6; ++x)
            EXPECT_EQ(At(*dst, x, 0), (h(x, 0) + h(x, 1) + 2 * h(x, 2)) >> 2) << x;
    }
    {  // 8-bit stretch: the same rules on one channel
        Bitmap gray = MakeNoise(7, 5, ie8gray), colour = Make(7, 5, ie24BGR, [](int32_t x, int32_t y, int32_t) {
            return Noise(x, y, 0);
        });
        for (auto [w, h] : {std::pair{14, 11}, std::pair{3, 2}, std::pair{9, 4}}) {
            Bitmap g = Blank(w, h, ie8gray), c = Blank(w, h);
            IEStretch8Bit(gray.get(), g.get());
            IEResampleFastLinear(colour.get(), c.get(), nullptr, {});
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x)
                    ASSERT_EQ(At(*g, x, y), At(*c, x, y, 0));
        }
    }
}

TEST(ResampleFast, ProjectionsKeepTheWinningColour)
{
    // a white page with one black 1-pixel line, as 24-bit and as 1-bit
    auto page = [](int32_t, int32_t y, int32_t) { return y == 37 ? 0 : 255; };
    Bitmap colour = Make(60, 90, ie24BGR, page);
    Bitmap bits = Make(60, 90, ie1bit, page);
    for (int32_t factor : {2, 3, 5}) {
        for (TIEBitmap* src : {colour.get(), bits.get()}) {
            Bitmap bw = Blank(60 / factor, 90 / factor), wb = Blank(60 / factor, 90 / factor);
            const bool oneBit = src->PixelFormat() == ie1bit;
            (oneBit ? IEResampleProject1Bit : IEResampleProject)(src, bw.get(), 0, nullptr, {});
            (oneBit ? IEResampleProject1Bit : IEResampleProject)(src, wb.get(), 1, nullptr, {});
            ASSERT_EQ(bw->PixelFormat(), ie1bit);
            int32_t blackRows = 0;
            for (int32_t y = 0; y < bw->Height(); ++y) {
                const auto* row = static_cast<const uint8_t*>(bw->Scanline(y));
                const bool black = (row[0] & 0x80) == 0;
                blackRows += black;
                for (int32_t x = 0; x < bw->Width(); ++x)
                    ASSERT_EQ(((row[x >> 3] >> (7 - (x & 7))) & 1) == 0, black);
                const auto* w = static_cast<const uint8_t*>(wb->Scanline(y));
                for (int32_t x = 0; x < wb->Width(); ++x)
                    ASSERT_EQ((w[x >> 3] >> (7 - (x & 7))) & 1, 1) << "white wins: all white";
            }
            EXPECT_GE(blackRows, 1) << "black wins keeps the line at 1/" << factor;
        }
    }
    {  // a channel of exactly 128 is neither black nor white
        Bitmap mid = Blank(4, 4, ie24BGR, 128);
        Bitmap bw = Blank(2, 2), wb = Blank(2, 2);
        IEResampleProject(mid.get(), bw.get(), 0, nullptr, {});
        IEResampleProject(mid.get(), wb.get(), 1, nullptr, {});
        EXPECT_EQ(static_cast<uint8_t*>(bw->Scanline(1))[0] & 0xC0, 0xC0);
        EXPECT_EQ(static_cast<uint8_t*>(wb->Scanline(1))[0] & 0xC0, 0);
    }
}

TEST(ResampleFast, OneBitStretchAndShrinkGiveGray)
{
    {  // all white shrinks to 255
        Bitmap white = Make(9, 9, ie1bit, [](int32_t, int32_t, int32_t) { return 1; });
        Bitmap dst = Blank(4, 3);
        IEShrink1BitToGray(white.get(), 0, 0, 8, 8, dst.get());
        const auto px = Pixels(*dst);
        EXPECT_TRUE(std::all_of(px.begin(), px.end(), [](uint8_t v) { return v == 255; }));
    }
    {  // a one-pixel checkerboard halved: 113 or 141 inside, 127 on the top and left edges
        Bitmap board = Make(16, 16, ie1bit, [](int32_t x, int32_t y, int32_t) { return (x + y) & 1; });
        Bitmap dst = Blank(8, 8);
        IEStretch1Bit(board.get(), dst.get());
        for (int32_t y = 0; y < 8; ++y)
            for (int32_t x = 0; x < 8; ++x) {
                const int32_t v = At(*dst, x, y);
                if (x == 0 || y == 0)
                    EXPECT_EQ(v, 127) << x << "," << y;
                else
                    EXPECT_TRUE(v == 113 || v == 141) << x << "," << y << " = " << v;
                EXPECT_EQ(At(*dst, x, y, 2), v);
            }
    }
    {  // enlarging a black dot on white gives a gray ramp in a 24-bit image
        Bitmap dot = Make(5, 5, ie1bit, [](int32_t x, int32_t y, int32_t) { return !(x == 2 && y == 2); });
        Bitmap dst = Blank(17, 13);
        IEStretch1Bit(dot.get(), dst.get());
        ASSERT_EQ(dst->PixelFormat(), ie24BGR);
        const auto px = Pixels(*dst);
        EXPECT_TRUE(std::any_of(px.begin(), px.end(), [](uint8_t v) { return v > 0 && v < 255; }));
        EXPECT_LT(*std::min_element(px.begin(), px.end()), 64);
    }
    {  // the 1-bit entry point routes the fast filters through the stretch
        Bitmap board = Make(16, 16, ie1bit, [](int32_t x, int32_t y, int32_t) { return (x + y) & 1; });
        Bitmap a = Blank(8, 8), b = Blank(8, 8);
        IEResample1Bit(board.get(), a.get(), rfBicubic);
        IEStretch1Bit(board.get(), b.get());
        EXPECT_EQ(Pixels(*a), Pixels(*b));
    }
}

// Area resampling reducing both ways is a plain box average; enlarging keeps a flat image flat.
TEST(ResampleArea, BilinearAndBicubicSampleByArea)
{
    Bitmap src = MakeNoise(12, 9);
    for (TResampleFilter f : {rfBilinear, rfBicubic}) {
        Bitmap dst = Blank(4, 3);
        ResampleTwoPass(src.get(), dst.get(), f);
        for (int32_t y = 0; y < 3; ++y)
            for (int32_t x = 0; x < 4; ++x)
                for (int32_t c = 0; c < 3; ++c) {
                    int32_t sum = 0;
                    for (int32_t j = 0; j < 3; ++j)
                        for (int32_t i = 0; i < 3; ++i)
                            sum += At(*src, 3 * x + i, 3 * y + j, c);
                    const int32_t got = At(*dst, x, y, c);
                    EXPECT_TRUE(got == sum / 9 || got == sum / 9 - 1) << got << " vs " << sum / 9.0;
                }
        Bitmap flat = Blank(7, 5, ie24BGR, 200);
        for (auto [w, h] : {std::pair{23, 17}, std::pair{3, 11}, std::pair{19, 2}}) {
            Bitmap out = Blank(w, h, ie24BGR, 0);
            ResampleTwoPass(flat.get(), out.get(), f);
            const auto px = Pixels(*out);
            // the truncations of the float sampling may each lose a level
            for (uint8_t v : px)
                ASSERT_TRUE(v >= 198 && v <= 200) << IEResampleFilterName(f) << " " << w << "x" << h << ": " << int(v);
        }
    }
}

TEST(ResampleFilterNames, NamesRoundTrip)
{
    for (int32_t i = 0; i < 20; ++i) {
        TResampleFilter f = rfNone;
        ASSERT_TRUE(IEResampleFilterFromName(IEResampleFilterName(static_cast<TResampleFilter>(i)), f));
        EXPECT_EQ(f, i);
    }
    TResampleFilter f = rfNone;
    EXPECT_TRUE(IEResampleFilterFromName("Lanczos3", f));
    EXPECT_EQ(f, rfLanczos3);
    EXPECT_FALSE(IEResampleFilterFromName("rfLanczos3", f));
    EXPECT_FALSE(IEResampleFilterFromName("", f));
}

// ---- Work bitmap and DIB bitmap ----

TEST(WorkBitmaps, RowsBottomUpAndSizesChecked)
{
    TIEWorkBitmap work(5, 4, 24);
    ASSERT_NE(work.Bits(), nullptr);
    EXPECT_EQ(work.RowLen(), 16);
    EXPECT_EQ(work.ScanLine(0), work.Bits() + 3 * 16);  // row 0 is the last in memory
    EXPECT_EQ(work.Pixel32Address(1, 2), work.ScanLine(1) + 8);
    uint8_t* bits = work.Bits();
    work.Allocate(5, 4, 24);
    EXPECT_EQ(work.Bits(), bits);  // same arguments: no new allocation
    // 70,000 x 70,000 bytes wraps to a few hundred MB in 32 bits; it must be refused
    work.Allocate(70000, 70000, 8);
    EXPECT_EQ(work.Bits(), nullptr);
    EXPECT_EQ(work.Width(), 0);

    TIEDibbitmap dib;
    EXPECT_FALSE(dib.Allocate(0, 10, 24));
    EXPECT_FALSE(dib.Allocate(10, 10, ie8gray));
    ASSERT_TRUE(dib.Allocate(10, 3, 8));
    EXPECT_EQ(dib.RowLen(), 12);
    EXPECT_EQ(dib.PixelFormat(), ieNone);
    EXPECT_EQ(dib.BitmapInfo().Header.biSizeImage, 36u);
    EXPECT_EQ(dib.Scanline(0), dib.Bits() + 2 * 12);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 10; ++x)
            static_cast<uint8_t*>(dib.Scanline(y))[x] = static_cast<uint8_t>(y * 10 + x);
    TIEBitmap copy;
    copy.CopyFromDIB(&dib);  // an 8-bit DIB gives gray levels equal to its indices
    ASSERT_EQ(copy.PixelFormat(), ie8gray);
    EXPECT_EQ(At(copy, 7, 2), 27);
    ASSERT_TRUE(dib.Allocate(9, 2, ie1bit));
    EXPECT_EQ(dib.BitmapInfo().Colors[1].rgbRed, 255);
    static_cast<uint8_t*>(dib.Scanline(1))[0] = 0x80;
    TIEDibbitmap other;
    other.Assign(&dib);
    copy.CopyFromDIB(&other);
    ASSERT_EQ(copy.PixelFormat(), ie1bit);
    EXPECT_EQ(static_cast<uint8_t*>(copy.Scanline(1))[0], 0x80);
    EXPECT_EQ(static_cast<uint8_t*>(copy.Scanline(0))[0], 0);
}

}  // namespace

}  // namespace resample_test

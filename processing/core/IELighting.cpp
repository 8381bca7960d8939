/*
 * Adjusts a rectangle of a 24-bit image row by row, from a copy of each source row. With shadows
 * or highlights in use, a pixel first gets the shadow tone, then the highlight tone on top of that
 * result, each blended in through the two maps; contrast and then saturation follow in either
 * case. The strengths are turned into factors once, before the loop, which ends early when the
 * abort flag is set.
 */
#include "processing/core/IELighting.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/IENumeric.h"
#include "imaging/TIEBitmap.h"
#include "platform/core/Errors.h"

namespace {

inline int32_t ClampChannel(int32_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// s, h, c and t are the four parameters in the order of TIELightingParams. kc and a must be
// derived from c and t before Contrast or Saturate is called.
struct TLighting {
    int32_t s, h, c, t;
    int64_t kc;
    float a;

    int32_t Contrast(int32_t v) const
    {
        if (c == 0)
            return v;
        // Scales the distance from the pivot 150 by the 16.16 factor kc. With c = 100, kc is 98304
        // (1.5), so 50 becomes 0 and 0 becomes -75; the caller has to clamp.
        const int32_t t1 = static_cast<int32_t>((static_cast<int64_t>(v - 150) * kc) / 65536) + 150;
        if (c < 0 || v <= 150)
            return t1;
        // Above the pivot a positive contrast fades out towards white, so 255 stays 255. With c =
        // 100, 200 gives t1 = 225, then 200 + 25 * 55 / 105, rounded to 213.
        return IERoundEven(v + (t1 - v) * (255.0 - v) / 105.0);
    }

    // r, g, b in place; single-precision terms as the enhancement window has always computed them.
    void Saturate(int32_t& r, int32_t& g, int32_t& b) const
    {
        if (t == 0)
            return;
        const float fr = float(r), fg = float(g), fb = float(b);
        const float y = 0.3f * fr + 0.59f * fg + 0.11f * fb;
        // Each bracket equals the channel minus y, so a scales the distance from gray: a = 0 (t =
        // -100) leaves y in all three, a = 2 doubles the distance.
        const float nr = y + a * (0.7f * fr - 0.59f * fg - 0.11f * fb);
        const float ng = y + a * (-0.3f * fr + 0.41f * fg - 0.11f * fb);
        const float nb = y + a * (-0.3f * fr - 0.59f * fg + 0.89f * fb);
        r = IERoundEven(nr);
        g = IERoundEven(ng);
        b = IERoundEven(nb);
    }
};

// Repeated screen (f = 510) or square (f = 0) of each channel with itself, the strength of each
// step limited by limit; k / stepSize steps, the last one partial.
void Tone(int32_t px[3], int32_t k, int32_t stepSize, int32_t f, double limit)
{
    // Rounded up, so that a remainder gets its own step: k = 255 with stepSize 64 makes 4 steps,
    // the last with m = 63 / 64.
    const int32_t steps = (k + stepSize - 1) / stepSize;
    for (int32_t i = 1; i <= steps; ++i) {
        const double m = i < steps ? 1.0 : double(k - stepSize * (steps - 1)) / stepSize;
        const double s = std::min(limit, m);
        for (int32_t ch = 0; ch < 3; ++ch) {
            const int32_t c = px[ch];
            // With f = 510 the inner sum is 510 - c, so 100 becomes 100 * 410 / 255 = 161; with f
            // = 0 it is c, and 100 becomes 39.
            const int32_t c2 = IEMulDiv255(c, c + IEMulDiv255(f, 255 - c));
            px[ch] = IERoundEven(c2 * s + c * (1 - s));
        }
    }
    for (int32_t ch = 0; ch < 3; ++ch)
        px[ch] = ClampChannel(px[ch]);
}

}  // namespace

void IEApplyLighting(TIEBitmap* Source, TIEBitmap* Dest, TIEBitmap* M1, TIEBitmap* M2,
                     const TIELightingParams& Params, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                     const TIEProgressEvent& OnProgress, void* Sender, uint8_t& Abort)
{
    if (Source == nullptr || Dest == nullptr || Source->PixelFormat() != ie24BGR || Dest->PixelFormat() != ie24BGR)
        return;
    CoreGuard("lighting", [&] {
        TLighting l{Params.Shadows, Params.Highlights, Params.Contrast, Params.Saturation, 0, 0};
        l.kc = static_cast<int64_t>((l.c * 30.0 / 100 / 60 + 1) * 65536);
        l.a = float(l.t + 100) / 100;
        const int32_t w = Source->Width(), hgt = Source->Height();
        x1 = std::max(0, x1);
        y1 = std::max(0, y1);
        x2 = std::min({x2, w - 1, Dest->Width() - 1});
        y2 = std::min({y2, hgt - 1, Dest->Height() - 1});
        const bool tone = l.s != 0 || l.h != 0;
        auto mapFits = [&](TIEBitmap* m) {
            return m != nullptr && m->PixelFormat() == ie8gray && m->Width() == w && m->Height() == hgt;
        };
        // Shadows and highlights cannot be computed without both maps.
        if (tone && (!mapFits(M1) || !mapFits(M2)))
            return;
        const int32_t kS = IERoundEven(std::abs(l.s) / 100.0 * 255);
        const int32_t kH = IERoundEven(std::abs(l.h) / 100.0 * 255);
        const double wS = (std::abs(l.s) + 155) / 255.0;
        const double wH = (std::abs(l.h) + 155) / 255.0;
        std::vector<uint8_t> src(static_cast<size_t>(x2 - x1 + 1) * 3), m1, m2;
        int32_t lastProgress = -1;
        for (int32_t y = y1; y <= y2; ++y) {
            // Copied before any other Scanline call, so Dest may be Source and the pointer need
            // not stay valid; the map rows below are copied likewise.
            std::memcpy(src.data(), static_cast<uint8_t*>(Source->Scanline(y)) + x1 * 3, src.size());
            if (tone) {
                const auto* r1 = static_cast<const uint8_t*>(M1->Scanline(y));
                m1.assign(r1 + x1, r1 + x2 + 1);
                const auto* r2 = static_cast<const uint8_t*>(M2->Scanline(y));
                m2.assign(r2 + x1, r2 + x2 + 1);
            }
            auto* d = static_cast<uint8_t*>(Dest->Scanline(y)) + x1 * 3;
            for (int32_t i = 0; i <= x2 - x1; ++i) {
                const uint8_t* p = src.data() + i * 3;
                int32_t b = p[0], g = p[1], r = p[2];
                if (!tone) {
                    r = ClampChannel(l.Contrast(r));
                    g = ClampChannel(l.Contrast(g));
                    b = ClampChannel(l.Contrast(b));
                    l.Saturate(r, g, b);
                } else {
                    const double lv = m1[i] / 255.0;
                    const double mv = m2[i] / 255.0;
                    int32_t p0[3] = {r, g, b};
                    int32_t p1[3] = {r, g, b};
                    if (l.s != 0) {
                        int32_t px[3] = {r, g, b};
                        if (lv > 0)
                            Tone(px, kS, 64, l.s > 0 ? 510 : 0, lv);
                        // wS runs from 156 / 255 at strength 1 to 1 at strength 100; the smaller
                        // of it and the lightly blurred map decides how much of the toned colour
                        // is kept.
                        const double wv = std::min(wS, mv);
                        for (int32_t k = 0; k < 3; ++k)
                            p1[k] = IERoundEven(px[k] * wv + p0[k] * (1 - wv));
                    }
                    int32_t p2[3] = {p1[0], p1[1], p1[2]};
                    if (l.h != 0) {
                        // Highlights start from the shadow result and use both maps inverted, so
                        // they act where the image is bright.
                        int32_t px[3] = {p1[0], p1[1], p1[2]};
                        if (1 - lv > 0)
                            Tone(px, kH, 128, l.h > 0 ? 510 : 0, 1 - lv);
                        const double wv = std::min(wH, 1 - mv);
                        for (int32_t k = 0; k < 3; ++k)
                            p2[k] = IERoundEven(px[k] * wv + p1[k] * (1 - wv));
                    }
                    // Contrast results enter Saturate unclamped here, unlike in the branch above,
                    // so a value such as -75 counts in the luminance.
                    r = l.Contrast(p2[0]);
                    g = l.Contrast(p2[1]);
                    b = l.Contrast(p2[2]);
                    l.Saturate(r, g, b);
                }
                d[i * 3] = static_cast<uint8_t>(ClampChannel(b));
                d[i * 3 + 1] = static_cast<uint8_t>(ClampChannel(g));
                d[i * 3 + 2] = static_cast<uint8_t>(ClampChannel(r));
            }
            // Rows up to this one stay written. Relaxed order is enough because the flag guards no
            // other data.
            if (std::atomic_ref<uint8_t>(Abort).load(std::memory_order_relaxed) != 0)
                return;
            if (OnProgress) {
                // A one-row rectangle is complete after its row rather than a division by zero.
                const int32_t p = y2 == y1 ? 100 : IERoundEven((y - y1) * 100.0 / (y2 - y1));
                if (p != lastProgress && p % 4 == 0) {
                    lastProgress = p;
                    OnProgress(Sender, p);
                }
            }
        }
    });
}

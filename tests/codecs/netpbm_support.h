// Shared helpers of the PNM, WBMP, PCX and DCX tests: running the independent tools (netpbm,
// ImageMagick), reading their plain-text output, our bitmaps as plain RGB, and a truncation and
// bit-flip sweep.
#pragma once

#include "imaging/TIEBitmap.h"
#include "imaging/TIEBitmapPixels.h"
#include "imaging/TIOParamsVals.h"
#include "platform/core/Streams.h"
#include "support/files.h"
#include "support/pixels.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace netpbmtest {

using Bytes = std::vector<uint8_t>;
using plindertest::Quote;
using plindertest::ReadFile;
using plindertest::Run;
using plindertest::WriteFile;

inline bool HaveTool(const char* name) { return std::filesystem::exists(std::string("/usr/bin/") + name); }

// Runs a shell command; fails the test when it does not exit with 0.
inline std::string Sh(const std::string& cmd)
{
    int status = 0;
    std::string out = Run(cmd + " 2>/dev/null", &status);
    EXPECT_EQ(status, 0) << cmd;
    return out;
}

// A netpbm picture as its samples: kind 1 (bilevel, 1 black), 2 (gray) or 3 (RGB), from the
// plain form that pnmtoplainpnm writes.
struct TSamples {
    int kind = 0;
    int w = 0;
    int h = 0;
    uint32_t maxval = 1;
    std::vector<uint32_t> v;  // per pixel 1 or 3 samples, rows from the top
};

inline TSamples ParsePlain(const std::string& text)
{
    TSamples s;
    std::istringstream in(text);
    std::string magic;
    in >> magic;
    if (magic.size() != 2 || magic[0] != 'P' || magic[1] < '1' || magic[1] > '3')
        return s;
    s.kind = magic[1] - '0';
    in >> s.w >> s.h;
    if (s.kind != 1)
        in >> s.maxval;
    const size_t count = size_t(s.w) * s.h * (s.kind == 3 ? 3 : 1);
    if (s.kind == 1) {
        for (char c; s.v.size() < count && in.get(c);)
            if (c == '0' || c == '1')
                s.v.push_back(c == '1');
    } else {
        for (uint32_t x; s.v.size() < count && in >> x;)
            s.v.push_back(x);
    }
    if (s.v.size() != count)
        s.kind = 0;
    return s;
}

// netpbm's decode of any file it reads (through its converter for formats other than PNM).
inline TSamples NetpbmDecode(const std::string& command)
{
    return ParsePlain(Sh(command + " | /usr/bin/pnmtoplainpnm"));
}

// A picture as 8-bit RGB triples, rows from the top.
struct TRGB8 {
    int w = 0;
    int h = 0;
    std::vector<uint8_t> rgb;
    bool operator==(const TRGB8&) const = default;
};

inline TRGB8 ToRGB8(TIEBitmap& b)
{
    TRGB8 img;
    img.w = b.Width();
    img.h = b.Height();
    img.rgb.resize(size_t(img.w) * img.h * 3);
    std::vector<TRGB> row(size_t(img.w));
    for (int y = 0; y < img.h; ++y) {
        IEGetRowAsRGB(&b, y, row.data());
        for (int x = 0; x < img.w; ++x) {
            uint8_t* o = &img.rgb[(size_t(y) * img.w + x) * 3];
            o[0] = row[x].r;
            o[1] = row[x].g;
            o[2] = row[x].b;
        }
    }
    return img;
}

// Samples mapped to 8 bits by rule (sample, maxval) -> 0..255; bilevel 1 is black.
inline TRGB8 ToRGB8(const TSamples& s, const std::function<uint8_t(uint32_t, uint32_t)>& rule)
{
    TRGB8 img;
    img.w = s.w;
    img.h = s.h;
    img.rgb.resize(size_t(s.w) * s.h * 3);
    for (size_t i = 0; i < size_t(s.w) * s.h; ++i) {
        for (int c = 0; c < 3; ++c) {
            uint8_t v;
            if (s.kind == 1)
                v = s.v[i] ? 0 : 255;
            else
                v = rule(s.v[s.kind == 3 ? i * 3 + c : i], s.maxval);
            img.rgb[i * 3 + c] = v;
        }
    }
    return img;
}

inline TRGB8 FromRGBA(const plindertest::TRGBAImage& a)
{
    TRGB8 img;
    img.w = a.w;
    img.h = a.h;
    for (size_t i = 0; i < size_t(a.w) * a.h; ++i)
        img.rgb.insert(img.rgb.end(), a.rgba.begin() + i * 4, a.rgba.begin() + i * 4 + 3);
    return img;
}

// First differing pixel, for messages; empty when equal.
inline std::string FirstDifference(const TRGB8& a, const TRGB8& b)
{
    if (a.w != b.w || a.h != b.h)
        return "size " + std::to_string(a.w) + "x" + std::to_string(a.h) + " vs " + std::to_string(b.w) + "x" +
            std::to_string(b.h);
    for (size_t i = 0; i < a.rgb.size(); ++i)
        if (a.rgb[i] != b.rgb[i]) {
            const size_t p = i / 3;
            return "pixel (" + std::to_string(p % a.w) + ", " + std::to_string(p / a.w) + ") channel " +
                std::to_string(i % 3) + ": " + std::to_string(a.rgb[i]) + " vs " + std::to_string(b.rgb[i]);
        }
    return {};
}

// The result of one reader call on a byte array.
struct TDecoded {
    TIEBitmap bitmap;
    TIOParamsVals params;
    std::atomic<bool> aborted{false};
};

using TReader = std::function<void(TStream&, TDecoded&, TIEIOProgress&)>;

inline std::unique_ptr<TDecoded> DecodeWith(const TReader& read, const Bytes& bytes,
                                            const std::function<void(TIOParamsVals&)>& setup = {})
{
    auto d = std::make_unique<TDecoded>();
    if (setup)
        setup(d->params);
    TCustomMemoryStream s(bytes.data(), static_cast<int64_t>(bytes.size()));
    TIEIOProgress progress;
    progress.Aborting = &d->aborted;
    read(s, *d, progress);
    return d;
}

// Writes with writer into memory; aborted tells whether the writer reported a failure.
template <typename Writer>
Bytes EncodeWith(Writer write, bool* aborted = nullptr)
{
    TMemoryStream s;
    std::atomic<bool> failed{false};
    TIEIOProgress progress;
    progress.Aborting = &failed;
    write(s, progress);
    if (aborted != nullptr)
        *aborted = failed;
    const auto* p = static_cast<const uint8_t*>(s.Memory());
    return Bytes(p, p + s.Size());
}

// Every prefix (each of the first 80 lengths, then in steps) and 160 single-bit flips of a
// fixture through the reader: nothing may crash or hang, and no picture may take more memory than
// a few hundred times the bytes it came from.
inline void TruncateAndFlip(const TReader& read, const Bytes& bytes, uint32_t seed)
{
    std::mt19937 rng(seed);
    auto check = [&](const Bytes& b) {
        auto d = DecodeWith(read, b);
        const int64_t bits = d->bitmap.Width() > 0 ? d->bitmap.BitCount() : 0;
        EXPECT_LE(int64_t{d->bitmap.Width()} * d->bitmap.Height() * bits / 8, 400 * int64_t(b.size()) + 4096);
    };
    const size_t step = std::max<size_t>(1, bytes.size() / 40);
    for (size_t len = 0; len < bytes.size(); len += (len < 80 ? 1 : step))
        check(Bytes(bytes.begin(), bytes.begin() + static_cast<long>(len)));
    for (int i = 0; i < 160 && !bytes.empty(); ++i) {
        Bytes flipped = bytes;
        const size_t at = i < 96 ? static_cast<size_t>(i) % bytes.size() : rng() % bytes.size();
        flipped[at] ^= static_cast<uint8_t>(1u << (i < 96 ? i % 8 : rng() % 8));
        check(flipped);
    }
}

// A deterministic colourful picture with every 8-bit value on each channel: P6 bytes.
inline Bytes TestPpm(int w, int h)
{
    const std::string head = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    Bytes b(head.begin(), head.end());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int i = y * w + x;
            b.push_back(static_cast<uint8_t>(i * 7));
            b.push_back(static_cast<uint8_t>(x * 255 / std::max(1, w - 1)));
            b.push_back(static_cast<uint8_t>((y * 37 + x * 11) ^ (i >> 3)));
        }
    return b;
}

// A picture of exactly n distinct colours (n <= 256), none of them gray: P6 bytes.
inline Bytes FewColourPpm(int w, int h, int n)
{
    const std::string head = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    Bytes b(head.begin(), head.end());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int i = (x * 3 + y * 5) % n;
            b.push_back(static_cast<uint8_t>(i));
            b.push_back(static_cast<uint8_t>(255 - i));
            b.push_back(static_cast<uint8_t>(i * 7 / 3 + 1));
        }
    return b;
}

}  // namespace netpbmtest

// Helpers of the strip coder tests: a minimal TIFF built around strips we encoded, the strips
// of a file as libtiff's tiffdump lists them, and test pictures made in code.
#pragma once

#include "support/files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace tiffstrips {

inline bool HaveLibtiffTools()
{
    return std::filesystem::exists("/usr/bin/tiffcp") && std::filesystem::exists("/usr/bin/tiffdump");
}

// What a minimal little-endian TIFF page needs.
struct TPage {
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint16_t BitsPerSample = 8;
    uint16_t SamplesPerPixel = 1;
    uint16_t Photometric = 1;
    uint16_t Compression = 1;
    uint16_t FillOrder = 1;
    uint32_t RowsPerStrip = 0;  // 0: one strip
    std::vector<std::vector<uint8_t>> Strips;
};

inline std::vector<uint8_t> BuildTiff(const TPage& page)
{
    std::vector<uint8_t> out = {'I', 'I', 42, 0, 0, 0, 0, 0};
    auto put16 = [&](std::vector<uint8_t>& v, uint32_t x) {
        v.push_back(static_cast<uint8_t>(x));
        v.push_back(static_cast<uint8_t>(x >> 8));
    };
    auto put32 = [&](std::vector<uint8_t>& v, uint32_t x) {
        put16(v, x & 0xFFFF);
        put16(v, x >> 16);
    };
    auto set32 = [&](size_t at, uint32_t x) {
        for (int i = 0; i < 4; ++i)
            out[at + i] = static_cast<uint8_t>(x >> (8 * i));
    };
    std::vector<uint32_t> offsets, counts;
    for (const auto& s : page.Strips) {
        offsets.push_back(static_cast<uint32_t>(out.size()));
        counts.push_back(static_cast<uint32_t>(s.size()));
        out.insert(out.end(), s.begin(), s.end());
        if (out.size() & 1)
            out.push_back(0);
    }
    // Arrays that do not fit in an entry go before the directory.
    auto array32 = [&](const std::vector<uint32_t>& v) {
        const auto at = static_cast<uint32_t>(out.size());
        for (uint32_t x : v)
            put32(out, x);
        return at;
    };
    const uint32_t bitsAt = static_cast<uint32_t>(out.size());
    for (int i = 0; i < page.SamplesPerPixel; ++i)
        put16(out, page.BitsPerSample);
    const uint32_t offsetsAt = offsets.size() > 1 ? array32(offsets) : offsets.at(0);
    const uint32_t countsAt = counts.size() > 1 ? array32(counts) : counts.at(0);

    struct TEntry {
        uint16_t Tag, Type;
        uint32_t Count, Value;
    };
    const auto n = static_cast<uint32_t>(page.Strips.size());
    std::vector<TEntry> entries = {
        {256, 4, 1, page.Width},
        {257, 4, 1, page.Height},
        // Up to two values fit in the entry itself.
        {258, 3, page.SamplesPerPixel,
         page.SamplesPerPixel == 1   ? page.BitsPerSample
         : page.SamplesPerPixel == 2 ? page.BitsPerSample * 0x10001u
                                     : bitsAt},
        {259, 3, 1, page.Compression},
        {262, 3, 1, page.Photometric},
        {266, 3, 1, page.FillOrder},
        {273, 4, n, offsetsAt},
        {277, 3, 1, page.SamplesPerPixel},
        {278, 4, 1, page.RowsPerStrip ? page.RowsPerStrip : page.Height},
        {279, 4, n, countsAt},
        {284, 3, 1, 1},
    };
    if (page.Compression == 3)
        entries.push_back({292, 4, 1, 1});  // two-dimensional
    if (page.Compression == 4)
        entries.push_back({293, 4, 1, 0});
    if (out.size() & 1)
        out.push_back(0);
    set32(4, static_cast<uint32_t>(out.size()));
    put16(out, static_cast<uint32_t>(entries.size()));
    for (const auto& e : entries) {
        put16(out, e.Tag);
        put16(out, e.Type);
        put32(out, e.Count);
        put32(out, e.Value);
    }
    put32(out, 0);
    return out;
}

// The tags of a file's first directory as tiffdump prints them: tag -> values.
inline std::map<int, std::vector<int64_t>> DumpTags(const std::filesystem::path& file)
{
    std::map<int, std::vector<int64_t>> tags;
    std::istringstream in(plindertest::Run("/usr/bin/tiffdump -m 1000000 " + plindertest::Quote(file)));
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Directory", 0) == 0 && !tags.empty())
            break;
        const size_t open = line.find(" (");
        const size_t lt = line.find('<');
        const size_t gt = line.rfind('>');
        if (open == std::string::npos || lt == std::string::npos || gt == std::string::npos || gt < lt)
            continue;
        const int tag = std::atoi(line.c_str() + open + 2);
        std::istringstream values(line.substr(lt + 1, gt - lt - 1));
        std::vector<int64_t> v;
        for (int64_t x; values >> x;)
            v.push_back(x);
        tags[tag] = v;
    }
    return tags;
}

inline int64_t Tag(const std::map<int, std::vector<int64_t>>& tags, int tag, int64_t fallback)
{
    const auto it = tags.find(tag);
    return it == tags.end() || it->second.empty() ? fallback : it->second[0];
}

// The raw bytes of each strip of a file's first directory.
inline std::vector<std::vector<uint8_t>> ReadStrips(const std::filesystem::path& file,
                                                    const std::map<int, std::vector<int64_t>>& tags)
{
    const auto bytes = plindertest::ReadFile(file);
    std::vector<std::vector<uint8_t>> strips;
    const auto& offsets = tags.at(273);
    const auto& counts = tags.at(279);
    for (size_t i = 0; i < offsets.size() && i < counts.size(); ++i) {
        const auto from = static_cast<size_t>(offsets[i]);
        const auto to = std::min(bytes.size(), from + static_cast<size_t>(counts[i]));
        strips.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(std::min(from, to)),
                            bytes.begin() + static_cast<std::ptrdiff_t>(to));
    }
    return strips;
}

// The uncompressed image bytes of a file, rows one after another, as libtiff decodes them.
inline std::vector<uint8_t> LibtiffPixels(const std::filesystem::path& file, const std::filesystem::path& scratch)
{
    int status = 0;
    plindertest::Run("/usr/bin/tiffcp -c none -f msb2lsb " + plindertest::Quote(file) + " " + plindertest::Quote(scratch) +
                         " 2>&1",
                     &status);
    if (status != 0)
        return {};
    std::vector<uint8_t> all;
    for (const auto& s : ReadStrips(scratch, DumpTags(scratch)))
        all.insert(all.end(), s.begin(), s.end());
    return all;
}

// A bilevel picture (set bits black, rows padded to bytes) with every kind of run: noise,
// long runs up to 2600 pixels, rows that shift the row above by up to three pixels (vertical
// codes), rows far from the one above (horizontal codes), and plain white and black rows.
inline std::vector<uint8_t> MakeBilevel(int width, int height, uint32_t seed)
{
    const size_t stride = (static_cast<size_t>(width) + 7) / 8;
    std::vector<uint8_t> img(stride * height, 0);
    std::mt19937 rng(seed);
    std::vector<int> prevChanges;
    for (int y = 0; y < height; ++y) {
        std::vector<int> changes;
        const int kind = y % 7;
        if (kind == 2 && !prevChanges.empty()) {
            for (int c : prevChanges)
                changes.push_back(c + static_cast<int>(rng() % 7) - 3);
        } else if (kind == 5 || kind == 6) {
            if (kind == 5)
                changes.push_back(0);  // all black
        } else {
            const int scale = kind == 0 ? 4 : kind == 1 ? 2600 : kind == 3 ? 70 : 300;
            int x = static_cast<int>(rng() % 2);  // some rows start black
            while (x < width) {
                changes.push_back(x);
                x += 1 + static_cast<int>(rng() % scale);
            }
        }
        int color = 0;
        size_t i = 0;
        int last = -1;
        for (int x = 0; x < width; ++x) {
            while (i < changes.size() && changes[i] <= x) {
                if (changes[i] > last) {
                    color ^= 1;
                    last = changes[i];
                }
                ++i;
            }
            if (color)
                img[y * stride + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
        prevChanges = changes;
    }
    return img;
}

}  // namespace tiffstrips

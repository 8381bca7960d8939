// A small DNG written tag by tag, for the tests of the camera RAW readers: an uncompressed 16-bit
// RGGB mosaic, and a JPEG preview in a second directory when one is given.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace plindertest {

namespace dngdetail {

using Bytes = std::vector<uint8_t>;

inline void Le16(Bytes& b, uint32_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)}); }
inline void Le32(Bytes& b, uint32_t v)
{
    Le16(b, v & 0xFFFF);
    Le16(b, v >> 16);
}

// One TIFF directory entry with its value bytes (little-endian).
struct TEntry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    Bytes value;
};

inline TEntry Shorts(uint16_t tag, std::initializer_list<uint32_t> v)
{
    TEntry e{tag, 3, static_cast<uint32_t>(v.size()), {}};
    for (uint32_t x : v)
        Le16(e.value, x);
    return e;
}
inline TEntry Long(uint16_t tag, uint32_t v)
{
    TEntry e{tag, 4, 1, {}};
    Le32(e.value, v);
    return e;
}
inline TEntry ByteList(uint16_t tag, Bytes v) { return TEntry{tag, 1, static_cast<uint32_t>(v.size()), v}; }
inline TEntry Ascii(uint16_t tag, const std::string& s)
{
    Bytes v(s.begin(), s.end());
    v.push_back(0);
    return TEntry{tag, 2, static_cast<uint32_t>(v.size()), v};
}
inline TEntry Rationals(uint16_t tag, uint16_t type, std::initializer_list<int32_t> nums, int32_t den)
{
    TEntry e{tag, type, static_cast<uint32_t>(nums.size()), {}};
    for (int32_t n : nums) {
        Le32(e.value, static_cast<uint32_t>(n));
        Le32(e.value, static_cast<uint32_t>(den));
    }
    return e;
}

// Appends the directories (each followed by its out-of-line values) to file, chained.
inline void AppendIfds(Bytes& file, std::vector<std::vector<TEntry>> ifds)
{
    const size_t firstPointer = 4;
    uint32_t at = static_cast<uint32_t>(file.size());
    std::memcpy(file.data() + firstPointer, &at, 4);
    for (size_t i = 0; i < ifds.size(); ++i) {
        auto& entries = ifds[i];
        const uint32_t start = static_cast<uint32_t>(file.size());
        uint32_t data = start + 2 + 12 * static_cast<uint32_t>(entries.size()) + 4;
        Bytes table, extra;
        Le16(table, static_cast<uint32_t>(entries.size()));
        for (const TEntry& e : entries) {
            Le16(table, e.tag);
            Le16(table, e.type);
            Le32(table, e.count);
            if (e.value.size() <= 4) {
                Bytes v = e.value;
                v.resize(4, 0);
                table.insert(table.end(), v.begin(), v.end());
            } else {
                Le32(table, data + static_cast<uint32_t>(extra.size()));
                extra.insert(extra.end(), e.value.begin(), e.value.end());
                if (extra.size() % 2)
                    extra.push_back(0);
            }
        }
        const uint32_t next = i + 1 < ifds.size() ? data + static_cast<uint32_t>(extra.size()) : 0;
        Le32(table, next);
        file.insert(file.end(), table.begin(), table.end());
        file.insert(file.end(), extra.begin(), extra.end());
    }
}

}  // namespace dngdetail

// A w x h DNG whose scene is red in its left half and blue in its right half; camera colours
// are linear sRGB. A non-empty preview (JPEG bytes) goes into a second directory.
inline std::vector<uint8_t> MakeDng(int32_t w, int32_t h, int orientation, const std::vector<uint8_t>& preview = {})
{
    using namespace dngdetail;

    Bytes file = {'I', 'I', 42, 0, 0, 0, 0, 0};
    const uint32_t rawOffset = static_cast<uint32_t>(file.size());
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const bool left = x < w / 2;
            const bool red = y % 2 == 0 && x % 2 == 0, blue = y % 2 == 1 && x % 2 == 1;
            Le16(file, red ? (left ? 40000 : 3000) : blue ? (left ? 3000 : 40000) : 6000);
        }
    const uint32_t jpegOffset = static_cast<uint32_t>(file.size());
    file.insert(file.end(), preview.begin(), preview.end());
    std::vector<std::vector<TEntry>> ifds;
    ifds.push_back({Long(254, 0), Long(256, static_cast<uint32_t>(w)), Long(257, static_cast<uint32_t>(h)),
                    Shorts(258, {16}), Shorts(259, {1}), Shorts(262, {32803}), Ascii(271, "Plinder"),
                    Ascii(272, "Synthetic"), Long(273, rawOffset), Shorts(274, {static_cast<uint32_t>(orientation)}),
                    Shorts(277, {1}), Long(278, static_cast<uint32_t>(h)),
                    Long(279, static_cast<uint32_t>(w * h * 2)), Shorts(284, {1}), Shorts(33421, {2, 2}),
                    ByteList(33422, {0, 1, 1, 2}), ByteList(50706, {1, 4, 0, 0}),
                    Ascii(50708, "Plinder Synthetic"), Long(50717, 65535),
                    Rationals(50721, 10, {32406, -15372, -4986, -9689, 18758, 415, 557, -2040, 10570}, 10000),
                    Rationals(50728, 5, {1, 1, 1}, 1), Shorts(50778, {21})});
    if (!preview.empty())
        ifds.push_back({Shorts(259, {6}), Long(513, jpegOffset), Long(514, static_cast<uint32_t>(preview.size()))});
    AppendIfds(file, ifds);
    return file;
}

}  // namespace plindertest

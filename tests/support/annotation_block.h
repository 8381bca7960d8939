// A test-built imaging-annotation block, put together byte by byte from the format's layout
// (not by the program's writer): four marks of the kinds the object model holds.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace annottest {

struct TBlockBuilder {
    std::vector<uint8_t> b;
    bool extraSizeWord = false;  // the layout of a header flag 0: 4 more bytes after each data size

    void U32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void Bytes(const std::vector<uint8_t>& v) { b.insert(b.end(), v.begin(), v.end()); }
    void Named(uint32_t type, const char* name, const std::vector<uint8_t>& data)
    {
        U32(type);
        U32(12);
        char n[8] = {};
        std::memcpy(n, name, std::min<size_t>(std::strlen(name), 8));
        b.insert(b.end(), n, n + 8);
        U32(static_cast<uint32_t>(data.size()));
        if (extraSizeWord)
            U32(0);
        Bytes(data);
    }
    static std::vector<uint8_t> Text(const std::string& s)
    {
        std::vector<uint8_t> v(s.begin(), s.end());
        v.push_back(0);
        return v;
    }
    static std::vector<uint8_t> Words(std::initializer_list<uint32_t> words)
    {
        TBlockBuilder t;
        for (uint32_t w : words)
            t.U32(w);
        return t.b;
    }
    void Mark(uint32_t type, int32_t fontHeight = 0)
    {
        U32(5);
        U32(164);
        std::vector<uint8_t> record(164, 0);
        for (int i = 0; i < 4; ++i) {
            record[i] = static_cast<uint8_t>(type >> (8 * i));
            record[48 + i] = static_cast<uint8_t>(uint32_t(fontHeight) >> (8 * i));
        }
        // Bounds and a colour, so that the record is more than its type.
        for (int i = 4; i < 24; ++i)
            record[i] = static_cast<uint8_t>(i * 7);
        record[100] = 0xAB;
        Bytes(record);
    }
    void GroupAndIndex(int index)
    {
        Named(6, "OiGroup", Text("0"));
        Named(6, "OiIndex", Text(std::to_string(index)));
    }
};

// A 3 x 2 24-bit packed DIB (bottom row first) as a 96-pixels-per-inch screen writes it.
inline std::vector<uint8_t> SmallDib()
{
    TBlockBuilder d;
    d.U32(40);
    d.U32(3);
    d.U32(2);
    d.b.push_back(1);
    d.b.push_back(0);
    d.b.push_back(24);
    d.b.push_back(0);
    d.U32(0);
    d.U32(12 * 2);
    d.U32(3780);
    d.U32(3780);
    d.U32(0);
    d.U32(0);
    // Bottom row: blue, green, red pixels; top row: white, black, gray. Each row padded to 12 bytes.
    d.Bytes({255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0});
    d.Bytes({255, 255, 255, 0, 0, 0, 128, 128, 128, 0, 0, 0});
    d.U32(0);
    return d.b;
}

// The block: defaults "OiGroup" and "OiIndex"; a freehand line of three points; a text mark
// (font height 24, created on a 96-pixels-per-inch screen); an embedded picture; an image
// reference mark with its rotation record and file name.
inline std::vector<uint8_t> SampleBlock(bool flagZero = false)
{
    TBlockBuilder k;
    k.extraSizeWord = flagZero;
    k.U32(0);
    k.U32(flagZero ? 0 : 1);
    k.Named(2, "OiGroup", TBlockBuilder::Text("0"));
    k.Named(2, "OiIndex", TBlockBuilder::Text("1"));

    k.Mark(4);
    k.Named(6, "OiAnoDat", TBlockBuilder::Words({3, 3, 10, 20, 30, 40, 0xFFFFFFFB, 60}));
    k.GroupAndIndex(0);

    k.Mark(7, 24);
    std::vector<uint8_t> text = TBlockBuilder::Words({0, 1000, 750, 5});
    for (uint8_t c : TBlockBuilder::Text("Hello"))
        text.push_back(c);
    k.Named(6, "OiAnText", text);
    k.GroupAndIndex(1);

    k.Mark(1);
    std::vector<uint8_t> rotation = TBlockBuilder::Words({1, 1000, 96, 96, 96, 96, 0, 0});
    rotation.resize(56, 0);
    k.Named(6, "OiAnoDat", rotation);
    k.Named(6, "OiDIB", SmallDib());
    k.GroupAndIndex(2);

    k.Mark(2);
    std::vector<uint8_t> turned = TBlockBuilder::Words({900, 500, 200, 200, 300, 300, 0, 0});
    turned.resize(56, 0);
    k.Named(6, "OiAnoDat", turned);
    k.Named(6, "OiFilNam", TBlockBuilder::Text("scan.tif"));
    k.GroupAndIndex(3);
    return k.b;
}

// Offset of the first named block called name after from, or npos.
inline size_t FindName(const std::vector<uint8_t>& block, const char* name, size_t from = 0)
{
    const size_t n = std::strlen(name);
    for (size_t i = from; i + n <= block.size(); ++i)
        if (std::memcmp(block.data() + i, name, n) == 0 && (n == 8 || block[i + n] == 0))
            return i;
    return std::string::npos;
}

inline void Put32(std::vector<uint8_t>& block, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        block[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace annottest

// Pictures as independent tools write them: PAM (P7) and 8-bit PGM/PPM (P5/P6) parsed into plain
// RGBA or RGB arrays, and ImageMagick's decode of a file.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/files.h"

namespace plindertest {

// An RGBA picture, row-major from the top.
struct TRGBAImage {
    int w = 0;
    int h = 0;
    std::vector<uint8_t> rgba;
    const uint8_t* At(int x, int y) const { return rgba.data() + (static_cast<size_t>(y) * w + x) * 4; }
};

// An RGB picture, row-major from the top.
struct TRGBImage {
    int w = 0;
    int h = 0;
    std::vector<uint8_t> rgb;
    bool Empty() const { return w == 0 || h == 0; }
};

// Parses a PAM (P7) of depth 1..4 into RGBA. Empty image on anything else.
inline TRGBAImage ParsePam(const std::string& s)
{
    TRGBAImage img;
    size_t pos = 0;
    int depth = 0;
    auto line = [&]() {
        const size_t e = s.find('\n', pos);
        if (e == std::string::npos)
            return std::string();
        std::string l = s.substr(pos, e - pos);
        pos = e + 1;
        return l;
    };
    if (line() != "P7")
        return img;
    for (std::string l = line(); !l.empty() && l != "ENDHDR"; l = line()) {
        if (l.rfind("WIDTH ", 0) == 0)
            img.w = std::stoi(l.substr(6));
        else if (l.rfind("HEIGHT ", 0) == 0)
            img.h = std::stoi(l.substr(7));
        else if (l.rfind("DEPTH ", 0) == 0)
            depth = std::stoi(l.substr(6));
    }
    const size_t n = static_cast<size_t>(img.w) * img.h;
    if (depth < 1 || depth > 4 || s.size() - pos < n * depth)
        return TRGBAImage{};
    img.rgba.resize(n * 4);
    for (size_t i = 0; i < n; ++i) {
        const auto* p = reinterpret_cast<const uint8_t*>(s.data() + pos + i * depth);
        uint8_t* o = img.rgba.data() + i * 4;
        if (depth <= 2) {
            o[0] = o[1] = o[2] = p[0];
            o[3] = depth == 2 ? p[1] : 255;
        } else {
            o[0] = p[0];
            o[1] = p[1];
            o[2] = p[2];
            o[3] = depth == 4 ? p[3] : 255;
        }
    }
    return img;
}

// Parses P5 or P6 (8-bit) into RGB. Empty on anything else.
inline TRGBImage ParsePnm(const std::string& data)
{
    TRGBImage img;
    if (data.size() < 2 || data[0] != 'P' || (data[1] != '5' && data[1] != '6'))
        return img;
    const bool gray = data[1] == '5';
    size_t pos = 2;
    int values[3] = {};
    for (int i = 0; i < 3; ++i) {
        while (pos < data.size() && (isspace(static_cast<unsigned char>(data[pos])) || data[pos] == '#')) {
            if (data[pos] == '#')
                while (pos < data.size() && data[pos] != '\n')
                    ++pos;
            else
                ++pos;
        }
        while (pos < data.size() && isdigit(static_cast<unsigned char>(data[pos])))
            values[i] = values[i] * 10 + (data[pos++] - '0');
    }
    ++pos;
    if (values[2] != 255)
        return img;
    const size_t n = static_cast<size_t>(values[0]) * values[1];
    if (data.size() < pos + n * (gray ? 1 : 3))
        return img;
    img.w = values[0];
    img.h = values[1];
    img.rgb.resize(n * 3);
    for (size_t i = 0; i < n; ++i)
        for (int c = 0; c < 3; ++c)
            img.rgb[i * 3 + c] = static_cast<uint8_t>(data[pos + (gray ? i : i * 3 + c)]);
    return img;
}

// ImageMagick's 8-bit decode of a file as RGBA; empty when it fails.
inline TRGBAImage ImDecode(const std::filesystem::path& file)
{
    return ParsePam(Run(kConvert.string() + " " + Quote(file) + " -depth 8 pam:- 2>/dev/null"));
}

}  // namespace plindertest

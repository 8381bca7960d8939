// Integers of two and four bytes in a byte buffer, as the file formats store them: least
// significant byte first (Le) or most significant byte first (Be). A file takes the ones it
// uses with using-declarations, so its own code keeps the short names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace byteorder {

inline uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t Le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
inline uint32_t Be32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
inline void PutLe16(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutLe32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

inline void PutLe16At(std::vector<uint8_t>& v, size_t at, uint32_t x) { PutLe16(&v[at], x); }
inline void PutLe32At(std::vector<uint8_t>& v, size_t at, uint32_t x) { PutLe32(&v[at], x); }

}  // namespace byteorder

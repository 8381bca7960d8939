// Field access to the 280-byte character format of memo text (TIEMemoCharFormat): the layout
// is binding, since layer streams and the clipboard carry the records as they are.
//   0 UsageCount (int32), 4 font name (length byte + up to 255 ANSI characters), 260 FontHeight
//   (int32, negative: character height), 264 style (1 bold, 2 italic, 4 underline, 8 strike-out),
//   268 FontColor, 272 BackColor, 276 BackStyle (0 solid, 1 clear), 277 Alignment (0 left,
//   1 right, 2 centre, 3 justify).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "drawing/VectorObject.h"

namespace memofmt {

constexpr size_t kUsage = 0, kName = 4, kHeight = 260, kStyle = 264, kColor = 268, kBackColor = 272,
                 kBackStyle = 276, kAlign = 277;
constexpr uint8_t kBold = 1, kItalic = 2, kUnderline = 4, kStrikeOut = 8;
// Heights beyond this many pixels come only from damaged or hostile data.
constexpr int32_t kMaxFontHeight = 1000;

inline int32_t I32(const TIEMemoCharFormat& f, size_t at)
{
    int32_t v;
    std::memcpy(&v, f.data() + at, 4);
    return v;
}
inline void SetI32(TIEMemoCharFormat& f, size_t at, int32_t v) { std::memcpy(f.data() + at, &v, 4); }

inline int32_t Usage(const TIEMemoCharFormat& f) { return I32(f, kUsage); }
inline void SetUsage(TIEMemoCharFormat& f, int32_t v) { SetI32(f, kUsage, v); }
inline std::string FontName(const TIEMemoCharFormat& f)
{
    return std::string(reinterpret_cast<const char*>(f.data() + kName + 1), f[kName]);
}
inline void SetFontName(TIEMemoCharFormat& f, const std::string& name)
{
    const size_t n = std::min<size_t>(name.size(), 255);
    std::memset(f.data() + kName, 0, 256);
    f[kName] = uint8_t(n);
    std::memcpy(f.data() + kName + 1, name.data(), n);
}
inline int32_t Height(const TIEMemoCharFormat& f) { return I32(f, kHeight); }
inline void SetHeight(TIEMemoCharFormat& f, int32_t v) { SetI32(f, kHeight, v); }
inline uint8_t Style(const TIEMemoCharFormat& f) { return f[kStyle]; }
inline void SetStyle(TIEMemoCharFormat& f, uint8_t v) { f[kStyle] = v; }
inline TColor Color(const TIEMemoCharFormat& f) { return TColor(I32(f, kColor)); }
inline void SetColor(TIEMemoCharFormat& f, TColor v) { SetI32(f, kColor, int32_t(v)); }
inline TColor BackColor(const TIEMemoCharFormat& f) { return TColor(I32(f, kBackColor)); }
inline void SetBackColor(TIEMemoCharFormat& f, TColor v) { SetI32(f, kBackColor, int32_t(v)); }
inline uint8_t BackStyle(const TIEMemoCharFormat& f) { return f[kBackStyle]; }
inline void SetBackStyle(TIEMemoCharFormat& f, uint8_t v) { f[kBackStyle] = v; }
inline uint8_t Alignment(const TIEMemoCharFormat& f) { return f[kAlign]; }
inline void SetAlignment(TIEMemoCharFormat& f, uint8_t v) { f[kAlign] = v; }

// The same format: bytes 4 to 279 equal (the usage count is not part of it).
inline bool Same(const TIEMemoCharFormat& a, const TIEMemoCharFormat& b)
{
    return std::memcmp(a.data() + 4, b.data() + 4, 276) == 0;
}

// A record from outside (the clipboard, a stream) made safe to use: the height within
// kMaxFontHeight (0 becomes 1), background style and alignment within their values, the
// reserved bytes zero and the name's bytes past its length cleared.
inline void Sanitize(TIEMemoCharFormat& f)
{
    int32_t h = Height(f);
    h = h < -kMaxFontHeight ? -kMaxFontHeight : h > kMaxFontHeight ? kMaxFontHeight : h;
    SetHeight(f, h == 0 ? 1 : h);
    if (f[kBackStyle] > 1)
        f[kBackStyle] = 1;
    if (f[kAlign] > 3)
        f[kAlign] = 0;
    f[kStyle] &= 15;
    f[265] = f[266] = f[267] = 0;
    f[278] = f[279] = 0;
    const size_t n = f[kName];
    std::memset(f.data() + kName + 1 + n, 0, 255 - n);
}

}  // namespace memofmt

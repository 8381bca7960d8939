// Video frames in the common YUV layouts (packed and planar), decoded to 24-bit through the
// BT.601 video-range conversion. Packed DIBs that name a layout by its four-character code in
// their compression field reach these decoders.
#pragma once

#include <cstddef>
#include <cstdint>

class TIEBitmap;
struct TRGB;

// y' = 1.164 (Y - 16); blue = Round(y' + 2.018 (U - 128)), green = Round(y' - 0.813 (V - 128) -
// 0.391 (U - 128)), red = Round(y' + 1.596 (V - 128)), each clamped to 0..255.
void IEYUVToRGB(int32_t y, int32_t u, int32_t v, TRGB& triple);

// The four-character code of a layout, first character in the low byte.
constexpr uint32_t IEFourCC(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

// True when code names a layout these decoders read: I420, IYUV, Y211, IYU1, YV12, IYU2, YUY2,
// YUNV, YVU9, Y41P, CLJR, YVYU, UYNV, UYVY, cyuv.
bool IEIsYUVFourCC(uint32_t code);
// Bytes a frame of the layout needs; 0 for an unknown code or a size it cannot hold (planar
// layouts need at least one chroma sample per direction).
size_t IEYUVFrameSize(uint32_t code, int32_t width, int32_t height);
// Decodes a frame of size bytes into dest (allocated 24-bit at width x height). With topDown the
// first source row is the top row, else the bottom one. False, dest untouched, when size is short
// of the frame or the code unknown.
bool IEDecodeYUV(uint32_t code, const uint8_t* data, size_t size, int32_t width, int32_t height, bool topDown,
                 TIEBitmap* dest);

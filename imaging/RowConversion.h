// Conversion of pixel rows between the colour layouts that files store, and the packed
// premultiplied form of one colour that some of them use.
#pragma once

#include <cstdint>

class TIOParamsVals;
struct TRGB;

// Row conversion between colour layouts (codes: 0 RGB, 1 BGR, 2 inverted CMYK, 4 L*a*b*,
// 5 gray, 6 RGB 16-bit little-endian, 7 RGB 16-bit big-endian); other pairs do nothing.
using TIEConvertRowCallback = void (*)(const void* source, int32_t sourceFormat, void* dest, int32_t destFormat,
                                       int32_t count, TIOParamsVals* params);
extern TIEConvertRowCallback IEConvertRow;
void IEConvertRowCallback(const void* source, int32_t sourceFormat, void* dest, int32_t destFormat,
                          int32_t count, TIOParamsVals* params);

// Bytes b0..b3 of value: red = b0*b3/255, green = b1*b3/255, blue = b2*b3/255.
void IEPremultipliedToRGB(uint32_t value, TRGB& triple);
// m = max(r, g, b) (1 when 0); bytes from the lowest: b*255/m, g*255/m, r*255/m, m.
uint32_t IERGBToPremultiplied(uint32_t colour);

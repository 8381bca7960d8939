// Free functions beside the pixel container's format conversion (TIEBitmap::SetPixelFormat).
#pragma once

class TIEBitmap;

// Paletted: every palette entry gray; 24-bit: every pixel gray; other formats: true.
bool IEIsGrayScale(TIEBitmap* bitmap);

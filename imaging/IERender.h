// Render, blend and alpha merge of bitmaps: the free parts. The render itself and its row kernels
// are members of TIEBitmap (RenderToTIEBitmapEx and friends), defined in IERender.cpp.
//
// The render draws a rectangle of any TIEBitmap into a rectangle of a 24-bit TIEBitmap, scaling
// by nearest neighbour through mapping tables (or through a resampling filter), mixing by an
// opacity, the source's alpha channel and one of 38 blend operations.
#pragma once

#include <cstdint>

#include "imaging/TIEBitmap.h"

// A clipping rectangle in destination pixels, every edge inclusive.
struct TIERenderClip {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;
};

// What a row kernel needs to write one clipped span of destination rows. Tables are indexed by
// destination column and row; a null table means 1:1 (column c shows SrcX + c - DstX).
struct TIERenderSpan {
    TIEBitmap* Dest = nullptr;
    uint8_t* const* DestRows = nullptr;  // address of every destination row; null: map each row
    const int32_t* XTable = nullptr;
    const int32_t* YTable = nullptr;
    int32_t X1 = 0, X2 = -1, Y1 = 0, Y2 = -1;  // inclusive span
    int32_t DstX = 0, DstY = 0, SrcX = 0, SrcY = 0;
    TIEBitmap* Alpha = nullptr;  // the source's alpha channel when it takes part
    int32_t Opacity = 255;
    int32_t BlendOp = 0;
    bool ReuseRows = false;
};

constexpr int32_t IEBlendOpCount = 38;

// Combines source pixel s into destination pixel d with operation Op (0..37); any other code leaves
// d unchanged. Operation 29 needs IEBuildCosineTable to have run.
void IEBlendPixel(const TRGB& s, TRGB& d, int32_t Op);

// The table of operation 29: T[i] = round(64 - 64 * cos(i * pi / 255)). Built once at start.
extern int32_t IECosineTable[256];
void IEBuildCosineTable();

// The resampling engine: scales one TIEBitmap into another whose size the caller has already set.
//
// Twelve convolution kernels run through a separable two-pass algorithm with contribution lists
// in 8-bit fixed point (256 = 1.0); the other filters route to the fast linear, four-point,
// area (bilinear, bicubic) and projection paths. Large images are split over worker threads
// (see TIEThreadPool.h) when no progress is reported; threaded and single-threaded results are
// byte for byte the same.
//
// No entry point returns a result. ResampleTwoPass and IEResampleAbortable swallow every error
// (Dest may then be partly written); IEResample8Bit and IEResample1Bit let an allocation failure
// (std::bad_alloc) reach the caller. Bitmaps of the wrong format are left alone.
#pragma once

#include <cstdint>
#include <string>

#include "imaging/TIEIOProgress.h"

class TIEBitmap;

enum TResampleFilter : int32_t {
    rfNone = 0,  // nearest-neighbour sampling by the callers; the engine does nothing with it
    rfTriangle = 1,
    rfHermite = 2,
    rfBell = 3,
    rfBSpline = 4,
    rfLanczos3 = 5,
    rfMitchell = 6,
    rfNearest = 7,
    rfLinear = 8,
    rfLanczos1 = 9,
    rfLanczos2 = 10,
    rfLanczos4 = 11,
    rfLanczos5 = 12,
    rfFastLinear = 13,
    rfBilinear = 14,
    rfBicubic = 15,
    rfProjectBW = 16,
    rfProjectWB = 17,
    rfFastestLinear = 18,
    rfIEWic = 19,
};

// True when the system scaler may serve rfIEWic (ResampleTwoPass and IEResampleAbortable, 24-bit
// images of at least 2 x 2 pixels, a system codec installed); otherwise rfIEWic runs as
// rfLanczos1. Start value false.
extern bool IEGlobalWICResample;

// The filter's name as the command-line tools take it: the enumeration name without "rf", lower
// case ("lanczos3", "fastlinear", "iewic"). Empty for a code outside 0..19.
std::string IEResampleFilterName(TResampleFilter filter);
// The reverse, case-insensitive; false for an unknown name.
bool IEResampleFilterFromName(const std::string& name, TResampleFilter& filter);

// 24-bit Source into Dest at Dest's size. Dest must be 24-bit, except for the projection filters,
// which make it 1-bit. OnProgress, when assigned, receives (Sender, percent) and keeps the work
// on the calling thread.
void ResampleTwoPass(TIEBitmap* Source, TIEBitmap* Dest, TResampleFilter Filter,
                     const TIEProgressEvent& OnProgress = {}, void* Sender = nullptr);
// 8-bit (gray, alpha channel) Source into 8-bit Dest. No threads, no progress.
void IEResample8Bit(TIEBitmap* Source, TIEBitmap* Dest, TResampleFilter Filter);
// 1-bit Source into Dest: 24-bit gray, or 1-bit for the projection filters. No threads, no progress.
void IEResample1Bit(TIEBitmap* Source, TIEBitmap* Dest, TResampleFilter Filter);
// ResampleTwoPass on the calling thread only; the kernel filters and rfFastLinear stop at the row
// at which they find *Abort set (Abort may be nullptr), leaving Dest as far as it got.
void IEResampleAbortable(TIEBitmap* Source, TIEBitmap* Dest, TResampleFilter Filter,
                         const TIEProgressEvent& OnProgress, void* Sender, bool* Abort);

// ---- Fast and special paths (IEResampleFast.cpp) ----
// Sizes are the caller's; Source and Dest formats as named. Equal sizes make the linear paths
// copy Source into Dest (format and palette included).

// 24-bit to 24-bit: interpolation when enlarging, truncated box average when reducing.
void IEResampleFastLinear(TIEBitmap* Source, TIEBitmap* Dest, void* Sender, const TIEProgressEvent& OnProgress);
// The same on the calling thread only, stopping at the row at which it finds *Abort set.
void IEResampleFastLinearAbortable(TIEBitmap* Source, TIEBitmap* Dest, void* Sender,
                                   const TIEProgressEvent& OnProgress, const bool* Abort);
// 24-bit to 24-bit: interpolation when enlarging, a four-sample average when reducing.
void IEResampleFastestLinear(TIEBitmap* Source, TIEBitmap* Dest, void* Sender, const TIEProgressEvent& OnProgress);
// 24-bit Source to 1-bit Dest (re-allocated as 1-bit when it is not). Mode 0: black wins, 1: white wins.
void IEResampleProject(TIEBitmap* Source, TIEBitmap* Dest, int32_t Mode, void* Sender,
                       const TIEProgressEvent& OnProgress);
// The same from a 1-bit Source.
void IEResampleProject1Bit(TIEBitmap* Source, TIEBitmap* Dest, int32_t Mode, void* Sender,
                           const TIEProgressEvent& OnProgress);
// 8-bit to 8-bit, one channel, like IEResampleFastLinear.
void IEStretch8Bit(TIEBitmap* Source, TIEBitmap* Dest, void* Sender = nullptr, const TIEProgressEvent& OnProgress = {});
// 1-bit Source to 24-bit gray Dest.
void IEStretch1Bit(TIEBitmap* Source, TIEBitmap* Dest, void* Sender = nullptr, const TIEProgressEvent& OnProgress = {});
// Box average of the inclusive rectangle of a 1-bit Source into the whole of a 24-bit gray Dest.
void IEShrink1BitToGray(TIEBitmap* Source, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom, TIEBitmap* Dest);

// ---- Area resampling with bilinear (Mode 0) or bicubic (Mode 1) sampling (IEResampleArea.cpp) ----
// 24-bit Source into 24-bit Dest on the calling thread; progress after each row when assigned.
void IEResampleBilinearBicubic(TIEBitmap* Source, TIEBitmap* Dest, int32_t Mode, void* Sender,
                               const TIEProgressEvent& OnProgress);
// The same result over bands of destination rows on worker threads; errors are swallowed.
void IEResampleBilinearBicubicMT(TIEBitmap* Source, TIEBitmap* Dest, int32_t Mode, void* Sender,
                                 const TIEProgressEvent& OnProgress);

// Separable Gaussian blur in 16.16 fixed point over 8-bit gray and 24-bit images, its rectangle
// forms, the unsharp mask built on it and the neighbourhood-average sharpening.
// Rectangles are inclusive at both ends.
#pragma once

#include <cstdint>

#include "imaging/TIEIOProgress.h"

class TIEBitmap;

// The kernel of one blur: taps -100..100, stored at index i + 100.
struct TIEGaussWeights {
    uint8_t radius = 1;       // reach of the kernel in samples, 1..100
    double samples[201] = {};  // exp(-t*t/2), t = i / Radius
    int32_t weights[201] = {}; // samples scaled to sum 65536, rounded half to even
};

void IEGaussWeightsInit(TIEGaussWeights& Weights, double Radius);
// One-dimensional pass over Count samples (bytes, or blue-green-red triples) from Source into
// the separate buffer Dest; samples past either end repeat the end sample.
void IEGaussRow8(const TIEGaussWeights& Weights, const uint8_t* Source, uint8_t* Dest, int32_t Count);
void IEGaussRow24(const TIEGaussWeights& Weights, const uint8_t* Source, uint8_t* Dest, int32_t Count);

// Whole image in place; 8-bit gray and 24-bit only, Radius > 0. Runs in bands on worker threads
// when IEGlobalCPUCount > 1, both sides exceed 9 and no progress event is assigned, unless it is
// called on a worker already; the bytes are the same either way.
void IEGaussianBlur(TIEBitmap* Bitmap, double Radius, const TIEProgressEvent& OnProgress = {},
                    void* Sender = nullptr);
// A rectangle of an 8-bit gray bitmap (alpha channels); nothing outside it is read or written.
void IEGaussianBlurRect8(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, double Radius);
// A rectangle of a 24-bit bitmap, on the calling thread.
void IEBlurFast(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, double Radius,
                const TIEProgressEvent& OnProgress = {}, void* Sender = nullptr);
// Dest must already hold a copy of Source; both 24-bit. The blur inside reports with no Sender.
void IEUnsharpMask(TIEBitmap* Source, TIEBitmap* Dest, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                   double Amount, double Radius, int32_t Threshold, const TIEProgressEvent& OnProgress = {},
                   void* Sender = nullptr);
// Writes the sharpened rectangle of Source into Dest (a different 24-bit bitmap of the same size).
void IESharpen(TIEBitmap* Source, TIEBitmap* Dest, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t Amount,
               int32_t Size, const TIEProgressEvent& OnProgress = {}, void* Sender = nullptr);

// Row bands of a blur pass: at most five workers, h div n rows each, the last taking the rest.
int32_t IEGaussWorkerCount();

// Nearest-neighbour resampling for every pixel format.
#pragma once

#include "imaging/TIEIOProgress.h"

class TIEBitmap;

// Fills Dest, already allocated at the target size in Source's format (palette copied), taking
// source column trunc(x * source width / dest width) and likewise rows. Progress after each row
// only when OnProgress is assigned. Nothing happens when the formats differ or either is empty.
void IEResampleNearest(TIEBitmap* Source, TIEBitmap* Dest, void* Sender = nullptr,
                       const TIEProgressEvent& OnProgress = {});

// Decoders the viewer falls back on where the built-in readers do not serve.
#pragma once

#include <QString>

#include <cstdint>

class TIEBitmap;
class TIOParamsVals;
class TVaruzIrIO;
class TVaruzIrView;

// Frame frameIndex (clamped into the file's frames) through the system codec; the frame count,
// 0 on failure. Without a system codec the bitmap becomes an empty 1 x 1 picture and 1 is returned.
int32_t LoadGifFrameWic(const QString& path, TIEBitmap* bitmap, int32_t frameIndex, TIOParamsVals& params);
// Decodes the PSD file with its graphic class into the view's I/O component, FILETYPE 19;
// false when it cannot be read.
bool LoadPsdThroughPicture(TVaruzIrView* view, const QString& path);
// The same into any I/O component (the loader's worker reads into a picture of its own).
bool LoadPsdThroughPicture(TVaruzIrIO& io, const QString& path);

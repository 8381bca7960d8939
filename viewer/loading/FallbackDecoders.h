// Decoders the viewer falls back on where the built-in readers do not serve.
#pragma once

#include <QString>

#include <atomic>
#include <cstdint>

class TIEBitmap;
class TIOParamsVals;
class TStream;
class TVaruzIrIO;
class TVaruzIrView;

// Frame frameIndex (clamped into the file's frames) of a GIF through the system codec, which is
// handed that frame and the frames before it only: the rest of the file is walked through to
// count its frames, not held. The frame count; 0 on failure or when abort was set meanwhile.
// Without a system codec the bitmap becomes an empty 1 x 1 picture and 1 is returned.
int32_t LoadGifFrameWic(const QString& path, TIEBitmap* bitmap, int32_t frameIndex, TIOParamsVals& params,
                        const std::atomic<bool>* abort = nullptr);
// The same for a GIF's bytes from the stream's position (an archive member's).
int32_t LoadGifFrameWic(TStream& gif, TIEBitmap* bitmap, int32_t frameIndex, TIOParamsVals& params,
                        const std::atomic<bool>* abort = nullptr);
// Decodes the PSD file with its graphic class into the view's I/O component, FILETYPE 19;
// false when it cannot be read.
bool LoadPsdThroughPicture(TVaruzIrView* view, const QString& path);
// The same into any I/O component (the loader's worker reads into a picture of its own).
bool LoadPsdThroughPicture(TVaruzIrIO& io, const QString& path);

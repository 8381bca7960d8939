// An animated GIF opened on the document's worker for the frame's GIF picture: its first picture
// composed there, the rest left to the picture's own worker, which keeps reading the GIF's bytes
// as it plays (so the first frame does not wait for the last, and a file of any number of frames
// plays within a bounded memory).
#pragma once

#include "codecs/AnimatedGifSource.h"

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

class TIOParamsVals;
class TMemoryStream;

// A GIF of several frames: it plays in the frame's GIF picture.
bool IsAnimatedGif(const TIOParamsVals& params);

// What the GIF picture plays: the first picture, and the source of the others. The source is
// used by one thread at a time: the worker that made it, then the picture's worker.
struct TGifAnimation {
    std::unique_ptr<TGIFFrameSource> source;
    TGIFComposedFrame first;
    // What the log calls it: the file's name, or the member's.
    std::string name;
    // The source's error has been logged (by the thread that uses the source).
    bool errorLogged = false;
};

// The GIF file opened with the viewer's playing options, its first picture composed; null when
// it cannot be read or abort was set meanwhile. The file stays open for the rest of the frames: a
// file that is damaged further on plays the frames before the damage.
std::shared_ptr<TGifAnimation> DecodeAnimatedGif(const std::filesystem::path& file, const std::atomic<bool>& abort);
// The same for an archive member's bytes, which the animation keeps.
std::shared_ptr<TGifAnimation> DecodeAnimatedGifFromStream(std::shared_ptr<TMemoryStream> member,
                                                           const std::string& name, const std::atomic<bool>& abort);

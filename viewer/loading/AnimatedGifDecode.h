// The frames of an animated GIF read whole on a worker, ready for the frame's GIF picture to
// play: the interface thread only takes the object over.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>

class TGIFImage;
class TIOParamsVals;
class TStream;

// A GIF of several frames: it plays in the frame's GIF picture.
bool IsAnimatedGif(const TIOParamsVals& params);

// The GIF file read whole, with the viewer's playing options; null when it cannot be read or
// abort was set meanwhile (checked after every frame).
std::shared_ptr<TGIFImage> DecodeAnimatedGif(const std::filesystem::path& file, const std::atomic<bool>& abort);
// An archive member's bytes from the stream's start. A damaged member keeps the frames read
// before the damage; null when none was read or abort was set.
std::shared_ptr<TGIFImage> DecodeAnimatedGifFromStream(TStream& stream, const std::atomic<bool>& abort);

// An animated GIF played from its bytes: the frames are read as playing reaches them and composed
// one picture at a time by a painter, ahead of the time each is due. The first picture comes as
// soon as the first frame is read, and the frames' pixels stay within a budget whatever their
// number (TGIFImage::LoadProgressive). Used by one thread at a time.
#pragma once

#include "codecs/AnimatedGifPainter.h"

#include <cstdint>
#include <memory>
#include <string>

// One composed picture of an animation.
struct TGIFComposedFrame {
    int32_t index = -1;  // the frame painted last
    int64_t timeMs = 0;  // when it is due, in milliseconds from the start of playing
    TGIFCanvas canvas;   // the part of the logical screen that is composed (0xAARRGGBB)
};

class TGIFFrameSource {
public:
    // The bytes of decoded frame pixels kept for playing them again.
    static constexpr int64_t kDefaultPixelBudget = int64_t(64) << 20;

    // stream holds the GIF from its first byte (a file, an archive member's bytes); it is kept
    // and read as playing goes on. options are the painter's (the image's AnimationOptions).
    // Reads the header and the first two frames; raises GIFException when the header cannot be
    // read, no frame can be read, or the frames are too large to compose.
    TGIFFrameSource(std::unique_ptr<TStream> stream, uint16_t options, int64_t pixelBudget = kDefaultPixelBudget);
    ~TGIFFrameSource();
    TGIFFrameSource(const TGIFFrameSource&) = delete;
    TGIFFrameSource& operator=(const TGIFFrameSource&) = delete;

    // The next picture; false once playing has ended (the last picture stays shown) or a frame
    // could not be drawn (Error tells why).
    bool Next(TGIFComposedFrame& out);
    // Plays again from the first frame, due at 0 ms. Frames read are not read again; their
    // pixels are decoded again where they were let go.
    void Restart();

    // The size of the pictures: the logical screen, or as far as the frames reach on one too
    // large to compose whole (GifCanvasArea).
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    const TGIFImage& Image() const { return image_; }
    // Why the frames or playing ended early (a damaged file, a failed read); empty otherwise.
    std::string Error() const;

private:
    void StartPainter();

    TGIFImage image_;
    std::unique_ptr<TGIFPainter> painter_;
    uint16_t options_;
    int32_t width_ = 0, height_ = 0;
    int64_t nowMs_ = 0;
    int32_t painted_ = -1;  // the frame the last step painted
    std::string error_;
};

// Shared by the animated GIF tests: loading from bytes, composing every frame with the painter,
// and expected pictures through ImageMagick.
#pragma once

#include "codecs/AnimatedGifImage.h"
#include "codecs/AnimatedGifPainter.h"
#include "support/files.h"

#include <memory>
#include <string>
#include <vector>

namespace gifanim {

inline std::unique_ptr<TGIFImage> Load(const std::vector<uint8_t>& bytes, int* warnings = nullptr)
{
    auto image = std::make_unique<TGIFImage>();
    if (warnings)
        image->OnParseWarning = [warnings](const void*, int32_t, const std::string&) { ++*warnings; };
    TCustomMemoryStream s(bytes.data(), int64_t(bytes.size()));
    image->LoadFromStream(s);
    return image;
}

struct TComposed {
    std::vector<std::vector<uint32_t>> frames;  // 0xAARRGGBB, logical screen size
    std::vector<int32_t> waits;                 // answers of the painter after each frame
};

// Plays one pass and keeps the picture after every frame.
inline TComposed Compose(TGIFImage& image, uint16_t options = aoMaskTransparent | aoPlayFrames | aoThreaded,
                         int32_t maxFrames = 100000)
{
    TComposed out;
    image.OnFramePainted = [&out](TGIFPainter* p) { out.frames.push_back(p->Target().Pixels); };
    TGIFPainter painter(&image, image.Width(), image.Height(), options);
    image.OnFramePainted = nullptr;
    int64_t now = 0;
    for (int32_t i = 0; i < maxFrames; ++i) {
        const int32_t wait = painter.Step(now);
        out.waits.push_back(wait);
        if (wait < 0)
            break;
        now += wait;
    }
    return out;
}

// RGBA bytes of a picture file as ImageMagick decodes it (empty when it cannot).
inline std::vector<uint8_t> ImRgba(const std::string& input, int32_t* frames = nullptr)
{
    int status = 0;
    const std::string out = plindertest::Run(plindertest::kConvert.string() + " " + input + " -depth 8 rgba:- 2>/dev/null", &status);
    if (frames)
        *frames = 0;
    if (status != 0)
        return {};
    return std::vector<uint8_t>(out.begin(), out.end());
}

// Pixels that differ between ours and an RGBA picture; fully transparent pixels match whatever
// colour they carry.
inline int64_t Differences(const std::vector<uint32_t>& ours, const uint8_t* rgba, size_t count)
{
    int64_t bad = 0;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* e = rgba + i * 4;
        const uint32_t o = i < ours.size() ? ours[i] : 0;
        if (e[3] == 0) {
            bad += (o >> 24) != 0;
            continue;
        }
        const uint32_t want = uint32_t(e[3]) << 24 | uint32_t(e[0]) << 16 | uint32_t(e[1]) << 8 | e[2];
        bad += o != want;
    }
    return bad;
}

}  // namespace gifanim

// The animated GIF image as the viewer uses it: load, copy, play a few frames and write back.
#include "codecs/AnimatedGifImage.h"
#include "codecs/AnimatedGifPainter.h"

#include <cstddef>
#include <cstdint>
#include <new>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TGIFImage image;
    TCustomMemoryStream stream(data, static_cast<int64_t>(size));
    try {
        image.LoadFromStream(stream);
    } catch (const EPlinderError&) {
    } catch (const std::bad_alloc&) {
    }
    try {
        TGIFImage copy;
        copy.Assign(&image);
        // A small target keeps each step cheap whatever the logical screen claims.
        TGIFPainter painter(&copy, 64, 64, 223);
        int64_t now = 0;
        for (int i = 0; i < 8; ++i) {
            const int32_t wait = painter.Step(now);
            if (wait < 0)
                break;
            now += wait;
        }
        if (!copy.Empty()) {
            TMemoryStream out;
            copy.SaveToStream(out);
        }
    } catch (const EPlinderError&) {
    } catch (const std::bad_alloc&) {
    }
    return 0;
}

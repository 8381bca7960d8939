// The animated GIF image as the viewer uses it: played from its bytes with a budget that lets
// frames go and decodes them again; and loaded whole, copied, played a few frames and written back.
#include "codecs/AnimatedGifImage.h"
#include "codecs/AnimatedGifPainter.h"
#include "codecs/AnimatedGifSource.h"

#include <cstddef>
#include <cstdint>
#include <new>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        TGIFFrameSource source(std::make_unique<TCustomMemoryStream>(data, static_cast<int64_t>(size)), 223, 4096);
        TGIFComposedFrame picture;
        for (int i = 0; i < 12 && source.Next(picture); ++i) {
        }
    } catch (const EPlinderError&) {
    } catch (const std::bad_alloc&) {
    }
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

// The PNG load and save bodies of the image I/O component.
#include "io/ImageIO.h"

#include "codecs/PngCodec.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEMask.h"
#include "imaging/TIOParamsVals.h"
#include "platform/core/Streams.h"
#include "platform/core/TSafeFileStream.h"

namespace {

// Passes PNG images between the component and the codec, converting the background between a
// packed colour and an RGB record on loading, and the alpha channel to a mask on saving.
constexpr int32_t kFileTypePNG = 8;

// The record starts with blue, which the packed colour keeps in bits 16 to 23: 0x010203 gives red
// 3, green 2, blue 1.
TRGB ColorToRGB(uint32_t colour)
{
    return TRGB{static_cast<uint8_t>(colour >> 16), static_cast<uint8_t>(colour >> 8), static_cast<uint8_t>(colour)};
}

uint32_t RGBToColor(const TRGB& c) { return uint32_t(c.r) | uint32_t(c.g) << 8 | uint32_t(c.b) << 16; }

}  // namespace

// A file load reads with the component's Background as PNG_BACKGROUND.
int32_t TVaruzIrIO::LoadBodyPNG(TStream& stream, bool fromFile)
{
    if (fromFile)
        fParams->PNG_BACKGROUND = ColorToRGB(Background());
    RunLoadBody(kFileTypePNG, [&](TIEIOProgress& progress, std::unique_ptr<TIEMask>& mask) {
        ReadPngStream(stream, fIEBitmap, *fParams, false, mask, false, progress);
        // The background follows whatever PNG_BACKGROUND holds after the read.
        SetBackground(RGBToColor(fParams->PNG_BACKGROUND));
        return true;
    });
    return 0;
}

void TVaruzIrIO::SaveBodyPNG(TStream& stream, TSafeFileStream* commit)
{
    RunSaveBody(
        [&](TIEIOProgress& progress) {
            // Stays null without an alpha channel; otherwise it must live until the write ends.
            std::unique_ptr<TIEMask> mask;
            if (fIEBitmap->HasAlphaChannel()) {
                mask = std::make_unique<TIEMask>();
                fIEBitmap->GetAlphaChannel()->AssignToMask(mask.get());
            }
            WritePngStream(stream, fIEBitmap, *fParams, mask.get(), progress);
        },
        commit);
}

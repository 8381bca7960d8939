// The PNG loads and saves of the image I/O component.
#include "io/ImageIO.h"

#include "codecs/PngCodec.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEMask.h"
#include "imaging/TIOParamsVals.h"
#include "platform/core/Streams.h"
#include "platform/core/TSafeFileStream.h"

namespace {

constexpr int32_t kFileTypePNG = 8;

TRGB ColorToRGB(uint32_t colour)
{
    return TRGB{static_cast<uint8_t>(colour >> 16), static_cast<uint8_t>(colour >> 8), static_cast<uint8_t>(colour)};
}

uint32_t RGBToColor(const TRGB& c) { return uint32_t(c.r) | uint32_t(c.g) << 8 | uint32_t(c.b) << 16; }

}  // namespace

void TVaruzIrIO::LoadFromFilePNG(const std::filesystem::path& fileName)
{
    if (ShouldQueue())
        return StartAsyncJob(0, [this, fileName] { LoadFromFilePNG(fileName); });
    LoadFromFileWith(fileName, [this](TStream& stream) {
        fParams->PNG_BACKGROUND = ColorToRGB(Background());
        SyncLoadFromStreamPNG(stream);
    });
}

void TVaruzIrIO::LoadFromStreamPNG(TStream& stream)
{
    if (ShouldQueue())
        return StartAsyncJob(1, [this, &stream] { LoadFromStreamPNG(stream); });
    SyncLoadFromStreamPNG(stream);
}

void TVaruzIrIO::SyncLoadFromStreamPNG(TStream& stream)
{
    RunLoadBody(kFileTypePNG, [&](TIEIOProgress& progress, std::unique_ptr<TIEMask>& mask) {
        ReadPngStream(stream, fIEBitmap, *fParams, false, mask, false, progress);
        SetBackground(RGBToColor(fParams->PNG_BACKGROUND));
        return true;
    });
}

void TVaruzIrIO::SaveToFilePNG(const std::filesystem::path& fileName)
{
    if (ShouldQueue())
        return StartAsyncJob(0, [this, fileName] { SaveToFilePNG(fileName); });
    SaveToFileWith(fileName, [this](TStream& stream, TSafeFileStream* commit) { SyncSaveToStreamPNG(stream, commit); });
}

void TVaruzIrIO::SaveToStreamPNG(TStream& stream)
{
    if (ShouldQueue())
        return StartAsyncJob(1, [this, &stream] { SaveToStreamPNG(stream); });
    SyncSaveToStreamPNG(stream, nullptr);
}

void TVaruzIrIO::SyncSaveToStreamPNG(TStream& stream, TSafeFileStream* commit)
{
    RunSaveBody(
        [&](TIEIOProgress& progress) {
            std::unique_ptr<TIEMask> mask;
            if (fIEBitmap->HasAlphaChannel()) {
                mask = std::make_unique<TIEMask>();
                fIEBitmap->GetAlphaChannel()->AssignToMask(mask.get());
            }
            WritePngStream(stream, fIEBitmap, *fParams, mask.get(), progress);
        },
        commit);
}

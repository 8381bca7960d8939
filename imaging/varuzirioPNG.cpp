// The PNG loads and saves of the image I/O component.
#include "imaging/varuzirio.h"

#include "codecs/PngCodec.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEMask.h"
#include "imaging/TIOParamsVals.h"
#include "platform/core/Classes.h"
#include "platform/core/TSafeFileStream.h"

namespace {

// Loads and saves PNG images between a file or stream and the working bitmap. Public methods queue
// themselves as a job or continue directly into the two Sync methods, which run the codec, turn
// exceptions into Aborting and end with DoFinishWork. Transparency travels as a separate mask,
// moved into or out of the bitmap's alpha channel around the codec call.
constexpr int32_t kFileTypePNG = 8;

// Fills the members in declaration order, the first from bits 16 to 23, so the result depends on
// the order of TRGB's members; 0x030201 gives {3, 2, 1}.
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
    // Set before the file is opened, so that an open that throws leaves the operation marked as
    // failed; SyncLoadFromStreamPNG clears it.
    Aborting = true;
    TFileStream stream(fileName, fmOpenRead);
    fParams->PNG_BACKGROUND = ColorToRGB(Background());
    SyncLoadFromStreamPNG(stream);
    // Must follow the load, which clears FILENAME because a stream has no name.
    fParams->FILENAME = fileName.string();
}

void TVaruzIrIO::LoadFromStreamPNG(TStream& stream)
{
    if (ShouldQueue())
        return StartAsyncJob(1, [this, &stream] { LoadFromStreamPNG(stream); });
    SyncLoadFromStreamPNG(stream);
}

void TVaruzIrIO::SyncLoadFromStreamPNG(TStream& stream)
{
    Aborting = false;
    try {
        if (MakeConsistentBitmap(0)) {
            fParams->ResetInfo();
            TIEIOProgress progress = MakeProgress();
            // Drops the previous image's alpha, which would otherwise remain when the new image
            // brings no mask.
            fIEBitmap->RemoveAlphaChannel();
            std::unique_ptr<TIEMask> mask;
            ReadPngStream(stream, fIEBitmap, *fParams, false, mask, false, progress);
            CheckDPI();
            ApplyAlphaMask(mask.get());
            if (AutoAdjustDPI)
                AdjustDPI();
            if (fAttachedVaruzIr != nullptr)
                fAttachedVaruzIr->SetDpi(fParams->DPIX, fParams->DPIY);
            SetBackground(RGBToColor(fParams->PNG_BACKGROUND));
            fParams->FILENAME.clear();
            fParams->FILETYPE = kFileTypePNG;
            Update();
        }
    } catch (...) {
        Aborting = true;
    }
    DoFinishWork();
}

void TVaruzIrIO::SaveToFilePNG(const std::filesystem::path& fileName)
{
    if (ShouldQueue())
        return StartAsyncJob(0, [this, fileName] { SaveToFilePNG(fileName); });
    Aborting = true;
    auto stream = IECreateFileRetry(fileName);
    // The same stream is both the target of the writer and the file to commit.
    SyncSaveToStreamPNG(*stream, stream.get());
}

void TVaruzIrIO::SaveToStreamPNG(TStream& stream)
{
    if (ShouldQueue())
        return StartAsyncJob(1, [this, &stream] { SaveToStreamPNG(stream); });
    SyncSaveToStreamPNG(stream, nullptr);
}

void TVaruzIrIO::SyncSaveToStreamPNG(TStream& stream, TSafeFileStream* commit)
{
    Aborting = false;
    try {
        if (MakeConsistentBitmap(0)) {
            TIEIOProgress progress = MakeProgress();
            std::unique_ptr<TIEMask> mask;
            // Without an alpha channel the mask stays null, and the writer is given none.
            if (fIEBitmap->HasAlphaChannel()) {
                mask = std::make_unique<TIEMask>();
                fIEBitmap->GetAlphaChannel()->AssignToMask(mask.get());
            }
            WritePngStream(stream, fIEBitmap, *fParams, mask.get(), progress);
        } else {
            Aborting = true;
        }
    } catch (...) {
        Aborting = true;
    }
    // Comes before the finish event, so that a failed commit already shows in Aborting when the
    // handler runs.
    CommitSave(commit);
    DoFinishWork();
}

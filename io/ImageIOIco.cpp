// The icon and cursor load bodies, the icon save body and the icon count of the image I/O component.
#include "io/ImageIO.h"

#include "codecs/IcoCodec.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEMask.h"
#include "imaging/TIOParamsVals.h"
#include "io/IEFormats.h"
#include "platform/core/Streams.h"
#include "platform/core/TSafeFileStream.h"

#include <span>

// Only the file loads hand the resolution to an attached view.
int32_t TVaruzIrIO::LoadBodyICO(TStream& stream, bool fromFile)
{
    RunLoadBody(
        ioICO,
        [&](TIEIOProgress& progress, std::unique_ptr<TIEMask>& mask) {
            // The decoder fills fIEBitmap and fParams directly, and the mask goes back by
            // reference to RunLoadBody instead of being merged here as the GIF body does.
            ReadIcoStream(stream, fIEBitmap, *fParams, false, progress, mask, false);
            return true;
        },
        true, fromFile);
    // Zero is no image count here, unlike the GIF body, which returns its frame count.
    return 0;
}

// Mirrors the icon load apart from the type constant and the decoder, so keep the flags of both in
// step.
int32_t TVaruzIrIO::LoadBodyCUR(TStream& stream, bool fromFile)
{
    RunLoadBody(
        ioCUR,
        [&](TIEIOProgress& progress, std::unique_ptr<TIEMask>& mask) {
            ReadCurStream(stream, fIEBitmap, *fParams, false, progress, mask, false);
            return true;
        },
        true, fromFile);
    return 0;
}

void TVaruzIrIO::SaveBodyICO(TStream& stream, TSafeFileStream* commit)
{
    RunSaveBody(
        [&](TIEIOProgress& progress) {
            // Must come before the write, which reads the same fIEBitmap.
            ConvertTo24UnlessBilevel();
            // One count bounds both spans, so size i pairs with depth i: a count of 3 passes
            // entries 0 to 2 of each array. The spans only view fParams, so it must stay unchanged
            // during the write.
            const auto count = static_cast<size_t>(IcoWriteCount(*fParams));
            WriteIcoStream(stream, fIEBitmap, *fParams, progress,
                           std::span<const TIEIcoSize>(fParams->IcoWriteSizes, count),
                           std::span<const int32_t>(fParams->IcoWriteDepths, count));
        },
        commit);
}

// Nothing is caught here, so an exception from opening or reading reaches the caller.
int32_t IEICOImageCount(const std::filesystem::path& fileName)
{
    TFileStream stream(fileName, fmOpenRead);
    return GetIcoImageCount(stream);
}

// The TGA load and save bodies of the image I/O component.
#include "io/ImageIO.h"

#include "codecs/TgaCodec.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEMask.h"
#include "imaging/TIOParamsVals.h"
#include "platform/core/Streams.h"
#include "platform/core/TSafeFileStream.h"

namespace {

constexpr int32_t kFileTypeTGA = 11;

}  // namespace

// Only a file load hands the DPI to an attached view.
int32_t TVaruzIrIO::LoadBodyTGA(TStream& stream, bool fromFile)
{
    RunLoadBody(
        kFileTypeTGA,
        [&](TIEIOProgress& progress, std::unique_ptr<TIEMask>& mask) {
            ReadTgaStream(stream, fIEBitmap, *fParams, false, mask, false, progress);
            return true;
        },
        true, fromFile);
    return 0;
}

void TVaruzIrIO::SaveBodyTGA(TStream& stream, TSafeFileStream* commit)
{
    RunSaveBody(
        [&](TIEIOProgress& progress) {
            ConvertTo24UnlessBilevel();
            WriteTgaStream(stream, fIEBitmap, *fParams, nullptr, progress);
        },
        commit);
}

// The TGA loads and saves of the image I/O component.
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

void TVaruzIrIO::LoadFromFileTGA(const std::filesystem::path& fileName)
{
    if (ShouldQueue())
        return StartAsyncJob(0, [this, fileName] { LoadFromFileTGA(fileName); });
    LoadFromFileWith(fileName, [this](TStream& stream) { SyncLoadFromStreamTGA(stream, true); });
}

void TVaruzIrIO::LoadFromStreamTGA(TStream& stream)
{
    if (ShouldQueue())
        return StartAsyncJob(1, [this, &stream] { LoadFromStreamTGA(stream); });
    SyncLoadFromStreamTGA(stream, false);
}

void TVaruzIrIO::SyncLoadFromStreamTGA(TStream& stream, bool dpiToView)
{
    RunLoadBody(
        kFileTypeTGA,
        [&](TIEIOProgress& progress, std::unique_ptr<TIEMask>& mask) {
            ReadTgaStream(stream, fIEBitmap, *fParams, false, mask, false, progress);
            return true;
        },
        true, dpiToView);
}

void TVaruzIrIO::SaveToFileTGA(const std::filesystem::path& fileName)
{
    if (ShouldQueue())
        return StartAsyncJob(0, [this, fileName] { SaveToFileTGA(fileName); });
    SaveToFileWith(fileName, [this](TStream& stream, TSafeFileStream* commit) { SyncSaveToStreamTGA(stream, commit); });
}

void TVaruzIrIO::SaveToStreamTGA(TStream& stream)
{
    if (ShouldQueue())
        return StartAsyncJob(1, [this, &stream] { SaveToStreamTGA(stream); });
    SyncSaveToStreamTGA(stream, nullptr);
}

void TVaruzIrIO::SyncSaveToStreamTGA(TStream& stream, TSafeFileStream* commit)
{
    RunSaveBody(
        [&](TIEIOProgress& progress) {
            ConvertTo24UnlessBilevel();
            WriteTgaStream(stream, fIEBitmap, *fParams, nullptr, progress);
        },
        commit);
}

// The icon and cursor loads, the icon saves and the icon count of the image I/O component.
#include "io/ImageIO.h"

#include "codecs/IcoCodec.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEMask.h"
#include "imaging/TIOParamsVals.h"
#include "io/IEFormats.h"
#include "platform/core/Streams.h"
#include "platform/core/TSafeFileStream.h"

#include <span>

void TVaruzIrIO::LoadFromFileICO(const std::filesystem::path& fileName)
{
    if (ShouldQueue())
        return StartAsyncJob(0, [this, fileName] { LoadFromFileICO(fileName); });
    LoadFromFileWith(fileName, [this](TStream& stream) { SyncLoadFromStreamICO(stream, true); });
}

void TVaruzIrIO::LoadFromStreamICO(TStream& stream)
{
    if (ShouldQueue())
        return StartAsyncJob(1, [this, &stream] { LoadFromStreamICO(stream); });
    SyncLoadFromStreamICO(stream, false);
}

void TVaruzIrIO::SyncLoadFromStreamICO(TStream& stream, bool dpiToView)
{
    RunLoadBody(
        ioICO,
        [&](TIEIOProgress& progress, std::unique_ptr<TIEMask>& mask) {
            ReadIcoStream(stream, fIEBitmap, *fParams, false, progress, mask, false);
            return true;
        },
        true, dpiToView);
}

void TVaruzIrIO::LoadFromFileCUR(const std::filesystem::path& fileName)
{
    if (ShouldQueue())
        return StartAsyncJob(0, [this, fileName] { LoadFromFileCUR(fileName); });
    LoadFromFileWith(fileName, [this](TStream& stream) { SyncLoadFromStreamCUR(stream, true); });
}

void TVaruzIrIO::LoadFromStreamCUR(TStream& stream)
{
    if (ShouldQueue())
        return StartAsyncJob(1, [this, &stream] { LoadFromStreamCUR(stream); });
    SyncLoadFromStreamCUR(stream, false);
}

void TVaruzIrIO::SyncLoadFromStreamCUR(TStream& stream, bool dpiToView)
{
    RunLoadBody(
        ioCUR,
        [&](TIEIOProgress& progress, std::unique_ptr<TIEMask>& mask) {
            ReadCurStream(stream, fIEBitmap, *fParams, false, progress, mask, false);
            return true;
        },
        true, dpiToView);
}

void TVaruzIrIO::SaveToFileICO(const std::filesystem::path& fileName)
{
    if (ShouldQueue())
        return StartAsyncJob(0, [this, fileName] { SaveToFileICO(fileName); });
    SaveToFileWith(fileName, [this](TStream& stream, TSafeFileStream* commit) { SyncSaveToStreamICO(stream, commit); });
}

void TVaruzIrIO::SaveToStreamICO(TStream& stream)
{
    if (ShouldQueue())
        return StartAsyncJob(1, [this, &stream] { SaveToStreamICO(stream); });
    SyncSaveToStreamICO(stream, nullptr);
}

void TVaruzIrIO::SyncSaveToStreamICO(TStream& stream, TSafeFileStream* commit)
{
    RunSaveBody(
        [&](TIEIOProgress& progress) {
            ConvertTo24UnlessBilevel();
            const auto count = static_cast<size_t>(IcoWriteCount(*fParams));
            WriteIcoStream(stream, fIEBitmap, *fParams, progress,
                           std::span<const TIEIcoSize>(fParams->IcoWriteSizes, count),
                           std::span<const int32_t>(fParams->IcoWriteDepths, count));
        },
        commit);
}

int32_t IEICOImageCount(const std::filesystem::path& fileName)
{
    TFileStream stream(fileName, fmOpenRead);
    return GetIcoImageCount(stream);
}

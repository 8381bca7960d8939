// The JPEG 2000 loads and saves of the image I/O component: the JP2 and J2K operations share
// their bodies and differ only in the file type they record and the form they write.
#include "io/ImageIO.h"

#include "codecs/Jpeg2000Codec.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEMask.h"
#include "imaging/TIOParamsVals.h"
#include "io/IEFormats.h"
#include "platform/core/Streams.h"
#include "platform/core/TSafeFileStream.h"

void TVaruzIrIO::LoadFromFileJP2(const std::filesystem::path& fileName)
{
    if (ShouldQueue())
        return StartAsyncJob(0, [this, fileName] { LoadFromFileJP2(fileName); });
    LoadFromFileWith(fileName, [this](TStream& stream) { SyncLoadFromStreamJ2000(stream, ioJP2); });
}

void TVaruzIrIO::LoadFromFileJ2K(const std::filesystem::path& fileName)
{
    if (ShouldQueue())
        return StartAsyncJob(0, [this, fileName] { LoadFromFileJ2K(fileName); });
    LoadFromFileWith(fileName, [this](TStream& stream) { SyncLoadFromStreamJ2000(stream, ioJ2K); });
}

void TVaruzIrIO::LoadFromStreamJP2(TStream& stream)
{
    if (ShouldQueue())
        return StartAsyncJob(1, [this, &stream] { LoadFromStreamJP2(stream); });
    SyncLoadFromStreamJ2000(stream, ioJP2);
}

void TVaruzIrIO::LoadFromStreamJ2K(TStream& stream)
{
    if (ShouldQueue())
        return StartAsyncJob(1, [this, &stream] { LoadFromStreamJ2K(stream); });
    SyncLoadFromStreamJ2000(stream, ioJ2K);
}

// fileType is recorded whatever the content: the reader takes both forms.
void TVaruzIrIO::SyncLoadFromStreamJ2000(TStream& stream, int32_t fileType)
{
    RunLoadBody(fileType, [&](TIEIOProgress& progress, std::unique_ptr<TIEMask>&) {
        ReadJpeg2000Stream(stream, fIEBitmap, *fParams, false, progress);
        return true;
    });
}

void TVaruzIrIO::SaveToFileJP2(const std::filesystem::path& fileName)
{
    if (ShouldQueue())
        return StartAsyncJob(0, [this, fileName] { SaveToFileJP2(fileName); });
    SaveToFileWith(fileName, [this](TStream& stream, TSafeFileStream* commit) {
        SyncSaveToStreamJ2000(stream, ieJ2000FormatJP2, commit);
    });
}

void TVaruzIrIO::SaveToFileJ2K(const std::filesystem::path& fileName)
{
    if (ShouldQueue())
        return StartAsyncJob(0, [this, fileName] { SaveToFileJ2K(fileName); });
    SaveToFileWith(fileName, [this](TStream& stream, TSafeFileStream* commit) {
        SyncSaveToStreamJ2000(stream, ieJ2000FormatJ2K, commit);
    });
}

void TVaruzIrIO::SaveToStreamJP2(TStream& stream)
{
    if (ShouldQueue())
        return StartAsyncJob(1, [this, &stream] { SaveToStreamJP2(stream); });
    SyncSaveToStreamJ2000(stream, ieJ2000FormatJP2, nullptr);
}

void TVaruzIrIO::SaveToStreamJ2K(TStream& stream)
{
    if (ShouldQueue())
        return StartAsyncJob(1, [this, &stream] { SaveToStreamJ2K(stream); });
    SyncSaveToStreamJ2000(stream, ieJ2000FormatJ2K, nullptr);
}

void TVaruzIrIO::SyncSaveToStreamJ2000(TStream& stream, int32_t form, TSafeFileStream* commit)
{
    RunSaveBody(
        [&](TIEIOProgress& progress) {
            ConvertTo24UnlessBilevel();
            WriteJpeg2000Stream(stream, fIEBitmap, *fParams, form, progress);
        },
        commit);
}

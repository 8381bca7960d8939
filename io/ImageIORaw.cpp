// The camera RAW loads of the image I/O component: the built-in RAW record and the preview
// embedded in Canon CIFF files.
#include "io/ImageIO.h"

#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "io/IEFormats.h"
#include "io/RawPreview.h"
#include "platform/core/Streams.h"

void TVaruzIrIO::LoadFromFileRAW(const std::filesystem::path& fileName)
{
    if (ShouldQueue())
        return StartAsyncJob(0, [this, fileName] { LoadFromFileRAW(fileName); });
    LoadFromFileWith(fileName, [this](TStream& stream) { SyncLoadFromStreamRAW(stream); });
}

void TVaruzIrIO::LoadFromStreamRAW(TStream& stream)
{
    if (ShouldQueue())
        return StartAsyncJob(1, [this, &stream] { LoadFromStreamRAW(stream); });
    SyncLoadFromStreamRAW(stream);
}

void TVaruzIrIO::SyncLoadFromStreamRAW(TStream& stream)
{
    RunLoadBody(ioRAW, [&](TIEIOProgress& progress, std::unique_ptr<TIEMask>&) {
        ReadRawStream(stream, fIEBitmap, *fParams, false, progress);
        // Nothing was decoded: a load that yields no image must not look like one that did.
        Aborting = true;
        return false;
    });
}

void TVaruzIrIO::LoadFromFileCIFF(const std::filesystem::path& fileName)
{
    if (fileName.empty())
        return;
    TFileStream stream(fileName, fmOpenRead);
    LoadFromStreamCIFF(stream);
    fParams->FILENAME = fileName.string();
}

void TVaruzIrIO::LoadFromStreamCIFF(TStream& stream)
{
    Aborting = false;
    try {
        if (!MakeConsistentBitmap(0)) {
            Aborting = true;
        } else {
            fParams->ResetInfo();
            fIEBitmap->RemoveAlphaChannel();
            ReadRawEmbeddedPreview(fIEBitmap, stream);
            fParams->FILENAME.clear();
            fParams->FILETYPE = ioRAW;
            Update();
        }
    } catch (...) {
        Aborting = true;
    }
    DoFinishWork();
}

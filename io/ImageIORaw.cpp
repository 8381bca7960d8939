// The camera RAW load bodies of the image I/O component: the built-in RAW record and the preview
// embedded in Canon CIFF files.
#include "io/ImageIO.h"

#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "io/IEFormats.h"
#include "io/RawPreview.h"
#include "platform/core/Errors.h"
#include "platform/core/Streams.h"

int32_t TVaruzIrIO::LoadBodyRAW(TStream& stream, bool)
{
    RunLoadBody(ioRAW, [&](TIEIOProgress& progress, std::unique_ptr<TIEMask>&) {
        ReadRawStream(stream, fIEBitmap, *fParams, false, progress);
        // Nothing was decoded: a load that yields no image must not look like one that did.
        Aborting = true;
        return false;
    });
    return 0;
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
    if (!CoreGuard("raw", [&] {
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
    })) {
        Aborting = true;
    }
    DoFinishWork();
}

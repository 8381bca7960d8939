// The TIFF save body of the image I/O component (a new file or stream) and the page added to an
// existing file.
#include "io/ImageIO.h"

#include "codecs/TiffWriter.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "platform/core/Errors.h"
#include "platform/core/Streams.h"
#include "platform/core/TSafeFileStream.h"

// A stream save writes a "TIFF" stream header when StreamHeaders is on.
void TVaruzIrIO::SaveBodyTIFF(TStream& stream, TSafeFileStream* commit)
{
    const bool streamHeader = commit == nullptr && StreamHeaders;
    RunSaveBody(
        [&](TIEIOProgress& progress) {
            bool failed = false;
            const int64_t start = streamHeader ? BeginStreamHeader(stream, failed) : 0;
            EncodeTiffToStream(stream, false, fIEBitmap, progress, *fParams);
            if (streamHeader)
                EndStreamHeader(stream, start, "TIFF", failed);
            if (failed)
                Aborting = true;
        },
        commit);
}

int32_t TVaruzIrIO::InsertToFileTIFF(const std::filesystem::path& fileName)
{
    if (ShouldQueue()) {
        StartAsyncJob(2, [this, fileName] { InsertToFileTIFF(fileName); });
        return -1;
    }
    Aborting = true;
    if (!MakeConsistentBitmap(0)) {
        DoFinishWork();
        return 0;
    }
    ConvertTo24UnlessBilevel();
    // The pages are written into a copy that replaces the file only when it is complete, so a
    // failure (a full disk, a damaged chain) never costs the pages already there.
    std::unique_ptr<THandleStream> source = IEOpenFileStream(fileName, fmOpenRead);
    std::unique_ptr<TSafeFileStream> copy = IECreateFileRetry(fileName);
    Aborting = false;
    int32_t result = 0;
    if (!CoreGuard("tiff insert", [&] {
        copy->CopyFrom(*source, 0);
        source.reset();
        TIEIOProgress progress = MakeProgress();
        result = EncodeTiffToStream(*copy, true, fIEBitmap, progress, *fParams);
    })) {
        Aborting = true;
    }
    CommitSave(copy.get());
    if (Aborting)
        result = 0;
    DoFinishWork();
    return result;
}

int32_t TVaruzIrIO::InsertToStreamTIFF(TStream& stream)
{
    Aborting = true;
    if (!MakeConsistentBitmap(0)) {
        DoFinishWork();
        return 0;
    }
    ConvertTo24UnlessBilevel();
    Aborting = false;
    int32_t result = 0;
    try {
        TIEIOProgress progress = MakeProgress();
        result = EncodeTiffToStream(stream, true, fIEBitmap, progress, *fParams);
    } catch (const EStreamError&) {
        Aborting = true;
    }
    if (Aborting)
        result = 0;
    DoFinishWork();
    return result;
}

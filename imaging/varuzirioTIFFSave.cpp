// The TIFF saves of the image I/O component: a new file or stream, and a page added to an
// existing file.
#include "imaging/varuzirio.h"

#include "codecs/TiffWriter.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "platform/core/Classes.h"
#include "platform/core/TSafeFileStream.h"

namespace {

// Writes the working bitmap as a new TIFF, or adds it as a page to an existing one; both go
// through EncodeTiffToStream, whose second argument is false for a new image and true for an added
// page. File operations write to a temporary file that CommitSave or the shared save body puts in
// place, while stream operations write straight to the caller's stream. Aborting carries the
// outcome to the finish event.
constexpr char kTiffMagic[4] = {'T', 'I', 'F', 'F'};

}  // namespace

void TVaruzIrIO::SaveToFileTIFF(const std::filesystem::path& fileName)
{
    if (ShouldQueue())
        return StartAsyncJob(0, [this, fileName] { SaveToFileTIFF(fileName); });
    Aborting = true;
    try {
        // An exception while preparing the EXIF defaults is swallowed, so it does not stop the
        // save itself.
        IEApplyExifSaveDefaults(*fParams, fIEBitmap, false);
    } catch (...) {
    }
    // Files are written without the stream header, whatever StreamHeaders says.
    SaveToFileWith(fileName,
                   [this](TStream& stream, TSafeFileStream* commit) { SyncSaveToStreamTIFF(stream, false, commit); });
}

void TVaruzIrIO::SaveToStreamTIFF(TStream& stream)
{
    if (ShouldQueue())
        return StartAsyncJob(1, [this, &stream] { SaveToStreamTIFF(stream); });
    SyncSaveToStreamTIFF(stream, StreamHeaders, nullptr);
}

void TVaruzIrIO::SyncSaveToStreamTIFF(TStream& stream, bool streamHeader, TSafeFileStream* commit)
{
    RunSaveBody(
        [&](TIEIOProgress& progress) {
            bool failed = false;
            // The length is unknown until the data is written, so 12 bytes are reserved here and
            // filled in afterwards. With start 100, the image data begins at 112.
            const int64_t start = streamHeader ? BeginStreamHeader(stream, failed) : 0;
            EncodeTiffToStream(stream, false, fIEBitmap, progress, *fParams);
            if (streamHeader)
                EndStreamHeader(stream, start, kTiffMagic, failed);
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
    // Stays set while the two files are opened, so an open that throws leaves the operation marked
    // as failed.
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
    try {
        copy->CopyFrom(*source, 0);
        // Closes the original before the commit renames the copy over it; some platforms refuse to
        // replace an open file.
        source.reset();
        TIEIOProgress progress = MakeProgress();
        result = EncodeTiffToStream(*copy, true, fIEBitmap, progress, *fParams);
    } catch (...) {
        Aborting = true;
    }
    CommitSave(copy.get());
    // Tested after the commit, which can itself fail; a page count is returned only when the file
    // was really replaced.
    if (Aborting)
        result = 0;
    DoFinishWork();
    return result;
}

// Adds the page in the caller's own stream, with no copy and no commit. It does not consult
// ShouldQueue, so it runs at once on the calling thread.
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

// TVaruzIrIO: the table of the built-in formats and the frames that run it. Every per-format
// load and save, the dispatch by file type id and the codec-line operations go through one of
// four frames, which queue the call as a background job or run it at once.
#include "io/ImageIO.h"

#include "imaging/TIOParamsVals.h"
#include "io/IEFormats.h"
#include "platform/core/Errors.h"
#include "platform/core/Streams.h"
#include "platform/core/TSafeFileStream.h"

// Runs loads and saves of built-in formats from one table row per format. The per-format methods
// and the dispatch by id pick a row and pass it to LoadFileAs, LoadStreamAs, SaveFileAs or
// SaveStreamAs. Such a frame either queues itself with a copy of the row or runs the row's body;
// where the row has no body, the format's codec does the work. Ids without a row get a temporary
// one that holds just the id. The Loads and Saves flags are tested in the dispatch, not in the
// frames, so a direct per-format call does not consult them.
struct TVaruzIrIO::TFormatOps {
    // What a file save fills in before it creates its file.
    enum TFileSavePrep : uint8_t { kNothing, kExifDefaults, kExifDefaultsDpi };

    // Must stay the first member: the codec operations build a row as TFormatOps{fileType} and
    // rely on the defaults for the rest.
    int32_t FileType = ioUnknown;
    // The format's own bodies; nullptr runs the format's codec line.
    int32_t (TVaruzIrIO::*Load)(TStream& stream, bool fromFile) = nullptr;
    // commit is null for a stream save; for a file save it is what SaveToFileWith hands over.
    void (TVaruzIrIO::*Save)(TStream& stream, TSafeFileStream* commit) = nullptr;
    // A file save of its own, for a writer that makes its own safe file; nullptr: Save on a new
    // temporary file.
    void (TVaruzIrIO::*SaveFile)(const std::filesystem::path& fileName) = nullptr;
    // Has an effect only in SaveFileAs and only when SaveFile is null, since a format's own file
    // save returns before this step.
    TFileSavePrep FileSavePrep = kNothing;
    // Tested by DispatchFileLoad and DispatchStreamLoad before a frame is entered.
    bool Loads = true;
    // Read through IsWritableBuiltin. A null Save does not mean false: PCX has no save body but is
    // writable through its codec.
    bool Saves = true;
    // The loads answer a page or frame count; their jobs get a kind of their own.
    bool Counts = false;
};

// Returns a pointer into a static table, valid for the life of the program, or nullptr for an id
// without a row. The per-format methods below dereference the result unchecked, so removing a row
// breaks the methods of that format.
const TVaruzIrIO::TFormatOps* TVaruzIrIO::FindFormatOps(int32_t fileType)
{
    using T = TVaruzIrIO;
    using P = TFormatOps;
    // Columns follow the member order of TFormatOps, because the rows are initialised by position.
    // Adding or moving a member means changing each row.
    static const TFormatOps kFormats[] = {
        // id     load               save               own file save        file save fills     loads  saves  counts
        {ioBMP,   &T::LoadBodyBMP,   &T::SaveBodyBMP,   nullptr,             P::kNothing,          true,  true,  false},
        {ioJPEG,  &T::LoadBodyJpeg,  &T::SaveBodyJpeg,  nullptr,             P::kExifDefaultsDpi,  true,  true,  false},
        {ioPNG,   &T::LoadBodyPNG,   &T::SaveBodyPNG,   nullptr,             P::kNothing,          true,  true,  false},
        {ioGIF,   &T::LoadBodyGIF,   &T::SaveBodyGIF,   &T::SaveFileBodyGIF, P::kNothing,          true,  true,  true},
        {ioTIFF,  &T::LoadBodyTIFF,  &T::SaveBodyTIFF,  nullptr,             P::kExifDefaults,     true,  true,  true},
        {ioRAW,   &T::LoadBodyRAW,   nullptr,           nullptr,             P::kNothing,          true,  false, false},
        {ioTGA,   &T::LoadBodyTGA,   &T::SaveBodyTGA,   nullptr,             P::kNothing,          true,  true,  false},
        {ioJP2,   &T::LoadBodyJP2,   &T::SaveBodyJP2,   nullptr,             P::kNothing,          true,  true,  false},
        {ioJ2K,   &T::LoadBodyJ2K,   &T::SaveBodyJ2K,   nullptr,             P::kNothing,          true,  true,  false},
        {ioICO,   &T::LoadBodyICO,   &T::SaveBodyICO,   nullptr,             P::kNothing,          true,  true,  false},
        {ioCUR,   &T::LoadBodyCUR,   nullptr,           nullptr,             P::kNothing,          true,  false, false},
        {ioPCX,   &T::LoadBodyPCX,   nullptr,           nullptr,             P::kNothing,          true,  true,  false},
        {ioDCX,   nullptr,           nullptr,           nullptr,             P::kNothing,          true,  true,  false},
        {ioPXM,   nullptr,           &T::SaveBodyPXM,   nullptr,             P::kNothing,          true,  true,  false},
        {ioWBMP,  nullptr,           nullptr,           nullptr,             P::kNothing,          true,  true,  false},
        {ioPS,    nullptr,           nullptr,           nullptr,             P::kNothing,          false, true,  false},
        {ioPDF,   nullptr,           nullptr,           nullptr,             P::kNothing,          false, true,  false},
    };
    // Ids are unique in the table; with a duplicate, the first row would win.
    for (const TFormatOps& ops : kFormats)
        if (ops.FileType == fileType)
            return &ops;
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// The frames

int32_t TVaruzIrIO::RunLoadOps(const TFormatOps& ops, TStream& stream, bool fromFile)
{
    if (ops.Load != nullptr)
        return (this->*ops.Load)(stream, fromFile);
    // The codec route reports no page or frame count, hence the 0. That fits, because the rows
    // with Counts set have load bodies of their own.
    SyncLoadFromStreamCodec(stream, ops.FileType);
    return 0;
}

void TVaruzIrIO::RunSaveOps(const TFormatOps& ops, TStream& stream, TSafeFileStream* commit)
{
    // The row's body gets the same commit object as the codec would, so both can tell a file save
    // from a stream save.
    if (ops.Save != nullptr)
        (this->*ops.Save)(stream, commit);
    else
        SyncSaveToStreamCodec(stream, ops.FileType, commit);
}

int32_t TVaruzIrIO::LoadFileAs(const TFormatOps& ops, const std::filesystem::path& fileName)
{
    // A queued load answers -1 at once; the count found later by the job is dropped. Callers must
    // not take -1 for a number of pages.
    if (ShouldQueue()) {
        // The row is captured by value because it may be a temporary, as in LoadFromFileCodec,
        // that is gone before the job runs.
        StartAsyncJob(ops.Counts ? 2 : 0, [this, ops, fileName] { LoadFileAs(ops, fileName); });
        return -1;
    }
    // Stays 0 if the file never gets as far as its load body.
    int32_t count = 0;
    LoadFromFileWith(fileName, [&](TStream& stream) { count = RunLoadOps(ops, stream, true); });
    return count;
}

int32_t TVaruzIrIO::LoadStreamAs(const TFormatOps& ops, TStream& stream)
{
    if (ShouldQueue()) {
        // The row is copied but the stream is only referenced, so the caller must keep the stream
        // alive until the job ends.
        StartAsyncJob(ops.Counts ? 4 : 1, [this, ops, &stream] { LoadStreamAs(ops, stream); });
        return -1;
    }
    return RunLoadOps(ops, stream, false);
}

void TVaruzIrIO::SaveFileAs(const TFormatOps& ops, const std::filesystem::path& fileName)
{
    if (ShouldQueue())
        return StartAsyncJob(0, [this, ops, fileName] { SaveFileAs(ops, fileName); });
    // GIF takes this way. Its writer gets the name, and no temporary file is opened for it here.
    if (ops.SaveFile != nullptr)
        return (this->*ops.SaveFile)(fileName);
    // JPEG and TIFF get their Exif defaults before the file is created. The guard's answer is not
    // used, so a failure while filling them in does not stop SaveToFileWith from running.
    if (ops.FileSavePrep != TFormatOps::kNothing) {
        Aborting = true;
        CoreGuard("image io", [&] {
            // The last argument is true for JPEG (kExifDefaultsDpi) and false for TIFF
            // (kExifDefaults).
            IEApplyExifSaveDefaults(*fParams, fIEBitmap, ops.FileSavePrep == TFormatOps::kExifDefaultsDpi);
        });
    }
    SaveToFileWith(fileName, [&](TStream& stream, TSafeFileStream* commit) { RunSaveOps(ops, stream, commit); });
}

void TVaruzIrIO::SaveStreamAs(const TFormatOps& ops, TStream& stream)
{
    if (ShouldQueue())
        return StartAsyncJob(1, [this, ops, &stream] { SaveStreamAs(ops, stream); });
    // Passes no commit object, as there is no temporary file to put in place. This frame also does
    // not fill in the Exif defaults that SaveFileAs applies.
    RunSaveOps(ops, stream, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Dispatch by file type id

void TVaruzIrIO::DispatchFileLoad(const std::filesystem::path& fileName, int32_t fileType)
{
    // Metafiles have no row and are imported by file name; the stream dispatch refuses them.
    if (fileType == ioWMF || fileType == ioEMF)
        return ImportMetafile(fileName, -1, -1, true);
    // AVI frames load by name.
    if (fileType == ioAVI)
        return FailLoad();
    // A built-in id without a row is still tried through its codec. If there is no codec,
    // SyncLoadFromStreamCodec ends the load as failed.
    const TFormatOps* ops = FindFormatOps(fileType);
    if (ops == nullptr)
        return LoadFromFileCodec(fileName, fileType);
    // Stops PS and PDF, which can be saved but not loaded.
    if (!ops->Loads)
        return FailLoad();
    LoadFileAs(*ops, fileName);
}

void TVaruzIrIO::DispatchStreamLoad(TStream& stream, int32_t fileType)
{
    // These types have no stream load, so the call fails before the table is searched.
    if (fileType == ioWMF || fileType == ioEMF || fileType == ioAVI)
        return FailLoad();
    const TFormatOps* ops = FindFormatOps(fileType);
    if (ops == nullptr)
        return LoadFromStreamCodec(stream, fileType);
    if (!ops->Loads)
        return FailLoad();
    LoadStreamAs(*ops, stream);
}

// False for ids without a row as well as for load-only rows: ioRAW gives false, while ioDCX gives
// true although its row has no save body.
bool TVaruzIrIO::IsWritableBuiltin(int32_t fileType)
{
    const TFormatOps* ops = FindFormatOps(fileType);
    return ops != nullptr && ops->Saves;
}

void TVaruzIrIO::SaveToFileBuiltin(const std::filesystem::path& fileName, int32_t fileType)
{
    // An id that is not writable still goes through the codec operation. For ioRAW that means a
    // bare row without a save body, and the save ends with Aborting set if the codec has no Write.
    if (IsWritableBuiltin(fileType))
        SaveFileAs(*FindFormatOps(fileType), fileName);
    else
        SaveToFileCodec(fileName, fileType);
}

void TVaruzIrIO::SaveToStreamBuiltin(TStream& stream, int32_t fileType)
{
    // Same choice as for files; the null check inside IsWritableBuiltin is what makes the
    // dereference below it valid.
    if (IsWritableBuiltin(fileType))
        SaveStreamAs(*FindFormatOps(fileType), stream);
    else
        SaveToStreamCodec(stream, fileType);
}

// ---------------------------------------------------------------------------------------------
// Built-in formats through their codec line: a row without bodies of its own.

void TVaruzIrIO::LoadFromFileCodec(const std::filesystem::path& fileName, int32_t fileType)
{
    // The row made here has no bodies, no file preparation and no count, so even a format with a
    // table row would run on its codec. The temporary may end with this call because a queued job
    // keeps its own copy.
    LoadFileAs(TFormatOps{fileType}, fileName);
}

void TVaruzIrIO::LoadFromStreamCodec(TStream& stream, int32_t fileType)
{
    LoadStreamAs(TFormatOps{fileType}, stream);
}

void TVaruzIrIO::SaveToFileCodec(const std::filesystem::path& fileName, int32_t fileType)
{
    // With no preparation in the row, this route skips the Exif defaults that the table gives JPEG
    // and TIFF.
    SaveFileAs(TFormatOps{fileType}, fileName);
}

void TVaruzIrIO::SaveToStreamCodec(TStream& stream, int32_t fileType)
{
    SaveStreamAs(TFormatOps{fileType}, stream);
}

// ---------------------------------------------------------------------------------------------
// The per-format operations

void TVaruzIrIO::LoadFromFileBMP(const std::filesystem::path& fileName)
{
    // The result of LoadFileAs is dropped, here and in the other void loads, because these formats
    // have no count to report.
    LoadFileAs(*FindFormatOps(ioBMP), fileName);
}

void TVaruzIrIO::LoadFromStreamBMP(TStream& stream)
{
    LoadStreamAs(*FindFormatOps(ioBMP), stream);
}

void TVaruzIrIO::SaveToFileBMP(const std::filesystem::path& fileName)
{
    SaveFileAs(*FindFormatOps(ioBMP), fileName);
}

void TVaruzIrIO::SaveToStreamBMP(TStream& stream)
{
    SaveStreamAs(*FindFormatOps(ioBMP), stream);
}

void TVaruzIrIO::LoadFromFileJpeg(const std::filesystem::path& fileName)
{
    LoadFileAs(*FindFormatOps(ioJPEG), fileName);
}

void TVaruzIrIO::LoadFromStreamJpeg(TStream& stream)
{
    LoadStreamAs(*FindFormatOps(ioJPEG), stream);
}

void TVaruzIrIO::SaveToFileJpeg(const std::filesystem::path& fileName)
{
    // The JPEG row makes SaveFileAs fill in the Exif defaults, resolution included, before the
    // file is created.
    SaveFileAs(*FindFormatOps(ioJPEG), fileName);
}

void TVaruzIrIO::SaveToStreamJpeg(TStream& stream)
{
    // Unlike the file save, this passes through no Exif preparation in the frame.
    SaveStreamAs(*FindFormatOps(ioJPEG), stream);
}

void TVaruzIrIO::LoadFromFilePNG(const std::filesystem::path& fileName)
{
    LoadFileAs(*FindFormatOps(ioPNG), fileName);
}

void TVaruzIrIO::LoadFromStreamPNG(TStream& stream)
{
    LoadStreamAs(*FindFormatOps(ioPNG), stream);
}

void TVaruzIrIO::SaveToFilePNG(const std::filesystem::path& fileName)
{
    SaveFileAs(*FindFormatOps(ioPNG), fileName);
}

void TVaruzIrIO::SaveToStreamPNG(TStream& stream)
{
    SaveStreamAs(*FindFormatOps(ioPNG), stream);
}

int32_t TVaruzIrIO::LoadFromFileGIF(const std::filesystem::path& fileName)
{
    // Gives the count from the GIF load body, or -1 when the load was queued.
    return LoadFileAs(*FindFormatOps(ioGIF), fileName);
}

int32_t TVaruzIrIO::LoadFromStreamGIF(TStream& stream)
{
    return LoadStreamAs(*FindFormatOps(ioGIF), stream);
}

void TVaruzIrIO::SaveToFileGIF(const std::filesystem::path& fileName)
{
    // Ends in SaveFileBodyGIF, whereas the stream save below uses SaveBodyGIF. A change to how GIF
    // is written may have to be made in both.
    SaveFileAs(*FindFormatOps(ioGIF), fileName);
}

void TVaruzIrIO::SaveToStreamGIF(TStream& stream)
{
    SaveStreamAs(*FindFormatOps(ioGIF), stream);
}

void TVaruzIrIO::LoadFromFileICO(const std::filesystem::path& fileName)
{
    LoadFileAs(*FindFormatOps(ioICO), fileName);
}

void TVaruzIrIO::LoadFromStreamICO(TStream& stream)
{
    LoadStreamAs(*FindFormatOps(ioICO), stream);
}

void TVaruzIrIO::SaveToFileICO(const std::filesystem::path& fileName)
{
    SaveFileAs(*FindFormatOps(ioICO), fileName);
}

void TVaruzIrIO::SaveToStreamICO(TStream& stream)
{
    SaveStreamAs(*FindFormatOps(ioICO), stream);
}

void TVaruzIrIO::LoadFromFileCUR(const std::filesystem::path& fileName)
{
    // Cursors can only be loaded: the row has no save body, its Saves flag is false and there is
    // no save method for them.
    LoadFileAs(*FindFormatOps(ioCUR), fileName);
}

void TVaruzIrIO::LoadFromStreamCUR(TStream& stream)
{
    LoadStreamAs(*FindFormatOps(ioCUR), stream);
}

int32_t TVaruzIrIO::LoadFromFileTIFF(const std::filesystem::path& fileName)
{
    // Gives the count from the TIFF load body, or -1 when the load was queued.
    return LoadFileAs(*FindFormatOps(ioTIFF), fileName);
}

int32_t TVaruzIrIO::LoadFromStreamTIFF(TStream& stream)
{
    return LoadStreamAs(*FindFormatOps(ioTIFF), stream);
}

void TVaruzIrIO::SaveToFileTIFF(const std::filesystem::path& fileName)
{
    // Fills in the Exif defaults as for JPEG, but with the resolution flag off.
    SaveFileAs(*FindFormatOps(ioTIFF), fileName);
}

void TVaruzIrIO::SaveToStreamTIFF(TStream& stream)
{
    SaveStreamAs(*FindFormatOps(ioTIFF), stream);
}

void TVaruzIrIO::SaveToFilePS(const std::filesystem::path& fileName)
{
    // PS has neither a save body nor a load method; the file is written by the codec's Write.
    SaveFileAs(*FindFormatOps(ioPS), fileName);
}

void TVaruzIrIO::SaveToStreamPS(TStream& stream)
{
    SaveStreamAs(*FindFormatOps(ioPS), stream);
}

void TVaruzIrIO::SaveToFilePDF(const std::filesystem::path& fileName)
{
    // Runs on the codec as PS does, and fails with Aborting set if the codec has no writer.
    SaveFileAs(*FindFormatOps(ioPDF), fileName);
}

void TVaruzIrIO::SaveToStreamPDF(TStream& stream)
{
    SaveStreamAs(*FindFormatOps(ioPDF), stream);
}

void TVaruzIrIO::LoadFromFileTGA(const std::filesystem::path& fileName)
{
    LoadFileAs(*FindFormatOps(ioTGA), fileName);
}

void TVaruzIrIO::LoadFromStreamTGA(TStream& stream)
{
    LoadStreamAs(*FindFormatOps(ioTGA), stream);
}

void TVaruzIrIO::SaveToFileTGA(const std::filesystem::path& fileName)
{
    SaveFileAs(*FindFormatOps(ioTGA), fileName);
}

void TVaruzIrIO::SaveToStreamTGA(TStream& stream)
{
    SaveStreamAs(*FindFormatOps(ioTGA), stream);
}

void TVaruzIrIO::LoadFromFileJP2(const std::filesystem::path& fileName)
{
    // JP2 and J2K have separate rows and load bodies, so the caller's choice of method decides how
    // the file is read.
    LoadFileAs(*FindFormatOps(ioJP2), fileName);
}

void TVaruzIrIO::LoadFromFileJ2K(const std::filesystem::path& fileName)
{
    LoadFileAs(*FindFormatOps(ioJ2K), fileName);
}

void TVaruzIrIO::LoadFromStreamJP2(TStream& stream)
{
    LoadStreamAs(*FindFormatOps(ioJP2), stream);
}

void TVaruzIrIO::LoadFromStreamJ2K(TStream& stream)
{
    LoadStreamAs(*FindFormatOps(ioJ2K), stream);
}

void TVaruzIrIO::SaveToFileJP2(const std::filesystem::path& fileName)
{
    SaveFileAs(*FindFormatOps(ioJP2), fileName);
}

void TVaruzIrIO::SaveToFileJ2K(const std::filesystem::path& fileName)
{
    SaveFileAs(*FindFormatOps(ioJ2K), fileName);
}

void TVaruzIrIO::SaveToStreamJP2(TStream& stream)
{
    SaveStreamAs(*FindFormatOps(ioJP2), stream);
}

void TVaruzIrIO::SaveToStreamJ2K(TStream& stream)
{
    SaveStreamAs(*FindFormatOps(ioJ2K), stream);
}

void TVaruzIrIO::LoadFromFileRAW(const std::filesystem::path& fileName)
{
    // Naming the format matters here: content detection can report the same file as TIFF unless
    // its extension says RAW.
    LoadFileAs(*FindFormatOps(ioRAW), fileName);
}

void TVaruzIrIO::LoadFromStreamRAW(TStream& stream)
{
    LoadStreamAs(*FindFormatOps(ioRAW), stream);
}

void TVaruzIrIO::LoadFromFilePCX(const std::filesystem::path& fileName)
{
    LoadFileAs(*FindFormatOps(ioPCX), fileName);
}

void TVaruzIrIO::LoadFromStreamPCX(TStream& stream)
{
    LoadStreamAs(*FindFormatOps(ioPCX), stream);
}

void TVaruzIrIO::SaveToFilePCX(const std::filesystem::path& fileName)
{
    // PCX loads through its own body but saves through the codec.
    SaveFileAs(*FindFormatOps(ioPCX), fileName);
}

void TVaruzIrIO::SaveToStreamPCX(TStream& stream)
{
    // With StreamHeaders on, the codec save puts a stream header around the image and completes it
    // only if the write did not abort.
    SaveStreamAs(*FindFormatOps(ioPCX), stream);
}

void TVaruzIrIO::LoadFromFileDCX(const std::filesystem::path& fileName)
{
    // DCX runs on its codec for loads and saves alike, and has no stream header.
    LoadFileAs(*FindFormatOps(ioDCX), fileName);
}

void TVaruzIrIO::LoadFromStreamDCX(TStream& stream)
{
    LoadStreamAs(*FindFormatOps(ioDCX), stream);
}

void TVaruzIrIO::SaveToFileDCX(const std::filesystem::path& fileName)
{
    SaveFileAs(*FindFormatOps(ioDCX), fileName);
}

void TVaruzIrIO::SaveToStreamDCX(TStream& stream)
{
    SaveStreamAs(*FindFormatOps(ioDCX), stream);
}

void TVaruzIrIO::LoadFromFilePXM(const std::filesystem::path& fileName)
{
    // Loaded by the codec, which leaves the view's resolution alone for this format.
    LoadFileAs(*FindFormatOps(ioPXM), fileName);
}

void TVaruzIrIO::LoadFromStreamPXM(TStream& stream)
{
    LoadStreamAs(*FindFormatOps(ioPXM), stream);
}

void TVaruzIrIO::SaveToFilePXM(const std::filesystem::path& fileName)
{
    // Saving uses SaveBodyPXM, although loading goes through the codec.
    SaveFileAs(*FindFormatOps(ioPXM), fileName);
}

void TVaruzIrIO::SaveToStreamPXM(TStream& stream)
{
    SaveStreamAs(*FindFormatOps(ioPXM), stream);
}

void TVaruzIrIO::LoadFromFileWBMP(const std::filesystem::path& fileName)
{
    LoadFileAs(*FindFormatOps(ioWBMP), fileName);
}

void TVaruzIrIO::LoadFromStreamWBMP(TStream& stream)
{
    // This explicit call is needed for WBMP streams, because LoadFromStream refuses that format
    // even when detection reports it.
    LoadStreamAs(*FindFormatOps(ioWBMP), stream);
}

void TVaruzIrIO::SaveToFileWBMP(const std::filesystem::path& fileName)
{
    SaveFileAs(*FindFormatOps(ioWBMP), fileName);
}

void TVaruzIrIO::SaveToStreamWBMP(TStream& stream)
{
    // Written by the codec without a stream header, whatever StreamHeaders says, because WBMP has
    // no header magic.
    SaveStreamAs(*FindFormatOps(ioWBMP), stream);
}


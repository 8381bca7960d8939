// The image I/O component: every image enters and leaves the program through it.
// It holds one working TIEBitmap (its own, the attached view's, or one handed to it) and one
// parameter record, runs the per-format readers and writers, and reports failure through
// Aborting (set by the codecs through the progress record) and OnFinishWork.
#pragma once

#include "imaging/TIEIOProgress.h"
#include "imaging/TIEParamsOwner.h"
#include "imaging/TIEView.h"
#include "imaging/TIOPrintPreviewParams.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

struct TIEPlatformServices;
using TIEPlatformServicesPtr = std::shared_ptr<const TIEPlatformServices>;

class TIEBitmap;
class TBitmap;
class TIOParamsVals;
class TIEMask;
class TSafeFileStream;
namespace IEControls {
class TImage;
struct TImageFreeNotification;
}
class TStream;
class THandleStream;

using TNotifyEvent = std::function<void(void* Sender)>;
// Fired for every acquired image; set Handled to keep the component from taking it.
using TIEAcquireBitmapEvent = std::function<void(void* Sender, TIEBitmap* ABitmap, bool& Handled)>;

// Language of the component's messages; only the system's exists.
enum TMsgLanguage : uint8_t { msSystem = 0 };

// Options of the save-options dialog, a set of bit values.
using TIOPreviewsParams = uint8_t;
constexpr TIOPreviewsParams ioppDefaultLockPreview = 1;
constexpr TIOPreviewsParams ioppApplyButton = 2;

// Unit of measure the dialogs show.
enum TIEDialogsMeasureUnit : uint8_t { ieduInches, ieduCm, ieduSelectableDefInches, ieduSelectableDefCm };

// The font handed to the save-options dialog, as plain data; the dialog makes the toolkit's font
// of it. An empty name and a size of 0 stand for the toolkit's default.
struct TIEDialogFont {
    std::string Name;
    int32_t Size = 0;   // points
    uint8_t Style = 0;  // TFontStyles bits
    uint32_t Color = 0;
    bool operator==(const TIEDialogFont&) const = default;
};

// Lets the owner answer instead of the save-options dialog: set Handled to skip it.
using TIEDoPreviewsEvent = std::function<void(void* Sender, bool& Handled)>;
// Fired with the save-options form before it is shown.
using TIEIOPreviewEvent = std::function<void(void* Sender, void* PreviewForm)>;

// The background job machinery of one component (lock, flag, thread); defined with the jobs.
struct TIEJobState;
struct TIEJobStateDeleter {
    void operator()(TIEJobState* state) const;
};
class TIEIOThread;
// The open video files, the acquisition objects and the scanner parameters of one component.
struct TIEMediaState;
struct TIEMediaStateDeleter {
    void operator()(TIEMediaState* state) const;
};
class TIEDirectShow;
class TIEWia;
class TIETWainParams;

// Pixel formats allowed by MakeConsistentBitmap, as a bit set indexed by TIEPixelFormat.
using TIEPixelFormatSet = uint32_t;

class TVaruzIrIO : public TIEParamsOwner {
public:
    TVaruzIrIO();
    // Create followed by attaching the given bitmap (not owned).
    explicit TVaruzIrIO(TIEBitmap* bitmap);
    // With the platform's services (video, metafiles, web addresses, acquisition, the save
    // dialogs); bitmap as above, or nullptr for a bitmap of the component's own.
    TVaruzIrIO(TIEBitmap* bitmap, TIEPlatformServicesPtr services);
    static std::unique_ptr<TVaruzIrIO> CreateFromBitmap(TIEBitmap* bitmap);
    // The services handed at creation (each member empty when there were none), and the
    // handle to give a component made for this one.
    const TIEPlatformServices& Services() const;
    const TIEPlatformServicesPtr& SharedServices() const { return fServices; }
    virtual ~TVaruzIrIO();
    TVaruzIrIO(const TVaruzIrIO&) = delete;
    TVaruzIrIO& operator=(const TVaruzIrIO&) = delete;

    // --- Attachment ---
    TIEView* AttachedVaruzIr() const override { return fAttachedVaruzIr; }
    void SetAttachedVaruzIr(TIEView* view);
    void ViewBitmapChanged(TIEView* sender, bool destroying);
    TIEBitmap* AttachedIEBitmap() const { return fIEBitmap; }
    void SetAttachedIEBitmap(TIEBitmap* bitmap);
    TIEBitmap* IEBitmap() const override { return fIEBitmap; }
    // The image control whose picture the working bitmap wraps (without copying), or nullptr.
    // Setting nullptr detaches it (and an attached view) and leaves an empty bitmap of the
    // component's own; a control that goes away detaches itself.
    IEControls::TImage* AttachedTImage() const { return fAttachedTImage; }
    void SetAttachedTImage(IEControls::TImage* image);

    // --- Properties and small operations ---
    TIOParamsVals& Params() { return *fParams; }
    uint32_t Background() const;
    void SetBackground(uint32_t colour);
    bool NativePixelFormat() const;
    void SetNativePixelFormat(bool value);
    void SetBitmapOption(bool value);
    bool BitmapOption() const { return fBitmapOption; }
    TBitmap* GetTBitmap() override;
    bool DoProgress(int32_t percent);
    virtual void DoFinishWork();
    void Update();
    bool MakeConsistentBitmap(TIEPixelFormatSet allowed);
    void CheckDPI();
    void AssignParams(const TVaruzIrIO& source);
    void AssignParams(const TIOParamsVals& source);

    // --- Save-options dialog ---
    // The dialog for this image and record, with the given registry page bits (2: the page of
    // the record's file type). OnDoPreviews may answer instead (true). A PDF record opens the
    // PDF page setup when PDF_TOBREL_ADVANCEDOPTIONS is set and answers false. Otherwise true
    // when the user accepted; false when there is no image or no dialog, or on cancel. The dialog
    // fires OnIOPreview with its form before it shows.
    virtual bool DoPreviews(uint16_t pages, void* parentWindow = nullptr);
    TIOPreviewsParams PreviewsParams() const { return fPreviewsParams; }
    void SetPreviewsParams(TIOPreviewsParams value) { fPreviewsParams = value; }
    const TIEDialogFont& PreviewFont() const { return fPreviewFont; }
    void SetPreviewFont(const TIEDialogFont& font) { fPreviewFont = font; }
    // The print window's choices; printing itself is on the Qt side (ImagePrinting.h).
    TIOPrintPreviewParams& PrintPreviewParams() { return fPrintPreviewParams; }
    TIEDoPreviewsEvent OnDoPreviews;
    TIEIOPreviewEvent OnIOPreview;
    TMsgLanguage MsgLanguage = msSystem;
    TIEDialogsMeasureUnit DialogsMeasureUnit = ieduInches;

    // --- BMP ---
    void LoadFromFileBMP(const std::filesystem::path& fileName);
    void LoadFromStreamBMP(TStream& stream);
    void SaveToFileBMP(const std::filesystem::path& fileName);
    void SaveToStreamBMP(TStream& stream);

    // --- JPEG ---
    // The stream load takes a "JFIF" stream header when there is one, whatever StreamHeaders
    // says, and then leaves the position after the headed data.
    void LoadFromFileJpeg(const std::filesystem::path& fileName);
    void LoadFromStreamJpeg(TStream& stream);
    void SaveToFileJpeg(const std::filesystem::path& fileName);
    void SaveToStreamJpeg(TStream& stream);

    // --- PNG ---
    // The file load reads with the component's Background as PNG_BACKGROUND; both loads give
    // PNG_BACKGROUND back to Background. Saves hand an alpha channel to the writer.
    void LoadFromFilePNG(const std::filesystem::path& fileName);
    void LoadFromStreamPNG(TStream& stream);
    void SaveToFilePNG(const std::filesystem::path& fileName);
    void SaveToStreamPNG(TStream& stream);

    // --- GIF ---
    // Load frame GIF_IMAGEINDEX, composed over the frames before it when the file is an
    // animation; the result is the file's frame count (-1 when queued as a job).
    int32_t LoadFromFileGIF(const std::filesystem::path& fileName);
    int32_t LoadFromStreamGIF(TStream& stream);
    void SaveToFileGIF(const std::filesystem::path& fileName);
    void SaveToStreamGIF(TStream& stream);

    // --- ICO and CUR ---
    // The icon loads read the largest picture of the file and set ICO_IMAGEINDEX to it; the
    // cursor loads read picture CUR_IMAGEINDEX. Only the file forms pass the resolution to an
    // attached view. The icon saves write one picture per leading IcoWriteSizes entry of width
    // above 0, at the IcoWriteDepths of the same index.
    void LoadFromFileICO(const std::filesystem::path& fileName);
    void LoadFromStreamICO(TStream& stream);
    void SaveToFileICO(const std::filesystem::path& fileName);
    void SaveToStreamICO(TStream& stream);
    void LoadFromFileCUR(const std::filesystem::path& fileName);
    void LoadFromStreamCUR(TStream& stream);

    // --- TIFF loads ---
    // Load page TIFF_IMAGEINDEX; the result is the file's page count (-1 when queued as a job).
    // The stream load wants a "TIFF" stream header when StreamHeaders is on; offsets then count
    // from the start of the stream, otherwise from the stream's position.
    int32_t LoadFromFileTIFF(const std::filesystem::path& fileName);
    int32_t LoadFromStreamTIFF(TStream& stream);

    // --- TIFF saves ---
    // A new single-page file (with the EXIF defaults of a file save) or stream (with a "TIFF"
    // stream header when StreamHeaders is on).
    void SaveToFileTIFF(const std::filesystem::path& fileName);
    void SaveToStreamTIFF(TStream& stream);
    // Adds the image as page TIFF_IMAGEINDEX of an existing TIFF file (appended when the index
    // is past the last page); the result is the file's new page count, 0 on failure (-1 when
    // queued as a job). The file is rewritten through a copy, so a failure leaves it as it was.
    int32_t InsertToFileTIFF(const std::filesystem::path& fileName);
    // The same for a TIFF held in a stream open for reading and writing, such as a file being
    // built page by page; always synchronous. The stream is changed in place.
    int32_t InsertToStreamTIFF(TStream& stream);

    // --- PostScript and PDF (write only) ---
    void SaveToFilePS(const std::filesystem::path& fileName);
    void SaveToStreamPS(TStream& stream);
    void SaveToFilePDF(const std::filesystem::path& fileName);
    void SaveToStreamPDF(TStream& stream);
    // A multi-page PDF: CreatePDFFile opens the file and the document, each SaveToPDF adds the
    // working image as a page (never queued), ClosePDFFile writes the document out. Destroying
    // the component closes an open document.
    void CreatePDFFile(const std::filesystem::path& fileName);
    void SaveToPDF();
    void ClosePDFFile();
    // Ends a multi-page PostScript document when one is open.
    void ClosePSFile();

    // --- TGA ---
    // Loads take a returned alpha mask as the alpha channel; only the file form hands the DPI to
    // an attached view. Saves write no alpha: transparency is blended over white.
    void LoadFromFileTGA(const std::filesystem::path& fileName);
    void LoadFromStreamTGA(TStream& stream);
    void SaveToFileTGA(const std::filesystem::path& fileName);
    void SaveToStreamTGA(TStream& stream);

    // --- JPEG 2000 ---
    // Every load reads JP2 and J2K content alike; FILETYPE becomes 13 after the JP2 loads and 14
    // after the J2K ones, whatever the content. The saves write the form they are named after.
    void LoadFromFileJP2(const std::filesystem::path& fileName);
    void LoadFromFileJ2K(const std::filesystem::path& fileName);
    void LoadFromStreamJP2(TStream& stream);
    void LoadFromStreamJ2K(TStream& stream);
    void SaveToFileJP2(const std::filesystem::path& fileName);
    void SaveToFileJ2K(const std::filesystem::path& fileName);
    void SaveToStreamJP2(TStream& stream);
    void SaveToStreamJ2K(TStream& stream);

    // --- Camera RAW ---
    // The built-in camera RAW record decodes nothing (the RAW plug-in library does): these loads
    // end with Aborting set and FILETYPE left as reset.
    void LoadFromFileRAW(const std::filesystem::path& fileName);
    void LoadFromStreamRAW(TStream& stream);
    // The largest JPEG embedded in a Canon CIFF (CRW) file; never queued, no DPI steps; FILETYPE
    // 20. A file without a usable preview is not reported: the bitmap stays as it was. The file
    // form does nothing for an empty name.
    void LoadFromFileCIFF(const std::filesystem::path& fileName);
    void LoadFromStreamCIFF(TStream& stream);

    // --- PCX and DCX ---
    // The PCX stream load takes a "PCX2" stream header (or the older "PCX" one) when
    // StreamHeaders is on and fails without one; the save writes the header only over a complete
    // image. DCX loads read page DCX_IMAGEINDEX; DCX saves make a one-page file.
    void LoadFromFilePCX(const std::filesystem::path& fileName);
    void LoadFromStreamPCX(TStream& stream);
    void SaveToFilePCX(const std::filesystem::path& fileName);
    void SaveToStreamPCX(TStream& stream);
    void LoadFromFileDCX(const std::filesystem::path& fileName);
    void LoadFromStreamDCX(TStream& stream);
    void SaveToFileDCX(const std::filesystem::path& fileName);
    void SaveToStreamDCX(TStream& stream);

    // --- PNM and WBMP ---
    // SaveToFilePXM keeps a 48-bit image at 16 bits per channel; the stream save writes 8.
    void LoadFromFilePXM(const std::filesystem::path& fileName);
    void LoadFromStreamPXM(TStream& stream);
    void SaveToFilePXM(const std::filesystem::path& fileName);
    void SaveToStreamPXM(TStream& stream);
    void LoadFromFileWBMP(const std::filesystem::path& fileName);
    void LoadFromStreamWBMP(TStream& stream);
    void SaveToFileWBMP(const std::filesystem::path& fileName);
    void SaveToStreamWBMP(TStream& stream);

    // --- Stream header of stream saves (JPEG "JFIF", TIFF "TIFF", PCX "PCX2") ---
    // Writes the 12 reserved bytes at the stream's position; returns that position.
    static int64_t BeginStreamHeader(TStream& stream, bool& failed);
    // Rewrites the header at start with magic and the length of the data written since,
    // and returns to the end of the data.
    static void EndStreamHeader(TStream& stream, int64_t start, const char magic[4], bool& failed);
    // The header at the stream's position: true, with the data length, when bytes 0-3 hold
    // magic and byte 4 is 0; the position is then just past the 12 bytes. Otherwise false
    // and the position is unchanged.
    static bool ReadStreamHeader(TStream& stream, const char magic[4], uint32_t& length);

    // --- Format dispatch: by content, by extension, by file type id ---
    // Content first; the extension decides only for content that no test recognises.
    virtual void LoadFromFile(const std::filesystem::path& fileName);
    virtual void LoadFromFileByName(const std::filesystem::path& fileName);
    virtual void LoadFromFileFormat(const std::filesystem::path& fileName, int32_t fileType);
    virtual void LoadFromStream(TStream& stream);
    virtual void LoadFromStreamFormat(TStream& stream, int32_t fileType);
    // The buffer is read in place (not copied) and must outlive the call. FileType 0 detects.
    virtual void LoadFromBuffer(const void* buffer, int64_t size, int32_t fileType);
    virtual void SaveToFileByExtension(const std::filesystem::path& fileName);
    virtual void SaveToStreamFormat(TStream& stream, int32_t fileType);
    // Writes the image as text into fileName: formats 0 (a constant declaration of the bytes of
    // the image encoded as fileType, named after fileName's last part with its first "." made
    // "_"), 1 (a list of hexadecimal bytes), 2 (the encoded bytes in Base64) and 3 (one character
    // per pixel of a 24-bit image, darker pixels denser; other images give an empty file). When
    // the image cannot be encoded, Aborting is set and the file is not touched.
    virtual void SaveToText(const std::filesystem::path& fileName, int32_t fileType, uint8_t format);
    // Parameter-only reads: fill the record without keeping pixels; never queued as jobs.
    virtual void ParamsFromFile(const std::filesystem::path& fileName);
    virtual void ParamsFromFileFormat(const std::filesystem::path& fileName, int32_t fileType);
    virtual void ParamsFromStream(TStream& stream);
    virtual void ParamsFromStreamFormat(TStream& stream, int32_t fileType);
    // File and stream operations of a built-in format through its registry codec line
    // (IEFormats.cpp), for the formats without operations of their own. A format whose codec is
    // not part of the build fails with Aborting set.
    void LoadFromFileCodec(const std::filesystem::path& fileName, int32_t fileType);
    void LoadFromStreamCodec(TStream& stream, int32_t fileType);
    void SaveToFileCodec(const std::filesystem::path& fileName, int32_t fileType);
    void SaveToStreamCodec(TStream& stream, int32_t fileType);

    // --- Resolution and acquisition ---
    // Resamples so that the horizontal and vertical DPI become equal (see AutoAdjustDPI).
    void AdjustDPI();
    virtual void AcquireBitmapHook(TIEBitmap* ABitmap, TIOParamsVals*& Params);
    virtual void ClearAcquireState();
    virtual void DoAcquireBitmap(TIEBitmap* ABitmap, bool& Handled);
    TIEAcquireBitmapEvent OnAcquireBitmap;
    // The scanner/camera client and the capture driver, made on first use (nullptr when the
    // platform has none), and the scanner parameters.
    TIEWia* GetWIAParams();
    TIEDirectShow* GetDShowParams();
    TIETWainParams& TWainParams();

    // --- Video frames, metafiles and web addresses ---
    // The open calls answer the frame count, 0 on failure. Frame loads of an AVI file are
    // queued as jobs when asynchronous; media-file frame loads fire no finish event.
    int32_t OpenAVIFile(const std::filesystem::path& fileName);
    void LoadFromAVI(int32_t frameIndex);
    void CloseAVIFile();
    int32_t OpenMediaFile(const std::filesystem::path& fileName);
    void LoadFromMediaFile(int32_t frameIndex);
    void CloseMediaFile();
    bool IsMediaFileOpen() const;
    // Renders a metafile at width x height (a negative side follows the other by the aspect
    // ratio, both negative: its own size; sides above 16000 are scaled down). Raises
    // EIEMetafileError when the file is not a readable metafile.
    void ImportMetafile(const std::filesystem::path& fileName, int32_t width, int32_t height, bool transparent);
    // Downloads an "http://" or "https://" address (size and time limits in IEMediaHooks.h) and
    // loads what arrives by its content. Only an explicit call loads an address.
    void LoadFromURL(const std::string& address);

    // --- Background jobs ---
    // Waits until no job runs (asking it to stop when abort), then frees the finished job.
    void WaitThreads(bool abort);
    bool IsThreadRunning();
    bool GetThreadRunning() { return IsThreadRunning(); }
    bool IsInsideIOThread();

    // Failure and cancel flag of the last operation; set from other threads to stop a job.
    std::atomic<bool> Aborting{false};
    // The errno of the system call that failed the last save to a file (0 when it succeeded or
    // failed for another reason); a file that cannot be created throws it in EStreamError.
    int SaveSystemError = 0;
    TIEProgressEvent OnProgress;
    TNotifyEvent OnFinishWork;
    bool StreamHeaders = false;
    bool AutoAdjustDPI = false;
    bool FilteredAdjustDPI = false;
    bool AsyncMode = false;
    bool SimplifiedParamsDialogs = true;

protected:
    // The frame shared by every load body: Aborting cleared (set when there is no bitmap), bitmap
    // made consistent, record reset, alpha removed; read runs the codec and returns false when
    // nothing was loaded. After it: DPI checked, a returned alpha mask applied, DPI adjusted
    // (adjustDpi) and handed to the view (dpiToView), FILENAME emptied, FILETYPE set, Update.
    // Exceptions become Aborting; the finish event fires on every path.
    using TLoadStep = std::function<bool(TIEIOProgress& progress, std::unique_ptr<TIEMask>& alphaMask)>;
    void RunLoadBody(int32_t fileType, const TLoadStep& read, bool adjustDpi = true, bool dpiToView = true);
    // The frame shared by every save body: write runs with the progress record unless the bitmap
    // is missing; exceptions become Aborting; commit, when given, is renamed over its target when
    // the save succeeded; the finish event fires on every path.
    void RunSaveBody(const std::function<void(TIEIOProgress& progress)>& write, TSafeFileStream* commit);
    // File forms: open for reading (Aborting set until the body runs) and set FILENAME after it;
    // create the safe save stream and run the body on it.
    void LoadFromFileWith(const std::filesystem::path& fileName, const std::function<void(TStream&)>& body);
    void SaveToFileWith(const std::filesystem::path& fileName,
                        const std::function<void(TStream&, TSafeFileStream*)>& body);

    // --- The built-in formats (ImageIOFormats.cpp) ---
    // One row per built-in format: its load and save bodies and how its file forms differ. The
    // public per-format operations, the dispatch by file type id and the codec-line operations
    // all run through the four frames below, which queue the call as a job or run it.
    struct TFormatOps;
    // The row of a built-in format, or nullptr.
    static const TFormatOps* FindFormatOps(int32_t fileType);
    // A load answers the format's page or frame count where it has one (-1 when queued as a
    // job), else 0.
    int32_t LoadFileAs(const TFormatOps& ops, const std::filesystem::path& fileName);
    int32_t LoadStreamAs(const TFormatOps& ops, TStream& stream);
    void SaveFileAs(const TFormatOps& ops, const std::filesystem::path& fileName);
    void SaveStreamAs(const TFormatOps& ops, TStream& stream);
    int32_t RunLoadOps(const TFormatOps& ops, TStream& stream, bool fromFile);
    void RunSaveOps(const TFormatOps& ops, TStream& stream, TSafeFileStream* commit);
    // The bodies of the rows. fromFile: the component opened the stream from a file. commit: the
    // temporary file of a file save (renamed over its target before the finish event when the
    // save succeeded), nullptr for a stream save.
    int32_t LoadBodyBMP(TStream& stream, bool fromFile);
    void SaveBodyBMP(TStream& stream, TSafeFileStream* commit);
    int32_t LoadBodyJpeg(TStream& stream, bool fromFile);
    void SaveBodyJpeg(TStream& stream, TSafeFileStream* commit);
    int32_t LoadBodyPNG(TStream& stream, bool fromFile);
    void SaveBodyPNG(TStream& stream, TSafeFileStream* commit);
    int32_t LoadBodyGIF(TStream& stream, bool fromFile);
    void SaveBodyGIF(TStream& stream, TSafeFileStream* commit);
    void SaveFileBodyGIF(const std::filesystem::path& fileName);
    int32_t LoadBodyTIFF(TStream& stream, bool fromFile);
    void SaveBodyTIFF(TStream& stream, TSafeFileStream* commit);
    int32_t LoadBodyRAW(TStream& stream, bool fromFile);
    int32_t LoadBodyTGA(TStream& stream, bool fromFile);
    void SaveBodyTGA(TStream& stream, TSafeFileStream* commit);
    int32_t LoadBodyJP2(TStream& stream, bool fromFile);
    int32_t LoadBodyJ2K(TStream& stream, bool fromFile);
    void SaveBodyJP2(TStream& stream, TSafeFileStream* commit);
    void SaveBodyJ2K(TStream& stream, TSafeFileStream* commit);
    int32_t LoadBodyICO(TStream& stream, bool fromFile);
    int32_t LoadBodyCUR(TStream& stream, bool fromFile);
    void SaveBodyICO(TStream& stream, TSafeFileStream* commit);
    int32_t LoadBodyPCX(TStream& stream, bool fromFile);
    void SaveBodyPXM(TStream& stream, TSafeFileStream* commit);
    // fileType is recorded whatever the content: the reader takes both forms.
    void LoadJpeg2000(TStream& stream, int32_t fileType);
    // form: 0 JP2, 1 J2K.
    void SaveJpeg2000(TStream& stream, int32_t form, TSafeFileStream* commit);
    // The IPTC list written back into the JPEG marker list before a JPEG save.
    void RefreshJpegMarkers();
    // Commits a file save; a failed commit is a failed save.
    void CommitSave(TSafeFileStream* commit);
    // Fills the progress record before a codec runs.
    TIEIOProgress MakeProgress();
    // Forget the VCL bitmap, free an owned working bitmap, take bitmap as not owned.
    void SetIEBitmap(TIEBitmap* bitmap);
    // Moves a returned 8-bit alpha mask into the working bitmap's alpha channel.
    void ApplyAlphaMask(class TIEMask* mask);
    void RemoveViewCallback();
    void RemoveImageNotification();
    void NewOwnedBitmap();
    // True while a background job runs on this component.
    bool IsJobRunning() const;
    // True on the running job's own thread: operations called there run synchronously.
    bool InJobThread() const;
    // An operation is queued as a job: the working bitmap is borrowed, AsyncMode is on and the
    // caller is not the job's own thread.
    bool ShouldQueue() const;
    // Starts job (the queuing operation bound to this component) on a thread of its own. A job
    // that cannot be started still ends: Aborting set and the finish event fired.
    void StartAsyncJob(int32_t kind, std::function<void()> job);
    // Starts the job's thread; throws when the system refuses a thread.
    virtual void StartJobThread(TIEIOThread& thread);
    void ExecuteJob(TIEIOThread& thread);
    void InitJobState();
    // Runs op; an exception or a path that ended without the finish event is turned into a
    // failure with its finish event, unless op queued a job (which finishes by itself).
    void RunLoadGuarded(const std::function<void()>& op);
    // Ends a load that loads nothing: failure flag and finish event.
    void FailLoad();
    void LoadFromFileRegistry(const std::filesystem::path& fileName, int32_t fileType);
    void LoadFromStreamRegistry(TStream& stream, int32_t fileType);
    void DispatchFileLoad(const std::filesystem::path& fileName, int32_t fileType);
    void DispatchStreamLoad(TStream& stream, int32_t fileType);
    void SyncLoadFromStreamCodec(TStream& stream, int32_t fileType);
    void SyncSaveToStreamCodec(TStream& stream, int32_t fileType, TSafeFileStream* commit);
    // A built-in id with a save: its own, else its codec line.
    static bool IsWritableBuiltin(int32_t fileType);
    void SaveToFileBuiltin(const std::filesystem::path& fileName, int32_t fileType);
    void SaveToStreamBuiltin(TStream& stream, int32_t fileType);
    void ParamsFromStreamCodec(TStream& stream, int32_t fileType);
    // Converts the working bitmap to 24-bit unless it is 1-bit or 24-bit.
    void ConvertTo24UnlessBilevel();

    TBitmap* fVclBitmap = nullptr;
    TIEBitmap* fIEBitmap = nullptr;
    std::unique_ptr<TIEBitmap> fOwnedBitmap;  // set when the working bitmap is the component's own
    TIEView* fAttachedVaruzIr = nullptr;
    TIEBitmapChangeRegistration* fViewRegistration = nullptr;
    IEControls::TImage* fAttachedTImage = nullptr;
    IEControls::TImageFreeNotification* fImageNotification = nullptr;
    TIOPreviewsParams fPreviewsParams = 0;
    TIEDialogFont fPreviewFont;
    TIOPrintPreviewParams fPrintPreviewParams;
    uint32_t fBackground = 0;
    bool fBitmapOption = true;
    std::unique_ptr<TIOParamsVals> fParams;
    std::unique_ptr<TIEJobState, TIEJobStateDeleter> fJob;
    std::atomic<int32_t> fFinishCount{0};  // finish events fired so far
    std::atomic<int32_t> fJobsStarted{0};  // jobs queued so far
    int32_t fAcquireCount = 0;
    struct PdfContext* fPdfDocument = nullptr;
    std::unique_ptr<TSafeFileStream> fPdfFile;
    struct PostScriptContext* fPsDocument = nullptr;
    std::unique_ptr<TStream> fPsFile;
    std::unique_ptr<TIEMediaState, TIEMediaStateDeleter> fMedia;
    TIEPlatformServicesPtr fServices;
    TIEMediaState& Media();
};

// The format of a file by its content (0 when unknown or unreadable). A camera RAW extension
// turns TIFF content into camera RAW. With verifyExtension, a result the extension does not
// claim gives 0 (icon and cursor content take the extension's id).
int32_t IEFindFileFormat(const std::filesystem::path& fileName, bool verifyExtension);
// The format that claims the extension of a file name when content detection has no test for it
// (WBMP has no signature); 0 for any other name.
int32_t IEUnsignedFormatOfName(const std::filesystem::path& fileName);
// The format of a file by its content, else by its name for a format without a signature; 0 when
// neither tells. Other content that no test knows stays unknown, whatever the file is called.
int32_t IEFindFileFormatOrName(const std::filesystem::path& fileName);
// Same as AdjustDPI on any bitmap: the given bitmap when nothing changes, else a new one
// (the caller owns it) with DPI and size updated in params. Alpha is not touched.
TIEBitmap* IEAdjustDPIBitmap(TIEBitmap* bitmap, TIOParamsVals& params, bool filtered);
// The quality a JPEG was saved with: the average of its table estimates, 0 when it has none.
int32_t IEJpegQualityOfStream(TStream& stream);
int32_t IEJpegQualityOfFile(const std::filesystem::path& fileName);
// The picture count of an icon file's header; raises when the file cannot be opened.
int32_t IEICOImageCount(const std::filesystem::path& fileName);
// The number of pages of a DCX file (its page table's entries).
int32_t IEDCXImageCount(const std::filesystem::path& fileName);
// The EXIF fields a file save must not leave empty or out of range (errors are the caller's).
// A resolution not above 0 takes DPIX or DPIY when dpiFallback and that is 1 or more, else 72.
void IEApplyExifSaveDefaults(TIOParamsVals& params, TIEBitmap* bitmap, bool dpiFallback);

// Opens a file for writing a save: the returned stream writes to a temporary file beside
// fileName; the caller commits it when the save succeeded. Transient failures are retried.
std::unique_ptr<class TSafeFileStream> IECreateFileRetry(const std::filesystem::path& fileName);
// Opens a file with the given TFileMode; transient failures are retried.
std::unique_ptr<THandleStream> IEOpenFileStream(const std::filesystem::path& fileName, uint32_t mode);

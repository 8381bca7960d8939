// The image I/O component: every image enters and leaves the program through it.
// It holds one working TIEBitmap (its own, the attached view's, or one handed to it) and one
// parameter record, runs the per-format readers and writers, and reports failure through
// Aborting (set by the codecs through the progress record) and OnFinishWork.
#pragma once

#include "imaging/TIEIOProgress.h"
#include "imaging/TIEView.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

class TIEBitmap;
class TBitmap;
class TIOParamsVals;
class TStream;
class THandleStream;

using TNotifyEvent = std::function<void(void* Sender)>;

// Pixel formats allowed by MakeConsistentBitmap, as a bit set indexed by TIEPixelFormat.
using TIEPixelFormatSet = uint32_t;

class TVaruzIrIO {
public:
    TVaruzIrIO();
    // Create followed by attaching the given bitmap (not owned).
    explicit TVaruzIrIO(TIEBitmap* bitmap);
    static std::unique_ptr<TVaruzIrIO> CreateFromBitmap(TIEBitmap* bitmap);
    virtual ~TVaruzIrIO();
    TVaruzIrIO(const TVaruzIrIO&) = delete;
    TVaruzIrIO& operator=(const TVaruzIrIO&) = delete;

    // --- Attachment ---
    TIEView* AttachedVaruzIr() const { return fAttachedVaruzIr; }
    void SetAttachedVaruzIr(TIEView* view);
    void ViewBitmapChanged(TIEView* sender, bool destroying);
    TIEBitmap* AttachedIEBitmap() const { return fIEBitmap; }
    void SetAttachedIEBitmap(TIEBitmap* bitmap);
    TIEBitmap* IEBitmap() const { return fIEBitmap; }

    // --- Properties and small operations ---
    TIOParamsVals& Params() { return *fParams; }
    uint32_t Background() const;
    void SetBackground(uint32_t colour);
    bool NativePixelFormat() const;
    void SetNativePixelFormat(bool value);
    void SetBitmapOption(bool value);
    bool BitmapOption() const { return fBitmapOption; }
    virtual TBitmap* GetTBitmap();
    bool DoProgress(int32_t percent);
    virtual void DoFinishWork();
    void Update();
    bool MakeConsistentBitmap(TIEPixelFormatSet allowed);
    void CheckDPI();
    void AssignParams(const TVaruzIrIO& source);
    void AssignParams(const TIOParamsVals& source);

    // --- BMP ---
    void LoadFromFileBMP(const std::filesystem::path& fileName);
    void LoadFromStreamBMP(TStream& stream);
    void SaveToFileBMP(const std::filesystem::path& fileName);
    void SaveToStreamBMP(TStream& stream);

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

    // Failure and cancel flag of the last operation.
    bool Aborting = false;
    TIEProgressEvent OnProgress;
    TNotifyEvent OnFinishWork;
    bool StreamHeaders = false;
    bool AutoAdjustDPI = false;
    bool FilteredAdjustDPI = false;
    bool AsyncMode = false;
    bool SimplifiedParamsDialogs = true;

protected:
    void SyncLoadFromStreamBMP(TStream& stream);
    // commit, when given, is renamed over its target before the finish event when the save succeeded.
    void SyncSaveToStreamBMP(TStream& stream, class TSafeFileStream* commit = nullptr);
    // Commits a file save; a failed commit is a failed save.
    void CommitSave(class TSafeFileStream* commit);
    // Fills the progress record before a codec runs.
    TIEIOProgress MakeProgress();
    // Forget the VCL bitmap, free an owned working bitmap, take bitmap as not owned.
    void SetIEBitmap(TIEBitmap* bitmap);
    // Moves a returned 8-bit alpha mask into the working bitmap's alpha channel.
    void ApplyAlphaMask(class TIEMask* mask);
    void RemoveViewCallback();
    void NewOwnedBitmap();
    // True while a background job runs on this component (background jobs arrive later).
    bool IsJobRunning() const { return false; }

    TBitmap* fVclBitmap = nullptr;
    TIEBitmap* fIEBitmap = nullptr;
    std::unique_ptr<TIEBitmap> fOwnedBitmap;  // set when the working bitmap is the component's own
    TIEView* fAttachedVaruzIr = nullptr;
    TIEBitmapChangeRegistration* fViewRegistration = nullptr;
    uint32_t fBackground = 0;
    bool fBitmapOption = true;
    std::unique_ptr<TIOParamsVals> fParams;
};

// Opens a file for writing a save: the returned stream writes to a temporary file beside
// fileName; the caller commits it when the save succeeded. Transient failures are retried.
std::unique_ptr<class TSafeFileStream> IECreateFileRetry(const std::filesystem::path& fileName);
// Opens a file with the given TFileMode; transient failures are retried.
std::unique_ptr<THandleStream> IEOpenFileStream(const std::filesystem::path& fileName, uint32_t mode);

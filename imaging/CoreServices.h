// Process-wide settings of the imaging core and the small low-level services many units share:
// temporary file names, a buffered read-only view of a stream, writing with a failure flag,
// and large memory blocks.
//
// The variables are plain globals with constant start values: they are set once at start,
// before other threads exist, and read afterwards without locks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/Streams.h"

extern bool IEJpegTurboAvailable;   // the optional JPEG decoding library is loaded
extern bool IEScaleFormsSwitch;     // scale the imaging dialogs to the screen's DPI
extern int32_t IEDPIScaleLevel;     // DPI class 0 to 5
extern int32_t IEScreenPPI;         // the screen's pixels per inch
extern int32_t IEDialogMonitor;     // monitor for the imaging dialogs; -1 = that of the main window
extern int32_t IESaveDialogOffset;  // extra layout offset of the save dialog

// Replaces the centring of the imaging dialogs when set; receives the window, returns whether it
// placed it.
using TIECenterWindowHook = bool (*)(void* window);
extern TIECenterWindowHook IECenterWindowHook;

// When not -1: the byte size above which a TIEBitmap keeps its rows in a temporary file, instead
// of the physical memory / 1.3.
extern int64_t IEMemoryThreshold;
// A TIEBitmap whose memory cannot be had may fall back to a temporary file.
extern bool IEAllowTempFileFallback;
// A TIEBitmap whose single block cannot be had may take a table of memory chunks.
extern bool IEChunkedAllocation;
// Folder for temporary files (UTF-8, ending with '/' or empty); empty = the system's temp folder.
extern std::string IETempFolder;

// Upper bound, in bytes, of the pixel rows of one TIEBitmap, wherever they are stored. Every reader
// allocates through TIEBitmap::Allocate, so a header that claims a huge image fails there cleanly
// instead of exhausting memory or disk. Default 4 GiB (e.g. 37,000 x 37,000 24-bit pixels).
extern int64_t IEMaxPixelBytes;

// The threshold a new TIEBitmap takes when IEMemoryThreshold is -1, from the total physical
// memory in bytes: memory / 1.3 truncated, or 32 MiB when the memory size is unknown (0).
int64_t IEThresholdFromMemory(int64_t totalMemory);

// ---- Temporary files ----

// folder + prefix + "-" + eight upper-case hex digits of a random number in 0 .. 2,147,483,646
// + ".tmp". The folder must end with a path separator. The name is not reserved: the caller
// creates the file exclusively and asks for another name when it already exists.
std::string IEMakeTempFileName(const std::string& prefix, const std::string& folder);
void IEMakeTempFileName(const std::string& prefix, const std::string& folder, std::string& name);
// The folder for temporary files, ending with '/': IETempFolder when set, else $TMPDIR or /tmp.
std::string IETempFilesFolder();
// IEMakeTempFileName("ietemp", IETempFilesFolder(), name).
void IEGetTempFileName(std::string& name);

// ---- Buffered reading ----

// A read-only buffered view of a stream, for readers that read a few bytes at a time.
// The source is not owned and must outlive the view; its size is taken once, at creation.
class TIEBufferedReadStream : public TStream {
public:
    TIEBufferedReadStream(TStream& source, int32_t bufferSize);
    // Copies up to count bytes; a short count means the end of the data. A count above the
    // buffer size grows the buffer, but never beyond what the source still holds.
    int64_t Read(void* buffer, int64_t count) override;
    // Throws EStreamError "TIEBufferedReadStream cannot write!".
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return size_; }
    int32_t BufferSize() const { return bufferSize_; }

private:
    void Fill();

    TStream& source_;
    int32_t bufferSize_;
    std::vector<uint8_t> buffer_;
    int64_t position_ = 0;
    int32_t bufferIndex_ = 0;
    int32_t bufferFilled_ = 0;
    int64_t size_ = 0;
};

// ---- Streams ----

// Writes count bytes; sets failed when fewer were written. Never clears failed and never throws
// for a short write, so a writer can check the flag once at the end.
void IEStreamWrite(TStream& stream, bool& failed, const void* buffer, int64_t count);

// ---- Memory blocks ----

// A zero-filled block of size bytes, or nullptr (also for a negative size). Free with
// IEGlobalFreeAndNil.
void* IEGlobalAllocZeroed(int64_t size);
// IEGlobalAllocZeroed refuses a block larger than this as a shortage of memory would. No bound
// but the system's by default; tests lower it to walk the paths a shortage takes.
extern int64_t IEGlobalAllocLimit;
void IEGlobalFreeAndNil(void*& block);
template <typename T>
void IEGlobalFreeAndNil(T*& block)
{
    void* p = block;
    IEGlobalFreeAndNil(p);
    block = nullptr;
}

// A block for size bytes: below 1 MiB from the ordinary heap (not zeroed), from 1 MiB up
// zero-filled; nullptr when memory cannot be had. The address is not aligned. Free with
// IEFreeLarge.
void* IEAllocLarge(int64_t size);
void IEFreeLarge(void*& address);

// The system codec fallback: images decoded and scaled by the platform's own image library.
// The imaging core knows only the small interface below; the application installs an
// implementation at start-up (IESetSystemCodec). Without one, nothing is available: every open
// fails and the scaler leaves its destination alone, so callers take their own paths.
#pragma once

#include "imaging/TIEIOProgress.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

class TIEBitmap;
class TIOParamsVals;
class TStream;

// One decoded frame as the backend hands it over.
struct TIESystemFrame {
    enum TKind : uint8_t {
        skBlackWhite,  // pixels: one byte per pixel, 0 black, non-zero white
        skColor,       // pixels: blue, green, red
        skColorAlpha,  // pixels: blue, green, red, alpha (not premultiplied)
    };
    TKind kind = skColor;
    int32_t width = 0;
    int32_t height = 0;
    double dpiX = 0;  // 0 when the file states none
    double dpiY = 0;
    std::vector<uint8_t> pixels;  // rows from the top, no padding
};

// Asked now and then while a frame is read, with how far the read is (0..100): false stops it,
// and the read fails.
using TIESystemGoOn = std::function<bool(int32_t percent)>;

// Where a decoder puts a frame's rows as it decodes them, so that a picture is kept once, where
// it ends up, and never whole in between.
class TIESystemFrameSink {
public:
    virtual ~TIESystemFrameSink() = default;
    // The frame's kind, size and resolution (its pixels empty), before any row. False refuses it.
    virtual bool Begin(const TIESystemFrame& shape) = 0;
    // Room for row y (from 0, in order), packed as TIESystemFrame's pixels; valid until RowDone.
    virtual uint8_t* Row(int32_t y) = 0;
    virtual void RowDone(int32_t y) = 0;
    // Whether Row gives the same room for a row every time and keeps what was written there, so
    // that a decoder may come back to rows before it calls RowDone for each (interlaced files).
    virtual bool RowsKept() const { return false; }
};

// An image opened by the backend: its frames can be read in any order.
class TIESystemDecoder {
public:
    virtual ~TIESystemDecoder() = default;
    virtual int32_t FrameCount() = 0;
    // Hands the frame to sink. False when the frame cannot be decoded, the sink refuses it or
    // goOn (when set) stopped the read; the sink may then hold part of it.
    virtual bool ReadFrame(int32_t index, TIESystemFrameSink& sink, const TIESystemGoOn& goOn) = 0;
};

class TIESystemCodecBackend {
public:
    virtual ~TIESystemCodecBackend() = default;
    virtual bool Available() = 0;
    // Opens the encoded bytes; formatHint names the expected format ("png", "tiff" ...), tried
    // first. nullptr when no decoder accepts the data.
    virtual std::unique_ptr<TIESystemDecoder> Open(std::vector<uint8_t> data, const char* formatHint) = 0;
    // Smooth scaling of pixels in one of the frame kinds to width x height. False on failure.
    virtual bool Scale(const TIESystemFrame& source, int32_t width, int32_t height, TIESystemFrame& dest) = 0;
};

// Installs the backend (not owned; nullptr removes it). Called once at start, before other threads.
void IESetSystemCodec(TIESystemCodecBackend* backend);
TIESystemCodecBackend* IEGetSystemCodec();

// Decoders may be used for these file types when set (false at start; the application decides).
extern bool IEGlobalWICDecode;

// Whether a system codec is installed and usable. Asks the backend once; later calls return the
// remembered answer (installing another backend asks again).
bool IsWicAvailable();

// Reads images through the system codec into TIEBitmap objects.
class TIEWICReader {
public:
    TIEWICReader();
    ~TIEWICReader();
    TIEWICReader(const TIEWICReader&) = delete;
    TIEWICReader& operator=(const TIEWICReader&) = delete;

    // File types accepted: 1 TIFF, 2 GIF, 3 JPEG, 5 BMP, 6 ICO, 8 PNG, 101 HEIF; others give false
    // without asking the backend. The stream is read from its position to its end (bounded by the
    // process-wide pixel limit) and put back where it was.
    bool OpenStream(TStream& stream, int32_t fileType);
    // The same for encoded bytes at hand, which the decoder keeps.
    bool OpenBytes(std::vector<uint8_t> data, int32_t fileType);
    bool OpenFile(const std::filesystem::path& fileName, int32_t fileType);
    void Close();
    // 0 when nothing is open.
    int32_t GetFrameCount();
    // Replaces the bitmap with frame index (alpha channel when the frame has one). Sets aborting
    // when nothing is open or the frame cannot be read. Params, when given, receives WIDTH,
    // HEIGHT, DPIX, DPIY (clamped into 5 .. 1000000), BITSPERSAMPLE and SAMPLESPERPIXEL.
    // Progress, when given, hears how far the read is and stops it once aborted.
    void ReadFrame(int32_t index, TIEBitmap* bitmap, bool& aborting, TIOParamsVals* params,
                   const TIEIOProgress* progress = nullptr);

    double DpiX() const { return dpiX_; }
    double DpiY() const { return dpiY_; }

private:
    std::unique_ptr<TIESystemDecoder> decoder_;
    double dpiX_ = 300;
    double dpiY_ = 300;
};

// Scales source (with alpha when given: the alpha only shapes the scaler's input) into dest at
// dest's current size. 1-bit, 8-bit gray and 24-bit sources keep their format; the other
// formats come back as 24-bit. Dest is unchanged on failure.
void WICResampleBitmap(TIEBitmap* source, TIEBitmap* dest, TIEBitmap* alpha, void* sender,
                       const TIEProgressEvent& onProgress);

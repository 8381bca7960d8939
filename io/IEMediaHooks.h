// The interfaces of the platform's video files, metafiles and web addresses that the imaging
// core works with; the Qt side provides them through the platform services
// (io/PlatformServices.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/core/Streams.h"

class TIEBitmap;

// The first video stream of an AVI file with its frame reader.
class TIEAviFile {
public:
    virtual ~TIEAviFile() = default;
    uint32_t Rate = 0;   // frames per second = Rate / Scale; 0 when the file does not say
    uint32_t Scale = 1;
    int32_t Length = 0;  // frames
    // Frame index into bitmap as 24-bit; bitCount is the bit count of the delivered frame.
    // False, with the bitmap untouched, when the frame cannot be decoded.
    virtual bool GetFrame(int32_t index, TIEBitmap& bitmap, int32_t& bitCount) = 0;
};

// A metafile read from a file, drawn at any size.
class TIEMetafile {
public:
    virtual ~TIEMetafile() = default;
    bool Enhanced = false;
    // Its own size in pixels: 96 per inch when the file gives its inch, else one per unit.
    int32_t Width = 0;
    int32_t Height = 0;
    // Draws the metafile stretched over the whole 24-bit bitmap, over what the bitmap holds.
    virtual bool Draw(TIEBitmap& bitmap) = 0;
};

// Fetching a web address. Bodies larger than IEHttpMaxBodyBytes fail; so does a transfer that
// makes no progress for IEHttpIdleTimeoutMs or lasts longer than IEHttpTotalTimeoutMs.
inline std::atomic<int64_t> IEHttpMaxBodyBytes{256 * 1024 * 1024};
inline std::atomic<int32_t> IEHttpIdleTimeoutMs{30000};
inline std::atomic<int32_t> IEHttpTotalTimeoutMs{600000};
struct TIEHttpResult {
    bool Ok = false;          // a complete body of a successful answer arrived
    int32_t Status = 0;       // the answer's status code, 0 when there was none
    std::string Body;
    std::string Error;        // why it failed, for the log
};
// url is "http://" or "https://" host:port path. progress(received, total or -1) is called as
// data arrives and regularly while waiting; it returns false to stop the transfer.
using TIEHttpProgress = std::function<bool(int64_t received, int64_t total)>;

// Splits an "http://" or "https://" address (prefix in any case) into its parts: the host is
// what comes before the first "/", a ":" in it ends it and starts the port (the scheme's own
// port when what follows is not a port number), the path is the rest with its "/". False when
// the prefix is neither or no "/" follows the host.
struct TIEHttpAddress {
    std::string Scheme;  // "http" or "https"
    std::string Host;
    int32_t Port = 0;
    std::string Path;
    std::string Url() const;
};
bool IEParseHttpAddress(const std::string& address, TIEHttpAddress& parts);

// Raised when a file is not a metafile the platform can read.
class EIEMetafileError : public EPlinderError {
public:
    using EPlinderError::EPlinderError;
};

// The size a metafile of its own size mw x mh is rendered at for the asked width and height
// (negative sides follow the aspect ratio; sides above 16000 are scaled down). A side of 0 in
// the result means there is nothing to render.
void IEMetafileImportSize(int32_t mw, int32_t mh, int32_t width, int32_t height, int32_t& outWidth,
                          int32_t& outHeight);

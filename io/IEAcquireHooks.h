// The interfaces of the acquisition side that the imaging core works with: the video frame
// grabber, the camera/scanner client and the scanner binding. The Qt side provides them through
// the platform services (io/PlatformServices.h). The core never includes Qt for them.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

class TIEBitmap;
class TIOParamsVals;
class TVaruzIrIO;
class TIETWainParams;
struct TIETWainSession;

// Frame grabber for video files. Positions are in the current time format.
class TIEDirectShow {
public:
    virtual ~TIEDirectShow() = default;
    std::string FileInput;             // media file to open
    bool EnableSampleGrabber = false;  // deliver 24-bit frames to GetSample
    virtual bool Connect() = 0;        // builds the graph for FileInput; false when it cannot
    virtual void Pause() = 0;
    // 1 frames, 5 media time (100 ns units); a format the file cannot use keeps the previous one.
    virtual void SetTimeFormat(int32_t format) = 0;
    virtual int64_t GetDuration() = 0;          // 0 when unknown
    virtual int64_t GetAvgTimePerFrame() = 0;   // 100 ns units, 0 when unknown
    virtual void GetVideoFormat(int32_t& width, int32_t& height, std::string& subtype) = 0;
    virtual void SetPosition(int64_t position) = 0;
    // The current frame, 24-bit, sized to it; false, with the bitmap untouched, when none.
    virtual bool GetSample(TIEBitmap* bitmap) = 0;
    virtual void Disconnect() = 0;
    // Where new-frame (8025) and graph-event (8026) notifications go.
    virtual void SetNotifyWindow(void* window, uint32_t newFrameMessage, uint32_t eventMessage) = 0;
};

// A property value of a device or an item: none (unassigned), a number, a text, or bytes.
using TIEWiaValue = std::variant<std::monostate, int32_t, double, std::string, std::vector<uint8_t>>;
class TIEWiaItem;  // an item of the connected device (the client's own)

// Scanner/camera client. Every operation answers "nothing" until a device is there; this base
// has none. Pages of a memory transfer go to OnAcquire (or, for a client owned by an image I/O
// component, into that component); progress goes to OnProgress.
class TIEWia {
public:
    virtual ~TIEWia() = default;
    std::function<bool(int32_t percent)> OnProgress;  // returns false to cancel
    // Receives each decoded page and may leave a record in params for the page's values.
    std::function<void(TIEBitmap* page, TIOParamsVals*& params)> OnAcquire;
    // The bitmap that decoded pages land in; the client keeps one of its own when none is set.
    TIEBitmap* ReceivingBitmap = nullptr;
    // 0 the device's own format, 1 a bare device-independent bitmap, 2 JPEG.
    int32_t MemoryFormat = 0;
    // Resolution of the page handed to OnAcquire, set before it is called.
    int32_t DpiX = 0, DpiY = 0;
    // Properties of the connected device (device 0 is connected when none is); false, with the
    // value left unassigned, when it cannot be read.
    virtual bool GetDeviceProperty(uint32_t, TIEWiaValue&) { return false; }
    virtual bool SetDevicePropertyInt(uint32_t, int32_t) { return false; }
    // Transfers item (nullptr: the first image item) to memory, all pages with multiPage.
    virtual bool Transfer(TIEWiaItem*, bool) { return false; }
};

// Property ids of the devices' document handling that the multi-image component uses.
constexpr uint32_t WIA_DPS_DOCUMENT_HANDLING_SELECT = 3088;
constexpr uint32_t WIA_DPS_PAGES = 3096;
constexpr int32_t WIA_FEEDER = 1;

// Scanner binding used by the scanner parameters. An empty member answers false.
struct TIETWainHooks {
    // Appends one identity record (owned by the list) per installed source.
    std::function<bool(std::vector<std::vector<uint8_t>>& list, TIETWainSession* session, void* parent)>
        GetSourceList;
    // Fills the capability record (a TIETWainCapabilities) of the selected source.
    std::function<bool(TIETWainParams& params, void* capabilities, void* parent, TIETWainSession* session)>
        GetCapabilities;
    std::function<void(TIETWainSession* session, void* parent)> FreeResources;
};

// True while a scanner listing, capability read or acquisition runs anywhere in the process: a
// second one started meanwhile answers false at once.
inline std::atomic<bool> IETWBusy{false};

// A multi-page acquisition from the parameters' selected source. The pages come to Page on the
// calling thread, which keeps its events going meanwhile; the caller's aborting flag (set from
// OnProgress, or by the user) ends it before the next page. The record Page leaves in params
// receives the page's values after Page returns. False when no page came or there is no
// scanner layer.
struct TIETWainAcquireRequest {
    TIETWainParams* Params = nullptr;
    bool NativePixelFormat = false;
    void* OwnerWindow = nullptr;
    std::function<void(int32_t percent)> OnProgress;
    std::atomic<bool>* Aborting = nullptr;
    // values: what the source told of the page (size, resolution, samples, caption).
    std::function<void(TIEBitmap* page, const TIOParamsVals& values, TIOParamsVals*& params)> Page;
};
// The acquisition log: a file name and an open text file shared by the scanner code.
inline std::string& IEAcquireLogFileName()
{
    static std::string name;
    return name;
}
inline std::FILE*& IEAcquireLogFile()
{
    static std::FILE* file = nullptr;
    return file;
}
inline void IECloseAcquireLog()
{
    if (!IEAcquireLogFileName().empty() && IEAcquireLogFile() != nullptr) {
        std::fclose(IEAcquireLogFile());
        IEAcquireLogFile() = nullptr;
    }
    IEAcquireLogFileName().clear();
}

// What the imaging core needs of the acquisition and output side (video frame grabbing,
// scanner binding, camera/scanner client, the save-options and PDF page-setup dialogs), as
// hooks that the Qt side installs. An uninstalled hook answers "not available": a factory gives
// nullptr, a query gives false, a dialog is not shown. The core never includes Qt for them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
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
inline std::function<std::unique_ptr<TIEDirectShow>()> IECreateDirectShowHook;

// Scanner/camera client; calls component->AcquireBitmapHook for every acquired image and
// reports progress through the component's DoProgress.
class TIEWia {
public:
    virtual ~TIEWia() = default;
    std::function<bool(int32_t percent)> OnProgress;  // returns false to cancel
};
inline std::function<std::unique_ptr<TIEWia>(TVaruzIrIO* owner)> IECreateWiaHook;

// Scanner binding used by the scanner parameters. Each answers false when not installed.
struct TIETWainHooks {
    // Appends one identity record (owned by the list) per installed source.
    std::function<bool(std::vector<std::vector<uint8_t>>& list, TIETWainSession* session, void* parent)>
        GetSourceList;
    // Fills the capability record (a TIETWainCapabilities) of the selected source.
    std::function<bool(TIETWainParams& params, void* capabilities, void* parent, TIETWainSession* session)>
        GetCapabilities;
    std::function<void(TIETWainSession* session, void* parent)> FreeResources;
};
inline TIETWainHooks IETWainHooks;

inline bool IETW_GetSourceList(std::vector<std::vector<uint8_t>>& list, TIETWainSession* session, void* parent)
{
    return IETWainHooks.GetSourceList ? IETWainHooks.GetSourceList(list, session, parent) : false;
}
inline bool IETW_GetCapabilities(TIETWainParams& params, void* capabilities, void* parent, TIETWainSession* session)
{
    return IETWainHooks.GetCapabilities ? IETWainHooks.GetCapabilities(params, capabilities, parent, session) : false;
}
inline void IETW_FreeResources(TIETWainSession* session, void* parent)
{
    if (IETWainHooks.FreeResources)
        IETWainHooks.FreeResources(session, parent);
}

// The save-options dialog for the component's image and parameter record, showing the pages
// (format page bits; 2 = by file type). Returns true when the user accepted; false when the
// dialog is not available, has nothing to show, or was cancelled. The dialog takes its settings
// from the component (PreviewsParams, SimplifiedParamsDialogs, BitmapOption, PreviewFont,
// DialogsMeasureUnit) and fires its OnIOPreview with the form once the pages are accepted.
inline std::function<bool(TVaruzIrIO& component, uint16_t pages, void* parentWindow)> IESaveOptionsDialogHook;
// The PDF page-setup dialog; writes the page settings into the record. Nothing when absent.
inline std::function<void(TVaruzIrIO& component, TIOParamsVals& params, void* parentWindow)> IEPdfOptionsDialogHook;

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

// What the imaging core needs of the platform, as one object that the program makes at start-up
// and hands to the I/O components and the windows that create them: video frame grabbing and AVI
// frames, metafiles, web addresses, the scanner binding, the camera/scanner client and the
// save-options and PDF page-setup dialogs. A member left empty answers "not available": a
// factory gives nullptr, a query false, a dialog is not shown. The core never includes Qt for them.

#pragma once

#include "io/IEAcquireHooks.h"
#include "io/IEMediaHooks.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

struct TIEPlatformServices {
    std::function<std::unique_ptr<TIEDirectShow>()> CreateDirectShow;
    // nullptr when the file cannot be opened, has no video stream or no decoder for it.
    std::function<std::unique_ptr<TIEAviFile>(const std::filesystem::path&)> OpenAviFile;
    // nullptr when the file is not a metafile the platform can read.
    std::function<std::unique_ptr<TIEMetafile>(const std::filesystem::path&)> OpenMetafile;
    std::function<TIEHttpResult(const std::string& url, const TIEHttpProgress& progress)> HttpGet;
    // ioOwner: the image I/O component that owns the client, nullptr for another owner.
    std::function<std::unique_ptr<TIEWia>(TVaruzIrIO* ioOwner)> CreateWia;
    TIETWainHooks TWain;
    std::function<bool(const TIETWainAcquireRequest&)> TWainAcquire;
    // The save-options dialog for the component's image and parameter record, showing the pages
    // (format page bits; 2 = by file type). True when the user accepted; false when the dialog
    // has nothing to show or was cancelled. The dialog takes its settings from the component
    // (PreviewsParams, SimplifiedParamsDialogs, BitmapOption, PreviewFont, DialogsMeasureUnit)
    // and fires its OnIOPreview with the form once the pages are accepted.
    std::function<bool(TVaruzIrIO& component, uint16_t pages, void* parentWindow)> SaveOptionsDialog;
    // The PDF page-setup dialog; writes the page settings into the record.
    std::function<void(TVaruzIrIO& component, TIOParamsVals& params, void* parentWindow)> PdfOptionsDialog;
};

// Shared by the components it was handed to; null stands for none.
using TIEPlatformServicesPtr = std::shared_ptr<const TIEPlatformServices>;

// The services of ptr, or a set with every member empty when ptr is null.
inline const TIEPlatformServices& IEServicesOrNone(const TIEPlatformServicesPtr& ptr)
{
    static const TIEPlatformServices none;
    return ptr ? *ptr : none;
}

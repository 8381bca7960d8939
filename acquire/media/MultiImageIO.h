// The multi-image I/O component of a thumbnail grid: one parameter record per grid item, kept in
// step with the grid's items as they are inserted, deleted and moved; pages acquired from a
// scanner (through the scanner session, or through the scanner and camera client) inserted as
// new items at the selection; and the save-options dialog for one item. The grid creates it on
// first request and frees it with itself. Acquisition runs through the platform services handed to
// it (io/PlatformServices.h), so this component includes nothing above the grid.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "imaging/TIEIOProgress.h"
#include "io/ImageIO.h"

class TIEBitmap;
class TIEWia;
class TIETWainParams;
class TIOParamsVals;
class TIEView;
class TVaruzIrMIO;
class TVaruzIrMView;
struct TIEBitmapChangeRegistration;

// Sees every acquired page first; Handled keeps it out of the grid.
using TIEAcquireMBitmapEvent =
    std::function<void(TVaruzIrMIO* Sender, TIEBitmap* ABitmap, TIOParamsVals*& IOParams, bool& Handled)>;
// The scanner and camera client's progress in place of its own: false cancels.
using TIEWiaProgress = std::function<bool(int32_t percent)>;

class TVaruzIrMIO {
public:
    // Attached to owner when given.
    // services: the platform's scanner, camera and save-dialog services (none: not available).
    explicit TVaruzIrMIO(TVaruzIrMView* owner = nullptr, TIEPlatformServicesPtr services = nullptr);
    ~TVaruzIrMIO();
    TVaruzIrMIO(const TVaruzIrMIO&) = delete;
    TVaruzIrMIO& operator=(const TVaruzIrMIO&) = delete;

    // Follows grid from now on (nullptr detaches); the records start fresh, one per item.
    void SetAttachedMView(TVaruzIrMView* grid);
    TVaruzIrMView* AttachedMView() const { return grid_; }
    // The record of item Index, nullptr out of range.
    TIOParamsVals* GetParams(int32_t Index) const;
    int32_t ParamsCount() const { return static_cast<int32_t>(params_.size()); }

    // Pages from the selected scanner source (Api 0) or from the client's connected device
    // (Api 1, with WiaProgress in place of the client's own progress when given), inserted at the
    // selected item, or appended when none is. False when nothing came; pages that came stay.
    bool Acquire(int32_t Api, const TIEWiaProgress& WiaProgress = {});
    // The save-options dialog for frame Index (frame 0 for a negative Index, whose choice then
    // applies to every frame); pages as the registry's page bits. True when the user accepted;
    // false without a grid, an image or a dialog.
    bool DoPreviews(int32_t Index, uint16_t Params);
    // Ends a running acquisition before its next page (the page being scanned is ended too).
    void Abort() { aborting_ = true; }
    // Frees the scanner parameters and the client and makes them anew.
    void ResetAcquisition();
    TIETWainParams& TWainParams() { return *twain_; }
    TIEWia* GetWIAParams();
    // OnProgress with 100, then OnFinishWork.
    void DoFinishWork();
    // The page callback of both acquisitions.
    void DoAcquireBitmap(TIEBitmap* ABitmap, TIOParamsVals*& IOParams, int32_t dpiX, int32_t dpiY);

    TIEProgressEvent OnProgress;
    TIEAcquireMBitmapEvent OnAcquireBitmap;
    std::function<void(TVaruzIrMIO* Sender)> OnFinishWork;
    TMsgLanguage MsgLanguage = msSystem;
    TIOPreviewsParams PreviewsParams = 0;
    TIEDialogFont PreviewFont;
    bool AutoAdjustDPI = false;
    bool FilteredAdjustDPI = false;
    bool SimplifiedParamsDialogs = true;
    TIEDialogsMeasureUnit DialogsMeasureUnit = ieduInches;
    bool NativePixelFormat = false;  // handed to scanner acquisitions
    bool PreviewOption = true;       // handed to the save-options dialog

private:
    void GridChanged(TIEView* sender, bool destroying);
    void Detach();
    void Refresh();
    std::unique_ptr<TIOParamsVals> NewRecordLike(int32_t index) const;

    TVaruzIrMView* grid_ = nullptr;
    TIEBitmapChangeRegistration* registration_ = nullptr;
    std::vector<std::unique_ptr<TIOParamsVals>> params_;
    TIEPlatformServicesPtr services_;
    std::unique_ptr<TIETWainParams> twain_;
    std::unique_ptr<TIEWia> wia_;
    int32_t insertPosition_ = 0;
    std::atomic<bool> aborting_{false};
};

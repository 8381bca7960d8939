/*
 * Keeps one parameter record beside each grid item and puts acquired pages into the grid. Acquire
 * fixes the insert position once, then both of its routes deliver each page to DoAcquireBitmap,
 * which inserts an item, fills it and moves the position on. Changes of the grid come back through
 * GridChanged, which brings the records in line by index, so params_ and the grid's items have to
 * keep the same order.
 */
#include "acquire/media/MultiImageIO.h"

#include <algorithm>

#include <QWidget>

#include "acquire/scanner/AcquireLog.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "io/PlatformServices.h"
#include "io/TIETWainParams.h"
#include "platform/qt/ErrorGuards.h"
#include "views/ThumbnailGrid.h"

// The parameter is already moved from when the scanner parameters are made, so they take
// services_, which is declared before twain_ and therefore initialised first.
TVaruzIrMIO::TVaruzIrMIO(TVaruzIrMView* owner, TIEPlatformServicesPtr services)
    : services_(std::move(services)), twain_(std::make_unique<TIETWainParams>(this, true, services_))
{
    if (owner)
        SetAttachedMView(owner);
}

TVaruzIrMIO::~TVaruzIrMIO()
{
    // Unregisters first, so that the grid cannot call GridChanged on an object whose records are
    // going.
    Detach();
    while (!params_.empty())
        params_.pop_back();  // last first
}

void TVaruzIrMIO::Detach()
{
    if (grid_ && registration_)
        grid_->RemoveBitmapChangeEvent(registration_);
    registration_ = nullptr;
    grid_ = nullptr;
}

void TVaruzIrMIO::SetAttachedMView(TVaruzIrMView* grid)
{
    Detach();
    params_.clear();
    grid_ = grid;
    if (!grid)
        return;
    // The first record starts with default values because params_ is empty; each later one takes
    // its save-related values from the last record before it.
    for (int32_t i = 0; i < grid->GetImageCount(); ++i)
        params_.push_back(NewRecordLike(i));
    registration_ = grid->RegisterBitmapChangeEvent([this](TIEView* sender, bool destroying) {
        GridChanged(sender, destroying);
    });
}

TIOParamsVals* TVaruzIrMIO::GetParams(int32_t Index) const
{
    return Index >= 0 && Index < ParamsCount() ? params_[static_cast<size_t>(Index)].get() : nullptr;
}

// A new record carries the save-related values of the one at index, or of the last.
std::unique_ptr<TIOParamsVals> TVaruzIrMIO::NewRecordLike(int32_t index) const
{
    auto record = std::make_unique<TIOParamsVals>();
    // Clamped, so an index past the end means the last record: with three records, index 3 copies
    // from record 2.
    if (!params_.empty())
        record->AssignCompression(*params_[static_cast<size_t>(std::clamp(index, 0, ParamsCount() - 1))]);
    return record;
}

void TVaruzIrMIO::GridChanged(TIEView*, bool destroying)
{
    if (destroying) {
        // The grid frees the registration itself.
        registration_ = nullptr;
        grid_ = nullptr;
        return;
    }
    const int32_t count = grid_->GetImageCount();
    const int32_t index = grid_->GetLastOperationIndex();
    // The record follows the change only when the counts show it has not been followed yet, so
    // that a change reported twice, or one made without a report, cannot shift the records.
    switch (grid_->GetLastOperation()) {
    case 1:
        if (ParamsCount() < count) {
            // The new record is modelled on the one now at this place, which moves up by one.
            const int32_t at = std::clamp(index, 0, ParamsCount());
            params_.insert(params_.begin() + at, NewRecordLike(at));
        }
        break;
    case 2:
        if (ParamsCount() > count && index >= 0 && index < ParamsCount())
            params_.erase(params_.begin() + index);
        break;
    case 3: {
        const int32_t to = grid_->GetLastOperationNewIndex();
        // A move leaves the count unchanged, so the counts must agree here; a differing count is
        // left to the catch-up below.
        if (index >= 0 && index < ParamsCount() && to >= 0 && to != index && ParamsCount() == count) {
            auto moved = std::move(params_[static_cast<size_t>(index)]);
            params_.erase(params_.begin() + index);
            // The target counts positions after the removal. Moving 0 to 2 in A B C D leaves B C
            // D, then gives B C A D; a target past the end appends.
            params_.insert(params_.begin() + std::min(to, ParamsCount()), std::move(moved));
        }
        break;
    }
    default: break;
    }
    // Whatever the operation was, the counts agree from here on: missing records are added at the
    // end and surplus ones dropped from it.
    while (ParamsCount() < count)
        params_.push_back(NewRecordLike(ParamsCount()));
    if (ParamsCount() > count)
        params_.resize(static_cast<size_t>(count));
}

TIEWia* TVaruzIrMIO::GetWIAParams()
{
    // Made on first request and kept; without a service to create it the result stays null, and
    // callers have to check.
    if (!wia_ && IEServicesOrNone(services_).CreateWia)
        wia_ = IEServicesOrNone(services_).CreateWia(nullptr);
    return wia_.get();
}

void TVaruzIrMIO::ResetAcquisition()
{
    twain_ = std::make_unique<TIETWainParams>(this, true, services_);
    // The client is made anew only if there was one, so a reset does not create a client nobody
    // has asked for.
    if (wia_) {
        wia_.reset();
        GetWIAParams();
    }
}

void TVaruzIrMIO::DoFinishWork()
{
    if (OnProgress)
        OnProgress(this, 100);
    if (OnFinishWork)
        OnFinishWork(this);
}

void TVaruzIrMIO::Refresh()
{
    if (grid_)
        grid_->Update();
}

void TVaruzIrMIO::DoAcquireBitmap(TIEBitmap* ABitmap, TIOParamsVals*& IOParams, int32_t dpiX, int32_t dpiY)
{
    // Dropped only when both sides are under 5 pixels: 4 by 4 is skipped, 4 by 100 is kept.
    if (ABitmap == nullptr || (ABitmap->Width() < 5 && ABitmap->Height() < 5))
        return;
    // Lives outside the guarded block so that the cleanup below knows whether an item was
    // inserted; it stays -1 when the handler kept the page or there is no grid.
    int32_t inserted = -1;
    const bool stored = GuardHandler(lcAcquire(), "acquired page", [&] {
        bool handled = false;
        if (OnAcquireBitmap)
            OnAcquireBitmap(this, ABitmap, IOParams, handled);
        if (handled || grid_ == nullptr)
            return;
        // Clamped again for each page, as the grid may have lost items since the last one.
        const int32_t at = std::clamp(insertPosition_, 0, grid_->GetImageCount());
        grid_->InsertImage(at);
        inserted = at;
        IOParams = GetParams(at);
        TIEBitmap* picture = ABitmap;
        std::unique_ptr<TIEBitmap> adjusted;
        if (AutoAdjustDPI && IOParams != nullptr) {
            // The page's own resolution, as the source told it, decides the adjustment.
            IOParams->SetDpiX(dpiX);
            IOParams->SetDpiY(dpiY);
            IOParams->WIDTH = ABitmap->Width();
            IOParams->HEIGHT = ABitmap->Height();
            TIEBitmap* result = IEAdjustDPIBitmap(ABitmap, *IOParams, FilteredAdjustDPI);
            // The adjustment returns either the page itself or a new bitmap. Only a new one is
            // owned here, and it has to live until SetImage is done with it.
            if (result != ABitmap)
                adjusted.reset(result);
            picture = result;
        }
        grid_->SetImage(at, picture);
        grid_->SetImageDelayTime(at, 100);
        // Keeps the pages in their order: starting at 2, three pages land at 2, 3 and 4.
        insertPosition_ = at + 1;
    });
    // A page that could not be stored leaves no empty item behind.
    if (!stored && inserted >= 0 && grid_ != nullptr && inserted < grid_->GetImageCount()) {
        // Cleared before the deletion, which removes the record it points at; the caller would
        // otherwise be left with a dangling pointer.
        IOParams = nullptr;
        grid_->DeleteImage(inserted);
    }
}

bool TVaruzIrMIO::Acquire(int32_t Api, const TIEWiaProgress& WiaProgress)
{
    IETWBusy = false;
    // Cleared at the start, so an Abort from before this call does not end the new acquisition.
    aborting_ = false;
    insertPosition_ = 0;
    if (grid_)
        insertPosition_ = grid_->SelectedImage() >= 0 ? grid_->SelectedImage() : grid_->GetImageCount();
    bool result = false;
    if (Api == 0) {
        const auto& acquire = IEServicesOrNone(services_).TWainAcquire;
        if (!acquire)
            return false;
        TIETWainAcquireRequest request;
        request.Params = twain_.get();
        request.NativePixelFormat = NativePixelFormat;
        request.OwnerWindow = grid_ ? grid_->window() : nullptr;
        // Passed by address, so that an Abort during the run is seen by the acquisition.
        request.Aborting = &aborting_;
        request.OnProgress = [this](int32_t percent) {
            if (OnProgress)
                OnProgress(this, percent);
        };
        request.Page = [this](TIEBitmap* page, const TIOParamsVals& values, TIOParamsVals*& params) {
            DoAcquireBitmap(page, params, values.DPIX, values.DPIY);
        };
        GuardHandler(lcAcquire(), "scanner acquisition", [&] { result = acquire(request); });
        if (grid_)
            grid_->window()->activateWindow();
    } else if (Api == 1) {
        TIEWia* wia = GetWIAParams();
        if (wia == nullptr)
            return false;
        // Declared before the restoring object and so destroyed after it: the client's pointer to
        // this bitmap is cleared while the bitmap still exists.
        TIEBitmap receiving;
        // The client is handed back as it was, however the transfer ends.
        struct TRestore {
            TIEWia* wia;
            std::function<bool(int32_t)> progress;
            ~TRestore()
            {
                wia->OnProgress = std::move(progress);
                wia->ReceivingBitmap = nullptr;
                wia->OnAcquire = nullptr;
            }
        } restore{wia, wia->OnProgress};
        if (WiaProgress)
            wia->OnProgress = WiaProgress;
        wia->ReceivingBitmap = &receiving;
        wia->OnAcquire = [this, wia](TIEBitmap* page, TIOParamsVals*& params) {
            DoAcquireBitmap(page, params, wia->DpiX, wia->DpiY);
        };
        GuardHandler(lcAcquire(), "device transfer", [&] {
            TIEWiaValue handling;
            wia->GetDeviceProperty(WIA_DPS_DOCUMENT_HANDLING_SELECT, handling);
            wia->SetDevicePropertyInt(WIA_DPS_PAGES, 0);
            // Gives null when the property holds no 32-bit integer; the transfer is then asked for
            // a single page, as it is when the feeder bit is not set.
            const auto* bits = std::get_if<int32_t>(&handling);
            result = wia->Transfer(nullptr, bits != nullptr && (*bits & WIA_FEEDER) != 0);
        });
    }
    Refresh();
    return result;
}

bool TVaruzIrMIO::DoPreviews(int32_t Index, uint16_t Params)
{
    if (grid_ == nullptr)
        return false;
    // With images but no selection the first one is selected, and it stays selected even when the
    // dialog is cancelled.
    if (grid_->GetImageCount() > 0 && grid_->SelectedImage() < 0)
        grid_->SetSelectedImage(0);
    TIEBitmap* current = grid_->GetIEBitmap();
    TIOParamsVals* frame = GetParams(Index < 0 ? 0 : Index);
    if (current == nullptr || frame == nullptr)
        return false;
    bool accepted = false;
    // The dialog works on a copy of the current image and on the frame's record.
    if (IEServicesOrNone(services_).SaveOptionsDialog) {
        TIEBitmap copy;
        copy.Assign(current);
        TVaruzIrIO io(&copy, services_);
        io.AssignParams(*frame);
        io.SetPreviewsParams(PreviewsParams);
        io.SetPreviewFont(PreviewFont);
        io.SimplifiedParamsDialogs = SimplifiedParamsDialogs;
        io.SetBitmapOption(PreviewOption);
        io.MsgLanguage = MsgLanguage;
        io.DialogsMeasureUnit = DialogsMeasureUnit;
        accepted = io.DoPreviews(Params, grid_->window());
        // The record is written only on acceptance; until then the dialog's changes live in the
        // temporary component.
        if (accepted)
            frame->Assign(io.Params());
    }
    // The other records take only the save-related values of record 0 and keep the rest of their
    // own.
    if (Index < 0)
        for (int32_t i = 1; i < ParamsCount(); ++i)
            params_[static_cast<size_t>(i)]->AssignCompression(*params_[0]);
    Refresh();
    return accepted;
}

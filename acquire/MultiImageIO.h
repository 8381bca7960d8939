// The multi-image I/O component of a thumbnail grid: one parameter record per grid item, kept in
// step with the grid's items as they are inserted, deleted and moved, and filled by the grid's
// loads. The grid creates it on first request and frees it with itself.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/TIEIOProgress.h"

class TIOParamsVals;
class TIEView;
class TVaruzIrMView;
struct TIEBitmapChangeRegistration;

class TVaruzIrMIO {
public:
    // Attached to owner when given.
    explicit TVaruzIrMIO(TVaruzIrMView* owner = nullptr);
    ~TVaruzIrMIO();
    TVaruzIrMIO(const TVaruzIrMIO&) = delete;
    TVaruzIrMIO& operator=(const TVaruzIrMIO&) = delete;

    // Follows grid from now on (nullptr detaches); the records start fresh, one per item.
    void SetAttachedMView(TVaruzIrMView* grid);
    TVaruzIrMView* AttachedMView() const { return grid_; }
    // The record of item Index, nullptr out of range.
    TIOParamsVals* GetParams(int32_t Index) const;
    int32_t ParamsCount() const { return static_cast<int32_t>(params_.size()); }

    TIEProgressEvent OnProgress;

private:
    void GridChanged(TIEView* sender, bool destroying);
    void Detach();

    TVaruzIrMView* grid_ = nullptr;
    TIEBitmapChangeRegistration* registration_ = nullptr;
    std::vector<std::unique_ptr<TIOParamsVals>> params_;
};

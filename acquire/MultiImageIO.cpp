/*
 * Keeps one parameter record for each item of a thumbnail grid by listening to the grid's change
 * events. Attaching builds fresh records and registers a callback; each event then edits the
 * records by the grid's last operation and finally evens out the count. The callback holds a bare
 * this, so the registration must be removed before the object dies.
 */
#include "acquire/MultiImageIO.h"

#include <algorithm>

#include "imaging/TIOParamsVals.h"
#include "views/ThumbnailGrid.h"

TVaruzIrMIO::TVaruzIrMIO(TVaruzIrMView* owner)
{
    if (owner)
        SetAttachedMView(owner);
}

TVaruzIrMIO::~TVaruzIrMIO()
{
    Detach();
}

void TVaruzIrMIO::Detach()
{
    // Both pointers are cleared together, so a second call, or one after the grid was destroyed,
    // does nothing.
    if (grid_ && registration_)
        grid_->RemoveBitmapChangeEvent(registration_);
    registration_ = nullptr;
    grid_ = nullptr;
}

void TVaruzIrMIO::SetAttachedMView(TVaruzIrMView* grid)
{
    // Runs before anything else so that two registrations never exist at once; attaching the same
    // grid again therefore also discards its records.
    Detach();
    params_.clear();
    grid_ = grid;
    if (!grid)
        return;
    for (int32_t i = 0; i < grid->GetImageCount(); ++i)
        params_.push_back(std::make_unique<TIOParamsVals>());
    registration_ = grid->RegisterBitmapChangeEvent([this](TIEView* sender, bool destroying) {
        GridChanged(sender, destroying);
    });
}

TIOParamsVals* TVaruzIrMIO::GetParams(int32_t Index) const
{
    return Index >= 0 && Index < ParamsCount() ? params_[static_cast<size_t>(Index)].get() : nullptr;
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
        // Code 1 is an insertion. The index is clamped, so one beyond the end appends instead of
        // making an invalid iterator.
        if (ParamsCount() < count)
            params_.insert(params_.begin() + std::clamp(index, 0, ParamsCount()), std::make_unique<TIOParamsVals>());
        break;
    case 2:
        if (ParamsCount() > count && index >= 0 && index < ParamsCount())
            params_.erase(params_.begin() + index);
        break;
    case 3: {
        const int32_t to = grid_->GetLastOperationNewIndex();
        if (index >= 0 && index < ParamsCount() && to >= 0 && ParamsCount() == count) {
            // Code 3 is a move, and the target counts after the removal: with A B C D, moving 0 to
            // 2 leaves B C D and then gives B C A D. A target past the end appends.
            auto moved = std::move(params_[static_cast<size_t>(index)]);
            params_.erase(params_.begin() + index);
            params_.insert(params_.begin() + std::min(to, ParamsCount()), std::move(moved));
        }
        break;
    }
    default: break;
    }
    // Catches what the cases above did not follow, such as another operation or an unusable index.
    // Records are added or dropped at the end, so the earlier ones keep their items.
    while (ParamsCount() < count)
        params_.push_back(std::make_unique<TIOParamsVals>());
    if (ParamsCount() > count)
        params_.resize(static_cast<size_t>(count));
}

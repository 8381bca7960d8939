#include "imaging/TImage.h"

#include "platform/core/TBitmap.h"

#include <algorithm>

namespace IEControls {

TImage::TImage() : bitmap_(std::make_unique<TBitmap>()) {}

TImage::~TImage()
{
    // An observer may remove its registration while being told: walk a list of our own.
    auto list = std::move(notifications_);
    notifications_.clear();
    for (auto& n : list)
        if (n && n->Event)
            n->Event(this);
}

void TImage::Modified()
{
    if (OnChange)
        OnChange(this);
}

TImageFreeNotification* TImage::FreeNotification(TFreeNotifyEvent event)
{
    notifications_.push_back(std::make_unique<TImageFreeNotification>());
    notifications_.back()->Event = std::move(event);
    return notifications_.back().get();
}

void TImage::RemoveFreeNotification(TImageFreeNotification* registration)
{
    std::erase_if(notifications_, [&](const auto& n) { return n.get() == registration; });
}

}  // namespace IEControls

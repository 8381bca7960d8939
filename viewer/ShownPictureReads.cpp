#include "viewer/ShownPictureReads.h"

#include "imaging/TIEBitmap.h"

#include <algorithm>

int32_t TShownPictureReads::Begin(std::function<void()> stop)
{
    const int32_t read = ++next_;
    reads_.emplace(read, std::move(stop));
    return read;
}

void TShownPictureReads::End(int32_t read)
{
    if (reads_.erase(read) > 0) {
        if (reads_.empty() && onFree_)
            onFree_();
        return;
    }
    for (TKept& k : kept_)
        std::erase(k.reads, read);
    std::erase_if(kept_, [](const TKept& k) { return k.reads.empty(); });
}

bool TShownPictureReads::Release()
{
    if (reads_.empty())
        return false;
    TKept kept;
    for (auto& [read, stop] : reads_) {
        if (stop)
            stop();
        kept.reads.push_back(read);
    }
    reads_.clear();
    if (detach_)
        kept.bitmap = detach_();
    kept_.push_back(std::move(kept));
    if (onFree_)
        onFree_();
    return true;
}

void TShownPictureReads::StopAll()
{
    for (auto& [read, stop] : reads_)
        if (stop)
            stop();
    reads_.clear();
    kept_.clear();
}

/*
 * Keeps each read's number in reads_ while the view holds the pixels, and moves it to a kept_
 * entry when Release takes them. End looks in both, so the number stays valid across that move.
 * Nothing locks, so calls belong on one thread.
 */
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
        if (!reads_.empty())
            return;
        // A change may start a read of its own (the magnifier's copy): the rest wait again.
        while (!changes_.empty() && reads_.empty()) {
            // Taken off the queue before it runs, since the change may itself call Change or
            // Release, which alter changes_.
            const std::function<void()> change = std::move(changes_.front());
            changes_.erase(changes_.begin());
            change();
        }
        if (reads_.empty() && onFree_)
            onFree_();
        return;
    }
    // With reads 1 and 2 kept, End(1) leaves {2}; End(2) empties the entry and frees its bitmap.
    for (TKept& k : kept_)
        std::erase(k.reads, read);
    std::erase_if(kept_, [](const TKept& k) { return k.reads.empty(); });
}

bool TShownPictureReads::Release()
{
    changes_.clear();
    if (reads_.empty())
        return true;
    // A stop must not call End directly: erasing from reads_ would break this loop.
    for (auto& [read, stop] : reads_)
        if (stop)
            stop();
    std::unique_ptr<TIEBitmap> taken = detach_ ? detach_() : nullptr;
    if (!taken)
        return false;
    TKept kept;
    kept.bitmap = std::move(taken);
    for (auto& [read, stop] : reads_)
        kept.reads.push_back(read);
    reads_.clear();
    kept_.push_back(std::move(kept));
    if (onFree_)
        onFree_();
    return true;
}

void TShownPictureReads::Change(std::function<void()> change)
{
    if (!change)
        return;
    if (reads_.empty() && changes_.empty())
        change();
    else
        changes_.push_back(std::move(change));
}

void TShownPictureReads::StopAll()
{
    for (auto& [read, stop] : reads_)
        if (stop)
            stop();
    reads_.clear();
    kept_.clear();
    changes_.clear();
}

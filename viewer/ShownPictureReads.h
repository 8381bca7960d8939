// The shown picture's pixels lent to workers that read them: an edit that makes the changed
// picture on a worker, the magnifier's copy. While a worker reads them nothing may change or free
// them, and nothing on the interface thread waits for it either: the commands wait in their
// queue, the swap of the full size waits for its next tick, and a step to another picture (or
// another page) first takes the pixels away from the view, which goes on with a new empty
// picture, while the pixels stay here until the last worker that read them has let go. Owned by
// the picture document.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class TIEBitmap;

class TShownPictureReads {
public:
    // Takes the shown picture's bitmap from the view, which shows a new empty one in its place.
    using TDetach = std::function<std::unique_ptr<TIEBitmap>()>;
    void SetDetach(TDetach detach) { detach_ = std::move(detach); }
    // Runs when the shown picture's pixels are read by no worker any more.
    void SetOnFree(std::function<void()> onFree) { onFree_ = std::move(onFree); }

    // A worker is about to read the shown picture's pixels; stop asks it to stop early. The
    // answer names the read for End.
    int32_t Begin(std::function<void()> stop);
    // The worker has let go of the pixels (on the interface thread, with its result).
    void End(int32_t read);
    // Workers read the pixels the view shows now.
    bool Busy() const { return !reads_.empty(); }
    // The view's pixels are about to go: the workers that read them are asked to stop and,
    // while any still reads, the bitmap leaves the view (through the detach) and stays here until
    // they have let go; the changes waiting for them go too. True when the view's pixels are free
    // now: none read them, or they were taken. A bitmap the detach cannot take stays with its
    // reads, which keep it busy until they end.
    bool Release();
    // The one way to change, resample or free the view's pixels in place while the picture stays:
    // at once when no worker reads them, else once the last has let go (before the waiting
    // commands run). A step away drops what still waits.
    void Change(std::function<void()> change);
    // Every read is asked to stop and forgotten; what was kept goes once its workers have ended,
    // which the caller has seen to (teardown).
    void StopAll();

private:
    struct TKept {
        std::unique_ptr<TIEBitmap> bitmap;
        std::vector<int32_t> reads;
    };
    TDetach detach_;
    std::function<void()> onFree_;
    int32_t next_ = 0;
    std::map<int32_t, std::function<void()>> reads_;  // of the view's pixels, with their stops
    std::vector<TKept> kept_;
    std::vector<std::function<void()>> changes_;  // waiting for the reads to end
};

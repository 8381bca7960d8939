// Making thumbnails off the user-interface thread: the scaling of a picture to a grid cell, the
// load of a file as the thumbnail grid asks for it (JPEGs decoded at a reduced scale or from
// their embedded thumbnail), and the grid's loader, which runs such loads on worker threads and
// hands the results back. Plain C++: the grid wakes its own thread when results wait.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "imaging/IEResample.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEIOProgress.h"
#include "io/PlatformServices.h"

class TIOParamsVals;

// How the grid's thumbnails are made.
struct TIEThumbnailOptions {
    int32_t ThumbWidth = 100;
    int32_t ThumbHeight = 100;
    bool StoreThumb = false;  // images scaled to the cell (else kept as they are)
    bool EnlargeSmallImages = true;
    bool UseEmbeddedThumbnails = true;
    bool AutoAdjustOrientation = false;
    TResampleFilter ResampleFilter = rfFastLinear;
    uint32_t Background = 0;
    TIEPlatformServicesPtr Services;  // the loads' (a metafile needs the platform's reader)
};

// Scales a 24-bit source into dest (24-bit, its size set) with filter; rfNone is nearest neighbour.
void IEThumbnailResize(TIEBitmap* source, TIEBitmap* dest, TResampleFilter filter);

// The image a grid stores for bitmap: nullptr when bitmap is stored as it is; else a new bitmap
// fitted into the cell (24-bit for 1-bit and 24-bit sources, else the source's format). Fully
// transparent pixels of the result are gray (128, 128, 128); bitmap itself is never changed.
std::unique_ptr<TIEBitmap> IEThumbnailScale(TIEBitmap* bitmap, const TIEThumbnailOptions& options);

// One thumbnail made from a file.
struct TIEThumbnailResult {
    uint64_t Key = 0;
    std::unique_ptr<TIEBitmap> Bitmap;  // what to store; nullptr when the load failed
    int32_t SourceWidth = 0;            // size of the picture in the file
    int32_t SourceHeight = 0;
    uint32_t Background = 0;            // the loader's background after the load
    bool Failed = false;
    std::unique_ptr<TIOParamsVals> Params;  // what the load read (also after a failure)

    TIEThumbnailResult();
    TIEThumbnailResult(TIEThumbnailResult&&) noexcept;
    TIEThumbnailResult& operator=(TIEThumbnailResult&&) noexcept;
    ~TIEThumbnailResult();
};

class TStream;

// Loads a picture into bitmap as the grid does: from stream when given, else from fileName, with
// the cell-sized decode of JPEGs and their embedded thumbnails for cells up to 200 x 150 when the
// options store thumbnails. The source size is the picture's own (a JPEG's full size), the
// background the loader's after the load. params, when given, receives what the load read; the
// loader reports its progress to progress. False when the picture cannot be read. Never throws.
bool IELoadGridPicture(TIEBitmap& bitmap, TStream* stream, const std::string& fileName,
                       const TIEThumbnailOptions& options, int32_t& sourceWidth, int32_t& sourceHeight,
                       uint32_t& background, TIOParamsVals* params = nullptr, const TIEProgressEvent& progress = {});

// Loads fileName with the grid's parameters (cell-sized decode of JPEGs, embedded thumbnails for
// cells up to 200 x 150) and scales it as IEThumbnailScale does. Never throws.
TIEThumbnailResult IEMakeThumbnail(const std::string& fileName, const TIEThumbnailOptions& options);

// The grid's loader: a starter thread that runs the queued loads on up to PoolSize worker
// threads (TIEThreadPool workers), newest wishes first. Results wait until TakeResults.
class TIEStarter {
public:
    struct TRequest {
        uint64_t Key;
        std::string FileName;
    };
    // Called on a worker thread after a result was added; the owner schedules TakeResults.
    using TResultsWaiting = std::function<void()>;

    explicit TIEStarter(TResultsWaiting onResults);
    ~TIEStarter();
    TIEStarter(const TIEStarter&) = delete;
    TIEStarter& operator=(const TIEStarter&) = delete;

    void SetOptions(const TIEThumbnailOptions& options);
    void SetPoolSize(int32_t workers);
    int32_t PoolSize() const { return poolSize_.load(); }

    // Replaces the queue by these loads, in order. Loads already running or done and not yet
    // taken are not queued again; running loads go on.
    void Want(std::vector<TRequest> requests);
    // Empties the queue and waits until no load runs.
    void Clear();
    std::vector<TIEThumbnailResult> TakeResults();
    // Queued plus running loads.
    int32_t Pending() const;
    // Blocks until nothing is queued or running (for tests and benchmarks).
    void WaitIdle();

private:
    void StarterLoop();
    void WorkerLoop();
    bool KnownLocked(uint64_t key) const;

    TResultsWaiting onResults_;
    mutable std::mutex lock_;
    std::condition_variable wake_;  // the starter: work queued, a worker ended, or terminate
    std::condition_variable idle_;  // waiters for no running load
    std::deque<TRequest> queue_;
    std::vector<uint64_t> running_;
    std::vector<TIEThumbnailResult> results_;
    TIEThumbnailOptions options_;
    std::atomic<int32_t> poolSize_{5};
    int32_t activeWorkers_ = 0;
    bool terminate_ = false;
    std::thread starter_;
};

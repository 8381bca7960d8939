#include "drawing/DrawingMaker.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <atomic>

#include "drawing/DrawingBatch.h"
#include "drawing/DrawingLog.h"
#include "drawing/LayerRenderer.h"
#include "drawing/MaskCache.h"
#include "drawing/VectorLayer.h"
#include "imaging/TIEThreadPool.h"
#include "platform/qt/ErrorGuards.h"
#include "platform/qt/ThreadHandOff.h"

namespace {

// The interface thread draws for about this long before it handles events again.
constexpr int64_t kSliceMs = 8;
// At most this many work pixels are drawn in one slice: the memory of one part on the workers.
constexpr int64_t kSlicePixels = int64_t(1) << 20;

// The parts are finished on threads of the drawings' own: Qt's global pool is the one on which
// the window's paints wait.
Q_GLOBAL_STATIC(QThreadPool, gFinishingPool)

}  // namespace

struct TIEVDrawingMaker::TShared {
    std::atomic<bool> Stop{false};
    TIEVDrawingMaker* Maker = nullptr;  // interface thread only; nullptr once the maker stopped
};

// The drawings of one slice, finished on a worker.
struct TIEVDrawingMaker::TResult {
    struct TKept {
        int32_t Key = 0;
        uint64_t Version = 0;
        TIEVWorkBitmap Drawing;
    };
    std::vector<TIEVDrawingJob> Jobs;
    std::vector<TKept> Kept;
    int32_t Objects = 0;  // the objects the slice went through
};

namespace {

template <class TShared, class TResult, class TDeliver>
void FinishPart(const std::shared_ptr<TShared>& shared, const std::shared_ptr<TResult>& part, TDeliver deliver)
{
    // Each part is one worker's: its blurs run here rather than start workers of their own.
    const TIEWorkerScope worker;
    for (TIEVDrawingJob& job : part->Jobs) {
        // A stopped maker wants nothing more.
        if (shared->Stop.load(std::memory_order_relaxed))
            break;
        GuardThread(lcDrawing(), "finishing a drawing", [&] {
            QRect draw = job.Draw;
            TIEVWorkBitmap kept = IEVFinishDrawing(job.Work->Work(), job.WorkArea, draw, job.Shadow, true, job.Place);
            if (kept.Valid())
                part->Kept.push_back({job.Key, job.Version, std::move(kept)});
        });
        job.Work.reset();
    }
    part->Jobs.clear();
    PostHandedOff(QCoreApplication::instance(), std::move(deliver));
}

}  // namespace

TIEVDrawingMaker::TIEVDrawingMaker(TVaruzIrVect& layer, QObject* parent)
    : QObject(parent), fLayer(layer), fHandles(layer.fRenderer->HandlesToMake()), fShared(std::make_shared<TShared>())
{
    fShared->Maker = this;
}

TIEVDrawingMaker::~TIEVDrawingMaker()
{
    Stop();
}

void TIEVDrawingMaker::Start()
{
    if (fStarted)
        return;
    fStarted = true;
    QueueSlice();
}

void TIEVDrawingMaker::Stop()
{
    fEnded = true;
    fShared->Stop = true;
    fShared->Maker = nullptr;
}

void TIEVDrawingMaker::QueueSlice()
{
    if (fSliceQueued || fEnded)
        return;
    fSliceQueued = true;
    // After the events that wait: the interface answers between slices.
    QTimer::singleShot(0, this, [this] { Slice(); });
}

void TIEVDrawingMaker::Slice()
{
    fSliceQueued = false;
    if (fEnded)
        return;
    // One part per worker and one waiting; the next part that comes back asks for the next slice.
    if (fInFlight > std::max(1, IEGlobalCPUCount))
        return;
    if (fNext < fHandles.size()) {
        QElapsedTimer clock;
        clock.start();
        const size_t from = fNext;
        auto part = std::make_shared<TResult>();
        GuardHandler(lcDrawing(), "making drawings", [&] {
            part->Jobs = fLayer.fRenderer->MakeDrawingJobs(fHandles, fNext, kSlicePixels,
                                                           [&] { return clock.elapsed() < kSliceMs; });
        });
        // An object that failed is passed over.
        fNext = std::max(fNext, from + 1);
        part->Objects = int32_t(fNext - from);
        if (part->Jobs.empty()) {
            fDone += part->Objects;
            if (OnProgress)
                OnProgress(fDone, Total());
        } else {
            ++fInFlight;
            StartHandedOff(*gFinishingPool(), [shared = fShared, part] {
                FinishPart(shared, part, [shared, part] {
                    if (shared->Maker)
                        shared->Maker->Deliver(*part);
                });
            });
        }
    }
    if (fEnded)
        return;
    if (fNext < fHandles.size())
        QueueSlice();
    FinishIfDone();
}

void TIEVDrawingMaker::Deliver(TResult& part)
{
    --fInFlight;
    TIEVMaskCache& cache = fLayer.MaskCache();
    // A drawing whose object changed or went while it was being finished is out of date.
    for (TResult::TKept& kept : part.Kept)
        if (cache.Version(kept.Key) == kept.Version)
            cache.Keep(kept.Key, std::move(kept.Drawing));
    part.Kept.clear();
    fDone += part.Objects;
    if (OnProgress)
        OnProgress(fDone, Total());
    if (fEnded)
        return;
    if (fNext < fHandles.size())
        QueueSlice();
    FinishIfDone();
}

void TIEVDrawingMaker::FinishIfDone()
{
    if (fEnded || fNext < fHandles.size() || fInFlight > 0)
        return;
    fEnded = true;
    fShared->Maker = nullptr;
    if (OnFinished)
        OnFinished();
}

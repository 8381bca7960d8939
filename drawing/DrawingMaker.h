// Makes the drawings of the objects the view shows ahead of the next paint without holding the
// interface thread: the objects are drawn there a short slice of time at a time, with events
// handled between the slices, and their shadows and kept copies are made on the workers, whose
// results come back through the event queue to be kept. Nothing waits for a worker: Stop (or the
// maker's end) tells the workers to stop before their next drawing, and what they still finish
// is dropped.
#pragma once

#include <QObject>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TVaruzIrVect;
struct TIEVDrawingJob;

class TIEVDrawingMaker : public QObject {
public:
    // The drawings to make are those the layer's next paint would make now (DrawingsToMake).
    explicit TIEVDrawingMaker(TVaruzIrVect& layer, QObject* parent = nullptr);
    ~TIEVDrawingMaker() override;

    int32_t Total() const { return int32_t(fHandles.size()); }
    // The objects whose drawings are made and kept (or came out empty).
    int32_t Done() const { return fDone; }
    bool Running() const { return fStarted && !fEnded; }
    void Start();
    // No more drawing; OnFinished is not called.
    void Stop();

    // On the interface thread, after each part that came back.
    std::function<void(int32_t done, int32_t total)> OnProgress;
    // Once, when every drawing is made and kept.
    std::function<void()> OnFinished;

private:
    struct TShared;
    struct TResult;
    void QueueSlice();
    void Slice();
    void Deliver(TResult& result);
    void FinishIfDone();

    TVaruzIrVect& fLayer;
    std::vector<int32_t> fHandles;
    size_t fNext = 0;
    int32_t fDone = 0;
    int32_t fInFlight = 0;  // parts on the workers or on their way back
    bool fStarted = false;
    bool fEnded = false;
    bool fSliceQueued = false;
    std::shared_ptr<TShared> fShared;
};

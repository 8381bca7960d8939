// A window's preview picture made on a worker, so that the window goes on answering while a large
// picture is reduced for it. The worker runs the caller's routine, which reads a source the caller
// keeps unchanged until the request's release has run and stops at its next row once the stop
// flag is set; the result comes back on the interface thread. One request at a time: a new one
// stops the one before, whose result never arrives. Stop, also on destruction, waits for the
// worker, so nothing it reads goes before it has let go; each request's release runs once, on
// the interface thread, after the worker has let go of the source (at once for a stopped one).
#pragma once

#include <QObject>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <memory>

class TIEBitmap;

class TPreviewWorker : public QObject {
public:
    // Runs on the worker; null when it made nothing (stopped, no room, nothing to read).
    using TMake = std::function<std::unique_ptr<TIEBitmap>(const std::atomic<bool>& stop)>;
    using TReady = std::function<void(std::unique_ptr<TIEBitmap> preview)>;

    TPreviewWorker();
    ~TPreviewWorker() override;

    void Start(TMake make, TReady ready, std::function<void()> release);
    void Stop();
    // Waits until the request's worker has ended and hands its result over now.
    void Complete();
    // A request is being made: its result has not arrived yet.
    bool Running() const { return job_ != nullptr; }
    // pass runs on the worker before the routine, so that a test can hold it there; open runs
    // before the interface thread waits for the worker (Stop, Complete), so that a held worker
    // goes on.
    void SetWorkerGate(std::function<void()> pass, std::function<void()> open);

private:
    struct TJob;
    void Finish(const std::shared_ptr<TJob>& job);
    static void Release(TJob& job);

    std::shared_ptr<TJob> job_;
    std::function<void()> gatePass_, gateOpen_;
    QThreadPool pool_;
};

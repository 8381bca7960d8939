// Thumbnails of the members of the shown archive folder, made by workers on all processors from
// the first visible cell on, and stored into the panel's grid in the user-interface thread.
#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TArchiveReader;
class TIEThreadPool;
class TVaruzIrMView;

class TArchiveThumbnails : public QObject {
    Q_OBJECT
public:
    struct Item {
        QString Path;
        int32_t Id = 0;
        int64_t Size = 0;
    };
    // Opens a reader of the shown archive for one worker (called on that worker's thread);
    // nullptr when the archive cannot be opened.
    using TReaderFactory = std::function<std::unique_ptr<TArchiveReader>()>;

    TArchiveThumbnails();
    ~TArchiveThumbnails() override;  // stops and joins every worker

    // Starts the workers over items, each with a reader of its own; the grid receives the
    // pictures. workers 0: one per processor but one.
    void Start(TReaderFactory readers, std::vector<Item> items, TVaruzIrMView* grid, int32_t boxWidth,
               int32_t boxHeight, int32_t workers = 0);
    // Ends the walk at once: nothing more of it reaches the grid. Workers still busy with an
    // item finish it on their own and are joined later, so a new archive never waits for them.
    void Stop();
    // Stop, and wait until no worker of any walk is left.
    void StopAndWait();
    bool Running() const;
    std::atomic<bool> Paused{false};
    std::atomic<bool> ViewOff{false};    // the thumbnail view is not chosen: the walk waits
    std::atomic<int32_t> TopVisible{0};  // published by the user-interface thread
    // Items taken by the current walk (made or failed).
    int32_t Done() const;
    // Thumbnails of the current walk that reached the grid.
    int32_t Stored() const { return stored_; }
    int32_t Total() const;

signals:
    // A thumbnail went into the grid (user-interface thread).
    void ThumbStored(int32_t index);
    // A walk over at least one item began; an item of it was taken (made or failed; done of
    // total); it was stopped before its end. All in the user-interface thread.
    void WalkStarted(int32_t total);
    void WalkProgress(int32_t done, int32_t total);
    void WalkStopped();

private:
    struct Walk;
    struct Run;
    void Work(const std::shared_ptr<Walk>& walk);
    // A worker of walk has ended, or could not start.
    void Leave(const std::shared_ptr<Walk>& walk);
    // The next item of the walk, or -1 when every item is taken or the walk was stopped.
    int32_t TakeNext(Walk& walk);
    void Reap(bool all);
    std::shared_ptr<Walk> walk_;
    std::vector<std::unique_ptr<Run>> runs_;
    int32_t stored_ = 0;
};

// Thumbnails of the members of the shown archive folder, made on a worker thread one by one
// from the first visible cell on, and stored into the panel's grid in the user-interface thread.
#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

class TArchiveReader;
class TIEBitmap;
class TVaruzIrMView;

class TArchiveThumbnails : public QObject {
    Q_OBJECT
public:
    struct Item {
        QString Path;
        int32_t Id = 0;
        int64_t Size = 0;
    };
    TArchiveThumbnails();
    ~TArchiveThumbnails() override;  // stops and joins the worker

    // Starts a worker over items with its own reader; the grid receives the pictures.
    void Start(std::unique_ptr<TArchiveReader> reader, std::vector<Item> items, TVaruzIrMView* grid,
               int32_t boxWidth, int32_t boxHeight);
    // Asks the worker to end and waits for it (it never waits on this thread).
    void Stop();
    bool Running() const { return worker_.joinable() && !finished_.load(); }
    std::atomic<bool> Paused{false};
    std::atomic<int32_t> TopVisible{0};  // published by the user-interface thread
    int32_t Done() const { return done_.load(); }

signals:
    // A thumbnail went into the grid (user-interface thread).
    void ThumbStored(int32_t index);

private:
    void Run();
    std::atomic<int> generation_{0};
    std::thread worker_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> finished_{false};
    std::atomic<int32_t> done_{0};
    std::unique_ptr<TArchiveReader> reader_;
    std::vector<Item> items_;
    TVaruzIrMView* grid_ = nullptr;
    int32_t boxW_ = 148, boxH_ = 114;
};

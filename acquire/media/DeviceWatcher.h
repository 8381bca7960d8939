// Watches a set of names (cameras on their ports, pictures on a camera) for what appears and
// what goes: a lister is asked on a thread of its own at each interval, and the differences
// from the last answer reach the thread that made the watcher by queued calls. Unless the
// caller gives one, the first answer is the starting point, reported as nothing.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

class QObject;

// What after holds that before did not (added) and the other way round (removed), each in
// name order.
void IEDiffNames(const std::set<std::string>& before, const std::set<std::string>& after,
                 std::vector<std::string>& added, std::vector<std::string>& removed);

class TDeviceWatcher {
public:
    // Fills the names; false when it cannot tell now (nothing is reported then).
    using TLister = std::function<bool(std::set<std::string>& names)>;
    using TChanged = std::function<void(const std::vector<std::string>& added, const std::vector<std::string>& removed)>;

    // start: the starting point when the caller knows it already (the first answer is then
    // compared with it).
    TDeviceWatcher(TLister lister, TChanged changed, std::chrono::milliseconds interval,
                   const std::set<std::string>* start = nullptr);
    // Stops the thread, waiting for a listing under way; changes not yet delivered are dropped.
    ~TDeviceWatcher();
    TDeviceWatcher(const TDeviceWatcher&) = delete;
    TDeviceWatcher& operator=(const TDeviceWatcher&) = delete;

    // Lists again at once rather than at the end of the interval.
    void PollNow();
    // A name the program itself took away: not reported as a change.
    void Forget(const std::string& name);

private:
    void Run();

    // What a queued call still reaches once the watcher is gone: it may be destroyed by the
    // very handler it calls.
    struct TShared {
        TChanged changed;
        std::atomic<bool> alive{true};
    };

    TLister lister_;
    std::shared_ptr<TShared> shared_;
    std::chrono::milliseconds interval_;
    QObject* receiver_;  // of the queued calls, on the creating thread
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    bool pollNow_ = false;
    bool started_ = false;  // the first answer is in
    std::set<std::string> names_;
    std::thread thread_;
};

/*
 * Turns repeated listings of a set of names into events about what was added and removed. The
 * constructor starts a thread on Run, which waits, asks the lister, compares the answer with
 * names_ and posts the differences to receiver_. One mutex guards names_ and the flags that
 * PollNow, Forget and the destructor change from other threads.
 */
#include "acquire/media/DeviceWatcher.h"

#include "acquire/scanner/AcquireLog.h"
#include "platform/qt/ErrorGuards.h"
#include "platform/qt/ThreadHandOff.h"

#include <QObject>

#include <algorithm>
#include <iterator>

void IEDiffNames(const std::set<std::string>& before, const std::set<std::string>& after,
                 std::vector<std::string>& added, std::vector<std::string>& removed)
{
    added.clear();
    removed.clear();
    // Both inputs are sorted sets, as set_difference requires. With before {a, b} and after {b,
    // c}, added becomes {c} and removed {a}.
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(added));
    std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(removed));
}

TDeviceWatcher::TDeviceWatcher(TLister lister, TChanged changed, std::chrono::milliseconds interval,
                               const std::set<std::string>* start)
    : lister_(std::move(lister)), shared_(std::make_shared<TShared>()), interval_(interval), receiver_(new QObject)
{
    shared_->changed = std::move(changed);
    if (start != nullptr) {
        names_ = *start;
        started_ = true;
    }
    // Started last, because Run reads the starting point set above.
    thread_ = std::thread([this] { GuardThread(lcAcquire(), "device watcher", [this] { Run(); }); });
}

TDeviceWatcher::~TDeviceWatcher()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
    // After the join nothing more is posted; calls already queued hold their own reference to the
    // shared state and find this flag cleared.
    shared_->alive = false;
    receiver_->deleteLater();
}

void TDeviceWatcher::PollNow()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pollNow_ = true;
    }
    wake_.notify_all();
}

void TDeviceWatcher::Forget(const std::string& name)
{
    std::lock_guard<std::mutex> lock(mutex_);
    names_.erase(name);
}

void TDeviceWatcher::Run()
{
    for (bool first = true;; first = false) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // Without a starting point the first listing comes at once.
            if (!first || started_)
                wake_.wait_for(lock, interval_, [this] { return stop_ || pollNow_; });
            if (stop_)
                return;
            pollNow_ = false;
        }
        // Listed without the mutex, so that a slow lister does not hold up PollNow or Forget.
        // After a failed listing names_ stays as it was, and the next good answer is compared with
        // it.
        std::set<std::string> now;
        if (!lister_(now))
            continue;
        std::vector<std::string> added, removed;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (started_)
                IEDiffNames(names_, now, added, removed);
            names_ = std::move(now);
            started_ = true;
        }
        if (added.empty() && removed.empty())
            continue;
        PostHandedOff(receiver_, [shared = shared_, added = std::move(added), removed = std::move(removed)] {
            if (shared->alive)
                GuardHandler(lcAcquire(), "device event", [&] { shared->changed(added, removed); });
        });
    }
}

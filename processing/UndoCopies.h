// The copies of a picture that the undo and redo lists of a processing component hold.
//
// Every copy goes to a temporary file of its own, written by a worker thread of the store, so
// that the lists hold no more memory than a few pictures however long they grow. A copy that
// is the next to be taken back (the newest of its list) is also kept in memory while it is not
// larger than the store's memory limit; the worker reads it back from its file when it becomes
// the newest again. Taking a copy kept in memory back into the picture hands its pixel storage
// over without copying a row, and so does putting a picture that lies in memory onto a list.
//
// The store and its copies are used from one thread, the component's; the worker touches a
// copy only while that thread does not, and gives way to it: a write that is no longer wanted
// stops, a read back is awaited.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class TIEBitmap;

// One picture of a list. Opaque: the store alone reaches its pixels.
class TUndoCopy;

class TUndoCopies {
public:
    TUndoCopies();
    // Stops the worker; copies still being written are given up.
    ~TUndoCopies();
    TUndoCopies(const TUndoCopies&) = delete;
    TUndoCopies& operator=(const TUndoCopies&) = delete;

    // A copy of picture, its alpha channel and palette included; nullptr when there is no room
    // for it (picture unchanged either way).
    std::shared_ptr<TUndoCopy> CopyOf(TIEBitmap& picture);
    // Takes picture's content as a copy without copying its pixels when they lie in one memory
    // block that it owns; picture is left empty then and taken is set. Otherwise a copy as
    // CopyOf makes it, picture unchanged. nullptr when there is no room.
    std::shared_ptr<TUndoCopy> Take(TIEBitmap& picture, bool& taken);
    // Puts the copy's picture into target; the copy stays as it was. False when there is no
    // room (target unchanged).
    bool CopyInto(const std::shared_ptr<TUndoCopy>& copy, TIEBitmap& target);
    // The same, handing the copy's pixel storage to target when it lies in memory: the copy is
    // used up either way and must be dropped. False when there is no room for a read back
    // (target and copy unchanged).
    bool MoveInto(const std::shared_ptr<TUndoCopy>& copy, TIEBitmap& target);
    // The lists changed: listed are the copies on them, of which nextBack are taken back next
    // and kept in memory within the limit, while the others keep their file only; gone are on
    // no list any more and handed over: a write of theirs still running stops, and the worker
    // gives their memory and files back (the caller keeps no other hold on them).
    void Arrange(const std::vector<std::shared_ptr<TUndoCopy>>& listed, const std::vector<TUndoCopy*>& nextBack,
                 std::vector<std::shared_ptr<TUndoCopy>> gone);
    // The component is about to put copy into a picture: unless it lies in memory already (false,
    // ready dropped), the worker reads it back from its file before any other work, whatever the
    // memory limit, and keeps it in memory until it is put. ready runs once, when the copy lies in
    // memory or cannot (no room, the file unread, the copy gone from its list), on the worker or
    // in the component's call that made it go, under the store's lock: it may only pass the news
    // on. One copy at a time; Bring(nullptr, {}) forgets it, and ready does not run after that.
    bool Bring(const std::shared_ptr<TUndoCopy>& copy, std::function<void()> ready);

    // Pictures larger than this many bytes are not kept in memory for undo; by default an
    // eighth of the physical memory.
    int64_t MemoryLimit() const { return memoryLimit_; }
    void SetMemoryLimit(int64_t bytes) { memoryLimit_ = bytes; }
    // Whether the copy's pixels lie in memory, in its file, or both (for tests and benchmarks).
    bool InMemory(const TUndoCopy& copy) const;
    bool InFile(const TUndoCopy& copy) const;
    // Waits until the worker has nothing left to do (for tests and benchmarks).
    void WaitIdle();
    // Runs on the worker before each write or read back: lets a test hold the worker.
    void SetWorkerGate(std::function<void()> gate);

private:
    enum class TJob : uint8_t { None, Write, Read, Free };
    void Queue(const std::shared_ptr<TUndoCopy>& copy);
    TJob JobOf(const TUndoCopy& copy) const;
    // Marks the copy as the component's and waits until the worker has left it.
    void Hold(TUndoCopy& copy, std::unique_lock<std::mutex>& lock);
    void Release(const std::shared_ptr<TUndoCopy>& copy);
    // The wanted copy has come or cannot: its ready runs, once.
    void Brought();
    // CopyInto, or MoveInto when handOver.
    bool PutInto(const std::shared_ptr<TUndoCopy>& copy, TIEBitmap& target, bool handOver);
    std::shared_ptr<TUndoCopy> Adopt(std::unique_ptr<TIEBitmap> memory);
    void WorkerLoop();

    int64_t memoryLimit_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::shared_ptr<TUndoCopy>> queue_;  // under mutex_
    // Copies on no list, given back by the worker: a large file or block takes a while to free.
    std::vector<std::shared_ptr<TUndoCopy>> gone_;   // under mutex_
    std::function<void()> gate_;                     // under mutex_
    int running_ = 0;                                // under mutex_
    std::shared_ptr<TUndoCopy> current_;             // under mutex_: the copy the worker is at
    bool stop_ = false;                              // under mutex_
    // What Bring asked for, under mutex_: only compared, never followed, and forgotten when the
    // copy goes. wantedRead_: the worker has tried to read it.
    const TUndoCopy* wanted_ = nullptr;
    bool wantedRead_ = false;
    std::function<void()> ready_;
    std::thread worker_;
};

#include "processing/UndoCopies.h"

#include "imaging/SystemQueries.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEFileBuffer.h"
#include "platform/qt/ErrorGuards.h"
#include "processing/ProcessingLog.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <utility>

class TUndoCopy {
public:
    // The pixels in memory (one heap block) and in a temporary file; one of them at least.
    std::unique_ptr<TIEBitmap> Memory;
    std::unique_ptr<TIEBitmap> File;
    // Set by the component when it needs the copy while the worker writes it: the write stops.
    std::atomic<bool> Stop{false};
    // The rest under the store's mutex.
    bool Worker = false;       // the worker is at it
    bool Held = false;         // the component is at it
    bool Queued = false;
    bool Keep = true;          // to stay in memory: the next to be taken back
    bool OnList = true;
    bool WriteFailed = false;  // no room on the disk: stays in memory
    bool ReadFailed = false;   // no room in memory: read back when taken back
};

namespace {

constexpr int32_t kRowsBetweenStopChecks = 64;

int64_t PixelBytes(TIEBitmap& b)
{
    return int64_t(b.RowLen()) * b.Height();
}

// A new bitmap that keeps its rows in one heap block whatever its size.
std::unique_ptr<TIEBitmap> NewMemoryBitmap()
{
    auto b = std::make_unique<TIEBitmap>();
    b->SetSizeThreshold(std::numeric_limits<int64_t>::max());
    b->SetLocation(ieHeap);
    return b;
}

void TakeFlags(TIEBitmap& from, TIEBitmap& to)
{
    to.Full = from.Full;
    to.BWConversionMode = from.BWConversionMode;
}

// source's pixels written to a new temporary file, row after row straight from source's rows;
// nullptr when the file cannot be had or written, or when stop turned true.
std::unique_ptr<TIEBitmap> WriteToFile(TIEBitmap& source, const std::atomic<bool>& stop)
{
    auto file = std::make_unique<TIEBitmap>();
    file->SetSizeThreshold(0);
    file->SetLocation(ieTempFile);
    const int32_t height = source.Height();
    if (!file->Allocate(source.Width(), height, source.PixelFormat()) || file->Location() != ieTempFile ||
        file->RowLen() != source.RowLen())
        return nullptr;
    TStream* store = file->FileBuffer()->Store();
    const int64_t rowLen = file->RowLen();
    store->Seek(0, TSeekOrigin::soBeginning);
    for (int32_t r = 0; r < height; ++r) {
        if (r % kRowsBetweenStopChecks == 0 && stop.load(std::memory_order_relaxed))
            return nullptr;
        if (store->Write(source.Scanline(r), rowLen) != rowLen)
            return nullptr;  // the disk is full
    }
    source.CopyPaletteTo(file.get());
    if (source.HasAlphaChannel()) {
        TIEBitmap* alpha = file->GetAlphaChannel();
        alpha->SetSizeThreshold(0);
        alpha->Assign(source.GetAlphaChannel());
        if (alpha->Width() != source.Width() || alpha->Height() != height)
            return nullptr;
    }
    TakeFlags(source, *file);
    return file;
}

// A file copy's pixels read into a new heap bitmap, straight into its rows; nullptr when there
// is no room, the file cannot be read, or stop turned true.
std::unique_ptr<TIEBitmap> ReadFromFile(TIEBitmap& file, const std::atomic<bool>& stop)
{
    auto memory = NewMemoryBitmap();
    const int32_t height = file.Height();
    if (!memory->Allocate(file.Width(), height, file.PixelFormat()) || memory->RowLen() != file.RowLen())
        return nullptr;
    TStream* store = file.FileBuffer()->Store();
    const int64_t rowLen = file.RowLen();
    store->Seek(0, TSeekOrigin::soBeginning);
    for (int32_t r = 0; r < height; ++r) {
        if (r % kRowsBetweenStopChecks == 0 && stop.load(std::memory_order_relaxed))
            return nullptr;
        if (store->Read(memory->Scanline(r), rowLen) != rowLen)
            return nullptr;
    }
    file.CopyPaletteTo(memory.get());
    if (file.HasAlphaChannel()) {
        TIEBitmap* alpha = memory->GetAlphaChannel();
        alpha->Assign(file.GetAlphaChannel());
        if (alpha->Width() != file.Width() || alpha->Height() != height)
            return nullptr;
    }
    TakeFlags(file, *memory);
    return memory;
}

int64_t DefaultMemoryLimit()
{
    static const int64_t limit = [] {
        const int64_t physical = IEGetMemorySize(false);
        return physical > 0 ? physical / 8 : int64_t(32) << 20;
    }();
    return limit;
}

}  // namespace

TUndoCopies::TUndoCopies() : memoryLimit_(DefaultMemoryLimit()) {}

TUndoCopies::~TUndoCopies()
{
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        for (const auto& copy : queue_)
            copy->Stop = true;
        queue_.clear();
        gone_.clear();
        if (current_)
            current_->Stop = true;
    }
    changed_.notify_all();
    if (worker_.joinable())
        worker_.join();
}

TUndoCopies::TJob TUndoCopies::JobOf(const TUndoCopy& copy) const
{
    if (!copy.OnList)
        return TJob::None;
    if (copy.Memory && !copy.File && !copy.WriteFailed)
        return TJob::Write;
    const bool wanted = &copy == wanted_;
    if (!copy.Memory && copy.File && (wanted ? !wantedRead_ : copy.Keep && !copy.ReadFailed))
        return TJob::Read;
    if (copy.Memory && copy.File && !copy.Keep && !wanted)
        return TJob::Free;
    return TJob::None;
}

void TUndoCopies::Queue(const std::shared_ptr<TUndoCopy>& copy)
{
    if (copy->Queued || copy->Held || JobOf(*copy) == TJob::None)
        return;
    copy->Queued = true;
    queue_.push_back(copy);
    if (!worker_.joinable())
        worker_ = std::thread([this] { WorkerLoop(); });
    changed_.notify_all();
}

std::shared_ptr<TUndoCopy> TUndoCopies::Adopt(std::unique_ptr<TIEBitmap> memory)
{
    auto copy = std::make_shared<TUndoCopy>();
    copy->Memory = std::move(memory);
    std::lock_guard lock(mutex_);
    Queue(copy);
    return copy;
}

std::shared_ptr<TUndoCopy> TUndoCopies::CopyOf(TIEBitmap& picture)
{
    const int32_t width = picture.Width(), height = picture.Height();
    if (PixelBytes(picture) <= memoryLimit_) {
        auto memory = NewMemoryBitmap();
        memory->Assign(&picture);
        if (memory->Width() != width || memory->Height() != height)
            return nullptr;
        return Adopt(std::move(memory));
    }
    // Too large to be held in memory even for a while: written to its file at once.
    const std::atomic<bool> never{false};
    auto file = WriteToFile(picture, never);
    if (!file)
        return nullptr;
    auto copy = std::make_shared<TUndoCopy>();
    copy->File = std::move(file);
    copy->Keep = false;
    return copy;
}

std::shared_ptr<TUndoCopy> TUndoCopies::Take(TIEBitmap& picture, bool& taken)
{
    taken = false;
    if (picture.Location() == ieHeap && picture.ChunkCount() == 0 && !picture.IsAlphaChannel() && !picture.IsEmpty()) {
        const int32_t width = picture.Width(), height = picture.Height();
        auto memory = NewMemoryBitmap();
        memory->AssignTaking(&picture);
        if (memory->Width() != width || memory->Height() != height)
            return nullptr;
        taken = picture.IsEmpty();
        return Adopt(std::move(memory));
    }
    return CopyOf(picture);
}

void TUndoCopies::Hold(TUndoCopy& copy, std::unique_lock<std::mutex>& lock)
{
    // Held first, so that the worker starts nothing new on the copy. A write is not waited for:
    // the pixels are still in memory. A read back is: it brings them.
    copy.Held = true;
    if (&copy == wanted_) {
        wanted_ = nullptr;
        ready_ = nullptr;
    }
    while (copy.Worker) {
        if (copy.Memory && !copy.File)
            copy.Stop = true;
        changed_.wait(lock);
    }
    copy.Stop = false;
}

void TUndoCopies::Release(const std::shared_ptr<TUndoCopy>& copy)
{
    std::lock_guard lock(mutex_);
    copy->Held = false;
    Queue(copy);
}

bool TUndoCopies::CopyInto(const std::shared_ptr<TUndoCopy>& copy, TIEBitmap& target)
{
    return PutInto(copy, target, false);
}

bool TUndoCopies::MoveInto(const std::shared_ptr<TUndoCopy>& copy, TIEBitmap& target)
{
    return PutInto(copy, target, true);
}

bool TUndoCopies::PutInto(const std::shared_ptr<TUndoCopy>& copy, TIEBitmap& target, bool handOver)
{
    {
        std::unique_lock lock(mutex_);
        Hold(*copy, lock);
    }
    bool done = false;
    if (copy->Memory) {
        if (handOver)
            target.AssignTaking(copy->Memory.get());
        else
            target.Assign(copy->Memory.get());
        done = !target.IsEmpty();
    } else if (copy->File) {
        const std::atomic<bool> never{false};
        if (auto memory = ReadFromFile(*copy->File, never)) {
            target.AssignTaking(memory.get());
            done = true;
        }
    }
    Release(copy);
    return done;
}

void TUndoCopies::Arrange(const std::vector<std::shared_ptr<TUndoCopy>>& listed, const std::vector<TUndoCopy*>& nextBack,
                          std::vector<std::shared_ptr<TUndoCopy>> gone)
{
    std::lock_guard lock(mutex_);
    for (auto& copy : gone) {
        if (copy.get() == wanted_) {
            Brought();
            wanted_ = nullptr;
        }
        copy->OnList = false;
        copy->Stop = true;
        gone_.push_back(std::move(copy));
    }
    if (!gone_.empty()) {
        if (!worker_.joinable())
            worker_ = std::thread([this] { WorkerLoop(); });
        changed_.notify_all();
    }
    for (const auto& copy : listed) {
        const bool next = std::find(nextBack.begin(), nextBack.end(), copy.get()) != nextBack.end();
        copy->Keep = next && (copy->Memory ? PixelBytes(*copy->Memory) : PixelBytes(*copy->File)) <= memoryLimit_;
        Queue(copy);
    }
}

bool TUndoCopies::Bring(const std::shared_ptr<TUndoCopy>& copy, std::function<void()> ready)
{
    std::lock_guard lock(mutex_);
    wanted_ = nullptr;
    ready_ = nullptr;
    if (!copy || copy->Memory || !copy->File || !copy->OnList)
        return false;
    wanted_ = copy.get();
    wantedRead_ = false;
    ready_ = std::move(ready);
    // First in the queue: the user waits for it.
    if (copy->Queued)
        std::erase(queue_, copy);
    copy->Queued = false;
    Queue(copy);
    if (copy->Queued) {
        queue_.pop_back();
        queue_.push_front(copy);
    }
    // Read by the worker now: it is put when that read ends.
    return true;
}

void TUndoCopies::Brought()
{
    if (std::function<void()> ready = std::exchange(ready_, nullptr))
        ready();
}

bool TUndoCopies::InMemory(const TUndoCopy& copy) const
{
    std::lock_guard lock(mutex_);
    return copy.Memory != nullptr;
}

bool TUndoCopies::InFile(const TUndoCopy& copy) const
{
    std::lock_guard lock(mutex_);
    return copy.File != nullptr;
}

void TUndoCopies::WaitIdle()
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return queue_.empty() && gone_.empty() && running_ == 0; });
}

void TUndoCopies::SetWorkerGate(std::function<void()> gate)
{
    std::lock_guard lock(mutex_);
    gate_ = std::move(gate);
}

void TUndoCopies::WorkerLoop()
{
    std::unique_lock lock(mutex_);
    while (true) {
        changed_.wait(lock, [this] { return stop_ || !queue_.empty() || !gone_.empty(); });
        if (stop_)
            return;
        if (!gone_.empty()) {
            std::vector<std::shared_ptr<TUndoCopy>> gone;
            gone.swap(gone_);
            ++running_;
            lock.unlock();
            gone.clear();
            lock.lock();
            --running_;
            changed_.notify_all();
            continue;
        }
        // A held gate holds the worker before it takes a copy, so that the component never
        // waits for it.
        if (const std::function<void()> gate = gate_) {
            ++running_;
            lock.unlock();
            gate();
            lock.lock();
            --running_;
            if (stop_ || queue_.empty()) {
                changed_.notify_all();
                continue;
            }
        }
        std::shared_ptr<TUndoCopy> copy = queue_.front();
        queue_.pop_front();
        copy->Queued = false;
        const TJob job = copy->Held ? TJob::None : JobOf(*copy);
        std::unique_ptr<TIEBitmap> spare, made;
        if (job == TJob::Free) {
            spare = std::move(copy->Memory);  // no longer the next back: its file holds it
        } else if (job != TJob::None) {
            copy->Worker = true;
            copy->Stop = false;
            current_ = copy;
            ++running_;
            lock.unlock();
            GuardThread(lcProcessing(), "undo copy", [&] {
                made = job == TJob::Write ? WriteToFile(*copy->Memory, copy->Stop) : ReadFromFile(*copy->File, copy->Stop);
            });
            lock.lock();
            const bool stopped = copy->Stop;
            if (job == TJob::Write && made && !stopped) {
                copy->File = std::move(made);
                if (!copy->Keep)
                    spare = std::move(copy->Memory);
            } else if (job == TJob::Write && !stopped) {
                copy->WriteFailed = true;  // no room on the disk: the copy stays in memory
            } else if (job == TJob::Read && made && !stopped && (copy->Keep || wanted_ == copy.get()) &&
                       !copy->Memory) {
                copy->Memory = std::move(made);
            } else if (job == TJob::Read && !made && !stopped) {
                copy->ReadFailed = true;
            }
            if (job == TJob::Read && wanted_ == copy.get()) {
                wantedRead_ = true;
                if (copy->Memory || stopped || !made)
                    Brought();
            }
            copy->Worker = false;
            current_.reset();
            --running_;
            Queue(copy);
        }
        changed_.notify_all();
        // Large blocks and files are given back outside the lock.
        lock.unlock();
        spare.reset();
        made.reset();
        copy.reset();
        lock.lock();
    }
}

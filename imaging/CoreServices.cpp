#include "imaging/CoreServices.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <random>
#include <utility>
#include <vector>
#include <sys/mman.h>

bool IEJpegTurboAvailable = false;
bool IEScaleFormsSwitch = false;
int32_t IEDPIScaleLevel = 0;
int32_t IEScreenPPI = 96;
int32_t IEDialogMonitor = -1;
int32_t IESaveDialogOffset = 0;
TIECenterWindowHook IECenterWindowHook = nullptr;
int64_t IEMemoryThreshold = -1;
bool IEAllowTempFileFallback = true;
bool IEChunkedAllocation = true;
std::string IETempFolder;
int64_t IEMaxPixelBytes = int64_t(4) << 30;

int64_t IEThresholdFromMemory(int64_t totalMemory)
{
    if (totalMemory <= 0)
        return 33554432;
    return static_cast<int64_t>(static_cast<double>(totalMemory) / 1.3);
}

// ---- Temporary files ----

std::string IEMakeTempFileName(const std::string& prefix, const std::string& folder)
{
    // One generator per thread, seeded from the system, so that names made on several threads
    // (or by several processes started at the same time) differ.
    thread_local std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<uint32_t> pick(0, 2147483646u);
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08X", pick(generator));
    return folder + prefix + "-" + hex + ".tmp";
}

void IEMakeTempFileName(const std::string& prefix, const std::string& folder, std::string& name)
{
    name = IEMakeTempFileName(prefix, folder);
}

std::string IETempFilesFolder()
{
    std::string folder = IETempFolder;
    if (folder.empty()) {
        const char* env = std::getenv("TMPDIR");
        folder = env && *env ? env : "/tmp";
    }
    if (folder.back() != '/')
        folder += '/';
    return folder;
}

void IEGetTempFileName(std::string& name)
{
    IEMakeTempFileName("ietemp", IETempFilesFolder(), name);
}

// ---- Buffered reading ----

TIEBufferedReadStream::TIEBufferedReadStream(TStream& source, int32_t bufferSize)
    : source_(source), bufferSize_(std::max(1, bufferSize))
{
    size_ = source_.Size();
    position_ = source_.Position();
    buffer_.resize(static_cast<size_t>(bufferSize_));
    Fill();
}

void TIEBufferedReadStream::Fill()
{
    source_.Seek(position_, TSeekOrigin::soBeginning);
    bufferFilled_ = static_cast<int32_t>(source_.Read(buffer_.data(), bufferSize_));
    bufferIndex_ = 0;
}

int64_t TIEBufferedReadStream::Read(void* buffer, int64_t count)
{
    if (count <= 0)
        return 0;
    if (count > bufferSize_) {
        // Grow for large reads, but only as far as the data goes: a caller's count taken from a
        // damaged header must not make us allocate what the stream cannot hold.
        const int64_t wanted = std::min<int64_t>({count, std::max<int64_t>(0, size_ - position_), INT32_MAX});
        if (wanted > bufferSize_) {
            bufferSize_ = static_cast<int32_t>(wanted);
            buffer_.assign(static_cast<size_t>(bufferSize_), 0);
            Fill();
        }
    }
    auto* out = static_cast<uint8_t*>(buffer);
    int64_t done = 0;
    while (done < count && position_ < size_) {
        if (bufferIndex_ >= bufferFilled_) {
            Fill();
            if (bufferFilled_ == 0)
                break;  // the source is shorter than it said
        }
        const int64_t n = std::min<int64_t>({count - done, bufferFilled_ - bufferIndex_, size_ - position_});
        std::memcpy(out + done, buffer_.data() + bufferIndex_, static_cast<size_t>(n));
        done += n;
        bufferIndex_ += static_cast<int32_t>(n);
        position_ += n;
    }
    return done;
}

int64_t TIEBufferedReadStream::Write(const void*, int64_t)
{
    throw EStreamError("TIEBufferedReadStream cannot write!");
}

int64_t TIEBufferedReadStream::Seek(int64_t offset, TSeekOrigin origin)
{
    int64_t p = position_;
    switch (origin) {
    case TSeekOrigin::soBeginning: p = offset; break;
    case TSeekOrigin::soCurrent: p = position_ + offset; break;
    case TSeekOrigin::soEnd: p = size_ + offset; break;
    }
    if (p < 0)
        p = 0;
    if (p != position_) {
        position_ = p;
        Fill();
    }
    return position_;
}

// ---- Streams ----

void IEStreamWrite(TStream& stream, bool& failed, const void* buffer, int64_t count)
{
    if (stream.Write(buffer, count) < count)
        failed = true;
}

// ---- Memory blocks ----

namespace {

constexpr size_t kHugePage = size_t(2) << 20;
constexpr int64_t kHugeBlock = 8 * int64_t(kHugePage);

// The blocks mapped by MapHuge (start and length), so that a free can tell them from the C
// heap's blocks.
std::mutex gHugeLock;
std::vector<std::pair<void*, size_t>> gHugeBlocks;

// A large block in a mapping of its own that starts and ends on a huge-page boundary, asking
// for huge pages before the first write: every page of the block can be a huge one. The C
// heap maps a large block a few bytes past a page start, so the pieces at both ends took a
// fault every 4 KB, up to 1,000 faults a block, which a virtual machine makes dear.
void* MapHuge(size_t size)
{
    const size_t length = (size + kHugePage - 1) & ~(kHugePage - 1);
    if (length < size || length > SIZE_MAX - kHugePage)
        return nullptr;
    const size_t span = length + kHugePage;
    void* p = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
    const auto start = reinterpret_cast<uintptr_t>(p);
    const uintptr_t aligned = (start + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
    if (aligned > start)
        ::munmap(p, aligned - start);
    if (start + span > aligned + length)
        ::munmap(reinterpret_cast<void*>(aligned + length), start + span - (aligned + length));
    void* block = reinterpret_cast<void*>(aligned);
    ::madvise(block, length, MADV_HUGEPAGE);
    try {
        const std::lock_guard<std::mutex> lock(gHugeLock);
        gHugeBlocks.emplace_back(block, length);
    } catch (const std::bad_alloc&) {
        ::munmap(block, length);
        return nullptr;
    }
    return block;
}

bool UnmapHuge(void* block)
{
    size_t length = 0;
    {
        const std::lock_guard<std::mutex> lock(gHugeLock);
        const auto it = std::find_if(gHugeBlocks.begin(), gHugeBlocks.end(),
                                     [block](const std::pair<void*, size_t>& b) { return b.first == block; });
        if (it == gHugeBlocks.end())
            return false;
        length = it->second;
        *it = gHugeBlocks.back();
        gHugeBlocks.pop_back();
    }
    ::munmap(block, length);
    return true;
}

}  // namespace

int64_t IEGlobalAllocLimit = INT64_MAX;

void* IEGlobalAllocZeroed(int64_t size)
{
    if (size < 0 || static_cast<uint64_t>(size) > SIZE_MAX || size > IEGlobalAllocLimit)
        return nullptr;
    // Fresh mapped memory is zero already.
    if (size >= kHugeBlock)
        if (void* block = MapHuge(static_cast<size_t>(size)))
            return block;
    return std::calloc(1, static_cast<size_t>(std::max<int64_t>(size, 1)));
}

void IEGlobalFreeAndNil(void*& block)
{
    if (block != nullptr && !UnmapHuge(block))
        std::free(block);
    block = nullptr;
}

void* IEAllocLarge(int64_t size)
{
    if (size < 0 || size > INT64_MAX - 4)
        return nullptr;
    uint8_t* block = nullptr;
    uint8_t kind = 1;
    if (size < 1048576) {
        block = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size + 4)));
        kind = 0;
    }
    if (!block) {
        block = static_cast<uint8_t*>(IEGlobalAllocZeroed(size + 4));
        kind = 1;
    }
    if (!block)
        return nullptr;
    block[0] = kind;
    return block + 1;
}

void IEFreeLarge(void*& address)
{
    if (address) {
        // The kind byte is kept for callers that look at it; the block's own free tells a large
        // mapping from the C heap.
        void* block = static_cast<uint8_t*>(address) - 1;
        IEGlobalFreeAndNil(block);
    }
    address = nullptr;
}

/*
 * Moves bytes between callers and files or memory behind one seekable interface. The base class
 * builds its exact transfers, copying and size query on the virtual Read, Write and Seek, so a
 * short count from these becomes an exception only in ReadBuffer and WriteBuffer. Descriptor
 * streams loop over system calls and keep the errno of a failure; memory streams copy within a
 * block, which the growable one enlarges before writing. The buffered reader tracks its own
 * position apart from the source's and moves the source only when bytes are needed, so nobody else
 * should move the source while the reader is in use.
 */
#include "platform/core/Streams.h"

#include "platform/core/RegularFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <fcntl.h>
#include <unistd.h>

int64_t TStream::Size()
{
    const int64_t pos = Seek(0, TSeekOrigin::soCurrent);
    // The end is found by going there, so the old position has to be put back before returning.
    const int64_t end = Seek(0, TSeekOrigin::soEnd);
    Seek(pos, TSeekOrigin::soBeginning);
    return end;
}

void TStream::SetSize(int64_t)
{
    throw EStreamError("Stream size cannot be changed");
}

void TStream::ReadBuffer(void* buffer, int64_t count)
{
    // A zero count passes without calling Read, so an empty transfer succeeds even at the end of
    // the stream.
    if (count != 0 && Read(buffer, count) != count)
        throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, int64_t count)
{
    if (count != 0 && Write(buffer, count) != count)
        throw EWriteError("Stream write error");
}

int64_t TStream::CopyFrom(TStream& source, int64_t count)
{
    if (count == 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    // Copies in pieces of at most 1 MiB: a count of 2.5 MiB takes two full pieces and one of half
    // a MiB. A piece that falls short throws, and the pieces before it stay written.
    constexpr int64_t kChunk = 1 << 20;
    std::vector<uint8_t> buf(static_cast<size_t>(std::min(count, kChunk)));
    int64_t done = 0;
    while (done < count) {
        const int64_t n = std::min(count - done, kChunk);
        source.ReadBuffer(buf.data(), n);
        WriteBuffer(buf.data(), n);
        done += n;
    }
    return done;
}

int64_t TStream::Remaining()
{
    const int64_t pos = Position();
    // A position past the end gives 0, not a negative count.
    return std::max<int64_t>(0, Size() - pos);
}

THandleStream::~THandleStream()
{
    if (fd_ >= 0)
        ::close(fd_);
}

namespace {

// Calls io (read or write) until count bytes have moved, the end of the file or an error
// (its errno kept in error); the bytes moved. A call cut short by a signal is repeated.
template <typename Byte, typename Io>
int64_t TransferAll(int fd, Byte* p, int64_t count, Io io, int& error)
{
    int64_t done = 0;
    while (done < count) {
        const ssize_t n = io(fd, p + done, static_cast<size_t>(count - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            error = errno;
        // Zero means the end of the file on a read. The bytes moved before an end or an error
        // still count, so the caller sees a short transfer.
        if (n <= 0)
            break;
        done += n;
    }
    return done;
}

}  // namespace

int64_t THandleStream::Read(void* buffer, int64_t count)
{
    return TransferAll(fd_, static_cast<uint8_t*>(buffer), count, ::read, error_);
}

int64_t THandleStream::Write(const void* buffer, int64_t count)
{
    return TransferAll(fd_, static_cast<const uint8_t*>(buffer), count, ::write, error_);
}

int64_t THandleStream::Seek(int64_t offset, TSeekOrigin origin)
{
    const int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET
        : origin == TSeekOrigin::soCurrent                ? SEEK_CUR
                                                          : SEEK_END;
    const off_t r = ::lseek(fd_, static_cast<off_t>(offset), whence);
    return r < 0 ? -1 : static_cast<int64_t>(r);
}

void THandleStream::SetSize(int64_t newSize)
{
    const int64_t pos = Position();
    if (::ftruncate(fd_, static_cast<off_t>(newSize)) != 0) {
        error_ = errno;
        throw EStreamError(std::string("Unable to set the stream size: ") + std::strerror(error_), error_);
    }
    // ftruncate leaves the file offset alone; without this step a later write after shrinking
    // would start past the new end and leave a gap.
    if (pos > newSize)
        Seek(newSize, TSeekOrigin::soBeginning);
}

TFileStream::TFileStream(const std::filesystem::path& fileName, uint32_t mode) : fileName_(fileName)
{
    int flags = O_CLOEXEC;
    // Compared whole and first: the low two bits of fmCreate are 0, so the masked tests below
    // would take it for reading.
    if (mode == fmCreate)
        flags |= O_RDWR | O_CREAT | O_TRUNC;
    else if ((mode & 3) == fmOpenWrite)
        flags |= O_WRONLY;
    else if ((mode & 3) == fmOpenReadWrite)
        flags |= O_RDWR;
    else
        flags |= O_RDONLY;
    fd_ = OpenRegularFile(fileName, flags);
    if (fd_ < 0) {
        // Saved at once, because the stat inside NonRegularKind may overwrite errno.
        const int error = errno;
        const std::string kind = NonRegularKind(fileName);
        const std::string why = kind.empty() ? std::string(std::strerror(error)) : "It is " + kind + ", not a file.";
        if (mode == fmCreate)
            throw EFCreateError("Cannot create file \"" + fileName.string() + "\". " + why, error);
        throw EFOpenError("Cannot open file \"" + fileName.string() + "\". " + why, error);
    }
}

TBufferedReadStream::TBufferedReadStream(TStream& source, int64_t bufferSize)
    : source_(source), buffer_(size_t(std::max<int64_t>(bufferSize, 16)))
{
    // A source that cannot tell its position returns a negative one and is taken to stand at 0.
    // The buffer starts out empty there.
    position_ = sourcePosition_ = std::max<int64_t>(source_.Position(), 0);
    bufferStart_ = position_;
}

TBufferedReadStream::TBufferedReadStream(std::unique_ptr<TStream> source, int64_t bufferSize)
    : TBufferedReadStream(*source, bufferSize)
{
    // The reference was bound to the object before ownership moves here; moving the pointer does
    // not move the object, so the reference stays good.
    owned_ = std::move(source);
}

TBufferedReadStream::~TBufferedReadStream()
{
    // Reading ahead has usually left a borrowed source further on than this stream. An owned
    // source is about to be destroyed, so its position no longer matters.
    if (!owned_ && sourcePosition_ != position_)
        source_.SetPosition(position_);
}

int64_t TBufferedReadStream::Size()
{
    if (size_ < 0)
        size_ = std::max<int64_t>(source_.Size(), 0);
    return std::max(size_, seenEnd_);
}

int64_t TBufferedReadStream::Seek(int64_t offset, TSeekOrigin origin)
{
    int64_t p = position_;
    switch (origin) {
    case TSeekOrigin::soBeginning: p = offset; break;
    case TSeekOrigin::soCurrent: p = position_ + offset; break;
    case TSeekOrigin::soEnd: p = Size() + offset; break;
    }
    // Only the number changes; the source is moved later, by Fill or a large Read. A step back
    // that stays within the buffered range therefore costs nothing.
    position_ = std::max<int64_t>(0, p);
    return position_;
}

bool TBufferedReadStream::Fill()
{
    // With bufferStart_ 100 and buffered_ 50, positions 100 to 149 are served from the buffer,
    // while 150 leads to a refill starting at 150.
    if (position_ >= bufferStart_ && position_ < bufferStart_ + buffered_)
        return true;
    if (sourcePosition_ != position_)
        sourcePosition_ = source_.Seek(position_, TSeekOrigin::soBeginning);
    bufferStart_ = position_;
    // Emptied before anything can fail, so that old bytes are not taken for those at the new
    // start.
    buffered_ = 0;
    if (sourcePosition_ != position_)
        return false;  // a source that cannot stand there has nothing there
    const int64_t got = source_.Read(buffer_.data(), int64_t(buffer_.size()));
    buffered_ = std::max<int64_t>(got, 0);
    sourcePosition_ += buffered_;
    seenEnd_ = std::max(seenEnd_, sourcePosition_);
    return buffered_ > 0;
}

const uint8_t* TBufferedReadStream::Peek(int64_t count, int64_t& available)
{
    available = 0;
    if (count <= 0 || !Fill())
        return nullptr;
    // With bufferStart_ 100, buffered_ 50 and position 140, a request for 20 bytes gets 10.
    available = std::min(count, bufferStart_ + buffered_ - position_);
    return buffer_.data() + (position_ - bufferStart_);
}

int64_t TBufferedReadStream::Read(void* buffer, int64_t count)
{
    auto* out = static_cast<uint8_t*>(buffer);
    int64_t done = 0;
    while (done < count) {
        const int64_t left = count - done;
        const bool inBuffer = position_ >= bufferStart_ && position_ < bufferStart_ + buffered_;
        // With the default buffer of 131072 bytes, 1000 of them unread, a read of 200000 first
        // copies those 1000 and then takes the other 199000 directly. The buffer and its range
        // stay as they were, so stepping back into it still works.
        if (!inBuffer && left >= int64_t(buffer_.size())) {
            // A large read goes straight into the caller's memory.
            if (sourcePosition_ != position_)
                sourcePosition_ = source_.Seek(position_, TSeekOrigin::soBeginning);
            if (sourcePosition_ != position_)
                break;
            const int64_t got = std::max<int64_t>(source_.Read(out + done, left), 0);
            sourcePosition_ += got;
            seenEnd_ = std::max(seenEnd_, sourcePosition_);
            position_ += got;
            done += got;
            // One direct read is final: a short count from the source is passed on as the end or a
            // failure, without asking again.
            break;
        }
        int64_t n = 0;
        const uint8_t* from = Peek(left, n);
        if (n <= 0)
            break;
        std::memcpy(out + done, from, size_t(n));
        position_ += n;
        done += n;
    }
    return done;
}

int64_t TCustomMemoryStream::Read(void* buffer, int64_t count)
{
    if (count <= 0 || position_ >= size_)
        return 0;
    const int64_t n = std::min(count, size_ - position_);
    std::memcpy(buffer, memory_ + position_, static_cast<size_t>(n));
    position_ += n;
    return n;
}

int64_t TCustomMemoryStream::Write(const void* buffer, int64_t count)
{
    // The size is fixed here, so a write at or past the end moves nothing, and one that crosses
    // the end is cut.
    if (count <= 0 || position_ >= size_)
        return 0;
    const int64_t n = std::min(count, size_ - position_);
    std::memcpy(memory_ + position_, buffer, static_cast<size_t>(n));
    position_ += n;
    return n;
}

int64_t TCustomMemoryStream::Seek(int64_t offset, TSeekOrigin origin)
{
    int64_t p = position_;
    switch (origin) {
    case TSeekOrigin::soBeginning: p = offset; break;
    case TSeekOrigin::soCurrent: p = position_ + offset; break;
    case TSeekOrigin::soEnd: p = size_ + offset; break;
    }
    position_ = std::max<int64_t>(0, p);
    return position_;
}

TMemoryStream::~TMemoryStream()
{
    std::free(memory_);
}

void TMemoryStream::SetCapacity(int64_t capacity)
{
    if (capacity <= capacity_)
        return;
    // realloc, not a new block and a copy: the pages of a large block are moved, not doubled.
    void* grown = std::realloc(memory_, static_cast<size_t>(capacity));
    // A failed realloc leaves the old block allocated, so the stream keeps its contents when this
    // throws.
    if (!grown)
        throw std::bad_alloc();
    memory_ = static_cast<uint8_t*>(grown);
    capacity_ = capacity;
}

void TMemoryStream::Reserve(int64_t capacity)
{
    // With 1000 bytes held, a need for 1001 makes room for 1500, while a need for 4000 gets
    // exactly 4000. Growing in proportion keeps many small writes from reallocating each time.
    if (capacity > capacity_)
        SetCapacity(std::max(capacity, capacity_ + capacity_ / 2));
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count)
{
    if (count <= 0)
        return 0;
    const int64_t end = position_ + count;
    Reserve(end);
    // After a seek past the end the skipped bytes must be cleared, since the block may hold
    // anything there: with size 10 and position 15, bytes 10 to 14 become zero before the data
    // goes in.
    if (position_ > size_)
        std::memset(memory_ + size_, 0, static_cast<size_t>(position_ - size_));
    std::memcpy(memory_ + position_, buffer, static_cast<size_t>(count));
    position_ = end;
    size_ = std::max(size_, end);
    return count;
}

void TMemoryStream::SetSize(int64_t newSize)
{
    if (newSize < 0)
        newSize = 0;
    Reserve(newSize);
    // Needed even without a new block: after shrinking, the old bytes are still in the reserved
    // room and would reappear.
    if (newSize > size_)
        std::memset(memory_ + size_, 0, static_cast<size_t>(newSize - size_));
    size_ = newSize;
    if (position_ > size_)
        position_ = size_;
}

void TMemoryStream::Clear()
{
    // Gives the memory back, unlike SetSize(0), and leaves the stream ready to be filled again.
    std::free(memory_);
    memory_ = nullptr;
    capacity_ = 0;
    size_ = 0;
    position_ = 0;
}

void TMemoryStream::LoadFromStream(TStream& source)
{
    source.SetPosition(0);
    const int64_t n = source.Size();
    // The size is set before the bytes arrive. If the source then yields fewer, ReadBuffer throws
    // and this stream keeps the new size with incomplete contents.
    SetSize(n);
    position_ = 0;
    source.ReadBuffer(memory_, n);
}

void TMemoryStream::LoadFromFile(const std::filesystem::path& fileName)
{
    TFileStream f(fileName, fmOpenRead);
    LoadFromStream(f);
}

void TMemoryStream::SaveToStream(TStream& dest)
{
    // Writes from the start of the block whatever the position is, and does not move it.
    dest.WriteBuffer(memory_, size_);
}

void TMemoryStream::SaveToFile(const std::filesystem::path& fileName)
{
    TFileStream f(fileName, fmCreate);
    SaveToStream(f);
}

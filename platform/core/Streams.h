// The stream family shared by the whole program, with its exceptions.
// Plain C++ (no Qt): the imaging core reads and writes everything through TStream.
#pragma once

#include "platform/core/Errors.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class EStreamError : public EPlinderError {
public:
    using EPlinderError::EPlinderError;
    EStreamError(const std::string& message, int systemError) : EPlinderError(message), SystemError(systemError) {}
    // The errno of the system call that failed; 0 when the failure was not the system's.
    int SystemError = 0;
};
class EReadError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
class EFOpenError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
class EFCreateError : public EStreamError {
public:
    using EStreamError::EStreamError;
};

// A picture that cannot be read or written: the PSD reader's own refusals carry an empty
// message, the PNG writer's "Error on creating PNG".
class EInvalidGraphic : public EPlinderError {
public:
    using EPlinderError::EPlinderError;
};

enum class TSeekOrigin : int { soBeginning = 0, soCurrent = 1, soEnd = 2 };

// A seekable byte stream. Read and Write return the number of bytes moved and never throw
// for a short transfer; ReadBuffer and WriteBuffer throw EReadError / EWriteError instead.
class TStream {
public:
    virtual ~TStream() = default;
    TStream() = default;
    TStream(const TStream&) = delete;
    TStream& operator=(const TStream&) = delete;

    virtual int64_t Read(void* buffer, int64_t count) = 0;
    virtual int64_t Write(const void* buffer, int64_t count) = 0;
    // Returns the new position. A position past the end is allowed (as for files).
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;

    int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
    void SetPosition(int64_t pos) { Seek(pos, TSeekOrigin::soBeginning); }
    virtual int64_t Size();
    // Streams that cannot change size throw EStreamError.
    virtual void SetSize(int64_t newSize);

    void ReadBuffer(void* buffer, int64_t count);
    void WriteBuffer(const void* buffer, int64_t count);
    // Copies count bytes from source's current position; count 0 copies the whole source
    // from its beginning. Returns the bytes copied.
    int64_t CopyFrom(TStream& source, int64_t count);
    // Bytes left between the position and the end.
    int64_t Remaining();
};

// A stream over a POSIX file descriptor. Owns the descriptor.
class THandleStream : public TStream {
public:
    explicit THandleStream(int fd) : fd_(fd) {}
    ~THandleStream() override;
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    void SetSize(int64_t newSize) override;
    int Handle() const { return fd_; }
    // The errno of the last system call of this stream that failed; 0 while none has.
    int SystemError() const { return error_; }

protected:
    THandleStream() = default;
    int fd_ = -1;
    int error_ = 0;
};

enum TFileMode : uint32_t {
    fmOpenRead = 0x0000,
    fmOpenWrite = 0x0001,
    fmOpenReadWrite = 0x0002,
    fmCreate = 0xFF00,  // create or truncate, read and write
};

// A file opened by name; only a regular file is opened (see RegularFile.h). Throws EFOpenError /
// EFCreateError when the system refuses or the name is no regular file.
class TFileStream : public THandleStream {
public:
    TFileStream(const std::filesystem::path& fileName, uint32_t mode);
    const std::filesystem::path& FileName() const { return fileName_; }

private:
    std::filesystem::path fileName_;
};

// Reads another stream through a buffer of its own, so that the small reads, steps back and
// skips of a parser cost no call on the source (a file stream makes a system call for each).
// Reads and seeks only: writes move nothing. While it lives the source's own position is not
// kept; when it goes, a source it borrowed is left at this stream's position. The source's size
// is asked once, and grows with what reads find past it.
class TBufferedReadStream : public TStream {
public:
    static constexpr int64_t kDefaultBufferSize = int64_t(1) << 17;
    explicit TBufferedReadStream(TStream& source, int64_t bufferSize = kDefaultBufferSize);
    explicit TBufferedReadStream(std::unique_ptr<TStream> source, int64_t bufferSize = kDefaultBufferSize);
    ~TBufferedReadStream() override;
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void*, int64_t) override { return 0; }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override;

    // The bytes at the position already in the buffer, filling it first when it holds none:
    // at most count of them, fewer at the end of the buffer or of the source (0 there). The
    // position does not move; the pointer is good until the next read or seek.
    const uint8_t* Peek(int64_t count, int64_t& available);

private:
    // Makes the buffer hold the bytes from the position on; false at the end of the source.
    bool Fill();
    std::unique_ptr<TStream> owned_;
    TStream& source_;
    std::vector<uint8_t> buffer_;
    int64_t bufferStart_ = 0;  // the source's offset of buffer_[0]
    int64_t buffered_ = 0;     // bytes of buffer_ that hold the source's
    int64_t position_ = 0;
    int64_t sourcePosition_ = 0;  // where the source stands
    int64_t size_ = -1;           // -1: not asked yet
    int64_t seenEnd_ = 0;         // the end of the bytes read so far
};

// A stream over memory that someone else owns. Reads, seeks and in-place writes only:
// writing past the end writes what fits.
class TCustomMemoryStream : public TStream {
public:
    TCustomMemoryStream() = default;
    TCustomMemoryStream(const void* memory, int64_t size) { SetPointer(const_cast<void*>(memory), size); }
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return size_; }
    void* Memory() const { return memory_; }

protected:
    void SetPointer(void* memory, int64_t size)
    {
        memory_ = static_cast<uint8_t*>(memory);
        size_ = size;
    }
    uint8_t* memory_ = nullptr;
    int64_t size_ = 0;
    int64_t position_ = 0;
};

// A growable stream that owns its memory. The memory grows in place where the system can
// move its pages (large blocks), so a big stream is never held twice while it grows, and room
// that is reserved but not written costs nothing.
class TMemoryStream : public TCustomMemoryStream {
public:
    TMemoryStream() = default;
    ~TMemoryStream() override;
    int64_t Write(const void* buffer, int64_t count) override;
    void SetSize(int64_t newSize) override;
    // Room for exactly capacity bytes (never less than held) without changing the size: a
    // writer that knows the length grows the memory once. SetSize(0) keeps the room for the
    // next fill.
    void SetCapacity(int64_t capacity);
    int64_t Capacity() const { return capacity_; }
    void Clear();
    void LoadFromStream(TStream& source);
    void LoadFromFile(const std::filesystem::path& fileName);
    void SaveToStream(TStream& dest);
    void SaveToFile(const std::filesystem::path& fileName);

private:
    // Grows by half again at least, for writes of unknown total length.
    void Reserve(int64_t capacity);
    int64_t capacity_ = 0;
};

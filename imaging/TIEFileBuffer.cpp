#include "imaging/TIEFileBuffer.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "imaging/CoreServices.h"
#include "platform/core/ByteOrder.h"

bool EIETempFileError::Exists() const
{
    return error_ == EEXIST;
}

// ---- TIETemporaryFileStream ----

TIETemporaryFileStream::TIETemporaryFileStream(const std::string& fileName) : fileName_(fileName)
{
    // O_EXCL with O_NOFOLLOW: in a shared temp folder another user may have planted a file or a
    // link under the name we picked; we never open it, the caller picks another name.
    fd_ = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0)
        throw EIETempFileError("Unable to create " + fileName, errno);
    // Nameless from here on: the space goes back to the disk when the handle closes, even when
    // the process is killed (a large picture's rows can take gigabytes). Nothing opens the file
    // by its name again, and the name may be reused by another file once it is free.
    ::unlink(fileName.c_str());
}

TIETemporaryFileStream::~TIETemporaryFileStream()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

void TIETemporaryFileStream::SetSize(int64_t newSize)
{
    const off_t old = ::lseek(fd_, 0, SEEK_END);
    THandleStream::SetSize(newSize);
    if (newSize > old) {
        const int r = ::fallocate(fd_, 0, old, static_cast<off_t>(newSize - old));
        // File systems without reservation keep a sparse file; a full disk is a real failure.
        if (r != 0 && errno != EOPNOTSUPP && errno != ENOSYS)
            throw EStreamError(std::string("Unable to reserve space: ") + std::strerror(errno));
    }
}

// ---- TIEFileBuffer ----

TIEFileBuffer::~TIEFileBuffer()
{
    Clear();
}

bool TIEFileBuffer::AllocateFile(const std::string& prefix, bool toFile, int64_t size)
{
    Clear();
    if (size < 0)
        return false;
    try {
        const std::string folder = IETempFilesFolder();
        if (toFile) {
            // A taken name is not an error: try fresh names a bounded number of times.
            for (int attempt = 0;; ++attempt) {
                fileName_ = IEMakeTempFileName(prefix, folder);
                try {
                    store_ = std::make_unique<TIETemporaryFileStream>(fileName_);
                    break;
                } catch (const EIETempFileError& e) {
                    if (!e.Exists() || attempt >= 100)
                        throw;
                }
            }
        } else {
            fileName_ = IEMakeTempFileName(prefix, folder);
            store_ = std::make_unique<TMemoryStream>();
        }
        store_->SetSize(size);
        return true;
    } catch (const std::exception&) {
        store_.reset();
        return false;
    }
}

void TIEFileBuffer::Resize(int64_t size)
{
    if (store_)
        store_->SetSize(size);
}

void* TIEFileBuffer::Map(uint8_t access, int64_t position, int64_t size)
{
    if (size < 0 || position < 0 || static_cast<uint64_t>(size) > SIZE_MAX)
        return nullptr;
    auto* buffer = static_cast<uint8_t*>(std::calloc(1, static_cast<size_t>(std::max<int64_t>(size, 1))));
    if (!buffer)
        return nullptr;
    if (store_ && (access & ieFileBufferRead) && size > 0) {
        store_->Seek(position, TSeekOrigin::soBeginning);
        store_->Read(buffer, size);
    }
    mapped_.push_back({position, size, buffer, access});
    return buffer;
}

void TIEFileBuffer::UnmapAt(size_t index)
{
    const Region region = mapped_[index];
    mapped_.erase(mapped_.begin() + static_cast<std::ptrdiff_t>(index));
    if (store_ && (region.access & ieFileBufferWrite) && region.size > 0) {
        store_->Seek(region.position, TSeekOrigin::soBeginning);
        store_->Write(region.buffer, region.size);
    }
    std::free(region.buffer);
}

void TIEFileBuffer::Unmap(void* buffer)
{
    for (size_t i = 0; i < mapped_.size(); ++i) {
        if (mapped_[i].buffer == buffer) {
            UnmapAt(i);
            return;
        }
    }
}

void TIEFileBuffer::UnmapAll()
{
    while (!mapped_.empty())
        UnmapAt(mapped_.size() - 1);
}

int32_t TIEFileBuffer::CopyFrom(TIEFileBuffer& source, int64_t position, int64_t size)
{
    if (!store_ || !source.store_ || size <= 0)
        return 0;
    UnmapAll();
    source.UnmapAll();
    constexpr int64_t kStep = 1048576;
    std::vector<uint8_t> step(static_cast<size_t>(std::min(size, kStep)));
    source.store_->Seek(position, TSeekOrigin::soBeginning);
    store_->Seek(position, TSeekOrigin::soBeginning);
    int32_t steps = 0;
    for (int64_t done = 0; done < size; done += kStep) {
        const int64_t n = std::min(kStep, size - done);
        const int64_t got = source.store_->Read(step.data(), n);
        if (got < n)
            std::memset(step.data() + got, 0, static_cast<size_t>(n - got));
        store_->Write(step.data(), n);
        ++steps;
    }
    return steps;
}

void TIEFileBuffer::Clear()
{
    UnmapAll();
    if (store_) {
        store_.reset();  // a temporary-file store removes its file here
        fileName_.clear();
    }
}

// ---- TIETagsHandler ----

namespace {

using byteorder::Le16;
using byteorder::Le32;
}  // namespace

void TIETagsHandler::ReadTags()
{
    entries_.clear();
    const int64_t size = data_.Size();
    if (size < 2)
        return;
    const auto* bytes = static_cast<const uint8_t*>(data_.Memory());
    const int64_t count = std::min<int64_t>(Le16(bytes), (size - 2) / 12);
    entries_.reserve(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i) {
        const uint8_t* e = bytes + 2 + i * 12;
        entries_.push_back({Le16(e), Le16(e + 2), Le32(e + 4), Le32(e + 8)});
    }
}

const TIETagsHandler::Entry* TIETagsHandler::Find(uint16_t tag) const
{
    for (const Entry& e : entries_)
        if (e.tag == tag)
            return &e;
    return nullptr;
}

int32_t TIETagsHandler::GetTagCount(uint16_t tag) const
{
    const Entry* e = Find(tag);
    return e ? static_cast<int32_t>(std::min<uint32_t>(e->count, INT32_MAX)) : 0;
}

bool TIETagsHandler::HasTag(uint16_t tag) const
{
    return Find(tag) != nullptr;
}

int32_t TIETagsHandler::GetTagArrayValue(uint16_t tag, int32_t index)
{
    const Entry* e = Find(tag);
    if (!e || index < 0 || static_cast<uint32_t>(index) >= e->count)
        return 0;
    const int64_t width = e->type == 3 ? 2 : e->type == 4 ? 4 : 0;
    if (width == 0)
        return 0;
    // Values that fit in four bytes sit in the entry itself, little-endian.
    uint8_t inlineBytes[4] = {static_cast<uint8_t>(e->value), static_cast<uint8_t>(e->value >> 8),
        static_cast<uint8_t>(e->value >> 16), static_cast<uint8_t>(e->value >> 24)};
    const uint8_t* p = nullptr;
    if (static_cast<int64_t>(e->count) * width <= 4) {
        p = inlineBytes + index * width;
    } else {
        const int64_t offset = static_cast<int64_t>(e->value) + index * width;
        if (offset + width > data_.Size())
            return 0;
        p = static_cast<const uint8_t*>(data_.Memory()) + offset;
    }
    return width == 2 ? Le16(p) : static_cast<int32_t>(Le32(p));
}

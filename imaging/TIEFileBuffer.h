// Storage classes behind the pixel container and the virtual image list: a backing store
// (a private temporary file or memory) from which regions are mapped into buffers and written
// back, the temporary-file stream itself, a read-only stream over the caller's memory, and a
// holder of one raw TIFF directory whose SHORT and LONG tags can be queried later.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Streams.h"

// Raised when a temporary file cannot be created. Exists() tells a name that is already taken
// (the caller then asks for another name) from any other refusal.
class EIETempFileError : public EStreamError {
public:
    EIETempFileError(const std::string& message, int error) : EStreamError(message), error_(error) {}
    int Error() const { return error_; }
    bool Exists() const;

private:
    int error_;
};

// A read-write file stream on a new temporary file. The file is created exclusively (never
// through an existing file or link, readable by the user only) and its name is removed at once,
// so the file lives only as long as the stream's handle (also when the process is killed).
// Throws EIETempFileError "Unable to create <name>" when the system refuses.
class TIETemporaryFileStream : public THandleStream {
public:
    explicit TIETemporaryFileStream(const std::string& fileName);
    ~TIETemporaryFileStream() override;
    // Reserves the disk space as well where the file system can, so that a full disk is found
    // here rather than on a later write.
    void SetSize(int64_t newSize) override;
    const std::string& FileName() const { return fileName_; }

private:
    std::string fileName_;
};

// A stream over memory the caller owns and keeps alive. Reading and seeking only: setting the
// size does nothing and writing writes nothing (returns 0).
class TIEMemStream : public TCustomMemoryStream {
public:
    TIEMemStream(const void* memory, int64_t size) : TCustomMemoryStream(memory, size) {}
    int64_t Write(const void*, int64_t) override { return 0; }
    void SetSize(int64_t) override {}
};

// Access flags of a mapped region.
constexpr uint8_t ieFileBufferRead = 1;   // read the region from the store when mapping it
constexpr uint8_t ieFileBufferWrite = 2;  // write it back when unmapping it

// The backing store of the pixel container (rows of images above the storage threshold) and of
// the virtual image list. Regions are mapped into buffers owned by the file buffer, valid until
// they are unmapped; a region mapped for writing reaches the store only when it is unmapped.
class TIEFileBuffer {
public:
    TIEFileBuffer() = default;
    ~TIEFileBuffer();
    TIEFileBuffer(const TIEFileBuffer&) = delete;
    TIEFileBuffer& operator=(const TIEFileBuffer&) = delete;

    // Makes a store of size bytes: a new temporary file named prefix-XXXXXXXX.tmp in the
    // temporary folder when toFile, else memory. Frees any previous store first. False on any
    // failure (file creation, full disk, no memory); the buffer is then unallocated.
    bool AllocateFile(const std::string& prefix, bool toFile, int64_t size);
    void Resize(int64_t size);
    bool IsAllocated() const { return store_ != nullptr; }

    // A buffer of size bytes for the region at position; filled from the store when access has
    // ieFileBufferRead (bytes past the end of the store read as zero). nullptr when the buffer
    // cannot be had.
    void* Map(uint8_t access, int64_t position, int64_t size);
    // Writes the buffer back when it was mapped with ieFileBufferWrite, frees it and forgets the
    // region. An unknown buffer is ignored.
    void Unmap(void* buffer);
    // Unmaps every region, last first.
    void UnmapAll();
    // Copies size bytes at position from source's store into this store, both taken to their
    // stores first (every region unmapped), in steps of 1 MiB. Returns the steps taken.
    int32_t CopyFrom(TIEFileBuffer& source, int64_t position, int64_t size);
    // Unmaps everything and frees the store (a temporary file goes with it).
    void Clear();

    const std::string& FileName() const { return fileName_; }
    TStream* Store() const { return store_.get(); }
    int32_t MappedCount() const { return static_cast<int32_t>(mapped_.size()); }

private:
    struct Region {
        int64_t position;
        int64_t size;
        uint8_t* buffer;
        uint8_t access;
    };
    void UnmapAt(size_t index);

    std::string fileName_;
    std::vector<Region> mapped_;
    std::unique_ptr<TStream> store_;
};

// One TIFF directory (IFD) kept as stored, little-endian: a 16-bit entry count, that many 12-byte
// entries (tag, type, count, value or offset) and whatever values lie beyond them at their offsets
// (offsets count from the start of Data). Used to query a maker note's tags later.
class TIETagsHandler {
public:
    TIETagsHandler() = default;

    // The raw bytes. Fill it, then call ReadTags.
    TMemoryStream& Data() { return data_; }
    // Parses the entry table from Data; an empty Data leaves no entries. Entries beyond the end
    // of Data are dropped.
    void ReadTags();

    // Number of values of the tag; 0 when absent.
    int32_t GetTagCount(uint16_t tag) const;
    // Value number index of a SHORT (3) or LONG (4) tag; 0 for another type, a missing tag or
    // an index or offset outside the data.
    int32_t GetTagArrayValue(uint16_t tag, int32_t index);
    bool HasTag(uint16_t tag) const;
    int32_t EntryCount() const { return static_cast<int32_t>(entries_.size()); }

private:
    struct Entry {
        uint16_t tag;
        uint16_t type;
        uint32_t count;
        uint32_t value;
    };
    const Entry* Find(uint16_t tag) const;

    TMemoryStream data_;
    std::vector<Entry> entries_;
};

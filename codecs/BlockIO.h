// Reading and writing a stream in large blocks, for codecs that walk a file byte by byte or row
// by row: one system call per block instead of one per byte or row.
#pragma once

#include "imaging/CoreServices.h"
#include "imaging/TIEIOProgress.h"
#include "platform/core/Errors.h"
#include "platform/core/Streams.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

// Hands out the bytes of a stream from its position on. The stream runs ahead of what was handed
// out by up to one block; Release() puts it back just after the last byte taken.
class TBlockReader {
public:
    explicit TBlockReader(TStream& stream, int64_t blockBytes = int64_t(1) << 18)
        : stream_(stream), block_(std::max<int64_t>(blockBytes, 16))
    {
    }
    ~TBlockReader() { Release(); }
    TBlockReader(const TBlockReader&) = delete;
    TBlockReader& operator=(const TBlockReader&) = delete;

    // The next byte, or -1 at the end of the stream.
    int Next()
    {
        if (pos_ == len_ && !Fill())
            return -1;
        return buffer_[pos_++];
    }
    // The next byte without taking it, or -1 at the end.
    int Peek()
    {
        if (pos_ == len_ && !Fill())
            return -1;
        return buffer_[pos_];
    }
    // Copies up to count bytes to dest; returns how many the stream still held.
    int64_t Read(void* dest, int64_t count)
    {
        auto* d = static_cast<uint8_t*>(dest);
        int64_t done = 0;
        while (done < count) {
            if (pos_ == len_) {
                // Large requests go straight from the stream into place.
                if (count - done >= block_) {
                    const int64_t got = std::max<int64_t>(0, stream_.Read(d + done, count - done));
                    done += got;
                    if (got == 0)
                        ended_ = true;
                    break;
                }
                if (!Fill())
                    break;
            }
            const int64_t n = std::min<int64_t>(count - done, len_ - pos_);
            std::memcpy(d + done, buffer_.get() + pos_, static_cast<size_t>(n));
            pos_ += n;
            done += n;
        }
        return done;
    }
    // Bytes between the reader's position and the end of the stream.
    int64_t Remaining() { return (len_ - pos_) + std::max<int64_t>(0, stream_.Size() - stream_.Position()); }
    // Gives the bytes read ahead back to the stream.
    void Release()
    {
        if (len_ > pos_) {
            CoreGuard("block reader", [&] { stream_.Seek(pos_ - len_, TSeekOrigin::soCurrent); });
        }
        pos_ = len_ = 0;
    }

private:
    bool Fill()
    {
        if (ended_)
            return false;
        if (!buffer_) {
            // A small stream needs no full block.
            const int64_t left = std::max<int64_t>(0, stream_.Size() - stream_.Position());
            block_ = std::clamp<int64_t>(left, 16, block_);
            buffer_.reset(new uint8_t[static_cast<size_t>(block_)]);
        }
        len_ = std::max<int64_t>(0, stream_.Read(buffer_.get(), block_));
        pos_ = 0;
        if (len_ == 0)
            ended_ = true;
        return len_ > 0;
    }

    TStream& stream_;
    int64_t block_;
    std::unique_ptr<uint8_t[]> buffer_;
    int64_t pos_ = 0;
    int64_t len_ = 0;
    bool ended_ = false;
};

// Gathers output and writes it in large blocks through IEStreamWrite; a short write sets failed.
class TBlockWriter {
public:
    TBlockWriter(TStream& stream, bool& failed, size_t blockBytes = size_t(1) << 20)
        : stream_(stream), failed_(failed), block_(blockBytes)
    {
        buffer_.reserve(block_);
    }
    ~TBlockWriter() { Flush(); }
    TBlockWriter(const TBlockWriter&) = delete;
    TBlockWriter& operator=(const TBlockWriter&) = delete;

    void Add(const void* p, size_t n)
    {
        const auto* b = static_cast<const uint8_t*>(p);
        buffer_.insert(buffer_.end(), b, b + n);
        if (buffer_.size() >= block_)
            Flush();
    }
    void Add(uint8_t b)
    {
        buffer_.push_back(b);
        if (buffer_.size() >= block_)
            Flush();
    }
    void Flush()
    {
        if (!buffer_.empty())
            IEStreamWrite(stream_, failed_, buffer_.data(), static_cast<int64_t>(buffer_.size()));
        buffer_.clear();
    }

private:
    TStream& stream_;
    bool& failed_;
    size_t block_;
    std::vector<uint8_t> buffer_;
};

// Sets the progress record's abort flag when failed holds at the end of the scope, so that every
// way out of a writer reports a short write.
struct TPublishWriteFailure {
    const bool& failed;
    const TIEIOProgress& progress;
    ~TPublishWriteFailure()
    {
        if (failed)
            progress.Abort();
    }
};

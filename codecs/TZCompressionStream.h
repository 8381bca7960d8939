// Deflate and inflate over zlib: a write-only stream that compresses into another stream,
// and a one-call decompression of a whole buffer. zlib result codes become exceptions with
// fixed texts.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/core/Streams.h"

struct z_stream_s;

class EZLibError : public EPlinderError {
public:
    using EPlinderError::EPlinderError;
};
class EZCompressionError : public EZLibError {
public:
    using EZLibError::EZLibError;
};
class EZDecompressionError : public EZLibError {
public:
    using EZLibError::EZLibError;
};

// Return Code unchanged; a negative code throws with the code's text.
int ZCompressCheck(int code);
int ZDecompressCheck(int code);
// The text of a negative zlib result code ("data error" for -3), empty for others.
const char* ZErrorMessage(int code);

class TCustomZStream : public TStream {
public:
    ~TCustomZStream() override;
    // Called with the stream each time a full buffer has gone to the underlying stream.
    std::function<void(TCustomZStream&)> OnProgress;

protected:
    explicit TCustomZStream(TStream& stream);
    void Progress();

    TStream& stream_;            // not owned
    int64_t streamPos_ = 0;      // the underlying stream's position when last synchronised
    z_stream_s* zstream_ = nullptr;
};

class TZCompressionStream : public TCustomZStream {
public:
    // levelIndex 0 store, 1 fastest, 2 default, 3 best.
    TZCompressionStream(TStream& dest, int levelIndex);
    // A zlib level (0..9, or -1 for zlib's default).
    static std::unique_ptr<TZCompressionStream> CreateWithLevel(TStream& dest, int zlibLevel);
    // Finishes the compressed data when Finish was not called; errors there are lost, so callers
    // that must know call Finish.
    ~TZCompressionStream() override;

    int64_t Read(void* buffer, int64_t count) override;  // throws: the stream is write-only
    int64_t Write(const void* buffer, int64_t count) override;
    // The number of uncompressed bytes written so far, whatever the arguments.
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    // Writes the end of the compressed data to the destination. Idempotent.
    void Finish();

private:
    struct LevelTag {};
    TZCompressionStream(TStream& dest, int zlibLevel, LevelTag);
    void Init(int zlibLevel);
    void SyncDest();
    void FlushBuffer(size_t bytes);

    static constexpr size_t BufferSize = 65536;
    std::vector<uint8_t> buffer_;
    bool finished_ = false;
};

// Decompresses a whole zlib stream. outEstimate 0 starts from the input size; the buffer grows
// by the input size (rounded up to 256) as needed. Corrupt data or a memory failure inside zlib
// ends the output quietly with what was decoded; data that ends too early throws "buffer error".
void ZDecompressBuffer(const void* inBuf, int64_t inBytes, int64_t outEstimate, std::vector<uint8_t>& outBuf,
                       int64_t& outBytes);

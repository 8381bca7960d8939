/*
 * Compresses data written to it into a destination stream, and inflates whole buffers, both
 * through zlib. Written bytes pass through deflate into a fixed output buffer that goes to the
 * destination when it is full; Finish drains what is left and ends the data. The destination's
 * position after the last flush is remembered, so it may be moved between calls. zlib results pass
 * through the check functions, which turn negative codes into exceptions.
 */
#include "codecs/TZCompressionStream.h"

#include "platform/core/Errors.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace {

// Indexed by the negated code, so the order must follow zlib's numbering: -3 finds entry 3.
const char* const kZErrors[] = {
    "",                      // 0
    "file error",            // -1 Z_ERRNO
    "stream error",          // -2
    "data error",            // -3
    "insufficient memory",   // -4
    "buffer error",          // -5
    "incompatible version",  // -6
};

voidpf ZAlloc(voidpf, uInt items, uInt size)
{
    // calloc checks items * size for overflow itself.
    return std::calloc(items, size);
}

void ZFree(voidpf, voidpf address) { std::free(address); }

void InitRecord(z_stream& z)
{
    z = z_stream{};
    z.zalloc = ZAlloc;
    z.zfree = ZFree;
}

}  // namespace

const char* ZErrorMessage(int code)
{
    // Keeps codes below -6 from reading past the table.
    if (code < 0 && -code < int(std::size(kZErrors)))
        return kZErrors[-code];
    return "";
}

int ZCompressCheck(int code)
{
    if (code < 0)
        throw EZCompressionError(ZErrorMessage(code));
    return code;
}

int ZDecompressCheck(int code)
{
    if (code < 0)
        throw EZDecompressionError(ZErrorMessage(code));
    return code;
}

TCustomZStream::TCustomZStream(TStream& stream) : stream_(stream), streamPos_(stream.Position())
{
    // Freed by this class's destructor, which also runs when a derived constructor throws in Init.
    zstream_ = new z_stream;
    InitRecord(*zstream_);
}

TCustomZStream::~TCustomZStream() { delete zstream_; }

void TCustomZStream::Progress()
{
    if (OnProgress)
        OnProgress(*this);
}

namespace {
int LevelFromIndex(int index)
{
    // Indexes outside 0 to 3 go to the nearest end: 7 gives level 9, -1 gives level 0.
    static const int levels[4] = {0, 1, Z_DEFAULT_COMPRESSION, 9};
    return levels[std::clamp(index, 0, 3)];
}
}  // namespace

TZCompressionStream::TZCompressionStream(TStream& dest, int levelIndex) : TCustomZStream(dest)
{
    Init(LevelFromIndex(levelIndex));
}

TZCompressionStream::TZCompressionStream(TStream& dest, int zlibLevel, LevelTag) : TCustomZStream(dest)
{
    Init(zlibLevel);
}

std::unique_ptr<TZCompressionStream> TZCompressionStream::CreateWithLevel(TStream& dest, int zlibLevel)
{
    return std::unique_ptr<TZCompressionStream>(new TZCompressionStream(dest, zlibLevel, LevelTag{}));
}

void TZCompressionStream::Init(int zlibLevel)
{
    buffer_.resize(BufferSize);
    zstream_->next_out = buffer_.data();
    zstream_->avail_out = BufferSize;
    ZCompressCheck(deflateInit(zstream_, zlibLevel));
}

TZCompressionStream::~TZCompressionStream()
{
    // A destructor cannot report; Finish is the checked way to end the data.
    CoreGuard("zlib stream", [&] { Finish(); });
    // Finish sets the flag on failure too, so zlib's state is released here only if Finish left
    // without setting it, and not twice.
    if (!finished_)
        deflateEnd(zstream_);
}

void TZCompressionStream::SyncDest()
{
    // The destination may have been moved since the last flush; go back to where the compressed
    // data stopped.
    if (stream_.Position() != streamPos_)
        stream_.Seek(streamPos_, TSeekOrigin::soBeginning);
}

void TZCompressionStream::FlushBuffer(size_t bytes)
{
    if (bytes > 0)
        stream_.WriteBuffer(buffer_.data(), int64_t(bytes));
    // deflate needs free output space to make progress, so the whole buffer is offered again.
    zstream_->next_out = buffer_.data();
    zstream_->avail_out = BufferSize;
    streamPos_ = stream_.Position();
}

int64_t TZCompressionStream::Read(void*, int64_t)
{
    throw EZCompressionError("Invalid ZStream operation!");
}

int64_t TZCompressionStream::Write(const void* buffer, int64_t count)
{
    if (finished_)
        throw EZCompressionError(ZErrorMessage(Z_STREAM_ERROR));
    SyncDest();
    auto* in = static_cast<const uint8_t*>(buffer);
    int64_t left = count;
    // zlib counts input in 32 bits: feed large writes in slices.
    while (left > 0) {
        // Half the 32-bit range: 5,000,000,000 bytes go in as 2,147,483,647 twice and then
        // 705,032,706.
        uInt slice = uInt(std::min<int64_t>(left, std::numeric_limits<uInt>::max() / 2));
        zstream_->next_in = const_cast<Bytef*>(in);
        zstream_->avail_in = slice;
        while (zstream_->avail_in > 0) {
            ZCompressCheck(deflate(zstream_, Z_NO_FLUSH));
            // deflate can take input without filling the buffer; what is in it then waits for a
            // later Write or Finish.
            if (zstream_->avail_out == 0) {
                FlushBuffer(BufferSize);
                Progress();
            }
        }
        in += slice;
        left -= slice;
    }
    return count;
}

int64_t TZCompressionStream::Seek(int64_t, TSeekOrigin) { return int64_t(zstream_->total_in); }

void TZCompressionStream::Finish()
{
    if (finished_)
        return;
    try {
        zstream_->next_in = nullptr;
        zstream_->avail_in = 0;
        SyncDest();
        // Any result but Z_STREAM_END means that output space ran out: empty the buffer and call
        // again.
        while (ZCompressCheck(deflate(zstream_, Z_FINISH)) != Z_STREAM_END)
            FlushBuffer(BufferSize - zstream_->avail_out);
        FlushBuffer(BufferSize - zstream_->avail_out);
    } catch (const std::exception&) {
        // Marked finished although the data is incomplete: a second Finish does nothing and Write
        // throws.
        finished_ = true;
        deflateEnd(zstream_);
        throw;
    }
    finished_ = true;
    deflateEnd(zstream_);
}

void ZDecompressBuffer(const void* inBuf, int64_t inBytes, int64_t outEstimate, std::vector<uint8_t>& outBuf,
                       int64_t& outBytes)
{
    outBuf.clear();
    outBytes = 0;
    if (inBytes < 0 || inBytes > int64_t(std::numeric_limits<uInt>::max()))
        throw EZDecompressionError(ZErrorMessage(Z_BUF_ERROR));
    // At least one step of 256 so that an empty input cannot stall the growth.
    const int64_t step = std::max<int64_t>(256, (inBytes + 255) / 256 * 256);
    // Allocated before inflateInit, so a failure here leaves no zlib state to release. Without an
    // estimate, 300 input bytes start with 512.
    std::vector<uint8_t> out(size_t(outEstimate > 0 ? outEstimate : step));

    z_stream z;
    InitRecord(z);
    z.next_in = static_cast<Bytef*>(const_cast<void*>(inBuf));
    z.avail_in = uInt(inBytes);
    ZDecompressCheck(inflateInit(&z));
    try {
        z.next_out = out.data();
        z.avail_out = uInt(std::min<size_t>(out.size(), std::numeric_limits<uInt>::max()));
        for (;;) {
            int rc = inflate(&z, Z_NO_FLUSH);
            // The two negative codes must be caught here, because the check below would throw for
            // them.
            if (rc == Z_STREAM_END || rc == Z_NEED_DICT || rc == Z_DATA_ERROR || rc == Z_MEM_ERROR)
                break;
            ZDecompressCheck(rc);
            // resize can move the bytes, so the write position is kept as an offset and the
            // pointer rebuilt from it.
            size_t produced = size_t(z.next_out - out.data());
            out.resize(out.size() + size_t(step));
            z.next_out = out.data() + produced;
            z.avail_out = uInt(out.size() - produced);
        }
    } catch (const std::exception&) {
        inflateEnd(&z);
        throw;
    }
    size_t produced = size_t(z.next_out - out.data());
    ZDecompressCheck(inflateEnd(&z));
    out.resize(produced);
    outBytes = int64_t(produced);
    outBuf = std::move(out);
}

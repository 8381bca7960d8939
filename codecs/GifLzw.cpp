#include "codecs/GifLzw.h"

#include "imaging/CoreServices.h"
#include "imaging/TIOParamsVals.h"
#include "platform/core/Streams.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace {

constexpr int kMaxCodes = 4096;

// Row order of the output: top to bottom, or the four interlace passes.
class TRowWalker {
public:
    TRowWalker(int32_t height, bool interlaced) : height_(height), interlaced_(interlaced) { Settle(); }
    int32_t Row() const { return row_; }  // -1 when past the last row
    void Next()
    {
        if (row_ < 0)
            return;
        row_ += interlaced_ ? kStep[pass_] : 1;
        Settle();
    }

private:
    static constexpr int32_t kStart[4] = {0, 4, 2, 1};
    static constexpr int32_t kStep[4] = {8, 8, 4, 2};
    void Settle()
    {
        while (row_ >= height_) {
            if (!interlaced_ || ++pass_ >= 4) {
                row_ = -1;
                return;
            }
            row_ = kStart[pass_];
        }
    }
    int32_t height_;
    bool interlaced_;
    int pass_ = 0;
    int32_t row_ = 0;
};

// The data sub-blocks at the stream's position, joined, with 8 zero bytes after them so codes can
// be fetched a word at a time; returns the byte count without the padding. The stream is left
// after the terminator, or at its end when the data stop early. expected is the size the data of
// the frame can reasonably have: what is reserved, and read ahead from a stream that has no
// buffer of its own, starts from it, so a file of many small frames costs in proportion to its
// size.
size_t GatherSubBlocks(TStream& stream, std::vector<uint8_t>& data, size_t expected, bool* terminated = nullptr)
{
    if (terminated)
        *terminated = false;
    // Two reads per sub-block: from a buffer, never one system call each.
    auto* in = dynamic_cast<TBufferedReadStream*>(&stream);
    std::optional<TBufferedReadStream> own;
    if (in == nullptr) {
        constexpr size_t kFirst = 16, kChunk = size_t(1) << 16;
        in = &own.emplace(stream, int64_t(std::clamp<size_t>(expected + 2, kFirst, kChunk)));
    }
    data.clear();
    // Room for the frame's data at once spares the copies of growing; damaged data past that
    // grows the vector as it comes.
    const int64_t room = std::min<int64_t>(int64_t(std::min(expected, size_t(1) << 26)), in->Remaining());
    data.reserve(static_cast<size_t>(std::max<int64_t>(room, 0)) + 8);
    uint8_t length = 0;
    while (in->Read(&length, 1) == 1) {
        if (length == 0) {
            if (terminated)
                *terminated = true;
            break;
        }
        int64_t need = length;
        while (need > 0) {
            int64_t n = 0;
            const uint8_t* bytes = in->Peek(need, n);
            if (n <= 0)
                break;
            data.insert(data.end(), bytes, bytes + n);
            in->Seek(n, TSeekOrigin::soCurrent);
            need -= n;
        }
        if (need > 0)
            break;
    }
    const size_t size = data.size();
    data.resize(size + 8, 0);
    return size;
}

// A frame's coded data: a code of at most 12 bits for each index, with room for clear codes and
// the sub-blocks' length bytes.
size_t ExpectedDataSize(int32_t width, int32_t height)
{
    return size_t(std::max(width, 0)) * size_t(std::max(height, 0)) * 2 + 4;
}

// Codes of the gathered data, least significant bit first.
class TCodeReader {
public:
    // data holds size bytes and 8 more that may be read but never count.
    TCodeReader(const uint8_t* data, size_t size) : data_(data), size_(size), limit_(uint64_t(size) * 8) {}
    // False when the data are used up.
    bool Read(int bits, int& code)
    {
        if (bit_ + unsigned(bits) > limit_)
            return false;
        code = static_cast<int>((Word(bit_ >> 3) >> (bit_ & 7)) & ((1u << bits) - 1));
        bit_ += unsigned(bits);
        return true;
    }
    // Bytes not yet touched by a code.
    size_t BytesLeft() const { return size_ - static_cast<size_t>((bit_ + 7) >> 3); }

private:
    uint64_t Word(uint64_t at) const
    {
        if constexpr (std::endian::native == std::endian::little) {
            uint64_t w;
            std::memcpy(&w, data_ + at, 8);
            return w;
        } else {
            uint64_t w = 0;
            for (int i = 7; i >= 0; --i)
                w = w << 8 | data_[at + size_t(i)];
            return w;
        }
    }
    const uint8_t* data_;
    size_t size_;
    uint64_t limit_;
    uint64_t bit_ = 0;
};

// Stores decoded indices: each code's string goes straight into the buffer while it fits the run
// of bytes that follow each other there (the whole buffer, or one row when interlaced).
class TPixelSink {
public:
    TPixelSink(uint8_t* pixels, int32_t width, int32_t height, bool interlaced)
        : pixels_(pixels), width_(width), rows_(width < 1 ? 0 : height, interlaced), interlaced_(interlaced)
    {
        if (rows_.Row() < 0)
            return;
        out_ = pixels;
        end_ = interlaced ? pixels + width : pixels + static_cast<size_t>(width) * static_cast<size_t>(height);
    }
    bool Full() const { return out_ == nullptr; }
    // The indices run through the buffer in order, from its start.
    bool Linear() const { return !interlaced_; }
    uint8_t* Base() const { return pixels_; }
    size_t Room() const { return static_cast<size_t>(end_ - out_); }
    // The next length bytes go here; the caller fills them. Only when Room() >= length.
    uint8_t* Take(size_t length)
    {
        uint8_t* at = out_;
        out_ += length;
        if (out_ == end_)
            NextRun();
        return at;
    }
    // A string that crosses the end of the run: bytes in order, beyond the last row dropped.
    void PutAcross(const uint8_t* bytes, size_t length)
    {
        while (length > 0 && out_ != nullptr) {
            const size_t n = std::min(length, Room());
            std::memcpy(out_, bytes, n);
            bytes += n;
            length -= n;
            Take(n);
        }
    }

private:
    void NextRun()
    {
        if (interlaced_) {
            rows_.Next();
            if (rows_.Row() >= 0) {
                out_ = pixels_ + static_cast<size_t>(rows_.Row()) * static_cast<size_t>(width_);
                end_ = out_ + width_;
                return;
            }
        }
        out_ = end_ = nullptr;
    }
    uint8_t* pixels_;
    int32_t width_;
    TRowWalker rows_;
    bool interlaced_;
    uint8_t* out_ = nullptr;
    uint8_t* end_ = nullptr;
};

// The string table: each code's last byte, the code before it, its first byte and its length;
// and, while the indices run through the buffer in order, where the code's string stands in it.
struct TCodeTable {
    uint16_t prefix[kMaxCodes];
    uint16_t length[kMaxCodes];
    uint8_t suffix[kMaxCodes];
    uint8_t first[kMaxCodes];
    uint32_t at[kMaxCodes];
};

inline void CopyString(uint8_t* out, const uint8_t* from, size_t length)
{
    if (length <= 8) {
        for (size_t i = 0; i < length; ++i)
            out[i] = from[i];
    } else {
        std::memcpy(out, from, length);
    }
}

// Writes the string of code, last byte first, ending at out[length - 1].
inline void WriteString(const TCodeTable& t, int code, int clear, uint8_t* out, size_t length)
{
    uint8_t* p = out + length - 1;
    while (code >= clear) {
        *p-- = t.suffix[code];
        code = t.prefix[code];
    }
    *p = static_cast<uint8_t>(code);
}

// Decodes the codes; false on a failure that must put the stream back. A lenient decode never
// fails: a code past the table repeats the previous string plus its first byte, and a full table
// stays as it is until a clear code comes.
bool DecodeCodes(const uint8_t* data, size_t size, int minSize, TPixelSink& sink, bool lenient = false)
{
    const int clear = 1 << minSize;
    const int end = clear + 1;
    const int firstFree = clear + 2;
    // Entries are set before they are read: no clearing.
    std::unique_ptr<TCodeTable> table(new TCodeTable);
    TCodeTable& t = *table;
    for (int i = 0; i < clear; ++i) {
        t.prefix[i] = 0;
        t.length[i] = 1;
        t.suffix[i] = t.first[i] = static_cast<uint8_t>(i);
    }
    uint8_t across[kMaxCodes];
    // While the indices run in order, a code's string is copied from where it was written before
    // rather than walked back through the table; the string of the entry just made (its own
    // previous string and one more byte) stands right before it.
    const bool linear = sink.Linear();
    uint8_t* const base = sink.Base();
    uint32_t previousAt = 0;
    auto emit = [&](int code, bool justMade) {
        if (sink.Full())
            return;
        const size_t length = t.length[code];
        if (sink.Room() >= length) {
            uint8_t* out = sink.Take(length);
            if (!linear || code < clear) {
                WriteString(t, code, clear, out, length);
            } else if (justMade) {
                CopyString(out, base + t.at[code], length - 1);
                out[length - 1] = t.suffix[code];
            } else {
                CopyString(out, base + t.at[code], length);
            }
            previousAt = uint32_t(out - base);
        } else {
            WriteString(t, code, clear, across, length);
            sink.PutAcross(across, length);
        }
    };
    TCodeReader reader(data, size);
    int bits = minSize + 1;
    int grow = 1 << bits;
    int next = firstFree;
    int previous = -1;  // -1: the next code follows a clear (or the start)
    int code = 0;
    while (reader.Read(bits, code)) {
        if (code == clear) {
            int following = 0;
            // Consecutive clear codes are one.
            bool more = reader.Read(minSize + 1, following);
            while (more && following == clear)
                more = reader.Read(minSize + 1, following);
            bits = minSize + 1;
            grow = 1 << bits;
            next = firstFree;
            previous = -1;
            if (!more)
                return true;
            if (following == end)
                return reader.BytesLeft() == 0;
            code = following;
        } else if (previous >= 0 && next >= kMaxCodes && !lenient) {
            return false;  // a full table must be followed by a clear code
        } else if (code == end) {
            return true;
        }
        if (previous < 0) {
            if (code >= firstFree)
                code = 0;
            emit(code, false);
            previous = code;
            continue;
        }
        if (next >= kMaxCodes) {
            emit(code, false);  // lenient only: the table is full and stays so
            previous = code;
            continue;
        }
        if (lenient && code > next)
            code = next;
        if (code < next) {
            t.prefix[next] = static_cast<uint16_t>(previous);
            t.suffix[next] = t.first[code];
            t.first[next] = t.first[previous];
            t.length[next] = static_cast<uint16_t>(t.length[previous] + 1);
            t.at[next] = previousAt;
            emit(code, false);
        } else if (code == next) {
            t.prefix[next] = static_cast<uint16_t>(previous);
            t.suffix[next] = t.first[previous];
            t.first[next] = t.first[previous];
            t.length[next] = static_cast<uint16_t>(t.length[previous] + 1);
            t.at[next] = previousAt;
            emit(code, true);
        } else {
            return false;
        }
        ++next;
        if (next >= grow && bits < 12) {
            ++bits;
            grow <<= 1;
        }
        previous = code;
    }
    return true;
}

// The gathered data of the frames one thread decodes, kept from frame to frame, so that a file of
// many frames does not pay for fresh memory at each; what grew for a very large frame goes after
// it.
class TScratch {
public:
    TScratch() : data_(Kept()) {}
    ~TScratch()
    {
        if (data_.capacity() > kKeep)
            std::vector<uint8_t>().swap(data_);
    }
    std::vector<uint8_t>& data_;

private:
    static constexpr size_t kKeep = size_t(8) << 20;
    static std::vector<uint8_t>& Kept()
    {
        thread_local std::vector<uint8_t> kept;
        return kept;
    }
};

}  // namespace

void GifLzwDecompress(TStream* stream, int32_t height, int32_t width, uint8_t* pixels, bool interlaced)
{
    if (stream == nullptr)
        return;
    const int64_t start = stream->Position();
    uint8_t minSize = 0;
    if (stream->Read(&minSize, 1) != 1 || minSize < 2 || minSize > 9) {
        stream->SetPosition(start);
        return;
    }
    TScratch scratch;
    std::vector<uint8_t>& data = scratch.data_;
    const size_t size = GatherSubBlocks(*stream, data, ExpectedDataSize(width, height));
    if (size == 0 || pixels == nullptr)
        return;
    TPixelSink sink(pixels, width, height, interlaced);
    if (!DecodeCodes(data.data(), size, minSize, sink))
        stream->SetPosition(start);
}

TGifLzwFrameResult GifLzwDecodeFrame(TStream& stream, int minSize, int32_t width, int32_t height, uint8_t* pixels,
                                     bool interlaced)
{
    TGifLzwFrameResult result;
    TScratch scratch;
    std::vector<uint8_t>& data = scratch.data_;
    const size_t size = GatherSubBlocks(stream, data, ExpectedDataSize(width, height), &result.terminated);
    if (pixels == nullptr || width < 1 || height < 1 || minSize < 0 || minSize > 11)
        return result;
    TPixelSink sink(pixels, width, height, interlaced);
    DecodeCodes(data.data(), size, minSize, sink, true);
    result.complete = sink.Full();
    return result;
}

// ---------------------------------------------------------------------------------------------

namespace {

constexpr int kHashSize = 5003;

class TLzwEncoder {
public:
    TLzwEncoder(TStream* stream, int initBits) : stream_(stream), initBits_(initBits)
    {
        clear_ = 1 << (initBits - 1);
        end_ = clear_ + 1;
        ResetTable();
        bits_ = initBits_;
        maxCode_ = (1 << bits_) - 1;
    }

    void Encode(const uint8_t* pixels, int32_t width, int32_t height, bool interlaced)
    {
        Output(clear_);
        TRowWalker rows(height, interlaced);
        int ent = -1;
        for (; rows.Row() >= 0; rows.Next()) {
            const uint8_t* row = pixels + static_cast<size_t>(rows.Row()) * width;
            for (int32_t x = 0; x < width; ++x) {
                const int k = row[x];
                if (ent < 0) {
                    ent = k;
                    continue;
                }
                ent = Step(ent, k);
            }
        }
        if (ent >= 0)
            Output(ent);
        Output(end_);
        FlushBits();
        FlushBlock();
        const uint8_t terminator = 0;
        Put(&terminator, 1);
    }

    bool failed = false;

private:
    int Step(int ent, int k)
    {
        const int32_t key = (k << 12) + ent;
        int i = (k << 4) ^ ent;
        if (hash_[i] == key)
            return codes_[i];
        if (hash_[i] >= 0) {
            const int disp = i == 0 ? 1 : kHashSize - i;
            for (;;) {
                i -= disp;
                if (i < 0)
                    i += kHashSize;
                if (hash_[i] == key)
                    return codes_[i];
                if (hash_[i] <= 0)
                    break;
            }
        }
        Output(ent);
        if (free_ < kMaxCodes) {
            codes_[i] = static_cast<uint16_t>(free_++);
            hash_[i] = key;
        } else {
            ResetTable();
            clearPending_ = true;
            Output(clear_);
        }
        return k;
    }

    void ResetTable()
    {
        for (int32_t& h : hash_)
            h = -1;
        free_ = clear_ + 2;
    }

    void Output(int code)
    {
        acc_ |= static_cast<uint32_t>(code) << count_;
        count_ += bits_;
        while (count_ >= 8) {
            AddByte(static_cast<uint8_t>(acc_));
            acc_ >>= 8;
            count_ -= 8;
        }
        if (clearPending_) {
            clearPending_ = false;
            bits_ = initBits_;
            maxCode_ = (1 << bits_) - 1;
        } else if (free_ > maxCode_) {
            ++bits_;
            maxCode_ = bits_ == 12 ? kMaxCodes : (1 << bits_) - 1;
        }
    }

    void FlushBits()
    {
        while (count_ > 0) {
            AddByte(static_cast<uint8_t>(acc_));
            acc_ >>= 8;
            count_ = count_ > 8 ? count_ - 8 : 0;
        }
    }

    void AddByte(uint8_t b)
    {
        block_[++blockLen_] = b;
        if (blockLen_ == 254)
            FlushBlock();
    }

    void FlushBlock()
    {
        if (blockLen_ == 0)
            return;
        block_[0] = static_cast<uint8_t>(blockLen_);
        Put(block_, blockLen_ + 1);
        blockLen_ = 0;
    }

    void Put(const void* data, int64_t n) { IEStreamWrite(*stream_, failed, data, n); }

    TStream* stream_;
    int initBits_;
    int clear_ = 0;
    int end_ = 0;
    int free_ = 0;
    int bits_ = 0;
    int maxCode_ = 0;
    bool clearPending_ = false;
    uint32_t acc_ = 0;
    int count_ = 0;
    int32_t hash_[kHashSize];
    uint16_t codes_[kHashSize] = {};
    uint8_t block_[256] = {};
    int blockLen_ = 0;
};

}  // namespace

void GifLzwCompress(TStream* stream, int32_t height, int32_t width, int32_t bitsPerPixel, uint8_t* pixels,
                    bool interlaced)
{
    if (stream == nullptr)
        return;
    const int c = bitsPerPixel < 2 ? 2 : bitsPerPixel > 8 ? 8 : bitsPerPixel;
    bool failed = false;
    const uint8_t size = static_cast<uint8_t>(c);
    IEStreamWrite(*stream, failed, &size, 1);
    auto encoder = std::make_unique<TLzwEncoder>(stream, c + 1);
    encoder->Encode(pixels, width < 0 ? 0 : width, height < 0 ? 0 : height, interlaced);
}

void IEInstallGifLzwHooks()
{
    IEGifLzwDecompressHook = GifLzwDecompress;
    IEGifLzwCompressHook = GifLzwCompress;
}

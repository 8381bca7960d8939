#include "codecs/GifLzw.h"

#include "imaging/TIOParamsVals.h"
#include "imaging/zivuviriv.h"
#include "platform/core/Classes.h"

#include <cstring>
#include <memory>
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

// Stores decoded indices row by row.
class TPixelSink {
public:
    TPixelSink(uint8_t* pixels, int32_t width, int32_t height, bool interlaced)
        : pixels_(pixels), width_(width), rows_(height, interlaced)
    {
        if (width < 1)
            rows_ = TRowWalker(0, false);
    }
    void Put(uint8_t v)
    {
        const int32_t row = rows_.Row();
        if (row < 0)
            return;
        pixels_[static_cast<size_t>(row) * width_ + x_] = v;
        if (++x_ == width_) {
            x_ = 0;
            rows_.Next();
        }
    }

private:
    uint8_t* pixels_;
    int32_t width_;
    TRowWalker rows_;
    int32_t x_ = 0;
};

// Codes of the gathered data, least significant bit first.
class TCodeReader {
public:
    explicit TCodeReader(const std::vector<uint8_t>& data) : data_(data) {}
    // False when the data are used up.
    bool Read(int bits, int& code)
    {
        while (count_ < bits) {
            if (pos_ >= data_.size())
                return false;
            acc_ |= static_cast<uint32_t>(data_[pos_++]) << count_;
            count_ += 8;
        }
        code = static_cast<int>(acc_ & ((1u << bits) - 1));
        acc_ >>= bits;
        count_ -= bits;
        return true;
    }
    size_t BytesLeft() const { return data_.size() - pos_; }

private:
    const std::vector<uint8_t>& data_;
    size_t pos_ = 0;
    uint32_t acc_ = 0;
    int count_ = 0;
};

// Decodes the codes; false on a failure that must put the stream back.
bool DecodeCodes(const std::vector<uint8_t>& data, int minSize, TPixelSink& sink)
{
    const int clear = 1 << minSize;
    const int end = clear + 1;
    const int firstFree = clear + 2;
    uint16_t prefix[kMaxCodes];
    uint8_t suffix[kMaxCodes];
    uint8_t first[kMaxCodes];  // first byte of each code's string
    uint8_t stack[kMaxCodes + 1];
    for (int i = 0; i < clear; ++i) {
        prefix[i] = 0;
        suffix[i] = first[i] = static_cast<uint8_t>(i);
    }
    TCodeReader reader(data);
    int size = minSize + 1;
    int next = firstFree;
    int previous = -1;  // -1: the next code follows a clear (or the start)
    auto emit = [&](int code) {
        int n = 0;
        while (code >= clear && n < kMaxCodes) {
            stack[n++] = suffix[code];
            code = prefix[code];
        }
        stack[n++] = static_cast<uint8_t>(code);
        while (n > 0)
            sink.Put(stack[--n]);
    };
    int code = 0;
    while (reader.Read(size, code)) {
        if (code == clear) {
            int following = 0;
            // Consecutive clear codes are one.
            bool more = reader.Read(minSize + 1, following);
            while (more && following == clear)
                more = reader.Read(minSize + 1, following);
            size = minSize + 1;
            next = firstFree;
            previous = -1;
            if (!more)
                return true;
            if (following == end)
                return reader.BytesLeft() == 0;
            code = following;
        } else if (previous >= 0 && next >= kMaxCodes) {
            return false;  // a full table must be followed by a clear code
        } else if (code == end) {
            return true;
        }
        if (previous < 0) {
            if (code >= firstFree)
                code = 0;
            emit(code);
            previous = code;
            continue;
        }
        if (code < next) {
            emit(code);
            prefix[next] = static_cast<uint16_t>(previous);
            suffix[next] = first[code];
            first[next] = first[previous];
        } else if (code == next) {
            prefix[next] = static_cast<uint16_t>(previous);
            suffix[next] = first[previous];
            first[next] = first[previous];
            emit(code);
        } else {
            return false;
        }
        ++next;
        if (next == (1 << size) && size < 12)
            ++size;
        previous = code;
    }
    return true;
}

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
    // Gather the sub-blocks; a stream that ends early ends the data.
    std::vector<uint8_t> data;
    for (;;) {
        uint8_t length = 0;
        if (stream->Read(&length, 1) != 1 || length == 0)
            break;
        const size_t at = data.size();
        data.resize(at + length);
        const int64_t got = stream->Read(data.data() + at, length);
        if (got < length) {
            data.resize(at + static_cast<size_t>(got > 0 ? got : 0));
            break;
        }
    }
    if (data.empty() || pixels == nullptr)
        return;
    TPixelSink sink(pixels, width, height, interlaced);
    if (!DecodeCodes(data, minSize, sink))
        stream->SetPosition(start);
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

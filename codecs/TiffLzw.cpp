#include "codecs/TiffLzw.h"

#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

namespace {

constexpr int32_t kClear = 256;
constexpr int32_t kEoi = 257;
constexpr int32_t kFirstFree = 258;
constexpr int32_t kTableSize = 4096;
// Bytes one code can add: the longest string the table can hold, plus the byte a code being
// defined appends.
constexpr int64_t kLongestString = kTableSize + 1;
// Copies of short strings move 16 bytes at once; the buffer keeps this much room past its end.
constexpr int64_t kCopySlack = 16;
// Row lengths above this are not images any reader here allocates.
constexpr int32_t kMaxRowLength = 1 << 30;
// The buffer starts with the 256 one-byte strings, so that every code is copied alike.
constexpr int64_t kOrigin = 256;

uint64_t LoadBigEndian64(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return __builtin_bswap64(v);
}

// One strip being decoded. A table entry is the place in the output where its string was last
// written: an entry is always the previous code's string followed by the first byte of the
// code after it, which is exactly what the output holds there. The output of the current
// table (since the last Clear) therefore stays in the buffer; rows served before it go.
struct TLzwDecoder {
    // Code reading: a 64-bit accumulator filled from the most significant bit.
    const uint8_t* In = nullptr;
    const uint8_t* InEnd = nullptr;  // null: no strip length known, read only the bytes a code needs
    uint64_t Acc = 0;
    int AccBits = 0;

    int32_t RowLength = 0;
    std::unique_ptr<uint8_t[]> Buffer;
    int64_t Capacity = 0;   // usable bytes; kCopySlack more are allocated
    int64_t Filled = 0;     // bytes decoded into the buffer
    int64_t RowStart = 0;   // the row served next starts here
    int64_t TableStart = 0; // output since the last Clear starts here; entries point into it
    bool Served = false;    // a row was handed out and is dropped on the next call
    int32_t Prev = -1;
    int64_t PrevPos = 0;    // where Prev's string was written
    int32_t NextFree = kFirstFree;
    int Width = 9;
    bool Ended = false;
    bool Error = false;
    int64_t Pos[kTableSize];
    uint16_t Length[kTableSize];

    TLzwDecoder(const uint8_t* data, int64_t dataLength, int32_t rowLength) : In(data), RowLength(rowLength)
    {
        if (dataLength < std::numeric_limits<int64_t>::max())
            InEnd = data + dataLength;
        Grow(kOrigin + rowLength + kLongestString + 65536);
        for (int32_t i = 0; i < 256; ++i) {
            Buffer[i] = static_cast<uint8_t>(i);
            Pos[i] = i;
            Length[i] = 1;
        }
        Filled = RowStart = TableStart = PrevPos = kOrigin;
    }

    void Grow(int64_t capacity)
    {
        auto bigger = std::make_unique<uint8_t[]>(static_cast<size_t>(capacity + kCopySlack));
        if (Buffer)
            std::memcpy(bigger.get(), Buffer.get(), static_cast<size_t>(Filled));
        Buffer = std::move(bigger);
        Capacity = capacity;
    }

    // Room for the next row and the longest string that can overshoot it. The bytes before
    // both the row and the current table are dropped; the buffer doubles when what must stay
    // fills half of it, so that moves stay rare.
    void MakeRoom()
    {
        const int64_t need = RowStart + RowLength + kLongestString;
        if (need <= Capacity)
            return;
        const int64_t keep = std::min(RowStart, TableStart) - kOrigin;
        if (keep > 0) {
            std::memmove(Buffer.get() + kOrigin, Buffer.get() + kOrigin + keep, static_cast<size_t>(Filled - kOrigin - keep));
            Filled -= keep;
            RowStart -= keep;
            TableStart -= keep;
            PrevPos -= keep;
            for (int32_t i = kFirstFree; i < NextFree; ++i)
                Pos[i] -= keep;
        }
        const int64_t used = RowStart + RowLength + kLongestString;
        if (used > Capacity / 2)
            Grow(std::max(2 * used, Capacity));
    }

    // Decodes codes until the buffer holds target bytes, the strip ends or the data is found
    // damaged (false). Works on local copies: stores through the byte buffer could otherwise
    // alias every member.
    bool Decode(int64_t target)
    {
        uint8_t* const buf = Buffer.get();
        int64_t filled = Filled;
        int32_t prev = Prev, nextFree = NextFree;
        int64_t prevPos = PrevPos;
        int width = Width;
        const uint8_t* in = In;
        const uint8_t* const inEnd = InEnd;
        uint64_t acc = Acc;
        int accBits = AccBits;
        bool ok = true;
        // Reads a code of the current width; EOI once the data is used up.
        auto readCode = [&]() -> int32_t {
            if (accBits < width) {
                if (inEnd == nullptr) {
                    while (accBits < width) {
                        acc |= static_cast<uint64_t>(*in++) << (56 - accBits);
                        accBits += 8;
                    }
                } else if (inEnd - in >= 8) {
                    acc |= LoadBigEndian64(in) >> accBits;
                    in += (63 - accBits) >> 3;
                    accBits |= 56;
                } else {
                    while (accBits <= 56 && in < inEnd) {
                        acc |= static_cast<uint64_t>(*in++) << (56 - accBits);
                        accBits += 8;
                    }
                    if (accBits < width)
                        return kEoi;
                }
            }
            const auto code = static_cast<int32_t>(acc >> (64 - width));
            acc <<= width;
            accBits -= width;
            return code;
        };
        // Copies len bytes from src to the end of the output; src lies before the end.
        auto copy = [&](int64_t src, int32_t len) {
            uint8_t* d = buf + filled;
            const uint8_t* s = buf + src;
            if (len <= 16) {
                uint64_t a, b;
                std::memcpy(&a, s, 8);
                std::memcpy(&b, s + 8, 8);
                std::memcpy(d, &a, 8);
                std::memcpy(d + 8, &b, 8);
            } else {
                std::memcpy(d, s, static_cast<size_t>(len));
            }
            filled += len;
        };
        while (filled < target) {
            int32_t code = readCode();
            if (code == kClear) {
                nextFree = kFirstFree;
                width = 9;
                do
                    code = readCode();
                while (code == kClear);
                if (code == kEoi) {
                    Ended = true;
                    break;
                }
                if (code > 255) {
                    ok = false;
                    break;
                }
                TableStart = prevPos = filled;
                buf[filled++] = static_cast<uint8_t>(code);
                prev = code;
                continue;
            }
            if (code == kEoi) {
                Ended = true;
                break;
            }
            if (prev < 0) {
                // A strip that does not open with Clear: its first code defines nothing.
                if (code > 255) {
                    ok = false;
                    break;
                }
                prevPos = filled;
                buf[filled++] = static_cast<uint8_t>(code);
                prev = code;
                continue;
            }
            if (code > nextFree || nextFree >= kTableSize) {
                ok = false;
                break;
            }
            const int32_t prevLength = Length[prev];
            const int64_t at = filled;
            if (code < nextFree) {
                copy(Pos[code], Length[code]);
            } else {
                // The code being defined: the previous string and its own first byte.
                copy(prevPos, prevLength);
                buf[filled++] = buf[prevPos];
            }
            // The new entry is the previous string followed by this code's first byte, which
            // is where the previous code's output was written.
            Pos[nextFree] = prevPos;
            Length[nextFree] = static_cast<uint16_t>(prevLength + 1);
            ++nextFree;
            // The width changes one code early, as TIFF writers do.
            if (nextFree == 511)
                width = 10;
            else if (nextFree == 1023)
                width = 11;
            else if (nextFree == 2047)
                width = 12;
            prev = code;
            prevPos = at;
        }
        Filled = filled;
        In = in;
        Acc = acc;
        AccBits = accBits;
        Prev = prev;
        PrevPos = prevPos;
        NextFree = nextFree;
        Width = width;
        return ok;
    }

    uint8_t* NextRow()
    {
        if (Error)
            return nullptr;
        if (Served)
            RowStart += RowLength;
        Served = true;
        if (Ended) {
            // Rows past the end of the strip are zeros.
            Filled = std::max(Filled, RowStart);
        }
        MakeRoom();
        if (!Ended && !Decode(RowStart + RowLength)) {
            Error = true;
            return nullptr;
        }
        uint8_t* row = Buffer.get() + RowStart;
        if (Filled < RowStart + RowLength)  // the strip ended inside this row
            std::memset(Buffer.get() + Filled, 0, static_cast<size_t>(RowStart + RowLength - Filled));
        return row;
    }
};

}  // namespace

uint8_t* TiffLzwDecompressBounded(const uint8_t* data, int64_t dataLength, int32_t rowLength, void** state)
{
    if (!state)
        return nullptr;
    auto* decoder = static_cast<TLzwDecoder*>(*state);
    if (!data) {
        delete decoder;
        *state = nullptr;
        return nullptr;
    }
    if (decoder)
        return decoder->NextRow();
    if (rowLength < 1 || rowLength > kMaxRowLength || dataLength < 0)
        return nullptr;
    decoder = new (std::nothrow) TLzwDecoder(data, dataLength, rowLength);
    if (!decoder)
        return nullptr;
    *state = decoder;
    return decoder->NextRow();
}

uint8_t* TiffLzwDecompress(uint8_t* data, int32_t length, void** state)
{
    return TiffLzwDecompressBounded(data, std::numeric_limits<int64_t>::max(), length, state);
}

namespace {

constexpr int32_t kLastCode = 4093;  // past this the table starts over
// Open addressing over a power of two at most half full: an entry is (code << 20) | (prefix << 8)
// | byte, and codes of entries are at least kFirstFree, so 0 marks a free slot.
constexpr int kHashBits = 13;
constexpr uint32_t kHashMask = (1u << kHashBits) - 1;
// Coded bytes gather here before they reach the stream in one write.
constexpr int kOutSize = 16384;

// A hashing LZW encoder for one strip. The loop works on local copies: stores of output bytes
// could otherwise alias every member.
struct TTiffLzwEncoder {
    TStream* Stream = nullptr;
    int Width = 9;
    int32_t MaxCode = 511;
    int32_t NextFree = kFirstFree;
    uint64_t Acc = 0;  // filled from the top
    int AccBits = 0;
    int32_t PrefixCode = -1;  // none before the first byte
    int OutCount = 0;
    uint32_t Hash[1u << kHashBits];
    uint8_t Out[kOutSize];

    explicit TTiffLzwEncoder(TStream* stream) : Stream(stream)
    {
        std::memset(Hash, 0, sizeof(Hash));
        uint8_t* out = Out;
        PutCode(out, kClear);
        OutCount = int(out - Out);
    }

    static uint32_t SlotOf(uint32_t entry) { return (entry * 0x9E3779B1u) >> (32 - kHashBits); }

    void FlushOut(uint8_t*& out)
    {
        if (out > Out && Stream)
            Stream->Write(Out, out - Out);
        out = Out;
    }

    // Appends a code of the current width, then widens the code one code early, as TIFF
    // readers expect: once the next free code reaches the largest the width can hold.
    void PutCode(uint8_t*& out, int32_t code)
    {
        Acc |= static_cast<uint64_t>(code) << (64 - AccBits - Width);
        AccBits += Width;
        if (AccBits >= 32) {
            const uint32_t word = __builtin_bswap32(static_cast<uint32_t>(Acc >> 32));
            std::memcpy(out, &word, 4);
            out += 4;
            Acc <<= 32;
            AccBits -= 32;
            if (out >= Out + kOutSize - 4)
                FlushOut(out);
        }
        if (code == kClear) {
            Width = 9;
            MaxCode = 511;
        } else if (NextFree >= MaxCode && Width < 12) {
            ++Width;
            MaxCode = Width == 12 ? 4095 : (1 << Width) - 1;
        }
    }

    void Encode(const uint8_t* data, int32_t count)
    {
        if (count <= 0)
            return;
        int32_t i = 0;
        if (PrefixCode < 0)
            PrefixCode = data[i++];
        uint32_t prefix = static_cast<uint32_t>(PrefixCode);
        uint8_t* out = Out + OutCount;
        uint32_t* const hash = Hash;
        for (; i < count; ++i) {
            const uint32_t c = data[i];
            const uint32_t key = (prefix << 8) | c;
            uint32_t slot = SlotOf(key);
            uint32_t e;
            while ((e = hash[slot]) != 0) {
                if ((e & 0xFFFFF) == key)
                    break;
                slot = (slot + 1) & kHashMask;
            }
            if (e != 0) {
                prefix = e >> 20;
                continue;
            }
            PutCode(out, static_cast<int32_t>(prefix));
            prefix = c;
            if (NextFree <= kLastCode) {
                hash[slot] = (static_cast<uint32_t>(NextFree) << 20) | key;
                ++NextFree;
            } else {
                std::memset(hash, 0, sizeof(Hash));
                NextFree = kFirstFree;
                PutCode(out, kClear);
            }
        }
        PrefixCode = static_cast<int32_t>(prefix);
        OutCount = int(out - Out);
    }

    void Finish()
    {
        uint8_t* out = Out + OutCount;
        if (PrefixCode >= 0)
            PutCode(out, PrefixCode);
        PutCode(out, kEoi);
        while (AccBits > 0) {
            *out++ = static_cast<uint8_t>(Acc >> 56);
            Acc <<= 8;
            AccBits -= 8;
        }
        FlushOut(out);
        OutCount = 0;
    }
};

}  // namespace

void TiffLzwCompress(uint8_t* data, int32_t count, TStream* stream, void** state)
{
    if (!state)
        return;
    auto* encoder = static_cast<TTiffLzwEncoder*>(*state);
    if (!data) {
        if (encoder) {
            encoder->Finish();
            delete encoder;
            *state = nullptr;
        }
        return;
    }
    if (!encoder) {
        encoder = new TTiffLzwEncoder(stream);
        *state = encoder;
    }
    encoder->Encode(data, count);
}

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
constexpr int32_t kLongestString = kTableSize;
// Row lengths above this are not images any reader here allocates.
constexpr int32_t kMaxRowLength = 1 << 30;

// One strip being decoded. Strings are kept as prefix code plus last byte, with their length
// and first byte, and written backwards into the output buffer.
struct TLzwDecoder {
    const uint8_t* Data = nullptr;
    int64_t EndBits = 0;
    int64_t BitPos = 0;
    int32_t RowLength = 0;
    std::vector<uint8_t> Buffer;  // a row plus the longest string one code stands for
    int32_t Buffered = 0;
    bool Served = false;  // a row was handed out and must be dropped on the next call
    int32_t Prev = -1;
    int32_t NextFree = kFirstFree;
    int Width = 9;
    bool Ended = false;
    bool Error = false;
    uint16_t Prefix[kTableSize + 1];
    uint8_t Suffix[kTableSize + 1];
    uint8_t First[kTableSize + 1];
    uint16_t Length[kTableSize + 1];

    TLzwDecoder(const uint8_t* data, int64_t dataLength, int32_t rowLength)
        : Data(data), RowLength(rowLength)
    {
        EndBits = dataLength > std::numeric_limits<int64_t>::max() / 8 ? std::numeric_limits<int64_t>::max()
                                                                        : dataLength * 8;
        Buffer.assign(static_cast<size_t>(rowLength) + kLongestString + 1, 0);
        for (int32_t i = 0; i < 256; ++i) {
            Prefix[i] = 0;
            Suffix[i] = First[i] = static_cast<uint8_t>(i);
            Length[i] = 1;
        }
        ResetTable();
    }

    void ResetTable()
    {
        NextFree = kFirstFree;
        Width = 9;
    }

    // A code of the current width, or EOI when the strip's data is used up.
    int32_t ReadCode()
    {
        if (BitPos + Width > EndBits)
            return kEoi;
        int32_t code = 0;
        for (int i = 0; i < Width; ++i, ++BitPos)
            code = (code << 1) | ((Data[BitPos >> 3] >> (7 - (BitPos & 7))) & 1);
        return code;
    }

    void Output(int32_t code)
    {
        const int32_t len = Length[code];
        uint8_t* out = Buffer.data() + Buffered;
        for (int32_t i = len - 1; i >= 0; --i) {
            out[i] = Suffix[code];
            code = Prefix[code];
        }
        Buffered += len;
    }

    bool Add(int32_t prefix, uint8_t last)
    {
        if (NextFree >= kTableSize)
            return false;
        Prefix[NextFree] = static_cast<uint16_t>(prefix);
        Suffix[NextFree] = last;
        First[NextFree] = First[prefix];
        Length[NextFree] = static_cast<uint16_t>(Length[prefix] + 1);
        ++NextFree;
        // The width changes one code early, as TIFF writers do.
        if (NextFree == 511)
            Width = 10;
        else if (NextFree == 1023)
            Width = 11;
        else if (NextFree == 2047)
            Width = 12;
        return true;
    }

    // Decodes one code into the buffer; false on a damaged stream.
    bool Step()
    {
        int32_t code = ReadCode();
        if (code == kClear) {
            ResetTable();
            do
                code = ReadCode();
            while (code == kClear);
            if (code == kEoi) {
                Ended = true;
                return true;
            }
            if (code > 255)
                return false;
            Output(code);
            Prev = code;
            return true;
        }
        if (code == kEoi) {
            Ended = true;
            return true;
        }
        if (Prev < 0) {
            // A strip that does not open with Clear: its first code defines nothing.
            if (code > 255)
                return false;
            Output(code);
            Prev = code;
            return true;
        }
        if (code < NextFree) {
            Output(code);
            if (!Add(Prev, First[code]))
                return false;
        } else if (code == NextFree) {
            if (!Add(Prev, First[Prev]))
                return false;
            Output(code);
        } else {
            return false;
        }
        Prev = code;
        return true;
    }

    uint8_t* NextRow()
    {
        if (Error)
            return nullptr;
        if (Served) {
            if (Buffered > RowLength) {
                std::memmove(Buffer.data(), Buffer.data() + RowLength, static_cast<size_t>(Buffered - RowLength));
                Buffered -= RowLength;
            } else {
                Buffered = 0;
            }
        }
        while (Buffered < RowLength && !Ended) {
            if (!Step()) {
                Error = true;
                return nullptr;
            }
        }
        if (Buffered < RowLength)  // the strip ended inside this row
            std::memset(Buffer.data() + Buffered, 0, static_cast<size_t>(RowLength - Buffered));
        Served = true;
        return Buffer.data();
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

constexpr int32_t kHashSize = 5003;
constexpr int kHashShift = 4;
constexpr int32_t kLastCode = 4093;  // past this the table starts over
constexpr int kBlockSize = 254;

// A hashing LZW encoder for one strip.
struct TLzwEncoder {
    struct TSlot {
        int32_t Key;
        uint16_t Code;
    };

    TStream* Stream = nullptr;
    int Width = 9;
    int32_t MaxCode = 511;
    int32_t NextFree = kFirstFree;
    bool Cleared = false;
    uint32_t Acc = 0;  // filled from the top
    int AccBits = 0;
    uint8_t Block[kBlockSize];
    int BlockCount = 0;
    int32_t PrefixCode = -1;  // none before the first byte
    TSlot Hash[kHashSize];

    explicit TLzwEncoder(TStream* stream) : Stream(stream)
    {
        ClearHash();
        PutCode(kClear);
    }

    void ClearHash()
    {
        for (auto& slot : Hash)
            slot.Key = -1;
    }

    void FlushBlock()
    {
        if (BlockCount > 0 && Stream)
            Stream->Write(Block, BlockCount);
        BlockCount = 0;
    }

    void PutCode(int32_t code)
    {
        Acc |= static_cast<uint32_t>(code) << (32 - AccBits - Width);
        AccBits += Width;
        while (AccBits >= 8) {
            Block[BlockCount++] = static_cast<uint8_t>(Acc >> 24);
            Acc <<= 8;
            AccBits -= 8;
            if (BlockCount > kBlockSize - 1)
                FlushBlock();
        }
        if (Cleared) {
            Width = 9;
            MaxCode = 511;
            Cleared = false;
        } else if (NextFree >= MaxCode && Width < 12) {
            ++Width;
            MaxCode = Width == 12 ? 4095 : (1 << Width) - 1;
        }
    }

    void Encode(const uint8_t* data, int32_t count)
    {
        for (int32_t i = 0; i < count; ++i) {
            const int32_t c = data[i];
            if (PrefixCode < 0) {
                PrefixCode = c;
                continue;
            }
            const int32_t key = (c << 12) + PrefixCode;
            int32_t slot = (c << kHashShift) ^ PrefixCode;
            if (Hash[slot].Key == key) {
                PrefixCode = Hash[slot].Code;
                continue;
            }
            if (Hash[slot].Key >= 0) {
                const int32_t step = slot == 0 ? 1 : kHashSize - slot;
                bool found = false;
                do {
                    slot -= step;
                    if (slot < 0)
                        slot += kHashSize;
                    if (Hash[slot].Key == key) {
                        found = true;
                        break;
                    }
                } while (Hash[slot].Key >= 0);
                if (found) {
                    PrefixCode = Hash[slot].Code;
                    continue;
                }
            }
            PutCode(PrefixCode);
            PrefixCode = c;
            if (NextFree <= kLastCode) {
                Hash[slot].Key = key;
                Hash[slot].Code = static_cast<uint16_t>(NextFree++);
            } else {
                ClearHash();
                NextFree = kFirstFree;
                Cleared = true;
                PutCode(kClear);
            }
        }
    }

    void Finish()
    {
        if (PrefixCode >= 0)
            PutCode(PrefixCode);
        PutCode(kEoi);
        if (AccBits > 0)
            Block[BlockCount++] = static_cast<uint8_t>(Acc >> 24);
        FlushBlock();
    }
};

}  // namespace

void TiffLzwCompress(uint8_t* data, int32_t count, TStream* stream, void** state)
{
    if (!state)
        return;
    auto* encoder = static_cast<TLzwEncoder*>(*state);
    if (!data) {
        if (encoder) {
            encoder->Finish();
            delete encoder;
            *state = nullptr;
        }
        return;
    }
    if (!encoder) {
        encoder = new TLzwEncoder(stream);
        *state = encoder;
    }
    encoder->Encode(data, count);
}

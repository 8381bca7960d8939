/*
 * Walks JPEG streams marker by marker, without decoding the picture, to find where a JPEG begins,
 * how many bytes it takes, which ICC profile it carries and roughly what quality it was saved at.
 * The walks share one pattern: look for FF, read the marker byte, then read the big-endian length
 * and either step over the segment or take its payload. The start, length and profile functions
 * put the stream position back; the quality estimate reads on from the current position and leaves
 * the stream where it stopped.
 */
#include "codecs/JpegStream.h"

#include "imaging/CoreServices.h"
#include "imaging/TIEICC.h"
#include "imaging/TIOParamsVals.h"
#include "platform/core/Streams.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int32_t kScanBuffer = 8192;

// Reads one byte; false at the end of the data.
bool ReadOneByte(TStream& s, uint8_t& b)
{
    return s.Read(&b, 1) == 1;
}

// A 16-bit big-endian segment length; false at the end of the data.
bool ReadLength(TStream& s, int32_t& length)
{
    uint8_t b[2];
    if (s.Read(b, 2) != 2)
        return false;
    length = (b[0] << 8) | b[1];
    return true;
}

// Moves past the rest of a segment whose length field was just read.
void SkipSegment(TStream& s, int32_t length)
{
    // The length counts its own two bytes, which are already read, so a length of 2 moves nowhere.
    s.Seek(length - 2, TSeekOrigin::soCurrent);
}

// Markers that carry no length: the fill byte, restarts, SOI and byte-stuffing (00 to BF).
bool IsStandalone(uint8_t m)
{
    return m <= 0xBF || (m >= 0xD0 && m <= 0xD8) || m == 0xFF;
}

// Round to nearest, halves to even, independent of the floating-point mode.
int32_t RoundHalfEven(double v)
{
    const double f = std::floor(v);
    const double d = v - f;
    if (d > 0.5)
        return static_cast<int32_t>(f) + 1;
    if (d < 0.5)
        return static_cast<int32_t>(f);
    // Exactly half way: 2.5 has the even floor 2 and stays 2, while 3.5 has the odd floor 3 and
    // becomes 4.
    const auto i = static_cast<int64_t>(f);
    return static_cast<int32_t>((i % 2 == 0) ? i : i + 1);
}

// Example tables of ITU-T T.81 Annex K (K.1 luminance, K.2 chrominance), in zigzag order.
constexpr uint8_t kLuminanceRef[64] = {
    16, 11, 12, 14, 12, 10, 16, 14, 13, 14, 18, 17, 16, 19, 24, 40, 26, 24, 22, 22, 24, 49,
    35, 37, 29, 40, 58, 51, 61, 60, 57, 51, 56, 55, 64, 72, 92, 78, 64, 68, 87, 69, 55, 56,
    80, 109, 81, 87, 95, 98, 103, 104, 103, 62, 77, 113, 121, 112, 100, 120, 92, 101, 103, 99};
constexpr uint8_t kChrominanceRef[64] = {
    17, 18, 18, 24, 21, 24, 47, 26, 26, 47, 99, 66, 56, 66, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

}  // namespace

// Looks for FF D8 FF beginning within the first 100 bytes from the current position. Returns a
// position in the stream, not an offset from where the search began, or -1.
int64_t FindJpegStart(TStream& stream)
{
    const int64_t start = stream.Position();
    // Two bytes more than the 100 start places, so that a match at the last one can be tested
    // whole.
    uint8_t buf[102] = {};
    const int64_t got = stream.Read(buf, sizeof buf);
    stream.SetPosition(start);
    for (int64_t p = 0; p < 100 && p + 2 < got; ++p)
        if (buf[p] == 0xFF && buf[p + 1] == 0xD8 && buf[p + 2] == 0xFF)
            return start + p;
    return -1;
}

// Counts the bytes from the current position through the end-of-image marker, or to the end of the
// data when there is none.
uint32_t GetJpegStreamLength(TStream& stream)
{
    const int64_t start = stream.Position();
    int64_t end = start;
    {
        TIEBufferedReadStream s(stream, kScanBuffer);
        uint8_t b = 0;
        while (ReadOneByte(s, b)) {
            if (b != 0xFF)
                continue;
            uint8_t m = 0;
            if (!ReadOneByte(s, m))
                break;
            if (m == 0xD9)
                break;
            // Stepping over whole segments keeps the FF D9 of a thumbnail inside an APP1 block
            // from being taken for the end. In the scan data a stuffed FF 00 or a restart marker
            // matches neither test, and the search goes on.
            if ((m >= 0xC0 && m <= 0xCF) || (m >= 0xDA && m <= 0xFE)) {
                int32_t length = 0;
                if (!ReadLength(s, length))
                    break;
                SkipSegment(s, length);
            }
        }
        // A segment length can point past the end of the data, so the position is capped at the
        // size.
        end = std::min(s.Position(), s.Size());
    }
    // Set after the buffered reader is gone, so nothing it does to the underlying stream can move
    // the position again.
    stream.SetPosition(start);
    return static_cast<uint32_t>(std::max<int64_t>(0, end - start));
}

void ReadJpegICCProfile(TStream& stream, TIOParamsVals& params)
{
    const int64_t start = stream.Position();
    std::vector<std::vector<uint8_t>> chunks;  // index = sequence number - 1
    int64_t total = 0;
    int32_t read = 0;
    {
        TIEBufferedReadStream s(stream, kScanBuffer);
        uint8_t b = 0;
        bool done = false;
        while (!done && ReadOneByte(s, b)) {
            if (b != 0xFF)
                continue;
            uint8_t m = 0;
            if (!ReadOneByte(s, m))
                break;
            if (IsStandalone(m))
                continue;
            // C4, C8 and CC lie in the frame header range but are not frame headers, so the walk
            // steps over them.
            if (m == 0xD9 || (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC))
                break;  // the profile must come before the frame header
            int32_t length = 0;
            if (!ReadLength(s, length))
                break;
            if (m != 0xE2) {
                SkipSegment(s, length);
                continue;
            }
            // A shorter length would make the payload size below negative.
            if (length < 2)
                break;
            std::vector<uint8_t> data(static_cast<size_t>(length - 2));
            if (s.Read(data.data(), length - 2) != length - 2)
                break;
            // The 12-byte signature, a sequence number and a chunk count make 14 bytes. Other APP2
            // data is passed over; its payload is already read, so the stream stands at the next
            // marker.
            if (data.size() < 14 || std::memcmp(data.data(), "ICC_PROFILE\0", 12) != 0)
                continue;
            const int32_t seq = data[12];
            const int32_t count = data[13];
            if (length < 16 || seq < 1 || seq > count)
                continue;  // a damaged chunk header: keep looking for good chunks
            if (static_cast<int32_t>(chunks.size()) < seq)
                chunks.resize(static_cast<size_t>(seq));
            // Stored by sequence number, so chunks that come as 2, 1 are still joined as 1, 2.
            chunks[static_cast<size_t>(seq - 1)].assign(data.begin() + 14, data.end());
            // 16 is the length field plus the 14 header bytes: a length of 65535 brings 65519
            // profile bytes.
            total += length - 16;
            ++read;
            if (read == count)
                done = true;
        }
    }
    stream.SetPosition(start);
    // Without profile data, params is left untouched.
    if (total <= 0)
        return;
    std::vector<uint8_t> profile;
    for (const auto& c : chunks)
        profile.insert(profile.end(), c.begin(), c.end());
    params.GetInputICC()->LoadFromBuffer(profile.data(), static_cast<int32_t>(profile.size()));
}

// Compares the tables of the first quantisation segment with the Annex K examples and turns the
// mean ratio back into a quality. Returns how many entries were filled, in order of appearance and
// not by table number; the rest of the 15 stay 0.
int32_t EstimateJpegQualities(TStream& stream, std::vector<int32_t>& qualities)
{
    qualities.assign(15, 0);
    int32_t n = 0;
    uint8_t b = 0;
    while (ReadOneByte(stream, b)) {
        if (b != 0xFF)
            continue;
        uint8_t m = 0;
        if (!ReadOneByte(stream, m) || m == 0xD9)
            break;
        if (IsStandalone(m))
            continue;
        int32_t length = 0;
        if (!ReadLength(stream, length))
            break;
        if (m != 0xDB) {
            SkipSegment(stream, length);
            continue;
        }
        int32_t remaining = length - 2;
        // One segment can hold several tables. A length of 132 leaves 130 bytes: two tables of one
        // header byte and 64 values each.
        while (remaining > 0) {
            uint8_t pq = 0;
            if (!ReadOneByte(stream, pq))
                return n;
            --remaining;
            // The high half of the byte gives the precision, 0 for one byte per value and
            // otherwise two, big-endian; the low half is the table number.
            const int32_t bytesPerValue = (pq >> 4) == 0 ? 1 : 2;
            const int32_t table = pq & 0x0F;
            uint8_t raw[128];
            if (stream.Read(raw, 64 * bytesPerValue) != 64 * bytesPerValue)
                return n;
            remaining -= 64 * bytesPerValue;
            // Tables other than 0 and 1 have no reference here; their bytes are already read, so
            // the loop moves on to the next table.
            const uint8_t* ref = table == 0 ? kLuminanceRef : table == 1 ? kChrominanceRef : nullptr;
            if (ref == nullptr)
                continue;
            double sum = 0;
            bool allOnes = true;
            for (int32_t i = 0; i < 64; ++i) {
                const int32_t v = bytesPerValue == 1 ? raw[i] : (raw[2 * i] << 8) | raw[2 * i + 1];
                sum += v * 100.0 / ref[i];
                allOnes = allOnes && v == 1;
            }
            const double mean = sum / 64;
            int32_t q = 100;
            // Inverts the libjpeg scaling, where the percentage is 5000/q below quality 50 and 200
            // - 2q from there on. A mean of 200 gives 25, a mean of 50 gives 75. A table of ones
            // is quality 100 by itself, since values cannot go below 1 and the formula would come
            // out lower.
            if (!allOnes)
                q = mean > 100 ? RoundHalfEven(5000 / mean) : RoundHalfEven((200 - mean) / 2);
            qualities[static_cast<size_t>(n++)] = q;
            // The vector has 15 places, and a long segment could hold more tables than that.
            if (n == 15)
                return n;
        }
        return n;  // only the first quantisation segment counts
    }
    return n;
}

/*
 * Tells the format of an image stream from its content. DetectStreamFileType tries the tests in a
 * fixed order and the first match wins, so the order is part of the result: several tests check
 * only a few plausible fields and would also accept other formats. The tests read from the
 * position where the stream stands on entry, and a TPositionKeeper puts it back when they finish.
 * Small helpers read exact byte counts, decode integers of either byte order and split text
 * headers into words.
 */
#include "io/IEDetect.h"

#include "io/IEFormats.h"
#include "platform/core/Errors.h"
#include "platform/core/Streams.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

namespace {

// Restores the stream position when the scope ends, whatever happened.
class TPositionKeeper {
public:
    // Notes the position at construction, so it must be made before the first read of a test.
    explicit TPositionKeeper(TStream& stream) : stream_(stream), pos_(stream.Position()) {}
    ~TPositionKeeper()
    {
        // An exception leaving a destructor would end the program, so the seek runs inside
        // CoreGuard.
        CoreGuard("detect", [&] { stream_.SetPosition(pos_); });
    }
    int64_t Start() const { return pos_; }
    void Rewind() { stream_.SetPosition(pos_); }

private:
    TStream& stream_;
    int64_t pos_;
};

// Reads exactly count bytes at the position; false when fewer are there.
bool ReadExact(TStream& stream, void* buffer, int64_t count)
{
    return stream.Read(buffer, count) == count;
}

// Decoders for unaligned bytes: 01 02 gives 0x0201 in Le16 and 0x0102 in Be16. In the 32-bit ones
// the top byte is widened to unsigned first, as shifting it by 24 in a plain int could run into
// the sign bit.
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t Le32(const uint8_t* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint32_t Be32(const uint8_t* p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

// The first bytes read as text up to their first zero byte, compared with text: the stream
// headers "JFIF", "TIFF", "PCX2" are followed by a zero byte.
bool TextUpToZero(const uint8_t* bytes, size_t count, const char* text)
{
    size_t n = 0;
    while (n < count && bytes[n] != 0)
        ++n;
    // The zero byte has to lie within count, so count must be at least one more than the text's
    // length: "JFIF" needs 5. Without a zero, n reaches count and the answer is false.
    return n < count && n == std::strlen(text) && std::memcmp(bytes, text, n) == 0;
}

// Icons and cursors share one layout, a 6-byte header and 16 bytes for each image, and differ in
// the type number, 1 or 2. The header and one entry fill 22 bytes, so a stream has to be longer
// than that to hold image data.
bool IsIcoOrCur(TStream& stream, uint16_t type)
{
    if (stream.Size() <= 22)
        return false;
    TPositionKeeper keep(stream);
    uint8_t h[6];
    if (!ReadExact(stream, h, 6) || Le16(h) != 0 || Le16(h + 2) != type || Le16(h + 4) == 0)
        return false;
    const int count = Le16(h + 4);
    for (int i = 0; i < count; ++i) {
        uint8_t e[16];
        if (!ReadExact(stream, e, 16))
            return false;
        const int64_t after = stream.Position();
        // Image data cannot begin before the end of the entry that names it. In a file with one
        // image the entry ends at 22, so an offset of 21 is refused and 22 accepted.
        if (e[3] != 0 || Le32(e + 8) == 0 || static_cast<int64_t>(Le32(e + 12)) < after)
            return false;
    }
    return true;
}

// Byte reader over a stream for the header token scan, bounded so that a large file without
// a header does not keep the scan going.
class TTokenReader {
public:
    explicit TTokenReader(TStream& stream) : stream_(stream) {}
    // -1 at the end of the data or past the scan limit.
    int Next()
    {
        if (pos_ == len_) {
            // The limit is checked before a refill, so bytes already in the buffer are still
            // handed out. With full reads it allows 256 buffers of 4096 bytes.
            if (scanned_ >= kScanLimit)
                return -1;
            // A negative read result counts as no data; turned into size_t unchanged, it would
            // look like a huge length.
            len_ = static_cast<size_t>(std::max<int64_t>(0, stream_.Read(buf_, sizeof buf_)));
            pos_ = 0;
            scanned_ += len_;
            if (len_ == 0)
                return -1;
        }
        return buf_[pos_++];
    }
    // A header token: a comment (the "#" and the rest of its line), an alphanumeric word
    // (overlong words, which are neither a number nor a magic, come back as "~"), or empty at
    // the end of the data.
    struct TToken {
        bool comment = false;
        std::string text;
    };
    // Skips whatever is neither "#" nor alphanumeric, then collects one word. Next gives values
    // from 0 to 255, which isalnum accepts without a cast.
    TToken Token()
    {
        TToken t;
        int c;
        while ((c = Next()) >= 0) {
            if (c == '#') {
                while ((c = Next()) >= 0 && c != '\n' && c != '\r') {
                }
                t.comment = true;
                return t;
            }
            if (std::isalnum(c))
                break;
        }
        if (c < 0)
            return t;
        t.text += static_cast<char>(c);
        bool overlong = false;
        while ((c = Next()) >= 0 && std::isalnum(c)) {
            // An overlong word is still read to its end, so that its tail does not come back as a
            // separate token.
            if (t.text.size() < 32)
                t.text += static_cast<char>(c);
            else
                overlong = true;
        }
        if (overlong)
            t.text.assign(1, '~');
        return t;
    }
    // The next token that is not a comment, read as an integer (-1 when it is not one).
    int64_t Number(int& tokens)
    {
        for (;;) {
            // The caller's counter runs on across calls and counts comments too, so a header made
            // of endless comment lines gives up after 501 tokens.
            if (++tokens > 501)
                return -1;
            const TToken t = Token();
            if (t.comment)
                continue;
            // Eighteen digits fit in an int64_t, so the sum below cannot overflow.
            if (t.text.empty() || t.text.size() > 18)
                return -1;
            int64_t v = 0;
            for (char ch : t.text) {
                if (!std::isdigit(static_cast<unsigned char>(ch)))
                    return -1;
                v = v * 10 + (ch - '0');
            }
            return v;
        }
    }

private:
    static constexpr size_t kScanLimit = 1 << 20;
    TStream& stream_;
    uint8_t buf_[4096];
    size_t pos_ = 0, len_ = 0, scanned_ = 0;
};

}  // namespace

// The format tests below are weak so that a codec defining its own test takes over.

[[gnu::weak]] bool IsTiffStream(TStream& stream)
{
    // Goes by the byte order mark and by the directory offset in bytes 4 to 7, which must lie
    // inside the stream; bytes 2 and 3 are not examined.
    const int64_t size = stream.Size();
    if (size <= 8)
        return false;
    TPositionKeeper keep(stream);
    uint8_t h[8];
    if (!ReadExact(stream, h, 8))
        return false;
    if (h[0] == 'I' && h[1] == 'I')
        return static_cast<int64_t>(Le32(h + 4)) < size;
    if (h[0] == 'M' && h[1] == 'M' && static_cast<int64_t>(Be32(h + 4)) < size) {
        uint8_t b8 = 0;
        stream.SetPosition(8);
        return ReadExact(stream, &b8, 1) && b8 != 0xBA;
    }
    return false;
}

// Accepts a TIFF whose first directory has an entry with tag 50706, type 1 and count 4. Later
// directories are not searched.
[[gnu::weak]] bool IsDngStream(TStream& stream)
{
    TPositionKeeper keep(stream);
    uint8_t h[8];
    if (!ReadExact(stream, h, 8))
        return false;
    const bool intel = h[0] == 'I' && h[1] == 'I';
    if (!intel && !(h[0] == 'M' && h[1] == 'M'))
        return false;
    auto u16 = [&](const uint8_t* p) { return intel ? Le16(p) : Be16(p); };
    auto u32 = [&](const uint8_t* p) { return intel ? Le32(p) : Be32(p); };
    // The directory offset counts from where the stream stood on entry. The sum is made in 64
    // bits, so a large offset cannot wrap round and pass the size check.
    const int64_t ifd = keep.Start() + u32(h + 4);
    if (ifd + 2 > stream.Size())
        return false;
    stream.SetPosition(ifd);
    uint8_t c[2];
    if (!ReadExact(stream, c, 2))
        return false;
    const int count = u16(c);
    for (int i = 0; i < count; ++i) {
        // Directory entries take 12 bytes: tag at 0, type at 2, count at 4 and the value at 8,
        // which is not needed here.
        uint8_t e[12];
        if (!ReadExact(stream, e, 12))
            return false;
        if (u16(e) == 50706 && u16(e + 2) == 1 && u32(e + 4) == 4)
            return true;
    }
    return false;
}

[[gnu::weak]] bool IsPngStream(TStream& stream)
{
    TPositionKeeper keep(stream);
    uint8_t h[8];
    return ReadExact(stream, h, 8) && h[0] == 0x89 && h[1] == 'P' && h[2] == 'N' && h[3] == 'G';
}

[[gnu::weak]] bool IsIcoStream(TStream& stream)
{
    return IsIcoOrCur(stream, 1);
}

[[gnu::weak]] bool IsCurStream(TStream& stream)
{
    return IsIcoOrCur(stream, 2);
}

[[gnu::weak]] bool IsTgaStream(TStream& stream)
{
    TPositionKeeper keep(stream);
    uint8_t h[18];
    if (!ReadExact(stream, h, 18))
        return false;
    // TGA has no signature at its start, so the test asks whether the image type, depth, colour
    // map flag, width and height are plausible. Other formats can pass by chance, which is why its
    // place in the detection order matters.
    const uint8_t type = h[2], depth = h[16], mapType = h[1];
    const bool typeOk = type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11;
    const bool depthOk = depth == 1 || depth == 4 || depth == 8 || depth == 16 || depth == 24 || depth == 32;
    return typeOk && depthOk && mapType <= 1 && Le16(h + 12) != 0 && Le16(h + 14) != 0;
}

// Accepts "P1" to "P6" followed by a width and a height. For "P6", a comment line, then "640 480",
// the tokens count 1, 2, 3 and 4, and the sizes read are 640 and 480.
[[gnu::weak]] bool IsPnmStream(TStream& stream)
{
    TPositionKeeper keep(stream);
    TTokenReader reader(stream);
    int tokens = 0;
    std::string magic;
    while (++tokens <= 501) {
        const auto t = reader.Token();
        if (!t.comment) {
            magic = t.text;
            break;
        }
    }
    if (magic.size() != 2 || magic[0] != 'P' || magic[1] < '1' || magic[1] > '6')
        return false;
    int64_t width = 0;
    // A width of 0 is passed over and the next number tried; -1 for a bad token or the spent token
    // budget ends the loop.
    while (width == 0 && tokens <= 501)
        width = reader.Number(tokens);
    int64_t height = reader.Number(tokens);
    if (height == 0 && magic[1] != '1' && magic[1] != '4')
        height = reader.Number(tokens);
    // The maxval that follows for the other kinds is not examined.
    return width >= 1 && height >= 1;
}

[[gnu::weak]] int64_t FindJpegStart(TStream& stream)
{
    TPositionKeeper keep(stream);
    // A start is looked for at offsets 0 to 99 and its mark takes three bytes, so the last try
    // reaches byte 101 and needs 102 bytes.
    uint8_t b[102];
    const int64_t got = std::max<int64_t>(0, stream.Read(b, sizeof b));
    // The result is a position in the stream, not an offset from the entry position. It can be 0,
    // so callers must compare it with -1 or test for >= 0.
    for (int64_t p = 0; p < 100 && p + 2 < got; ++p)
        if (b[p] == 0xFF && b[p + 1] == 0xD8 && b[p + 2] == 0xFF)
            return keep.Start() + p;
    return -1;
}

[[gnu::weak]] bool IsJp2Stream(TStream& stream)
{
    TPositionKeeper keep(stream);
    uint8_t h[12];
    // The fixed 12-byte signature box: its own length, the type "jP" with two spaces, and the
    // bytes 0D 0A 87 0A.
    return ReadExact(stream, h, 12) && Be32(h) == 12 && Be32(h + 4) == 0x6A502020 && Be32(h + 8) == 0x0D0A870A;
}

[[gnu::weak]] bool IsJ2kStream(TStream& stream)
{
    TPositionKeeper keep(stream);
    uint8_t h[4];
    // A bare codestream without the JP2 boxes opens with the start marker FF4F, directly followed
    // by the size marker FF51.
    return ReadExact(stream, h, 4) && Be16(h) == 0xFF4F && Be16(h + 2) == 0xFF51;
}

[[gnu::weak]] bool TestDcxStream(TStream& stream)
{
    constexpr uint32_t kDcxMagic = 987654321;
    TPositionKeeper keep(stream);
    const int64_t size = stream.Size();
    uint8_t m[4];
    if (!ReadExact(stream, m, 4) || Le32(m) != kDcxMagic)
        return false;
    // Up to 1024 page offsets follow the magic number, ended by a zero or by the end of the data.
    // One offset at or past the stream's size refuses the file; an empty list is accepted.
    for (int i = 0; i < 1024; ++i) {
        uint8_t o[4];
        if (!ReadExact(stream, o, 4))
            break;
        const uint32_t offset = Le32(o);
        if (offset == 0)
            break;
        if (static_cast<int64_t>(offset) >= size)
            return false;
    }
    return true;
}

[[gnu::weak]] bool IsWmfStream(TStream& stream)
{
    TPositionKeeper keep(stream);
    uint8_t h[20];
    if (!ReadExact(stream, h, 20))
        return false;
    // A placeable metafile has 22 more bytes before the ordinary header, so they are skipped.
    // Otherwise the 20 bytes just read must be undone, as the ordinary header starts at the entry
    // position.
    if (Le32(h) == 0x9AC6CDD7)
        stream.SetPosition(keep.Start() + 22);
    else
        keep.Rewind();
    uint8_t m[18];
    return ReadExact(stream, m, 18) && Le16(m) == 1 && Le16(m + 2) == 9 && Le16(m + 16) == 0;
}

[[gnu::weak]] bool IsEmfStream(TStream& stream)
{
    TPositionKeeper keep(stream);
    uint8_t h[100];
    return ReadExact(stream, h, 100) && Le32(h) == 1 && Le32(h + 40) == 0x464D4520;
}

// This default recognises nothing, so ioRAW is reported only when another definition takes its
// place.
[[gnu::weak]] bool IsRawStream(TStream&)
{
    return false;
}

bool IEIsAVIStream(TStream& stream)
{
    TPositionKeeper keep(stream);
    uint8_t h[12];
    // Bytes 4 to 7 hold the RIFF size and are ignored. "RIFF" alone would not do, since WAV files
    // begin with it too.
    return ReadExact(stream, h, 12) && std::memcmp(h, "RIFF", 4) == 0 && std::memcmp(h + 8, "AVI ", 4) == 0;
}

// Returns the type of the first test that matches, or ioUnknown, which is also the value handed to
// CoreGuarded for a failure. The outer keeper brings the stream back to its entry position on
// every return.
int32_t DetectStreamFileType(TStream& stream)
{
    return CoreGuarded<int32_t>("detect", ioUnknown, [&]() -> int32_t {
        TPositionKeeper keep(stream);
        const int64_t size = stream.Size();
        // Shared by the header checks below and refilled by each head call, so no count passed to
        // head may exceed 128.
        uint8_t b[128];
        // Reads count bytes from the entry position; false when they are not all there.
        auto head = [&](int64_t count) {
            keep.Rewind();
            return ReadExact(stream, b, count);
        };
        if (size > 12 && head(12) && TextUpToZero(b, 5, "JFIF"))
            return ioJPEG;
        if (size > 13 && head(13) && std::memcmp(b, "GIF", 3) == 0)
            return ioGIF;
        if (size > 12 && head(12) && TextUpToZero(b, 5, "PCX2"))
            return ioPCX;
        if (size > 4 && head(4) && TextUpToZero(b, 4, "PCX"))
            return ioPCX;
        if (size > 14 && head(14) && Le16(b) == 0x4D42)
            return ioBMP;
        if (size > 128 && head(128) && b[0] == 0x0A && b[1] <= 5)
            return ioPCX;
        if (size > 12 && head(12) && TextUpToZero(b, 5, "TIFF"))
            return ioTIFF;
        keep.Rewind();
        // Each test restores the position itself; the rewinds guard against one that does not.
        if (IsTiffStream(stream)) {
            // A DNG passes the TIFF test as well. It is not reported as TIFF but goes on to the
            // tests below.
            keep.Rewind();
            if (!IsDngStream(stream))
                return ioTIFF;
        }
        keep.Rewind();
        if (size > 8 && IsPngStream(stream))
            return ioPNG;
        struct Step {
            bool (*test)(TStream&);
            int32_t id;
        };
        // Icons and cursors must come before TGA: their first bytes, 0 0 1 0 and 0 0 2 0, read as
        // a TGA without colour map and of type 1 or 2, so some would pass that test.
        const Step steps[] = {{IsIcoStream, ioICO}, {IsCurStream, ioCUR}, {IsTgaStream, ioTGA},
                              {IsPnmStream, ioPXM}};
        for (const Step& s : steps) {
            keep.Rewind();
            if (s.test(stream))
                return s.id;
        }
        keep.Rewind();
        // This test searches the first 100 offsets instead of only the start, so it follows the
        // formats above, whose heads might contain the same three bytes.
        if (FindJpegStart(stream) >= 0)
            return ioJPEG;
        const Step later[] = {{IsJp2Stream, ioJP2}, {IsJ2kStream, ioJ2K}, {IEIsAVIStream, ioAVI},
                              {TestDcxStream, ioDCX}, {IsWmfStream, ioWMF}, {IsEmfStream, ioEMF}};
        for (const Step& s : later) {
            keep.Rewind();
            if (s.test(stream))
                return s.id;
        }
        // Registered formats are asked after the built-in tests and so cannot override them. The
        // file type is passed along, which lets one test function serve several entries.
        for (int32_t i = 0; i < IEFileFormatsCount(); ++i) {
            const TIEFileFormatInfo* r = IEFileFormatAt(i);
            if (r == nullptr || r->TestFunction == nullptr)
                continue;
            keep.Rewind();
            if (r->TestFunction(stream, r->FileType))
                return r->FileType;
        }
        keep.Rewind();
        if (IsRawStream(stream))
            return ioRAW;
        return ioUnknown;
    });
}

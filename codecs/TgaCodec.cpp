/*
 * Reads and writes TGA pictures. Reading first looks for the optional extension area through a
 * footer at the end of the stream, then goes back and decodes header, identification text, colour
 * map and rows in file order through one block buffer, giving a 1-bit or 24-bit bitmap and, where
 * the file has one, an alpha mask. Writing picks a depth from the parameters, converts a copy of
 * the bitmap where needed and puts out the same parts, with the extension area and footer last.
 * The parameter object carries settings both ways. Reading reports failure by aborting the
 * progress object; writing collects it in a flag.
 */
#include "codecs/TgaCodec.h"

#include "codecs/WriterCopies.h"
#include "imaging/CoreServices.h"
#include "imaging/IEBitRoutines.h"
#include "imaging/IEConvert1bit.h"
#include "imaging/IENumeric.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEMask.h"
#include "imaging/TIEQuantizer.h"
#include "imaging/TIEView.h"
#include "imaging/TIOParamsVals.h"
#include "platform/core/ByteOrder.h"
#include "platform/core/Streams.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <string>

namespace {

using byteorder::Le16;
using byteorder::Le32;
using byteorder::PutLe16;
using byteorder::PutLe32;

constexpr int kTgaHeaderSize = 18;
constexpr int kFooterSize = 26;
constexpr int kExtensionSize = 495;
// The footer's signature; the file holds it with a zero byte after the dot.
constexpr char kSignature[] = "TRUEVISION-XFILE.";
constexpr int64_t kReadBlock = 1 << 20;
constexpr size_t kWriteBlock = 1 << 20;

// Extension area offsets.
constexpr int kExtAuthor = 2;
// Six 16-bit fields, which end where the job name begins: 367 + 12 = 379.
constexpr int kExtStamp = 367;  // month, day, year, hour, minute, second
constexpr int kExtJobName = 379;
// Four bytes: the first is not used here, then come red, green and blue.
constexpr int kExtKeyColour = 470;
constexpr int kExtAspect = 474;
constexpr int kExtGamma = 478;
constexpr int kExtTextField = 41;  // 40 characters and a zero byte

// ---------------------------------------------------------------------------------------------
// Dates: day counts from 30 December 1899 with the time of day as fraction.

const std::chrono::sys_days kTgaDateEpoch{std::chrono::year{1899} / std::chrono::December / 30};

// The local calendar day as a whole number without a time part. Read takes it as the date of a
// picture whose extension area supplies none.
TDateTime Today()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const std::chrono::year_month_day ymd{std::chrono::year{local.tm_year + 1900},
                                          std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)},
                                          std::chrono::day{static_cast<unsigned>(local.tm_mday)}};
    return static_cast<TDateTime>((std::chrono::sys_days{ymd} - kTgaDateEpoch).count());
}

// The stamp of an extension area; false for a combination that is no date and time.
bool StampToDate(int year, int month, int day, int hour, int minute, int second, TDateTime& out)
{
    if (month < 1 || month > 12 || day < 1 || day > 31 || year < 1 || year > 2499 || hour >= 24 || minute >= 60 ||
        second >= 60)
        return false;
    const std::chrono::year_month_day ymd{std::chrono::year{year}, std::chrono::month{unsigned(month)},
                                          std::chrono::day{unsigned(day)}};
    // Catches days a month does not have, such as 31 April, which pass the range test above.
    if (!ymd.ok())
        return false;
    // 18:00 on 1 January 1900 gives 2 + 64800 / 86400 = 2.75. Before the epoch the day count is
    // negative while the fraction still counts forwards; DateToStamp relies on that.
    const double days = static_cast<double>((std::chrono::sys_days{ymd} - kTgaDateEpoch).count());
    out = days + (hour * 3600 + minute * 60 + second) / 86400.0;
    return true;
}

// Month, day, year, hour, minute, second of a date; all 0 for one outside years 1 to 9999.
std::array<int, 6> DateToStamp(TDateTime date)
{
    std::array<int, 6> s{};
    if (!std::isfinite(date) || date < -693593.0 || date > 2958466.0)
        return s;
    // floor, not truncation: -1.25 is day -2 with 0.75 left, which is 18:00 on 28 December 1899.
    double days = std::floor(date);
    int64_t seconds = std::llround((date - days) * 86400.0);
    // Rounding can reach a full day: 0.999999 of a day is 86399.91 seconds, rounds to 86400 and
    // becomes 00:00:00 of the next day.
    if (seconds >= 86400) {
        seconds -= 86400;
        days += 1;
    }
    const std::chrono::year_month_day ymd{kTgaDateEpoch + std::chrono::days{static_cast<int64_t>(days)}};
    s[0] = static_cast<int>(unsigned(ymd.month()));
    s[1] = static_cast<int>(unsigned(ymd.day()));
    s[2] = static_cast<int>(ymd.year());
    s[3] = static_cast<int>(seconds / 3600);
    s[4] = static_cast<int>(seconds / 60 % 60);
    s[5] = static_cast<int>(seconds % 60);
    return s;
}

// A ratio of two 16-bit fields: value x 10000 over 10000 while that fits, else the largest
// denominator that keeps the numerator within 16 bits. 0 over 0 for values that have none.
void PutRatio(uint8_t* p, double value)
{
    uint32_t num = 0, den = 0;
    if (std::isfinite(value) && value > 0) {
        den = 10000;
        double n = std::trunc(value * den);
        // 2.2 fits as 22000 over 10000. 10 would need 100000, so the denominator becomes
        // floor(6553.5) = 6553 and the numerator 65530.
        if (n > 65535) {
            // For values above 65535 the quotient is below 1: the denominator is held at 1 and the
            // numerator stops at 65535.
            den = static_cast<uint32_t>(std::max(1.0, std::floor(65535 / value)));
            n = std::min(65535.0, std::trunc(value * den));
        }
        num = static_cast<uint32_t>(n);
        // Values below 0.0001 truncate to 0. With both halves 0 the field counts as unset, and
        // ReadExtension skips it.
        if (num == 0)
            den = 0;
    }
    PutLe16(p, num);
    PutLe16(p + 2, den);
}

// Takes the bytes before the first zero, or size bytes if there is none, so a field without a
// terminator is not read past its end.
std::string TextField(const uint8_t* p, size_t size)
{
    size_t n = 0;
    while (n < size && p[n] != 0)
        ++n;
    return std::string(reinterpret_cast<const char*>(p), n);
}

// ---------------------------------------------------------------------------------------------
// Reading

// The stream read in large blocks; never holds more than the stream has left.
class TTgaSource {
public:
    explicit TTgaSource(TStream& stream) : stream_(stream)
    {
        // The source reads ahead of what it hands out, so the stream's own position does not tell
        // how far decoding has come; Consumed does.
        const int64_t left = std::max<int64_t>(0, stream.Size() - stream.Position());
        // At least one byte even for an empty stream, so that Refill asks for something and can
        // notice the end.
        buffer_.resize(static_cast<size_t>(std::clamp<int64_t>(left, 1, kReadBlock)));
    }
    // Copies up to count bytes; fewer only where the stream ends.
    int64_t Read(void* dest, int64_t count)
    {
        auto* out = static_cast<uint8_t*>(dest);
        int64_t done = 0;
        while (done < count) {
            if (pos_ == fill_ && !Refill())
                break;
            const int64_t n = std::min(count - done, fill_ - pos_);
            std::memcpy(out + done, buffer_.data() + pos_, static_cast<size_t>(n));
            pos_ += n;
            done += n;
        }
        consumed_ += done;
        return done;
    }
    // The next byte, or -1 at the end.
    int Byte()
    {
        if (pos_ == fill_ && !Refill())
            return -1;
        ++consumed_;
        return buffer_[static_cast<size_t>(pos_++)];
    }
    // Bytes handed out so far.
    int64_t Consumed() const { return consumed_; }

private:
    bool Refill()
    {
        if (ended_)
            return false;
        fill_ = std::max<int64_t>(0, stream_.Read(buffer_.data(), static_cast<int64_t>(buffer_.size())));
        pos_ = 0;
        // A read that yields nothing, or a negative result, marks the end for good; the stream is
        // not asked again.
        ended_ = fill_ == 0;
        return !ended_;
    }

    TStream& stream_;
    std::vector<uint8_t> buffer_;
    int64_t pos_ = 0;
    int64_t fill_ = 0;
    int64_t consumed_ = 0;
    bool ended_ = false;
};

// The pending run-length packet; a packet that reaches past a row's end goes on in the next row,
// a run repeating the value it was read with.
struct TRlePacket {
    // Units still to be handed out, 0 to 128. At 0, DecodeRle reads a new packet header.
    int32_t left = 0;
    bool run = false;
    uint8_t value[4] = {};
};

// Decodes up to units units of unitBytes each into out; returns how many were decoded (fewer
// only where the data ends).
int64_t DecodeRle(TTgaSource& src, TRlePacket& packet, uint8_t* out, int64_t units, int unitBytes)
{
    int64_t done = 0;
    while (done < units) {
        if (packet.left == 0) {
            const int h = src.Byte();
            if (h < 0)
                break;
            // The low seven bits hold the count less one: 0x82 is a run of 3 units, 0x05 is 6
            // literal units.
            packet.left = (h & 0x7F) + 1;
            packet.run = (h & 0x80) != 0;
            // A run whose value is cut off is dropped whole; clearing left keeps a later call from
            // repeating a partial value.
            if (packet.run && src.Read(packet.value, unitBytes) < unitBytes) {
                packet.left = 0;
                break;
            }
        }
        // Takes what both the packet and the row allow: with 2 units missing in the row, a run of
        // 3 fills them and leaves 1 for the next call.
        const int64_t n = std::min<int64_t>(packet.left, units - done);
        uint8_t* o = out + done * unitBytes;
        if (packet.run) {
            if (unitBytes == 1) {
                std::memset(o, packet.value[0], static_cast<size_t>(n));
            } else {
                for (int64_t i = 0; i < n; ++i, o += unitBytes)
                    std::memcpy(o, packet.value, static_cast<size_t>(unitBytes));
            }
        } else {
            const int64_t want = n * unitBytes;
            const int64_t got = src.Read(o, want);
            // The data ended inside the literals: whole units are counted, a partial one at the
            // end is not.
            if (got < want) {
                packet.left = 0;
                return done + got / unitBytes;
            }
        }
        packet.left -= static_cast<int32_t>(n);
        done += n;
    }
    return done;
}

// Mirrors width packed pixels in place, the top bit of a byte being its leftmost pixel. Padding
// after the last pixel does not move: width 10 swaps 0 with 9, 1 with 8 and so on, and leaves bits
// 10 to 15 alone.
void ReverseBitOrder(uint8_t* row, int32_t width)
{
    for (int32_t a = 0, b = width - 1; a < b; ++a, --b) {
        const bool va = (row[a >> 3] >> (7 - (a & 7))) & 1;
        const bool vb = (row[b >> 3] >> (7 - (b & 7))) & 1;
        // Two bits that differ are exchanged by flipping both; equal bits need no work.
        if (va != vb) {
            row[a >> 3] ^= static_cast<uint8_t>(0x80 >> (a & 7));
            row[b >> 3] ^= static_cast<uint8_t>(0x80 >> (b & 7));
        }
    }
}

// Mirrors whole pixels and keeps the byte order inside them. DecodeRows uses it with 3 bytes for
// colour and 1 for alpha; the middle pixel of an odd width stays.
void ReversePixels(uint8_t* row, int32_t width, int bytes)
{
    for (int32_t a = 0, b = width - 1; a < b; ++a, --b)
        std::swap_ranges(row + a * bytes, row + (a + 1) * bytes, row + b * bytes);
}

// Decodes one picture. ReadHeader sets the size, depth and unit fields that the later steps depend
// on, and the header parts must be taken from the source in file order, so the order of calls in
// Read is fixed. The objects passed in are borrowed and must outlive the reader.
class TTgaReader {
public:
    TTgaReader(TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params, TIEIOProgress& progress)
        : stream_(stream), bitmap_(bitmap), params_(params), progress_(progress)
    {
    }
    void Read(bool noAlpha, std::unique_ptr<TIEMask>& alphaMask, bool paramsOnly);

private:
    void ReadExtension(int64_t start, int64_t size);
    bool ReadColourMap(TTgaSource& src, const uint8_t* h);
    // The header's fields after the 18 bytes h, and the identification text that follows them.
    void ReadHeader(TTgaSource& src, const uint8_t* h);
    // The colour map, the gray ramp or the starting palette; false for a map this reader cannot use.
    bool SetUpPalette(TTgaSource& src, const uint8_t* h);
    void SetPictureParams();
    // False when left bytes of data cannot code the picture or it cannot be allocated.
    bool AllocatePicture(int64_t left);
    // The alpha mask the file's alpha goes into, or none.
    TIEMask* PrepareAlpha(bool noAlpha, std::unique_ptr<TIEMask>& alphaMask);
    enum class TRows { Aborted, None, Some };
    TRows DecodeRows(TTgaSource& src, TIEMask* mask);
    // Turns units decoded units of a row into the picture row and the alpha row.
    void ConvertRow(const uint8_t* in, int64_t units, uint8_t* out, uint8_t* alpha) const;

    TStream& stream_;
    TIEBitmap* bitmap_;
    TIOParamsVals& params_;
    TIEIOProgress& progress_;
    int32_t width_ = 0;
    int32_t height_ = 0;
    int depth_ = 0;
    bool grayAlpha_ = false;  // a gray image of 16 bits: gray and alpha bytes
    bool rle_ = false;
    uint8_t descriptor_ = 0;
    int unitBytes_ = 1;     // bytes of one run-length unit
    int64_t rowUnits_ = 0;  // units in a row
    std::array<TRGB, 256> palette_{};
    // Alpha by palette index: 255 until a colour map with 32-bit entries supplies values.
    std::array<uint8_t, 256> paletteAlpha_{};
    bool paletteHasAlpha_ = false;
};

// Overwrites the defaults set by Read with what the extension area holds, and leaves them where
// the area is missing or a date or ratio is unusable. It moves the stream position, which Read
// sets back afterwards.
void TTgaReader::ReadExtension(int64_t start, int64_t size)
{
    // Too short to hold both a header and a footer, so there is no footer to look for.
    if (size - start < kTgaHeaderSize + kFooterSize)
        return;
    uint8_t footer[kFooterSize];
    stream_.SetPosition(size - kFooterSize);
    if (stream_.Read(footer, kFooterSize) != kFooterSize)
        return;
    // The field is 18 bytes long with its closing zero; TextField stops at that zero, which leaves
    // 17 characters to compare.
    if (TextField(footer + 8, sizeof kSignature) != kSignature)
        return;
    const uint32_t offset = Le32(footer);
    // An area that does not lie wholly inside the stream is not read.
    if (offset == 0 || static_cast<int64_t>(offset) + kExtensionSize > size - start)
        return;
    uint8_t e[kExtensionSize];
    // The offset counts from the start of the picture, which need not be the start of the stream.
    stream_.SetPosition(start + offset);
    if (stream_.Read(e, kExtensionSize) != kExtensionSize)
        return;
    params_.TGA_AUTHOR = TextField(e + kExtAuthor, kExtTextField);
    TDateTime stamp = 0;
    const uint8_t* s = e + kExtStamp;
    // The file stores month, day, year, while StampToDate takes the year first. A stamp of zeros
    // fails its month test, and the date stays today's.
    if (StampToDate(Le16(s + 4), Le16(s), Le16(s + 2), Le16(s + 6), Le16(s + 8), Le16(s + 10), stamp))
        params_.TGA_DATE = stamp;
    params_.TGA_IMAGENAME = TextField(e + kExtJobName, kExtTextField);
    // Stored as red, green, blue, while TRGB is filled blue first.
    params_.TGA_BACKGROUND = TRGB{e[kExtKeyColour + 3], e[kExtKeyColour + 2], e[kExtKeyColour + 1]};
    const uint16_t an = Le16(e + kExtAspect), ad = Le16(e + kExtAspect + 2);
    // A zero in either half means no value; the default ratio of 1.0 then stays.
    if (an != 0 && ad != 0)
        params_.TGA_ASPECTRATIO = static_cast<double>(an) / ad;
    const uint16_t gn = Le16(e + kExtGamma), gd = Le16(e + kExtGamma + 2);
    if (gn != 0 && gd != 0)
        params_.TGA_GAMMA = static_cast<double>(gn) / gd;
}

// Puts the file's entries over the starting palette; indexes the map does not cover keep their
// starting colours. False, for an entry size it cannot decode, makes Read abort.
bool TTgaReader::ReadColourMap(TTgaSource& src, const uint8_t* h)
{
    const int32_t first = Le16(h + 3);
    const int32_t length = Le16(h + 5);
    const int entryBits = h[7];
    // A map without entries occupies no bytes, so the source already stands at the pixels.
    if (length == 0)
        return true;
    const int entryBytes = entryBits == 15 ? 2 : (entryBits + 7) / 8;
    if (entryBits != 15 && entryBits != 16 && entryBits != 24 && entryBits != 32)
        return false;
    // Every entry is read so that the pixels follow; only those that land below 256 are kept.
    std::vector<uint8_t> raw(static_cast<size_t>(length) * entryBytes);
    const int64_t got = src.Read(raw.data(), static_cast<int64_t>(raw.size()));
    // A map cut off by the end of the data still yields the whole entries that arrived.
    const int32_t entries = static_cast<int32_t>(got / entryBytes);
    for (int32_t i = 0; i < entries && first + i < 256; ++i) {
        const uint8_t* p = raw.data() + static_cast<size_t>(i) * entryBytes;
        TRGB& c = palette_[first + i];
        if (entryBytes == 2) {
            // Five bits a channel with blue lowest. Shifting by 3 turns 31 into 248, not 255.
            const uint16_t v = Le16(p);
            c = TRGB{static_cast<uint8_t>((v & 0x1F) << 3), static_cast<uint8_t>(((v >> 5) & 0x1F) << 3),
                     static_cast<uint8_t>(((v >> 10) & 0x1F) << 3)};
        } else {
            // The file's byte order, blue, green, red, is also the order in which TRGB is filled.
            c = TRGB{p[0], p[1], p[2]};
            if (entryBytes == 4)
                paletteAlpha_[first + i] = p[3];
        }
    }
    paletteHasAlpha_ = entryBits == 32;
    params_.SetStoredPalette(palette_.data(), std::min(length, 256));
    params_.TGA_GRAYLEVEL = false;
    return true;
}

// units can fall short of a row when the data ends; pixels beyond them are left untouched in both
// outputs. A null alpha skips the mask.
void TTgaReader::ConvertRow(const uint8_t* in, int64_t units, uint8_t* out, uint8_t* alpha) const
{
    auto* px = reinterpret_cast<TRGB*>(out);
    switch (depth_) {
    case 1:
        // Units are bytes here, and the picture is 1-bit too, so the packed bits go over
        // unchanged.
        std::memcpy(out, in, static_cast<size_t>(units));
        break;
    case 4: {
        // Two pixels a byte, high half first. An odd width leaves a spare half: width 5 has 3
        // units, and the 6 possible pixels are cut to 5.
        const int64_t n = std::min<int64_t>(width_, units * 2);
        for (int64_t x = 0; x < n; ++x) {
            const uint8_t i = (x & 1) ? in[x >> 1] & 0x0F : in[x >> 1] >> 4;
            px[x] = palette_[i];
            if (alpha)
                alpha[x] = paletteAlpha_[i];
        }
        break;
    }
    case 8:
        for (int64_t x = 0; x < units; ++x)
            px[x] = palette_[in[x]];
        if (alpha)
            for (int64_t x = 0; x < units; ++x)
                alpha[x] = paletteAlpha_[in[x]];
        break;
    case 16:
        if (grayAlpha_) {
            for (int64_t x = 0; x < units; ++x) {
                const uint8_t g = in[2 * x];
                px[x] = TRGB{g, g, g};
                if (alpha)
                    alpha[x] = in[2 * x + 1];
            }
        } else {
            // 5 bits a channel, shifted to the top; the attribute bit is not alpha here.
            for (int64_t x = 0; x < units; ++x) {
                const uint16_t v = Le16(in + 2 * x);
                px[x] = TRGB{static_cast<uint8_t>((v & 0x1F) << 3), static_cast<uint8_t>(((v >> 5) & 0x1F) << 3),
                             static_cast<uint8_t>(((v >> 10) & 0x1F) << 3)};
            }
        }
        break;
    case 24:
        // Directly decoded rows are already in place, and memcpy must not be given overlapping
        // ranges.
        if (in != out)
            std::memcpy(out, in, static_cast<size_t>(units) * 3);
        break;
    case 32:
        for (int64_t x = 0; x < units; ++x) {
            const uint8_t* p = in + 4 * x;
            px[x] = TRGB{p[0], p[1], p[2]};
        }
        if (alpha)
            for (int64_t x = 0; x < units; ++x)
                alpha[x] = in[4 * x + 3];
        break;
    default:
        break;
    }
}

// Failures abort the progress object and return, and parameters set up to that point stay changed.
// With paramsOnly the work ends before the bitmap and the mask are touched.
void TTgaReader::Read(bool noAlpha, std::unique_ptr<TIEMask>& alphaMask, bool paramsOnly)
{
    const int64_t start = stream_.Position();
    const int64_t size = stream_.Size();

    params_.TGA_AUTHOR.clear();
    params_.TGA_IMAGENAME.clear();
    params_.TGA_DATE = Today();
    params_.TGA_BACKGROUND = TRGB{0, 0, 0};
    params_.TGA_ASPECTRATIO = 1.0;
    params_.TGA_GAMMA = 2.2;
    ReadExtension(start, size);

    // ReadExtension has moved the stream, and the block source below must begin at the header.
    // IsTgaStream puts the position back itself.
    stream_.SetPosition(start);
    if (!IsTgaStream(stream_)) {
        progress_.Abort();
        return;
    }
    TTgaSource src(stream_);
    uint8_t h[kTgaHeaderSize];
    // The count is not checked because IsTgaStream has already read the same 18 bytes.
    src.Read(h, kTgaHeaderSize);
    ReadHeader(src, h);
    if (!SetUpPalette(src, h)) {
        progress_.Abort();
        return;
    }
    SetPictureParams();
    if (paramsOnly)
        return;

    // The data left is worked out from Consumed, since the stream itself has been read ahead by up
    // to a block.
    if (!AllocatePicture(size - start - src.Consumed())) {
        progress_.Abort();
        return;
    }
    TIEMask* mask = PrepareAlpha(noAlpha, alphaMask);
    switch (DecodeRows(src, mask)) {
    // The progress object is already aborted in this case, so Abort is not called again.
    case TRows::Aborted:
        return;
    case TRows::None:
        progress_.Abort();
        return;
    case TRows::Some:
        break;
    }
    if (mask) {
        // The rows were filled through pointers into the mask, so its bounding box is brought up
        // to date afterwards. A mask found empty is handed back as none.
        mask->SyncBoundingBox();
        if (mask->IsEmpty())
            alphaMask.reset();
    }
}

void TTgaReader::ReadHeader(TTgaSource& src, const uint8_t* h)
{
    params_.TGA_XPOS = Le16(h + 8);
    params_.TGA_YPOS = Le16(h + 10);
    const int type = h[2];
    width_ = Le16(h + 12);
    height_ = Le16(h + 14);
    depth_ = h[16];
    descriptor_ = h[17];
    // Types 9, 10 and 11 are the run-length forms of 1, 2 and 3; IsTgaStream has ruled out other
    // values.
    rle_ = type >= 9;
    const bool gray = type == 3 || type == 11;
    grayAlpha_ = gray && depth_ == 16;
    // Sub-byte depths are coded a byte at a time: their run-length units are bytes of the row.
    unitBytes_ = depth_ < 8 ? 1 : depth_ / 8;
    // Packed rows round up to whole bytes: 10 pixels of 1 bit take 2 units, 5 pixels of 4 bits
    // take 3. From 8 bits on, a unit is a pixel.
    rowUnits_ = depth_ == 1 ? (int64_t(width_) + 7) / 8
        : depth_ == 4       ? (int64_t(width_) + 1) / 2
                            : width_;

    // The text has to be consumed here because the colour map or the pixels follow it directly. If
    // the data ends early, the text is cut to what arrived.
    std::vector<uint8_t> id(h[0]);
    id.resize(static_cast<size_t>(src.Read(id.data(), static_cast<int64_t>(id.size()))));
    params_.TGA_DESCRIPTOR = TextField(id.data(), id.size());
}

bool TTgaReader::SetUpPalette(TTgaSource& src, const uint8_t* h)
{
    // Entry 32j + 4k + l of the starting palette is the 3-3-2 colour (32j + 28, 32k + 28, 64l + 60).
    for (int i = 0; i < 256; ++i)
        palette_[i] = TRGB{static_cast<uint8_t>(64 * (i & 3) + 60), static_cast<uint8_t>(32 * ((i >> 2) & 7) + 28),
                           static_cast<uint8_t>(32 * (i >> 5) + 28)};
    paletteAlpha_.fill(255);
    params_.FreeStoredPalette();
    params_.TGA_GRAYLEVEL = false;
    // A colour map in the file takes precedence over the gray ramp, whatever the image type.
    if (h[1] == 1)
        return ReadColourMap(src, h);
    // Without a map, 8-bit values are gray levels. Gray with alpha needs just the flag, as
    // ConvertRow takes its gray byte directly. 4-bit pictures keep the first 16 starting colours.
    if (depth_ == 8 || grayAlpha_) {
        for (int i = 0; i < 256; ++i)
            palette_[i] = TRGB{uint8_t(i), uint8_t(i), uint8_t(i)};
        params_.TGA_GRAYLEVEL = true;
    } else if (depth_ == 1) {
        palette_[0] = TRGB{0, 0, 0};
        palette_[1] = TRGB{255, 255, 255};
    }
    return true;
}

// WriteTgaStream chooses its depth from BITSPERSAMPLE and SAMPLESPERPIXEL, so a single sample of
// 1, 4 or 8 bits set here leads to the same depth when the picture is saved with these parameters.
void TTgaReader::SetPictureParams()
{
    params_.TGA_COMPRESSED = rle_;
    params_.WIDTH = width_;
    params_.HEIGHT = height_;
    // Nothing read from the file gives a resolution, so the defaults stand.
    params_.SetDpiX(IEDefaultDpiX);
    params_.SetDpiY(IEDefaultDpiY);
    switch (depth_) {
    case 1: params_.BITSPERSAMPLE = 1; params_.SAMPLESPERPIXEL = 1; break;
    case 4: params_.BITSPERSAMPLE = 4; params_.SAMPLESPERPIXEL = 1; break;
    case 8: params_.BITSPERSAMPLE = 8; params_.SAMPLESPERPIXEL = 1; break;
    case 16:
        params_.BITSPERSAMPLE = grayAlpha_ ? 8 : 5;
        params_.SAMPLESPERPIXEL = grayAlpha_ ? 1 : 3;
        break;
    case 24: params_.BITSPERSAMPLE = 8; params_.SAMPLESPERPIXEL = 3; break;
    default: params_.BITSPERSAMPLE = 8; params_.SAMPLESPERPIXEL = 4; break;
    }
}

// A 24-bit packet takes at least 4 bytes, so a 1000 x 1000 picture needs 31,248 bytes or more:
// 31,248 / 4 + 1 = 7813 packets of 128 units make 1,000,064. For uncompressed data the bound is
// merely looser, and DecodeRows copes with rows that are missing.
bool TTgaReader::AllocatePicture(int64_t left)
{
    // Never allocate more than the data left could code: a packet codes at most 128 units.
    if (left <= 0 || (left / (1 + unitBytes_) + 1) * 128 < rowUnits_ * height_)
        return false;
    const TIEPixelFormat format = depth_ == 1 ? ie1bit : ie24BGR;
    // The rows are filled at the file's width and height, so a bitmap of another size must not get
    // through.
    return bitmap_->Allocate(width_, height_, format) && bitmap_->Width() == width_ &&
        bitmap_->Height() == height_;
}

// Reuses the caller's mask or creates one that the caller then owns; the result is a borrowed
// pointer to it. When no alpha is to be read, a mask already there is left as it is.
TIEMask* TTgaReader::PrepareAlpha(bool noAlpha, std::unique_ptr<TIEMask>& alphaMask)
{
    // The low four descriptor bits give the number of alpha bits. 32-bit pixels need the bit for
    // 8, gray with alpha accepts any count but 0, and a 32-bit colour map matters only where
    // pixels are indexes.
    const bool withAlpha = !noAlpha && ((depth_ == 32 && (descriptor_ & 0x08)) ||
                                        (grayAlpha_ && (descriptor_ & 0x0F)) || (paletteHasAlpha_ && depth_ <= 8));
    if (!withAlpha)
        return nullptr;
    if (!alphaMask)
        alphaMask = std::make_unique<TIEMask>();
    alphaMask->AllocateBits(width_, height_, 8);
    // Rows that the data does not reach stay opaque.
    alphaMask->Fill(255);
    alphaMask->Full = false;
    return alphaMask.get();
}

TTgaReader::TRows TTgaReader::DecodeRows(TTgaSource& src, TIEMask* mask)
{
    // Bit 0x20 means that the first file row is the top one. Without it rows come bottom first:
    // file row 0 of 100 goes to picture row 99.
    const bool topDown = (descriptor_ & 0x20) != 0;
    const bool rightToLeft = (descriptor_ & 0x10) != 0;
    const int unitBytes = unitBytes_;
    const int64_t rowUnits = rowUnits_;
    // 24-bit rows go straight into the picture; the others through one row of file units.
    const bool direct = depth_ == 24;
    std::vector<uint8_t> raw(direct ? 0 : static_cast<size_t>(rowUnits * unitBytes));
    TRlePacket packet;
    progress_.per1 = 100.0 / height_;
    bool anything = false;
    for (int32_t r = 0; r < height_; ++r) {
        if (progress_.IsAborted())
            return TRows::Aborted;
        const int32_t py = topDown ? r : height_ - 1 - r;
        auto* out = static_cast<uint8_t*>(bitmap_->Scanline(py));
        uint8_t* in = direct ? out : raw.data();
        // Both ways yield whole units; an uncompressed read that ends inside a pixel loses the
        // partial one.
        const int64_t got = rle_ ? DecodeRle(src, packet, in, rowUnits, unitBytes)
                                 : src.Read(in, rowUnits * unitBytes) / unitBytes;
        if (got <= 0)
            break;
        anything = true;
        uint8_t* a = mask ? mask->ScanLine(py) : nullptr;
        ConvertRow(in, got, out, a);
        // Mirroring follows the conversion and spans the full width, so the pixels of a row cut
        // short end up at the right edge.
        if (rightToLeft) {
            if (depth_ == 1) {
                ReverseBitOrder(out, width_);
            } else {
                ReversePixels(out, width_, 3);
                if (a)
                    ReversePixels(a, width_, 1);
            }
        }
        if (progress_.HasHandler())
            progress_.Report(static_cast<int32_t>((r + 1) * progress_.per1));
        // The data has ended. The part that was decoded is already in the picture, which still
        // counts as read.
        if (got < rowUnits)
            break;
    }
    return anything ? TRows::Some : TRows::None;
}

// ---------------------------------------------------------------------------------------------
// Writing

// Collects output and writes it in large blocks.
class TTgaBlockWriter {
public:
    // Shares the caller's failure flag. Nothing is flushed on destruction, so the owner must call
    // Flush after the last Add.
    TTgaBlockWriter(TStream& stream, bool& failed) : stream_(stream), failed_(failed) { buffer_.reserve(kWriteBlock); }
    void Add(const void* p, size_t n)
    {
        const auto* b = static_cast<const uint8_t*>(p);
        buffer_.insert(buffer_.end(), b, b + n);
        if (buffer_.size() >= kWriteBlock)
            Flush();
    }
    void Flush()
    {
        if (!buffer_.empty() && !failed_)
            IEStreamWrite(stream_, failed_, buffer_.data(), static_cast<int64_t>(buffer_.size()));
        // Emptied after a failure too: later bytes are dropped instead of piling up.
        buffer_.clear();
    }

private:
    TStream& stream_;
    bool& failed_;
    std::vector<uint8_t> buffer_;
};

std::unique_ptr<TIEBitmap> CopyAs24(TIEBitmap* source)
{
    auto c = std::make_unique<TIEBitmap>();
    c->Assign(source);
    c->SetPixelFormat(ie24BGR);
    return c;
}

}  // namespace

// Judges the header by the plausibility of its fields, since a TGA file does not begin with a
// signature. The position is restored before any verdict, so the caller can read the header again.
bool IsTgaStream(TStream& stream)
{
    const int64_t pos = stream.Position();
    uint8_t h[kTgaHeaderSize];
    const int64_t got = stream.Read(h, kTgaHeaderSize);
    stream.SetPosition(pos);
    if (got != kTgaHeaderSize)
        return false;
    const uint8_t type = h[2], depth = h[16];
    const bool typeOk = type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11;
    const bool depthOk = depth == 1 || depth == 4 || depth == 8 || depth == 16 || depth == 24 || depth == 32;
    return typeOk && depthOk && h[1] <= 1 && Le16(h + 12) != 0 && Le16(h + 14) != 0;
}

void ReadTgaStream(TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params, bool noAlpha,
                   std::unique_ptr<TIEMask>& alphaMask, bool paramsOnly, TIEIOProgress& progress)
{
    TTgaReader reader(stream, bitmap, params, progress);
    reader.Read(noAlpha, alphaMask, paramsOnly);
}

// Appends the packets of one row to out without clearing it. The pixels A A A B C C become 0x82 A,
// 0x00 B, 0x81 C: a run of 3, one raw pixel and a run of 2.
void EncodeTgaRleRow(const uint8_t* pixels, int32_t count, int32_t pixelBytes, std::vector<uint8_t>& out)
{
    const auto bytes = static_cast<size_t>(pixelBytes);
    auto same = [&](int32_t a, int32_t b) {
        return std::memcmp(pixels + a * bytes, pixels + b * bytes, bytes) == 0;
    };
    int32_t i = 0;
    while (i < count) {
        if (i + 1 < count && same(i, i + 1)) {
            int32_t j = i + 2;
            // 128 is the most that a packet's seven-bit count can express; a longer run goes on in
            // another packet.
            while (j < count && j - i < 128 && same(i, j))
                ++j;
            out.push_back(static_cast<uint8_t>(0x80 | (j - i - 1)));
            out.insert(out.end(), pixels + i * bytes, pixels + (i + 1) * bytes);
            i = j;
            continue;
        }
        // A raw packet ends where two equal neighbours begin.
        const int32_t limit = count - i == 128 ? 128 : 127;
        // Raw packets stop at 127 pixels unless exactly 128 remain: 200 distinct pixels become 127
        // and 73, while 255 become 127 and 128.
        int32_t j = i + 1;
        // Looking one pixel ahead leaves an equal pair out of the raw packet, so that the next
        // round starts a run with it.
        while (j < count && j - i < limit && !(j + 1 < count && same(j, j + 1)))
            ++j;
        out.push_back(static_cast<uint8_t>(j - i - 1));
        out.insert(out.end(), pixels + i * bytes, pixels + j * bytes);
        i = j;
    }
}

namespace {

// Writes one picture as a TGA: header, identification and colour map, the rows top-down, then
// the extension area and the footer. Write errors and an abort land in failed.
class TTgaWriter {
public:
    // colourMap_ is computed from grayLevels_, so that member must stay declared before it. A
    // 4-bit picture gets a colour map even when TGA_GRAYLEVEL is set.
    TTgaWriter(TStream& stream, TIOParamsVals& params, TIEIOProgress& progress, bool& failed, TIEMask* alphaMask,
               int depth, bool compressed)
        : stream_(stream), params_(params), progress_(progress), failed_(failed), alphaMask_(alphaMask),
          depth_(depth), compressed_(compressed), grayLevels_(depth == 8 && params.TGA_GRAYLEVEL),
          colourMap_((depth == 4 || depth == 8) && !grayLevels_)
    {
    }

    void Write(TIEBitmap* src);

private:
    // The pixels in the form the depth needs, and the palette of the indexed depths.
    TIEBitmap* PrepareSource(TIEBitmap* src);
    void WriteHeader(TTgaBlockWriter& out, int32_t width, int32_t height);
    void WriteRows(TTgaBlockWriter& out, TIEBitmap* src);
    void WriteExtensionAndFooter(TTgaBlockWriter& out, int64_t extensionAt);

    TStream& stream_;
    TIOParamsVals& params_;
    TIEIOProgress& progress_;
    bool& failed_;
    TIEMask* alphaMask_;
    const int depth_;
    const bool compressed_;
    const bool grayLevels_;
    const bool colourMap_;
    // Owns the converted copy that PrepareSource may return a pointer to, so it has to last until
    // the rows are written.
    std::unique_ptr<TIEBitmap> work_;
    std::vector<TRGB> palette_;
    std::unique_ptr<TIEQuantizer> quantizer_;
    // The gray value of a palette entry, by index.
    std::array<uint8_t, 256> grayOf_{};
};

void TTgaWriter::Write(TIEBitmap* src)
{
    src = PrepareSource(src);
    // The extension offset in the footer counts from here, which is how ReadExtension applies it.
    const int64_t start = stream_.Position();
    TTgaBlockWriter out(stream_, failed_);
    WriteHeader(out, src->Width(), src->Height());
    WriteRows(out, src);
    // After an error or an abort the buffered rest is discarded, and no extension area or footer
    // follows.
    if (failed_)
        return;
    // Must come before Position is read: bytes still in the buffer would make the extension offset
    // too small.
    out.Flush();
    WriteExtensionAndFooter(out, stream_.Position() - start);
    out.Flush();
}

TIEBitmap* TTgaWriter::PrepareSource(TIEBitmap* src)
{
    if (depth_ == 1) {
        if (src->PixelFormat() != ie1bit) {
            TRGB darker, lighter;
            work_ = IEConvertTo1bitTwoColors(src, darker, lighter);
            // If the two-colour conversion yields no bitmap, the plain format change on a copy
            // takes over.
            if (!work_) {
                work_ = std::make_unique<TIEBitmap>();
                work_->Assign(src);
                work_->SetPixelFormat(ie1bit);
            }
            src = work_.get();
        }
    } else if (src->PixelFormat() != ie24BGR) {
        work_ = CopyAs24(src);
        src = work_.get();
    }
    if (depth_ == 4 || depth_ == 8) {
        // 16 or 256 entries, which must exist before the quantizer is given a pointer to them.
        palette_.assign(size_t(1) << depth_, TRGB{});
        quantizer_ = std::make_unique<TIEQuantizer>(src, 0, -1, 1 << depth_, 255, palette_.data());
        params_.SetStoredPalette(palette_.data(), static_cast<int32_t>(palette_.size()));
        // Palette indexes are not gray levels; WriteRows uses this table to turn one into the
        // other.
        for (size_t i = 0; i < palette_.size(); ++i) {
            const TRGB c = palette_[i];
            grayOf_[i] = static_cast<uint8_t>(IERGBToGray((uint32_t(c.r) << 16) | (uint32_t(c.g) << 8) | c.b));
        }
    }
    return src;
}

void TTgaWriter::WriteHeader(TTgaBlockWriter& out, int32_t width, int32_t height)
{
    // 254 characters and the closing zero make 255, the most that the length byte can hold.
    std::string descriptor = params_.TGA_DESCRIPTOR.substr(0, 254);
    uint8_t h[kTgaHeaderSize] = {};
    h[0] = static_cast<uint8_t>(descriptor.size() + 1);
    h[1] = colourMap_ ? 1 : 0;
    // Compressed 24-bit gives 2 + 8 = 10 and compressed gray levels 3 + 8 = 11. A 1-bit picture
    // goes out as gray, type 3, without a colour map.
    h[2] = static_cast<uint8_t>((depth_ == 1 || grayLevels_ ? 3 : colourMap_ ? 1 : 2) + (compressed_ ? 8 : 0));
    if (colourMap_) {
        // The field for the first index stays 0, so the map's 16 or 256 entries of 3 bytes start
        // at index 0.
        PutLe16(h + 5, 1u << depth_);
        h[7] = 24;
    }
    PutLe16(h + 8, static_cast<uint32_t>(params_.TGA_XPOS));
    PutLe16(h + 10, static_cast<uint32_t>(params_.TGA_YPOS));
    PutLe16(h + 12, static_cast<uint32_t>(width));
    PutLe16(h + 14, static_cast<uint32_t>(height));
    h[16] = static_cast<uint8_t>(depth_);
    // 0x20 declares the rows top-down, as WriteRows sends them. The 8 announces the alpha bits;
    // without it TTgaReader would ignore the alpha of a 32-bit picture.
    h[17] = static_cast<uint8_t>(0x20 | (depth_ == 32 ? 8 : 0));

    out.Add(h, kTgaHeaderSize);
    out.Add(descriptor.c_str(), descriptor.size() + 1);
    if (colourMap_) {
        std::vector<uint8_t> map;
        for (const TRGB& c : palette_)
            map.insert(map.end(), {c.b, c.g, c.r});
        out.Add(map.data(), map.size());
    }
}

void TTgaWriter::WriteRows(TTgaBlockWriter& out, TIEBitmap* src)
{
    const int32_t width = src->Width();
    const int32_t height = src->Height();
    const int depth = depth_;
    // 0 for depths 1 and 4, which would break the packet encoder; WriteTgaStream turns compression
    // off for those depths.
    const int pixelBytes = depth / 8;
    const size_t rowBytes = depth == 1 ? (size_t(width) + 7) / 8
        : depth == 4                   ? (size_t(width) + 1) / 2
                                       : size_t(width) * pixelBytes;
    std::vector<uint8_t> row(rowBytes);
    std::vector<uint8_t> packed;
    // A packet holds at least one pixel, so 3 colour bytes and one header byte a pixel is the
    // worst case.
    packed.reserve(size_t(width) * 4 + 4);
    progress_.per1 = 100.0 / height;
    for (int32_t y = 0; y < height && !failed_; ++y) {
        // An abort counts as a failure, which makes Write return before the extension area.
        if (progress_.IsAborted()) {
            failed_ = true;
            break;
        }
        const auto* line = static_cast<const uint8_t*>(src->Scanline(y));
        const uint8_t* data = row.data();
        switch (depth) {
        case 1:
            std::memcpy(row.data(), line, rowBytes);
            break;
        case 4:
        case 8:
            // Leaves palette indexes in row. When gray levels are written, grayOf_ replaces them
            // in the loop that follows.
            IEConvertRowBitDepth(line, row.data(), 24, quantizer_.get(), palette_.data(), width, depth);
            if (grayLevels_)
                for (auto& v : row)
                    v = grayOf_[v];
            break;
        case 24:
            // These rows go out straight from the bitmap, without a copy through row.
            data = line;
            break;
        default: {
            // Depth 32 is chosen only together with a mask of the picture's size, so the pointer
            // is not null and has a line for y.
            const uint8_t* a = alphaMask_->ScanLine(y);
            const bool bits8 = alphaMask_->BitsPerPixel == 8;
            for (int32_t x = 0; x < width; ++x) {
                uint8_t* o = row.data() + 4 * x;
                std::memcpy(o, line + 3 * x, 3);
                // A mask that is not 8-bit is read as packed bits, top bit first, and gives alpha
                // 0 or 255.
                o[3] = bits8 ? a[x] : ((a[x >> 3] >> (7 - (x & 7))) & 1) ? 255 : 0;
            }
            break;
        }
        }
        if (compressed_) {
            packed.clear();
            // Encoded row by row, so no packet crosses the end of a row, although DecodeRle would
            // accept that.
            EncodeTgaRleRow(data, width, pixelBytes, packed);
            out.Add(packed.data(), packed.size());
        } else {
            out.Add(data, rowBytes);
        }
        if (progress_.HasHandler())
            progress_.Report(static_cast<int32_t>((y + 1) * progress_.per1));
    }
}

// extensionAt: the extension area's offset from the start of the file.
void TTgaWriter::WriteExtensionAndFooter(TTgaBlockWriter& out, int64_t extensionAt)
{
    // Zeroed first, so that short texts end in zeros and unset bytes have a defined value in the
    // file.
    uint8_t e[kExtensionSize] = {};
    // At most 40 of the 41 bytes are filled, which leaves the closing zero in place.
    std::memcpy(e + kExtAuthor, params_.TGA_AUTHOR.data(), std::min<size_t>(params_.TGA_AUTHOR.size(), 40));
    std::memcpy(e + kExtJobName, params_.TGA_IMAGENAME.data(), std::min<size_t>(params_.TGA_IMAGENAME.size(), 40));
    const auto stamp = DateToStamp(params_.TGA_DATE);
    for (int i = 0; i < 6; ++i)
        PutLe16(e + kExtStamp + 2 * i, static_cast<uint32_t>(stamp[i]));
    e[kExtKeyColour + 1] = params_.TGA_BACKGROUND.r;
    e[kExtKeyColour + 2] = params_.TGA_BACKGROUND.g;
    e[kExtKeyColour + 3] = params_.TGA_BACKGROUND.b;
    PutRatio(e + kExtAspect, params_.TGA_ASPECTRATIO);
    PutRatio(e + kExtGamma, params_.TGA_GAMMA);
    out.Add(e, kExtensionSize);

    uint8_t footer[kFooterSize] = {};
    PutLe32(footer, static_cast<uint32_t>(extensionAt));
    // sizeof counts the terminating zero, which the format wants after the dot; 8 + 18 bytes fill
    // the footer.
    std::memcpy(footer + 8, kSignature, sizeof kSignature);
    out.Add(footer, kFooterSize);
}

}  // namespace

void WriteTgaStream(TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params, TIEMask* alphaMask,
                    TIEIOProgress& progress)
{
    // The writes fail into a local flag; the shared one (which a waiting thread may set to
    // cancel) is read between rows and set on every way out when the save failed.
    bool failed = progress.IsAborted();
    // Declared right after the flag, so it covers the returns below and is destroyed before the
    // flag is.
    TIEPublishFailure publish{failed, progress};
    if (bitmap == nullptr || (bitmap->PixelFormat() != ie24BGR && bitmap->PixelFormat() != ie1bit)) {
        failed = true;
        return;
    }
    const int32_t width = bitmap->Width();
    const int32_t height = bitmap->Height();
    // The header holds sizes of 16 bits.
    if (width < 1 || height < 1 || width > 65535 || height > 65535) {
        failed = true;
        return;
    }

    // Work on copies where the image must change for the file: the caller's bitmap stays as it was.
    TIEBitmap* src = bitmap;
    std::unique_ptr<TIEBitmap> flattened = WriterCopyFlattened(bitmap);
    if (flattened)
        src = flattened.get();

    bool compressed = params.TGA_COMPRESSED;
    int depth = 24;
    // Single-sample pictures are written as indexes, gray levels or bits and carry no alpha, even
    // if a mask is passed. Otherwise a mask that fits the picture and is not full selects 32 bits;
    // without one it is 24.
    if (params.SAMPLESPERPIXEL == 1) {
        // Sample sizes other than 1 and 4 are written with 8 bits.
        depth = params.BITSPERSAMPLE == 1 ? 1 : params.BITSPERSAMPLE == 4 ? 4 : 8;
        if (depth != 8)
            compressed = false;
    } else if (alphaMask != nullptr && alphaMask->Width == width && alphaMask->Height == height &&
               alphaMask->BitsPerPixel != 0 && !alphaMask->Full) {
        depth = 32;
        compressed = false;
    }
    // Tells the caller whether compression was really used, since some depths switch it off.
    params.TGA_COMPRESSED = compressed;
    TTgaWriter(stream, params, progress, failed, alphaMask, depth, compressed).Write(src);
}

/*
 * Decodes BMP pictures from a stream into a TIEBitmap and encodes bitmaps back into BMP data.
 * Reading takes the headers and colour table into the parameters first, weighs the claimed size
 * against the stream, then allocates the picture and picks a decoder by depth and compression.
 * Uncompressed rows come through one block-wise row source, while run-length data is loaded whole
 * and walked code by code. Writing settles the depth, puts down headers with blanks, the palette
 * and the rows from the bottom up, then goes back to complete the headers, so the stream must
 * allow seeking. Neither entry point returns a result: failure is told through the abort state of
 * the progress object.
 */
#include "codecs/BMPCodec.h"

#include "codecs/BlockIO.h"
#include "imaging/AlphaChecks.h"
#include "imaging/CoreServices.h"
#include "imaging/IEBitRoutines.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEMask.h"
#include "imaging/TIEQuantizer.h"
#include "imaging/TIEView.h"
#include "imaging/TIOParamsVals.h"
#include "platform/core/ByteOrder.h"
#include "platform/core/Streams.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

namespace {

using byteorder::Le16;
using byteorder::Le32;
using byteorder::PutLe16At;
using byteorder::PutLe32At;

// The letters B and M as Le16 reads them: 0x42 comes first in the file and lands in the low byte.
constexpr uint16_t kBM = 0x4D42;
constexpr int64_t kRowBlockBytes = 1 << 20;

// Pixels per metre to pixels per inch, halves to even; 0 means "use the default".
int32_t DpiFromPpm(int32_t ppm)
{
    // For example 3780 pixels per metre give 96.012, so 96, and 2835 give 72.009, so 72.
    return static_cast<int32_t>(std::nearbyint(ppm / 100.0 * 2.54));
}

// Kept to what the signed field holds: the resolution may come from another file's header.
uint32_t PpmFromDpi(int32_t dpi)
{
    // 96 dpi give 3779.53, stored as 3780, which DpiFromPpm turns back into 96. The clamp works on
    // the double, before the cast, because converting an out-of-range double to an integer is
    // undefined; a negative resolution becomes 0.
    return static_cast<uint32_t>(std::clamp(std::nearbyint(dpi / 2.54 * 100), 0.0, double(INT32_MAX)));
}

// Width of the run of set bits that starts at the lowest set bit.
int32_t MaskWidth(uint32_t mask)
{
    // countr_zero(0) is 32, and a 32-bit value must not be shifted by that much, so an empty mask
    // leaves early.
    if (mask == 0)
        return 0;
    // 0xF800 shifted down by its 11 trailing zeros is 0x1F, a width of 5. Set bits above a gap are
    // not counted: 0x5 has width 1.
    return std::countr_one(mask >> std::countr_zero(mask));
}

// One channel of a bit-field pixel, scaled to 8 bits.
struct TChannel {
    // max is the largest value the channel's run of bits can hold, and 0 marks a channel that is
    // absent. It has 64 bits because a full 32-bit mask needs 1 << 32 on the way to its value.
    uint32_t mask = 0;
    int32_t shift = 0;
    uint64_t max = 0;

    explicit TChannel(uint32_t m = 0) : mask(m)
    {
        if (m != 0) {
            shift = std::countr_zero(m);
            max = (uint64_t{1} << MaskWidth(m)) - 1;
        }
    }
    uint8_t Get(uint32_t w) const
    {
        // An absent channel reads as 0; the check also keeps the division below from dividing by
        // zero.
        if (max == 0)
            return 0;
        // A mask with gaps can give more than max, which follows the lowest run only: mask 0x5 has
        // max 1, but a pixel with bit 2 set yields 4. Without the limit the scaled result would
        // overflow a byte.
        const uint64_t v = std::min<uint64_t>((w & mask) >> shift, max);
        // Adding half of max rounds to nearest. In a 5-bit channel 16 becomes (16 * 255 + 15) / 31
        // = 132 and 31 becomes 255.
        return static_cast<uint8_t>((v * 255 + max / 2) / max);
    }
};

// Hands out the rows of uncompressed pixel data, reading the stream in blocks of rows.
// The buffer never exceeds what the stream still holds.
class TRowSource {
public:
    // Sizes the buffer to whole rows of about 1 MiB, but at least one row and no more than the
    // picture or the stream has: rows of 3000 bytes give 349 rows, 1047000 bytes. rowLen must be
    // at least 1, since the size is taken modulo it.
    TRowSource(TStream& stream, int64_t rowLen, int64_t rows) : stream_(stream), rowLen_(rowLen), rowsLeft_(rows)
    {
        const int64_t remaining = std::max<int64_t>(0, stream.Size() - stream.Position());
        int64_t cap = std::max<int64_t>(1, kRowBlockBytes / std::max<int64_t>(rowLen, 1)) * rowLen;
        cap = std::min(cap, rowLen * rows);
        cap = std::min(cap, remaining);
        // Rounding down keeps each row in one piece within the buffer. With 250 bytes left and
        // rows of 100 the buffer holds 200; the last 50 bytes come with the next fill as a short
        // row. When less than one row is left, the buffer keeps that odd size so the partial row
        // can still be read.
        if (cap >= rowLen)
            cap -= cap % rowLen;
        buffer_.resize(static_cast<size_t>(std::max<int64_t>(cap, 0)));
    }

    // The next row and how many of its bytes the stream held (0 when it ran out).
    const uint8_t* Next(int64_t& available)
    {
        // The returned pointer leads into the shared buffer and is good only until the next call,
        // which may refill it. A row with fewer than rowLen bytes available must not be read past
        // that count.
        available = 0;
        if (rowsLeft_ <= 0 || buffer_.empty())
            return nullptr;
        if (pos_ >= filled_) {
            if (exhausted_)
                return nullptr;
            // Limited to the rows still due, so that the last block does not consume stream data
            // lying behind the picture.
            const int64_t want = std::min<int64_t>(static_cast<int64_t>(buffer_.size()), rowsLeft_ * rowLen_);
            filled_ = stream_.Read(buffer_.data(), want);
            pos_ = 0;
            // A short read counts as the end of the data: what it brought is still handed out, but
            // the stream is not asked again.
            if (filled_ < want)
                exhausted_ = true;
            if (filled_ <= 0)
                return nullptr;
        }
        const uint8_t* row = buffer_.data() + pos_;
        available = std::min(rowLen_, filled_ - pos_);
        pos_ += rowLen_;
        --rowsLeft_;
        return row;
    }

private:
    TStream& stream_;
    int64_t rowLen_;
    int64_t rowsLeft_;
    std::vector<uint8_t> buffer_;
    int64_t pos_ = 0;
    int64_t filled_ = 0;
    bool exhausted_ = false;
};

// Holds the state of reading one picture. The header methods fill the size, depth, compression,
// masks and palette; PrepareBitmap derives the row length and the progress step from them, and the
// decoders rely on both. That order must be kept, and a new picture needs a new reader.
class TBmpReader {
public:
    TBmpReader(TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params, TIEIOProgress& progress)
        : stream_(stream), bitmap_(bitmap), params_(params), progress_(progress)
    {
    }

    void Read(int32_t byteSize, bool paramsOnly, bool headerless, std::unique_ptr<TIEMask>& alphaMask,
              bool ignoreAlpha);

private:
    int32_t PictureRow(int64_t fileRow) const
    {
        // Without topDown_ the file starts with the bottom row: at height 10, file row 0 is
        // picture row 9.
        return static_cast<int32_t>(topDown_ ? fileRow : height_ - 1 - fileRow);
    }
    // Reports progress before a row; false when the work must stop.
    bool BeforeRow(int64_t rowsDone)
    {
        if (progress_.HasHandler())
            progress_.Report(static_cast<int32_t>(rowsDone * progress_.per1));
        return !progress_.IsAborted();
    }
    // Hands each stored row to put(picture row, bytes, byte count) in file order, reporting
    // progress; stops at an abort or where the data ends (a short last row is still handed over).
    template <typename Put>
    void ForEachRow(Put&& put)
    {
        // The bytes given to put lie in the row source's buffer, so put must copy what it needs
        // before it returns.
        TRowSource src(stream_, rowLen_, height_);
        for (int64_t r = 0; r < height_; ++r) {
            if (!BeforeRow(r))
                break;
            int64_t got = 0;
            const uint8_t* in = src.Next(got);
            if (got <= 0)
                break;
            put(PictureRow(r), in, got);
            if (got < rowLen_)
                break;
        }
    }
    // row must be the start of a picture row in the format Read chose: one index byte per pixel
    // when native_ is set, one TRGB per pixel otherwise. A mismatch would write with the wrong
    // pixel size.
    void PutIndex(uint8_t* row, int32_t x, uint8_t index) const
    {
        if (native_)
            row[x] = index;
        else
            reinterpret_cast<TRGB*>(row)[x] = palette_[index];
    }
    // Reads the file header; false when it is not a BMP. size becomes the bytes the picture may use.
    bool ReadFileHeader(int32_t byteSize, bool headerless, int64_t& size, uint32_t& pixelOffset);
    // Reads the information header, masks and colour table; returns the pixel data size it states.
    uint32_t ReadInfoHeader();
    void ReadCoreHeader();
    uint32_t ReadWindowsHeader(uint32_t headerSize);
    void ReadMasks();
    void ReadStoredPalette(int32_t colours, int32_t entryBytes);
    bool Implausible() const;
    // Allocates the picture and sets up the rows; false when the picture cannot be had.
    bool PrepareBitmap(TIEPixelFormat format);
    bool DecodePixels(bool paramsOnly, bool blackWhite, int64_t compressedSize, std::unique_ptr<TIEMask>& alphaMask,
                      bool ignoreAlpha);
    bool Decode1();
    bool DecodeIndexed(int bits);
    bool DecodeRle(int64_t dataSize, bool rle4);
    bool Decode16();
    bool Decode24();
    bool Decode32(std::unique_ptr<TIEMask>& alphaMask, bool ignoreAlpha);
    bool DecodeBitFields32(std::vector<uint8_t>* alpha);
    void HandOverAlpha(const std::vector<uint8_t>& alpha, std::unique_ptr<TIEMask>& alphaMask);

    TStream& stream_;
    TIEBitmap* bitmap_;
    TIOParamsVals& params_;
    TIEIOProgress& progress_;
    // Sizes are 64-bit so that negating the lowest 32-bit height and multiplying width by depth
    // cannot overflow.
    int64_t width_ = 0;
    int64_t height_ = 0;
    bool topDown_ = false;
    bool native_ = false;
    int32_t bits_ = 0;
    uint32_t compression_ = 0;
    uint32_t masks_[4] = {0, 0, 0, 0};  // red, green, blue, alpha
    int64_t rowLen_ = 0;
    // Lookups go through a zero-filled 256-entry palette, so no index reads past the table.
    std::array<TRGB, 256> palette_{};
};

void TBmpReader::Read(int32_t byteSize, bool paramsOnly, bool headerless, std::unique_ptr<TIEMask>& alphaMask,
                      bool ignoreAlpha)
{
    // The picture may begin in the middle of a stream. The pixel offset counts from here, not from
    // the start of the stream.
    const int64_t start = stream_.Position();
    int64_t size = 0;
    uint32_t pixelOffset = 0;
    if (!ReadFileHeader(byteSize, headerless, size, pixelOffset)) {
        progress_.Abort();
        return;
    }
    const uint32_t dataSize = ReadInfoHeader();

    // Both run-length kinds are shown as 1, raw and bit-field data as 0; a compression above 3
    // leaves the caller's value alone. Implausible reads this parameter, so it has to be set
    // before that call.
    if (compression_ <= 3)
        params_.BMP_COMPRESSION = (compression_ == 1 || compression_ == 2) ? 1 : 0;
    // An offset of 0, as with headerless data, means the pixels follow directly where the header
    // and colour table ended.
    if (pixelOffset > 0)
        stream_.SetPosition(start + pixelOffset);
    // The size in use minus what precedes the pixels: 1578 bytes with pixels at 1078 leave 500.
    // Without a usable size the header's own figure serves. The clamp matters because DecodeRle
    // allocates a buffer of this many bytes.
    int64_t compressedSize = size > 0 ? size - (stream_.Position() - start) : dataSize;
    compressedSize = std::clamp<int64_t>(compressedSize, 0, std::max<int64_t>(0, stream_.Size() - stream_.Position()));

    params_.WIDTH = static_cast<int32_t>(width_);
    params_.HEIGHT = static_cast<int32_t>(height_);
    // A picture without area is treated as a request for the parameters: the bitmap stays as it
    // was and the progress is not aborted.
    if (width_ == 0 || height_ == 0)
        paramsOnly = true;

    // The 1-bit format shows only black and white: a table of other colours is read like a 4-bit one.
    const bool blackWhite = bits_ == 1 && params_.COLORMAPCOUNT == 2 &&
        ((palette_[0] == TRGB{0, 0, 0} && palette_[1] == TRGB{255, 255, 255}) ||
         (palette_[0] == TRGB{255, 255, 255} && palette_[1] == TRGB{0, 0, 0}));
    // Indices are kept as they are only when the caller asked for it and the depth has a palette;
    // otherwise the palette is applied while decoding and the picture becomes 24-bit. Depths 1 and
    // 4 also widen to one byte per index.
    native_ = params_.NativePixelFormat && (bits_ == 1 || bits_ == 4 || bits_ == 8) && !blackWhite;
    TIEPixelFormat format = blackWhite ? ie1bit : native_ ? ie8pal : ie24BGR;

    // A refused size is not an abort: the caller gets a 1 by 1 picture and parameters that say the
    // same.
    if (Implausible()) {
        params_.WIDTH = 1;
        params_.HEIGHT = 1;
        if (!paramsOnly)
            bitmap_->Allocate(1, 1, format);
        return;
    }
    // Offsets that point past the end leave no pixel data: nothing to show, and no reason to
    // allocate what the header claims.
    if (!paramsOnly && (stream_.Position() >= stream_.Size() || !PrepareBitmap(format))) {
        progress_.Abort();
        return;
    }
    // This runs for paramsOnly too, because it sets the depth parameters. It then returns false
    // without having decoded, which is why the test below looks at paramsOnly first.
    const bool decoded = DecodePixels(paramsOnly, blackWhite, compressedSize, alphaMask, ignoreAlpha);
    // Pixel data this reader cannot decode is a failure, not a blank picture.
    if (!paramsOnly && !decoded)
        progress_.Abort();
}

bool TBmpReader::ReadFileHeader(int32_t byteSize, bool headerless, int64_t& size, uint32_t& pixelOffset)
{
    // Measured before the file header is read, so it covers the 14 header bytes just as the stated
    // file size does.
    const int64_t available = std::max<int64_t>(0, stream_.Size() - stream_.Position());
    uint16_t type = kBM;
    int64_t fileSize = 0;
    if (headerless) {
        fileSize = available;
    } else {
        // Zero-filled, so a stream too short for the header yields type 0 and is rejected rather
        // than judged on leftover memory.
        uint8_t fh[14] = {};
        stream_.Read(fh, 14);
        type = Le16(fh);
        fileSize = Le32(fh + 2);
        pixelOffset = Le32(fh + 10);
    }
    // A positive byteSize from the caller wins over the size in the file header, which counts only
    // when the caller gave none.
    size = byteSize;
    if (fileSize > 0 && size < 1)
        size = fileSize;
    // A header may claim more than the stream holds: never plan with more than is there.
    size = std::min(size, available);
    return type == kBM;
}

uint32_t TBmpReader::ReadInfoHeader()
{
    // The first four bytes tell which header follows. They are read and the position is set back,
    // because both header readers expect to start at the size field.
    uint8_t hs[4] = {};
    const int64_t headerPos = stream_.Position();
    stream_.Read(hs, 4);
    stream_.SetPosition(headerPos);
    const uint32_t headerSize = Le32(hs);
    // Drops the table of an earlier picture, so a file without one does not inherit its colours.
    params_.FreeStoredPalette();

    uint32_t dataSize = 0;
    if (headerSize == 12)
        ReadCoreHeader();
    else
        dataSize = ReadWindowsHeader(headerSize);
    // Keeps a local copy for PutIndex. Entries past the stored count stay black.
    for (int32_t i = 0; i < std::min<int32_t>(params_.COLORMAPCOUNT, 256); ++i)
        palette_[i] = params_.StoredPalette[i];
    return dataSize;
}

void TBmpReader::ReadCoreHeader()
{
    // The 12-byte header has 16-bit unsigned sizes, so the rows cannot be marked top-down here. It
    // has no resolution or compression field either, hence the defaults, and its table always has
    // the full 1 << bits entries of three bytes.
    uint8_t ch[12] = {};
    stream_.Read(ch, 12);
    params_.BMP_VERSION = 2;
    width_ = Le16(ch + 4);
    height_ = Le16(ch + 6);
    bits_ = Le16(ch + 10);
    compression_ = 0;
    params_.SetDpiX(IEDefaultDpiX);
    params_.SetDpiY(IEDefaultDpiY);
    if (bits_ <= 8)
        ReadStoredPalette(1 << bits_, 3);
}

uint32_t TBmpReader::ReadWindowsHeader(uint32_t headerSize)
{
    // The buffer starts as zeros, so fields that a short header lacks read as 0. Of a longer
    // header the first 64 bytes are kept and the rest is skipped: one of 124 bytes moves the
    // stream on by 60, to where the colour table starts.
    uint8_t ih[64] = {};
    const int64_t used = std::min<int64_t>(headerSize, 64);
    stream_.Read(ih, used);
    if (headerSize > 64)
        stream_.Seek(static_cast<int64_t>(headerSize) - 64, TSeekOrigin::soCurrent);
    // The writer goes by the same values: 2 selects the 12-byte header, 3 the 64-byte one and the
    // others the 40-byte one.
    params_.BMP_VERSION = headerSize == 40 ? 1 : headerSize == 64 ? 3 : 0;
    width_ = static_cast<int32_t>(Le32(ih + 4));
    height_ = static_cast<int32_t>(Le32(ih + 8));
    // A negative height marks rows stored from the top; from here on height_ is positive.
    if (height_ < 0) {
        topDown_ = true;
        height_ = -height_;
    }
    bits_ = Le16(ih + 14);
    compression_ = Le32(ih + 16);
    const uint32_t dataSize = Le32(ih + 20);
    const int32_t dx = DpiFromPpm(static_cast<int32_t>(Le32(ih + 24)));
    const int32_t dy = DpiFromPpm(static_cast<int32_t>(Le32(ih + 28)));
    params_.SetDpiX(dx == 0 ? IEDefaultDpiX : dx);
    params_.SetDpiY(dy == 0 ? IEDefaultDpiY : dy);
    uint32_t used32 = Le32(ih + 32);
    // A count above 256 is not believed. An 8-bit picture claiming 5000 colours gets 0 here and
    // then the full 256, while a 24-bit one is taken to have no table. This also bounds what
    // ReadStoredPalette allocates.
    if (used32 > 256)
        used32 = 0;
    int32_t colours = static_cast<int32_t>(used32);
    if (colours == 0 && bits_ <= 8)
        colours = 1 << bits_;
    // Bit-field masks after a 40-byte header come before the colour table.
    if (compression_ == 3 && headerSize < 52)
        ReadMasks();
    if (colours > 0)
        ReadStoredPalette(colours, 4);
    // Headers of 52 bytes and more (but not the OS/2 one) carry the masks themselves.
    bool masksFromHeader = false;
    if (headerSize >= 52 && headerSize != 64) {
        masksFromHeader = true;
        for (int i = 0; i < 3; ++i)
            masks_[i] = Le32(ih + 40 + 4 * i);
        if (headerSize >= 56)
            masks_[3] = Le32(ih + 52);
    }
    // Of the sizes from 52 up, only 64 gets here, as the block above covers the others. In this
    // case the masks are read after the colour table.
    if (compression_ == 3 && !masksFromHeader && headerSize >= 52)
        ReadMasks();
    return dataSize;
}

void TBmpReader::ReadMasks()
{
    // Three masks only: the alpha mask stays 0, which DecodeBitFields32 takes as a picture without
    // alpha. Missing bytes leave a mask at 0, and that channel then reads as 0.
    uint8_t m[12] = {};
    stream_.Read(m, 12);
    for (int i = 0; i < 3; ++i)
        masks_[i] = Le32(m + 4 * i);
}

// A colour table of entries of entryBytes bytes (blue, green, red first) into the parameters.
void TBmpReader::ReadStoredPalette(int32_t colours, int32_t entryBytes)
{
    // Zero-filled so that a table cut short ends in black entries. The fourth byte of a four-byte
    // entry is skipped.
    std::vector<uint8_t> raw(static_cast<size_t>(colours) * entryBytes, 0);
    stream_.Read(raw.data(), static_cast<int64_t>(raw.size()));
    std::vector<TRGB> pal(static_cast<size_t>(colours));
    for (int32_t i = 0; i < colours; ++i)
        pal[i] = TRGB{raw[i * entryBytes], raw[i * entryBytes + 1], raw[i * entryBytes + 2]};
    params_.SetStoredPalette(pal.data(), colours);
}

// Sizes no real picture has, or that the stream cannot hold.
bool TBmpReader::Implausible() const
{
    const int64_t streamSize = stream_.Size();
    const double pixels = static_cast<double>(width_) * static_cast<double>(height_);
    // The first test refuses more than 400 million pixels: 20000 by 20000 gives exactly 1 and
    // passes. A negative width makes the quotient negative and is refused as well. The second
    // refuses a stream over 30000 bytes that has more than 5 bytes per pixel, the third raw data
    // with less than one bit per pixel, such as 1000 by 1000 in under 125000 bytes. The divisions
    // are in floating point, so a zero size gives infinity instead of a trap.
    return (200000000.0 / static_cast<double>(width_) / static_cast<double>(height_) * 2 < 1) ||
        (streamSize > 30000 && pixels * 5 < static_cast<double>(streamSize)) ||
        (params_.BMP_COMPRESSION == 0 && static_cast<double>(streamSize) < std::floor(pixels / 8));
}

bool TBmpReader::PrepareBitmap(TIEPixelFormat format)
{
    // The size is read back because the decoders index rows by the header's width and height; a
    // bitmap of another size would be written out of bounds.
    if (!bitmap_->Allocate(static_cast<int32_t>(width_), static_cast<int32_t>(height_), format) ||
        bitmap_->Width() != width_ || bitmap_->Height() != height_)
        return false;
    progress_.per1 = 100.0 / static_cast<double>(height_);
    // Stored rows are padded to four bytes: 5 pixels of 24 bits are 120 bits, rounded up to 128,
    // so 16 bytes; 10 pixels of 1 bit take 4 bytes.
    rowLen_ = ((width_ * bits_ + 31) / 32) * 4;
    if (native_) {
        bitmap_->PaletteCapacity = bits_ == 1 ? 2 : bits_ == 4 ? 16 : 256;
        for (int32_t i = 0; i < std::min<int32_t>(params_.COLORMAPCOUNT, 256); ++i)
            bitmap_->SetPalette(i, palette_[i]);
    }
    return true;
}

// Sets the depth parameters and, unless only those are wanted, decodes the pixels; false when
// the depth or compression is one this reader cannot decode.
bool TBmpReader::DecodePixels(bool paramsOnly, bool blackWhite, int64_t compressedSize,
                              std::unique_ptr<TIEMask>& alphaMask, bool ignoreAlpha)
{
    // The depth is recorded before the compression is looked at, so the parameters are right even
    // for data that cannot be decoded. In each case paramsOnly is tested first, which keeps the
    // decoders from running without a prepared bitmap and row length.
    auto setDepth = [&](int32_t bps, int32_t spp) {
        params_.BITSPERSAMPLE = bps;
        params_.SAMPLESPERPIXEL = spp;
    };
    switch (bits_) {
    case 1:
        setDepth(1, 1);
        return !paramsOnly && compression_ == 0 && (blackWhite ? Decode1() : DecodeIndexed(1));
    case 4:
        setDepth(4, 1);
        // Each run-length kind belongs to one depth, 2 to 4 bits and 1 to 8 bits. Any other
        // pairing returns false, which Read turns into an abort.
        return !paramsOnly &&
            (compression_ == 0 ? DecodeIndexed(4) : compression_ == 2 && DecodeRle(compressedSize, true));
    case 8:
        setDepth(8, 1);
        return !paramsOnly &&
            (compression_ == 0 ? DecodeIndexed(8) : compression_ == 1 && DecodeRle(compressedSize, false));
    case 16:
        setDepth(5, 3);
        return !paramsOnly && (compression_ == 0 || compression_ == 3) && Decode16();
    case 24:
        setDepth(8, 3);
        return !paramsOnly && compression_ == 0 && Decode24();
    case 32:
        setDepth(8, 4);
        return !paramsOnly && (compression_ == 0 || compression_ == 3) && Decode32(alphaMask, ignoreAlpha);
    default:
        return false;
    }
}

bool TBmpReader::Decode1()
{
    // Both layouts hold eight pixels to a byte, so rows are copied unchanged. The bitmap's rows
    // may be longer or shorter than the file's, hence the smaller of the two.
    const int64_t bytes = std::min<int64_t>(rowLen_, bitmap_->RowLen());
    ForEachRow([&](int32_t py, const uint8_t* row, int64_t got) {
        std::memcpy(bitmap_->Scanline(py), row, static_cast<size_t>(std::min(bytes, got)));
    });
    // The image format wants 0 black and 1 white: a (white, black) table is inverted.
    if (palette_[0] == TRGB{255, 255, 255})
        IENegative1bit(bitmap_);
    return true;
}

bool TBmpReader::DecodeIndexed(int bits)
{
    ForEachRow([&](int32_t py, const uint8_t* in, int64_t got) {
        auto* out = static_cast<uint8_t*>(bitmap_->Scanline(py));
        // A short row fills just the pixels its bytes cover: 3 bytes at 4 bits are 6 pixels.
        const int64_t n = std::min<int64_t>(width_, got * (8 / bits));
        for (int64_t x = 0; x < n; ++x) {
            // The leftmost pixel sits in the highest bits. At 4 bits the byte 0xA3 is index 10,
            // then 3; at 1 bit 0x80 is a 1 followed by seven zeros.
            const uint8_t index = bits == 8 ? in[x]
                : bits == 4               ? ((x & 1) ? in[x >> 1] & 15 : in[x >> 1] >> 4)
                                          : (in[x >> 3] >> (7 - (x & 7))) & 1;
            PutIndex(out, static_cast<int32_t>(x), index);
        }
    });
    return true;
}

bool TBmpReader::DecodeRle(int64_t dataSize, bool rle4)
{
    // The buffer is bounded by the stream, since Read clamped dataSize. n is what really arrived,
    // and the loop below checks against it, not against the buffer size.
    std::vector<uint8_t> data(static_cast<size_t>(dataSize));
    const int64_t n = stream_.Read(data.data(), dataSize);
    int64_t col = 0;
    int64_t row = 0;
    uint8_t* out = height_ > 0 ? static_cast<uint8_t*>(bitmap_->Scanline(PictureRow(0))) : nullptr;
    // Pixels right of the last column are dropped.
    auto put = [&](uint8_t index) {
        if (col < width_) {
            PutIndex(out, static_cast<int32_t>(col), index);
            ++col;
        }
    };
    int64_t i = 0;
    while (i + 1 < n) {
        const uint8_t a = data[i];
        const uint8_t b = data[i + 1];
        i += 2;
        if (a > 0) {
            // A count and a value. At 8 bits 03 07 gives 7 7 7; at 4 bits the two halves of the
            // byte take turns, so 05 A3 gives 10 3 10 3 10.
            for (int k = 0; k < a; ++k)
                put(rle4 ? ((k & 1) ? b & 15 : b >> 4) : b);
        } else if (b == 0) {
            ++row;
            col = 0;
            // The row is checked before Scanline is called. Data written by EncodeBmpRleRow ends
            // its last row with this code too, so a complete picture normally leaves the loop
            // here, ahead of the end code.
            if (row >= height_ || !BeforeRow(row))
                break;
            out = static_cast<uint8_t*>(bitmap_->Scanline(PictureRow(row)));
        } else if (b == 1) {
            break;
        } else if (b == 2) {
            if (i + 1 >= n)
                break;
            // A jump right by the first byte and on by dy rows, keeping the column. Skipped pixels
            // are not written. The column is held at the width, where put drops whatever follows.
            col = std::min<int64_t>(col + data[i], width_);
            const uint8_t dy = data[i + 1];
            i += 2;
            if (dy > 0) {
                row += dy;
                if (row >= height_ || !BeforeRow(row))
                    break;
                out = static_cast<uint8_t*>(bitmap_->Scanline(PictureRow(row)));
            }
        } else {
            // b literal pixels, padded to an even number of bytes. At 4 bits, 5 pixels take 3
            // bytes and one of padding, so i moves on by 4. If the data ends inside the block, the
            // same step carries i past n and ends the outer loop.
            const int64_t bytes = rle4 ? (b + 1) / 2 : b;
            for (int k = 0; k < b; ++k) {
                const int64_t at = i + (rle4 ? k / 2 : k);
                if (at >= n)
                    break;
                put(rle4 ? ((k & 1) ? data[at] & 15 : data[at] >> 4) : data[at]);
            }
            i += bytes + (bytes & 1);
        }
    }
    return true;
}

bool TBmpReader::Decode16()
{
    uint32_t rm = masks_[0], gm = masks_[1], bm = masks_[2];
    // Without bit fields 16-bit pixels are 5-5-5 with the top bit unused.
    if (compression_ == 0) {
        rm = 0x7C00;
        gm = 0x03E0;
        bm = 0x001F;
    }
    const int32_t r = MaskWidth(rm), g = MaskWidth(gm), b = MaskWidth(bm);
    // Each shift moves a channel's top bit to bit 7. For 5-6-5 red and green go right by 8 and 3
    // and blue goes left by 3. A negative shift would be undefined, so packed requires all three
    // to be at least 0.
    const int32_t sR = r + g + b - 8, sG = g + b - 8, sB = 8 - b;
    // The plain shifts are exact only for packed red-green-blue layouts of at most 8 bits a
    // channel (5-5-5, 5-6-5, 4-4-4...); any other layout is scaled channel by channel.
    const bool packed = sR >= 0 && sG >= 0 && sB >= 0 && r <= 8 && g <= 8 && (bm == 0 || std::countr_zero(bm) == 0) &&
        (gm == 0 || std::countr_zero(gm) == b) && (rm == 0 || std::countr_zero(rm) == g + b);
    const TChannel cr(rm), cg(gm), cb(bm);
    ForEachRow([&](int32_t py, const uint8_t* in, int64_t got) {
        auto* out = static_cast<TRGB*>(bitmap_->Scanline(py));
        const int64_t n = std::min<int64_t>(width_, got / 2);
        for (int64_t x = 0; x < n; ++x) {
            const uint32_t w = Le16(in + 2 * x);
            // The shifts leave the low bits at zero, so a full 5-bit channel becomes 248 here,
            // whereas TChannel scales it to 255. Sending a layout down the other path therefore
            // changes its colours.
            if (packed)
                out[x] = TRGB{static_cast<uint8_t>(((w & 0xFF) & (bm & 0xFF)) << sB),
                              static_cast<uint8_t>((w & gm) >> sG), static_cast<uint8_t>((w & rm) >> sR)};
            else
                out[x] = TRGB{cb.Get(w), cg.Get(w), cr.Get(w)};
        }
    });
    return true;
}

bool TBmpReader::Decode24()
{
    // File and TRGB share the blue, green, red order, so a row is copied whole. The limit of three
    // bytes per pixel leaves the row padding out.
    const int64_t bytes = width_ * 3;
    ForEachRow([&](int32_t py, const uint8_t* in, int64_t got) {
        std::memcpy(bitmap_->Scanline(py), in, static_cast<size_t>(std::min(bytes, got)));
    });
    return true;
}

bool TBmpReader::Decode32(std::unique_ptr<TIEMask>& alphaMask, bool ignoreAlpha)
{
    std::vector<uint8_t> alpha;
    // Starting at 255 makes pixels the file does not deliver count as opaque. The rows are in
    // picture order, width_ bytes each with no padding.
    if (!ignoreAlpha)
        alpha.assign(static_cast<size_t>(width_ * height_), 255);
    // The usual layout takes the fourth byte as alpha whatever the alpha mask says. With
    // compression 0 the masks are ignored, even if a longer header carried some.
    const bool defaultMasks = compression_ == 0 ||
        (masks_[0] == 0xFF0000 && masks_[1] == 0xFF00 && masks_[2] == 0xFF);
    if (!defaultMasks) {
        // Masks that move the channels must be applied, or the colours come out wrong.
        DecodeBitFields32(ignoreAlpha ? nullptr : &alpha);
    } else {
        ForEachRow([&](int32_t py, const uint8_t* in, int64_t got) {
            auto* out = static_cast<TRGB*>(bitmap_->Scanline(py));
            uint8_t* a = ignoreAlpha ? nullptr : alpha.data() + py * width_;
            const int64_t n = std::min<int64_t>(width_, got / 4);
            for (int64_t x = 0; x < n; ++x) {
                out[x] = TRGB{in[4 * x], in[4 * x + 1], in[4 * x + 2]};
                if (a)
                    a[x] = in[4 * x + 3];
            }
        });
    }
    if (!ignoreAlpha)
        HandOverAlpha(alpha, alphaMask);
    return true;
}

bool TBmpReader::DecodeBitFields32(std::vector<uint8_t>* alpha)
{
    const TChannel cr(masks_[0]), cg(masks_[1]), cb(masks_[2]), ca(masks_[3]);
    ForEachRow([&](int32_t py, const uint8_t* in, int64_t got) {
        auto* out = static_cast<TRGB*>(bitmap_->Scanline(py));
        // Without an alpha mask the values stay at 255, and HandOverAlpha then reports no mask at
        // all.
        uint8_t* a = alpha && masks_[3] != 0 ? alpha->data() + py * width_ : nullptr;
        const int64_t n = std::min<int64_t>(width_, got / 4);
        for (int64_t x = 0; x < n; ++x) {
            const uint32_t w = Le32(in + 4 * x);
            out[x] = TRGB{cb.Get(w), cg.Get(w), cr.Get(w)};
            if (a)
                a[x] = ca.Get(w);
        }
    });
    return true;
}

void TBmpReader::HandOverAlpha(const std::vector<uint8_t>& alpha, std::unique_ptr<TIEMask>& alphaMask)
{
    // Alpha that is 0 throughout would hide the whole picture and commonly means an unused fourth
    // byte; 255 throughout adds nothing. Both drop the mask, including one the caller passed in.
    // The loop stops as soon as neither can hold.
    bool allZero = true;
    bool allOpaque = true;
    for (const uint8_t v : alpha) {
        allZero = allZero && v == 0;
        allOpaque = allOpaque && v == 255;
        if (!allZero && !allOpaque)
            break;
    }
    if (allZero || allOpaque) {
        alphaMask.reset();
        return;
    }
    if (!alphaMask)
        alphaMask = std::make_unique<TIEMask>();
    const auto w = static_cast<int32_t>(width_);
    const auto h = static_cast<int32_t>(height_);
    alphaMask->AllocateBits(w, h, 8);
    for (int32_t y = 0; y < h; ++y)
        std::memcpy(alphaMask->ScanLine(y), alpha.data() + static_cast<size_t>(y) * w, static_cast<size_t>(w));
    alphaMask->CheckFull();
}

}  // namespace

// A byteSize of 0 or less means the size is taken from the file header, or from the stream when
// headerless. With paramsOnly the bitmap is not touched. With ignoreAlpha alphaMask is left as the
// caller had it.
void ReadBmpStream(TStream& stream, TIEBitmap* bitmap, int32_t byteSize, TIOParamsVals& params,
                   TIEIOProgress& progress, bool paramsOnly, bool headerless, std::unique_ptr<TIEMask>& alphaMask,
                   bool ignoreAlpha)
{
    TBmpReader reader(stream, bitmap, params, progress);
    reader.Read(byteSize, paramsOnly, headerless, alphaMask, ignoreAlpha);
}

// ---------------------------------------------------------------------------------------------
// Writing

namespace {

// Writes the indices from a up to but not including b as they are, in pieces of at most 255, the
// most a count byte holds. An empty range writes nothing. Each index is cut to 4 bits when rle4 is
// set.
void FlushLiterals(const uint8_t* idx, int32_t a, int32_t b, bool rle4, std::vector<uint8_t>& out)
{
    while (a < b) {
        const int32_t k = std::min(255, b - a);
        const uint8_t* p = idx + a;
        // After a zero byte the values 1 and 2 mean end of picture and jump, so one or two
        // literals cannot be written as a literal block. They become runs: at 4 bits indices 10
        // and 3 are one run, 02 A3; at 8 bits they are two runs of one.
        if (k == 1) {
            out.push_back(1);
            out.push_back(static_cast<uint8_t>(rle4 ? (p[0] & 15) << 4 : p[0]));
        } else if (k == 2) {
            if (rle4) {
                out.push_back(2);
                out.push_back(static_cast<uint8_t>(((p[0] & 15) << 4) | (p[1] & 15)));
            } else {
                out.insert(out.end(), {1, p[0], 1, p[1]});
            }
        } else {
            out.push_back(0);
            out.push_back(static_cast<uint8_t>(k));
            int32_t bytes = 0;
            if (rle4) {
                for (int32_t i = 0; i < k; i += 2, ++bytes)
                    out.push_back(static_cast<uint8_t>(((p[i] & 15) << 4) | (i + 1 < k ? (p[i + 1] & 15) : 0)));
            } else {
                out.insert(out.end(), p, p + k);
                bytes = k;
            }
            // The block is padded to an even length, which DecodeRle skips by the same rule. Five
            // 4-bit pixels give 3 bytes and one zero.
            if (bytes & 1)
                out.push_back(0);
        }
        a += k;
    }
}

}  // namespace

// Appends one row to out, without clearing it, and closes it with the end-of-row code. literal
// marks the first index not yet written; whatever lies between it and i waits for FlushLiterals.
// At 8 bits 7 7 7 1 2 3 becomes 03 07, then 00 03 01 02 03 00, then 00 00.
void EncodeBmpRleRow(const uint8_t* indices, int32_t count, bool rle4, std::vector<uint8_t>& out)
{
    int32_t literal = 0;
    int32_t i = 0;
    while (i < count) {
        // Reached with 256 indices waiting, which FlushLiterals splits into 255 and 1.
        if (i - literal > 255) {
            FlushLiterals(indices, literal, i, rle4, out);
            literal = i;
        }
        // Two equal neighbours already start a run, so waiting literals have to go out first to
        // keep the order. A run stops at 255: 600 equal pixels give 255, 255 and 90.
        if (i + 1 < count && indices[i] == indices[i + 1]) {
            FlushLiterals(indices, literal, i, rle4, out);
            int32_t j = i + 2;
            while (j < count && indices[j] == indices[i] && j - i < 255)
                ++j;
            out.push_back(static_cast<uint8_t>(j - i));
            // Multiplying by 17 puts the index in both halves of the byte: 10 becomes 0xAA.
            out.push_back(static_cast<uint8_t>(rle4 ? (indices[i] & 15) * 17 : indices[i]));
            literal = i = j;
        } else {
            ++i;
        }
    }
    FlushLiterals(indices, literal, count, rle4, out);
    out.push_back(0);
    out.push_back(0);
}

namespace {

// The depth the file gets: what the parameters ask for, where the picture can give it.
int32_t BmpBitsToWrite(const TIOParamsVals& params, const TIEBitmap* src)
{
    if (params.BITSPERSAMPLE == 1 || params.BITSPERSAMPLE == 4)
        return params.BITSPERSAMPLE;
    if (params.SAMPLESPERPIXEL == 1)
        return 8;
    // 32 bits need both the request and an alpha channel in the picture; without the channel the
    // file gets 24 bits. WriteTrueColourRows depends on this when it reads the alpha rows.
    if (src->HasAlphaChannel() && params.SAMPLESPERPIXEL == 4 && params.BITSPERSAMPLE == 8)
        return 32;
    return 24;
}

// The conversion happens on the copy, so the bitmap passed in keeps its format.
std::unique_ptr<TIEBitmap> CopyAs24(TIEBitmap* b)
{
    auto c = std::make_unique<TIEBitmap>();
    c->Assign(b);
    c->SetPixelFormat(ie24BGR);
    return c;
}

// Writes one picture as a BMP: the headers with blanks for what only the written pixels tell,
// the palette and the rows bottom-up, then the blanks filled in. Write errors and an abort
// land in failed; the rows stop at the first.
class TBmpWriter {
public:
    TBmpWriter(TStream& stream, TIOParamsVals& params, TIEIOProgress& progress, bool& failed, TIEBitmap* src,
               int32_t bits)
        : stream_(stream), params_(params), progress_(progress), failed_(failed), src_(src), width_(src->Width()),
          height_(src->Height()), bits_(bits),
          // A core header holds 16-bit sizes only: larger images get an info header.
          core_(params.BMP_VERSION == 2 && width_ <= 65535 && height_ <= 65535),
          rle_(!core_ && params.BMP_COMPRESSION == 1 && (bits == 4 || bits == 8)),
          headerSize_(core_ ? 12 : params.BMP_VERSION == 3 ? 64 : 40)
    {
    }

    void Write();

private:
    void WriteHeaders();
    void WritePalette(const TRGB* pal, int32_t count);
    bool BeforeRow(int32_t done);
    void WriteIndexedRows(TBlockWriter& out);
    void WriteBilevelRows(TBlockWriter& out);
    void WriteTrueColourRows(TBlockWriter& out);
    void FillInHeaders();

    TStream& stream_;
    TIOParamsVals& params_;
    TIEIOProgress& progress_;
    bool& failed_;
    TIEBitmap* src_;
    const int32_t width_;
    const int32_t height_;
    const int32_t bits_;
    const bool core_;
    const bool rle_;
    const int32_t headerSize_;
    // Where the picture begins in the stream and where its pixels begin. Both header offsets and
    // sizes are worked out from these, so a picture can be written behind other data.
    int64_t start_ = 0;
    int64_t pixelPos_ = 0;
    std::vector<uint8_t> fileHeader_;
    std::vector<uint8_t> header_;
    std::vector<uint8_t> row_;
};

void TBmpWriter::Write()
{
    WriteHeaders();
    progress_.per1 = 100.0 / height_;
    const int64_t rowLen = ((static_cast<int64_t>(width_) * bits_ + 31) / 32) * 4;
    // Zeros here become the padding at the row ends, since the row writers fill only the part that
    // holds pixels.
    row_.assign(static_cast<size_t>(rowLen), 0);
    TBlockWriter out(stream_, failed_);
    if (bits_ == 4 || bits_ == 8)
        WriteIndexedRows(out);
    else if (bits_ == 1)
        WriteBilevelRows(out);
    else
        WriteTrueColourRows(out);
    // The block writer may still hold rows. They must reach the stream before FillInHeaders takes
    // its position as the end of the picture. After a failure the blanks stay unfilled.
    out.Flush();
    if (!failed_)
        FillInHeaders();
}

void TBmpWriter::WriteHeaders()
{
    start_ = stream_.Position();
    fileHeader_.assign(14, 0);
    PutLe16At(fileHeader_, 0, kBM);
    IEStreamWrite(stream_, failed_, fileHeader_.data(), 14);

    header_.assign(static_cast<size_t>(headerSize_), 0);
    PutLe32At(header_, 0, static_cast<uint32_t>(headerSize_));
    if (core_) {
        PutLe16At(header_, 4, static_cast<uint32_t>(width_));
        PutLe16At(header_, 6, static_cast<uint32_t>(height_));
        PutLe16At(header_, 8, 1);
    } else {
        PutLe32At(header_, 4, static_cast<uint32_t>(width_));
        // A positive height announces rows from the bottom up, matching the order in which the row
        // writers run.
        PutLe32At(header_, 8, static_cast<uint32_t>(height_));
        PutLe16At(header_, 12, 1);
        PutLe32At(header_, 16, rle_ ? (bits_ == 4 ? 2 : 1) : 0);
        const int32_t dpiX = params_.DPIX != 0 ? params_.DPIX : IEDefaultDpiX;
        const int32_t dpiY = params_.DPIY != 0 ? params_.DPIY : IEDefaultDpiY;
        PutLe32At(header_, 24, PpmFromDpi(dpiX));
        PutLe32At(header_, 28, PpmFromDpi(dpiY));
        PutLe32At(header_, 32, bits_ <= 8 ? 1u << bits_ : 0);
        PutLe32At(header_, 36,
                  bits_ == 1 ? 2 : bits_ == 4 ? 16 : bits_ == 8 ? 256 : bits_ == 24 ? 16777216 : 1);
    }
    IEStreamWrite(stream_, failed_, header_.data(), headerSize_);
}

// Writes straight to the stream, past the block writer, so it must be called before the first row
// is added. Entries take four bytes, or three after a core header. The position reached is
// recorded as the start of the pixels.
void TBmpWriter::WritePalette(const TRGB* pal, int32_t count)
{
    std::vector<uint8_t> p;
    for (int32_t i = 0; i < count; ++i) {
        p.insert(p.end(), {pal[i].b, pal[i].g, pal[i].r});
        if (!core_)
            p.push_back(0);
    }
    IEStreamWrite(stream_, failed_, p.data(), static_cast<int64_t>(p.size()));
    pixelPos_ = stream_.Position();
}

bool TBmpWriter::BeforeRow(int32_t done)
{
    if (progress_.HasHandler())
        progress_.Report(static_cast<int32_t>(done * progress_.per1));
    // Turns a cancel request into a failure of this save, so that one flag stops the rows and
    // keeps the headers from being completed.
    if (progress_.IsAborted())
        failed_ = true;
    return !failed_;
}

// 4 and 8 bits: an indexed picture keeps its indices, any other is quantized to the palette.
void TBmpWriter::WriteIndexedRows(TBlockWriter& out)
{
    const int32_t width = width_;
    const int32_t count = 1 << bits_;
    std::unique_ptr<TIEBitmap> work24;
    TIEBitmap* work = src_;
    // The rows below are read either as index bytes or as TRGB, and a 1-bit picture is neither, so
    // it is widened first.
    if (src_->PixelFormat() == ie1bit) {
        work24 = CopyAs24(src_);
        work = work24.get();
    }
    std::vector<TRGB> pal(static_cast<size_t>(count));
    // The quantizer fills pal while it is built. The palette can therefore be stored and written
    // before any row is mapped.
    TIEQuantizer quantizer(work, 0, -1, count, 255, pal.data());
    params_.SetStoredPalette(pal.data(), count);
    WritePalette(pal.data(), count);
    const bool indexed = work->PixelFormat() == ie8pal;
    std::vector<uint8_t> indices(static_cast<size_t>(width));
    std::vector<uint8_t> encoded;
    encoded.reserve(static_cast<size_t>(width) * 10);
    std::vector<uint8_t>& row = row_;
    for (int32_t y = height_ - 1; y >= 0; --y) {
        if (!BeforeRow(height_ - 1 - y))
            break;
        const void* line = work->Scanline(y);
        if (indexed) {
            std::memcpy(indices.data(), line, static_cast<size_t>(width));
        } else {
            quantizer.MapRow(static_cast<const TRGB*>(line), indices.data(), width);
        }
        if (rle_) {
            // Encoded rows vary in length and are not padded to four bytes as the raw ones are.
            encoded.clear();
            EncodeBmpRleRow(indices.data(), width, bits_ == 4, encoded);
            out.Add(encoded.data(), encoded.size());
        } else if (bits_ == 8) {
            std::memcpy(row.data(), indices.data(), static_cast<size_t>(width));
            out.Add(row.data(), row.size());
        } else {
            // The two halves of a byte are combined with OR, so the previous row has to be cleared
            // first. Indices 10 and 3 give 0xA3.
            std::fill(row.begin(), row.end(), 0);
            for (int32_t x = 0; x < width; ++x)
                row[x >> 1] |= static_cast<uint8_t>((x & 1) ? indices[x] & 15 : (indices[x] & 15) << 4);
            out.Add(row.data(), row.size());
        }
    }
    // The end code follows the last row once, and only if the rows were not cut off.
    if (rle_ && !failed_) {
        const uint8_t eob[2] = {0, 1};
        out.Add(eob, 2);
    }
}

// 1 bit: a picture of another format is brought to its two colours, or to black and white.
void TBmpWriter::WriteBilevelRows(TBlockWriter& out)
{
    TIEBitmap* work = src_;
    std::unique_ptr<TIEBitmap> converted;
    TRGB pal[2] = {TRGB{0, 0, 0}, TRGB{255, 255, 255}};
    if (src_->PixelFormat() != ie1bit) {
        std::unique_ptr<TIEBitmap> work24;
        TIEBitmap* two = src_;
        if (src_->PixelFormat() != ie24BGR) {
            work24 = CopyAs24(src_);
            two = work24.get();
        }
        TRGB c1, c2;
        // A result means the picture could be expressed in two colours, which then become palette
        // entries 0 and 1. Otherwise a copy is converted to 1 bit and the black and white palette
        // stands.
        converted = IEConvertTo1bitTwoColors(two, c1, c2);
        if (converted) {
            pal[0] = c1;
            pal[1] = c2;
        } else {
            converted = std::make_unique<TIEBitmap>();
            converted->Assign(two);
            converted->SetPixelFormat(ie1bit);
        }
        work = converted.get();
    }
    params_.SetStoredPalette(pal, 2);
    WritePalette(pal, 2);
    // Bounded by both row lengths; if the bitmap's row is the shorter one, the rest of row_ stays
    // zero.
    const int64_t bytes = std::min<int64_t>(static_cast<int64_t>(row_.size()), work->RowLen());
    for (int32_t y = height_ - 1; y >= 0; --y) {
        if (!BeforeRow(height_ - 1 - y))
            break;
        std::memcpy(row_.data(), work->Scanline(y), static_cast<size_t>(bytes));
        out.Add(row_.data(), row_.size());
    }
}

// 24 and 32 bits; the fourth byte of a 32-bit pixel is the alpha channel.
void TBmpWriter::WriteTrueColourRows(TBlockWriter& out)
{
    // No palette goes into these files, so none is left in the parameters. Since WritePalette is
    // not called, the start of the pixels is recorded here.
    params_.FreeStoredPalette();
    pixelPos_ = stream_.Position();
    const int32_t width = width_;
    std::unique_ptr<TIEBitmap> work24;
    TIEBitmap* work = src_;
    if (src_->PixelFormat() != ie24BGR) {
        work24 = CopyAs24(src_);
        work = work24.get();
    }
    TIEBitmap* alpha = bits_ == 32 ? work->GetAlphaChannel() : nullptr;
    std::vector<uint8_t>& row = row_;
    for (int32_t y = height_ - 1; y >= 0; --y) {
        if (!BeforeRow(height_ - 1 - y))
            break;
        const auto* px = static_cast<const TRGB*>(work->Scanline(y));
        if (bits_ == 24) {
            std::memcpy(row.data(), px, static_cast<size_t>(width) * 3);
        } else {
            uint8_t* o = row.data();
            for (int32_t x = 0; x < width; ++x, o += 4) {
                o[0] = px[x].b;
                o[1] = px[x].g;
                o[2] = px[x].r;
            }
            const auto* a = static_cast<const uint8_t*>(alpha->Scanline(y));
            // The colour loop above steps over the fourth byte of each pixel; this one fills it
            // from the separate alpha bitmap.
            for (int32_t x = 0; x < width; ++x)
                row[4 * x + 3] = a[x];
        }
        out.Add(row.data(), row.size());
    }
}

// The sizes, the pixel offset and the depth, now that the pixels are written.
void TBmpWriter::FillInHeaders()
{
    const int64_t end = stream_.Position();
    // Both values count from the start of the picture. An 8-bit file with a 40-byte header has its
    // pixels at 14 + 40 + 1024 = 1078, a 24-bit one at 54.
    PutLe32At(fileHeader_, 2, static_cast<uint32_t>(end - start_));
    PutLe32At(fileHeader_, 10, static_cast<uint32_t>(pixelPos_ - start_));
    if (core_) {
        PutLe16At(header_, 10, static_cast<uint32_t>(bits_));
    } else {
        PutLe16At(header_, 14, static_cast<uint32_t>(bits_));
        PutLe32At(header_, 20, static_cast<uint32_t>(end - pixelPos_));
    }
    // Both headers are written again in full at their old length, so nothing behind them moves.
    // The position then returns to the end, where a caller can go on writing.
    stream_.SetPosition(start_);
    IEStreamWrite(stream_, failed_, fileHeader_.data(), 14);
    IEStreamWrite(stream_, failed_, header_.data(), headerSize_);
    stream_.SetPosition(end);
}

}  // namespace

void WriteBmpStream(TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params, TIEIOProgress& progress)
{
    // The writes fail into a local flag; the shared one (which a waiting thread may set to
    // cancel) is read between rows and set on every way out when the save failed.
    bool failed = progress.IsAborted();
    TIEPublishFailure publish{failed, progress};
    if (bitmap == nullptr || bitmap->Width() < 1 || bitmap->Height() < 1) {
        failed = true;
        return;
    }
    // Work on copies where the image must change for the file, so the caller's bitmap stays
    // exactly as it was, alpha channel included.
    TIEBitmap* src = bitmap;
    std::unique_ptr<TIEBitmap> copy;
    const TIEPixelFormat fmt = bitmap->PixelFormat();
    if (fmt != ie1bit && fmt != ie8pal && fmt != ie24BGR) {
        copy = CopyAs24(bitmap);
        src = copy.get();
    }
    // Chosen before any blending, because the depth decides whether the alpha channel can be kept.
    const int32_t bits = BmpBitsToWrite(params, src);
    // Transparency that the file cannot carry is blended over white; a 32-bit file keeps it.
    if (bits != 32 && src->PixelFormat() == ie24BGR && src->HasAlphaChannel() && IEAlphaHasTransparency(src)) {
        // Blending changes the pixels, so a copy is made unless the format conversion above
        // already made one.
        if (!copy) {
            copy = std::make_unique<TIEBitmap>();
            copy->Assign(bitmap);
            src = copy.get();
        }
        IEFlattenAlphaOnColor(src, 0xFFFFFF, 0);
    }
    TBmpWriter(stream, params, progress, failed, src, bits).Write();
}

// Strip and tile decoding of one TIFF page.
#include "codecs/TiffStrips.h"

#include "codecs/CCITTFax.h"
#include "codecs/JpegCodec.h"
#include "codecs/JpegStream.h"
#include "codecs/TiffLzw.h"
#include "imaging/RowConversion.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEMask.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <memory>
#include <climits>
#include <cstring>
#include <exception>

namespace {

enum : int32_t { kWhiteIsZero = 0, kBlackIsZero = 1, kRGB = 2, kPalette = 3, kSeparated = 5, kCIELab = 8 };
enum : int32_t {
    kNone = 1,
    kHuffman = 2,
    kFax3 = 3,
    kFax4 = 4,
    kLzw = 5,
    kOldJpeg = 6,
    kJpeg = 7,
    kAdobeDeflate = 8,
    kPackBits = 32773,
    kDeflate = 32946,
};

// Highest expansion each compression can reach, in decoded bytes per stored byte (fax: rows of
// one bit). Used only to refuse a bitmap that the file's data could never come near filling.
constexpr int64_t kMaxRatioPackBits = 64, kMaxRatioDeflate = 1032, kMaxRatioLzw = 1400, kMaxRatioJpeg = 16384;
// Bytes of one-bit rows per byte of one-dimensional fax codes: 1664 pixels in 6 bits.
constexpr int64_t kMaxRatioFax1D = (1664 * 8 / 6 + 7) / 8;
// A two-dimensional row can cost one bit whatever its width, but pages are no wider than scanners
// make them: a blank A0 page at 600 dpi in landscape (28,000 pixels, a bit a row) still fits.
constexpr int64_t kMaxRatioFax2D = 7168;
// A damaged file still shows what it holds: the data only has to cover a quarter of the image.
constexpr int64_t kCoverSlack = 4;
// Zero bytes after an LZW strip for a decoder hook that is handed no strip length: runs of
// code 0 fill its table (an error) well before it could read past them.
constexpr size_t kLzwGuard = 8192;
// More samples per pixel than any layout we convert needs; bounds the row buffers.
constexpr int32_t kMaxSamples = 64;
// Bytes inflated at once: the band stays in the processor's cache until its rows are converted.
constexpr int64_t kDeflateBand = 256 * 1024;
// Largest block inflated in one piece; bigger ones stream a band at a time to bound memory.
constexpr int64_t kWholeInflateLimit = 8 * 1024 * 1024;

bool IsFax(int32_t c) { return c == kHuffman || c == kFax3 || c == kFax4; }
bool IsDeflate(int32_t c) { return c == kAdobeDeflate || c == kDeflate; }
bool IsRowCodec(int32_t c) { return c == kNone || IsFax(c) || c == kLzw || IsDeflate(c) || c == kPackBits; }

int64_t StripRowBytes(int64_t pixels, int32_t samples, int32_t bits) { return (pixels * samples * bits + 7) / 8; }

// How the samples of a prepared row become bitmap pixels.
enum class TConv {
    None,
    Rgb8,
    Rgb16,
    Rgb15,
    Pal1,
    PalAlpha8,
    PalIndex,
    Bilevel,
    Gray8,
    GrayAlpha8,
    Gray16,
    Cmyk8,
    Cmyk16,
    Lab8,
};

TConv ChooseConversion(int32_t photometric, int32_t spp, int32_t bits)
{
    switch (photometric) {
    case kRGB:
        if ((spp == 3 || spp == 4) && (bits == 8 || bits == 16))
            return bits == 8 ? TConv::Rgb8 : TConv::Rgb16;
        if (spp == 1 && bits == 16)
            return TConv::Rgb15;
        break;
    case kPalette:
        if (spp == 1 && bits == 1)
            return TConv::Pal1;
        if (spp == 2 && bits == 8)
            return TConv::PalAlpha8;
        if (spp == 1 && bits >= 2 && bits <= 8)
            return TConv::PalIndex;
        break;
    case kWhiteIsZero:
    case kBlackIsZero:
        if (spp == 1 && bits == 1)
            return TConv::Bilevel;
        if (spp == 1 && bits >= 2 && bits <= 8)
            return TConv::Gray8;
        if (spp == 2 && bits == 8)
            return TConv::GrayAlpha8;
        if ((spp == 1 || spp == 2) && bits == 16)
            return TConv::Gray16;
        break;
    case kSeparated:
        if (spp >= 4 && bits == 8)
            return TConv::Cmyk8;
        if (spp == 4 && bits == 16)
            return TConv::Cmyk16;
        break;
    case kCIELab:
        if (spp == 3 && bits == 8)
            return TConv::Lab8;
        break;
    default: break;
    }
    return TConv::None;
}

// Planes interleaved into a chunky row before conversion; 0 when the layout has no planar form.
int32_t PlanesUsed(const TTIFFImageDescr& d)
{
    if (d.SamplesPerPixel == 1)
        return 1;
    if (d.Photometric == kRGB && d.SamplesPerPixel == 3 && (d.BitsPerSample == 8 || d.BitsPerSample == 16))
        return 3;
    if (d.Photometric == kSeparated && d.SamplesPerPixel >= 4 && d.BitsPerSample == 8)
        return 4;
    return 0;
}

TIEPixelFormat ChooseFormat(const TTIFFImageDescr& d, bool native)
{
    const int32_t spp = d.SamplesPerPixel, bits = d.BitsPerSample, ph = d.Photometric;
    if (spp == 1 && bits == 1 && ph != kPalette)
        return ie1bit;
    if (!native)
        return ie24BGR;
    if (ph == kPalette && spp == 1 && bits == 8)
        return ie8pal;
    if (ph == kBlackIsZero && spp == 1 && bits == 8)
        return ie8gray;
    if (ph == kBlackIsZero && spp == 1 && bits == 16)
        return ie16gray;
    if (ph == kSeparated && ((spp >= 4 && bits == 8) || (spp == 4 && bits == 16)))
        return ieCMYK;
    if (ph == kRGB && spp == 3 && bits == 16)
        return ieRGB48;
    return ie24BGR;
}

// Copies count bits from the start of src to bit dstBit of dst (most significant bit first).
void CopyBits(uint8_t* dst, int64_t dstBit, const uint8_t* src, int32_t count, bool invert)
{
    const uint8_t flip = invert ? 0xFF : 0x00;
    if ((dstBit & 7) == 0) {
        uint8_t* d = dst + dstBit / 8;
        const int32_t whole = count / 8, rest = count & 7;
        if (invert) {
            int32_t i = 0;
            for (uint64_t v; i + 8 <= whole; i += 8) {
                std::memcpy(&v, src + i, 8);
                v = ~v;
                std::memcpy(d + i, &v, 8);
            }
            for (; i < whole; ++i)
                d[i] = static_cast<uint8_t>(~src[i]);
        } else {
            std::memcpy(d, src, static_cast<size_t>(whole));
        }
        if (rest != 0) {
            const auto keep = static_cast<uint8_t>(0xFF >> rest);
            d[whole] = static_cast<uint8_t>((d[whole] & keep) | ((src[whole] ^ flip) & ~keep));
        }
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        const bool on = ((src[i >> 3] >> (7 - (i & 7))) & 1) != (invert ? 1 : 0);
        const int64_t b = dstBit + i;
        const auto bit = static_cast<uint8_t>(0x80 >> (b & 7));
        dst[b >> 3] = static_cast<uint8_t>(on ? dst[b >> 3] | bit : dst[b >> 3] & ~bit);
    }
}

// Sums horizontal differences back, per channel with a stride of samples; count is a whole
// number of pixels. One running sum per channel keeps the loop free of reloads.
void UndoDifferences8(uint8_t* p, int64_t count, int32_t samples)
{
    switch (samples) {
    case 1: {
        uint8_t a = p[0];
        for (int64_t i = 1; i < count; ++i)
            p[i] = a = static_cast<uint8_t>(a + p[i]);
        break;
    }
    case 3: {
        uint8_t a = p[0], b = p[1], c = p[2];
        for (int64_t i = 3; i < count; i += 3) {
            p[i] = a = static_cast<uint8_t>(a + p[i]);
            p[i + 1] = b = static_cast<uint8_t>(b + p[i + 1]);
            p[i + 2] = c = static_cast<uint8_t>(c + p[i + 2]);
        }
        break;
    }
    case 4: {
        uint32_t acc;
        std::memcpy(&acc, p, 4);
        for (int64_t i = 4; i < count; i += 4) {
            uint32_t v;
            std::memcpy(&v, p + i, 4);
            // Four bytes added at once without carries between them.
            acc = (((acc & 0x7F7F7F7Fu) + (v & 0x7F7F7F7Fu)) ^ ((acc ^ v) & 0x80808080u));
            std::memcpy(p + i, &acc, 4);
        }
        break;
    }
    default:
        for (int64_t i = samples; i < count; ++i)
            p[i] = static_cast<uint8_t>(p[i] + p[i - samples]);
        break;
    }
}

// The same on 16-bit samples stored in the file's byte order (swap: not the machine's).
template <bool swap>
void UndoDifferences16(uint8_t* p, int64_t count, int32_t samples)
{
    auto load = [p](int64_t i) {
        uint16_t v;
        std::memcpy(&v, p + 2 * i, 2);
        return swap ? __builtin_bswap16(v) : v;
    };
    auto store = [p](int64_t i, uint16_t v) {
        v = swap ? __builtin_bswap16(v) : v;
        std::memcpy(p + 2 * i, &v, 2);
    };
    if (samples == 1) {
        uint16_t a = load(0);
        for (int64_t i = 1; i < count; ++i)
            store(i, a = static_cast<uint16_t>(a + load(i)));
    } else if (samples == 3) {
        uint16_t a = load(0), b = load(1), c = load(2);
        for (int64_t i = 3; i < count; i += 3) {
            store(i, a = static_cast<uint16_t>(a + load(i)));
            store(i + 1, b = static_cast<uint16_t>(b + load(i + 1)));
            store(i + 2, c = static_cast<uint16_t>(c + load(i + 2)));
        }
    } else {
        for (int64_t i = samples; i < count; ++i)
            store(i, static_cast<uint16_t>(load(i) + load(i - samples)));
    }
}

// n pixels of red, green, blue into blue, green, red.
void RgbToBgr(const uint8_t* s, uint8_t* d, int32_t n)
{
    int32_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        // A pixel a word: its fourth byte lands on the next pixel, written right after.
        for (; i + 1 < n; ++i, s += 3, d += 3) {
            uint32_t v;
            std::memcpy(&v, s, 4);
            v = __builtin_bswap32(v) >> 8;
            std::memcpy(d, &v, 4);
        }
    }
    for (; i < n; ++i, s += 3, d += 3) {
        d[0] = s[2];
        d[1] = s[1];
        d[2] = s[0];
    }
}

// Serves the raw rows of one block (a strip, a tile, or one plane of either), row by row.
// Next returns nullptr when the data is damaged or runs out before the row is complete.
class TStripRowSource {
public:
    TStripRowSource(const TTIFFImageDescr& d, std::vector<uint8_t>& data, int64_t dataLength, int32_t pixels,
               int64_t rowBytes, int32_t rows)
        : d_(d), data_(data), length_(dataLength), pixels_(pixels), rowBytes_(rowBytes), rowsLeft_(rows)
    {
        if (d.Compression != kNone && !IsDeflate(d.Compression))
            row_.assign(static_cast<size_t>(rowBytes), 0);
        if (d.Compression == kFax3 || d.Compression == kFax4)
            ref_.assign(static_cast<size_t>(rowBytes), 0xFF);
        differences_ = d.Predictor == 2 && (d.BitsPerSample == 8 || d.BitsPerSample == 16);
    }
    ~TStripRowSource()
    {
        if (lzwState_ != nullptr && d_.LzwDecode != nullptr)
            d_.LzwDecode(nullptr, 0, &lzwState_);
        if (zStarted_)
            inflateEnd(&z_);
    }
    TStripRowSource(const TStripRowSource&) = delete;
    TStripRowSource& operator=(const TStripRowSource&) = delete;

    uint8_t* Next()
    {
        switch (d_.Compression) {
        case kNone: return NextPlain();
        case kHuffman: return NextHuffman();
        case kFax3:
        case kFax4: return NextFax();
        case kLzw: return NextLzw();
        case kPackBits: return NextPackBits();
        default: return IsDeflate(d_.Compression) ? NextDeflate() : nullptr;
        }
    }

private:
    uint8_t* NextPlain()
    {
        if (pos_ + rowBytes_ > length_)
            return nullptr;
        uint8_t* row = data_.data() + pos_;
        pos_ += rowBytes_;
        return row;
    }

    uint8_t* NextHuffman()
    {
        if (pos_ >= length_)
            return nullptr;
        pos_ += CCITTDecodeHuffmanRow(row_.data(), data_.data() + pos_, length_ - pos_, d_.FillOrder, pixels_);
        return row_.data();
    }

    uint8_t* NextFax()
    {
        if (pos_ >= length_ * 8)
            return nullptr;
        const uint8_t* data = data_.data();
        if (d_.Compression == kFax4)
            pos_ = CCITTDecode2DRow(row_.data(), data, length_, (d_.T4Options & 4) != 0, d_.FillOrder, pos_,
                                    ref_.data(), pixels_);
        else if ((d_.T4Options & 1) != 0)
            pos_ = CCITTDecode2DRow(row_.data(), data, length_, true, d_.FillOrder, pos_, ref_.data(), pixels_);
        else
            pos_ = CCITTDecode1DRow(row_.data(), data, length_, d_.FillOrder, pos_, pixels_);
        return row_.data();
    }

    uint8_t* NextLzw()
    {
        if (d_.LzwDecode == nullptr || rowBytes_ > INT32_MAX)
            return nullptr;
        // Our own decoder is told where the strip ends; another hook relies on the guard bytes.
        const auto rowLength = static_cast<int32_t>(rowBytes_);
        uint8_t* out = d_.LzwDecode == TiffLzwDecompress
                           ? TiffLzwDecompressBounded(data_.data(), length_, rowLength, &lzwState_)
                           : d_.LzwDecode(data_.data(), rowLength, &lzwState_);
        if (out == nullptr)
            return nullptr;
        // The decoder owns its buffer and reads later rows from it; the predictor works on a copy.
        if (!differences_)
            return out;
        std::memcpy(row_.data(), out, static_cast<size_t>(rowBytes_));
        return row_.data();
    }

    uint8_t* NextPackBits()
    {
        int64_t filled = 0;
        const uint8_t* s = data_.data();
        uint8_t* dst = row_.data();
        while (filled < rowBytes_) {
            if (pos_ >= length_)
                return nullptr;
            const auto n = static_cast<int8_t>(s[pos_++]);
            if (n >= 0) {
                const int64_t count = std::min<int64_t>(n + 1, length_ - pos_);
                const int64_t stored = std::min(count, rowBytes_ - filled);
                std::memcpy(dst + filled, s + pos_, static_cast<size_t>(stored));
                filled += stored;
                pos_ += count;
                if (count < n + 1 && filled < rowBytes_)
                    return nullptr;
            } else if (n != -128) {
                if (pos_ >= length_)
                    return nullptr;
                const int64_t stored = std::min<int64_t>(1 - n, rowBytes_ - filled);
                std::memset(dst + filled, s[pos_++], static_cast<size_t>(stored));
                filled += stored;
            }
        }
        return dst;
    }

    // Inflated as a stream, a band of rows at a time: memory stays a band whatever the strip
    // claims, rows before a damaged or cut-off spot are kept, and the library's window copy
    // comes once a band instead of once a row.
    uint8_t* NextDeflate()
    {
        if (!wholeTried_) {
            wholeTried_ = true;
            if (InflateWhole())
                return NextDeflate();
        }
        if (!zStarted_) {
            std::memset(&z_, 0, sizeof(z_));
            if (inflateInit(&z_) != Z_OK)
                return nullptr;
            zStarted_ = true;
            // Every row is served as soon as it is complete, so a bad check value at the end
            // could not take anything back: it is not computed.
            inflateValidate(&z_, 0);
            z_.next_in = data_.data();
            z_.avail_in = static_cast<uInt>(std::min<int64_t>(length_, UINT_MAX));
        }
        if (bandNext_ + rowBytes_ <= bandFilled_) {
            uint8_t* row = row_.data() + bandNext_;
            bandNext_ += rowBytes_;
            return row;
        }
        if (zEnded_ || rowsLeft_ <= 0)
            return nullptr;
        const int64_t rows = std::clamp<int64_t>(kDeflateBand / rowBytes_, 1, rowsLeft_);
        if (row_.size() < static_cast<size_t>(rows * rowBytes_))
            row_.resize(static_cast<size_t>(rows * rowBytes_));
        rowsLeft_ -= static_cast<int32_t>(rows);
        bandNext_ = bandFilled_ = 0;
        while (bandFilled_ < rows * rowBytes_) {
            z_.next_out = row_.data() + bandFilled_;
            z_.avail_out = static_cast<uInt>(std::min<int64_t>(rows * rowBytes_ - bandFilled_, UINT_MAX));
            const int rc = inflate(&z_, Z_NO_FLUSH);
            bandFilled_ = z_.next_out - row_.data();
            if (rc == Z_STREAM_END || rc != Z_OK) {
                zEnded_ = true;
                break;
            }
        }
        return NextDeflate();
    }

    // A block of moderate size that is whole and sound is inflated in one call by the faster
    // decoder; anything else (cut, damaged, a bad check value, more data than rows) goes the
    // streaming way from the start, so the rows served never depend on which decoder ran.
    bool InflateWhole()
    {
        const int64_t total = int64_t(rowsLeft_) * rowBytes_;
        if (total <= 0 || total > kWholeInflateLimit || length_ <= 0)
            return false;
        if (row_.size() < static_cast<size_t>(total))
            row_.resize(static_cast<size_t>(total));
        thread_local std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> inflater(
            libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
        if (!inflater)
            return false;
        size_t produced = 0;
        if (libdeflate_zlib_decompress(inflater.get(), data_.data(), static_cast<size_t>(length_), row_.data(),
                                       static_cast<size_t>(total), &produced) != LIBDEFLATE_SUCCESS ||
            produced != static_cast<size_t>(total))
            return false;
        bandFilled_ = total;
        bandNext_ = 0;
        rowsLeft_ = 0;
        zEnded_ = true;
        return true;
    }

    const TTIFFImageDescr& d_;
    std::vector<uint8_t>& data_;
    int64_t length_;  // bytes of data_ that belong to the block
    int32_t pixels_;
    int64_t rowBytes_;
    int64_t pos_ = 0;  // bytes, or bits for the fax codes
    int32_t rowsLeft_;  // rows of the block not yet inflated
    int64_t bandFilled_ = 0, bandNext_ = 0;  // inflated bytes of the band, and the next row's
    std::vector<uint8_t> row_;
    std::vector<uint8_t> ref_;
    void* lzwState_ = nullptr;
    bool differences_ = false;  // the predictor changes the rows served
    z_stream z_{};
    bool wholeTried_ = false;
    bool zStarted_ = false;
    bool zEnded_ = false;
};

class TTiffDecoder {
public:
    TTiffDecoder(const TTIFFImageDescr& d, TIEBitmap& bitmap, TStream& stream, TIOParamsVals& params,
                 std::unique_ptr<TIEMask>& alphaMask, TIEIOProgress& progress)
        : d_(d), bmp_(bitmap), stream_(stream), params_(params), alphaMask_(alphaMask), progress_(progress)
    {
    }

    void Run();

private:
    void Fail()
    {
        failed_ = true;
        progress_.Abort();
    }
    bool Stopped() const { return failed_ || progress_.IsAborted(); }

    void DecodeOldJpeg();
    bool Prepare();
    bool EnoughData(const std::vector<int32_t>& offsets, const std::vector<int32_t>& counts);
    void CreateMask();
    int64_t ReadBlock(const std::vector<int32_t>& offsets, const std::vector<int32_t>& counts, size_t index,
                      std::vector<uint8_t>& data);
    void DecodeStrips();
    void DecodePlanarStrips();
    void DecodeTiles();
    void DecodeBlock(std::vector<uint8_t>& data, int64_t length, int32_t x, int32_t y, int32_t width, int32_t rows);
    void DecodePlanarBlock(std::vector<std::vector<uint8_t>>& data, const std::vector<int64_t>& lengths, int32_t y,
                           int32_t rows);
    void CopyRgbaBlock(TIEBitmap& block, int32_t x, int32_t y, int32_t width, int32_t rows);
    void DecodeJpegBlock(std::vector<uint8_t>& data, int64_t length, int32_t x, int32_t y, int32_t width,
                         int32_t rows);
    const uint8_t* PrepareRow(uint8_t* raw, int32_t pixels, int32_t samples, std::vector<uint8_t>& spread);
    void ConvertRow(const uint8_t* s, int32_t x, int32_t y, int32_t n, int32_t spp);
    void RowDone();
    uint16_t Word(const uint8_t* s) const
    {
        return d_.Intel ? static_cast<uint16_t>(s[0] | (s[1] << 8)) : static_cast<uint16_t>((s[0] << 8) | s[1]);
    }

    const TTIFFImageDescr& d_;
    TIEBitmap& bmp_;
    TStream& stream_;
    TIOParamsVals& params_;
    std::unique_ptr<TIEMask>& alphaMask_;
    TIEIOProgress& progress_;

    TIEPixelFormat format_ = ie24BGR;
    TConv conv_ = TConv::None;
    std::array<TRGB, 256> palette_{};
    int64_t streamSize_ = 0;
    int32_t grayShift_ = 8;
    bool failed_ = false;
    size_t blockCount_ = 0;
    std::vector<uint8_t> work_;  // conversion scratch
    std::vector<uint8_t> chunky_;  // planes interleaved
};

void TTiffDecoder::Run()
{
    streamSize_ = stream_.Size();
    if ((d_.Compression == kOldJpeg || d_.JpegInterchangeFormat > 0) && d_.JpegProc <= 1) {
        DecodeOldJpeg();
        return;
    }
    if (d_.Width <= 0 || d_.Height <= 0 || !Prepare()) {
        Fail();
        return;
    }
    // Rows are only written while decoding.
    struct TAccessGuard {
        TIEBitmap& bitmap;
        uint8_t saved;
        ~TAccessGuard() { bitmap.AccessMode = saved; }
    } guard{bmp_, bmp_.AccessMode};
    bmp_.AccessMode = ieAccessWrite;
    if (d_.TileWidth > 0 || d_.TileLength > 0)
        DecodeTiles();
    else if (d_.PlanarConfig == 2 && d_.SamplesPerPixel > 1)
        DecodePlanarStrips();
    else
        DecodeStrips();
}

// Old-style JPEG: the page is one complete JPEG datastream somewhere in the file.
void TTiffDecoder::DecodeOldJpeg()
{
    int64_t pos = -1;
    if (d_.JpegInterchangeFormat > 0)
        pos = d_.Base + d_.JpegInterchangeFormat;
    else if (!d_.StripOffsets.empty())
        pos = d_.Base + static_cast<uint32_t>(d_.StripOffsets[0]);
    if (pos < 0 || pos >= streamSize_) {
        Fail();
        return;
    }
    stream_.SetPosition(pos);
    const int64_t length = GetJpegStreamLength(stream_);
    if (length <= 0 || pos + length > streamSize_) {
        Fail();
        return;
    }
    std::vector<uint8_t> buffer(static_cast<size_t>(length));
    stream_.SetPosition(pos);
    if (stream_.Read(buffer.data(), length) != length) {
        Fail();
        return;
    }
    TCustomMemoryStream jpeg(buffer.data(), length);
    TIOParamsVals own;  // the page's parameters stay as the directory gave them
    DecodeJpegFromStream(&jpeg, nullptr, &bmp_, own, progress_, false, false, false, false, true, true);
}

// Checks the layout, allocates the bitmap and the mask. False when nothing can be decoded.
bool TTiffDecoder::Prepare()
{
    const TTIFFImageDescr& d = d_;
    if (d.SamplesPerPixel < 1 || d.SamplesPerPixel > kMaxSamples || d.BitsPerSample < 1 || d.BitsPerSample > 16)
        return false;
    const bool jpeg = d.Compression == kJpeg;
    if (!jpeg) {
        // A page we cannot turn into pixels is a failure, not a blank picture.
        if (!IsRowCodec(d.Compression))
            return false;
        // The fax decoders produce one bit per pixel; rows read as wider samples would run
        // past what they hold.
        if (IsFax(d.Compression) && d.BitsPerSample != 1)
            return false;
        const bool planar = d.PlanarConfig == 2 && d.SamplesPerPixel > 1;
        const int32_t spp = planar ? PlanesUsed(d) : d.SamplesPerPixel;
        if (spp == 0)
            return false;
        conv_ = ChooseConversion(d.Photometric, spp, d.BitsPerSample);
        if (conv_ == TConv::None)
            return false;
    }
    format_ = ChooseFormat(d, params_.NativePixelFormat);

    const bool tiled = d.TileWidth > 0 || d.TileLength > 0;
    if (tiled) {
        if (d.TileWidth <= 0 || d.TileLength <= 0)
            return false;
        // Edge tiles may stand out past the image, but not by more than tiling needs.
        const auto bound = [](int32_t size) { return std::max<int64_t>(1024, (int64_t(size) + 15) / 16 * 16); };
        if (d.TileWidth > bound(d.Width) || d.TileLength > bound(d.Height))
            return false;
        if (d.PlanarConfig == 2 && d.SamplesPerPixel > 1)
            return false;
        if (format_ != ie24BGR && format_ != ie1bit && format_ != ie8gray && format_ != ie8pal &&
            format_ != ie16gray)
            return false;
        const bool useStrips = d.TileOffsets.empty() && !d.StripOffsets.empty();
        if (!EnoughData(useStrips ? d.StripOffsets : d.TileOffsets,
                        useStrips ? d.StripByteCounts : d.TileByteCounts))
            return false;
    } else if (!EnoughData(d.StripOffsets, d.StripByteCounts)) {
        return false;
    }

    if (!bmp_.Allocate(d.Width, d.Height, format_))
        return false;
    if (format_ == ie8pal)
        for (size_t i = 0; i < d.Palette.size() && i < 256; ++i)
            bmp_.SetPalette(static_cast<int32_t>(i), d.Palette[i]);
    if (d.ThumbnailMode)
        bmp_.Fill(0);
    std::copy_n(d.Palette.begin(), std::min<size_t>(d.Palette.size(), 256), palette_.begin());
    if (d.Software.compare(0, 15, "Look@Molli v1.1") == 0)
        grayShift_ = 4;
    CreateMask();
    progress_.val = 0;
    progress_.per1 = 100.0 / d.Height;
    return true;
}

// False when all the data the blocks can reach could not fill a quarter of the bitmap, even at
// the highest ratio the compression allows: a tiny file claiming a huge image.
bool TTiffDecoder::EnoughData(const std::vector<int32_t>& offsets, const std::vector<int32_t>& counts)
{
    int64_t ratio = 1;
    switch (d_.Compression) {
    case kNone: ratio = 1; break;
    case kPackBits: ratio = kMaxRatioPackBits; break;
    case kLzw: ratio = kMaxRatioLzw; break;
    case kJpeg: ratio = kMaxRatioJpeg; break;
    default:
        if (IsDeflate(d_.Compression))
            ratio = kMaxRatioDeflate;
        else if (IsFax(d_.Compression)) {
            // A two-dimensional row can repeat the row above in one bit. One-dimensional codes
            // spend at least 6 bits on 1664 pixels, however wide the row.
            const int64_t twoD = std::min(StripRowBytes(d_.Width, 1, 1) * 8, kMaxRatioFax2D);
            const bool oneD = d_.Compression == kHuffman || (d_.Compression == kFax3 && (d_.T4Options & 1) == 0);
            ratio = std::max<int64_t>(1, oneD ? std::min(twoD, kMaxRatioFax1D) : twoD);
        }
        break;
    }
    const int64_t need = StripRowBytes(d_.Width, d_.SamplesPerPixel, d_.BitsPerSample) * d_.Height;
    int64_t have = 0;
    for (size_t i = 0; i < offsets.size(); ++i) {
        const int64_t start = d_.Base + static_cast<uint32_t>(offsets[i]);
        const int64_t rest = std::max<int64_t>(0, streamSize_ - start);
        const int64_t count = i < counts.size() ? static_cast<uint32_t>(counts[i]) : 0;
        const int64_t bytes = count == 0 ? rest : std::min(count, rest);
        // Saturates instead of overflowing: fax rows of one bit give very high ratios.
        if (bytes >= (need - have) / (ratio * kCoverSlack) + 1)
            return true;
        have += bytes * ratio * kCoverSlack;
    }
    return have >= need;
}

void TTiffDecoder::CreateMask()
{
    const TTIFFImageDescr& d = d_;
    const int32_t spp = d.SamplesPerPixel;
    const bool alpha = (spp == 4 && d.ExtraSamples == 2) || (spp == 2 && d.BitsPerSample == 8) ||
                       (spp == 4 && d.Photometric == kRGB) ||
                       (d.Photometric == kSeparated && spp >= 5 && d.BitsPerSample == 8);
    if (d.NoAlpha || !alpha)
        return;
    if (!alphaMask_)
        alphaMask_ = std::make_unique<TIEMask>();
    alphaMask_->AllocateBits(d.Width, d.Height, 8);
    alphaMask_->Fill(255);
}

// Reads block index into data; returns its length (0 when it lies outside the stream). A count
// that is missing, 0 or past the end of the stream reads to the end.
int64_t TTiffDecoder::ReadBlock(const std::vector<int32_t>& offsets, const std::vector<int32_t>& counts,
                                size_t index, std::vector<uint8_t>& data)
{
    const int64_t start = d_.Base + static_cast<uint32_t>(offsets[index]);
    const int64_t rest = streamSize_ - start;
    if (rest <= 0)
        return 0;
    const int64_t count = index < counts.size() ? static_cast<uint32_t>(counts[index]) : 0;
    const int64_t size = count == 0 || count > rest ? rest : count;
    const size_t guard = d_.Compression == kLzw ? kLzwGuard : 0;
    if (data.size() < static_cast<size_t>(size) + guard)
        data.resize(static_cast<size_t>(size) + guard);
    std::fill(data.begin() + size, data.begin() + size + static_cast<int64_t>(guard), 0);
    stream_.SetPosition(start);
    return stream_.Read(data.data(), size);
}

void TTiffDecoder::DecodeStrips()
{
    const int32_t rps = d_.RowsPerStrip > 0 ? d_.RowsPerStrip : d_.Height;
    const size_t count = d_.StripOffsets.size();
    blockCount_ = count;
    progress_.per2 = count > 0 ? 100.0 / count : 0;
    std::vector<uint8_t> data;
    int64_t y = 0;
    for (size_t i = 0; i < count && y < d_.Height && !Stopped(); ++i, y += rps) {
        const int64_t length = ReadBlock(d_.StripOffsets, d_.StripByteCounts, i, data);
        if (length <= 0)
            break;
        const auto rows = static_cast<int32_t>(std::min<int64_t>(rps, d_.Height - y));
        DecodeBlock(data, length, 0, static_cast<int32_t>(y), d_.Width, rows);
    }
    // Rows no strip reached keep their fill.
    if (y < d_.Height && !Stopped())
        Fail();
}

void TTiffDecoder::DecodePlanarStrips()
{
    const int32_t planes = PlanesUsed(d_);
    const int32_t rps = d_.RowsPerStrip > 0 ? d_.RowsPerStrip : d_.Height;
    const size_t perPlane = d_.StripOffsets.size() / static_cast<size_t>(d_.SamplesPerPixel);
    blockCount_ = perPlane;
    progress_.per2 = perPlane > 0 ? 100.0 / perPlane : 0;
    std::vector<std::vector<uint8_t>> data(static_cast<size_t>(planes));
    std::vector<int64_t> lengths(static_cast<size_t>(planes));
    int64_t y = 0;
    for (size_t i = 0; i < perPlane && y < d_.Height && !Stopped(); ++i, y += rps) {
        bool missing = false;
        for (int32_t p = 0; p < planes && !missing; ++p) {
            lengths[p] = ReadBlock(d_.StripOffsets, d_.StripByteCounts, static_cast<size_t>(p) * perPlane + i, data[p]);
            missing = lengths[p] <= 0;
        }
        if (missing)
            break;
        DecodePlanarBlock(data, lengths, static_cast<int32_t>(y),
                          static_cast<int32_t>(std::min<int64_t>(rps, d_.Height - y)));
    }
    if (y < d_.Height && !Stopped())
        Fail();
}

void TTiffDecoder::DecodeTiles()
{
    const bool useStrips = d_.TileOffsets.empty() && !d_.StripOffsets.empty();
    const std::vector<int32_t>& offsets = useStrips ? d_.StripOffsets : d_.TileOffsets;
    const std::vector<int32_t>& counts = useStrips ? d_.StripByteCounts : d_.TileByteCounts;
    blockCount_ = offsets.size();
    progress_.per2 = offsets.empty() ? 0 : 100.0 / offsets.size();
    std::vector<uint8_t> data;
    int64_t x = 0, y = 0;
    for (size_t i = 0; i < offsets.size() && y < d_.Height && !Stopped(); ++i) {
        const int64_t length = ReadBlock(offsets, counts, i, data);
        if (length <= 0)
            break;
        DecodeBlock(data, length, static_cast<int32_t>(x), static_cast<int32_t>(y), d_.TileWidth, d_.TileLength);
        x += d_.TileWidth;
        if (x >= d_.Width) {
            x = 0;
            y += d_.TileLength;
        }
    }
    if (y < d_.Height && !Stopped())
        Fail();
}

// Decodes one block of width x rows whose top-left pixel is (x, y). Only the part inside the
// image is converted; an edge tile's rows below the image are not decoded at all.
void TTiffDecoder::DecodeBlock(std::vector<uint8_t>& data, int64_t length, int32_t x, int32_t y, int32_t width,
                               int32_t rows)
{
    if (d_.Compression == kJpeg) {
        DecodeJpegBlock(data, length, x, y, width, rows);
        return;
    }
    const int32_t spp = d_.SamplesPerPixel;
    const int64_t rowBytes = StripRowBytes(width, spp, d_.BitsPerSample);
    const int32_t visibleRows = std::min(rows, d_.Height - y);
    const int32_t visibleWidth = std::min(width, d_.Width - x);
    TStripRowSource source(d_, data, length, width, rowBytes, visibleRows);
    std::vector<uint8_t> spread;
    for (int32_t r = 0; r < visibleRows && !Stopped(); ++r) {
        uint8_t* raw = source.Next();
        if (raw == nullptr) {
            Fail();
            return;
        }
        ConvertRow(PrepareRow(raw, width, spp, spread), x, y + r, visibleWidth, spp);
        RowDone();
    }
}

// Each plane's rows come from their own strip; the planes in use are interleaved into one
// chunky row and converted like a chunky image of that many samples.
void TTiffDecoder::DecodePlanarBlock(std::vector<std::vector<uint8_t>>& data, const std::vector<int64_t>& lengths,
                                     int32_t y, int32_t rows)
{
    const auto planes = static_cast<int32_t>(data.size());
    const int32_t width = d_.Width;
    const int64_t rowBytes = StripRowBytes(width, 1, d_.BitsPerSample);
    const int32_t sampleBytes = d_.BitsPerSample == 16 ? 2 : 1;
    std::vector<std::unique_ptr<TStripRowSource>> sources;
    for (int32_t p = 0; p < planes; ++p)
        sources.push_back(std::make_unique<TStripRowSource>(d_, data[p], lengths[p], width, rowBytes, rows));
    std::vector<std::vector<uint8_t>> spread(static_cast<size_t>(planes));
    chunky_.resize(static_cast<size_t>(width) * planes * sampleBytes);
    for (int32_t r = 0; r < rows && !Stopped(); ++r) {
        for (int32_t p = 0; p < planes; ++p) {
            uint8_t* raw = sources[p]->Next();
            if (raw == nullptr) {
                Fail();
                return;
            }
            const uint8_t* plane = PrepareRow(raw, width, 1, spread[p]);
            uint8_t* dst = chunky_.data() + static_cast<size_t>(p) * sampleBytes;
            const size_t stride = static_cast<size_t>(planes) * sampleBytes;
            for (int32_t i = 0; i < width; ++i, dst += stride, plane += sampleBytes)
                std::memcpy(dst, plane, static_cast<size_t>(sampleBytes));
        }
        ConvertRow(chunky_.data(), 0, y + r, width, planes);
        RowDone();
    }
}

void TTiffDecoder::DecodeJpegBlock(std::vector<uint8_t>& data, int64_t length, int32_t x, int32_t y, int32_t width,
                                   int32_t rows)
{
    const bool single = blockCount_ <= 1;
    TCustomMemoryStream jpeg(data.data(), length);
    TCustomMemoryStream tables(d_.JpegTables.data(), static_cast<int64_t>(d_.JpegTables.size()));
    // The JPEG reader fills these from the block; the page's own values stay. Blocks are
    // always decoded at full scale, or they would not fill their place in the page.
    const int32_t dpiX = params_.DPIX, dpiY = params_.DPIY, w = params_.WIDTH, h = params_.HEIGHT;
    const uint8_t scale = params_.JPEG_SCALE;
    params_.JPEG_SCALE = 1;
    TIEBitmap block;
    // With one block the JPEG reader reports progress itself; otherwise it reports nothing.
    TIEIOProgress jpegProgress;
    if (single)
        jpegProgress = progress_;
    std::atomic<bool> failed{false};
    jpegProgress.Aborting = progress_.Aborting != nullptr ? progress_.Aborting : &failed;
    const bool rgb = d_.Photometric == kRGB;
    // Red, green, blue and alpha are stored as four samples, which come as they are only in the
    // reader's four-sample layout.
    const bool rgba = rgb && d_.SamplesPerPixel == 4;
    const bool native = params_.NativePixelFormat;
    params_.NativePixelFormat = native || rgba;
    DecodeJpegFromStream(&jpeg, d_.JpegTables.empty() ? nullptr : &tables, &block, params_, jpegProgress, false,
                         rgb, false, true, false, true);
    params_.NativePixelFormat = native;
    params_.SetDpiX(dpiX);
    params_.SetDpiY(dpiY);
    params_.WIDTH = w;
    params_.HEIGHT = h;
    params_.JPEG_SCALE = scale;
    if (*jpegProgress.Aborting || block.Width() < 1 || block.Height() < 1) {
        Fail();
        return;
    }
    if (rgba && block.PixelFormat() == ieCMYK) {
        CopyRgbaBlock(block, x, y, std::min(width, block.Width()), std::min(rows, block.Height()));
    } else {
        if (rgb && block.PixelFormat() == ie24BGR)
            for (int32_t r = 0; r < block.Height(); ++r) {
                auto* p = static_cast<uint8_t*>(block.Scanline(r));
                for (int32_t i = 0; i < block.Width(); ++i, p += 3)
                    std::swap(p[0], p[2]);
            }
        if (block.PixelFormat() != format_)
            block.SetPixelFormat(format_);
        block.CopyRectTo(&bmp_, 0, 0, x, y, std::min(width, block.Width()), std::min(rows, block.Height()));
    }
    if (!single) {
        ++progress_.val;
        progress_.Report(static_cast<int32_t>(std::min(100.0, progress_.val * progress_.per2)));
    }
}

// A block of red, green, blue and alpha samples: the colours into the bitmap, the alpha into the
// mask when alpha is wanted. Only the part inside the image is copied.
void TTiffDecoder::CopyRgbaBlock(TIEBitmap& block, int32_t x, int32_t y, int32_t width, int32_t rows)
{
    if (format_ != ie24BGR) {
        Fail();
        return;
    }
    width = std::min(width, d_.Width - x);
    rows = std::min(rows, d_.Height - y);
    for (int32_t r = 0; r < rows; ++r) {
        const auto* s = static_cast<const uint8_t*>(block.Scanline(r));
        auto* d = static_cast<uint8_t*>(bmp_.Scanline(y + r)) + int64_t(x) * 3;
        uint8_t* alpha = alphaMask_ && alphaMask_->BitsPerPixel == 8 ? alphaMask_->ScanLine(y + r) + x : nullptr;
        for (int32_t i = 0; i < width; ++i, s += 4, d += 3) {
            d[0] = s[2];
            d[1] = s[1];
            d[2] = s[0];
            if (alpha)
                alpha[i] = s[3];
        }
    }
}

// Undoes the predictor and widens samples below 8 bits to one byte each.
const uint8_t* TTiffDecoder::PrepareRow(uint8_t* raw, int32_t pixels, int32_t samples, std::vector<uint8_t>& spread)
{
    const int32_t bits = d_.BitsPerSample;
    const int64_t count = int64_t(pixels) * samples;
    if (d_.Predictor == 2 && (d_.Compression == kLzw || IsDeflate(d_.Compression))) {
        if (bits == 8) {
            UndoDifferences8(raw, count, samples);
        } else if (bits == 16) {
            // Summed in the file's byte order; the conversion swaps afterwards.
            if (d_.Intel == (std::endian::native == std::endian::little))
                UndoDifferences16<false>(raw, count, samples);
            else
                UndoDifferences16<true>(raw, count, samples);
        }
    }
    const bool widen = bits == 4 || ((bits == 2 || bits == 3 || (bits >= 5 && bits <= 7)) && !IsFax(d_.Compression));
    if (!widen)
        return raw;
    spread.resize(static_cast<size_t>(count));
    const int32_t mask = (1 << bits) - 1;
    const int64_t rawBytes = (count * bits + 7) / 8;
    int64_t bit = 0;
    for (int64_t i = 0; i < count; ++i, bit += bits) {
        // A sample spans at most two bytes (bits <= 7).
        const int64_t at = bit >> 3;
        const int32_t pair = (raw[at] << 8) | (at + 1 < rawBytes ? raw[at + 1] : 0);
        spread[i] = static_cast<uint8_t>((pair >> (16 - bits - (bit & 7))) & mask);
    }
    if (d_.Photometric == kWhiteIsZero || d_.Photometric == kBlackIsZero) {
        const int32_t factor = bits == 4 ? 17 : bits == 2 ? 85 : bits == 7 ? 2 : 1;
        if (factor != 1)
            for (auto& v : spread)
                v = static_cast<uint8_t>(v * factor);
    }
    return spread.data();
}

// Converts n pixels of a prepared row (spp samples each) into bitmap row y from pixel x.
void TTiffDecoder::ConvertRow(const uint8_t* s, int32_t x, int32_t y, int32_t n, int32_t spp)
{
    auto* row = static_cast<uint8_t*>(bmp_.Scanline(y));
    uint8_t* alpha = alphaMask_ && alphaMask_->BitsPerPixel == 8 ? alphaMask_->ScanLine(y) + x : nullptr;
    uint8_t* d = format_ == ie24BGR ? row + int64_t(x) * 3 : row;
    const bool white = d_.Photometric == kWhiteIsZero;
    const auto un = static_cast<size_t>(n);
    switch (conv_) {
    case TConv::Rgb8:
        if (spp == 3) {
            RgbToBgr(s, d, n);
            break;
        }
        for (int32_t i = 0; i < n; ++i, s += spp, d += 3) {
            d[0] = s[2];
            d[1] = s[1];
            d[2] = s[0];
            if (spp == 4 && alpha != nullptr)
                alpha[i] = s[3];
        }
        break;
    case TConv::Rgb16:
        if (format_ == ieRGB48) {
            uint8_t* o = row + int64_t(x) * 6;
            for (int32_t i = 0; i < n; ++i, s += 2 * spp)
                for (int c = 0; c < 3; ++c, o += 2) {
                    const uint16_t v = Word(s + 2 * c);
                    o[0] = static_cast<uint8_t>(v);
                    o[1] = static_cast<uint8_t>(v >> 8);
                }
        } else {
            const uint8_t* src = s;
            if (spp != 3) {
                work_.resize(un * 6);
                for (size_t i = 0; i < un; ++i)
                    std::memcpy(&work_[i * 6], s + i * 2 * spp, 6);
                src = work_.data();
            }
            IEConvertRow(src, d_.Intel ? 6 : 7, d, 1, n, &params_);
        }
        break;
    case TConv::Rgb15:
        for (int32_t i = 0; i < n; ++i, s += 2, d += 3) {
            const uint16_t v = Word(s);
            d[2] = static_cast<uint8_t>(((v >> 10) & 31) * 8);
            d[1] = static_cast<uint8_t>(((v >> 5) & 31) * 8);
            d[0] = static_cast<uint8_t>((v & 31) * 8);
        }
        break;
    case TConv::Pal1:
        for (int32_t i = 0; i < n; ++i, d += 3) {
            const TRGB& c = palette_[(s[i >> 3] >> (7 - (i & 7))) & 1];
            d[0] = c.b;
            d[1] = c.g;
            d[2] = c.r;
        }
        break;
    case TConv::PalAlpha8:
        for (int32_t i = 0; i < n; ++i, s += 2, d += 3) {
            const TRGB& c = palette_[s[0]];
            d[0] = c.b;
            d[1] = c.g;
            d[2] = c.r;
            if (alpha != nullptr)
                alpha[i] = static_cast<uint8_t>(255 - s[1]);
        }
        break;
    case TConv::PalIndex:
        if (format_ == ie8pal) {
            std::memcpy(row + x, s, un);
        } else {
            for (int32_t i = 0; i < n; ++i, d += 3) {
                const TRGB& c = palette_[s[i]];
                d[0] = c.b;
                d[1] = c.g;
                d[2] = c.r;
            }
        }
        break;
    case TConv::Bilevel: {
        const bool fax = IsFax(d_.Compression);
        CopyBits(row, x, s, n, (white && !fax) || (d_.Photometric == kBlackIsZero && fax));
        break;
    }
    case TConv::Gray8:
        if (format_ == ie8gray) {
            std::memcpy(row + x, s, un);
        } else {
            for (int32_t i = 0; i < n; ++i, d += 3)
                d[0] = d[1] = d[2] = white ? static_cast<uint8_t>(255 - s[i]) : s[i];
        }
        break;
    case TConv::GrayAlpha8:
        for (int32_t i = 0; i < n; ++i, s += 2, d += 3) {
            d[0] = d[1] = d[2] = white ? static_cast<uint8_t>(255 - s[0]) : s[0];
            if (alpha != nullptr)
                alpha[i] = s[1];
        }
        break;
    case TConv::Gray16:
        if (format_ == ie16gray) {
            uint8_t* o = row + int64_t(x) * 2;
            for (int32_t i = 0; i < n; ++i, s += 2 * spp, o += 2) {
                const uint16_t v = Word(s);
                o[0] = static_cast<uint8_t>(v);
                o[1] = static_cast<uint8_t>(v >> 8);
            }
        } else {
            for (int32_t i = 0; i < n; ++i, s += 2 * spp, d += 3) {
                const int32_t v = white ? 65535 - Word(s) : Word(s);
                d[0] = d[1] = d[2] = static_cast<uint8_t>(std::min(255, v >> grayShift_));
            }
        }
        break;
    case TConv::Cmyk8:
    case TConv::Cmyk16: {
        const bool wide = conv_ == TConv::Cmyk16;
        const int hi = wide && d_.Intel ? 1 : 0;  // the high byte of a 16-bit sample
        const bool extraAlpha = !wide && spp >= 5 && d_.ExtraSamples >= 1 && alpha != nullptr;
        uint8_t* o = format_ == ieCMYK ? row + int64_t(x) * 4 : nullptr;
        if (o == nullptr) {
            work_.resize(un * 4);
            o = work_.data();
        }
        const int32_t step = wide ? 2 : 1;
        for (int32_t i = 0; i < n; ++i, s += spp * step, o += 4) {
            for (int c = 0; c < 4; ++c)
                o[c] = static_cast<uint8_t>(255 - s[c * step + hi]);
            if (extraAlpha)
                alpha[i] = s[4];
        }
        if (format_ != ieCMYK)
            IEConvertRow(work_.data(), 2, d, 1, n, &params_);
        break;
    }
    case TConv::Lab8: IEConvertRow(s, 4, d, 1, n, &params_); break;
    case TConv::None: break;
    }
}

void TTiffDecoder::RowDone()
{
    ++progress_.val;
    if (progress_.HasHandler())
        progress_.Report(static_cast<int32_t>(std::min(100.0, progress_.val * progress_.per1)));
}

}  // namespace

void TiffDecodeImage(const TTIFFImageDescr& descr, TIEBitmap* bitmap, TStream& stream, TIOParamsVals& params,
                     std::unique_ptr<TIEMask>& alphaMask, TIEIOProgress& progress)
{
    if (bitmap == nullptr) {
        progress.Abort();
        return;
    }
    try {
        TTiffDecoder(descr, *bitmap, stream, params, alphaMask, progress).Run();
    } catch (const std::exception&) {
        progress.Abort();
    }
    // The mask started filled (all opaque); rows written since may hold transparency.
    if (alphaMask)
        alphaMask->CheckFull();
}

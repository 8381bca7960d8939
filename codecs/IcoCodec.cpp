#include "codecs/IcoCodec.h"

#include "codecs/BMPCodec.h"
#include "codecs/PngCodec.h"
#include "imaging/BitsAndRows.h"
#include "imaging/CoreServices.h"
#include "imaging/IEResample.h"
#include "imaging/IEResampleNearest.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEMask.h"
#include "imaging/TIEQuantizer.h"
#include "imaging/TIEView.h"
#include "imaging/TIOParamsVals.h"
#include "platform/core/ByteOrder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

using byteorder::Le16;
using byteorder::Le32;
using byteorder::PutLe16;
using byteorder::PutLe32;

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
// A side of this many pixels or more is taken for a damaged header.
constexpr int64_t kMaxSide = 5000;
// Bitmap headers longer than the 40 bytes read (up to the version 5 header) are skipped, so
// that the colour table is found where it is.
constexpr uint32_t kMaxHeaderSize = 124;
// Colour rows are read in blocks of about this size: small enough to stay in cache and off the
// page-fault path of fresh large allocations.
constexpr int64_t kIcoRowBlockBytes = 64 << 10;
constexpr TRGB kBlack{0, 0, 0};
constexpr TRGB kWhite{255, 255, 255};

struct TIcoEntry {
    uint8_t width = 0;
    uint8_t height = 0;
    uint8_t colours = 0;
    uint16_t planes = 0;  // hot spot x in a cursor
    uint16_t bits = 0;    // hot spot y in a cursor
    uint32_t offset = 0;
};

// The entries that the stream holds of the count the header claims, read in one block.
std::vector<TIcoEntry> ReadIconDirectory(TStream& stream, int32_t count)
{
    const int64_t available = std::max<int64_t>(0, stream.Size() - stream.Position());
    const int64_t wanted = std::min<int64_t>(count, available / 16);
    std::vector<uint8_t> raw(static_cast<size_t>(wanted) * 16);
    const int64_t n = std::max<int64_t>(0, stream.Read(raw.data(), static_cast<int64_t>(raw.size()))) / 16;
    std::vector<TIcoEntry> entries(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i) {
        const uint8_t* e = raw.data() + i * 16;
        entries[i] = TIcoEntry{e[0], e[1], e[2], Le16(e + 4), Le16(e + 6), Le32(e + 12)};
    }
    return entries;
}

struct TDibHeader {
    uint32_t size = 0;
    uint32_t width = 0;   // as stored; negative values read as huge
    uint32_t height = 0;  // twice the picture height
    uint16_t bits = 0;
    uint32_t compression = 0;
    int32_t ppmX = 0;
    int32_t ppmY = 0;
};

TDibHeader ParseDibHeader(const uint8_t* b)
{
    TDibHeader h;
    h.size = Le32(b);
    h.width = Le32(b + 4);
    h.height = Le32(b + 8);
    h.bits = Le16(b + 14);
    h.compression = Le32(b + 16);
    h.ppmX = static_cast<int32_t>(Le32(b + 24));
    h.ppmY = static_cast<int32_t>(Le32(b + 28));
    return h;
}

bool StartsWithPng(const uint8_t* b, int64_t got) { return got >= 8 && std::memcmp(b, kPngSignature, 8) == 0; }

// Pixels per metre to pixels per inch; nothing usable gives the process-wide default.
void SetDpiFromHeader(TIOParamsVals& params, const TDibHeader& h)
{
    const auto dpi = [](int32_t ppm) { return static_cast<int32_t>(std::nearbyint(ppm / 100.0 * 2.54)); };
    const int32_t x = dpi(h.ppmX), y = dpi(h.ppmY);
    params.SetDpiX(x < 1 ? IEDefaultDpiX : x);
    params.SetDpiY(y < 1 ? IEDefaultDpiY : y);
}

void SkipHeaderRest(TStream& stream, const TDibHeader& h)
{
    if (h.size > 40 && h.size <= kMaxHeaderSize)
        stream.Seek(static_cast<int64_t>(h.size) - 40, TSeekOrigin::soCurrent);
}

// What a bitmap picture is made of once its header has been read.
struct TDibPicture {
    int64_t width = 0;
    int64_t height = 0;
    int32_t depth = 0;
    int32_t colours = 0;
    // Zero beyond the table, so that no index reads past what the file gave.
    std::array<TRGB, 256> palette{};
};

// Reads the colour table at the stream's position into the picture and StoredPalette.
void ReadColourTable(TStream& stream, TDibPicture& pic, TIOParamsVals& params)
{
    std::vector<uint8_t> raw(static_cast<size_t>(pic.colours) * 4, 0);
    stream.Read(raw.data(), static_cast<int64_t>(raw.size()));
    for (int32_t i = 0; i < pic.colours; ++i)
        pic.palette[i] = TRGB{raw[i * 4], raw[i * 4 + 1], raw[i * 4 + 2]};
    params.SetStoredPalette(pic.palette.data(), pic.colours);
}

bool Decodable(int32_t depth) { return depth == 1 || depth == 4 || depth == 8 || depth == 24 || depth == 32; }

// The image for a picture whose size the reader takes for damage.
void CutToOnePixel(TIEBitmap* bitmap, TIOParamsVals& params, bool paramsOnly)
{
    params.WIDTH = 1;
    params.HEIGHT = 1;
    if (!paramsOnly)
        bitmap->Allocate(1, 1, ie24BGR);
}

struct TDecodeOptions {
    bool native = false;  // 4- and 8-bit pictures (and coloured 1-bit ones) stay paletted
    TRGB background;      // shown by transparent pixels of paletted pictures
    bool ignoreAlpha = false;
};

// Decodes the colour rows (bottom-up) and the transparency rows that follow the colour table
// at the stream's position. False, with nothing allocated, when the stream does not hold the
// colour rows or the depth is not one of the five.
bool DecodeDib(TStream& stream, TIEBitmap* bitmap, const TDibPicture& pic, const TDecodeOptions& opt,
               std::unique_ptr<TIEMask>& alphaMask)
{
    const int64_t width = pic.width, height = pic.height;
    const int32_t depth = pic.depth;
    if (!Decodable(depth) || width < 1 || height < 1)
        return false;
    const int64_t xorRow = ((width * depth + 31) / 32) * 4;
    const int64_t andRow = ((width + 31) / 32) * 4;
    const int64_t dataPos = stream.Position();
    const int64_t remaining = std::max<int64_t>(0, stream.Size() - dataPos);
    // Nothing is allocated for colour rows the stream cannot fill: a few header bytes must not
    // make the reader reserve a picture that is not there.
    if (remaining < xorRow * height)
        return false;
    const int64_t andBytes = andRow * height;
    const int64_t andHave = std::min(andBytes, remaining - xorRow * height);
    std::vector<uint8_t> andBits(static_cast<size_t>(andBytes), 0);
    if (andHave > 0) {
        stream.SetPosition(dataPos + xorRow * height);
        stream.Read(andBits.data(), andHave);
        stream.SetPosition(dataPos);
    }
    const bool andComplete = andHave == andBytes;

    // A 1-bit picture is kept 1-bit when its table is black and white (either way round);
    // other colours go through the table like a 4-bit picture.
    enum class TLayout { Bilevel, Indexed, Direct24, Direct32 } layout;
    bool invert = false;
    TIEPixelFormat format = ie24BGR;
    if (depth == 1 && pic.palette[0] == kBlack && pic.palette[1] == kWhite) {
        layout = TLayout::Bilevel;
    } else if (depth == 1 && pic.palette[0] == kWhite && pic.palette[1] == kBlack) {
        layout = TLayout::Bilevel;
        invert = true;
    } else if (depth <= 8) {
        layout = TLayout::Indexed;
    } else {
        layout = depth == 24 ? TLayout::Direct24 : TLayout::Direct32;
    }
    if (layout == TLayout::Bilevel)
        format = ie1bit;
    else if (layout == TLayout::Indexed && opt.native)
        format = ie8pal;
    const auto w32 = static_cast<int32_t>(width), h32 = static_cast<int32_t>(height);
    if (!bitmap->Allocate(w32, h32, format) || bitmap->Width() != w32 || bitmap->Height() != h32)
        return false;
    if (format == ie8pal) {
        bitmap->PaletteCapacity = pic.colours;
        for (int32_t i = 0; i < pic.colours; ++i)
            bitmap->SetPalette(i, pic.palette[i]);
    }
    TIEMask* mask = nullptr;
    if (!opt.ignoreAlpha) {
        if (!alphaMask)
            alphaMask = std::make_unique<TIEMask>();
        alphaMask->AllocateBits(w32, h32, 8);
        alphaMask->Fill(255);
        alphaMask->Full = false;
        mask = alphaMask.get();
    }
    const bool whiteBackground = opt.background == kWhite;
    // Transparent pixels of one row of the transparency rows become 0 in the mask row.
    const auto maskFromAnd = [&](const uint8_t* a, uint8_t* m) {
        for (int64_t i = 0; i < andRow; ++i) {
            if (a[i] == 0)
                continue;
            for (int b = 0; b < 8; ++b) {
                const int64_t x = i * 8 + b;
                if (x < width && (a[i] & (0x80 >> b)))
                    m[x] = 0;
            }
        }
    };

    const int64_t rowsPerBlock = std::clamp<int64_t>(kIcoRowBlockBytes / xorRow, 1, height);
    const std::unique_ptr<uint8_t[]> block(new uint8_t[static_cast<size_t>(rowsPerBlock * xorRow)]);
    bool anyAlpha = false;
    for (int64_t first = 0; first < height; first += rowsPerBlock) {
        const int64_t rows = std::min(rowsPerBlock, height - first);
        const int64_t want = rows * xorRow;
        const int64_t got = std::max<int64_t>(0, stream.Read(block.get(), want));
        if (got < want)
            std::fill(block.get() + got, block.get() + want, 0);
        for (int64_t k = 0; k < rows; ++k) {
            const int64_t fileRow = first + k;
            const auto y = static_cast<int32_t>(height - 1 - fileRow);
            const uint8_t* in = block.get() + k * xorRow;
            const uint8_t* a = andBits.data() + fileRow * andRow;
            uint8_t* m = mask != nullptr ? mask->ScanLine(y) : nullptr;
            auto* out = static_cast<uint8_t*>(bitmap->Scanline(y));
            switch (layout) {
            case TLayout::Bilevel: {
                // Pixels under a set transparency bit show the screen (bit 0) or its inverse
                // (bit 1): over a white background the first are white and the second black.
                const int64_t n = std::min<int64_t>(xorRow, bitmap->RowLen());
                const uint8_t flip = invert ? 0xFF : 0;
                for (int64_t i = 0; i < n; ++i)
                    out[i] = static_cast<uint8_t>((in[i] ^ flip) ^ (whiteBackground ? a[i] : 0));
                if (m != nullptr)
                    maskFromAnd(a, m);
                break;
            }
            case TLayout::Indexed: {
                auto* rgb = reinterpret_cast<TRGB*>(out);
                for (int64_t x = 0; x < width; ++x) {
                    const uint8_t index = depth == 8 ? in[x]
                        : depth == 4                 ? ((x & 1) ? in[x >> 1] & 15 : in[x >> 1] >> 4)
                                                     : (in[x >> 3] >> (7 - (x & 7))) & 1;
                    if (format == ie8pal)
                        out[x] = index;
                    else
                        rgb[x] = (a[x >> 3] & (0x80 >> (x & 7))) ? opt.background : pic.palette[index];
                }
                if (m != nullptr)
                    maskFromAnd(a, m);
                break;
            }
            case TLayout::Direct24:
                std::memcpy(out, in, static_cast<size_t>(width) * 3);
                if (m != nullptr && andComplete)
                    maskFromAnd(a, m);
                break;
            case TLayout::Direct32: {
                uint8_t seen = 0;
                for (int64_t x = 0; x < width; ++x) {
                    out[x * 3] = in[x * 4];
                    out[x * 3 + 1] = in[x * 4 + 1];
                    out[x * 3 + 2] = in[x * 4 + 2];
                    seen |= in[x * 4 + 3];
                }
                if (m != nullptr)
                    for (int64_t x = 0; x < width; ++x)
                        m[x] = in[x * 4 + 3];
                anyAlpha = anyAlpha || seen != 0;
                break;
            }
            }
        }
    }
    // An alpha byte that is 0 everywhere was never filled in: the transparency rows decide, or,
    // when they are missing, the picture is opaque rather than invisible.
    if (layout == TLayout::Direct32 && mask != nullptr && !anyAlpha) {
        mask->Fill(255);
        mask->Full = false;
        if (andComplete)
            for (int64_t r = 0; r < height; ++r)
                maskFromAnd(andBits.data() + r * andRow, mask->ScanLine(static_cast<int32_t>(height - 1 - r)));
    }
    return true;
}

void SetSampleFields(TIOParamsVals& params, int32_t depth)
{
    if (depth <= 8) {
        params.BITSPERSAMPLE = depth;
        params.SAMPLESPERPIXEL = 1;
    } else {
        params.BITSPERSAMPLE = 8;
        params.SAMPLESPERPIXEL = depth == 32 ? 4 : 3;
    }
}

// The depth an entry claims: its bits field, else what its colour count needs, else 24.
int32_t EntryDepth(const TIcoEntry& e)
{
    if (e.bits > 0)
        return e.bits;
    if (e.colours > 0)
        return IEMaskBitShift(e.colours);
    return 24;
}

// The largest picture: one of 256 pixels (both sizes 0) first, else the first of the greatest
// width and height; entries with only one size 0 are passed over.
int32_t ChooseLargest(const std::vector<TIcoEntry>& entries)
{
    int32_t chosen = -1, bestW = -1, bestH = -1;
    for (size_t i = 0; i < entries.size(); ++i) {
        const TIcoEntry& e = entries[i];
        if (e.width == 0 && e.height == 0)
            return static_cast<int32_t>(i);
        if (e.width != 0 && e.height != 0 && e.width > bestW && e.height > bestH) {
            chosen = static_cast<int32_t>(i);
            bestW = e.width;
            bestH = e.height;
        }
    }
    return std::max(chosen, 0);
}

// True when the data at pos is a PNG file or a 256-pixel bitmap; the position is restored.
bool HoldsLargePicture(TStream& stream, int64_t pos)
{
    const int64_t back = stream.Position();
    uint8_t b[40] = {};
    stream.SetPosition(pos);
    const int64_t got = stream.Read(b, 40);
    stream.SetPosition(back);
    return StartsWithPng(b, got) || (got == 40 && Le32(b + 4) == 256 && Le32(b + 8) / 2 == 256);
}

// The entry to read: the one of that index, or a qualifying 256-pixel one met before it; the
// last one when neither is found.
size_t FindEntry(TStream& stream, int64_t start, const std::vector<TIcoEntry>& entries, int32_t index)
{
    const int64_t size = stream.Size();
    for (size_t i = 0; i < entries.size(); ++i) {
        const TIcoEntry& e = entries[i];
        if (e.width != 0 && e.height != 0) {
            if (static_cast<int32_t>(i) == index)
                return i;
        } else if (e.width == 0 && e.height == 0) {
            const int64_t at = start + e.offset;
            if (at + 40 < size && HoldsLargePicture(stream, at))
                return i;
        }
    }
    return entries.size() - 1;
}

}  // namespace

int32_t GetIcoImageCount(TStream& stream)
{
    const int64_t back = stream.Position();
    uint8_t h[6] = {};
    const int64_t got = stream.Read(h, 6);
    stream.SetPosition(back);
    return got == 6 ? Le16(h + 4) : 0;
}

void ReadIcoStream(TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params, bool paramsOnly,
                   TIEIOProgress& progress, std::unique_ptr<TIEMask>& alphaMask, bool ignoreAlpha)
{
    const int64_t start = stream.Position();
    uint8_t h[6] = {};
    const int64_t got = stream.Read(h, 6);
    if (got >= 2 && h[0] == 'B' && h[1] == 'M') {
        stream.SetPosition(start);
        const auto size = static_cast<int32_t>(std::min<int64_t>(stream.Size(), INT32_MAX));
        ReadBmpStream(stream, bitmap, size, params, progress, paramsOnly, false, alphaMask, ignoreAlpha);
        return;
    }
    params.SetImageIndex(0);
    const std::vector<TIcoEntry> entries = ReadIconDirectory(stream, got == 6 ? Le16(h + 4) : 0);
    // An icon without pictures loads nothing: a failure, not an empty success.
    if (entries.empty()) {
        progress.Abort();
        return;
    }
    for (auto& s : params.IcoWriteSizes)
        s = TIEIcoSize{};
    for (size_t i = 0; i < std::min<size_t>(entries.size(), 16); ++i) {
        const TIcoEntry& e = entries[i];
        if (e.width != 0 && e.height != 0) {
            params.IcoWriteSizes[i] = TIEIcoSize{e.width, e.height};
            params.IcoWriteDepths[i] = EntryDepth(e);
        }
    }
    params.SetImageIndex(ChooseLargest(entries));
    const TIcoEntry& e = entries[FindEntry(stream, start, entries, params.ICO_IMAGEINDEX)];

    stream.SetPosition(start + e.offset);
    uint8_t hb[40] = {};
    const int64_t headerGot = stream.Read(hb, 40);
    if (StartsWithPng(hb, headerGot)) {
        // Decoded whole even for a parameter query: its size is known only from its header.
        stream.SetPosition(start + e.offset);
        ReadPngStream(stream, bitmap, params, ignoreAlpha, alphaMask, false, progress);
        return;
    }
    const TDibHeader dib = ParseDibHeader(hb);
    SkipHeaderRest(stream, dib);
    SetDpiFromHeader(params, dib);
    int32_t depth = e.bits;
    if (dib.bits > 0)
        depth = dib.bits;
    if (depth == 0) {
        if (e.colours == 0) {
            progress.Abort();
            return;
        }
        depth = IEMaskBitShift(e.colours);
    }
    SetSampleFields(params, depth);

    int64_t width = e.width != 0 ? e.width : dib.width;
    int64_t height = e.height != 0 ? e.height : dib.height / 2;
    // Where entry and header disagree, a plausible header describes the rows that are there.
    const bool disagree = (e.width != 0 && e.width != dib.width) || (e.height != 0 && e.height != dib.height / 2);
    if (disagree && e.width != 0 && dib.width != 0 && dib.width < 2048 && dib.height < 2048) {
        width = dib.width;
        height = dib.height / 2;
    }
    if (width == 0 || height == 0 || width >= kMaxSide || height >= kMaxSide) {
        CutToOnePixel(bitmap, params, paramsOnly);
        return;
    }

    TDibPicture pic;
    pic.width = width;
    pic.height = height;
    pic.depth = depth;
    params.FreeStoredPalette();
    if (depth >= 1 && depth <= 8) {
        pic.colours = 1 << depth;
        ReadColourTable(stream, pic, params);
    }
    params.WIDTH = static_cast<int32_t>(width);
    params.HEIGHT = static_cast<int32_t>(height);
    if (paramsOnly)
        return;
    if (params.NativePixelFormat && !Decodable(depth))
        throw EIcoError("Unsupported pixel format");
    // Compressed rows are not part of the format: read as plain rows they would show noise.
    const TDecodeOptions opt{params.NativePixelFormat, params.ICO_BACKGROUND, ignoreAlpha};
    if (dib.compression != 0 || !DecodeDib(stream, bitmap, pic, opt, alphaMask)) {
        progress.Abort();
        return;
    }
    if (!ignoreAlpha && alphaMask) {
        alphaMask->CheckFull();
        if (alphaMask->Full)
            alphaMask.reset();
    }
}

void ReadCurStream(TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params, bool paramsOnly,
                   TIEIOProgress& progress, std::unique_ptr<TIEMask>& alphaMask, bool ignoreAlpha)
{
    const int64_t start = stream.Position();
    uint8_t h[6] = {};
    const int64_t got = stream.Read(h, 6);
    const int32_t index = params.CUR_IMAGEINDEX;
    const std::vector<TIcoEntry> entries = ReadIconDirectory(stream, got == 6 ? Le16(h + 4) : 0);
    // A picture the file does not have loads nothing: a failure, not an empty success.
    if (index < 0 || index >= static_cast<int32_t>(entries.size())) {
        progress.Abort();
        return;
    }
    const TIcoEntry& e = entries[static_cast<size_t>(index)];
    stream.SetPosition(start + e.offset);
    uint8_t hb[40] = {};
    const int64_t headerGot = stream.Read(hb, 40);
    params.CUR_XHOTSPOT = e.planes;
    params.CUR_YHOTSPOT = e.bits;
    if (StartsWithPng(hb, headerGot)) {
        stream.SetPosition(start + e.offset);
        ReadPngStream(stream, bitmap, params, ignoreAlpha, alphaMask, false, progress);
        return;
    }
    const TDibHeader dib = ParseDibHeader(hb);
    SkipHeaderRest(stream, dib);
    const int64_t width = e.width != 0 ? e.width : dib.width;
    const int64_t height = e.height != 0 ? e.height : dib.height / 2;
    params.SAMPLESPERPIXEL = 1;
    SetDpiFromHeader(params, dib);
    if (width == 0 || height == 0 || width >= kMaxSide || height >= kMaxSide) {
        CutToOnePixel(bitmap, params, paramsOnly);
        return;
    }
    params.WIDTH = static_cast<int32_t>(width);
    params.HEIGHT = static_cast<int32_t>(height);
    int32_t depth = dib.bits;
    if (depth == 0) {
        if (e.colours == 0) {
            progress.Abort();
            return;
        }
        depth = IEMaskBitShift(e.colours);
    }
    params.BITSPERSAMPLE = depth;

    TDibPicture pic;
    pic.width = width;
    pic.height = height;
    pic.depth = depth;
    params.FreeStoredPalette();
    // The table never holds more entries than the depth can index (and so never more than 256).
    if (depth >= 1 && depth <= 8) {
        const int32_t claimed = e.colours == 0 ? 1 << depth : e.colours == 255 ? 256 : e.colours;
        pic.colours = std::min(claimed, 1 << depth);
        ReadColourTable(stream, pic, params);
    }
    if (paramsOnly)
        return;
    const TDecodeOptions opt{false, params.CUR_BACKGROUND, ignoreAlpha};
    if (dib.compression != 0 || !DecodeDib(stream, bitmap, pic, opt, alphaMask))
        progress.Abort();
}

// ---------------------------------------------------------------------------------------------
// Writer

namespace {

// The depth a bit count asks for; 0 follows the record's sample fields.
int32_t DepthFor(int32_t bitCount, const TIOParamsVals& params)
{
    switch (bitCount) {
    case 8: return 8;
    case 32: return 32;
    case 4: return 4;
    case 1: return 1;
    case 0: {
        const int32_t spp = params.SAMPLESPERPIXEL, bps = params.BITSPERSAMPLE;
        if (spp == 3 && bps == 8)
            return 24;
        if (spp == 4 && bps == 8)
            return 32;
        if (spp == 1 && bps == 1)
            return 1;
        if (spp == 1 && bps == 4)
            return 4;
        return 8;
    }
    default: return 24;
    }
}

// The image every picture is resampled from: 1-bit or 24-bit, and fully transparent pixels
// gray, so that they do not bleed their hidden colour into the visible ones.
std::unique_ptr<TIEBitmap> PrepareSource(TIEBitmap* bitmap, TIEBitmap*& source)
{
    const TIEPixelFormat f = bitmap->PixelFormat();
    source = bitmap;
    if ((f == ie24BGR && !bitmap->HasAlphaChannel()) || f == ie1bit)
        return nullptr;
    auto work = std::make_unique<TIEBitmap>();
    work->Assign(bitmap);
    if (work->PixelFormat() != ie24BGR)
        work->SetPixelFormat(ie24BGR);
    if (work->HasAlphaChannel()) {
        TIEBitmap* alpha = work->GetAlphaChannel();
        for (int32_t y = 0; y < work->Height(); ++y) {
            const auto* a = static_cast<const uint8_t*>(alpha->Scanline(y));
            auto* px = static_cast<TRGB*>(work->Scanline(y));
            for (int32_t x = 0; x < work->Width(); ++x)
                if (a[x] == 0)
                    px[x] = TRGB{128, 128, 128};
        }
    }
    source = work.get();
    return work;
}

// source at width x height: nearest pixels for a 1-bit image, fast linear otherwise; the alpha
// channel likewise. nullptr when the picture cannot be allocated.
std::unique_ptr<TIEBitmap> Resampled(TIEBitmap* source, int32_t width, int32_t height)
{
    const bool bilevel = source->PixelFormat() == ie1bit;
    auto pic = std::make_unique<TIEBitmap>();
    if (!pic->Allocate(width, height, source->PixelFormat()))
        return nullptr;
    if (bilevel)
        IEResampleNearest(source, pic.get());
    else
        IEResampleFastLinear(source, pic.get(), nullptr, {});
    if (source->HasAlphaChannel()) {
        TIEBitmap* from = source->GetAlphaChannel();
        TIEBitmap* to = pic->GetAlphaChannel();
        if (to == nullptr || to->Width() != width || to->Height() != height)
            return nullptr;
        if (bilevel)
            IEResampleNearest(from, to);
        else
            IEStretch8Bit(from, to);
    }
    return pic;
}

// A copy of pic in format, without its alpha channel.
std::unique_ptr<TIEBitmap> Converted(TIEBitmap* pic, TIEPixelFormat format)
{
    auto c = std::make_unique<TIEBitmap>();
    c->CopyWithoutAlpha(pic);
    if (c->PixelFormat() != format)
        c->SetPixelFormat(format);
    return c;
}

struct TWrittenPicture {
    int32_t width = 0;
    int32_t height = 0;
    int32_t depth = 0;
    uint32_t size = 0;
    uint32_t offset = 0;
};

// The bitmap header, colour table, colour rows and transparency rows of one picture. palette
// receives the table of a 4- or 8-bit picture.
std::vector<uint8_t> EncodePicture(TIEBitmap* pic, int32_t depth, const TIOParamsVals& params,
                                   std::vector<TRGB>& palette)
{
    const int32_t width = pic->Width(), height = pic->Height();
    const int64_t xorRow = IEBitmapRowLen(width, depth, 32);
    const int64_t andRow = IEBitmapRowLen(width, 1, 32);
    TIEBitmap* alpha = pic->HasAlphaChannel() ? pic->GetAlphaChannel() : nullptr;
    const int32_t tableSize = depth <= 8 ? 1 << depth : 0;
    std::vector<uint8_t> out(static_cast<size_t>(40 + tableSize * 4 + (xorRow + andRow) * height), 0);

    uint8_t* hdr = out.data();
    PutLe32(hdr, 40);
    PutLe32(hdr + 4, static_cast<uint32_t>(width));
    PutLe32(hdr + 8, static_cast<uint32_t>(height) * 2);
    PutLe16(hdr + 12, 1);
    PutLe16(hdr + 14, static_cast<uint32_t>(depth));
    const int64_t pixels = static_cast<int64_t>(width) * height;
    int64_t dataSize = 0;
    if (depth == 1)
        dataSize = height * xorRow + pixels / 8;
    else if (depth == 4 || depth == 8)
        dataSize = pixels / 8 + height * xorRow;
    PutLe32(hdr + 20, static_cast<uint32_t>(dataSize));
    const auto ppm = [](int32_t dpi) {
        return static_cast<uint32_t>(std::clamp(std::nearbyint(dpi / 2.54 * 100), 0.0, double(INT32_MAX)));
    };
    PutLe32(hdr + 24, ppm(params.DPIX));
    PutLe32(hdr + 28, ppm(params.DPIY));

    uint8_t* table = out.data() + 40;
    uint8_t* rows = table + tableSize * 4;
    uint8_t* andRows = rows + xorRow * height;
    // The transparency rows follow the alpha channel except in a 24-bit picture.
    if (alpha != nullptr && depth != 24) {
        for (int32_t y = 0; y < height; ++y) {
            uint8_t* a = andRows + static_cast<int64_t>(height - 1 - y) * andRow;
            const auto* av = static_cast<const uint8_t*>(alpha->Scanline(y));
            for (int32_t x = 0; x < width; ++x)
                if (av[x] < 255)
                    a[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
        }
    }

    if (depth == 24 || depth == 32) {
        std::unique_ptr<TIEBitmap> conv;
        TIEBitmap* src = pic;
        if (pic->PixelFormat() != ie24BGR) {
            conv = Converted(pic, ie24BGR);
            src = conv.get();
        }
        for (int32_t y = 0; y < height; ++y) {
            uint8_t* o = rows + static_cast<int64_t>(height - 1 - y) * xorRow;
            const auto* px = static_cast<const uint8_t*>(src->Scanline(y));
            if (depth == 24) {
                std::memcpy(o, px, static_cast<size_t>(width) * 3);
                continue;
            }
            const auto* av = alpha != nullptr ? static_cast<const uint8_t*>(alpha->Scanline(y)) : nullptr;
            for (int32_t x = 0; x < width; ++x) {
                o[x * 4] = px[x * 3];
                o[x * 4 + 1] = px[x * 3 + 1];
                o[x * 4 + 2] = px[x * 3 + 2];
                o[x * 4 + 3] = av != nullptr ? av[x] : 255;
            }
        }
        return out;
    }

    if (depth == 1) {
        std::unique_ptr<TIEBitmap> conv;
        TIEBitmap* src = pic;
        if (pic->PixelFormat() != ie1bit) {
            conv = Converted(pic, ie1bit);
            src = conv.get();
        }
        std::memcpy(table, "\0\0\0\0\xFF\xFF\xFF\0", 8);
        const int64_t n = std::min<int64_t>(xorRow, src->RowLen());
        for (int32_t y = 0; y < height; ++y) {
            const int64_t fileRow = height - 1 - y;
            uint8_t* o = rows + fileRow * xorRow;
            std::memcpy(o, src->Scanline(y), static_cast<size_t>(n));
            // A transparent pixel keeps bit 0: bit 1 would invert the screen under it.
            const uint8_t* a = andRows + fileRow * andRow;
            for (int64_t i = 0; i < n; ++i)
                o[i] &= static_cast<uint8_t>(~a[i]);
        }
        return out;
    }

    // 4 and 8 bits: entry 0 is black and taken by every transparent pixel; the quantizer
    // chooses the others.
    std::unique_ptr<TIEBitmap> conv;
    TIEBitmap* src = pic;
    if (pic->PixelFormat() != ie24BGR) {
        conv = Converted(pic, ie24BGR);
        src = conv.get();
    }
    const int32_t quantized = tableSize - 1;
    palette.assign(static_cast<size_t>(tableSize), TRGB{});
    TIEQuantizer quantizer(src, 0, -1, quantized, 255, palette.data() + 1);
    for (int32_t i = 0; i < tableSize; ++i) {
        table[i * 4] = palette[i].b;
        table[i * 4 + 1] = palette[i].g;
        table[i * 4 + 2] = palette[i].r;
    }
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* o = rows + static_cast<int64_t>(height - 1 - y) * xorRow;
        const auto* px = static_cast<const TRGB*>(src->Scanline(y));
        const auto* av = alpha != nullptr ? static_cast<const uint8_t*>(alpha->Scanline(y)) : nullptr;
        for (int32_t x = 0; x < width; ++x) {
            const bool opaque = av == nullptr || av[x] == 255;
            const int32_t index = opaque ? std::clamp(quantizer.MapColor(px[x]), 0, quantized - 1) + 1 : 0;
            if (depth == 8)
                o[x] = static_cast<uint8_t>(index);
            else
                o[x >> 1] |= static_cast<uint8_t>((x & 1) ? index : index << 4);
        }
    }
    return out;
}

}  // namespace

int32_t IcoWriteCount(const TIOParamsVals& params)
{
    int32_t n = 0;
    while (n < 16 && params.IcoWriteSizes[n].width > 0)
        ++n;
    return n;
}

void WriteIcoStream(TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params, TIEIOProgress& progress,
                    std::span<const TIEIcoSize> sizes, std::span<const int32_t> bitCounts)
{
    // Writes fail into a local flag; the shared one (which a waiting thread may set to cancel)
    // is read between pictures and set on every way out when the save failed.
    bool failed = progress.IsAborted();
    TIEPublishFailure publish{failed, progress};
    const auto count = static_cast<int32_t>(std::min<size_t>(sizes.size(), 65535));
    if (failed || bitmap == nullptr || bitmap->Width() < 1 || bitmap->Height() < 1 || count == 0) {
        failed = true;
        return;
    }
    for (int32_t i = 0; i < count; ++i)
        if (sizes[i].width < 1 || sizes[i].height < 1) {
            failed = true;
            return;
        }

    uint8_t header[6] = {};
    PutLe16(header + 2, 1);
    PutLe16(header + 4, static_cast<uint32_t>(count));
    const int64_t fileStart = stream.Position();
    IEStreamWrite(stream, failed, header, 6);
    const int64_t directory = stream.Position();
    std::vector<uint8_t> entries(static_cast<size_t>(count) * 16, 0);
    IEStreamWrite(stream, failed, entries.data(), static_cast<int64_t>(entries.size()));
    params.FreeStoredPalette();
    if (bitmap->PixelFormat() != ie24BGR) {
        params.BITSPERSAMPLE = 1;
        params.SAMPLESPERPIXEL = 1;
    }
    TIEBitmap* source = nullptr;
    const std::unique_ptr<TIEBitmap> work = PrepareSource(bitmap, source);
    const double factor = 100.0 / count;
    std::vector<TWrittenPicture> written;
    for (int32_t i = 0; i < count && !failed; ++i) {
        if (progress.HasHandler())
            progress.Report(static_cast<int32_t>(i * factor));
        if (progress.IsAborted()) {
            failed = true;
            break;
        }
        const std::unique_ptr<TIEBitmap> pic = Resampled(source, sizes[i].width, sizes[i].height);
        if (!pic) {
            failed = true;
            break;
        }
        const int32_t depth = DepthFor(static_cast<size_t>(i) < bitCounts.size() ? bitCounts[i] : 0, params);
        std::vector<TRGB> palette;
        const std::vector<uint8_t> data = EncodePicture(pic.get(), depth, params, palette);
        if (!palette.empty())
            params.SetStoredPalette(palette.data(), static_cast<int32_t>(palette.size()));
        const int64_t at = stream.Position();
        IEStreamWrite(stream, failed, data.data(), static_cast<int64_t>(data.size()));
        written.push_back(TWrittenPicture{sizes[i].width, sizes[i].height, depth, static_cast<uint32_t>(data.size()),
                                          static_cast<uint32_t>(at - fileStart)});
    }
    if (failed)
        return;
    for (size_t i = 0; i < written.size(); ++i) {
        const TWrittenPicture& w = written[i];
        uint8_t* e = entries.data() + i * 16;
        // An entry holds sizes up to 255; 0 stands for 256 and more (the bitmap header has them).
        e[0] = static_cast<uint8_t>(w.width >= 256 ? 0 : w.width);
        e[1] = static_cast<uint8_t>(w.height >= 256 ? 0 : w.height);
        if (w.depth > 8) {
            PutLe16(e + 4, 1);
            PutLe16(e + 6, static_cast<uint32_t>(w.depth));
        } else {
            e[2] = static_cast<uint8_t>(std::min(1 << w.depth, 255));
        }
        PutLe32(e + 8, w.size);
        PutLe32(e + 12, w.offset);
    }
    const int64_t end = stream.Position();
    stream.SetPosition(directory);
    IEStreamWrite(stream, failed, entries.data(), static_cast<int64_t>(entries.size()));
    stream.SetPosition(end);
}

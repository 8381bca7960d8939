/*
 * Converts between PCX streams and bitmaps. Decoding checks the 128-byte header, fills the params,
 * then pulls one line per plane through TPcxLineDecoder and merges the planes into a bitmap row.
 * Encoding goes the other way: it reduces the picture to the wanted depth, writes the header, then
 * splits each row into plane lines that EncodeLine may pack. An 8-bit palette sits after the pixel
 * data, so the reader seeks to it first and comes back, while the writer adds it last.
 */
#include "codecs/PcxCodec.h"

#include "codecs/BlockIO.h"
#include "codecs/WriterCopies.h"
#include "imaging/IEBitRoutines.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEQuantizer.h"
#include "imaging/TIEView.h"
#include "imaging/TIOParamsVals.h"
#include "platform/core/ByteOrder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using byteorder::Le16;
using byteorder::PutLe16;

constexpr int kHeaderBytes = 128;
// 256 entries of three bytes each.
constexpr int kPcxPaletteBytes = 768;
// A run byte codes at most 63 bytes in two: complete data never expands more than 31.5 times.
// Twice that leaves a cut-off file its rows; more is a damaged header, not a picture.
constexpr int64_t kMaxRunExpansion = 64;
// Stored data cut short to less than a sixteenth of its rows is not worth a picture either.
constexpr int64_t kMaxStoredShortfall = 16;

// Decodes plane lines from the image data, which it pulls from the stream in blocks. A run may
// carry over from one line into the next.
class TPcxLineDecoder {
public:
    // Keeps a reference to the stream, which must outlive the decoder and already stand at the
    // first byte of image data.
    TPcxLineDecoder(TStream& stream, int64_t dataBytes, bool runLength)
        : stream_(stream), left_(dataBytes), runLength_(runLength)
    {
        // The buffer holds at most 1 MiB and at least one byte, even when there is no data; Refill
        // then reports the end by left_.
        buffer_.resize(static_cast<size_t>(std::clamp<int64_t>(dataBytes, 1, int64_t(1) << 20)));
    }

    // Fills count bytes; false when the data ran out (the rest of the line is then 0).
    bool Line(uint8_t* out, int64_t count)
    {
        // Plane lines must be asked for in file order, because the read position and an unfinished
        // run are kept between calls.
        uint8_t* const end = out + count;
        if (!runLength_) {
            while (out < end) {
                // Both pointers start out null and equal, so the first call fills the buffer.
                if (in_ == inEnd_ && !Refill())
                    break;
                const int64_t n = std::min<int64_t>(end - out, inEnd_ - in_);
                std::memcpy(out, in_, static_cast<size_t>(n));
                out += n;
                in_ += n;
            }
        } else {
            while (out < end) {
                // A pending run goes first. A run of 10 with 4 bytes of room writes 4 and leaves
                // run_ at 6 for the next line.
                if (run_ > 0) {
                    const int64_t n = std::min<int64_t>(run_, end - out);
                    std::memset(out, runValue_, static_cast<size_t>(n));
                    out += n;
                    run_ -= static_cast<int>(n);
                    continue;
                }
                // Literal bytes in a row are the common case of photographs: take them in one go.
                const uint8_t* in = in_;
                // Bounded by both the bytes buffered and the room left in the line, so the inner
                // loop needs a single end test.
                const uint8_t* stop = in + std::min<int64_t>(inEnd_ - in, end - out);
                while (in < stop && *in < 0xC0)
                    *out++ = *in++;
                in_ = in;
                if (out == end)
                    break;
                // Either the buffer is used up or the next byte is 0xC0 or more; the loop above
                // ends for no other reason while the line has room.
                if (in_ == inEnd_) {
                    if (!Refill())
                        break;
                    continue;
                }
                // The count is copied out before the refill below, which overwrites the buffer: a
                // count and its value may fall in different blocks. If the value is missing, the
                // run is dropped.
                const uint8_t b = *in_++;
                if (in_ == inEnd_ && !Refill())
                    break;
                // The low six bits are the length: 0xC5 repeats the next byte 5 times. 0xC0 gives
                // a length of 0, which uses up the value byte and writes nothing.
                run_ = b & 0x3F;
                runValue_ = *in_++;
            }
        }
        if (out < end) {
            std::memset(out, 0, static_cast<size_t>(end - out));
            return false;
        }
        return true;
    }

private:
    bool Refill()
    {
        // Call this only when the buffer is used up, as it overwrites what is there.
        if (left_ <= 0)
            return false;
        const int64_t want = std::min<int64_t>(left_, static_cast<int64_t>(buffer_.size()));
        const int64_t got = std::max<int64_t>(0, stream_.Read(buffer_.data(), want));
        // A short read is taken as the end of the data, so the stream is not asked again. A
        // negative result from Read was already turned into 0.
        left_ = got < want ? 0 : left_ - got;
        in_ = buffer_.data();
        inEnd_ = in_ + got;
        return got > 0;
    }

    TStream& stream_;
    // Bytes of the image data not yet requested from the stream.
    int64_t left_;
    bool runLength_;
    std::vector<uint8_t> buffer_;
    // in_ to inEnd_ is the unread part of buffer_.
    const uint8_t* in_ = nullptr;
    const uint8_t* inEnd_ = nullptr;
    // Repeats of runValue_ still to be written, possibly into a later line.
    int run_ = 0;
    uint8_t runValue_ = 0;
};

// Palette of count (red, green, blue) triples as blue, green, red entries.
void ToPalette(const uint8_t* rgb, int count, TRGB* out)
{
    for (int i = 0; i < count; ++i)
        out[i] = TRGB{rgb[3 * i + 2], rgb[3 * i + 1], rgb[3 * i]};
}

// Run-length codes one plane line: runs of up to 63 equal bytes as 0xC0 + count and the value,
// single bytes below 0xC0 as they are, a single byte of 0xC0 or more as 0xC1 and the value.
void EncodeLine(const uint8_t* p, size_t n, std::vector<uint8_t>& out)
{
    // A run stops at 63 because the count has six bits: 100 bytes of 0x20 become FF 20 E5 20,
    // which is 63 and then 37 repeats.
    size_t i = 0;
    while (i < n) {
        const uint8_t v = p[i];
        size_t j = i + 1;
        while (j < n && p[j] == v && j - i < 63)
            ++j;
        const size_t run = j - i;
        // A lone byte of 0xC0 or more needs the two-byte form, or the reader would take it for a
        // count. Such bytes without repeats double in size.
        if (run > 1 || v >= 0xC0) {
            out.push_back(static_cast<uint8_t>(0xC0 | run));
            out.push_back(v);
        } else {
            out.push_back(v);
        }
        i = j;
    }
}

}  // namespace

void DecodePcxFromStream(TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params, int64_t length,
                         TIEIOProgress& progress, bool paramsOnly)
{
    // Kept because the palette is found relative to the start of the image, which need not be the
    // start of the stream.
    const int64_t start = stream.Position();
    length = std::min(length, std::max<int64_t>(0, stream.Size() - start));
    uint8_t h[kHeaderBytes];
    if (length < kHeaderBytes || stream.Read(h, kHeaderBytes) != kHeaderBytes) {
        progress.Abort();
        return;
    }
    const int bpp = h[3], planes = h[65], encoding = h[2];
    // The header stores the first and last column, both inclusive: 0 and 639 give 640. A last
    // column before the first gives a value below 1, refused below.
    const int32_t width = int32_t(Le16(h + 8)) - Le16(h + 4) + 1;
    const int32_t height = int32_t(Le16(h + 10)) - Le16(h + 6) + 1;
    const int32_t bytesPerLine = Le16(h + 66);
    // Some depths without a decoding, such as 2 bits, pass here and are refused only when the
    // layout is chosen. A paramsOnly call therefore still reports them.
    if (h[0] != 10 || bpp > 8 || encoding > 1 || width < 1 || height < 1) {
        progress.Abort();
        return;
    }
    const int32_t dpiX = Le16(h + 12), dpiY = Le16(h + 14);
    // If either resolution is 0, both fall back to the defaults, so a stored value is never paired
    // with a default one.
    params.SetDpiX(dpiX == 0 || dpiY == 0 ? IEDefaultDpiX : dpiX);
    params.SetDpiY(dpiX == 0 || dpiY == 0 ? IEDefaultDpiY : dpiY);

    std::array<TRGB, 16> headerPalette{};
    ToPalette(h + 16, 16, headerPalette.data());
    std::array<TRGB, 256> palette{};
    if (planes == 1 && bpp > 4 && length >= kHeaderBytes + kPcxPaletteBytes) {
        // The 256-colour palette ends the image; the 0x0C before it is not required.
        uint8_t rgb[kPcxPaletteBytes];
        stream.SetPosition(start + length - kPcxPaletteBytes);
        if (stream.Read(rgb, kPcxPaletteBytes) == kPcxPaletteBytes)
            ToPalette(rgb, 256, palette.data());
        // Back to the first byte after the header, where the line decoder has to start.
        stream.SetPosition(start + kHeaderBytes);
    }

    params.BITSPERSAMPLE = bpp;
    params.SAMPLESPERPIXEL = planes;
    params.WIDTH = width;
    params.HEIGHT = height;
    params.PCX_VERSION = h[1];
    if (bpp == 8) {
        // Three-plane images have no palette: their map stays black.
        params.SetStoredPalette(palette.data(), 256);
    } else if (bpp == 1 && planes == 4) {
        // Four 1-bit planes make one 4-bit index, so the params describe 4 bits and one sample.
        // The locals bpp and planes keep the file's values, which the decoding below relies on.
        params.SetStoredPalette(headerPalette.data(), 16);
        params.BITSPERSAMPLE = 4;
        params.SAMPLESPERPIXEL = 1;
    } else {
        // 1 bit gives 2 entries and 4 bits give 16; greater depths are held to the 16 the header
        // has.
        params.SetStoredPalette(headerPalette.data(), std::min(1 << bpp, 16));
    }
    // The bitmap is not touched before this point, so it may be null for a paramsOnly call.
    if (paramsOnly)
        return;

    enum { kMono, kNibbles, kIndexed, kRGB, kFourPlanes } layout;
    if (planes == 1 && bpp == 1)
        layout = kMono;
    else if (planes == 1 && bpp == 4)
        layout = kNibbles;
    else if (planes == 1 && bpp == 8)
        layout = kIndexed;
    else if (planes == 3 && bpp == 8)
        layout = kRGB;
    else if (planes == 4 && bpp == 1)
        layout = kFourPlanes;
    else {
        progress.Abort();  // no decoding of this plane layout
        return;
    }
    const int64_t lineBytes = bytesPerLine;
    // Multiplied in 64 bits, since 16-bit header fields can give a product beyond 32 bits.
    const int64_t decoded = lineBytes * planes * height;
    // Includes the palette at the end of an indexed image. With complete data the row loop
    // finishes before reaching it.
    const int64_t dataBytes = length - kHeaderBytes;
    // A three-plane 640 x 480 image with 640 bytes per line decodes to 921600 bytes, so it needs
    // at least 14400 bytes of run-length data or 57600 stored. Allocate is the last test below, so
    // a header that claims too much costs no memory.
    const int64_t expansion = encoding == 1 ? kMaxRunExpansion : kMaxStoredShortfall;
    // A plane line shorter than its pixels would be read past; so would a palette index past 16.
    if (bitmap == nullptr || lineBytes < (int64_t(width) * bpp + 7) / 8 || decoded > dataBytes * expansion ||
        !bitmap->Allocate(width, height, layout == kMono ? ie1bit : ie24BGR)) {
        progress.Abort();
        return;
    }

    TPcxLineDecoder decoder(stream, dataBytes, encoding == 1);
    // One line of each plane, one after another; plane p starts at p * lineBytes.
    std::vector<uint8_t> lines(static_cast<size_t>(lineBytes * planes));
    const double factor = 100.0 / height;
    const size_t n = static_cast<size_t>(width);
    for (int32_t y = 0; y < height; ++y) {
        if (progress.HasHandler())
            progress.Report(static_cast<int32_t>(y * factor));
        if (progress.IsAborted())
            return;
        bool complete = true;
        for (int p = 0; p < planes; ++p) {
            uint8_t* line = lines.data() + p * lineBytes;
            // Once the data has run out, the remaining planes of the row are zeroed, or they would
            // still show the row before.
            if (complete)
                complete = decoder.Line(line, lineBytes);
            else
                std::memset(line, 0, static_cast<size_t>(lineBytes));
        }
        auto* row = static_cast<uint8_t*>(bitmap->Scanline(y));
        const uint8_t* l = lines.data();
        switch (layout) {
        case kMono:
            // Copies just the bytes that hold pixels; bytesPerLine may include padding.
            std::memcpy(row, l, (n + 7) / 8);
            break;
        case kNibbles:
            for (size_t x = 0; x < n; ++x) {
                // The left pixel of each pair is in the high four bits: 0x3A gives entry 3, then
                // entry 10.
                const TRGB& c = headerPalette[(l[x / 2] >> (x & 1 ? 0 : 4)) & 15];
                row[3 * x] = c.b;
                row[3 * x + 1] = c.g;
                row[3 * x + 2] = c.r;
            }
            break;
        case kIndexed:
            for (size_t x = 0; x < n; ++x) {
                // Needs no range check: a byte cannot exceed the 256 entries.
                const TRGB& c = palette[l[x]];
                row[3 * x] = c.b;
                row[3 * x + 1] = c.g;
                row[3 * x + 2] = c.r;
            }
            break;
        case kRGB: {
            // The file holds the planes in the order red, green, blue, while a bitmap row holds
            // blue first.
            const uint8_t *r = l, *g = l + lineBytes, *b = l + 2 * lineBytes;
            for (size_t x = 0; x < n; ++x) {
                row[3 * x] = b[x];
                row[3 * x + 1] = g[x];
                row[3 * x + 2] = r[x];
            }
            break;
        }
        case kFourPlanes:
            for (size_t x = 0; x < n; ++x) {
                const size_t byte = x / 8;
                const int shift = 7 - static_cast<int>(x & 7);
                int index = 0;
                // Plane 0 supplies the lowest bit: bits 1, 0, 1, 0 from planes 0 to 3 give index
                // 5. For x = 10 they come from byte 1, shifted right by 5.
                for (int p = 0; p < 4; ++p)
                    index |= ((l[p * lineBytes + byte] >> shift) & 1) << p;
                const TRGB& c = headerPalette[index];
                row[3 * x] = c.b;
                row[3 * x + 1] = c.g;
                row[3 * x + 2] = c.r;
            }
            break;
        }
        // The row in which the data ran out has been drawn, with zeros for what was missing.
        // Stopping here does not set the abort flag.
        if (!complete)
            return;
    }
}

void EncodePcxToStream(TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params, TIEIOProgress& progress)
{
    bool failed = false;
    // Set up before the first early return, because the failure paths below only set failed and do
    // not touch progress themselves.
    TPublishWriteFailure publish{failed, progress};
    // The header stores the last column and row in 16 bits, so 65536 pixels, stored as 65535, is
    // the limit.
    if (bitmap == nullptr || bitmap->Width() < 1 || bitmap->Height() < 1 || bitmap->Width() > 65536 ||
        bitmap->Height() > 65536) {
        failed = true;
        return;
    }
    std::unique_ptr<TIEBitmap> flattened;
    TIEBitmap* source = bitmap;
    // The assignment inside the test is intended: a null result keeps the caller's bitmap as the
    // source. flattened owns the copy for the rest of the function.
    if (bitmap->PixelFormat() == ie24BGR && (flattened = WriterCopyFlattened(bitmap)))
        source = flattened.get();

    // 8 bits x 3 samples gives 24 and 4 x 1 gives 4. A product with no form of its own, such as 2,
    // is written as 24-bit.
    int total = params.BITSPERSAMPLE == 1 ? 1 : params.BITSPERSAMPLE * params.SAMPLESPERPIXEL;
    if (total != 1 && total != 4 && total != 8)
        total = 24;
    const int32_t w = source->Width(), height = source->Height();
    uint8_t header[kHeaderBytes] = {};
    std::array<TRGB, 256> palette{};
    std::unique_ptr<TIEBitmap> work;
    std::unique_ptr<TIEQuantizer> quantizer;
    int bpp = 8, planes = 1;
    int64_t lineBytes = w;
    if (total == 1) {
        palette[1] = TRGB{255, 255, 255};
        if (source->PixelFormat() != ie1bit) {
            // Formats other than 1-bit and 24-bit go through a 24-bit copy first; a 24-bit source
            // is used directly and leaves colour null.
            std::unique_ptr<TIEBitmap> colour =
                source->PixelFormat() == ie24BGR ? nullptr : WriterCopyAs(source, ie24BGR);
            work = IEConvertTo1bitTwoColors(colour ? colour.get() : source, palette[0], palette[1]);
            if (!work) {
                // Both entries were handed to the attempt that failed, so they are set again
                // before the plain 1-bit copy.
                palette[0] = TRGB{0, 0, 0};
                palette[1] = TRGB{255, 255, 255};
                work = WriterCopyAs(colour ? colour.get() : source, ie1bit);
            }
        }
        bpp = 1;
        lineBytes = (w + 7) / 8;
    } else {
        if (source->PixelFormat() != ie24BGR)
            work = WriterCopyAs(source, ie24BGR);
        if (total == 24) {
            planes = 3;
        } else {
            // Has to come before the header is filled, which takes the 16-colour palette from
            // here. The quantizer is kept because every row is mapped through it later.
            quantizer = std::make_unique<TIEQuantizer>(work ? work.get() : source, 0, 0, total == 4 ? 16 : 256, 0,
                                                       palette.data());
            bpp = total;
            lineBytes = total == 4 ? (w + 1) / 2 : w;
        }
    }
    TIEBitmap* image = work ? work.get() : source;
    // Rounds up to an even number of bytes, as PCX asks: a 5-pixel 8-bit line takes 6.
    lineBytes += lineBytes & 1;

    const bool runLength = params.PCX_COMPRESSION != 0;
    header[0] = 10;
    header[1] = static_cast<uint8_t>(params.PCX_VERSION);
    header[2] = runLength ? 1 : 0;
    header[3] = static_cast<uint8_t>(bpp);
    // The first column and row stay 0 from the cleared header, so the last ones are the size less
    // one.
    PutLe16(header + 8, static_cast<uint32_t>(w - 1));
    PutLe16(header + 10, static_cast<uint32_t>(height - 1));
    PutLe16(header + 12, static_cast<uint32_t>(params.DPIX));
    PutLe16(header + 14, static_cast<uint32_t>(params.DPIY));
    // Only these two depths fit their colours in the header; the 256-colour palette goes after the
    // pixels.
    if (total == 1 || total == 4) {
        for (int i = 0; i < (total == 1 ? 2 : 16); ++i) {
            header[16 + 3 * i] = palette[i].r;
            header[17 + 3 * i] = palette[i].g;
            header[18 + 3 * i] = palette[i].b;
        }
    }
    header[65] = static_cast<uint8_t>(planes);
    PutLe16(header + 66, static_cast<uint32_t>(lineBytes));
    PutLe16(header + 68, planes == 3 ? 0 : 1);

    TBlockWriter out(stream, failed);
    out.Add(header, sizeof header);
    // Starts as zeros, and the 1-bit, 8-bit and 24-bit cases never write the padding byte, so it
    // stays 0 in each row.
    std::vector<uint8_t> lines(static_cast<size_t>(lineBytes * planes));
    std::vector<uint8_t> coded;
    const double factor = 100.0 / height;
    const size_t n = static_cast<size_t>(w);
    for (int32_t y = 0; y < height; ++y) {
        if (progress.HasHandler())
            progress.Report(static_cast<int32_t>(y * factor));
        if (progress.IsAborted())
            return;
        const auto* row = static_cast<const uint8_t*>(image->Scanline(y));
        uint8_t* l = lines.data();
        switch (total) {
        case 1:
            std::memcpy(l, row, (n + 7) / 8);
            // Clears the unused bits of the last byte. For a width of 10, tail is 2 and the mask
            // is 0xC0, which keeps the two leftmost pixels.
            if (const int tail = w & 7)
                l[(n + 7) / 8 - 1] &= static_cast<uint8_t>(0xFF00u >> tail);
            break;
        case 4:
            // The indexes are joined in with OR, so the bits of the row before must be cleared
            // first.
            std::fill(lines.begin(), lines.end(), uint8_t(0));
            for (size_t x = 0; x < n; ++x) {
                const uint8_t* p = row + 3 * x;
                // A negative result from MapColor is written as entry 0, and the mask keeps the
                // index within its four bits.
                const int index = std::max(0, quantizer->MapColor(TRGB{p[0], p[1], p[2]})) & 15;
                l[x / 2] |= static_cast<uint8_t>(x & 1 ? index : index << 4);
            }
            break;
        case 8:
            for (size_t x = 0; x < n; ++x) {
                const uint8_t* p = row + 3 * x;
                l[x] = static_cast<uint8_t>(std::max(0, quantizer->MapColor(TRGB{p[0], p[1], p[2]})));
            }
            break;
        default:
            for (size_t x = 0; x < n; ++x) {
                // Splits blue-first pixels into red, green and blue lines, the order the reader
                // expects.
                l[x] = row[3 * x + 2];
                l[lineBytes + x] = row[3 * x + 1];
                l[2 * lineBytes + x] = row[3 * x];
            }
            break;
        }
        if (runLength) {
            coded.clear();
            // Each plane line is packed by itself, so no run crosses from one line or plane into
            // the next.
            for (int p = 0; p < planes; ++p)
                EncodeLine(l + p * lineBytes, static_cast<size_t>(lineBytes), coded);
            out.Add(coded.data(), coded.size());
        } else {
            out.Add(l, lines.size());
        }
    }
    // The palette must be the last thing written: the reader finds it by counting 768 bytes back
    // from the end. The marker byte before it makes 769.
    if (total == 8 && !progress.IsAborted()) {
        uint8_t trailer[1 + kPcxPaletteBytes];
        trailer[0] = 0x0C;
        for (int i = 0; i < 256; ++i) {
            trailer[1 + 3 * i] = palette[i].r;
            trailer[2 + 3 * i] = palette[i].g;
            trailer[3 + 3 * i] = palette[i].b;
        }
        out.Add(trailer, sizeof trailer);
    }
    // Must follow the last Add, and comes before publish goes out of scope so that a failure in
    // this final write still counts.
    out.Flush();
}

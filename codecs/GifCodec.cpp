#include "codecs/GifCodec.h"

#include "codecs/WriterCopies.h"
#include "imaging/CoreServices.h"
#include "imaging/IEBitRoutines.h"
#include "imaging/IEConvert1bit.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEMask.h"
#include "imaging/TIEQuantizer.h"
#include "imaging/TIEView.h"
#include "imaging/TIOParamsVals.h"
#include "platform/core/ByteOrder.h"
#include "platform/core/Streams.h"
#include "platform/core/TSafeFileStream.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using byteorder::Le16;

// A colour table as read: always 256 entries, zero-filled past the file's entries, so any
// index a frame holds reads a colour.
struct TColorTable {
    TRGB entries[256] = {};
    int sizeCode = -1;  // -1: no table
    bool Present() const { return sizeCode >= 0; }
};

bool ReadTable(TStream& stream, int sizeCode, TColorTable& table)
{
    const int count = 2 << sizeCode;
    uint8_t rgb[768];
    if (stream.Read(rgb, count * 3) != count * 3)
        return false;
    for (int i = 0; i < count; ++i)
        table.entries[i] = TRGB{rgb[i * 3 + 2], rgb[i * 3 + 1], rgb[i * 3]};
    table.sizeCode = sizeCode;
    return true;
}

// Skips data sub-blocks up to the terminator; false at the end of the stream.
bool SkipBlocks(TStream& stream)
{
    for (;;) {
        uint8_t length = 0;
        if (stream.Read(&length, 1) != 1)
            return false;
        if (length == 0)
            return true;
        if (stream.Remaining() < length)
            return false;
        stream.Seek(length, TSeekOrigin::soCurrent);
    }
}

// The next block of a GIF's block list: an extension (with its label read), an image (with its
// descriptor read after the separator), or the end of what can be read.
enum class TGifBlock { Extension, Image, End };

TGifBlock NextBlock(TStream& stream, uint8_t& label, uint8_t (&descriptor)[9])
{
    uint8_t introducer = 0;
    if (stream.Read(&introducer, 1) != 1 || introducer == 0x3B)
        return TGifBlock::End;
    if (introducer == 0x21)
        return stream.Read(&label, 1) == 1 ? TGifBlock::Extension : TGifBlock::End;
    // Not a block this format knows: nothing more can be read safely.
    if (introducer != 0x2C || stream.Read(descriptor, 9) != 9)
        return TGifBlock::End;
    return TGifBlock::Image;
}

enum class TCopied { Whole, Ended, TooLong };

// Appends count bytes of the stream to out; false at the end of the stream.
bool AppendBytes(TStream& stream, std::vector<uint8_t>& out, int64_t count)
{
    if (count > stream.Remaining())
        return false;
    const size_t at = out.size();
    out.resize(at + static_cast<size_t>(count));
    return stream.Read(out.data() + at, count) == count;
}

// Appends data sub-blocks up to and with their terminator, as long as they stay within limit
// bytes.
TCopied AppendBlocks(TStream& stream, std::vector<uint8_t>& out, int64_t limit)
{
    for (int64_t copied = 0;;) {
        uint8_t length = 0;
        if (stream.Read(&length, 1) != 1)
            return TCopied::Ended;
        out.push_back(length);
        if (length == 0)
            return TCopied::Whole;
        copied += length + 1;
        if (copied > limit)
            return TCopied::TooLong;
        if (!AppendBytes(stream, out, length))
            return TCopied::Ended;
    }
}

// The frame's indices, in a block that comes zeroed from fresh memory: nothing is written to it
// before the decoder, and indices the data never reach stay 0.
class TIndexBuffer {
public:
    TIndexBuffer() = default;
    TIndexBuffer(const TIndexBuffer&) = delete;
    TIndexBuffer& operator=(const TIndexBuffer&) = delete;
    ~TIndexBuffer() { IEGlobalFreeAndNil(data_); }
    bool Allocate(int64_t bytes)
    {
        IEGlobalFreeAndNil(data_);
        data_ = static_cast<uint8_t*>(IEGlobalAllocZeroed(bytes));
        return data_ != nullptr;
    }
    uint8_t* data() const { return data_; }

private:
    uint8_t* data_ = nullptr;
};

struct TFrameInfo {
    bool found = false;
    bool decoded = false;
    int32_t width = 0;
    int32_t height = 0;
    TColorTable table;  // the table the frame uses
    int transparentIndex = 0;
    TIndexBuffer indices;
};

// Walks the blocks; fills frame for the requested index. Returns the number of descriptors.
int32_t WalkBlocks(TStream& stream, const TColorTable& global, bool paramsOnly, TFrameInfo& frame,
                   TIEIOProgress& progress, TIOParamsVals& params)
{
    const int32_t wanted = params.GIF_IMAGEINDEX;
    int32_t counter = 0;
    uint8_t gceFlags = 0, gceIndex = 0;
    uint16_t gceDelay = 0;
    // The walk through a large file reports as it goes (the last percent again), so that a
    // caller that is no longer waiting can stop it.
    constexpr int64_t kReportBytes = int64_t(4) << 20;
    int64_t nextReport = stream.Position() + kReportBytes;
    int32_t reported = 0;
    while (!progress.IsAborted()) {
        if (stream.Position() >= nextReport) {
            progress.Report(reported);
            nextReport = stream.Position() + kReportBytes;
            if (progress.IsAborted())
                break;
        }
        uint8_t label = 0, d[9];
        const TGifBlock next = NextBlock(stream, label, d);
        if (next == TGifBlock::End)
            break;
        if (next == TGifBlock::Extension) {
            if (label == 0xF9 && counter == wanted) {
                uint8_t block[256];
                uint8_t length = 0;
                if (stream.Read(&length, 1) != 1)
                    break;
                if (length > 0) {
                    if (stream.Read(block, length) != length)
                        break;
                    if (length >= 4) {
                        gceFlags = block[0];
                        gceDelay = Le16(block + 1);
                        gceIndex = block[3];
                    }
                    if (!SkipBlocks(stream))
                        break;
                }
            } else if (label == 0xFE) {
                bool ended = false;
                for (;;) {
                    uint8_t length = 0;
                    char block[256];
                    if (stream.Read(&length, 1) != 1) {
                        ended = true;
                        break;
                    }
                    if (length == 0)
                        break;
                    const int64_t got = stream.Read(block, length);
                    const std::string line(block, strnlen(block, static_cast<size_t>(std::max<int64_t>(got, 0))));
                    if (!line.empty())
                        params.GifCommentList.push_back(line);
                    if (got != length) {
                        ended = true;
                        break;
                    }
                }
                if (ended)
                    break;
            } else if (!SkipBlocks(stream)) {
                break;
            }
            continue;
        }
        TColorTable local;
        if ((d[8] & 0x80) != 0 && !ReadTable(stream, d[8] & 7, local))
            break;
        if (counter == wanted) {
            frame.found = true;
            progress.Report(30);
            reported = 30;
            if (progress.IsAborted())
                break;
            frame.table = local.Present() ? local : global;
            if (!frame.table.Present()) {
                // No table at all: show the indices as gray levels.
                for (int i = 0; i < 256; ++i)
                    frame.table.entries[i] = TRGB{uint8_t(i), uint8_t(i), uint8_t(i)};
                frame.table.sizeCode = 7;
            }
            params.GIF_TRANSPCOLOR = frame.table.entries[gceIndex];
            params.GIF_XPOS = Le16(d);
            params.GIF_YPOS = Le16(d + 2);
            frame.width = Le16(d + 4);
            frame.height = Le16(d + 6);
            params.WIDTH = frame.width;
            params.HEIGHT = frame.height;
            params.GIF_DELAYTIME = gceDelay;
            params.GIF_TRANSPARENT = (gceFlags & 1) != 0;
            params.GIF_INTERLACED = (d[8] & 0x40) != 0;
            params.GifDisposal = static_cast<uint8_t>((gceFlags >> 2) & 7);
            frame.transparentIndex = gceIndex;
            if (!paramsOnly) {
                const int64_t pixels = int64_t(frame.width) * frame.height;
                // One data byte never codes more than about 11,000 indices: a frame that claims
                // more than the rest of the stream can hold is refused before allocating for it.
                if (pixels > IEMaxPixelBytes || pixels > (stream.Remaining() + 1) * 11000) {
                    progress.Abort();
                    break;
                }
                if (!frame.indices.Allocate(pixels)) {
                    progress.Abort();
                    break;
                }
                TGifLzwDecompressFunc decode = params.GifLzwDecodeHook ? params.GifLzwDecodeHook : IEGifLzwDecompressHook;
                const int64_t before = stream.Position();
                if (decode != nullptr)
                    // An empty frame has no buffer: the data are passed over without decoding.
                    decode(&stream, frame.height, frame.width, pixels > 0 ? frame.indices.data() : nullptr,
                           params.GIF_INTERLACED);
                if (decode == nullptr || stream.Position() == before) {
                    // The hook is there: its data are broken (a code size out of range, a code
                    // past the table).
                    params.DataDamaged = decode != nullptr;
                    progress.Abort();
                    break;
                }
                frame.decoded = true;
                progress.Report(70);
                reported = 70;
            }
            params.BITSPERSAMPLE = frame.table.sizeCode + 1;
            params.SetStoredPalette(frame.table.entries, 1 << params.BITSPERSAMPLE);
        }
        const bool consumed = counter == wanted && frame.decoded;
        ++counter;
        if (!consumed) {
            uint8_t codeSize = 0;
            if (stream.Read(&codeSize, 1) != 1 || !SkipBlocks(stream))
                break;
        }
    }
    return counter;
}

// ---------------------------------------------------------------------------------------------
// Writing

struct TGifOut {
    TStream& stream;
    bool failed = false;
    void Put(const void* data, int64_t n) { IEStreamWrite(stream, failed, data, n); }
    void Byte(uint8_t b) { Put(&b, 1); }
    void Word(int32_t v)
    {
        Byte(static_cast<uint8_t>(v));
        Byte(static_cast<uint8_t>(v >> 8));
    }
};

// Palette index of a colour: through the quantizer for true-colour images, else the nearest entry.
int32_t IndexOf(const TRGB& colour, TIEQuantizer* quantizer, const TRGB* palette, int32_t count)
{
    if (quantizer != nullptr) {
        const int32_t q = quantizer->MapColor(colour);
        if (q >= 0 && q < count)
            return q;
    }
    return IEFindNearestColor(palette, 0, count, colour);
}

// One index per pixel into indices, and the palette. 1-bit images index black and white;
// others go through a quantizer of n colours (returned), paletted ones keeping their indices.
// Pixels whose alpha is below 128 take index n.
std::unique_ptr<TIEQuantizer> BuildIndices(TIEBitmap* src, TIEBitmap* alphaChannel, int32_t n,
                                           std::vector<uint8_t>& indices, TRGB* palette)
{
    const int32_t w = src->Width(), h = src->Height();
    if (src->PixelFormat() == ie1bit) {
        for (int32_t y = 0; y < h; ++y) {
            const auto* row = static_cast<const uint8_t*>(src->Scanline(y));
            for (int32_t x = 0; x < w; ++x)
                indices[static_cast<size_t>(y) * w + x] = IEGetBit(row, x) ? 1 : 0;
        }
        palette[1] = TRGB{255, 255, 255};
        return nullptr;
    }
    auto quantizer = std::make_unique<TIEQuantizer>(src, 0, -1, n, 255, palette);
    const bool paletted = src->PixelFormat() == ie8pal;
    for (int32_t y = 0; y < h; ++y) {
        const auto* row = static_cast<const uint8_t*>(src->Scanline(y));
        uint8_t* out = indices.data() + static_cast<size_t>(y) * w;
        const auto* colours = reinterpret_cast<const TRGB*>(row);
        if (paletted) {
            std::memcpy(out, row, static_cast<size_t>(w));
        } else if (!quantizer->MapRow(colours, out, w, n)) {
            // A colour the quantizer has no entry for: the nearest entry, pixel by pixel.
            for (int32_t x = 0; x < w; ++x)
                out[x] = static_cast<uint8_t>(IndexOf(colours[x], quantizer.get(), palette, n));
        }
        if (alphaChannel != nullptr) {
            const auto* a = static_cast<const uint8_t*>(alphaChannel->Scanline(y));
            for (int32_t x = 0; x < w; ++x)
                if (a[x] < 128)
                    out[x] = static_cast<uint8_t>(n);
        }
    }
    return quantizer;
}

// The picture in the form the writer indexes: 1-bit for a two-colour file, 24-bit for the others
// unless its paletted pixels all fit the table written. copy holds a converted picture.
TIEBitmap* GifWriterSource(TIEBitmap* bitmap, int bits, bool hasAlpha, std::unique_ptr<TIEBitmap>& copy)
{
    const TIEPixelFormat format = bitmap->PixelFormat();
    if (bits == 1) {
        if (format != ie1bit)
            copy = WriterCopyAs1bit(bitmap);
    } else if (format != ie24BGR) {
        bool keep = format == ie8pal;
        if (keep) {
            // Paletted pixels keep their indices only when they all fit the table written.
            const int32_t limit = (1 << bits) - (hasAlpha ? 1 : 0);
            for (int32_t y = 0; y < bitmap->Height() && keep; ++y) {
                const auto* row = static_cast<const uint8_t*>(bitmap->Scanline(y));
                keep = *std::max_element(row, row + bitmap->Width()) < limit;
            }
        }
        if (!keep)
            copy = WriterCopyAs(bitmap, ie24BGR);
    }
    return copy ? copy.get() : bitmap;
}

// A two-colour picture src (made from bitmap, which has an alpha channel) with transparency:
// the colour no opaque pixel uses becomes the transparent index; when both colours show, black,
// white and clear take a four-entry table and bits becomes 2. -1 when nothing is clear.
int BilevelClearIndex(TIEBitmap* bitmap, TIEBitmap* src, int& bits)
{
    TIEBitmap* a = bitmap->GetAlphaChannel();
    bool used[2] = {false, false}, clear = false;
    for (int32_t y = 0; y < src->Height(); ++y) {
        const auto* row = static_cast<const uint8_t*>(src->Scanline(y));
        const auto* alphaRow = static_cast<const uint8_t*>(a->Scanline(y));
        for (int32_t x = 0; x < src->Width(); ++x) {
            if (alphaRow[x] < 128)
                clear = true;
            else
                used[IEGetBit(row, x) ? 1 : 0] = true;
        }
    }
    if (!used[1])
        return 1;
    if (!used[0])
        return 0;
    if (clear) {
        bits = 2;
        return 3;
    }
    return -1;
}

// Pixels whose alpha is below 128 take the index clear.
void MarkClearPixels(TIEBitmap* alphaChannel, int32_t w, int32_t h, uint8_t clear, std::vector<uint8_t>& indices)
{
    for (int32_t y = 0; y < h; ++y) {
        const auto* a = static_cast<const uint8_t*>(alphaChannel->Scanline(y));
        for (int32_t x = 0; x < w; ++x)
            if (a[x] < 128)
                indices[static_cast<size_t>(y) * w + x] = clear;
    }
}

// The signature, the logical screen descriptor and the global table of 1 << bits colours.
void WriteGifScreen(TGifOut& out, const TIOParamsVals& params, int32_t w, int32_t h, int bits, int32_t background,
                    const TRGB* palette)
{
    std::string version = params.GIF_VERSION.size() >= 6 ? params.GIF_VERSION.substr(0, 6) : std::string("GIF89a");
    out.Put(version.data(), 6);
    out.Word(w);
    out.Word(h);
    out.Byte(static_cast<uint8_t>(0x80 | (bits - 1) << 4 | (bits - 1)));
    out.Byte(static_cast<uint8_t>(background));
    out.Byte(0);
    uint8_t table[768] = {};
    for (int i = 0; i < (1 << bits); ++i) {
        table[i * 3] = palette[i].r;
        table[i * 3 + 1] = palette[i].g;
        table[i * 3 + 2] = palette[i].b;
    }
    out.Put(table, (1 << bits) * 3);
}

void WriteGifControl(TGifOut& out, const TIOParamsVals& params, int32_t clearIndex)
{
    const uint8_t gce[4] = {0x21, 0xF9, 0x04, static_cast<uint8_t>(8 | (params.GIF_TRANSPARENT ? 1 : 0))};
    out.Put(gce, 4);
    out.Word(params.GIF_DELAYTIME);
    out.Byte(static_cast<uint8_t>(clearIndex));
    out.Byte(0);
}

void WriteGifImageDescriptor(TGifOut& out, const TIOParamsVals& params, int32_t w, int32_t h)
{
    out.Byte(0x2C);
    out.Word(params.GIF_XPOS);
    out.Word(params.GIF_YPOS);
    out.Word(w);
    out.Word(h);
    out.Byte(params.GIF_INTERLACED ? 0x40 : 0);
}

// One sub-block per line; long lines are split, empty ones would end the block early.
void WriteGifComments(TGifOut& out, const TIOParamsVals& params)
{
    bool anyComment = false;
    for (const std::string& line : params.GifCommentList)
        anyComment = anyComment || !line.empty();
    if (!anyComment)
        return;
    out.Byte(0x21);
    out.Byte(0xFE);
    for (const std::string& line : params.GifCommentList)
        for (size_t at = 0; at < line.size(); at += 255) {
            const size_t len = std::min<size_t>(255, line.size() - at);
            out.Byte(static_cast<uint8_t>(len));
            out.Put(line.data() + at, static_cast<int64_t>(len));
        }
    out.Byte(0);
}

}  // namespace

void ReadGifStream(TStream& source, TIEBitmap* bitmap, int32_t& imageCount, bool paramsOnly, bool ignoreAlpha,
                   std::unique_ptr<TIEMask>& alphaMask, TIEIOProgress& progress, TIOParamsVals& params)
{
    // The frames are counted by walking every block of the file: through a buffer, not a system
    // call for each.
    TBufferedReadStream stream(source);
    progress.Report(0);
    uint8_t h[13] = {};
    if (stream.Read(h, 13) != 13 || std::memcmp(h, "GIF", 3) != 0) {
        progress.Abort();
        return;
    }
    params.GIF_VERSION.assign(reinterpret_cast<const char*>(h), 6);
    params.GIF_WINWIDTH = Le16(h + 6);
    params.GIF_WINHEIGHT = Le16(h + 8);
    params.GIF_RATIO = h[12];
    params.SetDpiX(IEDefaultDpiX);
    params.SetDpiY(IEDefaultDpiY);
    params.SAMPLESPERPIXEL = 1;
    TColorTable global;
    if ((h[10] & 0x80) != 0) {
        if (!ReadTable(stream, h[10] & 7, global)) {
            params.DataDamaged = true;  // the file ends inside its colour table
            progress.Abort();
            return;
        }
        params.GIF_BACKGROUND = global.entries[h[11]];
    }

    TFrameInfo frame;
    const int32_t count = WalkBlocks(stream, global, paramsOnly, frame, progress, params);

    if (!paramsOnly && !progress.IsAborted()) {
        if (!frame.decoded) {
            progress.Abort();  // the file has no such frame
        } else {
            const int32_t w = frame.width, hh = frame.height;
            const TRGB* map = frame.table.entries;
            const bool blackWhite = params.BITSPERSAMPLE == 1 && map[0] == TRGB{0, 0, 0} && map[1] == TRGB{255, 255, 255};
            const TIEPixelFormat format = blackWhite ? ie1bit : params.NativePixelFormat ? ie8pal : ie24BGR;
            if (w < 1 || hh < 1 || !bitmap->Allocate(w, hh, format)) {
                progress.Abort();
            } else {
                if (format == ie8pal) {
                    for (int i = 0; i < 256; ++i)
                        bitmap->SetPalette(i, map[i]);
                }
                // Colours as four bytes, so each pixel is one four-byte store whose last byte the
                // next pixel overwrites.
                uint8_t quads[256][4];
                for (int i = 0; i < 256; ++i) {
                    quads[i][0] = map[i].b;
                    quads[i][1] = map[i].g;
                    quads[i][2] = map[i].r;
                    quads[i][3] = 0;
                }
                for (int32_t y = 0; y < hh; ++y) {
                    const uint8_t* in = frame.indices.data() + static_cast<size_t>(y) * w;
                    auto* row = static_cast<uint8_t*>(bitmap->Scanline(y));
                    if (format == ie1bit) {
                        std::memset(row, 0, static_cast<size_t>(bitmap->RowLen()));
                        for (int32_t x = 0; x < w; ++x)
                            if (in[x] == 1)
                                row[x >> 3] |= static_cast<uint8_t>(0x80u >> (x & 7));
                    } else if (format == ie8pal) {
                        std::memcpy(row, in, static_cast<size_t>(w));
                    } else {
                        uint8_t* out = row;
                        for (int32_t x = 0; x + 1 < w; ++x, out += 3)
                            std::memcpy(out, quads[in[x]], 4);
                        std::memcpy(out, quads[in[w - 1]], 3);
                    }
                }
                if (params.GIF_TRANSPARENT && !ignoreAlpha) {
                    if (!alphaMask)
                        alphaMask = std::make_unique<TIEMask>();
                    alphaMask->AllocateBits(w, hh, 8);
                    bool opaque = true;
                    for (int32_t y = 0; y < hh; ++y) {
                        const uint8_t* in = frame.indices.data() + static_cast<size_t>(y) * w;
                        uint8_t* a = alphaMask->ScanLine(y);
                        for (int32_t x = 0; x < w; ++x) {
                            const bool clear = in[x] == frame.transparentIndex;
                            a[x] = clear ? 0 : 255;
                            opaque = opaque && !clear;
                        }
                    }
                    if (opaque)
                        alphaMask.reset();
                }
            }
        }
    }
    params.SetImageCount(count);
    imageCount = count;
    params.GIF_TRANSPARENT = false;
    if (!progress.IsAborted())
        progress.Report(100);
}

bool CopyGifFramesUpTo(TStream& source, int32_t frameIndex, const std::atomic<bool>* abort, std::vector<uint8_t>& gif,
                       int32_t& frameCount)
{
    gif.clear();
    frameCount = 0;
    TBufferedReadStream stream(source);
    const auto aborted = [abort] { return abort != nullptr && abort->load(); };
    if (!AppendBytes(stream, gif, 13) || std::memcmp(gif.data(), "GIF", 3) != 0)
        return false;
    if ((gif[10] & 0x80) != 0 && !AppendBytes(stream, gif, 3 * (int64_t(2) << (gif[10] & 7))))
        return false;
    const int32_t wanted = std::max(0, frameIndex);
    std::vector<uint8_t> control;  // the graphic control of the frame to come
    while (!aborted()) {
        uint8_t label = 0, d[9];
        const TGifBlock next = NextBlock(stream, label, d);
        if (next == TGifBlock::End)
            break;
        const bool copying = frameCount <= wanted;
        if (next == TGifBlock::Extension) {
            if (copying && label == 0xF9) {
                control = {0x21, label};
                // Four bytes and a terminator; a few more are passed on as they are.
                const TCopied c = AppendBlocks(stream, control, 256);
                if (c == TCopied::TooLong)
                    return false;
                if (c == TCopied::Ended)
                    break;
            } else if (!SkipBlocks(stream)) {
                break;
            }
            continue;
        }
        ++frameCount;
        const int64_t table = (d[8] & 0x80) != 0 ? 3 * (int64_t(2) << (d[8] & 7)) : 0;
        if (!copying) {
            uint8_t codeSize = 0;
            if (table > stream.Remaining() || stream.Seek(table, TSeekOrigin::soCurrent) < 0 ||
                stream.Read(&codeSize, 1) != 1 || !SkipBlocks(stream))
                break;
            continue;
        }
        // No picture is held that the pixel limit would refuse, and LZW never needs more than
        // two bytes a pixel (codes of 12 bits at most, and a clear code now and then).
        const int64_t pixels = int64_t(Le16(d + 4)) * Le16(d + 6);
        if (pixels * 4 > IEMaxPixelBytes)
            return false;
        gif.insert(gif.end(), control.begin(), control.end());
        control.clear();
        gif.push_back(0x2C);
        gif.insert(gif.end(), d, d + 9);
        if (!AppendBytes(stream, gif, table + 1))  // the local table and the code size
            break;
        // A clear code past 4095 is no LZW at all: nothing could be made of this frame.
        if (gif.back() > 11)
            return false;
        const TCopied c = AppendBlocks(stream, gif, 2 * pixels + 4096);
        if (c == TCopied::TooLong)
            return false;
        if (c == TCopied::Ended)
            break;
    }
    if (aborted() || frameCount == 0)
        return false;
    gif.push_back(0x3B);
    return true;
}

void WriteGifStream(TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params, TIEIOProgress& progress)
{
    progress.Report(0);
    if (progress.IsAborted())
        return;
    if (bitmap == nullptr || bitmap->Width() < 1 || bitmap->Height() < 1 || bitmap->Width() > 65535 ||
        bitmap->Height() > 65535) {
        progress.Abort();  // the format's sizes are 16-bit
        return;
    }
    // The format holds at most 8 bits per index.
    int bits = std::clamp(params.BITSPERSAMPLE, 1, 8);
    const bool hasAlpha = bitmap->HasAlphaChannel();
    std::unique_ptr<TIEBitmap> copy;
    TIEBitmap* src = GifWriterSource(bitmap, bits, hasAlpha, copy);
    const int bilevelClear = bits == 1 && hasAlpha ? BilevelClearIndex(bitmap, src, bits) : -1;
    const int32_t w = src->Width(), h = src->Height();
    int32_t n = 1 << bits;
    const bool alpha = hasAlpha && src->PixelFormat() != ie1bit;
    if (alpha) {
        --n;
        params.GIF_TRANSPARENT = true;
    }

    std::vector<uint8_t> indices(static_cast<size_t>(w) * h);
    TRGB palette[256] = {};
    std::unique_ptr<TIEQuantizer> quantizer =
        BuildIndices(src, alpha ? bitmap->GetAlphaChannel() : nullptr, n, indices, palette);
    if (bilevelClear >= 0) {
        params.GIF_TRANSPARENT = true;
        MarkClearPixels(bitmap->GetAlphaChannel(), w, h, static_cast<uint8_t>(bilevelClear), indices);
    }
    progress.Report(30);
    if (progress.IsAborted())
        return;

    TIEQuantizer* colourQuantizer = src->PixelFormat() == ie24BGR ? quantizer.get() : nullptr;
    const int32_t entries = src->PixelFormat() == ie1bit ? 2 : n;
    TGifOut out{stream};
    WriteGifScreen(out, params, w, h, bits, IndexOf(params.GIF_BACKGROUND, colourQuantizer, palette, entries),
                   palette);
    if (params.GIF_TRANSPARENT || params.GIF_RATIO == 18298) {
        const int32_t clearIndex = alpha ? n
                                   : bilevelClear >= 0
                                       ? bilevelClear
                                       : IndexOf(params.GIF_TRANSPCOLOR, colourQuantizer, palette, entries);
        WriteGifControl(out, params, clearIndex);
    }
    WriteGifImageDescriptor(out, params, w, h);
    progress.Report(70);
    if (progress.IsAborted() || out.failed) {
        progress.Abort();
        return;
    }
    TGifLzwCompressFunc encode = params.GifLzwEncodeHook ? params.GifLzwEncodeHook : IEGifLzwCompressHook;
    if (encode == nullptr) {
        progress.Abort();
        return;
    }
    const int64_t before = stream.Position();
    encode(&stream, h, w, bits, indices.data(), params.GIF_INTERLACED);
    // The coder has no failure flag of its own: a stream that took too little shows here.
    if (stream.Position() <= before)
        out.failed = true;
    WriteGifComments(out, params);
    out.Byte(0x3B);
    if (out.failed)
        progress.Abort();
    else
        progress.Report(100);
}

void WriteGifFile(const std::filesystem::path& fileName, TIEBitmap* bitmap, TIOParamsVals& params,
                  TIEIOProgress& progress)
{
    TSafeFileStream file(fileName);
    WriteGifStream(file, bitmap, params, progress);
    if (progress.IsAborted() || !file.Commit())
        progress.Abort();
}

/*
 * Reads and writes PNG through libpng, moving pixels between a TStream and a TIEBitmap, with
 * transparency in a separate 8-bit TIEMask. A read takes the header and metadata into the params
 * first, registers row transformations, then pulls rows straight into the bitmap or through a
 * buffer. A write settles the row layout and converts the bitmap before libpng is entered, then
 * sends the header chunks and the rows. One TPngIO record links the library's callbacks to the
 * stream and the progress object. Failed reads end with the progress aborted; library errors while
 * writing end in EInvalidGraphic, while a failed stream write aborts the progress.
 */
#include "codecs/PngCodec.h"

#include "codecs/WriterCopies.h"
#include "imaging/CoreServices.h"
#include "imaging/IEBitRoutines.h"
#include "imaging/IEConvert1bit.h"
#include "imaging/IESystemCodec.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEBitmapPixels.h"
#include "imaging/TIEMask.h"
#include "imaging/TIEQuantizer.h"
#include "imaging/TIEView.h"
#include "imaging/TIOParamsVals.h"
#include "platform/core/Errors.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

// libpng reports errors by longjmp. The functions that run between setjmp and the library calls
// (ReadBody, WriteBody) therefore keep every object with a destructor in the state records that
// their callers own, so a jump destroys nothing half-way.

namespace {

// The library's read or write structures, freed when the read or write ends, however it ends.
struct TPngReadStructs {
    png_structp png;
    png_infop info;
    ~TPngReadStructs() { png_destroy_read_struct(&png, &info, nullptr); }
};
// WritePngStream closes this record's scope before it throws, so the library's memory is already
// released when the exception leaves.
struct TPngWriteStructs {
    png_structp png;
    png_infop info;
    ~TPngWriteStructs() { png_destroy_write_struct(&png, &info); }
};

// WritePngStream puts this in params.PNG_BACKGROUND, so it becomes both the bKGD colour and
// palette entry 0 of a transparent paletted image.
const TRGB kWhiteBackground{255, 255, 255};

// Passed to libpng as both the error pointer and the I/O pointer, so it must outlive the library's
// structures. The chunk counters serve reading and writeFailed serves writing.
struct TPngIO {
    TStream* stream = nullptr;
    TIEIOProgress* progress = nullptr;
    bool writeFailed = false;
    int64_t consumed = 0;   // bytes handed to the library so far
    int64_t nextChunk = 8;  // where the next chunk header starts, after the signature
};

// libpng requires that an error handler never returns. The abort comes before the jump because the
// landing point in ReadPngStream does nothing more than clean up.
void ReadError(png_structp png, png_const_charp)
{
    static_cast<TPngIO*>(png_get_error_ptr(png))->progress->Abort();
    png_longjmp(png, 1);
}

// Given as the warning handler: libpng's warnings are dropped and the work goes on.
void Ignore(png_structp, png_const_charp) {}

// Besides delivering bytes, follows the chunk structure by counting them, so that each chunk's
// claimed length can be tested before the library acts on it.
void ReadData(png_structp png, png_bytep data, size_t length)
{
    auto* io = static_cast<TPngIO*>(png_get_io_ptr(png));
    // Stays -1 if the stream throws, which can't equal a requested length, so that case also ends
    // as a short read. png_error is called after the guard has returned, so its jump doesn't cross
    // the guard's frames.
    int64_t got = -1;
    int64_t remaining = 0;
    CoreGuard("png", [&] {
        got = io->stream->Read(data, static_cast<int64_t>(length));
        // Measured after the read, so for a chunk header it counts what follows the length and
        // type fields.
        remaining = io->stream->Size() - io->stream->Position();
    });
    if (got != static_cast<int64_t>(length))
        png_error(png, "short read");
    // A chunk header arrives as one 8-byte read at the expected offset. The signature is also 8
    // bytes, but it is read at offset 0 while nextChunk is 8, and an 8-byte read inside chunk data
    // fails the offset test too.
    const bool header = length == 8 && io->consumed == io->nextChunk;
    io->consumed += got;
    if (!header)
        return;
    // The library allocates a whole chunk before reading it, so a damaged length in a small file
    // would cost gigabytes. Image data is streamed instead, and a cut-off IDAT still yields the
    // rows before the cut, so only the other chunks must fit in what the stream holds.
    const uint32_t chunkLength = png_get_uint_32(data);
    if (std::memcmp(data + 4, "IDAT", 4) != 0 && chunkLength > remaining)
        png_error(png, "chunk past the end of the file");
    // The 12 bytes are length, type and CRC, 4 each. IHDR starts at 8 and holds 13 bytes, so the
    // next header is expected at 8 + 12 + 13 = 33.
    io->nextChunk += 12 + int64_t(chunkLength);
}

// Leaves the progress alone, unlike ReadError: the jump makes WritePngStream throw instead.
void WriteError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// A failed write doesn't jump out of the library. It aborts the progress, and the row loop in
// WriteBody stops at its next test, so WritePngStream then returns without an exception.
void WriteData(png_structp png, png_bytep data, size_t length)
{
    auto* io = static_cast<TPngIO*>(png_get_io_ptr(png));
    if (!CoreGuard("png", [&] { IEStreamWrite(*io->stream, io->writeFailed, data, static_cast<int64_t>(length)); })) {
        io->writeFailed = true;
    }
    if (io->writeFailed)
        io->progress->Abort();
}

// Must exist although it does nothing: with a null flush function libpng falls back on its
// default, which treats the I/O pointer as a C FILE.
void Flush(png_structp) {}

// ---------------------------------------------------------------------------------------------
// Reading

struct TReadState {
    std::vector<uint8_t> buffer;      // rows that cannot go straight into the bitmap
    // Kept at 256 entries whatever the file holds, so an index byte beyond the file's own palette
    // still finds an entry (black).
    std::vector<TRGB> palette = std::vector<TRGB>(256);  // PLTE, zero-padded
    // Set by ReadBody when composite is on; unused otherwise.
    TRGB background;
    bool composite = false;
    // Stream position of the signature, from which the system codec can read the file again.
    int64_t start = 0;
};

// Scales a bKGD sample of the file's depth to 8 bits.
uint8_t BackgroundSample(png_uint_16 v, int depth)
{
    // Keeps the high byte, as png_set_strip_16 does for the pixels, so background and image stay
    // comparable: 0x80FF gives 0x80.
    if (depth == 16)
        return static_cast<uint8_t>(v >> 8);
    if (depth >= 8)
        return static_cast<uint8_t>(v);
    // Values above the depth's maximum are clamped first. At depth 2 the maximum is 3, so 2 gives
    // 2 * 255 / 3 = 170, and 9 counts as 3 and gives 255.
    return static_cast<uint8_t>(std::min<uint32_t>(v, (1u << depth) - 1) * 255 / ((1u << depth) - 1));
}

// Blends with unpremultiplied alpha; the 127 rounds to nearest. Alpha 255 returns c and alpha 0
// returns bg exactly; c 200 over bg 100 at alpha 128 gives 38427 / 255 = 150.
uint8_t BlendOver(uint8_t c, uint8_t bg, uint8_t a) { return static_cast<uint8_t>((c * a + bg * (255 - a) + 127) / 255); }

// What the rows look like after the transformations.
struct TRowLayout {
    png_uint_32 w, h;
    // These two are the header's values, from before the transformations; passes, channels and
    // rowBytes describe the rows libpng will actually deliver.
    int depth, colorType;
    bool keep;  // 8-bit gray or palette kept as they are
    int passes, channels;
    size_t rowBytes;
};

// Allocates the bitmap and fills it by one of three routes: rows read directly into scanlines,
// four-channel rows split or blended from the buffer, or 1-bit palette rows expanded from it.
// Failures abort the progress and leave by return.
void ReadPixels(png_structp png, const TRowLayout& layout, TReadState& st, TIEBitmap* bitmap,
                std::unique_ptr<TIEMask>& alphaMask, TIEIOProgress& progress)
{
    const png_uint_32 w = layout.w, h = layout.h;
    const int d = layout.depth, t = layout.colorType, passes = layout.passes, channels = layout.channels;
    const bool keep = layout.keep;
    const size_t rowBytes = layout.rowBytes;
    TIEPixelFormat format = ie24BGR;
    if (t == PNG_COLOR_TYPE_GRAY && d == 1)
        format = ie1bit;
    else if (keep)
        format = t == PNG_COLOR_TYPE_GRAY ? ie8gray : ie8pal;
    if (!bitmap->Allocate(static_cast<int32_t>(w), static_cast<int32_t>(h), format)) {
        progress.Abort();
        return;
    }
    if (format == ie8pal)
        for (int i = 0; i < 256; ++i)
            bitmap->SetPalette(i, st.palette[i]);

    // Includes gray with alpha and palettes with transparency, since ReadBody's transformations
    // turn both into four channels.
    const bool fourChannels = channels == 4 && format == ie24BGR;
    // ReadBody leaves 1-bit palette rows packed, so their indices are looked up here and written
    // as 24-bit pixels.
    const bool onePalette = t == PNG_COLOR_TYPE_PALETTE && d == 1;
    // libpng writes rowBytes bytes into the scanline on the direct route, so a longer row would
    // run past its end.
    if (!fourChannels && !onePalette && rowBytes > static_cast<size_t>(bitmap->RowLen())) {
        progress.Abort();  // a layout this reader does not expect
        return;
    }
    if (fourChannels || onePalette) {
        // w / 8 + 1 covers the packed bits for every width: 9 pixels need 2 bytes and get 2, 16
        // need 2 and get 3.
        const uint64_t bufRow = fourChannels ? uint64_t(w) * 4 : uint64_t(w) / 8 + 1;
        if (bufRow < rowBytes) {
            progress.Abort();
            return;
        }
        // Interlaced passes refine rows already read, so the whole image is kept.
        const uint64_t size = passes > 1 ? bufRow * h : bufRow;
        // Tested in 64 bits before the cast to size_t, so an oversized image is refused rather
        // than truncated.
        if (size > static_cast<uint64_t>(IEMaxPixelBytes)) {
            progress.Abort();
            return;
        }
        st.buffer.assign(static_cast<size_t>(size), 0);
        if (fourChannels && !st.composite) {
            // A mask the caller already has is reused. It starts opaque so that rows an aborted
            // read never reaches stay visible, and Full is cleared because PrepareRows ignores a
            // mask that has it set.
            if (!alphaMask)
                alphaMask = std::make_unique<TIEMask>();
            alphaMask->AllocateBits(static_cast<int32_t>(w), static_cast<int32_t>(h), 8);
            alphaMask->Fill(255);
            alphaMask->Full = false;
        }
    }

    const int64_t total = int64_t(h) * passes;
    int64_t done = 0;
    // libpng's interlace handling expects every row to be requested in every pass. Each call
    // changes just the pixels known so far, so the destination must still hold the earlier passes'
    // result.
    for (int pass = 0; pass < passes && !progress.IsAborted(); ++pass) {
        for (png_uint_32 y = 0; y < h && !progress.IsAborted(); ++y) {
            const auto row = static_cast<int32_t>(y);
            if (fourChannels || onePalette) {
                const size_t bufRow = fourChannels ? size_t(w) * 4 : size_t(w) / 8 + 1;
                // Without interlacing the single buffered row is reused; with it each y has its
                // own place.
                uint8_t* src = st.buffer.data() + (passes > 1 ? bufRow * y : 0);
                png_read_row(png, src, nullptr);
                auto* dst = static_cast<uint8_t*>(bitmap->Scanline(row));
                if (onePalette) {
                    for (png_uint_32 x = 0; x < w; ++x) {
                        // The leftmost pixel is the highest bit: x = 10 tests byte 1 with mask
                        // 0x80 >> 2 = 0x20.
                        const TRGB& c = st.palette[(src[x >> 3] & (0x80u >> (x & 7))) ? 1 : 0];
                        std::memcpy(dst + size_t(x) * 3, &c, 3);
                    }
                } else if (st.composite) {
                    // TRGB begins with blue, the same order as the rows after png_set_bgr, so
                    // channel c of the background matches channel c of the pixel.
                    const uint8_t* bg = &st.background.b;
                    for (png_uint_32 x = 0; x < w; ++x)
                        for (int c = 0; c < 3; ++c)
                            dst[x * 3 + c] = BlendOver(src[x * 4 + c], bg[c], src[x * 4 + 3]);
                } else {
                    uint8_t* a = alphaMask->ScanLine(row);
                    for (png_uint_32 x = 0; x < w; ++x) {
                        std::memcpy(dst + size_t(x) * 3, src + size_t(x) * 4, 3);
                        a[x] = src[size_t(x) * 4 + 3];
                    }
                }
            } else {
                png_read_row(png, static_cast<png_bytep>(bitmap->Scanline(row)), nullptr);
            }
            ++done;
            if (progress.HasHandler())
                progress.Report(static_cast<int32_t>(done * 100 / total));
        }
    }
    // Reads on to the end of the PNG. An error here still aborts the progress, even though the
    // rows have been delivered.
    if (!progress.IsAborted())
        png_read_end(png, nullptr);
}

// Runs under ReadPngStream's setjmp. Params are filled before the pixel work, so a paramsOnly call
// gets the metadata without allocating an image.
void ReadBody(png_structp png, png_infop info, TReadState& st, TStream& stream, TIEBitmap* bitmap,
              TIOParamsVals& params, std::unique_ptr<TIEMask>& alphaMask, bool paramsOnly, TIEIOProgress& progress)
{
    png_read_info(png, info);
    png_uint_32 w = 0, h = 0;
    int d = 0, t = 0, interlace = 0;
    png_get_IHDR(png, info, &w, &h, &d, &t, &interlace, nullptr, nullptr);

    // Emptied first so entries from an earlier read don't remain. png_read_info stops at the image
    // data, so these are the texts stored ahead of it.
    params.PngTextKeyList.clear();
    params.PngTextValueList.clear();
    png_textp text = nullptr;
    int textCount = 0;
    if (png_get_text(png, info, &text, &textCount) > 0)
        for (int i = 0; i < textCount; ++i) {
            // Null pointers become empty strings, which keeps both lists equally long; key i
            // belongs to value i.
            params.PngTextKeyList.emplace_back(text[i].key ? text[i].key : "");
            params.PngTextValueList.emplace_back(text[i].text ? text[i].text : "");
        }

    png_colorp plte = nullptr;
    int plteCount = 0;
    // A PLTE in a truecolour file is merely a suggestion and is ignored; the count is then 0.
    if (t == PNG_COLOR_TYPE_PALETTE && png_get_PLTE(png, info, &plte, &plteCount) != 0) {
        plteCount = std::clamp(plteCount, 0, 256);
        for (int i = 0; i < plteCount; ++i)
            st.palette[i] = TRGB{plte[i].blue, plte[i].green, plte[i].red};
    } else {
        plteCount = 0;
    }

    // The file's own background replaces the caller's PNG_BACKGROUND; without a bKGD chunk the
    // caller's colour is used for blending.
    if (st.composite) {
        png_color_16p bk = nullptr;
        if (png_get_bKGD(png, info, &bk) != 0 && bk != nullptr) {
            if (t == PNG_COLOR_TYPE_PALETTE)
                params.PNG_BACKGROUND = st.palette[bk->index];
            else if (t == PNG_COLOR_TYPE_GRAY || t == PNG_COLOR_TYPE_GRAY_ALPHA)
                params.PNG_BACKGROUND.r = params.PNG_BACKGROUND.g = params.PNG_BACKGROUND.b =
                    BackgroundSample(bk->gray, d);
            else
                params.PNG_BACKGROUND = TRGB{BackgroundSample(bk->blue, d), BackgroundSample(bk->green, d),
                                             BackgroundSample(bk->red, d)};
        }
        st.background = params.PNG_BACKGROUND;
    }

    // Kept rows bypass the transformations below, so they stay at one byte per pixel and go
    // directly into an 8-bit bitmap.
    const bool keep = params.NativePixelFormat && d == 8 && (t == PNG_COLOR_TYPE_GRAY || t == PNG_COLOR_TYPE_PALETTE);
    if (!keep) {
        // Also turns a tRNS chunk into an alpha channel, which is how a palette image comes to
        // have four channels.
        if (t == PNG_COLOR_TYPE_PALETTE && d >= 2)
            png_set_palette_to_rgb(png);
        if (t == PNG_COLOR_TYPE_GRAY && d >= 2 && d <= 7)
            png_set_expand_gray_1_2_4_to_8(png);
        if (d == 16)
            png_set_strip_16(png);
        if (d >= 2 && d <= 7)
            png_set_packing(png);
        if ((t == PNG_COLOR_TYPE_GRAY || t == PNG_COLOR_TYPE_GRAY_ALPHA) && d > 1)
            png_set_gray_to_rgb(png);
        // Depth-1 rows stay packed: gray ones are copied into a 1-bit bitmap and palette ones are
        // expanded in ReadPixels.
        if (d > 1)
            png_set_bgr(png);
    }
    const int passes = png_set_interlace_handling(png);
    // Must follow the transformation calls; the channel count and row size read next are those of
    // the transformed rows.
    png_read_update_info(png, info);
    const int channels = png_get_channels(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);

    params.WIDTH = static_cast<int32_t>(w);
    params.HEIGHT = static_cast<int32_t>(h);
    // Describes the file, not the delivered rows: 16-bit gray with alpha reports 16 and 2, though
    // it arrives as four 8-bit channels.
    params.BITSPERSAMPLE = d;
    switch (t) {
    case PNG_COLOR_TYPE_GRAY_ALPHA: params.SAMPLESPERPIXEL = 2; break;
    case PNG_COLOR_TYPE_RGB: params.SAMPLESPERPIXEL = 3; break;
    case PNG_COLOR_TYPE_RGB_ALPHA: params.SAMPLESPERPIXEL = 4; break;
    default: params.SAMPLESPERPIXEL = 1; break;
    }
    png_uint_32 resX = 0, resY = 0;
    int unit = 0;
    // Without the metre unit pHYs gives just an aspect ratio, so the defaults apply. An inch is
    // 0.0254 m: 11811 per metre rounds to 300 dpi.
    if (png_get_pHYs(png, info, &resX, &resY, &unit) != 0 && unit == PNG_RESOLUTION_METER) {
        params.SetDpiX(static_cast<int32_t>(std::lround(resX * 0.0254)));
        params.SetDpiY(static_cast<int32_t>(std::lround(resY * 0.0254)));
    } else {
        params.SetDpiX(IEDefaultDpiX);
        params.SetDpiY(IEDefaultDpiY);
    }
    params.SetStoredPalette(st.palette.data(), plteCount);
    params.PNG_INTERLACED = interlace != PNG_INTERLACE_NONE;
    if (paramsOnly)
        return;

    // Deflate packs at most about 1032 bytes into one, so a stream too short for the claimed
    // image is cut off: refuse it before allocating for it.
    const uint64_t fileRow = (uint64_t(w) * uint64_t(d) * uint64_t(params.SAMPLESPERPIXEL) + 7) / 8;
    // Stays 0 if the stream fails, and the image is then refused. A 1000 x 1000 8-bit RGB image
    // needs (3000 + 1) * 1000 bytes, the 1 being each row's filter byte; divided by 1100, at least
    // 2729 bytes must remain.
    int64_t remaining = 0;
    CoreGuard("png", [&] { remaining = stream.Remaining(); });
    if (uint64_t(std::max<int64_t>(remaining, 0)) * 1100 < (fileRow + 1) * h) {
        progress.Abort();
        return;
    }

    // A read stopped there is not made again here.
    if (IEGlobalWICDecode && params.BITSPERSAMPLE >= 8 && params.SAMPLESPERPIXEL >= 3 &&
        (ReadPngThroughWic(bitmap, stream, st.start, &progress) || progress.IsAborted()))
        return;

    TRowLayout layout{w, h, d, t, keep, passes, channels, rowBytes};
    ReadPixels(png, layout, st, bitmap, alphaMask, progress);
}

// ---------------------------------------------------------------------------------------------
// Writing

enum class TPngKind { Gray1, Palette, Gray8, RGB, RGBA };

// Holds everything the rows need, filled by PrepareRows and owned by WritePngStream, so it
// outlives a jump out of WriteBody. source points to the caller's bitmap or to copy.
struct TWriteState {
    std::unique_ptr<TIEBitmap> copy;  // the source when the caller's bitmap had to be converted
    TIEBitmap* source = nullptr;
    TIEMask* mask = nullptr;          // set only when it makes the image transparent
    TPngKind kind = TPngKind::RGB;
    std::unique_ptr<TIEQuantizer> quantizer;
    TRGB palette[256] = {};
    int paletteCount = 0;
    bool grayTransparent = false;     // palette of a gray image: index = gray level, 0 moved to 1
    uint8_t sourceToIndex[256] = {};  // 8-bit paletted source with transparency
    std::vector<uint8_t> row;
    std::vector<png_text> texts;
};

// Runs before libpng is entered, so it can allocate and throw freely. It chooses the kind of PNG,
// converts the source if needed and builds the palette.
void PrepareRows(TWriteState& st, TIEBitmap* bitmap, TIOParamsVals& params, TIEMask* alphaMask)
{
    int bits = params.BITSPERSAMPLE;
    const int samples = params.SAMPLESPERPIXEL;
    // A single-sample request at another depth, such as 4, is written with 8 bits.
    if (samples == 1 && bits != 1 && bits != 8)
        bits = 8;
    const TIEPixelFormat format = bitmap->PixelFormat();
    st.source = bitmap;
    // Depth 1 wins over the sample count: the image goes out as 1-bit gray even if three samples
    // were asked for.
    if (bits == 1) {
        if (format != ie1bit) {
            st.copy = WriterCopyAs1bit(bitmap);
            st.source = st.copy.get();
        }
    } else {
        // Rows go out as they are stored: formats the chosen layout cannot take become 24-bit.
        const bool fits = format == ie24BGR || (samples == 1 && (format == ie8pal || format == ie8gray));
        if (!fits) {
            st.copy = WriterCopyAs(bitmap, ie24BGR);
            st.source = st.copy.get();
        }
    }
    TIEBitmap* src = st.source;
    const int32_t w = src->Width(), h = src->Height();
    // A mask that is Full, not 8-bit or of another size is ignored, and the image is written
    // opaque.
    const bool transparent = alphaMask != nullptr && !alphaMask->Full && alphaMask->BitsPerPixel == 8 &&
        alphaMask->Width == w && alphaMask->Height == h;

    if (src->PixelFormat() == ie1bit)
        st.kind = TPngKind::Gray1;
    else if (samples == 1)
        st.kind = TPngKind::Palette;
    else
        st.kind = transparent ? TPngKind::RGBA : TPngKind::RGB;
    if (st.kind == TPngKind::RGBA)
        st.mask = alphaMask;

    if (st.kind == TPngKind::Palette) {
        if (!transparent) {
            // If the quantizer finds the colours gray, no palette is written and the pixels go out
            // as gray levels.
            st.quantizer = std::make_unique<TIEQuantizer>(src, 0, -1, 256, 255, st.palette);
            if (st.quantizer->Gray())
                st.kind = TPngKind::Gray8;
            else
                st.paletteCount = 256;
        } else {
            st.mask = alphaMask;
            const int n = 1 << bits;
            TRGB found[256] = {};
            if (src->PixelFormat() == ie24BGR && IEIsGrayScale(src)) {
                st.quantizer = std::make_unique<TIEQuantizer>(src, 0, -1, std::min(n, 256), 255, found);
                std::copy(found, found + 256, st.palette);
                // Entry 0 is reserved for transparency, so gray level 0 shares entry 1 with level
                // 1, and that entry is made black.
                st.palette[1] = TRGB{0, 0, 0};
                st.grayTransparent = true;
            } else {
                // At most 255 colours are requested, because after the shift by one they occupy
                // entries 1 to 255.
                st.quantizer = std::make_unique<TIEQuantizer>(src, 0, -1, std::min(n, 255), 255, found);
                std::copy(found, found + 255, st.palette + 1);
            }
            st.palette[0] = params.PNG_BACKGROUND;
            st.paletteCount = std::min(n + 1, 256);
            if (src->PixelFormat() == ie8pal) {
                // Index 0 is the transparent entry, so the source's entries move up by one; its
                // last entry has no room and takes the nearest of the others.
                for (int i = 0; i < 255; ++i)
                    st.sourceToIndex[i] = static_cast<uint8_t>(i + 1);
                TRGB last;
                src->GetPalette(255, last);
                st.sourceToIndex[255] = static_cast<uint8_t>(1 + IEFindNearestColor(st.palette + 1, 0, 255, last));
            }
        }
    }
    st.row.assign(static_cast<size_t>(w) * 4 + 8, 0);

    const size_t texts = std::min(params.PngTextKeyList.size(), params.PngTextValueList.size());
    st.texts.assign(texts, png_text{});
    for (size_t i = 0; i < texts; ++i) {
        st.texts[i].compression = PNG_TEXT_COMPRESSION_NONE;
        // These point into the params' strings, so the two lists must stay unchanged until
        // WriteBody has passed them to png_set_text.
        st.texts[i].key = const_cast<char*>(params.PngTextKeyList[i].c_str());
        st.texts[i].text = const_cast<char*>(params.PngTextValueList[i].c_str());
        st.texts[i].text_length = params.PngTextValueList[i].size();
    }
}

// Palette index of a colour in the written palette.
uint8_t PaletteIndex(const TWriteState& st, const TRGB& c)
{
    // The quantizer numbers its colours from 0, so with a mask its result moves up by one: 4
    // becomes 5. A result outside the written entries is replaced by the nearest one. Gray levels
    // are clamped instead: 0 becomes 1 and 200 stays 200. Needs st.quantizer to be set.
    const int32_t q = st.quantizer->MapColor(c);
    if (st.grayTransparent)
        return static_cast<uint8_t>(std::clamp(q, 1, 255));
    const int first = st.mask ? 1 : 0;
    const int count = st.paletteCount - first;
    if (q >= 0 && q < count)
        return static_cast<uint8_t>(q + first);
    return static_cast<uint8_t>(first + IEFindNearestColor(st.palette + first, 0, count, c));
}

// The bytes of one row as the library takes them (blue-green-red order for colour).
const uint8_t* MakeRow(TWriteState& st, int32_t y)
{
    // Returns either the bitmap's own scanline or st.row, which the next call overwrites. With
    // interlacing each row is built again in every pass.
    TIEBitmap* src = st.source;
    const int32_t w = src->Width();
    const auto* in = static_cast<const uint8_t*>(src->Scanline(y));
    uint8_t* out = st.row.data();
    switch (st.kind) {
    case TPngKind::Gray1:
    case TPngKind::RGB: return in;
    case TPngKind::RGBA: {
        const uint8_t* a = st.mask->ScanLine(y);
        for (int32_t x = 0; x < w; ++x) {
            std::memcpy(out + x * 4, in + x * 3, 3);
            out[x * 4 + 3] = a[x];
        }
        return out;
    }
    case TPngKind::Gray8: {
        const TIEPixelFormat f = src->PixelFormat();
        if (f == ie8gray)
            return in;
        for (int32_t x = 0; x < w; ++x) {
            TRGB c;
            if (f == ie8pal)
                src->GetPalette(in[x], c);
            else
                c = reinterpret_cast<const TRGB*>(in)[x];
            out[x] = static_cast<uint8_t>(std::clamp(st.quantizer->MapColor(c), 0, 255));
        }
        return out;
    }
    case TPngKind::Palette: {
        const TIEPixelFormat f = src->PixelFormat();
        const uint8_t* a = st.mask ? st.mask->ScanLine(y) : nullptr;
        for (int32_t x = 0; x < w; ++x) {
            // One palette entry is transparent, so partial alpha turns into on or off: 127 gives
            // index 0, 128 gives the pixel's opaque colour.
            if (a && a[x] < 128) {
                out[x] = 0;
            } else if (f == ie8pal) {
                out[x] = a ? st.sourceToIndex[in[x]] : in[x];
            } else {
                TRGB c;
                if (f == ie8gray)
                    c.r = c.g = c.b = in[x];
                else
                    c = reinterpret_cast<const TRGB*>(in)[x];
                out[x] = PaletteIndex(st, c);
            }
        }
        return out;
    }
    }
    return in;
}

// Sets the header fields, writes them with png_write_info, then sends the rows. It runs under
// WritePngStream's setjmp, so the row buffer and text array stay in st.
void WriteBody(png_structp png, png_infop info, TWriteState& st, TIOParamsVals& params, TIEIOProgress& progress)
{
    TIEBitmap* src = st.source;
    const auto w = static_cast<png_uint_32>(src->Width());
    const auto h = static_cast<png_uint_32>(src->Height());
    int type = PNG_COLOR_TYPE_RGB, depth = 8;
    switch (st.kind) {
    case TPngKind::Gray1: type = PNG_COLOR_TYPE_GRAY; depth = 1; break;
    case TPngKind::Gray8: type = PNG_COLOR_TYPE_GRAY; break;
    case TPngKind::Palette: type = PNG_COLOR_TYPE_PALETTE; break;
    case TPngKind::RGBA: type = PNG_COLOR_TYPE_RGB_ALPHA; break;
    case TPngKind::RGB: break;
    }
    png_set_IHDR(png, info, w, h, depth, type, params.PNG_INTERLACED ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Worked in floating point and kept to what a pHYs field can hold: a resolution from another
    // file's header may be anything an int holds.
    auto perMetre = [](int32_t dpi) {
        // Example: 96 dpi gives 3779.53, stored as 3780; a negative resolution becomes 0.
        return static_cast<png_uint_32>(std::clamp(std::round(double(dpi) * 100 / 2.54), 0.0, double(PNG_UINT_31_MAX)));
    };
    png_set_pHYs(png, info, perMetre(params.DPIX), perMetre(params.DPIY), PNG_RESOLUTION_METER);

    // Single-sample rows go unfiltered whatever PNG_FILTER says. For the others, a value outside 0
    // to 2 leaves libpng's default filter choice.
    if (params.SAMPLESPERPIXEL == 1)
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    else if (params.PNG_FILTER == 0)
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    else if (params.PNG_FILTER == 1)
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    else if (params.PNG_FILTER == 2)
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_PAETH);
    png_set_compression_level(png, std::clamp(params.PNG_COMPRESSION, 0, 9));

    png_color plte[256];
    if (type == PNG_COLOR_TYPE_PALETTE) {
        for (int i = 0; i < st.paletteCount; ++i)
            plte[i] = png_color{st.palette[i].r, st.palette[i].g, st.palette[i].b};
        png_set_PLTE(png, info, plte, st.paletteCount);
        // One alpha byte is enough: it makes entry 0 transparent, and palette entries without a
        // tRNS value count as opaque.
        if (st.mask) {
            png_byte alpha = 0;
            png_set_tRNS(png, info, &alpha, 1, nullptr);
        }
    }
    // The background is stored at the image's own sample depth.
    png_color_16 bk{};
    const TRGB& b = params.PNG_BACKGROUND;
    if (type == PNG_COLOR_TYPE_PALETTE) {
        // With a mask, entry 0 already holds the background colour, so no search is needed.
        bk.index = st.mask ? 0 : PaletteIndex(st, b);
    } else if (st.kind == TPngKind::Gray8) {
        bk.gray = static_cast<png_uint_16>(std::clamp(st.quantizer->MapColor(b), 0, 255));
    } else if (st.kind == TPngKind::Gray1) {
        // Weighted brightness, with weights adding up to 100: pure green gives 255 * 71 / 100 =
        // 181 and so 1, pure red gives 53 and so 0.
        bk.gray = (b.r * 21 + b.g * 71 + b.b * 8) / 100 >= 128 ? 1 : 0;
    } else {
        bk.red = b.r;
        bk.green = b.g;
        bk.blue = b.b;
    }
    png_set_bKGD(png, info, &bk);
    if (!st.texts.empty())
        png_set_text(png, info, st.texts.data(), static_cast<int>(st.texts.size()));
    png_write_info(png, info);
    // Affects the row data alone; the palette and background were already given in red-green-blue
    // order.
    if (type == PNG_COLOR_TYPE_RGB || type == PNG_COLOR_TYPE_RGB_ALPHA)
        png_set_bgr(png);

    const int passes = png_set_interlace_handling(png);
    const int64_t total = int64_t(h) * passes;
    int64_t done = 0;
    for (int pass = 0; pass < passes && !progress.IsAborted(); ++pass) {
        for (png_uint_32 y = 0; y < h && !progress.IsAborted(); ++y) {
            png_write_row(png, MakeRow(st, static_cast<int32_t>(y)));
            ++done;
            if (progress.HasHandler())
                progress.Report(static_cast<int32_t>(done * 100 / total));
        }
    }
    // After an abort the closing chunk is not written, so the stream is left with an unfinished
    // PNG.
    if (!progress.IsAborted())
        png_write_end(png, info);
}

}  // namespace

// Steps back by the number of bytes read, so the position is unchanged. The first four signature
// bytes decide; a stream too short to hold them leaves zeros and doesn't match.
bool IsPngStream(TStream& stream)
{
    uint8_t sig[8] = {};
    const int64_t got = stream.Read(sig, 8);
    stream.Seek(-std::max<int64_t>(got, 0), TSeekOrigin::soCurrent);
    return sig[0] == 0x89 && sig[1] == 'P' && sig[2] == 'N' && sig[3] == 'G';
}

// Tries the system codec on the file from start. The position is put back on success and failure
// alike, so ReadBody can go on with libpng when this returns false.
bool ReadPngThroughWic(TIEBitmap* bitmap, TStream& stream, int64_t start, const TIEIOProgress* progress)
{
    const int64_t position = stream.Position();
    bool ok = false;
    if (!CoreGuard("png", [&] {
        stream.SetPosition(start);
        TIEWICReader reader;
        // A file with another frame count is declined and left to libpng.
        if (reader.OpenStream(stream, 8) && reader.GetFrameCount() == 1) {
            bool aborting = false;
            reader.ReadFrame(0, bitmap, aborting, nullptr, progress);
            ok = !aborting && !(progress && progress->IsAborted());
        }
    })) {
        ok = false;
    }
    stream.SetPosition(position);
    return ok;
}

// Expects the stream to stand at the signature. Library errors and failed setup are reported
// through progress.Abort(), not by an exception.
void ReadPngStream(TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params, bool composite,
                   std::unique_ptr<TIEMask>& alphaMask, bool paramsOnly, TIEIOProgress& progress)
{
    TPngIO io;
    io.stream = &stream;
    io.progress = &progress;
    TReadState st;
    st.composite = composite;
    st.start = stream.Position();
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &io, ReadError, Ignore);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        progress.Abort();
        return;
    }
    png_set_read_fn(png, &io, ReadData);
    // Constructed before setjmp, so after a jump it is still in scope and frees the structures
    // once. The same holds for io and st.
    const TPngReadStructs structs{png, info};
    if (setjmp(png_jmpbuf(png)) == 0)
        ReadBody(png, info, st, stream, bitmap, params, alphaMask, paramsOnly, progress);
}

void WritePngStream(TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params, TIEMask* alphaMask,
                    TIEIOProgress& progress)
{
    // Changes the caller's params, and must come before PrepareRows and WriteBody, which both use
    // the colour.
    params.PNG_BACKGROUND = kWhiteBackground;
    if (bitmap == nullptr || bitmap->Width() < 1 || bitmap->Height() < 1)
        throw EInvalidGraphic("Error on creating PNG");
    TWriteState st;
    PrepareRows(st, bitmap, params, alphaMask);

    TPngIO io;
    io.stream = &stream;
    io.progress = &progress;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &io, WriteError, Ignore);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        throw EInvalidGraphic("Error on creating PNG");
    }
    png_set_write_fn(png, &io, WriteData, Flush);
    // Lives outside the inner scope so the failure is still known after the structures are freed;
    // volatile keeps its value dependable around the jump.
    volatile bool failed = false;
    {
        const TPngWriteStructs structs{png, info};
        if (setjmp(png_jmpbuf(png)) == 0)
            WriteBody(png, info, st, params, progress);
        else
            failed = true;
    }
    if (failed)
        throw EInvalidGraphic("Error on creating PNG");
}

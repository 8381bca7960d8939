// Moving the image data of an acquisition from the source into bitmaps: native (one packed
// device-independent bitmap), buffered memory (strips copied straight into the rows) and file
// (a temporary file the source writes). One image into the caller's bitmap, or page after page
// to the page callback.
#include "acquire/scanner/PrivateTempFile.h"
#include "acquire/scanner/TwainCapabilities.h"
#include "acquire/scanner/TwainSession.h"
#include "imaging/IEBitRoutines.h"
#include "imaging/IEPackedDIB.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "io/ImageIO.h"
#include "io/TIETWainParams.h"

#include <algorithm>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace twain {

namespace {

// Asked for when the source prefers a smaller strip; a larger preference wins, up to kMaxBuffer.
constexpr uint32_t kWantedBuffer = 1048576;
// A source cannot make us allocate more than this for one strip.
constexpr uint32_t kMaxBuffer = 64u << 20;
// Images beyond these sizes are refused before anything is allocated.
constexpr int64_t kMaxSide = int64_t(1) << 20;
// Two sides that each pass kMaxSide can still multiply to 2^40 pixels, so the area has its own
// limit. 32768 x 32768 is exactly 1073741824 and passes; 40000 x 40000 is 1600000000 and is
// refused.
constexpr int64_t kMaxPixels = int64_t(1) << 30;
// Strips of an image of unknown length kept until its length is known.
constexpr size_t kMaxKeptBytes = size_t(1) << 31;

// Owns a copy of the strip's bytes, since the next strip overwrites the transfer buffer. The
// record keeps the offsets and row length that CopyBuffer needs to place them later.
struct TKeptStrip {
    TW_IMAGEMEMXFER record;
    std::vector<uint8_t> data;
};

// State of a single image. IETW_XferReadyMulti makes a new one for each page, so flags, kept
// strips and row marks start fresh. The destructor frees the transfer buffer if an exception skips
// the end of BufferedTransfer.
struct TTransfer {
    const char* prefix = "IETW_XferReady";  // of the log lines
    bool multi = false;
    // Set by ImageInfo when the source reports a negative width or length, meaning the size is
    // known only after the transfer. Until ImageInfo has run again, Info cannot size a bitmap.
    bool DelayImageInfo = false;
    TW_IMAGEINFO Info{};
    TW_HANDLE Buffer = nullptr;
    uint32_t BufferSize = 0;
    std::vector<TKeptStrip> Kept;
    size_t KeptBytes = 0;
    std::unique_ptr<TIEBitmap> Page;
    // A page bitmap that held another page: the rows written, so that the others are cleared.
    bool Recycled = false;
    std::vector<uint8_t> RowsWritten;
    std::string Caption;
    // Concerns this page alone. c.Transferred may have been set by an earlier page, so it cannot
    // tell whether this one should be delivered.
    bool PageTransferred = false;

    ~TTransfer() { FreeBuffer(); }
    void FreeBuffer()
    {
        IETW_GlobalFree(Buffer);
        // Clearing the handle lets this run twice, at the end of BufferedTransfer and in the
        // destructor, without freeing the same memory again.
        Buffer = nullptr;
        BufferSize = 0;
    }
};

// The answer can be null: a page is not made while its size is unknown, and the caller may have
// passed no bitmap. CopyBuffer tests for it.
TIEBitmap* Target(TIETWainContext& c, TTransfer& t)
{
    return t.multi ? t.Page.get() : c.Bitmap;
}

const char* CodeName(uint16_t rc)
{
    switch (rc) {
    case TWRC_SUCCESS: return "TWRC_SUCCESS";
    case TWRC_FAILURE: return "TWRC_FAILURE";
    case TWRC_CANCEL: return "TWRC_CANCEL";
    case TWRC_XFERDONE: return "TWRC_XFERDONE";
    default: return "other";
    }
}

// Bits and samples of the page's record by its bits per pixel. 16 and 48 bits describe the
// bitmap they land in: as they come, or turned into 24-bit colour.
void SetSampleParams(TIOParamsVals& p, int32_t bitsPerPixel, bool native)
{
    // Here native stands for the context's NativePixelFormat, not for the native transfer mode. A
    // depth without a branch, such as 32, leaves both fields as they were.
    if (bitsPerPixel >= 1 && bitsPerPixel <= 8) {
        p.BITSPERSAMPLE = bitsPerPixel;
        p.SAMPLESPERPIXEL = 1;
    } else if (bitsPerPixel == 16) {
        // Kept as they come the samples are 16-bit gray; else the page is 24-bit colour.
        p.BITSPERSAMPLE = native ? 16 : 8;
        p.SAMPLESPERPIXEL = native ? 1 : 3;
    } else if (bitsPerPixel == 24) {
        p.BITSPERSAMPLE = 8;
        p.SAMPLESPERPIXEL = 3;
    } else if (bitsPerPixel == 48) {
        p.BITSPERSAMPLE = native ? 16 : 8;
        p.SAMPLESPERPIXEL = 3;
    }
}

void FillPageParams(TIOParamsVals& p, const TW_IMAGEINFO& info, bool native)
{
    SetSampleParams(p, info.BitsPerPixel, native);
    // Resolutions are fixed-point numbers, rounded and not cut: 299.6 dpi is recorded as 300.
    p.SetDpiX(static_cast<int32_t>(std::lround(IETW_Fix32ToDouble(info.XResolution))));
    p.SetDpiY(static_cast<int32_t>(std::lround(IETW_Fix32ToDouble(info.YResolution))));
    // While the size is unknown these receive the source's negative values; the ImageInfo call
    // after the transfer fills the caller's record again.
    p.WIDTH = info.ImageWidth;
    p.HEIGHT = info.ImageLength;
}

// CopyBuffer makes the same choice by depth and drops a strip whose bitmap has another format, so
// a change here needs its match there. Without NativePixelFormat everything but one-bit images
// becomes 24-bit colour: an 8-bit gray scan takes three bytes a pixel.
TIEPixelFormat TargetFormat(const TIETWainContext& c, const TW_IMAGEINFO& info)
{
    if (c.NativePixelFormat) {
        switch (info.BitsPerPixel) {
        case 1: return ie1bit;
        case 8: return ie8gray;
        case 16: return ie16gray;
        case 48: return ieRGB48;
        default: return ie24BGR;
        }
    }
    return info.BitsPerPixel == 1 ? ie1bit : ie24BGR;
}

// Reads the image information and prepares the target (the caller's bitmap, or a new page).
bool ImageInfo(TIETWainContext& c, TTransfer& t)
{
    IETW_Log("%s.ImageInfo", t.prefix);
    bool result = false;
    try {
        // Cleared first, so that after a second call the flag tells whether the size is still
        // unknown. BufferedTransfer checks this before it places the kept strips.
        t.DelayImageInfo = false;
        t.Info = TW_IMAGEINFO{};
        if (!IETW_DSCall(c, DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &t.Info)) {
            IETW_AbortAllPendingXfers(c);
            IETW_Log("%s.ImageInfo : not available!", t.prefix);
            return false;
        }
        const TW_IMAGEINFO& info = t.Info;
        // CopyBuffer handles uncompressed, interleaved pixels only. For other images native mode
        // has the source deliver a whole device-independent bitmap, so this must run before
        // TransferOne looks at the mode.
        if (c.TransferMode != IETW_XFER_FILE && (info.PixelType > TWPT_RGB || info.Planar != 0 || info.Compression != 0))
            c.TransferMode = IETW_XFER_NATIVE;
        if (!t.multi && c.IOParams != nullptr)
            FillPageParams(*c.IOParams, info, c.NativePixelFormat);
        if (info.ImageWidth < 0 || info.ImageLength < 0) {
            // An unknown size is no failure: the transfer goes ahead with no target prepared, and
            // ImageInfo runs again once the data is in.
            t.DelayImageInfo = true;
            IETW_Log("%s.ImageInfo : end", t.prefix);
            return true;
        }
        if (info.ImageWidth == 0 || info.ImageLength == 0 || info.ImageWidth > kMaxSide || info.ImageLength > kMaxSide ||
            int64_t(info.ImageWidth) * info.ImageLength > kMaxPixels) {
            IETW_AbortAllPendingXfers(c);
            IETW_Log("%s.ImageInfo : end", t.prefix);
            return false;
        }
        const TIEPixelFormat format = TargetFormat(c, info);
        // Set before the bitmap is prepared, so that a throw from NewPage or Allocate reaches the
        // handler with result true and the pending transfers are aborted there.
        result = true;
        if (t.multi) {
            t.Page = c.NewPage ? c.NewPage() : nullptr;
            // A page that already fits skips Allocate and so keeps its old pixels. RowsWritten
            // then starts with a zero for each row, and BufferedTransfer clears the rows still at
            // zero when the image is complete.
            t.Recycled = t.Page && t.Page->Width() == info.ImageWidth && t.Page->Height() == info.ImageLength &&
                         t.Page->PixelFormat() == format;
            if (!t.Page)
                t.Page = std::make_unique<TIEBitmap>();
            if (t.Recycled)
                t.RowsWritten.assign(static_cast<size_t>(info.ImageLength), 0);
            else
                result = t.Page->Allocate(info.ImageWidth, info.ImageLength, format);
        } else if (c.Bitmap != nullptr && (c.Bitmap->Width() != info.ImageWidth ||
                                           c.Bitmap->Height() != info.ImageLength || c.Bitmap->PixelFormat() != format)) {
            result = c.Bitmap->Allocate(info.ImageWidth, info.ImageLength, format);
        }
        if (!result)
            IETW_AbortAllPendingXfers(c);
    } catch (const std::exception& e) {
        IETW_Log("%s.ImageInfo : exception! %s", t.prefix, e.what());
        if (result)
            IETW_AbortAllPendingXfers(c);
        result = false;
    }
    IETW_Log("%s.ImageInfo : end", t.prefix);
    return result;
}

// Copies count bits from bit 0 of src to bit first of dst, most significant bit first.
void CopyBits(const uint8_t* src, uint8_t* dst, uint32_t first, uint32_t count)
{
    // On a byte boundary the whole bytes are copied at once. With first 8 and count 19, two bytes
    // go to dst[1] and dst[2], then source bits 16 to 18 go singly to bits 24 to 26.
    if ((first & 7) == 0) {
        const uint32_t whole = count / 8;
        std::memcpy(dst + first / 8, src, whole);
        for (uint32_t i = whole * 8; i < count; ++i) {
            const uint32_t d = first + i;
            const uint8_t bit = 0x80 >> (d & 7);
            if (src[i >> 3] & (0x80 >> (i & 7)))
                dst[d >> 3] |= bit;
            else
                dst[d >> 3] &= static_cast<uint8_t>(~bit);
        }
        return;
    }
    // Bits outside the range are kept, since a neighbouring strip may share the byte. With first
    // 5, source bit 0 lands under mask 0x04 of dst[0] and source bit 3 under 0x80 of dst[1].
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t d = first + i;
        const uint8_t bit = 0x80 >> (d & 7);
        if (src[i >> 3] & (0x80 >> (i & 7)))
            dst[d >> 3] |= bit;
        else
            dst[d >> 3] &= static_cast<uint8_t>(~bit);
    }
}

#if defined(__x86_64__) || defined(__i386__)
// Five pixels a step with one byte shuffle, where the processor has one. Each step stores 16
// bytes: the 16th is the next step's first, so it stops one pixel early and the rest follows.
__attribute__((target("ssse3"))) uint32_t SwapRedBlueShuffled(const uint8_t* s, uint8_t* d, uint32_t count)
{
    // Each entry names the source byte for its place, so the outer bytes of a pixel change sides.
    // Entry 15 copies a byte of the sixth pixel unswapped, which the next step or the caller's
    // loops overwrite.
    const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    uint32_t i = 0;
    // A load reads 16 bytes, one more than five pixels have, so six pixels must remain. For 16
    // pixels the steps start at 0, 5 and 10 and the result is 15, leaving one pixel to the caller.
    for (; i + 6 <= count; i += 5, s += 15, d += 15)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d),
                         _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)), order));
    return i;
}
#endif

// Red-green-blue pixels to blue-green-red: four pixels (three words) at a time, the rest one by one.
void SwapRedBlue(const uint8_t* s, uint8_t* d, uint32_t count)
{
    uint32_t i = 0;
#if defined(__x86_64__) || defined(__i386__)
    // The processor is asked once, on the first call, and not for each row.
    static const bool shuffle = __builtin_cpu_supports("ssse3");
    if (shuffle) {
        i = SwapRedBlueShuffled(s, d, count);
        // The helper advanced only its own copies of the pointers, so they are moved here past the
        // pixels it did, three bytes each.
        s += size_t(i) * 3;
        d += size_t(i) * 3;
    }
#endif
    for (; i + 4 <= count; i += 4, s += 12, d += 12) {
        uint32_t w0, w1, w2;  // r0 g0 b0 r1 | g1 b1 r2 g2 | b2 r3 g3 b3, low byte first
        std::memcpy(&w0, s, 4);
        std::memcpy(&w1, s + 4, 4);
        std::memcpy(&w2, s + 8, 4);
        // The shifts assume little-endian words. o0 becomes b0 g0 r0 b1, o1 becomes g1 r1 b2 g2
        // and o2 becomes r2 b3 g3 r3, so pixels 1 and 2 each straddle two words.
        const uint32_t o0 = ((w0 >> 16) & 0xFF) | (w0 & 0xFF00) | ((w0 & 0xFF) << 16) | (((w1 >> 8) & 0xFF) << 24);
        const uint32_t o1 = (w1 & 0xFF) | ((w0 >> 24) << 8) | ((w2 & 0xFF) << 16) | (w1 & 0xFF000000);
        const uint32_t o2 = ((w1 >> 16) & 0xFF) | ((w2 >> 24) << 8) | (w2 & 0xFF0000) | ((w2 & 0xFF00) << 16);
        std::memcpy(d, &o0, 4);
        std::memcpy(d + 4, &o1, 4);
        std::memcpy(d + 8, &o2, 4);
    }
    for (; i < count; ++i, s += 3, d += 3) {
        d[0] = s[2];
        d[1] = s[1];
        d[2] = s[0];
    }
}

// Places one strip into the bitmap. The strip's bytes are available bytes long; rows and
// columns that reach past the strip's data or the bitmap are cut, a strip outside it is skipped.
void CopyBuffer(TIETWainContext& c, TIEBitmap* bitmap, const TW_IMAGEINFO& info, const TW_IMAGEMEMXFER& strip,
                const uint8_t* source, size_t available, std::vector<uint8_t>* rowsWritten = nullptr)
{
    IETW_Log("CopyBuffer : Comp=%d BytesPerRow=%u Cols=%u Rows=%u XOff=%u YOff=%u BytesWrt=%u BitsPerPx=%u",
             strip.Compression, strip.BytesPerRow, strip.Columns, strip.Rows, strip.XOffset, strip.YOffset,
             strip.BytesWritten, static_cast<unsigned>(info.BitsPerPixel));
    if (bitmap == nullptr || source == nullptr || strip.BytesPerRow == 0)
        return;
    const auto width = static_cast<uint32_t>(bitmap->Width());
    const auto height = static_cast<uint32_t>(bitmap->Height());
    // Must come before the subtractions of the offsets below, which are unsigned and would wrap
    // round to huge counts.
    if (strip.XOffset >= width || strip.YOffset >= height)
        return;
    // The depth is a signed field. A negative one becomes 0, which has no case below and returns,
    // so the division by bits further down never sees zero.
    const uint32_t bits = static_cast<uint32_t>(std::max<int16_t>(info.BitsPerPixel, 0));
    TIEPixelFormat expected;
    switch (bits) {
    case 1: expected = ie1bit; break;
    case 8: expected = c.NativePixelFormat ? ie8gray : ie24BGR; break;
    case 16: expected = c.NativePixelFormat ? ie16gray : ie24BGR; break;
    case 24: expected = ie24BGR; break;
    case 48: expected = c.NativePixelFormat ? ieRGB48 : ie24BGR; break;
    default: return;
    }
    if (bitmap->PixelFormat() != expected)
        return;
    // The data bounds the rows, whatever strip.Rows claims: 1000000 bytes at 3000 a row allow 333
    // whole rows.
    uint32_t rows = std::min<uint64_t>(strip.Rows, available / strip.BytesPerRow);
    rows = std::min(rows, height - strip.YOffset);
    // A copy: the record is packed, and a reference to its field would be misaligned.
    uint32_t cols = std::min(uint32_t(strip.Columns), width - strip.XOffset);
    // A row cannot give more pixels than its bytes hold: 100 bytes at 24 bits are 800 / 24 = 33
    // columns. The product is taken in 64 bits so that a large BytesPerRow cannot overflow it.
    cols = static_cast<uint32_t>(std::min<uint64_t>(cols, uint64_t(strip.BytesPerRow) * 8 / bits));
    IETW_Log("SrcPtr=%p NativPxFrmt=%u DestPixFrmt=%u DestSize:%ux%u colrowCount:%ux%u", static_cast<const void*>(source),
             c.NativePixelFormat ? 1u : 0u, static_cast<unsigned>(bitmap->PixelFormat()), width, height, cols, rows);
    const uint32_t x = strip.XOffset;
    for (uint32_t r = 0; r < rows; ++r) {
        const uint8_t* s = source + size_t(r) * strip.BytesPerRow;
        auto* d = static_cast<uint8_t*>(bitmap->Scanline(static_cast<int32_t>(strip.YOffset + r)));
        if (d == nullptr)
            return;
        if (rowsWritten != nullptr && strip.YOffset + r < rowsWritten->size())
            (*rowsWritten)[strip.YOffset + r] = 1;
        switch (bits) {
        case 1: CopyBits(s, d, x, cols); break;
        case 8:
            if (c.NativePixelFormat) {
                std::memcpy(d + x, s, cols);
            } else {
                uint8_t* p = d + size_t(x) * 3;
                for (uint32_t i = 0; i < cols; ++i, p += 3)
                    p[0] = p[1] = p[2] = s[i];
            }
            break;
        case 16:
            if (c.NativePixelFormat) {
                std::memcpy(d + size_t(x) * 2, s, size_t(cols) * 2);
            } else {
                // Samples come in this machine's byte order: the high byte is the second here.
                uint8_t* p = d + size_t(x) * 3;
                for (uint32_t i = 0; i < cols; ++i, p += 3) {
                    uint16_t v;
                    // A row of the strip need not start at an even address, so the sample is
                    // copied out and not read through a 16-bit pointer.
                    std::memcpy(&v, s + size_t(i) * 2, 2);
                    p[0] = p[1] = p[2] = static_cast<uint8_t>(v >> 8);
                }
            }
            break;
        case 24: SwapRedBlue(s, d + size_t(x) * 3, cols); break;
        case 48:
            if (c.NativePixelFormat) {
                std::memcpy(d + size_t(x) * 6, s, size_t(cols) * 6);
            } else {
                uint8_t* p = d + size_t(x) * 3;
                for (uint32_t i = 0; i < cols; ++i, p += 3, s += 6) {
                    uint16_t red, green, blue;
                    std::memcpy(&red, s, 2);
                    std::memcpy(&green, s + 2, 2);
                    std::memcpy(&blue, s + 4, 2);
                    // Red comes first in the strip and last in the bitmap. Only the upper eight
                    // bits of a sample are kept: 0x80FF becomes 0x80.
                    p[0] = static_cast<uint8_t>(blue >> 8);
                    p[1] = static_cast<uint8_t>(green >> 8);
                    p[2] = static_cast<uint8_t>(red >> 8);
                }
            }
            break;
        default: break;
        }
    }
    IETW_Log("CopyBuffer : Ok");
}

bool AllocXFerBuffer(TIETWainContext&, TTransfer& t, uint32_t preferred, uint32_t size)
{
    t.FreeBuffer();
    // The larger size is taken and then cut: a preference of 65536 against a wanted 1048576 gives
    // 1048576, one of 200000000 gives 67108864. A caller that needs exactly size passes 0 as
    // preferred.
    const uint32_t actual = std::min(std::max(preferred, size), kMaxBuffer);
    IETW_Log("AllocXFerBuffer: bufsize = %u, actual = %u", size, actual);
    t.Buffer = IETW_GlobalAlloc(actual);
    if (t.Buffer == nullptr) {
        IETW_Log("AllocXFerBuffer : failed!");
        return false;
    }
    t.BufferSize = actual;
    return true;
}

void PresetStrip(TIETWainContext& c, TTransfer& t, TW_IMAGEMEMXFER& mx)
{
    mx.Compression = TWON_DONTCARE16;
    // Repeated before each request, because the source answers in the same record. A field it
    // leaves alone then holds the don't-care value and not the previous strip's number.
    mx.BytesPerRow = mx.Columns = mx.Rows = mx.XOffset = mx.YOffset = mx.BytesWritten = TWAIN_DONTCARE32;
    mx.Memory.Length = t.BufferSize;
    const bool handle = c.Params == nullptr || c.Params->GetUseMemoryHandle();
    mx.Memory.Flags = TWMF_APPOWNS | (handle ? TWMF_HANDLE : TWMF_POINTER);
    // The flag and the value must agree: a source given a handle locks the memory itself, one
    // given a pointer needs it locked already.
    mx.Memory.TheMem = handle ? t.Buffer : IETW_GlobalLock(t.Buffer);
}

// Strips of a delayed image, placed once its size is known.
void PlaceKeptStrips(TIETWainContext& c, TTransfer& t)
{
    // Looked up only now, after the second ImageInfo call, because in a multi-page run that call
    // creates the page.
    TIEBitmap* target = Target(c, t);
    for (size_t i = 0; i < t.Kept.size(); ++i) {
        if (t.multi)
            IETW_Log("IETW_XferReadyMulti : copy buffer %d", static_cast<int>(i));
        const TKeptStrip& k = t.Kept[i];
        // Passing the size of the copy cuts rows for which the source reported no bytes.
        CopyBuffer(c, target, t.Info, k.record, k.data.data(), k.data.size(), t.Recycled ? &t.RowsWritten : nullptr);
    }
    t.Kept.clear();
    t.KeptBytes = 0;
}

void EndTransfer(TIETWainContext& c)
{
    // Zeroed first, so that a source that leaves the record untouched counts as having no more
    // images.
    c.PendingXfers = TW_PENDINGXFERS{};
    IETW_DSCall(c, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &c.PendingXfers);
    // State 6 means another image is ready, 5 that the source is enabled with none waiting. A
    // feeder that cannot tell how many pages remain reports a nonzero count and so gives 6.
    c.State = c.PendingXfers.Count != 0 ? 6 : 5;
}

// What the source's answer to an image transfer leaves: done (ok: the picture is in), cancelled
// or failed. The same in every transfer mode.
void EndImage(TIETWainContext& c, TTransfer& t, uint16_t rc, bool ok)
{
    switch (rc) {
    case TWRC_XFERDONE:
        // Even a picture that could not be used leaves state 7, because the source still waits for
        // MSG_ENDXFER.
        c.State = 7;
        if (ok) {
            c.Transferred = true;
            t.PageTransferred = true;
        } else {
            c.Aborted = true;
        }
        break;
    // Cancelling also leaves the transfer open in the source, hence state 7, while Stop ends the
    // whole acquisition.
    case TWRC_CANCEL:
        c.Stop = true;
        c.State = 7;
        c.Aborted = true;
        break;
    case TWRC_FAILURE:
        // After a failure the image is still pending in the source, so the state goes back to 6
        // and Aborted keeps the page from being delivered.
        c.State = 6;
        c.Aborted = true;
        break;
    default: c.State = 6; break;
    }
}

void NativeTransfer(TIETWainContext& c, TTransfer& t)
{
    IETW_Log("%s : Native transfer mode", t.prefix);
    TW_HANDLE dib = nullptr;
    IETW_DSCall(c, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &dib);
    // Copied at once, since the source calls made by ImageInfo below put their own answer into the
    // context.
    const uint16_t rc = c.ReturnCode;
    if (rc == TWRC_XFERDONE || rc == TWRC_CANCEL || rc == TWRC_FAILURE)
        IETW_Log("%s : %s", t.prefix, CodeName(rc));
    bool ok = false;
    if (rc == TWRC_XFERDONE) {
        // With the size unknown until now, the information is read again before the picture is
        // decoded into the target.
        ok = !t.DelayImageInfo || ImageInfo(c, t);
        if (ok) {
            if (t.multi && !t.Page)
                t.Page = std::make_unique<TIEBitmap>();
            // A picture that does not decode is a failed transfer, never an empty success.
            ok = IEDIBToIEBitmap(IETW_GlobalLock(dib), IETW_GlobalSize(dib), Target(c, t)) != 0;
        }
    }
    EndImage(c, t, rc, ok);
    // The source hands this memory over to the application, so it is freed here whether or not the
    // picture decoded.
    IETW_GlobalFree(dib);
}

void FileTransfer(TIETWainContext& c, TTransfer& t)
{
    IETW_Log("%s : File transfer mode", t.prefix);
    TW_SETUPFILEXFER setup{};
    IETW_DSCall(c, DG_CONTROL, DAT_SETUPFILEXFER, MSG_GET, &setup);
    const std::filesystem::path file = IEMakePrivateTempFile("ietemp-", ".tmp.bmp");
    const std::string name = file.string();
    // A name as long as the field is refused too, because the field must keep a terminating zero,
    // which the memset below provides.
    if (file.empty() || name.size() >= sizeof setup.FileName) {
        if (!file.empty())
            std::filesystem::remove(file);
        c.State = 6;
        c.Aborted = true;
        return;
    }
    std::memset(setup.FileName, 0, sizeof setup.FileName);
    std::memcpy(setup.FileName, name.data(), name.size());
    // The format the source already has set is kept if it is one of these four; otherwise BMP is
    // requested.
    if (setup.Format != TWFF_TIFF && setup.Format != TWFF_BMP && setup.Format != TWFF_JFIF && setup.Format != TWFF_PNG)
        setup.Format = TWFF_BMP;
    setup.VRefNum = 0;
    IETW_DSCall(c, DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &setup);
    IETW_DSCall(c, DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr);
    const uint16_t rc = c.ReturnCode;
    bool ok = false;
    if (rc == TWRC_XFERDONE) {
        IETW_Log("%s : %s", t.prefix, CodeName(rc));
        ok = !t.DelayImageInfo || ImageInfo(c, t);
        if (ok) {
            if (t.multi && !t.Page)
                t.Page = std::make_unique<TIEBitmap>();
            TVaruzIrIO io(Target(c, t));
            io.LoadFromFileFormat(file, IEFindFileFormat(file, false));
            ok = !io.Aborting;
        }
    }
    EndImage(c, t, rc, ok);
    std::error_code ec;
    // This overload reports through ec and does not throw, so a file that cannot be deleted does
    // not spoil a finished transfer.
    std::filesystem::remove(file, ec);
}

void BufferedTransfer(TIETWainContext& c, TTransfer& t)
{
    IETW_Log("%s : buffered transfer mode", t.prefix);
    // With an unknown length there is nothing to divide by, and the factor stays as it was.
    if (c.Progress != nullptr && t.Info.ImageLength > 0)
        c.Progress->PerFactor = 100.0 / t.Info.ImageLength;
    TW_SETUPMEMXFER setup{};
    const bool setupOk = IETW_DSCall(c, DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup);
    IETW_Log(setupOk ? "%s : DAT_SETUPMEMXFER Ok" : "%s : DAT_SETUPMEMXFER FAILED!", t.prefix);
    if (!AllocXFerBuffer(c, t, setup.Preferred, kWantedBuffer)) {
        c.State = 6;
        c.Aborted = true;
        return;
    }
    bool haveFirstY = false;
    uint32_t firstY = 0;
    int32_t lastPercent = -1;
    TW_IMAGEMEMXFER mx{};
    for (;;) {
        PresetStrip(c, t, mx);
        IETW_DSCall(c, DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &mx);
        const uint16_t rc = c.ReturnCode;
        IETW_Log(rc == TWRC_SUCCESS || rc == TWRC_XFERDONE ? "%s : DAT_IMAGEMEMXFER Ok"
                                                           : "%s : DAT_IMAGEMEMXFER FAILED! (image terminated?)",
                 t.prefix);
        if (t.multi)
            IETW_Log("IETW_XferReadyMulti : rc = %u", rc);
        if (rc == TWRC_FAILURE) {
            const uint16_t condition = c.LastCondition;
            if (t.multi)
                IETW_Log("IETW_XferReadyMulti : condCode = %u", condition);
            // Some sources accept only their preferred size, so the image is tried again with
            // exactly that. BufferSize then equals Preferred, and a second refusal falls through
            // to the failure below instead of looping.
            if (condition == TWCC_BADVALUE && t.BufferSize != setup.Preferred && setup.Preferred > 0 &&
                setup.Preferred <= kMaxBuffer) {
                if (t.multi)
                    IETW_Log("IETW_XferReadyMulti : try to realloc");
                if (AllocXFerBuffer(c, t, 0, setup.Preferred))
                    continue;
            }
            // Feeder trouble ends the whole run and not just this page. State 7 makes
            // IETW_XferReadyMulti close the transfer with EndTransfer.
            if (t.multi &&
                (condition == TWCC_PAPERJAM || condition == TWCC_PAPERDOUBLEFEED || condition == TWCC_NOMEDIA)) {
                IETW_Log("IETW_XferReadyMulti : cancelling");
                c.Stop = true;
                c.State = 7;
                c.Aborted = true;
                break;
            }
            c.State = 6;
            c.Aborted = true;
            if (t.multi && c.Progress != nullptr)
                c.Progress->SetAborting();
            break;
        }
        if (rc == TWRC_CANCEL) {
            EndImage(c, t, rc, false);
            break;
        }
        if (rc != TWRC_SUCCESS && rc != TWRC_XFERDONE) {
            // An answer the protocol has no use for here ends the image rather than looping.
            c.State = 6;
            c.Aborted = true;
            break;
        }
        IETW_Log(rc == TWRC_SUCCESS ? "%s : TWRC_SUCCESS begin" : "%s : TWRC_XFERDONE begin", t.prefix);
        if (t.multi) {
            if (!haveFirstY) {
                haveFirstY = true;
                firstY = mx.YOffset;
            }
            // Rows are counted from the page's first strip, for sources whose offsets do not
            // restart at zero: offsets 3000 and 3128 become 0 and 128. A strip above the first one
            // is put at row 0.
            mx.YOffset = mx.YOffset >= firstY ? mx.YOffset - firstY : 0;
        }
        // A count above the buffer, the untouched don't-care value included, is cut to BufferSize,
        // so the copy below cannot read past the buffer.
        const size_t written = std::min<size_t>(mx.BytesWritten, t.BufferSize);
        if (t.DelayImageInfo) {
            t.KeptBytes += written;
            // The total is checked before the strip is copied, so an image that never ends stops
            // here and does not use up the memory.
            if (t.KeptBytes > kMaxKeptBytes) {
                c.State = 6;
                c.Aborted = true;
                break;
            }
            const auto* data = static_cast<const uint8_t*>(IETW_GlobalLock(t.Buffer));
            t.Kept.push_back(TKeptStrip{mx, std::vector<uint8_t>(data, data + written)});
        } else {
            // The source may leave BytesWritten unset for a full strip: the buffer bounds the rows.
            CopyBuffer(c, Target(c, t), t.Info, mx, static_cast<const uint8_t*>(IETW_GlobalLock(t.Buffer)),
                       t.BufferSize, t.Recycled ? &t.RowsWritten : nullptr);
        }
        if (rc == TWRC_XFERDONE) {
            if (!t.multi && c.IOParams != nullptr)
                c.IOParams->FILENAME.clear();
            c.State = 7;
            bool placed = true;
            if (t.DelayImageInfo) {
                if (t.multi)
                    IETW_Log("IETW_XferReadyMulti : get image info");
                std::vector<TKeptStrip> kept = std::move(t.Kept);
                // Both conditions are needed: ImageInfo also returns true when the size is still
                // unknown, and then there is no bitmap to place the strips in.
                placed = ImageInfo(c, t) && !t.DelayImageInfo;
                t.Kept = std::move(kept);
                if (placed)
                    PlaceKeptStrips(c, t);
            }
            if (placed && t.Recycled) {
                // What another page left in rows this one did not reach is cleared, as in a new bitmap.
                TIEBitmap* page = Target(c, t);
                for (size_t y = 0; y < t.RowsWritten.size(); ++y)
                    if (!t.RowsWritten[y])
                        std::memset(page->Scanline(static_cast<int32_t>(y)), 0, static_cast<size_t>(page->RowLen()));
            }
            EndImage(c, t, rc, placed);
            // EndImage leaves state 7 whether or not the strips were placed, so the transfer is
            // ended in both cases. The state is then 6 or 5, which keeps IETW_XferReadyMulti from
            // sending a second MSG_ENDXFER.
            if (c.State == 7)
                EndTransfer(c);
            break;
        }
        IETW_Log("%s : TWRC_SUCCESS or TWRC_XFERDONE end", t.prefix);
        if (c.Progress != nullptr) {
            // The last row of the strip gives the percentage: with 400 rows the factor is 0.25,
            // and a strip of 50 rows at offset 100 gives 37.5, cut to 37. The strip that completes
            // the image has left the loop by now and sends no event.
            const auto percent = static_cast<int32_t>((double(mx.YOffset) + mx.Rows) * c.Progress->PerFactor);
            if (c.Progress->Event && (!t.multi || percent != lastPercent))
                c.Progress->Event(c.Progress->Sender, percent);
            lastPercent = percent;
            // A single image can be given up between strips. In a multi-page run the page is
            // finished first, and IETW_XferReadyMulti checks before the next one.
            if (!t.multi && c.Progress->IsAborting()) {
                c.State = 7;
                c.Aborted = true;
                break;
            }
        }
    }
    // Given back now and not in the destructor, so that a multi-page run does not hold the memory
    // while the callback works on the page.
    t.FreeBuffer();
    t.Kept.clear();
}

void TransferOne(TIETWainContext& c, TTransfer& t)
{
    // ImageInfo must have run before this, as it may have replaced buffered mode with native.
    switch (c.TransferMode) {
    case IETW_XFER_BUFFERED: BufferedTransfer(c, t); break;
    case IETW_XFER_FILE: FileTransfer(c, t); break;
    default: NativeTransfer(c, t); break;
    }
}

}  // namespace

void IETW_XferReady(TIETWainContext& c)
{
    TTransfer t;
    // ImageInfo has already told the source to drop its pending images when it fails, so only the
    // context is marked here.
    if (!ImageInfo(c, t)) {
        c.Aborted = true;
        IETW_Log("IETW_XferReady : ABORTED, image info not available!");
        return;
    }
    if (t.DelayImageInfo)
        IETW_Log("IETW_XferReadyMulti : DelayImageInfo = True");
    TransferOne(c, t);
    // One image only: whatever else the source holds is discarded.
    c.Stop = true;
    IETW_AbortAllPendingXfers(c);
    IETW_Log("IETW_XferReady : end");
}

void IETW_XferReadyMulti(TIETWainContext& c)
{
    std::string caption;
    for (;;) {
        IETW_Log("IETW_XferReadyMulti : getting another image");
        // Checked before the next page is requested, so a stop asked for during the previous
        // page's callback takes effect here.
        if (c.Progress != nullptr && c.Progress->IsAborting()) {
            IETW_Log("IETW_XferReadyMulti, ending : Aborting = true!");
            c.State = 5;
            IETW_AbortAllPendingXfers(c);
            c.Stop = true;
            break;
        }
        TTransfer t;
        t.prefix = "IETW_XferReadyMulti";
        t.multi = true;
        // A failed transfer leaves state 6, which brings the loop round once more; Aborted is then
        // still set and ends the run here.
        if (!ImageInfo(c, t) || c.Aborted) {
            IETW_Log("IETW_XferReadyMulti, ending : ABORTED, image info not available!");
            c.State = 5;
            c.Aborted = true;
            c.Stop = true;
            break;
        }
        TransferOne(c, t);
        if (t.PageTransferred) {
            std::string text;
            // Asked again for each page that arrived, while its transfer may still be open. A
            // source without a caption gives an empty string, so the previous page's caption is
            // not carried over.
            caption = GetOneString(c, text, CAP_CAPTION) ? text : std::string();
        }
        // Done before the callback, so that the receiver gets the page with its final colours.
        if (t.PageTransferred && c.InvertOneBit && t.Page && t.Page->PixelFormat() == ie1bit)
            IENegative1bit(t.Page.get());
        if (!c.Aborted && t.PageTransferred && t.Page) {
            TIOParamsVals* params = nullptr;
            // The page remains owned by t and is destroyed below, so a callback that wants the
            // picture must take its contents before returning. It may also point params at a
            // record, which is filled only afterwards.
            if (c.Callback)
                c.Callback(t.Page.get(), params);
            if (params != nullptr) {
                FillPageParams(*params, t.Info, c.NativePixelFormat);
                params->FILENAME = caption;
            }
            // Called once the record is complete, with null if the callback supplied none.
            if (c.PageDone)
                c.PageDone(params);
        }
        t.Page.reset();
        // Native and file transfers come back in state 7 and are ended here; a finished buffered
        // one has already done it.
        if (c.State == 7)
            EndTransfer(c);
        // Only state 6 promises another image. Any other state ends the run and drops whatever the
        // source still holds.
        if (c.State != 6) {
            c.Stop = true;
            IETW_AbortAllPendingXfers(c);
            IETW_Log("IETW_XferReadyMulti : end");
            break;
        }
    }
}

}  // namespace twain

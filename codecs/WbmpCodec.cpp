/*
 * Reads and writes 1-bit wireless bitmaps: two zero bytes, two sizes, then rows of packed bits
 * from the top down. Reading takes up to 12 bytes, works out both sizes, checks them against the
 * bytes the stream still holds, then moves the stream to the first row and fills the bitmap from
 * there. Writing converts the picture to 1 bit if needed, cuts it to the size limit and sends
 * header and rows through one block writer. Both report failure through the progress record, not a
 * return value.
 */
#include "codecs/WbmpCodec.h"

#include "codecs/BlockIO.h"
#include "codecs/WriterCopies.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEView.h"
#include "imaging/TIOParamsVals.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// A size as the format's multi-byte integer: 7 bits per byte, most significant first, the top bit
// set on every byte but the last. -1 when it runs past the bytes or past 31 bits.
int64_t MultiByte(const uint8_t* p, int n, int& used)
{
    // The bytes 0x82 0x2C give 2 * 128 + 44 = 300, with used left at 2. Five bytes can carry 35
    // bits, so v is 64 bits wide and the 31-bit limit is tested on the last byte.
    int64_t v = 0;
    for (used = 0; used < n && used < 5;) {
        const uint8_t b = p[used++];
        v = (v << 7) | (b & 0x7F);
        if (!(b & 0x80))
            return v <= INT32_MAX ? v : -1;
    }
    return -1;
}

void PutMultiByte(int32_t v, std::vector<uint8_t>& out)
{
    // The 7-bit groups come out lowest first and are sent in reverse: 300 is held as 0x2C, 0x02
    // and goes out as 0x82 0x2C. v must not be negative, or the shift would not reach 0.
    uint8_t bytes[5];
    int n = 0;
    do {
        bytes[n++] = static_cast<uint8_t>(v & 0x7F);
        v >>= 7;
    } while (v != 0);
    while (n > 1)
        out.push_back(static_cast<uint8_t>(bytes[--n] | 0x80));
    out.push_back(bytes[0]);
}

}  // namespace

void ReadWbmpStream(TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params, bool paramsOnly,
                    TIEIOProgress& progress)
{
    const int64_t start = stream.Position();
    uint8_t h[12] = {};
    const int n = static_cast<int>(std::max<int64_t>(0, stream.Read(h, sizeof h)));
    if (n < 4 || h[0] != 0 || h[1] != 0) {
        stream.SetPosition(start);
        progress.Abort();
        return;
    }
    const int64_t available = std::max<int64_t>(0, stream.Size() - start);
    auto fits = [&](int64_t w, int64_t ht, int64_t headerBytes) {
        return w >= 1 && ht >= 1 && (w + 7) / 8 * ht <= available - headerBytes;
    };
    // The standard reading first; one byte per size when only that matches the data.
    int usedW = 0, usedH = 0;
    int64_t width = MultiByte(h + 2, n - 2, usedW);
    int64_t height = width < 0 ? -1 : MultiByte(h + 2 + usedW, n - 2 - usedW, usedH);
    int64_t headerBytes = 2 + usedW + usedH;
    // Sizes 200 x 100 stored as 0xC8 0x64 would read as a single width of 72 * 128 + 100 = 9316.
    // At least 4 bytes were read, so h[2] and h[3] hold file data.
    if (!fits(width, height, headerBytes) && fits(h[2], h[3], 4)) {
        width = h[2];
        height = h[3];
        headerBytes = 4;
    }
    stream.SetPosition(start + headerBytes);
    params.BITSPERSAMPLE = 1;
    params.SAMPLESPERPIXEL = 1;
    params.WIDTH = static_cast<int32_t>(std::max<int64_t>(width, 0));
    params.HEIGHT = static_cast<int32_t>(std::max<int64_t>(height, 0));
    params.SetDpiX(IEDefaultDpiX);
    params.SetDpiY(IEDefaultDpiY);
    params.FreeStoredPalette();
    if (paramsOnly)
        return;
    const int64_t rowBytes = (width + 7) / 8;
    // A cut-short file still shows its rows; one that holds under a sixteenth of them is damaged.
    if (bitmap == nullptr || width < 1 || height < 1 || rowBytes * height > (available - headerBytes) * 16 ||
        !bitmap->Allocate(params.WIDTH, params.HEIGHT, ie1bit)) {
        progress.Abort();
        return;
    }
    const double factor = 100.0 / static_cast<double>(height);
    TBlockReader in(stream);
    for (int32_t y = 0; y < params.HEIGHT; ++y) {
        if (in.Read(bitmap->Scanline(y), rowBytes) < rowBytes)
            break;
        if (progress.HasHandler())
            progress.Report(static_cast<int32_t>(y * factor));
    }
}

void WriteWbmpStream(TStream& stream, TIEBitmap* bitmap, TIEIOProgress& progress)
{
    bool failed = false;
    // Set up before the first return, so the early exit below and a short write later report
    // through the same flag.
    TPublishWriteFailure publish{failed, progress};
    if (bitmap == nullptr || bitmap->Width() < 1 || bitmap->Height() < 1) {
        failed = true;
        return;
    }
    std::unique_ptr<TIEBitmap> copy;
    TIEBitmap* work = bitmap;
    if (work->PixelFormat() != ie1bit) {
        copy = WriterCopyAs(bitmap, ie1bit);
        work = copy.get();
    }
    // A picture larger than 255 on a side keeps its top-left part, in a canvas of its proportions.
    int32_t w = work->Width(), h = work->Height();
    if (w > 255 || h > 255) {
        // 1000 x 500 becomes 255 x 127. 10000 x 10 would come to a height of 0, which is raised to
        // 1.
        const int32_t cw = w > h ? 255 : static_cast<int32_t>(int64_t(w) * 255 / h);
        const int32_t ch = w > h ? static_cast<int32_t>(int64_t(h) * 255 / w) : 255;
        w = std::max(cw, 1);
        h = std::max(ch, 1);
    }
    std::vector<uint8_t> header{0, 0};
    PutMultiByte(w, header);
    PutMultiByte(h, header);
    TBlockWriter out(stream, failed);
    out.Add(header.data(), header.size());
    const size_t rowBytes = static_cast<size_t>(w + 7) / 8;
    const int tail = w & 7;
    std::vector<uint8_t> line(rowBytes);
    const double factor = 100.0 / h;
    for (int32_t y = 0; y < h; ++y) {
        const auto* row = static_cast<const uint8_t*>(work->Scanline(y));
        std::copy_n(row, rowBytes, line.begin());
        // For w = 10 the mask is 0xC0, which keeps the last byte's two pixels. The other bits of a
        // cut picture are still pixels from beyond the edge.
        if (tail)
            line[rowBytes - 1] &= static_cast<uint8_t>(0xFF00u >> tail);
        out.Add(line.data(), rowBytes);
        if (progress.HasHandler())
            progress.Report(static_cast<int32_t>(y * factor));
    }
    out.Flush();
}

/*
 * Decodes true-colour PNG data held in memory through libpng, row by row, into the memory of a
 * caller's sink. DecodeSystemPng owns the read state and sets the jump target, then DecodePngRows
 * does the work while libpng pulls its bytes through ReadEncodedPng. The sink gets Begin once,
 * then Row for the memory to fill and RowDone when that row is final. SystemPngTakes looks at
 * fixed header offsets alone and needs neither libpng nor a sink.
 */
#include "platform/qt/SystemPngDecode.h"

#include "imaging/CoreServices.h"

#include <png.h>

#include <cstring>
#include <memory>

// libpng reports errors by longjmp: DecodePngRows keeps every object with a destructor in the state
// its caller owns, so a jump destroys nothing half-way.

namespace {

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

struct TPngRowState {
    const std::vector<uint8_t>* data = nullptr;
    size_t position = 0;
    png_structp png = nullptr;
    png_infop info = nullptr;
    TIESystemFrame shape;
    std::unique_ptr<uint8_t[]> whole;  // an interlaced picture, when the sink does not keep its rows
    // Runs on every return from DecodeSystemPng, also when creating a struct failed and a pointer
    // is still null, which libpng accepts.
    ~TPngRowState() { png_destroy_read_struct(&png, &info, nullptr); }
};

void ReadEncodedPng(png_structp png, png_bytep out, size_t length)
{
    auto* st = static_cast<TPngRowState*>(png_get_io_ptr(png));
    // position never passes the size, so the subtraction cannot wrap; png_error does not return,
    // so a short read never reaches the copy.
    if (length > st->data->size() - st->position)
        png_error(png, "short read");
    std::memcpy(out, st->data->data() + st->position, length);
    st->position += length;
}

// libpng requires an error handler that does not return; the jump lands at the setjmp in
// DecodeSystemPng, which answers false.
void FailPngRead(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void IgnorePngWarning(png_structp, png_const_charp) {}

bool DecodePngRows(TPngRowState& st, double defaultDpi, TIESystemFrameSink& sink, const TIESystemGoOn& goOn)
{
    png_structp png = st.png;
    png_infop info = st.info;
    png_read_info(png, info);
    png_uint_32 w = 0, h = 0;
    int depth = 0, type = 0, interlace = 0;
    png_get_IHDR(png, info, &w, &h, &depth, &type, &interlace, nullptr, nullptr);
    if ((type != PNG_COLOR_TYPE_RGB && type != PNG_COLOR_TYPE_RGB_ALPHA) || (depth != 8 && depth != 16))
        return false;
    const bool alpha = type == PNG_COLOR_TYPE_RGB_ALPHA || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (png_get_valid(png, info, PNG_INFO_tRNS) != 0)
        png_set_tRNS_to_alpha(png);
    // Scales instead of cutting off the low byte: a sample of 255 out of 65535 becomes 1, where
    // cutting would give 0.
    if (depth == 16)
        png_set_scale_16(png);
    png_set_bgr(png);
    // Must come before png_read_update_info; gives 7 passes for an interlaced picture, else 1.
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const size_t channels = alpha ? 4 : 3;
    const size_t rowBytes = size_t(w) * channels;
    // libpng writes rows of its own computed size, so any other size than rowBytes would overrun
    // or misplace the rows below.
    if (png_get_rowbytes(png, info) != rowBytes)
        return false;

    st.shape.kind = alpha ? TIESystemFrame::skColorAlpha : TIESystemFrame::skColor;
    st.shape.width = int32_t(w);
    st.shape.height = int32_t(h);
    st.shape.dpiX = st.shape.dpiY = defaultDpi;
    png_uint_32 resX = 0, resY = 0;
    int unit = 0;
    // pHYs counts pixels per metre: 2835 * 0.0254 gives 72.009 dpi. With another unit the default
    // stays.
    if (png_get_pHYs(png, info, &resX, &resY, &unit) != 0 && unit == PNG_RESOLUTION_METER) {
        st.shape.dpiX = resX * 0.0254;
        st.shape.dpiY = resY * 0.0254;
    }
    if (!sink.Begin(st.shape))
        return false;
    // The passes of an interlaced picture come back to every row: in the sink's own rows when it
    // keeps them, else in a picture of their own.
    const bool whole = passes > 1 && !sink.RowsKept();
    if (whole) {
        if (uint64_t(rowBytes) * h > uint64_t(IEMaxPixelBytes))
            return false;
        st.whole.reset(new (std::nothrow) uint8_t[rowBytes * h]);
        if (!st.whole)
            return false;
    }

    const int64_t total = int64_t(h) * passes;
    int64_t done = 0;
    int32_t lastPercent = -1;
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < h; ++y) {
            const auto row = int32_t(y);
            if (whole) {
                png_read_row(png, st.whole.get() + rowBytes * y, nullptr);
            } else if (passes > 1) {
                // A pass writes only its own pixels, so the row must still hold what earlier
                // passes left; RowDone waits until all passes are through.
                png_read_row(png, sink.Row(row), nullptr);
            } else {
                png_read_row(png, sink.Row(row), nullptr);
                sink.RowDone(row);
            }
            // Counts rows over all passes, so 100 comes with the very last one; goOn is called
            // only when the whole percent changes, starting with the first row.
            const auto percent = int32_t(++done * 100 / total);
            if (goOn && percent != lastPercent) {
                lastPercent = percent;
                if (!goOn(percent))
                    return false;
            }
        }
    if (passes > 1)
        for (png_uint_32 y = 0; y < h; ++y) {
            if (whole)
                std::memcpy(sink.Row(int32_t(y)), st.whole.get() + rowBytes * y, rowBytes);
            sink.RowDone(int32_t(y));
        }
    return true;
}

}  // namespace

bool SystemPngTakes(const std::vector<uint8_t>& data)
{
    // The signature, then IHDR: length, name, width, height, depth, colour type.
    if (data.size() < 33 || std::memcmp(data.data(), kPngSignature, 8) != 0 || std::memcmp(data.data() + 12, "IHDR", 4) != 0)
        return false;
    // 8 bytes of signature, then length, name, width and height of 4 bytes each, put the depth at
    // offset 24.
    const uint8_t depth = data[24], type = data[25];
    return (depth == 8 || depth == 16) && (type == PNG_COLOR_TYPE_RGB || type == PNG_COLOR_TYPE_RGB_ALPHA);
}

bool DecodeSystemPng(const std::vector<uint8_t>& data, double defaultDpi, TIESystemFrameSink& sink,
                     const TIESystemGoOn& goOn)
{
    // Lives in the frame that calls setjmp, so after a jump the normal return still frees the
    // structs and the interlace buffer.
    TPngRowState st;
    st.data = &data;
    st.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, FailPngRead, IgnorePngWarning);
    st.info = st.png != nullptr ? png_create_info_struct(st.png) : nullptr;
    if (st.info == nullptr)
        return false;
    png_set_read_fn(st.png, &st, ReadEncodedPng);
    // A picture cut off or damaged past its first rows fails whole, as Qt's reader does.
    if (setjmp(png_jmpbuf(st.png)) != 0)
        return false;
    return DecodePngRows(st, defaultDpi, sink, goOn);
}

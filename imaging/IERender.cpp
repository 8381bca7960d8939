// The render, its seventeen row kernels and the alpha merge (members of TIEBitmap).
#include "imaging/IERender.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/IEResample.h"
#include "imaging/TIEBitmapPixels.h"
#include "platform/core/Errors.h"

namespace {

// A destination row held for writing; file-backed rows reach their store when released.
class DestRow {
public:
    // The row stays held for the object's lifetime. Data() can be null, so users test it before
    // writing.
    DestRow(TIEBitmap* bitmap, int32_t row)
        : bitmap_(bitmap), row_(row), data_(static_cast<uint8_t*>(bitmap->GetRow(row)))
    {
    }
    // Runs on every way out of the scope, early continues and exceptions included. Copying is
    // disabled because a copy would release the same row twice.
    ~DestRow() { bitmap_->FreeRow(row_); }
    DestRow(const DestRow&) = delete;
    DestRow& operator=(const DestRow&) = delete;
    uint8_t* Data() const { return data_; }

private:
    TIEBitmap* bitmap_;
    int32_t row_;
    uint8_t* data_;
};

// Restores the access mode of the source after the call.
class ReadOnlyAccess {
public:
    // The old mode is saved in the initialiser list, before the body changes it. Guards may nest:
    // an inner one saves read mode and puts read mode back.
    explicit ReadOnlyAccess(TIEBitmap& bitmap) : bitmap_(bitmap), mode_(bitmap.AccessMode)
    {
        bitmap.AccessMode = ieAccessRead;
    }
    ~ReadOnlyAccess() { bitmap_.AccessMode = mode_; }
    ReadOnlyAccess(const ReadOnlyAccess&) = delete;
    ReadOnlyAccess& operator=(const ReadOnlyAccess&) = delete;

private:
    TIEBitmap& bitmap_;
    uint8_t mode_;
};

// Opaque stores the colour as it is; Blend weighs it against the destination by opacity and alpha.
enum class Mix { Opaque, Blend };

// With d = 100, s = 200 and a = 128 the result is 150. Weight 255 does not quite reach the source:
// d = 0 and s = 255 give 65025 >> 8 = 254, which is why some kernels store the colour directly
// from a threshold on.
inline uint8_t MixChannel(int32_t d, int32_t s, int32_t a)
{
    // d + floor((s - d) * a / 256); the shift of a negative value rounds down.
    return static_cast<uint8_t>(d + (((s - d) * a) >> 8));
}

// Walks the span for any source format. Fetch(row, x) gives the source colour; directAt is the
// alpha from which the blended kernel writes the colour itself (256: never).
template <typename Fetch>
void RunKernel(TIEBitmap& src, const TIERenderSpan& s, Fetch fetch, Mix mix, bool blendOps, bool reuse,
               int32_t directAt)
{
    // The bounds are inclusive, so X1 == X2 is one column and X2 < X1 is an empty span.
    if (s.X2 < s.X1 || s.Y2 < s.Y1 || !s.Dest)
        return;
    // Operation 0 means no blend operation; kernels that pass blendOps as false ignore the span's
    // setting.
    const int32_t op = blendOps ? s.BlendOp : 0;
    const size_t spanBytes = size_t(s.X2 - s.X1 + 1) * 3;
    std::vector<uint8_t> previous;  // the last written span, for rows that repeat
    int32_t previousSy = -1;
    for (int32_t r = s.Y1; r <= s.Y2; ++r) {
        // YTable is indexed by the absolute destination row, as are DestRows; without a table the
        // mapping is a plain 1:1 offset.
        const int32_t sy = s.YTable ? s.YTable[r] : s.SrcY + (r - s.DstY);
        std::unique_ptr<DestRow> mapped;
        uint8_t* d = nullptr;
        if (s.DestRows) {
            d = s.DestRows[r];
        } else {
            // mapped lives to the end of the iteration, so the row is released only after its
            // pixels are written.
            mapped = std::make_unique<DestRow>(s.Dest, r);
            d = mapped->Data();
        }
        if (!d)
            continue;
        uint8_t* span = d + size_t(s.X1) * 3;
        // When enlarging, neighbouring rows often share a source row, and the finished bytes are
        // copied instead of computed again. They already contain the mix with the first row's
        // background, so under blending a repeated row shows that background and not its own.
        if (reuse && sy == previousSy && !previous.empty()) {
            std::memcpy(span, previous.data(), spanBytes);
            continue;
        }
        const auto* srow = static_cast<const uint8_t*>(src.Scanline(sy));
        // Alpha is read with the same row and column as the colour, so the alpha image must be at
        // least as large as the source. RenderToTIEBitmapEx checks this before it sets the field.
        const auto* arow = s.Alpha ? static_cast<const uint8_t*>(s.Alpha->Scanline(sy)) : nullptr;
        if (!srow)
            continue;
        auto* out = reinterpret_cast<TRGB*>(d);
        for (int32_t c = s.X1; c <= s.X2; ++c) {
            const int32_t sx = s.XTable ? s.XTable[c] : s.SrcX + (c - s.DstX);
            TRGB p = fetch(srow, sx);
            TRGB& o = out[c];
            // b starts as the destination pixel and holds the combined colour after the call.
            // Working on a copy leaves o untouched, so the opacity mix below still sees the
            // original destination.
            if (op != 0) {
                TRGB b = o;
                IEBlendPixel(p, b, op);
                p = b;
            }
            if (mix == Mix::Opaque) {
                o = p;
                continue;
            }
            // The smaller of the two limits wins, they are not multiplied: opacity 128 gives 128
            // with alpha 200, and 50 with alpha 50.
            const int32_t a = arow ? std::min<int32_t>(s.Opacity, arow[sx]) : s.Opacity;
            if (a >= directAt) {
                o = p;
            } else {
                o.b = MixChannel(o.b, p.b, a);
                o.g = MixChannel(o.g, p.g, a);
                o.r = MixChannel(o.r, p.r, a);
            }
        }
        if (reuse) {
            // Saved only after a complete row. Rows skipped for a null pointer leave the earlier
            // copy and its source row in place, so the two still match.
            previous.assign(span, span + spanBytes);
            previousSy = sy;
        }
    }
}

inline TRGB Gray(uint8_t v)
{
    return TRGB{v, v, v};
}

// The fetchers turn one raw source pixel into a 24-bit colour. This one copies exactly three
// bytes, so the last pixel does not read past the row.
struct Fetch24 {
    TRGB operator()(const uint8_t* row, int32_t x) const
    {
        TRGB p;
        std::memcpy(&p, row + size_t(x) * 3, 3);
        return p;
    }
};
struct Fetch1 {
    TRGB operator()(const uint8_t* row, int32_t x) const
    {
        // The leftmost pixel is the top bit: x = 10 tests 0x20 in byte 1.
        return Gray((row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0);
    }
};
struct FetchGray8 {
    TRGB operator()(const uint8_t* row, int32_t x) const { return Gray(row[x]); }
};
// Borrows the bitmap's palette for one kernel call; without a palette each pixel is black.
struct FetchPal8 {
    const TRGB* palette;
    TRGB operator()(const uint8_t* row, int32_t x) const { return palette ? palette[row[x]] : TRGB{}; }
};
struct FetchGray16 {
    TRGB operator()(const uint8_t* row, int32_t x) const
    {
        // Keeps the high byte, so 0x80FF becomes 0x80. The memcpy avoids an unaligned or aliased
        // read, here and in the fetchers below.
        uint16_t v;
        std::memcpy(&v, row + size_t(x) * 2, 2);
        return Gray(static_cast<uint8_t>(v >> 8));
    }
};
struct FetchFloat {
    TRGB operator()(const uint8_t* row, int32_t x) const
    {
        // The product is truncated, so 0.5 gives 127. NaN fails the first comparison and becomes
        // 0.
        float v;
        std::memcpy(&v, row + size_t(x) * 4, 4);
        const float scaled = v * 255.0f;
        // Values outside 0..1 (and NaN) would not fit a byte.
        return Gray(scaled > 0 ? (scaled < 255 ? static_cast<uint8_t>(scaled) : 255) : 0);
    }
};
struct FetchCMYK {
    TRGB operator()(const uint8_t* row, int32_t x) const
    {
        TCMYK p;
        std::memcpy(&p, row + size_t(x) * 4, 4);
        return IECMYKPixelToRGB(p);
    }
};
struct Fetch48 {
    TRGB operator()(const uint8_t* row, int32_t x) const
    {
        TRGB48 p;
        std::memcpy(&p, row + size_t(x) * 6, 6);
        // TRGB is laid out blue, green, red, hence the order of the high bytes.
        return TRGB{uint8_t(p.b >> 8), uint8_t(p.g >> 8), uint8_t(p.r >> 8)};
    }
};

// Weights end at 255, so this threshold is out of reach and each blended pixel goes through
// MixChannel.
constexpr int32_t kNever = 256;

// The largest prefix of table[first..last] whose entries lie in 0..limit-1: the last valid index.
int32_t ValidTableEnd(const std::vector<int32_t>& table, int32_t first, int32_t last, int32_t limit)
{
    // A table shorter than the span cuts it too. With entries 0, 1, 2, 5 and limit 4, the range
    // 0..3 ends at 2. If the first entry is already invalid the result is first - 1, which the
    // caller sees as an empty span.
    last = std::min<int64_t>(last, int64_t(table.size()) - 1);
    for (int32_t i = first; i <= last; ++i)
        if (table[size_t(i)] < 0 || table[size_t(i)] >= limit)
            return i - 1;
    return last;
}

bool IsProjection(TResampleFilter filter)
{
    // These two filters keep a 1-bit result in ResampleRect, while the others produce 24-bit
    // output from 1-bit sources.
    return filter == rfProjectBW || filter == rfProjectWB;
}

// The rectangle of source resampled to width x height into result (1-bit or 24-bit), with its
// alpha channel when it has one. False when memory could not be had.
bool ResampleRect(TIEBitmap& source, int32_t srcX, int32_t srcY, int32_t srcWidth, int32_t srcHeight,
                  int32_t width, int32_t height, TResampleFilter filter, TIEBitmap& result)
{
    // The rectangle is copied out first, so the filters see only its pixels and nothing from
    // around it in the source.
    const TIEPixelFormat format = source.PixelFormat();
    TIEBitmap part;
    if (!part.Allocate(srcWidth, srcHeight, format))
        return false;
    source.CopyRectTo(&part, srcX, srcY, 0, 0, srcWidth, srcHeight);
    if (format == ie1bit) {
        if (!result.Allocate(width, height, IsProjection(filter) ? ie1bit : ie24BGR))
            return false;
        IEResample1Bit(&part, &result, filter);
    } else {
        if (!result.Allocate(width, height, ie24BGR))
            return false;
        ResampleTwoPass(&part, &result, filter);
    }
    // Alpha is resampled apart from the colours but over the same rectangle and size, so the two
    // stay aligned. A missing or empty channel on either new bitmap fails the whole call rather
    // than losing transparency.
    if (source.HasAlphaChannel()) {
        TIEBitmap* alpha = source.GetAlphaChannel();
        TIEBitmap* partAlpha = part.GetAlphaChannel();
        TIEBitmap* resultAlpha = result.GetAlphaChannel();
        if (!alpha || !partAlpha || !resultAlpha || partAlpha->IsEmpty() || resultAlpha->IsEmpty())
            return false;
        alpha->CopyRectTo(partAlpha, srcX, srcY, 0, 0, srcWidth, srcHeight);
        IEResample8Bit(partAlpha, resultAlpha, filter);
        // The flag must follow the values, because the render ignores an alpha channel marked
        // Full.
        resultAlpha->Full = alpha->Full;
    }
    return true;
}

// Steps the rectangles into the destination and both images; false when nothing is left.
bool ClipToDestination(int32_t dw, int32_t dh, int32_t sw, int32_t sh, double ry, double rx, int32_t& dstX,
                       int32_t& dstY, int32_t& dstWidth, int32_t& dstHeight, int32_t& srcX, int32_t& srcY,
                       int32_t& srcWidth, int32_t& srcHeight)
{
    // 64-bit with capped cuts: far-off rectangles must not overflow before the clamps below.
    const auto cutOf = [](double pixels, double ratio) { return int64_t(std::min(pixels * ratio, 1e12)); };
    // Brings 64-bit results back by saturating, so an extreme rectangle ends at the int32_t limits
    // instead of wrapping round.
    const auto narrow = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    // With dstY = -10, heights 100 and 200 and ratio 2, ten rows are lost: the destination height
    // becomes 90, srcY moves down by 20 and the source height becomes 180.
    if (dstY < 0) {
        const int64_t cut = cutOf(-double(dstY), ry);
        dstHeight = narrow(int64_t(dstHeight) + dstY);
        srcHeight = narrow(srcHeight - cut);
        srcY = narrow(srcY + cut);
        dstY = 0;
    }
    if (dstX < 0) {
        const int64_t cut = cutOf(-double(dstX), rx);
        dstWidth = narrow(int64_t(dstWidth) + dstX);
        srcWidth = narrow(srcWidth - cut);
        srcX = narrow(srcX + cut);
        dstX = 0;
    }
    // Comes after the top cut, so dstY is no longer negative. With dstY = 80, height 50, dh = 100
    // and ratio 2, the excess of 30 leaves 20 destination rows and takes 60 source rows.
    if (int64_t(dstY) + dstHeight > dh) {
        const int64_t excess = int64_t(dstY) + dstHeight - dh;
        dstHeight = dh - dstY;
        srcHeight = narrow(srcHeight - cutOf(double(excess), ry));
    }
    if (int64_t(dstX) + dstWidth > dw) {
        const int64_t excess = int64_t(dstX) + dstWidth - dw;
        dstWidth = dw - dstX;
        srcWidth = narrow(srcWidth - cutOf(double(excess), rx));
    }
    dstX = std::clamp(dstX, 0, dw - 1);
    dstY = std::clamp(dstY, 0, dh - 1);
    dstWidth = std::clamp(dstWidth, 0, dw);
    dstHeight = std::clamp(dstHeight, 0, dh);
    // The source size is limited to the whole image, not to what remains right of srcX or below
    // srcY. On the table path, positions past the edge become the limit value and end the span.
    srcX = std::clamp(srcX, 0, sw - 1);
    srcY = std::clamp(srcY, 0, sh - 1);
    srcWidth = std::clamp(srcWidth, 0, sw);
    srcHeight = std::clamp(srcHeight, 0, sh);
    return dstWidth > 0 && dstHeight > 0 && srcWidth > 0 && srcHeight > 0;
}

// A table entry from its exact position; positions at or past the source's size give limit,
// which ends the span.
int32_t TableEntry(double position, int32_t limit)
{
    // The comparison comes before the cast because converting a double too large for int32_t is
    // undefined. Positions are truncated to the pixel they fall in: 3.7 gives 3.
    return position < limit ? static_cast<int32_t>(position) : limit;
}

// Picks the row kernel by source format: blended when opacity or alpha takes part.
void RunRowKernel(TIEBitmap& src, const TIERenderSpan& span, bool blended, bool nearOpaque)
{
    // nearOpaque matters only for 24-bit sources, and a format not listed draws nothing.
    switch (src.PixelFormat()) {
    case ie24BGR:
        if (!blended)
            src.RenderRow24(span);
        else if (nearOpaque)
            src.RenderRow24AlphaNear(span);
        else
            src.RenderRow24Alpha(span);
        break;
    case ie1bit: blended ? src.RenderRow1Alpha(span) : src.RenderRow1(span); break;
    case ie8gray: blended ? src.RenderRowGray8Alpha(span) : src.RenderRowGray8(span); break;
    case ie8pal: blended ? src.RenderRowPal8Alpha(span) : src.RenderRowPal8(span); break;
    case ie16gray: blended ? src.RenderRowGray16Alpha(span) : src.RenderRowGray16(span); break;
    case ie32f: blended ? src.RenderRowFloatAlpha(span) : src.RenderRowFloat(span); break;
    case ieCMYK: blended ? src.RenderRowCMYKAlpha(span) : src.RenderRowCMYK(span); break;
    case ieRGB48: blended ? src.RenderRow48Alpha(span) : src.RenderRow48(span); break;
    default: break;
    }
}

}  // namespace

// ---- Row kernels ----

void TIEBitmap::RenderRow24(const TIERenderSpan& s)
{
    // RenderToTIEBitmapEx leaves both tables null only for an opaque 24-bit copy at scale 1, so
    // nothing needs mapping or mixing here.
    if (!s.XTable && !s.YTable && s.BlendOp == 0) {
        // 1:1 without mixing: one copy per row.
        const size_t bytes = size_t(s.X2 - s.X1 + 1) * 3;
        for (int32_t r = s.Y1; r <= s.Y2; ++r) {
            const auto* srow = static_cast<const uint8_t*>(Scanline(s.SrcY + (r - s.DstY)));
            std::unique_ptr<DestRow> mapped;
            // mapped is declared outside the expression to keep a file-backed row held until the
            // copy below is done.
            uint8_t* d = s.DestRows ? s.DestRows[r] : (mapped = std::make_unique<DestRow>(s.Dest, r))->Data();
            if (srow && d)
                std::memcpy(d + size_t(s.X1) * 3, srow + size_t(s.SrcX + (s.X1 - s.DstX)) * 3, bytes);
        }
        return;
    }
    RunKernel(*this, s, Fetch24{}, Mix::Opaque, true, s.ReuseRows, kNever);
}
void TIEBitmap::RenderRow24Alpha(const TIERenderSpan& s)
{
    // From 255 on the colour is stored directly, since the mix would end one step short, at 254
    // for white over black.
    RunKernel(*this, s, Fetch24{}, Mix::Blend, true, s.ReuseRows, 255);
}
void TIEBitmap::RenderRow24AlphaNear(const TIERenderSpan& s)
{
    // Weights from 250 to 254 also count as opaque, trading a small colour error for fewer mixes.
    RunKernel(*this, s, Fetch24{}, Mix::Blend, true, s.ReuseRows, 250);
}
void TIEBitmap::RenderRow1(const TIERenderSpan& s)
{
    // For 1-bit sources the blend operation is ignored, while repeated rows may still be reused.
    RunKernel(*this, s, Fetch1{}, Mix::Opaque, false, s.ReuseRows, kNever);
}
void TIEBitmap::RenderRow1Alpha(const TIERenderSpan& s)
{
    RunKernel(*this, s, Fetch1{}, Mix::Blend, false, s.ReuseRows, kNever);
}
void TIEBitmap::RenderRowGray8(const TIERenderSpan& s)
{
    // The 8-bit, 16-bit gray, float and CMYK kernels take neither the blend operation nor row
    // reuse; each row is fetched anew.
    RunKernel(*this, s, FetchGray8{}, Mix::Opaque, false, false, kNever);
}
void TIEBitmap::RenderRowGray8Alpha(const TIERenderSpan& s)
{
    RunKernel(*this, s, FetchGray8{}, Mix::Blend, false, false, kNever);
}
void TIEBitmap::RenderRowPal8(const TIERenderSpan& s)
{
    RunKernel(*this, s, FetchPal8{Palette()}, Mix::Opaque, false, false, kNever);
}
void TIEBitmap::RenderRowPal8Alpha(const TIERenderSpan& s)
{
    RunKernel(*this, s, FetchPal8{Palette()}, Mix::Blend, false, false, kNever);
}
void TIEBitmap::RenderRowGray16(const TIERenderSpan& s)
{
    RunKernel(*this, s, FetchGray16{}, Mix::Opaque, false, false, kNever);
}
void TIEBitmap::RenderRowGray16Alpha(const TIERenderSpan& s)
{
    RunKernel(*this, s, FetchGray16{}, Mix::Blend, false, false, kNever);
}
void TIEBitmap::RenderRowFloat(const TIERenderSpan& s)
{
    RunKernel(*this, s, FetchFloat{}, Mix::Opaque, false, false, kNever);
}
void TIEBitmap::RenderRowFloatAlpha(const TIERenderSpan& s)
{
    RunKernel(*this, s, FetchFloat{}, Mix::Blend, false, false, kNever);
}
void TIEBitmap::RenderRowCMYK(const TIERenderSpan& s)
{
    RunKernel(*this, s, FetchCMYK{}, Mix::Opaque, false, false, kNever);
}
void TIEBitmap::RenderRowCMYKAlpha(const TIERenderSpan& s)
{
    RunKernel(*this, s, FetchCMYK{}, Mix::Blend, false, false, kNever);
}
void TIEBitmap::RenderRow48(const TIERenderSpan& s)
{
    // 48-bit sources honour the blend operation as 24-bit ones do, but do not reuse rows.
    RunKernel(*this, s, Fetch48{}, Mix::Opaque, true, false, kNever);
}
void TIEBitmap::RenderRow48Alpha(const TIERenderSpan& s)
{
    RunKernel(*this, s, Fetch48{}, Mix::Blend, true, false, kNever);
}

// ---- Render ----

void TIEBitmap::RenderToTIEBitmapEx(TIEBitmap* dest, std::vector<uint8_t*>* cache, std::vector<int32_t>* xTable,
                                    std::vector<int32_t>* yTable, const TIERenderClip* clip, int32_t dstX,
                                    int32_t dstY, int32_t dstWidth, int32_t dstHeight, int32_t srcX, int32_t srcY,
                                    int32_t srcWidth, int32_t srcHeight, bool enableAlpha, bool reuseRows,
                                    int32_t opacity, TResampleFilter filter, bool freeTables, int32_t blendOp,
                                    bool nearOpaque)
{
    // Drawing onto itself is refused, as rows would be read after they had been overwritten.
    if (!dest || dest == this || dstWidth <= 0 || dstHeight <= 0 || srcWidth <= 0 || srcHeight <= 0)
        return;
    // The kernels write three bytes per pixel: any other destination would be overrun.
    if (dest->PixelFormat() != ie24BGR || IsEmpty() || dest->IsEmpty())
        return;
    const int32_t dw = dest->Width(), dh = dest->Height();
    const int32_t sw = Width(), sh = Height();
    if (dstY > dh - 1 || dstX > dw - 1)
        return;

    // Clip against the destination, keeping the unclipped ratios.
    const double ry = double(srcHeight) / dstHeight;
    // Clipping truncates the source size, so ratios taken afterwards would drift: 3 source rows on
    // 10, clipped to 5, leave 2 rows and a ratio of 0.4 instead of 0.3.
    const double rx = double(srcWidth) / dstWidth;
    if (!ClipToDestination(dw, dh, sw, sh, ry, rx, dstX, dstY, dstWidth, dstHeight, srcX, srcY, srcWidth, srcHeight))
        return;
    opacity = std::clamp(opacity, 0, 255);

    TIEBitmap* alpha = nullptr;
    if (enableAlpha && HasAlphaChannel()) {
        TIEBitmap* a = GetAlphaChannel();
        // A channel marked Full has no effect on the picture and is left out, which allows the
        // faster opaque kernels. One smaller than the image is ignored, as the kernels would read
        // past its rows.
        if (a && !a->Full && a->Width() >= sw && a->Height() >= sh)
            alpha = a;
    }
    const TIEPixelFormat format = PixelFormat();

    // Only these two formats are filtered; the others fall through to the tables and take the
    // nearest pixel at or before each position.
    if (filter != rfNone && (srcWidth != dstWidth || srcHeight != dstHeight) &&
        (format == ie1bit || format == ie24BGR)) {
        // The drawing of this call ends silently, as for any failure in the loops.
        CoreGuard("render", [&] {
            TIEBitmap scaled;
            bool ok;
            // Shrinking 1-bit images straight to gray handles neither alpha nor the projection
            // filters, so those go through ResampleRect.
            if (dstWidth > srcWidth || format == ie24BGR || alpha || IsProjection(filter)) {
                ReadOnlyAccess access(*this);
                ok = ResampleRect(*this, srcX, srcY, srcWidth, srcHeight, dstWidth, dstHeight, filter, scaled);
            } else {
                ok = scaled.Allocate(dstWidth, dstHeight, ie24BGR);
                if (ok)
                    IEShrink1BitToGray(this, srcX, srcY, srcX + srcWidth - 1, srcY + srcHeight - 1, &scaled);
                // The gray image is 24-bit and would otherwise reach the near-opaque kernel, which
                // treats weights of 250 and above as solid.
                nearOpaque = false;
            }
            // The second pass has equal sizes and rfNone, so it cannot come back to this branch.
            // The clip is in destination coordinates and stays valid. The caller's tables are
            // withheld because they map to the unscaled source; on this path they are neither used
            // nor filled.
            if (ok)
                scaled.RenderToTIEBitmapEx(dest, nullptr, nullptr, nullptr, clip, dstX, dstY, dstWidth, dstHeight, 0,
                                           0, dstWidth, dstHeight, enableAlpha, reuseRows, opacity, rfNone, true,
                                           blendOp, nearOpaque);
        });
        return;
    }

    // Steps in 14-bit fixed point, used here only to recognise scale 1. They are truncated, so
    // 100001 source rows on 100000 also count as 16384; the actual mapping uses the double ratios.
    const auto sy = static_cast<int64_t>(double(srcHeight) / dstHeight * 16384);
    const auto sx = static_cast<int64_t>(double(srcWidth) / dstWidth * 16384);

    TIERenderSpan span;
    span.Dest = dest;
    span.DstX = dstX;
    span.DstY = dstY;
    span.SrcX = srcX;
    span.SrcY = srcY;
    span.Alpha = alpha;
    span.Opacity = opacity;
    span.BlendOp = blendOp;
    span.ReuseRows = reuseRows;
    // The clip's edges are inclusive like the span's. Without a clip the int32_t limits stand in
    // and the rectangle alone decides.
    span.X1 = std::max(clip ? clip->Left : INT32_MIN, dstX);
    span.X2 = int32_t(std::min<int64_t>(clip ? clip->Right : INT32_MAX, int64_t(dstX) + dstWidth - 1));
    span.Y1 = std::max(clip ? clip->Top : INT32_MIN, dstY);
    span.Y2 = int32_t(std::min<int64_t>(clip ? clip->Bottom : INT32_MAX, int64_t(dstY) + dstHeight - 1));
    span.X1 = std::clamp(span.X1, 0, dw - 1);
    span.X2 = std::clamp(span.X2, 0, dw - 1);
    span.Y1 = std::clamp(span.Y1, 0, dh - 1);
    span.Y2 = std::clamp(span.Y2, 0, dh - 1);

    // Any scaling, mixing or format conversion goes through tables. Null tables are also what
    // sends RenderRow24 to its plain row copy.
    const bool tablesNeeded =
        !(sy == 16384 && sx == 16384 && format == ie24BGR && opacity == 255 && !alpha && blendOp == 0);
    std::vector<int32_t> builtX, builtY;
    std::vector<uint8_t*> builtRows;
    // Non-empty tables from the caller are taken as they are, so they must come from a call with
    // the same rectangles.
    const bool givenX = xTable && !xTable->empty();
    const bool givenY = yTable && !yTable->empty();
    if (tablesNeeded) {
        if (!givenX) {
            // Indexed by destination column; columns left of the rectangle are marked unusable.
            builtX.assign(size_t(dstX) + size_t(dstWidth), -1);
            // With dstX = 10, srcX = 4 and a ratio of 0.5, column 13 maps to 5.5 and takes source
            // column 5.
            for (int32_t c = dstX; c < dstX + dstWidth; ++c)
                builtX[size_t(c)] = TableEntry((c - dstX) * rx + srcX, sw);
        }
        if (!givenY) {
            builtY.assign(size_t(dstY) + size_t(dstHeight), -1);
            for (int32_t r = dstY; r < dstY + dstHeight; ++r)
                builtY[size_t(r)] = TableEntry((r - dstY) * ry + srcY, sh);
        }
        const std::vector<int32_t>& xs = givenX ? *xTable : builtX;
        const std::vector<int32_t>& ys = givenY ? *yTable : builtY;
        // Entries that point outside the source end the span (a reused table may be stale).
        span.X2 = ValidTableEnd(xs, span.X1, span.X2, sw);
        span.Y2 = ValidTableEnd(ys, span.Y1, span.Y2, sh);
        // The span holds bare pointers into these vectors, so they must not change until the
        // kernel has run.
        span.XTable = xs.data();
        span.YTable = ys.data();
    } else {
        // 1:1 copies must stay inside the source rectangle.
        span.X2 = std::min(span.X2, dstX + (sw - 1 - srcX));
        // With a source height of 100 and srcY = 90, at most ten rows are copied.
        span.Y2 = std::min(span.Y2, dstY + (sh - 1 - srcY));
    }
    if (span.X2 < span.X1 || span.Y2 < span.Y1)
        return;

    // Row addresses stay valid only for rows held in memory; file-backed rows are mapped one by one.
    const bool rowsInMemory = dest->Location() != ieTempFile;
    const bool givenRows = cache && !cache->empty();
    if (rowsInMemory) {
        // Rows are looked up by absolute number, so a cache shorter than the destination is passed
        // over and rebuilt. Its addresses hold only while the destination keeps its pixel storage.
        if (givenRows && int64_t(cache->size()) >= dh) {
            span.DestRows = cache->data();
        } else {
            builtRows.resize(size_t(dh));
            for (int32_t r = 0; r < dh; ++r)
                builtRows[size_t(r)] = static_cast<uint8_t*>(dest->Scanline(r));
            span.DestRows = builtRows.data();
        }
    }

    {
        // A scope of its own restores the access mode before the tables are handed over.
        ReadOnlyAccess access(*this);
        // Failures inside the loops end this call's drawing silently.
        CoreGuard("render", [&] { RunRowKernel(*this, span, opacity < 255 || alpha, nearOpaque); });
    }

    // Hands newly built tables to the caller, who can pass them to the next call with the same
    // geometry. It has to come after the kernel, which reads them through the span; tables the
    // caller supplied and that were used stay as they are.
    if (!freeTables) {
        if (cache && !builtRows.empty())
            *cache = std::move(builtRows);
        if (xTable && !builtX.empty())
            *xTable = std::move(builtX);
        if (yTable && !builtY.empty())
            *yTable = std::move(builtY);
    }
}

void TIEBitmap::RenderToTBitmapEx(TBitmap* dest, std::vector<uint8_t*>* cache, std::vector<int32_t>* xTable,
                                  std::vector<int32_t>* yTable, const TIERenderClip* clip, int32_t dstX, int32_t dstY,
                                  int32_t dstWidth, int32_t dstHeight, int32_t srcX, int32_t srcY, int32_t srcWidth,
                                  int32_t srcHeight, bool enableAlpha, bool reuseRows, int32_t opacity,
                                  TResampleFilter filter, bool freeTables, int32_t blendOp, bool nearOpaque)
{
    if (!dest)
        return;
    // Wraps the destination for this one call, so the drawing goes through the same clipping and
    // checks, including the demand for 24-bit pixels.
    TIEBitmap shown;
    shown.EncapsulateTBitmap(dest, false);
    RenderToTIEBitmapEx(&shown, cache, xTable, yTable, clip, dstX, dstY, dstWidth, dstHeight, srcX, srcY, srcWidth,
                        srcHeight, enableAlpha, reuseRows, opacity, filter, freeTables, blendOp, nearOpaque);
}

void TIEBitmap::RenderToTIEBitmap(TIEBitmap* dest, int32_t dstX, int32_t dstY, int32_t dstWidth, int32_t dstHeight,
                                  int32_t srcX, int32_t srcY, int32_t srcWidth, int32_t srcHeight, int32_t opacity,
                                  TResampleFilter filter, int32_t blendOp)
{
    // The plain form: alpha is honoured, there is no clip, rows are not reused and the tables are
    // dropped afterwards.
    RenderToTIEBitmapEx(dest, nullptr, nullptr, nullptr, nullptr, dstX, dstY, dstWidth, dstHeight, srcX, srcY,
                        srcWidth, srcHeight, true, false, opacity, filter, true, blendOp, false);
}

void TIEBitmap::RenderToTBitmap(TBitmap* dest, int32_t dstX, int32_t dstY, int32_t dstWidth, int32_t dstHeight,
                                int32_t srcX, int32_t srcY, int32_t srcWidth, int32_t srcHeight, int32_t opacity,
                                TResampleFilter filter, int32_t blendOp)
{
    RenderToTBitmapEx(dest, nullptr, nullptr, nullptr, nullptr, dstX, dstY, dstWidth, dstHeight, srcX, srcY,
                      srcWidth, srcHeight, true, false, opacity, filter, true, blendOp, false);
}

// ---- Alpha merge ----

void TIEBitmap::MergeAlphaRectTo(TIEBitmap* dest, int32_t dstX, int32_t dstY, int32_t dstWidth, int32_t dstHeight,
                                 int32_t srcX, int32_t srcY, int32_t srcWidth, int32_t srcHeight,
                                 TResampleFilter filter, int32_t opacity)
{
    // Unlike the render, the merge does not mix colours: it replaces the destination's pixels and
    // puts the transparency into its alpha channel.
    if (!dest || dest == this || dstWidth <= 0 || dstHeight <= 0 || srcWidth <= 0 || srcHeight <= 0)
        return;
    if (dest->PixelFormat() != ie24BGR || IsEmpty() || dest->IsEmpty())
        return;
    const int32_t sw = Width(), sh = Height();
    const int32_t dw = dest->Width(), dh = dest->Height();
    // The rectangle must lie inside this image, or the mapping reads past its rows.
    srcX = std::clamp(srcX, 0, sw - 1);
    srcY = std::clamp(srcY, 0, sh - 1);
    // Must follow the clamp of srcX: with a width of 100 and srcX = 90, a requested 30 becomes 10.
    srcWidth = std::min(srcWidth, sw - srcX);
    srcHeight = std::min(srcHeight, sh - srcY);
    opacity = std::clamp(opacity, 0, 255);
    const TIEPixelFormat format = PixelFormat();

    // Failures inside end the merge silently.
    CoreGuard("render", [&] {
        if (filter != rfNone && (dstWidth != srcWidth || dstHeight != srcHeight) &&
            (format == ie1bit || format == ie24BGR)) {
            TIEBitmap scaled;
            bool ok;
            // ResampleRect scales the alpha channel along with the colours; the gray shortcut
            // carries none, so it serves only 1-bit images without alpha.
            if (dstWidth > srcWidth || format != ie1bit || HasAlphaChannel()) {
                ReadOnlyAccess access(*this);
                ok = ResampleRect(*this, srcX, srcY, srcWidth, srcHeight, dstWidth, dstHeight, filter, scaled);
            } else {
                ok = scaled.Allocate(dstWidth, dstHeight, ie24BGR);
                if (ok)
                    IEShrink1BitToGray(this, srcX, srcY, srcX + srcWidth - 1, srcY + srcHeight - 1, &scaled);
            }
            if (ok)
                scaled.MergeAlphaRectTo(dest, dstX, dstY, dstWidth, dstHeight, 0, 0, dstWidth, dstHeight, rfNone,
                                        opacity);
            // Leaves only the lambda; the recursive call above, with equal sizes and rfNone, has
            // already done the merge.
            return;
        }

        // The fixed-point step is truncated, so a position can fall one pixel below the exact one:
        // 4 pixels on 6 give a step of 10922, and offset 3 maps to 32766 >> 14 = 1, not 2.
        const auto ty = static_cast<int64_t>(double(srcHeight) / dstHeight * 16384);
        const auto tx = static_cast<int64_t>(double(srcWidth) / dstWidth * 16384);
        // Only the loop bounds are clipped. Positions are still measured from dstX and dstY, so a
        // rectangle hanging over the edge keeps its mapping.
        const int32_t x1 = std::max(dstX, 0);
        const int32_t y1 = std::max(dstY, 0);
        const int32_t x2 = int32_t(std::min<int64_t>(int64_t(dstX) + dstWidth - 1, dw - 1));
        const int32_t y2 = int32_t(std::min<int64_t>(int64_t(dstY) + dstHeight - 1, dh - 1));
        if (x2 < x1 || y2 < y1)
            return;
        // Indexed from x1, unlike the render's tables, which are indexed by absolute column.
        std::vector<int32_t> xs(size_t(x2 - x1 + 1));
        for (int32_t c = x1; c <= x2; ++c)
            xs[size_t(c - x1)] = srcX + int32_t(std::min<int64_t>(((int64_t(c) - dstX) * tx) >> 14, srcWidth - 1));
        auto sourceRow = [&](int32_t r) {
            return srcY + int32_t(std::min<int64_t>(((int64_t(r) - dstY) * ty) >> 14, srcHeight - 1));
        };
        const bool direct = tx == 16384 && ty == 16384;
        ReadOnlyAccess access(*this);

        TIEBitmap* destAlpha = dest->GetAlphaChannel();
        TIEBitmap* alpha = HasAlphaChannel() ? GetAlphaChannel() : nullptr;
        // A channel marked Full or smaller than the image counts as none, and the rectangle then
        // gets the opacity as its alpha.
        if (alpha && (alpha->Full || alpha->Width() < sw || alpha->Height() < sh))
            alpha = nullptr;
        if (destAlpha) {
            if (alpha) {
                for (int32_t r = y1; r <= y2; ++r) {
                    const auto* a = static_cast<const uint8_t*>(alpha->Scanline(sourceRow(r)));
                    DestRow row(destAlpha, r);
                    if (!a || !row.Data())
                        continue;
                    for (int32_t c = x1; c <= x2; ++c) {
                        int32_t v = a[xs[size_t(c - x1)]];
                        // Below 255 the opacity scales the alpha: opacity 128 turns 255 into 127.
                        // At 255 the values are copied unchanged.
                        if (opacity < 255)
                            v = std::min(opacity, opacity * v / 256);
                        row.Data()[c] = static_cast<uint8_t>(v);
                    }
                }
                // The copied values may be transparent, and the render would ignore them if the
                // flag stayed set.
                destAlpha->Full = false;
            } else {
                destAlpha->FillRect(x1, y1, x2, y2, opacity);
                // At 255 the flag is left alone, since an opaque rectangle does not make a full
                // channel less full.
                if (opacity < 255)
                    destAlpha->Full = false;
            }
        }

        // For other formats the merge ends with the alpha channel, and the destination's colours
        // stay as they were.
        if (format != ie1bit && format != ie24BGR)
            return;
        for (int32_t r = y1; r <= y2; ++r) {
            const auto* s = static_cast<const uint8_t*>(Scanline(sourceRow(r)));
            DestRow row(dest, r);
            if (!s || !row.Data())
                continue;
            auto* out = reinterpret_cast<TRGB*>(row.Data());
            if (format == ie24BGR && direct) {
                // At scale 1 the source columns run on from xs[0], so one copy covers the row.
                std::memcpy(out + x1, s + size_t(xs[0]) * 3, size_t(x2 - x1 + 1) * 3);
                continue;
            }
            for (int32_t c = x1; c <= x2; ++c)
                out[c] = format == ie24BGR ? Fetch24{}(s, xs[size_t(c - x1)]) : Fetch1{}(s, xs[size_t(c - x1)]);
        }
    });
}

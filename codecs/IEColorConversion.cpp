/*
 * Converts rows of pixels between colour schemes and sample depths, builds matching palettes and
 * unpacks PackBits data. The setters of the manager only record a property and mark it changed;
 * the next ConvertRow then runs PrepareConversion, which picks one row routine for the scheme and
 * depth pair, and passes it a Row with the source cursor, target, count and mask. The gamma table
 * and the chroma tables are shared state: SetGamma fills the first from the depths in force when
 * it is called, so set depths before it, and PrepareConversion fills the second. The PackBits
 * decoder stands apart and keeps no state here.
 */
#include "codecs/IEColorConversion.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Gray with alpha counts as a palette source but not as a palette target: its alpha can be dropped
// on the way to gray or indexed, never produced.
bool IsPaletteSource(TColorScheme s) { return s == schIndexed || s == schGray || s == schGrayAlpha; }
bool IsPaletteTarget(TColorScheme s) { return s == schIndexed || s == schGray; }
// The range test holds only while the RGB, RGBA, BGR and BGRA enumerators stand together in the
// enumeration, with schRGB first and schBGRA last.
bool IsRGBFamily(TColorScheme s) { return s >= schRGB && s <= schBGRA; }
bool HasAlpha(TColorScheme s) { return s == schGrayAlpha || s == schRGBA || s == schBGRA; }
bool IsBGROrder(TColorScheme s) { return s == schBGR || s == schBGRA; }
bool IsWordOrByte(uint8_t bits) { return bits == 8 || bits == 16; }
// Depths the packed indexed and gray routine can address.
bool IsPackedDepth(uint8_t bits) { return (bits >= 1 && bits <= 8) || bits == 16; }

// Samples of one pixel of the scheme, as the routines read them.
int SchemeSamples(TColorScheme s)
{
    switch (s) {
    case schIndexed:
    case schGray: return 1;
    case schGrayAlpha: return 2;
    case schRGBA:
    case schBGRA:
    case schCMYK: return 4;
    // Three samples covers RGB, BGR, Lab, YCbCr and PhotoYCC; a new scheme with another count
    // needs its own case, since both the pixel step and the plane check in ConvertRow rest on this
    // number.
    default: return 3;
    }
}

uint8_t Clamp8(int64_t v) { return static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255)); }

// Round to nearest with halves to even (the default rounding mode).
int64_t RoundEven64(double v) { return static_cast<int64_t>(std::nearbyint(v)); }

// Largest sample value of a depth, for example 15 for 4 bits. Depths of 16 and more give 65535.
uint32_t MaxOf(uint8_t bits) { return bits >= 16 ? 65535u : (1u << bits) - 1u; }

// Walks the source pixels: planes advance by one sample, interleaved data by the pixel's samples.
struct Cursor {
    std::array<const uint8_t*, 4> p{};
    int planes = 1;
    int sampleBytes = 1;
    // Used only for interleaved data; planar data move each plane by sampleBytes instead.
    int step = 0;  // bytes per interleaved pixel
    bool swap = false;

    // Sample i of the current pixel, taken from plane i or from offset i in the interleaved pixel.
    // It does not check i against the scheme, so callers ask only for samples the scheme has.
    uint32_t Get(int i) const
    {
        const uint8_t* q = planes > 1 ? p[size_t(i)] : p[0] + i * sampleBytes;
        if (sampleBytes == 1)
            return *q;
        // The bytes are put together by hand, so the result does not depend on the machine's byte
        // order: bytes 12 34 (hex) give 3412 normally and 1234 with swap.
        return swap ? uint32_t(q[0] << 8 | q[1]) : uint32_t(q[0] | q[1] << 8);
    }
    // The row routines call this only for pixels the mask selects, so the source advances more
    // slowly than the target when the mask has gaps.
    void Next()
    {
        if (planes > 1) {
            for (int i = 0; i < planes; ++i)
                p[size_t(i)] += sampleBytes;
        } else {
            p[0] += step;
        }
    }
};

// Rotates right, so 0x80 goes down to 0x01 and then back to 0x80: the mask repeats every eight
// target pixels.
uint8_t NextMaskBit(uint8_t bit) { return static_cast<uint8_t>((bit >> 1) | (bit << 7)); }

// Stores the low byte first, or the high byte first with swap, the mirror of Cursor::Get.
void Put16(uint8_t* q, uint32_t v, bool swap)
{
    q[swap ? 1 : 0] = uint8_t(v);
    q[swap ? 0 : 1] = uint8_t(v >> 8);
}

}  // namespace

// The work order for one row. count is in target pixels, including those the mask leaves out; the
// highest bit of mask belongs to the first pixel. Routines get it const and advance a copy of the
// cursor.
struct TColorManager::Row {
    Cursor src;
    uint8_t* dst = nullptr;
    uint32_t count = 0;
    uint8_t mask = 255;
};

TColorManager::TColorManager()
{
    SetGamma(1.0f, 2.2f);
}

// A value outside 1..16 throws before anything is stored, so the old depth stays in force. The
// changed mark is set only for a real change, which spares PrepareConversion on repeated equal
// calls. The other setters work the same way.
void TColorManager::SetSourceBitsPerSample(uint8_t value)
{
    if (value == 0 || value > 16)
        throw EColorConversionError();
    if (value != sourceBits_) {
        sourceBits_ = value;
        changed_ = true;
    }
}

void TColorManager::SetTargetBitsPerSample(uint8_t value)
{
    if (value == 0 || value > 16)
        throw EColorConversionError();
    if (value != targetBits_) {
        targetBits_ = value;
        changed_ = true;
    }
}

void TColorManager::SetSourceSamplesPerPixel(uint8_t value)
{
    if (value == 0 || value > 4)
        throw EColorConversionError();
    if (value != sourceSamples_) {
        sourceSamples_ = value;
        changed_ = true;
    }
}

void TColorManager::SetTargetSamplesPerPixel(uint8_t value)
{
    if (value == 0 || value > 4)
        throw EColorConversionError();
    if (value != targetSamples_) {
        targetSamples_ = value;
        changed_ = true;
    }
}

void TColorManager::SetSourceColorScheme(TColorScheme value)
{
    if (value != sourceScheme_) {
        sourceScheme_ = value;
        changed_ = true;
    }
}

void TColorManager::SetTargetColorScheme(TColorScheme value)
{
    if (value != targetScheme_) {
        targetScheme_ = value;
        changed_ = true;
    }
}

// Rebuilds the gamma table at once. Factors that are not above zero, NaN included, fall back to
// 1.0 and 2.2, which also keeps the division below from meeting zero.
void TColorManager::SetGamma(float mainGamma, float displayGamma)
{
    mainGamma_ = mainGamma > 0 ? mainGamma : 1.0f;
    displayGamma_ = displayGamma > 0 ? displayGamma : 2.2f;
    const double e = 1.0 / (double(mainGamma_) * double(displayGamma_));
    // The table has 256 entries whatever the depths say.
    const uint32_t mi = std::min<uint32_t>(sourceBits_ >= 8 ? 255 : MaxOf(targetBits_), 255);
    const uint32_t mo = targetBits_ >= 8 ? 255 : MaxOf(targetBits_);
    gammaTable_.fill(0);
    // With factors 1.0 and 2.2 and 8-bit depths the exponent is about 0.4545, so entry 64 becomes
    // 136 while 0 and 255 keep their values. Entries past mi stay 0.
    for (uint32_t i = 0; i <= mi; ++i)
        gammaTable_[i] = Clamp8(RoundEven64(std::pow(double(i) / mi, e) * mo));
}

// Index 0 asks about the source, any other index about the target. Combinations without a match,
// such as one sample of 5 to 7 bits or two samples, come out as pfCustom.
TPixelFormat TColorManager::GetPixelFormat(int index) const
{
    const uint8_t s = index == 0 ? sourceSamples_ : targetSamples_;
    const uint8_t b = index == 0 ? sourceBits_ : targetBits_;
    if (s == 1) {
        if (b == 1)
            return pf1bit;
        if (b >= 2 && b <= 4)
            return pf4bit;
        if (b >= 8 && b <= 16)
            return pf8bit;
    } else if (s == 3) {
        return (b >= 1 && b <= 5) ? pf15bit : pf24bit;
    } else if (s == 4 && b >= 8) {
        return pf32bit;
    }
    return pfCustom;
}

// Precomputes what each chroma byte adds to red, blue and green, so RowYCC needs only additions.
// centre1 is the neutral value of the second sample, centre2 that of the third. The coefficients
// are read here and not per row, so new ones count only after the next PrepareConversion; the
// green one is a divisor and must not be zero.
void TColorManager::BuildChromaTables(int32_t centre1, int32_t centre2)
{
    const double kR = YCbCrCoefficients[0], kG = YCbCrCoefficients[1], kB = YCbCrCoefficients[2];
    const double cR = 2 - 2 * kR, cB = 2 - 2 * kB;
    for (auto& t : chromaTables_)
        t.assign(256, 0);
    for (int32_t i = 0; i < 256; ++i) {
        // As an example, a red coefficient of 0.299 makes cR 1.402, and a third sample of 228
        // around centre 128 then adds 140 to red.
        chromaTables_[0][size_t(i)] = int32_t(RoundEven64(cR * (i - centre2)));
        chromaTables_[1][size_t(i)] = int32_t(RoundEven64(cB * (i - centre1)));
        // The two green tables are stored negated, so that RowYCC can add all four alike.
        chromaTables_[2][size_t(i)] = -int32_t(RoundEven64(kR * cR / kG * (i - centre2)));
        chromaTables_[3][size_t(i)] = -int32_t(RoundEven64(kB * cB / kG * (i - centre1)));
    }
}

// Chooses the row routine for the current schemes and depths. An unsupported pair within the same
// family leaves routine_ null and ConvertRow throws; a mix of families throws here, before
// changed_ is cleared, so a pending change is examined again on the next call.
void TColorManager::PrepareConversion()
{
    // Palette and gray data convert only among themselves.
    if (IsPaletteSource(sourceScheme_) != IsPaletteTarget(targetScheme_))
        throw EColorConversionError();
    // The alpha flags follow the schemes: whatever the caller put in cvAlpha is overwritten,
    // because the routines derive the target's pixel size from it.
    SourceOptions = HasAlpha(sourceScheme_) ? (SourceOptions | cvAlpha) : (SourceOptions & ~cvAlpha);
    TargetOptions = HasAlpha(targetScheme_) ? (TargetOptions | cvAlpha) : (TargetOptions & ~cvAlpha);
    routine_ = nullptr;
    const bool rgbTarget = IsRGBFamily(targetScheme_);
    switch (sourceScheme_) {
    case schIndexed:
    case schGray:
    case schGrayAlpha:
        // Depths of 9 to 15 bits pass the setters but find no routine here.
        if (IsPackedDepth(sourceBits_) && IsPackedDepth(targetBits_))
            routine_ = &TColorManager::RowIndexedGray;
        break;
    case schRGB:
    case schRGBA:
    case schBGR:
    case schBGRA:
        if (rgbTarget && IsWordOrByte(sourceBits_) && IsWordOrByte(targetBits_))
            routine_ = &TColorManager::RowRGB;
        break;
    case schCMYK:
        // CMYK, Lab and the YCC schemes write 8-bit targets only; their routines store single
        // bytes without looking at the target depth.
        if (rgbTarget && IsWordOrByte(sourceBits_) && targetBits_ == 8)
            routine_ = &TColorManager::RowCMYK;
        break;
    case schLab:
        if (rgbTarget && IsWordOrByte(sourceBits_) && targetBits_ == 8)
            routine_ = &TColorManager::RowLab;
        break;
    case schYCbCr:
    case schPhotoYCC:
        // Eight-bit samples are required because they index the 256-entry chroma tables directly.
        if (rgbTarget && sourceBits_ == 8 && targetBits_ == 8) {
            if (sourceScheme_ == schYCbCr)
                BuildChromaTables(128, 128);
            else
                BuildChromaTables(156, 137);
            routine_ = &TColorManager::RowYCC;
        }
        break;
    default:
        break;
    }
    changed_ = false;
}

// Converts count target pixels. One source pointer means interleaved samples, several mean one
// plane each. Only target pixels whose mask bit is set are written, and the source holds just
// those pixels, packed together: mask 0x88 sends source pixels 0, 1, 2 to target pixels 0, 4, 8.
void TColorManager::ConvertRow(std::span<const void* const> source, void* target, uint32_t count, uint8_t mask)
{
    if (changed_)
        PrepareConversion();
    if (!routine_ || source.empty() || !target)
        throw EColorConversionError();
    Row row;
    row.src.planes = source.size() > 1 ? SchemeSamples(sourceScheme_) : 1;
    // Fewer planes than the scheme has samples would be read past.
    if (source.size() > 1 && source.size() < size_t(row.src.planes))
        throw EColorConversionError();
    for (int i = 0; i < row.src.planes; ++i)
        row.src.p[size_t(i)] = static_cast<const uint8_t*>(source[size_t(i)]);
    // Depths below 8 bits also get one byte here, which does no harm because only RowIndexedGray
    // accepts them and it counts bits itself.
    row.src.sampleBytes = sourceBits_ == 16 ? 2 : 1;
    row.src.step = SchemeSamples(sourceScheme_) * row.src.sampleBytes;
    row.src.swap = (SourceOptions & cvByteSwap) != 0;
    row.dst = static_cast<uint8_t*>(target);
    row.count = count;
    row.mask = mask;
    (this->*routine_)(row);
}

// Brings a sample to 8 bits, so 32896 becomes 128, and applies the gamma table if both the caller
// and the target options ask for it. Alpha is passed with gamma false, as it is no colour
// intensity.
uint8_t TColorManager::To8(uint32_t value, bool gamma) const
{
    // 16-bit samples: v x 255 div 65535 as unsigned integers.
    const uint32_t v = sourceBits_ == 16 ? value * 255u / 65535u : value;
    return gamma && (TargetOptions & cvApplyGamma) ? gammaTable_[v & 255] : uint8_t(v);
}

// Copies or rescales single-sample pixels of packed bits, bytes or words, tracking both sides as
// bit offsets. Gamma is not applied here; the palette functions take care of it.
void TColorManager::RowIndexedGray(const Row& row)
{
    const uint8_t s = sourceBits_, t = targetBits_;
    // Interleaved gray and alpha: the alpha sample is skipped.
    const int stepSamples = sourceScheme_ == schGrayAlpha && row.src.planes == 1 ? 2 : 1;
    const bool swapIn = row.src.swap, swapOut = (TargetOptions & cvByteSwap) != 0;
    // A plain copy works only if nothing has to be skipped, rescaled or swapped. It writes whole
    // bytes: three 4-bit pixels copy two bytes, with the unused low half of the second, which the
    // loop below would leave alone.
    if (s == t && row.mask == 255 && stepSamples == 1 && row.src.planes == 1 && (s < 16 || swapIn == swapOut)) {
        std::memcpy(row.dst, row.src.p[0], (size_t(row.count) * s + 7) / 8);
        return;
    }
    const uint8_t* in = row.src.p[0];
    uint64_t inBit = 0;
    uint64_t outBit = 0;
    uint8_t bit = 0x80;
    // The output offset and the mask bit move on for every pixel, even through continue; the input
    // offset moves only for the selected ones.
    for (uint32_t x = 0; x < row.count; ++x, outBit += t, bit = NextMaskBit(bit)) {
        if (!(row.mask & bit))
            continue;
        uint32_t v;
        if (s == 16) {
            const uint8_t* q = in + inBit / 8;
            v = swapIn ? uint32_t(q[0] << 8 | q[1]) : uint32_t(q[0] | q[1] << 8);
        } else {
            // Pixels are packed from the high bits down: at 2 bits and bit offset 4 the shift is
            // 2, which picks the third pixel of the byte.
            v = (uint32_t(in[inBit / 8]) >> (8 - s - inBit % 8)) & MaxOf(s);
        }
        inBit += uint64_t(s) * stepSamples;
        // Rescales by the ratio of the largest values, so 4-bit 5 becomes 8-bit 85. Indices are
        // scaled too and then no longer fit the source palette; CreateColorPalette reorders its
        // entries by the reverse ratio to match.
        if (s != t) {
            if (s == 16)
                v = v * MaxOf(t) / 65535u;
            else if (t == 16)
                v = v * 65535u / MaxOf(s);
            else
                v = v * MaxOf(t) / MaxOf(s);
        }
        uint8_t* q = row.dst + outBit / 8;
        if (t == 16) {
            Put16(q, v, swapOut);
        } else {
            // Replaces only this pixel's bits and keeps its neighbours, which matters when several
            // masked passes fill one row. At 4 bits the first pixel has shift 4 and mask 0xF0, the
            // second shift 0 and mask 0x0F.
            const int shift = int(8 - t - outBit % 8);
            const uint32_t m = MaxOf(t) << shift;
            *q = uint8_t((*q & ~m) | ((v << shift) & m));
        }
    }
}

// Reorders, rescales and optionally gamma-corrects RGB samples. Alpha is copied only if both sides
// have it; a target alpha without a source alpha is stepped over and keeps its old value.
void TColorManager::RowRGB(const Row& row)
{
    Cursor c = row.src;
    const bool bgrIn = IsBGROrder(sourceScheme_), bgrOut = IsBGROrder(targetScheme_);
    // Green is sample 1 in either order, so only the places of red and blue have to be worked out.
    const int ri = bgrIn ? 2 : 0, bi = bgrIn ? 0 : 2;
    const int ro = bgrOut ? 2 : 0, bo = bgrOut ? 0 : 2;
    const bool alphaIn = SourceOptions & cvAlpha, alphaOut = TargetOptions & cvAlpha;
    const bool copyAlpha = alphaIn && alphaOut;
    const int tb = targetBits_ == 16 ? 2 : 1;
    const size_t tstep = size_t((alphaOut ? 4 : 3) * tb);
    const bool gamma = (TargetOptions & cvApplyGamma) != 0;
    uint8_t* d = row.dst;
    // The common case (8-bit planes, every pixel, no gamma) without the per-sample dispatch.
    if (c.planes > 1 && sourceBits_ == 8 && tb == 1 && row.mask == 255 && !gamma) {
        // One x can index source and target alike, because a full mask selects every pixel.
        const uint8_t *r = c.p[size_t(ri)], *g = c.p[1], *b = c.p[size_t(bi)], *a = copyAlpha ? c.p[3] : nullptr;
        for (uint32_t x = 0; x < row.count; ++x, d += tstep) {
            d[ro] = r[x];
            d[1] = g[x];
            d[bo] = b[x];
            if (a)
                d[3] = a[x];
        }
        return;
    }
    uint8_t bit = 0x80;
    for (uint32_t x = 0; x < row.count; ++x, d += tstep, bit = NextMaskBit(bit)) {
        if (!(row.mask & bit))
            continue;
        const uint32_t r = c.Get(ri), g = c.Get(1), b = c.Get(bi);
        if (tb == 1) {
            d[ro] = To8(r, true);
            d[1] = To8(g, true);
            d[bo] = To8(b, true);
            if (copyAlpha)
                d[3] = To8(c.Get(3), false);
        } else {
            const bool wide = sourceBits_ == 16;
            const bool swapOut = (TargetOptions & cvByteSwap) != 0;
            // Widening multiplies by 257 in effect, so 200 becomes 51400 and 255 becomes 65535.
            // Gamma is left out for 16-bit targets, as the table holds bytes.
            auto w = [&](uint32_t v) { return wide ? v : v * 65535u / 255u; };
            Put16(d + ro * 2, w(r), swapOut);
            Put16(d + 2, w(g), swapOut);
            Put16(d + bo * 2, w(b), swapOut);
            if (copyAlpha)
                Put16(d + 6, w(c.Get(3)), swapOut);
        }
        c.Next();
    }
}

// Turns ink amounts into 8-bit RGB without gamma. A target alpha byte is stepped over, not
// written, as in RowLab and RowYCC.
void TColorManager::RowCMYK(const Row& row)
{
    Cursor c = row.src;
    const bool bgrOut = IsBGROrder(targetScheme_);
    const int ro = bgrOut ? 2 : 0, bo = bgrOut ? 0 : 2;
    const size_t tstep = (TargetOptions & cvAlpha) ? 4 : 3;
    const bool wide = sourceBits_ == 16;
    auto channel = [&](uint32_t ink, uint32_t k) -> uint8_t {
        // Equals (255 - ink) * (255 - k) / 255 apart from rounding: ink 100 with black 50 gives 19
        // - 100 - 50 + 255 = 124.
        if (!wide)
            return Clamp8(int64_t(ink * k / 255u) - ink - k + 255);
        // The product of two 16-bit samples still fits 32 unsigned bits; the sum may not, hence
        // the 64-bit arithmetic.
        const int64_t covered = int64_t(ink) + k - int64_t(ink * k / 65535u);
        return Clamp8(255 - covered * 255 / 65535);
    };
    uint8_t* d = row.dst;
    uint8_t bit = 0x80;
    for (uint32_t x = 0; x < row.count; ++x, d += tstep, bit = NextMaskBit(bit)) {
        if (!(row.mask & bit))
            continue;
        const uint32_t cy = c.Get(0), m = c.Get(1), y = c.Get(2), k = c.Get(3);
        // Each ink takes away its complement: yellow lowers blue, magenta green and cyan red.
        d[bo] = channel(y, k);
        d[1] = channel(m, k);
        d[ro] = channel(cy, k);
        c.Next();
    }
}

// Goes from Lab to XYZ relative to the white point, then through a matrix to RGB bytes. The
// target's gamma option has no effect here.
void TColorManager::RowLab(const Row& row)
{
    Cursor c = row.src;
    const bool bgrOut = IsBGROrder(targetScheme_);
    const int ro = bgrOut ? 2 : 0, bo = bgrOut ? 0 : 2;
    const size_t tstep = (TargetOptions & cvAlpha) ? 4 : 3;
    const bool byteRange = SourceOptions & cvLabByteRange, chromaOffset = SourceOptions & cvLabChromaOffset;
    const bool wide = sourceBits_ == 16;
    uint8_t* d = row.dst;
    uint8_t bit = 0x80;
    for (uint32_t x = 0; x < row.count; ++x, d += tstep, bit = NextMaskBit(bit)) {
        if (!(row.mask & bit))
            continue;
        const uint32_t s0 = c.Get(0), s1 = c.Get(1), s2 = c.Get(2);
        double L, a, b;
        if (!wide) {
            // With cvLabByteRange, L spans 0..255 and is brought to 0..100; otherwise it is taken
            // as it stands. Chroma is either offset by 128 or in two's complement: byte 200 means
            // 72 in the first case and -56 in the second.
            L = byteRange ? s0 / 2.55 : s0;
            a = chromaOffset ? double(s1) - 128 : double(int8_t(s1));
            b = chromaOffset ? double(s2) - 128 : double(int8_t(s2));
        } else {
            // 16-bit samples are taken on the 8-bit scale: L over 0..65535, a and b over 256 steps.
            const double l8 = s0 * 255.0 / 65535.0;
            L = byteRange ? l8 / 2.55 : l8;
            a = chromaOffset ? s1 / 256.0 - 128 : int16_t(s1) / 256.0;
            b = chromaOffset ? s2 / 256.0 - 128 : int16_t(s2) / 256.0;
        }
        double X, Y, Z;
        // Dark colours take the linear branch. Both branches give a Y of about 0.008856 at this
        // limit, so there is no visible jump; changing one constant alone would open one.
        if (L < 7.9996) {
            Y = L / 903.3;
            X = Y + a / 3893.5;
            Z = Y - b / 1557.4;
        } else {
            const double f = (L + 16) / 116;
            X = std::pow(f + a / 500, 3);
            Y = f * f * f;
            Z = std::pow(f - b / 200, 3);
        }
        // The coefficients of each line add up to about 1, so L 100 with neutral chroma gives X =
        // Y = Z = 1 and white, 255 in all three. Colours outside the RGB range are clamped.
        d[bo] = Clamp8(RoundEven64((0.099 * X - 0.198 * Y + 1.099 * Z) * 255));
        d[1] = Clamp8(RoundEven64((-0.952 * X + 1.893 * Y + 0.059 * Z) * 255));
        d[ro] = Clamp8(RoundEven64((2.998 * X - 1.458 * Y - 0.541 * Z) * 255));
        c.Next();
    }
}

void TColorManager::RowYCC(const Row& row)
{
    Cursor c = row.src;
    const bool bgrOut = IsBGROrder(targetScheme_);
    const int ro = bgrOut ? 2 : 0, bo = bgrOut ? 0 : 2;
    const size_t tstep = (TargetOptions & cvAlpha) ? 4 : 3;
    const auto &t0 = chromaTables_[0], &t1 = chromaTables_[1], &t2 = chromaTables_[2], &t3 = chromaTables_[3];
    uint8_t* d = row.dst;
    uint8_t bit = 0x80;
    for (uint32_t x = 0; x < row.count; ++x, d += tstep, bit = NextMaskBit(bit)) {
        if (!(row.mask & bit))
            continue;
        const int32_t y = int32_t(c.Get(0));
        const size_t cb = c.Get(1), cr = c.Get(2);
        // The sums can leave 0..255 on either side, so they are clamped rather than cut to a byte.
        d[ro] = Clamp8(y + t0[cr]);
        d[1] = Clamp8(y + t3[cb] + t2[cr]);
        d[bo] = Clamp8(y + t1[cb]);
        c.Next();
    }
}

// Reads up to 256 colours. Formats 0 and 1 are interleaved bytes with 3 or 4 samples per entry, 2
// and 3 are byte planes, and 4 to 7 repeat this with 16-bit samples. bgrOrder matters only for
// interleaved data; planes come as red, green, blue, and a fourth sample or plane is ignored.
TColorPalette TColorManager::CreateColorPalette(std::span<const void* const> data, uint8_t dataFormat,
                                                uint32_t colorCount, bool bgrOrder)
{
    const bool planar = dataFormat == 2 || dataFormat == 3 || dataFormat == 6 || dataFormat == 7;
    if (dataFormat > 7 || data.size() < (planar ? 3u : 1u))
        throw EColorConversionError();
    uint32_t n = std::min<uint32_t>(colorCount, 256);
    // Entries the re-indexing below may reach but the data does not hold stay black.
    std::array<TPaletteEntry, 256> e{};
    const bool gamma = TargetOptions & cvApplyGamma;
    const bool swap = SourceOptions & cvByteSwap;
    auto g8 = [&](uint8_t v) { return gamma ? gammaTable_[v] : v; };
    auto w8 = [&](const uint8_t* q) {
        const uint32_t v = swap ? uint32_t(q[0] << 8 | q[1]) : uint32_t(q[0] | q[1] << 8);
        return g8(uint8_t(v * 255u / 65535u));
    };
    const bool wide = dataFormat >= 4;
    const size_t sb = wide ? 2 : 1;
    const auto* d0 = static_cast<const uint8_t*>(data[0]);
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t *qr, *qg, *qb;
        if (planar) {
            qr = static_cast<const uint8_t*>(data[0]) + i * sb;
            qg = static_cast<const uint8_t*>(data[1]) + i * sb;
            qb = static_cast<const uint8_t*>(data[2]) + i * sb;
        } else {
            const size_t stride = ((dataFormat & 1) ? 4 : 3) * sb;
            const uint8_t* q = d0 + i * stride;
            qr = bgrOrder ? q + 2 * sb : q;
            qg = q + sb;
            qb = bgrOrder ? q : q + 2 * sb;
        }
        e[i].peRed = wide ? w8(qr) : g8(*qr);
        e[i].peGreen = wide ? w8(qg) : g8(*qg);
        e[i].peBlue = wide ? w8(qb) : g8(*qb);
    }
    const uint8_t s = sourceBits_, t = targetBits_;
    // Follows the index scaling in RowIndexedGray: from 4 to 8 bits, source index 5 is written as
    // 85, and entry 85 here takes colour 85 * 15 / 255 = 5. The result then has as many entries as
    // the target depth allows, whatever colorCount was.
    if (t <= 8 && s <= 8 && s != t) {
        const uint32_t nt = 1u << t;
        // A second array is needed, since entries still to be read would otherwise be overwritten.
        std::array<TPaletteEntry, 256> r{};
        for (uint32_t i = 0; i < nt; ++i)
            r[i] = e[i * MaxOf(s) / MaxOf(t)];
        e = r;
        n = nt;
    }
    return TColorPalette(e.begin(), e.begin() + n);
}

// Builds an even gray ramp with one entry for each value of a target pixel, at most 256. At 4 bits
// the step is 17, so the entries run 0, 17, 34 up to 255.
TColorPalette TColorManager::CreateGrayscalePalette(bool minimumIsWhite)
{
    const int bits = std::min(int(targetBits_) * int(targetSamples_), 8);
    const uint32_t n = 1u << bits;
    const uint32_t step = 255 / (n - 1);
    const bool gamma = TargetOptions & cvApplyGamma;
    TColorPalette p(n);
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t v = uint8_t(i * step);
        if (gamma)
            v = gammaTable_[v];
        // Filling from the far end turns the ramp round, so that index 0 gets the brightest gray.
        TPaletteEntry& e = p[minimumIsWhite ? n - 1 - i : i];
        e.peRed = e.peGreen = e.peBlue = v;
    }
    return p;
}

// Expands PackBits data until either the input or the room in dest is used up. Short input leaves
// the rest of dest as it was.
void TPackbitsRLEDecoder::Decode(const void* source, void* dest, int32_t packedSize, int32_t unpackedSize)
{
    const auto* in = static_cast<const uint8_t*>(source);
    auto* out = static_cast<uint8_t*>(dest);
    while (packedSize > 0 && unpackedSize > 0) {
        // The control byte is signed: 0 to 127 announces k + 1 literal bytes, -1 to -127 repeats
        // the next byte 1 - k times, and -128 is skipped alone. For example FE 0A (hex) reads as
        // -2 and writes 0A three times.
        const int32_t k = int8_t(*in++);
        --packedSize;
        if (k >= 0) {
            // Limited by both sides, so a literal block cut short by the input yields just the
            // bytes present, possibly none.
            const int32_t n = std::min({k + 1, unpackedSize, packedSize});
            std::memcpy(out, in, size_t(n));
            in += n;
            out += n;
            packedSize -= n;
            unpackedSize -= n;
        } else if (k != -128) {
            // A run whose value byte lies past the input ends the data.
            if (packedSize == 0)
                break;
            const int32_t n = std::min(1 - k, unpackedSize);
            std::memset(out, *in++, size_t(n));
            --packedSize;
            out += n;
            unpackedSize -= n;
        }
    }
}

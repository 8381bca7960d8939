/*
 * Reads and writes JPEG 2000 pictures, as JP2 files or bare code streams, through the OpenJPEG
 * library. Callbacks connect the library to a TStream, with offsets counted from where the image
 * begins. Reading checks the signature, fills the parameters from the header, and for a full read
 * decodes and lets TPlane bring each component to 8 bits at picture size while rows go to the
 * bitmap. Writing copies the bitmap into the library's component arrays, then encodes with
 * settings passed as option text. Failures are reported by aborting the progress object.
 */
#include "codecs/Jpeg2000Codec.h"

#include "codecs/WriterCopies.h"
#include "imaging/CoreServices.h"
#include "imaging/ImagingGlobals.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEThreadPool.h"
#include "imaging/TIEView.h"
#include "imaging/TIOParamsVals.h"
#include "platform/core/ByteOrder.h"
#include "platform/core/Errors.h"
#include "platform/core/Streams.h"

#include <openjpeg.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <sstream>
#include <vector>

namespace {

using byteorder::Be32;

// A header that claims more samples than this and more than kSamplesPerByte for every byte of
// the stream is a damaged one, not a picture worth the gigabytes the library would allocate.
// (Even a nearly blank picture spends more than a bit per two thousand samples.)
constexpr int64_t kFreeSamples = int64_t(1) << 24;
// Example: a header claiming 100,000,000 samples is over the free limit and needs a stream of at
// least 48,828 bytes to be accepted.
constexpr int64_t kSamplesPerByte = 2048;

// ---------------------------------------------------------------------------------------------
// The library's stream over one of ours. Positions count from where the image starts. Nothing
// may be thrown through the library's C frames, so the callbacks catch everything.

struct TStreamBinding {
    // The library holds a plain pointer to this struct, so it has to be declared before the
    // library stream and so be destroyed after it.
    TStream* stream = nullptr;
    int64_t start = 0;
    // Once set it makes each later write callback report failure, and the writer looks at it again
    // at the end.
    bool failed = false;  // a short write
};

// The library takes -1 as the end of the data. A result of 0 would not say that, so reading
// nothing is turned into -1 as well.
OPJ_SIZE_T ReadCallback(void* buffer, OPJ_SIZE_T count, void* user)
{
    auto* b = static_cast<TStreamBinding*>(user);
    return CoreGuarded<OPJ_SIZE_T>("jpeg 2000", static_cast<OPJ_SIZE_T>(-1), [&]() -> OPJ_SIZE_T {
        const int64_t got = b->stream->Read(buffer, static_cast<int64_t>(count));
        return got > 0 ? static_cast<OPJ_SIZE_T>(got) : static_cast<OPJ_SIZE_T>(-1);
    });
}

OPJ_SIZE_T WriteCallback(void* buffer, OPJ_SIZE_T count, void* user)
{
    auto* b = static_cast<TStreamBinding*>(user);
    if (!CoreGuard("jpeg 2000", [&] { IEStreamWrite(*b->stream, b->failed, buffer, static_cast<int64_t>(count)); })) {
        // An exception counts as a failed write, because the library itself learns nothing more
        // than the return value.
        b->failed = true;
    }
    return b->failed ? static_cast<OPJ_SIZE_T>(-1) : count;
}

// The count may be negative, so the target is checked against the start of the image; a skip into
// data in front of it is refused.
OPJ_OFF_T SkipCallback(OPJ_OFF_T count, void* user)
{
    auto* b = static_cast<TStreamBinding*>(user);
    return CoreGuarded<OPJ_OFF_T>("jpeg 2000", -1, [&]() -> OPJ_OFF_T {
        const int64_t pos = b->stream->Position() + count;
        if (pos < b->start)
            return -1;
        b->stream->SetPosition(pos);
        return count;
    });
}

// The library's position 0 is binding.start, which lets an image sit behind other data in the same
// stream. Writing a JP2 depends on this too: the library seeks back to fill in a box length once
// the code stream is written.
OPJ_BOOL SeekCallback(OPJ_OFF_T pos, void* user)
{
    auto* b = static_cast<TStreamBinding*>(user);
    return CoreGuarded<OPJ_BOOL>("jpeg 2000", OPJ_FALSE, [&]() -> OPJ_BOOL {
        if (pos < 0)
            return OPJ_FALSE;
        b->stream->SetPosition(b->start + pos);
        return OPJ_TRUE;
    });
}

// Takes the library's messages and drops them; callers learn of failure from return values.
void Quiet(const char*, void*) {}

// These deleters let every early return below release the library's objects; unique_ptr does not
// call them for a null pointer.
struct TCodecDeleter {
    void operator()(opj_codec_t* c) const { opj_destroy_codec(c); }
};
struct TStreamDeleter {
    void operator()(opj_stream_t* s) const { opj_stream_destroy(s); }
};
struct TImageDeleter {
    void operator()(opj_image_t* i) const { opj_image_destroy(i); }
};
using TCodec = std::unique_ptr<opj_codec_t, TCodecDeleter>;
using TOpjStream = std::unique_ptr<opj_stream_t, TStreamDeleter>;
using TOpjImage = std::unique_ptr<opj_image_t, TImageDeleter>;

TOpjStream MakeStream(TStreamBinding& binding, bool input)
{
    // The library reads through a buffer of this size: no larger than a small file needs.
    const int64_t left = input ? binding.stream->Size() - binding.start : OPJ_J2K_STREAM_CHUNK_SIZE;
    // A 10,000-byte file gets a 10,000-byte buffer. The lower bound also covers an empty remainder
    // or a start past the end, where left is zero or negative.
    const auto buffer = static_cast<OPJ_SIZE_T>(std::clamp<int64_t>(left, 4096, OPJ_J2K_STREAM_CHUNK_SIZE));
    TOpjStream s(opj_stream_create(buffer, input ? OPJ_TRUE : OPJ_FALSE));
    if (!s)
        return s;
    // No free function is given, since the binding belongs to the caller's stack frame.
    opj_stream_set_user_data(s.get(), &binding, nullptr);
    if (input) {
        opj_stream_set_read_function(s.get(), ReadCallback);
        // Raised to 0 before the unsigned cast, or a start past the end would be announced as a
        // huge length. The library uses this length to judge how many bytes are left.
        const int64_t length = std::max<int64_t>(0, binding.stream->Size() - binding.start);
        opj_stream_set_user_data_length(s.get(), static_cast<OPJ_UINT64>(length));
    } else {
        opj_stream_set_write_function(s.get(), WriteCallback);
    }
    opj_stream_set_skip_function(s.get(), SkipCallback);
    opj_stream_set_seek_function(s.get(), SeekCallback);
    return s;
}

void Silence(opj_codec_t* codec)
{
    // All three handlers are replaced, so call this before the first step whose messages should
    // stay quiet.
    opj_set_info_handler(codec, Quiet, nullptr);
    opj_set_warning_handler(codec, Quiet, nullptr);
    opj_set_error_handler(codec, Quiet, nullptr);
}

// The library's own threads follow the process-wide worker count; with one worker it starts
// no thread at all.
void SetThreads(opj_codec_t* codec)
{
    // Counts above nine are cut to nine.
    if (IEGlobalCPUCount > 1)
        opj_codec_set_threads(codec, std::min(9, IEGlobalCPUCount));
}

// ---------------------------------------------------------------------------------------------
// Reading

enum class TModel { Gray, RGB, YCbCr, Unsupported };

// Colour difference to RGB, from Kr = 0.299, Kg = 0.587, Kb = 0.114, indexed by the 8-bit sample.
struct TYCbCrTables {
    std::array<int16_t, 256> redFromCr{}, blueFromCb{}, greenFromCr{}, greenFromCb{};
    TYCbCrTables()
    {
        for (int i = 0; i < 256; ++i) {
            // The neutral chroma value is 128. Example: Cr 228 gives r = 100, so red gains 140 and
            // green loses 71. Entries reach -227, which is why they are 16 bits wide.
            const double r = i - 128;
            redFromCr[i] = static_cast<int16_t>(std::lround(1.402 * r));
            blueFromCb[i] = static_cast<int16_t>(std::lround(1.772 * r));
            greenFromCr[i] = static_cast<int16_t>(-std::lround(0.714136 * r));
            greenFromCb[i] = static_cast<int16_t>(-std::lround(0.344136 * r));
        }
    }
};

const TYCbCrTables& YCbCr()
{
    // Built on the first call and constant from then on.
    static const TYCbCrTables tables;
    return tables;
}

// The colour model and the components that carry it (three for colour, the first for gray).
TModel ChooseModel(const opj_image_t* img, std::array<uint32_t, 3>& use)
{
    // Components marked as alpha are left out, so four components with the last one alpha count as
    // three colours.
    std::vector<uint32_t> colour;
    for (uint32_t i = 0; i < img->numcomps; ++i)
        if (img->comps[i].alpha == 0)
            colour.push_back(i);
    // When every component is marked as alpha they all count as colour. This keeps colour[0]
    // valid, given the caller's check that there is at least one component.
    if (colour.empty())
        for (uint32_t i = 0; i < img->numcomps; ++i)
            colour.push_back(i);
    // Gray repeats its one index three times, so callers can go through all of use without asking
    // for the model.
    use = {colour[0], colour[0], colour[0]};
    const bool three = colour.size() >= 3;
    if (three)
        use = {colour[0], colour[1], colour[2]};
    switch (img->color_space) {
    case OPJ_CLRSPC_GRAY:
        return TModel::Gray;
    case OPJ_CLRSPC_SRGB:
        return three ? TModel::RGB : TModel::Gray;
    case OPJ_CLRSPC_SYCC:
        return three ? TModel::YCbCr : TModel::Gray;
    case OPJ_CLRSPC_EYCC:
    case OPJ_CLRSPC_CMYK:
        return TModel::Unsupported;
    default:
        break;
    }
    // The library marks a CIE L*a*b* file by a profile of length 0.
    if (img->icc_profile_buf != nullptr && img->icc_profile_len == 0)
        return TModel::Unsupported;
    // A code stream does not say: one component is gray, three whose second and third are
    // subsampled are YCbCr, other colour RGB.
    if (!three)
        return TModel::Gray;
    // With four or more colour components the first three are taken as RGB, whatever their
    // subsampling.
    if (colour.size() != 3)
        return TModel::RGB;
    const opj_image_comp_t& c0 = img->comps[use[0]];
    const opj_image_comp_t& c1 = img->comps[use[1]];
    const opj_image_comp_t& c2 = img->comps[use[2]];
    // Example: steps of 1, 2 and 2 mean half-width chroma, which makes the picture YCbCr; equal
    // steps make it RGB.
    const bool subsampled = c1.dx != c0.dx || c1.dy != c0.dy || c2.dx != c0.dx || c2.dy != c0.dy;
    return subsampled ? TModel::YCbCr : TModel::RGB;
}

// TPlane relies on these ranges: a precision of 0 would shift a 32-bit value by 32, which is
// undefined, and a step of 0 would divide by zero.
bool UsableComponent(const opj_image_comp_t& c)
{
    return c.prec >= 1 && c.prec <= 32 && c.dx >= 1 && c.dy >= 1;
}

// One component as the picture's rows see it: for each picture column and row the sample at
// (coordinate - the component's top-left) / its step, 0 outside, brought to 8 bits.
class TPlane {
public:
    // The shift puts the sample's top bit at bit 31. For signed samples half the range is added
    // first, so an 8-bit -128 becomes 0 and 0 becomes 128.
    TPlane(const opj_image_t* img, const opj_image_comp_t& c, int32_t width)
        : c_(c), data_(c.data), shift_(32 - c.prec), add_(c.sgnd ? uint32_t(1) << (c.prec - 1) : 0)
    {
        // A component's origin is counted in its own steps; multiplying by the step gives its
        // place on the reference grid, where the picture's edges are.
        const int64_t left = int64_t(c.x0) * c.dx;
        // Direct means that the picture column is the sample index, which saves the lookup table.
        // All three conditions are needed: no subsampling, the same left edge and enough columns.
        direct_ = c.dx == 1 && left == img->x0 && c.w >= uint32_t(width);
        if (!direct_) {
            xIndex_.resize(static_cast<size_t>(width));
            for (int32_t x = 0; x < width; ++x) {
                // With a step of 2 and both origins at 0, columns 0 and 1 take sample 0, and
                // columns 2 and 3 take sample 1.
                const int64_t i = (int64_t(img->x0) + x - left) / c.dx;
                // A column outside the component falls back to index 0, so the component needs at
                // least one column; Read checks that before Convert runs.
                xIndex_[x] = i >= 0 && i < c.w ? static_cast<uint32_t>(i) : 0;
            }
        }
        top_ = int64_t(c.y0) * c.dy;
    }
    // Points at picture row y (reference grid row imageY).
    void SetRow(int64_t imageY)
    {
        // Rows follow the same rule as columns, with row 0 as the fallback. row_ is null until the
        // first call, so SetRow has to come before At or Row.
        const int64_t i = (imageY - top_) / c_.dy;
        row_ = data_ + static_cast<size_t>(i >= 0 && i < c_.h ? i : 0) * c_.w;
    }
    uint8_t At(int32_t x) const { return To8(row_[direct_ ? x : xIndex_[x]]); }
    // Keeps the top 8 bits of the sample: an unsigned 12-bit 4095 shifted left by 20 and right by
    // 24 gives 255, and 2048 gives 128.
    uint8_t To8(int32_t v) const { return static_cast<uint8_t>(((static_cast<uint32_t>(v) + add_) << shift_) >> 24); }
    // For unsigned 8-bit direct samples To8 just returns the low byte, so Convert may copy the
    // values without calling it.
    bool Plain8() const { return direct_ && shift_ == 24 && add_ == 0; }
    const int32_t* Row() const { return row_; }

private:
    // The component and its samples are borrowed from the decoded image, which has to outlive the
    // plane.
    const opj_image_comp_t& c_;
    const int32_t* data_;
    const int32_t* row_ = nullptr;
    uint32_t shift_;
    uint32_t add_;
    bool direct_ = false;
    int64_t top_ = 0;
    std::vector<uint32_t> xIndex_;
};

uint8_t ClampSample(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// Holds references for the length of one call. Read does the checks and the decoding, and Convert
// fills the bitmap.
class TJ2kReader {
public:
    TJ2kReader(TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params, TIEIOProgress& progress)
        : stream_(stream), bitmap_(bitmap), params_(params), progress_(progress)
    {
    }
    void Read(bool paramsOnly);

private:
    bool Convert(const opj_image_t* img, TModel model, const std::array<uint32_t, 3>& use);

    TStream& stream_;
    TIEBitmap* bitmap_;
    TIOParamsVals& params_;
    TIEIOProgress& progress_;
};

void TJ2kReader::Read(bool paramsOnly)
{
    // Both signature tests put the stream back where it was, so the position taken for the binding
    // below is still the first byte of the image.
    const bool jp2 = IsJp2Stream(stream_);
    if (!jp2 && !IsJ2kStream(stream_)) {
        progress_.Abort();
        return;
    }
    TStreamBinding binding{&stream_, stream_.Position(), false};
    const int64_t bytes = std::max<int64_t>(0, stream_.Size() - binding.start);
    TCodec codec(opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
    TOpjStream st = MakeStream(binding, true);
    opj_dparameters_t dp;
    opj_set_default_decoder_parameters(&dp);
    if (!codec || !st || !opj_setup_decoder(codec.get(), &dp)) {
        progress_.Abort();
        return;
    }
    Silence(codec.get());
    // The thread count has to be set after the decoder's setup and before the header is read.
    SetThreads(codec.get());
    opj_image_t* raw = nullptr;
    const bool header = opj_read_header(st.get(), codec.get(), &raw);
    // Wrapped before the result is looked at, so an image handed out by a failed header read is
    // freed too.
    TOpjImage img(raw);
    // The order of the edges is tested first because they are unsigned: x1 - x0 would wrap to a
    // large width if x1 were smaller.
    if (!header || !img || img->numcomps == 0 || img->x1 <= img->x0 || img->y1 <= img->y0 ||
        img->x1 - img->x0 > uint32_t(INT32_MAX) || img->y1 - img->y0 > uint32_t(INT32_MAX)) {
        progress_.Abort();
        return;
    }
    const auto width = static_cast<int32_t>(img->x1 - img->x0);
    const auto height = static_cast<int32_t>(img->y1 - img->y0);
    std::array<uint32_t, 3> use{};
    TModel model = ChooseModel(img.get(), use);
    if (model == TModel::Unsupported || !UsableComponent(img->comps[use[0]])) {
        progress_.Abort();
        return;
    }
    // These values come from the header alone, which is all that a parameters-only read needs; a
    // full read sets the depth and sample count again after decoding.
    params_.BITSPERSAMPLE = static_cast<int32_t>(img->comps[use[0]].prec);
    params_.SAMPLESPERPIXEL = model == TModel::Gray ? 1 : 3;
    params_.WIDTH = width;
    params_.HEIGHT = height;
    params_.SetDpiX(IEDefaultDpiX);
    params_.SetDpiY(IEDefaultDpiY);
    params_.FreeStoredPalette();
    if (paramsOnly)
        return;

    int64_t samples = 0;
    for (uint32_t i = 0; i < img->numcomps; ++i)
        samples += int64_t(img->comps[i].w) * img->comps[i].h;
    const int64_t pictureBytes = int64_t(width) * height * 3;
    // Tested before opj_decode, where the large allocations would happen. The picture size assumes
    // 3 bytes per pixel, even for one that ends up bilevel.
    if ((samples > kFreeSamples && samples / kSamplesPerByte > bytes) || pictureBytes > IEMaxPixelBytes) {
        progress_.Abort();
        return;
    }
    // A failure while finishing the stream rejects the picture as well, even if samples were
    // decoded.
    if (!opj_decode(codec.get(), st.get(), img.get()) || !opj_end_decompress(codec.get(), st.get())) {
        progress_.Abort();
        return;
    }
    // A palette or channel definitions of a JP2 may have changed the components: the record
    // describes what is shown.
    model = ChooseModel(img.get(), use);
    bool usable = model != TModel::Unsupported;
    // The header check covered the first component alone. Here each one in use needs sample data
    // and at least one row and column, which TPlane's fallback to index 0 depends on.
    for (uint32_t i : use)
        usable = usable && UsableComponent(img->comps[i]) && img->comps[i].data != nullptr &&
            img->comps[i].w > 0 && img->comps[i].h > 0;
    // Convert also returns false when the user aborted, so that case takes the same way out.
    if (!usable || !Convert(img.get(), model, use)) {
        progress_.Abort();
        return;
    }
    params_.BITSPERSAMPLE = static_cast<int32_t>(img->comps[use[0]].prec);
    params_.SAMPLESPERPIXEL = model == TModel::Gray ? 1 : 3;
}

bool TJ2kReader::Convert(const opj_image_t* img, TModel model, const std::array<uint32_t, 3>& use)
{
    const auto width = static_cast<int32_t>(img->x1 - img->x0);
    const auto height = static_cast<int32_t>(img->y1 - img->y0);
    // One-bit samples make a 1-bit bitmap for gray alone; a colour picture of that depth still
    // goes to 24 bits.
    const bool bilevel = model == TModel::Gray && img->comps[use[0]].prec == 1;
    // The size is read back after Allocate because the loops below write full rows of width
    // pixels.
    if (!bitmap_->Allocate(width, height, bilevel ? ie1bit : ie24BGR) || bitmap_->Width() != width ||
        bitmap_->Height() != height)
        return false;
    TPlane a(img, img->comps[use[0]], width);
    std::unique_ptr<TPlane> b, c;
    if (model != TModel::Gray) {
        b = std::make_unique<TPlane>(img, img->comps[use[1]], width);
        c = std::make_unique<TPlane>(img, img->comps[use[2]], width);
    }
    const TYCbCrTables& t = YCbCr();
    // The model is tested first: b and c are null for gray, and the short circuit keeps them from
    // being used.
    const bool plainRgb = model == TModel::RGB && a.Plain8() && b->Plain8() && c->Plain8();
    for (int32_t y = 0; y < height; ++y) {
        // TPlane works in reference grid rows, so a picture whose y0 is 10 starts at row 10, not
        // 0.
        const int64_t gy = int64_t(img->y0) + y;
        a.SetRow(gy);
        if (b) {
            b->SetRow(gy);
            c->SetRow(gy);
        }
        auto* out = static_cast<uint8_t*>(bitmap_->Scanline(y));
        if (bilevel) {
            // The pixel loop can only set bits, so the row has to start at zero. A width of 10
            // clears 2 bytes.
            std::memset(out, 0, static_cast<size_t>(width + 7) / 8);
            // The leftmost pixel is the highest bit: column 10 sets bit 0x20 of byte 1.
            for (int32_t x = 0; x < width; ++x)
                if (a.At(x) != 0)
                    out[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
        } else if (model == TModel::Gray) {
            for (int32_t x = 0; x < width; ++x, out += 3)
                out[0] = out[1] = out[2] = a.At(x);
        } else if (plainRgb) {
            // The library keeps samples as 32-bit integers, so even this short path narrows them
            // one by one; the bitmap wants blue first.
            const int32_t *r = a.Row(), *g = b->Row(), *bl = c->Row();
            for (int32_t x = 0; x < width; ++x, out += 3) {
                out[0] = static_cast<uint8_t>(bl[x]);
                out[1] = static_cast<uint8_t>(g[x]);
                out[2] = static_cast<uint8_t>(r[x]);
            }
        } else if (model == TModel::RGB) {
            for (int32_t x = 0; x < width; ++x, out += 3) {
                out[0] = c->At(x);
                out[1] = b->At(x);
                out[2] = a.At(x);
            }
        } else {
            // Example: l 100 with Cb 128 and Cr 228 gives red 240, green 29 and blue 100. With l
            // 200 red would be 340 and is clamped to 255.
            for (int32_t x = 0; x < width; ++x, out += 3) {
                const int l = a.At(x);
                const uint8_t cb = b->At(x), cr = c->At(x);
                out[0] = ClampSample(l + t.blueFromCb[cb]);
                out[1] = ClampSample(l + t.greenFromCb[cb] + t.greenFromCr[cr]);
                out[2] = ClampSample(l + t.redFromCr[cr]);
            }
        }
        // The product is formed in 64 bits, since a row number times 100 can pass the 32-bit
        // range.
        if (progress_.HasHandler())
            progress_.Report(static_cast<int32_t>(int64_t(y) * 100 / height));
        if (progress_.IsAborted())
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Writing

// The shortest decimal form of a rate, always with a point.
std::string RateText(double rate)
{
    char buffer[64];
    // to_chars ignores the locale, which keeps the decimal point a point, and it writes no
    // terminating zero, so the string is cut at r.ptr.
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, rate, std::chars_format::general, 15);
    return std::string(buffer, r.ptr);
}

// The encoder settings that the option text asks for.
void ApplyOptions(const std::string& options, opj_cparameters_t& p)
{
    // Words are split at white space, and a word that no branch knows is ignored, leaving the
    // setting as it was.
    std::istringstream words(options);
    std::string word;
    while (words >> word) {
        if (word.rfind("rate=", 0) == 0) {
            double rate = 0;
            const char* first = word.data() + 5;
            // Like RateText this ignores the locale, so the two agree on the text. A rate of 0.1
            // becomes a ratio of 10; 0, 1 or unreadable text leaves the lossless setting in place.
            const auto r = std::from_chars(first, word.data() + word.size(), rate);
            // A rate is the coded size as a fraction of the raw size; the library wants the ratio.
            if (r.ec == std::errc() && std::isfinite(rate) && rate > 0 && rate < 1)
                p.tcp_rates[0] = static_cast<float>(1.0 / rate);
        } else if (word == "prg=lrcp") {
            p.prog_order = OPJ_LRCP;
        } else if (word == "prg=rlcp") {
            p.prog_order = OPJ_RLCP;
        }
    }
}

}  // namespace

// Peeks at the first 12 bytes and restores the position whatever the outcome. The length is
// compared first, so a short stream fails before unread bytes of h are used.
bool IsJp2Stream(TStream& stream)
{
    const int64_t pos = stream.Position();
    uint8_t h[12];
    const int64_t got = stream.Read(h, 12);
    stream.SetPosition(pos);
    return got == 12 && Be32(h) == 12 && Be32(h + 4) == 0x6A502020 && Be32(h + 8) == 0x0D0A870A;
}

// The same kind of peek for a bare code stream, with four bytes; fewer than four is no match.
bool IsJ2kStream(TStream& stream)
{
    const int64_t pos = stream.Position();
    uint8_t h[4];
    const int64_t got = stream.Read(h, 4);
    stream.SetPosition(pos);
    return got == 4 && h[0] == 0xFF && h[1] == 0x4F && h[2] == 0xFF && h[3] == 0x51;
}

void ReadJpeg2000Stream(TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params, bool paramsOnly,
                        TIEIOProgress& progress)
{
    TJ2kReader reader(stream, bitmap, params, progress);
    reader.Read(paramsOnly);
}

// A rate of 0.1 with J2000_SCALABLEBY 1 gives "rate=0.1 prg=rlcp". Other values than 0 and 1 add
// no prg word, and the library's default order stays. ApplyOptions parses this text, so a change
// of wording has to be made in both.
std::string IEJ2000Options(const TIOParamsVals& params)
{
    std::string s = "rate=" + RateText(params.J2000_RATE);
    if (params.J2000_SCALABLEBY == 0)
        s += " prg=lrcp";
    else if (params.J2000_SCALABLEBY == 1)
        s += " prg=rlcp";
    return s;
}

void WriteJpeg2000Stream(TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params, int32_t format,
                         TIEIOProgress& progress)
{
    if (bitmap == nullptr || (bitmap->PixelFormat() != ie24BGR && bitmap->PixelFormat() != ie1bit) ||
        bitmap->Width() < 1 || bitmap->Height() < 1 || (format != ieJ2000FormatJP2 && format != ieJ2000FormatJ2K)) {
        progress.Abort();
        return;
    }
    const int32_t width = bitmap->Width();
    const int32_t height = bitmap->Height();
    TIEBitmap* src = bitmap;
    // When a copy is returned it replaces the source for the rest of the method, so flattened has
    // to stay alive until the rows have been read.
    std::unique_ptr<TIEBitmap> flattened = WriterCopyFlattened(bitmap);
    if (flattened)
        src = flattened.get();
    // Taken from src, not from bitmap, because the row loops read src. The two settings below are
    // changed in the caller's record.
    const bool bilevel = src->PixelFormat() == ie1bit;
    if (bilevel) {
        params.BITSPERSAMPLE = 1;
        params.J2000_COLORSPACE = 0;
    }
    // No image is made for a colour space the writer does not know.
    const int space = params.J2000_COLORSPACE;
    if (space > 2) {
        progress.Abort();
        return;
    }
    // Value 0 alone gives one gray component; the others that pass the check are written as three
    // components marked sRGB.
    const bool gray = space == 0;
    // A depth below 1 means 8, and anything above 16 is cut to 16.
    const uint32_t precision =
        static_cast<uint32_t>(params.BITSPERSAMPLE < 1 ? 8 : std::min<int32_t>(params.BITSPERSAMPLE, 16));
    const int64_t maxval = (int64_t(1) << precision) - 1;
    const uint32_t count = gray ? 1 : 3;
    std::array<opj_image_cmptparm_t, 3> cp{};
    for (uint32_t i = 0; i < count; ++i) {
        // A step of 1 in both directions: every component has full resolution, so row y starts at
        // y * width in each array.
        cp[i].dx = cp[i].dy = 1;
        cp[i].w = static_cast<OPJ_UINT32>(width);
        cp[i].h = static_cast<OPJ_UINT32>(height);
        cp[i].prec = precision;
        cp[i].sgnd = 0;
    }
    TOpjImage img(opj_image_create(count, cp.data(), gray ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB));
    if (!img) {
        progress.Abort();
        return;
    }
    // Creating the image sizes the components but not the picture area, which has to be set here
    // for the encoder.
    img->x0 = img->y0 = 0;
    img->x1 = static_cast<OPJ_UINT32>(width);
    img->y1 = static_cast<OPJ_UINT32>(height);

    const int32_t wR = IEGrayWeights[0], wG = IEGrayWeights[1], wB = IEGrayWeights[2];
    for (int32_t y = 0; y < height; ++y) {
        const auto* line = static_cast<const uint8_t*>(src->Scanline(y));
        const size_t at = static_cast<size_t>(y) * width;
        if (bilevel) {
            int32_t* o = img->comps[0].data + at;
            for (int32_t x = 0; x < width; ++x)
                o[x] = (line[x >> 3] >> (7 - (x & 7))) & 1;
        } else if (gray) {
            int32_t* o = img->comps[0].data + at;
            for (int32_t x = 0; x < width; ++x, line += 3) {
                // The weights are in hundredths and ordered red, green, blue, while the pixel is
                // stored blue first. The clamp below covers weights that do not add up to 100.
                const int32_t level = (line[2] * wR + line[1] * wG + line[0] * wB) / 100;
                o[x] = static_cast<int32_t>(std::clamp<int64_t>(level, 0, 255) * maxval / 255);
            }
        } else {
            int32_t* r = img->comps[0].data + at;
            int32_t* g = img->comps[1].data + at;
            int32_t* b = img->comps[2].data + at;
            for (int32_t x = 0; x < width; ++x, line += 3) {
                // Stretches 0..255 to the full range of the chosen depth: at 12 bits 255 becomes
                // 4095 and 128 becomes 2055, rounded down.
                r[x] = static_cast<int32_t>(line[2] * maxval / 255);
                g[x] = static_cast<int32_t>(line[1] * maxval / 255);
                b[x] = static_cast<int32_t>(line[0] * maxval / 255);
            }
        }
        if (progress.HasHandler())
            progress.Report(static_cast<int32_t>(int64_t(y) * 100 / height));
        // An abort here leaves the output stream untouched, since nothing is written before the
        // encoder starts.
        if (progress.IsAborted())
            return;
    }

    opj_cparameters_t p;
    opj_set_default_encoder_parameters(&p);
    p.tcp_numlayers = 1;
    p.tcp_rates[0] = 0;  // lossless unless a rate asks for less
    p.cp_disto_alloc = 1;
    // The reversible wavelet is what lets a rate of 0 restore the samples exactly; a given rate
    // cuts coded data instead.
    p.irreversible = 0;
    // The colour transform works on three components, so it is off for gray.
    p.tcp_mct = static_cast<char>(gray ? 0 : 1);
    // The lowest resolution level must keep at least one sample on each side.
    int levels = 1;
    // A shorter side of 5 gives 3 levels (5 >> 2 is 1, 5 >> 3 is 0); from 32 on the limit of 6 is
    // reached.
    while (levels < 6 && (std::min(width, height) >> levels) >= 1)
        ++levels;
    p.numresolution = levels;
    // Has to follow the defaults above, because it overwrites just the settings that the text
    // names.
    ApplyOptions(IEJ2000Options(params), p);

    // Writing begins at the current position, so whatever is already in the stream ahead of it is
    // kept.
    TStreamBinding binding{&stream, stream.Position(), false};
    TCodec codec(opj_create_compress(format == ieJ2000FormatJP2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
    TOpjStream st = MakeStream(binding, false);
    if (!codec || !st) {
        progress.Abort();
        return;
    }
    Silence(codec.get());
    bool ok = opj_setup_encoder(codec.get(), &p, img.get());
    // Comes after the encoder's setup and before compression starts, the window in which the
    // library accepts a thread count.
    if (ok)
        SetThreads(codec.get());
    // Each step runs only if the one before succeeded; ok carries the first failure down to the
    // end.
    ok = ok && opj_start_compress(codec.get(), img.get(), st.get());
    ok = ok && opj_encode(codec.get(), st.get());
    ok = ok && opj_end_compress(codec.get(), st.get());
    // The flag is tested along with the library's own result, so a short write aborts even if
    // every call reported success. Bytes already written stay in the stream.
    if (!ok || binding.failed)
        progress.Abort();
}

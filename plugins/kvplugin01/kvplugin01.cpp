// The optional camera RAW plug-in: one plug-in format ("IEX_" entry points, see
// imaging/IEPlugins.h) that recognises and decodes camera RAW files with LibRaw, reading the
// file through the host's stream callbacks.
//
// What a read gives back:
// - a parameters-only read: the image size (turned as the camera was held), 24-bit, no data;
// - RAW_HALFSIZE together with RAW_FOURCOLORRGB (a pair that means nothing to the decoder, as
//   a half-size decode does not interpolate) asks for the camera's embedded preview: its JPEG
//   bytes (the host decodes them and keeps them in the caller's capture stream), or its pixels
//   when the camera stored a bitmap; a file without a preview is decoded at half size instead;
// - otherwise the decoded image, 24-bit (8-bit gray for monochrome sensors), honouring
//   RAW_HALFSIZE, RAW_GAMMA, RAW_BRIGHT, RAW_REDSCALE, RAW_BLUESCALE, RAW_QUICKINTERPOLATE,
//   RAW_USEAUTOWB, RAW_USECAMERAWB, RAW_FOURCOLORRGB and RAW_AUTOADJUSTCOLORS.
// A file the decoder cannot read gives no data. RAW_CAMERA receives the camera's make and model.
#include "io/IEPlugins.h"

#include <libraw/libraw.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr int32_t kPixelFormat24 = 5;   // 24-bit colour
constexpr int32_t kPixelFormatGray = 3; // 8-bit gray
const char kDescription[] = "Camera RAW";
const char kExtensions[] = "CRW;CR2;CR3;DNG;NEF;RAW;PEF;RAF;X3F;BAY;ORF;SRF;ARW;RW2;SR2;MRW;DCR;SRW;NRW;RWL";

// Pointers may be null: TCallbackStream::valid() demands read and seek, and the optional ones are
// tested before they are called.
struct TCallbacks {
    TIEPluginProgressCallback progress = nullptr;
    TIEPluginStreamReadCallback read = nullptr;
    TIEPluginStreamSeekCallback seek = nullptr;
    TIEPluginStreamGetPosCallback getPos = nullptr;
    TIEPluginStreamGetSizeCallback getSize = nullptr;
    TIEPluginGetParamCallback getParam = nullptr;
    TIEPluginSetParamCallback setParam = nullptr;
    void* context = nullptr;
};

// One working context: the callbacks and the results of the last read.
struct TContext {
    TCallbacks cb;
    // IEX_GetInfo hands out the addresses of these fields, so a host that keeps one sees the
    // values change with the next read.
    int32_t width = 0;
    int32_t height = 0;
    int32_t pixelFormat = 0;
    int32_t fullWidth = 0;
    int32_t fullHeight = 0;
    int32_t flags = IEX_FLAG_READ | IEX_FLAG_THREADSAFE;  // each context has its own decoder
    int32_t needsExif = 1;
    int32_t formatCount = 1;
    void* writeData = nullptr;
    // Either pixels without padding between rows or, for an embedded preview, the bytes of a JPEG
    // file.
    std::vector<uint8_t> data;
};

// The host's stream as the decoder reads it, through a read-ahead buffer: the decoders fetch
// many single bytes.
class TCallbackStream : public LibRaw_abstract_datastream {
public:
    explicit TCallbackStream(const TCallbacks& cb) : cb_(cb)
    {
        // With no size callback, or a negative answer, the length is 0: eof() is then true from
        // the start and seek() cannot leave position 0.
        size_ = cb_.getSize != nullptr ? std::max<INT64>(0, cb_.getSize(cb_.context)) : 0;
    }

    int valid() override { return cb_.read != nullptr && cb_.seek != nullptr; }

    // Works like fread. Bytes come from the buffer while it covers pos_; otherwise a large
    // remainder is fetched directly and a small one refills the buffer, until all is read or the
    // host gives nothing more.
    int read(void* ptr, size_t size, size_t count) override
    {
        // The division keeps size * count below from overflowing.
        if (size == 0 || count == 0 || ptr == nullptr || count > SIZE_MAX / size)
            return 0;
        const size_t want = size * count;
        size_t done = 0;
        auto* out = static_cast<uint8_t*>(ptr);
        while (done < want) {
            // The buffer is matched by file position, so it stays usable after a seek: a short
            // jump back is served without asking the host.
            if (pos_ >= bufStart_ && pos_ < bufStart_ + static_cast<INT64>(buf_.size())) {
                const size_t at = static_cast<size_t>(pos_ - bufStart_);
                const size_t n = std::min(want - done, buf_.size() - at);
                std::memcpy(out + done, buf_.data() + at, n);
                done += n;
                pos_ += static_cast<INT64>(n);
                continue;
            }
            // With 64 KiB or more still wanted, the bytes go straight into the caller's memory.
            // The buffer is left alone and still holds the bytes from bufStart_.
            if (want - done >= kBufferSize) {
                const size_t n = Fetch(out + done, want - done);
                done += n;
                if (n == 0)
                    break;
                continue;
            }
            if (!Refill())
                break;
        }
        // Only whole items count: 10 bytes read for items of 4 give 2, though the position has
        // moved by all 10.
        return static_cast<int>(done / size);
    }

    int seek(INT64 offset, int whence) override
    {
        INT64 target = offset;
        if (whence == SEEK_CUR)
            target = pos_ + offset;
        else if (whence == SEEK_END)
            target = size_ + offset;
        // A target before the start is refused and the position kept. One past the end is moved
        // back to the end and reported as success.
        if (target < 0)
            return -1;
        pos_ = std::min(target, size_);
        return 0;
    }

    INT64 tell() override { return pos_; }
    INT64 size() override { return size_; }

    int get_char() override
    {
        uint8_t c = 0;
        return read(&c, 1, 1) == 1 ? c : -1;
    }

    // Works like fgets: the newline is kept and the text always terminated. With n = 4, "abcdef"
    // gives "abc" and the next call goes on at "d". Null means that no character was read.
    char* gets(char* s, int n) override
    {
        if (s == nullptr || n <= 0)
            return nullptr;
        int i = 0;
        while (i < n - 1) {
            const int c = get_char();
            if (c < 0)
                break;
            s[i++] = static_cast<char>(c);
            if (c == '\n')
                break;
        }
        s[i] = 0;
        return i > 0 ? s : nullptr;
    }

    // Reads one whitespace-delimited token and converts it as sscanf would.
    int scanf_one(const char* fmt, void* val) override
    {
        int c = get_char();
        while (c == ' ' || c == '\t' || c == '\n' || c == '\r')
            c = get_char();
        // Holds up to 31 characters and the terminator. The character that ends the token has been
        // read as well, so the position is already past it.
        char token[32];
        size_t n = 0;
        while (c >= 0 && c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != 0 && n < sizeof token - 1) {
            token[n++] = static_cast<char>(c);
            c = get_char();
        }
        token[n] = 0;
        if (n == 0)
            return EOF;
        return std::sscanf(token, fmt, val);
    }

    int eof() override { return pos_ >= size_; }
    void* make_jas_stream() override { return nullptr; }

private:
    static constexpr size_t kBufferSize = 65536;

    // Reads straight from the host at the current position.
    size_t Fetch(uint8_t* out, size_t count)
    {
        // The host's seek takes a 32-bit position.
        if (pos_ > INT32_MAX)
            return 0;
        // pos_ is the only position that seek() changes, so the host's stream is moved to it
        // before each fetch.
        cb_.seek(static_cast<int32_t>(pos_), cb_.context);
        size_t done = 0;
        while (done < count) {
            // The callback counts in 32 bits, so a larger request goes in steps of at most 1 GiB.
            const int32_t step = static_cast<int32_t>(std::min<size_t>(count - done, 1 << 30));
            const int32_t got = cb_.read(out + done, step, cb_.context);
            if (got <= 0)
                break;
            done += static_cast<size_t>(got);
            // A short answer ends this fetch; read() calls again if it still needs bytes.
            if (got < step)
                break;
        }
        pos_ += static_cast<INT64>(done);
        return done;
    }

    // Fills the buffer from the current position. At the end of the stream, or on a failed read,
    // the buffer is left empty and the result is false.
    bool Refill()
    {
        buf_.resize(kBufferSize);
        const INT64 start = pos_;
        const size_t got = Fetch(buf_.data(), kBufferSize);
        buf_.resize(got);
        bufStart_ = start;
        // Fetch() moved pos_ past the bytes it read, but nobody has consumed them yet, so the
        // position goes back to the start of the buffer.
        pos_ = start;
        return got > 0;
    }

    TCallbacks cb_;
    INT64 size_ = 0;
    INT64 pos_ = 0;
    INT64 bufStart_ = 0;
    std::vector<uint8_t> buf_;
};

// The record's parameters, read by keyword.
class TParams {
public:
    explicit TParams(const TCallbacks& cb) : cb_(cb) {}

    std::string Text(const char* name) const
    {
        if (cb_.getParam == nullptr)
            return {};
        // Filled with zeros, so a host that does not know the name and writes nothing yields an
        // empty text. The last byte is reset afterwards in case the host used the whole buffer.
        std::vector<char> buffer(IEX_PARAM_BUFFER_SIZE, 0);
        cb_.getParam(name, buffer.data(), cb_.context);
        buffer.back() = 0;
        return buffer.data();
    }
    bool Bool(const char* name) const
    {
        const std::string t = Text(name);
        // Any other text, an empty one included, means false.
        return t == "1" || t == "T" || t == "t" || t == "True" || t == "TRUE" || t == "true";
    }
    double Float(const char* name, double fallback) const
    {
        const std::string t = Text(name);
        double v = fallback;
        // from_chars takes a decimal point whatever the locale. It stops at the first character
        // that does not fit, so "2.2x" gives 2.2 and "1,5" gives 1; text without a leading number,
        // a leading blank included, gives the fallback.
        const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
        return r.ec == std::errc() ? v : fallback;
    }
    void Set(const char* name, const std::string& value) const
    {
        if (cb_.setParam != nullptr)
            cb_.setParam(name, value.c_str(), cb_.context);
    }

private:
    // A reference, so the callbacks must outlive this object.
    const TCallbacks& cb_;
};

// LibRaw's stages are single bits. The bit's position times 5 serves as the percentage: stage 16
// is bit 4 and reports 20, and from bit 20 on it stays at 100. A non-zero return would make LibRaw
// cancel the decode.
int ProgressHandler(void* data, enum LibRaw_progress stage, int, int)
{
    const auto* cb = static_cast<const TCallbacks*>(data);
    if (cb->progress != nullptr) {
        int bit = 0;
        for (unsigned s = static_cast<unsigned>(stage); s > 1; s >>= 1)
            ++bit;
        cb->progress(std::min(100, bit * 5), cb->context);
    }
    return 0;  // go on
}

void ClearResult(TContext& c)
{
    c.width = c.height = c.pixelFormat = c.fullWidth = c.fullHeight = 0;
    c.data.clear();
    // clear() alone would keep the memory of the last image for as long as the context lives.
    c.data.shrink_to_fit();
}

// Takes a processed 8-bit image (3 colours or 1) as the read's pixels.
bool TakeImage(TContext& c, const libraw_processed_image_t* img)
{
    // A null image, as a failed LibRaw call gives, is refused here, so callers need not test for
    // it. A refusal leaves the context as it was.
    if (img == nullptr || img->type != LIBRAW_IMAGE_BITMAP || img->bits != 8 || (img->colors != 3 && img->colors != 1) ||
        img->width == 0 || img->height == 0)
        return false;
    const size_t bytes = static_cast<size_t>(img->width) * img->height * img->colors;
    // The sizes must not claim more than the block holds, or the copy would read past its end.
    if (bytes > img->data_size)
        return false;
    c.data.assign(img->data, img->data + bytes);
    c.width = img->width;
    c.height = img->height;
    c.pixelFormat = img->colors == 3 ? kPixelFormat24 : kPixelFormatGray;
    return true;
}

// Stretches each channel so that its darkest and brightest thousandth reach 0 and 255.
void AutoAdjustColors(std::vector<uint8_t>& pixels, int channels)
{
    const size_t count = pixels.size() / static_cast<size_t>(channels);
    if (count == 0)
        return;
    for (int ch = 0; ch < channels; ++ch) {
        std::array<size_t, 256> hist{};
        for (size_t i = 0; i < count; ++i)
            ++hist[pixels[i * channels + ch]];
        // The number of pixels that may be passed over at each end: 2000 of 2 million. Below 1000
        // pixels it is 0, and the loops skip only levels that do not occur.
        const size_t cut = count / 1000;
        int low = 0, high = 255;
        for (size_t sum = 0; low < 255 && (sum += hist[low]) <= cut;)
            ++low;
        for (size_t sum = 0; high > 0 && (sum += hist[high]) <= cut;)
            --high;
        // A channel of a single level stays as it is; stretching it would divide by zero.
        if (high <= low)
            continue;
        // With low 10 and high 210, level 110 becomes 100 * 255 / 200 = 127. Levels outside that
        // range are clamped to 0 or 255.
        std::array<uint8_t, 256> map{};
        for (int v = 0; v < 256; ++v)
            map[v] = static_cast<uint8_t>(std::clamp((v - low) * 255 / (high - low), 0, 255));
        for (size_t i = 0; i < count; ++i)
            pixels[i * channels + ch] = map[pixels[i * channels + ch]];
    }
}

// Multiplies red and blue of the linear decoded image before the output curve.
void ScaleRedBlue(LibRaw& raw, double red, double blue)
{
    if (red == 1.0 && blue == 1.0)
        return;
    auto& s = raw.imgdata.sizes;
    ushort(*image)[4] = raw.imgdata.image;
    // A monochrome image has no red or blue to scale.
    if (image == nullptr || raw.imgdata.idata.colors < 3)
        return;
    const size_t count = static_cast<size_t>(s.iwidth) * s.iheight;
    for (size_t i = 0; i < count; ++i) {
        // Capped at the 16-bit maximum: 40000 at a factor of 2 becomes 65535.
        image[i][0] = static_cast<ushort>(std::min(65535.0, image[i][0] * red));
        image[i][2] = static_cast<ushort>(std::min(65535.0, image[i][2] * blue));
    }
}

// Puts the camera's stored preview into the context. False leaves the context untouched, so that
// ExecuteRead can go on to Decode().
bool EmbeddedPreview(TContext& c, LibRaw& raw)
{
    if (raw.unpack_thumb() != LIBRAW_SUCCESS)
        return false;
    const libraw_thumbnail_t& t = raw.imgdata.thumbnail;
    if (t.tformat == LIBRAW_THUMBNAIL_JPEG) {
        // The length is passed on in the 32-bit width field, so it has to fit there.
        if (t.thumb == nullptr || t.tlength < 4 || t.tlength > INT32_MAX)
            return false;
        c.data.assign(reinterpret_cast<const uint8_t*>(t.thumb), reinterpret_cast<const uint8_t*>(t.thumb) + t.tlength);
        // For a JPEG the width carries the number of bytes and the height the marker that tells
        // the host so: a preview of 150000 bytes reports width 150000. The real picture size stays
        // in fullWidth and fullHeight.
        c.width = static_cast<int32_t>(t.tlength);
        c.height = IEX_JPEG_STREAM;
        c.pixelFormat = kPixelFormat24;
        return true;
    }
    int err = 0;
    libraw_processed_image_t* img = raw.dcraw_make_mem_thumb(&err);
    const bool ok = TakeImage(c, img);
    // TakeImage() has copied the pixels, so LibRaw's block is released whether or not it was
    // accepted.
    LibRaw::dcraw_clear_mem(img);
    return ok;
}

// Sets LibRaw's options from the host's parameters, then unpacks, processes and copies the image.
// The options must be in place before dcraw_process(), which works by them.
void Decode(TContext& c, LibRaw& raw, const TParams& p)
{
    libraw_output_params_t& o = raw.imgdata.params;
    o.half_size = p.Bool("RAW_HALFSIZE") ? 1 : 0;
    double gamma = p.Float("RAW_GAMMA", 0.6);
    // A gamma that is no number or not positive would make no curve at all.
    if (!(gamma > 0.01 && gamma <= 10.0))
        gamma = 0.6;
    // LibRaw takes the exponent of the curve here, so smaller values brighten the midtones. The
    // slope of 0 below leaves out the linear part near black.
    o.gamm[0] = gamma;
    o.gamm[1] = 0;
    const double bright = p.Float("RAW_BRIGHT", 1.0);
    // NaN fails both comparisons and so becomes 1.0 too; the same holds for the scale factors
    // below.
    o.bright = static_cast<float>(bright > 0.01 && bright <= 100.0 ? bright : 1.0);
    // LibRaw's 0 is the fast bilinear interpolation, 3 the slower AHD.
    o.user_qual = p.Bool("RAW_QUICKINTERPOLATE") ? 0 : 3;
    o.use_auto_wb = p.Bool("RAW_USEAUTOWB") ? 1 : 0;
    o.use_camera_wb = p.Bool("RAW_USECAMERAWB") ? 1 : 0;
    o.four_color_rgb = p.Bool("RAW_FOURCOLORRGB") ? 1 : 0;
    // TakeImage() accepts 8-bit samples only.
    o.output_bps = 8;
    auto scale = [&](const char* name) {
        const double v = p.Float(name, 1.0);
        return v > 0.0 && v <= 100.0 ? v : 1.0;
    };
    const double red = scale("RAW_REDSCALE"), blue = scale("RAW_BLUESCALE");
    // Returning here leaves the data empty, which is how the host sees that the decode failed.
    if (raw.unpack() != LIBRAW_SUCCESS || raw.dcraw_process() != LIBRAW_SUCCESS)
        return;
    // This must stand between the two LibRaw calls: dcraw_process() leaves linear 16-bit values,
    // and dcraw_make_mem_image() applies the curve while reducing them to 8 bits.
    ScaleRedBlue(raw, red, blue);
    int err = 0;
    libraw_processed_image_t* img = raw.dcraw_make_mem_image(&err);
    const bool ok = TakeImage(c, img);
    LibRaw::dcraw_clear_mem(img);
    if (ok && p.Bool("RAW_AUTOADJUSTCOLORS"))
        AutoAdjustColors(c.data, c.pixelFormat == kPixelFormat24 ? 3 : 1);
}

// Reads the header for camera and size, then stops for a parameters-only read, takes the embedded
// preview or decodes. The old result is cleared first, so a failure cannot show the previous
// image.
void ExecuteRead(TContext& c, bool preview)
{
    ClearResult(c);
    // Declared before the decoder and so destroyed after it: LibRaw keeps a pointer to the stream
    // while it is open.
    TCallbackStream stream(c.cb);
    if (!stream.valid())
        return;
    auto raw = std::make_unique<LibRaw>(LIBRAW_OPTIONS_NONE);
    raw->set_progress_handler(ProgressHandler, &c.cb);
    if (raw->open_datastream(&stream) != LIBRAW_SUCCESS)
        return;
    const TParams p(c.cb);
    const libraw_iparams_t& id = raw->imgdata.idata;
    std::string camera = id.make;
    // Joined with a blank only when there is a make, so a model alone gets no leading blank.
    if (id.model[0] != 0)
        camera += (camera.empty() ? "" : " ") + std::string(id.model);
    p.Set("RAW_CAMERA", camera);
    const auto& s = raw->imgdata.sizes;
    // Bit 4 of flip marks a quarter turn, where width and height change places: 6000 x 4000 with
    // flip 6 is reported as 4000 x 6000. A half turn, flip 3, keeps them.
    const bool turned = (s.flip & 4) != 0;
    c.fullWidth = turned ? s.height : s.width;
    c.fullHeight = turned ? s.width : s.height;
    if (preview) {
        c.width = c.fullWidth;
        c.height = c.fullHeight;
        c.pixelFormat = id.colors == 1 ? kPixelFormatGray : kPixelFormat24;
        return;
    }
    // If no preview can be taken, Decode() reads the same two parameters in their ordinary sense,
    // which gives the half-size image.
    if (p.Bool("RAW_HALFSIZE") && p.Bool("RAW_FOURCOLORRGB") && EmbeddedPreview(c, *raw))
        return;
    Decode(c, *raw, p);
}

TContext* Ctx(TIEXHandle handle) { return static_cast<TContext*>(handle); }

}  // namespace

extern "C" {

__attribute__((visibility("default"))) TIEXHandle IEX_Initialize(int32_t)
{
    // Gives null when memory runs out. The entry points that take a handle accept null and then do
    // nothing.
    return new (std::nothrow) TContext;
}

__attribute__((visibility("default"))) void IEX_Finalize(TIEXHandle handle)
{
    delete Ctx(handle);
}

// The pointers lead into the context or to constant text, so the host must not free them. The one
// to the data holds only until the next read or IEX_Finalize.
__attribute__((visibility("default"))) void* IEX_GetInfo(TIEXHandle handle, int32_t code)
{
    TContext* c = Ctx(handle);
    if (c == nullptr)
        return nullptr;
    switch (code) {
    case IEX_INFO_WIDTH: return &c->width;
    case IEX_INFO_HEIGHT: return &c->height;
    case IEX_INFO_PIXELFORMAT: return &c->pixelFormat;
    case IEX_INFO_DATA: return c->data.empty() ? nullptr : c->data.data();
    case IEX_INFO_FULLWIDTH: return &c->fullWidth;
    case IEX_INFO_FULLHEIGHT: return &c->fullHeight;
    case IEX_INFO_FLAGS: return &c->flags;
    case IEX_INFO_DESCRIPTION: return const_cast<char*>(kDescription);
    case IEX_INFO_EXTENSIONS: return const_cast<char*>(kExtensions);
    case IEX_INFO_NEEDSEXIF: return &c->needsExif;
    case IEX_INFO_FORMATCOUNT: return &c->formatCount;
    default: return nullptr;
    }
}

// The format cannot be written: what a host sets is kept and not used.
__attribute__((visibility("default"))) void IEX_SetInfo(TIEXHandle handle, int32_t code, void* value)
{
    TContext* c = Ctx(handle);
    if (c == nullptr || value == nullptr)
        return;
    // Only the pointer is stored; the memory stays the host's.
    if (code == IEX_INFO_DATA)
        c->writeData = value;
}

__attribute__((visibility("default"))) void IEX_SetCallBacks(
    TIEXHandle handle, TIEPluginProgressCallback progress, TIEPluginStreamReadCallback read,
    TIEPluginStreamWriteCallback, TIEPluginStreamSeekCallback seek, TIEPluginStreamGetPosCallback getPos,
    TIEPluginStreamGetSizeCallback getSize, TIEPluginGetParamCallback getParam, TIEPluginSetParamCallback setParam,
    void* context)
{
    TContext* c = Ctx(handle);
    // The whole set is replaced, so a callback passed as null is no longer called. Until this has
    // been called, reads end at once without data.
    if (c != nullptr)
        c->cb = TCallbacks{progress, read, seek, getPos, getSize, getParam, setParam, context};
}

__attribute__((visibility("default"))) void IEX_ExecuteRead(TIEXHandle handle, int32_t preview)
{
    TContext* c = Ctx(handle);
    if (c == nullptr)
        return;
    // No exception may pass through the C interface into the host. Whatever was filled in before
    // it, such as sizes without pixels, is cleared.
    try {
        ExecuteRead(*c, preview != 0);
    } catch (...) {
        ClearResult(*c);
    }
}

__attribute__((visibility("default"))) void IEX_ExecuteWrite(TIEXHandle)
{
}

// Answers 1 when LibRaw recognises the file. Only the opening step runs, so damaged image data
// further on can still make a read fail. Reading starts at position 0 wherever the host's stream
// stands, and does not put it back afterwards.
__attribute__((visibility("default"))) int32_t IEX_ExecuteTry(TIEXHandle handle)
{
    TContext* c = Ctx(handle);
    if (c == nullptr)
        return 0;
    try {
        TCallbackStream stream(c->cb);
        if (!stream.valid())
            return 0;
        auto raw = std::make_unique<LibRaw>(LIBRAW_OPTIONS_NONE);
        return raw->open_datastream(&stream) == LIBRAW_SUCCESS ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

__attribute__((visibility("default"))) void IEX_AddParameter()
{
}

}  // extern "C"

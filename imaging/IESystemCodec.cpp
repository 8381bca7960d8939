/*
 * Connects an installable system codec backend to TIEBitmap, both for reading image files and for
 * smooth scaling. TIEWICReader gathers the encoded bytes, lets the backend open them and keeps the
 * resulting decoder; ReadFrame then has that decoder push rows into a TBitmapSink, which writes
 * them to the bitmap. WICResampleBitmap instead packs a whole bitmap into a frame, has the backend
 * scale it and unpacks the result. Both paths depend on the shared backend pointer and its
 * remembered availability, and calls into the backend run inside CoreGuardEntry, so a failure
 * there becomes an ordinary failed result.
 */
#include "imaging/IESystemCodec.h"

#include "imaging/CoreServices.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEBitmapPixels.h"
#include "imaging/TIOParamsVals.h"
#include "platform/core/Errors.h"
#include "platform/core/Streams.h"

#include <algorithm>
#include <cmath>
#include <cstring>

bool IEGlobalWICDecode = false;

namespace {

TIESystemCodecBackend* gBackend = nullptr;
// Tells "not asked yet" apart from "asked and unavailable"; gAvailable means something only once
// this is set.
bool gProbed = false;
bool gAvailable = false;

// Doubles as the list of accepted file types: nullptr makes both OpenStream and OpenBytes refuse
// before the backend is asked.
const char* FormatHint(int32_t fileType)
{
    switch (fileType) {
    case 1: return "tiff";
    case 2: return "gif";
    case 3: return "jpeg";
    case 5: return "bmp";
    case 6: return "ico";
    case 8: return "png";
    case 101: return "heif";
    default: return nullptr;
    }
}

// Limits are checked before the cast, since converting a double that does not fit an int32_t is
// undefined. A frame that states no resolution (0) gives 5, and 72.9 gives 72.
int32_t ClampDpi(double dpi)
{
    if (!(dpi >= 5))  // also NaN
        return 5;
    return dpi > 1000000 ? 1000000 : static_cast<int32_t>(dpi);
}

// Puts a frame's rows straight into the bitmap (and its alpha channel): colour rows are decoded
// in place, the others pass through one row of room.
class TBitmapSink : public TIESystemFrameSink {
public:
    explicit TBitmapSink(TIEBitmap* bitmap) : bitmap_(bitmap) {}

    // Sets up the bitmap and the row buffer from the frame's shape. begun_ is set last, so a
    // refused size or a failed allocation leaves Begun() false and ReadFrame treats the frame as
    // unread.
    bool Begin(const TIESystemFrame& shape) override
    {
        if (shape.width < 1 || shape.height < 1)
            return false;
        kind_ = shape.kind;
        width_ = shape.width;
        dpiX_ = shape.dpiX;
        dpiY_ = shape.dpiY;
        if (!bitmap_->Allocate(shape.width, shape.height, kind_ == TIESystemFrame::skBlackWhite ? ie1bit : ie24BGR))
            return false;
        // Taken after Allocate, so that the channel belongs to the bitmap in its new size.
        alpha_ = kind_ == TIESystemFrame::skColorAlpha ? bitmap_->GetAlphaChannel() : nullptr;
        if (kind_ == TIESystemFrame::skColorAlpha && alpha_ == nullptr)
            return false;
        // A row 100 pixels wide needs 400 bytes with alpha and 100 for black and white; plain
        // colour needs no buffer because Row hands out the bitmap's own line.
        if (kind_ != TIESystemFrame::skColor)
            row_.resize(static_cast<size_t>(width_) * (kind_ == TIESystemFrame::skColorAlpha ? 4 : 1));
        begun_ = true;
        return true;
    }

    // For the buffered kinds each row gets the same memory, so a row's content is lost once the
    // next one is written. That is why RowsKept is true for plain colour only.
    uint8_t* Row(int32_t y) override
    {
        return kind_ == TIESystemFrame::skColor ? static_cast<uint8_t*>(bitmap_->Scanline(y)) : row_.data();
    }

    bool RowsKept() const override { return kind_ == TIESystemFrame::skColor; }

    // Moves the buffered row to its place; plain colour rows are already there, so nothing is left
    // to do for them.
    void RowDone(int32_t y) override
    {
        if (kind_ == TIESystemFrame::skBlackWhite) {
            auto* out = static_cast<uint8_t*>(bitmap_->Scanline(y));
            std::memset(out, 0, static_cast<size_t>(bitmap_->RowLen()));
            // Packs bytes into bits, leftmost pixel in the highest bit: x = 10 sets 0x20 in byte
            // 1. The row was cleared first because bits are only ever added.
            for (int32_t x = 0; x < width_; ++x)
                if (row_[x] != 0)
                    out[x >> 3] |= static_cast<uint8_t>(0x80u >> (x & 7));
        } else if (kind_ == TIESystemFrame::skColorAlpha) {
            auto* out = static_cast<uint8_t*>(bitmap_->Scanline(y));
            auto* a = static_cast<uint8_t*>(alpha_->Scanline(y));
            const uint8_t* in = row_.data();
            for (int32_t x = 0; x < width_; ++x, in += 4) {
                std::memcpy(out + x * 3, in, 3);
                a[x] = in[3];
            }
        }
    }

    // Called once the frame is whole.
    void Finish()
    {
        if (alpha_ != nullptr)
            IESyncAlphaFull(alpha_);
    }

    bool Begun() const { return begun_; }
    double DpiX() const { return dpiX_; }
    double DpiY() const { return dpiY_; }

private:
    TIEBitmap* bitmap_;
    TIEBitmap* alpha_ = nullptr;
    TIESystemFrame::TKind kind_ = TIESystemFrame::skColor;
    int32_t width_ = 0;
    double dpiX_ = 0, dpiY_ = 0;
    bool begun_ = false;
    std::vector<uint8_t> row_;
};

}  // namespace

void IESetSystemCodec(TIESystemCodecBackend* backend)
{
    // The backend is only borrowed and has to outlive its use here. Resetting both flags makes the
    // next IsWicAvailable ask the new backend.
    gBackend = backend;
    gProbed = false;
    gAvailable = false;
}

TIESystemCodecBackend* IEGetSystemCodec() { return gBackend; }

bool IsWicAvailable()
{
    if (!gProbed) {
        // Set before the backend is asked, so a probe that fails inside the guard counts as
        // "unavailable" and is not repeated.
        gProbed = true;
        gAvailable = false;
        CoreGuardEntry("system codec", [&] { gAvailable = gBackend != nullptr && gBackend->Available(); });
    }
    return gAvailable;
}

// ---------------------------------------------------------------------------------------------

TIEWICReader::TIEWICReader() = default;
TIEWICReader::~TIEWICReader() { Close(); }

void TIEWICReader::Close() { decoder_.reset(); }

// Reads the rest of the stream into memory and passes it to OpenBytes. A size outside the limits
// leaves data empty, which OpenBytes refuses.
bool TIEWICReader::OpenStream(TStream& stream, int32_t fileType)
{
    Close();
    if (FormatHint(fileType) == nullptr || !IsWicAvailable())
        return false;
    const int64_t start = stream.Position();
    std::vector<uint8_t> data;
    const bool read = CoreGuardEntry("system codec", [&] {
        const int64_t size = stream.Size() - start;
        // Encoded data larger than the pixel limit cannot decode to anything we would keep.
        if (size <= 0 || size > IEMaxPixelBytes)
            return;
        data.resize(static_cast<size_t>(size));
        const int64_t got = stream.Read(data.data(), size);
        // A short read keeps only the bytes that arrived; a negative count is treated as none.
        data.resize(static_cast<size_t>(std::max<int64_t>(got, 0)));
    });
    // Done outside the guarded block, so the position is restored after a failed read too and the
    // caller can try another decoder from the same place.
    stream.SetPosition(start);
    return read && OpenBytes(std::move(data), fileType);
}

bool TIEWICReader::OpenBytes(std::vector<uint8_t> data, int32_t fileType)
{
    Close();
    const char* hint = FormatHint(fileType);
    if (hint == nullptr || data.empty() || !IsWicAvailable())
        return false;
    // The bytes are moved into the backend, so a failed open cannot be retried from data.
    if (!CoreGuardEntry("system codec", [&] { decoder_ = gBackend->Open(std::move(data), hint); }))
        decoder_.reset();
    return decoder_ != nullptr;
}

bool TIEWICReader::OpenFile(const std::filesystem::path& fileName, int32_t fileType)
{
    // Closed here as well, since a file that cannot be opened never reaches OpenStream and the
    // previous image would stay open.
    Close();
    return CoreGuarded("system codec", false, [&] {
        TFileStream file(fileName, fmOpenRead);
        return OpenStream(file, fileType);
    });
}

int32_t TIEWICReader::GetFrameCount()
{
    int32_t count = 0;
    CoreGuardEntry("system codec", [&] { count = decoder_ ? decoder_->FrameCount() : 0; });
    return count;
}

// Reads one frame through a sink that fills the bitmap directly. aborting is only ever set to
// true, so the caller has to clear it beforehand. On failure the bitmap ends as a 1 x 1 24-bit
// image without alpha, and params and the stored resolution keep their former values.
void TIEWICReader::ReadFrame(int32_t index, TIEBitmap* bitmap, bool& aborting, TIOParamsVals* params,
                             const TIEIOProgress* progress)
{
    if (!decoder_ || bitmap == nullptr) {
        aborting = true;
        return;
    }
    // The old picture and its alpha channel go first, so that an old channel cannot be taken for
    // part of the new frame.
    bitmap->RemoveAlphaChannel();
    bitmap->Allocate(1, 1, ie24BGR);
    TBitmapSink sink(bitmap);
    bool read = false;
    TIESystemGoOn goOn;
    // Without progress goOn stays empty, which tells the decoder there is nobody to ask.
    if (progress != nullptr)
        goOn = [progress](int32_t percent) {
            progress->Report(percent);
            return !progress->IsAborted();
        };
    // Begun() also turns down a decoder that reports success without having delivered a shape.
    CoreGuardEntry("system codec", [&] { read = decoder_->ReadFrame(index, sink, goOn) && sink.Begun(); });
    if (!read) {
        // As before the read: nothing half-decoded is taken for the picture.
        bitmap->RemoveAlphaChannel();
        bitmap->Allocate(1, 1, ie24BGR);
        aborting = true;
        return;
    }
    sink.Finish();
    dpiX_ = sink.DpiX();
    dpiY_ = sink.DpiY();
    if (params == nullptr)
        return;
    params->WIDTH = bitmap->Width();
    params->HEIGHT = bitmap->Height();
    // Only params receives clamped, whole values; DpiX() and DpiY() return what the frame stated,
    // which may be 0.
    params->SetDpiX(ClampDpi(dpiX_));
    params->SetDpiY(ClampDpi(dpiY_));
    if (bitmap->PixelFormat() == ie24BGR) {
        params->BITSPERSAMPLE = 8;
        params->SAMPLESPERPIXEL = bitmap->HasAlphaChannel() ? 4 : 3;
    } else if (bitmap->PixelFormat() == ie1bit) {
        params->BITSPERSAMPLE = 1;
        params->SAMPLESPERPIXEL = 1;
    }
}

// ---------------------------------------------------------------------------------------------

void WICResampleBitmap(TIEBitmap* source, TIEBitmap* dest, TIEBitmap* alpha, void* sender,
                       const TIEProgressEvent& onProgress)
{
    if (source == nullptr || dest == nullptr || !IsWicAvailable())
        return;
    CoreGuardEntry("system codec", [&] {
        const int32_t w = source->Width(), h = source->Height();
        const int32_t dw = dest->Width(), dh = dest->Height();
        if (w < 1 || h < 1 || dw < 1 || dh < 1)
            return;
        const TIEPixelFormat format = source->PixelFormat();
        // An alpha bitmap of another size is ignored, as its rows could not be paired with the
        // source pixels.
        const bool withAlpha = alpha != nullptr && alpha->Width() == w && alpha->Height() == h;
        TIESystemFrame in;
        in.kind = withAlpha ? TIESystemFrame::skColorAlpha : TIESystemFrame::skColor;
        in.width = w;
        in.height = h;
        const int bpp = withAlpha ? 4 : 3;
        in.pixels.resize(static_cast<size_t>(w) * h * bpp);
        std::vector<TRGB> row(static_cast<size_t>(w));
        for (int32_t y = 0; y < h; ++y) {
            IEGetRowAsRGB(source, y, row.data());
            // The cast comes first so that the whole product is computed in size_t and large
            // images do not overflow int.
            uint8_t* out = in.pixels.data() + static_cast<size_t>(y) * w * bpp;
            const uint8_t* a = withAlpha ? static_cast<const uint8_t*>(alpha->Scanline(y)) : nullptr;
            for (int32_t x = 0; x < w; ++x, out += bpp) {
                out[0] = row[x].b;
                out[1] = row[x].g;
                out[2] = row[x].r;
                if (a)
                    out[3] = a[x];
            }
        }
        TIESystemFrame scaled;
        if (!gBackend->Scale(in, dw, dh, scaled))
            return;
        const int sbpp = scaled.kind == TIESystemFrame::skColorAlpha ? 4 : 3;
        // The backend's answer is checked before dest is touched: kind, size and enough bytes, for
        // example 150 for 10 x 5 at 3 bytes per pixel. A rejected result thus leaves dest as it
        // was.
        if (scaled.kind == TIESystemFrame::skBlackWhite || scaled.width != dw || scaled.height != dh ||
            scaled.pixels.size() < static_cast<size_t>(dw) * dh * sbpp)
            return;
        const TIEPixelFormat outFormat = format == ie1bit || format == ie8gray ? format : ie24BGR;
        if (!dest->Allocate(dw, dh, outFormat))
            return;
        int32_t lastPercent = -1;
        for (int32_t y = 0; y < dh; ++y) {
            const uint8_t* p = scaled.pixels.data() + static_cast<size_t>(y) * dw * sbpp;
            auto* d = static_cast<uint8_t*>(dest->Scanline(y));
            if (outFormat == ie1bit)
                std::memset(d, 0, static_cast<size_t>(dest->RowLen()));
            // The step is sbpp, so an alpha byte in the scaled result is passed over and not
            // stored.
            for (int32_t x = 0; x < dw; ++x, p += sbpp) {
                if (outFormat == ie24BGR) {
                    std::memcpy(d + x * 3, p, 3);
                    continue;
                }
                // Weighted gray from blue, green, red order. Pure red gives 255 * 30 / 100 = 76,
                // which is below 128 and so stays black in a 1-bit destination.
                const int gray = (p[2] * 30 + p[1] * 59 + p[0] * 11) / 100;
                if (outFormat == ie8gray)
                    d[x] = static_cast<uint8_t>(gray);
                else if (gray >= 128)
                    d[x >> 3] |= static_cast<uint8_t>(0x80u >> (x & 7));
            }
            if (onProgress) {
                const int32_t percent = static_cast<int32_t>(static_cast<int64_t>(y) * 100 / dh);
                // Reports only changed percentages: 1000 rows lead to 100 calls, from 0 to 99.
                if (percent != lastPercent) {
                    lastPercent = percent;
                    onProgress(sender, percent);
                }
            }
        }
    });
}

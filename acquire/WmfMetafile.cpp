#include "acquire/WmfMetafile.h"

#include "imaging/TIEBitmap.h"

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <libwmf/api.h>
#include <libwmf/svg.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

// Metafiles are drawing instructions: anything this large is not one worth drawing.
constexpr qint64 kMaxMetafileBytes = 64 * 1024 * 1024;
// Rows drawn at once, so a large rendering needs only a band of extra memory.
constexpr int kBandRows = 256;

// libwmf keeps font state in process-wide tables.
std::mutex& WmfLock()
{
    static std::mutex lock;
    return lock;
}

class TWmfMetafile : public TIEMetafile {
public:
    explicit TWmfMetafile(const QByteArray& svg) : renderer_(svg) {}
    bool Valid() const { return renderer_.isValid(); }

    bool Draw(TIEBitmap& bitmap) override
    {
        const int w = bitmap.Width(), h = bitmap.Height();
        if (w <= 0 || h <= 0 || bitmap.PixelFormat() != ie24BGR)
            return false;
        const int rows = std::min(h, kBandRows);
        QImage band(w, rows, QImage::Format_RGB888);
        if (band.isNull())
            return false;
        for (int y0 = 0; y0 < h; y0 += rows) {
            const int n = std::min(rows, h - y0);
            for (int y = 0; y < n; ++y)
                BgrToRgb(static_cast<const uint8_t*>(bitmap.Scanline(y0 + y)), band.scanLine(y), w);
            {
                QPainter painter(&band);
                painter.setRenderHint(QPainter::Antialiasing, false);
                painter.translate(0, -y0);
                renderer_.render(&painter, QRectF(0, 0, w, h));
            }
            for (int y = 0; y < n; ++y)
                BgrToRgb(band.constScanLine(y), static_cast<uint8_t*>(bitmap.Scanline(y0 + y)), w);
        }
        return true;
    }

private:
    // The swap is its own inverse: it turns either order into the other.
    static void BgrToRgb(const uint8_t* src, uint8_t* dst, int width)
    {
        for (int x = 0; x < width; ++x, src += 3, dst += 3) {
            const uint8_t b = src[0];
            dst[1] = src[1];
            dst[0] = src[2];
            dst[2] = b;
        }
    }

    QSvgRenderer renderer_;
};

bool IsEnhancedMetafile(const QByteArray& data)
{
    // An EMF starts with its header record (type 1) carrying " EMF" at offset 40.
    return data.size() >= 44 && static_cast<uint8_t>(data[0]) == 1 && data[1] == 0 && data[2] == 0 && data[3] == 0 &&
           std::memcmp(data.constData() + 40, " EMF", 4) == 0;
}

// The SVG of the metafile at its own size in pixels, and that size.
bool WmfToSvg(QByteArray& data, QByteArray& svg, int32_t& width, int32_t& height)
{
    std::lock_guard guard(WmfLock());
    wmfAPI* api = nullptr;
    wmfAPI_Options options{};
    options.function = wmf_svg_function;
    const unsigned long flags = WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
    if (wmf_api_create(&api, flags, &options) != wmf_E_None) {
        if (api != nullptr)
            wmf_api_destroy(api);
        return false;
    }
    bool ok = false;
    wmfD_Rect bbox{};
    unsigned int w = 0, h = 0;
    if (wmf_mem_open(api, reinterpret_cast<unsigned char*>(data.data()), data.size()) == wmf_E_None) {
        const bool placeable = data.size() >= 4 && static_cast<uint8_t>(data[0]) == 0xD7 &&
                               static_cast<uint8_t>(data[1]) == 0xCD && static_cast<uint8_t>(data[2]) == 0xC6 &&
                               static_cast<uint8_t>(data[3]) == 0x9A;
        // A placeable file says how many units make an inch; in a plain one a unit is a pixel,
        // which the library counts as a point.
        const double resolution = placeable ? 96.0 : 72.0;
        if (wmf_scan(api, 0, &bbox) == wmf_E_None &&
            wmf_display_size(api, &w, &h, resolution, resolution) == wmf_E_None && w > 0 && h > 0 && w <= 1000000 &&
            h <= 1000000) {
            wmf_svg_t* device = WMF_SVG_GetData(api);
            device->out = wmf_stream_create(api, nullptr);
            device->width = w;
            device->height = h;
            // The frame in the player's units (points): a placeable file's own frame from its
            // top-left corner; a plain file has no frame but what it draws.
            if (placeable) {
                device->bbox.TL.x = 0;
                device->bbox.TL.y = 0;
                device->bbox.BR.x = static_cast<float>(w * 72.0 / 96.0);
                device->bbox.BR.y = static_cast<float>(h * 72.0 / 96.0);
            } else {
                device->bbox = bbox;
            }
            device->flags |= WMF_SVG_INLINE_IMAGES;
            if (device->out != nullptr) {
                const bool played = wmf_play(api, 0, &bbox) == wmf_E_None;
                char* buffer = nullptr;
                unsigned long length = 0;
                // The buffer belongs to the library's allocations, freed with it below.
                wmf_stream_destroy(api, device->out, &buffer, &length);
                if (played && buffer != nullptr) {
                    svg = QByteArray(buffer, static_cast<qsizetype>(length));
                    ok = true;
                }
            }
        }
        wmf_mem_close(api);
    }
    wmf_api_destroy(api);
    width = static_cast<int32_t>(w);
    height = static_cast<int32_t>(h);
    return ok;
}

}  // namespace

std::unique_ptr<TIEMetafile> IEOpenWmfMetafile(const std::filesystem::path& fileName)
{
    QFile file(QString::fromStdString(fileName.string()));
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxMetafileBytes || file.size() < 18)
        return nullptr;
    QByteArray data = file.readAll();
    if (IsEnhancedMetafile(data))
        return nullptr;
    QByteArray svg;
    int32_t width = 0, height = 0;
    if (!WmfToSvg(data, svg, width, height))
        return nullptr;
    auto metafile = std::make_unique<TWmfMetafile>(svg);
    if (!metafile->Valid())
        return nullptr;
    metafile->Width = width;
    metafile->Height = height;
    return metafile;
}

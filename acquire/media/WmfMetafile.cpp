#include "acquire/media/WmfMetafile.h"

#include "imaging/TIEBitmap.h"
#include "platform/core/LazyLibrary.h"
#include "platform/qt/MetafileModule.h"

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstring>

namespace {

// Metafiles are drawing instructions: anything this large is not one worth drawing.
constexpr qint64 kMaxMetafileBytes = 64 * 1024 * 1024;
// Rows drawn at once, so a large rendering needs only a band of extra memory. Few enough that the
// painter's fills stay under the size at which Qt hands a fill to its shared pool (on which the
// window's paints wait): the drawing runs on a worker.
constexpr int kBandRows = 24;

struct TMetafileModule {
    TWmfToSvg WmfToSvg = nullptr;
    TSvgOpen SvgOpen = nullptr;
    TSvgRender SvgRender = nullptr;
    TSvgClose SvgClose = nullptr;
};

// Null when the module or one of its entries is missing.
const TMetafileModule* MetafileModule()
{
    static const TMetafileModule* const loaded = []() -> const TMetafileModule* {
        static const std::string path = (IEProgramFolder() / kMetafileModuleFile).string();
        static TLazyLibrary module("metafiles", {path.c_str()});
        static TMetafileModule entries;
        if (!module.Open())
            return nullptr;
        const bool ok = module.Resolve(entries.WmfToSvg, kWmfToSvgEntry) &&
                        module.Resolve(entries.SvgOpen, kSvgOpenEntry) &&
                        module.Resolve(entries.SvgRender, kSvgRenderEntry) &&
                        module.Resolve(entries.SvgClose, kSvgCloseEntry);
        return ok ? &entries : nullptr;
    }();
    return loaded;
}

class TWmfMetafile : public TIEMetafile {
public:
    TWmfMetafile(const TMetafileModule& module, void* renderer) : module_(module), renderer_(renderer) {}
    ~TWmfMetafile() override { module_.SvgClose(renderer_); }
    TWmfMetafile(const TWmfMetafile&) = delete;
    TWmfMetafile& operator=(const TWmfMetafile&) = delete;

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
                module_.SvgRender(renderer_, painter, QRectF(0, 0, w, h));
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

    const TMetafileModule& module_;
    void* renderer_;
};

bool IsEnhancedMetafile(const QByteArray& data)
{
    // An EMF starts with its header record (type 1) carrying " EMF" at offset 40.
    return data.size() >= 44 && static_cast<uint8_t>(data[0]) == 1 && data[1] == 0 && data[2] == 0 && data[3] == 0 &&
           std::memcmp(data.constData() + 40, " EMF", 4) == 0;
}

// The SVG of the metafile at its own size in pixels, and that size.
}  // namespace

std::unique_ptr<TIEMetafile> IEOpenWmfMetafile(const std::filesystem::path& fileName)
{
    QFile file(QString::fromStdString(fileName.string()));
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxMetafileBytes || file.size() < 18)
        return nullptr;
    QByteArray data = file.readAll();
    if (IsEnhancedMetafile(data))
        return nullptr;
    const TMetafileModule* module = MetafileModule();
    if (module == nullptr)
        return nullptr;
    QByteArray svg;
    int32_t width = 0, height = 0;
    if (!module->WmfToSvg(data, svg, width, height))
        return nullptr;
    void* renderer = module->SvgOpen(svg);
    if (renderer == nullptr)
        return nullptr;
    auto metafile = std::make_unique<TWmfMetafile>(*module, renderer);
    metafile->Width = width;
    metafile->Height = height;
    return metafile;
}

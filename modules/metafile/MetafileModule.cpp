// Windows metafiles through libwmf into SVG, and SVG drawn by Qt's renderer: a module of its own,
// so that the program starts without these libraries.
#include "platform/qt/MetafileModule.h"

#include <QSvgRenderer>

#include <libwmf/api.h>
#include <libwmf/svg.h>

#include <cstdint>
#include <mutex>

namespace {

// libwmf keeps font state in process-wide tables.
std::mutex& WmfLock()
{
    static std::mutex lock;
    return lock;
}

}  // namespace

#define PLINDER_MODULE_ENTRY extern "C" __attribute__((visibility("default")))

PLINDER_MODULE_ENTRY bool PlinderWmfToSvg(QByteArray& data, QByteArray& svg, int32_t& width, int32_t& height)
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

PLINDER_MODULE_ENTRY void* PlinderSvgOpen(const QByteArray& svg)
{
    auto* renderer = new QSvgRenderer(svg);
    if (!renderer->isValid()) {
        delete renderer;
        return nullptr;
    }
    return renderer;
}

PLINDER_MODULE_ENTRY void PlinderSvgRender(void* renderer, QPainter& painter, const QRectF& bounds)
{
    static_cast<QSvgRenderer*>(renderer)->render(&painter, bounds);
}

PLINDER_MODULE_ENTRY void PlinderSvgClose(void* renderer)
{
    delete static_cast<QSvgRenderer*>(renderer);
}

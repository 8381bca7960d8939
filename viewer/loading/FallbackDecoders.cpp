// Decoders the viewer falls back on: the first frame of a GIF that the built-in reader could not
// decode (through the system codec), and PSD pictures read by their graphic class, handed to the
// view's I/O component as a BMP stream (so the record and an alpha channel come as for any BMP
// load), then marked with the viewer's PSD file type.
#include "viewer/loading/FallbackDecoders.h"
#include "platform/qt/FileNameBytes.h"

#include "codecs/GifCodec.h"
#include "imaging/IESystemCodec.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "io/IEFormats.h"
#include "io/ImageIO.h"
#include "io/PictureThroughBmp.h"
#include "platform/core/Streams.h"
#include "platform/qt/ErrorGuards.h"
#include "shell/FileHelpers.h"
#include "viewer/ViewerLog.h"
#include "views/ImageView.h"

#include <QFile>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// The format registry's id of multi-page PCX, which the viewer gives to PSD pictures.
constexpr int32_t kFileTypePsd = 19;

// Without a system codec nothing can decode the GIF: an empty picture stands in.
int32_t EmptyStandIn(TIEBitmap* bitmap)
{
    bitmap->RemoveAlphaChannel();
    bitmap->Allocate(1, 1, ie24BGR);
    return 1;
}

}  // namespace

int32_t LoadGifFrameWic(TStream& gif, TIEBitmap* bitmap, int32_t frameIndex, TIOParamsVals& params,
                        const std::atomic<bool>* abort)
{
    if (bitmap == nullptr)
        return 0;
    return GuardHandlerValue(lcViewer(), "LoadGifFrameWic", 0, [&] {
        if (!IsWicAvailable())
            return EmptyStandIn(bitmap);
        std::vector<uint8_t> frames;
        int32_t count = 0;
        if (!CopyGifFramesUpTo(gif, frameIndex, abort, frames, count))
            return 0;
        TIEWICReader reader;
        if (!reader.OpenBytes(std::move(frames), ioGIF))
            return 0;
        // The frames handed end with the one asked for, or with the file's last.
        const int32_t index = std::min(reader.GetFrameCount() - 1, std::max(0, frameIndex));
        bool aborting = false;
        reader.ReadFrame(index, bitmap, aborting, &params);
        if (aborting || bitmap->Width() < 2 || bitmap->Height() < 2 || (abort != nullptr && abort->load()))
            return 0;
        params.SetImageCount(count);
        return count;
    });
}

int32_t LoadGifFrameWic(const QString& path, TIEBitmap* bitmap, int32_t frameIndex, TIOParamsVals& params,
                        const std::atomic<bool>* abort)
{
    // The file is opened only for a system codec to read, and only when it is there.
    std::unique_ptr<TStream> file;
    if (bitmap != nullptr && IsWicAvailable()) {
        if (!WideFileExistsNoDir(path) ||
            !GuardHandler(lcViewer(), "LoadGifFrameWic",
                          [&] { file = std::make_unique<TFileStream>(FileSystemPath(path), fmOpenRead); }))
            return 0;
    }
    TMemoryStream none;
    return LoadGifFrameWic(file ? *file : none, bitmap, frameIndex, params, abort);
}

bool LoadPsdThroughPicture(TVaruzIrView* view, const QString& path)
{
    return LoadPsdThroughPicture(*view->GetIO(), path);
}

bool LoadPsdThroughPicture(TVaruzIrIO& io, const QString& path)
{
    return GuardHandlerValue(lcViewer(), "LoadPsdThroughPicture", false, [&] {
        if (!LoadPictureThroughBmp(io, FileSystemPath(path)))
            return false;
        io.Params().FILETYPE = kFileTypePsd;
        return true;
    });
}

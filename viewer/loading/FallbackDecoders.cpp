// Decoders the viewer falls back on: the first frame of a GIF that the built-in reader could not
// decode (through the system codec), and PSD pictures read by their graphic class, handed to the
// view's I/O component as a BMP stream (so the record and an alpha channel come as for any BMP
// load), then marked with the viewer's PSD file type.
#include "viewer/loading/FallbackDecoders.h"
#include "platform/qt/FileNameBytes.h"

#include "imaging/IESystemCodec.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "io/IEFormats.h"
#include "io/ImageIO.h"
#include "io/PictureThroughBmp.h"
#include "platform/qt/ErrorGuards.h"
#include "shell/FileHelpers.h"
#include "viewer/ViewerLog.h"
#include "views/ImageView.h"

#include <QFile>

#include <algorithm>

namespace {

// The format registry's id of multi-page PCX, which the viewer gives to PSD pictures.
constexpr int32_t kFileTypePsd = 19;

}  // namespace

int32_t LoadGifFrameWic(const QString& path, TIEBitmap* bitmap, int32_t frameIndex, TIOParamsVals& params)
{
    if (bitmap == nullptr)
        return 0;
    return GuardHandlerValue(lcViewer(), "LoadGifFrameWic", 0, [&] {
        if (IsWicAvailable()) {
            if (!WideFileExistsNoDir(path))
                return 0;
            TIEWICReader reader;
            if (!reader.OpenFile(FileSystemPath(path), ioGIF))
                return 0;
            const int32_t count = reader.GetFrameCount();
            frameIndex = std::min(count - 1, std::max(0, frameIndex));
            bool aborting = false;
            reader.ReadFrame(frameIndex, bitmap, aborting, &params);
            if (aborting || bitmap->Width() < 2 || bitmap->Height() < 2)
                return 0;
            params.SetImageCount(count);
            return count;
        }
        // Nothing can decode it: an empty picture stands in.
        bitmap->RemoveAlphaChannel();
        bitmap->Allocate(1, 1, ie24BGR);
        return 1;
    });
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

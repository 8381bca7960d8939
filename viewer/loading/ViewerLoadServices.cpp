// Loads single files into other windows' views (print, duplicate names, memory-card download),
// so that camera RAW and PSD files are read as the viewer reads them. Nothing here touches the
// frame's own view, caches or timers; failures leave the target view as the load left it.
#include "viewer/loading/ViewerLoadServices.h"
#include "platform/qt/FileNameBytes.h"


#include "shell/TProgramSettings.h"
#include "imaging/IEGeometry.h"
#include "imaging/AlphaChecks.h"
#include "platform/qt/ErrorGuards.h"
#include "imaging/IEGeometry.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "io/ImageIO.h"
#include "viewer/loading/PrefetchResample.h"
#include "viewer/ViewerFrameHelpers.h"
#include "viewer/ViewerLog.h"
#include "viewer/loading/CameraRawLoader.h"
#include "viewer/loading/FallbackDecoders.h"
#include "views/ImageView.h"

#include <QFile>
#include <QFileInfo>

namespace {

// Codes compared with the FILETYPE a load leaves in the view's parameters; they decide what
// becomes of an alpha channel.
constexpr int32_t kTypeTiff = 1, kTypeGif = 2, kTypeBmp = 5, kTypePng = 8, kTypeTga = 11;
constexpr int32_t kCrwCode = 20;

}  // namespace

// Both public loads call this ahead of their first GetIO(). A view that already has services keeps
// its own.
void TViewerLoadServices::HandServices(TVaruzIrView* view) const
{
    // Only before the view's I/O component exists: it is made with the services it finds.
    if (!view->IOServices)
        view->IOServices = services_;
}

// The upright flags go in before the load, and p refers to the view's own parameters, so the type
// and bit depth read from it afterwards are those of the file just loaded.
void TViewerLoadServices::GeneralLoadToView(const QString& path, TVaruzIrView* view)
{
    TIOParamsVals& p = view->GetIO()->Params();
    p.JPEG_ENABLEADJUSTORIENTATION = settings_.AutoOrientation;
    p.TiffAutoUpright = settings_.AutoOrientation;
    view->GetIO()->LoadFromFile(FileSystemPath(path));
    view->SetEnableAlphaChannel(p.BITSPERSAMPLE != 1);
    TIEBitmap* b = view->GetIEBitmap();
    // GIF, PNG and TIFF keep their alpha channel for the target view; what has none needs no more
    // work either.
    if (!b || !b->HasAlphaChannel() || p.FILETYPE == kTypeGif || p.FILETYPE == kTypePng || p.FILETYPE == kTypeTiff)
        return;
    // BMP and TGA lose the channel, while other types are flattened onto white (0xFFFFFF).
    if (p.FILETYPE == kTypeBmp || p.FILETYPE == kTypeTga)
        view->RemoveAlphaChannel(false);
    else
        IEFlattenAlphaOnColor(b, 0xFFFFFF, 0);
}

// Picks a reader by the path: PSD first, then camera RAW by its type code, then the general load.
// Nothing is returned, so a caller learns of a failure only from the view.
void TViewerLoadServices::LoadImageToView(const QString& path, TVaruzIrView* view, int32_t pageIndex)
{
    if (!view)
        return;
    HandServices(view);
    GuardHandler(lcViewer(), "LoadImageToView", [&] {
        TIOParamsVals& p = view->GetIO()->Params();
        // The reset comes before the page is set, or it would undo that choice; it also clears
        // what an earlier load left in a reused view.
        p.SetDefaultParams();
        // The parameters count pages from 0: page 3 becomes index 2, and 0 leaves the default.
        if (pageIndex > 0)
            p.SetImageIndex(pageIndex - 1);
        const QString ext = QFileInfo(path).suffix().toUpper();
        const int32_t raw = TCameraRawLoader::RawFileTypeCode(path);
        if (ext == QLatin1String("PSD")) {
            LoadPsdThroughPicture(view, path);
        } else if (raw > 0) {
            if (ext == QLatin1String("CRW"))
                raw_.LoadCrwRaw(view, path);
            else if (ext == QLatin1String("CR2"))
                raw_.LoadCr2Raw(view, path);
            else
                raw_.LoadRawThroughPlugin(view, path);
            // Written after the load, so that the RAW code stands whatever type the reader
            // recorded.
            view->GetIO()->Params().FILETYPE = raw;
        } else {
            GeneralLoadToView(path, view);
        }
        view->Update();
    });
}

// Gives the wanted size to the reader as a hint, then shrinks whatever came back if it is still
// too large. A smaller picture is never enlarged, and a width or height of 0 or less leaves the
// picture as read.
void TViewerLoadServices::LoadImageToViewSized(const QString& path, TVaruzIrView* view, int32_t width, int32_t height)
{
    if (!view)
        return;
    HandServices(view);
    GuardHandler(lcViewer(), "LoadImageToViewSized", [&] {
        TIOParamsVals& p = view->GetIO()->Params();
        p.JPEG_SCALE = 0;
        p.JPEG_DCTMETHOD = 1;
        p.WIDTH = width;
        p.HEIGHT = height;
        p.SetImageIndex(0);
        const QString ext = QFileInfo(path).suffix().toUpper();
        const int32_t raw = TCameraRawLoader::RawFileTypeCode(path);
        if (ext == QLatin1String("PSD")) {
            LoadPsdThroughPicture(view, path);
        } else if (raw == kCrwCode) {
            LoadCrwThumbnail(path, view);
            view->GetIO()->Params().FILETYPE = raw;
        } else if (raw > 0) {
            LoadRawThumbnail(path, view);
            view->GetIO()->Params().FILETYPE = raw;
        } else {
            GeneralLoadToView(path, view);
        }
        view->Update();
        TIEBitmap* b = view->GetIEBitmap();
        if (!b || width <= 0 || height <= 0)
            return;
        // 64-bit, so that the products below cannot overflow for large pictures.
        const int64_t w = b->Width(), h = b->Height();
        if (w == 0 || h == 0 || (w <= width && h <= height))
            return;
        // The count is of source pixels: from 480000, such as 800 x 600, speed wins over the finer
        // filter.
        const TResampleFilter filter = w * h >= 480000 ? rfFastLinear : rfLanczos3;
        int32_t nw, nh;
        // Compares the two aspect ratios without dividing. For 3000 x 4000 into 200 x 200, 600000
        // < 800000, so the height is the limit and the result is 150 x 200.
        if (w * height < h * width) {
            nh = height;
            nw = std::max<int32_t>(1, int32_t(std::nearbyint(double(w) * height / h)));
        } else {
            nw = width;
            // A very flat picture keeps at least one row: 10000 x 10 into 100 x 100 rounds to 0
            // and is raised to 1.
            nh = std::max<int32_t>(1, int32_t(std::nearbyint(double(h) * width / w)));
        }
        if (ResampleInPlace(*b, nw, nh, filter))
            view->Update();
    });
}

// Has a guard of its own, so after an error here the caller still sets the file type and updates
// the view. Without the plug-in the view is emptied rather than left with its former picture.
void TViewerLoadServices::LoadRawThumbnail(const QString& path, TVaruzIrView* view)
{
    GuardHandler(lcViewer(), "LoadRawThumbnail", [&] {
        if (!raw_.ProbeRawPlugin()) {
            view->ClearImage();
            return;
        }
        TIOParamsVals& p = view->GetIO()->Params();
        const TProgramSettings& s = settings_;
        p.JPEG_ENABLEADJUSTORIENTATION = true;
        p.TiffAutoUpright = true;
        // The settings hold thousandths as whole numbers: 450 becomes 0.45.
        p.RAW_GAMMA = s.RawGamma / 1000.0;
        p.RAW_BRIGHT = s.RawBrightness / 1000.0;
        p.RAW_REDSCALE = s.RawRed / 1000.0;
        p.RAW_BLUESCALE = s.RawBlue / 1000.0;
        p.RAW_QUICKINTERPOLATE = true;
        p.RAW_USEAUTOWB = s.RawAutoWhite;
        p.RAW_USECAMERAWB = s.RawCameraWhite;
        p.RAW_AUTOADJUSTCOLORS = false;
        p.RAW_FOURCOLORRGB = false;
        p.SetGetThumbnail(true);
        p.RAW_HALFSIZE = true;
        view->GetIO()->LoadFromFileByName(FileSystemPath(path));
        const int32_t orientation = p.EXIF_ORIENTATION;
        TIEBitmap* b = view->GetIEBitmap();
        // Read after the load, orientation 6 is turned by -90 and 8 by 90; other values get no
        // turn here.
        if ((orientation == 6 || orientation == 8) && b && b->Width() > 1) {
            IERotateBitmap(b, false, TRGB{0, 0, 0}, orientation == 6 ? -90 : 90);
        }
    });
}

void TViewerLoadServices::LoadCrwThumbnail(const QString& path, TVaruzIrView* view)
{
    GuardHandler(lcViewer(), "LoadCrwThumbnail", [&] {
        if (!raw_.ProbeRawPlugin()) {
            view->ClearImage();
            return;
        }
        // The picture comes first, then a second call on the same file fills the parameters under
        // the CRW code.
        view->GetIO()->LoadFromFileCIFF(FileSystemPath(path));
        view->GetIO()->ParamsFromFileFormat(FileSystemPath(path), kCrwCode);
    });
}

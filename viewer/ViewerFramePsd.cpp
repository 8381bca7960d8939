// PSD pictures in the viewer frame: read by their graphic class, handed to the view's I/O
// component as a BMP stream (so the record and an alpha channel come as for any BMP load), then
// marked with the frame's PSD file type.
#include "viewer/ViewerFrame.h"

#include "imaging/TIOParamsVals.h"
#include "io/ImageIO.h"
#include "platform/qt/ErrorGuards.h"
#include "viewer/ViewerLog.h"
#include "io/PictureThroughBmp.h"
#include "views/ImageView.h"

#include <QFile>

namespace {

// The format registry's id of multi-page PCX, which the frame gives to PSD pictures.
constexpr int32_t kFileTypePsd = 19;

}  // namespace

bool TFImageViewer::LoadPsdThroughPicture(TVaruzIrView* view, const QString& path)
{
    return GuardHandlerValue(lcViewer(), "LoadPsdThroughPicture", false, [&] {
        TVaruzIrIO* io = view->GetIO();
        if (!LoadPictureThroughBmp(*io, QFile::encodeName(path).toStdString()))
            return false;
        io->Params().FILETYPE = kFileTypePsd;
        return true;
    });
}

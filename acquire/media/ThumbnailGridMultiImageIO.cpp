// The thumbnail grid's multi-image I/O, made in the folder that holds the component: the grid sits
// below it and keeps it only as an owner, the record of an item and a progress hook.
#include "acquire/media/MultiImageIO.h"
#include "views/ThumbnailGrid.h"

TVaruzIrMIO* TVaruzIrMView::GetMIO()
{
    if (!fMIO) {
        auto mio = std::make_shared<TVaruzIrMIO>(this, IOServices);
        mio->OnProgress = fOnProgress;
        fMIORecord = [raw = mio.get()](int32_t Index) { return raw->GetParams(Index); };
        fMIOProgress = [raw = mio.get()](const TIEProgressEvent& handler) { raw->OnProgress = handler; };
        fMIO = std::move(mio);
    }
    return fMIO.get();
}

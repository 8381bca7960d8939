// The frame's side of the magnifier: the operations it calls back and the presses the frame
// keeps for itself.
#include "viewer/ViewerFrame.h"
#include "viewer/PictureDocument.h"
#include "viewer/loading/ViewerPrefetch.h"

#include "shell/TProgramSettings.h"
#include "viewer/display/Magnifier.h"
#include "viewer/input/ViewerCursors.h"
#include "views/ImageView.h"

#include <QPointer>
#include "viewer/display/ViewerZoom.h"

void TFImageViewer::BindMagnifier()
{
    TMagnifier* m = Magnifier();
    m->Reads = &Document().Reads();
    // The lens starts on the picture as it is; a full size still to come replaces its copy.
    m->FinishDeferredLoad = [this] {
        std::function<void()> renew;
        if (Prefetch().FullSizePending())
            renew = [lens = QPointer<TMagnifier>(Magnifier())] {
                if (lens && lens->MagnifierActive) {
                    lens->PrepareMagnifierBitmap(true);
                    lens->PaintPanel()->update();
                }
            };
        Prefetch().FinishDeferredLoad(false, false, true, std::move(renew));
    };
    m->ZoomAtPoint = [this](bool atMouse, QPoint p) { Zoom().ZoomAtPoint(atMouse, p.x(), p.y()); };
    m->ApplyBestFit = [this] { Zoom().ApplyBestFit(); };
    m->ComputeFitZoom = [this] { return Zoom().ComputeFitZoom(VaruzIr); };
    // The bottom strip steps through the list and a selection is dragged, not magnified.
    m->PressAllowed = [this](QPoint p) {
        if (Settings->BottomForNextPrev && p.y() >= VaruzIr->viewport()->height() - Cursors().NavigationZoneHeight())
            return false;
        return !Cursors().MouseInSelection();
    };
}

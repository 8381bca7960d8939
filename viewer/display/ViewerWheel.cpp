// The wheel over the picture: pages, steps through the folder, zooms or scrolls by the setting
// and the modifiers held. Also the mouse mode at a move: it follows the Shift and Ctrl keys as
// they are really held, so a missed or quick release never leaves the picture unable to be
// dragged.
#include "viewer/display/ViewerZoom.h"

#include "platform/qt/ErrorGuards.h"
#include "shell/InputHelpers.h"
#include "shell/MainWindowHost.h"
#include "shell/TProgramSettings.h"
#include "shell/UiHelpers.h"
#include "viewer/display/TiffPages.h"
#include "viewer/ViewerPeers.h"
#include "viewer/ViewerSurface.h"
#include "viewer/input/KeyCommands.h"
#include "viewer/ViewerLog.h"
#include "views/ImageView.h"

void TViewerZoom::HookWheel()
{
    View()->OnMouseMove = [this](TVaruzIrView*, TIEShiftState shift, int32_t, int32_t) {
        VaruzIrMouseMoveMode(shift.Keys);
    };
    View()->OnMouseWheelDown = [this](TVaruzIrView* sender, TIEShiftState shift, QPoint, bool& handled) {
        VaruzIrMouseWheel(sender, shift.Keys, false, handled);
    };
    View()->OnMouseWheelUp = [this](TVaruzIrView* sender, TIEShiftState shift, QPoint, bool& handled) {
        VaruzIrMouseWheel(sender, shift.Keys, true, handled);
    };
}

void TViewerZoom::VaruzIrMouseWheel(TVaruzIrView* sender, Qt::KeyboardModifiers keys, bool up, bool& handled)
{
    if ((surface_.Host() && !surface_.Host()->FormReady()) || wheelBusy_ || (sender != nullptr && !View()->hasFocus()))
        return;
    // A step processes events, through which another wheel event could arrive.
    wheelBusy_ = true;
    GuardHandler(lcViewer(), "VaruzIrMouseWheel", [&] {
        const Qt::KeyboardModifiers mods = keys & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
        const int32_t function = Settings().MouseWheelFunction;
        if (mods.testFlag(Qt::ShiftModifier)) {
            if (up)
                peers_.Pages().PreviousPage();
            else
                peers_.Pages().NextPage();
        } else if (mods == Qt::ControlModifier || function == 2) {
            if (up)
                ZoomIn(true);
            else
                ZoomOut(true);
        } else if (!mods.testFlag(Qt::AltModifier) && function != 0) {
            FlushMouseMessages();
            if (up)
                peers_.KeyCommands().StepBack(false);
            else
                peers_.KeyCommands().StepForward(false);
        } else {
            const int32_t step = ScaleByDpi(100);
            View()->SetViewY(View()->ScrollOriginY() + (up ? -step : step));
        }
    });
    handled = true;
    peers_.Pages().SetKeepFirstPage(false);
    wheelBusy_ = false;
}

void TViewerZoom::VaruzIrMouseMoveMode(Qt::KeyboardModifiers keys)
{
    if (surface_.Host() && !surface_.Host()->FormReady())
        return;
    const TIEMouseInteract mode = View()->MouseInteract();
    const bool ctrlMode = mode == TIEMouseInteract{miSelectZoom} || mode == TIEMouseInteract{miSelect} ||
                          mode == TIEMouseInteract{miSelectCircle} || mode == TIEMouseInteract{miSelectPolygon} ||
                          View()->Cursor() == crMyCross;
    if ((!keys.testFlag(Qt::ControlModifier) && ctrlMode) ||
        (!keys.testFlag(Qt::ShiftModifier) && mode == TIEMouseInteract{miZoom}))
        View()->SetMouseInteract({miScroll});
}

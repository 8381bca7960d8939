// The wheel over the picture: pages, steps through the folder, zooms or scrolls by the setting
// and the modifiers held.
#include "viewer/UImageFrame.h"

#include "app/TMForm.h"
#include "app/TProgramSettings.h"
#include "app/TobrelUtils.h"
#include "views/varuzirview.h"

// Routes both wheel directions of the view into one handler, which chooses between paging,
// zooming, stepping through the folder and scrolling. Modifiers are weighed together with the
// MouseWheelFunction setting, and the order of the branches is the precedence, with Shift first.
// WheelBusy spans the whole action, so a nested event is dropped rather than starting a second
// step.
void TFImageViewer::HookWheel()
{
    VaruzIr->OnMouseWheelDown = [this](TVaruzIrView* sender, TIEShiftState shift, QPoint, bool& handled) {
        VaruzIrMouseWheel(sender, shift.Keys, false, handled);
    };
    VaruzIr->OnMouseWheelUp = [this](TVaruzIrView* sender, TIEShiftState shift, QPoint, bool& handled) {
        VaruzIrMouseWheel(sender, shift.Keys, true, handled);
    };
}

void TFImageViewer::VaruzIrMouseWheel(TVaruzIrView* sender, Qt::KeyboardModifiers keys, bool up, bool& handled)
{
    // A null sender skips the focus check. On this early return the caller's handled flag is left
    // as it was.
    if ((MForm && !MForm->FormReady) || WheelBusy || (sender != nullptr && !VaruzIr->hasFocus()))
        return;
    // A step processes events, through which another wheel event could arrive.
    WheelBusy = true;
    try {
        const Qt::KeyboardModifiers mods = keys & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
        const int32_t function = Settings->MouseWheelFunction;
        if (mods.testFlag(Qt::ShiftModifier)) {
            if (up)
                PreviousPage();
            else
                NextPage();
        } else if (mods == Qt::ControlModifier || function == 2) {
            // Ctrl must be the sole modifier unless the setting is 2: with setting 1, Ctrl+Alt
            // falls through to scrolling.
            if (up)
                ZoomIn(true);
            else
                ZoomOut(true);
        } else if (!mods.testFlag(Qt::AltModifier) && function != 0) {
            FlushMouseMessages();
            if (up)
                StepBack(false);
            else
                StepForward(false);
        } else {
            const int32_t step = ScaleByDpi(100);
            VaruzIr->SetViewY(VaruzIr->ScrollOriginY() + (up ? -step : step));
        }
    } catch (...) {
    }
    handled = true;
    KeepFirstPage = false;
    WheelBusy = false;
}

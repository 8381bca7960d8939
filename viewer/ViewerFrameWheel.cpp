// The wheel over the picture: pages, steps through the folder, zooms or scrolls by the setting
// and the modifiers held. Also the mouse mode at a press and a move: it follows the Shift and
// Ctrl keys as they are really held, so a missed or quick release never leaves the picture
// unable to be dragged.
#include "viewer/ViewerFrame.h"

#include "shell/MainWindowHost.h"
#include "shell/TProgramSettings.h"
#include "shell/InputHelpers.h"
#include "shell/UiHelpers.h"
#include "platform/qt/ErrorGuards.h"
#include "viewer/ViewerLog.h"
#include "viewer/TiffPages.h"
#include "views/ImageView.h"

void TFImageViewer::HookWheel()
{
    VaruzIr->OnMouseDown = [this](TVaruzIrView*, Qt::MouseButton button, TIEShiftState shift, int32_t, int32_t) {
        VaruzIrMouseDownMode(button, shift.Keys);
    };
    VaruzIr->OnMouseMove = [this](TVaruzIrView*, TIEShiftState shift, int32_t, int32_t) {
        VaruzIrMouseMoveMode(shift.Keys);
    };
    VaruzIr->OnMouseWheelDown = [this](TVaruzIrView* sender, TIEShiftState shift, QPoint, bool& handled) {
        VaruzIrMouseWheel(sender, shift.Keys, false, handled);
    };
    VaruzIr->OnMouseWheelUp = [this](TVaruzIrView* sender, TIEShiftState shift, QPoint, bool& handled) {
        VaruzIrMouseWheel(sender, shift.Keys, true, handled);
    };
}

void TFImageViewer::VaruzIrMouseWheel(TVaruzIrView* sender, Qt::KeyboardModifiers keys, bool up, bool& handled)
{
    if ((Host() && !Host()->FormReady()) || WheelBusy || (sender != nullptr && !VaruzIr->hasFocus()))
        return;
    // A step processes events, through which another wheel event could arrive.
    WheelBusy = true;
    GuardHandler(lcViewer(), "VaruzIrMouseWheel", [&] {
        const Qt::KeyboardModifiers mods = keys & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
        const int32_t function = Settings->MouseWheelFunction;
        if (mods.testFlag(Qt::ShiftModifier)) {
            if (up)
                pages_->PreviousPage();
            else
                pages_->NextPage();
        } else if (mods == Qt::ControlModifier || function == 2) {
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
    });
    handled = true;
    KeepFirstPage = false;
    WheelBusy = false;
}

void TFImageViewer::VaruzIrMouseDownMode(Qt::MouseButton button, Qt::KeyboardModifiers keys)
{
    if (Host() && !Host()->FormReady())
        return;
    GuardHandler(lcViewer(), "VaruzIrMouseDownMode", [&] {
        const TIEMouseInteract mode = VaruzIr->MouseInteract();
        const bool plain = mode.Empty() || mode == TIEMouseInteract{miScroll};
        const bool modifier = keys & (Qt::ShiftModifier | Qt::ControlModifier);
        const int32_t click = Settings->MouseClick2Function;
        // Modes that step on a click drag on a plain press; "no action" always drags.
        if ((click >= 2 && click <= 4 && !modifier) || click == 5) {
            if (mode != TIEMouseInteract{miScroll})
                VaruzIr->SetMouseInteract({miScroll});
            return;
        }
        if (!plain || button != Qt::LeftButton)
            return;
        const double zoom = VaruzIr->ZoomPercent();
        const bool fits = ComputeFitZoomAlways(VaruzIr) + 0.00001 >= zoom;
        if (VaruzIr->IsEmpty() || zoom > MagnifierFactor() * 100 || !fits)
            VaruzIr->SetMouseInteract({miScroll});
    });
}

void TFImageViewer::VaruzIrMouseMoveMode(Qt::KeyboardModifiers keys)
{
    if (Host() && !Host()->FormReady())
        return;
    GuardHandler(lcViewer(), "VaruzIrMouseMoveMode", [&] {
        const TIEMouseInteract mode = VaruzIr->MouseInteract();
        const bool ctrlMode = mode == TIEMouseInteract{miSelectZoom} || mode == TIEMouseInteract{miSelect} ||
                              mode == TIEMouseInteract{miSelectCircle} || mode == TIEMouseInteract{miSelectPolygon} ||
                              VaruzIr->Cursor() == crMyCross;
        if ((!keys.testFlag(Qt::ControlModifier) && ctrlMode) ||
            (!keys.testFlag(Qt::ShiftModifier) && mode == TIEMouseInteract{miZoom}))
            VaruzIr->SetMouseInteract({miScroll});
    });
}

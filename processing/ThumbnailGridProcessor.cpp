// The thumbnail grid's processing component, made in the folder that holds the component: the grid
// sits below it and keeps it only as an owner and a progress hook.
#include "processing/ImageProcessor.h"
#include "views/ThumbnailGrid.h"

TVaruzIrProc* TVaruzIrMView::GetProc()
{
    if (!fProc) {
        auto proc = std::make_shared<TVaruzIrProc>();
        proc->SetAttachedVaruzIr(this);
        proc->OnProgress = fOnProgress;
        fProcProgress = [raw = proc.get()](const TIEProgressEvent& handler) { raw->OnProgress = handler; };
        fProc = std::move(proc);
    }
    return fProc.get();
}

/*
 * Completes a set of import sources with the viewer's extensions and a callback that opens an
 * imported picture, then runs the import window on it. The system's devices are just one such set;
 * a caller can pass others.
 */
#include "app/ImportWindowLaunch.h"

#include "processing/ImageProcessor.h"
#include "viewer/files/FileDrop.h"
#include "viewer/editing/ToolWindowLaunch.h"
#include "viewer/files/ViewerExtensions.h"
#include "viewer/editing/ToolWindowLauncher.h"
#include "viewer/ViewerFrame.h"

#include <QTimer>

void OpenImportWindow(const TToolWindowRequest& r)
{
    TImportHost sources;
    sources.Volumes = SystemImportVolumes;
    sources.Cameras = IEDetectCameras;
    OpenImportWindowOn(r, std::move(sources));
}

void OpenImportWindowOn(const TToolWindowRequest& r, TImportHost host)
{
    TFImageViewer* frame = r.Frame;
    host.ViewableExtensions = ViewerExtensionList();
    // The callback keeps the bare frame pointer, so the frame must outlive it; with a null frame
    // it does nothing.
    host.OpenImported = [frame](const QString& file) {
        if (frame == nullptr || frame->FileDrop() == nullptr)
            return;
        // The imported pictures' folder replaces what the undo steps were made on.
        TVaruzIrProc& undo = frame->Undo();
        if (undo.UndoCount() > 0 || undo.RedoCount() > 0) {
            undo.ClearAllUndo();
            undo.ClearAllRedo();
        }
        frame->FileDrop()->OpenSoon(file);
    };
    TDownloadMemoryCard window(r.Owner, host);
    if (frame != nullptr)
        frame->Tools().RunModalOwned(&window);
    else
        window.exec();
}

// The quick colour effects on the shown picture, the print and e-mail commands, and the menu
// commands that the tool windows' launcher (ToolWindowLauncher.cpp) carries out.
#include "viewer/ViewerFrame.h"
#include "viewer/ViewerCursors.h"
#include "viewer/ViewerSaveAs.h"

#include "shell/ImageHelpers.h"
#include "shell/MessageBoxes.h"
#include "shell/MainWindowHost.h"
#include "imaging/TIEBitmap.h"
#include "io/ImageIO.h"
#include "platform/qt/ErrorGuards.h"
#include "processing/ImageProcessor.h"
#include "processing/core/SepiaTone.h"
#include "viewer/Magnifier.h"
#include "viewer/ToolWindowLauncher.h"
#include "viewer/ViewerLog.h"
#include "viewer/ViewerStatus.h"
#include "views/ImageView.h"

#include <QApplication>
#include <QDialog>

namespace {

// Runs the quick colour effects directly on the shown bitmap, and sends the other commands to the
// tool windows' launcher. The effects, print and e-mail finish a deferred load before they go on,
// so they work from the completed picture. Print and e-mail start from a request that has only its
// owner filled in, and print adds the bitmap, path, page count and caption. Errors in these three
// are logged and not passed on, so the panel, menu and cursor steps that follow still run.
TToolWindowRequest OwnedBy(QWidget* owner)
{
    TToolWindowRequest r;
    r.Owner = owner;
    return r;
}

}  // namespace

// An empty view or locked mode leaves before the processing panel is shown. After that point the
// hiding of the panel and the menu update stand behind the catch, so a standard exception cannot
// leave the panel up.
void TFImageViewer::ApplyQuickEffect(TQuickEffect effect)
{
    if (VaruzIr->IsEmpty() || LockedMode())
        return;
    status_->ShowProcessingPanel(true);
    try {
        VaruzIr->InvalidateZoomCache();
        FinishDeferredLoad(true, true, true);
        switch (effect) {
        case TQuickEffect::Gray:
            undo_->ConvertToGray();
            break;
        case TQuickEffect::Negative:
            undo_->Negative();
            break;
        case TQuickEffect::Sepia: {
            // A missing bitmap or an undo step that could not be saved breaks out of the switch
            // only. The pixels stay untouched, and the repaint and the hiding of the panel still
            // follow.
            TIEBitmap* bmp = VaruzIr->GetIEBitmap();
            // The tone is computed on colour pixels; a gray or paletted picture is made colour
            // first, inside the same undo step.
            if (!bmp || !undo_->SaveUndoCaptioned(QString(), 1))
                break;
            // The format changes only after the undo step is saved, so that step holds the picture
            // in its former format.
            if (bmp->PixelFormat() != ie24BGR)
                bmp->SetPixelFormat(ie24BGR);
            int32_t x1, y1, x2, y2;
            TIEMask* mask = nullptr;
            undo_->GetSelection(x1, y1, x2, y2, mask);
            SepiaToneRect(bmp, x1, y1, x2, y2, 40, 40, 8);
            break;
        }
        }
        VaruzIr->Update();
        if (Magnifier())
            Magnifier()->PrepareMagnifierBitmap(true);
    } catch (const std::exception& e) {
        LogCaughtError(lcViewer(), "ApplyQuickEffect", e);
    }
    status_->ShowProcessingPanel(false);
    UpdateUndoRedoMenus();
}

void TFImageViewer::Menu_GrayClick()
{
    ApplyQuickEffect(TQuickEffect::Gray);
}

void TFImageViewer::Menu_SepiaClick()
{
    ApplyQuickEffect(TQuickEffect::Sepia);
}

void TFImageViewer::Menu_NegativeClick()
{
    ApplyQuickEffect(TQuickEffect::Negative);
}

bool TFImageViewer::LaunchToolWindow(int32_t id, const TToolWindowRequest& request)
{
    // The number is cast to the enum without a range check, so callers must pass a value of
    // TToolWindowId, as the print and e-mail commands do.
    return tools_->Launch(TToolWindowId(id), request);
}

void TFImageViewer::Menu_ResizeClick()
{
    tools_->Resize();
}

void TFImageViewer::ShowCropBoard()
{
    tools_->CropBoard();
}

void TFImageViewer::ShowEnhanceColors(int32_t page)
{
    tools_->AtPage(TToolWindowId::EnhanceColors, page);
}

void TFImageViewer::ShowSharpenBlur(int32_t page)
{
    tools_->AtPage(TToolWindowId::SharpenBlur, page);
}

void TFImageViewer::Histogram1Click()
{
    if (VaruzIr->IsEmpty())
        return;
    tools_->Histogram(VaruzIr, CurrentFile);
    // Leaves the zoom and select-zoom mouse modes once the launcher returns; ResetZoomMouseMode
    // does not touch other modes.
    ResetZoomMouseMode();
    TViewerCursors::LoadCustomCursors();
}

void TFImageViewer::Menu_DrawClick()
{
    tools_->DrawBoard();
}

void TFImageViewer::Menu_PrintClick()
{
    // Leaves only when there is neither a file nor a picture. A file name with an empty view still
    // opens the print window, with a work bitmap that nothing was copied into.
    if (CurrentFile.isEmpty() && VaruzIr->IsEmpty())
        return;
    try {
        // The print window itself says when there is no printer at all.
        FinishDeferredLoad(true, true, true);
        // The request carries a pointer to this local bitmap, so the print window must be done
        // with it when LaunchToolWindow returns.
        TIEBitmap work;
        int32_t x1, y1, x2, y2;
        TIEMask* mask = nullptr;
        if (!VaruzIr->IsEmpty()) {
            if (undo_->GetSelection(x1, y1, x2, y2, mask)) {
                // The right and bottom edges are exclusive. A selection from (100, 50) to (500,
                // 350) gives a 400 by 300 copy, its top left pixel at (0, 0). Without a selection
                // the whole picture is copied instead.
                work.Allocate(x2 - x1, y2 - y1, VaruzIr->GetIEBitmap()->PixelFormat());
                VaruzIr->GetIEBitmap()->CopyRectTo(&work, x1, y1, 0, 0, x2 - x1, y2 - y1);
            } else {
                work.Assign(VaruzIr->GetIEBitmap());
            }
        }
        TToolWindowRequest r = OwnedBy(Host() ? Host()->Window() : this);
        r.Bitmap = &work;
        r.Path = CurrentFile;
        // At least one page is asked for, even when the page count comes back as 0.
        r.Pages = std::max(1, GetImagePageCount(VaruzIr->GetIO()->Params()));
        r.Caption = QStringLiteral("Print  -  %1 image(s)").arg(1);
        LaunchToolWindow(int32_t(TToolWindowId::Print), r);
    } catch (const std::exception& e) {
        LogCaughtError(lcViewer(), "Menu_PrintClick", e);
    }
    TViewerCursors::LoadCustomCursors();
    ResetZoomMouseMode();
}

void TFImageViewer::Menu_EmailClick()
{
    if (VaruzIr->IsEmpty() || LockedMode())
        return;
    GuardHandler(lcViewer(), "Menu_EmailClick", [&] {
        FinishDeferredLoad(true, true, true);
        // Unlike print, the request has no bitmap or path, and its owner is the frame and not the
        // main window.
        LaunchToolWindow(int32_t(TToolWindowId::Email), OwnedBy(this));
    });
    TViewerCursors::LoadCustomCursors();
}

void TFImageViewer::ShowDownloadMemoryCard(const QString& sourcePath)
{
    tools_->DownloadMemoryCard(sourcePath);
}

void TFImageViewer::ShowScanBoard()
{
    tools_->ScanBoard();
}

void TFImageViewer::Wallpaper1Click()
{
    tools_->Wallpaper();
}

int32_t TFImageViewer::RunModalOwned(QDialog* form)
{
    return tools_->RunModalOwned(form);
}

// The quick colour effects on the shown picture, and the launch of the editing and output
// windows through the launch table: what each launch refuses, hands over and restores.
#include "viewer/ViewerFrame.h"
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
#include "viewer/TCacheResampleThread.h"
#include "viewer/ToolWindowLaunch.h"
#include "viewer/ViewerLog.h"
#include "views/ImageView.h"
#include "viewer/HistogramSize.h"

#include <QApplication>
#include <QDialog>
#include <QFileInfo>
#include <QPrinterInfo>

#include <cmath>

namespace {

// Restores a flag of the frame on every way out of a launch.
struct TToolFlagScope {
    bool& flag;
    bool saved;
    TToolFlagScope(bool& f, bool value) : flag(f), saved(f) { flag = value; }
    ~TToolFlagScope() { flag = saved; }
};

TToolWindowRequest OwnedBy(QWidget* owner)
{
    TToolWindowRequest r;
    r.Owner = owner;
    return r;
}

}  // namespace

QSize HistogramWorkingSize(int32_t width, int32_t height)
{
    if (width < 1024 && height < 768)
        return QSize(width, height);
    if (int64_t(height) * 1024 < int64_t(width) * 768)
        return QSize(1024, int(std::lround(double(height) * 1024 / std::max(width, 1))));
    return QSize(int(std::lround(double(width) * 768 / std::max(height, 1))), 768);
}

void TFImageViewer::ApplyQuickEffect(TQuickEffect effect)
{
    if (VaruzIr->IsEmpty() || LockedMode())
        return;
    ShowProcessingPanel(true);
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
            TIEBitmap* bmp = VaruzIr->GetIEBitmap();
            // The tone is computed on colour pixels; a gray or paletted picture is made colour
            // first, inside the same undo step.
            if (!bmp || !undo_->SaveUndoCaptioned(QString(), 1))
                break;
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
        if (Magnifier)
            Magnifier->PrepareMagnifierBitmap(true);
    } catch (const std::exception& e) {
        LogCaughtError(lcViewer(), "ApplyQuickEffect", e);
    }
    ShowProcessingPanel(false);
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
    TToolWindowEntry* entry = FindToolWindow(TToolWindowId(id));
    if (!entry)
        return false;
    if (!entry->Open) {
        AskUser(kToolWindowNotAvailable.arg(entry->Caption), mtInformation, mbOK);
        return false;
    }
    TToolWindowRequest r = request;
    r.Frame = this;
    entry->Open(r);
    return true;
}

void TFImageViewer::Menu_ResizeClick()
{
    if (VaruzIr->IsEmpty() || LockedMode())
        return;
    GuardHandler(lcViewer(), "Menu_ResizeClick", [&] {
        // The window's OK completes a pending full-resolution reload itself.
        TToolFlagScope busy(ViewBusy, true);
        LaunchToolWindow(int32_t(TToolWindowId::Resize), OwnedBy(this));
    });
    ResetZoomMouseMode();
    LoadCustomCursors();
}

void TFImageViewer::ShowCropBoard()
{
    if (VaruzIr->IsEmpty())
        return;
    GuardHandler(lcViewer(), "ShowCropBoard", [&] {
        ShowProcessingPanel(true);
        CachedNextFile.clear();
        NextFileToCache.clear();
        FinishDeferredLoad(true, true, true);
        LoadCustomCursors();
        TIEBitmap copy;
        copy.Assign(VaruzIr->GetIEBitmap());
        TToolWindowRequest r = OwnedBy(nullptr);
        r.Bitmap = &copy;
        TToolFlagScope active(CropBoardActive, true);
        // The board hides the panel once it shows; a window that does not open must not leave it.
        if (!LaunchToolWindow(int32_t(TToolWindowId::CropBoard), r))
            ShowProcessingPanel(false);
    });
    ShowProcessingPanel(false);
    LoadCustomCursors();
    ResetZoomMouseMode();
    FocusView();
}

void TFImageViewer::ShowToolWindowAtPage(int32_t id, int32_t page)
{
    if (VaruzIr->IsEmpty() || LockedMode())
        return;
    GuardHandler(lcViewer(), "ShowToolWindowAtPage", [&] {
        FinishDeferredLoad(true, true, true);
        TToolFlagScope busy(ViewBusy, true);
        TToolWindowRequest r = OwnedBy(this);
        r.Page = page;
        LaunchToolWindow(id, r);
    });
    ResetZoomMouseMode();
    LoadCustomCursors();
}

void TFImageViewer::ShowEnhanceColors(int32_t page)
{
    ShowToolWindowAtPage(int32_t(TToolWindowId::EnhanceColors), page);
}

void TFImageViewer::ShowSharpenBlur(int32_t page)
{
    ShowToolWindowAtPage(int32_t(TToolWindowId::SharpenBlur), page);
}

void TFImageViewer::Histogram1Click()
{
    if (VaruzIr->IsEmpty())
        return;
    ShowHistogram(VaruzIr, CurrentFile);
    ResetZoomMouseMode();
    LoadCustomCursors();
}

void TFImageViewer::ShowHistogram(TVaruzIrView* view, const QString& fileName)
{
    if (!GuardHandler(lcViewer(), "ShowHistogram", [&] {
        FinishDeferredLoad(true, true, true);
        QApplication::setOverrideCursor(Qt::WaitCursor);
        ShowProcessingPanel(true);
        TToolWindowRequest r = OwnedBy(this);
        if (!fileName.isEmpty())
            r.Caption = QStringLiteral(" - ") + QFileInfo(fileName).fileName();
        r.Channel = HistogramChannel >= 0 && HistogramChannel <= 4 ? HistogramChannel : 0;
        TIEBitmap work;
        TIEBitmap* source = view->GetIEBitmap();
        work.Assign(source);
        if (work.PixelFormat() != ie24BGR)
            work.SetPixelFormat(ie24BGR);
        const QSize size = HistogramWorkingSize(source->Width(), source->Height());
        if (size != QSize(source->Width(), source->Height()))
            ResampleInPlace(work, size.width(), size.height(), rfNone);
        r.Bitmap = &work;
        ShowProcessingPanel(false);
        QApplication::restoreOverrideCursor();
        LaunchToolWindow(int32_t(TToolWindowId::Histogram), r);
    })) {
        ShowProcessingPanel(false);
        QApplication::restoreOverrideCursor();
    }
}

int32_t TFImageViewer::FindDrawUndoIndex(const QString& key) const
{
    const int32_t count = undo_->UndoCount();
    if (count < 2 || key.isEmpty())
        return -1;
    for (int32_t i = 1; i < count; ++i)
        if (undo_->GetUndoCaption(i).contains(QLatin1Char('*') + key))
            return i - 1;
    return -1;
}

void TFImageViewer::Menu_DrawClick()
{
    if (VaruzIr->IsEmpty())
        return;
    GuardHandler(lcViewer(), "Menu_DrawClick", [&] {
        FinishDeferredLoad(true, true, true);
        TToolWindowRequest r = OwnedBy(Host() ? Host()->Window() : this);
        // The last drawing pass is edited again while nothing else changed the picture since.
        const QString newest = undo_->GetUndoCaption(0);
        const QString key = newest.startsWith(QLatin1String("17688_")) ? newest.section(QLatin1Char('*'), 0, 0)
                                                                       : QString();
        if (!key.isEmpty() && undo_->UndoCount() > 0 && DrawBoardStates.contains(key)) {
            r.UndoIndex = FindDrawUndoIndex(key);
            if (r.UndoIndex == -1)
                r.UndoIndex = undo_->UndoCount() - 1;
            r.Caption = key;
        }
        LaunchToolWindow(int32_t(TToolWindowId::DrawBoard), r);
        VaruzIr->InvalidateZoomCache();
    });
    ResetZoomMouseMode();
    LoadCustomCursors();
}

void TFImageViewer::Menu_PrintClick()
{
    if (CurrentFile.isEmpty() && VaruzIr->IsEmpty())
        return;
    try {
        if (QPrinterInfo::availablePrinterNames().isEmpty()) {
            AskUser(QStringLiteral("Printer not found !"), mtError, mbOK);
            return;
        }
        FinishDeferredLoad(true, true, true);
        TIEBitmap work;
        int32_t x1, y1, x2, y2;
        TIEMask* mask = nullptr;
        if (!VaruzIr->IsEmpty()) {
            if (undo_->GetSelection(x1, y1, x2, y2, mask)) {
                work.Allocate(x2 - x1, y2 - y1, VaruzIr->GetIEBitmap()->PixelFormat());
                VaruzIr->GetIEBitmap()->CopyRectTo(&work, x1, y1, 0, 0, x2 - x1, y2 - y1);
            } else {
                work.Assign(VaruzIr->GetIEBitmap());
            }
        }
        TToolWindowRequest r = OwnedBy(Host() ? Host()->Window() : this);
        r.Bitmap = &work;
        r.Path = CurrentFile;
        r.Pages = std::max(1, GetImagePageCount(VaruzIr->GetIO()->Params()));
        r.Caption = QStringLiteral("Print  -  %1 image(s)").arg(1);
        LaunchToolWindow(int32_t(TToolWindowId::Print), r);
    } catch (const std::exception& e) {
        LogCaughtError(lcViewer(), "Menu_PrintClick", e);
    }
    LoadCustomCursors();
    ResetZoomMouseMode();
}

void TFImageViewer::Menu_EmailClick()
{
    if (VaruzIr->IsEmpty() || LockedMode())
        return;
    GuardHandler(lcViewer(), "Menu_EmailClick", [&] {
        FinishDeferredLoad(true, true, true);
        LaunchToolWindow(int32_t(TToolWindowId::Email), OwnedBy(this));
    });
    LoadCustomCursors();
}

void TFImageViewer::ShowDownloadMemoryCard(const QString& sourcePath)
{
    const bool wasSaving = saveAs_->InProgress();
    saveAs_->SetInProgress(true);
    GuardHandler(lcViewer(), "ShowDownloadMemoryCard", [&] {
        TToolWindowRequest r = OwnedBy(Host() ? Host()->Window() : this);
        r.Path = sourcePath;
        LaunchToolWindow(int32_t(TToolWindowId::DownloadMemoryCard), r);
    });
    saveAs_->SetInProgress(wasSaving);
}

void TFImageViewer::ShowScanBoard()
{
    GuardHandler(lcViewer(), "ShowScanBoard", [&] {
        LaunchToolWindow(int32_t(TToolWindowId::ScanBoard), OwnedBy(nullptr));
    });
}

void TFImageViewer::Wallpaper1Click()
{
    if (VaruzIr->IsEmpty())
        return;
    GuardHandler(lcViewer(), "Wallpaper1Click", [&] {
        ShowProcessingPanel(true);
        FinishDeferredLoad(true, true, true);
        ShowProcessingPanel(false);
        LaunchToolWindow(int32_t(TToolWindowId::Wallpaper), OwnedBy(this));
    });
    ShowProcessingPanel(false);
    ResetZoomMouseMode();
}

int32_t TFImageViewer::RunModalOwned(QDialog* form)
{
    if (!form)
        return 0;
    bool dummy = false;
    TToolFlagScope shown(Host() ? Host()->ModalDialogShown() : dummy, true);
    int32_t result = 0;
    GuardHandler(lcViewer(), "RunModalOwned", [&] {
        // In full screen the window must come up in front of the full-screen window.
        QWidget* owner = Host() ? Host()->Window() : window();
        if (Host() && Host()->InFullScreen() && Host()->FullScreenWindow() && Host()->FullScreenWindow()->isVisible())
            owner = static_cast<QWidget*>(Host()->FullScreenWindow());
        if (owner && owner != form && form->parentWidget() != owner)
            form->setParent(owner, form->windowFlags() | Qt::Dialog);
        result = form->exec();
    });
    return result;
}

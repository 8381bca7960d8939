// Paging through a multi-page TIFF in the viewer frame: the page is read again from the file in
// place of the shown one, with the paint held and the wait cursor shown meanwhile.
#include "viewer/TiffPages.h"

#include "imaging/TIOParamsVals.h"
#include "io/IEFormats.h"
#include "io/ImageIO.h"
#include "platform/qt/ErrorGuards.h"
#include "shell/MainWindowHost.h"
#include "shell/FileHelpers.h"
#include "shell/TProgramSettings.h"
#include "viewer/ViewerFrame.h"
#include "viewer/ViewerStatus.h"
#include "viewer/ViewerLog.h"
#include "views/ImageView.h"
#include "viewer/ViewerZoom.h"

#include <QFile>
#include <QGuiApplication>

bool TTiffPages::IsMultiPageTiff() const
{
    // Archive members have no stream to page through in this frame.
    const TIOParamsVals& p = frame_.VaruzIr->GetIO()->Params();
    return p.FILETYPE == ioTIFF && p.TIFF_IMAGECOUNT > 1 && !frame_.ArchiveMode() && !frame_.CurrentFile.isEmpty();
}

bool TTiffPages::NextPage()
{
    TIOParamsVals& p = frame_.VaruzIr->GetIO()->Params();
    if (p.FILETYPE == ioTIFF && !frame_.ArchiveMode() && WideFileExistsNoDir(frame_.CurrentFile) &&
        p.TIFF_IMAGECOUNT >= 2 && p.TIFF_IMAGEINDEX < p.TIFF_IMAGECOUNT - 1) {
        p.SetImageIndex(p.TIFF_IMAGEINDEX + 1);
        lastLoad_ = ReloadPage();
        return true;
    }
    frame_.GoNextImage(frame_.Settings->RepeatMode);
    return false;
}

bool TTiffPages::PreviousPage()
{
    TIOParamsVals& p = frame_.VaruzIr->GetIO()->Params();
    if (p.FILETYPE == ioTIFF && !frame_.ArchiveMode() && WideFileExistsNoDir(frame_.CurrentFile) &&
        p.TIFF_IMAGECOUNT >= 2 && p.TIFF_IMAGEINDEX > 0) {
        p.SetImageIndex(p.TIFF_IMAGEINDEX - 1);
        lastLoad_ = ReloadPage();
        return true;
    }
    frame_.GoPreviousImage(frame_.Settings->RepeatMode);
    return false;
}

TTiffPages::TPageLoad TTiffPages::ReloadPage()
{
    TVaruzIrView* view = frame_.VaruzIr;
    BeginPageChange();
    bool read = false;
    // Caught here rather than by the key or wheel handler: the paint lock must be undone.
    GuardHandler(lcViewer(), "ReloadPage", [&] {
        const bool fitted = view->ZoomPercent() == frame_.Zoom().ComputeFitZoom(view);
        TVaruzIrIO* io = view->GetIO();
        io->Params().JPEG_SCALE = 1;
        view->InvalidateZoomCache();
        io->LoadFromFileTIFF(QFile::encodeName(frame_.CurrentFile).toStdString());
        // A page past the file's last (the file lost pages meanwhile) reads nothing, without
        // failing the read.
        read = !io->Aborting && io->Params().TIFF_IMAGEINDEX < io->Params().TIFF_IMAGECOUNT;
        const int32_t best = frame_.Settings->BestFitWhenOpen;
        if (fitted && best != 0 && best != 5) {
            const double zoom = frame_.Zoom().ComputeFitZoom(view);
            if (view->ZoomPercent() != zoom)
                view->SetZoom(zoom);
        }
        if (frame_.Settings->ResetImagePosition && (view->ScrollOriginX() != 0 || view->ScrollOriginY() != 0))
            view->SetViewXY(0, 0);
    });
    // A page that does not load is told as a picture that does not load is, over an empty view.
    if (!read) {
        view->InvalidateZoomCache();
        view->ClearImage();
    }
    EndPageChange();
    frame_.ShowLoadFailure(!read);
    frame_.Status().UpdateStatusLine();
    return read ? TPageLoad::Shown : TPageLoad::Unreadable;
}

void TTiffPages::BeginPageChange()
{
    TVaruzIrView* view = frame_.VaruzIr;
    savedPageCursor_ = -1;
    const bool quietFullScreen = frame_.InFullScreen() && frame_.Settings->NoHourglassCursorInFullScreen;
    TMainWindowHost* host = frame_.Host();
    if (host && !frame_.SlideShowRunning() && !quietFullScreen && !QGuiApplication::overrideCursor()) {
        host->ShowWaitCursor();
        if (QGuiApplication::overrideCursor())
            savedPageCursor_ = 0;
    }
    view->LockPaint();
    if (view->ScrollBars() != ssNone) {
        view->SetScrollBars(ssNone);
        view->UpdateNoInvalidate();
    }
    frame_.SavedEdits = false;
    // The page is shown unfiltered first; the delayed high-quality zoom renders it afterwards.
    if (view->ZoomFilter() != rfNone) {
        view->DelayZoomFilter = true;
        view->SetZoomFilter(rfNone);
    }
}

void TTiffPages::EndPageChange()
{
    TVaruzIrView* view = frame_.VaruzIr;
    if (!frame_.InFullScreen())
        view->SetScrollBars(ssBoth);
    // The paint lock is released even when the filter could not be set.
    GuardHandler(lcViewer(), "EndPageChange", [&] {
        if (frame_.Settings->SmoothView2 && frame_.Settings->SmoothBeforeShown)
            frame_.Zoom().ApplyZoomFilterSettings();
    });
    view->UnlockPaint();
    view->ResetPaintLock();
    if (savedPageCursor_ != -1 && frame_.Host())
        frame_.Host()->ShowDefaultCursor();
    savedPageCursor_ = -1;
}

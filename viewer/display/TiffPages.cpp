// Paging through a multi-page TIFF in the viewer frame: the page is read again from the file in
// place of the shown one, with the paint held and the wait cursor shown meanwhile.
#include "viewer/display/TiffPages.h"
#include "platform/qt/FileNameBytes.h"

#include "imaging/TIOParamsVals.h"
#include "io/IEFormats.h"
#include "io/ImageIO.h"
#include "platform/qt/ErrorGuards.h"
#include "shell/MainWindowHost.h"
#include "shell/FileHelpers.h"
#include "shell/TProgramSettings.h"
#include "viewer/ShownFileRecord.h"
#include "viewer/ViewerLog.h"
#include "views/ImageView.h"

#include <QFile>
#include <QGuiApplication>

bool TTiffPages::IsMultiPageTiff() const
{
    // Archive members have no stream to page through in this frame.
    const TIOParamsVals& p = view_->GetIO()->Params();
    return p.FILETYPE == ioTIFF && p.TIFF_IMAGECOUNT > 1 && !hooks_.archiveMode() && !shown_.CurrentFile.isEmpty();
}

bool TTiffPages::OpensAtLastPage() const
{
    return shown_.WentBackwards == 1 && !keepFirstPage_;
}

bool TTiffPages::NextPage()
{
    TIOParamsVals& p = view_->GetIO()->Params();
    if (p.FILETYPE == ioTIFF && !hooks_.archiveMode() && WideFileExistsNoDir(shown_.CurrentFile) &&
        p.TIFF_IMAGECOUNT >= 2 && p.TIFF_IMAGEINDEX < p.TIFF_IMAGECOUNT - 1) {
        p.SetImageIndex(p.TIFF_IMAGEINDEX + 1);
        lastLoad_ = ReloadPage();
        return true;
    }
    hooks_.goNextImage(settings_.RepeatMode);
    return false;
}

bool TTiffPages::PreviousPage()
{
    TIOParamsVals& p = view_->GetIO()->Params();
    if (p.FILETYPE == ioTIFF && !hooks_.archiveMode() && WideFileExistsNoDir(shown_.CurrentFile) &&
        p.TIFF_IMAGECOUNT >= 2 && p.TIFF_IMAGEINDEX > 0) {
        p.SetImageIndex(p.TIFF_IMAGEINDEX - 1);
        lastLoad_ = ReloadPage();
        return true;
    }
    hooks_.goPreviousImage(settings_.RepeatMode);
    return false;
}

TTiffPages::TPageLoad TTiffPages::ReloadPage()
{
    TVaruzIrView* view = view_;
    if (hooks_.leavePixels)
        hooks_.leavePixels();
    BeginPageChange();
    bool read = false;
    // Caught here rather than by the key or wheel handler: the paint lock must be undone.
    GuardHandler(lcViewer(), "ReloadPage", [&] {
        const bool fitted = view->ZoomPercent() == hooks_.fitZoom();
        TVaruzIrIO* io = view->GetIO();
        io->Params().JPEG_SCALE = 1;
        view->InvalidateZoomCache();
        io->LoadFromFileTIFF(FileSystemPath(shown_.CurrentFile));
        // A page past the file's last (the file lost pages meanwhile) reads nothing, without
        // failing the read.
        read = !io->Aborting && io->Params().TIFF_IMAGEINDEX < io->Params().TIFF_IMAGECOUNT;
        const int32_t best = settings_.BestFitWhenOpen;
        if (fitted && best != 0 && best != 5) {
            const double zoom = hooks_.fitZoom();
            if (view->ZoomPercent() != zoom)
                view->SetZoom(zoom);
        }
        if (settings_.ResetImagePosition && (view->ScrollOriginX() != 0 || view->ScrollOriginY() != 0))
            view->SetViewXY(0, 0);
    });
    // A page that does not load is told as a picture that does not load is, over an empty view.
    if (!read) {
        view->InvalidateZoomCache();
        view->ClearImage();
    }
    EndPageChange();
    hooks_.showLoadFailure(!read);
    hooks_.updateStatusLine();
    return read ? TPageLoad::Shown : TPageLoad::Unreadable;
}

void TTiffPages::BeginPageChange()
{
    TVaruzIrView* view = view_;
    savedPageCursor_ = -1;
    const bool quietFullScreen = hooks_.inFullScreen() && settings_.NoHourglassCursorInFullScreen;
    TMainWindowHost* host = hooks_.host();
    if (host && !hooks_.slideShowRunning() && !quietFullScreen && !QGuiApplication::overrideCursor()) {
        host->ShowWaitCursor();
        if (QGuiApplication::overrideCursor())
            savedPageCursor_ = 0;
    }
    view->LockPaint();
    if (view->ScrollBars() != ssNone) {
        view->SetScrollBars(ssNone);
        view->UpdateNoInvalidate();
    }
    shown_.SavedEdits = false;
    // The page is shown unfiltered first; the delayed high-quality zoom renders it afterwards.
    if (view->ZoomFilter() != rfNone) {
        view->DelayZoomFilter = true;
        view->SetZoomFilter(rfNone);
    }
}

void TTiffPages::EndPageChange()
{
    TVaruzIrView* view = view_;
    if (!hooks_.inFullScreen())
        view->SetScrollBars(ssBoth);
    // The paint lock is released even when the filter could not be set.
    GuardHandler(lcViewer(), "EndPageChange", [&] {
        if (settings_.SmoothView2 && settings_.SmoothBeforeShown)
            hooks_.applyZoomFilterSettings();
    });
    view->UnlockPaint();
    view->ResetPaintLock();
    if (savedPageCursor_ != -1 && hooks_.host())
        hooks_.host()->ShowDefaultCursor();
    savedPageCursor_ = -1;
}

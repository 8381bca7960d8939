// Showing one image file: the decode in the user-interface thread (JPEG at the reduced scale the
// view needs, the other formats through the I/O component), the opening zoom, the record of the
// shown file and the frame's message when the file cannot be read.
#include "io/IEFormats.h"
#include "viewer/ViewerArchive.h"
#include "viewer/ViewerPrefetch.h"
#include "viewer/ViewerFrame.h"
#include "viewer/ViewerEdits.h"
#include "viewer/SwipeClock.h"
#include "viewer/ViewerGifPlayer.h"
#include "io/IEFormats.h"
#include "platform/qt/ErrorGuards.h"
#include "viewer/Magnifier.h"

#include "shell/SettingsFile.h"
#include "shell/MainWindowHost.h"
#include "shell/TProgramSettings.h"
#include "shell/FileHelpers.h"
#include "codecs/AnimatedGifImage.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "io/ImageIO.h"
#include "processing/ImageProcessor.h"
#include "viewer/StartPictureDecode.h"
#include "viewer/ViewerLog.h"
#include "viewer/CameraRawLoader.h"
#include "viewer/FallbackDecoders.h"
#include "viewer/ViewerInfoPanel.h"
#include "viewer/ViewerZoom.h"
#include "viewer/ViewerStatus.h"
#include "views/TransitionEffectTable.h"
#include "views/ImageView.h"

#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QLabel>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

namespace {

QString FormatFileDate(TDateTime t)
{
    // TDateTime counts days from 1899-12-30.
    const QDateTime base(QDate(1899, 12, 30), QTime(0, 0));
    return base.addMSecs(static_cast<qint64>(std::llround(t * 86400000.0))).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// The status line's format text: the frame's own texts for PSD and the camera RAW kinds, the
// parameter record's text for the rest.
QString FileTypeTextFor(const TIOParamsVals& p)
{
    switch (p.FILETYPE) {
    case 19: return QStringLiteral("Photo Shop PSD");
    case 20:
    case 22: return QStringLiteral("Canon RAW Image");
    case 21: return QStringLiteral("Nikon RAW Image");
    case 23: return QStringLiteral("Olympus RAW Image");
    case 24: return QStringLiteral("Fuji RAW Image");
    case 25: return QStringLiteral("Adobe Digital Negative");
    case 26: return QStringLiteral("Minolta RAW Image");
    case 27: return QStringLiteral("Pentax RAW Image");
    case 28:
    case 29: return QStringLiteral("Sony RAW Image");
    case 30: return QStringLiteral("Panasonic RAW Image");
    default: return QString::fromStdString(p.GetParamsText());
    }
}

}  // namespace

void TFImageViewer::MatchOriginalOrientation()
{
    TIEBitmap* bmp = VaruzIr->GetIEBitmap();
    if (!bmp)
        return;
    const int32_t w = bmp->Width(), h = bmp->Height();
    if ((w > h && Prefetch().OriginalWidth() < Prefetch().OriginalHeight()) || (w < h && Prefetch().OriginalWidth() > Prefetch().OriginalHeight()))
        Prefetch().SetOriginalSize(Prefetch().OriginalHeight(), Prefetch().OriginalWidth());
}

void TFImageViewer::LoadJpegReduced(const QString& path, int32_t ow, int32_t oh)
{
    TVaruzIrIO* io = VaruzIr->GetIO();
    TIOParamsVals& p = io->Params();
    p.JPEG_ENABLEADJUSTORIENTATION = Settings->AutoOrientation;
    p.TiffAutoUpright = Settings->AutoOrientation;
    p.JPEG_SCALE = 1;
    const std::filesystem::path file = QFile::encodeName(path).toStdString();
    const int32_t vw = VaruzIr->GetClientWidthExt(), vh = VaruzIr->GetClientHeightExt();
    const QScreen* scr = screen();
    const double dpr = scr ? scr->devicePixelRatio() : 1.0;
    TJpegOpenScaleInput in;
    in.ow = ow;
    in.oh = oh;
    in.vw = vw;
    in.vh = vh;
    in.mw = scr ? int32_t(scr->geometry().width() * dpr) : vw;
    in.mh = scr ? int32_t(scr->geometry().height() * dpr) : vh;
    in.slideShow = SlideShowRunning();
    in.fullScreen = InFullScreen();
    in.cropBoard = CropBoardActive;
    in.bestFitWhenOpen = Settings->BestFitWhenOpen;
    in.smoothView = Settings->SmoothView2;
    const int32_t scale = JpegOpenScale(in);
    p.SetGetThumbnail(false);
    VaruzIr->SetLegacyBitmap(false);
    p.JPEG_SCALE = uint8_t(scale);
    if (scale != 1) {
        p.WIDTH = vw;
        p.HEIGHT = vh;
    }
    // The rows of the picture named at the start may have been decoded meanwhile.
    if (TStartPictureDecode* start = Prefetch().StartDecode())
        Prefetch().MarkStartPictureTaken(start->Load(*io, file));
    else
        io->LoadFromFile(file);
    if (scale != 1) {
        Prefetch().SetOriginalSize(p.JpegStoredWidth, p.JpegStoredHeight);
        MatchOriginalOrientation();
        Prefetch().ScheduleFullSizeReload();  // the full-resolution reload replaces it later
    }
}

void TFImageViewer::ShowLoadFailure(bool failed)
{
    LoadFailed = failed;
    if (failed) {
        MessageLabel->setText(QStringLiteral("Failed to read the file."));
        MessageLabel->show();
        MessageLabel->raise();
    } else {
        MessageLabel->hide();
    }
}

// The file is gone: nothing shown, no record, nothing to undo.
void TFImageViewer::ShowEmptyState()
{
    ForgetFile();
    Info().ClearComment();
    Undo().ClearAllUndo();
    Undo().ClearAllRedo();
    VaruzIr->ClearImage();
    VaruzIr->SetZoom(100);
    Gif().ShowGifPicture(false);
    ShowLoadFailure(false);
    Info().CancelUpdate();
    Status().UpdateStatusLine();
    Info().BuildTable();  // after the status line: the panel's labels have the last word
    Status().UpdateZoomLabel();
    Status().UpdateWindowCaption();
    Edits().UpdateUndoRedoMenus();
}

void TFImageViewer::ClearCurrentImage()
{
    Gif().ClearGif();
    ShowEmptyState();
    CurrentIndex = -1;
    Prefetch().SetSkipSmoothCache(false);
    VaruzIr->GetIO()->Params().SetDefaultParams();
    VaruzIr->GetIO()->Params().SetImageIndex(0);
    Edits().UpdateUndoRedoMenus();
    UpdateToolbarState();
    VaruzIr->show();
}

namespace {

// The transition that finishes a touch swipe, by the setting: the pictures slide (2 and 3, the
// longer for 2, both scaled by the view's width) or cross-fade (any other).
void RunSwipeTransition(TVaruzIrView* view, int32_t touchEffect, bool back, int32_t width, bool overlay)
{
    if (touchEffect == 2 || touchEffect == 3) {
        const double scale = touchEffect == 2 ? 400.0 : 200.0;
        const int32_t longest = touchEffect == 2 ? 400 : 200, shortest = touchEffect == 2 ? 150 : 100;
        const int32_t d = std::max(std::min(int32_t(std::nearbyint(width * scale / 1600)), longest), shortest);
        view->DrawOverlayOnTransition = false;
        view->RunTransition(back ? iettMoveLeftRight1 : iettMoveRightLeft1, d);
        return;
    }
    view->DrawOverlayOnTransition = overlay;
    view->RunTransition(iettCrossDissolve, 100);
}

}  // namespace

void TFImageViewer::ShowImageFile(const QString& path, int64_t size, TDateTime fileTime, const QString& nextName)
{
    TVaruzIrIO* io = VaruzIr->GetIO();
    TIOParamsVals& p = io->Params();
    const bool swipe = SwipeDirection > 0 && std::llabs(SwipeNow() - SwipeTick) < 1000 && Settings->TouchEffect != 0 &&
                       !GifPic->isVisible();
    const bool backSwipe = SwipeDirection == 1;
    SwipeDirection = 0;
    if (Magnifier()) {
        if (!Magnifier()->KeepAcrossShow)
            Magnifier()->HideMagnifier();
        Magnifier()->MagnifierSnapshot = QImage();
        Magnifier()->Invalidate();
    }
    const int32_t areaWidth = Zoom().ViewAreaWidth();
    VaruzIr->InvalidateZoomCache();
    Archives().LeaveArchiveMode();
    SavedEdits = false;
    FullSizeShown = true;
    Prefetch().SetOriginalSize(0, 0);
    Prefetch().SetSkipSmoothCache(false);
    Info().ClearComment();
    Prefetch().DropDeferredLoad();
    VaruzIr->StopTransition();

    if (!WideFileExistsNoDir(path)) {
        ShowEmptyState();
        return;
    }

    bool paintLocked = false;
    bool failed = false;
    int32_t rawCode = 0;  // a camera RAW file: its kind's code
    if (!GuardHandler(lcViewer(), "ShowImageFile", [&] {
        LoadInProgress = true;
        if (VaruzIr->ScrollBars() != ssNone) {
            VaruzIr->SetScrollBars(ssNone);
            VaruzIr->UpdateNoInvalidate();
        }
        if (swipe) {
            VaruzIr->LockPaint();
            paintLocked = true;
            VaruzIr->PrepareTransitionFromBackBuffer();
        }
        CurrentFile = path;
        Status().UpdateWindowCaption();
        if (!SlideShowRunning() && !paintLocked) {
            VaruzIr->LockPaint();
            paintLocked = true;
        }
        Undo().ClearAllUndo();
        Undo().ClearAllRedo();
        p.SetImageIndex(0);
        if (VaruzIr->ZoomFilter() != rfNone) {
            VaruzIr->DelayZoomFilter = true;
            VaruzIr->SetZoomFilter(rfNone);
        }
        if (Settings->UseCMS2)
            p.SetDefaultParams();

        const std::filesystem::path file = QFile::encodeName(path).toStdString();
        // PSD pictures are read by their graphic class, never from the caches; a PSD that cannot
        // be read fails like any other file rather than leave the previous picture on show.
        const bool psd = path.endsWith(QLatin1String(".psd"), Qt::CaseInsensitive);
        if (psd)
            failed = !LoadPsdThroughPicture(VaruzIr, path);
        // Camera RAW files take their own loaders, never the caches.
        rawCode = psd ? 0 : TCameraRawLoader::RawFileTypeCode(path);
        if (rawCode > 0) {
            Raw().ShowRawFile(path, nextName, rawCode);
            failed = VaruzIr->IsEmpty();
        }
        // A ring copy or the prefetched neighbour spares the decode (-1).
        const bool fromCaches = !psd && rawCode <= 0 && Prefetch().ShowFromCaches(path, nextName);
        const int32_t type = psd || rawCode > 0 || fromCaches ? -1 : IEFindFileFormat(file, false);
        if (type == 0) {
            failed = true;
        } else if (type > 0) {
            p.JPEG_ENABLEADJUSTORIENTATION = Settings->AutoOrientation;
            p.JPEG_SCALE = 1;
            p.SetGetThumbnail(false);
            VaruzIr->SetLegacyBitmap(false);
            if (type == ioJPEG) {
                if (!nextName.isEmpty())
                    Prefetch().ForgetPrefetch();
                TVaruzIrIO scratch;
                scratch.Params().JPEG_ENABLEADJUSTORIENTATION = Settings->AutoOrientation;
                scratch.ParamsFromFile(file);
                const int32_t ow = scratch.Aborting ? 0 : scratch.Params().JpegStoredWidth;
                const int32_t oh = scratch.Aborting ? 0 : scratch.Params().JpegStoredHeight;
                LoadJpegReduced(path, ow, oh);
            } else {
                io->LoadFromFileFormat(file, type);
            }
            failed = io->Aborting;
        }
        // A GIF in which the built-in reader found no frame: the system codec may still read one.
        if (type == ioGIF && p.GIF_IMAGECOUNT == 0) {
            TIEBitmap* shown = VaruzIr->GetIEBitmap();
            const int32_t n = LoadGifFrameWic(path, shown, 0, p);
            if (n > 0 && shown && shown->Width() > 1) {
                p.SetImageCount(n);
                p.FILETYPE = ioGIF;
                failed = false;
                VaruzIr->Update();
            }
        }
        // Stepping back into a multi-page TIFF continues from its last page.
        if (!failed && WentBackwards == 1 && !Pages().KeepsFirstPage() && p.FILETYPE == ioTIFF && p.TIFF_IMAGECOUNT > 1) {
            p.SetImageIndex(p.TIFF_IMAGECOUNT - 1);
            VaruzIr->InvalidateZoomCache();
            io->LoadFromFileTIFF(file);
        }
    })) {
        failed = true;
    }

    GuardHandler(lcViewer(), "ShowImageFile", [&] {
        if (failed) {
            VaruzIr->InvalidateZoomCache();
            VaruzIr->ClearImage();
            p.ResetInfo();
            p.FILETYPE = rawCode;  // a RAW file keeps its kind's code
            Prefetch().SetOriginalSize(0, 0);
        }
        Undo().ClearAllUndo();
        Undo().ClearAllRedo();
        bool animatedGif = false;
        if (!failed && p.FILETYPE == ioGIF && p.GIF_IMAGECOUNT > 1) {
            Gif().LoadAnimatedGif(path);
            animatedGif = GifPic->HasGraphic() && Gif().PlayingGif() == path;
        }
        Gif().ShowGifPicture(animatedGif);
        ShowLoadFailure(failed);

        TIEBitmap* bmp = VaruzIr->GetIEBitmap();
        if (Prefetch().OriginalWidth() > 0) {
            FullImageWidth = Prefetch().OriginalWidth();
            FullImageHeight = Prefetch().OriginalHeight();
        } else {
            FullImageWidth = bmp ? bmp->Width() : 0;
            FullImageHeight = bmp ? bmp->Height() : 0;
        }
        if (failed)
            FullImageWidth = FullImageHeight = 0;
        Prefetch().SmoothAndCacheCurrent();
        // The view's bitmap size is known now: the fit is computed before the first paint.
        VaruzIr->UpdateNoInvalidate();
        Zoom().ApplyOpenZoom();

        ShownFile = path;
        CurrentFileSize = size > 0 ? size : GetFileSizeByName(path);
        if (fileTime > 0) {
            CurrentFileTime = fileTime;
            DiskFileTime = 0;
        } else {
            CurrentFileTime = GetFileDateLocal(path);
            DiskFileTime = CurrentFileTime;
        }
        FileDateText = FormatFileDate(CurrentFileTime);
        InfoWidth = FullImageWidth;
        InfoHeight = FullImageHeight;
        FileTypeCode = p.FILETYPE;
        FileTypeText = failed ? QString() : FileTypeTextFor(p);
        Status().UpdateStatusLine();
        Status().UpdateZoomLabel();  // stands in for the info timer's refresh of the zoom box

        if (!failed && VaruzIr->HasAlphaChannel() && (p.FILETYPE == ioTGA || p.FILETYPE == ioBMP))
            VaruzIr->RemoveAlphaChannel(false);
        if (!InFullScreen())
            VaruzIr->SetScrollBars(ssBoth);
        if (Settings->SmoothView2 && Settings->SmoothBeforeShown)
            Zoom().ApplyZoomFilterSettings();
        if (paintLocked && !swipe) {
            VaruzIr->UnlockPaint();
            paintLocked = false;
        }
        VaruzIr->ResetPaintLock();
        if (!SlideShowRunning() && !swipe) {
            // Painted at once, not when the event loop next runs.
            VaruzIr->RedrawView();
            VaruzIr->viewport()->repaint();
        }
    });
    VaruzIr->ResetPaintLock();
    if (swipe) {
        VaruzIr->UpdateNoInvalidate();
        RunSwipeTransition(VaruzIr, Settings->TouchEffect, backSwipe, areaWidth,
                           InFullScreen() && Settings->DisplayFilenameInFull);
    }
    if (!Settings->SmoothBeforeShown || !Settings->SmoothView2)
        Zoom().ApplyZoomFilterSettings();  // stands in for the info timer that restores the filter
    FocusView();
    Info().ScheduleUpdate();  // the info table and the zoom filter follow a moment later
    if (rawCode > 0)
        Raw().ShowRawTips();
    LoadInProgress = false;
    Edits().UpdateUndoRedoMenus();
    Prefetch().QueuePrefetch(Gif().PlayingGif() == path ? QString() : nextName);
    Prefetch().SetStartDecode(nullptr);  // only the first picture shown can be the one named at the start
}

void TFImageViewer::ClearDisplay()
{
    CurrentIndex = -1;
    VaruzIr->ClearImage();
    VaruzIr->SetZoom(100);
    Gif().ShowGifPicture(false);
    ForgetFile();
    ShowLoadFailure(false);
    if (Host() && Host()->Viewer() == this && Host()->ZoomCombobox())
        Host()->ZoomCombobox()->setEditText(QStringLiteral("100%"));
    Status().UpdateStatusLine();
    Status().UpdateWindowCaption();
}

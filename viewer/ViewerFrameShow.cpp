// Showing one image file: the request to the document's worker (which decodes a JPEG at the
// reduced scale the view needs, a camera RAW file by its own loaders, the other formats through
// the I/O component), the picture it hands back put on screen, the opening zoom, the record of
// the shown file and the frame's message when the file cannot be read.
#include "io/IEFormats.h"
#include "viewer/archive/ViewerArchive.h"
#include "viewer/loading/ViewerPrefetch.h"
#include "viewer/ViewerFrame.h"
#include "viewer/editing/ViewerSaveAs.h"
#include "viewer/editing/ViewerEdits.h"
#include "viewer/input/SwipeClock.h"
#include "viewer/display/ViewerGifPlayer.h"
#include "io/IEFormats.h"
#include "platform/qt/ErrorGuards.h"
#include "viewer/display/Magnifier.h"

#include "shell/SettingsFile.h"
#include "shell/MainWindowHost.h"
#include "shell/TProgramSettings.h"
#include "shell/FileHelpers.h"
#include "shell/ImageHelpers.h"
#include "shell/TextHelpers.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "io/ImageIO.h"
#include "processing/ImageProcessor.h"
#include "viewer/loading/StartPictureDecode.h"
#include "viewer/ViewerLog.h"
#include "viewer/loading/CameraRawLoader.h"
#include "viewer/PictureDocument.h"
#include "viewer/loading/FallbackDecoders.h"
#include "viewer/files/ViewerFolderWalk.h"
#include "viewer/info/ViewerInfoPanel.h"
#include "viewer/display/ViewerZoom.h"
#include "viewer/display/ViewerStatus.h"
#include "views/TransitionEffectTable.h"
#include "views/ImageView.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QLabel>
#include <QMetaObject>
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

// The frame's own name of a kind of file (PSD and the camera RAW kinds); empty for the others.
QString OwnFileTypeName(int32_t type)
{
    switch (type) {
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
    default: return QString();
    }
}

// The status line's format text: the frame's own texts for PSD and the camera RAW kinds, the
// parameter record's text for the rest.
QString FileTypeTextFor(const TIOParamsVals& p)
{
    const QString own = OwnFileTypeName(p.FILETYPE);
    return own.isEmpty() ? QString::fromStdString(p.GetParamsText()) : own;
}

// The kind a file's content declares when its read gave no picture: only what the header tells,
// none of the details a read adds.
QString DeclaredFileTypeText(int32_t type)
{
    const QString own = OwnFileTypeName(type);
    return own.isEmpty() ? QString::fromStdString(IEFormatDescriptionText(type)) : own;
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

void TFImageViewer::ShowLoadFailure(bool failed)
{
    ShowLoadFailureMessage(failed ? QStringLiteral("Failed to read the file.") : QString());
}

void TFImageViewer::ShowLoadFailureMessage(const QString& message)
{
    const bool failed = !message.isEmpty();
    Record().LoadFailed = failed;
    if (failed) {
        MessageLabel->setText(message);
        MessageLabel->show();
        MessageLabel->raise();
    } else {
        MessageLabel->hide();
    }
}

// The file is gone: nothing shown, no record, nothing to undo.
void TFImageViewer::ShowEmptyState()
{
    Document().Cancel();
    Record().LoadInProgress = false;
    Record().ForgetFile();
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
    Record().CurrentIndex = -1;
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
    TShowContext show;
    show.size = size;
    show.fileTime = fileTime;
    show.nextName = nextName;
    show.focus = QApplication::focusWidget();
    TShownFileRecord& rec = Record();
    TakeSwipe(show);
    LeaveShownPicture();
    if (!WideFileExistsNoDir(path)) {
        ShowEmptyState();
        return;
    }
    // From here on the window stands on the new file: a further step goes on from it.
    rec.LoadInProgress = true;
    rec.CurrentFile = path;
    Undo().ClearAllUndo();
    Undo().ClearAllRedo();
    // PSD pictures are read by their graphic class and camera RAW files by their own loaders,
    // never from the caches.
    const bool psd = path.endsWith(QLatin1String(".psd"), Qt::CaseInsensitive);
    const int32_t rawCode = psd ? 0 : TCameraRawLoader::RawFileTypeCode(path);
    if (rawCode > 0) {
        ShowRawPicture(path, rawCode, show);
        return;
    }
    // A ring copy or the prefetched neighbour spares the decode.
    if (!psd && !SlideShowRunning()) {
        const bool locked = BeginPictureSwap(show.swipe);
        if (Prefetch().ShowFromCaches(path, nextName, Pages().OpensAtLastPage())) {
            FinishShow(path, QString(), 0, 0, show, locked, nullptr);
            ScheduleShownRecordCheck();
            return;
        }
        // A swipe keeps the old picture still until its transition; anything else repaints.
        if (locked && !show.swipe)
            VaruzIr->UnlockPaint();
    }
    if (!nextName.isEmpty())
        Prefetch().ForgetPrefetch();  // its read would only slow this one
    Document().Request(MakeLoadRequest(path, psd, show));
}

void TFImageViewer::TakeSwipe(TShowContext& show)
{
    TShownFileRecord& rec = Record();
    show.swipe = rec.SwipeDirection > 0 && std::llabs(SwipeNow() - rec.SwipeTick) < 1000 && Settings->TouchEffect != 0 &&
                 !GifPic->isVisible();
    show.backSwipe = rec.SwipeDirection == 1;
    show.areaWidth = Zoom().ViewAreaWidth();
    rec.SwipeDirection = 0;
}

// What the picture on show leaves behind when another file is asked for.
void TFImageViewer::LeaveShownPicture()
{
    SaveAs().NotePictureLeft();
    Document().Cancel();
    if (Magnifier())
        Magnifier()->LeavePicture();
    VaruzIr->InvalidateZoomCache();
    Archives().LeaveArchiveMode();
    Record().SavedEdits = false;
    Record().FullSizeShown = true;
    Prefetch().SetOriginalSize(0, 0);
    Prefetch().SetSkipSmoothCache(false);
    Info().ClearComment();
    Prefetch().DropDeferredLoad();
    VaruzIr->StopTransition();
}

TPictureLoadRequest TFImageViewer::MakeLoadRequest(const QString& path, bool psd, const TShowContext& show)
{
    TPictureLoadRequest r;
    r.path = path;
    r.services = VaruzIr->IOServices;
    r.psd = psd;
    r.show = show;
    r.params = std::make_shared<TIOParamsVals>();
    TIOParamsVals& p = *r.params;
    p.Assign(VaruzIr->GetIO()->Params());
    p.SetImageIndex(0);
    if (Settings->UseCMS2)
        p.SetDefaultParams();
    p.JPEG_ENABLEADJUSTORIENTATION = Settings->AutoOrientation;
    r.lastTiffPage = Pages().OpensAtLastPage();
    const QScreen* scr = screen();
    const double dpr = scr ? scr->devicePixelRatio() : 1.0;
    TJpegOpenScaleInput& in = r.scale;
    in.vw = VaruzIr->GetClientWidthExt();
    in.vh = VaruzIr->GetClientHeightExt();
    in.mw = scr ? int32_t(scr->geometry().width() * dpr) : in.vw;
    in.mh = scr ? int32_t(scr->geometry().height() * dpr) : in.vh;
    in.slideShow = SlideShowRunning();
    in.fullScreen = InFullScreen();
    in.cropBoard = CropBoardActive;
    in.bestFitWhenOpen = Settings->BestFitWhenOpen;
    in.smoothView = Settings->SmoothView2;
    // Only the first picture shown can be the one named at the start.
    r.start = Prefetch().TakeStartDecode();
    return r;
}

// Just before the view's picture is replaced: the layout without scroll bars, the paint held
// (a swipe keeps the old picture for its transition). True when the paint was locked.
bool TFImageViewer::BeginPictureSwap(bool swipe)
{
    if (VaruzIr->ScrollBars() != ssNone) {
        VaruzIr->SetScrollBars(ssNone);
        VaruzIr->UpdateNoInvalidate();
    }
    bool locked = false;
    if (swipe) {
        VaruzIr->LockPaint();
        locked = true;
        VaruzIr->PrepareTransitionFromBackBuffer();
    }
    if (!SlideShowRunning() && !locked) {
        VaruzIr->LockPaint();
        locked = true;
    }
    if (VaruzIr->ZoomFilter() != rfNone) {
        VaruzIr->DelayZoomFilter = true;
        VaruzIr->SetZoomFilter(rfNone);
    }
    return locked;
}

void TFImageViewer::ApplyLoadResult(TPictureLoadResult& result)
{
    // The file was left by another road meanwhile (an archive, the empty state).
    if (result.path != Record().CurrentFile)
        return;
    // In archive mode the picture is a member of the open archive.
    if (ArchiveMode()) {
        Archives().ApplyMember(result);
        return;
    }
    const bool locked = BeginPictureSwap(result.show.swipe);
    if (!result.Failed()) {
        VaruzIr->SetLegacyBitmap(false);
        result.picture->MoveContentTo(VaruzIr->GetIEBitmap());
        VaruzIr->InvalidateZoomCache();
        VaruzIr->GetIO()->AssignParams(*result.params);
        VaruzIr->UpdateNoInvalidate();
        if (result.startRowsTaken)
            Prefetch().MarkStartPictureTaken(true);
        if (result.originalWidth > 0 && !result.raw) {
            Prefetch().SetOriginalSize(result.originalWidth, result.originalHeight);
            MatchOriginalOrientation();
            Prefetch().ScheduleFullSizeReload();  // the full-resolution reload replaces it later
        } else if (!result.raw) {
            // Read at its own size: no reduced size of another picture applies to it.
            Prefetch().SetOriginalSize(0, 0);
        }
    }
    // A RAW file's preview bytes wait here for its full-size reload.
    if (result.raw)
        Raw().ApplyDecodedRaw(*result.raw);
    const int32_t rawCode = result.raw ? result.raw->code : 0;
    FinishShow(result.path, result.error, rawCode, rawCode > 0 ? rawCode : result.declaredType, result.show, locked,
               std::move(result.animation), result.stamp);
}

// The RAW file goes to the document's worker like any other; only what the window must measure
// (the view's size, the settings, the member's bytes) is taken here.
void TFImageViewer::ShowRawPicture(const QString& path, int32_t rawCode, const TShowContext& show)
{
    TPictureLoadRequest r = MakeLoadRequest(path, false, show);
    r.raw = Raw().MakeRawRequest(path, rawCode, show.nextName);
    Document().Request(std::move(r));
}

void TFImageViewer::FinishShow(const QString& path, const QString& failure, int32_t rawCode, int32_t declaredType,
                               const TShowContext& show, bool paintLocked, std::shared_ptr<TGifAnimation> animation,
                               const TFileStamp& read)
{
    const bool failed = !failure.isEmpty();
    // The user may have put the focus into another control while the picture was read (a click
    // into the zoom box): the picture arriving leaves it there.
    QWidget* focus = QApplication::focusWidget();
    const bool focusMoved = focus && focus != show.focus && focus != VaruzIr && focus != GifPic;
    GuardHandler(lcViewer(), "ShowImageFile", [&] {
        PresentShownPicture(path, failure, rawCode, std::move(animation));
        RecordShownFile(path, failed, declaredType, show, read);
    });
    FinishPictureLook(failed, show, paintLocked);
    if (!focusMoved)
        FocusView();
    Info().ScheduleUpdate();  // the info table and the zoom filter follow a moment later
    if (rawCode > 0)
        Raw().ShowRawTips();
    Record().LoadInProgress = false;
    if (Magnifier())
        Magnifier()->TakeNewPicture();
    Edits().UpdateUndoRedoMenus();
    Prefetch().QueuePrefetch(Gif().PlayingGif() == path ? QString() : show.nextName);
    Prefetch().SetStartDecode(nullptr);  // only the first picture shown can be the one named at the start
}

void TFImageViewer::FinishPictureLook(bool failed, const TShowContext& show, bool paintLocked)
{
    // A zoom given while the picture was read runs as soon as it has come: the picture is first
    // painted as that leaves it, not at the zoom it opened with.
    const bool commandsFollow = Document().Commands().WaitingFor(Record().CurrentFile);
    GuardHandler(lcViewer(), "FinishPictureLook", [&] {
        if (!failed)
            ApplyAlphaRuleOfType();
        if (!InFullScreen())
            VaruzIr->SetScrollBars(ssBoth);
        if (Settings->SmoothView2 && Settings->SmoothBeforeShown)
            Zoom().ApplyZoomFilterSettings();
        if (paintLocked && !show.swipe)
            VaruzIr->UnlockPaint();
        VaruzIr->ResetPaintLock();
        if (!SlideShowRunning() && !show.swipe) {
            // Painted at once, not when the event loop next runs.
            VaruzIr->RedrawView();
            if (!commandsFollow)
                VaruzIr->viewport()->repaint();
        }
    });
    VaruzIr->ResetPaintLock();
    if (show.swipe) {
        VaruzIr->UpdateNoInvalidate();
        RunSwipeTransition(VaruzIr, Settings->TouchEffect, show.backSwipe, show.areaWidth,
                           InFullScreen() && Settings->DisplayFilenameInFull);
    }
    if (!Settings->SmoothBeforeShown || !Settings->SmoothView2)
        Zoom().ApplyZoomFilterSettings();  // stands in for the info timer that restores the filter
}

// The alpha channel by the picture's type: TGA and BMP files rarely mean theirs (it is dropped as
// it is), a metafile's undrawn parts are paper (white); other formats keep theirs.
void TFImageViewer::ApplyAlphaRuleOfType()
{
    if (!VaruzIr->HasAlphaChannel())
        return;
    const int32_t type = VaruzIr->GetIO()->Params().FILETYPE;
    if (type == ioTGA || type == ioBMP)
        VaruzIr->RemoveAlphaChannel(false);
    else if (type == ioWMF)
        FlattenAlphaOnColor(*VaruzIr->GetIEBitmap(), 0xFFFFFF);
    else
        return;
    VaruzIr->InvalidateZoomCache();
    VaruzIr->UpdateNoInvalidate();
}

// The picture on screen: the failure cleared away, an animated GIF set playing, the opening zoom.
void TFImageViewer::PresentShownPicture(const QString& path, const QString& failure, int32_t rawCode,
                                        std::shared_ptr<TGifAnimation> animation)
{
    const bool failed = !failure.isEmpty();
    TIOParamsVals& p = VaruzIr->GetIO()->Params();
    if (failed) {
        VaruzIr->InvalidateZoomCache();
        VaruzIr->ClearImage();
        p.ResetInfo();
        p.FILETYPE = rawCode;  // a RAW file keeps its kind's code
        Prefetch().SetOriginalSize(0, 0);
    }
    Undo().ClearAllUndo();
    Undo().ClearAllRedo();
    // Only an animated GIF comes with its frames.
    const bool animatedGif = !failed && Gif().LoadAnimatedGif(path, std::move(animation));
    Gif().ShowGifPicture(animatedGif);
    ShowLoadFailureMessage(failure);

    TIEBitmap* bmp = VaruzIr->GetIEBitmap();
    TShownFileRecord& rec = Record();
    if (Prefetch().OriginalWidth() > 0) {
        rec.FullImageWidth = Prefetch().OriginalWidth();
        rec.FullImageHeight = Prefetch().OriginalHeight();
    } else {
        rec.FullImageWidth = bmp ? bmp->Width() : 0;
        rec.FullImageHeight = bmp ? bmp->Height() : 0;
    }
    if (failed)
        rec.FullImageWidth = rec.FullImageHeight = 0;
    Prefetch().SmoothAndCacheCurrent();
    // The view's bitmap size is known now: the fit is computed before the first paint.
    VaruzIr->UpdateNoInvalidate();
    Zoom().ApplyOpenZoom();
}

void TFImageViewer::RecordShownFile(const QString& path, bool failed, int32_t declaredType, const TShowContext& show,
                                    const TFileStamp& read)
{
    const TIOParamsVals& p = VaruzIr->GetIO()->Params();
    TShownFileRecord& rec = Record();
    rec.ShownFile = path;
    // The size and time are those of the file as read, not as listed: a file that another
    // program was writing when the folder was read has grown since.
    const TFileStamp state = read.Valid ? read : TFileStamp::Of(path);
    if (state.Valid) {
        RecordFileState(state);
    } else {
        rec.ShownStamp = state;
        rec.DiskStamp = state;
        rec.CurrentFileSize = show.size > 0 ? show.size : GetFileSizeByName(path);
        if (show.fileTime > 0) {
            rec.CurrentFileTime = show.fileTime;
            rec.DiskFileTime = 0;
        } else {
            rec.CurrentFileTime = GetFileDateLocal(path);
            rec.DiskFileTime = rec.CurrentFileTime;
        }
        rec.FileDateText = FormatFileDate(rec.CurrentFileTime);
    }
    rec.InfoWidth = rec.FullImageWidth;
    rec.InfoHeight = rec.FullImageHeight;
    rec.FileTypeCode = p.FILETYPE;
    rec.FileTypeText = failed ? DeclaredFileTypeText(declaredType) : FileTypeTextFor(p);
    // The caption names the file once its picture is on screen, as the status line does.
    Status().UpdateWindowCaption();
    Status().UpdateStatusLine();
    Status().UpdateZoomLabel();  // stands in for the info timer's refresh of the zoom box
}

void TFImageViewer::RecordFileState(const TFileStamp& state)
{
    TShownFileRecord& rec = Record();
    rec.ShownStamp = state;
    rec.CurrentFileSize = state.Size;
    // The changed-file check compares the disk with this read.
    rec.DiskStamp = state;
    rec.CurrentFileTime = rec.DiskFileTime = FileDateLocalAt(state.ModifiedNs / 1000000000, state.ModifiedNs % 1000000000);
    rec.FileDateText = FormatFileDate(rec.CurrentFileTime);
}

void TFImageViewer::ClearDisplay()
{
    Document().Cancel();
    Record().LoadInProgress = false;
    Record().CurrentIndex = -1;
    VaruzIr->ClearImage();
    VaruzIr->SetZoom(100);
    Gif().ShowGifPicture(false);
    Record().ForgetFile();
    ShowLoadFailure(false);
    if (Host() && Host()->Viewer() == this && Host()->ZoomCombobox())
        Host()->ZoomCombobox()->setEditText(QStringLiteral("100%"));
    Status().UpdateStatusLine();
    Status().UpdateWindowCaption();
}

void TFImageViewer::ScheduleShownRecordCheck()
{
    if (shownCheckPosted_)
        return;
    shownCheckPosted_ = true;
    // Once the caller is done: a folder opened on a file lists the folder after the picture.
    QMetaObject::invokeMethod(
        this,
        [this] {
            shownCheckPosted_ = false;
            GuardHandler(lcViewer(), "CheckShownRecord", [&] { CheckShownRecord(); });
        },
        Qt::QueuedConnection);
}

QStringList TFImageViewer::CheckShownRecord()
{
    QStringList wrong;
    // A newer load is on its way: its own apply is checked.
    if (Document().Loading())
        return wrong;
    TShownFileRecord& rec = Record();
    if (rec.LoadInProgress) {
        wrong << QStringLiteral("no load runs, yet one is noted as running");
        rec.LoadInProgress = false;
    }
    if (!rec.CurrentFile.isEmpty() && rec.CurrentFile != rec.ShownFile) {
        wrong << QStringLiteral("the window names %1 while the picture of %2 is on screen")
                     .arg(rec.CurrentFile, rec.ShownFile.isEmpty() ? QStringLiteral("no file") : rec.ShownFile);
        // The file named is read again, once: a picture it cannot read says so.
        if (!ArchiveMode() && rec.CurrentFile != reshownFile_) {
            reshownFile_ = rec.CurrentFile;
            qCWarning(lcViewer).noquote() << "Shown file check:" << wrong.join(QStringLiteral("; "));
            ShowImageFile(rec.CurrentFile, 0, 0, Walk().GetNextEntryName());
            return wrong;
        }
    } else {
        reshownFile_.clear();
    }
    if (!ArchiveMode() && !rec.CurrentFile.isEmpty() && rec.CurrentFile == rec.ShownFile) {
        const TMyFileList& list = Files();
        const int32_t at = list.indexOf(PathToAnsiKey(rec.CurrentFile));
        const bool elsewhere = rec.CurrentIndex >= 0 && rec.CurrentIndex < list.count() &&
                               list.at(rec.CurrentIndex).Path != rec.CurrentFile;
        if ((at >= 0 && at != rec.CurrentIndex) || (at < 0 && elsewhere)) {
            wrong << QStringLiteral("the position %1 is not that of %2 in the list")
                         .arg(rec.CurrentIndex + 1)
                         .arg(rec.CurrentFile);
            rec.CurrentIndex = at;
        }
    }
    if (!rec.ShownFile.isEmpty()) {
        TIEBitmap* bmp = VaruzIr->GetIEBitmap();
        const TIOParamsVals& p = VaruzIr->GetIO()->Params();
        // The status line's rule: the full size of a reduced picture, none for a failed read.
        int32_t w = bmp ? bmp->Width() : 0, h = bmp ? bmp->Height() : 0;
        if (Prefetch().OriginalWidth() > 0)
            w = Prefetch().OriginalWidth(), h = Prefetch().OriginalHeight();
        else if (rec.LoadFailed)
            w = h = 0;
        if (rec.InfoWidth != w || rec.InfoHeight != h) {
            wrong << QStringLiteral("the record gives %1 x %2 for a picture of %3 x %4")
                         .arg(rec.InfoWidth)
                         .arg(rec.InfoHeight)
                         .arg(w)
                         .arg(h);
            rec.InfoWidth = w;
            rec.InfoHeight = h;
        }
        if (rec.FileTypeCode != p.FILETYPE) {
            wrong << QStringLiteral("the record gives the format %1 for a picture read as %2")
                         .arg(rec.FileTypeCode)
                         .arg(p.FILETYPE);
            rec.FileTypeCode = p.FILETYPE;
            rec.FileTypeText = rec.LoadFailed ? QString() : FileTypeTextFor(p);
        }
    }
    if (!wrong.isEmpty()) {
        qCWarning(lcViewer).noquote() << "Shown file check:" << wrong.join(QStringLiteral("; "));
        Status().UpdateStatusLine();
        Status().UpdateWindowCaption();
        UpdateToolbarState();
    }
    return wrong;
}

// The frame's answers to the editing windows: each forwards to the frame, its view, its archive
// and its Save As.
#include "imaging/TIEBitmap.h"
#include "viewer/PictureDocument.h"
#include "viewer/ShownPictureReads.h"
#include "viewer/ViewerFrame.h"
#include "viewer/ViewerFrameParts.h"
#include "viewer/editing/ViewerEdits.h"
#include "viewer/files/FolderRefresh.h"
#include "viewer/files/ViewerFolderWalk.h"
#include "viewer/editing/ToolWindowLauncher.h"

#include "shell/ToolWindowHost.h"
#include "viewer/archive/ViewerArchive.h"
#include "viewer/input/ViewerCursors.h"
#include "viewer/loading/ViewerPrefetch.h"
#include "viewer/display/Magnifier.h"
#include "viewer/editing/ViewerSaveAs.h"
#include "viewer/editing/ViewerTransforms.h"
#include "viewer/display/ViewerZoom.h"
#include "viewer/display/ViewerStatus.h"
#include "views/ImageView.h"

namespace {

// Answers the editing windows' questions and commands by passing each one to the frame or one of
// its parts, so the windows depend on the host interface and not on the frame. The adapter keeps
// no state beyond its reference to the frame, so an answer reflects the frame at the moment of the
// call. Reading the shown pixels is a paired exchange: LendShownPicture registers a read, and
// ReturnShownPicture must end it with the id that came in the loan. ToolHost() creates the single
// adapter on first use and keeps it among the frame's parts.
class TFrameToolHost final : public TToolWindowHost {
public:
    explicit TFrameToolHost(TFImageViewer& frame) : f_(frame) {}

    TMainWindowHost* Host() const override { return f_.Host(); }
    QWidget* FrameWidget() const override { return &f_; }
    TVaruzIrView* VaruzIr() const override { return f_.VaruzIr; }
    TProgramSettings* Settings() const override { return f_.Settings; }

    TVaruzIrProc& Undo() override { return f_.Undo(); }
    bool HasUnsavedEdits() const override { return f_.Edits().HasUnsavedEdits(); }
    void RefreshAfterEdit() override
    {
        // The zoom cache is dropped before the repaint is asked for, since it was made from the
        // pixels before the edit. The magnifier keeps a bitmap of its own, so it is prepared again
        // as well when there is one.
        f_.VaruzIr->InvalidateZoomCache();
        f_.VaruzIr->Update();
        if (f_.Magnifier())
            f_.Magnifier()->PrepareMagnifierBitmap(true);
        f_.Edits().UpdateUndoRedoMenus();
        f_.Status().UpdateStatusLine();
    }
    void ShowProcessingPanel(bool show) override { f_.Status().ShowProcessingPanel(show); }
    void ApplyPendingProfile() override { f_.Prefetch().ApplyPendingProfile(); }
    void ApplyBestFit() override { f_.Zoom().ApplyBestFit(); }
    double ComputeFitZoom(TVaruzIrView* view) const override { return f_.Zoom().ComputeFitZoom(view); }
    void LoadCustomCursors() override { TViewerCursors::LoadCustomCursors(); }
    int32_t OriginalWidth() const override { return f_.Prefetch().OriginalWidth(); }
    int32_t OriginalHeight() const override { return f_.Prefetch().OriginalHeight(); }
    // A zero width switches off the scaling for reduced decodes: the zoom commands apply it only
    // when the original width is at least 1. With an original width of 4000 and a shown bitmap of
    // 1000, a request for 100 % becomes a zoom of 400.
    void ForgetReducedSize() override { f_.Prefetch().SetOriginalSize(0, 0); }

    QString CurrentFile() const override { return f_.Shown().CurrentFile; }
    QString CurrentFolder() const override { return f_.CurrentFolder(); }
    TDateTime CurrentFileTime() const override { return f_.Shown().CurrentFileTime; }
    int32_t CurrentIndex() const override { return f_.Shown().CurrentIndex; }
    int32_t FileCount() const override { return f_.Files().count(); }
    QStringList ExtensionList() const override { return f_.Extensions(); }
    bool HasPreviousImage() const override { return f_.Walk().HasPreviousImage(); }
    bool HasNextImage() const override { return f_.Walk().HasNextImage(); }
    void GoFirstImage() override { f_.Walk().GoFirstImage(); }
    void GoPreviousImage(bool wrap) override { f_.GoPreviousImage(wrap); }
    void GoNextImage(bool wrap) override { f_.GoNextImage(wrap); }
    void GoLastImage() override { f_.Walk().GoLastImage(); }
    void ShowImageFile(const QString& path, int64_t size, TDateTime fileTime, const QString& nextName) override
    {
        f_.ShowImageFile(path, size, fileTime, nextName);
    }
    void WhenPictureShown(QObject* owner, std::function<void()> then) override
    {
        // The path and the flag that come with the notice are discarded, so the callback runs
        // whichever value the flag has.
        f_.Document().WhenApplied(owner, [then = std::move(then)](const QString&, bool) { then(); });
    }
    void WhenListRead(QObject* owner, std::function<void()> then) override
    {
        // The owner is the context object of the connection, so Qt drops the connection when the
        // owner is destroyed. It is not a one-shot: the callback runs at each ListRead, and a
        // second call here adds a second connection.
        QObject::connect(&f_.FolderRefresh(), &TFolderRefresh::ListRead, owner, std::move(then));
    }

    void SetCropBoardActive(bool active) override { f_.Tools().SetCropBoardActive(active); }
    void ForgetNeighbourPrefetch(bool queuedToo) override { f_.Prefetch().ForgetNeighbourPrefetch(queuedToo); }
    QString CachedNextFile() const override { return f_.Prefetch().CachedNextFile(); }
    void ClearViewerCaches() override { f_.Prefetch().ClearViewerCaches(); }

    bool ArchiveMode() const override { return f_.ArchiveMode(); }
    QString ArchivePath() const override { return f_.Archives().ArchivePath(); }
    TMemoryStream* ShownArchiveMember() const override
    {
        // The pointer is borrowed: get() leaves ownership with the archive side, so the caller
        // must not delete it. Outside archive mode the answer is null, and ShownMemberName is
        // empty by the same test.
        return f_.ArchiveMode() ? f_.Archives().MemberStream().get() : nullptr;
    }
    QString ShownMemberName() const override
    {
        return f_.ArchiveMode() ? f_.Archives().ShownMemberName() : QString();
    }

    void SetSaveInProgress(bool on) override { f_.SaveAs().SetInProgress(on); }
    QString SaveDialogFilter(bool withView) const override { return TViewerSaveAs::DialogFilter(withView); }
    void PrepareSaveParams(TVaruzIrIO* io, bool withView, const QString& jpegSource) override
    {
        f_.SaveAs().PrepareSaveParams(io, withView, jpegSource);
    }
    bool SaveImageKeepExif(TVaruzIrView* view, const QString& sourceFile, const QString& target, bool keepExif) override
    {
        return f_.SaveAs().SaveImageKeepExif(view, sourceFile, target, keepExif);
    }
    bool SaveImageWithParams(const QString& source, const QString& target, const QRect& cropRect, int32_t imageWidth,
                             int32_t imageHeight, int32_t orientation, double printWidth, double printHeight,
                             bool keepDate, bool showWait, int32_t turns) override
    {
        return f_.Transforms().SaveImageWithParams(source, target, cropRect, imageWidth, imageHeight, orientation, printWidth,
                                      printHeight, keepDate, showWait, turns);
    }

    // Refuses by returning the loan as constructed, with no read begun and the stop callback
    // dropped. That happens when the view is empty or its bitmap is not held in heap memory, so a
    // caller must check the loan before it uses the pixels.
    TPictureLoan LendShownPicture(std::function<void()> stop) override
    {
        TPictureLoan loan;
        TIEBitmap* shown = f_.VaruzIr->GetIEBitmap();
        // The emptiness test stands first so that the bitmap pointer is followed only for a view
        // that has a picture.
        if (f_.VaruzIr->IsEmpty() || shown->Location() != ieHeap)
            return loan;
        // The loan points at the view's own bitmap and copies no pixels, so the pointer is good
        // only until the loan is returned.
        loan.Pixels = shown;
        // The area is the whole bitmap in pixels. For 800 by 600 it is QRect(0, 0, 800, 600),
        // whose right() is 799 and bottom() 599, as QRect counts its last column and row as
        // inside.
        loan.Area = QRect(0, 0, shown->Width(), shown->Height());
        loan.DpiX = f_.VaruzIr->DpiX();
        loan.DpiY = f_.VaruzIr->DpiY();
        // The read is begun last, after the refusals, so a refused loan leaves nothing to end. The
        // stop callback moves into the register of reads here.
        loan.Id = f_.Document().Reads().Begin(std::move(stop));
        return loan;
    }
    void ReturnShownPicture(int32_t loan) override
    {
        // An id of 0 stands for no loan, so a caller may hand it back without ending a read.
        if (loan != 0)
            f_.Document().Reads().End(loan);
    }

    void SetWallpaperCenter(TIEBitmap* source) override { f_.Tools().SetWallpaper(source, TWallpaperStyle::Center); }
    void SetWallpaperFit(TIEBitmap* source) override { f_.Tools().SetWallpaper(source, TWallpaperStyle::Fit); }
    void SetWallpaperTile(TIEBitmap* source) override { f_.Tools().SetWallpaper(source, TWallpaperStyle::Tile); }

private:
    // Held by reference, so the adapter must not outlive the frame.
    TFImageViewer& f_;
};

}  // namespace

// Later calls return the same object, so callers may keep the reference for as long as the frame's
// parts hold it.
TToolWindowHost& TFImageViewer::ToolHost()
{
    if (!parts_->toolHost)
        parts_->toolHost = std::make_unique<TFrameToolHost>(*this);
    return *parts_->toolHost;
}

// The launches of the editing and output windows (what each refuses, hands over and restores),
// the quick effects, and the draw board's tool settings.
#include "viewer/editing/ToolWindowLauncher.h"
#include "platform/qt/FileNameBytes.h"
#include "viewer/PictureDocument.h"
#include "viewer/input/ViewerCursors.h"
#include "viewer/editing/SaveProgress.h"
#include "viewer/ShownEntry.h"
#include "viewer/display/StatusDisplay.h"
#include "viewer/ViewerModes.h"
#include "viewer/ViewerPeers.h"
#include "viewer/ViewerQuestions.h"
#include "viewer/ViewerSurface.h"
#include "viewer/display/ZoomControl.h"

#include "imaging/TIEBitmap.h"
#include "io/ImageIO.h"
#include "platform/qt/ErrorGuards.h"
#include "processing/ImageEditOperation.h"
#include "processing/ImageProcessor.h"
#include "processing/core/SepiaTone.h"
#include "shell/ImageHelpers.h"
#include "shell/MainWindowHost.h"
#include "shell/MessageBoxes.h"
#include "shell/ToolWindowHost.h"
#include "shell/DrawBoardSettings.h"
#include "viewer/editing/HistogramSize.h"
#include "viewer/editing/WorkerEdits.h"
#include "viewer/ViewerLog.h"
#include "viewer/loading/PrefetchResample.h"
#include "viewer/loading/ViewerPrefetch.h"
#include "views/ImageView.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>

#include <cmath>
#include <functional>

namespace {

// Restores a flag on every way out of a launch.
struct TLaunchFlagScope {
    std::function<void(bool)> set;
    // The value to go back to, which need not be false: with nested launches the inner one leaves
    // the flag on for the outer.
    bool saved;
    TLaunchFlagScope(bool current, bool value, std::function<void(bool)> setter) : set(std::move(setter)), saved(current)
    {
        set(value);
    }
    // The setter refers to flag, so flag must outlive this scope.
    TLaunchFlagScope(bool& flag, bool value) : TLaunchFlagScope(flag, value, [&flag](bool on) { flag = on; }) {}
    ~TLaunchFlagScope() { set(saved); }
};

TToolWindowRequest LaunchOwnedBy(QWidget* owner)
{
    TToolWindowRequest r;
    r.Owner = owner;
    return r;
}

}  // namespace

QSize HistogramWorkingSize(int32_t width, int32_t height)
{
    // Only a picture below both limits keeps its size here: 800x600 stays 800x600.
    if (width < 1024 && height < 768)
        return QSize(width, height);
    // Compares height / width with 768 / 1024 without dividing; 64 bits keep the products from
    // overflowing. For 4000x2000, 2048000 is less than 3072000, so the width decides and the
    // result is 1024x512.
    if (int64_t(height) * 1024 < int64_t(width) * 768)
        return QSize(1024, int(std::lround(double(height) * 1024 / std::max(width, 1))));
    // The height decides: 3000x4000 becomes 576x768.
    return QSize(int(std::lround(double(width) * 768 / std::max(height, 1))), 768);
}

TToolWindowLauncher::TToolWindowLauncher(TViewerSurface& surface, TViewerModes& modes, TShownEntry& shown,
                                         TViewerQuestions& questions, TViewerPeers& peers, TFImageViewer& frame)
    : surface_(surface), modes_(modes), shown_(shown), questions_(questions), peers_(peers), frame_(frame)
{
}

TToolWindowLauncher::~TToolWindowLauncher() = default;

void TToolWindowLauncher::SetCropBoardActive(bool active)
{
    modes_.SetCropBoardActive(active);
}

bool TToolWindowLauncher::IsCropBoardActive() const
{
    return modes_.CropBoardIsActive();
}

bool TToolWindowLauncher::Launch(TToolWindowId id, const TToolWindowRequest& request)
{
    TToolWindowEntry* entry = FindToolWindow(id);
    // An id without a row fails silently, while a row without a function is reported to the user.
    // True means the opener was called, not that the user confirmed anything in the window.
    if (!entry)
        return false;
    if (!entry->Open) {
        questions_.AskUser(kToolWindowNotAvailable.arg(entry->Caption), mtInformation, mbOK);
        return false;
    }
    // The opener gets a copy, in which whatever the caller put into Frame is replaced.
    TToolWindowRequest r = request;
    r.Frame = &frame_;
    entry->Open(r);
    return true;
}

void TToolWindowLauncher::Resize()
{
    if (surface_.View()->IsEmpty() || modes_.LockedMode())
        return;
    GuardHandler(lcViewer(), "Menu_ResizeClick", [&] {
        // ViewBusy stays on while the modal window runs and goes back to its earlier value even
        // when the launch throws.
        TLaunchFlagScope busy(shown_.Shown().ViewBusy, true, [this](bool on) { shown_.SetViewBusy(on); });
        Launch(TToolWindowId::Resize, LaunchOwnedBy(surface_.FrameWidget()));
    });
    // Outside the guarded part, so the mouse mode and the cursors are reset after a failed launch
    // too.
    peers_.ZoomControl().ResetZoomMouseMode();
    TViewerCursors::LoadCustomCursors();
}

void TToolWindowLauncher::CropBoard()
{
    if (surface_.View()->IsEmpty())
        return;
    GuardHandler(lcViewer(), "ShowCropBoard", [&] {
        peers_.StatusDisplay().ShowProcessingPanel(true);
        peers_.Prefetch().ForgetNeighbourPrefetch(true);
        TViewerCursors::LoadCustomCursors();
        TIEBitmap copy;
        // The copy lives only inside this lambda, so the board must be done with r.Bitmap when
        // Launch returns. Changes made to it do not reach the shown picture.
        copy.Assign(surface_.View()->GetIEBitmap());
        TToolWindowRequest r = LaunchOwnedBy(nullptr);
        r.Bitmap = &copy;
        TLaunchFlagScope active(modes_.CropBoardIsActive(), true, [this](bool on) { modes_.SetCropBoardActive(on); });
        // The board hides the panel once it shows; a window that does not open must not leave it.
        if (!Launch(TToolWindowId::CropBoard, r))
            peers_.StatusDisplay().ShowProcessingPanel(false);
    });
    // Repeated for the case that the lambda threw while the panel was up.
    peers_.StatusDisplay().ShowProcessingPanel(false);
    TViewerCursors::LoadCustomCursors();
    peers_.ZoomControl().ResetZoomMouseMode();
    surface_.FocusView();
}

// Same course as Resize, for windows that open on a given page; what the number selects depends on
// id.
void TToolWindowLauncher::AtPage(TToolWindowId id, int32_t page)
{
    if (surface_.View()->IsEmpty() || modes_.LockedMode())
        return;
    GuardHandler(lcViewer(), "ShowToolWindowAtPage", [&] {
        TLaunchFlagScope busy(shown_.Shown().ViewBusy, true, [this](bool on) { shown_.SetViewBusy(on); });
        TToolWindowRequest r = LaunchOwnedBy(surface_.FrameWidget());
        r.Page = page;
        Launch(id, r);
    });
    peers_.ZoomControl().ResetZoomMouseMode();
    TViewerCursors::LoadCustomCursors();
}

void TToolWindowLauncher::Histogram(TVaruzIrView* view, const QString& fileName)
{
    // GuardHandler answers false when the lambda threw; the block at the end then takes down the
    // panel and the wait cursor, which would otherwise stay.
    if (!GuardHandler(lcViewer(), "ShowHistogram", [&] {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        peers_.StatusDisplay().ShowProcessingPanel(true);
        TToolWindowRequest r = LaunchOwnedBy(surface_.FrameWidget());
        if (!fileName.isEmpty())
            r.Caption = QStringLiteral(" - ") + ShownFileName(QFileInfo(fileName).fileName());
        // A remembered channel outside 0 to 4 falls back to 0.
        r.Channel = histogramChannel_ >= 0 && histogramChannel_ <= 4 ? histogramChannel_ : 0;
        TIEBitmap work;
        TIEBitmap* source = view->GetIEBitmap();
        work.Assign(source);
        // Only the copy is converted and scaled down, so the view's picture stays as it is.
        if (work.PixelFormat() != ie24BGR)
            work.SetPixelFormat(ie24BGR);
        const QSize size = HistogramWorkingSize(source->Width(), source->Height());
        if (size != QSize(source->Width(), source->Height()))
            ResampleInPlace(work, size.width(), size.height(), rfNone);
        r.Bitmap = &work;
        // The launch runs a modal window, so the panel and the wait cursor must be gone before it.
        peers_.StatusDisplay().ShowProcessingPanel(false);
        QApplication::restoreOverrideCursor();
        Launch(TToolWindowId::Histogram, r);
    })) {
        peers_.StatusDisplay().ShowProcessingPanel(false);
        QApplication::restoreOverrideCursor();
    }
}

int32_t TToolWindowLauncher::FindDrawUndoIndex(const QString& key) const
{
    TVaruzIrProc& undo = peers_.Undo();
    const int32_t count = undo.UndoCount();
    // The search starts at 1, so fewer than two entries cannot match.
    if (count < 2 || key.isEmpty())
        return -1;
    // Entry 0 is the newest and is not searched. The key stands behind a star in the caption of
    // the entry looked for, and the result is the entry one newer: a match at 3 gives 2.
    for (int32_t i = 1; i < count; ++i)
        if (undo.GetUndoCaption(i).contains(QLatin1Char('*') + key))
            return i - 1;
    return -1;
}

void TToolWindowLauncher::DrawBoard()
{
    if (surface_.View()->IsEmpty())
        return;
    GuardHandler(lcViewer(), "Menu_DrawClick", [&] {
        TToolWindowRequest r = LaunchOwnedBy(surface_.Host() ? surface_.Host()->Window() : surface_.FrameWidget());
        TVaruzIrProc& undo = peers_.Undo();
        // The last drawing pass is edited again while nothing else changed the picture since.
        const QString newest = undo.GetUndoCaption(0);
        // A caption "17688_5*abc" gives the key "17688_5", and one with this start but no star is
        // taken whole. Any other caption leaves the key empty, and UndoIndex stays -1.
        const QString key = newest.startsWith(QLatin1String("17688_")) ? newest.section(QLatin1Char('*'), 0, 0)
                                                                       : QString();
        if (!key.isEmpty() && undo.UndoCount() > 0 && drawBoardStates_.contains(key)) {
            r.UndoIndex = FindDrawUndoIndex(key);
            // No older entry refers to the key, so the oldest one is used: with a single entry
            // that is 0.
            if (r.UndoIndex == -1)
                r.UndoIndex = undo.UndoCount() - 1;
            r.Caption = key;
        }
        Launch(TToolWindowId::DrawBoard, r);
        // The board may have changed the picture, so the view's zoom cache no longer fits it.
        surface_.View()->InvalidateZoomCache();
    });
    peers_.ZoomControl().ResetZoomMouseMode();
    TViewerCursors::LoadCustomCursors();
}

void TToolWindowLauncher::DownloadMemoryCard(const QString& sourcePath)
{
    // Put back as it was instead of switched off, so that a save already under way stays marked.
    const bool wasSaving = peers_.SaveProgress().InProgress();
    peers_.SaveProgress().SetInProgress(true);
    GuardHandler(lcViewer(), "ShowDownloadMemoryCard", [&] {
        TToolWindowRequest r = LaunchOwnedBy(surface_.Host() ? surface_.Host()->Window() : surface_.FrameWidget());
        r.Path = sourcePath;
        Launch(TToolWindowId::DownloadMemoryCard, r);
    });
    peers_.SaveProgress().SetInProgress(wasSaving);
}

void TToolWindowLauncher::ScanBoard()
{
    // Scanning needs no shown picture, so nothing is checked first; the window gets no owner.
    GuardHandler(lcViewer(), "ShowScanBoard", [&] { Launch(TToolWindowId::ScanBoard, LaunchOwnedBy(nullptr)); });
}

void TToolWindowLauncher::Wallpaper()
{
    if (surface_.View()->IsEmpty())
        return;
    GuardHandler(lcViewer(), "Wallpaper1Click", [&] {
        peers_.StatusDisplay().ShowProcessingPanel(true);
        peers_.StatusDisplay().ShowProcessingPanel(false);
        Launch(TToolWindowId::Wallpaper, LaunchOwnedBy(surface_.FrameWidget()));
    });
    peers_.StatusDisplay().ShowProcessingPanel(false);
    peers_.ZoomControl().ResetZoomMouseMode();
}

int32_t TToolWindowLauncher::RunModalOwned(QDialog* form)
{
    if (!form)
        return 0;
    TMainWindowHost* host = surface_.Host();
    // Stands in for the host's flag when there is no host. Declared before the scope, whose
    // destructor still writes to it.
    bool dummy = false;
    TLaunchFlagScope shown(host ? host->ModalDialogShown() : dummy, true);
    // 0 is also QDialog::Rejected, so a null form, an exception and a cancelled dialog look the
    // same to the caller.
    int32_t result = 0;
    GuardHandler(lcViewer(), "RunModalOwned", [&] {
        // In full screen the window must come up in front of the full-screen window.
        QWidget* owner = host ? host->Window() : surface_.FrameWidget()->window();
        if (host && host->InFullScreen() && host->FullScreenWindow() && host->FullScreenWindow()->isVisible())
            owner = static_cast<QWidget*>(host->FullScreenWindow());
        // The flags are passed along because setParent would otherwise reset them, and Qt::Dialog
        // keeps the form a window of its own instead of a child inside owner. The form is not
        // freed here, but owner would delete it if destroyed first.
        if (owner && owner != form && form->parentWidget() != owner)
            form->setParent(owner, form->windowFlags() | Qt::Dialog);
        result = form->exec();
    });
    return result;
}

// ---- Quick effects, histogram, print and e-mail ----

namespace {

using TQuickEffect = TToolWindowLauncher::TQuickEffect;

// The effect's change of the picture of proc, over its selection's box when it has one.
TImageEditOperation::TChange QuickEffectChange(TQuickEffect effect, TVaruzIrProc& proc)
{
    using TChange = TImageEditOperation::TChange;
    switch (effect) {
    case TQuickEffect::Gray:
        return proc.ConvertToGray() ? TChange::Done : TChange::Unchanged;  // 24-bit pictures only
    case TQuickEffect::Negative:
        proc.Negative();
        return TChange::Done;
    case TQuickEffect::Sepia: {
        TIEBitmap* bmp = proc.WorkingBitmap();
        // The tone is computed on colour pixels; a gray or paletted picture is made colour
        // first, inside the same undo step.
        if (bmp->PixelFormat() != ie24BGR)
            bmp->SetPixelFormat(ie24BGR);
        int32_t x1, y1, x2, y2;
        TIEMask* mask = nullptr;
        proc.GetSelection(x1, y1, x2, y2, mask);
        SepiaToneRect(bmp, x1, y1, x2, y2, 40, 40, 8);
        return TChange::Done;
    }
    }
    return TChange::Unchanged;
}

QString QuickEffectCaption(TQuickEffect effect)
{
    switch (effect) {
    case TQuickEffect::Gray: return QStringLiteral("ConvertToGray");
    case TQuickEffect::Negative: return QStringLiteral("Negative");
    // Sepia goes into the undo with an empty caption.
    case TQuickEffect::Sepia: break;
    }
    return QString();
}

}  // namespace

void TToolWindowLauncher::ApplyQuickEffect(TQuickEffect effect)
{
    if (surface_.View()->IsEmpty() || modes_.LockedMode())
        return;
    peers_.StatusDisplay().ShowProcessingPanel(true);
    using TResult = TImageEditOperation::TResult;
    // The end of both paths: given to the worker, or called at the bottom of this method. It
    // captures only this, as the locals are gone when a worker finishes.
    const auto ended = [this](TResult result) {
        peers_.StatusDisplay().ShowProcessingPanel(false);
        peers_.ToolHost().RefreshAfterEdit();
        if (result == TResult::UndoRefused || result == TResult::Failed)
            questions_.AskUser(ImageEditNoRoomText(), mtError, mbOK);
    };
    TResult result = TResult::Done;
    bool onWorker = false;
    GuardHandler(lcViewer(), "ApplyQuickEffect", [&] {
        surface_.View()->InvalidateZoomCache();
        // The copy and the change of a large picture take a while: the window answers meanwhile.
        TWorkerEdits& worker = peers_.WorkerEdits();
        if (worker.Applies()) {
            // The change runs on the worker's copy after this method may have returned, hence
            // effect is captured by value.
            worker.Run(QuickEffectCaption(effect),
                       [effect](TVaruzIrProc& copy) { return QuickEffectChange(effect, copy); }, ended);
            // Reached only when Run took the edit over. If Run throws, onWorker stays false and
            // ended still hides the panel below.
            onWorker = true;
            return;
        }
        TVaruzIrProc& undo = peers_.Undo();
        // Works directly on the frame's own undo and returns when done, so the lambda can capture
        // by reference.
        result = TImageEditOperation(undo, QuickEffectCaption(effect)).Run([&] { return QuickEffectChange(effect, undo); });
    });
    if (!onWorker)
        ended(result);
}

void TToolWindowLauncher::Histogram1Click()
{
    if (surface_.View()->IsEmpty())
        return;
    Histogram(surface_.View(), shown_.Shown().CurrentFile);
    peers_.ZoomControl().ResetZoomMouseMode();
    TViewerCursors::LoadCustomCursors();
}

void TToolWindowLauncher::Menu_PrintClick()
{
    // A file or a picture is enough; only without both is there nothing to print.
    if (shown_.Shown().CurrentFile.isEmpty() && surface_.View()->IsEmpty())
        return;
    try {
        // The print window itself says when there is no printer at all. The strip's picture of
        // the shown one comes from the preview's copy, made on a worker: a copy here would hold
        // the window over a large picture.
        TToolWindowRequest r = LaunchOwnedBy(surface_.Host() ? surface_.Host()->Window() : surface_.FrameWidget());
        r.Bitmap = nullptr;
        r.Path = shown_.Shown().CurrentFile;
        // A page count of 0 is passed on as 1.
        r.Pages = std::max(1, GetImagePageCount(surface_.View()->GetIO()->Params()));
        r.Caption = QStringLiteral("Print  -  %1 image(s)").arg(1);
        Launch(TToolWindowId::Print, r);
    } catch (const std::exception& e) {
        LogCaughtError(lcViewer(), "Menu_PrintClick", e);
    }
    TViewerCursors::LoadCustomCursors();
    peers_.ZoomControl().ResetZoomMouseMode();
}

void TToolWindowLauncher::Menu_EmailClick()
{
    if (surface_.View()->IsEmpty() || modes_.LockedMode())
        return;
    GuardHandler(lcViewer(), "Menu_EmailClick", [&] {
        Launch(TToolWindowId::Email, LaunchOwnedBy(surface_.FrameWidget()));
    });
    TViewerCursors::LoadCustomCursors();
}

// ---- The draw board's tool settings ----

void TToolWindowLauncher::LoadTextBoardSettings()
{
    // Settings already loaded are kept, with changes made since, until SaveTextBoardSettings drops
    // them.
    if (textBoardSettings_)
        return;
    TMainWindowHost* host = surface_.Host();
    GuardHandler(lcViewer(), "LoadTextBoardSettings", [&] {
        if (host)
            textBoardSettings_ = LoadTextBoardSettingsFrom(host->LocalFolder(), host->UserFolder(), host->ProgramFolder());
    });
    // No host or a failed read gives default settings, so textBoardSettings_ is set whenever this
    // method returns.
    if (!textBoardSettings_)
        textBoardSettings_ = std::make_unique<TTextBoardSettings>();
}

void TToolWindowLauncher::SaveTextBoardSettings()
{
    if (!textBoardSettings_)
        return;
    TMainWindowHost* host = surface_.Host();
    GuardHandler(lcViewer(), "SaveTextBoardSettings", [&] {
        // Without the main window there is no settings folder to write to.
        if (host && !host->UserFolder().isEmpty())
            SaveTextBoardSettingsTo(*textBoardSettings_, host->LocalFolder(), host->UserFolder());
    });
    // Dropped even when nothing was written; the next LoadTextBoardSettings reads the folders
    // again.
    textBoardSettings_.reset();
}

// ---- The desktop wallpaper ----

void TToolWindowLauncher::SetWallpaper(TIEBitmap* source, TWallpaperStyle style, const TWallpaperCover& cover)
{
    TMainWindowHost* host = surface_.Host();
    QString message;
    if (!GuardHandler(lcViewer(), "SetWallpaper", [&] {
        QScreen* screen = QGuiApplication::primaryScreen();
        // QScreen::size() counts device-independent pixels: 1280x720 at a ratio of 1.5 gives
        // 1920x1080 real ones. Without a screen 1920x1080 is assumed.
        const QSize size = screen ? screen->size() * screen->devicePixelRatio() : QSize(1920, 1080);
        const QString local = host ? host->LocalFolder() : QString();
        // QDir::tempPath() has no slash at its end, so one is added.
        const QString user = host ? host->UserFolder() : QDir::tempPath() + QLatin1Char('/');
        QApplication::setOverrideCursor(Qt::WaitCursor);
        message = wallpaper_.SetWallpaper(source, style, size, wallpaper_.WallpaperFile(local, user), cover);
        QApplication::restoreOverrideCursor();
    })) {
        // Takes back the wait cursor when the lambda threw before its own restore.
        QApplication::restoreOverrideCursor();
    }
    TViewerCursors::LoadCustomCursors();
    // An empty message means there is nothing to tell. The question comes only after the wait
    // cursor is gone.
    if (!message.isEmpty())
        questions_.AskUser(message, mtWarning, mbOK);
}

// Creation, teardown, theme and the small shared helpers of the viewer frame.
#include "viewer/ViewerFrame.h"
#include "viewer/ViewerFrameParts.h"
#include "viewer/display/ViewerGifPlayer.h"
#include "viewer/editing/ViewerEdits.h"
#include "viewer/archive/ViewerArchive.h"
#include "viewer/commands/ViewerButtons.h"
#include "viewer/input/ViewerCursors.h"
#include "viewer/display/ViewerFullScreenLook.h"
#include "viewer/commands/ViewerMenuStates.h"
#include "viewer/display/ViewerOverlay.h"
#include "viewer/PictureCommands.h"
#include "viewer/ShownPictureReads.h"
#include "viewer/editing/UndoReadBack.h"
#include "viewer/editing/WorkerEdits.h"
#include "viewer/PictureDocument.h"
#include "viewer/loading/ViewerPrefetch.h"
#include "viewer/loading/CameraRawLoader.h"
#include "viewer/display/TiffPages.h"

#include "shell/ToolWindowHost.h"
#include "platform/qt/ErrorGuards.h"
#include "platform/qt/IEHelpersQt.h"
#include "viewer/files/FolderRefresh.h"
#include "viewer/files/ViewerFileOps.h"
#include "viewer/files/ViewerFolderWalk.h"
#include "viewer/options/ViewerOptions.h"
#include "viewer/loading/ViewerLoadServices.h"
#include "viewer/editing/ToolWindowLauncher.h"

#include "shell/MessageBoxes.h"
#include "shell/FileHelpers.h"
#include "shell/MainWindowHost.h"
#include "shell/TProgramSettings.h"
#include "shell/UiHelpers.h"
#include "codecs/ColorManagement.h"
#include "codecs/JpegMetadata.h"
#include "dialogs/PictureSaveDialog.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "io/ImageIO.h"
#include "processing/ImageProcessor.h"
#include "viewer/archive/ArchiveBrowser.h"
#include "viewer/archive/ArchivePanel.h"
#include "viewer/archive/ArchiveThumbnails.h"
#include "viewer/files/ExternalPrograms.h"
#include "viewer/files/FileDrop.h"
#include "viewer/display/FullScreenEdgePanels.h"
#include "viewer/display/Magnifier.h"
#include "viewer/loading/StartPictureDecode.h"
#include "viewer/info/ViewerInfoPanel.h"
#include "viewer/ViewerLog.h"
#include "viewer/display/ViewerStatus.h"
#include "viewer/editing/ViewerTransforms.h"
#include "viewer/input/ViewerTouchGestures.h"
#include "viewer/loading/PrefetchResample.h"
#include "viewer/editing/SaveAsWriter.h"
#include "viewer/editing/ViewerSaveAs.h"
#include "viewer/input/ViewerTouchGestures.h"
#include "views/DisplayColorProfiles.h"
#include "views/ImageView.h"
#include "viewer/files/ViewerExtensions.h"
#include "viewer/input/ViewerKeys.h"
#include "viewer/input/ViewerMouse.h"
#include "viewer/commands/ViewerPopupMenu.h"
#include "viewer/display/ViewerZoom.h"

#include <QPointer>
#include <QApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {

// In milliseconds, so two seconds; MakeViewWidgets hands it to the view as the idle time after
// which the back buffer is released.
constexpr int32_t kBackBufferIdleReleaseMs = 2000;

// Every list, opening road and the open dialog's choice go by these. The last five are kinds the
// codecs read too, which would otherwise be refused as no picture or left out of a folder.
const char* const kExtensions[] = {
    ".JPG", ".JPE", ".JPEG", ".BMP", ".GIF", ".TIF", ".TIFF", ".CUR", ".ICO", ".PNG", ".PCX", ".JP2",
    ".J2K", ".TGA", ".PPM", ".WMF", ".PSD", ".CRW", ".NEF", ".CR2", ".ORF", ".RAF", ".DNG", ".MRW",
    ".PEF", ".SRF", ".ARW", ".RW2", ".X3F", ".SR2", ".SRW", ".NRW", ".RWL", ".CR3", ".PGM", ".PBM",
    ".PXM", ".WBMP", ".DCX",
};

// Works on a copy of the widget's palette, so only the Window role changes and the other colours
// stay as they were.
void SetBackgroundColour(QWidget* w, const QColor& colour)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, colour);
    w->setPalette(pal);
    // A plain child widget does not paint its Window colour by itself; without this the new colour
    // would be set but the parent would show through.
    w->setAutoFillBackground(true);
}

}  // namespace

// Builds a fresh list from the table at each call. The entries are upper case with their dot, and
// the drop hook in MakeViewHelpers looks them up with contains, which is case-sensitive by
// default: ".JPG" is found, ".jpg" is not. A caller has to bring the extension in that form.
QStringList ViewerExtensionList()
{
    QStringList list;
    for (const char* e : kExtensions)
        list.append(QLatin1String(e));
    return list;
}

// The steps run in a fixed order because each part is handed references to earlier ones. The
// document comes first since Record() and Undo() reach through it, Settings must be set before
// MakeEdits dereferences it, and the widgets must exist before the parts that take VaruzIr. Parts
// made later are reached through lambdas that look them up when called, so such a hook must not
// fire before its part is made. The host may be null; the code below tests for that.
TFImageViewer::TFImageViewer(QWidget* owner, TMainWindowHost* host)
    : QWidget(owner), host_(host), parts_(std::make_unique<TViewerFrameParts>())
{
    // First: the owned objects made next hold the shown file's record, the shown picture's
    // parameters and its undo lists it keeps.
    parts_->document = std::make_unique<TPictureDocument>(
        [this](TPictureLoadResult& result) {
            // Checked once the apply is over, whichever way it ended.
            struct CheckAfter {
                TFImageViewer* frame;
                // Runs when the lambda's scope ends, so also while an exception from
                // ApplyLoadResult unwinds; a plain call placed after it would be skipped then.
                ~CheckAfter() { frame->ScheduleShownRecordCheck(); }
            } check{this};
            ApplyLoadResult(result);
        },
        host_ ? host_->PlatformServices() : nullptr);
    // Every owned object is handed the frame's faces it uses, each a *this (RunningViewer.h,
    // ViewerQuestions.h, MainCommand.h), in the order of its constructor's parameters.
    parts_->saveAs = std::make_unique<TViewerSaveAs>(*this, *this, *this, *this, *this);
    parts_->walk = std::make_unique<TViewerFolderWalk>(*this, *this, *this, *this, *this);
    parts_->archive = std::make_unique<TViewerArchive>(*this, *this, *this, *this, *this, *this, Record());
    parts_->keys = std::make_unique<TViewerKeys>(*this, *this, *this, *this, *this, *this, *this);
    parts_->zoom = std::make_unique<TViewerZoom>(*this, *this, *this, *this, *this);
    parts_->mouse = std::make_unique<TViewerMouse>(*this, *this, *this, *this, *this);
    // Settings is a borrowed pointer either way: into the host's object, or into ownSettings,
    // which lives as long as parts_. From here on it is not null, and the Make steps dereference
    // it without a test.
    if (host_ && host_->Settings()) {
        Settings = host_->Settings();
    } else {
        parts_->ownSettings = std::make_unique<TProgramSettings>();
        Settings = parts_->ownSettings.get();
    }
    // The picture dialogs ask their own overwrite question from now on.
    UseOwnOverwritePrompt = true;
    // Moving one of these calls means checking what it reads. MakeLoaders hands Prefetch() to the
    // raw loader, for example, and MakeCommandParts needs Raw(), WorkerEdits(), Prefetch() and
    // Edits() to exist already.
    MakeViewWidgets();
    MakeEdits();
    MakeDisplayParts();
    MakeLoaders();
    ReadStartSettings();
    SetUpView();
    MakeViewHelpers();
    MakeCommandParts();
}

// The image panel: the view, the message over it and the GIF picture, stacked.
void TFImageViewer::MakeViewWidgets()
{
    SetBackgroundColour(this, Qt::black);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    ImagePanel = new QWidget(this);
    ImagePanel->setObjectName(QStringLiteral("ImagePanel"));
    layout->addWidget(ImagePanel);
    auto* stack = new QStackedLayout(ImagePanel);
    // StackAll lets several widgets of the stack be visible at once with the current one on top.
    // In the default mode only the current one would show, and a message could not lie over the
    // view.
    stack->setStackingMode(QStackedLayout::StackAll);
    stack->setContentsMargins(0, 0, 0, 0);
    // A Qt child of the panel, so it is deleted by the widget tree and not by parts_. That is why
    // the destructor has to detach it from the document.
    VaruzIr = new TVaruzIrView(ImagePanel);
    VaruzIr->setObjectName(QStringLiteral("VaruzIr"));
    if (host_)
        VaruzIr->IOServices = host_->PlatformServices();
    // The view works on the document's own IO component and does not own it; the destructor takes
    // this link back with UseIO(nullptr).
    VaruzIr->UseIO(&Document().IO());
    VaruzIr->setFrameShape(QFrame::NoFrame);
    // A picture mostly sits on show unchanged: its window-size back buffer need not stay.
    VaruzIr->SetBackBufferIdleRelease(kBackBufferIdleReleaseMs);
    MessageLabel = new QLabel(ImagePanel);
    MessageLabel->setAlignment(Qt::AlignCenter);
    // The label can lie over the view, so clicks have to pass through it to what is beneath.
    MessageLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    MessageLabel->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    MessageLabel->hide();
    GifPic = new TGifPicture(ImagePanel);
    GifPic->setObjectName(QStringLiteral("GifPic"));
    GifPic->setAttribute(Qt::WA_TranslucentBackground);
    // Needed for keys during an animation: FocusView gives this widget the focus while it is
    // visible, and its key events then reach Keys() through the event filter.
    GifPic->setFocusPolicy(Qt::StrongFocus);
    // The panel's size is the window's to decide, whatever the size of the animation.
    GifPic->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    GifPic->hide();
    // The first widget added to an empty stacked layout becomes its current one, so the label is
    // current until setCurrentWidget below names the view.
    stack->addWidget(MessageLabel);
    stack->addWidget(GifPic);
    stack->addWidget(VaruzIr);
    GifPic->installEventFilter(this);
    // The stack shows what it is given; the frame decides which of its three is visible.
    stack->setCurrentWidget(VaruzIr);
    // Becoming the current widget also shows a widget, which undoes the label's earlier hide. Both
    // are therefore hidden again once the stack is complete.
    GifPic->hide();
    MessageLabel->hide();
    // The viewport of a scroll area is a widget of its own with its own events, so the filter goes
    // on both; eventFilter accepts either as the view.
    VaruzIr->installEventFilter(this);
    VaruzIr->viewport()->installEventFilter(this);
}

// Makes the parts that change the picture and wires the undo part to the rest of the frame.
// Status, Info and the magnifier do not exist yet at this point, so the hooks fetch them at each
// call instead of holding references.
void TFImageViewer::MakeEdits()
{
    parts_->gif = std::make_unique<TViewerGifPlayer>(VaruzIr, GifPic, MessageLabel, [this] { return ArchiveMode(); });
    // This part and the read-back below share the same view, undo lists and Reads() object, so
    // both count as busy in the running test further down.
    parts_->workerEdits = std::make_unique<TWorkerEdits>(VaruzIr, Undo(), Document().Reads());
    parts_->undoReadBack = std::make_unique<TUndoReadBack>(VaruzIr, Undo(), Document().Reads());
    parts_->edits = std::make_unique<TViewerEdits>(
        Undo(), VaruzIr, ImagePanel, *Settings,
        TViewerEditsHooks{[this] { return LockedMode(); },
                          [this](const QString& text, int32_t dlgType, uint16_t buttons) {
                              return AskUser(text, dlgType, buttons);
                          },
                          [this](std::function<void(bool goOn)> then) {
                              // The waiting step hears true only when Written and SamePicture are
                              // both set. A file that was written while SamePicture is false still
                              // answers false, so the step does not go on.
                              BntSaveClick([then = std::move(then)](const TSaveAsOutcome& outcome) {
                                  then(outcome.Written && outcome.SamePicture);
                              });
                          },
                          [this] { return SaveAs().WritingShownPicture(); },
                          [this](std::function<void()> step) { SaveAs().HoldStep(std::move(step)); },
                          [this] { SaveAs().DropHeldSteps(); },
                          [this] { VaruzIr->SetZoom(Zoom().ComputeFitZoom(VaruzIr)); },
                          [this] {
                              // The magnifier is made only in MakeViewHelpers, and Magnifier()
                              // gives null until then.
                              if (Magnifier())
                                  Magnifier()->PrepareMagnifierBitmap(true);
                          },
                          [this] { Info().BuildTable(); },
                          [this] { Status().UpdateStatusLine(); },
                          [this] {
                              if (Host())
                                  Host()->UpdateCommandStates();
                          },
                          [this](bool undo, std::function<void()> take) {
                              return parts_->undoReadBack->Start(undo, std::move(take));
                          },
                          [this] {
                              // Under the lens the keys that move act at once, and what waits
                              // for the lens to go down goes with the picture they leave.
                              const bool lens = Magnifier() && Magnifier()->MagnifierActive;
                              // A running worker edit or read-back counts as busy in every case,
                              // while an edit ahead in the command queue counts only when the lens
                              // is not up. With the lens active and nothing but EditAhead() true,
                              // the answer is false.
                              return parts_->workerEdits->Running() || parts_->undoReadBack->Running() ||
                                     (!lens && Document().Commands().EditAhead());
                          },
                          [this](std::function<void()> step) { Document().Commands().Run(std::move(step)); }});
}

// The page turns, the status line, the full-screen look, the cursors, the overlay, the menus and
// the info panel: what shows the picture and speaks about it.
void TFImageViewer::MakeDisplayParts()
{
    // The page turner gets the frame's own next and previous moves as hooks, so it can pass on to
    // the neighbouring file without knowing the folder walk.
    parts_->pages = std::make_unique<TTiffPages>(
        VaruzIr, Record(), *Settings,
        TTiffPagesHooks{[this] { return Host(); }, [this] { return ArchiveMode(); }, [this] { return InFullScreen(); },
                        [this] { return SlideShowRunning(); }, [this](bool wrap) { GoNextImage(wrap); },
                        [this](bool wrap) { GoPreviousImage(wrap); }, [this] { return Zoom().ComputeFitZoom(VaruzIr); },
                        [this] { Zoom().ApplyZoomFilterSettings(); }, [this](bool failed) { ShowLoadFailure(failed); },
                        [this] { Status().UpdateStatusLine(); },
                        [this] {
                            // Reads are released before the magnifier is invalidated, and the lens
                            // may not exist yet, hence the test.
                            Document().Reads().Release();
                            if (Magnifier())
                                Magnifier()->Invalidate();
                        }});
    parts_->status = std::make_unique<TViewerStatus>(*this, *this, *this, *this);
    parts_->buttons = std::make_unique<TViewerButtons>(*this, *this, *this, *this, *this, *this);
    // The third hook gives null instead of the info panel while that panel sits in the properties
    // window, so the full-screen look gets no panel to work on in that case.
    parts_->fullScreenLook = std::make_unique<TViewerFullScreenLook>(
        VaruzIr, ImagePanel, *Settings,
        TViewerFullScreenLookHooks{[this] { return Host(); }, [this] { return InFullScreen(); },
                                   [this] { return Info().InPropertiesWindow() ? nullptr : Info().Panel(); },
                                   [this] { Status().UpdateStatusLine(); }});
    // The zoom part was built in the constructor before there was a view, so its wheel hook is a
    // separate step that has to come after MakeViewWidgets. Mouse().Hook() below follows the same
    // pattern.
    Zoom().HookWheel();
    parts_->cursors = std::make_unique<TViewerCursors>(*this, *this, *this, *this);
    parts_->overlay = std::make_unique<TViewerOverlay>(
        VaruzIr, *Settings,
        TViewerOverlayHooks{[this] { return Host(); }, [this] { return InFullScreen(); },
                            [this] { return Status().TitleText(); }, [this] { return Status().TitleIsUnicode(); },
                            [this] { return Prefetch().OriginalWidth(); },
                            [this] {
                                // Stays at its default values when there is no touch object, which
                                // is the case until MakeViewHelpers has run.
                                TOverlaySwipe swipe;
                                if (const TViewerTouchGestures* touch = Touch()) {
                                    swipe = {touch->SwipeOffsetX, touch->SwipeOffsetY, touch->CanSwipeForward,
                                             touch->CanSwipeBack};
                                }
                                return swipe;
                            }});
    parts_->menus = std::make_unique<TViewerMenuStates>(*this, *this, *this, *this, *this, *this);
    Mouse().Hook();
    // Until this assignment InfoDisplayMade() answers false and Info() must not be called, which
    // matters to code that runs during the steps above.
    parts_->info = std::make_unique<TViewerInfoPanel>(*this, *this, *this, *this, *this);
}

void TFImageViewer::MakeLoaders()
{
    // The loader gets the document's prefetch and reload lanes as its last two arguments. Its
    // hooks ask for the view area, the fit zoom and the window's state at the time of the call, so
    // it works with the present size and not the one at construction.
    parts_->prefetch = std::make_unique<TViewerPrefetch>(
        this, VaruzIr, Record(), Undo(), *Settings,
        TViewerPrefetchHooks{[this] { return Host(); }, [this] { return ArchiveMode(); },
                             [this] { return SlideShowRunning(); }, [this] { return InFullScreen(); },
                             [this] { return CropBoardIsActive(); }, [this] { MatchOriginalOrientation(); },
                             [this] { return Zoom().ViewAreaWidth(); }, [this] { return Zoom().ViewAreaHeight(); },
                             [this] { return Zoom().ComputeFitZoom(VaruzIr); },
                             [this] { return Zoom().ZoomGiven(); }, [this] { Status().UpdateStatusLine(); },
                             [this] { return Document().Loading(); },
                             [this](const TFileStamp& state) { RecordFileState(state); },
                             [this] { return Document().Reads().Busy(); },
                             [this](std::function<void()> change) {
                                 // The change may run later than this call, when the frame could
                                 // be gone. The QPointer turns null once the frame is destroyed,
                                 // and the change is then dropped; the function itself is copied
                                 // into the lambda so that it outlives the hook's argument.
                                 Document().Reads().Change([f = QPointer<TFImageViewer>(this), change] {
                                     if (f)
                                         change();
                                 });
                             }},
        Document().PrefetchLane(), Document().ReloadLane());
    // The user sees which file the window waits for while another program still writes it.
    connect(&Document(), &TPictureDocument::FileInUseChanged, this,
            [this](const QString& path) { Status().ShowFileWait(path); });
    // A command that needs the full picture waits for its swap; the cursor shows the wait.
    // A step while workers read the pixels on screen leaves those pixels to them.
    Document().Reads().SetDetach([this] { return VaruzIr->TakeBitmap(); });
    // Undo and redo steps meet these hooks too, because the last hook given in MakeEdits runs them
    // through the same Commands() object. The second hook passes the rest of the command on as
    // then, to be continued after the deferred load.
    Document().Commands().SetHooks(
        {[this] { return Prefetch().FullSizePending(); },
         [this](std::function<void()> then) { Prefetch().FinishDeferredLoad(true, false, false, std::move(then)); },
         [this](bool on) { VaruzIr->HoldWaitCursor(on); }});
    // Has to follow the prefetch part, since Prefetch() is dereferenced right here to pass it in.
    parts_->raw = std::make_unique<TCameraRawLoader>(
        this, VaruzIr, Record(), Prefetch(), *Settings,
        TCameraRawLoaderHooks{[this] { return Archives().ArchiveRawStream(); }, [this] { return SlideShowRunning(); },
                              [this] { return CropBoardIsActive(); }, [this] { MatchOriginalOrientation(); },
                              [this](const QString& text, int32_t dlgType, uint16_t buttons) {
                                  return AskUser(text, dlgType, buttons);
                              }});
}

// Colour management, the listed extensions and the magnifier's shape, as the settings have them.
void TFImageViewer::ReadStartSettings()
{
    GuardHandler(lcViewer(), "TFImageViewer", [&] {
        if (Settings->UseCMS2)
            ResetColorPluginState();  // a load that failed before the frame was made is tried again
        // True only when the setting asks for colour management and the plugin loads. With the
        // setting off, the short-circuit means no load is attempted at all.
        IEColorManagementOn = Settings->UseCMS2 && LoadColorPlugin("4");
        // The monitor's profile is used only on top of working colour management, so a failed
        // plugin load leaves it out even when the setting is on.
        if (IEColorManagementOn && Settings->UseDisPlayICC)
            EnableMonitorColorProfiles(true);
    });
    ExtensionList = ViewerExtensionList();
    const TProgramSettings& s = *Settings;
    const int32_t zoom = s.MagnifierZoom;
    // The setting holds the factor in tenths and only five values are accepted: 15 gives 1.5,
    // while 12 is not in the list, is replaced by 20 and gives 2.0.
    MagnifierFactor_ = (zoom == 10 || zoom == 15 || zoom == 20 || zoom == 25 || zoom == 30 ? zoom : 20) / 10.0;
    static const int32_t kSizes[] = {0, 100, 150, 200, 300, 400, 500, 550, 600, 650};
    // The fallback for a size that is not in the table: 300 is kept, 250 leaves 500. Zero is a
    // listed value, so it is kept and not replaced.
    MagnifierSize_ = 500;
    for (int32_t size : kSizes)
        if (s.MagnifierSize == size)
            MagnifierSize_ = size;
}

// Gives the view, its IO parameters and the undo lists their starting state. It reads no picture,
// and it must run before a zoom is set in MakeViewHelpers.
void TFImageViewer::SetUpView()
{
    const TProgramSettings& s = *Settings;
    // The frame handles the wheel itself.
    VaruzIr->MouseWheelParams().WheelAction = 0;
    VaruzIr->MouseWheelParams().StepMode = 1;
    VaruzIr->MouseWheelParams().StepAmount = 25;
    VaruzIr->GetIO()->Params().SetDefaultParams();
    // Ties the undo lists to the view whose picture they save and restore; the destructor unties
    // them again.
    Undo().SetAttachedVaruzIr(VaruzIr);
    Undo().SetUndoLimit(10);
    Undo().AutoUndo = true;
    // A new edit makes the redo list invalid, so saving an undo entry empties it. RedoEdit
    // switches this off for the moment in which it saves its own undo entry and has to leave it on
    // afterwards.
    Undo().AutoClearRedo = true;
    VaruzIr->AllowZoomDelayJob = true;
    VaruzIr->UseRenderCache = true;
    // The same colour goes to ImagePanel at the end of MakeViewHelpers, so the area around the
    // view matches it.
    VaruzIr->SetBackground(s.NormalBKColor);
    VaruzIr->SetEnableAlphaChannel(true);
    VaruzIr->DoubleBuffer = false;
    VaruzIr->SetLegacyBitmap(false);
    VaruzIr->ClearImage();
    // Set after ClearImage so that the parameters start at the first image whatever clearing left
    // there.
    VaruzIr->GetIO()->Params().SetImageIndex(0);
    VaruzIr->RightClickToDrag = true;
}

// The magnifier, touch, edge panels, dropped files and external editors; the theme and the
// opening zoom.
void TFImageViewer::MakeViewHelpers()
{
    const TProgramSettings& s = *Settings;
    Info().SetLabels();
    // This pointer and Touch() are null before this step, which is why the hooks made earlier test
    // them at each call.
    parts_->magnifier = new TMagnifier(VaruzIr, this);
    // The settings are applied before BindMagnifier connects the lens to the frame; keep the two
    // in this order.
    Magnifier()->ApplySettings(s);
    BindMagnifier();
    parts_->touch = new TViewerTouchGestures(*this, *this, *this, *this);
    parts_->edgePanels = new TFullScreenEdgePanels(*this, *this, *this, *this);
    // A dropped file is judged by its extension against ExtensionList, which ReadStartSettings has
    // filled by now. Pictures open through the folder walk and archives through the archive part.
    parts_->fileDrop = new TFileDrop(this, {[this] { return Host(); },
                                            [this](const QString& ext) { return ExtensionList.contains(ext); },
                                            [this](const QString& path) { OpenImageFile(path); },
                                            [this](const QString& path) { Archives().OpenArchive(path); }});
    parts_->externalPrograms = new TExternalPrograms(this);
    // Points straight into the host's list, without a copy, so the host has to outlive the frame.
    // Without a host the pointer is left as the object was made.
    if (host_)
        ExternalPrograms()->Programs = &host_->ExProgramList();
    // Only the dark look needs a call: the black background of the light one was already set in
    // MakeViewWidgets.
    if (DarkSkinOn)
        ApplyViewerTheme(true);
    // The remembered zoom is used only in mode 3 and only within limits: 150 and 5000 are applied,
    // while 4 or 5001 leave the view's zoom alone.
    if (s.BestFitWhenOpen == 3 && s.LastZoomValue > 4 && s.LastZoomValue <= 5000)
        VaruzIr->SetZoom(s.LastZoomValue);
    SetBackgroundColour(ImagePanel, IEQColorOf(s.NormalBKColor));
}

// Runs last because its parts take references to ones made in MakeEdits and MakeLoaders.
void TFImageViewer::MakeCommandParts()
{
    parts_->folderRefresh = std::make_unique<TFolderRefresh>(*this, *this, *this, *this, *this);
    parts_->fileOps = std::make_unique<TViewerFileOps>(*this, *this, *this, *this, *this);
    parts_->tools = std::make_unique<TToolWindowLauncher>(*this, *this, *this, *this, *this, *this);
    parts_->options = std::make_unique<TViewerOptions>(*this, *this);
    // IOServices is read from the view at this moment, so the host's services must already have
    // been set there by MakeViewWidgets.
    parts_->loadServices = std::make_unique<TViewerLoadServices>(Raw(), *Settings, VaruzIr->IOServices);
    // Holds references to the record, the undo lists and four earlier parts; all of them have to
    // stay alive as long as the transforms do.
    parts_->transforms = std::make_unique<TViewerTransforms>(
        VaruzIr, Record(), Undo(), WorkerEdits(), Prefetch(), Edits(), *Settings,
        TViewerTransformsHooks{[this] { return Host(); },
                               [this](const QString& text, int32_t dlgType, uint16_t buttons) {
                                   return AskUser(text, dlgType, buttons);
                               },
                               [this](bool shown) { Status().ShowProcessingPanel(shown); },
                               [this] { ToolHost().RefreshAfterEdit(); }, [this] { Zoom().ResetViewToActualSize(true); },
                               [this] { Zoom().ApplyBestFit(); },
                               [this](const QString& path) { ShowImageFile(path, 0, 0, QString()); }});
}

// The owned objects' accessors; the constructor makes them all before the frame is shown.
TViewerFolderWalk& TFImageViewer::Walk() { return *parts_->walk; }
// The accessors that return references dereference their pointer without a test, so a call before
// the part is made is undefined behaviour. Code that runs during construction may use only the
// parts made so far.
const TViewerFolderWalk& TFImageViewer::Walk() const { return *parts_->walk; }
TViewerEdits& TFImageViewer::Edits() { return *parts_->edits; }
TWorkerEdits& TFImageViewer::WorkerEdits() { return *parts_->workerEdits; }
const TViewerEdits& TFImageViewer::Edits() const { return *parts_->edits; }
TViewerGifPlayer& TFImageViewer::Gif() { return *parts_->gif; }
TViewerButtons& TFImageViewer::Buttons() { return *parts_->buttons; }
TViewerMouse& TFImageViewer::Mouse() { return *parts_->mouse; }
TViewerMenuStates& TFImageViewer::Menus() { return *parts_->menus; }
TViewerArchive& TFImageViewer::Archives() { return *parts_->archive; }
const TViewerArchive& TFImageViewer::Archives() const { return *parts_->archive; }
TViewerPrefetch& TFImageViewer::Prefetch() { return *parts_->prefetch; }
TPictureDocument& TFImageViewer::Document() { return *parts_->document; }
// The same object as Record() returns, but read-only: readers see changes made through Record() at
// once, since nothing is copied.
const TShownFileRecord& TFImageViewer::Shown() const { return parts_->document->Record(); }
TShownFileRecord& TFImageViewer::Record() { return parts_->document->Record(); }
TTiffPages& TFImageViewer::Pages() { return *parts_->pages; }
const TTiffPages& TFImageViewer::Pages() const { return *parts_->pages; }
TViewerStatus& TFImageViewer::Status() { return *parts_->status; }
TCameraRawLoader& TFImageViewer::Raw() { return *parts_->raw; }
TViewerKeys& TFImageViewer::Keys() { return *parts_->keys; }
TViewerZoom& TFImageViewer::Zoom() { return *parts_->zoom; }
const TViewerZoom& TFImageViewer::Zoom() const { return *parts_->zoom; }
TViewerInfoPanel& TFImageViewer::Info() { return *parts_->info; }
const TViewerInfoPanel& TFImageViewer::Info() const { return *parts_->info; }
TViewerCursors& TFImageViewer::Cursors() { return *parts_->cursors; }
const TViewerCursors& TFImageViewer::Cursors() const { return *parts_->cursors; }
TViewerOverlay& TFImageViewer::Overlay() { return *parts_->overlay; }
TViewerFullScreenLook& TFImageViewer::FullScreenLook() { return *parts_->fullScreenLook; }
TFolderRefresh& TFImageViewer::FolderRefresh() { return *parts_->folderRefresh; }
TViewerFileOps& TFImageViewer::FileOps() { return *parts_->fileOps; }
TToolWindowLauncher& TFImageViewer::Tools() { return *parts_->tools; }
TViewerOptions& TFImageViewer::Options() { return *parts_->options; }
TViewerLoadServices& TFImageViewer::LoadServices() { return *parts_->loadServices; }
TViewerTransforms& TFImageViewer::Transforms() { return *parts_->transforms; }
TViewerSaveAs& TFImageViewer::SaveAs() { return *parts_->saveAs; }
// The undo lists belong to the document and not to a part of their own, so they are available from
// the first statement of the constructor on.
TVaruzIrProc& TFImageViewer::Undo() { return Document().Processing(); }
// This and the next two hand out plain pointers instead of references, so callers can test for an
// object that has not been made yet.
TMagnifier* TFImageViewer::Magnifier() const { return parts_->magnifier; }
TViewerTouchGestures* TFImageViewer::Touch() const { return parts_->touch; }
TFullScreenEdgePanels* TFImageViewer::EdgePanels() const { return parts_->edgePanels; }

// The owned objects' faces of one another.
TZoomControl& TFImageViewer::ZoomControl() { return Zoom(); }
TStatusDisplay& TFImageViewer::StatusDisplay() { return Status(); }
TCursorControl& TFImageViewer::CursorControl() { return Cursors(); }
TArchiveBrowsing& TFImageViewer::ArchiveBrowsing() { return Archives(); }
TFolderMoves& TFImageViewer::FolderMoves() { return Walk(); }
TInfoDisplay& TFImageViewer::InfoDisplay() { return Info(); }
// Lets a caller find out whether InfoDisplay() may be used; that one returns a reference and has
// no way to say that the panel is missing.
bool TFImageViewer::InfoDisplayMade() const { return parts_->info != nullptr; }
TButtonActions& TFImageViewer::ButtonActions() { return Buttons(); }
TMenuStateQueries& TFImageViewer::MenuStateQueries() { return Menus(); }
TViewDoubleClick& TFImageViewer::ViewDoubleClick() { return Mouse(); }
TSaveProgress& TFImageViewer::SaveProgress() { return SaveAs(); }
TKeyCommands& TFImageViewer::KeyCommands() { return Keys(); }
TOptionsWindow& TFImageViewer::OptionsWindow() { return Options(); }
TEdgePanelControl* TFImageViewer::EdgePanelControl() const { return parts_->edgePanels; }
// Returned as a pointer because the folder refresh is made only in MakeCommandParts; before that
// the result is null.
TFolderWatch* TFImageViewer::FolderWatch() { return parts_->folderRefresh.get(); }
TFileDrop* TFImageViewer::FileDrop() const { return parts_->fileDrop; }
TExternalPrograms* TFImageViewer::ExternalPrograms() const { return parts_->externalPrograms; }

// Stores the values as given, without the limits ReadStartSettings applies. The factor is the
// multiple itself, such as 2.0, and not the tenths kept in the settings.
void TFImageViewer::SetMagnifierShape(int32_t size, double factor)
{
    MagnifierSize_ = size;
    MagnifierFactor_ = factor;
}

const TMyFileList& TFImageViewer::Files() const { return Walk().Files(); }
QString TFImageViewer::CurrentFolder() const { return Walk().CurrentFolder(); }

// Changes only the index in the record: no picture is loaded, and the index is not checked against
// the list.
void TFImageViewer::SetListPosition(int32_t index) { Record().CurrentIndex = index; }
void TFImageViewer::SetCurrentPath(const QString& path)
{
    // CurrentFile is the file the frame has moved to and ShownFile the one on screen; they differ
    // while a picture is still being read. Setting both here declares the path to be on screen
    // already, and the stamp is taken from that file to match.
    Record().CurrentFile = path;
    Record().ShownFile = path;
    Record().ShownStamp = TFileStamp::Of(path);
}
void TFImageViewer::SetSteppedBack(bool back) { Record().WentBackwards = back ? 1 : 0; }
void TFImageViewer::SetViewBusy(bool busy) { Record().ViewBusy = busy; }
void TFImageViewer::NoteDiskState(const TFileStamp& state)
{
    // The stamp and the file time describe the same state and are set together, so a reader does
    // not see one without the other.
    Record().DiskStamp = state;
    // The stamp counts nanoseconds, which are split into whole seconds and the rest: 5250000000
    // becomes 5 and 250000000. An invalid stamp has no time to convert, so the fixed value 1.0 is
    // stored instead.
    Record().DiskFileTime =
        state.Valid ? FileDateLocalAt(state.ModifiedNs / 1000000000, state.ModifiedNs % 1000000000) : 1.0;
}
void TFImageViewer::NoteEditsSaved() { Record().SavedEdits = true; }

// The direction and the tick belong to one swipe and are stored together, so the tick always tells
// when the recorded direction was set.
void TFImageViewer::NoteSwipe(int32_t direction, int64_t tick)
{
    Record().SwipeDirection = direction;
    Record().SwipeTick = tick;
}

void TFImageViewer::SetInfoSize(int32_t width, int32_t height)
{
    Record().InfoWidth = width;
    Record().InfoHeight = height;
}

// Only updates the record; the renaming on disk must be done already, because the stamp is read
// under the new path. If a.jpg is on screen while b.jpg is being read and b.jpg becomes c.jpg,
// ShownFile stays a.jpg and just CurrentFile changes.
void TFImageViewer::NoteFileRenamed(const QString& path)
{
    // The picture on screen takes the new name only when it is that file's: one still being read
    // is not on screen yet.
    if (Record().ShownFile == Record().CurrentFile) {
        Record().ShownFile = path;
        Record().ShownStamp = TFileStamp::Of(path);
    }
    // Comes last because the test above needs the old name; assigned earlier, the two would no
    // longer match and the shown file would keep its former path.
    Record().CurrentFile = path;
}

void TFImageViewer::NoteFileRewritten()
{
    // One read of the disk feeds both times, so they are equal even if the file changes in
    // between. Together with the stamp and the size below, this brings the record in line with the
    // file just written. CurrentFile must name that file by now.
    Record().CurrentFileTime = Record().DiskFileTime = GetFileDateLocal(Record().CurrentFile);
    Record().DiskStamp = TFileStamp::Of(Record().CurrentFile);
    Record().CurrentFileSize = GetFileSizeByName(Record().CurrentFile);
}

// parts_, and with it the document, is destroyed after this body, and the child widgets go later
// still, in QWidget's destructor. The links between the view and the document therefore have to be
// cut here, while both are alive.
TFImageViewer::~TFImageViewer()
{
    // No background job may outlive the bitmaps it reads or writes.
    StopWorkers();
    // The view, a child widget, outlives the document's components: it lets go of them first.
    VaruzIr->UseIO(nullptr);
    // Done after the workers have stopped, so no job still reaches the view through the undo
    // lists.
    Undo().SetAttachedVaruzIr(nullptr);
}

// Ends the jobs of each part that may hold on to the picture or its record. It uses the parts
// without testing them, so the frame has to be fully made; only the magnifier may be missing.
void TFImageViewer::StopWorkers()
{
    WorkerEdits().Stop();
    parts_->undoReadBack->Stop();
    // The save writer is waited for and not told to stop, so this call can take as long as the
    // file still needs.
    SaveAs().Writer().Wait();
    if (Magnifier())
        Magnifier()->StopBuild();
    Document().Stop();
    Archives().StopArchiveThumbs();
    Prefetch().StopBackgroundLoaders();
}

// Changes the frame's own background and the info panel. ImagePanel keeps the colour from the
// settings, so what lies behind the picture is not affected.
void TFImageViewer::ApplyViewerTheme(bool dark)
{
    SetBackgroundColour(this, dark ? QColor(160, 160, 160) : QColor(Qt::black));
    Info().ApplyTheme(dark);
}

void TFImageViewer::FreeViewerResources()
{
    Gif().ClearGif();
    // Loaders and the IO thread are brought to an end before the file list and the undo lists are
    // emptied below, so no load delivers into them while they are being cleared.
    Prefetch().StopBackgroundLoaders();
    // The wait is skipped when no IO thread runs. VaruzIr is tested first because GetIO() is
    // called through it.
    if (VaruzIr && VaruzIr->GetIO()->IsThreadRunning())
        VaruzIr->GetIO()->WaitThreads(true);
    Walk().ClearImageList();
    Undo().ClearAllUndo();
    Undo().ClearAllRedo();
    Tools().SaveTextBoardSettings();
}

// Puts the keyboard focus on whichever widget shows the picture. It does nothing during a slide
// show, and a visible animation goes before the view, which may lie beneath it.
void TFImageViewer::FocusView()
{
    if (SlideShowRunning() || !VaruzIr)
        return;
    if (GifPic->isVisible()) {
        // QApplication::activeWindow() is null while none of the program's windows is active, so
        // focus is not moved at that time.
        if (!GifPic->hasFocus() && QApplication::activeWindow())
            GifPic->setFocus();
        // Returns even when the animation already had the focus or could not take it; otherwise
        // the view beneath would take the keys.
        return;
    }
    if (VaruzIr->isVisible() && VaruzIr->isEnabled() && !VaruzIr->hasFocus() && QApplication::activeWindow())
        VaruzIr->setFocus();
}

// True also while an animation stands in for the view. GifPic is made in the same step as VaruzIr,
// so the one null test covers both.
bool TFImageViewer::ViewVisible() const
{
    return VaruzIr && (VaruzIr->isVisible() || GifPic->isVisible());
}

// Brings everything that depends on the picture's state up to date in one call; the undo part also
// tells the host, so the main window's menus follow.
void TFImageViewer::UpdateToolbarState()
{
    Edits().UpdateUndoRedoMenus();
    Status().UpdateStatusLine();
    Cursors().RefreshNavigationCursor();
}

double TFImageViewer::ViewZoom() const
{
    // Without a view the answer is 100.0, the neutral zoom, so callers can calculate with it and
    // need no test for zero.
    return VaruzIr ? VaruzIr->ZoomPercent() : 100.0;
}

// This and the next two ask the host at each call and answer false without one, so a frame on its
// own behaves as a plain, unlocked window.
bool TFImageViewer::SlideShowRunning() const
{
    return Host() && Host()->SlideShowRunning();
}

bool TFImageViewer::LockedMode() const
{
    // HasUnsavedEdits reads this: in locked mode edits do not count as unsaved, and
    // QuerySaveChanges lets the picture go without a question.
    return Host() && Host()->LockedMode();
}

bool TFImageViewer::InFullScreen() const
{
    return Host() && Host()->InFullScreen();
}

QWidget* TFImageViewer::DialogOwner()
{
    // The top-level window and not the frame, so a message box belongs to the whole window even
    // when the frame is only a part of it.
    return window();
}

// Returns the button the user chose as an mr value, which callers such as QuerySaveChanges compare
// with mrYes and mrNo. The host's messager is preferred; the fallback lets the frame ask without a
// host.
int32_t TFImageViewer::AskUser(const QString& text, int32_t dlgType, uint16_t buttons)
{
    if (Host() && Host()->Messager())
        return Host()->Messager()->ShowMessageBox(text, dlgType, buttons, 0, DialogOwner());
    // Needed only for this one question, so it lives on the stack and is gone once the answer is
    // returned.
    TMyMessager messager;
    return messager.ShowMessageBox(text, dlgType, buttons, 0, DialogOwner());
}

bool TFImageViewer::OpenFolder(const QString& folder)
{
    // The walk's answer is passed on unchanged, here and in OpenImageFile, so the caller learns of
    // a failure from the result.
    return Walk().OpenFolder(folder);
}

bool TFImageViewer::OpenImageFile(const QString& path)
{
    return Walk().OpenImageFile(path);
}

// The frame's entry to the folder walk, also used by the page turner's hooks; wrap is handed on as
// it comes.
void TFImageViewer::GoNextImage(bool wrap)
{
    Walk().GoNextImage(wrap);
}

void TFImageViewer::GoPreviousImage(bool wrap)
{
    Walk().GoPreviousImage(wrap);
}

// Keys given to the frame itself go through the view's key table as well.
void TFImageViewer::keyPressEvent(QKeyEvent* event)
{
    // The view is named as the watched object because eventFilter handles keys only for the view,
    // its viewport and GifPic. A key the table does not take goes to QWidget, which ignores it so
    // that Qt can offer it to the parent.
    if (!eventFilter(VaruzIr, event))
        QWidget::keyPressEvent(event);
}

bool TFImageViewer::eventFilter(QObject* watched, QEvent* event)
{
    // A key of the picture's own table is not taken by a menu item of the same key first.
    if (event->type() == QEvent::ShortcutOverride && (watched == VaruzIr || watched == VaruzIr->viewport()) &&
        Keys().ClaimsKey(static_cast<QKeyEvent*>(event))) {
        // Accepting a ShortcutOverride tells Qt not to treat the key as a shortcut; it then
        // arrives as an ordinary KeyPress and takes the path below. Nothing is carried out at this
        // point.
        event->accept();
        return true;
    }
    const bool key = event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease;
    // Other events, and keys of other widgets, take the base class's way. Releases are let through
    // as well as presses, so the key table sees both ends of a held key.
    if (!key || (watched != VaruzIr && watched != VaruzIr->viewport() && watched != GifPic))
        return QWidget::eventFilter(watched, event);
    // The result decides what happens next: true ends the event here, false lets the watched
    // widget handle the key itself.
    return Keys().HandleViewKeyEvent(static_cast<QKeyEvent*>(event));
}

// The GIF player, the page turner and the prefetch part ask this through their hooks, so it reads
// the archive part's present state and keeps no copy that could fall behind.
bool TFImageViewer::ArchiveMode() const
{
    return Archives().ArchiveMode();
}

void TFImageViewer::SaveArchiveHistory()
{
    Archives().SaveArchiveHistory();
}

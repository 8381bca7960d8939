// Creation, teardown, theme and the small shared helpers of the viewer frame.
#include "viewer/ViewerFrame.h"
#include "viewer/ViewerArchive.h"
#include "viewer/ViewerButtons.h"
#include "viewer/ViewerCursors.h"
#include "viewer/ViewerFullScreenLook.h"
#include "viewer/ViewerMenuStates.h"
#include "viewer/ViewerOverlay.h"
#include "viewer/ViewerPrefetch.h"
#include "viewer/CameraRawLoader.h"
#include "viewer/TiffPages.h"

#include "shell/ToolWindowHost.h"
#include "platform/qt/ErrorGuards.h"
#include "platform/qt/IEHelpersQt.h"
#include "viewer/FolderRefresh.h"
#include "viewer/ViewerFileOps.h"
#include "viewer/ViewerOptions.h"
#include "viewer/ViewerLoadServices.h"
#include "viewer/ToolWindowLauncher.h"

#include "shell/MessageBoxes.h"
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
#include "viewer/ArchiveBrowser.h"
#include "viewer/ArchivePanel.h"
#include "viewer/ArchiveThumbnails.h"
#include "viewer/ExternalPrograms.h"
#include "viewer/FileDrop.h"
#include "viewer/FullScreenEdgePanels.h"
#include "viewer/Magnifier.h"
#include "viewer/StartPictureDecode.h"
#include "viewer/ViewerInfoPanel.h"
#include "viewer/ViewerLog.h"
#include "viewer/ViewerStatus.h"
#include "viewer/ViewerTransforms.h"
#include "viewer/ViewerTouchGestures.h"
#include "viewer/TCacheResampleThread.h"
#include "viewer/ViewerSaveAs.h"
#include "viewer/ViewerTouchGestures.h"
#include "views/DisplayColorProfiles.h"
#include "views/ImageView.h"
#include "viewer/ViewerExtensions.h"
#include "viewer/ViewerKeys.h"
#include "viewer/ViewerMouse.h"
#include "viewer/ViewerPopupMenu.h"
#include "viewer/ViewerZoom.h"

#include <QApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {

const char* const kExtensions[] = {
    ".JPG", ".JPE", ".JPEG", ".BMP", ".GIF", ".TIF", ".TIFF", ".CUR", ".ICO", ".PNG", ".PCX", ".JP2",
    ".J2K", ".TGA", ".PPM", ".WMF", ".PSD", ".CRW", ".NEF", ".CR2", ".ORF", ".RAF", ".DNG", ".MRW",
    ".PEF", ".SRF", ".ARW", ".RW2", ".X3F", ".SR2", ".SRW", ".NRW", ".RWL", ".CR3",
};

void SetBackgroundColour(QWidget* w, const QColor& colour)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, colour);
    w->setPalette(pal);
    w->setAutoFillBackground(true);
}

}  // namespace

QStringList ViewerExtensionList()
{
    QStringList list;
    for (const char* e : kExtensions)
        list.append(QLatin1String(e));
    return list;
}

TFImageViewer::TFImageViewer(QWidget* owner, TMainWindowHost* host)
    : QWidget(owner), undo_(std::make_unique<TVaruzIrProc>()), saveAs_(std::make_unique<TViewerSaveAs>(*this)), host_(host)
{
    archive_ = std::make_unique<TViewerArchive>(*this);
    keys_ = std::make_unique<TViewerKeys>(*this);
    zoom_ = std::make_unique<TViewerZoom>(*this);
    mouse_ = std::make_unique<TViewerMouse>(*this);
    pages_ = std::make_unique<TTiffPages>(*this);
    raw_ = std::make_unique<TCameraRawLoader>(*this);
    if (host_ && host_->Settings()) {
        Settings = host_->Settings();
    } else {
        ownSettings_ = std::make_unique<TProgramSettings>();
        Settings = ownSettings_.get();
    }
    // The picture dialogs ask their own overwrite question from now on.
    UseOwnOverwritePrompt = true;
    SetBackgroundColour(this, Qt::black);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    ImagePanel = new QWidget(this);
    ImagePanel->setObjectName(QStringLiteral("ImagePanel"));
    layout->addWidget(ImagePanel);
    auto* stack = new QStackedLayout(ImagePanel);
    stack->setStackingMode(QStackedLayout::StackAll);
    stack->setContentsMargins(0, 0, 0, 0);
    VaruzIr = new TVaruzIrView(ImagePanel);
    VaruzIr->setObjectName(QStringLiteral("VaruzIr"));
    VaruzIr->setFrameShape(QFrame::NoFrame);
    MessageLabel = new QLabel(ImagePanel);
    MessageLabel->setAlignment(Qt::AlignCenter);
    MessageLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    MessageLabel->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    MessageLabel->hide();
    GifPic = new TGifPicture(ImagePanel);
    GifPic->setObjectName(QStringLiteral("GifPic"));
    GifPic->setAttribute(Qt::WA_TranslucentBackground);
    GifPic->setFocusPolicy(Qt::StrongFocus);
    // The panel's size is the window's to decide, whatever the size of the animation.
    GifPic->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    GifPic->hide();
    stack->addWidget(MessageLabel);
    stack->addWidget(GifPic);
    stack->addWidget(VaruzIr);
    GifPic->installEventFilter(this);
    // The stack shows what it is given; the frame decides which of its three is visible.
    stack->setCurrentWidget(VaruzIr);
    GifPic->hide();
    MessageLabel->hide();
    VaruzIr->installEventFilter(this);
    VaruzIr->viewport()->installEventFilter(this);
    status_ = std::make_unique<TViewerStatus>(*this);
    buttons_ = std::make_unique<TViewerButtons>(*this);
    fullScreenLook_ = std::make_unique<TViewerFullScreenLook>(*this);
    zoom_->HookWheel();
    cursors_ = std::make_unique<TViewerCursors>(*this);
    overlay_ = std::make_unique<TViewerOverlay>(*this);
    menus_ = std::make_unique<TViewerMenuStates>(*this);
    mouse_->Hook();
    info_ = std::make_unique<TViewerInfoPanel>(*this);
    prefetch_ = std::make_unique<TViewerPrefetch>(*this);
    GuardHandler(lcViewer(), "TFImageViewer", [&] {
        IEColorManagementOn = Settings->UseCMS2 && LoadColorPlugin("4");
        if (IEColorManagementOn && Settings->UseDisPlayICC)
            EnableMonitorColorProfiles(true);
    });
    ExtensionList = ViewerExtensionList();
    const TProgramSettings& s = *Settings;
    const int32_t zoom = s.MagnifierZoom;
    MagnifierFactor_ = (zoom == 10 || zoom == 15 || zoom == 20 || zoom == 25 || zoom == 30 ? zoom : 20) / 10.0;
    static const int32_t kSizes[] = {0, 100, 150, 200, 300, 400, 500, 550, 600, 650};
    MagnifierSize_ = 500;
    for (int32_t size : kSizes)
        if (s.MagnifierSize == size)
            MagnifierSize_ = size;
    // The frame handles the wheel itself.
    VaruzIr->MouseWheelParams().WheelAction = 0;
    VaruzIr->MouseWheelParams().StepMode = 1;
    VaruzIr->MouseWheelParams().StepAmount = 25;
    VaruzIr->GetIO()->Params().SetDefaultParams();
    undo_->SetAttachedVaruzIr(VaruzIr);
    undo_->SetUndoLimit(10);
    undo_->AutoUndo = true;
    undo_->AutoClearRedo = true;
    VaruzIr->AllowZoomDelayJob = true;
    VaruzIr->UseRenderCache = true;
    VaruzIr->SetBackground(s.NormalBKColor);
    VaruzIr->SetEnableAlphaChannel(true);
    VaruzIr->DoubleBuffer = false;
    VaruzIr->SetLegacyBitmap(false);
    VaruzIr->ClearImage();
    VaruzIr->GetIO()->Params().SetImageIndex(0);
    VaruzIr->RightClickToDrag = true;
    info_->SetLabels();
    magnifier_ = new TMagnifier(VaruzIr, this);
    magnifier_->ApplySettings(s);
    BindMagnifier();
    touch_ = new TViewerTouchGestures(this);
    edgePanels_ = new TFullScreenEdgePanels(this);
    fileDrop_ = new TFileDrop(this);
    externalPrograms_ = new TExternalPrograms(this);
    if (host_)
        externalPrograms_->Programs = &host_->ExProgramList();
    if (DarkSkinOn)
        ApplyViewerTheme(true);
    if (s.BestFitWhenOpen == 3 && s.LastZoomValue > 4 && s.LastZoomValue <= 5000)
        VaruzIr->SetZoom(s.LastZoomValue);
    SetBackgroundColour(ImagePanel, IEQColorOf(s.NormalBKColor));
    folderRefresh_ = std::make_unique<TFolderRefresh>(*this);
    fileOps_ = std::make_unique<TViewerFileOps>(*this);
    tools_ = std::make_unique<TToolWindowLauncher>(*this);
    options_ = std::make_unique<TViewerOptions>(*this);
    loadServices_ = std::make_unique<TViewerLoadServices>(*this);
    transforms_ = std::make_unique<TViewerTransforms>(*this);
}

TFImageViewer::~TFImageViewer()
{
    // No background job may outlive the bitmaps it writes.
    archive_->StopArchiveThumbs();
    prefetch_->StopBackgroundLoaders();
}

void TFImageViewer::ApplyViewerTheme(bool dark)
{
    SetBackgroundColour(this, dark ? QColor(160, 160, 160) : QColor(Qt::black));
    info_->ApplyTheme(dark);
}

void TFImageViewer::FreeViewerResources()
{
    ClearGif();
    prefetch_->StopBackgroundLoaders();
    if (VaruzIr && VaruzIr->GetIO()->IsThreadRunning())
        VaruzIr->GetIO()->WaitThreads(true);
    ClearImageList();
    undo_->ClearAllUndo();
    undo_->ClearAllRedo();
    tools_->SaveTextBoardSettings();
}

void TFImageViewer::FocusView()
{
    if (SlideShowRunning() || !VaruzIr)
        return;
    if (GifPic->isVisible()) {
        if (!GifPic->hasFocus() && QApplication::activeWindow())
            GifPic->setFocus();
        return;
    }
    if (VaruzIr->isVisible() && VaruzIr->isEnabled() && !VaruzIr->hasFocus() && QApplication::activeWindow())
        VaruzIr->setFocus();
}

bool TFImageViewer::ViewVisible() const
{
    return VaruzIr && (VaruzIr->isVisible() || GifPic->isVisible());
}

void TFImageViewer::UpdateStatusLine()
{
    status_->UpdateStatusLine();
}

void TFImageViewer::UpdateToolbarState()
{
    UpdateUndoRedoMenus();
    UpdateStatusLine();
    cursors_->RefreshNavigationCursor();
}

double TFImageViewer::ViewZoom() const
{
    return VaruzIr ? VaruzIr->ZoomPercent() : 100.0;
}

bool TFImageViewer::SlideShowRunning() const
{
    return Host() && Host()->SlideShowRunning();
}

bool TFImageViewer::LockedMode() const
{
    return Host() && Host()->LockedMode();
}

bool TFImageViewer::InFullScreen() const
{
    return Host() && Host()->InFullScreen();
}

QWidget* TFImageViewer::DialogOwner()
{
    return window();
}

int32_t TFImageViewer::AskUser(const QString& text, int32_t dlgType, uint16_t buttons)
{
    if (Host() && Host()->Messager())
        return Host()->Messager()->ShowMessageBox(text, dlgType, buttons, 0, DialogOwner());
    TMyMessager messager;
    return messager.ShowMessageBox(text, dlgType, buttons, 0, DialogOwner());
}

bool TFImageViewer::IsBrowsable(const QString& path) const
{
    const int slash = int(path.lastIndexOf(QLatin1Char('/')));
    const int dot = int(path.lastIndexOf(QLatin1Char('.')));
    if (dot <= slash)
        return false;
    return ExtensionList.contains(path.mid(dot).toUpper());
}

// Keys given to the frame itself go through the view's key table as well.
void TFImageViewer::keyPressEvent(QKeyEvent* event)
{
    if (!eventFilter(VaruzIr, event))
        QWidget::keyPressEvent(event);
}

bool TFImageViewer::eventFilter(QObject* watched, QEvent* event)
{
    const bool key = event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease;
    if (!key || (watched != VaruzIr && watched != VaruzIr->viewport() && watched != GifPic))
        return QWidget::eventFilter(watched, event);
    return keys_->HandleViewKeyEvent(static_cast<QKeyEvent*>(event));
}

void TFImageViewer::ExternalProgramItemClick(int32_t index)
{
    if (!CurrentFile.isEmpty() && QFileInfo::exists(CurrentFile) && index >= 0)
        ExternalPrograms()->RunExternalEditor(index, CurrentFile);
}

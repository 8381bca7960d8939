// The main window object's fields and the helpers every dialog calls on it.
#include "app/MainWindow.h"
#include "platform/qt/FileNameBytes.h"
#include "platform/qt/FileSystemCalls.h"

#include "app/AppLog.h"
#include "app/AppearanceSkins.h"
#include "app/MainWindowHostAdapter.h"
#include "app/ToolWindowOpeners.h"
#include "app/FullScreenWindow.h"
#include "app/HintWindow.h"
#include "app/MainToolbars.h"
#include "app/MainWindowTouch.h"
#include "shell/SmallControls.h"
#include "app/ModalHandOff.h"
#include "app/KeysAfterCommands.h"
#include "app/ModalWindowFocus.h"
#include "app/WindowSwitches.h"
#include "shell/MessageBoxes.h"
#include "app/NeighbourServices.h"
#include "app/StartPictureBeforeWindow.h"
#include "shell/SettingsFile.h"
#include "shell/TProgramSettings.h"
#include "shell/FileHelpers.h"
#include "shell/SystemHelpers.h"
#include "shell/UiHelpers.h"
#include "codecs/ColorManagement.h"
#include "platform/qt/ErrorGuards.h"
#include "imaging/CoreServices.h"
#include "viewer/archive/SevenZipBinding.h"
#include "viewer/loading/StartPictureDecode.h"
#include "viewer/archive/ViewerArchive.h"
#include "viewer/loading/ViewerPrefetch.h"
#include "viewer/ViewerFrame.h"
#include "viewer/editing/ViewerEdits.h"
#include "viewer/editing/ViewerSaveAs.h"
#include "viewer/editing/WorkerEdits.h"
#include "viewer/PictureCommands.h"
#include "viewer/PictureDocument.h"
#include "viewer/ShownPictureReads.h"
#include "viewer/files/ViewerFolderWalk.h"
#include "imaging/IEResample.h"
#include "imaging/TIEThreadPool.h"
#include "imaging/TIEView.h"
#include "viewer/files/ViewerExtensions.h"
#include "viewer/slideshow/SlideShow.h"
#include "viewer/display/ViewerZoom.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QTimeZone>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <clocale>

#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstring>
#if defined(__x86_64__) || defined(__i386__)
#include <fpu_control.h>
#endif

TMForm* MForm = nullptr;

namespace {
std::fenv_t g_savedFloatEnv;

void ClearOverrideCursors()
{
    while (QGuiApplication::overrideCursor())
        QGuiApplication::restoreOverrideCursor();
}
}  // namespace

TMForm::TMForm(QString commandLinePath, TIEPlatformServicesPtr services, QWidget* parent)
    : QMainWindow(parent), CommandLinePath(std::move(commandLinePath)), Services(std::move(services))
{
    if (!MForm) {
        MForm = this;
        SetProgramWindow(this);
    }
    InstallToolWindowOpeners();
    SaveFPUControlWord();
    handOffKeeper_ = new TModalHandOffKeeper([this](const QString& path) { WMCopyData(path); },
                                             [this] { return CopyDataBusy; }, [this] { return AtWindowLevel(); }, this);
    modalFocus_ = new TModalWindowFocus(this);
    switches_ = new TWindowSwitches({[this] {
                                         // A window that comes up while the session's close
                                         // waits (the first full screen's tip) would hold it.
                                         if (sessionEnds_ && switches_->CloseWanted()) {
                                             CloseModalWindows();
                                             StopSlideShow();
                                         }
                                         return AtWindowLevel();
                                     },
                                     [this](TWindowSwitches::TSwitch what) { return RunSwitch(what); }},
                                    this);
    // A switch moves the keys to another window: the keys typed after it wait until it is made,
    // as those typed after a command that waits. In a loop deeper than the window's (a slide show
    // that a command started) nothing waiting holds a key: that loop's window takes them.
    keysAfterCommands_ = std::make_unique<TKeysAfterCommands>(
        [this] {
            const bool waiting = (Viewer && Viewer->Document().Commands().Waiting()) || switches_->Wanted();
            return (waiting && AtWindowLevel()) || FullScreenComesOrGoes();
        },
        [this](QWindow* window) { modalFocus_->BringKeysTo(window); });
}

TMForm::~TMForm()
{
    FormReady = false;
    // The toolbars lay out on the panel's resizes; none is wanted from the window's teardown.
    if (Toolbars && ControlPanel)
        ControlPanel->removeEventFilter(Toolbars);
    // The program-wide filters read this window's fields, which go before its children do.
    if (QCoreApplication::instance()) {
        QCoreApplication::instance()->removeEventFilter(keyPreview_);
        QCoreApplication::instance()->removeEventFilter(Gestures);
    }
    delete HintWindow;
    HintWindow = nullptr;
    // A reader of the start picture ends before the libraries it uses are released.
    startDecode_.reset();
    earlyDecode_.reset();
    if (Viewer)
        Viewer->Prefetch().SetStartDecode(nullptr);
    if (jpegPluginLoaded_)
        JpegTurboFinalize();
    // The switch follows the library: with it gone, readers must not drop profiles unconverted.
    UnloadColorPlugin();
    IEColorManagementOn = false;
    if (MForm == this) {
        MForm = nullptr;
        SetProgramWindow(nullptr);
    }
    // The frame outlives this body (Qt frees the children later); it must not reach back here.
    if (Viewer)
        Viewer->SetHost(nullptr);
}

TMainWindowHost& TMForm::ViewerHost()
{
    if (!viewerHost_)
        viewerHost_ = std::make_unique<TMainWindowHostAdapter>(*this);
    return *viewerHost_;
}

void TMForm::ShowWaitCursor()
{
    if (Viewer && ((InFullScreen && Settings && Settings->NoHourglassCursorInFullScreen) || NoWaitCursor))
        return;
    ForceWaitCursor();
}

void TMForm::ForceWaitCursor()
{
    ClearOverrideCursors();
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

void TMForm::ShowDefaultCursor()
{
    ClearOverrideCursors();
}

void TMForm::CenterFormOnMainMonitor(QWidget* form)
{
    if (!form)
        return;
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect mon = screen->geometry();  // full bounds, not the work area
    const QSize size = form->frameGeometry().size();
    const int top = mon.top() + int(std::nearbyint((mon.height() - size.height()) / 2.0));
    const int left = mon.left() + int(std::nearbyint((mon.width() - size.width()) / 2.0));
    form->move(left, top);
}

void TMForm::SetFormClientSize(QWidget* form, int width, int height)
{
    // A Qt widget's size is its client size: the frame lies outside it.
    if (form)
        form->resize(width, height);
}

void TMForm::SaveFPUControlWord()
{
#if defined(__x86_64__) || defined(__i386__)
    fpu_control_t cw;
    _FPU_GETCW(cw);
    SavedFPUControlWord = uint16_t(cw);
#endif
    std::fegetenv(&g_savedFloatEnv);
}

void TMForm::RestoreFPUControlWord()
{
#if defined(__x86_64__) || defined(__i386__)
    fpu_control_t cw;
    _FPU_GETCW(cw);
    if (uint16_t(cw) != SavedFPUControlWord) {
        fpu_control_t saved = SavedFPUControlWord;
        _FPU_SETCW(saved);
    }
#endif
    // The SSE unit does the arithmetic on 64-bit builds: put its rounding and masks back too.
    std::fenv_t now;
    std::fegetenv(&now);
    if (std::fegetround() != FE_TONEAREST || std::memcmp(&now, &g_savedFloatEnv, sizeof now) != 0)
        std::fesetenv(&g_savedFloatEnv);
}

// ---- Creation, start timer, hand-off and closing ----

int32_t TMForm::DpiClassOf(int32_t dpi)
{
    if (dpi < 120)
        return 0;
    if (dpi < 144)
        return 1;
    if (dpi < 168)
        return 2;
    if (dpi < 216)
        return 3;
    if (dpi < 264)
        return 4;
    return 5;
}

TWindowPlacement ComputeWindowPlacement(const TWindowPlacementInput& in)
{
    TWindowPlacement out;
    const QRect& d = in.Desktop;
    const int deskRight = d.left() + d.width(), deskBottom = d.top() + d.height();
    if (d.width() == in.lastScreenWidth && d.height() == in.lastScreenHeight && d.left() - 300 <= in.lastX
        && in.lastX < deskRight && d.top() - 300 <= in.lastY && in.lastY < deskBottom) {
        const int w = std::min(std::max(in.lastWidth, 400), d.width());
        const int h = std::min(std::max(in.lastHeight, 400), d.height());
        out.Rect = QRect(std::max(d.left(), in.lastX), std::max(d.top(), in.lastY), w, h);
        out.SavedUsed = true;
        return out;
    }
    const int w0 = in.FirstMonitor.width(), h0 = in.FirstMonitor.height();
    int w = int(std::nearbyint(w0 * 3 / 4.0));
    if (w0 >= 1000)
        w = std::max(870, w);
    const int h = int(std::nearbyint(h0 * 3 / 4.0));
    const QRect& work = in.FirstMonitorWork;
    out.Rect = QRect(work.left() + (work.width() - w) / 2, work.top() + (work.height() - h) / 2, w, h);
    return out;
}

void TMForm::BuildPanels()
{
    setObjectName(QStringLiteral("MForm"));
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    BackPanel = new QWidget(this);
    BackPanel->setObjectName(QStringLiteral("BackPanel"));
    auto* back = new QVBoxLayout(BackPanel);
    back->setContentsMargins(0, 0, 0, 0);
    back->setSpacing(0);
    MenuPanel = new QWidget(BackPanel);
    MenuPanel->setObjectName(QStringLiteral("MenuPanel"));
    auto* menu = new QVBoxLayout(MenuPanel);
    menu->setContentsMargins(0, 0, 0, 0);
    menu->setSpacing(0);
    TopMenuPanel = new QWidget(MenuPanel);
    TopMenuPanel->setObjectName(QStringLiteral("TopMenuPanel"));
    ControlPanel = new QWidget(MenuPanel);
    ControlPanel->setObjectName(QStringLiteral("ControlPanel"));
    menu->addWidget(TopMenuPanel);
    menu->addWidget(ControlPanel);
    // ---- Position box, zoom box and the full-screen title ----
    TopMenuPanelCaption = new QLabel(TopMenuPanel);
    TopMenuPanelCaption->setObjectName(QStringLiteral("TopMenuPanelCaption"));
    TopMenuPanelCaption->setTextFormat(Qt::PlainText);
    TopMenuPanelCaption->setAlignment(Qt::AlignCenter);
    TopMenuPanelCaption->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* top = new QHBoxLayout(TopMenuPanel);
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(TopMenuPanelCaption, 1);
    FileIDLabel = new QLineEdit(ControlPanel);
    FileIDLabel->setObjectName(QStringLiteral("FileIDLabel"));
    FileIDLabel->setAlignment(Qt::AlignCenter);
    FileIDLabel->setFixedWidth(90);
    ZoomCombobox1 = new QComboBox(ControlPanel);
    ZoomCombobox1->setObjectName(QStringLiteral("ZoomCombobox1"));
    ZoomCombobox1->setEditable(true);
    ZoomCombobox1->setInsertPolicy(QComboBox::NoInsert);
    // A value is taken as typed: completed from the list, 30 would become 300%.
    ZoomCombobox1->setCompleter(nullptr);
    ZoomCombobox1->setFixedWidth(80);
    ZoomCombobox1Tag = 1;
    for (const char* item : {"10%", "25%", "50%", "75%", "100%", "125%", "150%", "200%", "300%", "400%", "500%",
                             "600%", "700%", "800%", "900%", "1000%"})
        ZoomCombobox1->addItem(QString::fromLatin1(item));
    ZoomCombobox1->insertItem(0, QStringLiteral("Fit"));
    ZoomCombobox1->setEditText(QString());
    ZoomCombobox1Tag = 0;
    // Keys belong to the picture: the boxes take the focus only when clicked.
    FileIDLabel->setFocusPolicy(Qt::ClickFocus);
    ZoomCombobox1->setFocusPolicy(Qt::ClickFocus);
    connect(ZoomCombobox1, &QComboBox::activated, this, [this] { ZoomCombobox1Click(); });
    // The box, not its edit field, has the keys: it hands them to the field itself.
    ZoomCombobox1->installEventFilter(this);
    // A click into the box selects what it shows (eventFilter).
    ZoomCombobox1->lineEdit()->installEventFilter(this);
    auto* controls = new QHBoxLayout(ControlPanel);
    controls->setContentsMargins(2, 2, 2, 2);
    controls->addWidget(FileIDLabel);
    controls->addWidget(ZoomCombobox1);
    controls->addStretch(1);
    // ---- end of the position box, zoom box and full-screen title ----
    // The position and zoom boxes show from the start; the top panel holds only the full-screen
    // title until the menu bar is built.
    TopMenuPanel->hide();
    ClientPanel = new QWidget(BackPanel);
    ClientPanel->setObjectName(QStringLiteral("ClientPanel"));
    ClientPanel->setAutoFillBackground(true);
    auto* client = new QHBoxLayout(ClientPanel);
    client->setContentsMargins(0, 0, 0, 0);
    client->setSpacing(0);
    back->addWidget(MenuPanel);
    back->addWidget(ClientPanel, 1);
    setCentralWidget(BackPanel);

    TBXStatusBar1 = new QStatusBar(this);
    TBXStatusBar1->setObjectName(QStringLiteral("TBXStatusBar1"));
    static const int kPanelSizes[4] = {145, 75, 128, 2000};
    for (int i = 0; i < 4; ++i) {
        StatusPanels[i] = new QLabel(TBXStatusBar1);
        StatusPanels[i]->setAlignment(i < 3 ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignVCenter);
        StatusPanels[i]->setMinimumWidth(0);
        // File names are shown as they are, never taken for markup.
        StatusPanels[i]->setTextFormat(Qt::PlainText);
        // A long path is cut at the window's edge; it never widens the window.
        if (i == 3)
            StatusPanels[i]->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        if (i < 3)
            StatusPanels[i]->setFixedWidth(kPanelSizes[i]);
        TBXStatusBar1->addWidget(StatusPanels[i], i == 3 ? 1 : 0);
    }
    setStatusBar(TBXStatusBar1);
    // The window's size is the user's and the placement's: what it shows (a picture, a path)
    // never makes it grow, whatever minimum its contents ask for.
    layout()->setSizeConstraint(QLayout::SetNoConstraint);

    LoadingTimer = new QTimer(this);
    LoadingTimer->setSingleShot(true);
    connect(LoadingTimer, &QTimer::timeout, this, &TMForm::LoadingTimerTimerTimer);
    FullScreenTimer = new QTimer(this);
    FullScreenTimer->setSingleShot(true);

    Messager = new TMyMessager(this);
    StandardMsgs = new TMyStringCollection10(this);
    StandardMsgs->S01 = QStringLiteral("OK");
    StandardMsgs->S02 = QStringLiteral("Cancel");
    StandardMsgs->S03 = QStringLiteral("&Yes");
    StandardMsgs->S04 = QStringLiteral("&No");
    StandardMsgs->S05 = QStringLiteral("YesToAll");
    StandardMsgs->S06 = QStringLiteral("NoToAll");
}

void TMForm::InitMessager(int32_t buttonWidth)
{
    TMyMessager::SetButtonWidth(buttonWidth);
    const QString maker = QStringLiteral("Korvahlen");
    TMyMessager::SetTexts(maker, maker, maker, maker, StandardMsgs->S01, StandardMsgs->S02, StandardMsgs->S03,
                          StandardMsgs->S04, StandardMsgs->S05, StandardMsgs->S06);
}

void TMForm::FormCreate()
{
    if (!GuardHandler(lcApp(), "FormCreate", [&] {
        StartPictureDecodeAtStart();
        BuildPanels();
        BuildMainCommands();
        // Numbers are written with "." in the whole process, whatever the user's locale.
        std::setlocale(LC_NUMERIC, "C");
        DarkSkinOn = false;
        IEScaleFormsSwitch = true;

        QScreen* screen = QGuiApplication::primaryScreen();
        ScreenDPI = std::max(96, screen ? int(std::lround(screen->logicalDotsPerInch())) : 96);
        DPIClass = DpiClassOf(ScreenDPI);
        if (DPIClass >= 3) {
            DrawBoardScale = 2;
            IEVectGripScale = 2.0;
            IEVectGripPenColor = 0x303030;
        } else {
            DrawBoardScale = 1;
            IEVectGripScale = 1.0;
        }
        IEDPIScaleLevel = DPIClass;
        IEScreenPPI = ScreenDPI;
        if (screen != nullptr) {
            IEScreenLogPixelsX = std::max(1, int(std::lround(screen->logicalDotsPerInchX())));
            IEScreenLogPixelsY = std::max(1, int(std::lround(screen->logicalDotsPerInchY())));
        }

        WinVersionClass = GetWindowsVersionClass();
        CPUCount = GetProcessorCount();
        if (WinVersionClass > 6 && IsWin7OrLater()) {
            WICResampleUsable = IsWicAvailable();
            IEGlobalWICResample = IEGlobalWICDecode = WICResampleUsable;
        }
        if (WinVersionClass > 6)
            IEAdoptProcessorCount(CPUCount);
        UseTzFileTimes = QTimeZone::systemTimeZone().isValid();
        ThumbCellSize = 150;
        SaveFPUControlWord();
        InitMessager(85);
        ScrollBarWidth = std::min(100, std::max(0, style()->pixelMetric(QStyle::PM_ScrollBarExtent)));
        setWindowTitle(QStringLiteral("Korvahlen Plinder") + QStringLiteral(" ") + QStringLiteral("3.3"));

        Viewer = nullptr;
        FullScreenWin = nullptr;
        FormReady = InFullScreen = SlideShowRunning = NoViewFocus = ArchiveOpening = CopyDataBusy = NoWaitCursor = false;

        ResolveSettingsFolders();
        KeepProgramFolderOnlyWhenPortable(ProgramFolder, UserFolder, LocalFolder);
        if (!HintWindow)
            HintWindow = new TXPHintWindow();
        Appearance->LoadIconSets(DPIClass);
        if (ScreenDPI > 96) {
            static const int kPanelSizes[3] = {145, 75, 128};
            for (int i = 0; i < 3; ++i)
                StatusPanels[i]->setFixedWidth(ScaleByDpi(kPanelSizes[i]));
        }
        if (!jpegPluginLoaded_)
            JpegTurboInitialize(std::string());
        jpegPluginLoaded_ = true;
        LoadProgramSettings();
        TProgramSettings& s = *Settings;
        Appearance->ApplyStartSkin(s.DarkSkin);
        if (!s.RememberLastFolder) {
            s.StartUpFolder.clear();
            s.StartUpFolderW.clear();
        }
        if (s.StartUpFolderW.isEmpty() && !s.StartUpFolder.isEmpty())
            s.StartUpFolderW = s.StartUpFolder;
        s.SmoothBeforeShown = true;
        // The archive thumbnails have one cell size, scaled for the screen.
        s.ZipThumbnailSize = 0;
        ThumbCellSize = ScaleByDpi(150);
        QPalette pal = ClientPanel->palette();
        pal.setColor(QPalette::Window, TColorToQColor(s.NormalBKColor, ClientPanel));
        ClientPanel->setPalette(pal);
        StartPath = CommandLinePath;
        PlaceWindow();
        ReturnToWindow = true;
        InFullScreen = false;
        Toolbars->chkSmooth->setChecked(s.SmoothView2);
        MenuPanelHeight = MenuPanel->sizeHint().height();
        FormReady = true;
        if (!StartPath.isEmpty() && s.LaunchMode != 1) {
            ReturnToWindow = false;
            pal.setColor(QPalette::Window, TColorToQColor(s.FullBKColor, ClientPanel));
            ClientPanel->setPalette(pal);
            FullScreenStart = true;
            InFullScreen = true;
            LoadingTimer->start(10);
        } else {
            AppTaskbarHidden = true;
        }
        if (s.TopMost)
            setWindowFlag(Qt::WindowStaysOnTopHint, true);
    })) {
        // A failing creation leaves the window as far as it got.
    }
}

namespace {

TWindowPlacementInput PlacementInputFor(const QScreen& first, const TProgramSettings& s)
{
    TWindowPlacementInput in;
    in.Desktop = first.virtualGeometry();
    in.FirstMonitor = first.geometry();
    const TRect mon{in.FirstMonitor.left(), in.FirstMonitor.top(), in.FirstMonitor.left() + in.FirstMonitor.width(),
                    in.FirstMonitor.top() + in.FirstMonitor.height()};
    const TRect work = SubtractTaskbarFromRect(mon, GetTrayWindowRect());
    in.FirstMonitorWork = QRect(work.Left, work.Top, work.Right - work.Left, work.Bottom - work.Top);
    in.lastX = s.lastX;
    in.lastY = s.lastY;
    in.lastWidth = s.lastWidth;
    in.lastHeight = s.lastHeight;
    in.lastScreenWidth = s.lastScreenWidth;
    in.lastScreenHeight = s.lastScreenHeight;
    return in;
}

}  // namespace

// The rows of a picture file named on the command line are decoded on a worker from the start
// of the creation, while the window and the viewer frame are built; the frame's first load
// takes them when it asks the decoder for the same rows. The worker picks the scale with the
// settings that the creation is about to load, for a view the size of the placed window.
void TMForm::StartPictureDecodeAtStart()
{
    std::unique_ptr<TStartPictureDecode> early = std::move(earlyDecode_);
    const TStartPicture start = FindStartPicture(CommandLinePath, QCoreApplication::applicationDirPath());
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (start.Path.isEmpty() || screens.isEmpty())
        return;
    const TProgramSettings& s = *start.Settings;
    const QScreen& first = *screens.first();
    // A start on a file opens it in full screen unless the settings keep it in the window
    // (FormCreate): the view is then the whole monitor.
    const bool fullScreen = s.LaunchMode != 1;
    const TWindowPlacement placed = ComputeWindowPlacement(PlacementInputFor(first, s));
    const QSize window = fullScreen                        ? first.geometry().size()
                         : placed.SavedUsed && s.Maximized ? first.availableGeometry().size()
                                                           : placed.Rect.size();
    // The plug-in decoder, loaded here rather than further down the creation.
    if (!jpegPluginLoaded_)
        JpegTurboInitialize(std::string());
    jpegPluginLoaded_ = true;
    const double dpr = first.devicePixelRatio();
    const int32_t viewW = int32_t(window.width() * dpr), viewH = int32_t(window.height() * dpr);
    const int32_t monW = int32_t(first.geometry().width() * dpr), monH = int32_t(first.geometry().height() * dpr);
    if (early && early->ReadsFor(start.Path, s, viewW, viewH, monW, monH, fullScreen)) {
        startDecode_ = std::move(early);
        return;
    }
    // Begun for another screen than the one the window shows on: it stops here.
    early.reset();
    startDecode_ = std::make_unique<TStartPictureDecode>();
    startDecode_->Start(start.Path, s, viewW, viewH, monW, monH, fullScreen);
}

void TMForm::AdoptEarlyStartDecode(std::unique_ptr<TStartPictureDecode> decode)
{
    if (!decode)
        return;
    earlyDecode_ = std::move(decode);
    jpegPluginLoaded_ = true;
}

void TMForm::PlaceWindow()
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.isEmpty() || !Settings)
        return;
    const TProgramSettings& s = *Settings;
    const TWindowPlacement p = ComputeWindowPlacement(PlacementInputFor(*screens.first(), s));
    SetWindowNormalRect(this, p.Rect.left(), p.Rect.top(), p.Rect.width(), p.Rect.height());
    PlaceMaximized = p.SavedUsed && s.Maximized;
}

void TMForm::ShowAtStart()
{
    if (FullScreenStart)
        return;
    if (PlaceMaximized)
        showMaximized();
    else
        show();
}

void TMForm::StartLoadingTimer()
{
    if (FormReady && !Viewer && !LoadingTimer->isActive())
        LoadingTimer->start(10);
}

void TMForm::FormActivate()
{
    repaint();
    StartLoadingTimer();
}

void TMForm::ZoomCombobox1Click()
{
    if (ZoomCombobox1Tag == 0 && Viewer)
        Viewer->Zoom().ZoomCombobox1Click();
}

bool TMForm::eventFilter(QObject* watched, QEvent* event)
{
    // The click that brings the focus into the zoom box selects its value once the click is
    // over, so that a value typed then replaces it; a drag over the text keeps what it chose.
    if (watched == ZoomCombobox1 && event->type() == QEvent::FocusIn)
        zoomBoxClicked_ = static_cast<QFocusEvent*>(event)->reason() == Qt::MouseFocusReason;
    else if (watched == ZoomCombobox1 && event->type() == QEvent::FocusOut)
        zoomBoxClicked_ = false;
    if (ZoomCombobox1 && watched == ZoomCombobox1->lineEdit() && event->type() == QEvent::MouseButtonRelease &&
        zoomBoxClicked_) {
        zoomBoxClicked_ = false;
        if (!ZoomCombobox1->lineEdit()->hasSelectedText())
            ZoomCombobox1->lineEdit()->selectAll();
    }
    // Enter applies the typed zoom; the box never sees it, so it neither adds the text as an
    // item nor applies it a second time.
    if (watched == ZoomCombobox1 && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            ZoomCombobox1Click();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TMForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Some window systems never activate a window (no window manager): being shown is enough.
    StartLoadingTimer();
}

void TMForm::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
}

void TMForm::LoadingTimerTimerTimer()
{
    if (!FormReady || Viewer)
        return;
    try {
        LoadingTimer->stop();
        // Loaded meanwhile, off this thread: the window shows without waiting for it. A start
        // on a picture leaves it for the first archive, to start with fewer libraries.
        if (!startDecode_)
            PreloadSevenZipLibrary();
        Viewer = new TFImageViewer(ClientPanel, &ViewerHost());
        Viewer->Prefetch().SetStartDecode(std::move(startDecode_));
        LockedMode = WideFileExistsNoDir(ProgramFolder + QStringLiteral("lock.bin"));
        Viewer->UpdateToolbarState();
        ClientPanel->setUpdatesEnabled(false);
        ClientPanel->layout()->addWidget(Viewer);
        ClientPanel->setUpdatesEnabled(true);
        // The frame takes the window's size before the start target is fitted to it.
        Viewer->show();
        for (int pass = 0; pass < 3 && isVisible(); ++pass)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        ViewerSettingsSource = Viewer;
        // Idle time after the start target: the archive panel is made ready, hidden.
        QTimer::singleShot(0, Viewer, [v = Viewer] { v->Archives().PrepareArchivePanel(); });
        UpdateCommandStates();
        if (InFullScreen) {
            // A start on a file: full screen opens it, and the main window shows only when the
            // user goes back to it.
            InFullScreen = false;
            ReturnToWindow = false;
            ToggleFullScreen(StartPath);
            return;
        }
        if (Viewer->ViewVisible())
            Viewer->FocusView();
        if (StartPath.isEmpty())
            return;
        NoWaitCursor = true;
        repaint();
        const TOpenTarget opened = OpenTargetPath(StartPath, false);
        NoWaitCursor = false;
        if (opened != TOpenTarget::Shown)
            ReportTargetFailure(opened, StartPath, true);
    } catch (const std::exception& e) {
        LogCaughtError(lcApp(), "LoadingTimerTimerTimer", e);
    }
    NoWaitCursor = false;
}

TMForm::TOpenTarget TMForm::OpenTargetPath(const QString& path, bool reportArchiveFailures)
{
    // Not even looked into: reading a named pipe waits for a writer that may never come.
    if (!NotAFileSentence(path).isEmpty())
        return TOpenTarget::NotAFile;
    if (WideFileExistsNoDir(path)) {
        const QString full = AbsolutePathOf(path);
        const int index = int(Viewer->Files().indexOf(full));
        const QString suffix = QFileInfo(full).suffix();
        const QString ext = suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix.toUpper();
        if (index >= 0) {
            Viewer->Walk().ShowImageAtIndex(index);
            return TOpenTarget::Shown;
        }
        if (!ext.isEmpty() && Viewer->Extensions().contains(ext)) {
            Viewer->OpenImageFile(full);
            return TOpenTarget::Shown;
        }
        // The first member is read on a worker: one that cannot be read is reported when that
        // is known, as a start target's failure, unless the opening reports its own failures.
        std::function<void(bool)> ended;
        if (!reportArchiveFailures)
            ended = [this, full](bool shown) {
                if (!shown)
                    ReportTargetFailure(TOpenTarget::Unreadable, full, true);
            };
        Viewer->Archives().OpenArchive(full, reportArchiveFailures, std::move(ended));
        return Viewer->ArchiveMode() ? TOpenTarget::Shown : TOpenTarget::Unreadable;
    }
    const QString folder = IncludeTrailingBackslashW(path);
    if (!WideDirExistsQuiet(folder))
        return TOpenTarget::Missing;
    if (!Viewer->Walk().FolderHasImages(folder))
        return TOpenTarget::NoImages;
    Viewer->OpenFolder(folder);
    return TOpenTarget::Shown;
}

void TMForm::ReportTargetFailure(TOpenTarget result, const QString& path, bool startTarget)
{
    QString message, reason;
    switch (result) {
    case TOpenTarget::Missing:
        message = QStringLiteral("The file or folder does not exist.");
        reason = QStringLiteral("no such file or folder");
        break;
    case TOpenTarget::NoImages:
        message = QStringLiteral("Image files not found.");
        reason = QStringLiteral("no image files in the folder");
        break;
    case TOpenTarget::Unreadable:
        // An archive that was recognised but cannot be read says why (an encrypted RAR).
        reason = Viewer->Archives().ArchiveFailureReason();
        message = reason.isEmpty() ? QStringLiteral("Failed to read the file.")
                                   : QStringLiteral("Failed to read the file.\n\n") + reason;
        if (reason.isEmpty())
            reason = QStringLiteral("neither a picture nor an archive");
        break;
    case TOpenTarget::NotAFile:
        reason = NotAFileSentence(path);
        message = QStringLiteral("Failed to read the file.\n\n") + reason;
        break;
    case TOpenTarget::Shown:
        return;
    }
    if (startTarget) {
        // Started from a terminal, the reason shows there too.
        std::fprintf(stderr, "plinder: %s: %s\n", EncodeFileNameBytes(path).constData(), reason.toLocal8Bit().constData());
        std::fflush(stderr);
        // Nothing to show: the program ends once the box is answered.
        ExitStatus = 1;
    }
    QDialog* box =
        Messager->BuildMessageForm(message + QStringLiteral("\n\n") + ShownFileName(path), mtError, mbOK);
    // Over the full-screen window when that shows the program.
    QWidget* owner = InFullScreen && FullScreenWin ? static_cast<QWidget*>(FullScreenWin) : this;
    box->setParent(owner, box->windowFlags());
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    if (startTarget)
        connect(box, &QDialog::finished, this, [this] { AskClose(); });
    // Not a nested event loop: a closing session or a hand-off is still served meanwhile.
    box->open();
    if (!startTarget)
        BringMainWindowToFront();
}

void TMForm::WMActivateInstance()
{
    if (FormReady)
        BringMainWindowToFront();
}

int32_t TMForm::WMCopyData(const QString& handedPath)
{
    if (!FormReady || !Viewer)
        return 1;
    // Opened now, it would run beneath the modal window's caller: it waits for the window.
    if (handOffKeeper_->KeepWhileModal(handedPath)) {
        BringMainWindowToFront();
        return 1;
    }
    if (CopyDataBusy || ArchiveOpening) {
        BringMainWindowToFront();
        return 1;
    }
    CopyDataBusy = true;
    GuardHandler(lcApp(), "WMCopyData", [&] {
        // In front first: an archive may ask for its password.
        BringMainWindowToFront();
        const TOpenTarget opened = OpenTargetPath(handedPath, true);
        if (opened == TOpenTarget::Shown)
            BringMainWindowToFront();
        else if (opened != TOpenTarget::Unreadable)  // the archive opening has told why
            ReportTargetFailure(opened, handedPath, false);
    });
    CopyDataBusy = false;
    handOffKeeper_->Resume();
    return 1;
}

void TMForm::BringMainWindowToFront()
{
    if (isMinimized() && !InFullScreen) {
        showNormal();
        if (isMinimized())
            setWindowState(windowState() & ~Qt::WindowMinimized);
    }
    // A modal window stays above the window it belongs to, also where no window manager
    // keeps it there.
    QWidget* modal = QApplication::activeModalWidget();
    // In full screen the full-screen window is the program's front.
    QWidget* front = InFullScreen && FullScreenWin ? static_cast<QWidget*>(FullScreenWin) : this;
    front->raise();
    if (modal)
        modal->raise();
    if (FormReady && front->isVisible()) {
        ForceForegroundWindow(modal ? modal : front);
        if (!modal && Viewer && Viewer->ViewVisible() && !NoViewFocus && !ModalDialogShown)
            Viewer->FocusView();
    }
}

void TMForm::ApplyTopMost()
{
    if (InFullScreen || !Settings)
        return;
    const bool want = Settings->TopMost;
    if (want == bool(windowFlags() & Qt::WindowStaysOnTopHint))
        return;
    const bool visible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, want);
    if (visible)
        show();
}

void TMForm::OwnDialogWindow(QWidget* dialog)
{
    if (!dialog || !FormReady || !Viewer)
        return;
    if (InFullScreen && FullScreenWin && FullScreenWin->isVisible())
        dialog->setParent(FullScreenWin, dialog->windowFlags() | Qt::Dialog);
    else if (isVisible())
        dialog->setParent(this, dialog->windowFlags() | Qt::Dialog);
}

bool TMForm::FormCloseQuery()
{
    try {
        // Saved first when the user says so: the close is asked for again once the file is written.
        if (Viewer && !Viewer->Edits().QuerySaveChanges([this] { AskClose(); }))
            return false;
        if (WinVersionClass > 4)
            hide();
    } catch (const std::exception& e) {
        LogCaughtError(lcApp(), "FormCloseQuery", e);
    }
    return true;
}

void TMForm::AskClose()
{
    switches_->Ask(TWindowSwitches::TSwitch::Close);
}

void TMForm::EndSession()
{
    sessionEnds_ = true;
    CloseModalWindows();
    StopSlideShow();
    AskClose();
}

void TMForm::StopSlideShow()
{
    if (!SlideShowRunning)
        return;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* show = qobject_cast<TFSlideShow*>(w); show && show->isVisible())
            show->close();
}

void TMForm::CloseModalWindows()
{
    while (QWidget* modal = QApplication::activeModalWidget()) {
        modal->close();
        if (QApplication::activeModalWidget() == modal)
            break;
    }
}

bool TMForm::CloseMustWait() const
{
    if (!Viewer)
        return false;
    const TPictureCommands& commands = Viewer->Document().Commands();
    return Viewer->Document().Reads().Busy() || commands.Waiting() || commands.Running() || Viewer->SaveAs().Writing();
}

bool TMForm::FullScreenComesOrGoes() const
{
    return FullScreenWin && (FullScreenWin->Closing() || !InFullScreen);
}

bool TMForm::AtWindowLevel() const
{
    if (QApplication::activeModalWidget())
        return false;
    // What follows a switch is read once full screen has come or gone.
    if (FullScreenComesOrGoes())
        return false;
    // The program's own loop, or full screen's while it is on; a test may run none.
    const int level = fullScreenLoopLevel_ > 0 ? fullScreenLoopLevel_ : 1;
    if (QThread::currentThread()->loopLevel() > level)
        return false;
    return !(Viewer && Viewer->Document().Commands().Running());
}

bool TMForm::RunSwitch(TWindowSwitches::TSwitch what)
{
    using S = TWindowSwitches::TSwitch;
    // Asked before the window closed: nothing is left to switch.
    if (closed_)
        return true;
    // A close asked for before the picture's frame is made (a session that ends at once) is
    // the window's own.
    if (what == S::Close && !Viewer) {
        close();
        return true;
    }
    if (!FormReady || !Viewer)
        return true;
    // A full-screen switch asked for while an edit is made (a double click during a turn) comes
    // after it, as it would have: the picture is fitted to the screen as edited.
    if (what != S::Close && Viewer->Edits().EditsAhead())
        return false;
    if (what == S::Escape)
        what = InFullScreen && ReturnToWindow ? S::Exit : S::Close;
    if (what == S::FullScreenButton)
        what = InFullScreen ? S::Exit : S::Toggle;
    if (what == S::FullScreenKey) {
        if (InFullScreen)
            what = S::Exit;
        else if (!Viewer->VaruzIr->IsEmpty() || !Viewer->Shown().CurrentFile.isEmpty())
            what = S::Toggle;
        else
            return true;
    }
    bool done = true;
    GuardHandler(lcApp(), "RunSwitch", [&] {
        switch (what) {
        case S::Toggle:
            ToggleFullScreen(QString());
            break;
        case S::Exit:
            BntExitClick();
            break;
        case S::Close:
            if (CloseMustWait()) {
                done = false;
            } else if (FullScreenWin) {
                // Full screen ends first; its end closes the window, out of its loop.
                CloseFromFullScreen();
            } else {
                close();
            }
            break;
        default:
            break;
        }
    });
    return done;
}

void TMForm::FormClose()
{
    GuardHandler(lcApp(), "FormClose", [&] {
        FormReady = false;
        if (Viewer) {
            if (Viewer->ArchiveMode())
                Viewer->Archives().StoreArchivePosition();
            Viewer->Archives().StopArchiveThumbs();
            Viewer->FreeViewerResources();
        }
        if (!InFullScreen)
            SaveWindowRect();
        SaveSettingsLocked();
        FreeOwnedObjects();
    });
}

void TMForm::FreeOwnedObjects()
{
    delete HintWindow;
    HintWindow = nullptr;
    ExProgramList.clear();
    SongList.clear();
    ViewerSettingsSource = nullptr;
    // The settings stay until the window itself goes: a load delivered after the close, a
    // dialog's end or the frame's teardown still read them.
}

void TMForm::closeEvent(QCloseEvent* event)
{
    if (closed_) {
        event->accept();
        return;
    }
    // Torn down under a dialog's caller, under full screen or under an edit that is still to
    // come, the window would leave them working on nothing: the close comes once they are over.
    if (FullScreenWin || !AtWindowLevel() || CloseMustWait()) {
        event->ignore();
        AskClose();
        return;
    }
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    closed_ = true;
    FormClose();
    event->accept();
    // The program ends with its window, whatever other window of it is still shown.
    if (QThread::currentThread()->loopLevel() > 0)
        QCoreApplication::quit();
}

/*
 * Lets the user pick a rectangle on a copy of the viewer's picture, by mouse, keys, size boxes or
 * ratio presets, and then cut the viewer's picture to it, copy it or save it. The first show reads
 * the settings, and a deferred step copies the picture in; stepping to another file repeats that
 * copy once the viewer has its picture. Selection and size boxes update each other, and SizeSource
 * names the side that started a change so that the echo is ignored. Selection corners are read as
 * inclusive pixels but set with an exclusive right and bottom edge. Timers repair selections that
 * break the chosen ratio or fixed size.
 */
#include "toolwindows/CropBoard.h"
#include "toolwindows/ToolWindowMessages.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cmath>

#include "shell/MainWindowHost.h"
#include "shell/ProgramWindow.h"
#include "shell/MessageBoxes.h"
#include "shell/InputHelpers.h"
#include "shell/UiHelpers.h"
#include "shell/TProgramSettings.h"
#include "imaging/IENumeric.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "io/ImageIO.h"
#include "platform/qt/ErrorGuards.h"
#include "processing/ImageEditOperation.h"
#include "processing/ImageProcessor.h"
#include "toolwindows/CropZoomSteps.h"
#include "toolwindows/PaperRatioEditor.h"
#include "toolwindows/PaperRatioEntry.h"
#include "toolwindows/ToolWindowText.h"
#include "toolwindows/ToolWindowsLog.h"
#include "shell/ToolWindowHost.h"
#include "views/ViewSelection.h"
#include "views/ImageView.h"

namespace {

// StandardSizeChange parses these texts, so a new size needs no other code as long as it is
// written as width, space, x, space, height. The first entry matches none of the forms tested
// there and so changes nothing.
const char* const kStandardSizes[] = {"<Pick Other Size>", "120 x 90",    "160 x 120",   "200 x 150", "320 x 240",
                                      "640 x 480",         "800 x 600",   "1024 x 768",  "1200 x 900",
                                      "1280 x 1024",       "1600 x 1200", "50%",         "100%"};

// Blanks around the number are dropped; text that is not a whole number gives def.
int32_t StrToIntDef(const QString& text, int32_t def)
{
    bool ok = false;
    const int32_t v = text.trimmed().toInt(&ok);
    return ok ? v : def;
}

// The allowed relative error of a selection's ratio shrinks as the picture grows. 640 x 480 is
// 307200 pixels and gets 0.02, 800 x 600 is exactly 480000 and gets 0.01, and 1024 x 768 is
// exactly 786432 and gets 0.005.
double ToleranceFor(int64_t pixels)
{
    return pixels < 480000 ? 0.02 : pixels < 786432 ? 0.01 : 0.005;
}
}  // namespace

// Hands out a reference to one string that lives as long as the program, so a folder written
// through it is still there when the next board opens.
QString& CropSaveFolder()
{
    static QString folder;
    return folder;
}

// The build steps depend on their order: the view and the controls must exist before SetUpWindow,
// BindView and ConnectControls use them. The viewer may be null; the settings are then null too,
// and the methods test both before use.
TCropBoard::TCropBoard(TToolWindowHost* viewer, QWidget* owner)
    : QDialog(owner), viewer_(viewer), settings_(viewer ? viewer->Settings() : nullptr),
      proc_(std::make_unique<TVaruzIrProc>(TProcUndo::None))
{
    setWindowTitle(QStringLiteral("Crop Board"));
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint);
    QFont f(QStringLiteral("Tahoma"));
    f.setPointSize(8);
    setFont(f);

    BuildView();
    BuildControls();
    BuildMenuAndTimers();
    SetUpWindow();
    BindView();
    ConnectControls();
    // The window sees its Ctrl keys before the focused control does (an edit would take
    // Ctrl+A and Ctrl+C for itself).
    qApp->installEventFilter(this);
    // AdjustSelTimer is started on demand by SelectionChange and ViewDblClick, while the other two
    // tick from here until done() stops them.
    connect(AdjustSelTimer, &QTimer::timeout, this, [this] { AdjustSelTimerTimer(); });
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    connect(Timer2, &QTimer::timeout, this, [this] { Timer2Timer(); });
    Timer1->start();
    Timer2->start();
    if (viewer_)
        viewer_->WhenListRead(this, [this] { ListRead(); });
}

// The view starts hidden and without a picture; FormActivate shows it and fills it. Attaching
// proc_ to it makes the clipboard copy work on the board's own selection instead of the viewer's.
void TCropBoard::BuildView()
{
    Panel1 = new QFrame(this);
    VaruzIrView1 = new TVaruzIrView(Panel1);
    VaruzIrView1->hide();
    TIEViewSelection& sel = VaruzIrView1->Selection();
    sel.SetOptions(iesoSizeable | iesoMoveable | iesoMarkOuter);
    sel.Base = iesbBitmap;
    VaruzIrView1->SetMouseInteract({miSelect});
    VaruzIrView1->SetEnableAlphaChannel(true);
    VaruzIrView1->SetLegacyBitmap(false);
    proc_->SetAttachedVaruzIr(VaruzIrView1);
}

// The size boxes, the ratio lists, the navigation and the crop buttons.
void TCropBoard::BuildControls()
{
    SWidth = new QSpinBox(this);
    SHeight = new QSpinBox(this);
    for (QSpinBox* s : {SWidth, SHeight}) {
        // Both boxes stay at 0 until FormShow knows the picture's size. From then on the range
        // keeps a typed size from exceeding the picture.
        s->setRange(0, 0);
        s->setWrapping(false);
        s->setGroupSeparatorShown(false);
    }
    SWidth->setToolTip(QStringLiteral("Width"));
    SHeight->setToolTip(QStringLiteral("Height"));
    MultiplySign = new QLabel(QStringLiteral("X"), this);
    PaperSizeLabel = new QLabel(QStringLiteral("Paper Ratio:"), this);
    PaperSizeList = new QComboBox(this);
    BntPaperSize = new QToolButton(this);
    BntPaperSize->setText(QStringLiteral("..."));
    ChkFlipRatio = new QCheckBox(QStringLiteral("Flip Ratio"), this);
    StandardSize = new QComboBox(this);
    for (const char* s : kStandardSizes)
        StandardSize->addItem(QString::fromLatin1(s));
    StandardSize->setMaxVisibleItems(20);
    DPILabel = new QLabel(this);
    DPILabel->setToolTip(QStringLiteral("DPI:"));
    DPIValue = new QLabel(this);
    SelLabel = new QLabel(this);
    BntPrev = new QToolButton(this);
    BntPrev->setArrowType(Qt::LeftArrow);
    BntPrev->setToolTip(QStringLiteral("Previous Image"));
    BntNext = new QToolButton(this);
    BntNext->setArrowType(Qt::RightArrow);
    BntNext->setToolTip(QStringLiteral("Next Image"));
    BntRuleOfThirds = new QToolButton(this);
    BntRuleOfThirds->setText(QStringLiteral("#"));
    BntRuleOfThirds->setCheckable(true);
    BntRuleOfThirds->setToolTip(QStringLiteral("Display Rule of Thirds"));
    BntSaveAs = new QPushButton(QStringLiteral("Crop to File"), this);
    BntCopy = new QPushButton(QStringLiteral("Crop to Clipboard"), this);
    BntOK = new QPushButton(QStringLiteral("Crop"), this);
    BntOK->setDefault(true);
    BntCancel = new QPushButton(QStringLiteral("Close"), this);
    ChkJPEGLossless = new QCheckBox(this);
    ChkJPEGLossless->hide();
}

void TCropBoard::BuildMenuAndTimers()
{
    PopupMenu1 = new QMenu(this);
    SavetoFile1 = PopupMenu1->addAction(QStringLiteral("Crop to File"));
    // The keys are the window's own (see CtrlKey); the menu only names them.
    CopytoClipboard1 = PopupMenu1->addAction(QStringLiteral("Crop to Clipboard\tCtrl+C"));
    N1 = PopupMenu1->addSeparator();
    All1 = PopupMenu1->addAction(QStringLiteral("Select All\tCtrl+A"));
    None1 = PopupMenu1->addAction(QStringLiteral("Select None\tCtrl+D"));

    AdjustSelTimer = new QTimer(this);
    Timer1 = new QTimer(this);
    Timer1->setInterval(500);
    Timer2 = new QTimer(this);
    Timer2->setInterval(500);
}

// The starting state, the zoom filter and the window's size on the screen.
void TCropBoard::SetUpWindow()
{
    // Ready stays false until FormShow has finished, so resize events before that do not touch the
    // zoom.
    SavingToFile = false;
    VaruzIrView1->SetScrollBarsAlwaysVisible(true);
    Ready = false;
    if (DarkSkinOn)
        ApplyDarkThemeToForm(this, false, false);
    if (viewer_ && viewer_->Host() && (viewer_->Host()->WinVersionClass() > 6 || viewer_->Host()->WinVersionClass() < 0)) {
        VaruzIrView1->SetZoomFilter(rfFastestLinear);
        VaruzIrView1->NoZoomFileterWhenZoomIn = true;
    }
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize monitor = screen ? screen->geometry().size() : QSize(1024, 768);
    PaperSizeList->setMaxVisibleItems(monitor.height() < ScaleByDpi(768) ? 20 : 28);
    // Wanted is 946 x 575 scaled units, cut down to leave a margin on the monitor, with other
    // sizes for small monitors. Unscaled, an 800 x 600 monitor first gives 750 x 500; since 850 >=
    // 800 and 600 >= 600 the second pair of tests then makes it 755 x 510.
    int cw = std::min(ScaleByDpi(946), monitor.width() - 50);
    int ch = std::min(ScaleByDpi(575), monitor.height() - ScaleByDpi(100));
    if (ScaleByDpi(850) >= monitor.width())
        cw = ScaleByDpi(755);
    if (ScaleByDpi(600) >= monitor.height())
        ch = std::max(400, monitor.height() - ScaleByDpi(90));
    resize(cw, ch);
    CenterFormOnMainMonitor(this);
    if (settings_ && settings_->CropBoardMaximum)
        setWindowState(windowState() | Qt::WindowMaximized);
    VaruzIrView1->SetBackground(DarkSkinOn ? 0x404040 : 0xC8C8C8);
}

// Routes the view's events to the board's methods. The key is passed by reference because
// ViewKeyDown sets it to 0 to mark it as used up.
void TCropBoard::BindView()
{
    TIEViewSelection& sel = VaruzIrView1->Selection();
    sel.OnSelectionChanging = [this](TVaruzIrView*) { SelectionChanging(); };
    sel.OnSelectionChange = [this](TVaruzIrView*) { SelectionChange(); };
    VaruzIrView1->OnKeyDown = [this](TVaruzIrView*, int32_t& key, TIEShiftState shift) { ViewKeyDown(key, shift); };
    VaruzIrView1->OnMouseDown = [this](TVaruzIrView*, Qt::MouseButton b, TIEShiftState s, int32_t x, int32_t y) {
        ViewMouseDown(b, s, x, y);
    };
    VaruzIrView1->OnMouseMove = [this](TVaruzIrView*, TIEShiftState s, int32_t x, int32_t y) {
        ViewMouseMove(s, x, y);
    };
    VaruzIrView1->OnMouseUp = [this](TVaruzIrView*, Qt::MouseButton b, TIEShiftState s, int32_t x, int32_t y) {
        ViewMouseUp(b, s, x, y);
    };
    VaruzIrView1->OnDblClick = [this](TVaruzIrView*) { ViewDblClick(); };
    VaruzIrView1->OnMouseWheelUp = [this](TVaruzIrView*, TIEShiftState, QPoint, bool& handled) {
        ZoomIn(VaruzIrView1);
        handled = true;
    };
    VaruzIrView1->OnMouseWheelDown = [this](TVaruzIrView*, TIEShiftState, QPoint, bool& handled) {
        ZoomOut(VaruzIrView1);
        handled = true;
    };
    // The caption is BaseCaption plus the zoom, so UpdateCaptionBase alone changes nothing on the
    // screen. Code that alters BaseCaption calls this handler itself afterwards, as ListRead and
    // ReloadFromViewer do.
    VaruzIrView1->OnViewChange = [this](TVaruzIrView*, int32_t) {
        setWindowTitle(BaseCaption + QStringLiteral("   ") + QString::number(IERoundEven(VaruzIrView1->ZoomPercent())) +
                       QStringLiteral("%"));
        UpdatePositionLabel();
    };
}

void TCropBoard::ConnectControls()
{
    connect(SWidth, &QSpinBox::valueChanged, this, [this] { SWidthChange(); });
    connect(SHeight, &QSpinBox::valueChanged, this, [this] { SHeightChange(); });
    // The activated signal comes from a choice by the user and not from setCurrentIndex. Code that
    // selects an entry itself must call PaperSizeListClick as well if the preset is to take
    // effect.
    connect(PaperSizeList, &QComboBox::activated, this, [this] { PaperSizeListClick(); });
    connect(ChkFlipRatio, &QCheckBox::clicked, this, [this] {
        if (ChkFlipRatio->isVisible() || !isVisible())
            PaperSizeListClick();
    });
    connect(StandardSize, &QComboBox::activated, this, [this] { StandardSizeChange(); });
    connect(BntPaperSize, &QToolButton::clicked, this, [this] { BntPaperSizeClick(); });
    connect(BntRuleOfThirds, &QToolButton::clicked, this, [this] { BntRuleOfThirdsClick(); });
    connect(BntPrev, &QToolButton::clicked, this, [this] {
        GoPreviousOrNext(false);
        VaruzIrView1->setFocus();
    });
    connect(BntNext, &QToolButton::clicked, this, [this] {
        GoPreviousOrNext(true);
        VaruzIrView1->setFocus();
    });
    connect(BntOK, &QPushButton::clicked, this, [this] { BntOKClick(); });
    connect(BntCopy, &QPushButton::clicked, this, [this] { BntCopyClick(); });
    connect(BntSaveAs, &QPushButton::clicked, this, [this] { BntSaveAsClick(); });
    connect(BntCancel, &QPushButton::clicked, this, [this] { reject(); });
    connect(SavetoFile1, &QAction::triggered, this, [this] { BntSaveAsClick(); });
    connect(CopytoClipboard1, &QAction::triggered, this, [this] { BntCopyClick(); });
    connect(All1, &QAction::triggered, this, [this] { All1Click(); });
    connect(None1, &QAction::triggered, this, [this] { None1Click(); });
    // Without a selection just Select All remains in the menu; the separator goes too, so that it
    // does not stand alone at the top.
    connect(PopupMenu1, &QMenu::aboutToShow, this, [this] {
        const bool any = HasSelection();
        for (QAction* a : {CopytoClipboard1, SavetoFile1, N1, None1})
            a->setVisible(any);
    });
}

TCropBoard::~TCropBoard()
{
    if (viewer_)
        viewer_->SetCropBoardActive(false);
}

// ---- Opening and closing ----

void TCropBoard::showEvent(QShowEvent* e)
{
    // FormShow must run before the window appears, as it fills the lists and sets the ranges.
    // FormActivate is queued with a zero timer instead, so the picture is copied after this event
    // has been handled; its own flag makes a second queued call harmless.
    if (!shown_)
        FormShow();
    QDialog::showEvent(e);
    if (!activated_)
        QTimer::singleShot(0, this, [this] { FormActivate(); });
}

void TCropBoard::FormShow()
{
    shown_ = true;
    UpdateCaptionBase();
    UpdateNavButtons();
    std::fill(std::begin(LastGoodRect), std::end(LastGoodRect), -1);
    PrintWidthInches = PrintHeightInches = -1;
    VaruzIrView1->MouseWheelParams().WheelAction = 0;
    // The sizes come from the viewer's picture, because the board's own bitmap is not filled
    // before FormActivate runs.
    TIEBitmap* img = viewer_ ? viewer_->VaruzIr()->GetIEBitmap() : nullptr;
    const int32_t w = img ? img->Width() : 0, h = img ? img->Height() : 0;
    SWidth->setRange(0, w);
    SHeight->setRange(0, h);
    RatioTolerance = ToleranceFor(int64_t(w) * h);
    SizeSource.clear();
    VaruzIrView1->SetCursor(crMyCross);
    SetFitZoom();
    DecideLossless();
    FillPaperSizeList();
    // The saved index can lie past the end if the list of ratios has become shorter since; it then
    // falls back to entry 0, Free Hand.
    const int32_t last = settings_ ? settings_->LastCropPaperSize : 0;
    PaperSizeList->setCurrentIndex(last >= 0 && last <= PaperSizeList->count() - 1 ? last : 0);
    ChkFlipRatio->setChecked(settings_ && settings_->LastCropFlipRatio);
    if (viewer_)
        viewer_->ShowProcessingPanel(false);
    if (settings_ && settings_->CropBoardThumbOfThird) {
        BntRuleOfThirds->setChecked(true);
        VaruzIrView1->Tag = 168;
    }
    Ready = true;
    SelectionChange();
    // Hiding the two buttons also switches off the steps by Page Up, Page Down, Home and End and
    // the advance after a double click, since those test whether the button is visible.
    hideNavigation_ = viewer_ && viewer_->HasUnsavedEdits();
    if (hideNavigation_) {
        BntPrev->hide();
        BntNext->hide();
    }
}

void TCropBoard::FormActivate()
{
    if (activated_)
        return;
    activated_ = true;
    VaruzIrView1->show();
    ReloadFromViewer();
    VaruzIrView1->OnViewChange(VaruzIrView1, 1);
}

// Accepting and rejecting both end here, so the preset, the flip mark and the window state are
// kept after Close as well as after Crop. The timers stop first so that none of them acts on a
// closed board.
void TCropBoard::done(int r)
{
    if (settings_) {
        settings_->LastCropPaperSize = PaperSizeList->currentIndex();
        settings_->LastCropFlipRatio = ChkFlipRatio->isChecked();
        settings_->CropBoardMaximum = isMaximized();
        settings_->CropBoardDarkDegree = 40;
    }
    Timer1->stop();
    Timer2->stop();
    AdjustSelTimer->stop();
    QDialog::done(r);
}

// Free Hand always takes index 0, so row n of the ratio list stands at index n + 1, which
// BntPaperSizeClick counts on. Blank lines are skipped. Clearing loses the current choice, so the
// caller has to set the index again.
void TCropBoard::FillPaperSizeList()
{
    PaperSizeList->clear();
    PaperSizeList->addItem(QStringLiteral("Free Hand"));
    if (settings_) {
        for (const QString& line : settings_->PaperSizeList.split(QRegularExpression(QStringLiteral("\r\n|\n|\r"))))
            if (!line.isEmpty())
                PaperSizeList->addItem(line);
    }
}

void TCropBoard::UpdateNavButtons()
{
    if (!viewer_)
        return;
    BntPrev->setEnabled(viewer_->HasPreviousImage());
    BntNext->setEnabled(viewer_->HasNextImage());
}

// Builds the part of the caption that does not depend on the zoom. The viewer's index counts from
// 0, so the third of ten files reads [ 3 / 10 ]; a negative index leaves the position out, and a
// picture without a file name is shown as a new image.
void TCropBoard::UpdateCaptionBase()
{
    TIEBitmap* img = viewer_ ? viewer_->VaruzIr()->GetIEBitmap() : nullptr;
    const int32_t w = img ? img->Width() : 0, h = img ? img->Height() : 0;
    const QString info =
        QStringLiteral("  (%1 x %2 = %3MP)  ").arg(w).arg(h).arg(MegaPixelText(w, h));
    BaseCaption = QStringLiteral("Crop Board  -  ");
    if (viewer_ && !viewer_->CurrentFile().trimmed().isEmpty()) {
        BaseCaption += QFileInfo(viewer_->CurrentFile()).fileName() + info;
        if (viewer_->CurrentIndex() >= 0)
            BaseCaption += QStringLiteral("[ %1 / %2 ]").arg(viewer_->CurrentIndex() + 1).arg(viewer_->FileCount());
    } else {
        BaseCaption += QStringLiteral(" <New Image>") + info;
    }
}

// ---- Selection geometry ----

bool TCropBoard::HasSelection() const
{
    return VaruzIrView1->SelectionPresent();
}

// The corners are inclusive: a selection 100 pixels wide at the left edge gives x1 = 0 and x2 =
// 99. Callers therefore compute the width as x2 - x1 + 1 and add 1 to x2 and y2 before handing
// them to SelectBitmapRect.
void TCropBoard::SelectionBox(int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2) const
{
    x1 = VaruzIrView1->GetSelX1();
    y1 = VaruzIrView1->GetSelY1();
    x2 = VaruzIrView1->GetSelX2();
    y2 = VaruzIrView1->GetSelY2();
}

// The ratio is height divided by width and also tells the mode. A positive value ties the two
// sides together, 0 means a fixed pixel size from a preset, and -1 means free hand.
double TCropBoard::AspectRatio() const
{
    return VaruzIrView1->Selection().AspectRatio();
}

// x2 and y2 are exclusive here, so the whole picture is 0, 0, W, H. Corners outside are pulled to
// the edge, which can make the rectangle smaller; if nothing is left of it, the call returns and
// the former selection stays.
void TCropBoard::SelectBitmapRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    TIEBitmap* b = VaruzIrView1->GetIEBitmap();
    const int32_t W = b->Width(), H = b->Height();
    x1 = std::clamp(x1, 0, W);
    x2 = std::clamp(x2, 0, W);
    y1 = std::clamp(y1, 0, H);
    y2 = std::clamp(y2, 0, H);
    if (x2 <= x1 || y2 <= y1)
        return;
    VaruzIrView1->Select(x1, y1, x2, y2, 0);
}

// Selects the largest centred rectangle with height / width = r. In a 1200 x 800 picture (0.667),
// r = 0.5 uses the full width: c = 600, top = 100. With r = 1 the full height is used: c = 800,
// left = 200.
void TCropBoard::SelectLargestWithRatio(double r)
{
    TIEBitmap* b = VaruzIrView1->GetIEBitmap();
    const int32_t W = b->Width(), H = b->Height();
    // Written as a negated test so that a ratio that is not a number is turned away along with
    // zero and negative ones.
    if (W < 1 || H < 1 || !(r > 0))
        return;
    if (double(H) / W > r) {
        const int32_t c = IERoundEven(r * W);
        const int32_t top = (H - c) / 2;
        SelectBitmapRect(0, top, W, top + c);
    } else {
        const int32_t c = IERoundEven(H / r);
        const int32_t left = (W - c) / 2;
        SelectBitmapRect(left, 0, left + c, H);
    }
    // The new size is copied to the boxes unless another size change is in progress, whose starter
    // then owns SizeSource and clears it itself.
    if (SizeSource.isEmpty()) {
        SizeSource = QStringLiteral("VaruzIrView1");
        int32_t x1, y1, x2, y2;
        SelectionBox(x1, y1, x2, y2);
        ApplySizeToSelection(x2 - x1 + 1, y2 - y1 + 1);
        SizeSource.clear();
    }
}

void TCropBoard::SelectCentred(int32_t w, int32_t h)
{
    TIEBitmap* b = VaruzIrView1->GetIEBitmap();
    const int32_t W = b->Width(), H = b->Height();
    // Each side is limited on its own, so the proportions may change: 2000 x 500 asked of a 1200 x
    // 800 picture becomes 1200 x 500 at top = 150.
    w = std::min(w, W);
    h = std::min(h, H);
    const int32_t left = (W - w) / 2, top = (H - h) / 2;
    SelectBitmapRect(left, top, left + w, top + h);
    if (SizeSource.isEmpty() && HasSelection()) {
        SizeSource = QStringLiteral("VaruzIrView1");
        ApplySizeToSelection(w, h);
        SizeSource.clear();
    }
}

// SizeSource decides the direction. With the view's name the size is written into the boxes; with
// a box's name the selection is resized to the boxes' values; with anything else, including an
// empty one, nothing happens.
void TCropBoard::ApplySizeToSelection(int32_t width, int32_t height)
{
    if (SizeSource == QLatin1String("VaruzIrView1")) {
        if (HasSelection()) {
            // Setting the boxes raises their change signals, but SWidthChange and SHeightChange
            // return at once because SizeSource is still set. The immediate repaint lets the
            // numbers follow a drag.
            SWidth->setValue(width);
            SHeight->setValue(height);
            SWidth->repaint();
            SHeight->repaint();
        }
        return;
    }
    if (SizeSource != QLatin1String("SWidth") && SizeSource != QLatin1String("SHeight"))
        return;
    // A 0 in either box means no selection.
    if (width < 1 || height < 1) {
        VaruzIrView1->ClearSelection(false);
        return;
    }
    TIEBitmap* b = VaruzIrView1->GetIEBitmap();
    const int32_t W = b->Width(), H = b->Height();
    int32_t cx, cy;
    const bool any = HasSelection();
    // The selection is resized around its centre, or around the picture's centre if there is none.
    // For x1 = 100, x2 = 200 and a new width of 200, cx is 150 and the result runs from 50 to 250.
    if (any) {
        int32_t x1, y1, x2, y2;
        SelectionBox(x1, y1, x2, y2);
        cx = IERoundEven((x1 + x2) / 2.0);
        cy = IERoundEven((y1 + y2) / 2.0);
    } else {
        cx = IERoundEven((W - 1) / 2.0);
        cy = IERoundEven((H - 1) / 2.0);
    }
    int32_t left = IERoundEven(cx - width / 2.0), top = IERoundEven(cy - height / 2.0);
    int32_t right = left + width, bottom = top + height;
    // A rectangle that sticks out is shifted inwards and not cut, so the typed size holds: -20 to
    // 180 becomes 0 to 200. The right and bottom edges below are treated the same way for an
    // existing selection.
    if (left < 0) {
        right -= left;
        left = 0;
    }
    if (top < 0) {
        bottom -= top;
        top = 0;
    }
    if (any) {
        if (right > W - 1) {
            right = W;
            left = W - width;
        }
        if (bottom > H - 1) {
            bottom = H;
            top = H - height;
        }
    }
    SelectBitmapRect(left, top, right, bottom);
}

// A change made by the program while SizeSource is set is ignored here; otherwise the two boxes
// and the selection would keep setting each other. With a ratio the other side follows: at 0.75, a
// width of 800 sets the height to 600.
void TCropBoard::SWidthChange()
{
    if (!SizeSource.isEmpty())
        return;
    SizeSource = QStringLiteral("SWidth");
    GuardHandler(lcToolWindows(), "SWidthChange", [&] {
        const double r = AspectRatio();
        if (r > 0)
            SHeight->setValue(IERoundEven(SWidth->value() * r));
        // Both values are read back from the boxes because setValue limits them to the range, so
        // the selection gets what the boxes really show.
        ApplySizeToSelection(SWidth->value(), SHeight->value());
        UpdateDpiLabel();
    });
    SizeSource.clear();
}

void TCropBoard::SHeightChange()
{
    if (!SizeSource.isEmpty())
        return;
    SizeSource = QStringLiteral("SHeight");
    GuardHandler(lcToolWindows(), "SHeightChange", [&] {
        // The inverse of the step in SWidthChange: at a ratio of 0.75, a height of 600 gives a
        // width of 800.
        const double r = AspectRatio();
        if (r > 0)
            SWidth->setValue(IERoundEven(SHeight->value() / r));
        ApplySizeToSelection(SWidth->value(), SHeight->value());
        UpdateDpiLabel();
    });
    SizeSource.clear();
}

// Runs during a drag and is also called directly after the code moves the selection. The boxes are
// left alone while one of them is the source, so the number being typed is not overwritten.
void TCropBoard::SelectionChanging()
{
    if (SizeSource.isEmpty() && HasSelection()) {
        SizeSource = QStringLiteral("VaruzIrView1");
        int32_t x1, y1, x2, y2;
        SelectionBox(x1, y1, x2, y2);
        ApplySizeToSelection(x2 - x1 + 1, y2 - y1 + 1);
        SizeSource.clear();
    }
    UpdateDpiLabel();
    UpdatePositionLabel();
}

// Runs when the selection has changed. It sets the crop buttons, brings the boxes in line, and
// under a ratio either remembers the rectangle as good or schedules its correction.
void TCropBoard::SelectionChange()
{
    if (SavingToFile)
        return;
    const bool any = HasSelection();
    EnableCropButtons(any);
    if (!any) {
        if (SWidth->value() > 0 && SHeight->value() > 0) {
            // Marked as coming from the view, so that zeroing the boxes does not lead back into
            // resizing the selection.
            SizeSource = QStringLiteral("VaruzIrView1");
            SWidth->setValue(0);
            SHeight->setValue(0);
            SizeSource.clear();
        }
    } else {
        // The drag's final size reaches the edits too.
        SelectionChanging();
        int32_t x1, y1, x2, y2;
        SelectionBox(x1, y1, x2, y2);
        const int32_t w = x2 - x1 + 1, h = y2 - y1 + 1;
        const double r = AspectRatio();
        if (w >= 0 && h >= 0 && r > 0) {
            const double e = double(h) / std::max(w, 1);
            // The error is relative. At r = 0.75, a 400 x 310 selection has e = 0.775 and an error
            // of 0.033, beyond the 0.02 of a small picture, so the timer corrects it; 400 x 305
            // has 0.017 and is kept. Selections of 100 pixels or less on a side are accepted as
            // they are, since one pixel weighs too much there.
            if (w > 100 && h > 100 && std::abs(e - r) / r > RatioTolerance) {
                AdjustSelTimerTag = 0;
                AdjustSelTimer->start(100);
            } else {
                LastGoodRect[0] = x1;
                LastGoodRect[1] = y1;
                LastGoodRect[2] = x2;
                LastGoodRect[3] = y2;
            }
        }
    }
    UpdateDpiLabel();
    UpdatePositionLabel();
}

// One timer serves two jobs, told apart by the tag: 100 is the double click that crops to a file,
// anything else is the ratio correction. It is a repeating timer, so each path stops it to act
// once. Starting it for one job replaces the other if that was still waiting.
void TCropBoard::AdjustSelTimerTimer()
{
    if (AdjustSelTimerTag == 100) {
        AdjustSelTimer->stop();
        AdjustSelTimerTag = 0;
        // The state is tested again because the selection may have changed in the 200 ms since the
        // double click. After a successful save the board moves on to the next picture if there is
        // one to go to.
        if (HasSelection() && IsCursorInSelection(mouseX_, mouseY_) && BntSaveAs->isEnabled()) {
            if (CropToFile() && BntNext->isVisible() && BntNext->isEnabled())
                GoPreviousOrNext(true);
        }
        return;
    }
    AdjustSelTimer->stop();
    const double r = AspectRatio();
    // Without a remembered rectangle (-1) the largest fitting one is taken, otherwise the last
    // good one returns. LastGoodRect holds inclusive corners, hence the + 1.
    if (LastGoodRect[0] == -1 && r > 0)
        SelectLargestWithRatio(r);
    else if (LastGoodRect[0] != -1)
        SelectBitmapRect(LastGoodRect[0], LastGoodRect[1], LastGoodRect[2] + 1, LastGoodRect[3] + 1);
    SelectionChanging();
}

// Twice a second the crop buttons are matched to the size boxes, so they do not depend on a
// selection event alone.
void TCropBoard::Timer1Timer()
{
    EnableCropButtons(SWidth->value() > 0 && SHeight->value() > 0);
}

void TCropBoard::EnableCropButtons(bool on)
{
    // While a new picture is awaited no caller can switch the buttons on, not even Timer1Timer.
    on = on && !awaitingPicture_;
    BntOK->setEnabled(on);
    BntCopy->setEnabled(on);
    BntSaveAs->setEnabled(on);
}

// Keeps a fixed pixel size (ratio 0) in force: if the preset asks for 800 and the selection was
// dragged to 790, setting the box to 800 makes SWidthChange resize the selection. A side that the
// picture is too small for is left as it is.
void TCropBoard::Timer2Timer()
{
    if (AspectRatio() != 0 || !HasSelection())
        return;
    TIEViewSelection& s = VaruzIrView1->Selection();
    TIEBitmap* b = VaruzIrView1->GetIEBitmap();
    int32_t x1, y1, x2, y2;
    SelectionBox(x1, y1, x2, y2);
    if (x2 - x1 + 1 != s.FixedSelectionWidth && b->Width() >= s.FixedSelectionWidth)
        SWidth->setValue(s.FixedSelectionWidth);
    // Read anew, because setting the width above may already have changed the selection.
    SelectionBox(x1, y1, x2, y2);
    if (y2 - y1 + 1 != s.FixedSelectionHeight && b->Height() >= s.FixedSelectionHeight)
        SHeight->setValue(s.FixedSelectionHeight);
}

// ---- Presets ----

void TCropBoard::SetPresetVisibility(bool flip, bool standard, bool dpi)
{
    ChkFlipRatio->setVisible(flip);
    StandardSize->setVisible(standard);
    DPIValue->setVisible(dpi);
    DPILabel->setVisible(dpi);
}

// Applies the chosen preset: sets the view's ratio, shows the controls that go with it, and makes
// a starting selection. An entry that cannot be parsed still changes the visible controls but
// leaves ratio and selection alone.
void TCropBoard::PaperSizeListClick()
{
    GuardHandler(lcToolWindows(), "PaperSizeListClick", [&] {
        SetFitZoom();
        const QString text = PaperSizeList->currentText();
        const bool flip = ChkFlipRatio->isChecked();
        TIEViewSelection& s = VaruzIrView1->Selection();
        if (PaperSizeList->currentIndex() <= 0) {
            std::fill(std::begin(LastGoodRect), std::end(LastGoodRect), -1);
            PrintWidthInches = PrintHeightInches = -1;
            VaruzIrView1->SetSelectionAspectRatio(-1);
            SetPresetVisibility(false, true, false);
            VaruzIrView1->ClearSelection(false);
        } else {
            TPaperRatioEntry e;
            const TPaperRatioKind kind = PaperRatioKindOf(text);
            const bool parsed = ParsePaperRatioEntry(text, e);
            if (kind == prkPixel) {
                SetPresetVisibility(true, false, false);
                PrintWidthInches = PrintHeightInches = -1;
                if (parsed) {
                    // The fixed sizes are stored before the ratio becomes 0, since from then on
                    // Timer2Timer enforces them.
                    s.FixedSelectionWidth = int32_t(flip ? e.Height : e.Width);
                    s.FixedSelectionHeight = int32_t(flip ? e.Width : e.Height);
                    VaruzIrView1->SetSelectionAspectRatio(0);
                    SelectCentred(s.FixedSelectionWidth, s.FixedSelectionHeight);
                }
            } else if (kind == prkRatio) {
                SetPresetVisibility(true, false, false);
                PrintWidthInches = PrintHeightInches = -1;
                if (parsed) {
                    const double r = flip ? e.Width / e.Height : e.Height / e.Width;
                    VaruzIrView1->SetSelectionAspectRatio(r);
                    SelectLargestWithRatio(r);
                }
            } else if (kind == prkInch || kind == prkCm) {
                SetPresetVisibility(true, false, true);
                if (parsed) {
                    // The ratio needs no unit, but the print size is kept in inches for the
                    // resolution. An entry of 10 by 15 cm gives r = 1.5, a width of 10 / 2.54 =
                    // 3.94 and a height of 5.91 inches; flipped, r is 0.667 and the two lengths
                    // change places.
                    const double unit = kind == prkCm ? 2.54 : 1.0;
                    const double r = flip ? e.Width / e.Height : e.Height / e.Width;
                    PrintWidthInches = (flip ? e.Height : e.Width) / unit;
                    PrintHeightInches = (flip ? e.Width : e.Height) / unit;
                    VaruzIrView1->SetSelectionAspectRatio(r);
                    SelectLargestWithRatio(r);
                }
            }
        }
        UpdateDpiLabel();
    });
}

// For "640 x 480" the separator is found at 3, so the text before it gives 640 and the text from
// position 6 gives 480. Setting the boxes then resizes the selection through their change
// handlers, and sizes beyond the picture are limited by the boxes' ranges.
void TCropBoard::StandardSizeChange()
{
    const QString c = StandardSize->currentText();
    TIEBitmap* b = VaruzIrView1->GetIEBitmap();
    const int32_t W = b->Width(), H = b->Height();
    int32_t w = -1, h = -1;
    if (c == QLatin1String("50%")) {
        w = IERoundEven(W * 0.5);
        h = IERoundEven(H * 0.5);
    } else if (c == QLatin1String("100%")) {
        w = W;
        h = H;
    } else if (const int x = c.indexOf(QStringLiteral(" x ")); x >= 0) {
        w = StrToIntDef(c.left(x), 800);
        h = StrToIntDef(c.mid(x + 3, 10), 600);
    }
    // Both are still -1 when the prompt entry was chosen, and the boxes then keep their values.
    if (w >= 0) {
        SWidth->setValue(w);
        SHeight->setValue(h);
    }
    // Back to the prompt, so the list does not claim a size that later edits make untrue. This
    // raises no activated signal, so the method is not entered again.
    StandardSize->setCurrentIndex(0);
    SWidth->setFocus();
}

void TCropBoard::BntPaperSizeClick()
{
    if (!settings_)
        return;
    const QString before = settings_->PaperSizeList;
    // RunPaperRatioEditor, when set, takes the place of the dialog. The result is a row of the
    // ratio list, or negative for none chosen; 1 is added below because Free Hand comes first in
    // the box.
    const int32_t p = RunPaperRatioEditor ? RunPaperRatioEditor(*settings_) : ShowPaperRatioSettings(*settings_, this);
    if (settings_->PaperSizeList != before) {
        const int old = PaperSizeList->currentIndex();
        FillPaperSizeList();
        if (p >= 0 && p + 1 <= PaperSizeList->count() - 1)
            PaperSizeList->setCurrentIndex(p + 1);
        else
            PaperSizeList->setCurrentIndex(old >= 0 && old < PaperSizeList->count() ? old : 0);
        // Applied even if the index is the same as before, because the entry at that place may now
        // have another text.
        PaperSizeListClick();
    } else if (p >= 0 && p + 1 <= PaperSizeList->count() - 1) {
        PaperSizeList->setCurrentIndex(p + 1);
        PaperSizeListClick();
    }
}

// ---- Labels ----

void TCropBoard::UpdateDpiLabel()
{
    if (HasSelection() && PrintWidthInches > 0) {
        int32_t x1, y1, x2, y2;
        SelectionBox(x1, y1, x2, y2);
        // The resolution is the selected width over the print width: 1800 pixels on 6 inches give
        // 300 and count as high, 900 give 150 and count as medium, and 894 give 149 and count as
        // low.
        const int32_t dpi = IERoundEven((x2 - x1 + 1) / PrintWidthInches);
        QString text;
        QString colour;
        if (dpi >= 300) {
            text = QString::number(dpi) + QStringLiteral(" (High Print Quality)");
            colour = QStringLiteral("color: #0000FF;");
        } else if (dpi < 150) {
            text = QString::number(dpi) + QStringLiteral(" (Low Print Quality)");
            colour = QStringLiteral("color: #FF0000;");
        } else {
            text = QString::number(dpi) + QStringLiteral(" (Medium Print Quality)");
            colour = QStringLiteral("color: #000000;");
        }
        DPIValue->setText(text);
        DPIValue->setStyleSheet(colour);
        // The tooltip keeps the label's text while the label is blank; resizeEvent measures it
        // there too.
        DPILabel->setText(DPILabel->toolTip());
    } else {
        DPIValue->clear();
        DPILabel->clear();
    }
    PlaceDpiLabel();
}

void TCropBoard::PlaceDpiLabel()
{
    // Right-aligned 4 pixels before the list, at the width of its text.
    if (!DPILabel || !PaperSizeList)
        return;
    DPILabel->adjustSize();
    DPILabel->move(PaperSizeList->x() - ScaleByDpi(4) - DPILabel->width(), height() - ScaleByDpi(24));
}

// Shows the selection's top left pixel, or without a selection the cursor's place in the picture.
// The clamp keeps the numbers within the picture when the cursor is over the empty border.
void TCropBoard::UpdatePositionLabel()
{
    if (HasSelection()) {
        SelLabel->setText(QStringLiteral("(%1,%2)").arg(VaruzIrView1->GetSelX1()).arg(VaruzIrView1->GetSelY1()));
        return;
    }
    TIEBitmap* b = VaruzIrView1->GetIEBitmap();
    const int32_t x = std::clamp(VaruzIrView1->ClientToBitmapX(mouseX_), 0, b->Width());
    const int32_t y = std::clamp(VaruzIrView1->ClientToBitmapY(mouseY_), 0, b->Height());
    SelLabel->setText(QStringLiteral("(%1,%2)").arg(x).arg(y));
}

// ---- Zoom ----

void TCropBoard::SetFitZoom()
{
    // A picture smaller than the view is not enlarged: a fitting zoom of 250 becomes 100, one of
    // 40 stays 40.
    VaruzIrView1->SetZoom(std::min(FitZoom(VaruzIrView1), 100.0));
}

void TCropBoard::ZoomAbout(double zoom)
{
    VaruzIrView1->ZoomAt(VaruzIrView1->GetClientWidthExt() / 2, VaruzIrView1->GetClientHeightExt() / 2, zoom, true);
}

// ---- Keys ----

void TCropBoard::ViewKeyDown(int32_t& key, TIEShiftState shift)
{
    TIEBitmap* b = VaruzIrView1->GetIEBitmap();
    const int32_t W = b->Width(), H = b->Height();
    const bool none = shift.Keys == Qt::NoModifier;
    const bool ctrl = shift.Keys.testFlag(Qt::ControlModifier);
    const bool shiftKey = shift.Keys.testFlag(Qt::ShiftModifier);
    const double zoom = VaruzIrView1->ZoomPercent();
    // True when the zoom is not above the fitting one. Page Up, Page Down, Home and End then
    // change the picture; at a larger zoom they scroll.
    const bool wholeVisible = FitZoom(VaruzIrView1) >= zoom;
    bool handled = true;
    switch (key) {
    case Qt::Key_A:
        if (!none)
            return;
        if (zoom != 100)
            ZoomAbout(100);
        break;
    case Qt::Key_B:
    case Qt::Key_Space:
    case Qt::Key_0:
        SetFitZoom();
        break;
    case Qt::Key_Equal:
    case Qt::Key_Plus:
        ZoomIn(VaruzIrView1);
        break;
    case Qt::Key_Minus:
        ZoomOut(VaruzIrView1);
        break;
    case Qt::Key_1: case Qt::Key_2: case Qt::Key_3: case Qt::Key_4: case Qt::Key_5:
    case Qt::Key_6: case Qt::Key_7: case Qt::Key_8: case Qt::Key_9: {
        // The digit times 100 is the zoom, so 3 means 300%. Pressing the same digit again returns
        // to the fitting zoom.
        const double n = (key - Qt::Key_0) * 100.0;
        if (zoom == n)
            SetFitZoom();
        else
            ZoomAbout(n);
        break;
    }
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right: {
        const int dx = key == Qt::Key_Left ? -1 : key == Qt::Key_Right ? 1 : 0;
        const int dy = key == Qt::Key_Up ? -1 : key == Qt::Key_Down ? 1 : 0;
        if (none) {
            const int step = ScaleByDpi(60);
            VaruzIrView1->SetViewXY(VaruzIrView1->ScrollOriginX() + dx * step,
                                    VaruzIrView1->ScrollOriginY() + dy * step);
            break;
        }
        if (!HasSelection())
            break;
        int32_t x1, y1, x2, y2;
        SelectionBox(x1, y1, x2, y2);
        if (ctrl) {
            // The step is limited to the room left, so the selection stops at the edge and keeps
            // its size. With x1 = 0, a step of -1 is clamped to 0; with x2 = W - 1, a step of 1
            // is.
            const int mx = std::clamp(dx, -x1, W - 1 - x2), my = std::clamp(dy, -y1, H - 1 - y2);
            SelectBitmapRect(x1 + mx, y1 + my, x2 + mx + 1, y2 + my + 1);
        } else if (shiftKey && AspectRatio() == -1) {
            // Shift moves the right or bottom edge by one pixel, in free hand mode alone, since
            // any other mode dictates the proportions or the size. Shrinking stops at 2 pixels.
            if (key == Qt::Key_Right && x2 < W - 1)
                ++x2;
            else if (key == Qt::Key_Down && y2 < H - 1)
                ++y2;
            else if (key == Qt::Key_Left && x2 - x1 + 1 > 2)
                --x2;
            else if (key == Qt::Key_Up && y2 - y1 + 1 > 2)
                --y2;
            SelectBitmapRect(x1, y1, x2 + 1, y2 + 1);
        }
        SelectionChanging();
        break;
    }
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        const bool next = key == Qt::Key_PageDown;
        QToolButton* b = next ? BntNext : BntPrev;
        if (wholeVisible) {
            if (b->isVisible() && b->isEnabled())
                GoPreviousOrNext(next);
        } else {
            const int step = VaruzIrView1->GetClientHeightExt() * 3 / 4;
            VaruzIrView1->SetViewY(VaruzIrView1->ScrollOriginY() + (next ? step : -step));
        }
        break;
    }
    case Qt::Key_Home:
    case Qt::Key_End: {
        const bool first = key == Qt::Key_Home;
        QToolButton* b = first ? BntPrev : BntNext;
        if (wholeVisible) {
            if (b->isVisible() && b->isEnabled())
                GoFirstOrLast(first);
        } else {
            VaruzIrView1->SetViewY(first ? 0 : VaruzIrView1->ScrollOriginY() + 100000);
        }
        break;
    }
    default:
        handled = false;
    }
    if (handled)
        key = 0;
}

void TCropBoard::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape) {
        reject();
        return;
    }
    QDialog::keyPressEvent(e);
}

// The filter sits on the whole application, so the window test keeps it away from other windows.
// Accepting the ShortcutOverride makes Qt deliver the key as an ordinary press, and the command
// runs on that press alone, not twice. The modifiers must be exactly Ctrl; Ctrl+Shift+A passes
// through.
bool TCropBoard::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::ShortcutOverride || e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        auto* w = qobject_cast<QWidget*>(watched);
        if (w && w->window() == this && k->modifiers() == Qt::ControlModifier &&
            (k->key() == Qt::Key_A || k->key() == Qt::Key_C || k->key() == Qt::Key_D)) {
            e->accept();
            if (e->type() == QEvent::KeyPress)
                CtrlKey(k->key());
            return true;
        }
    }
    return QDialog::eventFilter(watched, e);
}

void TCropBoard::CtrlKey(int key)
{
    // The window's own keys come before the focused control's: an edit does not take them.
    FlushKeyMessages();
    if (key == Qt::Key_A)
        All1Click();
    else if (key == Qt::Key_C)
        BntCopyClick();
    else
        VaruzIrView1->ClearSelection(false);  // the size edits keep their values
}

// ---- Mouse ----

bool TCropBoard::IsCursorInSelection(int32_t x, int32_t y) const
{
    if (!HasSelection())
        return false;
    // The position comes in the view's client coordinates and is compared in picture pixels, with
    // the inclusive right and bottom pixels counted as inside.
    const int32_t bx = VaruzIrView1->ClientToBitmapX(x), by = VaruzIrView1->ClientToBitmapY(y);
    return bx >= VaruzIrView1->GetSelX1() && bx <= VaruzIrView1->GetSelX2() && by >= VaruzIrView1->GetSelY1() &&
           by <= VaruzIrView1->GetSelY2();
}

void TCropBoard::UpdateDragCursor(TIEShiftState shift)
{
    TCursor want;
    if (VaruzIrView1->MouseInteract().Has(miScroll))
        want = shift.Buttons.testFlag(Qt::LeftButton) ? crMyCloseHand : crMyOpenHand;
    else if (shift.Buttons.testFlag(Qt::RightButton))
        want = crMyCloseHand;
    else
        return;
    if (VaruzIrView1->Cursor() != want)
        VaruzIrView1->SetCursor(want);
}

void TCropBoard::ViewMouseDown(Qt::MouseButton button, TIEShiftState, int32_t x, int32_t y)
{
    // Kept for every button: the double click tests this position against the selection, and the
    // position label uses it when nothing is selected.
    mouseX_ = x;
    mouseY_ = y;
    if (button != Qt::RightButton)
        return;
    // Client positions stand for the screen ones: the view does not move during a drag.
    DragStartX = x;
    DragStartY = y;
    DragViewX = VaruzIrView1->ScrollOriginX();
    DragViewY = VaruzIrView1->ScrollOriginY();
    VaruzIrView1->SetCursor(crMyCloseHand);
}

void TCropBoard::ViewMouseMove(TIEShiftState shift, int32_t x, int32_t y)
{
    mouseX_ = x;
    mouseY_ = y;
    // The view takes the focus as the mouse moves over it, so its keys work without a click. This
    // is held back while the ratio list is open or another window is active.
    if (!PaperSizeList->view()->isVisible() && isActiveWindow())
        SafeSetFocus(VaruzIrView1);
    UpdateDragCursor(shift);
    // Ends a drag whose button release did not reach the view.
    if (!shift.Buttons.testFlag(Qt::LeftButton) && !shift.Buttons.testFlag(Qt::RightButton))
        DragStartX = DragStartY = NoDrag;
    // The picture follows the mouse: begun at x = 300 with the view at 50, moving to x = 280
    // scrolls to 50 + 300 - 280 = 70. Counting from the start position avoids adding up errors
    // from move to move.
    if (DragStartX != NoDrag && shift.Buttons.testFlag(Qt::RightButton))
        VaruzIrView1->SetViewXY(DragViewX + DragStartX - x, DragViewY + DragStartY - y);
    UpdatePositionLabel();
    if (shift.Buttons == Qt::NoButton && shift.Keys == Qt::NoModifier &&
        VaruzIrView1->MouseInteract().Has(miScroll)) {
        VaruzIrView1->SetMouseInteract({miSelect});
        VaruzIrView1->SetCursor(crMyCross);
    }
}

void TCropBoard::ViewMouseUp(Qt::MouseButton button, TIEShiftState shift, int32_t x, int32_t y)
{
    // Must be worked out before the drag start is reset on the next line. A right button released
    // where it was pressed opens the menu; any movement in between made it a drag.
    const bool clickInPlace = button == Qt::RightButton && x == DragStartX && y == DragStartY;
    DragStartX = DragStartY = NoDrag;
    UpdateDragCursor(shift);
    if (clickInPlace) {
        if (PopupHook)
            PopupHook(QPoint(x, y));
        else
            PopupMenu1->popup(VaruzIrView1->viewport()->mapToGlobal(
                QPoint(int(x / VaruzIrView1->devicePixelRatioF()), int(y / VaruzIrView1->devicePixelRatioF()))));
    }
    VaruzIrView1->SetCursor(crMyCross);
}

// The work waits 200 ms and is done in AdjustSelTimerTimer, so the view's own handling of the
// click is over before a save starts.
void TCropBoard::ViewDblClick()
{
    AdjustSelTimerTag = 100;
    AdjustSelTimer->start(200);
}

// ---- Commands ----

void TCropBoard::BntRuleOfThirdsClick()
{
    if (!Ready)
        return;
    VaruzIrView1->Tag = BntRuleOfThirds->isChecked() ? 168 : 0;
    if (settings_)
        settings_->CropBoardThumbOfThird = BntRuleOfThirds->isChecked();
    VaruzIrView1->RedrawView();
}

void TCropBoard::All1Click()
{
    // With a ratio, all means the largest rectangle of that shape; in free hand it is the whole
    // picture. A fixed pixel size (0) leaves the selection as it is.
    const double r = AspectRatio();
    TIEBitmap* b = VaruzIrView1->GetIEBitmap();
    if (r > 0)
        SelectLargestWithRatio(r);
    else if (r == -1)
        SelectCentred(b->Width(), b->Height());
    UpdateDpiLabel();
}

void TCropBoard::None1Click()
{
    VaruzIrView1->ClearSelection(false);
    // Zeroing the boxes is marked as the view's doing, so their handlers do not act on the
    // selection in turn.
    SizeSource = QStringLiteral("VaruzIrView1");
    SWidth->setValue(0);
    SHeight->setValue(0);
    SizeSource.clear();
    UpdateDpiLabel();
}

// Repeats the board's selection on the viewer's own picture and crops it there through the
// viewer's undo. The window closes in any case, also when nothing is selected or the crop did not
// succeed.
void TCropBoard::BntOKClick()
{
    if (HasSelection() && viewer_) {
        int32_t x1, y1, x2, y2;
        SelectionBox(x1, y1, x2, y2);
        TVaruzIrView* v = viewer_->VaruzIr();
        v->InvalidateZoomCache();
        // Painting is held until the crop and the new zoom are in place; every path from here
        // reaches UnlockPaint, which comes before the message box so that the view can draw
        // beneath it.
        v->LockPaint();
        TIEViewSelection& vs = v->Selection();
        const TIESelectionBase base = vs.Base;
        // The rectangle is in picture pixels, so the base is switched for this one Select and put
        // back directly after it.
        vs.Base = iesbBitmap;
        v->Select(x1, y1, x2 + 1, y2 + 1, 0);
        vs.Base = base;
        TVaruzIrProc& proc = viewer_->Undo();
        const TImageEditOperation::TResult result =
            TImageEditOperation(proc, QStringLiteral("CropSel")).Run([&] { proc.CropSel(); });
        v->ClearSelection(false);
        // The status line tells the cropped size, with or without a new resolution.
        viewer_->RefreshAfterEdit();
        const bool cropped = result == TImageEditOperation::TResult::Done;
        if (cropped)
            viewer_->ApplyBestFit();
        v->UnlockPaint();
        TIEBitmap* img = v->GetIEBitmap();
        // Print sizes are above 0 for inch and centimetre presets alone; other presets leave the
        // resolution as it was. It is computed from the cropped picture: 1800 pixels on 6 inches
        // give 300.
        if (cropped && PrintWidthInches > 0 && PrintHeightInches > 0 && img->Width() > 0 && img->Height() > 0) {
            const int32_t dx = IERoundEven(img->Width() / PrintWidthInches);
            const int32_t dy = IERoundEven(img->Height() / PrintHeightInches);
            if (dx > 0 && dy > 0) {
                TIOParamsVals& p = v->GetIO()->Params();
                p.SetDpiX(dx);
                p.SetDpiY(dx);
                p.SetDpi(dx);
            }
        }
        if (!cropped)
            ShowError(ImageEditNoRoomText());
    }
    accept();
}

void TCropBoard::BntCopyClick()
{
    if (!HasSelection())
        return;
    const uint32_t background = proc_->GetBackground();
    // The view's background is white just for the copy, so the former colour has to be fetched
    // before and put back after.
    VaruzIrView1->SetBackground(0xFFFFFF);
    proc_->SelCopyToClip();
    VaruzIrView1->SetBackground(background);
}

// ---- List steps and reloads ----

void TCropBoard::GoPreviousOrNext(bool next)
{
    if (!viewer_)
        return;
    const QString before = viewer_->CurrentFile();
    if (next)
        viewer_->GoNextImage(false);
    else
        viewer_->GoPreviousImage(false);
    if (viewer_->CurrentFile() != before) {
        ImageChanged = true;
        ReloadWhenShown();
    }
}

void TCropBoard::GoFirstOrLast(bool first)
{
    if (!viewer_)
        return;
    const QString before = viewer_->CurrentFile();
    if (first)
        viewer_->GoFirstImage();
    else
        viewer_->GoLastImage();
    if (viewer_->CurrentFile() != before) {
        ImageChanged = true;
        ReloadWhenShown();
    }
}

void TCropBoard::ReloadWhenShown()
{
    if (!viewer_)
        return;
    UpdateNavButtons();
    // Until the viewer has the new picture, a crop would cut the old one under the new name.
    awaitingPicture_ = true;
    EnableCropButtons(false);
    // The flag is cleared before the reload because the reload sets the crop buttons, and
    // EnableCropButtons would keep them off. The last call sets them once more for the selection
    // the reload ended with.
    viewer_->WhenPictureShown(this, [this] {
        awaitingPicture_ = false;
        ReloadFromViewer();
        UpdateNavButtons();
        EnableCropButtons(HasSelection());
    });
}

void TCropBoard::ListRead()
{
    // A picture on its way brings the caption with it.
    if (awaitingPicture_ || !Ready || !viewer_)
        return;
    // The file went and the viewer shows the picture now at its place: the board takes it too.
    if (viewer_->CurrentFile() != heldFile_) {
        ImageChanged = true;
        ReloadWhenShown();
        return;
    }
    // The same file is still shown, but its position, the file count and the neighbours may have
    // changed.
    UpdateCaptionBase();
    UpdateNavButtons();
    VaruzIrView1->OnViewChange(VaruzIrView1, 1);
}

// Refits ranges, tolerance, zoom and preset to the bitmap just copied in. Ready is left false;
// ReloadFromViewer sets it when the selection has been restored.
void TCropBoard::ResetForNewImage()
{
    Ready = false;
    UpdateCaptionBase();
    TIEBitmap* b = VaruzIrView1->GetIEBitmap();
    // A smaller range makes a box lower its value and signal a change: 1000 in a new range up to
    // 800 becomes 800. SizeSource keeps that from being taken for typing.
    SizeSource = QStringLiteral("VaruzIrView1");
    SWidth->setRange(0, b->Width());
    SHeight->setRange(0, b->Height());
    SizeSource.clear();
    RatioTolerance = ToleranceFor(int64_t(b->Width()) * b->Height());
    SetFitZoom();
    DecideLossless();
    PaperSizeListClick();
    SelectionChange();
}

// Copies the viewer's picture into the board and, in free hand mode, carries the selection over to
// it. Painting is locked in between so the half-made states do not show.
void TCropBoard::ReloadFromViewer()
{
    if (!viewer_)
        return;
    Ready = false;
    const bool had = HasSelection();
    TIEBitmap* b = VaruzIrView1->GetIEBitmap();
    const int32_t W0 = b->Width(), H0 = b->Height();
    int32_t w = 0, h = 0, X1 = 0, Y1 = 0;
    double a = 1, rx = 0.5, ry = 0.5;
    if (had) {
        int32_t x2, y2;
        SelectionBox(X1, Y1, x2, y2);
        w = x2 - X1 + 1;
        h = y2 - Y1 + 1;
        a = double(w) / std::max(h, 1);
        // The place is kept as a share of the free room, 0 at the left or top and 1 at the right
        // or bottom. With W0 = 1000, w = 200 and X1 = 200, rx is 0.25; in a picture 600 wide the
        // selection then starts at 400 * 0.25 = 100. A selection filling the side would divide by
        // 0 and counts as centred. All this must be read before Assign replaces the bitmap.
        rx = w == W0 ? 0.5 : double(X1) / (W0 - w);
        ry = h == H0 ? 0.5 : double(Y1) / (H0 - h);
    }
    VaruzIrView1->LockPaint();
    VaruzIrView1->ClearSelection(false);
    b->Assign(viewer_->VaruzIr()->GetIEBitmap());
    heldFile_ = viewer_->CurrentFile();
    VaruzIrView1->UpdateNoInvalidate();
    const int32_t W1 = b->Width(), H1 = b->Height();
    VaruzIrView1->SetBackground(DarkSkinOn ? 0x404040 : 0xC8C8C8);
    ResetForNewImage();
    // Other presets have already made their own selection in ResetForNewImage, so just free hand
    // restores the old one.
    if (PaperSizeList->currentIndex() <= 0 && had && W0 > 2 && H0 > 2 && W1 > 2 && H1 > 2 && !HasSelection()) {
        int32_t x, y, sw, sh;
        if (W0 == W1 && H0 == H1) {
            x = X1;
            y = Y1;
            sw = w;
            sh = h;
        } else if (w <= W1 && h <= H1) {
            sw = w;
            sh = h;
            x = int32_t((W1 - w) * rx + 0.5);
            y = int32_t((H1 - h) * ry + 0.5);
        } else if (w > W1) {
            sw = W1;
            x = 0;
            // A selection too wide for the new picture shrinks with its proportions kept. 800 x
            // 400 (a = 2) in a picture 600 x 500 becomes 600 x 300; in one of 600 x 200 that is
            // still too high, so it becomes 400 x 200.
            sh = int32_t(W1 / a);
            if (sh > H1) {
                sh = H1;
                y = 0;
                sw = int32_t(H1 * a);
                x = int32_t((W1 - sw) * rx + 0.5);
            } else {
                y = int32_t((H1 - sh) * ry + 0.5);
            }
        } else {
            sh = H1;
            y = 0;
            // Here the width already fitted and the height did not; shrinking the height narrows
            // the selection further, so no second test is needed.
            sw = int32_t(H1 * a);
            x = int32_t((W1 - sw) * rx + 0.5);
        }
        if (x >= 0 && y >= 0 && sw >= 0 && sh >= 0) {
            SelectBitmapRect(x, y, x + sw, y + sh);
            SizeSource = QStringLiteral("VaruzIrView1");
            ApplySizeToSelection(sw, sh);
            SizeSource.clear();
        }
    }
    VaruzIrView1->UnlockPaint();
    Ready = true;
    VaruzIrView1->OnViewChange(VaruzIrView1, 1);
}

// ---- Layout ----

void TCropBoard::resizeEvent(QResizeEvent* e)
{
    QDialog::resizeEvent(e);
    const int CW = width(), CH = height();
    auto S = [](int v) { return ScaleByDpi(v); };
    Panel1->setGeometry(S(7), S(8), CW - S(14), CH - S(73));
    VaruzIrView1->setGeometry(0, 0, Panel1->width(), Panel1->height());
    BntOK->setGeometry(CW - S(73), CH - S(60), S(66), S(25));
    BntCancel->setGeometry(CW - S(73), CH - S(31), S(66), S(25));
    BntSaveAs->setGeometry(CW - S(224), CH - S(60), S(145), S(25));
    BntCopy->setGeometry(CW - S(224), CH - S(31), S(145), S(25));
    BntPrev->setGeometry(CW - S(300), CH - S(59), S(32), S(24));
    BntNext->setGeometry(CW - S(264), CH - S(59), S(32), S(24));
    BntRuleOfThirds->setGeometry(BntPrev->x(), BntCopy->y() + S(2), S(32), S(24));
    SelLabel->setGeometry(S(4), CH - S(54), S(62), S(16));
    // The design places the controls for its own small font; with a larger one each keeps its
    // own width and the controls to its right move along, so that none covers another.
    const int edit = std::max(S(60), std::max(SWidth->sizeHint().width(), SHeight->sizeHint().width()));
    SWidth->setGeometry(S(68), CH - S(57), edit, S(22));
    MultiplySign->setGeometry(SWidth->geometry().right() + S(3), CH - S(54), S(12), S(16));
    SHeight->setGeometry(MultiplySign->geometry().right() + S(1), CH - S(57), edit, S(22));
    StandardSize->setGeometry(S(68), CH - S(28), SHeight->geometry().right() + 1 - S(68), S(22));
    PaperSizeLabel->adjustSize();
    // Room for "DPI:" too, which shows only with a print size.
    const int labels = std::max(PaperSizeLabel->width(), DPILabel->fontMetrics().horizontalAdvance(DPILabel->toolTip()));
    // The list stays at 270 unless the boxes and labels need more room. Unscaled, with boxes 60
    // wide the second one ends at 201; labels 50 wide give 264, so 270 holds, while 60 wide give
    // 274 and push the list along.
    const int listX = std::max(S(270), SHeight->geometry().right() + 1 + S(8) + labels + S(4));
    PaperSizeList->setGeometry(listX, CH - S(57), S(110), S(22));
    PaperSizeLabel->move(PaperSizeList->x() - S(4) - PaperSizeLabel->width(), CH - S(54));
    BntPaperSize->setGeometry(PaperSizeList->geometry().right() + 1 + S(2), CH - S(58), S(22), S(22));
    ChkFlipRatio->setGeometry(BntPaperSize->geometry().right() + 1 + S(3), CH - S(55),
                              std::max(S(90), ChkFlipRatio->sizeHint().width()), S(18));
    DPIValue->setGeometry(PaperSizeList->x(), CH - S(24), S(200), S(16));
    PlaceDpiLabel();
    if (Ready)
        SetFitZoom();
}

void TCropBoard::ShowError(const QString& text)
{
    ShowToolWindowError(this, MessageHook, text);
}

// Returns false without opening anything when the viewer shows no picture, and true once the
// attempt was made, whether or not the user cropped.
bool ShowCropBoard(TToolWindowHost& viewer)
{
    TIEBitmap* img = viewer.VaruzIr() ? viewer.VaruzIr()->GetIEBitmap() : nullptr;
    if (!img || viewer.VaruzIr()->IsEmpty())
        return false;
    GuardHandler(lcToolWindows(), "ShowCropBoard", [&] {
        viewer.ShowProcessingPanel(true);
        viewer.ApplyPendingProfile();
        // The cursors are loaded before the board exists because it sets one of them in FormShow.
        viewer.LoadCustomCursors();
        TCropBoard board(&viewer, DialogOwnerWindow(viewer.FrameWidget()));
        viewer.SetCropBoardActive(true);
        viewer.ForgetNeighbourPrefetch(true);
        board.exec();
    });
    // Both states are reset after the guarded block as well, so they do not rest on the board's
    // own FormShow and destructor alone.
    viewer.SetCropBoardActive(false);
    viewer.ShowProcessingPanel(false);
    return true;
}

// The scan board's window, its scanner list, the acquisition road, the strip and the page view.
#include "scanboard/ScanBoard.h"

#include "acquire/media/MultiImageIO.h"
#include "acquire/scanner/SaneSourceManager.h"
#include "acquire/scanner/ScannerSettingsStore.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "io/IEAcquireHooks.h"
#include "io/TIETWainParams.h"
#include "platform/qt/ErrorGuards.h"
#include "processing/ImageProcessor.h"
#include "scanboard/FlowRowLayout.h"
#include "scanboard/ScanBoardLog.h"
#include "scanboard/ScanSourceDialog.h"
#include "shell/MessageBoxes.h"
#include "shell/ProgramWindow.h"
#include "shell/TProgramSettings.h"
#include "shell/UiHelpers.h"
#include "shell/ViewGeometryHelpers.h"
#include "views/ImageView.h"
#include "views/ThumbnailGrid.h"
#include "views/ViewSelection.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// The captions mark their gap as "%1%" and callers fill it with replace, not with QString::arg,
// which would take "%1" as its own marker and leave the second percent sign in the text.
const QString kImagesCaption = QStringLiteral("%1% image(s)");
const QString kScannerNotFound = QStringLiteral("(Scanner NOT found)");
const QString kExitWithoutSaving = QStringLiteral("Exit without saving scanned image(s)?");
const QString kFailedToConnect = QStringLiteral("Failed to connect to \"%1%\".");
const QString kScanningPage = QStringLiteral("Scanning page %1% ...");

QString ScanningPageText(int32_t page)
{
    return QString(kScanningPage).replace(QLatin1String("%1%"), QString::number(page));
}

QToolButton* ToolButton(QWidget* parent, const QString& text, const QString& hint)
{
    auto* b = new QToolButton(parent);
    b->setText(text);
    b->setToolTip(hint);
    b->setAutoRaise(true);
    return b;
}

// Only Shift, Ctrl and Alt count. The keypad flag is ignored, so a key from the keypad still
// passes as plain.
bool Plain(Qt::KeyboardModifiers m)
{
    return (m & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) == 0;
}

// True for Ctrl with neither Shift nor Alt: Ctrl+Shift+Z is neither plain nor Ctrl only, so the
// shortcuts tested with these two helpers leave it alone.
bool CtrlOnly(Qt::KeyboardModifiers m)
{
    return (m & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) == Qt::ControlModifier;
}

}  // namespace

// Builds the whole board before exec is called. The order matters: ReadSettings ticks a box that
// BuildWindow creates, and FillScannerList looks up the ScannerID held in the settings. A null
// settings pointer is allowed: the board then works on a record of its own, which goes away with
// it.
TScan_Board::TScan_Board(TProgramSettings* settings, QWidget* owner, TIEPlatformServicesPtr services)
    : QDialog(owner), settings_(settings), services_(std::move(services)), proc_(std::make_unique<TVaruzIrProc>())
{
    if (settings_ == nullptr) {
        ownSettings_ = std::make_unique<TProgramSettings>();
        settings_ = ownSettings_.get();
    }
    // A scanner operation left busy by an earlier failure must not block the board.
    IETWBusy = false;
    setObjectName(QStringLiteral("Scan_Board"));
    setWindowTitle(QStringLiteral("Acquire Images from Scanner"));
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint);
    // The bare title is kept because UpdateCaption rebuilds the window title from it each time the
    // number of pages changes.
    baseCaption_ = windowTitle();
    BuildWindow();
    ScaleMViewMetrics(MView);
    RefreshEditFonts(this);
    ReadSettings();
    FillScannerList();
    UpdatePageToolbar();
}

TScan_Board::~TScan_Board()
{
    closing_ = true;
    // The strip and the view outlive the board's own fields: their events must not reach them.
    MView->OnImageSelect = nullptr;
    MView->OnImageDraw = nullptr;
    MView->OnBeforeImageDraw = nullptr;
    MView->GetMIO()->OnAcquireBitmap = nullptr;
    MView->GetMIO()->OnProgress = nullptr;
    VaruzIr->Selection().OnSelectionChange = nullptr;
    VaruzIr->OnViewChange = nullptr;
    VaruzIr->OnDblClick = nullptr;
}

// The strip and page view share the stretching left column, and the scanner panel keeps a fixed
// width on the right. BuildPopupMenu reads the tool buttons' tips and ConnectCommands needs the
// buttons and actions to exist, so these two stay last.
void TScan_Board::BuildWindow()
{
    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(4, 4, 4, 4);
    auto* body = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    top->addLayout(body, 1);
    body->addLayout(left, 1);

    BuildPageStrip(*left);
    BuildPageToolbar(*left);
    BuildPageView(*left);
    body->addWidget(BuildScannerPanel());
    BuildPopupMenu();
    ConnectCommands();
}

// The strip of scanned pages, with the drop mark of a drag, and the scan's page and progress
// handlers.
void TScan_Board::BuildPageStrip(QVBoxLayout& left)
{
    MView = new TVaruzIrMView(this);
    MView->setObjectName(QStringLiteral("MView"));
    MView->IOServices = services_;
    MView->StoreType = ietThumb;
    MView->SetThumbWidth(120);
    MView->SetThumbHeight(120);
    MView->SetHorizBorder(5);
    MView->SetVertBorder(3);
    MView->SetBottomGap(30);
    MView->SetUpperGap(5);
    MView->SetGridWidth(20000);
    MView->SetSelectionWidth(6);
    // The colour is written blue, green, red from the high byte down: 0xFF is blue 255, 0x99 is
    // green 153 and 0x33 is red 51.
    MView->SetSelectionColor(0xFF9933);  // RGB(51, 153, 255)
    MView->SetThumbnailsBorderColor(0xE2E2E2);
    MView->SetBackground(0xFFFFFF);
    MView->SetEnableMultiSelect(true);
    // The sum is the cell height, the gaps below and above it, the two vertical borders and 24
    // more: 120 + 30 + 5 + 6 + 24 = 185 pixels. A change to the thumbnail size or gaps above has
    // to be carried into it.
    MView->setFixedHeight(120 + 30 + 5 + 3 * 2 + 24);
    // Keys come to the strip, the mouse to its viewport.
    MView->installEventFilter(this);
    MView->viewport()->installEventFilter(this);
    left.addWidget(MView);
    // Each selection restarts the 200 ms timer, so running quickly through several cells loads
    // only the page on which the selection comes to rest.
    MView->OnImageSelect = [this](TVaruzIrMView*, int32_t) { selectionTimer_->start(200); };
    MView->OnImageDraw = [this](TVaruzIrMView*, int32_t idx, int32_t l, int32_t t, QPainter& canvas) {
        if (closing_)
            return;
        // A cell leads to its page through the image ID, not its index, because indexes shift when
        // pages are inserted or moved.
        TScanObject* page = pages_.Page(MView->GetImageID(idx));
        if (page == nullptr)
            return;
        canvas.setPen(Qt::black);
        canvas.drawText(QRect(l + 7, t + 97 + 30, 110, 20), Qt::AlignCenter,
                        QString::number(page->Bitmap->Width()) + QStringLiteral(" x ") + QString::number(page->Bitmap->Height()));
    };
    // While dragging, a red bar marks where the pages will go: before the drop index's cell, or
    // after the last cell.
    MView->OnBeforeImageDraw = [this](TVaruzIrMView*, int32_t idx, int32_t l, int32_t t, QPainter& canvas) {
        if (closing_ || !dragging_ || dropIndex_ < 0)
            return;
        // -1 means this cell draws no bar. For a drop after the last cell the bar goes to l + 120
        // + 5 - 4 = l + 121, the place where a following cell, 125 pixels further on, would have
        // drawn it at its own l - 4.
        int32_t x = -1;
        if (idx == dropIndex_)
            x = l - 4;
        else if (dropIndex_ == PageCount() && idx == PageCount() - 1)
            x = l + MView->ThumbWidth() + 5 - 4;
        if (x < 0)
            return;
        const int32_t h = MView->ThumbHeight() + 2;
        // A 2-pixel upright with an 8-pixel cap at each end. With h = 122 the upright runs from t
        // - 1 to t + 121, and the lower cap starts at t + 119 so that both end together.
        canvas.fillRect(x, t - 1, 2, h, QColor(255, 0, 0));
        canvas.fillRect(x - 3, t - 1, 8, 2, QColor(255, 0, 0));
        canvas.fillRect(x - 3, t + h - 3, 8, 2, QColor(255, 0, 0));
    };
    // Runs while a drag rests near an edge of the strip: every 100 ms the view moves by half a
    // cell, 60 pixels, to the right for direction 1 and to the left for 2, held within the scroll
    // range.
    scrollTimer_ = new QTimer(this);
    scrollTimer_->setInterval(100);
    connect(scrollTimer_, &QTimer::timeout, this, [this] {
        const int32_t step = MView->ThumbWidth() / 2;
        if (scrollDirection_ == 1)
            MView->SetViewX(std::min(MView->ViewX() + step, MView->GetScrollLimitX()));
        else if (scrollDirection_ == 2)
            MView->SetViewX(std::max(MView->ViewX() - step, 0));
        // The pages have moved under a pointer that may be still and so sends no mouse move. The
        // drop mark is therefore worked out again from the cursor's present position.
        const QPoint p = MView->mapFromGlobal(QCursor::pos());
        UpdateDropPosition(p.x(), p.y());
    });
    // Each scanned page arrives here. ReceivePage makes the cell itself and points params at that
    // cell's record, and handled reports that the page has been dealt with.
    MView->GetMIO()->OnAcquireBitmap = [this](TVaruzIrMIO*, TIEBitmap* page, TIOParamsVals*& params, bool& handled) {
        handled = true;
        ReceivePage(page, params, false);
    };
    MView->GetMIO()->OnProgress = [this](void*, int32_t percent) { ScanProgress(percent); };
    ProgressDialog = new TMyProgressDialog(this);
    ProgressDialog->Caption = baseCaption_;
    // Cancel ends the page the device is scanning and the scan with it.
    ProgressDialog->OnCancel = [this](TMyProgressDialog*) { MIO().Abort(); };

    selectionTimer_ = new QTimer(this);
    selectionTimer_->setSingleShot(true);
    // The delayed display of the selected page. It does nothing during a scan, which shows its
    // last page when it ends, or during a drag. Without force, ShowPage also does nothing when
    // that page is already in the view.
    connect(selectionTimer_, &QTimer::timeout, this, [this] {
        if (acquiring_ || dragging_)
            return;
        ShowPage(MView->SelectedImage(), true, false);
    });
}

// The bar of page commands and the zoom ratio.
void TScan_Board::BuildPageToolbar(QVBoxLayout& left)
{
    Panel6 = new QWidget(this);
    // Many buttons: on a narrow screen the bar takes a second row rather than widening the
    // window or cutting its buttons.
    Panel6->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* bar = new TFlowRowLayout(Panel6);
    bar->setContentsMargins(0, 0, 0, 0);
    BntLeft = ToolButton(Panel6, QStringLiteral("\u21B6"), QStringLiteral("Rotate Left"));
    BntRight = ToolButton(Panel6, QStringLiteral("\u21B7"), QStringLiteral("Rotate Right"));
    BntDeskew = ToolButton(Panel6, QStringLiteral("Deskew"), QStringLiteral("Deskew"));
    BntCrop = ToolButton(Panel6, QStringLiteral("Crop"), QStringLiteral("Crop"));
    BntErase = ToolButton(Panel6, QStringLiteral("Erase"), QStringLiteral("Erase"));
    BntBlur = ToolButton(Panel6, QStringLiteral("Blur"), QStringLiteral("Blur"));
    BntNew = ToolButton(Panel6, QStringLiteral("Extract"), QStringLiteral("Extract Selected Area as New Image"));
    BntDraw = ToolButton(Panel6, QStringLiteral("Draw"), QStringLiteral("Draw Board (Add text, lines...)"));
    BntCopy = ToolButton(Panel6, QStringLiteral("Copy"), QStringLiteral("Copy to Clipboard"));
    BntZoomIn = ToolButton(Panel6, QStringLiteral("+"), QStringLiteral("Zoom In"));
    BntZoomOut = ToolButton(Panel6, QStringLiteral("-"), QStringLiteral("Zoom Out"));
    Bnt100 = ToolButton(Panel6, QStringLiteral("1:1"), QStringLiteral("Actual Size"));
    BntFit = ToolButton(Panel6, QStringLiteral("Fit"), QStringLiteral("Best Fit"));
    BntFitWidth = ToolButton(Panel6, QStringLiteral("Width"), QStringLiteral("Fit Width"));
    BntDelete = ToolButton(Panel6, QStringLiteral("Delete"), QStringLiteral("Delete"));
    BntClear = ToolButton(Panel6, QStringLiteral("Clear"), QStringLiteral("Clear"));
    for (QToolButton* b : {BntLeft, BntRight, BntDeskew, BntCrop, BntErase, BntBlur, BntNew, BntDraw, BntCopy, BntZoomIn,
                           BntZoomOut, Bnt100, BntFit, BntFitWidth, BntDelete, BntClear})
        bar->addWidget(b);
    ZoomTxt = new QLabel(Panel6);
    ZoomTxt->setMinimumHeight(BntLeft->sizeHint().height());
    ZoomTxt->setToolTip(QStringLiteral("Zoom Ratio"));
    bar->addWidget(ZoomTxt);
    // These four work on a marked area, so they start disabled and UpdateSelectionButtons enables
    // them once a selection exists.
    for (QToolButton* b : {BntCrop, BntErase, BntBlur, BntNew})
        b->setEnabled(false);
    left.addWidget(Panel6);
}

// The view of the shown page, its processor with the undo list, and Undo and Redo.
void TScan_Board::BuildPageView(QVBoxLayout& left)
{
    VaruzIr = new TVaruzIrView(this);
    VaruzIr->setObjectName(QStringLiteral("VaruzIr"));
    VaruzIr->SetBackground(0xC0C0C0);
    VaruzIr->SetZoomFilter(rfFastLinear);
    VaruzIr->Selection().Base = iesbBitmap;
    VaruzIr->SetScrollBarsAlwaysVisible(true);
    VaruzIr->installEventFilter(this);
    VaruzIr->viewport()->installEventFilter(this);
    VaruzIr->setFocusPolicy(Qt::StrongFocus);
    VaruzIr->OnViewChange = [this](TVaruzIrView*, int32_t) { UpdateZoomText(); };
    VaruzIr->Selection().OnSelectionChange = [this](auto&&...) { UpdateSelectionButtons(); };
    // A double click inside the selection crops to it. The handler is given no position, so the
    // cursor is read and mapped into the view.
    VaruzIr->OnDblClick = [this](TVaruzIrView*) {
        const QPoint p = VaruzIr->mapFromGlobal(QCursor::pos());
        if (VaruzIr->SelectionPresent() && VaruzIr->SelectionHitTest(p.x(), p.y()) >= 0)
            CropSelection();
    };
    proc_->SetAttachedVaruzIr(VaruzIr);
    // The undo list belongs to the one page in the view: ShowPage empties it whenever another page
    // is loaded.
    proc_->AutoUndo = true;
    proc_->SetUndoLimit(150);
    left.addWidget(VaruzIr, 1);

    // The bar is a child of the view and lies in no layout, so it floats over the page.
    // resizeEvent and ShowProgress place it by hand.
    PBar = new QProgressBar(VaruzIr);
    PBar->setRange(0, 100);
    PBar->setFormat(QStringLiteral("Processing ..."));
    PBar->setTextVisible(true);
    PBar->hide();

    auto* undoRow = new QHBoxLayout;
    BntUndo = new QPushButton(QStringLiteral("Undo"), this);
    BntRedo = new QPushButton(QStringLiteral("Redo"), this);
    BntUndo->setEnabled(false);
    BntRedo->setEnabled(false);
    undoRow->addStretch(1);
    undoRow->addWidget(BntUndo);
    undoRow->addWidget(BntRedo);
    undoRow->addStretch(1);
    left.addLayout(undoRow);
}

// The scanner list, Scan with its options, Save and Close.
QWidget* TScan_Board::BuildScannerPanel()
{
    auto* rightPanel = new QWidget(this);
    rightPanel->setFixedWidth(230);
    auto* right = new QVBoxLayout(rightPanel);
    right->setContentsMargins(0, 0, 0, 0);
    right->addWidget(new QLabel(QStringLiteral("Scanner:"), this));
    auto* scannerRow = new QHBoxLayout;
    ScannerList = new QComboBox(this);
    ScannerList->setObjectName(QStringLiteral("ScannerList"));
    ScannerList->setMaxVisibleItems(12);
    ScannerList->setMinimumWidth(180);
    BntRefresh = ToolButton(this, QStringLiteral("\u21BB"), QStringLiteral("Refresh"));
    scannerRow->addWidget(ScannerList, 1);
    scannerRow->addWidget(BntRefresh);
    right->addLayout(scannerRow);
    // Alt+S scans from the keyboard.
    BntScan = new QPushButton(QStringLiteral("&Scan"), this);
    BntScan->setObjectName(QStringLiteral("BntScan"));
    right->addWidget(BntScan);
    ChkDuplex = new QCheckBox(QStringLiteral("Simulate Duplex Scanning"), this);
    ChkDuplex->setToolTip(QStringLiteral("Prompt you to flip pages to scan double sided documents.\n"
                                         "(No need to use this option if your scanner supports Duplex Scanning directly!)"));
    ChkDeskew = new QCheckBox(QStringLiteral("Auto-Deskew"), this);
    right->addWidget(ChkDuplex);
    right->addWidget(ChkDeskew);
    right->addStretch(1);
    BntSave = new QPushButton(QStringLiteral("Save"), this);
    BntSave->setObjectName(QStringLiteral("BntSave"));
    BntClose = new QPushButton(QStringLiteral("Close"), this);
    right->addWidget(BntSave);
    right->addWidget(BntClose);
    // Scanning stays off until FillScannerList has found at least one device.
    for (QWidget* w : {static_cast<QWidget*>(BntScan), static_cast<QWidget*>(ChkDuplex), static_cast<QWidget*>(ChkDeskew)})
        w->setEnabled(false);
    return rightPanel;
}

// One menu serves the strip and the view, and PopupAt shows the entries that fit the place
// clicked. The text after each tab is only displayed in the shortcut column: the keys themselves
// are handled by StripKey and ViewKey, so a changed key has to be changed in both places.
void TScan_Board::BuildPopupMenu()
{
    PopupMenu1 = new QMenu(this);
    MenuLeft = PopupMenu1->addAction(BntLeft->toolTip() + QStringLiteral("\tL"));
    MenuRight = PopupMenu1->addAction(BntRight->toolTip() + QStringLiteral("\tR"));
    MenuDeskew = PopupMenu1->addAction(BntDeskew->toolTip() + QStringLiteral("\tW"));
    MenuDraw = PopupMenu1->addAction(BntDraw->toolTip() + QStringLiteral("\tD"));
    MenuSelectAll = PopupMenu1->addAction(QStringLiteral("Select All\tCtrl+A"));
    MenuDelete = PopupMenu1->addAction(QStringLiteral("Delete\tDel"));
    MenuDeleteAll = PopupMenu1->addAction(QStringLiteral("Clear"));
    MenuCrop = PopupMenu1->addAction(BntCrop->toolTip() + QStringLiteral("\tX"));
    MenuErease = PopupMenu1->addAction(BntErase->toolTip() + QStringLiteral("\tDel"));
    MenuBlur = PopupMenu1->addAction(BntBlur->toolTip() + QStringLiteral("\tO"));
    MenuCreate = PopupMenu1->addAction(QStringLiteral("Extract as New Image\tCtrl+N"));
    MenuCopy = PopupMenu1->addAction(BntCopy->toolTip() + QStringLiteral("\tCtrl+C"));
}

void TScan_Board::ConnectCommands()
{
    // The board is passed as the context object, so Qt drops these connections when the board is
    // destroyed. The lambdas take no more arguments than they need, and Qt discards the rest of
    // the signal's.
    const auto on = [this](auto* sender, auto signal, auto body) { connect(sender, signal, this, body); };
    on(BntLeft, &QToolButton::clicked, [this] { RotatePages(true); });
    on(BntRight, &QToolButton::clicked, [this] { RotatePages(false); });
    on(BntDeskew, &QToolButton::clicked, [this] {
        if (ViewHasPage())
            DeskewPages();
    });
    on(BntCrop, &QToolButton::clicked, [this] { CropSelection(); });
    on(BntErase, &QToolButton::clicked, [this] { EraseSelection(); });
    on(BntBlur, &QToolButton::clicked, [this] { BlurSelection(); });
    on(BntNew, &QToolButton::clicked, [this] { ExtractSelection(); });
    on(BntDraw, &QToolButton::clicked, [this] { DrawOnPage(); });
    on(BntCopy, &QToolButton::clicked, [this] { CopySelection(); });
    on(BntZoomIn, &QToolButton::clicked, [this] { BntZoomInClick(); });
    on(BntZoomOut, &QToolButton::clicked, [this] { BntZoomOutClick(); });
    on(Bnt100, &QToolButton::clicked, [this] { Bnt100Click(); });
    on(BntFit, &QToolButton::clicked, [this] { BntFitClick(); });
    on(BntFitWidth, &QToolButton::clicked, [this] { BntFitWidthClick(); });
    on(BntDelete, &QToolButton::clicked, [this] { DeletePages(true); });
    on(BntClear, &QToolButton::clicked, [this] { ClearPages(); });
    on(BntUndo, &QPushButton::clicked, [this] { BntUndoClick(); });
    on(BntRedo, &QPushButton::clicked, [this] { BntRedoClick(); });
    on(BntRefresh, &QToolButton::clicked, [this] { BntRefreshClick(); });
    on(BntScan, &QPushButton::clicked, [this] { BntScanClick(); });
    on(BntSave, &QPushButton::clicked, [this] { BntSaveClick(); });
    on(BntClose, &QPushButton::clicked, [this] { close(); });
    // The activated signal comes only from a choice by the user. The setCurrentIndex calls in
    // FillScannerList therefore do not overwrite the saved scanner.
    on(ScannerList, &QComboBox::activated, [this](int) { ScannerListClick(); });
    // This signal also follows changes made by code, so the tip stays right after the list is
    // refilled.
    on(ScannerList, &QComboBox::currentTextChanged, [this](const QString& text) { ScannerList->setToolTip(text); });
    on(MenuLeft, &QAction::triggered, [this] { RotatePages(true); });
    on(MenuRight, &QAction::triggered, [this] { RotatePages(false); });
    on(MenuDeskew, &QAction::triggered, [this] { DeskewPages(); });
    on(MenuDraw, &QAction::triggered, [this] { DrawOnPage(); });
    on(MenuSelectAll, &QAction::triggered, [this] { SelectAllPages(); });
    on(MenuDelete, &QAction::triggered, [this] { DeletePages(true); });
    on(MenuDeleteAll, &QAction::triggered, [this] { ClearPages(); });
    on(MenuCrop, &QAction::triggered, [this] { CropSelection(); });
    on(MenuErease, &QAction::triggered, [this] { EraseSelection(); });
    on(MenuBlur, &QAction::triggered, [this] { BlurSelection(); });
    on(MenuCreate, &QAction::triggered, [this] { ExtractSelection(); });
    on(MenuCopy, &QAction::triggered, [this] { CopySelection(); });
}

// Applies the saved settings to the zoom mode, the deskew box and the window size. Zoom modes are
// 0 for best fit, 1 for actual size and 2 for fit width. A stored 1 opens as 0, and values out of
// range are clamped: 7 becomes 2 and -3 becomes 0.
void TScan_Board::ReadSettings()
{
    TProgramSettings& s = *settings_;
    // Actual size is not a mode the board opens in.
    zoomMode_ = s.ScanZoomMode == 1 ? 0 : std::clamp(s.ScanZoomMode, 0, 2);
    // An empty second folder takes over the first one, and a folder already set is kept.
    if (s.ScanFolder2.isEmpty() && !s.ScanFolder.isEmpty())
        s.ScanFolder2 = s.ScanFolder;
    ChkDeskew->setChecked(s.ScanAutoDeskew);
    QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    // A saved size counts only if both sides exceed 100 and fit the screen's free area, which
    // rejects a size kept from a larger screen. Otherwise the window takes four fifths of the
    // area: 1920 x 1040 gives 1536 x 832. Both ways a minimum width and a height of 722 apply.
    if (s.ScanWidth > 100 && s.ScanWidth <= area.width() && s.ScanHeight > 100 && s.ScanHeight <= area.height())
        resize(std::max(750, s.ScanWidth), std::max(722, s.ScanHeight));
    else
        resize(std::max(800, area.width() * 4 / 5), std::max(722, area.height() * 4 / 5));
    if (area.width() < 1024 || s.ScanWinMax)
        setWindowState(windowState() | Qt::WindowMaximized);
}

// Called from reject once closing is certain, so a close that the user calls off changes none of
// these values.
void TScan_Board::WriteSettings()
{
    TProgramSettings& s = *settings_;
    // While the window is maximized, its normal size is stored instead. The next session can then
    // restore both the maximized state and the size to return to.
    const QRect normal = normalGeometry().isValid() ? normalGeometry() : geometry();
    s.ScanWidth = isMaximized() ? normal.width() : width();
    s.ScanHeight = isMaximized() ? normal.height() : height();
    s.ScanWinMax = isMaximized();
    s.ScanAutoDeskew = ChkDeskew->isChecked();
    s.ScanZoomMode = zoomMode_;
}

TVaruzIrMIO& TScan_Board::MIO()
{
    return *MView->GetMIO();
}

// Questions and error messages of the acquisition and of closing pass through here. A set
// OnMessage answers in place of the message box, so its result must be one of the same button
// codes, such as mrOk.
int32_t TScan_Board::Ask(const QString& text, int32_t type, uint16_t buttons)
{
    if (OnMessage)
        return OnMessage(text, type, buttons);
    TMyMessager messager;
    return messager.ShowMessageBox(text, type, buttons, 0, this);
}

// ---------------------------------------------------------------------------------------------
// Scanner list and acquisition

int32_t TScan_Board::ScannerChecksum(const QString& text)
{
    // Adds up the Latin-1 bytes: "ab" gives 97 + 98 = 195. The settings keep this sum as
    // ScannerID, so another formula would no longer find the scanner saved earlier.
    int32_t sum = 0;
    // The cast keeps bytes above 127 positive where char is signed, so the sum is the same on each
    // platform.
    for (const char c : text.toLatin1())
        sum += static_cast<uint8_t>(c);
    return sum;
}

// Rebuilds the list and its two parallel tables: entry n of deviceTable_ and of deviceNames_
// belongs to row n of the box. The row of the saved scanner is then selected, or row 0 if no name
// has its checksum. With no device, one placeholder row is shown, the tables stay empty and the
// controls are disabled.
void TScan_Board::FillScannerList()
{
    ScannerList->clear();
    deviceTable_.clear();
    deviceNames_.clear();
    // The scanners SANE finds; its devices are the sources of the scanner parameters. A row shows
    // the maker and model; the device's name is what identifies it (ScannerID).
    GuardHandler(lcScanBoard(), "FillScannerList", [&] {
        TIETWainParams& tw = MIO().TWainParams();
        const int32_t count = tw.GetSourceCount();
        QStringList rows;
        for (int32_t i = 0; i < count && rows.size() < 1000; ++i) {
            const QString name = QString::fromStdString(tw.GetSourceName(i));
            // Sources with a blank name get no row, so a row number can differ from the source
            // number. That is why deviceTable_ stores the source.
            if (name.trimmed().isEmpty())
                continue;
            const QString model = (QString::fromStdString(tw.GetSourceManufacturer(i)).trimmed() + QLatin1Char(' ') +
                                   QString::fromStdString(tw.GetSourceProductFamily(i)).trimmed())
                                      .trimmed();
            // Source i is stored as -(i + 1), so source 0 becomes -1 and source 4 becomes -5. Zero
            // is left free to mean no device, and ScanPages turns the value back with -v - 1.
            deviceTable_.push_back(-(i + 1));
            deviceNames_ << name;
            rows << (model.isEmpty() ? name : model);
        }
        // Two devices of one model are told apart by their names.
        for (int32_t i = 0; i < rows.size(); ++i)
            ScannerList->addItem(rows.count(rows[i]) > 1 && rows[i] != deviceNames_[i]
                                     ? rows[i] + QStringLiteral(" (") + deviceNames_[i] + QLatin1Char(')')
                                     : rows[i]);
    });
    // A long name is cut in the box: its list opens wide enough, and the tip shows it whole.
    ScannerList->view()->setMinimumWidth(ScannerList->view()->sizeHintForColumn(0) + 24);
    const bool any = ScannerList->count() > 0;
    if (!any) {
        ScannerList->addItem(kScannerNotFound);
        ScannerList->setCurrentIndex(0);
    } else {
        // The first row whose checksum matches is taken.
        int32_t row = 0;
        for (int32_t i = 0; i < deviceNames_.size(); ++i)
            if (ScannerChecksum(deviceNames_[i]) == settings_->ScannerID) {
                row = i;
                break;
            }
        ScannerList->setCurrentIndex(row);
    }
    for (QWidget* w : {static_cast<QWidget*>(BntScan), static_cast<QWidget*>(ChkDuplex),
                       static_cast<QWidget*>(ChkDeskew), static_cast<QWidget*>(ScannerList)})
        w->setEnabled(any);
}

// Stores the checksum of the selected device. The row test keeps out the placeholder row, which
// has no entry in deviceNames_. Refresh and scan call this too, so a row that was only preselected
// is also remembered.
void TScan_Board::ScannerListClick()
{
    const int32_t row = ScannerList->currentIndex();
    if (BntScan->isEnabled() && row >= 0 && row < deviceNames_.size())
        settings_->ScannerID = ScannerChecksum(deviceNames_[row]);
}

// The current choice is saved first, because FillScannerList clears the box and finds the row
// again only through ScannerID. Nothing happens during a scan, whose acquisition the reset would
// pull away.
void TScan_Board::BntRefreshClick()
{
    if (scanRunning_)
        return;
    ScannerListClick();
    MIO().ResetAcquisition();
    FillScannerList();
}

// The flag covers the whole run, including the dialogs before and between the passes. Those and
// the processEvents calls deliver clicks while ScanPages is still on the stack, and a second scan
// must not start inside the first.
void TScan_Board::BntScanClick()
{
    if (scanRunning_)
        return;
    scanRunning_ = true;
    GuardHandler(lcScanBoard(), "BntScanClick", [&] { ScanPages(); });
    scanRunning_ = false;
}

// Runs one scan from the selected row to the shown page: select the source, read its capabilities,
// ask for the settings, acquire, if wanted acquire the back sides, then deskew and show the last
// page. The returns before acquiring_ is set leave the strip as it was.
void TScan_Board::ScanPages()
{
    const int32_t row = ScannerList->currentIndex();
    if (row < 0 || row >= static_cast<int32_t>(deviceTable_.size()) || deviceTable_[size_t(row)] == 0)
        return;
    TIETWainParams& tw = MIO().TWainParams();
    const int32_t source = -deviceTable_[size_t(row)] - 1;
    const QString failed = QString(kFailedToConnect).replace(QLatin1String("%1%"), ScannerList->currentText());
    // The table dates from the last filling of the list, so the source number is checked against
    // the present count before it is used.
    if (source < 0 || source >= tw.GetSourceCount()) {
        Ask(failed, mtError, mbOK);
        return;
    }
    IETWBusy = false;
    ScannerListClick();
    tw.SetSelectedSource(source);
    tw.SetAppIdentityName("Korvahlen");
    tw.ShowSourceUI = true;
    tw.SetAutoFeed(true);
    tw.SetAutoRotate(true);
    tw.SetFileTransfer(false);
    tw.SetBufferedTransfer(true);
    // The capabilities are read before any settings are asked for, and a source that fails here
    // ends the scan with the message that it could not be connected.
    if (!tw.ReadCapabilities()) {
        Ask(failed, mtError, mbOK);
        return;
    }
    // The transfer switches survive the capability read: it fills the record anew.
    tw.SetFileTransfer(false);
    tw.SetBufferedTransfer(true);
    // A source that shows its own settings window is asked there instead.
    const bool go = OnSourceDialog ? OnSourceDialog(tw) : (IESaneHasSettingsWindow() || RunScanSourceDialog(tw, this));
    if (!go)
        return;
    acquiring_ = true;
    duplexPass_ = false;
    // The page counts before and after the first pass delimit the front sides: they occupy indexes
    // p0 to p1 - 1. Pages from earlier scans lie below p0.
    const int32_t p0 = MView->GetImageCount();
    RunAcquire();
    const int32_t p1 = MView->GetImageCount();
    if (ChkDuplex->isChecked() && p1 > p0) {
        // Asked only when the first pass brought pages. The answer 0 means cancelled, and the
        // front sides then simply stay in the strip.
        duplexOrder_ = AskDuplexOrder();
        if (duplexOrder_ != 0) {
            // Backs in forward order are woven in from the first front onward, those in reverse
            // order from the end backward. With p0 = 0 and three fronts the starting place is 0 or
            // 3. ReceivePage moves duplexInsertPos_ on from there with each page.
            duplexBoundary_ = duplexOrder_ == 1 ? p0 : p1;
            duplexPass_ = true;
            duplexInsertPos_ = duplexBoundary_;
            RunAcquire();
        }
    }
    duplexPass_ = false;
    acquiring_ = false;
    UpdatePageToolbar();
    activateWindow();
    raise();
    const int32_t count = MView->GetImageCount();
    if (count > p0) {
        if (ChkDeskew->isChecked()) {
            MView->DeselectAll();
            // The new pages, with both sides after a duplex scan, are selected as one group before
            // DeskewPages is called.
            MView->BeginSelectImages();
            for (int32_t i = p0; i < count; ++i)
                MView->SetSelectedImage(i);
            MView->EndSelectImages();
            // ShowProgress compares the bar's format with this exact text and leaves it in place,
            // so both strings have to change together. Clearing the format afterwards lets the
            // next operation set its own text.
            PBar->setFormat(QStringLiteral("Auto-Deskewing ..."));
            QCoreApplication::processEvents();
            DeskewPages();
            PBar->setFormat(QString());
        }
        MView->DeselectAll();
        MView->SetSelectedImage(count - 1);
        selectionTimer_->stop();
        // Selecting the cell has started the delayed display, so the timer is stopped and the page
        // is shown at once. Force is needed because the index may equal the one already shown.
        ShowPage(count - 1, true, true);
        MView->SetViewX(MView->GetScrollLimitX());
    }
}

// Runs one pass, front or back sides, and counts its pages from 1 again. The strip and the scanner
// controls are disabled meanwhile, so the user can't move pages there while ReceivePage relies on
// its insert position.
void TScan_Board::RunAcquire()
{
    pagesThisScan_ = 0;
    ProgressDialog->MaxValue = 100;
    ProgressDialog->SetValue(0);
    ProgressDialog->SetLabelCaption(ScanningPageText(1));
    MView->setEnabled(false);
    for (QWidget* w : {static_cast<QWidget*>(ScannerList), static_cast<QWidget*>(BntScan),
                       static_cast<QWidget*>(BntRefresh), static_cast<QWidget*>(ChkDuplex),
                       static_cast<QWidget*>(ChkDeskew)})
        w->setEnabled(false);
    ProgressDialog->Execute(true, this);
    QCoreApplication::processEvents();
    GuardHandler(lcScanBoard(), "RunAcquire", [&] { MIO().Acquire(0); });
    MView->setEnabled(true);
    for (QWidget* w : {static_cast<QWidget*>(ScannerList), static_cast<QWidget*>(BntScan),
                       static_cast<QWidget*>(BntRefresh), static_cast<QWidget*>(ChkDuplex),
                       static_cast<QWidget*>(ChkDeskew)})
        w->setEnabled(true);
    // Its maximum closes the window (a cancel closed it already).
    ProgressDialog->SetValue(ProgressDialog->MaxValue);
}

// A page reported as complete shows 99 of 100 at most. Reports that come outside a scan or after
// the window has closed are dropped.
void TScan_Board::ScanProgress(int32_t percent)
{
    // The maximum would close the window before the scan ends.
    if (acquiring_ && ProgressDialog->Showing())
        ProgressDialog->SetValue(std::clamp(percent, 0, ProgressDialog->MaxValue - 1));
}

// Returns 1 when the backs come as 2, 4, 6, returns 2 when they come last page first, and 0 on
// Cancel. The chosen order is preselected next time, and a cancelled dialog leaves the setting
// alone. A set OnAskDuplexOrder answers instead and has to return the same codes.
int32_t TScan_Board::AskDuplexOrder()
{
    if (OnAskDuplexOrder)
        return OnAskDuplexOrder();
    QDialog form(this);
    form.setWindowTitle(ChkDuplex->text());
    auto* layout = new QVBoxLayout(&form);
    layout->addWidget(new QLabel(QStringLiteral("Flip pages over and click OK to scan the other side."), &form));
    layout->addWidget(new QLabel(QStringLiteral("Scanning order:"), &form));
    auto* order1 = new QRadioButton(QStringLiteral("2, 4, 6 ... N"), &form);
    auto* order2 = new QRadioButton(QStringLiteral("N ... 6, 4, 2 (reverse order)"), &form);
    (settings_->ScanOrder ? order1 : order2)->setChecked(true);
    layout->addWidget(order1);
    layout->addWidget(order2);
    auto* row = new QHBoxLayout;
    auto* ok = new QPushButton(QStringLiteral("OK"), &form);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), &form);
    ok->setDefault(true);
    row->addStretch(1);
    row->addWidget(ok);
    row->addWidget(cancel);
    layout->addLayout(row);
    connect(ok, &QPushButton::clicked, &form, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, &form, &QDialog::reject);
    if (form.exec() != QDialog::Accepted)
        return 0;
    settings_->ScanOrder = order1->isChecked();
    return order1->isChecked() ? 1 : 2;
}

// Gives a new page its cell, ID and picture. In an ordinary pass the cell is appended, and in the
// second duplex pass it goes next to its front side. The cell must exist before the rest, since
// the parameters, ID and image are all set by its index.
void TScan_Board::ReceivePage(TIEBitmap* page, TIOParamsVals*& params, bool fromExtract)
{
    int32_t index = 0;
    if (!duplexPass_) {
        index = MView->AppendImage();
    } else if (duplexOrder_ == 1) {
        // Forward order: step over the front, insert, step over the page just inserted. With
        // fronts F1 F2 F3 from index 0, the backs go in at 1 and 3, and the third, at 5, is
        // appended since only five cells exist. The result is F1 B1 F2 B2 F3 B3.
        ++duplexInsertPos_;
        if (duplexInsertPos_ < MView->GetImageCount()) {
            MView->InsertImage(duplexInsertPos_);
            index = duplexInsertPos_;
        } else {
            index = MView->AppendImage();
        }
        ++duplexInsertPos_;
    } else {
        // Reverse order with three fronts from index 0: the position starts at the boundary 3, so
        // B3 is appended. It then falls to 2 and 1, where B2 and B1 are inserted, which again
        // gives F1 B1 F2 B2 F3 B3. The position stops at 0 if more backs than fronts arrive.
        if (duplexInsertPos_ < duplexBoundary_) {
            MView->InsertImage(duplexInsertPos_);
            index = duplexInsertPos_;
        } else {
            index = MView->AppendImage();
        }
        duplexInsertPos_ = std::max(0, duplexInsertPos_ - 1);
    }
    // The caller gets a pointer to the parameter record of this very cell, so what it writes there
    // belongs to the new page.
    params = MIO().GetParams(index);
    // The ID from pages_ stays with the page when its index changes. Drawing, ShowPage and
    // MoveSelectedPages all rely on it.
    const int32_t id = pages_.Add(page);
    MView->SetImageID(index, id);
    MView->SetImage(index, page);
    UpdateCaption();
    // An extracted page needs only the storing. Selection, scrolling and the scan's progress below
    // are for pages from the scanner.
    if (fromExtract)
        return;
    if (acquiring_) {
        ++pagesThisScan_;
        // The label names the page now coming: after the first page has arrived it reads page 2,
        // and the bar starts again from 0.
        ProgressDialog->SetLabelCaption(ScanningPageText(pagesThisScan_ + 1));
        ProgressDialog->SetValue(0);
    }
    MView->DeselectAll();
    MView->SetSelectedImage(index);
    selectionTimer_->stop();
    if (!duplexPass_ || index == MView->GetImageCount() - 1) {
        MView->SetViewX(MView->GetScrollLimitX());
    } else {
        // An inserted page can lie anywhere, so the strip scrolls just far enough to show it
        // whole. In a strip 600 wide, a cell from 560 to 680 moves the view by 80.
        const int32_t left = MView->GetImageX(index) - MView->ViewX();
        const int32_t right = left + MView->ThumbWidth();
        if (left < 0)
            MView->SetViewX(MView->ViewX() + left);
        else if (right > MView->ClientWidth())
            MView->SetViewX(MView->ViewX() + right - MView->ClientWidth());
    }
    // Lets the strip paint the new page and a click on Cancel get through between two pages.
    QCoreApplication::processEvents();
}

// ---------------------------------------------------------------------------------------------
// Pages and the view

int32_t TScan_Board::PageCount() const
{
    return MView->GetImageCount();
}

// The common test before work on the shown page. It needs both a bitmap of at least 2 x 2 and a
// page ID set by ShowPage, so a cleared view doesn't pass.
bool TScan_Board::ViewHasPage()
{
    TIEBitmap* b = VaruzIr->GetIEBitmap();
    return b != nullptr && b->Width() >= 2 && b->Height() >= 2 && shownObject_ >= 0;
}

// Loads page index into the view, or clears the view if the index is out of range or has no page.
// With fit the zoom follows zoomMode_, and force reloads a page that is already shown. The view
// holds a copy of the page's bitmap, with undo and redo lists for this page alone.
void TScan_Board::ShowPage(int32_t index, bool fit, bool force)
{
    // Done first, while the view still holds the page that the pending edit belongs to.
    CommitPendingEdit();
    TScanObject* page = index >= 0 && index < PageCount() ? pages_.Page(MView->GetImageID(index)) : nullptr;
    if (page != nullptr) {
        if (!force && index == shownIndex_)
            return;
        // A page without a usable resolution counts as 300 dpi.
        if (TIOParamsVals* p = MIO().GetParams(index))
            pageDpi_ = p->DPIX > 0 ? p->DPIX : 300;
        // Set before the buttons and zoom are updated, because those calls ask ViewHasPage, which
        // reads shownObject_.
        shownIndex_ = index;
        shownObject_ = MView->GetImageID(index);
        proc_->ClearAllUndo();
        proc_->ClearAllRedo();
        drawStreams_.clear();
        if (page->AsScanned) {
            // The first undo brings back the page as acquired.
            VaruzIr->GetIEBitmap()->Assign(page->AsScanned.get());
            VaruzIr->Update();
            proc_->SaveUndoCaptioned(QStringLiteral("OldEditings"), 1);
        }
        // The present state replaces the scanned one only after that was saved for undo. In the
        // other order the undo entry would hold the edited page.
        VaruzIr->GetIEBitmap()->Assign(page->Bitmap.get());
        VaruzIr->Update();
        UpdateUndoButtons();
        if (fit) {
            if (zoomMode_ == 1)
                ApplyZoom(100);
            else if (zoomMode_ == 2)
                BntFitWidthClick();
            else
                BntFitClick();
        }
        VaruzIr->ClearSelection(false);
        // A page that fits at the zoom the view had changes no zoom, yet the read-out must show it.
        UpdateZoomText();
    } else {
        shownIndex_ = -1;
        shownObject_ = -1;
        VaruzIr->ClearImage();
        VaruzIr->SetZoom(100);
        proc_->ClearAllUndo();
        proc_->ClearAllRedo();
        drawStreams_.clear();
        UpdateUndoButtons();
    }
    UpdateSelectionButtons();
    UpdateViewCursor();
}

void TScan_Board::UpdateZoomText()
{
    ZoomTxt->setText(QString::number(std::lround(VaruzIr->ZoomPercent())) + QStringLiteral(" %"));
}

void TScan_Board::UpdateCaption()
{
    const int32_t n = PageCount();
    setWindowTitle(n == 0 ? baseCaption_
                          : baseCaption_ + QStringLiteral("  -  ") +
                                QString(kImagesCaption).replace(QLatin1String("%1%"), QString::number(n)));
}

void TScan_Board::UpdatePageToolbar()
{
    const bool any = PageCount() > 0;
    Panel6->setVisible(any);
    ZoomTxt->setVisible(any);
    BntSave->setEnabled(any);
    UpdateCaption();
}

// An entry in the undo list is not enough: a page must be in the view as well.
void TScan_Board::UpdateUndoButtons()
{
    const bool page = ViewHasPage();
    BntUndo->setEnabled(page && proc_->UndoCount() > 0);
    BntRedo->setEnabled(page && proc_->RedoCount() > 0);
}

void TScan_Board::UpdateSelectionButtons()
{
    const bool sel = VaruzIr->SelectionPresent();
    for (QToolButton* b : {BntCrop, BntErase, BntNew, BntBlur})
        b->setEnabled(sel);
}

// Without a page the view takes no mouse selection and has its default cursor. With one, dragging
// marks an area under the cross.
void TScan_Board::UpdateViewCursor()
{
    if (!ViewHasPage()) {
        VaruzIr->SetMouseInteract({});
        VaruzIr->SetCursor(0);
    } else {
        VaruzIr->SetMouseInteract({miSelect});
        VaruzIr->SetCursor(crMyCross);
    }
}

// Moves the selected pages in front of the cell at index drop, where drop equal to the page count
// means after the last. The pages are followed by ID, since each move shifts the indexes.
// Afterwards the same pages are selected again and shownIndex_ is set to the shown page's new
// place.
void TScan_Board::MoveSelectedPages(int32_t drop)
{
    std::vector<int32_t> selected;
    for (int32_t i = 0; i < MView->GetMultiSelectedImagesCount(); ++i)
        selected.push_back(MView->GetMultiSelectedImage(i));
    if (selected.empty() || drop < 0)
        return;
    const int32_t shownId = shownIndex_ >= 0 ? MView->GetImageID(shownIndex_) : -1;
    std::vector<int32_t> ids;
    for (const int32_t i : selected)
        ids.push_back(MView->GetImageID(i));
    // Last selected first: each keeps its place before the ones moved after it.
    for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
        int32_t from = -1;
        for (int32_t i = 0; i < PageCount(); ++i)
            if (MView->GetImageID(i) == *it)
                from = i;
        if (from < 0)
            continue;
        // With A B C D E, A and C selected and drop 4, C goes from 2 to 3 and drop becomes 3, then
        // A goes from 0 to 2: B D A C E. Taking a page from before the mark moves the mark one to
        // the left, hence drop - 1. A page from behind it lands at drop itself, and the next one
        // goes before it.
        if (from >= drop) {
            MView->MoveImage(from, drop);
        } else {
            MView->MoveImage(from, drop - 1);
            --drop;
        }
    }
    MView->DeselectAll();
    MView->BeginSelectImages();
    for (const int32_t id : ids)
        for (int32_t i = 0; i < PageCount(); ++i)
            if (MView->GetImageID(i) == id)
                MView->SetSelectedImage(i);
    MView->EndSelectImages();
    // The new selection has started the delayed display, but the view already holds the right page
    // and its undo list, which a reload would empty.
    selectionTimer_->stop();
    shownIndex_ = -1;
    for (int32_t i = 0; i < PageCount(); ++i)
        if (MView->GetImageID(i) == shownId)
            shownIndex_ = i;
    if (shownIndex_ < 0)
        ShowPage(MView->SelectedImage(), true, true);
    MView->Update();
}

// Turns a point in the strip into dropIndex_, the cell before which the pages would go. Half a
// cell beyond either side is still accepted. Further out, or above or below the strip, the index
// becomes -1: the mark goes and a release moves nothing.
void TScan_Board::UpdateDropPosition(int32_t x, int32_t y)
{
    const int32_t tw = MView->ThumbWidth();
    const int32_t before = dropIndex_;
    if (x < -tw / 2 || x > MView->ClientWidth() + tw / 2 || y < 0 || y > MView->height()) {
        dropIndex_ = -1;
        if (before != -1)
            MView->Update();
        return;
    }
    const int32_t count = PageCount();
    if (count == 0)
        return;
    const int32_t lastLeft = MView->GetImageX(count - 1) - MView->ViewX();
    x = std::min(x, MView->ClientWidth() - 10);
    // Keeps the point at least 10 pixels inside the row of cells, so a pointer right of the last
    // page counts as its right half and gives the page count. The inner max keeps the upper bound
    // from falling below 10, since std::clamp needs its bounds in order.
    x = std::clamp(x, 10, std::max(10, lastLeft + tw - 10));
    // The cell under the point (or the one left of a gap between cells).
    const int32_t pitch = tw + MView->HorizBorder();
    const int32_t at = std::clamp((x + MView->ViewX()) / std::max(1, pitch), 0, count - 1);
    const int32_t cellLeft = MView->GetImageX(at) - MView->ViewX();
    // The middle of the cell decides. For a cell 1 that starts at 125 and is 120 wide the middle
    // is 185: a point at 200 gives drop index 2, one at 150 gives 1.
    dropIndex_ = cellLeft + tw / 2 < x ? at + 1 : at;
    if (dropIndex_ != before)
        MView->Update();
}

// Ends a drag or a mere press without moving pages, and may be called when neither is under way.
// Whether a mark was visible is noted before the fields are reset, so the strip is repainted only
// if there is a bar to remove.
void TScan_Board::EndDrag()
{
    scrollTimer_->stop();
    const bool marked = dragging_ && dropIndex_ >= 0;
    dragStartIndex_ = -1;
    dropIndex_ = -1;
    dragStart_ = QPoint(-1, -1);
    if (dragging_)
        MView->unsetCursor();
    dragging_ = false;
    if (marked)
        MView->Update();
}

// ---------------------------------------------------------------------------------------------
// Zoom

void TScan_Board::ApplyZoom(double zoom)
{
    // Zooms about the middle of the view, so the part being looked at stays there. zoomMode_ is
    // left alone: zooming in or out in steps does not change how the next page opens.
    VaruzIr->ZoomAt(VaruzIr->GetClientWidthExt() / 2, VaruzIr->GetClientHeightExt() / 2, zoom, true);
    UpdateViewCursor();
}

// Also makes best fit the mode in which further pages open. A zoom that already matches is not set
// again, and the tolerance absorbs rounding in the percentage.
void TScan_Board::BntFitClick()
{
    if (!ViewHasPage())
        return;
    zoomMode_ = 0;
    const double fit = GetFitZoomPercent(VaruzIr);
    if (std::abs(fit - VaruzIr->ZoomPercent()) > 1e-9)
        VaruzIr->SetZoom(fit);
    UpdateViewCursor();
}

void TScan_Board::BntZoomInClick()
{
    if (ViewHasPage())
        ApplyZoom(NextZoomStepUp(VaruzIr->ZoomPercent(), GetFitZoomPercent(VaruzIr)));
}

void TScan_Board::BntZoomOutClick()
{
    if (ViewHasPage())
        ApplyZoom(NextZoomStepDown(VaruzIr->ZoomPercent(), GetFitZoomPercent(VaruzIr)));
}

void TScan_Board::Bnt100Click()
{
    if (!ViewHasPage())
        return;
    ApplyZoom(100);
    // Remembered for the pages shown later in this session, while ReadSettings turns a stored 1
    // into best fit.
    zoomMode_ = 1;
}

void TScan_Board::BntFitWidthClick()
{
    if (!ViewHasPage())
        return;
    zoomMode_ = 2;
    const int32_t w = VaruzIr->GetIEBitmap()->Width();
    const int32_t client = VaruzIr->GetClientWidthExt();
    // Pages narrower than the view are not enlarged: a width of 500 in a view of 800 stays at 100
    // %, and a width of 1600 gives 50 %.
    const double zoom = w <= client ? 100 : std::min(double(client) / w * 100, 5000.0);
    if (std::abs(zoom - VaruzIr->ZoomPercent()) > 1e-9)
        VaruzIr->SetZoom(zoom);
    UpdateViewCursor();
}

// Key 3 zooms to 300 %. Pressing it again, with the zoom already there, goes back to best fit, so
// each digit works as a switch.
void TScan_Board::ZoomToDigit(int32_t digit)
{
    if (!ViewHasPage())
        return;
    const double zoom = 100.0 * digit;
    if (std::abs(zoom - VaruzIr->ZoomPercent()) > 1e-9) {
        ApplyZoom(zoom);
        zoomMode_ = 1;
    } else {
        BntFitClick();
    }
}

// ---------------------------------------------------------------------------------------------
// Keys, mouse and closing

bool TScan_Board::StripKey(int32_t key, Qt::KeyboardModifiers m)
{
    // The modifier tests keep the double uses apart: D draws and Ctrl+D deselects, A zooms to
    // actual size and Ctrl+A selects all pages. Delete, plus, minus and the digits work with any
    // modifiers.
    const bool plain = Plain(m);
    if (plain && (key == Qt::Key_Comma || key == Qt::Key_L))
        RotatePages(true);
    else if (plain && (key == Qt::Key_Period || key == Qt::Key_R))
        RotatePages(false);
    else if (plain && key == Qt::Key_W)
        DeskewPages();
    else if (plain && key == Qt::Key_D)
        DrawOnPage();
    else if (CtrlOnly(m) && key == Qt::Key_Z)
        BntUndoClick();
    else if (CtrlOnly(m) && key == Qt::Key_Y)
        BntRedoClick();
    else if (key == Qt::Key_Delete)
        DeletePages(true);
    else if (CtrlOnly(m) && key == Qt::Key_A)
        SelectAllPages();
    else if (CtrlOnly(m) && key == Qt::Key_D)
        MView->DeselectAll();
    else if (key == Qt::Key_Equal || key == Qt::Key_Plus)
        BntZoomInClick();
    else if (key == Qt::Key_Minus)
        BntZoomOutClick();
    else if (plain && (key == Qt::Key_Space || key == Qt::Key_B))
        BntFitClick();
    else if (key >= Qt::Key_1 && key <= Qt::Key_9)
        ZoomToDigit(key - Qt::Key_0);
    else if (plain && key == Qt::Key_A)
        ZoomToDigit(1);
    else
        return false;
    // True tells eventFilter to swallow the key. An unknown key returns false and goes on to the
    // widget in the usual way.
    return true;
}

// Keys pressed in the page view. Those with a meaning of their own there are taken first, and the
// rest go to StripKey, so rotating, drawing, undo and zoom work in both places. Without pages no
// key is taken.
bool TScan_Board::ViewKey(int32_t key, Qt::KeyboardModifiers m)
{
    if (PageCount() == 0)
        return false;
    const bool plain = Plain(m);
    const bool sel = VaruzIr->SelectionPresent();
    // Erases the marked area. The key is used up even with no selection: otherwise it would reach
    // StripKey and delete the whole page.
    if (key == Qt::Key_Delete) {
        if (sel)
            EraseSelection();
    } else if (CtrlOnly(m) && key == Qt::Key_A) {
        if (ViewHasPage())
            VaruzIr->Select(0, 0, VaruzIr->GetIEBitmap()->Width(), VaruzIr->GetIEBitmap()->Height(), 0);
        UpdateSelectionButtons();
    } else if (CtrlOnly(m) && key == Qt::Key_D) {
        if (sel)
            VaruzIr->ClearSelection(false);
        UpdateSelectionButtons();
    } else if (plain && key == Qt::Key_X) {
        if (sel)
            CropSelection();
    } else if (CtrlOnly(m) && key == Qt::Key_X) {
        CutSelection();
    } else if (CtrlOnly(m) && key == Qt::Key_C) {
        CopySelection();
    } else if (CtrlOnly(m) && key == Qt::Key_N) {
        ExtractSelection();
    } else if (key == Qt::Key_O) {
        if (sel)
            BlurSelection();
    } else if (key == Qt::Key_K) {
        BntFitWidthClick();
    } else if (key == Qt::Key_Home || key == Qt::Key_End) {
        // The strip's selection moves along with the view. The page is shown directly, so the
        // delayed display that the selection started is stopped.
        const int32_t target = key == Qt::Key_Home ? 0 : PageCount() - 1;
        if (MView->SelectedImage() != target) {
            MView->DeselectAll();
            MView->SetSelectedImage(target);
            selectionTimer_->stop();
            ShowPage(target, true, false);
        }
    } else if (key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down) {
        const int32_t d = 60;
        const int32_t dx = key == Qt::Key_Left ? -d : key == Qt::Key_Right ? d : 0;
        const int32_t dy = key == Qt::Key_Up ? -d : key == Qt::Key_Down ? d : 0;
        VaruzIr->SetViewXY(VaruzIr->ScrollOriginX() + dx, VaruzIr->ScrollOriginY() + dy);
    } else if (key == Qt::Key_PageUp || key == Qt::Key_PageDown) {
        // Three quarters of the view's height, so a quarter of the old picture stays visible: 600
        // pixels in a view of 800.
        const int32_t d = VaruzIr->GetClientHeightExt() * 3 / 4;
        VaruzIr->SetViewXY(VaruzIr->ScrollOriginX(), VaruzIr->ScrollOriginY() + (key == Qt::Key_PageUp ? -d : d));
    } else {
        return StripKey(key, m);
    }
    return true;
}

// The tag names the place clicked: 1 is inside the view's selection, 2 elsewhere in the view, 3
// the strip. Erase and Delete both show Del as their key, but they belong to tags 1 and 3 and
// never appear together. The popup call returns at once, and a chosen entry runs later through
// ConnectCommands.
void TScan_Board::PopupAt(int32_t tag, const QPoint& globalPos)
{
    popupTag_ = tag;
    const bool t1 = tag == 1, t2 = tag == 2, t3 = tag == 3;
    for (QAction* a : {MenuLeft, MenuRight, MenuDeskew})
        a->setVisible(t2 || t3);
    MenuDraw->setVisible(t2);
    MenuSelectAll->setVisible(t3);
    MenuDelete->setVisible(t3);
    MenuDeleteAll->setVisible(t3);
    for (QAction* a : {MenuCrop, MenuErease, MenuBlur, MenuCreate, MenuCopy})
        a->setVisible(t1);
    PopupMenu1->popup(globalPos);
}

// Sees the events of the strip and the view before they do. Returning true keeps an event from the
// widget, and a break lets it pass on. In the strip, press, move and release make up the drag: the
// press notes the start, the move places the mark and the release moves the pages.
bool TScan_Board::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == MView || watched == MView->viewport()) {
        switch (event->type()) {
        case QEvent::KeyPress: {
            auto* k = static_cast<QKeyEvent*>(event);
            return StripKey(k->key(), k->modifiers());
        }
        case QEvent::MouseButtonPress: {
            auto* m = static_cast<QMouseEvent*>(event);
            const QPoint p = m->position().toPoint();
            if (m->button() == Qt::RightButton) {
                const int32_t at = MView->ImageAtPos(p.x(), p.y());
                // A right click on an unselected cell selects it alone. On a cell already selected
                // it leaves the selection as it is, so the menu can act on several pages.
                if (at >= 0 && !MView->IsSelected(at)) {
                    MView->DeselectAll();
                    MView->SetSelectedImage(at);
                    selectionTimer_->stop();
                    if (!acquiring_)
                        ShowPage(at, true, false);
                }
                return true;
            }
            dragStartIndex_ = PageCount() > 0 ? MView->ImageAtPos(p.x(), p.y()) : -1;
            dragStart_ = dragStartIndex_ >= 0 ? p : QPoint(-1, -1);
            break;
        }
        case QEvent::MouseMove: {
            auto* m = static_cast<QMouseEvent*>(event);
            const QPoint p = m->position().toPoint();
            // Movement without the left button means that no drag is going on, even if its release
            // never arrived here, so any leftover state is cleared.
            if (!(m->buttons() & Qt::LeftButton)) {
                EndDrag();
                break;
            }
            if (dragStart_.x() >= 0 && PageCount() >= 2) {
                // A drag starts beyond 20 pixels in either direction. A click with a slight
                // movement, up to exactly 20, remains a selection.
                if (!dragging_ && (std::abs(p.x() - dragStart_.x()) > 20 || std::abs(p.y() - dragStart_.y()) > 20)) {
                    dragging_ = true;
                    MView->setCursor(Qt::DragMoveCursor);
                }
                if (dragging_) {
                    // Near an edge the strip scrolls on its own.
                    const int32_t cx = std::clamp(p.x(), 0, MView->ClientWidth());
                    // The outer 10 pixels on each side scroll. In a strip 600 wide, 595 gives
                    // direction 1, to the right, and 5 gives direction 2, to the left.
                    scrollDirection_ = cx < 10 ? 2 : cx > MView->ClientWidth() - 10 ? 1 : 0;
                    if (scrollDirection_ == 0)
                        scrollTimer_->stop();
                    else if (!scrollTimer_->isActive())
                        scrollTimer_->start();
                    UpdateDropPosition(p.x(), p.y());
                    return true;
                }
            }
            break;
        }
        case QEvent::MouseButtonRelease: {
            auto* m = static_cast<QMouseEvent*>(event);
            if (dragging_ && dropIndex_ >= 0) {
                // Has to run before EndDrag, which resets dropIndex_.
                MoveSelectedPages(dropIndex_);
                EndDrag();
                return true;
            }
            EndDrag();
            if (m->button() == Qt::RightButton && PageCount() > 0) {
                PopupAt(3, m->globalPosition().toPoint());
                return true;
            }
            break;
        }
        default: break;
        }
    } else if (watched == VaruzIr || watched == VaruzIr->viewport()) {
        switch (event->type()) {
        case QEvent::KeyPress: {
            auto* k = static_cast<QKeyEvent*>(event);
            return ViewKey(k->key(), k->modifiers());
        }
        case QEvent::MouseButtonPress: {
            auto* m = static_cast<QMouseEvent*>(event);
            if (m->button() == Qt::RightButton)
                rightDownPos_ = m->position().toPoint();
            break;
        }
        case QEvent::MouseButtonRelease: {
            auto* m = static_cast<QMouseEvent*>(event);
            // The menu opens only if the button is released on the very point where it went down,
            // so a right press that moved does not open it.
            if (m->button() == Qt::RightButton && ViewHasPage() && rightDownPos_ == m->position().toPoint()) {
                const QPoint p = m->position().toPoint();
                const bool inside = VaruzIr->SelectionPresent() && VaruzIr->SelectionHitTest(p.x(), p.y()) >= 0;
                rightDownPos_ = QPoint(-1, -1);
                PopupAt(inside ? 1 : 2, m->globalPosition().toPoint());
                return true;
            }
            rightDownPos_ = QPoint(-1, -1);
            break;
        }
        case QEvent::Wheel: {
            auto* w = static_cast<QWheelEvent*>(event);
            if (PageCount() == 0)
                return true;
            const int32_t delta = w->angleDelta().y();
            // With a modifier held, the wheel steps the zoom. Without one, each event scrolls by
            // 100 pixels, whatever the size of its delta.
            if (w->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier)) {
                if (delta < 0)
                    BntZoomOutClick();
                else
                    BntZoomInClick();
            } else {
                VaruzIr->SetViewXY(VaruzIr->ScrollOriginX(), VaruzIr->ScrollOriginY() + (delta < 0 ? 100 : -100));
            }
            return true;
        }
        default: break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// During a drag Esc only calls off the drag. Returning early keeps the key from QDialog, whose own
// handling of Esc would close the window.
void TScan_Board::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape) {
        if (dragging_) {
            EndDrag();
            return;
        }
        reject();
        return;
    }
    QDialog::keyPressEvent(e);
}

void TScan_Board::reject()
{
    // Esc and the close box: pages that never went into a file are lost without the question.
    // During a scan Esc stops it (the pages already in stay); the window stays open.
    if (scanRunning_ || acquiring_) {
        MIO().Abort();
        return;
    }
    // A pending edit is taken in before the question, so it counts when the pages are checked for
    // unsaved changes.
    CommitPendingEdit();
    if (pages_.AnyUnsaved()) {
        // In the way of the Esc that closes: OK drops the pages never saved.
        const TAskedInTheWay inTheWay;
        if (Ask(kExitWithoutSaving, mtConfirmation, mbOK | mbCancel) != mrOk)
            return;
    }
    // From here closeEvent lets the window go without asking again, and the strip's drawing
    // handlers stand still.
    closing_ = true;
    WriteSettings();
    QDialog::reject();
}

// The Close button and the window frame both arrive here. The event is refused and reject decides,
// so the stop of a running scan and the question about unsaved pages stand in one place.
void TScan_Board::closeEvent(QCloseEvent* e)
{
    if (closing_) {
        e->accept();
        return;
    }
    e->ignore();
    reject();
}

void TScan_Board::resizeEvent(QResizeEvent* e)
{
    QDialog::resizeEvent(e);
    if (PBar && VaruzIr) {
        // At most 300 wide and centred: in a view 800 wide the bar starts at 250, and a view 250
        // wide gets a bar of 230 starting at 10.
        PBar->resize(std::min(300, VaruzIr->width() - 20), 24);
        PBar->move((VaruzIr->width() - PBar->width()) / 2, (VaruzIr->height() - PBar->height()) / 2);
    }
}

void TScan_Board::ShowProgress(const QString& text, int32_t maximum)
{
    if (PBar->format() != QStringLiteral("Auto-Deskewing ..."))
        PBar->setFormat(text);
    PBar->setRange(0, maximum);
    PBar->setValue(0);
    PBar->move((VaruzIr->width() - PBar->width()) / 2, (VaruzIr->height() - PBar->height()) / 2);
    PBar->show();
    // Painted at once, since the work that follows may not return to the event loop for some time.
    PBar->repaint();
}

void TScan_Board::HideProgress()
{
    PBar->hide();
    PBar->setValue(0);
    PBar->setRange(0, 100);
    progressBase_ = 0;
}

// Adds the percentage of the current step to progressBase_, the share already counted: with a base
// of 200, 35 % sets the bar to 235. The value is held at the bar's maximum.
void TScan_Board::ProcessProgress(int32_t percent)
{
    const int32_t v = progressBase_ + percent;
    PBar->setValue(std::min(v, PBar->maximum()));
    // Events are handled only at multiples of 5, to keep the cost low. User input is left waiting,
    // so no click or key can start another command in the middle of this one.
    if (v > 0 && v % 5 == 0)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// Opens the board as a modal dialog and returns when it closes. With null settings the program's
// own are used, and if there are none either, the constructor makes a record for this session. The
// settings folder is joined to the file name as it stands, so it must end with a separator.
void ShowScanBoard(TProgramSettings* settings, QWidget* owner, TScanDrawOpener drawOpener,
                   const QString& settingsFolder, TIEPlatformServicesPtr services)
{
    GuardHandler(lcScanBoard(), "ShowScanBoard", [&] {
        if (!settingsFolder.isEmpty())
            IEKeepScannerSettingsIn(settingsFolder + kScannerSettingsFileName);
        // Built only after the place of the scanner settings is set, because the constructor
        // already asks for the scanners.
        TScan_Board board(settings ? settings : ProgramSettingsOrNull(), owner, std::move(services));
        board.OnDrawBoard = std::move(drawOpener);
        board.exec();
    });
}

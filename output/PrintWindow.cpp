// The print window's form, its settings and units, the printer list and the page preview.
#include "output/PrintWindow.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <new>

#include "printing/ImagePrinting.h"
#include "output/OutputLog.h"
#include "shell/MessageBoxes.h"
#include "shell/PreviewWorker.h"
#include "shell/NumericEdits.h"
#include "shell/FileHelpers.h"
#include "shell/TextHelpers.h"
#include "shell/UiHelpers.h"
#include "shell/TProgramSettings.h"
#include "dialogs/PictureOpenDialog.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "io/ImageIO.h"
#include "output/OutputHost.h"
#include "output/PrintLayoutRules.h"
#include "output/PrintPreviewPicture.h"
#include "output/PrintStripTouch.h"
#include "output/PrinterChoice.h"
#include "platform/core/Streams.h"
#include "processing/ImageProcessor.h"
#include "views/ThumbnailGrid.h"
#include "views/ImageView.h"

namespace {

// Builds a field for values from 0 to max with two decimals, the same precision
// StoredLengthToShown rounds to. The gamma field uses it too, with a smaller maximum.
TMyDoubleEdit* LengthEdit(QWidget* parent, double max)
{
    auto* e = new TMyDoubleEdit(parent);
    e->SetDecNumbers(2);
    e->SetMinValue(0);
    e->SetMaxValue(max);
    e->SetStepAmount(0.01);
    e->setMinimumWidth(ScaleByDpi(72));
    return e;
}

// A page picture (32-bit) as the view's 24-bit bitmap.
void CopyToBitmap(const QImage& image, TIEBitmap& bitmap)
{
    if (image.isNull()) {
        bitmap.Allocate(1, 1, ie24BGR);
        return;
    }
    // RGB32 gives 4 bytes a pixel whatever format the page came in, which the QRgb reads below
    // depend on.
    const QImage src = image.convertToFormat(QImage::Format_RGB32);
    bitmap.Allocate(src.width(), src.height(), ie24BGR);
    for (int y = 0; y < src.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(src.constScanLine(y));
        auto* out = static_cast<uint8_t*>(bitmap.Scanline(y));
        for (int x = 0; x < src.width(); ++x) {
            // The 24-bit row holds blue, green, red: pixel 2 starts at byte 6. Rows are addressed
            // through Scanline, so no assumption is made about their padding.
            out[3 * x] = uint8_t(qBlue(in[x]));
            out[3 * x + 1] = uint8_t(qGreen(in[x]));
            out[3 * x + 2] = uint8_t(qRed(in[x]));
        }
    }
}

}  // namespace

// Builds the controls first, then fills them from the settings with the preview switched off, so
// that the signals this sends draw nothing. The printer passed in is referred to, with IEPrinter()
// serving when there is none. Margins, sizes and units follow later, in FormShow.
TPrintWindow::TPrintWindow(TOutputHost& host, QWidget* owner, QPrinter* printer)
    : QDialog(owner),
      host_(host),
      printers_(std::make_unique<TPrinterChoice>(printer ? *printer : IEPrinter())),
      previewPicture_(std::make_unique<TPrintPreviewPicture>()),
      previewWorker_(std::make_unique<TPreviewWorker>())
{
    BuildForm();
    // FormCreate
    TProgramSettings& s = host_.Settings();
    previewEnabled_ = false;
    printing_ = cancel_ = false;
    // "*" stands for no picture: ShowPreviewOf compares names with this key, and resetting it lets
    // the file shown before be loaded again.
    previewKey_ = QStringLiteral("*");
    pressedIndex_ = dropIndex_ = -1;
    pressPos_ = {-1, -1};
    rotation_ = 0;
    (s.Print_Orientation != 0 ? RadLandscape : RadPortrait)->setChecked(true);
    ChkAutoRotate->setChecked(s.Print_AutoRotate);
    FillPrinterList();
    // Comes after the orientation buttons are set, because the selection hands landscape_ on to
    // the printer.
    SelectPrinter(Printer_List->currentIndex());
    marginsCaption_ = MarginsGroup->title();
    if (DarkSkinOn)
        ApplyDarkThemeToForm(this, true, true);
}

TPrintWindow::~TPrintWindow() = default;

QPrinter& TPrintWindow::Printer() const
{
    return printers_->Printer();
}

// Creates the parts from top to bottom and connects them last, so that the starting values given
// to the controls while they are built reach no handler. The connections also need the timers and
// the image strip to exist.
void TPrintWindow::BuildForm()
{
    setWindowTitle(FormatPlaceholders(QString::fromLatin1(kCaption), QStringLiteral("0")));
    auto* root = new QVBoxLayout(this);
    root->addWidget(BuildImageStrip());

    // This hidden view receives full pictures: files loaded for the preview pass through it, and a
    // page to be printed is measured and turned in it.
    TempVaruzIr = new TVaruzIrView(this);
    TempVaruzIr->hide();
    TempVaruzIr->SetZoomFilter(rfFastLinear);
    TempVaruzIr->SetLegacyBitmap(false);

    auto* lower = new QHBoxLayout;
    root->addLayout(lower, 1);
    auto* controls = new QGridLayout;
    lower->addLayout(controls);
    controls->addLayout(BuildPrinterRow(), 0, 0, 1, 2);
    controls->addWidget(BuildMarginsGroup(), 1, 0);
    controls->addWidget(BuildPositionGroup(), 1, 1);
    controls->addWidget(BuildSizeGroup(), 2, 0, 1, 2);
    controls->addLayout(BuildPageRow(), 3, 0, 1, 2);
    controls->addLayout(BuildCopiesRow(), 4, 0, 1, 2);
    lower->addWidget(BuildPreviewGroup(), 1);
    root->addLayout(BuildButtonRow());

    OpenVaruzIrDialog1 = new TOpenVaruzIrDialog(this);
    OpenVaruzIrDialog1->AutoSetFilter = false;
    OpenVaruzIrDialog1->Options = ofHideReadOnly | ofAllowMultiSelect;
    SelectionTimer = new QTimer(this);
    // Single shot: restarting it on each selection turns a quick run through the strip into one
    // preview load at the end.
    SelectionTimer->setSingleShot(true);
    MViewScrollTimer = new QTimer(this);
    ConnectControls();
}

QGroupBox* TPrintWindow::BuildImageStrip()
{
    auto* stripGroup = new QGroupBox(QStringLiteral("Image List"), this);
    auto* stripLayout = new QVBoxLayout(stripGroup);
    VaruzIrMView1 = new TVaruzIrMView(stripGroup);
    VaruzIrMView1->SetScrollBars(ssHorizontal);
    VaruzIrMView1->StoreType = ietThumb;
    VaruzIrMView1->SetThumbWidth(ScaleByDpi(150));
    VaruzIrMView1->SetThumbHeight(ScaleByDpi(120));
    VaruzIrMView1->SetHorizBorder(ScaleByDpi(5));
    VaruzIrMView1->SetVertBorder(ScaleByDpi(3));
    VaruzIrMView1->SetBottomGap(ScaleByDpi(30));
    VaruzIrMView1->SetUpperGap(ScaleByDpi(5));
    VaruzIrMView1->SetGridWidth(1000);
    VaruzIrMView1->SetSelectionWidth(ScaleByDpi(6));
    VaruzIrMView1->SetSelectionStyle(iessACD);
    VaruzIrMView1->ThumbnailsBackground = 0xE2E2E2;
    VaruzIrMView1->SetThumbnailsBorderColor(0xE2E2E2);
    VaruzIrMView1->SetBackground(0xFFFFFF);
    VaruzIrMView1->SetEnableMultiSelect(true);
    VaruzIrMView1->SetRemoveCorrupted(true);
    VaruzIrMView1->ThumbnailResampleFilter = rfLanczos3;
    VaruzIrMView1->ThumbnailDisplayFilter = rfLanczos1;
    const QColor highlight = palette().color(QPalette::Highlight);
    // The view's colour has red in the lowest byte: red 0x11, green 0x22, blue 0x33 become
    // 0x332211.
    VaruzIrMView1->SetSelectionColor(uint32_t(highlight.red()) | uint32_t(highlight.green()) << 8 |
                                     uint32_t(highlight.blue()) << 16);
    // The sum repeats the thumbnail height, the bottom and upper gaps and twice the vertical
    // border set above, 161 before scaling; the 24 pixels added are not scaled. Changing one of
    // those settings means changing this sum as well.
    VaruzIrMView1->setFixedHeight(ScaleByDpi(120 + 30 + 5 + 2 * 3) + 24);
    // Before the window is activated a selection is handled at once. Afterwards it waits 200 ms,
    // and a further selection in that time starts the wait again.
    VaruzIrMView1->OnImageSelect = [this](TVaruzIrMView*, int32_t) {
        if (!activated_)
            SelectionTimerTimer();
        else
            SelectionTimer->start(200);
    };
    VaruzIrMView1->OnImageDraw = [this](TVaruzIrMView*, int32_t idx, int32_t left, int32_t top, QPainter& canvas) {
        DrawItem(idx, left, top, canvas);
    };
    VaruzIrMView1->OnBeforeImageDraw = [this](TVaruzIrMView*, int32_t idx, int32_t left, int32_t top,
                                              QPainter& canvas) { DrawDropIndicator(idx, left, top, canvas); };
    // Qt asks the filter installed last first, so the touch helper created below gets its events
    // ahead of this window. The second filter, on the view itself, sees events that go to the view
    // and not to its viewport.
    VaruzIrMView1->viewport()->installEventFilter(this);
    VaruzIrMView1->installEventFilter(this);
    // After the window's own filter, so that it sees the touches first.
    StripTouch = new TPrintStripTouch(VaruzIrMView1);
    stripLayout->addWidget(VaruzIrMView1);
    return stripGroup;
}

QHBoxLayout* TPrintWindow::BuildPrinterRow()
{
    auto* printerRow = new QHBoxLayout;
    Printer_List = new QComboBox(this);
    BntRefresh = new QToolButton(this);
    BntRefresh->setText(QStringLiteral("\u21bb"));
    BntRefresh->setToolTip(QStringLiteral("Refresh"));
    BntSetup = new QPushButton(QStringLiteral("Print Setup"), this);
    printerRow->addWidget(Printer_List, 1);
    printerRow->addWidget(BntRefresh);
    printerRow->addWidget(BntSetup);
    return printerRow;
}

QGroupBox* TPrintWindow::BuildMarginsGroup()
{
    MarginsGroup = new QGroupBox(QStringLiteral("Margins"), this);
    auto* margins = new QGridLayout(MarginsGroup);
    DEdit1 = LengthEdit(MarginsGroup, 500);
    DEdit2 = LengthEdit(MarginsGroup, 500);
    DEdit3 = LengthEdit(MarginsGroup, 500);
    DEdit4 = LengthEdit(MarginsGroup, 500);
    margins->addWidget(new QLabel(QStringLiteral("Top:"), MarginsGroup), 0, 0);
    margins->addWidget(DEdit1, 0, 1);
    margins->addWidget(new QLabel(QStringLiteral("Left:"), MarginsGroup), 1, 0);
    margins->addWidget(DEdit2, 1, 1);
    margins->addWidget(new QLabel(QStringLiteral("Right:"), MarginsGroup), 2, 0);
    margins->addWidget(DEdit3, 2, 1);
    margins->addWidget(new QLabel(QStringLiteral("Bottom:"), MarginsGroup), 3, 0);
    margins->addWidget(DEdit4, 3, 1);
    return MarginsGroup;
}

QGroupBox* TPrintWindow::BuildPositionGroup()
{
    auto* positionGroup = new QGroupBox(QStringLiteral("Position"), this);
    auto* positions = new QGridLayout(positionGroup);
    auto* group = new QButtonGroup(this);
    const char* arrows[] = {"\u2196", "\u2191", "\u2197", "\u2190", "\u25cf", "\u2192", "\u2199", "\u2193", "\u2198"};
    for (int i = 0; i < 9; ++i) {
        SpeedButtons[i] = new QToolButton(positionGroup);
        SpeedButtons[i]->setText(QString::fromUtf8(arrows[i]));
        SpeedButtons[i]->setCheckable(true);
        // Ids run from 1 in reading order, as the position rules and the stored setting expect: i
        // = 5 is row 1, column 2, and has id 6. The group also keeps a single button pressed.
        group->addButton(SpeedButtons[i], i + 1);
        positions->addWidget(SpeedButtons[i], i / 3, i % 3);
    }
    // The centre button stays pressed when the stored position is outside 1..9, as FormShow then
    // leaves the buttons alone.
    SpeedButtons[4]->setChecked(true);
    return positionGroup;
}

QGroupBox* TPrintWindow::BuildSizeGroup()
{
    auto* sizeGroup = new QGroupBox(QStringLiteral("Size"), this);
    auto* sizes = new QGridLayout(sizeGroup);
    ChkNormal = new QRadioButton(QStringLiteral("Normal"), sizeGroup);
    ChkFit = new QRadioButton(QStringLiteral("Fit to page"), sizeGroup);
    ChkStretch = new QRadioButton(QStringLiteral("Stretch to page"), sizeGroup);
    ChkSpecified = new QRadioButton(QStringLiteral("Specified size"), sizeGroup);
    ChkNormal->setChecked(true);
    sizes->addWidget(ChkNormal, 0, 0);
    sizes->addWidget(ChkFit, 0, 1);
    sizes->addWidget(ChkStretch, 1, 0);
    sizes->addWidget(ChkSpecified, 1, 1);
    auto* specified = new QHBoxLayout;
    DEdit5 = LengthEdit(sizeGroup, 500);
    // These 6 x 4 values hold until FormShow replaces them with the stored ones; they are also
    // what Reset returns to.
    DEdit5->SetValue(6.0);
    Label5 = new QLabel(QStringLiteral("X"), sizeGroup);
    DEdit6 = LengthEdit(sizeGroup, 500);
    DEdit6->SetValue(4.0);
    Label8 = new QLabel(QStringLiteral("inch"), sizeGroup);
    specified->addWidget(DEdit5);
    specified->addWidget(Label5);
    specified->addWidget(DEdit6);
    specified->addWidget(Label8);
    sizes->addLayout(specified, 2, 0, 1, 2);
    ChkAspectRatio = new QCheckBox(QStringLiteral("Preserve aspect ratio"), sizeGroup);
    sizes->addWidget(ChkAspectRatio, 3, 0, 1, 2);
    return sizeGroup;
}

// Units, orientation and auto-rotation.
QHBoxLayout* TPrintWindow::BuildPageRow()
{
    auto* pageRow = new QHBoxLayout;
    ComboBox2 = new QComboBox(this);
    ComboBox2->addItems({QStringLiteral("inch"), QStringLiteral("cm")});
    RadPortrait = new QRadioButton(QStringLiteral("Portrait"), this);
    RadLandscape = new QRadioButton(QStringLiteral("Landscape"), this);
    RadLandscape->setChecked(true);
    // A group of their own ties the two orientation buttons to each other, whatever other radio
    // buttons may come to share their parent.
    auto* orientation = new QButtonGroup(this);
    orientation->addButton(RadPortrait);
    orientation->addButton(RadLandscape);
    ChkAutoRotate = new QCheckBox(QStringLiteral("Auto-Rotate"), this);
    ChkAutoRotate->setChecked(true);
    pageRow->addWidget(ComboBox2);
    pageRow->addWidget(RadPortrait);
    pageRow->addWidget(RadLandscape);
    pageRow->addWidget(ChkAutoRotate);
    return pageRow;
}

// Gamma, copies and the current page.
QHBoxLayout* TPrintWindow::BuildCopiesRow()
{
    auto* lastRow = new QHBoxLayout;
    lastRow->addWidget(new QLabel(QStringLiteral("Gamma correction "), this));
    // Gamma is a plain factor without a unit, so the unit change leaves this field out. Its
    // maximum equals the upper limit CurrentLayout clamps to.
    DEdit7 = LengthEdit(this, 100);
    DEdit7->SetValue(1.0);
    lastRow->addWidget(DEdit7);
    lastRow->addWidget(new QLabel(QStringLiteral("Number of copies:"), this));
    Edit8 = new TMySpinEdit(this);
    Edit8->SetMinValue(1);
    Edit8->SetMaxValue(500);
    Edit8->SetValue(1);
    Edit8->setMinimumWidth(ScaleByDpi(60));
    lastRow->addWidget(Edit8);
    ChkPrintCurrentPage = new QCheckBox(QStringLiteral("Print current page only"), this);
    lastRow->addWidget(ChkPrintCurrentPage);
    return lastRow;
}

QGroupBox* TPrintWindow::BuildPreviewGroup()
{
    auto* previewGroup = new QGroupBox(QStringLiteral("Preview "), this);
    auto* previewLayout = new QVBoxLayout(previewGroup);
    VaruzIrView1 = new TVaruzIrView(previewGroup);
    // The page is drawn to the client size of this view, so the fixed size also bounds the work of
    // one preview.
    VaruzIrView1->setFixedSize(398, 300);
    VaruzIrView1->setFrameShape(QFrame::NoFrame);
    VaruzIrView1->SetBackgroundStyle(iebsCropShadow);
    VaruzIrView1->SetScrollBars(ssNone);
    // A move over the preview without the left button means that a drag begun in the strip was
    // released elsewhere; it is ended here so that it does not linger.
    VaruzIrView1->OnMouseMove = [this](TVaruzIrView*, TIEShiftState shift, int32_t, int32_t) {
        if (!(shift.Buttons & Qt::LeftButton))
            EndGridDrag();
    };
    previewLayout->addWidget(VaruzIrView1);
    return previewGroup;
}

QHBoxLayout* TPrintWindow::BuildButtonRow()
{
    auto* buttons = new QHBoxLayout;
    BntAdd = new QPushButton(QStringLiteral("Add"), this);
    BntRemove = new QPushButton(QStringLiteral("Remove"), this);
    BntReset = new QPushButton(QStringLiteral("Reset"), this);
    PBar = new QProgressBar(this);
    PBar->setRange(0, 100);
    PBar->hide();
    Button1 = new QPushButton(QStringLiteral("Print"), this);
    Button1->setDefault(true);
    Button2 = new QPushButton(QStringLiteral("Cancel"), this);
    buttons->addWidget(BntAdd);
    buttons->addWidget(BntRemove);
    buttons->addWidget(BntReset);
    buttons->addWidget(PBar, 1);
    buttons->addStretch(1);
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    return buttons;
}

// Most handlers lead to printpreview, which returns at once while previewEnabled_ is false. Code
// that sets several controls in a row therefore switches the flag off, makes its changes, and
// draws once at the end.
void TPrintWindow::ConnectControls()
{
    // Every layout control redraws the preview.
    for (TMyDoubleEdit* e : {DEdit1, DEdit2, DEdit3, DEdit4, DEdit5, DEdit6, DEdit7})
        e->OnChange = [this](QObject*) { printpreview(); };
    for (QToolButton* b : SpeedButtons)
        connect(b, &QToolButton::toggled, this, [this](bool on) {
            // Pressing one button releases another, and both report; reacting to the pressed one
            // alone gives one preview per change.
            if (on)
                printpreview();
        });
    for (QCheckBox* c : {ChkAspectRatio, ChkAutoRotate, ChkPrintCurrentPage})
        connect(c, &QCheckBox::toggled, this, [this] { printpreview(); });
    // The button just checked reports before the other one is unchecked: the state is kept
    // here so that the preview it starts sees the new orientation.
    connect(RadLandscape, &QRadioButton::toggled, this, [this](bool on) {
        landscape_ = on;
        if (on)
            printpreview();
    });
    connect(RadPortrait, &QRadioButton::toggled, this, [this](bool on) {
        landscape_ = !on;
        if (on)
            printpreview();
    });
    for (QRadioButton* r : {ChkNormal, ChkFit, ChkStretch, ChkSpecified})
        connect(r, &QRadioButton::toggled, this, [this](bool on) {
            // As with the position buttons, the mode being left also reports; it is ignored, so
            // the fields are shown or hidden once for a change.
            if (on)
                ChkNormalClick();
        });
    connect(ComboBox2, &QComboBox::currentIndexChanged, this, [this] { ComboBox2Change(); });
    connect(Printer_List, &QComboBox::currentIndexChanged, this, [this] {
        // Clearing and filling the list changes its index too. The "filling" property marks those
        // changes, so that they do not select a printer.
        if (Printer_List->property("filling").toBool())
            return;
        Printer_ListChange();
    });
    connect(BntRefresh, &QToolButton::clicked, this, [this] { BntRefreshClick(); });
    connect(BntSetup, &QPushButton::clicked, this, [this] { BntSetupClick(); });
    connect(BntReset, &QPushButton::clicked, this, [this] { BntResetClick(); });
    connect(BntAdd, &QPushButton::clicked, this, [this] { BntAddClick(); });
    connect(BntRemove, &QPushButton::clicked, this, [this] {
        RemoveSelectedImages();
        if (VaruzIrMView1->GetImageCount() == 0) {
            previewKey_ = QStringLiteral("*");
            TempVaruzIr->ClearImage();
            // The worker is stopped before the copy is cleared: a copy delivered later would bring
            // a removed picture back into the preview and its size into the layout.
            previewWorker_->Stop();
            previewPicture_->Clear();
            VaruzIrView1->ClearImage();
        }
    });
    connect(Button1, &QPushButton::clicked, this, [this] { PrintImageList(); });
    connect(Button2, &QPushButton::clicked, this, [this] { reject(); });
    connect(SelectionTimer, &QTimer::timeout, this, [this] { SelectionTimerTimer(); });
    connect(MViewScrollTimer, &QTimer::timeout, this, [this] {
        const int32_t dir = EdgeScrollDirection();
        // Each tick moves the strip by half a thumbnail, in the direction given by the pointer's
        // place at the edge.
        const int32_t step = VaruzIrMView1->ThumbWidth() / 2;
        const int32_t x = std::clamp(VaruzIrMView1->ViewX() + dir * step, 0, VaruzIrMView1->GetScrollLimitX());
        VaruzIrMView1->SetViewX(x);
        // The pointer may rest while the strip moves beneath it, and then no mouse event comes.
        // The drop position is worked out again from the cursor's place.
        const QPoint p = VaruzIrMView1->viewport()->mapFromGlobal(QCursor::pos());
        UpdateDropPosition(p.x(), p.y());
    });
}

void TPrintWindow::UpdateCaption()
{
    setWindowTitle(FormatPlaceholders(QString::fromLatin1(kCaption), QString::number(VaruzIrMView1->GetImageCount())));
}

void TPrintWindow::ShowMessage(const QString& text, int32_t type)
{
    TMyMessager box;
    box.ShowMessageBox(text, type, mbOK, 0, this);
}

// ---- Settings, units and reset ----

void TPrintWindow::showEvent(QShowEvent* e)
{
    // FormShow runs once, before the base class handles the event. FormActivate is queued with a
    // zero timer, so that it runs after control returns to the event loop and not inside the show
    // event.
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
    QDialog::showEvent(e);
    if (!activated_)
        QTimer::singleShot(0, this, [this] { FormActivate(); });
}

// Loads the settings into the controls, converting the lengths when the program's unit has changed
// since they were stored. The preview stays off throughout; FormActivate switches it on.
void TPrintWindow::FormShow()
{
    TProgramSettings& s = host_.Settings();
    previewEnabled_ = false;
    double factor = 1;
    if (s.DefaultUnit != s.Print_Unit) {
        s.Print_Unit = s.DefaultUnit;
        // Going from inch to cm, a stored margin of 300 is shown as 0.76 and written back as 760.
        // Unit 1 is cm; another value is treated as inch.
        factor = s.Print_Unit == 1 ? kCmPerInch : 1 / kCmPerInch;
    }
    {
        // With signals on, ComboBox2Change would run here and could convert fields that still hold
        // old values.
        const QSignalBlocker block(ComboBox2);
        ComboBox2->setCurrentIndex(s.Print_Unit == 1 ? 1 : 0);
    }
    // unitCm_ records the unit the fields' numbers are in, and must change together with them;
    // ComboBox2Change relies on it to tell whether to convert.
    unitCm_ = ComboBox2->currentIndex() == 1;
    UpdateUnitCaptions();
    const auto show = [](TMyDoubleEdit* e, int32_t stored, double f) { e->SetValue(StoredLengthToShown(stored, f)); };
    show(DEdit1, s.Print_Top, factor);
    show(DEdit2, s.Print_Left, factor);
    show(DEdit3, s.Print_Right, factor);
    show(DEdit4, s.Print_Bottem, factor);
    show(DEdit5, s.Print_CustomedWidth, factor);
    show(DEdit6, s.Print_CustomedHeight, factor);
    show(DEdit7, s.Print_GammaCorrection, 1);
    // Print_Unit already names the new unit, so the converted lengths must be stored as well.
    // Otherwise the next opening would read the old numbers as the new unit.
    if (factor != 1) {
        s.Print_Top = ShownLengthToStored(DEdit1->Value());
        s.Print_Left = ShownLengthToStored(DEdit2->Value());
        s.Print_Right = ShownLengthToStored(DEdit3->Value());
        s.Print_Bottem = ShownLengthToStored(DEdit4->Value());
        s.Print_CustomedWidth = ShownLengthToStored(DEdit5->Value());
        s.Print_CustomedHeight = ShownLengthToStored(DEdit6->Value());
    }
    ChkAspectRatio->setChecked(s.Print_AspectRatio);
    if (s.Print_Position >= 1 && s.Print_Position <= 9)
        SpeedButtons[s.Print_Position - 1]->setChecked(true);
    QRadioButton* modes[] = {ChkNormal, ChkFit, ChkStretch, ChkSpecified};
    // The order of the array is the numbering of SizeMode and of the stored setting: 0 normal, 1
    // fit, 2 stretch, 3 specified. A stored value outside that range falls back to normal.
    modes[s.Print_Size >= 0 && s.Print_Size <= 3 ? s.Print_Size : 0]->setChecked(true);
    // Called directly because a button that is already checked sends no signal: for mode 0 the
    // size fields would otherwise stay visible.
    ChkNormalClick();
    resize(ScaleByDpi(830), ScaleByDpi(580));
    // The move follows the resize, since rect() must already have the final size for the window to
    // be centred on its parent.
    if (QWidget* main = parentWidget())
        move(main->geometry().center() - rect().center());
}

// Completes the opening once, even when several calls were queued. The window is painted first,
// then the selected picture's copy is started, and then the preview is enabled. If the copy is
// still being made, printpreview returns and the arriving copy draws itself.
void TPrintWindow::FormActivate()
{
    if (activated_)
        return;
    repaint();
    VaruzIrMView1->setFocus();
    const int32_t selected = VaruzIrMView1->SelectedImage();
    if (selected >= 0)
        ShowPreviewOf(selected);
    previewEnabled_ = true;
    printpreview();
    // Set last, so that selections made during this method are still handled at once and not
    // through the timer.
    activated_ = true;
}

// Stores what the controls show, in the unit they show it. Lengths and gamma are kept as
// thousandths: 0.3 becomes 300.
void TPrintWindow::SavePrintSettings()
{
    TProgramSettings& s = host_.Settings();
    s.Print_Top = ShownLengthToStored(DEdit1->Value());
    s.Print_Left = ShownLengthToStored(DEdit2->Value());
    s.Print_Right = ShownLengthToStored(DEdit3->Value());
    s.Print_Bottem = ShownLengthToStored(DEdit4->Value());
    s.Print_GammaCorrection = ShownLengthToStored(DEdit7->Value());
    s.Print_CustomedWidth = ShownLengthToStored(DEdit5->Value());
    s.Print_CustomedHeight = ShownLengthToStored(DEdit6->Value());
    s.Print_AspectRatio = ChkAspectRatio->isChecked();
    s.Print_Position = PressedPosition();
    s.Print_Size = SizeMode();
    // Both units are set alike, so the next FormShow converts nothing unless DefaultUnit is
    // changed in between.
    s.Print_Unit = s.DefaultUnit = ComboBox2->currentIndex() == 1 ? 1 : 0;
    s.Print_Orientation = landscape_ ? 1 : 0;
    s.Print_AutoRotate = ChkAutoRotate->isChecked();
}

void TPrintWindow::UpdateUnitCaptions()
{
    const QString unit = ComboBox2->currentText();
    MarginsGroup->setTitle(QStringLiteral("Margins") + QStringLiteral(" (") + unit + QStringLiteral(") "));
    Label8->setText(unit);
}

void TPrintWindow::ComboBox2Change()
{
    // The earlier state is restored at the end instead of switching the preview on, because the
    // unit may change while the preview is meant to stay off.
    const bool was = previewEnabled_;
    previewEnabled_ = false;
    const bool cm = ComboBox2->currentIndex() == 1;
    if (cm != unitCm_) {
        const double f = cm ? kCmPerInch : 0.3937007874015748;
        for (TMyDoubleEdit* e : {DEdit1, DEdit2, DEdit3, DEdit4, DEdit5, DEdit6})
            e->SetValue(std::round(e->Value() * f * 100) / 100);
        unitCm_ = cm;
        UpdateUnitCaptions();
    }
    previewEnabled_ = was;
    printpreview();
}

// Puts the layout back to fixed values in inches with fit to page. The copies, the current-page
// choice and the aspect-ratio box are left as they are. The preview is off meanwhile, so the many
// changes draw once.
void TPrintWindow::BntResetClick()
{
    previewEnabled_ = false;
    for (TMyDoubleEdit* e : {DEdit1, DEdit2, DEdit3, DEdit4})
        e->SetValue(0.3);
    DEdit5->SetValue(6);
    DEdit6->SetValue(4);
    DEdit7->SetValue(1);
    {
        // Blocked so that the inch values just entered are not converted again; unitCm_ and the
        // captions are then brought in line by hand.
        const QSignalBlocker block(ComboBox2);
        ComboBox2->setCurrentIndex(0);
    }
    unitCm_ = false;
    UpdateUnitCaptions();
    SpeedButtons[4]->setChecked(true);
    ChkFit->setChecked(true);
    RadLandscape->setChecked(true);
    ChkAutoRotate->setChecked(true);
    previewEnabled_ = true;
    printpreview();
}

// The specified size and its aspect-ratio box show in mode 3 alone. Hidden fields keep their
// values, which are still saved and return when the mode is chosen again.
void TPrintWindow::ChkNormalClick()
{
    const bool specified = ChkSpecified->isChecked();
    for (QWidget* w : {static_cast<QWidget*>(Label5), static_cast<QWidget*>(Label8), static_cast<QWidget*>(DEdit5),
                       static_cast<QWidget*>(DEdit6), static_cast<QWidget*>(ChkAspectRatio)})
        w->setVisible(specified);
    printpreview();
}

int32_t TPrintWindow::PressedPosition() const
{
    for (int i = 0; i < 9; ++i)
        if (SpeedButtons[i]->isChecked())
            return i + 1;
    // Without a pressed button the picture is centred.
    return 5;
}

int32_t TPrintWindow::SizeMode() const
{
    // Normal is the remainder: 0 results when none of the other three is checked. These numbers
    // are what Print_Size stores.
    return ChkFit->isChecked() ? 1 : ChkStretch->isChecked() ? 2 : ChkSpecified->isChecked() ? 3 : 0;
}

// Shown lengths are divided by this to get inches: 2.54 cm / 2.54 = 1 inch. In inches the factor
// is 1.
double TPrintWindow::UnitFactor() const
{
    return ComboBox2->currentIndex() == 1 ? kCmPerInch : 1;
}

// ---- Printers ----

void TPrintWindow::FillPrinterList()
{
    // Raised before the clear and lowered after the index is set, so that none of the changes in
    // between reach Printer_ListChange, which itself calls this method.
    Printer_List->setProperty("filling", true);
    Printer_List->clear();
    Printer_List->addItems(printers_->Names());
    const int32_t current = printers_->CurrentIndex();
    // When no printer is reported as current (a negative index), the first entry is shown.
    Printer_List->setCurrentIndex(current >= 0 ? current : 0);
    Printer_List->setProperty("filling", false);
}

void TPrintWindow::SelectPrinter(int32_t index)
{
    printers_->Select(index, landscape_);
}

void TPrintWindow::Printer_ListChange()
{
    const int32_t index = Printer_List->currentIndex();
    // An empty list has index -1: then no printer is selected, but the list and the preview are
    // still brought up to date.
    if (index >= 0) {
        SelectPrinter(index);
        if (Button1->isEnabled())
            Button1->setFocus();
    }
    FillPrinterList();
    printpreview();
}

// The dialog works on the printer itself. Its orientation is then copied to the radio buttons,
// whose handlers set landscape_; without this step the next preview would impose the window's old
// orientation on the printer.
void TPrintWindow::BntSetupClick()
{
    QPageSetupDialog setup(&Printer(), this);
    setup.exec();
    (printers_->Landscape() ? RadLandscape : RadPortrait)->setChecked(true);
    FillPrinterList();
    printpreview();
    if (Button1->isEnabled())
        Button1->setFocus();
}

void TPrintWindow::BntRefreshClick()
{
    // The flag covers the clear and the refresh, so the single call of Printer_ListChange below
    // does the selecting and drawing, with or without printers found.
    Printer_List->setProperty("filling", true);
    Printer_List->clear();
    printers_->Refresh();
    Printer_List->setProperty("filling", false);
    if (printers_->Count() > 0) {
        FillPrinterList();
    } else {
        ShowMessage(QStringLiteral("Printer not found !"), mtError);
    }
    Printer_ListChange();
}

// ---- Layout and preview ----

void TPrintWindow::TurnPreview(bool wanted)
{
    // The wish is judged on the picture as it is now: a turned picture that the paper no longer
    // suits is turned back.
    if (wanted) {
        // rotation_ is either 0 or -90. A 3000 x 2000 picture on portrait paper turns to -90 and
        // is then judged as 2000 x 3000, which suits; on changing to landscape that tall shape is
        // wanted turned again, and goes back to 0.
        previewPicture_->Turn(rotation_ == 0 ? -90 : 90);
        rotation_ = rotation_ == 0 ? -90 : 0;
    } else if (!ChkAutoRotate->isChecked() && rotation_ == -90) {
        previewPicture_->Turn(90);
        rotation_ = 0;
    }
}

// Turns the full page picture in TempVaruzIr, unlike TurnPreview, which turns the small copy.
void TPrintWindow::TurnPicture(double angle)
{
    TVaruzIrProc proc;
    proc.AttachIEBitmap(TempVaruzIr->GetIEBitmap());
    proc.Rotate(angle, false, 0, 0xFFFFFF);
    TIOParamsVals& p = TempVaruzIr->GetIO()->Params();
    // The two resolutions change places with the sides: 600 x 300 dpi becomes 300 x 600. Without
    // the swap, a picture with unequal resolutions would be printed in the wrong proportions. The
    // view and its I/O parameters both hold them, so both are changed.
    const int32_t dx = p.DPIX;
    p.SetDpiX(p.DPIY);
    p.SetDpiY(dx);
    TempVaruzIr->SetDpi(TempVaruzIr->DpiY(), TempVaruzIr->DpiX());
    TempVaruzIr->Update();
}

// Gathers the layout from the controls in inches. It is no mere reader: it may turn the preview
// copy or the page in TempVaruzIr. The order matters: the sides are measured, the turn is decided
// and made, the sides are measured again, and then the specified box is fitted to them.
TPrintWindow::TLayout TPrintWindow::CurrentLayout(bool forPreview)
{
    TLayout l;
    const int32_t button = PressedPosition();
    l.Vertical = VerticalPositionOfButton(button);
    l.Horizontal = HorizontalPositionOfButton(button);
    l.SizeMode = SizeMode();
    const double f = UnitFactor();
    l.Top = DEdit1->Value() / f;
    l.Left = DEdit2->Value() / f;
    l.Right = DEdit3->Value() / f;
    l.Bottom = DEdit4->Value() / f;
    l.Width = DEdit5->Value() / f;
    l.Height = DEdit6->Value() / f;
    // The preview lays out the picture its copy was made of, as it came while the copy is
    // turned; printing the page in TempVaruzIr.
    TIEBitmap* b = TempVaruzIr->GetIEBitmap();
    // For the preview these are the full picture's sides, not those of the copy of at most 1600
    // pixels, so that the preview is laid out as the print will be.
    const int32_t w = forPreview ? previewPicture_->Width() : b->Width();
    const int32_t h = forPreview ? previewPicture_->Height() : b->Height();
    const int32_t dpiX = forPreview ? previewPicture_->DpiX() : TempVaruzIr->DpiX();
    const int32_t dpiY = forPreview ? previewPicture_->DpiY() : TempVaruzIr->DpiY();
    const auto measure = [&](bool turned) {
        l.ImageWidth = turned ? h : w;
        l.ImageHeight = turned ? w : h;
        l.ImageDpiX = turned ? dpiY : dpiX;
        l.ImageDpiY = turned ? dpiX : dpiY;
    };
    // The preview copy may still be turned from the last call, so its current orientation is what
    // the new decision is based on.
    measure(forPreview && rotation_ != 0);
    const bool wanted = AutoRotateWanted(ChkAutoRotate->isChecked(), l.SizeMode, l.Width, l.Height, l.ImageWidth,
                                         l.ImageHeight, landscape_);
    if (forPreview) {
        TurnPreview(wanted);
        measure(rotation_ != 0);
    } else if (wanted) {
        // Each page is loaded afresh, so it is turned once.
        TurnPicture(-90);
        l.ImageWidth = b->Width();
        l.ImageHeight = b->Height();
        l.ImageDpiX = TempVaruzIr->DpiX();
        l.ImageDpiY = TempVaruzIr->DpiY();
    }
    if (ChkAspectRatio->isChecked() && l.SizeMode == 3)
        KeepAspectRatio(l.ImageWidth, l.ImageHeight, l.Width, l.Height);
    l.Gamma = std::clamp(DEdit7->Value(), 0.0, 100.0);
    return l;
}

// Lays out the current copy, settles what normal size means on this paper, has the page drawn into
// an image and puts that into the preview view. It returns without drawing while the preview is
// off or a copy is being made, so it may be called after any change.
void TPrintWindow::printpreview()
{
    // While the picture's copy is made, the preview is drawn once it comes.
    if (!previewEnabled_ || previewWorker_->Running())
        return;
    if (previewPicture_->IsEmpty()) {
        previewKey_ = QStringLiteral("*");
        VaruzIrView1->ClearImage();
        return;
    }
    try {
        TLayout l = CurrentLayout(true);
        // The field allows 0; the drawing receives a small positive gamma in its place.
        if (l.Gamma == 0)
            l.Gamma = 0.0001;
        // The printer must have the window's orientation before its width and height are read
        // below, since these swap with it.
        if (landscape_ != printers_->Landscape())
            SelectPrinter(Printer_List->currentIndex());
        QPrinter& printer = Printer();
        if (l.SizeMode == 0) {
            TPrintPreviewPicture& p = *previewPicture_;
            // A resolution of 1 or less is taken as 96, in the picture itself so that it lasts for
            // later previews. The layout was filled before this, so its values are set again,
            // swapped while the copy is turned.
            if (p.DpiX() <= 1 || p.DpiY() <= 1) {
                p.SetDpi(p.DpiX() <= 1 ? 96 : p.DpiX(), p.DpiY() <= 1 ? 96 : p.DpiY());
                l.ImageDpiX = rotation_ != 0 ? p.DpiY() : p.DpiX();
                l.ImageDpiY = rotation_ != 0 ? p.DpiX() : p.DpiY();
            }
            if (ExceedsPrintableArea(l.ImageWidth, l.ImageHeight, l.ImageDpiX, l.ImageDpiY, printer.width(),
                                     printer.height(), printer.logicalDpiX(), printer.logicalDpiY(), l.Left, l.Top,
                                     l.Right, l.Bottom)) {
                // Too large for the printable area at its own resolution, so the preview shows it
                // fitted to the page.
                l.SizeMode = 1;
            } else {
                // The reduced copy is placed at the size the whole picture has at its resolution.
                l.SizeMode = 3;
                // 3000 x 2000 pixels at 300 dpi become a specified size of 10 x 6.67 inches. The
                // divisions rely on the resolutions having been raised above 1 just before.
                l.Width = double(l.ImageWidth) / l.ImageDpiX;
                l.Height = double(l.ImageHeight) / l.ImageDpiY;
            }
        }
        QImage page;
        PreviewPrintImage(previewPicture_->IO(), page, VaruzIrView1->GetClientWidthExt(),
                          VaruzIrView1->GetClientHeightExt(), &printer, l.Left, l.Top, l.Right, l.Bottom, l.Vertical,
                          l.Horizontal, l.SizeMode, l.Width, l.Height, l.Gamma);
        CopyToBitmap(page, *VaruzIrView1->GetIEBitmap());
        VaruzIrView1->UpdateNoInvalidate();
        VaruzIrView1->RedrawView();
    } catch (const EPlinderError& e) {
        // A failure is logged and goes no further, so it costs this one preview; the next change
        // of a control tries again.
        qCWarning(lcOutput) << "preview failed:" << e.what();
    } catch (const std::bad_alloc&) {
        qCWarning(lcOutput) << "preview failed: out of memory";
    }
}

void TPrintWindow::ShowPreviewOf(int32_t index)
{
    if (index < 0 || index >= VaruzIrMView1->GetImageCount())
        return;
    const QString name = VaruzIrMView1->GetImageFileName(index);
    // Selecting the same file again, or a second entry of it in the strip, keeps the copy already
    // there or on its way.
    if (name == previewKey_)
        return;
    previewKey_ = name;
    // The new copy arrives unturned, so the turn of the previous one must not be carried over.
    rotation_ = 0;
    StartPreviewPicture(name);
}

// Gets the reduced copy of a file made in the background. The viewer's own picture is borrowed
// when possible; otherwise the file is loaded into TempVaruzIr here and its bitmap handed to the
// worker. Both ways end in the same callback, which adopts the copy and draws.
void TPrintWindow::StartPreviewPicture(const QString& fileName)
{
    // Builds that callback with the full picture's size and resolution, which the copy cannot tell
    // once it has been reduced.
    const auto ready = [this](int32_t w, int32_t h, int32_t dpiX, int32_t dpiY) {
        return [this, w, h, dpiX, dpiY](std::unique_ptr<TIEBitmap> copy) {
            previewPicture_->Adopt(std::move(copy), w, h, dpiX, dpiY);
            // Done before printpreview, which may turn the copy: the thumbnails get the picture
            // upright.
            FillMissingThumbnails();
            VaruzIrView1->Update();
            // A job under way draws on the printer: the preview waits for its end.
            if (!printing_)
                printpreview();
        };
    };
    // Cleared before the work starts, so the former picture is not laid out under the new name if
    // no copy comes.
    previewPicture_->Clear();
    // The viewer's picture is read where it is; a file is read here and reduced on the worker.
    if (UsesViewerImage(fileName, true)) {
        const TPictureLoan loan = host_.LendViewerImage({});
        // Id 0 means nothing was lent, and the code goes on to load the picture as it does a file.
        if (loan.Id != 0) {
            previewWorker_->Start(
                [pixels = loan.Pixels, area = loan.Area](const std::atomic<bool>& stop) {
                    return TPrintPreviewPicture::Reduce(*pixels, area, stop);
                },
                ready(loan.Area.width(), loan.Area.height(), loan.DpiX, loan.DpiY),
                [this, id = loan.Id] { host_.ReturnViewerImage(id); });
            return;
        }
    }
    LoadPrintImage(fileName, 1, true);
    // Read before the bitmap is taken out of the view, while view and picture still belong
    // together.
    const int32_t dpiX = TempVaruzIr->DpiX(), dpiY = TempVaruzIr->DpiY();
    // The worker owns what it reads: the page printed next goes into TempVaruzIr meanwhile.
    std::shared_ptr<TIEBitmap> source = TempVaruzIr->TakeBitmap();
    // When the view gives no bitmap away, the worker gets a copy, so the view can be loaded anew
    // without touching what is being read.
    if (!source) {
        source = std::make_shared<TIEBitmap>();
        source->Assign(TempVaruzIr->GetIEBitmap());
    }
    const QRect whole(0, 0, source->Width(), source->Height());
    previewWorker_->Start(
        [source, whole](const std::atomic<bool>& stop) { return TPrintPreviewPicture::Reduce(*source, whole, stop); },
        ready(whole.width(), whole.height(), dpiX, dpiY), {});
}

// Entries of the shown file that have no thumbnail yet take the preview copy, which spares another
// load. A file listed several times has all its empty entries filled; existing thumbnails stay.
void TPrintWindow::FillMissingThumbnails()
{
    if (previewPicture_->IsEmpty())
        return;
    for (int32_t i = 0; i < VaruzIrMView1->GetImageCount(); ++i)
        if (!VaruzIrMView1->HasImage(i) && VaruzIrMView1->GetImageFileName(i) == previewKey_)
            VaruzIrMView1->SetImage(i, &previewPicture_->Bitmap());
}

// ---- Closing ----

void TPrintWindow::reject()
{
    // While printing, Cancel ends the job at the next picture instead of closing.
    if (printing_) {
        cancel_ = true;
        return;
    }
    // During a drag the first Cancel or Escape ends the drag; a second one closes the window.
    if (dragging_) {
        EndGridDrag();
        return;
    }
    QDialog::reject();
}

// QDialog::reject ends up here as well, so the layout is remembered even when nothing was printed.
// The timers and the worker are stopped first, because their handlers use this window's views and
// must not start work in one that is closing.
void TPrintWindow::done(int r)
{
    SelectionTimer->stop();
    MViewScrollTimer->stop();
    previewWorker_->Stop();
    SavePrintSettings();
    QDialog::done(r);
}

void TPrintWindow::keyPressEvent(QKeyEvent* e)
{
    // Escape takes the same way as the Cancel button, so it too ends a job or a drag before it
    // closes the window.
    if (e->key() == Qt::Key_Escape) {
        reject();
        return;
    }
    QDialog::keyPressEvent(e);
}

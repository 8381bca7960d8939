/*
 * Lets the user tune a format's save options while watching their effect: the picture is encoded
 * into memory with the chosen values, the size is shown, and the bytes are decoded again into the
 * right-hand view. Edits go from the controls into fWorking through the per-format change
 * handlers, which start UpdateTimer, and its timeout runs UpdatePreview. The record behind Params
 * is read when a page is shown and written when OK is pressed. Params, the source and the page set
 * must be in place before the dialog is shown, because the first show queues FormActivate, and no
 * preview is made before that has run. fIgnoreChanges silences the handlers while code sets the
 * controls, and fSyncState does the same for the two views that copy each other's zoom and scroll.
 */
#include "dialogs/SaveOptionsDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <new>

#include "codecs/JpegMetadata.h"
#include "dialogs/DialogsLog.h"
#include "io/IEFormats.h"
#include "imaging/AlphaChecks.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "io/ImageIO.h"
#include "platform/core/Streams.h"
#include "views/ImageView.h"

namespace {

std::filesystem::path ToPath(const std::string& utf8)
{
    return std::filesystem::path(utf8);
}

// Percentages in ascending order. NextZoomUp takes the first one above the current zoom and
// NextZoomDown the last one below it, so a new step must be put in its sorted place.
constexpr double kZoomSteps[] = {2,   5,   10,  15,  20,  30,  40,   50,   60,   80,   100,
                                 125, 150, 175, 200, 300, 500, 700, 1000, 2000, 3000, 5000};

// A 24-bit picture this large no longer gets its whole size reserved up front.
constexpr int64_t kPresizeLimit = 150000000;

// Many handlers store the current index in fWorking as it is, so the order of the captions carries
// meaning: moving an item changes which option it selects. The parent may be null here, since
// row() in BuildPages gives each control its tab sheet as parent.
QComboBox* Combo(QWidget* parent, std::initializer_list<const char*> items)
{
    auto* c = new QComboBox(parent);
    for (const char* i : items)
        c->addItem(QString::fromLatin1(i));
    return c;
}

// An index outside the list, such as -1 or a value the list does not offer, leaves the selection
// as it was. The function blocks no signals itself; ShowWorkingOptions sets fIgnoreChanges around
// its calls.
void SetIndexQuiet(QComboBox* c, int index)
{
    if (index >= 0 && index < c->count())
        c->setCurrentIndex(index);
}

}  // namespace

// ---- TVaruzIrTrackBar ----

TVaruzIrTrackBar::TVaruzIrTrackBar(QWidget* parent) : TTobrelTrackBar(parent)
{
    setOrientation(Qt::Horizontal);
    setTickPosition(QSlider::NoTicks);
}

// Accepting the event without acting on it ends it here; an ignored one would be passed on to the
// parent widget.
void TVaruzIrTrackBar::contextMenuEvent(QContextMenuEvent* e)
{
    // A long press of pen or touch is a press, never a right click.
    e->accept();
}

// ---- TfIOPreviews ----

TfIOPreviews::TfIOPreviews(QWidget* owner) : QDialog(owner), fEncoded(std::make_unique<TMemoryStream>())
{
    setWindowTitle(QStringLiteral("File Format Options"));
    // Pages and views come first because the layouts below place PageControl1 and the three views.
    BuildPages();
    BuildViews();

    auto* root = new QHBoxLayout(this);
    root->addWidget(PageControl1);
    auto* right = new QVBoxLayout;
    root->addLayout(right, 1);

    auto* captions = new QHBoxLayout;
    Label1 = new QLabel(QStringLiteral("Before"), this);
    Label2 = new QLabel(QStringLiteral("After"), this);
    ZoomLabel = new QLabel(QStringLiteral("100%"), this);
    captions->addWidget(Label1, 1, Qt::AlignHCenter);
    captions->addWidget(ZoomLabel, 0, Qt::AlignHCenter);
    captions->addWidget(Label2, 1, Qt::AlignHCenter);
    right->addLayout(captions);

    auto* viewRow = new QHBoxLayout;
    auto* leftHolder = new QWidget(this);
    auto* leftGrid = new QGridLayout(leftHolder);
    leftGrid->setContentsMargins(0, 0, 0, 0);
    VaruzIr1->setParent(leftHolder);
    VaruzIr3->setParent(leftHolder);
    // The compare view lies exactly over the before view.
    leftGrid->addWidget(VaruzIr1, 0, 0);
    leftGrid->addWidget(VaruzIr3, 0, 0);
    viewRow->addWidget(leftHolder, 1);
    VaruzIr2->setParent(this);
    viewRow->addWidget(VaruzIr2, 1);
    right->addLayout(viewRow, 1);

    auto* buttons = new QHBoxLayout;
    auto tool = [&](const char* text, const char* hint) {
        auto* b = new QToolButton(this);
        b->setText(QString::fromLatin1(text));
        b->setToolTip(QString::fromLatin1(hint));
        buttons->addWidget(b);
        return b;
    };
    BntOriginalSize = tool("1:1", "Actual Size");
    BestFit = tool("Fit", "Fit to Window");
    BntZoomIn = tool("+", "Zoom In");
    BntZoomOut = tool("-", "Zoom Out");
    BntOverPreview = tool("<>", "");
    BntOverPreview->setToolTip(QStringLiteral("Hold down this button to\npreview the result in the\n"
                                              "left-hand-side window.\n\nThis helps to identify any\n"
                                              "image degradation the\nparameters might introduce\n"
                                              "in the saving process."));
    BntLargePreview1 = tool("Full Screen Compare", "Full Screen Compare");
    BntLargePreview2 = tool("[ ]", "");
    BntLargePreview2->setToolTip(BntLargePreview1->text());
    buttons->addStretch(1);
    right->addLayout(buttons);

    auto* sizes = new QGridLayout;
    sizes->addWidget(new QLabel(QStringLiteral("Original file size:"), this), 0, 0);
    SizeBefore = new QLabel(QStringLiteral("---"), this);
    sizes->addWidget(SizeBefore, 0, 1);
    sizes->addWidget(new QLabel(QStringLiteral("New file size:"), this), 1, 0);
    SizeAfter = new QLabel(QStringLiteral("---"), this);
    sizes->addWidget(SizeAfter, 1, 1);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    sizes->addWidget(ProgressBar1, 2, 0, 1, 2);
    right->addLayout(sizes);

    Tips = new QLabel(QStringLiteral("Tips:\n\n- Scroll mouse wheel to zoom in / out\n\n"
                                     "- Double click on the images for Full Screen comparison"),
                      this);
    right->addWidget(Tips);
    auto* bottom = new QHBoxLayout;
    BntReset = new QPushButton(QStringLiteral("Reset"), this);
    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button2 = new QPushButton(QStringLiteral("Cancel"), this);
    Button1->setDefault(true);
    bottom->addWidget(BntReset);
    bottom->addStretch(1);
    bottom->addWidget(Button1);
    bottom->addWidget(Button2);
    right->addLayout(bottom);

    // The timer is single-shot and restarted by each change, so a run of quick edits ends in one
    // encoding after the last of them. A timeout that arrives while the dialog is hidden does
    // nothing.
    UpdateTimer = new QTimer(this);
    UpdateTimer->setSingleShot(true);
    connect(UpdateTimer, &QTimer::timeout, this, [this] {
        if (isVisible())
            UpdatePreview();
    });
    connect(BntReset, &QPushButton::clicked, this, [this] { BntResetClick(); });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { reject(); });
    connect(BntOriginalSize, &QToolButton::clicked, this, [this] { BntOriginalSizeClick(); });
    connect(BestFit, &QToolButton::clicked, this, [this] { BestFitClick(); });
    connect(BntLargePreview1, &QToolButton::clicked, this, [this] { ShowFullCompare(); });
    connect(BntLargePreview2, &QToolButton::clicked, this, [this] { ShowFullCompare(); });
    // These three act on the press of the mouse button and not on a click, so they go through
    // eventFilter; BntOverPreview needs the release as well, to take the overlay away again.
    for (QToolButton* b : {BntZoomIn, BntZoomOut, BntOverPreview})
        b->installEventFilter(this);
    // Hiding tabs and choosing the first page also change the current tab. Until fActivated is set
    // those changes are ignored, and FormActivate calls PageControl1Change once itself.
    connect(PageControl1, &QTabWidget::currentChanged, this, [this] {
        if (fActivated)
            PageControl1Change();
    });
    // Holding BntOverPreview puts another text into Label1, so the first text is kept here for the
    // release and for the full comparison.
    fBeforeCaption = Label1->text();
    resize(773, 538);
}

// The bitmap shown in VaruzIr1 belongs to the caller, so the view lets go of it before it is
// destroyed.
TfIOPreviews::~TfIOPreviews()
{
    UpdateTimer->stop();
    VaruzIr1->AttachBitmap(nullptr);
}

// Builds one tab per format. ActivePage casts the tab index straight to TSaveOptionsPage, so the
// captions must stand in the order of that enum, and a page number passed to row() is the same
// index.
void TfIOPreviews::BuildPages()
{
    PageControl1 = new QTabWidget(this);
    PageControl1->setMinimumWidth(250);
    const char* captions[] = {"JPEG", "TIFF", "GIF", "BMP", "PCX", "PNG", "TGA", "JPEG2000"};
    QGridLayout* grids[kSaveOptionsPageCount];
    for (int i = 0; i < kSaveOptionsPageCount; ++i) {
        TabSheets[i] = new QWidget(PageControl1);
        grids[i] = new QGridLayout(TabSheets[i]);
        // Row 9 lies below the last row used on each page and takes the spare height, which keeps
        // the controls together at the top.
        grids[i]->setRowStretch(9, 1);
        PageControl1->addTab(TabSheets[i], QString::fromLatin1(captions[i]));
    }
    // The caption goes into column 0 and the control into column 1. A null caption leaves column 0
    // empty and returns null. The label is returned for the TIFF page, which enables and disables
    // two of its captions together with their lists.
    auto row = [&](int page, int r, const char* caption, QWidget* control) {
        QLabel* l = nullptr;
        if (caption) {
            l = new QLabel(QString::fromLatin1(caption), TabSheets[page]);
            grids[page]->addWidget(l, r, 0);
        }
        control->setParent(TabSheets[page]);
        grids[page]->addWidget(control, r, 1);
        return l;
    };
    auto check = [&](const char* caption) { return new QCheckBox(QString::fromLatin1(caption)); };

    // JPEG
    TrackBar13 = new TVaruzIrTrackBar;
    TrackBar13->setRange(1, 100);
    Edit22 = new QLineEdit;
    // The field accepts 0 although the bar starts at 1. Edit22Change treats such a value as not
    // yet finished and leaves the bar where it is.
    Edit22->setValidator(new QIntValidator(0, 100, Edit22));
    ComboBox13 = Combo(nullptr, {"RGB", "GrayScale", "YCbCr", "CMYK", "YCbCrK"});
    ComboBox1 = Combo(nullptr, {"Disabled (Better Quality)", "Medium", "High (Smaller File Size)"});
    CheckBox2 = check("Optimize Huffman table:");
    CheckBox3 = check("Progressive:");
    OriginalQuality = new QLabel;
    row(0, 0, "Quality:", TrackBar13);
    row(0, 1, nullptr, Edit22);
    row(0, 2, "Photometric:", ComboBox13);
    row(0, 3, "Color Subsampling:", ComboBox1);
    row(0, 4, nullptr, CheckBox2);
    row(0, 5, nullptr, CheckBox3);
    row(0, 6, nullptr, OriginalQuality);
    OriginalQuality->hide();
    // TIFF
    ComboBox2 = new QComboBox;
    ComboBox3 = Combo(nullptr, {"WhiteIsZero/Gray", "BlackIsZero/Gray", "RGB", "RGBPalette", "TranspMask", "CMYK",
                                "YCbCr", "CIELab"});
    ComboBox4 = Combo(nullptr, {"B/W", "16", "256", "24-bit"});
    // This list is still empty here. FillTiffCompressionList fills it in FormActivate, since one
    // of its entries depends on whether LZW can be written.
    row(1, 0, "Compression:", ComboBox2);
    Label3 = row(1, 1, "Photometric:", ComboBox3);
    Label4 = row(1, 2, "Colors:", ComboBox4);
    // GIF
    ComboBox5 = Combo(nullptr, {"B/W", "4", "8", "16", "32", "64", "128", "256"});
    CheckBox5 = check("Interlaced:");
    row(2, 0, "Colors:", ComboBox5);
    row(2, 1, nullptr, CheckBox5);
    // BMP
    ComboBox6 = Combo(nullptr, {"UNCOMPRESSED", "RLE"});
    ComboBox7 = Combo(nullptr, {"B/W", "16", "256", "24-bit", "32-bit"});
    row(3, 0, "Compression:", ComboBox6);
    row(3, 1, "Colors:", ComboBox7);
    // PCX
    ComboBox8 = Combo(nullptr, {"UNCOMPRESSED", "RLE"});
    ComboBox9 = Combo(nullptr, {"B/W", "16", "256", "24-bit"});
    row(4, 0, "Compression:", ComboBox8);
    row(4, 1, "Colors:", ComboBox9);
    // PNG
    ComboBox10 = Combo(nullptr, {"B/W", "256", "24-bit"});
    CheckBox6 = check("Interlaced:");
    ComboBox11 = Combo(nullptr, {"None", "Sub", "Paeth"});
    ComboBox12 = Combo(nullptr, {"None", "1", "2", "3", "4", "5", "6", "7", "8", "Max"});
    row(5, 0, "Colors:", ComboBox10);
    row(5, 1, nullptr, CheckBox6);
    row(5, 2, "Filter:", ComboBox11);
    row(5, 3, "Compression level:", ComboBox12);
    // TGA
    ComboBox14 = Combo(nullptr, {"B/W", "256", "24-bit"});
    CheckBox1 = check("Compression:");
    row(6, 0, "Colors:", ComboBox14);
    row(6, 1, nullptr, CheckBox1);
    // JPEG 2000
    TrackBar1 = new TVaruzIrTrackBar;
    // The bar and the field hold the rate in thousandths: 250 on the bar is a J2000Rate of 0.25.
    TrackBar1->setRange(0, 1000);
    Edit15 = new QLineEdit;
    Edit15->setValidator(new QIntValidator(0, 1000, Edit15));
    ComboBox15 = Combo(nullptr, {"GrayScale", "RGB", "YCbCr"});
    row(7, 0, "Rate:", TrackBar1);
    row(7, 1, nullptr, Edit15);
    row(7, 2, "Photometric:", ComboBox15);

    // The connections are made after the items and ranges are set, so filling the controls above
    // calls no handler. The sender is passed on because JpegChanged picks its delay and the focus
    // by it.
    auto jpeg = [this](QObject* sender) {
        if (!fIgnoreChanges)
            JpegChanged(sender);
    };
    connect(TrackBar13, &QSlider::valueChanged, this, [=, this] { jpeg(TrackBar13); });
    connect(ComboBox13, &QComboBox::currentIndexChanged, this, [=, this] { jpeg(ComboBox13); });
    connect(ComboBox1, &QComboBox::currentIndexChanged, this, [=, this] { jpeg(ComboBox1); });
    connect(CheckBox2, &QCheckBox::toggled, this, [=, this] { jpeg(CheckBox2); });
    connect(CheckBox3, &QCheckBox::toggled, this, [=, this] { jpeg(CheckBox3); });
    connect(Edit22, &QLineEdit::textChanged, this, [this] {
        if (!fIgnoreChanges)
            Edit22Change();
    });
    // The sender matters here: TiffChanged adapts the colours to a newly picked photometric, or
    // the photometric to newly picked colours.
    for (QComboBox* c : {ComboBox2, ComboBox3, ComboBox4})
        connect(c, &QComboBox::currentIndexChanged, this, [this, c] {
            if (!fIgnoreChanges)
                TiffChanged(c);
        });
    // The handlers for GIF, BMP, PCX, PNG and TGA test fIgnoreChanges themselves, so their
    // connections carry no test of their own.
    connect(ComboBox5, &QComboBox::currentIndexChanged, this, [this] { GifChanged(); });
    connect(CheckBox5, &QCheckBox::toggled, this, [this] { GifChanged(); });
    for (QComboBox* c : {ComboBox6, ComboBox7})
        connect(c, &QComboBox::currentIndexChanged, this, [this] { BmpChanged(); });
    for (QComboBox* c : {ComboBox8, ComboBox9})
        connect(c, &QComboBox::currentIndexChanged, this, [this] { PcxChanged(); });
    for (QComboBox* c : {ComboBox10, ComboBox11, ComboBox12})
        connect(c, &QComboBox::currentIndexChanged, this, [this] { PngChanged(); });
    connect(CheckBox6, &QCheckBox::toggled, this, [this] { PngChanged(); });
    connect(ComboBox14, &QComboBox::currentIndexChanged, this, [this] { TgaChanged(); });
    connect(CheckBox1, &QCheckBox::toggled, this, [this] { TgaChanged(); });
    // A dragged bar sends many values in a row and asks for the long delay, while a choice in the
    // photometric list is final at once and takes the short one.
    connect(TrackBar1, &QSlider::valueChanged, this, [this] {
        if (!fIgnoreChanges)
            J2000Changed(false, true);
    });
    connect(ComboBox15, &QComboBox::currentIndexChanged, this, [this] {
        if (!fIgnoreChanges)
            J2000Changed(false, false);
    });
    connect(Edit15, &QLineEdit::textChanged, this, [this] {
        if (!fIgnoreChanges)
            Edit15Change();
    });
}

// VaruzIr1 shows the source and VaruzIr2 the decoded result. VaruzIr3 stays hidden until
// BntOverPreview is held and then covers the first view with the result; it gets no handlers, so
// it takes no part in the synchronising.
void TfIOPreviews::BuildViews()
{
    auto make = [this] {
        auto* v = new TVaruzIrView(this);
        v->SetBackground(0xC8C8C8);
        v->SetCursor(crMyOpenHand);
        v->SetMouseInteract({miScroll});
        v->SetEnableAlphaChannel(true);
        v->SetScrollBarsAlwaysVisible(true);
        v->MouseWheelParams().WheelAction = 0;
        v->SetChessboardStyle(12, Qt::SolidPattern);
        v->ClearImage();
        return v;
    };
    VaruzIr1 = make();
    VaruzIr2 = make();
    VaruzIr3 = make();
    VaruzIr3->hide();
    for (TVaruzIrView* v : {VaruzIr1, VaruzIr2}) {
        v->OnMouseWheel = [this](TVaruzIrView* s, TIEShiftState, int32_t delta, QPoint, bool& handled) {
            delta > 0 ? ZoomIn(s) : ZoomOut(s);
            handled = true;
        };
        v->OnKeyDown = [this](TVaruzIrView* s, int32_t& key, TIEShiftState shift) { ViewKeyDown(s, key, shift); };
        // The comparison is queued for the next turn of the event loop, so the view's own mouse
        // handling has returned before it starts. The middle button below does the same.
        v->OnDblClick = [this](TVaruzIrView*) { QTimer::singleShot(0, this, [this] { ShowFullCompare(); }); };
        v->OnMouseDown = [this](TVaruzIrView*, Qt::MouseButton b, TIEShiftState, int32_t, int32_t) {
            if (b == Qt::MiddleButton)
                QTimer::singleShot(0, this, [this] { ShowFullCompare(); });
        };
        // Moving the mouse over a view gives it the focus, so the zoom keys reach ViewKeyDown
        // without a click. Nothing is focused while another window is active.
        v->OnMouseMove = [this](TVaruzIrView* s, TIEShiftState, int32_t, int32_t) {
            BntOverPreview->setAttribute(Qt::WA_AlwaysShowToolTips, true);
            if (isActiveWindow() && !s->hasFocus())
                s->setFocus();
        };
    }
    // fSyncState is 1 while the left view leads and 2 while the right one does. SyncViews changes
    // the other view, whose handler then sees the state and does not copy back; without it the two
    // would keep calling each other. ShowZoom runs in both cases, so the label also follows a zoom
    // made on the right.
    VaruzIr1->OnViewChange = [this](TVaruzIrView*, int32_t) {
        if (!fActivated)
            return;
        if (fSyncState != 2) {
            fSyncState = 1;
            SyncViews(VaruzIr1, VaruzIr2);
            fSyncState = 0;
        }
        ShowZoom();
    };
    VaruzIr2->OnViewChange = [this](TVaruzIrView*, int32_t) {
        if (!fActivated || fSyncState == 1)
            return;
        fSyncState = 2;
        SyncViews(VaruzIr2, VaruzIr1);
        fSyncState = 0;
    };
}

// The bitmap is borrowed and must stay alive until another one, or null, is set. With a null
// source UpdatePreview returns without doing anything.
void TfIOPreviews::SetSource(TIEBitmap* bitmap)
{
    fSource = bitmap;
    VaruzIr1->AttachBitmap(bitmap);
    VaruzIr1->Update();
}

// Params must be set before this call, because ppAUTO adds the page that belongs to its FILETYPE.
// With ppAUTO and ioPNG the set becomes ppAUTO | ppPNG and the result is true; with a type that
// has no page just ppAUTO is left and the result is false, which tells the caller that there is
// nothing to show.
bool TfIOPreviews::SetPreviewParams(uint16_t pages)
{
    fPages = pages;
    if ((pages & ppAUTO) && Params) {
        switch (Params->FILETYPE) {
        case ioTIFF: fPages |= ppTIFF; break;
        case ioGIF: fPages |= ppGIF; break;
        case ioJPEG: fPages |= ppJPEG; break;
        case ioPCX: fPages |= ppPCX; break;
        case ioBMP: fPages |= ppBMP; break;
        case ioPNG: fPages |= ppPNG; break;
        case ioTGA: fPages |= ppTGA; break;
        case ioJP2: case ioJ2K: fPages |= ppJ2000; break;
        default: break;
        }
    }
    return fPages != ppAUTO;
}

// The tab widget reports -1 when it has no current tab; this is raised to 0, so the cast yields a
// valid page.
TSaveOptionsPage TfIOPreviews::ActivePage() const
{
    return TSaveOptionsPage(std::max(0, PageControl1->currentIndex()));
}

bool TfIOPreviews::LzwAvailable() const
{
    return IETiffLzwCompressHook != nullptr;
}

// With LZW the list has LZW at index 5, JPEG at 6, PACKBITS at 7 and ZIP at 8; without it JPEG
// moves up to 5 and the others follow. For that reason the two conversions between index and
// compression are given the same LzwAvailable() answer as this list.
void TfIOPreviews::FillTiffCompressionList()
{
    // Clearing and filling the list changes its current index and would call TiffChanged. The old
    // flag is restored instead of being set to false, so this also works inside a caller that has
    // already silenced the handlers.
    const bool was = fIgnoreChanges;
    fIgnoreChanges = true;
    ComboBox2->clear();
    for (const char* s : {"UNCOMPRESSED", "CCITT1D", "G3FAX1D", "G3FAX2D", "G4FAX"})
        ComboBox2->addItem(QString::fromLatin1(s));
    if (LzwAvailable())
        ComboBox2->addItem(QStringLiteral("LZW"));
    for (const char* s : {"JPEG", "PACKBITS", "ZIP"})
        ComboBox2->addItem(QString::fromLatin1(s));
    fIgnoreChanges = was;
}

// The setup is queued and not run inside the show event. Later shows find fActivated set and keep
// the options and the preview as they are.
void TfIOPreviews::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    if (!fActivated)
        QTimer::singleShot(0, this, [this] { FormActivate(); });
}

// Takes effect once, and needs Params. The order matters: the pages are chosen, the lists
// completed and the options loaded before fActivated is set, and the preview comes after it
// because UpdatePreview and the view handlers do nothing while it is false.
void TfIOPreviews::FormActivate()
{
    if (fActivated || !Params)
        return;
    // FormatSizeText turns a size of zero or less into "N/A", so -1 covers a picture that has no
    // file.
    fSourceSize = -1;
    const QString file = QString::fromStdString(Params->FILENAME);
    const QFileInfo fi(file);
    if (!file.isEmpty() && fi.isFile())
        fSourceSize = fi.size();
    OriginalQuality->hide();
    // The record's type and the type found for the file itself must both be JPEG before a quality
    // is read from it; a record can name one type while the file holds another.
    if (Params->FILETYPE == ioJPEG && fi.isFile() && IEFindFileFormat(ToPath(Params->FILENAME), false) == ioJPEG) {
        OriginalQuality->setText(QStringLiteral("Original quality:") + QLatin1Char(' ') +
                                 QString::number(IEJpegQualityOfFile(ToPath(Params->FILENAME))));
        OriginalQuality->show();
    }
    VaruzIr1->LockPaint();
    VaruzIr1->Fit();
    VaruzIr1->ZoomAt(VaruzIr1->GetClientWidthExt() / 2, VaruzIr1->GetClientHeightExt() / 2, 100, false);
    VaruzIr1->UnlockPaint();

    // The visible pages; the last one the file type's own pages name becomes the active one.
    const TIEFileFormatInfo* record = IEFindFormatById(Params->FILETYPE);
    const uint16_t own = record ? record->DialogPage : 0;
    int active = -1, first = -1;
    {
        const bool was = fIgnoreChanges;
        fIgnoreChanges = true;
        for (int i = 0; i < kSaveOptionsPageCount; ++i) {
            const uint16_t bit = SaveOptionsPageBit(TSaveOptionsPage(i));
            // Bit 0 makes every page visible; without it a page needs its own bit in fPages.
            const bool visible = (fPages & 1) || (fPages & bit);
            PageControl1->setTabVisible(i, visible);
            if (!visible)
                continue;
            if (first < 0)
                first = i;
            if (own & bit)
                active = i;
        }
        // A file type without a visible page of its own opens on the first visible one. If no page
        // is visible at all, active stays -1 and the current tab is left alone.
        if (active < 0)
            active = first;
        if (active >= 0)
            PageControl1->setCurrentIndex(active);
        fIgnoreChanges = was;
    }
    // This has to come before PageControl1Change, which selects an entry of the list by its index.
    FillTiffCompressionList();
    // The BMP list offers no 32-bit colours.
    if (ComboBox7->count() > 4)
        ComboBox7->removeItem(4);
    // Called directly because the tab connection stays silent until fActivated is set. It loads
    // the record's values and fills the controls of the active page.
    PageControl1Change();
    fActivated = true;
    // The first preview puts the decoded picture into VaruzIr2, so the fit and zoom below have
    // something to work on.
    UpdatePreview();
    VaruzIr2->LockPaint();
    VaruzIr2->Fit();
    VaruzIr2->ZoomAt(VaruzIr2->GetClientWidthExt() / 2, VaruzIr2->GetClientHeightExt() / 2, 100, false);
    VaruzIr2->UnlockPaint();
    SyncViews(VaruzIr1, VaruzIr2);
    ShowZoom();
}

// The leading :: picks the free function of the same name, which fills fWorking from the record.
// Until fOptionsLoaded is set the change handlers return early, so the first values of the
// controls cannot get into fWorking.
void TfIOPreviews::LoadWorkingOptions()
{
    if (Params)
        ::LoadWorkingOptions(*Params, fWorking);
    fOptionsLoaded = true;
}

// Fills the controls of the active page and leaves those of the other pages as they are. The
// handlers stay silent meanwhile; otherwise the first control set would send a half-filled page
// back into fWorking.
void TfIOPreviews::ShowWorkingOptions()
{
    const bool was = fIgnoreChanges;
    fIgnoreChanges = true;
    const TSaveOptionsWorkingCopy& w = fWorking;
    switch (ActivePage()) {
    case TSaveOptionsPage::JPEG:
        TrackBar13->setValue(w.JpegQuality);
        Edit22->setText(w.JpegQuality >= 1 ? QString::number(w.JpegQuality) : QString());
        SetIndexQuiet(ComboBox13, w.JpegColorSpace);
        SetIndexQuiet(ComboBox1, w.JpegSubsampling);
        // Subsampling can be chosen just for YCbCr, item 2 of the photometric list. JpegChanged
        // applies the same rule when the user switches.
        ComboBox1->setEnabled(w.JpegColorSpace == 2);
        CheckBox2->setChecked(w.JpegOptimalHuffman);
        CheckBox3->setChecked(w.JpegProgressive);
        break;
    case TSaveOptionsPage::TIFF: {
        const int32_t ci = TiffCompressionToIndex(w.TiffCompression, LzwAvailable());
        const TTiffPageState s = TiffPageState(w.TiffSamples, w.TiffBits, w.TiffPhotometric, ci);
        SetIndexQuiet(ComboBox2, ci);
        SetIndexQuiet(ComboBox3, s.Photometric);
        SetIndexQuiet(ComboBox4, s.Colors);
        for (QWidget* c : {static_cast<QWidget*>(ComboBox3), static_cast<QWidget*>(ComboBox4),
                           static_cast<QWidget*>(Label3), static_cast<QWidget*>(Label4)})
            c->setEnabled(s.ColorsEnabled);
        break;
    }
    case TSaveOptionsPage::GIF:
        // The entries double from 2 colours to 256, so entry i stands for i + 1 bits: 8 bits
        // select index 7, which is 256.
        SetIndexQuiet(ComboBox5, w.GifBits - 1);
        CheckBox5->setChecked(w.GifInterlaced);
        break;
    case TSaveOptionsPage::BMP:
        SetIndexQuiet(ComboBox6, w.BmpCompression);
        SetIndexQuiet(ComboBox7, w.BmpColors);
        break;
    case TSaveOptionsPage::PCX:
        SetIndexQuiet(ComboBox8, w.PcxCompression);
        SetIndexQuiet(ComboBox9, w.PcxColors);
        break;
    case TSaveOptionsPage::PNG:
        SetIndexQuiet(ComboBox10, w.PngColors);
        CheckBox6->setChecked(w.PngInterlaced);
        SetIndexQuiet(ComboBox11, w.PngFilter);
        SetIndexQuiet(ComboBox12, w.PngCompression);
        // The filter list is open for 24-bit pictures, item 2, and greyed for the other two.
        // PngChanged repeats this test and must agree with it.
        ComboBox11->setEnabled(w.PngColors == 2);
        break;
    case TSaveOptionsPage::TGA:
        SetIndexQuiet(ComboBox14, w.TgaColors);
        CheckBox1->setChecked(w.TgaCompressed);
        break;
    case TSaveOptionsPage::J2000:
        // The product is rounded because a fraction held in binary can land just under a whole
        // number, and a plain cast would then show one thousandth less.
        TrackBar1->setValue(int(std::lround(w.J2000Rate * 1000)));
        Edit15->setText(QString::number(std::lround(w.J2000Rate * 1000)));
        SetIndexQuiet(ComboBox15, w.J2000ColorSpace);
        break;
    }
    SizeBefore->setText(FormatSizeText(fSourceSize));
    fIgnoreChanges = was;
}

void TfIOPreviews::PageControl1Change()
{
    // The new page starts from the record: changes made on the previous page are dropped, and
    // the result on the right stays until an option of this page changes.
    LoadWorkingOptions();
    ShowWorkingOptions();
}

// Goes back to the values in the record, not to fixed defaults, and encodes at once instead of
// waiting for the timer.
void TfIOPreviews::BntResetClick()
{
    if (PageControl1->currentIndex() < 0)
        return;
    LoadWorkingOptions();
    ShowWorkingOptions();
    UpdatePreview();
}

// Each call cancels the update still pending, so the delay counts from the last change. Lists and
// check boxes wait 50 ms; bars and typed numbers wait 1000 ms, since they pass through many values
// before they settle.
void TfIOPreviews::ScheduleUpdate(bool wanted, bool slow)
{
    UpdateTimer->stop();
    if (wanted)
        UpdateTimer->start(slow ? 1000 : 50);
}

// Reads every JPEG control, whichever of them changed, and takes the quality from the bar, not
// from the field. A caller that got its number from the field must therefore move the bar first,
// as Edit22Change does.
void TfIOPreviews::JpegChanged(QObject* sender)
{
    if (!fOptionsLoaded)
        return;
    // After a choice the focus goes to the right-hand view, so the next keys act on the preview
    // and no longer step through the list.
    if (sender == ComboBox13 || sender == ComboBox1)
        VaruzIr2->setFocus();
    ComboBox1->setEnabled(ComboBox13->currentIndex() == 2);
    const int32_t quality = TrackBar13->value();
    {
        const bool was = fIgnoreChanges;
        fIgnoreChanges = true;
        // The text is rewritten just when it differs, which leaves the caret alone while the user
        // types the same number that the bar now shows.
        if (Edit22->text() != QString::number(quality))
            Edit22->setText(quality >= 1 ? QString::number(quality) : QString());
        fIgnoreChanges = was;
    }
    if (quality < 1) {
        UpdateTimer->stop();
        return;
    }
    TSaveOptionsWorkingCopy& w = fWorking;
    const uint8_t space = uint8_t(std::max(0, ComboBox13->currentIndex()));
    const uint8_t sub = uint8_t(std::clamp(ComboBox1->currentIndex(), 0, 2));
    const bool huffman = CheckBox2->isChecked(), progressive = CheckBox3->isChecked();
    // When nothing has changed, the function leaves before ScheduleUpdate, so an update that is
    // already waiting keeps its time and the same options are not encoded twice.
    if (w.JpegQuality == quality && w.JpegColorSpace == space && w.JpegSubsampling == sub &&
        w.JpegOptimalHuffman == huffman && w.JpegProgressive == progressive)
        return;
    w.JpegQuality = quality;
    w.JpegColorSpace = space;
    w.JpegSubsampling = sub;
    w.JpegOptimalHuffman = huffman;
    w.JpegProgressive = progressive;
    ScheduleUpdate(true, sender == TrackBar13 || sender == Edit22);
}

// Passes a typed quality to the bar and then calls JpegChanged once, with the field as sender so
// that the long delay is used. Typing 85 first gives 8 and starts the timer; the second digit
// starts it again, and just 85 is encoded if it follows within the second.
void TfIOPreviews::Edit22Change()
{
    bool ok = false;
    const int n = Edit22->text().toInt(&ok);
    const int value = ok ? n : 0;
    // An empty or zero quality encodes nothing until a real one is typed.
    if (value < 1) {
        UpdateTimer->stop();
        return;
    }
    if (value != TrackBar13->value()) {
        const bool was = fIgnoreChanges;
        fIgnoreChanges = true;
        TrackBar13->setValue(value);
        fIgnoreChanges = was;
    }
    JpegChanged(Edit22);
}

// fromEdit means that the number comes from the field, which then must not be rewritten under the
// user's hands. In the other case the field is brought in line with the bar: a rate of 0.25 is
// written as 250.
void TfIOPreviews::J2000Changed(bool fromEdit, bool slow)
{
    if (!fOptionsLoaded)
        return;
    const double rate = TrackBar1->value() / 1000.0;
    const uint8_t space = uint8_t(std::max(0, ComboBox15->currentIndex()));
    if (!fromEdit) {
        const bool was = fIgnoreChanges;
        fIgnoreChanges = true;
        Edit15->setText(QString::number(std::lround(rate * 1000)));
        fIgnoreChanges = was;
    }
    // Without a usable rate the waiting update is cancelled and fWorking keeps its last values, so
    // the preview on the right stays as it is.
    if (rate == 0 || Edit15->text().isEmpty()) {
        UpdateTimer->stop();
        return;
    }
    TSaveOptionsWorkingCopy& w = fWorking;
    if (w.J2000Rate == rate && w.J2000ColorSpace == space)
        return;
    w.J2000Rate = rate;
    w.J2000ColorSpace = space;
    ScheduleUpdate(true, slow);
}

// Empty text counts as 0 and moves the bar to its left end; J2000Changed then finds a rate of zero
// and schedules nothing. The bar is moved first because the rate is read from it.
void TfIOPreviews::Edit15Change()
{
    bool ok = false;
    const int n = Edit15->text().toInt(&ok);
    const int value = ok ? n : 0;
    if (value != TrackBar1->value()) {
        const bool was = fIgnoreChanges;
        fIgnoreChanges = true;
        TrackBar1->setValue(value);
        fIgnoreChanges = was;
    }
    J2000Changed(true, true);
}

// Keeps photometric and colours in a combination that belongs together: the list the user has just
// changed wins and the other one is adapted. A change of compression alters neither and just opens
// or greys the two lists.
void TfIOPreviews::TiffChanged(QObject* sender)
{
    if (!fOptionsLoaded)
        return;
    const bool was = fIgnoreChanges;
    fIgnoreChanges = true;
    const int ci = ComboBox2->currentIndex();
    // Items 1 to 4 are the CCITT and fax codings, which hold black and white only, so there is
    // nothing to choose in the colour lists. LZW or JPEG begins at item 5, so the test holds with
    // and without LZW.
    const bool enabled = ci == 0 || ci > 4;
    for (QWidget* c : {static_cast<QWidget*>(ComboBox3), static_cast<QWidget*>(ComboBox4),
                       static_cast<QWidget*>(Label3), static_cast<QWidget*>(Label4)})
        c->setEnabled(enabled);
    int photometric = ComboBox3->currentIndex();
    int colors = ComboBox4->currentIndex();
    if (sender == ComboBox3) {
        // Gray keeps B/W and turns anything higher into 256. RGB, CMYK, YCbCr and CIELab require
        // 24-bit, and RGBPalette requires 256; TranspMask, item 4, leaves the colours alone.
        // Picking RGB while 16 is selected, for example, moves the colours to 24-bit.
        if (photometric == 0 || photometric == 1) {
            if (colors >= 1)
                colors = 2;
        } else if (photometric == 2 || photometric >= 5) {
            colors = 3;
        } else if (photometric == 3) {
            colors = 2;
        }
        ComboBox4->setCurrentIndex(colors);
    } else if (sender == ComboBox4) {
        // B/W keeps either gray kind and turns the rest into BlackIsZero. 16 colours take the
        // palette, 256 keep gray or palette and otherwise take the palette, and 24-bit turns a
        // palette into RGB but leaves other choices as they are.
        if (colors == 0 && photometric > 1)
            photometric = 1;
        else if (colors == 1)
            photometric = 3;
        else if (colors == 2 && (photometric == 2 || photometric > 3))
            photometric = 3;
        else if (colors == 3 && photometric == 3)
            photometric = 2;
        ComboBox3->setCurrentIndex(photometric);
    }
    fIgnoreChanges = was;
    TSaveOptionsWorkingCopy& w = fWorking;
    const uint8_t compression = uint8_t(TiffIndexToCompression(ci, LzwAvailable()));
    int32_t samples = 3, bits = 8;
    // fWorking holds samples and bits and not the index of the colours list, so the choice is
    // converted before it can be compared with the stored values.
    TiffColorsToSamples(colors, photometric, samples, bits);
    if (w.TiffCompression == compression && w.TiffPhotometric == photometric && w.TiffSamples == samples &&
        w.TiffBits == bits)
        return;
    w.TiffCompression = compression;
    w.TiffPhotometric = uint8_t(photometric);
    w.TiffSamples = samples;
    w.TiffBits = bits;
    ScheduleUpdate(true, false);
}

void TfIOPreviews::GifChanged()
{
    if (fIgnoreChanges || !fOptionsLoaded)
        return;
    TSaveOptionsWorkingCopy& w = fWorking;
    // The reverse of the step in ShowWorkingOptions: item 3, shown as 16, is stored as 4 bits.
    const int32_t bits = ComboBox5->currentIndex() + 1;
    const bool interlaced = CheckBox5->isChecked();
    if (w.GifBits == bits && w.GifInterlaced == interlaced)
        return;
    w.GifBits = bits;
    w.GifInterlaced = interlaced;
    ScheduleUpdate(true, false);
}

void TfIOPreviews::BmpChanged()
{
    if (fIgnoreChanges || !fOptionsLoaded)
        return;
    TSaveOptionsWorkingCopy& w = fWorking;
    const int32_t colors = ComboBox7->currentIndex();
    // A list without a selection has index -1, which would turn into 255 in the unsigned byte;
    // std::max makes it 0.
    const uint8_t compression = uint8_t(std::max(0, ComboBox6->currentIndex()));
    if (w.BmpColors == colors && w.BmpCompression == compression)
        return;
    w.BmpColors = colors;
    w.BmpCompression = compression;
    ScheduleUpdate(true, false);
}

void TfIOPreviews::PcxChanged()
{
    if (fIgnoreChanges || !fOptionsLoaded)
        return;
    TSaveOptionsWorkingCopy& w = fWorking;
    const int32_t colors = ComboBox9->currentIndex();
    const uint8_t compression = uint8_t(std::max(0, ComboBox8->currentIndex()));
    if (w.PcxColors == colors && w.PcxCompression == compression)
        return;
    w.PcxColors = colors;
    w.PcxCompression = compression;
    ScheduleUpdate(true, false);
}

void TfIOPreviews::PngChanged()
{
    if (fIgnoreChanges || !fOptionsLoaded)
        return;
    TSaveOptionsWorkingCopy& w = fWorking;
    const int32_t colors = ComboBox10->currentIndex();
    ComboBox11->setEnabled(colors == 2);
    const bool interlaced = CheckBox6->isChecked();
    const uint8_t filter = uint8_t(std::max(0, ComboBox11->currentIndex()));
    // The index is the level itself: "None" is 0 and "Max" is 9.
    const int32_t level = ComboBox12->currentIndex();
    if (w.PngColors == colors && w.PngInterlaced == interlaced && w.PngFilter == filter && w.PngCompression == level)
        return;
    w.PngColors = colors;
    w.PngInterlaced = interlaced;
    w.PngFilter = filter;
    w.PngCompression = level;
    ScheduleUpdate(true, false);
}

void TfIOPreviews::TgaChanged()
{
    if (fIgnoreChanges || !fOptionsLoaded)
        return;
    TSaveOptionsWorkingCopy& w = fWorking;
    const int32_t colors = ComboBox14->currentIndex();
    const bool compressed = CheckBox1->isChecked();
    if (w.TgaColors == colors && w.TgaCompressed == compressed)
        return;
    w.TgaColors = colors;
    w.TgaCompressed = compressed;
    ScheduleUpdate(true, false);
}

void TfIOPreviews::Progress(int32_t percent)
{
    // Codecs report for every row and the bar draws itself at once for each new value, which
    // would cost more than the coding: it gets a value at most every 100 ms, so that an update
    // that ends within a blink shows no bar at all.
    if (!fProgressClock.isValid() || fProgressClock.elapsed() < 100)
        return;
    // For JPEG and JPEG 2000 encoding and decoding share one run of the bar: the divisor is 2 and
    // the offset is 0, then 50, so a report of 60 percent shows as 30 while encoding and as 80
    // while decoding. For the other formats each stage uses the whole range.
    ProgressBar1->setValue(std::clamp(percent / std::max(1, fProgressDivisor) + fProgressOffset, 0, 100));
    fProgressClock.restart();
}

// Errors thrown by a codec are not caught here. UpdatePreview logs them and goes on with whatever
// has been written to the stream by then.
void TfIOPreviews::EncodeActivePage(TVaruzIrIO& io, TMemoryStream& stream)
{
    switch (ActivePage()) {
    case TSaveOptionsPage::JPEG: io.SaveToStreamJpeg(stream); break;
    case TSaveOptionsPage::TIFF: io.SaveToStreamTIFF(stream); break;
    case TSaveOptionsPage::GIF: io.SaveToStreamGIF(stream); break;
    case TSaveOptionsPage::BMP: io.SaveToStreamBMP(stream); break;
    case TSaveOptionsPage::PCX: io.SaveToStreamPCX(stream); break;
    case TSaveOptionsPage::PNG: io.SaveToStreamPNG(stream); break;
    case TSaveOptionsPage::TGA:
        io.Params().FILETYPE = ioTGA;
        io.SaveToStreamTGA(stream);
        break;
    case TSaveOptionsPage::J2000:
        // The samples are those OK gives the record (one for gray); a file named .jp2 is
        // written with its container, a .j2k one as the bare code stream.
        if (io.Params().FILETYPE == ioJP2)
            io.SaveToStreamJP2(stream);
        else
            io.SaveToStreamJ2K(stream);
        break;
    }
}

// Writing leaves the position behind the last byte, so the stream is rewound before it is read.
// The load goes through the I/O component of VaruzIr2 and so replaces the picture on the right.
void TfIOPreviews::DecodeActivePage(TMemoryStream& stream)
{
    TVaruzIrIO* io = VaruzIr2->GetIO();
    stream.SetPosition(0);
    switch (ActivePage()) {
    case TSaveOptionsPage::JPEG: io->LoadFromStreamJpeg(stream); break;
    case TSaveOptionsPage::TIFF: io->LoadFromStreamTIFF(stream); break;
    case TSaveOptionsPage::GIF: io->LoadFromStreamGIF(stream); break;
    case TSaveOptionsPage::BMP: io->LoadFromStreamBMP(stream); break;
    case TSaveOptionsPage::PCX: io->LoadFromStreamPCX(stream); break;
    case TSaveOptionsPage::PNG: io->LoadFromStreamPNG(stream); break;
    case TSaveOptionsPage::TGA: io->LoadFromStreamTGA(stream); break;
    case TSaveOptionsPage::J2000: io->LoadFromStreamJ2K(stream); break;
    }
}

// Encodes, measures and decodes in one go under a wait cursor. Writer and reader have their own
// try blocks, so a failed write still reaches the size and the decoding, and the outer handlers
// let codec errors and lack of memory fall through to the lines that reset the bar and restore the
// cursor.
void TfIOPreviews::UpdatePreview()
{
    if (!fActivated || !Params || !fSource)
        return;
    // This run already uses the newest values in fWorking, so an update still waiting would just
    // repeat it.
    UpdateTimer->stop();
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const TSaveOptionsPage page = ActivePage();
    const bool twoStages = page == TSaveOptionsPage::JPEG || page == TSaveOptionsPage::J2000;
    fProgressDivisor = twoStages ? 2 : 1;
    fProgressOffset = 0;
    fProgressClock.start();
    try {
        TMemoryStream& stream = *fEncoded;
        stream.SetSize(0);
        // The bytes of the picture at 24 bits with each row padded to a multiple of four: a width
        // of 101 gives (2424 + 31) / 32 * 4 = 304 bytes per row. Reserving them now spares the
        // stream from growing step by step, and the 64-bit arithmetic keeps large pictures from
        // overflowing.
        const int64_t size24 = ((int64_t(fSource->Width()) * 24 + 31) / 32 * 4) * fSource->Height();
        if (size24 < kPresizeLimit)
            stream.SetCapacity(size24);

        // The encoder works on the caller's picture with the record and this page's values. The
        // program's TIFF saves put transparent parts on white first: so is the picture measured.
        std::unique_ptr<TIEBitmap> flattened;
        TIEBitmap* picture = fSource;
        if (page == TSaveOptionsPage::TIFF && fSource->HasAlphaChannel()) {
            // The flattening is done on a copy because fSource is the caller's picture and must
            // not change.
            flattened = std::make_unique<TIEBitmap>();
            flattened->Assign(fSource);
            IEFlattenAlphaOnColor(flattened.get(), 0xFFFFFF, flattened->Height());
            picture = flattened.get();
        }
        TVaruzIrIO encoder(picture);
        encoder.SetBitmapOption(BitmapOption);
        // The encoder gets the record's values first and the page's values on top; in the other
        // order Assign would wipe out the choices being tried. Params itself stays untouched until
        // OK.
        encoder.Params().Assign(*Params);
        ApplyWorkingOptions(page, fWorking, encoder.Params(), false);
        encoder.OnProgress = [this](void*, int32_t percent) { Progress(percent); };
        const std::string& file = Params->FILENAME;
        // When the named file is itself a JPEG and the record has EXIF data, the metadata is taken
        // from the file: the encoder writes a picture without it, and the blocks are put in
        // afterwards, so that the size shown includes them.
        const bool reinsertMetadata = page == TSaveOptionsPage::JPEG && Params->EXIF_HASEXIF && !file.empty() &&
                                      QFileInfo(QString::fromStdString(file)).isFile() &&
                                      IEFindFileFormat(ToPath(file), false) == ioJPEG;
        if (reinsertMetadata) {
            TIOParamsVals& p = encoder.Params();
            const int32_t h = p.JPEG_SamplingH, v = p.JPEG_SamplingV;
            p.ResetInfo();
            p.EXIF_HASEXIF = false;
            // The sampling factors are put back after ResetInfo, so the chosen subsampling still
            // applies to this encoding.
            p.JPEG_SamplingH = h;
            p.JPEG_SamplingV = v;
        }
        try {
            EncodeActivePage(encoder, stream);
        } catch (const EPlinderError& e) {
            qCDebug(lcDialogs) << "writer failed:" << e.what();
        }
        // The stream is cut where the writer stopped, so the size counts what was written and
        // nothing behind it.
        stream.SetSize(stream.Position());
        fNewSize = stream.Size();

        TMemoryStream withMetadata;
        // Points to the stream that is decoded below. It moves to withMetadata when the blocks
        // were read and merged; if any of these steps fails, the plain stream is shown and
        // measured instead.
        TMemoryStream* shown = &stream;
        if (reinsertMetadata) {
            TimgData data(255);
            if (data.ReadFileMetadata(ToPath(file)) && data.HasExifBlock()) {
                stream.SetPosition(0);
                if (data.WriteJpegStreamWithMetadata(stream, withMetadata)) {
                    shown = &withMetadata;
                    fNewSize = withMetadata.Size();
                }
            }
        }
        // Just one picture is encoded here, so for a TIFF with several images its size would say
        // nothing about the whole file.
        SizeAfter->setText(page == TSaveOptionsPage::TIFF && Params->TIFF_IMAGECOUNT > 1 ? QStringLiteral("N/A")
                                                                                         : FormatSizeText(fNewSize));
        fProgressOffset = twoStages ? 50 : 0;
        VaruzIr2->GetIO()->OnProgress = [this](void*, int32_t percent) { Progress(percent); };
        try {
            DecodeActivePage(*shown);
        } catch (const EPlinderError& e) {
            qCDebug(lcDialogs) << "reader failed:" << e.what();
        }
        // The handler is there for this one load; clearing it keeps later loads in the view from
        // moving the bar.
        VaruzIr2->GetIO()->OnProgress = nullptr;
        VaruzIr2->Update();
    } catch (const EPlinderError& e) {
        qCWarning(lcDialogs) << "preview failed:" << e.what();
    } catch (const std::bad_alloc&) {
        qCWarning(lcDialogs) << "preview failed: out of memory";
    }
    ProgressBar1->setValue(0);
    QGuiApplication::restoreOverrideCursor();
    if (isVisible())
        raise();
}

// Writes the values of the active page into the caller's record and leaves the other pages out.
// The handlers store a change in fWorking before they start the timer, so pressing OK before the
// preview has caught up loses nothing.
void TfIOPreviews::Button1Click()
{
    if (Params)
        ApplyWorkingOptions(ActivePage(), fWorking, *Params, true);
    accept();
}

void TfIOPreviews::closeEvent(QCloseEvent* e)
{
    UpdateTimer->stop();
    QDialog::closeEvent(e);
}

// Both accept and reject end here, so this one stop covers OK, Cancel and Escape; no update starts
// once the dialog is closing.
void TfIOPreviews::done(int r)
{
    UpdateTimer->stop();
    QDialog::done(r);
}

// ---- Zoom and views ----

double TfIOPreviews::FitZoom(TVaruzIrView* view)
{
    TIEBitmap* b = view->GetIEBitmap();
    if (!b || b->IsEmpty())
        return 100;
    const int w = view->GetClientWidthExt(), h = view->GetClientHeightExt();
    // A picture that already fits is not enlarged, and a view without a picture counts as 100 as
    // well.
    if (b->Width() <= w && b->Height() <= h)
        return 100;
    // The tighter side decides: a picture of 2000 by 1000 in a view of 500 by 400 gives 0.25 and
    // 0.4, so the zoom is 25.
    return std::min(5000.0, std::min(double(w) / b->Width(), double(h) / b->Height()) * 100);
}

namespace {
// Puts the fit zoom in place of the nearest fixed step, so that stepping in or out stops exactly
// at it. A fit of 37 replaces 40, and 35, midway between 30 and 40, replaces 40 too. A fit of 2 or
// less, or of 5000 or more, leaves the steps as they are.
std::vector<double> StepsWithFit(double fit)
{
    std::vector<double> steps(std::begin(kZoomSteps), std::end(kZoomSteps));
    if (fit > 2 && fit < 5000) {
        size_t nearest = 0;
        for (size_t i = 1; i < steps.size(); ++i)
            // A tie goes to the upper step.
            if (std::abs(steps[i] - fit) <= std::abs(steps[nearest] - fit))
                nearest = i;
        steps[nearest] = fit;
        std::sort(steps.begin(), steps.end());
    }
    return steps;
}
}  // namespace

// With a fit of 37 the step after 30 is 37 and the next one 50. The small margin keeps a zoom that
// differs from a step just by rounding from being taken for a lower one. Above the last step the
// current zoom comes back, and ZoomIn then does nothing.
double TfIOPreviews::NextZoomUp(double fit, double current)
{
    for (double s : StepsWithFit(fit))
        if (s > current + 1e-9)
            return s;
    return current;
}

// Searches from the top, so the first hit is the nearest step below: 130 goes to 125 when the fit
// has not replaced that step. At the lowest step the current zoom is returned unchanged.
double TfIOPreviews::NextZoomDown(double fit, double current)
{
    const std::vector<double> steps = StepsWithFit(fit);
    for (auto it = steps.rbegin(); it != steps.rend(); ++it)
        if (*it < current - 1e-9)
            return *it;
    return current;
}

// Zooms around the middle of the client area. Changing one view is enough, since its OnViewChange
// carries the new zoom and position to the other.
void TfIOPreviews::ZoomIn(TVaruzIrView* view)
{
    const double z = NextZoomUp(FitZoom(view), view->ZoomPercent());
    if (z != view->ZoomPercent())
        view->ZoomAt(view->GetClientWidthExt() / 2, view->GetClientHeightExt() / 2, z, false);
}

void TfIOPreviews::ZoomOut(TVaruzIrView* view)
{
    const double z = NextZoomDown(FitZoom(view), view->ZoomPercent());
    if (z != view->ZoomPercent())
        view->ZoomAt(view->GetClientWidthExt() / 2, view->GetClientHeightExt() / 2, z, false);
}

void TfIOPreviews::BntOriginalSizeClick()
{
    for (TVaruzIrView* v : {VaruzIr1, VaruzIr2})
        if (v->ZoomPercent() != 100)
            v->ZoomAt(v->GetClientWidthExt() / 2, v->GetClientHeightExt() / 2, 100, false);
}

void TfIOPreviews::BestFitClick()
{
    VaruzIr1->SetZoom(std::min(FitZoom(VaruzIr1), 100.0));
}

// The zoom is set before the position, because a change of zoom can move the origin. A view that
// already agrees is left alone, which avoids needless change events.
void TfIOPreviews::SyncViews(TVaruzIrView* from, TVaruzIrView* to)
{
    if (to->ZoomPercent() != from->ZoomPercent())
        to->SetZoom(from->ZoomPercent());
    if (to->ScrollOriginX() != from->ScrollOriginX() || to->ScrollOriginY() != from->ScrollOriginY())
        to->SetViewXY(from->ScrollOriginX(), from->ScrollOriginY());
}

void TfIOPreviews::ShowZoom()
{
    ZoomLabel->setText(QString::number(std::lround(VaruzIr1->ZoomPercent())) + QStringLiteral("%"));
}

// A key that was used is set to 0; an unknown one returns early with its value kept. Without
// Shift, Ctrl or Alt the digits 1 to 9 set 100 to 900 percent, so 3 gives 300, and 0 fits the
// picture. The letters and the plus and minus keys work with modifiers too.
void TfIOPreviews::ViewKeyDown(TVaruzIrView* view, int32_t& key, TIEShiftState shift)
{
    const bool plain = !(shift.Keys & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier));
    switch (key) {
    case Qt::Key_A: BntOriginalSizeClick(); break;
    case Qt::Key_B:
    case Qt::Key_Space: BestFitClick(); break;
    case Qt::Key_Equal:
    case Qt::Key_Plus: ZoomIn(view); break;
    case Qt::Key_Minus: ZoomOut(view); break;
    default:
        if (plain && key >= Qt::Key_0 && key <= Qt::Key_9) {
            const int digit = key - Qt::Key_0;
            if (digit == 0)
                BestFitClick();
            else
                VaruzIr1->ZoomAt(VaruzIr1->GetClientWidthExt() / 2, VaruzIr1->GetClientHeightExt() / 2, 100.0 * digit,
                                 false);
        } else {
            return;
        }
    }
    key = 0;
}

bool TfIOPreviews::eventFilter(QObject* watched, QEvent* e)
{
    // The type is tested before the cast, because just mouse events may be read as QMouseEvent.
    // The event still goes to the base class afterwards, which does not stop it here, so the
    // button shows itself pressed as usual.
    if ((e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonRelease) &&
        static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
        const bool down = e->type() == QEvent::MouseButtonPress;
        if (watched == BntZoomIn && down)
            ZoomIn(VaruzIr1);
        else if (watched == BntZoomOut && down)
            ZoomOut(VaruzIr1);
        else if (watched == BntOverPreview)
            down ? BntOverPreviewMouseDown() : BntOverPreviewMouseUp();
    }
    return QDialog::eventFilter(watched, e);
}

void TfIOPreviews::BntOverPreviewMouseDown()
{
    // A change still waiting for the timer is encoded first, so the overlay shows the options as
    // they are set now and not those of the last preview.
    if (UpdateTimer->isActive())
        UpdatePreview();
    VaruzIr3->GetIEBitmap()->Assign(VaruzIr2->GetIEBitmap());
    VaruzIr3->Update();
    // Zoom and position are taken over while the view is still hidden, so it appears in line with
    // the picture it covers.
    VaruzIr3->SetZoom(VaruzIr2->ZoomPercent());
    VaruzIr3->SetViewXY(VaruzIr2->ScrollOriginX(), VaruzIr2->ScrollOriginY());
    VaruzIr3->show();
    VaruzIr3->raise();
    Label1->setText(Label2->text());
}

void TfIOPreviews::BntOverPreviewMouseUp()
{
    VaruzIr3->hide();
    Label1->setText(fBeforeCaption);
}

void TfIOPreviews::ShowFullCompare()
{
    if (!FullCompare || !fActivated)
        return;
    if (UpdateTimer->isActive())
        UpdatePreview();
    // These buttons are off for as long as the callback runs and come back on when it returns.
    const QList<QToolButton*> buttons{BntOriginalSize, BestFit, BntZoomIn, BntZoomOut, BntOverPreview};
    for (QToolButton* b : buttons)
        b->setEnabled(false);
    // The request holds pointers to the bitmaps and views of this dialog, so a callback must not
    // keep them beyond its own run.
    TFullCompareRequest r;
    r.Before = VaruzIr1->GetIEBitmap();
    r.After = VaruzIr2->GetIEBitmap();
    r.BeforeCaption = fBeforeCaption;
    r.AfterCaption = Label2->text();
    r.OldSize = fSourceSize;
    r.NewSize = fNewSize;
    r.LeftView = VaruzIr1;
    r.RightView = VaruzIr2;
    r.Owner = isVisible() ? this : parentWidget();
    FullCompare(r);
    for (QToolButton* b : buttons)
        b->setEnabled(true);
}

// Up to 10239 the size is given in bytes alone. Below 102400 the kilobytes are cut to one decimal,
// so 20000 / 1024 = 19.53 shows as 19.5 KB; from there on they are rounded up to whole ones, so
// 200000 / 1024 = 195.3 shows as 196 KB.
QString TfIOPreviews::FormatSizeText(int64_t size)
{
    QLocale locale;
    // Clears the flag that leaves out group separators, so long byte counts are grouped in the way
    // of the user's locale.
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    if (size <= 0)
        return QStringLiteral("N/A");
    if (size < 10240)
        return locale.toString(qlonglong(size)) + QStringLiteral(" bytes");
    // Kilobytes read as a file manager shows them; the bytes follow, so the size is exact.
    const QString exact = QStringLiteral(" (") + locale.toString(qlonglong(size)) + QStringLiteral(" bytes)");
    if (size < 102400)
        return locale.toString(std::floor(size / 1024.0 * 10) / 10, 'f', 1) + QStringLiteral(" KB") + exact;
    return locale.toString(qlonglong(std::ceil(size / 1024.0))) + QStringLiteral(" KB") + exact;
}

// Returns true when the user pressed OK, and the component's record then holds the new values.
// False means that the dialog was cancelled or that no page exists for the file type, in which
// case it is not shown at all.
bool RunSaveOptionsDialog(TVaruzIrIO& component, uint16_t pages, QWidget* owner, const TFullCompare& fullCompare)
{
    TfIOPreviews dialog(owner);
    // The dialog works on the component's own record, not on a copy. It is set this early because
    // SetPreviewParams reads the file type from it.
    dialog.Params = &component.Params();
    dialog.SimplifiedDialog = component.SimplifiedParamsDialogs;
    dialog.LockPreview = (component.PreviewsParams() & ioppDefaultLockPreview) != 0;
    dialog.BitmapOption = component.BitmapOption();
    const TIEDialogFont& font = component.PreviewFont();
    // Name and size are applied one by one, so a component that sets just one of them keeps the
    // dialog's default for the other.
    if (!font.Name.empty() || font.Size > 0) {
        QFont f = dialog.font();
        if (!font.Name.empty())
            f.setFamily(QString::fromStdString(font.Name));
        if (font.Size > 0)
            f.setPointSize(font.Size);
        dialog.setFont(f);
    }
    dialog.FullCompare = fullCompare;
    dialog.SetSource(component.IEBitmap());
    dialog.VaruzIr2->ClearImage();
    if (dialog.SimplifiedDialog) {
        // The heights are given in inches and follow the screen: at 96 dpi the pages get 122
        // pixels and the dialog 360.
        const double dpi = dialog.logicalDpiY();
        dialog.PageControl1->setFixedHeight(int(std::lround(dpi * 1.2708333333333333)));
        dialog.resize(dialog.width(), int(std::lround(dpi * 3.75)));
    }
    if (!dialog.SetPreviewParams(pages))
        return false;
    // The callback gets the dialog when it is set up but not yet shown, so changes it makes are in
    // place before FormActivate runs.
    if (component.OnIOPreview)
        component.OnIOPreview(&component, &dialog);
    const bool accepted = dialog.exec() == QDialog::Accepted;
    // The picture is the component's, so the dialog gives it up as soon as it has closed.
    dialog.SetSource(nullptr);
    return accepted;
}

// The settings dialog as a whole and its pages 0 to 6: building, filling from the settings,
// Reset, the visibility rules and OK.
#include "viewer/options/OptionsDialog.h"

#include "shell/BuiltInDialogs.h"
#include "shell/MessageBoxes.h"
#include "shell/NumericEdits.h"
#include "shell/FileHelpers.h"
#include "shell/InputHelpers.h"
#include "shell/UiHelpers.h"
#include "shell/MainWindowHost.h"
#include "shell/ProgramWindow.h"
#include "shell/TProgramSettings.h"
#include "codecs/ColorManagement.h"
#include "imaging/IENumeric.h"
#include "imaging/TIOParamsVals.h"
#include "io/ImageIO.h"
#include "platform/qt/ErrorGuards.h"
#include "viewer/display/Magnifier.h"
#include "viewer/archive/ArchiveBrowsing.h"
#include "viewer/commands/ButtonActions.h"
#include "viewer/files/FolderMoves.h"
#include "viewer/RunningViewer.h"
#include "viewer/display/ZoomControl.h"
#include "viewer/input/ViewerCursors.h"
#include "viewer/display/ViewerFullScreenLook.h"
#include "viewer/ViewerLog.h"
#include "viewer/loading/ViewerPrefetch.h"
#include "views/DisplayColorProfiles.h"
#include "views/ImageView.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The setting for several instances is kept as the mere presence of this file in the program
// folder. FormShow tests for it and WriteMultiInstanceFlag creates or deletes it; its content is
// not read here.
const QString kMultiInstancesFile = QStringLiteral("MultiInstances.db");
// Looked for in both the local and the user folder, and removed by DeleteArchiveHistory when the
// user turns off "Remember last viewed image".
const QString kArchiveHistoryFile = QStringLiteral("KVPLSettings2.db");

// The magnifier's factors and sizes as their lists show them.
const double kMagnifierFactors[] = {1.0, 1.5, 2.0, 2.5, 3.0};
// The position in this array is the item position in MagnifierSizeCombox, so item 3 is 300. The
// list's tenth item, "Full", has no entry here and is stored as size 0. Adding a size means
// changing the combo's items, the loop bound of 9 in FormShow and the limit of 8 in
// ApplyMagnifierSettings together.
const int32_t kMagnifierSizes[] = {100, 150, 200, 300, 400, 500, 550, 600, 650};

// Shared by the zoom step and the scroll step. The settings store the position, 0 to 6, so the
// order must stay as it is. Position 3, Medium, is both the Reset value and the fallback for a
// stored number out of range.
const QStringList kSevenSteps = {QStringLiteral("Smallest"), QStringLiteral("Smaller"), QStringLiteral("Small"),
                                 QStringLiteral("Medium"),   QStringLiteral("Large"),   QStringLiteral("Larger"),
                                 QStringLiteral("Largest")};

// The settings keep a colour with red in the lowest byte and blue in the third, the reverse of
// Qt's own packed form. For example 0x204080 gives red 0x80, green 0x40 and blue 0x20.
QColor ToColor(uint32_t c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }
// The inverse of ToColor. The channels are packed by hand because QColor::rgb() would put red in
// the high byte and swap red and blue in the settings. Alpha is dropped.
uint32_t FromColor(const QColor& c) { return uint32_t(c.red()) | uint32_t(c.green()) << 8 | uint32_t(c.blue()) << 16; }
// Rgb(0, 255, 0) gives 0x00FF00. The arguments must lie within 0 to 255: nothing is masked, so a
// larger value would spill into the next channel.
uint32_t Rgb(int r, int g, int b) { return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16; }

using dpiscale::S;

// The parent owns the box. Filling an empty combo makes item 0 current, which would emit
// currentIndexChanged; nothing is connected at this point, so no handler runs on a half-built
// page.
QComboBox* Combo(QWidget* parent, const QString& name, const QStringList& items)
{
    auto* c = new QComboBox(parent);
    c->setObjectName(name);
    c->addItems(items);
    return c;
}

QCheckBox* Check(QWidget* parent, const QString& name, const QString& caption)
{
    auto* c = new QCheckBox(caption, parent);
    c->setObjectName(name);
    return c;
}

QLabel* Label(QWidget* parent, const QString& name, const QString& caption)
{
    auto* l = new QLabel(caption, parent);
    l->setObjectName(name);
    return l;
}

}  // namespace

// ---- The colour swatch ----

TOptionsColorPanel::TOptionsColorPanel(QWidget* parent) : QPushButton(parent)
{
    // A push button inside a dialog is otherwise an auto-default button, and Enter on a focused
    // swatch would open the colour picker instead of pressing OK.
    setAutoDefault(false);
    setFixedSize(S(60), S(21));
    connect(this, &QPushButton::clicked, this, [this] { PickColor(); });
}

void TOptionsColorPanel::SetColor(uint32_t color)
{
    // Only the three colour bytes are kept, so a value such as 0xFF0000FF becomes 0x0000FF.
    // Color() can therefore be compared with a stored setting that has a zero top byte.
    color_ = color & 0xFFFFFF;
    update();
}

// Returns false and leaves the swatch as it was when the colour dialog is dismissed. A picked
// colour changes only this swatch; the settings take it when ApplyLookSettings runs on OK, so
// Cancel still discards it.
bool TOptionsColorPanel::PickColor()
{
    QColorDialog dialog(ToColor(color_), window());
    dialog.setOption(QColorDialog::DontUseNativeDialog, true);
    if (!ExecuteCommonDialog(&dialog, window()))
        return false;
    SetColor(FromColor(dialog.selectedColor()));
    return true;
}

void TOptionsColorPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The base class's paintEvent is not called, so nothing of the normal button look is drawn.
    // The whole area is filled with the frame colour first, and the second fill leaves a two-pixel
    // border of it: 60 by 21 pixels leaves 56 by 17 for the colour.
    p.fillRect(rect(), palette().color(QPalette::Mid));
    p.fillRect(rect().adjusted(2, 2, -2, -2), ToColor(color_));
}

// ---- Building ----

TFOptions::TFOptions(const TOptionsTargets& targets, QWidget* parent) : QDialog(parent), Targets(targets)
{
    setObjectName(QStringLiteral("TFOptions"));
    setWindowTitle(QStringLiteral("Settings"));
    Pages = new QTabWidget(this);
    Pages->setObjectName(QStringLiteral("Pages"));
    Pages->setUsesScrollButtons(false);  // every page caption stays in sight
    static const char* const kCaptions[10] = {"Viewer", "Zoom / Scroll", "Magnifier", "Zip,Rar,7z,Cbr,Cbz,Cb7",
                                              "JPEG",   "RAW",           "CMS",       "Associations",
                                              "External Programs", "Music"};
    // The index i is the page number used as a bare number elsewhere: 4 is where BntOKClick sends
    // a wrong JPEG quality, 6 is CMS, 7 is Associations, and 0 to 6 can be reset. Inserting or
    // moving a caption means changing those places too. The object names count from one, so
    // Page[0] is called "Page1".
    for (int i = 0; i < 10; ++i) {
        Page[i] = new QWidget(Pages);
        Page[i]->setObjectName(QStringLiteral("Page%1").arg(i + 1));
        Pages->addTab(Page[i], QString::fromLatin1(kCaptions[i]));
    }
    // Every page is built at once rather than when first opened, because FormShow fills the
    // controls and BntOKClick reads them whether or not the user visited their page.
    BuildViewerPage();
    BuildZoomPage();
    BuildMagnifierPage();
    BuildArchivePage();
    BuildJpegPage();
    BuildRawPage();
    BuildCmsPage();
    BuildAssociationsPage();
    BuildExProgramsPage();
    BuildMusicPage();

    BntReset = new QPushButton(QStringLiteral("Reset"), this);
    BntReset->setObjectName(QStringLiteral("BntReset"));
    BntOK = new QPushButton(QStringLiteral("OK"), this);
    BntOK->setObjectName(QStringLiteral("BntOK"));
    BntCancel = new QPushButton(QStringLiteral("Cancel"), this);
    BntCancel->setObjectName(QStringLiteral("BntCancel"));
    // With auto-default left on, whichever of these buttons has the focus would take over Enter.
    // Turning it off keeps OK, made the default next, as the button that Enter presses.
    for (QPushButton* b : {BntReset, BntOK, BntCancel})
        b->setAutoDefault(false);
    BntOK->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(BntReset);
    buttons->addStretch();
    buttons->addWidget(BntOK);
    buttons->addWidget(BntCancel);
    auto* outer = new QVBoxLayout(this);
    outer->addWidget(Pages);
    outer->addLayout(buttons);

    connect(BntOK, &QPushButton::clicked, this, &TFOptions::BntOKClick);
    connect(BntCancel, &QPushButton::clicked, this, &TFOptions::BntCancelClick);
    connect(BntReset, &QPushButton::clicked, this, &TFOptions::BntResetClick);
    // This has to come after the tabs and BntReset exist. Adding the first tab makes it current
    // and emits currentChanged, and PagesChange would then use a Reset button that had not been
    // created.
    connect(Pages, &QTabWidget::currentChanged, this, &TFOptions::PagesChange);

    if (Targets.Viewer)
        TViewerCursors::LoadCustomCursors();
    if (DarkSkinOn) {
        // The form's theme goes first and the two lists get their own base and text colours
        // afterwards, so that the colours set here are the last ones applied to them.
        ApplyDarkThemeToForm(this, false, false);
        for (QTreeWidget* list : {ListView, ListViewMp3}) {
            QPalette pal = list->palette();
            pal.setColor(QPalette::Base, QColor(64, 64, 64));
            pal.setColor(QPalette::Text, QColor(220, 220, 220));
            list->setPalette(pal);
        }
    }
    // Only an explicit Yes gives true; any other way of closing the box counts as no. The
    // program's messager is looked up at each call and not kept, so the dialog does not depend on
    // the program window existing when it is built. The local messager is the fallback and lives
    // just for the call.
    Confirm = [this](const QString& question) {
        TMyMessager messager;
        TMyMessager* program = ProgramWindow() ? ProgramWindow()->ProgramMessager() : nullptr;
        TMyMessager& m = program ? *program : messager;
        return m.ShowMessageBox(question, mtConfirmation, mbYes | mbNo, 0, this) == mrYes;
    };
    // Picks its messager the same way as Confirm, but has only an OK button and returns nothing.
    // BntOKClick uses it to explain why it refused to close.
    Inform = [this](const QString& message) {
        TMyMessager messager;
        TMyMessager* program = ProgramWindow() ? ProgramWindow()->ProgramMessager() : nullptr;
        TMyMessager& m = program ? *program : messager;
        m.ShowMessageBox(message, mtInformation, mbOK, 0, this);
    };
}

TFOptions::~TFOptions() = default;

void TFOptions::BuildViewerPage()
{
    QWidget* p = Page[0];
    auto* g = new QGridLayout(p);
    // The grid has four columns, used as two pairs of label and control. The row advances through
    // the row++ in the last addWidget of each line, so a widget added to a line must go before
    // that one.
    int row = 0;
    NormalScreenBKColor = new TOptionsColorPanel(p);
    NormalScreenBKColor->setObjectName(QStringLiteral("NormalScreenBKColor"));
    FullScreenBKColor = new TOptionsColorPanel(p);
    FullScreenBKColor->setObjectName(QStringLiteral("FullScreenBKColor"));
    g->addWidget(Label(p, QStringLiteral("Label1"), QStringLiteral(" Windowed View background :")), row, 0);
    g->addWidget(NormalScreenBKColor, row, 1);
    g->addWidget(Label(p, QStringLiteral("Label2"), QStringLiteral("Full Screen background :")), row, 2);
    g->addWidget(FullScreenBKColor, row++, 3);

    ChkDisplayFilename = Check(p, QStringLiteral("ChkDisplayFilename"), QStringLiteral("Show filename in Full Screen - Text"));
    ChkTextBold = Check(p, QStringLiteral("ChkTextBold"), QStringLiteral("Bold"));
    Label11 = Label(p, QStringLiteral("Label11"), QStringLiteral("Filename text color :"));
    FilenameFontColor = new TOptionsColorPanel(p);
    FilenameFontColor->setObjectName(QStringLiteral("FilenameFontColor"));
    g->addWidget(ChkDisplayFilename, row, 0);
    g->addWidget(ChkTextBold, row, 1);
    g->addWidget(Label11, row, 2);
    g->addWidget(FilenameFontColor, row++, 3);
    ChkFilenameInFullTransparent = Check(p, QStringLiteral("ChkFilenameInFullTransparent"),
                                         QStringLiteral("Show filename Full Screen - Background"));
    Label30 = Label(p, QStringLiteral("Label30"), QStringLiteral("Filename background :"));
    FilenameBKColor = new TOptionsColorPanel(p);
    FilenameBKColor->setObjectName(QStringLiteral("FilenameBKColor"));
    g->addWidget(ChkFilenameInFullTransparent, row, 0, 1, 2);
    g->addWidget(Label30, row, 2);
    g->addWidget(FilenameBKColor, row++, 3);

    ChkRepeatMode = Check(p, QStringLiteral("ChkRepeatMode"), QStringLiteral("Loop"));
    ChkOverwriteConfirm = Check(p, QStringLiteral("ChkOverwriteConfirm"), QStringLiteral("Confirm on overwriting files"));
    ChkAutoOrientation = Check(p, QStringLiteral("ChkAutoOrientation"), QStringLiteral("Auto - Rotate by EXIF orientation tag"));
    ChkAutoHideCursor = Check(p, QStringLiteral("ChkAutoHideCursor"), QStringLiteral("Auto - Hide mouse cursor in Full Screen"));
    ChkNoHourglassCursorInFullScreen = Check(p, QStringLiteral("ChkNoHourglassCursorInFullScreen"),
                                             QStringLiteral("No busy cursor in Full Screen"));
    ChkShowWinTaskBar = Check(p, QStringLiteral("ChkShowWinTaskBar"), QStringLiteral("Always show desktop panel in Full Screen"));
    ChkMultiInstance = Check(p, QStringLiteral("ChkMultiInstance"), QStringLiteral("Support multiple instances of Plinder"));
    ChkTopMost = Check(p, QStringLiteral("ChkTopMost"), QStringLiteral("Topmost - Always on top of other windows"));
    ChkResetImagePosition = Check(p, QStringLiteral("ChkResetImagePosition"),
                                  QStringLiteral("Reset image position to (0,0) when loading images"));
    ChkRememberLastFolder = Check(p, QStringLiteral("ChkRememberLastFolder"), QStringLiteral("Remember last used folder"));
    ChkRemindChanges = Check(p, QStringLiteral("ChkRemindChanges"), QStringLiteral("Remind me to save changes"));
    ChkBottomClick = Check(p, QStringLiteral("ChkBottomClick"),
                           QStringLiteral("Click on bottom area to navigate between images"));
    // ChkBottomClick is left out on purpose of this list: it gets a full-width row at the bottom,
    // because MouseClickListClick hides and shows it and a gap in the middle of the pairs would be
    // visible.
    const QList<QCheckBox*> boxes = {ChkRepeatMode,     ChkOverwriteConfirm, ChkAutoOrientation,    ChkAutoHideCursor,
                                     ChkNoHourglassCursorInFullScreen, ChkShowWinTaskBar, ChkMultiInstance, ChkTopMost,
                                     ChkResetImagePosition, ChkRememberLastFolder, ChkRemindChanges};
    // The boxes fill two columns, left then right, each box spanning two grid columns. Box 3 lands
    // in row + 1 at column 2.
    for (int i = 0; i < boxes.size(); ++i)
        g->addWidget(boxes[i], row + i / 2, (i % 2) * 2, 1, 2);
    // Rounded up, so an odd last box still gets its row: 11 boxes take (11 + 1) / 2 = 6 rows.
    // Without the + 1 the lists below would start on the last box's row.
    row += (boxes.size() + 1) / 2;

    // For this list and most below, the item's position is the stored value, so reordering or
    // inserting items would change what existing settings mean. FormShow's range checks must also
    // follow the number of items.
    LaunchMode = Combo(p, QStringLiteral("LaunchMode"), {QStringLiteral("Full Screen"), QStringLiteral("Windowed View")});
    OpenImagesIn = Combo(p, QStringLiteral("OpenImagesIn"),
                         {QStringLiteral("Actual Size"), QStringLiteral("Auto Fit Large (Default)"),
                          QStringLiteral("Auto Fit All"), QStringLiteral("Lock Zoom Ratio")});
    DefaultUnit = Combo(p, QStringLiteral("DefaultUnit"), {QStringLiteral("inch"), QStringLiteral("cm")});
    ArrowKeysList = Combo(p, QStringLiteral("ArrowKeysList"),
                          {QStringLiteral("Scroll Plus"), QStringLiteral("Next / Previous Image"), QStringLiteral("Scroll Only")});
    SingleFileDeletionList = Combo(p, QStringLiteral("SingleFileDeletionList"),
                                   {QStringLiteral("Trash, Confirmation"), QStringLiteral("Trash, No Confirmation"),
                                    QStringLiteral("No Trash, Confirmation"), QStringLiteral("No Trash, No Confirmation")});
    // Stored as a yes/no and not as a position: item 0 corresponds to PgupdnForScroll being true,
    // item 1 to false.
    PgUpDnList = Combo(p, QStringLiteral("PgUpDnList"), {QStringLiteral("Scroll Up / Down"), QStringLiteral("Next / Previous images")});
    MouseWheelList = Combo(p, QStringLiteral("MouseWheelList"),
                           {QStringLiteral("Scroll Up / Down"), QStringLiteral("Next / Previous images"),
                            QStringLiteral("Zoom In /Out")});
    // Six items, positions 0 to 5. MouseClickListClick decides by position whether the
    // bottom-click box makes sense, so its numbers have to follow any change in this order.
    MouseClickList = Combo(p, QStringLiteral("MouseClickList"),
                           {QStringLiteral("Magnifier"), QStringLiteral("Magnifier + Zoom"), QStringLiteral("Previous / Next Image"),
                            QStringLiteral("Left Click for Next Image"), QStringLiteral("Right Click for Next Image"),
                            QStringLiteral("No Action")});
    TouchScreenEffectList = Combo(p, QStringLiteral("TouchScreenEffectList"),
                                  {QStringLiteral("No Effect"), QStringLiteral("Fade-In Effect"), QStringLiteral("Fly-In Effect"),
                                   QStringLiteral("Fly-In Effect (Fast)")});
    const QList<std::pair<const char*, QComboBox*>> lists = {
        {"Launch mode :", LaunchMode},          {"Open images in :", OpenImagesIn},
        {"Unit :", DefaultUnit},                {"Arrow keys :", ArrowKeysList},
        {"Delete :", SingleFileDeletionList},   {"PgUp / PgDn :", PgUpDnList},
        {"Mouse wheel :", MouseWheelList},      {"Mouse click :", MouseClickList},
        {"Touch screen :", TouchScreenEffectList}};
    // Same two-column filling, with a label before each list. The ninth list, i = 8, goes to row +
    // 4 on the left, and the row count below is (9 + 1) / 2 = 5.
    for (int i = 0; i < lists.size(); ++i) {
        g->addWidget(new QLabel(QString::fromLatin1(lists[i].first), p), row + i / 2, (i % 2) * 2);
        g->addWidget(lists[i].second, row + i / 2, (i % 2) * 2 + 1);
    }
    row += (lists.size() + 1) / 2;
    g->addWidget(ChkBottomClick, row++, 0, 1, 4);
    // The empty row after the last one takes the spare height, which keeps the controls together
    // at the top. The other grid pages end the same way.
    g->setRowStretch(row, 1);

    // The clicked signal comes only from the user, not from setChecked. That is why FormShow and
    // ResetPage call these handlers themselves after setting the boxes; without those calls the
    // dependent controls would keep their former visibility.
    connect(ChkDisplayFilename, &QCheckBox::clicked, this, &TFOptions::ChkDisplayFilenameClick);
    connect(ChkFilenameInFullTransparent, &QCheckBox::clicked, this, &TFOptions::ChkFilenameInFullTransparentClick);
    // Unlike clicked, this signal also comes when the program changes the index, but not when the
    // index stays the same. FormShow and ResetPage therefore still call the handler directly.
    connect(MouseClickList, &QComboBox::currentIndexChanged, this, &TFOptions::MouseClickListClick);
}

void TFOptions::BuildZoomPage()
{
    QWidget* p = Page[1];
    auto* g = new QGridLayout(p);
    ChkSmoothMode = Check(p, QStringLiteral("ChkSmoothMode"), QStringLiteral("Smooth rendering ( anti-aliasing )"));
    LabelZoomAt = Label(p, QStringLiteral("LabelZoomAt"), QStringLiteral("Zoom at :"));
    ZoomList = Combo(p, QStringLiteral("ZoomList"), {QStringLiteral("Center"), QStringLiteral("Mouse Position")});
    Label34 = Label(p, QStringLiteral("Label34"), QStringLiteral("Filter :"));
    QStringList filters = {QStringLiteral("Lanczos (Softer)"), QStringLiteral("Lanczos"), QStringLiteral("Lanczos (Sharper)"),
                           QStringLiteral("Bilinear")};
    // The extra item shifts the others by one: plain Lanczos is position 1 without it and position
    // 2 with it. The two forms of the list therefore have separate settings, Viewer3ZoomFilter
    // with range 0 to 4 and Viewer2ZoomFilter with range 0 to 3, and one must not be read for the
    // other.
    if (Targets.WICResampleUsable)
        filters.prepend(QStringLiteral("BiFant (Fastest)"));
    Zoom2FilterList = Combo(p, QStringLiteral("Zoom2FilterList"), filters);
    ChkNoZoomFileterWhen = Check(p, QStringLiteral("ChkNoZoomFileterWhen"), QStringLiteral("Auto-off when zooming and scrolling"));
    ChkNoZoomFileterAbove = Check(p, QStringLiteral("ChkNoZoomFileterAbove"), QStringLiteral("Auto-off when zoom ratio > 100%"));
    UseNewZoom = Check(p, QStringLiteral("UseNewZoom"), QStringLiteral("Specify zoom step for + / - keys"));
    Label20 = Label(p, QStringLiteral("Label20"), QStringLiteral("Zoom step:"));
    ZoomMultiplier = Combo(p, QStringLiteral("ZoomMultiplier"), kSevenSteps);
    ChkScrollStep = Check(p, QStringLiteral("ChkScrollStep"), QStringLiteral("Specify scroll step for arrow keys"));
    Label21 = Label(p, QStringLiteral("Label21"), QStringLiteral("Scroll step :"));
    ScrollStep = Combo(p, QStringLiteral("ScrollStep"), kSevenSteps);
    int row = 0;
    g->addWidget(LabelZoomAt, row, 0);
    g->addWidget(ZoomList, row++, 1);
    g->addWidget(ChkSmoothMode, row++, 0, 1, 2);
    g->addWidget(Label34, row, 0);
    g->addWidget(Zoom2FilterList, row++, 1);
    g->addWidget(ChkNoZoomFileterWhen, row++, 0, 1, 2);
    g->addWidget(ChkNoZoomFileterAbove, row++, 0, 1, 2);
    g->addWidget(UseNewZoom, row++, 0, 1, 2);
    g->addWidget(Label20, row, 0);
    g->addWidget(ZoomMultiplier, row++, 1);
    g->addWidget(ChkScrollStep, row++, 0, 1, 2);
    g->addWidget(Label21, row, 0);
    g->addWidget(ScrollStep, row++, 1);
    g->setRowStretch(row, 1);
    g->setColumnStretch(2, 1);
    connect(ChkSmoothMode, &QCheckBox::clicked, this, &TFOptions::ChkSmoothModeClick);
    connect(UseNewZoom, &QCheckBox::clicked, this, &TFOptions::UseNewZoomClick);
    connect(ChkScrollStep, &QCheckBox::clicked, this, &TFOptions::ChkScrollStepClick);
}

void TFOptions::BuildMagnifierPage()
{
    QWidget* p = Page[2];
    auto* g = new QGridLayout(p);
    MagnifierCombox = Combo(p, QStringLiteral("MagnifierCombox"),
                            {QStringLiteral("1.0 (Original)"), QStringLiteral("1.5"), QStringLiteral("2.0"),
                             QStringLiteral("2.5"), QStringLiteral("3.0")});
    // The first nine items mirror kMagnifierSizes by position. "Full", at position 9, also stands
    // for a stored size that matches none of them.
    MagnifierSizeCombox = Combo(p, QStringLiteral("MagnifierSizeCombox"),
                                {QStringLiteral("100"), QStringLiteral("150"), QStringLiteral("200"), QStringLiteral("300"),
                                 QStringLiteral("400"), QStringLiteral("500"), QStringLiteral("550"), QStringLiteral("600"),
                                 QStringLiteral("650"), QStringLiteral("Full")});
    MagnifierShapeComboBox = Combo(p, QStringLiteral("MagnifierShapeComboBox"),
                                   {QStringLiteral("Rectangle"), QStringLiteral("Round Rectangle"), QStringLiteral("Round")});
    MagnifierBackground = new TOptionsColorPanel(p);
    MagnifierBackground->setObjectName(QStringLiteral("MagnifierBackground"));
    ChkMagnifierSmooth = Check(p, QStringLiteral("ChkMagnifierSmooth"), QString());
    int row = 0;
    g->addWidget(new QLabel(QStringLiteral("Magnification :"), p), row, 0);
    g->addWidget(MagnifierCombox, row++, 1);
    g->addWidget(new QLabel(QStringLiteral("Size :"), p), row, 0);
    g->addWidget(MagnifierSizeCombox, row++, 1);
    g->addWidget(new QLabel(QStringLiteral("Shape :"), p), row, 0);
    g->addWidget(MagnifierShapeComboBox, row++, 1);
    g->addWidget(new QLabel(QStringLiteral("Magnifier background :"), p), row, 0);
    g->addWidget(MagnifierBackground, row++, 1, Qt::AlignLeft);
    g->addWidget(new QLabel(QStringLiteral("Smooth :"), p), row, 0);
    g->addWidget(ChkMagnifierSmooth, row++, 1);
    g->setRowStretch(row, 1);
    g->setColumnStretch(2, 1);
}

void TFOptions::BuildArchivePage()
{
    QWidget* p = Page[3];
    auto* v = new QVBoxLayout(p);
    ChkAutoJump = Check(p, QStringLiteral("ChkAutoJump"),
                        QStringLiteral("Jump to next folder when reaching the end of current folder"));
    ChkLastFile = Check(p, QStringLiteral("ChkLastFile"), QStringLiteral("Remember last viewed image"));
    v->addWidget(ChkAutoJump);
    v->addWidget(ChkLastFile);
    v->addStretch();
}

void TFOptions::BuildJpegPage()
{
    QWidget* p = Page[4];
    auto* g = new QGridLayout(p);
    BrightEdit = new TMySpinEdit(p);
    BrightEdit->setObjectName(QStringLiteral("BrightEdit"));
    // The edit lets the user go below 10; such a value is refused in BntOKClick with a message
    // instead of being corrected silently here.
    BrightEdit->SetMinValue(0);
    BrightEdit->SetMaxValue(100);
    BrightEdit->setFixedWidth(S(70));
    ChkUseOriginalJPEGQuality = Check(p, QStringLiteral("ChkUseOriginalJPEGQuality"),
                                      QStringLiteral("Use JPEG quality from the original file if possible"));
    JPEGSubsampling = Combo(p, QStringLiteral("JPEGSubsampling"),
                            {QStringLiteral("Disabled (Better Quality)"), QStringLiteral("Medium"),
                             QStringLiteral("High (Smaller File Size)")});
    JPEGHuffman = Check(p, QStringLiteral("JPEGHuffman"), QStringLiteral("Optimize Huffman table"));
    int row = 0;
    g->addWidget(new QLabel(QStringLiteral("JPEG quality :"), p), row, 0);
    g->addWidget(BrightEdit, row++, 1, Qt::AlignLeft);
    g->addWidget(ChkUseOriginalJPEGQuality, row++, 0, 1, 3);
    g->addWidget(new QLabel(QStringLiteral("Chroma subsampling :"), p), row, 0);
    g->addWidget(JPEGSubsampling, row++, 1);
    g->addWidget(JPEGHuffman, row++, 0, 1, 3);
    g->setRowStretch(row, 1);
    g->setColumnStretch(2, 1);
}

void TFOptions::BuildRawPage()
{
    QWidget* p = Page[5];
    auto* g = new QGridLayout(p);
    CanonViewSizeList = Combo(p, QStringLiteral("CanonViewSizeList"),
                              {QStringLiteral("Embedded Preview Image (Fast)"), QStringLiteral("Half Size"),
                               QStringLiteral("Actual Size (Slow)")});
    ChkRawQuick = Check(p, QStringLiteral("ChkRawQuick"), QStringLiteral("Quick, low-quality color interpolation"));
    ChkRawAutoWhite = Check(p, QStringLiteral("ChkRawAutoWhite"), QStringLiteral("Use automatic white balance"));
    ChkRawCameraWhite = Check(p, QStringLiteral("ChkRawCameraWhite"), QStringLiteral("Use camera white balance, if possible"));
    RawBrightness = new TMySpinEdit(p);
    RawBrightness->setObjectName(QStringLiteral("RawBrightness"));
    // The edit shows percent, while the setting holds ten times that: 100 here is stored as 1000.
    // The lower limit of 10 corresponds to the floor of 100 applied in BntOKClick.
    RawBrightness->SetMinValue(10);
    RawBrightness->SetMaxValue(1000);
    RawBrightness->setFixedWidth(S(70));
    int row = 0;
    g->addWidget(new QLabel(QStringLiteral("View RAW files in :"), p), row, 0);
    g->addWidget(CanonViewSizeList, row++, 1, 1, 2);
    g->addWidget(ChkRawQuick, row++, 0, 1, 3);
    g->addWidget(ChkRawAutoWhite, row++, 0, 1, 3);
    g->addWidget(ChkRawCameraWhite, row++, 0, 1, 3);
    g->addWidget(new QLabel(QStringLiteral("Brightness:"), p), row, 0);
    g->addWidget(RawBrightness, row, 1, Qt::AlignLeft);
    g->addWidget(new QLabel(QStringLiteral("(default 100)"), p), row++, 2);
    g->setRowStretch(row, 1);
    g->setColumnStretch(3, 1);
}

void TFOptions::BuildCmsPage()
{
    QWidget* p = Page[6];
    ChkUseCMS = Check(p, QStringLiteral("ChkUseCMS"),
                      QStringLiteral("Enable Color Management System (CMS), i.e. Color Space aware"));
    ChkUseDisPlayICC = Check(p, QStringLiteral("ChkUseDisPlayICC"), QStringLiteral("Auto-detect and use monitor color profile"));
    Label29 = Label(p, QStringLiteral("Label29"), QStringLiteral("Note:"));
    Label37 = Label(p, QStringLiteral("Label37"), QStringLiteral("Enabling CMS will increase image load times"));
    Label50 = Label(p, QStringLiteral("Label50"), QStringLiteral("and uses the monitor profile of the display."));
    // Placed by hand: the notes move up when the monitor box hides.
    ChkUseCMS->move(S(12), S(12));
    ChkUseDisPlayICC->move(S(32), S(37));
    Label29->move(S(12), S(70));
    Label37->move(S(50), S(70));
    Label50->move(S(50), S(88));
    // No layout manages this page, so nothing else would give these widgets a size that fits their
    // captions. The casts give the list a single element type, which the loop needs.
    for (QWidget* w : {static_cast<QWidget*>(ChkUseCMS), static_cast<QWidget*>(ChkUseDisPlayICC),
                       static_cast<QWidget*>(Label29), static_cast<QWidget*>(Label37), static_cast<QWidget*>(Label50)})
        w->adjustSize();
    connect(ChkUseCMS, &QCheckBox::clicked, this, &TFOptions::ChkUseCMSClick);
    connect(ChkUseDisPlayICC, &QCheckBox::clicked, this, &TFOptions::ChkDisplayFilenameClick);
}

// ---- Visibility rules ----

void TFOptions::ChkDisplayFilenameClick()
{
    // Hiding a control does not clear it. ApplyLookSettings reads the bold box and the colour even
    // while they are hidden, so turning the file name off and on again later brings back the same
    // look.
    const bool on = ChkDisplayFilename->isChecked();
    Label11->setVisible(on);
    ChkTextBold->setVisible(on);
    FilenameFontColor->setVisible(on);
}

void TFOptions::ChkFilenameInFullTransparentClick()
{
    // The box means the opposite of the setting behind it: ticked stands for
    // FilenameInFullTransparent being false, that is, a background is drawn and its colour can be
    // chosen.
    const bool on = ChkFilenameInFullTransparent->isChecked();
    Label30->setVisible(on);
    FilenameBKColor->setVisible(on);
}

void TFOptions::ChkSmoothModeClick()
{
    const bool on = ChkSmoothMode->isChecked();
    // These four are useful only with smooth rendering on. The casts are needed because a braced
    // list of different pointer types gives the loop no common element type.
    for (QWidget* w : {static_cast<QWidget*>(Label34), static_cast<QWidget*>(Zoom2FilterList),
                       static_cast<QWidget*>(ChkNoZoomFileterWhen), static_cast<QWidget*>(ChkNoZoomFileterAbove)})
        w->setVisible(on);
}

void TFOptions::UseNewZoomClick()
{
    Label20->setVisible(UseNewZoom->isChecked());
    ZoomMultiplier->setVisible(UseNewZoom->isChecked());
}

void TFOptions::ChkScrollStepClick()
{
    Label21->setVisible(ChkScrollStep->isChecked());
    ScrollStep->setVisible(ChkScrollStep->isChecked());
}

void TFOptions::MouseClickListClick()
{
    const int i = MouseClickList->currentIndex();
    // The bottom-click option is offered for Magnifier (0), Magnifier + Zoom (1) and No Action
    // (5). With items 2 to 4 a click already changes the image. Having no selection, index -1,
    // hides it as well.
    ChkBottomClick->setVisible(i == 0 || i == 1 || i == 5);
}

void TFOptions::ChkUseCMSClick()
{
    const bool on = ChkUseCMS->isChecked();
    ChkUseDisPlayICC->setVisible(on);
    // Until FormShow has recorded the notes' built positions, noteTops_ holds nothing to move them
    // to, so only the monitor box is switched.
    if (!notesPlaced_)
        return;
    QLabel* notes[3] = {Label29, Label37, Label50};
    // The new position is worked out from the recorded top and not from the current one, so
    // calling this repeatedly does not make the notes creep upward. At unscaled size, tops of 70
    // and 88 become 45 and 63 when the monitor box is hidden, and return to 70 and 88 when it
    // shows.
    for (int i = 0; i < 3; ++i)
        notes[i]->move(notes[i]->x(), on ? noteTops_[i] : noteTops_[i] - S(25));
}

// ---- Show ----

int32_t TFOptions::Execute(int page, QWidget* owner)
{
    // A page number out of range leaves the page that was open last time. This must happen before
    // FormShow, which looks at the current page to set the Reset button and AssociationsPageSeen.
    if (page >= 0 && page < Pages->count())
        Pages->setCurrentIndex(page);
    setWindowFlag(Qt::Dialog, true);
    // The first show takes the size the pages need (a window is otherwise cut to a part of the
    // screen); later shows keep the size the user gave it.
    if (!property("Sized").toBool()) {
        // The size is limited to the screen's usable area, so that the buttons at the bottom stay
        // within reach on a small display. The owner's screen is preferred to the primary one.
        QSize size = sizeHint();
        if (QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen())
            size = size.boundedTo(screen->availableGeometry().size());
        resize(size);
        setProperty("Sized", true);
    }
    if (owner)
        SetWindowOwner(this, owner);
    setWindowModality(Qt::ApplicationModal);
    // Fills the controls before the dialog becomes visible and sets Tag to 0. exec() then blocks
    // until the dialog closes, and only a completed BntOKClick has changed Tag by then.
    FormShow();
    exec();
    // Without a window manager nothing hands the activation back when the dialog hides; the
    // owner's keys would still go to the hidden dialog.
    if (owner && QApplication::activeWindow() == this) {
        // Done only when the dialog is still the active window, so that activation is not taken
        // from another window that has received it meanwhile.
        owner->window()->activateWindow();
        QApplication::setActiveWindow(owner->window());
    }
    // 1 when the settings were applied with OK; 0 when the dialog was closed any other way.
    return Tag;
}

void TFOptions::FormShow()
{
    TProgramSettings& s = *Targets.Settings;
    // The same dialog object can be shown repeatedly, so the result of an earlier OK must not
    // survive into this showing.
    Tag = 0;
    const int current = Pages->currentIndex();
    // PagesChange does the same on a page switch, but no signal comes when the dialog opens on the
    // page that is already current, so the state is also set here. The range 0 to 6 matches the
    // cases of ResetPage.
    BntReset->setEnabled(current >= 0 && current <= 6);
    // Forgets a visit from an earlier showing, yet counts opening directly on the associations
    // page as a visit, for which PagesChange may not be called.
    AssociationsPageSeen = current == 7;
    CenterFormOnMainMonitor(this);

    // Pages 0 and 1.
    NormalScreenBKColor->SetColor(s.NormalBKColor);
    FullScreenBKColor->SetColor(s.FullBKColor);
    ChkDisplayFilename->setChecked(s.DisplayFilenameInFull);
    ChkTextBold->setChecked(s.FilenameInFullBold);
    FilenameFontColor->SetColor(s.FilenameInFullColor);
    ChkFilenameInFullTransparent->setChecked(!s.FilenameInFullTransparent);
    FilenameBKColor->SetColor(s.FilenameInFullBKColor);
    ChkDisplayFilenameClick();
    ChkFilenameInFullTransparentClick();
    ChkSmoothMode->setChecked(s.SmoothView2);
    ZoomList->setCurrentIndex(s.MouseZoomAtCenter ? 0 : 1);
    // Here and in the similar tests below, a value out of range is corrected in the settings
    // themselves, so the correction stays even if the user cancels. Where the fallback is written
    // inside setCurrentIndex, as for LaunchMode, the settings keep their value until OK.
    if (s.Viewer2ZoomFilter < 0 || s.Viewer2ZoomFilter > 3)
        s.Viewer2ZoomFilter = 1;
    if (s.Viewer3ZoomFilter < 0 || s.Viewer3ZoomFilter > 4)
        s.Viewer3ZoomFilter = 0;
    // Which of the two settings applies depends on whether the list was built with the extra first
    // item; ApplyZoomFilterSetting must make the same choice.
    Zoom2FilterList->setCurrentIndex(Targets.WICResampleUsable ? s.Viewer3ZoomFilter : s.Viewer2ZoomFilter);
    ChkNoZoomFileterWhen->setChecked(s.NoZoom2FileterWhen);
    ChkNoZoomFileterAbove->setChecked(s.NoZoomFileterAbove);
    ChkSmoothModeClick();

    if (s.MouseClick2Function < 0 || s.MouseClick2Function > 5)
        s.MouseClick2Function = 1;
    MouseClickList->setCurrentIndex(s.MouseClick2Function);
    MouseClickListClick();
    ChkRepeatMode->setChecked(s.RepeatMode);
    ChkOverwriteConfirm->setChecked(s.ShowOverwriteConfirmation);
    ChkAutoOrientation->setChecked(s.AutoOrientation);
    ChkAutoHideCursor->setChecked(s.AutoHideMouseCursorInFullScreen);
    ChkNoHourglassCursorInFullScreen->setChecked(s.NoHourglassCursorInFullScreen);
    ChkShowWinTaskBar->setChecked(s.ShowWindowTaskBar);
    LaunchMode->setCurrentIndex(s.LaunchMode >= 0 && s.LaunchMode <= 1 ? s.LaunchMode : 0);
    // An unknown value shows as an empty selection instead of a default. ApplyOpeningSettings
    // ignores a negative index, so pressing OK without choosing anything leaves the stored value
    // alone.
    OpenImagesIn->setCurrentIndex(s.BestFitWhenOpen >= 0 && s.BestFitWhenOpen <= 3 ? s.BestFitWhenOpen : -1);
    // Any stored value other than zero shows as cm; on OK the setting becomes exactly 0 or 1.
    DefaultUnit->setCurrentIndex(s.DefaultUnit != 0 ? 1 : 0);
    ArrowKeysList->setCurrentIndex(s.ArrowKeysFunc >= 0 && s.ArrowKeysFunc <= 2 ? s.ArrowKeysFunc : 0);
    if (s.SingleFileDeletion < 0 || s.SingleFileDeletion > 3)
        s.SingleFileDeletion = 0;
    SingleFileDeletionList->setCurrentIndex(s.SingleFileDeletion);
    ChkTopMost->setChecked(s.TopMost);
    PgUpDnList->setCurrentIndex(s.PgupdnForScroll ? 0 : 1);
    if (s.MouseWheelFunction < 0 || s.MouseWheelFunction > 2)
        s.MouseWheelFunction = 1;
    MouseWheelList->setCurrentIndex(s.MouseWheelFunction);
    ChkResetImagePosition->setChecked(s.ResetImagePosition);
    ChkRememberLastFolder->setChecked(s.RememberLastFolder);
    ChkRemindChanges->setChecked(s.RemindChanges);
    ChkBottomClick->setChecked(s.BottomForNextPrev);
    if (s.TouchEffect < 0 || s.TouchEffect > 3)
        s.TouchEffect = 1;
    TouchScreenEffectList->setCurrentIndex(s.TouchEffect);
    // No control on these pages shows this setting; only its range is repaired.
    if (s.ThumbnailBorder < 0 || s.ThumbnailBorder > 2)
        s.ThumbnailBorder = 2;

    // Pages 4 and 3, the zoom steps.
    BrightEdit->SetValue(s.JPEGQuality);
    ChkUseOriginalJPEGQuality->setChecked(s.UseOriginalJPEGQuality);
    // Clamps to the nearest end and not to a fixed default: 5 becomes 2 and -1 becomes 0.
    s.JPEGSubsampling = qBound(0, s.JPEGSubsampling, 2);
    JPEGSubsampling->setCurrentIndex(s.JPEGSubsampling);
    JPEGHuffman->setChecked(s.JPEGHuffman);
    ChkAutoJump->setChecked(s.ZipAutoJump);
    ChkLastFile->setChecked(s.ZipLastFile);
    UseNewZoom->setChecked(s.UseNewZoom);
    // A step outside 0 to 6 shows as Medium, position 3; the same rule holds for the scroll step
    // below.
    ZoomMultiplier->setCurrentIndex(s.ZoomMultiplier >= 0 && s.ZoomMultiplier <= 6 ? s.ZoomMultiplier : 3);
    ChkScrollStep->setChecked(s.UseScrolllStep);
    ScrollStep->setCurrentIndex(s.ScrollStep >= 0 && s.ScrollStep <= 6 ? s.ScrollStep : 3);
    UseNewZoomClick();
    ChkScrollStepClick();

    // The list pages.
    GuardHandler(lcViewer(), "options: association states", [&] {
        // On Windows 10 the states are not loaded, and ApplyOpeningSettings skips
        // ApplyAssociations under the same test. The two conditions must stay in step, or states
        // that were not read would be applied.
        if (!IsWin10)
            LoadAssociationStates();
    });
    // Cleared at each showing, so that an edit abandoned with Cancel does not cause a rebuild when
    // OK is pressed in a later one.
    ExProgramsChanged = false;
    SongsChanged = false;
    FillExternalPrograms();
    FillSongs();

    // Page 2: the factor in force is the viewer's.
    const double factor = Targets.Viewer ? Targets.Viewer->MagnifierFactor() : s.MagnifierZoom / 10.0;
    // Exact comparison works here because the listed factors are whole multiples of one half,
    // which a double holds exactly: a stored 25 divided by 10.0 is precisely 2.5.
    for (int i = 0; i < 5; ++i)
        if (factor == kMagnifierFactors[i])
            MagnifierCombox->setCurrentIndex(i);
    // Starts at "Full", so a stored size of 0, or one not in the table, selects that item. A size
    // of 300 is found at position 3 and replaces it.
    int sizeItem = 9;
    for (int i = 0; i < 9; ++i)
        if (s.MagnifierSize == kMagnifierSizes[i])
            sizeItem = i;
    MagnifierSizeCombox->setCurrentIndex(sizeItem);
    MagnifierShapeComboBox->setCurrentIndex(s.MagnifierShape >= 0 && s.MagnifierShape <= 2 ? s.MagnifierShape : 0);
    MagnifierBackground->SetColor(s.MagnifierBKColor);
    ChkMagnifierSmooth->setChecked(s.MagnifierSmooth);

    // Page 6.
    if (!notesPlaced_) {
        // Recorded once, before the first ChkUseCMSClick that can move the notes. Recorded on a
        // later showing, already raised notes would count as the normal position and would go up
        // by another step.
        noteTops_[0] = Label29->y();
        noteTops_[1] = Label37->y();
        noteTops_[2] = Label50->y();
        notesPlaced_ = true;
    }
    ChkUseCMS->setChecked(s.UseCMS2);
    ChkUseDisPlayICC->setChecked(s.UseDisPlayICC);
    // Called after the box has its state and the tops are known, since setChecked does not emit
    // clicked; it settles both the monitor box and the position of the notes.
    ChkUseCMSClick();

    // Page 5.
    CanonViewSizeList->setCurrentIndex(s.CanonRawViewSize >= 0 && s.CanonRawViewSize <= 2 ? s.CanonRawViewSize : 0);
    ChkRawQuick->setChecked(s.RawQuick);
    ChkRawAutoWhite->setChecked(s.RawAutoWhite);
    ChkRawCameraWhite->setChecked(s.RawCameraWhite);
    // The setting is in tenths of a percent, so 1000 shows as 100. BntOKClick multiplies by ten
    // again.
    RawBrightness->SetValue(IERoundEven(s.RawBrightness / 10.0));

    ChkMultiInstance->setChecked(WideFileExistsNoDir(Targets.ProgramFolder + kMultiInstancesFile));
    // A hidden tab keeps its index, so the page numbers used elsewhere stay valid in locked mode;
    // removing the tab would shift the pages after it. The controls on a hidden page are still
    // filled, and OK still reads them.
    Pages->setTabVisible(6, !Targets.LockedMode);
    Pages->setTabVisible(7, !Targets.LockedMode);
}

void TFOptions::PagesChange(int index)
{
    BntReset->setEnabled(index >= 0 && index <= 6);
    // Stays set for the rest of the showing, so the associations are applied on OK even when the
    // user has gone on to another page. If the page was not opened, they are left untouched.
    if (index == 7)
        AssociationsPageSeen = true;
}

// ---- Reset ----

void TFOptions::BntResetClick()
{
    // Affects the open page only and works on the controls; the settings change when OK is
    // pressed, so Cancel undoes a Reset.
    ResetPage(Pages->currentIndex());
}

void TFOptions::ResetPage(int page)
{
    // Covers the pages for which the Reset button is enabled, 0 to 6; the list pages fall to the
    // default and stay as they are. These are the dialog's own default values, independent of what
    // the settings held when it opened.
    switch (page) {
    case 0:
        NormalScreenBKColor->SetColor(0);
        FullScreenBKColor->SetColor(0);
        ChkDisplayFilename->setChecked(true);
        ChkTextBold->setChecked(false);
        FilenameFontColor->SetColor(Rgb(0, 255, 0));
        // Unticked means a transparent background, so the background colour set next stays hidden
        // until the user ticks the box.
        ChkFilenameInFullTransparent->setChecked(false);
        FilenameBKColor->SetColor(0);
        ChkRepeatMode->setChecked(false);
        ChkOverwriteConfirm->setChecked(true);
        ChkAutoOrientation->setChecked(true);
        ChkAutoHideCursor->setChecked(true);
        ChkNoHourglassCursorInFullScreen->setChecked(false);
        ChkShowWinTaskBar->setChecked(false);
        LaunchMode->setCurrentIndex(0);
        OpenImagesIn->setCurrentIndex(1);
        DefaultUnit->setCurrentIndex(0);
        ArrowKeysList->setCurrentIndex(0);
        SingleFileDeletionList->setCurrentIndex(0);
        ChkTopMost->setChecked(false);
        PgUpDnList->setCurrentIndex(1);
        MouseWheelList->setCurrentIndex(1);
        ChkResetImagePosition->setChecked(true);
        ChkRememberLastFolder->setChecked(true);
        MouseClickList->setCurrentIndex(1);
        ChkRemindChanges->setChecked(true);
        ChkBottomClick->setChecked(true);
        TouchScreenEffectList->setCurrentIndex(1);
        // Setting the boxes from code does not emit clicked, so the visibility rules are run by
        // hand once the new states are in place.
        ChkDisplayFilenameClick();
        ChkFilenameInFullTransparentClick();
        MouseClickListClick();
        break;
    case 1:
        ChkSmoothMode->setChecked(true);
        ZoomList->setCurrentIndex(0);
        // The default depends on the form of the list: position 0 is BiFant when that item exists,
        // and position 1 is plain Lanczos when it does not.
        Zoom2FilterList->setCurrentIndex(Targets.WICResampleUsable ? 0 : 1);
        ChkNoZoomFileterWhen->setChecked(true);
        ChkNoZoomFileterAbove->setChecked(false);
        UseNewZoom->setChecked(false);
        ZoomMultiplier->setCurrentIndex(3);
        ChkScrollStep->setChecked(false);
        ScrollStep->setCurrentIndex(3);
        ChkSmoothModeClick();
        UseNewZoomClick();
        ChkScrollStepClick();
        break;
    case 2:
        // Position 2 is a factor of 2.0, and position 9 on the next line is "Full".
        MagnifierCombox->setCurrentIndex(2);
        MagnifierSizeCombox->setCurrentIndex(9);
        MagnifierShapeComboBox->setCurrentIndex(0);
        MagnifierBackground->SetColor(Rgb(128, 128, 128));
        ChkMagnifierSmooth->setChecked(true);
        break;
    case 3:
        ChkAutoJump->setChecked(true);
        ChkLastFile->setChecked(true);
        break;
    case 4:
        BrightEdit->SetValue(90);
        ChkUseOriginalJPEGQuality->setChecked(true);
        JPEGSubsampling->setCurrentIndex(2);
        JPEGHuffman->setChecked(true);
        break;
    case 5:
        CanonViewSizeList->setCurrentIndex(0);
        ChkRawQuick->setChecked(true);
        ChkRawAutoWhite->setChecked(false);
        ChkRawCameraWhite->setChecked(true);
        RawBrightness->SetValue(100);
        break;
    case 6:
        ChkUseCMS->setChecked(true);
        ChkUseDisPlayICC->setChecked(false);
        ChkUseCMSClick();
        break;
    default:
        break;
    }
}

// ---- OK ----

void TFOptions::BntOKClick()
{
    TProgramSettings& s = *Targets.Settings;
    TRunningViewer* v = Targets.Viewer;
    // Checked before anything is written, so a refusal leaves the settings untouched and the
    // dialog open, with the JPEG page in front and the focus in the field. Every later step
    // assumes the values can be applied.
    if (BrightEdit->Value() < 10) {
        Pages->setCurrentIndex(4);
        BrightEdit->FocusEdit();
        Inform(QStringLiteral("JPEG quality can not be less than 10."));
        return;
    }
    // The apply steps store the controls and report what the viewer must do afterwards: refresh
    // for a background refresh, reload for reading the picture again, filterChanged for
    // resampling. The results are collected and acted upon near the end, so that one OK does not
    // reload the picture once per changed setting.
    const bool refresh = ApplyLookSettings();
    // Step 4.
    s.SmoothView2 = ChkSmoothMode->isChecked();
    // Anything but "Mouse Position", including no selection at all, counts as zooming at the
    // centre.
    s.MouseZoomAtCenter = ZoomList->currentIndex() != 1;
    const bool filterChanged = ApplyZoomFilterSetting();
    // Has to come after SmoothView2 is stored above, because it copies that setting into the
    // host's smooth box.
    bool reload = ApplyBehaviourSettings();
    ApplySavingAndArchiveSettings();
    // The call stands to the left of the ||. The other way round, a reload already requested would
    // short-circuit the expression and these settings would not be stored. The same holds for
    // ApplyColourManagement below.
    reload = ApplyOpeningSettings() || reload;
    ApplyMagnifierSettings();
    reload = ApplyColourManagement() || reload;
    // Step 20.
    s.CanonRawViewSize = CanonViewSizeList->currentIndex();
    s.RawQuick = ChkRawQuick->isChecked();
    s.RawAutoWhite = ChkRawAutoWhite->isChecked();
    s.RawCameraWhite = ChkRawCameraWhite->isChecked();
    // The inverse of FormShow's division: 100 percent becomes 1000. The floor of 100 equals the
    // edit's lower limit of 10.
    s.RawBrightness = std::max(100, IERoundEven(RawBrightness->Value() * 10.0));
    // Steps 21 and 22.
    if (v)
        ReloadViewer(reload, filterChanged);
    // Independent of the viewer and of SaveSettings, because this option is kept as a file and not
    // as a field of the settings.
    WriteMultiInstanceFlag();
    // Step 24.
    Tag = 1;
    // Runs after all the apply steps, so that what is saved includes every value taken from the
    // dialog. The callback is optional; without it the changes stay in memory.
    if (Targets.SaveSettings) {
        GuardHandler(lcViewer(), "options: save the settings", [&] {
            Targets.SaveSettings();
        });
    }
    // Steps 25 and 26.
    if (v)
        FinishViewer(refresh);
    // Ends exec() by way of done(), so the work there is also carried out on OK.
    accept();
}

// The colours, the full-screen file name and the unit; true when the view must be drawn again.
bool TFOptions::ApplyLookSettings()
{
    TProgramSettings& s = *Targets.Settings;
    // The comparison has to come before the assignments below; once the settings hold the new
    // values, nothing would differ and the view would keep its old look.
    bool refresh = false;
    // Step 2: the colours and the full-screen file name.
    if (s.NormalBKColor != NormalScreenBKColor->Color() || s.FullBKColor != FullScreenBKColor->Color() ||
        s.DisplayFilenameInFull != ChkDisplayFilename->isChecked() ||
        (s.DisplayFilenameInFull == ChkDisplayFilename->isChecked() && s.FilenameInFullBold != ChkTextBold->isChecked()) ||
        s.FilenameInFullTransparent != !ChkFilenameInFullTransparent->isChecked() ||
        s.FilenameInFullColor != FilenameFontColor->Color() || s.FilenameInFullBKColor != FilenameBKColor->Color())
        refresh = true;
    s.NormalBKColor = NormalScreenBKColor->Color();
    s.FullBKColor = FullScreenBKColor->Color();
    s.DisplayFilenameInFull = ChkDisplayFilename->isChecked();
    s.FilenameInFullBold = ChkTextBold->isChecked();
    s.FilenameInFullTransparent = !ChkFilenameInFullTransparent->isChecked();
    s.FilenameInFullColor = FilenameFontColor->Color();
    s.FilenameInFullBKColor = FilenameBKColor->Color();
    // Step 3.
    if (s.DefaultUnit != DefaultUnit->currentIndex()) {
        // The unit is compared and stored by itself, after the group above, and a change in it
        // also asks for a refresh.
        s.DefaultUnit = DefaultUnit->currentIndex();
        refresh = true;
    }
    return refresh;
}

// True when the zoom filter changed.
bool TFOptions::ApplyZoomFilterSetting()
{
    TProgramSettings& s = *Targets.Settings;
    TRunningViewer* v = Targets.Viewer;
    bool filterChanged = false;
    // Step 5: the zoom filter.
    const int filter = Zoom2FilterList->currentIndex();
    // A reference, so the code below writes straight into the setting that belongs to this form of
    // the list. The other setting keeps its value for when the list has the other form.
    int32_t& filterSetting = Targets.WICResampleUsable ? s.Viewer3ZoomFilter : s.Viewer2ZoomFilter;
    if (filter != filterSetting) {
        filterSetting = filter;
        // An empty selection gives -1, which is replaced by the default for this form of the list:
        // 0 here, 1 in the shorter list below. These are the same fallbacks as in FormShow.
        if (Targets.WICResampleUsable && (filterSetting < 0 || filterSetting > 4))
            filterSetting = 0;
        if (!Targets.WICResampleUsable && (filterSetting < 0 || filterSetting > 3))
            filterSetting = 1;
        filterChanged = true;
        if (v) {
            GuardHandler(lcViewer(), "options: reload with the new filter", [&] {
                v->Prefetch().FinishDeferredLoad(false, false, true);
            });
        }
    }
    return filterChanged;
}

// The view's behaviour, the keys and the mouse; true when the picture must be read again.
bool TFOptions::ApplyBehaviourSettings()
{
    TProgramSettings& s = *Targets.Settings;
    TRunningViewer* v = Targets.Viewer;
    bool reload = false;
    // Step 6.
    s.SmoothBeforeShown = true;
    s.NoZoom2FileterWhen = ChkNoZoomFileterWhen->isChecked();
    s.NoZoomFileterAbove = ChkNoZoomFileterAbove->isChecked();
    s.ShowOverwriteConfirmation = ChkOverwriteConfirm->isChecked();
    s.RemindChanges = ChkRemindChanges->isChecked();
    s.UseScrolllStep = ChkScrollStep->isChecked();
    s.ScrollStep = ScrollStep->currentIndex();
    s.SingleFileDeletion = SingleFileDeletionList->currentIndex();
    s.TouchEffect = TouchScreenEffectList->currentIndex();
    // Step 7.
    if (s.ShowWindowTaskBar != ChkShowWinTaskBar->isChecked()) {
        // Stored before the window is placed again, so that the host finds the new value if it
        // reads the setting. Outside full screen nothing more is done.
        s.ShowWindowTaskBar = ChkShowWinTaskBar->isChecked();
        GuardHandler(lcViewer(), "options: full-screen window", [&] {
            if (Targets.Host && Targets.Host->InFullScreen() && Targets.Host->FullScreenWindow()) {
                // The window is placed first and the best fit is worked out after it, since
                // showing or hiding the desktop panel can change the room the picture has.
                Targets.Host->PlaceFullScreenWindow();
                if (v)
                    v->ZoomControl().ApplyBestFit();
            }
        });
    }
    // Step 8.
    s.ResetImagePosition = ChkResetImagePosition->isChecked();
    s.BottomForNextPrev = ChkBottomClick->isChecked();
    if (s.TopMost != ChkTopMost->isChecked()) {
        // Stored before the host is told, for the same reason as the panel setting; the test
        // spares the host a call when nothing changed.
        s.TopMost = ChkTopMost->isChecked();
        if (Targets.Host)
            Targets.Host->ApplyTopMost();
    }
    // Step 9.
    if (QCheckBox* smooth = v && Targets.Host ? Targets.Host->SmoothCheckBox() : nullptr) {
        // The host's box is only being brought into line with the dialog. Without the blocker,
        // setChecked would emit its signals and run the handlers connected to the box while the
        // settings are still half applied. The blocker ends with this scope.
        const QSignalBlocker quiet(smooth);
        smooth->setChecked(s.SmoothView2);
    }
    // Step 10.
    s.RepeatMode = ChkRepeatMode->isChecked();
    s.RememberLastFolder = ChkRememberLastFolder->isChecked();
    if (s.AutoOrientation != ChkAutoOrientation->isChecked()) {
        s.AutoOrientation = ChkAutoOrientation->isChecked();
        // Set only when the orientation option really changed, so pressing OK without touching it
        // does not cause the picture to be read again.
        reload = true;
    }
    s.AutoHideMouseCursorInFullScreen = ChkAutoHideCursor->isChecked();
    s.NoHourglassCursorInFullScreen = ChkNoHourglassCursorInFullScreen->isChecked();
    s.ArrowKeysFunc = ArrowKeysList->currentIndex();
    s.PgupdnForScroll = PgUpDnList->currentIndex() == 0;
    s.MouseWheelFunction = MouseWheelList->currentIndex();
    s.MouseClick2Function = MouseClickList->currentIndex();
    // Catches an empty selection, index -1, and gives the same fallback of 1 as FormShow.
    if (s.MouseClick2Function < 0 || s.MouseClick2Function > 5)
        s.MouseClick2Function = 1;
    return reload;
}

void TFOptions::ApplySavingAndArchiveSettings()
{
    TProgramSettings& s = *Targets.Settings;
    TRunningViewer* v = Targets.Viewer;
    // Step 11.
    s.JPEGQuality = BrightEdit->Value();
    // An empty selection, index -1, is stored as 0.
    s.JPEGSubsampling = qBound(0, JPEGSubsampling->currentIndex(), 2);
    s.JPEGHuffman = JPEGHuffman->isChecked();
    if (v) {
        // Relies on ApplyLookSettings having stored the background colours earlier in the same OK.
        v->FullScreenLook().ApplyBackgroundColor();
    }
    // Step 12.
    s.UseOriginalJPEGQuality = ChkUseOriginalJPEGQuality->isChecked();
    s.ZipAutoJump = ChkAutoJump->isChecked();
    if (s.ZipLastFile != ChkLastFile->isChecked()) {
        s.ZipLastFile = ChkLastFile->isChecked();
        // The history is deleted only when the option goes from on to off, not on every OK with
        // the box unticked.
        if (!s.ZipLastFile)
            DeleteArchiveHistory();
    }
}

// How pictures open, the associations, the external programs and the songs; true when the
// picture must be read again.
bool TFOptions::ApplyOpeningSettings()
{
    TProgramSettings& s = *Targets.Settings;
    bool reload = false;
    // Step 13.
    if (OpenImagesIn->currentIndex() >= 0 && s.BestFitWhenOpen != OpenImagesIn->currentIndex()) {
        // Reached only for a real choice: with an empty selection the index is negative and the
        // stored value survives.
        s.BestFitWhenOpen = OpenImagesIn->currentIndex();
        reload = true;
    }
    // Step 14.
    s.LaunchMode = LaunchMode->currentIndex();
    s.UseNewZoom = UseNewZoom->isChecked();
    s.ZoomMultiplier = ZoomMultiplier->currentIndex();
    // Steps 15 and 16: the list pages.
    if (!IsWin10 && AssociationsPageSeen)
        ApplyAssociations();
    // The flag limits the work to showings in which the list was edited; the songs are treated the
    // same way.
    if (ExProgramsChanged)
        RebuildExPrograms();
    if (SongsChanged)
        RebuildSongs();
    return reload;
}

void TFOptions::ApplyMagnifierSettings()
{
    TProgramSettings& s = *Targets.Settings;
    TRunningViewer* v = Targets.Viewer;
    // Step 17: the magnifier.
    const int sizeItem = MagnifierSizeCombox->currentIndex();
    // Positions 0 to 8 take their size from the table, so item 3 gives 300. "Full", and no
    // selection, give 0.
    s.MagnifierSize = sizeItem >= 0 && sizeItem <= 8 ? kMagnifierSizes[sizeItem] : 0;
    // A running viewer's factor takes precedence over the saved one, just as in FormShow. It is
    // kept as oldFactor so that a change can be recognised below; with no selection in the list
    // the factor stays as it was.
    double factor = v ? v->MagnifierFactor() : s.MagnifierZoom / 10.0;
    const double oldFactor = factor;
    const int factorItem = MagnifierCombox->currentIndex();
    if (factorItem >= 0 && factorItem <= 4)
        factor = kMagnifierFactors[factorItem];
    // Stored in tenths as a whole number: 2.5 becomes 25, which FormShow divides by 10.0 again.
    s.MagnifierZoom = IERoundEven(factor * 10);
    s.MagnifierShape = MagnifierShapeComboBox->currentIndex();
    s.MagnifierBKColor = MagnifierBackground->Color();
    // An exact comparison is enough, since a chosen factor comes from the same table FormShow
    // matched against. Only the factor and the smooth option mark the magnifier's picture as
    // outdated; size, shape and background do not.
    bool magnifierStale = factor != oldFactor;
    if (s.MagnifierSmooth != ChkMagnifierSmooth->isChecked()) {
        s.MagnifierSmooth = ChkMagnifierSmooth->isChecked();
        magnifierStale = true;
    }
    if (v) {
        GuardHandler(lcViewer(), "options: magnifier", [&] {
            // The viewer takes size and factor even when no magnifier object exists; the object,
            // if there is one, then gets the remaining settings, and is invalidated only after it
            // has them.
            v->SetMagnifierShape(s.MagnifierSize, factor);
            if (v->Magnifier()) {
                v->Magnifier()->ApplySettings(s);
                if (magnifierStale)
                    v->Magnifier()->Invalidate();
            }
        });
    }
}

// Colour management and the monitor profile; true when the picture must be read again.
bool TFOptions::ApplyColourManagement()
{
    TProgramSettings& s = *Targets.Settings;
    TRunningViewer* v = Targets.Viewer;
    bool reload = false;
    // Step 18: colour management.
    if (s.UseCMS2 != ChkUseCMS->isChecked()) {
        s.UseCMS2 = ChkUseCMS->isChecked();
        // Colour management counts as on only if the plugin loaded, so IEColorManagementOn can be
        // false while UseCMS2 is true. If the guarded call fails, the switch is forced off and not
        // left at its former value. The stored setting keeps the user's choice in both cases.
        if (!GuardHandler(lcViewer(), "options: colour management",
                          [&] { IEColorManagementOn = s.UseCMS2 ? LoadColorPlugin("4") : false; }))
            IEColorManagementOn = false;
        // The picture and the resampled copies were made under the former colour handling, so the
        // copies are dropped and the picture is read again.
        reload = true;
        if (v)
            v->Prefetch().ClearResampledCache(false);
    }
    // Step 19: the monitor profile.
    if (s.UseDisPlayICC != ChkUseDisPlayICC->isChecked())
        s.UseDisPlayICC = ChkUseDisPlayICC->isChecked();
    GuardHandler(lcViewer(), "options: monitor profile", [&] {
        // Monitor profiles need both the user's choice and colour management that is actually
        // running. With the monitor box ticked but the plugin not loaded, this is false.
        const bool monitor = IEColorManagementOn && s.UseDisPlayICC;
        // Compared with the state in force and not with the checkbox. Turning colour management on
        // or off thus also switches the monitor profiles, although their own box was not touched,
        // and an OK that changes neither costs no redraw.
        if (monitor != MonitorProfilesEnabled) {
            EnableMonitorColorProfiles(monitor);
            if (v) {
                v->View()->RedrawView();
                v->View()->update();
            }
        }
    });
    return reload;
}

void TFOptions::WriteMultiInstanceFlag()
{
    GuardHandler(lcViewer(), "options: multiple-instances flag", [&] {
        const QString flag = Targets.ProgramFolder + kMultiInstancesFile;
        // Only a difference between box and file leads to action: ticked with no file creates it,
        // unticked with a file deletes it. An existing flag is not written again. Creation also
        // needs a known program folder.
        const bool exists = WideFileExistsNoDir(flag);
        if (!Targets.ProgramFolder.isEmpty() && ChkMultiInstance->isChecked() && !exists)
            CreateFlagFile(flag);
        else if (!ChkMultiInstance->isChecked() && exists)
            ForceDeleteFile(flag);
    });
}

void TFOptions::ReloadViewer(bool reload, bool filterChanged)
{
    TRunningViewer* v = Targets.Viewer;
    const TProgramSettings& s = *Targets.Settings;
    GuardHandler(lcViewer(), "options: reload the viewer", [&] {
        // The caller has made sure that there is a viewer. This runs after the settings are
        // stored, so the picture is read under the new values.
        if (reload) {
            // The caches go first; otherwise the reload could be served with a picture prepared
            // under the old settings.
            v->Prefetch().ClearViewerCaches();
            // A picture inside an archive has no file of its own to open, so it is reloaded
            // through FolderMoves. An ordinary file is shown again only if one is open and still
            // exists on disk, with its size and date read afresh.
            if (v->ArchiveMode())
                v->FolderMoves().ReloadCurrentImage();
            else if (!v->Shown().CurrentFile.isEmpty() && WideFileExistsNoDir(v->Shown().CurrentFile))
                v->ShowImageFile(v->Shown().CurrentFile, GetFileSizeByName(v->Shown().CurrentFile), GetFileDateLocal(v->Shown().CurrentFile),
                                 v->FolderMoves().GetNextEntryName());
        }
        if (filterChanged) {
            // With smoothing off the view gets no filter at all, whichever one is selected in the
            // list; the choice is stored for when smoothing is turned on again.
            if (s.SmoothView2)
                v->ZoomControl().ApplyZoomFilterSettings();
            else
                v->View()->SetZoomFilter(rfNone);
            // Resampled pictures, and neighbours prepared in advance, were made with the former
            // filter and would otherwise still appear when the user moves on.
            v->Prefetch().ClearResampledCache(false);
            v->Prefetch().ForgetNeighbourPrefetch(false);
        }
    });
}

void TFOptions::FinishViewer(bool refresh)
{
    TRunningViewer* v = Targets.Viewer;
    GuardHandler(lcViewer(), "options: refresh the viewer", [&] {
        if (refresh)
            v->FullScreenLook().RefreshBackground();
        // This and the lines below run on every OK with a viewer, whether or not the look changed;
        // only the background refresh depends on the flag.
        v->ArchiveBrowsing().UpdateArchiveFolderNeighbours();
        v->ButtonActions().UpdateNavigationButtons();
        v->View()->update();
    });
}

void TFOptions::DeleteArchiveHistory()
{
    // Done at once: the history is gone even when the dialog is reopened and the box turned on.
    auto remove = [](const QString& folder) {
        // Each folder has its own guard, so a failure caught for the first one does not keep the
        // second from being tried.
        GuardHandler(lcViewer(), "options: delete the archive history", [&] {
            // With an empty folder this would be a bare file name, looked up in the current
            // directory, which is why the folder is tested before anything is deleted.
            const QString path = folder + kArchiveHistoryFile;
            if (!folder.isEmpty() && QFileInfo::exists(path))
                ForceDeleteFile(path);
        });
    };
    // The local folder is handled separately only when it is set and differs from the user folder.
    // The comparison ignores case, so two spellings of one folder are not worked through twice.
    if (!Targets.LocalFolder.isEmpty() && Targets.LocalFolder.toUpper() != Targets.UserFolder.toUpper())
        remove(Targets.LocalFolder);
    remove(Targets.UserFolder);
}

// ---- Cancel and keys ----

void TFOptions::BntCancelClick()
{
    // Nothing has to be undone: apart from range repairs made in FormShow, the pages handled here
    // write their controls into the settings only on OK.
    reject();
}

void TFOptions::keyPressEvent(QKeyEvent* event)
{
    // Escape acts like Cancel and stops here. Other keys go on to QDialog, which turns Enter into
    // a press of the default button, OK.
    if (event->key() == Qt::Key_Escape) {
        reject();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TFOptions::done(int result)
{
    // However the dialog closes, the music buttons follow the list's selection.
    ListViewMp3SelectItem();
    // Comes last because it hides the dialog and ends exec(). OK, Cancel and Escape pass through
    // here by way of accept() or reject(), which makes this the one place for work that every way
    // of closing needs.
    QDialog::done(result);
}

// The frame's info panel: the file information block, the two-column table of camera data from
// the shown picture's EXIF block with its GPS position, the JPEG comment page, and the clipboard
// copies (the table as text, one cell, the picture itself). Every handler drops its own
// failures: the panel only reports, it must never stop a show.
#include "viewer/ViewerFrame.h"

#include "shell/ProgramIcons.h"
#include "shell/MainWindowHost.h"
#include "shell/TProgramSettings.h"
#include "shell/InputHelpers.h"
#include "shell/TextHelpers.h"
#include "shell/UiHelpers.h"
#include "codecs/JpegMetadata.h"
#include "codecs/JpegMetadata.h"
#include "imaging/IEHelpers.h"
#include "imaging/IELists.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEFileBuffer.h"
#include "imaging/TIEMask.h"
#include "imaging/TIOParamsVals.h"
#include "io/ImageIO.h"
#include "platform/qt/ErrorGuards.h"
#include "viewer/ViewerFrameStatus.h"
#include "viewer/ViewerLog.h"
#include "views/ImageView.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QStringDecoder>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The number of rows in the table. BuildExifTable addresses them by fixed numbers, so a new row
// needs a label in kExifLabels and the matching put calls there; a missing label would leave a
// null pointer in the array.
constexpr int kExifRows = 15;
// Must stay the index of the "GPS" label: the button panel is placed over this row.
constexpr int kGpsRow = 14;
// GridTag holds this value in the dark theme and 0 otherwise.
constexpr int kDarkGridTag = 555;
constexpr uint8_t kComMarker = 0xFE;

const char* const kExifLabels[kExifRows] = {
    "Make", "Model", "Software", "Date/Time", "Exposure Time", "Exposure Program", "Exposure Bias", "F Number",
    "Max Aperture", "ISO Speed ratings", "Flash", "Focal Length", "35mm Equivalent", "Metering Mode", "GPS",
};

// Bytes of a file's text field: UTF-8 when they are valid UTF-8, else one character per byte.
QString TextFromBytes(const char* data, qsizetype size)
{
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(QByteArrayView(data, size));
    // The error state is known only after decoding. The bytes 63 61 66 E9 are not valid UTF-8, so
    // they are read again as Latin-1 and give "café".
    if (utf8.hasError())
        text = QString::fromLatin1(data, size);
    return text;
}

QString Cleaned(const std::string& s)
{
    // The size is passed along, so zero bytes inside the field do not cut the text before
    // CleanNulString sees it.
    return CleanNulString(TextFromBytes(s.data(), qsizetype(s.size())));
}

// Two decimals without trailing zeros; a value that rounds to zero never shows a minus sign.
QString Trimmed(double value)
{
    // For example -0.004 rounds to "-0" and becomes "0", while -0.33 keeps its sign.
    QString text = FloatToStrTrimmed(value, 10, 2);
    if (text == QLatin1String("-0"))
        text = QStringLiteral("0");
    return text;
}

QString ExposureProgramText(int32_t v)
{
    static const char* const names[] = {"Manual", "Normal", "Aperture priority", "Shutter priority", "Creative",
                                        "Action(high speed)", "Portrait", "Landscape"};
    // Codes start at 1 and the array at 0: code 2 gives "Normal". Code 0 and anything above 8 give
    // an empty cell.
    return v >= 1 && v <= 8 ? QLatin1String(names[v - 1]) : QString();
}

QString FlashText(int32_t v, bool hasExposure)
{
    switch (v) {
    // Code 0 counts as an answer only next to an exposure time. Without one it may just be a field
    // that was not filled, so the cell stays empty.
    case 0: return hasExposure ? QStringLiteral("Flash did not fire") : QString();
    case 1: return QStringLiteral("Flash fired");
    case 9:
    case 25:
    case 31: return QStringLiteral("Flash fired [auto]");
    case 15: return QStringLiteral("Flash fired [compulsory flash mode]");
    case 16: return QStringLiteral("Flash did not fire [off]");
    case 24: return QStringLiteral("Flash did not fire [auto]");
    case 73: return QStringLiteral("Flash fired [red eye reduction]");
    case 89: return QStringLiteral("Flash fired [auto, red eye reduction]");
    // Codes not listed leave the cell empty rather than show a bare number.
    default: return {};
    }
}

QString MeteringModeText(int32_t v)
{
    static const char* const names[] = {"Average", "Center weighted average", "Spot", " Multi-spot", "Multi-segment",
                                        "Partial"};
    // Code 5 gives "Multi-segment"; 0 and codes above 6 give an empty cell.
    return v >= 1 && v <= 6 ? QLatin1String(names[v - 1]) : QString();
}

// The camera-settings record of a Canon maker note keeps the ISO setting in value 16.
QString CanonIsoText(TIOParamsVals& p)
{
    TIETagsHandler* tags = p.ExifMakerNoteTags.get();
    // The count is checked before value 16 is read, so a short or missing record gives an empty
    // text. The caller checks the maker first, since tag 1 of another maker's note can mean
    // something else.
    if (!tags || !tags->HasTag(1) || tags->GetTagCount(1) < 33)
        return {};
    switch (tags->GetTagArrayValue(1, 16)) {
    case 15: return QStringLiteral("Auto");
    case 16: return QStringLiteral("50");
    case 17: return QStringLiteral("100");
    case 18: return QStringLiteral("200");
    case 19: return QStringLiteral("400");
    default: return {};
    }
}

// "2019:05:17 14:22:01" as "2019-05-17 14:22:01"; other texts stay as they are.
QString DateTimeText(const QString& s)
{
    // The full form has 19 characters, hence the test for more than 18 before the fixed positions
    // are used. The last part starts at the day, position 8, and runs to the end of the text.
    if (s.size() > 18 && s[4] == QLatin1Char(':'))
        return s.left(4) + QLatin1Char('-') + s.mid(5, 2) + QLatin1Char('-') + s.mid(8, 19);
    return s;
}

// Without the control characters and blanks at both ends (zero bytes included).
QString TrimControls(const QString& s)
{
    qsizetype from = 0, to = s.size();
    while (from < to && s[from].unicode() <= 0x20)
        ++from;
    // This loop stops at the start found above, so a text of nothing but blanks ends with both
    // positions equal and gives an empty string.
    while (to > from && s[to - 1].unicode() <= 0x20)
        --to;
    return s.mid(from, to - from);
}

// The first kept COM segment of the picture, trimmed; empty when there is none.
QString JpegComment(const TIOParamsVals& p)
{
    const TIEMarkerList* markers = p.JpegMarkers.get();
    if (!markers)
        return {};
    const int32_t i = markers->IndexOf(kComMarker);
    if (i < 0)
        return {};
    // The segment has no closing zero, so its length is passed with it.
    return TrimControls(TextFromBytes(reinterpret_cast<const char*>(markers->MarkerData(i)), markers->MarkerLength(i)));
}

void SetClipboardTextW(const QString& text)
{
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}

void SetPanelColour(QWidget* w, const QColor& colour, QPalette::ColorRole role = QPalette::Window)
{
    QPalette pal = w->palette();
    pal.setColor(role, colour);
    w->setPalette(pal);
    // A child widget does not paint its own Window colour by default; without this the new palette
    // would not show.
    w->setAutoFillBackground(true);
}

// The grid's lines: darker in the dark theme, and never the grid's own colour.
class InfoGridStyle : public QProxyStyle {
public:
    // Set by ApplyInfoPanelTheme; the grid has to be repainted afterwards, since a plain field
    // triggers nothing.
    bool Dark = false;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override
    {
        if (hint != SH_Table_GridLineColor)
            return QProxyStyle::styleHint(hint, option, widget, data);
        QColor line = Dark ? QColor(120, 120, 120) : QColor(192, 192, 192);
        // On a grid whose base is 192 grey the light theme's line would vanish, so it becomes 128
        // grey.
        if (widget && widget->palette().color(QPalette::Base) == QColor(192, 192, 192))
            line = QColor(128, 128, 128);
        // A style hint is an int, so the colour travels as its packed ARGB value.
        return int(line.rgba());
    }
};

// The page tabs, drawn by the frame in the dark theme and by the style otherwise.
class InfoTabBar : public QTabBar {
public:
    using QTabBar::QTabBar;
    // Follows the theme; when false the bar paints through the style like any other tab bar.
    bool OwnerDrawn = false;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        if (!OwnerDrawn) {
            QTabBar::paintEvent(event);
            return;
        }
        QPainter painter(this);
        for (int i = 0; i < count(); ++i)
            DrawPageControlTab(painter, tabRect(i), tabText(i), i == currentIndex(), 0);
    }
};

class InfoTabWidget : public QTabWidget {
public:
    // setTabBar is protected, which is why this subclass exists, and the bar has to be in place
    // before the first page is added. The base is built before Bar, so the bar can take the widget
    // as its parent.
    explicit InfoTabWidget(QWidget* parent) : QTabWidget(parent), Bar(new InfoTabBar(this)) { setTabBar(Bar); }
    InfoTabBar* Bar;
};

// Routes the grid's keys and mouse-button releases to the frame's handlers.
class GridInputFilter : public QObject {
public:
    GridInputFilter(TFImageViewer* frame, QObject* parent) : QObject(parent), frame_(frame) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            // A key the frame handled stops here, so the table does not act on it as well. Mouse
            // releases are passed on in any case, so the table's own click handling still works.
            if (frame_->GridKeyDown(key->key(), key->modifiers()))
                return true;
        } else if (event->type() == QEvent::MouseButtonRelease) {
            frame_->GridMouseUp(static_cast<QMouseEvent*>(event)->button());
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // Not owned. The filter is a child of the grid, which lives inside the frame.
    TFImageViewer* frame_;
};

// Null when there is no grid or when another style is set on it; the caller then leaves the line
// colour alone.
InfoGridStyle* GridStyleOf(QTableWidget* grid)
{
    return grid ? dynamic_cast<InfoGridStyle*>(grid->style()) : nullptr;
}

// The shown picture as a 24-bit copy; the alpha channel travels with it.
std::unique_ptr<TIEBitmap> Copy24(TIEBitmap* source)
{
    // Later steps convert and flatten the bitmap in place, so they work on this copy and the
    // picture on screen stays as it is.
    auto copy = std::make_unique<TIEBitmap>();
    copy->Assign(source);
    if (copy->PixelFormat() != ie24BGR)
        copy->SetPixelFormat(ie24BGR);
    return copy;
}

// Expects 24-bit pixels in blue, green, red order, which is what Copy24 and the selection bitmap
// supply.
QImage BitmapToQImage(TIEBitmap* bitmap)
{
    const int32_t w = bitmap->Width(), h = bitmap->Height();
    QImage image(w, h, QImage::Format_BGR888);
    // Copied row by row because the two row strides may differ: QImage pads rows to 4 bytes, so a
    // row 5 pixels wide has 15 bytes of pixels in a stride of 16.
    for (int32_t y = 0; y < h; ++y)
        std::memcpy(image.scanLine(y), bitmap->Scanline(y), size_t(w) * 3);
    return image;
}

}  // namespace

// Builds the whole panel once, hidden and without data. SetExifGridLabels writes the labels and
// BuildExifTable the values. The widgets belong to their Qt parents, so the fields kept in the
// frame are plain references to them.
void TFImageViewer::CreateInfoPanel()
{
    InfoPanel = new QFrame(this);
    InfoPanel->setObjectName(QStringLiteral("InfoPanel"));
    InfoPanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    InfoPanel->resize(ScaleByDpi(300), ScaleByDpi(544));
    auto* outer = new QVBoxLayout(InfoPanel);
    outer->setContentsMargins(2, 2, 2, 2);
    outer->setSpacing(2);

    Panel123 = new QWidget(InfoPanel);
    Panel123->setObjectName(QStringLiteral("Panel123"));
    Panel123->setFixedHeight(ScaleByDpi(178));
    outer->addWidget(Panel123);
    auto* info = new QGridLayout(Panel123);
    info->setContentsMargins(4, 0, 4, 4);
    info->setVerticalSpacing(2);
    FileAndAttributesPanel = new QLabel(QStringLiteral(" File Information"), Panel123);
    FileAndAttributesPanel->setObjectName(QStringLiteral("FileAndAttributesPanel"));
    QFont bold(QStringLiteral("Arial"));
    bold.setBold(true);
    FileAndAttributesPanel->setFont(bold);
    FileAndAttributesPanel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    info->addWidget(FileAndAttributesPanel, 0, 0, 1, 2);

    // Plain text is forced because these labels show names taken from disk: a file called
    // "<b>x</b>.jpg" would otherwise be drawn as formatted text.
    auto valueLabel = [this](const char* name) {
        auto* l = new QLabel(Panel123);
        l->setObjectName(QLatin1String(name));
        l->setTextFormat(Qt::PlainText);
        return l;
    };
    Info_FolderName = valueLabel("Info_FolderName");
    Info_FolderName->setWordWrap(true);
    Info_Type = valueLabel("Info_Type");
    Info_Size = valueLabel("Info_Size");
    Info_DateTime = valueLabel("Info_DateTime");
    Info_FileName->setCursor(Qt::PointingHandCursor);
    Info_FolderName->setCursor(Qt::PointingHandCursor);
    struct Row {
        const char* Caption;
        QLabel* Value;
    };
    const Row rows[] = {{"File Name:", Info_FileName},   {"Location:", Info_FolderName},
                        {"Type:", Info_Type},            {"Size:", Info_Size},
                        {"Date Time:", Info_DateTime},   {"Attributes:", Info_Attributes},
                        {"Print Size:", Info_PrintSize}};
    // Row 0 holds the heading across both columns, so the seven entries take rows 1 to 7. The
    // counter ends at 8, and that empty row gets the stretch, which keeps the entries together at
    // the top.
    int r = 1;
    for (const Row& row : rows) {
        auto* caption = new QLabel(QLatin1String(row.Caption), Panel123);
        // Kept because the clipboard text of the table starts with this caption.
        if (row.Value == Info_FileName)
            Info_FileNameCaption = caption;
        info->addWidget(caption, r, 0, Qt::AlignTop);
        info->addWidget(row.Value, r, 1, Qt::AlignTop);
        row.Value->setVisible(true);
        ++r;
    }
    info->setColumnStretch(1, 1);
    info->setRowStretch(r, 1);

    auto* tabs = new InfoTabWidget(InfoPanel);
    PageControl1 = tabs;
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    outer->addWidget(PageControl1, 1);
    TabSheet1 = new QWidget();
    TabSheet2 = new QWidget();
    PageControl1->addTab(TabSheet1, QStringLiteral("EXIF"));
    PageControl1->addTab(TabSheet2, QStringLiteral("Comment"));

    auto* exifLayout = new QVBoxLayout(TabSheet1);
    exifLayout->setContentsMargins(0, 0, 0, 0);
    Grid = new QTableWidget(kExifRows, 2, TabSheet1);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->horizontalHeader()->hide();
    Grid->verticalHeader()->hide();
    Grid->verticalHeader()->setDefaultSectionSize(ScaleByDpi(21));
    // Lets a row become lower than the style's own minimum, which could otherwise override the
    // section size set above.
    Grid->verticalHeader()->setMinimumSectionSize(1);
    Grid->horizontalHeader()->setStretchLastSection(true);
    Grid->setColumnWidth(0, ScaleByDpi(100));
    Grid->setShowGrid(true);
    // With both scroll bars off, text that does not fit is cut. FitInfoColumns reports how much
    // width is missing.
    Grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->setSelectionMode(QAbstractItemView::SingleSelection);
    // The grid's menu is opened from GridMouseUp, not through Qt's context menu event.
    Grid->setContextMenuPolicy(Qt::NoContextMenu);
    // Every cell gets an item now, because the other methods use item() for these cells without a
    // null check.
    for (int row = 0; row < kExifRows; ++row)
        for (int col = 0; col < 2; ++col)
            Grid->setItem(row, col, new QTableWidgetItem());
    exifLayout->addWidget(Grid);
    auto* filter = new GridInputFilter(this, Grid);
    // Keys arrive at the table itself and mouse releases at its viewport, so the filter watches
    // both.
    Grid->installEventFilter(filter);
    Grid->viewport()->installEventFilter(filter);
    connect(Grid, &QTableWidget::cellClicked, this, [this](int, int) { GridClick(); });

    // A child of the same page as the grid but in no layout: PlaceGpsPanel positions it by hand
    // over the grid.
    GEPanel = new QFrame(TabSheet1);
    GEPanel->setObjectName(QStringLiteral("GEPanel"));
    SetPanelColour(GEPanel, Qt::white);
    auto* geLayout = new QHBoxLayout(GEPanel);
    geLayout->setContentsMargins(0, 0, 0, 0);
    Toolbar7 = new QToolBar(GEPanel);
    Toolbar7->setObjectName(QStringLiteral("Toolbar7"));
    geLayout->addWidget(Toolbar7);
    auto toolButton = [this](const char* name, const char* hint) {
        auto* b = new QToolButton(Toolbar7);
        b->setObjectName(QLatin1String(name));
        b->setToolTip(QLatin1String(hint));
        Toolbar7->addWidget(b);
        return b;
    };
    BntGE = toolButton("BntGE", "Show in Google Earth");
    BntGM = toolButton("BntGM", "Show in Google Maps");
    // Pictures small enough for a row of the table, whose label cell the panel sits in.
    const int iconSide = ScaleByDpi(14);
    Toolbar7->setIconSize(QSize(iconSide, iconSide));
    Toolbar7->setContentsMargins(0, 0, 0, 0);
    Toolbar7->layout()->setSpacing(0);
    Toolbar7->setStyleSheet(QStringLiteral("QToolBar { border: 0px; padding: 0px; spacing: 0px; }"
                                           "QToolButton { border: 0px; padding: 1px; margin: 0px; }"));
    BntGE->setIcon(QIcon(DrawGpsIcon(giGlobe, iconSide, false)));
    BntGM->setIcon(QIcon(DrawGpsIcon(giMap, iconSide, false)));
    BntGF = toolButton("BntGF", "GPS Format");
    BntGF->setText(QStringLiteral("*"));
    connect(BntGF, &QToolButton::clicked, this, [this] { BntGFClick(); });
    connect(BntGE, &QToolButton::clicked, this, [this] { BntGEClick(); });
    connect(BntGM, &QToolButton::clicked, this, [this] { BntGMClick(); });
    // Stays hidden until BuildExifTable finds a GPS position.
    GEPanel->hide();

    auto* commentLayout = new QVBoxLayout(TabSheet2);
    commentLayout->setContentsMargins(0, 0, 0, 0);
    Info_Description = new QPlainTextEdit(TabSheet2);
    Info_Description->setObjectName(QStringLiteral("Info_Description"));
    Info_Description->setReadOnly(true);
    Info_Description->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    commentLayout->addWidget(Info_Description);

    EXIFMenu1 = new QMenu(this);
    EXIFMenu1->setObjectName(QStringLiteral("EXIFMenu1"));
    CopyEXIFtoClipboard1 = EXIFMenu1->addAction(QStringLiteral("Copy EXIF to Clipboard"));
    CopyEXIFtoClipboard1->setObjectName(QStringLiteral("CopyEXIFtoClipboard1"));
    connect(CopyEXIFtoClipboard1, &QAction::triggered, this, [this] { CopyEXIFtoClipboard1Click(); });

    // Only made here; nothing in this method starts it.
    UpdateEXIFTableTimer = new QTimer(this);
    UpdateEXIFTableTimer->setObjectName(QStringLiteral("UpdateEXIFTableTimer"));
    connect(UpdateEXIFTableTimer, &QTimer::timeout, this, [this] { UpdateEXIFTableTimerTimer(); });

    // Made after the panel, so it is freed after the grid that draws with it.
    auto* gridStyle = new InfoGridStyle();
    // setStyle does not take ownership, so the frame is made the parent.
    gridStyle->setParent(this);
    Grid->setStyle(gridStyle);
    // Comes last because it uses nearly all the widgets made above, and after setStyle so that the
    // grid style gets its Dark flag.
    ApplyInfoPanelTheme(false);
    InfoPanel->hide();
}

namespace {

// What a cell needs beside its text: the item's margins and the grid line.
int CellPadding(const QTableWidget* grid)
{
    // The focus frame margin plus one pixel counts for both sides, then four scaled pixels are
    // added. With a margin of 2 at normal scale this makes 2 * 3 + 4 = 10.
    return 2 * (grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1) + ScaleByDpi(4);
}

int WidestText(const QTableWidget* grid, int column)
{
    const QFontMetrics fm(grid->font());
    // An empty column gives 0, so only the padding is left for it.
    int widest = 0;
    for (int row = 0; row < grid->rowCount(); ++row)
        if (const QTableWidgetItem* item = grid->item(row, column))
            widest = std::max(widest, fm.horizontalAdvance(item->text()));
    return widest;
}

}  // namespace

void TFImageViewer::SetExifGridLabels()
{
    if (!Grid)
        return;
    for (int row = 0; row < kExifRows; ++row)
        Grid->item(row, 0)->setText(QLatin1String(kExifLabels[row]));
    // The label column takes its longest label whole.
    Grid->setColumnWidth(0, std::max(ScaleByDpi(100), WidestText(Grid, 0) + CellPadding(Grid)));
}

// Sizes the label column and returns how many pixels the value column lacks, or 0 when its longest
// text fits. The panel itself is not resized here; that is left to the caller.
int32_t TFImageViewer::FitInfoColumns()
{
    if (!Grid)
        return 0;
    // The font is the one of the window the panel shows in now.
    Grid->setColumnWidth(0, std::max(ScaleByDpi(100), WidestText(Grid, 0) + CellPadding(Grid)));
    // The buttons are aligned to the right edge of the label column, so they move after its width
    // is set.
    PlaceGpsPanel();
    const int needed = WidestText(Grid, 1) + CellPadding(Grid);
    // With a viewport of 300 and a label column of 100 there is room for 200; a text needing 260
    // gives a result of 60.
    const int room = Grid->viewport()->width() - Grid->columnWidth(0);
    return std::max(0, needed - room);
}

void TFImageViewer::PlaceGpsPanel()
{
    if (!GEPanel || !Grid)
        return;
    // In the label cell of the GPS row, at its right end.
    const int rowHeight = Grid->rowHeight(kGpsRow);
    // One pixel less than the row, so that the grid line below stays visible, and never under 1.
    GEPanel->setFixedHeight(std::max(1, rowHeight - 1));
    // Panel and grid share a parent, so the grid's position can be used directly. The frame width
    // leads to the viewport, as the header is hidden, and the row position allows for scrolling.
    const int top = Grid->geometry().top() + Grid->frameWidth() + Grid->rowViewportPosition(kGpsRow);
    // A column of 100 and a panel of 60 give 39. With a column of 70 the result would be 9, so 20
    // is used and the start of the label stays free.
    GEPanel->move(std::max(20, Grid->columnWidth(0) - GEPanel->width() - 1), top);
}

void TFImageViewer::ApplyInfoPanelTheme(bool dark)
{
    if (!InfoPanel)
        return;
    GuardHandler(lcViewer(), "ApplyInfoPanelTheme", [&] {
        // The light colours come from the application's palette, not from the widgets, whose
        // palettes may still hold the dark colours of an earlier call.
        const QPalette system = QApplication::palette();
        const QColor face = system.color(QPalette::Button);
        const QColor gray160(160, 160, 160), gray175(175, 175, 175), gray200(200, 200, 200);
        SetPanelColour(InfoPanel, dark ? gray160 : face);
        InfoPanel->setFrameStyle(dark ? int(QFrame::NoFrame) : QFrame::Panel | QFrame::Sunken);
        SetPanelColour(Panel123, dark ? gray160 : face);
        SetPanelColour(FileAndAttributesPanel, dark ? gray175 : face);
        FileAndAttributesPanel->setFrameStyle(dark ? int(QFrame::NoFrame) : QFrame::Panel | QFrame::Raised);

        QPalette grid = Grid->palette();
        grid.setColor(QPalette::Base, dark ? gray175 : system.color(QPalette::Base));
        grid.setColor(QPalette::Text, Qt::black);
        Grid->setPalette(grid);
        GridTag = dark ? kDarkGridTag : 0;
        // The grid style reads this flag when it is asked for the line colour, so it is set before
        // the repaint below.
        if (InfoGridStyle* style = GridStyleOf(Grid))
            style->Dark = GridTag == kDarkGridTag;
        // A table paints on its viewport, so that is the widget to update.
        Grid->viewport()->update();

        QPalette memo = Info_Description->palette();
        memo.setColor(QPalette::Base, dark ? gray200 : system.color(QPalette::Base));
        memo.setColor(QPalette::Text, Qt::black);
        Info_Description->setPalette(memo);
        SetPanelColour(GEPanel, dark ? gray175 : QColor(Qt::white));
        SetPanelColour(Toolbar7, dark ? gray175 : QColor(Qt::white));
        // The cast holds because CreateInfoPanel puts an InfoTabWidget in this field; a different
        // tab widget there would break it.
        static_cast<InfoTabWidget*>(PageControl1)->Bar->OwnerDrawn = dark;
        PageControl1->tabBar()->update();
    });
}

void TFImageViewer::UpdateEXIFTableTimerTimer()
{
    // Returns before the timer is stopped, so a running timer fires again and the work is done
    // once the main window is ready.
    if (Host() && !Host()->FormReady())
        return;
    GuardHandler(lcViewer(), "UpdateEXIFTableTimerTimer", [&] {
        // A QTimer repeats by default; stopping it first makes this one run for each start, even
        // if a later step fails.
        UpdateEXIFTableTimer->stop();
        ApplyZoomFilterSettings();
        UpdateZoomLabel();
        // A hidden panel is not filled. The flag records that its table is out of date, and
        // BuildExifTable clears it.
        if (InfoPanel->isVisible())
            BuildExifTable();
        else
            ExifTableStale = true;
        const uint32_t colour = InFullScreen() ? Settings->FullBKColor : Settings->NormalBKColor;
        // The colour is set only when it differs, which spares the view a needless change.
        if (VaruzIr->Background() != colour)
            VaruzIr->SetBackground(colour);
    });
}

// Fills the table, the file block and the comment page from the reader's parameters and the
// frame's fields. Each run writes or clears all the cells, so nothing of an earlier picture
// remains.
void TFImageViewer::BuildExifTable()
{
    // Cleared before the guarded part, so a build that fails is not marked as stale again.
    ExifTableStale = false;
    GuardHandler(lcViewer(), "BuildExifTable", [&] {
        TIOParamsVals& p = VaruzIr->GetIO()->Params();
        auto put = [this](int row, const QString& text) { Grid->item(row, 1)->setText(text); };
        // The empty viewer keeps the last picture's parameters: none of them may show.
        const bool picture = !ShownFile.isEmpty();
        if (picture && p.EXIF_HASEXIF) {
            put(0, Cleaned(p.EXIF_MAKE));
            put(1, Cleaned(p.EXIF_MODEL));
            put(2, Cleaned(p.EXIF_SOFTWARE));
            put(3, DateTimeText(Cleaned(p.EXIF_DATETIMEORIGINAL)));
            const double t = p.EXIF_EXPOSURETIME;
            // Also used further down as a sign that the block holds real shooting data: the bias,
            // the maximum aperture and the flash code 0 are shown only with it.
            const bool hasExposure = t > 0;
            QString exposure;
            // Up to a tenth of a second the time is shown as a fraction: 0.008 gives 1 / 0.008 =
            // 125, so "1/125 sec". A time of 0.5 is shown as "0.5 sec". The test for more than 0
            // also keeps the division valid.
            if (hasExposure && t <= 0.1)
                exposure = QStringLiteral("1/") + QString::number(std::nearbyint(1 / t), 'f', 0) + QStringLiteral(" sec");
            else if (hasExposure)
                exposure = Trimmed(t) + QStringLiteral(" sec");
            put(4, exposure);
            put(5, ExposureProgramText(p.EXIF_EXPOSUREPROGRAM));
            put(6, hasExposure ? Trimmed(p.EXIF_EXPOSUREBIASVALUE) + QStringLiteral(" EV") : QString());
            put(7, p.EXIF_FNUMBER > 0 ? QStringLiteral("F ") + Trimmed(p.EXIF_FNUMBER) : QString());
            // The field is a logarithmic aperture value, and each step multiplies the F number by
            // the square root of 2: a value of 4 gives 1.4142^4, about 4, so "F 4".
            put(8, hasExposure && p.EXIF_MAXAPERTUREVALUE >= 0
                       ? QStringLiteral("F ") + Trimmed(std::pow(1.4142, p.EXIF_MAXAPERTUREVALUE))
                       : QString());
            QString iso;
            if (p.GetEXIF_ISOSpeedRatings(0) >= 1)
                iso = QStringLiteral("ISO ") + QString::number(p.GetEXIF_ISOSpeedRatings(0));
            else if (Grid->item(0, 1)->text().toUpper().contains(QLatin1String("CANON")))
                iso = CanonIsoText(p);
            put(9, iso);
            put(10, FlashText(p.EXIF_FLASH, hasExposure));
            put(11, p.EXIF_FOCALLENGTH > 0 ? Trimmed(p.EXIF_FOCALLENGTH) + QStringLiteral(" mm") : QString());
            put(12, p.EXIF_FocalLengthIn35mmFilm >= 1
                        ? QString::number(p.EXIF_FocalLengthIn35mmFilm) + QStringLiteral(" mm")
                        : QString());
            put(13, MeteringModeText(p.EXIF_METERINGMODE));

            // Reset first, so that a picture without a position does not keep the coordinates of
            // the one before.
            GpsLatitude = GpsLongitude = 0;
            const QString latRef = Cleaned(p.EXIF_GPSLatitudeRef).trimmed();
            const QString lonRef = Cleaned(p.EXIF_GPSLongitudeRef).trimmed();
            QString gps;
            // Both references are needed; with only one of them the position counts as missing.
            if (!latRef.isEmpty() && !lonRef.isEmpty()) {
                GpsLatitude = GpsDmsToDegrees(latRef, p.EXIF_GPSLatitudeDegrees, p.EXIF_GPSLatitudeMinutes,
                                              p.EXIF_GPSLatitudeSeconds);
                GpsLongitude = GpsDmsToDegrees(lonRef, p.EXIF_GPSLongitudeDegrees, p.EXIF_GPSLongitudeMinutes,
                                               p.EXIF_GPSLongitudeSeconds);
                // The decimal form drops the sign because the reference letter already gives the
                // direction: -33.5 with "S" is shown as "33.5000000 S".
                if (Settings->GpsDFormat)
                    gps = QString::number(std::fabs(GpsLatitude), 'f', 7) + QLatin1Char(' ') + latRef.toUpper() +
                          QStringLiteral("  ,  ") + QString::number(std::fabs(GpsLongitude), 'f', 7) +
                          QLatin1Char(' ') + lonRef.toUpper();
                else
                    gps = FormatGpsDms(latRef, p.EXIF_GPSLatitudeDegrees, p.EXIF_GPSLatitudeMinutes,
                                       p.EXIF_GPSLatitudeSeconds) +
                          QStringLiteral(" , ") +
                          FormatGpsDms(lonRef, p.EXIF_GPSLongitudeDegrees, p.EXIF_GPSLongitudeMinutes,
                                       p.EXIF_GPSLongitudeSeconds);
            }
            put(kGpsRow, gps);

            // Read before setVisible changes it; the panel is raised above the grid only when it
            // was hidden.
            const bool wasHidden = GEPanel->isHidden();
            GEPanel->setVisible(!gps.isEmpty());
            if (!gps.isEmpty()) {
                // Sizes the buttons and the panel once, at the first picture with a position; the
                // tag prevents a repeat. This comes before PlaceGpsPanel, which needs the panel's
                // width.
                if (GEPanelTag == 0) {
                    GEPanelTag = 1;
                    BntGF->setMinimumHeight(Toolbar7->sizeHint().height());
                    BntGF->setMinimumWidth(Toolbar7->iconSize().width() + 4);
                    GEPanel->resize(Toolbar7->sizeHint().width(), Toolbar7->sizeHint().height());
                }
                PlaceGpsPanel();
                if (wasHidden)
                    GEPanel->raise();
                GEPanel->update();
            }
        } else {
            // No picture or no EXIF block: all rows are emptied, the GPS row included, and the
            // buttons over that row are hidden with them.
            GpsLatitude = GpsLongitude = 0;
            GEPanel->hide();
            for (int row = 0; row < kExifRows; ++row)
                put(row, QString());
        }

        Info_FolderName->setText(ArchiveMode ? ArchivePath : CurrentFolder());
        if (!ShownFile.isEmpty()) {
            Info_FileName->setEnabled(true);
            Info_FolderName->setEnabled(true);
        } else {
            UpdateStatusLine();
            Info_FileName->clear();
            Info_FileName->setEnabled(false);
            Info_FolderName->setEnabled(false);
            TitleText.clear();
            TitleIsUnicode = false;
        }
        Info_Type->setText(FileTypeText.isEmpty() ? QStringLiteral("<N/A>") : FileTypeText);
        // A picture of 4000 x 3000 counts as 12 megapixels, and 8 bits in 3 samples as 24 bit. The
        // product of the sides is formed in double, where large pictures do not overflow.
        if (picture && p.FILETYPE != 0)
            Info_Attributes->setText(
                QString::number(InfoWidth) + QStringLiteral(" x ") + QString::number(InfoHeight) + QStringLiteral(" (") +
                FormatGroupedNumber(double(InfoWidth) * double(InfoHeight) / 1000000.0, 2) + QStringLiteral("MP)") +
                QStringLiteral("   ") + QString::number(int64_t(p.BITSPERSAMPLE) * p.SAMPLESPERPIXEL) +
                QStringLiteral("bit"));
        else
            Info_Attributes->setText(QStringLiteral("N/A"));
        // The text is kept in the frame as well as shown; without a picture or a comment segment
        // both are empty.
        CommentText = picture ? JpegComment(p) : QString();
        Info_Description->setPlainText(CommentText);
        Info_Description->setReadOnly(true);
        // Size and date go together: with a size of 0 or less neither is shown, even if a date
        // text is left over.
        if (CurrentFileSize > 0) {
            Info_Size->setText(FormatGroupedNumber(double(SizeInKB(CurrentFileSize)), 0) + QStringLiteral("KB"));
            Info_DateTime->setText(FileDateText);
        } else {
            Info_Size->setText(QStringLiteral("N/A"));
            Info_DateTime->setText(QStringLiteral("N/A"));
        }
    });
}

void TFImageViewer::BntGFClick()
{
    GuardHandler(lcViewer(), "BntGFClick", [&] {
        // The choice is kept in the settings, so it also holds for the pictures that follow. The
        // rebuild then rewrites the GPS row in the new form.
        Settings->GpsDFormat = !Settings->GpsDFormat;
        BuildExifTable();
    });
}

bool TFImageViewer::GridKeyDown(int key, Qt::KeyboardModifiers shift)
{
    // Other modifier bits, such as the keypad's, are masked out before the comparison. Ctrl+C
    // passes, while Ctrl+Shift+C is left to the table.
    const Qt::KeyboardModifiers set = shift & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    if (set != Qt::ControlModifier || (key != Qt::Key_C && key != Qt::Key_Insert))
        return false;
    GuardHandler(lcViewer(), "GridKeyDown", [&] {
        const int row = Grid->currentRow(), col = Grid->currentColumn();
        // Without a current cell both numbers are -1 and the clipboard stays untouched.
        if (col >= 0 && col <= 1 && row >= 0 && row < Grid->rowCount())
            SetClipboardTextW(Grid->item(row, col)->text());
    });
    // The key counts as handled even if nothing was copied, so the table does not run its own copy
    // command.
    return true;
}

void TFImageViewer::GiveFocusBackFromGrid()
{
    // Only in full screen does the grid give up the focus; in the window it keeps it, so its cells
    // can be used from the keyboard.
    if (!InFullScreen())
        return;
    // The picture view and the animation panel take turns: when the view is hidden, the focus goes
    // to the panel, provided it can accept it.
    if (!VaruzIr->isHidden())
        FocusView();
    else if (GifPic->isVisible() && QApplication::activeWindow() && ImagePanel->isEnabled())
        ImagePanel->setFocus();
}

void TFImageViewer::GridMouseUp(Qt::MouseButton button)
{
    if (button != Qt::RightButton)
        return;
    if (!GuardHandler(lcViewer(), "GridMouseUp", [&] {
        const QPoint at = QCursor::pos();
        // Set for as long as the menu is open, since exec runs its own event loop and other
        // handlers can run meanwhile.
        PopupShowing = true;
        EXIFMenu1->exec(at);
        FlushMouseMessages();
        PopupShowing = false;
        GiveFocusBackFromGrid();
    })) {
        // A failure inside the body skips the reset there, and the frame would go on believing
        // that a menu is open.
        PopupShowing = false;
    }
}

void TFImageViewer::GridClick()
{
    GuardHandler(lcViewer(), "GridClick", [&] {
        // A tag of 99 keeps the focus in the grid even in full screen.
        if (InfoPanelTag == 99 || !InFullScreen())
            return;
        GiveFocusBackFromGrid();
    });
}

void TFImageViewer::CopyEXIFtoClipboard1Click()
{
    GuardHandler(lcViewer(), "CopyEXIFtoClipboard1Click", [&] {
        // The caption already ends in a colon, so only a blank is added here, while the row labels
        // below get a colon and a blank.
        QString text = (Info_FileNameCaption ? Info_FileNameCaption->text() : QStringLiteral("File Name:")) +
                       QLatin1Char(' ') + CurrentFile;
        // Empty rows are written too, so the text has the same 16 lines for each picture: the file
        // name and 15 rows such as "Flash: Flash fired".
        for (int row = 0; row < Grid->rowCount(); ++row)
            text += QStringLiteral("\r\n") + Grid->item(row, 0)->text() + QStringLiteral(": ") +
                    Grid->item(row, 1)->text();
        SetClipboardTextW(text);
    });
}

void TFImageViewer::CopyImage1Click()
{
    GuardHandler(lcViewer(), "CopyImage1Click", [&] {
        if (VaruzIr->IsEmpty())
            return;
        TIEBitmap* shown = VaruzIr->GetIEBitmap();
        const bool alpha = shown->HasAlphaChannel();
        std::unique_ptr<TIEBitmap> copy = Copy24(shown);
        TIEMask* mask = VaruzIr->Mask();
        // With a selection only its bounding rectangle is copied; without one the whole picture
        // goes to the clipboard.
        if (mask && !mask->IsEmpty()) {
            // Pixels outside a non-rectangular selection: the view's background colour under a
            // transparent picture (blended onto white below), white otherwise.
            const uint32_t outside = alpha ? VaruzIr->Background() : 0xFFFFFF;
            // The mask's bounds include both ends, hence the added 1: X1 = 10 and X2 = 19 give a
            // width of 10.
            const int32_t w = mask->X2 - mask->X1 + 1, h = mask->Y2 - mask->Y1 + 1;
            auto part = std::make_unique<TIEBitmap>(w, h, ie24BGR);
            part->Fill(double(outside));
            if (alpha)
                part->GetAlphaChannel()->Fill(255);
            mask->CopyBitmapThroughMask(part.get(), copy.get(), true, false, alpha);
            if (alpha) {
                // The mask copy leaves unselected pixels transparent; they keep the background.
                TIEBitmap* a = part->GetAlphaChannel();
                // Alpha positions count from the corner of the part and mask positions from that
                // of the picture, so X1 and Y1 are added for the test.
                for (int32_t y = 0; y < h; ++y)
                    for (int32_t x = 0; x < w; ++x)
                        if (!mask->IsPointInside(mask->X1 + x, mask->Y1 + y))
                            a->SetPixel8(x, y, 255);
            }
            copy = std::move(part);
        }
        // The image made below has no alpha channel, so transparency is resolved against white
        // first; otherwise the hidden colours of transparent pixels would show.
        if (copy->HasAlphaChannel())
            IEFlattenAlphaOnColor(copy.get(), 0xFFFFFF, 0);
        if (QClipboard* clipboard = QGuiApplication::clipboard())
            clipboard->setImage(BitmapToQImage(copy.get()));
    });
}

// The frame's info panel: the file information block, the two-column table of camera data from
// the shown picture's EXIF block with its GPS position, the JPEG comment page, and the clipboard
// copies of the table (as text, one cell). Every handler drops its own failures: the panel only
// reports, it must never stop a show.
#include "viewer/info/ViewerInfoPanel.h"
#include "platform/qt/FileNameBytes.h"
#include "viewer/archive/ArchiveBrowsing.h"
#include "viewer/commands/MenuStateQueries.h"
#include "viewer/ShownEntry.h"
#include "viewer/display/StatusDisplay.h"
#include "viewer/display/ViewerFullScreenLook.h"
#include "viewer/ViewerModes.h"
#include "viewer/ViewerPeers.h"
#include "viewer/ViewerQuestions.h"
#include "viewer/ViewerSurface.h"
#include "viewer/display/GifPicture.h"
#include "viewer/display/ZoomControl.h"

#include "shell/ProgramIcons.h"
#include "shell/MainWindowHost.h"
#include "shell/MessageBoxes.h"
#include "shell/TProgramSettings.h"
#include "shell/InputHelpers.h"
#include "shell/TextHelpers.h"
#include "shell/UiHelpers.h"
#include "codecs/JpegMetadata.h"
#include "imaging/IELists.h"
#include "imaging/TIEFileBuffer.h"
#include "imaging/TIOParamsVals.h"
#include "io/ImageIO.h"
#include "platform/qt/ErrorGuards.h"
#include "viewer/display/StatusTexts.h"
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

namespace {

// The labels below, the rows BuildTable fills by number and kGpsRow share one order, so a new row
// means changing them together. The properties window also counts on 15 rows for its height.
constexpr int kExifRows = 15;
constexpr int kGpsRow = 14;
// The second byte of a JPEG comment marker, FF FE.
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
    if (utf8.hasError())
        text = QString::fromLatin1(data, size);
    return text;
}

QString Cleaned(const std::string& s)
{
    return CleanNulString(TextFromBytes(s.data(), qsizetype(s.size())));
}

// Two decimals without trailing zeros; a value that rounds to zero never shows a minus sign.
QString Trimmed(double value)
{
    // A small negative such as -0.001 comes out as "-0", which an exposure bias can produce.
    QString text = FloatToStrTrimmed(value, 10, 2);
    if (text == QLatin1String("-0"))
        text = QStringLiteral("0");
    return text;
}

QString ExposureProgramText(int32_t v)
{
    static const char* const names[] = {"Manual", "Normal", "Aperture priority", "Shutter priority", "Creative",
                                        "Action(high speed)", "Portrait", "Landscape"};
    // The values count from 1 and the array from 0, so 3 gives "Aperture priority". Values outside
    // 1 to 8 give an empty cell.
    return v >= 1 && v <= 8 ? QLatin1String(names[v - 1]) : QString();
}

// The value is compared whole and not bit by bit, so a combination that is not listed, such as 5,
// leaves the cell empty. A 0 is reported only when the picture also has an exposure time.
QString FlashText(int32_t v, bool hasExposure)
{
    switch (v) {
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
    default: return {};
    }
}

QString MeteringModeText(int32_t v)
{
    static const char* const names[] = {"Average", "Center weighted average", "Spot", " Multi-spot", "Multi-segment",
                                        "Partial"};
    // Same scheme as the exposure programs: 1 to 6 have a text, and others, such as 255, give an
    // empty cell.
    return v >= 1 && v <= 6 ? QLatin1String(names[v - 1]) : QString();
}

// The camera-settings record of a Canon maker note keeps the ISO setting in value 16.
QString CanonIsoText(TIOParamsVals& p)
{
    TIETagsHandler* tags = p.ExifMakerNoteTags.get();
    // The length is tested before value 16 is read, so a missing or short record gives an empty
    // text. BuildTable asks here only when the regular ISO field is empty and the make contains
    // "CANON".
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
    // For the 19 characters of the example the parts are "2019", "05" and "17 14:22:01". The last
    // mid asks for more than is left and simply gets the rest, so anything after the seconds is
    // kept too.
    if (s.size() > 18 && s[4] == QLatin1Char(':'))
        return s.left(4) + QLatin1Char('-') + s.mid(5, 2) + QLatin1Char('-') + s.mid(8, 19);
    return s;
}

// Without the control characters and blanks at both ends (zero bytes included).
QString TrimControls(const QString& s)
{
    qsizetype from = 0, to = s.size();
    // A text of nothing but blanks ends with from equal to to, and the second loop then has
    // nothing to do.
    while (from < to && s[from].unicode() <= 0x20)
        ++from;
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
    // The stored length bounds the text, so the segment needs no zero byte at its end.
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
    // Without this a child widget would let its parent's background show through and the colour
    // would have no effect.
    w->setAutoFillBackground(true);
}

// The grid's lines: darker in the dark theme, and never the grid's own colour.
class InfoGridStyle : public QProxyStyle {
public:
    // Set by ApplyTheme, which then repaints the table; changing the field alone draws nothing.
    bool Dark = false;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override
    {
        if (hint != SH_Table_GridLineColor)
            return QProxyStyle::styleHint(hint, option, widget, data);
        QColor line = Dark ? QColor(120, 120, 120) : QColor(192, 192, 192);
        // A table whose base colour equals the light line colour would hide its lines, so they
        // become darker there.
        if (widget && widget->palette().color(QPalette::Base) == QColor(192, 192, 192))
            line = QColor(128, 128, 128);
        // A style hint travels as an int, and the table reads this one back as an ARGB colour.
        return int(line.rgba());
    }
};

// The page tabs, drawn by the frame in the dark theme and by the style otherwise.
class InfoTabBar : public QTabBar {
public:
    using QTabBar::QTabBar;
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
    // The bar is put in before the first page is added, as Qt requires. Bar keeps its real type,
    // so ApplyTheme can reach OwnerDrawn.
    explicit InfoTabWidget(QWidget* parent) : QTabWidget(parent), Bar(new InfoTabBar(this)) { setTabBar(Bar); }
    InfoTabBar* Bar;
};

// Routes the grid's keys and mouse-button releases to the panel's handlers.
class GridInputFilter : public QObject {
public:
    GridInputFilter(TViewerInfoPanel* panel, QObject* parent) : QObject(parent), frame_(panel) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            // A key the panel has used stops here. Mouse releases are passed on after the handler,
            // so the table still sees them.
            if (frame_->GridKeyDown(key->key(), key->modifiers()))
                return true;
        } else if (event->type() == QEvent::MouseButtonRelease) {
            frame_->GridMouseUp(static_cast<QMouseEvent*>(event)->button());
        }
        return QObject::eventFilter(watched, event);
    }

private:
    TViewerInfoPanel* frame_;
};

InfoGridStyle* GridStyleOf(QTableWidget* grid)
{
    // Null when the table carries some other style; ApplyTheme tests for that.
    return grid ? dynamic_cast<InfoGridStyle*>(grid->style()) : nullptr;
}

}  // namespace

TViewerInfoPanel::TViewerInfoPanel(TViewerSurface& surface, TViewerModes& modes, TShownEntry& shown,
                                   TViewerQuestions& questions, TViewerPeers& peers)
    : surface_(surface), modes_(modes), shown_(shown), questions_(questions), peers_(peers)
{
    panel_ = new QFrame(surface.FrameWidget());
    panel_->setObjectName(QStringLiteral("InfoPanel"));
    panel_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel_->resize(ScaleByDpi(300), ScaleByDpi(544));
    auto* outer = new QVBoxLayout(panel_);
    outer->setContentsMargins(2, 2, 2, 2);
    outer->setSpacing(2);

    MakeFileBlock(outer);
    auto* tabs = new InfoTabWidget(panel_);
    pages_ = tabs;
    pages_->setObjectName(QStringLiteral("PageControl1"));
    outer->addWidget(pages_, 1);
    auto* exifPage = new QWidget();
    auto* commentPage = new QWidget();
    pages_->addTab(exifPage, QStringLiteral("EXIF"));
    pages_->addTab(commentPage, QStringLiteral("Comment"));

    MakeExifTable(exifPage);
    MakeGpsPanel(exifPage);
    auto* commentLayout = new QVBoxLayout(commentPage);
    commentLayout->setContentsMargins(0, 0, 0, 0);
    comment_ = new QPlainTextEdit(commentPage);
    comment_->setObjectName(QStringLiteral("Info_Description"));
    comment_->setReadOnly(true);
    comment_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    commentLayout->addWidget(comment_);

    gridMenu_ = new QMenu(surface.FrameWidget());
    gridMenu_->setObjectName(QStringLiteral("EXIFMenu1"));
    QAction* copyTable = gridMenu_->addAction(QStringLiteral("Copy EXIF to Clipboard"));
    copyTable->setObjectName(QStringLiteral("CopyEXIFtoClipboard1"));
    connect(copyTable, &QAction::triggered, this, [this] { CopyTableToClipboard(); });

    // A repeating timer that UpdateTimerTick stops itself. This is how an update that comes due
    // before the main window is ready is tried again.
    updateTimer_ = new QTimer(this);
    updateTimer_->setObjectName(QStringLiteral("UpdateEXIFTableTimer"));
    connect(updateTimer_, &QTimer::timeout, this, [this] { UpdateTimerTick(); });

    // A child of the frame made after the panel, so it is freed after the grid that draws with it.
    auto* gridStyle = new InfoGridStyle();
    gridStyle->setParent(surface.FrameWidget());
    // setStyle does not take ownership, which is why the style was given a parent above.
    grid_->setStyle(gridStyle);
    // Comes after the parts are made, because ApplyTheme reaches into the table, the comment, the
    // GPS buttons and the pages without testing each one.
    ApplyTheme(false);
    // While the panel is hidden the timer only marks the table as stale; RefreshIfStale fills it
    // later.
    panel_->hide();
}

// The file's name, folder, type, size, date, attributes and print size, each under its caption.
void TViewerInfoPanel::MakeFileBlock(QVBoxLayout* outer)
{
    fileBlock_ = new QWidget(panel_);
    fileBlock_->setObjectName(QStringLiteral("Panel123"));
    fileBlock_->setFixedHeight(ScaleByDpi(178));
    outer->addWidget(fileBlock_);
    auto* info = new QGridLayout(fileBlock_);
    info->setContentsMargins(4, 0, 4, 4);
    info->setVerticalSpacing(2);
    fileHeading_ = new QLabel(QStringLiteral(" File Information"), fileBlock_);
    fileHeading_->setObjectName(QStringLiteral("FileAndAttributesPanel"));
    QFont bold(QStringLiteral("Arial"));
    bold.setBold(true);
    fileHeading_->setFont(bold);
    fileHeading_->setFrameStyle(QFrame::Panel | QFrame::Raised);
    info->addWidget(fileHeading_, 0, 0, 1, 2);

    auto valueLabel = [this](const char* name) {
        auto* l = new QLabel(fileBlock_);
        l->setObjectName(QLatin1String(name));
        // A file or folder name may contain characters that look like markup; plain text shows
        // them as they are.
        l->setTextFormat(Qt::PlainText);
        return l;
    };
    folderName_ = valueLabel("Info_FolderName");
    folderName_->setWordWrap(true);
    type_ = valueLabel("Info_Type");
    size_ = valueLabel("Info_Size");
    dateTime_ = valueLabel("Info_DateTime");
    fileName_ = valueLabel("Info_FileName");
    printSize_ = valueLabel("Info_PrintSize");
    attributes_ = valueLabel("Info_Attributes");
    fileName_->setCursor(Qt::PointingHandCursor);
    folderName_->setCursor(Qt::PointingHandCursor);
    struct Row {
        const char* Caption;
        QLabel* Value;
    };
    const Row rows[] = {{"File Name:", fileName_},   {"Location:", folderName_},
                        {"Type:", type_},            {"Size:", size_},
                        {"Date Time:", dateTime_},   {"Attributes:", attributes_},
                        {"Print Size:", printSize_}};
    // The heading takes row 0. The seven rows then use 1 to 7, which leaves r at 8 for the
    // stretching row that takes up the spare height and keeps the others at the top.
    int r = 1;
    for (const Row& row : rows) {
        auto* caption = new QLabel(QLatin1String(row.Caption), fileBlock_);
        // Kept because CopyTableToClipboard begins its text with this caption.
        if (row.Value == fileName_)
            fileNameCaption_ = caption;
        info->addWidget(caption, r, 0, Qt::AlignTop);
        info->addWidget(row.Value, r, 1, Qt::AlignTop);
        row.Value->setVisible(true);
        ++r;
    }
    info->setColumnStretch(1, 1);
    info->setRowStretch(r, 1);
}

void TViewerInfoPanel::MakeExifTable(QWidget* exifPage)
{
    auto* exifLayout = new QVBoxLayout(exifPage);
    exifLayout->setContentsMargins(0, 0, 0, 0);
    grid_ = new QTableWidget(kExifRows, 2, exifPage);
    grid_->setObjectName(QStringLiteral("Grid"));
    grid_->horizontalHeader()->hide();
    grid_->verticalHeader()->hide();
    grid_->verticalHeader()->setDefaultSectionSize(ScaleByDpi(21));
    grid_->verticalHeader()->setMinimumSectionSize(1);
    // The value column gets whatever the label column leaves; FitColumns measures whether that is
    // enough.
    grid_->horizontalHeader()->setStretchLastSection(true);
    grid_->setColumnWidth(0, ScaleByDpi(100));
    grid_->setShowGrid(true);
    grid_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With both scroll bars off, rows that do not fit cannot be reached by a bar, so
    // FitHeightToTable reserves room for the whole table.
    grid_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    // The menu does not come through Qt's context-menu event: GridMouseUp opens it when the right
    // button is released.
    grid_->setContextMenuPolicy(Qt::NoContextMenu);
    // Each cell gets its item now, since SetLabels and BuildTable write through item() without
    // testing for null.
    for (int row = 0; row < kExifRows; ++row)
        for (int col = 0; col < 2; ++col)
            grid_->setItem(row, col, new QTableWidgetItem());
    exifLayout->addWidget(grid_);
    // One filter serves two widgets: the table receives the keys, while its viewport receives the
    // mouse.
    auto* filter = new GridInputFilter(this, grid_);
    grid_->installEventFilter(filter);
    grid_->viewport()->installEventFilter(filter);
    connect(grid_, &QTableWidget::cellClicked, this, [this](int, int) { GridClick(); });
}

// The buttons that show the picture's place on a map, laid over the table's GPS row.
void TViewerInfoPanel::MakeGpsPanel(QWidget* exifPage)
{
    // Belongs to the page but is not put in the page's layout, so PlaceGpsPanel has to move it
    // whenever the table's columns or rows change.
    gpsPanel_ = new QFrame(exifPage);
    gpsPanel_->setObjectName(QStringLiteral("GEPanel"));
    SetPanelColour(gpsPanel_, Qt::white);
    auto* geLayout = new QHBoxLayout(gpsPanel_);
    geLayout->setContentsMargins(0, 0, 0, 0);
    gpsToolbar_ = new QToolBar(gpsPanel_);
    gpsToolbar_->setObjectName(QStringLiteral("Toolbar7"));
    geLayout->addWidget(gpsToolbar_);
    auto toolButton = [this](const char* name, const char* hint) {
        auto* b = new QToolButton(gpsToolbar_);
        b->setObjectName(QLatin1String(name));
        b->setToolTip(QLatin1String(hint));
        gpsToolbar_->addWidget(b);
        return b;
    };
    QToolButton* earth = toolButton("BntGE", "Show in Google Earth");
    QToolButton* map = toolButton("BntGM", "Show in Google Maps");
    // Pictures small enough for a row of the table, whose label cell the panel sits in.
    const int iconSide = ScaleByDpi(14);
    gpsToolbar_->setIconSize(QSize(iconSide, iconSide));
    gpsToolbar_->setContentsMargins(0, 0, 0, 0);
    gpsToolbar_->layout()->setSpacing(0);
    gpsToolbar_->setStyleSheet(QStringLiteral("QToolBar { border: 0px; padding: 0px; spacing: 0px; }"
                                           "QToolButton { border: 0px; padding: 1px; margin: 0px; }"));
    earth->setIcon(QIcon(DrawGpsIcon(giGlobe, iconSide, false)));
    map->setIcon(QIcon(DrawGpsIcon(giMap, iconSide, false)));
    gpsFormatButton_ = toolButton("BntGF", "GPS Format");
    gpsFormatButton_->setText(QStringLiteral("*"));
    connect(gpsFormatButton_, &QToolButton::clicked, this, [this] { ToggleGpsFormat(); });
    connect(earth, &QToolButton::clicked, this, [this] { BntGEClick(); });
    connect(map, &QToolButton::clicked, this, [this] { BntGMClick(); });
    // Shown by BuildTable only when there is a position. BntGEClick relies on this and reads the
    // hidden state as "no position".
    gpsPanel_->hide();
}

namespace {

// What a cell needs beside its text: the item's margins and the grid line.
int CellPadding(const QTableWidget* grid)
{
    // Qt's item painting keeps the style's focus margin plus one pixel on both sides. A margin of
    // 2 gives 2 * 3 = 6, to which 4 scaled pixels are added.
    return 2 * (grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1) + ScaleByDpi(4);
}

int WidestText(const QTableWidget* grid, int column)
{
    const QFontMetrics fm(grid->font());
    int widest = 0;
    for (int row = 0; row < grid->rowCount(); ++row)
        if (const QTableWidgetItem* item = grid->item(row, column))
            widest = std::max(widest, fm.horizontalAdvance(item->text()));
    return widest;
}

}  // namespace

void TViewerInfoPanel::SetLabels()
{
    if (!grid_)
        return;
    for (int row = 0; row < kExifRows; ++row)
        grid_->item(row, 0)->setText(QLatin1String(kExifLabels[row]));
    // The label column takes its longest label whole.
    grid_->setColumnWidth(0, std::max(ScaleByDpi(100), WidestText(grid_, 0) + CellPadding(grid_)));
}

// Returns how many pixels the value column is short of its longest text, or 0 when it fits. With a
// longest value of 230, a padding of 10, a viewport of 296 and a label column of 100, 240 are
// needed and 196 are there, so the result is 44. The properties window grows by that amount.
int32_t TViewerInfoPanel::FitColumns()
{
    if (!grid_)
        return 0;
    // The font is the one of the window the panel shows in now.
    grid_->setColumnWidth(0, std::max(ScaleByDpi(100), WidestText(grid_, 0) + CellPadding(grid_)));
    // The buttons sit at the right end of the label column, so they follow its new width.
    PlaceGpsPanel();
    const int needed = WidestText(grid_, 1) + CellPadding(grid_);
    const int room = grid_->viewport()->width() - grid_->columnWidth(0);
    return std::max(0, needed - room);
}

void TViewerInfoPanel::PlaceGpsPanel()
{
    if (!gpsPanel_ || !grid_)
        return;
    // In the label cell of the GPS row, at its right end.
    const int rowHeight = grid_->rowHeight(kGpsRow);
    // One pixel less than the row leaves its grid line visible.
    gpsPanel_->setFixedHeight(std::max(1, rowHeight - 1));
    // The row's position is relative to the table's viewport, but the buttons are a child of the
    // page, so the table's own top and its frame are added.
    const int top = grid_->geometry().top() + grid_->frameWidth() + grid_->rowViewportPosition(kGpsRow);
    // A label column of 100 and a panel of 60 give 39. The lower limit of 20 keeps the start of
    // the row's label free when the column is narrow.
    gpsPanel_->move(std::max(20, grid_->columnWidth(0) - gpsPanel_->width() - 1), top);
}

void TViewerInfoPanel::ApplyTheme(bool dark)
{
    if (!panel_)
        return;
    // Read at each call, so going back to the light theme picks up the colours the application has
    // at that moment.
    const QPalette system = QApplication::palette();
    const QColor face = system.color(QPalette::Button);
    const QColor gray160(160, 160, 160), gray175(175, 175, 175), gray200(200, 200, 200);
    SetPanelColour(panel_, dark ? gray160 : face);
    panel_->setFrameStyle(dark ? int(QFrame::NoFrame) : QFrame::Panel | QFrame::Sunken);
    SetPanelColour(fileBlock_, dark ? gray160 : face);
    SetPanelColour(fileHeading_, dark ? gray175 : face);
    fileHeading_->setFrameStyle(dark ? int(QFrame::NoFrame) : QFrame::Panel | QFrame::Raised);

    QPalette grid = grid_->palette();
    grid.setColor(QPalette::Base, dark ? gray175 : system.color(QPalette::Base));
    // Black in both themes, because the dark theme's table and comment backgrounds are still
    // fairly light greys.
    grid.setColor(QPalette::Text, Qt::black);
    grid_->setPalette(grid);
    darkGrid_ = dark;
    if (InfoGridStyle* style = GridStyleOf(grid_))
        style->Dark = darkGrid_;
    grid_->viewport()->update();

    QPalette memo = comment_->palette();
    memo.setColor(QPalette::Base, dark ? gray200 : system.color(QPalette::Base));
    memo.setColor(QPalette::Text, Qt::black);
    comment_->setPalette(memo);
    SetPanelColour(gpsPanel_, dark ? gray175 : QColor(Qt::white));
    SetPanelColour(gpsToolbar_, dark ? gray175 : QColor(Qt::white));
    // The cast is unchecked and relies on the constructor having made pages_ as an InfoTabWidget.
    static_cast<InfoTabWidget*>(pages_)->Bar->OwnerDrawn = dark;
    pages_->tabBar()->update();
}

void TViewerInfoPanel::UpdateTimerTick()
{
    // Returns without stopping the timer, so the update is tried again at the next tick.
    if (surface_.Host() && !surface_.Host()->FormReady())
        return;
    GuardHandler(lcViewer(), "UpdateEXIFTableTimerTimer", [&] {
        // Stopped before the work, so a failure further down does not bring the same update back
        // at each tick.
        updateTimer_->stop();
        peers_.ZoomControl().ApplyZoomFilterSettings();
        peers_.StatusDisplay().UpdateZoomLabel();
        // A hidden panel is not filled. The mark makes RefreshIfStale do it once, however many
        // pictures went by.
        if (panel_->isVisible())
            BuildTable();
        else
            stale_ = true;
        const uint32_t colour = modes_.InFullScreen() ? surface_.ProgramSettings()->FullBKColor : surface_.ProgramSettings()->NormalBKColor;
        // Compared first, so the view is given a background only when the colour really changes.
        if (surface_.View()->Background() != colour)
            surface_.View()->SetBackground(colour);
    });
}

void TViewerInfoPanel::BuildTable()
{
    // Cleared before the work, so a build that fails is not repeated by RefreshIfStale; the next
    // scheduled update tries again.
    stale_ = false;
    GuardHandler(lcViewer(), "BuildExifTable", [&] {
        TIOParamsVals& p = surface_.View()->GetIO()->Params();
        auto put = [this](int row, const QString& text) { grid_->item(row, 1)->setText(text); };
        // The empty viewer keeps the last picture's parameters: none of them may show.
        const bool picture = !shown_.Shown().ShownFile.isEmpty();
        if (picture && p.EXIF_HASEXIF) {
            put(0, Cleaned(p.EXIF_MAKE));
            put(1, Cleaned(p.EXIF_MODEL));
            put(2, Cleaned(p.EXIF_SOFTWARE));
            put(3, DateTimeText(Cleaned(p.EXIF_DATETIMEORIGINAL)));
            const double t = p.EXIF_EXPOSURETIME;
            const bool hasExposure = t > 0;
            QString exposure;
            // Up to a tenth of a second the time is shown as a fraction: 0.004 gives "1/250 sec".
            // Longer times stay decimal, so 0.5 gives "0.5 sec". The test for a positive time also
            // guards the division.
            if (hasExposure && t <= 0.1)
                exposure = QStringLiteral("1/") + QString::number(std::nearbyint(1 / t), 'f', 0) + QStringLiteral(" sec");
            else if (hasExposure)
                exposure = Trimmed(t) + QStringLiteral(" sec");
            put(4, exposure);
            put(5, ExposureProgramText(p.EXIF_EXPOSUREPROGRAM));
            // Zero is a valid bias, so the exposure time serves as the sign that camera data
            // exists. Without it a picture lacking such data would show "0 EV".
            put(6, hasExposure ? Trimmed(p.EXIF_EXPOSUREBIASVALUE) + QStringLiteral(" EV") : QString());
            put(7, p.EXIF_FNUMBER > 0 ? QStringLiteral("F ") + Trimmed(p.EXIF_FNUMBER) : QString());
            // The stored value is an exponent: the f-number is the square root of 2 raised to it,
            // so 3 gives about 2.83. Zero is valid and means F 1.
            put(8, hasExposure && p.EXIF_MAXAPERTUREVALUE >= 0
                       ? QStringLiteral("F ") + Trimmed(std::pow(1.4142, p.EXIF_MAXAPERTUREVALUE))
                       : QString());
            QString iso;
            // The regular field wins. The fallback reads the make back from the table, so row 0
            // has to be filled before this point.
            if (p.GetEXIF_ISOSpeedRatings(0) >= 1)
                iso = QStringLiteral("ISO ") + QString::number(p.GetEXIF_ISOSpeedRatings(0));
            else if (grid_->item(0, 1)->text().toUpper().contains(QLatin1String("CANON")))
                iso = CanonIsoText(p);
            put(9, iso);
            put(10, FlashText(p.EXIF_FLASH, hasExposure));
            put(11, p.EXIF_FOCALLENGTH > 0 ? Trimmed(p.EXIF_FOCALLENGTH) + QStringLiteral(" mm") : QString());
            put(12, p.EXIF_FocalLengthIn35mmFilm >= 1
                        ? QString::number(p.EXIF_FocalLengthIn35mmFilm) + QStringLiteral(" mm")
                        : QString());
            put(13, MeteringModeText(p.EXIF_METERINGMODE));

            // Reset first, so a picture without a position does not keep the coordinates of the
            // one before it.
            gpsLatitude_ = gpsLongitude_ = 0;
            const QString latRef = Cleaned(p.EXIF_GPSLatitudeRef).trimmed();
            const QString lonRef = Cleaned(p.EXIF_GPSLongitudeRef).trimmed();
            QString gps;
            // Both direction letters are needed; with one missing the position counts as absent
            // and the row stays empty.
            if (!latRef.isEmpty() && !lonRef.isEmpty()) {
                gpsLatitude_ = GpsDmsToDegrees(latRef, p.EXIF_GPSLatitudeDegrees, p.EXIF_GPSLatitudeMinutes,
                                              p.EXIF_GPSLatitudeSeconds);
                gpsLongitude_ = GpsDmsToDegrees(lonRef, p.EXIF_GPSLongitudeDegrees, p.EXIF_GPSLongitudeMinutes,
                                               p.EXIF_GPSLongitudeSeconds);
                // The decimal form drops the sign because the letter after the number tells the
                // side: -33.8568 with S reads "33.8568000 S".
                if (surface_.ProgramSettings()->GpsDFormat)
                    gps = QString::number(std::fabs(gpsLatitude_), 'f', 7) + QLatin1Char(' ') + latRef.toUpper() +
                          QStringLiteral("  ,  ") + QString::number(std::fabs(gpsLongitude_), 'f', 7) +
                          QLatin1Char(' ') + lonRef.toUpper();
                else
                    gps = FormatGpsDms(latRef, p.EXIF_GPSLatitudeDegrees, p.EXIF_GPSLatitudeMinutes,
                                       p.EXIF_GPSLatitudeSeconds) +
                          QStringLiteral(" , ") +
                          FormatGpsDms(lonRef, p.EXIF_GPSLongitudeDegrees, p.EXIF_GPSLongitudeMinutes,
                                       p.EXIF_GPSLongitudeSeconds);
            }
            put(kGpsRow, gps);

            // isHidden asks for the panel's own state. isVisible would also be false when just the
            // page or the window around it is hidden.
            const bool wasHidden = gpsPanel_->isHidden();
            gpsPanel_->setVisible(!gps.isEmpty());
            if (!gps.isEmpty()) {
                // Done once, at the first position shown. The height of the format button comes
                // from the toolbar's size hint, and the panel then takes the toolbar's size.
                if (!gpsPanelLaidOut_) {
                    gpsPanelLaidOut_ = true;
                    gpsFormatButton_->setMinimumHeight(gpsToolbar_->sizeHint().height());
                    gpsFormatButton_->setMinimumWidth(gpsToolbar_->iconSize().width() + 4);
                    gpsPanel_->resize(gpsToolbar_->sizeHint().width(), gpsToolbar_->sizeHint().height());
                }
                PlaceGpsPanel();
                if (wasHidden)
                    gpsPanel_->raise();
                gpsPanel_->update();
            }
        } else {
            // Without EXIF data the position and the buttons go as well, so neither map button can
            // use the last picture's place.
            gpsLatitude_ = gpsLongitude_ = 0;
            gpsPanel_->hide();
            for (int row = 0; row < kExifRows; ++row)
                put(row, QString());
        }

        folderName_->setText(ShownFileName(modes_.ArchiveMode() ? peers_.ArchiveBrowsing().ArchivePath() : shown_.CurrentFolder()));
        if (!shown_.Shown().ShownFile.isEmpty()) {
            fileName_->setEnabled(true);
            folderName_->setEnabled(true);
        } else {
            // With no picture shown, the status line and the title are brought up to date here
            // too, and the name and folder labels are disabled.
            peers_.StatusDisplay().UpdateStatusLine();
            fileName_->clear();
            fileName_->setEnabled(false);
            folderName_->setEnabled(false);
            peers_.StatusDisplay().ClearTitle();
        }
        type_->setText(shown_.Shown().FileTypeText.isEmpty() ? QStringLiteral("<N/A>") : shown_.Shown().FileTypeText);
        const int32_t w = shown_.Shown().InfoWidth, h = shown_.Shown().InfoHeight;
        // The pixel count is multiplied as double, since 50000 x 50000 is too large for 32 bits. A
        // picture of 4000 x 3000 with three samples of 8 bits gives 12 megapixels and 24 bit.
        if (picture && p.FILETYPE != 0)
            attributes_->setText(QString::number(w) + QStringLiteral(" x ") + QString::number(h) + QStringLiteral(" (") +
                                 FormatGroupedNumber(double(w) * double(h) / 1000000.0, 2) + QStringLiteral("MP)") +
                                 QStringLiteral("   ") + QString::number(int64_t(p.BITSPERSAMPLE) * p.SAMPLESPERPIXEL) +
                                 QStringLiteral("bit"));
        else
            attributes_->setText(QStringLiteral("N/A"));
        commentText_ = picture ? JpegComment(p) : QString();
        comment_->setPlainText(commentText_);
        comment_->setReadOnly(true);
        // A size of 0 stands for no file data, so the date is not shown either.
        if (shown_.Shown().CurrentFileSize > 0) {
            size_->setText(FormatGroupedNumber(double(SizeInKB(shown_.Shown().CurrentFileSize)), 0) + QStringLiteral("KB"));
            dateTime_->setText(shown_.Shown().FileDateText);
        } else {
            size_->setText(QStringLiteral("N/A"));
            dateTime_->setText(QStringLiteral("N/A"));
        }
    });
}

void TViewerInfoPanel::ToggleGpsFormat()
{
    // The choice lives in the program settings, so it also holds for the pictures shown later. The
    // table is rebuilt because the position's text is made there.
    surface_.ProgramSettings()->GpsDFormat = !surface_.ProgramSettings()->GpsDFormat;
    BuildTable();
}

bool TViewerInfoPanel::GridKeyDown(int key, Qt::KeyboardModifiers shift)
{
    // Other modifiers, such as the keypad's, are masked out first. What is left must be Ctrl
    // alone, so Ctrl+Shift+C is not taken.
    const Qt::KeyboardModifiers set = shift & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    if (set != Qt::ControlModifier || (key != Qt::Key_C && key != Qt::Key_Insert))
        return false;
    const int row = grid_->currentRow(), col = grid_->currentColumn();
    if (col >= 0 && col <= 1 && row >= 0 && row < grid_->rowCount())
        SetClipboardTextW(grid_->item(row, col)->text());
    // The shortcut counts as used also when no cell is current; the clipboard then stays as it
    // was.
    return true;
}

void TViewerInfoPanel::GiveFocusBackFromGrid()
{
    // Outside full screen the table may keep the focus.
    if (!modes_.InFullScreen())
        return;
    // The image view comes first. Only when it is hidden and a GIF is showing does the surface's
    // panel take the focus, provided that a window of the program is active and the panel is
    // enabled.
    if (!surface_.View()->isHidden())
        surface_.FocusView();
    else if (surface_.GifPicture()->isVisible() && QApplication::activeWindow() && surface_.Panel()->isEnabled())
        surface_.Panel()->setFocus();
}

void TViewerInfoPanel::GridMouseUp(Qt::MouseButton button)
{
    if (button != Qt::RightButton)
        return;
    // The guard returns false after a failure. The popup mark is then cleared once more below,
    // because a mark left set would report a menu that is no longer open.
    if (!GuardHandler(lcViewer(), "GridMouseUp", [&] {
        const QPoint at = QCursor::pos();
        peers_.MenuStateQueries().SetPopupShowing(true);
        // Blocks until the menu has closed, so the mark covers the whole time it is open.
        gridMenu_->exec(at);
        FlushMouseMessages();
        peers_.MenuStateQueries().SetPopupShowing(false);
        GiveFocusBackFromGrid();
    })) {
        peers_.MenuStateQueries().SetPopupShowing(false);
    }
}

void TViewerInfoPanel::GridClick()
{
    // In the properties window the table keeps the focus, so that Ctrl+C can still copy the chosen
    // cell.
    if (inPropertiesWindow_ || !modes_.InFullScreen())
        return;
    GiveFocusBackFromGrid();
}

void TViewerInfoPanel::CopyTableToClipboard()
{
    // The caption brings its own colon while the table's labels have none, so the colon is added
    // only in the loop. The result is a line such as "File Name: a.jpg" followed by one line for
    // each row, such as "Model: " and its value.
    QString text = (fileNameCaption_ ? fileNameCaption_->text() : QStringLiteral("File Name:")) +
                   QLatin1Char(' ') + ShownFileName(shown_.Shown().CurrentFile);
    for (int row = 0; row < grid_->rowCount(); ++row)
        text += QStringLiteral("\r\n") + grid_->item(row, 0)->text() + QStringLiteral(": ") +
                grid_->item(row, 1)->text();
    SetClipboardTextW(text);
}

void TViewerInfoPanel::RefreshIfStale()
{
    if (stale_)
        BuildTable();
}

void TViewerInfoPanel::FitHeightToTable()
{
    // In the properties window the panel's size is set by that window's layout.
    if (inPropertiesWindow_)
        return;
    // Measured by the layout, not by the widgets' present heights: while the panel is hidden
    // the table keeps whatever height it had, or none at all.
    const int rowHeight = grid_->verticalHeader()->defaultSectionSize();
    // Fifteen rows of 21 and a frame of 1 make 15 * 21 + 2 = 317. The panel's minimum size hint,
    // used in the next step, takes this height in.
    grid_->setMinimumHeight(rowHeight * kExifRows + 2 * grid_->frameWidth());
    panel_->resize(ScaleByDpi(300), std::max(544, panel_->minimumSizeHint().height()));
    // The panel's size has just changed, so its place in full screen is worked out again.
    if (modes_.InFullScreen())
        peers_.FullScreenLook().PlaceInfoPanelInFullScreen();
}

bool TViewerInfoPanel::MouseOverGrid() const
{
    // The table's own visibility is tested as well, since it is not visible while the comment page
    // is in front.
    return panel_->isVisible() && grid_->isVisible() && grid_->rect().contains(grid_->mapFromGlobal(QCursor::pos()));
}

void TViewerInfoPanel::ScheduleUpdate()
{
    // Starting a running timer sets it back, so quick changes of picture end in one update, 150 ms
    // after the last call.
    updateTimer_->start(150);
}

void TViewerInfoPanel::CancelUpdate()
{
    updateTimer_->stop();
}

void TViewerInfoPanel::BntGEClick()
{
    // The hidden state of the buttons stands in for a separate flag: coordinates of 0 and 0 are a
    // real place and could not mark a missing position.
    const QString message = gpsPlacemark_.BntGEClick(shown_.Shown().CurrentFile, gpsLatitude_, gpsLongitude_, !gpsPanel_->isHidden());
    if (!message.isEmpty())
        questions_.AskUser(message, mtInformation, mbOK);
}

void TViewerInfoPanel::BntGMClick()
{
    // Needs no test for a position, because the button sits in the panel that BuildTable hides
    // when there is none.
    gpsPlacemark_.ShowOnWebMap(gpsLatitude_, gpsLongitude_);
}

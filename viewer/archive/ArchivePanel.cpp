/*
 * Builds the archive side panel and passes the user's choices in it to the viewer. Its owner fills
 * it through BuildTree, FillList, SelectNode and SelectMember; clicks come back through TreeChange
 * and ShowMember, which call the peers. filling_ is set during each fill so that the signals it
 * causes are not taken for choices. One event filter serves sizes, drag bars, keys and focus for
 * all the controls. The panel sits either in the host's layout or floats over the view, and
 * floating_ decides which of the two drag bars works. Nothing reaches the viewer until surface_ is
 * set.
 */
#include "viewer/archive/ArchivePanel.h"

#include "shell/ProgramIcons.h"
#include "shell/MessageBoxes.h"
#include "shell/InputHelpers.h"
#include "shell/UiHelpers.h"
#include "shell/MainWindowHost.h"
#include "shell/TProgramSettings.h"
#include "platform/qt/ErrorGuards.h"
#include "viewer/archive/ArchiveBrowser.h"
#include "viewer/archive/ArchiveReader.h"
#include "viewer/archive/ArchiveThumbnails.h"
#include "viewer/archive/ArchiveBrowsing.h"
#include "viewer/commands/ButtonActions.h"
#include "viewer/files/FolderMoves.h"
#include "viewer/ShownEntry.h"
#include "viewer/input/ViewDoubleClick.h"
#include "viewer/ViewerModes.h"
#include "viewer/ViewerPeers.h"
#include "viewer/ViewerSurface.h"
#include "viewer/display/GifPicture.h"
#include "viewer/ViewerLog.h"
#include "views/ThumbnailGrid.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QButtonGroup>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QSplitter>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>

namespace {

// Without a host there is no form to wait for, so the answer is true.
bool FormReady(const TMainWindowHost* host)
{
    return !host || host->FormReady();
}

bool SlideShowOn(TMainWindowHost* host)
{
    return host && host->SlideShowRunning();
}

QToolButton* MakeToggle(QWidget* parent, const char* name, const QString& hint, int icon)
{
    // The button belongs to parent. It takes no focus, so a click leaves the keyboard with the
    // list, tree or strip. The icon is drawn once, for the skin in force now.
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setToolTip(hint);
    b->setCheckable(true);
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);
    const int side = ScaleByDpi(16);
    b->setIcon(QIcon(DrawCollectionIcon(icon, side, DarkSkinOn)));
    b->setIconSize(QSize(side, side));
    b->setFixedSize(ScaleByDpi(22), ScaleByDpi(20));
    return b;
}

// The desktop's selection colour when white text reads on it, else a dark blue (as a TColor:
// red in the low byte).
uint32_t SelectedThumbnailColour()
{
    QColor c = QApplication::palette().color(QPalette::Active, QPalette::Highlight);
    if (c.lightness() >= 128)
        c = QColor(38, 79, 140);
    // Red goes in the low byte: the fallback colour (38, 79, 140) becomes 0x8C4F26.
    return uint32_t(c.red()) | (uint32_t(c.green()) << 8) | (uint32_t(c.blue()) << 16);
}

}  // namespace

// The filter is installed on widgets while others do not exist yet, so built_ stays false until
// the end and eventFilter ignores what arrives before. MakeMemberViews must run before
// MakeStatusLine because it creates MViewPanel, the parent of the status line.
TArchivePanel::TArchivePanel(QWidget* host) : host_(host)
{
    ZipListPanel = new QWidget(host);
    ZipListPanel->setObjectName(QStringLiteral("ZipListPanel"));
    // The panel has the face colour of the skin, not the view's background around it.
    QPalette face = QApplication::palette();
    face.setColor(QPalette::Window, DarkSkinOn ? QColor(155, 155, 155) : face.color(QPalette::Button));
    ZipListPanel->setPalette(face);
    ZipListPanel->setAutoFillBackground(true);
    ZipListPanel->installEventFilter(this);
    auto* row = new QHBoxLayout(ZipListPanel);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* content = new QWidget(ZipListPanel);
    row->addWidget(content, 1);
    // The drag bar inside the panel, for the floating state. Splitter1 below is its counterpart
    // beside the panel, a child of the host, for the docked state.
    MSplit = new QWidget(ZipListPanel);
    MSplit->setObjectName(QStringLiteral("MSplit"));
    MSplit->setFixedWidth(ScaleByDpi(4));
    MSplit->setCursor(Qt::SizeHorCursor);
    MSplit->installEventFilter(this);
    MSplit->hide();
    row->addWidget(MSplit);
    auto* outer = new QVBoxLayout(content);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    MakeTitleLine(content, outer);
    QVBoxLayout* viewLayout = MakeMemberViews(content);
    MakeStatusLine(viewLayout);
    outer->addWidget(MViewPanel, 1);

    SetUpStrip();
    ZipListPanel->resize(300, 600);
    ZipListPanel->hide();
    Splitter1 = new QWidget(host);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setFixedWidth(ScaleByDpi(4));
    Splitter1->setCursor(Qt::SizeHorCursor);
    Splitter1->setPalette(face);
    Splitter1->setAutoFillBackground(true);
    Splitter1->installEventFilter(this);
    Splitter1->hide();
    // Without a box layout on the host both widgets are merely its children and have to be placed
    // by hand. The bar goes right after the panel so that it lies between panel and view.
    if (host)
        if (auto* box = qobject_cast<QBoxLayout*>(host->layout())) {
            box->insertWidget(0, ZipListPanel);
            box->insertWidget(1, Splitter1);
        }

    ConnectControls();
    built_ = true;
    // A strip of one column until the panel has a width.
    MViewPanelResize();
}

// Title line: the archive's name, the close button at the right edge (placed on resize).
void TArchivePanel::MakeTitleLine(QWidget* content, QVBoxLayout* outer)
{
    // Label and button are in no layout. ZipFilenamePanelResize places them, which is why the
    // filter is installed here.
    ZipFilenamePanel = new QWidget(content);
    ZipFilenamePanel->setObjectName(QStringLiteral("ZipFilenamePanel"));
    ZipFilenamePanel->setFixedHeight(ScaleByDpi(22));
    ZipFilenamePanel->installEventFilter(this);
    ZipFilenameTxt = new QLabel(ZipFilenamePanel);
    ZipFilenameTxt->setObjectName(QStringLiteral("ZipFilenameTxt"));
    ZipFilenameTxt->setTextFormat(Qt::PlainText);
    BntShowZipList = new QToolButton(ZipFilenamePanel);
    BntShowZipList->setObjectName(QStringLiteral("BntShowZipList"));
    BntShowZipList->setToolTip(QStringLiteral("Close"));
    BntShowZipList->setAutoRaise(true);
    BntShowZipList->setFocusPolicy(Qt::NoFocus);
    const int iconSide = ScaleByDpi(16);
    BntShowZipList->setIcon(QIcon(DrawCollectionIcon(ciShowZipList, iconSide, DarkSkinOn)));
    BntShowZipList->setIconSize(QSize(iconSide, iconSide));
    BntShowZipList->setFixedSize(ScaleByDpi(20), ScaleByDpi(20));
    outer->addWidget(ZipFilenamePanel);
}

// The folder tree above the member list, and the strip of thumbnails that may take the list's
// place. Returns the layout that the status line joins.
QVBoxLayout* TArchivePanel::MakeMemberViews(QWidget* content)
{
    MViewPanel = new QWidget(content);
    MViewPanel->setObjectName(QStringLiteral("MViewPanel"));
    MViewPanel->installEventFilter(this);
    auto* viewLayout = new QVBoxLayout(MViewPanel);
    viewLayout->setContentsMargins(0, 0, 0, 0);
    viewLayout->setSpacing(0);
    auto* split = new QSplitter(Qt::Vertical, MViewPanel);
    split->setObjectName(QStringLiteral("Splitter2"));
    split->setChildrenCollapsible(false);
    TreeSplitter = split;
    ZipTree = new QTreeWidget(split);
    ZipTree->setObjectName(QStringLiteral("ZipTree"));
    ZipTree->setHeaderHidden(true);
    ZipTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Splitter2 accepts tree heights above 49.
    ZipTree->setMinimumHeight(50);
    // The shown folder stays marked while the tree does not have the focus.
    QPalette treeColours = ZipTree->palette();
    // Copies the active selection colours over the inactive ones, for background and text together
    // so the text stays readable.
    for (const QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
        treeColours.setColor(QPalette::Inactive, role, treeColours.color(QPalette::Active, role));
    ZipTree->setPalette(treeColours);
    ListPanel = new QWidget(split);
    ListPanel->setObjectName(QStringLiteral("ListPanel"));
    auto* listLayout = new QVBoxLayout(ListPanel);
    listLayout->setContentsMargins(0, 0, 0, 0);
    ZipListView = new QListWidget(ListPanel);
    ZipListView->setObjectName(QStringLiteral("ZipListView"));
    MView = new TVaruzIrMView(ListPanel);
    MView->setObjectName(QStringLiteral("MView"));
    MView->hide();
    // The tree's height rules decide how much the list gets, however little.
    ZipListView->setMinimumHeight(ScaleByDpi(10));
    MView->setMinimumHeight(ScaleByDpi(10));
    // List and strip share one layout, and a hidden widget takes no room there.
    // ShowThumbnailsOrList shows one of them and hides the other, so the visible one fills the
    // space.
    listLayout->addWidget(ZipListView);
    listLayout->addWidget(MView);
    // Fixes the order in the splitter: position 0 is the tree, 1 the list panel. The stretch
    // factors below and SetTreeHeight depend on it.
    split->addWidget(ZipTree);
    split->addWidget(ListPanel);
    // Like a tree on top of a filling list: a resize goes to the list.
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setSizes({200, 400});
    viewLayout->addWidget(split, 1);
    return viewLayout;
}

// Status line: the two toggles, the count, and the thumbnails' progress over the count.
void TArchivePanel::MakeStatusLine(QVBoxLayout* viewLayout)
{
    ZipStatusbar = new QWidget(MViewPanel);
    ZipStatusbar->setObjectName(QStringLiteral("ZipStatusbar"));
    ZipStatusbar->setFixedHeight(ScaleByDpi(22));
    auto* status = new QHBoxLayout(ZipStatusbar);
    status->setContentsMargins(ScaleByDpi(2), 0, ScaleByDpi(2), 0);
    status->setSpacing(ScaleByDpi(2));
    ChkThumbnail = MakeToggle(ZipStatusbar, "ChkThumbnail", QStringLiteral("Thumbnails"), ciThumbnails);
    ChkFileList = MakeToggle(ZipStatusbar, "ChkFileList", QStringLiteral("List"), ciFileList);
    auto* toggles = new QButtonGroup(ZipStatusbar);
    // One of the two is checked at any time; checking one unchecks the other, and a click on the
    // checked one leaves it checked.
    toggles->setExclusive(true);
    toggles->addButton(ChkThumbnail);
    toggles->addButton(ChkFileList);
    ChkFileList->setChecked(true);
    ZipStatustxt = new QLabel(ZipStatusbar);
    ZipStatustxt->setObjectName(QStringLiteral("ZipStatustxt"));
    status->addWidget(ChkThumbnail);
    status->addWidget(ChkFileList);
    status->addWidget(ZipStatustxt, 1);
    // Left out of the layout on purpose, since it lies over the count text; MViewPanelResize gives
    // it its place.
    ZipPBar = new QProgressBar(ZipStatusbar);
    ZipPBar->setObjectName(QStringLiteral("ZipPBar"));
    ZipPBar->setRange(0, 100);
    ZipPBar->setValue(0);
    ZipPBar->setTextVisible(false);
    ZipPBar->hide();
    viewLayout->addWidget(ZipStatusbar);
}

// The strip as the main window sets it up: square cells of the scaled thumbnail side with the
// name below the picture, small pictures never enlarged.
void TArchivePanel::SetUpStrip()
{
    const int32_t cell = ThumbCellSize();
    MView->ThumbnailResampleFilter = rfLanczos1;
    MView->ThumbnailDisplayFilter = rfLanczos1;
    // The strip's design metrics, scaled to the screen; the cells then take the scaled side.
    MView->SetUpperGap(5);
    MView->SetBottomGap(30);
    MView->SetHorizBorder(4);
    MView->SetVertBorder(4);
    ScaleMViewMetrics(MView);
    MView->SetThumbWidth(cell);
    MView->SetThumbHeight(cell);
    MView->SetEnlargeSmallImages(false);
    // The selected cell is filled with a dark selection colour: its name is written in white.
    MView->SetSelectionStyle(iessACD);
    MView->SetSelectionColor(SelectedThumbnailColour());
}

void TArchivePanel::ConnectControls()
{
    QObject::connect(ZipTree, &QTreeWidget::currentItemChanged, this,
                     [this](QTreeWidgetItem* item) { TreeChange(item); });
    // currentRowChanged also fires when code moves the row or clears the list, hence the test of
    // filling_. Without it FillList and SelectMember would start a navigation of their own.
    QObject::connect(ZipListView, &QListWidget::currentRowChanged, this, [this](int row) {
        if (!filling_)
            ShowMember(row, false);
    });
    QObject::connect(ChkThumbnail, &QToolButton::clicked, this, [this] { ChkThumbnailClick(); });
    QObject::connect(ChkFileList, &QToolButton::clicked, this, [this] { ChkFileListClick(); });
    QObject::connect(BntShowZipList, &QToolButton::clicked, this, [this] { BntShowZipListClick(BntShowZipList); });
    for (QWidget* w : {static_cast<QWidget*>(ZipListView), static_cast<QWidget*>(ZipTree), static_cast<QWidget*>(MView)})
        w->installEventFilter(this);
    // Key events reach the control itself, mouse events its viewport, so the filter sits on both.
    // Tracking is switched on because the focus is to follow the mouse with no button held.
    for (QWidget* w : {ZipListView->viewport(), ZipTree->viewport(), MView->viewport()}) {
        w->setMouseTracking(true);
        w->installEventFilter(this);
    }
    MView->OnImageSelect = [this](TVaruzIrMView*, int32_t idx) {
        if (!filling_)
            ShowMember(idx, true);
    };
    MView->OnImageDraw = [this](TVaruzIrMView*, int32_t idx, int32_t left, int32_t top, QPainter& canvas) {
        MViewImageDraw(idx, left, top, canvas);
    };
}

TArchivePanel::~TArchivePanel()
{
    // The widgets call back into this object: they go with it.
    built_ = false;
    // The callbacks are taken away before the widgets die, as clearing or deleting the strip could
    // otherwise call into a half-destroyed panel. Splitter1 is not a child of ZipListPanel and
    // needs its own delete. The host is the parent of both, so it must outlive this object.
    MView->OnImageSelect = nullptr;
    MView->OnImageDraw = nullptr;
    delete Splitter1;
    delete ZipListPanel;
}

// A host size of 0 or less counts as not set and gives the scaled default of 150.
int32_t TArchivePanel::ThumbCellSize() const
{
    return Host() && Host()->ThumbCellSize() > 0 ? Host()->ThumbCellSize() : ScaleByDpi(150);
}

int32_t TArchivePanel::ScrollBarWidth() const
{
    return Host() ? Host()->ScrollBarWidth() : MView->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
}

void TArchivePanel::Clear()
{
    // Emptying the tree and the list moves their current item; the flag keeps TreeChange and
    // ShowMember quiet meanwhile.
    filling_ = true;
    ZipTree->clear();
    flat_.clear();
    ZipListView->clear();
    MView->Clear();
    ZipFilenameTxt->clear();
    ZipStatustxt->clear();
    filling_ = false;
}

// Relies on FlatOrder being pre-order: a parent's item is in byId before any child asks for it.
// flat_ ends up in the same order, so a position in it is the absolute index that TArchiveBrowser
// uses.
void TArchivePanel::BuildTree(const TArchiveBrowser& browser, const QString& archiveName)
{
    filling_ = true;
    ZipTree->clear();
    flat_.assign(browser.FlatOrder.size(), nullptr);
    std::vector<QTreeWidgetItem*> byId(browser.Nodes.size(), nullptr);
    for (size_t abs = 0; abs < browser.FlatOrder.size(); ++abs) {
        const int id = browser.FlatOrder[abs];
        const TArchiveTreeNode& n = browser.Nodes[size_t(id)];
        QTreeWidgetItem* item = n.Parent < 0 ? new QTreeWidgetItem(ZipTree) : new QTreeWidgetItem(byId[size_t(n.Parent)]);
        item->setText(0, n.Parent < 0 ? archiveName : n.Text);
        byId[size_t(id)] = item;
        flat_[abs] = item;
    }
    if (!flat_.empty())
        flat_[0]->setExpanded(true);
    // With the root alone there is nothing to expand, so the root gets no expander.
    ZipTree->setRootIsDecorated(browser.TreeNodeCount >= 2);
    filling_ = false;
}

// TreeChange returns at once while filling_ is set, so the node is expanded and scrolled to here.
// An index outside the tree is ignored.
void TArchivePanel::SelectNode(int32_t absIndex)
{
    if (absIndex < 0 || absIndex >= int32_t(flat_.size()))
        return;
    filling_ = true;
    ZipTree->setCurrentItem(flat_[size_t(absIndex)]);
    flat_[size_t(absIndex)]->setExpanded(true);
    ZipTree->scrollToItem(flat_[size_t(absIndex)]);
    filling_ = false;
}

// The three lists run in parallel; a missing size or id reads as 0. List rows and strip cells are
// added in the same order, so one index serves both and also addresses the viewer's file list.
void TArchivePanel::FillList(const QStringList& memberPaths, const QList<int64_t>& sizes, const QList<int32_t>& ids)
{
    filling_ = true;
    ZipListView->clear();
    MView->Clear();
    // One layout of the grid for the whole folder, not one per member.
    MView->LockPaint();
    QStringList names;
    names.reserve(memberPaths.size());
    for (const QString& path : memberPaths)
        names << ArchiveMemberFileName(path);
    ZipListView->addItems(names);
    for (int i = 0; i < memberPaths.size(); ++i) {
        const int32_t idx = MView->AppendImage();
        MView->SetImageUserValue1(idx, 0);
        MView->SetImageFileName(idx, memberPaths[i]);
        // The strip's value has 32 bits, so larger sizes are capped and not wrapped: 3221225472
        // bytes are stored as 2147483647.
        MView->SetImageUserValue2(idx, int32_t(std::min<int64_t>(sizes.value(i), INT32_MAX)));
        MView->SetImageID(idx, ids.value(i));
    }
    MView->UnlockPaint();
    ZipStatustxt->setText(memberPaths.isEmpty() ? QString() : QStringLiteral(" %1 images").arg(memberPaths.size()));
    filling_ = false;
}

// Moves the list and the strip together without starting a navigation. An index of -1 clears the
// list's current row but leaves the strip's selection as it was.
void TArchivePanel::SelectMember(int32_t index)
{
    filling_ = true;
    if (ZipListView->currentRow() != index)
        ZipListView->setCurrentRow(index);
    if (MView->SelectedImage() != index && index >= 0 && index < MView->GetImageCount())
        MView->SetSelectedImage(index);
    filling_ = false;
}

void TArchivePanel::SetTotal(int32_t imageCount)
{
    ZipFilenameTxt->setText(QStringLiteral(" Total: %1 images").arg(imageCount));
}

void TArchivePanel::ShowThumbnailsOrList(bool thumbnails)
{
    MView->setVisible(thumbnails);
    ZipListView->setVisible(!thumbnails);
    // The thumbnail worker is told too, so it knows whether its pictures are on view.
    if (thumbs_)
        thumbs_->ViewOff = !thumbnails;
}

void TArchivePanel::SetThumbnailView(bool on)
{
    // The tag makes the click handlers return, so setting the view from code does not write the
    // setting. With on false the first call has no effect, as the checked button of an exclusive
    // group cannot be unchecked; it is the second call that switches over.
    ChkThumbnailTag = 1;
    ChkThumbnail->setChecked(on);
    ChkFileList->setChecked(!on);
    ChkThumbnailTag = 0;
    ShowThumbnailsOrList(on);
}

void TArchivePanel::Show(bool show)
{
    ZipListPanel->setVisible(show);
    // The outer drag bar belongs to the docked state only. PlaceOver has hidden it, and showing it
    // here would leave a stray bar beside the view.
    if (!floating_)
        Splitter1->setVisible(show);
}

bool TArchivePanel::IsShown() const
{
    // The second test answers true also while a parent window is hidden: the panel then is not
    // visible, yet it has not been hidden itself.
    return ZipListPanel->isVisible() || !ZipListPanel->isHidden();
}

bool TArchivePanel::HasFocus() const
{
    return ZipTree->hasFocus() || ZipListView->hasFocus() || (MView && MView->hasFocus());
}

int32_t TArchivePanel::TreeHeight() const
{
    return ZipTree->height();
}

void TArchivePanel::SetTreeHeight(int32_t height)
{
    const QList<int> sizes = TreeSplitter->sizes();
    // The total is at least one more than the tree's height, so the list keeps a positive share.
    // Sizes of 200 and 400 with a height of 250 become 250 and 350.
    const int total = std::max(sizes.value(0) + sizes.value(1), height + 1);
    TreeSplitter->setSizes({height, total - height});
    ZipTree->resize(ZipTree->width(), height);
}

// Undoes PlaceOver. The old width limits are lifted before the new fixed width is set, and the
// panel is put back in the layout only if it was floating. The outer drag bar stays as it is until
// Show.
void TArchivePanel::PlaceInLayout(int32_t width)
{
    MSplit->hide();
    BntShowZipList->show();
    ZipListPanel->setMinimumWidth(0);
    ZipListPanel->setMaximumWidth(QWIDGETSIZE_MAX);
    ZipListPanel->setFixedWidth(width);
    QWidget* parent = ZipListPanel->parentWidget();
    auto* box = parent ? qobject_cast<QBoxLayout*>(parent->layout()) : nullptr;
    if (box && floating_)
        box->insertWidget(0, ZipListPanel);
    floating_ = false;
}

void TArchivePanel::PlaceOver(const QRect& bounds)
{
    QWidget* parent = ZipListPanel->parentWidget();
    // Taken out of the layout only once, on the change to floating. While it stayed there, the
    // layout would overrule the geometry set below.
    if (auto* box = parent ? qobject_cast<QBoxLayout*>(parent->layout()) : nullptr; box && !floating_)
        box->removeWidget(ZipListPanel);
    floating_ = true;
    // Full screen closes the panel by the mouse leaving it, not by a button.
    BntShowZipList->hide();
    Splitter1->hide();
    MSplit->show();
    // Lifts the fixed width from PlaceInLayout, which would otherwise hold against both bounds and
    // later drags.
    ZipListPanel->setMinimumWidth(0);
    ZipListPanel->setMaximumWidth(QWIDGETSIZE_MAX);
    ZipListPanel->setGeometry(bounds);
    // The view is a sibling of the panel and may lie on top of it.
    ZipListPanel->raise();
}

// Call it once for each worker, since every call connects anew. A null pointer just makes the
// panel forget the worker.
void TArchivePanel::FollowThumbnails(TArchiveThumbnails* thumbs)
{
    thumbs_ = thumbs;
    if (!thumbs)
        return;
    // The worker may die before the panel; this keeps thumbs_ from pointing at a dead object.
    QObject::connect(thumbs, &QObject::destroyed, this, [this] { thumbs_ = nullptr; });
    QObject::connect(thumbs, &TArchiveThumbnails::WalkStarted, this, [this] {
        // Noted even when the list is on show, so that ChkThumbnailClick can bring the bar up in
        // the middle of a walk.
        thumbsActive_ = true;
        ZipPBar->setValue(0);
        ZipPBar->setVisible(!MView->isHidden());
        MViewPanelResize();
    });
    QObject::connect(thumbs, &TArchiveThumbnails::WalkProgress, this, [this](int32_t done, int32_t total) {
        // Progress that arrives after a stop is dropped, or it would move a bar already reset. The
        // total test also guards the division below; 1 of 3 gives 33.
        if (!thumbsActive_ || total <= 0)
            return;
        ZipPBar->setValue(int(std::lround(done * 100.0 / total)));
        if (done >= total) {
            thumbsActive_ = false;
            ZipPBar->hide();
        }
    });
    QObject::connect(thumbs, &TArchiveThumbnails::WalkStopped, this, [this] {
        thumbsActive_ = false;
        ZipPBar->hide();
        ZipPBar->setValue(0);
    });
}

// ---- Handlers ----

void TArchivePanel::ChkThumbnailClick()
{
    // Nothing happens while SetThumbnailView sets the buttons, or before there is a surface to
    // take the settings from.
    if (ChkThumbnailTag != 0 || !surface_)
        return;
    GuardHandler(lcViewer(), "ChkThumbnailClick", [&] {
        const bool on = ChkThumbnail->isChecked();
        surface_->ProgramSettings()->ThumbnailView = on;
        ShowThumbnailsOrList(on);
        if (on) {
            peers_->ArchiveBrowsing().ScrollThumbnailIntoView();
            // The bar was hidden on the switch to the list. It returns only if the walk still
            // runs, and is placed first because the panel may have been resized since.
            if (thumbsActive_ && ZipPBar->value() < 100) {
                MViewPanelResize();
                ZipPBar->show();
            }
        }
    });
}

void TArchivePanel::ChkFileListClick()
{
    if (ChkThumbnailTag != 0 || !surface_)
        return;
    GuardHandler(lcViewer(), "ChkFileListClick", [&] {
        // Inverted, because this button stands for the list: checked means no thumbnails.
        const bool on = !ChkFileList->isChecked();
        surface_->ProgramSettings()->ThumbnailView = on;
        ShowThumbnailsOrList(on);
        ZipPBar->hide();
    });
}

void TArchivePanel::BntShowZipListClick(QObject* sender)
{
    if (sender != BntShowZipList || !surface_)
        return;
    const bool fullScreen = Host() && Host()->InFullScreen();
    TProgramSettings& s = *surface_->ProgramSettings();
    // Closing in full screen is for the moment only and leaves the stored choice alone.
    if (!fullScreen)
        s.ShowZipList = false;
    peers_->ArchiveBrowsing().HideArchivePanel();
    if (fullScreen || s.ZipTipsShown)
        return;
    // Set before the message box opens, so the tip comes once even if the button is used again
    // while the box is up.
    s.ZipTipsShown = true;
    QString caption = QStringLiteral("Show Archive (zip, rar, 7z) File List");
    if (Host())
        if (const auto* item = Host()->Window()->findChild<QAction*>(QStringLiteral("MenuShowZipList")))
            caption = item->text().remove(QLatin1Char('&'));
    TMyMessager own;
    TMyMessager& messager = Host() && Host()->Messager() ? *Host()->Messager() : own;
    messager.ShowMessageBox(ArchivePanelClosedTip(caption), mtInformation, mbOK, 0, Host() ? Host()->Window() : nullptr);
}

// Common end of a choice in the list and in the strip. The index must lie inside the viewer's file
// list; when the member is already shown, the list does nothing and the strip reloads it. An
// exception is logged here, so the buttons and the selection are still brought up to date
// afterwards.
void TArchivePanel::ShowMember(int32_t index, bool fromStrip)
{
    if (!surface_ || !modes_->ArchiveMode())
        return;
    try {
        const int32_t rows = fromStrip ? MView->GetImageCount() : ZipListView->count();
        if (rows <= 0 || index < 0 || index >= shown_->Files().count())
            return;
        if (!fromStrip && index == shown_->Shown().CurrentIndex)
            return;
        // Reported before any navigation starts, so the viewer already knows where the choice came
        // from while it loads.
        if (fromStrip)
            peers_->ArchiveBrowsing().ChosenInStrip();
        if (index == shown_->Shown().CurrentIndex) {
            // A thumbnail shows its member again, also the one on show.
            const bool cursor = Host() && !SlideShowOn(Host());
            if (cursor)
                Host()->ShowWaitCursor();
            peers_->FolderMoves().ReloadCurrentImage();
            if (cursor)
                Host()->ShowDefaultCursor();
        } else {
            peers_->FolderMoves().GoToImage(index);
        }
    } catch (const std::exception& e) {
        LogCaughtError(lcViewer(), "ShowMember", e);
    }
    peers_->ButtonActions().UpdateNavigationButtons();
    // Refused (unsaved edits kept, locked mode): the selection returns to the shown member.
    if (shown_->Shown().CurrentIndex != index)
        SelectMember(shown_->Shown().CurrentIndex);
}

void TArchivePanel::TreeChange(QTreeWidgetItem* item)
{
    // Selections made by code pass through here too and are dropped, as are changes before the
    // form is ready.
    if (filling_ || !item || !FormReady(Host()))
        return;
    item->setExpanded(true);
    const auto it = std::find(flat_.begin(), flat_.end(), item);
    // The position in flat_ is the absolute node index that ZipTreeChange expects. An item that is
    // no longer current after the expansion is not followed.
    if (surface_ && it != flat_.end() && ZipTree->currentItem() == item)
        peers_->ArchiveBrowsing().ZipTreeChange(int32_t(it - flat_.begin()));
}

// Writes the member's name centred near the lower edge of its cell. With an unscaled cell of 150
// the text area starts 10 from the left and 125 from the top and is 130 wide; a caption of 90 is
// moved right by (130 - 90) / 2 = 20.
void TArchivePanel::MViewImageDraw(int32_t index, int32_t left, int32_t top, QPainter& canvas)
{
    try {
        canvas.save();
        canvas.setBackgroundMode(Qt::TransparentMode);
        const QString name = ArchiveMemberFileName(MView->GetImageFileName(index));
        QFont font(QStringLiteral("Tahoma"));
        font.setPointSize(8);
        canvas.setFont(font);
        canvas.setPen(index == MView->SelectedImage() ? Qt::white : Qt::black);
        // Measured for the device being painted, so the widths match the text as drawn there.
        const QFontMetrics metrics(font, canvas.device());
        const int32_t cell = ThumbCellSize();
        const int32_t available = cell - ScaleByDpi(20);
        const QString caption = CutThumbnailCaption(name, available, cell - ScaleByDpi(25), [&](const QString& t) {
            return int32_t(metrics.horizontalAdvance(t));
        });
        const int32_t x0 = left + ScaleByDpi(10);
        const int32_t y0 = top + cell - ScaleByDpi(25);
        const QRect box(x0, y0, available, ScaleByDpi(20));
        const int32_t x = x0 + (available - int32_t(metrics.horizontalAdvance(caption))) / 2;
        // Intersects with the clip already set, so a caption that is still too wide reaches
        // neither the next cell nor beyond the area to be painted.
        canvas.setClipRect(box, Qt::IntersectClip);
        canvas.drawText(QRect(x, y0, std::max(available, int32_t(metrics.horizontalAdvance(caption))) + 1, box.height()),
                        Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, caption);
        canvas.restore();
    } catch (const std::exception& e) {
        LogCaughtError(lcViewer(), "MViewImageDraw", e);
    }
}

void TArchivePanel::ZipFilenamePanelResize()
{
    const int32_t w = ZipFilenamePanel->width(), h = ZipFilenamePanel->height();
    const int32_t bw = BntShowZipList->width();
    const int32_t bl = w - bw - ScaleByDpi(2);
    BntShowZipList->move(bl, (h - BntShowZipList->height()) / 2);
    // The label ends a little before the button and keeps a small width even in a very narrow
    // panel. Unscaled, a width of 300 with a button of 20 puts the button at 278 and ends the
    // label at 273.
    ZipFilenameTxt->setGeometry(0, 0, std::max(ScaleByDpi(5), bl - ScaleByDpi(5)), h);
}

void TArchivePanel::ZipListPanelResize()
{
    const int32_t tree = ZipTree->height();
    const int32_t fit = ArchiveTreeHeightFor(ZipListPanel->height(), tree, ScaleByDpi(100), ScaleByDpi(50));
    // Set only on a real change, which spares the splitter a new layout on each resize step.
    if (fit != tree)
        SetTreeHeight(fit);
}

void TArchivePanel::MViewPanelResize()
{
    const int32_t w = MViewPanel->width();
    // Where the status text starts: after the margin and the two toggles.
    const int32_t left = ScaleByDpi(2) + ChkThumbnail->width() + ScaleByDpi(2) + ChkFileList->width() + ScaleByDpi(2);
    const int32_t h = std::max(4, ZipStatusbar->height() - ScaleByDpi(8));
    ZipPBar->setGeometry(left, (ZipStatusbar->height() - h) / 2, std::max(ScaleByDpi(5), w - left - ScaleByDpi(2)), h);
    // The strip's columns follow from the panel's width, with the scroll bar's width passed in as
    // well. The grid is touched only when their number changes.
    const int32_t columns = ArchiveStripColumns(w, ScrollBarWidth(), ThumbCellSize(), ScaleByDpi(4));
    if (MView->GridWidth() != columns)
        MView->SetGridWidth(columns);
}

// True means that the key was passed on to the viewer and the control must not see it; false
// leaves it to the control. The list skips the readiness test that tree and strip have to pass.
bool TArchivePanel::KeyDown(TArchivePanelControl control, QKeyEvent* event)
{
    const int key = event->key();
    if (ArchivePanelKeepsKey(control, key))
        return false;
    if (!surface_ || (control != TArchivePanelControl::List && !FormReady(Host())))
        return false;
    const bool gif = surface_->GifPicture() && surface_->GifPicture()->isVisible();
    if (control == TArchivePanelControl::List) {
        // The list leaves its other keys to the viewer only while no animation plays.
        if (gif)
            return false;
        FlushKeyMessages();
        peers_->ArchiveBrowsing().ArchivePanelKeyDown(event);
        return true;
    }
    FlushKeyMessages();
    // While an animation is shown, keys from tree and strip go to the host's handler for it; the
    // list has already returned above in that case.
    if (gif && Host())
        Host()->GifKeyDown(key, event->modifiers());
    else
        peers_->ArchiveBrowsing().ArchivePanelKeyDown(event);
    return true;
}

// The width is worked out from the values at the press and not step by step, so a drag past a
// limit and back stays under the mouse. Pressed at 500 with a width of 300, a move to 560 asks for
// 360.
bool TArchivePanel::DragBarEvent(QWidget* bar, QEvent* event)
{
    // The bar sees every kind of event: only mouse events are looked at as such.
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        dragX_ = int32_t(static_cast<QMouseEvent*>(event)->globalPosition().x());
        dragWidth_ = ZipListPanel->width();
        return true;
    case QEvent::MouseMove: {
        // Set to -1 on release, so a move with no drag under way is swallowed without effect.
        if (dragX_ < 1)
            return true;
        const int32_t wanted = dragWidth_ + int32_t(static_cast<QMouseEvent*>(event)->globalPosition().x()) - dragX_;
        int32_t w = 0;
        if (bar == MSplit) {
            // Floating, the width is held between 100 and DragLimitWidth less 100, both scaled: a
            // limit of 1000 gives 100 to 900 unscaled. A limit of 0 means no upper bound.
            w = std::max(ScaleByDpi(100), wanted);
            if (DragLimitWidth > 0)
                w = std::min(w, DragLimitWidth - ScaleByDpi(100));
        } else {
            // Beside the view the panel takes widths of 100 and more, and leaves the drag bar room.
            if (wanted < ScaleByDpi(100))
                return true;
            w = wanted;
            if (QWidget* host = ZipListPanel->parentWidget())
                w = std::min(w, host->width() - Splitter1->width());
        }
        // Without a surface there are no settings to store the width in, so the panel is not
        // resized either.
        if (w != ZipListPanel->width() && surface_) {
            if (bar == MSplit)
                ZipListPanel->resize(w, ZipListPanel->height());
            else
                ZipListPanel->setFixedWidth(w);
            // The inner bar is part of the floating panel's width and is taken off, so the stored
            // value is the content's width in both states.
            surface_->ProgramSettings()->ZipWidth =
                MSplit->isVisible() ? std::max(ScaleByDpi(10), ZipListPanel->width() - MSplit->width()) : ZipListPanel->width();
        }
        return true;
    }
    case QEvent::MouseButtonRelease:
        dragX_ = -1;
        return true;
    default:
        return false;
    }
}

bool TArchivePanel::eventFilter(QObject* watched, QEvent* event)
{
    // Widgets get events while the constructor still runs, when some of the pointers used below
    // are not set yet.
    if (!built_)
        return false;
    const QEvent::Type type = event->type();
    try {
        if (type == QEvent::Resize) {
            if (watched == ZipFilenamePanel)
                ZipFilenamePanelResize();
            else if (watched == ZipListPanel)
                ZipListPanelResize();
            else if (watched == MViewPanel)
                MViewPanelResize();
            // Resizes are only watched; the widget must still handle them itself.
            return false;
        }
        // Each bar works in its own state only. In the other one its events pass through
        // untouched.
        if (watched == MSplit)
            return floating_ && DragBarEvent(MSplit, event);
        if (watched == Splitter1)
            return !floating_ && DragBarEvent(Splitter1, event);
        if (type == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (watched == ZipListView)
                return KeyDown(TArchivePanelControl::List, key);
            if (watched == ZipTree)
                return KeyDown(TArchivePanelControl::Tree, key);
            if (watched == MView)
                return KeyDown(TArchivePanelControl::Strip, key);
            return false;
        }
        const bool list = watched == ZipListView->viewport(), tree = watched == ZipTree->viewport();
        const bool strip = watched == MView->viewport();
        if (!list && !tree && !strip)
            return false;
        switch (type) {
        case QEvent::MouseButtonDblClick:
            // The tree is left out, as a double click there belongs to its own handling of nodes.
            if ((list || strip) && surface_)
                peers_->ViewDoubleClick().VaruzIrDblClick(static_cast<QMouseEvent*>(event)->modifiers());
            return false;
        case QEvent::MouseButtonRelease:
            // Acts on release of the middle button over the tree or the strip; over the list it
            // does nothing.
            if ((tree || strip) && static_cast<QMouseEvent*>(event)->button() == Qt::MiddleButton && surface_)
                peers_->ViewDoubleClick().ToggleFullScreenGuarded();
            return false;
        case QEvent::MouseMove:
            if (strip) {
                // The focus follows the mouse. The test for focus already held keeps the
                // thumbnails from being released again on each small move.
                if (MView->isVisible() && !MView->hasFocus()) {
                    if (surface_)
                        peers_->ArchiveBrowsing().SetThumbsPaused(false);
                    SafeSetFocus(MView);
                }
            } else if (FormReady(Host())) {
                SafeSetFocus(list ? static_cast<QWidget*>(ZipListView) : static_cast<QWidget*>(ZipTree));
            }
            return false;
        default:
            return false;
        }
    } catch (const std::exception& e) {
        // Qt does not allow exceptions to leave an event handler, so they end here in the log and
        // the event goes on to the widget.
        LogCaughtError(lcViewer(), "archive panel: event", e);
        return false;
    }
}

// Null until a surface is set, and possibly after, so each use in this class tests the result.
TMainWindowHost* TArchivePanel::Host() const { return surface_ ? surface_->Host() : nullptr; }

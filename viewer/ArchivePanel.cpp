/*
 * Builds and runs a side panel for browsing an archive: a folder tree above, and below it the
 * chosen folder's images as either a name list or a thumbnail grid. The owner pushes content in
 * through BuildTree, FillList, SelectNode and SelectMember, and user choices go back out through
 * the OnFolderSelected and OnMemberSelected callbacks. filling_ is raised around the panel's own
 * changes so that the selection signals they cause are not reported as user choices. The panel
 * either sits in the host's box layout or floats over it, and only when floating can its right
 * edge be dragged.
 */
#include "viewer/ArchivePanel.h"

#include "viewer/ArchiveBrowser.h"
#include "viewer/ArchiveReader.h"
#include "views/ThumbnailGrid.h"
#include "app/SharedUtils.h"

#include <QBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QStyle>
#include <QPainter>
#include <QRegularExpression>
#include <QSplitter>
#include <QTreeWidget>

TArchivePanel::TArchivePanel(QWidget* host) : host_(host)
{
    ZipListPanel = new QWidget(host);
    ZipListPanel->setObjectName(QStringLiteral("ZipListPanel"));
    auto* row = new QHBoxLayout(ZipListPanel);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* content = new QWidget(ZipListPanel);
    row->addWidget(content, 1);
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
    ZipFilenameTxt = new QLabel(content);
    outer->addWidget(ZipFilenameTxt);
    auto* split = new QSplitter(Qt::Vertical, content);
    TreeSplitter = split;
    ZipTree = new QTreeWidget(split);
    ZipTree->setObjectName(QStringLiteral("ZipTree"));
    ZipTree->setHeaderHidden(true);
    auto* lower = new QWidget(split);
    auto* lowerLayout = new QVBoxLayout(lower);
    lowerLayout->setContentsMargins(0, 0, 0, 0);
    ZipListView = new QListWidget(lower);
    ZipListView->setObjectName(QStringLiteral("ZipListView"));
    MView = new TVaruzIrMView(lower);
    MView->setObjectName(QStringLiteral("MView"));
    MView->hide();
    lowerLayout->addWidget(ZipListView);
    lowerLayout->addWidget(MView);
    split->addWidget(ZipTree);
    split->addWidget(lower);
    split->setSizes({200, 400});
    outer->addWidget(split, 1);
    ZipStatustxt = new QLabel(content);
    outer->addWidget(ZipStatustxt);
    ZipListPanel->resize(300, 600);
    ZipListPanel->hide();
    // Without a host box layout the panel stays a plain child, and its geometry is left to the
    // caller.
    if (host)
        if (auto* box = qobject_cast<QBoxLayout*>(host->layout()))
            box->insertWidget(0, ZipListPanel);

    QObject::connect(ZipTree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (filling_ || !item || !OnFolderSelected)
            return;
        // The position in flat_ is the folder index reported, the same numbering that SelectNode
        // takes.
        const auto it = std::find(flat_.begin(), flat_.end(), item);
        if (it != flat_.end())
            OnFolderSelected(int32_t(it - flat_.begin()));
    });
    QObject::connect(ZipListView, &QListWidget::currentRowChanged, this, [this](int row) {
        if (!filling_ && row >= 0 && OnMemberSelected)
            OnMemberSelected(row);
    });
    // Two filters are needed: resizes are watched on the grid itself, while mouse moves inside a
    // scroll area arrive at its viewport. Tracking makes moves arrive with no button held.
    MView->installEventFilter(this);
    MView->viewport()->setMouseTracking(true);
    MView->viewport()->installEventFilter(this);
    MView->OnImageSelect = [this](TVaruzIrMView*, int32_t idx) {
        if (!filling_ && idx >= 0 && OnMemberSelected)
            OnMemberSelected(idx);
    };
    MView->OnImageDraw = [this](TVaruzIrMView*, int32_t idx, int32_t left, int32_t top, QPainter& canvas) {
        // The member's name under its thumbnail.
        const QString name = MView->GetImageFileName(idx).section(QRegularExpression(QStringLiteral("[/\\\\]")), -1);
        // Eliding in the middle keeps both the start of the name and its extension readable within
        // the thumbnail's width.
        canvas.drawText(QRect(left, top + MView->ThumbHeight(), MView->ThumbWidth(), 20),
                        Qt::AlignHCenter | Qt::AlignTop, canvas.fontMetrics().elidedText(name, Qt::ElideMiddle, MView->ThumbWidth()));
    };
}

TArchivePanel::~TArchivePanel()
{
    // The widgets call back into this object: they go with it.
    MView->OnImageSelect = nullptr;
    MView->OnImageDraw = nullptr;
    MView->viewport()->removeEventFilter(this);
    MView->removeEventFilter(this);
    MSplit->removeEventFilter(this);
    // Deleting the outer widget also deletes the tree, list, grid and labels, which are its
    // descendants, so none of them is deleted separately.
    delete ZipListPanel;
}

void TArchivePanel::Clear()
{
    // Clearing the tree deletes its items while flat_ still points at them; the guard keeps the
    // selection handler from looking there until flat_ is emptied too.
    filling_ = true;
    ZipTree->clear();
    flat_.clear();
    ZipListView->clear();
    MView->Clear();
    ZipFilenameTxt->clear();
    ZipStatustxt->clear();
    filling_ = false;
}

void TArchivePanel::BuildTree(const TArchiveBrowser& browser, const QString& archiveName)
{
    filling_ = true;
    ZipTree->clear();
    // flat_ is indexed by display position and byId by node id. With FlatOrder {0, 2, 1}, flat_[1]
    // and byId[2] are the same item.
    flat_.assign(browser.FlatOrder.size(), nullptr);
    std::vector<QTreeWidgetItem*> byId(browser.Nodes.size(), nullptr);
    for (size_t abs = 0; abs < browser.FlatOrder.size(); ++abs) {
        const int id = browser.FlatOrder[abs];
        const TArchiveTreeNode& n = browser.Nodes[size_t(id)];
        // A parent must come before its children in FlatOrder, because its item is fetched from
        // byId here; otherwise the entry is still null and the child never gets into the tree.
        QTreeWidgetItem* item = n.Parent < 0 ? new QTreeWidgetItem(ZipTree) : new QTreeWidgetItem(byId[size_t(n.Parent)]);
        item->setText(0, n.Parent < 0 ? archiveName : n.Text);
        byId[size_t(id)] = item;
        flat_[abs] = item;
    }
    if (!flat_.empty())
        flat_[0]->setExpanded(true);
    ZipTree->setRootIsDecorated(browser.TreeNodeCount >= 2);
    filling_ = false;
}

void TArchivePanel::SelectNode(int32_t absIndex)
{
    // An index outside the current tree is ignored and leaves the selection as it was.
    if (absIndex < 0 || absIndex >= int32_t(flat_.size()))
        return;
    filling_ = true;
    ZipTree->setCurrentItem(flat_[size_t(absIndex)]);
    flat_[size_t(absIndex)]->setExpanded(true);
    ZipTree->scrollToItem(flat_[size_t(absIndex)]);
    filling_ = false;
}

// Fills the list and the grid in the same member order, so a list row and a grid index name the
// same member and either can be passed to OnMemberSelected. It also means SetThumbnailView can
// switch between them without refilling.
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
        names << ArchiveGroupingPath(path).section(QLatin1Char('\\'), -1);
    ZipListView->addItems(names);
    for (int i = 0; i < memberPaths.size(); ++i) {
        const int32_t idx = MView->AppendImage();
        MView->SetImageUserValue1(idx, 0);
        MView->SetImageFileName(idx, memberPaths[i]);
        // The grid's value is 32 bits wide, so larger sizes are capped: 3221225472 bytes is stored
        // as 2147483647. A size or id missing from a shorter list becomes 0.
        MView->SetImageUserValue2(idx, int32_t(std::min<int64_t>(sizes.value(i), INT32_MAX)));
        MView->SetImageID(idx, ids.value(i));
    }
    MView->UnlockPaint();
    ZipStatustxt->setText(memberPaths.isEmpty() ? QString() : QStringLiteral(" %1 images").arg(memberPaths.size()));
    filling_ = false;
}

// Brings both views to the same member without calling OnMemberSelected. An index of -1 clears the
// list's current row but leaves the grid's selection alone.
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

void TArchivePanel::SetThumbnailView(bool on)
{
    MView->setVisible(on);
    ZipListView->setVisible(!on);
}

void TArchivePanel::Show(bool show)
{
    ZipListPanel->setVisible(show);
}

bool TArchivePanel::IsShown() const
{
    // isHidden reflects only the panel's own state, so a panel that was shown counts as shown even
    // while its host is not on screen.
    return ZipListPanel->isVisible() || !ZipListPanel->isHidden();
}

int32_t TArchivePanel::TreeHeight() const
{
    return ZipTree->height();
}

void TArchivePanel::SetTreeHeight(int32_t height)
{
    const QList<int> sizes = TreeSplitter->sizes();
    // The total is kept at least one pixel above height so the lower part never gets zero or less.
    // Sizes 200 and 400 with height 250 give 250 and 350; height 700 gives 700 and 1.
    const int total = std::max(sizes.value(0) + sizes.value(1), height + 1);
    TreeSplitter->setSizes({height, total - height});
    ZipTree->resize(ZipTree->width(), height);
}

void TArchivePanel::PlaceInLayout(int32_t width)
{
    MSplit->hide();
    ZipListPanel->setMinimumWidth(0);
    ZipListPanel->setMaximumWidth(QWIDGETSIZE_MAX);
    ZipListPanel->setFixedWidth(width);
    QWidget* parent = ZipListPanel->parentWidget();
    auto* box = parent ? qobject_cast<QBoxLayout*>(parent->layout()) : nullptr;
    // Only a floating panel was taken out of the layout, so only then is it put back, at the
    // front.
    if (box && floating_)
        box->insertWidget(0, ZipListPanel);
    floating_ = false;
}

void TArchivePanel::PlaceOver(const QRect& bounds)
{
    QWidget* parent = ZipListPanel->parentWidget();
    // The layout must let go of the panel first, or its next pass would overwrite the geometry set
    // below. The panel remains a child of the host.
    if (auto* box = parent ? qobject_cast<QBoxLayout*>(parent->layout()) : nullptr; box && !floating_)
        box->removeWidget(ZipListPanel);
    floating_ = true;
    MSplit->show();
    // Lifts the fixed width left by PlaceInLayout, which would otherwise block both the new bounds
    // and dragging.
    ZipListPanel->setMinimumWidth(0);
    ZipListPanel->setMaximumWidth(QWIDGETSIZE_MAX);
    ZipListPanel->setGeometry(bounds);
    ZipListPanel->raise();
}

bool TArchivePanel::eventFilter(QObject* watched, QEvent* event)
{
    if (MView && watched == MView && event->type() == QEvent::Resize) {
        // As many columns as whole cells fit beside the scroll bar, never none.
        const int32_t bar = MView->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        // Integer division drops a partial column. With a width of 300, a bar of 17, thumbnails of
        // 88 and a scaled gap of 4, this is 279 / 92, so 3 columns.
        MView->SetGridWidth(std::max(1, (MView->width() - bar - ScaleByDpi(4)) / (MView->ThumbWidth() + ScaleByDpi(4))));
        return QObject::eventFilter(watched, event);
    }
    if (MView && watched == MView->viewport()) {
        if (event->type() == QEvent::MouseMove && MView->isVisible() && !MView->hasFocus() && OnStripHover)
            OnStripHover();
        return QObject::eventFilter(watched, event);
    }
    if (watched != MSplit || !floating_)
        return QObject::eventFilter(watched, event);
    const auto* m = static_cast<QMouseEvent*>(event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        // Global coordinates are used because the grip moves along with the panel's edge, which
        // would shift positions measured relative to it.
        dragX_ = int32_t(m->globalPosition().x());
        dragWidth_ = ZipListPanel->width();
        return true;
    case QEvent::MouseMove: {
        if (dragX_ < 1)
            return true;
        // The width is computed from where the drag began, so rounding or skipped moves do not add
        // up. Pressed at 500 with width 300 and moved to 560, it is 360; with DragLimitWidth 450
        // and a scaled margin of 100 it is cut to 350.
        int32_t w = std::max(ScaleByDpi(100), dragWidth_ + int32_t(m->globalPosition().x()) - dragX_);
        if (DragLimitWidth > 0)
            w = std::min(w, DragLimitWidth - ScaleByDpi(100));
        // While the width is held at a bound, further moves change nothing and OnDragResized is
        // not called again.
        if (w != ZipListPanel->width()) {
            ZipListPanel->resize(w, ZipListPanel->height());
            if (OnDragResized)
                OnDragResized(w);
        }
        return true;
    }
    case QEvent::MouseButtonRelease:
        // A value below 1 marks that no drag is running, so later moves are swallowed without
        // resizing.
        dragX_ = -1;
        return true;
    default:
        return QObject::eventFilter(watched, event);
    }
}

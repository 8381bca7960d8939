/*
 * Flows the items of a Qt layout into rows, using each item's size hint unchanged. Arrange is the
 * one pass that does this: heightForWidth runs it to measure and setGeometry runs it to place, so
 * the height promised for a width matches the rows drawn. The list owns its items until takeAt
 * hands one out, and empty items take no room in any size or row.
 */
#include "scanboard/FlowRowLayout.h"

#include <QWidget>

#include <algorithm>

TFlowRowLayout::TFlowRowLayout(QWidget* parent) : QLayout(parent)
{
}

TFlowRowLayout::~TFlowRowLayout()
{
    // takeAt returns null once the list is empty, which ends the loop.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void TFlowRowLayout::addItem(QLayoutItem* item)
{
    items_.append(item);
}

int TFlowRowLayout::count() const
{
    return static_cast<int>(items_.size());
}

QLayoutItem* TFlowRowLayout::itemAt(int index) const
{
    return index >= 0 && index < items_.size() ? items_[index] : nullptr;
}

QLayoutItem* TFlowRowLayout::takeAt(int index)
{
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

Qt::Orientations TFlowRowLayout::expandingDirections() const
{
    return {};
}

bool TFlowRowLayout::hasHeightForWidth() const
{
    return true;
}

int TFlowRowLayout::heightForWidth(int width) const
{
    return Arrange(QRect(0, 0, width, 0), false);
}

QSize TFlowRowLayout::sizeHint() const
{
    const int gap = spacing() < 0 ? 0 : spacing();
    QSize size;
    for (const QLayoutItem* item : items_) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        size.setWidth(size.width() + (size.width() > 0 ? gap : 0) + hint.width());
        size.setHeight(std::max(size.height(), hint.height()));
    }
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize TFlowRowLayout::minimumSize() const
{
    QSize size;
    for (const QLayoutItem* item : items_)
        if (!item->isEmpty())
            size = size.expandedTo(item->sizeHint());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void TFlowRowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    Arrange(rect, true);
}

int TFlowRowLayout::Arrange(const QRect& rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    const int gap = spacing() < 0 ? 0 : spacing();
    int x = area.x(), y = area.y(), rowHeight = 0;
    for (QLayoutItem* item : items_) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        // right() is the last column inside the area, so one is added to get the exclusive edge.
        // In an area 100 wide with gap 5, three items of 40 start at 0, 45 and 90; the third would
        // end at 130 and wraps. The first item of a row never wraps, so one wider than the area
        // gets a row of its own.
        if (x > area.x() && x + hint.width() > area.right() + 1) {
            x = area.x();
            y += rowHeight + gap;
            rowHeight = 0;
        }
        if (apply)
            item->setGeometry(QRect(QPoint(x, y), hint));
        x += hint.width() + gap;
        rowHeight = std::max(rowHeight, hint.height());
    }
    const QMargins m = contentsMargins();
    // y already includes the top margin, so only the bottom one is added.
    return y + rowHeight - rect.y() + m.bottom();
}

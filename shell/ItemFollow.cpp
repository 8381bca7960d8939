/*
 * Holds a persistent index to the followed item and scrolls back to it whenever the model or the
 * viewport's size changes. Such changes only start a zero-interval timer, whose timeout calls
 * Show. User input reaches Stop, which clears the index, and an invalid index is the whole "not
 * following" state.
 */
#include "shell/ItemFollow.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QItemSelectionModel>
#include <QScrollBar>

TItemFollow::TItemFollow(QAbstractItemView* view) : QObject(view), view_(view)
{
    look_.setSingleShot(true);
    look_.setInterval(0);
    connect(&look_, &QTimer::timeout, this, &TItemFollow::Show);
    const auto later = [this] {
        if (Following())
            look_.start();
    };
    // The model and selection model are taken once, here; replacing either later leaves these
    // connections on the old one.
    QAbstractItemModel* model = view->model();
    connect(model, &QAbstractItemModel::rowsInserted, this, later);
    connect(model, &QAbstractItemModel::rowsRemoved, this, later);
    connect(model, &QAbstractItemModel::layoutChanged, this, later);
    // The user's own moves: the scroll bars (their wheel, drag and clicks, and a finger's pan),
    // a click or a key in the tree, another current item.
    for (QScrollBar* bar : {view->verticalScrollBar(), view->horizontalScrollBar()})
        connect(bar, &QAbstractSlider::actionTriggered, this, &TItemFollow::Stop);
    // Making the followed item itself current does not end the follow.
    connect(view->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
        if (current != item_)
            Stop();
    });
    view->installEventFilter(this);
    // Mouse and wheel events arrive at the viewport, keys at the view, so both are watched.
    view->viewport()->installEventFilter(this);
}

void TItemFollow::Follow(const QModelIndex& item)
{
    item_ = item;
    if (Following()) {
        Show();
        // A second look, once events already pending have changed the layout.
        look_.start();
    }
}

void TItemFollow::Stop()
{
    item_ = QPersistentModelIndex();
    look_.stop();
}

bool TItemFollow::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
        Stop();
        break;
    case QEvent::Resize:
    case QEvent::Show:
        if (watched == view_->viewport() && Following())
            look_.start();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void TItemFollow::Show()
{
    if (!Following() || view_->viewport()->rect().contains(view_->visualRect(item_)))
        return;
    // Scrolling from code does not emit actionTriggered, so this does not stop the follow.
    view_->scrollTo(item_, QAbstractItemView::PositionAtCenter);
}

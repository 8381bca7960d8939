// Keeps one item of a list or tree in view while the view's model fills in around it: a folder
// tree lists a folder's neighbours only after the folder itself, and each batch that lands above
// the item pushes it further down. The view follows the item until the user moves the view or
// the current item, and from then on stays where the user put it.
#pragma once

#include <QObject>
#include <QPersistentModelIndex>
#include <QTimer>

class QAbstractItemView;

class TItemFollow : public QObject {
public:
    // view must have its model; the follow lives as long as the view.
    explicit TItemFollow(QAbstractItemView* view);

    // Follows item from now on (an invalid item ends the follow).
    void Follow(const QModelIndex& item);
    void Stop();
    bool Following() const { return item_.isValid(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Brings the item to the middle of the view when any part of it is outside.
    void Show();

    QAbstractItemView* view_;
    QPersistentModelIndex item_;
    // Batches of rows come many at a time: one look once they have landed.
    QTimer look_;
};

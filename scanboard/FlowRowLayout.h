// A layout that places its widgets left to right in their own sizes and starts a new row when
// the next one does not fit, so that a bar of many buttons stays whole in a narrow window
// instead of cutting its buttons.
#pragma once

#include <QLayout>
#include <QList>

class TFlowRowLayout : public QLayout {
public:
    explicit TFlowRowLayout(QWidget* parent = nullptr);
    ~TFlowRowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    // One row holding every item.
    QSize sizeHint() const override;
    // The widest item.
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    // Places the items into rect (only measures without apply); the height used.
    int Arrange(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> items_;
};

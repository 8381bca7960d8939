// A horizontal slider that jumps to the clicked point of its groove and goes on dragging from
// there, where the stock slider would only page towards the click.
#pragma once

#include <QSlider>

#include <functional>

class TTobrelTrackBar : public QSlider {
    Q_OBJECT
public:
    explicit TTobrelTrackBar(QWidget* parent = nullptr);

    std::function<void(QObject* sender)> OnMouseEnter;

    // The value a press at x (client pixels) inside the groove moves the thumb to.
    int PositionAt(int x) const;

protected:
    void enterEvent(QEnterEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    bool redispatching_ = false;
};

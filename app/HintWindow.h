// The application's hint window: a plain box with a one-pixel etched frame that shows a
// control's hint text near the mouse, kept on the desktop, above every window and without
// taking the focus. It replaces the toolkit's own tooltips for the whole program.
#pragma once

#include <QRect>
#include <QString>
#include <QWidget>

class QTimer;

// The bounds of a hint asked for at rect (its bottom already grown by 4), kept on the desktop:
// a hint that would end more than 5 px below the desktop goes up to 32 px above its bottom, one
// that would end within 5 px of its right edge is moved left to end there, and none starts
// left of it.
QRect KeepHintOnDesktop(const QRect& rect, const QRect& desktop);

class TXPHintWindow : public QWidget {
    Q_OBJECT
public:
    TXPHintWindow();
    ~TXPHintWindow() override;

    // Shows text with rect as its bounds (rect's bottom grows by 4 first).
    void ActivateHint(QRect rect, const QString& text);
    QString Text() const { return text_; }
    // How long a hint stays when the mouse rests.
    int HideAfterMs = 60000;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Set while a hint is being shown: the text change of that call does not resize it.
    bool activating_ = false;
    QString text_;
    QTimer* hideTimer_ = nullptr;
};

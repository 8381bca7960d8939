/*
 * Installs itself as an event filter on the application, so tool-tip requests for the program's
 * widgets pass through eventFilter. A widget with hint text leads to ActivateHint, which stores
 * the text, places and shows the window and starts the hide timer; paintEvent then draws the
 * stored text. Leaving, clicking, typing, scrolling or deactivating hides it sooner.
 */
#include "app/HintWindow.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QToolTip>

QRect KeepHintOnDesktop(const QRect& rect, const QRect& desktop)
{
    QRect r = rect;
    const int deskBottom = desktop.top() + desktop.height(), deskRight = desktop.left() + desktop.width();
    // On a desktop 1080 high, a hint 20 high at top 1070 ends at 1090, past 1085, and moves up to
    // 1028.
    if (r.top() + r.height() > deskBottom + 5)
        r.moveTop(deskBottom - r.height() - 32);
    if (r.left() + r.width() > deskRight - 5)
        r.moveLeft(deskRight - r.width() - 5);
    // Comes last so that a hint wider than the desktop keeps its start in view and overflows on
    // the right.
    if (r.left() < desktop.left())
        r.moveLeft(desktop.left());
    return r;
}

TXPHintWindow::TXPHintWindow()
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
{
    setObjectName(QStringLiteral("XPHintWindow"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setPalette(QToolTip::palette());
    hideTimer_ = new QTimer(this);
    hideTimer_->setSingleShot(true);
    connect(hideTimer_, &QTimer::timeout, this, &QWidget::hide);
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
}

TXPHintWindow::~TXPHintWindow()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

void TXPHintWindow::ActivateHint(QRect rect, const QString& text)
{
    activating_ = true;
    const bool changed = text != text_;
    text_ = text;
    rect.setBottom(rect.bottom() + 4);
    // The hint's centre picks the monitor; a centre off every screen falls back to the primary
    // one.
    QScreen* screen = QGuiApplication::screenAt(rect.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen)
        rect = KeepHintOnDesktop(rect, screen->geometry());
    setGeometry(rect);
    show();
    raise();
    if (changed)
        update();
    // Starting a running timer begins its period again, so each new hint gets the full time.
    hideTimer_->start(HideAfterMs);
    activating_ = false;
}

void TXPHintWindow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::ToolTipBase));
    // The flat one-pixel etched frame.
    p.setPen(palette().color(QPalette::Dark));
    // A one-pixel pen draws one pixel beyond the rectangle's size, so without the adjustment the
    // right and bottom edges would be clipped.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    p.setPen(palette().color(QPalette::ToolTipText));
    p.drawText(rect().adjusted(3, 1, -3, -1), Qt::AlignLeft | Qt::AlignVCenter, text_);
}

bool TXPHintWindow::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::ToolTip: {
        auto* w = qobject_cast<QWidget*>(watched);
        const QString text = w ? w->toolTip() : QString();
        if (text.isEmpty()) {
            hide();
            // Left unconsumed, the request goes on to the widget and then to its parent, whose own
            // hint may show.
            return false;
        }
        const auto* help = static_cast<QHelpEvent*>(event);
        // The extra 6 by 2 pixels match the insets of 3 and 1 on each side in paintEvent; change
        // them together.
        const QSize size = fontMetrics().size(0, text) + QSize(6, 2);
        // Below the mouse pointer, as a cursor's height would put it.
        ActivateHint(QRect(help->globalPos() + QPoint(0, 20), size), text);
        return true;
    }
    case QEvent::Leave:
    case QEvent::MouseButtonPress:
    case QEvent::KeyPress:
    case QEvent::Wheel:
    case QEvent::WindowDeactivate:
        if (isVisible())
            hide();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

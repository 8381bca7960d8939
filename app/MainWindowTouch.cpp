#include "app/MainWindowTouch.h"

#include "app/AppLog.h"
#include "app/MainWindow.h"
#include "shell/TProgramSettings.h"
#include "platform/qt/ErrorGuards.h"
#include "viewer/ViewerFrame.h"

#include <QApplication>
#include <QCursor>
#include <QInputDevice>
#include <QLabel>
#include <QMouseEvent>

#include <cstdlib>

TPanLineScroller::TSteps TPanLineScroller::Move(QPoint point, int32_t lineHeight)
{
    TSteps out;
    if (!started_) {
        started_ = true;
        start_ = last_ = point;
        stepsX_ = stepsY_ = distX_ = distY_ = 0;
        lineHeight_ = lineHeight;
        return out;
    }
    if (lineHeight_ <= 0)
        return out;
    const int32_t dx = point.x() - start_.x(), dy = point.y() - start_.y();
    distX_ += std::abs(point.x() - last_.x());
    distY_ += std::abs(point.y() - last_.y());
    last_ = point;
    if (2 * distY_ > distX_) {
        const int32_t n = dy / lineHeight_ - stepsY_;
        out.LinesUp = n;
        stepsY_ += n;
    } else {
        const int32_t m = dx / 5 - stepsX_;
        out.ColumnsLeft = m;
        stepsX_ += m;
    }
    return out;
}

TMainWindowTouch::TMainWindowTouch(TMForm& form) : QObject(&form), form_(form)
{
    for (const QInputDevice* d : QInputDevice::devices())
        if (d->type() == QInputDevice::DeviceType::TouchScreen)
            form.TouchAvailable = true;
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
}

void TMainWindowTouch::ConfigureGestures(QWidget* window, uint8_t gestures, uint8_t panOptions)
{
    if (!window || !form_.TouchAvailable)
        return;
    (void)panOptions;  // single-finger panning and inertia belong to the platform's recogniser
    const std::pair<uint8_t, Qt::GestureType> kinds[] = {
        {gsZoom, Qt::PinchGesture}, {gsPan, Qt::PanGesture}, {gsTwoFingerTap, Qt::TapGesture},
        {gsPressAndTap, Qt::TapAndHoldGesture}};
    for (const auto& [bit, type] : kinds) {
        if (gestures & bit)
            window->grabGesture(type);
        else
            window->ungrabGesture(type);
    }
}

void TMainWindowTouch::AllowZoomGesture(QWidget* window, int32_t flag)
{
    ConfigureGestures(window, flag == 1 ? gsZoom : 0, 0);
}

bool TMainWindowTouch::AppCommand(int32_t command)
{
    TFImageViewer* v = form_.Viewer;
    return v && AppCommandAt(command, v->GifPicture()->mapFromGlobal(QCursor::pos()));
}

bool TMainWindowTouch::AppCommandAt(int32_t command, QPoint gifPoint)
{
    TFImageViewer* v = form_.Viewer;
    if (!form_.FormReady || !v || (command != 1 && command != 2))
        return false;
    // Over the normal view the view takes the buttons itself.
    if (!v->GifPicture()->isVisible() || !v->GifPicture()->rect().contains(gifPoint))
        return false;
    GuardHandler(lcApp(), "AppCommandAt", [&] {
        const bool repeat = form_.Settings && form_.Settings->RepeatMode;
        if (command == 1)
            v->GoPreviousImage(repeat);
        else
            v->GoNextImage(repeat);
    });
    return true;
}

bool TMainWindowTouch::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::MouseButtonPress || !form_.Viewer || watched != form_.Viewer->GifPicture())
        return false;
    const Qt::MouseButton button = static_cast<QMouseEvent*>(event)->button();
    const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
    if (button == Qt::BackButton)
        return AppCommandAt(1, at);
    if (button == Qt::ForwardButton)
        return AppCommandAt(2, at);
    return false;
}

/*
 * Turns finger input and the mouse's back and forward buttons into actions on the main window's
 * widgets. One filter on the whole application sees the touch events; origin_ remembers where a
 * touch began, and the later events of that touch are routed by it. On the archive list or tree
 * they feed a line pan, while on the picture they go on to the view once its gestures fit the
 * current mouse mode. The window's state is fetched through the functions in window_ at each use,
 * so the viewer and archive panel may come and go.
 */
#include "app/MainWindowTouch.h"

#include "app/AppLog.h"
#include "shell/TProgramSettings.h"
#include "platform/qt/ErrorGuards.h"
#include "viewer/ViewerFrame.h"
#include "viewer/input/ViewerTouchGestures.h"
#include "views/ImageView.h"
#include "views/ViewSelection.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCursor>
#include <QInputDevice>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QTouchEvent>
#include <QTreeWidget>

TMainWindowTouch::TMainWindowTouch(QObject* owner, TMainWindowTouchFace face) : QObject(owner), window_(std::move(face))
{
    // Looked up once, so a touch screen connected later is not noticed.
    for (const QInputDevice* d : QInputDevice::devices())
        if (d->type() == QInputDevice::DeviceType::TouchScreen)
            touchAvailable_ = true;
    // Filtering at the application covers lists and views made later without registering each one.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
}

void TMainWindowTouch::ConfigureGestures(QWidget* window, uint8_t gestures, uint8_t panOptions)
{
    (void)panOptions;
    if (!window || !touchAvailable_)
        return;
    // The attribute is all or nothing: any bit in the set lets every touch event in, and 0 turns
    // them off.
    window->setAttribute(Qt::WA_AcceptTouchEvents, gestures != 0);
    // The picture's own touch handling takes the set of the gesture that begins on it.
    if (TFImageViewer* v = window_.viewer(); v && window == v->VaruzIr->viewport() && v->Touch())
        v->Touch()->PanAllowed = gestures & gsPan;
}

void TMainWindowTouch::AllowZoomGesture(QWidget* window, int32_t flag)
{
    ConfigureGestures(window, flag == 1 ? gsZoom : 0, 0);
}

bool TMainWindowTouch::AppCommand(int32_t command)
{
    TFImageViewer* v = window_.viewer();
    // The command brings no position, so the pointer's place at this moment decides whether it is
    // over the GIF.
    return v && AppCommandAt(command, v->GifPicture()->mapFromGlobal(QCursor::pos()));
}

bool TMainWindowTouch::AppCommandAt(int32_t command, QPoint gifPoint)
{
    TFImageViewer* v = window_.viewer();
    if (!window_.formReady() || !v || (command != 1 && command != 2))
        return false;
    // Over the normal view the view takes the buttons itself.
    if (!v->GifPicture()->isVisible() || !v->GifPicture()->rect().contains(gifPoint))
        return false;
    GuardHandler(lcApp(), "AppCommandAt", [&] {
        const TProgramSettings* settings = window_.settings();
        const bool repeat = settings && settings->RepeatMode;
        if (command == 1)
            v->GoPreviousImage(repeat);
        else
            v->GoNextImage(repeat);
    });
    // The command counts as taken once it was over the GIF, even if there was no image to step to.
    return true;
}

namespace {

QListWidget* ArchiveList(const TMainWindowTouchFace& form)
{
    QWidget* panel = form.archivePanel();
    // Found by object name: if the list is renamed elsewhere, this quietly returns null and its
    // touch panning stops.
    return panel ? panel->findChild<QListWidget*>(QStringLiteral("ZipListView")) : nullptr;
}

QTreeWidget* ArchiveTree(const TMainWindowTouchFace& form)
{
    return qobject_cast<QTreeWidget*>(form.archiveTree());
}

}  // namespace

// Call it once the panel and tree exist. The viewport is configured because that is the widget of
// an item view that receives touches.
void TMainWindowTouch::ArchivePanelMade()
{
    for (QAbstractItemView* list : {static_cast<QAbstractItemView*>(ArchiveList(window_)),
                                    static_cast<QAbstractItemView*>(ArchiveTree(window_))})
        if (list)
            ConfigureGestures(list->viewport(), gsPan, poSingleFingerHorizontal | poSingleFingerVertical | poInertia);
}

// Needs a viewer; eventFilter has checked for one. It runs at each new touch because the mouse
// mode may have changed since the last.
void TMainWindowTouch::ViewTouchBegins()
{
    TVaruzIrView* view = window_.viewer()->VaruzIr;
    const TIEMouseInteract mode = view->MouseInteract();
    // The sets must match exactly: a mode that combines selecting with something else is not
    // treated as selecting and keeps one-finger panning.
    const bool selecting = mode == TIEMouseInteract{miSelect} || mode == TIEMouseInteract{miSelectPolygon} ||
                           mode == TIEMouseInteract{miSelectCircle} || mode == TIEMouseInteract{miSelectZoom};
    if (selecting)
        view->Selection().GripSize = 20;  // a finger hits the grips
    ConfigureGestures(view->viewport(), selecting ? gsZoom : gsZoom | gsPan,
                      selecting ? 0 : poSingleFingerHorizontal | poSingleFingerVertical | poInertia);
}

bool TMainWindowTouch::ListGestureMessage(QAbstractItemView* list, QTouchEvent* event)
{
    // List and tree each keep their own pan state.
    TTouchLinePan& pan = list == ArchiveTree(window_) ? treePan_ : listPan_;
    // Once the pan reports true the origin is forgotten, so further events are ignored here until
    // a new touch begins on a list or tree.
    if (pan.Touch(list, event))
        origin_ = TOrigin::None;
    return true;
}

bool TMainWindowTouch::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::TouchBegin || type == QEvent::TouchUpdate || type == QEvent::TouchEnd ||
        type == QEvent::TouchCancel) {
        TFImageViewer* v = window_.viewer();
        if (!window_.formReady() || !v)
            return false;
        QListWidget* list = ArchiveList(window_);
        QTreeWidget* tree = ArchiveTree(window_);
        if (type == QEvent::TouchBegin) {
            if (watched == v->VaruzIr->viewport()) {
                origin_ = TOrigin::View;
                ViewTouchBegins();
                // Not swallowed: the view's own touch handling still needs this event, now with
                // the right gestures set.
                return false;
            }
            if (list && watched == list->viewport())
                origin_ = TOrigin::List;
            else if (tree && watched == tree->viewport())
                origin_ = TOrigin::Tree;
        }
        auto* touch = static_cast<QTouchEvent*>(event);
        // Both must agree, the place where the touch began and the widget receiving it, before the
        // event counts as a pan of the list.
        if (origin_ == TOrigin::List && list && watched == list->viewport())
            return ListGestureMessage(list, touch);
        if (origin_ == TOrigin::Tree && tree && watched == tree->viewport())
            return ListGestureMessage(tree, touch);
        return false;
    }
    if (event->type() != QEvent::MouseButtonPress || !window_.viewer() || watched != window_.viewer()->GifPicture())
        return false;
    const Qt::MouseButton button = static_cast<QMouseEvent*>(event)->button();
    // Relative to the GIF picture, as the event was sent to it, which is the form AppCommandAt
    // expects.
    const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
    if (button == Qt::BackButton)
        return AppCommandAt(1, at);
    if (button == Qt::ForwardButton)
        return AppCommandAt(2, at);
    return false;
}

// Touch gestures and the mouse's back and forward buttons on the main window. A gesture set
// (one bit per kind) and pan options decide which gestures a window takes; a pan that began on
// a list or tree becomes line scrolling that follows the finger; the back and forward buttons
// over the animated-GIF picture, which cannot take them itself, step to the previous or next
// image.
#pragma once

#include "shell/TouchLinePan.h"

#include <QObject>
#include <QPoint>

#include <cstdint>
#include <functional>

class QAbstractItemView;
class QTouchEvent;
class QWidget;
class TFImageViewer;
class TProgramSettings;

// Gesture set bits and pan options.
enum : uint8_t {
    gsZoom = 1, gsPan = 2, gsRotate = 4, gsTwoFingerTap = 8, gsPressAndTap = 16,
    poSingleFingerHorizontal = 1, poSingleFingerVertical = 2, poInertia = 4, poGutter = 8,
};

// What the touch handling reads of the main window, handed in at creation.
struct TMainWindowTouchFace {
    std::function<bool()> formReady;
    std::function<TFImageViewer*()> viewer;
    std::function<const TProgramSettings*()> settings;
    // The archive panel and its folder tree, null while there are none.
    std::function<QWidget*()> archivePanel;
    std::function<QWidget*()> archiveTree;
};

class TMainWindowTouch : public QObject {
    Q_OBJECT
public:
    TMainWindowTouch(QObject* owner, TMainWindowTouchFace face);

    // A touch screen was found at creation: without one no window takes gestures.
    bool TouchAvailable() const { return touchAvailable_; }

    // Takes the gestures of the set on window's touch (and none of the others). Single-finger
    // panning and inertia belong to the platform's touch handling, not to the pan options.
    void ConfigureGestures(QWidget* window, uint8_t gestures, uint8_t panOptions);
    // A zoom-only window (flag 1) or one without gestures.
    void AllowZoomGesture(QWidget* window, int32_t flag);
    // The archive panel's list and tree pan under the finger from now on.
    void ArchivePanelMade();
    // The back (1) or forward (2) command over the GIF picture; true when it was taken.
    bool AppCommand(int32_t command);
    // The same for a point of the GIF picture.
    bool AppCommandAt(int32_t command, QPoint gifPoint);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Where the touch under way began.
    enum class TOrigin { None, View, List, Tree };
    // The gestures a touch that begins on the picture may make: in a selection mode only the
    // pinch, so that one finger draws the selection.
    void ViewTouchBegins();
    // A pan on the archive list or tree scrolls it by lines; a tap clicks.
    bool ListGestureMessage(QAbstractItemView* list, QTouchEvent* event);

    TMainWindowTouchFace window_;
    bool touchAvailable_ = false;
    TOrigin origin_ = TOrigin::None;
    TTouchLinePan listPan_{true, false};
    TTouchLinePan treePan_{true, true};
};

// The mouse buttons over the viewer frame's picture and over the animated-GIF picture: what a
// press, a release, a right click and a double click do by the click setting, the bottom click
// zone, the middle button's full-screen switch and the side buttons' steps. Owned by the frame.
#pragma once

#include "viewer/input/ViewDoubleClick.h"

#include "views/ImageViewInput.h"

#include <QPoint>
#include <Qt>

#include <cstdint>
#include <memory>

class QObject;
class TViewerSurface;
class TViewerModes;
class TShownEntry;
class TPictureShowing;
class TViewerPeers;
class TProgramSettings;
class TVaruzIrView;

class TViewerMouse : public TViewDoubleClick {
public:
    explicit TViewerMouse(TViewerSurface& surface, TViewerModes& modes, TShownEntry& shown, TPictureShowing& showing,
                          TViewerPeers& peers)
        : surface_(surface), modes_(modes), shown_(shown), showing_(showing), peers_(peers)
    {
    }
    ~TViewerMouse();

    // Binds the press, release, double click, side buttons and right-click menu over the
    // picture and the GIF picture, and the view's request for a ready best-fit picture.
    void Hook();

    void VaruzIrMouseDown(Qt::MouseButton button, TIEShiftState shift, int32_t x, int32_t y);
    void VaruzIrTobrelMouseUp(Qt::MouseButton button, TIEShiftState shift, int32_t x, int32_t y);
    void VaruzIrTobrelRightClick(TIEShiftState shift, int32_t x, int32_t y);
    // keys: the modifiers held at the double click.
    void VaruzIrDblClick(Qt::KeyboardModifiers keys) override;
    void VaruzIrMouseForward();
    void VaruzIrMouseBackward();
    // The same buttons on the animated-GIF picture (points in its own coordinates).
    void GifPicMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers keys, const QPoint& at);
    void GifPicMouseMove(const QPoint& at);
    void GifPicMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers keys);
    void GifPicDblClick(Qt::KeyboardModifiers keys);
    // Two middle clicks within 500 ms switch once.
    void ToggleFullScreenGuarded() override;
    // The view was hidden: its window closed or it moved to another one (the full-screen
    // switch), so a held press gets no release here and ends now.
    void PressLost();

private:
    TVaruzIrView* View() const;
    TProgramSettings& Settings() const;
    // The press steps to the next (previous) picture, opened at its first page.
    void StepByClick(bool forward);

    TViewerSurface& surface_;
    TViewerModes& modes_;
    TShownEntry& shown_;
    TPictureShowing& showing_;
    TViewerPeers& peers_;
    QPoint pressPoint_;              // client point of the last press
    int64_t pressTick_ = 0;          // when it came (ProgramTickCount clock)
    bool pressInNavigationZone_ = false;
    bool mouseHandled_ = false;      // the press did its action; the release does none
    bool pressHeld_ = false;         // a press marked the view busy and waits for its release
    // Long before the clock's start: a click early in the program is no late half of a double click.
    int64_t lastDblClickTick_ = INT64_MIN / 2;
    // The event filters that call this object go with it: the widgets they watch outlive it
    // in the frame's teardown, and hide on the way.
    std::unique_ptr<QObject> sideButtonFilter_, pressLostFilter_, gifMouseFilter_;
};

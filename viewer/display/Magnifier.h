// The magnifier: while the left button is held on a picture that fits the view, a lens of fixed
// size centred on the mouse (or, at size 0, the whole view) shows the picture's own pixels
// multiplied by 1 to 3, whatever the view's zoom. The magnified copy is made once per picture,
// when the magnifier is used, on a worker: until it comes the lens magnifies the shown pixels
// themselves. Each repaint copies only the rectangle under the lens.
#pragma once

#include "imaging/TIEBitmap.h"

#include <QImage>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QThreadPool>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>

class QTimer;

class TVaruzIrView;
class TProgramSettings;
class TShownPictureReads;

class TMagnifier : public QObject {
    Q_OBJECT
public:
    TMagnifier(TVaruzIrView* view, QObject* parent);
    ~TMagnifier() override;

    // Settings: factor from MagnifierZoom (10..30 in steps of 5, else 20), size in pixels (0 =
    // the whole view; unknown sizes give 500), shape 0 square, 1 rounded, 2 round.
    void ApplySettings(const TProgramSettings& s);
    double MagnifierFactor = 2.0;
    int32_t MagnifierSize = 500;
    int32_t MagnifierShape = 0;
    uint32_t MagnifierBKColor = 0x808080;
    bool MagnifierSmooth = true;
    bool Enabled = true;  // the left button's function is the magnifier
    // 0 "Magnifier", 1 "Magnifier + Zoom" (a short click zooms), 2 and more: no magnifier.
    int32_t MouseClick2Function = 0;
    int32_t BestFitWhenOpen = 1;

    // The frame's operations the magnifier calls; each may be left empty.
    std::function<void()> FinishDeferredLoad;
    // Click zoom: about the client point with atMouse, else the view's new top-left.
    std::function<void(bool atMouse, QPoint point)> ZoomAtPoint;
    std::function<void()> ApplyBestFit;
    std::function<double()> ComputeFitZoom;
    // False when the frame keeps a left press for itself (navigation zone, selection).
    std::function<bool(QPoint)> PressAllowed;
    // The workers that read the shown picture, the copy's among them; without it the copy is
    // made on the interface thread.
    TShownPictureReads* Reads = nullptr;

    // The factor used for drawing: reduced for large pictures so the copy stays bounded.
    static double ComputeMagnifierFactor(double factor, int64_t width, int64_t height, double viewZoom);
    double ComputeMagnifierFactor() const;

    // Asks for the magnified copy of the shown picture for a magnifier that is up, unless it is
    // valid (or being made) and force is false; force drops the copy there is. The copy is made on
    // a worker where the picture's rows lie in memory; a magnifier that is not up gets its copy
    // when it starts.
    void PrepareMagnifierBitmap(bool force);
    // The copy being made is dropped and its worker waited for (teardown).
    void StopBuild();
    // The magnified copy through the colour profile of the monitor that shows the view, as the
    // view's own pixels are.
    void ApplyDisplayProfileToMagnifier();
    // A new picture, page or edit: the copy there is and the one being made are dropped; the copy
    // is made again when the magnifier next needs it.
    void Invalidate();
    // Another picture is asked for: the lens comes down unless a key steps on under it, and the
    // copy is no longer of the picture to show. A held lens keeps its copy until the new
    // picture comes.
    void LeavePicture();
    // The picture asked for is on screen: a lens held across the step is made from it.
    void TakeNewPicture();

    // True when a left press at pos (client point) may start the magnifier.
    bool CanStart(const QPoint& pos) const;
    void Start(const QPoint& pos);
    // buttonHeld false takes the magnifier down.
    void Move(const QPoint& pos, bool buttonHeld);
    // repaintSaved: in full view the plain view's last look is put back at once.
    void HideMagnifier(bool repaintSaved = true);
    // The release of the press that started the magnifier at pressPoint: takes it down and,
    // with "Magnifier + Zoom", turns a short click into a click zoom.
    void Release(const QPoint& pressPoint);
    void LockViewForMagnifier(bool lock);
    // While on, the pointer is kept over the visible picture: a move beyond it puts the pointer
    // back at the nearest point inside. CursorClip holds that rectangle in screen coordinates.
    void ClipCursorToImage(bool on);
    bool CursorConfined = false;
    QRect CursorClip;

    // Timer states: 101 the lens waits out a possible click, 102 the view's painting is
    // unlocked after a click zoom, 103 the fit after a short click the magnifier did not serve,
    // 106 the click window of an immediate lens; 0 none.
    enum : int32_t { kWaitLens = 101, kUnlockView = 102, kFitAfterClick = 103, kClickWindow = 106 };
    int32_t TimerState() const;
    bool TimerRunning() const;
    void MagnifierMouseDown();
    void MagnifierMouseUp();
    // One tick; also run directly to carry out a pending state at once.
    void MagnifierTimerTimer();
    // The lens's size in device-independent pixels for the screen's DPI (0: the whole view).
    int32_t LensSize() const;
    bool MagnifierImmediate = false;
    bool MagnifierViewLocked = false;
    bool LensRedrawLocked = false;
    QImage MagnifierSnapshot;

    bool MagnifierActive = false;
    // Set while a key steps to another picture under the magnifier: the show keeps it up.
    bool KeepAcrossShow = false;
    bool MagnifierValid = false;
    QPoint MagnifierCentre;
    int32_t MagnifierMoveCount = 0;
    QPoint MagnifierSourceOrigin{-1, -1};
    QPoint MagnifierDestOffset;
    TIEBitmap MagnifierBitmap;

    QWidget* PaintPanel() const { return panel_; }
    // Draws the lens as it stands into an image of the panel's size (what the panel paints).
    QImage RenderLens();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct TCopyJob;
    void PlacePanel();
    TIEBitmap* ShownBitmap() const;
    bool CopyHeld(double f) const;
    void CopyMade(const std::shared_ptr<TCopyJob>& job);

    void Arm(int32_t state, int32_t ms);
    void SetLensLocked(bool locked);

    TVaruzIrView* view_;
    QWidget* viewport_ = nullptr;  // the view's viewport, whose events are watched
    QWidget* panel_ = nullptr;
    QTimer* timer_ = nullptr;
    int32_t state_ = 0;
    QPoint lastPainted_;
    QPoint pressPoint_;
    int64_t lastDblClick_ = 0;
    bool showSnapshot_ = false;
    // The copy being made, and the count of the pictures (and edits) it may be of.
    std::shared_ptr<TCopyJob> job_;
    uint64_t generation_ = 0;
    QThreadPool pool_;
};

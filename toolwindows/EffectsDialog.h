// The dialog in which the user sharpens, unsharp-masks or blurs the shown picture, or turns it
// into an oil painting or a sketch, watching a 1:1 preview with a navigator, and applies the
// result with one undo step. The computing is TEffectsPipeline's; the whole-screen look is
// TEffectsFullScreenPreview's.
#pragma once

#include "toolwindows/EffectsPipeline.h"

#include <QDialog>
#include <QEvent>

#include <functional>

class QCheckBox;
class QGridLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTimer;
class QToolButton;
class TToolWindowHost;
class TMyDoubleEdit;
class TMySpinEdit;
class TTobrelTrackBar;
class TVaruzIrView;
class TEffectsFullScreenPreview;

// The preview's zoom steps: 100..1000 by 100, then 1500 and 2000; off the table, +-100.
double NextEffectZoomIn(double zoom);
double NextEffectZoomOut(double zoom);

class TSharp_Blur : public QDialog {
    Q_OBJECT
public:
    TSharp_Blur(TToolWindowHost& frame, TSharpBlurMode mode, QWidget* parent = nullptr);
    ~TSharp_Blur() override;

    TSharpBlurMode Mode() const { return pipe_.Mode; }
    TToolWindowHost& Frame() const { return frame_; }
    TEffectsPipeline& Pipeline() { return pipe_; }
    TVaruzIrView* Preview() const { return VaruzIr; }
    TVaruzIrView* Navigator() const { return NavVaruzIr; }
    TTobrelTrackBar* AmountSlider() const { return ASlider; }
    TTobrelTrackBar* RadiusSlider() const { return RSlider; }
    TMySpinEdit* AmountEdit() const { return AEdit; }
    QRadioButton* FunctionButton(TSharpFunction f) const;
    QCheckBox* KeepSettingsBox() const { return ChkKeepSettings; }
    QLabel* ZoomLabel() const { return ZoomTxt; }
    bool Ready() const { return ready_; }
    bool FullScreenActive() const { return fullScreenActive_; }

    void ZoomIn();
    void ZoomOut();
    void ZoomTo(double zoom);
    void ScrollPreview(int32_t dx, int32_t dy);
    // Computes the visible part now (what the debounce timer runs).
    void SliderTimerTimer();
    void RestoreVisibleOriginal();
    void HoldOriginal(bool hold);
    // Applies the effect to the picture as one undo step and closes. A pass that fails leaves the
    // picture and the undo list as they were and is told through MessageHook (a message box when
    // unset).
    void ApplyAndClose();
    std::function<void(const QString&)> MessageHook;
    void UpdateNavigator();
    // The visible part of the preview with the 10-pixel margin (inclusive).
    TEnhanceArea VisibleArea(int32_t margin) const;
    // Whole-screen preview (modal); returns when it closes.
    void OpenFullScreen();

    // Used by the full-screen preview.
    int32_t Amount() const;
    double Radius() const;
    void ComputeWholePreview();
    // Before the full-screen window's first whole computation: the empty bar in view, the
    // hold-to-compare button away until the result exists.
    void BeginFullScreenComputation();
    void EndFullScreenComputation();
    // Ends a finished computation's bar wherever it is (the pointer moved on).
    void DismissProgress();
    QPushButton* PreviewButton() const { return BntPreview; }
    QTimer* FullScreenDoubleClickTimer() const { return FullScreenTimer; }
    void ShowProgress(bool show);
    bool AnyEditFocused() const;
    QTimer* DebounceTimer() const { return SliderTimer; }
    QWidget* ProgressPanel() const { return ProcessPanel; }
    // The amount row and, while unsharp masking, the radius row live in the full-screen
    // window while it is open, so the values can be changed there; they return afterwards.
    void LendValueRows(QWidget* host, QGridLayout* into);
    void TakeBackValueRows();
    // Rows and progress panel home again; safe to call more than once.
    void ReclaimFromFullScreen();
    bool ValueRowsLent() const { return rowsLent_; }
    // With amount 0 nothing is computed, so the full bar is left in view for a moment before
    // the progress panel goes home; this timer ends that moment.
    QTimer* ProgressHoldTimer() const { return progressHold_; }
    void EndProgressHold();

    // The full-screen window's zoom and the scroll origin that centres its picture (0 = none):
    // taken from the preview when it opens and handed back when it closes at full size.
    double SavedZoom = 0;
    int32_t SavedScrollX = 0, SavedScrollY = 0;

protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void done(int result) override;

private:
    void BuildControls();
    void BuildPreview();
    QGridLayout* BuildNavigator();
    QGridLayout* BuildEffectControls();
    void BuildTimers();
    void ConnectControls();
    void FirstShow();
    void FunctionClicked();
    void AmountSliderChanged();
    void AmountEditChanged();
    void RadiusSliderChanged();
    void RadiusEditChanged();
    void UpdateRadiusReset();
    void RestartPreview();
    void UpdateZoomLabel();
    // True when the panel sits in the full-screen window afterwards.
    bool MoveProgressToFullScreen(bool into);
    void TakeZoomFromFullScreen(TEffectsFullScreenPreview& window);
    void WriteSettings();
    void ZoomToValue(double zoom);
    void NavigatorMouse(QEvent::Type type, QPoint p);

    TToolWindowHost& frame_;
    TEffectsPipeline pipe_;
    std::unique_ptr<TIEBitmap> ownSource_;
    bool ready_ = false;
    bool closed_ = false;
    bool previewHeld_ = false;
    bool navigatorBusy_ = false;
    bool fullScreenActive_ = false;
    bool rowsLent_ = false;
    bool radiusRowShown_ = false;
    QRect processPanelHome_;
    QGridLayout* pan1_ = nullptr;
    QPoint navGrab_{-1, -1};
    TEffectsFullScreenPreview* fullScreen_ = nullptr;

    TVaruzIrView* VaruzIr = nullptr;
    TVaruzIrView* NavVaruzIr = nullptr;
    QToolButton* BntZI = nullptr;
    QToolButton* BntZO = nullptr;
    QToolButton* BntFullSreen = nullptr;
    QLabel* ZoomTxt = nullptr;
    QRadioButton* ChkSharpen = nullptr;
    QRadioButton* ChkUnsharp = nullptr;
    QRadioButton* ChkBlur = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* Label4 = nullptr;
    TTobrelTrackBar* ASlider = nullptr;
    TMySpinEdit* AEdit = nullptr;
    QToolButton* AReset = nullptr;
    TTobrelTrackBar* RSlider = nullptr;
    TMyDoubleEdit* REdit = nullptr;
    QToolButton* RReset = nullptr;
    QPushButton* BntPreview = nullptr;
    QCheckBox* ChkKeepSettings = nullptr;
    QPushButton* BntOK = nullptr;
    QPushButton* BntCancel = nullptr;
    QWidget* ProcessPanel = nullptr;
    QProgressBar* PBar = nullptr;
    QTimer* SliderTimer = nullptr;
    QTimer* FullScreenTimer = nullptr;
    QTimer* progressHold_ = nullptr;
};

// Opens the dialog modally over the frame's picture (mode 0 sharpen/blur, 1 oil painting,
// 2 sketch). False when the frame shows nothing or the program is locked.
bool ShowEffectsDialog(TToolWindowHost& frame, int32_t mode);

// The window in which the user adjusts the colours (brightness, contrast, gamma, red, green,
// blue, hue, saturation) or the lighting (shadows, highlights, contrast, saturation) of the
// shown picture on a live preview, alone or beside the unadjusted picture, and applies the
// result with one undo step. The computing is TColorEnhancePreview's.
#pragma once

#include "toolwindows/ColorEnhancePreview.h"

#include <QDialog>
#include <QElapsedTimer>

#include <array>
#include <functional>
#include <memory>

class QCheckBox;
class QGridLayout;
class QLabel;
class QPushButton;
class QTimer;
class QToolButton;
class QWidget;
class TToolWindowHost;
class TIEBitmap;
class TMyNumberEditBase;
class TMyDoubleEdit;
class TMySpinEdit;
class TTobrelTrackBar;
class TVaruzIrView;

class TEnhanceColors : public QDialog {
    Q_OBJECT
public:
    // The sliders in the order of their reset buttons' tags 1..8.
    enum Row { rowBrightness, rowContrast, rowGamma, rowRed, rowGreen, rowBlue, rowHue, rowSaturation, rowCount };

    TEnhanceColors(TToolWindowHost& frame, TEnhanceColorsMode mode, QWidget* parent = nullptr);
    ~TEnhanceColors() override;

    TEnhanceColorsMode Mode() const { return mode_; }
    TTobrelTrackBar* Slider(Row r) const { return rows_[r].slider; }
    TVaruzIrView* Preview() const { return VaruzIr; }
    TVaruzIrView* BeforeView() const { return VaruzIr0; }
    TColorEnhancePreview& Engine() { return engine_; }
    QCheckBox* KeepSettingsBox() const { return ChkKeepSettings; }
    QLabel* ZoomLabel() const { return Label9; }
    QPushButton* OkButton() const { return BntOK; }
    QPushButton* HoldButton() const { return BntPreview; }
    // The slider values as the kernels take them.
    TEnhanceSliders SliderValues() const;
    bool Ready() const { return ready_; }
    bool SideBySide() const;
    bool InOriginalSize() const { return viewKind_ == 1; }

    // 1 original size, 2 best fit, 3 side by side.
    void SetViewMode(int32_t kind, bool fromButton = true);
    void ZoomIn(double step);
    void ZoomOut(double step);
    void ZoomTo(double zoom);
    void ShowOriginal(bool hold);
    // Applies the sliders to the picture as one undo step and closes. A failure leaves the picture
    // and the undo list as they were and is told through MessageHook (a message box when unset).
    void ApplyAndClose();
    std::function<void(const QString&)> MessageHook;
    // Runs the due preview steps now (the timer calls it; tests may too).
    void PollPreview();
    void ResetAll();

protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void done(int result) override;

private:
    struct TRow {
        QLabel* label = nullptr;
        TTobrelTrackBar* slider = nullptr;
        TMyNumberEditBase* edit = nullptr;
        QToolButton* reset = nullptr;
        int32_t neutral = 0;
    };
    void BuildControls();
    void BuildViews();
    void BuildSliderRow(Row row);
    void PlaceSliderRows(QGridLayout* grid);
    QGridLayout* BuildSideButtons();
    void FirstShow();
    void PreparePreview(int32_t kind);
    void ArrangeViews(bool single);
    void SliderChanged(Row r);
    void EditChanged(Row r);
    void UpdateResetButton(Row r);
    void RestartPreview();
    void ArmTimer();
    void UpdateZoomLabel();
    void ScrollPreview(int32_t dx, int32_t dy);
    bool AnyEditFocused() const;
    void WriteSettings();
    void ComputeVisibleNow(bool whole);
    int64_t Now() const { return clock_.elapsed(); }

    TToolWindowHost& frame_;
    TEnhanceColorsMode mode_;
    TColorEnhancePreview engine_;
    QElapsedTimer clock_;
    QTimer* previewTimer_ = nullptr;

    TIEBitmap* source_ = nullptr;                 // the image the final pass adjusts
    std::unique_ptr<TIEBitmap> ownSource_;        // the viewer's selection, when it had one
    std::unique_ptr<TIEBitmap> fitCopy_, sideCopy_;
    TIEBitmap* previewSource_ = nullptr;
    std::unique_ptr<TIEBitmap> originalPatch_;
    QRect originalRect_;
    bool wasBusy_ = true;
    bool ready_ = false;
    bool showingOriginal_ = false;
    bool closed_ = false;
    int32_t viewKind_ = 2;

    QWidget* Panel1 = nullptr;
    TVaruzIrView* VaruzIr = nullptr;
    TVaruzIrView* VaruzIr0 = nullptr;
    QWidget* CP2 = nullptr;
    std::array<TRow, rowCount> rows_;
    QLabel* Label9 = nullptr;
    QLabel* TipLabel = nullptr;
    QLabel* ProcessPanel = nullptr;
    QCheckBox* ChkKeepSettings = nullptr;
    QPushButton* BntReset = nullptr;
    QPushButton* BntPreview = nullptr;
    QPushButton* BntOK = nullptr;
    QPushButton* BntCancel = nullptr;
    QToolButton* BntOriginalSize1 = nullptr;
    QToolButton* BntBestFit1 = nullptr;
    QToolButton* BntSideBySide = nullptr;
};

// Opens the window modally over the frame's picture (mode 0 colours, 1 lighting). False when
// the frame shows nothing or the program is locked.
bool ShowColorEnhanceWindow(TToolWindowHost& frame, int32_t mode);

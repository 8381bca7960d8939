// The crop board: a modal window in which the user draws a crop rectangle on a copy of the
// viewer's picture, held to a paper-ratio preset, and then crops the viewer's picture, copies
// the rectangle to the clipboard or writes it to a file (losslessly for an unchanged JPEG when
// the lossless plug-in is present). It can step through the viewer's list without closing.
#pragma once

#include <QDialog>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

#include "views/ImageViewInput.h"

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QMenu;
class QPushButton;
class QSpinBox;
class QTimer;
class QToolButton;
class TToolWindowHost;
class TProgramSettings;
class TVaruzIrProc;
class TVaruzIrView;
class TSaveVaruzIrDialog;

class TCropBoard : public QDialog {
    Q_OBJECT
public:
    explicit TCropBoard(TToolWindowHost* viewer, QWidget* owner = nullptr);
    ~TCropBoard() override;

    // ---- Components ----
    QFrame* Panel1 = nullptr;
    TVaruzIrView* VaruzIrView1 = nullptr;
    QSpinBox* SWidth = nullptr;   // with its up-down: the width of the rectangle
    QSpinBox* SHeight = nullptr;
    QLabel* MultiplySign = nullptr;
    QLabel* PaperSizeLabel = nullptr;
    QComboBox* PaperSizeList = nullptr;
    QToolButton* BntPaperSize = nullptr;
    QCheckBox* ChkFlipRatio = nullptr;
    QComboBox* StandardSize = nullptr;
    QLabel* DPILabel = nullptr;
    QLabel* DPIValue = nullptr;
    QLabel* SelLabel = nullptr;
    QToolButton* BntPrev = nullptr;
    QToolButton* BntNext = nullptr;
    QToolButton* BntRuleOfThirds = nullptr;
    QPushButton* BntSaveAs = nullptr;
    QPushButton* BntCopy = nullptr;
    QPushButton* BntOK = nullptr;
    QPushButton* BntCancel = nullptr;
    QCheckBox* ChkJPEGLossless = nullptr;  // never shown: the lossless flag of Crop to File
    QMenu* PopupMenu1 = nullptr;
    QAction* SavetoFile1 = nullptr;
    QAction* CopytoClipboard1 = nullptr;
    QAction* N1 = nullptr;
    QAction* All1 = nullptr;
    QAction* None1 = nullptr;
    QTimer* AdjustSelTimer = nullptr;
    QTimer* Timer1 = nullptr;
    QTimer* Timer2 = nullptr;
    int32_t AdjustSelTimerTag = 0;

    // ---- Fields ----
    QString BaseCaption;
    static constexpr int32_t NoDrag = INT32_MAX;
    int32_t DragStartX = NoDrag, DragStartY = NoDrag;
    int32_t DragViewX = 0, DragViewY = 0;
    bool Ready = false;
    int32_t LastGoodRect[4] = {-1, -1, -1, -1};
    double RatioTolerance = 0.02;
    QString SizeSource;
    double PrintWidthInches = -1, PrintHeightInches = -1;
    bool CurrentFileOverwritten = false, ImageChanged = false, SavingToFile = false;

    // ---- Handlers (the window's own events call these; tests may too) ----
    void FormShow();
    void FormActivate();
    void PaperSizeListClick();
    void StandardSizeChange();
    void SWidthChange();
    void SHeightChange();
    void SelectionChanging();
    void SelectionChange();
    void AdjustSelTimerTimer();
    void Timer1Timer();
    void Timer2Timer();
    void ViewKeyDown(int32_t& key, TIEShiftState shift);
    void ViewMouseDown(Qt::MouseButton button, TIEShiftState shift, int32_t x, int32_t y);
    void ViewMouseMove(TIEShiftState shift, int32_t x, int32_t y);
    void ViewMouseUp(Qt::MouseButton button, TIEShiftState shift, int32_t x, int32_t y);
    void ViewDblClick();
    void BntOKClick();
    void BntCopyClick();
    void BntSaveAsClick();
    void BntPaperSizeClick();
    void BntRuleOfThirdsClick();
    void All1Click();
    void None1Click();
    void GoPreviousOrNext(bool next);
    void GoFirstOrLast(bool first);
    void ReloadFromViewer();
    // The viewer's picture taken once it is on screen; the crop waits for it.
    void ReloadWhenShown();
    // The viewer read its folder again: the caption's position and count and the list buttons
    // follow its list.
    void ListRead();
    void ResetForNewImage();
    // Writes the rectangle to a file chosen in the save dialog; true when a file was written.
    bool CropToFile();
    // The lossless decision: sets ChkJPEGLossless and the captions of Crop to File.
    void DecideLossless();

    // ---- Geometry helpers ----
    void ApplySizeToSelection(int32_t width, int32_t height);
    void SelectLargestWithRatio(double ratio);
    void SelectCentred(int32_t width, int32_t height);
    void UpdateDpiLabel();
    void UpdatePositionLabel();
    void UpdateCaptionBase();
    void UpdateNavButtons();
    bool HasSelection() const;
    // The selection box, inclusive bitmap coordinates.
    void SelectionBox(int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2) const;
    double AspectRatio() const;

    // ---- Seams for tests ----
    // Runs the save dialog of Crop to File; true when a name was accepted (dialog.FileName()).
    std::function<bool(TSaveVaruzIrDialog&)> RunSaveDialog;
    // Runs the preset editor; returns its picked index.
    std::function<int32_t(TProgramSettings&)> RunPaperRatioEditor;
    // The error box of Crop to File (tests read the text).
    std::function<void(const QString&)> MessageHook;
    // Opens the popup menu at a client point of the view.
    std::function<void(QPoint)> PopupHook;

protected:
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void done(int r) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    // The parts of the constructor, in their order.
    void BuildView();
    void BuildControls();
    void BuildMenuAndTimers();
    void SetUpWindow();
    void BindView();
    void ConnectControls();
    void PlaceDpiLabel();
    void SelectBitmapRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    void SetFitZoom();
    void ZoomAbout(double zoom);
    void UpdateDragCursor(TIEShiftState shift);
    bool IsCursorInSelection(int32_t x, int32_t y) const;
    void FillPaperSizeList();
    void SetPresetVisibility(bool flip, bool standard, bool dpi);
    void ShowError(const QString& text);
    // Crop, Crop to File and Crop to Clipboard: enabled only with something to crop.
    void EnableCropButtons(bool on);
    // Ctrl+A, Ctrl+C and Ctrl+D anywhere in the window.
    void CtrlKey(int key);
    bool CropToFileLossless(const QString& target, bool keepDate);
    bool CropToFileEncoded(const QString& target, bool keepDate, bool wasLossless);

    TToolWindowHost* viewer_ = nullptr;
    TProgramSettings* settings_ = nullptr;
    std::unique_ptr<TVaruzIrProc> proc_;
    bool shown_ = false;
    bool activated_ = false;
    bool hideNavigation_ = false;
    // A list step waits for the viewer's next picture: no crop until the board has it.
    bool awaitingPicture_ = false;
    // The viewer's file whose picture the board holds.
    QString heldFile_;
    int32_t mouseX_ = 0, mouseY_ = 0;
};

// The folder Crop to File proposes next (empty: the picture's own folder); kept per process.
QString& CropSaveFolder();
// Opens the board over the viewer's picture; false when the picture is empty.
bool ShowCropBoard(TToolWindowHost& viewer);

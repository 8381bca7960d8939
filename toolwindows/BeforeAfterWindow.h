// The before-and-after preview: a borderless window over one whole monitor that shows two
// pictures side by side with their file sizes, one shared zoom and scroll position, and a
// hold-to-compare button that lays the after-picture over the before-picture while held.
// At close it hands its centre point and zoom back to the caller's two views.
#pragma once

#include <QDialog>
#include <QFrame>
#include <QString>

#include <cstdint>

#include "views/ImageViewInput.h"

class QLabel;
class QPushButton;
class QTimer;
class QToolButton;
class TIEBitmap;
class TVaruzIrView;

// The button panel: a long press of pen or touch stays a press and never becomes a right click.
class TNoPressHoldPanel : public QFrame {
    Q_OBJECT
public:
    explicit TNoPressHoldPanel(QWidget* parent = nullptr);

protected:
    bool event(QEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
};

class TMyFullPreview : public QDialog {
    Q_OBJECT
public:
    explicit TMyFullPreview(QWidget* owner = nullptr);
    ~TMyFullPreview() override;

    QFrame* Panel1 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* oldFileSizeText = nullptr;
    QLabel* Label24 = nullptr;
    QLabel* NewFileSizeText = nullptr;
    QPushButton* BntClose = nullptr;
    TNoPressHoldPanel* ControlPanel = nullptr;
    QToolButton* BntOriginalSize = nullptr;
    QToolButton* BestFit = nullptr;
    QToolButton* BntZoomIn = nullptr;
    QToolButton* BntZoomOut = nullptr;
    QToolButton* BntOverPreview = nullptr;
    QFrame* Panel3 = nullptr;
    TVaruzIrView* VaruzIr1 = nullptr;  // before
    TVaruzIrView* VaruzIr2 = nullptr;  // after
    TVaruzIrView* VaruzIr3 = nullptr;  // after, laid over VaruzIr1 while comparing
    QLabel* LabelLeft = nullptr;
    QLabel* LabelRight = nullptr;
    QLabel* ZoomLabel = nullptr;
    QTimer* MouseInteractTimer = nullptr;

    int64_t OldFileSize = 0, NewFileSize = 0;
    int32_t CentreX = 0, CentreY = 0;
    double StartZoom = 100;
    TVaruzIrView* SourceLeftView = nullptr;
    TVaruzIrView* SourceRightView = nullptr;
    QString LeftCaption;
    bool Ready = false;
    int32_t SyncLock = 0;

    void FormActivate();
    void BntOriginalSizeClick();
    void BestFitClick();
    void ZoomInStep();
    void ZoomOutStep();
    void BntOverPreviewMouseDown();
    void BntOverPreviewMouseUp();
    void ViewKeyDown(int32_t& key, TIEShiftState shift);
    // Stores the centre and zoom and hands them to the caller's views.
    void FormCloseQuery();

    // Sizes in bytes as the window shows them ("N/A", "9,999 bytes", "10.0 KB", "147 KB").
    static QString FormatFileSize(int64_t size);

protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void done(int r) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void Sync(TVaruzIrView* from, TVaruzIrView* to);
    void ShowZoom();
    void LayoutPanels();
    bool activated_ = false;
    bool closing_ = false;
};

// What the save-options preview hands the window.
struct TBeforeAfterSetup {
    TIEBitmap* Before = nullptr;
    TIEBitmap* After = nullptr;
    QString LeftCaption, RightCaption;
    int64_t OldFileSize = 0, NewFileSize = 0;
    TVaruzIrView* SourceLeftView = nullptr;   // its centre point and zoom start the window
    TVaruzIrView* SourceRightView = nullptr;  // both receive the final centre and zoom
};
// Fills the window from setup, shows it modally over owner and hands the final centre and zoom
// back to the two source views. The caller's views take no mouse input meanwhile and for 200 ms
// afterwards, so that the closing click does not start a drag.
void ShowBeforeAfterPreview(const TBeforeAfterSetup& setup, QWidget* owner);
// Fills an existing window from setup (tests use it without showing the window modally).
void FillBeforeAfterPreview(TMyFullPreview& window, const TBeforeAfterSetup& setup);

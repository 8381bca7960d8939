// The resize dialog: a new pixel size for the viewer's picture, typed in pixels or percent,
// with or without the picture's proportions, or picked from menus of common sizes. The
// resampling runs on a worker thread while the dialog shows its progress; Cancel stops it and
// leaves the picture as it was.
#pragma once

#include <QDialog>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;
class QRadioButton;
class TToolWindowHost;
class TIEBitmap;
class TMyProgressBar;
class TMySpinEdit;

class TResizeImage : public QDialog {
    Q_OBJECT
public:
    explicit TResizeImage(TToolWindowHost* viewer, QWidget* owner = nullptr);
    ~TResizeImage() override;

    QLabel* LBLOriginalSize = nullptr;
    QLabel* OldMP = nullptr;
    QLabel* LBLNewSize = nullptr;
    QLabel* NewMP = nullptr;
    QRadioButton* ChkPixel = nullptr;
    QRadioButton* ChkPercent = nullptr;
    TMySpinEdit* PixelWidth = nullptr;
    TMySpinEdit* PixelHeight = nullptr;
    QPushButton* Button1 = nullptr;
    QGroupBox* GroupBox3 = nullptr;
    TMySpinEdit* PercentWidth = nullptr;
    TMySpinEdit* PercentHeight = nullptr;
    QPushButton* Button2 = nullptr;
    QCheckBox* ChkAR = nullptr;
    QLabel* Label8 = nullptr;
    TMyProgressBar* PBar = nullptr;
    QPushButton* BntOK = nullptr;
    QPushButton* BntCancel = nullptr;
    QMenu* StandardSizeMenu = nullptr;
    QMenu* StandardPercentMenu = nullptr;

    int32_t SourceWidth = 1, SourceHeight = 1;
    QString ChangeSource;
    bool Ready = false;
    int32_t LastPixelEdit = 0, LastPercentEdit = 0;

    // Runs once before the first showing (also callable by tests without showing).
    void FormShow();
    void ChkPixelClick();
    void ChkPercentClick();
    void ChkARClick();
    // A pick from either menu, by the item's caption.
    void ScreenSize1Click(const QString& caption);
    void BntOKClick();
    // Cancel and Esc: stops a running resample, else closes.
    void reject() override;
    // True while a resample runs; Cancel then stops it.
    bool Resampling() const { return resampling_; }
    // The last refusal shown ("Width and Height must be greater than 0 !"); tests read it.
    QString LastMessage;
    // Replaces the message box (tests); nullptr shows the program's box.
    std::function<void(const QString&)> MessageHook;
    // Called on the user-interface thread at each progress step of the resample (tests).
    std::function<void(int32_t)> ProgressHook;

protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void SetEnables(int32_t mode);
    void PixelWidthChange();
    void PixelHeightChange();
    void PercentWidthChange();
    void PercentHeightChange();
    void ApplyWidth(int32_t w);
    void ApplyHeight(int32_t h);
    void ShowNewSize();
    void ShowMessage(const QString& text);
    // What became of a resample: Done, the picture changed as one undo step; Cancelled, the
    // user stopped it (or there was no picture): nothing changed; NoRoom, no room for the
    // result or its undo step: nothing changed either; Failed, it stopped on an error.
    enum class TResampleOutcome { Done, Cancelled, NoRoom, Failed };
    // Resamples the viewer's picture to w x h off this thread.
    TResampleOutcome RunResample(int32_t w, int32_t h);

    TToolWindowHost* viewer_ = nullptr;
    bool shown_ = false;
    bool resampling_ = false;
    std::atomic<bool> cancel_{false};
};

// Opens the dialog for the viewer's picture; false when nothing was opened (empty picture,
// locked viewer).
bool ShowResizeDialog(TToolWindowHost& viewer);

// The histogram window: one histogram control over a copy of the viewer's picture, a channel
// choice and a count of the picture's distinct colours on request.
#pragma once

#include <QDialog>

#include <cstdint>
#include <memory>

class QComboBox;
class QLabel;
class QPushButton;
class TToolWindowHost;
class THistogramBox;
class TIEBitmap;
class TVaruzIrView;

class THistogramWin : public QDialog {
    Q_OBJECT
public:
    explicit THistogramWin(TToolWindowHost* viewer, QWidget* owner = nullptr);
    ~THistogramWin() override;

    THistogramBox* HistogramBox1 = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QLabel* LBLOldColors = nullptr;
    QPushButton* BntNumOfColors = nullptr;
    QPushButton* BntClose = nullptr;
    // The viewer's view, whose processing component counts the colours of the full picture.
    TVaruzIrView* CountView = nullptr;

    void FormShow();
    void ComboBox1Change();
    void BntNumOfColorsClick();

protected:
    void showEvent(QShowEvent* e) override;
    void done(int r) override;

private:
    TToolWindowHost* viewer_ = nullptr;
    bool shown_ = false;
};

// The picture the window counts: the viewer's image when narrower than 1024 and lower than
// 768, else a copy reduced without filtering to fit 1024 x 768 with its proportions kept.
std::unique_ptr<TIEBitmap> HistogramSourceCopy(TIEBitmap* image);
// Opens the window for the viewer's picture; false when the picture is empty.
bool ShowHistogram(TToolWindowHost& viewer);

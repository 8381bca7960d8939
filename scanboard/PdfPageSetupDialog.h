// The PDF page setup window: paper size, orientation, margins, centring, footer, quality and
// gray, with a preview of the page (and of the pages a tall image is cut into) drawn with the
// geometry the PDF writer follows. It edits the PDF page setup values of a parameter record,
// and only when the user presses OK.
#pragma once

#include "codecs/PdfPageLayout.h"

#include <QDateTime>
#include <QDialog>
#include <QImage>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollBar;
class QTimer;
class QToolButton;
class QVBoxLayout;
struct TIEPlatformServices;
class TIEBitmap;
class TIOParamsVals;

class TPDFOptionsWin : public QDialog {
    Q_OBJECT
public:
    // image: the picture the preview shows (not owned; may be null: no preview).
    TPDFOptionsWin(TIOParamsVals& params, TIEBitmap* image, QWidget* owner);

    QLabel* PageSizeTxt = nullptr;
    QComboBox* PageSizeList = nullptr;
    QLineEdit *Edit1 = nullptr, *Edit2 = nullptr, *Edit3 = nullptr, *Edit4 = nullptr;  // top, left, right, bottom
    QRadioButton *PDF_Landscape = nullptr, *PDF_Portrait = nullptr;
    QCheckBox* PosCentered = nullptr;
    QCheckBox *ChkShowDate = nullptr, *ChkShowPageN = nullptr, *ChkShowTime = nullptr;
    QCheckBox* ImgGray = nullptr;
    QComboBox* QualityList = nullptr;
    QLabel* Preview = nullptr;
    QLabel* NoPreviewTip = nullptr;
    QScrollBar* PageList = nullptr;
    QLabel* PageSN = nullptr;
    QToolButton *BntPrev = nullptr, *BntNext = nullptr;
    QPushButton *BntOK = nullptr, *ButtonCancel = nullptr, *BntReset = nullptr;

    // The page setup the controls show now.
    TPdfPageSetup ControlsSetup() const;
    // The current preview picture: the page with its white pads (before decorations).
    const QImage& PreviewPage() const { return page_; }
    int32_t PageCount() const { return slicing_.PageCount; }
    void RebuildPreview();
    void BntOKClick();
    void BntResetClick();
    void GoToPage(int32_t page);

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    void BuildPageBoxes(QVBoxLayout& controls);
    void BuildLookBoxes(QVBoxLayout& controls);
    QVBoxLayout* BuildPreviewColumn();
    void ConnectControls();
    void RecordToControls();
    void Changed(int32_t delayMs);
    void UpdateEnabled();
    void UpdatePageSizeText();
    void StepMargin(QLineEdit* edit, double step);

    TIOParamsVals& params_;
    TIEBitmap* image_;
    bool ready_ = false;
    QTimer* updateTimer_ = nullptr;
    QDateTime openTime_ = QDateTime::currentDateTime();
    TPdfSlicing slicing_;
    QImage page_;
};

// Margin text as typed: "," or "." as the decimal separator, 0 when it is no number.
double PdfMarginValue(const QString& text);
// Runs the window for params; true when the user pressed OK.
bool RunPdfPageSetup(TIOParamsVals& params, TIEBitmap* image, QWidget* owner);
// Lets the save-options request of an image I/O component given services open the window.
void IEAddPdfPageSetup(TIEPlatformServices& services);

// The print window: a strip of the pictures to print above, the printer, the page layout
// (margins, position, size, units, orientation, gamma, copies) and a live preview of the page
// for the selected picture below. Pictures can be added, removed and reordered by dragging.
// The layout is kept in the settings between sessions; the drawing of a picture onto the page,
// for the preview and for the printer alike, is the image I/O component's (acquire/ImagePrinting).
//
// Split over three files: PrintWindow.cpp (the form, settings, units, preview), PrintWindowStrip.cpp
// (the strip: adding, removing, selection, dragging, drawing) and PrintWindowJob.cpp (loading
// pages and the print job).
#pragma once

#include <QDialog>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

#include "views/ImageViewInput.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QPrinter;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTimer;
class QToolButton;
class TIEBitmap;
class TMyDoubleEdit;
class TMySpinEdit;
class TOpenVaruzIrDialog;
class TOutputHost;
class TPrinterChoice;
class TPrintPreviewPicture;
class TPreviewWorker;
class TPrintStripTouch;
class TVaruzIrMView;
class TVaruzIrView;

class TPrintWindow : public QDialog {
    Q_OBJECT
public:
    // The printer is the process-wide one unless a test hands in its own.
    explicit TPrintWindow(TOutputHost& host, QWidget* owner = nullptr, QPrinter* printer = nullptr);
    ~TPrintWindow() override;

    // ---- Controls ----
    TVaruzIrMView* VaruzIrMView1 = nullptr;  // the strip
    TVaruzIrView* TempVaruzIr = nullptr;     // hidden: the full picture being previewed or printed
    TVaruzIrView* VaruzIrView1 = nullptr;    // the page preview
    QComboBox* Printer_List = nullptr;
    QToolButton* BntRefresh = nullptr;
    QPushButton* BntSetup = nullptr;
    QGroupBox* MarginsGroup = nullptr;
    TMyDoubleEdit* DEdit1 = nullptr;  // top
    TMyDoubleEdit* DEdit2 = nullptr;  // left
    TMyDoubleEdit* DEdit3 = nullptr;  // right
    TMyDoubleEdit* DEdit4 = nullptr;  // bottom
    QToolButton* SpeedButtons[9] = {};
    QRadioButton* ChkNormal = nullptr;
    QRadioButton* ChkFit = nullptr;
    QRadioButton* ChkStretch = nullptr;
    QRadioButton* ChkSpecified = nullptr;
    TMyDoubleEdit* DEdit5 = nullptr;  // specified width
    QLabel* Label5 = nullptr;
    TMyDoubleEdit* DEdit6 = nullptr;  // specified height
    QLabel* Label8 = nullptr;
    QCheckBox* ChkAspectRatio = nullptr;
    QComboBox* ComboBox2 = nullptr;  // inch, cm
    QRadioButton* RadPortrait = nullptr;
    QRadioButton* RadLandscape = nullptr;
    QCheckBox* ChkAutoRotate = nullptr;
    TMyDoubleEdit* DEdit7 = nullptr;  // gamma
    TMySpinEdit* Edit8 = nullptr;     // copies
    QCheckBox* ChkPrintCurrentPage = nullptr;
    QPushButton* Button1 = nullptr;  // Print
    QPushButton* Button2 = nullptr;  // Cancel
    QPushButton* BntReset = nullptr;
    QPushButton* BntAdd = nullptr;
    QPushButton* BntRemove = nullptr;
    QProgressBar* PBar = nullptr;
    TOpenVaruzIrDialog* OpenVaruzIrDialog1 = nullptr;
    QTimer* SelectionTimer = nullptr;
    QTimer* MViewScrollTimer = nullptr;
    TPrintStripTouch* StripTouch = nullptr;  // pans the strip with a finger

    // The file the PDF entry prints into; asked for at printing when empty.
    QString PdfFileName;

    // ---- The caller's part ----
    // Appends one strip item with its picture, file name and page count.
    void AppendItem(TIEBitmap* thumbnail, const QString& fileName, int32_t pages);
    // "Print  -  N image(s)".
    void UpdateCaption();

    // ---- Operations ----
    // While printing, ends the job at the next picture; while dragging, ends the drag.
    void reject() override;
    void FormShow();
    void FormActivate();
    void printpreview();
    void ChkNormalClick();
    void ComboBox2Change();
    void BntResetClick();
    void BntAddClick();
    void RemoveSelectedImages();
    void Printer_ListChange();
    void BntSetupClick();
    void BntRefreshClick();
    void PrintImageList();
    // The preview's picture is made on a worker (PreviewMaker); the preview shows it once made.
    void ShowPreviewOf(int32_t index);
    // False when nothing could be loaded.
    bool LoadPrintImage(const QString& fileName, int32_t pageIndex, bool useViewerImage);
    void SavePrintSettings();
    void FillPrinterList();
    void SelectPrinter(int32_t index);
    void SelectionTimerTimer();
    // Strip dragging: drop indicator, edge scrolling, the move, the end.
    void UpdateDropPosition(int32_t x, int32_t y);
    int32_t EdgeScrollDirection();
    void MoveSelectedToDropIndex();
    void EndGridDrag();

    TPrinterChoice& Printers() const { return *printers_; }
    // What makes the preview's picture; a test may hold its worker.
    TPreviewWorker& PreviewMaker() const { return *previewWorker_; }
    QPrinter& Printer() const;
    bool Printing() const { return printing_; }
    bool CancelRequested() const { return cancel_; }
    int32_t RotationState() const { return rotation_; }
    int32_t DropIndex() const { return dropIndex_; }
    bool Dragging() const { return dragging_; }
    bool Landscape() const { return landscape_; }
    // Pages of the last job, as begun (one per page break plus one); 0 when none ran.
    int32_t PagesPrinted() const { return pagesPrinted_; }
    // Runs once between the pages of a job; a test may cancel there.
    std::function<void(int32_t page)> OnPagePrinted;

    static constexpr const char* kCaption = "Print  -  %1% image(s)";

protected:
    void showEvent(QShowEvent* e) override;
    void done(int r) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    // The PDF file to print into, asked for in a file dialog; empty when cancelled.
    QString ChoosePdfFile();
    void BuildForm();
    // The parts of the form, each built in the order of the window's tab chain.
    QGroupBox* BuildImageStrip();
    QHBoxLayout* BuildPrinterRow();
    QGroupBox* BuildMarginsGroup();
    QGroupBox* BuildPositionGroup();
    QGroupBox* BuildSizeGroup();
    QHBoxLayout* BuildPageRow();
    QHBoxLayout* BuildCopiesRow();
    QGroupBox* BuildPreviewGroup();
    QHBoxLayout* BuildButtonRow();
    void ConnectControls();
    void UpdateUnitCaptions();
    int32_t PressedPosition() const;
    int32_t SizeMode() const;
    double UnitFactor() const;
    // The layout in inches, with auto-rotation and the aspect ratio applied for the picture in
    // TempVaruzIr: for printing the picture itself is turned, for the preview its reduced copy.
    struct TLayout {
        int32_t Vertical = 1, Horizontal = 1, SizeMode = 0;
        double Left = 0, Top = 0, Right = 0, Bottom = 0, Width = 0, Height = 0, Gamma = 1;
        // The picture's size and resolution as placed, turned or not.
        int32_t ImageWidth = 0, ImageHeight = 0, ImageDpiX = 0, ImageDpiY = 0;
    };
    TLayout CurrentLayout(bool forPreview);
    // LoadPrintImage takes the viewer's picture rather than the file.
    bool UsesViewerImage(const QString& fileName, bool useViewerImage) const;
    // Starts making the preview's picture of the file (or the viewer's picture) named.
    void StartPreviewPicture(const QString& fileName);
    // Gives strip items of the previewed file that have no picture yet one from the preview's.
    void FillMissingThumbnails();
    void TurnPreview(bool wanted);
    // Turns the picture in TempVaruzIr by a quarter (negative: clockwise), its resolution with it.
    void TurnPicture(double angle);
    void ShowMessage(const QString& text, int32_t type);
    void StripMouseDown(Qt::MouseButton button, const QPoint& p);
    void StripMouseMove(Qt::MouseButtons buttons, const QPoint& p);
    void StripMouseUp();
    void StripKeyDown(QKeyEvent* e);
    void DrawItem(int32_t index, int32_t left, int32_t top, QPainter& canvas);
    void DrawDropIndicator(int32_t index, int32_t left, int32_t top, QPainter& canvas);

    TOutputHost& host_;
    std::unique_ptr<TPrinterChoice> printers_;
    std::unique_ptr<TPrintPreviewPicture> previewPicture_;
    std::unique_ptr<TPreviewWorker> previewWorker_;
    bool previewEnabled_ = false;
    bool activated_ = false;
    bool shown_ = false;
    QString previewKey_ = QStringLiteral("*");
    int32_t rotation_ = 0;
    bool unitCm_ = false;
    bool landscape_ = true;
    QString marginsCaption_;
    int32_t pressedIndex_ = -1, dropIndex_ = -1;
    QPoint pressPos_{-1, -1};
    bool dragging_ = false;
    bool printing_ = false, cancel_ = false;
    int32_t pagesPrinted_ = 0;
};

// Creates the window owned by owner with one item for the viewer's picture (a copy of it, its
// file name and page count), shows it modally (through run when given) and frees it. Without
// any printer, not even a PDF file, it says "Printer not found !" and opens nothing.
void ShowPrintWindow(TOutputHost& host, QWidget* owner, TIEBitmap* picture, const QString& fileName, int32_t pages,
                     const std::function<int(QDialog*)>& run = {});

// The scan board: the modal window in which the user picks a scanner, scans pages into a strip
// (one page, a feeder batch, or both sides of a batch by scanning the backs after the fronts),
// reorders them by dragging, looks at them one by one, edits them and saves them as files.
// The pages live in the board's page store; editing is in ScanBoardEditing.cpp, saving in
// ScanBoardOutput.cpp.
#pragma once

#include "scanboard/ScanPages.h"

#include <QByteArray>
#include <QDialog>
#include <QHash>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QAction;
class QProgressBar;
class QPushButton;
class QTimer;
class QToolButton;
class QVBoxLayout;
class QWidget;
class TIEBitmap;
class TIETWainParams;
class TIOParamsVals;
class TMyProgressDialog;
class TProgramSettings;
class TToolWindowHost;
class TVaruzIrMIO;
class TVaruzIrMView;
class TVaruzIrProc;
class TVaruzIrView;
struct TIEPlatformServices;
using TIEPlatformServicesPtr = std::shared_ptr<const TIEPlatformServices>;

// What the board hands the draw board for a page: the page view, the processor that keeps its
// undo steps and the board's kept drawings; a drawing to edit again is named by its key and the
// undo step that holds the page as it was before it.
struct TScanDrawRequest {
    QWidget* Owner = nullptr;
    TVaruzIrView* SourceView = nullptr;
    TVaruzIrProc* SourceUndo = nullptr;
    QHash<QString, QByteArray>* DrawStreams = nullptr;
    QString ReeditKey;
    int32_t UndoIndex = -1;
    // True when the drawing changed the page.
    bool Changed = false;
};
using TScanDrawOpener = std::function<void(TScanDrawRequest&)>;

class TScan_Board : public QDialog {
    Q_OBJECT
public:
    // settings: the program's settings (a board of its own when null).
    // services: the platform's, whose scanner and camera bindings the board acquires through.
    explicit TScan_Board(TProgramSettings* settings, QWidget* owner = nullptr, TIEPlatformServicesPtr services = nullptr);
    ~TScan_Board() override;

    // ---- Components ----
    TVaruzIrMView* MView = nullptr;
    TVaruzIrView* VaruzIr = nullptr;
    QWidget* Panel6 = nullptr;  // page tool bar
    QToolButton *BntLeft = nullptr, *BntRight = nullptr, *BntDeskew = nullptr, *BntCrop = nullptr,
                *BntErase = nullptr, *BntBlur = nullptr, *BntNew = nullptr, *BntDraw = nullptr, *BntCopy = nullptr,
                *BntZoomIn = nullptr, *BntZoomOut = nullptr, *Bnt100 = nullptr, *BntFit = nullptr,
                *BntFitWidth = nullptr, *BntDelete = nullptr, *BntClear = nullptr;
    QLabel* ZoomTxt = nullptr;
    QPushButton *BntUndo = nullptr, *BntRedo = nullptr;
    QComboBox* ScannerList = nullptr;
    QToolButton* BntRefresh = nullptr;
    QPushButton* BntScan = nullptr;
    QCheckBox *ChkDuplex = nullptr, *ChkDeskew = nullptr;
    QPushButton *BntSave = nullptr, *BntClose = nullptr;
    QProgressBar* PBar = nullptr;
    // The scan's progress: the page being scanned, how far it came, and Cancel.
    TMyProgressDialog* ProgressDialog = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction *MenuLeft = nullptr, *MenuRight = nullptr, *MenuDeskew = nullptr, *MenuDraw = nullptr,
            *MenuSelectAll = nullptr, *MenuDelete = nullptr, *MenuDeleteAll = nullptr, *MenuCrop = nullptr,
            *MenuErease = nullptr, *MenuBlur = nullptr, *MenuCreate = nullptr, *MenuCopy = nullptr;

    // ---- Scanner list and acquisition ----
    void FillScannerList();
    static int32_t ScannerChecksum(const QString& text);
    void ScannerListClick();
    void BntRefreshClick();
    void BntScanClick();
    void ScanPages();
    // Asks for the mode, resolution and paper source where the scanner layer has no settings
    // window of its own to show; false when the user cancelled. Tests replace it.
    std::function<bool(TIETWainParams& params)> OnSourceDialog;
    // The duplex question: 0 cancelled, 1 "2, 4, 6 ... N", 2 reverse. Tests replace it.
    std::function<int32_t()> OnAskDuplexOrder;
    int32_t AskDuplexOrder();
    void ReceivePage(TIEBitmap* page, TIOParamsVals*& params, bool fromExtract);

    // ---- Pages and the view ----
    void ShowPage(int32_t index, bool fit, bool force);
    void UpdateCaption();
    void UpdateZoomText();
    void UpdatePageToolbar();
    void UpdateUndoButtons();
    void UpdateSelectionButtons();
    void UpdateViewCursor();
    int32_t PageCount() const;
    TScanPageStore& Pages() { return pages_; }
    int32_t ShownIndex() const { return shownIndex_; }
    int32_t ShownObject() const { return shownObject_; }
    TVaruzIrProc& Proc() { return *proc_; }
    TVaruzIrMIO& MIO();
    // Moves the selected pages to the drop index as a drag over the strip does.
    void MoveSelectedPages(int32_t dropIndex);
    bool Dragging() const { return dragging_; }
    int32_t DropIndex() const { return dropIndex_; }

    // ---- Zoom ----
    void BntFitClick();
    void BntZoomInClick();
    void BntZoomOutClick();
    void Bnt100Click();
    void BntFitWidthClick();
    void ZoomToDigit(int32_t digit);
    int32_t ZoomMode() const { return zoomMode_; }

    // ---- Page editing (ScanBoardEditing.cpp) ----
    void StorePageEdit(bool now);
    void CommitPendingEdit();
    void BntUndoClick();
    void BntRedoClick();
    void RotatePages(bool left);
    void DeskewPages();
    void CropSelection();
    void EraseSelection();
    void BlurSelection();
    void CutSelection();
    void CopySelection();
    void ExtractSelection();
    void DrawOnPage();
    // ask: with the question (a command of the user); false: without.
    void DeletePages(bool ask);
    void ClearPages();
    void SelectAllPages();
    int32_t BlurRadius(bool bilevel) const;

    // ---- Output (ScanBoardOutput.cpp) ----
    void BntSaveClick();
    // The page setup the user made for PDF files in this board, nullptr before one.
    TIOParamsVals* PdfPageSetup() const { return pdfSetup_.get(); }
    void EditPdfPageSetup(QWidget* owner);

    // Opens the draw board on the page and runs it modally; given by the program, which knows the
    // draw board (empty: the draw command says the window is not available).
    TScanDrawOpener OnDrawBoard;

    // A message box owned by the board; tests replace it (text, type, buttons -> result).
    std::function<int32_t(const QString& text, int32_t type, uint16_t buttons)> OnMessage;
    int32_t Ask(const QString& text, int32_t type, uint16_t buttons);

    // Esc and the close box: asks before pages that never went into a file are lost.
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    // Runs change on the shown page as one undo step captioned caption; false, with the page as it
    // was, when there was no room for the step or the change failed.
    bool EditShownPage(const QString& caption, const std::function<void()>& change);
    void BuildWindow();
    void BuildPageStrip(QVBoxLayout& left);
    void BuildPageToolbar(QVBoxLayout& left);
    void BuildPageView(QVBoxLayout& left);
    QWidget* BuildScannerPanel();
    void BuildPopupMenu();
    void ConnectCommands();
    void ReadSettings();
    void WriteSettings();
    void RunAcquire();
    void ScanProgress(int32_t percent);
    bool StripKey(int32_t key, Qt::KeyboardModifiers mods);
    bool ViewKey(int32_t key, Qt::KeyboardModifiers mods);
    void PopupAt(int32_t tag, const QPoint& globalPos);
    void UpdateDropPosition(int32_t x, int32_t y);
    void EndDrag();
    void ApplyZoom(double zoom);
    void ProcessProgress(int32_t percent);
    void ShowProgress(const QString& text, int32_t maximum);
    void HideProgress();
    bool ViewHasPage();
    void SelectShownWhenNothingSelected();

    TProgramSettings* settings_ = nullptr;
    TIEPlatformServicesPtr services_;
    std::unique_ptr<TProgramSettings> ownSettings_;
    std::unique_ptr<TVaruzIrProc> proc_;
    TScanPageStore pages_;
    std::vector<int32_t> deviceTable_;
    QStringList deviceNames_;  // per row: the device's name
    int32_t shownIndex_ = -1;
    int32_t shownObject_ = -1;
    bool editPending_ = false;
    bool acquiring_ = false;
    bool scanRunning_ = false;
    int32_t pagesThisScan_ = 0;  // pages that came in the running acquisition
    int32_t zoomMode_ = 0;
    int32_t pageDpi_ = 300;
    int32_t progressBase_ = 0;
    QHash<QString, QByteArray> drawStreams_;
    QString baseCaption_;
    bool duplexPass_ = false;
    int32_t duplexBoundary_ = 0, duplexInsertPos_ = 0, duplexOrder_ = 0;
    int32_t dragStartIndex_ = -1, dropIndex_ = -1;
    QPoint dragStart_{-1, -1};
    bool dragging_ = false;
    QPoint rightDownPos_{-1, -1};
    int32_t popupTag_ = 0;
    bool closing_ = false;
    QTimer* selectionTimer_ = nullptr;
    QTimer* scrollTimer_ = nullptr;
    int32_t scrollDirection_ = 0;  // 1 right, 2 left
    std::unique_ptr<TIOParamsVals> pdfSetup_;
    // The save window's choices kept between saves of this board.
    friend class TScanSaveWindow;
};

// Creates the board, runs it modally and frees it; drawOpener opens the draw board on a page.
// The scanners keep their own settings in settingsFolder (ending in '/'; none when empty).
void ShowScanBoard(TProgramSettings* settings, QWidget* owner, TScanDrawOpener drawOpener = {},
                   const QString& settingsFolder = {}, TIEPlatformServicesPtr services = nullptr);

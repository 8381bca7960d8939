// The save-options dialog ("File Format Options"): one page per output format, the source
// picture on the left and, on the right, the picture encoded with the page's options and
// decoded again, with both file sizes. Option changes re-encode after a pause (50 ms for lists
// and boxes, 1 s for the sliders and their edits). OK writes the active page's options and its
// file type into the record; Cancel leaves the record as it was.
#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

#include "shell/JumpTrackBar.h"
#include "dialogs/SaveOptionsWorkingCopy.h"
#include "views/ImageViewInput.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTimer;
class QToolButton;
class TIEBitmap;
class TIOParamsVals;
class TMemoryStream;
class TVaruzIrIO;
class TVaruzIrView;

// The slider of the JPEG and JPEG 2000 pages: jumps to the clicked point, and a long press of pen
// or touch stays a press.
class TVaruzIrTrackBar : public TTobrelTrackBar {
    Q_OBJECT
public:
    explicit TVaruzIrTrackBar(QWidget* parent = nullptr);

protected:
    void contextMenuEvent(QContextMenuEvent* e) override;
};

class TfIOPreviews;
// What the full-screen comparison receives: the two pictures, their captions and sizes, and the
// dialog's two views, from whose left one it starts and to which it hands its place back.
struct TFullCompareRequest {
    TIEBitmap* Before = nullptr;
    TIEBitmap* After = nullptr;
    QString BeforeCaption, AfterCaption;
    int64_t OldSize = -1, NewSize = 0;
    TVaruzIrView* LeftView = nullptr;
    TVaruzIrView* RightView = nullptr;
    QWidget* Owner = nullptr;
};
using TFullCompare = std::function<void(const TFullCompareRequest&)>;

class TfIOPreviews : public QDialog {
    Q_OBJECT
public:
    explicit TfIOPreviews(QWidget* owner = nullptr);
    ~TfIOPreviews() override;

    // ---- Set by the caller before showing ----
    TIOParamsVals* Params = nullptr;  // the record edited
    bool SimplifiedDialog = false;
    bool LockPreview = false;
    bool BitmapOption = true;  // the caller's 1-bit conversion option
    // The picture shown on the left and encoded; not owned.
    void SetSource(TIEBitmap* bitmap);
    // Opens the full-screen comparison; without one its buttons do nothing.
    TFullCompare FullCompare;

    // The page set (bits as the format registry gives them; 2 adds the page of the record's file
    // type). False when nothing would be shown.
    bool SetPreviewParams(uint16_t pages);
    uint16_t Pages() const { return fPages; }

    // ---- Controls ----
    QTabWidget* PageControl1 = nullptr;
    QWidget* TabSheets[kSaveOptionsPageCount] = {};
    // JPEG
    TVaruzIrTrackBar* TrackBar13 = nullptr;
    QLineEdit* Edit22 = nullptr;
    QComboBox* ComboBox13 = nullptr;  // photometric
    QComboBox* ComboBox1 = nullptr;   // chroma subsampling
    QCheckBox* CheckBox2 = nullptr;   // optimal Huffman
    QCheckBox* CheckBox3 = nullptr;   // progressive
    QLabel* OriginalQuality = nullptr;
    // TIFF
    QComboBox* ComboBox2 = nullptr;  // compression
    QComboBox* ComboBox3 = nullptr;  // photometric
    QComboBox* ComboBox4 = nullptr;  // colours
    QLabel* Label3 = nullptr;        // "Photometric:"
    QLabel* Label4 = nullptr;        // "Colors:"
    // GIF
    QComboBox* ComboBox5 = nullptr;
    QCheckBox* CheckBox5 = nullptr;
    // BMP and PCX
    QComboBox* ComboBox6 = nullptr;
    QComboBox* ComboBox7 = nullptr;
    QComboBox* ComboBox8 = nullptr;
    QComboBox* ComboBox9 = nullptr;
    // PNG
    QComboBox* ComboBox10 = nullptr;
    QCheckBox* CheckBox6 = nullptr;
    QComboBox* ComboBox11 = nullptr;
    QComboBox* ComboBox12 = nullptr;
    // TGA
    QComboBox* ComboBox14 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    // JPEG 2000
    TVaruzIrTrackBar* TrackBar1 = nullptr;
    QLineEdit* Edit15 = nullptr;
    QComboBox* ComboBox15 = nullptr;

    TVaruzIrView* VaruzIr1 = nullptr;  // before
    TVaruzIrView* VaruzIr2 = nullptr;  // after
    TVaruzIrView* VaruzIr3 = nullptr;  // after, over the before view while compare is held
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* ZoomLabel = nullptr;
    QLabel* SizeBefore = nullptr;
    QLabel* SizeAfter = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QToolButton* BntOriginalSize = nullptr;
    QToolButton* BestFit = nullptr;
    QToolButton* BntZoomIn = nullptr;
    QToolButton* BntZoomOut = nullptr;
    QToolButton* BntOverPreview = nullptr;
    QToolButton* BntLargePreview1 = nullptr;
    QToolButton* BntLargePreview2 = nullptr;
    QPushButton* BntReset = nullptr;
    QPushButton* Button1 = nullptr;  // OK
    QPushButton* Button2 = nullptr;  // Cancel
    QLabel* Tips = nullptr;
    QTimer* UpdateTimer = nullptr;

    // ---- Operations ----
    // Loads the options and shows the first preview; runs once, at the first showing.
    void FormActivate();
    void PageControl1Change();
    void BntResetClick();
    void Button1Click();
    // Encodes and decodes with the active page's options now.
    void UpdatePreview();
    void ScheduleUpdate(bool wanted, bool slow);
    void BntOriginalSizeClick();
    void BestFitClick();
    void ZoomIn(TVaruzIrView* view);
    void ZoomOut(TVaruzIrView* view);
    void BntOverPreviewMouseDown();
    void BntOverPreviewMouseUp();
    void ShowFullCompare();

    TSaveOptionsPage ActivePage() const;
    const TSaveOptionsWorkingCopy& Working() const { return fWorking; }
    int64_t SourceSize() const { return fSourceSize; }
    int64_t NewSize() const { return fNewSize; }
    bool Activated() const { return fActivated; }

    // "N/A", "10,239 bytes", "10.0 KB", "100 KB": sizes as the dialog shows them.
    static QString FormatSizeText(int64_t size);
    // The zoom that fits view's picture (100 when it fits or is empty, at most 5000).
    static double FitZoom(TVaruzIrView* view);
    // The next zoom step above or below current, with fit taking the place of its nearest step.
    static double NextZoomUp(double fit, double current);
    static double NextZoomDown(double fit, double current);

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void done(int r) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void BuildPages();
    void BuildViews();
    void LoadWorkingOptions();
    void ShowWorkingOptions();
    void JpegChanged(QObject* sender);
    void Edit22Change();
    void J2000Changed(bool fromEdit, bool slow);
    void Edit15Change();
    void TiffChanged(QObject* sender);
    void GifChanged();
    void BmpChanged();
    void PcxChanged();
    void PngChanged();
    void TgaChanged();
    void ViewKeyDown(TVaruzIrView* view, int32_t& key, TIEShiftState shift);
    void ShowZoom();
    void SyncViews(TVaruzIrView* from, TVaruzIrView* to);
    void FillTiffCompressionList();
    bool LzwAvailable() const;
    // The writer and the reader of a page, on a stream.
    void EncodeActivePage(TVaruzIrIO& io, TMemoryStream& stream);
    void DecodeActivePage(TMemoryStream& stream);
    void Progress(int32_t percent);

    TIEBitmap* fSource = nullptr;
    uint16_t fPages = 0;
    TSaveOptionsWorkingCopy fWorking;
    int64_t fSourceSize = -1;
    int64_t fNewSize = 0;
    bool fActivated = false;
    bool fOptionsLoaded = false;
    bool fIgnoreChanges = false;
    int32_t fSyncState = 0;  // 0 idle, 1 the left view drives, 2 the right one
    int32_t fProgressDivisor = 1, fProgressOffset = 0;
    QElapsedTimer fProgressClock;
    QString fBeforeCaption;
    std::unique_ptr<TMemoryStream> fEncoded;
};

// DoPreviews' dialog for component's picture and record with the given page set, modal over
// owner; true when the user pressed OK. The imaging core reaches it through its save-options
// hook, which the program installs at start.
bool RunSaveOptionsDialog(TVaruzIrIO& component, uint16_t pages, QWidget* owner, const TFullCompare& fullCompare);

// The thumbnail grid: a scrollable window of cells, each showing one item's small image, laid out
// in rows and columns (or one item at a time). The owner window adds, fills, moves and removes
// items; the grid keeps their images packed in two temporary-file stores (the images and the
// cell renderings), lays out and paints the cells through a back buffer, and handles the current
// item, the multi-selection, keys, mouse, wheel, scroll bars and playback.
//
// Items get their images by file name (loaded on worker threads when their cells come into
// view), from a stream or a file at once, or from a bitmap the owner made itself.
//
// Split over three files: ThumbnailGrid.cpp (items, settings, layout, scrolling, image storage
// and loading), ThumbnailGridPaint.cpp (painting) and ThumbnailGridInput.cpp (selection, mouse,
// keys, wheel, scroll bars and playback). Coordinates are the widget's own pixels; the content
// origin is (ViewX, ViewY).
#pragma once

#include <QAbstractScrollArea>
#include <QImage>
#include <QRect>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "imaging/IEResample.h"
#include "imaging/TIEView.h"
#include "views/ThumbnailCaption.h"
#include "views/ThumbnailLoader.h"
#include "views/ImageView.h"

class QTimer;
class TVaruzIrMIO;
class TVaruzIrProc;
class TBitmap;
class TIEBitmap;
class TIEVirtualImageList;
class TIOParamsVals;
struct TIEVirtualImageInfo;
class TStream;
class TVaruzIrMView;

enum TIEStoreType : int32_t { ietNormal, ietThumb };
enum TIEMDisplayMode : int32_t { mdGrid, mdSingle };
enum TIESStyle : int32_t { iessAround, iessACD };
enum TIEMStyle : int32_t { iemsFlat, iemsACD };

// Sets of options, as bit values.
using TIEMultiSelectionOptions = uint32_t;
constexpr TIEMultiSelectionOptions iemoRegion = 1;
constexpr TIEMultiSelectionOptions iemoSelectOnMouseUp = 2;
using TIEMMouseInteract = uint32_t;
constexpr TIEMMouseInteract mmiScroll = 1;
constexpr TIEMMouseInteract mmiSelect = 2;
using TIEMKeyInteract = uint32_t;
constexpr TIEMKeyInteract mkiMoveSelected = 1;

using TIEImageDrawEvent = std::function<void(TVaruzIrMView* Sender, int32_t idx, int32_t Left, int32_t Top, QPainter& Canvas)>;
using TIEImageDrawEventEx =
    std::function<void(TVaruzIrMView* Sender, int32_t idx, int32_t Left, int32_t Top, QImage& Dest, QRect& ThumbRect)>;
using TIEMProgressEvent = std::function<void(TVaruzIrMView* Sender, int32_t per, int32_t idx)>;
using TIEImageSelectEvent = std::function<void(TVaruzIrMView* Sender, int32_t idx)>;
using TIEImageIDRequestEvent = std::function<void(TVaruzIrMView* Sender, int32_t ID, TBitmap*& Bitmap)>;
using TIEImageIDRequestExEvent = std::function<void(TVaruzIrMView* Sender, int32_t ID, TIEBitmap*& Bitmap)>;
using TIEWrongImageEvent = std::function<void(TVaruzIrMView* Sender, TIEBitmap* OutBitmap, int32_t idx, bool& Handled)>;
using TIEMViewChangeEvent = std::function<void(TVaruzIrMView* Sender, int32_t Change)>;
using TIEMNotifyEvent = std::function<void(TVaruzIrMView* Sender)>;

// One item of the grid, in display order.
struct TIEMItem {
    TIEVirtualImageInfo* Image = nullptr;       // in the image store; nullptr: no image yet
    TIEVirtualImageInfo* CachedCell = nullptr;  // the image as last fitted into the cell
    int32_t CellX = 0, CellY = 0;               // content pixels
    int32_t Row = 0, Col = 0;
    uint32_t Background = 0;
    QString LoadName;  // loaded on a worker when its cell is shown
    int32_t ID = -1;
    int32_t Delay = 0;  // ms in playback
    QRect ImageRect;    // the fitted image within the cell, from (0, 0)
    QString FileName;
    int32_t UserValue1 = -1, UserValue2 = -1;
    uint64_t Key = 0;  // identifies the item to the loader, never reused
    std::unique_ptr<TIEMText> TopText, BottomText, InfoText;
};

class TVaruzIrMView : public QAbstractScrollArea, public TIEView {
    Q_OBJECT

public:
    explicit TVaruzIrMView(QWidget* parent = nullptr);
    ~TVaruzIrMView() override;

    // ---- TIEView ----
    // The current item's image as a live bitmap, written back to the store when the selection
    // changes; nullptr when no item is current.
    TIEBitmap* GetIEBitmap() override;
    TBitmap* GetBitmap() override;
    void Update() override { UpdateEx(true); }
    void ImageChange() override {}
    void SetBackground(uint32_t colour) override;

    void LockPaint() { ++fPaintLock; }
    void UnlockPaint();
    void DecPaintLock()
    {
        if (fPaintLock > 0)
            --fPaintLock;
    }
    int32_t PaintLockCount() const { return fPaintLock; }
    // The inherited callbacks, then the last change kind returns to 0.
    void CallBitmapChangeEvents();

    // ---- Items ----
    int32_t GetImageCount() const { return static_cast<int32_t>(fItems.size()); }
    void InsertImage(int32_t Index);
    void InsertImageAndSelect(int32_t Index);
    int32_t AppendImage();
    bool DeleteImageNoUpdate(int32_t Index);
    void DeleteImage(int32_t Index);
    void MoveImage(int32_t Index, int32_t NewIndex);
    void Clear();
    void SetImageFileName(int32_t Index, const QString& name);
    QString GetImageFileName(int32_t Index) const;
    // The item's picture comes from this file, made on a worker thread when its cell is shown
    // (or at once in the painter when ThreadPoolSize is 0). Also sets the file name.
    void SetImageLoadName(int32_t Index, const QString& name);
    QString GetImageLoadName(int32_t Index) const;
    void SetImageID(int32_t Index, int32_t ID);
    int32_t GetImageID(int32_t Index) const;
    void SetImageUserValue1(int32_t Index, int32_t v);
    void SetImageUserValue2(int32_t Index, int32_t v);
    int32_t GetImageUserValue1(int32_t Index) const;
    int32_t GetImageUserValue2(int32_t Index) const;
    void SetImageDelayTime(int32_t Index, int32_t ms);
    int32_t GetImageDelayTime(int32_t Index) const;
    int32_t GetImageX(int32_t Index) const;
    int32_t GetImageY(int32_t Index) const;
    int32_t GetImageRow(int32_t Index) const;
    int32_t GetImageCol(int32_t Index) const;
    QRect GetImageRect(int32_t Index) const;
    int32_t ImageAtPos(int32_t X, int32_t Y) const;
    int32_t IndexOfCell(int32_t Row, int32_t Col) const { return Col + Row * Columns(); }
    // 2 inside the client area, 1 crossing its edge, 0 apart or out of range.
    int32_t ItemVisibility(int32_t Index) const;
    const TIEMItem* Item(int32_t Index) const;
    // The captions of an item, nullptr out of range. After changing one, Update shows it.
    TIEMText* GetImageTopText(int32_t Index) const;
    TIEMText* GetImageBottomText(int32_t Index) const;
    TIEMText* GetImageInfoText(int32_t Index) const;

    // ---- Scrolling and layout ----
    int32_t ViewX() const { return fViewX; }
    int32_t ViewY() const { return fViewY; }
    void SetViewX(int32_t X);
    void SetViewY(int32_t Y);
    void SetViewXY(int32_t X, int32_t Y);
    int32_t GetScrollLimitX() const;
    int32_t GetScrollLimitY() const;
    void GetScrollLimits(int32_t& X, int32_t& Y) const;
    int32_t ContentWidth() const { return fContentWidth; }
    int32_t ContentHeight() const { return fContentHeight; }
    int32_t ClientWidth() const;
    int32_t ClientHeight() const;
    // Columns of the layout: GridWidth, or as many as fit for -1.
    int32_t Columns() const;
    void UpdateEx(bool Full);
    void DropCachedCell(int32_t Index);
    void DropCachedCells();
    // Draws the visible part of the grid into Dest (client size, 32-bit).
    void PaintToBitmap(QImage& Dest);
    const QImage& BackBuffer() const { return fBackBuffer; }

    // ---- Image storage and loading ----
    void StoreImageAt(int32_t Index, TIEBitmap* Bitmap);
    void SetImage(int32_t Index, TIEBitmap* Bitmap);
    void SetImageFromBitmap(int32_t Index, TBitmap* Bitmap);
    // Loads at once, in this thread, from Stream when given, else from FileName; a picture that
    // cannot be read gets the placeholder and the result is false.
    bool LoadImageAt(int32_t Index, TStream* Stream, const QString& FileName);
    bool SetImageFromFile(int32_t Index, const QString& FileName);
    void SetImageSourceWidth(int32_t Index, int32_t Value);
    void SetImageSourceHeight(int32_t Index, int32_t Value);
    int32_t GetImageSourceWidth(int32_t Index) const;
    int32_t GetImageSourceHeight(int32_t Index) const;
    bool HasImage(int32_t Index) const;
    TIEBitmap* GetItemBitmap(int32_t Index);
    void DoWrongImage(TIEBitmap* Bitmap, int32_t Index);
    bool LoadItem(int32_t Index);
    bool RequestAsyncLoad(int32_t Index);
    void ClearLoadQueue();
    // The multi-image I/O (one parameter record per item, filled by the loads) and the
    // processing component working on the current item's image; both made on first request.
    // Made by the acquisition folder (acquire/media/ThumbnailGridMultiImageIO.cpp): the grid knows the
    // component only through the record of an item and its progress hook.
    TVaruzIrMIO* GetMIO();
    // The platform services the multi-image I/O component is created with; set by the grid's
    // owner before the first GetMIO.
    TIEPlatformServicesPtr IOServices;
    // Made by the processing folder (processing/ThumbnailGridProcessor.cpp): the grid knows the
    // component only through its progress hook.
    TVaruzIrProc* GetProc();
    // Handed on to the multi-image I/O and processing components, now and when they are made.
    void SetOnProgress(TIEProgressEvent handler);
    const TIEProgressEvent& GetOnProgress() const { return fOnProgress; }
    // Loads queued or running on the workers.
    int32_t PendingLoads() const;
    // Blocks until the workers have made every wanted thumbnail, then stores them (tests, benchmarks).
    void WaitLoads();
    TIEVirtualImageList* ImageList() const { return fImageList.get(); }
    TIEVirtualImageList* CacheList() const { return fCacheList.get(); }

    // ---- Selection, input and playback ----
    int32_t SelectedImage() const { return fSelectedImage; }
    void SetSelectedImage(int32_t Index);
    void SelectAtPos(int32_t X, int32_t Y, Qt::KeyboardModifiers Shift);
    void DeselectAll();
    void UnselectImage(int32_t Index);
    void SelectAll();
    void BeginSelectImages();
    void EndSelectImages();
    bool IsSelected(int32_t Index) const;
    int32_t GetMultiSelectedImagesCount() const { return static_cast<int32_t>(fMultiSelected.size()); }
    int32_t GetMultiSelectedImage(int32_t i) const;
    // 0 left, 1 right, 2 up, 3 down, 4 home, 5 end, 6 page down, 7 page up.
    void MoveSelection(int32_t Movement);
    bool Playing() const { return fPlaying; }
    void SetPlaying(bool Value);
    int32_t PlaybackIndex() const { return fPlayIndex; }
    bool PlayLoop = true;
    int32_t GetLastOperation() const { return fLastOp; }
    int32_t GetLastOperationIndex() const { return fLastOpIndex; }
    int32_t GetLastOperationNewIndex() const { return fLastOpNewIndex; }
    void DoImageSelect(int32_t Index);
    void DoImageDeselect(int32_t Index);
    void ViewChange(int32_t Change);
    // One step of playback (the timer's work).
    void PlayStep();

    // ---- Settings ----
    TScrollStyle ScrollBars() const { return fScrollBars; }
    void SetScrollBars(TScrollStyle v);
    TIEStoreType StoreType = ietNormal;
    int32_t ThumbWidth() const { return fThumbWidth; }
    int32_t ThumbHeight() const { return fThumbHeight; }
    void SetThumbWidth(int32_t v);
    void SetThumbHeight(int32_t v);
    int32_t HorizBorder() const { return fHorizBorder; }
    int32_t VertBorder() const { return fVertBorder; }
    void SetHorizBorder(int32_t v);
    void SetVertBorder(int32_t v);
    int32_t UpperGap() const { return fUpperGap; }
    int32_t BottomGap() const { return fBottomGap; }
    void SetUpperGap(int32_t v);
    void SetBottomGap(int32_t v);
    TIEMDisplayMode DisplayMode() const { return fDisplayMode; }
    void SetDisplayMode(TIEMDisplayMode v);
    int32_t GridWidth() const { return fGridWidth; }
    void SetGridWidth(int32_t v);
    bool VisibleSelection() const { return fVisibleSelection; }
    void SetVisibleSelection(bool v);
    int32_t SelectionWidth() const { return fSelectionWidth; }
    void SetSelectionWidth(int32_t v);
    uint32_t SelectionColor() const { return fSelectionColor; }
    void SetSelectionColor(uint32_t v);
    TIESStyle SelectionStyle() const { return fSelectionStyle; }
    void SetSelectionStyle(TIESStyle v);
    TIEMStyle Style() const { return fStyle; }
    void SetStyle(TIEMStyle v);
    uint32_t ThumbnailsBackground = 0xF0F0F0;  // the system's button face
    TIEBackgroundStyle ThumbnailsBackgroundStyle() const { return fThumbBackgroundStyle; }
    void SetThumbnailsBackgroundStyle(TIEBackgroundStyle v);
    int32_t ThumbnailsBorderWidth() const { return fThumbBorderWidth; }
    void SetThumbnailsBorderWidth(int32_t v);
    uint32_t ThumbnailsBorderColor() const { return fThumbBorderColor; }
    void SetThumbnailsBorderColor(uint32_t v);
    bool ThumbnailsInternalBorder() const { return fThumbInternalBorder; }
    void SetThumbnailsInternalBorder(bool v);
    uint32_t ThumbnailsInternalBorderColor() const { return fThumbInternalBorderColor; }
    void SetThumbnailsInternalBorderColor(uint32_t v);
    bool DrawImageBackground() const { return fDrawImageBackground; }
    void SetDrawImageBackground(bool v);
    TIEBackgroundStyle BackgroundStyle() const { return fBackgroundStyle; }
    void SetBackgroundStyle(TIEBackgroundStyle v);
    const QImage& WallPaper() const { return fWallPaper; }
    void SetWallPaper(const QImage& v);
    TIEWallPaperStyle WallPaperStyle() const { return fWallPaperStyle; }
    void SetWallPaperStyle(TIEWallPaperStyle v);
    bool EnableAlphaChannel() const { return fEnableAlphaChannel; }
    void SetEnableAlphaChannel(bool v);
    bool EnableMultiSelect() const { return fEnableMultiSelect; }
    void SetEnableMultiSelect(bool v);
    TIEMultiSelectionOptions MultiSelectionOptions = 0;
    TIEMMouseInteract MouseInteract = mmiSelect;
    TIEMKeyInteract KeyInteract = mkiMoveSelected;
    bool RemoveCorrupted() const { return fRemoveCorrupted; }
    void SetRemoveCorrupted(bool v);
    int32_t ImageCacheSize() const { return fImageCacheSize; }
    void SetImageCacheSize(int32_t v);
    int32_t ThreadPoolSize() const { return fThreadPoolSize; }
    void SetThreadPoolSize(int32_t v);
    bool FlatScrollBars() const { return fFlatScrollBars; }
    // On: both bars take the flat look and stay hidden until the next relayout; off: the
    // standard look. No relayout either way.
    void SetFlatScrollBars(bool v);
    bool EnlargeSmallImages() const { return fEnlargeSmallImages; }
    void SetEnlargeSmallImages(bool v);
    bool ScrollBarsAlwaysVisible() const { return fScrollBarsAlwaysVisible; }
    void SetScrollBarsAlwaysVisible(bool v);
    bool FillThumbnail() const { return fFillThumbnail; }
    void SetFillThumbnail(bool v);
    TResampleFilter ThumbnailResampleFilter = rfFastLinear;
    TResampleFilter ThumbnailDisplayFilter = rfNone;
    bool UseEmbeddedThumbnails = true;
    bool AutoAdjustOrientation = false;
    bool ClickTogglesSelection = false;
    int32_t ChessboardSize() const { return fChessboardSize; }
    Qt::BrushStyle ChessboardBrushStyle() const { return fChessboardBrushStyle; }
    void SetChessboardStyle(int32_t Size, Qt::BrushStyle BrushStyle);
    uint32_t GradientEndColor = 0xFF0000;  // blue

    // ---- Events ----
    TIEMViewChangeEvent OnViewChange;
    TIEImageSelectEvent OnImageSelect;
    TIEImageSelectEvent OnImageDeselect;
    TIEImageDrawEvent OnImageDraw;
    TIEImageDrawEvent OnBeforeImageDraw;
    TIEImageDrawEventEx OnBeforeImageDrawEx;
    TIEMProgressEvent OnDrawProgress;
    TIEMNotifyEvent OnAllDisplayed;
    TIEImageIDRequestEvent OnImageIDRequest;
    TIEImageIDRequestExEvent OnImageIDRequestEx;
    TIEWrongImageEvent OnWrongImage;
    TIEProgressEvent OnIOProgress;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    bool event(QEvent* e) override;

private:
    void LayoutItems();
    void SyncScrollBars();
    void SyncScrollBarValue(bool vertical);
    TIEThumbnailOptions ThumbnailOptions() const;
    void NewStores();
    void DeleteItemImages(TIEMItem& item);
    void ForgetShownBitmap();
    void ReleaseShownBitmap(bool writeBack);
    void TakeLoaderResults();
    void WantVisibleLoads();
    void PaintItems(QImage& Dest);
    void PaintThumbnail(QImage& dest, QPainter& p, TIEMItem& item, int32_t index, bool selected);
    void PaintBackgroundArea(QPainter& p, const QRect& area, TIEBackgroundStyle style, uint32_t colour);
    // Selection steps (ThumbnailGridInput.cpp)
    void SelectIndex(int32_t Index);
    void DeselectNoUpdate();
    void StopPlaying();
    void SetUserAction(bool on) { fUserAction = on; }
    int32_t FindKey(uint64_t key) const;
    // Where a load keeps the parameters it read: item Index's record of the multi-image I/O.
    TIOParamsVals* LoadRecord(int32_t Index);

    std::vector<std::unique_ptr<TIEMItem>> fItems;
    std::unique_ptr<TIEVirtualImageList> fImageList;
    std::unique_ptr<TIEVirtualImageList> fCacheList;
    std::unique_ptr<TIEStarter> fLoader;
    // Shared, like the processing component, so that the grid can free them without their types.
    std::shared_ptr<TVaruzIrMIO> fMIO;
    std::function<TIOParamsVals*(int32_t)> fMIORecord;
    std::function<void(const TIEProgressEvent&)> fMIOProgress;
    std::shared_ptr<TVaruzIrProc> fProc;
    std::function<void(const TIEProgressEvent&)> fProcProgress;
    TIEProgressEvent fOnProgress;
    bool fFlatScrollBars = false;
    std::atomic<bool> fResultsPosted{false};
    std::vector<uint64_t> fWanted;  // items whose loads the painter asked for, in order
    int32_t fLastVisible = -1;      // the last item the painter found in view
    uint64_t fNextKey = 1;
    mutable size_t fKeyHint = 0;  // where FindKey starts looking

    int32_t fViewX = 0, fViewY = 0;
    int32_t fContentWidth = 0, fContentHeight = 0;
    int32_t fPaintLock = 0;
    bool fUpdating = false;
    bool fDestroying = false;
    bool fAllDisplayed = false;
    bool fPainting = false;  // a load made by the painter must not relayout under it
    QImage fBackBuffer;

    // Current item, multi-selection and input state
    int32_t fSelectedImage = -1;
    TIEBitmap* fShownBitmap = nullptr;
    std::vector<int32_t> fMultiSelected;
    bool fExtending = false, fKeep = false, fBatch = false, fSelectionChanged = false;
    bool fRangeAtPress = false, fPressed = false, fDoubleClickPending = false, fUserAction = false;
    int32_t fAnchor = 0;
    int32_t fPressX = 0, fPressY = 0, fPressViewX = 0, fPressViewY = 0;
    bool fSyncingBars = false;

    // Playback
    bool fPlaying = false, fInPlayStep = false;
    int32_t fPlayIndex = 0;
    TIEMDisplayMode fSavedDisplayMode = mdGrid;
    int32_t fSavedSelected = -1;
    QTimer* fPlayTimer = nullptr;

    // Last list change
    int32_t fLastOp = 0, fLastOpIndex = 0, fLastOpNewIndex = 0;

    // Settings
    TScrollStyle fScrollBars = ssBoth;
    int32_t fThumbWidth = 100, fThumbHeight = 100;
    int32_t fHorizBorder = 4, fVertBorder = 4;
    int32_t fUpperGap = 0, fBottomGap = 0;
    TIEMDisplayMode fDisplayMode = mdGrid;
    int32_t fGridWidth = 0;
    bool fVisibleSelection = true;
    int32_t fSelectionWidth = 3;
    uint32_t fSelectionColor = 0x0000FF;  // red
    TIESStyle fSelectionStyle = iessAround;
    TIEMStyle fStyle = iemsACD;
    TIEBackgroundStyle fThumbBackgroundStyle = iebsSolid;
    int32_t fThumbBorderWidth = 0;
    uint32_t fThumbBorderColor = 0;
    bool fThumbInternalBorder = false;
    uint32_t fThumbInternalBorderColor = 0;
    bool fDrawImageBackground = false;
    TIEBackgroundStyle fBackgroundStyle = iebsSolid;
    QImage fWallPaper;
    TIEWallPaperStyle fWallPaperStyle = iewoNormal;
    bool fEnableAlphaChannel = true;
    bool fEnableMultiSelect = false;
    bool fRemoveCorrupted = false;
    int32_t fImageCacheSize = 10;
    int32_t fThreadPoolSize = 5;
    bool fEnlargeSmallImages = true;
    bool fScrollBarsAlwaysVisible = false;
    bool fFillThumbnail = true;
    int32_t fChessboardSize = 16;
    Qt::BrushStyle fChessboardBrushStyle = Qt::SolidPattern;
};

// The window behind "Set as Wallpaper": a preview of the whole screen with the shown picture as
// wallpaper in one of four styles (Center, Fit, Cover, Tile), the taskbar drawn in, the desktop
// colour chooser, moving and zooming the picture in Cover, and setting or clearing the wallpaper.
#pragma once

#include <QDialog>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <cstdint>
#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QPushButton;
class TToolWindowHost;
class TIEBitmap;
class TPreviewWorker;
class TVaruzIrView;

using TColor = uint32_t;

// Screen pixels per preview pixel and the preview bitmap's size for a preview control of
// viewSize (the bitmap keeps a one-pixel margin inside it).
QSize WallpaperPreviewSize(QSize screen, QSize view);
// The taskbar edge (0 bottom, 1 right, 2 top, 3 left) and thickness from the monitor and its
// area without the taskbar; thickness 0 when no edge differs by 21..399 pixels.
QPoint DetectTaskbar(const QRect& monitor, const QRect& workArea);
// The band's thickness in the preview of width previewWidth.
int32_t TaskbarBandThickness(int32_t previewWidth, int32_t taskbarSize, int32_t screenWidth);
// The swatch colour for the desktop's colour: black and white are replaced by a blue.
TColor WallpaperSwatchColor(TColor desktop, bool win8OrLater);
// The size the Center style shows picture at in a preview previewWidth pixels wide (-1 keeps
// the aspect ratio).
QSize CenterPreviewSize(QSize picture, QSize screen, int32_t previewWidth);
// The part of the source (in its pixels) that Cover puts on the screen: the view origin as
// fractions of the covering image and the zoom in screen pixels per source pixel.
QRect CoverSourceRect(QSize source, QSize screen, double leftFraction, double topFraction, double zoom);

class TWallpaper : public QDialog {
    Q_OBJECT
public:
    enum Style { wsCenter = 0, wsFit = 1, wsCover = 2, wsTile = 3 };

    // screen: the primary screen's size in pixels; taskbar: edge and thickness (DetectTaskbar).
    TWallpaper(TToolWindowHost& frame, QSize screen, QPoint taskbar, QWidget* parent = nullptr);
    ~TWallpaper() override;

    TVaruzIrView* Preview() const { return VaruzIr1; }
    QComboBox* StyleList() const { return StyleList_; }
    QPushButton* OkButton() const { return BntOK; }
    TColor SwatchColor() const { return swatch_; }
    void SetSwatchColor(TColor colour);
    // The colour the user picked for the swatch: the one the desktop is given at the end.
    void ChooseSwatchColor(TColor colour);
    double CoverBaseZoom() const { return coverBaseZoom_; }
    int32_t TaskbarSize() const { return taskbarSize_; }

    void RenderStyle();
    void ZoomStep(bool in);
    void SetWallpaperAndClose();
    void ClearWallpaperAndClose();
    // The Cover parameters of the current preview: left and top fractions and the zoom.
    void CoverParameters(double& left, double& top, double& zoom) const;

    // Replaceable for tests: sets the wallpaper through the frame.
    std::function<void(int32_t style, TIEBitmap* source)> OnSetWallpaper;
    // What makes the preview's copy of the picture; a test may hold its worker.
    TPreviewWorker& PreviewMaker() const { return *worker_; }

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void done(int result) override;

private:
    // The keys of Cover (Space, + and =, -, the arrows); true when key is one of them and the
    // style is Cover.
    bool CoverKey(int key);
    void PreparePreview();
    void FillPreview(QSize size);
    // The work bitmap: the picture at w x h (-1 keeps its aspect ratio), scaled from the copy.
    void Resample(int32_t w, int32_t h);
    void PasteCentred();
    void DrawTaskbarBand();

    TToolWindowHost& frame_;
    QSize screen_;
    int32_t taskbarEdge_ = 0;
    int32_t taskbarSize_ = 0;
    TColor swatch_ = 0;
    // The user picked a colour: only then is the desktop's colour changed.
    bool swatchChosen_ = false;
    double coverBaseZoom_ = 0;
    QRect designRect_;
    bool shown_ = false;
    // The picture set as wallpaper, at its full size: the viewer's, lent for the window's life,
    // or a copy of it made here when the viewer cannot lend it.
    TIEBitmap* source_ = nullptr;
    int32_t loan_ = 0;
    std::unique_ptr<TIEBitmap> sourceCopy_;
    QSize sourceSize_;
    // The picture at the size that covers the preview (no larger than itself), which every
    // style scales from; made on the worker, null until it has come.
    std::unique_ptr<TIEBitmap> reduced_;
    std::unique_ptr<TIEBitmap> work_;
    std::unique_ptr<TPreviewWorker> worker_;

    TVaruzIrView* VaruzIr1 = nullptr;
    QLabel* Tips = nullptr;
    QComboBox* StyleList_ = nullptr;
    QPushButton* BKColor = nullptr;
    QPushButton* BntOK = nullptr;
    QPushButton* BntClear = nullptr;
    QPushButton* BntClose = nullptr;
};

// Opens the window modally over the frame's picture. False when the frame shows nothing.
bool ShowWallpaperWindow(TToolWindowHost& frame);

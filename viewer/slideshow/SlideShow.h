// The slide show: a borderless window that shows the pictures of the viewer's list one after
// another in list or random order, with transition effects between them, an optional caption
// (index and photo date) and background music. It loads nothing itself: every step moves the
// viewer to another picture or page, and the show copies the viewer's bitmap into its own view,
// where it is cropped, captioned and revealed with a transition.
#pragma once

#include "viewer/slideshow/ScreenSaverInhibitor.h"
#include "viewer/slideshow/SlideCaption.h"

#include <QPoint>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <vector>

class TMainWindowHost;
class QTimer;
class QToolButton;
class TFImageViewer;
class TIEBitmap;
class TIOParamsVals;
class TProgramSettings;
class TSlideShowMusic;
class TVaruzIrView;

// What the show asks of the viewer whose list it plays.
class TSlideShowSource {
public:
    virtual ~TSlideShowSource() = default;
    virtual int32_t Count() const = 0;
    virtual int32_t CurrentIndex() const = 0;
    virtual QString CurrentFile() const = 0;
    virtual bool ArchiveMode() const { return false; }
    virtual double CurrentFileTime() const { return 0; }
    // Pages of the shown multi-page TIFF; a page count of 1 otherwise.
    virtual int32_t PageIndex() const { return 0; }
    virtual int32_t PageCount() const { return 1; }
    virtual bool NextPage() { return false; }
    virtual bool PreviousPage() { return false; }
    virtual bool HasNextImage() const = 0;
    virtual bool HasPreviousImage() const = 0;
    virtual bool HasNextArchiveFolder(bool /*wrap*/) const { return false; }
    virtual bool HasPreviousArchiveFolder(bool /*wrap*/) const { return false; }
    virtual void GoNextImage(bool wrap) = 0;
    virtual void GoPreviousImage(bool wrap) = 0;
    virtual bool GoNextArchiveFolder(bool /*wrap*/) { return false; }
    virtual bool GoPreviousArchiveFolder(bool /*wrap*/) { return false; }
    virtual bool ShowImageAtIndex(int32_t index) = 0;
    // Runs then once the picture the last step asked for is on screen, at once when it is there
    // already; never once owner has gone.
    virtual void WhenShown(QObject* /*owner*/, std::function<void()> then) { then(); }
    // The picture on screen and its parameters; null while there is none.
    virtual TIEBitmap* Bitmap() = 0;
    virtual TIOParamsVals* Params() = 0;
    // Path of the n-th song of the music list when its file exists, else empty.
    virtual QString MusicPath(int32_t /*n*/) const { return QString(); }
    virtual int32_t MusicCount() const { return 0; }
};

// The viewer frame as the show's source.
class TViewerSlideSource : public TSlideShowSource {
public:
    explicit TViewerSlideSource(TFImageViewer* viewer) : viewer_(viewer) {}
    int32_t Count() const override;
    int32_t CurrentIndex() const override;
    QString CurrentFile() const override;
    bool ArchiveMode() const override;
    double CurrentFileTime() const override;
    int32_t PageIndex() const override;
    int32_t PageCount() const override;
    bool NextPage() override;
    bool PreviousPage() override;
    bool HasNextImage() const override;
    bool HasPreviousImage() const override;
    bool HasNextArchiveFolder(bool wrap) const override;
    bool HasPreviousArchiveFolder(bool wrap) const override;
    void GoNextImage(bool wrap) override;
    void GoPreviousImage(bool wrap) override;
    bool GoNextArchiveFolder(bool wrap) override;
    bool GoPreviousArchiveFolder(bool wrap) override;
    bool ShowImageAtIndex(int32_t index) override;
    void WhenShown(QObject* owner, std::function<void()> then) override;
    TIEBitmap* Bitmap() override;
    TIOParamsVals* Params() override;
    QString MusicPath(int32_t n) const override;
    int32_t MusicCount() const override;

private:
    TFImageViewer* viewer_;
};

// The slide timer: tests drive it by hand instead of waiting.
class TSlideTimer {
public:
    virtual ~TSlideTimer() = default;
    // 0 stops it.
    virtual void SetInterval(int32_t ms) = 0;
    virtual int32_t Interval() const = 0;
    std::function<void()> OnTimer;
};

// What the settings dialog hands the show.
struct TSlideShowOptions {
    int32_t Delay = 0;  // ms; 0 = manual stepping
    bool RandomOrder = false;
    bool UseEffects = false;
    bool Loop = false;
    uint32_t Color = 0;  // TColor of the background
    // The main window's services (its monitor, message box and zoom filter); null without one.
    TMainWindowHost* Host = nullptr;
};

class TFSlideShow : public QWidget {
    Q_OBJECT
public:
    // source and settings stay the caller's; timer null gives a real one.
    TFSlideShow(TSlideShowSource* source, TProgramSettings* settings, const TSlideShowOptions& options,
                std::unique_ptr<TSlideTimer> timer = nullptr, QWidget* parent = nullptr);
    ~TFSlideShow() override;

    // Seeds the shuffles; call before Start to make the random orders repeatable.
    void SeedRandom(uint32_t seed) { rng_.seed(seed); }
    // Information messages ("End of the slide show." ...); the default shows the program's box.
    std::function<void(const QString& text)> ShowMessage;
    // Called when the show ends (closes).
    std::function<void()> OnEnded;

    // How the show keeps the screen awake; call before Start. The default asks the desktop's
    // screen saver over the session bus.
    void SetScreenSaverBackend(TScreenSaverInhibitor::TBackend backend);
    // Reads the effects and the music, prepares the view and shows the first slide.
    void Start();
    // Shows the viewer's current picture as the slide and re-arms the timer and the music.
    void Activate();

    void RequestNext();
    void RequestPrevious();
    void TogglePause(Qt::MouseButton button = Qt::LeftButton);
    void ResumePicturesOnly();
    void CloseShow();

    // State that callers and tests read.
    bool Playing() const { return playing_; }
    bool Paused() const;
    bool Ended() const { return ended_; }
    int32_t Delay() const { return delay_; }
    bool UseEffects() const { return options_.UseEffects; }
    const std::vector<int>& ImageOrder() const { return imageOrder_; }
    int32_t OrderPos() const { return orderPos_; }
    const std::vector<int>& EffectNumbers() const { return effectNumbers_; }
    // The effect number of the last slide's transition; 0 for none.
    int32_t LastEffect() const { return lastEffect_; }
    QString SlideFile() const { return slideFile_; }
    TVaruzIrView* View() const { return view_; }
    TSlideShowMusic* Music() const { return music_.get(); }
    bool KeepingAwake() const { return keepAwake_ && keepAwake_->Active(); }
    QWidget* PausePanel() const { return pausePanel_; }
    TSlideCaption& Caption() { return caption_; }

    // The crop of an image to the view's aspect (inclusive corners); false when the image is
    // not cropped (too small, or its orientation differs from the view's).
    static bool CropToFitRect(int32_t imageW, int32_t imageH, int32_t viewW, int32_t viewH, QRect& crop);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void TimerTimer();
    void FinishStep(bool show);
    void CursorTimerTimer();
    void StepForward();
    void StepBackward();
    bool StepForwardRandom();
    bool StepBackwardRandom();
    void ShowSlide();
    void Message(const QString& text);
    void HideCursor();
    void ShowCursor();
    void ShowCursorOnMove(const QPoint& globalPos);
    bool HandleMouseDown(Qt::MouseButton button);

    TSlideShowSource* source_;
    TProgramSettings* settings_;
    TSlideShowOptions options_;
    std::unique_ptr<TSlideTimer> timer_;
    TVaruzIrView* view_ = nullptr;
    QWidget* pausePanel_ = nullptr;
    QTimer* cursorTimer_ = nullptr;
    std::unique_ptr<TSlideShowMusic> music_;
    TSlideCaption caption_;
    std::unique_ptr<TScreenSaverInhibitor> keepAwake_;
    std::mt19937 rng_{std::random_device{}()};

    int32_t delay_ = 0;
    bool playing_ = false;
    bool backward_ = false;
    bool stepBusy_ = false;
    bool ended_ = false;
    bool started_ = false;
    bool messageShown_ = false;
    bool paused_ = false;
    QString slideFile_;
    std::vector<int> imageOrder_;
    int32_t orderPos_ = -1;
    std::vector<int> effectNumbers_;
    std::vector<int> effectOrder_;
    int32_t effectPos_ = 0;
    int32_t lastEffect_ = 0;
    int32_t idleTicks_ = 0;
    int32_t moveCount_ = 0;
    QPoint lastMousePos_{-1, -1};
};

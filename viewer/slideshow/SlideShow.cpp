/*
 * Runs a full-screen slide show over the pictures of a viewer. Keys, wheel and clicks mostly just
 * note a direction and set a short timer; TimerTimer then takes the step, waits through WhenShown
 * until the picture is there, and FinishStep shows it and starts the timer for the next one.
 * stepBusy_ keeps steps from overlapping, and ended_ makes whatever still arrives after closing do
 * nothing. ShowSlide works on the view's own bitmap: colour correction, crop, scaling, caption,
 * then the transition. Start prepares the songs, effects and random orders that the later steps
 * rely on, and does so once.
 */
#include "viewer/slideshow/SlideShow.h"

#include "viewer/PictureDocument.h"

#include "shell/MessageBoxes.h"
#include "viewer/slideshow/SlideEffects.h"
#include "viewer/slideshow/SlideShowMusic.h"
#include "shell/MainWindowHost.h"
#include "shell/TProgramSettings.h"
#include "codecs/ColorManagement.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "io/ImageIO.h"
#include "viewer/loading/PrefetchResample.h"
#include "viewer/archive/ViewerArchive.h"
#include "viewer/ViewerFrame.h"
#include "viewer/files/ViewerFolderWalk.h"
#include "viewer/display/TiffPages.h"
#include "views/DisplayColorProfiles.h"
#include "views/ImageView.h"
#include "platform/qt/ErrorGuards.h"
#include "viewer/ViewerLog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QRegularExpression>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

namespace {

// Pause between a request and its step. Each request starts the timer anew, so several within 100
// ms end in a single step.
constexpr int32_t kStepInterval = 100;

// The timer used when the constructor is given none. An interval of 0 or less stops it.
class QtSlideTimer : public TSlideTimer {
public:
    QtSlideTimer()
    {
        // It repeats on purpose: a tick that TimerTimer ignores, for instance during a transition,
        // is followed by another one.
        timer_.setSingleShot(false);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (OnTimer)
                OnTimer();
        });
    }
    void SetInterval(int32_t ms) override
    {
        // Kept as given, because TogglePause reads an interval of 0 as a resting timer.
        interval_ = ms;
        if (ms <= 0)
            timer_.stop();
        else
            timer_.start(ms);
    }
    int32_t Interval() const override { return interval_; }

private:
    QTimer timer_;
    int32_t interval_ = 0;
};

// Copies the rectangle (inclusive corners) of a 24-bit bitmap into a new bitmap of its own.
bool CropBitmap24(TIEBitmap& bmp, const QRect& r)
{
    // The rectangle must lie inside the bitmap; it is not checked here. On false the bitmap is
    // unchanged, as the pixels are gathered in a second one first.
    if (bmp.PixelFormat() != ie24BGR)
        return false;
    TIEBitmap out;
    if (!out.Allocate(r.width(), r.height(), ie24BGR))
        return false;
    for (int y = 0; y < r.height(); ++y) {
        // Three bytes per pixel, and rows are fetched one by one, so no assumption is made about
        // padding between them.
        const auto* src = static_cast<const uint8_t*>(bmp.Scanline(r.top() + y));
        std::copy_n(src + size_t(r.left()) * 3, size_t(r.width()) * 3, static_cast<uint8_t*>(out.Scanline(y)));
    }
    bmp.Assign(&out);
    return true;
}

}  // namespace

// ---- The viewer as source ----

int32_t TViewerSlideSource::Count() const { return viewer_->Files().count(); }
int32_t TViewerSlideSource::CurrentIndex() const { return viewer_->Shown().CurrentIndex; }
QString TViewerSlideSource::CurrentFile() const { return viewer_->Shown().CurrentFile; }
bool TViewerSlideSource::ArchiveMode() const { return viewer_->ArchiveMode(); }
double TViewerSlideSource::CurrentFileTime() const { return viewer_->Shown().CurrentFileTime; }
// Anything but a multi-page TIFF reports page 0 of 1, so the page branches of the steps are passed
// over and the show goes from image to image.
int32_t TViewerSlideSource::PageIndex() const
{
    return viewer_->Pages().IsMultiPageTiff() ? viewer_->VaruzIr->GetIO()->Params().TIFF_IMAGEINDEX : 0;
}
int32_t TViewerSlideSource::PageCount() const
{
    return viewer_->Pages().IsMultiPageTiff() ? viewer_->VaruzIr->GetIO()->Params().TIFF_IMAGECOUNT : 1;
}
bool TViewerSlideSource::NextPage() { return viewer_->Pages().NextPage(); }
bool TViewerSlideSource::PreviousPage() { return viewer_->Pages().PreviousPage(); }
bool TViewerSlideSource::HasNextImage() const { return viewer_->Walk().HasNextImage(); }
bool TViewerSlideSource::HasPreviousImage() const { return viewer_->Walk().HasPreviousImage(); }
bool TViewerSlideSource::HasNextArchiveFolder(bool wrap) const
{
    return viewer_->Archives().HasNextArchiveFolder(wrap);
}
bool TViewerSlideSource::HasPreviousArchiveFolder(bool wrap) const
{
    return viewer_->Archives().HasPreviousArchiveFolder(wrap);
}
bool TViewerSlideSource::GoNextArchiveFolder(bool wrap) { return viewer_->Archives().GoNextArchiveFolder(wrap); }
bool TViewerSlideSource::GoPreviousArchiveFolder(bool wrap)
{
    return viewer_->Archives().GoPreviousArchiveFolder(wrap);
}
void TViewerSlideSource::GoNextImage(bool wrap) { viewer_->GoNextImage(wrap); }
void TViewerSlideSource::GoPreviousImage(bool wrap) { viewer_->GoPreviousImage(wrap); }
bool TViewerSlideSource::ShowImageAtIndex(int32_t index) { return viewer_->Walk().ShowImageAtIndex(index); }
void TViewerSlideSource::WhenShown(QObject* owner, std::function<void()> then)
{
    // A load made stale by a newer one (a folder refresh meanwhile) hands the wait on to it
    // rather than leave the show waiting.
    viewer_->Document().WhenApplied(owner, [then = std::move(then)](const QString&, bool) { then(); });
}
TIEBitmap* TViewerSlideSource::Bitmap() { return viewer_->VaruzIr ? viewer_->VaruzIr->GetIEBitmap() : nullptr; }
TIOParamsVals* TViewerSlideSource::Params()
{
    return viewer_->VaruzIr ? &viewer_->VaruzIr->GetIO()->Params() : nullptr;
}
// Empty for an index outside the list and for a file that no longer exists; Start leaves empty
// paths out of the songs.
QString TViewerSlideSource::MusicPath(int32_t n) const
{
    TMainWindowHost* host = viewer_ ? viewer_->Host() : nullptr;
    if (!host || n < 0 || n >= host->SongList().size())
        return QString();
    const QString path = host->SongList()[n].FilePath;
    return QFileInfo(path).isFile() ? path : QString();
}
int32_t TViewerSlideSource::MusicCount() const
{
    TMainWindowHost* host = viewer_ ? viewer_->Host() : nullptr;
    return host ? int32_t(host->SongList().size()) : 0;
}

// ---- The show ----

TFSlideShow::TFSlideShow(TSlideShowSource* source, TProgramSettings* settings, const TSlideShowOptions& options,
                         std::unique_ptr<TSlideTimer> timer, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint),
      source_(source),
      settings_(settings),
      options_(options),
      timer_(timer ? std::move(timer) : std::make_unique<QtSlideTimer>())
{
    // Closing must not delete the window: CloseShow still calls OnEnded after close().
    setAttribute(Qt::WA_DeleteOnClose, false);
    setMouseTracking(true);
    // Covers the monitor of the main window.
    QScreen* screen = nullptr;
    if (options_.Host)
        screen = options_.Host->Window()->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen)
        setGeometry(screen->geometry());

    view_ = new TVaruzIrView(this);
    view_->setMouseTracking(true);
    // The view takes no focus, so that the keys reach this window's keyPressEvent.
    view_->setFocusPolicy(Qt::NoFocus);
    setFocusPolicy(Qt::StrongFocus);
    view_->viewport()->setMouseTracking(true);
    // Mouse events over the picture arrive at the viewport, not at this window; eventFilter passes
    // them on to the handlers here.
    view_->viewport()->installEventFilter(this);
    view_->SetLegacyBitmap(false);
    // Each slide is corrected for the monitor once, when it is copied; painting leaves it be.
    view_->ColorManageDisplay = false;
    view_->setFrameShape(QFrame::NoFrame);
    view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);

    pausePanel_ = new QWidget(this);
    pausePanel_->setAutoFillBackground(true);
    QPalette pal = pausePanel_->palette();
    pal.setColor(QPalette::Window, Qt::white);
    pausePanel_->setPalette(pal);
    pausePanel_->resize(71, 30);
    pausePanel_->installEventFilter(this);
    auto* play = new QToolButton(pausePanel_);
    play->setToolTip(QStringLiteral("Play"));
    play->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    play->setAutoRaise(true);
    play->setGeometry(4, 3, 30, 24);
    auto* stop = new QToolButton(pausePanel_);
    stop->setToolTip(QStringLiteral("Stop"));
    stop->setIcon(style()->standardIcon(QStyle::SP_MediaStop));
    stop->setAutoRaise(true);
    stop->setGeometry(37, 3, 30, 24);
    // During a timed show the button toggles the pause, which resumes a paused show; in a show
    // stepped by hand it asks for the next slide.
    connect(play, &QToolButton::clicked, this, [this] {
        if (playing_)
            TogglePause(Qt::LeftButton);
        else
            RequestNext();
    });
    connect(stop, &QToolButton::clicked, this, [this] { CloseShow(); });
    pausePanel_->hide();

    cursorTimer_ = new QTimer(this);
    // One tick a second; CursorTimerTimer hides the pointer on the third tick without movement.
    cursorTimer_->setInterval(1000);
    connect(cursorTimer_, &QTimer::timeout, this, [this] { CursorTimerTimer(); });

    music_ = std::make_unique<TSlideShowMusic>();
    music_->OnSongError = [this](const QString& path) {
        Message(QStringLiteral("The music file cannot be played:\n%1").arg(path));
    };
    timer_->OnTimer = [this] { TimerTimer(); };

    // The caption's style is fixed; the settings then hold these values too.
    if (settings_)
        caption_.Style.ForceInto(*settings_);
}

// The timer's callback holds a bare this, so it is detached before anything else is taken down.
// OnEnded is not called from here.
TFSlideShow::~TFSlideShow()
{
    timer_->OnTimer = nullptr;
    timer_->SetInterval(0);
    if (music_)
        music_->Stop();
    if (keepAwake_)
        keepAwake_->Release();
}

// Ignored once the show has started, because the inhibitor may then hold a request that belongs to
// its old backend.
void TFSlideShow::SetScreenSaverBackend(TScreenSaverInhibitor::TBackend backend)
{
    if (!started_)
        keepAwake_ = std::make_unique<TScreenSaverInhibitor>(std::move(backend));
}

void TFSlideShow::Message(const QString& text)
{
    // While set, the cursor timer leaves the pointer visible, so that the message can be answered
    // with the mouse. The pointer stays visible afterwards; callers that go on with the show hide
    // it again.
    messageShown_ = true;
    ShowCursor();
    if (ShowMessage)
        ShowMessage(text);
    else if (options_.Host && options_.Host->Messager())
        options_.Host->Messager()->ShowMessageBox(text, 2, mbOK, 0, this);
    messageShown_ = false;
}

void TFSlideShow::Start()
{
    if (started_)
        return;
    started_ = true;
    const TProgramSettings* s = settings_;
    // Effects: every valid line of the list, in order.
    effectNumbers_.clear();
    if (s) {
        for (const QString& line : s->SS_EffectList.split(QRegularExpression(QStringLiteral("[\r\n]+")),
                                                          Qt::SkipEmptyParts)) {
            bool ok = false;
            const int v = line.trimmed().toInt(&ok);
            // Lines that are not a number from 1 to SlideEffectCount are dropped without notice.
            if (ok && v >= 1 && v <= SlideEffectCount)
                effectNumbers_.push_back(v);
        }
    }
    // Without a usable effect ShowSlide should not prepare a transition that would not be run.
    if (options_.UseEffects && effectNumbers_.empty())
        options_.UseEffects = false;

    // Music: one chosen song, all in a random order, or all in list order; missing files left out.
    QStringList songs;
    if (s && s->SS_UseMP3) {
        const int n = source_->MusicCount();
        const int m = s->SS_Mp3FileNO;
        auto add = [&](int i) {
            const QString p = source_->MusicPath(i);
            if (!p.isEmpty())
                songs << p;
        };
        // SS_Mp3FileNO counts from 2 for the songs: 4 plays the song at index 2. The value 1
        // shuffles all songs, and everything else, including a chosen song in a list shorter than
        // two, falls through to list order.
        if (n >= 2 && m >= 2) {
            add(m - 2);
        } else if (m == 1) {
            for (int i : ShuffleOrder(n, rng_))
                add(i);
        } else {
            for (int i = 0; i < n; ++i)
                add(i);
        }
    }
    music_->SetSongs(songs);

    view_->SetBackground(options_.Color);
    view_->SetZoomFilter(s && s->SS_Smooth ? (options_.Host ? options_.Host->GetZoomFilter() : rfFastLinear) : rfNone);
    view_->ClearImage();
    view_->SetAutoStretch(s && s->SS_Stretch);
    view_->SetAutoShrink(true);

    orderPos_ = -1;
    // Already at the limit, so the first cursor tick hides the pointer again.
    idleTicks_ = 3;
    moveCount_ = 0;
    HideCursor();
    messageShown_ = false;

    // Delays from 2 seconds up are lengthened a little: 3000 becomes 3200, 1500 stays. A delay of
    // 0 means a show stepped by hand, with playing_ false.
    delay_ = options_.Delay;
    if (delay_ >= 2000)
        delay_ += 200;
    playing_ = delay_ > 0;

    backward_ = false;
    effectPos_ = 0;
    // Holds positions in effectNumbers_, not effect numbers; ShowSlide looks up one through the
    // other.
    effectOrder_ = ShuffleOrder(int(effectNumbers_.size()), rng_);
    imageOrder_ = ShuffleOrder(source_->Count(), rng_);
    // The picture on screen at the start is the first of the random order.
    if (options_.RandomOrder) {
        // Swapped to the front rather than inserted, so each picture still occurs once. With
        // orderPos_ at 0 the next step takes position 1; if the current picture is not in the
        // order, orderPos_ stays -1 and the first step takes position 0.
        auto it = std::find(imageOrder_.begin(), imageOrder_.end(), source_->CurrentIndex());
        if (it != imageOrder_.end()) {
            std::iter_swap(it, imageOrder_.begin());
            orderPos_ = 0;
        }
    }
    pausePanel_->move((width() - pausePanel_->width()) / 2, height() - 80);
    cursorTimer_->start();
    // Nobody touches the keyboard during a show: the desktop must not blank or lock the screen.
    if (!keepAwake_)
        keepAwake_ = std::make_unique<TScreenSaverInhibitor>();
    // The answer is not looked at: a desktop that refuses does not stop the show.
    keepAwake_->Inhibit(QStringLiteral("Slide show"));
    // Comes last, as the first slide needs the delay, the orders and the songs set up above.
    Activate();
}

// stepBusy_ is held during the wait, so a key pressed meanwhile cannot start a step before the
// first slide is shown.
void TFSlideShow::Activate()
{
    // A picture the viewer is still reading becomes the first slide once it is there.
    stepBusy_ = true;
    source_->WhenShown(this, [this] {
        stepBusy_ = false;
        // The show may have been closed while the picture was being read.
        if (ended_)
            return;
        ShowSlide();
        // If the show was paused during the wait, the timer stays at rest; a delay of 0 leaves it
        // at rest as well.
        if (!paused_)
            timer_->SetInterval(delay_);
        if (settings_ && settings_->SS_UseMP3)
            music_->PlayCurrent();
    });
}

bool TFSlideShow::Paused() const { return playing_ && paused_; }

// Just notes the direction and sets the timer; the step itself follows in TimerTimer. paused_ is
// left alone, so a paused show moves one slide and FinishStep does not start the timer again.
void TFSlideShow::RequestNext()
{
    backward_ = false;
    timer_->SetInterval(kStepInterval);
}

void TFSlideShow::RequestPrevious()
{
    backward_ = true;
    timer_->SetInterval(kStepInterval);
}

// Takes one step per accepted tick. A tick during a transition or an unfinished step is dropped,
// and the direction noted in backward_ is kept for a later one.
void TFSlideShow::TimerTimer()
{
    if (ended_ || view_->IsTransitionRunning() || stepBusy_)
        return;
    stepBusy_ = true;
    // Stopped until FinishStep, so the time spent reading a picture does not count as display time
    // and brings no further ticks.
    timer_->SetInterval(0);
    // Taken now: a step asked while this one waits for its picture keeps its direction.
    const bool backward = std::exchange(backward_, false);
    bool show = true;
    if (!GuardHandler(lcViewer(), "slide show: step", [&] {
        if (backward) {
            if (options_.RandomOrder)
                StepBackwardRandom();
            else
                StepBackward();
        } else if (!options_.RandomOrder) {
            // At the end of the pictures StepForward closes the show itself, which the check of
            // ended_ below notices; StepForwardRandom reports the end and leaves the closing to
            // this method.
            StepForward();
        } else if (!StepForwardRandom()) {
            show = false;
            CloseShow();
        }
    }))
        show = false;
    // The window answers keys, pause and Esc while the viewer reads the step's picture.
    if (show && !ended_)
        source_->WhenShown(this, [this] { FinishStep(true); });
    else
        FinishStep(false);
}

// Ends a step begun by TimerTimer, with or without a slide to show. The timer starts after the
// slide is up, so the delay runs from that moment.
void TFSlideShow::FinishStep(bool show)
{
    if (show && !ended_)
        GuardHandler(lcViewer(), "slide show: the slide", [&] { ShowSlide(); });
    if (!ended_) {
        if (!messageShown_ && !paused_)
            HideCursor();
        // In a paused show or one stepped by hand the timer stays at rest until the next request.
        if (playing_ && !paused_)
            timer_->SetInterval(delay_);
    }
    // Cleared last and on each path, even after the show has ended; left set, it would block all
    // further steps.
    stepBusy_ = false;
}

void TFSlideShow::StepForward()
{
    // The pages of a TIFF come before the next image. Page numbers start at 0: with 3 pages,
    // indexes 0 and 1 move on to the next page and index 2 goes on to the next image.
    if (source_->PageCount() > 1 && source_->PageIndex() < source_->PageCount() - 1) {
        source_->NextPage();
        return;
    }
    // Asked without wrapping, to learn whether something really follows; the move itself may wrap,
    // which matters when Loop is set.
    const bool more = source_->HasNextImage() || (source_->ArchiveMode() && source_->HasNextArchiveFolder(false));
    if (options_.Loop || more) {
        source_->GoNextImage(true);
        return;
    }
    Message(QStringLiteral("End of the slide show."));
    CloseShow();
}

// The mirror of StepForward, except at the far end: the show tells that it is at the beginning and
// stays on the current slide instead of closing.
void TFSlideShow::StepBackward()
{
    if (source_->PageCount() > 1 && source_->PageIndex() > 0) {
        source_->PreviousPage();
        return;
    }
    const bool more =
        source_->HasPreviousImage() || (source_->ArchiveMode() && source_->HasPreviousArchiveFolder(false));
    if (options_.Loop || more) {
        source_->GoPreviousImage(true);
        return;
    }
    Message(QStringLiteral("Beginning of the slide show."));
    // Message made the pointer visible, and here the show goes on.
    HideCursor();
}

// Walks through imageOrder_, with orderPos_ as the position of the slide on screen. False ends the
// show; TimerTimer then closes it.
bool TFSlideShow::StepForwardRandom()
{
    if (source_->PageCount() > 1 && source_->PageIndex() < source_->PageCount() - 1) {
        source_->NextPage();
        return true;
    }
    const bool zipJump = settings_ && settings_->ZipAutoJump && source_->ArchiveMode();
    // A changed number of pictures, as after a folder refresh or another archive, makes the stored
    // indexes useless, so a new order is drawn and begun at its start.
    if (int(imageOrder_.size()) != source_->Count()) {
        orderPos_ = -1;
        imageOrder_ = ShuffleOrder(source_->Count(), rng_);
    }
    // Without Loop, the order is used up once its last position has been shown. The cast to int
    // matters: for an empty order it compares -1 with -1 and ends the show.
    if (!options_.Loop && orderPos_ >= int(imageOrder_.size()) - 1) {
        if (zipJump && source_->GoNextArchiveFolder(false)) {
            // The increment below turns this into position 0 of the new folder's order.
            orderPos_ = -1;
            imageOrder_ = ShuffleOrder(source_->Count(), rng_);
        } else {
            Message(QStringLiteral("End of the slide show."));
            return false;
        }
    }
    ++orderPos_;
    // Reached with Loop: each round gets a newly drawn order, after moving to the next archive
    // folder if that is switched on.
    if (orderPos_ >= int(imageOrder_.size())) {
        if (zipJump && options_.Loop)
            source_->GoNextArchiveFolder(true);
        orderPos_ = 0;
        imageOrder_ = ShuffleOrder(source_->Count(), rng_);
        // Besides ending a show without pictures, this keeps the lookup below from reading an
        // empty order.
        if (imageOrder_.empty()) {
            Message(QStringLiteral("End of the slide show."));
            return false;
        }
    }
    if (source_->ShowImageAtIndex(imageOrder_[orderPos_]))
        return true;
    Message(QStringLiteral("No Image Found."));
    return false;
}

// Goes back along the same order, so the slides return in reverse. TimerTimer does not use the
// result: the current picture is shown again even when there is nothing earlier.
bool TFSlideShow::StepBackwardRandom()
{
    if (source_->PageCount() > 1 && source_->PageIndex() > 0) {
        source_->PreviousPage();
        return true;
    }
    // Position 3 becomes 2; both 0 and the not yet started -1 become -1, meaning before the
    // beginning.
    orderPos_ = std::max(orderPos_, 0) - 1;
    if (int(imageOrder_.size()) != source_->Count()) {
        // The old order no longer fits the pictures, so the step lands on the last position of a
        // new one.
        imageOrder_ = ShuffleOrder(source_->Count(), rng_);
        orderPos_ = int(imageOrder_.size()) - 1;
    }
    if (orderPos_ < 0 && settings_ && settings_->ZipAutoJump && source_->ArchiveMode() &&
        source_->GoPreviousArchiveFolder(false)) {
        imageOrder_ = ShuffleOrder(source_->Count(), rng_);
        // Entering the previous folder from behind. An empty folder gives -1, which the next check
        // catches.
        orderPos_ = int(imageOrder_.size()) - 1;
    }
    if (orderPos_ < 0) {
        // Stays on the current picture; the next forward step starts the order again.
        orderPos_ = 0;
        return false;
    }
    // Unlike the forward step, a picture that cannot be shown does not end the show.
    if (!source_->ShowImageAtIndex(imageOrder_[orderPos_])) {
        Message(QStringLiteral("No Image Found."));
        HideCursor();
    }
    return true;
}

// Finds the largest centred part of the image that has the view's proportions. False, with crop
// untouched, for images under 10 pixels a side, an empty view, or a portrait image on a landscape
// view and the reverse; a square counts as both.
bool TFSlideShow::CropToFitRect(int32_t iw, int32_t ih, int32_t vw, int32_t vh, QRect& crop)
{
    if (iw < 10 || ih < 10 || vw <= 0 || vh <= 0)
        return false;
    const bool sameOrientation = (vw >= vh && iw >= ih) || (vw <= vh && iw <= ih);
    if (!sameOrientation)
        return false;
    const double r = double(vw) / vh;
    int32_t cw, ch;
    // The image is wider than the view, so the sides are cut: 4000 x 2000 on 1920 x 1080 keeps
    // 3556 x 2000 from x = 222. Otherwise top and bottom are cut: 4000 x 3000 keeps 4000 x 2250
    // from y = 375.
    if (r < double(iw) / ih) {
        cw = std::max(1, int32_t(std::nearbyint(r * ih)));
        ch = ih;
    } else {
        cw = iw;
        ch = std::max(1, int32_t(std::nearbyint(iw / r)));
    }
    crop = QRect((iw - cw) / 2, (ih - ch) / 2, cw, ch);
    return true;
}

// Copies the viewer's picture into the view and finishes it there. Several stages are guarded
// separately, so a failed colour transform or parameter copy still leaves a slide to show.
void TFSlideShow::ShowSlide()
{
    const TProgramSettings* s = settings_;
    if (options_.UseEffects) {
        GuardHandler(lcViewer(), "slide show: transition", [&] {
            // Has to come before the view's bitmap is replaced below; the transition itself is
            // started at the very end.
            view_->PrepareTransition();
        });
    }
    TIEBitmap* src = source_->Bitmap();
    TIEBitmap* slide = view_->GetIEBitmap();
    if (!src || !slide)
        return;
    GuardHandler(lcViewer(), "slide show: the slide's picture", [&] {
        slide->Assign(src);
        // Colour correction is applied only on the window's own thread and to pictures larger than
        // one pixel each way.
        if (IEColorManagementOn && MonitorProfilesEnabled && QThread::currentThread() == thread() &&
            slide->Width() > 1 && slide->Height() > 1)
            ApplyColorTransformToIEBitmap(*slide, GetMonitorColorProfile(this), false);
    });
    GuardHandler(lcViewer(), "slide show: the slide's parameters", [&] {
        if (TIOParamsVals* params = source_->Params())
            view_->GetIO()->AssignParams(*params);
        slideFile_ = source_->CurrentFile();
    });
    const int vw = view_->GetClientWidthExt(), vh = view_->GetClientHeightExt();
    // Cropped before any scaling, so that the scaled slide has the proportions of the screen and
    // fills it.
    if (s && s->SS_Stretch && s->SS_CropToFit) {
        QRect crop;
        if (CropToFitRect(slide->Width(), slide->Height(), vw, vh, crop))
            CropBitmap24(*slide, crop);
    }
    if (s && (s->SS_UseText || s->SS_UseSN)) {
        // The caption is placed in image pixels: the slide is brought to the screen's size first
        // unless it already fits and is not to be stretched.
        const bool fits = src->Width() <= vw && src->Height() <= vh;
        if ((!fits || s->SS_Stretch) && slide->Width() > 0 && slide->Height() > 0 && vw > 0 && vh > 0) {
            const TResampleFilter filter = s->SS_Smooth ? (options_.Host ? options_.Host->GetZoomFilter() : rfFastLinear) : rfNone;
            int nw, nh;
            // The side that exceeds the view more sets the scale: 4000 x 3000 on 1920 x 1080 gives
            // 2.08 against 2.78, so the height becomes 1080 and the width 1440.
            if (double(slide->Width()) / vw > double(slide->Height()) / vh) {
                nw = vw;
                nh = std::max(1, int(std::nearbyint(double(slide->Height()) * vw / slide->Width())));
            } else {
                nh = vh;
                nw = std::max(1, int(std::nearbyint(double(slide->Width()) * vh / slide->Height())));
            }
            // The view may go without a filter, but scaling needs one, so rfNone becomes nearest
            // neighbour.
            ResampleInPlace(*slide, nw, nh, filter == rfNone ? rfNearest : filter);
        }
        TCaptionSource cs;
        cs.UseSN = s->SS_UseSN;
        cs.UseText = s->SS_UseText;
        // In a random show the number is the position in the shuffled order, so the caption still
        // counts upwards from slide to slide.
        if (options_.RandomOrder) {
            cs.Number = orderPos_ + 1;
            cs.Total = int(imageOrder_.size());
        } else {
            cs.Number = source_->CurrentIndex() + 1;
            cs.Total = source_->Count();
        }
        if (TIOParamsVals* params = source_->Params()) {
            cs.FileType = params->FILETYPE;
            cs.ExifDateTimeOriginal = params->EXIF_DATETIMEORIGINAL;
        }
        cs.ArchiveMode = source_->ArchiveMode();
        cs.SlideFile = slideFile_;
        cs.CurrentFileTime = source_->CurrentFileTime();
        // Drawn after scaling, so the text keeps its size whatever the picture's resolution. The
        // result is not checked: without a caption the slide is shown as it is.
        caption_.DrawCaptionLayer(cs, *slide);
    }
    view_->Update();
    lastEffect_ = 0;
    if (options_.UseEffects && !effectNumbers_.empty()) {
        // Two steps: effectPos_ picks an entry of the shuffled order, which picks the effect. The
        // position wraps round, so the same shuffled sequence repeats throughout the show.
        const int e = effectNumbers_[effectOrder_[effectPos_]];
        effectPos_ = (effectPos_ + 1) % int(effectNumbers_.size());
        lastEffect_ = e;
        view_->RunTransition(EffectToTransition(e), SlideTransitionDuration(e, s ? s->SS_TransitionalTime : 0));
    }
}

// Other buttons than the left one are ignored. In a show stepped by hand there is nothing to
// pause, so a click asks for the next slide.
void TFSlideShow::TogglePause(Qt::MouseButton button)
{
    if (button != Qt::LeftButton)
        return;
    idleTicks_ = 0;
    moveCount_ = 0;
    if (!playing_) {
        RequestNext();
        return;
    }
    // While a step waits for its picture the timer rests, yet the show is playing.
    if ((timer_->Interval() != 0 || stepBusy_) && !paused_) {
        // If a step is waiting for its picture, it still completes; FinishStep sees paused_ and
        // leaves the timer at rest.
        timer_->SetInterval(0);
        paused_ = true;
        pausePanel_->show();
        pausePanel_->raise();
        music_->Pause();
        ShowCursor();
    } else {
        // Resuming steps on after the short interval instead of giving the current slide its full
        // delay again.
        timer_->SetInterval(kStepInterval);
        paused_ = false;
        pausePanel_->hide();
        music_->Resume();
        HideCursor();
    }
}

// Like resuming in TogglePause, but the music is not touched: paused music stays paused while the
// pictures go on. Called for a press on the pause panel itself, beside its buttons.
void TFSlideShow::ResumePicturesOnly()
{
    idleTicks_ = 0;
    moveCount_ = 0;
    timer_->SetInterval(kStepInterval);
    paused_ = false;
    pausePanel_->hide();
    HideCursor();
}

void TFSlideShow::CloseShow()
{
    if (ended_)
        return;
    // Set before close(), whose closeEvent then skips its own clean-up, so OnEnded is called once.
    ended_ = true;
    ShowCursor();
    timer_->SetInterval(0);
    cursorTimer_->stop();
    music_->Stop();
    if (keepAwake_)
        keepAwake_->Release();
    close();
    if (OnEnded)
        OnEnded();
}

// Does the clean-up of CloseShow for a window that is closed in some other way, for instance by
// the window manager.
void TFSlideShow::closeEvent(QCloseEvent* event)
{
    if (!ended_) {
        ended_ = true;
        timer_->SetInterval(0);
        cursorTimer_->stop();
        music_->Stop();
        if (keepAwake_)
            keepAwake_->Release();
        unsetCursor();
        if (OnEnded)
            OnEnded();
    }
    event->accept();
}

// The viewport covers the window and can have a cursor of its own, so both are set.
void TFSlideShow::HideCursor()
{
    setCursor(Qt::BlankCursor);
    view_->viewport()->setCursor(Qt::BlankCursor);
}

void TFSlideShow::ShowCursor()
{
    setCursor(Qt::ArrowCursor);
    view_->viewport()->setCursor(Qt::ArrowCursor);
}

void TFSlideShow::CursorTimerTimer()
{
    // A paused show and an open message need the pointer, so idle time is not counted during
    // either.
    if (messageShown_ || paused_)
        return;
    // Counts up to 3 and starts over after hiding, so the pointer is hidden again every three idle
    // seconds.
    idleTicks_ = std::min(idleTicks_ + 1, 3);
    if (idleTicks_ == 3) {
        HideCursor();
        idleTicks_ = 0;
        moveCount_ = 0;
    }
}

// Events without a real change of position are ignored, and it takes five moves before the pointer
// appears, so a slight knock on the mouse does not bring it up. The count starts again whenever
// the pointer is hidden by the cursor timer.
void TFSlideShow::ShowCursorOnMove(const QPoint& globalPos)
{
    if (globalPos == lastMousePos_)
        return;
    lastMousePos_ = globalPos;
    if (++moveCount_ >= 5) {
        ShowCursor();
        idleTicks_ = 0;
        moveCount_ = 0;
    }
}

void TFSlideShow::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        CloseShow();
        break;
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_PageUp:
        RequestPrevious();
        break;
    case Qt::Key_Right:
    case Qt::Key_Down:
    case Qt::Key_PageDown:
        RequestNext();
        break;
    case Qt::Key_Space:
        if (playing_)
            TogglePause(Qt::LeftButton);
        else
            RequestNext();
        break;
    default:
        // Keys without a meaning here go to the base class, which decides whether they are
        // accepted; hence the return before accept().
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

// Middle closes at once and left toggles the pause. The right button does nothing on the press, as
// mouseReleaseEvent closes the show when it is let go.
bool TFSlideShow::HandleMouseDown(Qt::MouseButton button)
{
    if (button == Qt::MiddleButton) {
        CloseShow();
        return true;
    }
    TogglePause(button);
    return button == Qt::LeftButton;
}

void TFSlideShow::mousePressEvent(QMouseEvent* event) { HandleMouseDown(event->button()); }

void TFSlideShow::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton)
        CloseShow();
}

// The first press of the double click has already toggled the pause. In a show stepped by hand
// quick clicks are common, so there a double click does not close it.
void TFSlideShow::mouseDoubleClickEvent(QMouseEvent*)
{
    if (playing_)
        CloseShow();
}

void TFSlideShow::mouseMoveEvent(QMouseEvent* event) { ShowCursorOnMove(event->globalPosition().toPoint()); }

void TFSlideShow::wheelEvent(QWheelEvent* event)
{
    if (event->angleDelta().y() > 0)
        RequestPrevious();
    else
        RequestNext();
    event->accept();
}

// Lets this window act on events that reach the view's viewport or the pause panel. Returning true
// consumes the event, so the view does not also react to clicks, wheel or keys in its own way.
bool TFSlideShow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == pausePanel_ && event->type() == QEvent::MouseButtonPress) {
        ResumePicturesOnly();
        return true;
    }
    if (watched == view_->viewport()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            HandleMouseDown(static_cast<QMouseEvent*>(event)->button());
            return true;
        case QEvent::MouseButtonRelease:
            mouseReleaseEvent(static_cast<QMouseEvent*>(event));
            return true;
        case QEvent::MouseButtonDblClick:
            mouseDoubleClickEvent(static_cast<QMouseEvent*>(event));
            return true;
        case QEvent::MouseMove:
            ShowCursorOnMove(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
            // Movement is noted but passed on, unlike the other events handled here.
            return false;
        case QEvent::Wheel:
            wheelEvent(static_cast<QWheelEvent*>(event));
            return true;
        case QEvent::KeyPress:
            keyPressEvent(static_cast<QKeyEvent*>(event));
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

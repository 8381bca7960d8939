#include "viewer/display/GifPicture.h"

#include "viewer/ViewerLog.h"
#include "viewer/loading/AnimatedGifDecode.h"
#include "viewer/loading/WorkerLane.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The pictures composed ahead: a moment of the animation, in bytes enough for a few of a large
// one, whatever its number of frames. A request asks for a quarter at most, so that the next
// picture is not long in coming.
constexpr int64_t kAheadBytes = int64_t(32) << 20;
constexpr size_t kAheadPictures = 32;
// A picture shown later than this after it was due (the machine was busy) moves the clock on
// rather than hurrying the pictures after it.
constexpr int64_t kLateMs = 100;

int64_t BytesOf(const TGIFComposedFrame& frame) { return int64_t(frame.canvas.Pixels.size()) * 4; }

}  // namespace

struct TGifPicture::TBatch {
    std::vector<TGIFComposedFrame> frames;
    bool ended = false;
};

TGifPicture::TGifPicture(QWidget* parent) : QWidget(parent)
{
    timer_.setSingleShot(true);
    // A frame's time is kept to the millisecond, not to a twentieth of its delay.
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &TGifPicture::ShowDue);
    clock_.start();
    pool_.setMaxThreadCount(1);
    lane_ = std::make_unique<TWorkerLane>(&pool_, "animated GIF");
}

TGifPicture::~TGifPicture()
{
    lane_.reset();
}

void TGifPicture::SetAnimation(std::shared_ptr<TGifAnimation> animation)
{
    timer_.stop();
    lane_->Cancel();
    requested_ = false;
    waiting_.clear();
    waitingBytes_ = 0;
    current_.reset();
    shown_ = nullptr;
    playRect_ = QRect();
    // What the worker still holds of the last animation goes with its job.
    animation_ = std::move(animation);
    natural_ = QSize();
    ended_ = false;
    if (animation_) {
        shown_ = &animation_->first;
        natural_ = QSize(shown_->canvas.Width, shown_->canvas.Height);
        startMs_ = clock_.elapsed() - shown_->timeMs;
        RequestPictures();
    }
    update();
}

void TGifPicture::Restart()
{
    if (!animation_)
        return;
    timer_.stop();
    lane_->Cancel();
    requested_ = false;
    waiting_.clear();
    waitingBytes_ = 0;
    current_.reset();
    // The first picture is at hand: it shows while the worker starts the next round.
    shown_ = &animation_->first;
    startMs_ = clock_.elapsed();
    ended_ = false;
    RequestPictures(true);
    update();
}

void TGifPicture::RequestPictures(bool restart)
{
    // A cancelled job may still be winding down on the worker: the lane runs this request after
    // it, so only a request of this animation's own that is not yet answered holds this one back.
    if (!animation_ ||
        (!restart && (ended_ || requested_ || waitingBytes_ >= kAheadBytes / 2 || waiting_.size() >= kAheadPictures / 2)))
        return;
    requested_ = true;
    const int64_t room = std::min(kAheadBytes - waitingBytes_, kAheadBytes / 4);
    const size_t count = std::min(kAheadPictures - waiting_.size(), kAheadPictures / 4);
    auto batch = std::make_shared<TBatch>();
    lane_->Request(
        [animation = animation_, batch, room, count, restart](const std::atomic<bool>& abort) {
            TGIFFrameSource& source = *animation->source;
            bool more = true;
            if (restart) {
                source.Restart();
                TGIFComposedFrame first;  // the picture shown already
                more = source.Next(first);
            }
            int64_t bytes = 0;
            while (more && !abort.load() && (batch->frames.empty() || (bytes < room && batch->frames.size() < count))) {
                TGIFComposedFrame frame;
                more = source.Next(frame);
                if (more) {
                    bytes += BytesOf(frame);
                    batch->frames.push_back(std::move(frame));
                }
            }
            batch->ended = !more;
            const std::string error = source.Error();
            if (!error.empty() && !animation->errorLogged) {
                animation->errorLogged = true;
                qCWarning(lcViewer, "animated GIF %s: %s", animation->name.c_str(), error.c_str());
            }
        },
        [this, batch] { TakeBatch(*batch); });
}

void TGifPicture::TakeBatch(TBatch& batch)
{
    requested_ = false;
    for (TGIFComposedFrame& frame : batch.frames) {
        waitingBytes_ += BytesOf(frame);
        waiting_.push_back(std::move(frame));
    }
    ended_ = ended_ || batch.ended;
    ShowDue();
}

void TGifPicture::ShowDue()
{
    timer_.stop();
    const int64_t now = clock_.elapsed();
    bool changed = false;
    while (!waiting_.empty() && startMs_ + waiting_.front().timeMs <= now) {
        const int64_t late = now - (startMs_ + waiting_.front().timeMs);
        if (late > kLateMs)
            startMs_ += late;
        waitingBytes_ -= BytesOf(waiting_.front());
        current_ = std::make_unique<TGIFComposedFrame>(std::move(waiting_.front()));
        waiting_.pop_front();
        shown_ = current_.get();
        changed = true;
    }
    if (changed)
        update();
    if (!waiting_.empty())
        timer_.start(int(std::clamp<int64_t>(startMs_ + waiting_.front().timeMs - now, 0, INT32_MAX)));
    RequestPictures();
}

void TGifPicture::SetStretch(bool stretch)
{
    if (stretch != stretch_) {
        stretch_ = stretch;
        update();
    }
}

void TGifPicture::SetProportional(bool proportional)
{
    if (proportional != proportional_) {
        proportional_ = proportional;
        update();
    }
}

int32_t TGifPicture::ActiveFrame() const { return shown_ ? shown_->index : -1; }

QRect TGifPicture::DestRect() const
{
    const QSize natural = NaturalSize();
    if (natural.isEmpty())
        return {};
    QSize size = natural;
    if (stretch_)
        size = proportional_ ? natural.scaled(this->size(), Qt::KeepAspectRatio) : this->size();
    // Centred, as the control is designed.
    return QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
}

void TGifPicture::paintEvent(QPaintEvent*)
{
    if (!shown_)
        return;
    const QRect rect = DestRect();
    if (rect.isEmpty())
        return;
    // Another rectangle starts the animation again at its first frame.
    if (rect != playRect_) {
        if (playRect_.isValid())
            Restart();
        playRect_ = rect;
    }
    const TGIFCanvas& canvas = shown_->canvas;
    if (canvas.Pixels.empty())
        return;
    const QImage frame(reinterpret_cast<const uchar*>(canvas.Pixels.data()), canvas.Width, canvas.Height,
                       canvas.Width * 4, QImage::Format_ARGB32);
    QPainter p(this);
    p.drawImage(rect, frame);
}

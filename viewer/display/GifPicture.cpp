#include "viewer/display/GifPicture.h"

#include "codecs/AnimatedGifImage.h"
#include "codecs/AnimatedGifPainter.h"

#include <QImage>
#include <QPainter>

TGifPicture::TGifPicture(QWidget* parent) : QWidget(parent)
{
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &TGifPicture::StepPainter);
    clock_.start();
}

TGifPicture::~TGifPicture() { StopPainter(); }

void TGifPicture::SetGraphic(std::shared_ptr<TGIFImage> image)
{
    StopPainter();
    still_.reset();
    image_ = std::move(image);
    natural_ = QSize();
    if (image_) {
        const TGIFRect area = GifCanvasArea(*image_, image_->Width(), image_->Height(), image_->AnimationOptions);
        natural_ = QSize(area.Width(), area.Height());
    }
    update();
}

void TGifPicture::Restart()
{
    StopPainter();
    update();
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

int32_t TGifPicture::ActiveFrame() const { return painter_ ? painter_->ActiveFrame : -1; }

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

void TGifPicture::StopPainter()
{
    timer_.stop();
    painter_.reset();
    painterRect_ = QRect();
}

void TGifPicture::StartPainter(const QRect& rect)
{
    StopPainter();
    // The frames are composed at the image's own size and scaled only when shown; the painter
    // keeps the same part of the screen as NaturalSize.
    painter_ = std::make_unique<TGIFPainter>(image_.get(), image_->Width(), image_->Height(), image_->AnimationOptions);
    painterRect_ = rect;
    StepPainter();
}

void TGifPicture::StepPainter()
{
    if (!painter_)
        return;
    const int32_t wait = painter_->Step(clock_.elapsed());
    if (wait >= 0)
        timer_.start(wait);
    update();
}

void TGifPicture::paintEvent(QPaintEvent*)
{
    if (!image_ || image_->Empty())
        return;
    const QRect rect = DestRect();
    if (rect.isEmpty())
        return;
    const TGIFCanvas* canvas = nullptr;
    const bool animate = image_->Count() >= 2 && (image_->AnimationOptions & aoPlayFrames);
    if (animate) {
        // Another rectangle starts the animation again at its first frame.
        if (!painter_ || rect != painterRect_)
            StartPainter(rect);
        canvas = painter_ ? &painter_->Target() : nullptr;
    } else {
        if (!still_) {
            still_ = std::make_unique<TGIFCanvas>();
            still_->Resize(natural_.width(), natural_.height(), 0);
            DrawStillFrame(*image_, *still_, TGIFRect{0, 0, image_->Width(), image_->Height()});
        }
        canvas = still_.get();
    }
    if (!canvas || canvas->Pixels.empty())
        return;
    const QImage frame(reinterpret_cast<const uchar*>(canvas->Pixels.data()), canvas->Width, canvas->Height,
                       canvas->Width * 4, QImage::Format_ARGB32);
    QPainter p(this);
    p.drawImage(rect, frame);
}

/*
 * Turns a GIF stream into a sequence of composed pictures with time stamps. It drives a
 * TGIFPainter on a clock of its own, nowMs_, which jumps ahead by each wait that Step answers, so
 * nothing really sleeps. The painted event tells Next which frame a Step drew.
 */
#include "codecs/AnimatedGifSource.h"

#include "codecs/GifCodec.h"

#include <limits>
#include <new>

TGIFFrameSource::TGIFFrameSource(std::unique_ptr<TStream> stream, uint16_t options, int64_t pixelBudget)
    : options_(options)
{
    image_.LoadProgressive(std::move(stream), pixelBudget);
    image_.AnimationOptions = options;
    // A screen too large to compose whole is composed as far as its frames reach: all of them.
    if (int64_t(image_.Width()) * image_.Height() > kGifScreenPixelsAlways)
        image_.HasFrame(std::numeric_limits<int32_t>::max());
    if (!image_.HasFrame(0))
        throw GIFException(image_.ReadError().empty() ? "the file holds no frame" : image_.ReadError());
    // Set before StartPainter, because the painter copies the handlers when it is built.
    image_.OnFramePainted = [this](TGIFPainter* painter) { painted_ = painter->ActiveFrame; };
    StartPainter();
    width_ = painter_->Target().Width;
    height_ = painter_->Target().Height;
    if (width_ <= 0 || height_ <= 0)
        throw GIFException("frames too large to compose");
}

TGIFFrameSource::~TGIFFrameSource()
{
    // The painter detaches itself from image_, so it has to go first.
    painter_.reset();
}

void TGIFFrameSource::StartPainter()
{
    painter_.reset();
    painter_ = std::make_unique<TGIFPainter>(&image_, image_.Width(), image_.Height(), options_);
    nowMs_ = 0;
}

void TGIFFrameSource::Restart()
{
    error_.clear();
    StartPainter();
}

std::string TGIFFrameSource::Error() const
{
    return error_.empty() ? image_.ReadError() : error_;
}

bool TGIFFrameSource::Next(TGIFComposedFrame& out)
{
    if (!painter_)
        return false;
    painted_ = -1;
    try {
        for (;;) {
            // Each picture is taken when it is due, so the painter's waits are the frames' delays.
            const int32_t wait = painter_->Step(nowMs_);
            if (painted_ >= 0) {
                out.index = painted_;
                out.timeMs = nowMs_;
                out.canvas = painter_->Target();
                // A negative wait can come with the last picture, which is still delivered; the
                // following call then returns false.
                if (wait >= 0)
                    nowMs_ += wait;
                return true;
            }
            if (wait < 0)
                return false;
            nowMs_ += wait;
        }
    } catch (const GIFException& e) {
        error_ = e.what();
    } catch (const std::bad_alloc&) {
        error_ = "out of memory";
    }
    // After an error Next keeps returning false until Restart builds a new painter.
    painter_.reset();
    return false;
}

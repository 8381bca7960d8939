#include "viewer/loading/AnimatedGifDecode.h"

#include "codecs/AnimatedGifImage.h"
#include "imaging/TIOParamsVals.h"
#include "io/IEFormats.h"
#include "platform/core/Streams.h"
#include "platform/qt/ErrorGuards.h"
#include "viewer/ViewerLog.h"

#include <functional>
#include <new>

namespace {

// The options the viewer plays its animations with: threaded, masked, playing, repeating
// forever, painted on target, reset on repeat.
constexpr uint16_t kViewerAnimationOptions = 223;

// Thrown from the reader's progress report to stop it between two frames.
class EAnimationStopped : public EPlinderError {
public:
    EAnimationStopped() : EPlinderError("animation read stopped") {}
};

// keepPartial: frames read before a failure are kept (an archive member); otherwise a failure
// gives nothing.
std::shared_ptr<TGIFImage> Decode(const std::atomic<bool>& abort, bool keepPartial,
                                  const std::function<void(TGIFImage&)>& load)
{
    auto image = std::make_shared<TGIFImage>();
    image->OnProgress = [&abort](const void*, TGIFProgressStage, int32_t) {
        if (abort.load())
            throw EAnimationStopped();
    };
    bool complete = false;
    try {
        load(*image);
        complete = true;
    } catch (const EAnimationStopped&) {
        return nullptr;
    } catch (const EPlinderError& e) {
        LogCaughtError(lcViewer(), "animated GIF", e);
    } catch (const std::bad_alloc& e) {
        LogCaughtError(lcViewer(), "animated GIF", e);
    }
    image->OnProgress = nullptr;
    if ((!complete && !keepPartial) || image->Empty() || abort.load())
        return nullptr;
    image->SetAnimationOptions(kViewerAnimationOptions);
    return image;
}

}  // namespace

bool IsAnimatedGif(const TIOParamsVals& params)
{
    return params.FILETYPE == ioGIF && params.GIF_IMAGECOUNT > 1;
}

std::shared_ptr<TGIFImage> DecodeAnimatedGif(const std::filesystem::path& file, const std::atomic<bool>& abort)
{
    return Decode(abort, false, [&](TGIFImage& image) { image.LoadFromFile(file); });
}

std::shared_ptr<TGIFImage> DecodeAnimatedGifFromStream(TStream& stream, const std::atomic<bool>& abort)
{
    return Decode(abort, true, [&](TGIFImage& image) {
        stream.SetPosition(0);
        image.LoadFromStream(stream);
    });
}

/*
 * Opens a GIF from a file or from bytes in memory and composes its first frame, giving the caller
 * a ready animation or null. The two decode functions differ only in the stream they make; the
 * shared Open calls that maker, logs a failed read or lack of memory, and returns null. An abort
 * also gives null, but logs nothing.
 */
#include "viewer/loading/AnimatedGifDecode.h"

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

// A memory stream over bytes that it keeps alive.
class TSharedBytesStream : public TCustomMemoryStream {
public:
    // The base is built before bytes_, so it takes the address and size while bytes still holds
    // them; only then is the pointer moved.
    explicit TSharedBytesStream(std::shared_ptr<TMemoryStream> bytes)
        : TCustomMemoryStream(bytes->Memory(), bytes->Size()), bytes_(std::move(bytes))
    {
    }

private:
    std::shared_ptr<TMemoryStream> bytes_;
};

std::shared_ptr<TGifAnimation> Open(const std::function<std::unique_ptr<TStream>()>& open, const std::string& name,
                                    const std::atomic<bool>& abort)
{
    if (abort.load())
        return nullptr;
    auto animation = std::make_shared<TGifAnimation>();
    animation->name = name;
    const std::string where = "animated GIF " + name;
    try {
        // The stream is made inside the try, so an EPlinderError from opening is logged like one
        // from decoding.
        animation->source = std::make_unique<TGIFFrameSource>(open(), kViewerAnimationOptions);
        if (!animation->source->Next(animation->first)) {
            const std::string why = animation->source->Error();
            qCWarning(lcViewer, "%s: %s", where.c_str(), why.empty() ? "no frame could be drawn" : why.c_str());
            return nullptr;
        }
    } catch (const EPlinderError& e) {
        LogCaughtError(lcViewer(), where.c_str(), e);
        return nullptr;
    } catch (const std::bad_alloc& e) {
        LogCaughtError(lcViewer(), where.c_str(), e);
        return nullptr;
    }
    // Next is not given the flag, so a stop set during composing takes effect only here.
    if (abort.load())
        return nullptr;
    return animation;
}

}  // namespace

bool IsAnimatedGif(const TIOParamsVals& params)
{
    return params.FILETYPE == ioGIF && params.GIF_IMAGECOUNT > 1;
}

std::shared_ptr<TGifAnimation> DecodeAnimatedGif(const std::filesystem::path& file, const std::atomic<bool>& abort)
{
    // Capturing by reference is enough: Open calls the lambda before it returns and does not keep
    // it.
    return Open([&] { return std::make_unique<TBufferedReadStream>(std::make_unique<TFileStream>(file, fmOpenRead)); },
                file.string(), abort);
}

std::shared_ptr<TGifAnimation> DecodeAnimatedGifFromStream(std::shared_ptr<TMemoryStream> member,
                                                           const std::string& name, const std::atomic<bool>& abort)
{
    // Checked first, as the stream's constructor dereferences the pointer.
    if (!member)
        return nullptr;
    return Open([&] { return std::make_unique<TSharedBytesStream>(member); }, name, abort);
}

// The least image control of the imaging core: a picture held as a platform bitmap. It has no
// drawing of its own (the Qt side shows the bitmap); what the I/O component needs of it is the
// bitmap, a way to say the pixels changed, and a notice when the control goes away.
#pragma once

#include <functional>
#include <memory>
#include <vector>

class TBitmap;

// Kept out of the global namespace so that other code may use the short name for its own
// types; the using-declaration below gives includers the usual name.
namespace IEControls {

class TImage;

// Called once when the image is being destroyed, before its picture is freed.
using TFreeNotifyEvent = std::function<void(TImage* Sender)>;
struct TImageFreeNotification {
    TFreeNotifyEvent Event;
};

class TImage {
public:
    TImage();
    // Tells every observer first, then frees the picture.
    virtual ~TImage();
    TImage(const TImage&) = delete;
    TImage& operator=(const TImage&) = delete;

    // The picture's bitmap, owned by the image; never nullptr.
    TBitmap* Bitmap() { return bitmap_.get(); }

    // Marks the picture modified and fires OnChange (the control repaints from it).
    void Modified();
    std::function<void(TImage* Sender)> OnChange;

    // Asks for a notice when the image goes away; the registration is owned by the image.
    TImageFreeNotification* FreeNotification(TFreeNotifyEvent event);
    void RemoveFreeNotification(TImageFreeNotification* registration);

private:
    std::unique_ptr<TBitmap> bitmap_;
    std::vector<std::unique_ptr<TImageFreeNotification>> notifications_;
};

}  // namespace IEControls

using IEControls::TImage;

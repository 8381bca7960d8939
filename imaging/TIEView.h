// The part of the image view that the imaging core talks to. The Qt view derives from it;
// the core never sees a widget. Also home of the view unit's process-wide resolution values.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TIEBitmap;
class TBitmap;

// Default image resolution (pixels per inch, both 300) used when a file states none and by
// writers when a record holds 0. Defined in TIEView.cpp.
extern int32_t IEDefaultDpiX;
extern int32_t IEDefaultDpiY;
// The screen's pixels per inch, horizontal and vertical (96 until the user interface reads the
// screen at start). Imaging annotations scale their text marks by them.
extern int32_t IEScreenLogPixelsX;
extern int32_t IEScreenLogPixelsY;

class TIEView;

// Called with Destroying false whenever the view's bitmap changes, and with true when the
// view goes away.
using TIEBitmapChangeEvent = std::function<void(TIEView* Sender, bool Destroying)>;

// One registration of a bitmap-change callback; owned by the view's list.
struct TIEBitmapChangeRegistration {
    TIEBitmapChangeEvent Event;
};

class TIEView {
public:
    TIEView() = default;
    TIEView(const TIEView&) = delete;
    TIEView& operator=(const TIEView&) = delete;

    // Tells every registered callback that the view is going and frees the registrations.
    virtual ~TIEView()
    {
        auto list = std::move(fBitmapChangeEvents);
        for (auto& r : list)
            if (r && r->Event)
                r->Event(this, true);
    }

    // The image the view displays (its current layer's bitmap), or nullptr.
    virtual TIEBitmap* GetIEBitmap() = 0;
    // The platform bitmap holding the image in legacy-bitmap mode, else nullptr.
    virtual TBitmap* GetBitmap() = 0;
    // Recomputes fit, zoom, offsets and scroll limits and repaints.
    virtual void Update() = 0;
    // Fires the view's image-change event.
    virtual void ImageChange() = 0;

    TIEBitmapChangeRegistration* RegisterBitmapChangeEvent(TIEBitmapChangeEvent event)
    {
        fBitmapChangeEvents.push_back(std::make_unique<TIEBitmapChangeRegistration>());
        fBitmapChangeEvents.back()->Event = std::move(event);
        return fBitmapChangeEvents.back().get();
    }

    void RemoveBitmapChangeEvent(TIEBitmapChangeRegistration* registration)
    {
        std::erase_if(fBitmapChangeEvents, [&](const auto& r) { return r.get() == registration; });
    }

    // Callbacks may remove their own registration while being called: iterate over a snapshot.
    void CallBitmapChangeEvents()
    {
        std::vector<TIEBitmapChangeRegistration*> snapshot;
        for (auto& r : fBitmapChangeEvents)
            snapshot.push_back(r.get());
        for (auto* r : snapshot) {
            const bool alive = std::any_of(fBitmapChangeEvents.begin(), fBitmapChangeEvents.end(),
                                           [&](const auto& x) { return x.get() == r; });
            if (alive && r->Event)
                r->Event(this, false);
        }
    }

    // Image resolution; 0 leaves a direction unchanged.
    virtual void SetDpi(int32_t dpiX, int32_t dpiY)
    {
        SetDpiX(dpiX);
        SetDpiY(dpiY);
    }
    virtual void SetDpiX(int32_t value)
    {
        if (value != 0)
            fDpiX = value;
    }
    virtual void SetDpiY(int32_t value)
    {
        if (value != 0)
            fDpiY = value;
    }
    int32_t DpiX() const { return fDpiX; }
    int32_t DpiY() const { return fDpiY; }

    // Background colour, a platform colour value (red in the low byte).
    uint32_t Background() const { return fBackground; }
    virtual void SetBackground(uint32_t colour) { fBackground = colour; }

protected:
    // Atomic: a background load hands the file's resolution to the view from its own thread
    // while the view's thread reads it.
    std::atomic<int32_t> fDpiX{IEDefaultDpiX};
    std::atomic<int32_t> fDpiY{IEDefaultDpiY};
    uint32_t fBackground = 0;  // black until the view sets its own
    std::vector<std::unique_ptr<TIEBitmapChangeRegistration>> fBitmapChangeEvents;
};

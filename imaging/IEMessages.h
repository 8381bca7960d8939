// Messages from the imaging core to views. The core has no event loop of its own: the Qt side
// installs IEPostMessageHook, which queues the message for the view's (user-interface) thread.
#pragma once

#include <atomic>
#include <cstdint>

class TIEView;

// Message numbers, as the components exchange them.
constexpr int32_t IEM_UPDATE = 8024;         // an asynchronous load finished: refresh the view
constexpr int32_t IEM_DSHOWNEWFRAME = 8025;  // a video source delivered a frame
constexpr int32_t IEM_DSHOWEVENT = 8026;     // a video source reported an event

using TIEPostMessageHook = void (*)(TIEView* target, int32_t message, intptr_t wParam, intptr_t lParam);
inline std::atomic<TIEPostMessageHook> IEPostMessageHook{nullptr};

// Queues the message for target through the installed hook; false when none is installed.
inline bool IEPostViewMessage(TIEView* target, int32_t message, intptr_t wParam = 0, intptr_t lParam = 0)
{
    TIEPostMessageHook hook = IEPostMessageHook.load();
    if (hook == nullptr)
        return false;
    hook(target, message, wParam, lParam);
    return true;
}

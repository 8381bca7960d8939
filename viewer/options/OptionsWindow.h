// The settings window, opened at a page. Implemented by ViewerOptions.h.
#pragma once

#include <cstdint>

class TOptionsWindow {
public:
    virtual void ShowOptions(int32_t page) = 0;

protected:
    ~TOptionsWindow() = default;
};

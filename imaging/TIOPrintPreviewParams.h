// The print window's choices for one image: margins and picture size in inches, where the
// picture sits on the page and how it is sized. The image I/O component keeps one for its window;
// the printing itself takes these values as arguments.
#pragma once

#include <cstdint>

struct TIOPrintPreviewParams {
    double MarginLeft = 1.0;
    double MarginTop = 1.0;
    double MarginRight = 1.0;
    double MarginBottom = 1.0;
    int32_t Position = 4;  // interpreted by the print window
    int32_t Size = 1;      // interpreted by the print window
    double Width = 6.0;
    double Height = 4.0;
    double Gamma = 1.0;
};

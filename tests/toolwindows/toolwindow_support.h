// Shared set-up of the editing-window tests: the offscreen application and a viewer frame
// showing a generated picture.
#pragma once

#include <QApplication>

#include <cstdint>
#include <memory>

#include "imaging/TIEBitmap.h"
#include "support/qt_app.h"
#include "viewer/ViewerFrame.h"
#include "views/ImageView.h"

namespace tooltest {

// A 24-bit picture whose pixel (x, y) is (x mod 256, y mod 256, (x + y) mod 256).
inline void FillPattern(TIEBitmap* b, int32_t w, int32_t h)
{
    b->Allocate(w, h, ie24BGR);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            TRGB* p = b->PixelRGBAddress(x, y);
            p->r = uint8_t(x);
            p->g = uint8_t(y);
            p->b = uint8_t(x + y);
        }
}

struct Frame {
    std::unique_ptr<TFImageViewer> viewer;
    explicit Frame(int32_t w, int32_t h)
    {
        plindertest::EnsureApp();
        viewer = std::make_unique<TFImageViewer>(nullptr);
        viewer->resize(800, 600);
        FillPattern(viewer->VaruzIr->GetIEBitmap(), w, h);
        viewer->VaruzIr->Update();
    }
    TIEBitmap* Bitmap() const { return viewer->VaruzIr->GetIEBitmap(); }
};

}  // namespace tooltest

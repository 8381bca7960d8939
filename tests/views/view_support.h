// Shared set-up of the view tests: the offscreen application, test pictures and views of a
// known client size.
#pragma once

#include <QApplication>
#include <QImage>

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "imaging/TIEBitmap.h"
#include "support/qt_app.h"
#include "views/ImageView.h"

namespace viewtest {

using plindertest::EnsureApp;

// A colour that differs for every (x, y) of a small picture.
inline TRGB PatternPixel(int32_t x, int32_t y)
{
    return TRGB{uint8_t((x * 7 + y * 13) & 0xFF), uint8_t(y & 0xFF), uint8_t(x & 0xFF)};
}

inline std::unique_ptr<TIEBitmap> PatternBitmap(int32_t w, int32_t h)
{
    auto b = std::make_unique<TIEBitmap>();
    b->Allocate(w, h, ie24BGR);
    for (int32_t y = 0; y < h; ++y) {
        auto* row = static_cast<TRGB*>(b->Scanline(y));
        for (int32_t x = 0; x < w; ++x)
            row[x] = PatternPixel(x, y);
    }
    return b;
}

inline uint32_t Rgb(const TRGB& p)
{
    return 0xFF000000u | uint32_t(p.r) << 16 | uint32_t(p.g) << 8 | p.b;
}

// A shown, frameless top-level view whose client area is w x h logical pixels, holding a copy
// of the pattern picture of the given size.
inline std::unique_ptr<TVaruzIrView> MakeView(int32_t w, int32_t h, int32_t imageW, int32_t imageH)
{
    EnsureApp();
    auto v = std::make_unique<TVaruzIrView>();
    v->setFrameShape(QFrame::NoFrame);
    v->resize(w, h);
    v->show();
    auto image = PatternBitmap(imageW, imageH);
    v->GetIEBitmap()->Assign(image.get());
    v->Update();
    return v;
}

// The view rendered into a fresh client-size image.
inline QImage Render(TVaruzIrView& v)
{
    QImage img(v.GetClientWidthExt(), v.GetClientHeightExt(), QImage::Format_RGB32);
    img.fill(0);
    v.RenderToBackBuffer(img, nullptr);
    return img;
}

}  // namespace viewtest

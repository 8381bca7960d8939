// Shared set-up of the drawing layer tests: a shown layer of a known client size over a plain
// picture at 100 %, objects made from a few fields, and pixel reads of a rendering.
#pragma once

#include <QImage>

#include <cstdint>
#include <memory>

#include "drawing/VectorLayer.h"
#include "imaging/TIEBitmap.h"
#include "support/qt_app.h"

namespace drawtest {

inline void FillPicture(TIEBitmap& b, int32_t w, int32_t h, TRGB colour)
{
    b.Allocate(w, h, ie24BGR);
    for (int32_t y = 0; y < h; ++y) {
        auto* row = static_cast<TRGB*>(b.Scanline(y));
        for (int32_t x = 0; x < w; ++x)
            row[x] = colour;
    }
}

// A frameless top-level layer of w x h client pixels over a w x h picture in colour, at 100 %
// with the picture at the client origin.
inline std::unique_ptr<TVaruzIrVect> MakeLayer(int32_t w = 200, int32_t h = 150, TRGB colour = {255, 255, 255})
{
    plindertest::EnsureApp();
    auto v = std::make_unique<TVaruzIrVect>();
    v->setFrameShape(QFrame::NoFrame);
    v->SetScrollBars(ssNone);
    v->SetCenter(false);
    v->resize(w, h);
    v->show();
    FillPicture(*v->GetIEBitmap(), w, h, colour);
    v->Update();
    return v;
}

// The layer rendered as the screen shows it, into a fresh client-size image.
inline QImage Render(TVaruzIrVect& v)
{
    QImage img(v.GetClientWidthExt(), v.GetClientHeightExt(), QImage::Format_RGB32);
    img.fill(0);
    v.RenderToBackBuffer(img, nullptr);
    return img;
}

// An object of the template's settings with a kind and a rectangle; returns its handle.
inline int32_t Add(TVaruzIrVect& v, TIEVObjectKind kind, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    TIEVObject o = v.Store().Template;
    o.Kind = kind;
    o.X1 = x1;
    o.Y1 = y1;
    o.X2 = x2;
    o.Y2 = y2;
    return v.AddObjectFromRecord(o);
}

inline TRGB At(const QImage& img, int32_t x, int32_t y)
{
    const QRgb p = img.pixel(x, y);
    return TRGB{uint8_t(qBlue(p)), uint8_t(qGreen(p)), uint8_t(qRed(p))};
}

inline TRGB At(TIEBitmap& b, int32_t x, int32_t y)
{
    return *b.PixelRGBAddress(x, y);
}

}  // namespace drawtest

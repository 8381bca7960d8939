// Layers of the image view: the list, synchronisation of their sizes, drawing at their own
// place and opacity, and moving and resizing them with the mouse.
#include "views/ViewLayers.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "imaging/IENumeric.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEBitmapPixels.h"
#include "platform/qt/ErrorGuards.h"
#include "views/ViewSelection.h"
#include "views/ImageView.h"
#include "views/ViewsLog.h"

namespace {

}  // namespace

// With useGiven the layer takes the pointer as it is. Otherwise the given bitmap is only a
// pattern: a new one gets its size, pixel format and kind of storage, but no pixels. The layer
// owns the bitmap either way, so a caller that keeps ownership must clear OwnsBitmap afterwards.
TIELayer::TIELayer(TVaruzIrView* view, bool useGiven, TIEBitmap* bitmap) : Owner(view)
{
    if (useGiven) {
        Bitmap = bitmap;
    } else {
        auto own = std::make_unique<TIEBitmap>();
        if (bitmap != nullptr) {
            own->SetLocation(bitmap->Location() == ieTempFile ? ieTempFile : ieHeap);
            own->Allocate(bitmap->Width(), bitmap->Height(), bitmap->PixelFormat());
        }
        Bitmap = own.release();
    }
    OwnsBitmap = true;
}

TIELayer::~TIELayer()
{
    if (OwnsBitmap)
        delete Bitmap;
}

TIEViewLayers::TIEViewLayers(TVaruzIrView& view) : fView(view)
{
    // Layer 0 wraps the view's bitmap. Being locked and without a frame, it can be selected with
    // the mouse but not moved or resized, and DrawFrame skips it.
    auto zero = std::make_unique<TIELayer>(&view, true, view.GetIEBitmap());
    zero->OwnsBitmap = false;  // the view keeps its own bitmap
    zero->Locked = true;
    zero->ShowsFrame = false;
    fLayers.push_back(std::move(zero));
}

TIEViewLayers::~TIEViewLayers() = default;

TIELayer* TIEViewLayers::Layer(int32_t index) const
{
    return index >= 0 && index < Count() ? fLayers[size_t(index)].get() : nullptr;
}

void TIEViewLayers::SetCurrent(int32_t index)
{
    if (index < 0 || index >= Count() || index == fCurrent)
        return;
    // While a layer is current, its bitmap pointer lives in fView.fCurrentBitmap. It is written
    // back to the old layer before fCurrent changes; afterwards it would overwrite the new layer's
    // pointer.
    Current()->Bitmap = fView.fCurrentBitmap;
    fCurrent = index;
    fView.fCurrentBitmap = Current()->Bitmap;
    fView.fLegacyTBitmap = nullptr;
    fView.CallBitmapChangeEvents();
    fView.LayerNotify(index, 0);
    fView.Update();
}

int32_t TIEViewLayers::Add()
{
    auto layer = std::make_unique<TIELayer>(&fView, false, fView.fCurrentBitmap);
    // The raw pointer is taken before the layer is moved into the list. The current bitmap served
    // as the pattern, so a new layer starts with its size, filled with the background.
    TIEBitmap* b = layer->Bitmap;
    fLayers.push_back(std::move(layer));
    const int32_t index = Count() - 1;
    SetCurrent(index);
    b->Fill(double(fView.Background()));
    b->RemoveAlphaChannel();
    fView.Update();
    return index;
}

void TIEViewLayers::Remove(int32_t index)
{
    if (Count() < 2 || index < 0 || index >= Count())
        return;
    // Brings the layer's pointer up to date, so the ownership test and the deletion below act on
    // the bitmap in use.
    Current()->Bitmap = fView.fCurrentBitmap;
    const bool wasCurrent = index == fCurrent;
    if (index == 0) {
        // The view's own bitmap goes with its layer; the next layer becomes the image.
        if (fView.fOwnBitmap.get() == fLayers[0]->Bitmap) {
            // Ownership passes from the view to the layer, so that erasing the layer deletes the
            // bitmap exactly once.
            fView.fOwnBitmap.release();
            fLayers[0]->OwnsBitmap = true;
        }
    }
    fLayers.erase(fLayers.begin() + index);
    if (wasCurrent) {
        // The layer that moved into the gap becomes current, or the new last one. Removing index 2
        // of three layers gives min(2, 1) = 1. The view's bitmap pointer must be replaced before
        // anything is notified, since the old bitmap may have gone with its layer.
        fCurrent = std::min(index, Count() - 1);
        fView.fCurrentBitmap = Current()->Bitmap;
        fView.CallBitmapChangeEvents();
        fView.LayerNotify(fCurrent, 0);
    } else if (index < fCurrent) {
        --fCurrent;
    }
    fView.Update();
}

void TIEViewLayers::SetLayersSync(bool value)
{
    if (value == fSync)
        return;
    fSync = value;
    // Turning the option off changes no bitmap: the layers keep the sizes they were given.
    if (value)
        Sync();
}

void TIEViewLayers::Sync()
{
    GuardHandler(lcViews(), "Sync", [&] {
        Current()->Bitmap = fView.fCurrentBitmap;
        TIEBitmap* zero = fLayers[0]->Bitmap;
        // Without synchronisation the extent is that of layer 0. With it, width and height are
        // maximised separately: layers of 800 by 200 and 300 by 600 give 800 by 600.
        int32_t w = zero->Width(), h = zero->Height();
        if (fSync && Count() > 1) {
            for (const auto& l : fLayers) {
                w = std::max(w, l->Bitmap->Width());
                h = std::max(h, l->Bitmap->Height());
            }
            for (const auto& l : fLayers) {
                TIEBitmap* b = l->Bitmap;
                if (b->Width() != w || b->Height() != h) {
                    // Asked before GetAlphaChannel, which would create the channel and hide that
                    // it was missing.
                    const bool hadAlpha = b->HasAlphaChannel();
                    TIEBitmap* a = b->GetAlphaChannel();  // created fully opaque when missing
                    if (!hadAlpha)
                        a->Fill(255);
                    b->ResizeCanvas(w, h, double(fView.Background()), 0, 0, 0);
                }
                if (b->HasAlphaChannel()) {
                    TIEBitmap* a = b->GetAlphaChannel();
                    // The added area gets alpha 0, so a layer that was enlarged stays see-through
                    // there, and LayerAt lets clicks pass.
                    if (a->Width() != w || a->Height() != h)
                        a->ResizeCanvas(w, h, 0, -1, 0, 0);
                    a->Full = false;
                }
            }
        }
        fView.fImageExtentWidth = w;
        fView.fImageExtentHeight = h;
    });
}

int32_t TIEViewLayers::LayerAt(int32_t x, int32_t y) const
{
    const bool transparentHits = fView.Selection().Has(iesoSelectTranspLayers);
    // Goes from the last layer to the first because Render draws in list order, so the topmost hit
    // wins. The rectangles tested are those Render stored.
    for (int32_t i = Count() - 1; i >= 0; --i) {
        const TIELayer& l = *fLayers[size_t(i)];
        const QRect& r = l.ClientRect;
        // QRect::right() is left + width - 1, so this accepts one pixel beyond the rectangle. With
        // left = 10 and width = 100, x = 110 is a hit and maps to column a->Width(), which the
        // clamp below brings back to the last one.
        if (r.isEmpty() || x < r.left() || y < r.top() || x > r.right() + 1 || y > r.bottom() + 1)
            continue;
        if (!transparentHits && l.Bitmap->HasAlphaChannel()) {
            TIEBitmap* a = l.Bitmap->GetAlphaChannel();
            const int32_t bx = std::clamp(int32_t(int64_t(x - r.left()) * a->Width() / std::max(r.width(), 1)), 0,
                                          a->Width() - 1);
            const int32_t by = std::clamp(int32_t(int64_t(y - r.top()) * a->Height() / std::max(r.height(), 1)), 0,
                                          a->Height() - 1);
            if (static_cast<const uint8_t*>(a->Scanline(by))[bx] == 0)
                continue;
        }
        return i;
    }
    return -1;
}

void TIEViewLayers::Render(QImage& target, const QRect& clip)
{
    if (target.format() != QImage::Format_RGB32)
        return;
    // Layer 0 is not drawn here; only its place is recorded, for hit tests, the frame and
    // synchronised layers.
    fLayers[0]->ClientRect =
        QRect(fView.ImageOffsetX(), fView.ImageOffsetY(), fView.VisibleDestWidth(), fView.VisibleDestHeight());
    for (int32_t i = 1; i < Count(); ++i) {
        TIELayer& l = *fLayers[size_t(i)];
        TIEBitmap* b = l.Bitmap;
        if (!l.Visible || b->Width() < 1 || b->Height() < 1 || (b->Width() < 2 && b->Height() < 2))
            continue;
        QRect dst, src;
        if (fSync) {
            dst = fLayers[0]->ClientRect;
            src = QRect(fView.VisibleSourceX(), fView.VisibleSourceY(), fView.VisibleSourceWidth(),
                        fView.VisibleSourceHeight());
        } else {
            // A display size of 0 means the bitmap's own size. The far edges are converted as
            // positions, not as scaled lengths, so layers that touch in bitmap coordinates also
            // touch on screen.
            const int32_t dw = l.DisplayWidth > 0 ? l.DisplayWidth : b->Width();
            const int32_t dh = l.DisplayHeight > 0 ? l.DisplayHeight : b->Height();
            const int32_t left = fView.BitmapToClientX(l.PosX), top = fView.BitmapToClientY(l.PosY);
            dst = QRect(left, top, fView.BitmapToClientX(l.PosX + dw) - left,
                        fView.BitmapToClientY(l.PosY + dh) - top);
            src = QRect(0, 0, b->Width(), b->Height());
        }
        // Stored before clipping, so hit tests and grips work with the whole layer even when only
        // part of it is repainted.
        l.ClientRect = dst;
        if (dst.width() <= 0 || dst.height() <= 0 || src.isEmpty())
            continue;
        const QRect span = dst.intersected(clip).intersected(target.rect());
        if (span.isEmpty())
            continue;
        // Nearest source pixel of every destination column and row.
        std::vector<int32_t> xs(size_t(span.width()));
        for (int32_t c = span.left(); c <= span.right(); ++c)
            xs[size_t(c - span.left())] = std::clamp(
                src.left() + int32_t(int64_t(c - dst.left()) * src.width() / dst.width()), 0, b->Width() - 1);
        const bool alpha = fView.EnableAlphaChannel() && b->HasAlphaChannel();
        TIEBitmap* a = alpha ? b->GetAlphaChannel() : nullptr;
        std::vector<TRGB> row(size_t(b->Width()));
        // Transparency acts as opacity: 255 is solid and 0 leaves the picture below unchanged. The
        // alpha channel scales it, so 128 with an alpha of 128 gives 64.
        const int32_t opacity = std::clamp(l.Transparency, 0, 255);
        for (int32_t r = span.top(); r <= span.bottom(); ++r) {
            const int32_t sy = std::clamp(src.top() + int32_t(int64_t(r - dst.top()) * src.height() / dst.height()),
                                          0, b->Height() - 1);
            IEGetRowAsRGB(b, sy, row.data());
            const auto* ar = alpha ? static_cast<const uint8_t*>(a->Scanline(sy)) : nullptr;
            auto* out = reinterpret_cast<uint32_t*>(target.scanLine(r));
            for (int32_t c = span.left(); c <= span.right(); ++c) {
                const int32_t sx = xs[size_t(c - span.left())];
                const TRGB& p = row[size_t(sx)];
                const int32_t o = ar ? opacity * ar[sx] / 255 : opacity;
                const uint32_t d = out[c];
                auto mix = [o](int32_t s, int32_t dv) { return uint32_t(dv + (((s - dv) * o) >> 8)); };
                // Full opacity copies the source directly, because the shift by 8 divides by 256
                // and would fall short: from 100 to 200 with o = 255 the mix gives 199. With o =
                // 128 it gives 150.
                out[c] = o >= 255 ? 0xFF000000u | uint32_t(p.r) << 16 | uint32_t(p.g) << 8 | p.b
                                  : 0xFF000000u | mix(p.r, int32_t(d >> 16 & 0xFF)) << 16 |
                                        mix(p.g, int32_t(d >> 8 & 0xFF)) << 8 | mix(p.b, int32_t(d & 0xFF));
            }
        }
    }
}

namespace {

// The order is a contract: GripAt returns the index plus 1, and MouseMove and kGripCursors depend
// on it. Corners come first, clockwise from the top left, then the left, right, top and bottom
// middles.
void GripPoints(const QRect& r, QPoint (&g)[8])
{
    const int32_t l = r.left(), t = r.top(), rr = r.left() + r.width(), b = r.top() + r.height();
    const int32_t mx = (l + rr) / 2, my = (t + b) / 2;
    g[0] = {l, t};
    g[1] = {rr, t};
    g[2] = {rr, b};
    g[3] = {l, b};
    g[4] = {l, my};
    g[5] = {rr, my};
    g[6] = {mx, t};
    g[7] = {mx, b};
}

}  // namespace

void TIEViewLayers::DrawFrame(QPainter& p)
{
    const TIEMouseInteract mode = fView.MouseInteract();
    if (!mode.Has(miMoveLayers) && !mode.Has(miResizeLayers))
        return;
    const TIELayer* l = Current();
    if (l == nullptr || !l->ShowsFrame || l->ClientRect.isEmpty())
        return;
    p.save();
    // Inverts the pixels beneath instead of painting a fixed colour, so the dots stand out on both
    // dark and light pictures.
    p.setCompositionMode(QPainter::RasterOp_NotDestination);
    p.setPen(QPen(Qt::black, 1, Qt::DotLine));
    p.setBrush(Qt::NoBrush);
    p.drawRect(l->ClientRect);
    p.restore();
    if (!mode.Has(miResizeLayers) || l->Locked)
        return;
    QPoint g[8];
    GripPoints(l->ClientRect, g);
    const int32_t s = fView.Selection().GripSize;
    p.save();
    p.setPen(Qt::black);
    p.setBrush(Qt::white);
    for (const QPoint& c : g)
        p.drawRect(QRect(QPoint(c.x() - s + 1, c.y() - s + 1), QPoint(c.x() + s - 1, c.y() + s - 1)));
    p.restore();
}

int32_t TIEViewLayers::GripAt(int32_t x, int32_t y) const
{
    const TIELayer* l = Current();
    if (l == nullptr || l->Locked || l->ClientRect.isEmpty())
        return 0;
    QPoint g[8];
    GripPoints(l->ClientRect, g);
    const int32_t s = fView.Selection().GripSize;
    // On a small layer grips overlap; the first match wins, so corners go before middles.
    for (int32_t i = 0; i < 8; ++i)
        if (std::abs(x - g[i].x()) <= s && std::abs(y - g[i].y()) <= s)
            return i + 1;
    return 0;
}

bool TIEViewLayers::MouseDown(int32_t x, int32_t y)
{
    TIEMouseState& m = fView.fMouse;
    const TIEMouseInteract mode = fView.MouseInteract();
    // Grips are tested before layers, since they reach beyond the layer's edge, where LayerAt
    // could find another layer.
    if (mode.Has(miResizeLayers)) {
        const int32_t grip = GripAt(x, y);
        if (grip != 0) {
            m.ResizingLayer = grip;
            fPressRect = Current()->ClientRect;
            fPressOriginX = fView.ScrollOriginX();
            fPressOriginY = fView.ScrollOriginY();
            return true;
        }
    }
    if (!mode.Has(miMoveLayers))
        return false;
    const int32_t hit = LayerAt(x, y);
    if (hit < 0)
        return false;
    SetCurrent(hit);
    m.MovingLayer = hit;
    // Kept in bitmap coordinates, so MouseMove can add the difference straight to PosX and PosY at
    // any zoom.
    fLastBitmap = QPoint(fView.ClientToBitmapX(x), fView.ClientToBitmapY(y));
    if (!Current()->Locked)
        fView.ApplyCursorId(crSizeAll);
    return true;
}

void TIEViewLayers::MouseMove(int32_t x, int32_t y, bool alt)
{
    TIEMouseState& m = fView.fMouse;
    TIELayer* l = Current();
    if (l == nullptr)
        return;
    if (m.MovingLayer >= 0) {
        const QPoint b(fView.ClientToBitmapX(x), fView.ClientToBitmapY(y));
        if (!l->Locked) {
            l->PosX += b.x() - fLastBitmap.x();
            l->PosY += b.y() - fLastBitmap.y();
        }
        fLastBitmap = b;
        fView.Update();
        fView.LayerNotify(fCurrent, 3);
    } else if (m.ResizingLayer > 0 && !l->Locked) {
        // Scrolling comes first, so the pointer is converted to bitmap coordinates with the scroll
        // position that results.
        fView.AutoScrollSelection();
        if (fView.ScrollOriginX() != fPressOriginX || fView.ScrollOriginY() != fPressOriginY)
            fPressRect = l->ClientRect;
        const int32_t g = m.ResizingLayer;
        const int32_t bx = fView.ClientToBitmapX(x), by = fView.ClientToBitmapY(y);
        int32_t left = l->PosX, top = l->PosY;
        int32_t right = left + (l->DisplayWidth > 0 ? l->DisplayWidth : l->Bitmap->Width());
        int32_t bottom = top + (l->DisplayHeight > 0 ? l->DisplayHeight : l->Bitmap->Height());
        // Each grip moves only its own edges, held at least 1 pixel from the opposite one, so a
        // layer cannot turn inside out. With left = 10 and right = 50, dragging grip 5 to 80 gives
        // left = 49.
        if (g == 1 || g == 4 || g == 5)
            left = std::min(bx, right - 1);
        if (g == 2 || g == 3 || g == 6)
            right = std::max(bx, left + 1);
        if (g == 1 || g == 2 || g == 7)
            top = std::min(by, bottom - 1);
        if (g == 3 || g == 4 || g == 8)
            bottom = std::max(by, top + 1);
        if (alt && g <= 4 && l->Bitmap->Width() > 0) {
            // Corner grips keep the bitmap's proportions.
            const double ratio = double(l->Bitmap->Height()) / l->Bitmap->Width();
            // The height follows the width: a 400 by 200 bitmap dragged to a width of 300 becomes
            // 150 high. The edge opposite the grip stays in place.
            const int32_t h = std::max(IERoundClamped((right - left) * ratio), 1);
            if (g == 1 || g == 2)
                top = bottom - h;
            else
                bottom = top + h;
        }
        l->PosX = left;
        l->PosY = top;
        // Only the displayed size changes; the bitmap keeps its pixels and Render scales them.
        l->DisplayWidth = std::max(right - left, 1);
        l->DisplayHeight = std::max(bottom - top, 1);
        fView.Update();
        fView.LayerNotify(fCurrent, 4);
    }
}

void TIEViewLayers::MouseUp()
{
    // Listeners get 1 after a move and 2 after a resize, while MouseMove sends 3 and 4 during the
    // drag.
    TIEMouseState& m = fView.fMouse;
    if (m.MovingLayer >= 0) {
        fView.RestoreRequestedCursor();
        fView.LayerNotify(fCurrent, 1);
    } else if (m.ResizingLayer > 0) {
        fView.LayerNotify(fCurrent, 2);
        fView.Update();
    }
}

void TIEViewLayers::Hover(int32_t x, int32_t y)
{
    // Indexed by the result of GripAt, 1 to 8; opposite grips share a cursor.
    static constexpr TCursor kGripCursors[9] = {crDefault,   crSizeNWSE, crSizeNESW, crSizeNWSE, crSizeNESW,
                                                 crSizeWE,    crSizeWE,   crSizeNS,   crSizeNS};
    const TIEMouseInteract mode = fView.MouseInteract();
    const int32_t grip = mode.Has(miResizeLayers) ? GripAt(x, y) : 0;
    if (grip != 0) {
        fView.ApplyCursorId(kGripCursors[grip]);
        return;
    }
    const int32_t hit = mode.Has(miMoveLayers) ? LayerAt(x, y) : -1;
    if (hit >= 0 && !fLayers[size_t(hit)]->Locked)
        fView.ApplyCursorId(crSizeAll);
    else
        fView.RestoreRequestedCursor();
}

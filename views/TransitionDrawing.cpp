// Copies and stretches between the transition frames.
#include "views/TransitionDrawing.h"

#include <QPainter>

#include <algorithm>
#include <cstring>

namespace transition {

void Blit(QImage& target, int32_t dx, int32_t dy, const QImage& source, int32_t sx, int32_t sy, int32_t w,
          int32_t h)
{
    // Clip against the source, then against the target, moving both origins together.
    if (sx < 0) {
        w += sx;
        dx -= sx;
        sx = 0;
    }
    if (sy < 0) {
        h += sy;
        dy -= sy;
        sy = 0;
    }
    if (dx < 0) {
        w += dx;
        sx -= dx;
        dx = 0;
    }
    if (dy < 0) {
        h += dy;
        sy -= dy;
        dy = 0;
    }
    w = std::min({w, source.width() - sx, target.width() - dx});
    h = std::min({h, source.height() - sy, target.height() - dy});
    if (w <= 0 || h <= 0)
        return;
    const size_t bytes = size_t(w) * 4;
    if (&target == &source && dy > sy) {
        for (int32_t y = h - 1; y >= 0; --y)
            std::memmove(target.scanLine(dy + y) + 4 * dx, source.constScanLine(sy + y) + 4 * sx, bytes);
        return;
    }
    for (int32_t y = 0; y < h; ++y)
        std::memmove(target.scanLine(dy + y) + 4 * dx, source.constScanLine(sy + y) + 4 * sx, bytes);
}

namespace {

void Stretch(QImage& work, const TEdges& dst, const QImage& source, const TEdges& src)
{
    QPainter p(&work);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(QRectF(dst.Left, dst.Top, dst.Width(), dst.Height()), source,
                QRectF(src.Left, src.Top, src.Width(), src.Height()));
}

}  // namespace

void CopyEnd(QImage& work, const QImage& end, const TEdges& dst, const TEdges& src)
{
    if (dst.Empty() || src.Empty())
        return;
    if (dst.Width() == src.Width() && dst.Height() == src.Height()) {
        Blit(work, dst.Left, dst.Top, end, src.Left, src.Top, src.Width(), src.Height());
        return;
    }
    Stretch(work, dst, end, src);
}

void CopyWork(QImage& work, const TEdges& dst, const TEdges& src)
{
    if (dst.Empty() || src.Empty())
        return;
    if (dst.Width() == src.Width() && dst.Height() == src.Height()) {
        Blit(work, dst.Left, dst.Top, work, src.Left, src.Top, src.Width(), src.Height());
        return;
    }
    // A painter cannot read the image it draws on: stretch from a copy of the source part.
    const QRect part = QRect(src.Left, src.Top, src.Width(), src.Height()).intersected(work.rect());
    if (part.isEmpty())
        return;
    const QImage copy = work.copy(part);
    Stretch(work, dst, copy,
            {src.Left - part.left(), src.Top - part.top(), src.Right - part.left(), src.Bottom - part.top()});
}

void StretchDrawMirrored(QImage& work, const TEdges& dst, const QImage& bitmap, const TEdges& src, bool mirrorX,
                         bool mirrorY)
{
    const QRect part =
        QRect(src.Left, src.Top, std::max(src.Width(), 0), std::max(src.Height(), 0)).intersected(bitmap.rect());
    if (part.isEmpty())
        return;
    TEdges d = dst;
    if (mirrorX) {
        d.Left = dst.Left - 1;
        d.Right = dst.Right + 1;
    }
    if (mirrorY) {
        d.Top = dst.Top - 1;
        d.Bottom = dst.Bottom + 1;
    }
    if (d.Empty())
        return;
    const QImage flipped = bitmap.copy(part).mirrored(mirrorX, mirrorY);
    Stretch(work, d, flipped, {0, 0, part.width(), part.height()});
}

void CopyEndRects(QImage& work, const QImage& end, const std::vector<TEdges>& rects)
{
    for (const TEdges& r : rects)
        if (!r.Empty())
            Blit(work, r.Left, r.Top, end, r.Left, r.Top, r.Width(), r.Height());
}

}  // namespace transition

// Copies and stretches between the transition frames.
#include "views/TransitionDrawing.h"

#include <QPainter>

#include <algorithm>
#include <cstring>
#include <tuple>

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
    QImage& copy = ScratchImage(work.width(), work.height());
    Blit(copy, 0, 0, work, part.left(), part.top(), part.width(), part.height());
    QPainter p(&work);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(QRectF(dst.Left, dst.Top, dst.Width(), dst.Height()), copy,
                QRectF(src.Left - part.left(), src.Top - part.top(), src.Width(), src.Height()));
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
    // Drawn through a mirroring transform that maps d onto itself.
    QPainter p(&work);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.translate(mirrorX ? d.Left + d.Right : 0, mirrorY ? d.Top + d.Bottom : 0);
    p.scale(mirrorX ? -1 : 1, mirrorY ? -1 : 1);
    p.drawImage(QRectF(d.Left, d.Top, d.Width(), d.Height()), bitmap, QRectF(part));
}

void CopyEndRects(QImage& work, const QImage& end, const std::vector<TEdges>& rects)
{
    // Narrow column strips cost a copy call per row each: strips of the same rows that overlap
    // or touch are merged first, which turns rows of cells into few wide copies.
    std::vector<TEdges> sorted;
    sorted.reserve(rects.size());
    for (const TEdges& r : rects)
        if (!r.Empty())
            sorted.push_back(r);
    std::sort(sorted.begin(), sorted.end(), [](const TEdges& a, const TEdges& b) {
        return std::tie(a.Top, a.Bottom, a.Left) < std::tie(b.Top, b.Bottom, b.Left);
    });
    for (size_t i = 0; i < sorted.size();) {
        TEdges r = sorted[i++];
        while (i < sorted.size() && sorted[i].Top == r.Top && sorted[i].Bottom == r.Bottom &&
               sorted[i].Left <= r.Right)
            r.Right = std::max(r.Right, sorted[i++].Right);
        Blit(work, r.Left, r.Top, end, r.Left, r.Top, r.Width(), r.Height());
    }
}

namespace {

QImage& ScratchImageStore()
{
    static QImage image;
    return image;
}

std::vector<uint8_t>& ScratchMaskStore()
{
    static std::vector<uint8_t> mask;
    return mask;
}

}  // namespace

QImage& ScratchImage(int32_t width, int32_t height)
{
    QImage& image = ScratchImageStore();
    if (image.width() < width || image.height() < height)
        image = QImage(width, height, QImage::Format_RGB32);
    return image;
}

std::vector<uint8_t>& ScratchMask(size_t bytes)
{
    std::vector<uint8_t>& mask = ScratchMaskStore();
    mask.assign(bytes, 0);
    return mask;
}

void ReserveScratch(int32_t width, int32_t height)
{
    ScratchImage(width, height).fill(0);
    ScratchMask(size_t(std::max(width, 0)) * size_t(std::max(height, 0)));
}

void ReleaseScratch()
{
    ScratchImageStore() = QImage();
    std::vector<uint8_t>().swap(ScratchMaskStore());
}

}  // namespace transition

// Copies and stretches between the transition frames.
#include "views/TransitionDrawing.h"

#include <QPainter>

#include <algorithm>
#include <cstring>
#include <utility>

namespace transition {

// Moves rectangles of 32-bit pixels between the frames of a transition, copying where the sizes
// match and letting QPainter scale where they differ. CopyEnd and CopyWork take the unscaled path
// through Blit, which clips and orders the rows so that an image can be copied onto itself.
// CopyEndRects clips for itself and works on the pixel rows directly. One scratch image and one
// scratch mask serve all callers, so a new request may overwrite what the last one left there.
void Blit(QImage& target, int32_t dx, int32_t dy, const QImage& source, int32_t sx, int32_t sy, int32_t w,
          int32_t h)
{
    // Clip against the source, then against the target, moving both origins together.
    if (sx < 0) {
        // With sx -3, w 10 and dx 5, three columns are dropped: w becomes 7, dx 8 and sx 0.
        w += sx;
        dx -= sx;
        sx = 0;
    }
    if (sy < 0) {
        h += sy;
        dy -= sy;
        sy = 0;
    }
    // The source origin is already at or above 0 here and can only grow, so this step cannot undo
    // the first one.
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
    // An origin past the far edge makes the size negative, which must not reach the conversion to
    // size_t below.
    if (w <= 0 || h <= 0)
        return;
    const size_t bytes = size_t(w) * 4;
    // Moving rows down within one image starts at the last row, since going from the top would
    // overwrite source rows not yet read. Overlap inside a single row is left to memmove.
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
    // The scratch image may be larger than the frame, so the part is placed at its top left corner
    // and the source rectangle is shifted to match: src.Left 40 with part.left() 40 reads from
    // column 0.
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
    // A reversed source is clamped to size 0, because QRect would otherwise swap its edges and
    // intersect a real area.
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
    // Tested after the growth, so a mirrored rectangle of width 0 still draws: edges 10 and 10
    // become 9 and 11.
    if (d.Empty())
        return;
    // Drawn through a mirroring transform that maps d onto itself.
    QPainter p(&work);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    // Together with the scale, this sends x to Left + Right - x. For edges 9 and 21 the sum is 30,
    // so 9 and 21 change places. The translation has to come first, or it would be mirrored too.
    p.translate(mirrorX ? d.Left + d.Right : 0, mirrorY ? d.Top + d.Bottom : 0);
    p.scale(mirrorX ? -1 : 1, mirrorY ? -1 : 1);
    p.drawImage(QRectF(d.Left, d.Top, d.Width(), d.Height()), bitmap, QRectF(part));
}

void CopyEndRects(QImage& work, const QImage& end, const std::vector<TEdges>& rects)
{
    // Narrow column strips would cost a copy call per row each. The frame is cut into bands of
    // rows between the rectangles' edges; in each band the rectangles' columns are merged into
    // spans once, and each row of the band copies its spans.
    const int32_t W = std::min(work.width(), end.width()), H = std::min(work.height(), end.height());
    std::vector<TEdges> clipped;
    clipped.reserve(rects.size());
    std::vector<int32_t> edges;
    edges.reserve(2 * rects.size());
    for (const TEdges& r : rects) {
        // The rows are copied through raw pointers, so each rectangle is cut to the area both
        // images have.
        const TEdges c{std::max(r.Left, 0), std::max(r.Top, 0), std::min(r.Right, W), std::min(r.Bottom, H)};
        if (c.Empty())
            continue;
        clipped.push_back(c);
        edges.push_back(c.Top);
        edges.push_back(c.Bottom);
    }
    if (clipped.empty())
        return;
    std::sort(edges.begin(), edges.end());
    // Rows (0, 4) and (2, 6) give the edges 0, 2, 4, 6 and so three bands; without duplicates no
    // band has height 0.
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    // Sorted by top edge, so that next only moves forward and each rectangle joins the active list
    // once.
    std::sort(clipped.begin(), clipped.end(), [](const TEdges& a, const TEdges& b) { return a.Top < b.Top; });

    std::vector<TEdges> active;
    std::vector<std::pair<int32_t, int32_t>> spans;
    size_t next = 0;
    for (size_t k = 0; k + 1 < edges.size(); ++k) {
        const int32_t y0 = edges[k], y1 = edges[k + 1];
        std::erase_if(active, [y0](const TEdges& r) { return r.Bottom <= y0; });
        while (next < clipped.size() && clipped[next].Top <= y0)
            active.push_back(clipped[next++]);
        // A band that lies in a gap between rectangles.
        if (active.empty())
            continue;
        spans.clear();
        for (const TEdges& r : active)
            spans.emplace_back(r.Left, r.Right);
        std::sort(spans.begin(), spans.end());
        size_t n = 0;
        for (size_t i = 1; i < spans.size(); ++i) {
            // Touching spans join as well: 0..5 and 5..8 become 0..8. The maximum keeps a long
            // span whole when a shorter one lies inside it.
            if (spans[i].first <= spans[n].second)
                spans[n].second = std::max(spans[n].second, spans[i].second);
            else
                spans[++n] = spans[i];
        }
        spans.resize(n + 1);
        for (int32_t y = y0; y < y1; ++y) {
            auto* out = reinterpret_cast<uint32_t*>(work.scanLine(y));
            const auto* in = reinterpret_cast<const uint32_t*>(end.constScanLine(y));
            for (const auto& [l, r] : spans)
                std::memcpy(out + l, in + l, size_t(r - l) * 4);
        }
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
    // Reallocates to exactly the requested size when either side is too small, so 800 x 600
    // followed by 600 x 800 gives 600 x 800. Otherwise the old pixels stay.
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
    // Negative sides count as 0, since converting them to size_t would give a huge size.
    ScratchMask(size_t(std::max(width, 0)) * size_t(std::max(height, 0)));
}

TScratch TakeScratch()
{
    TScratch taken{std::move(ScratchImageStore()), std::move(ScratchMaskStore())};
    // Both stores are set to a definite empty state after the move, so the next request allocates
    // afresh.
    ScratchImageStore() = QImage();
    ScratchMaskStore() = std::vector<uint8_t>();
    return taken;
}

}  // namespace transition

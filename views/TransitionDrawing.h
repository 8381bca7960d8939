// Drawing helpers shared by the transition effects: rectangles given by their four edges,
// copies and stretches between the end frame and the work frame, and copies of a list of
// rectangles in place. All frames are 32-bit RGB images of one size.
#pragma once

#include <QImage>

#include <cstdint>
#include <vector>

namespace transition {

// (Left, Top, Right, Bottom); Right and Bottom are exclusive. Empty when Right <= Left or
// Bottom <= Top; may reach outside the frame.
struct TEdges {
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
    int32_t Width() const { return Right - Left; }
    int32_t Height() const { return Bottom - Top; }
    bool Empty() const { return Right <= Left || Bottom <= Top; }
};

// Half of v, rounded toward zero (also for negative values).
inline int32_t h(int32_t v)
{
    return v / 2;
}

// Copies pixels between two images of the frame size, clipped to both.
void Blit(QImage& target, int32_t dx, int32_t dy, const QImage& source, int32_t sx, int32_t sy, int32_t w,
          int32_t h);

// The end frame's rectangle Src stretched onto the work frame's rectangle Dst (smoothly where the
// sizes differ); nothing for an empty rectangle.
void CopyEnd(QImage& work, const QImage& end, const TEdges& dst, const TEdges& src);
inline void CopyEndInPlace(QImage& work, const QImage& end, const TEdges& r)
{
    CopyEnd(work, end, r, r);
}
// A rectangle of the work frame onto another of its own rectangles.
void CopyWork(QImage& work, const TEdges& dst, const TEdges& src);
// Src of bitmap, mirrored left to right and/or top to bottom, stretched onto Dst grown by one
// pixel on each mirrored side.
void StretchDrawMirrored(QImage& work, const TEdges& dst, const QImage& bitmap, const TEdges& src, bool mirrorX,
                         bool mirrorY);
// The end frame drawn in place over the union of the rectangles.
void CopyEndRects(QImage& work, const QImage& end, const std::vector<TEdges>& rects);

// Scratch memory the effects reuse from step to step (a copy of the work frame, a coverage
// mask), so that no step pays for fresh memory. ReserveScratch touches it ahead of a transition;
// TakeScratch empties the store after one, handing the memory to the caller to free.
QImage& ScratchImage(int32_t width, int32_t height);
std::vector<uint8_t>& ScratchMask(size_t bytes);
void ReserveScratch(int32_t width, int32_t height);
struct TScratch {
    QImage Image;
    std::vector<uint8_t> Mask;
};
TScratch TakeScratch();

}  // namespace transition

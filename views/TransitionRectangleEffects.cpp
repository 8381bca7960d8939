// Transition effects drawn by copying rectangles: expand, expand in, shrink, wipe, slide in,
// quarters, unroll, build up and push. Each step copies the end frame's parts reached by now over
// what the work frame holds from the previous step.
#include <algorithm>

#include "views/TransitionDrawing.h"
#include "views/TransitionEffectTable.h"

using transition::CopyEnd;
using transition::CopyEndInPlace;
using transition::CopyWork;
using transition::h;
using transition::TEdges;

namespace {

// The unused parameters of the common signature.
#define TRANSITION_UNUSED                                                                                  \
    (void)StartFrame;                                                                                      \
    (void)Random

// Opens each effect body and declares its locals: e, the frame size W and H, the extents reached
// by this step X and Y, and the full-frame rectangle R. It works only where the parameter list
// supplies Rect, Step, Percent, StartFrame and Random under those names. The void casts are there
// because many effects use one axis only or never touch R.
#define EXTENTS                                                                                            \
    TRANSITION_UNUSED;                                                                                     \
    const TTransitionExtents e = CalcTransitionExtents(Rect, Step, Percent);                               \
    const int32_t W = e.W, H = e.H, X = e.X, Y = e.Y;                                                      \
    const TEdges R{0, 0, W, H};                                                                            \
    (void)R;                                                                                               \
    (void)X;                                                                                               \
    (void)Y

// The step unit as a divisor: small frames give 0, which would divide by zero.
int32_t Divisor(int32_t s)
{
    return std::max(s, 1);
}

}  // namespace

// ---- Expand ----

void ExpandFromLeftEffect(TTransitionEffectParams)
{
    EXTENTS;
    // CopyEnd takes the destination first and the source second. With R as source the whole end
    // frame is squeezed into the part reached so far: for W = 800 and X = 200, all 800 columns
    // land in columns 0 to 200. At X = W the copy is 1:1.
    CopyEnd(Canvas, EndFrame, {0, 0, X, H}, R);
}

void ExpandFromRightEffect(TTransitionEffectParams)
{
    EXTENTS;
    CopyEnd(Canvas, EndFrame, {W - X, 0, W, H}, R);
}

void ExpandFromTopEffect(TTransitionEffectParams)
{
    EXTENTS;
    CopyEnd(Canvas, EndFrame, {0, 0, W, Y}, R);
}

void ExpandFromBottomEffect(TTransitionEffectParams)
{
    EXTENTS;
    CopyEnd(Canvas, EndFrame, {0, H - Y, W, H}, R);
}

// The corner variants scale on both axes at once, so the small picture keeps the frame's
// proportions only while X / W equals Y / H.
void ExpandFromTopLeftEffect(TTransitionEffectParams)
{
    EXTENTS;
    CopyEnd(Canvas, EndFrame, {0, 0, X, Y}, R);
}

void ExpandFromTopRightEffect(TTransitionEffectParams)
{
    EXTENTS;
    CopyEnd(Canvas, EndFrame, {W - X, 0, W, Y}, R);
}

void ExpandFromBottomLeftEffect(TTransitionEffectParams)
{
    EXTENTS;
    CopyEnd(Canvas, EndFrame, {0, H - Y, X, H}, R);
}

void ExpandFromBottomRightEffect(TTransitionEffectParams)
{
    EXTENTS;
    CopyEnd(Canvas, EndFrame, {W - X, H - Y, W, H}, R);
}

void ExpandOutFromHorizonEffect(TTransitionEffectParams)
{
    EXTENTS;
    CopyEnd(Canvas, EndFrame, {0, h(H - Y), W, h(H + Y)}, R);
}

void ExpandOutFromVerticalCenterEffect(TTransitionEffectParams)
{
    EXTENTS;
    CopyEnd(Canvas, EndFrame, {h(W - X), 0, h(W + X), H}, R);
}

// ---- Expand in ----

void ExpandInFromLeftEffect(TTransitionEffectParams)
{
    EXTENTS;
    // The reverse of the expand group: a narrow source is blown up past the canvas. For W = 800
    // and X = 200, source columns 600 to 800 are drawn over -600 to 800, seven times as wide. The
    // canvas is covered from the first visible step, and the part left of 0 has to be clipped.
    CopyEnd(Canvas, EndFrame, {X - W, 0, W, H}, {W - X, 0, W, H});
}

void ExpandInFromRightEffect(TTransitionEffectParams)
{
    EXTENTS;
    CopyEnd(Canvas, EndFrame, {0, 0, 2 * W - X, H}, {0, 0, X, H});
}

void ExpandInFromTopEffect(TTransitionEffectParams)
{
    EXTENTS;
    CopyEnd(Canvas, EndFrame, {0, Y - H, W, H}, {0, H - Y, W, H});
}

void ExpandInFromBottomEffect(TTransitionEffectParams)
{
    EXTENTS;
    CopyEnd(Canvas, EndFrame, {0, 0, W, 2 * H - Y}, {0, 0, W, Y});
}

void ExpandInToVerticalCenterEffect(TTransitionEffectParams)
{
    EXTENTS;
    // The destination overhangs both sides by W - X, so it is 3 * W - 2 * X wide: 2000 columns for
    // W = 800 and X = 200. At X = W the overhang is 0.
    CopyEnd(Canvas, EndFrame, {X - W, 0, 2 * W - X, H}, {h(W - X), 0, h(W + X), H});
}

void ExpandInToHorizonEffect(TTransitionEffectParams)
{
    EXTENTS;
    CopyEnd(Canvas, EndFrame, {0, Y - H, W, 2 * H - Y}, {0, h(H - Y), W, h(H + Y)});
}

void ExpandInFromSidesEffect(TTransitionEffectParams)
{
    EXTENTS;
    // Each side of the end frame is squeezed into its own strip. The extra column makes both
    // strips reach one further inwards; a gap left between them would go on showing the old work
    // frame.
    CopyEnd(Canvas, EndFrame, {0, 0, h(X) + 1, H}, {0, 0, h(W) + 1, H});
    CopyEnd(Canvas, EndFrame, {W - h(X) - 1, 0, W, H}, {h(W), 0, W, H});
}

void ExpandInFromTopAndBottomEffect(TTransitionEffectParams)
{
    EXTENTS;
    CopyEnd(Canvas, EndFrame, {0, 0, W, h(Y) + 1}, {0, 0, W, h(H) + 1});
    CopyEnd(Canvas, EndFrame, {0, H - h(Y) - 1, W, H}, {0, h(H), W, H});
}

// ---- Shrink ----

void ShrinkToTopLeftEffect(TTransitionEffectParams)
{
    EXTENTS;
    // Zooms out from a magnified corner. For 800 x 600 with X = 400 and Y = 300, the source's 400
    // x 300 corner is drawn at 1200 x 900, three times its size, and the right and bottom overhang
    // falls outside the canvas. The scale drops to 1 when X = W and Y = H.
    CopyEnd(Canvas, EndFrame, {0, 0, 2 * W - X, 2 * H - Y}, {0, 0, X, Y});
}

void ShrinkToTopRightEffect(TTransitionEffectParams)
{
    EXTENTS;
    CopyEnd(Canvas, EndFrame, {X - W, 0, W, 2 * H - Y}, {W - X, 0, W, Y});
}

void ShrinkToBottomLeftEffect(TTransitionEffectParams)
{
    EXTENTS;
    CopyEnd(Canvas, EndFrame, {0, Y - H, 2 * W - X, H}, {0, H - Y, X, H});
}

void ShrinkToBottomRightEffect(TTransitionEffectParams)
{
    EXTENTS;
    CopyEnd(Canvas, EndFrame, {X - W, Y - H, W, H}, {W - X, H - Y, W, H});
}

void ShrinkToCenterEffect(TTransitionEffectParams)
{
    EXTENTS;
    // Combines the overhang of both centre expansions, so the destination passes all four canvas
    // edges until X = W and Y = H.
    CopyEnd(Canvas, EndFrame, {X - W, Y - H, 2 * W - X, 2 * H - Y}, {h(W - X), h(H - Y), h(W + X), h(H + Y)});
}

// ---- Wipe ----

void WipeFromTopLeftEffect(TTransitionEffectParams)
{
    EXTENTS;
    // A wipe passes one rectangle because source and destination coordinates are the same, so
    // nothing is scaled or moved. Pixels revealed by earlier steps are simply written again with
    // the same values.
    CopyEndInPlace(Canvas, EndFrame, {0, 0, X, Y});
}

void WipeFromTopRightEffect(TTransitionEffectParams)
{
    EXTENTS;
    CopyEndInPlace(Canvas, EndFrame, {W - X, 0, W, Y});
}

void WipeFromBottomLeftEffect(TTransitionEffectParams)
{
    EXTENTS;
    CopyEndInPlace(Canvas, EndFrame, {0, H - Y, X, H});
}

void WipeFromBottomRightEffect(TTransitionEffectParams)
{
    EXTENTS;
    CopyEndInPlace(Canvas, EndFrame, {W - X, H - Y, W, H});
}

void WipeFromHorizonEffect(TTransitionEffectParams)
{
    EXTENTS;
    CopyEndInPlace(Canvas, EndFrame, {0, h(H - Y), W, h(H + Y)});
}

void WipeInFromSidesEffect(TTransitionEffectParams)
{
    EXTENTS;
    CopyEndInPlace(Canvas, EndFrame, {0, 0, h(X) + 1, H});
    CopyEndInPlace(Canvas, EndFrame, {W - h(X) - 1, 0, W, H});
}

void WipeOutFromVerticalCenterEffect(TTransitionEffectParams)
{
    EXTENTS;
    CopyEndInPlace(Canvas, EndFrame, {h(W - X), 0, h(W + X), H});
}

// Named a slide, drawn as a wipe.
void SlideInFromTopAndBottomEffect(TTransitionEffectParams)
{
    EXTENTS;
    CopyEndInPlace(Canvas, EndFrame, {0, 0, W, h(Y) + 1});
    CopyEndInPlace(Canvas, EndFrame, {0, H - h(Y) - 1, W, H});
}

// ---- Slide in ----

void SlideInFromLeftEffect(TTransitionEffectParams)
{
    EXTENTS;
    // The destination stays W wide, so the picture moves without scaling. For W = 800 and X = 200
    // it lies at -600 to 200, and only the end frame's last 200 columns are visible, at the left
    // edge.
    CopyEnd(Canvas, EndFrame, {X - W, 0, X, H}, R);
}

void SlideInFromRightEffect(TTransitionEffectParams)
{
    EXTENTS;
    CopyEnd(Canvas, EndFrame, {W - X, 0, 2 * W - X, H}, R);
}

void SlideInFromTopEffect(TTransitionEffectParams)
{
    EXTENTS;
    CopyEnd(Canvas, EndFrame, {0, Y - H, W, Y}, R);
}

void SlideInFromBottomEffect(TTransitionEffectParams)
{
    EXTENTS;
    CopyEnd(Canvas, EndFrame, {0, H - Y, W, 2 * H - Y}, R);
}

// ---- Quarters ----

void QuartersWipeInToCenterEffect(TTransitionEffectParams)
{
    EXTENTS;
    CopyEndInPlace(Canvas, EndFrame, {0, 0, h(X) + 1, h(Y) + 1});
    CopyEndInPlace(Canvas, EndFrame, {0, H - h(Y) - 1, h(X) + 1, H});
    CopyEndInPlace(Canvas, EndFrame, {W - h(X) - 1, H - h(Y) - 1, W, H});
    CopyEndInPlace(Canvas, EndFrame, {W - h(X) - 1, 0, W, h(Y) + 1});
}

void QuartersExpandToCenterEffect(TTransitionEffectParams)
{
    EXTENTS;
    // The four source quarters meet at column h(W) + 1 and row h(H) + 1 without overlapping, so
    // together they use each part of the end frame once.
    CopyEnd(Canvas, EndFrame, {0, 0, h(X) + 1, h(Y) + 1}, {0, 0, h(W) + 1, h(H) + 1});
    CopyEnd(Canvas, EndFrame, {0, H - h(Y), h(X) + 1, H}, {0, h(H) + 1, h(W) + 1, H});
    CopyEnd(Canvas, EndFrame, {W - h(X), H - h(Y), W, H}, {h(W) + 1, h(H) + 1, W, H});
    CopyEnd(Canvas, EndFrame, {W - h(X), 0, W, h(Y) + 1}, {h(W) + 1, 0, W, h(H) + 1});
}

void QuartersSlideInToCenterEffect(TTransitionEffectParams)
{
    EXTENTS;
    // Each quarter enters from a different side: top left from the left, top right from the top,
    // bottom right from the right, bottom left from the bottom. The top quarters share the two
    // columns from h(W) - 1 to h(W) + 1, where the later copy wins.
    CopyEnd(Canvas, EndFrame, {h(X - W), 0, h(X) + 1, h(H) + 1}, {0, 0, h(W) + 1, h(H) + 1});
    CopyEnd(Canvas, EndFrame, {h(W) - 1, h(Y - H), W, h(Y) + 1}, {h(W) - 1, 0, W, h(H) + 1});
    CopyEnd(Canvas, EndFrame, {W - h(X), h(H) - 1, h(W - X) + W, H}, {h(W) + 1, h(H) - 1, W, H});
    CopyEnd(Canvas, EndFrame, {0, H - h(Y), h(W) + 1, h(H - Y) + H}, {0, h(H) + 1, h(W) + 1, H});
}

// ---- Unroll ----

namespace {

// Edge of the curl's mirrored strip beyond extent x of length n, seen from the start side.
int32_t CurlAhead(int32_t x, int32_t n)
{
    // Near the start the strip depends on x, so the curl grows with the revealed part instead of
    // appearing at its full n / 10.
    if (x < n / 5)
        return x + h(x);
    // The callers read the end frame up to 2 * m - x. With a fixed n / 10 that would pass the far
    // edge here: for n = 1000 and x = 850 it would be 1050.
    if (n - x < n / 5)
        return x + h(n - x);
    // For n = 1000 and x = 500 this gives 600. For n below 5 both n / 5 and n / 10 are 0, so the
    // result is x and the strip is empty.
    return x + n / 10;
}

// The same seen from the far side: r is where the revealed part starts.
int32_t CurlBehind(int32_t x, int32_t n)
{
    // Every branch gives n minus what CurlAhead returns for the same x and n; a change to one
    // function must be made in the other too.
    const int32_t r = n - x;
    if (x < n / 5)
        return r - h(x);
    if (r < n / 5)
        return r - h(r);
    return r - n / 10;
}

}  // namespace

void UnrollFromLeftEffect(TTransitionEffectParams)
{
    EXTENTS;
    const int32_t m = CurlAhead(X, W);
    // Reflects the end frame about the line m, like paper folded back. For W = 1000 and X = 500, m
    // is 600: source columns 600 to 700 appear reversed in 500 to 600. Both strips are m - X wide,
    // so there is no scaling.
    transition::StretchDrawMirrored(Canvas, {X, 0, m, H}, EndFrame, {m, 0, 2 * m - X, H}, true, false);
    // Also covers what earlier steps left of their mirrored strips to the left of the new X.
    CopyEndInPlace(Canvas, EndFrame, {0, 0, X, H});
}

void UnrollFromRightEffect(TTransitionEffectParams)
{
    EXTENTS;
    const int32_t r = W - X, m = CurlBehind(X, W);
    // The fold now lies left of the revealed part. For W = 1000 and X = 300, r is 700 and m is
    // 600, so source columns 500 to 600 are shown reversed in 600 to 700.
    transition::StretchDrawMirrored(Canvas, {m, 0, r, H}, EndFrame, {2 * m - r, 0, m, H}, true, false);
    CopyEndInPlace(Canvas, EndFrame, {r, 0, W, H});
}

void UnrollFromTopEffect(TTransitionEffectParams)
{
    EXTENTS;
    const int32_t m = CurlAhead(Y, H);
    transition::StretchDrawMirrored(Canvas, {0, Y, W, m}, EndFrame, {0, m, W, 2 * m - Y}, false, true);
    CopyEndInPlace(Canvas, EndFrame, {0, 0, W, Y});
}

void UnrollFromBottomEffect(TTransitionEffectParams)
{
    EXTENTS;
    const int32_t r = H - Y, m = CurlBehind(Y, H);
    transition::StretchDrawMirrored(Canvas, {0, m, W, r}, EndFrame, {0, 2 * m - r, W, m}, false, true);
    CopyEndInPlace(Canvas, EndFrame, {0, r, W, H});
}

// ---- Build up ----

void BuildUpFromLeftEffect(TTransitionEffectParams)
{
    EXTENTS;
    // If e.S is 0 the divisor becomes 1 and strip equals W, so the clamp below selects the whole
    // uncovered part and it is drawn unstretched.
    const int32_t strip = W / Divisor(e.S);
    CopyEndInPlace(Canvas, EndFrame, {W - X, 0, W, H});
    // Smears the strip next to the finished part over the rest of the canvas. For W = 800, strip =
    // 8 and X = 200, source columns 592 to 600 are stretched over 0 to 600. The clamp keeps the
    // source from starting below 0 once less than a strip remains.
    CopyEnd(Canvas, EndFrame, {0, 0, W - X, H}, {std::max(W - X - strip, 0), 0, W - X, H});
}

void BuildUpFromRightEffect(TTransitionEffectParams)
{
    EXTENTS;
    const int32_t strip = W / Divisor(e.S);
    CopyEndInPlace(Canvas, EndFrame, {0, 0, X, H});
    // Near the end the clamp shortens the strip: for W = 800, strip = 8 and X = 796, the source is
    // columns 796 to 800, the same as the destination.
    CopyEnd(Canvas, EndFrame, {X, 0, W, H}, {X, 0, std::min(strip + X, W), H});
}

void BuildUpFromTopEffect(TTransitionEffectParams)
{
    EXTENTS;
    const int32_t strip = H / Divisor(e.S);
    CopyEndInPlace(Canvas, EndFrame, {0, H - Y, W, H});
    CopyEnd(Canvas, EndFrame, {0, 0, W, H - Y}, {0, std::max(H - Y - strip, 0), W, H - Y});
}

void BuildUpFromBottomEffect(TTransitionEffectParams)
{
    EXTENTS;
    const int32_t strip = H / Divisor(e.S);
    CopyEndInPlace(Canvas, EndFrame, {0, 0, W, Y});
    CopyEnd(Canvas, EndFrame, {0, Y, W, H}, {0, Y, W, std::min(strip + Y, H)});
}

// ---- Push ----

void PushLeftAndSlideOutEffect(TTransitionEffectParams)
{
    EXTENTS;
    // Must run before CopyEnd, which overwrites columns this move still has to read. Source and
    // destination lie in the same image and overlap while X is less than W - X.
    CopyWork(Canvas, {0, 0, W - X, H}, {X, 0, W, H});
    CopyEnd(Canvas, EndFrame, {W - X, 0, W, H}, {0, 0, X, H});
}

void PushRightAndSlideOutEffect(TTransitionEffectParams)
{
    EXTENTS;
    CopyWork(Canvas, {X, 0, W, H}, {0, 0, W - X, H});
    CopyEnd(Canvas, EndFrame, {0, 0, X, H}, {W - X, 0, W, H});
}

void PushUpAndSlideOutEffect(TTransitionEffectParams)
{
    EXTENTS;
    CopyWork(Canvas, {0, 0, W, H - Y}, {0, Y, W, H});
    CopyEnd(Canvas, EndFrame, {0, H - Y, W, H}, {0, 0, W, Y});
}

void PushDownAndSlideOutEffect(TTransitionEffectParams)
{
    EXTENTS;
    CopyWork(Canvas, {0, Y, W, H}, {0, 0, W, H - Y});
    CopyEnd(Canvas, EndFrame, {0, 0, W, Y}, {0, H - Y, W, H});
}

void PushAndSqueezeLeftEffect(TTransitionEffectParams)
{
    EXTENTS;
    // The source is the whole work frame, so the end strip must be drawn afterwards or it would be
    // squeezed along with the rest.
    CopyWork(Canvas, {0, 0, W - X, H}, R);
    CopyEnd(Canvas, EndFrame, {W - X, 0, W, H}, {0, 0, X, H});
}

void PushAndSqueezeRightEffect(TTransitionEffectParams)
{
    EXTENTS;
    CopyWork(Canvas, {X, 0, W, H}, R);
    CopyEnd(Canvas, EndFrame, {0, 0, X, H}, {W - X, 0, W, H});
}

void PushAndSqueezeUpEffect(TTransitionEffectParams)
{
    EXTENTS;
    CopyWork(Canvas, {0, 0, W, H - Y}, R);
    CopyEnd(Canvas, EndFrame, {0, H - Y, W, H}, {0, 0, W, Y});
}

void PushAndSqueezeDownEffect(TTransitionEffectParams)
{
    EXTENTS;
    // For H = 600 and Y = 150, the work frame's 600 rows are squeezed into rows 150 to 600, and
    // the end frame's last 150 rows then fill the top unscaled.
    CopyWork(Canvas, {0, Y, W, H}, R);
    CopyEnd(Canvas, EndFrame, {0, 0, W, Y}, {0, H - Y, W, H});
}

#undef TRANSITION_UNUSED
#undef EXTENTS

// The vocabulary of transition effects: the effect types, their display names, the procedures
// that draw one step of the effects not painted by the engine itself, and the extent rule those
// procedures share.
//
// Frames are 32-bit RGB images (QImage::Format_RGB32) of one size. A procedure draws over what
// the work frame holds from the previous step and never clears it; it reads the end frame only.
#pragma once

#include <QImage>
#include <QRect>

#include <cstdint>
#include <random>

// Names the transition types and declares what the engine needs to draw them: a table of
// procedures, a random source and a shared extent calculation. The engine compares types by range
// as well as singly, so the order of the enumerators carries meaning. It paints the types up to
// iettCenterZoom2 itself and has a separate painter for iettPanZoom; those in between go through
// TransitionEffectTable at index type minus one. A table procedure gets the three frames, a whole
// percentage and the random source, and leaves its result in Canvas.
enum TIETransitionType : uint8_t {
    // Start returns at once for this type, and a running transition switched to it is stopped at
    // the next timer step.
    iettNone,
    // At 24 bits per pixel or more the start frame's share follows an ease-out curve, below that a
    // straight line. Halfway, at progress 512 of 1024, its weight is 256 on the curve and 512 on
    // the line.
    iettCrossDissolve,
    iettFadeOut,
    iettFadeIn,
    // Passes through the background colour in the middle. The colour's weight is 512 at progress
    // 256 over the start frame, 1024 at progress 512, and 512 again at progress 768 over the end
    // frame.
    iettFadeOutIn,
    // From here to iettFromBottomRight the painter copies the start frame only at progress 0 and
    // then draws over the previous step. That test is a range, so a type that needs a full repaint
    // must not be placed inside it.
    iettLeftRight1,
    // In the four wipe pairs, the form ending in 2 also draws a red line, one pixel wide, at the
    // moving edge.
    iettLeftRight2,
    iettRightLeft1,
    iettRightLeft2,
    iettUpDown1,
    iettUpDown2,
    iettDownUp1,
    iettDownUp2,
    // The whole end frame slides in from the corner and Blit cuts off what is still outside. At
    // progress 256 an 800 x 600 frame is placed at (-600, -450).
    iettFromUpLeft,
    iettFromUpRight,
    iettFromBottomLeft,
    iettFromBottomRight,
    // In the Move types ending in 1, both pictures travel together. These types rebuild every row
    // from the two frames, so they need nothing from the previous step.
    iettMoveLeftRight1,
    // The end frame stands still and is uncovered as the start frame moves away to the right.
    iettMoveLeftRight2,
    iettMoveRightLeft1,
    // Here the start frame is the one that stands still, and the end frame slides over it from the
    // right.
    iettMoveRightLeft2,
    iettMoveUpDown1,
    iettMoveUpDown2,
    iettMoveDownUp1,
    // Unlike iettMoveRightLeft2, this moves the start frame away, upwards, and uncovers an end
    // frame that stands still.
    iettMoveDownUp2,
    // The number of points per row grows with the square of the progress, and each step draws only
    // the increase since the last one. For a width of 800 the total is 35 at progress 90. Columns
    // are picked at random and can repeat, so full coverage is not assured.
    iettRandomPoints,
    // Works like iettRandomPoints, but counts boxes for the whole frame. Positions are rounded
    // down to a multiple of 8, so 29 becomes 24 and the boxes fall on a fixed grid.
    iettRandomBoxes,
    iettCenter1,
    // Both frames are drawn again at each step: the end frame in full, then a shrinking window of
    // the start frame on top.
    iettCenter2,
    // Scales the whole end frame into the growing rectangle, where iettCenter1 shows only the part
    // lying under it.
    iettCenterZoom1,
    // The last type that RunStep hands to PaintTransitionStep. A type added after it needs a table
    // entry, and one added before it needs a case in that switch.
    iettCenterZoom2,
    iettExpandFromLeft,
    iettExpandFromRight,
    iettExpandFromTop,
    iettExpandFromBottom,
    iettExpandFromTopLeft,
    iettExpandFromTopRight,
    iettExpandFromBottomLeft,
    iettExpandFromBottomRight,
    iettExpandInFromLeft,
    iettExpandInFromRight,
    iettExpandInFromTop,
    iettExpandInFromBottom,
    iettExpandInToVerticalCenter,
    iettExpandInToHorizon,
    iettExpandInFromSides,
    iettExpandInFromTopAndBottom,
    iettExpandOutFromHorizon,
    iettExpandOutFromVerticalCenter,
    iettWipeFromTopLeft,
    iettWipeFromTopRight,
    iettWipeFromBottomLeft,
    iettWipeFromBottomRight,
    iettWipeFromHorizon,
    iettWipeInFromSides,
    iettWipeOutFromVerticalCenter,
    iettBuildUpFromLeft,
    iettBuildUpFromRight,
    iettBuildUpFromTop,
    iettBuildUpFromBottom,
    iettUnrollFromLeft,
    iettUnrollFromRight,
    iettUnrollFromTop,
    iettUnrollFromBottom,
    iettSlideInFromLeft,
    iettSlideInFromRight,
    iettSlideInFromTop,
    iettSlideInFromBottom,
    iettSlideInFromTopAndBottom,
    iettShrinkToTopLeft,
    iettShrinkToTopRight,
    iettShrinkToBottomLeft,
    iettShrinkToBottomRight,
    iettShrinkToCenter,
    iettQuartersWipeInToCenter,
    iettQuartersExpandToCenter,
    iettQuartersSlideInToCenter,
    iettCurvedWipeFromLeft,
    iettCurvedWipeFromRight,
    iettCurvedWipeFromTop,
    iettCurvedWipeFromBottom,
    iettBarsInFromLeft,
    iettBarsInFromRight,
    iettBarsFromTop,
    iettBarsFromBottom,
    iettBarsLeftThenRight,
    iettBarsRightThenLeft,
    iettBarsTopThenBottom,
    iettBarsBottomThenTop,
    iettBarsFrombothSides,
    iettBarsFromTopAndBottom,
    iettShreddedFromLeft,
    iettShreddedFromRight,
    iettShreddedFromTop,
    iettShreddedFromBottom,
    iettShreddedFromTopAndLeft,
    iettShreddedFromTopAndRight,
    iettShreddedFromBottomAndLeft,
    iettShreddedFromBottomAndRight,
    iettShreddedFromHorizonAndLeft,
    iettShreddedFromHorizonAndRight,
    iettShreddedFromTopAndVerticalCenter,
    iettShreddedFromBottomAndVerticalCenter,
    iettShreddedToCenter,
    iettShreddedFromCenter,
    iettShreddedInToHorizon,
    iettShreddedInToVerticalCenter,
    iettShreddedOutFromHorizon,
    iettShreddedOutFromVerticalCenter,
    iettRectangularShred,
    iettTriangularShredToTopLeft,
    iettCurvedWipeFromTopLeft,
    iettCurvedWipeFromTopRight,
    iettCurvedWipeFromBottomLeft,
    iettCurvedWipeFromBottomRight,
    iettCircularWipeFromCenter,
    iettCircularWipeToCenter,
    iettCrisscrossWipeFromTopLeft,
    iettCrisscrossWipeFromTopRight,
    iettCrisscrossWipeFromBottomLeft,
    iettCrisscrossWipeFromBottomRight,
    iettCrisscrossWipeBounceFromTopLeft,
    iettCrisscrossWipeBounceFromTopRight,
    iettCrisscrossWipeBounceFromBottomLeft,
    iettCrisscrossWipeBounceFromBottomRight,
    iettCrisscrossWipeFromLeftRightAndTop,
    iettCrisscrossWipeFromLeftRightAndBottom,
    iettCrisscrossWipeFromLeftTopAndBottom,
    iettCrisscrossWipeFromTopLeftRightAndBottom,
    iettCrisscrossWipeFromRightTopAndBottom,
    // Start reserves scratch memory for this type ahead of the first step, as it does for the four
    // squeeze types.
    iettCrisscrossWipeFromBottomLeftTopRight,
    iettWipeDiagonalFromTopLeft,
    iettWipeDiagonalFromTopRight,
    iettWipeDiagonalFromBottomLeft,
    iettWipeDiagonalFromBottomRight,
    iettDiagonalSweepClockwise,
    iettDiagonalSweepCounterClockwise,
    iettSweepClockwise,
    iettSweepCounterClockwise,
    iettStarburstClockwiseFromCenter,
    iettRotationalRectangle,
    iettRotationalStar,
    iettSpeckledWipeFromLeft,
    iettSpeckledWipeFromRight,
    iettSpeckledWipeFromTop,
    iettSpeckledWipeFromBottom,
    iettPushLeftAndSlideOut,
    iettPushRightAndSlideOut,
    iettPushUpAndSlideOut,
    iettPushDownAndSlideOut,
    // Start tests the range from here to iettPushAndSqueezeDown to decide whether to reserve
    // scratch memory, so these four have to stay together.
    iettPushAndSqueezeLeft,
    iettPushAndSqueezeRight,
    iettPushAndSqueezeUp,
    iettPushAndSqueezeDown,
    iettHorizontalBlinds,
    iettVerticalBlinds,
    iettUnevenBlindsFromLeft,
    iettUnevenBlindsFromRight,
    iettUnevenBlindsFromTop,
    iettUnevenBlindsFromBottom,
    iettRectanglesFromTheLeft,
    iettRectanglesFromTheRight,
    iettRectanglesFromTheTop,
    // Type 163, which gives index 162, the highest that RunTableEffect accepts.
    iettRectanglesFromTheBottom,
    // Draws from the engine's SourceImage instead of the start and end frames, moving a source
    // rectangle from PanZoomStart to PanZoomEnd and picking one source pixel for each frame pixel.
    iettPanZoom,
};

// One more than the last enumerator, 164. The engine refuses values from here up, so this has to
// grow with the enum.
constexpr int32_t kTransitionTypeCount = 165;

// The pseudo-random source of the effects that scatter pixels; one per engine, so that a test
// can fix the sequence by seeding it. A small fast generator (splitmix64): the scattering effects
// draw hundreds of thousands of numbers in a step.
class TIETransitionRandom {
public:
    // Starts from an unpredictable value, so runs differ unless Seed is called.
    TIETransitionRandom() : fState(std::random_device{}()) {}
    void Seed(uint32_t seed) { fState = seed; }
    // A uniform integer in 0 .. n - 1 (by the multiply-shift mapping); 0 when n is 0 or below.
    int32_t Random(int32_t n)
    {
        // A range of 1 has a single answer and returns without advancing the state, so such calls
        // do not shift a seeded sequence.
        if (n <= 1)
            return 0;
        // Only this addition changes the state, wrapping at 64 bits; the mixing below works on a
        // copy.
        fState += 0x9E3779B97F4A7C15ull;
        uint64_t z = fState;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        // The upper 32 bits act as a fraction of 2^32, which is scaled by n: 0x80000000 with n 800
        // gives 400. The fraction stays below 1, so the result stays below n, and no division is
        // needed.
        return int32_t(((z >> 32) * uint64_t(n)) >> 32);
    }

private:
    uint64_t fState;
};

// Canvas: the work frame. Rect: (0, 0, width, height) of the frames; everything is placed in
// absolute coordinates from 0. Step scales the step unit (1 in every call). Percent: 0 .. 100.
#define TTransitionEffectParams                                                                              \
    QImage &Canvas, const QImage &StartFrame, const QImage &EndFrame, const QRect &Rect, int32_t Step,      \
        int32_t Percent, TIETransitionRandom &Random

using TTransitionEffectProc = void (*)(TTransitionEffectParams);

struct TTransitionEffectEntry {
    const char* DisplayName;
    // For an entry without a procedure RunTableEffect returns early and leaves the work frame as
    // it was.
    TTransitionEffectProc Effect;  // nullptr for the types the engine paints itself
};

// Entry i belongs to type i + 1 (types 1 to 163); types 0 and 164 have none.
extern const TTransitionEffectEntry TransitionEffectTable[163];

// Horizontal and vertical extents reached at Percent (both from the longer side, keeping the
// frame's proportions) and the step unit S, about a ninetieth of the longer side.
struct TTransitionExtents {
    int32_t W = 0, H = 0, X = 0, Y = 0, S = 0;
};
// The engine's progress runs in 1024ths and is rounded to a percentage: 512 gives 50, while 500
// and 505 both give 49. Successive steps can therefore ask for the same extents.
TTransitionExtents CalcTransitionExtents(const QRect& Rect, int32_t Step, int32_t Percent);

// a * b / d with a 64-bit product, rounded to the nearest with halves away from zero; 0 for d 0.
int32_t TransitionMulDiv(int32_t a, int32_t b, int32_t d);

// Effects drawn by copying rectangles of the end frame
void ExpandFromLeftEffect(TTransitionEffectParams);
// RunTableEffect handles progress 0 itself by copying the start frame, so a procedure's first call
// finds Canvas already filled. Percent can still be 0 in that call, as progress 5 rounds down to
// it.
void ExpandFromRightEffect(TTransitionEffectParams);
void ExpandFromTopEffect(TTransitionEffectParams);
void ExpandFromBottomEffect(TTransitionEffectParams);
void ExpandFromTopLeftEffect(TTransitionEffectParams);
void ExpandFromTopRightEffect(TTransitionEffectParams);
void ExpandFromBottomLeftEffect(TTransitionEffectParams);
void ExpandFromBottomRightEffect(TTransitionEffectParams);
void ExpandInFromLeftEffect(TTransitionEffectParams);
void ExpandInFromRightEffect(TTransitionEffectParams);
void ExpandInFromTopEffect(TTransitionEffectParams);
void ExpandInFromBottomEffect(TTransitionEffectParams);
void ExpandInToVerticalCenterEffect(TTransitionEffectParams);
void ExpandInToHorizonEffect(TTransitionEffectParams);
void ExpandInFromSidesEffect(TTransitionEffectParams);
void ExpandInFromTopAndBottomEffect(TTransitionEffectParams);
void ExpandOutFromHorizonEffect(TTransitionEffectParams);
void ExpandOutFromVerticalCenterEffect(TTransitionEffectParams);
void WipeFromTopLeftEffect(TTransitionEffectParams);
void WipeFromTopRightEffect(TTransitionEffectParams);
void WipeFromBottomLeftEffect(TTransitionEffectParams);
void WipeFromBottomRightEffect(TTransitionEffectParams);
void WipeFromHorizonEffect(TTransitionEffectParams);
void WipeInFromSidesEffect(TTransitionEffectParams);
void WipeOutFromVerticalCenterEffect(TTransitionEffectParams);
void BuildUpFromLeftEffect(TTransitionEffectParams);
void BuildUpFromRightEffect(TTransitionEffectParams);
void BuildUpFromTopEffect(TTransitionEffectParams);
void BuildUpFromBottomEffect(TTransitionEffectParams);
void UnrollFromLeftEffect(TTransitionEffectParams);
void UnrollFromRightEffect(TTransitionEffectParams);
void UnrollFromTopEffect(TTransitionEffectParams);
void UnrollFromBottomEffect(TTransitionEffectParams);
void SlideInFromLeftEffect(TTransitionEffectParams);
void SlideInFromRightEffect(TTransitionEffectParams);
void SlideInFromTopEffect(TTransitionEffectParams);
void SlideInFromBottomEffect(TTransitionEffectParams);
void SlideInFromTopAndBottomEffect(TTransitionEffectParams);
void ShrinkToTopLeftEffect(TTransitionEffectParams);
void ShrinkToTopRightEffect(TTransitionEffectParams);
void ShrinkToBottomLeftEffect(TTransitionEffectParams);
void ShrinkToBottomRightEffect(TTransitionEffectParams);
void ShrinkToCenterEffect(TTransitionEffectParams);
void QuartersWipeInToCenterEffect(TTransitionEffectParams);
void QuartersExpandToCenterEffect(TTransitionEffectParams);
void QuartersSlideInToCenterEffect(TTransitionEffectParams);
void PushLeftAndSlideOutEffect(TTransitionEffectParams);
void PushRightAndSlideOutEffect(TTransitionEffectParams);
void PushUpAndSlideOutEffect(TTransitionEffectParams);
void PushDownAndSlideOutEffect(TTransitionEffectParams);
// The squeeze procedures run with the scratch image and mask already reserved at frame size by
// Start.
void PushAndSqueezeLeftEffect(TTransitionEffectParams);
void PushAndSqueezeRightEffect(TTransitionEffectParams);
void PushAndSqueezeUpEffect(TTransitionEffectParams);
void PushAndSqueezeDownEffect(TTransitionEffectParams);

// Effects that draw the end frame through a clip region
void CurvedWipeFromLeftEffect(TTransitionEffectParams);
// Progress comes from elapsed time, so a slow step makes the next call skip percentages. A
// procedure cannot count on being called for each value, nor on a last call with 100; Start's
// UpdateAtEnd makes the engine show the end frame when time is up.
void CurvedWipeFromRightEffect(TTransitionEffectParams);
void CurvedWipeFromTopEffect(TTransitionEffectParams);
void CurvedWipeFromBottomEffect(TTransitionEffectParams);
void BarsInFromLeftEffect(TTransitionEffectParams);
void BarsInFromRightEffect(TTransitionEffectParams);
void BarsFromTopEffect(TTransitionEffectParams);
void BarsFromBottomEffect(TTransitionEffectParams);
void BarsLeftThenRightEffect(TTransitionEffectParams);
void BarsRightThenLeftEffect(TTransitionEffectParams);
void BarsTopThenBottomEffect(TTransitionEffectParams);
void BarsBottomThenTopEffect(TTransitionEffectParams);
void BarsFrombothSidesEffect(TTransitionEffectParams);
void BarsFromTopAndBottomEffect(TTransitionEffectParams);
void ShreddedFromLeftEffect(TTransitionEffectParams);
void ShreddedFromRightEffect(TTransitionEffectParams);
void ShreddedFromTopEffect(TTransitionEffectParams);
void ShreddedFromBottomEffect(TTransitionEffectParams);
void ShreddedFromTopAndLeftEffect(TTransitionEffectParams);
void ShreddedFromTopAndRightEffect(TTransitionEffectParams);
void ShreddedFromBottomAndLeftEffect(TTransitionEffectParams);
void ShreddedFromBottomAndRightEffect(TTransitionEffectParams);
void ShreddedFromHorizonAndLeftEffect(TTransitionEffectParams);
void ShreddedFromHorizonAndRightEffect(TTransitionEffectParams);
void ShreddedFromTopAndVerticalCenterEffect(TTransitionEffectParams);
void ShreddedFromBottomAndVerticalCenterEffect(TTransitionEffectParams);
void ShreddedToCenterEffect(TTransitionEffectParams);
void ShreddedFromCenterEffect(TTransitionEffectParams);
void ShreddedInToHorizonEffect(TTransitionEffectParams);
void ShreddedInToVerticalCenterEffect(TTransitionEffectParams);
void ShreddedOutFromHorizonEffect(TTransitionEffectParams);
void ShreddedOutFromVerticalCenterEffect(TTransitionEffectParams);
void RectangularShredEffect(TTransitionEffectParams);
void TriangularShredToTopLeftEffect(TTransitionEffectParams);
void CurvedWipeFromTopLeftEffect(TTransitionEffectParams);
void CurvedWipeFromTopRightEffect(TTransitionEffectParams);
void CurvedWipeFromBottomLeftEffect(TTransitionEffectParams);
void CurvedWipeFromBottomRightEffect(TTransitionEffectParams);
void CircularWipeFromCenterEffect(TTransitionEffectParams);
void CircularWipeToCenterEffect(TTransitionEffectParams);
void CrisscrossWipeFromTopLeftEffect(TTransitionEffectParams);
void CrisscrossWipeFromTopRightEffect(TTransitionEffectParams);
void CrisscrossWipeFromBottomLeftEffect(TTransitionEffectParams);
void CrisscrossWipeFromBottomRightEffect(TTransitionEffectParams);
void CrisscrossWipeBounceFromTopLeftEffect(TTransitionEffectParams);
void CrisscrossWipeBounceFromTopRightEffect(TTransitionEffectParams);
void CrisscrossWipeBounceFromBottomLeftEffect(TTransitionEffectParams);
void CrisscrossWipeBounceFromBottomRightEffect(TTransitionEffectParams);
void CrisscrossWipeFromLeftRightAndTopEffect(TTransitionEffectParams);
void CrisscrossWipeFromLeftRightAndBottomEffect(TTransitionEffectParams);
void CrisscrossWipeFromLeftTopAndBottomEffect(TTransitionEffectParams);
void CrisscrossWipeFromTopLeftRightAndBottomEffect(TTransitionEffectParams);
void CrisscrossWipeFromRightTopAndBottomEffect(TTransitionEffectParams);
void CrisscrossWipeFromBottomLeftTopRightEffect(TTransitionEffectParams);
void WipeDiagonalFromTopLeftEffect(TTransitionEffectParams);
void WipeDiagonalFromTopRightEffect(TTransitionEffectParams);
void WipeDiagonalFromBottomLeftEffect(TTransitionEffectParams);
void WipeDiagonalFromBottomRightEffect(TTransitionEffectParams);
void DiagonalSweepClockwiseEffect(TTransitionEffectParams);
void DiagonalSweepCounterClockwiseEffect(TTransitionEffectParams);
void SweepClockwiseEffect(TTransitionEffectParams);
void SweepCounterClockwiseEffect(TTransitionEffectParams);
void StarburstClockwiseFromCenterEffect(TTransitionEffectParams);
void RotationalRectangleEffect(TTransitionEffectParams);
void RotationalStarEffect(TTransitionEffectParams);
// Any procedure that draws from Random advances the one generator the engine owns, so with a fixed
// seed the pixels also depend on how many steps ran before.
void SpeckledWipeFromLeftEffect(TTransitionEffectParams);
void SpeckledWipeFromRightEffect(TTransitionEffectParams);
void SpeckledWipeFromTopEffect(TTransitionEffectParams);
void SpeckledWipeFromBottomEffect(TTransitionEffectParams);
void HorizontalBlindsEffect(TTransitionEffectParams);
void VerticalBlindsEffect(TTransitionEffectParams);
void UnevenBlindsFromLeftEffect(TTransitionEffectParams);
void UnevenBlindsFromRightEffect(TTransitionEffectParams);
void UnevenBlindsFromTopEffect(TTransitionEffectParams);
void UnevenBlindsFromBottomEffect(TTransitionEffectParams);
void RectanglesFromTheLeftEffect(TTransitionEffectParams);
void RectanglesFromTheRightEffect(TTransitionEffectParams);
void RectanglesFromTheTopEffect(TTransitionEffectParams);
void RectanglesFromTheBottomEffect(TTransitionEffectParams);

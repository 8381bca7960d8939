// The transition engine and its effects, stepped through an injected clock: every effect of the
// table starts from the old picture, passes through pictures that are neither, and ends on the new
// picture exactly; the table's names and order; the extent rule; the edge cases of the effect
// families; and the view's transition operations.
#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "views/TransitionEffectTable.h"
#include "views/TransitionEngine.h"
#include "view_support.h"

namespace transition_test {

namespace {

// A picture whose pixels differ along both axes, different for each seed.
QImage Picture(int32_t w, int32_t h, int32_t seed)
{
    QImage img(w, h, QImage::Format_RGB32);
    for (int32_t y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(img.scanLine(y));
        for (int32_t x = 0; x < w; ++x)
            row[x] = 0xFF000000u | uint32_t((x * 3 + seed * 90) & 0xFF) << 16 | uint32_t((y * 5 + seed * 40) & 0xFF) << 8 |
                     uint32_t((x + y + seed * 128) & 0xFF);
    }
    return img;
}

QImage Solid(int32_t w, int32_t h, uint32_t rgb)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(0xFF000000u | rgb);
    return img;
}

// An engine on a clock the test moves, recording every frame it shows.
struct SteppedEngine {
    TIETransitionEffects Engine;
    int64_t Now = 0;
    std::vector<QImage> Shown;
    int32_t Locks = 0, Updates = 0, Finished = 0;

    SteppedEngine()
    {
        viewtest::EnsureApp();
        Engine.Clock = [this] { return Now; };
        Engine.Present = [this](const QImage& f) { Shown.push_back(f.copy()); };
        Engine.LockPaint = [this] { ++Locks; };
        Engine.DecPaintLock = [this] { --Locks; };
        Engine.UpdateView = [this] { ++Updates; };
        Engine.OnFinished = [this] { ++Finished; };
        Engine.DisplayDepth = [] { return 32; };
        Engine.RandomSource.Seed(7);
    }

    void Begin(TIETransitionType type, const QImage& from, const QImage& to, int32_t duration = 1000)
    {
        Engine.SetFrameSize(from.width(), from.height());
        Engine.StartFrame = from.copy();
        Engine.EndFrame = to.copy();
        Engine.EffectType = type;
        Engine.Duration = duration;
        Engine.Start(true);
    }

    // One step at the given time; the frame it showed last (null image when none).
    QImage StepAt(int64_t t)
    {
        Now = t;
        const size_t before = Shown.size();
        Engine.TimerStep();
        return Shown.size() > before ? Shown.back() : QImage();
    }
};

constexpr uint32_t kBackground = 0x563412;  // red 0x12, green 0x34, blue 0x56

const char* const kNames[163] = {
    "Cross Fade", "Fade Out", "Fade In", "Fade Out then In", "Wipe Left to Right", "Wipe Left to Right 2",
    "Wipe Right to Left", "Wipe Right to Left 2", "Wipe Top to Bottom", "Wipe Top to Bottom 2",
    "Wipe Bottom to Top", "Wipe Bottom to Top 2", "Slide from Top Left", "Slide from Top Right",
    "Slide from Bottom Left", "Slide from Bottom Right", "Push Left to Right", "Slide Out Left to Right",
    "Push Right to Left", "Slide Out Right to Left", "Push Top to Bottom", "Slide Out Top to Bottom",
    "Push Bottom to Top", "Slide Out Bottom to Top", "Random Points", "Random Boxes", "Wipe Out from Center",
    "Wipe In to Center", "Expand Out from Center", "Expand In to Center", "Expand from Left", "Expand from Right",
    "Expand from Top", "Expand from Bottom", "Expand from Top Left", "Expand from Top Right",
    "Expand from Bottom Left", "Expand from Bottom Right", "Expand in from Left", "Expand in from Right",
    "Expand in from Top", "Expand in from Bottom", "Expand in to Vertical Center", "Expand in to Horizon",
    "Expand in from Sides", "Expand in from Top and Bottom", "Expand out from Horizon",
    "Expand out from Vertical Center", "Wipe from Top Left", "Wipe from Top Right", "Wipe from Bottom Left",
    "Wipe from Bottom Right", "Wipe from Horizon", "Wipe in from Sides", "Wipe out from Vertical Center",
    "Build up from Left", "Build up from Right", "Build up from Top", "Build up from Bottom", "Unroll from Left",
    "Unroll from Right", "Unroll from Top", "Unroll from Bottom", "Slide in from Left", "Slide in from Right",
    "Slide in from Top", "Slide in from Bottom", "Slide in from Top and Bottom", "Shrink to Top Left",
    "Shrink to Top Right", "Shrink to Bottom Left", "Shrink to Bottom Right", "Shrink to Center",
    "Quarters Wipe in to Center", "Quarters Expand to Center", "Quarters Slide in to Center",
    "Curved Wipe from Left", "Curved Wipe from Right", "Curved Wipe from Top", "Curved Wipe from Bottom",
    "Bars in from Left", "Bars in from Right", "Bars from Top", "Bars from Bottom", "Bars Left then Right",
    "Bars Right then Left", "Bars Top then Bottom", "Bars Bottom then Top", "Bars from both Sides",
    "Bars from Top and Bottom", "Shredded from Left", "Shredded from Right", "Shredded from Top",
    "Shredded from Bottom", "Shredded from Top and Left", "Shredded from Top and Right",
    "Shredded from Bottom and Left", "Shredded from Bottom and Right", "Shredded from Horizon and Left",
    "Shredded from Horizon and Right", "Shredded from Top and Vertical Center",
    "Shredded from Bottom and Vertical Center", "Shredded to Center", "Shredded from Center",
    "Shredded in to Horizon", "Shredded in to Vertical Center", "Shredded out from Horizon",
    "Shredded out from Vertical Center", "Rectangular Shred", "Triangular Shred to Top Left",
    "Curved Wipe from Top Left", "Curved Wipe from Top Right", "Curved Wipe from Bottom Left",
    "Curved Wipe from Bottom Right", "Circular Wipe from Center", "Circular Wipe to Center",
    "Crisscross Wipe from Top Left", "Crisscross Wipe from Top Right", "Crisscross Wipe from Bottom Left",
    "Crisscross Wipe from Bottom Right", "Crisscross Wipe Bounce from Top Left",
    "Crisscross Wipe Bounce from Top Right", "Crisscross Wipe Bounce from Bottom Left",
    "Crisscross Wipe Bounce from Bottom Right", "Crisscross Wipe from Left Right and Top",
    "Crisscross Wipe from Left Right and Bottom", "Crisscross Wipe from Left Top and Bottom",
    "Crisscross Wipe from Top Left Right and Bottom", "Crisscross Wipe from Right Top and Bottom",
    "Crisscross Wipe from Bottom Left Top Right", "Wipe diagonal from Top Left", "Wipe diagonal from Top Right",
    "Wipe diagonal from Bottom Left", "Wipe diagonal from Bottom Right", "Diagonal Sweep Clockwise",
    "Diagonal Sweep Counter-Clockwise", "Sweep Clockwise", "Sweep Counter-Clockwise",
    "Starburst Clockwise from Center", "Rotational Rectangle", "Rotational Star", "Speckled Wipe from Left",
    "Speckled Wipe from Right", "Speckled Wipe from Top", "Speckled Wipe from Bottom", "Push Left and Slide out",
    "Push Right and Slide out", "Push up and Slide out", "Push down and Slide out", "Push and Squeeze Left",
    "Push and Squeeze Right", "Push and Squeeze up", "Push and Squeeze down", "Horizontal Blinds",
    "Vertical Blinds", "Uneven Blinds from Left", "Uneven Blinds from Right", "Uneven Blinds from Top",
    "Uneven Blinds from Bottom", "Rectangles from the Left", "Rectangles from the Right", "Rectangles from the Top",
    "Rectangles from the Bottom",
};

}  // namespace

TEST(TransitionTable, NamesCountAndOrder)
{
    ASSERT_EQ(std::size(TransitionEffectTable), 163u);
    for (int32_t i = 0; i < 163; ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_STREQ(TransitionEffectTable[i].DisplayName, kNames[i]);
        // The engine paints types 1 to 30 itself; the table draws the rest.
        EXPECT_EQ(TransitionEffectTable[i].Effect == nullptr, i < 30);
    }
    EXPECT_EQ(int32_t(iettPanZoom), 164);
    EXPECT_EQ(int32_t(iettBarsFrombothSides), 89);
    EXPECT_STREQ(TransitionEffectTable[iettBarsFrombothSides - 1].DisplayName, "Bars from both Sides");
    EXPECT_STREQ(TransitionEffectTable[iettPushUpAndSlideOut - 1].DisplayName, "Push up and Slide out");
    EXPECT_STREQ(TransitionEffectTable[iettDiagonalSweepCounterClockwise - 1].DisplayName,
                 "Diagonal Sweep Counter-Clockwise");
}

TEST(TransitionTable, ExtentRule)
{
    struct Case {
        int32_t w, h, percent, x, y, s;
    };
    const Case cases[] = {
        {44, 30, 100, 44, 30, 0},     // longer side under 45: no step unit
        {45, 30, 100, 45, 30, 1},
        {1000, 800, 100, 1000, 800, 11},
        {101, 50, 50, 51, 25, 1},     // 50.5 rounds away from zero
        {50, 101, 50, 25, 51, 1},     // a tall frame takes its extents from the height
        {1000, 800, 0, 0, 0, 11},
        {135, 20, 1, 1, 0, 2},        // 1.35 -> 1; 135 / 90 = 1.5 -> 2
        {134, 20, 100, 134, 20, 1},
        {3, 3, 50, 2, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " at " + std::to_string(c.percent));
        const TTransitionExtents e = CalcTransitionExtents(QRect(0, 0, c.w, c.h), 1, c.percent);
        EXPECT_EQ(e.W, c.w);
        EXPECT_EQ(e.H, c.h);
        EXPECT_EQ(e.X, c.x);
        EXPECT_EQ(e.Y, c.y);
        EXPECT_EQ(e.S, c.s);
    }
    EXPECT_EQ(TransitionMulDiv(-3, 1, 2), -2);  // halves away from zero on both sides
    EXPECT_EQ(TransitionMulDiv(5, 1, 0), 0);
}

// Every effect of the table through the engine: the first step shows the old picture (the fade in
// starts from the background), a step half way shows neither picture, and the end shows the new
// picture exactly.
TEST(TransitionEngine, EveryEffectRunsFromOldToNewPicture)
{
    // Large enough that the shred grids have several cells (step unit 4).
    const QImage from = Picture(331, 207, 1), to = Picture(331, 207, 2);
    for (int32_t type = 1; type <= 163; ++type) {
        SCOPED_TRACE(std::to_string(type) + " " + TransitionEffectTable[type - 1].DisplayName);
        SteppedEngine s;
        s.Engine.Background = kBackground;
        s.Begin(TIETransitionType(type), from, to);
        ASSERT_TRUE(s.Engine.Running());
        const QImage first = s.StepAt(0);
        QImage expected = from.copy();
        if (type == iettFadeIn)
            expected = Solid(331, 207, 0x123456);
        // The red edge of the wipes "2" starts on the first column or row.
        for (int32_t i = 0; type == iettLeftRight2 && i < 207; ++i)
            expected.setPixel(0, i, 0xFFFF0000u);
        for (int32_t i = 0; type == iettUpDown2 && i < 331; ++i)
            expected.setPixel(i, 0, 0xFFFF0000u);
        EXPECT_EQ(first, expected);
        s.StepAt(500);  // draws progress 0 once more, then takes 512
        ASSERT_EQ(s.Engine.Progress(), 512);
        const QImage middle = s.StepAt(500);
        EXPECT_NE(middle, from);
        EXPECT_NE(middle, to);
        const QImage last = s.StepAt(1000);
        EXPECT_EQ(last, to);
        EXPECT_FALSE(s.Engine.Running());
        EXPECT_EQ(s.Locks, 0);
        EXPECT_EQ(s.Updates, 1);
        EXPECT_EQ(s.Finished, 1);
    }
}

TEST(TransitionEngine, StartRefusals)
{
    const QImage from = Picture(40, 30, 1), to = Picture(40, 30, 2);
    {
        SteppedEngine s;  // type none: nothing changes
        s.Begin(iettNone, from, to);
        EXPECT_FALSE(s.Engine.Running());
        EXPECT_EQ(s.Locks, 0);
    }
    {
        SteppedEngine s;  // unsized frames
        s.Engine.EffectType = iettCrossDissolve;
        s.Engine.Start(true);
        EXPECT_FALSE(s.Engine.Running());
        EXPECT_EQ(s.Locks, 0);
    }
    {
        SteppedEngine s;  // an end frame of another size would be read past its end
        s.Engine.SetFrameSize(40, 30);
        s.Engine.StartFrame = from.copy();
        s.Engine.EndFrame = Picture(20, 30, 2);
        s.Engine.EffectType = iettLeftRight1;
        s.Engine.Start(true);
        EXPECT_FALSE(s.Engine.Running());
        EXPECT_EQ(s.Locks, 0);
    }
}

TEST(TransitionEngine, LocksStayBalanced)
{
    const QImage from = Picture(40, 30, 1), to = Picture(40, 30, 2);
    SteppedEngine s;
    s.Begin(iettLeftRight1, from, to);
    EXPECT_EQ(s.Locks, 1);
    s.Engine.Start(true);  // a second start while running releases the first lock
    EXPECT_EQ(s.Locks, 1);
    EXPECT_TRUE(s.Engine.Running());
    s.Engine.SetFrameSize(20, 10);  // resizing stops it, with the update
    EXPECT_FALSE(s.Engine.Running());
    EXPECT_EQ(s.Locks, 0);
    EXPECT_EQ(s.Updates, 1);
    s.Engine.Stop();  // a second stop does nothing
    EXPECT_EQ(s.Locks, 0);
    EXPECT_EQ(s.Finished, 1);
}

TEST(TransitionEngine, TypeChangedToNoneWhileRunningEndsIt)
{
    SteppedEngine s;
    s.Begin(iettFadeOut, Picture(40, 30, 1), Picture(40, 30, 2));
    s.StepAt(0);
    s.Engine.EffectType = iettNone;
    s.StepAt(10);
    EXPECT_FALSE(s.Engine.Running());
    EXPECT_EQ(s.Locks, 0);
}

TEST(TransitionEngine, ShortDurationEndsAtFirstStepPastIt)
{
    const QImage from = Picture(40, 30, 1), to = Picture(40, 30, 2);
    SteppedEngine s;
    s.Begin(iettLeftRight1, from, to, 1);
    EXPECT_EQ(s.StepAt(0), from);  // elapsed 0: progress 0, still running
    EXPECT_TRUE(s.Engine.Running());
    EXPECT_EQ(s.StepAt(0), from);
    EXPECT_EQ(s.StepAt(1), to);
    EXPECT_FALSE(s.Engine.Running());
    EXPECT_EQ(s.Updates, 1);
}

TEST(TransitionEngine, WithoutUpdateAtEndTheLastStepStays)
{
    const QImage from = Picture(40, 30, 1), to = Picture(40, 30, 2);
    SteppedEngine s;
    s.Engine.SetFrameSize(40, 30);
    s.Engine.StartFrame = from.copy();
    s.Engine.EndFrame = to.copy();
    s.Engine.EffectType = iettLeftRight1;
    s.Engine.Start(false);
    s.StepAt(0);
    s.StepAt(500);
    const size_t shown = s.Shown.size();
    s.StepAt(1000);
    EXPECT_FALSE(s.Engine.Running());
    ASSERT_EQ(s.Shown.size(), shown + 1);  // the step, not the end frame
    EXPECT_NE(s.Shown.back(), to);
    EXPECT_EQ(s.Updates, 0);
}

// The cross fade on a display of 24 bits or more: the start picture is shown first only for a
// duration above 300 ms, the clock starts after that first step, and the start picture's share
// follows (1 - t)^2.
TEST(TransitionEngine, BlendedCrossFade)
{
    const QImage from = Solid(20, 10, 0x000000), to = Solid(20, 10, 0xFFFFFF);
    for (const int32_t duration : {300, 301}) {
        SCOPED_TRACE(duration);
        SteppedEngine s;
        s.Begin(iettCrossDissolve, from, to, duration);
        const QImage first = s.StepAt(100);
        EXPECT_EQ(first.isNull(), duration == 300);
        if (!first.isNull()) {
            EXPECT_EQ(first, from);
        }
        s.StepAt(100 + duration / 2);  // the clock restarted at 100: half way
        EXPECT_EQ(s.Engine.Progress(), duration == 300 ? 512 : 510);
        const QImage half = s.StepAt(100 + duration / 2);
        // t = 1/2: the start keeps a quarter, so white reaches three quarters.
        const int32_t grey = qRed(half.pixel(5, 5));
        EXPECT_NEAR(grey, 191, 2);
    }
}

TEST(TransitionEngine, FadeOutThenInTurnsAtHalfWay)
{
    const QImage from = Picture(20, 10, 1), to = Picture(20, 10, 2);
    QImage work(20, 10, QImage::Format_RGB32);
    int32_t count = 0;
    TIETransitionRandom random;
    PaintTransitionStep(iettFadeOutIn, 511, work, from, to, kBackground, count, random);
    QImage expected(20, 10, QImage::Format_RGB32);
    PaintTransitionStep(iettFadeOut, 1022, expected, from, to, kBackground, count, random);
    EXPECT_EQ(work, expected);
    PaintTransitionStep(iettFadeOutIn, 512, work, from, to, kBackground, count, random);
    EXPECT_EQ(work, Solid(20, 10, 0x123456));
    // Each byte (background x p + start x (1024 - p)) div 1024, rounded down.
    PaintTransitionStep(iettFadeOut, 300, work, Solid(20, 10, 0xFF8001), to, kBackground, count, random);
    EXPECT_EQ(work.pixel(3, 3), qRgb(185, 105, 25));
}

TEST(TransitionEngine, MovesShiftTheRightPictures)
{
    // Half way on a 100-pixel-wide frame: m = 50.
    const QImage from = Picture(100, 4, 1), to = Picture(100, 4, 2);
    struct Case {
        TIETransitionType type;
        // Column 0 and column 99 of the result: (picture, column) with 0 = old, 1 = new.
        int32_t leftPicture, leftColumn, rightPicture, rightColumn;
    };
    const Case cases[] = {
        {iettMoveLeftRight1, 1, 50, 0, 49},  // both move right
        {iettMoveLeftRight2, 1, 0, 0, 49},   // only the old picture moves
        {iettMoveRightLeft1, 0, 50, 1, 49},  // both move left
        {iettMoveRightLeft2, 0, 0, 1, 49},   // only the new picture moves
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int32_t(c.type));
        QImage work(100, 4, QImage::Format_RGB32);
        int32_t count = 0;
        TIETransitionRandom random;
        PaintTransitionStep(c.type, 512, work, from, to, 0, count, random);
        EXPECT_EQ(work.pixel(0, 2), (c.leftPicture ? to : from).pixel(c.leftColumn, 2));
        EXPECT_EQ(work.pixel(99, 2), (c.rightPicture ? to : from).pixel(c.rightColumn, 2));
    }
}

TEST(TransitionEngine, PanZoomShowsTheRectangleOfTheSourceImage)
{
    auto source = viewtest::PatternBitmap(64, 48);
    SteppedEngine s;
    s.Engine.SourceImage = source.get();
    s.Engine.PanZoomStart = {10, 20, 42, 36};
    s.Engine.PanZoomEnd = {0, 0, 64, 48};
    s.Begin(iettPanZoom, Picture(32, 16, 1), Picture(32, 16, 2));
    const QImage first = s.StepAt(0);
    // At progress 0 the 32 x 16 rectangle at (10, 20) fills the 32 x 16 frame one to one.
    for (const auto& [x, y] : {std::pair{0, 0}, {31, 15}, {7, 9}})
        EXPECT_EQ(first.pixel(x, y), viewtest::Rgb(viewtest::PatternPixel(10 + x, 20 + y)));
}

// ---- Table procedures called directly ----

namespace {

QImage Step(TTransitionEffectProc proc, const QImage& from, const QImage& to, int32_t percent, uint32_t seed = 3)
{
    QImage work = from.copy();
    TIETransitionRandom random;
    random.Seed(seed);
    proc(work, from, to, work.rect(), 1, percent, random);
    return work;
}

}  // namespace

// At 100 % every procedure completes the new picture on frames of odd sides, but for shapes that
// stop short of it: the sweeps' last arc point lies one step before the full turn; the shreds
// coming in from both sides meet at h(W) and h(H) and leave the middle column or row of an odd
// side; the rotating shapes end at half-sizes h(W) and h(H), one pixel short of an odd side.
// The engine shows the end frame at the end in any case.
TEST(TransitionEffects, FullExtentShowsTheNewPicture)
{
    const QImage from = Picture(91, 61, 1), to = Picture(91, 61, 2);
    const std::vector<int32_t> shortOfIt = {
        iettShreddedToCenter,    iettShreddedInToHorizon,     iettShreddedInToVerticalCenter,
        iettSweepClockwise,      iettSweepCounterClockwise,   iettRotationalRectangle,
        iettRotationalStar,
    };
    for (int32_t type = 31; type <= 163; ++type) {
        SCOPED_TRACE(std::to_string(type) + " " + TransitionEffectTable[type - 1].DisplayName);
        const QImage done = Step(TransitionEffectTable[type - 1].Effect, from, to, 100);
        if (std::find(shortOfIt.begin(), shortOfIt.end(), type) != shortOfIt.end())
            EXPECT_NE(done, to);
        else
            EXPECT_EQ(done, to);
    }
    // Even sides close the gaps of the shreds from both sides.
    const QImage evenFrom = Picture(90, 60, 1), evenTo = Picture(90, 60, 2);
    for (const TTransitionEffectProc proc :
         {ShreddedToCenterEffect, ShreddedInToHorizonEffect, ShreddedInToVerticalCenterEffect})
        EXPECT_EQ(Step(proc, evenFrom, evenTo, 100), evenTo);
}

// Small, flat and tall frames give a step unit or a period of 0: no division by zero and no
// endless loop, at any percent.
TEST(TransitionEffects, DegenerateFramesFinish)
{
    for (const QSize size : {QSize(30, 20), QSize(900, 5), QSize(5, 900), QSize(2, 2), QSize(1, 60)}) {
        const QImage from = Picture(size.width(), size.height(), 1), to = Picture(size.width(), size.height(), 2);
        for (int32_t type = 31; type <= 163; ++type)
            for (const int32_t percent : {0, 1, 37, 50, 99, 100})
                Step(TransitionEffectTable[type - 1].Effect, from, to, percent);
    }
    SUCCEED();
}

TEST(TransitionEffects, SweepsStartEmpty)
{
    const QImage from = Picture(60, 40, 1), to = Picture(60, 40, 2);
    for (const TTransitionEffectProc proc : {SweepClockwiseEffect, SweepCounterClockwiseEffect})
        for (const int32_t percent : {0, 1})
            EXPECT_EQ(Step(proc, from, to, percent), from);
}

// The curl's mirrored strip of the unroll from the left ends where the table of the family says:
// 1.5 X near the start, X + W/10 in the middle, half way to the edge near the end.
TEST(TransitionEffects, UnrollStripReach)
{
    const QImage from = Solid(500, 20, 0x000000), to = Picture(500, 20, 2);
    struct Case {
        int32_t percent, reach;
    };
    for (const Case c : {Case{10, 75}, Case{40, 250}, Case{90, 475}}) {
        SCOPED_TRACE(c.percent);
        const QImage work = Step(UnrollFromLeftEffect, from, to, c.percent);
        // The mirrored destination is one pixel wider on each side: it ends at column reach.
        EXPECT_NE(work.pixel(c.reach, 10), from.pixel(c.reach, 10));
        EXPECT_EQ(work.pixel(c.reach + 1, 10), from.pixel(c.reach + 1, 10));
    }
}

// A push moves what the work frame holds by the whole extent each step: two steps at 10 and
// 20 pixels move the old picture by 30.
TEST(TransitionEffects, PushMovesByTheWholeExtentEachStep)
{
    const QImage from = Picture(100, 10, 1), to = Picture(100, 10, 2);
    QImage work = from.copy();
    TIETransitionRandom random;
    PushLeftAndSlideOutEffect(work, from, to, work.rect(), 1, 10, random);
    PushLeftAndSlideOutEffect(work, from, to, work.rect(), 1, 20, random);
    for (int32_t x = 0; x < 70; ++x)
        ASSERT_EQ(work.pixel(x, 5), from.pixel(x + 30, 5)) << x;
    EXPECT_EQ(work.pixel(80, 5), to.pixel(0, 5));
}

// Type 45 on a frame 11 pixels wide at 100 % copies the halves (0, 6) and (5, 11) in place; the
// wipe of the same shape does the same.
TEST(TransitionEffects, SidesMeetInTheMiddleOnOddWidths)
{
    const QImage from = Picture(11, 7, 1), to = Picture(11, 7, 2);
    EXPECT_EQ(Step(ExpandInFromSidesEffect, from, to, 100), to);
    EXPECT_EQ(Step(WipeInFromSidesEffect, from, to, 100), to);
    // Half way the wipe has opened columns 0 to h(6) and from 11 - h(6) - 1 on.
    const QImage half = Step(WipeInFromSidesEffect, from, to, 50);
    EXPECT_EQ(half.pixel(3, 3), to.pixel(3, 3));
    EXPECT_EQ(half.pixel(4, 3), from.pixel(4, 3));
    EXPECT_EQ(half.pixel(7, 3), to.pixel(7, 3));
}

// ---- The view's transition operations ----

// The view renders the old picture into the start frame and the new one into the end frame,
// shows the engine's steps on its window while the transition runs and its own rendering after.
TEST(ViewTransition, ShowsTheStepsThenItsOwnRendering)
{
    auto v = viewtest::MakeView(120, 90, 120, 90);
    int64_t now = 0;
    TIETransitionEffects* engine = v->TransitionEngine();
    engine->Clock = [&now] { return now; };
    const QImage oldPicture = viewtest::Render(*v);
    v->PrepareTransition();
    EXPECT_EQ(engine->StartFrame, oldPicture);

    auto next = viewtest::PatternBitmap(60, 45);
    v->GetIEBitmap()->Assign(next.get());
    v->Update();
    const QImage newPicture = viewtest::Render(*v);
    ASSERT_NE(newPicture, oldPicture);
    v->RunTransition(iettLeftRight1, 0);  // a duration below 1 ms runs 1 ms
    ASSERT_TRUE(v->IsTransitionRunning());
    EXPECT_EQ(engine->Duration, 1);
    EXPECT_EQ(engine->EndFrame, newPicture);
    EXPECT_EQ(v->PaintLockCount(), 1);

    v->RunTransition(iettLeftRight1, 1000);
    engine->TimerStep();
    now = 500;
    engine->TimerStep();
    engine->TimerStep();
    const QImage middle = v->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_NE(middle, oldPicture);
    EXPECT_NE(middle, newPicture);
    EXPECT_EQ(middle.pixel(0, 45), newPicture.pixel(0, 45));
    EXPECT_EQ(middle.pixel(119, 45), oldPicture.pixel(119, 45));

    now = 1000;
    engine->TimerStep();
    EXPECT_FALSE(v->IsTransitionRunning());
    EXPECT_EQ(v->PaintLockCount(), 0);
    EXPECT_EQ(v->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32), newPicture);
}

TEST(ViewTransition, ClearResizeAndZoomCacheStopIt)
{
    auto v = viewtest::MakeView(80, 60, 80, 60);
    const std::function<void(TVaruzIrView&)> stops[] = {
        [](TVaruzIrView& view) { view.ClearImage(); },
        [](TVaruzIrView& view) { view.resize(70, 50); },
        [](TVaruzIrView& view) { view.InvalidateZoomCache(); },
        [](TVaruzIrView& view) { view.StopTransition(); },
    };
    for (const auto& stop : stops) {
        v->PrepareTransition();
        v->RunTransition(iettFadeOut, 1000);
        ASSERT_TRUE(v->IsTransitionRunning());
        stop(*v);
        EXPECT_FALSE(v->IsTransitionRunning());
        EXPECT_EQ(v->PaintLockCount(), 0);
    }
}

// With DrawOverlayOnTransition the view's back-buffer event fires on every frame the transition
// shows, the end frame included, with that frame in the back buffer's place.
TEST(ViewTransition, OverlayEventFiresOnEachFrameWhenAsked)
{
    auto v = viewtest::MakeView(80, 60, 80, 60);
    int64_t now = 0;
    v->TransitionEngine()->Clock = [&now] { return now; };
    for (const bool overlay : {false, true}) {
        SCOPED_TRACE(overlay);
        std::vector<QImage> seen;
        v->OnDrawBackBuffer = [&seen](TVaruzIrView* view) { seen.push_back(view->BackBuffer().copy()); };
        v->DrawOverlayOnTransition = overlay;
        now = 0;
        v->PrepareTransition();
        const QImage start = v->TransitionEngine()->StartFrame;
        v->RunTransition(iettFadeOut, 1000);
        v->TransitionEngine()->TimerStep();
        now = 1000;
        v->TransitionEngine()->TimerStep();
        ASSERT_EQ(seen.size(), overlay ? 3u : 0u);  // first step, last step, end frame
        if (overlay) {
            EXPECT_EQ(seen[0], start);
        }
    }
}

}  // namespace transition_test

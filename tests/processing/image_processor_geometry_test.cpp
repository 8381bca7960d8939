// The component's geometry, filter and crop operations against their kernels run directly.
#include "processing/ImageProcessor.h"

#include "imaging/IEGeometry.h"
#include "imaging/IEResample.h"
#include "imaging/IEResampleNearest.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEMask.h"
#include "processing/core/IEGaussianBlur.h"
#include "processing/core/IEQualityRotate.h"
#include "processing/core/IESkewDetect.h"
#include "processing/core/IESoftShadow.h"
#include "support/qt_app.h"
#include "views/ImageView.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <functional>
#include <memory>
#include <random>

namespace varuzirproc_geometry_test {

namespace {

// Size, format, every row and, when present, every alpha row.
std::vector<uint8_t> Bytes(TIEBitmap* b)
{
    // Width and height are cut to one byte here, which is enough while test pictures stay under
    // 256 pixels a side; two sizes that differ by 256 would get the same header. Neither the
    // palette nor the alpha channel's Full flag goes in, so a test that cares about them must
    // check them itself.
    std::vector<uint8_t> out{uint8_t(b->Width()), uint8_t(b->Height()), uint8_t(b->PixelFormat())};
    // Rounds up to whole bytes: a 1-bit row 36 pixels wide takes 5 bytes, so the 4 unused bits at
    // its end are compared as well. Whatever a scanline holds beyond these bytes is left out.
    const int32_t rowBytes = (b->Width() * IEPixelFormatBits[b->PixelFormat()] + 7) / 8;
    for (int y = 0; y < b->Height(); ++y) {
        auto* p = static_cast<uint8_t*>(b->Scanline(y));
        out.insert(out.end(), p, p + rowBytes);
    }
    // HasAlphaChannel is asked first because GetAlphaChannel is also how these tests give a
    // picture its channel. The 0xAA marker makes a picture with a channel differ from one without,
    // even if every pixel is opaque.
    if (b->HasAlphaChannel()) {
        out.push_back(0xAA);
        TIEBitmap* a = b->GetAlphaChannel();
        for (int y = 0; y < a->Height(); ++y) {
            auto* p = static_cast<uint8_t*>(a->Scanline(y));
            out.insert(out.end(), p, p + a->Width());
        }
    }
    return out;
}

// Writes raw bytes, so it works for every pixel format, including the unused end bits of 1-bit
// rows. The same seed, size and format give the same picture each time, which lets a test build
// its starting image again.
void FillNoise(TIEBitmap* b, uint32_t seed)
{
    std::mt19937 rng(seed);
    const int32_t rowBytes = (b->Width() * IEPixelFormatBits[b->PixelFormat()] + 7) / 8;
    for (int y = 0; y < b->Height(); ++y) {
        auto* p = static_cast<uint8_t*>(b->Scanline(y));
        for (int i = 0; i < rowBytes; ++i)
            p[i] = uint8_t(rng());
    }
}

// An opaque disc on a transparent ground.
void AddDiscAlpha(TIEBitmap* b)
{
    TIEBitmap* a = b->GetAlphaChannel();
    const int w = b->Width(), h = b->Height();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The disc is an ellipse with a third of the width and height as its half-axes.
            // Outside it alpha alternates between 90 and 0, so half-transparent pixels are covered
            // too: in a 36 x 26 picture (0,0) has dx = -1.5, falls outside and gets 90, and (1,0)
            // gets 0.
            const double dx = (x - w / 2.0) / (w / 3.0), dy = (y - h / 2.0) / (h / 3.0);
            a->SetPixel8(x, y, dx * dx + dy * dy <= 1 ? 255 : (x + y) % 2 ? 0 : 90);
        }
    // Cleared by hand to agree with the pixels just written, as the channel now holds values below
    // 255.
    a->Full = false;
}

// Both corners are inclusive and the ellipse touches all four sides of the box: with 8,6 to 30,22
// the centre is (19,14), the radii are 11 and 8, and (8,14) gives exactly 1 and is selected. x2
// must be greater than x1 and y2 greater than y1, or a radius of zero divides.
void SelectEllipse(TIEMask* m, int x1, int y1, int x2, int y2)
{
    const double cx = (x1 + x2) / 2.0, cy = (y1 + y2) / 2.0, rx = (x2 - x1) / 2.0, ry = (y2 - y1) / 2.0;
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x) {
            const double dx = (x - cx) / rx, dy = (y - cy) / ry;
            if (dx * dx + dy * dy <= 1.0)
                m->SetPixel(x, y, 1);
        }
}

// Undo captions show fractions in the user's locale, so the expected text follows it: "Rotate
// 12.5" becomes "Rotate 12,5" where the decimal point is a comma.
QString Dec(const char* text)
{
    return QString::fromLatin1(text).replace(QLatin1Char('.'), QLocale().decimalPoint());
}

class ProcGeometryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Has to run before the view is made. That is why the view is held by pointer: a plain
        // member would be built with the fixture, ahead of SetUp.
        plindertest::EnsureApp();
        view = std::make_unique<TVaruzIrView>();
        view->resize(200, 150);
        view->SetBackground(0x00FFFFFF);
        proc.SetAttachedVaruzIr(view.get());
        proc.SetUndoLimit(5);
        // With this on, an operation records its own undo entry, which the tests count to tell a
        // change from a refusal.
        proc.AutoUndo = true;
    }
    TIEBitmap* Bmp() { return view->GetIEBitmap(); }
    void Make(int w, int h, TIEPixelFormat format, bool alpha)
    {
        Bmp()->Allocate(w, h, format);
        FillNoise(Bmp(), 7);
        if (alpha)
            AddDiscAlpha(Bmp());
        view->Update();
    }

    // Declared before proc so that it is destroyed after it; proc holds a plain pointer to the
    // view.
    std::unique_ptr<TVaruzIrView> view;
    TVaruzIrProc proc;
};

// One operation in two forms: op goes through the component, kernel makes the same change directly
// on a copy of the same starting picture. caption is the undo text the component must have
// recorded.
struct OpCase {
    const char* name;
    TIEPixelFormat format;
    bool alpha;
    std::function<void(TVaruzIrProc&)> op;
    std::function<void(TIEBitmap*)> kernel;  // the same change made on a copy
    QString caption;
};

TEST_F(ProcGeometryTest, EachOperationChangesWhatItsKernelChangesAndUndoRestoresIt)
{
    // The rotations show which kernel is chosen: with a third argument of 2, 12.5 degrees must
    // match IERotateQuality24, while the quarter turn must match the plain IERotateBitmap. A
    // background of 0xFFFFFFFF must come out as white, which is also the view's background.
    const OpCase cases[] = {
        {"rotate shear", ie24BGR, false, [](TVaruzIrProc& p) { p.Rotate(30, true, 0, 0xFFFFFFFF); },
         [](TIEBitmap* b) { IERotateBitmap(b, true, {}, nullptr, 0xFFFFFF, 30); }, "Rotate 30"},
        {"rotate quarter", ie24BGR, false, [](TVaruzIrProc& p) { p.Rotate(-90, true, 2, 0); },
         [](TIEBitmap* b) { IERotateBitmap(b, true, {}, nullptr, 0, -90); }, "Rotate -90"},
        {"rotate quality", ie24BGR, false, [](TVaruzIrProc& p) { p.Rotate(12.5, true, 2, 0x0000FF); },
         [](TIEBitmap* b) { IERotateQuality24(b, 0x0000FF, 2, 12.5); }, Dec("Rotate 12.5")},
        {"rotate 1-bit", ie1bit, false, [](TVaruzIrProc& p) { p.Rotate(30, false, 0, 0xFFFFFFFF); },
         [](TIEBitmap* b) { IERotateBitmap(b, false, {}, nullptr, 0xFFFFFF, 30); }, "Rotate 30"},
        {"rotate with alpha", ie24BGR, true, [](TVaruzIrProc& p) { p.Rotate(20, false, 0, 0); },
         [](TIEBitmap* b) {
             // The channel is turned as an 8-bit picture of its own, with 0 for the uncovered
             // corners. It is copied out before the colours turn and put back afterwards, when b
             // has its new size.
             TIEBitmap a;
             a.Assign(b->GetAlphaChannel());
             IERotateBitmap8(&a, false, 0, {}, nullptr, 20);
             IERotateBitmap(b, false, {}, nullptr, 0, 20);
             b->GetAlphaChannel()->Assign(&a);
         },
         "Rotate 20"},
        {"flip horizontal", ie24BGR, true, [](TVaruzIrProc& p) { p.Flip(0); },
         [](TIEBitmap* b) { IEFlipBitmap(b, 0); }, "Flip"},
        {"flip vertical 8-bit", ie8gray, false, [](TVaruzIrProc& p) { p.Flip(1); },
         [](TIEBitmap* b) { IEFlipBitmap(b, 1); }, "Flip"},
        {"resample", ie24BGR, true, [](TVaruzIrProc& p) { p.Resample(25, -1, rfLanczos3); },
         [](TIEBitmap* b) {
             // The height of -1 is worked out from the width: 25 * 26 / 36 is 18.06, so 18.
             TIEBitmap d(25, 18, ie24BGR);
             IEResampleWithAlpha(b, &d, rfLanczos3);
             b->Assign(&d);
         },
         "Resample 25,-1"},
        {"blur", ie24BGR, false, [](TVaruzIrProc& p) { p.Blur(2.5); },
         [](TIEBitmap* b) { IEGaussianBlur(b, 2.5); }, Dec("Blur 2.5")},
        {"blur gray", ie8gray, false, [](TVaruzIrProc& p) { p.Blur(1); }, [](TIEBitmap* b) { IEGaussianBlur(b, 1); },
         "Blur 1"},
        {"soft shadow", ie24BGR, true, [](TVaruzIrProc& p) { p.AddSoftShadow(2, 3, 4, true, 70, 0x000080); },
         [](TIEBitmap* b) {
             // The kernel takes the first three numbers in another order, 2, 3, 4 becoming 3, 4,
             // 2, and the component's 70 must arrive as 76. The colour 0x000080 has red in its low
             // byte, whereas TRGB lists blue, green, red.
             IEAddSoftShadowComposite(b, 3, 4, 2, true, TRGB{0, 0, 0x80}, {}, nullptr, 76, false);
         },
         "AddSoftShadow"},
        {"transparent colours", ie24BGR, false,
         [](TVaruzIrProc& p) { p.SetTransparentColors(TRGB{0, 0, 0}, TRGB{200, 128, 255}, 17); },
         [](TIEBitmap* b) {
             IESetTransparentColors(b, 0, 0, b->Width(), b->Height(), TRGB{0, 0, 0}, TRGB{200, 128, 255}, 17);
         },
         "SetTransparentColors"},
        {"crop", ie24BGR, true, [](TVaruzIrProc& p) { p.Crop(5, 4, 20, 15); },
         [](TIEBitmap* b) {
             // Crop's corners are inclusive: 5 to 20 is 16 columns and 4 to 15 is 12 rows. Colours
             // and alpha are copied separately.
             TIEBitmap c(16, 12, ie24BGR);
             b->CopyRectTo(&c, 5, 4, 0, 0, 16, 12);
             b->GetAlphaChannel()->CopyRectTo(c.GetAlphaChannel(), 5, 4, 0, 0, 16, 12);
             c.GetAlphaChannel()->Full = false;
             b->Assign(&c);
         },
         "Crop"},
    };
    for (const OpCase& c : cases) {
        SCOPED_TRACE(c.name);
        Make(36, 26, c.format, c.alpha);
        // Cleared for each case so that the count of 1 below belongs to this operation alone.
        proc.ClearAllUndo();
        const auto before = Bytes(Bmp());
        TIEBitmap expected;
        expected.Assign(Bmp());
        c.kernel(&expected);
        c.op(proc);
        EXPECT_EQ(Bytes(Bmp()), Bytes(&expected));
        // Without this a case would also pass if the operation and its kernel both did nothing.
        EXPECT_NE(Bytes(Bmp()), before);
        // Stops the test here on failure, since the caption and the undo below need an entry to
        // work on.
        ASSERT_EQ(proc.UndoCount(), 1);
        EXPECT_EQ(proc.GetUndoCaption(0), c.caption);
        proc.Undo();
        EXPECT_EQ(Bytes(Bmp()), before);
    }
}

TEST_F(ProcGeometryTest, SelectionConfinesFiltersButNotGeometry)
{
    Make(40, 30, ie24BGR, false);
    TIEMask* mask = view->Mask();
    SelectEllipse(mask, 8, 6, 30, 22);
    // X2 and Y2 are the last selected column and row, hence the + 1. This ellipse gives a box of
    // 23 x 17 at (8,6).
    const int bx = mask->X1, by = mask->Y1, bw = mask->X2 - mask->X1 + 1, bh = mask->Y2 - mask->Y1 + 1;

    // Blur: the box blurred on its own, pasted back through the mask only.
    TIEBitmap original;
    // Taken before proc.Blur changes the image. The box is cut from it, so pixels near the box's
    // sides are blurred without their neighbours outside, which differs from blurring the whole
    // picture and masking the result.
    original.Assign(Bmp());
    TIEBitmap box(bw, bh, ie24BGR);
    original.CopyRectTo(&box, bx, by, 0, 0, bw, bh);
    IEGaussianBlur(&box, 2);
    proc.Blur(2);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            const TRGB got = *Bmp()->PixelRGBAddress(x, y);
            const TRGB want = mask->IsPointInside(x, y) ? *box.PixelRGBAddress(x - bx, y - by)
                                                        : *original.PixelRGBAddress(x, y);
            ASSERT_EQ(got, want) << x << "," << y;
        }

    // Transparent colours: alpha changes inside the mask only.
    proc.SetTransparentColors(TRGB{0, 0, 0}, TRGB{255, 255, 255}, 0);
    // Checked before the loop, because the image started without a channel and the call must have
    // added one. The range from black to white takes in every colour, so each selected pixel has
    // to become 0 and the others stay 255.
    ASSERT_TRUE(Bmp()->HasAlphaChannel());
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ(Bmp()->GetAlphaChannel()->GetPixel8(x, y), mask->IsPointInside(x, y) ? 0 : 255)
                << x << "," << y;

    // Flips always take the whole image.
    TIEBitmap flipped;
    // The selection is still set at this point. The image also has its alpha channel now, so the
    // comparison covers the flip of both.
    flipped.Assign(Bmp());
    IEFlipBitmap(&flipped, 1);
    proc.Flip(1);
    EXPECT_EQ(Bytes(Bmp()), Bytes(&flipped));
}

TEST_F(ProcGeometryTest, WrongFormatsAndNoOpsLeaveImageAndUndoAlone)
{
    struct Case {
        const char* name;
        TIEPixelFormat format;
        std::function<void(TVaruzIrProc&)> op;
    };
    const Case cases[] = {
        {"blur 1-bit", ie1bit, [](TVaruzIrProc& p) { p.Blur(2); }},
        {"blur paletted", ie8pal, [](TVaruzIrProc& p) { p.Blur(2); }},
        {"rotate 0", ie24BGR, [](TVaruzIrProc& p) { p.Rotate(0, true, 2, 0); }},
        {"resample both negative", ie24BGR, [](TVaruzIrProc& p) { p.Resample(-1, -1, rfNone); }},
        {"crop outside", ie24BGR, [](TVaruzIrProc& p) { p.Crop(50, 50, 60, 60); }},
        {"crop inverted", ie24BGR, [](TVaruzIrProc& p) { p.Crop(10, 10, 5, 5); }},
        {"skew of gray", ie8gray, [](TVaruzIrProc& p) { EXPECT_EQ(p.DetectSkewAngle(0, 90, 0.1, false), 0); }},
        {"autocrop bw of 24-bit", ie24BGR, [](TVaruzIrProc& p) {
             // The rectangle is filled in even when the format is refused: it comes back as the
             // whole picture.
             QRect r;
             p.AutoCropBW(10, 0, r);
             EXPECT_EQ(r, QRect(0, 0, 36, 26));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make(36, 26, c.format, false);
        proc.ClearAllUndo();
        const auto before = Bytes(Bmp());
        c.op(proc);
        EXPECT_EQ(Bytes(Bmp()), before);
        // Resampling with both sizes negative is the exception: the pixels stay the same, yet one
        // undo entry is recorded.
        EXPECT_EQ(proc.UndoCount(), c.format == ie24BGR && std::string(c.name) == "resample both negative" ? 1 : 0);
    }
}

TEST_F(ProcGeometryTest, ResampleSizes)
{
    struct Case {
        int w, h, ew, eh;
    };
    // From 80 x 40: -1 keeps the proportions (60 * 80 / 40 = 120, 30 * 40 / 80 = 15), two zeros
    // keep the size, and -30 beside a positive height counts as 30.
    const Case cases[] = {{-1, 60, 120, 60}, {30, -1, 30, 15}, {0, 0, 80, 40}, {-30, 20, 30, 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "," << c.h);
        Make(80, 40, ie24BGR, false);
        TIEBitmap dest;
        const auto before = Bytes(Bmp());
        // Has to come before proc.Resample, which replaces the working image. dest starts empty
        // and receives its size from the call.
        ASSERT_TRUE(proc.ResampleToBitmap(&dest, c.w, c.h, rfNone));
        EXPECT_EQ(Bytes(Bmp()), before);  // the working image stays
        EXPECT_EQ(dest.Width(), c.ew);
        EXPECT_EQ(dest.Height(), c.eh);
        proc.Resample(c.w, c.h, rfNone);
        EXPECT_EQ(Bytes(Bmp()), Bytes(&dest));
    }
    // A transparent working image keeps its hidden colours: the resampler works on a copy.
    Make(20, 20, ie24BGR, true);
    // Covers colours and alpha, so a resampler that altered colours under transparent pixels in
    // the source would show up here.
    const auto before = Bytes(Bmp());
    TIEBitmap dest;
    proc.ResampleToBitmap(&dest, 10, 10, rfTriangle);
    EXPECT_EQ(Bytes(Bmp()), before);
    EXPECT_TRUE(dest.HasAlphaChannel());
}

TEST_F(ProcGeometryTest, RotationCornersAndQuarterTurns)
{
    Make(36, 26, ie24BGR, false);
    TIEBitmap a;
    a.Assign(Bmp());
    proc.Rotate(90, false, 0, 0xFFFFFFFF);
    EXPECT_EQ(Bmp()->Width(), 26);
    EXPECT_EQ(Bmp()->Height(), 36);
    const auto turned = Bytes(Bmp());
    Bmp()->Assign(&a);
    // -270 degrees is the same turn as 90. The smoothing arguments and background differ from the
    // first call on purpose: they must make no difference to a quarter turn.
    proc.Rotate(-270, true, 2, 0);
    EXPECT_EQ(Bytes(Bmp()), turned);

    // An opaque image given an alpha channel gets transparent corners.
    Make(36, 26, ie24BGR, false);
    // Called only for its effect: the image gets a channel, still opaque.
    Bmp()->GetAlphaChannel();
    proc.Rotate(30, true, 1, 0);
    // After 30 degrees the turned picture no longer reaches the corner of its enlarged frame, so
    // alpha is 0 there and stays 255 in the middle.
    EXPECT_EQ(Bmp()->GetAlphaChannel()->GetPixel8(0, 0), 0);
    EXPECT_EQ(Bmp()->GetAlphaChannel()->GetPixel8(Bmp()->Width() / 2, Bmp()->Height() / 2), 255);
    EXPECT_FALSE(Bmp()->GetAlphaChannel()->Full);
}

// White 1-bit page (set bits are white) with a black block.
void MakePage(TIEBitmap* b, int w, int h, int x1, int y1, int x2, int y2)
{
    // The block's corners are inclusive, and an end before its start, such as 0, 0, -1, -1, gives
    // a blank page. The leftmost pixel is the highest bit of its byte: x = 30 clears bit 0x02 of
    // byte 3.
    b->Allocate(w, h, ie1bit);
    for (int y = 0; y < h; ++y) {
        auto* p = static_cast<uint8_t*>(b->Scanline(y));
        std::fill(p, p + (w + 7) / 8, 0xFF);
        if (y >= y1 && y <= y2)
            for (int x = x1; x <= x2; ++x)
                p[x >> 3] &= uint8_t(~(0x80 >> (x & 7)));
    }
}

TEST_F(ProcGeometryTest, AutoCrops)
{
    // Colour content box widened by the margin.
    Make(40, 30, ie24BGR, false);
    Bmp()->Fill(double(0x00FFFFFF));
    Bmp()->FillRect(10, 5, 19, 9, 0);
    QRect r;
    proc.AutoCrop(10, 2, TRGB{255, 255, 255}, r);
    // The black box spans 10 to 19 and 5 to 9; a margin of 2 makes it 8 to 21 and 3 to 11, which
    // is 14 x 9. QRect built from two points includes both.
    EXPECT_EQ(r, QRect(QPoint(8, 3), QPoint(21, 11)));
    EXPECT_EQ(Bmp()->Width(), 14);
    EXPECT_EQ(Bmp()->Height(), 9);
    EXPECT_EQ(proc.GetUndoCaption(0), "Crop");

    // A blank page stays whole.
    Make(40, 30, ie24BGR, false);
    Bmp()->Fill(double(0x00FFFFFF));
    proc.ClearAllUndo();
    proc.AutoCrop(0, 3, TRGB{255, 255, 255}, r);
    // The margin of 3 is not added here, so the rectangle does not grow past the page.
    EXPECT_EQ(r, QRect(0, 0, 40, 30));
    EXPECT_EQ(Bmp()->Width(), 40);
    EXPECT_EQ(proc.UndoCount(), 0);

    // 1-bit: a 20 x 10 block, percent 0 reaches the limit on the first line from each side.
    MakePage(Bmp(), 120, 110, 30, 40, 49, 49);
    proc.AutoCropBW(1, 1, r);
    // Columns 30 to 49 and rows 40 to 49, each side moved out by the margin of 1, give 22 x 12.
    EXPECT_EQ(r, QRect(QPoint(29, 39), QPoint(50, 50)));
    EXPECT_EQ(Bmp()->Width(), 22);
    EXPECT_EQ(Bmp()->Height(), 12);

    // Sides that cross leave nothing to keep: the page stays.
    MakePage(Bmp(), 120, 110, 30, 40, 49, 49);
    proc.ClearAllUndo();
    proc.AutoCropBW(90, 0, r);
    EXPECT_EQ(r, QRect(0, 0, 120, 110));
    EXPECT_EQ(Bmp()->Width(), 120);
    EXPECT_EQ(proc.UndoCount(), 0);

    // Fewer than 100 black pixels: nothing.
    MakePage(Bmp(), 120, 110, 30, 40, 39, 48);
    const auto before = Bytes(Bmp());
    proc.ClearAllUndo();
    proc.AutoCropBW(1, 1, r);
    EXPECT_EQ(Bytes(Bmp()), before);
    EXPECT_EQ(proc.UndoCount(), 0);
}

TEST_F(ProcGeometryTest, SkewOfTheSelectionBox)
{
    MakePage(Bmp(), 200, 120, 0, 0, -1, -1);
    view->Update();
    // Lines rising 1 in 10 inside the left half only.
    for (int line = 0; line < 6; ++line)
        for (int x = 10; x < 90; ++x) {
            // The whole-number division moves a line up one row every 10 columns. All rows stay
            // between 12 and 94, inside the page, and columns end at 89, inside the box selected
            // later.
            const int y = 20 + line * 15 - x / 10;
            auto* p = static_cast<uint8_t*>(Bmp()->Scanline(y));
            p[x >> 3] &= uint8_t(~(0x80 >> (x & 7)));
        }
    TIEBitmap whole;
    whole.Assign(Bmp());
    EXPECT_DOUBLE_EQ(proc.DetectSkewAngle(0, 90, 0.1, false), IEDetectSkewAngle(&whole, 0, 90, nullptr, {}, false, 0.1));
    TIEMask* mask = view->Mask();
    // Only two opposite corner pixels are selected, yet the angle must equal that of the full 100
    // x 120 box: detection goes by the selection's bounding box, not by its single pixels.
    mask->SetPixel(0, 0, 1);
    mask->SetPixel(99, 119, 1);
    TIEBitmap box(100, 120, ie1bit);
    whole.CopyRectTo(&box, 0, 0, 0, 0, 100, 120);
    EXPECT_DOUBLE_EQ(proc.DetectSkewAngle(0, 90, 0.1, false), IEDetectSkewAngle(&box, 0, 90, nullptr, {}, false, 0.1));
    // Measuring the angle changes nothing, so no undo entry appears although AutoUndo is on.
    EXPECT_EQ(proc.UndoCount(), 0);
}

}  // namespace

}  // namespace varuzirproc_geometry_test

/*
 * Checks the resize dialog: how its pixel and percent fields follow one another, and what OK and
 * Cancel do to the picture. The dialog works on the frame's tool host, and FormShow() loads the
 * source size, which may come from SetOriginalSize rather than the decoded bitmap. The field tests
 * set one value and read the others back. The OK tests call BntOKClick() and look at the bitmap,
 * the undo count and the dialog result, where 0 means the dialog has not been accepted.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>

#include "shell/NumericEdits.h"
#include "shell/UiHelpers.h"
#include "support/bitmap_helpers.h"
#include "processing/ImageProcessor.h"
#include "support/layout_checks.h"
#include "support/wait_limit.h"
#include "viewer/loading/ViewerPrefetch.h"
#include "toolwindow_support.h"
#include "toolwindows/ResizeDialog.h"

namespace resize_dialog_test {

namespace {

// Looks for an exact caption among the menu's own actions and returns null if there is none. The
// caller triggers the result directly, so captions in the table must match the menu's text.
QAction* MenuItem(QMenu* menu, const QString& caption)
{
    for (QAction* a : menu->actions())
        if (a->text() == caption)
            return a;
    return nullptr;
}

// One row of the field table: source size, ratio lock, a single input, and the four field values
// expected after it.
struct FieldCase {
    const char* name;
    int32_t srcW, srcH;
    bool keepRatio;
    // One input: "pw", "ph", "qw", "qh" (pixel/percent width/height) with a value, or a menu
    // pick "size:<caption>" / "pct:<caption>".
    const char* input;
    // Used for the four typed fields; menu picks leave it 0.
    int32_t value;
    int32_t pw, ph, qw, qh;
};

class ResizeFields : public ::testing::TestWithParam<FieldCase> {};

TEST_P(ResizeFields, FollowTheEditedFieldAndTheRatioLock)
{
    const FieldCase& c = GetParam();
    tooltest::Frame f(8, 8);
    f.viewer->Prefetch().SetOriginalSize(c.srcW, c.srcH);  // a reduced decode stands for the full size
    TResizeImage d(&f.viewer->ToolHost());
    d.FormShow();
    d.ChkAR->setChecked(c.keepRatio);
    // A plain name sets that field; a prefix selects the menu, and mid() cuts it off, so "pct:33%"
    // looks for "33%".
    const QString in = QString::fromLatin1(c.input);
    if (in == QLatin1String("pw"))
        d.PixelWidth->SetValue(c.value);
    else if (in == QLatin1String("ph"))
        d.PixelHeight->SetValue(c.value);
    else if (in == QLatin1String("qw"))
        d.PercentWidth->SetValue(c.value);
    else if (in == QLatin1String("qh"))
        d.PercentHeight->SetValue(c.value);
    else if (in.startsWith(QLatin1String("size:")))
        MenuItem(d.StandardSizeMenu, in.mid(5))->trigger();
    else
        MenuItem(d.StandardPercentMenu, in.mid(4))->trigger();
    // The four fields and the label are compared in every case, so a field that should stay put is
    // checked as well as those that follow.
    EXPECT_EQ(d.PixelWidth->Value(), c.pw);
    EXPECT_EQ(d.PixelHeight->Value(), c.ph);
    EXPECT_EQ(d.PercentWidth->Value(), c.qw);
    EXPECT_EQ(d.PercentHeight->Value(), c.qh);
    EXPECT_EQ(d.LBLNewSize->text(), QStringLiteral("%1 x %2").arg(c.pw).arg(c.ph));
}

// With the lock, a standard size is a box to fit into: for 3000 x 4000 in 1920 x 1080 the smaller
// of 0.64 and 0.27 wins, giving 810 x 1080. Without it, both sides are taken as they are, hence 64
// and 27 percent. A quarter of 10 would be 2.5, so the minimum of 5 applies and the percent field
// shows 50. The 33% item is literal: 3000 * 0.33 = 990, not 1000.
INSTANTIATE_TEST_SUITE_P(
    Table, ResizeFields,
    ::testing::Values(FieldCase{"PercentWidth50", 4000, 3000, true, "qw", 50, 2000, 1500, 50, 50},
                      FieldCase{"PixelHeightKept", 4000, 3000, true, "ph", 600, 800, 600, 20, 20},
                      FieldCase{"PixelWidthFree", 4000, 3000, false, "pw", 1000, 1000, 3000, 25, 100},
                      FieldCase{"PercentHeightFree", 4000, 3000, false, "qh", 10, 4000, 300, 100, 10},
                      FieldCase{"HdPortraitKept", 3000, 4000, true, "size:1920 x 1080", 0, 810, 1080, 27, 27},
                      FieldCase{"HdPortraitFree", 3000, 4000, false, "size:1920 x 1080", 0, 1920, 1080, 64, 27},
                      FieldCase{"QuarterOfTinyIsMinimum", 10, 10, true, "size:25%", 0, 5, 5, 50, 50},
                      FieldCase{"ThirdFromPercentMenu", 3000, 2000, true, "pct:33%", 0, 990, 660, 33, 33}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ResizeDialog, OpensWithTheFullSizeOfAReducedDecode)
{
    tooltest::Frame f(400, 300);
    f.viewer->Prefetch().SetOriginalSize(4000, 3000);
    TResizeImage d(&f.viewer->ToolHost());
    d.FormShow();
    EXPECT_EQ(d.LBLOriginalSize->text(), QStringLiteral("4000 x 3000"));
    // 4000 x 3000 is 12,000,000 pixels; the decoded 400 x 300 would give 0.12.
    EXPECT_EQ(d.OldMP->text(), QStringLiteral("12.00MP"));
    EXPECT_EQ(d.PercentWidth->Value(), 100);
    EXPECT_EQ(d.PercentHeight->Value(), 100);
    EXPECT_TRUE(d.ChkPixel->isChecked());
}

TEST(ResizeDialog, EveryFieldShowsItsWholeNumberAndNoControlCoversAnother)
{
    tooltest::Frame f(400, 300);
    TResizeImage d(&f.viewer->ToolHost());
    d.resize(ScaleByDpi(434), ScaleByDpi(232));  // the window's design size
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d, plindertest::kWaitLimitMs));
    // The percent fields are disabled in pixel mode and still read 100, whole.
    EXPECT_FALSE(d.PercentWidth->isEnabled());
    EXPECT_EQ(d.PercentWidth->Edit()->text(), "100");
    EXPECT_EQ(d.PercentHeight->Edit()->text(), "100");
    // Both helpers return text that is empty when they find nothing, so a failure prints their
    // findings.
    EXPECT_EQ(plindertest::CutControls(&d), "");
    EXPECT_EQ(plindertest::OverlappingControls(&d), "");
}

TEST(ResizeDialog, RatioLockRecomputesFromTheFieldTypedLast)
{
    tooltest::Frame f(400, 300);
    TResizeImage d(&f.viewer->ToolHost());
    d.FormShow();
    d.ChkAR->setChecked(false);
    d.PixelHeight->SetValue(150);
    d.PixelWidth->SetValue(100);
    d.PixelHeight->SetValue(30);
    // Unchecking changed nothing; checking again follows the height typed last.
    EXPECT_EQ(d.PixelWidth->Value(), 100);
    d.ChkAR->setChecked(true);
    // In Qt, setChecked() does not emit clicked(), so the handler is called by hand. The height
    // was typed last: 30 * 400 / 300 = 40, whereas following the width would have given a height
    // of 75.
    d.ChkARClick();
    EXPECT_EQ(d.PixelWidth->Value(), 40);
    EXPECT_EQ(d.PixelHeight->Value(), 30);
}

TEST(ResizeDialog, RefusesZeroAndLeavesTheSourceSizeAlone)
{
    tooltest::Frame f(40, 30);
    TResizeImage d(&f.viewer->ToolHost());
    // Takes the place of the message box; the text can still be read from LastMessage.
    d.MessageHook = [](const QString&) {};
    d.FormShow();
    d.ChkAR->setChecked(false);
    d.PixelWidth->SetValue(0);
    d.BntOKClick();
    EXPECT_EQ(d.LastMessage, QStringLiteral("Width and Height must be greater than 0 !"));
    EXPECT_EQ(d.result(), 0);
    // The height is still 30, so this is the source size again. OK accepts it without resampling,
    // which shows in the undo count of 0.
    d.PixelWidth->SetValue(40);
    d.BntOKClick();
    EXPECT_EQ(d.result(), int(QDialog::Accepted));
    EXPECT_EQ(f.viewer->Undo().UndoCount(), 0);
    EXPECT_EQ(f.Bitmap()->Width(), 40);
}

TEST(ResizeDialog, ResamplesOffTheUiThreadAsOneUndoStep)
{
    tooltest::Frame f(400, 300);
    TResizeImage d(&f.viewer->ToolHost());
    int progressSteps = 0;
    // Set before OK, since progress is reported while BntOKClick() runs. The number of steps is
    // not fixed, so at least one is required.
    d.ProgressHook = [&](int32_t) { ++progressSteps; };
    d.FormShow();
    d.PercentWidth->SetValue(50);
    d.BntOKClick();
    // The click returns after the resample has ended, so the result can be checked straight away.
    // The lock turns 50 percent of the width into 200 x 150.
    EXPECT_EQ(d.result(), int(QDialog::Accepted));
    EXPECT_EQ(f.Bitmap()->Width(), 200);
    EXPECT_EQ(f.Bitmap()->Height(), 150);
    EXPECT_GE(progressSteps, 1);
    ASSERT_EQ(f.viewer->Undo().UndoCount(), 1);
    f.viewer->Undo().Undo();
    EXPECT_EQ(f.Bitmap()->Width(), 400);
}

TEST(ResizeDialog, AResampleWithoutRoomIsToldChangesNothingAndStaysOpen)
{
    tooltest::Frame f(400, 300);
    TResizeImage d(&f.viewer->ToolHost());
    QStringList told;
    d.MessageHook = [&](const QString& text) { told << text; };
    d.FormShow();
    d.PercentWidth->SetValue(50);
    {
        // Room for the result, none for a copy of the picture (the worker's or the undo step's).
        plindertest::TPixelLimitScope limit(400 * 300 * 3 - 1);
        d.BntOKClick();
    }
    EXPECT_EQ(told, QStringList{QStringLiteral("Failed to apply the changes: there is not enough memory.")});
    EXPECT_EQ(f.Bitmap()->Width(), 400);
    EXPECT_EQ(f.Bitmap()->Height(), 300);
    EXPECT_EQ(f.viewer->Undo().UndoCount(), 0);
    EXPECT_EQ(d.result(), 0);
}

TEST(ResizeDialog, CancelDuringTheResampleKeepsThePicture)
{
    tooltest::Frame f(1200, 900);
    TResizeImage d(&f.viewer->ToolHost());
    // Cancels from inside the running resample, at the first progress step. The larger target,
    // 2400 x 1800 with the lock, must then be dropped without an undo step, and no resample may
    // still be running when the click returns.
    d.ProgressHook = [&](int32_t) { d.reject(); };
    d.FormShow();
    d.PixelWidth->SetValue(2400);
    d.BntOKClick();
    EXPECT_EQ(f.Bitmap()->Width(), 1200);
    EXPECT_EQ(f.Bitmap()->Height(), 900);
    EXPECT_EQ(f.viewer->Undo().UndoCount(), 0);
    EXPECT_FALSE(d.Resampling());
}

}  // namespace

}  // namespace resize_dialog_test

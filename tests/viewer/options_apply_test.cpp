// The settings dialog's OK on a live viewer frame: the magnifier takes the new factor and size,
// the view the new background and JPEG quality, and a changed zoom filter with smoothing off
// leaves the view unfiltered.
#include "frame_support.h"
#include "viewer/editing/ViewerSaveAs.h"

#include "shell/NumericEdits.h"
#include "viewer/options/OptionsDialog.h"
#include "viewer/slideshow/SlideShowSettingsDialog.h"
#include "app/MainWindow.h"
#include "imaging/TIOParamsVals.h"
#include "io/ImageIO.h"
#include "viewer/display/Magnifier.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QTabWidget>
#include <QTimer>

#include <memory>
#include <optional>

namespace options_apply_test {

using namespace frametest;

namespace {

class OptionsOnFrame : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(SaveSolid(dir_.path() + "/a.png", 120, 90, Qt::red, "PNG"));
        f_.resize(640, 480);
        f_.show();
        ASSERT_TRUE(f_.OpenImageFile(dir_.path() + "/a.png"));
        EXPECT_TRUE(frametest::WaitShown(f_));
        TOptionsTargets t;
        t.Settings = f_.Settings;
        t.Viewer = &f_;
        d_ = std::make_unique<TFOptions>(t);
        d_->FormShow();
    }
    struct App {
        App() { EnsureApp(); }
    } app_;
    QTemporaryDir dir_;
    ScriptedFrame f_;
    std::unique_ptr<TFOptions> d_;
};

}  // namespace

TEST_F(OptionsOnFrame, OkHandsTheMagnifierBackgroundAndQualityToTheViewer)
{
    EXPECT_EQ(d_->MagnifierCombox->currentIndex(), 2);  // the frame's 2.0
    d_->MagnifierCombox->setCurrentIndex(4);
    d_->MagnifierSizeCombox->setCurrentIndex(1);
    d_->NormalScreenBKColor->SetColor(0x0000FF);
    d_->BrightEdit->SetValue(66);
    d_->BntOKClick();
    EXPECT_EQ(d_->Tag, 1);
    EXPECT_EQ(f_.MagnifierFactor(), 3.0);
    EXPECT_EQ(f_.MagnifierSize(), 150);
    EXPECT_EQ(f_.Magnifier()->MagnifierFactor, 3.0);
    EXPECT_EQ(f_.Magnifier()->MagnifierSize, 150);
    EXPECT_FALSE(f_.Magnifier()->MagnifierValid);
    EXPECT_EQ(f_.Settings->MagnifierZoom, 30);
    EXPECT_EQ(f_.VaruzIr->Background(), 0x0000FFu);
    // The next save is written at the new quality.
    f_.SaveAs().PrepareSaveParams(f_.VaruzIr->GetIO(), true, QString());
    EXPECT_EQ(f_.VaruzIr->GetIO()->Params().JPEG_QUALITY, 66);
    // The picture is still shown.
    EXPECT_EQ(Dominant(CentreColour(f_)), 'r');
}

TEST_F(OptionsOnFrame, AChangedFilterWithSmoothingOffLeavesTheViewUnfiltered)
{
    d_->ChkSmoothMode->setChecked(false);
    d_->Zoom2FilterList->setCurrentIndex((d_->Zoom2FilterList->currentIndex() + 1) % d_->Zoom2FilterList->count());
    d_->BntOKClick();
    EXPECT_FALSE(f_.Settings->SmoothView2);
    EXPECT_EQ(f_.VaruzIr->ZoomFilter(), rfNone);
}

// The OK does not wait for the full size of a picture shown reduced: it asks for it, and the full
// picture comes afterwards drawn with the new filter, at the size the reduced one had on screen.
TEST_F(OptionsOnFrame, AChangedFilterOverAReducedPictureBringsItsFullSizeWithTheNewFilter)
{
    const QString big = dir_.path() + "/big.jpg";
    ASSERT_TRUE(SaveSolid(big, 4000, 3000, Qt::red, "JPEG"));
    ScriptedFrame f;
    std::optional<ReloadHold> hold(std::in_place, f);
    f.resize(800, 600);
    f.show();
    ASSERT_TRUE(f.OpenImageFile(big));
    ASSERT_TRUE(WaitShown(f));
    TIEBitmap* b = f.VaruzIr->GetIEBitmap();
    ASSERT_LT(b->Width(), 4000);
    ASSERT_TRUE(f.Prefetch().FullSizePending());
    const int zoomedWidth = f.VaruzIr->ZoomedWidth();
    const TResampleFilter before = f.VaruzIr->ZoomFilter();
    TOptionsTargets t;
    t.Settings = f.Settings;
    t.Viewer = &f;
    TFOptions d(t);
    d.FormShow();
    d.ChkSmoothMode->setChecked(true);
    d.Zoom2FilterList->setCurrentIndex((d.Zoom2FilterList->currentIndex() + 1) % d.Zoom2FilterList->count());
    d.BntOKClick();
    EXPECT_EQ(d.Tag, 1);
    const TResampleFilter chosen = f.VaruzIr->ZoomFilter();
    EXPECT_NE(chosen, before);
    hold.reset();
    ASSERT_TRUE(plindertest::WaitFor([&] { return b->Width() == 4000 && !f.Prefetch().FullSizePending(); }));
    EXPECT_EQ(f.VaruzIr->ZoomFilter(), chosen);
    EXPECT_NEAR(f.VaruzIr->ZoomedWidth(), zoomedWidth, 1);
}

// The slide-show settings' "..." button edits the songs on the dialog's music page and learns
// whether the dialog was accepted.
TEST_F(OptionsOnFrame, MusicEditorOpensTheMusicPageAndReportsTheAnswer)
{
    for (const bool accept : {true, false}) {
        SCOPED_TRACE(accept);
        int page = -1;
        QTimer::singleShot(0, [&] {
            ASSERT_TRUE(f_.Options().OptionsDialog());
            page = f_.Options().OptionsDialog()->Pages->currentIndex();
            if (accept)
                f_.Options().OptionsDialog()->BntOKClick();
            else
                f_.Options().OptionsDialog()->BntCancelClick();
        });
        const TMusicEditResult r = f_.Options().EditSongsInOptions(&f_);
        EXPECT_EQ(page, 9);
        EXPECT_EQ(r.Ok, accept);
        EXPECT_EQ(r.SelectedSong, -1);
    }
}

}  // namespace options_apply_test

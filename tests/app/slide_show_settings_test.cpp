// The slide-show options window and the effect chooser: what they read, show and write back.
#include "shell/NumericEdits.h"
#include "shell/UiHelpers.h"
#include "viewer/slideshow/SlideShowSettingsDialog.h"
#include "app/MainWindow.h"
#include "shell/TProgramSettings.h"

#include "support/layout_checks.h"
#include "support/qt_app.h"
#include "support/wait_limit.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace slide_show_settings_test {

using plindertest::EnsureApp;

namespace {

QList<TSlideShowMP3> Songs(int n)
{
    QList<TSlideShowMP3> songs;
    for (int i = 0; i < n; ++i)
        songs.append(TSlideShowMP3{QStringLiteral("Song %1").arg(i), QStringLiteral("/m/%1.mp3").arg(i), i});
    return songs;
}

TEST(SlideShowSettings, MusicListHoldsAllSongsItemsOnlyForSeveralSongs)
{
    EnsureApp();
    TProgramSettings s;
    const int expected[] = {0, 1, 4};
    for (int n = 0; n <= 2; ++n) {
        TSlideShowSettings d(&s, Songs(n), true);
        EXPECT_EQ(d.MP3List->count(), expected[n]) << n;
    }
    TSlideShowSettings d(&s, Songs(3), true);
    EXPECT_EQ(d.MP3List->itemText(0), "( All Songs)");
    EXPECT_EQ(d.MP3List->itemText(1), "( All Songs Randomly)");
    EXPECT_EQ(d.MP3List->itemText(4), "Song 2");
}

TEST(SlideShowSettings, EscStoresTheChoicesButDoesNotPlay)
{
    EnsureApp();
    TProgramSettings s;
    s.SS_DelayTime = 99;  // outside 1 .. 60: shows as 3
    s.SS_UseMP3 = true;
    TSlideShowSettings d(&s, Songs(2), false);
    EXPECT_EQ(d.BrightEdit->Value(), 3);
    EXPECT_FALSE(d.ChkMP3->isChecked());  // no sound output: the music box is off
    d.RandomPlay->setChecked(true);
    d.UseStretch->setChecked(false);
    EXPECT_TRUE(d.CropToFit->isHidden());
    d.show();
    QTest::keyClick(&d, Qt::Key_Escape);
    EXPECT_FALSE(d.PlayPressed);
    EXPECT_TRUE(s.SS_RandomPlay);
    EXPECT_FALSE(s.SS_Stretch);
    EXPECT_EQ(s.SS_DelayTime, 3);
    EXPECT_FALSE(s.SS_UseMP3);

    TSlideShowSettings p(&s, Songs(0), true);
    p.show();
    QTest::keyClick(&p, Qt::Key_Return);
    EXPECT_TRUE(p.PlayPressed);
}

TEST(SlideShowSettings, TheSecondsFieldShowsItsNumberAndNoControlCoversAnother)
{
    EnsureApp();
    TProgramSettings s;
    s.SS_DelayTime = 45;
    s.SS_UseMP3 = true;
    TSlideShowSettings d(&s, Songs(2), true);
    d.SetEditMusic([](QWidget*) { return TMusicEditResult{}; });
    d.resize(ScaleByDpi(460), ScaleByDpi(339));  // the window's design size
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d, plindertest::kWaitLimitMs));
    EXPECT_TRUE(d.BrightEdit->isVisible());
    EXPECT_EQ(d.BrightEdit->Edit()->text(), "45");
    EXPECT_EQ(plindertest::CutControls(&d), "");
    EXPECT_EQ(plindertest::OverlappingControls(&d), "");
    // The field sits between "Auto Play" and its "Seconds" label.
    EXPECT_LT(d.AutoPlay->geometry().right(), d.BrightEdit->geometry().left());
    EXPECT_LT(d.BrightEdit->geometry().right(), d.LBLSeconds->geometry().left());
}

TEST(SlideShowSettings, ResetGivesTheStartValues)
{
    EnsureApp();
    TProgramSettings s;
    s.SS_BColor = 0x123456;
    s.SS_UseRepeat = true;
    s.SS_UseSN = true;
    TSlideShowSettings d(&s, Songs(0), true);
    d.BntResetClick();
    EXPECT_EQ(d.Color(), 0u);
    EXPECT_FALSE(d.UseRepeat->isChecked());
    EXPECT_FALSE(d.UseSN->isChecked());
    EXPECT_EQ(d.BrightEdit->Value(), 3);
    EXPECT_EQ(s.SS_BColor, 0x123456u);  // nothing written before closing
}

TEST(EffectChooser, LoadsDefaultsAndStoresCheckedEffectsAndDuration)
{
    EnsureApp();
    TProgramSettings s;
    s.SS_EffectList = "5\r\nbad\r\n157\r\n2\r\n";
    s.SS_TransitionalTime = 1;
    TForEffectList c(&s);
    ASSERT_EQ(c.EList->count(), 156);
    EXPECT_EQ(c.EList->item(0)->text(), "1:Fade In and Out");
    EXPECT_EQ(c.EList->item(155)->text(), "156:Rectangles from the Bottom");
    EXPECT_EQ(c.EList->item(1)->checkState(), Qt::Checked);
    EXPECT_EQ(c.EList->item(4)->checkState(), Qt::Checked);
    EXPECT_EQ(c.TransitionalTime->currentIndex(), 3);
    c.EList->item(9)->setCheckState(Qt::Checked);
    c.TransitionalTime->setCurrentIndex(0);
    c.BntOKClick();
    EXPECT_EQ(s.SS_EffectList, "2\r\n5\r\n10\r\n");  // ascending
    EXPECT_EQ(s.SS_TransitionalTime, -2);

    TForEffectList d(&s);
    d.CheckAll(true);
    d.BntDefaultClick();
    d.TransitionalTime->setCurrentIndex(4);
    d.BntOKClick();
    EXPECT_EQ(s.SS_EffectList, "1\r\n");
    EXPECT_EQ(s.SS_TransitionalTime, 2);

    TForEffectList e(&s);
    e.CheckAll(false);
    e.BntOKClick();
    EXPECT_EQ(s.SS_EffectList, "");

    EXPECT_EQ(TForEffectList::PreviewDuration(1, 2), 1200);
    EXPECT_EQ(TForEffectList::PreviewDuration(1, 0), 200);
    EXPECT_EQ(TForEffectList::PreviewDuration(7, 4), 2000);
}

TEST(EffectChooser, CancelWritesNothing)
{
    EnsureApp();
    TProgramSettings s;
    s.SS_EffectList = "3\r\n";
    TForEffectList c(&s);
    c.CheckAll(true);
    c.BntCancel->click();
    EXPECT_EQ(s.SS_EffectList, "3\r\n");
}

// The "..." music button runs the music editor; what it hands back refills the list and picks
// the show's song by the editor's selection (offset by the two "All Songs" items).
TEST(SlideShowSettings, MusicEditorChoosesTheShowsSong)
{
    EnsureApp();
    TProgramSettings s;
    s.SS_UseMP3 = true;
    struct Case {
        int before;         // songs before
        int startItem;      // item selected before
        TMusicEditResult result;
        int afterCount, expectedItem;
    } cases[] = {
        {3, 1, {true, 2, Songs(3)}, 5, 4},   // the third song selected in the editor
        {3, 1, {false, 2, Songs(3)}, 5, 1},  // cancelled: nothing changes
        {0, -1, {true, -1, Songs(1)}, 1, 0}, // the first song added to an empty list
        {2, 3, {true, -1, Songs(4)}, 6, 0},  // list changed, nothing selected: the first item
        {2, 3, {true, 0, Songs(1)}, 1, 0},   // fewer than two items: the song itself
    };
    for (const Case& c : cases) {
        TSlideShowSettings d(&s, Songs(c.before), true);
        EXPECT_TRUE(d.BntMP3->isHidden());  // no editor, no button
        QWidget* owner = nullptr;
        d.SetEditMusic([&](QWidget* o) {
            owner = o;
            return c.result;
        });
        d.ChkMP3->setChecked(false);
        EXPECT_TRUE(d.BntMP3->isHidden());
        d.ChkMP3->setChecked(true);
        EXPECT_FALSE(d.BntMP3->isHidden());
        EXPECT_EQ(d.BntMP3->toolTip(), "Select Slideshow Music");
        d.MP3List->setCurrentIndex(c.startItem);
        QTest::mouseClick(d.BntMP3, Qt::LeftButton);
        EXPECT_EQ(owner, &d);
        EXPECT_EQ(d.MP3List->count(), c.afterCount) << c.before << " " << c.result.SelectedSong;
        EXPECT_EQ(d.MP3List->currentIndex(), c.expectedItem) << c.before << " " << c.result.SelectedSong;
    }
}

// Under the dark skin both windows turn dark; the chooser's list takes its own two colours.
TEST(EffectChooser, DarkSkinColoursTheList)
{
    EnsureApp();
    TProgramSettings s;
    const bool saved = DarkSkinOn;
    DarkSkinOn = true;
    {
        TSlideShowSettings options(&s, Songs(0), true);
        EXPECT_EQ(options.palette().color(QPalette::Window), QColor(155, 155, 155));  // the skin's form colour
        TForEffectList chooser(&s);
        EXPECT_EQ(chooser.EList->palette().color(QPalette::Base), QColor(0x40, 0x40, 0x40));
        EXPECT_EQ(chooser.EList->palette().color(QPalette::Text), QColor(0xEC, 0xE9, 0xD8));
    }
    DarkSkinOn = false;
    {
        TSlideShowSettings options(&s, Songs(0), true);
        EXPECT_NE(options.palette().color(QPalette::Window), QColor(155, 155, 155));
        TForEffectList chooser(&s);
        EXPECT_NE(chooser.EList->palette().color(QPalette::Base), QColor(0x40, 0x40, 0x40));
    }
    DarkSkinOn = saved;
}

// The sample pictures follow the screen's DPI: 144 dpi makes them half again as large, with
// the same picture (the colour at the centre) and 96 dpi leaves them alone.
TEST(EffectChooser, SamplesScaleWithTheScreen)
{
    EnsureApp();
    TProgramSettings s;
    TForEffectList chooser(&s);
    const QImage before = chooser.Sample(1);
    ASSERT_EQ(before.size(), QSize(160, 120));
    chooser.ScaleSamplesForDpi(96);
    EXPECT_EQ(chooser.Sample(1).size(), QSize(160, 120));
    chooser.ScaleSamplesForDpi(144);
    const QImage big = chooser.Sample(1);
    EXPECT_EQ(big.size(), QSize(240, 180));
    EXPECT_EQ(chooser.Sample(2).size(), QSize(240, 180));
    const QColor a = before.pixelColor(80, 60), b = big.pixelColor(120, 90);
    EXPECT_LE(std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()), 12);
}

}  // namespace

}  // namespace slide_show_settings_test

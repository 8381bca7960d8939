// The settings dialog on the offscreen platform, without a viewer: every control of the pages
// shows its setting and stores it back on OK; Cancel and a refused OK store nothing; the file
// written after OK reads back; the file-types page drives the associations in a private XDG
// world; the external-program and music lists reach their settings texts; Reset, the magnifier,
// RAW and archive-history rules.
#include "shell/FileAssociations.h"
#include "shell/NumericEdits.h"
#include "viewer/options/OptionsDialog.h"
#include "shell/SettingsFile.h"
#include "shell/UiHelpers.h"
#include "app/MainWindow.h"
#include "shell/TProgramSettings.h"

#include "support/desktop_defaults.h"
#include "support/qt_app.h"
#include "support/wait_limit.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <functional>
#include <memory>

namespace options_dialog_test {

using plindertest::EnsureApp;
using plindertest::ReadAll;
using plindertest::WriteFile;

namespace {

// Each test gets its own temporary folder, settings object and lists. The dialog works on them
// through raw pointers, so the fixture has to outlive every dialog that Make returns, and a test
// reads the result of OK straight from settings_, programs_ and songs_.
class OptionsDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Qt widgets need an application object, so this comes before any dialog is built.
        EnsureApp();
        settings_ = std::make_unique<TProgramSettings>();
        RepairProgramSettings(*settings_);
        for (const char* folder : {"/program", "/user", "/local"})
            QDir().mkpath(dir_.path() + folder);
    }

    // A dialog over the test's settings and lists; OK writes the settings file.
    std::unique_ptr<TFOptions> Make(bool wic = false)
    {
        // The targets point at the fixture's own members. What a test changes in settings_ or the
        // lists between two calls of FormShow is therefore what the next show reads.
        TOptionsTargets t;
        t.Settings = settings_.get();
        t.ExProgramList = &programs_;
        t.SongList = &songs_;
        t.ProgramFolder = dir_.path() + "/program/";
        t.UserFolder = dir_.path() + "/user/";
        t.LocalFolder = dir_.path() + "/local/";
        // The fixture creates no file at this path. Tests that need a runnable program replace it
        // through d->Targets before the show.
        t.ExecutablePath = "/opt/plinder/plinder";
        // With true the zoom filter list has five entries and OK stores the choice in
        // Viewer3ZoomFilter instead of Viewer2ZoomFilter.
        t.WICResampleUsable = wic;
        // The lambda serializes settings_ when it is called, so the file holds whatever the dialog
        // has stored by that moment. No other code in the fixture writes this file, so its absence
        // shows that no save took place.
        t.SaveSettings = [this] { WriteSettingsFile(SettingsPath(), *settings_); };
        auto d = std::make_unique<TFOptions>(t);
        // Both callbacks replace message boxes, which would otherwise wait for a user. Notices and
        // questions land in the same list, in the order they come.
        d->Inform = [this](const QString& m) { messages_.append(m); };
        // Capturing this rather than the answer lets a test change confirmAnswer_ after the dialog
        // has been made.
        d->Confirm = [this](const QString& q) {
            messages_.append(q);
            return confirmAnswer_;
        };
        return d;
    }
    QString SettingsPath() const { return dir_.path() + "/user/KVPLSettings.db"; }
    // Serializes the whole settings object. Comparing two such streams catches a change in any
    // field the stream holds, not just those a test names.
    QByteArray Stream() const { return WriteSettingsStream(*settings_); }
    // The name may carry a subfolder, as in "bin/editor-a". The content is a filler; the tests
    // care only that the file exists.
    QString MakeFile(const QString& name)
    {
        const QString path = dir_.path() + "/" + name;
        WriteFile(path, "x");
        return path;
    }

    // Declared first, so it is destroyed after the other members. The derived fixture also builds
    // its program path from it in a member initializer.
    QTemporaryDir dir_;
    // Dialogs keep the raw pointer, so the object must not be replaced once Make has been called;
    // tests change its fields instead.
    std::unique_ptr<TProgramSettings> settings_;
    QList<TExProgram> programs_;
    QList<TSlideShowMP3> songs_;
    // Holds notices and questions alike: last() gives the latest one, and an empty list means the
    // dialog neither complained nor asked.
    QStringList messages_;
    // The reply to every question until a test changes it; true stands for Yes.
    bool confirmAnswer_ = true;
};

// One row per control: a non-default setting, what the control shows for it, a user's change
// and what OK stores for that change.
struct TControlCase {
    const char* Name;
    // Runs before the dialog is shown. All rows seed the same settings object, so no two rows may
    // use the same setting.
    std::function<void(TProgramSettings&)> Seed;
    // Runs after FormShow and before any change, while the control still mirrors the seed.
    std::function<bool(TFOptions&)> Shows;
    // Has to leave the control on a value other than the seeded one, or Stored could pass without
    // OK having done anything.
    std::function<void(TFOptions&)> Change;
    // Takes plain settings rather than the dialog, so the same check serves the live object and
    // the one read back from the file.
    std::function<bool(const TProgramSettings&)> Stored;
};

// Works without knowing the default: the seed is its opposite, the change flips the box, and OK
// must bring the default back. With a default of true, the seed is false, the box starts
// unchecked, the flip checks it and true is stored.
#define BOX(control, setting)                                                                   \
    TControlCase{#control, [](TProgramSettings& s) { s.setting = !TProgramSettings().setting; }, \
                 [](TFOptions& d) { return d.control->isChecked() == !TProgramSettings().setting; }, \
                 [](TFOptions& d) { d.control->setChecked(!d.control->isChecked()); },          \
                 [](const TProgramSettings& s) { return s.setting == TProgramSettings().setting; }}
// List positions and stored values are given separately because they often differ. For
// MagnifierZoom, a seed of 15 shows position 1, and picking position 4 stores 30.
#define COMBO(control, setting, seed, shown, pick, stored)                                     \
    TControlCase{#control, [](TProgramSettings& s) { s.setting = seed; },                       \
                 [](TFOptions& d) { return d.control->currentIndex() == (shown); },             \
                 [](TFOptions& d) { d.control->setCurrentIndex(pick); },                        \
                 [](const TProgramSettings& s) { return s.setting == (stored); }}
// The three bytes of 0x123456 all differ, so a conversion that swaps colour channels on its way
// into the control gives another number and fails the check.
#define COLOR(control, setting)                                                                 \
    TControlCase{#control, [](TProgramSettings& s) { s.setting = 0x123456; },                   \
                 [](TFOptions& d) { return d.control->Color() == 0x123456u; },                  \
                 [](TFOptions& d) { d.control->SetColor(0x00A0B0C0); },                         \
                 [](const TProgramSettings& s) { return s.setting == 0x00A0B0C0u; }}

// The rows are applied together, so they must also be acceptable together: the JPEG quality goes
// from 55 to 72 and stays above the limit of 10 that makes OK refuse.
std::vector<TControlCase> ControlCases()
{
    // Some rows pin a mapping. MagnifierSize 650 is position 8, and position 0 stores 100.
    // SingleFileDeletion 9 shows position 0. For PgupdnForScroll and MouseZoomAtCenter, true is
    // position 0 and false position 1. RawBrightness is shown in tenths, rounded up here: 255
    // shows 26, and 37 is stored as 370.
    return {
        COLOR(NormalScreenBKColor, NormalBKColor),
        COLOR(FullScreenBKColor, FullBKColor),
        BOX(ChkDisplayFilename, DisplayFilenameInFull),
        BOX(ChkTextBold, FilenameInFullBold),
        COLOR(FilenameFontColor, FilenameInFullColor),
        // Inverted both ways: the box says the background shows.
        TControlCase{"ChkFilenameInFullTransparent", [](TProgramSettings& s) { s.FilenameInFullTransparent = false; },
                     [](TFOptions& d) { return d.ChkFilenameInFullTransparent->isChecked(); },
                     [](TFOptions& d) { d.ChkFilenameInFullTransparent->setChecked(false); },
                     [](const TProgramSettings& s) { return s.FilenameInFullTransparent; }},
        COLOR(FilenameBKColor, FilenameInFullBKColor),
        BOX(ChkRepeatMode, RepeatMode),
        BOX(ChkOverwriteConfirm, ShowOverwriteConfirmation),
        BOX(ChkAutoOrientation, AutoOrientation),
        BOX(ChkAutoHideCursor, AutoHideMouseCursorInFullScreen),
        BOX(ChkNoHourglassCursorInFullScreen, NoHourglassCursorInFullScreen),
        BOX(ChkShowWinTaskBar, ShowWindowTaskBar),
        COMBO(LaunchMode, LaunchMode, 1, 1, 0, 0),
        COMBO(OpenImagesIn, BestFitWhenOpen, 3, 3, 2, 2),
        COMBO(DefaultUnit, DefaultUnit, 5, 1, 0, 0),
        COMBO(ArrowKeysList, ArrowKeysFunc, 2, 2, 1, 1),
        COMBO(SingleFileDeletionList, SingleFileDeletion, 9, 0, 3, 3),
        BOX(ChkTopMost, TopMost),
        COMBO(PgUpDnList, PgupdnForScroll, true, 0, 1, false),
        COMBO(MouseWheelList, MouseWheelFunction, 7, 1, 2, 2),
        BOX(ChkResetImagePosition, ResetImagePosition),
        BOX(ChkRememberLastFolder, RememberLastFolder),
        COMBO(MouseClickList, MouseClick2Function, 4, 4, 5, 5),
        BOX(ChkRemindChanges, RemindChanges),
        BOX(ChkBottomClick, BottomForNextPrev),
        COMBO(TouchScreenEffectList, TouchEffect, -3, 1, 3, 3),
        BOX(ChkSmoothMode, SmoothView2),
        COMBO(ZoomList, MouseZoomAtCenter, false, 1, 0, true),
        COMBO(Zoom2FilterList, Viewer2ZoomFilter, 3, 3, 0, 0),
        BOX(ChkNoZoomFileterWhen, NoZoom2FileterWhen),
        BOX(ChkNoZoomFileterAbove, NoZoomFileterAbove),
        BOX(UseNewZoom, UseNewZoom),
        COMBO(ZoomMultiplier, ZoomMultiplier, 6, 6, 0, 0),
        BOX(ChkScrollStep, UseScrolllStep),
        COMBO(ScrollStep, ScrollStep, 5, 5, 1, 1),
        COMBO(MagnifierCombox, MagnifierZoom, 15, 1, 4, 30),
        COMBO(MagnifierSizeCombox, MagnifierSize, 650, 8, 0, 100),
        COMBO(MagnifierShapeComboBox, MagnifierShape, 2, 2, 1, 1),
        COLOR(MagnifierBackground, MagnifierBKColor),
        BOX(ChkMagnifierSmooth, MagnifierSmooth),
        BOX(ChkAutoJump, ZipAutoJump),
        BOX(ChkLastFile, ZipLastFile),
        TControlCase{"BrightEdit", [](TProgramSettings& s) { s.JPEGQuality = 55; },
                     [](TFOptions& d) { return d.BrightEdit->Value() == 55; },
                     [](TFOptions& d) { d.BrightEdit->SetValue(72); },
                     [](const TProgramSettings& s) { return s.JPEGQuality == 72; }},
        BOX(ChkUseOriginalJPEGQuality, UseOriginalJPEGQuality),
        COMBO(JPEGSubsampling, JPEGSubsampling, 7, 2, 0, 0),
        BOX(JPEGHuffman, JPEGHuffman),
        COMBO(CanonViewSizeList, CanonRawViewSize, 2, 2, 1, 1),
        BOX(ChkRawQuick, RawQuick),
        BOX(ChkRawAutoWhite, RawAutoWhite),
        BOX(ChkRawCameraWhite, RawCameraWhite),
        TControlCase{"RawBrightness", [](TProgramSettings& s) { s.RawBrightness = 255; },
                     [](TFOptions& d) { return d.RawBrightness->Value() == 26; },
                     [](TFOptions& d) { d.RawBrightness->SetValue(37); },
                     [](const TProgramSettings& s) { return s.RawBrightness == 370; }},
        BOX(ChkUseCMS, UseCMS2),
        BOX(ChkUseDisPlayICC, UseDisPlayICC),
    };
}

}  // namespace

TEST_F(OptionsDialog, EveryControlShowsItsSettingAndStoresTheChangeOnOk)
{
    const std::vector<TControlCase> cases = ControlCases();
    // All seeds go in before the dialog exists, so one show has to fill every control.
    for (const TControlCase& c : cases)
        c.Seed(*settings_);
    auto d = Make();
    // FormShow is called directly; the window itself never appears in this test.
    d->FormShow();
    // Every control is checked before the first change, because changing one control may affect
    // another.
    for (const TControlCase& c : cases)
        EXPECT_TRUE(c.Shows(*d)) << c.Name << " does not show its setting";
    for (const TControlCase& c : cases)
        c.Change(*d);
    d->BntOKClick();
    // Tag is 1 after an accepted OK and stays 0 after Cancel or a refusal.
    EXPECT_EQ(d->Tag, 1);
    for (const TControlCase& c : cases)
        EXPECT_TRUE(c.Stored(*settings_)) << c.Name << " did not store the change";
    // No refusal and no question came up, so the combined changes form a valid set.
    EXPECT_TRUE(messages_.isEmpty());

    // The file written at OK reads back with the new values.
    const std::unique_ptr<TProgramSettings> back = ReadSettingsFile(SettingsPath());
    // Stops the test here, as the loop below dereferences the pointer.
    ASSERT_NE(back, nullptr);
    for (const TControlCase& c : cases)
        EXPECT_TRUE(c.Stored(*back)) << c.Name << " is not in the settings file";
}

TEST_F(OptionsDialog, CancelAndEscapeStoreNothingAndTheNextShowRefills)
{
    const std::vector<TControlCase> cases = ControlCases();
    for (const TControlCase& c : cases)
        c.Seed(*settings_);
    auto d = Make();
    d->FormShow();  // the show's repairs happen once, before the baseline
    const QByteArray before = Stream();
    // Every control is moved off its seed, so a single value stored by mistake shows up in the
    // stream comparison below.
    for (const TControlCase& c : cases)
        c.Change(*d);
    d->BntCancelClick();
    EXPECT_EQ(d->Tag, 0);
    EXPECT_EQ(Stream(), before);
    // The save callback is the one writer of this file, so its absence means that Cancel did not
    // call it.
    EXPECT_FALSE(QFileInfo::exists(SettingsPath()));
    // The same dialog object is shown again. Its controls still hold the abandoned changes, and
    // FormShow has to overwrite them from the settings.
    d->FormShow();
    for (const TControlCase& c : cases)
        EXPECT_TRUE(c.Shows(*d)) << c.Name << " kept the cancelled change";
}

TEST_F(OptionsDialog, EnterPressesOkFromABoxOrAField)
{
    // Round 0 presses Enter on a check box, round 1 inside a number field.
    for (int way = 0; way < 2; ++way) {
        // The first round leaves this true in the shared settings, so without the reset the second
        // round would pass even if Enter did nothing.
        settings_->RepeatMode = false;
        auto d = Make();
        d->FormShow();
        d->show();
        // Focus and key presses need a window that is really on screen, so the test waits for it,
        // up to the common limit.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(d.get(), plindertest::kWaitLimitMs));
        d->ChkRepeatMode->setChecked(true);
        QWidget* target = d->ChkRepeatMode;
        if (way == 1) {
            // The quality field lives on page 4. A widget on a page that is not current is hidden
            // and cannot take the focus.
            d->Pages->setCurrentIndex(4);
            target = d->BrightEdit->Edit();
        }
        target->setFocus();
        QTest::keyClick(target, Qt::Key_Return);
        EXPECT_EQ(d->Tag, 1) << way;
        EXPECT_TRUE(settings_->RepeatMode) << way;
        // Enter must also close the window, not just store the values.
        EXPECT_FALSE(d->isVisible()) << way;
    }
}

TEST_F(OptionsDialog, JpegQualityBelowTenKeepsTheDialogOpenOnItsPageAndStoresNothing)
{
    auto d = Make();
    d->FormShow();
    const QByteArray before = Stream();
    // A valid change on another control, made along with the bad quality, shows that a refusal
    // holds back everything and not only the faulty field.
    d->ChkRepeatMode->setChecked(true);
    d->BrightEdit->SetValue(9);
    d->BntOKClick();
    EXPECT_EQ(d->Tag, 0);
    // OK switches to the page with the quality field, so the user sees what has to be corrected.
    EXPECT_EQ(d->Pages->currentIndex(), 4);
    EXPECT_EQ(messages_, QStringList{"JPEG quality can not be less than 10."});
    EXPECT_EQ(Stream(), before);
    // 10 is the lowest value accepted. The dialog is not shown anew, so the tick in the repeat box
    // from before the refusal must still be there and be stored now.
    d->BrightEdit->SetValue(10);
    d->BntOKClick();
    EXPECT_EQ(d->Tag, 1);
    EXPECT_EQ(settings_->JPEGQuality, 10);
    EXPECT_TRUE(settings_->RepeatMode);
}

TEST_F(OptionsDialog, EdgeValuesOfMagnifierRawAndFilterLists)
{
    // A size not in the list shows "Full" and OK stores 0; RAW brightness is stored at least 100.
    settings_->MagnifierSize = 250;
    // Shown divided by ten: 1000 gives 100.
    settings_->RawBrightness = 1000;
    settings_->MagnifierZoom = 20;
    auto d = Make(true);
    // Checked before FormShow, so the list must already be filled when the dialog is constructed.
    EXPECT_EQ(d->Zoom2FilterList->count(), 5);
    EXPECT_EQ(d->Zoom2FilterList->itemText(0), "BiFant (Fastest)");
    d->FormShow();
    // Position 9 is the "Full" entry; 250 is not a listed size and falls back to it.
    EXPECT_EQ(d->MagnifierSizeCombox->currentIndex(), 9);
    EXPECT_EQ(d->RawBrightness->Value(), 100);
    // 5 stands for 50 when multiplied by ten, which is under the minimum, so OK stores 100.
    d->RawBrightness->SetValue(5);
    d->Zoom2FilterList->setCurrentIndex(4);
    d->BntOKClick();
    EXPECT_EQ(settings_->MagnifierSize, 0);
    EXPECT_EQ(settings_->RawBrightness, 100);
    // With the WIC filters usable the choice goes to Viewer3ZoomFilter. Viewer2ZoomFilter must not
    // receive the 4.
    EXPECT_EQ(settings_->Viewer3ZoomFilter, 4);
    EXPECT_EQ(settings_->Viewer2ZoomFilter, 1);

    // A factor that is none of the list's keeps the selection it had; OK then stores that one.
    settings_->MagnifierZoom = 17;
    // The selection is set by hand before the show, so that there is a known one to keep: 17
    // matches no entry and position 3 stays.
    d->MagnifierCombox->setCurrentIndex(3);
    d->FormShow();
    EXPECT_EQ(d->MagnifierCombox->currentIndex(), 3);
    d->BntOKClick();
    // Position 3 stands for 25, so the unlisted 17 is replaced even though the user touched
    // nothing.
    EXPECT_EQ(settings_->MagnifierZoom, 25);
}

TEST_F(OptionsDialog, ResetTouchesOnlyTheCurrentPageAndStoresNothing)
{
    // The first two settings have their controls on page 0 and the third on page 1, each set to
    // something a reset would change.
    settings_->NormalBKColor = 0x0000FF;
    settings_->MouseClick2Function = 3;
    settings_->SmoothView2 = false;
    auto d = Make();
    d->FormShow();
    const QByteArray before = Stream();
    d->Pages->setCurrentIndex(0);
    d->BntResetClick();
    // The seeded 0x0000FF has given way to the default colour in the control, while the setting
    // keeps its value until OK.
    EXPECT_EQ(d->NormalScreenBKColor->Color(), 0u);
    EXPECT_EQ(d->FilenameFontColor->Color(), 0x00FF00u);
    EXPECT_EQ(d->MouseClickList->currentIndex(), 1);
    EXPECT_FALSE(d->ChkSmoothMode->isChecked()) << "page 1 was reset with page 0";
    // Reset works on the controls alone; the settings are still those of the show.
    EXPECT_EQ(Stream(), before);
    // Page 8 has nothing to reset, so the button is disabled there and must come back on a page
    // that has.
    d->Pages->setCurrentIndex(8);
    EXPECT_FALSE(d->BntReset->isEnabled());
    d->Pages->setCurrentIndex(1);
    EXPECT_TRUE(d->BntReset->isEnabled());
}

TEST_F(OptionsDialog, DependentControlsFollowTheirBoxes)
{
    settings_->DisplayFilenameInFull = false;
    settings_->MouseClick2Function = 2;
    settings_->UseCMS2 = false;
    auto d = Make();
    // isVisible is true only when all parents are visible too, so the dialog is really shown.
    // Otherwise the checks for hidden controls would pass for the wrong reason.
    d->show();
    d->FormShow();
    EXPECT_FALSE(d->ChkTextBold->isVisible());
    EXPECT_FALSE(d->FilenameFontColor->isVisible());
    // isVisibleTo asks whether the control would appear if the dialog did, which leaves the
    // window's own state out of the answer.
    EXPECT_FALSE(d->ChkBottomClick->isVisibleTo(d.get()));
    // The box belongs to click function 5: it is hidden for 2 and appears as soon as the list
    // changes, without OK.
    d->MouseClickList->setCurrentIndex(5);
    EXPECT_TRUE(d->ChkBottomClick->isVisibleTo(d.get()));
    // A tab widget hides its other pages, and isVisibleTo takes those hidden parents into account,
    // so page 6 must be current for the later check to succeed.
    d->Pages->setCurrentIndex(6);
    EXPECT_FALSE(d->ChkUseDisPlayICC->isVisibleTo(d.get()));
    // Taken while the dependent box is hidden, to measure how far the label below moves.
    const int hiddenTop = d->Label37->y();
    // click() toggles the box and emits the clicked signal as a user's click does; setChecked
    // would emit only the toggled one.
    d->ChkUseCMS->click();
    EXPECT_TRUE(d->ChkUseDisPlayICC->isVisibleTo(d.get()));
    // Showing the box pushes the label down by 25 units scaled to the screen's DPI.
    EXPECT_EQ(d->Label37->y() - hiddenTop, ScaleByDpi(25));
    d->hide();
}

TEST_F(OptionsDialog, TurningOffTheLastArchiveFileDeletesBothHistoryFilesAtOnce)
{
    // The history may lie in the local or the user folder; OK has to clear both.
    const QString local = dir_.path() + "/local/KVPLSettings2.db", user = dir_.path() + "/user/KVPLSettings2.db";
    WriteFile(local, "a");
    WriteFile(user, "b");
    auto d = Make();
    d->FormShow();
    // Unchecking alone deletes nothing; the files go when OK is pressed.
    d->ChkLastFile->setChecked(false);
    d->BntOKClick();
    EXPECT_FALSE(QFileInfo::exists(local));
    EXPECT_FALSE(QFileInfo::exists(user));
    // Turning it on again brings nothing back.
    WriteFile(user, "c");
    d->FormShow();
    d->ChkLastFile->setChecked(true);
    d->BntOKClick();
    // With the box checked OK must not delete, so a history written in the meantime survives.
    EXPECT_TRUE(QFileInfo::exists(user));
}

TEST_F(OptionsDialog, TheMultipleInstancesBoxCreatesAndDeletesTheFlagFile)
{
    // The existence of this file is the setting itself: FormShow derives the box from it, and OK
    // creates or deletes it.
    const QString flag = dir_.path() + "/program/MultiInstances.db";
    auto d = Make();
    d->FormShow();
    EXPECT_FALSE(d->ChkMultiInstance->isChecked());
    d->ChkMultiInstance->setChecked(true);
    d->BntOKClick();
    EXPECT_TRUE(QFileInfo::exists(flag));
    // The same dialog reads the state from disk again, so the box reflects the file and not its
    // own last value.
    d->FormShow();
    EXPECT_TRUE(d->ChkMultiInstance->isChecked());
    d->ChkMultiInstance->setChecked(false);
    d->BntOKClick();
    EXPECT_FALSE(QFileInfo::exists(flag));
}

TEST_F(OptionsDialog, LockedModeHidesTheCmsAndAssociationsPages)
{
    auto d = Make();
    // Set after construction, so the dialog must look at it in FormShow.
    d->Targets.LockedMode = true;
    d->FormShow();
    EXPECT_FALSE(d->Pages->isTabVisible(6));
    EXPECT_FALSE(d->Pages->isTabVisible(7));
    // Hiding a tab does not renumber the others, so page 8 keeps its index and shows that the
    // pages after the hidden ones remain.
    EXPECT_TRUE(d->Pages->isTabVisible(8));
}

// ---- File types ----

class OptionsAssociations : public OptionsDialog {
protected:
    void SetUp() override
    {
        // The base part comes first: it creates the program folder into which the executable is
        // written below.
        OptionsDialog::SetUp();
        // All four variables point into the temporary folder. The user pair keeps the test off the
        // real user's associations; the system pair keeps installed programs from turning up as
        // defaults.
        env_.Set("XDG_CONFIG_HOME", (dir_.path() + "/config").toUtf8());
        env_.Set("XDG_DATA_HOME", (dir_.path() + "/data").toUtf8());
        env_.Set("XDG_CONFIG_DIRS", (dir_.path() + "/etc").toUtf8());
        env_.Set("XDG_DATA_DIRS", (dir_.path() + "/share").toUtf8());
        QDir().mkpath(dir_.path() + "/config");
        QDir().mkpath(dir_.path() + "/data");
        // The desktop takes only an entry whose program is there.
        WriteFile(exe_, "#!/bin/sh\n");
        // Adds the owner's execute bit to the permissions the file already has.
        QFile::setPermissions(exe_, QFile::permissions(exe_) | QFileDevice::ExeOwner);
    }
    QString List() const { return dir_.path() + "/config/mimeapps.list"; }
    // Reads the user's list file directly and gives an empty text when the type has no default
    // there. GioMimePrograms instead tells what the desktop would choose, which can be a program
    // although the list names none.
    QString Default(const char* mime) const
    {
        return DefaultDesktopIdIn(QString::fromUtf8(ReadAll(List())), QString::fromLatin1(mime));
    }
    // Looks the box up by its object name. An unknown name gives null, and the tests dereference
    // the result at once.
    QCheckBox* Box(TFOptions& d, const char* name) { return d.findChild<QCheckBox*>(QString::fromLatin1(name)); }

    plindertest::TEnvScope env_;
    // The base class is constructed before this member, so dir_ is ready for the initializer.
    const QString exe_ = dir_.path() + "/program/plinder";
};

TEST_F(OptionsAssociations, CheckingAndUncheckingBoxesAssociatesAndRemovesTheirExtensions)
{
    // The user already has a default for JPEG, which has to come back when the association is
    // removed. TIFF has none, to cover the other case.
    const QByteArray original = "[Default Applications]\nimage/jpeg=org.viewer.desktop;\n";
    WriteFile(List(), original);
    WriteFile(dir_.path() + "/share/applications/org.viewer.desktop",
              "[Desktop Entry]\nType=Application\nName=Viewer\nExec=true %f\nMimeType=image/jpeg;\n");
    auto d = Make();
    // Replaces the placeholder path with the executable made in SetUp; the desktop entry written
    // at OK must start this one.
    d->Targets.ExecutablePath = exe_;
    // The page is made current before the show, which is what marks it as seen. Without that OK
    // ignores the boxes.
    d->Pages->setCurrentIndex(7);
    d->FormShow();
    EXPECT_TRUE(d->AssociationsPageSeen);
    ASSERT_EQ(d->AssociationBoxes.size(), 19);
    EXPECT_FALSE(Box(*d, "chkJPGRegister")->isChecked());
    Box(*d, "chkJPGRegister")->setChecked(true);
    Box(*d, "chkTIFRegister")->setChecked(true);
    d->BntOKClick();
    // One box covers several extensions: the JPG box takes jpg, jpe and jpeg, the TIF box tif and
    // tiff.
    for (const char* ext : {"jpg", "jpe", "jpeg", "tif", "tiff"})
        EXPECT_TRUE(IsExtensionAssociated(ext)) << ext;
    EXPECT_FALSE(IsExtensionAssociated("png"));
    // The desktop's own tool sees the program's one entry as the default; no entry per extension.
    EXPECT_EQ(plindertest::GioMimePrograms("image/jpeg").Default, kProgramDesktopId);
    EXPECT_EQ(plindertest::GioMimePrograms("image/tiff").Default, kProgramDesktopId);
    EXPECT_EQ(QDir(UserApplicationsFolder()).entryList({"*.desktop"}, QDir::Files), QStringList{kProgramDesktopId});
    const QByteArray entry = ReadAll(UserApplicationsFolder() + kProgramDesktopId);
    // The path is quoted so that one with spaces stays a single argument, and %F lets the desktop
    // pass several files at once.
    EXPECT_TRUE(entry.contains("Exec=\"" + exe_.toUtf8() + "\" %F")) << entry.constData();

    // The next show reads the states again; unchecking removes and restores the user's default.
    d->Pages->setCurrentIndex(7);
    d->FormShow();
    EXPECT_TRUE(Box(*d, "chkJPGRegister")->isChecked());
    EXPECT_TRUE(Box(*d, "chkTIFRegister")->isChecked());
    // Only clears the boxes; the associations are removed by the OK that follows.
    d->BntNoneExtClick();
    d->BntOKClick();
    for (const char* ext : {"jpg", "jpeg", "tif", "tiff"})
        EXPECT_FALSE(IsExtensionAssociated(ext)) << ext;
    // A cleared type goes back to what it had before.
    EXPECT_EQ(Default("image/jpeg"), "org.viewer.desktop");
    EXPECT_EQ(plindertest::GioMimePrograms("image/jpeg").Default, "org.viewer.desktop");
    // TIFF had no default of the user's: it has none again (the desktop then picks among the
    // programs that open it, this one included).
    EXPECT_EQ(Default("image/tiff"), "");
}

TEST_F(OptionsAssociations, WithThePageNeverVisitedOkLeavesEveryAssociationAlone)
{
    auto d = Make();
    // Page 0 is current during the show, so the file-types page never counts as seen.
    d->Pages->setCurrentIndex(0);
    d->FormShow();
    EXPECT_FALSE(d->AssociationsPageSeen);
    // Checks all the boxes from code, so OK would have plenty to associate if it did not look at
    // AssociationsPageSeen.
    d->BntAllExtClick();
    // Changed outside the program after the show: still untouched.
    AssociateExtension("png", "/usr/bin/other", 7);
    // The baseline is taken after the outside change, so the comparison covers OK alone.
    const QByteArray before = ReadAll(List());
    d->BntOKClick();
    EXPECT_EQ(ReadAll(List()), before);
    EXPECT_FALSE(IsExtensionAssociated("gif"));
}

TEST_F(OptionsAssociations, ABoxAlreadyAssociatedAtShowMakesNoCall)
{
    // Associated before the show, so the box starts out checked.
    AssociateExtension("gif", "/opt/plinder/plinder", 3);
    auto d = Make();
    d->Pages->setCurrentIndex(7);
    d->FormShow();
    EXPECT_TRUE(Box(*d, "chkGIFRegister")->isChecked());
    // Someone else took the type after the show; the unchanged box must not take it back.
    RemoveAssociation("gif");
    // OK compares each box with its state at the show, not with the current association. The GIF
    // box is unchanged, so nothing is done for it.
    d->BntOKClick();
    EXPECT_FALSE(IsExtensionAssociated("gif"));
}

// ---- External programs and music ----

TEST_F(OptionsDialog, ExternalProgramsAreAddedEditedMovedRemovedAndRebuiltAtOk)
{
    // The second path contains a space, which has to pass through the list and the settings text
    // intact.
    const QString a = MakeFile("bin/editor-a"), b = MakeFile("bin/editor b"), c = MakeFile("bin/editor-c");
    const QString gone = dir_.path() + "/unmounted/editor-x";
    programs_ = {TExProgram{"A", a, -1, "-x (filename)"}, TExProgram{"Gone", gone, -1, ""}};
    // One line per program, ended by CR LF: name, location and parameters, with the parameters
    // part left out when empty. The program that is not on disk appears both here and in the list.
    settings_->ExPrograms2StringText = "A:Program_LocationIs:" + a + ":Program_ParametersIs:-x (filename)\r\n"
                                       "Gone:Program_LocationIs:" + gone + "\r\n";
    auto d = Make();
    d->FormShow();
    ASSERT_EQ(d->ListView->topLevelItemCount(), 1) << "a missing program is not listed";
    // Edit needs a selected row and none is selected yet; Clear needs only that there are rows.
    EXPECT_FALSE(d->BntExEdit->isEnabled());
    EXPECT_TRUE(d->BntExClear->isEnabled());

    // Added with empty parameters: stored with "(filename)"; a blank name refuses the entry.
    QString shownName, shownParameters;
    QString nextName = "  B editor  ", nextParameters = "   ";
    // Stands in for the name window. It records what the dialog proposes, then answers with
    // nextName and nextParameters, which are captured by reference so that each call can give
    // another answer.
    d->EditExProgram = [&](const QString&, QString& name, QString& parameters) {
        shownName = name;
        shownParameters = parameters;
        name = nextName;
        parameters = nextParameters;
        return true;
    };
    EXPECT_TRUE(d->AddExProgramFile(b));
    EXPECT_EQ(shownName, "editor b");
    EXPECT_EQ(shownParameters, "(filename)");
    // The start folder is stored as soon as a program is added, before OK.
    EXPECT_EQ(settings_->EXEInitialPath2, QFileInfo(b).absolutePath());
    nextName = " ";
    EXPECT_FALSE(d->AddExProgramFile(c));
    nextName = "C";
    nextParameters = "--open (filepath)";
    d->ChooseProgramFile = [&](const QString&) { return c; };
    // The button takes its path from ChooseProgramFile and then goes through the same name window,
    // which now answers "C".
    d->BntExAddClick();
    ASSERT_EQ(d->ListView->topLevelItemCount(), 3);
    // The blanks around the entered name have been trimmed.
    EXPECT_EQ(d->ListView->topLevelItem(1)->text(0), "B editor");
    EXPECT_EQ(d->ListView->topLevelItem(1)->text(2), "(filename)");

    // Up moves C above B; removing the last row selects the new last one.
    d->ListView->setCurrentItem(d->ListView->topLevelItem(2));
    // The rows go from A, B editor, C to A, C, B editor, and the selection moves along with C.
    d->BntExUpClick();
    EXPECT_EQ(d->ListView->topLevelItem(1)->text(0), "C");
    EXPECT_EQ(d->ListView->currentItem()->text(0), "C");
    d->ListView->setCurrentItem(d->ListView->topLevelItem(2));
    confirmAnswer_ = false;
    d->BntExDelClick();
    EXPECT_EQ(d->ListView->topLevelItemCount(), 3) << "No keeps the row";
    confirmAnswer_ = true;
    d->BntExDelClick();
    EXPECT_EQ(messages_.last(), "Do you want to remove the selected item?");
    ASSERT_EQ(d->ListView->topLevelItemCount(), 2);
    EXPECT_EQ(d->ListView->currentItem()->text(0), "C");

    d->BntOKClick();
    // The rebuilt list holds just the two rows shown. The program missing on disk drops out of it
    // but stays in the settings text, placed after the listed ones.
    ASSERT_EQ(programs_.size(), 2);
    EXPECT_EQ(programs_[1].ProgramPath, c);
    EXPECT_EQ(programs_[1].Parameters, "--open (filepath)");
    // The unmounted program's line survives the rebuild.
    EXPECT_EQ(settings_->ExPrograms2StringText,
              "A:Program_LocationIs:" + a + ":Program_ParametersIs:-x (filename)\r\n"
              "C:Program_LocationIs:" + c + ":Program_ParametersIs:--open (filepath)\r\n"
              "Gone:Program_LocationIs:" + gone + "\r\n");
    const std::unique_ptr<TProgramSettings> back = ReadSettingsFile(SettingsPath());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->ExPrograms2StringText, settings_->ExPrograms2StringText);
}

TEST_F(OptionsDialog, CancelledListEditsLeaveTheListsButTheStartFolderStays)
{
    const QString a = MakeFile("bin/editor-a");
    programs_ = {TExProgram{"A", a, -1, "(filename)"}};
    settings_->ExPrograms2StringText = "A:Program_LocationIs:" + a + ":Program_ParametersIs:(filename)\r\n";
    auto d = Make();
    d->FormShow();
    // Clearing asks first; confirmAnswer_ is still true, so the list empties.
    d->BntExClearClick();
    EXPECT_EQ(messages_.last(), "Do you want to remove all the items?");
    EXPECT_EQ(d->ListView->topLevelItemCount(), 0);
    d->AddSongFiles({MakeFile("music/a.mp3")});
    d->BntCancelClick();
    EXPECT_EQ(programs_.size(), 1);
    EXPECT_TRUE(songs_.isEmpty());
    // The music start folder is stored when songs are added, so Cancel does not take it back.
    EXPECT_EQ(settings_->Mp3InitialPath2, dir_.path() + "/music");
    d->FormShow();
    EXPECT_EQ(d->ListView->topLevelItemCount(), 1);
    EXPECT_EQ(d->ListViewMp3->topLevelItemCount(), 0);
}

TEST_F(OptionsDialog, SongsAreAddedSortedTwiceIfChosenTwiceAndRebuiltAtOk)
{
    const QString a = MakeFile("music/a.mp3"), b = MakeFile("music/b song.ogg");
    auto d = Make();
    d->FormShow();
    // Chosen out of order and with a file that does not exist: the missing one is dropped and the
    // other two are sorted by name.
    d->ChooseSongFiles = [&](const QString&) { return QStringList{b, a, dir_.path() + "/music/none.mp3"}; };
    d->BntMp3AddClick();
    // A second choice is appended after the existing rows and duplicates are allowed, which gives
    // a.mp3, b song.ogg, a.mp3.
    d->AddSongFiles({a});
    ASSERT_EQ(d->ListViewMp3->topLevelItemCount(), 3);
    EXPECT_EQ(d->ListViewMp3->topLevelItem(0)->text(0), "a.mp3");
    EXPECT_EQ(d->ListViewMp3->topLevelItem(1)->text(0), "b song.ogg");
    EXPECT_TRUE(d->ListViewMp3->selectedItems().isEmpty());
    EXPECT_FALSE(d->BntMp3Remove->isEnabled());

    // Removing the first row selects the new first; Down moves it below.
    d->ListViewMp3->setCurrentItem(d->ListViewMp3->topLevelItem(0));
    d->BntMp3RemoveClick();
    EXPECT_EQ(d->ListViewMp3->currentItem()->text(0), "b song.ogg");
    // After the removal the rows are b song.ogg, a.mp3; Down swaps them. The song appended next
    // makes the order a, b, a that OK has to write.
    d->BntMp3DownClick();
    EXPECT_EQ(d->ListViewMp3->topLevelItem(1)->text(0), "b song.ogg");
    d->AddSongFiles({a});
    d->BntOKClick();
    ASSERT_EQ(songs_.size(), 3);
    EXPECT_EQ(settings_->SlideShow2MP3StringText, "a.mp3:Program_LocationIs:" + a + "\r\n" +
                                                      "b song.ogg:Program_LocationIs:" + b + "\r\n" +
                                                      "a.mp3:Program_LocationIs:" + a + "\r\n");
}

TEST(ExProgramNameWindow, RefusesABlankDisplayNameAndTellsThePlaceholders)
{
    // This test does not use the fixture, so it sets up the application itself.
    EnsureApp();
    TExProgramName w;
    QStringList told;
    w.Inform = [&](const QString& m) { told.append(m); };
    w.EditDisplayName->setText("   ");
    // The window was never shown; the handler is called directly. A name made of blanks counts as
    // empty.
    w.Button1Click();
    EXPECT_EQ(w.Tag, 0);
    EXPECT_EQ(told, QStringList{"Display name can not be empty."});
    w.EditDisplayName->setText("Editor");
    w.Button1Click();
    EXPECT_EQ(w.Tag, 1);
    EXPECT_EQ(w.result(), QDialog::Accepted);
    // The help text goes through the same Inform callback, so it ends up as the last notice.
    w.BntHelpClick();
    EXPECT_TRUE(told.last().contains("(filebodyWithoutExt) - the body part of the file name WITHOUT extension"));
}

#undef BOX
#undef COMBO
#undef COLOR

}  // namespace options_dialog_test

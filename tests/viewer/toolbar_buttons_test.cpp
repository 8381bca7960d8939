// The main window's Previous and Next buttons and the buttons that need a picture, as the
// frame sets them for where the list stands; the open dialog's start folder, its filter, and
// what a chosen file opens as.
#include "app/MainMenus.h"
#include "app/MainToolbars.h"
#include "app/MainWindow.h"
#include "frame_support.h"
#include "dialogs/PictureDialogFilters.h"
#include "dialogs/PictureOpenDialog.h"
#include "viewer/files/OpenPictureFilter.h"
#include "viewer/archive/ViewerArchive.h"
#include "viewer/commands/ViewerButtons.h"
#include "support/wait_limit.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>

#include <memory>

namespace toolbar_buttons_test {

using plindertest::WaitFor;

using namespace frametest;

namespace {

// The program's main window with its frame, in a private home.
class MainWindowFixture : public ::testing::Test {
protected:
    // The variables are set before Start() builds the form, so a settings or data folder looked up
    // through them lies under dir_ and not in the home of whoever runs the tests. pics_ starts
    // empty; a test fills it before it opens it.
    void SetUp() override
    {
        EnsureApp();
        env_.Set("HOME", dir_.path().toUtf8());
        env_.Set("XDG_CONFIG_HOME", (dir_.path() + "/config").toUtf8());
        env_.Set("XDG_DATA_HOME", (dir_.path() + "/data").toUtf8());
        pics_ = dir_.path() + "/pics";
        QDir().mkpath(pics_);
    }
    // Runs after a skipped test too, when Start() was never called and form_ is still null, hence
    // the guards. The undo steps are cleared before close(), so the window closes with no steps
    // left from the test.
    void TearDown() override
    {
        if (form_ && form_->FormReady) {
            if (form_->Viewer)
                form_->Viewer->Undo().ClearAllUndo();
            form_->close();
        }
        form_.reset();
    }
    // Call it at most once in a test, after the settings folders are in place; the reference holds
    // until TearDown() resets form_.
    TMForm& Start()
    {
        form_ = std::make_unique<TMForm>();
        form_->FormCreate();
        form_->Settings->FirstTimeInFullScreen = false;
        form_->resize(640, 480);
        form_->show();
        // The start-up timer's handler is called directly, so the start does not depend on when
        // the timer would fire.
        form_->LoadingTimerTimerTimer();
        // The view gets its size from the window's layout, so the wait for more than 300 of the
        // window's 640 pixels shows that the layout has run. It is an EXPECT because gtest's
        // ASSERT macros cannot be used in a function that returns a value.
        EXPECT_TRUE(WaitFor([this] { return form_->Viewer->VaruzIr->width() > 300; }));
        return *form_;
    }
    QTemporaryDir dir_;
    QString pics_;
    plindertest::TEnvScope env_;
    // Declared last, so the form is destroyed before the environment scope and the folder it works
    // in, even without the reset in TearDown().
    std::unique_ptr<TMForm> form_;
};

using ToolbarButtons = MainWindowFixture;

// A frame whose open dialog is answered by the test: it records how the dialog was set up.
class DialogFrame : public ScriptedFrame {
public:
    QString Choice;  // empty: the user cancels
    QString ShownFolder;
    QString ShownFilter;
    int Runs = 0;

protected:
    // The folder and filter are noted before the answer is given, so a cancelled run records them
    // as well. Runs lets a test tell a fresh record from one left by an earlier call.
    bool ExecuteOwnedDialog(TOpenVaruzIrDialog& dialog) override
    {
        ++Runs;
        ShownFolder = dialog.InitialDir();
        ShownFilter = dialog.Filter;
        if (Choice.isEmpty())
            return false;
        dialog.SetFileName(Choice);
        return true;
    }
};

}  // namespace

// Each row sets the same window up anew, so no row may depend on the buttons' state after the row
// before it.
TEST_F(ToolbarButtons, PreviousAndNextFollowThePositionRepeatAndRestrictedMode)
{
    for (const char* name : {"a.png", "b.png", "c.png"})
        ASSERT_TRUE(SaveSolid(pics_ + "/" + name, 40, 30, Qt::red, "PNG"));
    QDir().mkpath(dir_.path() + "/one");
    ASSERT_TRUE(SaveSolid(dir_.path() + "/one/x.png", 40, 30, Qt::red, "PNG"));
    TMForm& f = Start();
    TFImageViewer& v = *f.Viewer;
    QAction* prev = f.Toolbars->BntPrevious;
    QAction* next = f.Toolbars->BntNext;

    struct Case {
        const char* Situation;
        QString Folder;
        int Index;
        bool Repeat, Locked;
        bool Prev, Next;
    };
    // The three pictures have the indexes 0 to 2. Without repeat, index 0 has nothing before it
    // and index 2 nothing after it; repeat joins the two ends, but a list of one still has no
    // neighbour. The lock overrides all of this, even in the middle.
    const Case cases[] = {
        {"first", pics_, 0, false, false, false, true},
        {"middle", pics_, 1, false, false, true, true},
        {"last", pics_, 2, false, false, true, false},
        {"first, repeat", pics_, 0, true, false, true, true},
        {"last, repeat", pics_, 2, true, false, true, true},
        {"one entry, repeat", dir_.path() + "/one", 0, true, false, false, false},
        {"middle, locked", pics_, 1, false, true, false, false},
        {"first, repeat, locked", pics_, 0, true, true, false, false},
    };
    for (const Case& c : cases) {
        f.Settings->RepeatMode = c.Repeat;
        // The lock of the row before is lifted first and this row's is set only once the picture
        // stands at its index, so the lock bears on the buttons alone and not on getting there.
        f.LockedMode = false;
        ASSERT_TRUE(v.OpenFolder(c.Folder + "/"));
        EXPECT_TRUE(frametest::WaitShown(v));
        v.Walk().GoToImage(c.Index);
        EXPECT_TRUE(frametest::WaitShown(v));
        // Stops the test if the walk did not arrive, since the expected button states hold only
        // for this index.
        ASSERT_EQ(v.Shown().CurrentIndex, c.Index) << c.Situation;
        f.LockedMode = c.Locked;
        v.Buttons().UpdateNavigationButtons();
        EXPECT_EQ(prev->isEnabled(), c.Prev) << c.Situation;
        EXPECT_EQ(next->isEnabled(), c.Next) << c.Situation;
        // The main window's refresh keeps the frame's answer.
        f.UpdateCommandStates();
        EXPECT_EQ(prev->isEnabled(), c.Prev) << c.Situation;
        EXPECT_EQ(next->isEnabled(), c.Next) << c.Situation;
    }
    // The last row left both switches on. With repeat still on, Previous would be enabled at index
    // 0 and the disabled trigger below would test nothing.
    f.LockedMode = false;
    f.Settings->RepeatMode = false;

    // A disabled button does nothing; an enabled one steps.
    ASSERT_TRUE(v.OpenFolder(pics_ + "/"));
    EXPECT_TRUE(frametest::WaitShown(v));
    v.Walk().GoToImage(0);
    EXPECT_TRUE(frametest::WaitShown(v));
    // QAction emits nothing when triggered while disabled, so the index stays 0.
    prev->trigger();
    EXPECT_EQ(v.Shown().CurrentIndex, 0);
    next->trigger();
    EXPECT_EQ(v.Shown().CurrentIndex, 1);
    // No refresh is asked for here: the step from 0 to 1 has itself enabled Previous.
    EXPECT_TRUE(prev->isEnabled());
}

TEST_F(ToolbarButtons, NextStaysEnabledAtTheEndOfAnArchiveFolderWhileALaterFolderHasPictures)
{
    if (QStandardPaths::findExecutable(QStringLiteral("bsdtar")).isEmpty())
        GTEST_SKIP() << "bsdtar is not installed";
    const QString src = dir_.path() + "/src";
    QDir().mkpath(src + "/sub");
    ASSERT_TRUE(SaveSolid(src + "/a.png", 40, 30, Qt::red, "PNG"));
    ASSERT_TRUE(SaveSolid(src + "/b.png", 40, 30, Qt::green, "PNG"));
    ASSERT_TRUE(SaveSolid(src + "/sub/c.png", 40, 30, Qt::blue, "PNG"));
    QProcess p;
    // Run from inside src, the tool stores relative names: a.png and b.png at the archive's root
    // and c.png under sub.
    p.setWorkingDirectory(src);
    p.start(QStringLiteral("bsdtar"), {"--format", "zip", "-cf", dir_.path() + "/book.cbz", "a.png", "b.png", "sub"});
    ASSERT_TRUE(p.waitForFinished(plindertest::kWaitLimitMs) && p.exitCode() == 0);

    TMForm& f = Start();
    TFImageViewer& v = *f.Viewer;
    ASSERT_TRUE(frametest::OpenArchiveShown(v, dir_.path() + "/book.cbz"));
    v.Walk().GoToImage(1);
    EXPECT_TRUE(frametest::WaitShown(v));
    // The list holds the root's two pictures and not c.png, so index 1 is its end. In the plain
    // folder of the test above Next is off at the end; here sub keeps it on.
    ASSERT_EQ(v.Files().count(), 2);
    ASSERT_EQ(v.Shown().CurrentIndex, 1);
    v.Buttons().UpdateNavigationButtons();
    EXPECT_TRUE(f.Toolbars->BntNext->isEnabled());
    EXPECT_TRUE(f.Toolbars->BntPrevious->isEnabled());
    v.Walk().GoToImage(0);
    EXPECT_TRUE(frametest::WaitShown(v));
    v.Buttons().UpdateNavigationButtons();
    EXPECT_FALSE(f.Toolbars->BntPrevious->isEnabled());
    // In the last folder, at its only picture: back to the root is still possible, on is not.
    f.Toolbars->BntNext->trigger();
    f.Toolbars->BntNext->trigger();
    ASSERT_EQ(v.Files().count(), 1);
    EXPECT_TRUE(f.Toolbars->BntPrevious->isEnabled());
    EXPECT_FALSE(f.Toolbars->BntNext->isEnabled());
}

TEST_F(ToolbarButtons, ImageButtonsFollowThePictureAndChangeOnlySaveAsWhenZoomInIsSet)
{
    ASSERT_TRUE(SaveSolid(pics_ + "/a.png", 40, 30, Qt::red, "PNG"));
    TMForm& f = Start();
    TFImageViewer& v = *f.Viewer;
    TMainToolbars& t = *f.Toolbars;
    // Save As is kept out of this set because it follows its own rule, as the steps below show.
    const auto controls = [&] {
        return std::vector<bool>{t.BntZoomIn->isEnabled(), t.BntZoomOut->isEnabled(), t.BntActualSize->isEnabled(),
                                 f.ZoomCombobox1->isEnabled(), f.FileIDLabel->isEnabled()};
    };
    // Nothing shown at start.
    EXPECT_FALSE(t.BntSave->isEnabled());
    EXPECT_EQ(controls(), std::vector<bool>(5, false));
    ASSERT_TRUE(v.OpenFolder(pics_ + "/"));
    EXPECT_TRUE(frametest::WaitShown(v));
    EXPECT_TRUE(t.BntSave->isEnabled());
    EXPECT_EQ(controls(), std::vector<bool>(5, true));

    // Zoom In already enabled: only Save As is written.
    t.BntZoomOut->setEnabled(false);
    t.BntSave->setEnabled(false);
    v.Buttons().EnableImageButtons(true);
    EXPECT_TRUE(t.BntSave->isEnabled());
    EXPECT_FALSE(t.BntZoomOut->isEnabled());
    v.Buttons().EnableImageButtons(false);
    EXPECT_EQ(controls(), std::vector<bool>(5, false));
    // Restricted mode keeps Save As off with a picture.
    f.LockedMode = true;
    // The call before turned Zoom In off, so this one writes the whole set and the zoom buttons
    // return.
    v.Buttons().EnableImageButtons(true);
    EXPECT_FALSE(t.BntSave->isEnabled());
    EXPECT_TRUE(t.BntZoomIn->isEnabled());
    f.LockedMode = false;
}

TEST(OpenPictureDialog, FilterRowsInTheirOrder)
{
    const QList<TOpenFilterRow>& rows = OpenPictureFilterRows();
    ASSERT_EQ(rows.size(), 26);
    EXPECT_EQ(rows.first().Description, QStringLiteral("All graphics and archive (zip,rar,7z,cbr,cbz,cb7) files"));
    EXPECT_EQ(rows.first().Patterns.size(), 44);
    EXPECT_EQ(rows.first().Patterns.last(), QStringLiteral("*.cr3"));
    EXPECT_EQ(rows.last().Patterns.join(';'), QStringLiteral("*.zip;*.rar;*.7z;*.cbr;*.cbz;*.cb7"));
    // Every pattern is a "*.ext" one, so no row matches names by a bare ending.
    for (const TOpenFilterRow& r : rows)
        for (const QString& pat : r.Patterns)
            EXPECT_TRUE(pat.startsWith(QStringLiteral("*."))) << pat.toStdString();
    // Qt's name filter form: the description, which may have brackets of its own, then the
    // patterns in a last pair, parted by spaces and not by semicolons.
    const QStringList filters = FilterNameFilters(OpenPictureFilterText());
    EXPECT_EQ(filters.at(2), QStringLiteral("TIFF Bitmap (tif,tiff,fax,g3n,g3f) (*.tif *.tiff *.fax *.g3n *.g3f)"));
}

TEST(OpenPictureDialog, StartsInTheCurrentFolderThenTheStartUpFolderThenTheDesktop)
{
    EnsureApp();
    QTemporaryDir dir;
    plindertest::TEnvScope env;
    env.Set("HOME", dir.path().toUtf8());
    // The private config folder has no user-dirs.dirs, so an XDG lookup of the desktop cannot lead
    // to the real user's folder.
    env.Set("XDG_CONFIG_HOME", (dir.path() + "/config").toUtf8());
    const QString pics = dir.path() + "/pics", start = dir.path() + "/start", desktop = dir.path() + "/Desktop";
    for (const QString& d : {pics, start, desktop})
        ASSERT_TRUE(QDir().mkpath(d));
    ASSERT_TRUE(SaveSolid(pics + "/a.png", 40, 30, Qt::red, "PNG"));

    // Choice stays empty, so each dialog is cancelled and only OpenFolder() below changes the
    // current folder.
    DialogFrame f;
    f.Buttons().OpenFileDialog();
    EXPECT_TRUE(frametest::WaitShown(f));
    EXPECT_EQ(f.ShownFolder, desktop);
    EXPECT_EQ(f.ShownFilter, OpenPictureFilterText());
    f.Settings->StartUpFolderW = start;
    f.Buttons().OpenFileDialog();
    EXPECT_TRUE(frametest::WaitShown(f));
    EXPECT_EQ(f.ShownFolder, start);
    ASSERT_TRUE(f.OpenFolder(pics + "/"));
    EXPECT_TRUE(frametest::WaitShown(f));
    f.Buttons().OpenFileDialog();
    EXPECT_TRUE(frametest::WaitShown(f));
    // The start-up folder is still set, so this shows that the current folder comes first. It is
    // compared without the slash it was opened with.
    EXPECT_EQ(f.ShownFolder, pics);
    // A current folder that has gone gives way to the start-up folder.
    QDir(pics).removeRecursively();
    f.Buttons().OpenFileDialog();
    EXPECT_TRUE(frametest::WaitShown(f));
    EXPECT_EQ(f.ShownFolder, start);
    // One run for each of the four calls, so no folder checked above was left over from an earlier
    // dialog.
    EXPECT_EQ(f.Runs, 4);
}

TEST(OpenPictureDialog, AChosenFileOpensAsPictureOrArchive)
{
    EnsureApp();
    QTemporaryDir dir;
    const QString pics = dir.path() + "/pics";
    ASSERT_TRUE(QDir().mkpath(pics));
    ASSERT_TRUE(SaveSolid(pics + "/a.jpg", 40, 30, Qt::red, "JPEG"));
    ASSERT_TRUE(SaveSolid(pics + "/b.jpg", 40, 30, Qt::green, "JPEG"));
    // A kind the filter offers but the browsing list does not hold.
    ASSERT_TRUE(SaveSolid(pics + "/g.dib", 40, 30, Qt::gray, "BMP"));

    DialogFrame f;
    f.Choice = pics + "/b.jpg";
    f.Buttons().OpenFileDialog();
    EXPECT_TRUE(frametest::WaitShown(f));
    EXPECT_EQ(f.Shown().CurrentFile, pics + "/b.jpg");
    // Only the two JPEG files count; g.dib lies in the same folder but is not in the list.
    EXPECT_EQ(f.Files().count(), 2);
    EXPECT_EQ(f.Shown().CurrentIndex, 1);
    // The colour shows that the pixels are those of b.jpg, where the checks above see only its
    // name and place.
    EXPECT_EQ(Dominant(CentreColour(f)), 'g');

    f.Choice = pics + "/g.dib";
    f.Buttons().OpenFileDialog();
    EXPECT_TRUE(frametest::WaitShown(f));
    EXPECT_EQ(f.Shown().CurrentFile, pics + "/g.dib");
    EXPECT_FALSE(f.ArchiveMode());
    EXPECT_TRUE(f.Questions.isEmpty()) << f.Questions.join('|').toStdString();

    // A condition and not a skip, so that the cancel check at the end runs without bsdtar too.
    if (!QStandardPaths::findExecutable(QStringLiteral("bsdtar")).isEmpty()) {
        QProcess p;
        p.setWorkingDirectory(pics);
        p.start(QStringLiteral("bsdtar"), {"--format", "zip", "-cf", dir.path() + "/book.cbz", "a.jpg"});
        ASSERT_TRUE(p.waitForFinished(plindertest::kWaitLimitMs) && p.exitCode() == 0);
        f.Choice = dir.path() + "/book.cbz";
        f.Buttons().OpenFileDialog();
        EXPECT_TRUE(frametest::WaitShown(f));
        EXPECT_TRUE(f.ArchiveMode());
        EXPECT_EQ(f.Archives().ArchivePath(), dir.path() + "/book.cbz");
        // Red can only come from the packed a.jpg, as the picture shown before was grey.
        EXPECT_EQ(Dominant(CentreColour(f)), 'r');
    }

    // Cancelling opens nothing.
    const QString shown = f.Shown().CurrentFile;
    f.Choice.clear();
    f.Buttons().OpenFileDialog();
    EXPECT_TRUE(frametest::WaitShown(f));
    EXPECT_EQ(f.Shown().CurrentFile, shown);
}

}  // namespace toolbar_buttons_test

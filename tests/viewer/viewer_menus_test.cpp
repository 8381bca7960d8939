// The picture's right-click menu: its items in order with their texts, which are enabled and
// shown for an empty view, a file, a JPEG, a pasted picture, an archive member and restricted
// mode; and the main window's File, Edit and View menus set by the same conditions.
#include "app/MainMenus.h"
#include "app/MainToolbars.h"
#include "app/MainWindow.h"
#include "frame_support.h"
#include "viewer/archive/ViewerArchive.h"
#include "viewer/commands/ViewerPopupMenu.h"
#include "viewer/commands/ViewerMenuStates.h"
#include "support/wait_limit.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QProcess>
#include <QStandardPaths>

#include <memory>

namespace viewer_menus_test {

using plindertest::WaitFor;

using namespace frametest;

namespace {

// The rules test asks about each of these 22 names in each of its cases. OpenPopupMenu, Settings1
// and Exit1 stand in none of the expected exception lists there, so they must come out enabled and
// visible every time.
const QStringList kTopItems = {"FullScreen1", "SlideShowMenu", "OpenPopupMenu", "SaveAsPopupMenu", "EmailMenu",
                               "PrintMenu", "OpenWindowsExplorer1", "Edit1", "OpenWith1", "Zoom1", "CopyImage1",
                               "CopytoFolder1", "MovetoFolder1", "Rename1", "Delete1", "Wallpaper1", "Histogram1",
                               "ImageProperties1", "FileProperties1", "Settings1", "Exit1", "JpegLossless1"};

// The captions of a menu, "-" for a separator.
QStringList Captions(const QMenu* m)
{
    QStringList out;
    // actions() also returns hidden actions and separators that a shown menu would collapse, so
    // the result is the menu as built, not as it appears on the screen. A submenu counts as one
    // action with its title; its own items need a call of their own.
    for (const QAction* a : m->actions())
        out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

}  // namespace

// Compares whole lists, so a missing, added or moved item fails as surely as a changed text, and
// so does a misplaced separator. No picture is opened and no popup handler is called first.
TEST(ViewerPopupMenu, ItemsAndTextsInOrder)
{
    EnsureApp();
    ScriptedFrame f;
    TViewerPopupMenu& p = *f.Menus().PopupMenu();
    // The part after the tab is the shortcut text, which Qt draws in a column of its own; it is
    // part of the action's text and is compared with it.
    EXPECT_EQ(Captions(p.ImagePopUpMenu),
              (QStringList{"Full Screen\tEnter", "Slide Show\tS", "-", "Open\tO", "Save As ...\tCtrl+S", "Email",
                           "Print\tCtrl+P", "Open Containing Folder\tW", "-", "Edit", "Edit with External Program", "-",
                           "Zoom", "-", "Copy Image\tCtrl+C", "Copy to Folder...\tC", "Move to Folder...\tM",
                           "Rename\tF2", "Delete\tDel", "-", "Set as Wallpaper\tCtrl+W", "-", "Histogram\tCtrl+H",
                           "Image Properties\tI", "File Properties\tAlt+I", "-", "Settings\tF12", "-",
                           "Terminate Application\tAlt+X"}));
    EXPECT_EQ(Captions(p.Edit1),
              (QStringList{"Undo\tCtrl+Z", "Redo\tCtrl+Y", "-", "Rotate Left\tL", "Rotate Right\tR",
                           "Flip Horizontally\tH", "Flip Vertically\tV", "JPEG Lossless Rotate", "-", "Resize\tCtrl+R",
                           "Crop Board\tX", "Draw\tD", "-", "Adjust Lighting\tCtrl+T", "Adjust Colors\tCtrl+E",
                           "Sharpen / Blur\tCtrl+U", "-", "Oil Painting", "Sketch", "-", "Gray Scale", "Sepia",
                           "Negative\tN"}));
    EXPECT_EQ(Captions(p.JpegLossless1), (QStringList{"Rotate Left\tShift+Ctrl+L", "Rotate Right\tShift+Ctrl+R",
                                                      "Flip Horizontally\tShift+Ctrl+H", "Flip Vertically\tShift+Ctrl+V"}));
    EXPECT_EQ(Captions(p.Zoom1), (QStringList{"Actual Size\tA", "Best Fit\tB", "-", "100%\t1", "200%\t2", "300%\t3",
                                              "400%\t4", "500%\t5", "600%\t6", "700%\t7", "800%\t8", "900%\t9", "-",
                                              "Zoom In", "Zoom Out"}));
    EXPECT_EQ(Captions(p.OpenWith1), (QStringList{"-", "Add/Remove Programs"}));
    // Nothing has been edited in this frame, so there is no step to take back or repeat.
    EXPECT_FALSE(p.Item("Undo1")->isEnabled());
    EXPECT_FALSE(p.Item("Redo1")->isEnabled());
}

// Asks the static Rule directly, without a window or a menu. Each case names only the exceptions:
// a name missing from Disabled must be enabled, and one missing from Hidden must be visible, so a
// rule that is too strict fails like one that is too loose.
TEST(ViewerPopupMenu, EnableAndShowRulesPerSituation)
{
    struct Case {
        const char* Name;
        TViewerMenuConditions C;
        QStringList Disabled;
        QStringList Hidden;
    };
    // All start from the type's defaults, which have to describe an empty view in a window:
    // "empty" is used unchanged, and the picture cases must clear Empty themselves.
    TViewerMenuConditions empty, emptyFull, file, jpeg, pasted, member, locked, lockedEmpty;
    emptyFull.Full = true;
    file.Empty = false;
    file.File = true;
    // Copies are taken at this moment, so the order counts: jpeg inherits the two settings of
    // file, and locked below inherits all three of jpeg. Restricted mode is thereby tested on the
    // picture that otherwise disables nothing.
    jpeg = file;
    jpeg.Jpeg = true;
    // A picture with neither File nor Member set: there is something to show but nothing on the
    // disk behind it.
    pasted.Empty = false;
    member.Empty = false;
    member.Archive = member.Member = true;
    locked = jpeg;
    locked.Locked = true;
    lockedEmpty.Locked = true;
    // Serves two situations: these are hidden in restricted mode whatever is shown, and hidden in
    // an empty view, where CopyImage1 joins them.
    const QStringList fileCommands = {"SaveAsPopupMenu", "OpenWith1", "OpenWindowsExplorer1", "Edit1", "CopytoFolder1",
                                      "MovetoFolder1", "Rename1", "Delete1", "JpegLossless1", "EmailMenu", "PrintMenu"};
    const QStringList needPicture = {"FullScreen1", "SlideShowMenu", "SaveAsPopupMenu", "EmailMenu", "PrintMenu",
                                     "OpenWindowsExplorer1", "Edit1", "OpenWith1", "Zoom1", "CopyImage1",
                                     "CopytoFolder1", "MovetoFolder1", "Rename1", "Delete1", "Wallpaper1",
                                     "Histogram1", "ImageProperties1", "FileProperties1", "JpegLossless1"};
    // With an empty view FullScreen1 is disabled in a window but stays enabled once in full
    // screen; this is the only difference between the two empty cases.
    QStringList emptyFullDisabled = needPicture;
    emptyFullDisabled.removeAll("FullScreen1");
    // Hidden and disabled are separate answers. "restricted" hides the file commands yet expects
    // Enabled to stay true for them, while a pasted picture or an archive member disables items
    // and hides none. The last two do not simply nest: OpenWith1 is enabled for the pasted picture
    // and disabled for the member, and Edit1 is the other way round.
    const Case cases[] = {
        {"empty", empty, needPicture, fileCommands + QStringList{"CopyImage1"}},
        {"empty in full screen", emptyFull, emptyFullDisabled, fileCommands + QStringList{"CopyImage1"}},
        {"file", file, {"JpegLossless1"}, {}},
        {"jpeg", jpeg, {}, {}},
        {"pasted picture",
         pasted,
         {"OpenWindowsExplorer1", "Edit1", "Zoom1", "CopytoFolder1", "MovetoFolder1", "Rename1", "Delete1",
          "ImageProperties1", "FileProperties1", "JpegLossless1"},
         {}},
        {"archive member", member, {"OpenWith1", "MovetoFolder1", "Rename1", "Delete1", "FileProperties1", "JpegLossless1"}, {}},
        {"restricted", locked, {}, fileCommands},
        {"restricted, empty", lockedEmpty, needPicture, fileCommands + QStringList{"CopyImage1"}},
    };
    for (const Case& c : cases) {
        for (const QString& name : kTopItems) {
            // For "file" and JpegLossless1, Disabled contains the name and Hidden does not, so the
            // rule must answer Enabled false and Visible true: the item is grayed but still there.
            const TMenuItemRule r = TViewerPopupMenu::Rule(name, c.C);
            EXPECT_EQ(r.Enabled, !c.Disabled.contains(name)) << c.Name << ": " << name.toStdString();
            EXPECT_EQ(r.Visible, !c.Hidden.contains(name)) << c.Name << ": " << name.toStdString();
        }
    }
}

// The real menus over the program's main window.
class ViewerMenus : public ::testing::Test {
protected:
    // The environment is redirected into the temporary folder before the form is made, so that
    // what it looks up through these variables lands there and not in the user's own folders. A
    // failed ASSERT here skips the test body, but TearDown still runs.
    void SetUp() override
    {
        EnsureApp();
        env_.Set("HOME", dir_.path().toUtf8());
        env_.Set("XDG_CONFIG_HOME", (dir_.path() + "/config").toUtf8());
        env_.Set("XDG_DATA_HOME", (dir_.path() + "/data").toUtf8());
        pics_ = dir_.path() + "/pics";
        QDir().mkpath(pics_);
        ASSERT_TRUE(SaveSolid(pics_ + "/a.png", 40, 30, Qt::red, "PNG"));
        ASSERT_TRUE(SaveSolid(pics_ + "/b.jpg", 40, 30, Qt::green, "JPEG"));
        form_ = std::make_unique<TMForm>();
        form_->FormCreate();
        form_->Settings->FirstTimeInFullScreen = false;
        form_->resize(640, 480);
        form_->show();
        // Called directly, so the test does not depend on when a timer would fire.
        form_->LoadingTimerTimerTimer();
        // The layout settles through events after show(), so the width is polled. The bound of 300
        // is well inside the window's 640 and leaves room for whatever else shares it.
        ASSERT_TRUE(WaitFor([this] { return form_->Viewer->VaruzIr->width() > 300; }));
    }
    void TearDown() override
    {
        // form_ is still null when SetUp failed before making it.
        if (form_ && form_->FormReady)
            form_->close();
        form_.reset();
    }
    QAction* Main(const char* name) { return form_->Menus->Find(QString::fromLatin1(name)); }
    // Finds nested items too, such as Undo1 inside the Edit submenu. Callers use the result at
    // once, so the name has to exist.
    QAction* Pop(const char* name) { return form_->Viewer->Menus().PopupMenu()->Item(QString::fromLatin1(name)); }

    // Members are destroyed in reverse order: the form goes first, then the environment is
    // restored, and the folder is removed last.
    QTemporaryDir dir_;
    QString pics_;
    plindertest::TEnvScope env_;
    std::unique_ptr<TMForm> form_;
};

// One window goes through a PNG, a JPEG, an undo step, restricted mode and back, and an empty
// view, each stage starting from the one before. ImagePopUpMenuPopup refreshes the popup and
// UpdateCommandStates the main menus, so the matching call must come between a change and its
// checks.
TEST_F(ViewerMenus, FileJpegAndRestrictedMode)
{
    TFImageViewer& v = *form_->Viewer;
    ASSERT_TRUE(v.OpenImageFile(pics_ + "/a.png"));
    EXPECT_TRUE(frametest::WaitShown(v));
    v.Menus().ImagePopUpMenuPopup();
    form_->UpdateCommandStates();
    for (const char* name : {"FullScreen1", "SaveAsPopupMenu", "CopytoFolder1", "MovetoFolder1", "Rename1", "Delete1",
                             "OpenWindowsExplorer1", "Edit1", "Zoom1", "CopyImage1", "ImageProperties1"})
        EXPECT_TRUE(Pop(name)->isEnabled() && Pop(name)->isVisible()) << name;
    // A PNG: no lossless JPEG turns, in either menu.
    EXPECT_FALSE(Pop("JpegLossless1")->isEnabled());
    EXPECT_FALSE(form_->Menus->Menu_JPEGLossless->menuAction()->isEnabled());
    EXPECT_TRUE(form_->Menus->EditWith1->menuAction()->isEnabled());

    ASSERT_TRUE(v.OpenImageFile(pics_ + "/b.jpg"));
    EXPECT_TRUE(frametest::WaitShown(v));
    v.Menus().ImagePopUpMenuPopup();
    form_->UpdateCommandStates();
    EXPECT_TRUE(Pop("JpegLossless1")->isEnabled());
    EXPECT_TRUE(form_->Menus->Menu_JPEGLossless->menuAction()->isEnabled());
    EXPECT_TRUE(Main("JLosslessLeft")->isEnabled());
    // Undo follows the edits in the popup as well.
    EXPECT_FALSE(Pop("Undo1")->isEnabled());
    // The step is saved directly without changing the picture; its presence alone must enable
    // Undo1, and clearing the steps must disable it again.
    ASSERT_TRUE(v.Undo().SaveUndoCaptioned(QStringLiteral("edit"), 1));
    v.Menus().ImagePopUpMenuPopup();
    EXPECT_TRUE(Pop("Undo1")->isEnabled());
    v.Undo().ClearAllUndo();
    v.Menus().ImagePopUpMenuPopup();
    EXPECT_FALSE(Pop("Undo1")->isEnabled());

    // The JPEG is still shown, so the lossless items that were enabled above can now disappear
    // only because of the mode.
    form_->LockedMode = true;
    v.Menus().ImagePopUpMenuPopup();
    form_->UpdateCommandStates();
    for (const char* name : {"SaveAsPopupMenu", "Edit1", "CopytoFolder1", "MovetoFolder1", "Rename1", "Delete1",
                             "EmailMenu", "PrintMenu", "OpenWith1", "OpenWindowsExplorer1"})
        EXPECT_FALSE(Pop(name)->isVisible()) << name;
    for (const char* name : {"FullScreen1", "Zoom1", "Wallpaper1", "Histogram1", "ImageProperties1", "Settings1", "Exit1"})
        EXPECT_TRUE(Pop(name)->isVisible()) << name;
    // MenuSlideShow is hidden here, although the popup's rule keeps SlideShowMenu visible in
    // restricted mode: the two menus do not agree on every command.
    for (const char* name : {"Menu_SaveAs", "Menu_CopyTo", "Menu_MoveTo", "Menu_Rename", "Menu_Delete", "Menu_Email",
                             "Menu_Print", "Menu_OpenWinExplorer", "UndoMenu", "RedoMenu", "Menu_Resize", "Menu_Draw",
                             "Menu_Lighting", "Menu_Colors", "Menu_SB", "Menu_Gray", "Menu_Sepia", "Menu_Negative",
                             "MenuSlideShow"})
        EXPECT_FALSE(Main(name)->isVisible()) << name;
    EXPECT_FALSE(Main("Menu_SaveAs")->isEnabled());
    EXPECT_FALSE(form_->Menus->EditWith1->menuAction()->isVisible());
    EXPECT_FALSE(form_->Menus->Menu_JPEGLossless->menuAction()->isVisible());
    // Turning, flipping, the crop board and the painting effects stay.
    for (const char* name : {"Menu_RotateLeft", "Menu_FlipVertical", "Menu_Crop", "Menu_Oil", "Menu_Sketch"})
        EXPECT_TRUE(Main(name)->isVisible()) << name;
    // Only the main menus are read next, so the popup is not refreshed here.
    form_->LockedMode = false;
    form_->UpdateCommandStates();
    EXPECT_TRUE(Main("Menu_SaveAs")->isVisible());
    EXPECT_TRUE(Main("Menu_Resize")->isVisible());

    // An empty view: only viewing, settings and the way out remain in the popup.
    v.ClearCurrentImage();
    v.Menus().ImagePopUpMenuPopup();
    form_->UpdateCommandStates();
    EXPECT_FALSE(Pop("CopyImage1")->isVisible());
    EXPECT_FALSE(Pop("SaveAsPopupMenu")->isVisible());
    // The window is not in full screen, so this is the plain "empty" case of the rules, where the
    // item is disabled.
    EXPECT_FALSE(Pop("FullScreen1")->isEnabled());
    EXPECT_TRUE(Pop("OpenPopupMenu")->isEnabled());
    EXPECT_FALSE(Main("MenuFullScreen")->isEnabled());
    EXPECT_FALSE(Main("Menu_RotateLeft")->isEnabled());
    EXPECT_FALSE(Main("Menu_Histogram")->isEnabled());
}

// Checks the "archive member" conditions on a real archive, which bsdtar packs from the two
// pictures of SetUp; without that tool the test is skipped.
TEST_F(ViewerMenus, ArchiveMemberOffersCopyButNoMoveRenameOrDelete)
{
    if (QStandardPaths::findExecutable(QStringLiteral("bsdtar")).isEmpty())
        GTEST_SKIP() << "bsdtar is not installed";
    QProcess p;
    p.setWorkingDirectory(pics_);
    // The format is named outright instead of being left to the .cbz ending. Running in the
    // pictures' folder lets the members be stored under bare names, without a path.
    p.start(QStringLiteral("bsdtar"), {"--format", "zip", "-cf", dir_.path() + "/book.cbz", "b.jpg", "a.png"});
    ASSERT_TRUE(p.waitForFinished(plindertest::kWaitLimitMs) && p.exitCode() == 0);
    TFImageViewer& v = *form_->Viewer;
    ASSERT_TRUE(frametest::OpenArchiveShown(v, dir_.path() + "/book.cbz"));
    ASSERT_TRUE(v.ArchiveMode());
    v.Menus().ImagePopUpMenuPopup();
    form_->UpdateCommandStates();
    for (const char* name : {"CopytoFolder1", "OpenWindowsExplorer1", "Edit1", "Zoom1", "ImageProperties1"})
        EXPECT_TRUE(Pop(name)->isEnabled()) << name;
    for (const char* name : {"MovetoFolder1", "Rename1", "Delete1", "FileProperties1", "OpenWith1"})
        EXPECT_FALSE(Pop(name)->isEnabled()) << name;
    // A JPEG inside an archive cannot be turned losslessly.
    EXPECT_FALSE(Pop("JpegLossless1")->isEnabled());
    EXPECT_FALSE(form_->Menus->Menu_JPEGLossless->menuAction()->isEnabled());
    EXPECT_TRUE(Main("Menu_CopyTo")->isEnabled());
    EXPECT_FALSE(Main("Menu_Rename")->isEnabled());
    EXPECT_FALSE(Main("Menu_File_Properties")->isEnabled());
    // The archive list item shows only in archive mode, checked as the setting.
    form_->Settings->ShowZipList = false;
    // Visibility follows the archive mode and the check mark follows the setting, so with
    // ShowZipList false the item must be there but unchecked.
    v.Menus().Menu_ViewPopup();
    EXPECT_TRUE(Main("MenuShowZipList")->isVisible());
    EXPECT_FALSE(Main("MenuShowZipList")->isChecked());
    // Opening a folder leaves the archive. The setting has not changed, so the item can only
    // vanish because of the mode.
    ASSERT_TRUE(v.OpenFolder(pics_ + "/"));
    EXPECT_TRUE(frametest::WaitShown(v));
    v.Menus().Menu_ViewPopup();
    EXPECT_FALSE(Main("MenuShowZipList")->isVisible());
}

}  // namespace viewer_menus_test

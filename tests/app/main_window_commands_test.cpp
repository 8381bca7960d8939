// The main window as a user drives it: its menu items and toolbar buttons reach the viewer
// frame's commands and are enabled by what the frame shows, its own keys, the position edit,
// the keys and wheel of the animated-GIF picture, the skins, and full screen in and out.
#include "app/AppearanceSkins.h"
#include "viewer/frame_support.h"
#include "app/FullScreenWindow.h"
#include "app/HintWindow.h"
#include "app/MainMenus.h"
#include "app/MainToolbars.h"
#include "shell/MessageBoxes.h"
#include "viewer/files/RenameDialog.h"
#include "shell/UiHelpers.h"
#include "app/MainWindow.h"
#include "shell/TProgramSettings.h"
#include "app/MainWindowTouch.h"
#include "viewer/commands/ViewerCommands.h"
#include "viewer/ViewerFrame.h"
#include "viewer/editing/ViewerEdits.h"
#include "viewer/files/ViewerFolderWalk.h"
#include "processing/ImageProcessor.h"
#include "imaging/TIEBitmap.h"
#include "views/ImageView.h"

#include "support/qt_app.h"
#include "support/wait_limit.h"
#include "viewer/display/ViewerStatus.h"
#include "viewer/display/ViewerZoom.h"
#include "viewer/files/ViewerExtensions.h"
#include "viewer/info/ViewerInfoPanel.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QDialog>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QWindow>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>

namespace main_window_commands_test {

using plindertest::EnsureApp;
using plindertest::WaitFor;

namespace {

bool SavePicture(const QString& path, int w, int h, const QColor& colour)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(colour);
    return img.save(path, "PNG");
}

// Closes the modal window that a command opens, once it is up, and keeps its title and text.
struct TModalCloser {
    QString Title;
    QString Text;
    void Arm()
    {
        QTimer::singleShot(0, [this] { Poll(); });
    }
    void Poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) {
            QTimer::singleShot(10, [this] { Poll(); });
            return;
        }
        Title = modal->windowTitle();
        for (QLabel* l : modal->findChildren<QLabel*>())
            Text += l->text();
        if (auto* d = qobject_cast<QDialog*>(modal))
            d->reject();
        else
            modal->close();
    }
};

class MainWindowCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureApp();
        env_.Set("XDG_CONFIG_HOME", (dir_.path() + "/config").toUtf8());
        env_.Set("XDG_DATA_HOME", (dir_.path() + "/data").toUtf8());
        pics_ = dir_.path() + "/pics";
        QDir().mkpath(pics_);
        QDir().mkpath(dir_.path() + "/empty");
        // Larger than the window, so that the fit is a reduction.
        ASSERT_TRUE(SavePicture(pics_ + "/a.png", 2000, 1500, Qt::red));
        ASSERT_TRUE(SavePicture(pics_ + "/b.png", 2000, 1500, Qt::green));
        ASSERT_TRUE(SavePicture(pics_ + "/c.png", 2000, 1500, Qt::blue));
    }

    void TearDown() override
    {
        if (form_ && form_->FormReady) {
            if (form_->Viewer)
                form_->Viewer->Undo().ClearAllUndo();
            form_->close();
        }
        form_.reset();
    }

    // The window, shown, with its frame; folder (if any) opened.
    TMForm& Start(const QString& folder = {})
    {
        form_ = std::make_unique<TMForm>();
        form_->FormCreate();
        form_->Settings->FirstTimeInFullScreen = false;
        form_->resize(640, 480);
        form_->show();
        form_->LoadingTimerTimerTimer();
        // Laid out at the window's size before the first picture is fitted.
        EXPECT_TRUE(WaitFor([this] { return form_->Viewer->VaruzIr->width() > 300; }));
        if (!folder.isEmpty()) {
            form_->Viewer->OpenFolder(folder + "/");
            EXPECT_TRUE(frametest::WaitShown(*form_->Viewer));
        }
        return *form_;
    }

    QAction* Item(const char* name) { return form_->Menus->Find(QString::fromLatin1(name)); }
    double Zoom() { return form_->Viewer->VaruzIr->ZoomPercent(); }

    QTemporaryDir dir_;
    QString pics_;
    plindertest::TEnvScope env_;
    std::unique_ptr<TMForm> form_;
};

}  // namespace

TEST_F(MainWindowCommands, ItemsAndButtonsReachTheirCommandsAndFollowTheListState)
{
    form_ = std::make_unique<TMForm>();
    form_->FormCreate();
    // Before the frame exists only Exit can be used.
    for (const TMainMenus::TBinding& b : form_->Menus->Bindings())
        EXPECT_EQ(b.Item->isEnabled(), b.Command == TMainCommand::Exit) << b.Item->objectName().toStdString();
    form_.reset();

    TMForm& f = Start(pics_);
    TFImageViewer& v = *f.Viewer;
    ASSERT_EQ(v.Shown().CurrentIndex, 0);
    // A command whose operation the frame does not have yet is shown disabled and does nothing.
    for (const TMainMenus::TBinding& b : f.Menus->Bindings()) {
        if (MainCommandAvailable(b.Command))
            continue;
        EXPECT_FALSE(b.Item->isEnabled()) << b.Item->objectName().toStdString();
        b.Item->trigger();
        EXPECT_EQ(v.Shown().CurrentIndex, 0);
    }

    struct Case {
        const char* Item;
        std::function<bool(double before)> Effect;
    };
    const double fit = v.Zoom().ComputeFitZoom(v.VaruzIr);
    ASSERT_LT(fit, 90);
    const auto at = [&](double z) { return [&, z](double) { return std::abs(Zoom() - z) < 0.01; }; };
    const auto atFit = [&](double) { return std::abs(Zoom() - fit) < 0.01; };
    const auto larger = [&](double before) { return Zoom() > before + 1; };
    const auto smaller = [&](double before) { return Zoom() < before - 1; };
    const Case cases[] = {
        {"Menu_300", at(300)},
        // The menu's "100%" stays at 100 %; the button's turns a repeat into best fit.
        {"Menu_100", at(100)},
        {"Menu_100", at(100)},
        {"BntActualSize", atFit},
        {"BntActualSize", at(100)},
        {"Menu_Bestfit", atFit},
        {"MenuZoomIn", larger},
        {"MenuZoomOut", smaller},
        {"BntZoomIn", larger},
        {"BntZoomOut", smaller},
        {"Menu_900", at(900)},
        {"Menu_ActualSize", at(100)},
        {"BntNext", [&](double) { return v.Shown().CurrentIndex == 1; }},
        {"BntNext", [&](double) { return v.Shown().CurrentIndex == 2; }},
        {"BntPrevious", [&](double) { return v.Shown().CurrentIndex == 1; }},
    };
    for (const Case& c : cases) {
        QAction* a = f.Toolbars->findChild<QAction*>(c.Item);
        if (!a)
            a = Item(c.Item);
        ASSERT_NE(a, nullptr) << c.Item;
        ASSERT_TRUE(a->isEnabled()) << c.Item;
        const double before = Zoom();
        a->trigger();
        EXPECT_TRUE(c.Effect(before)) << c.Item << " zoom " << before << " -> " << Zoom() << " index " << v.Shown().CurrentIndex;
    }

    // Previous and Next by the position; both with the repeat setting.
    v.Walk().GoFirstImage();
    EXPECT_FALSE(f.Toolbars->BntPrevious->isEnabled());
    EXPECT_TRUE(f.Toolbars->BntNext->isEnabled());
    v.Walk().GoLastImage();
    EXPECT_TRUE(f.Toolbars->BntPrevious->isEnabled());
    EXPECT_FALSE(f.Toolbars->BntNext->isEnabled());
    f.Settings->RepeatMode = true;
    f.UpdateCommandStates();
    EXPECT_TRUE(f.Toolbars->BntNext->isEnabled());
    f.Settings->RepeatMode = false;

    // Undo and Redo follow the edits of the picture on screen.
    ASSERT_TRUE(frametest::WaitShown(v));
    EXPECT_FALSE(Item("UndoMenu")->isEnabled());
    ASSERT_TRUE(v.Undo().SaveUndoCaptioned(QStringLiteral("edit"), 1));
    v.Edits().UpdateUndoRedoMenus();
    EXPECT_TRUE(Item("UndoMenu")->isEnabled());
    EXPECT_FALSE(Item("RedoMenu")->isEnabled());
    Item("UndoMenu")->trigger();
    EXPECT_EQ(v.Undo().UndoCount(), 0);
    EXPECT_FALSE(Item("UndoMenu")->isEnabled());
    EXPECT_TRUE(Item("RedoMenu")->isEnabled());
    v.Undo().ClearAllRedo();

    // An empty folder: nothing that needs a picture.
    v.OpenFolder(dir_.path() + "/empty/");
    EXPECT_TRUE(frametest::WaitShown(v));
    f.UpdateCommandStates();
    for (const char* name : {"Menu_300", "Menu_Bestfit", "MenuZoomIn", "MenuFullScreen", "Menu_Image_Properties"})
        EXPECT_FALSE(Item(name)->isEnabled()) << name;
    EXPECT_TRUE(Item("Menu_About")->isEnabled());
    EXPECT_TRUE(Item("Menu_Exit")->isEnabled());
}

// A menu shows the key after a tab in an item's text, else its shortcut in Qt's words, which
// name a keypad key "Num+" and so the keypad's plus "Num++". Every key shown is one the user
// reads on a key cap, and the zoom items' keys zoom as typed on the main keyboard.
TEST_F(MainWindowCommands, TheMenusNameTheKeysAsTheUserReadsAndPressesThem)
{
    TMForm& f = Start(pics_);
    QStringList shown;
    QList<QAction*> items = f.Menus->TBToolbar1->actions();
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (QMenu* sub = items[i]->menu())
            items << sub->actions();
        const QString text = items[i]->text();
        const QString key = text.contains(QLatin1Char('\t')) ? text.section(QLatin1Char('\t'), 1)
                                                              : items[i]->shortcut().toString(QKeySequence::NativeText);
        if (!key.isEmpty())
            shown << key;
        EXPECT_FALSE(key.contains("Num")) << text.toStdString() << ": " << key.toStdString();
        if (items[i]->objectName() == "MenuZoomIn")
            EXPECT_EQ(key, "+");
        if (items[i]->objectName() == "MenuZoomOut")
            EXPECT_EQ(key, "-");
    }
    EXPECT_TRUE(shown.contains("+") && shown.contains("-")) << shown.join(' ').toStdString();

    TFImageViewer& v = *f.Viewer;
    v.VaruzIr->setFocus();
    for (const char* typed : {"+", "-"}) {
        const double before = Zoom();
        const QKeySequence key(QString::fromLatin1(typed));
        QTest::keyClick(v.VaruzIr, Qt::Key(key[0].key()), Qt::NoModifier);
        EXPECT_TRUE(*typed == '+' ? Zoom() > before + 1 : Zoom() < before - 1) << typed << " zoom " << before << " -> " << Zoom();
    }
}

TEST_F(MainWindowCommands, EveryCommandHasItsOperationAndTheItemsOfAShownPictureAreEnabled)
{
    // The frame has an operation for every command but the help, which is not built.
    for (int32_t c = int32_t(TMainCommand::Open); c <= int32_t(TMainCommand::Terminate); ++c)
        EXPECT_EQ(MainCommandAvailable(TMainCommand(c)), TMainCommand(c) != TMainCommand::Help) << c;

    // The first of three PNG pictures in the window, nothing edited yet: what stays disabled is
    // the help, what has nothing to act on (no edit to take back, no picture before the first,
    // no JPEG file to turn losslessly) and what belongs to full screen. (Buttons that do not fit
    // on the toolbar are hidden besides, which a hidden action reports as disabled.)
    TMForm& f = Start(pics_);
    ASSERT_EQ(f.Viewer->Shown().CurrentIndex, 0);
    QStringList disabled;
    for (const TMainMenus::TBinding& b : f.Menus->Bindings())
        if (!f.Menus->Enabled(b.Command))
            disabled << b.Item->objectName();
    disabled.sort();
    const QStringList expected{"BntExit",       "BntMinimize",  "BntPrevious", "BntTerminate",
                               "JLosslessHorizontal", "JLosslessLeft", "JLosslessRight", "JLosslessVertical",
                               "Menu_Help",     "RedoMenu",     "UndoMenu"};
    EXPECT_EQ(disabled, expected) << disabled.join(' ').toStdString();
}

TEST_F(MainWindowCommands, ImagePropertiesBorrowsTheInfoPanelAndGivesItBack)
{
    TMForm& f = Start(pics_);
    TFImageViewer& v = *f.Viewer;
    QWidget* home = v.Info().Panel()->parentWidget();
    TModalCloser closer;
    bool tagged = false;
    bool inWindow = false;
    QTimer::singleShot(0, [&] {
        tagged = v.Info().InPropertiesWindow();
        inWindow = v.Info().Panel()->window() != v.window();
        closer.Arm();
    });
    Item("Menu_Image_Properties")->trigger();
    EXPECT_EQ(closer.Title, "Image Properties");
    EXPECT_TRUE(tagged);
    EXPECT_TRUE(inWindow);
    EXPECT_EQ(v.Info().Panel()->parentWidget(), home);
    EXPECT_FALSE(v.Info().InPropertiesWindow());
    EXPECT_TRUE(v.Info().Panel()->isHidden());

    TModalCloser about;
    about.Arm();
    Item("Menu_About")->trigger();
    EXPECT_EQ(about.Title, "About");
    EXPECT_TRUE(about.Text.contains("Version 3.3"));
}

TEST_F(MainWindowCommands, WindowKeysAndThePositionEdit)
{
    TMForm& f = Start(pics_);
    TFImageViewer& v = *f.Viewer;

    // O opens the open dialog, F12 the settings dialog; other keys go on to the view.
    for (const auto& [key, title] : {std::pair{int(Qt::Key_O), QStringLiteral("Open")},
                                     std::pair{int(Qt::Key_F12), QStringLiteral("Settings")}}) {
        TModalCloser closer;
        closer.Arm();
        int k = key;
        f.FormKeyDown(k, Qt::NoModifier);
        EXPECT_EQ(k, 0) << key;
        EXPECT_EQ(closer.Title, title);
    }
    int right = Qt::Key_Right;
    f.FormKeyDown(right, Qt::NoModifier);
    EXPECT_EQ(right, Qt::Key_Right);

    // The position edit: a position past the list only restores the shown one; leading digits count.
    struct Case {
        const char* Typed;
        int Index;
        const char* Shown;
    };
    const Case cases[] = {{"7", 0, "1 / 3"}, {"3abc", 2, "3 / 3"}, {" 2 ", 1, "2 / 3"}, {"x", 1, "2 / 3"}};
    for (const Case& c : cases) {
        f.FileIDLabel->setText(QString::fromLatin1(c.Typed));
        EXPECT_TRUE(f.FileIDLabelKeyDown(Qt::Key_Return, Qt::NoModifier));
        EXPECT_EQ(v.Shown().CurrentIndex, c.Index) << c.Typed;
        // The edit gives the position of the picture on screen, once the one asked for is there.
        ASSERT_TRUE(frametest::WaitShown(v));
        EXPECT_EQ(f.FileIDLabel->text(), c.Shown) << c.Typed;
    }
    EXPECT_TRUE(f.FileIDLabelKeyDown(Qt::Key_PageDown, Qt::NoModifier));
    EXPECT_EQ(v.Shown().CurrentIndex, 2);
    EXPECT_TRUE(f.FileIDLabelKeyDown(Qt::Key_PageUp, Qt::NoModifier));
    EXPECT_EQ(v.Shown().CurrentIndex, 1);

    for (const auto& [text, n] : std::initializer_list<std::pair<const char*, int>>{
             {"12abc", 12}, {"  7 ", 7}, {"abc", 0}, {"", 0}, {"-3", 0}, {"99999999999", 0}})
        EXPECT_EQ(TMForm::ParseLeadingNumber(QString::fromLatin1(text)), n) << text;

    // Enter typed into the position edit is its own; into the view it switches to full screen.
    f.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f, plindertest::kWaitLimitMs));
    f.FileIDLabel->setFocus();
    int enter = Qt::Key_Return;
    f.FormKeyDown(enter, Qt::NoModifier);
    EXPECT_EQ(enter, Qt::Key_Return);
    int letterF = Qt::Key_F;
    f.FormKeyDown(letterF, Qt::NoModifier);
    EXPECT_EQ(letterF, Qt::Key_F);

    // Esc in the window closes it (and with it the program).
    int esc = Qt::Key_Escape;
    f.FormKeyDown(esc, Qt::NoModifier);
    EXPECT_EQ(esc, 0);
    EXPECT_TRUE(WaitFor([&] { return !f.FormReady; }));
}

TEST_F(MainWindowCommands, FullScreenInAndOutKeepsPictureZoomAndPlace)
{
    TMForm& f = Start(pics_);
    TFImageViewer& v = *f.Viewer;
    v.Walk().GoToImage(1);
    EXPECT_TRUE(frametest::WaitShown(v));
    f.Menus->Find("Menu_Bestfit")->trigger();
    const double zoom = Zoom();
    const QString file = v.Shown().CurrentFile;
    const QSize windowView = v.VaruzIr->size();

    struct Seen {
        bool Full = false, ClientInFullScreen = false, MenuCaption = false, ExitShown = false;
        QSize View;
        QRect Window;
    } seen;
    int enter = Qt::Key_Return;
    f.FormKeyDown(enter, Qt::NoModifier);
    EXPECT_EQ(enter, 0);
    QTimer::singleShot(50, [&] {
        seen.Full = f.InFullScreen && f.FullScreenWin && f.FullScreenWin->isVisible();
        if (!seen.Full)
            return;
        seen.View = v.VaruzIr->size();
        seen.Window = f.FullScreenWin->geometry();
        seen.ClientInFullScreen = f.ClientPanel->window() == f.FullScreenWin;
        seen.MenuCaption = TMainMenus::Caption(f.Menus->MenuFullScreen) == "Windowed View";
        seen.ExitShown = f.Toolbars->Toolbar3->isVisibleTo(f.ControlPanel) &&
                         !f.Toolbars->Toolbar4->isVisibleTo(f.ControlPanel);
        // Enter again leaves full screen.
        int again = Qt::Key_Return;
        f.FormKeyDown(again, Qt::NoModifier);
    });
    ASSERT_TRUE(WaitFor([&] { return seen.Full && !f.InFullScreen && !f.FullScreenWin; }));
    EXPECT_EQ(seen.Window, f.screen()->geometry());
    EXPECT_TRUE(seen.ClientInFullScreen);
    EXPECT_GT(seen.View.width(), windowView.width());
    EXPECT_TRUE(seen.MenuCaption);
    EXPECT_TRUE(seen.ExitShown);

    // Back in the window: the same picture, fitted to the window again, with its scroll bars.
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(v.Shown().CurrentFile, file);
    EXPECT_EQ(v.Shown().CurrentIndex, 1);
    EXPECT_EQ(f.ClientPanel->window(), &f);
    EXPECT_EQ(v.VaruzIr->size(), windowView);
    EXPECT_NEAR(Zoom(), zoom, 0.01);
    EXPECT_EQ(v.VaruzIr->ScrollBars(), ssBoth);
    EXPECT_EQ(TMainMenus::Caption(f.Menus->MenuFullScreen), "Full Screen");
    EXPECT_TRUE(f.Toolbars->Toolbar4->isVisible());
    EXPECT_FALSE(f.Toolbars->Toolbar3->isVisible());
    EXPECT_TRUE(f.FormReady);
}

// The processing notice over the picture stays in the middle of the view when full screen takes
// the view over with the notice up, and again when the window gets the view back.
TEST_F(MainWindowCommands, TheProcessingNoticeStaysCentredOnTheViewInAndOutOfFullScreen)
{
    TMForm& f = Start(pics_);
    TFImageViewer& v = *f.Viewer;
    QLabel* notice = v.Status().ProcessingPanel();
    // How far the notice's middle is from the view's, in pixels, and the view's size.
    const auto offCentre = [&] {
        const QPoint d = notice->mapToGlobal(notice->rect().center()) - v.VaruzIr->mapToGlobal(v.VaruzIr->rect().center());
        return std::max(std::abs(d.x()), std::abs(d.y()));
    };
    v.Status().ShowProcessingPanel(true);
    ASSERT_TRUE(notice->isVisible());
    ASSERT_LE(offCentre(), 1);
    const QSize windowView = v.VaruzIr->size();

    struct Seen {
        bool Full = false, Visible = false;
        int OffCentre = -1;
        QSize View;
    } seen;
    int enter = Qt::Key_Return;
    f.FormKeyDown(enter, Qt::NoModifier);
    QTimer::singleShot(50, [&] {
        seen.Full = f.InFullScreen && f.FullScreenWin && f.FullScreenWin->isVisible();
        if (!seen.Full)
            return;
        seen.Visible = notice->isVisible();
        seen.OffCentre = offCentre();
        seen.View = v.VaruzIr->size();
        int again = Qt::Key_Return;
        f.FormKeyDown(again, Qt::NoModifier);
    });
    ASSERT_TRUE(WaitFor([&] { return seen.Full && !f.InFullScreen && !f.FullScreenWin; }));
    ASSERT_GT(seen.View.width(), windowView.width());
    EXPECT_TRUE(seen.Visible);
    EXPECT_LE(seen.OffCentre, 1);
    ASSERT_EQ(v.VaruzIr->size(), windowView);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_LE(offCentre(), 1);
    v.Status().ShowProcessingPanel(false);
}

TEST_F(MainWindowCommands, FullScreenEndsTheProgramOrReturnsByTheWayOut)
{
    struct Case {
        const char* Name;
        int Key;
        Qt::KeyboardModifiers Mods;
        bool Ends;
    };
    const Case cases[] = {
        {"Esc returns to the window", Qt::Key_Escape, Qt::NoModifier, false},
        {"Alt+X ends the program", Qt::Key_X, Qt::AltModifier, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TMForm& f = Start(pics_);
        bool entered = false;
        QTimer::singleShot(50, [&] {
            entered = f.InFullScreen;
            int k = c.Key;
            f.FormKeyDown(k, c.Mods);
        });
        f.BntFullScreenClick();
        EXPECT_TRUE(entered);
        EXPECT_FALSE(f.InFullScreen);
        EXPECT_EQ(f.FormReady, !c.Ends);
        EXPECT_EQ(f.isVisible(), !c.Ends);
        TearDown();
    }
}

TEST_F(MainWindowCommands, AStartOnAFileOpensFullScreenAndShowsTheWindowOnlyWhenAskedBack)
{
    form_ = std::make_unique<TMForm>(pics_ + "/b.png");
    TMForm& f = *form_;
    f.FormCreate();
    ASSERT_TRUE(f.FullScreenStart);
    f.ShowAtStart();
    EXPECT_FALSE(f.isVisible());
    // The first full screen shows its tip once.
    TModalCloser tip;
    bool full = false, mainHidden = false;
    QString shown;
    QTimer::singleShot(0, [&] { tip.Arm(); });
    // Full screen is looked at once its tip has come and gone (a slow machine takes a while),
    // and left then; a tip that never comes fails below instead of holding the test.
    QElapsedTimer since;
    since.start();
    std::function<void()> look = [&] {
        if (tip.Title.isEmpty() && !since.hasExpired(plindertest::kWaitLimitMs)) {
            QTimer::singleShot(10, look);
            return;
        }
        full = f.InFullScreen && f.FullScreenWin && f.FullScreenWin->isVisible();
        mainHidden = !f.isVisible();
        shown = f.Viewer ? f.Viewer->Shown().CurrentFile : QString();
        f.BntExitClick();
    };
    QTimer::singleShot(0, look);
    f.LoadingTimerTimerTimer();
    EXPECT_TRUE(full);
    EXPECT_TRUE(mainHidden);
    EXPECT_EQ(shown, pics_ + "/b.png");
    EXPECT_TRUE(tip.Text.startsWith("This is the first time that you are viewing an image in Full Screen."));
    EXPECT_TRUE(tip.Text.contains(FullScreenFirstTimeText()));
    EXPECT_FALSE(f.Settings->FirstTimeInFullScreen);
    // "Exit Full Screen" brings the window up for the first time, with the picture.
    EXPECT_TRUE(f.isVisible());
    EXPECT_TRUE(f.FormReady);
    EXPECT_EQ(f.Viewer->Shown().CurrentFile, pics_ + "/b.png");
    EXPECT_EQ(f.ClientPanel->window(), &f);
}

TEST_F(MainWindowCommands, QueuedAndGuardedSwitches)
{
    TMForm& f = Start(pics_);
    // Two requests before the tick: only the later is carried out (leaving full screen, which is
    // not on, does nothing).
    f.QueueToggleFullScreen();
    f.QueueCloseFromFullScreen();
    EXPECT_EQ(f.FullScreenTimerTag, 3);
    ASSERT_TRUE(WaitFor([&] { return !f.FullScreenTimer->isActive(); }));
    EXPECT_FALSE(f.InFullScreen);
    EXPECT_EQ(f.FullScreenWin, nullptr);
    EXPECT_TRUE(f.FormReady);

    // Middle clicks 300 ms apart switch once; every request restarts the 500 ms.
    struct Tick {
        int64_t At;
        bool Switches;
    };
    // The program's clock starts at 0: the first request of its life switches.
    f.FullScreenTimer->stop();
    f.FullScreenSwitchGuarded(0);
    EXPECT_TRUE(f.FullScreenTimer->isActive());
    f.LastFullScreenSwitchTick = 0;
    for (const Tick& t : {Tick{10000, true}, Tick{10300, false}, Tick{10600, false}, Tick{11200, true}}) {
        f.FullScreenTimer->stop();
        f.FullScreenSwitchGuarded(t.At);
        EXPECT_EQ(f.FullScreenTimer->isActive(), t.Switches) << t.At;
        EXPECT_EQ(f.LastFullScreenSwitchTick, t.At);
    }
    f.FullScreenTimer->stop();
    // A double click on the menu area of an empty view does nothing.
    f.Viewer->OpenFolder(dir_.path() + "/empty/");
    EXPECT_TRUE(frametest::WaitShown(*f.Viewer));
    f.TopMenuPanelDblClick();
    EXPECT_FALSE(f.FullScreenTimer->isActive());
}

namespace {

// The window system's clock as input is stamped with it: milliseconds of the monotonic clock.
ulong StampNow()
{
    return ulong(uint32_t(QDeadlineTimer::current().deadline()));
}

// Input as the window system hands it over: to the window, stamped with the moment it was made.
QKeyEvent* KeyMadeAt(QEvent::Type type, int key, ulong stamp, bool repeat = false,
                     Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    auto* e = new QKeyEvent(type, key, mods, QString(), repeat);
    e->setTimestamp(stamp);
    return e;
}

QWheelEvent* WheelMadeAt(QPointF at, ulong stamp)
{
    auto* e = new QWheelEvent(at, at, QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    e->setTimestamp(stamp);
    return e;
}

// The keys and wheel turns that reach the view, each with when it was made: before, at or after
// the moment of the input in hand.
struct TSeenInput : QObject {
    ulong InHand = 0;
    QStringList Seen;
    bool eventFilter(QObject*, QEvent* e) override
    {
        QString what;
        if (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) {
            const auto* k = static_cast<QKeyEvent*>(e);
            what = QStringLiteral("%1 %2%3")
                       .arg(e->type() == QEvent::KeyPress ? "press" : "release", QKeySequence(k->key()).toString(),
                            k->isAutoRepeat() ? " repeat" : "");
        } else if (e->type() == QEvent::Wheel) {
            what = QStringLiteral("wheel");
        } else {
            return false;
        }
        const ulong stamp = static_cast<QInputEvent*>(e)->timestamp();
        Seen << what + (stamp < InHand ? " before" : stamp == InHand ? " in hand" : " after");
        return false;
    }
};

}  // namespace

// A handler that drops the input made during its work runs nothing else inside it: a queued call
// (a switch asked for by a button) waits until the handler has returned. The input of the kind it
// drops made meanwhile is dropped; the other kind, and the input made afterwards, come in order.
TEST_F(MainWindowCommands, HandlersDropTheInputMadeDuringTheirWorkAndRunNothingInside)
{
    struct Road {
        const char* Name;
        std::function<void(TMForm&)> Prepare;
        // The input in hand, made at stamp; the input queued behind it while it is handled; the
        // input made after the handler.
        std::function<QInputEvent*(TMForm&, ulong stamp)> InHand;
        std::function<void(QWindow*, ulong stamp)> Queue;
        std::function<void(QWindow*, ulong stamp)> After;
        QStringList Seen;
        QString Shown;  // empty: the window has closed
    };
    const auto post = [](QWindow* w, QEvent* e) { QCoreApplication::postEvent(w, e); };
    const Road roads[] = {
        {"a held Down scrolls and drops its repeats",
         [](TMForm& f) { f.Settings->ArrowKeysFunc = 2; },
         [](TMForm&, ulong at) { return KeyMadeAt(QEvent::KeyPress, Qt::Key_Down, at); },
         [&](QWindow* w, ulong at) {
             post(w, KeyMadeAt(QEvent::KeyRelease, Qt::Key_Down, at - 100, true));
             post(w, KeyMadeAt(QEvent::KeyPress, Qt::Key_Down, at - 100, true));
             post(w, KeyMadeAt(QEvent::KeyRelease, Qt::Key_Down, at - 100));
         },
         [&](QWindow* w, ulong at) { post(w, KeyMadeAt(QEvent::KeyPress, Qt::Key_Down, at, true)); },
         {"press Down in hand", "release Down before", "press Down repeat after"}, "a.png"},
        {"the wheel steps and drops the mouse input",
         [](TMForm& f) { f.Settings->MouseWheelFunction = 1; },
         [](TMForm& f, ulong at) {
             QWidget* view = f.Viewer->VaruzIr;
             return WheelMadeAt(view->mapTo(&f, QPointF(view->rect().center())), at);
         },
         [&](QWindow* w, ulong at) {
             QWidget* view = form_->Viewer->VaruzIr;
             post(w, WheelMadeAt(view->mapTo(form_.get(), QPointF(view->rect().center())), at - 100));
             post(w, KeyMadeAt(QEvent::KeyRelease, Qt::Key_Down, at - 100));
         },
         [&](QWindow* w, ulong at) { post(w, KeyMadeAt(QEvent::KeyRelease, Qt::Key_Right, at)); },
         {"wheel in hand", "release Down before", "release Right after"}, "b.png"},
        {"Delete shows its wait window and drops the keys typed meanwhile",
         [](TMForm& f) { f.Settings->SingleFileDeletion = 1; },
         [](TMForm&, ulong at) { return KeyMadeAt(QEvent::KeyPress, Qt::Key_Delete, at); },
         [&](QWindow* w, ulong at) {
             // Typed while the wait window stood, for at least 200 ms.
             post(w, KeyMadeAt(QEvent::KeyRelease, Qt::Key_Delete, at + 50));
             post(w, KeyMadeAt(QEvent::KeyPress, Qt::Key_Right, at + 50));
         },
         [&](QWindow* w, ulong at) { post(w, KeyMadeAt(QEvent::KeyRelease, Qt::Key_Right, at)); },
         {"press Del in hand", "release Right after"}, "b.png"},
        {"Alt+X drops the keys typed before it and ends the program", [](TMForm&) {},
         [](TMForm&, ulong at) { return KeyMadeAt(QEvent::KeyPress, Qt::Key_X, at, false, Qt::AltModifier); },
         [&](QWindow* w, ulong at) { post(w, KeyMadeAt(QEvent::KeyPress, Qt::Key_Right, at - 100)); },
         [](QWindow*, ulong) {}, {}, ""},
    };
    for (const Road& r : roads) {
        SCOPED_TRACE(r.Name);
        TMForm& f = Start(pics_);
        r.Prepare(f);
        f.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&f, plindertest::kWaitLimitMs));
        f.Viewer->FocusView();
        QWidget* view = f.Viewer->VaruzIr;
        QWindow* window = f.windowHandle();
        TSeenInput seen;
        view->installEventFilter(&seen);
        f.Viewer->VaruzIr->viewport()->installEventFilter(&seen);
        // A wait window is up with its message before the file goes, and before anything queued runs.
        bool ran = false;
        struct TWaitShown : QObject {
            const bool* Ran;
            QString File;
            QStringList Shown;
            bool eventFilter(QObject* o, QEvent* e) override
            {
                if (e->type() == QEvent::Show && o->objectName() == QLatin1String("MessageLabel"))
                    Shown << QStringLiteral("%1, %2, %3")
                                   .arg(static_cast<QLabel*>(o)->text(), QFileInfo::exists(File) ? "file there" : "file gone",
                                        *Ran ? "after the queued call" : "nothing queued run");
                return false;
            }
        } waitShown;
        waitShown.Ran = &ran;
        waitShown.File = f.Viewer->Shown().CurrentFile;
        qApp->installEventFilter(&waitShown);

        const ulong at = StampNow();
        seen.InHand = at;
        r.Queue(window, at);
        QMetaObject::invokeMethod(&f, [&ran] { ran = true; }, Qt::QueuedConnection);
        const std::unique_ptr<QInputEvent> inHand(r.InHand(f, at));
        QCoreApplication::sendEvent(window, inHand.get());
        EXPECT_FALSE(ran);
        r.After(window, std::max(StampNow(), at + 1));
        ASSERT_TRUE(WaitFor([&] { return ran && seen.Seen.size() >= r.Seen.size() && (!r.Shown.isEmpty() || !f.isVisible()); }));
        if (!r.Shown.isEmpty())
            EXPECT_TRUE(frametest::WaitShown(*f.Viewer));
        QCoreApplication::processEvents();
        qApp->removeEventFilter(&waitShown);
        view->removeEventFilter(&seen);
        f.Viewer->VaruzIr->viewport()->removeEventFilter(&seen);
        EXPECT_EQ(seen.Seen, r.Seen);
        if (r.Shown.isEmpty()) {
            EXPECT_FALSE(f.isVisible());
        } else {
            EXPECT_EQ(QFileInfo(f.Viewer->Shown().CurrentFile).fileName(), r.Shown);
        }
        if (QString(r.Name).startsWith("Delete")) {
            EXPECT_FALSE(QFileInfo::exists(pics_ + "/a.png"));
            EXPECT_EQ(waitShown.Shown.value(0), "Deleting the file ..., file there, nothing queued run");
        }
        TearDown();
    }
}

TEST_F(MainWindowCommands, AnimatedGifKeysAndWheel)
{
    const char* convert = "/usr/bin/convert";
    if (!QFileInfo::exists(convert))
        GTEST_SKIP() << "ImageMagick is not installed";
    QProcess p;
    // No dithering: ImageMagick's fills a 128 MB table for each frame (seconds under load), and
    // solid frames come out the same without it.
    p.start(convert, {"-delay", "10", "-size", "40x30", "xc:red", "xc:blue", "+dither", "-colors", "256", pics_ + "/b.gif"});
    ASSERT_TRUE(p.waitForFinished(plindertest::kWaitLimitMs) && p.exitCode() == 0);
    TMForm& f = Start(pics_);
    TFImageViewer& v = *f.Viewer;
    auto showGif = [&] {
        v.Walk().GoToImage(1);  // a.png, b.gif, b.png, c.png
        EXPECT_TRUE(frametest::WaitShown(v));
        ASSERT_EQ(QFileInfo(v.Shown().CurrentFile).fileName(), "b.gif");
        ASSERT_TRUE(v.GifPicture()->isVisible());
    };
    showGif();
    // The picture's own zoom keys come before the menu's.
    EXPECT_TRUE(f.GifKeyWanted(Qt::Key_1, Qt::NoModifier));
    EXPECT_TRUE(f.GifKeyWanted(Qt::Key_A, Qt::NoModifier));
    EXPECT_FALSE(f.GifKeyWanted(Qt::Key_A, Qt::ControlModifier));
    EXPECT_FALSE(f.GifKeyWanted(Qt::Key_Right, Qt::NoModifier));

    // Right steps on unless the arrows scroll; Alt+Page Down steps to the next file.
    f.Settings->ArrowKeysFunc = 2;
    EXPECT_FALSE(f.GifKeyDown(Qt::Key_Right, Qt::NoModifier));
    EXPECT_EQ(v.Shown().CurrentIndex, 1);
    f.Settings->ArrowKeysFunc = 0;
    EXPECT_TRUE(f.GifKeyDown(Qt::Key_Right, Qt::NoModifier));
    EXPECT_EQ(v.Shown().CurrentIndex, 2);
    showGif();
    EXPECT_TRUE(f.GifKeyDown(Qt::Key_PageDown, Qt::AltModifier));
    EXPECT_EQ(v.Shown().CurrentIndex, 2);
    showGif();
    EXPECT_TRUE(f.GifKeyDown(Qt::Key_Backspace, Qt::NoModifier));
    EXPECT_EQ(v.Shown().CurrentIndex, 0);
    showGif();
    int end = Qt::Key_End;
    f.FormKeyDown(end, Qt::NoModifier);
    EXPECT_EQ(end, 0);
    EXPECT_EQ(v.Shown().CurrentIndex, 3);

    // The wheel over the GIF steps through the list (the wheel setting's default).
    showGif();
    bool handled = false;
    f.FormMouseWheel(false, Qt::NoModifier, handled);
    EXPECT_TRUE(handled);
    EXPECT_EQ(v.Shown().CurrentIndex, 2);
    EXPECT_TRUE(frametest::WaitShown(v));
    f.FormMouseWheel(true, Qt::NoModifier, handled);
    EXPECT_FALSE(handled);  // a still picture takes the wheel itself

    // The mouse's back button over the GIF shows the previous image.
    showGif();
    EXPECT_TRUE(f.Gestures->AppCommandAt(1, QPoint(1, 1)));
    EXPECT_EQ(v.Shown().CurrentIndex, 0);
    EXPECT_TRUE(frametest::WaitShown(v));
    EXPECT_FALSE(f.Gestures->AppCommandAt(2, QPoint(1, 1)));
}

TEST_F(MainWindowCommands, SkinsColourTheWindowAndSwitchOnlyToTheOtherSkin)
{
    TMForm& f = Start(pics_);
    const QColor bright = f.palette().color(QPalette::Window);
    ASSERT_FALSE(f.Settings->DarkSkin);
    f.Appearance->MenuSkinPopup();
    EXPECT_TRUE(f.Menus->Normal_Skin->isChecked());
    EXPECT_FALSE(f.Menus->Dark_Skin->isChecked());

    f.Menus->Dark_Skin->trigger();
    EXPECT_TRUE(f.Settings->DarkSkin);
    EXPECT_TRUE(DarkSkinOn);
    EXPECT_EQ(f.Appearance->ThemeName, "Eos");
    EXPECT_EQ(f.palette().color(QPalette::Window), QColor(160, 160, 160));
    EXPECT_EQ(f.Toolbars->Toolbar2->palette().color(QPalette::Window), QColor(160, 160, 160));
    EXPECT_TRUE(f.Menus->Dark_Skin->isChecked());
    // Choosing the skin that is on changes nothing.
    f.Menus->Dark_Skin->trigger();
    EXPECT_TRUE(f.Settings->DarkSkin);

    f.Menus->Normal_Skin->trigger();
    EXPECT_FALSE(f.Settings->DarkSkin);
    EXPECT_FALSE(DarkSkinOn);
    EXPECT_EQ(f.Appearance->ThemeName, "MonaiXP");
    EXPECT_EQ(f.palette().color(QPalette::Window), bright);
}

TEST(MainWindowAppearance, IconSizesByDpiClassAndTheCommandBarLayout)
{
    const std::pair<int, TDpiClassSizes> sizes[] = {{0, {20, 16}}, {1, {25, 20}}, {2, {30, 24}}, {3, {40, 32}},
                                                   {4, {50, 40}}, {5, {60, 48}}, {9, {20, 16}}};
    for (const auto& [cls, s] : sizes) {
        EXPECT_EQ(DpiClassSizes(cls).ToolbarIcon, s.ToolbarIcon) << cls;
        EXPECT_EQ(DpiClassSizes(cls).SmallIcon, s.SmallIcon) << cls;
    }

    // Toolbar1 100, position 90, zoom 80, Smooth 60 with gaps of 6: Toolbar2 starts at 349;
    // buttons of 26, the full-screen toolbar 30 wide at the right end.
    TControlBarMetrics m;
    m.Toolbar1Width = 100;
    m.FileIDWidth = 90;
    m.ZoomWidth = 80;
    m.SmoothWidth = 60;
    m.Toolbar4Width = 30;
    m.ButtonStep = 26;
    struct Case {
        int Panel;
        int Buttons;
        bool Smooth, Zoom, FileID;
    };
    // Button n shows while 15 + 349 + 26 n < panel - 33; the boxes by their right ends.
    for (const Case& c : {Case{1000, 14, true, true, true}, Case{762, 14, true, true, true},
                          Case{761, 13, true, true, true}, Case{424, 1, true, true, true},
                          Case{423, 0, true, true, true}, Case{396, 0, false, true, true},
                          Case{330, 0, false, false, true}, Case{244, 0, false, false, false}}) {
        m.PanelWidth = c.Panel;
        const TControlBarLayout l = ComputeControlBarLayout(m);
        EXPECT_EQ(l.Toolbar2Left, 349);
        EXPECT_EQ(l.Toolbar4Left, c.Panel - 33);
        EXPECT_EQ(l.VisibleButtons, c.Buttons) << c.Panel;
        EXPECT_EQ(l.SmoothVisible, c.Smooth) << c.Panel;
        EXPECT_EQ(l.ZoomVisible, c.Zoom) << c.Panel;
        EXPECT_EQ(l.FileIDVisible, c.FileID) << c.Panel;
    }
    m.Dpi = 144;
    m.PanelWidth = 1000;
    EXPECT_EQ(ComputeControlBarLayout(m).Toolbar4Left, 1000 - 31);
}

TEST(MainWindowAppearance, HintsStayOnTheDesktop)
{
    const QRect desk(0, 0, 1024, 768);
    struct Case {
        QRect Asked, Expected;
    };
    for (const Case& c : {
             // Near the bottom-right corner: 5 px from the right edge, 32 px above the bottom.
             Case{{1000, 760, 100, 20}, {919, 716, 100, 20}},
             Case{{100, 100, 100, 20}, {100, 100, 100, 20}},
             Case{{-20, 100, 100, 20}, {0, 100, 100, 20}},
             // Up to 5 px below the bottom is kept.
             Case{{100, 753, 100, 20}, {100, 753, 100, 20}},
         })
        EXPECT_EQ(KeepHintOnDesktop(c.Asked, desk), c.Expected) << c.Asked.x() << "," << c.Asked.y();
}

TEST(MainWindowRename, TheExtensionRules)
{
    const QStringList exts = ViewerExtensionList();
    struct Case {
        const char* Old;
        const char* Typed;
        bool ShowExtension;
        TRenameVerdict Verdict;
        const char* Name;
    };
    const Case cases[] = {
        {"photo.jpg", "holiday", false, TRenameVerdict::Accept, "holiday.jpg"},
        {"photo.jpg", "holiday.png", false, TRenameVerdict::Accept, "holiday.png.jpg"},
        {"photo.jpg", "holiday.png", true, TRenameVerdict::ConfirmExtension, "holiday.png"},
        {"photo.jpg", "photo.JPG", true, TRenameVerdict::Accept, "photo.JPG"},
        {"photo.jpg", "  notes.txt ", true, TRenameVerdict::UnsupportedExtension, ""},
        // A leading dot would hide the file: refused for that, with or without the extension.
        {"photo.jpg", ".jpg", false, TRenameVerdict::Hidden, ""},
        {"photo.jpg", ".jpg", true, TRenameVerdict::Hidden, ""},
        {"photo.jpg", " .holiday", false, TRenameVerdict::Hidden, ""},
        {"photo.jpg", "..jpg", true, TRenameVerdict::Hidden, ""},
        {"photo.jpg", "..", false, TRenameVerdict::NoBody, ""},
        {"photo.jpg", "dir/", false, TRenameVerdict::NoBody, ""},
        {"photo.jpg", "   ", false, TRenameVerdict::Empty, ""},
        {"README", "notes", false, TRenameVerdict::Accept, "notes"},
    };
    for (const Case& c : cases) {
        const TRenameCheck r = CheckRenameInput(c.Old, c.Typed, c.ShowExtension, exts);
        EXPECT_EQ(r.Verdict, c.Verdict) << c.Typed;
        if (c.Verdict == TRenameVerdict::Accept || c.Verdict == TRenameVerdict::ConfirmExtension) {
            EXPECT_EQ(r.Name, c.Name) << c.Typed;
        }
    }
}

namespace {

// The rename window with its questions answered by the test.
class TScriptedRename : public TFilesRename {
public:
    QStringList Asked;
    int32_t Answer = mrYes;

protected:
    int32_t Ask(const QString& text, int32_t, uint16_t) override
    {
        Asked << text;
        return Answer;
    }
};

}  // namespace

TEST_F(MainWindowCommands, TheRenameWindowOffersTheNameAndKeepsTheExtensionChoice)
{
    TMForm& f = Start(pics_);
    TScriptedRename w;
    w.OldName = w.NewName = "photo.jpg";
    w.show();
    EXPECT_EQ(w.Label_oldName->text(), "photo.jpg");
    EXPECT_EQ(w.newNameEdit->text(), "photo");
    EXPECT_EQ(w.newNameEdit->selectedText(), "photo");
    w.ChkExtension->click();
    EXPECT_EQ(w.newNameEdit->text(), "photo.jpg");

    // Refused names keep the window open with their message.
    w.newNameEdit->setText("   ");
    w.BntOKClick();
    w.newNameEdit->setText(".jpg");
    w.BntOKClick();
    w.newNameEdit->setText("a.png");
    w.Answer = mrNo;
    w.BntOKClick();
    EXPECT_EQ(w.Asked, QStringList({"New name cannot be empty!", "New name cannot start with a dot: that would hide the file!",
                                    "File extension has been changed, are you sure?"}));
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.NewName, "photo.jpg");

    w.Answer = mrYes;
    w.BntOKClick();
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.NewName, "a.png");
    EXPECT_TRUE(f.Settings->ShowExtensionInRename);

    // Cancelled, the name stays the old one.
    TScriptedRename c;
    c.OldName = c.NewName = "photo.jpg";
    c.show();
    c.newNameEdit->setText("other");
    c.BntCancel->click();
    EXPECT_EQ(c.NewName, "photo.jpg");
}

TEST_F(MainWindowCommands, SlideShowAsksForItsOptionsAndPlaysNothingWhenClosed)
{
    Start(pics_);
    ASSERT_TRUE(Item("MenuSlideShow")->isEnabled());
    TModalCloser options;
    options.Arm();
    Item("MenuSlideShow")->trigger();
    EXPECT_EQ(options.Title, "Slide Show Options");
    EXPECT_FALSE(MForm->SlideShowRunning);
}

}  // namespace main_window_commands_test

// The viewer in full screen: the edge zones a tap or the mouse opens panels in, the background
// colours of the two modes, modal windows over the viewer, and the slide show's start with
// unsaved edits.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFrame>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

#include "shell/UiHelpers.h"
#include "app/MainWindow.h"
#include "frame_support.h"
#include "support/qt_app.h"
#include "support/wait_limit.h"
#include "viewer/display/FullScreenEdgePanels.h"
#include "viewer/display/ViewerFullScreenLook.h"
#include "viewer/input/ViewerTouchGestures.h"
#include "viewer/info/ViewerInfoPanel.h"
#include "viewer/slideshow/SlideShow.h"
#include "viewer/slideshow/SlideShowSettingsDialog.h"

namespace full_screen_edges_test {

using namespace frametest;

namespace {

// A main window with its frame over one picture, full screen as far as the frame can tell.
class FullScreenEdges : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureApp();
        ASSERT_TRUE(dir_.isValid());
        env_.Set("XDG_CONFIG_HOME", (dir_.path() + "/config").toUtf8());
        env_.Set("XDG_DATA_HOME", (dir_.path() + "/data").toUtf8());
        form_.FormCreate();
        ASSERT_TRUE(form_.FormReady);
        form_.LoadingTimerTimerTimer();
        v_ = form_.Viewer;
        ASSERT_NE(v_, nullptr);
        form_.resize(1000, 700);
        form_.show();
        ASSERT_TRUE(SaveSolid(dir_.path() + "/a.png", 64, 48, Qt::red, "PNG"));
        ASSERT_TRUE(v_->OpenImageFile(dir_.path() + "/a.png"));
        EXPECT_TRUE(frametest::WaitShown(*v_));
        form_.InFullScreen = true;
        form_.MenuPanel->hide();  // it waits hidden over the top edge in full screen
        e_ = v_->EdgePanels();
        W_ = v_->ImagePanel->width();
        H_ = v_->ImagePanel->height();
        // No panel was closed lately.
        e_->LastPanelHideTick = SwipeNow() - 10000;
    }
    void TearDown() override
    {
        form_.InFullScreen = false;
        form_.FullScreenWin = nullptr;
    }
    void MouseAt(const QPoint& imagePanelPoint)
    {
        QWidget* vp = v_->VaruzIr->viewport();
        const QPoint p = vp->mapFrom(v_->ImagePanel, imagePanelPoint);
        QMouseEvent move(QEvent::MouseMove, p, vp->mapToGlobal(p), Qt::NoButton, Qt::NoButton, {});
        QApplication::sendEvent(vp, &move);
    }
    struct App {
        App() { EnsureApp(); }
    } app_;
    QTemporaryDir dir_;
    plindertest::TEnvScope env_;
    TMForm form_;
    TFImageViewer* v_ = nullptr;
    TFullScreenEdgePanels* e_ = nullptr;
    int W_ = 0, H_ = 0;
};

TEST_F(FullScreenEdges, ZonesByPlace)
{
    struct Case {
        const char* name;
        QPoint at;
        int zone;
    };
    const Case cases[] = {
        {"top strip", {W_ / 2, ScaleByDpi(120)}, 1},
        {"left edge outside archive mode", {10, H_ / 2}, 10},
        {"right edge", {W_ - 10, H_ / 2}, 3},
        {"right edge near the top corner", {W_ - 10, ScaleByDpi(125)}, 10},
        {"the picture", {W_ / 2, H_ / 2}, 10},
    };
    for (const Case& c : cases)
        EXPECT_EQ(e_->EdgeZoneAt(c.at), c.zone) << c.name;
    e_->LastPanelHideTick = SwipeNow();
    EXPECT_EQ(e_->EdgeZoneAt({W_ / 2, H_ / 2}), 0) << "a tap right after a panel closed";
    form_.InFullScreen = false;
    EXPECT_EQ(e_->EdgeZoneAt({W_ / 2, 10}), 0) << "outside full screen";
    EXPECT_FALSE(e_->TapOpensPanel({W_ / 2, 10}));
    e_->ShowMenuPanel(true, false);
    EXPECT_TRUE(form_.MenuPanel->isHidden());
}

TEST_F(FullScreenEdges, ATapOpensItsPanelAndClosesTheOthers)
{
    e_->ShowInfoPanel(true, false);
    ASSERT_TRUE(e_->InfoPanelShown());
    EXPECT_TRUE(e_->TapOpensPanel({W_ / 2, 10}));
    EXPECT_TRUE(e_->MenuPanelShown());
    EXPECT_FALSE(e_->InfoPanelShown());
    // The tap in the picture is left to the zoom; a panel that just closed swallows it.
    e_->HideFullScreenPanels(false);
    EXPECT_FALSE(e_->MenuPanelShown());
    EXPECT_TRUE(e_->TapOpensPanel({W_ / 2, H_ / 2})) << "closing only";
    e_->LastPanelHideTick = SwipeNow() - 10000;
    EXPECT_FALSE(e_->TapOpensPanel({W_ / 2, H_ / 2}));
}

TEST_F(FullScreenEdges, TheMouseAtAnEdgeOpensThePanelAndLeavingClosesIt)
{
    MouseAt({W_ / 2, 1});
    EXPECT_TRUE(e_->MenuPanelShown());
    MouseAt({W_ / 2, form_.MenuPanel->height() + ScaleByDpi(10) + 5});
    EXPECT_FALSE(e_->MenuPanelShown());

    v_->FullScreenLook().PlaceInfoPanelInFullScreen();
    const int y = v_->Info().Panel()->y() + v_->Info().Panel()->height() / 2;
    MouseAt({v_->VaruzIr->width() - 2, y});
    EXPECT_TRUE(e_->InfoPanelShown());
    MouseAt({W_ / 2, H_ / 2});
    EXPECT_FALSE(e_->InfoPanelShown());
}

TEST_F(FullScreenEdges, APanFromTheTopEdgeOpensTheMenuPanelInsteadOfScrolling)
{
    QWidget* vp = v_->VaruzIr->viewport();
    const std::unique_ptr<QPointingDevice> device(QTest::createTouchDevice());
    const QPoint from = vp->mapFrom(v_->ImagePanel, QPoint(W_ / 2, 20));
    QTest::touchEvent(vp, device.get()).press(0, from, vp);
    QTest::touchEvent(vp, device.get()).move(0, from + QPoint(0, 80), vp);
    QTest::touchEvent(vp, device.get()).release(0, from + QPoint(0, 80), vp);
    EXPECT_TRUE(v_->Touch()->PanDone);
    // The panel opens when the tap timer runs out, which may be already during the release.
    EXPECT_TRUE(QTest::qWaitFor([&] { return e_->MenuPanelShown(); }, plindertest::kWaitLimitMs));
}

TEST_F(FullScreenEdges, EachModeHasItsBackgroundAndModalWindowsMarkTheMainWindow)
{
    v_->Settings->FullBKColor = 0x000080;
    v_->Settings->NormalBKColor = 0x404040;
    v_->FullScreenLook().ApplyBackgroundColor();
    EXPECT_EQ(v_->VaruzIr->Background(), 0x000080u);
    EXPECT_EQ(v_->ImagePanel->palette().color(QPalette::Window), QColor(0x80, 0, 0));
    form_.InFullScreen = false;
    v_->FullScreenLook().RefreshBackground();
    EXPECT_EQ(v_->VaruzIr->Background(), 0x404040u);

    QDialog dialog;
    bool flagWhileShown = false;
    QTimer::singleShot(0, &dialog, [&] {
        flagWhileShown = form_.ModalDialogShown;
        dialog.done(QDialog::Accepted);
    });
    EXPECT_EQ(v_->Tools().RunModalOwned(&dialog), QDialog::Accepted);
    EXPECT_TRUE(flagWhileShown);
    EXPECT_FALSE(form_.ModalDialogShown);
    EXPECT_EQ(dialog.parentWidget(), &form_);
}

TEST(SlideShowStart, UnsavedEditsAreSettledFirst)
{
    EnsureApp();
    QTemporaryDir dir;
    ASSERT_TRUE(SaveSolid(dir.path() + "/a.png", 40, 30, Qt::red, "PNG"));
    ScriptedFrame f;
    f.Settings->RemindChanges = true;
    ASSERT_TRUE(f.OpenImageFile(dir.path() + "/a.png"));
    EXPECT_TRUE(frametest::WaitShown(f));
    f.Tools().Menu_NegativeClick();
    ASSERT_TRUE(frametest::WaitCommandsDone(f));
    ASSERT_EQ(f.Undo().UndoCount(), 1);

    // Cancel, or Yes with a save that wrote nothing (cancelled or failed): no show, the edit
    // stays undoable.
    for (const int32_t answer : {mrCancel, mrYes}) {
        f.Questions.clear();
        f.Answers = {answer};
        bool optionsShown = false;
        QTimer::singleShot(0, &f, [&] {
            if (QWidget* w = QApplication::activeModalWidget()) {
                optionsShown = true;
                static_cast<QDialog*>(w)->reject();
            }
        });
        f.StartSlideShow();
        EXPECT_EQ(f.Questions.size(), 1) << answer;
        EXPECT_FALSE(optionsShown) << answer;
        EXPECT_EQ(f.Undo().UndoCount(), 1) << answer;
        QCoreApplication::processEvents();  // the probe runs here when nothing modal did
    }
    EXPECT_EQ(f.Saves, 1);

    // No: the edit can no longer be undone once the options come up; closing them starts nothing.
    f.Answers = {mrNo};
    int undoWhileOptions = -1;
    QTimer::singleShot(0, &f, [&] {
        undoWhileOptions = f.Undo().UndoCount();
        if (QWidget* w = QApplication::activeModalWidget())
            static_cast<QDialog*>(w)->reject();
    });
    f.StartSlideShow();
    EXPECT_EQ(undoWhileOptions, 0);
    EXPECT_EQ(f.Saves, 1);
}

// The show's options run as the frame's modal windows do (the main window knows one is up), and
// a show started while a large JPEG is still shown reduced opens on its full picture: the reload
// is completed after the options, the window answering meanwhile.
TEST(SlideShowStart, TheOptionsAreModalAndTheShowOpensOnTheFullPicture)
{
    EnsureApp();
    QTemporaryDir dir;
    plindertest::TEnvScope env;
    env.Set("XDG_CONFIG_HOME", (dir.path() + "/config").toUtf8());
    env.Set("XDG_DATA_HOME", (dir.path() + "/data").toUtf8());
    TMForm form;
    form.FormCreate();
    ASSERT_TRUE(form.FormReady);
    form.LoadingTimerTimerTimer();
    form.resize(1000, 700);
    form.show();
    TFImageViewer& v = *form.Viewer;
    ASSERT_TRUE(SaveSolid(dir.path() + "/big.jpg", 4000, 3000, Qt::blue, "JPEG"));
    // The reload's own tick never comes: only the show's start asks for the full picture.
    const ReloadHold hold(v);
    ASSERT_TRUE(v.OpenImageFile(dir.path() + "/big.jpg"));
    ASSERT_TRUE(WaitShown(v));
    ASSERT_LT(v.VaruzIr->GetIEBitmap()->Width(), 4000);
    ASSERT_TRUE(v.Prefetch().ReloadPending());

    bool modalWhileOptions = false;
    int widthAtShow = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        if (auto* options = qobject_cast<TSlideShowSettings*>(QApplication::activeModalWidget())) {
            modalWhileOptions = form.ModalDialogShown;
            QTest::keyClick(options, Qt::Key_Return);  // Play
            return;
        }
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* show = qobject_cast<TFSlideShow*>(w); show && show->isVisible() && show->Playing()) {
                widthAtShow = v.VaruzIr->GetIEBitmap()->Width();
                show->CloseShow();
            }
    });
    poll.start(10);
    v.StartSlideShow();
    poll.stop();
    EXPECT_TRUE(modalWhileOptions);
    EXPECT_FALSE(form.ModalDialogShown);
    EXPECT_EQ(widthAtShow, 4000);
    EXPECT_FALSE(v.Prefetch().FullSizePending());
    form.close();
}

}  // namespace

}  // namespace full_screen_edges_test

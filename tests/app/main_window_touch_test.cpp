// Touch on the main window, through real touch events: a pan on the archive's member list or
// folder tree, or on the folder picker's tree, scrolls it by lines that follow the finger and a
// tap picks a row; on the picture in a selection mode one finger draws the selection while two
// still pinch.
#include "shell/FolderPicker.h"
#include "app/MainWindow.h"
#include "viewer/ViewerFrame.h"
#include "viewer/PictureCommands.h"
#include "viewer/PictureDocument.h"
#include "viewer/archive/ArchivePanel.h"
#include "viewer/archive/ViewerArchive.h"
#include "views/ImageView.h"
#include "views/ViewSelection.h"

#include "support/qt_app.h"
#include "support/wait_limit.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileSystemModel>
#include <QImage>
#include <QListWidget>
#include <QPointingDevice>
#include <QProcess>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <memory>

namespace main_window_touch_test {

using plindertest::EnsureApp;
using plindertest::WaitFor;

namespace {

// The screen the tests touch; made before the window, which looks for one when it starts.
QPointingDevice* TouchScreen()
{
    static QPointingDevice* device = QTest::createTouchDevice();
    return device;
}

// One finger from `from` through `to` in steps of a few pixels, lifted at `to`.
void Drag(QWidget* w, QPoint from, QPoint to)
{
    QTest::touchEvent(w, TouchScreen()).press(0, from, w);
    const QPoint d = to - from;
    const int steps = std::max(1, std::max(std::abs(d.x()), std::abs(d.y())) / 4);
    for (int i = 1; i <= steps; ++i)
        QTest::touchEvent(w, TouchScreen()).move(0, from + d * i / steps, w);
    QTest::touchEvent(w, TouchScreen()).release(0, to, w);
}

class MainWindowTouch : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureApp();
        TouchScreen();
        if (QStandardPaths::findExecutable(QStringLiteral("zip")).isEmpty())
            GTEST_SKIP() << "zip is needed";
        env_.Set("XDG_CONFIG_HOME", (dir_.path() + "/config").toUtf8());
        env_.Set("XDG_DATA_HOME", (dir_.path() + "/data").toUtf8());
    }
    void TearDown() override
    {
        if (form_ && form_->FormReady)
            form_->close();
        form_.reset();
    }

    // The window with its frame, on a zip of pictures named as given (folders in the names).
    TMForm& StartOnZip(const QStringList& names, QSize size = QSize(64, 48))
    {
        const QString src = dir_.path() + "/src";
        for (const QString& name : names) {
            QDir().mkpath(QFileInfo(src + "/" + name).absolutePath());
            QImage img(size, QImage::Format_RGB32);
            img.fill(Qt::red);
            EXPECT_TRUE(img.save(src + "/" + name, "PNG"));
        }
        const QString zip = dir_.path() + "/a.zip";
        QProcess p;
        p.setWorkingDirectory(src);
        p.start(QStringLiteral("zip"), QStringList{QStringLiteral("-q"), zip} + names);
        EXPECT_TRUE(p.waitForFinished(plindertest::kWaitLimitMs) && p.exitCode() == 0);
        form_ = std::make_unique<TMForm>();
        form_->FormCreate();
        form_->Settings->FirstTimeInFullScreen = false;
        form_->Settings->ShowZipList = true;
        form_->Settings->ThumbnailView = false;
        form_->Settings->ZipTipsShown = true;
        form_->resize(800, 600);
        form_->show();
        form_->LoadingTimerTimerTimer();
        EXPECT_TRUE(WaitFor([this] { return form_->Viewer->VaruzIr->width() > 300; }));
        EXPECT_TRUE(form_->Viewer->Archives().OpenArchive(zip));
        EXPECT_TRUE(WaitFor([this] { return form_->Viewer->Archives().Panel() && List()->isVisible(); }));
        return *form_;
    }
    QListWidget* List() { return form_->Viewer->Archives().Panel()->ZipListView; }
    QTreeWidget* Tree() { return form_->Viewer->Archives().Panel()->ZipTree; }

    QTemporaryDir dir_;
    plindertest::TEnvScope env_;
    std::unique_ptr<TMForm> form_;
};

}  // namespace

// Moving down by two and a half line heights scrolls two lines up, moving back the same two
// lines down again; a mostly sideways pan of 23 pixels scrolls four steps left; a tap shows the
// member under the finger.
TEST_F(MainWindowTouch, APanScrollsTheMemberListByLinesAndATapPicksAMember)
{
    QStringList names;
    for (int i = 0; i < 40; ++i)
        names << QStringLiteral("p%1.png").arg(i, 2, 10, QLatin1Char('0'));
    names << QStringLiteral("q-") + QString(200, QLatin1Char('x')) + QStringLiteral(".png");  // wider than the panel
    TMForm& f = StartOnZip(names);
    QListWidget* list = List();
    QWidget* vp = list->viewport();
    QScrollBar* bar = list->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 10);
    const int line = list->sizeHintForRow(0);
    ASSERT_GT(line, 0);
    bar->setValue(10);
    const QPoint start(vp->width() / 2, vp->height() / 4);
    QTest::touchEvent(vp, TouchScreen()).press(0, start, vp);
    for (int dy = 4; dy <= line * 5 / 2; dy += 4)
        QTest::touchEvent(vp, TouchScreen()).move(0, start + QPoint(0, dy), vp);
    QTest::touchEvent(vp, TouchScreen()).move(0, start + QPoint(0, line * 5 / 2), vp);
    EXPECT_EQ(bar->value(), 10 - 2 * bar->singleStep());
    QTest::touchEvent(vp, TouchScreen()).move(0, start + QPoint(0, line), vp);
    QTest::touchEvent(vp, TouchScreen()).move(0, start, vp);
    QTest::touchEvent(vp, TouchScreen()).release(0, start, vp);
    EXPECT_EQ(bar->value(), 10);
    EXPECT_EQ(f.Viewer->Shown().CurrentIndex, 0) << "a pan is no tap";

    QScrollBar* across = list->horizontalScrollBar();
    ASSERT_GT(across->maximum(), 4 * across->singleStep());
    across->setValue(across->maximum());
    Drag(vp, start, start + QPoint(23, 1));
    EXPECT_EQ(across->value(), across->maximum() - 4 * across->singleStep());

    // The row under a tap is picked and its member shown.
    const QPoint row(vp->width() / 4, list->visualItemRect(list->item(12)).center().y());
    QTest::touchEvent(vp, TouchScreen()).press(0, row, vp);
    QTest::touchEvent(vp, TouchScreen()).release(0, row, vp);
    EXPECT_EQ(list->currentRow(), 12);
    EXPECT_EQ(f.Viewer->Shown().CurrentIndex, 12);
}

TEST_F(MainWindowTouch, APanScrollsTheFolderTree)
{
    QStringList names;
    for (int i = 0; i < 40; ++i)
        names << QStringLiteral("f%1/p.png").arg(i, 2, 10, QLatin1Char('0'));
    StartOnZip(names);
    QTreeWidget* tree = Tree();
    QWidget* vp = tree->viewport();
    QScrollBar* bar = tree->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 6);
    const int line = tree->sizeHintForRow(0);
    ASSERT_GT(line, 0);
    bar->setValue(0);
    // Up by three lines and a bit: the content follows the finger, three lines down.
    const QPoint start(vp->width() / 2, vp->height() - 4);
    Drag(vp, start, start - QPoint(0, line * 3 + line / 2));
    EXPECT_EQ(bar->value(), 3 * bar->singleStep());
}

// In a selection mode (Ctrl held) one finger is the mouse's, which draws the rectangle to zoom
// to, and the grips grow for the finger; two fingers still zoom. Without the mode one finger
// moves the picture and no mouse press comes of it.
TEST_F(MainWindowTouch, InASelectionModeOneFingerIsTheMousesAndTwoPinch)
{
    StartOnZip({QStringLiteral("a.png")}, QSize(1000, 800));
    TVaruzIrView* view = form_->Viewer->VaruzIr;
    ASSERT_FALSE(view->IsEmpty());
    QWidget* vp = view->viewport();
    struct PressCount : QObject {
        int presses = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            presses += e->type() == QEvent::MouseButtonPress;
            return false;
        }
    } mouse;
    vp->installEventFilter(&mouse);
    const QPoint c(vp->width() / 2, vp->height() / 2);
    QTest::keyPress(view, Qt::Key_Control);
    ASSERT_EQ(view->MouseInteract(), TIEMouseInteract{miSelectZoom});
    // A drag, not a tap: a tap would be the mouse's click, which fits the picture a while later.
    Drag(vp, c - QPoint(30, 20), c + QPoint(30, 20));
    EXPECT_EQ(mouse.presses, 1);
    EXPECT_EQ(view->Selection().GripSize, 20);
    QTest::keyRelease(view, Qt::Key_Control);
    ASSERT_EQ(view->MouseInteract(), TIEMouseInteract{});

    // The zoom waits for the magnifier's copy, made on a worker after the press.
    QTest::keyClick(view, Qt::Key_4);
    ASSERT_TRUE(plindertest::WaitFor([&] { return !form_->Viewer->Document().Commands().Waiting(); }));
    const int x = view->ScrollOriginX();
    Drag(vp, c, c - QPoint(60, 0));
    EXPECT_EQ(mouse.presses, 1);
    EXPECT_EQ(view->ScrollOriginX(), x + 60);

    const double zoom = view->ZoomPercent();
    QTest::keyPress(view, Qt::Key_Control);
    QTest::touchEvent(vp, TouchScreen()).press(0, c - QPoint(40, 0), vp).press(1, c + QPoint(40, 0), vp);
    QTest::touchEvent(vp, TouchScreen()).move(0, c - QPoint(40, 0), vp).move(1, c + QPoint(40, 0), vp);
    QTest::touchEvent(vp, TouchScreen()).move(0, c - QPoint(60, 0), vp).move(1, c + QPoint(60, 0), vp);
    QTest::touchEvent(vp, TouchScreen()).release(0, c - QPoint(60, 0), vp).release(1, c + QPoint(60, 0), vp);
    QTest::keyRelease(view, Qt::Key_Control);
    EXPECT_TRUE(WaitFor([&] { return view->ZoomPercent() > zoom * 1.2; }));
    EXPECT_EQ(mouse.presses, 1);
    vp->removeEventFilter(&mouse);
}

// The folder picker's tree pans under the finger as the archive panel's tree does, up and down
// only; a tap picks the folder under the finger.
TEST(FolderPickerTouch, APanScrollsTheTreeByLinesAndATapPicksAFolder)
{
    EnsureApp();
    TouchScreen();
    QTemporaryDir dir;
    plindertest::TEnvScope env;
    env.Set("XDG_CONFIG_HOME", (dir.path() + "/config").toUtf8());
    env.Set("XDG_DATA_HOME", (dir.path() + "/data").toUtf8());
    const QString folders = dir.path() + "/folders";
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(QDir().mkpath(folders + QStringLiteral("/f%1").arg(i, 2, 10, QLatin1Char('0'))));
    TMyBrowseForFolder picker;
    picker.Prepare({}, folders, {}, false);
    picker.show();
    QTreeView* tree = picker.ShellTree;
    // Other programs add and remove folders in the shared temporary folder, and each one shifts
    // the rows below it: the tree shows only this test's folder.
    tree->setRootIndex(picker.Model->index(dir.path()));
    const QModelIndex parent = picker.Model->index(folders);
    tree->expand(parent);
    // The model sorts its rows a moment after it lists them: a row read earlier may move.
    ASSERT_TRUE(WaitFor([&] {
        if (picker.Model->rowCount(parent) != 40)
            return false;
        for (int i = 0; i < 40; ++i)
            if (picker.Model->fileName(picker.Model->index(i, 0, parent)) != QStringLiteral("f%1").arg(i, 2, 10, QLatin1Char('0')))
                return false;
        return true;
    }));
    QScrollBar* bar = tree->verticalScrollBar();
    ASSERT_TRUE(WaitFor([&] { return bar->maximum() > 10; }));
    const int line = tree->sizeHintForRow(0);
    ASSERT_GT(line, 0);
    // The picker keeps its start folder in view until the user first moves the tree (here by
    // the bar's own action); from then on the tree stays where it is put.
    bar->triggerAction(QAbstractSlider::SliderToMinimum);
    bar->setValue(5);
    QWidget* vp = tree->viewport();
    // Up by three lines and a bit: the content follows the finger, three lines down; sideways
    // nothing moves.
    const QPoint start(vp->width() / 2, vp->height() - 4);
    Drag(vp, start, start - QPoint(0, line * 3 + line / 2));
    EXPECT_EQ(bar->value(), 5 + 3 * bar->singleStep());
    const int across = tree->horizontalScrollBar()->value();
    Drag(vp, start - QPoint(0, line), start - QPoint(40, line));
    EXPECT_EQ(tree->horizontalScrollBar()->value(), across);
    EXPECT_EQ(bar->value(), 5 + 3 * bar->singleStep());

    const QModelIndex row = picker.Model->index(folders + "/f20");
    // Whole in view: a press on a row cut by the edge scrolls it in, and the release lands on
    // the next one.
    tree->scrollTo(row, QAbstractItemView::PositionAtCenter);
    // The tree lays out and scrolls on its next turn of the event loop.
    QPoint at;
    ASSERT_TRUE(WaitFor([&] {
        at = tree->visualRect(row).center();
        return vp->rect().contains(at) && tree->indexAt(at) == row;
    }));
    QTest::touchEvent(vp, TouchScreen()).press(0, at, vp);
    QTest::touchEvent(vp, TouchScreen()).release(0, at, vp);
    EXPECT_EQ(picker.SelectedFolder(), folders + "/f20");
    picker.close();
}

}  // namespace main_window_touch_test

// Touch on the file picker's grid, with touch events as a touch screen sends them: a tap adds
// its cell to the choice or takes it out, a sideways swipe chooses the cells it crosses (or
// leaves out the chosen ones it crosses), and an upward pan scrolls the pictures with the finger.
#include <gtest/gtest.h>

#include "import/FilePicker.h"
#include "support/qt_app.h"
#include "views/ThumbnailGrid.h"

#include <QLabel>
#include <QPointingDevice>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

class FilePickerTouch : public ::testing::Test {
protected:
    void SetUp() override
    {
        plindertest::EnsureApp();
        // One touch screen for the whole program, as a machine has: the tests run under the
        // leak checker too.
        static QPointingDevice* const device = QTest::createTouchDevice();
        device_ = device;
    }
    // A picker over count files of a device (no pictures to load), laid out and shown.
    void Open(int count)
    {
        for (int i = 0; i < count; ++i) {
            auto f = std::make_unique<TMCOject>();
            f->SourcePath = QString("IMG_%1.JPG").arg(i);
            f->ObjectID = "/DCIM/" + f->SourcePath;
            files_.push_back(std::move(f));
        }
        picker_ = std::make_unique<TDownloadBrowser>(nullptr);
        picker_->resize(780, 500);
        picker_->AddFiles(files_);
        picker_->show();
        QCoreApplication::processEvents();
        grid_ = picker_->MView1;
        ASSERT_GE(grid_->viewport()->width(), 500);
        // Rows of cells as wide as the window: four or more in the first.
        ASSERT_EQ(grid_->GetImageRow(3), 0);
        ASSERT_GT(grid_->GetImageRow(count - 1), 0);
    }
    // A point of a cell, at a share of its width from its left, in the grid's client pixels.
    QPoint At(int cell, double across = 0.5) const
    {
        return QPoint(grid_->GetImageX(cell) - grid_->ViewX() + int(grid_->ThumbWidth() * across),
                      grid_->GetImageY(cell) - grid_->ViewY() + grid_->ThumbHeight() / 2);
    }
    // One finger from `from` to `to` in steps of 10 pixels, then lifted.
    void Stroke(QPoint from, QPoint to)
    {
        QWidget* vp = grid_->viewport();
        QTest::touchEvent(vp, device_).press(0, from, vp);
        const QPoint d = to - from;
        const int steps = std::max(1, std::max(std::abs(d.x()), std::abs(d.y())) / 10);
        for (int i = 1; i <= steps; ++i)
            QTest::touchEvent(vp, device_).move(0, from + d * i / steps, vp);
        QTest::touchEvent(vp, device_).release(0, to, vp);
    }
    void Tap(QPoint at) { Stroke(at, at); }
    QList<int> Chosen() const
    {
        QList<int> cells;
        for (int i = 0; i < grid_->GetImageCount(); ++i)
            if (grid_->IsSelected(i))
                cells << i;
        return cells;
    }
    QString CountText() const
    {
        for (QLabel* l : picker_->findChildren<QLabel*>())
            if (l->text().endsWith(" selected"))
                return l->text();
        return {};
    }

    QPointingDevice* device_ = nullptr;
    TImportFileList files_;
    std::unique_ptr<TDownloadBrowser> picker_;  // made once there is an application
    TVaruzIrMView* grid_ = nullptr;
};

TEST_F(FilePickerTouch, ATapTakesItsCellOutOfTheChoiceAndBackIn)
{
    ASSERT_NO_FATAL_FAILURE(Open(8));
    ASSERT_EQ(Chosen().size(), 8);
    Tap(At(2));
    EXPECT_EQ(Chosen(), QList<int>({0, 1, 3, 4, 5, 6, 7}));
    EXPECT_EQ(CountText(), "7 selected");
    Tap(At(2));
    EXPECT_EQ(Chosen().size(), 8);
    EXPECT_EQ(CountText(), "8 selected");
}

TEST_F(FilePickerTouch, ASidewaysSwipeChoosesTheCellsItCrossesAndASwipeBackLeavesThemOut)
{
    ASSERT_NO_FATAL_FAILURE(Open(8));
    picker_->BntNoneClick();
    Stroke(At(0), At(3, 0.8));
    EXPECT_EQ(Chosen(), QList<int>({0, 1, 2, 3}));
    EXPECT_EQ(CountText(), "4 selected");
    Stroke(At(3, 0.8), At(0, 0.2));
    EXPECT_EQ(Chosen(), QList<int>());
    EXPECT_EQ(CountText(), "0 selected");
}

TEST_F(FilePickerTouch, ASwipeWithinOneChosenCellLeavesItOut)
{
    ASSERT_NO_FATAL_FAILURE(Open(8));
    Stroke(At(1, 0.1), At(1, 0.9));
    EXPECT_EQ(Chosen(), QList<int>({0, 2, 3, 4, 5, 6, 7}));
}

TEST_F(FilePickerTouch, AnUpwardPanScrollsThePicturesWithTheFinger)
{
    ASSERT_NO_FATAL_FAILURE(Open(40));
    ASSERT_EQ(grid_->ViewY(), 0);
    const int x = At(1).x();
    Stroke(QPoint(x, 300), QPoint(x, 100));
    EXPECT_GE(grid_->ViewY(), 150);
    EXPECT_LE(grid_->ViewY(), 200);
    EXPECT_EQ(Chosen().size(), 40);
}

}  // namespace

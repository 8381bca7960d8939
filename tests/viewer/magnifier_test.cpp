// The magnifier: its factor for picture sizes, the magnified pixels under the pointer, the blank
// margin at the picture's edge and taking it down when the button is let go.
#include <gtest/gtest.h>

#include <QTest>

#include "frame_support.h"
#include "viewer/Magnifier.h"

namespace {

using namespace frametest;

TEST(MagnifierFactor, LargePicturesAreMagnifiedLess)
{
    struct Case {
        double factor;
        int64_t w, h;
        double zoom, expect;
    };
    const Case cases[] = {
        {2.0, 2000, 1000, 100, 2.0},  // below 3,000,000 pixels: the setting
        {2.0, 4000, 1000, 100, 1.5},
        {2.0, 4000, 1000, 50, 1.0},   // 1.5 would not enlarge beyond the view's zoom
        {3.0, 3000, 2000, 100, 1.0},  // 6,000,000 pixels
        {1.0, 100, 100, 100, 1.0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TMagnifier::ComputeMagnifierFactor(c.factor, c.w, c.h, c.zoom), c.expect) << c.w << "x" << c.h;
}

class MagnifierOnFrame : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        // Red counts the column, green the row: every pixel tells where it is.
        QImage img(200, 150, QImage::Format_RGB32);
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                img.setPixel(x, y, qRgb(x, y, 77));
        ASSERT_TRUE(img.save(dir_.path() + "/g.png"));
        f_.Settings->MagnifierZoom = 20;
        f_.Settings->MagnifierSize = 100;
        f_.Settings->MagnifierSmooth = false;
        f_.Settings->MagnifierBKColor = 0x00FF00;  // green (red in the low byte)
        f_.Settings->MouseClick2Function = 0;      // the lens at once on a press
        f_.Magnifier->ApplySettings(*f_.Settings);
        f_.resize(800, 600);
        f_.show();
        ASSERT_TRUE(f_.OpenImageFile(dir_.path() + "/g.png"));
        ASSERT_EQ(f_.VaruzIr->GetIEBitmap()->Width(), 200);
    }
    // The client point over bitmap pixel (x, y).
    QPoint Over(int x, int y) const
    {
        for (int cy = 0; cy < 600; ++cy)
            for (int cx = 0; cx < 800; ++cx)
                if (f_.VaruzIr->ClientToBitmapX(cx) == x && f_.VaruzIr->ClientToBitmapY(cy) == y)
                    return {cx, cy};
        return {-1, -1};
    }
    struct App {
        App() { EnsureApp(); }
    } app_;
    QTemporaryDir dir_;
    ScriptedFrame f_;
};

TEST_F(MagnifierOnFrame, TheLensShowsTheMagnifiedPixelsUnderThePointer)
{
    QWidget* vp = f_.VaruzIr->viewport();
    const QPoint at = Over(120, 60);
    ASSERT_GE(at.x(), 0);
    QTest::mousePress(vp, Qt::LeftButton, {}, at);
    TMagnifier& m = *f_.Magnifier;
    ASSERT_TRUE(m.MagnifierActive);
    EXPECT_TRUE(m.PaintPanel()->isVisible());
    EXPECT_EQ(m.PaintPanel()->geometry().topLeft() + QPoint(50, 50), at);
    EXPECT_EQ(m.MagnifierBitmap.Width(), 400);  // the copy is made once at factor 2
    QImage lens = m.RenderLens();
    ASSERT_EQ(lens.size(), QSize(100, 100));
    EXPECT_EQ(QColor(lens.pixel(50, 50)), QColor(120, 60, 77));
    // Each lens pixel is half a picture pixel: 20 lens pixels left is 10 picture pixels left.
    EXPECT_EQ(QColor(lens.pixel(30, 50)), QColor(110, 60, 77));

    // The lens follows the pointer while the button is held.
    const QPoint next = Over(40, 100);
    QTest::mouseMove(vp, next);
    QMouseEvent move(QEvent::MouseMove, next, vp->mapToGlobal(next), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(vp, &move);
    lens = m.RenderLens();
    EXPECT_EQ(QColor(lens.pixel(50, 50)), QColor(40, 100, 77));
    EXPECT_GE(m.MagnifierMoveCount, 1);

    QTest::mouseRelease(vp, Qt::LeftButton, {}, next);
    EXPECT_FALSE(m.MagnifierActive);
    EXPECT_FALSE(m.PaintPanel()->isVisible());
}

TEST_F(MagnifierOnFrame, AtThePicturesEdgeTheLensHasABlankMargin)
{
    f_.Settings->MagnifierSize = 200;
    f_.Magnifier->ApplySettings(*f_.Settings);
    const QPoint at = Over(10, 60);
    ASSERT_GE(at.x(), 0);
    QTest::mousePress(f_.VaruzIr->viewport(), Qt::LeftButton, {}, at);
    const QImage lens = f_.Magnifier->RenderLens();
    // 100 picture pixels across; 40 of them left of the picture, 80 lens pixels of background.
    EXPECT_EQ(f_.Magnifier->MagnifierDestOffset.x(), 80);
    EXPECT_EQ(QColor(lens.pixel(79, 100)), QColor(0, 255, 0));
    EXPECT_EQ(QColor(lens.pixel(80, 100)), QColor(0, 60, 77));
    QTest::mouseRelease(f_.VaruzIr->viewport(), Qt::LeftButton, {}, at);
}

TEST_F(MagnifierOnFrame, AnUnknownSizeGivesTheDefaultAndOtherFunctionsNoLens)
{
    f_.Settings->MagnifierSize = 250;
    f_.Settings->MouseClick2Function = 2;
    f_.Magnifier->ApplySettings(*f_.Settings);
    EXPECT_EQ(f_.Magnifier->MagnifierSize, 500);
    QTest::mousePress(f_.VaruzIr->viewport(), Qt::LeftButton, {}, Over(100, 75));
    EXPECT_FALSE(f_.Magnifier->MagnifierActive);
}

}  // namespace

// The magnifier: its factor for picture sizes, the magnified pixels under the pointer, the blank
// margin at the picture's edge and taking it down when the button is let go.
#include <gtest/gtest.h>

#include <QCursor>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <filesystem>

#include "codecs/ColorManagement.h"
#include "codecs/JpegPlugin.h"
#include "frame_support.h"
#include "support/wait_limit.h"
#include "viewer/archive/ViewerArchive.h"
#include "viewer/loading/ResampledRing.h"
#include "viewer/display/Magnifier.h"
#include "views/DisplayColorProfiles.h"

namespace magnifier_test {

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
        f_.Magnifier()->ApplySettings(*f_.Settings);
        f_.resize(800, 600);
        f_.show();
        ASSERT_TRUE(f_.OpenImageFile(dir_.path() + "/g.png"));
        EXPECT_TRUE(frametest::WaitShown(f_));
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
    TMagnifier& m = *f_.Magnifier();
    ASSERT_TRUE(m.MagnifierActive);
    EXPECT_TRUE(m.PaintPanel()->isVisible());
    EXPECT_EQ(m.PaintPanel()->geometry().topLeft() + QPoint(50, 50), at);
    // Until the copy comes the lens magnifies the shown pixels; the copy is made once, at
    // factor 2, on a worker.
    QImage lens = m.RenderLens();
    ASSERT_EQ(lens.size(), QSize(100, 100));
    EXPECT_EQ(QColor(lens.pixel(50, 50)), QColor(120, 60, 77));
    ASSERT_TRUE(plindertest::WaitFor([&] { return m.MagnifierValid; }));
    EXPECT_EQ(m.MagnifierBitmap.Width(), 400);
    lens = m.RenderLens();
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

// The lens follows the edits and their undo and redo: after Negative and Ctrl+Z it shows the
// picture as it is again, after Ctrl+Y the negative.
TEST_F(MagnifierOnFrame, TheLensShowsThePictureTakenBackByUndoAndRedo)
{
    QWidget* vp = f_.VaruzIr->viewport();
    const QPoint at = Over(120, 60);
    ASSERT_GE(at.x(), 0);
    const auto lensCentre = [&] {
        QTest::mousePress(vp, Qt::LeftButton, {}, at);
        const QColor c = f_.Magnifier()->RenderLens().pixel(50, 50);
        QTest::mouseRelease(vp, Qt::LeftButton, {}, at);
        return c;
    };
    const auto press = [&](Qt::Key k, Qt::KeyboardModifiers mods) {
        QTest::keyClick(f_.VaruzIr, k, mods);
        return WaitCommandsDone(f_);
    };
    ASSERT_TRUE(press(Qt::Key_N, Qt::NoModifier));
    EXPECT_EQ(lensCentre(), QColor(255 - 120, 255 - 60, 255 - 77));
    ASSERT_TRUE(press(Qt::Key_Z, Qt::ControlModifier));
    EXPECT_EQ(lensCentre(), QColor(120, 60, 77));
    ASSERT_TRUE(press(Qt::Key_Y, Qt::ControlModifier));
    EXPECT_EQ(lensCentre(), QColor(255 - 120, 255 - 60, 255 - 77));
}

// An edit with no lens up leaves the magnified copy unmade; a press makes it on a worker: the
// press returns with the lens up and magnifying the shown pixels, and the copy of the edited
// picture comes after.
TEST_F(MagnifierOnFrame, TheCopyIsMadeOnAWorkerOnlyWhenTheLensIsUsed)
{
    TMagnifier& m = *f_.Magnifier();
    QTest::keyClick(f_.VaruzIr, Qt::Key_N);
    ASSERT_TRUE(WaitCommandsDone(f_));
    ASSERT_EQ(f_.Undo().UndoCount(), 1);
    EXPECT_FALSE(m.MagnifierValid);
    EXPECT_EQ(m.MagnifierBitmap.Width(), 0) << "a copy was made with no lens up";

    QWidget* vp = f_.VaruzIr->viewport();
    const QPoint at = Over(120, 60);
    ASSERT_GE(at.x(), 0);
    QTest::mousePress(vp, Qt::LeftButton, {}, at);
    ASSERT_TRUE(m.MagnifierActive);
    EXPECT_FALSE(m.MagnifierValid) << "the copy was made inside the press";
    EXPECT_EQ(QColor(m.RenderLens().pixel(50, 50)), QColor(255 - 120, 255 - 60, 255 - 77));
    ASSERT_TRUE(plindertest::WaitFor([&] { return m.MagnifierValid; }));
    EXPECT_EQ(m.MagnifierBitmap.Width(), 400);
    EXPECT_EQ(QColor(m.RenderLens().pixel(30, 50)), QColor(255 - 110, 255 - 60, 255 - 77));
    QTest::mouseRelease(vp, Qt::LeftButton, {}, at);
}

// With the lens up only the keys that move through the list act, and the lens shows the picture
// they reach; the other keys of the table wait until it is down.
TEST_F(MagnifierOnFrame, KeysStepThroughTheListUnderTheLens)
{
    ASSERT_TRUE(SaveSolid(dir_.path() + "/h.png", 200, 150, Qt::blue, "PNG"));
    ASSERT_TRUE(f_.OpenImageFile(dir_.path() + "/g.png"));  // the folder with both
    EXPECT_TRUE(frametest::WaitShown(f_));
    QWidget* vp = f_.VaruzIr->viewport();
    const QPoint at = Over(120, 60);
    ASSERT_GE(at.x(), 0);
    TMagnifier& m = *f_.Magnifier();
    QTest::mousePress(vp, Qt::LeftButton, {}, at);
    ASSERT_TRUE(m.MagnifierActive);
    QTest::keyClick(f_.VaruzIr, Qt::Key_Right);
    EXPECT_TRUE(frametest::WaitShown(f_));
    EXPECT_EQ(QFileInfo(f_.Shown().CurrentFile).fileName(), "h.png");
    EXPECT_TRUE(m.MagnifierActive);
    EXPECT_TRUE(m.PaintPanel()->isVisible());
    EXPECT_EQ(QColor(m.RenderLens().pixel(50, 50)), QColor(Qt::blue));
    QTest::keyClick(f_.VaruzIr, Qt::Key_N);
    QTest::keyClick(f_.VaruzIr, Qt::Key_2);
    EXPECT_EQ(f_.Undo().UndoCount(), 0);
    EXPECT_EQ(QColor(m.RenderLens().pixel(50, 50)), QColor(Qt::blue));
    QTest::keyClick(f_.VaruzIr, Qt::Key_Backspace);
    EXPECT_TRUE(frametest::WaitShown(f_));
    EXPECT_EQ(QFileInfo(f_.Shown().CurrentFile).fileName(), "g.png");
    EXPECT_EQ(QColor(m.RenderLens().pixel(50, 50)), QColor(120, 60, 77));
    QTest::mouseRelease(vp, Qt::LeftButton, {}, at);
    EXPECT_FALSE(m.MagnifierActive);
}

// In an archive as in a folder: the lens held across a step shows the member reached, one read
// anew (forward) as one that comes back from the ring of screen-size pictures (back).
TEST_F(MagnifierOnFrame, KeysStepThroughAnArchiveUnderTheLens)
{
    if (QStandardPaths::findExecutable(QStringLiteral("zip")).isEmpty())
        GTEST_SKIP() << "zip is needed";
    ASSERT_TRUE(SaveSolid(dir_.path() + "/m1.jpg", 200, 150, Qt::red, "JPEG"));
    ASSERT_TRUE(SaveSolid(dir_.path() + "/m2.jpg", 200, 150, Qt::blue, "JPEG"));
    QProcess zip;
    zip.setWorkingDirectory(dir_.path());
    zip.start(QStringLiteral("zip"), {"-q", "book.zip", "m1.jpg", "m2.jpg"});
    ASSERT_TRUE(zip.waitForFinished(plindertest::kWaitLimitMs) && zip.exitCode() == 0);
    f_.Settings->SmoothView2 = true;
    f_.Settings->BestFitWhenOpen = 1;
    ASSERT_TRUE(f_.Archives().OpenArchive(dir_.path() + "/book.zip"));
    ASSERT_TRUE(frametest::WaitShown(f_));
    ASSERT_EQ(f_.Shown().CurrentFile, "m1.jpg");
    QWidget* vp = f_.VaruzIr->viewport();
    const QPoint at = Over(100, 75);
    ASSERT_GE(at.x(), 0);
    TMagnifier& m = *f_.Magnifier();
    const auto lensCentre = [&] { return Dominant(QColor(m.RenderLens().pixel(50, 50))); };
    QTest::mousePress(vp, Qt::LeftButton, {}, at);
    ASSERT_TRUE(m.MagnifierActive);
    EXPECT_EQ(lensCentre(), 'r');

    QTest::keyClick(f_.VaruzIr, Qt::Key_Right);
    ASSERT_TRUE(frametest::WaitShown(f_));
    EXPECT_EQ(f_.Shown().CurrentFile, "m2.jpg");
    EXPECT_TRUE(m.MagnifierActive);
    EXPECT_TRUE(m.PaintPanel()->isVisible());
    EXPECT_EQ(lensCentre(), 'b');

    ASSERT_NE(f_.Prefetch().Ring().Find(QStringLiteral("m1.jpg")), nullptr);
    QTest::keyClick(f_.VaruzIr, Qt::Key_Left);
    ASSERT_TRUE(frametest::WaitShown(f_));
    EXPECT_EQ(f_.Shown().CurrentFile, "m1.jpg");
    EXPECT_EQ(lensCentre(), 'r');
    QTest::mouseRelease(vp, Qt::LeftButton, {}, at);
    EXPECT_FALSE(m.MagnifierActive);
}

TEST_F(MagnifierOnFrame, AtThePicturesEdgeTheLensHasABlankMargin)
{
    f_.Settings->MagnifierSize = 200;
    f_.Magnifier()->ApplySettings(*f_.Settings);
    const QPoint at = Over(10, 60);
    ASSERT_GE(at.x(), 0);
    QTest::mousePress(f_.VaruzIr->viewport(), Qt::LeftButton, {}, at);
    const QImage lens = f_.Magnifier()->RenderLens();
    // 100 picture pixels across; 40 of them left of the picture, 80 lens pixels of background.
    EXPECT_EQ(f_.Magnifier()->MagnifierDestOffset.x(), 80);
    EXPECT_EQ(QColor(lens.pixel(79, 100)), QColor(0, 255, 0));
    EXPECT_EQ(QColor(lens.pixel(80, 100)), QColor(0, 60, 77));
    QTest::mouseRelease(f_.VaruzIr->viewport(), Qt::LeftButton, {}, at);
}

TEST_F(MagnifierOnFrame, AnUnknownSizeGivesTheDefaultAndOtherFunctionsNoLens)
{
    f_.Settings->MagnifierSize = 250;
    f_.Settings->MouseClick2Function = 2;
    f_.Magnifier()->ApplySettings(*f_.Settings);
    EXPECT_EQ(f_.Magnifier()->MagnifierSize, 500);
    QTest::mousePress(f_.VaruzIr->viewport(), Qt::LeftButton, {}, Over(100, 75));
    EXPECT_FALSE(f_.Magnifier()->MagnifierActive);
    // Not left held for the tests after this one.
    QTest::mouseRelease(f_.VaruzIr->viewport(), Qt::LeftButton, {}, Over(100, 75));
}

TEST_F(MagnifierOnFrame, ThePointerIsKeptOverThePictureWhileTheLensIsUp)
{
    QWidget* vp = f_.VaruzIr->viewport();
    TMagnifier& m = *f_.Magnifier();
    const QPoint at = Over(120, 60);
    QTest::mousePress(vp, Qt::LeftButton, {}, at);
    ASSERT_TRUE(m.CursorConfined);
    const QPoint first = Over(0, 0), last = Over(199, 149);
    EXPECT_EQ(m.CursorClip, QRect(vp->mapToGlobal(first), vp->mapToGlobal(last)));

    // Dragged out past the bottom-right corner: the pointer comes back to the corner pixel.
    const QPoint out(last.x() + 80, last.y() + 40);
    QMouseEvent move(QEvent::MouseMove, out, vp->mapToGlobal(out), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(vp, &move);
    EXPECT_EQ(QCursor::pos(), vp->mapToGlobal(last));
    EXPECT_EQ(m.MagnifierCentre, last);
    EXPECT_TRUE(m.PaintPanel()->isVisible());
    EXPECT_EQ(QColor(m.RenderLens().pixel(50, 50)), QColor(199, 149, 77));

    QTest::mouseRelease(vp, Qt::LeftButton, {}, last);
    EXPECT_FALSE(m.CursorConfined);
    // With the lens down the pointer goes where it likes.
    QMouseEvent free(QEvent::MouseMove, out, vp->mapToGlobal(out), Qt::NoButton, Qt::NoButton, {});
    QCursor::setPos(vp->mapToGlobal(out));
    QApplication::sendEvent(vp, &free);
    EXPECT_EQ(QCursor::pos(), vp->mapToGlobal(out));
}

// The lens shows what the view shows: through the monitor's colour profile when there is one,
// both from the magnified copy (factor 2) and straight from the picture (factor 1).
TEST_F(MagnifierOnFrame, TheLensGoesThroughTheMonitorProfile)
{
    namespace fs = std::filesystem;
    const fs::path bin = PLINDER_BIN_DIR;
    if (!fs::exists(bin / "kvplugin04.so"))
        GTEST_SKIP() << "kvplugin04.so not built";
    QFile file(QStringLiteral("/usr/share/color/icc/compatibleWithAdobeRGB1998.icc"));
    if (!file.open(QIODevice::ReadOnly))
        GTEST_SKIP() << "test profile is not installed";
    const QByteArray adobe = file.readAll();
    // Put back on every exit, so a failure here leaves the other tests sRGB.
    struct Restore {
        std::string folder = IEJpegPluginFolder;
        ~Restore()
        {
            ReleaseMonitorColorProfiles();
            SetMonitorProfileSource({});
            UnloadColorPlugin();
            IEColorManagementOn = false;
            IEJpegPluginFolder = folder;
        }
    } restore;
    ReleaseMonitorColorProfiles();
    UnloadColorPlugin();
    IEJpegPluginFolder = bin.string();
    IEColorManagementOn = LoadColorPlugin("4");
    ASSERT_TRUE(IEColorManagementOn);
    EnableMonitorColorProfiles(true);
    QByteArray profile;
    SetMonitorProfileSource([&](const QString&, int32_t) { return profile; });

    // The library's own conversion of one sRGB pixel to the profile.
    auto expected = [&](QRgb c) {
        TcmsHandle monitor = IECms.cmsOpenProfileFromMem(adobe.constData(), uint32_t(adobe.size()));
        TcmsHandle srgb = IECms.cmsCreate_sRGBProfile();
        TcmsHandle t = IECms.cmsCreateTransform(srgb, IECmsTypeBGR8, monitor, IECmsTypeBGR8, IECmsPerceptual, 0);
        uint8_t px[3] = {uint8_t(qBlue(c)), uint8_t(qGreen(c)), uint8_t(qRed(c))};
        IECms.cmsDoTransform(t, px, px, 1);
        IECms.cmsDeleteTransform(t);
        IECms.cmsCloseProfile(srgb);
        IECms.cmsCloseProfile(monitor);
        return QColor(px[2], px[1], px[0]);
    };
    auto lensCentre = [&](int zoom) {
        f_.Settings->MagnifierZoom = zoom;
        f_.Magnifier()->ApplySettings(*f_.Settings);
        const QPoint at = Over(120, 60);
        QTest::mousePress(f_.VaruzIr->viewport(), Qt::LeftButton, {}, at);
        const QColor c(f_.Magnifier()->RenderLens().pixel(50, 50));
        QTest::mouseRelease(f_.VaruzIr->viewport(), Qt::LeftButton, {}, at);
        return c;
    };
    const QColor plain(120, 60, 77);
    EXPECT_EQ(lensCentre(20), plain) << "a screen without a profile is sRGB";
    ReleaseMonitorColorProfiles();
    EnableMonitorColorProfiles(true);
    profile = adobe;
    const QColor converted = expected(plain.rgb());
    ASSERT_NE(converted, plain);
    EXPECT_EQ(lensCentre(20), converted);
    EXPECT_EQ(lensCentre(10), converted);
    f_.VaruzIr->ColorManageDisplay = false;
    EXPECT_EQ(lensCentre(20), plain) << "the view shows plain sRGB, so does the lens";
}

}  // namespace

}  // namespace magnifier_test

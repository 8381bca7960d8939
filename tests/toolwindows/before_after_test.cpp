/*
 * Checks a window that compares a picture before and after saving in two linked views. A fixture
 * builds the caller's side, two views in a host widget, fills a setup record from them and opens
 * the window on it. The tests then drive the window's views, keys and button directly and read
 * back zoom, scroll position and captions. Closing is checked on the caller's views, which take
 * over the window's centre and zoom.
 */
#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>

#include "toolwindow_support.h"
#include "toolwindows/BeforeAfterWindow.h"

namespace before_after_test {

namespace {

TEST(BeforeAfterWindow, FileSizesReadAsBytesOrKilobytes)
{
    // The cases pin the rounding as well as the units: 12345 / 1024 is 12.06 and reads 12.0, while
    // 150000 / 1024 is 146.5 and reads 147.
    const std::pair<int64_t, const char*> cases[] = {{0, "N/A"},           {9999, "9,999 bytes"},
                                                     {10240, "10.0 KB"},   {12345, "12.0 KB"},
                                                     {150000, "147 KB"},   {5000000, "4,883 KB"}};
    for (const auto& [size, text] : cases)
        EXPECT_EQ(TMyFullPreview::FormatFileSize(size), QString::fromLatin1(text)) << size;
}

// Member order matters. The views are children of host and are destroyed before it, so host never
// deletes them itself; the window goes first, while the views and bitmaps it was set up with still
// exist. As it creates widgets, a test calls EnsureApp before constructing one.
struct Preview {
    TIEBitmap before, after;
    QWidget host;  // the caller's window
    TVaruzIrView left{&host}, right{&host};
    TMyFullPreview window;
    Preview()
    {
        host.resize(620, 220);
        right.move(310, 0);
        host.show();
        tooltest::FillPattern(&before, 1600, 1200);
        tooltest::FillPattern(&after, 1600, 1200);
        left.resize(300, 200);
        right.resize(300, 200);
        left.GetIEBitmap()->Assign(&before);
        right.GetIEBitmap()->Assign(&after);
        left.Update();
        right.Update();
        // Below 100 % on purpose, to show that the window does not start at the caller's reduced
        // zoom.
        left.SetZoom(50);
        TBeforeAfterSetup s;
        s.Before = &before;
        s.After = &after;
        s.LeftCaption = QStringLiteral("Original");
        s.RightCaption = QStringLiteral("Saved");
        s.OldFileSize = 150000;
        s.NewFileSize = 12345;
        s.SourceLeftView = &left;
        s.SourceRightView = &right;
        FillBeforeAfterPreview(window, s);
        window.setGeometry(0, 0, 800, 500);
        window.show();
        QCoreApplication::processEvents();
        // Called directly, so the tests need not rely on the display activating the window.
        window.FormActivate();
    }
};

TEST(BeforeAfterWindow, TheTwoViewsKeepInStepWithoutFeedback)
{
    plindertest::EnsureApp();
    Preview p;
    TMyFullPreview& w = p.window;
    EXPECT_EQ(w.oldFileSizeText->text(), QStringLiteral("147 KB"));
    EXPECT_EQ(w.NewFileSizeText->text(), QStringLiteral("12.0 KB"));
    EXPECT_DOUBLE_EQ(w.StartZoom, 100);  // the caller's 50 % starts at 100 %
    EXPECT_DOUBLE_EQ(w.VaruzIr1->ZoomPercent(), 100);
    EXPECT_EQ(w.ZoomLabel->text(), QStringLiteral("100%"));

    // Changes are made on both sides in turn, since each view has to lead the other. SyncLock back
    // at 0 shows that no update left the lock held.
    w.VaruzIr2->SetZoom(200);
    EXPECT_DOUBLE_EQ(w.VaruzIr1->ZoomPercent(), 200);
    w.VaruzIr1->SetViewXY(120, 90);
    EXPECT_EQ(w.VaruzIr2->ScrollOriginX(), 120);
    EXPECT_EQ(w.VaruzIr2->ScrollOriginY(), 90);
    w.VaruzIr2->SetViewXY(40, 30);
    EXPECT_EQ(w.VaruzIr1->ScrollOriginX(), 40);
    EXPECT_EQ(w.SyncLock, 0);
    int32_t key = Qt::Key_3;
    w.ViewKeyDown(key, TIEShiftState{});
    EXPECT_DOUBLE_EQ(w.VaruzIr2->ZoomPercent(), 300);
    EXPECT_EQ(w.ZoomLabel->text(), QStringLiteral("300%"));
}

TEST(BeforeAfterWindow, HoldingCompareLaysTheAfterPictureOverTheBefore)
{
    plindertest::EnsureApp();
    Preview p;
    TMyFullPreview& w = p.window;
    w.VaruzIr1->SetZoom(200);
    w.VaruzIr1->SetViewXY(200, 100);
    // Sent straight to the button, so the pointer's real place on the display plays no part.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(3, 3), QPointF(3, 3), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(w.BntOverPreview, &press);
    EXPECT_TRUE(w.VaruzIr3->isVisible());
    EXPECT_EQ(w.VaruzIr3->geometry(), w.VaruzIr1->geometry());
    EXPECT_DOUBLE_EQ(w.VaruzIr3->ZoomPercent(), 200);
    EXPECT_EQ(w.VaruzIr3->ScrollOriginX(), 200);
    EXPECT_EQ(w.LabelLeft->text(), QStringLiteral("Saved"));
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(3, 3), QPointF(3, 3), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(w.BntOverPreview, &release);
    EXPECT_FALSE(w.VaruzIr3->isVisible());
    EXPECT_EQ(w.LabelLeft->text(), QStringLiteral("Original"));
}

TEST(BeforeAfterWindow, ClosingHandsCentreAndAtLeastFullZoomBack)
{
    plindertest::EnsureApp();
    Preview p;
    TMyFullPreview& w = p.window;
    // A zoom below 100 % has to come back as 100 in both of the caller's views.
    w.VaruzIr1->SetZoom(50);
    w.reject();
    EXPECT_DOUBLE_EQ(w.StartZoom, 100);
    EXPECT_DOUBLE_EQ(p.left.ZoomPercent(), 100);
    EXPECT_DOUBLE_EQ(p.right.ZoomPercent(), 100);
    // The centre of the caller's view is the point the preview had in its centre.
    EXPECT_EQ(p.left.ScrollOriginX(), w.CentreX - p.left.GetClientWidthExt() / 2);
    EXPECT_EQ(p.right.ScrollOriginY(), w.CentreY - p.right.GetClientHeightExt() / 2);
    // One pixel of tolerance covers the integer halving of the client size.
    EXPECT_NEAR(p.left.ClientToBitmapX(p.left.GetClientWidthExt() / 2), w.CentreX, 1);
    EXPECT_NEAR(p.right.ClientToBitmapY(p.right.GetClientHeightExt() / 2), w.CentreY, 1);
}

TEST(BeforeAfterWindow, ALongPressOnTheButtonsIsNoRightClick)
{
    plindertest::EnsureApp();
    TNoPressHoldPanel panel;
    QContextMenuEvent e(QContextMenuEvent::Other, QPoint(2, 2), QPoint(2, 2));
    // Qt events start out accepted. Clearing the flag first means the check below passes only if
    // handling the event accepted it.
    e.ignore();
    QCoreApplication::sendEvent(&panel, &e);
    EXPECT_TRUE(e.isAccepted());
}

}  // namespace

}  // namespace before_after_test

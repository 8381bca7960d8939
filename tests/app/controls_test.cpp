// The program's panels, progress bar, message box and progress window.
#include "shell/SmallControls.h"
#include "shell/MessageBoxes.h"
#include "shell/UiHelpers.h"

#include "support/qt_app.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

namespace controls_test {

using plindertest::EnsureApp;

namespace {

// A pixel that still has this magenta after Render was never touched by the widget's paint. None
// of the colours expected in the tests equals it.
const QRgb kUnpainted = qRgb(255, 0, 255);

// Paints the widget offscreen, without showing it. The empty render flags leave out the window
// background and the children, which Qt draws by default; with that background, untouched pixels
// would no longer read as kUnpainted.
QImage Render(QWidget& w)
{
    QImage img(w.size(), QImage::Format_RGB32);
    img.fill(kUnpainted);
    w.render(&img, QPoint(), QRegion(), QWidget::RenderFlags());
    return img;
}

// Presses key on the modal box that the call opens, and returns the call's result.
template <typename F>
int32_t AnswerWith(F&& show, Qt::Key key, const char* clickFirst = nullptr)
{
    // Queued before show() because show() blocks until the box is answered; the timer fires inside
    // the box's own event loop. clickFirst is a button's object name, and its click comes after
    // the key, only if the box is still open.
    QTimer::singleShot(0, [key, clickFirst] {
        QWidget* box = QApplication::activeModalWidget();
        ASSERT_NE(box, nullptr);
        QTest::keyClick(box, key);
        // A key that answers nothing leaves the box open: finish with a button.
        if (clickFirst && box->isVisible())
            box->findChild<QPushButton*>(clickFirst)->click();
    });
    return show();
}

}  // namespace

TEST(MyProgressBar, PositionIsClampedAndThePercentStopsAt99)
{
    EnsureApp();
    TMyProgressBar bar;
    struct Case {
        int Min, Max, Pos, Stored;
        const char* Text;
    };
    // The percentage is relative to the range: 15 in 10..20 gives 50%. 996 of 1000 is 99.6% but
    // shows 99%, so 100% appears only at the maximum.
    const Case cases[] = {
        {0, 100, 150, 100, "100%"}, {0, 100, -5, 0, "0%"},    {0, 1000, 996, 996, "99%"},
        {0, 1000, 994, 994, "99%"}, {10, 20, 15, 15, "50%"}, {0, 1000, 1000, 1000, "100%"},
    };
    bar.SetProgressText("%");
    for (const Case& c : cases) {
        // The range goes first because SetPosition clamps against it: 996 set under the preceding
        // case's 0..100 would be stored as 100.
        bar.SetMin(c.Min);
        bar.SetMax(c.Max);
        bar.SetPosition(c.Pos);
        EXPECT_EQ(bar.Position(), c.Stored) << c.Pos;
        EXPECT_EQ(bar.DisplayText(), QString::fromLatin1(c.Text)) << c.Pos;
    }
    // Text other than "%" is shown as it stands, with no number.
    bar.SetProgressText("Saving");
    EXPECT_EQ(bar.DisplayText(), "Saving");
    // Changing the range does not move the position.
    bar.SetMin(0);
    bar.SetMax(100);
    bar.SetPosition(80);
    bar.SetMax(50);
    EXPECT_EQ(bar.Position(), 80);
}

TEST(MyProgressBar, PaintsTheStylesPixelForPixel)
{
    EnsureApp();
    const QRgb green = qRgb(46, 211, 49), blue = qRgb(0, 0, 255);
    {
        // Min = Max: nothing but the inherited paint.
        TMyProgressBar bar;
        bar.SetMax(0);
        const QImage img = Render(bar);
        EXPECT_EQ(img.pixel(50, 9), kUnpainted);
    }
    {
        // Flat bar with Space 1: no top margin, one blank row at the bottom; column 0 untouched.
        TMyProgressBar bar;
        bar.SetStyle(1);
        bar.SetSpace(1);
        // Colours are given with blue in the high byte, so 0xFF0000 is the blue that the pixels
        // are compared with.
        bar.SetBKColor(0xFF0000);
        bar.SetPosition(50);
        const QImage img = Render(bar);
        EXPECT_EQ(img.pixel(5, 0), green);
        // Column 5 lies inside the filled part, so blue here is the blank bottom row and not the
        // unfilled end of the bar.
        EXPECT_EQ(img.pixel(5, 17), blue);
        EXPECT_EQ(img.pixel(0, 5), kUnpainted);
        // F(1) = round(99 / 100 * 50) = 50 (49.5 to even): the bar covers x 1..50.
        EXPECT_EQ(img.pixel(50, 5), green);
        EXPECT_EQ(img.pixel(51, 5), blue);
    }
    {
        // Rounded bar: frame, relief and the corner colour of Tag 555; fill from x 3.
        TMyProgressBar bar;
        bar.SetBKColor(0xFF0000);
        bar.SetPosition(50);
        bar.Tag = 555;
        const QImage img = Render(bar);
        EXPECT_EQ(img.pixel(0, 0), qRgb(145, 145, 145));
        EXPECT_EQ(img.pixel(50, 0), qRgb(104, 104, 104));
        EXPECT_EQ(img.pixel(2, 0), qRgb(127, 126, 125));
        EXPECT_EQ(img.pixel(1, 1), qRgb(119, 119, 119));
        // F(6) = round(94 / 100 * 50) = 47: bar x 3..49, background from 50 to 96.
        EXPECT_EQ(img.pixel(3, 9), green);
        EXPECT_EQ(img.pixel(49, 9), green);
        EXPECT_EQ(img.pixel(50, 9), blue);
        // Fill 3..49 and background 50..96 are 47 pixels each, together the 94 that F(6) scales.
        EXPECT_EQ(img.pixel(96, 9), blue);
    }
}

TEST(MyPanel, FlatStylesDrawTheirRowsAndCentreTheCaptionBetweenThem)
{
    EnsureApp();
    const QRgb C1 = qRgb(172, 168, 153), W = qRgb(255, 255, 255), G64 = qRgb(64, 64, 64), G200 = qRgb(200, 200, 200),
               G84 = qRgb(84, 84, 84);
    // Bottom1 is the last row and Bottom2 the one above it. A Bottom2 of 0 means that the style
    // draws a single bottom row; qRgb always sets the alpha byte, so no real colour is 0. Style 6
    // at height 40 draws row 39 only, and its content runs from row 2 to row 38.
    struct Case {
        int Style;
        QRgb Top, Top1, Bottom1, Bottom2;
        int ContentTop, ContentBottomExcl;
    };
    const int h = 40;
    const Case cases[] = {
        {1, C1, W, W, C1, 2, h - 2},
        {3, G64, G200, G200, G64, 2, h - 2},
        {6, C1, W, C1, 0, 2, h - 1},
        {17, G64, G200, G84, 0, 2, h - 1},
    };
    for (const Case& c : cases) {
        TMyPanel panel;
        panel.resize(60, h);
        // Black differs from each row colour in the table, so a row that the style leaves alone
        // shows as the panel's own fill.
        panel.SetColor(0x000000);
        panel.SetStyle(c.Style);
        const QImage img = Render(panel);
        EXPECT_EQ(img.pixel(30, 0), c.Top) << c.Style;
        EXPECT_EQ(img.pixel(30, 1), c.Top1) << c.Style;
        EXPECT_EQ(img.pixel(30, h - 1), c.Bottom1) << c.Style;
        if (c.Bottom2)
            EXPECT_EQ(img.pixel(30, h - 2), c.Bottom2) << c.Style;
        else
            EXPECT_EQ(img.pixel(30, h - 2), qRgb(0, 0, 0)) << c.Style;
        const QRect r = panel.ContentRect();
        EXPECT_EQ(r.top(), c.ContentTop) << c.Style;
        EXPECT_EQ(r.bottom() + 1, c.ContentBottomExcl) << c.Style;
    }
}

TEST(MyMessager, LayoutScalesWithTheScreenAndPicksDefaultAndCancel)
{
    struct Case {
        uint16_t Buttons;
        int Dpi, Width;
        int ButtonW, ButtonH, Gap;
        int Default, Cancel;
    };
    // Halves round to even when scaling from 96 to 144 dpi: 75 becomes 112.5 and then 112, 85
    // becomes 127.5 and then 128, and a gap of 15 becomes 22.5 and then 22. Default and Cancel are
    // bit numbers within the button set, with -1 where no button of the set takes the role.
    const Case cases[] = {
        {mbYes | mbNo, 144, 75, 112, 38, 22, 0, 1},
        {mbOK, 144, 85, 128, 38, 0, 2, 2},
        {mbAbort | mbRetry | mbIgnore, 96, 85, 85, 25, 15, 5, -1},
        {mbYes | mbNo | mbCancel, 96, 85, 85, 25, 15, 0, 3},
    };
    for (const Case& c : cases) {
        const TMessageBoxLayout l = ComputeMessageBoxLayout(c.Buttons, c.Dpi, c.Width, 200, 13);
        ASSERT_FALSE(l.Buttons.isEmpty());
        EXPECT_EQ(l.Buttons[0].width(), c.ButtonW) << c.Buttons;
        EXPECT_EQ(l.Buttons[0].height(), c.ButtonH) << c.Buttons;
        if (l.Buttons.size() > 1) {
            // QRect::right() is the last column inside the rectangle, hence the extra -1 to count
            // only the pixels between the buttons.
            EXPECT_EQ(l.Buttons[1].left() - l.Buttons[0].right() - 1, c.Gap) << c.Buttons;
        }
        EXPECT_EQ(l.DefaultBit, c.Default) << c.Buttons;
        EXPECT_EQ(l.CancelBit, c.Cancel) << c.Buttons;
        EXPECT_EQ(l.Buttons.last().bottom() + 1, l.ClientHeight - ScaleByDpiAt(10, c.Dpi));
    }
    // No buttons: the width follows the text.
    const TMessageBoxLayout empty = ComputeMessageBoxLayout(0, 96, 85, 300, 13);
    EXPECT_TRUE(empty.Buttons.isEmpty());
    // The 300 is the text width passed in; the button width of 85 plays no part, and the sum is
    // 437.
    EXPECT_EQ(empty.ClientWidth, 25 + 32 + 300 + 80);
}

TEST(MyMessager, KeysAnswerWithTheDefaultAndCancelButtons)
{
    EnsureApp();
    TMyMessager messager;
    // The inner lambda copies buttons because it runs after the outer call has returned, when that
    // parameter is gone.
    auto show = [&](uint16_t buttons) { return [&messager, buttons] { return messager.ShowMessageBox("Go on?", 3, buttons, 0, nullptr); }; };
    // Without a Cancel button, Esc falls to No; a lone OK takes both roles.
    EXPECT_EQ(AnswerWith(show(mbYes | mbNo), Qt::Key_Escape), mrNo);
    EXPECT_EQ(AnswerWith(show(mbOK), Qt::Key_Escape), mrOk);
    EXPECT_EQ(AnswerWith(show(mbYes | mbNo | mbCancel), Qt::Key_Return), mrYes);
    // OK is the cancel button of this set but is absent: Esc does nothing.
    EXPECT_EQ(AnswerWith(show(mbAbort | mbRetry | mbIgnore), Qt::Key_Escape, "Ignore"), mrIgnore);
}

// Where no window manager keeps a dialog above its window, a box without a window of its own
// would open behind the program's windows: it belongs to the modal window in front, or to the
// owner's window when one is given.
TEST(MyMessager, ABoxBelongsToAWindowAlsoWithoutAnOwner)
{
    EnsureApp();
    TMyMessager messager;
    QWidget main;
    auto* inside = new QWidget(&main);
    // Declared after main so that it is destroyed first; main would otherwise delete this stack
    // object as its child.
    QDialog front(&main);
    main.show();
    struct Case {
        const char* Name;
        QWidget* Owner;
        QWidget* Expected;
    };
    const Case cases[] = {
        {"owner given", inside, &main},
        {"no owner, a modal window in front", nullptr, &front},
    };
    for (const Case& c : cases) {
        QWidget* parent = nullptr;
        QWindow* transient = nullptr;
        // Two nested loops need two timers: the outer one fires inside front.exec(), and the inner
        // one, queued just before ShowMessageBox blocks, fires inside the box's loop. Capturing by
        // reference works because exec() does not return until front.accept() runs.
        QTimer::singleShot(0, &front, [&] {
            QTimer::singleShot(0, [&] {
                QWidget* box = QApplication::activeModalWidget();
                ASSERT_NE(box, nullptr);
                // Parent and transient parent are noted while the box is open, since the key press
                // below ends it.
                parent = box->parentWidget();
                transient = box->windowHandle() ? box->windowHandle()->transientParent() : nullptr;
                QTest::keyClick(box, Qt::Key_Return);
            });
            messager.ShowMessageBox("Go on?", 2, mbOK, 0, c.Owner);
            front.accept();
        });
        front.exec();
        EXPECT_EQ(parent, c.Expected) << c.Name;
        // Without this check, a missing window handle would equal a null transient parent and the
        // next comparison would pass for nothing.
        ASSERT_NE(c.Expected->windowHandle(), nullptr);
        EXPECT_EQ(transient, c.Expected->windowHandle()) << c.Name;
    }
}

TEST(MyMessager, TitleFallsBackToTheMakerWord)
{
    EnsureApp();
    TMyMessager messager;
    // The form is only built, not run, and the caller owns it.
    std::unique_ptr<QDialog> box(messager.BuildMessageForm("x", 4, mbOK));
    EXPECT_EQ(box->windowTitle(), "Korvahlen");
    messager.Caption = "Mine";
    // A new form is built after Caption changes; reset() deletes the earlier one only once the new
    // one exists.
    box.reset(messager.BuildMessageForm("x", 4, mbOK));
    EXPECT_EQ(box->windowTitle(), "Mine");
    // Buttons carry their caption as object name, which AnswerWith relies on to find "Ignore".
    EXPECT_NE(box->findChild<QPushButton*>("OK"), nullptr);
}

TEST(MyProgressDialog, ReachingTheMaximumClosesWithoutCancelAnEarlyCloseCancels)
{
    EnsureApp();
    TMyProgressDialog dialog;
    int cancels = 0;
    dialog.OnCancel = [&](TMyProgressDialog*) { ++cancels; };
    // Execute returns while the window is still showing, so the test can drive the value itself.
    dialog.Execute(true, nullptr);
    ASSERT_TRUE(dialog.Showing());
    dialog.SetValue(40);
    dialog.SetValue(100);
    EXPECT_FALSE(dialog.Showing());
    EXPECT_EQ(cancels, 0);

    // Starts the second run from 0 instead of the maximum that closed the first.
    dialog.SetValue(0);
    dialog.Execute(true, nullptr);
    ASSERT_TRUE(dialog.Showing());
    dialog.Execute(true, nullptr);  // ignored while shown
    dialog.SetValue(30);
    // Closing at 30, short of the maximum, counts as a cancel, and it is reported once although
    // Execute was called twice.
    dialog.Window()->close();
    EXPECT_FALSE(dialog.Showing());
    EXPECT_EQ(cancels, 1);
}

}  // namespace controls_test

// The number entries, the font list with its recent-font block and the jump-to-click slider.
#include "shell/FontComboBox.h"
#include "shell/JumpTrackBar.h"
#include "shell/NumericEdits.h"

#include "support/qt_app.h"
#include "support/wait_limit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QLocale>
#include <QTest>

namespace input_controls_test {

using plindertest::EnsureApp;

namespace {

TEST(SpinEdit, TypingMinusFollowsTheRange)
{
    EnsureApp();
    TMySpinEdit positive;
    positive.SetValue(12);
    // The caret is set explicitly, since what a minus does depends on where it is typed.
    positive.Edit()->setCursorPosition(2);
    QTest::keyClick(positive.Edit(), Qt::Key_Minus);
    EXPECT_EQ(positive.Edit()->text(), "12");

    TMySpinEdit signedEdit;
    // A minimum below zero is what lets a leading minus stand. The -12 reached further down lies
    // within it, so no clamping interferes.
    signedEdit.SetMinValue(-50);
    signedEdit.SetValue(12);
    // A minus after the first character is undone at once.
    signedEdit.Edit()->setCursorPosition(1);
    QTest::keyClick(signedEdit.Edit(), Qt::Key_Minus);
    EXPECT_EQ(signedEdit.Edit()->text(), "12");
    EXPECT_EQ(signedEdit.Value(), 12);
    signedEdit.Edit()->setCursorPosition(0);
    QTest::keyClick(signedEdit.Edit(), Qt::Key_Minus);
    EXPECT_EQ(signedEdit.Value(), -12);
    // A letter is dropped without disturbing the number or its sign.
    QTest::keyClick(signedEdit.Edit(), Qt::Key_A);
    EXPECT_EQ(signedEdit.Edit()->text(), "-12");
}

TEST(SpinEdit, EmptyAndOutOfRangeTextsAreClamped)
{
    EnsureApp();
    TMySpinEdit e;
    e.SetMinValue(5);
    e.SetMaxValue(20);
    int changes = 0;
    // Attached after the bounds are set, so that only the two edits below are counted.
    e.OnChange = [&](QObject*) { ++changes; };
    e.Edit()->setText(QString());
    EXPECT_EQ(e.Value(), 5);
    EXPECT_EQ(e.Edit()->text(), "5");
    e.Edit()->setText("99");
    EXPECT_EQ(e.Value(), 20);
    EXPECT_EQ(e.Edit()->text(), "20");
    // One call for each setText: the control's own rewriting of the text, to "5" and then to "20",
    // adds none.
    EXPECT_EQ(changes, 2);
    // Steps start from the value and stop at the bounds.
    QTest::keyClick(e.Edit(), Qt::Key_Up);
    EXPECT_EQ(e.Value(), 20);
    QTest::keyClick(e.Edit(), Qt::Key_Down);
    EXPECT_EQ(e.Value(), 19);
    // Lowering the maximum below the shown number takes the bound.
    e.SetMaxValue(10);
    // The value was 19 after the step down, so the new maximum of 10 changes it without any
    // typing.
    EXPECT_EQ(e.Value(), 10);
}

TEST(SpinEdit, PasteTakesOnlyShortIntegers)
{
    EnsureApp();
    struct Case {
        QString clip;
        // The whole text after the paste. A refused clip leaves "0"; the twenty digits are refused
        // because they exceed even a 64-bit integer.
        QString expected;
    } cases[] = {
        {"42", "42"},
        {"12345678901234567890", "0"},
        {"abc", "0"},
        {"-17635", "-17635"},  // an ordinary number, not a marker
    };
    for (const Case& c : cases) {
        TMySpinEdit e;
        // Wide enough for -17635, so that clamping cannot be mistaken for a refused paste.
        e.SetMinValue(-100000);
        e.SetMaxValue(100000);
        // With everything selected the paste replaces the number instead of being inserted into
        // it.
        e.Edit()->selectAll();
        QApplication::clipboard()->setText(c.clip);
        QTest::keyClick(e.Edit(), Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(e.Edit()->text(), c.expected) << c.clip.toStdString();
    }
    // Ctrl+X copies and leaves the number in place.
    TMySpinEdit e;
    e.SetValue(77);
    e.Edit()->selectAll();
    QTest::keyClick(e.Edit(), Qt::Key_X, Qt::ControlModifier);
    // The loop left -17635 on the clipboard, so 77 can only have come from this key.
    EXPECT_EQ(QApplication::clipboard()->text(), "77");
    EXPECT_EQ(e.Edit()->text(), "77");
}

TEST(DoubleEdit, ReadsBothSeparatorsAndRoundsToWholeNumbers)
{
    EnsureApp();
    EXPECT_DOUBLE_EQ(ParseFloatLenient("2,5", 0), 2.5);
    EXPECT_DOUBLE_EQ(ParseFloatLenient("2.5", 0), 2.5);
    EXPECT_DOUBLE_EQ(ParseFloatLenient("x", -1), -1);
    // A text with both separators is not read as thousands: it gives the fallback, here -1 so that
    // it cannot be confused with a parsed number.
    EXPECT_DOUBLE_EQ(ParseFloatLenient("1,000.5", -1), -1);

    TMyDoubleEdit e;
    e.SetValue(2.5);
    EXPECT_DOUBLE_EQ(e.Value(), 2.5);
    // Fewer decimals round the value already held, not just its display, and the step becomes a
    // whole 1.
    e.SetDecNumbers(0);
    EXPECT_DOUBLE_EQ(e.Value(), 2.0);  // halves to even
    EXPECT_DOUBLE_EQ(e.StepAmount(), 1.0);
    EXPECT_EQ(e.Edit()->text(), "2");

    TMyDoubleEdit s;
    s.SetValue(9.95);
    QTest::keyClick(s.Edit(), Qt::Key_Up);
    EXPECT_DOUBLE_EQ(s.Value(), 10.0);  // clamped at the maximum
    s.Edit()->setText("-3");
    EXPECT_DOUBLE_EQ(s.Value(), 0.0);
    // Compared through FormatValue, so the check does not depend on the separator or the number of
    // decimals.
    EXPECT_EQ(s.Edit()->text(), s.FormatValue(0.0));
}

TEST(FontComboBox, HistoryKeepsTheLastTenNewestFirstOnce)
{
    EnsureApp();
    TMyFontComboBox c;
    QStringList items;
    for (int i = 0; i < 12; ++i)
        items << QStringLiteral("Font%1 =TA").arg(QChar('A' + i));
    items << QStringLiteral("Arial =TA") << QStringLiteral("Dingbats =TS");
    c.SetFontItems(items);
    // Must come before the first SetFontName, which does nothing while the history is off.
    c.SetUseFontHistory(true);
    EXPECT_EQ(c.itemText(0), "Arial =TA");  // sorted without regard to case
    // Eleven choices, FontA to FontK, for ten places: FontA drops out and FontB becomes the
    // oldest.
    for (int i = 0; i < 11; ++i)
        c.SetFontName(QStringLiteral("Font%1").arg(QChar('A' + i)));
    c.SetFontName("FontK");  // chosen again: moves to the top, not duplicated
    EXPECT_EQ(c.HistoryCount(), 10);
    // Each name in the text is followed by a line break, the last one too, so without
    // SkipEmptyParts there would be an eleventh, empty entry.
    const QStringList hist = c.GetFontHistoryText().split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(hist.size(), 10);
    EXPECT_EQ(hist.first(), "FontK");
    EXPECT_EQ(hist.last(), "FontB");
    EXPECT_EQ(c.GetFontName(), "FontK");
    // The chosen fonts stay in the alphabetical list below.
    EXPECT_EQ(c.count(), 14 + 10);
    // Unknown names fall back to Arial.
    c.SetFontName("No Such Font");
    EXPECT_EQ(c.GetFontName(), "Arial");

    TMyFontComboBox restored;
    restored.SetFontItems(items);
    restored.SetUseFontHistory(true);
    restored.SetFontHistoryText("FontC\r\nFontA\r\n");
    // The order survives the restore. Choosing the names one after another would have put FontA on
    // top.
    EXPECT_EQ(restored.GetFontHistoryText(), "FontC\r\nFontA\r\n");
    EXPECT_TRUE(TMyFontComboBox::IsSymbolItem("Dingbats =TS"));
}

TEST(FontComboBox, WithoutHistoryTheSetterDoesNothing)
{
    EnsureApp();
    TMyFontComboBox c;
    c.SetFontItems({"Beta =TA", "Alpha =TA"});
    c.setCurrentIndex(-1);
    c.SetFontName("Beta");
    // Arial is the answer even though the list does not hold it.
    EXPECT_EQ(c.GetFontName(), "Arial");
    EXPECT_EQ(c.HistoryCount(), 0);
}

TEST(JumpTrackBar, ClickInTheGrooveJumpsAndKeepsDragging)
{
    EnsureApp();
    TTobrelTrackBar bar;
    bar.setRange(0, 100);
    bar.resize(300, 30);
    bar.show();
    // The click is aimed by position, so the bar has to be on the screen at its final size first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar, plindertest::kWaitLimitMs));
    const QPoint middle(150, 15);
    QTest::mousePress(&bar, Qt::LeftButton, Qt::NoModifier, middle);
    // Half of 300 pixels stands for half of 0 to 100. The margin of 2 allows for the handle's
    // width and the style's borders.
    EXPECT_NEAR(bar.value(), 50, 2);
    EXPECT_TRUE(bar.isSliderDown());
    // A drag's move names no changed button but lists the left one as held. Position 240 of 300 is
    // about 80, well above the 70 asked for.
    QMouseEvent move(QEvent::MouseMove, QPointF(240, 15), bar.mapToGlobal(QPointF(240, 15)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&bar, &move);
    EXPECT_GT(bar.value(), 70);
    QTest::mouseRelease(&bar, Qt::LeftButton, Qt::NoModifier, QPoint(240, 15));
    EXPECT_FALSE(bar.isSliderDown());
}

}  // namespace

}  // namespace input_controls_test

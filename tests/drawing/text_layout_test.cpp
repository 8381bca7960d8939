// The memo editor's layout: where lines wrap for Latin, CJK and Thai text, runs of blanks kept
// whole, surrogate pairs as one cell, right alignment and justification, and the caret's line
// movement over the layout.
#include <gtest/gtest.h>

#include <string>

#include "drawing/MemoCharFormat.h"
#include "drawing/TextEditModel.h"
#include "drawing/TextLayout.h"
#include "support/qt_app.h"

namespace text_layout_test {

namespace {

TIETextModel Model(const std::u16string& text, uint8_t align = 0)
{
    plindertest::EnsureApp();
    TIETextModel m;
    m.Text = text;
    TIEMemoCharFormat f{};
    memofmt::SetFontName(f, "DejaVu Sans");
    memofmt::SetHeight(f, -14);
    memofmt::SetBackStyle(f, 1);
    memofmt::SetAlignment(f, align);
    m.Reset(f);
    return m;
}

TIETextLayout Lay(const TIETextModel& m, int32_t width)
{
    TIETextLayoutParams p;
    p.Width = width;
    p.Height = 1000;
    TIETextLayout l;
    l.Layout(m, p);
    return l;
}

// The first unit of each row after the first.
std::vector<int32_t> RowStarts(const TIETextLayout& l, int32_t n)
{
    std::vector<int32_t> starts;
    for (int32_t i = 1; i < n; ++i)
        if (l.Cells()[size_t(i)].Row != l.Cells()[size_t(i - 1)].Row)
            starts.push_back(i);
    return starts;
}

}  // namespace

TEST(TextLayout, WrapsByScript)
{
    struct Case {
        const char* name;
        std::u16string text;
        bool (*breakAllowed)(const std::u16string& t, int32_t at);  // every row start must pass
        size_t minRows;
    };
    const auto afterBlank = [](const std::u16string& t, int32_t at) { return t[size_t(at - 1)] == u' '; };
    const auto anywhere = [](const std::u16string&, int32_t) { return true; };
    const Case cases[] = {
        {"latin words at blanks", u"alpha beta gamma delta epsilon zeta eta theta iota kappa", afterBlank, 3},
        {"hyphen", u"well-known long-standing well-known long-standing",
         [](const std::u16string& t, int32_t at) { return t[size_t(at - 1)] == u' ' || t[size_t(at - 1)] == u'-'; }, 3},
        {"chinese anywhere", u"中文字符的换行在任何两个字之间都可以发生这是测试文字中文字符的换行在任何两个字之间都可以发生", anywhere, 3},
        {"thai anywhere", u"ภาษาไทยไม่มีการเว้นวรรคระหว่างคำภาษาไทยไม่มีการเว้นวรรค", anywhere, 3},
        {"a word longer than the line", u"abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz", anywhere, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TIETextModel m = Model(c.text);
        const TIETextLayout l = Lay(m, 120);
        const std::vector<int32_t> starts = RowStarts(l, m.Length());
        EXPECT_GE(starts.size() + 1, c.minRows);
        for (int32_t at : starts)
            EXPECT_TRUE(c.breakAllowed(c.text, at)) << "row starts at " << at;
        // Nothing reaches past the usable width.
        const int32_t right = 120 - l.MarginX();
        for (int32_t i = 0; i < m.Length(); ++i)
            if (c.text[size_t(i)] != u' ') {
                EXPECT_LE(l.Cells()[size_t(i)].X + l.Cells()[size_t(i)].Width, right + l.MarginX()) << i;
            }
    }
    // CJK and Thai after a Latin word fill the rest of its line: they are not one long word.
    for (const std::u16string& text : {std::u16string(u"hello 中文字符的换行在任何两个字之间都可以发生这是测试"),
                                      std::u16string(u"hello ภาษาไทยไม่มีการเว้นวรรคระหว่างคำภาษาไทย")}) {
        const TIETextModel m = Model(text);
        const std::vector<int32_t> starts = RowStarts(Lay(m, 120), m.Length());
        ASSERT_FALSE(starts.empty());
        EXPECT_GT(starts[0], 6);
    }
}

TEST(TextLayout, BlankRunsAndSurrogatePairs)
{
    // A run of blanks neither breaks inside nor collapses: each blank has its width.
    const std::u16string text = u"aaaa bbbb cccc     dddd eeee ffff";
    const TIETextModel m = Model(text);
    const TIETextLayout l = Lay(m, 90);
    for (int32_t at : RowStarts(l, m.Length())) {
        EXPECT_NE(text[size_t(at)], u' ') << at;   // no row starts inside the run but its rest
        if (at > 0 && at < 19 && at > 14)
            ADD_FAILURE() << "the run breaks at " << at;
    }
    for (int32_t i = 14; i < 19; ++i)
        EXPECT_GT(l.Cells()[size_t(i)].Width, 0) << i;

    // A pair: one cell at the trailing unit, none for the leading one.
    const TIETextModel s = Model(u"a\U0001F600b");
    const TIETextLayout sl = Lay(s, 400);
    EXPECT_EQ(sl.Cells()[1].Width, 0);
    EXPECT_GT(sl.Cells()[2].Width, 0);
    EXPECT_EQ(sl.Cells()[1].X, sl.Cells()[2].X);
    EXPECT_EQ(sl.Cells()[3].X, sl.Cells()[2].X + sl.Cells()[2].Width);
}

TEST(TextLayout, AlignmentAndJustification)
{
    const std::u16string text = u"one two three four five six seven eight nine ten";
    const TIETextModel left = Model(text, 0), right = Model(text, 1), justified = Model(text, 3);
    const int32_t width = 150;
    const TIETextLayout ll = Lay(left, width), rl = Lay(right, width), jl = Lay(justified, width);
    const int32_t lineX = ll.MarginX() + 2, usable = width - 2 * ll.MarginX();
    const std::vector<int32_t> starts = RowStarts(jl, justified.Length());
    ASSERT_GE(starts.size(), 2u);
    EXPECT_EQ(RowStarts(ll, left.Length()), starts);  // alignment does not move the breaks

    // Right: every row's last visible character ends at the right edge.
    const int32_t lastOfFirst = starts[0] - 2;  // before the blank at the break
    EXPECT_EQ(rl.Cells()[size_t(lastOfFirst)].X + rl.Cells()[size_t(lastOfFirst)].Width + rl.Cells()[size_t(lastOfFirst) + 1].Width,
              lineX + usable - 1);
    // Justified: a row other than the last is stretched to about the usable width; the last
    // row stays as left alignment puts it.
    const TIETextCell& j = jl.Cells()[size_t(starts[0] - 1)];
    EXPECT_GT(j.X, ll.Cells()[size_t(starts[0] - 1)].X);
    EXPECT_NEAR(j.X + j.Width, lineX + usable, j.Width + 2);
    for (int32_t i = starts.back(); i < justified.Length(); ++i)
        EXPECT_EQ(jl.Cells()[size_t(i)].X, ll.Cells()[size_t(i)].X) << i;
    EXPECT_EQ(jl.Cells()[0].X, lineX);
}

TEST(TextLayout, CaretOverLines)
{
    TIETextModel m = Model(u"alpha beta gamma delta epsilon");
    const TIETextLayout l = Lay(m, 100);
    const std::vector<int32_t> starts = RowStarts(l, m.Length());
    ASSERT_GE(starts.size(), 1u);
    bool atEnd = false;
    // End from a row's start goes after its last character, before the next row's first.
    EXPECT_EQ(l.LineEnd(m, 1, atEnd), starts[0]);
    EXPECT_TRUE(atEnd);
    EXPECT_EQ(l.LineStart(starts[0] + 2), starts[0]);
    // Down keeps the column: from the first character to the next row's first.
    EXPECT_EQ(l.RowAbove(0, true, atEnd), starts[0]);
    EXPECT_EQ(l.RowAbove(starts[0], false, atEnd), 0);
    // A click left of a character's middle puts the caret before it.
    const TIETextCell& c = l.Cells()[2];
    EXPECT_EQ(l.CaretAtPoint(m, QPoint(c.X + 1, c.Y + 2), atEnd), 2);
    EXPECT_EQ(l.CaretAtPoint(m, QPoint(c.X + c.Width - 1, c.Y + 2), atEnd), 3);
}

}  // namespace text_layout_test

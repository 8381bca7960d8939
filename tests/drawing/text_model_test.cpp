// The memo editor's text model: typing and deleting with surrogate pairs, caret and word
// movement, shift selection, format commands and the clipboard's text and format block,
// including blocks from other programs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "drawing/MemoCharFormat.h"
#include "drawing/TextEditModel.h"

namespace text_model_test {

namespace {

TIEMemoCharFormat Format(const char* face, int32_t height, uint8_t style = 0)
{
    TIEMemoCharFormat f{};
    memofmt::SetFontName(f, face);
    memofmt::SetHeight(f, height);
    memofmt::SetStyle(f, style);
    memofmt::SetBackStyle(f, 1);
    return f;
}

TIETextModel Model(const std::u16string& text, int32_t caret = 0)
{
    TIETextModel m;
    m.Text = text;
    m.Reset(Format("Arial", -12));
    m.Caret = m.Anchor = caret;
    return m;
}

const std::u16string kSmile = u"\U0001F600";  // one character, two units

}  // namespace

TEST(TextModel, EditsAndSurrogatePairs)
{
    struct Case {
        const char* name;
        std::u16string text;
        int32_t caret;
        void (*edit)(TIETextModel&);
        std::u16string result;
        int32_t caretAfter;
    };
    const Case cases[] = {
        {"typing", u"ab", 1, [](TIETextModel& m) { m.TypeChar(u'X'); }, u"aXb", 2},
        {"control codes insert nothing", u"ab", 1, [](TIETextModel& m) { m.TypeChar(9), m.TypeChar(127); }, u"ab", 1},
        {"enter inserts a line feed", u"ab", 1, [](TIETextModel& m) { m.InsertLineBreak(); }, u"a\nb", 2},
        {"backspace", u"abc", 2, [](TIETextModel& m) { m.Backspace(); }, u"ac", 1},
        {"backspace at the start", u"abc", 0, [](TIETextModel& m) { m.Backspace(); }, u"abc", 0},
        {"delete at the end", u"abc", 3, [](TIETextModel& m) { m.DeleteForward(); }, u"abc", 3},
        {"backspace takes a pair whole", u"a" + kSmile + u"b", 3, [](TIETextModel& m) { m.Backspace(); }, u"ab", 1},
        {"delete takes a pair whole", u"a" + kSmile + u"b", 1, [](TIETextModel& m) { m.DeleteForward(); }, u"ab", 1},
        {"typing replaces the selection", u"abcd", 0,
         [](TIETextModel& m) { m.SelStart = 1, m.SelEnd = 3, m.TypeChar(u'Z'); }, u"aZd", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TIETextModel m = Model(c.text, c.caret);
        c.edit(m);
        EXPECT_EQ(m.Text, c.result);
        EXPECT_EQ(m.Caret, c.caretAfter);
        EXPECT_EQ(m.Attr.size(), m.Text.size());
    }
    // The caret crosses a pair as one character and never stops inside it.
    TIETextModel m = Model(u"a" + kSmile + u"b", 1);
    EXPECT_EQ(m.CharRight(1), 3);
    EXPECT_EQ(m.CharLeft(3), 1);
    m.MoveCaret(2, false);
    EXPECT_EQ(m.Caret, 1);
}

TEST(TextModel, WordMovementAndSelection)
{
    const std::u16string text = u"one two, three\n  four";
    struct Case {
        int32_t from;
        bool right;
        int32_t to;
    };
    const Case cases[] = {
        {4, true, 7},    // from the start of "two" to its end
        {5, false, 4},   // from inside "two" to its first character
        {4, false, 0},   // from the start of a word to the previous word's start
        {9, true, 14},   // over the blank into "three", to its end
        {18, false, 17},  // from inside "four" to its first character
        {17, false, 17},  // at the start of a line's first word the movement stops on that line
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        TIETextModel m = Model(text);
        EXPECT_EQ(c.right ? m.WordRight(c.from) : m.WordLeft(c.from), c.to);
    }
    // Shift extends the selection from where the caret was, either way; without it, it clears.
    TIETextModel m = Model(text, 4);
    m.MoveCaret(7, true);
    EXPECT_EQ(std::make_pair(m.SelStart, m.SelEnd), std::make_pair(4, 7));
    m.MoveCaret(14, true);
    EXPECT_EQ(std::make_pair(m.SelStart, m.SelEnd), std::make_pair(4, 14));
    m.MoveCaret(2, true);
    EXPECT_EQ(std::make_pair(m.SelStart, m.SelEnd), std::make_pair(2, 14));
    m.MoveCaret(3, false);
    EXPECT_FALSE(m.HasSelection());
    m.SelectAll();
    EXPECT_EQ(std::make_pair(m.SelStart, m.SelEnd), std::make_pair(0, m.Length()));
}

TEST(TextModel, FormatCommands)
{
    TIETextModel m = Model(u"hello world", 0);
    m.SelStart = 0;
    m.SelEnd = 5;
    m.Caret = 5;
    m.ToggleStyle(0);
    EXPECT_EQ(memofmt::Style(m.FormatOf(0)), memofmt::kBold);
    EXPECT_EQ(memofmt::Style(m.FormatOf(4)), memofmt::kBold);
    EXPECT_EQ(memofmt::Style(m.FormatOf(5)), 0);
    EXPECT_EQ(memofmt::Style(m.Current), memofmt::kBold);  // the format before the caret

    // Heights grow and shrink in magnitude; 0 is never a height.
    struct Size {
        int32_t from;
        bool grow;
        int32_t to;
    };
    for (const Size& s : {Size{-12, true, -13}, Size{-12, false, -11}, Size{1, false, 1}, Size{-1, false, 1},
                          Size{12, true, 13}}) {
        TIETextModel n = Model(u"");
        memofmt::SetHeight(n.Current, s.from);
        s.grow ? n.GrowFont() : n.ShrinkFont();
        EXPECT_EQ(memofmt::Height(n.Current), s.to) << s.from << (s.grow ? " grown" : " shrunk");
    }

    // Alignment covers the caret's paragraph only.
    TIETextModel p = Model(u"ab\ncd\nef", 4);
    p.SetParagraphAlignment(3);
    EXPECT_EQ(memofmt::Alignment(p.FormatOf(1)), 0);
    EXPECT_EQ(memofmt::Alignment(p.FormatOf(3)), 3);
    EXPECT_EQ(memofmt::Alignment(p.FormatOf(4)), 3);
    EXPECT_EQ(memofmt::Alignment(p.FormatOf(6)), 0);

    // Equal formats share one record; unused records go on purge, indexes follow.
    EXPECT_EQ(p.Attr[3], p.Attr[4]);
    p.PurgeFormats();
    EXPECT_EQ(p.Formats.size(), 2u);
    EXPECT_EQ(memofmt::Alignment(p.FormatOf(3)), 3);
    EXPECT_EQ(memofmt::Alignment(p.FormatOf(0)), 0);
}

TEST(TextModel, ClipboardTextAndFormatBlock)
{
    TIETextModel m = Model(u"ab\ncd", 0);
    m.SelStart = 1;
    m.SelEnd = 4;
    m.ToggleStyle(1);
    EXPECT_EQ(m.SelectedTextForClipboard(), u"b\r\nc");
    const std::vector<uint8_t> block = m.SelectedFormatBlock();
    ASSERT_EQ(block.size(), 3u * 280);

    // Pasted: CR dropped, each unit its record, units past the records the last one's format.
    TIETextModel t = Model(u"", 0);
    t.Paste(u"b\r\ncXY", block.data(), block.size());
    EXPECT_EQ(t.Text, u"b\ncXY");
    for (int32_t i = 0; i < t.Length(); ++i)
        EXPECT_EQ(memofmt::Style(t.FormatOf(i)), memofmt::kItalic) << i;

    // A block of another size is ignored; hostile records are made safe.
    TIETextModel u = Model(u"", 0);
    const TIEMemoCharFormat before = u.Current;
    u.Paste(u"xy", block.data(), block.size() - 1);
    EXPECT_TRUE(memofmt::Same(u.FormatOf(0), before));
    std::vector<uint8_t> hostile(280, 0xFF);
    hostile[4] = 5;
    TIETextModel h = Model(u"", 0);
    h.Paste(u"z", hostile.data(), hostile.size());
    const TIEMemoCharFormat& f = h.FormatOf(0);
    EXPECT_EQ(memofmt::Height(f), -1);
    EXPECT_LE(memofmt::BackStyle(f), 1);
    EXPECT_LE(memofmt::Alignment(f), 3);
    EXPECT_EQ(memofmt::FontName(f).size(), 5u);
    TIEMemoCharFormat giant{};
    memofmt::SetHeight(giant, 2000000000);
    TIETextModel g = Model(u"", 0);
    g.Paste(u"z", giant.data(), giant.size());
    EXPECT_EQ(memofmt::Height(g.FormatOf(0)), memofmt::kMaxFontHeight);
}

}  // namespace text_model_test

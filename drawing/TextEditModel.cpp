/*
 * Holds the text as UTF-16 units with a parallel list, Attr, that gives each unit an index into
 * the shared table Formats. Insertions and deletions change Text and Attr together, so they stay
 * equally long, and edits report the first touched index through MarkStale. Current is the format
 * the next typed unit gets; it is refreshed from the text as the caret moves. Selections run from
 * SelStart up to but not including SelEnd. Unused table records stay until PurgeFormats, so
 * indexes remain valid during editing.
 */
#include "drawing/TextEditModel.h"

#include <algorithm>
#include <cstring>

#include "drawing/MemoCharFormat.h"

// Hyphen and underscore are not delimiters, so "well-known" counts as one word.
bool IEIsWordDelimiter(char16_t u)
{
    if (u < 33)
        return true;
    switch (u) {
    case u'.': case u',': case u'<': case u'>': case u'[': case u']': case u'(': case u')': case u'{':
    case u'}': case u'\\': case u'/': case u'!': case u'?': case u':': case u';': case u'*': case u'"':
    case u'\'':
        return true;
    default:
        return false;
    }
}

// False for the hyphen and for Thai, Hangul, kana, CJK ideographs and the full-width forms; true
// for everything else, surrogate halves included.
bool IEUnitJoins(char16_t u)
{
    if (u == u'-')
        return false;
    const auto in = [u](char16_t a, char16_t b) { return u >= a && u <= b; };
    return !(in(0x0E00, 0x0E7F) || in(0x1100, 0x11FF) || in(0x3000, 0x30FF) || in(0x3130, 0x318F) ||
             in(0x3400, 0x4DBF) || in(0x4E00, 0x9FFF) || in(0xAC00, 0xD7A3) || in(0xFF00, 0xFFEF));
}

// Makes lent text and formats consistent: an index list of the wrong length is zeroed, and indexes
// outside the table become 0. Empty text may leave the table empty, in which case FormatOf answers
// with Current.
void TIETextModel::Reset(const TIEMemoCharFormat& fallback)
{
    Caret = SelStart = SelEnd = Anchor = 0;
    AtLineEnd = false;
    const size_t n = Text.size();
    if (Attr.size() != n)
        Attr.assign(n, 0);
    if (Formats.empty() && n > 0) {
        Formats.push_back(fallback);
        memofmt::SetUsage(Formats.back(), int32_t(n));
        std::fill(Attr.begin(), Attr.end(), 0);
    }
    for (int32_t& a : Attr)
        if (a < 0 || a >= int32_t(Formats.size()))
            a = 0;
    Current = n > 0 ? FormatOf(0) : fallback;
    memofmt::SetUsage(Current, 0);
    StaleFrom = 0;
}

// The reference points into Formats or to Current. StoreFormat can append and so move the table,
// which is why callers that change a format work on a copy.
const TIEMemoCharFormat& TIETextModel::FormatOf(int32_t index) const
{
    if (index < 0 || index >= Length() || Formats.empty())
        return Current;
    const int32_t a = Attr[size_t(index)];
    return a >= 0 && a < int32_t(Formats.size()) ? Formats[size_t(a)] : Current;
}

// Equal formats share one record; a new one is appended only when none matches. The index must
// already exist in Attr.
void TIETextModel::StoreFormat(int32_t index, const TIEMemoCharFormat& format)
{
    auto it = std::find_if(Formats.begin(), Formats.end(),
                           [&](const TIEMemoCharFormat& f) { return memofmt::Same(f, format); });
    if (it == Formats.end()) {
        Formats.push_back(format);
        // The copy may carry a count from elsewhere, so it starts at 0 before this use is added.
        // The iterator is fetched again because appending can invalidate it.
        memofmt::SetUsage(Formats.back(), 0);
        it = Formats.end() - 1;
    }
    memofmt::SetUsage(*it, memofmt::Usage(*it) + 1);
    Attr[size_t(index)] = int32_t(it - Formats.begin());
}

// Leaves the selection alone, so callers delete it first. The 0 put into Attr is a placeholder
// that StoreFormat overwrites.
void TIETextModel::InsertUnit(char16_t unit)
{
    Text.insert(Text.begin() + Caret, unit);
    Attr.insert(Attr.begin() + Caret, 0);
    StoreFormat(Caret, Current);
    MarkStale(Caret);
    ++Caret;
    Anchor = Caret;
    AtLineEnd = false;
}

// Moves neither caret nor selection; that is left to the callers. A record whose count drops to 0
// stays in the table.
void TIETextModel::DeleteUnit(int32_t index)
{
    if (index < 0 || index >= Length())
        return;
    const int32_t a = Attr[size_t(index)];
    if (a >= 0 && a < int32_t(Formats.size()))
        memofmt::SetUsage(Formats[size_t(a)], std::max(0, memofmt::Usage(Formats[size_t(a)]) - 1));
    Text.erase(Text.begin() + index);
    Attr.erase(Attr.begin() + index);
    MarkStale(index);
}

void TIETextModel::DeleteSelection()
{
    if (!HasSelection())
        return;
    // Runs backwards so that the indexes still to be deleted do not shift: a selection from 2 to 5
    // removes 4, 3 and 2.
    for (int32_t i = std::min(SelEnd, Length()) - 1; i >= SelStart; --i)
        DeleteUnit(i);
    Caret = Anchor = std::min(SelStart, Length());
    ClearSelection();
}

// Control characters are refused before the selection is deleted, so Tab or Esc cannot wipe it.
bool TIETextModel::TypeChar(char16_t unit)
{
    if (unit < 32 || unit == 127)
        return false;
    DeleteSelection();
    InsertUnit(unit);
    return true;
}

void TIETextModel::Backspace()
{
    if (HasSelection()) {
        DeleteSelection();
        return;
    }
    if (Caret <= 0)
        return;
    // CharLeft steps over a whole surrogate pair, so one Backspace never leaves half a character.
    const int32_t from = CharLeft(Caret);
    for (int32_t i = Caret - 1; i >= from; --i)
        DeleteUnit(i);
    Caret = Anchor = from;
    AtLineEnd = false;
}

void TIETextModel::DeleteForward()
{
    if (HasSelection()) {
        DeleteSelection();
        return;
    }
    // At the end of the text CharRight returns the caret itself, and the loop does nothing.
    const int32_t to = CharRight(Caret);
    for (int32_t i = to - 1; i >= Caret; --i)
        DeleteUnit(i);
}

// With a surrogate pair at 1 and 2, going left from 3 gives 1, and CharRight from 1 gives 3.
int32_t TIETextModel::CharLeft(int32_t from) const
{
    if (from <= 0)
        return 0;
    int32_t i = from - 1;
    if (i > 0 && IEIsTrailSurrogate(Text[size_t(i)]) && IEIsLeadSurrogate(Text[size_t(i - 1)]))
        --i;
    return i;
}

int32_t TIETextModel::CharRight(int32_t from) const
{
    if (from >= Length())
        return Length();
    int32_t i = from + 1;
    if (i < Length() && IEIsLeadSurrogate(Text[size_t(from)]) && IEIsTrailSurrogate(Text[size_t(i)]))
        ++i;
    return i;
}

int32_t TIETextModel::OffTrailingSurrogate(int32_t index) const
{
    if (index > 0 && index < Length() && IEIsTrailSurrogate(Text[size_t(index)]) &&
        IEIsLeadSurrogate(Text[size_t(index - 1)]))
        return index - 1;
    return index;
}

// Finds the start of the word before from: in "one two", 5 gives 4. The result is at most the last
// unit's index, not the length.
int32_t TIETextModel::WordLeft(int32_t from) const
{
    const int32_t n = Length();
    if (n == 0)
        return 0;
    auto at = [&](int32_t i) { return Text[size_t(i)]; };
    int32_t i = std::max(from - 1, 0);
    while (i > 0 && at(i) < 33) {
        // In "ab", a line feed, two spaces and "cd", going left from 5 reaches the line feed at 2,
        // then runs forward over the blanks and returns 5.
        if (at(i) == u'\n') {
            // The word movement stops at the start of the line it came from.
            while (i + 1 < n && at(i + 1) < 33)
                ++i;
            return std::clamp(i + 1, 0, n - 1);
        }
        --i;
    }
    while (i > 0 && !IEIsWordDelimiter(at(i)))
        --i;
    // The loop above stops on a delimiter or at index 0; only the delimiter has to be stepped
    // over.
    if (IEIsWordDelimiter(at(i)))
        ++i;
    return std::clamp(i, 0, n - 1);
}

// Skips delimiters, then the word, and so lands behind its last letter: in "one two", 0 gives 3.
int32_t TIETextModel::WordRight(int32_t from) const
{
    const int32_t n = Length();
    if (n == 0)
        return 0;
    int32_t i = from;
    while (i < n && IEIsWordDelimiter(Text[size_t(i)]))
        ++i;
    while (i < n && !IEIsWordDelimiter(Text[size_t(i)]))
        ++i;
    return std::clamp(i, 0, n - 1);
}

void TIETextModel::MoveCaret(int32_t index, bool shift)
{
    const int32_t old = Caret;
    // Clamping allows any index from callers, and a position inside a surrogate pair moves to its
    // start.
    const int32_t now = OffTrailingSurrogate(std::clamp(index, 0, Length()));
    if (now != old) {
        Caret = now;
        TakeFormatAtCaret();
    }
    if (shift) {
        // A SelEnd of 0 stands for no selection. Otherwise the side the caret passes moves: with 3
        // to 6 selected and the caret at 6, a move to 8 gives 3 to 8; with the caret at 3, a move
        // to 4 gives 4 to 6.
        if (SelEnd != 0) {
            if (now > old) {
                if (SelEnd < now)
                    SelEnd = now;
                else
                    SelStart = now;
            } else {
                if (now < SelStart)
                    SelStart = now;
                else
                    SelEnd = now;
            }
        } else {
            SelStart = old;
            SelEnd = now;
        }
        // A new selection made leftwards, say from 5 to 3, arrives reversed and is put in order
        // here.
        if (SelEnd < SelStart)
            std::swap(SelStart, SelEnd);
    } else {
        ClearSelection();
    }
    Anchor = Caret;
}

void TIETextModel::SelectAll()
{
    SelStart = 0;
    SelEnd = Length();
}

// Takes the unit before the caret, so typing continues its look; at index 0 the first unit serves.
// Empty text keeps Current.
void TIETextModel::TakeFormatAtCaret()
{
    if (Text.empty())
        return;
    Current = FormatOf(Caret > 0 ? Caret - 1 : 0);
    memofmt::SetUsage(Current, 0);
}

void TIETextModel::ToggleStyle(int32_t style)
{
    const uint8_t bit = style == 0 ? memofmt::kBold : style == 1 ? memofmt::kItalic : memofmt::kUnderline;
    if (!HasSelection()) {
        memofmt::SetStyle(Current, memofmt::Style(Current) ^ bit);
        return;
    }
    // The first selected unit decides: its style with the bit flipped goes to the whole selection.
    // It is read before the loop, which changes that unit.
    const uint8_t wanted = memofmt::Style(FormatOf(SelStart)) ^ bit;
    for (int32_t i = SelStart; i < std::min(SelEnd, Length()); ++i) {
        TIEMemoCharFormat f = FormatOf(i);
        memofmt::SetStyle(f, wanted);
        StoreFormat(i, f);
    }
    MarkStale(SelStart);
    TakeFormatAtCaret();
}

// Each unit steps from its own height, so mixed sizes stay mixed. With direction 1, -12 becomes
// -13 and 12 becomes 13; a height of 1 shrunk to 0 is stored as 1.
void TIETextModel::ResizeFont(int32_t direction)
{
    auto step = [direction](TIEMemoCharFormat& f) {
        int32_t h = memofmt::Height(f);
        // Grows away from zero in magnitude whatever the sign; 0 is no height.
        h = h < 0 ? h - direction : h + direction;
        h = std::clamp(h, -memofmt::kMaxFontHeight, memofmt::kMaxFontHeight);
        memofmt::SetHeight(f, h == 0 ? 1 : h);
    };
    if (HasSelection()) {
        for (int32_t i = SelStart; i < std::min(SelEnd, Length()); ++i) {
            TIEMemoCharFormat f = FormatOf(i);
            step(f);
            StoreFormat(i, f);
        }
        MarkStale(SelStart);
    }
    step(Current);
}

// The selector what takes 1 for the name, 2 for height, 3 for style, 4 for colour, and 0 or 5 for
// all four; other values change nothing. Alignment is not touched.
void TIETextModel::ApplyFont(const TIEMemoCharFormat& source, int32_t what)
{
    auto apply = [&](TIEMemoCharFormat& f) {
        if (what == 0 || what == 5 || what == 1)
            memofmt::SetFontName(f, memofmt::FontName(source));
        if (what == 0 || what == 5 || what == 2)
            memofmt::SetHeight(f, memofmt::Height(source));
        if (what == 0 || what == 5 || what == 3)
            memofmt::SetStyle(f, memofmt::Style(source));
        if (what == 0 || what == 5 || what == 4)
            memofmt::SetColor(f, memofmt::Color(source));
    };
    if (what < 0 || what > 5)
        return;
    if (HasSelection()) {
        for (int32_t i = SelStart; i < std::min(SelEnd, Length()); ++i) {
            TIEMemoCharFormat f = FormatOf(i);
            apply(f);
            StoreFormat(i, f);
        }
        MarkStale(SelStart);
    }
    apply(Current);
}

// Works on the paragraph around the caret, whatever is selected, and leaves the closing line
// feed's format alone. In an empty paragraph only Current changes.
void TIETextModel::SetParagraphAlignment(uint8_t value)
{
    int32_t from = std::min(Caret, Length());
    while (from > 0 && Text[size_t(from - 1)] != u'\n')
        --from;
    int32_t to = std::min(Caret, Length());
    while (to < Length() && Text[size_t(to)] != u'\n')
        ++to;
    for (int32_t i = from; i < to; ++i) {
        TIEMemoCharFormat f = FormatOf(i);
        memofmt::SetAlignment(f, value);
        StoreFormat(i, f);
    }
    MarkStale(from);
    memofmt::SetAlignment(Current, value);
}

// At the selection's start its first unit answers, further inside Current does, and from the last
// selected unit onwards that unit does.
TIEMemoCharFormat TIETextModel::SelectionFormat() const
{
    if (!HasSelection())
        return Current;
    if (Caret <= SelStart)
        return FormatOf(SelStart);
    if (Caret < SelEnd - 1)
        return Current;
    return FormatOf(SelEnd - 1);
}

// Recounts usage from Attr rather than relying on the running counts, then drops unused records.
// References into Formats are invalid afterwards.
void TIETextModel::PurgeFormats()
{
    for (TIEMemoCharFormat& f : Formats)
        memofmt::SetUsage(f, 0);
    for (int32_t a : Attr)
        if (a >= 0 && a < int32_t(Formats.size()))
            memofmt::SetUsage(Formats[size_t(a)], memofmt::Usage(Formats[size_t(a)]) + 1);
    std::vector<int32_t> renumber(Formats.size(), 0);
    std::vector<TIEMemoCharFormat> kept;
    for (size_t i = 0; i < Formats.size(); ++i) {
        // The new number is the count of records kept so far: usages 2, 0 and 3 give 0, 1 and 1,
        // so units that pointed to 2 now point to 1.
        renumber[i] = int32_t(kept.size());
        if (memofmt::Usage(Formats[i]) > 0)
            kept.push_back(Formats[i]);
    }
    for (int32_t& a : Attr)
        a = a >= 0 && a < int32_t(renumber.size()) ? renumber[size_t(a)] : 0;
    Formats = std::move(kept);
}

std::u16string TIETextModel::SelectedTextForClipboard() const
{
    std::u16string out;
    for (int32_t i = SelStart; i < std::min(SelEnd, Length()); ++i) {
        if (Text[size_t(i)] == u'\n')
            out += u'\r';
        out += Text[size_t(i)];
    }
    return out;
}

// One record per selected unit, line feeds included; the CR added to the clipboard text has none.
std::vector<uint8_t> TIETextModel::SelectedFormatBlock() const
{
    std::vector<uint8_t> out;
    for (int32_t i = SelStart; i < std::min(SelEnd, Length()); ++i) {
        const TIEMemoCharFormat& f = FormatOf(i);
        out.insert(out.end(), f.begin(), f.end());
    }
    return out;
}

// A block whose size is no multiple of 280 is ignored, and the text takes the current format. CRs
// are skipped before counting, which keeps records and units in step.
void TIETextModel::Paste(const std::u16string& text, const uint8_t* block, size_t blockSize)
{
    const size_t records = block && blockSize % 280 == 0 ? blockSize / 280 : 0;
    size_t inserted = 0;
    for (char16_t u : text) {
        if (u == u'\r')
            continue;
        ++inserted;
        // Text longer than the block continues in the format of the last record, since that
        // remains Current.
        if (records > 0 && inserted <= records) {
            TIEMemoCharFormat f;
            std::memcpy(f.data(), block + (inserted - 1) * 280, 280);
            memofmt::Sanitize(f);
            memofmt::SetUsage(f, 0);
            Current = f;
        }
        InsertUnit(u);
    }
}

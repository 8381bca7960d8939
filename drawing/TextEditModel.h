// The text of the in-place memo editor without its window: UTF-16 units with one format index
// per character into a shared list of 280-byte format records, the caret and the selection, and
// every edit that needs no layout (typing, deleting, caret and word movement, format commands,
// the clipboard's text and format block). A leading and trailing surrogate are one character to
// the caret and to deletion. The layout and the window build on it (TextLayout.h,
// TextEditControl.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "drawing/VectorObject.h"

class TIETextModel {
public:
    std::u16string Text;                     // LF breaks lines; CR never stands in it
    std::vector<int32_t> Attr;               // format index of each unit
    std::vector<TIEMemoCharFormat> Formats;  // shared records, UsageCount counting their units
    TIEMemoCharFormat Current{};             // what the next typed or pasted unit gets

    int32_t Caret = 0;
    int32_t SelStart = 0, SelEnd = 0;  // start < end: units start .. end - 1 selected
    int32_t Anchor = 0;
    bool AtLineEnd = false;
    // Index of the first unit whose layout is stale since the last layout; Length() when none.
    int32_t StaleFrom = 0;

    int32_t Length() const { return int32_t(Text.size()); }
    bool HasSelection() const { return SelStart < SelEnd; }

    // Takes freshly lent text and formats: caret and selection cleared, an attribute per unit,
    // a format list with one record of fallback when none was lent and the text is not empty,
    // the current format from the first character (fallback for an empty text).
    void Reset(const TIEMemoCharFormat& fallback);

    // ---- Edits ----
    void InsertUnit(char16_t unit);
    void DeleteUnit(int32_t index);
    void DeleteSelection();
    // A typed character: codes below 32 and DEL insert nothing. True when it was inserted.
    bool TypeChar(char16_t unit);
    void Backspace();
    void DeleteForward();
    void InsertLineBreak() { DeleteSelection(), InsertUnit(u'\n'); }

    // ---- Caret ----
    // Moves the caret from where it is to index; the selection follows with shift, else clears.
    void MoveCaret(int32_t index, bool shift);
    int32_t CharLeft(int32_t from) const;
    int32_t CharRight(int32_t from) const;
    int32_t WordLeft(int32_t from) const;
    int32_t WordRight(int32_t from) const;
    void SelectAll();
    void ClearSelection() { SelStart = SelEnd = 0; }
    // The current format := the format of the unit before the caret (the first one at 0).
    void TakeFormatAtCaret();
    // A caret on a trailing surrogate moves back onto its pair.
    int32_t OffTrailingSurrogate(int32_t index) const;

    // ---- Formats ----
    // Stores format for unit index: an equal record is shared, else a copy appended.
    void StoreFormat(int32_t index, const TIEMemoCharFormat& format);
    const TIEMemoCharFormat& FormatOf(int32_t index) const;
    void ToggleStyle(int32_t style);  // 0 bold, 1 italic, 2 underline
    void GrowFont() { ResizeFont(+1); }
    void ShrinkFont() { ResizeFont(-1); }
    // what: 0 or 5 everything, 1 name, 2 height, 3 style, 4 colour.
    void ApplyFont(const TIEMemoCharFormat& source, int32_t what);
    void SetParagraphAlignment(uint8_t value);
    // The format a style window shows for the caret or selection.
    TIEMemoCharFormat SelectionFormat() const;
    // Drops records no unit uses and renumbers the rest (usage recounted first).
    void PurgeFormats();

    // ---- Clipboard ----
    // The selected text with every LF written as CR LF.
    std::u16string SelectedTextForClipboard() const;
    // The selected units' records, 280 bytes each in text order.
    std::vector<uint8_t> SelectedFormatBlock() const;
    // Inserts text at the caret (CR dropped); the i-th inserted unit takes the i-th record of
    // block when there is one, the last record after them. A block whose size is not a multiple
    // of 280 is ignored; records from it are made safe first.
    void Paste(const std::u16string& text, const uint8_t* block, size_t blockSize);

private:
    void ResizeFont(int32_t direction);
    void MarkStale(int32_t from) { StaleFrom = std::min(StaleFrom, from); }
};

// Word delimiters of the caret's word movement, and the units that allow a line break beside
// them (CJK, Hangul, Thai and the hyphen).
bool IEIsWordDelimiter(char16_t unit);
bool IEUnitJoins(char16_t unit);
inline bool IEIsLeadSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
inline bool IEIsTrailSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Lays out and paints the text of a memo editor model: one cell per unit (a surrogate pair
// measured at its trailing unit), lines wrapped at blanks, hyphens and between CJK, Hangul and
// Thai characters (in the middle of a word only when it is longer than the line), runs of blanks
// kept whole, each line aligned left, right, centred or justified by its last character's
// format, and the caret's place. Layout pixels; Zoom scales what is painted and the cells.
#pragma once

#include <QColor>
#include <QFont>
#include <QPoint>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "drawing/VectorObject.h"

class QPainter;
class TIETextModel;

struct TIETextCell {
    int32_t X = -1, Y = -1;  // -1: not laid out (past the bottom)
    int32_t Width = 0, Height = 0, Leading = 0;
    int32_t Row = 0;
};

struct TIETextRow {
    int32_t Top = 0, Height = 0, Leading = 0, Ascent = 0;  // unzoomed
};

struct TIETextLayoutParams {
    int32_t Width = 0, Height = 0;  // the area, layout pixels
    int32_t LineSpacing = 0;
    int32_t FixedLineHeight = 0;
    bool SingleFormat = false;        // every unit shown with SingleFormatRecord
    TIEMemoCharFormat SingleFormatRecord{};
    uint8_t DefaultAlignment = 0;
    bool CenterVertically = false;
    double Zoom = 1.0;
    double ScreenPpi = 96;
    // The background brush: the selection is drawn in its inverse (RGB(80,80,80) when clear).
    QColor Background = Qt::white;
    bool BackgroundClear = false;
    bool KeepCanvasColors = false;
};

class TIETextLayout {
public:
    // Lays the model's text out in the area; cells for every unit and one past the end.
    void Layout(const TIETextModel& model, const TIETextLayoutParams& params);
    // Paints the laid-out text onto p at (left, top), with the model's selection.
    void Paint(QPainter& p, const TIETextModel& model, const TIETextLayoutParams& params, int32_t left,
               int32_t top);

    const std::vector<TIETextCell>& Cells() const { return fCells; }
    int32_t RowCount() const { return fRows; }
    const std::vector<TIETextRow>& Rows() const { return fRowsInfo; }
    // The characters of the last layout as they stand in it, in UTF-8: a blank for a hard blank
    // or a control character and "\n" at the end of every line, wrapped or broken.
    std::string LaidOutText(const TIETextModel& model) const;
    // Caret position and height, zoomed.
    QPoint CaretPos() const { return fCaretPos; }
    int32_t CaretHeight() const { return fCaretHeight; }
    // Bottom of the lowest row (zoomed), for growing the editor.
    int32_t TextBottom() const { return fBottom; }
    int32_t MarginX() const { return fMarginX; }
    int32_t MarginY() const { return fMarginY; }

    // The caret index for a client point (zoomed pixels): the character of the row above the
    // point whose middle the point has passed.
    int32_t CaretAtPoint(const TIETextModel& model, QPoint point, bool& atLineEnd) const;
    // Line-wise caret movement over the last layout.
    int32_t LineStart(int32_t caret) const;
    int32_t LineEnd(const TIETextModel& model, int32_t caret, bool& atLineEnd) const;
    int32_t RowAbove(int32_t caret, bool down, bool& atLineEnd) const;

    // The Qt font of a format record at scale.
    static QFont FontOf(const TIEMemoCharFormat& f, double scale = 1.0);

private:
    void Place(const TIETextModel& model, const TIETextLayoutParams& params, int32_t startY);
    // The passes of Place, in their order. Widths, heights and leadings of the units into the
    // cells; returns each unit's ascent.
    std::vector<int32_t> MeasureCells(const TIETextModel& model, const TIETextLayoutParams& params);
    // The lines as [start, end) ranges of units; an LF belongs to the line it ends.
    std::vector<std::pair<int32_t, int32_t>> BreakLines(const std::u16string& t, int32_t usable) const;
    // Aligns the cells of each line and returns the rows; y moves past the last row.
    std::vector<TIETextRow> PlaceLines(const TIETextModel& model, const TIETextLayoutParams& params,
                                       const std::vector<std::pair<int32_t, int32_t>>& lines,
                                       const std::vector<int32_t>& ascent, int32_t usable, int32_t lineX,
                                       int32_t& y);
    // The cell one past the end, where the caret stands after the last unit; an empty text or a
    // text that ends with a line break gets a row for it.
    void PlaceEndCell(const TIETextModel& model, const TIETextLayoutParams& params, int32_t usable, int32_t lineX,
                      int32_t startY, int32_t y, std::vector<TIETextRow>& rows);
    // The caret's zoomed position and height, and the bottom of the text.
    void PlaceCaret(const TIETextModel& model, const TIETextLayoutParams& params, const std::vector<TIETextRow>& rows);

    std::vector<TIETextCell> fCells;
    std::vector<TIETextRow> fRowsInfo;
    int32_t fRows = 0;
    QPoint fCaretPos;
    int32_t fCaretHeight = 0;
    int32_t fBottom = 0;
    int32_t fMarginX = 3, fMarginY = 0;
    int32_t fContentHeight = 0;
};

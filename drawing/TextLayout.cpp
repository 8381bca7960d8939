/*
 * Turns a text model into positioned cells and rows, paints them, and answers caret questions from
 * the same cells. Layout runs Place once or twice; Place measures the units, breaks lines, aligns
 * them, adds the end cell and sets the caret, with fCells shared between the passes. The cells are
 * scaled by Zoom as its last step while fRowsInfo stays unzoomed, so Paint multiplies row values
 * by Zoom but takes cell values as they are. Paint and the caret queries index fCells by the
 * model's units, so Layout has to run again after the text changes and before they are called.
 */
#include "drawing/TextLayout.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QString>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

#include "drawing/MemoCharFormat.h"
#include "drawing/TextEditModel.h"

namespace {

QColor FormatColour(TColor c)
{
    // Red is in the lowest byte, then green, then blue, and the bits above these 24 are dropped:
    // 0x0000FF gives pure red, 0xFF0000 pure blue.
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

// A hard blank: a blank that follows another, which neither breaks nor collapses.
bool IsHardBlank(const std::u16string& t, size_t i)
{
    // In "a", blank, blank, "b" the blank at index 1 is an ordinary one and the blank at index 2
    // is hard.
    return t[i] == u' ' && i > 0 && (t[i - 1] == u' ');
}

}  // namespace

// The height's sign is dropped and the size is held at 1 pixel or more, because Qt does not accept
// a pixel size of zero or below. A height of -16 at scale 1.5 gives 24 pixels. Measuring uses
// scale 1 and painting uses Zoom.
QFont TIETextLayout::FontOf(const TIEMemoCharFormat& f, double scale)
{
    QFont font(QString::fromLatin1(memofmt::FontName(f).c_str()));
    const int32_t h = std::max(1, std::abs(memofmt::Height(f)));
    font.setPixelSize(std::max(1, int(std::lround(h * scale))));
    const uint8_t s = memofmt::Style(f);
    font.setBold(s & memofmt::kBold);
    font.setItalic(s & memofmt::kItalic);
    font.setUnderline(s & memofmt::kUnderline);
    font.setStrikeOut(s & memofmt::kStrikeOut);
    return font;
}

void TIETextLayout::Layout(const TIETextModel& model, const TIETextLayoutParams& params)
{
    // Margins grow with the screen's density.
    const double extra = std::max(0.0, (params.ScreenPpi - 96) / 96);
    // At 144 ppi extra is 0.5, so the margins become 3 + 4 = 7 and 3 (2.5 rounds away from zero).
    // At 96 ppi or less they stay 3 and 0.
    fMarginX = 3 + int32_t(std::lround(extra * 8));
    fMarginY = int32_t(std::lround(extra * 5));
    int32_t startY = fMarginY;
    if (params.CenterVertically) {
        // This first pass is run to learn fContentHeight, which is not known until the lines are
        // broken; the second Place rebuilds every cell. With Height 200, content 50 and no margin
        // the text starts at 75. Content too tall for the area keeps the top margin as its start.
        Place(model, params, fMarginY);
        const int32_t h = fContentHeight;
        if (h > 0 && h + fMarginY < params.Height)
            startY = fMarginY + (params.Height - h - fMarginY) / 2;
    }
    Place(model, params, startY);
}

// The order matters: BreakLines needs the widths from MeasureCells, PlaceEndCell needs the
// finished rows and the y after them, and PlaceCaret needs fRows and at least one row, which
// PlaceEndCell guarantees even for an empty text.
void TIETextLayout::Place(const TIETextModel& model, const TIETextLayoutParams& params, int32_t startY)
{
    const int32_t n = int32_t(model.Text.size());
    fCells.assign(size_t(n) + 1, TIETextCell{});
    const int32_t usable = params.Width - 2 * fMarginX;
    const int32_t lineX = fMarginX + 2;

    const std::vector<int32_t> ascent = MeasureCells(model, params);
    int32_t y = startY;
    std::vector<TIETextRow> rows = PlaceLines(model, params, BreakLines(model.Text, usable), ascent, usable, lineX, y);
    PlaceEndCell(model, params, usable, lineX, startY, y, rows);
    fRows = int32_t(rows.size());
    // Measured after the end cell has its row, so an empty last line counts towards the height,
    // while the LineSpacing after the last row does not.
    fContentHeight = rows.empty() ? 0 : rows.back().Top + rows.back().Height - startY;
    PlaceCaret(model, params, rows);
    fRowsInfo.assign(rows.begin(), rows.end());
    const double z = params.Zoom;
    // Has to come after PlaceCaret, which reads unzoomed cells and applies Zoom itself; scaling
    // earlier would apply it twice to the caret.
    if (z != 1.0)
        for (TIETextCell& c : fCells) {
            c.X = int32_t(std::lround(c.X * z));
            c.Y = int32_t(std::lround(c.Y * z));
            c.Width = int32_t(std::lround(c.Width * z));
            c.Height = int32_t(std::lround(c.Height * z));
        }
}

// Fills the cells at scale 1, whatever Zoom is, so zooming does not change where lines break. The
// ascents are returned separately because a cell has no field for them; PlaceLines takes the
// largest of each line as its baseline.
std::vector<int32_t> TIETextLayout::MeasureCells(const TIETextModel& model, const TIETextLayoutParams& params)
{
    const std::u16string& t = model.Text;
    const int32_t n = int32_t(t.size());
    // One metrics object per format.
    std::map<int32_t, std::unique_ptr<QFontMetricsF>> metrics;
    auto formatOf = [&](int32_t i) -> const TIEMemoCharFormat& {
        return params.SingleFormat ? params.SingleFormatRecord : model.FormatOf(i);
    };
    auto metricsOf = [&](int32_t i) -> QFontMetricsF& {
        // With a single format all units share key -1, which cannot clash with an index into the
        // format list.
        const int32_t key = params.SingleFormat || i >= n ? -1 : model.Attr[size_t(i)];
        auto& m = metrics[key];
        if (!m)
            m = std::make_unique<QFontMetricsF>(FontOf(i >= n ? model.Current : formatOf(i)));
        return *m;
    };
    std::vector<int32_t> ascent(size_t(n), 0);
    for (int32_t i = 0; i < n; ++i) {
        TIETextCell& c = fCells[size_t(i)];
        QFontMetricsF& fm = metricsOf(i);
        const char16_t u = t[size_t(i)];
        const int32_t px = std::max(1, std::abs(memofmt::Height(formatOf(i))));
        // A line feed gets a small fixed height, so it does not raise a line of ordinary text, yet
        // a line holding nothing else still has a row 10 high. FixedLineHeight is not applied to
        // it.
        if (u == u'\n') {
            c.Width = int32_t(std::lround(fm.horizontalAdvance(QLatin1Char(' '))));
            c.Height = 10;
            c.Leading = 0;
            ascent[size_t(i)] = 8;
            continue;
        }
        // The leading unit of a pair gets no width and the trailing one gets the advance of the
        // whole pair, so the pair is counted once and both units get the same X.
        if (IEIsLeadSurrogate(u) && i + 1 < n && IEIsTrailSurrogate(t[size_t(i + 1)]))
            c.Width = 0;
        else if (IEIsTrailSurrogate(u) && i > 0 && IEIsLeadSurrogate(t[size_t(i - 1)]))
            c.Width = int32_t(std::lround(fm.horizontalAdvance(QString::fromUtf16(t.data() + i - 1, 2))));
        else if (u < 31 || u == 127 || IsHardBlank(t, size_t(i)))
            c.Width = int32_t(std::lround(fm.horizontalAdvance(QLatin1Char(' '))));
        else
            c.Width = int32_t(std::lround(fm.horizontalAdvance(QChar(u))));
        // A fixed line height replaces the cell's height but not its leading or ascent. Leading is
        // what the font's height exceeds the nominal size by: size 16 with a font height of 18.4
        // gives 19 - 16 = 3.
        c.Height = params.FixedLineHeight != 0 ? params.FixedLineHeight : int32_t(std::ceil(fm.height()));
        c.Leading = std::max(0, int32_t(std::ceil(fm.height())) - px);
        ascent[size_t(i)] = int32_t(std::ceil(fm.ascent()));
    }
    return ascent;
}

// The ranges follow one another without gaps and each holds at least one unit, which keeps the
// outer loop moving and lets PlaceLines read unit b - 1. With units 10 wide, usable 45 and letters
// that join, "ab cd" gives [0, 3) and [3, 5): "d" would need 40 + 10 + 2, so the line goes back to
// the break after the blank.
std::vector<std::pair<int32_t, int32_t>> TIETextLayout::BreakLines(const std::u16string& t, int32_t usable) const
{
    const int32_t n = int32_t(t.size());
    std::vector<std::pair<int32_t, int32_t>> lines;
    int32_t i = 0;
    while (i < n) {
        const int32_t start = i;
        int32_t x = 0, lastBreak = -1;
        while (i < n) {
            const char16_t u = t[size_t(i)];
            // Tested before the width, so a line feed stays on the line it ends even when that
            // line is full.
            if (u == u'\n') {
                ++i;
                break;
            }
            const int32_t w = fCells[size_t(i)].Width;
            // The i > start test lets the first unit of a line through however wide it is; without
            // it a unit wider than the area would give empty lines forever. With usable 100 and x
            // at 90 a unit 7 wide fits and one 8 wide wraps.
            if (x + w + 2 >= usable && i > start) {
                if (lastBreak > start) {
                    i = lastBreak;
                } else if (IEIsTrailSurrogate(u) && i - 1 > start && IEIsLeadSurrogate(t[size_t(i - 1)])) {
                    --i;  // a pair stays whole
                }
                break;
            }
            x += w;
            const bool blankBreak = u == u' ' && !IsHardBlank(t, size_t(i));
            const bool nextSplits = i + 1 < n && !IEUnitJoins(t[size_t(i + 1)]) && !IEIsTrailSurrogate(t[size_t(i + 1)]);
            // A break may fall after an ordinary blank, or on either side of a unit for which
            // IEUnitJoins is false. It is refused when the next unit is a hard blank, so a run of
            // blanks is not divided and no line begins with its remainder.
            if (blankBreak || !IEUnitJoins(u) || nextSplits)
                if (!(i + 1 < n && IsHardBlank(t, size_t(i + 1))))
                    lastBreak = i + 1;
            ++i;
        }
        lines.emplace_back(start, i);
    }
    return lines;
}

// Works out each line's offsets from its own start first, then shifts or stretches them according
// to the alignment. On return y is the top of the row that would come next, line spacing included,
// and PlaceEndCell uses it for an empty last line.
std::vector<TIETextRow> TIETextLayout::PlaceLines(const TIETextModel& model, const TIETextLayoutParams& params,
                                                  const std::vector<std::pair<int32_t, int32_t>>& lines,
                                                  const std::vector<int32_t>& ascent, int32_t usable, int32_t lineX,
                                                  int32_t& y)
{
    const std::u16string& t = model.Text;
    const int32_t n = int32_t(t.size());
    auto alignmentOf = [&](int32_t index) {
        return params.SingleFormat ? params.DefaultAlignment : memofmt::Alignment(model.FormatOf(index));
    };
    std::vector<TIETextRow> rows;
    for (size_t r = 0; r < lines.size(); ++r) {
        const auto [a, b] = lines[r];
        TIETextRow row;
        row.Top = y;
        for (int32_t k = a; k < b; ++k) {
            row.Height = std::max(row.Height, fCells[size_t(k)].Height);
            row.Leading = std::max(row.Leading, fCells[size_t(k)].Leading);
            row.Ascent = std::max(row.Ascent, ascent[size_t(k)]);
        }
        // The visible part: an LF or a blank at a break does not take room at the line's end.
        int32_t last = b - 1;
        if (last >= a && t[size_t(last)] == u'\n')
            --last;
        std::vector<int32_t> xs;
        int32_t x = 0;
        for (int32_t k = a; k < b; ++k) {
            xs.push_back(x);
            x += fCells[size_t(k)].Width;
        }
        const int32_t lineWidth = last >= a ? xs[size_t(last - a)] + fCells[size_t(last)].Width : 0;
        const bool breakBlank = last >= a && t[size_t(last)] == u' ' && b < n;
        const int32_t blank = breakBlank ? fCells[size_t(last)].Width : 0;
        const bool paragraphEnd = b >= n || t[size_t(b - 1)] == u'\n';
        const uint8_t align = alignmentOf(b - 1);
        double offset = 0, stretch = 1;
        if (align == 1)
            offset = usable - lineWidth - 1;
        else if (align == 2)
            offset = (usable - (lineWidth - blank) - blank / 2.0 - 1) / 2.0;
        else if (align == 3 && !paragraphEnd && lineWidth > 0)
            stretch = double(usable) / (lineWidth + 1);
        // A line wider than the area would give a negative offset and could push cells to a
        // negative X, which Paint and LaidOutText take to mean not laid out.
        if (align == 1 || align == 2)
            offset = std::max(0.0, offset);
        for (int32_t k = a; k < b; ++k) {
            TIETextCell& c = fCells[size_t(k)];
            c.X = lineX + int32_t(std::lround(offset + xs[size_t(k - a)] * stretch));
            c.Y = row.Top;
            c.Row = int32_t(r);
        }
        rows.push_back(row);
        y += row.Height + params.LineSpacing;
    }
    return rows;
}

// The end cell gives the caret a place after the last unit. Where it opens a line of its own there
// is no unit to take a format from, so the alignment comes from the current format unless a single
// format is set.
void TIETextLayout::PlaceEndCell(const TIETextModel& model, const TIETextLayoutParams& params, int32_t usable,
                                 int32_t lineX, int32_t startY, int32_t y, std::vector<TIETextRow>& rows)
{
    const std::u16string& t = model.Text;
    const int32_t n = int32_t(t.size());
    const TIEMemoCharFormat& cur = model.Current;
    const QFontMetricsF curMetrics(FontOf(cur));
    const int32_t curHeight = int32_t(std::ceil(curMetrics.height()));
    auto emptyLineX = [&](uint8_t align) {
        switch (align) {
        case 2: return lineX + (usable - 2) / 2 - 3;
        case 1: return usable - 1;
        default: return lineX;
        }
    };
    TIETextCell& end = fCells[size_t(n)];
    if (n == 0) {
        end.X = emptyLineX(params.SingleFormat ? params.DefaultAlignment : memofmt::Alignment(cur));
        end.Y = startY;
        end.Height = curHeight;
        end.Row = 0;
        rows.push_back({startY, curHeight, 0, int32_t(std::ceil(curMetrics.ascent()))});
    } else if (t[size_t(n - 1)] == u'\n') {
        end.X = emptyLineX(params.SingleFormat ? params.DefaultAlignment : memofmt::Alignment(cur));
        end.Y = y;
        end.Height = rows.empty() ? curHeight : rows.back().Height;
        // Taken before the push, so it is the index of the row added next.
        end.Row = int32_t(rows.size());
        rows.push_back({y, end.Height, 0, int32_t(std::ceil(curMetrics.ascent()))});
    } else {
        const TIETextCell& lastCell = fCells[size_t(n - 1)];
        end.X = lastCell.X + lastCell.Width;
        end.Y = lastCell.Y;
        end.Height = rows[size_t(lastCell.Row)].Height;
        end.Row = lastCell.Row;
    }
}

void TIETextLayout::PlaceCaret(const TIETextModel& model, const TIETextLayoutParams& params,
                               const std::vector<TIETextRow>& rows)
{
    const std::u16string& t = model.Text;
    const int32_t n = int32_t(t.size());
    int32_t caret = std::clamp(model.Caret, 0, n);
    QPoint pos;
    int32_t height;
    // At a wrap one index stands for two places, the end of the upper row and the start of the
    // lower one. AtLineEnd selects the upper, taken from the right edge of the unit before the
    // caret. After a line feed the flag is ignored and the caret goes to the new line.
    if (model.AtLineEnd && caret > 0 && caret <= n && t[size_t(caret - 1)] != u'\n') {
        const TIETextCell& c = fCells[size_t(caret - 1)];
        pos = QPoint(c.X + c.Width, c.Y);
        height = rows[size_t(c.Row)].Height;
    } else {
        const TIETextCell& c = fCells[size_t(caret)];
        pos = QPoint(c.X, c.Y);
        height = rows[size_t(std::min<int32_t>(c.Row, fRows - 1))].Height;
    }
    const double z = params.Zoom;
    fCaretPos = QPoint(int32_t(std::lround(pos.x() * z)), int32_t(std::lround(pos.y() * z)));
    fCaretHeight = int32_t(std::lround(height * z));
    const TIETextRow& lastRow = rows.back();
    // Leaves a tenth of the last row's height and the margin below the text: top 40, height 20, no
    // margin and Zoom 2 give (40 + 20 + 2) * 2 = 124.
    fBottom = int32_t(std::lround((lastRow.Top + lastRow.Height + lastRow.Height / 10.0 + fMarginY) * z));
}

void TIETextLayout::Paint(QPainter& p, const TIETextModel& model, const TIETextLayoutParams& params, int32_t left,
                          int32_t top)
{
    const std::u16string& t = model.Text;
    const int32_t n = int32_t(t.size());
    const double z = params.Zoom;
    const QColor selBack = params.BackgroundClear ? QColor(80, 80, 80)
                                                  : QColor(255 - params.Background.red(), 255 - params.Background.green(),
                                                           255 - params.Background.blue());
    p.save();
    for (int32_t i = 0; i < n; ++i) {
        const TIETextCell& c = fCells[size_t(i)];
        const char16_t u = t[size_t(i)];
        // A pair is painted once, at its trailing unit, which carries the width.
        if (c.X < 0 || u == u'\n' || (IEIsLeadSurrogate(u) && i + 1 < n && IEIsTrailSurrogate(t[size_t(i + 1)])))
            continue;
        const TIEMemoCharFormat& f = params.SingleFormat ? params.SingleFormatRecord : model.FormatOf(i);
        const TIETextRow& row = fRowsInfo[size_t(c.Row)];
        // The rectangle takes the height of the row, not of the cell, so backgrounds and selection
        // form an even band where font sizes differ.
        const QRect cell(left + c.X, top + int32_t(std::lround(row.Top * z)), std::max(c.Width, 1),
                         int32_t(std::lround(row.Height * z)));
        const bool selected = model.SelStart <= i && i < model.SelEnd;
        QColor ink = FormatColour(memofmt::Color(f));
        if (selected) {
            p.fillRect(cell, selBack);
            ink = QColor(255 - ink.red(), 255 - ink.green(), 255 - ink.blue());
        } else if (!params.KeepCanvasColors && memofmt::BackStyle(f) == 0) {
            p.fillRect(cell, FormatColour(memofmt::BackColor(f)));
        }
        QString s;
        if (IEIsTrailSurrogate(u) && i > 0 && IEIsLeadSurrogate(t[size_t(i - 1)]))
            s = QString::fromUtf16(t.data() + i - 1, 2);
        else if (u < 32 || u == 127)
            s = QStringLiteral(" ");
        else
            s = QString(QChar(u));
        p.setFont(FontOf(f, z));
        if (!params.KeepCanvasColors || selected)
            p.setPen(ink);
        // drawText takes the baseline as its y. Using the row's largest ascent puts units of
        // different sizes on one baseline.
        p.drawText(QPointF(cell.left(), top + (row.Top + row.Ascent) * z), s);
    }
    p.restore();
}

// "ab" and "ab" followed by a line feed both give "ab\n": in the first the newline comes from the
// end of the text, in the second from the feed itself.
std::string TIETextLayout::LaidOutText(const TIETextModel& model) const
{
    const std::u16string& t = model.Text;
    const int32_t n = std::min(int32_t(t.size()), int32_t(fCells.size()));
    // The row of the next laid-out unit after i, -1 at the end.
    auto nextRow = [&](int32_t i) {
        for (int32_t k = i + 1; k < n; ++k)
            if (fCells[size_t(k)].X >= 0)
                return fCells[size_t(k)].Row;
        return -1;
    };
    QString out;
    for (int32_t i = 0; i < n; ++i) {
        const TIETextCell& c = fCells[size_t(i)];
        if (c.X < 0)
            continue;
        const char16_t u = t[size_t(i)];
        if (u == u'\n') {
            out += QLatin1Char('\n');
            continue;
        }
        if (IEIsLeadSurrogate(u) && i + 1 < n && IEIsTrailSurrogate(t[size_t(i + 1)])) {
            out += QString::fromUtf16(t.data() + i, 2);
            // Steps onto the trailing unit, so the search for the next row starts after the pair.
            ++i;
        } else {
            out += u < 32 || u == 127 ? QChar(u' ') : QChar(u);
        }
        // A line ends where the next character stands on another row, or with the text; a line
        // broken by a line feed ends with it.
        const int32_t next = nextRow(i);
        const bool feedFollows = i + 1 < n && t[size_t(i + 1)] == u'\n' && next == c.Row;
        if (next != c.Row && !feedFollows)
            out += QLatin1Char('\n');
    }
    return out.toStdString();
}

int32_t TIETextLayout::CaretAtPoint(const TIETextModel& model, QPoint point, bool& atLineEnd) const
{
    atLineEnd = false;
    const std::u16string& t = model.Text;
    const int32_t n = int32_t(t.size());
    if (n == 0)
        return 0;
    // The row: the last one whose top is above the point.
    int32_t row = 0;
    // The end cell is included, so a point on an empty last line finds that row. No unit stands
    // there, and the search below then returns n. A point above the text stays on row 0.
    for (int32_t i = 0; i <= n; ++i)
        if (fCells[size_t(i)].Y >= 0 && fCells[size_t(i)].Y <= point.y())
            row = std::max(row, fCells[size_t(i)].Row);
    int32_t first = -1, last = -1;
    for (int32_t i = 0; i < n; ++i)
        if (fCells[size_t(i)].Row == row) {
            if (first < 0)
                first = i;
            last = i;
        }
    if (first < 0)
        return n;
    for (int32_t i = first; i <= last; ++i) {
        const TIETextCell& c = fCells[size_t(i)];
        // For a cell at X 20 and 10 wide, a point at 24 puts the caret before the unit and one at
        // 25 moves on to the next. A hit on a trailing surrogate is moved back so that the caret
        // does not land inside a pair.
        if (point.x() < c.X + c.Width / 2)
            return model.OffTrailingSurrogate(i);
    }
    // Past the middle of the row's last character: after it, unless it ends the line by itself.
    const char16_t u = t[size_t(last)];
    if (u == u'\n' || u == u' ')
        return last;
    // When more text follows, last + 1 is also the index of the next row's first unit, and the
    // flag keeps the caret on the row that was hit. At the end of the text the end cell is on this
    // row, so no flag is needed.
    atLineEnd = last + 1 < n;
    return last + 1;
}

// The row is that of the cell at caret, so an index at a wrap counts as the lower row. The end
// cell makes an index equal to the text length valid too.
int32_t TIETextLayout::LineStart(int32_t caret) const
{
    if (caret <= 0 || caret >= int32_t(fCells.size()))
        return std::max(caret, 0);
    const int32_t row = fCells[size_t(caret)].Row;
    while (caret > 0 && fCells[size_t(caret - 1)].Row == row)
        --caret;
    return caret;
}

int32_t TIETextLayout::LineEnd(const TIETextModel& model, int32_t caret, bool& atLineEnd) const
{
    atLineEnd = false;
    const int32_t n = model.Length();
    if (caret >= n)
        return n;
    const int32_t row = fCells[size_t(caret)].Row;
    // Reading caret + 1 is in range because of the end cell. On the last row the walk runs through
    // to n. With rows [0, 3) and [3, 5), starting from 1 it stops at 2, and the result is 3 with
    // atLineEnd set.
    while (caret < n && fCells[size_t(caret + 1)].Row == row && model.Text[size_t(caret)] != u'\n')
        ++caret;
    if (caret < n && model.Text[size_t(caret)] != u'\n') {
        // After the row's last character: the caret stands before the next row's first one.
        atLineEnd = caret + 1 < n;
        return caret + 1;
    }
    return caret;
}

// Despite its name it goes either way, down when the flag is set. With no row in that direction
// the caret comes back unchanged, apart from being clamped to the text. Needs a finished layout,
// since it reads the end cell.
int32_t TIETextLayout::RowAbove(int32_t caret, bool down, bool& atLineEnd) const
{
    atLineEnd = false;
    const int32_t n = int32_t(fCells.size()) - 1;
    caret = std::clamp(caret, 0, n);
    const int32_t row = fCells[size_t(caret)].Row + (down ? 1 : -1);
    if (row < 0 || row >= fRows)
        return caret;
    // The column is read afresh from the caret's cell on each call; none is remembered between
    // calls.
    const int32_t x = fCells[size_t(caret)].X;
    int32_t best = -1;
    for (int32_t i = 0; i <= n; ++i) {
        const TIETextCell& c = fCells[size_t(i)];
        if (c.Row != row)
            continue;
        if (best < 0)
            best = i;
        // Later cells overwrite earlier ones, so the result lies after the last cell whose middle
        // is left of x, or at the row's first cell when there is none.
        if (x > c.X + c.Width / 2)
            best = i + 1;
    }
    if (best >= 0 && best <= n && fCells[size_t(best)].Row != row && best > 0) {
        atLineEnd = true;
    }
    // Passing the end cell itself gives n + 1, which is brought back to n.
    return best < 0 ? caret : std::min(best, n);
}

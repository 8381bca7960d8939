/*
 * Paints a framed panel and a progress bar line by line, turning stored TColor values into Qt
 * colours at paint time. The panel's frame code both draws and returns the room left inside; the
 * background and caption start from that rectangle. Setters store a value and ask for a repaint. A
 * progress position is clamped only when it is set, against the range of that moment, so Min and
 * Max must be set before it.
 */
#include "shell/SmallControls.h"
#include "imaging/IENumeric.h"

#include <QPaintEvent>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>

QColor TColorToQColor(uint32_t color, const QWidget* widget)
{
    // The top bit marks a system colour whose index is the low byte: 0x80000010 gives 0x10, the
    // Dark role. An index without a case becomes Window.
    if (color & 0x80000000u) {
        const QPalette pal = widget ? widget->palette() : QPalette();
        switch (color & 0xFF) {
        case 0x0F: return pal.color(QPalette::Button);       // clBtnFace
        case 0x10: return pal.color(QPalette::Dark);         // clBtnShadow
        case 0x14: return pal.color(QPalette::Light);        // clBtnHighlight
        case 0x12: return pal.color(QPalette::ButtonText);   // clBtnText
        case 0x05: return pal.color(QPalette::Base);         // clWindow
        case 0x08: return pal.color(QPalette::Text);         // clWindowText
        case 0x0D: return pal.color(QPalette::Highlight);    // clHighlight
        default: return pal.color(QPalette::Window);
        }
    }
    // Red sits in the lowest byte, the reverse of the usual RRGGBB reading: 0x0000FF is pure red
    // and 0xFF0000 pure blue.
    return QColor(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF));
}

namespace {

// A one-pixel line from (x1, y1) to (x2, y2), the end point excluded.
void LineExcl(QPainter& p, int x1, int y1, int x2, int y2)
{
    // With equal ends both steps would be 0 and drawLine, which includes its end point, would
    // paint one pixel.
    if (x1 == x2 && y1 == y2)
        return;
    // The sign of each axis steps the end back by one pixel: from (3, 0) to (97, 0) dx is 1 and dy
    // 0, so columns 3 to 96 are painted.
    const int dx = (x2 > x1) - (x2 < x1), dy = (y2 > y1) - (y2 < y1);
    p.drawLine(x1, y1, x2 - dx, y2 - dy);
}

// A filled rectangle, left and top inclusive, right and bottom exclusive.
void Fill(QPainter& p, int l, int t, int r, int b, const QColor& c)
{
    if (r > l && b > t)
        p.fillRect(QRect(l, t, r - l, b - t), c);
}

void Pixel(QPainter& p, int x, int y, const QColor& c)
{
    p.fillRect(QRect(x, y, 1, 1), c);
}

}  // namespace

// ---- TMyPanel ----

TMyPanel::TMyPanel(QWidget* parent) : QWidget(parent)
{
}

void TMyPanel::SetStyle(int32_t v)
{
    style_ = v;
    update();
}

void TMyPanel::SetTextMargin(int32_t v)
{
    textMargin_ = v;
    update();
}

void TMyPanel::SetCaption(const QString& v)
{
    caption_ = v;
    update();
}

void TMyPanel::SetAlignment(Qt::Alignment v)
{
    alignment_ = v;
    update();
}

void TMyPanel::SetColor(uint32_t v)
{
    color_ = v;
    update();
}

QRect TMyPanel::DrawFrame(QPainter& p) const
{
    const QColor C1(172, 168, 153), G64(64, 64, 64), G84(84, 84, 84), G96(96, 96, 96), G200(200, 200, 200),
        G248(248, 248, 248), W(255, 255, 255);
    int left = 0, top = 0, right = width(), bottom = height();
    auto row = [&](int y, const QColor& c) {
        p.setPen(c);
        p.drawLine(left, y, right - 1, y);
    };
    // Rows: top, top + 1, bottom - 1, bottom - 2 (any may be absent).
    struct Rows {
        int Style;
        QColor Top, Top1, Bottom1, Bottom2;
        bool HasBottom1, HasBottom2;
    };
    const Rows kRows[] = {
        {1, C1, W, W, C1, true, true},          {2, C1, G248, G248, C1, true, true},
        {3, G64, G200, G200, G64, true, true},  {4, C1, W, {}, {}, false, false},
        {5, G64, G200, {}, {}, false, false},   {6, C1, W, C1, {}, true, false},
        {7, C1, G248, C1, {}, true, false},     {8, G64, G200, G64, {}, true, false},
        {16, C1, G248, C1, {}, true, false},    {17, G64, G200, G84, {}, true, false},
    };
    for (const Rows& r : kRows) {
        if (r.Style != style_)
            continue;
        row(top, r.Top);
        row(top + 1, r.Top1);
        if (r.HasBottom1)
            row(bottom - 1, r.Bottom1);
        if (r.HasBottom2)
            row(bottom - 2, r.Bottom2);
        // QRect takes inclusive corners, hence the last - 1. At height 24 style 1 leaves rows 2 to
        // 21, style 6 rows 2 to 22 and style 4 rows 2 to 23.
        return QRect(QPoint(left, top + 2), QPoint(right - 1, bottom - (r.HasBottom2 ? 2 : r.HasBottom1 ? 1 : 0) - 1));
    }
    // Sides and bottom only: the side lines end at bottom - 2 because the last row belongs to the
    // bottom line, and the content starts at row 0.
    if (style_ == 10 || style_ == 11) {
        const QColor leftColor = style_ == 10 ? C1 : G96;
        const QColor rightColor = style_ == 10 ? W : G200;
        p.setPen(leftColor);
        p.drawLine(left, bottom - 2, left, top);
        p.setPen(rightColor);
        p.drawLine(right - 1, top, right - 1, bottom - 2);
        p.drawLine(right - 1, bottom - 1, left, bottom - 1);
        return QRect(QPoint(left + 1, top), QPoint(right - 2, bottom - 2));
    }
    // Draws one ring, then moves the captured edges inward so that the next call lands inside it.
    // The bottom and right lines come second and own the corners they share.
    auto rect = [&](const QColor& topLeft, const QColor& bottomRight) {
        p.setPen(topLeft);
        p.drawLine(left, top, right - 1, top);
        p.drawLine(left, top, left, bottom - 1);
        p.setPen(bottomRight);
        p.drawLine(left, bottom - 1, right - 1, bottom - 1);
        p.drawLine(right - 1, top, right - 1, bottom - 1);
        ++left;
        ++top;
        --right;
        --bottom;
    };
    if (style_ == 15) {
        for (int i = 0; i < BevelWidth; ++i)
            rect(G96, G96);
        return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
    }
    const QColor hi = TColorToQColor(0x80000014, this), sh = TColorToQColor(0x80000010, this);
    const QColor panel = TColorToQColor(color_, this);
    auto bevel = [&](TBevelCut cut) {
        if (cut == TBevelCut::bvNone)
            return;
        for (int i = 0; i < BevelWidth; ++i)
            cut == TBevelCut::bvRaised ? rect(hi, sh) : rect(sh, hi);
    };
    // This order sets the nesting, as each ring shrinks the edges for the next. With the default
    // raised outer bevel of width 1, a 100 by 20 panel leaves 98 by 18.
    bevel(BevelOuter);
    for (int i = 0; i < BorderWidth; ++i)
        rect(panel, panel);
    bevel(BevelInner);
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

QRect TMyPanel::ContentRect() const
{
    // The rectangle is known only by drawing the frame, so it is drawn on a scratch image, which
    // keeps measuring and painting in step. A painter cannot start on an empty image, hence at
    // least 1 by 1.
    QImage scratch(std::max(1, width()), std::max(1, height()), QImage::Format_RGB32);
    QPainter p(&scratch);
    return DrawFrame(p);
}

void TMyPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QRect r = DrawFrame(p);
    // Exclusive edges from here on, as the layout rules count them.
    int left = r.left(), top = r.top(), right = r.right() + 1, bottom = r.bottom() + 1;
    Fill(p, left, top, right, bottom, TColorToQColor(color_, this));
    if (caption_.isEmpty())
        return;
    p.setFont(font());
    p.setPen(palette().color(QPalette::WindowText));
    const int h = p.fontMetrics().height();
    // Centres one line of text: content from 2 to 22 (exclusive) and a height of 14 give top 5 and
    // bottom 19.
    top = (top + bottom - h) / 2;
    bottom = top + h;
    // Capped at right so that the margin cannot make the width negative. Only the left edge moves,
    // so centred text shifts by half the margin.
    if (textMargin_ > 0)
        left = std::min(left + textMargin_, right);
    const Qt::Alignment horizontal = alignment_ & Qt::AlignHorizontal_Mask;
    p.drawText(QRect(left, top, right - left, bottom - top),
               int((horizontal ? horizontal : Qt::AlignLeft) | Qt::AlignTop | Qt::TextExpandTabs), caption_);
}

// ---- TMyProgressBar ----

TMyProgressBar::TMyProgressBar(QWidget* parent) : QWidget(parent)
{
    resize(100, 18);
}

void TMyProgressBar::SetBarColor(uint32_t v)
{
    barColor_ = v;
    update();
}

void TMyProgressBar::SetBKColor(uint32_t v)
{
    bkColor_ = v;
    update();
}

void TMyProgressBar::SetSpace(int32_t v)
{
    space_ = v;
    update();
}

void TMyProgressBar::SetStyle(int32_t v)
{
    style_ = v;
    update();
}

void TMyProgressBar::SetMin(int32_t v)
{
    min_ = v;
    update();
}

void TMyProgressBar::SetMax(int32_t v)
{
    max_ = v;
    update();
}

void TMyProgressBar::SetProgressText(const QString& v)
{
    progressText_ = v;
    update();
}

void TMyProgressBar::SetPosition(int32_t v)
{
    position_ = v > max_ ? max_ : (v < min_ ? min_ : v);
    if (isVisible())
        repaint();
    else
        update();
}

// The bar's length when k pixels of the width are kept for the frame: at width 106, k 6, range 0
// to 100 and position 37 it is 37. Callers must first rule out an empty range, which would divide
// by zero.
int TMyProgressBar::F(int k) const
{
    return IERoundEven(double(width() - k) / double(max_ - min_) * double(position_ - min_));
}

QString TMyProgressBar::DisplayText() const
{
    if (progressText_ != QLatin1String("%"))
        return progressText_;
    if (max_ <= min_)
        return {};
    if (position_ >= max_)
        return QStringLiteral("100%");
    // Rounding could show 100 too early: 299 of 300 is 99.67 percent, which is held at 99.
    const int pct = std::min(99, IERoundEven(double(position_ - min_) * 100.0 / double(max_ - min_)));
    return QString::number(pct) + QLatin1Char('%');
}

void TMyProgressBar::paintEvent(QPaintEvent*)
{
    const int W = width(), H = height();
    // At 6 pixels the two insets of 3 leave no interior, and F needs max_ above min_ for its
    // division.
    if (W <= 6 || H <= 6 || min_ >= max_)
        return;
    QPainter p(this);
    const QColor bar = TColorToQColor(barColor_, this), bk = TColorToQColor(bkColor_, this);
    if (style_ != 0 && style_ != 2) {
        if (position_ - min_ < 1) {
            Fill(p, 0, 0, W, H, bk);
            return;
        }
        // Space is a background strip below the bar and, except at 1, an equal one above: 1 gives
        // only the bottom row, 3 gives three rows on both sides.
        const int s = space_, t = space_ == 1 ? 0 : space_;
        if (t > 0)
            Fill(p, 0, 0, W, t, bk);
        if (s > 0)
            Fill(p, 0, H - s, W, H, bk);
        Fill(p, 1, t, F(1) + 1, H - s, bar);
        if (position_ < max_)
            Fill(p, F(1) + 1, t, W - 1, H - s, bk);
        return;
    }
    // Style 0 stops the frame lines three pixels short of each corner, leaving room for the shaded
    // pixels that round it; style 2 has square corners.
    const int a = style_ == 0 ? 3 : 0;
    auto gray = [](int v) { return QColor(v, v, v); };
    p.setPen(QColor(104, 104, 104));
    LineExcl(p, a, 0, W - a, 0);
    LineExcl(p, a, H - 1, W - a, H - 1);
    LineExcl(p, 0, a, 0, H - a);
    LineExcl(p, W - 1, a, W - 1, H - a);
    if (style_ == 0) {
        const QColor c127(127, 126, 125), c172(172, 171, 167), c119 = gray(119), c190 = gray(190);
        for (const QPoint& pt : {QPoint(2, 0), QPoint(W - 3, 0), QPoint(2, H - 1), QPoint(W - 3, H - 1), QPoint(0, 2),
                                 QPoint(0, H - 3), QPoint(W - 1, 2), QPoint(W - 1, H - 3)})
            Pixel(p, pt.x(), pt.y(), c127);
        for (const QPoint& pt : {QPoint(1, 0), QPoint(W - 2, 0), QPoint(1, H - 1), QPoint(W - 2, H - 1), QPoint(0, 1),
                                 QPoint(0, H - 2), QPoint(W - 1, 1), QPoint(W - 1, H - 2)})
            Pixel(p, pt.x(), pt.y(), c172);
        for (const QPoint& pt : {QPoint(1, 1), QPoint(1, H - 2), QPoint(W - 2, 1), QPoint(W - 2, H - 2)})
            Pixel(p, pt.x(), pt.y(), c119);
        Pixel(p, 2, 2, c190);
        p.setPen(c190);
        LineExcl(p, 2, 1, W - 2, 1);
        LineExcl(p, 1, 2, 1, H - 2);
        p.setPen(gray(239));
        LineExcl(p, 3, 2, W - 2, 2);
        LineExcl(p, 2, 3, 2, H - 2);
        LineExcl(p, 2, H - 2, W - 2, H - 2);
        LineExcl(p, W - 2, 2, W - 2, H - 2);
        p.setPen(gray(255));
        LineExcl(p, 2, H - 3, W - 2, H - 3);
        Pixel(p, W - 3, 3, gray(239));
        p.setPen(gray(255));
        LineExcl(p, W - 3, 3, W - 3, H - 2);
        Pixel(p, W - 2, 2, c190);
        const QColor corner = Tag == 555 ? gray(145) : TColorToQColor(clBtnFace, this);
        for (const QPoint& pt : {QPoint(0, 0), QPoint(W - 1, 0), QPoint(0, H - 1), QPoint(W - 1, H - 1)})
            Pixel(p, pt.x(), pt.y(), corner);
    }
    if (position_ - min_ < 1) {
        Fill(p, 3, 3, W - 3, H - 3, bk);
    } else if (style_ == 2) {
        Fill(p, 2, 2, F(4) + 2, H - 2, bar);
        if (position_ < max_)
            Fill(p, F(4) + 2, 2, W - 2, H - 2, bk);
    } else {
        // An inset of 3 on both sides, hence 6 in F. At width 106 and half way F(6) is 50: the bar
        // takes columns 3 to 52, the background 53 to 102.
        Fill(p, 3, 3, F(6) + 3, H - 3, bar);
        if (position_ < max_)
            Fill(p, F(6) + 3, 3, W - 3, H - 3, bk);
    }
    // Drawn last so that the text lies over bar and background; the flat styles have returned
    // before this.
    const QString text = DisplayText();
    if (!text.isEmpty()) {
        p.setFont(font());
        p.setPen(palette().color(QPalette::WindowText));
        const QFontMetrics fm(font());
        const int tw = fm.horizontalAdvance(text), th = fm.height();
        p.drawText(QRect((W - tw) / 2, (H - th) / 2, tw, th), Qt::AlignLeft | Qt::AlignTop, text);
    }
}

// ---- TMyCenterEdit ----

TMyCenterEdit::TMyCenterEdit(QWidget* parent) : QLineEdit(parent)
{
    setAlignment(Qt::AlignCenter);
}

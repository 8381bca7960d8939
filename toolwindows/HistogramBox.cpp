/*
 * Counts the tone levels of an attached bitmap and draws them into an offscreen image, which the
 * paint handler copies to the screen. Update does the whole job in one pass: clear, count, find
 * the largest count, then lay out labels, axes, ramp and graph. The setters store a value and call
 * it, and so does a resize. The attached bitmap is borrowed, so it must stay alive until it is
 * replaced or detached.
 */
#include "toolwindows/HistogramBox.h"

#include <QPaintEvent>
#include <QPainter>

#include <cmath>
#include <cstdlib>
#include <memory>

#include "imaging/TIEBitmap.h"

QColor HistogramColor(uint32_t c)
{
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

THistogramBox::THistogramBox(QWidget* owner) : QWidget(owner)
{
    // Qt then skips erasing the background, which works because the offscreen image covers the
    // whole widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(256, 105);
    offscreen_ = QImage(256, 105, QImage::Format_RGB888);
    Update();
}

THistogramBox::~THistogramBox() = default;

void THistogramBox::SetBackground(uint32_t colour)
{
    background_ = colour;
    Update();
}

void THistogramBox::SetHistogramKind(THistogramKind kind)
{
    if (kind != kind_) {
        kind_ = kind;
        Update();
    }
}

void THistogramBox::SetLabels(THistogramLabels labels)
{
    if (labels != labels_) {
        labels_ = labels;
        Update();
    }
}

void THistogramBox::SetCompBar(bool value)
{
    if (value != compBar_) {
        compBar_ = value;
        Update();
    }
}

void THistogramBox::SetHistogramStyle(THistogramStyle style)
{
    if (style != style_) {
        style_ = style;
        Update();
    }
}

// Takes a single channel flag; a combined mask matches no case and gives 0. The level indexes the
// table unchecked and must be 0 to 255.
uint32_t THistogramBox::Count(int level, THistogramKindItem channel) const
{
    const TIEHistogramEntry& e = counts_[size_t(level)];
    switch (channel) {
    case hkRed: return uint32_t(e.Red);
    case hkGreen: return uint32_t(e.Green);
    case hkBlue: return uint32_t(e.Blue);
    case hkGray: return uint32_t(e.Gray);
    case hkRGB: return uint32_t(e.Sum);
    }
    return 0;
}

void THistogramBox::Update()
{
    const int cw = std::max(1, width()), ch = std::max(1, height());
    if (offscreen_.width() != cw || offscreen_.height() != ch)
        offscreen_ = QImage(cw, ch, QImage::Format_RGB888);
    offscreen_.fill(HistogramColor(background_));
    // Counts and maximum are reset before the early returns below, so a picture that can't be
    // counted leaves plain background and zeros.
    counts_.fill(TIEHistogramEntry{});
    max_ = 0;
    QWidget::update();
    if (!attached_ || attached_->Width() < 1 || attached_->Height() < 1)
        return;

    // Other formats are counted through a 24-bit copy, so that every picture has a histogram.
    TIEBitmap* source = attached_;
    // Declared outside the branch because source may point to it until the count is done.
    std::unique_ptr<TIEBitmap> copy;
    if (attached_->PixelFormat() != ie24BGR) {
        copy = std::make_unique<TIEBitmap>();
        copy->Assign(attached_);
        copy->SetPixelFormat(ie24BGR);
        if (copy->PixelFormat() != ie24BGR)
            return;
        source = copy.get();
    }
    IECalcHistogram(source, counts_, 0, 0, source->Width(), source->Height(), nullptr, SmoothMode);

    static constexpr THistogramKindItem kOrder[] = {hkRed, hkGreen, hkBlue, hkGray, hkRGB};
    // One maximum over the chosen channels gives them a common vertical scale, so their heights
    // can be compared.
    for (int l = 0; l < 256; ++l)
        for (THistogramKindItem k : kOrder)
            if (kind_ & k)
                max_ = std::max(max_, Count(l, k));
    // Nothing was counted, and max_ is a divisor further down.
    if (max_ == 0)
        return;

    QPainter p(&offscreen_);
    p.setFont(font());
    const QFontMetrics fm(font());
    int W = cw, H = ch, X0 = 0;
    const int fh = std::abs(fm.height());
    const int hb = int(fh * 1.2);
    // H is the graph's bottom edge and shrinks as room is taken below it: with a text height of 15
    // the ramp takes 18 rows plus a gap of 2.
    if (compBar_)
        H -= hb + 2;
    p.setPen(palette().color(QPalette::WindowText));
    if (labels_ & hlVertical) {
        // The left margin fits the picture's pixel total, not the current maximum, so switching
        // channels does not shift the graph.
        const QString widest = QString::number(int64_t(attached_->Width()) * attached_->Height());
        const int t = fm.horizontalAdvance(widest);
        p.drawText(0, H / 2 + fm.ascent(), QString::number(max_ / 2));
        p.drawText(0, fm.ascent(), QString::number(max_));
        W -= t + 2;
        X0 += t + 2;
    }
    if (W < 1)
        return;
    if (labels_ & hlHorizontal) {
        // drawText places the baseline, hence the added ascent. With W = 512 the four labels start
        // 0, 128, 256 and 384 pixels right of X0.
        const int y = H - fh - 1;
        for (int i = 0; i < 4; ++i)
            p.drawText(int(std::nearbyint(i * 64.0 / 256.0 * W)) + X0, y + fm.ascent(), QString::number(i * 64));
        const QString last = QStringLiteral("255");
        p.drawText(X0 + W - fm.horizontalAdvance(last), y + fm.ascent(), last);
        H -= fm.height() + 2;
        p.drawLine(X0 - 1, 0, X0 - 1, H);
        p.drawLine(X0 - 1, H, X0 + W, H);
    }
    if (compBar_) {
        for (int row = ch - hb; row < ch; ++row) {
            if (row < 0)
                continue;
            uchar* line = offscreen_.scanLine(row);
            for (int t = 0; t < W; ++t) {
                const uint8_t v = uint8_t(int(std::nearbyint(double(t) / W * 256)));
                uchar* px = line + size_t(X0 + t) * 3;
                px[0] = (kind_ & (hkRed | hkGray)) ? v : 0;
                px[1] = (kind_ & (hkGreen | hkGray)) ? v : 0;
                px[2] = (kind_ & (hkBlue | hkGray)) ? v : 0;
            }
        }
    }
    // Same order as kOrder; a later channel paints over an earlier one.
    const QColor pens[] = {QColor(255, 0, 0), QColor(0, 128, 0), QColor(0, 0, 255), HistogramColor(GrayColor),
                           HistogramColor(GrayColor)};
    for (int k = 0; k < 5; ++k) {
        if (!(kind_ & kOrder[k]))
            continue;
        p.setPen(pens[k]);
        if (style_ == hsBars) {
            for (int x = 0; x < W; ++x) {
                // x stays below W, so the level stays below 256: with W = 512, x = 511 gives
                // 255.5, cut to 255.
                const int L = int(double(x) / W * 256);
                const uint32_t c = Count(L, kOrder[k]);
                int h = int(std::nearbyint(double(c) / max_ * H));
                // Rare levels stay visible: a count of 1 against a maximum of 1000 at H = 80
                // rounds to 0 and is raised to one pixel.
                if (c > 0 && h == 0)
                    h = 1;
                // The far end is left out, as the line's pixels run H - 1 up to H - h.
                if (h > 0)
                    p.drawLine(X0 + x, H - 1, X0 + x, H - h);
            }
        } else {
            QPoint last(X0, H - 1);
            for (int x = 0; x < W; ++x) {
                const int L = int(double(x) / W * 256);
                const QPoint pt(X0 + x, H - int(std::nearbyint(double(Count(L, kOrder[k])) / max_ * H)));
                p.drawLine(last, pt);
                last = pt;
            }
        }
    }
}

void THistogramBox::paintEvent(QPaintEvent* e)
{
    QPainter p(this);
    p.drawImage(e->rect().topLeft(), offscreen_, e->rect());
}

void THistogramBox::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    Update();
}

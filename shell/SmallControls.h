// The program's own small controls, placed on the windows of every subsystem: a panel with
// flat line styles, a painted progress bar with an optional percentage, an edit with centred
// text, and the string collections that hold a window's message texts.
#pragma once

#include <QLineEdit>
#include <QObject>
#include <QString>
#include <QWidget>

#include <cstdint>

// A TColor (red in the low byte; 0x80000000 + n is system colour n) as a Qt colour, system
// colours taken from the widget's palette.
QColor TColorToQColor(uint32_t color, const QWidget* widget = nullptr);
constexpr uint32_t clBtnFace = 0x8000000F;

enum class TBevelCut { bvNone, bvLowered, bvRaised };

// A panel whose Style draws one of the flat frames of the program's tool bars and headers;
// other styles draw the standard bevelled panel frame. The caption is centred vertically.
class TMyPanel : public QWidget {
    Q_OBJECT
public:
    explicit TMyPanel(QWidget* parent = nullptr);

    int32_t Style() const { return style_; }
    void SetStyle(int32_t v);
    int32_t TextMargin() const { return textMargin_; }
    void SetTextMargin(int32_t v);
    QString Caption() const { return caption_; }
    void SetCaption(const QString& v);
    Qt::Alignment Alignment() const { return alignment_; }
    void SetAlignment(Qt::Alignment v);
    uint32_t Color() const { return color_; }
    void SetColor(uint32_t v);

    TBevelCut BevelOuter = TBevelCut::bvRaised;
    TBevelCut BevelInner = TBevelCut::bvNone;
    int32_t BevelWidth = 1;
    int32_t BorderWidth = 0;

    // The rectangle left for the caption after the frame of the current style (exclusive
    // right and bottom), before the caption's vertical centring.
    QRect ContentRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect DrawFrame(class QPainter& p) const;

    int32_t style_ = 0;
    int32_t textMargin_ = 0;
    QString caption_;
    Qt::Alignment alignment_ = Qt::AlignHCenter;
    uint32_t color_ = clBtnFace;
};

// A painted progress bar. Style 0 is a rounded framed bar, 2 a square framed bar, any other a
// flat bar. Setting Position repaints at once, so a long loop shows progress without running
// the event loop.
class TMyProgressBar : public QWidget {
    Q_OBJECT
public:
    explicit TMyProgressBar(QWidget* parent = nullptr);

    uint32_t BarColor() const { return barColor_; }
    void SetBarColor(uint32_t v);
    uint32_t BKColor() const { return bkColor_; }
    void SetBKColor(uint32_t v);
    int32_t Space() const { return space_; }
    void SetSpace(int32_t v);
    int32_t Style() const { return style_; }
    void SetStyle(int32_t v);
    int32_t Min() const { return min_; }
    void SetMin(int32_t v);
    int32_t Max() const { return max_; }
    void SetMax(int32_t v);
    int32_t Position() const { return position_; }
    // Clamped to Min..Max (above Max gives Max, else below Min gives Min).
    void SetPosition(int32_t v);
    QString ProgressText() const { return progressText_; }
    void SetProgressText(const QString& v);
    // The text drawn over a framed bar: ProgressText itself, or for "%" the percentage, at
    // most 99 until Position reaches Max; empty when nothing is drawn.
    QString DisplayText() const;
    int32_t Tag = 0;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int F(int k) const;

    uint32_t barColor_ = 0x31D32E;  // RGB 46, 211, 49
    uint32_t bkColor_ = clBtnFace;
    int32_t space_ = 0;
    int32_t style_ = 0;
    int32_t min_ = 0;
    int32_t max_ = 100;
    int32_t position_ = 0;
    QString progressText_;
};

// An edit whose text is centred.
class TMyCenterEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TMyCenterEdit(QWidget* parent = nullptr);
};

// Ten or thirty message texts of a window, S01.. (empty by default), which may hold the
// placeholders "%1%", "%2%" and "%3%".
class TMyStringCollection10 : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    QString S01, S02, S03, S04, S05, S06, S07, S08, S09, S10;
};

class TMyStringCollection30 : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    QString S01, S02, S03, S04, S05, S06, S07, S08, S09, S10;
    QString S11, S12, S13, S14, S15, S16, S17, S18, S19, S20;
    QString S21, S22, S23, S24, S25, S26, S27, S28, S29, S30;
};

// The tone histogram control: counts the levels of an attached picture and draws chosen
// channels as bars or a line, with optional axis labels and a colour ramp under the graph.
// It draws into a bitmap of its own size; painting only copies that bitmap.
#pragma once

#include <QImage>
#include <QWidget>

#include <cstdint>

#include "processing/core/ColorOperations.h"

class TIEBitmap;

enum THistogramKindItem : uint8_t { hkRed = 1, hkGreen = 2, hkBlue = 4, hkGray = 8, hkRGB = 16 };
using THistogramKind = uint8_t;
enum THistogramLabelItem : uint8_t { hlVertical = 1, hlHorizontal = 2 };
using THistogramLabels = uint8_t;
enum THistogramStyle : int32_t { hsBars, hsLines };

class THistogramBox : public QWidget {
    Q_OBJECT
public:
    explicit THistogramBox(QWidget* owner = nullptr);
    ~THistogramBox() override;

    TIEBitmap* AttachedBMP() const { return attached_; }
    // Stored only: the owner calls Update.
    void SetAttachedBMP(TIEBitmap* bitmap) { attached_ = bitmap; }
    uint32_t Background() const { return background_; }
    void SetBackground(uint32_t colour);
    THistogramKind HistogramKind() const { return kind_; }
    void SetHistogramKind(THistogramKind kind);
    THistogramLabels Labels() const { return labels_; }
    void SetLabels(THistogramLabels labels);
    bool CompBar() const { return compBar_; }
    void SetCompBar(bool value);
    THistogramStyle HistogramStyle() const { return style_; }
    void SetHistogramStyle(THistogramStyle style);
    uint32_t GrayColor = 0x000000;
    bool SmoothMode = false;

    // Recounts and redraws the offscreen bitmap, then schedules a repaint.
    void Update();
    // The counts behind the last drawing (levels 0..255).
    const TIEHistogram& Counts() const { return counts_; }
    // The largest count of the chosen channels in the last drawing.
    uint32_t MaxCount() const { return max_; }
    const QImage& Offscreen() const { return offscreen_; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    uint32_t Count(int level, THistogramKindItem channel) const;

    TIEBitmap* attached_ = nullptr;
    uint32_t background_ = 0xFFFFFF;
    THistogramKind kind_ = hkGray;
    THistogramLabels labels_ = hlVertical | hlHorizontal;
    bool compBar_ = true;
    THistogramStyle style_ = hsBars;
    TIEHistogram counts_{};
    uint32_t max_ = 0;
    QImage offscreen_;
};

// A TColor (red in the low byte) as a Qt colour.
QColor HistogramColor(uint32_t tcolor);

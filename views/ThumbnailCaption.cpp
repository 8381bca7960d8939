/*
 * Measures and paints a one-line caption with the same Font, so a strip as high as TextHeight
 * reports has room for the line that Paint later elides and centres in it.
 */
#include "views/ThumbnailCaption.h"

#include <QFontMetrics>
#include <QPainter>

#include "views/ThumbnailGrid.h"

TIEMText::TIEMText(TVaruzIrMView* owner, TIEMTextPosition position) : owner_(owner), position_(position)
{
    if (owner) {
        Font = owner->font();
        Background = owner->Background();
    }
}

int32_t TIEMText::TextHeight() const
{
    return Caption.isEmpty() ? 0 : QFontMetrics(Font).height();
}

void TIEMText::Paint(QPainter& p, const QRect& strip) const
{
    if (Caption.isEmpty() || strip.isEmpty())
        return;
    p.save();
    p.setClipRect(strip);
    // Colours keep red in the lowest byte: 0x0000FF gives red 255, green 0, blue 0.
    const auto colour = [](uint32_t c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); };
    p.fillRect(strip, colour(Background));
    p.setFont(Font);
    p.setPen(colour(FontColor));
    const QFontMetrics m(Font);
    const QString shown = m.elidedText(Caption, TruncSide == 0 ? Qt::ElideLeft : Qt::ElideRight, strip.width());
    p.drawText(strip, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    p.restore();
}

// A picture of four coloured quadrants: where it shows on the screen, each quadrant's colour tells
// how the picture was turned, flipped or inverted.
#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QString>

#include <array>

namespace plindertest {

// Red, green, blue and yellow, from the top left, row by row.
inline const std::array<QColor, 4> kQuadrants{QColor(220, 30, 30), QColor(30, 200, 30), QColor(30, 30, 220),
                                              QColor(230, 230, 30)};

// Writes the quadrants at width x height as a JPEG of quality 90.
inline bool SaveQuadrants(const QString& path, int width, int height)
{
    QImage img(width, height, QImage::Format_RGB32);
    QPainter p(&img);
    const int w = width / 2, h = height / 2;
    p.fillRect(0, 0, w, h, kQuadrants[0]);
    p.fillRect(w, 0, width - w, h, kQuadrants[1]);
    p.fillRect(0, h, w, height - h, kQuadrants[2]);
    p.fillRect(w, h, width - w, height - h, kQuadrants[3]);
    p.end();
    return img.save(path, "JPEG", 90);
}

}  // namespace plindertest

// Each icon is a few strokes on a 24 x 24 grid, scaled to the size asked for, so every DPI
// class gets sharp icons from the same drawing.
#include "shell/ProgramIcons.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QPainterPath>

#include <cmath>

namespace {

// Ink draws the outlines, Accent the strokes or areas that stand out, Fill the inside of solid
// bodies. Some glyphs add fixed colours of their own, which stay the same in every skin.
struct TPens {
    QColor Ink;
    QColor Accent;
    QColor Fill;
};

// The dark skin has grey bars of its own; the bright one shows the system's button face, which a
// dark system palette makes dark: the icons are then drawn light.
TPens PensFor(bool dark)
{
    if (dark)
        return TPens{QColor(30, 30, 30), QColor(20, 70, 150), QColor(235, 235, 235)};
    // Lightness runs from 0 to 255, so a button face of (50, 50, 50) counts as dark and gets the
    // light ink.
    if (QGuiApplication::palette().color(QPalette::Button).lightness() < 128)
        return TPens{QColor(225, 228, 232), QColor(110, 170, 250), QColor(70, 74, 80)};
    return TPens{QColor(50, 55, 60), QColor(40, 110, 210), QColor(250, 250, 250)};
}

// The head is two strokes of 4.5 units running back from the tip, 0.6 radians (about 34 degrees)
// to either side of the shaft. From (5, 12) to (19, 12) they end near (15.3, 14.5) and (15.3,
// 9.5). The head keeps its size however short the shaft is.
void DrawArrow(QPainter& p, QPointF from, QPointF to)
{
    p.drawLine(from, to);
    const double a = std::atan2(to.y() - from.y(), to.x() - from.x());
    const double len = 4.5;
    p.drawLine(to, to - QPointF(std::cos(a - 0.6) * len, std::sin(a - 0.6) * len));
    p.drawLine(to, to - QPointF(std::cos(a + 0.6) * len, std::sin(a + 0.6) * len));
}

// Draws with the caller's pen. The handle starts at (15, 15), about 7.1 units from the lens
// centre, so it meets the stroke of the 6.5 unit rim without a gap.
void Magnifier(QPainter& p, const TPens& c, bool plus)
{
    p.setBrush(c.Fill);
    p.drawEllipse(QPointF(10, 10), 6.5, 6.5);
    p.drawLine(QPointF(15, 15), QPointF(21, 21));
    p.drawLine(QPointF(7, 10), QPointF(13, 10));
    if (plus)
        p.drawLine(QPointF(10, 7), QPointF(10, 13));
}

void Corners(QPainter& p, bool inward)
{
    // One L per corner; outward Ls sit in the corners, inward ones point at them.
    const double k = inward ? 9 : 3;
    for (int sx : {0, 1})
        for (int sy : {0, 1}) {
            // Mirrors a point of the top left corner into the corner being drawn: (3, 9) becomes
            // (21, 9) for sx = 1. Only the bend of the L moves with k, from (3, 3) to (9, 9); its
            // two ends stay where they are.
            auto at = [&](double x, double y) { return QPointF(sx ? 24 - x : x, sy ? 24 - y : y); };
            p.drawPolyline(QPolygonF({at(3, 9), at(k, k), at(9, 3)}));
        }
}

// The right form is the left one mirrored about x = 12: start angle 200 becomes -20, the sweep
// changes its sign, and dir turns the head's strokes over.
void RotateArrow(QPainter& p, bool left)
{
    QPainterPath path;
    // arcTo joins the current position to the arc's start with a line, so the path must first be
    // moved there.
    path.arcMoveTo(QRectF(5, 5, 14, 14), left ? 200 : -20);
    path.arcTo(QRectF(5, 5, 14, 14), left ? 200 : -20, left ? -250 : 250);
    // With a brush set, drawPath would also fill the area between the open arc and its chord.
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    // The head hangs on the arc's computed end, so changing the angles above moves it along, but
    // its two strokes keep their direction and must be adjusted by hand.
    const QPointF end = path.currentPosition();
    const double dir = left ? 1 : -1;
    p.drawLine(end, end + QPointF(dir * 4, -1));
    p.drawLine(end, end + QPointF(dir * 1, 4));
}

// Each case starts with the ink pen and no brush and changes them as it needs. Nothing is put
// back, since the painter serves one icon only. An index without a case draws nothing.
void DrawToolbarGlyph(QPainter& p, int index, const TPens& c)
{
    // Pen widths are in grid units and grow with the painter's scale: 1.8 becomes 3.6 pixels on a
    // 48 pixel icon.
    QPen ink(c.Ink, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    QPen accent(c.Accent, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(ink);
    p.setBrush(Qt::NoBrush);
    switch (index) {
    case tiDownload:
        p.drawRect(QRectF(4, 15, 16, 5));
        p.setPen(accent);
        DrawArrow(p, QPointF(12, 3), QPointF(12, 13));
        break;
    case tiOpen:
        p.setBrush(QColor(240, 200, 90));
        p.drawPolygon(QPolygonF({QPointF(3, 6), QPointF(9, 6), QPointF(11, 8), QPointF(21, 8), QPointF(21, 19),
                                 QPointF(3, 19)}));
        break;
    case tiSave:
        p.setBrush(c.Fill);
        p.drawRect(QRectF(4, 4, 16, 16));
        p.setBrush(c.Accent);
        p.drawRect(QRectF(8, 4, 8, 5));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(7, 13, 10, 7));
        break;
    case tiPrevious:
        p.setPen(accent);
        DrawArrow(p, QPointF(19, 12), QPointF(5, 12));
        break;
    case tiNext:
        p.setPen(accent);
        DrawArrow(p, QPointF(5, 12), QPointF(19, 12));
        break;
    case tiZoomIn:
        Magnifier(p, c, true);
        break;
    case tiZoomOut:
        Magnifier(p, c, false);
        break;
    case tiSlideShow:
        p.drawRect(QRectF(3, 5, 18, 14));
        // Without a pen the triangle is a plain accent shape and gets no ink outline.
        p.setPen(Qt::NoPen);
        p.setBrush(c.Accent);
        p.drawPolygon(QPolygonF({QPointF(10, 8), QPointF(16, 12), QPointF(10, 16)}));
        break;
    case tiResize:
        p.drawRect(QRectF(3, 9, 12, 12));
        p.setPen(accent);
        // The arrow starts inside the frame and leaves it past the top right corner, so it has to
        // be drawn after the frame.
        DrawArrow(p, QPointF(11, 13), QPointF(20, 4));
        break;
    case tiCrop:
        // The two angles cross at (7, 7) and (17, 17) and so enclose a square, with their ends
        // standing out beyond it.
        p.drawPolyline(QPolygonF({QPointF(7, 2), QPointF(7, 17), QPointF(22, 17)}));
        p.drawPolyline(QPolygonF({QPointF(2, 7), QPointF(17, 7), QPointF(17, 22)}));
        break;
    case tiDraw:
        p.setBrush(QColor(240, 200, 90));
        p.drawPolygon(QPolygonF({QPointF(4, 20), QPointF(5, 15), QPointF(16, 4), QPointF(20, 8), QPointF(9, 19)}));
        break;
    case tiLighting:
        p.setBrush(QColor(250, 210, 60));
        p.drawEllipse(QPointF(12, 12), 4.5, 4.5);
        // Eight rays, 45 degrees apart, from radius 7 to 10, which leaves a gap around the disc of
        // radius 4.5. The first runs from (19, 12) to (22, 12).
        for (int i = 0; i < 8; ++i) {
            const double a = i * M_PI / 4;
            p.drawLine(QPointF(12 + std::cos(a) * 7, 12 + std::sin(a) * 7),
                       QPointF(12 + std::cos(a) * 10, 12 + std::sin(a) * 10));
        }
        break;
    case tiLeft:
        p.setPen(accent);
        RotateArrow(p, true);
        break;
    case tiRight:
        p.setPen(accent);
        RotateArrow(p, false);
        break;
    case tiScan:
        p.setBrush(c.Fill);
        p.drawRect(QRectF(3, 10, 18, 8));
        p.setPen(accent);
        p.drawLine(QPointF(5, 14), QPointF(19, 14));
        p.setPen(ink);
        p.drawLine(QPointF(6, 10), QPointF(9, 5));
        break;
    case tiEmail:
        p.setBrush(c.Fill);
        p.drawRect(QRectF(3, 6, 18, 12));
        p.drawPolyline(QPolygonF({QPointF(3, 6), QPointF(12, 13), QPointF(21, 6)}));
        break;
    case tiPrint:
        // Drawn from back to front: the last sheet covers the lowest three units of the body, so
        // it seems to come out of it.
        p.setBrush(c.Fill);
        p.drawRect(QRectF(7, 3, 10, 6));
        p.drawRect(QRectF(3, 9, 18, 8));
        p.drawRect(QRectF(7, 14, 10, 7));
        break;
    case tiSettings: {
        p.setBrush(c.Fill);
        QPolygonF gear;
        // Sixteen points, 22.5 degrees apart, alternate between radius 9 and 6.5 and give eight
        // teeth: (21, 12) is a tip, the next point, near (18, 14.5), a notch.
        for (int i = 0; i < 16; ++i) {
            const double a = i * M_PI / 8, r = i % 2 ? 6.5 : 9;
            gear << QPointF(12 + std::cos(a) * r, 12 + std::sin(a) * r);
        }
        p.drawPolygon(gear);
        p.drawEllipse(QPointF(12, 12), 2.5, 2.5);
        break;
    }
    case tiFullScreen:
        p.setPen(accent);
        Corners(p, false);
        break;
    case tiActualSize: {
        QFont f = p.font();
        // The font's pixel size is in grid units too, as the painter is scaled: 10 gives letters
        // of 20 pixels on a 48 pixel icon.
        f.setPixelSize(10);
        f.setBold(true);
        p.setFont(f);
        p.drawRect(QRectF(2, 4, 20, 16));
        p.drawText(QRectF(2, 4, 20, 16), Qt::AlignCenter, QStringLiteral("1:1"));
        break;
    }
    case tiExit:
        p.setPen(accent);
        Corners(p, true);
        break;
    case tiColors:
        // Outlined in ink: the colours alone sink into a grey bar.
        p.setPen(QPen(c.Ink, 1.2));
        // Slightly transparent, so that where the discs overlap the earlier ones show through the
        // later.
        p.setOpacity(0.85);
        p.setBrush(QColor(220, 50, 50));
        p.drawEllipse(QPointF(9, 9), 6, 6);
        p.setBrush(QColor(50, 180, 60));
        p.drawEllipse(QPointF(15, 9), 6, 6);
        p.setBrush(QColor(50, 90, 220));
        p.drawEllipse(QPointF(12, 15), 6, 6);
        break;
    case tiSharpBlur:
        p.setBrush(c.Fill);
        p.drawPolygon(QPolygonF({QPointF(12, 3), QPointF(21, 20), QPointF(3, 20)}));
        p.setPen(accent);
        p.drawLine(QPointF(12, 8), QPointF(12, 20));
        break;
    default:
        break;
    }
}

// The draw board's tools and the text style bar's buttons.
void DrawBoardGlyph(QPainter& p, int index, const TPens& c)
{
    const QPen ink(c.Ink, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    const QPen accent(c.Accent, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    // An alpha of 200 out of 255 lets what lies beneath show through a little, as a marker does.
    const QColor marker(250, 220, 40, 200);
    p.setPen(ink);
    p.setBrush(Qt::NoBrush);
    // Draws text lines as pairs of left and right x, the first at y = 6 and each next one 4 lower;
    // four spans lie at 6, 10, 14 and 18, and a sixth would already fall off the grid.
    auto lines = [&](std::initializer_list<std::pair<double, double>> spans) {
        double y = 6;
        for (const auto& [from, to] : spans) {
            p.drawLine(QPointF(from, y), QPointF(to, y));
            y += 4;
        }
    };
    switch (index) {
    case ciActualSize: {
        QFont f = p.font();
        f.setPixelSize(9);
        f.setBold(true);
        p.setFont(f);
        p.drawRect(QRectF(2.5, 5.5, 19, 13));
        p.drawText(QRectF(2.5, 5.5, 19, 13), Qt::AlignCenter, QStringLiteral("1:1"));
        break;
    }
    case ciFit:
        p.drawRect(QRectF(3, 5, 18, 14));
        p.setPen(accent);
        // These shafts are 3.5 units long, a little shorter than the head reaches back, so mostly
        // the heads are seen.
        DrawArrow(p, QPointF(9, 12), QPointF(5.5, 12));
        DrawArrow(p, QPointF(15, 12), QPointF(18.5, 12));
        break;
    case ciText: {
        // A serif "T".
        p.setPen(QPen(c.Ink, 2.4, Qt::SolidLine, Qt::FlatCap));
        p.drawLine(QPointF(5, 5), QPointF(19, 5));
        p.drawLine(QPointF(12, 5), QPointF(12, 20));
        // A thinner pen for the serifs: the foot, then the two ends of the bar.
        p.setPen(QPen(c.Ink, 1.6));
        p.drawLine(QPointF(9, 20), QPointF(15, 20));
        p.drawLine(QPointF(5, 5), QPointF(5, 8));
        p.drawLine(QPointF(19, 5), QPointF(19, 8));
        break;
    }
    case ciPencil:
        p.setBrush(QColor(240, 200, 90));
        p.drawPolygon(QPolygonF({QPointF(4, 20), QPointF(6, 14), QPointF(17, 3), QPointF(21, 7), QPointF(10, 18)}));
        // Joins two corners of the outline and so parts the point from the shaft.
        p.drawLine(QPointF(6, 14), QPointF(10, 18));
        break;
    case ciCallout: {
        QPainterPath bubble;
        bubble.addRoundedRect(QRectF(3, 3, 18, 12), 4, 4);
        QPainterPath tail;
        tail.addPolygon(QPolygonF({QPointF(7, 13), QPointF(12, 13), QPointF(5, 21)}));
        p.setBrush(c.Fill);
        // Uniting the two shapes removes the edge between them, so that one outline runs round
        // bubble and tail. The tail must start inside the bubble, here at y = 13 with the bubble's
        // bottom at 15.
        p.drawPath(bubble.united(tail).simplified());
        p.setPen(QPen(c.Accent, 1.4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(7, 7.5), QPointF(17, 7.5));
        p.drawLine(QPointF(7, 10.5), QPointF(14, 10.5));
        break;
    }
    case ciLine:
        p.setPen(QPen(c.Ink, 2.2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(4, 20), QPointF(20, 4));
        break;
    case ciRectangleBorder:
        p.setPen(QPen(c.Ink, 2.2));
        p.drawRect(QRectF(4, 6, 16, 12));
        break;
    case ciRectangle:
        p.setBrush(c.Accent);
        p.drawRect(QRectF(4, 6, 16, 12));
        break;
    case ciEllipseBorder:
        p.setPen(QPen(c.Ink, 2.2));
        p.drawEllipse(QPointF(12, 12), 8.5, 6.5);
        break;
    case ciEllipse:
        p.setBrush(c.Accent);
        p.drawEllipse(QPointF(12, 12), 8.5, 6.5);
        break;
    case ciLineHighlighter:
        p.setPen(QPen(marker, 5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(4, 17), QPointF(20, 17));
        p.setPen(ink);
        p.drawLine(QPointF(5, 8), QPointF(19, 8));
        break;
    case ciRectangleHighlighter:
        p.setPen(Qt::NoPen);
        p.setBrush(marker);
        p.drawRect(QRectF(3, 5, 18, 14));
        p.setPen(ink);
        // Drawn after the marker's area, so that the text lines stay in full ink on top of it.
        lines({{6, 18}, {6, 15}, {6, 18}});
        break;
    case ciWatermark:
        p.drawRect(QRectF(3, 4, 18, 16));
        p.setBrush(QColor(120, 180, 235));
        // The frame has its outline already; the hills and the sun are drawn without one.
        p.setPen(Qt::NoPen);
        p.drawPolygon(QPolygonF({QPointF(4, 19), QPointF(10, 11), QPointF(14, 16), QPointF(16, 13), QPointF(20, 19)}));
        p.setBrush(QColor(240, 200, 90));
        p.drawEllipse(QPointF(16, 8), 2, 2);
        break;
    case ciDeleteObject:
        p.setPen(QPen(QColor(200, 40, 40), 2.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(6, 6), QPointF(18, 18));
        p.drawLine(QPointF(18, 6), QPointF(6, 18));
        break;
    case ciSelect:
        // The mouse pointer.
        p.setBrush(c.Fill);
        p.drawPolygon(QPolygonF({QPointF(7, 3), QPointF(7, 19), QPointF(11, 15), QPointF(14, 21), QPointF(16.5, 20),
                                 QPointF(13.5, 14), QPointF(19, 14)}));
        break;
    case ciBold:
    case ciItalic:
    case ciUnderline: {
        QFont f = p.font();
        f.setPixelSize(16);
        // One case serves three buttons: bold and italic each change the font for their own index
        // only, and the underline is a separate stroke.
        f.setBold(index == ciBold);
        f.setItalic(index == ciItalic);
        p.setFont(f);
        p.drawText(QRectF(2, 1, 20, 19), Qt::AlignCenter,
                   index == ciBold ? QStringLiteral("B") : index == ciItalic ? QStringLiteral("I") : QStringLiteral("U"));
        // The stroke at y = 21 lies below the text's box, which ends at 20, so its place does not
        // depend on the font.
        if (index == ciUnderline)
            p.drawLine(QPointF(7, 21), QPointF(17, 21));
        break;
    }
    // Left and right keep one end fixed, at 4 or 20; in the centred one the two ends of each span
    // add up to 24, which puts its middle at x = 12.
    case ciAlignLeft: lines({{4, 20}, {4, 14}, {4, 18}, {4, 12}}); break;
    case ciAlignCenter: lines({{4, 20}, {8, 16}, {5, 19}, {9, 15}}); break;
    case ciAlignRight: lines({{4, 20}, {10, 20}, {6, 20}, {12, 20}}); break;
    case ciJustify: lines({{4, 20}, {4, 20}, {4, 20}, {4, 20}}); break;
    default:
        break;
    }
}

QPixmap Canvas(int size)
{
    // A size of 0 or less still gives a pixmap of one pixel: a null pixmap could not be painted
    // on.
    QPixmap pm(qMax(1, size), qMax(1, size));
    // A new pixmap's content is undefined until it is filled.
    pm.fill(Qt::transparent);
    return pm;
}

}  // namespace

QPixmap DrawToolbarIcon(int index, int size, bool dark)
{
    QPixmap pm = Canvas(size);
    // An index outside the toolbar's range returns the empty, transparent picture in the size
    // asked for, so a caller's layout still holds.
    if (index < 0 || index >= tiToolbarIconCount)
        return pm;
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Maps the 24 unit grid to the real pixmap, a factor of 2 at 48 pixels. The pixmap's own width
    // is used because Canvas may have raised the size.
    p.scale(pm.width() / 24.0, pm.height() / 24.0);
    DrawToolbarGlyph(p, index, PensFor(dark));
    return pm;
}

// The cases here come first; any other index goes on to DrawBoardGlyph, which draws nothing for
// one it does not know. An unknown index thus gives a transparent picture.
QPixmap DrawCollectionIcon(int index, int size, bool dark)
{
    QPixmap pm = Canvas(size);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(pm.width() / 24.0, pm.height() / 24.0);
    const TPens c = PensFor(dark);
    p.setPen(QPen(c.Ink, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    switch (index) {
    case ciMinimize:
        p.drawLine(QPointF(5, 18), QPointF(19, 18));
        break;
    case ciTerminate:
        p.setPen(QPen(QColor(200, 40, 40), 2.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(6, 6), QPointF(18, 18));
        p.drawLine(QPointF(18, 6), QPointF(6, 18));
        break;
    case ciThumbnails:
        p.setPen(QPen(c.Ink, 1.8));
        // Squares of 7 units starting at 4 and 13 leave a gap of 2 between them.
        for (const QPointF& at : {QPointF(4, 4), QPointF(13, 4), QPointF(4, 13), QPointF(13, 13)})
            p.drawRect(QRectF(at, QSizeF(7, 7)));
        break;
    case ciFileList:
        for (const double y : {6.0, 12.0, 18.0}) {
            // With the round cap of the pen set above, a point becomes a round dot 2.4 units wide.
            p.drawPoint(QPointF(4, y));
            p.drawLine(QPointF(8, y), QPointF(20, y));
        }
        break;
    case ciShowZipList:
        // The panel's close button.
        p.drawLine(QPointF(7, 7), QPointF(17, 17));
        p.drawLine(QPointF(17, 7), QPointF(7, 17));
        break;
    case ciPanelLeft:
        DrawArrow(p, QPointF(18, 12), QPointF(6, 12));
        break;
    case ciPanelRight:
        DrawArrow(p, QPointF(6, 12), QPointF(18, 12));
        break;
    default:
        // The board's glyphs set their own pen and brush, so the wide pen chosen above does not
        // reach them.
        DrawBoardGlyph(p, index, c);
        break;
    }
    return pm;
}

QPixmap DrawGpsIcon(int index, int size, bool dark)
{
    QPixmap pm = Canvas(size);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(pm.width() / 24.0, pm.height() / 24.0);
    const TPens c = PensFor(dark);
    const QPen ink(c.Ink, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    switch (index) {
    case giGlobe:
        // A globe with its meridians and parallels.
        p.setPen(ink);
        p.setBrush(QColor(120, 180, 235));
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(12, 12), 4, 9);
        p.drawLine(QPointF(12, 3), QPointF(12, 21));
        p.drawLine(QPointF(3, 12), QPointF(21, 12));
        // At this height the globe reaches from about 4.2 to 19.8, so a line from 5 to 19 stays
        // inside its rim.
        p.drawLine(QPointF(5, 7.5), QPointF(19, 7.5));
        p.drawLine(QPointF(5, 16.5), QPointF(19, 16.5));
        break;
    case giMap: {
        // A folded map with a red pin.
        p.setPen(ink);
        p.setBrush(QColor(235, 225, 190));
        p.drawPolygon(QPolygonF({QPointF(3, 6), QPointF(9, 4), QPointF(15, 6), QPointF(21, 4), QPointF(21, 19),
                                 QPointF(15, 21), QPointF(9, 19), QPointF(3, 21)}));
        // The folds join the corners where the upper and lower edges change direction; moving a
        // corner means moving its fold as well.
        p.drawLine(QPointF(9, 4), QPointF(9, 19));
        p.drawLine(QPointF(15, 6), QPointF(15, 21));
        QPainterPath pin;
        // Two mirrored curves from the tip at (12, 17) to the top at (12, 7) and back. Their
        // control points at x = 8 and 16 pull the sides out to about 9 and 15, near the height of
        // the white eye.
        pin.moveTo(12, 17);
        pin.cubicTo(8, 12, 8, 7, 12, 7);
        pin.cubicTo(16, 7, 16, 12, 12, 17);
        p.setPen(QPen(QColor(150, 20, 20), 1.2));
        p.setBrush(QColor(220, 40, 40));
        p.drawPath(pin);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(12, 10.5), 1.4, 1.4);
        break;
    }
    default:
        break;
    }
    return pm;
}

/*
 * Logical-font records become QFonts and back; the way back always writes a negative height, which
 * the way in reads as a character height without the cell-height factor.
 */
#include "drawing/LogFontConversion.h"

#include <QFontInfo>

#include <algorithm>
#include <cmath>
#include <cstring>

QFont IEFontFromLogFont(const TLogFontA& r, double scale, int32_t minPixels)
{
    // One byte longer than the copied field, so a name that fills all 32 bytes still ends in zero.
    char face[33] = {};
    std::memcpy(face, r.lfFaceName, 32);
    QFont f(QString::fromLatin1(face));
    // A cell height holds the internal leading too; a character height is what the toolkit sizes.
    const double height = r.lfHeight < 0 ? -double(r.lfHeight) : r.lfHeight > 0 ? r.lfHeight * 0.8 : 11.0;
    // A cell height of 20 counts as 16, so scale 0.5 gives 8 pixels; fractions are cut off before
    // the minimum applies.
    f.setPixelSize(std::max(minPixels, int32_t(height * scale)));
    f.setBold(r.lfWeight >= 700);
    f.setItalic(r.lfItalic != 0);
    f.setUnderline(r.lfUnderline != 0);
    f.setStrikeOut(r.lfStrikeOut != 0);
    return f;
}

int32_t IEFontPixelHeight(const QFont& font)
{
    // pixelSize() is -1 for a font sized in points; 12 points give 16 pixels.
    const int32_t pixels = font.pixelSize() > 0 ? font.pixelSize() : int32_t(std::lround(font.pointSizeF() * 96 / 72));
    return std::max(pixels, 1);
}

TLogFontA IELogFontFromFont(const QFont& font)
{
    TLogFontA r;
    r.lfHeight = -IEFontPixelHeight(font);
    r.lfWeight = font.bold() ? 700 : 400;
    r.lfItalic = font.italic();
    r.lfUnderline = font.underline();
    r.lfStrikeOut = font.strikeOut();
    r.lfCharSet = 1;
    const QByteArray face = font.family().toLatin1();
    std::memcpy(r.lfFaceName, face.constData(), size_t(std::min<qsizetype>(face.size(), 31)));
    return r;
}

/*
 * Turns measurement units into labels and pixel sizes, builds plain fonts, and reduces an object
 * record to the parts its kind carries. The functions share no state and do not call each other.
 * Both unit functions look at the low seven bits only, so 0x83 selects the same unit as 3. The
 * record copy clears the owned parts first and gives them back by kind, so a new owned field needs
 * both steps.
 */
#include "drawing/VectorObject.h"

#include <algorithm>
#include <cstring>
#include <utility>

const char* IEUnitLabel(int32_t unit)
{
    static const char* const labels[] = {"pixels", "inches", "km", "mt", "cm", "mm", "microns", "nanometers"};
    const int32_t u = unit & 0x7F;
    return u < 8 ? labels[u] : labels[0];
}

double IEUnitPerPixel(int32_t unit, int32_t dpi)
{
    const int32_t u = unit & 0x7F;
    if (u == ieuPIXELS || u > ieuNANOMETERS)
        return 1.0;
    // At 96 dpi a pixel is 1/96 inch, which gives about 0.0265 in centimetres.
    const double inches = 1.0 / (dpi > 0 ? dpi : 96);
    switch (u) {
    case ieuINCHES: return inches;
    case ieuKM: return inches * 2.54 / 100000;
    case ieuMETERS: return inches * 2.54 / 100;
    case ieuCENTIMETERS: return inches * 2.54;
    case ieuMILLIMETERS: return inches * 2.54 * 10;
    case ieuMICRONS: return inches * 2.54 * 10000;
    default: return inches * 2.54 * 10000000;
    }
}

TIEVObject IECopyObjectForAdd(const TIEVObject& source)
{
    TIEVObject r = source;
    r.PictureSlot = -1;
    r.Text.reset();
    r.FontRecord.reset();
    r.MemoCharAttr.clear();
    r.MemoFormats.clear();
    r.TextPath.clear();
    r.FreehandPoints.clear();
    r.Identity = 0;
    switch (source.Kind) {
    case vokText:
    case vokLabelLine:
        // An absent text becomes an empty one here, while a memo below keeps the difference.
        r.Text = source.Text.value_or(std::u16string());
        r.FontRecord = source.FontRecord;
        r.TextPath = source.TextPath;
        break;
    case vokMemo:
        r.Text = source.Text;
        r.FontRecord = source.FontRecord;
        if (!source.MemoCharAttr.empty()) {
            // One value per character, whatever the source held.
            r.MemoCharAttr = source.MemoCharAttr;
            // For a text of 5 characters, 3 values gain two zeros and 8 values lose the last
            // three.
            r.MemoCharAttr.resize(source.Text ? source.Text->size() : 0, 0);
        }
        r.MemoFormats = source.MemoFormats;
        break;
    case vokMeasureLine: r.FontRecord = source.FontRecord; break;
    default: break;
    }
    if (!source.KeepsPointOrder()) {
        if (r.X2 < r.X1)
            std::swap(r.X1, r.X2);
        if (r.Y2 < r.Y1)
            std::swap(r.Y1, r.Y2);
    }
    if (source.Kind != vokPolyline) {
        r.Points.clear();
        r.PointsBox = {};
    }
    return r;
}

TLogFontA IEMakeLogFont(const char* face, int32_t height)
{
    TLogFontA f;
    f.lfHeight = height;
    f.lfWeight = 400;
    f.lfCharSet = 1;  // the default character set
    std::strncpy(f.lfFaceName, face, sizeof f.lfFaceName - 1);
    return f;
}

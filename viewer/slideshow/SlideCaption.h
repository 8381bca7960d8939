// The caption of a slide: its index ("n / total") and photo date, rendered as right-aligned
// text with a soft shadow on a semi-transparent layer placed at the bottom right of the slide.
#pragma once

#include "platform/core/TFontStyles.h"
#include "shell/ImageHelpers.h"

#include <QImage>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>

class TIEBitmap;
class TProgramSettings;

using TDateTime = double;

// The EXIF date of a .jpg/.jpeg file, else (or without one) the file's local last-write time.
TDateTime GetSlidePhotoDate(const QString& path);
// "yyyy-mm-dd hh:nn".
QString FormatCaptionDate(TDateTime date);

// What the caption text is built from.
struct TCaptionSource {
    bool UseSN = false;
    bool UseText = false;
    int32_t Number = 0;  // 1-based
    int32_t Total = 0;
    int32_t FileType = 0;  // 3 = JPEG
    bool ArchiveMode = false;
    QString SlideFile;
    std::string ExifDateTimeOriginal;  // the slide's parameter as stored
    TDateTime CurrentFileTime = 0;
};

// The forced caption style of the slide show.
struct TCaptionStyle {
    int32_t Align = 2;  // 0 left, 1 centre, 2 right
    int32_t Position = 6;  // bottom right
    bool Shadow = true;
    uint32_t Color = 0xFFFFFF;  // TColor
    int32_t X = -5, Y = -2;
    bool Background = false;
    uint32_t BackgroundColor = 255;
    bool Round = true;
    QString Font = QStringLiteral("Verdana");
    TFontStyles Style = 0;
    int32_t Size = 20;
    int32_t Trans = 80;
    QString Text;

    // Writes these values into the settings, which then also hold them.
    void ForceInto(TProgramSettings& settings) const;
};

class TSlideCaption {
public:
    TCaptionStyle Style;
    QStringList CaptionLines;
    // The caption rendered as a picture, fill colour and text (CaptionBitmap).
    QImage CaptionBitmap;

    // Lines of the caption; none when both parts are off.
    static QStringList BuildCaptionText(const TCaptionSource& source);
    // Width and height of one line wrapped inside the slide's image width.
    QSize MeasureCaptionLine(const QString& line, int32_t imageWidth) const;
    void RenderCaptionBitmap(const TCaptionSource& source, int32_t imageWidth);
    // The caption picture keyed out, shadowed and made semi-transparent (premultiplied ARGB);
    // null when the caption is blank.
    QImage BuildLayer() const;
    // Top-left corner of a layer of that size in the image's pixels.
    QPoint GetCaptionPosition(QSize layer, QSize image) const;
    // Renders the caption of source and blends it into a 24-bit slide bitmap. False when there
    // is nothing to draw or the bitmap is not 24-bit.
    bool DrawCaptionLayer(const TCaptionSource& source, TIEBitmap& slide);

private:
    int ShadowSize() const { return Style.Shadow ? 3 : 0; }
    int TextFlags() const;
    class QFont CaptionFont() const;
};

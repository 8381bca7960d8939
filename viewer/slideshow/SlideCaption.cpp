/*
 * Turns a slide's number and date into a picture and blends it into the slide's pixels.
 * DrawCaptionLayer runs the whole path: the text lines are built, measured and painted on an
 * opaque bitmap, the fill is keyed out, shadow and fading are added, and the result is blended in
 * at the bottom right. RenderCaptionBitmap leaves its result in CaptionLines and CaptionBitmap,
 * which BuildLayer reads, so it has to run first. Style is read again at each stage and must not
 * change between them.
 */
#include "viewer/slideshow/SlideCaption.h"

#include "shell/FileHelpers.h"
#include "shell/TProgramSettings.h"
#include "codecs/ImageInfo.h"
#include "codecs/JpegMetadata.h"
#include "imaging/TIEBitmap.h"
#include "platform/qt/IEHelpersQt.h"
#include "platform/qt/ErrorGuards.h"
#include "viewer/ViewerLog.h"

#include <QDateTime>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <exception>

namespace {

// Day 0 of a TDateTime, which counts days with the time as the fraction: 1.5 is 1899-12-31 12:00.
const QDate kEpoch(1899, 12, 30);
const QRgb kCaptionFill = qRgb(48, 50, 52);
// Key colour for a caption with a background: it differs from the usual background colours, so the
// background survives the keying and just the cut corners and the shadow margin vanish.
const QRgb kBackgroundKey = qRgb(1, 11, 111);
// Opacity of the finished layer out of 255: 178 is about 70 %.
constexpr int kLayerTransparency = 178;

// A 3x3 blur of the alpha channel, moved by (1, 1), in black under the picture.
QImage AddSoftShadow(const QImage& src)
{
    const int w = src.width(), h = src.height();
    QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    std::vector<int> shadow(size_t(w) * h, 0);
    // Weights 1-2-1 in both directions, 16 in total, hence the division. A lone opaque pixel gives
    // 255 * 4 / 16 = 63 at the shadow's centre and 255 / 16 = 15 at its corners.
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int sum = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    // Sampling around (x - 1, y - 1) is what moves the shadow one pixel right and
                    // down; neighbours outside the picture count as transparent.
                    const int sx = x - 1 + dx, sy = y - 1 + dy;
                    if (sx >= 0 && sy >= 0 && sx < w && sy < h)
                        sum += qAlpha(src.pixel(sx, sy)) * ((dx == 0 ? 2 : 1) * (dy == 0 ? 2 : 1));
                }
            shadow[size_t(y) * w + x] = sum / 16;
        }
    }
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        // Black with alpha a is (0, 0, 0, a) in premultiplied form too, so the value can be stored
        // directly.
        for (int x = 0; x < w; ++x)
            row[x] = qRgba(0, 0, 0, shadow[size_t(y) * w + x]);
    }
    QPainter p(&out);
    p.drawImage(0, 0, src);
    return out;
}

}  // namespace

TDateTime GetSlidePhotoDate(const QString& path)
{
    const QString ext = QFileInfo(path).suffix().toUpper();
    if (ext == QLatin1String("JPG") || ext == QLatin1String("JPEG")) {
        const TDateTime d = ReadJpegExifDate(path);
        if (d > 0)
            return d;
    }
    return GetFileDateLocal(path);
}

QString FormatCaptionDate(TDateTime date)
{
    // Rounded to whole milliseconds, because a day fraction is rarely exact in a double and
    // cutting it off could show the minute before.
    const qint64 ms = qint64(std::llround(date * 86400000.0));
    const QDateTime t = QDateTime(kEpoch, QTime(0, 0)).addMSecs(ms);
    return t.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

void TCaptionStyle::ForceInto(TProgramSettings& s) const
{
    s.SS_Text = Text;
    s.SS_TextAlign = Align;
    s.SS_TextPosition = Position;
    s.SS_TextShadow = Shadow;
    s.SS_TextColor = Color;
    s.SS_TextX = X;
    s.SS_TextY = Y;
    s.SS_TextBackground = Background;
    s.SS_TextBackgroundColor = BackgroundColor;
    s.SS_TextRound = Round;
    s.SS_TextFont = Font;
    s.SS_TextStyle = Style;
    s.SS_TextSize = Size;
    s.SS_TextTrans = Trans;
}

// With both parts on the text is like "3 / 12", a carriage return and the date, which split turns
// into two lines.
QStringList TSlideCaption::BuildCaptionText(const TCaptionSource& src)
{
    QString text;
    if (src.UseSN)
        text = QStringLiteral("%1 / %2").arg(src.Number).arg(src.Total);
    if (src.UseText) {
        // Added even when there is no number: the date then stands on the second line, below an
        // empty first one.
        text += QLatin1Char('\r');
        TDateTime date = 0;
        // A JPEG outside an archive is read from its own file; other slides rely on the EXIF text
        // that came with the picture.
        if (src.FileType == 3 && !src.ArchiveMode) {
            date = GetSlidePhotoDate(src.SlideFile);
        } else if (QString::fromStdString(src.ExifDateTimeOriginal).trimmed().size() >= 19) {
            const TDateTime d = ParseExifDateTime(QString::fromStdString(src.ExifDateTimeOriginal));
            if (d > 0)
                date = d;
        }
        // 0 stands for "no date yet". If the current file's time is 0 as well, the date line stays
        // empty.
        if (date == 0)
            date = src.CurrentFileTime;
        if (date != 0)
            text += FormatCaptionDate(date);
    }
    if (text.isEmpty())
        return {};
    return text.split(QLatin1Char('\r'));
}

int TSlideCaption::TextFlags() const
{
    const int align = Style.Align == 2 ? Qt::AlignRight : Style.Align == 1 ? Qt::AlignHCenter : Qt::AlignLeft;
    return align | Qt::TextWordWrap;
}

QFont TSlideCaption::CaptionFont() const
{
    QFont f(Style.Font);
    // Qt does not accept a point size of 0 or less.
    f.setPointSize(std::max(1, Style.Size));
    f.setBold(Style.Style & fsBold);
    f.setItalic(Style.Style & fsItalic);
    f.setUnderline(Style.Style & fsUnderline);
    f.setStrikeOut(Style.Style & fsStrikeOut);
    f.setStyleStrategy(Style.Shadow ? QFont::PreferAntialias : QFont::NoAntialias);
    return f;
}

QSize TSlideCaption::MeasureCaptionLine(const QString& line, int32_t imageWidth) const
{
    // An empty line is measured as a space, so that it keeps the height of a text line.
    const QString text = line.trimmed().isEmpty() ? QStringLiteral(" ") : line;
    // The room left beside margins, offset and shadow: a slide 800 wide with X = -5 and a shadow
    // allows 800 - 8 - 5 - 2 = 785. The lower limit of 100 may exceed a very narrow slide;
    // DrawCaptionLayer cuts off what sticks out.
    const int allowed = std::max(100, imageWidth - 8 + Style.X - (Style.Shadow ? 2 : 0));
    const QFontMetrics fm(CaptionFont());
    const QRect r = fm.boundingRect(QRect(0, 0, allowed, 0), TextFlags(), text);
    return QSize(r.width(), r.height());
}

void TSlideCaption::RenderCaptionBitmap(const TCaptionSource& source, int32_t imageWidth)
{
    CaptionLines = BuildCaptionText(source);
    // As wide as the widest line and as high as all lines with 3 pixels between them: two lines of
    // 24 give 51, and a bitmap 57 high with the margins.
    int w = 0, h = 0;
    QList<QSize> sizes;
    for (int i = 0; i < CaptionLines.size(); ++i) {
        if (i > 0)
            h += 3;
        const QSize s = MeasureCaptionLine(CaptionLines[i], imageWidth);
        sizes << s;
        w = std::max(w, s.width());
        h += s.height();
    }
    CaptionBitmap = QImage(w + 8, h + 6, QImage::Format_RGB32);
    CaptionBitmap.fill(Style.Background ? IEQColorOf(Style.BackgroundColor).rgb() : kCaptionFill);
    QPainter p(&CaptionBitmap);
    p.setFont(CaptionFont());
    p.setPen(IEQColorOf(Style.Color));
    p.setRenderHint(QPainter::TextAntialiasing, Style.Shadow);
    int y = 2;
    for (int i = 0; i < CaptionLines.size(); ++i) {
        const int lh = sizes[i].height();
        // Font and flags are those used for measuring, and the rectangle is 2 pixels wider than
        // the widest line, so the text wraps as it was measured.
        p.drawText(QRect(3, y, CaptionBitmap.width() - 6, lh), TextFlags(), CaptionLines[i]);
        y += lh + 3;
    }
}

QImage TSlideCaption::BuildLayer() const
{
    if (CaptionLines.join(QLatin1Char('\n')).trimmed().isEmpty() || CaptionBitmap.isNull())
        return QImage();
    const int s = ShadowSize();
    const int w = CaptionBitmap.width(), h = CaptionBitmap.height();
    // Without a background the fill itself is the key; the text starts at (3, 2), so the corner
    // pixel still shows the plain fill.
    const QRgb key = Style.Background ? kBackgroundKey : CaptionBitmap.pixel(0, 0);
    // The extra pixels at the right and bottom give the shadow room, as it reaches 2 pixels beyond
    // the text.
    QImage layer(w + s, h + s, QImage::Format_RGB32);
    layer.fill(key);
    {
        QPainter p(&layer);
        QPainterPath clip;
        const qreal corner = Style.Round ? 2.5 : 0;
        clip.addRoundedRect(QRectF(0, 0, w, h), corner, corner);
        p.setClipPath(clip);
        p.drawImage(0, 0, CaptionBitmap);
    }
    // Only the text stays: every pixel of exactly the key colour becomes transparent, so the
    // antialiased edges keep the dark fill blended in.
    QImage keyed = layer.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < keyed.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(keyed.scanLine(y));
        for (int x = 0; x < keyed.width(); ++x)
            if ((row[x] & 0xFFFFFF) == (key & 0xFFFFFF))
                row[x] = 0;
    }
    QImage result = Style.Shadow ? AddSoftShadow(keyed) : keyed.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage faded(result.size(), QImage::Format_ARGB32_Premultiplied);
    faded.fill(Qt::transparent);
    QPainter p(&faded);
    // Text and shadow are joined first and faded together; faded one by one, the shadow would show
    // through the letters.
    p.setOpacity(kLayerTransparency / 255.0);
    p.drawImage(0, 0, result);
    return faded;
}

QPoint TSlideCaption::GetCaptionPosition(QSize layer, QSize image) const
{
    // Negative offsets move the layer in from the edge: a 200 x 60 layer on an 800 x 600 slide
    // with X = -5, Y = -2 lands at (595, 538).
    return QPoint(image.width() - layer.width() + Style.X, image.height() - layer.height() + Style.Y);
}

bool TSlideCaption::DrawCaptionLayer(const TCaptionSource& source, TIEBitmap& slide)
{
    try {
        if (slide.PixelFormat() != ie24BGR || slide.Width() < 1 || slide.Height() < 1)
            return false;
        RenderCaptionBitmap(source, slide.Width());
        const QImage layer = BuildLayer();
        if (layer.isNull())
            return false;
        const QPoint at = GetCaptionPosition(layer.size(), QSize(slide.Width(), slide.Height()));
        for (int ly = 0; ly < layer.height(); ++ly) {
            const int y = at.y() + ly;
            // The layer can be larger than a small slide, so rows and columns outside it are
            // skipped.
            if (y < 0 || y >= slide.Height())
                continue;
            auto* dst = static_cast<uint8_t*>(slide.Scanline(y));
            const auto* src = reinterpret_cast<const QRgb*>(layer.constScanLine(ly));
            for (int lx = 0; lx < layer.width(); ++lx) {
                const int x = at.x() + lx;
                const int a = qAlpha(src[lx]);
                if (x < 0 || x >= slide.Width() || a == 0)
                    continue;
                // Premultiplied source over the slide's blue, green, red bytes.
                uint8_t* px = dst + x * 3;
                // The colour already contains its alpha, so just the slide's part is scaled: 178
                // at alpha 178 over 200 gives 178 + 200 * 77 / 255 = 238. As a premultiplied
                // colour is at most its alpha, the sum fits a byte.
                px[0] = uint8_t(qBlue(src[lx]) + px[0] * (255 - a) / 255);
                px[1] = uint8_t(qGreen(src[lx]) + px[1] * (255 - a) / 255);
                px[2] = uint8_t(qRed(src[lx]) + px[2] * (255 - a) / 255);
            }
        }
        return true;
    } catch (const std::exception& e) {
        // A caption that fails is logged and reported as not drawn; the exception does not reach
        // the slide show.
        LogCaughtError(lcViewer(), "slide caption", e);
        return false;
    }
}

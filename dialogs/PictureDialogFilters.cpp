/*
 * Builds the filter texts of the picture dialogs and answers questions about them. Lists come from
 * the format registry or a fixed text; the lookup functions cut a list at its bars, so that
 * descriptions stand at even places and masks at odd ones. The name functions work on plain text
 * and touch no file. They tie a file name to a filter entry, an extension or a file type.
 */
#include "dialogs/PictureDialogFilters.h"

#include "io/IEFormats.h"

#include <QDir>
#include <QFileInfo>

namespace {

// A leading bar is dropped, as it would add an empty piece at the front and swap descriptions with
// masks.
QStringList Pieces(const QString& filter)
{
    QString f = filter;
    if (f.startsWith(QLatin1Char('|')))
        f.remove(0, 1);
    return f.split(QLatin1Char('|'));
}

QString RecordMasks(const TIEFileFormatInfo& r)
{
    QStringList masks;
    const int32_t n = IEFormatExtensionCount(r.FileType);
    for (int32_t i = 0; i < n; ++i) {
        const QString ext = QString::fromStdString(IEFormatExtension(r.FileType, i)).toLower();
        if (!ext.isEmpty())
            masks << QStringLiteral("*.") + ext;
    }
    return masks.join(QLatin1Char(';'));
}

}  // namespace

QString BuildRegistryFilter(bool forSave)
{
    // The registry and the GIF hooks are brought up to date before the loop, which leaves out a
    // format whose read or write function is not set.
    IEInitializeIOUnit();
    IEUpdateGIFLZWHooks();
    QString list, common;
    const int32_t count = IEFileFormatsCount();
    for (int32_t i = 0; i < count; ++i) {
        const TIEFileFormatInfo* r = IEFileFormatAt(i);
        if (!r || (forSave ? r->WriteFunction == nullptr : r->ReadFunction == nullptr))
            continue;
        const QString masks = RecordMasks(*r);
        const QString upper = QString::fromStdString(r->Extensions).toUpper();
        list += QLatin1Char('|') + QString::fromStdString(r->FormatDescription) + QStringLiteral(" (") + upper +
                QStringLiteral(")|") + masks;
        if (r->InternalFormat) {
            common += masks;
            if (i != count - 1)
                common += QLatin1Char(';');
        }
    }
    common += QStringLiteral(";*.avi");
    list += QStringLiteral("|Video for Windows (AVI)|*.avi");
    // The entries were added with a bar in front, so the first bar goes here; the open list below
    // needs it after "*.*".
    if (forSave)
        return list.mid(1);
    common += QStringLiteral(";*.mpg;*.wmv");
    list += QStringLiteral("|Mpeg (MPEG)|*.mpeg;*.mpg|Windows Media Video (WMV)|*.wmv");
    return QStringLiteral("Common Graphic Files|") + common + QStringLiteral("|All Files|*.*") + list;
}

QString BuildSaveDialogFilter()
{
    IEInitializeIOUnit();
    IEUpdateGIFLZWHooks();
    QString f = QStringLiteral("JPEG Bitmap (JPG)|*.jpg");
    const TIEFileFormatInfo* gif = IEFindFormatById(ioGIF);
    if (gif && gif->WriteFunction)
        f += QStringLiteral("|CompuServe Bitmap (GIF)|*.gif");
    f += QStringLiteral(
        "|TIFF Bitmap (TIF)|*.tif|PaintBrush (PCX)|*.pcx|Portable Network Graphics (PNG)|*.png"
        "|Windows Bitmap (BMP)|*.bmp|OS/2 Bitmap (BMP)|*.bmp|Targa Bitmap (TGA)|*.tga"
        "|Portable PixMap (PXM)|*.pxm|Portable PixMap (PPM)|*.ppm|Portable GreyMap (PGM)|*.pgm"
        "|Portable Bitmap (PBM)|*.pbm|JPEG2000 (JP2)|*.jp2|JPEG2000 Code Stream (J2K)|*.j2k"
        "|Multipage PCX (DCX)|*.dcx");
    return f;
}

int32_t FilterCount(const QString& filter)
{
    // A description left without masks does not count: "A|*.a|B" has 3 pieces and gives 1.
    return filter.isEmpty() ? 0 : int32_t(Pieces(filter).size() / 2);
}

QString FilterDescription(const QString& filter, int32_t index)
{
    const QStringList p = Pieces(filter);
    // Entry 2 has its description at place 2 and its masks at place 3. An index below 1 or past
    // the end gives an empty text.
    const qsizetype i = (qsizetype(index) - 1) * 2;
    return index >= 1 && i < p.size() ? p[i] : QString();
}

QString FilterMasks(const QString& filter, int32_t index)
{
    const QStringList p = Pieces(filter);
    const qsizetype i = (qsizetype(index) - 1) * 2 + 1;
    return index >= 1 && i < p.size() ? p[i] : QString();
}

QStringList FilterNameFilters(const QString& filter)
{
    QStringList out;
    const int32_t n = FilterCount(filter);
    for (int32_t i = 1; i <= n; ++i) {
        // "TIFF|*.tif;*.tiff" becomes "TIFF (*.tif *.tiff)", as Qt separates patterns by blanks.
        QString masks = FilterMasks(filter, i);
        masks.replace(QLatin1Char(';'), QLatin1Char(' '));
        // The dialog reads the patterns from the last parentheses, so a description that has
        // its own ("JPEG Bitmap (JPG)") keeps them as text.
        out << FilterDescription(filter, i) + QStringLiteral(" (") + masks + QLatin1Char(')');
    }
    return out;
}

int32_t FilterIndexOfName(const QString& filter, const QString& fileName)
{
    QString name = fileName.toLower();
    if (name.startsWith(QLatin1Char('.')))
        name.remove(0, 1);
    const qsizetype slash = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot before the last slash belongs to a folder, as in "/a.b/c", and is no extension. The
    // test also covers a name with neither, where both are -1.
    if (dot <= slash)
        return 1;
    // The name is in lower case and the search is case-sensitive, so masks must be in lower case
    // to be found.
    const QString ext = name.mid(dot);
    // Only a whole extension counts: ".tif" is not found in "*.tiff", nor ".jp" in "*.jpg".
    for (qsizetype at = filter.indexOf(ext); at >= 0; at = filter.indexOf(ext, at + 1)) {
        const qsizetype end = at + ext.size();
        if (end < filter.size() && filter[end].isLetterOrNumber())
            continue;
        // In "A|*.a|B|*.b" the text ".b" has 3 bars before it, and 3 / 2 + 1 gives entry 2.
        return int32_t(filter.left(at).count(QLatin1Char('|')) / 2 + 1);
    }
    return 1;
}

QString FirstMaskExtension(const QString& masks)
{
    const qsizetype dot = masks.indexOf(QLatin1Char('.'));
    if (dot < 0)
        return {};
    // For "*.jpg;*.jpeg" the dot is at 1 and the semicolon at 5, which gives ".jpg". A single mask
    // runs to the end of the text.
    const qsizetype end = masks.indexOf(QLatin1Char(';'), dot);
    return masks.mid(dot, end < 0 ? -1 : end - dot);
}

QString ReplaceNameExtension(const QString& name, const QString& masks)
{
    QString n = name;
    // The folder is cut off first, so a dot in it cannot be taken for the extension, and the
    // result is a bare name: "/p/a.b.png" with "*.jpg" gives "a.b.jpg".
    const qsizetype slash = std::max(n.lastIndexOf(QLatin1Char('/')), n.lastIndexOf(QLatin1Char('\\')));
    if (slash >= 0)
        n = n.mid(slash + 1);
    const qsizetype dot = n.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        n.truncate(dot);
    const QString ext = FirstMaskExtension(masks);
    // "*.*" has no extension to give.
    return ext == QLatin1String(".*") ? n : n + ext;
}

QString NormalizeInitialDir(const QString& folder)
{
    QString f = folder;
    while (f.size() > 1 && (f.endsWith(QLatin1Char('/')) || f.endsWith(QLatin1Char('\\'))))
        f.chop(1);
    return f;
}

int32_t SaveFileTypeOfName(const QString& fileName)
{
    // A name without an extension leaves just ".", which matches no entry and gives 0.
    const QString e = QLatin1Char('.') + QFileInfo(fileName).suffix().toLower();
    struct Entry {
        const char* ext;
        int32_t type;
    };
    static const Entry table[] = {{".bmp", ioBMP},  {".gif", ioGIF},  {".jpg", ioJPEG}, {".jpeg", ioJPEG},
                                  {".jp2", ioJP2},  {".j2k", ioJ2K},  {".pcx", ioPCX},  {".png", ioPNG},
                                  {".ppm", ioPXM},  {".tga", ioTGA},  {".tif", ioTIFF}, {".tiff", ioTIFF},
                                  {".pdf", ioPDF}};
    for (const Entry& en : table)
        if (e == QLatin1String(en.ext))
            return en.type;
    return 0;
}

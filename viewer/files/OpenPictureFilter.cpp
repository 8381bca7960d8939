/*
 * Turns a fixed table of description and pattern strings into the rows of the open dialog and into
 * one joined filter text. The rows are built from the table on the first call and kept for the
 * rest of the run, while the text is joined afresh from those rows at every call. Table order
 * passes unchanged through both.
 */
#include "viewer/files/OpenPictureFilter.h"

namespace {

struct TRowText {
    const char* Description;
    const char* Patterns;
};

// The patterns are cut at each ";" without trimming, so a space after one would become part of the
// next pattern. A "|" in either string would split the row in the joined text.
const TRowText kRows[] = {
    {"All graphics and archive (zip,rar,7z,cbr,cbz,cb7) files",
     "*.zip;*.rar;*.7z;*.cbr;*.cbz;*.cb7;*.gif;*.tif;*.tiff;*.jpg;*.jpeg;*.jpe;*.pcx;*.bmp;*.dib;*.ico;*.cur;*.png;"
     "*.wmf;*.tga;*.targa;*.wbmp;*.jp2;*.j2k;*.jpc;*.j2c;*.psd;*.crw;*.cr2;*.nef;*.orf;*.raf;*.dng;*.mrw;*.pef;"
     "*.srf;*.arw;*.rw2;*.x3f;*.sr2;*.srw;*.nrw;*.rwl;*.cr3"},
    {"CompuServe Bitmap (gif)", "*.gif"},
    {"TIFF Bitmap (tif,tiff,fax,g3n,g3f)", "*.tif;*.tiff;*.fax;*.g3n;*.g3f"},
    {"JPEG Bitmap (jpg,jpeg,jpe)", "*.jpg;*.jpeg;*.jpe"},
    {"PaintBrush (pcx)", "*.pcx"},
    {"Windows Bitmap (bmp,dib,rle)", "*.bmp;*.dib;*.rle"},
    {"Windows Icon (ico)", "*.ico"},
    {"Windows Cursor (cur)", "*.cur"},
    {"Portable Network Graphics (png)", "*.png"},
    {"Windows Metafile (wmf)", "*.wmf"},
    {"Enhanced Windows Metafile (emf)", "*.emf"},
    {"Targa Bitmap (tga,targa,vda,icb,vst,pix)", "*.tga;*.targa;*.vda;*.icb;*.vst;*.pix"},
    {"Portable PixMap, GrayMap, BitMap (pxm,ppm,pgm,pbm)", "*.pxm;*.ppm;*.pgm;*.pbm"},
    {"Wireless Bitmap (wbmp)", "*.wbmp"},
    {"JPEG2000 (jp2)", "*.jp2"},
    {"JPEG2000 Code Stream (j2k,jpc,j2c)", "*.j2k;*.jpc;*.j2c"},
    {"Photoshop file (psd)", "*.psd"},
    {"Canon RAW (crw,cr2)", "*.crw;*.cr2;*.cr3"},
    // "*.nrw" with its dot: without it the row would also offer any name ending in "nrw".
    {"Nikon RAW (nef)", "*.nef;*.nrw"},
    {"Olympus RAW (orf)", "*.orf"},
    {"Fuji RAW (raf)", "*.raf"},
    {"Minolta RAW (mrw)", "*.mrw"},
    {"Pentax RAW (pef)", "*.pef"},
    {"Sony RAW (srf,arw,sr2)", "*.srf;*.arw;*.sr2"},
    {"Adobe Digital Negative (dng)", "*.dng"},
    {"Archive files (zip,rar,7z,cbr,cbz,cb7)", "*.zip;*.rar;*.7z;*.cbr;*.cbz;*.cb7"},
};

}  // namespace

const QList<TOpenFilterRow>& OpenPictureFilterRows()
{
    // Built once, so the returned reference stays good for later calls.
    static const QList<TOpenFilterRow> rows = [] {
        QList<TOpenFilterRow> r;
        for (const TRowText& t : kRows)
            r.append({QString::fromLatin1(t.Description), QString::fromLatin1(t.Patterns).split(QLatin1Char(';'))});
        return r;
    }();
    return rows;
}

QString OpenPictureFilterText()
{
    QStringList pieces;
    // Two pieces per row: the gif row adds "CompuServe Bitmap (gif)|*.gif", with a bar only
    // between pieces.
    for (const TOpenFilterRow& row : OpenPictureFilterRows())
        pieces << row.Description << row.Patterns.join(QLatin1Char(';'));
    return pieces.join(QLatin1Char('|'));
}

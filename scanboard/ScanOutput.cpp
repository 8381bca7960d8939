/*
 * Turns a save choice and a list of pages into files on disk. Names come from two schemes, a
 * zero-padded counter when Digits is above 0 and a bracketed page number otherwise, and both the
 * overwrite questions and the writing build on them. ConfirmScanOverwrites works on predicted
 * names before anything is written; WriteScanPages then draws the real names in page order,
 * prepares a working bitmap and the writer's parameters for each page, and records what succeeded.
 * The result text is made from that record alone plus the page count.
 */
#include "scanboard/ScanOutput.h"

#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "io/ImageIO.h"
#include "platform/core/Streams.h"
#include "platform/core/TSafeFileStream.h"
#include "platform/qt/ErrorGuards.h"
#include "scanboard/ScanBoardLog.h"
#include "shell/MessageBoxes.h"
#include "shell/TextHelpers.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>

const int32_t kScanJpegQualities[7] = {95, 90, 85, 80, 75, 70, 50};

namespace {

const QString kSavedText = QStringLiteral("%1% image(s) have been saved successfully to:");
const QString kFailedText = QStringLiteral("%1% image(s) failed to be saved!");

// Clamps the list index into the table, so -1 yields 95 and 9 yields 50.
int32_t Quality(int32_t index)
{
    return kScanJpegQualities[std::clamp(index, 0, 6)];
}

// A folder that happens to have the name does not count as an existing file.
bool FileExists(const QString& name)
{
    const QFileInfo info(name);
    return info.exists() && !info.isDir();
}

// Trims base name and counter as one string, so a blank between them stays: "scan " with counter 7
// and 3 digits gives "scan 007".
QString Counted(const TScanSaveChoice& c, int64_t counter)
{
    return c.OutputFolder + (c.BaseName + IntToStrZeroPad(counter, c.Digits)).trimmed() + ScanOutputExtension(c.Format);
}

// The first file has no number and the second starts at 2: "scan.jpg", "scan[2].jpg",
// "scan[3].jpg".
QString Bracketed(const TScanSaveChoice& c, int32_t i)
{
    const QString ext = ScanOutputExtension(c.Format);
    if (i > 0)
        return c.OutputFolder + c.BaseName.trimmed() + QLatin1Char('[') + QString::number(i + 1) + QLatin1Char(']') + ext;
    return c.OutputFolder + c.BaseName.trimmed() + ext;
}

void SetJpegValues(TIOParamsVals& p, int32_t quality)
{
    p.JPEG_QUALITY = quality;
    // With the quality table, 95 and 90 get 0 here, and 85 and below get 2.
    p.JPEG_CROMASUBSAMPLING = quality < 90 ? 2 : 0;
    p.JPEG_OPTIMALHUFFMAN = true;
    p.JPEG_DCTMETHOD = 0;
    p.JPEG_SMOOTH = 0;
    p.JPEG_PROGRESSIVE = false;
    p.JPEG_COLORSPACE = 2;
}

// Copies field by field because the target already holds this page's compression and paper size,
// which must survive. A page setup field that is not listed here does not reach the file.
void CopyPageSetup(const TIOParamsVals& from, TIOParamsVals& to)
{
    to.PDF_TOBREL_ADVANCEDOPTIONS = true;
    to.PDF_TOBREL_PAGESIZE = from.PDF_TOBREL_PAGESIZE;
    to.PDF_TOBREL_QUALITY = from.PDF_TOBREL_QUALITY;
    to.PDF_TOBREL_GRAY = from.PDF_TOBREL_GRAY;
    to.PDF_TOBREL_TOP = from.PDF_TOBREL_TOP;
    to.PDF_TOBREL_BOTTOM = from.PDF_TOBREL_BOTTOM;
    to.PDF_TOBREL_LEFT = from.PDF_TOBREL_LEFT;
    to.PDF_TOBREL_RIGHT = from.PDF_TOBREL_RIGHT;
    to.PDF_Tobrel_Landscape = from.PDF_Tobrel_Landscape;
    to.PDF_TOBREL_PAGECENTERED = from.PDF_TOBREL_PAGECENTERED;
    to.PDF_TOBREL_SHOWPAGEN = from.PDF_TOBREL_SHOWPAGEN;
    to.PDF_TOBREL_SHOWDATE = from.PDF_TOBREL_SHOWDATE;
    to.PDF_TOBREL_SHOWTIME = from.PDF_TOBREL_SHOWTIME;
}

// The writer's parameters of one page after the choice; bitmap may become 1-bit.
void SetPageParams(const TScanSaveChoice& c, TIEBitmap& bitmap, int32_t dpi, TIOParamsVals& p)
{
    p.SetDpiX(dpi);
    p.SetDpiY(dpi);
    const bool bilevel = bitmap.PixelFormat() == ie1bit;
    // Cleared for each page, because CopyPageSetup turns it on in parameters that come from the
    // same writer every time.
    p.PDF_TOBREL_ADVANCEDOPTIONS = false;
    switch (c.Format) {
    case 0: SetJpegValues(p, Quality(c.JpegQuality)); break;
    case 1: {
        // A page that is already 1-bit takes this branch whatever the quality choice. List index 8
        // forces other pages to 1-bit; indices 1 to 7 map to table entries 0 to 6, so 2 means
        // quality 90.
        if (bilevel || c.PdfQuality == 8) {
            bitmap.SetPixelFormat(ie1bit);
            p.PDF_COMPRESSION = 2;
        } else if (c.PdfQuality >= 1 && c.PdfQuality <= 7) {
            p.PDF_COMPRESSION = 4;
            SetJpegValues(p, Quality(c.PdfQuality - 1));
            p.BITSPERSAMPLE = 8;
            p.SAMPLESPERPIXEL = 3;
        } else {
            p.PDF_COMPRESSION = 0;
        }
        // The page has the size of the paper scanned, also at a low resolution the scanner
        // offers (40 dpi and less); a page without a resolution is taken at 96.
        const int32_t b = dpi >= 1 && dpi <= 5000 ? dpi : 96;
        // Converts pixels to points, 72 to the inch: 2550 pixels at 300 dpi are 8.5 inches, or 612
        // points.
        p.PDF_PAPERWIDTH = static_cast<int32_t>(std::lround(bitmap.Width() / double(b) * 72));
        p.PDF_PAPERHEIGHT = static_cast<int32_t>(std::lround(bitmap.Height() / double(b) * 72));
        if (c.PdfSetup != nullptr)
            CopyPageSetup(*c.PdfSetup, p);
        break;
    }
    case 2: {
        static const uint8_t codes[5] = {0, 5, 7, 3, 4};
        // An index outside the table falls back to 0.
        p.TIFF_COMPRESSION = c.TiffCompression >= 0 && c.TiffCompression < 5 ? codes[c.TiffCompression] : 0;
        if (p.TIFF_COMPRESSION == 7) {
            SetJpegValues(p, Quality(c.TiffJpegQuality));
            p.TIFF_JPEGQUALITY = p.JPEG_QUALITY;
            p.BITSPERSAMPLE = 8;
            p.SAMPLESPERPIXEL = 3;
            // Baseline JPEG has no 1-bit samples, so a bilevel page overrides the values just set
            // and takes code 4 instead.
            if (bilevel) {
                p.BITSPERSAMPLE = 1;
                p.SAMPLESPERPIXEL = 1;
                p.TIFF_COMPRESSION = 4;
            }
        } else {
            p.BITSPERSAMPLE = bilevel ? 1 : 8;
            p.SAMPLESPERPIXEL = bilevel ? 1 : 3;
        }
        break;
    }
    default:
        p.BITSPERSAMPLE = bilevel ? 1 : 8;
        p.SAMPLESPERPIXEL = bilevel ? 1 : 3;
        p.PNG_COMPRESSION = 9;
        p.PNG_FILTER = 0;
        break;
    }
}

}  // namespace

QString ScanOutputExtension(int32_t format)
{
    switch (format) {
    case 3: return QStringLiteral(".png");
    case 2: return QStringLiteral(".tif");
    case 1: return QStringLiteral(".pdf");
    default: return QStringLiteral(".jpg");
    }
}

// Works in a fixed order: folder part, control characters, extension, leading blanks.
// "out/scan.v2.pdf" becomes "scan.v2", as only the last extension is cut.
QString ScanBaseName(const QString& typed)
{
    QString name = typed;
    // Both separators: a name typed on another system must not reach outside the folder.
    name = name.mid(std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\'))) + 1);
    name.remove(QRegularExpression(QStringLiteral("[\\x00-\\x1f\\x7f]")));
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot in first place is not taken as the start of an extension, so ".scan" stays whole.
    if (dot > 0)
        name = name.left(dot);
    while (name.startsWith(QLatin1Char(' ')))
        name.remove(0, 1);
    // Tested last, after the extension cut: ".." has by then lost its final dot and is caught as
    // ".".
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return QString();
    return name;
}

// Call it once per file and in order, since each call moves the counter. Skipped names use up
// counter values too: starting at 1 with step 1 and "scan001" present, the first call returns
// "scan002" and leaves the counter at 3.
QString TScanOutputNames::Make(int32_t i)
{
    if (c_.Digits <= 0)
        return Bracketed(c_, i);
    QString name;
    // Bounded: a folder full of every counter value must not hang the save.
    for (int32_t tries = 0; tries < 1000000; ++tries) {
        name = Counted(c_, counter_);
        counter_ += c_.Increment;
        if (!c_.SkipExisting || !FileExists(name))
            break;
    }
    return name;
}

// Computes the name without touching a counter or looking at the disk: start 5, step 2, page 3
// gives 11. The sum is done in 64 bits so that a high start value cannot overflow.
QString PredictScanOutputName(const TScanSaveChoice& c, int32_t i, int32_t n)
{
    if (c.Digits > 0)
        return Counted(c, int64_t(c.StartCounter) + int64_t(i) * c.Increment);
    return Bracketed(c, i > 0 && n > 1 ? i : 0);
}

bool ConfirmScanOverwrites(const TScanSaveChoice& c, int32_t pageCount, std::vector<uint8_t>& flags,
                           const TOverwriteQuestion& ask)
{
    const int32_t n = c.MultiPageFile() ? 1 : pageCount;
    // Missing flags are added as 1, meaning write; flags already present keep their value.
    if (static_cast<int32_t>(flags.size()) < pageCount)
        flags.resize(static_cast<size_t>(pageCount), 1);
    for (int32_t i = 0; i < n; ++i) {
        // Make steps over existing files in this mode, so there is nothing to ask.
        if (c.SkipExisting && c.Digits >= 1)
            break;
        const QString name = PredictScanOutputName(c, i, n);
        if (!FileExists(name))
            continue;
        // Without a callback the answer is No, which keeps the existing file.
        const int32_t answer = ask ? ask(name, n >= 2) : int32_t(mrNo);
        // Stops asking, but flags cleared by earlier answers stay cleared.
        if (answer == mrYesToAll)
            return true;
        if (answer != mrYes)
            flags[static_cast<size_t>(i)] = 0;
        if (answer == mrCancel)
            return false;
    }
    // For a multi-page file n is 1, so flags[0] alone decides for the whole document.
    return std::any_of(flags.begin(), flags.begin() + n, [](uint8_t f) { return f != 0; });
}

TScanSaveResult WriteScanPages(const TScanSaveChoice& c, const std::vector<TScanOutputPage>& pages,
                               const std::function<void(int32_t percent)>& progress)
{
    TScanSaveResult r;
    r.PageSaved.assign(pages.size(), 0);
    TIEBitmap work;
    TVaruzIrIO io(&work);
    TScanOutputNames names(c);
    const bool multi = c.MultiPageFile();
    QString multiName;
    bool pdfOpen = false;
    // The multi-page TIFF goes straight into a temporary file beside the target, renamed over
    // it once every page is in: a copy of all the pages in memory costs as much as coding them.
    std::unique_ptr<TSafeFileStream> tiff;
    const int32_t count = static_cast<int32_t>(pages.size());
    for (int32_t i = 0; i < count; ++i) {
        // A multi-page save draws its name once, at page 0, and reuses it; drawing it per page
        // would advance the counter and change the target.
        const QString name = multi ? (i == 0 ? (multiName = names.Make(0)) : multiName) : names.Make(i);
        const TScanOutputPage& page = pages[static_cast<size_t>(i)];
        if (multi && c.Format == 1 && i == 0) {
            io.CreatePDFFile(name.toStdString());
            pdfOpen = !io.Aborting;
            // Without the file no page can be written.
            if (!pdfOpen)
                break;
        }
        if (multi && c.Format == 2 && i == 0) {
            try {
                tiff = std::make_unique<TSafeFileStream>(std::filesystem::path(name.toStdString()));
            } catch (const EStreamError& e) {
                LogCaughtError(lcScanBoard(), "WriteScanPages", e);
                break;
            }
        }
        if (page.Write && page.Bitmap != nullptr) {
            GuardHandler(lcScanBoard(), "WriteScanPages", [&] {
                // Alpha removal and a possible change to 1-bit are called on the working bitmap,
                // not on the board's page. SetPageParams comes after Assign because it reads the
                // pixel format and size.
                work.Assign(page.Bitmap);
                work.RemoveAlphaChannel();
                SetPageParams(c, work, page.Dpi, io.Params());
                const std::string file = name.toStdString();
                bool ok = false;
                if (!multi) {
                    switch (c.Format) {
                    case 0: io.SaveToFileJpeg(file); break;
                    case 1: io.SaveToFilePDF(file); break;
                    case 2: io.SaveToFileTIFF(file); break;
                    default: io.SaveToFilePNG(file); break;
                    }
                    ok = !io.Aborting;
                    if (ok)
                        r.SavedFiles << name;
                } else if (c.Format == 1) {
                    io.SaveToPDF();
                    ok = !io.Aborting;
                } else if (r.SavedCount == 0) {
                    // A first page that failed may have left bytes behind.
                    tiff->SetSize(0);
                    tiff->SetPosition(0);
                    io.SaveToStreamTIFF(*tiff);
                    ok = !io.Aborting;
                } else {
                    // Appended to the open file: rewriting the file for every page costs the
                    // square of the pages.
                    io.Params().SetImageIndex(r.SavedCount);
                    // The image index is the number of pages saved so far, not i, so unwritten
                    // pages leave no gap: pages 0 and 2 get indices 0 and 1.
                    io.InsertToStreamTIFF(*tiff);
                    ok = !io.Aborting;
                }
                if (ok) {
                    ++r.SavedCount;
                    r.PageSaved[static_cast<size_t>(i)] = 1;
                }
            });
        }
        // Also reported for pages that were not written. Three pages give 33, 67 and 100.
        if (progress)
            progress(static_cast<int32_t>(std::lround((i * 100.0 + 100) / std::max(1, count))));
    }
    // Without a page the temporary file goes with the stream.
    if (tiff && r.SavedCount > 0) {
        // The file's data reach the disk before the rename; the folder is not synced.
        if (tiff->Commit(false)) {
            r.SavedFiles << multiName;
        } else {
            // Pages were counted as they were coded; without the commit there is no target file,
            // so the counts are taken back.
            r.SavedCount = 0;
            std::fill(r.PageSaved.begin(), r.PageSaved.end(), 0);
        }
    }
    if (pdfOpen) {
        // Aborting is read after closing, so a failure at this stage also undoes pages counted
        // earlier.
        io.ClosePDFFile();
        if (io.Aborting) {
            // The document never reached the disk: none of its pages is saved.
            r.SavedCount = 0;
            std::fill(r.PageSaved.begin(), r.PageSaved.end(), 0);
        } else if (r.SavedCount > 0) {
            r.SavedFiles << multiName;
        }
    }
    // Never below 1, even if the counter ran to zero or less.
    r.NextCounter = std::max(1, names.Counter());
    return r;
}

QString ScanSaveResultText(const TScanSaveResult& r, int32_t pageCount)
{
    QString list;
    const int32_t n = static_cast<int32_t>(r.SavedFiles.size());
    for (int32_t i = 0; i < n; ++i) {
        // Ten files are listed in full. With twelve, the first nine appear, then dots, then the
        // twelfth.
        if (n > 10 && i == 9) {
            list += QStringLiteral("\n...\n") + QFileInfo(r.SavedFiles.last()).fileName();
            break;
        }
        list += QLatin1Char('\n') + QFileInfo(r.SavedFiles[i]).fileName();
    }
    const QString saved = QString(kSavedText).replace(QLatin1String("%1%"), QString::number(r.SavedCount)) +
                          QString(10, QLatin1Char(' ')) + QLatin1Char('\n') + list;
    const QString failed = QString(kFailedText).replace(QLatin1String("%1%"), QString::number(pageCount - r.SavedCount));
    if (r.SavedCount >= pageCount)
        return saved;
    if (!r.SavedFiles.isEmpty())
        return failed + QStringLiteral("\n\n") + saved;
    return failed;
}

// Saving the scan board's pages: the names of the files (base name, counter, skipping existing
// files), the overwrite questions, the writers' parameters for each format and the writing of
// single files, one multi-page TIFF or one multi-page PDF.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

class TIEBitmap;
class TIOParamsVals;

// The quality table of the JPEG, PDF and TIFF-JPEG choices.
extern const int32_t kScanJpegQualities[7];

// What the save window chose.
struct TScanSaveChoice {
    int32_t Format = 1;  // 0 JPEG, 1 PDF, 2 TIFF, 3 PNG
    int32_t JpegQuality = 1, PdfQuality = 2, TiffCompression = 2, TiffJpegQuality = 1;  // list indices
    bool MultiPage = true;  // PDF and TIFF only
    QString OutputFolder;   // ends in '/'
    QString BaseName;
    int32_t StartCounter = 1, Increment = 1, Digits = 3;
    bool SkipExisting = true;
    // A page setup made for this save; nullptr: each PDF page has the size of the scan.
    const TIOParamsVals* PdfSetup = nullptr;
    bool MultiPageFile() const { return MultiPage && (Format == 1 || Format == 2); }
};

// ".jpg", ".pdf", ".tif" or ".png".
QString ScanOutputExtension(int32_t format);
// The typed base name as a bare file name inside the output folder: no folder part (cut at both
// slashes), no extension, no control characters, leading blanks dropped; "." and ".." are empty.
QString ScanBaseName(const QString& typed);

// The names of one save, in page order. The counter advances for every page, written or not.
class TScanOutputNames {
public:
    explicit TScanOutputNames(const TScanSaveChoice& choice) : c_(choice), counter_(choice.StartCounter) {}
    // The name of file i (page i, or the single file of a multi-page save at i = 0).
    QString Make(int32_t i);
    // The counter after the names made so far.
    int32_t Counter() const { return counter_; }

private:
    TScanSaveChoice c_;
    int32_t counter_;
};
// The name file i of n will get, as the overwrite question tests it.
QString PredictScanOutputName(const TScanSaveChoice& choice, int32_t i, int32_t n);

// Answers of the overwrite question: mrYes, mrNo, mrCancel or mrYesToAll.
using TOverwriteQuestion = std::function<int32_t(const QString& fileName, bool manyFiles)>;
// Asks about each existing file that would be replaced; flags[i] is cleared for a file the user
// keeps. False when nothing is left to write or the user cancelled.
bool ConfirmScanOverwrites(const TScanSaveChoice& choice, int32_t pageCount, std::vector<uint8_t>& flags,
                           const TOverwriteQuestion& ask);

// One page to write.
struct TScanOutputPage {
    TIEBitmap* Bitmap = nullptr;
    int32_t Dpi = 0;  // horizontal DPI of the scan
    bool Write = true;
};
struct TScanSaveResult {
    QStringList SavedFiles;
    int32_t SavedCount = 0;
    std::vector<uint8_t> PageSaved;  // per page
    int32_t NextCounter = 1;         // the counter after this save
};
// Writes the pages; progress gets each page's percentage of the whole.
TScanSaveResult WriteScanPages(const TScanSaveChoice& choice, const std::vector<TScanOutputPage>& pages,
                               const std::function<void(int32_t percent)>& progress = {});
// The result message's text: S08 alone, S09 and S08, or S09 alone (nothing written).
QString ScanSaveResultText(const TScanSaveResult& result, int32_t pageCount);

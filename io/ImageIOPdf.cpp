// The PostScript and PDF saves of the image I/O component, with the multi-page PDF output.
#include "io/ImageIO.h"

#include "codecs/PdfWriter.h"
#include "codecs/PostScriptWriter.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "io/IEFormats.h"
#include "platform/core/Streams.h"
#include "platform/core/TSafeFileStream.h"

void TVaruzIrIO::SaveToFilePS(const std::filesystem::path& fileName)
{
    SaveToFileCodec(fileName, ioPS);
}

void TVaruzIrIO::SaveToStreamPS(TStream& stream)
{
    SaveToStreamCodec(stream, ioPS);
}

void TVaruzIrIO::SaveToFilePDF(const std::filesystem::path& fileName)
{
    SaveToFileCodec(fileName, ioPDF);
}

void TVaruzIrIO::SaveToStreamPDF(TStream& stream)
{
    SaveToStreamCodec(stream, ioPDF);
}

void TVaruzIrIO::CreatePDFFile(const std::filesystem::path& fileName)
{
    ClosePDFFile();
    Aborting = false;
    try {
        fPdfFile = IECreateFileRetry(fileName);
    } catch (...) {
        Aborting = true;
        return;
    }
    fPdfDocument = PdfBeginDocument();
}

void TVaruzIrIO::SaveToPDF()
{
    // Without an open document there is nowhere for the page to go.
    if (fPdfDocument == nullptr) {
        Aborting = true;
        return;
    }
    if (!MakeConsistentBitmap(0))
        return;
    ConvertTo24UnlessBilevel();
    Aborting = false;
    TIEIOProgress progress = MakeProgress();
    try {
        PdfAddImagePage(fPdfDocument, fIEBitmap, *fParams, progress);
    } catch (...) {
        Aborting = true;
    }
}

void TVaruzIrIO::ClosePDFFile()
{
    if (fPdfDocument == nullptr)
        return;
    PdfContext* document = fPdfDocument;
    fPdfDocument = nullptr;
    try {
        PdfEndDocument(document, *fPdfFile, *fParams);
        if (!fPdfFile->Commit())
            Aborting = true;
    } catch (...) {
        Aborting = true;
        fPdfFile->Discard();
    }
    fPdfFile.reset();
}

void TVaruzIrIO::ClosePSFile()
{
    if (fPsDocument == nullptr)
        return;
    try {
        PostScriptEndDocument(fPsDocument, *fPsFile);
    } catch (...) {
        Aborting = true;
    }
    fPsDocument = nullptr;
    fPsFile.reset();
}

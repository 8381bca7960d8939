// The multi-page PDF and PostScript output of the image I/O component; single-page saves go
// through the formats' codec lines.
#include "io/ImageIO.h"

#include "codecs/PdfWriter.h"
#include "codecs/PostScriptWriter.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "io/IEFormats.h"
#include "platform/core/Errors.h"
#include "platform/core/Streams.h"
#include "platform/core/TSafeFileStream.h"

// Writes a PDF of several pages: creating opens the output file and starts a document, each save
// adds the current bitmap as a page, and closing writes the document out and commits the file. The
// document pointer marks an open session, so a page save without one sets Aborting and a repeated
// close does nothing.
void TVaruzIrIO::CreatePDFFile(const std::filesystem::path& fileName)
{
    ClosePDFFile();
    Aborting = false;
    if (!CoreGuard("pdf output", [&] { fPdfFile = IECreateFileRetry(fileName); })) {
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
    // This converts the component's own bitmap, not a copy.
    ConvertTo24UnlessBilevel();
    Aborting = false;
    TIEIOProgress progress = MakeProgress();
    if (!CoreGuard("pdf output", [&] { PdfAddImagePage(fPdfDocument, fIEBitmap, *fParams, progress); })) {
        Aborting = true;
    }
}

void TVaruzIrIO::ClosePDFFile()
{
    if (fPdfDocument == nullptr)
        return;
    PdfContext* document = fPdfDocument;
    // Cleared before the guarded work, so a failure there cannot leave a pointer that a later
    // close would end again.
    fPdfDocument = nullptr;
    if (!CoreGuard("pdf output", [&] {
        PdfEndDocument(document, *fPdfFile, *fParams);
        if (!fPdfFile->Commit())
            Aborting = true;
    })) {
        Aborting = true;
        fPdfFile->Discard();
    }
    fPdfFile.reset();
}

void TVaruzIrIO::ClosePSFile()
{
    if (fPsDocument == nullptr)
        return;
    if (!CoreGuard("pdf output", [&] { PostScriptEndDocument(fPsDocument, *fPsFile); })) {
        Aborting = true;
    }
    fPsDocument = nullptr;
    fPsFile.reset();
}

// PDF 1.4 output of images as pages. Without a page setup (PDF_TOBREL_ADVANCEDOPTIONS off) each
// image is one page, fitted to the page at its top left corner; with one, the image follows the
// setup's paper, margins, centring, page cuts, footer, quality and gray (PdfPageLayout.h). Pages
// are kept encoded in memory and the whole file is written when the document ends.
#pragma once

#include "codecs/PdfObjects.h"
#include "imaging/TIEIOProgress.h"
#include "platform/core/Streams.h"

#include <string>
#include <vector>

class TIEBitmap;
class TIOParamsVals;

// A footer a page asks for; its page number needs the document's page count.
struct PdfFooter {
    TIEPDFStreamObject* Contents = nullptr;
    double PageWidthPt = 0, BaselinePt = 0, RightPt = 0;
    bool PageNumber = false;
    std::string DateTime;
};

struct PdfContext {
    TIEPDFObjectList Objects;  // every indirect object in numbering order, not owning
    std::vector<TIEPDFDictionaryObject*> Pages;
    std::vector<TIEPDFStreamObject*> Images;
    std::vector<TIEPDFStreamObject*> Contents;
    TIEPDFDictionaryObject* Resources = nullptr;  // shared by every page
    TIEPDFDictionaryObject* Catalog = nullptr;
    std::vector<PdfFooter> Footers;
    bool FontAdded = false;
};

PdfContext* PdfBeginDocument();
// Adds one page of a 1-bit or 24-bit bitmap; nothing reaches the output before the end.
void PdfAddImagePage(PdfContext* context, TIEBitmap* bitmap, TIOParamsVals& params, TIEIOProgress& progress);
// Writes the document at the stream's position (offsets count from there) and frees the
// context with every object; nullptr does nothing.
void PdfEndDocument(PdfContext* context, TStream& stream, TIOParamsVals& params);
void WritePdfStream(TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params, TIEIOProgress& progress);

// PDF 1.4 output of one image per page, fitted to the page at its top left corner. Pages are
// kept encoded in memory and the whole file is written when the document ends.
#pragma once

#include "codecs/PdfObjects.h"
#include "imaging/TIEIOProgress.h"
#include "platform/core/Streams.h"

#include <vector>

class TIEBitmap;
class TIOParamsVals;

struct PdfContext {
    TIEPDFObjectList Objects;  // every indirect object in numbering order, not owning
    std::vector<TIEPDFDictionaryObject*> Pages;
    std::vector<TIEPDFStreamObject*> Images;
    std::vector<TIEPDFStreamObject*> Contents;
    TIEPDFDictionaryObject* Resources = nullptr;  // shared by every page
    TIEPDFDictionaryObject* Catalog = nullptr;
};

PdfContext* PdfBeginDocument();
// Adds one page of a 1-bit or 24-bit bitmap; nothing reaches the output before the end.
void PdfAddImagePage(PdfContext* context, TIEBitmap* bitmap, TIOParamsVals& params, TIEIOProgress& progress);
// Writes the document at the stream's position (offsets count from there) and frees the
// context with every object; nullptr does nothing.
void PdfEndDocument(PdfContext* context, TStream& stream, TIOParamsVals& params);
void WritePdfStream(TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params, TIEIOProgress& progress);

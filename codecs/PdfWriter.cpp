/*
 * Builds a PDF document from bitmaps and writes it to a stream. PdfBeginDocument makes a context
 * with the catalog and one resource dictionary shared by the pages; each PdfAddImagePage call
 * encodes a bitmap and adds image, contents and page objects to that context; PdfEndDocument adds
 * what depends on the full page count, writes the file and frees the context. The calls must come
 * in that order, and the context is gone after the last. Objects refer to each other by number, so
 * one has to be in the object list before a reference to it is made.
 */
#include "codecs/PdfWriter.h"

#include "codecs/CCITTFax.h"
#include "codecs/JpegCodec.h"
#include "codecs/PdfPageLayout.h"
#include "codecs/PostScriptWriter.h"
#include "codecs/TZCompressionStream.h"
#include "imaging/IEBitRoutines.h"
#include "imaging/NumberHelpers.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "platform/core/Errors.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>

namespace {

// Deletes the document's objects when the writing ends, however it ends.
struct TPdfObjectsFree {
    TIEPDFObjectList& objects;
    ~TPdfObjectsFree()
    {
        for (TIEPDFObject* object : objects)
            delete object;
    }
};

TIEPDFNumericObject* Num(double v)
{
    return new TIEPDFNumericObject(v);
}

TIEPDFNameObject* Name(const char* n)
{
    return new TIEPDFNameObject(n);
}

// The stream object keeps its bytes in a vector of its own, so the memory stream may go out of
// scope afterwards.
TIEPDFStreamObject* StreamOf(TMemoryStream& data)
{
    return new TIEPDFStreamObject(data.Memory(), static_cast<int32_t>(data.Size()));
}

// Picks the coder by PDF_COMPRESSION: 1 is run-length, 2 is Group 4, 3 is two-dimensional Group 3,
// and 0 or 5 and up is LZW. A 4 must not arrive here, because it would reach the LZW branch
// without the test for the hook; PdfAddImagePage turns it into 3 first.
TIEPDFStreamObject* BilevelImage(TIEBitmap* bitmap, TIOParamsVals& params, TIEIOProgress& progress)
{
    const int32_t w = bitmap->Width();
    const int32_t h = bitmap->Height();
    int32_t compression = params.PDF_COMPRESSION;
    // LZW needs the record's coder; without one the page still gets a lossless form.
    if ((compression == 0 || compression >= 5) && params.TiffLzwEncodeHook == nullptr)
        compression = 1;
    TIEPDFStreamObject* image = nullptr;
    if (compression == 1) {
        std::vector<uint8_t> all;
        for (int32_t y = 0; y < h; ++y) {
            const auto row = IEPackedBilevelRow(bitmap, y);
            all.insert(all.end(), row.begin(), row.end());
        }
        // The encoder gets a bare pointer, so room for data that grows must exist beforehand: 1000
        // packed bytes get 1502.
        std::vector<uint8_t> rle(all.size() + all.size() / 2 + 2);
        const int32_t n = IERunLengthEncode(all.data(), static_cast<int32_t>(all.size()), rle.data());
        image = new TIEPDFStreamObject(rle.data(), n);
        auto* filter = new TIEPDFArrayObject;
        filter->Add(Name("RunLengthDecode"));
        image->Dictionary->Set("Filter", filter);
    } else if (compression == 2 || compression == 3) {
        TMemoryStream fax;
        TCCITTEncodeState state;
        auto encode = compression == 2 ? CCITTEncodeG4Row : CCITTEncodeG3_2DRow;
        // The encoders take set bits as black; BlackIs1 maps them back to white.
        for (int32_t y = 0; y < h; ++y) {
            const auto row = IEPackedBilevelRow(bitmap, y);
            encode(row.data(), w, fax, 1, progress.Aborting, state);
        }
        // The call without a row comes once, after the last row and before the stream is copied,
        // so that anything it still writes is included.
        encode(nullptr, w, fax, 1, progress.Aborting, state);
        image = StreamOf(fax);
        image->Dictionary->Set("Filter", Name("CCITTFaxDecode"));
        auto* parms = new TIEPDFDictionaryObject;
        // A negative K tells the reader the data is Group 4, a positive one that it is Group 3
        // with one- and two-dimensional rows mixed. It must match the encoder chosen above.
        parms->Set("K", Num(compression == 2 ? -1 : 1));
        parms->Set("BlackIs1", new TIEPDFBooleanObject(true));
        parms->Set("Columns", Num(w));
        parms->Set("Rows", Num(h));
        parms->Set("EndOfLine", new TIEPDFBooleanObject(false));
        parms->Set("Uncompressed", new TIEPDFBooleanObject(true));
        parms->Set("EncodedByteAlign", new TIEPDFBooleanObject(false));
        // Without an end-of-block mark the reader stops by the Rows count, so Rows has to equal
        // the number of rows encoded.
        parms->Set("EndOfBlock", new TIEPDFBooleanObject(false));
        image->Dictionary->Set("DecodeParms", parms);
    } else {
        TMemoryStream lzw;
        // The coder's state starts as null and is passed by address, so it carries over from row
        // to row up to the closing call with length 0.
        void* state = nullptr;
        for (int32_t y = 0; y < h; ++y) {
            auto row = IEPackedBilevelRow(bitmap, y);
            params.TiffLzwEncodeHook(row.data(), static_cast<int32_t>(row.size()), &lzw, &state);
        }
        params.TiffLzwEncodeHook(nullptr, 0, &lzw, &state);
        image = StreamOf(lzw);
        image->Dictionary->Set("Filter", Name("LZWDecode"));
    }
    image->Dictionary->Set("ColorSpace", Name("DeviceGray"));
    image->Dictionary->Set("BitsPerComponent", Num(1));
    return image;
}

// Here 5 is LZW, 4 is JPEG and any other value deflates; a 5 without the hook becomes 2 and so
// deflates too. The LZW and deflate branches swap each row from the bitmap's blue-first order to
// the red-first order of DeviceRGB, while the JPEG encoder takes the bitmap itself.
TIEPDFStreamObject* ColourImage(TIEBitmap* bitmap, TIOParamsVals& params, TIEIOProgress& progress)
{
    const int32_t w = bitmap->Width();
    const int32_t h = bitmap->Height();
    int32_t compression = params.PDF_COMPRESSION;
    if (compression == 5 && params.TiffLzwEncodeHook == nullptr)
        compression = 2;
    TIEPDFStreamObject* image = nullptr;
    std::vector<uint8_t> rgb(size_t(w) * 3);
    if (compression == 5) {
        TMemoryStream lzw;
        void* state = nullptr;
        for (int32_t y = 0; y < h; ++y) {
            IECopyAndSwapRB(rgb.data(), bitmap->Scanline(y), w);
            params.TiffLzwEncodeHook(rgb.data(), 3 * w, &lzw, &state);
        }
        params.TiffLzwEncodeHook(nullptr, 0, &lzw, &state);
        image = StreamOf(lzw);
        image->Dictionary->Set("Filter", Name("LZWDecode"));
    } else if (compression == 4) {
        TMemoryStream jpeg;
        if (!CoreGuard("pdf writer", [&] { EncodeJpegToStream(jpeg, bitmap, params, progress); })) {
            progress.Abort();  // the page keeps what the encoder produced; the caller judges
        }
        image = StreamOf(jpeg);
        image->Dictionary->Set("Filter", Name("DCTDecode"));
    } else {
        TMemoryStream deflated;
        {
            // The inner block ends the compressor's life before the deflated bytes are copied, so
            // no pending output is missed.
            TZCompressionStream z(deflated, 2);
            for (int32_t y = 0; y < h; ++y) {
                IECopyAndSwapRB(rgb.data(), bitmap->Scanline(y), w);
                z.WriteBuffer(rgb.data(), 3 * int64_t(w));
            }
            z.Finish();
        }
        image = StreamOf(deflated);
        image->Dictionary->Set("Filter", Name("FlateDecode"));
    }
    image->Dictionary->Set("ColorSpace", Name("DeviceRGB"));
    image->Dictionary->Set("BitsPerComponent", Num(8));
    return image;
}

// The result must fit in 63 characters, since strftime leaves the buffer undefined otherwise; the
// longest format used here gives 19.
std::string LocalTime(const char* format)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[64];
    std::strftime(text, sizeof text, format, &local);
    return text;
}

// Eight-bit gray samples of a 24-bit bitmap, deflated or as a gray JPEG.
TIEPDFStreamObject* GrayImage(TIEBitmap* bitmap, TIOParamsVals& params, TIEIOProgress& progress, int32_t jpegQuality)
{
    const int32_t w = bitmap->Width();
    const int32_t h = bitmap->Height();
    TIEPDFStreamObject* image = nullptr;
    if (jpegQuality > 0) {
        TMemoryStream jpeg;
        // The encoder reads its settings from the caller's record, so both are changed for this
        // one call and put back below, also when the guard reports a failure.
        const uint8_t space = params.JPEG_COLORSPACE;
        const int32_t quality = params.JPEG_QUALITY;
        params.JPEG_COLORSPACE = 1;
        params.JPEG_QUALITY = jpegQuality;
        if (!CoreGuard("pdf writer", [&] { EncodeJpegToStream(jpeg, bitmap, params, progress); }))
            progress.Abort();
        params.JPEG_COLORSPACE = space;
        params.JPEG_QUALITY = quality;
        image = StreamOf(jpeg);
        image->Dictionary->Set("Filter", Name("DCTDecode"));
    } else {
        TMemoryStream deflated;
        std::vector<uint8_t> gray(static_cast<size_t>(w));
        {
            TZCompressionStream z(deflated, 2);
            for (int32_t y = 0; y < h; ++y) {
                const auto* row = static_cast<const uint8_t*>(bitmap->Scanline(y));
                // The weights for blue, green and red add up to 256, so the shift by 8 keeps white
                // at 255; pure red gives 255 * 77 >> 8 = 76.
                for (int32_t x = 0; x < w; ++x)
                    gray[x] = static_cast<uint8_t>((row[x * 3] * 29 + row[x * 3 + 1] * 150 + row[x * 3 + 2] * 77) >> 8);
                z.WriteBuffer(gray.data(), w);
            }
            z.Finish();
        }
        image = StreamOf(deflated);
        image->Dictionary->Set("Filter", Name("FlateDecode"));
    }
    image->Dictionary->Set("ColorSpace", Name("DeviceGray"));
    image->Dictionary->Set("BitsPerComponent", Num(8));
    return image;
}

// Whole numbers as such, others with two decimals.
std::string Fixed(double v)
{
    // PDF numbers have no exponent form, hence the fixed formats: 612 stays 612 and 22.062 becomes
    // 22.06.
    char text[32];
    if (std::nearbyint(v) == v && std::fabs(v) < 1e9)
        std::snprintf(text, sizeof text, "%.0f", v);
    else
        std::snprintf(text, sizeof text, "%.2f", v);
    return text;
}

}  // namespace

// The catalog has to be added first to become object 1; the resources follow as object 2. The
// caller holds the context until PdfEndDocument takes it over.
PdfContext* PdfBeginDocument()
{
    auto* c = new PdfContext;
    c->Catalog = IEPDFCreateCatalog(c->Objects);
    c->Resources = new TIEPDFDictionaryObject;
    // Every page is given this same dictionary and the object list deletes it at the end, so no
    // container may free it as well.
    c->Resources->NotOwned = true;
    auto* procSet = new TIEPDFArrayObject;
    procSet->Add(Name("PDF"));
    procSet->Add(Name("ImageB"));
    c->Resources->Set("ProcSet", procSet);
    // AddPage fetches this entry and uses it without a null test, so it must exist before the
    // first page.
    c->Resources->Set("XObject", new TIEPDFDictionaryObject);
    IEPDFAddObject(c->Objects, c->Resources);
    return c;
}

namespace {

// Adds the image object and a page showing it at placement (points) on a page of the size.
TIEPDFStreamObject* AddPage(PdfContext* context, TIEPDFStreamObject* image, int32_t w, int32_t h, int32_t pageW,
                            int32_t pageH, double x, double y, double fw, double fh)
{
    image->Dictionary->Insert(0, "Type", Name("XObject"));
    image->Dictionary->Insert(1, "Subtype", Name("Image"));
    image->Dictionary->Set("Width", Num(w));
    image->Dictionary->Set("Height", Num(h));
    // Adding the image gives it its number, which the reference made below needs.
    IEPDFAddObject(context->Objects, image);
    context->Images.push_back(image);
    // Counts the images of the whole document, so names stay unique in the shared dictionary: lm1,
    // lm2 and so on.
    const std::string n = std::to_string(context->Images.size());
    // An image is drawn in a unit square, which the matrix stretches to fw x fh points and moves
    // to x, y, as in 747.88 0 0 373.94 22.06 119.15 cm. The closing Q drops that scale again, so
    // footer text appended later is placed in plain points.
    const std::string text =
        "q\n" + Fixed(fw) + " 0 0 " + Fixed(fh) + " " + Fixed(x) + " " + Fixed(y) + " cm\n/lm" + n + " Do\nQ";
    auto* contents = new TIEPDFStreamObject(text.data(), static_cast<int32_t>(text.size()));
    IEPDFAddObject(context->Objects, contents);
    context->Contents.push_back(contents);
    static_cast<TIEPDFDictionaryObject*>(context->Resources->Get("XObject"))
        ->Set("lm" + n, new TIEPDFRefObject(image->Number, 0));
    auto* mediaBox = new TIEPDFArrayObject;
    for (const int32_t v : {0, 0, pageW, pageH})
        mediaBox->Add(Num(v));
    IEPDFCreatePage(context->Objects, context->Pages, context->Resources, contents->Number, mediaBox);
    return contents;
}

// Runs its body once per document, as the resources are shared. Helvetica is one of PDF's standard
// fonts, so no font file is embedded, and FooterTextWidth can rely on its known widths.
void AddFooterFont(PdfContext* context)
{
    if (context->FontAdded)
        return;
    context->FontAdded = true;
    auto* font = new TIEPDFDictionaryObject;
    font->Set("Type", Name("Font"));
    font->Set("Subtype", Name("Type1"));
    font->Set("BaseFont", Name("Helvetica"));
    font->Set("Encoding", Name("WinAnsiEncoding"));
    IEPDFAddObject(context->Objects, font);
    auto* fonts = new TIEPDFDictionaryObject;
    fonts->Set("F1", new TIEPDFRefObject(font->Number, 0));
    context->Resources->Set("Font", fonts);
    static_cast<TIEPDFArrayObject*>(context->Resources->Get("ProcSet"))->Add(Name("Text"));
}

// The pages of one image after the record's page setup.
void AddSetupPages(PdfContext* context, TIEBitmap* bitmap, TIOParamsVals& params, TIEIOProgress& progress)
{
    const int32_t w = bitmap->Width();
    const int32_t h = bitmap->Height();
    const bool bilevel = bitmap->PixelFormat() == ie1bit;
    const TPdfPageSetup setup = PdfPageSetupOf(params);
    const TPdfPageFrame frame = PdfPageFrame(setup, w, h);
    const TPdfSlicing slicing = PdfSlicing(frame, w, h);
    const int32_t jpegQuality = PdfSetupJpegQuality(setup.Quality);
    std::string dateTime;
    // Taken once before the loop, so the pages of one image show the same time.
    if (!frame.LikeImage && (setup.ShowDate || setup.ShowTime))
        dateTime = LocalTime(setup.ShowDate && setup.ShowTime ? "%Y-%m-%d %H:%M:%S" : setup.ShowDate ? "%Y-%m-%d" : "%H:%M:%S");
    for (int32_t page = 0; page < slicing.PageCount && !progress.IsAborted(); ++page) {
        const TPdfPiece piece = PdfPiece(frame, slicing, setup, bitmap, page);
        const int32_t rows = piece.Row1 - piece.Row0 + 1;
        TIEBitmap part;
        TIEBitmap* source = bitmap;
        // Only a cut piece is copied; part lives until the end of the turn, long enough for the
        // encoders to read it.
        if (rows != h) {
            part.SetLocation(ieHeap);
            part.Allocate(w, rows, bitmap->PixelFormat());
            bitmap->CopyRectTo(&part, 0, piece.Row0, 0, 0, w, rows);
            source = &part;
        }
        TIEPDFStreamObject* image = nullptr;
        if (bilevel) {
            image = BilevelImage(source, params, progress);
        } else if (setup.Gray) {
            image = GrayImage(source, params, progress, jpegQuality);
        } else {
            const uint8_t compression = params.PDF_COMPRESSION;
            const int32_t quality = params.JPEG_QUALITY;
            // The setup's quality overrules the record's compression: 4 selects JPEG in
            // ColourImage and 0 deflate. The record's values return right after, because the next
            // page and the caller read them again.
            params.PDF_COMPRESSION = jpegQuality > 0 ? 4 : 0;
            if (jpegQuality > 0)
                params.JPEG_QUALITY = jpegQuality;
            image = ColourImage(source, params, progress);
            params.PDF_COMPRESSION = compression;
            params.JPEG_QUALITY = quality;
        }
        // Passing w and not PictureWidth leaves the free columns unpainted, so white margins cost
        // no image data.
        const TPdfPlacement at = PdfPlacement(frame, piece, w);
        TIEPDFStreamObject* contents =
            AddPage(context, image, w, rows, frame.WidthPt, frame.HeightPt, at.X, at.Y, at.Width, at.Height);
        if (!frame.LikeImage && (setup.ShowPageNumber || !dateTime.empty())) {
            AddFooterFont(context);
            PdfFooter footer;
            footer.Contents = contents;
            footer.PageWidthPt = frame.WidthPt;
            // Inside the bottom margin when there is one, else just above the paper's edge.
            footer.BaselinePt = std::max(4.0, frame.BottomPt / 2.0 - 3);
            footer.RightPt = frame.WidthPt - std::max(frame.RightPt, 12);
            footer.PageNumber = setup.ShowPageNumber;
            footer.DateTime = dateTime;
            context->Footers.push_back(footer);
        }
    }
}

// Helvetica's advance widths of the footer's characters, in 1/1000 of the size.
double FooterTextWidth(const std::string& text, double size)
{
    // At size 8 the text 1/4 is 556 + 278 + 556 = 1390 units, or 11.12 points wide.
    double units = 0;
    for (const char c : text)
        units += (c >= '0' && c <= '9') ? 556 : c == '/' ? 278 : c == ':' ? 278 : c == '-' ? 333 : c == ' ' ? 278 : 556;
    return units * size / 1000;
}

// Must run after the last page is added, because the footers show the total, and before the
// objects are written, because it extends their contents. The total covers the pages of all images
// in the document.
void WriteFooters(PdfContext* context)
{
    const double size = 8;
    const size_t total = context->Pages.size();
    for (const PdfFooter& f : context->Footers) {
        std::string text;
        // The text goes between parentheses unescaped, which holds as long as it is made of
        // digits, slashes, hyphens, colons and spaces.
        auto show = [&](const std::string& s, double x) {
            text += "BT\n/F1 " + Fixed(size) + " Tf\n" + Fixed(x) + " " + Fixed(f.BaselinePt) + " Td\n(" + s + ") Tj\nET\n";
        };
        if (f.PageNumber) {
            // Contents gains one entry per page in page order, so the position found, plus one, is
            // the page number.
            size_t index = 0;
            for (size_t i = 0; i < context->Contents.size(); ++i)
                if (context->Contents[i] == f.Contents)
                    index = i + 1;
            const std::string number = std::to_string(index) + "/" + std::to_string(total);
            show(number, f.PageWidthPt / 2 - FooterTextWidth(number, size) / 2);
        }
        if (!f.DateTime.empty())
            show(f.DateTime, f.RightPt - FooterTextWidth(f.DateTime, size));
        // The contents end in Q without a line break; the newline keeps it from running into BT.
        text = "\n" + text;
        f.Contents->Data.insert(f.Contents->Data.end(), text.begin(), text.end());
    }
}

}  // namespace

void PdfAddImagePage(PdfContext* context, TIEBitmap* bitmap, TIOParamsVals& params, TIEIOProgress& progress)
{
    const TIEPixelFormat f = bitmap->PixelFormat();
    const int32_t w = bitmap->Width();
    const int32_t h = bitmap->Height();
    // An unsupported format or empty bitmap aborts the progress and adds no page.
    if ((f != ie1bit && f != ie24BGR) || w <= 0 || h <= 0) {
        progress.Abort();
        return;
    }
    const bool bilevel = f == ie1bit;
    params.BITSPERSAMPLE = bilevel ? 1 : 8;
    params.SAMPLESPERPIXEL = bilevel ? 1 : 3;
    // JPEG does not apply to one-bit images, so they take Group 3 instead; the change stays in the
    // caller's record.
    if (bilevel && params.PDF_COMPRESSION == 4)
        params.PDF_COMPRESSION = 3;
    if (params.PDF_TOBREL_ADVANCEDOPTIONS) {
        AddSetupPages(context, bitmap, params, progress);
        return;
    }
    TIEPDFStreamObject* image = bilevel ? BilevelImage(bitmap, params, progress) : ColourImage(bitmap, params, progress);
    const int32_t pw = params.PDF_PAPERWIDTH;
    const int32_t ph = params.PDF_PAPERHEIGHT;
    int32_t fw = 1, fh = 1;
    IEFitSize(w, h, pw, ph, fw, fh);
    // A fit one point short of the paper is stretched to the edge, 611 to 612 for example, so no
    // thin white line remains.
    if (fw == pw - 1)
        fw = pw;
    if (fh == ph - 1)
        fh = ph;
    // Any height left over stays below the image, which sits at the top left of the paper.
    AddPage(context, image, w, h, pw, ph, 0, ph - fh, fw, fh);
}

void PdfEndDocument(PdfContext* context, TStream& stream, TIOParamsVals& params)
{
    if (context == nullptr)
        return;
    // Declared before the guard that deletes the objects, so it is destroyed after it and the list
    // is still alive when the guard walks it.
    std::unique_ptr<PdfContext> owner(context);
    WriteFooters(context);
    TIEPDFDictionaryObject* root = IEPDFCreatePages(context->Objects, context->Pages);
    auto* info = new TIEPDFDictionaryObject;
    const std::pair<const char*, const std::string*> fields[] = {
        {"Title", &params.PDF_TITLE},       {"Author", &params.PDF_AUTHOR},
        {"Subject", &params.PDF_SUBJECT},   {"Keywords", &params.PDF_KEYWORDS},
        {"Creator", &params.PDF_CREATOR},   {"Producer", &params.PDF_PRODUCER},
    };
    for (const auto& [key, value] : fields) {
        if (!value->empty())
            info->Set(key, new TIEPDFStringObject(*value));
    }
    info->Set("CreationDate", new TIEPDFStringObject("D:" + LocalTime("%Y%m%d%H%M%S")));
    // The information dictionary goes in the list before writing starts, since the trailer routine
    // receives it and the list is written as a whole.
    IEPDFAddObject(context->Objects, info);

    // Built in memory so that every offset counts from the document's first byte.
    const TPdfObjectsFree objectsFree{context->Objects};
    TMemoryStream file;
    // The order is fixed: writing the objects records their offsets, and the cross-reference table
    // is built from those.
    IEPDFWriteHeader(file);
    IEPDFWriteObjects(file, context->Objects);
    IEPDFWriteXRef(file, context->Objects, info);
    stream.WriteBuffer(file.Memory(), file.Size());
    (void)root;
}

void WritePdfStream(TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params, TIEIOProgress& progress)
{
    PdfContext* context = PdfBeginDocument();
    // PdfEndDocument follows even if this call aborts, as it also frees the context; a file is
    // then still written, and the caller has to look at progress to tell.
    PdfAddImagePage(context, bitmap, params, progress);
    PdfEndDocument(context, stream, params);
}

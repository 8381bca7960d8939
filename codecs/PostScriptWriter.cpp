/*
 * Builds a PostScript Level 2 document around bitmap pages whose image data is compressed and then
 * written as ASCII85 text. Begin writes the header and returns a context, each added page goes
 * where the previous one stopped, and End writes the trailer and frees the context. The context
 * carries two stream positions between these calls: the page count line, which is read back and
 * overwritten for each page, and the end of the last page. The stream must therefore be seekable
 * and readable as well as writable.
 */
#include "codecs/PostScriptWriter.h"

#include "codecs/CCITTFax.h"
#include "codecs/JpegCodec.h"
#include "imaging/NumberHelpers.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "platform/core/Errors.h"

#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace {

// Text already at or past the length is returned whole, never cut.
std::string PadRight(const std::string& s, size_t length)
{
    return s.size() >= length ? s : s + std::string(length - s.size(), ' ');
}

// A title holding line ends would start comment or program lines of its own.
std::string DscText(const std::string& s)
{
    std::string out;
    for (const char c : s) {
        // The comparison is made unsigned so that bytes from 128 up are kept; as a signed char
        // they would be negative and fail the test against 32. "A\r\n%%B" comes out as "A%%B".
        const auto b = static_cast<unsigned char>(c);
        if (b >= 32 && b != 127)
            out += c;
    }
    return out;
}

std::string CreationDate()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[64];
    std::strftime(text, sizeof text, "%a %b %d %H:%M:%S %Y", &local);
    return text;
}

// Takes the count from the document itself, not from the context. A line that is short, blank or
// not a plain number counts as 1.
int64_t ReadPageCount(TStream& stream, int64_t pagesLine)
{
    char line[16] = {};
    stream.SetPosition(pagesLine);
    if (stream.Read(line, 15) != 15)
        return 1;
    // The count field is six characters wide: read all of them so six-digit counts survive.
    std::string field(line + 9, 6);
    // The padding spaces are cut from both ends, so "12    " becomes "12"; a space left between
    // digits is rejected by the loop below.
    const size_t first = field.find_first_not_of(' ');
    const size_t last = field.find_last_not_of(' ');
    if (first == std::string::npos)
        return 1;
    field = field.substr(first, last - first + 1);
    for (const char c : field) {
        if (c < '0' || c > '9')
            return 1;
    }
    // The field holds one to six digits here, so the conversion can neither throw nor overflow.
    return std::stoll(field);
}

int32_t RunLengthAscii85(const uint8_t* data, int32_t length, TStream& out, int32_t* total)
{
    // Sized for the worst case of IERunLengthEncode. Every literal but the last covers at least
    // two bytes, so two bytes cost at most three; a final single byte costs two, and the end
    // marker one more. For length 1 that is 3 bytes, exactly what is reserved.
    std::vector<uint8_t> rle(size_t(length) + size_t(length) / 2 + 2);
    const int32_t n = IERunLengthEncode(data, length, rle.data());
    return IEASCII85Encode(rle.data(), n, out, total);
}

// The rows are joined and compressed as one stream, because the page opens its filter pair once
// for the whole image. Runs may cross from one row into the next.
int32_t EncodeBilevelRLE(TIEBitmap* bitmap, TStream& out, TIEIOProgress& progress)
{
    const int32_t h = bitmap->Height();
    const size_t rowBytes = (size_t(bitmap->Width()) + 7) / 8;
    std::vector<uint8_t> all;
    all.reserve(rowBytes * h);
    for (int32_t y = 0; y < h; ++y) {
        const auto row = IEPackedBilevelRow(bitmap, y);
        all.insert(all.end(), row.begin(), row.end());
        progress.Report(static_cast<int32_t>(y * (100.0 / h)));
    }
    int32_t total = 0;
    RunLengthAscii85(all.data(), static_cast<int32_t>(all.size()), out, &total);
    return total;
}

// Compression 1 selects Group 4, any other value two-dimensional Group 3. FaxFilter must be given
// the matching K, -1 or 1, or the data cannot be decoded.
int32_t EncodeBilevelCCITT(TIEBitmap* bitmap, TStream& out, int32_t compression, TIEIOProgress& progress)
{
    TMemoryStream fax;
    // One state serves all rows and the closing null-row call, since two-dimensional coding
    // describes a row by its difference from the one before.
    TCCITTEncodeState state;
    const int32_t w = bitmap->Width();
    // The encoders take set bits as black; the filter's BlackIs1 maps them back to white.
    for (int32_t y = 0; y < bitmap->Height(); ++y) {
        const auto row = IEPackedBilevelRow(bitmap, y);
        if (compression == 1)
            CCITTEncodeG4Row(row.data(), w, fax, 1, progress.Aborting, state);
        else
            CCITTEncodeG3_2DRow(row.data(), w, fax, 1, progress.Aborting, state);
    }
    if (compression == 1)
        CCITTEncodeG4Row(nullptr, w, fax, 1, progress.Aborting, state);
    else
        CCITTEncodeG3_2DRow(nullptr, w, fax, 1, progress.Aborting, state);
    int32_t total = 0;
    IEASCII85Encode(static_cast<const uint8_t*>(fax.Memory()), static_cast<int32_t>(fax.Size()), out, &total);
    return total;
}

// Each row becomes three separate streams, red, green, then blue, each with its own end marks.
// This has to match the three procedures WritePage emits: each call opens new filters and reads
// one string of w bytes, which is one colour of one row.
int32_t EncodeColourRLE(TIEBitmap* bitmap, TStream& out, TIEIOProgress& progress)
{
    const int32_t w = bitmap->Width();
    const int32_t h = bitmap->Height();
    std::vector<uint8_t> plane(w);
    int32_t total = 0;
    for (int32_t y = 0; y < h; ++y) {
        const auto* row = static_cast<const uint8_t*>(bitmap->Scanline(y));
        for (const int channel : {2, 1, 0}) {  // rows are stored blue, green, red
            for (int32_t x = 0; x < w; ++x)
                plane[x] = row[3 * x + channel];
            RunLengthAscii85(plane.data(), w, out, &total);
        }
        progress.Report(static_cast<int32_t>(y * (100.0 / h)));
    }
    return total;
}

int32_t EncodeColourJpeg(TIEBitmap* bitmap, TStream& out, TIOParamsVals& params, TIEIOProgress& progress)
{
    TMemoryStream jpeg;
    if (!CoreGuard("postscript writer", [&] { EncodeJpegToStream(jpeg, bitmap, params, progress); })) {
        progress.Abort();  // the page keeps whatever the encoder produced; the caller judges
    }
    int32_t total = 0;
    IEASCII85Encode(static_cast<const uint8_t*>(jpeg.Memory()), static_cast<int32_t>(jpeg.Size()), out, &total);
    return total;
}

// EndOfBlock false makes the decoder stop after the given number of rows instead of looking for an
// end pattern, so h must be the number of rows encoded.
std::string FaxFilter(int32_t k, int32_t w, int32_t h)
{
    return "currentfile /ASCII85Decode filter << /K " + std::to_string(k) + " /BlackIs1 true /Columns " +
           std::to_string(w) + " /Rows " + std::to_string(h) +
           " /EndOfLine false /Uncompressed true /EncodedByteAlign false /EndOfBlock false >> /CCITTFaxDecode filter";
}

void WritePage(TStream& stream, TIEBitmap* bitmap, TIEIOProgress& progress, TIOParamsVals& params, int64_t n)
{
    const int32_t w = bitmap->Width();
    const int32_t h = bitmap->Height();
    int32_t fw = 0, fh = 0;
    IEFitSize(w, h, params.PS_PAPERWIDTH, params.PS_PAPERHEIGHT, fw, fh);
    const std::string ns = std::to_string(n);
    IEStreamWriteLine(stream, "%%Page: " + ns + " " + ns);
    // Moving the origin to the top edge and scaling y by a negative height puts the first row
    // written at the top of the page. showpage resets the graphics state, so these changes do not
    // add up over pages.
    IEStreamWriteLine(stream, "0 " + std::to_string(params.PS_PAPERHEIGHT) + " translate");
    IEStreamWriteLine(stream, std::to_string(fw) + " -" + std::to_string(fh) + " scale");
    const bool bilevel = bitmap->PixelFormat() == ie1bit;
    // The caller's record is changed to describe the page as written, before the JPEG encoder is
    // handed the same record.
    params.BITSPERSAMPLE = bilevel ? 1 : 8;
    params.SAMPLESPERPIXEL = bilevel ? 1 : 3;
    IEStreamWriteLine(stream,
                      std::to_string(w) + " " + std::to_string(h) + " " + std::to_string(params.BITSPERSAMPLE));
    IEStreamWriteLine(stream, "[ " + std::to_string(w) + " 0 0 " + std::to_string(h) + " 0 0 ]");

    // Bilevel pages have no JPEG form: any value past the fax ones runs as run-length, so that
    // the page always carries its data.
    int32_t compression = params.PS_COMPRESSION;
    if (bilevel && compression > 2)
        compression = 0;
    // The data is encoded to memory first because its character count has to stand in the
    // BeginData line ahead of it.
    TMemoryStream data;
    int32_t chars = 0;
    if (bilevel && compression == 0)
        chars = EncodeBilevelRLE(bitmap, data, progress);
    else if (bilevel)
        chars = EncodeBilevelCCITT(bitmap, data, compression, progress);
    else if (compression == 3)
        chars = EncodeColourJpeg(bitmap, data, params, progress);
    else
        chars = EncodeColourRLE(bitmap, data, progress);
    const std::string beginData = "%%BeginData:      " + std::to_string(chars) + " ASCII Bytes";

    if (bilevel) {
        if (compression == 0)
            IEStreamWriteLine(stream, "currentfile /ASCII85Decode filter /RunLengthDecode filter");
        else
            IEStreamWriteLine(stream, FaxFilter(compression == 1 ? -1 : 1, w, h));
        IEStreamWriteLine(stream, beginData);
        IEStreamWriteLine(stream, "image");
    } else if (compression == 3) {
        // JPEG data holds the three colours interleaved, hence a single data source ("false 3");
        // the run-length form below uses one source per colour ("true 3").
        IEStreamWriteLine(stream, "currentfile /ASCII85Decode filter << >> /DCTDecode filter");
        IEStreamWriteLine(stream, "false 3");
        IEStreamWriteLine(stream, beginData);
        IEStreamWriteLine(stream, "colorimage");
    } else {
        // These strings are defined in the dictionary opened in the prolog. Their length w makes
        // each readstring return exactly one row of one colour.
        for (const char* s : {"/rstr ", "/gstr ", "/bstr "})
            IEStreamWriteLine(stream, s + std::to_string(w) + " string def");
        for (const char* s : {"rstr", "gstr", "bstr"})
            IEStreamWriteLine(stream, std::string("{currentfile /ASCII85Decode filter /RunLengthDecode filter ") + s +
                                          " readstring pop}");
        IEStreamWriteLine(stream, "true 3");
        IEStreamWriteLine(stream, beginData);
        IEStreamWriteLine(stream, "colorimage");
    }
    stream.WriteBuffer(data.Memory(), data.Size());
    IEStreamWriteLine(stream, "%%EndData");
    IEStreamWriteLine(stream, "showpage");
}

}  // namespace

void IEStreamWriteLine(TStream& stream, const std::string& text)
{
    stream.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
    stream.WriteBuffer("\r\n", 2);
}

// Writes the format RunLengthDecode reads and returns its size, end marker included. The bytes x y
// y y become 1 x y, 255 y, 128. Empty input gives the marker alone.
int32_t IERunLengthEncode(const uint8_t* source, int32_t length, uint8_t* dest)
{
    int32_t out = 0;
    int32_t i = 0;
    while (i < length) {
        int32_t run = 1;
        while (i + run < length && run < 128 && source[i + run] == source[i])
            ++run;
        if (run >= 2) {
            // A run of 2 to 128 is stored as 255 down to 129, which leaves 128 free as the end
            // marker; literals use 0 to 127.
            dest[out++] = static_cast<uint8_t>(257 - run);
            dest[out++] = source[i];
            i += run;
            continue;
        }
        // A literal ends before a pair of equal bytes; the first of the pair still joins it.
        int32_t n = 0;
        while (i + n < length && n < 128) {
            ++n;
            if (i + n < length && source[i + n] == source[i + n - 1])
                break;
        }
        dest[out++] = static_cast<uint8_t>(n - 1);
        std::memcpy(dest + out, source + i, n);
        out += n;
        i += n;
    }
    dest[out++] = 128;
    return out;
}

// Turns one to four bytes into base 85 digits, most significant first, and returns the number of
// characters. dest needs room for five and gets no terminator.
int32_t IEASCII85EncodeGroup(const uint8_t* source, int32_t count, char* dest)
{
    uint32_t value = 0;
    for (int32_t k = 0; k < 4; ++k)
        value = (value << 8) | (k < count ? source[k] : 0u);
    // The short form "z" stands for four whole zero bytes, so a shorter final group of zeros is
    // written out in digits.
    if (count == 4 && value == 0) {
        dest[0] = 'z';
        return 1;
    }
    char digits[5];
    for (int k = 4; k >= 0; --k) {
        digits[k] = static_cast<char>(value % 85 + 33);
        value /= 85;
    }
    // A short group is padded with zero bytes and only its first count + 1 digits are kept, from
    // which the decoder recovers count bytes. The single byte 0xFF gives "rr".
    std::memcpy(dest, digits, count + 1);
    return count + 1;
}

// Returns everything written, line ends and the closing "~>" included, whereas total, when given,
// grows by the group characters alone. It is added to, not set, so callers start it at 0 and can
// sum several streams.
int32_t IEASCII85Encode(const uint8_t* source, int32_t count, TStream& dest, int32_t* total)
{
    std::string text;
    text.reserve(size_t(count) * 5 / 4 + count / 30 + 8);
    int32_t line = 0;
    int32_t groupChars = 0;
    char group[5];
    for (int32_t i = 0; i < count; i += 4) {
        const int32_t n = IEASCII85EncodeGroup(source + i, std::min(4, count - i), group);
        text.append(group, n);
        groupChars += n;
        line += n;
        // Groups are not split, so a line holds at most 74 + 5 = 79 characters.
        if (line > 74) {
            text += "\r\n";
            line = 0;
        }
    }
    text += "~>\r\n";
    dest.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
    if (total != nullptr)
        *total += groupChars;
    return static_cast<int32_t>(text.size());
}

// The caller owns the returned context and hands it to PostScriptEndDocument, which deletes it.
PostScriptContext* PostScriptBeginDocument(TStream& stream, TIOParamsVals& params)
{
    auto* context = new PostScriptContext;
    IEStreamWriteLine(stream, "%!PS-Adobe-3.0");
    IEStreamWriteLine(stream, "%%Creator: VaruzIr by Vellastrom");
    IEStreamWriteLine(stream, "%%Title: " + DscText(params.PS_TITLE));
    IEStreamWriteLine(stream, "%%CreationDate: " + CreationDate());
    IEStreamWriteLine(stream, "%%DocumentData: Clean7Bit");
    IEStreamWriteLine(stream, "%%LanguageLevel: 2");
    context->PagesLine = stream.Position();
    // The count is padded to six characters so that PostScriptAddPage can overwrite the line in
    // place without running into the next one.
    IEStreamWriteLine(stream, "%%Pages: " + PadRight("0", 6));
    IEStreamWriteLine(stream, "%%BoundingBox: 0 0 " + std::to_string(params.PS_PAPERWIDTH - 1) + " " +
                                  std::to_string(params.PS_PAPERHEIGHT - 1));
    // The dictionary begun here is closed by the "end" in the trailer.
    for (const char* s : {"%%EndComments", "%%BeginProlog", "10 dict begin", "%%EndProlog"})
        IEStreamWriteLine(stream, s);
    context->EndOfPages = stream.Position();
    return context;
}

void PostScriptAddPage(PostScriptContext* context, TStream& stream, TIEBitmap* bitmap, TIEIOProgress& progress,
                       TIOParamsVals& params)
{
    const TIEPixelFormat f = bitmap->PixelFormat();
    // Tested before the stream is touched, so a refused bitmap leaves the page count and the end
    // position as they were.
    if ((f != ie1bit && f != ie24BGR) || bitmap->Width() <= 0 || bitmap->Height() <= 0) {
        progress.Abort();
        return;
    }
    const int64_t count = ReadPageCount(stream, context->PagesLine) + 1;
    stream.SetPosition(context->PagesLine);
    IEStreamWriteLine(stream, "%%Pages: " + PadRight(std::to_string(count), 6));
    // Rewriting the count left the position inside the header; without this seek the page would
    // overwrite it.
    stream.SetPosition(context->EndOfPages);
    WritePage(stream, bitmap, progress, params, count);
    context->EndOfPages = stream.Position();
}

void PostScriptEndDocument(PostScriptContext* context, TStream& stream)
{
    if (context == nullptr)
        return;
    const std::unique_ptr<PostScriptContext> owner(context);
    stream.SetPosition(context->EndOfPages);
    for (const char* s : {"%%Trailer", "end", "%%EOF"})
        IEStreamWriteLine(stream, s);
}

// The trailer is written even when the page was refused, which then gives a document of 0 pages.
void WritePostScriptStream(TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params, TIEIOProgress& progress)
{
    PostScriptContext* context = PostScriptBeginDocument(stream, params);
    PostScriptAddPage(context, stream, bitmap, progress, params);
    PostScriptEndDocument(context, stream);
}

// Copies the packed bytes of one row, without any scanline padding after them; a width of 10 gives
// 2 bytes. The bitmap must be 1-bit.
std::vector<uint8_t> IEPackedBilevelRow(TIEBitmap* bitmap, int32_t row)
{
    const size_t rowBytes = (size_t(bitmap->Width()) + 7) / 8;
    const auto* src = static_cast<const uint8_t*>(bitmap->Scanline(row));
    return std::vector<uint8_t>(src, src + rowBytes);
}

/*
 * Decodes and encodes JPEG on stream objects through libjpeg, with callbacks for input, output and
 * errors. A decode builds one JpegReader, which finds the JPEG start, reads the header, sets the
 * output colour space and scale, fills the bitmap by plug-in or row by row, then keeps markers,
 * warnings and EXIF data. An encode builds one JpegWriter, which configures the library, writes
 * the kept markers and then the rows. StreamJpegToPpm is a separate path that writes bands of rows
 * without a bitmap. Library errors unwind to the nearest JpegGuard, and an atomic abort flag
 * carries failure between the steps.
 */
#include "codecs/JpegCodec.h"

#include "codecs/ColorManagement.h"
#include "codecs/ExifBlock.h"
#include "codecs/JpegPlugin.h"
#include "codecs/JpegStream.h"
#include "imaging/AlphaChecks.h"
#include "imaging/CoreServices.h"
#include "imaging/IEGeometry.h"
#include "imaging/IELists.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEICC.h"
#include "imaging/TIEView.h"
#include "imaging/TIOParamsVals.h"
#include "platform/core/Errors.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace {

// The rows offered to the decodes of this thread (TJpegAheadRowsOffer).
thread_local TJpegAheadRows* tAheadRows = nullptr;

// Texts of the library's message codes 0 to 123.
const char* const kMessages[124] = {
    "Bogus message code ?",
    "Sorry, there are legal restrictions on arithmetic coding",
    "ALIGN_TYPE is wrong, please fix",
    "MAX_ALLOC_CHUNK is wrong, please fix",
    "Bogus buffer control mode",
    "Invalid component ID ? in SOS",
    "DCT coefficient out of range",
    "IDCT output block size ? not supported",
    "Bogus Huffman table definition",
    "Bogus input colorspace",
    "Bogus JPEG colorspace",
    "Bogus marker length",
    "Wrong JPEG library version: library is ?, caller expects ?",
    "Sampling factors too large for interleaved scan",
    "Invalid memory pool code ?",
    "Unsupported JPEG data precision ?",
    "Invalid progressive parameters Ss=? Se=? Ah=? Al=?",
    "Invalid progressive parameters at scan script entry ?",
    "Bogus sampling factors",
    "Invalid scan script at entry ?",
    "Improper call to JPEG library in state ?",
    "JPEG parameter struct mismatch: library thinks size is ?, caller expects ?",
    "Bogus virtual array access",
    "Buffer passed to JPEG library is too small",
    "Suspension not allowed here",
    "CCIR601 sampling not implemented yet",
    "Too many color components: ?, max ?",
    "Unsupported color conversion request",
    "Bogus DAC index ?",
    "Bogus DAC value 0x?",
    "Bogus DHT index ?",
    "Bogus DQT index ?",
    "Empty JPEG image (DNL not supported)",
    "Read from EMS failed",
    "Write to EMS failed",
    "Didn't expect more than one scan",
    "Input file read error",
    "Output file write error --- out of disk space?",
    "Fractional sampling not implemented yet",
    "Huffman code size table overflow",
    "Missing Huffman code table entry",
    "Maximum supported image dimension is ? pixels",
    "Empty input file",
    "Premature end of input file",
    "Cannot transcode due to multiple use of quantization table ?",
    "Scan script does not transmit all data",
    "Invalid color quantization mode change",
    "Not implemented yet",
    "Requested feature was omitted at compile time",
    "Backing store not supported",
    "Huffman table was not defined",
    "JPEG datastream contains no image",
    "Quantization table was not defined",
    "Not a JPEG file: starts with ?",
    "Insufficient memory (case ?)",
    "Cannot quantize more than ? color components",
    "Cannot quantize to fewer than ? colors",
    "Cannot quantize to more than ? colors",
    "Invalid JPEG file structure: two SOF markers",
    "Invalid JPEG file structure: missing SOS marker",
    "Unsupported JPEG process: SOF type ?",
    "Invalid JPEG file structure: two SOI markers",
    "Invalid JPEG file structure: SOS before SOF",
    "Failed to create temporary file ?",
    "Read failed on temporary file",
    "Seek failed on temporary file",
    "Write failed on temporary file --- out of disk space?",
    "Application transferred too few scanlines",
    "Unsupported marker type ?",
    "Virtual array controller messed up",
    "Image too wide for this implementation",
    "Read from XMS failed",
    "Write to XMS failed",
    "",
    "",
    "Caution: quantization tables are too coarse for baseline JPEG",
    "Adobe APP14 marker: version ?, flags ?, transform ?",
    "Unknown APP0 marker (not JFIF), length ?",
    "Unknown APP14 marker (not Adobe), length ?",
    "Define Arithmetic Table ?",
    "Define Huffman Table ?",
    "Define Quantization Table ?  precision ?",
    "Define Restart Interval ?",
    "Freed EMS handle ?",
    "Obtained EMS handle ?",
    "End Of Image",
    "?",
    "JFIF APP0 marker: version ?, density ?",
    "Warning: thumbnail image size does not match data length ?",
    "JFIF extension marker: type ?, length ?",
    "with ? x ? thumbnail image",
    "Miscellaneous marker ?, length ?",
    "Unexpected marker ?",
    "?",
    "Quantizing to ? = ?*?*? colors",
    "Quantizing to ? colors",
    "Selected ? colors for quantization",
    "At marker ?, recovery action ?",
    "RST?",
    "Smoothing not supported with nonstandard sampling ratios",
    "Start Of Frame ?: width=?, height=?, components=?",
    "Component ?: ?hx?v q=?",
    "Start of Image",
    "Start Of Scan: ? components",
    "Component ?: dc=? ac=?",
    "Ss=?, Se=?, Ah=?, Al=?",
    "Closed temporary file ?",
    "Opened temporary file ?",
    "JFIF extension marker: JPEG-compressed thumbnail image, length ?",
    "JFIF extension marker: palette thumbnail image, length ?",
    "JFIF extension marker: RGB thumbnail image, length ?",
    "Unrecognized component IDs ? ? ?, assuming YCbCr",
    "Freed XMS handle ?",
    "Obtained XMS handle ?",
    "Unknown Adobe color transform code ?",
    "Inconsistent progression sequence for component ? coefficient ?",
    "Corrupt JPEG data: ? extraneous bytes before marker ?",
    "Corrupt JPEG data: premature end of data segment",
    "Corrupt JPEG data: bad Huffman code",
    "Warning: unknown JFIF revision number ?",
    "Premature end of JPEG file",
    "Corrupt JPEG data: found marker ? instead of RST?",
    "Invalid SOS parameters for sequential JPEG",
    "Application transferred too many scanlines",
};

// Size of the input and the output buffer. The destination callbacks derive the number of used
// bytes from it, so the vector's size and this constant have to agree.
constexpr size_t kStreamBuffer = 65536;

// The library's error record, the abort flag to set on an error, and where to unwind to.
// Errors unwind with longjmp so that no C++ exception crosses the library's C frames.
struct IEJpegErrorMgr {
    // Has to stay the first member: the callbacks receive a pointer to this library struct and
    // cast it back to the whole record.
    jpeg_error_mgr pub;
    // May be null, and then an error only unwinds. Finish and StreamJpegToPpm clear it on purpose
    // before the closing call.
    std::atomic<bool>* aborting = nullptr;
    // Kept apart from pub.msg_code, which the next trace message or error overwrites.
    int32_t lastWarning = 0;
    // Filled by JpegGuard and valid only while that guard's frame is live; a library error raised
    // outside a guard would jump into a dead frame.
    std::jmp_buf jump;
};

// The library requires that this callback does not return. The flag is set before the jump, so
// code after a failed guard finds the abort already recorded.
void IEJpegErrorExit(j_common_ptr cinfo)
{
    auto* err = reinterpret_cast<IEJpegErrorMgr*>(cinfo->err);
    if (err->aborting != nullptr)
        *err->aborting = true;
    std::longjmp(err->jump, 1);
}

// Level -1 marks a warning about corrupt data; the trace levels from 0 up are dropped. Replacing
// the library's own function means that num_warnings has to be counted here.
void IEJpegEmitMessage(j_common_ptr cinfo, int level)
{
    if (level == -1) {
        auto* err = reinterpret_cast<IEJpegErrorMgr*>(cinfo->err);
        ++err->pub.num_warnings;
        err->lastWarning = err->pub.msg_code;
    }
}

// Keeps the library from printing to stderr. Texts are looked up later by message code through
// IEJpegMessageText.
void IEJpegOutputMessage(j_common_ptr) {}
void IEJpegFormatMessage(j_common_ptr, char* buffer)
{
    buffer[0] = 0;
}
// The library calls this when it begins a new datastream, so warnings raised by a separate tables
// stream are forgotten once the main stream starts. lastWarning keeps its value, which does no
// harm since it is read only when num_warnings is above 0.
void IEJpegResetError(j_common_ptr cinfo)
{
    cinfo->err->num_warnings = 0;
    cinfo->err->msg_code = 0;
}

void InitErrorMgr(IEJpegErrorMgr& err, std::atomic<bool>* aborting)
{
    // Fills in the whole library struct with defaults, so it has to run before the overrides
    // below.
    jpeg_std_error(&err.pub);
    err.pub.error_exit = IEJpegErrorExit;
    err.pub.emit_message = IEJpegEmitMessage;
    err.pub.output_message = IEJpegOutputMessage;
    err.pub.format_message = IEJpegFormatMessage;
    err.pub.reset_error_mgr = IEJpegResetError;
    err.aborting = aborting;
}

// Runs body; false when the library raised an error inside it. body must hold no object with a
// destructor while it calls the library, as an error unwinds past it.
template <typename F>
__attribute__((noinline)) bool JpegGuard(IEJpegErrorMgr& err, F&& body)
{
    // setjmp returns 0 when it is set and 1 when IEJpegErrorExit jumps back. Guards that share one
    // error record must not be nested, as the inner one overwrites the jump target of the outer
    // one. Locals of the caller that body changes are better kept as members, because their values
    // may be lost after the jump.
    if (setjmp(err.jump) != 0)
        return false;
    body();
    return true;
}

// ---- Stream source ----

struct JpegSourceMgr {
    // First member for the same reason as in the error record: the callbacks cast cinfo->src back
    // to this struct.
    jpeg_source_mgr pub;
    TStream* stream = nullptr;
    // True from SourceInit until the first fill, which tells an empty stream from one that merely
    // ends early.
    bool startOfFile = false;
    std::atomic<bool>* aborting = nullptr;
    JOCTET buffer[kStreamBuffer];
};

// Runs at the start of each datastream, so the test for empty input is armed again for the main
// stream after a tables stream.
void SourceInit(j_decompress_ptr cinfo)
{
    reinterpret_cast<JpegSourceMgr*>(cinfo->src)->startOfFile = true;
}

// Refills the whole buffer from the stream. It always delivers at least two bytes and returns
// TRUE, so the library never has to suspend. A truncated picture therefore decodes to its full
// height, with warnings instead of an error for the missing part.
boolean SourceFill(j_decompress_ptr cinfo)
{
    auto* src = reinterpret_cast<JpegSourceMgr*>(cinfo->src);
    int64_t got = src->stream->Read(src->buffer, kStreamBuffer);
    if (got < 1) {
        if (src->startOfFile && src->aborting != nullptr)
            *src->aborting = true;  // empty input
        // A fake end of image lets the library finish what it has.
        src->buffer[0] = 0xFF;
        src->buffer[1] = JPEG_EOI;
        got = 2;
    }
    src->startOfFile = false;
    src->pub.next_input_byte = src->buffer;
    src->pub.bytes_in_buffer = static_cast<size_t>(got);
    return TRUE;
}

// Skips marker data the library does not want, refilling as often as needed. With 1,000 bytes
// buffered and 70,000 to skip, the first round leaves 69,000, a full refill of 65,536 leaves
// 3,464, and the next buffer is entered at that offset. Past the end of the stream each refill
// still supplies the two fake bytes, so the loop ends.
void SourceSkip(j_decompress_ptr cinfo, long count)
{
    if (count < 1)
        return;
    auto* src = reinterpret_cast<JpegSourceMgr*>(cinfo->src);
    while (count > static_cast<long>(src->pub.bytes_in_buffer)) {
        count -= static_cast<long>(src->pub.bytes_in_buffer);
        SourceFill(cinfo);
    }
    src->pub.next_input_byte += count;
    src->pub.bytes_in_buffer -= static_cast<size_t>(count);
}

// Bytes read ahead are not handed back: after a decode the stream may stand well past the end of
// the image.
void SourceTerm(j_decompress_ptr) {}

// Installs the stream source on the decompressor; the manager is created on first use and
// reused when installed again (the tables stream and the main stream share it).
void JpegStreamSource(j_decompress_ptr cinfo, std::unique_ptr<JpegSourceMgr>& holder, TStream* stream,
                      std::atomic<bool>* aborting)
{
    // The holder belongs to the caller and has to outlive the decompressor's use of it. The 64 KB
    // buffer lies inside the struct, so the heap keeps it off the stack.
    if (!holder)
        holder = std::make_unique<JpegSourceMgr>();
    JpegSourceMgr* src = holder.get();
    src->pub.init_source = SourceInit;
    src->pub.fill_input_buffer = SourceFill;
    src->pub.skip_input_data = SourceSkip;
    src->pub.resync_to_restart = jpeg_resync_to_restart;
    src->pub.term_source = SourceTerm;
    // An empty buffer makes the library call SourceFill at once, so bytes left over from the
    // previous stream are not taken for the new one.
    src->pub.next_input_byte = nullptr;
    src->pub.bytes_in_buffer = 0;
    src->stream = stream;
    src->aborting = aborting;
    cinfo->src = &src->pub;
}

// ---- Stream destination ----

struct JpegDestMgr {
    // First member, as the callbacks cast cinfo->dest back to this struct.
    jpeg_destination_mgr pub;
    TStream* stream = nullptr;
    std::atomic<bool>* aborting = nullptr;
    std::vector<JOCTET> buffer;
};

// Called from jpeg_start_compress, so nothing is allocated for a writer that stops before that
// point.
void DestInit(j_compress_ptr cinfo)
{
    auto* dest = reinterpret_cast<JpegDestMgr*>(cinfo->dest);
    dest->buffer.resize(kStreamBuffer);
    dest->pub.next_output_byte = dest->buffer.data();
    dest->pub.free_in_buffer = kStreamBuffer;
}

// A short write raises the abort flag instead of a library error. WriteRows sees the flag after
// the current row and stops there.
void DestWrite(JpegDestMgr* dest, size_t count)
{
    if (dest->stream->Write(dest->buffer.data(), static_cast<int64_t>(count)) < static_cast<int64_t>(count) &&
        dest->aborting != nullptr)
        *dest->aborting = true;
}

// The library expects the entire buffer to be written here whatever free_in_buffer says, because
// that field is not up to date at this call. Returning TRUE means the buffer is free again, even
// after a short write, which the abort flag reports.
boolean DestEmpty(j_compress_ptr cinfo)
{
    auto* dest = reinterpret_cast<JpegDestMgr*>(cinfo->dest);
    DestWrite(dest, kStreamBuffer);
    dest->pub.next_output_byte = dest->buffer.data();
    dest->pub.free_in_buffer = kStreamBuffer;
    return TRUE;
}

// Called from jpeg_finish_compress to write the last, partly filled buffer. With 60,000 bytes
// still free, 5,536 go out. A write that was aborted does not get here, so its tail stays
// unwritten.
void DestTerm(j_compress_ptr cinfo)
{
    auto* dest = reinterpret_cast<JpegDestMgr*>(cinfo->dest);
    const size_t used = kStreamBuffer - dest->pub.free_in_buffer;
    if (used > 0)
        DestWrite(dest, used);
}

// Only installs the callbacks. dest has to live as long as the compressor, and its buffer pointers
// are set later by DestInit.
void JpegStreamDest(j_compress_ptr cinfo, JpegDestMgr& dest, TStream* stream, std::atomic<bool>* aborting)
{
    dest.pub.init_destination = DestInit;
    dest.pub.empty_output_buffer = DestEmpty;
    dest.pub.term_destination = DestTerm;
    dest.stream = stream;
    dest.aborting = aborting;
    cinfo->dest = &dest.pub;
}

// ---- Colour rows ----

// Adobe-style CMYK (255 = no ink) to blue, green, red.
void CmykRowToBgr(const uint8_t* cmyk, uint8_t* bgr, int32_t count)
{
    for (int32_t i = 0; i < count; ++i, cmyk += 4, bgr += 3) {
        const int32_t k = cmyk[3];
        // Each colour is scaled by K: with C 0, M 255, Y 255 and K 128, red becomes 0 and both
        // green and blue become 128.
        bgr[0] = static_cast<uint8_t>(cmyk[2] * k / 255);
        bgr[1] = static_cast<uint8_t>(cmyk[1] * k / 255);
        bgr[2] = static_cast<uint8_t>(cmyk[0] * k / 255);
    }
}

// Blue, green, red to Adobe-style CMYK; K is the brightest channel.
void BgrRowToCmyk(const uint8_t* bgr, uint8_t* cmyk, int32_t count)
{
    for (int32_t i = 0; i < count; ++i, bgr += 3, cmyk += 4) {
        // Taking the brightest channel as K leaves at least one ink sample at 255. Blue 50, green
        // 100, red 200 gives K 200, C 255, M 127 and Y 63; the divisions truncate, so converting
        // back can come out one lower, here 49, 99 and 200.
        const int32_t k = std::max({bgr[0], bgr[1], bgr[2]});
        // Black would divide by zero; with a divisor of 1 all four samples become 0, which
        // CmykRowToBgr turns back into black.
        const int32_t d = k == 0 ? 1 : k;
        cmyk[0] = static_cast<uint8_t>(bgr[2] * 255 / d);
        cmyk[1] = static_cast<uint8_t>(bgr[1] * 255 / d);
        cmyk[2] = static_cast<uint8_t>(bgr[0] * 255 / d);
        cmyk[3] = static_cast<uint8_t>(k);
    }
}

// ---- Reader ----

struct ReadFlags {
    // DecodeJpegFromStream fills this struct by position, so the members have to stay in the order
    // of that call; swapped flags would still compile.
    bool paramsOnly;
    // Hands out the stored samples, or YCbCr, instead of blue, green and red. It also rules out
    // the plug-in.
    bool rawSamples;
    // Allows the plug-in, the profile conversion and the parsing of IPTC and EXIF data; without it
    // only the markers are kept.
    bool fullLoad;
    bool invertCMYK;
    // Removes the APP2 markers from the kept list after a full load for which the record holds a
    // profile.
    bool dropProfileMarkers;
    bool fromTiff;
};

// One decode: the library record, its managers and the state the steps share. Members that an
// error may leave half-set are only read after the guard that protects them.
class JpegReader {
public:
    // A tables stream that is the image stream itself counts as none; otherwise ReadHeader would
    // read it twice and use up the image.
    JpegReader(TStream* stream, TStream* tables, TIEBitmap* bitmap, TIOParamsVals& params,
               TIEIOProgress& progress, const ReadFlags& flags)
        : stream_(stream), tables_(tables == stream ? nullptr : tables), bitmap_(bitmap), params_(params),
          progress_(progress), f_(flags)
    {
        // With a flag of its own as a stand-by, the reader can use abort_ everywhere without
        // testing for null.
        abort_ = progress.Aborting != nullptr ? progress.Aborting : &ownAbort_;
    }
    ~JpegReader()
    {
        // Destroying a record that jpeg_create_decompress did not finish is avoided by this flag.
        // The destructor also covers the early returns in Run.
        if (created_)
            jpeg_destroy_decompress(&cinfo_);
    }
    JpegReader(const JpegReader&) = delete;
    JpegReader& operator=(const JpegReader&) = delete;

    void Run();

private:
    bool ReadHeader();
    bool TakeHeaderParams();
    void DecodeRows();
    bool TakeAheadRows(int32_t w, int32_t h);
    void ScanlineLoop();
    void KeepMarkers();
    void Finish();
    void Metadata();
    void Fail() { *abort_ = true; }

    TStream* stream_;
    TStream* tables_;
    TIEBitmap* bitmap_;
    TIOParamsVals& params_;
    TIEIOProgress& progress_;
    const ReadFlags f_;
    std::atomic<bool> ownAbort_{false};
    std::atomic<bool>* abort_;

    jpeg_decompress_struct cinfo_{};
    IEJpegErrorMgr err_;
    std::unique_ptr<JpegSourceMgr> src_;
    std::vector<uint8_t> rowBuffer_;
    // The stream's position on entry. The plug-in is used only when it is 0, because neither an
    // offset nor a tables stream is passed to it.
    int64_t entry_ = 0;
    int64_t start_ = 0;  // where the JPEG data begin
    // A member and not a local of ScanlineLoop, so that its value survives an error that unwinds
    // out of the row loop.
    int32_t rowsDone_ = 0;
    bool created_ = false;
    // Set only after jpeg_start_decompress succeeded; Finish must not end a decode that was not
    // begun.
    bool started_ = false;
    bool headerFailed_ = false;
    bool fastDone_ = false;
};

// Runs the steps of one decode, once per object. Failures do not throw here: they set the abort
// flag, and the later steps test it. The two counters and ICCPending are cleared first, so a
// failed load does not show values from an earlier one.
void JpegReader::Run()
{
    params_.ICCPending = false;
    entry_ = stream_->Position();
    params_.JpegWarningCount = 0;
    params_.JpegLastWarning = 0;
    const int64_t start = FindJpegStart(*stream_);
    if (start < 0) {
        Fail();
        return;
    }
    stream_->SetPosition(start);
    start_ = start;

    // The profile is read in a pass of its own before the library starts, since DecodeRows needs
    // it in the record when it decides on the conversion.
    if (IEColorManagementOn && params_.ReadICCProfile && !params_.SkipMetadata) {
        ReadJpegICCProfile(*stream_, params_);
        params_.ICCPending = params_.EmbeddedProfile != nullptr && params_.EmbeddedProfile->IsValid();
    }

    InitErrorMgr(err_, abort_);
    cinfo_.err = &err_.pub;
    if (!JpegGuard(err_, [&] { jpeg_create_decompress(&cinfo_); }))
        return;
    created_ = true;
    // Bounds the library's own buffers (whole-image coefficients of progressive files).
    cinfo_.mem->max_memory_to_use = static_cast<long>(std::min<int64_t>(IEMaxPixelBytes, LONG_MAX));

    // The && chain stops at the first step that fails, and a header-only request ends before
    // pixels are allocated.
    if (ReadHeader() && TakeHeaderParams() && !f_.paramsOnly && !*abort_)
        DecodeRows();
    // Also runs after a failure, so the markers read so far are kept. It has to come before
    // Finish, because jpeg_finish_decompress releases the library's marker list, and before
    // Metadata, which reads the list built here.
    KeepMarkers();
    Finish();
    // After a failed header the bitmap is a 1 x 1 placeholder, so there is nothing to read
    // metadata for or to rotate.
    if (f_.fullLoad && !headerFailed_)
        Metadata();
}

// Reads the optional tables stream and then the image header into the same record; quantization
// and Huffman tables from the first stay in force for the second. On failure the bitmap becomes 1
// x 1, the abort flag is set and headerFailed_ tells Run to leave out the metadata.
bool JpegReader::ReadHeader()
{
    bool ok = true;
    if (tables_ != nullptr) {
        JpegStreamSource(&cinfo_, src_, tables_, abort_);
        // FALSE accepts a stream that holds tables but no image; with TRUE the library would raise
        // an error for it.
        ok = JpegGuard(err_, [&] { jpeg_read_header(&cinfo_, FALSE); });
    }
    if (ok) {
        JpegStreamSource(&cinfo_, src_, stream_, abort_);
        ok = !*abort_ && JpegGuard(err_, [&] {
            // Markers are saved only if asked for before the header is read. With SkipMetadata
            // none are, so the kept list ends up empty and Metadata finds nothing. The limit
            // 0xFFFF is above the longest possible payload, so none is cut.
            if (!params_.SkipMetadata) {
                jpeg_save_markers(&cinfo_, JPEG_COM, 0xFFFF);
                for (int i = 0; i < 16; ++i)
                    jpeg_save_markers(&cinfo_, JPEG_APP0 + i, 0xFFFF);
            }
            jpeg_read_header(&cinfo_, TRUE);
        });
    }
    if (ok && !*abort_)
        return true;
    CoreGuard("jpeg", [&] { bitmap_->Allocate(1, 1, ie24BGR); });
    Fail();
    headerFailed_ = true;
    return false;
}

// Copies the header into the record and picks the library's output settings. It has to run between
// reading the header, which resets those settings to defaults, and jpeg_start_decompress, which
// acts on them. It returns false only when the output size cannot be worked out.
bool JpegReader::TakeHeaderParams()
{
    TIOParamsVals& p = params_;
    p.BITSPERSAMPLE = 8;
    p.JPEG_SamplingH = 0;
    p.JPEG_SamplingV = 0;
    // The stored colour space gives the record's code and samples and what the library outputs;
    // it converts RGB-stored samples to the blue-green-red layout itself.
    struct TSpace {
        J_COLOR_SPACE stored;
        uint8_t code;
        int32_t samples;
        J_COLOR_SPACE out;
    };
    static constexpr TSpace kSpaces[] = {
        {JCS_GRAYSCALE, 1, 1, JCS_GRAYSCALE}, {JCS_RGB, 0, 3, JCS_EXT_BGR}, {JCS_YCbCr, 2, 3, JCS_EXT_BGR},
        {JCS_CMYK, 3, 4, JCS_CMYK},           {JCS_YCCK, 4, 4, JCS_CMYK},
    };
    // A colour space that is not in the table leaves the library's own choice and the record's old
    // code as they are; DecodeRows later refuses an output it has no layout for.
    for (const TSpace& space : kSpaces) {
        if (space.stored != cinfo_.jpeg_color_space)
            continue;
        p.JPEG_COLORSPACE = space.code;
        p.SAMPLESPERPIXEL = space.samples;
        cinfo_.out_color_space = space.out;
    }
    // The factors of the first component describe the subsampling, since the chroma planes
    // normally have 1 and 1: a 4:2:0 file gives 2 and 2, a 4:2:2 file 2 and 1. In the other cases
    // both stay 0.
    if (cinfo_.jpeg_color_space == JCS_YCbCr && !f_.paramsOnly && !f_.rawSamples && (f_.fromTiff || f_.fullLoad)) {
        p.JPEG_SamplingH = cinfo_.comp_info[0].h_samp_factor;
        p.JPEG_SamplingV = cinfo_.comp_info[0].v_samp_factor;
    }
    // The library converts nothing between equal spaces; asked for YCbCr from data it takes as
    // RGB (an Adobe marker of transform 0, as libraries write RGB TIFF pages) it would refuse.
    // Four stored samples (a TIFF page's red, green, blue and alpha) come out as they are too.
    if (f_.rawSamples)
        cinfo_.out_color_space = cinfo_.jpeg_color_space == JCS_RGB || cinfo_.num_components == 4
                                     ? cinfo_.jpeg_color_space
                                     : JCS_YCbCr;

    switch (p.JPEG_DCTMETHOD) {
    case 0: cinfo_.dct_method = JDCT_ISLOW; break;
    case 1: cinfo_.dct_method = JDCT_IFAST; break;
    case 2: cinfo_.dct_method = JDCT_FLOAT; break;
    default: break;
    }
    // Unit 0 means that the two numbers are only an aspect ratio; they are stored all the same,
    // and Metadata recognises the pair 1 and 1 later. Unit 2 counts dots per centimetre, so 118
    // becomes 299.72 and is cut to 299.
    if (cinfo_.density_unit == 0 || cinfo_.density_unit == 1) {
        p.SetDpiX(cinfo_.X_density);
        p.SetDpiY(cinfo_.Y_density);
    } else if (cinfo_.density_unit == 2) {
        p.SetDpiX(static_cast<int32_t>(cinfo_.X_density * 2.54));
        p.SetDpiY(static_cast<int32_t>(cinfo_.Y_density * 2.54));
    }
    p.FreeStoredPalette();
    p.JPEG_PROGRESSIVE = cinfo_.progressive_mode != 0;
    p.JpegStoredWidth = static_cast<int32_t>(cinfo_.image_width);
    p.JpegStoredHeight = static_cast<int32_t>(cinfo_.image_height);

    // The chooser sees the stored size and replaces JPEG_SCALE before the switch below reads it.
    if (p.JpegScaleChooser && !f_.paramsOnly && !f_.fromTiff)
        p.JPEG_SCALE = p.JpegScaleChooser(p.JpegStoredWidth, p.JpegStoredHeight);
    unsigned int denom = 1;
    switch (p.JPEG_SCALE) {
    case 2: denom = 2; break;
    case 3: denom = 4; break;
    case 4: denom = 8; break;
    // WIDTH and HEIGHT still hold the size the caller wants. The loop takes the strongest
    // reduction that is not smaller than it: for a 4000 x 3000 file and a wish of 900 x 600, 1/8
    // gives 500 x 375, which is too small, and 1/4 gives 1000 x 750, so the denominator is 4. If
    // even the full size is too small, it stays 1.
    case 0:
        if (p.WIDTH > 0 && p.HEIGHT > 0)
            for (int n = 3; n >= 0; --n)
                if (static_cast<int64_t>(cinfo_.image_width >> n) >= p.WIDTH &&
                    static_cast<int64_t>(cinfo_.image_height >> n) >= p.HEIGHT) {
                    denom = 1u << n;
                    break;
                }
        break;
    default: break;
    }
    cinfo_.scale_num = 1;
    cinfo_.scale_denom = denom;
    p.JpegAppliedScale = static_cast<int32_t>(denom);
    // The output size without starting the decoder: a progressive file would otherwise be read
    // whole for a header-only request.
    if (!JpegGuard(err_, [&] { jpeg_calc_output_dimensions(&cinfo_); }))
        return false;
    // From here on the two fields hold the output size and the wish is gone, so the scale has to
    // be chosen before this point.
    p.WIDTH = static_cast<int32_t>(cinfo_.output_width);
    p.HEIGHT = static_cast<int32_t>(cinfo_.output_height);
    return true;
}

// Allocates the bitmap and fills it by the quickest path that applies: rows decoded ahead, then
// the plug-in, then the library's row loop. Size and colour space are checked first, so a refused
// file costs no pixel memory.
void JpegReader::DecodeRows()
{
    const J_COLOR_SPACE out = cinfo_.out_color_space;
    if (out != JCS_GRAYSCALE && out != JCS_EXT_BGR && out != JCS_YCbCr && out != JCS_CMYK &&
        !(out == JCS_RGB && f_.rawSamples)) {
        Fail();  // no pixel layout for this colour space
        return;
    }
    TIEPixelFormat format = ie24BGR;
    if (params_.NativePixelFormat && out == JCS_GRAYSCALE)
        format = ie8gray;
    else if (params_.NativePixelFormat && out == JCS_CMYK)
        format = ieCMYK;
    // A Huffman-coded JPEG holds at least one bit per 8 x 8 block; a stream with less than 1/8 of
    // that for the frame it claims is a damaged header, not a picture worth gigabytes, while a
    // truncated photo still shows the rows it holds. Arithmetic coding can spend far less than a
    // bit on a block, so it keeps a looser bound.
    const int64_t blocks = ((int64_t(cinfo_.image_width) + 7) / 8) * ((int64_t(cinfo_.image_height) + 7) / 8);
    // A frame of 8000 x 8000 pixels has 1,000,000 blocks: Huffman data need at least 15,625 bytes
    // after the JPEG start, arithmetic-coded data 1,953. The division comes on the left side, so
    // nothing can overflow.
    const int64_t blocksPerByte = cinfo_.arith_code ? 512 : 64;
    if (blocks / blocksPerByte > stream_->Size() - start_) {
        Fail();
        return;
    }
    const auto w = static_cast<int32_t>(cinfo_.output_width);
    const auto h = static_cast<int32_t>(cinfo_.output_height);
    // Four bytes a pixel are enough for the widest row, CMYK. It is sized here because a vector
    // must not grow inside a guard, where an error would skip its clean-up.
    rowBuffer_.assign(static_cast<size_t>(w) * 4, 0);
    bool allocated = false;
    CoreGuard("jpeg", [&] { allocated = bitmap_->Allocate(w, h, format); });
    if (!allocated) {
        Fail();
        return;
    }

    // The plug-in offers the two integer DCTs only; a floating-point request stays here so
    // that the pixels do not depend on whether the plug-in is present.
    if (IEJpegTurboAvailable && entry_ == 0 && tables_ == nullptr && !*abort_ && out == JCS_EXT_BGR &&
        !f_.rawSamples && f_.fullLoad && w > 10 && h > 10 && cinfo_.dct_method != JDCT_FLOAT) {
        // A copy of the progress record whose abort pointer is known to be set, so an abort in the
        // plug-in reaches this reader even when the caller passed no flag.
        TIEIOProgress p = progress_;
        p.Aborting = abort_;
        fastDone_ = TakeAheadRows(w, h) ||
                    DecodeJpegFromStreamTurbo(*stream_, static_cast<int32_t>(cinfo_.scale_denom), bitmap_,
                                              cinfo_.dct_method == JDCT_ISLOW, p);
    }
    // The library goes on from the bytes still in its source buffer and then from the stream's
    // current position, so that position matters when an attempt above returned false.
    if (!fastDone_)
        ScanlineLoop();
    // Cleared before the conversion, so the profile is not applied a second time. When the
    // conversion is switched off, ICCPending stays true and shows that the pixels are still in the
    // embedded profile's colours.
    if (params_.ICCPending && f_.fullLoad && params_.ConvertICCOnLoadJPEG) {
        params_.ICCPending = false;
        TIEIOProgress p = progress_;
        p.Aborting = abort_;
        ConvertEmbeddedProfileToSRGB(*bitmap_, p, params_, false);
    }
}

// Rows decoded ahead for this very decode, offered on this thread, replace the rows just
// allocated, as the plug-in decoder would have filled them.
bool JpegReader::TakeAheadRows(int32_t w, int32_t h)
{
    TJpegAheadRows* rows = tAheadRows;
    // An offer is used at most once: a second decode on this thread finds Taken set and decodes
    // for itself.
    if (rows == nullptr || rows->Taken || rows->Bitmap == nullptr)
        return false;
    TIEBitmap* b = rows->Bitmap;
    // The content is moved, not copied, so size, format, storage location and row length have to
    // match the bitmap just allocated. Scale, DCT method and stream size have to match as well,
    // otherwise the rows could differ from what this decode would give.
    if (b->Width() != w || b->Height() != h || b->PixelFormat() != ie24BGR || b->HasAlphaChannel() ||
        bitmap_->PixelFormat() != ie24BGR || b->Location() != bitmap_->Location() || b->RowLen() != bitmap_->RowLen() ||
        rows->ScaleDenominator != static_cast<int32_t>(cinfo_.scale_denom) ||
        rows->SlowDCT != (cinfo_.dct_method == JDCT_ISLOW) || rows->StreamSize != stream_->Size())
        return false;
    b->MoveContentTo(bitmap_);
    rows->Taken = true;
    return true;
}

// Decodes one row at a time. Rows already in the bitmap's layout are written straight into it; the
// others pass through rowBuffer_. Rows finished before an error or an abort stay in the bitmap.
void JpegReader::ScanlineLoop()
{
    if (!JpegGuard(err_, [&] { jpeg_start_decompress(&cinfo_); }))
        return;
    started_ = true;
    const auto w = static_cast<int32_t>(cinfo_.output_width);
    const auto h = static_cast<int32_t>(cinfo_.output_height);
    // The library works out its size again when it starts. Rows go directly into the bitmap's
    // memory, so a width that differs from the allocated one must not get past this line.
    if (w != bitmap_->Width() || h != bitmap_->Height()) {
        Fail();
        return;
    }
    progress_.per1 = 100.0 / h;
    progress_.val = 0;
    const J_COLOR_SPACE out = cinfo_.out_color_space;
    const TIEPixelFormat format = bitmap_->PixelFormat();
    // Gray and CMYK output need conversion only when the bitmap has 24 bits; with ie8gray or
    // ieCMYK the row already fits.
    const bool viaBuffer = (out == JCS_GRAYSCALE && format == ie24BGR) || (out == JCS_CMYK && format == ie24BGR);
    uint8_t* buffer = rowBuffer_.data();
    const bool ok = JpegGuard(err_, [&] {
        while (cinfo_.output_scanline < cinfo_.output_height && rowsDone_ < bitmap_->Height()) {
            auto* dst = static_cast<uint8_t*>(bitmap_->Scanline(rowsDone_));
            JSAMPROW row = viaBuffer ? buffer : dst;
            const JDIMENSION n = jpeg_read_scanlines(&cinfo_, &row, 1);
            if (n > 0 && viaBuffer) {
                if (out == JCS_GRAYSCALE) {
                    for (int32_t x = 0; x < w; ++x)
                        dst[3 * x] = dst[3 * x + 1] = dst[3 * x + 2] = buffer[x];
                } else {
                    if (f_.invertCMYK)
                        for (int32_t i = 0; i < w * 4; ++i)
                            buffer[i] = static_cast<uint8_t>(255 - buffer[i]);
                    CmykRowToBgr(buffer, dst, w);
                }
            }
            rowsDone_ += static_cast<int32_t>(n);
            progress_.val += static_cast<int32_t>(n);
            if (progress_.HasHandler())
                progress_.Report(static_cast<int32_t>(progress_.val * progress_.per1));
            if (*abort_ || n == 0)
                break;
        }
    });
    // A library error has set the flag already; this covers a loop that ended early because no row
    // came back.
    if (ok && rowsDone_ < h)
        Fail();
}

// Replaces the record's marker list with the markers saved while the header was read. The list is
// created even when there are none, since Metadata uses it without a test.
void JpegReader::KeepMarkers()
{
    if (!params_.JpegMarkers)
        params_.JpegMarkers = std::make_unique<TIEMarkerList>();
    TIEMarkerList& list = *params_.JpegMarkers;
    list.Clear();
    bool firstApp0 = true;
    for (jpeg_saved_marker_ptr m = cinfo_.marker_list; m != nullptr; m = m->next) {
        if (m->marker == JPEG_APP0 && firstApp0) {
            firstApp0 = false;  // the JFIF header; the writer makes its own
            continue;
        }
        list.AddMarker(static_cast<uint8_t>(m->marker), m->data, static_cast<int32_t>(m->data_length));
    }
    // Goes from the back to the front, so that deleting an entry does not shift the ones still to
    // be looked at.
    if (f_.dropProfileMarkers && IEColorManagementOn && params_.EmbeddedProfile && !f_.paramsOnly && f_.fullLoad)
        for (int32_t i = list.Count() - 1; i >= 0; --i)
            if (list.MarkerType(i) == JPEG_APP0 + 2)
                list.DeleteMarker(i);
}

void JpegReader::Finish()
{
    if (!*abort_ && !f_.paramsOnly) {
        // All rows have arrived by now, and what still follows in the file cannot spoil them.
        err_.aborting = nullptr;  // a failing finish no longer fails the load
        if (started_ && !fastDone_)
            JpegGuard(err_, [&] { jpeg_finish_decompress(&cinfo_); });
    }
    // The counters were set to 0 in Run, so a clean decode leaves them there.
    if (err_.pub.num_warnings > 0) {
        params_.JpegWarningCount = static_cast<int32_t>(err_.pub.num_warnings);
        params_.JpegLastWarning = err_.lastWarning;
    }
}

// Truncated toward zero, saturated: a resolution from a file may be anything.
int32_t TruncDpi(double value)
{
    // NaN fails both comparisons, so it and every value outside the 32-bit range give 0; casting
    // such a value would be undefined behaviour.
    if (!(value > -2147483648.0 && value < 2147483648.0))
        return 0;
    return static_cast<int32_t>(value);
}

// Fills the record from the APP13 and APP1 markers and then turns the bitmap if asked to. It
// relies on KeepMarkers having built the list.
void JpegReader::Metadata()
{
    const TIEMarkerList& list = *params_.JpegMarkers;
    const int32_t iptc = list.IndexOf(JPEG_APP0 + 13);
    if (iptc >= 0) {
        if (!params_.IptcDatasets)
            params_.IptcDatasets = std::make_unique<TIEIPTCInfoList>();
        params_.IptcDatasets->LoadFromBuffer(list.MarkerData(iptc), list.MarkerLength(iptc));
    }
    // Only the first APP1 is looked at: an XMP packet there hides a later EXIF block.
    const int32_t app1 = list.IndexOf(JPEG_APP0 + 1);
    if (app1 < 0)
        return;
    // Saved because loading the EXIF block may replace the resolution that came from the JPEG
    // header.
    const int32_t dpiX = params_.DPIX;
    const int32_t dpiY = params_.DPIY;
    if (!IELoadEXIFFromBuffer(list.MarkerData(app1), list.MarkerLength(app1), params_))
        return;
    // The image's resolution only: the EXIF fields keep what the block says.
    if (dpiX == 1 && dpiY == 1) {
        // The JFIF header gave only an aspect ratio: the EXIF resolution says more.
        const double factor = params_.EXIF_RESOLUTIONUNIT == 3 ? 2.54 : 1.0;
        // EXIF unit 3 is the centimetre, so a stored 120 becomes 304.8 and is cut to 304; with
        // other units the value is taken as it is.
        params_.DPIX = TruncDpi(params_.EXIF_XRESOLUTION * factor);
        params_.DPIY = TruncDpi(params_.EXIF_YRESOLUTION * factor);
    } else {
        params_.DPIX = dpiX;
        params_.DPIY = dpiY;
    }
    if (!*abort_ && params_.JPEG_ENABLEADJUSTORIENTATION)
        IEApplyEXIFOrientation(bitmap_, params_.EXIF_ORIENTATION);
}

// ---- Writer ----

constexpr int32_t kMaxMarkerData = 65533;  // a segment's length field counts itself
constexpr int32_t kBadMarkerLength = 11;   // the library's "Bogus marker length"

// The EXIF block of an APP1 payload without its thumbnail, when the thumbnail and its
// directory lie after everything else the block holds; empty when it cannot be cut safely.
std::vector<uint8_t> ExifWithoutThumbnail(const uint8_t* data, int32_t length);

// One encode: the library record, its destination and the buffers the rows and markers need.
// Buffers are members so that an error unwinding out of a guard skips no destructor.
class JpegWriter {
public:
    JpegWriter(TStream& stream, TIOParamsVals& params, TIEIOProgress& progress, bool invertCMYK)
        : stream_(stream), params_(params), progress_(progress), invertCMYK_(invertCMYK)
    {
        abort_ = progress.Aborting != nullptr ? progress.Aborting : &ownAbort_;
    }
    ~JpegWriter()
    {
        if (created_)
            jpeg_destroy_compress(&cinfo_);
    }
    JpegWriter(const JpegWriter&) = delete;
    JpegWriter& operator=(const JpegWriter&) = delete;

    // False when the library raised an error (the abort flag is then set).
    bool Write(TIEBitmap& bitmap);
    // Has a meaning only after Write returned false; before that the error record may not be
    // initialised.
    int32_t MessageCode() const { return err_.pub.msg_code; }

private:
    void Configure(int32_t width, int32_t height);
    void WriteMarkers();
    void WriteRows(TIEBitmap& bitmap);

    TStream& stream_;
    TIOParamsVals& params_;
    TIEIOProgress& progress_;
    std::atomic<bool> ownAbort_{false};
    std::atomic<bool>* abort_;
    jpeg_compress_struct cinfo_{};
    IEJpegErrorMgr err_;
    JpegDestMgr dest_;
    std::vector<uint8_t> work_;
    std::vector<std::vector<uint8_t>> markerData_;  // shortened EXIF blocks, alive while written
    bool invertCMYK_;
    bool created_ = false;
};

// The return value speaks of library errors only. An empty bitmap, an abort or a short write also
// returns true, with the abort flag set, so callers have to look at both.
bool JpegWriter::Write(TIEBitmap& bitmap)
{
    if (bitmap.Width() == 0 || bitmap.Height() == 0) {
        *abort_ = true;
        return true;
    }
    InitErrorMgr(err_, abort_);
    cinfo_.err = &err_.pub;
    if (!JpegGuard(err_, [&] { jpeg_create_compress(&cinfo_); }))
        return false;
    created_ = true;
    JpegStreamDest(&cinfo_, dest_, &stream_, abort_);
    // A request that was aborted beforehand leaves the stream untouched.
    if (*abort_)
        return true;
    if (!JpegGuard(err_, [&] { Configure(bitmap.Width(), bitmap.Height()); }))
        return false;
    if (!JpegGuard(err_, [&] {
            jpeg_start_compress(&cinfo_, TRUE);
            WriteMarkers();
        }))
        return false;
    work_.assign(static_cast<size_t>(bitmap.Width()) * 4, 0);
    if (!JpegGuard(err_, [&] { WriteRows(bitmap); }))
        return false;
    // After an abort the file is not finished: the last buffer and the end marker are left out,
    // and the bytes already written stay in the stream.
    if (!*abort_ && !JpegGuard(err_, [&] { jpeg_finish_compress(&cinfo_); }))
        return false;
    return true;
}

// The order of the calls counts. jpeg_set_defaults needs the input colour space and component
// count, jpeg_set_colorspace resets the sampling factors, and jpeg_simple_progression builds its
// scans from the final components, so it comes last.
void JpegWriter::Configure(int32_t width, int32_t height)
{
    const TIOParamsVals& p = params_;
    cinfo_.image_width = static_cast<JDIMENSION>(width);
    cinfo_.image_height = static_cast<JDIMENSION>(height);
    cinfo_.input_components = 3;
    cinfo_.in_color_space = JCS_EXT_BGR;
    J_COLOR_SPACE out = JCS_RGB;
    switch (p.JPEG_COLORSPACE) {
    case 1: out = JCS_GRAYSCALE; break;
    case 2: out = JCS_YCbCr; break;
    case 3: out = JCS_CMYK; break;
    case 4: out = JCS_YCCK; break;
    default: break;
    }
    if (out == JCS_CMYK || out == JCS_YCCK) {
        cinfo_.input_components = 4;
        cinfo_.in_color_space = JCS_CMYK;
    }
    jpeg_set_defaults(&cinfo_);
    jpeg_set_colorspace(&cinfo_, out);

    cinfo_.density_unit = 1;
    // A resolution of 0 means not set and takes the default. The field has 16 bits, so larger
    // values are held at 65535. The library stores the density in the JFIF header, which it writes
    // for gray and YCbCr files but not for RGB, CMYK or YCCK.
    const int32_t dpiX = p.DPIX != 0 ? p.DPIX : IEDefaultDpiX;
    const int32_t dpiY = p.DPIY != 0 ? p.DPIY : IEDefaultDpiY;
    cinfo_.X_density = static_cast<UINT16>(std::clamp(dpiX, 0, 65535));
    cinfo_.Y_density = static_cast<UINT16>(std::clamp(dpiY, 0, 65535));
    switch (p.JPEG_DCTMETHOD) {
    case 0: cinfo_.dct_method = JDCT_ISLOW; break;
    case 1: cinfo_.dct_method = JDCT_IFAST; break;
    case 2: cinfo_.dct_method = JDCT_FLOAT; break;
    default: break;
    }
    cinfo_.optimize_coding = p.JPEG_OPTIMALHUFFMAN ? TRUE : FALSE;
    cinfo_.smoothing_factor = std::clamp(p.JPEG_SMOOTH, 0, 100);
    // TRUE limits the quantization values to 255, so the tables stay valid for baseline decoders
    // at low quality too.
    jpeg_set_quality(&cinfo_, p.JPEG_QUALITY, TRUE);

    if (out == JCS_YCbCr) {
        // Setting 0 gives luma factors 1 x 1 (4:4:4), setting 1 gives 2 x 1 (4:2:2), and other
        // values give 2 x 2 (4:2:0).
        const int h = p.JPEG_CROMASUBSAMPLING == 0 ? 1 : 2;
        const int v = p.JPEG_CROMASUBSAMPLING == 0 || p.JPEG_CROMASUBSAMPLING == 1 ? 1 : 2;
        cinfo_.comp_info[0].h_samp_factor = h;
        cinfo_.comp_info[0].v_samp_factor = v;
        for (int c = 1; c < 3; ++c) {
            cinfo_.comp_info[c].h_samp_factor = 1;
            cinfo_.comp_info[c].v_samp_factor = 1;
        }
    }
    if (out == JCS_CMYK)
        cinfo_.write_Adobe_marker = TRUE;
    if (p.JPEG_PROGRESSIVE)
        jpeg_simple_progression(&cinfo_);
}

// Must run after jpeg_start_compress and before the first row, the only span in which the library
// accepts extra markers. The kept list lacks the first APP0 when it comes from a decode, so the
// library's own JFIF header is not doubled.
void JpegWriter::WriteMarkers()
{
    if (!params_.JpegMarkers)
        return;
    const TIEMarkerList& list = *params_.JpegMarkers;
    for (int32_t i = 0; i < list.Count(); ++i) {
        const uint8_t type = list.MarkerType(i);
        if (type == JPEG_APP0 + 14)
            continue;  // the library writes its own Adobe marker
        const uint8_t* data = list.MarkerData(i);
        int32_t length = list.MarkerLength(i);
        // Only an EXIF or other APP1 block that is too long is worth shortening;
        // ExifWithoutThumbnail returns an empty vector for anything it does not recognise.
        if (length > kMaxMarkerData && type == JPEG_APP0 + 1) {
            std::vector<uint8_t> cut = ExifWithoutThumbnail(data, length);
            if (!cut.empty() && static_cast<int64_t>(cut.size()) <= kMaxMarkerData) {
                // Moved into a member before the library is called, so no local vector is alive
                // when an error unwinds. When markerData_ grows, the inner vectors are moved and
                // their bytes stay in place.
                markerData_.push_back(std::move(cut));
                data = markerData_.back().data();
                length = static_cast<int32_t>(markerData_.back().size());
            }
        }
        // Reached by other long markers and by EXIF blocks that are too long even when cut. The
        // marker is left out with a warning, and the file is still written.
        if (length > kMaxMarkerData) {
            // A longer segment cannot be stored; cutting it would corrupt it.
            ++params_.JpegWarningCount;
            params_.JpegLastWarning = kBadMarkerLength;
            continue;
        }
        jpeg_write_marker(&cinfo_, type, data, static_cast<unsigned int>(length));
    }
}

// Feeds the rows to the library one by one. 24-bit rows go in as they are, and the library
// converts them to gray, RGB or YCbCr; for CMYK and YCCK the row is first converted into work_, so
// the bitmap is not changed.
void JpegWriter::WriteRows(TIEBitmap& bitmap)
{
    const int32_t w = bitmap.Width();
    const int32_t h = bitmap.Height();
    const bool cmyk = cinfo_.in_color_space == JCS_CMYK;
    progress_.per1 = 100.0 / h;
    progress_.val = 0;
    for (int32_t y = 0; y < h; ++y) {
        auto* src = static_cast<uint8_t*>(bitmap.Scanline(y));
        JSAMPROW row = src;
        if (cmyk) {
            BgrRowToCmyk(src, work_.data(), w);
            if (invertCMYK_)
                for (int32_t i = 0; i < w * 4; ++i)
                    work_[i] = static_cast<uint8_t>(255 - work_[i]);
            row = work_.data();
        }
        jpeg_write_scanlines(&cinfo_, &row, 1);
        ++progress_.val;
        if (progress_.HasHandler())
            progress_.Report(static_cast<int32_t>(progress_.val * progress_.per1));
        // Also catches a short write, because DestWrite sets the same flag while the row is being
        // compressed.
        if (*abort_)
            break;
    }
}

// Reads 16- and 32-bit values of a TIFF structure in either byte order, inside its bounds.
struct TiffView {
    const uint8_t* p;
    uint32_t size;
    bool little;
    // Adds in 64 bits, so an offset near the 32-bit limit cannot wrap around and pass. U16 and U32
    // do not check, so callers have to ask here first.
    bool Has(uint64_t offset, uint64_t count) const { return offset + count <= size; }
    uint32_t U16(uint32_t o) const
    {
        return little ? p[o] | (p[o + 1] << 8) : (p[o] << 8) | p[o + 1];
    }
    uint32_t U32(uint32_t o) const
    {
        // The highest byte is widened to unsigned before the shift, since a value of 128 or more
        // shifted by 24 would not fit a signed int.
        return little ? p[o] | (p[o + 1] << 8) | (p[o + 2] << 16) | (uint32_t(p[o + 3]) << 24)
                      : (uint32_t(p[o]) << 24) | (p[o + 1] << 16) | (p[o + 2] << 8) | p[o + 3];
    }
};

// The end of the data one directory and the directories it points at (EXIF, GPS, interop)
// occupy; 0 when the structure is damaged.
uint32_t DirectoryExtent(const TiffView& t, uint32_t offset, int depth)
{
    // The depth limit stops directories that point back at each other.
    if (depth > 4 || !t.Has(offset, 2))
        return 0;
    const uint32_t count = t.U16(offset);
    // A directory is a 2-byte count, 12 bytes an entry and a 4-byte link to the next one: at
    // offset 8 with 10 entries it ends at 8 + 2 + 120 + 4 = 134. The link is not followed, so the
    // thumbnail's directory does not count.
    const uint64_t end = uint64_t(offset) + 2 + 12ull * count + 4;
    if (!t.Has(offset, end - offset))
        return 0;
    // Bytes per value for the TIFF field types, indexed by type number; a type beyond the table
    // counts as one byte a value.
    static constexpr uint32_t kTypeSize[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
    uint64_t extent = end;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t e = offset + 2 + 12 * i;
        const uint32_t tag = t.U16(e);
        const uint32_t type = t.U16(e + 2);
        const uint64_t bytes = (type < 13 ? kTypeSize[type] : 1) * uint64_t(t.U32(e + 4));
        // Values of up to four bytes sit in the entry itself. Longer ones lie elsewhere: one
        // rational of 8 bytes at offset 200 moves the extent from 134 to 208.
        if (bytes > 4) {
            const uint64_t valueEnd = uint64_t(t.U32(e + 8)) + bytes;
            if (valueEnd > t.size)
                return 0;
            extent = std::max(extent, valueEnd);
        }
        // These three tags hold the offset of the EXIF, GPS and interoperability directories,
        // whose data have to be kept as well. Damage in one of them rejects the whole block.
        if (tag == 0x8769 || tag == 0x8825 || tag == 0xA005) {
            const uint32_t sub = DirectoryExtent(t, t.U32(e + 8), depth + 1);
            if (sub == 0)
                return 0;
            extent = std::max<uint64_t>(extent, sub);
        }
    }
    return static_cast<uint32_t>(extent);
}

std::vector<uint8_t> ExifWithoutThumbnail(const uint8_t* data, int32_t length)
{
    constexpr uint32_t kHeader = 6;  // "Exif\0\0"
    // Six bytes of signature and eight of TIFF header are the least that can be read, so U32(4)
    // below stays inside the data.
    if (length < 14 || std::memcmp(data, "Exif\0\0", 6) != 0)
        return {};
    TiffView t{data + kHeader, static_cast<uint32_t>(length) - kHeader, data[kHeader] == 'I'};
    if (!((data[6] == 'I' && data[7] == 'I') || (data[6] == 'M' && data[7] == 'M')))
        return {};
    const uint32_t ifd0 = t.U32(4);
    if (!t.Has(ifd0, 2))
        return {};
    // Where the link of the first directory stands: with the directory at 8 and 10 entries, at
    // 130. Offsets count from the TIFF header, so kHeader is added wherever the full payload is
    // indexed.
    const uint32_t nextPos = ifd0 + 2 + 12 * t.U16(ifd0);
    const uint32_t extent = DirectoryExtent(t, ifd0, 0);
    // A link of 0, meaning no further directory, is below any extent and so also ends here, as
    // there is nothing to cut off.
    if (extent == 0 || !t.Has(nextPos, 4) || t.U32(nextPos) < extent)
        return {};  // no thumbnail directory, or one mixed in with the rest
    // Keeps the signature and everything up to the extent: with an extent of 208 the result has
    // 214 bytes.
    std::vector<uint8_t> out(data, data + kHeader + extent);
    for (int i = 0; i < 4; ++i)
        out[kHeader + nextPos + i] = 0;  // IFD0 no longer links to the thumbnail's directory
    return out;
}

}  // namespace

// A question mark in a text stands for a value that is not filled in. Codes outside the table get
// a general word, so the result is never null.
const char* IEJpegMessageText(int32_t code)
{
    if (code >= 0 && code < 124)
        return kMessages[code];
    return "Corrupted";
}

// Entry point of a decode. Failures are reported through the progress record. When the EXIF
// thumbnail is wanted and found, the bitmap receives it and the picture itself is not decoded;
// otherwise the normal decode follows from the same stream position.
void DecodeJpegFromStream(TStream* stream, TStream* tablesStream, TIEBitmap* bitmap, TIOParamsVals& params,
                          TIEIOProgress& progress, bool paramsOnly, bool rawSamples, bool fullLoad,
                          bool invertCMYK, bool dropProfileMarkers, bool fromTiff)
{
    if (stream == nullptr || bitmap == nullptr) {
        progress.Abort();
        return;
    }
    if (params.JPEG_GETEXIFTHUMBNAIL) {
        // A header-only pass parses the EXIF block, which keeps the thumbnail in the params.
        const int64_t entry = stream->Position();
        const bool separateTables = tablesStream != nullptr && tablesStream != stream;
        const int64_t tablesEntry = separateTables ? tablesStream->Position() : 0;
        // Emptied first, so that a thumbnail left from an earlier file is not taken for one of
        // this file.
        if (params.ExifThumbnailImage)
            params.ExifThumbnailImage->FreeImage(true);
        // Cleared for the inner call, which would otherwise call itself without end, and set again
        // afterwards for the caller.
        params.JPEG_GETEXIFTHUMBNAIL = false;
        DecodeJpegFromStream(stream, tablesStream, bitmap, params, progress, true, rawSamples, true, invertCMYK,
                             dropProfileMarkers, fromTiff);
        params.JPEG_GETEXIFTHUMBNAIL = true;
        // Back to where the data started (not to 0: the JPEG may follow a stream header).
        stream->SetPosition(entry);
        // The inner call has read the tables as well, so that stream goes back too.
        if (separateTables)
            tablesStream->SetPosition(tablesEntry);
        if (params.ExifThumbnailImage && !params.ExifThumbnailImage->IsEmpty()) {
            bitmap->Assign(params.ExifThumbnailImage.get());
            return;
        }
    }
    if (!CoreGuard("jpeg", [&] {
        // Built inside the guarded body, so its destructor has released the library record before
        // the failure is reported.
        JpegReader reader(stream, tablesStream, bitmap, params, progress,
                          ReadFlags{paramsOnly, rawSamples, fullLoad, invertCMYK, dropProfileMarkers, fromTiff});
        reader.Run();
    })) {
        progress.Abort();
    }
}

// Decodes a whole picture before its real load, possibly on another thread. The caller sets the
// bitmap, scale and DCT method in rows; a later load takes the result through TakeAheadRows while
// a TJpegAheadRowsOffer is in force. False means that the rows must not be offered.
bool DecodeJpegAheadRows(TStream& stream, TJpegAheadRows& rows, int32_t outputWidth, int32_t outputHeight,
                         TIEIOProgress& progress)
{
    // The reader hands a decode to the plug-in only above 10 x 10 pixels.
    if (!IEJpegTurboAvailable || rows.Bitmap == nullptr || outputWidth <= 10 || outputHeight <= 10)
        return false;
    return CoreGuarded("jpeg", false, [&] {
        if (!rows.Bitmap->Allocate(outputWidth, outputHeight, ie24BGR))
            return false;
        // Recorded for TakeAheadRows, which compares it with the size of the stream being loaded.
        rows.StreamSize = stream.Size();
        stream.SetPosition(0);
        return DecodeJpegFromStreamTurbo(stream, rows.ScaleDenominator, rows.Bitmap, rows.SlowDCT, progress) &&
               !progress.IsAborted();
    });
}

// Makes the rows available to decodes on this thread for the lifetime of the object. They have to
// outlive it, since only a pointer is kept.
TJpegAheadRowsOffer::TJpegAheadRowsOffer(TJpegAheadRows* rows) : previous_(tAheadRows)
{
    tAheadRows = rows;
}

// Brings back the offer that was in force before, so offers may be nested. The object has to be
// destroyed on the thread that made it, because the pointer is per thread.
TJpegAheadRowsOffer::~TJpegAheadRowsOffer()
{
    tAheadRows = previous_;
}

namespace {

// Owns a library record for code without a reader object, so each return in StreamJpegToPpm
// releases it. created is set only after the record was made.
struct TDecompressor {
    jpeg_decompress_struct cinfo{};
    bool created = false;
    TDecompressor() = default;
    TDecompressor(const TDecompressor&) = delete;
    TDecompressor& operator=(const TDecompressor&) = delete;
    ~TDecompressor()
    {
        if (created)
            jpeg_destroy_decompress(&cinfo);
    }
};

// Sees only markers the library was told to save, so APP2 has to be requested before the header is
// read. The length is tested before the 11 characters are compared.
bool HasIccProfile(const jpeg_decompress_struct& cinfo)
{
    static constexpr char kIcc[] = "ICC_PROFILE";
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m != nullptr; m = m->next)
        if (m->marker == JPEG_APP0 + 2 && m->data_length >= sizeof kIcc - 1 &&
            std::memcmp(m->data, kIcc, sizeof kIcc - 1) == 0)
            return true;
    return false;
}

}  // namespace

// Converts a picture to binary PPM in bands. NotSuited is returned only while nothing has been
// written, so the caller can fall back on the whole load; after Failed, out may hold part of a
// picture. The input's position is moved in either case.
TJpegToPpm StreamJpegToPpm(TStream& in, TStream& out, int32_t scaleDenominator, TIEIOProgress& progress)
{
    const int64_t start = FindJpegStart(in);
    if (start < 0)
        return TJpegToPpm::NotSuited;
    in.SetPosition(start);
    // A flag of its own, so that a file found unsuitable does not mark the caller's progress
    // record as aborted.
    std::atomic<bool> aborted{false};
    IEJpegErrorMgr err;
    InitErrorMgr(err, &aborted);
    TDecompressor d;
    jpeg_decompress_struct& cinfo = d.cinfo;
    cinfo.err = &err.pub;
    if (!JpegGuard(err, [&] { jpeg_create_decompress(&cinfo); }))
        return TJpegToPpm::NotSuited;
    d.created = true;
    cinfo.mem->max_memory_to_use = static_cast<long>(std::min<int64_t>(IEMaxPixelBytes, LONG_MAX));
    std::unique_ptr<JpegSourceMgr> source;
    JpegStreamSource(&cinfo, source, &in, &aborted);
    const bool header = JpegGuard(err, [&] {
        jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xFFFF);
        jpeg_read_header(&cinfo, TRUE);
    });
    // Whatever the whole load treats apart (other colour spaces, a profile to apply, a damaged
    // header, a size it refuses) stays with the whole load, so both give the same answer.
    if (!header || aborted || (cinfo.jpeg_color_space != JCS_YCbCr && cinfo.jpeg_color_space != JCS_RGB) ||
        cinfo.num_components != 3 || HasIccProfile(cinfo))
        return TJpegToPpm::NotSuited;
    const int64_t blocks = ((int64_t(cinfo.image_width) + 7) / 8) * ((int64_t(cinfo.image_height) + 7) / 8);
    if (blocks / (cinfo.arith_code ? 512 : 64) > in.Size() - start)
        return TJpegToPpm::NotSuited;
    cinfo.out_color_space = JCS_RGB;
    cinfo.dct_method = JDCT_ISLOW;
    cinfo.scale_num = 1;
    cinfo.scale_denom = static_cast<unsigned int>(std::clamp(scaleDenominator, 1, 8));
    if (!JpegGuard(err, [&] { jpeg_calc_output_dimensions(&cinfo); }))
        return TJpegToPpm::NotSuited;
    const auto w = static_cast<int64_t>(cinfo.output_width);
    const auto h = static_cast<int64_t>(cinfo.output_height);
    // Applies to the scaled size, so a large picture may still pass with a higher denominator. The
    // product is formed in 64 bits.
    if (w < 1 || h < 1 || w * h * 3 > IEMaxPixelBytes)
        return TJpegToPpm::NotSuited;
    if (!JpegGuard(err, [&] { jpeg_start_decompress(&cinfo); }))
        return TJpegToPpm::Failed;

    const std::string headerText = "P6 " + std::to_string(w) + " " + std::to_string(h) + " 255\n";
    if (out.Write(headerText.data(), static_cast<int64_t>(headerText.size())) !=
        static_cast<int64_t>(headerText.size()))
        return TJpegToPpm::Failed;
    // A band of about a megabyte per write, reused: the picture is never held whole.
    const size_t rowBytes = static_cast<size_t>(w) * 3;
    // At 4000 pixels a row has 12,000 bytes and the band 87 rows. Very wide pictures keep at least
    // 16 rows and narrow ones at most 1024.
    const auto bandRows = static_cast<JDIMENSION>(std::clamp<size_t>((size_t(1) << 20) / rowBytes, 16, 1024));
    std::vector<uint8_t> band(rowBytes * bandRows);
    std::vector<JSAMPROW> rows(bandRows);
    // The row pointers stay valid throughout, as the band is not resized again.
    for (JDIMENSION i = 0; i < bandRows; ++i)
        rows[i] = band.data() + rowBytes * i;
    progress.per1 = 100.0 / static_cast<double>(h);
    progress.val = 0;
    bool writeFailed = false;
    const bool decoded = JpegGuard(err, [&] {
        while (cinfo.output_scanline < cinfo.output_height && !writeFailed) {
            JDIMENSION got = 0;
            // The library may return fewer rows than asked for, often just one or two, so the band
            // is filled in several calls before it is written.
            while (got < bandRows && cinfo.output_scanline < cinfo.output_height) {
                const JDIMENSION n = jpeg_read_scanlines(&cinfo, rows.data() + got, bandRows - got);
                if (n == 0)
                    break;
                got += n;
            }
            if (got == 0)
                break;
            const auto bytes = static_cast<int64_t>(rowBytes * got);
            writeFailed = out.Write(band.data(), bytes) != bytes;
            progress.val += static_cast<int32_t>(got);
            if (progress.HasHandler())
                progress.Report(static_cast<int32_t>(progress.val * progress.per1));
            if ((progress.Aborting != nullptr && *progress.Aborting) || aborted)
                break;
        }
    });
    // An abort leaves rows missing and therefore counts as a failure here too.
    if (!decoded || writeFailed || aborted || cinfo.output_scanline < cinfo.output_height)
        return TJpegToPpm::Failed;
    err.aborting = nullptr;  // a failing finish does not fail the rows already written, as in a load
    JpegGuard(err, [&] { jpeg_finish_decompress(&cinfo); });
    return TJpegToPpm::Written;
}

// Entry point of an encode. It always hands the writer a 24-bit bitmap, or an empty one, which the
// writer refuses through the abort flag. Library errors are both flagged and thrown as
// EIEJpegException, unlike in a decode.
void EncodeJpegToStream(TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params, TIEIOProgress& progress,
                        bool invertCMYK)
{
    if (bitmap == nullptr) {
        progress.Abort();
        return;
    }
    // Transparency is blended over white, and other pixel formats go through 24 bits, in a
    // copy: the caller's bitmap stays as it was whatever happens while writing.
    TIEBitmap* source = bitmap;
    std::unique_ptr<TIEBitmap> copy;
    // Without transparency a 24-bit bitmap is used directly, which saves the copy.
    if (bitmap->PixelFormat() == ie24BGR && IEAlphaHasTransparency(bitmap)) {
        copy = std::make_unique<TIEBitmap>();
        copy->Assign(bitmap);
        IEFlattenAlphaOnColor(copy.get(), 0xFFFFFF, 0);
        source = copy.get();
    } else if (bitmap->PixelFormat() != ie24BGR && !bitmap->IsEmpty()) {
        copy = std::make_unique<TIEBitmap>();
        copy->Assign(bitmap);
        copy->RemoveAlphaChannel();
        copy->SetPixelFormat(ie24BGR);
        // WriteRows reads three bytes a pixel, so a copy that did not change its format must not
        // reach it.
        if (copy->PixelFormat() != ie24BGR) {
            progress.Abort();
            return;
        }
        source = copy.get();
    }
    JpegWriter writer(stream, params, progress, invertCMYK);
    // The text is taken from the writer's error record, so the writer has to be alive at this
    // point.
    if (!writer.Write(*source))
        throw EIEJpegException(IEJpegMessageText(writer.MessageCode()));
}

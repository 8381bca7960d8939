/*
 * Loads a shared library with the libjpeg interface at run time and decodes JPEG streams through
 * function pointers taken from it. Loading opens the file, fills gEntries by export name and
 * counts a reference; dropping the last reference closes the library and clears the table. A
 * decode fetches its calls from that table by index, feeds the library from a TStream through its
 * own source manager and leaves a library error by longjmp. gJpegPluginLock guards the handle, the
 * table and the count, so load and unload take it alone while decodes share it.
 */
#include "codecs/JpegPlugin.h"

#include "imaging/CoreServices.h"
#include "imaging/TIEBitmap.h"
#include "platform/core/Errors.h"
#include "platform/core/Streams.h"
#include "platform/core/UnloadFirstLock.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <shared_mutex>
#include <system_error>

#include <dlfcn.h>
#include <jpeglib.h>

std::string IEJpegPluginFolder;

namespace {

constexpr const char* kDefaultName = "kvplugin05.so";

// Export names, in table order.
constexpr const char* kPluginEntryNames[] = {
    "jpeg_std_error", "jpeg_CreateCompress", "jpeg_CreateDecompress", "jpeg_destroy_compress",
    "jpeg_destroy_decompress", "jpeg_set_defaults", "jpeg_set_colorspace", "jpeg_default_colorspace",
    "jpeg_set_quality", "jpeg_set_linear_quality", "jpeg_add_quant_table", "jpeg_quality_scaling",
    "jpeg_simple_progression", "jpeg_suppress_tables", "jpeg_alloc_quant_table", "jpeg_alloc_huff_table",
    "jpeg_start_compress", "jpeg_write_scanlines", "jpeg_finish_compress", "jpeg_write_raw_data",
    "jpeg_write_marker", "jpeg_write_m_header", "jpeg_write_m_byte", "jpeg_write_tables",
    "jpeg_read_header", "jpeg_start_decompress", "jpeg_read_scanlines", "jpeg_finish_decompress",
    "jpeg_read_raw_data", "jpeg_has_multiple_scans", "jpeg_start_output", "jpeg_finish_output",
    "jpeg_input_complete", "jpeg_new_colormap", "jpeg_consume_input", "jpeg_calc_output_dimensions",
    "jpeg_save_markers", "jpeg_set_marker_processor", "jpeg_read_coefficients", "jpeg_write_coefficients",
    "jpeg_copy_critical_parameters", "jpeg_abort_compress", "jpeg_abort_decompress", "jpeg_abort",
    "jpeg_destroy", "jpeg_resync_to_restart"};
constexpr int kEntryCount = sizeof(kPluginEntryNames) / sizeof(kPluginEntryNames[0]);
// The enum below indexes this list by position (24 is "jpeg_read_header"), so inserting or moving
// a name means renumbering the enum too.
static_assert(kEntryCount == 46);

// Table indices of the entry points the decoder calls.
enum : int {
    kStdError = 0,
    kCreateDecompress = 2,
    kDestroyDecompress = 4,
    kReadHeader = 24,
    kStartDecompress = 25,
    kReadScanlines = 26,
    kFinishDecompress = 27,
    kResyncToRestart = 45,
};
// Loading fails when one of these is missing; the other names may stay unbound, as the decoder
// does not call them.
constexpr int kUsed[] = {kStdError, kCreateDecompress, kDestroyDecompress, kReadHeader,
                         kStartDecompress, kReadScanlines, kFinishDecompress, kResyncToRestart};

// Decodes hold it shared for their whole run, loading and unloading alone: the library is never
// freed under a decode still under way on another thread (a window closing while its
// thumbnails are made), and a stream of decodes on the workers does not keep the unload off.
TUnloadFirstLock gJpegPluginLock;
void* gPluginHandle = nullptr;
int32_t gRefCount = 0;
void* gEntries[kEntryCount] = {};

// F must match the C signature of the export exactly, since the cast checks nothing. The caller
// holds gJpegPluginLock, or the table could be emptied meanwhile.
template <typename F>
F PluginEntry(int index)
{
    return reinterpret_cast<F>(gEntries[index]);
}

std::filesystem::path PluginFolder()
{
    if (!IEJpegPluginFolder.empty())
        return std::filesystem::path(IEJpegPluginFolder);
    // The error_code overload keeps a failed link read from throwing; the empty path it yields is
    // then refused by the loader's is_absolute test.
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : exe.parent_path();
}

constexpr size_t kSourceBuffer = 4096;

// pub must stay the first member: the library hands back a pointer to it, which the callbacks cast
// to the whole record. The same holds for TurboError.
struct TurboSource {
    jpeg_source_mgr pub;
    TStream* stream;
    JOCTET buffer[kSourceBuffer];
};

struct TurboError {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

void TurboErrorExit(j_common_ptr cinfo)
{
    // Unwinds to the decoder without running C++ code through the library's C frames.
    std::longjmp(reinterpret_cast<TurboError*>(cinfo->err)->jump, 1);
}

void TurboOutputMessage(j_common_ptr) {}

void TurboInitSource(j_decompress_ptr) {}
void TurboTermSource(j_decompress_ptr) {}

boolean TurboFillInput(j_decompress_ptr cinfo)
{
    auto* src = reinterpret_cast<TurboSource*>(cinfo->src);
    int64_t got = src->stream->Read(src->buffer, kSourceBuffer);
    // At the end of the data an end-of-image marker is supplied, so a truncated file makes the
    // library finish with what it has instead of asking for input forever.
    if (got < 1) {
        src->buffer[0] = 0xFF;
        src->buffer[1] = JPEG_EOI;
        got = 2;
    }
    src->pub.next_input_byte = src->buffer;
    src->pub.bytes_in_buffer = static_cast<size_t>(got);
    return TRUE;
}

void TurboSkipInput(j_decompress_ptr cinfo, long count)
{
    if (count < 1)
        return;
    auto* src = reinterpret_cast<TurboSource*>(cinfo->src);
    // Skips across refills. With 1000 bytes buffered and count 5000, the first 1000 are used up,
    // 4096 are read, and the remaining 4000 are skipped there, leaving 96. Past the end each
    // refill still gives two bytes, so the loop ends.
    while (count > static_cast<long>(src->pub.bytes_in_buffer)) {
        count -= static_cast<long>(src->pub.bytes_in_buffer);
        TurboFillInput(cinfo);
    }
    src->pub.next_input_byte += count;
    src->pub.bytes_in_buffer -= static_cast<size_t>(count);
}

// The caller holds gJpegPluginLock alone. The table is cleared with the handle so that no entry
// points into unmapped code.
void ForgetLibrary()
{
    if (gPluginHandle != nullptr)
        dlclose(gPluginHandle);
    gPluginHandle = nullptr;
    std::memset(gEntries, 0, sizeof gEntries);
}

}  // namespace

std::string IEPluginFolder()
{
    return PluginFolder().string();
}

bool LoadJpegTurboLibrary(const std::string& name)
{
    const std::unique_lock lock(gJpegPluginLock);
    // Opens and binds for the first reference; later calls just add to the count, and their name
    // is not looked at.
    if (gRefCount == 0 || gPluginHandle == nullptr) {
        if (gPluginHandle == nullptr) {
            // Keeps the last path component, so "sub/x.so" becomes "x.so"; a name ending in '/'
            // gives an empty one and is refused below.
            const std::string file = name.empty() ? kDefaultName : std::filesystem::path(name).filename().string();
            const std::filesystem::path folder = PluginFolder();
            if (!folder.is_absolute() || file.empty())
                return false;
            // RTLD_NOW makes unresolved symbols fail here and not in the middle of a decode;
            // RTLD_LOCAL keeps the plug-in's jpeg_ names from being used to resolve those of
            // libraries loaded later.
            gPluginHandle = dlopen((folder / file).c_str(), RTLD_NOW | RTLD_LOCAL);
        }
        if (gPluginHandle != nullptr)
            for (int i = 0; i < kEntryCount; ++i)
                gEntries[i] = dlsym(gPluginHandle, kPluginEntryNames[i]);
    }
    if (gPluginHandle == nullptr)
        return false;
    for (int i : kUsed)
        if (gEntries[i] == nullptr)
            return false;
    ++gRefCount;
    return true;
}

void UnloadJpegTurboLibrary()
{
    const std::unique_lock lock(gJpegPluginLock);
    --gRefCount;
    if (gRefCount <= 0) {
        // An unload without a matching load would take the count below zero and spoil the next
        // load's count, so it is set back to 0.
        gRefCount = 0;
        ForgetLibrary();
    }
}

void JpegTurboInitialize(const std::string& name)
{
    if (!CoreGuard("jpeg plug-in", [&] { IEJpegTurboAvailable = LoadJpegTurboLibrary(name); })) {
        IEJpegTurboAvailable = false;
    }
}

void JpegTurboFinalize()
{
    if (IEJpegTurboAvailable)
        UnloadJpegTurboLibrary();
}

bool DecodeJpegFromStreamTurbo(TStream& stream, int32_t scaleDenominator, TIEBitmap* bitmap, bool slowDCT,
                               TIEIOProgress& progress)
{
    const std::shared_lock lock(gJpegPluginLock);
    // The flag stays set after an unload, so the handle must be tested as well, under the lock.
    if (!IEJpegTurboAvailable || gPluginHandle == nullptr || bitmap == nullptr)
        return false;
    const int64_t entry = stream.Position();
    stream.SetPosition(0);

    jpeg_decompress_struct cinfo;
    TurboError err;
    std::memset(&cinfo, 0, sizeof cinfo);
    std::memset(&err, 0, sizeof err);
    PluginEntry<jpeg_error_mgr* (*)(jpeg_error_mgr*)>(kStdError)(&err.pub);
    // These overrides must follow jpeg_std_error, which fills in the defaults, and the default
    // error_exit ends the process. cinfo.err must be set before the create call, which already
    // reports errors through it.
    err.pub.error_exit = TurboErrorExit;
    err.pub.output_message = TurboOutputMessage;
    cinfo.err = &err.pub;

    // Volatile because both change between setjmp and a possible longjmp; ordinary locals would
    // have indeterminate values afterwards.
    volatile bool result = false;
    volatile bool created = false;
    if (setjmp(err.jump) == 0) {
        PluginEntry<void (*)(j_decompress_ptr, int, size_t)>(kCreateDecompress)(&cinfo, JPEG_LIB_VERSION, sizeof cinfo);
        created = true;
        if (cinfo.src == nullptr) {
            // Taken from the permanent pool, so the destroy call below frees the source record
            // with the decompressor.
            auto* src = static_cast<TurboSource*>(
                (*cinfo.mem->alloc_small)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_PERMANENT, sizeof(TurboSource)));
            src->stream = &stream;
            src->pub.init_source = TurboInitSource;
            src->pub.fill_input_buffer = TurboFillInput;
            src->pub.skip_input_data = TurboSkipInput;
            src->pub.resync_to_restart = PluginEntry<boolean (*)(j_decompress_ptr, int)>(kResyncToRestart);
            src->pub.term_source = TurboTermSource;
            // An empty buffer makes the library call TurboFillInput for its first byte.
            src->pub.next_input_byte = nullptr;
            src->pub.bytes_in_buffer = 0;
            cinfo.src = &src->pub;
        }
        PluginEntry<int (*)(j_decompress_ptr, boolean)>(kReadHeader)(&cinfo, FALSE);
        // The output settings go between reading the header, which sets defaults, and starting the
        // decompressor, which fixes the output size from them.
        cinfo.out_color_space = JCS_EXT_BGR;
        cinfo.scale_num = 1;
        cinfo.scale_denom = static_cast<unsigned int>(scaleDenominator);
        cinfo.dct_method = slowDCT ? JDCT_ISLOW : JDCT_IFAST;
        PluginEntry<boolean (*)(j_decompress_ptr)>(kStartDecompress)(&cinfo);
        // The library rounds the scaled size up: 101 pixels at 1/2 give 51. Rows are written
        // straight into the bitmap, so a different size would overrun it or leave it part filled.
        if (static_cast<int64_t>(cinfo.output_width) == bitmap->Width() &&
            static_cast<int64_t>(cinfo.output_height) == bitmap->Height()) {
            auto readScanlines = PluginEntry<JDIMENSION (*)(j_decompress_ptr, JSAMPARRAY, JDIMENSION)>(kReadScanlines);
            for (int32_t y = 0; y < bitmap->Height(); ++y) {
                JSAMPROW row = static_cast<JSAMPROW>(bitmap->Scanline(y));
                readScanlines(&cinfo, &row, 1);
                if (progress.IsAborted())
                    break;
            }
            result = true;
        }
        // Finishing with rows still unread is a library error, so an aborted decode goes straight
        // to the destroy call. An error raised here keeps result true, as the rows are already in
        // the bitmap.
        if (!progress.IsAborted() && result)
            PluginEntry<boolean (*)(j_decompress_ptr)>(kFinishDecompress)(&cinfo);
    }
    // Reached after success and after a longjmp alike; created stays false when the create call
    // itself failed.
    if (created)
        PluginEntry<void (*)(j_decompress_ptr)>(kDestroyDecompress)(&cinfo);
    stream.SetPosition(entry);
    return result;
}

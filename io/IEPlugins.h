// Plug-in format libraries: shared objects that add image formats through a fixed set of
// exported "IEX_" entry points. Each format a library declares becomes a registry record with an
// id from ioPluginFirst up, whose read, write and test functions are the ones below; the I/O
// component then reaches the format like any other registered one.
//
// The binary interface a library must offer (all extern "C"):
//   TIEXHandle IEX_Initialize(int32_t formatIndex)           a working context for one format
//   void       IEX_Finalize(TIEXHandle)
//   void*      IEX_GetInfo(TIEXHandle, int32_t code)          pointer to the item (codes below)
//   void       IEX_SetInfo(TIEXHandle, int32_t code, void* value)
//   void       IEX_SetCallBacks(TIEXHandle, progress, read, write, seek, getPos, getSize,
//                               getParam, setParam, void* context)
//   void       IEX_ExecuteRead(TIEXHandle, int32_t preview)   preview: -1 true, 0 false
//   void       IEX_ExecuteWrite(TIEXHandle)                   a returned value is ignored
//   int32_t    IEX_ExecuteTry(TIEXHandle)                     non-zero: the stream holds the format
//   void       IEX_AddParameter()                             must be exported, never called
// Integer items (codes 0, 1, 2, 6, 7, 257, 260, 261) are read and written through int32_t
// pointers; for code 4 the pointer is the data itself; codes 258 and 259 give zero-terminated text.
// Pixel data both ways: rows from the top, each (width x bits per pixel + 7) / 8 bytes with no
// padding, 24-bit pixels in red, green, blue order.
//
// Loading and unloading run on the user-interface thread; reads, writes and tests may run on any
// thread and hold the format's lock unless the format declares itself thread-safe.
#pragma once

#include "imaging/TIEIOProgress.h"

#include <cstdint>
#include <string>

class TStream;
class TIEBitmap;
class TIOParamsVals;

using TIEXHandle = void*;

// Information codes of IEX_GetInfo and IEX_SetInfo.
constexpr int32_t IEX_INFO_WIDTH = 0;        // after a JPEG-stream read: the stream's byte length
constexpr int32_t IEX_INFO_HEIGHT = 1;       // IEX_JPEG_STREAM after a read: data is a JPEG stream
constexpr int32_t IEX_INFO_PIXELFORMAT = 2;  // TIEPixelFormat codes 0..8
constexpr int32_t IEX_INFO_DATA = 4;
constexpr int32_t IEX_INFO_FULLWIDTH = 6;    // full image size after a JPEG-stream read
constexpr int32_t IEX_INFO_FULLHEIGHT = 7;
constexpr int32_t IEX_INFO_FLAGS = 257;
constexpr int32_t IEX_INFO_DESCRIPTION = 258;
constexpr int32_t IEX_INFO_EXTENSIONS = 259;  // ";"-separated, without dots
constexpr int32_t IEX_INFO_NEEDSEXIF = 260;   // non-zero: the host reads EXIF before the read
constexpr int32_t IEX_INFO_FORMATCOUNT = 261;
constexpr int32_t IEX_JPEG_STREAM = -18298;

// Format flags (information 257).
constexpr uint32_t IEX_FLAG_READ = 1;  // can read and test
constexpr uint32_t IEX_FLAG_WRITE = 16;
constexpr uint32_t IEX_FLAG_THREADSAFE = 256;

// Size of the value buffer a library hands to the get-parameter callback: the text is cut to
// this size less one and always zero-terminated.
constexpr int32_t IEX_PARAM_BUFFER_SIZE = 4096;

// Callbacks handed to IEX_SetCallBacks; the context pointer comes last.
extern "C" {
using TIEPluginProgressCallback = void (*)(int32_t percent, void* context);
using TIEPluginStreamReadCallback = int32_t (*)(void* buffer, int32_t count, void* context);
using TIEPluginStreamWriteCallback = int32_t (*)(const void* buffer, int32_t count, void* context);
using TIEPluginStreamSeekCallback = void (*)(int32_t position, void* context);
using TIEPluginStreamGetPosCallback = int64_t (*)(void* context);
using TIEPluginStreamGetSizeCallback = int64_t (*)(void* context);
using TIEPluginGetParamCallback = void (*)(const char* name, char* value, void* context);
using TIEPluginSetParamCallback = void (*)(const char* name, const char* value, void* context);
}

// Loads every format of the library (a file name in the program folder, or an absolute path;
// never searched for) and registers it. Returns the file type id of the last format added, 0
// when none was: a library that does not load or lacks an entry point adds nothing more.
int32_t IELoadPlugin(const std::string& LibraryName);

// The record functions of plug-in formats (see TIEReadImageStream and its siblings). The format
// is the one of params.FILETYPE for read and write. They report no failure of their own: a
// library that fails leaves the bitmap as far as it got.
void IEPluginRead(TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, bool Preview, TIEIOProgress& Progress);
void IEPluginWrite(TStream& Stream, TIEBitmap* Bitmap, TIOParamsVals& Params, TIEIOProgress& Progress);
bool IEPluginTry(TStream& Stream, int32_t FileType);

// The format registry: the process-wide list that gives every image format its file type id,
// description, extensions, save-options pages and read/write/test functions, and the start-up
// and shutdown of the I/O unit (LZW hooks, row conversion callback, process-wide switches).
// Built at start-up; changed by the user-interface thread, looked up on any thread meanwhile.
#pragma once

#include "imaging/RowConversion.h"
#include "imaging/TIEIOProgress.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class TStream;
class TIEBitmap;
class TIEMask;
class TIOParamsVals;
class TVaruzIrIO;

// File type ids ("FILETYPE").
constexpr int32_t ioUnknown = 0;
constexpr int32_t ioTIFF = 1;
constexpr int32_t ioGIF = 2;
constexpr int32_t ioJPEG = 3;
constexpr int32_t ioPCX = 4;
constexpr int32_t ioBMP = 5;
constexpr int32_t ioICO = 6;
constexpr int32_t ioCUR = 7;
constexpr int32_t ioPNG = 8;
constexpr int32_t ioWMF = 9;
constexpr int32_t ioEMF = 10;
constexpr int32_t ioTGA = 11;
constexpr int32_t ioPXM = 12;
constexpr int32_t ioJP2 = 13;
constexpr int32_t ioJ2K = 14;
constexpr int32_t ioAVI = 15;
constexpr int32_t ioWBMP = 16;
constexpr int32_t ioPS = 17;
constexpr int32_t ioPDF = 18;
constexpr int32_t ioDCX = 19;
constexpr int32_t ioRAW = 20;
constexpr int32_t ioPluginFirst = 4096;

// Save-options dialog pages of a format (bit values); 2 asks the dialog to choose by file type.
constexpr uint16_t ppAUTO = 2;
constexpr uint16_t ppJPEG = 4;
constexpr uint16_t ppTIFF = 8;
constexpr uint16_t ppGIF = 16;
constexpr uint16_t ppBMP = 32;
constexpr uint16_t ppPCX = 64;
constexpr uint16_t ppPNG = 128;
constexpr uint16_t ppTGA = 256;
constexpr uint16_t ppJ2000 = 512;

// Record functions. Preview asks for the parameters only. The test must leave the position to
// the caller, who resets it.
using TIEReadImageStream = void (*)(TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params, bool preview,
                                    TIEIOProgress& progress);
using TIEWriteImageStream = void (*)(TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params,
                                     TIEIOProgress& progress);
using TIETryImageStream = bool (*)(TStream& stream, int32_t fileType);

struct TIEFileFormatInfo {
    int32_t FileType = 0;
    std::string FormatDescription;  // at most 80 characters
    std::string Extensions;         // upper case, no dots, separated by ";" (at most 80 characters)
    bool InternalFormat = false;    // built-in: the I/O component dispatches the id itself
    uint16_t DialogPage = 0;
    TIEReadImageStream ReadFunction = nullptr;
    TIEWriteImageStream WriteFunction = nullptr;
    TIETryImageStream TestFunction = nullptr;
};

// The codec of a built-in format as the I/O component calls it. paramsOnly fills the record
// only. The reader may hand transparency back in alphaMask (8-bit, 255 opaque). Both report
// failure through the progress record's abort flag.
using TIEBuiltinReader = void (*)(TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params, bool paramsOnly,
                                  TIEIOProgress& progress, std::unique_ptr<TIEMask>& alphaMask);
using TIEBuiltinWriter = void (*)(TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params,
                                  TIEIOProgress& progress);
struct TIEBuiltinCodec {
    TIEBuiltinReader Read = nullptr;    // nullptr: the codec is not part of this build
    TIEBuiltinWriter Write = nullptr;   // nullptr: the codec is not part of this build
    bool ConvertTo24 = false;           // a save first converts images other than 1-bit and 24-bit
};
// The codec of a built-in id; all nullptr for ids without one.
TIEBuiltinCodec IEBuiltinCodec(int32_t fileType);

// Appends a copy; returns its index in the list.
int32_t IERegisterFileFormat(const TIEFileFormatInfo& record);
// Removes the record of that id; nothing when none.
void IEUnregisterFileFormat(int32_t fileType);
// The first record with that id, or nullptr. A record handed out never changes and stays valid
// until the I/O unit ends, also after it left the list.
const TIEFileFormatInfo* IEFindFormatById(int32_t fileType);
// Ext is lower-cased and one leading "." removed; records in list order, extensions in order.
const TIEFileFormatInfo* IEFindFormatByExtension(const std::string& ext);
int32_t IEFormatExtensionCount(int32_t fileType);
// The index-th (from 0) extension as stored; empty past the end or without record.
std::string IEFormatExtension(int32_t fileType, int32_t index);
// Number of records and the record at an index (registration order), for lists and detection.
int32_t IEFileFormatsCount();
const TIEFileFormatInfo* IEFileFormatAt(int32_t index);
// "description (EXT)" of a registered id, empty when the registry does not know it.
std::string IEFormatDescriptionText(int32_t fileType);

// GIF read and write functions present exactly while the GIF LZW hooks are set.
void IEUpdateGIFLZWHooks();
void RegisterBuiltinFileFormats();
void IEFreeFileFormats();

// Process-wide colour switches, off at start-up.
extern bool IEGlobalColorManagement;
extern bool IEGlobalJpegColor;


// One format of a loaded plug-in library, in load order. Each record holds its own reference
// to the library. The plug-in loader fills the list; start-up leaves it empty.
struct TIEPluginRecord {
    void* LibraryHandle = nullptr;  // from IEOpenPluginLibrary; released when the list is unloaded
    int32_t FileType = 0;           // ioPluginFirst + the number of records before it
    std::unique_ptr<std::mutex> Lock;  // absent when the format says it is thread-safe
    uint32_t Flags = 0;
    int32_t FormatIndex = 0;        // the format's index inside its library
    void* EntryPoints[9] = {};      // the library's IEX_ entry points, in the plug-in loader's order
};
// The process-wide list of plug-in formats: a record added stays valid until the plug-ins are
// unloaded, which only the I/O unit's end or start-up does while no read runs.
void IEAddPluginRecord(std::unique_ptr<TIEPluginRecord> record);
int32_t IEPluginRecordCount();
const TIEPluginRecord* IEFindPlugin(int32_t fileType);
// Opens a plug-in library by its file name in the program folder (or by an absolute path), never
// through the system's library search; nullptr when the file is not there or does not load.
void* IEOpenPluginLibrary(const std::string& libraryName);
// Unregisters every plug-in format, releases the library references and empties the list.
void IEUnloadPlugins();

// Start-up of the I/O unit; runs once (also on first use of the registry). Shutdown frees
// the registry, unloads the plug-in libraries, closes the acquisition log and clears the
// temporary-folder setting.
void IEInitializeIOUnit();
void IEFinalizeIOUnit();

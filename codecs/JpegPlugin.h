// Decoding through the optional plug-in library "kvplugin05.so": a shared object that exports
// the libjpeg programming interface (version 62). When it is loaded, the JPEG reader hands large
// RGB decodes of stand-alone files to DecodeJpegFromStreamTurbo.
// The library is only ever loaded by absolute path from the program folder (or from
// IEJpegPluginFolder), never by a bare name that the system would search for.
// Decoding may run on any thread, as every call has its own records; an unload waits for the
// decodes under way, and later ones take the linked library.
#pragma once

#include "imaging/TIEIOProgress.h"

#include <cstdint>
#include <string>

class TStream;
class TIEBitmap;

// Folder the plug-in is loaded from (UTF-8, with or without a trailing '/'); empty = the folder
// of the running executable. Set before JpegTurboInitialize.
extern std::string IEJpegPluginFolder;

// The folder optional plug-in libraries are loaded from (absolute, or empty when unknown):
// IEJpegPluginFolder when set, else the folder of the running executable.
std::string IEPluginFolder();

// Loads the library (empty name = "kvplugin05.so"; only the name's last path component is used,
// joined to the plug-in folder) and binds its entry points. True when it is loaded and every
// entry point the decoder uses is bound; each true result adds one reference.
bool LoadJpegTurboLibrary(const std::string& name);
// Drops one reference; the last one frees the library and empties the entry-point table.
void UnloadJpegTurboLibrary();
// IEJpegTurboAvailable := LoadJpegTurboLibrary(name); never throws.
void JpegTurboInitialize(const std::string& name);
// Unloads when IEJpegTurboAvailable is set (which stays as it is).
void JpegTurboFinalize();

// Decodes the JPEG that starts at position 0 of the stream, at 1/scaleDenominator, into bitmap,
// which must already be allocated 24-bit at the expected output size. slowDCT chooses the
// accurate integer DCT, else the fast one. Only the abort flag of progress is used. True when
// the rows were decoded (also when the abort flag stopped it); false when the plug-in is not
// available, the sizes differ or the plug-in failed. The stream position is restored.
bool DecodeJpegFromStreamTurbo(TStream& stream, int32_t scaleDenominator, TIEBitmap* bitmap, bool slowDCT,
                               TIEIOProgress& progress);

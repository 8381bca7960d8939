// Content detection: which format a stream holds, from its bytes, as a file type id of the
// format registry (IEFormats.h), 0 when nothing matches. Content wins over the file-name
// extension wherever a file is opened by content.
#pragma once

#include <cstdint>

class TStream;

// Runs the ordered tests at the stream's position; the position is restored in every case and
// a stream that cannot be read or sought gives 0.
int32_t DetectStreamFileType(TStream& stream);

// A RIFF file whose form type is "AVI ". Position restored.
bool IEIsAVIStream(TStream& stream);

// The content tests of the individual formats. Each reads from the stream's position and
// restores it. A codec that brings its own definition of its test replaces the one here.
bool IsTiffStream(TStream& stream);   // "II" or "MM" header with a plausible first directory
bool IsDngStream(TStream& stream);    // TIFF whose first directory holds the DNG version tag
bool IsPngStream(TStream& stream);    // 0x89 "PNG"
bool IsIcoStream(TStream& stream);    // icon directory (type 1)
bool IsCurStream(TStream& stream);    // cursor directory (type 2)
bool IsTgaStream(TStream& stream);    // plausible Truevision header
bool IsPnmStream(TStream& stream);    // "P1" to "P6" with width and height of at least 1
int64_t FindJpegStart(TStream& stream);  // absolute position of FF D8 FF within 100 bytes, or -1
bool IsJp2Stream(TStream& stream);    // JPEG 2000 signature box
bool IsJ2kStream(TStream& stream);    // JPEG 2000 code stream (SOC, SIZ)
bool TestDcxStream(TStream& stream);  // DCX magic with every page offset inside the stream
bool IsWmfStream(TStream& stream);    // placeable or plain metafile header
bool IsEmfStream(TStream& stream);    // enhanced metafile header
bool IsRawStream(TStream& stream);    // camera RAW: no test yet, always false

// PostScript Level 2 output: one image per page, fitted to the paper at its top left corner,
// image data always ASCII85 text so the file stays 7-bit clean. The run-length and ASCII85
// encoders are shared with the PDF writer.
#pragma once

#include "imaging/TIEIOProgress.h"
#include "platform/core/Streams.h"

#include <cstdint>
#include <string>
#include <vector>

class TIEBitmap;
class TIOParamsVals;

// A multi-page document kept open across saves.
struct PostScriptContext {
    int64_t PagesLine = 0;   // position of the "%%Pages: " line, rewritten for every page
    int64_t EndOfPages = 0;  // where the next page (or the trailer) goes
};

// Writes the header; the caller frees the context through PostScriptEndDocument.
PostScriptContext* PostScriptBeginDocument(TStream& stream, TIOParamsVals& params);
// Appends one page of a 1-bit or 24-bit bitmap and bumps the header's page count.
void PostScriptAddPage(PostScriptContext* context, TStream& stream, TIEBitmap* bitmap, TIEIOProgress& progress,
                       TIOParamsVals& params);
// Writes the trailer after the last page and frees the context; nullptr does nothing.
void PostScriptEndDocument(PostScriptContext* context, TStream& stream);
// A one-page document.
void WritePostScriptStream(TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params, TIEIOProgress& progress);

// RunLengthDecode form with its end-of-data byte; dest holds at least length + length / 2 + 2
// bytes. Returns the bytes written.
int32_t IERunLengthEncode(const uint8_t* source, int32_t length, uint8_t* dest);
// ASCII85Encode form with CR LF line breaks and the end marker. Adds the group characters to
// *total; returns every character written.
int32_t IEASCII85Encode(const uint8_t* source, int32_t count, TStream& dest, int32_t* total);
// One group of 1..4 bytes; returns the characters written (a "z" for a full zero group).
int32_t IEASCII85EncodeGroup(const uint8_t* source, int32_t count, char* dest);
// The text and CR LF.
void IEStreamWriteLine(TStream& stream, const std::string& text);
// One row of a 1-bit picture's packed bits as stored: most significant bit first, 1 = white.
std::vector<uint8_t> IEPackedBilevelRow(TIEBitmap* bitmap, int32_t row);

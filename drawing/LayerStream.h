// The "IEV" layer stream and the clipboard block of the vector layer, both made of the same object
// records. The writer always writes the current version 'B'; the reader takes every version from
// '1' to 'B'.
//
// Both are read from outside input (any program can put a block on the clipboard), so the reader
// checks every count against the bytes left, every index against its table, bounds nesting,
// strings, font heights and coordinates, inflates at most what the compressed size allows, and
// parses into a scratch store that the caller takes over only when the whole stream was read.
// Plain C++: no Qt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "drawing/ObjectStore.h"
#include "drawing/VectorObject.h"

class TMemoryStream;
class TStream;

constexpr char kVectStreamVersion = 'B';

// Appends an object record of the current version. handle is written in its first field.
void IEWriteObjectRecord(std::vector<uint8_t>& out, const TIEVObject& object, int32_t handle);

// Writes the layer stream of the store at the stream's position (the picture table is compacted
// first) and leaves the position at its end.
void IEWriteLayerStream(TMemoryStream& stream, TIEVObjectStore& store, double userScale);

// The selected objects, bottom of the z-order first, each followed by its picture as PNG.
void IEWriteClipboardBlock(TMemoryStream& stream, TIEVObjectStore& store);

enum class TIEVReadResult : uint8_t {
    Ok,
    NotAStream,  // wrong signature or version: refused before anything else is read
    Damaged,     // short, inconsistent or beyond the limits
};

// Reads a layer stream at the stream's position into scratch (empty, its template the layer's),
// with the user scale it holds. On success the position is left after the stream; otherwise it
// is restored.
TIEVReadResult IEReadLayerStream(TStream& stream, TIEVObjectStore& scratch, double& userScale);

// Reads a clipboard block into scratch (empty, its template the layer's): the objects are
// scratch's z-order, their pictures attached.
TIEVReadResult IEReadClipboardBlock(const void* data, int64_t size, TIEVObjectStore& scratch);

// Inflates a whole zlib stream into out, giving up (false) beyond maxOutput bytes or on damage.
bool IEInflateBounded(const uint8_t* data, size_t size, size_t maxOutput, std::vector<uint8_t>& out);

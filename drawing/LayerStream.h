// The "IEV" layer stream and the clipboard block of the vector layer, both made of the same object
// records. The writer always writes the current version 'B'; the reader takes every version from
// '1' to 'B'.
//
// Both are read from outside input (any program can put a block on the clipboard), so the reader
// checks every count against the bytes left, every index against its table, bounds the objects
// created, nesting, strings, texts, points, font heights and coordinates, inflates at most what
// the compressed size allows, and parses into a scratch store that the caller takes over only
// when the whole stream was read.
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

// The most objects a layer stream or a clipboard block may create, and a paste may bring a
// drawing to: far beyond a drawing made by hand, short of the gigabytes that a count of
// millions of small records would cost.
constexpr int32_t kMaxDrawingObjects = 65536;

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
    TooManyObjects,  // more objects than allowed: refused before they were read
};

// Reads a layer stream at the stream's position into scratch (empty, its template the layer's),
// with the user scale it holds; more than maxObjects objects are refused. On success the
// position is left after the stream; otherwise it is restored.
TIEVReadResult IEReadLayerStream(TStream& stream, TIEVObjectStore& scratch, double& userScale,
                                 int32_t maxObjects = kMaxDrawingObjects);

// Reads a clipboard block into scratch (empty, its template the layer's): the objects are
// scratch's z-order, their pictures attached; more than maxObjects objects are refused.
TIEVReadResult IEReadClipboardBlock(const void* data, int64_t size, TIEVObjectStore& scratch,
                                    int32_t maxObjects = kMaxDrawingObjects);

// Inflates a whole zlib stream into out, giving up (false) beyond maxOutput bytes or on damage.
bool IEInflateBounded(const uint8_t* data, size_t size, size_t maxOutput, std::vector<uint8_t>& out);

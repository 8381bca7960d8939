// Converted copies that the writers make when the caller's pixel format does not fit the file;
// the caller's bitmap is never changed.
#pragma once

#include <memory>

#include "imaging/TIEBitmap.h"

// A copy of source without its alpha channel, in format.
std::unique_ptr<TIEBitmap> WriterCopyAs(TIEBitmap* source, TIEPixelFormat format);

// A copy of source with its transparent pixels flattened on white; none when nothing in source
// is transparent.
std::unique_ptr<TIEBitmap> WriterCopyFlattened(TIEBitmap* source);

// A 1-bit copy of a source that is not 1-bit: a picture of exactly two colours keeps them apart
// (the darker as 0), any other is converted plainly.
std::unique_ptr<TIEBitmap> WriterCopyAs1bit(TIEBitmap* source);

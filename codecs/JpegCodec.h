// JPEG reader and writer over the linked libjpeg (interface version 62), working on TStream.
// The reader keeps the APPn and COM markers in the parameter record, reads IPTC from APP13,
// decodes at 1/1, 1/2, 1/4 or 1/8 scale, and hands large RGB decodes of stand-alone files to
// the optional plug-in decoder when that is loaded.
#pragma once

#include "imaging/TIEIOProgress.h"
#include "platform/core/Streams.h"

#include <cstdint>

class TIEBitmap;
class TIOParamsVals;

// A library error; the message is the text of the library's message code.
class EIEJpegException : public EPlinderError {
public:
    using EPlinderError::EPlinderError;
};

// Text of a library message code: codes 0 to 123 have their own text (with "?" where the
// library would insert a value), every other code gives "Corrupted".
const char* IEJpegMessageText(int32_t code);

// Decodes the JPEG at (or up to 99 bytes after) the stream's position into bitmap. Never
// throws: failure sets the progress record's abort flag, leaving the bitmap as far as it was
// filled (1 x 1 after a header failure) and the parameters and markers read so far.
// tablesStream: nil, or an abbreviated tables-only datastream (TIFF JPEGTables).
// paramsOnly: header and parameters only, no pixels. rawSamples: the stored samples without
// colour transform, in their stored order (YCbCr or RGB data alike). fullLoad: a stand-alone file
// (IPTC parsed, plug-in decoder allowed). invertCMYK: CMYK samples are inverted before use.
// dropProfileMarkers: APP2 markers are dropped once an embedded profile was taken over.
// fromTiff: YCbCr sampling factors are reported although fullLoad is false.
void DecodeJpegFromStream(TStream* stream, TStream* tablesStream, TIEBitmap* bitmap, TIOParamsVals& params,
                          TIEIOProgress& progress, bool paramsOnly, bool rawSamples, bool fullLoad,
                          bool invertCMYK, bool dropProfileMarkers, bool fromTiff);

// Rows that the plug-in decoder made of a stand-alone JPEG ahead of time, on another thread. A
// decode on the thread that offers them (TJpegAheadRowsOffer) that would run the plug-in
// decoder on a stream of the same size, at the same scale and with the same DCT, into a bitmap
// of the same size, takes them instead of decoding: the rows are the decoder's, the rest of
// the load (parameters, markers, profile, orientation) runs as always.
struct TJpegAheadRows {
    TIEBitmap* Bitmap = nullptr;  // 24-bit blue-green-red, the decoder's output size
    int64_t StreamSize = 0;
    int32_t ScaleDenominator = 1;
    bool SlowDCT = true;
    bool Taken = false;  // set by the decode that took them (Bitmap is then empty)
};

// Runs the plug-in decoder as a stand-alone load does, into rows.Bitmap; the other fields are
// the inputs. False when the decoder is not loaded or cannot decode the stream.
bool DecodeJpegAheadRows(TStream& stream, TJpegAheadRows& rows, int32_t outputWidth, int32_t outputHeight,
                         TIEIOProgress& progress);

// What became of a JPEG sent straight to a PPM stream.
enum class TJpegToPpm { Written, NotSuited, Failed };

// Decodes the JPEG at (or up to 99 bytes after) the stream's position band by band straight into
// a binary PPM on out, in the file's red-green-blue order, without holding the picture: the same
// bytes as a load followed by a PPM save, for a colour JPEG (YCbCr or RGB) without an embedded
// colour profile. NotSuited, with nothing written, for every other file (the caller loads it
// whole); Failed when the decode or a write failed part way. scaleDenominator: 1, 2, 4 or 8.
TJpegToPpm StreamJpegToPpm(TStream& in, TStream& out, int32_t scaleDenominator, TIEIOProgress& progress);

// Offers rows to the decodes on this thread while it exists.
class TJpegAheadRowsOffer {
public:
    explicit TJpegAheadRowsOffer(TJpegAheadRows* rows);
    ~TJpegAheadRowsOffer();
    TJpegAheadRowsOffer(const TJpegAheadRowsOffer&) = delete;
    TJpegAheadRowsOffer& operator=(const TJpegAheadRowsOffer&) = delete;

private:
    TJpegAheadRows* previous_;
};

// Writes one complete JPEG datastream of bitmap at the stream's position, with the JPEG_*
// options, the resolution and the markers of params. An alpha channel with transparency is
// blended over white in the file; the bitmap is left as it was. A marker too long for a JPEG
// segment is left out (an EXIF block first loses its thumbnail when that makes it fit); each
// one left out adds 1 to params.JpegWarningCount with JpegLastWarning 11 ("Bogus marker
// length"). A zero-sized bitmap or a short write sets the abort flag; a library error sets it
// and then throws EIEJpegException. invertCMYK: CMYK samples are stored as ink amounts (0 = no
// ink, as TIFF keeps them) rather than in the inverted form of stand-alone CMYK JPEG files.
void EncodeJpegToStream(TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params, TIEIOProgress& progress,
                        bool invertCMYK = false);

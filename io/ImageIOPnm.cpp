// The PNM file save body of the image I/O component; the other PNM and WBMP operations go
// through the formats' codec lines.
#include "io/ImageIO.h"

#include "codecs/PnmCodec.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "io/IEFormats.h"
#include "platform/core/TSafeFileStream.h"

// A file keeps 16 bits per channel of a 48-bit image; a stream save writes 8 through the codec
// line.
void TVaruzIrIO::SaveBodyPXM(TStream& stream, TSafeFileStream* commit)
{
    if (commit == nullptr)
        return SyncSaveToStreamCodec(stream, ioPXM, nullptr);
    RunSaveBody(
        [&](TIEIOProgress& progress) {
            if (fIEBitmap->PixelFormat() != ieRGB48)
                ConvertTo24UnlessBilevel();
            WritePnmStream(stream, fIEBitmap, *fParams, progress);
        },
        commit);
}

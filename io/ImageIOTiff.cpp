// The TIFF load body of the image I/O component.
#include "io/ImageIO.h"

#include "codecs/TiffReader.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEMask.h"
#include "imaging/TIOParamsVals.h"
#include "io/IEFormats.h"
#include "platform/core/Streams.h"

// A stream load wants a "TIFF" stream header when StreamHeaders is on; a file holds the image
// alone.
int32_t TVaruzIrIO::LoadBodyTIFF(TStream& stream, bool fromFile)
{
    const bool streamHeader = !fromFile && StreamHeaders;
    int32_t count = 0;
    RunLoadBody(ioTIFF, [&](TIEIOProgress& progress, std::unique_ptr<TIEMask>& mask) {
        const int64_t start = stream.Position();
        uint32_t length = 0;
        const bool headed = streamHeader && ReadStreamHeader(stream, "TIFF", length);
        if (streamHeader && !headed) {
            Aborting = true;
            return false;
        }
        // A headed stream was written with offsets from the start of the stream; a bare one may
        // sit anywhere in its stream and counts from where it begins.
        DecodeTiffFromStream(fIEBitmap, stream, count, fParams.get(), progress, false, mask, !headed, false, false,
                             true);
        if (headed)
            stream.SetPosition(start + 12 + static_cast<int64_t>(length));
        return true;
    });
    return count;
}

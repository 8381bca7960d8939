// The PCX load body and the DCX page count of the image I/O component.
#include "io/ImageIO.h"

#include "codecs/DcxCodec.h"
#include "codecs/PcxCodec.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEMask.h"
#include "imaging/TIOParamsVals.h"
#include "io/IEFormats.h"
#include "platform/core/Streams.h"

#include <cstring>

// A stream load takes a "PCX2" stream header (or the older "PCX" one) when StreamHeaders is on
// and fails without one; a file holds the image alone. The saves go through the format's codec
// line, which converts the image to 24-bit unless it is 1-bit and writes a stream header over a
// complete image only.
int32_t TVaruzIrIO::LoadBodyPCX(TStream& stream, bool fromFile)
{
    const bool streamHeader = !fromFile && StreamHeaders;
    RunLoadBody(ioPCX, [&](TIEIOProgress& progress, std::unique_ptr<TIEMask>&) {
        const int64_t start = stream.Position();
        int64_t length = stream.Size() - start;
        uint32_t headedLength = 0;
        const bool headed = streamHeader && ReadStreamHeader(stream, "PCX2", headedLength);
        if (headed) {
            length = headedLength;
        } else if (streamHeader) {
            // The older header: "PCX" without a usable length; the image runs to the end.
            char old[3] = {};
            if (stream.Read(old, 3) != 3 || std::memcmp(old, "PCX", 3) != 0) {
                Aborting = true;
                return false;
            }
            stream.SetPosition(start + 4);
            length = stream.Size() - start - 4;
        }
        DecodePcxFromStream(stream, fIEBitmap, *fParams, length, progress, false);
        if (headed)
            stream.SetPosition(start + 12 + static_cast<int64_t>(headedLength));
        return true;
    });
    return 0;
}

int32_t IEDCXImageCount(const std::filesystem::path& fileName)
{
    TFileStream stream(fileName, fmOpenRead);
    return GetDcxPageCount(stream);
}

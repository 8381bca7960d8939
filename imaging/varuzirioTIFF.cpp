// The TIFF loads of the image I/O component.
#include "imaging/varuzirio.h"

#include "codecs/TiffReader.h"
#include "imaging/IEFormats.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEMask.h"
#include "imaging/TIOParamsVals.h"
#include "platform/core/Classes.h"

int32_t TVaruzIrIO::LoadFromFileTIFF(const std::filesystem::path& fileName)
{
    if (ShouldQueue()) {
        StartAsyncJob(2, [this, fileName] { LoadFromFileTIFF(fileName); });
        return -1;
    }
    int32_t count = 0;
    LoadFromFileWith(fileName, [&](TStream& stream) { count = SyncLoadFromStreamTIFF(stream, false); });
    return count;
}

int32_t TVaruzIrIO::LoadFromStreamTIFF(TStream& stream)
{
    if (ShouldQueue()) {
        StartAsyncJob(4, [this, &stream] { LoadFromStreamTIFF(stream); });
        return -1;
    }
    return SyncLoadFromStreamTIFF(stream, StreamHeaders);
}

int32_t TVaruzIrIO::SyncLoadFromStreamTIFF(TStream& stream, bool streamHeader)
{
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

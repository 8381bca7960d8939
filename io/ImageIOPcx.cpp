// The PCX and DCX loads and saves of the image I/O component.
#include "io/ImageIO.h"

#include "codecs/DcxCodec.h"
#include "codecs/PcxCodec.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEMask.h"
#include "imaging/TIOParamsVals.h"
#include "io/IEFormats.h"
#include "platform/core/Streams.h"

#include <cstring>

void TVaruzIrIO::LoadFromFilePCX(const std::filesystem::path& fileName)
{
    if (ShouldQueue())
        return StartAsyncJob(0, [this, fileName] { LoadFromFilePCX(fileName); });
    // A file holds the image alone: stream headers belong to streams.
    LoadFromFileWith(fileName, [this](TStream& stream) { SyncLoadFromStreamPCX(stream, false); });
}

void TVaruzIrIO::LoadFromStreamPCX(TStream& stream)
{
    if (ShouldQueue())
        return StartAsyncJob(1, [this, &stream] { LoadFromStreamPCX(stream); });
    SyncLoadFromStreamPCX(stream, StreamHeaders);
}

void TVaruzIrIO::SyncLoadFromStreamPCX(TStream& stream, bool streamHeader)
{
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
}

// The saves go through the format's codec line, which converts the image to 24-bit unless it is
// 1-bit and writes a stream header over a complete image only.
void TVaruzIrIO::SaveToFilePCX(const std::filesystem::path& fileName)
{
    SaveToFileCodec(fileName, ioPCX);
}

void TVaruzIrIO::SaveToStreamPCX(TStream& stream)
{
    SaveToStreamCodec(stream, ioPCX);
}

void TVaruzIrIO::LoadFromFileDCX(const std::filesystem::path& fileName)
{
    LoadFromFileCodec(fileName, ioDCX);
}

void TVaruzIrIO::LoadFromStreamDCX(TStream& stream)
{
    LoadFromStreamCodec(stream, ioDCX);
}

// A save makes a one-page DCX of the image, whatever the stream held before.
void TVaruzIrIO::SaveToFileDCX(const std::filesystem::path& fileName)
{
    SaveToFileCodec(fileName, ioDCX);
}

void TVaruzIrIO::SaveToStreamDCX(TStream& stream)
{
    SaveToStreamCodec(stream, ioDCX);
}

int32_t IEDCXImageCount(const std::filesystem::path& fileName)
{
    TFileStream stream(fileName, fmOpenRead);
    return GetDcxPageCount(stream);
}

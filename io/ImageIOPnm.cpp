// The PNM and WBMP loads and saves of the image I/O component.
#include "io/ImageIO.h"

#include "codecs/PnmCodec.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "io/IEFormats.h"
#include "platform/core/TSafeFileStream.h"

// Loads take the format's codec line: resolution adjusted when asked, not handed to the view.
void TVaruzIrIO::LoadFromFilePXM(const std::filesystem::path& fileName)
{
    LoadFromFileCodec(fileName, ioPXM);
}

void TVaruzIrIO::LoadFromStreamPXM(TStream& stream)
{
    LoadFromStreamCodec(stream, ioPXM);
}

// A file keeps 16 bits per channel of a 48-bit image; a stream save writes 8.
void TVaruzIrIO::SaveToFilePXM(const std::filesystem::path& fileName)
{
    if (ShouldQueue())
        return StartAsyncJob(0, [this, fileName] { SaveToFilePXM(fileName); });
    SaveToFileWith(fileName, [this](TStream& stream, TSafeFileStream* commit) {
        RunSaveBody(
            [&](TIEIOProgress& progress) {
                if (fIEBitmap->PixelFormat() != ieRGB48)
                    ConvertTo24UnlessBilevel();
                WritePnmStream(stream, fIEBitmap, *fParams, progress);
            },
            commit);
    });
}

void TVaruzIrIO::SaveToStreamPXM(TStream& stream)
{
    SaveToStreamCodec(stream, ioPXM);
}

// WBMP loads neither adjust nor hand on the resolution (the format has none).
void TVaruzIrIO::LoadFromFileWBMP(const std::filesystem::path& fileName)
{
    LoadFromFileCodec(fileName, ioWBMP);
}

void TVaruzIrIO::LoadFromStreamWBMP(TStream& stream)
{
    LoadFromStreamCodec(stream, ioWBMP);
}

void TVaruzIrIO::SaveToFileWBMP(const std::filesystem::path& fileName)
{
    SaveToFileCodec(fileName, ioWBMP);
}

void TVaruzIrIO::SaveToStreamWBMP(TStream& stream)
{
    SaveToStreamCodec(stream, ioWBMP);
}

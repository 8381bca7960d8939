// The JPEG 2000 load and save bodies of the image I/O component: JP2 and J2K share them and
// differ only in the file type they record and the form they write.
#include "io/ImageIO.h"

#include "codecs/Jpeg2000Codec.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEMask.h"
#include "imaging/TIOParamsVals.h"
#include "io/IEFormats.h"
#include "platform/core/Streams.h"
#include "platform/core/TSafeFileStream.h"

void TVaruzIrIO::LoadJpeg2000(TStream& stream, int32_t fileType)
{
    RunLoadBody(fileType, [&](TIEIOProgress& progress, std::unique_ptr<TIEMask>&) {
        ReadJpeg2000Stream(stream, fIEBitmap, *fParams, false, progress);
        return true;
    });
}

void TVaruzIrIO::SaveJpeg2000(TStream& stream, int32_t form, TSafeFileStream* commit)
{
    RunSaveBody(
        [&](TIEIOProgress& progress) {
            ConvertTo24UnlessBilevel();
            WriteJpeg2000Stream(stream, fIEBitmap, *fParams, form, progress);
        },
        commit);
}

int32_t TVaruzIrIO::LoadBodyJP2(TStream& stream, bool)
{
    LoadJpeg2000(stream, ioJP2);
    return 0;
}

int32_t TVaruzIrIO::LoadBodyJ2K(TStream& stream, bool)
{
    LoadJpeg2000(stream, ioJ2K);
    return 0;
}

void TVaruzIrIO::SaveBodyJP2(TStream& stream, TSafeFileStream* commit)
{
    SaveJpeg2000(stream, ieJ2000FormatJP2, commit);
}

void TVaruzIrIO::SaveBodyJ2K(TStream& stream, TSafeFileStream* commit)
{
    SaveJpeg2000(stream, ieJ2000FormatJ2K, commit);
}

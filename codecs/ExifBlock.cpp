#include "codecs/ExifBlock.h"

#include "codecs/TiffReader.h"
#include "codecs/TiffWriter.h"
#include "imaging/IEGeometry.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEBitmapPixels.h"
#include "imaging/TIEFileBuffer.h"
#include "imaging/TIEMask.h"
#include "imaging/TIOParamsVals.h"
#include "platform/core/Errors.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <vector>

namespace {

constexpr int64_t kTiffHeaderWindow = 131072;
constexpr uint8_t kExifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};

// Reads directory index of the TIFF block at the stream's position: its tags into params only,
// or its image into bitmap as a thumbnail. True when the reader reported no failure.
bool ReadDirectory(TStream& stream, TIOParamsVals& params, int32_t index, TIEBitmap* thumbnail)
{
    std::atomic<bool> aborting{false};
    TIEIOProgress progress;
    progress.Aborting = &aborting;
    std::unique_ptr<TIEMask> mask;
    int32_t pages = 0;
    params.SetImageIndex(index);
    TIEBitmap scratch;
    const bool paramsOnly = thumbnail == nullptr;
    DecodeTiffFromStream(paramsOnly ? &scratch : thumbnail, stream, pages, &params, progress, paramsOnly, mask,
                         true, true, !paramsOnly, false);
    return !aborting;
}

// The params' thumbnail, created when missing, emptied.
TIEBitmap* EmptyThumbnail(TIOParamsVals& params)
{
    if (!params.ExifThumbnailImage)
        params.ExifThumbnailImage = std::make_unique<TIEBitmap>();
    params.ExifThumbnailImage->FreeImage(true);
    return params.ExifThumbnailImage.get();
}

}  // namespace

std::vector<uint8_t> IESaveEXIFToBuffer(TIOParamsVals& params)
{
    TMemoryStream block;
    std::atomic<bool> aborting{false};
    TIEIOProgress progress;
    progress.Aborting = &aborting;
    EncodeTiffToStream(block, false, nullptr, progress, params);
    std::vector<uint8_t> out(sizeof kExifHeader + static_cast<size_t>(block.Size()));
    std::memcpy(out.data(), kExifHeader, sizeof kExifHeader);
    if (block.Size() > 0)
        std::memcpy(out.data() + sizeof kExifHeader, block.Memory(), static_cast<size_t>(block.Size()));
    return out;
}

bool IELoadEXIFFromBuffer(const uint8_t* data, int64_t length, TIOParamsVals& params)
{
    // The text compared ends at the first zero byte: "Exif" must be followed by one.
    if (data == nullptr || length <= 6 || std::memcmp(data, kExifHeader, 5) != 0)
        return false;
    // A block that is not TIFF-structured is damaged: nothing of it reaches the record.
    const uint8_t* tiff = data + 6;
    if (length < 14 || !((tiff[0] == 'I' && tiff[1] == 'I') || (tiff[0] == 'M' && tiff[1] == 'M')))
        return false;
    return CoreGuarded<bool>("exif", false, [&]() -> bool {
        // A scratch record of no component: its setters must not reach anybody's view.
        TIOParamsVals temp(nullptr);
        TMemoryStream block;
        block.Write(data + 6, length - 6);
        TIEBitmap* thumbnail = EmptyThumbnail(params);
        block.SetPosition(0);
        ReadDirectory(block, temp, 0, nullptr);
        IECopyEXIFParams(temp, params);
        params.EXIF_HASEXIF = true;
        block.SetPosition(0);
        ReadDirectory(block, temp, 1, thumbnail);
        IEApplyEXIFOrientation(thumbnail, params.TiffOrientationCode);
        return true;
    });
}

bool IELoadEXIFFromTIFFStream(TStream& stream, TIOParamsVals& params)
{
    const int64_t start = stream.Position();
    // The fields read so far stay.
    CoreGuard("exif", [&] {
        TIOParamsVals temp(nullptr);
        TIEBitmap* thumbnail = EmptyThumbnail(params);
        ReadDirectory(stream, temp, 0, nullptr);
        IECopyEXIFParams(temp, params);
        params.EXIF_HASEXIF = true;
        stream.SetPosition(start);
        if (!ReadDirectory(stream, temp, 0, thumbnail) || IEIsAllZero(thumbnail)) {
            stream.SetPosition(start);
            thumbnail->FreeImage(true);
            ReadDirectory(stream, temp, 1, thumbnail);
            if (IEIsAllZero(thumbnail))
                thumbnail->FreeImage(true);
        }
    });
    stream.SetPosition(start);
    return true;
}

int64_t IEFindTIFFHeader(TStream& stream)
{
    const int64_t start = stream.Position();
    const int64_t size = stream.Size();
    std::vector<uint8_t> buf(static_cast<size_t>(std::clamp<int64_t>(size - start, 0, kTiffHeaderWindow)));
    const int64_t got = buf.empty() ? 0 : stream.Read(buf.data(), static_cast<int64_t>(buf.size()));
    stream.SetPosition(start);
    for (int64_t i = 0; i + 8 <= got; ++i) {
        const uint8_t* p = buf.data() + i;
        const bool motorola = p[0] == 'M' && p[1] == 'M';
        if (!motorola && !(p[0] == 'I' && p[1] == 'I'))
            continue;
        const uint32_t magic = motorola ? (p[2] << 8) | p[3] : p[2] | (p[3] << 8);
        const uint32_t first = motorola ? (uint32_t(p[4]) << 24) | (p[5] << 16) | (p[6] << 8) | p[7]
                                        : p[4] | (p[5] << 8) | (p[6] << 16) | (uint32_t(p[7]) << 24);
        // The first directory's offset is read as a signed 32-bit number.
        const int64_t offset = static_cast<int32_t>(first);
        if (offset < 0 || offset >= size)
            continue;
        if (magic == 0x002A || magic == 0x4F52 || magic == 0x5352)
            return i;
    }
    return -1;
}

void IECopyEXIFParams(const TIOParamsVals& s, TIOParamsVals& d)
{
    // What was copied so far stays.
    CoreGuard("exif", [&] {
        d.EXIF_IMAGEDESCRIPTION = s.TIFF_IMAGEDESCRIPTION;  // the TIFF reader puts tag 270 there
        IECopyExifFields(s, d, iecFull | iecOrientation | iecResolution);
    });
}

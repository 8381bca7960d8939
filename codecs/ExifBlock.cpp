#include "codecs/ExifBlock.h"

#include "codecs/TiffReader.h"
#include "codecs/TiffWriter.h"
#include "imaging/IEGeometry.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIEBitmapPixels.h"
#include "imaging/TIEFileBuffer.h"
#include "imaging/TIEMask.h"
#include "imaging/TIOParamsVals.h"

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
    try {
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
    } catch (...) {
        return false;
    }
}

bool IELoadEXIFFromTIFFStream(TStream& stream, TIOParamsVals& params)
{
    const int64_t start = stream.Position();
    try {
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
    } catch (...) {
        // The fields read so far stay.
    }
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
    try {
        d.EXIF_IMAGEDESCRIPTION = s.TIFF_IMAGEDESCRIPTION;  // the TIFF reader puts tag 270 there
        d.EXIF_GPSLatitudeRef = s.EXIF_GPSLatitudeRef;
        d.EXIF_GPSLatitudeDegrees = s.EXIF_GPSLatitudeDegrees;
        d.EXIF_GPSLatitudeMinutes = s.EXIF_GPSLatitudeMinutes;
        d.EXIF_GPSLatitudeSeconds = s.EXIF_GPSLatitudeSeconds;
        d.EXIF_GPSLongitudeRef = s.EXIF_GPSLongitudeRef;
        d.EXIF_GPSLongitudeDegrees = s.EXIF_GPSLongitudeDegrees;
        d.EXIF_GPSLongitudeMinutes = s.EXIF_GPSLongitudeMinutes;
        d.EXIF_GPSLongitudeSeconds = s.EXIF_GPSLongitudeSeconds;
        d.EXIF_FocalLengthIn35mmFilm = s.EXIF_FocalLengthIn35mmFilm;
        d.EXIF_MAKE = s.EXIF_MAKE;
        d.EXIF_MODEL = s.EXIF_MODEL;
        d.SetEXIF_Orientation(s.EXIF_ORIENTATION);
        d.SetEXIF_XResolution(s.EXIF_XRESOLUTION);
        d.SetEXIF_YResolution(s.EXIF_YRESOLUTION);
        d.EXIF_RESOLUTIONUNIT = s.EXIF_RESOLUTIONUNIT;
        d.EXIF_SOFTWARE = s.EXIF_SOFTWARE;
        d.EXIF_Artist = s.EXIF_Artist;
        d.EXIF_DATETIME = s.EXIF_DATETIME;
        std::copy(std::begin(s.EXIF_WhitePoint), std::end(s.EXIF_WhitePoint), d.EXIF_WhitePoint);
        std::copy(std::begin(s.EXIF_PrimaryChromaticities), std::end(s.EXIF_PrimaryChromaticities),
                  d.EXIF_PrimaryChromaticities);
        std::copy(std::begin(s.EXIF_YCbCrCoefficients), std::end(s.EXIF_YCbCrCoefficients),
                  d.EXIF_YCbCrCoefficients);
        d.EXIF_YCbCrPositioning = s.EXIF_YCbCrPositioning;
        std::copy(std::begin(s.EXIF_ReferenceBlackWhite), std::end(s.EXIF_ReferenceBlackWhite),
                  d.EXIF_ReferenceBlackWhite);
        d.EXIF_COPYRIGHT = s.EXIF_COPYRIGHT;
        d.EXIF_EXPOSURETIME = s.EXIF_EXPOSURETIME;
        d.EXIF_FNUMBER = s.EXIF_FNUMBER;
        d.EXIF_EXPOSUREPROGRAM = s.EXIF_EXPOSUREPROGRAM;
        d.EXIF_ISOSpeedRatings[0] = s.EXIF_ISOSpeedRatings[0];
        d.EXIF_ISOSpeedRatings[1] = s.EXIF_ISOSpeedRatings[1];
        d.EXIF_EXIFVERSION = s.EXIF_EXIFVERSION;
        d.EXIF_DATETIMEORIGINAL = s.EXIF_DATETIMEORIGINAL;
        d.EXIF_DATETIMEDIGITIZED = s.EXIF_DATETIMEDIGITIZED;
        d.EXIF_COMPRESSEDBITSPERPIXEL = s.EXIF_COMPRESSEDBITSPERPIXEL;
        d.EXIF_SHUTTERSPEEDVALUE = s.EXIF_SHUTTERSPEEDVALUE;
        d.EXIF_APERTUREVALUE = s.EXIF_APERTUREVALUE;
        d.EXIF_BRIGHTNESSVALUE = s.EXIF_BRIGHTNESSVALUE;
        d.EXIF_EXPOSUREBIASVALUE = s.EXIF_EXPOSUREBIASVALUE;
        d.EXIF_MAXAPERTUREVALUE = s.EXIF_MAXAPERTUREVALUE;
        d.EXIF_SUBJECTDISTANCE = s.EXIF_SUBJECTDISTANCE;
        d.EXIF_METERINGMODE = s.EXIF_METERINGMODE;
        d.EXIF_LIGHTSOURCE = s.EXIF_LIGHTSOURCE;
        d.EXIF_FLASH = s.EXIF_FLASH;
        d.EXIF_FOCALLENGTH = s.EXIF_FOCALLENGTH;
        d.EXIF_SUBSECTIME = s.EXIF_SUBSECTIME;
        d.EXIF_SUBSECTIMEORIGINAL = s.EXIF_SUBSECTIMEORIGINAL;
        d.EXIF_SUBSECTIMEDIGITIZED = s.EXIF_SUBSECTIMEDIGITIZED;
        d.EXIF_FLASHPIXVERSION = s.EXIF_FLASHPIXVERSION;
        d.EXIF_COLORSPACE = s.EXIF_COLORSPACE;
        d.EXIF_EXIFIMAGEWIDTH = s.EXIF_EXIFIMAGEWIDTH;
        d.EXIF_EXIFIMAGEHEIGHT = s.EXIF_EXIFIMAGEHEIGHT;
        d.EXIF_RELATEDSOUNDFILE = s.EXIF_RELATEDSOUNDFILE;
        d.EXIF_FOCALPLANEXRESOLUTION = s.EXIF_FOCALPLANEXRESOLUTION;
        d.EXIF_FOCALPLANEYRESOLUTION = s.EXIF_FOCALPLANEYRESOLUTION;
        d.EXIF_FOCALPLANERESOLUTIONUNIT = s.EXIF_FOCALPLANERESOLUTIONUNIT;
        d.EXIF_EXPOSUREINDEX = s.EXIF_EXPOSUREINDEX;
        d.EXIF_SENSINGMETHOD = s.EXIF_SENSINGMETHOD;
        d.EXIF_FILESOURCE = s.EXIF_FILESOURCE;
        d.EXIF_SCENETYPE = s.EXIF_SCENETYPE;
        d.EXIF_USERCOMMENT = s.EXIF_USERCOMMENT;
        d.EXIF_USERCOMMENTCODE = s.EXIF_USERCOMMENTCODE;
        if (s.ExifMakerNoteTags && d.ExifMakerNoteTags && s.ExifMakerNoteTags != d.ExifMakerNoteTags) {
            TMemoryStream& from = s.ExifMakerNoteTags->Data();
            TMemoryStream& to = d.ExifMakerNoteTags->Data();
            to.Clear();
            if (from.Size() > 0)
                to.Write(from.Memory(), from.Size());
            d.ExifMakerNoteTags->ReadTags();
        }
        d.EXIF_XPTitle = s.EXIF_XPTitle;
        d.EXIF_XPComment = s.EXIF_XPComment;
        d.EXIF_XPAuthor = s.EXIF_XPAuthor;
        d.EXIF_XPKeywords = s.EXIF_XPKeywords;
        d.EXIF_XPSubject = s.EXIF_XPSubject;
        d.ExifGpsDirectory = s.ExifGpsDirectory;
    } catch (...) {
        // What was copied so far stays.
    }
}

// The JPEG load and save bodies of the image I/O component and the quality query.
#include "io/ImageIO.h"

#include "codecs/ExifBlock.h"
#include "codecs/JpegCodec.h"
#include "codecs/JpegStream.h"
#include "imaging/CoreServices.h"
#include "imaging/IELists.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "platform/core/Streams.h"
#include "platform/core/TSafeFileStream.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int32_t kFileTypeJPEG = 3;
constexpr uint8_t kApp1 = 0xE1;
constexpr uint8_t kApp13 = 0xED;
constexpr char kJpegMagic[4] = {'J', 'F', 'I', 'F'};

// The EXIF version as a number; -1 when it is not one.
int32_t VersionNumber(const std::string& text)
{
    if (text.empty())
        return -1;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    return (end != nullptr && *end == 0) ? static_cast<int32_t>(v) : -1;
}

bool IsExifPayload(const TIEMarkerList& markers, int32_t i)
{
    return markers.MarkerLength(i) >= 6 && std::memcmp(markers.MarkerData(i), "Exif\0", 5) == 0;
}

// The EXIF block a save stores: the file's own block while the record still says what it
// says, since that block also holds what the record has no field for (GPS beyond the position,
// interoperability, the thumbnail, ...); a block rebuilt from the record once anything changed.
std::vector<uint8_t> ExifBlockFor(TIOParamsVals& p, const TIEMarkerList& markers, TIEBitmap* bitmap)
{
    std::vector<uint8_t> rebuilt = IESaveEXIFToBuffer(p);
    const int32_t first = markers.IndexOf(kApp1);
    if (first < 0 || !IsExifPayload(markers, first))
        return rebuilt;
    TIOParamsVals stored(nullptr);
    if (!IELoadEXIFFromBuffer(markers.MarkerData(first), markers.MarkerLength(first), stored))
        return rebuilt;
    stored.DPIX = p.DPIX;
    stored.DPIY = p.DPIY;
    // A file save has filled the record's missing fields with defaults first.
    bool same = IESaveEXIFToBuffer(stored) == rebuilt;
    if (!same) {
        IEApplyExifSaveDefaults(stored, bitmap, true);
        same = IESaveEXIFToBuffer(stored) == rebuilt;
    }
    if (!same)
        return rebuilt;
    const uint8_t* data = markers.MarkerData(first);
    return std::vector<uint8_t>(data, data + markers.MarkerLength(first));
}

// The block takes the place of the EXIF APP1 when that is the first APP1. An APP1 of other
// content (an XMP packet) is kept; the block then goes first, as readers take EXIF only from
// the first APP1, and an older EXIF APP1 behind it is dropped.
void PutExifMarker(TIEMarkerList& markers, const std::vector<uint8_t>& block)
{
    const auto length = static_cast<int32_t>(block.size());
    const int32_t first = markers.IndexOf(kApp1);
    if (first < 0) {
        markers.AddMarker(kApp1, block.data(), length);
        return;
    }
    if (IsExifPayload(markers, first)) {
        markers.SetMarker(first, kApp1, block.data(), length);
        return;
    }
    TIEMarkerList rest;
    rest.Assign(&markers);
    markers.Clear();
    markers.AddMarker(kApp1, block.data(), length);
    for (int32_t i = 0; i < rest.Count(); ++i)
        if (rest.MarkerType(i) != kApp1 || !IsExifPayload(rest, i))
            markers.AddMarker(rest.MarkerType(i), rest.MarkerData(i), rest.MarkerLength(i));
}

}  // namespace

void IEApplyExifSaveDefaults(TIOParamsVals& p, TIEBitmap* bitmap, bool dpiFallback)
{
    if (p.EXIF_HASEXIF && (p.EXIF_EXIFVERSION.size() != 4 || VersionNumber(p.EXIF_EXIFVERSION) < 10))
        p.EXIF_EXIFVERSION = "0210";
    if (p.EXIF_ORIENTATION < 1 || p.EXIF_ORIENTATION > 8)
        p.SetEXIF_Orientation(1);
    if (p.EXIF_XRESOLUTION <= 0)
        p.SetEXIF_XResolution(dpiFallback && p.DPIX >= 1 ? p.DPIX : 72);
    if (p.EXIF_YRESOLUTION <= 0)
        p.SetEXIF_YResolution(dpiFallback && p.DPIY >= 1 ? p.DPIY : 72);
    if (p.EXIF_RESOLUTIONUNIT < 1)
        p.EXIF_RESOLUTIONUNIT = 2;
    if (bitmap != nullptr && bitmap->Width() > 0 && bitmap->Height() > 0) {
        p.EXIF_EXIFIMAGEWIDTH = bitmap->Width();
        p.EXIF_EXIFIMAGEHEIGHT = bitmap->Height();
    }
}

// A stream load takes a "JFIF" stream header when there is one and then leaves the position
// after the headed data.
int32_t TVaruzIrIO::LoadBodyJpeg(TStream& stream, bool fromFile)
{
    const int64_t start = stream.Position();
    uint32_t length = 0;
    const bool headed = !fromFile && ReadStreamHeader(stream, kJpegMagic, length);
    RunLoadBody(kFileTypeJPEG, [&](TIEIOProgress& progress, std::unique_ptr<TIEMask>&) {
        DecodeJpegFromStream(&stream, nullptr, fIEBitmap, *fParams, progress, false, false, true, false, true, false);
        return true;
    });
    if (headed)
        stream.SetPosition(start + 12 + static_cast<int64_t>(length));
    return 0;
}

void TVaruzIrIO::RefreshJpegMarkers()
{
    TIOParamsVals& p = *fParams;
    if (!p.JpegMarkers)
        p.JpegMarkers = std::make_unique<TIEMarkerList>();
    TIEMarkerList& markers = *p.JpegMarkers;
    if (p.IptcDatasets && (p.IptcDatasets->UserChanged || (p.IptcDatasets->Count() > 0 && markers.Count() == 0))) {
        const std::vector<uint8_t> block = p.IptcDatasets->SaveToBuffer(true);
        const int32_t i = markers.IndexOf(kApp13);
        if (!block.empty() && i >= 0)
            markers.SetMarker(i, kApp13, block.data(), static_cast<int32_t>(block.size()));
        else if (!block.empty())
            markers.AddMarker(kApp13, block.data(), static_cast<int32_t>(block.size()));
        else if (i >= 0)
            markers.DeleteMarker(i);
    }
    if (p.EXIF_HASEXIF)
        PutExifMarker(markers, ExifBlockFor(p, markers, fIEBitmap));
}

// A stream save writes a "JFIF" stream header when StreamHeaders is on.
void TVaruzIrIO::SaveBodyJpeg(TStream& stream, TSafeFileStream* commit)
{
    const bool streamHeader = commit == nullptr && StreamHeaders;
    RunSaveBody(
        [&](TIEIOProgress& progress) {
            const TIEPixelFormat format = fIEBitmap->PixelFormat();
            if (format != ie1bit && format != ie24BGR)
                fIEBitmap->SetPixelFormat(ie24BGR);
            RefreshJpegMarkers();
            bool failed = false;
            const int64_t start = streamHeader ? BeginStreamHeader(stream, failed) : 0;
            EncodeJpegToStream(stream, fIEBitmap, *fParams, progress);
            if (streamHeader)
                EndStreamHeader(stream, start, kJpegMagic, failed);
            if (failed)
                Aborting = true;
        },
        commit);
}

int32_t IEJpegQualityOfStream(TStream& stream)
{
    std::vector<int32_t> q;
    const int32_t n = EstimateJpegQualities(stream, q);
    if (n <= 0)
        return 0;
    int32_t sum = 0;
    for (int32_t i = 0; i < n; ++i)
        sum += q[static_cast<size_t>(i)];
    return sum / n;
}

int32_t IEJpegQualityOfFile(const std::filesystem::path& fileName)
{
    TFileStream stream(fileName, fmOpenRead);
    return IEJpegQualityOfStream(stream);
}

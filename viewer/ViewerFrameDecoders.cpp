// Frame decoders of the viewer: the camera RAW plug-in's registration, the first frame of a GIF
// that the built-in reader could not decode (through the system codec), and the copy of a
// camera's EXIF fields from one parameter record to another.
#include "viewer/ViewerFrame.h"

#include "app/SharedUtils.h"
#include "codecs/JpegPlugin.h"
#include "imaging/IEFormats.h"
#include "imaging/IEPlugins.h"
#include "imaging/IESystemCodec.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

const char* const kRawPluginName = "kvplugin01.so";

}  // namespace

bool TFImageViewer::ProbeRawPlugin()
{
    if (RawPluginLoaded)
        return true;
    try {
        TempFolder = QDir::tempPath() + QLatin1Char('/');
        if (!QFileInfo(TempFolder).isDir())
            return false;
        const QString folder = QString::fromStdString(IEPluginFolder());
        if (folder.isEmpty())
            return false;
        const QString path = QDir(folder).filePath(QLatin1String(kRawPluginName));
        if (!WideFileExistsNoDir(path))
            return false;
        // The library decodes camera files from now on; the built-in record stays removed even
        // when the load fails, and the next call tries the load again.
        IEUnregisterFileFormat(ioRAW);
        if (IELoadPlugin(QFile::encodeName(path).toStdString()) > 0) {
            RawPluginLoaded = true;
            RawPluginNewOS = true;
            return true;
        }
    } catch (...) {
    }
    return false;
}

int32_t TFImageViewer::LoadGifFrameWic(const QString& path, TIEBitmap* bitmap, int32_t frameIndex,
                                       TIOParamsVals& params)
{
    if (bitmap == nullptr)
        return 0;
    try {
        if (IsWicAvailable()) {
            if (!WideFileExistsNoDir(path))
                return 0;
            TIEWICReader reader;
            if (!reader.OpenFile(QFile::encodeName(path).toStdString(), ioGIF))
                return 0;
            const int32_t count = reader.GetFrameCount();
            frameIndex = std::min(count - 1, std::max(0, frameIndex));
            bool aborting = false;
            reader.ReadFrame(frameIndex, bitmap, aborting, &params);
            if (aborting || bitmap->Width() < 2 || bitmap->Height() < 2)
                return 0;
            params.SetImageCount(count);
            return count;
        }
        // Nothing can decode it: an empty picture stands in.
        bitmap->RemoveAlphaChannel();
        bitmap->Allocate(1, 1, ie24BGR);
        return 1;
    } catch (...) {
        return 0;
    }
}

void CopyExifFields(const TIOParamsVals& Source, TIOParamsVals& Dest)
{
    Dest.EXIF_HASEXIF = Source.EXIF_HASEXIF;
    Dest.EXIF_IMAGEDESCRIPTION = Source.EXIF_IMAGEDESCRIPTION;
    Dest.EXIF_MAKE = Source.EXIF_MAKE;
    Dest.EXIF_MODEL = Source.EXIF_MODEL;
    Dest.SetEXIF_XResolution(Source.EXIF_XRESOLUTION);
    Dest.SetEXIF_YResolution(Source.EXIF_YRESOLUTION);
    Dest.EXIF_RESOLUTIONUNIT = Source.EXIF_RESOLUTIONUNIT;
    Dest.EXIF_SOFTWARE = Source.EXIF_SOFTWARE;
    Dest.EXIF_Artist = Source.EXIF_Artist;
    Dest.EXIF_DATETIME = Source.EXIF_DATETIME;
    Dest.EXIF_COPYRIGHT = Source.EXIF_COPYRIGHT;
    Dest.EXIF_EXPOSURETIME = Source.EXIF_EXPOSURETIME;
    Dest.EXIF_FNUMBER = Source.EXIF_FNUMBER;
    Dest.EXIF_EXPOSUREPROGRAM = Source.EXIF_EXPOSUREPROGRAM;
    Dest.EXIF_ISOSpeedRatings[0] = Source.EXIF_ISOSpeedRatings[0];
    Dest.EXIF_ISOSpeedRatings[1] = Source.EXIF_ISOSpeedRatings[1];
    Dest.EXIF_EXIFVERSION = Source.EXIF_EXIFVERSION;
    Dest.EXIF_DATETIMEORIGINAL = Source.EXIF_DATETIMEORIGINAL;
    Dest.EXIF_DATETIMEDIGITIZED = Source.EXIF_DATETIMEDIGITIZED;
    Dest.EXIF_COMPRESSEDBITSPERPIXEL = Source.EXIF_COMPRESSEDBITSPERPIXEL;
    Dest.EXIF_SHUTTERSPEEDVALUE = Source.EXIF_SHUTTERSPEEDVALUE;
    Dest.EXIF_APERTUREVALUE = Source.EXIF_APERTUREVALUE;
    Dest.EXIF_BRIGHTNESSVALUE = Source.EXIF_BRIGHTNESSVALUE;
    Dest.EXIF_EXPOSUREBIASVALUE = Source.EXIF_EXPOSUREBIASVALUE;
    Dest.EXIF_MAXAPERTUREVALUE = Source.EXIF_MAXAPERTUREVALUE;
    Dest.EXIF_SUBJECTDISTANCE = Source.EXIF_SUBJECTDISTANCE;
    Dest.EXIF_METERINGMODE = Source.EXIF_METERINGMODE;
    Dest.EXIF_LIGHTSOURCE = Source.EXIF_LIGHTSOURCE;
    Dest.EXIF_FLASH = Source.EXIF_FLASH;
    Dest.EXIF_FOCALLENGTH = Source.EXIF_FOCALLENGTH;
    Dest.EXIF_SUBSECTIME = Source.EXIF_SUBSECTIME;
    Dest.EXIF_SUBSECTIMEORIGINAL = Source.EXIF_SUBSECTIMEORIGINAL;
    Dest.EXIF_SUBSECTIMEDIGITIZED = Source.EXIF_SUBSECTIMEDIGITIZED;
    Dest.EXIF_FLASHPIXVERSION = Source.EXIF_FLASHPIXVERSION;
    Dest.EXIF_FOCALPLANEXRESOLUTION = Source.EXIF_FOCALPLANEXRESOLUTION;
    Dest.EXIF_FOCALPLANEYRESOLUTION = Source.EXIF_FOCALPLANEYRESOLUTION;
    Dest.EXIF_FOCALPLANERESOLUTIONUNIT = Source.EXIF_FOCALPLANERESOLUTIONUNIT;
    Dest.EXIF_EXPOSUREINDEX = Source.EXIF_EXPOSUREINDEX;
    Dest.EXIF_SENSINGMETHOD = Source.EXIF_SENSINGMETHOD;
    Dest.EXIF_FILESOURCE = Source.EXIF_FILESOURCE;
    Dest.EXIF_SCENETYPE = Source.EXIF_SCENETYPE;
    Dest.EXIF_USERCOMMENT = Source.EXIF_USERCOMMENT;
    Dest.EXIF_USERCOMMENTCODE = Source.EXIF_USERCOMMENTCODE;
}

// Frame decoders of the viewer: the camera RAW plug-in's registration, the first frame of a GIF
// that the built-in reader could not decode (through the system codec), and the copy of a
// camera's EXIF fields from one parameter record to another.
#include "viewer/ViewerFrame.h"

#include "shell/FileHelpers.h"
#include "codecs/JpegPlugin.h"
#include "imaging/IESystemCodec.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "viewer/ExifFieldCopy.h"
#include "platform/qt/ErrorGuards.h"
#include "viewer/ViewerLog.h"
#include "io/IEFormats.h"
#include "io/IEPlugins.h"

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
    } catch (const std::exception& e) {
        LogCaughtError(lcViewer(), "ProbeRawPlugin", e);
    }
    return false;
}

int32_t TFImageViewer::LoadGifFrameWic(const QString& path, TIEBitmap* bitmap, int32_t frameIndex,
                                       TIOParamsVals& params)
{
    if (bitmap == nullptr)
        return 0;
    return GuardHandlerValue(lcViewer(), "LoadGifFrameWic", 0, [&] {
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
    });
}

void CopyExifFields(const TIOParamsVals& Source, TIOParamsVals& Dest)
{
    IECopyExifFields(Source, Dest, iecHasExif | iecDescription | iecResolution);
}

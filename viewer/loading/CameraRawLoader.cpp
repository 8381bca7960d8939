// Camera RAW files in the viewer frame. The imaging core has no RAW decoder: a RAW file is shown
// from the preview the camera embedded in it (through the RAW plug-in library), or its sensor
// image is converted by the external converter into a TIFF file that is then loaded like any
// TIFF and given the RAW file's camera data. Everything here runs on the user-interface thread.
#include "viewer/loading/CameraRawLoader.h"

#include "viewer/ShownFileRecord.h"
#include "viewer/loading/ViewerPrefetch.h"
#include "codecs/JpegPlugin.h"
#include "io/IEPlugins.h"
#include "platform/qt/ErrorGuards.h"
#include "shell/FileHelpers.h"
#include "viewer/ViewerFrameHelpers.h"

#include "shell/MessageBoxes.h"
#include "shell/TProgramSettings.h"
#include "codecs/ColorManagement.h"
#include "imaging/IEGeometry.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "io/ImageIO.h"
#include "platform/core/Streams.h"
#include "imaging/IEGeometry.h"
#include "viewer/ViewerLog.h"
#include "io/IEFormats.h"
#include "views/ImageView.h"
#include "viewer/loading/ExifFieldCopy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <algorithm>

using frameutil::FsPath;

namespace {

const char* const kRawPluginName = "kvplugin01.so";

constexpr int32_t kCodeCrw = 20;
constexpr int32_t kCodeCr2 = 22;
constexpr int32_t kCodeCr3 = 37;
constexpr int32_t kRawPluginFormat = 4096;  // the first plug-in format

struct RawKind {
    const char* ext;
    int32_t code;
};

const RawKind kRawKinds[] = {
    {".CRW", 20}, {".NEF", 21}, {".CR2", 22}, {".ORF", 23}, {".RAF", 24}, {".DNG", 25},
    {".MRW", 26}, {".PEF", 27}, {".SRF", 28}, {".ARW", 29}, {".RW2", 30}, {".X3F", 31},
    {".SR2", 32}, {".SRW", 34}, {".NRW", 35}, {".RWL", 36}, {".CR3", 37},
};

// The RAW parameters every loader takes from the settings.
void SetCommonRawParams(TIOParamsVals& p, const TProgramSettings& s)
{
    p.RAW_GAMMA = s.RawGamma / 1000.0;
    p.RAW_BRIGHT = s.RawBrightness / 1000.0;
    p.RAW_REDSCALE = s.RawRed / 1000.0;
    p.RAW_BLUESCALE = s.RawBlue / 1000.0;
    p.RAW_QUICKINTERPOLATE = s.RawQuick;
    p.RAW_USEAUTOWB = s.RawAutoWhite;
    p.RAW_USECAMERAWB = s.RawCameraWhite;
}

std::string TrimmedText(const std::string& s)
{
    return QString::fromStdString(s).trimmed().toStdString();
}

// Fills what the RAW file's own record (scratch) lacks from the converted picture's record,
// then gives the camera data to the picture; the converter's name is not the camera's software.
void MergeCameraData(TIOParamsVals& scratch, TIOParamsVals& view)
{
    if (scratch.EXIF_HASEXIF && view.EXIF_HASEXIF) {
        if (!(scratch.EXIF_FNUMBER > 0))
            scratch.EXIF_FNUMBER = view.EXIF_FNUMBER;
        const std::string original = TrimmedText(scratch.EXIF_DATETIMEORIGINAL);
        if (original.empty() || original.find(':') == std::string::npos) {
            scratch.EXIF_DATETIMEORIGINAL = view.EXIF_DATETIMEORIGINAL;
            scratch.EXIF_DATETIMEDIGITIZED = view.EXIF_DATETIMEDIGITIZED;
        }
        if (!(scratch.EXIF_EXPOSURETIME > 0))
            scratch.EXIF_EXPOSURETIME = view.EXIF_EXPOSURETIME;
        if (scratch.EXIF_EXPOSUREBIASVALUE == 0)
            scratch.EXIF_EXPOSUREBIASVALUE = view.EXIF_EXPOSUREBIASVALUE;
        if (!(scratch.EXIF_MAXAPERTUREVALUE > 0))
            scratch.EXIF_MAXAPERTUREVALUE = view.EXIF_MAXAPERTUREVALUE;
        if (scratch.EXIF_EXPOSUREPROGRAM < 1)
            scratch.EXIF_EXPOSUREPROGRAM = view.EXIF_EXPOSUREPROGRAM;
        if (scratch.EXIF_ISOSpeedRatings[0] < 1)
            scratch.EXIF_ISOSpeedRatings[0] = view.EXIF_ISOSpeedRatings[0];
        if (scratch.EXIF_FLASH < 1)
            scratch.EXIF_FLASH = view.EXIF_FLASH;
        if (!(scratch.EXIF_FOCALLENGTH > 0))
            scratch.EXIF_FOCALLENGTH = view.EXIF_FOCALLENGTH;
        if (scratch.EXIF_METERINGMODE < 1)
            scratch.EXIF_METERINGMODE = view.EXIF_METERINGMODE;
        CopyExifFields(scratch, view);
    } else if (scratch.EXIF_HASEXIF) {
        view.Assign(scratch);
    }
    if (view.EXIF_HASEXIF && QString::fromStdString(view.EXIF_SOFTWARE).toUpper().contains(QLatin1String("DCRAW")))
        view.EXIF_SOFTWARE.clear();
}

// Runs the converter on input and waits at most timeoutMs; true when it ended by itself with
// exit code 0. A converter that runs too long is killed.
// The plug-in format that reads a member of this name: the one its extension names, as a file of
// that name would be read, else the first plug-in format.
int32_t RawMemberFormat(const QString& fileName)
{
    const int dot = int(fileName.lastIndexOf(QLatin1Char('.')));
    const TIEFileFormatInfo* f = dot >= 0 ? IEFindFormatByExtension(fileName.mid(dot + 1).toStdString()) : nullptr;
    return f && f->FileType >= kRawPluginFormat ? f->FileType : kRawPluginFormat;
}

// The archive member's bytes as the converter's input file.
bool WriteMemberCopy(TMemoryStream& member, const QString& target)
{
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const qint64 size = member.Size();
    const bool ok = out.write(static_cast<const char*>(member.Memory()), size) == size;
    out.close();
    return ok;
}

bool RunConverter(const QString& program, const QStringList& arguments, const QString& folder, int32_t timeoutMs)
{
    if (!QFileInfo(program).isExecutable())
        return false;
    QProcess proc;
    proc.setProgram(program);
    proc.setArguments(arguments);
    proc.setWorkingDirectory(folder);
    proc.setStandardInputFile(QProcess::nullDevice());
    proc.setStandardOutputFile(QProcess::nullDevice());
    proc.setStandardErrorFile(QProcess::nullDevice());
    proc.start();
    if (!proc.waitForStarted())
        return false;
    if (!proc.waitForFinished(std::max(timeoutMs, 1))) {
        proc.kill();
        proc.waitForFinished();
        return false;
    }
    return proc.exitStatus() == QProcess::NormalExit && proc.exitCode() == 0;
}

}  // namespace

bool TCameraRawLoader::ProbeRawPlugin()
{
    if (rawPluginLoaded_)
        return true;
    try {
        tempFolder_ = QDir::tempPath() + QLatin1Char('/');
        if (!QFileInfo(tempFolder_).isDir())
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
            rawPluginLoaded_ = true;
            rawPluginNewOS_ = true;
            return true;
        }
    } catch (const std::exception& e) {
        LogCaughtError(lcViewer(), "ProbeRawPlugin", e);
    }
    return false;
}

int32_t TCameraRawLoader::RawFileTypeCode(const QString& path)
{
    const int slash = int(path.lastIndexOf(QLatin1Char('/')));
    const int dot = int(path.lastIndexOf(QLatin1Char('.')));
    if (dot <= slash)
        return 0;
    const QString ext = path.mid(dot).toUpper();
    for (const RawKind& k : kRawKinds)
        if (ext == QLatin1String(k.ext))
            return k.code;
    return 0;
}

QStringList TCameraRawLoader::RawConverterOptions(const TProgramSettings& s, bool halfSize)
{
    QStringList options{QStringLiteral("-T")};
    if (s.RawCameraWhite)
        options << QStringLiteral("-w");
    if (s.RawAutoWhite)
        options << QStringLiteral("-a");
    // The converter reads a dot as the decimal separator, whatever the locale.
    if (s.RawBrightness != 1000)
        options << QStringLiteral("-b") << QString::number(s.RawBrightness / 1000.0, 'f', 2);
    options << QStringLiteral("-q") << (s.RawQuick ? QStringLiteral("0") : QStringLiteral("3"));
    if (halfSize)
        options << QStringLiteral("-h");
    return options;
}

void TCameraRawLoader::ShowRawFile(const QString& path, const QString& nextName, int32_t code)
{
    // A loader that fails must leave an empty view, not the previous picture.
    view_->ClearImage();
    const int32_t size = settings_.CanonRawViewSize;
    if (code == kCodeCrw)
        LoadCrwRaw(view_, path);
    else if (size == 0)
        LoadRawPreviewReduced(path, nextName);
    else if (code == kCodeCr2)
        LoadCr2Raw(view_, path);
    else
        LoadRawThroughPlugin(view_, path);
    view_->GetIO()->Params().FILETYPE = code;
    shown_.FullSizeShown = size == 2;
}

void TCameraRawLoader::LoadRawPreviewReduced(const QString& path, const QString& nextName)
{
    if (!nextName.isEmpty())
        prefetch_.ForgetPrefetch();
    TIOParamsVals& p = view_->GetIO()->Params();
    p.ConvertICCOnLoadJPEG = false;
    p.JPEG_ENABLEADJUSTORIENTATION = settings_.AutoOrientation;
    p.TiffAutoUpright = settings_.AutoOrientation;
    p.JPEG_SCALE = 1;
    struct CaptureEnd {
        TIOParamsVals& p;
        ~CaptureEnd() { p.PluginOutputStream = nullptr; }
    } captureEnd{p};
    GuardHandler(lcViewer(), "LoadRawPreviewReduced", [&] {
        const int32_t vw = view_->GetClientWidthExt(), vh = view_->GetClientHeightExt();
        const QScreen* scr = owner_->screen();
        const double dpr = scr ? scr->devicePixelRatio() : 1.0;
        const int32_t mw = scr ? int32_t(scr->geometry().width() * dpr) : vw;
        const int32_t mh = scr ? int32_t(scr->geometry().height() * dpr) : vh;
        const bool slideShow = hooks_.slideShowRunning();
        p.WIDTH = slideShow ? std::max(vw, mw) : vw;
        p.HEIGHT = slideShow ? std::max(vh, mh) : vh;
        // The plug-in's reader measures the preview against the largest size it may be shown at.
        p.JpegStoredWidth = std::max(vw, mw);
        p.JpegStoredHeight = std::max(vh, mh);
        const TProgramSettings& s = settings_;
        const bool reduce = !hooks_.cropBoardActive() && (s.BestFitWhenOpen == 1 || s.BestFitWhenOpen == 2) &&
                            s.SmoothView2 && vw >= 21 && vh >= 21;
        if (reduce) {
            prefetch_.SetDeferredStream(std::make_shared<TMemoryStream>());
            p.PluginOutputStream = prefetch_.DeferredStream().get();
            p.JPEG_SCALE = 0;
        }
        p.JpegAppliedScale = 1;
        p.SetGetThumbnail(false);
        view_->SetLegacyBitmap(false);
        LoadRawThroughPlugin(view_, path);
        p.PluginOutputStream = nullptr;
        const int32_t used = p.JpegAppliedScale;
        const std::shared_ptr<TMemoryStream>& preview = prefetch_.DeferredStream();
        if (used != 1 && p.JpegStoredWidth > 0 && p.JpegStoredHeight > 0 && preview && preview->Size() > 0 &&
            !view_->IsEmpty()) {
            p.JPEG_SCALE = used == 2 ? 2 : used == 4 ? 3 : 0;
            prefetch_.SetOriginalSize(p.JpegStoredWidth, p.JpegStoredHeight);
            hooks_.matchOriginalOrientation();
            prefetch_.ScheduleFullSizeReload();  // the full preview follows (deferred reload)
        } else if (preview) {
            prefetch_.SetOriginalSize(0, 0);
            prefetch_.SetDeferredStream(nullptr);
        }
    });
}

void TCameraRawLoader::LoadCrwRaw(TVaruzIrView* view, const QString& fileName)
{
    GuardHandler(lcViewer(), "LoadCrwRaw", [&] {
        view->ClearImage();
        if (!ProbeRawPlugin())
            return;
        TVaruzIrIO* io = view->GetIO();
        TIOParamsVals& p = io->Params();
        SetCommonRawParams(p, settings_);
        const int32_t size = settings_.CanonRawViewSize;
        if (size == 0) {
            p.SetGetThumbnail(true);
            p.RAW_HALFSIZE = false;
            GuardHandler(lcViewer(), "LoadCrwRaw", [&] {
                if (TMemoryStream* member = MemberStream()) {
                    member->SetPosition(0);
                    io->LoadFromStreamCIFF(*member);
                    member->SetPosition(0);
                } else {
                    io->LoadFromFileCIFF(FsPath(fileName));
                }
            });
        } else {
            p.SetGetThumbnail(false);
            p.RAW_HALFSIZE = size == 1;
            DecodeRawWithExternalDecoder(view, fileName, size == 1);
        }
        if (view->IsEmpty())
            LoadRawThroughPlugin(view, fileName);
        p.SetEXIF_Orientation(1);
    });
}

void TCameraRawLoader::LoadCr2Raw(TVaruzIrView* view, const QString& fileName)
{
    GuardHandler(lcViewer(), "LoadCr2Raw", [&] {
        if (!ProbeRawPlugin()) {
            view->ClearImage();
            return;
        }
        TVaruzIrIO* io = view->GetIO();
        TIOParamsVals& p = io->Params();
        const TProgramSettings& s = settings_;
        p.RAW_BRIGHT = s.RawBrightness / 1000.0;
        p.RAW_QUICKINTERPOLATE = s.RawQuick;
        p.RAW_USEAUTOWB = s.RawAutoWhite;
        p.RAW_USECAMERAWB = s.RawCameraWhite;
        if (s.CanonRawViewSize != 0) {
            p.SetGetThumbnail(false);
            p.RAW_HALFSIZE = s.CanonRawViewSize == 1;
            DecodeRawWithExternalDecoder(view, fileName, s.CanonRawViewSize == 1);
            p.SetEXIF_Orientation(1);
            return;
        }
        p.SetGetThumbnail(true);
        p.RAW_HALFSIZE = false;
        p.SetImageIndex(0);
        // Turned below by its orientation, not by the reader as well.
        p.TiffAutoUpright = false;
        if (TMemoryStream* member = MemberStream()) {
            member->SetPosition(0);
            io->LoadFromStreamTIFF(*member);
            member->SetPosition(0);
        } else {
            io->LoadFromFileTIFF(FsPath(fileName));
        }
        const int32_t orientation = p.EXIF_ORIENTATION;
        if (orientation == 6 || orientation == 8) {
            // Positive angles turn counter-clockwise.
            IERotateBitmap(view->GetIEBitmap(), false, TRGB{0, 0, 0}, orientation == 6 ? -90 : 90);
            view->Update();
            p.SetEXIF_Orientation(1);
        }
    });
}

void TCameraRawLoader::LoadRawThroughPlugin(TVaruzIrView* view, const QString& fileName)
{
    GuardHandler(lcViewer(), "LoadRawThroughPlugin", [&] {
        if (!ProbeRawPlugin()) {
            view->ClearImage();
            return;
        }
        TVaruzIrIO* io = view->GetIO();
        TIOParamsVals& p = io->Params();
        SetCommonRawParams(p, settings_);
        p.RAW_AUTOADJUSTCOLORS = false;
        p.RAW_FOURCOLORRGB = false;
        const int32_t size = settings_.CanonRawViewSize;
        // The converter does not read CR3 files: they always take the plug-in.
        if (size != 0 && RawFileTypeCode(fileName) != kCodeCr3) {
            p.SetGetThumbnail(false);
            p.RAW_HALFSIZE = size == 1;
            DecodeRawWithExternalDecoder(view, fileName, size == 1);
            p.SetEXIF_Orientation(1);
            return;
        }
        const std::filesystem::path file = FsPath(fileName);
        TMemoryStream* member = MemberStream();
        const auto load = [&] {
            if (member) {
                member->SetPosition(0);
                io->LoadFromStreamFormat(*member, RawMemberFormat(fileName));
                member->SetPosition(0);
            } else {
                io->LoadFromFileByName(file);
            }
        };
        p.SetGetThumbnail(false);
        p.RAW_HALFSIZE = true;
        p.RAW_FOURCOLORRGB = true;
        load();
        if (view->IsEmpty()) {
            p.SetGetThumbnail(true);
            p.RAW_HALFSIZE = true;
            p.RAW_FOURCOLORRGB = false;
            load();
        }
    });
}

void TCameraRawLoader::DecodeRawWithExternalDecoder(TVaruzIrView* view, const QString& fileName, bool halfSize)
{
    TVaruzIrIO* io = view->GetIO();
    bool ok = true;
    bool converted = false;
    // A private folder (only this user may enter it) holds the copy and the converter's output,
    // so no one else can plant or redirect either; it goes with both files at the end.
    QTemporaryDir work(tempFolder_ + QStringLiteral("KVIV357-XXXXXX"));
    if (rawPluginLoaded_ && rawPluginNewOS_ && work.isValid()) {
        const QString rawTemp = work.filePath(QStringLiteral("KVIV357.raw"));
        const QString tiffTemp = work.filePath(QStringLiteral("KVIV357.tiff"));
        const bool savedCms = IEColorManagementOn;
        if (!GuardHandler(lcViewer(), "DecodeRawWithExternalDecoder", [&] {
            if (TMemoryStream* member = MemberStream(); member ? WriteMemberCopy(*member, rawTemp)
                                                                   : WideFileExistsNoDir(fileName) && QFile::copy(fileName, rawTemp)) {
                converted = true;
                ok = RunConverter(converterPath_, RawConverterOptions(settings_, halfSize) << rawTemp,
                                  work.path(), converterTimeoutMs_) &&
                     QFileInfo(tiffTemp).isFile();
            }
            if (converted && ok) {
                IEColorManagementOn = settings_.RawQuick ? false : LoadColorPlugin("4");
                io->LoadFromFileTIFF(FsPath(tiffTemp));
                ok = !io->Aborting;
                IEColorManagementOn = savedCms;
                TVaruzIrIO scratch;
                if (TMemoryStream* member = MemberStream()) {
                    member->SetPosition(0);
                    scratch.ParamsFromStream(*member);
                    member->SetPosition(0);
                } else {
                    scratch.ParamsFromFile(FsPath(fileName));
                }
                MergeCameraData(scratch.Params(), io->Params());
            }
        })) {
            IEColorManagementOn = savedCms;
            ok = false;
        }
    }
    if (view->IsEmpty())
        ok = false;
    if (!converted || !ok) {
        GuardHandler(lcViewer(), "DecodeRawWithExternalDecoder", [&] {
            if (TMemoryStream* member = MemberStream()) {
                member->SetPosition(0);
                io->LoadFromStreamFormat(*member, RawMemberFormat(fileName));
                member->SetPosition(0);
            } else {
                io->LoadFromFileByName(FsPath(fileName));
            }
        });
    }
}

void TCameraRawLoader::ShowRawTips()
{
    if (!settings_.RawShowRawTips)
        return;
    settings_.RawShowRawTips = false;
    const QStringList paragraphs{
        QStringLiteral("This is the first time that you are viewing a digital camera (Canon, Nikon ... etc) RAW image "
                       "in Korvahlen."),
        QStringLiteral("Did you know?"),
        QStringLiteral("   - The settings for RAW images control the way (speed and quality) RAW images are displayed."),
        QStringLiteral("   - To view / change the settings for RAW images, go to \"RAW\" tab in the \"Settings\" (Press "
                       "F12)."),
        QStringLiteral("   - To view the actual (full) size of the RAW image if the current one is not in full size, "
                       "press A."),
    };
    hooks_.askUser(paragraphs.join(QStringLiteral("\n\n")), mtInformation, mbOK);
}

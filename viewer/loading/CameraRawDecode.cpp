// Camera RAW files decoded into a bitmap. The imaging core has no RAW decoder: a RAW file is read
// from the preview the camera embedded in it (through the RAW plug-in library), or its sensor
// image is converted by the external converter into a TIFF file that is then loaded like any
// TIFF and given the RAW file's camera data. Nothing here touches a view, a widget or the
// settings: it may run on a worker.
#include "viewer/loading/CameraRawDecode.h"
#include "platform/qt/FileNameBytes.h"

#include "codecs/ColorManagement.h"
#include "imaging/IEGeometry.h"
#include "imaging/TIEICC.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "io/IEFormats.h"
#include "io/ImageIO.h"
#include "platform/core/Streams.h"
#include "platform/qt/ErrorGuards.h"
#include "shell/FileHelpers.h"
#include "viewer/ViewerFrameHelpers.h"
#include "viewer/ViewerLog.h"
#include "viewer/loading/ExifFieldCopy.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>

namespace {

// The converter's picture is managed when the RAW settings ask for it, even with the program's
// colour management off; the program-wide switch is not touched from a worker.
void ManageConverterProfile(TIEBitmap& bitmap, TIOParamsVals& p)
{
    TIEIOProgress progress;
    ConvertEmbeddedProfileToSRGB(bitmap, progress, p, false, true);
}

constexpr int32_t kCodeCrw = 20;
constexpr int32_t kCodeCr2 = 22;
constexpr int32_t kCodeCr3 = 37;
constexpr int32_t kRawPluginFormat = 4096;  // the first plug-in format
// How often a running converter is checked for a stop.
constexpr int kConverterPollMs = 50;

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
void SetCommonRawParams(TIOParamsVals& p, const TRawDecodeOptions& o)
{
    p.RAW_GAMMA = o.gamma / 1000.0;
    p.RAW_BRIGHT = o.brightness / 1000.0;
    p.RAW_REDSCALE = o.red / 1000.0;
    p.RAW_BLUESCALE = o.blue / 1000.0;
    p.RAW_QUICKINTERPOLATE = o.quick;
    p.RAW_USEAUTOWB = o.autoWhite;
    p.RAW_USECAMERAWB = o.cameraWhite;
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

// Runs the converter on input and waits at most timeoutMs; true when it ended by itself with
// exit code 0. A converter that runs too long, or whose load is stopped, is killed.
bool RunConverter(const QString& program, const QStringList& arguments, const QString& folder, int32_t timeoutMs,
                  const std::atomic<bool>* abort)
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
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 1));
    bool finished = false;
    while (!finished) {
        if ((abort && abort->load()) || std::chrono::steady_clock::now() >= deadline)
            break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        finished = proc.waitForFinished(int(std::clamp<int64_t>(left.count(), 1, kConverterPollMs)));
    }
    if (!finished) {
        proc.kill();
        proc.waitForFinished();
        return false;
    }
    return proc.exitStatus() == QProcess::NormalExit && proc.exitCode() == 0;
}

// Reads the member (from its start) or the file through load; the member is left at its start.
template <typename FromMember, typename FromFile>
void ReadMemberOrFile(TMemoryStream* member, FromMember fromMember, FromFile fromFile)
{
    if (member) {
        member->SetPosition(0);
        fromMember(*member);
        member->SetPosition(0);
    } else {
        fromFile();
    }
}

void ClearPicture(TIEBitmap* bitmap)
{
    bitmap->Allocate(1, 1, bitmap->PixelFormat() == ieNone ? ie24BGR : bitmap->PixelFormat());
}

// The embedded preview, read reduced to the plan's size when it is larger; its bytes are kept
// for the full decode that follows.
void LoadPreviewReduced(TRawDecodeTarget& t, const TRawLoadRequest& r, TRawDecodeOutcome& out)
{
    TIOParamsVals& p = t.io->Params();
    p.ConvertICCOnLoadJPEG = false;
    p.JPEG_ENABLEADJUSTORIENTATION = r.options.autoOrientation;
    p.TiffAutoUpright = r.options.autoOrientation;
    p.JPEG_SCALE = 1;
    struct CaptureEnd {
        TIOParamsVals& p;
        ~CaptureEnd() { p.PluginOutputStream = nullptr; }
    } captureEnd{p};
    GuardHandler(lcViewer(), "LoadRawPreviewReduced", [&] {
        const TRawPreviewPlan& plan = r.preview;
        p.WIDTH = plan.width;
        p.HEIGHT = plan.height;
        // The plug-in's reader measures the preview against the largest size it may be shown at.
        p.JpegStoredWidth = plan.storedWidth;
        p.JpegStoredHeight = plan.storedHeight;
        if (plan.reduce) {
            out.preview = std::make_shared<TMemoryStream>();
            p.PluginOutputStream = out.preview.get();
            p.JPEG_SCALE = 0;
        }
        p.JpegAppliedScale = 1;
        p.SetGetThumbnail(false);
        rawdecode::LoadThroughPlugin(t, r.options, r.path);
        p.PluginOutputStream = nullptr;
        const int32_t used = p.JpegAppliedScale;
        if (used != 1 && p.JpegStoredWidth > 0 && p.JpegStoredHeight > 0 && out.preview && out.preview->Size() > 0 &&
            rawdecode::HasPicture(t.bitmap)) {
            p.JPEG_SCALE = used == 2 ? 2 : used == 4 ? 3 : 0;
            out.originalWidth = p.JpegStoredWidth;
            out.originalHeight = p.JpegStoredHeight;
        } else {
            out.preview.reset();
        }
    });
}

}  // namespace

namespace rawdecode {

bool HasPicture(TIEBitmap* bitmap)
{
    return bitmap && (bitmap->Width() >= 2 || bitmap->Height() >= 2);
}

int32_t FileTypeCode(const QString& path)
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

QStringList ConverterOptions(const TRawDecodeOptions& o, bool halfSize)
{
    QStringList options{QStringLiteral("-T")};
    if (o.cameraWhite)
        options << QStringLiteral("-w");
    if (o.autoWhite)
        options << QStringLiteral("-a");
    // The converter reads a dot as the decimal separator, whatever the locale.
    if (o.brightness != 1000)
        options << QStringLiteral("-b") << QString::number(o.brightness / 1000.0, 'f', 2);
    options << QStringLiteral("-q") << (o.quick ? QStringLiteral("0") : QStringLiteral("3"));
    if (halfSize)
        options << QStringLiteral("-h");
    return options;
}

TRawDecodeOutcome DecodeRawFile(TRawDecodeTarget& t, const TRawLoadRequest& r)
{
    TRawDecodeOutcome out;
    out.code = r.code;
    out.fullSize = r.options.viewSize == 2;
    ClearPicture(t.bitmap);
    if (r.code == kCodeCrw)
        LoadCrw(t, r.options, r.path);
    else if (r.options.viewSize == 0)
        LoadPreviewReduced(t, r, out);
    else if (r.code == kCodeCr2)
        LoadCr2(t, r.options, r.path);
    else
        LoadThroughPlugin(t, r.options, r.path);
    t.io->Params().FILETYPE = r.code;
    return out;
}

void LoadCrw(TRawDecodeTarget& t, const TRawDecodeOptions& o, const QString& fileName)
{
    GuardHandler(lcViewer(), "LoadCrwRaw", [&] {
        ClearPicture(t.bitmap);
        if (!o.pluginLoaded)
            return;
        TVaruzIrIO* io = t.io;
        TIOParamsVals& p = io->Params();
        SetCommonRawParams(p, o);
        if (o.viewSize == 0) {
            p.SetGetThumbnail(true);
            p.RAW_HALFSIZE = false;
            GuardHandler(lcViewer(), "LoadCrwRaw", [&] {
                ReadMemberOrFile(
                    t.member, [&](TMemoryStream& m) { io->LoadFromStreamCIFF(m); },
                    [&] { io->LoadFromFileCIFF(FileSystemPath(fileName)); });
            });
        } else {
            p.SetGetThumbnail(false);
            p.RAW_HALFSIZE = o.viewSize == 1;
            DecodeWithExternalDecoder(t, o, fileName, o.viewSize == 1);
        }
        if (!HasPicture(t.bitmap))
            LoadThroughPlugin(t, o, fileName);
        p.SetEXIF_Orientation(1);
    });
}

void LoadCr2(TRawDecodeTarget& t, const TRawDecodeOptions& o, const QString& fileName)
{
    GuardHandler(lcViewer(), "LoadCr2Raw", [&] {
        if (!o.pluginLoaded) {
            ClearPicture(t.bitmap);
            return;
        }
        TVaruzIrIO* io = t.io;
        TIOParamsVals& p = io->Params();
        p.RAW_BRIGHT = o.brightness / 1000.0;
        p.RAW_QUICKINTERPOLATE = o.quick;
        p.RAW_USEAUTOWB = o.autoWhite;
        p.RAW_USECAMERAWB = o.cameraWhite;
        if (o.viewSize != 0) {
            p.SetGetThumbnail(false);
            p.RAW_HALFSIZE = o.viewSize == 1;
            DecodeWithExternalDecoder(t, o, fileName, o.viewSize == 1);
            p.SetEXIF_Orientation(1);
            return;
        }
        p.SetGetThumbnail(true);
        p.RAW_HALFSIZE = false;
        p.SetImageIndex(0);
        // Turned below by its orientation, not by the reader as well.
        p.TiffAutoUpright = false;
        ReadMemberOrFile(
            t.member, [&](TMemoryStream& m) { io->LoadFromStreamTIFF(m); },
            [&] { io->LoadFromFileTIFF(FileSystemPath(fileName)); });
        const int32_t orientation = p.EXIF_ORIENTATION;
        if (orientation == 6 || orientation == 8) {
            // Positive angles turn counter-clockwise.
            IERotateBitmap(t.bitmap, false, TRGB{0, 0, 0}, orientation == 6 ? -90 : 90);
            p.SetEXIF_Orientation(1);
        }
    });
}

void LoadThroughPlugin(TRawDecodeTarget& t, const TRawDecodeOptions& o, const QString& fileName)
{
    GuardHandler(lcViewer(), "LoadRawThroughPlugin", [&] {
        if (!o.pluginLoaded) {
            ClearPicture(t.bitmap);
            return;
        }
        TVaruzIrIO* io = t.io;
        TIOParamsVals& p = io->Params();
        SetCommonRawParams(p, o);
        p.RAW_AUTOADJUSTCOLORS = false;
        p.RAW_FOURCOLORRGB = false;
        // The converter does not read CR3 files: they always take the plug-in.
        if (o.viewSize != 0 && FileTypeCode(fileName) != kCodeCr3) {
            p.SetGetThumbnail(false);
            p.RAW_HALFSIZE = o.viewSize == 1;
            DecodeWithExternalDecoder(t, o, fileName, o.viewSize == 1);
            p.SetEXIF_Orientation(1);
            return;
        }
        const std::filesystem::path file = FileSystemPath(fileName);
        const auto load = [&] {
            ReadMemberOrFile(
                t.member, [&](TMemoryStream& m) { io->LoadFromStreamFormat(m, RawMemberFormat(fileName)); },
                [&] { io->LoadFromFileByName(file); });
        };
        p.SetGetThumbnail(false);
        p.RAW_HALFSIZE = true;
        p.RAW_FOURCOLORRGB = true;
        load();
        if (!HasPicture(t.bitmap)) {
            p.SetGetThumbnail(true);
            p.RAW_HALFSIZE = true;
            p.RAW_FOURCOLORRGB = false;
            load();
        }
    });
}

void DecodeWithExternalDecoder(TRawDecodeTarget& t, const TRawDecodeOptions& o, const QString& fileName,
                               bool halfSize)
{
    TVaruzIrIO* io = t.io;
    bool ok = true;
    bool converted = false;
    // A private folder (only this user may enter it) holds the copy and the converter's output,
    // so no one else can plant or redirect either; it goes with both files at the end.
    QTemporaryDir work(o.tempFolder + QStringLiteral("KVIV357-XXXXXX"));
    if (o.pluginLoaded && o.pluginNewOS && work.isValid()) {
        const QString rawTemp = work.filePath(QStringLiteral("KVIV357.raw"));
        const QString tiffTemp = work.filePath(QStringLiteral("KVIV357.tiff"));
        TIOParamsVals& p = io->Params();
        const bool savedConvert = p.ConvertICCOnLoadTIFF;
        if (!GuardHandler(lcViewer(), "DecodeRawWithExternalDecoder", [&] {
                if (t.member ? WriteMemberCopy(*t.member, rawTemp)
                             : WideFileExistsNoDir(fileName) && CopyFileWhole(fileName, rawTemp)) {
                    converted = true;
                    ok = RunConverter(o.converterPath, ConverterOptions(o, halfSize) << rawTemp, work.path(),
                                      o.converterTimeoutMs, t.abort) &&
                         QFileInfo(tiffTemp).isFile();
                }
                if (converted && ok) {
                    // The colour management switch is the whole program's: it is left alone here,
                    // and a picture that is not to be managed keeps its profile unconverted.
                    if (!o.colourManaged)
                        p.ConvertICCOnLoadTIFF = false;
                    // Only the converter's own profile may be converted below, never one the
                    // parameters still hold from an earlier picture.
                    if (p.EmbeddedProfile)
                        p.EmbeddedProfile->Clear();
                    io->LoadFromFileTIFF(FileSystemPath(tiffTemp));
                    ok = !io->Aborting;
                    if (!o.colourManaged)
                        p.ICCPending = false;
                    else if (!IEColorManagementOn && savedConvert && p.EmbeddedProfile &&
                             p.EmbeddedProfile->IsValid())
                        ManageConverterProfile(*t.bitmap, p);
                    p.ConvertICCOnLoadTIFF = savedConvert;
                    TVaruzIrIO scratch;
                    ReadMemberOrFile(
                        t.member, [&](TMemoryStream& m) { scratch.ParamsFromStream(m); },
                        [&] { scratch.ParamsFromFile(FileSystemPath(fileName)); });
                    MergeCameraData(scratch.Params(), io->Params());
                }
            })) {
            p.ConvertICCOnLoadTIFF = savedConvert;
            ok = false;
        }
    }
    if (!HasPicture(t.bitmap))
        ok = false;
    if (!converted || !ok) {
        GuardHandler(lcViewer(), "DecodeRawWithExternalDecoder", [&] {
            ReadMemberOrFile(
                t.member, [&](TMemoryStream& m) { io->LoadFromStreamFormat(m, RawMemberFormat(fileName)); },
                [&] { io->LoadFromFileByName(FileSystemPath(fileName)); });
        });
    }
}

}  // namespace rawdecode

// Camera RAW files in the viewer frame: the plug-in's registration and the settings measured
// here, on the interface thread; the decode itself (CameraRawDecode) runs where its caller
// wants it, the frame's worker for the shown picture.
#include "viewer/loading/CameraRawLoader.h"
#include "platform/qt/FileNameBytes.h"

#include "viewer/ShownFileRecord.h"
#include "viewer/loading/ViewerPrefetch.h"
#include "codecs/ColorManagement.h"
#include "codecs/JpegPlugin.h"
#include "io/IEPlugins.h"
#include "platform/qt/ErrorGuards.h"
#include "shell/FileHelpers.h"
#include "shell/MessageBoxes.h"
#include "shell/TProgramSettings.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "io/ImageIO.h"
#include "platform/core/Streams.h"
#include "viewer/ViewerLog.h"
#include "io/IEFormats.h"
#include "views/ImageView.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace {

const char* const kRawPluginName = "kvplugin01.so";
constexpr int32_t kCrwKindCode = 20;  // read from its own preview, never reduced

// The settings' part of a decode's options.
TRawDecodeOptions SettingsOptions(const TProgramSettings& s)
{
    // Only the settings' share is filled here. The plug-in flags, colour management, converter
    // path, timeout and temporary folder keep their defaults until DecodeOptions sets them.
    TRawDecodeOptions o;
    o.viewSize = s.CanonRawViewSize;
    o.gamma = s.RawGamma;
    o.brightness = s.RawBrightness;
    o.red = s.RawRed;
    o.blue = s.RawBlue;
    o.quick = s.RawQuick;
    o.autoWhite = s.RawAutoWhite;
    o.cameraWhite = s.RawCameraWhite;
    o.autoOrientation = s.AutoOrientation;
    return o;
}

}  // namespace

bool TCameraRawLoader::ProbeRawPlugin()
{
    // Success is remembered, failure is not: once the library is loaded each call returns here,
    // until then each call goes through all the checks again.
    if (rawPluginLoaded_)
        return true;
    try {
        // Set ahead of the plug-in checks, so the converter has its work folder even when no
        // plug-in is found. Until the plug-in loads, each call also replaces a folder given
        // through SetTempFolder.
        tempFolder_ = QDir::tempPath() + QLatin1Char('/');
        if (!QFileInfo(tempFolder_).isDir())
            return false;
        const QString folder = QString::fromStdString(IEPluginFolder());
        if (folder.isEmpty())
            return false;
        const QString path = QDir(folder).filePath(QLatin1String(kRawPluginName));
        // These checks must stay ahead of the unregistering below: with no library file present,
        // the built-in RAW format remains registered.
        if (!WideFileExistsNoDir(path))
            return false;
        // The library decodes camera files from now on; the built-in record stays removed even
        // when the load fails, and the next call tries the load again.
        IEUnregisterFileFormat(ioRAW);
        if (IELoadPlugin(FileSystemPath(path)) > 0) {
            rawPluginLoaded_ = true;
            rawPluginNewOS_ = true;
            return true;
        }
    } catch (const std::exception& e) {
        // An exception ends as an ordinary false with both flags still unset, so callers need no
        // handling of their own.
        LogCaughtError(lcViewer(), "ProbeRawPlugin", e);
    }
    return false;
}

int32_t TCameraRawLoader::RawFileTypeCode(const QString& path)
{
    return rawdecode::FileTypeCode(path);
}

QStringList TCameraRawLoader::RawConverterOptions(const TProgramSettings& s, bool halfSize)
{
    // Static, so there is no probe and no loader state: the options are built from the settings
    // alone.
    return rawdecode::ConverterOptions(SettingsOptions(s), halfSize);
}

TRawDecodeOptions TCameraRawLoader::DecodeOptions()
{
    TRawDecodeOptions o = SettingsOptions(settings_);
    // The probe must run before the lines below, since it is what sets rawPluginNewOS_ and
    // tempFolder_.
    o.pluginLoaded = ProbeRawPlugin();
    o.pluginNewOS = rawPluginNewOS_;
    // Only the converter's picture is colour managed; the colour plug-in is loaded here, on the
    // interface thread, never by the decode.
    o.colourManaged = o.viewSize != 0 && !settings_.RawQuick && LoadColorPlugin("4");
    o.converterPath = converterPath_;
    o.converterTimeoutMs = converterTimeoutMs_;
    o.tempFolder = tempFolder_;
    return o;
}

TRawPreviewPlan TCameraRawLoader::PreviewPlan() const
{
    TRawPreviewPlan plan;
    const int32_t vw = view_->GetClientWidthExt(), vh = view_->GetClientHeightExt();
    const QScreen* scr = owner_->screen();
    // QScreen gives its geometry in device-independent pixels, so it is scaled to physical ones: a
    // width of 1920 at a ratio of 1.5 gives 2880. Without a screen the view's own size stands in.
    const double dpr = scr ? scr->devicePixelRatio() : 1.0;
    const int32_t mw = scr ? int32_t(scr->geometry().width() * dpr) : vw;
    const int32_t mh = scr ? int32_t(scr->geometry().height() * dpr) : vh;
    const bool slideShow = hooks_.slideShowRunning();
    // A slide show reads for the whole screen, otherwise the view's size is enough. With a view
    // 1200 wide on a screen of 2880, the width is 2880 in a slide show and 1200 outside it, while
    // storedWidth is 2880 in both.
    plan.width = slideShow ? std::max(vw, mw) : vw;
    plan.height = slideShow ? std::max(vh, mh) : vh;
    plan.storedWidth = std::max(vw, mw);
    plan.storedHeight = std::max(vh, mh);
    const TProgramSettings& s = settings_;
    // A reduced read needs a best-fit mode of 1 or 2, smooth view on, no active crop board and a
    // view of at least 21 by 21.
    plan.reduce = !hooks_.cropBoardActive() && (s.BestFitWhenOpen == 1 || s.BestFitWhenOpen == 2) && s.SmoothView2 &&
                  vw >= 21 && vh >= 21;
    return plan;
}

std::shared_ptr<TRawLoadRequest> TCameraRawLoader::MakeRawRequest(const QString& path, int32_t code,
                                                                  const QString& nextName)
{
    auto r = std::make_shared<TRawLoadRequest>();
    r->path = path;
    r->code = code;
    r->options = DecodeOptions();
    // Only an embedded preview gets a plan. For the CRW kind, or when the sensor image is wanted,
    // the plan keeps its defaults, with zero sizes and reduce false.
    if (code != kCrwKindCode && r->options.viewSize == 0) {
        if (!nextName.isEmpty())
            prefetch_.ForgetPrefetch();  // its read would only slow this one
        r->preview = PreviewPlan();
    }
    if (TMemoryStream* member = MemberStream()) {
        r->member = std::make_shared<TMemoryStream>();
        r->member->Write(member->Memory(), member->Size());
        // Writing leaves the position at the end of the copy, so without the rewind the decode
        // would find nothing left to read.
        r->member->SetPosition(0);
    }
    return r;
}

void TCameraRawLoader::ApplyDecodedRaw(const TRawDecodeOutcome& outcome)
{
    // Preview bytes are present only when the picture was read reduced. The stream and the
    // original size are handed over before the reload that depends on them is scheduled.
    if (outcome.preview) {
        prefetch_.SetDeferredStream(outcome.preview);
        prefetch_.SetOriginalSize(outcome.originalWidth, outcome.originalHeight);
        hooks_.matchOriginalOrientation();
        prefetch_.ScheduleFullSizeReload();  // the full preview follows (deferred reload)
    } else {
        // Clears what an earlier reduced picture left behind, so that its bytes and size are not
        // taken for this file's.
        prefetch_.SetOriginalSize(0, 0);
        prefetch_.SetDeferredStream(nullptr);
    }
    shown_.FullSizeShown = outcome.fullSize;
}

template <typename Decode>
void TCameraRawLoader::DecodeIntoView(TVaruzIrView* view, Decode&& decode)
{
    // The abort flag stays null, so a converter started from here ends by itself or by its
    // timeout. The member is left to the decode callback to fill in.
    TRawDecodeTarget t;
    t.bitmap = view->GetIEBitmap();
    t.io = view->GetIO();
    decode(t);
    // A failed decode may leave a bitmap of 1 x 1, which is cleared so that it is not shown as a
    // picture.
    if (!rawdecode::HasPicture(t.bitmap))
        view->ClearImage();
    view->Update();
}

void TCameraRawLoader::LoadCrwRaw(TVaruzIrView* view, const QString& fileName)
{
    const TRawDecodeOptions o = DecodeOptions();
    DecodeIntoView(view, [&](TRawDecodeTarget& t) {
        t.member = MemberStream();
        rawdecode::LoadCrw(t, o, fileName);
    });
}

void TCameraRawLoader::LoadCr2Raw(TVaruzIrView* view, const QString& fileName)
{
    const TRawDecodeOptions o = DecodeOptions();
    DecodeIntoView(view, [&](TRawDecodeTarget& t) {
        t.member = MemberStream();
        rawdecode::LoadCr2(t, o, fileName);
    });
}

void TCameraRawLoader::LoadRawThroughPlugin(TVaruzIrView* view, const QString& fileName)
{
    const TRawDecodeOptions o = DecodeOptions();
    DecodeIntoView(view, [&](TRawDecodeTarget& t) {
        t.member = MemberStream();
        rawdecode::LoadThroughPlugin(t, o, fileName);
    });
}

void TCameraRawLoader::DecodeRawWithExternalDecoder(TVaruzIrView* view, const QString& fileName, bool halfSize)
{
    // The caller's halfSize travels beside the options, whose viewSize still holds the setting.
    const TRawDecodeOptions o = DecodeOptions();
    DecodeIntoView(view, [&](TRawDecodeTarget& t) {
        t.member = MemberStream();
        rawdecode::DecodeWithExternalDecoder(t, o, fileName, halfSize);
    });
}

void TCameraRawLoader::ShowRawTips()
{
    if (!settings_.RawShowRawTips)
        return;
    // Switched off before the message is shown, so a further call made while it is open returns at
    // once.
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

// Camera RAW files in the viewer frame: the embedded preview shown reduced and replaced by its full
// decode, the kind's file type and text, the routes the settings choose, and the external
// converter with its options, its private folder and its failures. The RAW plug-in is played by
// the test plug-in library, whose preview format hands back an embedded JPEG as a camera file's
// reader does; converters are small scripts. Waits poll the event loop with a deadline.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <memory>
#include <optional>

#include "codecs/ColorManagement.h"
#include "codecs/JpegPlugin.h"
#include "frame_support.h"
#include "viewer/archive/ViewerArchive.h"
#include "viewer/loading/ViewerPrefetch.h"
#include "viewer/loading/CameraRawDecode.h"
#include "viewer/loading/CameraRawLoader.h"
#include "imaging/TIEICC.h"
#include "imaging/TIOParamsVals.h"
#include "io/IEFormats.h"
#include "io/ImageIO.h"
#include "platform/core/Streams.h"
#include "support/temp_dir.h"
#include "support/wait_limit.h"

namespace frame_raw_test {

using namespace frametest;

namespace {

const QString kTipsStart = QStringLiteral("This is the first time that you are viewing a digital camera");

QByteArray JpegBytes(int w, int h, const QColor& left, const QColor& right)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(left);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = w / 2; x < w; ++x)
            row[x] = right.rgb();
    }
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "JPEG", 90);
    return bytes;
}

// A camera file of the test plug-in's preview format: the sensor size, then the embedded JPEG.
void WriteCameraFile(const QString& path, int sensorW, int sensorH, const QByteArray& jpeg)
{
    QByteArray bytes("PTJ1");
    const int32_t size[2] = {sensorW, sensorH};
    bytes.append(reinterpret_cast<const char*>(size), sizeof size);
    WriteBytes(path, bytes + jpeg);
}

void WriteScript(const QString& path, const QString& body)
{
    WriteBytes(path, ("#!/bin/sh\n" + body).toUtf8());
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
}

std::filesystem::path FsPath(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

QStringList ReadLines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

class FrameRaw : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::filesystem::exists(plugin_))
            GTEST_SKIP() << "the test plug-in is not built";
        ASSERT_TRUE(dir_.isValid() && tools_.isValid() && temp_.isValid());
        d_ = dir_.path() + "/";
        t_ = tools_.path() + "/";
        // The test plug-in stands in for the RAW plug-in library of the program folder.
        IEJpegPluginFolder = QFile::encodeName(tools_.path()).toStdString();
        IEUnloadPlugins();
        std::filesystem::copy_file(plugin_, std::filesystem::path(IEJpegPluginFolder) / "kvplugin01.so");
        f_ = std::make_unique<ScriptedFrame>();
        f_->resize(800, 600);
        f_->show();
        ASSERT_TRUE(f_->Raw().ProbeRawPlugin());
        // The camera extensions name the preview format, as they name the RAW plug-in's formats.
        const TIEFileFormatInfo* preview = IEFindFormatById(ioPluginFirst + 1);
        ASSERT_NE(preview, nullptr);
        TIEFileFormatInfo alias = *preview;
        alias.Extensions = "CRW;NEF;CR2;RW2;DNG;CR3";
        IERegisterFileFormat(alias);
        f_->Raw().SetTempFolder(temp_.path() + "/");
    }
    void TearDown() override
    {
        f_.reset();
        IEUnloadPlugins();
        IEJpegPluginFolder = savedFolder_;
        IEFinalizeIOUnit();
        IEInitializeIOUnit();
    }

    bool Failed() const { return f_->Shown().LoadFailed && !f_->Message()->isHidden(); }

    struct App {
        App() { EnsureApp(); }
    } app_;
    const std::filesystem::path plugin_ = std::filesystem::path(PLINDER_BIN_DIR) / "iextestplugin.so";
    std::string savedFolder_ = IEJpegPluginFolder;
    QTemporaryDir dir_, tools_, temp_;
    QString d_, t_;
    std::unique_ptr<ScriptedFrame> f_;
};

}  // namespace

TEST(FrameRawTables, KindsByExtension)
{
    const struct {
        const char* path;
        int32_t code;
    } cases[] = {
        {"/a/x.CRW", 20}, {"/a/x.nef", 21}, {"/a/x.Cr2", 22}, {"/a/x.orf", 23}, {"/a/x.raf", 24},
        {"/a/x.dng", 25}, {"/a/x.mrw", 26}, {"/a/x.pef", 27}, {"/a/x.srf", 28}, {"/a/x.arw", 29},
        {"/a/x.rw2", 30}, {"/a/x.x3f", 31}, {"/a/x.sr2", 32}, {"/a/x.srw", 34}, {"/a/x.nrw", 35},
        {"/a/x.rwl", 36}, {"/a/x.cr3", 37}, {"/a/x.jpg", 0},  {"/a/x.tif", 0},  {"/a.nef/x", 0},
        {"/a/nef", 0},    {"/a/x.nef.bak", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TCameraRawLoader::RawFileTypeCode(QString::fromUtf8(c.path)), c.code) << c.path;
}

TEST(FrameRawTables, ConverterOptionsFollowTheSettings)
{
    const struct {
        bool cameraWhite, autoWhite;
        int32_t brightness;
        bool quick, half;
        const char* expected;
    } cases[] = {
        {true, false, 1200, false, true, "-T -w -b 1.20 -q 3 -h"},
        {false, false, 1000, true, false, "-T -q 0"},  // 1000 adds no brightness
        {true, true, 850, true, false, "-T -w -a -b 0.85 -q 0"},
        {false, true, 2000, false, true, "-T -a -b 2.00 -q 3 -h"},
    };
    for (const auto& c : cases) {
        TProgramSettings s;
        s.RawCameraWhite = c.cameraWhite;
        s.RawAutoWhite = c.autoWhite;
        s.RawBrightness = c.brightness;
        s.RawQuick = c.quick;
        EXPECT_EQ(TCameraRawLoader::RawConverterOptions(s, c.half).join(' ').toStdString(), c.expected);
    }
}

// The preview of a large camera file is decoded reduced, its bytes kept for the full decode one
// second later, which replaces it without losing the RAW file's kind; a new picture drops both.
TEST_F(FrameRaw, ThePreviewIsShownReducedAndReplacedByItsFullDecode)
{
    WriteCameraFile(d_ + "a.nef", 6000, 4500, JpegBytes(4000, 3000, Qt::red, Qt::blue));
    ASSERT_TRUE(SaveSolid(d_ + "b.jpg", 64, 48, Qt::green, "JPEG"));
    ScriptedFrame& f = *f_;
    const ReloadHold reload(f);
    ASSERT_TRUE(f.OpenFolder(dir_.path()));
    EXPECT_TRUE(frametest::WaitShown(f));
    ASSERT_EQ(QFileInfo(f.Shown().ShownFile).fileName(), "a.nef");
    TIEBitmap* b = f.VaruzIr->GetIEBitmap();
    EXPECT_LT(b->Width(), 4000);
    EXPECT_EQ(b->Width() * 3, b->Height() * 4);
    EXPECT_EQ(f.Prefetch().OriginalWidth(), 4000);
    EXPECT_EQ(f.Prefetch().OriginalHeight(), 3000);
    EXPECT_EQ(f.Shown().InfoWidth, 4000);
    EXPECT_FALSE(f.Shown().FullSizeShown);
    EXPECT_FALSE(Failed());
    EXPECT_EQ(f.Shown().FileTypeCode, 21);
    EXPECT_EQ(f.Shown().FileTypeText, "Nikon RAW Image");
    ASSERT_TRUE(f.Prefetch().DeferredStream());
    EXPECT_GT(f.Prefetch().DeferredStream()->Size(), 1000);
    EXPECT_TRUE(f.Prefetch().ReloadPending());

    // The first RAW picture brings the hint on the RAW settings, once.
    ASSERT_EQ(f.Questions.size(), 1);
    EXPECT_TRUE(f.Questions[0].startsWith(kTipsStart));
    EXPECT_TRUE(f.Questions[0].contains("go to \"RAW\" tab in the \"Settings\" (Press F12)."));
    EXPECT_FALSE(f.Settings->RawShowRawTips);

    ASSERT_TRUE(FinishFullSize(f));
    EXPECT_EQ(b->Width(), 4000);
    EXPECT_EQ(b->Height(), 3000);
    EXPECT_EQ(f.Prefetch().OriginalWidth(), 0);
    EXPECT_FALSE(f.Prefetch().DeferredStream());
    EXPECT_EQ(f.VaruzIr->GetIO()->Params().FILETYPE, 21);
    const TRGB* px = b->PixelRGBAddress(1000, 1500);
    EXPECT_EQ(Dominant(QColor(px->r, px->g, px->b)), 'r');

    // Shown again with its reload pending, then left: the reload and the bytes go.
    f.ShowImageFile(d_ + "a.nef", 0, 0, QString());
    EXPECT_TRUE(frametest::WaitShown(f));
    ASSERT_TRUE(f.Prefetch().ReloadPending());
    ASSERT_TRUE(f.Prefetch().DeferredStream());
    f.GoNextImage(false);
    EXPECT_TRUE(frametest::WaitShown(f));
    EXPECT_EQ(QFileInfo(f.Shown().ShownFile).fileName(), "b.jpg");
    EXPECT_FALSE(f.Prefetch().DeferredStream());
    EXPECT_FALSE(f.Prefetch().ReloadPending());
    EXPECT_EQ(f.Shown().FileTypeCode, 3);
    EXPECT_EQ(f.Questions.size(), 1);
}

// The deferred reload started by its timer swaps the full preview in by itself.
TEST_F(FrameRaw, TheReloadRunsFromItsTimer)
{
    WriteCameraFile(d_ + "a.rw2", 5000, 3800, JpegBytes(3000, 2000, Qt::green, Qt::blue));
    ScriptedFrame& f = *f_;
    f.Settings->RawShowRawTips = false;
    std::optional<ReloadHold> reload(std::in_place, f);
    ASSERT_TRUE(f.OpenImageFile(d_ + "a.rw2"));
    EXPECT_TRUE(frametest::WaitShown(f));
    EXPECT_EQ(f.Shown().FileTypeText, "Panasonic RAW Image");
    EXPECT_EQ(f.Prefetch().OriginalWidth(), 3000);
    TIEBitmap* b = f.VaruzIr->GetIEBitmap();
    reload.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return b->Width() == 3000; }, plindertest::kWaitLimitMs));
    EXPECT_EQ(b->Height(), 2000);
    EXPECT_FALSE(f.Prefetch().DeferredStream());
    EXPECT_TRUE(f.Questions.isEmpty());
}

// A RAW decode held on the document's worker leaves the window painting the picture on show;
// let go, the camera file comes with its kind and the hint on the RAW settings.
TEST_F(FrameRaw, TheWindowAnswersWhileARawDecodeIsHeld)
{
    ASSERT_TRUE(SaveSolid(d_ + "a.jpg", 64, 48, Qt::red, "JPEG"));
    WriteCameraFile(d_ + "b.nef", 128, 96, JpegBytes(64, 48, Qt::green, Qt::green));
    ScriptedFrame& f = *f_;
    ASSERT_TRUE(f.OpenImageFile(d_ + "a.jpg"));
    ASSERT_TRUE(WaitShown(f));
    LoadGate gate(f, d_ + "b.nef");
    QTest::keyClick(f.VaruzIr, Qt::Key_Right);
    ASSERT_TRUE(plindertest::WaitFor([&] { return gate.Waiting(); }));
    ASSERT_TRUE(f.Document().Loading());
    f.VaruzIr->viewport()->repaint();
    EXPECT_EQ(Dominant(CentreColour(f)), 'r');
    EXPECT_TRUE(f.Questions.isEmpty());

    gate.Open();
    ASSERT_TRUE(WaitShown(f));
    EXPECT_EQ(QFileInfo(f.Shown().ShownFile).fileName(), "b.nef");
    EXPECT_FALSE(Failed());
    EXPECT_EQ(Dominant(CentreColour(f)), 'g');
    EXPECT_EQ(f.Shown().FileTypeCode, 21);
    ASSERT_EQ(f.Questions.size(), 1);
    EXPECT_TRUE(f.Questions[0].startsWith(kTipsStart));
}

// A typed right after a step onto a camera file, while its embedded preview is still being read:
// the key waits for the preview and reads the file at its actual size, then shows it at 100 %.
TEST_F(FrameRaw, ActualSizeTypedWhileAPreviewIsReadActsOnIt)
{
    ASSERT_TRUE(SaveSolid(d_ + "a.jpg", 64, 48, Qt::red, "JPEG"));
    WriteCameraFile(d_ + "b.cr3", 3200, 2400, JpegBytes(1600, 1200, Qt::green, Qt::green));
    ScriptedFrame& f = *f_;
    f.Settings->RawShowRawTips = false;
    ASSERT_TRUE(f.OpenImageFile(d_ + "a.jpg"));
    ASSERT_TRUE(WaitShown(f));
    LoadGate gate(f, d_ + "b.cr3");
    QTest::keyClick(f.VaruzIr, Qt::Key_Right);
    ASSERT_TRUE(plindertest::WaitFor([&] { return gate.Waiting(); }));
    gate.Open();
    QTest::keyClick(f.VaruzIr, Qt::Key_A);
    ASSERT_TRUE(plindertest::WaitFor([&] { return !f.Document().Loading() && f.Shown().FullSizeShown; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(QFileInfo(f.Shown().ShownFile).fileName(), "b.cr3");
    EXPECT_EQ(f.VaruzIr->GetIEBitmap()->Width(), 1600);
    EXPECT_DOUBLE_EQ(f.VaruzIr->ZoomPercent(), 100);
    EXPECT_EQ(Dominant(CentreColour(f)), 'g');
    EXPECT_EQ(f.Settings->CanonRawViewSize, 0);
}

// A RAW load overtaken by a newer step never comes on screen: neither its picture, nor its
// preview's reload, nor the hint; the newer picture stays once the stale worker has ended.
TEST_F(FrameRaw, AStaleRawResultIsNeverShown)
{
    WriteCameraFile(d_ + "a.nef", 6000, 4500, JpegBytes(4000, 3000, Qt::red, Qt::blue));
    ASSERT_TRUE(SaveSolid(d_ + "b.jpg", 64, 48, Qt::green, "JPEG"));
    ScriptedFrame& f = *f_;
    ASSERT_TRUE(f.OpenImageFile(d_ + "b.jpg"));
    ASSERT_TRUE(WaitShown(f));
    LoadGate gate(f, d_ + "a.nef");
    f.ShowImageFile(d_ + "a.nef", 0, 0, QString());
    ASSERT_TRUE(plindertest::WaitFor([&] { return gate.Waiting(); }));
    f.ShowImageFile(d_ + "b.jpg", 0, 0, QString());
    ASSERT_TRUE(WaitShown(f));
    gate.Open();
    f.Document().WaitForWorkers();
    QCoreApplication::processEvents();

    EXPECT_EQ(QFileInfo(f.Shown().ShownFile).fileName(), "b.jpg");
    EXPECT_EQ(f.Shown().FileTypeCode, 3);
    EXPECT_EQ(f.VaruzIr->GetIEBitmap()->Width(), 64);
    EXPECT_EQ(Dominant(CentreColour(f)), 'g');
    // The JPEG may have a reload of its own (from the ring); the preview's bytes and size are not.
    EXPECT_FALSE(f.Prefetch().DeferredStream());
    EXPECT_NE(f.Prefetch().OriginalWidth(), 4000);
    EXPECT_EQ(f.Shown().InfoWidth, 64);
    EXPECT_TRUE(f.Questions.isEmpty());
    EXPECT_TRUE(f.Settings->RawShowRawTips);
}

// A newer step stops a RAW load waiting on the external converter: the converter is killed at
// once, not at its time limit, and its private folder goes with it.
TEST_F(FrameRaw, ANewerStepStopsTheConverter)
{
    WriteScript(t_ + "hangs", QStringLiteral("echo $$ > '%1pid'\nexec sleep 120\n").arg(t_));
    WriteCameraFile(d_ + "a.nef", 128, 96, JpegBytes(64, 48, Qt::red, Qt::red));
    ASSERT_TRUE(SaveSolid(d_ + "b.jpg", 64, 48, Qt::green, "JPEG"));
    ScriptedFrame& f = *f_;
    f.Settings->RawShowRawTips = false;
    f.Settings->CanonRawViewSize = 2;
    f.Raw().SetConverterPath(t_ + "hangs");
    f.ShowImageFile(d_ + "a.nef", 0, 0, QString());
    QString pid;
    ASSERT_TRUE(plindertest::WaitFor([&] {
        pid = ReadLines(t_ + "pid").value(0);
        return !pid.isEmpty();
    }));
    ASSERT_TRUE(QFileInfo::exists("/proc/" + pid));
    EXPECT_FALSE(QDir(f.Raw().TempFolder()).isEmpty());

    f.ShowImageFile(d_ + "b.jpg", 0, 0, QString());
    ASSERT_TRUE(WaitShown(f));
    EXPECT_EQ(Dominant(CentreColour(f)), 'g');
    EXPECT_TRUE(plindertest::WaitFor([&] { return !QFileInfo::exists("/proc/" + pid); }, plindertest::kWaitLimitMs));
    f.Document().WaitForWorkers();
    QCoreApplication::processEvents();
    EXPECT_TRUE(QDir(f.Raw().TempFolder()).isEmpty());
    EXPECT_EQ(QFileInfo(f.Shown().ShownFile).fileName(), "b.jpg");
    EXPECT_FALSE(Failed());
}

// Which route each setting takes: the preview, or the converter (here one that writes nothing,
// so the file is then read by content); CR3 files never go to the converter.
TEST_F(FrameRaw, TheSettingChoosesTheRoute)
{
    const QString log = t_ + "runs.log";
    WriteScript(t_ + "conv", QStringLiteral("printf '%s\\n' \"$*\" >> '%1'\nexit 1\n").arg(log));
    const struct {
        const char* name;
        int32_t size;
        bool converts, half, fullSizeShown;
        int32_t code;
    } cases[] = {
        {"a.nef", 0, false, false, false, 21}, {"a.nef", 1, true, true, false, 21},
        {"a.nef", 2, true, false, true, 21},   {"a.cr2", 1, true, true, false, 22},
        {"a.cr3", 1, false, false, false, 37}, {"a.cr3", 2, false, false, true, 37},
        {"a.dng", 2, true, false, true, 25},   {"a.crw", 0, false, false, false, 20},
        {"a.crw", 1, true, true, false, 20},
    };
    const QByteArray jpeg = JpegBytes(64, 48, Qt::green, Qt::green);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " size " << c.size);
        QFile::remove(log);
        const QString path = d_ + c.name;
        WriteCameraFile(path, 128, 96, jpeg);
        ScriptedFrame& f = *f_;
        f.Raw().SetConverterPath(t_ + "conv");
        f.Settings->CanonRawViewSize = c.size;
        f.ShowImageFile(path, 0, 0, QString());
        EXPECT_TRUE(frametest::WaitShown(f));
        const QStringList runs = ReadLines(log);
        ASSERT_EQ(runs.size(), c.converts ? 1 : 0);
        if (c.converts) {
            EXPECT_EQ(runs[0].contains(" -h "), c.half) << runs[0].toStdString();
        }
        EXPECT_EQ(f.Shown().FullSizeShown, c.fullSizeShown);
        EXPECT_EQ(f.Shown().FileTypeCode, c.code);
        EXPECT_FALSE(Failed());
        EXPECT_EQ(f.VaruzIr->GetIEBitmap()->Width(), 64);
        EXPECT_EQ(Dominant(CentreColour(f)), 'g');
        EXPECT_TRUE(QDir(f.Raw().TempFolder()).isEmpty());
    }
}

// A converter that works: it gets the options and a copy of the file in a private folder, and
// the TIFF it writes beside that copy is what the frame shows.
TEST_F(FrameRaw, TheConvertersPictureIsShown)
{
    TIEBitmap blueBitmap;
    blueBitmap.Allocate(96, 64, ie24BGR);
    blueBitmap.Fill(double(0xFF0000));  // blue: red is the low byte
    {
        TVaruzIrIO io(&blueBitmap);
        io.SaveToFileTIFF(QFile::encodeName(t_ + "converted.tif").toStdString());
        ASSERT_FALSE(io.Aborting);
    }
    WriteScript(t_ + "conv", QStringLiteral("printf '%s\\n' \"$@\" > '%1args'\n"
                                            "for a; do last=$a; done\n"
                                            "stat -c %a \"$(dirname \"$last\")\" > '%1mode'\n"
                                            "cmp -s \"$last\" '%2' && cp '%1converted.tif' \"${last%.raw}.tiff\"\n")
                                 .arg(t_, d_ + "a.nef"));
    WriteCameraFile(d_ + "a.nef", 128, 96, JpegBytes(64, 48, Qt::green, Qt::green));
    ScriptedFrame& f = *f_;
    f.Raw().SetConverterPath(t_ + "conv");
    TProgramSettings& s = *f.Settings;
    s.CanonRawViewSize = 1;
    s.RawCameraWhite = true;
    s.RawAutoWhite = false;
    s.RawBrightness = 1200;
    s.RawQuick = false;
    const bool cms = IEColorManagementOn;
    f.ShowImageFile(d_ + "a.nef", 0, 0, QString());
    EXPECT_TRUE(frametest::WaitShown(f));
    EXPECT_EQ(IEColorManagementOn, cms);

    const QStringList args = ReadLines(t_ + "args");
    ASSERT_EQ(args.size(), 8);
    EXPECT_EQ(args.mid(0, 7).join(' '), "-T -w -b 1.20 -q 3 -h");
    EXPECT_EQ(QFileInfo(args[7]).fileName(), "KVIV357.raw");
    EXPECT_NE(QFileInfo(args[7]).absolutePath() + "/", f.Raw().TempFolder());
    EXPECT_EQ(ReadLines(t_ + "mode"), QStringList{"700"});
    EXPECT_TRUE(QDir(f.Raw().TempFolder()).isEmpty());

    EXPECT_FALSE(Failed());
    EXPECT_EQ(f.VaruzIr->GetIEBitmap()->Width(), 96);
    EXPECT_EQ(Dominant(CentreColour(f)), 'b');
    EXPECT_EQ(f.Shown().FileTypeCode, 21);
    EXPECT_FALSE(f.Shown().FullSizeShown);
}

// The converter's picture is managed from its embedded profile when the RAW settings ask for it,
// even with the program's colour management off, and the program's switch stays as it was.
TEST_F(FrameRaw, TheConvertersProfileIsConvertedWithColourManagementOff)
{
    const std::filesystem::path colourPlugin = std::filesystem::path(PLINDER_BIN_DIR) / "kvplugin04.so";
    QFile profileFile(QStringLiteral("/usr/share/color/icc/compatibleWithAdobeRGB1998.icc"));
    if (!std::filesystem::exists(colourPlugin) || !profileFile.open(QIODevice::ReadOnly))
        GTEST_SKIP() << "needs kvplugin04.so and the test profile";
    const QByteArray adobe = profileFile.readAll();
    std::filesystem::copy_file(colourPlugin, std::filesystem::path(IEJpegPluginFolder) / "kvplugin04.so");
    // An earlier test of this process may have found no colour plug-in: that answer is kept.
    UnloadColorPlugin();
    ASSERT_TRUE(LoadColorPlugin("4"));
    IEColorManagementOn = false;

    // What the colour library itself makes of a red of 100 from the profile to sRGB.
    uint8_t expected[3] = {};
    {
        TcmsHandle from = IECms.cmsOpenProfileFromMem(adobe.constData(), uint32_t(adobe.size()));
        TcmsHandle srgb = IECms.cmsCreate_sRGBProfile();
        TcmsHandle t = IECms.cmsCreateTransform(from, IECmsTypeBGR8, srgb, IECmsTypeBGR8, IECmsPerceptual, 0);
        const uint8_t in[3] = {0, 0, 100};
        IECms.cmsDoTransform(t, in, expected, 1);
        IECms.cmsDeleteTransform(t);
        IECms.cmsCloseProfile(srgb);
        IECms.cmsCloseProfile(from);
    }
    ASSERT_NE(int(expected[2]), 100);

    TIEBitmap red;
    red.Allocate(96, 64, ie24BGR);
    red.Fill(double(0x000064));
    {
        TVaruzIrIO io(&red);
        io.Params().GetInputICC()->LoadFromBuffer(adobe.constData(), int32_t(adobe.size()));
        io.SaveToFileTIFF(QFile::encodeName(t_ + "converted.tif").toStdString());
        ASSERT_FALSE(io.Aborting);
    }
    WriteScript(t_ + "conv", QStringLiteral("for a; do last=$a; done\n"
                                            "cp '%1converted.tif' \"${last%.raw}.tiff\"\n")
                                 .arg(t_));
    WriteCameraFile(d_ + "a.nef", 128, 96, JpegBytes(64, 48, Qt::green, Qt::green));
    ScriptedFrame& f = *f_;
    f.Raw().SetConverterPath(t_ + "conv");
    f.Settings->CanonRawViewSize = 1;
    f.Settings->RawQuick = false;
    f.ShowImageFile(d_ + "a.nef", 0, 0, QString());
    EXPECT_TRUE(frametest::WaitShown(f));
    EXPECT_FALSE(IEColorManagementOn);
    ASSERT_EQ(f.VaruzIr->GetIEBitmap()->Width(), 96);
    const auto* px = static_cast<const uint8_t*>(f.VaruzIr->GetIEBitmap()->Scanline(32));
    EXPECT_EQ(int(px[2]), int(expected[2]));
    EXPECT_EQ(int(px[1]), int(expected[1]));
    EXPECT_EQ(int(px[0]), int(expected[0]));
    f_.reset();
    UnloadColorPlugin();
    IEColorManagementOn = false;
}

// A converter that is missing, fails, writes nothing or hangs gives way to the file's content;
// when that cannot be read either, the frame says so, and nothing is left in the temp folder.
TEST_F(FrameRaw, AFailingConverterEndsCleanly)
{
    WriteScript(t_ + "fails", "exit 3\n");
    WriteScript(t_ + "silent", "exit 0\n");
    WriteScript(t_ + "hangs", "exec sleep 30\n");
    QStringList converters{t_ + "missing", t_ + "fails", t_ + "silent", t_ + "hangs"};
    if (QFileInfo(QStringLiteral("/usr/bin/dcraw")).isExecutable())
        converters << QStringLiteral("/usr/bin/dcraw");
    WriteBytes(d_ + "bad.nef", QByteArray(4096, 'x'));
    WriteCameraFile(d_ + "good.nef", 128, 96, JpegBytes(64, 48, Qt::green, Qt::green));
    ScriptedFrame& f = *f_;
    f.Settings->CanonRawViewSize = 2;
    f.Raw().SetConverterTimeoutMs(300);
    for (const QString& conv : converters) {
        SCOPED_TRACE(conv.toStdString());
        f.Raw().SetConverterPath(conv);
        f.ShowImageFile(d_ + "bad.nef", 0, 0, QString());
        EXPECT_TRUE(frametest::WaitShown(f));
        EXPECT_TRUE(Failed());
        EXPECT_EQ(f.Message()->text(), "Failed to read the file.");
        EXPECT_TRUE(f.VaruzIr->IsEmpty());
        EXPECT_EQ(f.Shown().FileTypeCode, 21);
        EXPECT_TRUE(QDir(f.Raw().TempFolder()).isEmpty());

        f.ShowImageFile(d_ + "good.nef", 0, 0, QString());
        EXPECT_TRUE(frametest::WaitShown(f));
        EXPECT_FALSE(Failed());
        EXPECT_EQ(Dominant(CentreColour(f)), 'g');
    }
}

// A Canon CIFF file shows the JPEG embedded in its heap.
TEST_F(FrameRaw, ACrwFileShowsItsEmbeddedJpeg)
{
    const QByteArray jpeg = JpegBytes(80, 60, Qt::blue, Qt::blue);
    auto le = [](uint32_t v, int n) {
        QByteArray b;
        for (int i = 0; i < n; ++i)
            b.append(char((v >> (8 * i)) & 0xFF));
        return b;
    };
    QByteArray file = "II" + le(26, 4) + "HEAPCCDR" + QByteArray(12, '\0');
    file += jpeg + le(1, 2) + le(0x2007, 2) + le(uint32_t(jpeg.size()), 4) + le(0, 4) + le(uint32_t(jpeg.size()), 4);
    WriteBytes(d_ + "a.crw", file);
    ScriptedFrame& f = *f_;
    f.Settings->CanonRawViewSize = 0;
    f.ShowImageFile(d_ + "a.crw", 0, 0, QString());
    EXPECT_TRUE(frametest::WaitShown(f));
    EXPECT_FALSE(Failed());
    EXPECT_EQ(f.VaruzIr->GetIEBitmap()->Width(), 80);
    EXPECT_EQ(Dominant(CentreColour(f)), 'b');
    EXPECT_EQ(f.Shown().FileTypeCode, 20);
    EXPECT_EQ(f.Shown().FileTypeText, "Canon RAW Image");
    EXPECT_EQ(f.VaruzIr->GetIO()->Params().EXIF_ORIENTATION, 1);
    EXPECT_FALSE(f.Shown().FullSizeShown);
}

// A CR2 file's own preview (its first TIFF page) read for the preview setting is turned upright
// by its orientation, which then reads 1.
TEST_F(FrameRaw, ACr2PreviewIsTurnedUpright)
{
    if (!QFileInfo(QStringLiteral("/usr/bin/tiffset")).isExecutable())
        GTEST_SKIP() << "tiffset is not installed";
    for (const int32_t orientation : {6, 8}) {
        SCOPED_TRACE(orientation);
        TIEBitmap stored;
        stored.Allocate(60, 40, ie24BGR);
        stored.FillRect(0, 0, 59, 19, double(0x0000FF));   // red on top
        stored.FillRect(0, 20, 59, 39, double(0xFF0000));  // blue below
        const QString path = d_ + "a.cr2";
        {
            TVaruzIrIO io(&stored);
            io.SaveToFileTIFF(FsPath(path));
            ASSERT_FALSE(io.Aborting);
        }
        ASSERT_EQ(QProcess::execute(QStringLiteral("/usr/bin/tiffset"),
                                    {"-s", "274", QString::number(orientation), path}),
                  0);
        ScriptedFrame& f = *f_;
        f.Settings->CanonRawViewSize = 0;
        f.VaruzIr->GetIO()->Params().TiffAutoUpright = true;
        f.Raw().LoadCr2Raw(f.VaruzIr, path);
        TIEBitmap* b = f.VaruzIr->GetIEBitmap();
        ASSERT_EQ(b->Width(), 40);
        ASSERT_EQ(b->Height(), 60);
        const TRGB* left = b->PixelRGBAddress(5, 30);
        const TRGB* right = b->PixelRGBAddress(34, 30);
        // A quarter turn clockwise (6) brings the top to the right, anticlockwise (8) to the left.
        EXPECT_EQ(Dominant(QColor(left->r, left->g, left->b)), orientation == 6 ? 'b' : 'r');
        EXPECT_EQ(Dominant(QColor(right->r, right->g, right->b)), orientation == 6 ? 'r' : 'b');
        EXPECT_EQ(f.VaruzIr->GetIO()->Params().EXIF_ORIENTATION, 1);
    }
}

// Without the RAW plug-in library nothing decodes a camera file: the frame reports it.
TEST_F(FrameRaw, WithoutThePluginARawFileCannotBeRead)
{
    f_.reset();
    IEUnloadPlugins();
    std::filesystem::remove(std::filesystem::path(IEJpegPluginFolder) / "kvplugin01.so");
    WriteCameraFile(d_ + "a.nef", 128, 96, JpegBytes(64, 48, Qt::green, Qt::green));
    ScriptedFrame f;
    f.resize(800, 600);
    f.show();
    f.ShowImageFile(d_ + "a.nef", 0, 0, QString());
    EXPECT_TRUE(frametest::WaitShown(f));
    EXPECT_TRUE(f.Shown().LoadFailed);
    EXPECT_TRUE(f.VaruzIr->IsEmpty());
    EXPECT_EQ(f.Shown().FileTypeCode, 21);
}

// Real camera files of the corpus through the project's RAW plug-in: the embedded JPEG is shown
// at the size the independent tool reports.
TEST(FrameRawCorpus, TheEmbeddedJpegOfACameraFileIsShown)
{
    const auto plugin = std::filesystem::path(PLINDER_BIN_DIR) / "kvplugin01.so";
    if (!std::filesystem::exists(plugin))
        GTEST_SKIP() << "the RAW plug-in is not built";
    if (!QFileInfo(QStringLiteral("/usr/bin/exiftool")).isExecutable())
        GTEST_SKIP() << "exiftool is missing";
    EnsureApp();
    plindertest::TTempDir dir("rawcorpus");
    const std::string savedFolder = IEJpegPluginFolder;
    IEJpegPluginFolder = PLINDER_BIN_DIR;
    IEUnloadPlugins();
    const struct {
        const char* file;
        const char* tag;
        const char* text;
    } cases[] = {
        {"Panasonic.rw2", "-JpgFromRaw", "Panasonic RAW Image"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const QString file = QStringLiteral(PLINDER_CORPUS_DIR "/exiftool-t-images/") + c.file;
        if (!QFileInfo::exists(file))
            continue;
        QProcess tool;
        tool.start(QStringLiteral("/usr/bin/exiftool"), {QStringLiteral("-b"), QString::fromUtf8(c.tag), file});
        ASSERT_TRUE(tool.waitForFinished(plindertest::kWaitLimitMs));
        const QImage expected = QImage::fromData(tool.readAllStandardOutput(), "JPEG");
        ASSERT_FALSE(expected.isNull());

        ScriptedFrame f;
        f.resize(800, 600);
        f.show();
        f.Settings->RawShowRawTips = false;
        const QString copy = QString::fromStdString((dir.path / c.file).string());
        ASSERT_TRUE(QFile::copy(file, copy));
        f.ShowImageFile(copy, 0, 0, QString());
        EXPECT_TRUE(frametest::WaitShown(f));
        ASSERT_TRUE(frametest::FinishFullSize(f));
        EXPECT_FALSE(f.Shown().LoadFailed);
        EXPECT_EQ(f.Shown().FileTypeText, c.text);
        TIEBitmap* b = f.VaruzIr->GetIEBitmap();
        EXPECT_EQ(std::max(b->Width(), b->Height()), std::max(expected.width(), expected.height()));
        EXPECT_EQ(std::min(b->Width(), b->Height()), std::min(expected.width(), expected.height()));
    }
    IEUnloadPlugins();
    IEJpegPluginFolder = savedFolder;
    IEFinalizeIOUnit();
    IEInitializeIOUnit();
}

// A camera file inside an archive takes the RAW route from the member's bytes, on the worker: the
// embedded preview shown reduced and then at full size, the kind's code, nothing written beside it.
TEST_F(FrameRaw, ArchiveMembersTakeTheRawRoute)
{
    WriteCameraFile(t_ + "a.nef", 6000, 4500, JpegBytes(4000, 3000, Qt::red, Qt::blue));
    QProcess zip;
    zip.start("zip", {"-q", "-0", "-j", d_ + "raw.zip", t_ + "a.nef"});
    if (!zip.waitForFinished(plindertest::kWaitLimitMs) || zip.exitCode() != 0)
        GTEST_SKIP() << "no zip tool";
    ScriptedFrame& f = *f_;
    f.Settings->ZipLastFile = false;
    f.Settings->CanonRawViewSize = 0;
    {
        // The member is decoded on the worker: the archive is open while its decode is held.
        LoadGate gate(f, "a.nef");
        ASSERT_TRUE(f.Archives().OpenArchive(d_ + "raw.zip"));
        EXPECT_TRUE(f.ArchiveMode());
        EXPECT_TRUE(plindertest::WaitFor([&] { return gate.Waiting(); }));
        EXPECT_TRUE(f.Document().Loading());
        gate.Open();
        EXPECT_TRUE(frametest::WaitShown(f));
    }
    EXPECT_EQ(f.Shown().FileTypeCode, 21);
    TIEBitmap* b = f.VaruzIr->GetIEBitmap();
    EXPECT_LT(b->Width(), 4000);
    EXPECT_EQ(b->Width() * 3, b->Height() * 4);
    EXPECT_EQ(f.Prefetch().OriginalWidth(), 4000);
    EXPECT_FALSE(f.Shown().FullSizeShown);
    ASSERT_TRUE(f.Prefetch().DeferredStream());
    ASSERT_TRUE(FinishFullSize(f));
    EXPECT_EQ(b->Width(), 4000);
    EXPECT_EQ(b->Height(), 3000);
    const TRGB* px = b->PixelRGBAddress(3000, 1500);
    EXPECT_GT(px->b, 200);
    EXPECT_LT(px->r, 60);
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), QStringList{"raw.zip"});

    // The external converter reads a copy of the member's bytes.
    WriteScript(t_ + "conv.sh", "cp \"$(eval echo \\${$#})\" " + t_ + "seen.raw\nexit 1\n");
    f.Raw().SetConverterPath(t_ + "conv.sh");
    f.Settings->CanonRawViewSize = 1;
    f.Walk().ReloadCurrentImage();
    EXPECT_TRUE(frametest::WaitShown(f));
    QFile seen(t_ + "seen.raw");
    ASSERT_TRUE(seen.open(QIODevice::ReadOnly));
    QFile original(t_ + "a.nef");
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    EXPECT_EQ(seen.readAll(), original.readAll());
    EXPECT_EQ(f.Shown().FileTypeCode, 21);

    // A worker's request made here holds its own copy of the member's bytes: what the archive
    // does with its bytes afterwards does not reach the decode.
    f.Settings->CanonRawViewSize = 0;
    TPictureLoadRequest request;
    request.path = f.Shown().CurrentFile;
    request.params = std::make_shared<TIOParamsVals>();
    request.raw = f.Raw().MakeRawRequest(request.path, 21, QString());
    ASSERT_TRUE(f.Archives().ArchiveRawStream());
    f.Archives().ArchiveRawStream()->Clear();
    const std::atomic<bool> abort{false};
    const TPictureLoadResult r = TPictureDocument::Decode(request, abort);
    ASSERT_FALSE(r.Failed());
    EXPECT_LT(r.picture->Width(), 4000);
    ASSERT_TRUE(r.raw);
    EXPECT_EQ(r.raw->originalWidth, 4000);
    EXPECT_EQ(r.params->FILETYPE, 21);
}

}  // namespace frame_raw_test

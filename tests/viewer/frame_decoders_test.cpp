// The frame's small decoders: registration of the RAW plug-in library, the copy of camera EXIF
// fields between parameter records, and the first-frame GIF fallback through the system codec.
#include <gtest/gtest.h>

#include <QProcess>

#include <filesystem>
#include <numeric>

#include "codecs/JpegPlugin.h"
#include "frame_support.h"
#include "imaging/IESystemCodec.h"
#include "imaging/TIOParamsVals.h"
#include "io/IEFormats.h"
#include "platform/qt/QtSystemCodec.h"
#include "support/files.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/wait_limit.h"
#include "codecs/AnimatedGifImage.h"
#include "platform/core/Streams.h"
#include "viewer/loading/AnimatedGifDecode.h"
#include "viewer/loading/ExifFieldCopy.h"
#include "viewer/loading/CameraRawLoader.h"
#include "viewer/loading/FallbackDecoders.h"

namespace frame_decoders_test {

using namespace frametest;

namespace {

// Points the plug-in folder at a private folder for the scope and gives the I/O unit a fresh
// registry afterwards (the probe removes the built-in RAW record).
class PluginFolderScope {
public:
    PluginFolderScope() { IEJpegPluginFolder = dir.Path().string(); }
    ~PluginFolderScope()
    {
        IEJpegPluginFolder = saved_;
        IEFinalizeIOUnit();
        IEInitializeIOUnit();
    }
    plindertest::TTempDir dir{"rawplugin"};

private:
    std::string saved_ = IEJpegPluginFolder;
};

// Where a GIF's first frame keeps its LZW code size byte, and where its data end (after their
// terminator); -1 when the GIF holds no whole frame.
struct FirstFrame {
    qsizetype codeSize = -1;
    qsizetype end = -1;
};

FirstFrame FirstFrameOf(const QByteArray& gif)
{
    auto at = [&](qsizetype i) { return i < gif.size() ? uchar(gif[i]) : 0; };
    auto skipBlocks = [&](qsizetype i) {
        while (i < gif.size() && at(i) != 0)
            i += at(i) + 1;
        return i + 1;
    };
    qsizetype i = 13 + ((at(10) & 0x80) ? 3 * (2 << (at(10) & 7)) : 0);
    while (i < gif.size() && at(i) == 0x21)
        i = skipBlocks(i + 2);
    if (at(i) != 0x2C)
        return {};
    const qsizetype codeSize = i + 10 + ((at(i + 9) & 0x80) ? 3 * (2 << (at(i + 9) & 7)) : 0);
    const qsizetype end = skipBlocks(codeSize + 1);
    return end <= gif.size() ? FirstFrame{codeSize, end} : FirstFrame{};
}

// An animation of noise frames from ImageMagick whose first frame's LZW code size byte says 12,
// which no GIF may hold: the still reader decodes no frame of it. Empty without ImageMagick.
QByteArray WriteDamagedGif(const QString& path, int frames)
{
    QStringList args{"-delay", "5", "-size", "64x48"};
    for (int i = 0; i < frames; ++i)
        args << "plasma:";
    // No dithering: ImageMagick's fills a 128 MB table for each frame (seconds under load).
    args << "+dither" << "-colors" << "256" << path;
    if (QProcess::execute(QString::fromStdString(plindertest::kConvert.string()), args) != 0)
        return {};
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite))
        return {};
    QByteArray bytes = f.readAll();
    const qsizetype codeSize = FirstFrameOf(bytes).codeSize;
    if (codeSize < 0)
        return {};
    bytes[codeSize] = char(12);
    f.seek(0);
    f.write(bytes);
    return bytes;
}

}  // namespace

TEST(FrameRawPlugin, MissingLibraryLeavesTheBuiltInRawFormat)
{
    EnsureApp();
    PluginFolderScope scope;
    IEUnloadPlugins();
    ScriptedFrame f;
    EXPECT_FALSE(f.Raw().ProbeRawPlugin());
    EXPECT_FALSE(f.Raw().RawPluginLoaded());
    ASSERT_NE(IEFindFormatById(ioRAW), nullptr);
    EXPECT_TRUE(IEFindFormatById(ioRAW)->InternalFormat);
    EXPECT_EQ(IEPluginRecordCount(), 0);
    EXPECT_TRUE(f.Raw().TempFolder().endsWith(QLatin1Char('/')));
}

TEST(FrameRawPlugin, PresentLibraryReplacesTheBuiltInRawFormatOnce)
{
    const auto plugin = std::filesystem::path(PLINDER_BIN_DIR) / "iextestplugin.so";
    if (!std::filesystem::exists(plugin))
        GTEST_SKIP() << "the test plug-in is not built";
    EnsureApp();
    PluginFolderScope scope;
    IEUnloadPlugins();
    std::filesystem::copy_file(plugin, scope.dir / "kvplugin01.so");
    ScriptedFrame f;
    ASSERT_TRUE(f.Raw().ProbeRawPlugin());
    EXPECT_TRUE(f.Raw().RawPluginLoaded());
    EXPECT_EQ(IEFindFormatById(ioRAW), nullptr);
    ASSERT_NE(IEFindFormatById(ioPluginFirst), nullptr);
    const int32_t records = IEPluginRecordCount();
    EXPECT_TRUE(f.Raw().ProbeRawPlugin());  // registered once only
    EXPECT_EQ(IEPluginRecordCount(), records);
    IEUnloadPlugins();
}

TEST(FrameCopyExifFields, CopiesTheCameraFieldsAndLeavesTheExcludedOnes)
{
    struct Field {
        const char* keyword;
        const char* value;
        bool copied;
    };
    const Field fields[] = {
        {"EXIF_HASEXIF", "TRUE", true},          {"EXIF_IMAGEDESCRIPTION", "desc", true},
        {"EXIF_MAKE", "Make", true},             {"EXIF_MODEL", "Model", true},
        {"EXIF_XRESOLUTION", "150", true},       {"EXIF_YRESOLUTION", "240", true},
        {"EXIF_RESOLUTIONUNIT", "3", true},      {"EXIF_SOFTWARE", "soft", true},
        {"EXIF_DATETIME", "2020:01:02 03:04:05", true}, {"EXIF_COPYRIGHT", "(c)", true},
        {"EXIF_EXPOSURETIME", "0.5", true},      {"EXIF_FNUMBER", "2.8", true},
        {"EXIF_EXPOSUREPROGRAM", "2", true},     {"EXIF_EXIFVERSION", "0230", true},
        {"EXIF_DATETIMEORIGINAL", "2019:05:06 07:08:09", true},
        {"EXIF_DATETIMEDIGITIZED", "2019:05:06 07:08:10", true},
        {"EXIF_COMPRESSEDBITSPERPIXEL", "4", true}, {"EXIF_SHUTTERSPEEDVALUE", "6.5", true},
        {"EXIF_APERTUREVALUE", "3.5", true},     {"EXIF_BRIGHTNESSVALUE", "1.5", true},
        {"EXIF_EXPOSUREBIASVALUE", "-0.5", true}, {"EXIF_MAXAPERTUREVALUE", "2.5", true},
        {"EXIF_SUBJECTDISTANCE", "12.5", true},  {"EXIF_METERINGMODE", "5", true},
        {"EXIF_LIGHTSOURCE", "4", true},         {"EXIF_FLASH", "9", true},
        {"EXIF_FOCALLENGTH", "35", true},        {"EXIF_SUBSECTIME", "12", true},
        {"EXIF_SUBSECTIMEORIGINAL", "34", true}, {"EXIF_SUBSECTIMEDIGITIZED", "56", true},
        {"EXIF_FLASHPIXVERSION", "0100", true},  {"EXIF_FOCALPLANEXRESOLUTION", "3000", true},
        {"EXIF_FOCALPLANEYRESOLUTION", "2000", true}, {"EXIF_FOCALPLANERESOLUTIONUNIT", "2", true},
        {"EXIF_EXPOSUREINDEX", "100", true},     {"EXIF_SENSINGMETHOD", "2", true},
        {"EXIF_FILESOURCE", "3", true},          {"EXIF_SCENETYPE", "1", true},
        {"EXIF_USERCOMMENT", "comment", true},   {"EXIF_USERCOMMENTCODE", "ASCII", true},
        {"EXIF_ORIENTATION", "6", false},        {"EXIF_GPSLatitudeRef", "N", false},
        {"EXIF_GPSLatitudeDegrees", "45", false}, {"EXIF_GPSLongitudeRef", "E", false},
        {"EXIF_GPSLongitudeSeconds", "12.5", false}, {"EXIF_COLORSPACE", "1", false},
        {"EXIF_EXIFIMAGEWIDTH", "4000", false},  {"EXIF_EXIFIMAGEHEIGHT", "3000", false},
        {"EXIF_RELATEDSOUNDFILE", "a.wav", false}, {"EXIF_FocalLengthIn35mmFilm", "50", false},
    };
    TIOParamsVals source, dest, fresh;
    for (const Field& f : fields)
        source.SetParamByKeyword(f.keyword, f.value);
    source.EXIF_Artist = "Artist";
    source.SetEXIF_ISOSpeedRatings(0, 200);
    source.SetEXIF_ISOSpeedRatings(1, 400);

    CopyExifFields(source, dest);
    for (const Field& f : fields) {
        ASSERT_NE(source.GetParamByKeyword(f.keyword), fresh.GetParamByKeyword(f.keyword)) << f.keyword;
        const std::string expected = (f.copied ? source : fresh).GetParamByKeyword(f.keyword);
        EXPECT_EQ(dest.GetParamByKeyword(f.keyword), expected) << f.keyword;
    }
    EXPECT_EQ(dest.EXIF_Artist, "Artist");
    EXPECT_EQ(dest.GetEXIF_ISOSpeedRatings(0), 200);
    EXPECT_EQ(dest.GetEXIF_ISOSpeedRatings(1), 400);
    // The resolutions go through their setters, which keep the record's DPI with them.
    EXPECT_EQ(dest.DPIX, 150);
    EXPECT_EQ(dest.DPIY, 240);
}

TEST(FrameGifFallback, FrameIndexIsClampedIntoTheFileAndCountsReturned)
{
    if (!plindertest::HaveConvert())
        GTEST_SKIP() << "ImageMagick is not installed";
    EnsureApp();
    plindertest::TTempDir dir("gifframes");
    const QString gif = QString::fromStdString((dir / "three.gif").string());
    // No dithering: ImageMagick's fills a 128 MB table for each frame (seconds under load), and
    // solid frames come out the same without it.
    ASSERT_EQ(QProcess::execute(QString::fromStdString(plindertest::kConvert.string()),
                                {"-size", "16x12", "xc:red", "xc:lime", "xc:blue", "+dither", "-colors", "256", gif}),
              0);
    TIESystemCodecBackend* const saved = IEGetSystemCodec();
    IERegisterQtSystemCodec();
    ScriptedFrame f;
    struct Case {
        int32_t index;
        char colour;
    };
    for (const Case c : {Case{5, 'b'}, Case{-3, 'r'}, Case{1, 'g'}}) {
        TIEBitmap bitmap;
        TIOParamsVals params;
        EXPECT_EQ(LoadGifFrameWic(gif, &bitmap, c.index, params), 3) << c.index;
        ASSERT_EQ(bitmap.Width(), 16);
        EXPECT_EQ(params.GIF_IMAGECOUNT, 3);
        TIEBitmap rgb;
        rgb.Assign(&bitmap);
        rgb.SetPixelFormat(ie24BGR);
        const TRGB* p = rgb.PixelRGBAddress(8, 6);
        EXPECT_EQ(Dominant(QColor(p->r, p->g, p->b)), c.colour) << c.index;
    }
    TIEBitmap bitmap;
    TIOParamsVals params;
    EXPECT_EQ(LoadGifFrameWic(gif + "-missing", &bitmap, 0, params), 0);
    // A read that nobody waits for any more gives nothing.
    const std::atomic<bool> stop{true};
    EXPECT_EQ(LoadGifFrameWic(gif, &bitmap, 0, params, &stop), 0);

    // Without a system codec the picture becomes an empty 1 x 1 stand-in.
    IESetSystemCodec(nullptr);
    EXPECT_EQ(LoadGifFrameWic(gif, &bitmap, 0, params), 1);
    EXPECT_EQ(bitmap.Width(), 1);
    EXPECT_EQ(bitmap.Height(), 1);
    IESetSystemCodec(saved);
}

// GIFs whose first frame the still reader refuses go to the system codec with that frame only,
// not the whole file: one that no reader can make anything of says that the file cannot be
// read, being damaged; one that other readers read (gifsicle's) plays.
TEST(FrameGifFallback, AGifTheStillReaderRefusesIsHandedOnWithItsFirstFrameOnly)
{
    if (!plindertest::HaveConvert())
        GTEST_SKIP() << "ImageMagick is not installed";
    EnsureApp();
    plindertest::TTempDir dir("stillrefused");
    const QString damaged = QString::fromStdString((dir / "damaged.gif").string());
    const QString gradients = QString::fromStdString((dir / "gradients.gif").string());
    ASSERT_FALSE(WriteDamagedGif(damaged, 12).isEmpty());
    if (!MakeGradientAnimation(gradients, 3))
        GTEST_SKIP() << "gifsicle is not installed";
    struct Case {
        const QString* path;
        bool plays;
    };
    for (const Case& c : {Case{&damaged, false}, Case{&gradients, true}}) {
        SCOPED_TRACE(c.path->toStdString());
        QFile file(*c.path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        const qsizetype firstFrameEnd = FirstFrameOf(bytes).end;
        ASSERT_GT(firstFrameEnd, 0);
        ASSERT_LT(firstFrameEnd, bytes.size() / 3);
        RecordingSystemCodec codec;
        ScriptedFrame f;
        f.resize(400, 300);
        f.show();
        ASSERT_TRUE(f.OpenImageFile(*c.path));
        ASSERT_TRUE(WaitShown(f));
        // The first frame and a trailer at most.
        for (const int64_t handed : codec.Handed())
            EXPECT_LE(handed, firstFrameEnd + 1);
        EXPECT_EQ(f.Shown().LoadFailed, !c.plays);
        EXPECT_EQ(f.Message()->isHidden(), c.plays);
        if (c.plays) {
            EXPECT_EQ(codec.Handed().size(), 1u);
            EXPECT_EQ(f.Gif().PlayingGif(), *c.path);
            EXPECT_TRUE(plindertest::WaitFor([&] { return f.GifPicture()->ActiveFrame() >= 1; }));
        } else {
            EXPECT_TRUE(f.VaruzIr->IsEmpty());
            EXPECT_EQ(f.Message()->text(), QStringLiteral("Failed to read the file.\n\nThe file is damaged."));
        }
    }
}

// The worker's opening of an animation: it composes the first picture, and the source gives every
// frame ImageMagick wrote after it. A file or member cut short plays the frames before the cut,
// and the log names the cut; a read asked to stop gives nothing.
TEST(FrameAnimationRead, WholeCutShortAndStopped)
{
    plindertest::TTempDir dir("animation");
    const QString gif = QString::fromStdString((dir / "three.gif").string());
    if (!MakeAnimatedGif(gif, {"red", "lime", "blue"}, 16, 12))
        GTEST_SKIP() << "ImageMagick is not installed";
    QProcess identify;
    identify.start(QStringLiteral("identify"), {QStringLiteral("-format"), QStringLiteral("%s\n"), gif});
    ASSERT_TRUE(identify.waitForFinished(plindertest::kWaitLimitMs));
    const int frames = QString::fromLatin1(identify.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts).size();
    ASSERT_EQ(frames, 3);
    QFile f(gif);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray whole = f.readAll();
    // Into the last frame's image descriptor, which follows its 8-byte graphic control block.
    const qsizetype lastControl = whole.lastIndexOf(QByteArray("\x21\xF9\x04", 3));
    ASSERT_GT(lastControl, 0);
    const QByteArray cut = whole.left(lastControl + 8 + 5);
    const std::filesystem::path cutFile = dir.Write("cut.gif", cut.toStdString());

    struct Case {
        const char* what;
        bool member;
        const QByteArray* bytes;
        bool stop;
        int frames;  // 0: nothing
    };
    const Case cases[] = {
        {"whole file", false, &whole, false, frames}, {"file cut short", false, &cut, false, frames - 1},
        {"whole member", true, &whole, false, frames}, {"member cut short", true, &cut, false, frames - 1},
        {"file asked to stop", false, &whole, true, 0}, {"member asked to stop", true, &whole, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::atomic<bool> abort{c.stop};
        std::shared_ptr<TGifAnimation> animation;
        if (c.member) {
            auto member = std::make_shared<TMemoryStream>();
            member->WriteBuffer(c.bytes->constData(), c.bytes->size());
            member->SetPosition(5);
            animation = DecodeAnimatedGifFromStream(member, "member.gif", abort);
        } else {
            animation = DecodeAnimatedGif(c.bytes == &whole ? std::filesystem::path(gif.toStdString()) : cutFile, abort);
        }
        if (c.frames == 0) {
            EXPECT_EQ(animation, nullptr);
            continue;
        }
        ASSERT_NE(animation, nullptr);
        EXPECT_EQ(animation->first.index, 0);
        EXPECT_EQ(animation->first.canvas.Width, 16);
        EXPECT_EQ(animation->source->Image().AnimationOptions, 223);
        // One round of the source's pictures: the frames in order, then the first again.
        std::vector<int32_t> order{animation->first.index};
        TGIFComposedFrame next;
        while (animation->source->Next(next) && next.index != 0)
            order.push_back(next.index);
        std::vector<int32_t> expected(size_t(c.frames));
        std::iota(expected.begin(), expected.end(), 0);
        EXPECT_EQ(order, expected);
        if (c.bytes == &cut)
            EXPECT_NE(animation->source->Error().find("the file ends inside an image descriptor"), std::string::npos)
                << animation->source->Error();
        else
            EXPECT_EQ(animation->source->Error(), "");
    }

    // Cut before its first frame could be read: nothing plays, and the log names the file and
    // the cause.
    const qsizetype firstDescriptor = whole.indexOf('\x2C', whole.indexOf(QByteArray("\x21\xF9\x04", 3)) + 8);
    ASSERT_GT(firstDescriptor, 0);
    const std::filesystem::path early = dir.Write("early.gif", whole.left(firstDescriptor + 4).toStdString());
    plindertest::LogCapture log;
    EXPECT_EQ(DecodeAnimatedGif(early, std::atomic<bool>{false}), nullptr);
    EXPECT_TRUE(log.Has({"plinder.viewer", "animated GIF", QString::fromStdString(early.string()),
                         "the file ends inside an image descriptor"}))
        << log.Lines().join('\n').toStdString();
}

}  // namespace frame_decoders_test

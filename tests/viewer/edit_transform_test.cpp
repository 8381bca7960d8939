// Turning and mirroring: the lossless plug-in against jpegtran of the same file (decoded by
// djpeg), the EXIF fix-ups read back by exiftool, the orientation composed into the operation,
// the refusals, the in-memory turn as one undo step and the crop's block alignment.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "app/LosslessJpegPlugin.h"
#include "app/SharedUtils.h"
#include "frame_support.h"
#include "imaging/TIEBitmapPixels.h"

using namespace frametest;
using plindertest::ReadAll;

namespace {

// The public test pictures; PLINDER_CORPUS points elsewhere when the checkout has none beside it.
const QString kCorpus = qEnvironmentVariable("PLINDER_CORPUS", QStringLiteral(PLINDER_CORPUS_DIR));

QByteArray RunTool(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    return p.exitCode() == 0 ? p.readAllStandardOutput() : QByteArray();
}

// The pixels as djpeg decodes them (no EXIF handling): a PPM or PGM image.
QByteArray Decoded(const QString& jpeg)
{
    return RunTool("djpeg", {"-pnm", jpeg});
}

QByteArray Jpegtran(const QStringList& op, const QString& source)
{
    return RunTool("jpegtran", QStringList(op) << source);
}

QString ExifTag(const QString& file, const QString& tag)
{
    return QString::fromUtf8(RunTool("exiftool", {"-s3", "-n", "-" + tag, file})).trimmed();
}

class LosslessFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureApp();
        ASSERT_TRUE(dir_.isValid());
        d_ = dir_.path() + "/";
        if (!QFileInfo(kCorpus + "/libjpeg-turbo-testimages").isDir())
            GTEST_SKIP() << "needs the public test pictures";
    }
    QString Copy(const QString& corpusPath, const QString& name)
    {
        const QString to = d_ + name;
        QFile::remove(to);
        EXPECT_TRUE(QFile::copy(kCorpus + "/" + corpusPath, to));
        QFile(to).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        return to;
    }
    QTemporaryDir dir_;
    QString d_;
};

}  // namespace

TEST_F(LosslessFiles, EveryOperationEqualsJpegtranOfTheSameFile)
{
    TLosslessJpegPlugin& plugin = LosslessJpegPlugin();
    ASSERT_TRUE(plugin.LoadJpegPlugin()) << plugin.PluginPath().toStdString();
    struct Op {
        int32_t code;
        QStringList jpegtran;
    };
    const Op ops[] = {{ljRotate90, {"-rotate", "90"}},    {ljRotate180, {"-rotate", "180"}},
                      {ljRotate270, {"-rotate", "270"}},  {ljFlipH, {"-flip", "horizontal"}},
                      {ljFlipV, {"-flip", "vertical"}},   {ljTranspose, {"-transpose"}},
                      {ljTransverse, {"-transverse"}},    {ljNone, {}}};
    // Sizes off the block grid (227 x 149), a grey picture, progressive and arithmetic-free
    // baseline files, and a camera file with EXIF.
    const QString files[] = {"libjpeg-turbo-testimages/testorig.jpg", "libjpeg-turbo-testimages/testimgint.jpg",
                             "exif-samples/jpg/Canon_40D.jpg"};
    for (const QString& file : files) {
        const QString src = Copy(file, "src.jpg");
        const QByteArray original = ReadAll(src);
        for (const Op& op : ops) {
            const QString out = d_ + "out.jpg";
            QFile::remove(out);
            ASSERT_TRUE(plugin.LosslessJpegTransform(src, out, op.code, 0, 0, 0, 0, 0, 0)) << file.toStdString();
            QFile ref(d_ + "ref.jpg");
            ref.open(QIODevice::WriteOnly);
            ref.write(Jpegtran(op.jpegtran, src));
            ref.close();
            const QByteArray want = Decoded(ref.fileName());
            ASSERT_FALSE(want.isEmpty());
            EXPECT_EQ(Decoded(out), want) << file.toStdString() << " op " << op.code;
        }
        // The source of a transform into another file stays as it was.
        EXPECT_EQ(ReadAll(src), original);
    }
    // A 12-bit JPEG cannot be rearranged: no result file appears.
    const QString deep = Copy("libjpeg-turbo-testimages/monkey12.jpg", "deep.jpg");
    EXPECT_FALSE(plugin.LosslessJpegTransform(deep, d_ + "deep-out.jpg", ljRotate90, 0, 0, 0, 0, 0, 0));
    EXPECT_FALSE(QFileInfo::exists(d_ + "deep-out.jpg"));
}

TEST_F(LosslessFiles, ResetsTheOrientationAndKeepsTheOtherMetadata)
{
    const QString src = Copy("exif-samples/jpg/orientation/landscape_6.jpg", "l6.jpg");
    const QStringList tags{"-Orientation", "-ImageWidth", "-ImageHeight", "-ExifImageWidth", "-ExifImageHeight",
                           "-XResolution", "-YResolution", "-ResolutionUnit", "-YCbCrPositioning"};
    auto read = [&](const QString& file) {
        return QString::fromUtf8(RunTool("exiftool", QStringList{"-s3", "-n", "-f"} + tags + QStringList{file}).trimmed())
            .split('\n');
    };
    const QStringList before = read(src);
    ASSERT_EQ(before.size(), tags.size());
    ASSERT_EQ(before[0], "6");
    ASSERT_EQ(before[1], before[3]);  // the EXIF size states the stored size
    const QString out = d_ + "out.jpg";
    ASSERT_TRUE(LosslessJpegPlugin().LosslessJpegTransform(src, out, ljRotate90, 0, 0, 0, 0, 0, 0));
    const QStringList after = read(out);
    ASSERT_EQ(after.size(), tags.size());
    EXPECT_EQ(after[0], "1");
    // The stored size and the EXIF size follow the turned picture; the camera's fields stay.
    EXPECT_EQ(after[1], before[2]);
    EXPECT_EQ(after[2], before[1]);
    EXPECT_EQ(after[3], before[4]);
    EXPECT_EQ(after[4], before[3]);
    EXPECT_EQ(after.mid(5), before.mid(5));
}

TEST(LosslessOperation, ComposesTheUsersTurnWithTheFilesOrientation)
{
    struct Case {
        const char* code;
        int32_t orientation;
        int32_t op;
    };
    const Case cases[] = {
        {"L", 1, ljRotate270}, {"R", 1, ljRotate90},  {"H", 1, ljFlipH},      {"V", 1, ljFlipV},
        {"L", 3, ljRotate90},  {"R", 3, ljRotate270}, {"L", 6, ljNone},       {"R", 6, ljRotate180},
        {"L", 8, ljRotate180}, {"R", 8, ljNone},      {"L", 0, ljRotate270},
        // Mirrors of a turned file, and any step on a mirrored one, keep what the user saw.
        {"H", 6, ljTranspose}, {"V", 6, ljTransverse}, {"H", 8, ljTransverse}, {"H", 2, ljNone},
        {"R", 5, ljFlipH},     {"H", 5, ljRotate90},  {"V", 7, ljRotate90},   {"X", 1, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LosslessOperationFor(c.code, c.orientation), c.op) << c.code << " on " << c.orientation;
}

TEST(LosslessOperation, RotateByExifLeavesMirroredOrientationsAlone)
{
    EXPECT_EQ(TLosslessJpegPlugin::RotateByExifOperation(6, 1), 2);
    EXPECT_EQ(TLosslessJpegPlugin::RotateByExifOperation(0, 3), 3);
    EXPECT_EQ(TLosslessJpegPlugin::RotateByExifOperation(8, 1), 0);
    EXPECT_EQ(TLosslessJpegPlugin::RotateByExifOperation(3, 2), 0);
    for (int o : {2, 4, 5, 7})
        EXPECT_EQ(TLosslessJpegPlugin::RotateByExifOperation(o, 1), -1);
    EXPECT_EQ(TLosslessJpegPlugin::RotateByExifOperation(1, 4), -1);
}

TEST_F(LosslessFiles, WithoutThePluginEveryCallFailsAndTriesAgain)
{
    TLosslessJpegPlugin missing(d_ + "nowhere");
    EXPECT_FALSE(missing.LoadJpegPlugin());
    const QString src = Copy("libjpeg-turbo-testimages/testorig.jpg", "a.jpg");
    const QByteArray before = ReadAll(src);
    EXPECT_FALSE(missing.LosslessJpegTransform(src, src, ljRotate90, 0, 0, 0, 0, 0, 0));
    EXPECT_EQ(ReadAll(src), before);
    // The library appearing later is found by the next call.
    QDir().mkpath(d_ + "nowhere");
    ASSERT_TRUE(QFile::copy(LosslessJpegPlugin().PluginPath(), d_ + "nowhere/daruroru02.so"));
    EXPECT_TRUE(missing.LoadJpegPlugin());
}

TEST_F(LosslessFiles, CropGetsTheResolutionIntoTheJfifHeaderAndStartsOnTheBlockGrid)
{
    ScriptedFrame f;
    const QString src = Copy("libjpeg-turbo-testimages/testorig.jpg", "c.jpg");
    const QString out = d_ + "crop.jpg";
    // 100 x 60 shown pixels from (23, 40), printed 2 inches wide: 50 dpi.
    ASSERT_TRUE(f.SaveImageWithParams(src, out, QRect(23, 40, 100, 60), 227, 149, 1, 2.0, 1.2, false, false, 0));
    EXPECT_EQ(QString::fromUtf8(RunTool("identify", {"-format", "%w %h %x", out})).trimmed(), "100 60 50");
    // The crop starts at (16, 32): its pixels are those of jpegtran's crop there.
    QFile ref(d_ + "ref.jpg");
    ref.open(QIODevice::WriteOnly);
    ref.write(Jpegtran({"-crop", "100x60+16+32"}, src));
    ref.close();
    EXPECT_EQ(Decoded(out), Decoded(ref.fileName()));
}

TEST(LosslessCrop, AlignsTheStartToTheBlockGridAndKeepsTheSize)
{
    struct Case {
        QRect shown;
        int w, h, orientation;
        QRect stored;
    };
    const Case cases[] = {
        {QRect(QPoint(23, 0), QPoint(122, 9)), 400, 300, 1, QRect(QPoint(16, 0), QPoint(115, 9))},
        {QRect(QPoint(24, 0), QPoint(123, 9)), 400, 300, 1, QRect(QPoint(32, 0), QPoint(131, 9))},
        // Moving up to 32 would pass the last column: the start goes down to 16 instead.
        {QRect(QPoint(24, 0), QPoint(99, 9)), 100, 300, 1, QRect(QPoint(16, 0), QPoint(91, 9))},
        {QRect(QPoint(40, 0), QPoint(99, 9)), 100, 300, 1, QRect(QPoint(32, 0), QPoint(91, 9))},
        // Orientation 6: the stored picture is the shown one turned back a quarter.
        {QRect(QPoint(0, 0), QPoint(9, 19)), 300, 400, 6, QRect(QPoint(0, 288), QPoint(19, 297))},
        // Orientation 3, near the stored bottom: rounding up would pass the last row.
        {QRect(QPoint(0, 0), QPoint(9, 19)), 300, 400, 3, QRect(QPoint(288, 368), QPoint(297, 387))},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AlignCropToMcu(c.shown, c.w, c.h, c.orientation), c.stored) << c.orientation;
}

TEST_F(LosslessFiles, FrameTurnsTheShownFileReloadsItAndMovesItsDateOn)
{
    ScriptedFrame f;
    f.resize(600, 400);
    f.show();
    const QString src = Copy("exif-samples/jpg/orientation/landscape_6.jpg", "l6.jpg");
    SetFileDateLocal(src, GetFileDateLocal(src) - 1);
    const TDateTime before = GetFileDateLocal(src);
    ASSERT_TRUE(f.OpenImageFile(src));
    // Stored upright, shown turned: landscape on screen.
    EXPECT_GT(f.VaruzIr->GetIEBitmap()->Width(), f.VaruzIr->GetIEBitmap()->Height());
    QFile ref(d_ + "ref.jpg");
    ref.open(QIODevice::WriteOnly);
    ref.write(Jpegtran({"-rotate", "180"}, src));
    ref.close();
    ASSERT_TRUE(f.ApplyLosslessJpegTransform(src, "R"));
    EXPECT_EQ(Decoded(src), Decoded(ref.fileName()));
    EXPECT_EQ(ExifTag(src, "Orientation"), "1");
    EXPECT_NEAR((GetFileDateLocal(src) - before) * 86400.0, 2.592, 0.01);
    // Shown again: a quarter turn right of what was on screen.
    EXPECT_LT(f.VaruzIr->GetIEBitmap()->Width(), f.VaruzIr->GetIEBitmap()->Height());
    EXPECT_TRUE(f.Questions.isEmpty());
}

TEST_F(LosslessFiles, FrameRefusesReadOnlyAndNonJpegFilesAndAsksAboutEdits)
{
    ScriptedFrame f;
    f.resize(600, 400);
    f.show();
    const QString ro = Copy("libjpeg-turbo-testimages/testorig.jpg", "ro.jpg");
    QFile(ro).setPermissions(QFile::ReadOwner);
    const QByteArray before = ReadAll(ro);
    EXPECT_FALSE(f.ApplyLosslessJpegTransform(ro, "L"));
    EXPECT_EQ(ReadAll(ro), before);
    ASSERT_EQ(f.Questions.size(), 1);
    EXPECT_TRUE(f.Questions[0].startsWith("Failed to update \"ro.jpg.\"\r\rIt may be a Read-Only image"));

    const QString png = d_ + "p.jpg";
    ASSERT_TRUE(SaveSolid(png, 32, 32, Qt::red, "PNG"));
    const QByteArray pngBytes = ReadAll(png);
    EXPECT_FALSE(f.ApplyLosslessJpegTransform(png, "L"));
    EXPECT_EQ(ReadAll(png), pngBytes);
    EXPECT_EQ(f.Questions.size(), 1);

    // Unsaved edits of the shown file: Cancel keeps both the edits and the file.
    const QString shown = Copy("libjpeg-turbo-testimages/testorig.jpg", "shown.jpg");
    ASSERT_TRUE(f.OpenImageFile(shown));
    f.RotateFlipImage("H");
    const QByteArray shownBytes = ReadAll(shown);
    f.Answers = {mrCancel};
    EXPECT_FALSE(f.ApplyLosslessJpegTransform(shown, "R"));
    EXPECT_EQ(ReadAll(shown), shownBytes);
    EXPECT_EQ(f.Undo().UndoCount(), 1);
}

TEST(InMemoryTurn, TurnsAndMirrorsAsOneUndoStepAndRefits)
{
    EnsureApp();
    QTemporaryDir dir;
    const QString path = dir.path() + "/p.png";
    QImage img(300, 200, QImage::Format_RGB32);
    img.fill(Qt::white);
    img.setPixel(0, 0, qRgb(255, 0, 0));  // a red top-left corner
    ASSERT_TRUE(img.save(path));
    ScriptedFrame f;
    f.Settings->BestFitWhenOpen = 1;
    f.resize(600, 400);
    f.show();
    ASSERT_TRUE(f.OpenImageFile(path));
    auto red = [&](int x, int y) {
        const TRGB* p = f.VaruzIr->GetIEBitmap()->PixelRGBAddress(x, y);
        return p->r > 200 && p->g < 50;
    };
    struct Step {
        const char* code;
        int w, h, x, y;  // size afterwards and where the red corner went
    };
    const Step steps[] = {{"L", 200, 300, 0, 299}, {"R", 300, 200, 0, 0}, {"R", 200, 300, 199, 0},
                          {"H", 200, 300, 0, 0},   {"V", 200, 300, 0, 299}};
    int undo = 0;
    for (const Step& s : steps) {
        f.RotateFlipImage(s.code);
        EXPECT_EQ(f.VaruzIr->GetIEBitmap()->Width(), s.w) << s.code;
        EXPECT_EQ(f.VaruzIr->GetIEBitmap()->Height(), s.h) << s.code;
        EXPECT_TRUE(red(s.x, s.y)) << s.code;
        EXPECT_EQ(f.Undo().UndoCount(), ++undo);
        EXPECT_NEAR(f.VaruzIr->ZoomPercent(), f.ComputeFitZoom(f.VaruzIr), 0.01) << s.code;
    }
    f.UndoEdit();
    EXPECT_TRUE(red(0, 0));
    EXPECT_EQ(f.Undo().UndoCount(), undo - 1);
}

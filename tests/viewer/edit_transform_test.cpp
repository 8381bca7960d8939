// Turning and mirroring: the lossless plug-in against the in-memory turn of the picture and
// jpegtran of the same file (both decoded by djpeg), what a picture off its block grid loses
// and the user's say on it, the EXIF fix-ups read back by exiftool, the orientation composed
// into the operation, the refusals, the in-memory turn as one undo step (or as nothing, told,
// when there is no room for it) and the crop's block alignment.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "shell/LosslessJpegPlugin.h"
#include "viewer/editing/ViewerTransforms.h"
#include "shell/FileHelpers.h"
#include "frame_support.h"
#include "imaging/CoreServices.h"
#include "imaging/TIEBitmapPixels.h"
#include "viewer/editing/LosslessJpegGeometry.h"
#include "viewer/display/ViewerZoom.h"
#include "support/wait_limit.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <tuple>

namespace edit_transform_test {

using namespace frametest;
using plindertest::ReadAll;
using TKind = TTransformResult::TKind;

namespace {

// The public test pictures; PLINDER_CORPUS points elsewhere when the checkout has none beside it.
const QString kCorpus = qEnvironmentVariable("PLINDER_CORPUS", QStringLiteral(PLINDER_CORPUS_DIR));

QByteArray RunTool(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(plindertest::kWaitLimitMs);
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

// A decoded picture: 1 (gray) or 3 samples a pixel, rows from the top.
struct TPicture {
    int w = 0, h = 0, channels = 0;
    QByteArray v;
    int At(int x, int y, int c) const { return uchar(v[(qsizetype(y) * w + x) * channels + c]); }
};

// djpeg's pixels without smoothed chroma, so that each block decodes on its own.
TPicture Picture(const QString& jpeg)
{
    const QByteArray pnm = RunTool("djpeg", {"-nosmooth", "-pnm", jpeg});
    TPicture p;
    int maxval = 0, used = 0;
    char magic[3] = {};
    if (std::sscanf(pnm.constData(), "%2s %d %d %d%n", magic, &p.w, &p.h, &maxval, &used) != 4 || maxval != 255)
        return {};
    p.channels = magic[1] == '6' ? 3 : 1;
    p.v = pnm.mid(used + 1);
    if (p.v.size() != qsizetype(p.w) * p.h * p.channels)
        return {};
    return p;
}

TPicture Kept(const TPicture& p, int w, int h)
{
    TPicture k{w, h, p.channels, {}};
    for (int y = 0; y < h; ++y)
        k.v += p.v.mid((qsizetype(y) * p.w) * p.channels, qsizetype(w) * p.channels);
    return k;
}

// The picture turned or mirrored as the operation says, pixel by pixel.
TPicture Turned(const TPicture& p, int32_t op)
{
    const bool swap = op == ljRotate90 || op == ljRotate270 || op == ljTranspose || op == ljTransverse;
    TPicture t{swap ? p.h : p.w, swap ? p.w : p.h, p.channels, {}};
    t.v.resize(p.v.size());
    const int w = p.w, h = p.h;
    for (int y = 0; y < t.h; ++y)
        for (int x = 0; x < t.w; ++x) {
            int sx = x, sy = y;
            switch (op) {
            case ljRotate90: sx = y; sy = h - 1 - x; break;
            case ljRotate180: sx = w - 1 - x; sy = h - 1 - y; break;
            case ljRotate270: sx = w - 1 - y; sy = x; break;
            case ljFlipH: sx = w - 1 - x; break;
            case ljFlipV: sy = h - 1 - y; break;
            case ljTranspose: sx = y; sy = x; break;
            case ljTransverse: sx = w - 1 - y; sy = h - 1 - x; break;
            default: break;
            }
            for (int c = 0; c < p.channels; ++c)
                t.v[(qsizetype(y) * t.w + x) * p.channels + c] = char(p.At(sx, sy, c));
        }
    return t;
}

int LargestDifference(const TPicture& a, const TPicture& b)
{
    int most = 0;
    for (qsizetype i = 0; i < a.v.size() && i < b.v.size(); ++i)
        most = std::max(most, std::abs(int(uchar(a.v[i])) - int(uchar(b.v[i]))));
    return most;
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
        // The waits for files in use count the test's ticks instead of seconds.
        SetFileWaitTick([this](const std::atomic<bool>*) {
            ++ticks_;
            return true;
        });
        if (!QFileInfo(kCorpus + "/libjpeg-turbo-testimages").isDir())
            GTEST_SKIP() << "needs the public test pictures";
    }
    void TearDown() override { SetFileWaitTick(nullptr); }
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
    std::atomic<int> ticks_{0};
};

// A lossless turn through the frame, and its outcome once it has ended.
TTransformResult TurnLossless(TFImageViewer& f, const QString& file, const QString& code)
{
    TTransformResult outcome{TKind::Started, QString()};
    f.Transforms().ApplyLosslessJpegTransform(file, code, [&](const TTransformResult& r) { outcome = r; });
    f.Transforms().FinishLosslessTransforms();
    return outcome;
}

}  // namespace

TEST_F(LosslessFiles, EveryOperationKeepsThePictureAndCutsOnlyThePartialEdgeBlocks)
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
    // Every size is off its block grid: 227 x 149 in 16 x 16 (4:2:0), 16 x 8 (4:2:2) and 8 x 8
    // blocks (gray), 203 x 157 in 16 x 16, a progressive file and a camera file with EXIF.
    struct File {
        QString make;  // a shell command writing the JPEG to stdout, in the corpus folder
        TJpegBlockGrid grid;
    };
    const QString ppm = "libjpeg-turbo-testimages/testorig.ppm";
    const File files[] = {
        {"cat libjpeg-turbo-testimages/testorig.jpg", {227, 149, 16, 16}},
        {"cjpeg -sample 2x1 " + ppm, {227, 149, 16, 8}},
        {"cjpeg -grayscale " + ppm, {227, 149, 8, 8}},
        {"pamscale -xsize 203 -ysize 157 " + ppm + " | cjpeg -sample 2x2", {203, 157, 16, 16}},
        {"cat libjpeg-turbo-testimages/testimgint.jpg", {227, 149, 16, 16}},
        {"cat exif-samples/jpg/Canon_40D.jpg", {100, 68, 8, 8}},
    };
    for (const File& file : files) {
        SCOPED_TRACE(file.make.toStdString());
        const QString src = d_ + "src.jpg";
        ASSERT_EQ(QProcess::execute("sh", {"-c", "cd \"$1\" && " + file.make + " > \"$2\"", "sh", kCorpus, src}), 0);
        const QByteArray original = ReadAll(src);
        TJpegBlockGrid grid;
        ASSERT_TRUE(TLosslessJpegPlugin::ReadBlockGrid(src, grid));
        EXPECT_EQ(std::tie(grid.Width, grid.Height, grid.BlockWidth, grid.BlockHeight),
                  std::tie(file.grid.Width, file.grid.Height, file.grid.BlockWidth, file.grid.BlockHeight));
        const TPicture before = Picture(src);
        for (const Op& op : ops) {
            SCOPED_TRACE(op.code);
            const TLosslessTrim trim = TLosslessJpegPlugin::TrimOf(op.code, grid);
            // Not asked to cut: a transform that cannot keep every pixel writes nothing.
            const QString out = d_ + "out.jpg";
            QFile::remove(out);
            EXPECT_EQ(plugin.LosslessJpegTransform(src, out, op.code, 0, 0, 0, 0, 0, 0), !trim.Any());
            EXPECT_EQ(QFileInfo::exists(out), !trim.Any());
            QFile::remove(out);
            ASSERT_TRUE(plugin.LosslessJpegTransform(src, out, op.code, ljTrimEdges, 0, 0, 0, 0, 0));
            // The stored picture less the cut edges, turned in memory.
            const TPicture want = Turned(Kept(before, grid.Width - trim.Right, grid.Height - trim.Bottom), op.code);
            const TPicture got = Picture(out);
            ASSERT_EQ(std::tie(got.w, got.h, got.channels), std::tie(want.w, want.h, want.channels));
            EXPECT_LE(LargestDifference(got, want), 4);
            // Bit for bit what jpegtran makes when it may trim.
            QFile ref(d_ + "ref.jpg");
            ref.open(QIODevice::WriteOnly);
            ref.write(Jpegtran(QStringList{"-trim"} + op.jpegtran, src));
            ref.close();
            EXPECT_EQ(Decoded(out), Decoded(ref.fileName()));
        }
        // The source of a transform into another file stays as it was.
        EXPECT_EQ(ReadAll(src), original);
    }
    // A 12-bit JPEG cannot be rearranged: no result file appears.
    const QString deep = Copy("libjpeg-turbo-testimages/monkey12.jpg", "deep.jpg");
    EXPECT_FALSE(plugin.LosslessJpegTransform(deep, d_ + "deep-out.jpg", ljRotate90, ljTrimEdges, 0, 0, 0, 0, 0));
    EXPECT_FALSE(QFileInfo::exists(d_ + "deep-out.jpg"));
}

TEST(LosslessTrim, CutsThePartialColumnOrRowThatWouldLeaveTheRightOrBottomEdge)
{
    const TJpegBlockGrid grid{4000, 2250, 16, 16};  // 4000 is whole, 2250 leaves 10 rows
    const TJpegBlockGrid odd{203, 157, 16, 8};
    struct Case {
        int32_t op;
        TJpegBlockGrid grid;
        int32_t right, bottom;
    };
    const Case cases[] = {
        {ljNone, odd, 0, 0},        {ljTranspose, odd, 0, 0},     {ljFlipH, odd, 11, 0},
        {ljRotate270, odd, 11, 0},  {ljFlipV, odd, 0, 5},         {ljRotate90, odd, 0, 5},
        {ljRotate180, odd, 11, 5},  {ljTransverse, odd, 11, 5},   {ljRotate90, grid, 0, 10},
        {ljRotate270, grid, 0, 0},  {ljFlipH, grid, 0, 0},
    };
    for (const Case& c : cases) {
        const TLosslessTrim t = TLosslessJpegPlugin::TrimOf(c.op, c.grid);
        EXPECT_EQ(std::pair(t.Right, t.Bottom), std::pair(c.right, c.bottom)) << c.op << " on " << c.grid.Width;
    }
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
    ASSERT_TRUE(LosslessJpegPlugin().LosslessJpegTransform(src, out, ljRotate90, ljTrimEdges, 0, 0, 0, 0, 0));
    const QStringList after = read(out);
    ASSERT_EQ(after.size(), tags.size());
    EXPECT_EQ(after[0], "1");
    // The stored size and the EXIF size follow the turned picture, which lost the 8 rows of
    // the partial blocks at the bottom (600 is not a whole number of 16-row blocks); the
    // camera's fields stay.
    const QString width = QString::number(before[2].toInt() - 8);
    EXPECT_EQ(after[1], width);
    EXPECT_EQ(after[2], before[1]);
    EXPECT_EQ(after[3], width);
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
    EXPECT_EQ(missing.LastFailure(), TLosslessFailure::PluginMissing);
    EXPECT_EQ(ReadAll(src), before);
    // A file of that name that is no library is there but cannot be used.
    QDir().mkpath(d_ + "nowhere");
    WriteBytes(d_ + "nowhere/daruroru02.so", "not a library");
    EXPECT_FALSE(missing.LosslessJpegTransform(src, src, ljRotate90, 0, 0, 0, 0, 0, 0));
    EXPECT_EQ(missing.LastFailure(), TLosslessFailure::PluginUnusable);
    // The library appearing later is found by the next call.
    QFile::remove(d_ + "nowhere/daruroru02.so");
    ASSERT_TRUE(QFile::copy(LosslessJpegPlugin().PluginPath(), d_ + "nowhere/daruroru02.so"));
    EXPECT_TRUE(missing.LoadJpegPlugin());
    // What the plug-in refuses, and a target in a folder that cannot be written, are told apart.
    const QString damaged = d_ + "damaged.jpg";
    WriteBytes(damaged, QByteArray("\xFF\xD8\xFF\xD9", 4));
    EXPECT_FALSE(missing.LosslessJpegTransform(damaged, damaged, ljRotate90, 0, 0, 0, 0, 0, 0));
    EXPECT_EQ(missing.LastFailure(), TLosslessFailure::TransformFailed);
    EXPECT_FALSE(missing.LosslessJpegTransform(src, d_ + "none/out.jpg", ljRotate90, ljTrimEdges, 0, 0, 0, 0, 0));
    EXPECT_EQ(missing.LastFailure(), TLosslessFailure::WriteFailed);
    EXPECT_EQ(missing.LastSystemError(), ENOENT);
    EXPECT_TRUE(missing.LosslessJpegTransform(src, d_ + "out.jpg", ljRotate90, ljTrimEdges, 0, 0, 0, 0, 0));
    EXPECT_EQ(missing.LastFailure(), TLosslessFailure::None);
}

TEST_F(LosslessFiles, CropGetsTheResolutionIntoTheJfifHeaderAndStartsOnTheBlockGrid)
{
    ScriptedFrame f;
    const QString src = Copy("libjpeg-turbo-testimages/testorig.jpg", "c.jpg");
    const QString out = d_ + "crop.jpg";
    // 100 x 60 shown pixels from (23, 40), printed 2 inches wide: 50 dpi. In 16-pixel blocks the
    // crop starts at (16, 32) and keeps the whole rectangle, as jpegtran's does.
    ASSERT_TRUE(f.Transforms().SaveImageWithParams(src, out, QRect(23, 40, 100, 60), 227, 149, 1, 2.0, 1.2, false, false, 0));
    EXPECT_EQ(QString::fromUtf8(RunTool("identify", {"-format", "%w %h %x", out})).trimmed(), "107 68 50");
    QFile ref(d_ + "ref.jpg");
    ref.open(QIODevice::WriteOnly);
    ref.write(Jpegtran({"-crop", "100x60+23+40"}, src));
    ref.close();
    EXPECT_EQ(Decoded(out), Decoded(ref.fileName()));
}

// The crop board waits for the file it writes: nothing queued before (a switch, a step) runs
// inside the crop, it runs after it.
TEST_F(LosslessFiles, ACropRunsNothingQueuedInsideIt)
{
    ScriptedFrame f;
    const QString src = Copy("libjpeg-turbo-testimages/testorig.jpg", "c.jpg");
    bool ran = false;
    QMetaObject::invokeMethod(&f, [&ran] { ran = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(f.Transforms().SaveImageWithParams(src, d_ + "crop.jpg", QRect(0, 0, 32, 16), 227, 149, 1, 0, 0, false, true, 0));
    EXPECT_FALSE(ran);
    QCoreApplication::processEvents();
    EXPECT_TRUE(ran);
}

// As jpegtran's -crop does: the start goes back onto the block grid and the end stays, so the
// whole rectangle is kept.
TEST(LosslessCrop, MovesTheStartBackOntoTheBlockGridAndKeepsTheWholeRectangle)
{
    struct Case {
        QRect shown;
        int w, h, orientation, block;
        QRect stored;
    };
    const Case cases[] = {
        {QRect(QPoint(23, 0), QPoint(122, 9)), 400, 300, 1, 16, QRect(QPoint(16, 0), QPoint(122, 9))},
        {QRect(QPoint(24, 0), QPoint(123, 9)), 400, 300, 1, 16, QRect(QPoint(16, 0), QPoint(123, 9))},
        {QRect(QPoint(32, 0), QPoint(99, 9)), 100, 300, 1, 16, QRect(QPoint(32, 0), QPoint(99, 9))},
        // A selection "(432,294) 1120 X 889" of a picture in 8-pixel blocks: 1120 x 895 from row 288.
        {QRect(432, 294, 1120, 889), 1600, 1200, 1, 8, QRect(432, 288, 1120, 895)},
        // Orientation 6: the stored picture is the shown one turned back a quarter.
        {QRect(QPoint(0, 0), QPoint(9, 19)), 300, 400, 6, 16, QRect(QPoint(0, 288), QPoint(19, 299))},
        // Orientation 3: the far end of the stored picture.
        {QRect(QPoint(0, 0), QPoint(9, 19)), 300, 400, 3, 16, QRect(QPoint(288, 368), QPoint(299, 399))},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AlignCropToMcu(c.shown, c.w, c.h, c.orientation, c.block, c.block), c.stored) << c.orientation;
}

TEST_F(LosslessFiles, ShiftCtrlRSaysWhatEachEdgeLosesAndTurnsTheShownFileOnlyWhenAllowed)
{
    ScriptedFrame f;
    f.resize(600, 400);
    f.show();
    // Stored 450 x 600 in 16 x 16 blocks and shown turned right: a turn right of what is on
    // screen turns the stored picture half round, cutting its partial right column (2 pixels)
    // and bottom row (8 pixels), which are the bottom and the left edge on screen.
    const QString src = Copy("exif-samples/jpg/orientation/landscape_6.jpg", "l6.jpg");
    SetFileDateLocal(src, GetFileDateLocal(src) - 1);
    const TDateTime before = GetFileDateLocal(src);
    const QByteArray original = ReadAll(src);
    ASSERT_TRUE(f.OpenImageFile(src));
    EXPECT_TRUE(frametest::WaitShown(f));
    EXPECT_GT(f.VaruzIr->GetIEBitmap()->Width(), f.VaruzIr->GetIEBitmap()->Height());
    const QString question = "A lossless turn or flip of \"l6.jpg\" cuts off the edge blocks that are not whole.\n\n"
                             "The bottom edge loses 2 pixels and the left edge loses 8 pixels.\n\n"
                             "Do you want to go on?";
    f.Answers = {mrNo};
    QTest::keyClick(f.VaruzIr, Qt::Key_R, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_EQ(f.Questions, QStringList{question});
    EXPECT_EQ(ReadAll(src), original);
    EXPECT_EQ(GetFileDateLocal(src), before);

    QFile ref(d_ + "ref.jpg");
    ref.open(QIODevice::WriteOnly);
    ref.write(Jpegtran({"-trim", "-rotate", "180"}, src));
    ref.close();
    f.Answers = {mrYes};
    QTest::keyClick(f.VaruzIr, Qt::Key_R, Qt::ShiftModifier | Qt::ControlModifier);
    f.Transforms().FinishLosslessTransforms();
    EXPECT_EQ(f.Questions, (QStringList{question, question}));
    EXPECT_EQ(Decoded(src), Decoded(ref.fileName()));
    EXPECT_EQ(ExifTag(src, "Orientation"), "1");
    EXPECT_NEAR((GetFileDateLocal(src) - before) * 86400.0, 2.592, 0.01);
    EXPECT_EQ(QString::fromUtf8(RunTool("identify", {"-format", "%w %h", src})), "448 592");
    // Shown again once read: a quarter turn right of what was on screen.
    ASSERT_TRUE(frametest::WaitShown(f));
    EXPECT_LT(f.VaruzIr->GetIEBitmap()->Width(), f.VaruzIr->GetIEBitmap()->Height());
}

TEST_F(LosslessFiles, FrameRefusesReadOnlyAndNonJpegFilesAndAsksAboutEdits)
{
    ScriptedFrame f;
    f.resize(600, 400);
    f.show();
    const QString ro = Copy("libjpeg-turbo-testimages/testorig.jpg", "ro.jpg");
    QFile(ro).setPermissions(QFile::ReadOwner);
    const QByteArray before = ReadAll(ro);
    // 227 pixels wide in 16-pixel blocks: a turn left cuts 3 columns, which the user allows.
    f.Answers = {mrYes};
    const auto failed = TurnLossless(f, ro, "L");
    EXPECT_EQ(failed.Kind, TKind::Failed);
    EXPECT_EQ(ReadAll(ro), before);
    ASSERT_EQ(f.Questions.size(), 2);
    EXPECT_TRUE(f.Questions[0].contains("The right edge loses 3 pixels."));
    EXPECT_TRUE(f.Questions[1].startsWith("Failed to update \"ro.jpg.\"\n\nIt may be a Read-Only image"));
    EXPECT_EQ(failed.Message, f.Questions[1]);
    // Refusing to lose the edge leaves the file alone too.
    f.Answers = {mrNo};
    EXPECT_EQ(TurnLossless(f, ro, "L").Kind, TKind::Declined);
    EXPECT_EQ(ReadAll(ro), before);
    EXPECT_EQ(f.Questions.size(), 3);

    const QString png = d_ + "p.jpg";
    ASSERT_TRUE(SaveSolid(png, 32, 32, Qt::red, "PNG"));
    const QByteArray pngBytes = ReadAll(png);
    EXPECT_EQ(TurnLossless(f, png, "L").Kind, TKind::Skipped);
    EXPECT_EQ(ReadAll(png), pngBytes);
    EXPECT_EQ(f.Questions.size(), 3);

    // Unsaved edits of the shown file: Cancel keeps both the edits and the file.
    const QString shown = Copy("libjpeg-turbo-testimages/testorig.jpg", "shown.jpg");
    ASSERT_TRUE(f.OpenImageFile(shown));
    EXPECT_TRUE(frametest::WaitShown(f));
    ASSERT_TRUE(frametest::TurnAndWait(f, "H"));
    const QByteArray shownBytes = ReadAll(shown);
    f.Answers = {mrYes, mrCancel};
    EXPECT_EQ(TurnLossless(f, shown, "R").Kind, TKind::Declined);
    EXPECT_EQ(ReadAll(shown), shownBytes);
    EXPECT_EQ(f.Undo().UndoCount(), 1);
}

namespace {

// A JPEG of 64 x 48 on the block grid (no question about edges): red top left, green top right,
// blue bottom left, yellow bottom right.
void WriteQuadrants(const QString& path)
{
    QImage img(64, 48, QImage::Format_RGB32);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            img.setPixel(x, y, y < 24 ? (x < 32 ? qRgb(255, 0, 0) : qRgb(0, 255, 0))
                                      : (x < 32 ? qRgb(0, 0, 255) : qRgb(255, 255, 0)));
    ASSERT_TRUE(img.save(path, "JPEG", 95));
}

QRgb PixelOf(TFImageViewer& f, int x, int y)
{
    const TRGB* p = f.VaruzIr->GetIEBitmap()->PixelRGBAddress(x, y);
    return qRgb(p->r, p->g, p->b);
}

// Holds the waits for a file in use at their tick until released: the turn is then known to be
// waiting on its worker.
struct THeldTick {
    struct TState {
        std::mutex mutex;
        std::condition_variable changed;
        bool waiting = false, released = false;
    };
    std::shared_ptr<TState> state = std::make_shared<TState>();
    THeldTick()
    {
        SetFileWaitTick([s = state](const std::atomic<bool>*) {
            std::unique_lock lock(s->mutex);
            s->waiting = true;
            s->changed.notify_all();
            // A generous limit, so that a turn run where the window's thread waits cannot hang.
            s->changed.wait_for(lock, std::chrono::milliseconds(plindertest::kWaitLimitMs), [&] { return s->released; });
            return true;
        });
    }
    ~THeldTick()
    {
        Release();
        SetFileWaitTick(nullptr);
    }
    bool Waiting()
    {
        std::lock_guard lock(state->mutex);
        return state->waiting;
    }
    void Release()
    {
        std::lock_guard lock(state->mutex);
        state->released = true;
        state->changed.notify_all();
    }
};

// "Another program" writes file, held open for writing: a lossless turn of it, asked for with
// Shift+Ctrl+R, waits on its worker until LetGo.
class TTurnOfAFileInUse {
public:
    TTurnOfAFileInUse(ScriptedFrame& f, const QString& file)
    {
        writer_ = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
        EXPECT_GE(writer_, 0);
        QTest::keyClick(f.VaruzIr, Qt::Key_R, Qt::ShiftModifier | Qt::ControlModifier);
        waiting_ = plindertest::WaitFor([&] { return tick_.Waiting(); });
    }
    ~TTurnOfAFileInUse() { LetGo(); }
    bool Waiting() const { return waiting_; }
    void LetGo()
    {
        if (writer_ >= 0)
            ::close(writer_);
        writer_ = -1;
        tick_.Release();
    }

private:
    THeldTick tick_;  // in place before the turn is asked for
    int writer_ = -1;
    bool waiting_ = false;
};

}  // namespace

TEST_F(LosslessFiles, ATurnWaitsForTheFileInUseWhileTheWindowStepsOn)
{
    ScriptedFrame f;
    f.resize(600, 400);
    f.show();
    const QString a = d_ + "a.jpg", b = d_ + "b.jpg";
    WriteQuadrants(a);
    ASSERT_TRUE(SaveSolid(b, 64, 48, Qt::green, "JPEG"));
    QFile ref(d_ + "ref.jpg");
    ASSERT_TRUE(ref.open(QIODevice::WriteOnly));
    ref.write(Jpegtran({"-rotate", "90"}, a));
    ref.close();
    const QByteArray original = ReadAll(a);
    ASSERT_TRUE(f.OpenImageFile(a));
    ASSERT_TRUE(frametest::WaitShown(f));

    // Another program writes a.jpg: the turn waits on its worker, and the window goes on.
    TTurnOfAFileInUse turn(f, a);
    ASSERT_TRUE(turn.Waiting());
    QTest::keyClick(f.VaruzIr, Qt::Key_Right);
    ASSERT_TRUE(frametest::WaitShown(f));
    EXPECT_EQ(f.Shown().CurrentFile, b);
    EXPECT_TRUE(f.Transforms().LosslessBusy());
    EXPECT_EQ(ReadAll(a), original);

    // The writer lets go: the file is turned, the window stays on b.jpg.
    turn.LetGo();
    ASSERT_TRUE(plindertest::WaitFor([&] { return !f.Transforms().LosslessBusy(); }));
    EXPECT_EQ(Decoded(a), Decoded(ref.fileName()));
    EXPECT_EQ(f.Shown().CurrentFile, b);
    EXPECT_TRUE(f.Questions.isEmpty());
    QTest::keyClick(f.VaruzIr, Qt::Key_Left);
    ASSERT_TRUE(frametest::WaitShown(f));
    EXPECT_EQ(f.VaruzIr->GetIEBitmap()->Width(), 48);
    EXPECT_EQ(f.VaruzIr->GetIEBitmap()->Height(), 64);
}

TEST_F(LosslessFiles, AnEditAskedForWhileTheFileTurnsActsOnTheTurnedPicture)
{
    ScriptedFrame f;
    f.resize(600, 400);
    f.show();
    const QString a = d_ + "a.jpg";
    WriteQuadrants(a);
    ASSERT_TRUE(f.OpenImageFile(a));
    ASSERT_TRUE(frametest::WaitShown(f));
    TTurnOfAFileInUse turn(f, a);
    ASSERT_TRUE(turn.Waiting());
    // N, the negative, waits for the turned picture.
    QTest::keyClick(f.VaruzIr, Qt::Key_N);
    EXPECT_EQ(f.Undo().UndoCount(), 0);
    EXPECT_EQ(f.VaruzIr->GetIEBitmap()->Width(), 64);
    turn.LetGo();
    ASSERT_TRUE(plindertest::WaitFor([&] { return f.Undo().UndoCount() == 1 && !f.Document().Loading(); }));
    // Turned right, blue is top left; its negative is yellow.
    ASSERT_EQ(f.VaruzIr->GetIEBitmap()->Width(), 48);
    const QRgb corner = PixelOf(f, 4, 4);
    EXPECT_GT(qRed(corner), 200);
    EXPECT_GT(qGreen(corner), 200);
    EXPECT_LT(qBlue(corner), 60);
    EXPECT_TRUE(f.Questions.isEmpty());
}

TEST_F(LosslessFiles, AFileStillInUseAfterTheWaitsIsLeftAloneAndTheUserTold)
{
    ScriptedFrame f;
    f.resize(600, 400);
    f.show();
    const QString a = d_ + "a.jpg";
    WriteQuadrants(a);
    const QByteArray original = ReadAll(a);
    // Its writer never lets go: eight seconds, and the file is not read half.
    const int writer = ::open(QFile::encodeName(a).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    const TTransformResult result = TurnLossless(f, a, "R");
    ::close(writer);
    EXPECT_EQ(result.Kind, TKind::Failed);
    EXPECT_EQ(ticks_, 8);
    EXPECT_EQ(result.Message, "Failed to update \"a.jpg.\"\n\nAnother program is still using it: try again when it "
                              "has finished.");
    EXPECT_EQ(f.Questions, QStringList{result.Message});
    EXPECT_EQ(ReadAll(a), original);

    // A lossless crop into a file that another program holds locked: the lock is waited for, and
    // a lock kept past the waits (and the one retry) leaves the target alone.
    const QString target = d_ + "crop.jpg";
    WriteBytes(target, "held");
    const int locker = ::open(QFile::encodeName(target).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(locker, LOCK_EX), 0);
    ticks_ = 0;
    EXPECT_FALSE(f.Transforms().SaveImageWithParams(a, target, QRect(0, 0, 32, 16), 64, 48, 1, 0, 0, false, false, 0));
    EXPECT_EQ(ticks_, 8 + 2 + 8);
    EXPECT_EQ(ReadAll(target), QByteArray("held"));
    ::close(locker);
    ticks_ = 0;
    EXPECT_TRUE(f.Transforms().SaveImageWithParams(a, target, QRect(0, 0, 32, 16), 64, 48, 1, 0, 0, false, false, 0));
    EXPECT_EQ(ticks_, 0);
    EXPECT_EQ(QString::fromUtf8(RunTool("identify", {"-format", "%w %h", target})), "32 16");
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
    EXPECT_TRUE(frametest::WaitShown(f));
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
        ASSERT_TRUE(frametest::TurnAndWait(f, s.code));
        EXPECT_EQ(f.VaruzIr->GetIEBitmap()->Width(), s.w) << s.code;
        EXPECT_EQ(f.VaruzIr->GetIEBitmap()->Height(), s.h) << s.code;
        EXPECT_TRUE(red(s.x, s.y)) << s.code;
        EXPECT_EQ(f.Undo().UndoCount(), ++undo);
        EXPECT_NEAR(f.VaruzIr->ZoomPercent(), f.Zoom().ComputeFitZoom(f.VaruzIr), 0.01) << s.code;
    }
    f.Edits().UndoEdit();
    EXPECT_TRUE(red(0, 0));
    EXPECT_EQ(f.Undo().UndoCount(), undo - 1);
}

TEST(InMemoryTurn, ATurnWithoutRoomForItIsShownAndChangesNothing)
{
    EnsureApp();
    QTemporaryDir dir;
    const QString path = dir.path() + "/p.png";
    QImage img(300, 200, QImage::Format_RGB32);
    img.fill(Qt::white);
    img.setPixel(0, 0, qRgb(255, 0, 0));
    ASSERT_TRUE(img.save(path));
    ScriptedFrame f;
    f.resize(600, 400);
    f.show();
    ASSERT_TRUE(f.OpenImageFile(path));
    EXPECT_TRUE(frametest::WaitShown(f));
    ASSERT_TRUE(frametest::TurnAndWait(f, "H"));
    ASSERT_EQ(f.Undo().UndoCount(), 1);
    TIEBitmap* shown = f.VaruzIr->GetIEBitmap();
    const TRGB corner = *shown->PixelRGBAddress(299, 0);  // the red corner, mirrored
    // Room for a tenth of the picture: neither the turned copy nor its undo copy fits; a
    // mirror, made in place, finds no room for its undo copy.
    struct TLimit {
        int64_t saved = IEMaxPixelBytes;
        ~TLimit() { IEMaxPixelBytes = saved; }
    } restore;
    IEMaxPixelBytes = 300 * 200 * 3 / 10;
    for (const char* code : {"L", "R", "H", "V"}) {
        SCOPED_TRACE(code);
        f.Questions.clear();
        ASSERT_TRUE(frametest::TurnAndWait(f, code));
        ASSERT_EQ(f.Questions.size(), 1);
        EXPECT_TRUE(f.Questions[0].startsWith("Failed to turn or flip the picture")) << f.Questions[0].toStdString();
        EXPECT_EQ(shown->Width(), 300);
        EXPECT_EQ(shown->Height(), 200);
        EXPECT_EQ(shown->PixelRGBAddress(299, 0)->r, corner.r);
        EXPECT_EQ(f.Undo().UndoCount(), 1);
    }
    IEMaxPixelBytes = restore.saved;
    f.Questions.clear();
    ASSERT_TRUE(frametest::TurnAndWait(f, "L"));
    EXPECT_TRUE(f.Questions.isEmpty());
    EXPECT_EQ(f.Undo().UndoCount(), 2);
}

}  // namespace edit_transform_test

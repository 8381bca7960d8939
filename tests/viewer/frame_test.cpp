// The viewer frame over a folder of generated pictures: list order and filter, the shown file,
// navigation with and without wrapping, the reduced-scale JPEG decode and its zoom, the message
// for files that cannot be read, undo and redo, and the save question on every replacing path.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <cmath>

#include "frame_support.h"
#include "imaging/TIEBitmapPixels.h"
#include "imaging/TIOParamsVals.h"
#include "io/ImageIO.h"
#include "support/platform_services.h"
#include "support/wait_limit.h"
#include "support/wmf_writer.h"
#include "viewer/display/ViewerZoom.h"
#include "viewer/files/FolderRefresh.h"

namespace frame_test {

using namespace frametest;

namespace {

class FrameFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureApp();
        ASSERT_TRUE(dir_.isValid());
        d_ = dir_.path() + "/";
        ASSERT_TRUE(SaveSolid(d_ + "a2.jpg", 640, 480, Qt::red, "JPEG"));
        ASSERT_TRUE(SaveSolid(d_ + "a10.png", 300, 200, Qt::green, "PNG"));
        ASSERT_TRUE(SaveSolid(d_ + "B1.bmp", 200, 100, Qt::blue, "BMP"));
        // A JPEG whose header is followed by noise, a text under a picture's name, a TIFF
        // header with nothing behind it.
        WriteBytes(d_ + "c1.jpg", QByteArray("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11) + QByteArray(300, '\x5A'));
        WriteBytes(d_ + "d1.png", "this is not a picture\n");
        WriteBytes(d_ + "e1.tif", QByteArray("II*\x00\x08\x00\x00\x00", 8));
        WriteBytes(d_ + "readme.txt", "notes");
        ASSERT_TRUE(SaveSolid(d_ + ".hidden.jpg", 20, 20, Qt::red, "JPEG"));
        QDir(d_).mkdir("folder.jpg");
        f_.Settings->ShowHiddenFiles = false;
        f_.Settings->RepeatMode = false;
        f_.resize(800, 600);
        f_.show();
    }

    QStringList Names() const
    {
        QStringList names;
        for (int i = 0; i < f_.Files().count(); ++i)
            names << QFileInfo(f_.Files().at(i).Path).fileName();
        return names;
    }

    QString Shown() const { return QFileInfo(f_.Shown().CurrentFile).fileName(); }

    struct App {
        App() { EnsureApp(); }
    } app_;  // before the frame: widgets need the application
    QTemporaryDir dir_;
    QString d_;
    ScriptedFrame f_;
};

}  // namespace

TEST(FrameNaturalOrder, ComparesDigitRunsByValueAndLettersWithoutCase)
{
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    const Case cases[] = {
        {"a2.jpg", "a10.png", -1}, {"a10.png", "B1.bmp", -1}, {"A1.JPG", "a2.jpg", -1},
        {"IMG_2.jpg", "IMG_10.jpg", -1}, {"x9", "x0010", -1}, {"ab", "abc", -1},
        {"photo 2", "photo 2a", -1}, {"99999999999999999999", "100000000000000000000", -1},
        // Equal under natural order: the exact comparison decides, so the order stays total.
        {"x07", "x7", -1}, {"a.jpg", "A.jpg", 1}, {"same", "same", 0},
    };
    for (const Case& c : cases) {
        const int r = CompareNatural(QString::fromUtf8(c.a), QString::fromUtf8(c.b));
        const int back = CompareNatural(QString::fromUtf8(c.b), QString::fromUtf8(c.a));
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
        EXPECT_EQ((back > 0) - (back < 0), -c.sign) << c.b << " vs " << c.a;
    }
}

TEST_F(FrameFolder, ListsThePicturesInNaturalOrderAndShowsTheFirst)
{
    ASSERT_TRUE(f_.OpenFolder(dir_.path()));
    EXPECT_TRUE(frametest::WaitShown(f_));
    EXPECT_EQ(Names(), (QStringList{"a2.jpg", "a10.png", "B1.bmp", "c1.jpg", "d1.png", "e1.tif"}));
    EXPECT_EQ(f_.CurrentFolder(), d_);
    EXPECT_EQ(f_.Shown().CurrentIndex, 0);
    EXPECT_EQ(f_.Shown().CurrentFile, d_ + "a2.jpg");
    EXPECT_EQ(f_.Shown().ShownFile, d_ + "a2.jpg");
    EXPECT_EQ(Dominant(CentreColour(f_)), 'r');
    EXPECT_EQ(f_.Shown().FileTypeCode, 3);
    EXPECT_EQ(f_.Shown().InfoWidth, 640);
    EXPECT_EQ(f_.Shown().CurrentFileSize, QFileInfo(d_ + "a2.jpg").size());
    EXPECT_FALSE(f_.Shown().FileTypeText.isEmpty());
    EXPECT_FALSE(f_.Shown().LoadFailed);
    // Small pictures are shown at full size and 100 %.
    EXPECT_EQ(f_.Prefetch().OriginalWidth(), 0);
    EXPECT_DOUBLE_EQ(f_.VaruzIr->ZoomPercent(), 100);

    // Hidden files join the list when the setting asks for them.
    f_.Settings->ShowHiddenFiles = true;
    f_.Walk().ScanFolderImages(dir_.path());
    EXPECT_EQ(Names().first(), ".hidden.jpg");

    // Keys are exact paths: a name in other letter case is another file.
    EXPECT_EQ(f_.Files().indexOf(d_ + "b1.bmp"), -1);
    EXPECT_EQ(f_.Files().indexOf(d_ + "B1.bmp"), 3);
    EXPECT_FALSE(f_.OpenFolder(d_ + "missing"));
    EXPECT_TRUE(frametest::WaitShown(f_));
}

TEST_F(FrameFolder, StepsThroughTheListAndWrapsOnlyWhenAsked)
{
    ASSERT_TRUE(f_.OpenFolder(dir_.path()));
    EXPECT_TRUE(frametest::WaitShown(f_));
    struct Step {
        const char* action;
        bool wrap;
        const char* shown;
        int backwards;
    };
    const Step steps[] = {
        {"prev", false, "a2.jpg", 1},  {"prev", true, "e1.tif", 0}, {"next", false, "e1.tif", 0},
        {"next", true, "a2.jpg", 0},   {"next", false, "a10.png", 0}, {"prev", false, "a2.jpg", 1},
        {"last", false, "e1.tif", 0},  {"first", false, "a2.jpg", 0},
    };
    for (const Step& s : steps) {
        const QString a = QString::fromLatin1(s.action);
        if (a == "next")
            f_.GoNextImage(s.wrap);
        else if (a == "prev")
            f_.GoPreviousImage(s.wrap);
        else if (a == "last")
            f_.Walk().GoLastImage();
        else
            f_.Walk().GoFirstImage();
        EXPECT_TRUE(frametest::WaitShown(f_));
        EXPECT_EQ(Shown(), QString::fromLatin1(s.shown)) << s.action << " wrap " << s.wrap;
        EXPECT_EQ(f_.Files().at(f_.Shown().CurrentIndex).Path, f_.Shown().CurrentFile);
        EXPECT_EQ(f_.Shown().WentBackwards, s.backwards) << s.action;
    }
    // The neighbours of the prefetch wrap whatever the setting says.
    f_.Walk().GoLastImage();
    EXPECT_EQ(QFileInfo(f_.Walk().GetNextEntryName()).fileName(), "a2.jpg");
    f_.Walk().GoFirstImage();
    EXPECT_EQ(QFileInfo(f_.Walk().GetPreviousEntryName()).fileName(), "e1.tif");

    f_.Walk().GoToImage(2);
    EXPECT_TRUE(frametest::WaitShown(f_));
    EXPECT_EQ(Shown(), "B1.bmp");
    EXPECT_EQ(Dominant(CentreColour(f_)), 'b');
    f_.Walk().GoToImage(99);
    EXPECT_TRUE(frametest::WaitShown(f_));
    EXPECT_EQ(Shown(), "B1.bmp");
}

TEST_F(FrameFolder, FilesThatCannotBeReadShowTheMessageAndAnEmptyView)
{
    ASSERT_TRUE(f_.OpenFolder(dir_.path()));
    EXPECT_TRUE(frametest::WaitShown(f_));
    for (const char* name : {"c1.jpg", "d1.png", "e1.tif"}) {
        f_.Walk().GoToImage(f_.Files().indexOf(d_ + name));
        EXPECT_TRUE(frametest::WaitShown(f_));
        EXPECT_EQ(Shown(), name);
        EXPECT_TRUE(f_.Shown().LoadFailed) << name;
        EXPECT_TRUE(f_.Message()->isVisible()) << name;
        EXPECT_EQ(f_.Message()->text(), "Failed to read the file.");
        EXPECT_TRUE(f_.VaruzIr->IsEmpty()) << name;
        EXPECT_EQ(f_.Shown().FileTypeCode, 0) << name;
        EXPECT_EQ(f_.Shown().InfoWidth, 0) << name;
    }
    // The next picture that decodes takes the message away.
    f_.GoNextImage(true);
    EXPECT_TRUE(frametest::WaitShown(f_));
    EXPECT_EQ(Shown(), "a2.jpg");
    EXPECT_FALSE(f_.Shown().LoadFailed);
    EXPECT_FALSE(f_.Message()->isVisible());

    // A file gone since the scan leaves the view empty, without a record or a message.
    ASSERT_TRUE(QFile::remove(d_ + "B1.bmp"));
    f_.Walk().GoToImage(2);
    EXPECT_TRUE(frametest::WaitShown(f_));
    EXPECT_EQ(f_.Shown().CurrentIndex, 2);
    EXPECT_TRUE(f_.Shown().CurrentFile.isEmpty());
    EXPECT_TRUE(f_.Shown().ShownFile.isEmpty());
    EXPECT_TRUE(f_.VaruzIr->IsEmpty());
    EXPECT_FALSE(f_.Shown().LoadFailed);
    EXPECT_EQ(f_.Shown().CurrentFileSize, 0);
}

TEST_F(FrameFolder, OpeningAFileShowsItAndListsItsFolder)
{
    ASSERT_TRUE(f_.OpenImageFile(d_ + "B1.bmp"));
    EXPECT_TRUE(frametest::WaitShown(f_));
    EXPECT_EQ(f_.Shown().CurrentIndex, 2);
    EXPECT_EQ(f_.Files().count(), 6);
    EXPECT_EQ(Dominant(CentreColour(f_)), 'b');

    // A picture under a name the list does not take is shown, outside the list.
    ASSERT_TRUE(SaveSolid(d_ + "photo.jfif", 64, 48, Qt::green, "JPEG"));
    ASSERT_TRUE(f_.OpenImageFile(d_ + "photo.jfif"));
    EXPECT_TRUE(frametest::WaitShown(f_));
    EXPECT_EQ(f_.Shown().CurrentIndex, -1);
    EXPECT_EQ(Dominant(CentreColour(f_)), 'g');
    f_.GoNextImage(false);  // nothing to step from
    EXPECT_TRUE(frametest::WaitShown(f_));
    EXPECT_EQ(Shown(), "photo.jfif");

    EXPECT_FALSE(f_.OpenImageFile(d_ + "missing.jpg"));
    EXPECT_TRUE(frametest::WaitShown(f_));
    EXPECT_FALSE(f_.OpenImageFile(d_ + "folder.jpg"));
    EXPECT_TRUE(frametest::WaitShown(f_));
    EXPECT_EQ(Shown(), "photo.jfif");
}

TEST(FrameEmptyFolder, ShowsTheEmptyState)
{
    EnsureApp();
    QTemporaryDir dir;
    ScriptedFrame f;
    f.resize(400, 300);
    f.show();
    ASSERT_TRUE(f.OpenFolder(dir.path()));
    EXPECT_TRUE(frametest::WaitShown(f));
    EXPECT_EQ(f.Shown().CurrentIndex, -1);
    EXPECT_TRUE(f.Shown().CurrentFile.isEmpty());
    EXPECT_TRUE(f.VaruzIr->IsEmpty());
    EXPECT_DOUBLE_EQ(f.VaruzIr->ZoomPercent(), 100);
    f.GoNextImage(true);
    EXPECT_TRUE(frametest::WaitShown(f));
    f.GoPreviousImage(true);
    EXPECT_TRUE(frametest::WaitShown(f));
    EXPECT_EQ(f.Shown().CurrentIndex, -1);
}

// A large JPEG is decoded at a quarter or half of its size, whichever still covers the view
// without exceeding the monitor, and shown at the zoom the full picture would have.
TEST(FrameReducedJpeg, DecodesAtTheReducedScaleAndZoomsAsTheFullPicture)
{
    EnsureApp();
    QTemporaryDir dir;
    const QString path = dir.path() + "/big.jpg";
    ASSERT_TRUE(SaveSolid(path, 4000, 3000, QColor(200, 30, 30), "JPEG"));
    struct Case {
        int bestFit;
        int expectWidth;  // of the shown bitmap
        int original;
        int scale;  // denominator of the decode
    };
    // The offscreen monitor is smaller than the half picture: the quarter covers an 800 x 600
    // view and is kept, then smoothed to the view's size.
    const Case cases[] = {{1, 800, 4000, 4}, {2, 800, 4000, 4}, {0, 4000, 0, 1}};
    for (const Case& c : cases) {
        ScriptedFrame f;
        f.Settings->BestFitWhenOpen = c.bestFit;
        f.resize(800, 600);
        f.show();
        ASSERT_TRUE(f.OpenImageFile(path));
        EXPECT_TRUE(frametest::WaitShown(f));
        TIEBitmap* b = f.VaruzIr->GetIEBitmap();
        EXPECT_EQ(f.VaruzIr->GetIO()->Params().JpegAppliedScale, c.scale) << c.bestFit;
        EXPECT_EQ(b->Width(), c.expectWidth) << c.bestFit;
        EXPECT_EQ(b->Height(), c.expectWidth * 3 / 4) << c.bestFit;
        EXPECT_EQ(f.Prefetch().OriginalWidth(), c.original) << c.bestFit;
        EXPECT_EQ(f.Shown().InfoWidth, 4000) << c.bestFit;
        EXPECT_EQ(f.Shown().InfoHeight, 3000) << c.bestFit;
        const double cw = f.VaruzIr->GetClientWidthExt(), ch = f.VaruzIr->GetClientHeightExt();
        const double fit = 100 * std::min(cw / 4000, ch / 3000);
        const double expectZoom = c.bestFit == 0 ? 100 : fit * 4000 / b->Width();
        EXPECT_NEAR(f.VaruzIr->ZoomPercent(), expectZoom, 1e-6) << c.bestFit;
        // On screen the reduced picture takes the size the full one would take.
        if (c.bestFit != 0) {
            EXPECT_NEAR(f.VaruzIr->ZoomedWidth(), 4000 * fit / 100, 2.0);
        }
        EXPECT_EQ(Dominant(CentreColour(f)), 'r');
    }
}

TEST(FrameFitZoom, FitsLargePicturesAndEnlargesSmallOnesOnlyWhenAsked)
{
    EnsureApp();
    struct Case {
        int w, h, bestFit;
        double zoom;
    };
    ScriptedFrame f;
    f.resize(800, 600);
    f.show();
    const double cw = f.VaruzIr->GetClientWidthExt(), ch = f.VaruzIr->GetClientHeightExt();
    const Case cases[] = {
        {int(cw * 5), int(ch * 5), 1, 20}, {int(cw / 2), int(ch / 2), 1, 100}, {int(cw / 2), int(ch / 2), 2, 200},
        {1, 1, 2, 5000},
    };
    for (const Case& c : cases) {
        f.Settings->BestFitWhenOpen = c.bestFit;
        f.VaruzIr->GetIEBitmap()->Allocate(c.w, c.h, ie24BGR);
        EXPECT_NEAR(f.Zoom().ComputeFitZoom(f.VaruzIr), c.zoom, 1e-9) << c.w << "x" << c.h << " mode " << c.bestFit;
    }
}

TEST_F(FrameFolder, UndoAndRedoWalkTheEditsOfTheShownPicture)
{
    ASSERT_TRUE(f_.OpenFolder(dir_.path()));
    EXPECT_TRUE(frametest::WaitShown(f_));
    TIEBitmap* b = f_.VaruzIr->GetIEBitmap();
    // Undo with nothing to undo changes nothing.
    f_.Edits().UndoEdit();
    EXPECT_EQ(Dominant(CentreColour(f_)), 'r');

    // An edit that changes the size: the picture becomes a blue 100 x 50.
    ASSERT_TRUE(f_.Undo().SaveUndoCaptioned("Resize", 1));
    b->Allocate(100, 50, ie24BGR);
    for (int32_t y = 0; y < 50; ++y)
        for (int32_t x = 0; x < 100; ++x)
            *b->PixelRGBAddress(x, y) = TRGB{255, 0, 0};
    f_.VaruzIr->Update();
    f_.Edits().UpdateUndoRedoMenus();
    EXPECT_TRUE(f_.Edits().HasUnsavedEdits());
    EXPECT_TRUE(f_.Edits().UndoEnabled());
    EXPECT_FALSE(f_.Edits().RedoEnabled());

    f_.Edits().UndoEdit();
    EXPECT_EQ(b->Width(), 640);
    EXPECT_EQ(Dominant(CentreColour(f_)), 'r');
    EXPECT_EQ(f_.Undo().UndoCount(), 0);
    EXPECT_EQ(f_.Undo().RedoCount(), 1);
    EXPECT_EQ(f_.Undo().GetRedoCaption(0), "Resize");
    EXPECT_FALSE(f_.Edits().UndoEnabled());
    EXPECT_TRUE(f_.Edits().RedoEnabled());

    f_.Edits().RedoEdit();
    EXPECT_EQ(b->Width(), 100);
    EXPECT_EQ(Dominant(CentreColour(f_)), 'b');
    EXPECT_EQ(f_.Undo().UndoCount(), 1);
    EXPECT_EQ(f_.Undo().RedoCount(), 0);

    // A new edit after an undo drops what could be redone.
    f_.Edits().UndoEdit();
    ASSERT_TRUE(f_.Undo().SaveUndoCaptioned("Gray", 1));
    EXPECT_EQ(f_.Undo().RedoCount(), 0);

    // Showing another picture drops the lists.
    f_.Settings->RemindChanges = false;
    f_.GoNextImage(false);
    EXPECT_TRUE(frametest::WaitShown(f_));
    EXPECT_EQ(f_.Undo().UndoCount(), 0);
    EXPECT_FALSE(f_.Edits().HasUnsavedEdits());
}

// Every path that replaces the shown picture asks about unsaved edits; "Yes" moves on only when
// the save wrote the file, "Cancel" and a failed or cancelled save keep the picture and its edits.
TEST_F(FrameFolder, TheSaveQuestionGuardsEveryReplacement)
{
    struct Case {
        const char* path;
        bool remind;
        int32_t answer;
        bool saveWrites;
        bool asked;
        bool moved;
    };
    const Case cases[] = {
        {"next", true, mrCancel, false, true, false}, {"next", true, mrNo, false, true, true},
        {"next", true, mrYes, false, true, false},    {"next", true, mrYes, true, true, true},
        {"next", false, mrCancel, false, false, true}, {"prev", true, mrCancel, false, true, false},
        {"first", true, mrCancel, false, true, false}, {"last", true, mrCancel, false, true, false},
        {"goto", true, mrCancel, false, true, false},  {"file", true, mrCancel, false, true, false},
        {"folder", true, mrCancel, false, true, false}, {"last", true, mrNo, false, true, true},
    };
    for (const Case& c : cases) {
        f_.Settings->RemindChanges = false;
        ASSERT_TRUE(f_.OpenImageFile(d_ + "a10.png"));
        EXPECT_TRUE(frametest::WaitShown(f_));
        f_.Settings->RemindChanges = c.remind;
        ASSERT_TRUE(f_.Undo().SaveUndoCaptioned("Negative", 1));
        f_.Questions.clear();
        f_.Answers = {c.answer};
        f_.SaveWrites = c.saveWrites;
        f_.Saves = 0;
        const QString p = QString::fromLatin1(c.path);
        if (p == "next")
            f_.GoNextImage(false);
        else if (p == "prev")
            f_.GoPreviousImage(false);
        else if (p == "first")
            f_.Walk().GoFirstImage();
        else if (p == "last")
            f_.Walk().GoLastImage();
        else if (p == "goto")
            f_.Walk().ShowImageAtIndex(2);
        else if (p == "file")
            f_.OpenImageFile(d_ + "B1.bmp");
        else
            f_.OpenFolder(dir_.path());
        EXPECT_TRUE(frametest::WaitShown(f_));
        const auto label = ::testing::Message() << c.path << " answer " << c.answer << " save " << c.saveWrites;
        EXPECT_EQ(f_.Questions.size(), c.asked ? 1 : 0) << label;
        if (c.asked) {
            EXPECT_EQ(f_.Questions.value(0), "Do you want to save the changes you have made to this image?");
        }
        EXPECT_EQ(f_.Saves, c.answer == mrYes && c.asked ? 1 : 0) << label;
        EXPECT_EQ(Shown() != "a10.png", c.moved) << label;
        // Edits survive whenever the picture stays.
        EXPECT_EQ(f_.Undo().UndoCount(), c.moved ? 0 : 1) << label;
    }
}

// A GIF of several frames plays in the frame's own picture in place of the view; a single-frame
// GIF and every other picture are shown in the view.
TEST(FrameGif, AnAnimatedGifPlaysInItsOwnPictureUntilTheNextImage)
{
    const char* convert = "/usr/bin/convert";
    if (!QFileInfo::exists(convert))
        GTEST_SKIP() << "ImageMagick is not installed";
    EnsureApp();
    QTemporaryDir dir;
    const QString d = dir.path() + "/";
    QProcess p;
    // No dithering: ImageMagick's fills a 128 MB table for each frame (seconds under load), and
    // solid frames come out the same without it.
    p.start(convert, {"-delay", "10", "-size", "40x30", "xc:red", "xc:blue", "+dither", "-colors", "256", d + "a1.gif"});
    ASSERT_TRUE(p.waitForFinished(plindertest::kWaitLimitMs) && p.exitCode() == 0);
    p.start(convert, {"-size", "40x30", "xc:lime", "+dither", "-colors", "256", d + "a2.gif"});
    ASSERT_TRUE(p.waitForFinished(plindertest::kWaitLimitMs) && p.exitCode() == 0);

    ScriptedFrame f;
    f.resize(400, 300);
    f.show();
    ASSERT_TRUE(f.OpenFolder(dir.path()));
    EXPECT_TRUE(frametest::WaitShown(f));
    EXPECT_EQ(f.Shown().CurrentFile, d + "a1.gif");
    EXPECT_FALSE(f.GifPicture()->isHidden());
    EXPECT_TRUE(f.VaruzIr->isHidden());
    EXPECT_EQ(f.Gif().PlayingGif(), d + "a1.gif");
    ASSERT_TRUE(f.GifPicture()->HasGraphic());
    EXPECT_EQ(f.GifPicture()->NaturalSize(), QSize(40, 30));

    f.GoNextImage(false);
    EXPECT_TRUE(frametest::WaitShown(f));
    EXPECT_EQ(f.Shown().CurrentFile, d + "a2.gif");
    EXPECT_TRUE(f.GifPicture()->isHidden());
    EXPECT_FALSE(f.VaruzIr->isHidden());
    EXPECT_TRUE(f.Gif().PlayingGif().isEmpty());
    EXPECT_EQ(Dominant(CentreColour(f)), 'g');
}

// A few hundred bytes claiming a screen of 20000 x 20000 with two frames in its corner: the
// picture and the still view are as large as the frames reach, and the animation shows at once.
TEST(FrameGif, AHugeScreenIsShownAsFarAsItsFramesReach)
{
    EnsureApp();
    QTemporaryDir dir;
    const QString path = dir.path() + "/huge.gif";
    WriteHugeScreenGif(path);
    ASSERT_LT(QFileInfo(path).size(), 1000);

    ScriptedFrame f;
    f.resize(400, 300);
    f.show();
    ASSERT_TRUE(f.OpenImageFile(path));
    EXPECT_TRUE(frametest::WaitShown(f));
    EXPECT_EQ(f.Gif().PlayingGif(), path);
    ASSERT_EQ(f.GifPicture()->NaturalSize(), QSize(64, 64));
    EXPECT_EQ(f.VaruzIr->GetIEBitmap()->Width(), 64);
    EXPECT_EQ(f.VaruzIr->GetIEBitmap()->Height(), 64);
    const QImage shown = f.GifPicture()->grab().toImage();
    EXPECT_EQ(QColor(shown.pixel(shown.rect().center())), QColor(Qt::red));
}

// An animated GIF is read once, on the document's worker, its first frame and its animation
// together, also when its neighbour's prefetch has read it already: while the read is held the
// window answers, and once read nothing opens the file again (the animation plays after the
// file went).
TEST(FrameGif, TheFramesAreReadOnceOnTheWorker)
{
    EnsureApp();
    for (const bool prefetched : {false, true}) {
        SCOPED_TRACE(prefetched ? "after the neighbour's prefetch" : "without a prefetch");
        QTemporaryDir dir;
        const QString d = dir.path() + "/";
        ASSERT_TRUE(SaveSolid(d + "a.png", 300, 200, Qt::red, "PNG"));
        if (!MakeAnimatedGif(d + "b.gif", {"red", "lime", "blue"}))
            GTEST_SKIP() << "ImageMagick is not installed";
        ScriptedFrame f;
        f.Settings->RepeatMode = false;
        f.resize(400, 300);
        f.show();
        // The file goes away on purpose: the folder's refresh tick is not to notice.
        f.FolderRefresh().SmartRefreshTimer->stop();
        ASSERT_TRUE(f.OpenFolder(dir.path()));
        ASSERT_TRUE(WaitShown(f));
        if (prefetched)
            ASSERT_TRUE(plindertest::WaitFor([&] { return f.Prefetch().NeighbourInHand(d + "b.gif"); }));
        else
            f.Prefetch().ForgetNeighbourPrefetch(true);
        {
            LoadGate gate(f, d + "b.gif");
            f.GoNextImage(false);
            ASSERT_TRUE(plindertest::WaitFor([&] { return gate.Waiting(); }));
            // The window answers a key that needs no picture while the frames are read (a key
            // that acts on the picture waits for it).
            f.Settings->ScrollStep = 0;
            QTest::keyClick(f.VaruzIr, Qt::Key_3, Qt::ShiftModifier);
            EXPECT_EQ(f.Settings->ScrollStep, 2);
            gate.Open();
            f.Document().WaitForWorkers();
            ASSERT_TRUE(QFile::remove(d + "b.gif"));
            ASSERT_TRUE(WaitShown(f));
        }
        EXPECT_EQ(f.Shown().ShownFile, d + "b.gif");
        EXPECT_FALSE(f.GifPicture()->isHidden());
        EXPECT_TRUE(f.VaruzIr->isHidden());
        EXPECT_EQ(f.Gif().PlayingGif(), d + "b.gif");
        EXPECT_EQ(f.GifPicture()->NaturalSize(), QSize(40, 30));
        EXPECT_TRUE(plindertest::WaitFor([&] { return f.GifPicture()->ActiveFrame() >= 1; }));
        // An animation is not followed by a prefetch.
        EXPECT_TRUE(f.Prefetch().NextFileToCache().isEmpty());
    }
}

// A metafile's parts that nothing was drawn on are paper: white on screen also over a black
// background, with no alpha channel left.
TEST(FrameWmf, UndrawnPartsAreWhite)
{
    EnsureApp();
    QTemporaryDir dir;
    const QString path = dir.path() + "/d.wmf";
    WriteBytes(path, QByteArray::fromStdString(plindertest::RedRectangleWmf()));
    ScriptedFrame f;
    f.VaruzIr->IOServices = plindertest::MediaServices();
    f.VaruzIr->SetBackground(0x000000);
    f.resize(800, 600);
    f.show();
    ASSERT_TRUE(f.OpenImageFile(path));
    ASSERT_TRUE(WaitShown(f));
    ASSERT_EQ(f.Shown().FileTypeCode, int32_t(ioWMF));
    TIEBitmap* b = f.VaruzIr->GetIEBitmap();
    ASSERT_EQ(b->Width(), 400);
    EXPECT_FALSE(f.VaruzIr->HasAlphaChannel());
    EXPECT_EQ(Dominant(CentreColour(f)), 'r');
    const TRGB* corner = b->PixelRGBAddress(5, 5);
    EXPECT_EQ(QColor(corner->r, corner->g, corner->b), QColor(Qt::white));
    // On screen: the picture's corner, not the view's black.
    const QImage shown = f.VaruzIr->viewport()->grab().toImage();
    const QPoint at(int(f.VaruzIr->ImageOffsetX()) + 5, int(f.VaruzIr->ImageOffsetY()) + 5);
    EXPECT_EQ(QColor(shown.pixel(at)), QColor(Qt::white));
}

}  // namespace frame_test

// Paging through a multi-page TIFF in the viewer frame: the pages in order, on to the
// neighbouring files at either end, stepping back into the file at its last page, and Alt
// skipping the pages, and a page that does not load.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include "frame_support.h"
#include "imaging/TIOParamsVals.h"
#include "io/ImageIO.h"
#include "support/files.h"
#include "viewer/display/TiffPages.h"

namespace frame_pages_test {

using namespace frametest;

namespace {

class FramePages : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!plindertest::HaveConvert())
            GTEST_SKIP() << "ImageMagick is not installed";
        ASSERT_TRUE(dir_.isValid());
        d_ = dir_.path() + "/";
        ASSERT_TRUE(SaveSolid(d_ + "a.png", 64, 48, Qt::green, "PNG"));
        // Pages red, green, blue.
        ASSERT_EQ(QProcess::execute(QString::fromStdString(plindertest::kConvert.string()),
                                    {"-size", "64x48", "xc:red", "xc:lime", "xc:blue",
                                     d_ + "b.tif"}),
                  0);
        ASSERT_TRUE(SaveSolid(d_ + "c.png", 64, 48, Qt::blue, "PNG"));
        f_.Settings->RepeatMode = false;
        f_.resize(400, 300);
        f_.show();
        ASSERT_TRUE(f_.OpenImageFile(d_ + "b.tif"));
        EXPECT_TRUE(frametest::WaitShown(f_));
    }

    QString Shown() const { return QFileInfo(f_.Shown().CurrentFile).fileName(); }
    int32_t Page() { return f_.VaruzIr->GetIO()->Params().TIFF_IMAGEINDEX; }
    // File, page and the dominant colour of what is shown.
    std::string Where()
    {
        return Shown().toStdString() + ":" + std::to_string(Page()) + ":" + Dominant(CentreColour(f_));
    }
    void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTest::keyClick(f_.VaruzIr, key, mods);
        EXPECT_TRUE(frametest::WaitShown(f_));
    }

    struct App {
        App() { EnsureApp(); }
    } app_;
    QTemporaryDir dir_;
    QString d_;
    ScriptedFrame f_;
};

}  // namespace

TEST_F(FramePages, NextAndPreviousWalkThePagesThenTheNeighbours)
{
    ASSERT_EQ(Where(), "b.tif:0:r");
    EXPECT_TRUE(f_.Pages().IsMultiPageTiff());
    EXPECT_TRUE(f_.Pages().NextPage());
    EXPECT_EQ(Where(), "b.tif:1:g");
    EXPECT_TRUE(f_.Pages().NextPage());
    EXPECT_EQ(Where(), "b.tif:2:b");
    EXPECT_EQ(f_.VaruzIr->GetIO()->Params().TIFF_IMAGECOUNT, 3);
    // No wrapping inside the file: the last page leads on to the next file.
    EXPECT_FALSE(f_.Pages().NextPage());
    EXPECT_TRUE(frametest::WaitShown(f_));
    EXPECT_EQ(Shown(), "c.png");
    EXPECT_FALSE(f_.Pages().IsMultiPageTiff());

    // Stepping back into the file continues from its last page.
    Key(Qt::Key_Left);
    EXPECT_EQ(Where(), "b.tif:2:b");
    Key(Qt::Key_PageUp);
    EXPECT_EQ(Where(), "b.tif:1:g");
    EXPECT_TRUE(f_.Pages().PreviousPage());
    EXPECT_EQ(Where(), "b.tif:0:r");
    EXPECT_FALSE(f_.Pages().PreviousPage());
    EXPECT_TRUE(frametest::WaitShown(f_));
    EXPECT_EQ(Shown(), "a.png");
    // Forward into the file opens it at its first page.
    Key(Qt::Key_Right);
    EXPECT_EQ(Where(), "b.tif:0:r");
}

// Two steps back reach the file when its read ahead has come: the picture read ahead is its
// first page, and the file still opens at its last.
TEST_F(FramePages, ASecondStepBackOpensThePrefetchedFileAtItsLastPage)
{
    ASSERT_TRUE(SaveSolid(d_ + "d.png", 64, 48, Qt::red, "PNG"));
    ASSERT_TRUE(f_.OpenImageFile(d_ + "d.png"));
    ASSERT_TRUE(frametest::WaitShown(f_));
    Key(Qt::Key_Left);
    ASSERT_EQ(Shown(), "c.png");
    ASSERT_TRUE(plindertest::WaitFor([&] { return f_.Prefetch().NeighbourInHand(d_ + "b.tif"); }));
    Key(Qt::Key_Left);
    EXPECT_EQ(Where(), "b.tif:2:b");
    EXPECT_EQ(f_.VaruzIr->GetIO()->Params().TIFF_IMAGECOUNT, 3);
    Key(Qt::Key_PageUp);
    EXPECT_EQ(Where(), "b.tif:1:g");
}

TEST_F(FramePages, AltSkipsThePagesAndOpensTheFileAtItsFirstPage)
{
    Key(Qt::Key_Right, Qt::AltModifier);
    EXPECT_EQ(Shown(), "c.png");
    Key(Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(Where(), "b.tif:0:r");
    EXPECT_FALSE(f_.Pages().KeepsFirstPage());
    Key(Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(Shown(), "a.png");
}

TEST_F(FramePages, APageThatDoesNotLoadIsToldAndTheNextOneClearsIt)
{
    using TPageLoad = TTiffPages::TPageLoad;
    ASSERT_EQ(Where(), "b.tif:0:r");
    // The file loses its later pages while its first is shown.
    ASSERT_TRUE(QFile::remove(d_ + "b.tif"));
    ASSERT_EQ(QProcess::execute(QString::fromStdString(plindertest::kConvert.string()),
                                {"-size", "64x48", "xc:red", d_ + "b.tif"}),
              0);
    EXPECT_TRUE(f_.Pages().NextPage());
    EXPECT_EQ(f_.Pages().LastPageLoad(), TPageLoad::Unreadable);
    EXPECT_TRUE(f_.Shown().LoadFailed);
    EXPECT_TRUE(f_.Message()->isVisible());
    EXPECT_EQ(f_.Message()->text(), QStringLiteral("Failed to read the file."));
    EXPECT_EQ(Shown(), "b.tif");
    EXPECT_TRUE(f_.VaruzIr->IsEmpty());  // not the page shown before under the page's number

    // The file now has one page: back is the previous file, which clears the message.
    EXPECT_FALSE(f_.Pages().PreviousPage());
    EXPECT_TRUE(frametest::WaitShown(f_));
    EXPECT_EQ(Shown(), "a.png");
    EXPECT_FALSE(f_.Shown().LoadFailed);
    EXPECT_FALSE(f_.Message()->isVisible());
}

}  // namespace frame_pages_test

// Loads of single files into other windows' views: the fit into a box, the transparency rules
// and the camera files without their plug-in.
#include <gtest/gtest.h>

#include "codecs/JpegPlugin.h"
#include "frame_support.h"
#include "imaging/TIOParamsVals.h"
#include "io/IEFormats.h"
#include "io/ImageIO.h"

namespace frame_load_services_test {

namespace {

using namespace frametest;

QColor CentreOf(TVaruzIrView& v)
{
    TIEBitmap* b = v.GetIEBitmap();
    if (!b || b->Width() < 1 || b->PixelFormat() != ie24BGR)
        return {};
    const TRGB* p = b->PixelRGBAddress(b->Width() / 2, b->Height() / 2);
    return QColor(p->r, p->g, p->b);
}

class FrameLoadServices : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureApp();
        ASSERT_TRUE(dir_.isValid());
        d_ = dir_.path() + "/";
    }
    struct App {
        App() { EnsureApp(); }
    } app_;
    QTemporaryDir dir_;
    QString d_;
    ScriptedFrame f_;
    TVaruzIrView view_{nullptr};
};

TEST_F(FrameLoadServices, TheSizedLoadFitsThePictureIntoTheBox)
{
    struct Case {
        int w, h;
        const char* format;
        int boxW, boxH;
        int expectW, expectH;
    };
    const Case cases[] = {
        {4000, 3000, "JPG", 160, 120, 160, 120},  // read reduced, then fitted
        {1000, 2000, "PNG", 150, 150, 75, 150},   // narrower than the box: the height fits
        {300, 100, "PNG", 150, 150, 150, 50},     // wider: the width fits
        {40, 30, "PNG", 150, 150, 40, 30},        // inside the box: left as it is
    };
    for (const Case& c : cases) {
        const QString path = d_ + QString("p%1x%2.%3").arg(c.w).arg(c.h).arg(c.format).toLower();
        ASSERT_TRUE(SaveSolid(path, c.w, c.h, Qt::red, c.format));
        f_.LoadServices().LoadImageToViewSized(path, &view_, c.boxW, c.boxH);
        TIEBitmap* b = view_.GetIEBitmap();
        ASSERT_TRUE(b);
        EXPECT_EQ(b->Width(), c.expectW) << path.toStdString();
        EXPECT_EQ(b->Height(), c.expectH) << path.toStdString();
        EXPECT_EQ(Dominant(CentreOf(view_)), 'r') << path.toStdString();
    }
    // The frame's own view is untouched.
    EXPECT_TRUE(f_.VaruzIr->IsEmpty());
}

TEST_F(FrameLoadServices, TransparencyIsKeptOnlyWhereTheFormatCarriesIt)
{
    QImage img(20, 20, QImage::Format_ARGB32);
    img.fill(QColor(0, 0, 255, 0));
    ASSERT_TRUE(img.save(d_ + "clear.png"));
    f_.LoadServices().LoadImageToView(d_ + "clear.png", &view_, 0);
    ASSERT_TRUE(view_.GetIEBitmap());
    EXPECT_TRUE(view_.GetIEBitmap()->HasAlphaChannel());
    EXPECT_TRUE(view_.EnableAlphaChannel());

    // An icon with transparency is blended onto white.
    ASSERT_TRUE(img.save(d_ + "clear.ico"));
    f_.LoadServices().LoadImageToView(d_ + "clear.ico", &view_, 0);
    TIEBitmap* b = view_.GetIEBitmap();
    ASSERT_TRUE(b && b->Width() == 20);
    EXPECT_FALSE(b->HasAlphaChannel());
    const TRGB* p = b->PixelRGBAddress(10, 10);
    EXPECT_EQ(QColor(p->r, p->g, p->b), QColor(Qt::white));

    // A 1-bit picture switches the alpha display off; the next colour picture on again.
    QImage mono(16, 16, QImage::Format_Mono);
    mono.fill(1);
    ASSERT_TRUE(mono.save(d_ + "mono.bmp"));
    f_.LoadServices().LoadImageToView(d_ + "mono.bmp", &view_, 0);
    EXPECT_EQ(view_.GetIO()->Params().BITSPERSAMPLE, 1);
    EXPECT_FALSE(view_.EnableAlphaChannel());
    ASSERT_TRUE(SaveSolid(d_ + "c.png", 8, 8, Qt::green, "PNG"));
    f_.LoadServices().LoadImageToView(d_ + "c.png", &view_, 0);
    EXPECT_TRUE(view_.EnableAlphaChannel());
}

TEST_F(FrameLoadServices, ACameraFileWithoutThePluginClearsTheViewAndKeepsItsKind)
{
    // A plug-in folder without the RAW plug-in.
    const std::string saved = IEJpegPluginFolder;
    IEJpegPluginFolder = QFile::encodeName(d_).toStdString();
    IEUnloadPlugins();
    ASSERT_TRUE(SaveSolid(d_ + "a.png", 8, 8, Qt::green, "PNG"));
    f_.LoadServices().LoadImageToView(d_ + "a.png", &view_, 0);
    ASSERT_FALSE(view_.IsEmpty());
    WriteBytes(d_ + "a.nef", "not a camera file");
    f_.LoadServices().LoadImageToViewSized(d_ + "a.nef", &view_, 150, 150);
    EXPECT_TRUE(view_.IsEmpty());
    EXPECT_EQ(view_.GetIO()->Params().FILETYPE, 21);
    // A file that cannot be read is no failure the caller sees.
    WriteBytes(d_ + "bad.jpg", "rubbish");
    f_.LoadServices().LoadImageToViewSized(d_ + "bad.jpg", &view_, 150, 150);
    IEJpegPluginFolder = saved;
}

}  // namespace

}  // namespace frame_load_services_test

// The viewer frame shows PSD files through their graphic class: the picture, its file type and
// status text, and a PSD that cannot be read failing like any other file.
#include <gtest/gtest.h>

#include <QFileInfo>

#include "frame_support.h"
#include "imaging/TIOParamsVals.h"
#include "io/ImageIO.h"

namespace frame_psd_test {

using namespace frametest;

namespace {

// A raw 8-bit RGB PSD of one colour.
QByteArray SolidPsd(int w, int h, uint8_t r, uint8_t g, uint8_t b)
{
    QByteArray v("8BPS\x00\x01\x00\x00\x00\x00\x00\x00\x00\x03", 14);
    auto be = [&](uint32_t x, int bytes) {
        for (int i = bytes - 1; i >= 0; --i)
            v.append(char(x >> (i * 8)));
    };
    be(uint32_t(h), 4);
    be(uint32_t(w), 4);
    be(8, 2);
    be(3, 2);
    be(0, 4);
    be(0, 4);
    be(0, 4);
    be(0, 2);
    for (uint8_t c : {r, g, b})
        v.append(QByteArray(w * h, char(c)));
    return v;
}

TEST(FramePsd, ShowsAPsdAsPhotoShopPsdAndFailsCleanlyOnABrokenOne)
{
    EnsureApp();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString d = dir.path() + "/";
    WriteBytes(d + "a.psd", SolidPsd(40, 30, 255, 0, 0));
    ASSERT_TRUE(SaveSolid(d + "b.png", 50, 20, Qt::green, "PNG"));
    QByteArray psb = SolidPsd(40, 30, 0, 0, 255);
    psb[5] = 2;  // a large-document file under the PSD name
    WriteBytes(d + "c.PSD", psb);

    ScriptedFrame f;
    f.resize(800, 600);
    f.show();
    ASSERT_TRUE(f.OpenImageFile(d + "a.psd"));
    EXPECT_TRUE(frametest::WaitShown(f));
    EXPECT_EQ(QFileInfo(f.Shown().ShownFile).fileName(), "a.psd");
    EXPECT_FALSE(f.Shown().LoadFailed);
    EXPECT_EQ(f.Shown().FileTypeCode, 19);
    EXPECT_EQ(f.Shown().FileTypeText, "Photo Shop PSD");
    EXPECT_EQ(f.VaruzIr->GetIO()->Params().FILETYPE, 19);
    EXPECT_EQ(f.Shown().InfoWidth, 40);
    EXPECT_EQ(f.Shown().InfoHeight, 30);
    EXPECT_EQ(Dominant(CentreColour(f)), 'r');

    // The folder list steps into and out of PSD files like any other picture.
    f.GoNextImage(false);
    EXPECT_TRUE(frametest::WaitShown(f));
    EXPECT_EQ(QFileInfo(f.Shown().ShownFile).fileName(), "b.png");
    EXPECT_EQ(Dominant(CentreColour(f)), 'g');
    EXPECT_NE(f.Shown().FileTypeText, "Photo Shop PSD");

    // A PSD that cannot be read does not leave the green picture on show under its name.
    f.GoNextImage(false);
    EXPECT_TRUE(frametest::WaitShown(f));
    EXPECT_EQ(QFileInfo(f.Shown().ShownFile).fileName(), "c.PSD");
    EXPECT_TRUE(f.Shown().LoadFailed);
    EXPECT_EQ(f.Message()->text(), "Failed to read the file.");
    EXPECT_TRUE(f.VaruzIr->IsEmpty());
    EXPECT_EQ(f.Shown().FileTypeCode, 0);
    EXPECT_TRUE(f.Shown().FileTypeText.isEmpty());
}

}  // namespace

}  // namespace frame_psd_test

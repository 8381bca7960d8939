// The viewer frame shows PCX and PNM files through the I/O component, and steps between them.
#include <gtest/gtest.h>

#include <QFileInfo>

#include "codecs/PcxCodec.h"
#include "frame_support.h"
#include "imaging/TIEBitmap.h"
#include "imaging/TIOParamsVals.h"
#include "io/IEFormats.h"
#include "io/ImageIO.h"

namespace frame_pcx_pnm_test {

using namespace frametest;

namespace {

// Writes the binary PPM by hand, so no encoder is involved: a text header, then three raw bytes
// per pixel in red, green, blue order. For 50 x 20 that is 13 header bytes and 3000 pixel bytes.
QByteArray SolidPpm(int w, int h, uint8_t r, uint8_t g, uint8_t b)
{
    QByteArray v = QByteArray("P6\n") + QByteArray::number(w) + " " + QByteArray::number(h) + "\n255\n";
    for (int i = 0; i < w * h; ++i)
        v.append(char(r)).append(char(g)).append(char(b));
    return v;
}

// Goes through the program's own PCX encoder, so a picture shown correctly rests on encoder and
// decoder agreeing.
QByteArray SolidPcx(int w, int h, uint8_t r, uint8_t g, uint8_t b)
{
    TIEBitmap bitmap(w, h, ie24BGR);
    // TRGB is filled blue first, to match the ie24BGR layout; swapped, the red file would come out
    // blue.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            *bitmap.PixelRGBAddress(x, y) = TRGB{b, g, r};
    TMemoryStream s;
    TIOParamsVals params;
    // Declared before the progress record that points to it, and must outlive the encode call.
    std::atomic<bool> aborted{false};
    TIEIOProgress progress;
    progress.Aborting = &aborted;
    EncodePcxToStream(s, &bitmap, params, progress);
    // Copies the bytes out, as the stream's memory goes with it on return.
    return QByteArray(static_cast<const char*>(s.Memory()), int(s.Size()));
}

TEST(FramePcxPnm, ShowsPcxAndPnmFilesOfAFolder)
{
    EnsureApp();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString d = dir.path() + "/";
    // The names put the PCX before the PPM, which the step to the next image below relies on.
    WriteBytes(d + "a.pcx", SolidPcx(40, 30, 255, 0, 0));
    WriteBytes(d + "b.ppm", SolidPpm(50, 20, 0, 0, 255));

    ScriptedFrame f;
    f.resize(800, 600);
    f.show();
    ASSERT_TRUE(f.OpenImageFile(d + "a.pcx"));
    EXPECT_TRUE(frametest::WaitShown(f));
    EXPECT_FALSE(f.Shown().LoadFailed);
    EXPECT_EQ(f.VaruzIr->GetIO()->Params().FILETYPE, ioPCX);
    EXPECT_EQ(f.Shown().InfoWidth, 40);
    EXPECT_EQ(f.Shown().InfoHeight, 30);
    EXPECT_EQ(Dominant(CentreColour(f)), 'r');

    f.GoNextImage(false);
    EXPECT_TRUE(frametest::WaitShown(f));
    EXPECT_EQ(QFileInfo(f.Shown().ShownFile).fileName(), "b.ppm");
    EXPECT_FALSE(f.Shown().LoadFailed);
    EXPECT_EQ(f.VaruzIr->GetIO()->Params().FILETYPE, ioPXM);
    EXPECT_EQ(f.Shown().InfoWidth, 50);
    EXPECT_EQ(Dominant(CentreColour(f)), 'b');
}

}  // namespace

}  // namespace frame_pcx_pnm_test

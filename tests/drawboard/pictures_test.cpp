// Pictures on the draw board: callout text areas from file names, callout recolouring with a
// thickened outline, and watermark pictures, which are read only from regular files.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMouseEvent>
#include <QTemporaryDir>

#include "drawboard/BoardPictures.h"
#include "drawboard/TextBoard.h"
#include "drawing/VectorLayer.h"
#include "imaging/TIEBitmap.h"
#include "shell/DrawBoardSettings.h"
#include "support/qt_app.h"

namespace pictures_test {

TEST(BoardPictures, CalloutTextRectFromTheName)
{
    struct Case {
        const char* name;
        bool valid;
        TIEVRect result;  // x, y, w, h
    };
    const Case cases[] = {
        {"Cloud10158090", true, {70, 55, 140, 75}},
        {"Round00000000", true, {50, 40, 0, 0}},
        {"10158090", false, {}},        // 10 characters or fewer
        {"Cloud1015x090", false, {}},   // a field that is no number
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t x = 50, y = 40, w = 200, h = 100;
        EXPECT_EQ(CalloutTextRect(x, y, w, h, QString::fromLatin1(c.name)), c.valid);
        if (c.valid)
            EXPECT_EQ((TIEVRect{x, y, w, h}), c.result);
        else
            EXPECT_EQ((TIEVRect{x, y, w, h}), (TIEVRect{50, 40, 200, 100}));
    }
}

TEST(BoardPictures, CalloutColoursAndOutline)
{
    // A 20 x 20 callout: a dark opaque ring, light opaque fill, transparent outside.
    auto make = [](TIEBitmap& b) {
        b.Allocate(20, 20, ie24BGR);
        TIEBitmap& a = *b.GetAlphaChannel();
        for (int32_t y = 0; y < 20; ++y)
            for (int32_t x = 0; x < 20; ++x) {
                const bool inside = x >= 4 && x < 16 && y >= 4 && y < 16;
                const bool ring = inside && (x == 4 || x == 15 || y == 4 || y == 15);
                *b.PixelRGBAddress(x, y) = ring ? TRGB{0, 0, 0} : TRGB{240, 240, 240};
                static_cast<uint8_t*>(a.Scanline(y))[x] = inside ? 255 : 0;
            }
    };
    const TRGB red{0, 0, 255}, blue{255, 0, 0};
    TIEBitmap b;
    make(b);
    ColorizeCallout(b, 0x0000FF, 1, 0xFF0000);
    EXPECT_EQ(*b.PixelRGBAddress(4, 10), red);   // outline
    EXPECT_EQ(*b.PixelRGBAddress(10, 10), blue); // fill
    TIEBitmap thick;
    make(thick);
    ColorizeCallout(thick, 0x0000FF, 4, 0xFF0000);
    ASSERT_EQ(thick.Width(), 26);  // grown by 3 on every side
    EXPECT_EQ(*thick.PixelRGBAddress(4, 13), red);  // 3 pixels out from the old ring at 7
    EXPECT_EQ(static_cast<const uint8_t*>(thick.GetAlphaChannel()->Scanline(13))[4], 255);
    TIEBitmap none;
    make(none);
    ColorizeCallout(none, 0x0000FF, 0, 0xFF0000);
    EXPECT_EQ(*none.PixelRGBAddress(4, 10), blue);  // no outline: the background colour
}

TEST(BoardPictures, WatermarksComeFromRegularFilesOnly)
{
    plindertest::EnsureApp();
    QTemporaryDir dir;
    QImage pic(30, 20, QImage::Format_RGB32);
    pic.fill(Qt::white);
    for (int y = 5; y < 15; ++y)
        for (int x = 5; x < 25; ++x)
            pic.setPixelColor(x, y, QColor(0, 0, 200));
    const QString file = dir.path() + "/mark.png";
    ASSERT_TRUE(pic.save(file));

    TVaruzIrVect v;
    v.resize(200, 150);
    v.GetIEBitmap()->Allocate(200, 150, ie24BGR);
    TIEVObject o = v.Store().Template;
    o.Kind = vokPicture;
    const int32_t h = v.AddObjectFromRecord(o);
    EXPECT_FALSE(LoadWatermarkPicture(v, h, dir.path(), true));         // a folder
    EXPECT_FALSE(LoadWatermarkPicture(v, h, QStringLiteral("/dev/zero"), true));  // a device
    EXPECT_FALSE(LoadWatermarkPicture(v, h, dir.path() + "/missing.png", true));
    ASSERT_TRUE(LoadWatermarkPicture(v, h, file, false));
    TIEBitmap* loaded = v.GetObjectPicture(h);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->Width(), 30);
    // Without its background, every white pixel is transparent, not only those at the corner.
    ASSERT_TRUE(loaded->HasAlphaChannel());
    EXPECT_EQ(static_cast<const uint8_t*>(loaded->GetAlphaChannel()->Scanline(10))[2], 0);
    EXPECT_EQ(static_cast<const uint8_t*>(loaded->GetAlphaChannel()->Scanline(10))[10], 255);

    // The watermark tool: the chosen picture placed by a click at its natural size.
    TTextBoardSettings settings;
    TTextBoard board;
    board.Settings = &settings;
    board.ChooseWatermarkFile = [&](const QString&) { return file; };
    board.Layer()->GetIEBitmap()->Allocate(200, 150, ie24BGR);
    board.resize(600, 450);
    board.show();
    board.BntWatermarkClick();
    EXPECT_EQ(board.CurrentTool(), TBoardTool::Watermark);
    EXPECT_EQ(settings.WatermarkLastFN, file);
    TVaruzIrVect& layer = *board.Layer();
    const QPoint at(layer.BitmapToClientX(40), layer.BitmapToClientY(50));
    for (QEvent::Type t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent e(t, QPointF(at), layer.viewport()->mapToGlobal(QPointF(at)), Qt::LeftButton,
                      t == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, {});
        QApplication::sendEvent(layer.viewport(), &e);
    }
    ASSERT_EQ(layer.ObjectCount(), 1);
    const TIEVObject* placed = layer.ObjectOf(layer.ObjectAtZ(0));
    EXPECT_EQ((TIEVRect{placed->X1, placed->Y1, placed->X2, placed->Y2}), (TIEVRect{40, 50, 69, 69}));
    EXPECT_EQ(QString::fromStdU16String(placed->WideName), file);
}

}  // namespace pictures_test

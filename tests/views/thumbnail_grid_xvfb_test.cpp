// The thumbnail grid on a virtual X display over a folder of 200 small JPEGs: the thumbnails,
// made on the workers, reach the screen, so that the cells show many colours.
#include <gtest/gtest.h>

#include <QImage>
#include <QSet>

#include "support/qt_app.h"
#include "support/xvfb_session.h"

namespace thumbnail_grid_xvfb_test {

namespace {

// Polls the screen (one screenshot a poll, no fixed waits) until it holds many colours that
// stay the same from one shot to the next.
const char* const kScript = R"SH(start "$PICS"
window '^Thumbnails$' >/dev/null || exit 3
prev=0
end=$((SECONDS + STEP)); while [ $SECONDS -lt $end ]; do
  import -window root -depth 8 "$OUT/screen.png" 2>/dev/null || exit 4
  k=$(identify -format %k "$OUT/screen.png")
  # Many colours that no longer change between two shots: the cells in view have all arrived.
  [ "$k" -gt 2000 ] && [ "$k" -eq "$prev" ] && exit 0
  prev=$k
done
exit 5
)SH";

}  // namespace

TEST(ThumbnailGridOnXDisplay, AFolderOf200PicturesShowsItsThumbnails)
{
    plindertest::EnsureApp();
    plindertest::TXvfbSession session("thumbnail_grid_show");
    if (const std::string why = session.Missing({"identify"}); !why.empty())
        GTEST_SKIP() << why;
    // Every picture its own gradient, so that the screen holds thousands of colours only when
    // the thumbnails are drawn.
    for (int i = 0; i < 200; ++i) {
        QImage img(160, 120, QImage::Format_RGB32);
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 160; ++x)
                img.setPixel(x, y, qRgb((x + i * 37) & 255, (y * 2 + i * 11) & 255, (x + y + i * 5) & 255));
        ASSERT_TRUE(img.save(session.Pics + QString("/p%1.jpg").arg(i, 3, 10, QLatin1Char('0')), "JPEG", 90));
    }
    ASSERT_NO_FATAL_FAILURE(session.Run(kScript));

    // The window sits at the screen's top left without a window manager: the first row of cells
    // (150 x 150 from (4, 4)) shows the pictures, each cell many colours.
    const QImage screen(session.Out + "/screen.png");
    ASSERT_FALSE(screen.isNull());
    int colourfulCells = 0;
    for (int c = 0; c < 6; ++c) {
        QSet<QRgb> colours;
        for (int y = 4; y < 154; ++y)
            for (int x = 4 + c * 154; x < 154 + c * 154; ++x)
                colours.insert(screen.pixel(x, y));
        if (colours.size() > 500)
            ++colourfulCells;
    }
    EXPECT_EQ(colourfulCells, 6);
}

}  // namespace thumbnail_grid_xvfb_test

// A slide show on a virtual X display over a folder of solid pictures: the screen changes from
// the first picture to the second after the delay, passing through blended frames of the
// cross-dissolve in between.
#include <gtest/gtest.h>

#include <QImage>

#include "support/qt_app.h"
#include "support/xvfb_session.h"

namespace {

// Samples the centre of the screen (one screenshot a poll, no fixed waits) until the second
// picture's green has been seen, printing one "r g b" line per sample.
const char* const kScript = R"SH(start "$PICS"
window '^Slide Show$' >/dev/null || exit 3
for i in $(seq 1 400); do
  import -window root -crop 1x1+512+384 -depth 8 "$OUT/px.ppm" 2>/dev/null || exit 4
  c=$(convert "$OUT/px.ppm" -format '%[fx:int(255*r)] %[fx:int(255*g)] %[fx:int(255*b)]' info:)
  echo "$c"
  set -- $c
  [ "$2" -gt 240 ] && [ "$1" -lt 15 ] && exit 0
done
exit 5
)SH";

}  // namespace

TEST(SlideShowOnXDisplay, TheScreenChangesAfterTheDelayThroughATransition)
{
    plindertest::EnsureApp();
    plindertest::TXvfbSession session("slide_show_run");
    if (const std::string why = session.Missing({"convert"}); !why.empty())
        GTEST_SKIP() << why;
    const QColor colours[] = {QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255)};
    for (int i = 0; i < 3; ++i) {
        QImage img(320, 240, QImage::Format_RGB32);
        img.fill(colours[i]);
        ASSERT_TRUE(img.save(session.Pics + QString("/p%1.png").arg(i), "PNG"));
    }
    ASSERT_NO_FATAL_FAILURE(session.Run(kScript)) << session.Output().toStdString();

    const QString& samples = session.Output();
    bool sawRed = false, sawBlend = false;
    for (const QString& line : samples.split('\n', Qt::SkipEmptyParts)) {
        const QStringList v = line.split(' ');
        if (v.size() != 3)
            continue;
        const int r = v[0].toInt(), g = v[1].toInt();
        if (r > 240 && g < 15)
            sawRed = true;
        else if (sawRed && r > 30 && g > 30)
            sawBlend = true;  // both pictures mixed: a frame of the dissolve
    }
    EXPECT_TRUE(sawRed) << samples.toStdString();
    EXPECT_TRUE(sawBlend) << samples.toStdString();
}

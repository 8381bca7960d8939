// The thumbnail grid on a virtual X display over a folder of 200 small JPEGs: the thumbnails,
// made on the workers, reach the screen, so that the cells show many colours.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "support/qt_app.h"

namespace {

// Polls the screen (one screenshot a poll, no fixed waits) until it holds many colours that
// stay the same from one shot to the next.
const char* const kScript = R"SH(set -u
"$SHOW" "$PICS" >"$OUT/program.log" 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null' EXIT
win=$(timeout 30 xdotool search --sync --onlyvisible --name '^Thumbnails$' | head -1)
[ -n "$win" ] || exit 3
prev=0
for i in $(seq 1 200); do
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
    const QString show = QStringLiteral(PLINDER_BIN_DIR) + "/thumbnail_grid_show";
    for (const char* tool : {"xvfb-run", "xdotool", "import", "identify"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed";
    if (!QFileInfo::exists(show))
        GTEST_SKIP() << "the grid program is not built: " << show.toStdString();

    QTemporaryDir dir;
    const QString pics = dir.path() + "/pics", out = dir.path() + "/out", home = dir.path() + "/home";
    for (const QString& d : {pics, out, home + "/run"})
        ASSERT_TRUE(QDir().mkpath(d));
    QFile::setPermissions(home + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Every picture its own gradient, so that the screen holds thousands of colours only when
    // the thumbnails are drawn.
    for (int i = 0; i < 200; ++i) {
        QImage img(160, 120, QImage::Format_RGB32);
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 160; ++x)
                img.setPixel(x, y, qRgb((x + i * 37) & 255, (y * 2 + i * 11) & 255, (x + y + i * 5) & 255));
        ASSERT_TRUE(img.save(pics + QString("/p%1.jpg").arg(i, 3, 10, QLatin1Char('0')), "JPEG", 90));
    }

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("QT_QPA_PLATFORM");
    env.insert("SHOW", show);
    env.insert("PICS", pics);
    env.insert("OUT", out);
    env.insert("HOME", home);
    env.insert("XDG_RUNTIME_DIR", home + "/run");
    p.setProcessEnvironment(env);
    p.start("xvfb-run", {"-a", "-s", "-screen 0 1024x768x24", "bash", "-c", QString::fromLatin1(kScript)});
    ASSERT_TRUE(p.waitForFinished(120000)) << "the run did not end";
    ASSERT_EQ(p.exitCode(), 0) << QString::fromLocal8Bit(p.readAllStandardError()).toStdString();

    // The window sits at the screen's top left without a window manager: the first row of cells
    // (150 x 150 from (4, 4)) shows the pictures, each cell many colours.
    const QImage screen(out + "/screen.png");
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

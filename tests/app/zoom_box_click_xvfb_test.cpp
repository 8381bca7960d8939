// A single click into the zoom box, then a value typed and Return, on a virtual X display through
// XTEST: the click selects what the box shows, so that the value typed replaces it and the
// picture is shown at that zoom, measured on the screen. The test runs itself again on the
// display as the program, from a fresh private home.
#include "app/MainWindow.h"
#include "shell/SettingsFile.h"
#include "shell/TProgramSettings.h"
#include "viewer/ViewerFrame.h"
#include "views/ImageView.h"

#include "support/focus_report.h"
#include "support/qt_app.h"
#include "support/waits.h"
#include "support/xvfb_session.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QSaveFile>
#include <QScreen>

namespace zoom_box_click_xvfb_test {

namespace {

constexpr const char* kChildVariable = "PLINDER_ZOOM_BOX_CLICK";
// The picture: a red band on white, so that its width on the screen tells the zoom.
constexpr int kWidth = 1000, kHeight = 400;

// Clicks once into the zoom box the program named in $OUT/zoom ("x y window"), once it says the
// picture shows, then types the value.
const char* const kScript = R"sh(
until_holds test -s "$OUT/zoom" || exit 2
read -r x y win <"$OUT/zoom"
xdotool windowfocus --sync "$win" mousemove --sync "$x" "$y" click 1
until_holds has_focus ZoomCombobox1 || { echo "the click gave the box no focus: $(focus_report)" >&2; exit 3; }
xdotool key 3 0 Return
)sh";

// The run of red pixels across the screen's row y.
int RedRun(const QImage& screen, int y)
{
    int best = 0, run = 0;
    for (int x = 0; x < screen.width(); ++x) {
        const QColor c = screen.pixelColor(x, y);
        run = c.red() > 200 && c.green() < 60 && c.blue() < 60 ? run + 1 : 0;
        best = std::max(best, run);
    }
    return best;
}

void RunChild()
{
    plindertest::EnsureApp();
    const QString out = plindertest::ChildSessionFolder("out");
    plindertest::TFocusReport report(out + "/active");
    TMForm form;
    form.FormCreate();
    form.ShowAtStart();
    ASSERT_TRUE(plindertest::WaitFor([&] { return form.Viewer != nullptr; }));
    ASSERT_EQ(form.OpenTargetPath(plindertest::ChildSessionFolder("pics") + "/a.png", false),
              TMForm::TOpenTarget::Shown);
    QWidget* view = form.Viewer->VaruzIr;
    const int row = view->mapToGlobal(view->rect().center()).y();
    const auto redRun = [&] { return RedRun(QGuiApplication::primaryScreen()->grabWindow(0).toImage(), row); };
    // Shown at best fit, smaller than the view: its band is whole on the screen.
    ASSERT_TRUE(plindertest::WaitFor([&] { return redRun() > 100 && form.ZoomCombobox1->isEnabled(); }));
    const int before = redRun();
    ASSERT_GT(before, 310) << "best fit already shows the picture at 30 %";

    const QPoint box = form.ZoomCombobox1->mapToGlobal(form.ZoomCombobox1->lineEdit()->geometry().center());
    QSaveFile f(out + "/zoom");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral("%1 %2 %3\n").arg(box.x()).arg(box.y()).arg(form.winId()).toUtf8());
    ASSERT_TRUE(f.commit());

    QProcess script;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("OUT", out);
    script.setProcessEnvironment(env);
    script.setProcessChannelMode(QProcess::ForwardedChannels);
    QEventLoop loop;
    QObject::connect(&script, &QProcess::finished, &loop, &QEventLoop::quit);
    script.start("bash", {"-c", QString::fromLatin1(plindertest::kXvfbShellPrelude) + QString::fromLatin1(kScript)});
    loop.exec();
    ASSERT_EQ(script.exitCode(), 0);

    // 30 % of the picture's width, give or take a pixel of the scaling's rounding.
    const int want = kWidth * 30 / 100;
    const bool shown = plindertest::WaitFor([&] { return std::abs(redRun() - want) <= 1; });
    EXPECT_TRUE(shown) << "the band is " << redRun() << " pixels wide, at 30 % it is " << want
                       << "; the box shows " << form.ZoomCombobox1->currentText().toStdString();
    form.close();
}

}  // namespace

TEST(ZoomBoxOnXDisplay, AClickSelectsTheValueSoThatATypedOneReplacesIt)
{
    if (qEnvironmentVariableIsSet(kChildVariable)) {
        RunChild();
        return;
    }
    plindertest::EnsureApp();
    plindertest::TXvfbSession session;
    if (const std::string why = session.Missing({"xdotool"}); !why.empty())
        GTEST_SKIP() << why;
    QImage img(kWidth, kHeight, QImage::Format_RGB32);
    img.fill(Qt::white);
    for (int y = kHeight / 4; y < kHeight * 3 / 4; ++y)
        for (int x = 0; x < kWidth; ++x)
            img.setPixelColor(x, y, QColor(255, 0, 0));
    ASSERT_TRUE(img.save(session.Pics + "/a.png"));
    TProgramSettings settings;
    settings.FirstTimeInFullScreen = false;
    settings.BestFitWhenOpen = 1;
    ASSERT_TRUE(WriteSettingsFile(session.SettingsFile(), settings));
    session.RunSelf(kChildVariable, "ZoomBoxOnXDisplay.AClickSelectsTheValueSoThatATypedOneReplacesIt");
}

}  // namespace zoom_box_click_xvfb_test

// The placemark handed to its program while a copy of that program runs, on a virtual display
// under openbox: I opens the image properties of a picture with a GPS position, a click on the
// globe button writes the placemark and starts the desktop's program for it, which hands the file
// to the running copy; the running copy's window comes to the front. The program is a stand-in
// that the test registers for placemarks; the active window is read with xprop. The test runs
// itself again on the display as the viewer, from a fresh private home.
#include "app/MainWindow.h"
#include "shell/SettingsFile.h"
#include "shell/TProgramSettings.h"
#include "viewer/ViewerFrame.h"

#include "support/files.h"
#include "support/qt_app.h"
#include "support/waits.h"
#include "support/xvfb_session.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

namespace gps_placemark_xvfb_test {

namespace {

constexpr const char* kChildVariable = "PLINDER_PLACEMARK_RAISE_CHILD";

uint32_t ActiveWindow()
{
    return plindertest::RootWindowIds("_NET_ACTIVE_WINDOW").value(0);
}

// The globe button of the shown information, once it is on the display.
QAbstractButton* GlobeButton()
{
    for (QWidget* w : QApplication::allWidgets())
        if (w->objectName() == QLatin1String("BntGE") && w->isVisible())
            return qobject_cast<QAbstractButton*>(w);
    return nullptr;
}

void HandThePlacemarkToARunningProgram()
{
    plindertest::EnsureApp();
    const QString home = qEnvironmentVariable("HOME");
    // The stand-in is the desktop's program for placemarks.
    const QString files = plindertest::ChildSessionFolder("out") + "/handed";
    qputenv("STAND_IN_FILES", files.toUtf8());
    QDir().mkpath(qEnvironmentVariable("XDG_DATA_HOME") + "/applications");
    plindertest::WriteFile(qEnvironmentVariable("XDG_DATA_HOME") + "/applications/stand-in-globe.desktop",
                           "[Desktop Entry]\nType=Application\nName=Globe\nExec=" + plindertest::kWindowStandIn.toUtf8() + " %f\n");
    QDir().mkpath(qEnvironmentVariable("XDG_CONFIG_HOME"));
    plindertest::WriteFile(qEnvironmentVariable("XDG_CONFIG_HOME") + "/mimeapps.list",
                           "[Default Applications]\napplication/vnd.google-earth.kml+xml=stand-in-globe.desktop\n");

    // A copy of it runs, with its window.
    QProcess standIn;
    standIn.start(plindertest::kWindowStandIn, {"640x480"});
    uint32_t standInWindow = 0;
    ASSERT_TRUE(plindertest::WaitFor([&] {
        if (standIn.canReadLine())
            standInWindow = standIn.readLine().split(' ').value(0).toUInt();
        return standInWindow != 0 && plindertest::RootWindowIds("_NET_CLIENT_LIST").contains(standInWindow);
    })) << "the stand-in's window never came";
    struct TEnd {
        QProcess& p;
        ~TEnd()
        {
            p.kill();
            p.waitForFinished(plindertest::kWaitLimitMs);
        }
    } endStandIn{standIn};

    TMForm form;
    form.FormCreate();
    form.ShowAtStart();
    ASSERT_TRUE(plindertest::WaitFor([&] { return form.Viewer != nullptr && form.FormReady; }));
    TFImageViewer& v = *form.Viewer;
    struct TClose {
        TMForm& form;
        ~TClose() { form.close(); }
    } close{form};
    const QString picture = plindertest::ChildSessionFolder("pics") + "/eiffel.jpg";
    ASSERT_EQ(form.OpenTargetPath(picture, false), TMForm::TOpenTarget::Shown);
    ASSERT_TRUE(plindertest::WaitFor([&] { return !v.Document().Loading() && v.Shown().ShownFile == picture; }));

    // The image properties are modal: the road goes on inside their loop once the globe shows.
    bool done = false;
    QTimer up;
    QObject::connect(&up, &QTimer::timeout, &form, [&] {
        QAbstractButton* globe = GlobeButton();
        if (!globe || !QApplication::activeModalWidget())
            return;
        up.stop();
        QWidget* properties = QApplication::activeModalWidget();
        EXPECT_TRUE(plindertest::WaitFor([&] { return ActiveWindow() == uint32_t(properties->winId()); }))
            << "the image properties never became the active window";
        const QPoint at = globe->mapToGlobal(globe->rect().center());
        QProcess click;
        click.start("xdotool", {"mousemove", "--sync", QString::number(at.x()), QString::number(at.y()), "click", "1"});
        EXPECT_TRUE(click.waitForFinished(plindertest::kWaitLimitMs));
        // The program got the placemark, and its running copy's window is the active one.
        EXPECT_TRUE(plindertest::WaitFor([&] {
            return plindertest::ReadAll(files).trimmed().endsWith(".kml") && ActiveWindow() == standInWindow;
        })) << "handed \"" << plindertest::ReadAll(files).toStdString() << "\", the active window is "
            << ActiveWindow() << ", the stand-in's " << standInWindow;
        properties->close();
        done = true;
    });
    up.start(20);
    QProcess keys;
    plindertest::TypeKeysInto(keys, form.winId(), "i");
    ASSERT_TRUE(plindertest::WaitFor([&] { return done && keys.state() == QProcess::NotRunning; }))
        << "the image properties with the globe never came";
    EXPECT_EQ(keys.exitCode(), 0);
}

}  // namespace

TEST(PlacemarkOnXDisplay, ARunningCopyOfThePlacemarkProgramComesToTheFront)
{
    if (qEnvironmentVariableIsSet(kChildVariable)) {
        HandThePlacemarkToARunningProgram();
        return;
    }
    plindertest::EnsureApp();
    plindertest::TXvfbSession session;
    if (const std::string why = session.Missing({"openbox", "xprop", "xdotool", "convert", "exiftool"}); !why.empty())
        GTEST_SKIP() << why;
    if (!QFileInfo::exists(plindertest::kWindowStandIn))
        GTEST_SKIP() << "the stand-in program is not built";
    if (!QFileInfo::exists("/usr/share/mime/packages"))
        GTEST_SKIP() << "no shared MIME database";
    const std::string picture = plindertest::Quote(session.Pics.toStdString() + "/eiffel.jpg");
    plindertest::Run("convert -size 320x240 xc:steelblue " + picture + " && exiftool -q -overwrite_original "
                     "-GPSLatitude=48.8583 -GPSLatitudeRef=N -GPSLongitude=2.2945 -GPSLongitudeRef=E " + picture);
    TProgramSettings settings;
    settings.LaunchMode = 1;
    settings.FirstTimeInFullScreen = false;
    ASSERT_TRUE(WriteSettingsFile(session.SettingsFile(), settings));
    session.RunSelf(kChildVariable, "PlacemarkOnXDisplay.*", plindertest::TXvfbSession::kRunLimitMs, "openbox");
}

}  // namespace gps_placemark_xvfb_test

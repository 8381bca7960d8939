// The placemark handed to its program while a copy of that program runs, on a virtual display
// under openbox: I opens the image properties of a picture with a GPS position, a click on the
// globe button writes the placemark and starts the desktop's program for it, which hands the file
// to the running copy; the running copy's window comes to the front. The program is a stand-in
// that the test registers for placemarks, started by its own name, or by a launcher script under
// whose name it does not run: then its window is known by the class the desktop entry gives, or
// as the window of the program that the viewer's own earlier click started. The active window is
// read with xprop. The test runs itself again on the display as the viewer, from a fresh private
// home.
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

#include <csignal>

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

// The number of placemarks handed to the stand-in, as it notes them.
int HandedCount(const QString& files)
{
    return int(plindertest::ReadAll(files).count(".kml\n"));
}

// A copy of the stand-in that runs with one window, started as the user would start it; ended
// with the object.
class TRunningCopy {
public:
    explicit TRunningCopy(const QStringList& args)
    {
        process_.start(plindertest::kWindowStandIn, args);
        EXPECT_TRUE(plindertest::WaitFor([&] {
            if (process_.canReadLine())
                Window = process_.readLine().split(' ').value(0).toUInt();
            return Window != 0 && plindertest::RootWindowIds("_NET_CLIENT_LIST").contains(Window);
        })) << "the stand-in's window never came";
    }
    ~TRunningCopy()
    {
        process_.kill();
        process_.waitForFinished(plindertest::kWaitLimitMs);
    }
    uint32_t Window = 0;

private:
    QProcess process_;
};

void HandThePlacemarkToARunningProgram()
{
    plindertest::EnsureApp();
    const QString out = plindertest::ChildSessionFolder("out");
    // The stand-in is the desktop's program for placemarks.
    const QString files = out + "/handed";
    qputenv("STAND_IN_FILES", files.toUtf8());
    const QString entry = qEnvironmentVariable("XDG_DATA_HOME") + "/applications/stand-in-globe.desktop";
    QDir().mkpath(QFileInfo(entry).path());
    const QByteArray entryHead = "[Desktop Entry]\nType=Application\nName=Globe\n";
    plindertest::WriteFile(entry, entryHead + "Exec=" + plindertest::kWindowStandIn.toUtf8() + " %f\n");
    QDir().mkpath(qEnvironmentVariable("XDG_CONFIG_HOME"));
    plindertest::WriteFile(qEnvironmentVariable("XDG_CONFIG_HOME") + "/mimeapps.list",
                           "[Default Applications]\napplication/vnd.google-earth.kml+xml=stand-in-globe.desktop\n");
    // A vendor's starter: its first run starts the program, as a child of its own that runs under
    // its own name; a later one hands the file to the copy that runs.
    const QString launcher = out + "/globe-launcher", launched = out + "/launched", pid = out + "/launched-pid";
    const QByteArray standIn = "'" + plindertest::kWindowStandIn.toUtf8() + "'";
    QByteArray script = "#!/bin/sh\n";
    script += "if [ -e '" + launched.toUtf8() + "' ]; then exec " + standIn + " \"$1\"; fi\n";
    script += standIn + " 640x480 >'" + launched.toUtf8() + "' &\n";
    script += "echo $! >'" + pid.toUtf8() + "'\nwait\n";
    plindertest::WriteFile(launcher, script);
    QFile::setPermissions(launcher, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The copy that the launcher started, ended once.
    struct TLaunchedCopy {
        QString pid;
        void End()
        {
            if (const qint64 p = plindertest::ReadAll(pid).trimmed().toLongLong(); p > 1)
                ::kill(pid_t(p), SIGTERM);
            QFile::remove(pid);
        }
        ~TLaunchedCopy() { End(); }
    } launchedCopy{pid};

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
        const uint32_t propertiesWindow = uint32_t(properties->winId());
        // The user comes back to the image properties, over any window that came meanwhile, and
        // clicks the globe.
        const auto clickGlobe = [&] {
            QProcess activate;
            activate.start("xdotool", {"windowactivate", "--sync", QString::number(propertiesWindow)});
            EXPECT_TRUE(activate.waitForFinished(plindertest::kWaitLimitMs));
            EXPECT_TRUE(plindertest::WaitFor([&] { return ActiveWindow() == propertiesWindow; }))
                << "the image properties never became the active window";
            const QPoint at = globe->mapToGlobal(globe->rect().center());
            QProcess click;
            click.start("xdotool",
                        {"mousemove", "--sync", QString::number(at.x()), QString::number(at.y()), "click", "1"});
            EXPECT_TRUE(click.waitForFinished(plindertest::kWaitLimitMs));
        };
        // The program got one placemark more, and its running copy's window is the active one.
        int handed = 0;
        const auto expectHandedTo = [&](uint32_t window) {
            ++handed;
            EXPECT_TRUE(plindertest::WaitFor([&] { return HandedCount(files) == handed && ActiveWindow() == window; }))
                << "handed \"" << plindertest::ReadAll(files).toStdString() << "\", the active window is "
                << ActiveWindow() << ", the stand-in's " << window;
        };
        {
            SCOPED_TRACE("the program under its own name");
            TRunningCopy copy({"640x480"});
            clickGlobe();
            expectHandedTo(copy.Window);
        }
        plindertest::WriteFile(entry, entryHead + "Exec=" + launcher.toUtf8() + " %f\n");
        {
            SCOPED_TRACE("the program that the viewer's launcher started");
            clickGlobe();
            uint32_t window = 0;
            EXPECT_TRUE(plindertest::WaitFor([&] {
                window = plindertest::ReadAll(launched).split(' ').value(0).toUInt();
                return window != 0 && plindertest::RootWindowIds("_NET_CLIENT_LIST").contains(window);
            })) << "the launcher started no window";
            clickGlobe();
            expectHandedTo(window);
            launchedCopy.End();
            EXPECT_TRUE(plindertest::WaitFor(
                [&] { return !plindertest::RootWindowIds("_NET_CLIENT_LIST").contains(window); }));
        }
        plindertest::WriteFile(entry, entryHead + "Exec=" + launcher.toUtf8() + " %f\nStartupWMClass=PlinderGlobe\n");
        {
            SCOPED_TRACE("the program of the entry's window class");
            TRunningCopy copy({"--wm-class=plinder-globe,PlinderGlobe", "640x480"});
            clickGlobe();
            expectHandedTo(copy.Window);
        }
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

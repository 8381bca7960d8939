// The program's main window for the viewer-frame benchmarks, made as the program's start makes it,
// on the offscreen platform with settings kept in a private folder.
#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include "app/MainWindow.h"
#include "platform/qt/QtSystemCodec.h"
#include "viewer/PictureDocument.h"
#include "viewer/ViewerFrame.h"
#include "views/ImageView.h"

namespace benchprogram {

// Runs the event loop until the picture the frame was asked for last is on screen (or its read
// has been dropped): the frame reads it on a worker.
inline void WaitShown(TFImageViewer& frame)
{
    if (!frame.Document().Loading())
        return;
    QEventLoop loop;
    QObject::connect(&frame.Document(), &TPictureDocument::Settled, &loop, &QEventLoop::quit);
    loop.exec();
}

// Settings are read from and written to a private folder, never the user's.
inline const QString& SettingsHome()
{
    static QTemporaryDir dir;
    static const QString path = dir.path();
    return path;
}

// platform: the QT_QPA_PLATFORM value, e.g. "offscreen:configfile=..." for a given screen.
inline void EnsureApp(const QByteArray& platform = "offscreen")
{
    if (!QCoreApplication::instance()) {
        qputenv("QT_QPA_PLATFORM", platform);
        qputenv("XDG_CONFIG_HOME", (SettingsHome() + "/config").toUtf8());
        qputenv("XDG_DATA_HOME", (SettingsHome() + "/data").toUtf8());
        static int argc = 1;
        static char name[] = "plinder_bench";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
}

// The application on an offscreen screen of 1920 x 1080 at 96 dpi: the size of a full-screen view.
inline void EnsureFullHdApp()
{
    const QString config = SettingsHome() + "/screen.json";
    QFile f(config);
    if (f.open(QIODevice::WriteOnly))
        f.write(R"({"screens": [{"name": "bench", "x": 0, "y": 0, "width": 1920, "height": 1080,
                    "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    f.close();
    EnsureApp(("offscreen:configfile=" + config).toUtf8());
}

// The picture a benchmark works on: PLINDER_BENCH_PICTURE, else the corpus' 24 MP JPEG under
// PLINDER_BENCH_DIR (or /tmp/plinder-bench).
inline QString BenchPicture()
{
    const QString chosen = qEnvironmentVariable("PLINDER_BENCH_PICTURE");
    if (!chosen.isEmpty())
        return chosen;
    QString dir = qEnvironmentVariable("PLINDER_BENCH_DIR");
    if (dir.isEmpty())
        dir = QStringLiteral("/tmp/plinder-bench");
    return dir + "/jpeg/24mp-q90.jpg";
}

// The main window made and loaded as the program's start does it, not yet shown. The application
// must exist (EnsureApp).
inline TMForm* StartProgram()
{
    IERegisterQtSystemCodec();
    auto* form = new TMForm;
    MForm = form;
    form->FormCreate();
    form->LoadingTimerTimerTimer();
    return form;
}

// The main window with its viewer frame sized so that the view is 1920 x 1080. Made once, kept
// to the end of the process.
inline TMForm* Program()
{
    static TMForm* form = nullptr;
    if (form)
        return form;
    EnsureApp();
    form = StartProgram();
    if (!form->FormReady || !form->Viewer)
        return form;
    form->show();
    QCoreApplication::processEvents();
    TVaruzIrView* view = form->Viewer->VaruzIr;
    for (int i = 0; i < 3; ++i) {
        const int dw = 1920 - view->GetClientWidthExt(), dh = 1080 - view->GetClientHeightExt();
        if (dw == 0 && dh == 0)
            break;
        form->resize(form->width() + dw, form->height() + dh);
        QCoreApplication::processEvents();  // lays out and exposes the window, so repaint() paints
    }
    return form;
}

}  // namespace benchprogram

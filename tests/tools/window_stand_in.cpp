// A program with top-level windows of given sizes, for the tests on a virtual display that look
// for the windows of another program.
//   window_stand_in [--wm-class=INSTANCE,CLASS] [-]WxH[/min] ...
//                                      one window of each size ("-": made but never shown, "/min"
//                                      shown minimized), of that WM_CLASS when one is given; once
//                                      the shown ones are on the display, prints a line
//                                      "WINDOW-ID WxH" for each in the order given, then runs
//                                      until it is ended.
//   window_stand_in FILE               as a program that is handed a file while a copy of it runs:
//                                      appends the file's path to the file that STAND_IN_FILES
//                                      names and ends.
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <memory>
#include <vector>

int main(int argc, char** argv)
{
    if (argc == 2 && QFileInfo(QString::fromLocal8Bit(argv[1])).isFile()) {
        QFile files(qEnvironmentVariable("STAND_IN_FILES"));
        if (!files.open(QIODevice::Append))
            return 1;
        files.write(QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath().toUtf8() + '\n');
        return 0;
    }
    const QString classOption = QStringLiteral("--wm-class=");
    QString wmClass;
    if (argc > 1 && QString::fromLocal8Bit(argv[1]).startsWith(classOption)) {
        wmClass = QString::fromLocal8Bit(argv[1]).mid(classOption.size());
        argv[1] = argv[0];
        --argc;
        ++argv;
        // The platform takes the instance name from here, the class from the application's name.
        qputenv("RESOURCE_NAME", wmClass.section(QLatin1Char(','), 0, 0).toLocal8Bit());
    }
    QApplication app(argc, argv);
    if (!wmClass.isEmpty())
        QApplication::setApplicationName(wmClass.section(QLatin1Char(','), 1));
    const QRegularExpression sizeForm(QStringLiteral("^(-?)(\\d+)x(\\d+)(/min)?$"));
    struct TStandIn {
        std::unique_ptr<QWidget> widget;
        bool shown;
    };
    std::vector<TStandIn> windows;
    for (int i = 1; i < argc; ++i) {
        const QRegularExpressionMatch m = sizeForm.match(QString::fromLocal8Bit(argv[i]));
        if (!m.hasMatch()) {
            std::fprintf(stderr, "not a size: %s\n", argv[i]);
            return 2;
        }
        auto w = std::make_unique<QWidget>();
        w->setWindowTitle(QStringLiteral("stand-in %1").arg(i));
        w->resize(m.captured(2).toInt(), m.captured(3).toInt());
        w->winId();
        const bool shown = m.captured(1).isEmpty();
        if (shown && !m.captured(4).isEmpty())
            w->showMinimized();
        else if (shown)
            w->show();
        windows.push_back({std::move(w), shown});
    }
    // Mapped (or minimized) by the window manager: it lists them then.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (const TStandIn& s : windows)
            if (s.shown && !s.widget->windowHandle()->isExposed() && !s.widget->isMinimized())
                return;
        poll.stop();
        for (const TStandIn& s : windows)
            if (s.shown)
                std::printf("%llu %dx%d\n", static_cast<unsigned long long>(s.widget->winId()), s.widget->width(),
                            s.widget->height());
        std::fflush(stdout);
    });
    poll.start(20);
    return app.exec();
}

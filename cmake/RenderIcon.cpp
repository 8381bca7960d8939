// Renders the program's scalable icon at fixed sizes for the desktop's icon theme:
// render-icon SVG OUTPUT_FOLDER NAME SIZE... writes OUTPUT_FOLDER/<S>x<S>/apps/NAME.png.
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

// Takes the three names first and then at least one size, which is why argc must reach 5. Sizes
// are handled in order and the first bad one ends the run, so pictures written for earlier sizes
// stay on disk. Exit code 2 means wrong arguments, 1 an unreadable picture or a failed write.
int main(int argc, char** argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: render-icon SVG OUTPUT_FOLDER NAME SIZE...\n");
        return 2;
    }
    QSvgRenderer svg(QString::fromLocal8Bit(argv[1]));
    if (!svg.isValid()) {
        std::fprintf(stderr, "render-icon: %s is no picture it can draw\n", argv[1]);
        return 1;
    }
    for (int i = 4; i < argc; ++i) {
        // Text that is no number converts to 0 and is turned away by the range test.
        const int size = QByteArray(argv[i]).toInt();
        if (size < 1 || size > 1024) {
            std::fprintf(stderr, "render-icon: wrong size %s\n", argv[i]);
            return 2;
        }
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        svg.render(&p);
        // The painter has to let go of the image before it is saved.
        p.end();
        // The one size fills both %2 places: 48 gives 48x48/apps.
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(QString::fromLocal8Bit(argv[2])).arg(size);
        const QString file = folder + QLatin1Char('/') + QString::fromLocal8Bit(argv[3]) + QStringLiteral(".png");
        if (!QDir().mkpath(folder) || !image.save(file, "PNG")) {
            std::fprintf(stderr, "render-icon: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}

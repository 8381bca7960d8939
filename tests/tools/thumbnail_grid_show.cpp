// Shows a thumbnail grid over the pictures of a folder, in a window titled "Thumbnails", until it
// is closed: thumbnails of 150 x 150, as many columns as fit. For tests on a display and for
// trying the grid by hand.
#include <QApplication>
#include <QDir>

#include "views/ThumbnailGrid.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    TVaruzIrMView grid;
    grid.setWindowTitle("Thumbnails");
    grid.resize(1000, 700);
    grid.SetThumbWidth(150);
    grid.SetThumbHeight(150);
    grid.SetGridWidth(-1);
    grid.StoreType = ietThumb;
    grid.LockPaint();
    int32_t i = 0;
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
        grid.InsertImage(i);
        grid.SetImageLoadName(i, dir.filePath(name));
        ++i;
    }
    grid.UnlockPaint();
    grid.show();
    return app.exec();
}

// Shows a picture in a viewer frame and opens the crop board over it, for tests on a display.
// Once the board shows the picture, the screen position of the picture's top-left pixel and the
// board's zoom are written to ORIGIN_FILE ("x y zoom"). Ends when the board closes.
//
// "Shows" means on the display: the board's window maps over the viewer, and until its first
// paint reaches the server a screenshot there shows the viewer's picture beneath, the same one.
#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QSaveFile>
#include <QTimer>

#include "toolwindows/CropBoard.h"
#include "viewer/PictureDocument.h"
#include "viewer/ViewerFrame.h"
#include "views/ImageView.h"

namespace {

// Notes a paint of the board's view once the board has the picture.
class TBoardPaints : public QObject {
public:
    TCropBoard* Board = nullptr;
    bool Painted = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && Board && Board->Ready)
            Painted = true;
        return false;
    }
};

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 3) {
        fprintf(stderr, "usage: %s PICTURE ORIGIN_FILE\n", argv[0]);
        return 2;
    }
    TFImageViewer viewer(nullptr);
    viewer.setWindowTitle(QStringLiteral("Viewer"));
    viewer.resize(900, 700);
    viewer.show();
    if (!viewer.OpenImageFile(QString::fromLocal8Bit(argv[1]))) {
        fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    // The board opens over the picture, which the viewer reads on a worker.
    if (viewer.Document().Loading()) {
        QEventLoop loop;
        QObject::connect(&viewer.Document(), &TPictureDocument::Settled, &loop, &QEventLoop::quit);
        loop.exec();
    }
    const QString originFile = QString::fromLocal8Bit(argv[2]);
    QTimer poll;
    TBoardPaints paints;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* board = qobject_cast<TCropBoard*>(QApplication::activeModalWidget());
        if (!board || !board->Ready || !board->VaruzIrView1->isVisible())
            return;
        TVaruzIrView* v = board->VaruzIrView1;
        if (paints.Board != board) {
            paints.Board = board;
            v->viewport()->installEventFilter(&paints);
            v->viewport()->update();
            return;
        }
        if (!paints.Painted)
            return;
        // The paint was flushed with it; the round trip makes sure the server has drawn it.
        QGuiApplication::sync();
        const double dpr = v->devicePixelRatioF();
        const QPoint p = v->viewport()->mapToGlobal(
            QPoint(int(v->BitmapToClientX(0) / dpr), int(v->BitmapToClientY(0) / dpr)));
        // Written whole under another name and renamed: the script's wait never reads half a line.
        QSaveFile f(originFile);
        if (f.open(QIODevice::WriteOnly) &&
            f.write(QStringLiteral("%1 %2 %3\n").arg(p.x()).arg(p.y()).arg(v->ZoomPercent()).toLatin1()) >= 0)
            f.commit();
        poll.stop();
    });
    poll.start(50);
    QTimer::singleShot(0, [&] {
        ShowCropBoard(viewer.ToolHost());
        app.quit();
    });
    return app.exec();
}

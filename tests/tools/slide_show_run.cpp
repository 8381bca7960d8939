// Plays a slide show over the pictures of a folder in a window titled "Slide Show" until it is
// closed: one picture a second in a loop, each revealed by a long cross-dissolve. For tests on a
// display and for trying the show by hand.
#include <QApplication>

#include "app/SlideShow.h"
#include "app/TProgramSettings.h"
#include "viewer/UImageFrame.h"

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    TFImageViewer viewer(nullptr);
    viewer.resize(640, 480);
    if (!viewer.OpenFolder(QString::fromLocal8Bit(argv[1]))) {
        fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    TProgramSettings settings;
    settings.SS_UseText = false;
    settings.SS_UseSN = false;
    settings.SS_UseMP3 = false;
    settings.SS_EffectList = QStringLiteral("1\r\n");
    settings.SS_TransitionalTime = 2;
    TViewerSlideSource source(&viewer);
    TSlideShowOptions options;
    options.Delay = 1000;
    options.Loop = true;
    options.UseEffects = true;
    TFSlideShow show(&source, &settings, options);
    show.setWindowTitle("Slide Show");
    show.OnEnded = [] { QApplication::quit(); };
    show.show();
    show.Start();
    return app.exec();
}

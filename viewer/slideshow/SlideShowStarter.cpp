#include "viewer/slideshow/SlideShowStarter.h"

#include "viewer/slideshow/SlideShow.h"
#include "viewer/slideshow/SlideShowSettingsDialog.h"
#include "shell/MainWindowHost.h"
#include "shell/TProgramSettings.h"
#include "viewer/archive/ViewerArchive.h"
#include "viewer/ViewerFrame.h"
#include "viewer/options/ViewerOptions.h"
#include "viewer/editing/ToolWindowLauncher.h"
#include "viewer/loading/ViewerPrefetch.h"

#include "shell/NumericEdits.h"

#include <QCheckBox>
#include <QEventLoop>
#include <QPointer>

#include <memory>

namespace {

// A picture first shown reduced is shown at its full size: its reload is completed, the window
// painting until it is in. What the user types or clicks meanwhile waits for the show's start:
// a command run inside this wait would act under the show that is being started. False when the
// viewer went meanwhile.
bool CompleteFullSize(TFImageViewer* viewer)
{
    const QPointer<TFImageViewer> alive(viewer);
    auto done = std::make_shared<bool>(false);
    QEventLoop wait;
    const QPointer<QEventLoop> waiting(&wait);
    viewer->Prefetch().FinishDeferredLoad(true, true, true, [done, waiting] {
        *done = true;
        if (waiting)
            waiting->quit();
    });
    if (!*done) {
        QObject::connect(viewer, &QObject::destroyed, &wait, &QEventLoop::quit);
        wait.exec(QEventLoop::ExcludeUserInputEvents);
    }
    return alive && *done;
}

}  // namespace

bool RunSlideShowForViewer(TFImageViewer* viewer, QWidget* owner)
{
    if (!viewer || !viewer->Settings)
        return false;
    TProgramSettings* settings = viewer->Settings;
    // The archive thumbnails wait for the show's end; they are resumed whatever happens.
    viewer->Archives().SetThumbsPaused(true);
    struct Resume {
        TFImageViewer* v;
        ~Resume() { v->Archives().SetThumbsPaused(false); }
    } resume{viewer};
    TMainWindowHost* host = viewer->Host();
    const QList<TSlideShowMP3> songs = host ? host->SongList() : QList<TSlideShowMP3>{};
    TSlideShowSettings dialog(settings, songs, TSlideShowSettings::HasSoundOutput(), owner);
    dialog.SetEditMusic([viewer](QWidget* o) { return viewer->Options().EditSongsInOptions(o); });
    viewer->Tools().RunModalOwned(&dialog);
    if (!dialog.PlayPressed || !CompleteFullSize(viewer))
        return false;
    TSlideShowOptions options;
    options.Delay = dialog.AutoPlay->isChecked() ? dialog.BrightEdit->Value() * 1000 : 0;
    options.RandomOrder = dialog.RandomPlay->isChecked();
    options.UseEffects = dialog.UseEffects->isChecked();
    options.Loop = dialog.UseRepeat->isChecked();
    options.Color = dialog.Color();
    options.Host = host;

    TViewerSlideSource source(viewer);
    TFSlideShow show(&source, settings, options);
    QEventLoop loop;
    show.OnEnded = [&loop] { loop.quit(); };
    if (host)
        host->SlideShowRunning() = true;
    show.showFullScreen();
    show.activateWindow();
    show.setFocus();
    show.Start();
    if (!show.Ended())
        loop.exec();
    if (host)
        host->SlideShowRunning() = false;
    return true;
}

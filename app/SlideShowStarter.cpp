/*
 * Runs a whole slide show inside one call: the settings dialog first, then, if Play was pressed, a
 * full-screen window kept going by a local event loop. The choices travel from the dialog's
 * controls into TSlideShowOptions, and the viewer is reached through TViewerSlideSource. False
 * means that no show ran.
 */
#include "app/SlideShowStarter.h"

#include "app/SlideShow.h"
#include "app/SlideShowSettingsDialog.h"
#include "app/MainWindow.h"
#include "shell/TProgramSettings.h"
#include "viewer/ViewerFrame.h"

#include "shell/NumericEdits.h"

#include <QCheckBox>
#include <QEventLoop>

bool RunSlideShowForViewer(TFImageViewer* viewer, QWidget* owner)
{
    if (!viewer || !viewer->Settings)
        return false;
    TProgramSettings* settings = viewer->Settings;
    // The archive thumbnails wait for the show's end; they are resumed whatever happens.
    viewer->SetThumbsPaused(true);
    // Declared before the dialog and the show, so it is destroyed after them, on the early return
    // too.
    struct Resume {
        TFImageViewer* v;
        ~Resume() { v->SetThumbsPaused(false); }
    } resume{viewer};
    const QList<TSlideShowMP3> songs = MForm ? MForm->SongList : QList<TSlideShowMP3>{};
    TSlideShowSettings dialog(settings, songs, TSlideShowSettings::HasSoundOutput(), owner);
    dialog.SetEditMusic([viewer](QWidget* o) { return viewer->EditSongsInOptions(o); });
    dialog.exec();
    if (!dialog.PlayPressed)
        return false;
    TSlideShowOptions options;
    // Unchecked gives 0 whatever the edit holds; checked, a value of 5 becomes 5000.
    options.Delay = dialog.AutoPlay->isChecked() ? dialog.BrightEdit->Value() * 1000 : 0;
    options.RandomOrder = dialog.RandomPlay->isChecked();
    options.UseEffects = dialog.UseEffects->isChecked();
    options.Loop = dialog.UseRepeat->isChecked();
    options.Color = dialog.Color();

    TViewerSlideSource source(viewer);
    TFSlideShow show(&source, settings, options);
    QEventLoop loop;
    show.OnEnded = [&loop] { loop.quit(); };
    if (MForm)
        MForm->SlideShowRunning = true;
    show.showFullScreen();
    show.activateWindow();
    show.setFocus();
    show.Start();
    // The show may already have ended inside Start. A quit sent before exec has no effect, so the
    // loop would then wait forever.
    if (!show.Ended())
        loop.exec();
    if (MForm)
        MForm->SlideShowRunning = false;
    return true;
}

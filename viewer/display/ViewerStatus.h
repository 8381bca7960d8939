// What the frame tells the user about the shown picture outside the picture itself: the title
// line, the info labels, the main window's position box, zoom box and status bar, the window
// caption and the full-screen title, and the "Processing ..." notice. Owned by the frame.
#pragma once

#include "viewer/display/StatusDisplay.h"

#include <QObject>
#include <QString>

#include <cstdint>

class QLabel;
class TViewerSurface;
class TViewerModes;
class TShownEntry;
class TViewerPeers;
class TMainWindowHost;
class TVaruzIrView;

class TViewerStatus : public QObject, public TStatusDisplay {
    Q_OBJECT
public:
    // Makes the processing panel and binds the view's change event.
    explicit TViewerStatus(TViewerSurface& surface, TViewerModes& modes, TShownEntry& shown, TViewerPeers& peers);

    // The title line drawn over the picture in full screen; TitleIsUnicode when the path does
    // not survive the ANSI round trip (chooses the overlay font).
    const QString& TitleText() const { return titleText_; }
    bool TitleIsUnicode() const { return titleIsUnicode_; }
    // Nothing shown: no title line.
    void ClearTitle() override
    {
        titleText_.clear();
        titleIsUnicode_ = false;
    }
    // The "Processing ..." notice; callers may change its text for the time they show it.
    QLabel* ProcessingPanel() const override { return processingPanel_; }

    void UpdateStatusLine() override;
    void UpdateZoomLabel() override;
    void ZoomBoxTextTaken() override;
    void VaruzIrViewChange(TVaruzIrView* sender, int32_t change);
    void ShowProcessingPanel(bool show) override;
    // Another notice shown meanwhile in the panel goes first; the progress comes back once it has
    // gone, and the panel gets its own caption back when the task is over.
    void ShowProgressNotice(const QString& text) override;
    // In the window the status bar names the file; in full screen, which hides it, the notice
    // over the picture does, ahead of a progress shown there.
    void ShowFileWait(const QString& path) override;
    void ShowFileNote(const QString& path, const QString& text) override;
    void UpdateWindowCaption() override;
    void UpdateFullScreenTitle() override;

protected:
    // The processing panel stays centred on the view when the view's size changes under it.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TMainWindowHost* Host() const;
    void CentreProcessingPanel();
    // Puts the progress (or the wait for a file) into the panel when nothing else shows there,
    // or gives the panel back.
    void ApplyProgressNotice();

    TViewerSurface& surface_;
    TViewerModes& modes_;
    TShownEntry& shown_;
    TViewerPeers& peers_;
    QString titleText_;
    // The zoom box's text as the label wrote it last: another text in the focused box is the
    // user's, still to be taken.
    QString zoomLabel_;
    bool titleIsUnicode_ = false;
    QLabel* processingPanel_ = nullptr;
    // The progress to show (empty: none), the text the panel got for it, and the caption and
    // width the panel had before.
    QString progress_, progressShown_, panelCaption_;
    int panelWidth_ = 0;
    // The notice of a wait for a file, and the status bar's message that shows it.
    QString fileWait_, fileWaitMessage_;
    // The note of a file changed or gone under its edited picture, and the file it is about.
    QString fileNote_, fileNotePath_;
};

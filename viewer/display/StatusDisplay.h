// What the other owned objects ask of the status display: refreshes of the status line, the zoom
// label, the captions and the "Processing ..." notice. Implemented by ViewerStatus.h.
#pragma once

class QLabel;
class QString;

class TStatusDisplay {
public:
    virtual void ClearTitle() = 0;
    virtual QLabel* ProcessingPanel() const = 0;
    virtual void ShowProcessingPanel(bool show) = 0;
    // How far a long task of the window's got, in the processing panel; empty: the task is over.
    virtual void ShowProgressNotice(const QString& text) = 0;
    // The window waits to read path, which another program is still writing: a notice naming it
    // and the wait cursor over the picture; empty: the wait is over.
    virtual void ShowFileWait(const QString& path) = 0;
    // The shown picture's file was changed or taken away by another program while the picture
    // holds edits: the status bar says so while that picture shows (text empty: no more).
    virtual void ShowFileNote(const QString& path, const QString& text) = 0;
    virtual void UpdateFullScreenTitle() = 0;
    virtual void UpdateStatusLine() = 0;
    virtual void UpdateWindowCaption() = 0;
    virtual void UpdateZoomLabel() = 0;
    // What the user typed into the zoom box has been taken: the box follows the view again.
    virtual void ZoomBoxTextTaken() = 0;

protected:
    ~TStatusDisplay() = default;
};

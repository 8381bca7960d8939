// Keeps the viewer frame's folder list in step with the disk. The folder watcher and the
// frame's own file operations only raise a flag; one 1500 ms tick then rescans the folder once
// (keeping the shown picture selected) and reloads the shown file when another program has
// rewritten it. The tick also carries the zoom label refresh, the zoom filter's return after a
// resize and the full-screen cursor hiding.
#pragma once

#include "viewer/files/FolderWatch.h"

#include "shell/FileHelpers.h"

#include <QObject>
#include <QString>

#include <cstdint>

class QFileSystemWatcher;
class QTimer;
class TViewerSurface;
class TViewerModes;
class TShownEntry;
class TPictureShowing;
class TViewerPeers;

class TFolderRefresh : public QObject, public TFolderWatch {
    Q_OBJECT
public:
    explicit TFolderRefresh(TViewerSurface& surface, TViewerModes& modes, TShownEntry& shown,
                            TPictureShowing& showing, TViewerPeers& peers);
    ~TFolderRefresh() override;

    static constexpr int kIntervalMs = 1500;
    // Start and stop by the interval: 0 stops.
    QTimer* SmartRefreshTimer = nullptr;

    // The folder whose changes are watched; empty watches none.
    void Watch(const QString& folder) override;
    QString WatchedFolder() const { return watched_; }

    void SmartRefreshTimerTimer();
    // A change in the watched folder: rescan on the next tick.
    void FolderChangeNotified();
    // True when the shown file was rewritten on disk and has been shown again.
    bool CheckCurrentFileChanged();
    // Rescans the current folder now, keeping the shown picture; a picture that is gone gives
    // way to the one that now stands at its place, unless another program took away an edited
    // one: that stays, and its edits are asked about when the user leaves it.
    void RefreshFolder() override;
    // The image panel changed size: fit again when the fit is in force, and draw unfiltered
    // until a second after the last change.
    void ImagePanelResize();
    bool ZoomFilterPending = false;
    // Rescan on the next tick: a change seen by the watcher, or one the frame made itself.
    void RequestRefresh() override { pending_ = true; }
    bool RefreshPending() const { return pending_; }

signals:
    // The folder has been read again; the list and the position are as it found them.
    void ListRead();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The shown entry stands at index of the list just read: the position, the status line,
    // the buttons and the neighbour to read ahead follow.
    void KeepShownEntry(int32_t index);
    // The list entry that is the shown picture's file under another name, when the picture has
    // edits that the picture now at its place would drop; -1 when none.
    int32_t RenamedShownFile() const;
    // The edited picture stays though its file went: the status bar says so.
    void NoteEditedFileGone();

    TViewerSurface& surface_;
    TViewerModes& modes_;
    TShownEntry& shown_;
    TPictureShowing& showing_;
    TViewerPeers& peers_;
    QFileSystemWatcher* watcher_ = nullptr;
    QString watched_;
    bool pending_ = false;
    // The rescan is the tick's: what changed was changed by another program, not by the user.
    bool byTick_ = false;
    // The shown file as the last tick that found it changed saw it.
    TFileLook diskLook_;
};

// The viewer frame in its least form: what the main window, the start-up and the hand-off call
// of it, built for real where it can be without the image view (folder scans, the file list,
// the current entry) and saying plainly what it cannot do yet. The frame shows the name of the
// current entry and that the image viewer is not built yet; archives cannot be opened. The
// full frame replaces this class under the same name.
#pragma once

#include "app/ViewerFrameServices.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>

class QLabel;

// One entry of the frame's list: archive item index (-1 for a folder file), path and size.
struct TMyFileInfo {
    int32_t ItemIndex = -1;
    QString Path;
    int64_t Size = 0;
};

class TFImageViewer : public QWidget, public TViewerFrameSettingsSource {
    Q_OBJECT
public:
    explicit TFImageViewer(QWidget* owner);
    ~TFImageViewer() override;

    // Browsable extensions, upper case with the dot (".JPG").
    QStringList ExtensionList;
    // The current list: keys (PathToAnsiKey of each path) and their entries, in one order.
    QStringList FileList;
    QList<TMyFileInfo> FileInfos;
    int32_t CurrentIndex = -1;
    QString CurrentFile;
    bool ArchiveMode = false;
    bool Started = false;

    bool OpenImageFile(const QString& path);
    // Path with its trailing "/"; false when the folder does not exist.
    bool OpenFolder(const QString& path);
    // No archive reader exists yet: the archive is not opened and ArchiveMode stays clear.
    bool OpenArchive(const QString& path);
    bool ShowImageAtIndex(int32_t index);
    void FocusView();
    bool ViewVisible() const;
    void UpdateToolbarState();
    // Nothing can be edited yet, so there is never anything to save.
    bool QuerySaveChanges() { return true; }
    void StoreArchivePosition() {}
    void StopArchiveThumbs() {}
    void FreeViewerResources();
    // The text the frame shows (for tests and the status line).
    QString ShownText() const;

    // TViewerFrameSettingsSource: the frame keeps the loaded values, since nothing changes them.
    QString CurrentFolder() const override { return currentFolder_; }
    int MagnifierSize() const override;
    double MagnifierFactor() const override;
    double ViewZoom() const override;
    void SaveArchiveHistory() override {}

private:
    void ScanFolder(const QString& folder);
    void ShowCurrent(const QString& note = {});

    QString currentFolder_;
    QLabel* label_ = nullptr;
};

// Files dragged onto the viewer: only an existing file is accepted (a folder shows the no-drop
// cursor), and it is opened from a short timer once the drop has returned, so the source
// program is not kept waiting while the picture or archive loads.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QDropEvent;
class QMimeData;
class QTimer;
class QWidget;
class TMainWindowHost;

// What a drop asks of the window it lands on.
struct TFileDropActions {
    std::function<TMainWindowHost*()> Host;
    // extension in ".JPG" form: a picture the list shows; anything else is tried as an archive.
    std::function<bool(const QString& extension)> IsPicture;
    std::function<void(const QString& path)> OpenPicture;
    std::function<void(const QString& path)> OpenArchive;
};

class TFileDrop : public QObject {
    Q_OBJECT
public:
    // Takes the drops on target, a child of which it becomes.
    TFileDrop(QWidget* target, TFileDropActions actions);

    // The dropped names, local paths in the drag's order.
    static QStringList DroppedFiles(const QMimeData* data);
    // True when the first name is an existing file.
    static bool AcceptsFirst(const QStringList& files);

    // Opens file as a drop does, once the event loop is back (a modal window may still be closing).
    void OpenSoon(const QString& file);

    QString PendingDropFile;
    QTimer* DropFileTimer = nullptr;
    void DropFileTimerTimer();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* target_;
    TFileDropActions actions_;
};

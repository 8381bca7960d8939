// Files dragged onto the viewer: only an existing file is accepted (a folder shows the no-drop
// cursor), and it is opened from a short timer once the drop has returned, so the source
// program is not kept waiting while the picture or archive loads.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QDropEvent;
class QMimeData;
class QTimer;
class TFImageViewer;

class TFileDrop : public QObject {
    Q_OBJECT
public:
    explicit TFileDrop(TFImageViewer* frame);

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
    TFImageViewer* frame_;
};

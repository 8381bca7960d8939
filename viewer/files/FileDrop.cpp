/*
 * Filters the target's drag events and turns a drop into one delayed open. Drag and drop events
 * pass the same test of the first local name; an accepted drop leaves its path in PendingDropFile
 * and starts the timer. The timer's handler then asks the host whether it is busy and sends the
 * path to the picture or the archive action by its extension.
 */
#include "viewer/files/FileDrop.h"

#include "platform/qt/FileNameBytes.h"
#include "shell/FileHelpers.h"
#include "shell/MainWindowHost.h"
#include "platform/qt/ErrorGuards.h"
#include "viewer/ViewerLog.h"

#include <QApplication>
#include <QWidget>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

// target must not be null, and all four actions must be set, as they are called without a test.
TFileDrop::TFileDrop(QWidget* target, TFileDropActions actions)
    : QObject(target), target_(target), actions_(std::move(actions))
{
    DropFileTimer = new QTimer(this);
    DropFileTimer->setSingleShot(true);
    connect(DropFileTimer, &QTimer::timeout, this, &TFileDrop::DropFileTimerTimer);
    target_->setAcceptDrops(true);
    target_->installEventFilter(this);
}

// Addresses that are not local are skipped, so the first name is the first local one, whatever was
// dragged before it.
QStringList TFileDrop::DroppedFiles(const QMimeData* data)
{
    QStringList files;
    if (!data || !data->hasUrls())
        return files;
    // The addresses carry the names' bytes percent-encoded: they are taken byte for byte.
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            files << LocalPathOfUrl(url);
    return files;
}

bool TFileDrop::AcceptsFirst(const QStringList& files)
{
    return !files.isEmpty() && WideFileExistsNoDir(files.first());
}

bool TFileDrop::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != target_)
        return false;
    try {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // A drag-enter event is a kind of drag-move event, so one cast serves both.
            auto* e = static_cast<QDragMoveEvent*>(event);
            if (AcceptsFirst(DroppedFiles(e->mimeData()))) {
                // Reporting a copy keeps the source program from removing its file as after a
                // move.
                e->setDropAction(Qt::CopyAction);
                e->accept();
            } else {
                e->ignore();
            }
            return true;
        }
        case QEvent::Drop: {
            auto* e = static_cast<QDropEvent*>(event);
            const QStringList files = DroppedFiles(e->mimeData());
            // Only the first name is opened; the list then holds its folder.
            if (AcceptsFirst(files)) {
                OpenSoon(files.first());
                e->setDropAction(Qt::CopyAction);
                e->accept();
            } else {
                e->ignore();
            }
            return true;
        }
        default:
            break;
        }
    } catch (const std::exception& e) {
        LogCaughtError(lcViewer(), "eventFilter", e);
    }
    return false;
}

// Holds a single path: a second call within 50 ms replaces the first and restarts the wait, so
// only the later file opens.
void TFileDrop::OpenSoon(const QString& file)
{
    PendingDropFile = file;
    DropFileTimer->start(50);
}

void TFileDrop::DropFileTimerTimer()
{
    // Matters when this is called directly: a timeout still due would open the file a second time.
    DropFileTimer->stop();
    try {
        // While another open runs, the drop only brings the window forward.
        TMainWindowHost* host = actions_.Host();
        // The drop is given up here, not retried: nothing starts the timer again.
        if (host && (host->CopyDataBusy() || host->ArchiveOpening())) {
            host->BringMainWindowToFront();
            return;
        }
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // Only the last suffix counts: a.tar.gz gives ".GZ", and a name without one gives ".".
        const QString ext = QLatin1Char('.') + QFileInfo(PendingDropFile).suffix().toUpper();
        if (QWidget* w = target_->window())
            w->activateWindow();
        if (actions_.IsPicture(ext))
            actions_.OpenPicture(PendingDropFile);
        else
            actions_.OpenArchive(PendingDropFile);
        QApplication::restoreOverrideCursor();
        // Fetched anew, since the opening has run since the first look.
        host = actions_.Host();
        if (host && !host->InFullScreen())
            host->BringMainWindowToFront();
    } catch (const std::exception& e) {
        LogCaughtError(lcViewer(), "DropFileTimerTimer", e);
        // An opening that throws skips the restore above, and the wait cursor would stay.
        QApplication::restoreOverrideCursor();
    }
}

// The shown file's properties: the image-properties window that borrows the info panel, and
// the file's own properties (name, folder, size, dates and permissions).
#include "viewer/ViewerInfoPanel.h"
#include "viewer/ViewerFrame.h"

#include "viewer/ViewerArchive.h"
#include "viewer/ImagePropertiesDialog.h"
#include "shell/MessageBoxes.h"
#include "shell/MainWindowHost.h"
#include "platform/qt/ErrorGuards.h"
#include "viewer/ViewerLog.h"
#include "views/ImageView.h"

#include <QDateTime>
#include <QDialog>
#include <QFileInfo>
#include <QFrame>
#include <QLocale>
#include <QVBoxLayout>

void TViewerInfoPanel::ShowImageProperties()
{
    if (frame_.Host() && !frame_.Host()->FormReady())
        return;
    try {
        // In full screen the panel itself is shown over the picture instead of a window. A panel
        // already visible is neither refreshed nor hidden, and this branch returns without moving
        // the focus.
        if (frame_.Host() && frame_.Host()->InFullScreen()) {
            if (!Panel()->isVisible()) {
                RefreshIfStale();
                Panel()->show();
                Panel()->raise();
            }
            return;
        }
        // Tested after the full-screen branch, so an empty view or locked mode stops only the
        // window.
        if (frame_.VaruzIr->IsEmpty() || frame_.LockedMode())
            return;
        // The panel must be up to date before the window borrows it.
        RefreshIfStale();
        TMyImageProperties window(frame_, frame_.DialogOwner());
        window.RunWithInfoPanel();
    } catch (const std::exception& e) {
        LogCaughtError(lcViewer(), "ShowImageProperties", e);
    }
    // Reached after a logged exception too, so the view gets the focus back either way.
    frame_.FocusView();
}

void TViewerInfoPanel::Info_FileNameClick()
{
    // In archive mode the properties describe the archive file itself, not the picture in it.
    const QString path = frame_.ArchiveMode() ? frame_.Archives().ArchivePath() : frame_.Shown().CurrentFile;
    const QFileInfo fi(path);
    if (path.isEmpty() || !fi.exists())
        return;
    // The C locale writes the size without group separators, as 1234567, whatever the user's
    // locale.
    const QLocale c = QLocale::c();
    const QString perms = QStringLiteral("%1%2%3")
                              .arg(fi.isReadable() ? QLatin1Char('r') : QLatin1Char('-'))
                              .arg(fi.isWritable() ? QLatin1Char('w') : QLatin1Char('-'))
                              .arg(fi.isExecutable() ? QLatin1Char('x') : QLatin1Char('-'));
    // The texts are passed in one arg call, so a file name that contains "%2" is not taken for a
    // placeholder.
    const QString text = QStringLiteral("Name: %1\nFolder: %2\nSize: %3 bytes\nModified: %4\nOwner: %5\nAccess: %6")
                             .arg(fi.fileName(), fi.absolutePath(), c.toString(fi.size()),
                                  fi.lastModified().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), fi.owner(),
                                  perms);
    frame_.AskUser(text, mtInformation, mbOK);
    if (frame_.Host())
        frame_.Host()->RestoreFPUControlWord();
}

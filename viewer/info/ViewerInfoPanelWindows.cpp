// The shown file's properties: the image-properties window that borrows the info panel, and
// the file's own properties (name, folder, size, dates and permissions).
#include "viewer/info/ViewerInfoPanel.h"
#include "viewer/archive/ArchiveBrowsing.h"
#include "viewer/commands/MenuStateQueries.h"
#include "viewer/ShownEntry.h"
#include "viewer/display/StatusDisplay.h"
#include "viewer/ViewerModes.h"
#include "viewer/ViewerPeers.h"
#include "viewer/ViewerQuestions.h"
#include "viewer/ViewerSurface.h"
#include "viewer/display/ZoomControl.h"

#include "viewer/info/ImagePropertiesDialog.h"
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
    if (surface_.Host() && !surface_.Host()->FormReady())
        return;
    try {
        if (surface_.Host() && surface_.Host()->InFullScreen()) {
            if (!Panel()->isVisible()) {
                RefreshIfStale();
                Panel()->show();
                Panel()->raise();
            }
            return;
        }
        if (surface_.View()->IsEmpty() || modes_.LockedMode())
            return;
        RefreshIfStale();
        TMyImageProperties window(*this, questions_, questions_.DialogOwner());
        window.RunWithInfoPanel();
    } catch (const std::exception& e) {
        LogCaughtError(lcViewer(), "ShowImageProperties", e);
    }
    surface_.FocusView();
}

void TViewerInfoPanel::Info_FileNameClick()
{
    const QString path = modes_.ArchiveMode() ? peers_.ArchiveBrowsing().ArchivePath() : shown_.Shown().CurrentFile;
    const QFileInfo fi(path);
    if (path.isEmpty() || !fi.exists())
        return;
    const QLocale c = QLocale::c();
    const QString perms = QStringLiteral("%1%2%3")
                              .arg(fi.isReadable() ? QLatin1Char('r') : QLatin1Char('-'))
                              .arg(fi.isWritable() ? QLatin1Char('w') : QLatin1Char('-'))
                              .arg(fi.isExecutable() ? QLatin1Char('x') : QLatin1Char('-'));
    const QString text = QStringLiteral("Name: %1\nFolder: %2\nSize: %3 bytes\nModified: %4\nOwner: %5\nAccess: %6")
                             .arg(fi.fileName(), fi.absolutePath(), c.toString(fi.size()),
                                  fi.lastModified().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), fi.owner(),
                                  perms);
    questions_.AskUser(text, mtInformation, mbOK);
    if (surface_.Host())
        surface_.Host()->RestoreFPUControlWord();
}

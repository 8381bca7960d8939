// The shown file's properties: the image-properties window that borrows the info panel, and
// the file's own properties (name, folder, size, dates and permissions).
#include "viewer/info/ViewerInfoPanel.h"
#include "platform/qt/FileNameBytes.h"
#include "platform/qt/FileSystemCalls.h"
#include "viewer/archive/ArchiveBrowsing.h"
#include "viewer/commands/MenuStateQueries.h"
#include "viewer/ShownEntry.h"
#include "viewer/display/StatusDisplay.h"
#include "viewer/display/ViewerFullScreenLook.h"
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

#include <QCursor>
#include <QDateTime>
#include <QDialog>
#include <QFileInfo>
#include <QFrame>
#include <QLocale>
#include <QPoint>
#include <QVBoxLayout>

#include <pwd.h>
#include <unistd.h>

namespace {

// The name of the user of that id; empty when the system knows none.
QString UserNameOf(uint32_t id)
{
    // The strings of the record live in this local buffer, so the name has to be copied into a
    // QString before the function returns. getpwuid_r returns 0 with a null result for an unknown
    // id, which is why both are tested; a record too big for 4096 bytes is an error and also gives
    // an empty name.
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[4096];
    return ::getpwuid_r(id, &entry, buffer, sizeof buffer, &found) == 0 && found ? QString::fromLocal8Bit(found->pw_name)
                                                                                   : QString();
}

}  // namespace

void TViewerInfoPanel::ShowImageProperties()
{
    if (surface_.Host() && !surface_.Host()->FormReady())
        return;
    try {
        if (surface_.Host() && surface_.Host()->InFullScreen()) {
            // A panel already on the screen is left as it is, and the pointer does not jump.
            if (!Panel()->isVisible()) {
                RefreshIfStale();
                peers_.FullScreenLook().PlaceInfoPanelInFullScreen();
                Panel()->show();
                Panel()->raise();
                // The pointer onto the panel: its first move over the picture would hide it again.
                QCursor::setPos(Panel()->mapToGlobal(QPoint(50, Panel()->height() / 2)));
            }
            return;
        }
        // These two conditions bar only the separate window; the full-screen branch has returned
        // before they are tested.
        if (surface_.View()->IsEmpty() || modes_.LockedMode())
            return;
        RefreshIfStale();
        TMyImageProperties window(*this, questions_, questions_.DialogOwner());
        window.RunWithInfoPanel();
    } catch (const std::exception& e) {
        LogCaughtError(lcViewer(), "ShowImageProperties", e);
    }
    // Reached once the window is done with and also after a logged exception, but not from the
    // early returns above.
    surface_.FocusView();
}

void TViewerInfoPanel::Info_FileNameClick()
{
    // In archive mode the archive's own file is described, not the entry shown from it.
    const QString path = modes_.ArchiveMode() ? peers_.ArchiveBrowsing().ArchivePath() : shown_.Shown().CurrentFile;
    const TPathFacts facts = LookAtPath(path);
    if (!facts.Exists)
        return;
    const QByteArray native = EncodeFileNameBytes(path);
    // access() answers for the real user of this process, so the letters tell what the program's
    // user may do, not the file's mode bits: a 0644 file of another user gives "r--" to an
    // ordinary user.
    const auto may = [&native](int mode, char letter) { return QLatin1Char(::access(native.constData(), mode) == 0 ? letter : '-'); };
    const QString perms = QStringLiteral("%1%2%3").arg(may(R_OK, 'r')).arg(may(W_OK, 'w')).arg(may(X_OK, 'x'));
    const QFileInfo names(AbsolutePathOf(path));
    const QLocale c = QLocale::c();
    // The many-argument arg() fills all places in one pass, so a file name that itself contains
    // "%3" is not filled in again. Nanoseconds are cut to milliseconds: 1500000000 becomes 1500.
    // The C locale keeps the size in the same form whatever the user's locale is.
    const QString text = QStringLiteral("Name: %1\nFolder: %2\nSize: %3 bytes\nModified: %4\nOwner: %5\nAccess: %6")
                             .arg(ShownFileName(names.fileName()), ShownFileName(names.absolutePath()),
                                  c.toString(facts.Size),
                                  QDateTime::fromMSecsSinceEpoch(facts.ModifiedNs / 1000000)
                                      .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                                  UserNameOf(facts.Owner), perms);
    questions_.AskUser(text, mtInformation, mbOK);
    if (surface_.Host())
        surface_.Host()->RestoreFPUControlWord();
}

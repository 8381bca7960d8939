// The main window's side of the settings file: where it lives, loading and saving it with the
// frame's live values, and the window placement it keeps.
#include "app/MainWindow.h"

#include "shell/FileHelpers.h"
#include "shell/SettingsFile.h"
#include "shell/SystemHelpers.h"
#include "shell/TProgramSettings.h"
#include "imaging/IENumeric.h"
#include "platform/qt/TNamedLock.h"
#include "viewer/ViewerFrameSettingsSource.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

// Has to run before settings are loaded or saved, as both read the folders set here.
void TMForm::ResolveSettingsFolders()
{
    const TSettingsFolders f = ResolveSettingsFoldersFor(QCoreApplication::applicationDirPath(), WinVersionClass,
                                                         GetAppDataPath(), GetLocalAppDataPath());
    ProgramFolder = f.ProgramFolder;
    UserFolder = f.UserFolder;
    LocalFolder = f.LocalFolder;
}

bool TMForm::LoadProgramSettings()
{
    // The settings object is replaced, so a raw pointer taken before a reload must be fetched
    // again.
    Settings.reset();
    Settings = ReadProgramSettings(LocalFolder, UserFolder, ProgramFolder);
    // Both lists are parsed before the repair step, so they come from the values as they were
    // read.
    ExProgramList = ParseExProgramList(*Settings);
    SongList = ParseSongList(*Settings);
    RepairProgramSettings(*Settings);
    return true;
}

// Brings the frame's live values into the settings, then writes them to one or two folders. It
// takes no lock; SaveSettingsLocked does that around it.
void TMForm::SaveProgramSettings()
{
    if (!Settings)
        return;
    TProgramSettings& s = *Settings;
    if (ViewerSettingsSource) {
        const QString folder = ViewerSettingsSource->CurrentFolder();
        // A folder that has vanished does not replace the remembered one.
        if (s.RememberLastFolder && !folder.isEmpty() && WideDirExistsQuiet(folder)) {
            s.StartUpFolderW = IncludeTrailingBackslashW(folder);
            s.StartUpFolder.clear();
        }
        s.MagnifierSize = ViewerSettingsSource->MagnifierSize();
        // Stored in tenths: a factor of 2.5 is saved as 25.
        s.MagnifierZoom = IERoundEven(ViewerSettingsSource->MagnifierFactor() * 10);
        const double zoom = ViewerSettingsSource->ViewZoom();
        // A zoom outside 5 to 5000 leaves the last good value in place.
        if (zoom >= 5 && zoom <= 5000)
            s.LastZoomValue = IERoundEven(zoom);
    }
    // When both folders are the same the file is written once, by the second test.
    if (!LocalFolder.isEmpty() && LocalFolder != UserFolder)
        WriteSettingsFile(LocalFolder + kSettingsFileName, s);
    if (!UserFolder.isEmpty())
        WriteSettingsFile(UserFolder + kSettingsFileName, s);
    if (ViewerSettingsSource)
        ViewerSettingsSource->SaveArchiveHistory();
}

void TMForm::SaveSettingsLocked()
{
    TNamedLock lock(kSettingsLockName);
    // About ten seconds, as long as another instance may take; after that the save goes ahead
    // anyway: each file is replaced whole by a rename, so two writers cannot tear it.
    lock.Lock(10000);
    SaveProgramSettings();
}

// Only fills in the settings; they reach the disk with the next save.
void TMForm::SaveWindowRect()
{
    if (!Settings)
        return;
    TProgramSettings& s = *Settings;
    s.Maximized = isMaximized();
    // The rectangle of the unmaximized window, so a maximized one keeps its restore size.
    const QRect r = GetWindowNormalRect(this);
    if (ZipListPanel && ZipListPanel->property("Tag").toInt() == 1) {
        // The visible splitter's width is taken off: 200 with a splitter of 4 gives 196, and never
        // less than 10.
        s.ZipWidth = (MSplit && MSplit->isVisible()) ? qMax(10, ZipListPanel->width() - MSplit->width())
                                                     : ZipListPanel->width();
        if (ZipTree)
            s.ZipHeight = ZipTree->height();
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect desk = screen ? screen->virtualGeometry() : QRect();
    // With the desktop starting at 0, a left edge of -50 is kept and -150 is not. A rejected
    // placement leaves the old one standing, though Maximized and the archive sizes are already
    // updated.
    if (r.left() < desk.left() - 100 || r.top() < desk.top() - 100 || r.width() <= 100 || r.height() <= 100)
        return;
    s.lastWidth = r.width();
    s.lastHeight = r.height();
    s.lastX = r.left();
    s.lastY = r.top();
    s.lastScreenWidth = desk.width();
    s.lastScreenHeight = desk.height();
}

TResampleFilter TMForm::GetZoomFilter() const
{
    return Settings ? GetZoomFilterFor(*Settings, WICResampleUsable) : rfLanczos1;
}

QString TMForm::GetDefaultPaperSizes() { return DefaultPaperSizes(); }

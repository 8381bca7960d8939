// The folder image list: which files of a folder are listed, in which order, and the two ways
// into folder mode (a folder, or a single file shown first and then listed with its folder).
#include "viewer/ViewerFrame.h"
#include "viewer/ViewerArchive.h"
#include "viewer/ViewerPrefetch.h"
#include "platform/qt/ErrorGuards.h"
#include "viewer/FolderRefresh.h"

#include "shell/MainWindowHost.h"
#include "shell/TProgramSettings.h"
#include "shell/FileHelpers.h"
#include "platform/core/TSafeFileStream.h"
#include "viewer/ViewerLog.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>

#include <algorithm>

void TMyFileList::append(const TMyFileInfo& entry)
{
    // The first entry of a path wins; a folder never lists one path twice.
    keys_.insert(entry.Path, static_cast<int32_t>(entries_.size()));
    entries_.append(entry);
}

void TMyFileList::clear()
{
    entries_.clear();
    keys_.clear();
}

int CompareNatural(const QString& a, const QString& b)
{
    const qsizetype na = a.size(), nb = b.size();
    qsizetype i = 0, j = 0;
    while (i < na && j < nb) {
        const QChar ca = a[i], cb = b[j];
        if (ca.isDigit() && cb.isDigit()) {
            // Compare the digit runs by value: skip leading zeros, then the longer run is
            // larger, then the first differing digit decides.
            qsizetype si = i, sj = j;
            while (si < na && a[si] == QLatin1Char('0'))
                ++si;
            while (sj < nb && b[sj] == QLatin1Char('0'))
                ++sj;
            qsizetype ei = si, ej = sj;
            while (ei < na && a[ei].isDigit())
                ++ei;
            while (ej < nb && b[ej].isDigit())
                ++ej;
            if (ei - si != ej - sj)
                return ei - si < ej - sj ? -1 : 1;
            for (qsizetype k = 0; k < ei - si; ++k)
                if (a[si + k] != b[sj + k])
                    return a[si + k] < b[sj + k] ? -1 : 1;
            i = ei;
            j = ej;
            continue;
        }
        const QChar la = ca.toCaseFolded(), lb = cb.toCaseFolded();
        if (la != lb)
            return la < lb ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < na || j < nb)
        return i < na ? 1 : -1;
    return a.compare(b);
}

int CompareFileNames(const TMyFileInfo& item1, const TMyFileInfo& item2)
{
    return CompareNatural(item1.Path, item2.Path);
}

void TFImageViewer::ClearImageList()
{
    FileList.clear();
}

void TFImageViewer::SetCurrentFolder(const QString& folder)
{
    // Folders compare exactly, as the file system names them. A change of folder drops the ring
    // of screen-size pictures and stops the prefetch; a first folder keeps them.
    if (!currentFolder_.trimmed().isEmpty() && !folder.trimmed().isEmpty() && currentFolder_ != folder) {
        prefetch_->ClearResampledCache(false);
        ClearViewerCaches();
    }
    currentFolder_ = folder;
    if (folderRefresh_)
        folderRefresh_->Watch(folder);
}

namespace {

QDir::Filters FolderScanFilters(bool showHidden)
{
    QDir::Filters filters = QDir::Files | QDir::NoDotAndDotDot;
    if (showHidden)
        filters |= QDir::Hidden;
    return filters;
}

}  // namespace

bool TFImageViewer::FolderHasImages(const QString& folder) const
{
    QDirIterator it(folder, FolderScanFilters(Settings->ShowHiddenFiles));
    while (it.hasNext()) {
        it.next();
        if (!it.fileInfo().isDir() && IsBrowsable(it.fileName()))
            return true;
    }
    return false;
}

void TFImageViewer::ScanFolderImages(const QString& folder)
{
    archive_->LeaveArchiveMode();
    ClearImageList();
    SetCurrentFolder(IncludeTrailingBackslashW(folder));
    // What a killed save or lossless turn left here goes before anyone sees it.
    TSafeFileStream::RemoveStaleTemps(std::filesystem::path(QFile::encodeName(currentFolder_).toStdString()));
    try {
        const QFileInfoList found = QDir(currentFolder_).entryInfoList(FolderScanFilters(Settings->ShowHiddenFiles), QDir::NoSort);
        QList<TMyFileInfo> entries;
        entries.reserve(found.size());
        for (const QFileInfo& fi : found) {
            if (fi.isDir() || !IsBrowsable(fi.fileName()))
                continue;
            const QDateTime modified = fi.lastModified().toUTC();
            TMyFileInfo entry;
            entry.Path = currentFolder_ + fi.fileName();
            entry.Size = fi.size();
            entry.FileTime = FileTimeToLocalDateTime(modified.toSecsSinceEpoch(),
                                                     int64_t(modified.time().msec()) * 1000000);
            entries.append(entry);
        }
        std::sort(entries.begin(), entries.end(),
                  [](const TMyFileInfo& a, const TMyFileInfo& b) { return CompareFileNames(a, b) < 0; });
        for (const TMyFileInfo& e : entries)
            FileList.append(e);
    } catch (const std::exception& e) {
        LogCaughtError(lcViewer(), "ScanFolderImages", e);
        // A scan that fails keeps the list as far as it was filled.
    }
}

bool TFImageViewer::OpenFolder(const QString& folder)
{
    if (!WideDirExistsQuiet(folder))
        return false;
    if (!QuerySaveChanges())
        return false;
    ScanFolderImages(QFileInfo(folder).absoluteFilePath());
    ShowFirstOrLast(false);
    return true;
}

bool TFImageViewer::OpenImageFile(const QString& path)
{
    if (!WideFileExistsNoDir(path))
        return false;
    if (!QuerySaveChanges())
        return false;
    GuardHandler(lcViewer(), "OpenImageFile", [&] {
        const QString full = QFileInfo(path).absoluteFilePath();
        WentBackwards = 0;
        archive_->StopArchiveThumbs();
        const bool wait = !QGuiApplication::overrideCursor() && Host();
        if (wait)
            Host()->ShowWaitCursor();
        ShowImageFile(full, 0, 0, QString());
        if (wait)
            Host()->ShowDefaultCursor();
        FocusView();
        // The picture is on screen before the folder is listed.
        ScanFolderImages(QFileInfo(full).absolutePath());
        CurrentIndex = FileList.indexOf(full);
        prefetch_->QueuePrefetch(GetNextEntryName());
        UpdateToolbarState();
    });
    return true;
}

bool TFImageViewer::ShowImageAtIndex(int32_t index)
{
    if (index < 0 || index >= FileList.size())
        return false;
    if (index == CurrentIndex)
        return true;
    GoToImage(index);
    return CurrentIndex == index;
}

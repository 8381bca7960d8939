// Where the viewer frame stands in its list and what it knows of the file it shows. The frame
// and the loaders it owns write the record; other windows read it through the frame's Shown().
#pragma once

#include "viewer/files/FileList.h"
#include "viewer/loading/FileStamp.h"

#include <QString>

#include <cstdint>

struct TShownFileRecord {
    int32_t CurrentIndex = -1;
    QString CurrentFile;
    // 1 when the shown entry was reached by a step back (a multi-page TIFF opens at its last page).
    int32_t WentBackwards = 0;
    // Touch swipe: 1 stepped back, 2 forward; read and cleared by the loader, which finishes a
    // swipe less than a second old (SwipeTick, on the SwipeNow clock of SwipeClock.h) with a transition.
    int32_t SwipeDirection = 0;
    int64_t SwipeTick = 0;

    // The file whose picture is shown, as read, and which file on disk that was: a name another
    // program gives it is found by its device and inode.
    QString ShownFile;
    TFileStamp ShownStamp;
    int64_t CurrentFileSize = 0;
    TDateTime CurrentFileTime = 0;
    // The file's time on disk when last looked at: 0 not yet, 1 found gone; and its whole state
    // then, which tells a rewrite of the same size in the same second.
    TDateTime DiskFileTime = 0;
    TFileStamp DiskStamp;
    QString FileDateText;
    int32_t FullImageWidth = 0, FullImageHeight = 0;
    int32_t InfoWidth = 0, InfoHeight = 0;
    int32_t FileTypeCode = 0;
    QString FileTypeText;
    bool FullSizeShown = true;
    bool LoadInProgress = false;
    bool SavedEdits = false;
    // A window or a drag holds the view; the cursor and the edge panels leave it alone.
    bool ViewBusy = false;
    // The last decode failed; the frame shows its message until the next picture.
    bool LoadFailed = false;

    // No file is shown any more (it is gone, or the list is left).
    void ForgetFile()
    {
        CurrentFile.clear();
        ShownFile.clear();
        ShownStamp = {};
        FileDateText.clear();
        FileTypeText.clear();
        CurrentFileSize = 0;
        CurrentFileTime = 0;
        DiskFileTime = 0;
        DiskStamp = {};
        InfoWidth = InfoHeight = 0;
        FileTypeCode = 0;
    }
};

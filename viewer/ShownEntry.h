// The shown entry as the frame's owned objects read and move it: the list, the position in it,
// the record of the shown file and the named changes to that record. Implemented by the frame.
#pragma once

#include "viewer/ShownFileRecord.h"
#include "viewer/files/FileList.h"

#include <QString>
#include <QStringList>

#include <cstdint>

class TShownEntry {
public:
    virtual const TShownFileRecord& Shown() const = 0;
    virtual const TMyFileList& Files() const = 0;
    virtual const QStringList& Extensions() const = 0;
    virtual QString CurrentFolder() const = 0;
    virtual void SetListPosition(int32_t index) = 0;
    // The picture on screen is named path from now on (a picture saved under a first name).
    virtual void SetCurrentPath(const QString& path) = 0;
    virtual void SetSteppedBack(bool back) = 0;
    virtual void NoteSwipe(int32_t direction, int64_t tick) = 0;
    // A window or a drag holds the view.
    virtual void SetViewBusy(bool busy) = 0;
    virtual void SetInfoSize(int32_t width, int32_t height) = 0;
    // The shown file as found on disk now: its state, or none when it is gone.
    virtual void NoteDiskState(const TFileStamp& state) = 0;
    // The shown file was renamed or moved to path.
    virtual void NoteFileRenamed(const QString& path) = 0;
    // The shown file was written again: its time and size are read back from disk.
    virtual void NoteFileRewritten() = 0;
    // The edits were written to a file; the next picture's question knows it.
    virtual void NoteEditsSaved() = 0;

protected:
    ~TShownEntry() = default;
};

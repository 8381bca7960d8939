// Showing a picture and moving to another, as the frame's owned objects ask for it. Implemented
// by the frame.
#pragma once

#include "viewer/files/FileList.h"

#include <QPoint>
#include <QString>

#include <cstdint>

class TPictureShowing {
public:
    virtual void ShowImageFile(const QString& path, int64_t size, TDateTime fileTime, const QString& nextName) = 0;
    // The empty state: no file, no picture, no edits.
    virtual void ClearCurrentImage() = 0;
    virtual void ClearDisplay() = 0;
    virtual void ShowLoadFailure(bool failed) = 0;
    virtual void MatchOriginalOrientation() = 0;
    virtual void UpdateToolbarState() = 0;
    virtual bool OpenImageFile(const QString& path) = 0;
    virtual void GoNextImage(bool wrap) = 0;
    virtual void GoPreviousImage(bool wrap) = 0;
    virtual void CopyImage1Click() = 0;
    virtual void ShowImagePopupMenu(const QPoint& globalPos) = 0;

protected:
    ~TPictureShowing() = default;
};

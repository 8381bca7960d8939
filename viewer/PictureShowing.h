// Showing a picture and moving to another, as the frame's owned objects ask for it. Implemented
// by the frame.
#pragma once

#include "viewer/files/FileList.h"

#include <QPoint>
#include <QString>

#include <cstdint>

struct TShowContext;

class TPictureShowing {
public:
    virtual void ShowImageFile(const QString& path, int64_t size, TDateTime fileTime, const QString& nextName) = 0;
    // The empty state: no file, no picture, no edits.
    virtual void ClearCurrentImage() = 0;
    virtual void ClearDisplay() = 0;
    virtual void ShowLoadFailure(bool failed) = 0;
    // The steps every show shares, an archive member's too. Notes in show whether a touch swipe
    // a moment ago asked for the picture asked for now; the swipe is used up either way.
    virtual void TakeSwipe(TShowContext& show) = 0;
    // Just before the view's picture is replaced: no scroll bars, the paint held (a swipe keeps
    // the old picture as its transition's start); true when the paint was locked.
    virtual bool BeginPictureSwap(bool swipe) = 0;
    // Once the new picture (or its failure) is in the view and recorded: its alpha channel by
    // its type, the scroll bars, the zoom filter, the paint let go or the swipe's transition run.
    virtual void FinishPictureLook(bool failed, const TShowContext& show, bool paintLocked) = 0;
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

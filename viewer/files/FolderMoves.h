// The moves through the shown list as the other owned objects ask for them. Implemented by
// ViewerFolderWalk.h.
#pragma once

#include "viewer/files/FileList.h"
#include "viewer/input/SwipeClock.h"

#include <QString>
#include <cstdint>

class TFolderMoves {
public:
    virtual void ClearImageList() = 0;
    virtual QString GetNextEntryName() const = 0;
    // The neighbour the next step most likely shows: the entry after the shown one, or the one
    // before it after a step back.
    virtual QString NeighbourInTravel() const = 0;
    virtual void GoFirstImage() = 0;
    virtual void GoLastImage() = 0;
    virtual void GoToImage(int32_t index) = 0;
    virtual bool HasNeighbourImage() const = 0;
    virtual bool HasNextImage() const = 0;
    virtual bool HasPreviousImage() const = 0;
    virtual void NoteSwipe(bool back, int64_t tick = SwipeNow()) = 0;
    virtual void ReloadCurrentImage() = 0;
    virtual void ReplaceList(TMyFileList list) = 0;
    virtual void ScanFolderImages(const QString& folder) = 0;
    virtual void SetCurrentFolder(const QString& folder) = 0;
    virtual void SetCurrentIndex(int32_t index) = 0;
    // The shown picture's file went from the list, where it stood at index: the picture stays
    // with no place in it, and a step goes to the entries beside that place.
    virtual void KeepGoneEntry(int32_t index) = 0;
    virtual void ShowEntry(int32_t index, const QString& nextName) = 0;
    virtual void ShowFirstOrLast(bool last) = 0;
    virtual bool ShowImageAtIndex(int32_t index) = 0;

protected:
    ~TFolderMoves() = default;
};
